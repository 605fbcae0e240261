#pragma once
// Web dialogs that answer from a script and record what was shown; the progress window either
// waits (delivering the main thread's calls) until the downloader closes it, or is closed by
// "Abbrechen" at once, which cancels the run as the real window's closing does.
#include <deque>
#include <string>
#include <vector>

#include "WebTestUtil.h"
#include "web/FileDownloader.h"
#include "web/WebDialogs.h"

namespace qbwebtest {

struct ScriptedDialogs : IWebDialogs {
  ScriptedDialogs() : FPrevious(SetWebDialogs(this)) {}
  ~ScriptedDialogs() override { SetWebDialogs(FPrevious); }

  TModalResult MessageBox(const std::string& Title, const std::string& Text, TMsgDlgType DlgType,
                          TMsgDlgButtons Buttons) override {
    Boxes.push_back({Title, Text, DlgType, Buttons});
    if (Answers.empty()) return mrCancel;
    const TModalResult r = Answers.front();
    Answers.pop_front();
    return r;
  }
  void ShowHTMLDontShowAgainDialog(const std::string& Title, const std::string& Url, const std::string&, bool,
                                   int32_t Width, int32_t Height, const std::string&) override {
    Pages.push_back(Title + "|" + Url + "|" + std::to_string(Width) + "|" + std::to_string(Height));
  }
  void ShowDownloadProgress(TFileDownloader& Downloader, int32_t AdWidth, int32_t AdHeight,
                            const std::string& AdURL) override {
    ++Windows;
    WindowAd = AdURL + "|" + std::to_string(AdWidth) + "|" + std::to_string(AdHeight);
    Closed = false;
    if (PressCancel) {
      Downloader.Progress()->Cancel();
      if (OnCancel) OnCancel();
      return;
    }
    EXPECT_TRUE(PumpUntil([this] { return Closed; }));
  }
  void CloseDownloadProgress() override { Closed = true; }
  void TerminateProgram() override { ++Terminated; }

  struct Box {
    std::string Title, Text;
    TMsgDlgType Type;
    TMsgDlgButtons Buttons;
  };
  std::vector<Box> Boxes;
  std::deque<TModalResult> Answers;
  std::vector<std::string> Pages;
  int Windows = 0;
  std::string WindowAd;
  bool Closed = false;
  bool PressCancel = false;
  std::function<void()> OnCancel;
  int Terminated = 0;

 private:
  IWebDialogs* FPrevious;
};

}  // namespace qbwebtest
