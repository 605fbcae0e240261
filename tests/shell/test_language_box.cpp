// The first-start language box: its built-in texts by language, the list it offers, and the
// choice it reports.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QListWidget>
#include <QPushButton>

#include "common/AppEnvironment.h"
#include "controls/PromptService.h"
#include "core/InterfaceFactory.h"
#include "core/Units.h"
#include "shell/LanguageBox.h"
#include "shell/Languages.h"
#include "streams/services/ApplicationInfo.h"
#include "GifWriter.h"

namespace qb::shell {
namespace {

// The title passed in runs through each language's word replacement, and the result serves both as
// the caption and inside the welcome sentence. German leaves it as it came.
TEST(LanguageBoxTexts, FollowTheLanguageAndReplaceTheProductWords) {
  const std::string title = "Kelvaron Fennick für Kalender Fennick";
  const TLanguageBoxTexts de = LanguageBoxTexts(7, title);
  EXPECT_EQ(de.Caption, title);
  EXPECT_EQ(de.Welcome, "Bitte wählen Sie die Sprache aus, in der Sie " + title + " benutzen möchten.");
  EXPECT_EQ(de.NotInstalled, "nicht installiert");

  // English swaps "Fennick", "für" and "Kalender" once each, so the second "Fennick" at the end of
  // the title survives.
  const TLanguageBoxTexts en = LanguageBoxTexts(9, title);
  EXPECT_EQ(en.Caption, "Kelvaron SlideShow for Calendar Fennick");  // the first occurrence only
  EXPECT_EQ(en.Welcome, "Please select the language you would like to use with Kelvaron SlideShow for Calendar Fennick.");
  // The match ignores case for the umlaut too: "FÜR" is found by the same rule as "für".
  EXPECT_EQ(LanguageBoxTexts(9, "FENNICK FÜR").Caption, "SlideShow for");  // case does not matter

  EXPECT_EQ(LanguageBoxTexts(1038, title).Caption, title);  // Hungarian keeps the words
  EXPECT_EQ(LanguageBoxTexts(1038, "X").DownloadLink, "További nyelvek letöltése  (Download more Languages)");
  EXPECT_EQ(LanguageBoxTexts(2070, "X").Welcome, "Por favor, escolha o seu idioma, para usar o  X.");
  EXPECT_EQ(LanguageBoxTexts(10, "X").DontShowAtStartUp, "No mostrar en la próxima puesta en marcha");
  EXPECT_EQ(LanguageBoxTexts(16, "X").NotInstalled, "non installato");
  EXPECT_EQ(LanguageBoxTexts(12, "X").NotInstalled, "Non installé");
  EXPECT_EQ(LanguageBoxTexts(4711, "X").NotInstalled, "not installed");  // any other language: English
}

TEST(LanguageBoxItems, InstalledLanguagesAndThoseOnOffer) {
  EXPECT_EQ(LanguageBoxItems({7}, {lInstalled}, 7), (std::vector<TLanguageBoxItem>{{"Deutsch / German", 7}}));
  // Locale 9 comes in twice as installed and once more on offer through lEnglish, yet gives a
  // single row without the suffix. French is only on offer, so it follows the installed ones with
  // the suffix, worded in the language of the last argument (9, English).
  EXPECT_EQ(LanguageBoxItems({7, 9, 9}, {lInstalled, lFrench, lEnglish}, 9),
            (std::vector<TLanguageBoxItem>{
                {"Deutsch / German", 7}, {"English / English", 9}, {"Français / French (not installed)", 12}}));
  // German is listed even though lInstalled is not in the set, and the suffix is now German
  // because the last argument is 7.
  EXPECT_EQ(LanguageBoxItems({7}, {lHungarian}, 7),
            (std::vector<TLanguageBoxItem>{{"Deutsch / German", 7}, {"Magyar / Hungarian (nicht installiert)", 1038}}));
}

// The order of the fields matters: FLang is built from FEnv, and FScope takes FPrompts, so each
// must be declared after what it uses.
class LanguageBox : public ::testing::Test {
 protected:
  // The folder starts without language files, which leaves German as the only language until a
  // test writes one.
  LanguageBox() {
    std::filesystem::create_directories(FLang);
    GetLocalizer().Init(FLang);
  }
  // Runs before the fields are destroyed, so the localizer is reset while FEnv still exists.
  ~LanguageBox() override { GetLocalizer().Reset(); }
  test::AppEnvironment FEnv;
  std::string FLang = FEnv.Dir("program") + "Lang/";
  UnitScope FUnits{&InterfaceFactoryUnit, &ApplicationInfoUnit};
  controls::TScriptedPromptService FPrompts;
  controls::TPromptServiceScope FScope{FPrompts};
};

TEST_F(LanguageBox, OnlyGermanOffersOneEntryAndReportsTheCheckBox) {
  // Plays the user: it is handed the box during Execute, works its controls and returns the
  // dialog's result.
  FPrompts.OnDialog = [](QDialog* Dialog) {
    auto* list = Dialog->findChild<QListWidget*>("lBx_Language");
    EXPECT_EQ(list->count(), 1);
    EXPECT_EQ(list->currentItem()->text(), "Deutsch / German");
    EXPECT_EQ(Dialog->windowTitle(), "Kelvaron Quillborne");
    EXPECT_TRUE(Dialog->findChild<QWidget*>("lbl_DownloadInfo")->isHidden());  // no download address
    Dialog->findChild<QCheckBox*>("chk_DontShowAtStartUp")->setChecked(true);
    Dialog->findChild<QPushButton*>("btn_OK")->click();
    return Dialog->result();
  };
  // Both start with values the expected result differs from, so the checks below show that Execute
  // wrote them.
  int32_t newLocale = 0;
  bool showAtStart = true;
  // The result tells whether the language changed: 7 was passed in and 7 chosen, hence false.
  EXPECT_FALSE(TfrmStartLanguageSelection::Execute(7, "", newLocale, showAtStart, true, {lInstalled}));
  EXPECT_EQ(newLocale, 7);
  EXPECT_FALSE(showAtStart);
  EXPECT_TRUE(FPrompts.Requests.size() == 1u);  // the box alone, no question
}

TEST_F(LanguageBox, ChoosingEnglishSwitchesTheBoxAtOnceAndIsReported) {
  test::SaveFile(FLang + "Quillborne.EN.lng", "X=Y\n");
  // The fixture's Init ran before this file existed; the second one makes English the second
  // entry.
  GetLocalizer().Init(FLang);
  FPrompts.OnDialog = [](QDialog* Dialog) {
    auto* list = Dialog->findChild<QListWidget*>("lBx_Language");
    EXPECT_EQ(list->count(), 2);
    // Selecting the entry is enough to change the texts, before OK is pressed. The check after it
    // shows that the selection survives the change.
    list->setCurrentItem(list->findItems("English / English", Qt::MatchExactly).front());
    EXPECT_EQ(Dialog->findChild<QCheckBox*>("chk_DontShowAtStartUp")->text(), "Don't show at next start up");
    EXPECT_EQ(list->currentItem()->text(), "English / English");
    Dialog->findChild<QPushButton*>("btn_OK")->click();
    return Dialog->result();
  };
  int32_t newLocale = 0;
  bool showAtStart = false;
  EXPECT_TRUE(TfrmStartLanguageSelection::Execute(7, "", newLocale, showAtStart, false, {lInstalled}));
  EXPECT_EQ(newLocale, 9);
  EXPECT_FALSE(showAtStart);  // the box started ticked and stayed so
}

TEST_F(LanguageBox, ALanguageNotInstalledIsOfferedForDownloadAndKeepsTheStartLanguage) {
  // One answer for the question on selecting French, one for the question on pressing OK.
  FPrompts.MessageAnswers = {mrCancel, mrCancel};
  FPrompts.OnDialog = [](QDialog* Dialog) {
    auto* list = Dialog->findChild<QListWidget*>("lBx_Language");
    const auto found = list->findItems("Français / French (nicht installiert)", Qt::MatchExactly);
    EXPECT_EQ(found.size(), 1);
    // Ends the box instead of calling front() on an empty list. ASSERT_ macros return void, so
    // they cannot be used in a lambda that returns a value; the cast gives both returns the type
    // int.
    if (found.empty()) return static_cast<int>(QDialog::Rejected);
    list->setCurrentItem(found.front());
    Dialog->findChild<QPushButton*>("btn_OK")->click();  // cancelled before: asked again
    return Dialog->result();
  };
  int32_t newLocale = 0;
  bool showAtStart = true;
  EXPECT_FALSE(TfrmStartLanguageSelection::Execute(7, "http://lang.example/", newLocale, showAtStart, false,
                                                   {lInstalled, lFrench}));
  EXPECT_EQ(newLocale, 7);
  // The box itself is request 0, and the two download questions are 1 and 2.
  ASSERT_EQ(FPrompts.Requests.size(), 3u);
  // The question comes in French, the language picked, although no French file is installed.
  EXPECT_EQ(FPrompts.Requests[1].Text,
            "La langue choisie n´est pas encore installée. Souhaitez-vous télécharger les fichiers langues à partir de "
            "notre site internet ?");
  EXPECT_EQ(FPrompts.Requests[2].Kind, "message");
}

}  // namespace
}  // namespace qb::shell
