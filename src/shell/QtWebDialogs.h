#pragma once
// The web dialogs of the program (web/WebDialogs.h) on Qt: message boxes through the
// prompt service, the web page that can be told not to show again, the modal download progress
// window, and the end of the program through the application's quit. ShellWebUnit installs
// them, the X11 window finder of the setup starter, and the settings page of the automatic
// update.
#include <functional>

#include "core/Units.h"
#include "web/WebDialogs.h"

namespace qb {

class TfrmDownloadProgress;

class TQtWebDialogs : public IWebDialogs {
 public:
  TModalResult MessageBox(const std::string& Title, const std::string& Text, TMsgDlgType DlgType,
                          TMsgDlgButtons Buttons) override;
  void ShowHTMLDontShowAgainDialog(const std::string& Title, const std::string& Url, const std::string& ID,
                                   bool DontShowAgainMode, int32_t Width, int32_t Height,
                                   const std::string& InfoText) override;
  void ShowDownloadProgress(TFileDownloader& Downloader, int32_t AdWidth, int32_t AdHeight,
                            const std::string& AdURL) override;
  void CloseDownloadProgress() override;
  void TerminateProgram() override;

  // The window of the running download (null between runs).
  TfrmDownloadProgress* CurrentWindow() const noexcept { return FWindow; }
  // Called with each progress window just before it runs (tests, screenshots).
  std::function<void(TfrmDownloadProgress&)> OnWindowShown;

 private:
  TfrmDownloadProgress* FWindow = nullptr;
};

TQtWebDialogs& GetQtWebDialogs();

extern Unit ShellWebUnit;

}  // namespace qb
