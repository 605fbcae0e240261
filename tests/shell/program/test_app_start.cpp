// The start-up sequence: its order, and what the language switch and the start mode do with the
// stored language and the first-start language box.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QGuiApplication>

#include <filesystem>
#include <string>
#include <vector>

#include "ProgramFixture.h"
#include "controls/PromptService.h"
#include "core/ParameterParser.h"
#include "platform/Registry.h"
#include "shell/AppStart.h"
#include "shell/CommandLine.h"
#include "shell/LanguageBox.h"
#include "shell/Languages.h"
#include "streams/files/FileSystemTools.h"
#include "streams/services/LanguageAccessIntf.h"
#include "streams/settings/ProgramProperties.h"

namespace qb::shell {
namespace {

// Records the steps it takes (and takes them).
class TRecordingAppStart : public TAppStart {
 public:
  using TAppStart::TAppStart;
  std::vector<std::string>* Log = nullptr;
  void LoadProgramPropertiesFrom(uint32_t Root) override {
    Log->push_back(Root == platform::HKEY_LOCAL_MACHINE ? "HKLM" : "HKCU");
    TAppStart::LoadProgramPropertiesFrom(Root);
  }
  bool InitLanguage() override {
    Log->push_back("language");
    return TAppStart::InitLanguage();
  }
  void ApplyLanguage() override {
    Log->push_back("apply");
    TAppStart::ApplyLanguage();
  }
  void ShowSplash() override { Log->push_back("logo"); }  // no window in a test
};

class AppStart : public test::ProgramTest {
 protected:
  void SetUp() override {
    SetProcessArguments({"quillborne"});
    // A stored language with the box still to show at start.
    TLanguageProperties* language = GetLanguageProperties();
    ASSERT_NE(language, nullptr);
    language->Language = LANG_ID_GERMAN;
    language->ShowLanguageBoxAtStartup = true;
    language->SaveToRegistry(platform::HKEY_CURRENT_USER, ProgramPropertiesKey, 0, 0);
  }
  void TearDown() override { SetProcessArguments({}); }

  // Runs the sequence over Arguments in the mode they select; answers the steps.
  std::vector<std::string> Run(const std::vector<std::string>& Arguments) {
    SetProcessArguments(Arguments);
    const TCommandLine line = ReadCommandLine(GetCommandLineParser());
    std::vector<std::string> log;
    Ref<IAppStart> start(static_cast<IAppStart*>(New<TRecordingAppStart>()));
    auto* recording = static_cast<TRecordingAppStart*>(start->GetObject());
    recording->Log = &log;
    Ref<IAfterInitialization> queue = GetAfterInitialization();
    queue->AddAnonymousProcedure([&log] { log.push_back("queue"); });
    RunAppStart(*recording, line.Flags);
    return log;
  }

  // The language as stored under the program's settings key.
  int32_t StoredLanguage() {
    Owned<TLanguageProperties> stored(New<TLanguageProperties>());
    platform::TRegistry registry(platform::HKEY_CURRENT_USER, platform::KEY_READ);
    EXPECT_TRUE(registry.OpenKeyReadOnly(ProgramPropertiesKey));
    EXPECT_TRUE(stored->LoadFromRegistry(registry, "TLanguageProperties", 0, 0));
    return stored->Language;
  }

  size_t Dialogs() const {
    size_t n = 0;
    for (const auto& r : Prompts.Requests) n += r.Kind == "dialog";
    return n;
  }
};

TEST_F(AppStart, RunsItsStepsInOrderAndNamesTheApplication) {
  QGuiApplication::setApplicationDisplayName({});
  controls::SetApplicationTitle({});
  const std::vector<std::string> steps = Run({"quillborne", "-lGerman"});
  EXPECT_EQ(steps, (std::vector<std::string>{"HKLM", "HKCU", "language", "apply", "logo", "queue", "HKLM", "HKCU"}));
  EXPECT_EQ(controls::ApplicationTitle(), "Kelvaron Quillborne");
  // Not Qt's display name: on X11 Qt appends that to every window title, so the main window
  // would read "Kelvaron Quillborne 4 — Kelvaron Quillborne".
  EXPECT_TRUE(QGuiApplication::applicationDisplayName().isEmpty());
  // Qt's own dialogs speak the program's language.
  EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), "Suchen in:");
  // The folder of translated modules lies once below the user's data folder, not inside a
  // second "Kelvaron/Quillborne4".
  const std::string data = GetAppDataDir();
  EXPECT_EQ(GetLanguageAccess()->GetLangDLLDir(), data + "Kelvaron/Quillborne4/LangDLL/");
  EXPECT_FALSE(std::filesystem::exists(data + "Kelvaron/Quillborne4/Kelvaron"));
}

TEST_F(AppStart, LanguageSwitchStoresAnotherLanguageWithoutTheBox) {
  Run({"quillborne", "-lEnglish"});
  EXPECT_EQ(GetLanguageProperties()->Language, LANG_ID_ENGLISH);
  EXPECT_EQ(StoredLanguage(), LANG_ID_ENGLISH);
  EXPECT_EQ(Dialogs(), 0u);
  // Qt's own texts are English: no German of an earlier start stays.
  if (GetLocalizer().CurrentLocale() == LANG_ID_ENGLISH) {
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), "Look in:");
  }
}

TEST_F(AppStart, DialogSwitchShowsTheBoxPresetToShowAgain) {
  bool showAgainPreset = false;
  Prompts.OnDialog = [&](QDialog* Dialog) {
    if (auto* box = dynamic_cast<TfrmStartLanguageSelection*>(Dialog))
      showAgainPreset = !box->DontShowAtStartUp()->isChecked();
    return 1;
  };
  Run({"quillborne", "-ldialog"});
  EXPECT_EQ(Dialogs(), 1u);
  EXPECT_TRUE(showAgainPreset);
  EXPECT_EQ(StoredLanguage(), LANG_ID_GERMAN);
}

TEST_F(AppStart, SetupStarterModeShowsNeitherLogoNorBox) {
  const std::vector<std::string> steps = Run({"quillborne", "-dhttp://127.0.0.1/setup.exe"});
  EXPECT_EQ(steps, (std::vector<std::string>{"HKLM", "HKCU", "language", "apply", "queue", "HKLM", "HKCU"}));
  EXPECT_EQ(Dialogs(), 0u);
}

}  // namespace
}  // namespace qb::shell
