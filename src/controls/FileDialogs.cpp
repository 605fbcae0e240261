/*
 * Holds the data of open and save dialogs, a file name edit with a browse button, and the link
 * from both to the folder manager that remembers folders and files. The dialogs convert their
 * fields to options, let the prompt service show the window and take over the choice only when it
 * was confirmed. A wrapper gives the folder manager one interface to the different components. For
 * a remembered dialog it first fills in folder and files, then the dialog runs, and only a
 * confirmed choice is reported back. File lists travel between the two as text with one name per
 * line.
 */
#include "controls/FileDialogs.h"

#include <QHBoxLayout>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QToolButton>

#include "controls/PromptService.h"
#include "core/Logging.h"
#include "core/TextHelpers.h"
#include "platform/FilePaths.h"
#include "platform/ui/QtStrings.h"

namespace qb::controls {

namespace {

using platform::ExtractFileName;
using platform::ExtractFilePath;
using platform::IncludeTrailingSlash;

// Removes bytes up to the blank at both ends; a text of blanks only becomes empty. The unsigned
// comparison keeps UTF-8 bytes above 0x7F from counting as blanks.
std::string Trimmed(const std::string& s) {
  std::size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

// Keeps empty parts, so "a||b" gives "a", "" and "b", and an empty text gives one empty part. The
// filter conversion pairs parts by position and would slip out of step if empty ones were dropped.
std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> out;
  std::size_t start = 0;
  for (;;) {
    const std::size_t at = s.find(sep, start);
    out.push_back(s.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) break;
    start = at + 1;
  }
  return out;
}

// The folder of a file name with a trailing "/"; empty when the name has no folder part.
std::string FolderOf(const std::string& FileName) {
  const std::string folder = ExtractFilePath(FileName);
  return folder.empty() ? std::string() : IncludeTrailingSlash(folder);
}

}  // namespace

// Joins the object names from the outermost owner down to the component. A dialog "Open1" in an
// unnamed panel of "Main" becomes "Main.Open1", since owners without a name are left out. Renaming
// an owner therefore changes the result.
std::string GetComponentDialogName(const QObject* Component) {
  if (!Component) return {};
  std::string name = Component->objectName().toStdString();
  for (const QObject* owner = Component->parent(); owner; owner = owner->parent()) {
    const std::string ownerName = owner->objectName().toStdString();
    if (!ownerName.empty()) name = ownerName + "." + name;
  }
  return name;
}

// Turns pairs of text and masks into Qt's filter list: "Bilder (*.jpg;*.png)|*.jpg;*.png|Alle|*.*"
// becomes "Bilder (*.jpg *.png);;Alle (*)". Each pair gives exactly one entry, so positions in the
// list are kept.
std::string FileDialogFilterToQt(const std::string& Filter) {
  if (Trimmed(Filter).empty()) return {};
  const std::vector<std::string> parts = Split(Filter, '|');
  std::string out;
  for (std::size_t i = 0; i < parts.size(); i += 2) {
    std::string text = Trimmed(parts[i]);
    // A last text without masks of its own accepts all files.
    const std::string masksText = i + 1 < parts.size() ? parts[i + 1] : std::string("*");
    std::string masks;
    for (const std::string& m : Split(masksText, ';')) {
      std::string mask = Trimmed(m);
      if (mask.empty()) continue;
      // In Qt "*.*" matches only names with a dot, while "*" also takes names without an
      // extension.
      if (mask == "*.*") mask = "*";
      if (!masks.empty()) masks += ' ';
      masks += mask;
    }
    if (masks.empty()) masks = "*";
    // "Bilder (*.jpg;*.png)": Qt reads the masks from the last parentheses, so the text's own
    // list of masks goes and Qt's list takes its place.
    if (!text.empty() && text.back() == ')') {
      // Parentheses without an asterisk belong to the description and stay, as in "Text (UTF-8)".
      const std::size_t open = text.rfind('(');
      if (open != std::string::npos && text.find('*', open) != std::string::npos) text = Trimmed(text.substr(0, open));
    }
    // A text made of masks only, such as "(*.txt)", is empty by now and is shown as its masks.
    if (text.empty()) text = masks;
    if (!out.empty()) out += ";;";
    out += text + " (" + masks + ")";
  }
  return out;
}

// Every name, the last included, ends with a line break; FileListFromText reads this form back
// without an extra entry.
std::string FileListText(const std::vector<std::string>& Files) {
  std::string out;
  for (const std::string& f : Files) out += f + "\r\n";
  return out;
}

// Takes lines ending in LF or CRLF. The break after the last name adds no entry, while an empty
// line between names is kept as an empty one.
std::vector<std::string> FileListFromText(const std::string& Text) {
  std::vector<std::string> out;
  std::size_t start = 0;
  while (start < Text.size()) {
    std::size_t end = Text.find('\n', start);
    std::string line = Text.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    out.push_back(line);
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return out;
}

// ---- TOpenDialog / TSaveDialog -------------------------------------------------------------

TOpenDialog::TOpenDialog(QObject* Owner) : QObject(Owner) {}

// Takes the nearest widget among the owners as the window's parent; with none the result is null.
QWidget* TOpenDialog::ParentWidget() const {
  for (QObject* o = parent(); o; o = o->parent())
    if (auto* w = dynamic_cast<QWidget*>(o)) return w;
  return nullptr;
}

TFileDialogOptions TOpenDialog::MakeOptions() const {
  TFileDialogOptions options;
  options.Title = Title;
  options.InitialDir = InitialDir.empty() ? std::string() : IncludeTrailingSlash(InitialDir);
  // The preselected name: the first of the file list, which the folder manager fills with the
  // files chosen before, the newest first; only that one, so that Return takes the file used last
  // and not every file ever chosen in the folder.
  if (!Files.empty() && !Files.front().empty()) {
    options.FileName = ExtractFileName(Files.front());
  } else {
    // With an initial folder the bare name is enough. Without one the name keeps its path, which
    // would otherwise be lost.
    options.FileName = FileName.empty() || InitialDir.empty() ? FileName : ExtractFileName(FileName);
  }
  options.Filter = FileDialogFilterToQt(Filter);
  options.MultiSelect = MultiSelect;
  options.FilterIndex = FilterIndex;
  options.DefaultExt = DefaultExt;
  return options;
}

bool TOpenDialog::Execute() {
  const TFileDialogOptions options = MakeOptions();
  std::vector<std::string> chosen;
  const bool ok = GetPromptService().OpenFiles(ParentWidget(), options, chosen);
  FilterIndex = options.FilterIndex;
  // A cancelled dialog leaves the earlier file name and list as they were.
  if (!ok || chosen.empty()) return false;
  Files = chosen;
  FileName = chosen.front();
  return true;
}

TSaveDialog::TSaveDialog(QObject* Owner) : TOpenDialog(Owner) {}

bool TSaveDialog::Execute() {
  TFileDialogOptions options = MakeOptions();
  // Saving has a single target, whatever the inherited field says.
  options.MultiSelect = false;
  options.OverwritePrompt = OverwritePrompt;
  std::string chosen;
  const bool ok = GetPromptService().SaveFile(ParentWidget(), options, chosen);
  FilterIndex = options.FilterIndex;
  if (!ok || chosen.empty()) return false;
  // DefaultExt is written without its dot. With "txt", "brief" becomes "brief.txt", while
  // "brief.v2" already contains a dot and stays. Only the name is searched, so a dot in a folder
  // does not count.
  if (!DefaultExt.empty() && ExtractFileName(chosen).find('.') == std::string::npos) chosen += "." + DefaultExt;
  FileName = chosen;
  // MakeOptions prefers the first entry of Files to FileName, so both must name the saved file for
  // the next call to suggest it.
  Files = {chosen};
  return true;
}

// ---- TFilenameEdit -------------------------------------------------------------------------

TFilenameEdit::TFilenameEdit(QWidget* Parent)
    : QWidget(Parent), FEdit(new QLineEdit(this)), FButton(new QToolButton(this)), FDialog(new TOpenDialog(this)) {
  FEdit->setObjectName("Edit");
  FButton->setObjectName("Button");
  FButton->setText("...");
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  layout->addWidget(FEdit, 1);
  layout->addWidget(FButton);
  // Qt sends textChanged for changes made by code too, so SetFileName also reaches OnChange when
  // the text differs.
  QObject::connect(FEdit, &QLineEdit::textChanged, this, [this] {
    if (OnChange) OnChange();
  });
  QObject::connect(FButton, &QToolButton::clicked, this, [this] { Browse(); });
}

QString TFilenameEdit::FileName() const { return FEdit->text(); }

void TFilenameEdit::SetFileName(const QString& Value) { FEdit->setText(Value); }

bool TFilenameEdit::Browse() {
  const std::string current = FileName().toStdString();
  // An empty edit leaves the dialog's folder and files alone, so values set there by the folder
  // manager still apply.
  if (!current.empty()) {
    const std::string folder = ExtractFilePath(current);
    if (!folder.empty()) FDialog->InitialDir = folder;
    FDialog->FileName = current;
    // An older list would win over FileName in MakeOptions and preselect the wrong file.
    FDialog->Files = {current};
  }
  if (!FDialog->Execute()) return false;
  SetFileName(ToQString(FDialog->FileName));
  return true;
}

void SetFilenameEditSilently(TFilenameEdit* Edit, const QString& Value, bool UseDialogFiles) {
  if (!Edit) return;
  // Blocks the inner line edit, whose textChanged signal is what calls OnChange. The block ends
  // with the function, also when the catch branch has run.
  const QSignalBlocker block(Edit->Edit());
  try {
    // This mode fills only the dialog's list; the text in the edit does not change.
    if (UseDialogFiles)
      Edit->Dialog()->Files = FileListFromText(Value.toStdString());
    else
      Edit->SetFileName(Value);
  } catch (...) {
    // The exception ends here, so the caller goes on with an empty value instead of a partly set
    // one.
    LogSwallowedException("SetFilenameEditSilently: the file name is not taken, the edit is emptied");
    if (UseDialogFiles)
      Edit->Dialog()->Files.clear();
    else
      Edit->Edit()->clear();
  }
}

// ---- TWrappedFileDialog --------------------------------------------------------------------

std::string TWrappedFileDialog::GetFileDialogName() { return GetComponentDialogName(FComponent); }

// The casts sort the component by type, and a null component or one of another type is passed
// over. UpdateFromFileDialog uses the same order, so a new component type belongs in both.
void TWrappedFileDialog::SetLastFolderFiles(const std::string& Files, const std::string& Folder) {
  if (auto* dialog = dynamic_cast<TOpenDialog*>(FComponent)) {
    dialog->Files = FileListFromText(Files);
    dialog->InitialDir = Folder;
  } else if (auto* edit = dynamic_cast<TFilenameEdit*>(FComponent)) {
    // Only the folder is taken over, so the file remembered from last time does not replace the
    // edit's content.
    edit->Dialog()->InitialDir = Folder;
  } else if (auto* own = dynamic_cast<IFileDialogComponent*>(FComponent)) {
    own->SetLastFolderFiles(Files, Folder);
  }
}

void TWrappedFileDialog::UpdateFromFileDialog(IFolderManagerAdd* FolderManagerAdd, const std::string& Files) {
  if (!FolderManagerAdd) return;
  if (auto* dialog = dynamic_cast<TOpenDialog*>(FComponent)) {
    const std::string folder = FolderOf(dialog->FileName);
    // A bare file name has no folder to remember, but the name itself is still added below.
    if (!folder.empty()) FolderManagerAdd->AddFolders(folder);
    FolderManagerAdd->AddFiles(dialog->MultiSelect ? FileListText(dialog->Files) : dialog->FileName);
  } else if (auto* edit = dynamic_cast<TFilenameEdit*>(FComponent)) {
    const std::string name = edit->FileName().toStdString();
    const std::string folder = FolderOf(name);
    if (!folder.empty()) FolderManagerAdd->AddFolders(folder);
    // The edit shows a single name, so with multiple selection the list comes from the caller's
    // argument.
    FolderManagerAdd->AddFiles(edit->Dialog()->MultiSelect ? Files : name);
  } else if (auto* own = dynamic_cast<IFileDialogComponent*>(FComponent)) {
    own->UpdateFromFileDialog(FolderManagerAdd, Files);
  }
}

Ref<IFileDialog> TFolderManagerWrapper::GetIFileDialog(QObject* Component) {
  return Ref<IFileDialog>(New<TWrappedFileDialog>(Component));
}

bool ExecuteRememberingDialog(TOpenDialog* Dialog, const std::string& DefaultFolder, const std::string& DialogName) {
  if (!Dialog) return false;
  const Ref<IFolderManager> manager = GetFolderManager();
  // The wrapper is a temporary that lives until the end of this statement, and the update below
  // makes a new one. This call has to come before Execute, which reads the folder and files it
  // sets.
  manager->InitFileDialog(TFolderManagerWrapper::GetIFileDialog(Dialog).get(), DefaultFolder, DialogName);
  // On cancel nothing is reported, so the remembered folders and files stay as they are.
  if (!Dialog->Execute()) return false;
  manager->UpdateFromFileDialog(TFolderManagerWrapper::GetIFileDialog(Dialog).get(), DialogName);
  return true;
}

}  // namespace qb::controls
