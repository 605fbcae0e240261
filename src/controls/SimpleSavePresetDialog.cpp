/*
 * Asks for a preset name, then saves the preset in the user's preset folder or exports it to a
 * chosen file. Execute fills the texts from PresetName, so that must be set first; folder,
 * extensions and callbacks are read only when a button is clicked. The dialog leaves the writing
 * to its callbacks: OnPresetSave gets a full file name, and for an export that file lies in a
 * temporary folder, which OnPresetExport then receives together with the chosen file.
 */
#include "controls/SimpleSavePresetDialog.h"

#include <algorithm>
#include <filesystem>
#include <system_error>

#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "controls/PromptService.h"
#include "core/Format.h"
#include "core/InterfaceFactory.h"
#include "core/ScopeGuard.h"
#include "platform/FilePaths.h"
#include "platform/SystemFolders.h"
#include "streams/files/Filenames.h"
#include "streams/services/ProgramFolders.h"
#include "streams/services/TempDirIntf.h"
#include "platform/ui/QtStrings.h"

namespace qb::controls {

namespace {

// A folder named with Windows separators, as presets name them, in this system's form.
std::string SlashFolder(std::string Folder) {
  // Where a backslash is an ordinary character in file names, "Bass\Deep" would otherwise name one
  // single folder.
  std::replace(Folder.begin(), Folder.end(), '\\', '/');
  return Folder;
}

// Removes the folder and everything in it; failures are ignored.
void RemoveTempFolder(const std::string& Dir) {
  if (Dir.empty()) return;
  std::error_code ec;
  // The overload with an error_code reports file system errors there instead of throwing, which
  // matters because this runs as ExportClicked leaves a scope.
  std::filesystem::remove_all(Dir, ec);
}

}  // namespace

TSimpleSavePresetDialogForm::TSimpleSavePresetDialogForm(QWidget* Parent) : QDialog(Parent) {
  setObjectName("SimpleSavePresetDialogForm");
  setFixedSize(304, 150);
  lbl_Edit = new QLabel(this);
  lbl_Edit->setWordWrap(true);
  lbl_Name = new QLabel(ToQString(LoadResString(SSavePresetName)), this);
  edt_Name = new QLineEdit(this);
  lbl_Name->setBuddy(edt_Name);
  lbl_Explanation = new QLabel(this);
  lbl_Explanation->setWordWrap(true);
  btn_Save = new QPushButton(ToQString(LoadResString(SSavePresetSave)), this);
  btn_Save->setDefault(true);
  btn_Export = new QPushButton(ToQString(LoadResString(SSavePresetExport)), this);
  btn_Cancel = new QPushButton(ToQString(LoadResString(SSavePresetCancel)), this);

  auto* nameRow = new QHBoxLayout;
  nameRow->addWidget(lbl_Name);
  nameRow->addWidget(edt_Name, 1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(btn_Save);
  buttons->addWidget(btn_Export);
  buttons->addWidget(btn_Cancel);
  auto* layout = new QVBoxLayout(this);
  layout->addWidget(lbl_Edit);
  layout->addLayout(nameRow);
  layout->addWidget(lbl_Explanation);
  layout->addStretch(1);
  layout->addLayout(buttons);

  connect(edt_Name, &QLineEdit::textChanged, this, [this] { NameChanged(); });
  connect(btn_Save, &QPushButton::clicked, this, [this] { SaveClicked(); });
  connect(btn_Export, &QPushButton::clicked, this, [this] { ExportClicked(); });
  connect(btn_Cancel, &QPushButton::clicked, this, [this] { reject(); });
  // No textChanged has fired yet, so the buttons get their first state here.
  NameChanged();
}

TSimpleSavePresetDialogForm::~TSimpleSavePresetDialogForm() = default;

void TSimpleSavePresetDialogForm::Prepare() {
  setWindowTitle(ToQString(Format(LoadResString(SSavePresetCaption), PresetName)));
  lbl_Edit->setText(ToQString(Format(LoadResString(SSavePresetEditLabel), PresetName)));
  lbl_Explanation->setText(ToQString(Format(LoadResString(SSavePresetExplanation), PresetName)));
  edt_Name->setText(ToQString(PresetName));
  // setText signals only a changed text; this call covers a PresetName equal to what the field
  // already holds.
  NameChanged();
}

int TSimpleSavePresetDialogForm::Execute() {
  Prepare();
  return GetPromptService().ExecDialog(this);
}

void TSimpleSavePresetDialogForm::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  edt_Name->setFocus();
}

void TSimpleSavePresetDialogForm::NameChanged() {
  // The bare name is tested, without folder or extension; both click handlers test it again before
  // using it.
  const bool valid = IsValidFilename(ToStdString(edt_Name->text()));
  btn_Save->setEnabled(valid);
  btn_Export->setEnabled(valid);
}

bool TSimpleSavePresetDialogForm::AskOverwrite() {
  return GetPromptService().MessageBox(this, "", Format(LoadResString(SSavePresetOverwrite), PresetName),
                                       mtConfirmation, {mbYes, mbNo}) == mrYes;
}

void TSimpleSavePresetDialogForm::SaveClicked() {
  const std::string name = ToStdString(edt_Name->text());
  // Without the user's preset folder (the program's folders not set) nothing is written: a
  // relative name would land wherever the process happens to run.
  if (!IsValidFilename(name) || UserPresetsDir().empty()) return;
  // No separator is put between the two parts, so one of them has to bring it;
  // IncludeTrailingSlash sees only to the end.
  const std::string folder = platform::IncludeTrailingSlash(UserPresetsDir() + SlashFolder(PresetFolder));
  platform::ForceDirectories(folder);
  const std::string file = folder + name + "." + PresetExtension;
  // A refusal leaves the dialog open, so the user can type another name.
  if (platform::FileExistsNotDir(file) && !AskOverwrite()) return;
  if (OnPresetSave) OnPresetSave(file);
  accept();
}

void TSimpleSavePresetDialogForm::ExportClicked() {
  const std::string name = ToStdString(edt_Name->text());
  if (!IsValidFilename(name)) return;
  std::string temp;
  if (Ref<ITempDir> t = TryCreateInterfaceOf<ITempDir>()) temp = t->GetNotExistingTempDir(ExportExtension, true);
  if (temp.empty()) return;
  temp = platform::IncludeTrailingSlash(temp);
  bool accepted = false;
  {
    // Declared before the file dialog opens, so the folder is removed on a cancel or a refused
    // overwrite as well as after an export.
    auto removeTemp = Finally([&] { RemoveTempFolder(temp); });
    TFileDialogOptions options;
    options.Filter = ExportFilter;
    // The last export's folder is proposed again with the current name: after "/music/Old.abc",
    // the name "Pad" gives "/music/Pad". Before the first export it is the bare name.
    const std::string previousDir = platform::ExtractFilePath(FExportFileName);
    options.FileName = previousDir.empty() ? name : platform::IncludeTrailingSlash(previousDir) + name;
    options.InitialDir = previousDir;
    std::string chosen;
    if (GetPromptService().SaveFile(this, options, chosen) && !chosen.empty()) {
      // The export extension is the default one.
      if (platform::ExtractFileExt(chosen).empty() && !ExportExtension.empty()) chosen += "." + ExportExtension;
      // Remembered before the overwrite question, so even after a refusal the next export starts
      // in this folder.
      FExportFileName = chosen;
      // Tests the final name, to which the extension may just have been added.
      if (!platform::FileExistsNotDir(chosen) || AskOverwrite()) {
        // The preset inside the export is named after the chosen file, not the edit field. It has
        // to be saved before OnPresetExport is handed the folder.
        if (OnPresetSave)
          OnPresetSave(temp + platform::ChangeFileExt(platform::ExtractFileName(chosen), "." + PresetExtension));
        if (OnPresetExport) OnPresetExport(temp, chosen);
        setResult(QDialog::Accepted);
        accepted = true;
      }
    }
  }
  // Once the temporary folder is gone.
  if (accepted) accept();
}

}  // namespace qb::controls
