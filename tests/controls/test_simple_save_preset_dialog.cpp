// The save-preset dialog: its texts, which names it accepts, saving into the preset folder with
// the overwrite question, and exporting through a temporary folder that never stays behind.
#include <gtest/gtest.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include <filesystem>
#include <fstream>

#include "controls/PromptService.h"
#include "controls/SimpleSavePresetDialog.h"
#include "core/InterfaceFactory.h"
#include "core/Units.h"
#include "platform/FilePaths.h"
#include "platform/SystemFolders.h"
#include "streams/services/ApplicationInfo.h"
#include "streams/services/ProgramFolders.h"
#include "streams/services/TempDir.h"
#include "streams/services/TempDirIntf.h"

namespace test_simple_save_preset_dialog {

using namespace qb;
using namespace qb::controls;
namespace fs = std::filesystem;

namespace {

// Runs the dialog without a user: the scripted prompt service supplies the answers to its
// questions, and the two handlers record the file names they are given, so a test can tell which
// step was reached.
class SavePresetDialogTest : public ::testing::Test {
 protected:
  void SetUp() override {
    form.PresetName = "Bewegungspfad";
    form.PresetFolder = "MovementPaths\\";
    form.PresetExtension = "kmp";
    form.ExportExtension = "kmpz";
    form.ExportFilter = "Bewegungspfade (*.kmpz)";
    // Writes a real file, because later steps look for it: a second save under the same name must
    // find it to ask, and the export handler checks for it in the temporary folder.
    form.OnPresetSave = [this](const std::string& F) {
      saved.push_back(F);
      std::ofstream(F) << "preset";
    };
    // The folder is looked at while the handler runs, since it is gone once the export ends. For
    // "Mein Pfad.kmpz" the stem gives "Mein Pfad.kmp" as the preset to be found in it.
    form.OnPresetExport = [this](const std::string& Folder, const std::string& F) {
      exported.push_back(F);
      exportFolderHeld = fs::exists(fs::path(Folder) / (fs::path(F).stem().string() + ".kmp"));
    };
    // Called once the names and extensions are set, as the tests read the finished texts without
    // any further call.
    form.Prepare();
    // Everything the dialog writes lands below the test's home.
    ASSERT_TRUE(fs::path(UserPresetsDir()).is_absolute()) << UserPresetsDir();
  }
  // Temporary folders of the export left in the temp base.
  int LeftTempFolders() {
    Ref<ITempDir> t = TryCreateInterfaceOf<ITempDir>();
    const std::string base = t->GetTempDir("", false);
    int n = 0;
    // Iterating over a folder that does not exist would throw; a missing base counts as nothing
    // left.
    if (fs::exists(base))
      for (const auto& e : fs::directory_iterator(base)) n += e.path().filename().string().starts_with("kmpz");
    return n;
  }

  // Members are built in this order and destroyed in reverse: the units and the prompt service are
  // in place before the form and outlast it.
  UnitScope units{&InterfaceFactoryUnit, &ApplicationInfoUnit, &ProgramFoldersUnit, &TempDirUnit};
  TScriptedPromptService prompts;
  TPromptServiceScope scope{prompts};
  TSimpleSavePresetDialogForm form;
  std::vector<std::string> saved, exported;
  bool exportFolderHeld = false;
};

}  // namespace

TEST_F(SavePresetDialogTest, TextsFollowThePresetName) {
  EXPECT_EQ(form.windowTitle(), "Bewegungspfad speichern");
  EXPECT_EQ(form.EditLabel()->text(), "Geben Sie hier den Namen für den Bewegungspfad ein.");
  EXPECT_EQ(form.ExplanationLabel()->text(),
            "Sie können den Bewegungspfad entweder zur eigenen Verwendung speichern oder zur Weitergabe exportieren.");
  EXPECT_EQ(form.NameEdit()->text(), "Bewegungspfad");
  EXPECT_EQ(form.SaveButton()->text(), "Speichern");
  EXPECT_EQ(form.ExportButton()->text(), "Exportieren");
  EXPECT_EQ(form.CancelButton()->text(), "Abbrechen");
  EXPECT_TRUE(form.SaveButton()->isDefault());
  EXPECT_EQ(form.size(), QSize(304, 150));
}

// Blanks and dots are accepted inside a name but not as the whole of it, and one reserved
// character is enough to disable both buttons.
TEST_F(SavePresetDialogTest, OnlyValidFileNamesEnableTheButtons) {
  const struct {
    const char* name;
    bool valid;
  } cases[] = {{"Kreis", true},   {"Kreis 2.alt", true}, {"a:b", false}, {" . ", false}, {".", false},
               {"", false},       {"   ", false},        {"a/b", false}, {"a\\b", false}, {"a?", false},
               {"x\"y", false},   {"<x>", false},        {"a|b", false}, {"a*", false}};
  for (const auto& c : cases) {
    form.NameEdit()->setText(QString::fromUtf8(c.name));
    EXPECT_EQ(form.SaveButton()->isEnabled(), c.valid) << c.name;
    EXPECT_EQ(form.ExportButton()->isEnabled(), c.valid) << c.name;
  }
}

TEST_F(SavePresetDialogTest, SaveWritesIntoThePresetFolderAndAsksBeforeReplacing) {
  const std::string file = UserPresetsDir() + "MovementPaths/Kreis.kmp";
  // A file left by an earlier run would bring up the overwrite question and break the expectation
  // of no requests. Removing a file that is not there is no error.
  fs::remove(file);
  form.NameEdit()->setText("Kreis");
  form.SaveClicked();
  ASSERT_EQ(saved, std::vector<std::string>{file});
  EXPECT_TRUE(fs::exists(file));
  EXPECT_EQ(form.result(), QDialog::Accepted);
  EXPECT_TRUE(prompts.Requests.empty());

  // The first save left Accepted behind; without the reset the check after the declined save could
  // not tell whether that save had accepted the dialog.
  form.setResult(QDialog::Rejected);
  prompts.MessageAnswers = {mrNo};
  form.SaveClicked();
  EXPECT_EQ(saved.size(), 1u);  // declined: nothing written, the dialog stays
  EXPECT_EQ(form.result(), QDialog::Rejected);
  ASSERT_EQ(prompts.Requests.size(), 1u);
  EXPECT_EQ(prompts.Requests[0].Text, "Ein Bewegungspfad mit diesem Namen existiert bereits. Wollen Sie ihn überschreiben?");

  // With consent the handler runs a second time for the same file, hence two entries.
  prompts.MessageAnswers = {mrYes};
  form.SaveClicked();
  EXPECT_EQ(saved.size(), 2u);
  EXPECT_EQ(form.result(), QDialog::Accepted);
}

TEST_F(SavePresetDialogTest, ExportHandsOverTheTemporaryFolderAndRemovesIt) {
  // The presets folder ends in a slash, so the first parent_path only strips that slash and the
  // second goes up one level: the target lies beside the presets folder.
  const fs::path target = fs::path(UserPresetsDir()).parent_path().parent_path() / "export";
  fs::create_directories(target);
  const std::string chosen = (target / "Mein Pfad").string();  // the default extension is added
  prompts.FileAnswers = {std::vector<std::string>{chosen}};
  form.NameEdit()->setText("Kreis");
  form.ExportClicked();
  ASSERT_EQ(exported, std::vector<std::string>{chosen + ".kmpz"});
  // An export first saves the preset through OnPresetSave. Its name comes from the file chosen in
  // the file dialog, "Mein Pfad", and not from "Kreis" in the name field.
  ASSERT_EQ(saved.size(), 1u);
  EXPECT_TRUE(saved[0].ends_with("/Mein Pfad.kmp")) << saved[0];
  EXPECT_TRUE(exportFolderHeld);
  EXPECT_EQ(form.result(), QDialog::Accepted);
  EXPECT_EQ(LeftTempFolders(), 0);
  // The file dialog is the only request: the chosen target does not exist, so no overwrite
  // question follows.
  ASSERT_EQ(prompts.Requests.size(), 1u);
  EXPECT_EQ(prompts.Requests[0].Kind, "save");
}

TEST_F(SavePresetDialogTest, DecliningTheOverwriteOnExportStillRemovesTheTemporaryFolder) {
  const fs::path target = fs::path(UserPresetsDir()).parent_path().parent_path() / "export2";
  fs::create_directories(target);
  const std::string chosen = (target / "Alt.kmpz").string();
  // The target has to exist beforehand to bring up the question. Its name already has the
  // extension, so the file checked is this very one.
  std::ofstream(chosen) << "old";
  prompts.FileAnswers = {std::vector<std::string>{chosen}};
  prompts.MessageAnswers = {mrNo};
  form.NameEdit()->setText("Kreis");
  form.setResult(QDialog::Rejected);
  form.ExportClicked();
  // The refusal comes before either handler is called, so neither a preset nor an export is
  // written.
  EXPECT_TRUE(saved.empty());
  EXPECT_TRUE(exported.empty());
  EXPECT_EQ(form.result(), QDialog::Rejected);
  EXPECT_EQ(LeftTempFolders(), 0);

  // Cancelling the file dialog likewise.
  prompts.FileAnswers = {std::nullopt};
  form.ExportClicked();
  EXPECT_TRUE(saved.empty());
  EXPECT_EQ(LeftTempFolders(), 0);
}

TEST_F(SavePresetDialogTest, ExecuteShowsTheDialogThroughThePromptService) {
  // Takes the place of the modal loop: it presses Cancel and hands back the form's result, which
  // Execute returns.
  prompts.OnDialog = [this](QDialog* D) {
    EXPECT_EQ(D, &form);
    form.CancelButton()->click();
    return form.result();
  };
  EXPECT_EQ(form.Execute(), QDialog::Rejected);
  EXPECT_TRUE(saved.empty());
}

}  // namespace test_simple_save_preset_dialog
