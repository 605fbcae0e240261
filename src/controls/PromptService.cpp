#include "controls/PromptService.h"

#include <QApplication>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QGridLayout>
#include <QGuiApplication>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QScrollArea>
#include <QScrollBar>

#include <algorithm>
#include <atomic>
#include <map>
#include <mutex>

#include "controls/DontShowAgainDialogs.h"
#include "platform/ui/QtStrings.h"

namespace qb::controls {

namespace {

std::atomic<IPromptService*> gService{nullptr};
QPointer<QWidget> gDialogOwner;  // used on the main thread only
std::mutex gTitleLock;
std::string gApplicationTitle;

TQtPromptService& QtService() {
  static TQtPromptService service;
  return service;
}

constexpr TMsgDlgBtn kAllPromptButtons[] = {mbYes,   mbNo,  mbOK,      mbCancel,   mbAbort, mbRetry,
                                      mbIgnore, mbAll, mbNoToAll, mbYesToAll, mbHelp,  mbClose};

}  // namespace

IPromptService& GetPromptService() {
  IPromptService* s = gService.load();
  return s ? *s : QtService();
}

IPromptService* SetPromptService(IPromptService* Service) { return gService.exchange(Service); }

void SetApplicationTitle(const std::string& Title) {
  std::lock_guard lock(gTitleLock);
  gApplicationTitle = Title;
}

std::string ApplicationTitle() {
  std::lock_guard lock(gTitleLock);
  return gApplicationTitle;
}

void SetDialogOwnerWindow(QWidget* Window) { gDialogOwner = Window; }
QWidget* DialogOwnerWindow() { return gDialogOwner.data(); }

void PlaceOverDialogOwner(QWidget* Window) {
  QWidget* owner = gDialogOwner.data();
  if (!Window || !owner || owner == Window || Window->parentWidget() || !owner->isVisible()) return;
  Window->ensurePolished();
  if (!Window->testAttribute(Qt::WA_Resized)) Window->adjustSize();
  const QRect frame = owner->frameGeometry();
  QRect r(QPoint(0, 0), Window->frameGeometry().size());
  r.moveCenter(frame.center());
  if (QScreen* screen = owner->screen()) {
    const QRect area = screen->availableGeometry();
    r.moveLeft(std::max(area.left(), std::min(r.left(), area.right() - r.width() + 1)));
    r.moveTop(std::max(area.top(), std::min(r.top(), area.bottom() - r.height() + 1)));
  }
  Window->move(r.topLeft());
}

QWidget* DialogParent(QWidget* Parent) {
  if (Parent) return Parent;
  if (QWidget* modal = QApplication::activeModalWidget()) return modal;
  QWidget* owner = gDialogOwner.data();
  return owner && owner->isVisible() ? owner : nullptr;
}

// ---- TQtPromptService ----------------------------------------------------------------------

QString WithLineBreakPlaces(const QString& Text) {
  constexpr int kLongRun = 40;
  constexpr QChar kHyphen(u'-'), kNonBreakingHyphen(0x2011), kBreakPlace(0x200B);
  QString out;
  out.reserve(Text.size() + Text.size() / kLongRun);
  int run = 0;
  for (qsizetype i = 0; i < Text.size(); ++i) {
    const QChar c = Text[i];
    // A line never ends at a hyphen: a path or a name such as "my-shows" reads as one, not as
    // "my-" on one line and "shows" on the next. The non-breaking hyphen looks the same.
    out += c == kHyphen ? kNonBreakingHyphen : c;
    if (c.isSpace() || c == kBreakPlace) {
      run = 0;
      continue;
    }
    ++run;
    // Never between the halves of a surrogate pair (an emoji is one character), nor on either
    // side of a hyphen (only a run twice as long, which no name has, is broken there too).
    if (c.isHighSurrogate()) continue;
    if ((c == kHyphen || (i + 1 < Text.size() && Text[i + 1] == kHyphen)) && run < 2 * kLongRun) continue;
    // In a long run a line may break after a folder separator, else after every so many.
    if ((run > kLongRun / 2 && (c == QLatin1Char('/') || c == QLatin1Char('\\'))) || run >= kLongRun) {
      out += kBreakPlace;
      run = 0;
    }
  }
  return out;
}

namespace {

// A text taller than half the screen scrolls inside the box, so that the box and its buttons stay
// on the screen.
void ScrollLongMessage(QMessageBox& Box, QWidget* Parent) {
  auto* label = Box.findChild<QLabel*>(QStringLiteral("qt_msgbox_label"));
  auto* grid = qobject_cast<QGridLayout*>(Box.layout());
  QScreen* screen = Parent && Parent->screen() ? Parent->screen() : QGuiApplication::primaryScreen();
  if (!label || !grid || !screen) return;
  label->setWordWrap(true);
  const QRect area = screen->availableGeometry();
  const int width = std::min(600, area.width() * 2 / 3), limit = area.height() / 2;
  if (label->heightForWidth(width) <= limit) return;
  int row = 0, column = 0, rows = 1, columns = 1;
  grid->getItemPosition(grid->indexOf(label), &row, &column, &rows, &columns);
  grid->removeWidget(label);
  auto* scroll = new QScrollArea(&Box);
  scroll->setObjectName(QStringLiteral("MessageScroll"));
  scroll->setFrameShape(QFrame::NoFrame);
  scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  scroll->setWidgetResizable(true);
  scroll->setWidget(label);
  scroll->setFixedSize(width + scroll->verticalScrollBar()->sizeHint().width(), limit);
  grid->addWidget(scroll, row, column, rows, columns);
}

}  // namespace

TModalResult TQtPromptService::MessageBox(QWidget* Parent, const std::string& Title, const std::string& Text,
                                          TMsgDlgType DlgType, TMsgDlgButtons Buttons) {
  Parent = DialogParent(Parent);
  // On the heap with a guard: a parent that goes while the box is open takes the box with it.
  QPointer<QMessageBox> guard(new QMessageBox(Parent));
  QMessageBox& box = *guard;
  box.setObjectName("MessageBox");
  box.setIcon(MsgDlgIcon(DlgType));
  const std::string title = Title.empty() ? MsgDlgTitle(DlgType) : Title;
  box.setWindowTitle(ToQString(title.empty() ? ApplicationTitle() : title));
  box.setTextFormat(Qt::PlainText);
  box.setText(WithLineBreakPlaces(ToQString(Text)));
  ScrollLongMessage(box, Parent);
  std::map<QAbstractButton*, TModalResult> results;
  for (TMsgDlgBtn b : kAllPromptButtons) {
    if (!Buttons.Contains(b)) continue;
    results[box.addButton(ToQString(MsgDlgButtonCaption(b)), MsgDlgButtonRole(b))] = MsgDlgButtonResult(b);
  }
  if (results.empty()) results[box.addButton(ToQString(MsgDlgButtonCaption(mbOK)), QMessageBox::AcceptRole)] = mrOk;
  box.exec();
  if (!guard) return mrCancel;
  const auto found = results.find(guard->clickedButton());
  delete guard.data();
  return found != results.end() ? found->second : mrCancel;
}

bool TQtPromptService::InputBox(QWidget* Parent, const std::string& Caption, const std::string& Prompt,
                                std::string& Value) {
  bool ok = false;
  const QString text = QInputDialog::getText(DialogParent(Parent), ToQString(Caption), ToQString(Prompt),
                                             QLineEdit::Normal, ToQString(Value), &ok);
  if (ok) Value = text.toStdString();
  return ok;
}

namespace {

// Qt's file dialog reads a typed name that holds a double quote as a list of quoted names
// ('say "hi" now.kfd' gives "hi.kfd"). A save dialog takes one name, and on this system a
// double quote belongs to a name like any other character: the name is taken as typed, below
// the dialog's folder, with the default extension when it has none, and an existing file is
// replaced only when the user agrees, as Qt asks for any other name.
class TTypedNameFileDialog : public QFileDialog {
 public:
  using QFileDialog::QFileDialog;

  // The name taken as typed; empty when Qt's own reading of the name holds.
  QString TypedName;

  void accept() override {
    TypedName.clear();
    auto* edit = findChild<QLineEdit*>(QStringLiteral("fileNameEdit"));
    const QString text = edit ? edit->text() : QString();
    if (acceptMode() != AcceptSave || !text.contains(u'"')) {
      QFileDialog::accept();
      return;
    }
    QString name = QDir(directory()).absoluteFilePath(text);
    QFileInfo info(name);
    if (info.isDir()) {
      setDirectory(name);
      edit->clear();
      return;
    }
    if (!defaultSuffix().isEmpty() && !info.fileName().contains(u'.')) {
      name += u'.' + defaultSuffix();
      info.setFile(name);
    }
    if (info.exists() && !testOption(DontConfirmOverwrite) &&
        QMessageBox::warning(this, windowTitle(),
                             QFileDialog::tr("%1 already exists.\nDo you want to replace it?").arg(info.fileName()),
                             QMessageBox::Yes | QMessageBox::No, QMessageBox::No) != QMessageBox::Yes)
      return;
    TypedName = name;
    QDialog::accept();
  }
};

// Runs a Qt file dialog with the options; false when cancelled.
bool RunQtFileDialog(QWidget* Parent, const TFileDialogOptions& Options, bool Save, QStringList& Chosen) {
  TTypedNameFileDialog dialog(Parent, ToQString(Options.Title), ToQString(Options.InitialDir));
  dialog.setObjectName(Save ? "SaveDialog" : "OpenDialog");
  dialog.setAcceptMode(Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  dialog.setFileMode(Save ? QFileDialog::AnyFile
                          : (Options.MultiSelect ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile));
  if (Save && !Options.OverwritePrompt) dialog.setOption(QFileDialog::DontConfirmOverwrite);
  const QStringList filters = ToQString(Options.Filter).split(";;", Qt::SkipEmptyParts);
  if (!filters.isEmpty()) {
    dialog.setNameFilters(filters);
    const int index = std::clamp(Options.FilterIndex, 1, static_cast<int>(filters.size()));
    dialog.selectNameFilter(filters[index - 1]);
  }
  if (!Options.DefaultExt.empty()) dialog.setDefaultSuffix(ToQString(Options.DefaultExt));
  if (!Options.FileName.empty()) dialog.selectFile(ToQString(Options.FileName));
  if (dialog.exec() != QDialog::Accepted) return false;
  Chosen = dialog.TypedName.isEmpty() ? dialog.selectedFiles() : QStringList{dialog.TypedName};
  if (!filters.isEmpty()) {
    const qsizetype at = filters.indexOf(dialog.selectedNameFilter());
    if (at >= 0) Options.FilterIndex = static_cast<int>(at) + 1;
  }
  return !Chosen.isEmpty();
}

}  // namespace

bool TQtPromptService::OpenFiles(QWidget* Parent, const TFileDialogOptions& Options, std::vector<std::string>& Files) {
  QStringList chosen;
  if (!RunQtFileDialog(Parent, Options, false, chosen)) return false;
  Files.clear();
  for (const QString& f : chosen) Files.push_back(f.toStdString());
  return true;
}

bool TQtPromptService::SaveFile(QWidget* Parent, const TFileDialogOptions& Options, std::string& File) {
  QStringList chosen;
  if (!RunQtFileDialog(Parent, Options, true, chosen)) return false;
  File = chosen.front().toStdString();
  return true;
}

bool TQtPromptService::SelectFolder(QWidget* Parent, const std::string& Title, std::string& Folder) {
  const QString chosen = QFileDialog::getExistingDirectory(Parent, ToQString(Title), ToQString(Folder));
  if (chosen.isEmpty()) return false;
  Folder = chosen.toStdString();
  return true;
}

int TQtPromptService::ExecDialog(QDialog* Dialog) {
  PlaceOverDialogOwner(Dialog);
  return Dialog->exec();
}

// ---- TScriptedPromptService ----------------------------------------------------------------

TModalResult TScriptedPromptService::MessageBox(QWidget*, const std::string& Title, const std::string& Text,
                                                TMsgDlgType DlgType, TMsgDlgButtons Buttons) {
  Requests.push_back({"message", Title, Text, DlgType, Buttons, nullptr, {}});
  if (MessageAnswers.empty()) return mrCancel;
  const TModalResult r = MessageAnswers.front();
  MessageAnswers.pop_front();
  return r;
}

bool TScriptedPromptService::InputBox(QWidget*, const std::string& Caption, const std::string& Prompt,
                                      std::string& Value) {
  Requests.push_back({"input", Caption, Prompt, mtCustom, {}, nullptr, {}});
  if (InputAnswers.empty()) return false;
  const std::optional<std::string> a = InputAnswers.front();
  InputAnswers.pop_front();
  if (!a) return false;
  Value = *a;
  return true;
}

void TScriptedPromptService::TakeFilterIndex(const TFileDialogOptions& Options) {
  if (FilterIndexAnswers.empty()) return;
  Options.FilterIndex = FilterIndexAnswers.front();
  FilterIndexAnswers.pop_front();
}

bool TScriptedPromptService::OpenFiles(QWidget*, const TFileDialogOptions& Options, std::vector<std::string>& Files) {
  Requests.push_back({"open", Options.Title, Options.InitialDir + Options.FileName, mtCustom, {}, nullptr, Options});
  TakeFilterIndex(Options);
  if (FileAnswers.empty()) return false;
  const auto a = FileAnswers.front();
  FileAnswers.pop_front();
  if (!a) return false;
  Files = *a;
  return true;
}

bool TScriptedPromptService::SaveFile(QWidget*, const TFileDialogOptions& Options, std::string& File) {
  Requests.push_back({"save", Options.Title, Options.InitialDir + Options.FileName, mtCustom, {}, nullptr, Options});
  TakeFilterIndex(Options);
  if (FileAnswers.empty()) return false;
  const auto a = FileAnswers.front();
  FileAnswers.pop_front();
  if (!a || a->empty()) return false;
  File = a->front();
  return true;
}

bool TScriptedPromptService::SelectFolder(QWidget*, const std::string& Title, std::string& Folder) {
  Requests.push_back({"folder", Title, Folder, mtCustom, {}, nullptr, {}});
  if (FolderAnswers.empty()) return false;
  const auto a = FolderAnswers.front();
  FolderAnswers.pop_front();
  if (!a) return false;
  Folder = *a;
  return true;
}

int TScriptedPromptService::ExecDialog(QDialog* Dialog) {
  Requests.push_back({"dialog", Dialog->windowTitle().toStdString(), {}, mtCustom, {}, Dialog, {}});
  if (!OnDialog) return QDialog::Rejected;
  PlaceOverDialogOwner(Dialog);
  Dialog->show();
  const int r = OnDialog(Dialog);
  Dialog->hide();
  return r;
}

}  // namespace qb::controls
