/*
 * Drives the about box, the scripted prompt service and the link label with no user and no
 * browser. A dialog opened by the tested code goes to the scripted service, whose OnDialog hook
 * gets the box while it is open, checks or clicks it there and returns its result. Addresses go to
 * a shell-open hook that a test swaps in and puts back afterwards. Both hooks write into locals of
 * the test, so they must not outlive it.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QLabel>
#include <QPushButton>
#include <QTest>

#include <algorithm>
#include <string>
#include <vector>

#include "QtPrinters.h"
#include "common/AppEnvironment.h"
#include "controls/AboutBox.h"
#include "controls/LinkLabel.h"
#include "controls/PromptService.h"
#include "core/Clock.h"
#include "core/InterfaceFactory.h"
#include "core/Format.h"
#include "platform/ShellOpen.h"

namespace test_about_box {

using namespace qb;
using namespace qb::controls;

namespace {

// Only the values that the tests need fixed are overridden; version and home page come from the
// base class, so expectations read them back through Info.
class TTestInfo : public TQuillborneApplicationInfo {
 public:
  // The ampersand matters: Qt can take a single & in a control's text for a mnemonic mark, and the
  // tests expect it to come through unchanged.
  std::string ApplicationCopyright() override { return "Kelvaron & Partner"; }
  // Names a file that does not exist, so the box has to cope with a null logo pixmap.
  std::string LogoFilename() override { return "missing-logo.jpg"; }
};

// A clock that moves on by 100 ms whenever it is read, so that a fade loop ends by itself.
class SteppingClock final : public IClock {
 public:
  // Returns the value after the step: the first read gives 100000, the second 200000. The
  // interface makes the method const, hence the mutable counter.
  int64_t NowMicroseconds() const noexcept override { return FNow += 100000; }

 private:
  mutable std::atomic<int64_t> FNow{0};
};

// Members are built from top to bottom and torn down in reverse, so the order matters: Clock and
// Prompts exist before the scopes that install them and outlive them, and Info is released while
// the units are still up.
struct Fixture {
  test::AppEnvironment Env;
  UnitScope Units{&InterfaceFactoryUnit};
  SteppingClock Clock;
  ScopedClock UseClock{Clock};
  TScriptedPromptService Prompts;
  TPromptServiceScope UsePrompts{Prompts};
  Ref<IApplicationInfo> Info{static_cast<IApplicationInfo*>(New<TTestInfo>())};
};

}  // namespace

TEST(AboutBox, FillsFromTheInformationAndPlacesTheButtons) {
  Fixture f;
  // Alone, the OK button stands at 110. A caller's action or the default one brings the second
  // button at 180 and moves OK to 40.
  struct Case {
    bool WithAction, UseDefault;
    int OkLeft, ExtraLeft;  // -1: hidden
  } cases[] = {{false, false, 110, -1}, {false, true, 40, 180}, {true, false, 40, 180}};
  for (const Case& c : cases) {
    QAction custom("Mehr ...");
    int seen = 0;
    // Runs inside ShowGenericAboutBox, while the box is open. If it were not called, its
    // expectations would be skipped silently, which is why seen is checked after the call.
    f.Prompts.OnDialog = [&](QDialog* d) {
      auto* box = static_cast<TfrmGenericAbout*>(d);
      EXPECT_EQ(OpenAboutBox(), box);
      EXPECT_EQ(box->size(), QSize(340, 409));
      EXPECT_EQ(box->windowTitle(), "Info über ...");
      EXPECT_EQ(box->lbl_ApplicationTitle->text(), "Quillborne");
      EXPECT_EQ(box->lbl_Copyright->text(), "Kelvaron & Partner");
      EXPECT_EQ(box->lbl_Version->text(), QString::fromStdString("Version " + f.Info->Version()));
      EXPECT_EQ(box->url_Company->URL(), QString::fromStdString(f.Info->HomePageURL()));
      EXPECT_EQ(box->url_Company->text(), QString::fromStdString(f.Info->HomePageURLWithoutHttp()));
      EXPECT_TRUE(box->img_CompanyLogo->pixmap().isNull());  // the logo file is missing
      EXPECT_EQ(box->btn_OK->x(), c.OkLeft);
      // A child widget counts as visible only when its parents are shown too, so this also needs
      // the box itself to be on show.
      EXPECT_EQ(box->btn_ExtraAction->isVisible(), c.ExtraLeft >= 0);
      if (c.ExtraLeft >= 0) {
        EXPECT_EQ(box->btn_ExtraAction->x(), c.ExtraLeft);
      }
      if (c.WithAction) {
        EXPECT_EQ(box->btn_ExtraAction->text(), "Mehr ...");
      }
      ++seen;
      return QDialog::Accepted;
    };
    ShowGenericAboutBox(f.Info, "", c.WithAction ? &custom : nullptr, c.UseDefault);
    EXPECT_EQ(seen, 1);
    EXPECT_EQ(OpenAboutBox(), nullptr);
  }
}

TEST(AboutBox, ASecondCallOnlyFocusesTheOpenBox) {
  Fixture f;
  int dialogs = 0;
  f.Prompts.OnDialog = [&](QDialog*) {
    ++dialogs;
    // Called from within the hook: if this opened another box, the hook would run again and
    // dialogs would go past 1.
    ShowGenericAboutBox(f.Info, "", nullptr, true);  // while open
    return QDialog::Accepted;
  };
  ShowGenericAboutBox(f.Info, "", nullptr, true);
  EXPECT_EQ(dialogs, 1);
  EXPECT_EQ(f.Prompts.Requests.size(), 1u);
}

TEST(AboutBox, CreditsShowTheCopyrightAsItStandsAndTheLinkOpensItsAddress) {
  Fixture f;
  std::vector<std::string> opened;
  // Answering true tells the link that the address was opened, so no error message joins the
  // recorded requests.
  platform::TShellOpenHook previous = platform::SetShellOpenHook([&](const std::string& t) {
    opened.push_back(t);
    return true;
  });
  f.Prompts.OnDialog = [&](QDialog* d) {
    auto* box = static_cast<TfrmGenericAbout*>(d);
    // The default extra action shows the credits as a message, which is recorded as request 1,
    // after the box itself as request 0.
    QTest::mouseClick(box->btn_ExtraAction, Qt::LeftButton);
    QTest::mouseClick(box->url_Company, Qt::LeftButton);
    // Comes last because it ends the box. Result and opacity are read straight afterwards, so the
    // whole fade has to run within the click.
    QTest::mouseClick(box->btn_OK, Qt::LeftButton);  // fades out on the program clock
    EXPECT_EQ(box->result(), QDialog::Accepted);
    EXPECT_EQ(box->windowOpacity(), 0.0);
    return box->result();
  };
  ShowGenericAboutBox(f.Info, "", nullptr, true);
  // Put back before the ASSERT below, which leaves the test on failure while the hook still refers
  // to the local list.
  platform::SetShellOpenHook(previous);
  ASSERT_EQ(f.Prompts.Requests.size(), 2u);
  const auto& credits = f.Prompts.Requests[1];
  EXPECT_EQ(credits.Kind, "message");
  EXPECT_EQ(credits.DlgType, mtInformation);
  const std::string& text = credits.Text;
  // An ampersand doubled to escape a mnemonic would make this 2.
  EXPECT_EQ(std::count(text.begin(), text.end(), '&'), 1);  // shown once, as it stands
  // Searching backwards from position 0 can match only at the start, so this is a test for a
  // prefix.
  EXPECT_EQ(text.rfind("Quillborne " + f.Info->MajorVersion() + f.Info->MinorVersion() + " - Kelvaron & Partner", 0), 0u);
  EXPECT_NE(text.find("Dieses Programm verwendet folgende Technologien:"), std::string::npos);
  EXPECT_EQ(opened, std::vector<std::string>{f.Info->HomePageURL()});
}

// Answers are used up in order. When none is left, a message box yields mrCancel and the other
// prompts tested so yield false, but each call is still recorded.
TEST(PromptService, ScriptedAnswersAndRecords) {
  TScriptedPromptService s;
  TPromptServiceScope use(s);
  s.MessageAnswers = {mrYes};
  // The nullopt stands for a cancelled input: the call returns false and leaves value at "neu".
  s.InputAnswers = {std::string("neu"), std::nullopt};
  s.FileAnswers = {std::vector<std::string>{"/a.jpg", "/b.jpg"}};
  s.FolderAnswers = {std::string("/bilder")};
  IPromptService& p = GetPromptService();
  EXPECT_EQ(p.MessageBox(nullptr, "", "Speichern?", mtConfirmation, {mbYes, mbNo}), mrYes);
  EXPECT_EQ(p.MessageBox(nullptr, "", "Noch einmal?", mtConfirmation, {mbYes, mbNo}), mrCancel);  // closed
  std::string value = "alt";
  EXPECT_TRUE(p.InputBox(nullptr, "Name", "Neuer Name:", value));
  EXPECT_EQ(value, "neu");
  EXPECT_FALSE(p.InputBox(nullptr, "Name", "Neuer Name:", value));
  EXPECT_EQ(value, "neu");
  std::vector<std::string> files;
  EXPECT_TRUE(p.OpenFiles(nullptr, {"Öffnen", "/", "", "", true}, files));
  EXPECT_EQ(files.size(), 2u);
  std::string folder = "/";
  EXPECT_TRUE(p.SelectFolder(nullptr, "Ordner", folder));
  EXPECT_EQ(folder, "/bilder");
  std::string file;
  EXPECT_FALSE(p.SaveFile(nullptr, {}, file));
  // Two messages, two inputs, one open, one folder and one save make 7, so the save is at index 6.
  ASSERT_EQ(s.Requests.size(), 7u);
  EXPECT_EQ(s.Requests[0].Buttons, (TMsgDlgButtons{mbYes, mbNo}));
  EXPECT_EQ(s.Requests[0].Text, "Speichern?");
  EXPECT_EQ(s.Requests[6].Kind, "save");
}

TEST(LinkLabel, LooksLikeALinkAndOpensItsAddressOnAClick) {
  std::vector<std::string> opened;
  platform::TShellOpenHook previous = platform::SetShellOpenHook([&](const std::string& t) {
    opened.push_back(t);
    return true;
  });
  TURL url;
  url.setText("www.example.org");
  url.SetURL("https://www.example.org/");
  url.resize(150, 20);
  url.show();
  EXPECT_TRUE(url.font().underline());
  EXPECT_EQ(url.cursor().shape(), Qt::PointingHandCursor);
  EXPECT_EQ(url.palette().color(QPalette::WindowText), QColor(0x80, 0, 0));
  // The right click must open nothing; the list compared below holds one address, from the left
  // click alone.
  QTest::mouseClick(&url, Qt::RightButton);
  QTest::mouseClick(&url, Qt::LeftButton);
  platform::SetShellOpenHook(previous);
  EXPECT_EQ(opened, std::vector<std::string>{"https://www.example.org/"});
}

// Without a program that opens addresses (no browser), a click on the link says why nothing opens
// and what to install.
TEST(LinkLabel, AClickWithoutABrowserSaysWhy) {
  TScriptedPromptService prompts;
  TPromptServiceScope use(prompts);
  platform::TShellOpenHook previous = platform::SetShellOpenHook([](const std::string&) { return false; });
  TURL url;
  url.setText("www.example.org");
  url.SetURL("https://www.example.org/");
  url.resize(150, 20);
  url.show();
  QTest::mouseClick(&url, Qt::LeftButton);
  platform::SetShellOpenHook(previous);
  ASSERT_EQ(prompts.Requests.size(), 1u);
  EXPECT_EQ(prompts.Requests[0].DlgType, mtError);
  EXPECT_EQ(prompts.Requests[0].Text,
            Format(LoadResString(SMainCannotOpenAddress), std::string("https://www.example.org/")));
  // The comparison above would hold whatever the resource string says; this one makes sure the
  // message names the tool.
  EXPECT_NE(prompts.Requests[0].Text.find("xdg-open"), std::string::npos);
}

}  // namespace test_about_box
