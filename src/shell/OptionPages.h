#pragma once
// Two pages of the program options: the temporary folder (TfraTempPropertyEditor, for the
// temp-folder settings) and the confirmations (TfraDontShowAgainDialogPropertiesEditor, for the
// choices of the dialogs that can be told not to show again); both registered by class name so
// that their settings classes name them. And the loading of the program's shared named pictures
// ("KelvGlass" + name, listed in the resource "KelvGlassImageList") at the end of start-up.
#include <string>

#include "controls/PropertyFrameDialog.h"
#include "core/Exceptions.h"
#include "core/Units.h"

class QCheckBox;
class QLabel;
class QPushButton;
class QTreeWidget;

namespace qb::controls {
class TVETDirectoryEdit;
}

namespace qb::shell {

QB_RESOURCESTRING(STempPageCaption, "Temporäres Verzeichnis")
QB_RESOURCESTRING(STempPageInvalidFolder,
                  "Geben Sie bitte ein gültiges Temp-Verzeichnis an oder verwenden Sie das Temp-Verzeichnis des "
                  "Systems.")
QB_RESOURCESTRING(STempPageFolderNotWritable,
                  "Im Verzeichnis \"%s\" können keine Dateien angelegt werden. %s\n\nGeben Sie bitte ein anderes "
                  "Temp-Verzeichnis an oder verwenden Sie das Temp-Verzeichnis des Systems.")
QB_RESOURCESTRING(SConfirmationsPageCaption, "Bestätigungen")

class TfraTempPropertyEditor : public controls::TQtPropertyEditorFrame {
  QB_CLASS(TfraTempPropertyEditor, controls::TQtPropertyEditorFrame)
 public:
  static constexpr int32_t HelpContext = 13900;
  static std::string Caption() { return LoadResString(STempPageCaption); }
  TfraTempPropertyEditor();
  void UpdateGUI() override;
  // Allowed with the system's temp folder, or when the configured folder exists or can be made.
  bool CloseQuery() override;

  QCheckBox* chk_WinTemp;
  QLabel* lbl_TempDir;
  controls::TVETDirectoryEdit* edt_TempDir;
};

class TfraDontShowAgainDialogPropertiesEditor : public controls::TQtPropertyEditorFrame {
  QB_CLASS(TfraDontShowAgainDialogPropertiesEditor, controls::TQtPropertyEditorFrame)
 public:
  static std::string Caption() { return LoadResString(SConfirmationsPageCaption); }
  TfraDontShowAgainDialogPropertiesEditor();
  // One ticked node per dialog that shows, in registration order.
  void UpdateGUI() override;
  // Every suppressed dialog shows again.
  void ResetDialogs();
  // Shows every node, or only those of suppressed dialogs while the box is ticked.
  void FilterNodes();

  QTreeWidget* vtr_Dialogs;
  QPushButton* btn_ResetDialogs;
  QCheckBox* chk_IgnoreActivatedDlg;

 private:
  bool FFilling = false;
};

// Puts the shell's pictures (drawn by the art generator) into the resource store, once.
void RegisterShellPictures();

// Adds the pictures the resource "KelvGlassImageList" lists to the program's named-image list;
// a picture that does not load is left out.
void LoadSharedImageList();

// Registers both pages by class name and queues LoadSharedImageList after start-up.
extern Unit OptionPagesUnit;

}  // namespace qb::shell
