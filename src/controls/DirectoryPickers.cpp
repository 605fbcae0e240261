#include "controls/DirectoryPickers.h"

#include <sys/stat.h>

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QCompleter>
#include <QDir>
#include <QEvent>
#include <QEventLoop>
#include <QFileInfo>
#include <QFileSystemModel>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>
#include <QVBoxLayout>
#include <algorithm>
#include <chrono>
#include <filesystem>
#include <thread>

#include "controls/ControlTools.h"
#include "controls/HeadlineLabel.h"
#include "controls/PromptService.h"
#include "core/Format.h"
#include "platform/Dispatcher.h"
#include "platform/FilePaths.h"
#include "platform/ui/QtStrings.h"
#include "streams/services/CheckIntegrity.h"
#include "streams/services/FileFailureReason.h"

namespace qb::controls {

namespace {

// A completer's list closes when the user clicks outside it, and the completer keeps that click
// for itself: the button or field clicked did nothing. This filter, installed on the list after
// the completer's own, closes the list and hands the press on to the widget under the mouse, so
// that the click does what the user meant. The release that follows was meant for that widget
// too, but it may reach any window: the hidden list's (its pointer grab ends only when the
// ungrab reaches the X server, which a quick click outruns), or the window under the mouse,
// where Qt drops the release that ends a press it did not see. So from the press handed on until
// its release the filter watches every window of the program and hands that release on itself.
// Without it the button stayed pressed and did nothing until a second click.
// Likewise Return: with no entry of the list chosen, the completer would only close the list and
// keep the key, so that the dialog's default button needed a second Return. The filter closes the
// list and hands the key to the edit, from where it reaches the dialog as without a list.
class TCompleterClickPassOn : public QObject {
 public:
  explicit TCompleterClickPassOn(QWidget* Popup, QCompleter* Completer)
      : QObject(Popup), FPopup(Popup), FCompleter(Completer) {
    Popup->installEventFilter(this);
  }

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (Watched == FPopup && Event->type() == QEvent::KeyPress && FPopup->isVisible()) return PassOnReturn(Event);
    if (FWatchingWindows) {
      if (Event->type() == QEvent::MouseButtonRelease && Watched->isWindowType()) return PassOnRelease(Event);
      // A release that reached the widget by itself, or a new press: nothing is left to hand on.
      if ((Event->type() == QEvent::MouseButtonRelease && Watched == FPressed) ||
          (Event->type() == QEvent::MouseButtonPress && Watched->isWindowType()))
        StopWatching();
    }
    if (Watched != FPopup || Event->type() != QEvent::MouseButtonPress || !FPopup->isVisible()) return false;
    auto* press = static_cast<QMouseEvent*>(Event);
    const QPoint global = press->globalPosition().toPoint();
    if (FPopup->rect().contains(FPopup->mapFromGlobal(global))) return false;
    FPopup->hide();
    FPressed = nullptr;
    QPointer<QWidget> target = QApplication::widgetAt(global);
    if (target && target->window() != FPopup) {
      QMouseEvent replay(QEvent::MouseButtonPress, target->mapFromGlobal(global), global, press->button(),
                         press->buttons(), press->modifiers());
      QCoreApplication::sendEvent(target, &replay);
      FPressed = target;
      FPressedButton = press->button();
      // Every window's events pass the program's filters first: the release is caught wherever
      // it arrives (above).
      if (!FWatchingWindows) {
        QCoreApplication::instance()->installEventFilter(this);
        FWatchingWindows = true;
      }
    }
    return true;
  }

 private:
  bool PassOnReturn(QEvent* Event) {
    auto* key = static_cast<QKeyEvent*>(Event);
    if (key->key() != Qt::Key_Return && key->key() != Qt::Key_Enter) return false;
    auto* list = qobject_cast<QAbstractItemView*>(FPopup);
    QPointer<QWidget> edit = FCompleter ? FCompleter->widget() : nullptr;
    if (!edit || (list && list->currentIndex().isValid())) return false;  // an entry chosen: the completer takes it
    FPopup->hide();
    QKeyEvent pass(QEvent::KeyPress, key->key(), key->modifiers(), key->text(), key->isAutoRepeat(), key->count());
    QCoreApplication::sendEvent(edit, &pass);
    return true;
  }

  // The release of the button whose press was handed on, sent to whichever window: it goes to the
  // widget that had the press.
  bool PassOnRelease(QEvent* Event) {
    auto* release = static_cast<QMouseEvent*>(Event);
    if (release->button() != FPressedButton) return false;
    QPointer<QWidget> target = FPressed;
    StopWatching();
    if (!target) return false;
    const QPoint global = release->globalPosition().toPoint();
    QMouseEvent replay(QEvent::MouseButtonRelease, target->mapFromGlobal(global), global, release->button(),
                       release->buttons(), release->modifiers());
    QCoreApplication::sendEvent(target, &replay);
    return true;
  }

  void StopWatching() {
    QCoreApplication::instance()->removeEventFilter(this);
    FWatchingWindows = false;
    FPressed = nullptr;
  }

  QWidget* FPopup;
  QPointer<QCompleter> FCompleter;
  bool FWatchingWindows = false;  // installed on the application until the handed-on press's release
  QPointer<QWidget> FPressed;  // the widget that got the press handed on, until its release
  Qt::MouseButton FPressedButton = Qt::NoButton;
};

// Lets a click outside the completer's list reach its target (above). The completer installs
// its own filter on the list again whenever it gets a model, and the filter installed last runs
// first: call this again after a model is set.
void PassOnClicksOutsideList(QCompleter* Completer) {
  QWidget* popup = Completer ? Completer->popup() : nullptr;
  if (!popup) return;
  // (The filter has no meta-object of its own: it is found by its children's dynamic type.)
  for (QObject* child : popup->children())
    if (auto* existing = dynamic_cast<TCompleterClickPassOn*>(child)) {
      popup->removeEventFilter(existing);
      popup->installEventFilter(existing);
      return;
    }
  new TCompleterClickPassOn(popup, Completer);
}

namespace fs = std::filesystem;

QB_RESOURCESTRING(SDirectoryCancel, "Abbrechen")
QB_RESOURCESTRING(SDirectorySelectFirst, "Bitte zunächst ein Verzeichnis auswählen!")
QB_RESOURCESTRING(SDirectoryCreateCaption, "Verzeichnis anlegen")
QB_RESOURCESTRING(SDirectoryCreateName, "Name")
QB_RESOURCESTRING(SDirectoryEditLabel, "&Verzeichnis:")
QB_RESOURCESTRING(SDirectoryCreateQuestion, "Das Verzeichnis \"%s\" ist nicht vorhanden. Soll es erstellt werden?")
QB_RESOURCESTRING(SDirectoryCannotCreate, "Das Verzeichnis \"%s\" kann nicht erstellt werden.")
QB_RESOURCESTRING(SDirectoryBoxTitle, "Verzeichnis auswählen")
QB_RESOURCESTRING(SDirectoryEditBoxTitle, "Verzeichnis auswählen ...")
QB_RESOURCESTRING(SAddDirectoryCaption, "Dateien aus einem Verzeichnis hinzufügen")
QB_RESOURCESTRING(SAddDirectoryRecursive, "&Unterverzeichnisse einbeziehen")
QB_RESOURCESTRING(SAddDirectoryPictures, "Bilder einfügen")
QB_RESOURCESTRING(SAddDirectorySounds, "Sounds einfügen")
QB_RESOURCESTRING(SAddDirectoryMovies, "Videos einfügen")
QB_RESOURCESTRING(SAddDirectoryUser, "Benutzerdefiniert:")
QB_RESOURCESTRING(SAddDirectoryAfterSelected, "Dateien hinter dem markierten Bild einfügen")
QB_RESOURCESTRING(SAddDirectoryAtEnd, "Dateien am Ende der Fennick einfügen")
QB_RESOURCESTRING(SAddDirectoryFolder, "Verzeichnis")
QB_RESOURCESTRING(SAddDirectoryFileTypes, "Dateitypen")
QB_RESOURCESTRING(SAddDirectoryPosition, "Einfügeposition")
QB_RESOURCESTRING(SAddDirectorySearching, "Der Suchvorgang läuft ...")
QB_RESOURCESTRING(SAddDirectorySearchFor, "Suche nach...")
QB_RESOURCESTRING(SAddDirectoryMaskHint, "Geben Sie hier eine Dateimaske ein")
QB_RESOURCESTRING(SAddDirectoryKindPictures, "Bildern")
QB_RESOURCESTRING(SAddDirectoryKindSounds, "Sounds")
QB_RESOURCESTRING(SAddDirectoryKindMovies, "Videos")
QB_RESOURCESTRING(SAddDirectoryKindUser, "Benutzerdefiniert")
QB_RESOURCESTRING(SAddDirectoryNoFolder, "Wählen Sie bitte ein gültiges Verzeichnis aus.")
QB_RESOURCESTRING(SAddDirectoryFolderMissing, "Das Verzeichnis existierst nicht.")
QB_RESOURCESTRING(SAddDirectoryNoMask, "Geben Sie bitte eine Dateimaske ein.")
QB_RESOURCESTRING(SAddDirectoryNoFileType, "Wählen Sie mindestens einen Dateityp aus.")
QB_RESOURCESTRING(SAddDirectoryCancelQuestion, "Möchten Sie den Suchvorgang wirklich abbrechen?")
QB_RESOURCESTRING(SAddDirectoryKeepQuestion, "Sollen die bisher gefundenen Dateien in die aktuelle Fennick eingefügt werden?")
QB_RESOURCESTRING(SAddDirectorySearchDone, "Die Suche ist beendet")
QB_RESOURCESTRING(SAddDirectoryNothingFound, "Es wurden keine Dateien gefunden.")
QB_RESOURCESTRING(SAddDirectoryNotAdded, "Diese Dateien wurden nicht hinzugefügt:")
QB_RESOURCESTRING(SAddDirectoryFilesFound, "%d Datei(en) gefunden")

QString WithSlash(const QString& s) { return s.endsWith('/') ? s : s + '/'; }

bool IsFolder(const QString& Path) { return !Path.isEmpty() && QFileInfo(Path).isDir(); }

void ShowMessage(QWidget* Parent, const std::string& Text) {
  GetPromptService().MessageBox(Parent, "", Text, mtCustom, {mbOK});
}

}  // namespace

// ---- TVETDirectoryFrame --------------------------------------------------------------------

TVETDirectoryFrame::TVETDirectoryFrame(QWidget* Parent)
    : QWidget(Parent),
      DirectoryEdit(new QLineEdit(this)),
      lblCreateDir(new QLabel(this)),
      VET(new QTreeView(this)),
      OKBtn(new QPushButton("OK", this)),
      CancelBtn(new QPushButton(ResQString(SDirectoryCancel), this)),
      PollTimer(new QTimer(this)),
      FModel(new QFileSystemModel(this)) {
  setObjectName("VETDirectoryFrame");
  DirectoryEdit->setObjectName("DirectoryEdit");
  lblCreateDir->setObjectName("lblCreateDir");
  VET->setObjectName("VET");
  OKBtn->setObjectName("OKBtn");
  CancelBtn->setObjectName("CancelBtn");

  FModel->setFilter(QDir::AllDirs | QDir::Hidden | QDir::NoDotAndDotDot | QDir::Drives);
  FModel->setRootPath("/");
  VET->setModel(FModel);
  for (int c = 1; c < FModel->columnCount(); ++c) VET->hideColumn(c);
  VET->setHeaderHidden(true);

  auto* completer = new QCompleter(this);
  auto* completionModel = new QFileSystemModel(completer);
  completionModel->setFilter(QDir::AllDirs | QDir::Hidden | QDir::NoDotAndDotDot);
  completionModel->setRootPath("/");
  completer->setModel(completionModel);
  completer->setCaseSensitivity(Qt::CaseSensitive);
  DirectoryEdit->setCompleter(completer);
  PassOnClicksOutsideList(completer);

  lblCreateDir->setText(QString::fromStdString("<a href=\"#\">" + LoadResString(SDirectoryCreateCaption) + "</a>"));
  lblCreateDir->setCursor(Qt::PointingHandCursor);
  OKBtn->setDefault(true);

  auto* top = new QVBoxLayout;
  auto* label = new QLabel(ResQString(SDirectoryEditLabel), this);
  label->setBuddy(DirectoryEdit);
  top->addWidget(label);
  top->addWidget(DirectoryEdit);
  top->addWidget(lblCreateDir);
  auto* bottom = new QHBoxLayout;
  bottom->addStretch(1);
  bottom->addWidget(OKBtn);
  bottom->addSpacing(40);
  bottom->addWidget(CancelBtn);
  bottom->addStretch(1);
  auto* layout = new QVBoxLayout(this);
  layout->addLayout(top);
  layout->addWidget(VET, 1);
  layout->addLayout(bottom);

  QObject::connect(DirectoryEdit, &QLineEdit::textChanged, this, [this](const QString& t) { SetDirectory(t); });
  QObject::connect(VET->selectionModel(), &QItemSelectionModel::currentChanged, this, [this] {
    if (!FBrowsing) TreeSelected();
  });
  QObject::connect(VET, &QTreeView::clicked, this, [this] { TreeSelected(); });
  QObject::connect(lblCreateDir, &QLabel::linkActivated, this, [this] { CreateDirClicked(); });
  QObject::connect(OKBtn, &QPushButton::clicked, this, [this] { ClickOK(); });
  QObject::connect(CancelBtn, &QPushButton::clicked, this, [this] { ClickCancel(); });
  PollTimer->setInterval(25);
  QObject::connect(PollTimer, &QTimer::timeout, this, [this] { PollEdit(); });
  PollTimer->start();
  AcceptFolder(QString());
}

void TVETDirectoryFrame::SetDialogOptions(TVETDirectoryDialogOptions Value) {
  FDialogOptions = Value;
  AcceptFolder(FDirectory);
}

QString TVETDirectoryFrame::TreePath() const {
  const QModelIndex current = VET->currentIndex();
  return current.isValid() ? FModel->filePath(current) : QString();
}

void TVETDirectoryFrame::PollEdit() {
  if (WithSlash(DirectoryEdit->text()) != WithSlash(FDirectory)) SetDirectory(DirectoryEdit->text());
}

void TVETDirectoryFrame::BrowseTo(const QString& Folder) {
  const QModelIndex index = FModel->index(QDir::cleanPath(Folder));
  if (!index.isValid()) return;
  for (QModelIndex up = index.parent(); up.isValid(); up = up.parent()) VET->expand(up);
  VET->expand(index);
  VET->setCurrentIndex(index);
  VET->scrollTo(index);
}

void TVETDirectoryFrame::SetDirectory(const QString& Value) {
  const bool wasBrowsing = FBrowsing;
  FBrowsing = true;
  if (IsFolder(Value)) {
    BrowseTo(WithSlash(Value));
  } else {
    // The nearest existing ancestor: cut back to the last "/", then drop that "/" too unless the
    // rest is a folder (the root "/" is one).
    QString s = Value;
    while (!s.isEmpty() && !IsFolder(s)) {
      s.chop(1);
      while (!s.isEmpty() && !s.endsWith('/')) s.chop(1);
      if (!s.isEmpty() && !IsFolder(s)) s.chop(1);
    }
    BrowseTo(s.isEmpty() ? Value : s);
  }
  AcceptFolder(Value);
  FBrowsing = wasBrowsing;
}

void TVETDirectoryFrame::AcceptFolder(const QString& Value) {
  // doUNCFormat changes nothing here: Linux has no UNC names.
  FDirectory = Value;
  SetTextEditSilently(DirectoryEdit, FDirectory);
  const bool ok =
      (FDialogOptions & doPathMustExist) ? IsFolder(FDirectory) : !FDirectory.isEmpty() && !FDirectory.startsWith("::");
  OKBtn->setEnabled(ok);
}

void TVETDirectoryFrame::TreeSelected() {
  const QModelIndex current = VET->currentIndex();
  if (!current.isValid()) return;
  const QString path = FModel->filePath(current);
  AcceptFolder(FModel->isDir(current) ? path : QString());
}

void TVETDirectoryFrame::CreateDirClicked() {
  const std::string selected = TreePath().trimmed().toStdString();
  if (selected.empty()) {
    ShowMessage(this, LoadResString(SDirectorySelectFirst));
    return;
  }
  std::string name;
  if (!GetPromptService().InputBox(this, LoadResString(SDirectoryCreateCaption), LoadResString(SDirectoryCreateName), name)) return;
  if (QString::fromStdString(name).trimmed().isEmpty()) return;
  const std::string path = (selected.back() == '/' ? selected : selected + "/") + name;
  std::error_code ec;
  fs::create_directories(path, ec);
  if (ec) {
    ShowMessage(this, ec.message());
    return;
  }
  SetDirectory(ToQString(path));
}

bool TVETDirectoryFrame::CreateDirectoryChecked() {
  if (FDirectory.isEmpty()) return false;
  if (FDialogOptions == 0) return true;
  const bool exists = IsFolder(DirectoryEdit->text());
  if (FDialogOptions & doPathMustExist) return exists;
  if (exists || !(FDialogOptions & doPerformCreate)) return true;
  const std::string dir = FDirectory.toStdString();
  if (FDialogOptions & doPromt) {
    const TModalResult answer = GetPromptService().MessageBox(
        this, "", ResFmt(SDirectoryCreateQuestion, dir), mtConfirmation,
        {mbOK, mbCancel});
    if (answer != mrOk) return false;
  }
  std::error_code ec;
  fs::create_directories(dir, ec);
  if (ec || !IsFolder(FDirectory)) {
    ShowMessage(this, ResFmt(SDirectoryCannotCreate, dir));
    return false;
  }
  return true;
}

void TVETDirectoryFrame::ClickOK() {
  FBrowsing = false;
  FOk = CreateDirectoryChecked();
  if (FOk && OnOK) OnOK();
}

void TVETDirectoryFrame::ClickCancel() {
  if (OnCancel) OnCancel();
}

// ---- TVETDirectoryBox ----------------------------------------------------------------------

TVETDirectoryBox::TVETDirectoryBox(QObject* Owner) : QObject(Owner), Title(ResQString(SDirectoryBoxTitle)) {}

bool TVETDirectoryBox::Execute() {
  QWidget* owner = nullptr;
  for (QObject* o = parent(); o && !owner; o = o->parent()) owner = dynamic_cast<QWidget*>(o);
  QDialog form(owner ? owner->window() : nullptr);
  form.setObjectName("VETDirectoryBox");
  form.setWindowTitle(Title);
  form.setWindowFlags(Qt::Dialog | Qt::WindowMaximizeButtonHint | Qt::WindowCloseButtonHint);
  form.resize(330, 350);
  form.setMinimumSize(330, 350);
  auto* frame = new TVETDirectoryFrame(&form);
  auto* layout = new QVBoxLayout(&form);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(frame);
  frame->SetDialogOptions(DialogOptions);
  frame->OnOK = [&form] { form.accept(); };
  frame->OnCancel = [&form] { form.reject(); };
  frame->SetDirectory(Directory);
  GetPromptService().ExecDialog(&form);
  Directory = frame->Directory();
  return frame->OkFlag();
}

void TVETDirectoryBox::SetLastFolderFiles(const std::string&, const std::string& Folder) { Directory = ToQString(Folder); }

void TVETDirectoryBox::UpdateFromFileDialog(IFolderManagerAdd* FolderManagerAdd, const std::string&) {
  if (FolderManagerAdd) FolderManagerAdd->AddFolders(Directory.toStdString());
}

// ---- TVETDirectoryEdit ---------------------------------------------------------------------

TVETDirectoryEdit::TVETDirectoryEdit(QWidget* Parent)
    : QWidget(Parent), FEdit(new QLineEdit(this)), FButton(new QToolButton(this)) {
  FEdit->setObjectName("Edit");
  FButton->setObjectName("Button");
  FButton->setText("...");
  // The folder completion of the edit. Its model lists folders on a thread of its own and takes
  // the results in on the main thread, so it is made when the edit first gets the focus, not
  // with every dialog that holds an edit (a dialog that only searches never needs it).
  auto* completer = new QCompleter(this);
  FEdit->setCompleter(completer);
  PassOnClicksOutsideList(completer);
  FEdit->installEventFilter(this);
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  layout->addWidget(FEdit, 1);
  layout->addWidget(FButton);
  QObject::connect(FEdit, &QLineEdit::textChanged, this, [this] {
    if (OnChange) OnChange();
  });
  QObject::connect(FButton, &QToolButton::clicked, this, [this] { Browse(); });
}

bool TVETDirectoryEdit::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == FEdit && Event->type() == QEvent::FocusIn) {
    EnsureCompletionModel();
    PassOnClicksOutsideList(FEdit->completer());  // first again after the completer's own
  }
  return QWidget::eventFilter(Watched, Event);
}

void TVETDirectoryEdit::EnsureCompletionModel() {
  QCompleter* completer = FEdit->completer();
  if (!completer || completer->model()) return;
  auto* model = new QFileSystemModel(completer);
  model->setFilter(QDir::AllDirs | QDir::Hidden | QDir::NoDotAndDotDot);
  model->setRootPath("/");
  completer->setModel(model);
}

QString TVETDirectoryEdit::Directory() const { return FEdit->text(); }

void TVETDirectoryEdit::SetDirectory(const QString& Value) { FEdit->setText(Value); }

bool TVETDirectoryEdit::Browse() {
  TVETDirectoryBox box(parent());
  box.DialogOptions = Options;
  box.Directory = Directory().isEmpty() ? DialogDirectory : Directory();
  box.Title = DialogText.isEmpty() ? ResQString(SDirectoryEditBoxTitle) : DialogText;
  if (!box.Execute()) return false;
  SetDirectory(box.Directory);
  return true;
}

void TVETDirectoryEdit::SetLastFolderFiles(const std::string&, const std::string& Folder) {
  const QSignalBlocker block(FEdit);
  SetDirectory(ToQString(Folder));
}

void TVETDirectoryEdit::UpdateFromFileDialog(IFolderManagerAdd* FolderManagerAdd, const std::string&) {
  if (FolderManagerAdd) FolderManagerAdd->AddFolders(Directory().toStdString());
}

void SetDirectoryEditSilently(TVETDirectoryEdit* Edit, const QString& Value, bool UseDialogText) {
  if (!Edit) return;
  if (UseDialogText) {
    Edit->DialogDirectory = Value;
    return;
  }
  SetTextEditSilently(Edit->Edit(), Value);
}

// ---- TFolderSearch -------------------------------------------------------------------------

bool TFolderSearch::Matches(const std::string& Name) const {
  for (const std::string& mask : Masks) {
    if (mask == "*.*" || mask == "*" || platform::MatchesMask(Name, mask)) return true;
  }
  return false;
}

TFolderSearch::TResult TFolderSearch::Run(const std::string& Root, std::vector<std::string>& Files) {
  FVisited.clear();
  FEntries = 0;
  FResult = srCompleted;
  Files.clear();
  Skipped.clear();
  SearchFolder(Root, Files);
  if (FResult == srCancelled) {
    Files.clear();
    Skipped.clear();
  }
  return FResult;
}

bool TFolderSearch::SearchFolder(const std::string& Folder, std::vector<std::string>& Files) {
  // A folder reached again (through a link, or a link loop) is not searched twice.
  struct stat st {};
  if (::stat(Folder.c_str(), &st) != 0) return true;
  if (!FVisited.insert({static_cast<uint64_t>(st.st_dev), static_cast<uint64_t>(st.st_ino)}).second) return true;
  if (OnFolder) OnFolder(Folder);

  std::vector<fs::directory_entry> entries;
  std::error_code ec;
  for (fs::directory_iterator it(Folder, ec), end; !ec && it != end; it.increment(ec)) entries.push_back(*it);
  // A folder that cannot be listed (no permission) is named, with what it gave up to then.
  if (ec) Skipped.push_back({Folder, SystemErrorReason(ec.value())});
  std::sort(entries.begin(), entries.end(), [](const fs::directory_entry& a, const fs::directory_entry& b) {
    return a.path().filename() < b.path().filename();
  });

  for (const fs::directory_entry& entry : entries) {
    ++FEntries;
    const std::string path = entry.path().string();
    const std::string name = entry.path().filename().string();
    // The kind comes with the listing; only links are looked up (and followed).
    std::error_code kindError;
    const bool isFolder = entry.is_directory(kindError);
    if (isFolder) {
      if (Recursive && name.front() != '.' && !SearchFolder(path, Files)) return false;
    } else if (Matches(name)) {
      if (entry.is_regular_file(kindError)) {
        Files.push_back(path);
        if (OnFound) OnFound(path);
      } else if (std::string why = WhyNotARegularFile(path); !why.empty()) {
        // A FIFO, socket or device would block or never end when read; a link may lead nowhere.
        Skipped.push_back({path, std::move(why)});
      }
    }
    if (OnEntry) {
      switch (OnEntry()) {
        case caContinue:
          break;
        case caStopKeep:
          FResult = srStopped;
          return false;
        case caCancel:
          FResult = srCancelled;
          return false;
      }
    }
  }
  return true;
}

// ---- TAddDirectoryForm ---------------------------------------------------------------------

namespace {

QCheckBox* NewCheck(const std::string& Text, const char* Name, bool Checked, QWidget* Parent) {
  auto* box = new QCheckBox(ToQString(Text), Parent);
  box->setObjectName(Name);
  box->setChecked(Checked);
  return box;
}

// Splits a user mask at ";" and at blanks outside double quotes; the quotes go.
std::vector<std::string> SplitUserMask(const std::string& Mask) {
  std::vector<std::string> out;
  std::string cur;
  bool quoted = false;
  for (char c : Mask) {
    if (c == '"') {
      quoted = !quoted;
    } else if (c == ';' || (!quoted && (c == ' ' || c == '\t'))) {
      if (!cur.empty()) out.push_back(cur);
      cur.clear();
    } else {
      cur += c;
    }
  }
  if (!cur.empty()) out.push_back(cur);
  return out;
}

}  // namespace

TAddDirectoryForm::TAddDirectoryForm(QWidget* Parent)
    : QDialog(Parent), FileList(Ref<IStringList>(New<TInterfacedStringList>())) {
  setObjectName("AddDirectoryForm");
  setWindowTitle(ResQString(SAddDirectoryCaption));
  setMinimumSize(492, 361);

  FOptionsPanel = new QWidget(this);
  FOptionsPanel->setObjectName("OptionsPanel");
  DirectoryEdit = new TVETDirectoryEdit(FOptionsPanel);
  DirectoryEdit->setObjectName("DirectoryEdit");
  DirectoryEdit->Options = doPathMustExist;
  cbRecursive = NewCheck(LoadResString(SAddDirectoryRecursive), "cbRecursive", true, FOptionsPanel);
  cbPictures = NewCheck(LoadResString(SAddDirectoryPictures), "cbPictures", true, FOptionsPanel);
  cbSounds = NewCheck(LoadResString(SAddDirectorySounds), "cbSounds", true, FOptionsPanel);
  cbMovies = NewCheck(LoadResString(SAddDirectoryMovies), "cbMovies", false, FOptionsPanel);
  cbUser = NewCheck(LoadResString(SAddDirectoryUser), "cbUser", false, FOptionsPanel);
  edUserMask = new QLineEdit(FOptionsPanel);
  edUserMask->setObjectName("edUserMask");
  rbAfterSelected = new QRadioButton(ResQString(SAddDirectoryAfterSelected), FOptionsPanel);
  rbAfterSelected->setChecked(true);
  rbAtEnd = new QRadioButton(ResQString(SAddDirectoryAtEnd), FOptionsPanel);
  auto* ok = new QPushButton("OK", FOptionsPanel);
  ok->setObjectName("OKBtn");
  ok->setDefault(true);
  auto* cancel = new QPushButton(ResQString(SDirectoryCancel), FOptionsPanel);
  cancel->setObjectName("CancelBtn");

  auto* options = new QVBoxLayout(FOptionsPanel);
  options->addWidget(new THeadlineLabel(ResQString(SAddDirectoryFolder), FOptionsPanel));
  options->addWidget(DirectoryEdit);
  options->addWidget(cbRecursive);
  options->addWidget(new THeadlineLabel(ResQString(SAddDirectoryFileTypes), FOptionsPanel));
  options->addWidget(cbPictures);
  options->addWidget(cbSounds);
  options->addWidget(cbMovies);
  auto* userRow = new QHBoxLayout;
  userRow->addWidget(cbUser);
  userRow->addWidget(edUserMask, 1);
  options->addLayout(userRow);
  options->addWidget(new THeadlineLabel(ResQString(SAddDirectoryPosition), FOptionsPanel));
  options->addWidget(rbAfterSelected);
  options->addWidget(rbAtEnd);
  options->addStretch(1);
  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  buttons->addWidget(ok);
  buttons->addWidget(cancel);
  options->addLayout(buttons);

  FSearchPanel = new QWidget(this);
  FSearchPanel->setObjectName("SearchPanel");
  FSearchHeadline = new THeadlineLabel(ResQString(SAddDirectorySearching), FSearchPanel);
  FCountLabel = new QLabel(FSearchPanel);
  FCountLabel->setObjectName("CountLabel");
  FFolderLabel = new QLabel(FSearchPanel);
  FFolderLabel->setObjectName("FolderLabel");
  FKindsLabel = new QLabel(FSearchPanel);
  FKindsLabel->setObjectName("KindsLabel");
  auto* searchCancel = new QPushButton(ResQString(SDirectoryCancel), FSearchPanel);
  searchCancel->setObjectName("SearchCancelBtn");
  auto* search = new QVBoxLayout(FSearchPanel);
  search->addWidget(FSearchHeadline);
  search->addWidget(FCountLabel);
  search->addWidget(FFolderLabel);
  auto* kindsRow = new QHBoxLayout;
  kindsRow->addWidget(new QLabel(ResQString(SAddDirectorySearchFor), FSearchPanel));
  kindsRow->addWidget(FKindsLabel, 1);
  search->addLayout(kindsRow);
  search->addStretch(1);
  auto* searchButtons = new QHBoxLayout;
  searchButtons->addStretch(1);
  searchButtons->addWidget(searchCancel);
  search->addLayout(searchButtons);
  FSearchPanel->hide();

  auto* layout = new QVBoxLayout(this);
  layout->addWidget(FOptionsPanel);
  layout->addWidget(FSearchPanel);

  QObject::connect(ok, &QPushButton::clicked, this, [this] { ClickOK(); });
  QObject::connect(cancel, &QPushButton::clicked, this, [this] { reject(); });
  QObject::connect(searchCancel, &QPushButton::clicked, this, [this] { ClickSearchCancel(); });
  QObject::connect(cbUser, &QCheckBox::toggled, this, [this] { UpdateMaskEdit(); });
  QObject::connect(edUserMask, &QLineEdit::textEdited, this, [this](const QString& t) { FUserMask = t; });
  UpdateMaskEdit();
}

TAddDirectoryForm::~TAddDirectoryForm() = default;

QString TAddDirectoryForm::SearchDir() const { return DirectoryEdit->Directory(); }
void TAddDirectoryForm::SetSearchDir(const QString& Value) { DirectoryEdit->SetDirectory(Value); }
bool TAddDirectoryForm::RecursiveAdd() const { return cbRecursive->isChecked(); }
void TAddDirectoryForm::SetRecursiveAdd(bool Value) { cbRecursive->setChecked(Value); }

void TAddDirectoryForm::SetUserMask(const QString& Value) {
  FUserMask = Value;
  UpdateMaskEdit();
}

TAddFilesFileTypes TAddDirectoryForm::FileTypes() const {
  return static_cast<TAddFilesFileTypes>((cbPictures->isChecked() ? ftPicture : 0) |
                                         (cbSounds->isChecked() ? ftSound : 0) | (cbMovies->isChecked() ? ftMovie : 0) |
                                         (cbUser->isChecked() ? ftUserMask : 0));
}

void TAddDirectoryForm::SetFileTypes(TAddFilesFileTypes Value) {
  cbPictures->setChecked(Value & ftPicture);
  cbSounds->setChecked(Value & ftSound);
  cbMovies->setChecked(Value & ftMovie);
  cbUser->setChecked(Value & ftUserMask);
  UpdateMaskEdit();
}

TAddFilesInsertPosition TAddDirectoryForm::InsertPosition() const {
  return rbAtEnd->isChecked() ? ipAtSlideShowEnd : ipAfterSelectedObject;
}

void TAddDirectoryForm::SetInsertPosition(TAddFilesInsertPosition Value) {
  (Value == ipAtSlideShowEnd ? rbAtEnd : rbAfterSelected)->setChecked(true);
}

void TAddDirectoryForm::UpdateMaskEdit() {
  const bool enabled = cbUser->isChecked();
  edUserMask->setEnabled(enabled);
  // The grey hint is a placeholder, so it is never taken for a mask.
  edUserMask->setPlaceholderText(enabled ? ResQString(SAddDirectoryMaskHint) : QString());
  SetTextEditSilently(edUserMask, FUserMask);
}

bool TAddDirectoryForm::SearchPanelVisible() const { return !FSearchPanel->isHidden(); }
QString TAddDirectoryForm::CountText() const { return FCountLabel->text(); }
QString TAddDirectoryForm::HeadlineText() const { return FSearchHeadline->text(); }

bool TAddDirectoryForm::Execute() {
  ShowOptions();
  return GetPromptService().ExecDialog(this) == QDialog::Accepted;
}

void TAddDirectoryForm::ShowOptions() {
  FSearchPanel->hide();
  FOptionsPanel->show();
  DirectoryEdit->Edit()->setFocus();
}

void TAddDirectoryForm::Error(const std::string& Text, QWidget* Focus) {
  GetPromptService().MessageBox(this, "", Text, mtError, {mbOK});
  if (Focus) Focus->setFocus();
}

std::vector<std::string> TAddDirectoryForm::BuildMasks(std::string* KindsText) const {
  std::vector<std::string> masks;
  std::vector<std::string> kinds;
  const auto addList = [&masks](const TStringList& List) {
    for (int32_t i = 0; i < List.Count(); ++i) masks.push_back(List.Get(i));
  };
  const TAddFilesFileTypes types = FileTypes();
  if (types & ftPicture) {
    addList(PictureFileExtensions);
    kinds.push_back(LoadResString(SAddDirectoryKindPictures));
  }
  if (types & ftSound) {
    addList(SoundFileExtensions);
    kinds.push_back(LoadResString(SAddDirectoryKindSounds));
  }
  if (types & ftMovie) {
    addList(MovieFileExtensions);
    kinds.push_back(LoadResString(SAddDirectoryKindMovies));
  }
  if (types & ftUserMask) {
    for (const std::string& m : SplitUserMask(FUserMask.toStdString())) masks.push_back(m);
    kinds.push_back(LoadResString(SAddDirectoryKindUser));
  }
  for (std::string& m : masks)
    if (m.find('.') == std::string::npos) m = "*." + m;
  if (KindsText) {
    KindsText->clear();
    for (const std::string& k : kinds) *KindsText += (KindsText->empty() ? "" : ", ") + k;
  }
  return masks;
}

void TAddDirectoryForm::ClickOK() {
  {
    // The name check of the file-system checker (it reports its finding itself, as a warning
    // at the folder edit); the folder need not be writable or empty and is never created.
    const Owned<TCheckIntegrityCtrl> check = NewOwned<TCheckIntegrityCtrl>();
    check->FCheckReadOnly = false;
    check->FCheckEmptyDir = false;
    check->FCheckDirectoryIfEmpty = false;
    check->FCreateDirectoryIfNotExists = false;
    check->OnControlScreenOrigin = [](TCheckControl Control) {
      const QPoint p = static_cast<QWidget*>(Control)->mapToGlobal(QPoint(0, 0));
      return TScreenPoint{p.x(), p.y()};
    };
    // The codes go to the error counter (or the log); only the one warning reaches the user.
    if (!check->TCheckIntegrity::CheckDirectoryName(SearchDir().toStdString(), true)) {
      check->OnShowMessage = [this](const std::string& Text) {
        GetPromptService().MessageBox(this, "", Text, mtWarning, {mbOK});
      };
      check->ShowWarning(static_cast<QWidget*>(DirectoryEdit->Edit()), LoadResString(SCheckWarningTitle),
                         check->GetRetCodeText(check->GetRetCode()));
      DirectoryEdit->Edit()->setFocus();
      return;
    }
    DirectoryEdit->SetDirectory(ToQString(check->GetPath()));
  }
  const QString dir = SearchDir().trimmed();
  if (dir.isEmpty()) return Error(LoadResString(SAddDirectoryNoFolder), DirectoryEdit->Edit());
  if (!IsFolder(dir)) return Error(LoadResString(SAddDirectoryFolderMissing), DirectoryEdit->Edit());
  if ((FileTypes() & ftUserMask) && FUserMask.trimmed().isEmpty())
    return Error(LoadResString(SAddDirectoryNoMask), edUserMask);
  if (FileTypes() == 0) return Error(LoadResString(SAddDirectoryNoFileType), cbPictures);
  FKindsLabel->clear();
  RunSearch();
}

void TAddDirectoryForm::ClickSearchCancel() {
  if (FSearching)
    FCancelRequested = true;
  else
    ShowOptions();
}

void TAddDirectoryForm::UpdateLabels() {
  FCountLabel->setText(ToQString(ResFmt(SAddDirectoryFilesFound, static_cast<int32_t>(FFound.load()))));
  const std::lock_guard<std::mutex> lock(FFolderLock);
  FFolderLabel->setText(ToQString(FCurrentFolder));
}

void TAddDirectoryForm::PostLabels() {
  // Coalesced: a burst of finds costs one label update on the main thread. Without a dispatcher
  // the search's own timer updates the labels.
  const Ref<platform::IDispatcher> dispatcher = platform::GetDispatcher();
  if (!dispatcher || FLabelsPosted.exchange(true)) return;
  const QPointer<TAddDirectoryForm> self(this);
  if (!dispatcher->PostCoalesced(reinterpret_cast<std::uintptr_t>(this), [self] {
        if (!self) return;
        self->FLabelsPosted = false;
        self->UpdateLabels();
      }))
    FLabelsPosted = false;
}

TFolderSearch::TCancelAnswer TAddDirectoryForm::AskCancelQuestion() {
  if (FFound == 0)
    return GetPromptService().MessageBox(this, "", LoadResString(SAddDirectoryCancelQuestion), mtConfirmation,
                                         {mbYes, mbNo}) == mrYes
               ? TFolderSearch::caCancel
               : TFolderSearch::caContinue;
  switch (GetPromptService().MessageBox(
      this, "", LoadResString(SAddDirectoryKeepQuestion), mtConfirmation,
      {mbYes, mbNo, mbCancel})) {
    case mrYes:
      return TFolderSearch::caStopKeep;
    case mrNo:
      return TFolderSearch::caCancel;
    default:
      return TFolderSearch::caContinue;
  }
}

void TAddDirectoryForm::RunSearch() {
  FileList->Clear();
  FSearchHeadline->setText(ResQString(SAddDirectorySearching));
  FCountLabel->setText(ToQString(ResFmt(SAddDirectoryFilesFound, 0)));
  FOptionsPanel->hide();
  FSearchPanel->show();
  FFound = 0;
  FCancelRequested = false;

  std::string kinds;
  TFolderSearch search;
  search.Masks = BuildMasks(&kinds);
  search.Recursive = RecursiveAdd();
  FKindsLabel->setText(ToQString(kinds));
  search.OnFolder = [this](const std::string& Folder) {
    {
      std::lock_guard<std::mutex> lock(FFolderLock);
      FCurrentFolder = Folder;
    }
    PostLabels();
  };
  search.OnFound = [this](const std::string& File) {
    {
      const std::lock_guard<std::mutex> lock(FSearchLock);
      FPendingFound.push_back(File);
    }
    ++FFound;
    PostLabels();
  };
  search.OnEntry = [this, &search]() {
    if (OnSearchEntry) OnSearchEntry(search.Entries());
    if (!FCancelRequested.exchange(false)) return TFolderSearch::caContinue;
    // The question is asked on the main thread; the worker waits for the answer.
    std::unique_lock<std::mutex> lock(FSearchLock);
    FAnswerReady = false;
    FQuestionPending = true;
    FAnswered.wait(lock, [this] { return FAnswerReady; });
    return FAnswer;
  };

  FSearching = true;
  FWorkerDone = false;
  FQuestionPending = false;
  FPendingFound.clear();
  std::vector<std::string> found;
  TFolderSearch::TResult result = TFolderSearch::srCompleted;
  const std::string root = SearchDir().trimmed().toStdString();
  std::thread worker([&] {
    result = search.Run(root, found);
    const std::lock_guard<std::mutex> lock(FSearchLock);
    FWorkerDone = true;
  });
  // The main thread goes on with its events; a short timer takes the worker's questions and its
  // end (everything shared with the worker passes FSearchLock).
  QEventLoop loop;
  QTimer poll;
  poll.setInterval(10);
  bool asking = false;
  // The files found so far go into the list while the search runs, a few milliseconds' worth
  // per tick, so that neither a tick nor the search's end keeps the main thread long.
  std::vector<std::string> taking;
  std::size_t takeAt = 0;
  const auto takeFound = [&](bool All) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(8);
    for (;;) {
      if (takeAt == taking.size()) {
        taking.clear();
        takeAt = 0;
        const std::lock_guard<std::mutex> lock(FSearchLock);
        taking.swap(FPendingFound);
        if (taking.empty()) return true;
      }
      FileList->Add(taking[takeAt++]);
      if (!All && takeAt % 256 == 0 && std::chrono::steady_clock::now() >= until) return false;
    }
  };
  QObject::connect(&poll, &QTimer::timeout, &loop, [&] {
    if (asking) return;  // the question's own window runs this loop too
    bool ask = false, done = false;
    {
      const std::lock_guard<std::mutex> lock(FSearchLock);
      ask = FQuestionPending;
      done = FWorkerDone;
    }
    // Nothing is found after the worker's end: done and all taken ends the loop.
    done = takeFound(false) && done;
    if (ask) {
      asking = true;
      const TFolderSearch::TCancelAnswer answer = AskCancelQuestion();
      asking = false;
      {
        const std::lock_guard<std::mutex> lock(FSearchLock);
        FQuestionPending = false;
        FAnswer = answer;
        FAnswerReady = true;
      }
      FAnswered.notify_one();
    }
    if (!platform::GetDispatcher()) UpdateLabels();
    if (done) loop.quit();
  });
  poll.start();
  loop.exec();
  poll.stop();
  worker.join();
  FSearching = false;
  Skipped = search.Skipped;

  FFolderLabel->clear();
  FSearchHeadline->setText(ResQString(SAddDirectorySearchDone));
  takeFound(true);
  // A cancelled search keeps nothing.
  if (result == TFolderSearch::srCancelled) FileList->Clear();
  FFound = FileList->GetCount();
  FCountLabel->setText(ToQString(ResFmt(SAddDirectoryFilesFound, FileList->GetCount())));
  if (result == TFolderSearch::srCancelled) {
    ShowOptions();
  } else if (found.empty()) {
    FCountLabel->setText(ResQString(SAddDirectoryNothingFound));
    // Files of the chosen kinds that were there but could not be taken (a FIFO, a link to a
    // device or to nothing, a folder nobody may list) are named with their reasons, as when
    // others were added; the form stays for another folder.
    if (!Skipped.empty()) {
      std::string text = LoadResString(SAddDirectoryNotAdded);
      for (const TFolderSearch::TSkipped& s : Skipped) text += "\n\n\"" + s.Path + "\"\n" + s.Reason;
      GetPromptService().MessageBox(this, "", text, mtWarning, {mbOK});
    }
  } else {
    accept();
  }
}

}  // namespace qb::controls
