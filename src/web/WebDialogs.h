#pragma once
// What the downloads and updates show to the user, as the Qt-free code asks for it: message
// boxes, the web page that can be told not to show again, the modal download progress window,
// and the end of the program. The shell installs the Qt implementation; tests install a
// scripted one. Without one, boxes answer mrCancel (the default button of every question
// asked here is the harmless one), downloads wait without a window, and nothing ends.
#include <cstdint>
#include <string>

#include "platform/MessageDialogs.h"

namespace qb {

class TFileDownloader;

class IWebDialogs {
 public:
  virtual ~IWebDialogs() = default;
  virtual TModalResult MessageBox(const std::string& Title, const std::string& Text, TMsgDlgType DlgType,
                                  TMsgDlgButtons Buttons) = 0;
  virtual void ShowHTMLDontShowAgainDialog(const std::string& Title, const std::string& Url, const std::string& ID,
                                           bool DontShowAgainMode, int32_t Width, int32_t Height,
                                           const std::string& InfoText) = 0;
  // Shows the progress window of a run modally; returns when it was closed (by
  // CloseDownloadProgress or by the user, which cancels the run's progress).
  virtual void ShowDownloadProgress(TFileDownloader& Downloader, int32_t AdWidth, int32_t AdHeight,
                                    const std::string& AdURL) = 0;
  virtual void CloseDownloadProgress() = 0;
  // Ends the program after the current event (the updater hands over to its copy).
  virtual void TerminateProgram() = 0;
};

// The installed implementation, or null.
IWebDialogs* GetWebDialogs();
// Installs one (null: none); answers the previous one.
IWebDialogs* SetWebDialogs(IWebDialogs* Dialogs);

// A message box through the installed dialogs (mrCancel without any).
TModalResult WebMessageBox(const std::string& Title, const std::string& Text, TMsgDlgType DlgType,
                           TMsgDlgButtons Buttons);

}  // namespace qb
