/*
 * Covers two dialogs that let the user suppress them later: a message box and a window showing a
 * web page. Each test queues a callback first and then makes the blocking call, so the callback
 * acts on the dialog from inside its event loop and copies out what is to be checked. The message
 * box is also run through the real store, while the page dialog gets a fake one that records what
 * is written. A hook catches addresses that would otherwise open outside the program.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTextBrowser>
#include <QUrl>

#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "common/TempFolders.h"
#include "controls/DontShowAgainDialogs.h"
#include "core/AfterInitialization.h"
#include "core/InterfaceFactory.h"
#include "core/Plugins.h"
#include "platform/ShellOpen.h"
#include "platform/ui/web/WebView.h"
#include "streams/settings/ProgramProperties.h"

namespace test_dont_show_again_dialogs {

using namespace qb;
using namespace qb::controls;
namespace fs = std::filesystem;

namespace {

// Runs Act on the modal dialog once it is shown; records whether there was one.
void WhenModal(std::function<void(QDialog&)> Act, bool* Shown = nullptr) {
  // Act is moved into the queued call, but Shown is only a pointer. Its target must still exist
  // when the event is delivered, even if no dialog ever opened.
  QMetaObject::invokeMethod(
      qApp,
      [Act = std::move(Act), Shown] {
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        if (Shown) *Shown = dialog != nullptr;
        if (dialog) Act(*dialog);
      },
      Qt::QueuedConnection);
}

// The caption must match exactly, including the ampersand that marks the shortcut key. A missing
// button is recorded as a failure and null is returned, so the caller can still close down in
// order.
QPushButton* ButtonCaptioned(QDialog& d, const std::string& caption) {
  for (QPushButton* b : d.findChildren<QPushButton*>())
    if (b->text().toStdString() == caption) return b;
  ADD_FAILURE() << "no button " << caption;
  return nullptr;
}

}  // namespace

// ---- the message dialog --------------------------------------------------------------------

TEST(DontShowAgainMessageDialog, AnswersTheButtonsResultAndTheCheckBox) {
  struct Case {
    TMsgDlgType type;
    TMsgDlgButtons buttons;
    const char* click;  // caption; null: closed without a button
    bool tick;
    TModalResult result;
    const char* title;
  } cases[] = {
      {mtConfirmation, {mbYes, mbNo}, "&Ja", true, mrYes, "Bestätigen"},
      {mtConfirmation, {mbYes, mbNo}, "&Nein", false, mrNo, "Bestätigen"},
      {mtWarning, {mbOK, mbCancel}, nullptr, true, mrCancel, "Warnung"},
      {mtInformation, {mbAll, mbNoToAll, mbYesToAll}, "&Alle", false, mrAll, "Information"},
      {mtError, {mbAbort, mbRetry, mbIgnore}, "&Wiederholen", false, mrRetry, "Fehler"},
      {mtInformation, {}, "OK", false, mrOk, "Information"},  // no buttons: OK
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.click ? c.click : "(closed)");
    Ref<IDontShowAgainMessageDialog> dialog(New<TDontShowAgainMessageDialog>());
    std::string caption, title, text;
    // Starts as true so that the later expectation of false can be met only if the callback really
    // ran and read the box.
    bool initiallyChecked = true;
    WhenModal([&](QDialog& d) {
      auto* check = d.findChild<QCheckBox*>("DontShowAgainCheckbox");
      ASSERT_NE(check, nullptr);
      caption = check->text().toStdString();
      initiallyChecked = check->isChecked();
      title = d.windowTitle().toStdString();
      text = static_cast<QMessageBox&>(d).text().toStdString();
      check->setChecked(c.tick);
      if (!c.click) {
        // Closing without a button counts as Cancel, and the tick set just before is still handed
        // back.
        d.reject();
        return;
      }
      if (QPushButton* b = ButtonCaptioned(d, c.click)) b->click();
    });
    // Preset to the opposite of the expected value, so a call that never wrote the parameter would
    // fail. It also shows that the box starts unticked even when true is passed in.
    bool dontShowAgain = !c.tick;
    EXPECT_EQ(dialog->Execute("Wirklich?", c.type, c.buttons, 17, "Nie wieder", dontShowAgain), c.result);
    EXPECT_EQ(dontShowAgain, c.tick);
    EXPECT_EQ(caption, "Nie wieder");
    EXPECT_FALSE(initiallyChecked);
    EXPECT_EQ(title, c.title);
    EXPECT_EQ(text, "Wirklich?");
  }
}

TEST(DontShowAgainMessageDialog, TheStoreShowsItOnceAndThenAnswersTheRememberedButtonWithoutShowing) {
  UnitScope units{&InterfaceFactoryUnit, &AfterInitializationUnit, &ObjectPluginsUnit, &ProgramPropertiesUnit,
                  &DontShowAgainDialogUnit, &DontShowAgainDialogsUnit};
  Ref<IDontShowAgainDialog> store(GetDontShowAgainDialogProperties());
  ASSERT_TRUE(store);
  bool shown = false;
  WhenModal(
      [](QDialog& d) {
        d.findChild<QCheckBox*>("DontShowAgainCheckbox")->setChecked(true);
        ButtonCaptioned(d, "&Ja")->click();
      },
      &shown);
  // The first call has to show the dialog, and the tick together with "&Ja" is what the store
  // should remember for this ID.
  EXPECT_EQ(store->ShowDontShowAgainDialog("Frage", "Speichern?", mtConfirmation, {mbYes, mbNo}, 0, "", false, ""),
            mrYes);
  EXPECT_TRUE(shown);

  WhenModal([](QDialog& d) { d.reject(); }, &shown);
  // The ID differs from the first call only in case, so IDs are compared without regard to it. The
  // queued callback would reject a dialog if one came up, and the answer would then no longer be
  // mrYes.
  EXPECT_EQ(store->ShowDontShowAgainDialog("frage", "Speichern?", mtConfirmation, {mbYes, mbNo}, 0, "", false, ""),
            mrYes);
  QCoreApplication::processEvents();  // the queued check finds no dialog
  // The flag is still true from the first dialog, and only the queued callback sets it to false.
  // The check therefore has to wait until pending events have been processed.
  EXPECT_FALSE(shown);
}

// ---- the web-page dialog -------------------------------------------------------------------

namespace {

// The store as the web-page dialog sees it.
class TFakeStore : public Implements<TInterfacedObject, IDontShowAgainDialog> {
  QB_CLASS(TFakeStore, TInterfacedObject)
 public:
  bool DontShowAgain(const std::string& DialogID, const std::string&, bool, int32_t) override {
    // An ID without an entry is created as false by the map, so dialogs count as not suppressed
    // unless a test says otherwise.
    return Suppressed[DialogID];
  }
  void SetDontShowAgain(const std::string& vDialogID, bool vDontShowAgain, const std::string&, int32_t) override {
    Written.emplace_back(vDialogID, vDontShowAgain);
  }
  TModalResult ShowDontShowAgainDialog(const std::string&, const std::string&, TMsgDlgType, TMsgDlgButtons, int32_t,
                                       const std::string&, bool, const std::string&) override {
    return mrNone;
  }
  std::map<std::string, bool> Suppressed;
  // Kept as a list and not as a map, so a second write or a write for another ID would be noticed.
  std::vector<std::pair<std::string, bool>> Written;
};

class HTMLDontShowAgainDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    Temp.emplace("html_dialog");
    Dir = Temp->Path();
    std::ofstream(Dir / "news.html") << "<p>Neuigkeiten <a href=\"more.html\">mehr</a></p>";
    Store = New<TFakeStore>();
    // The raw pointer serves to inspect the fake, while this reference keeps it alive for the
    // whole test.
    Keep = Ref<IDontShowAgainDialog>(Store);
    RegisterSingletonByTypeInfo<IDontShowAgainDialog>(Keep.get(), HInstance());
    // Addresses are collected in place of being opened. The former hook is kept so that TearDown
    // can put it back, which it must do because the new one captures this fixture.
    Previous = platform::SetShellOpenHook([this](const std::string& URL) {
      Opened.push_back(URL);
      return true;
    });
  }
  void TearDown() override {
    platform::SetShellOpenHook(Previous);
  }
  std::string Url(const char* name) const {
    return QUrl::fromLocalFile(QString::fromStdString((Dir / name).string())).toString().toStdString();
  }

  // Declared first, so the unit is running before SetUp registers the store and is shut down only
  // after the other members are gone.
  UnitScope Units{&InterfaceFactoryUnit};
  std::optional<test::TempDir> Temp;
  fs::path Dir;
  TFakeStore* Store = nullptr;
  Ref<IDontShowAgainDialog> Keep;
  platform::TShellOpenHook Previous;
  std::vector<std::string> Opened;
};

}  // namespace

TEST_F(HTMLDontShowAgainDialogTest, TheFirstPageLoadsInsideAndEveryLaterNavigationOpensOutside) {
  bool shown = false;
  std::string location;
  WhenModal(
      [&](QDialog& d) {
        auto* browser = d.findChild<QTextBrowser*>("Browser");
        ASSERT_NE(browser, nullptr);
        // The signal is emitted directly in place of a mouse click. The relative address has to be
        // resolved against the page shown, so it arrives in the hook as the full file address of
        // more.html.
        emit browser->anchorClicked(QUrl("more.html"));
        emit browser->anchorClicked(QUrl("https://example.org/x"));
        // Read after both clicks: the browser must still be on the first page.
        location = browser->source().toString().toStdString();
        d.findChild<QCheckBox*>("chk_DontShowAgain")->setChecked(true);
        d.findChild<QPushButton*>("CancelBitBtn")->click();
      },
      &shown);
  THTMLDontShowAgainDialog::ShowHTMLDontShowAgainDialog("Neu", Url("news.html"), "News", true, 0, 0, "");
  EXPECT_TRUE(shown);
  EXPECT_EQ(location, Url("news.html"));
  EXPECT_EQ(Opened, (std::vector<std::string>{Url("more.html"), "https://example.org/x"}));
  // The dialog was left through the cancel button, yet the tick is stored. The choice does not
  // depend on how the window is closed.
  EXPECT_EQ(Store->Written, (std::vector<std::pair<std::string, bool>>{{"News", true}}));
}

TEST_F(HTMLDontShowAgainDialogTest, SuppressionCheckBoxAndInfoLineByMode) {
  // With mode true a stored suppression keeps the dialog away. With mode false it is ignored: the
  // window appears with an info line in place of the check box, but the hidden box still carries
  // the stored value.
  struct Case {
    const char* name;
    bool mode, stored, shown, checkVisible, infoVisible, startsChecked;
  } cases[] = {
      {"suppressible, not suppressed", true, false, true, true, false, false},
      {"suppressible, suppressed", true, true, false, false, false, false},
      {"not suppressible, stored choice written back unchanged", false, true, true, false, true, true},
      {"not suppressible, nothing stored", false, false, true, false, true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Store->Suppressed["News"] = c.stored;
    Store->Written.clear();
    bool shown = false, checkVisible = false, infoVisible = false, startsChecked = false;
    std::string info;
    WhenModal(
        [&](QDialog& d) {
          // Visibility has to be read while the dialog is open, since isVisible is false for every
          // child once the window is closed.
          checkVisible = d.findChild<QCheckBox*>("chk_DontShowAgain")->isVisible();
          startsChecked = d.findChild<QCheckBox*>("chk_DontShowAgain")->isChecked();
          infoVisible = d.findChild<QLabel*>("lbl_Info")->isVisible();
          info = d.findChild<QLabel*>("lbl_Info")->text().toStdString();
          d.reject();
        },
        &shown);
    THTMLDontShowAgainDialog::ShowHTMLDontShowAgainDialog("Neu", Url("news.html"), "News", c.mode, 0, 0,
                                                          "  <b>Hallo</b> ");
    // If no dialog came up, the queued callback is still waiting. It must run now, because it
    // refers to variables of this loop pass and would otherwise act on the next case's dialog.
    QCoreApplication::processEvents();
    EXPECT_EQ(shown, c.shown);
    if (!c.shown) {
      // A suppressed dialog must not write either, or a mere query could alter the stored choice.
      EXPECT_TRUE(Store->Written.empty());
      continue;
    }
    EXPECT_EQ(checkVisible, c.checkVisible);
    EXPECT_EQ(infoVisible, c.infoVisible);
    EXPECT_EQ(startsChecked, c.startsChecked);
    EXPECT_EQ(info, "  <b>Hallo</b> ");
    // Exactly one write per dialog, with the value the box started with. In the third case that
    // means true is written back as true although the user could not see the box.
    EXPECT_EQ(Store->Written, (std::vector<std::pair<std::string, bool>>{{"News", c.startsChecked}}));
  }
}

TEST_F(HTMLDontShowAgainDialogTest, TheBrowserAreaIsAtLeastItsDesignWidthAnd150PixelsHigh) {
  // Width and height are raised separately: 1000 by 149 keeps its width and becomes 150 high,
  // while 500 by 400 becomes 778 wide and keeps its height.
  struct Case {
    int32_t width, height;
    QSize browser;
  } cases[] = {{0, 0, {778, 150}}, {1000, 149, {1000, 150}}, {500, 400, {778, 400}}};
  for (const Case& c : cases) {
    THTMLDontShowAgainDialog dialog;
    dialog.Prepare("Neu", "News", true, c.width, c.height, "");
    EXPECT_EQ(dialog.Browser().Widget()->size(), c.browser) << c.width << "x" << c.height;
    // The window is 41 pixels higher than the browser area when no info text is given, for example
    // 191 for the smallest browser height of 150.
    EXPECT_EQ(dialog.Form()->height(), c.browser.height() + 41);
  }
  // The width is 778 plus 16, which makes 794. The height adds the minimum of 150, the 30 passed
  // in and the same 41 as above, 221 in all.
  EXPECT_EQ(THTMLDontShowAgainDialogLayout::ClientSize(778, 30, 100, 10),
            (THTMLDontShowAgainDialogLayout::TSize{794, 150 + 30 + 41}));
}

}  // namespace test_dont_show_again_dialogs
