#include "shell/HelpFile.h"

#include <QApplication>
#include <QPointer>
#include <QScreen>
#include <QTextBrowser>
#include <QUrl>
#include <QVBoxLayout>

#include <algorithm>
#include <filesystem>

#include "controls/ScreenPlacement.h"
#include "core/Format.h"
#include "core/InterfaceFactory.h"
#include "platform/FilePaths.h"
#include "shell/KelvWebBrowser.h"
#include "streams/services/ApplicationInfo.h"
#include "streams/services/DirManager.h"

namespace qb::shell {

namespace {

QPointer<THelpViewer> gViewer;  // main thread only

bool IsFile(const std::string& Path) {
  std::error_code ec;
  return std::filesystem::is_regular_file(Path, ec);
}

// The window a handle names, or the window the user works in.
QWidget* OwnerOf(uintptr_t Handle) {
  QWidget* w = Handle ? QWidget::find(static_cast<WId>(Handle)) : nullptr;
  if (!w) w = QApplication::activeModalWidget();
  if (!w) w = QApplication::activeWindow();
  return w ? w->window() : nullptr;
}

void Open(uintptr_t Handle, const std::string& Name, const std::string& HelpFile) {
  const std::string file = ResolveHelpFile(HelpFile);
  THelpViewer::Show(OwnerOf(Handle), HelpPageFor(file, Name), file);
}

}  // namespace

std::string ResolveHelpFile(const std::string& HelpFile) {
  std::string file = HelpFile;
  if (file.empty())
    if (Ref<IApplicationInfo> info = TryGetApplicationInfo()) file = info->HelpFile();
  if (file.empty() || file.front() == '/') return file;
  std::string home;
  if (Ref<IDirManager> dirs = TryCreateInterfaceOf<IDirManager>()) home = dirs->GetDir("HomeDir", 0);
  if (home.empty()) home = ProgramDir();
  if (!home.empty() && home.back() != '/') home += '/';
  return home + file;
}

std::string HelpPageFor(const std::string& HelpFile, const std::string& Name) {
  if (Name.empty() || Name == "0" || HelpFile.empty()) return HelpFile;
  // A name is one file of the page folder, never a way out of it.
  if (Name.find('/') != std::string::npos || Name.find('\\') != std::string::npos || Name == "." || Name == "..")
    return HelpFile;
  const std::string ext = platform::ExtractFileExt(HelpFile);
  const std::string folder = HelpFile.substr(0, HelpFile.size() - ext.size()) + "/";
  std::string page = folder + Name;
  if (platform::ExtractFileExt(Name).empty()) page += ext.empty() ? ".html" : ext;
  return IsFile(page) ? page : HelpFile;
}

QRect HelpViewerPlace(const QRect& Owner, const QRect& Screen, QSize Size) {
  Size = Size.boundedTo(Screen.size());
  QRect place(QPoint(0, 0), Size);
  if (Owner.right() + Size.width() <= Screen.right())
    place.moveLeft(Owner.right() + 1);
  else if (Owner.left() - Size.width() >= Screen.left())
    place.moveRight(Owner.left() - 1);
  else
    place.moveRight(Screen.right());
  place.moveTop(Owner.top());
  place.moveLeft(std::clamp(place.left(), Screen.left(), Screen.right() - Size.width() + 1));
  place.moveTop(std::clamp(place.top(), Screen.top(), Screen.bottom() - Size.height() + 1));
  return place;
}

namespace {

// Puts the help window beside the window it belongs to (the window the user works in when it
// has none), on that window's screen.
void PlaceHelpViewer(THelpViewer* Viewer, QWidget* Owner) {
  QWidget* beside = Owner ? Owner : QApplication::activeWindow();
  if (beside == Viewer) beside = nullptr;
  QScreen* screen = beside ? beside->screen() : Viewer->screen();
  if (!screen) screen = QGuiApplication::primaryScreen();
  if (!screen) return;
  const QRect area = screen->availableGeometry();
  const QRect owner = beside && beside->isVisible() ? beside->frameGeometry() : QRect(area.topLeft(), QSize(0, 0));
  // The frame the window manager adds is known once the window showed; before, a title bar's
  // worth is kept free. A window's position is its frame's.
  QMargins frame(0, 32, 0, 0);
  if (Viewer->isVisible()) {
    const QRect outer = Viewer->frameGeometry(), inner = Viewer->geometry();
    frame = QMargins(inner.left() - outer.left(), inner.top() - outer.top(), outer.right() - inner.right(),
                     outer.bottom() - inner.bottom());
  }
  const QRect place = HelpViewerPlace(owner, area, Viewer->size().grownBy(frame));
  Viewer->resize(place.size().shrunkBy(frame));
  Viewer->move(place.topLeft());
}

}  // namespace

THelpViewer::THelpViewer(QWidget* Owner) : QWidget(Owner, Qt::Tool) {
  setObjectName("HelpViewer");
  setAttribute(Qt::WA_DeleteOnClose);
  setWindowTitle(QString::fromStdString(LoadResString(SHelpViewerCaption)));
  resize(520, 600);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  FBrowser = new TKelvWebBrowser(this);
  FBrowser->SetAllowContextMenu(true);
  layout->addWidget(FBrowser->Widget());
}

THelpViewer::~THelpViewer() { delete FBrowser; }

THelpViewer* THelpViewer::Current() { return gViewer.data(); }

THelpViewer* THelpViewer::Show(QWidget* Owner, const std::string& Page, const std::string& HelpFile) {
  // A window that shows stays where the user has it.
  const bool shown = gViewer && gViewer->isVisible();
  if (gViewer && gViewer->parentWidget() != Owner) {
    // Kept over the window that asks now: a window of another owner would be locked by a modal
    // dialog (or go with a dialog that closed).
    const QRect geometry = gViewer->geometry();
    gViewer->setParent(Owner, Qt::Tool);
    gViewer->setGeometry(geometry);
  }
  if (!gViewer) {
    gViewer = new THelpViewer(Owner);
    // A window of no owner goes when the program ends (one with an owner goes with it).
    if (QCoreApplication* app = QCoreApplication::instance())
      QObject::connect(app, &QCoreApplication::aboutToQuit, gViewer.data(), &QObject::deleteLater);
  }
  if (IsFile(Page)) {
    gViewer->FBrowser->Navigate(QUrl::fromLocalFile(QString::fromStdString(Page)).toString().toStdString());
  } else {
    // Not installed: say so in the window rather than open nothing.
    const QString text = QString::fromStdString(ResFmt(SHelpFileMissing, HelpFile)).toHtmlEscaped();
    if (auto* view = qobject_cast<QTextBrowser*>(gViewer->FBrowser->Widget()))
      view->setHtml(QStringLiteral("<p>%1</p>").arg(text));
  }
  if (!shown) PlaceHelpViewer(gViewer.data(), Owner);
  gViewer->show();
  // The place above counted a frame of a title bar only; the window manager's borders are known
  // once it framed the window, and the window is kept wholly on the screen with them.
  if (!shown) controls::KeepOnScreen(gViewer.data());
  gViewer->raise();
  gViewer->activateWindow();
  return gViewer.data();
}

void THelpFile::ShowHelp(uintptr_t Handle, const std::string& HelpContext, const std::string& HelpFile) {
  Open(Handle, HelpContext, HelpFile);
}

void THelpFile::ShowHelpTopic(uintptr_t Handle, const std::string& TopicID, const std::string& HelpFile) {
  Open(Handle, TopicID, HelpFile);
}

}  // namespace qb::shell
