/*
 * Builds two option pages, one for the temporary folder and one for the dialogs that can be told
 * not to show again, and fills the program's shared picture list. Each page makes its widgets in
 * its constructor, copies the settings into them in UpdateGUI, and writes user changes back at
 * once through the signal handlers. The settings object is fetched from Properties() on each use
 * and may be null or of another type, so the handlers do nothing without it. Programmatic updates
 * must not look like user input: the pages use silent setters, the clicked signal or the FFilling
 * flag for that. The unit at the end registers the page classes and queues the picture loading.
 */
#include "shell/OptionPages.h"

#include <QCheckBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <stdlib.h>
#include <unistd.h>

#include <cerrno>
#include <filesystem>
#include <mutex>
#include <span>
#include <sstream>

#include "core/Logging.h"
#include "bitmap/Bitmap32Tools.h"
#include "bitmap/Bitmap32.h"
#include "controls/ControlTools.h"
#include "controls/PaintBox32Button.h"
#include "controls/DirectoryPickers.h"
#include "controls/PromptService.h"
#include "core/AfterInitialization.h"
#include "core/Format.h"
#include "core/InterfaceFactory.h"
#include "platform/FilePaths.h"
#include "platform/ResourceStore.h"
#include "streams/pictures/ImageList.h"
#include "streams/services/DontShowAgainDialog.h"
#include "streams/services/FileFailureReason.h"
#include "streams/services/SimpleTranslation.h"
#include "streams/services/TempDir.h"
#include "platform/ui/QtStrings.h"

// The shell's pictures drawn by the art generator (generated registration).
void qb_resources_qb_shell_RCDATA();

namespace qb::shell {

QB_RESOURCESTRING(STempPageHeadline, "  Temporäres Verzeichnis")
QB_RESOURCESTRING(STempPageExplanation,
                  "Wann immer die Anwendung kurzzeitig Speicherplatz auf der Festplatte benötigt, wird ein temporäres "
                  "Verzeichnis benötigt. Das ist standardmäßig das Temp-Verzeichnis des Systems. Bei bestimmten "
                  "Arbeitsschritten kann u.U. recht viel Speicher belegt werden. Sollte das Temp-Verzeichnis des "
                  "Systems nicht genügend Speicherplatz bieten, können Sie hier ein anderes Verzeichnis angeben.")
QB_RESOURCESTRING(STempPageLabel, "Temporäres Verzeichnis:")
QB_RESOURCESTRING(STempPageDialogTitle, "Temporäres Verzeichnis wählen")
QB_RESOURCESTRING(STempPageUseSystem, "Temp-Verzeichnis des Systems verwenden")
QB_RESOURCESTRING(SConfirmationsExplanation, "Markieren Sie die Dialoge, welche angezeigt werden sollen:")
QB_RESOURCESTRING(SConfirmationsReset, "Alle Dialoge zurücksetzen")
QB_RESOURCESTRING(SConfirmationsOnlyDeactivated, "Nur deaktivierte Dialoge anzeigen")

namespace {

// Only makes the label: the caller still has to put it into a layout, while Parent owns it.
QLabel* Headline(const std::string& Text, QWidget* Parent) {
  auto* l = new QLabel(ToQString(Text), Parent);
  QFont f = l->font();
  f.setBold(true);
  l->setFont(f);
  return l;
}

// Both casts give null for a null pointer as well as for settings of another class, so one test in
// the caller covers both cases.
TTempProperties* TempOf(TProperties* P) { return dynamic_cast<TTempProperties*>(P); }
TDontShowAgainDialogProperties* DialogsOf(TProperties* P) { return dynamic_cast<TDontShowAgainDialogProperties*>(P); }

}  // namespace

// ---- temporary folder

TfraTempPropertyEditor::TfraTempPropertyEditor() {
  QWidget* page = Widget();
  // The design size, as the language page's: the room beside the settings tree, without which the
  // page would take a top-level widget's default size, wider than that room, and scroll.
  page->resize(413, 311);
  page->setProperty("HelpContext", HelpContext);  // F1 and "Hilfe" open this page's help
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(Headline(LoadResString(STempPageHeadline), page));
  auto* text = new QLabel(ToQString(LoadResString(STempPageExplanation)), page);
  text->setWordWrap(true);
  layout->addWidget(text);
  lbl_TempDir = new QLabel(ToQString(LoadResString(STempPageLabel)), page);
  layout->addWidget(lbl_TempDir);
  edt_TempDir = new controls::TVETDirectoryEdit(page);
  edt_TempDir->DialogText = ToQString(LoadResString(STempPageDialogTitle));
  layout->addWidget(edt_TempDir);
  chk_WinTemp = new QCheckBox(ToQString(LoadResString(STempPageUseSystem)), page);
  layout->addWidget(chk_WinTemp);
  layout->addStretch(1);
  // clicked is emitted for user action but not for setChecked, so filling the page does not write
  // the value back. The enabled state set here therefore has to be set in UpdateGUI as well.
  QObject::connect(chk_WinTemp, &QCheckBox::clicked, page, [this] {
    if (TTempProperties* t = TempOf(Properties())) t->SetUseWinTempDir(chk_WinTemp->isChecked());
    lbl_TempDir->setEnabled(!chk_WinTemp->isChecked());
    edt_TempDir->setEnabled(!chk_WinTemp->isChecked());
  });
  edt_TempDir->OnChange = [this] {
    if (TTempProperties* t = TempOf(Properties())) t->SetTempDir(edt_TempDir->Directory().toStdString());
  };
}

// Leaves the widgets as they are when there are no matching settings. The silent setters keep the
// directory edit's OnChange from storing the value that was just read.
void TfraTempPropertyEditor::UpdateGUI() {
  TTempProperties* t = TempOf(Properties());
  if (!t) return;
  controls::SetCheckBoxSilently(chk_WinTemp, t->UseWinTempDir());
  controls::SetDirectoryEditSilently(edt_TempDir, ToQString(t->TempDir()), false);
  lbl_TempDir->setEnabled(!t->UseWinTempDir());
  edt_TempDir->setEnabled(!t->UseWinTempDir());
}

// Judges the folder by trying it: the settings object resolves the path, which must be a directory
// in which a file can be created. A null settings object, an exception and an empty path all end
// as an empty folder and so in the general message; only a failed creation names the folder and
// the system's reason. On refusal the focus goes to the folder's edit field.
bool TfraTempPropertyEditor::CloseQuery() {
  if (chk_WinTemp->isChecked()) return true;
  TTempProperties* t = TempOf(Properties());
  std::string folder;
  try {
    folder = t ? t->GetTempDir("", true) : std::string();
  } catch (...) {
    folder.clear();
  }
  // With an error code passed, is_directory answers false for a path it cannot examine instead of
  // throwing.
  std::error_code ec;
  std::string message = LoadResString(STempPageInvalidFolder);
  if (!folder.empty() && std::filesystem::is_directory(folder, ec)) {
    // The builds make their files there: a folder that takes none (read-only, not the user's) is
    // refused now rather than by the build.
    std::string probe = platform::IncludeTrailingSlash(folder) + ".quillborne-XXXXXX";
    // mkstemp replaces the six X in the buffer itself, so afterwards probe holds the real name,
    // and unlink removes exactly the file created here. For the folder "/data/tmp" the template is
    // "/data/tmp/.quillborne-XXXXXX".
    const int fd = ::mkstemp(probe.data());
    if (fd >= 0) {
      ::close(fd);
      ::unlink(probe.c_str());
      return true;
    }
    message = Format(LoadResString(STempPageFolderNotWritable), folder, SystemErrorReason(errno));
  }
  controls::GetPromptService().MessageBox(Widget(), "", message, mtInformation, {mbOK});
  edt_TempDir->Edit()->setFocus();
  return false;
}

// ---- confirmations

TfraDontShowAgainDialogPropertiesEditor::TfraDontShowAgainDialogPropertiesEditor() {
  QWidget* page = Widget();
  // The design size, as the language page's: the room beside the settings tree, without which the
  // page would take a top-level widget's default size, wider than that room, and scroll.
  page->resize(413, 311);
  auto* layout = new QVBoxLayout(page);
  layout->addWidget(Headline(LoadResString(SConfirmationsPageCaption), page));
  layout->addWidget(new QLabel(ToQString(LoadResString(SConfirmationsExplanation)), page));
  vtr_Dialogs = new QTreeWidget(page);
  vtr_Dialogs->setHeaderHidden(true);
  vtr_Dialogs->setRootIsDecorated(false);
  layout->addWidget(vtr_Dialogs, 1);
  auto* row = new QHBoxLayout;
  chk_IgnoreActivatedDlg = new QCheckBox(ToQString(LoadResString(SConfirmationsOnlyDeactivated)), page);
  btn_ResetDialogs = new QPushButton(ToQString(LoadResString(SConfirmationsReset)), page);
  row->addWidget(chk_IgnoreActivatedDlg);
  row->addStretch(1);
  row->addWidget(btn_ResetDialogs);
  layout->addLayout(row);
  // A node's position in the tree is the dialog's index in the settings, so nodes must not be
  // sorted, removed or nested. The tick means "show" and the stored flag means "do not show",
  // hence the inversion: unticking node 2 sets FDontShowAgain of dialog 2 to true.
  QObject::connect(vtr_Dialogs, &QTreeWidget::itemChanged, page, [this](QTreeWidgetItem* Item) {
    if (FFilling) return;
    TDontShowAgainDialogProperties* d = DialogsOf(Properties());
    const int index = vtr_Dialogs->indexOfTopLevelItem(Item);
    if (d && index >= 0 && index < d->DialogCount())
      d->DialogStatus(index)->FDontShowAgain = Item->checkState(0) != Qt::Checked;
  });
  QObject::connect(btn_ResetDialogs, &QPushButton::clicked, page, [this] { ResetDialogs(); });
  QObject::connect(chk_IgnoreActivatedDlg, &QCheckBox::clicked, page, [this] { FilterNodes(); });
}

// Rebuilds the tree with one node for every dialog, in index order. Filtered nodes are hidden
// rather than left out, which keeps the positions equal to the indexes: with the filter ticked and
// the flags true, false, true, node 1 is hidden and the third dialog still has index 2.
void TfraDontShowAgainDialogPropertiesEditor::UpdateGUI() {
  TDontShowAgainDialogProperties* d = DialogsOf(Properties());
  // Each node is in the tree from its creation, so setting its text already emits itemChanged. Its
  // check state is not set at that moment and reads as unchecked; without this flag the handler
  // would mark the dialog as suppressed before its real state is read below.
  FFilling = true;
  vtr_Dialogs->clear();
  for (int32_t i = 0; d && i < d->DialogCount(); ++i) {
    TDontShowAgainDialogStatus* status = d->DialogStatus(i);
    auto* item = new QTreeWidgetItem(vtr_Dialogs);
    item->setText(0, ToQString(TranslateResourceName(status->FLastDialogMessage)));
    item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
    item->setCheckState(0, status->FDontShowAgain ? Qt::Unchecked : Qt::Checked);
    item->setHidden(chk_IgnoreActivatedDlg->isChecked() && !status->FDontShowAgain);
  }
  FFilling = false;
}

// Changes the settings first and then the matching node, touching suppressed dialogs only. The
// node may be absent when the tree is shorter than the list; the setting is reset all the same.
void TfraDontShowAgainDialogPropertiesEditor::ResetDialogs() {
  TDontShowAgainDialogProperties* d = DialogsOf(Properties());
  for (int32_t i = 0; d && i < d->DialogCount(); ++i) {
    TDontShowAgainDialogStatus* status = d->DialogStatus(i);
    if (!status->FDontShowAgain) continue;
    status->FDontShowAgain = false;
    if (QTreeWidgetItem* item = vtr_Dialogs->topLevelItem(i)) {
      // The setting is already stored, so the handler has nothing to do for this tick.
      FFilling = true;
      item->setCheckState(0, Qt::Checked);
      FFilling = false;
    }
  }
}

void TfraDontShowAgainDialogPropertiesEditor::FilterNodes() {
  TDontShowAgainDialogProperties* d = DialogsOf(Properties());
  // The tree can hold fewer nodes than there are dialogs, for instance before UpdateGUI has run,
  // and topLevelItem gives null beyond its end; hence the second bound.
  for (int32_t i = 0; d && i < d->DialogCount() && i < vtr_Dialogs->topLevelItemCount(); ++i)
    vtr_Dialogs->topLevelItem(i)->setHidden(chk_IgnoreActivatedDlg->isChecked() && !d->DialogStatus(i)->FDontShowAgain);
}

// ---- shared image list

void RegisterShellPictures() {
  // Several callers ask for the pictures, the main window among them; the flag lets the
  // registration run for the first one only, even when threads compete.
  static std::once_flag once;
  std::call_once(once, [] { qb_resources_qb_shell_RCDATA(); });
}

// Reads the list resource line by line and adds up to two pictures per entry. Without an image
// list or without the list resource it returns quietly. The pictures must be registered before the
// lookup.
void LoadSharedImageList() {
  RegisterShellPictures();
  try {
    Ref<IImageList> images = TryCreateInterfaceOf<IBaseImageList>();
    if (!images) return;
    std::span<const unsigned char> data;
    if (!platform::ResourceStore::Instance().Find(HInstance(), platform::RT_RCDATA, "KelvGlassImageList", data)) return;
    std::istringstream lines(std::string(reinterpret_cast<const char*>(data.data()), data.size()));
    std::string line;
    while (std::getline(lines, line)) {
      // getline cuts at the line feed only, so a list with CR LF line ends would otherwise leave a
      // carriage return at the end of the name and no resource would match.
      if (!line.empty() && line.back() == '\r') line.pop_back();
      const auto tab = line.find('\t');
      if (tab == std::string::npos) continue;
      // Only the text after the first tab counts, and lines without a tab are skipped. A line
      // "x.png", tab, "Open" loads the resource "KelvGlassOpen" and adds it as "Open", then does
      // the same with FinePictureSuffix appended to both names.
      const std::string name = line.substr(tab + 1);
      // Each picture, and the same drawn twice as fine for scaled screens.
      for (const std::string& suffix : {std::string(), std::string(FinePictureSuffix)}) try {
          // The pictures are PNG resources (the format the list's source paths name).
          Owned<TBitmap32> loaded = controls::LoadBitmap32FromResource(HInstance(), "KelvGlass" + name + suffix);
          Ref<IBitmap32> picture = loaded ? Bitmap32ToIBitmap32(loaded.get()) : nullptr;
          // Ends only this variant: a missing fine picture leaves the plain one in the list, and
          // the loop goes on with the next name.
          if (!picture) continue;
          picture->SetDrawMode(dmBlend);
          picture->SetStretchFilter(sfLanczos);
          images->AddImage(picture, name + suffix);
        } catch (...) {
          // A picture that does not load is simply absent from the list.
        }
    }
  } catch (...) {
    // Reached by failures outside the loading of a single picture. Pictures added before stay in
    // the list, and the exception does not reach the start-up queue.
    LogSwallowedException("LoadSharedImageList: the shared picture list stays incomplete");
  }
}

// Without an after-initialization queue the pages are still registered, but the picture loading is
// not scheduled. The end unregisters the classes in reverse order and leaves the loaded pictures
// alone.
Unit OptionPagesUnit{"OptionPages",
                     [] {
                       ClassRegistry::RegisterClass(TfraTempPropertyEditor::StaticClass());
                       ClassRegistry::RegisterClass(TfraDontShowAgainDialogPropertiesEditor::StaticClass());
                       if (Ref<IAfterInitialization> queue = GetAfterInitialization())
                         queue->AddProcedure(&LoadSharedImageList);
                     },
                     [] {
                       ClassRegistry::UnRegisterClass(TfraDontShowAgainDialogPropertiesEditor::StaticClass());
                       ClassRegistry::UnRegisterClass(TfraTempPropertyEditor::StaticClass());
                     }};

}  // namespace qb::shell
