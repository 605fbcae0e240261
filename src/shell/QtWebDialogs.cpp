/*
 * Carries out the program's web dialogs with Qt by handing each request on, with message boxes and
 * the modal progress run going to the prompt service. The one piece of state is the pointer to the
 * progress window now running: ShowDownloadProgress sets it, and CloseDownloadProgress uses it to
 * end that run. The unit at the end installs the shared instance with its helpers and removes them
 * in reverse order.
 */
#include "shell/QtWebDialogs.h"

#include <QApplication>
#include <QDialog>

#include "controls/DontShowAgainDialogs.h"
#include "controls/PromptService.h"
#include "core/ObjectModel.h"
#include "platform/ui/ForeignWindow.h"
#include "platform/ui/web/WebView.h"
#include "shell/AutoUpdatePropertiesEditor.h"
#include "shell/DownloadProgressForm.h"
#include "shell/KelvWebBrowser.h"
#include "web/FileDownloader.h"
#include "web/SetupStarter.h"

namespace qb {

TModalResult TQtWebDialogs::MessageBox(const std::string& Title, const std::string& Text, TMsgDlgType DlgType,
                                       TMsgDlgButtons Buttons) {
  return controls::GetPromptService().MessageBox(nullptr, Title, Text, DlgType, Buttons);
}

void TQtWebDialogs::ShowHTMLDontShowAgainDialog(const std::string& Title, const std::string& Url,
                                                const std::string& ID, bool DontShowAgainMode, int32_t Width,
                                                int32_t Height, const std::string& InfoText) {
  controls::THTMLDontShowAgainDialog::ShowHTMLDontShowAgainDialog(Title, Url, ID, DontShowAgainMode, Width, Height,
                                                                  InfoText);
}

void TQtWebDialogs::ShowDownloadProgress(TFileDownloader& Downloader, int32_t AdWidth, int32_t AdHeight,
                                         const std::string& AdURL) {
  TfrmDownloadProgress window(AdWidth, AdHeight, AdURL);
  window.SetCaption(Downloader.GetCaption());
  window.SetProgress(Downloader.Progress().get());
  window.SetShowEstimatedTime(Downloader.ShowEstimatedTime);
  // Kept so that nested runs unwind: if a second download starts while the first window is up,
  // closing reaches the second, and the first is current again afterwards.
  TfrmDownloadProgress* previous = FWindow;
  FWindow = &window;
  if (OnWindowShown) OnWindowShown(window);
  // The run may have ended meanwhile (its last callback closed nothing yet).
  if (!Downloader.FinishedAll()) controls::GetPromptService().ExecDialog(window.Form());
  FWindow = previous;
}

void TQtWebDialogs::CloseDownloadProgress() {
  // Ends the modal run with the result Accepted; between runs the pointer is null and the call
  // does nothing.
  if (FWindow) FWindow->Form()->done(QDialog::Accepted);
}

void TQtWebDialogs::TerminateProgram() {
  // Queued, so the quit happens only once control is back in the event loop and the caller can
  // finish first.
  if (QCoreApplication* app = QCoreApplication::instance()) QMetaObject::invokeMethod(app, &QCoreApplication::quit, Qt::QueuedConnection);
}

TQtWebDialogs& GetQtWebDialogs() {
  static TQtWebDialogs dialogs;
  return dialogs;
}

Unit ShellWebUnit{"ShellWeb",
                  [] {
                    SetWebDialogs(&GetQtWebDialogs());
                    // Every web view of the program (the dialogs' too) fetches web pages this way.
                    platform::SetDefaultResourceLoader(&LoadThroughDownloadManager);
                    SetWindowFinder([](const std::string& Part) { return platform::TopLevelWindowWithTitleExists(Part); });
                    ClassRegistry::RegisterClass(TfraAutoUpdatePropertiesEditor::StaticClass());
                  },
                  [] {
                    ClassRegistry::UnRegisterClass(TfraAutoUpdatePropertiesEditor::StaticClass());
                    SetWindowFinder(nullptr);
                    platform::SetDefaultResourceLoader(nullptr);
                    // Clears the dialogs only if they are still this instance; a replacement
                    // installed meanwhile stays.
                    if (GetWebDialogs() == &GetQtWebDialogs()) SetWebDialogs(nullptr);
                  }};

}  // namespace qb
