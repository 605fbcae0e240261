#pragma once
// File dialogs that open where the user last picked files with the same dialog. The dialogs are
// QObject components run through the prompt service; their remembered folder and files come
// from the folder manager under the dialog's name, which by default is the chain of object
// names of the dialog and its named parents ("Form.Frame.Dialog").
#include <QObject>
#include <QString>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "controls/PromptService.h"
#include "core/CountedObjects.h"
#include "streams/services/FolderManager.h"

class QLineEdit;
class QToolButton;

namespace qb::controls {

// The component's object name preceded by the non-empty object names of its parents, joined
// by "." (unnamed parents are skipped).
std::string GetComponentDialogName(const QObject* Component);

// Turns the class library's filter form "Text|mask;mask|Text|mask" into Qt's form
// "Text (mask mask);;Text (mask)". A trailing "(...)" of a text that only repeats its masks is
// replaced by the masks; "*.*" becomes "*" (all files, also those without a dot).
std::string FileDialogFilterToQt(const std::string& Filter);

// Text of a file list as the class library writes it: every name followed by CR LF.
std::string FileListText(const std::vector<std::string>& Files);
std::vector<std::string> FileListFromText(const std::string& Text);

// A component that takes part in the remembered folders itself (the directory pickers).
class IFileDialogComponent {
 public:
  virtual ~IFileDialogComponent() = default;
  virtual void SetLastFolderFiles(const std::string& Files, const std::string& Folder) = 0;
  virtual void UpdateFromFileDialog(IFolderManagerAdd* FolderManagerAdd, const std::string& Files) = 0;
};

// The open dialog; the save dialog derives from it.
class TOpenDialog : public QObject {
 public:
  explicit TOpenDialog(QObject* Owner = nullptr);

  std::string Title;
  std::string InitialDir;
  std::string FileName;            // the chosen file (the first one with several)
  std::vector<std::string> Files;  // the chosen files; before Execute the first is preselected
  std::string Filter;              // "Text|masks|Text|masks"
  int FilterIndex = 1;             // 1-based, in and out
  std::string DefaultExt;
  bool MultiSelect = false;

  // Shows the dialog (through the prompt service) for the nearest widget among the parents;
  // true when the user confirmed, and then FileName, Files and FilterIndex hold the choice.
  virtual bool Execute();

 protected:
  TFileDialogOptions MakeOptions() const;
  QWidget* ParentWidget() const;
};

class TSaveDialog : public TOpenDialog {
 public:
  explicit TSaveDialog(QObject* Owner = nullptr);
  bool OverwritePrompt = true;
  bool Execute() override;
};

// A file-name edit: a line edit with a button that picks the name in an open dialog.
class TFilenameEdit : public QWidget {
 public:
  explicit TFilenameEdit(QWidget* Parent = nullptr);

  QString FileName() const;
  void SetFileName(const QString& Value);  // calls OnChange when the text changes
  QLineEdit* Edit() const noexcept { return FEdit; }
  QToolButton* Button() const noexcept { return FButton; }
  // The dialog the button opens (its Files are the files last chosen there).
  TOpenDialog* Dialog() const noexcept { return FDialog; }
  // Opens the dialog in the folder of the current name (else its InitialDir); on OK takes the
  // chosen name. Answers whether the user confirmed.
  bool Browse();

  // Called when the name changes, except through the silent setter.
  std::function<void()> OnChange;

 private:
  QLineEdit* FEdit;
  QToolButton* FButton;
  TOpenDialog* FDialog;
};

// Fills the edit without calling OnChange: its file name, or with UseDialogFiles the text of its
// dialog's file list. Should setting fail, the name (or the file list) is cleared instead.
void SetFilenameEditSilently(TFilenameEdit* Edit, const QString& Value, bool UseDialogFiles);

// An IFileDialog over a dialog component (not owned): open and save dialogs, file-name edits
// and the components that implement IFileDialogComponent; others are ignored both ways.
class TWrappedFileDialog : public Implements<TInterfacedObject, IFileDialog> {
  QB_CLASS(TWrappedFileDialog, TInterfacedObject)
 public:
  explicit TWrappedFileDialog(QObject* Component = nullptr) : FComponent(Component) {}
  std::string GetFileDialogName() override;
  void SetLastFolderFiles(const std::string& Files, const std::string& Folder) override;
  void UpdateFromFileDialog(IFolderManagerAdd* FolderManagerAdd, const std::string& Files) override;

 private:
  QObject* FComponent;
};

class TFolderManagerWrapper {
 public:
  static Ref<IFileDialog> GetIFileDialog(QObject* Component);
};

// Prepares the dialog with the remembered folder and files (DefaultFolder on first use), runs
// it and reports a confirmed choice back. An empty DialogName takes the component's name chain.
bool ExecuteRememberingDialog(TOpenDialog* Dialog, const std::string& DefaultFolder, const std::string& DialogName);

}  // namespace qb::controls
