#pragma once
// The small dialog that asks for a name and saves a preset (such as a movement path) into the
// user's preset folder ("Speichern"), or exports it to a file of the user's choice
// ("Exportieren"). What a preset file holds is the caller's concern: the dialog hands the file
// names to OnPresetSave and OnPresetExport.
#include <functional>
#include <string>

#include <QDialog>

#include "core/Exceptions.h"

class QLabel;
class QLineEdit;
class QPushButton;

namespace qb {

QB_RESOURCESTRING(SSavePresetCaption, "%s speichern")
QB_RESOURCESTRING(SSavePresetEditLabel, "Geben Sie hier den Namen für den %s ein.")
QB_RESOURCESTRING(SSavePresetExplanation,
                  "Sie können den %s entweder zur eigenen Verwendung speichern oder zur Weitergabe exportieren.")
QB_RESOURCESTRING(SSavePresetOverwrite, "Ein %s mit diesem Namen existiert bereits. Wollen Sie ihn überschreiben?")
QB_RESOURCESTRING(SSavePresetName, "Name:")
QB_RESOURCESTRING(SSavePresetSave, "Speichern")
QB_RESOURCESTRING(SSavePresetExport, "Exportieren")
QB_RESOURCESTRING(SSavePresetCancel, "Abbrechen")

namespace controls {

class TSimpleSavePresetDialogForm : public QDialog {
 public:
  explicit TSimpleSavePresetDialogForm(QWidget* Parent = nullptr);
  ~TSimpleSavePresetDialogForm() override;

  // Settings given before showing: the preset's noun ("Bewegungspfad"), its folder below the
  // user's preset folder (with a trailing separator; "\" counts as one), the preset file's
  // extension and the export file's default extension (both without dot), and the export
  // dialog's filter.
  std::string PresetName;
  std::string PresetFolder;
  std::string PresetExtension;
  std::string ExportExtension;
  std::string ExportFilter;

  // The preset file to write.
  std::function<void(const std::string& FileName)> OnPresetSave;
  // The temporary folder OnPresetSave wrote into, and the export file the user chose.
  std::function<void(const std::string& Folder, const std::string& FileName)> OnPresetExport;

  // Fills the texts from the settings and shows the dialog modally (through the prompt
  // service); Accepted after a save or an export.
  int Execute();
  // The texts and the edit from the settings (done by Execute).
  void Prepare();

  // Both buttons are enabled exactly when the name is a valid file name.
  void NameChanged();
  // "Speichern": the file in the preset folder (created with its parents); an existing one is
  // replaced only when the user agrees, else the dialog stays open.
  void SaveClicked();
  // "Exportieren": the preset written into a new temporary folder, handed over with the file
  // the user chose, then the folder removed, whatever happened.
  void ExportClicked();

  QLineEdit* NameEdit() const noexcept { return edt_Name; }
  QPushButton* SaveButton() const noexcept { return btn_Save; }
  QPushButton* ExportButton() const noexcept { return btn_Export; }
  QPushButton* CancelButton() const noexcept { return btn_Cancel; }
  QLabel* EditLabel() const noexcept { return lbl_Edit; }
  QLabel* ExplanationLabel() const noexcept { return lbl_Explanation; }
  // The export dialog's last file name.
  const std::string& ExportFileName() const noexcept { return FExportFileName; }

 protected:
  void showEvent(QShowEvent* Event) override;

 private:
  bool AskOverwrite();

  QLabel* lbl_Name = nullptr;
  QLineEdit* edt_Name = nullptr;
  QLabel* lbl_Explanation = nullptr;
  QLabel* lbl_Edit = nullptr;
  QPushButton* btn_Save = nullptr;
  QPushButton* btn_Export = nullptr;
  QPushButton* btn_Cancel = nullptr;
  std::string FExportFileName;
};

}  // namespace controls
}  // namespace qb
