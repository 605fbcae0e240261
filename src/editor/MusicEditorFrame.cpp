/*
 * Shows a slideshow's background songs as a table and edits the play list behind it. The play list
 * holds the truth: a change to its songs or their order is followed by RebuildList, which makes
 * one row per entry, so that a row's index is also its index in the list. Dropping a dragged row
 * runs the other way, with the list put in the order of the rows. Selecting a row queues one
 * Refresh, which sets the buttons and fills the song fields; an edited field goes straight into
 * the selected song. Opening a sound file goes through ProbeSound, which leaves the file open in
 * the song until FreeSoundObject. Edits finish with Changed, and a long load reports its progress
 * through BusyStep.
 */
#include "editor/MusicEditorFrame.h"

#include <QAction>
#include <QCoreApplication>
#include <QDropEvent>
#include <QEvent>
#include <QHeaderView>
#include <QLabel>
#include <QMenu>
#include <QScrollBar>
#include <QToolBar>
#include <QToolButton>
#include <QTreeWidget>
#include <QVariant>
#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <system_error>

#include "controls/ControlTools.h"
#include "controls/FileDialogs.h"
#include "controls/HeadlineLabel.h"
#include "controls/KelvBitBtn.h"
#include "controls/KelvCxSpinEdit.h"
#include "controls/MusicPropertiesFrame.h"
#include "controls/PromptService.h"
#include "controls/PropertiesListFrame.h"
#include "controls/SubImageList.h"
#include "controls/WorkProgress.h"
#include "core/Format.h"
#include "core/InterfaceFactory.h"
#include "core/TextHelpers.h"
#include "editor/CDAWarningDialog.h"
#include "editor/EditorIcons.h"
#include "editor/MainProperties.h"
#include "media/formats/FileFilters.h"
#include "media/sound/MusicPlayList.h"
#include "platform/FilePaths.h"
#include "platform/ShellOpen.h"
#include "platform/SystemFolders.h"
#include "platform/ui/QtStrings.h"
#include "streams/files/Filenames.h"
#include "streams/plugins/MainApplication.h"
#include "streams/services/ApplicationInfo.h"
#include "streams/services/FileFailureReason.h"
#include "streams/services/FolderManager.h"
#include "streams/settings/ProgramProperties.h"

namespace qb {

using namespace controls;

namespace {

QB_RESOURCESTRING(SAddSongsHint, "Musikstücke hinzufügen")
QB_RESOURCESTRING(SRemoveSongsHint, "ausgewählte Musikstücke entfernen")
QB_RESOURCESTRING(SListenHint, "ausgewähltes Musikstück anhören")
QB_RESOURCESTRING(SMusicSettings, "Musik-Einstellungen")
QB_RESOURCESTRING(SMusicSettingsHint, "generelle Musik-Einstellungen")
QB_RESOURCESTRING(SSongSettings, "Liedeinstellungen")
QB_RESOURCESTRING(SPlayList, "Titelliste")
QB_RESOURCESTRING(SNewPlayList, "Neue Titelliste")
QB_RESOURCESTRING(SNewPlayListHint, "Neue Titelliste beginnen (alle bestehenden Einträge entfernen)")
QB_RESOURCESTRING(SImportPlayList, "Titelliste importieren")
QB_RESOURCESTRING(SSavePlayList, "Titelliste speichern")
QB_RESOURCESTRING(SSavePlayListHint, "Titelliste abspeichern")
QB_RESOURCESTRING(SMoveUp, "Nach oben")
QB_RESOURCESTRING(SMoveDown, "Nach unten")
QB_RESOURCESTRING(SSongsHeadline, "Hintergrundlieder")
QB_RESOURCESTRING(SColumnNr, "Nr")
QB_RESOURCESTRING(SColumnFile, "Dateiname")
QB_RESOURCESTRING(SColumnLength, "Dauer")
QB_RESOURCESTRING(SLabelVolume, "Lautstärke")
QB_RESOURCESTRING(SLabelStartPos, "Startposition im Lied")
QB_RESOURCESTRING(SLabelEndPos, "Endposition im Lied")
QB_RESOURCESTRING(SLabelEndPosNote, "(0 = bis Ende)")
QB_RESOURCESTRING(SLabelFadeIn, "Lied einblenden")
QB_RESOURCESTRING(SLabelFadeOut, "Lied ausblenden")
QB_RESOURCESTRING(SLabelWaitToStart, "Lied starten nach")
QB_RESOURCESTRING(SLabelWaitForNext, "nächstes Lied starten nach")
QB_RESOURCESTRING(SCrossfadeNote, "(negative Werte für Crossfading möglich)")
QB_RESOURCESTRING(SChooseMusic, "Musik auswählen")
QB_RESOURCESTRING(SSavePlayListTitle, "Playlist speichern")
QB_RESOURCESTRING(SDownloadLink, "GEMA-freie Musik herunterladen")
QB_RESOURCESTRING(SAllSupported, "Alle unterstützten Formate")
QB_RESOURCESTRING(SAllFiles, "Alle Dateien")

// Why a file the user chose did not open as a song: not there, a folder, empty, or not music.
std::string WhyNotASong(const std::string& File) {
  // The overload with an error code keeps a bad path from throwing here. ENOENT stands in when the
  // status says that nothing is there but no error came with it.
  std::error_code ec;
  const std::filesystem::file_status status = std::filesystem::status(File, ec);
  if (ec || !std::filesystem::exists(status)) return SystemErrorReason(ec ? ec.value() : ENOENT);
  if (std::filesystem::is_directory(status)) return LoadResString(SReasonIsFolder);
  // The order counts: file_size sets the error code before it is tested, so a file whose size
  // cannot be read is not called empty but falls through to the last reason. Only regular files
  // are asked, as a size means little for the other kinds.
  if (std::filesystem::is_regular_file(status) && std::filesystem::file_size(File, ec) == 0 && !ec)
    return LoadResString(SReasonEmpty);
  return LoadResString(SMusicNotASound);
}

// The role under which a row's first column carries the address of its play list entry.
// RebuildList writes it and ApplyRowOrder reads it back to learn the order after a drop.
constexpr int kItemRole = Qt::UserRole + 1;

// The page's design size: smaller, it keeps it (its host scrolls); larger, the list and the
// toolbar take the room.
constexpr int kDesignWidth = 470, kDesignHeight = 380;
// Both heights stay fixed when the page grows; Arrange gives the extra height to the list. At the
// design size the settings start at 380 - 172 = 208.
constexpr int kToolBarHeight = 28, kSettingsHeight = 172;

// Calls OnResize after each resize of the widget it watches.
class TResizeWatch : public QObject {
 public:
  // Parent owns the watch, so it needs no delete, but it must still be installed on the widget
  // with installEventFilter.
  TResizeWatch(QObject* Parent, std::function<void()> OnResize) : QObject(Parent), FOnResize(std::move(OnResize)) {}

 protected:
  // The base class's answer lets the event go on to the widget. A resize event is sent once the
  // widget has its new size, so the callback can read width() and height().
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (Event->type() == QEvent::Resize && FOnResize) FOnResize();
    return QObject::eventFilter(Watched, Event);
  }

 private:
  std::function<void()> FOnResize;
};

// The song list: rows move by dragging (a drag with Ctrl is refused); the page follows the new
// order after each drop.
class TSongList : public QTreeWidget {
 public:
  explicit TSongList(QWidget* Parent) : QTreeWidget(Parent) {}
  std::function<void()> OnRowsMoved;

 protected:
  // Ctrl asks for a copy in a drag, while this list only offers reordering, so the move is refused
  // and the cursor shows it.
  void dragMoveEvent(QDragMoveEvent* Event) override {
    if (Event->modifiers() & Qt::ControlModifier) {
      Event->ignore();
      return;
    }
    QTreeWidget::dragMoveEvent(Event);
  }
  // The key is tested again because Ctrl may have been pressed since the last move event. The base
  // class must move the row first, since the callback reads the new order from the rows.
  void dropEvent(QDropEvent* Event) override {
    if (Event->modifiers() & Qt::ControlModifier) {
      Event->ignore();
      return;
    }
    QTreeWidget::dropEvent(Event);
    if (OnRowsMoved) OnRowsMoved();
  }
};

// Makes one field of the settings panel: seconds as a decimal number in steps of 0.5 shown with
// one decimal, otherwise a whole percentage in steps of 1. The start, end and fade fields are made
// with the limits 0 and 0, because their real upper limit depends on the song and is set by
// FillSongSettings.
TKelvCxSpinEdit* SongField(QWidget* Parent, const char* Name, int X, int Y, bool Seconds, double Min, double Max) {
  auto* e = new TKelvCxSpinEdit(Parent);
  e->setObjectName(Name);
  e->setGeometry(X, Y, 80, 21);
  TKelvCxSpinEditProperties& p = e->Properties();
  p.ValueType = Seconds ? vtFloat : vtInt;
  p.MinValue = Min;
  p.MaxValue = Max;
  p.Increment = Seconds ? 0.5 : 1;
  p.LargeIncrement = 5;
  e->SetDisplayFormat(Seconds ? "s" : "%", Seconds ? 1 : 0, 0, true, true);
  // A value is to be taken over on a step, on Return or when the focus leaves rather than at each
  // key, since each report writes into the song and marks the properties as changed.
  e->SetChangeModes({ocmStep, ocmReturn, ocmLooseFocus});
  e->PropertiesChanged();
  return e;
}

// Uses the same height of 21 as SongField, so a label and a field given the same Y line up.
QLabel* FieldLabel(const std::string& Text, QWidget* Parent, int X, int Y, int W) {
  auto* l = new QLabel(ToQString(Text), Parent);
  l->setGeometry(X, Y, W, 21);
  return l;
}

// The document's file name, handed to CreateThumbnail. It is empty when there is no application
// object or its document does not offer IFilename.
std::string DocumentFileName() {
  Ref<IMainApplication> app = GetMainApplication();
  Ref<IFilename> file = app ? Query<IFilename>(app->GetDocument()) : nullptr;
  return file ? file->GetFilename() : std::string();
}

// The extension includes its dot and is compared without regard to case, so "Track01.cda" matches.
bool IsCDA(const std::string& File) { return platform::UpperCaseAscii(platform::ExtractFileExt(File)) == ".CDA"; }

}  // namespace

// Builds all widgets once at their design positions. No play list is read here; the rows and
// values come with UpdateGUI and Refresh, so the page works with no properties set.
TSlideShowPropertiesMusicEditorFrame::TSlideShowPropertiesMusicEditorFrame() {
  QWidget* page = Widget();
  page->resize(470, 380);
  FMusicIcon = EditorIcon("MUSIC");
  page->setProperty("HelpContext", HelpContext);
  // A member that can be replaced, so that another way of opening songs can be put in. On true the
  // sound object stays open in the item and the caller must free it; on false it is already freed
  // and Capabilities is left as it was, which is why callers start it at 0.
  ProbeSound = [](TMusicPlayListItem* Item, TSoundCapabilities& Capabilities) {
    if (!Item->CreateSoundObject(DocumentRelFilename(Item->Filename()), false)) {
      Item->FreeSoundObject();
      return false;
    }
    Capabilities = Item->SoundObject->Capabilities();
    return true;
  };

  // The toolbar and its actions.
  ToolBar = new QToolBar(page);
  ToolBar->setObjectName("ToolBar");
  ToolBar->setWindowTitle(ToQString(LoadResString(SMusicEditorCaption)));
  ToolBar->setGeometry(0, 0, 470, 28);
  ToolBar->setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
  ToolBar->setIconSize(QSize(16, 16));
  // Actions with only a hint show their picture (or, without one, a short sign).
  std::vector<QAction*> pictureOnly;
  // An empty Text makes an action known by its picture only. Its hint still becomes its text, so
  // that a menu entry has words; without a picture the sign is used instead. The add action thus
  // carries its hint when the PLUS picture is found, and "+" when it is not.
  const auto action = [&](const std::string& Text, const std::string& Hint, const char* Name, const char* Picture,
                          const char* Sign) {
    const QIcon icon = EditorIcon(Picture);
    auto* a = new QAction(icon, ToQString(Text.empty() ? (icon.isNull() ? Sign : Hint) : Text), Widget());
    a->setObjectName(Name);
    a->setToolTip(ToQString(Hint.empty() ? Text : Hint));
    if (Text.empty()) pictureOnly.push_back(a);
    return a;
  };
  act_Add = action({}, LoadResString(SAddSongsHint), "act_Add", "PLUS", "+");
  act_Remove = action({}, LoadResString(SRemoveSongsHint), "act_Remove", "TRASHBIN", "−");
  act_SongSettings = action(LoadResString(SSongSettings), {}, "act_SongSettings", "123", "");
  act_Listen = action({}, LoadResString(SListenHint), "act_Listen", "SPEAKERBLUE", "♪");
  act_MusicSettings =
      action(LoadResString(SMusicSettings), LoadResString(SMusicSettingsHint), "act_MusicSettings", "TOOLS", "");
  act_PlayList = action(LoadResString(SPlayList), {}, "act_PlayList", "EVENTLIST", "");
  act_New = action(LoadResString(SNewPlayList), LoadResString(SNewPlayListHint), "act_New", "PAGE", "");
  act_Import = action(LoadResString(SImportPlayList), {}, "act_Import", "FOLDERPICTURE", "");
  act_Save = action(LoadResString(SSavePlayList), LoadResString(SSavePlayListHint), "act_Save", "DISC", "");
  auto* menu = new QMenu(page);
  menu->addAction(act_New);
  menu->addAction(act_Import);
  menu->addAction(act_Save);
  act_PlayList->setMenu(menu);
  ToolBar->addAction(act_Add);
  ToolBar->addAction(act_Remove);
  ToolBar->addAction(act_SongSettings);
  ToolBar->addSeparator();
  ToolBar->addAction(act_Listen);
  ToolBar->addSeparator();
  ToolBar->addAction(act_MusicSettings);
  ToolBar->addSeparator();
  ToolBar->addAction(act_PlayList);
  // The play list action has no handler of its own, so a click must open its menu at once.
  if (auto* b = qobject_cast<QToolButton*>(ToolBar->widgetForAction(act_PlayList)))
    b->setPopupMode(QToolButton::InstantPopup);
  // The song settings show their caption as a hint: the toolbar has room for two captions.
  if (!act_SongSettings->icon().isNull()) pictureOnly.push_back(act_SongSettings);
  // The button exists only once its action is in the toolbar, so this has to follow the addAction
  // calls. An action without a picture keeps its text, or its button would be blank.
  for (QAction* a : pictureOnly)
    if (auto* b = qobject_cast<QToolButton*>(ToolBar->widgetForAction(a)); b && !a->icon().isNull())
      b->setToolButtonStyle(Qt::ToolButtonIconOnly);
  // The download link is an action of its own (a button drawn as a link): when the toolbar has
  // no room for it, the toolbar's "››" menu offers it like every other button. (A label placed
  // in the toolbar would show there as an empty entry.)
  if (Ref<IApplicationInfo> info = GetApplicationInfoIfAvailable()) {
    // Without a home page address there is nothing to open, so no action is made. The handler
    // below keeps its own copy of the address, as this one ends with the block.
    const std::string url = info->HomePageURL();
    if (!url.empty()) {
      act_Download = new QAction(ToQString(LoadResString(SDownloadLink)), page);
      act_Download->setObjectName("act_Download");
      act_Download->setToolTip(ToQString(url));
      QObject::connect(act_Download, &QAction::triggered, page, [url] { platform::ShellOpen(url); });
      ToolBar->addSeparator();
      ToolBar->addAction(act_Download);
      if (auto* b = qobject_cast<QToolButton*>(ToolBar->widgetForAction(act_Download))) {
        b->setToolButtonStyle(Qt::ToolButtonTextOnly);
        QFont bold = b->font();
        bold.setBold(true);
        b->setFont(bold);
        QPalette pal = b->palette();
        // A tool button draws its text in the ButtonText colour, so the link colour is put there.
        pal.setColor(QPalette::ButtonText, pal.color(QPalette::Link));
        b->setPalette(pal);
        b->setCursor(Qt::PointingHandCursor);
      }
    }
  }

  // The song list under its headline, the move buttons beside it.
  auto* headline = new THeadlineLabel(ToQString(LoadResString(SSongsHeadline)), page);
  lbl_Headline = headline;
  headline->setGeometry(4, 32, 462, 20);
  headline->SetAutoExpand(false);
  // The pointer of the derived type is kept to reach OnRowsMoved further down.
  auto* songs = new TSongList(page);
  lst_Songs = songs;
  lst_Songs->setObjectName("lst_Songs");
  lst_Songs->setGeometry(4, 54, 426, 150);
  lst_Songs->setColumnCount(3);
  lst_Songs->setHeaderLabels({ToQString(LoadResString(SColumnNr)), ToQString(LoadResString(SColumnFile)),
                              ToQString(LoadResString(SColumnLength))});
  lst_Songs->setRootIsDecorated(false);
  lst_Songs->setSelectionMode(QAbstractItemView::ExtendedSelection);
  lst_Songs->setDragDropMode(QAbstractItemView::InternalMove);
  lst_Songs->setDefaultDropAction(Qt::MoveAction);
  lst_Songs->setTextElideMode(Qt::ElideMiddle);
  // The last column would otherwise take the spare width; it should go to the file name, which is
  // set to stretch below.
  lst_Songs->header()->setStretchLastSection(false);
  // The narrow columns keep their design widths unless their captions need more (a longer
  // translation, a larger font): a caption is shown whole.
  lst_Songs->header()->resizeSection(0, std::max(30, lst_Songs->header()->sectionSizeHint(0)));
  lst_Songs->header()->resizeSection(2, std::max(45, lst_Songs->header()->sectionSizeHint(2)));
  lst_Songs->header()->setSectionResizeMode(1, QHeaderView::Stretch);
  {
    // The unfocused selection in the focused selection's colour.
    QPalette pal = lst_Songs->palette();
    pal.setColor(QPalette::Inactive, QPalette::Highlight, pal.color(QPalette::Active, QPalette::Highlight));
    pal.setColor(QPalette::Inactive, QPalette::HighlightedText, pal.color(QPalette::Active, QPalette::HighlightedText));
    lst_Songs->setPalette(pal);
  }
  headline->SetExpandableControl(lst_Songs);
  songs->OnRowsMoved = [this] { ApplyRowOrder(); };
  btn_Up = new TKelvBitBtn(page);
  btn_Up->setObjectName("btn_Up");
  // A picture that is not found gives a null image, and the button then shows a text sign instead.
  // The down button does the same.
  if (const QImage up = controls::Bitmap32ToQImage(GetEditorPicture("ARROWUPWARDS").get()); !up.isNull()) {
    btn_Up->SetGlyph(up);
    btn_Up->SetFineGlyph(
        controls::Bitmap32ToQImage(GetEditorPicture(std::string("ARROWUPWARDS") + FinePictureSuffix).get()));
  } else {
    btn_Up->setText("▲");
  }
  btn_Up->setToolTip(ToQString(LoadResString(SMoveUp)));
  btn_Up->setGeometry(436, 54, 25, 25);
  btn_Down = new TKelvBitBtn(page);
  btn_Down->setObjectName("btn_Down");
  if (const QImage down = controls::Bitmap32ToQImage(GetEditorPicture("ARROWDOWN").get()); !down.isNull()) {
    btn_Down->SetGlyph(down);
    btn_Down->SetFineGlyph(
        controls::Bitmap32ToQImage(GetEditorPicture(std::string("ARROWDOWN") + FinePictureSuffix).get()));
  } else {
    btn_Down->setText("▼");
  }
  btn_Down->setToolTip(ToQString(LoadResString(SMoveDown)));
  btn_Down->setGeometry(436, 84, 25, 25);

  // The settings of the selected song.
  pnl_SongSettings = new QWidget(page);
  pnl_SongSettings->setObjectName("pnl_SongSettings");
  pnl_SongSettings->setGeometry(4, 208, 462, 172);
  FieldLabel(LoadResString(SLabelVolume), pnl_SongSettings, 0, 0, 170);
  edt_Volume = SongField(pnl_SongSettings, "edt_Volume", 175, 0, false, 0, 100);
  edt_Volume->Properties().LargeIncrement = 5;
  // This label and the one for the fade-out are kept as members because FillSongSettings greys
  // them together with their fields.
  lbl_StartPos = FieldLabel(LoadResString(SLabelStartPos), pnl_SongSettings, 0, 24, 170);
  edt_StartPos = SongField(pnl_SongSettings, "edt_StartPos", 175, 24, true, 0, 0);
  FieldLabel(LoadResString(SLabelEndPos), pnl_SongSettings, 0, 48, 170);
  edt_EndPos = SongField(pnl_SongSettings, "edt_EndPos", 175, 48, true, 0, 0);
  FieldLabel(LoadResString(SLabelEndPosNote), pnl_SongSettings, 262, 48, 200);
  FieldLabel(LoadResString(SLabelFadeIn), pnl_SongSettings, 0, 72, 170);
  edt_FadeIn = SongField(pnl_SongSettings, "edt_FadeIn", 175, 72, true, 0, 0);
  lbl_FadeOut = FieldLabel(LoadResString(SLabelFadeOut), pnl_SongSettings, 0, 96, 170);
  edt_FadeOut = SongField(pnl_SongSettings, "edt_FadeOut", 175, 96, true, 0, 0);
  FieldLabel(LoadResString(SLabelWaitToStart), pnl_SongSettings, 0, 124, 170);
  // The two waiting times are not bound by the song's length, and may be negative so that songs
  // overlap. The largest value, 99999 s, is 99,999,000 ms and fits the 32-bit field it is stored
  // in.
  edt_WaitToStart = SongField(pnl_SongSettings, "edt_WaitToStart", 175, 124, true, -99999, 99999);
  FieldLabel(LoadResString(SLabelWaitForNext), pnl_SongSettings, 0, 148, 170);
  edt_WaitForNext = SongField(pnl_SongSettings, "edt_WaitForNext", 175, 148, true, -99999, 99999);
  // The brace spans both waiting times: the rows run from 124 to 148 + 21 = 169, the brace from
  // 122 to 170. FieldLabel makes labels 21 high, so the height is set afterwards.
  auto* brace = FieldLabel("}", pnl_SongSettings, 258, 122, 16);
  brace->setFixedHeight(48);
  QFont big = brace->font();
  big.setPointSize(big.pointSize() * 2);
  brace->setFont(big);
  auto* crossfade = FieldLabel(LoadResString(SCrossfadeNote), pnl_SongSettings, 278, 124, 184);
  crossfade->setWordWrap(true);
  crossfade->setFixedHeight(44);
  // Every label shows its caption as its hint.
  for (TControlEnumerator e = GetControlEnumerator(pnl_SongSettings); e.MoveNext();)
    if (auto* label = qobject_cast<QLabel*>(e.GetCurrent())) label->setToolTip(label->text());
  // The handler is attached after the fields have been set up, so that building the page writes to
  // no song. One method serves all seven and tells them apart by their pointers; a new field needs
  // a branch there and a place in the lists of FillSongSettings.
  for (TKelvCxSpinEdit* edit : {edt_Volume, edt_StartPos, edt_EndPos, edt_FadeIn, edt_FadeOut, edt_WaitToStart, edt_WaitForNext})
    edit->Properties().OnValueChanged = [this](TKelvCxSpinEdit* Sender) { SongFieldChanged(Sender); };

  QObject::connect(act_Add, &QAction::triggered, page, [this] { AddSongsAction(); });
  QObject::connect(act_Remove, &QAction::triggered, page, [this] { RemoveSelected(); });
  QObject::connect(act_Listen, &QAction::triggered, page, [this] { Listen(); });
  QObject::connect(act_SongSettings, &QAction::triggered, page, [this] { SongSettingsAction(); });
  // The target page is looked up by its class name, so this page does not depend on its header.
  // The jump needs a surrounding properties list; UpdateGUI hides the action where there is none.
  QObject::connect(act_MusicSettings, &QAction::triggered, page, [this] {
    if (TPropertiesListFrame* frame = FindParentPropertiesListFrame(Widget()))
      frame->GotoPage(ClassRegistry::GetClass("TSlideShowPropertiesMusicPropertiesFrame"));
  });
  QObject::connect(act_New, &QAction::triggered, page, [this] { NewPlayList(); });
  QObject::connect(act_Import, &QAction::triggered, page, [this] { ImportAction(); });
  QObject::connect(act_Save, &QAction::triggered, page, [this] { SaveAction(); });
  QObject::connect(btn_Up, &QPushButton::clicked, page, [this] { MoveSelected(-1); });
  QObject::connect(btn_Down, &QPushButton::clicked, page, [this] { MoveSelected(1); });
  // A rebuild blocks the list's signals, so this reports only selection changes made outside one.
  // The refresh is queued because a single gesture can change the selection several times.
  QObject::connect(lst_Songs, &QTreeWidget::itemSelectionChanged, page, [this] { RequestRefresh(); });
  QObject::connect(lst_Songs, &QTreeWidget::itemDoubleClicked, page, [this] { Listen(); });
  // The shortcut is limited to the list itself, so that Delete in one of the song fields edits the
  // text and does not remove the song.
  auto* del = new QAction(lst_Songs);
  del->setShortcut(QKeySequence::Delete);
  del->setShortcutContext(Qt::WidgetShortcut);
  lst_Songs->addAction(del);
  QObject::connect(del, &QAction::triggered, page, [this] { RemoveSelected(); });

  // This has to come last: Arrange uses the toolbar, headline, list, buttons and panel, so they
  // must exist before the first resize can arrive.
  page->installEventFilter(new TResizeWatch(page, [this] { Arrange(); }));
  Arrange();
}

// Gives spare room to the list and keeps the settings at the bottom. A page of 600 x 500 puts the
// settings at 500 - 172 = 328 and makes the list 600 - 44 = 556 wide and 328 - 4 - 54 = 270 high;
// the design size yields the constructor's 426 x 150. A smaller page is laid out as if it had the
// design size.
void TSlideShowPropertiesMusicEditorFrame::Arrange() {
  QWidget* page = Widget();
  const int w = std::max(page->width(), kDesignWidth), h = std::max(page->height(), kDesignHeight);
  ToolBar->setGeometry(0, 0, w, kToolBarHeight);
  lbl_Headline->setGeometry(4, 32, w - 8, 20);
  const int settingsTop = h - kSettingsHeight;
  lst_Songs->setGeometry(4, 54, w - 44, settingsTop - 4 - 54);
  btn_Up->move(w - 34, 54);
  btn_Down->move(w - 34, 84);
  pnl_SongSettings->setGeometry(4, settingsTop, w - 8, kSettingsHeight);
}

TSlideShowPropertiesMusicEditorFrame::~TSlideShowPropertiesMusicEditorFrame() = default;

// Null when no properties are set or when they are of another type; PlayList passes that on, and
// the methods that use the list test for it.
TMusicProperties* TSlideShowPropertiesMusicEditorFrame::Music() const {
  return dynamic_cast<TMusicProperties*>(FProperties);
}

TMusicPlayList* TSlideShowPropertiesMusicEditorFrame::PlayList() const {
  TMusicProperties* m = Music();
  return m ? m->PlayList() : nullptr;
}

// Rows count from 0 but are shown from 1, so row 0 reads "1.".
std::string TSlideShowPropertiesMusicEditorFrame::RowNumberText(int Row) { return Format("%d.", Row + 1); }

// A negative length means that the length is not known.
std::string TSlideShowPropertiesMusicEditorFrame::LengthText(int32_t PlayLength) {
  return PlayLength < 0 ? std::string("?") : FormatMinutesSeconds(PlayLength);
}

// Runs when the page gets its properties to show. The rebuild drops the selection without a
// signal, so no refresh would follow by itself; the settings and actions are therefore brought in
// line here.
void TSlideShowPropertiesMusicEditorFrame::UpdateGUI() {
  TQtPropertyEditorFrame::UpdateGUI();
  act_MusicSettings->setVisible(FindParentPropertiesListFrame(Widget()) != nullptr);
  RebuildList();
  SetControlEnabledRecursive(pnl_SongSettings, false);
  UpdateActions();
  // Building waveforms opens song files and can take long, so it is done once per frame. The flag
  // is cleared first, so that a UpdateGUI arriving in the meantime does not start it again.
  if (FFirstRefresh) {
    FFirstRefresh = false;
    BuildMissingThumbnails();
  }
}

// Throws the rows away and makes them anew from the play list. The selection is lost and, with the
// signals blocked, nobody is told: the caller must go on with RequestRefresh or UpdateActions, or
// the buttons and fields would still show the earlier selection.
void TSlideShowPropertiesMusicEditorFrame::RebuildList() {
  const int scroll = lst_Songs->verticalScrollBar()->value();
  const QSignalBlocker block(lst_Songs);
  lst_Songs->setUpdatesEnabled(false);
  lst_Songs->clear();
  if (TMusicPlayList* list = PlayList()) {
    for (int32_t i = 0; i < list->Count(); ++i) {
      TMusicPlayListItem* item = list->Items(i);
      // The probe's result is not needed: a song that does not open still gets its row. The sound
      // object is freed right away so that showing a long list does not keep its files open.
      if (!item->GotLength()) {  // the length is determined on first showing
        TSoundCapabilities caps = 0;
        ProbeSound(item, caps);
        item->FreeSoundObject();
      }
      auto* row = new QTreeWidgetItem;
      row->setText(0, ToQString(RowNumberText(i)));
      row->setTextAlignment(0, Qt::AlignRight | Qt::AlignVCenter);
      row->setText(1, ToQString(item->Filename()));
      row->setIcon(1, FMusicIcon);
      row->setToolTip(1, ToQString(item->Filename()));
      row->setText(2, ToQString(LengthText(item->PlayLength())));
      row->setTextAlignment(2, Qt::AlignRight | Qt::AlignVCenter);
      // The row does not own the entry. Its address is stale as soon as the entry is deleted, so a
      // change of the list must be followed by a rebuild before the rows are read for it.
      row->setData(0, kItemRole, QVariant::fromValue(reinterpret_cast<quintptr>(item)));
      // Without the drop flag a row cannot take another one as its child. Dragged rows land
      // between the others and the list stays flat, which ApplyRowOrder needs because it reads
      // top-level rows only.
      row->setFlags(Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled);
      lst_Songs->addTopLevelItem(row);
    }
  }
  lst_Songs->setUpdatesEnabled(true);
  lst_Songs->verticalScrollBar()->setValue(scroll);
}

// Puts off the refresh until the event loop comes round and merges requests: ten selection changes
// in a row give one Refresh. The queued call holds only a weak reference, so it does nothing if
// the frame has gone by then. The flag is cleared before Refresh, so a request made during it is
// queued again and not lost.
void TSlideShowPropertiesMusicEditorFrame::RequestRefresh() {
  if (FRefreshPending) return;
  FRefreshPending = true;
  std::weak_ptr<TSlideShowPropertiesMusicEditorFrame*> alive = FAlive;
  QMetaObject::invokeMethod(
      Widget(),
      [alive] {
        if (std::shared_ptr<TSlideShowPropertiesMusicEditorFrame*> frame = alive.lock()) {
          (*frame)->FRefreshPending = false;
          (*frame)->Refresh();
        }
      },
      Qt::QueuedConnection);
}

// The order matters. UpdateActions enables or disables the whole settings panel, and
// FillSongSettings then switches off single fields that make no sense for this song; the other way
// round they would be enabled again.
void TSlideShowPropertiesMusicEditorFrame::Refresh() {
  UpdateActions();
  FillSongSettings();
}

// The rows come in ascending order. RemoveSelected relies on it, as do the callers that take the
// front one as the first selected song.
std::vector<int> TSlideShowPropertiesMusicEditorFrame::SelectedRows() const {
  std::vector<int> rows;
  for (int i = 0; i < lst_Songs->topLevelItemCount(); ++i)
    if (lst_Songs->topLevelItem(i)->isSelected()) rows.push_back(i);
  return rows;
}

// The song that the fields, listening and the song dialog work on when several are selected. The
// row is checked against the list as well, since the two can differ until the next rebuild.
TMusicPlayListItem* TSlideShowPropertiesMusicEditorFrame::FirstSelectedItem() const {
  const std::vector<int> rows = SelectedRows();
  TMusicPlayList* list = PlayList();
  if (rows.empty() || !list || rows.front() >= list->Count()) return nullptr;
  return list->Items(rows.front());
}

// The fields need exactly one selected song, while removing and listening need at least one. The
// move buttons look at the first selected row, the one MoveSelected moves: with rows 0 and 3 of
// five selected, up is off and down is on.
void TSlideShowPropertiesMusicEditorFrame::UpdateActions() {
  TMusicPlayList* list = PlayList();
  const int count = list ? list->Count() : 0;
  const std::vector<int> rows = SelectedRows();
  act_New->setEnabled(count > 0);
  act_Save->setEnabled(count > 0);
  act_Remove->setEnabled(!rows.empty());
  act_Listen->setEnabled(!rows.empty());
  act_SongSettings->setEnabled(!rows.empty());
  SetControlEnabledRecursive(pnl_SongSettings, rows.size() == 1);
  btn_Up->setEnabled(!rows.empty() && rows.front() > 0);
  btn_Down->setEnabled(!rows.empty() && rows.front() < count - 1);
}

void TSlideShowPropertiesMusicEditorFrame::FillSongSettings() {
  TMusicPlayListItem* item = FirstSelectedItem();
  if (!item) {
    // No song chosen (also after the chosen one was removed): the fields show nothing.
    for (TKelvCxSpinEdit* e :
         {edt_Volume, edt_StartPos, edt_EndPos, edt_FadeIn, edt_FadeOut, edt_WaitToStart, edt_WaitForNext})
      e->ClearSilently();
    return;
  }
  // While this is set SongFieldChanged returns at once, so that showing a song cannot write
  // rounded values back into it or mark the document as changed.
  FFilling = true;
  const int32_t length = item->GetLength();
  TKelvCxSpinEdit* bounded[] = {edt_FadeIn, edt_FadeOut, edt_StartPos, edt_EndPos};
  double upper = 0;
  // A length of -1 is an unknown one. The limit then stays 0, the start position is switched off,
  // and a fade-out is offered only if an end position gives it a point to finish at.
  if (length == -1) {
    edt_StartPos->setEnabled(false);
    edt_FadeOut->setEnabled(item->EndPos != 0);
  } else {
    edt_StartPos->setEnabled(SelectedRows().size() == 1);
    // Cut, not rounded, to the one decimal the fields show, so that the limit does not pass the
    // song's end: 183472 ms gives 183.4 s, where rounding would give 183.5.
    upper = std::trunc(length / 1000.0 * 10.0) / 10.0;
  }
  // The limits are set before the values, so that a value meets the limits of its own song and not
  // those of the song shown before.
  for (TKelvCxSpinEdit* e : bounded) {
    e->SetMinValueSilently(0);
    e->SetMaxValueSilently(upper);
  }
  edt_FadeIn->SetValueSilently(item->FadeInDuration / 1000.0);
  edt_FadeOut->SetValueSilently(item->FadeOutDuration / 1000.0);
  edt_WaitToStart->SetValueSilently(item->WaitToStart / 1000.0);
  edt_WaitForNext->SetValueSilently(item->WaitForNextDelay / 1000.0);
  edt_StartPos->SetValueSilently(item->StartPos / 1000.0);
  edt_EndPos->SetValueSilently(item->EndPos / 1000.0);
  // The volume is stored as 0 to 255 and shown as 0 to 100: 255 shows 100, and 128 gives 50.2 and
  // shows 50.
  edt_Volume->SetValueSilently(std::nearbyint(item->StartVolume * 100.0 / 255.0));
  lbl_StartPos->setEnabled(edt_StartPos->isEnabled());
  lbl_FadeOut->setEnabled(edt_FadeOut->isEnabled());
  FFilling = false;
}

// Writes the one edited field into the first selected song. Values set while FillSongSettings runs
// are ignored, and without a selected song nothing is stored.
void TSlideShowPropertiesMusicEditorFrame::SongFieldChanged(TKelvCxSpinEdit* Edit) {
  if (FFilling) return;
  TMusicPlayListItem* item = FirstSelectedItem();
  if (!item) return;
  // Fields hold seconds, songs milliseconds: 12.5 becomes 12500. Rounding keeps a binary fraction
  // just under the wanted number from losing a millisecond in the cast.
  const auto ms = [Edit] { return static_cast<int32_t>(std::nearbyint(Edit->Value() * 1000.0)); };
  if (Edit == edt_Volume) {
    // The reverse of the display: 50 gives 127.5, which rounds to 128 and shows as 50 again. The
    // clamp comes before the cast, as a number outside 0 to 255 does not fit the byte.
    item->StartVolume = static_cast<uint8_t>(std::clamp(std::nearbyint(Edit->Value() * 255.0 / 100.0), 0.0, 255.0));
  } else if (Edit == edt_StartPos) {
    item->StartPos = ms();
  } else if (Edit == edt_EndPos) {
    item->EndPos = ms();
    // No refresh follows an edited field, so the rule for the fade-out of a song of unknown length
    // is applied here as in FillSongSettings.
    if (item->GetLength() == -1) {
      edt_FadeOut->setEnabled(item->EndPos != 0);
      lbl_FadeOut->setEnabled(item->EndPos != 0);
    }
  } else if (Edit == edt_FadeIn) {
    item->FadeInDuration = ms();
  } else if (Edit == edt_FadeOut) {
    item->FadeOutDuration = ms();
  } else if (Edit == edt_WaitToStart) {
    item->WaitToStart = ms();
  } else if (Edit == edt_WaitForNext) {
    item->WaitForNextDelay = ms();
  }
  // The start and end positions change the playing time shown in the row. Only that cell is
  // rewritten, because a rebuild would drop the selection in the middle of editing.
  if (Edit == edt_StartPos || Edit == edt_EndPos) {
    const std::vector<int> rows = SelectedRows();
    if (!rows.empty()) lst_Songs->topLevelItem(rows.front())->setText(2, ToQString(LengthText(item->PlayLength())));
  }
  Changed();
}

// The folder the user last took music or play lists from, kept in the program's properties; empty
// when those are not available. SetMusicFolder then does nothing.
std::string TSlideShowPropertiesMusicEditorFrame::MusicFolder() const {
  TProgramProperties* props = GetProgramProperties();
  auto* main = props ? props->GetProperties<TMainProperties>() : nullptr;
  return main ? main->MusicDirName : std::string();
}

void TSlideShowPropertiesMusicEditorFrame::SetMusicFolder(const std::string& Folder) {
  TProgramProperties* props = GetProgramProperties();
  if (auto* main = props ? props->GetProperties<TMainProperties>() : nullptr) main->MusicDirName = Folder;
}

void TSlideShowPropertiesMusicEditorFrame::AddSongsAction() {
  const std::string filter = SoundFileDialogFilter(LoadResString(SAllSupported), LoadResString(SAllFiles));
  TOpenDialog dialog(Widget());
  dialog.setObjectName("OpenDialog");
  dialog.Title = LoadResString(SChooseMusic);
  dialog.Filter = filter;
  dialog.MultiSelect = true;
  // Trailing slashes are dropped for the dialog, so "/music/" becomes "/music", but a lone "/"
  // stays as it is.
  std::string folder = MusicFolder();
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  dialog.InitialDir = folder;
  // The folder manager remembers the dialog as "AddMusicDir" (the documents folder at first).
  const bool remembered = InterfaceFactoryAssigned() && TryCreateInterfaceOf<IFolderManager>();
  const bool ok = remembered ? ExecuteRememberingDialog(&dialog, platform::UserDocumentsFolder(), "AddMusicDir")
                             : dialog.Execute();
  if (!ok || dialog.Files.empty()) return;
  AddFiles(dialog.Files);
}

// Takes the files one by one: open, ask for the length where the sound cannot tell it, draw the
// waveform, append. A file that fails or is cancelled is left out and the rest go on. The rows are
// rebuilt once at the end.
void TSlideShowPropertiesMusicEditorFrame::AddFiles(const std::vector<std::string>& Files) {
  TMusicPlayList* list = PlayList();
  if (!list || Files.empty()) return;
  FFileProgress = 0;
  FAddProgress = 0;
  FLastBusyStep = 0;
  WorkProgressStart(Format(LoadResString(SLoadingMusic), 0));
  SetMusicFolder(platform::IncludeTrailingSlash(platform::ExtractFilePath(Files.front())));
  const int count = static_cast<int>(Files.size());
  const std::string document = DocumentFileName();
  std::vector<std::string> refused;  // each: the file in quotes, then why
  for (int i = 0; i < count; ++i) {
    // The share of files already finished. With four files the second starts at 25; when its
    // waveform is half done, the caption below shows 50 / 4 + 25 = 37.5, rounded to 38.
    FAddProgress = static_cast<float>(std::nearbyint(static_cast<double>(i) / count * 100.0));
    const std::string& file = Files[static_cast<std::size_t>(i)];
    // CD tracks are not opened at all: the user gets a warning for each, and they do not appear in
    // the message about refused files.
    if (IsCDA(file)) {
      TCDAWarningDialog warning(Widget()->window());
      GetPromptService().ExecDialog(&warning);
      continue;
    }
    // The item belongs to this loop until Release hands it to the list, so each continue before
    // that frees it.
    Owned<TMusicPlayListItem> item(New<TMusicPlayListItem>());
    item->SetFilename(file);
    TSoundCapabilities caps = 0;
    const bool probed = ProbeSound(item.get(), caps);
    BusyStep(Format(LoadResString(SLoadingMusic), static_cast<int>(std::nearbyint(FAddProgress))), true);
    if (!probed) {
      // Not added; the user learns why once all files were tried.
      refused.push_back("\"" + file + "\"\n" + WhyNotASong(DocumentRelFilename(file)));
      continue;
    }
    // The capabilities are a set of bits, with the constant as the bit's number. A sound that
    // cannot report its length goes through the song dialog, where the user can give one;
    // cancelling it leaves the song out.
    bool append = (caps & (1u << scCanGetLength)) != 0;
    if (!append) append = RunSongDialog(item.get());
    if (!append) {
      item->FreeSoundObject();
      continue;
    }
    if (caps & (1u << scCanCreateThumbnail)) {
      item->CreateThumbnail(document, [this, count](TMusicPlayListItem*, double Fraction) {
        FFileProgress = static_cast<float>(std::min(Fraction * 100.0, 100.0));
        BusyStep(Format(LoadResString(SLoadingMusic),
                        static_cast<int>(std::nearbyint(FFileProgress / count + FAddProgress))),
                 false);
      });
    }
    // Freed only after the waveform has been made from it, and before the song joins the list, so
    // that listed songs do not hold their files open.
    item->FreeSoundObject();
    list->Add(item.Release());
    BusyStep({}, true);
  }
  WorkProgressStop();
  RebuildList();
  RequestRefresh();
  Changed();
  if (!refused.empty()) {
    std::string text = LoadResString(SMusicNotAdded);
    for (const std::string& entry : refused) text += "\n\n" + entry;
    GetPromptService().MessageBox(Widget()->window(), "", text, mtWarning, {mbOK});
  }
}

// Shows progress and lets the window repaint. Unless forced, calls closer together than
// BusyStepInterval are skipped, as waveform progress can arrive very often; the steady clock is
// not upset by a change of the system time. User input is held back so that nobody edits the list
// during the load, but queued calls such as a requested refresh can run here, so list and members
// must be in order at each call.
void TSlideShowPropertiesMusicEditorFrame::BusyStep(const std::string& Caption, bool Force) {
  const int64_t now =
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
  if (!Force && now - FLastBusyStep < BusyStepInterval) return;
  FLastBusyStep = now;
  WorkProgressUpdate(Caption);
  QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
}

// Lets the user set the song's file and length; false means cancelled. After true the sound object
// may still be open, which the callers use for the waveform before they free it.
bool TSlideShowPropertiesMusicEditorFrame::RunSongDialog(TMusicPlayListItem* Item) {
  TSongInfoForm form(Widget()->window());
  // Read before the probe and written back after it, so the dialog starts from the length the song
  // had, whatever opening the file does to it.
  const int32_t length = Item->GetLength();
  TSoundCapabilities caps = 0;
  ProbeSound(Item, caps);
  Item->SetTotalLength(length);
  form.SetSong(Item);
  if (!form.Execute()) return false;
  // Another file needs its own sound object, so it is probed again. The dialog's length is written
  // after that, so the probe cannot replace what the user entered.
  if (form.FileName() != Item->Filename()) {
    Item->SetFilename(form.FileName());
    ProbeSound(Item, caps);
  }
  Item->SetTotalLength(form.Length());
  return true;
}

// Works on the first selected song. The waveform is made again because the dialog may have changed
// the file, and the rebuild shows the new name and length.
void TSlideShowPropertiesMusicEditorFrame::SongSettingsAction() {
  TMusicPlayListItem* item = FirstSelectedItem();
  if (!item || !RunSongDialog(item)) return;
  WorkProgressStart({});
  item->CreateThumbnail(DocumentFileName(), {});
  WorkProgressStop();
  item->FreeSoundObject();
  RebuildList();
  RequestRefresh();
  Changed();
}

void TSlideShowPropertiesMusicEditorFrame::RemoveSelected() {
  TMusicPlayList* list = PlayList();
  if (!list) return;
  const std::vector<int> rows = SelectedRows();
  // Goes from the last row to the first, because deleting an entry moves the later ones up. With
  // rows 1 and 3, deleting 1 first would turn 3 into 2 and the wrong song would go.
  for (auto it = rows.rbegin(); it != rows.rend(); ++it)
    if (*it < list->Count()) list->Delete(*it);
  RebuildList();
  RequestRefresh();
  Changed();
}

// Moves the first selected song by Delta rows, -1 for up and 1 for down; at either end nothing
// happens and nothing is marked as changed.
void TSlideShowPropertiesMusicEditorFrame::MoveSelected(int Delta) {
  TMusicPlayList* list = PlayList();
  const std::vector<int> rows = SelectedRows();
  if (!list || rows.empty()) return;
  const int from = rows.front(), to = from + Delta;
  if (to < 0 || to >= list->Count()) return;
  list->Move(from, to);
  RebuildList();
  // The rebuild dropped the selection, so the moved song is selected again at its new row and
  // repeated clicks keep moving it. The signals are blocked because the refresh is requested
  // explicitly below.
  const QSignalBlocker block(lst_Songs);
  lst_Songs->clearSelection();
  lst_Songs->setCurrentItem(lst_Songs->topLevelItem(to));
  lst_Songs->topLevelItem(to)->setSelected(true);
  RequestRefresh();
  Changed();
}

// Here the rows lead and the list follows: it is called after a drop, when the rows are in the new
// order and the list still in the old one.
void TSlideShowPropertiesMusicEditorFrame::ApplyRowOrder() {
  TMusicPlayList* list = PlayList();
  if (!list) return;
  // The new order is gathered from clones in a list of its own. The rows point at entries still
  // owned by the play list, so these must stay alive until all are copied; Assign comes only after
  // the loop, and from then on the addresses in the rows must not be used until the rebuild has
  // renewed them.
  Owned<TMusicPlayList> ordered(New<TMusicPlayList>());
  for (int i = 0; i < lst_Songs->topLevelItemCount(); ++i) {
    auto* item = reinterpret_cast<TMusicPlayListItem*>(lst_Songs->topLevelItem(i)->data(0, kItemRole).value<quintptr>());
    if (item) ordered->Add(item->Clone());
  }
  list->Assign(ordered.get());
  RebuildList();
  SetControlEnabledRecursive(pnl_SongSettings, false);
  UpdateActions();
  Changed();
}

// Empties the list without a question, unlike an import, which asks before it replaces songs.
void TSlideShowPropertiesMusicEditorFrame::NewPlayList() {
  if (TMusicPlayList* list = PlayList()) list->Clear();
  RebuildList();
  RequestRefresh();
  Changed();
}

// The folder is remembered from the last file chosen, before it is known whether a list loads. The
// chosen filter goes along because it helps to decide the format.
void TSlideShowPropertiesMusicEditorFrame::ImportAction() {
  std::string filter;
  BuildFileDialogFilter(LoadResString(SPlayListFileFilter), LoadResString(SAllSupported), LoadResString(SAllFiles),
                        filter, false);
  TFileDialogOptions options;
  options.Title = LoadResString(SImportPlayList);
  options.Filter = FileDialogFilterToQt(filter);
  options.InitialDir = MusicFolder();
  std::vector<std::string> files;
  if (!GetPromptService().OpenFiles(Widget(), options, files) || files.empty()) return;
  SetMusicFolder(platform::IncludeTrailingSlash(platform::ExtractFilePath(files.back())));
  ImportPlayLists(files, options.FilterIndex);
}

void TSlideShowPropertiesMusicEditorFrame::ImportPlayLists(const std::vector<std::string>& Files, int FilterIndex) {
  TMusicPlayList* list = PlayList();
  if (!list) return;
  // Each file is loaded beside the list: one that does not load leaves the songs as they were.
  // Of several, the last one that loads is the new list.
  Owned<TMusicPlayList> chosen;
  std::string chosenFile;
  for (const std::string& file : Files) {
    // Filter 3 means M3U whatever the file is called, 1 and 4 go by the extension, and others mean
    // the program's own format. So "mix.m3u" is read as M3U under filter 1 but by LoadFromFile
    // under filter 2. These numbers follow the order of the entries in the filter text and must
    // change with it.
    const bool m3u = FilterIndex == 3 || ((FilterIndex == 1 || FilterIndex == 4) &&
                                          platform::UpperCaseAscii(platform::ExtractFileExt(file)) == ".M3U");
    Owned<TMusicPlayList> loaded(New<TMusicPlayList>());
    bool ok = false;
    // An exception counts as a list that did not load, so the user gets the same message and the
    // remaining files are still tried.
    try {
      ok = m3u ? loaded->LoadFromM3U(file) : loaded->LoadFromFile(file);
    } catch (const Exception&) {
      ok = false;
    }
    if (ok) {
      chosen = std::move(loaded);
      chosenFile = file;
    } else {
      GetPromptService().MessageBox(Widget(), {}, Format(LoadResString(SCannotLoadPlayList), file), mtError,
                                    TMsgDlgButtons{mbOK});
    }
  }
  // With nothing loaded the method ends before Changed, so a failed import does not mark the
  // properties as changed.
  if (!chosen) return;
  // The songs the user put together are not given up without asking.
  if (list->Count() > 0 &&
      GetPromptService().MessageBox(Widget(), {}, Format(LoadResString(SReplacePlayListQuestion), chosenFile),
                                    mtConfirmation, TMsgDlgButtons{mbYes, mbNo}) != mrYes)
    return;
  list->Assign(chosen.get());
  RebuildList();
  RequestRefresh();
  Changed();
}

void TSlideShowPropertiesMusicEditorFrame::SaveAction() {
  TFileDialogOptions options;
  options.Title = LoadResString(SSavePlayListTitle);
  options.Filter = FileDialogFilterToQt(LoadResString(SPlayListFileFilter));
  options.InitialDir = MusicFolder();
  std::string file;
  if (!GetPromptService().SaveFile(Widget(), options, file) || file.empty()) return;
  SetMusicFolder(platform::IncludeTrailingSlash(platform::ExtractFilePath(file)));
  SavePlayList(file, options.FilterIndex);
}

// The filter decides the format, not the extension: filter 2 writes M3U, others the program's own
// format. A name without an extension gets the matching one, so "mix" becomes "mix.m3u" under
// filter 2, while "mix.txt" keeps its name. The error message shows the name as the user chose it.
// Without a play list the answer is false with no message.
bool TSlideShowPropertiesMusicEditorFrame::SavePlayList(std::string FileName, int FilterIndex) {
  TMusicPlayList* list = PlayList();
  if (!list) return false;
  const std::string chosen = FileName;
  if (platform::ExtractFileExt(FileName).empty()) FileName += FilterIndex == 2 ? ".m3u" : ".ksl";
  bool ok = false;
  try {
    ok = FilterIndex == 2 ? list->SaveToM3U(FileName) : list->SaveToFile(FileName);
  } catch (const Exception&) {
    ok = false;
  }
  if (!ok)
    GetPromptService().MessageBox(Widget(), {}, Format(LoadResString(SCannotSaveFile), chosen), mtCustom,
                                  TMsgDlgButtons{mbOK});
  return ok;
}

// Also called by a double click. Of several selected songs the first is played, and without a
// selection nothing happens.
void TSlideShowPropertiesMusicEditorFrame::Listen() {
  if (TMusicPlayListItem* item = FirstSelectedItem()) PreviewSound(item->Filename(), SongPreviewPart(*item));
}

void TSlideShowPropertiesMusicEditorFrame::BuildMissingThumbnails() {
  TMusicPlayList* list = PlayList();
  if (!list) return;
  const std::string document = DocumentFileName();
  // The progress display is opened at the first song that needs work, so a list whose waveforms
  // are all up to date shows none. The flag also keeps the stop at the end paired with a start.
  bool opened = false;
  const int count = list->Count();
  for (int i = 0; i < count; ++i) {
    TMusicPlayListItem* item = list->Items(i);
    const std::string resolved = DocumentRelFilename(item->Filename());
    if (item->ThumbnailHelper && item->ThumbnailHelper->IsUpToDate(resolved, 0, 0)) continue;
    if (!opened) {
      WorkProgressStart(Format(LoadResString(SLoadingMusic), 0));
      opened = true;
    }
    // Counts the songs passed so far: the third of four shows 100 * 2 / 4 = 50.
    WorkProgressUpdate(Format(LoadResString(SLoadingMusic), static_cast<int>(std::nearbyint(100.0 * i / count))));
    // Caught inside the loop, so that one song that fails neither keeps the later ones from
    // getting theirs nor skips the closing of the progress display.
    try {
      item->CreateThumbnail(document, {});
    } catch (const Exception&) {
      // A song whose waveform cannot be made shows without one.
    }
  }
  if (opened) WorkProgressStop();
}

// The first function registers the page's class, so that it can be found by name, and the second
// takes it out again; the two must name the same class.
Unit MusicEditorFrameUnit{"MusicEditorFrame",
                          [] { ClassRegistry::RegisterClass(TSlideShowPropertiesMusicEditorFrame::StaticClass()); },
                          [] { ClassRegistry::UnRegisterClass(TSlideShowPropertiesMusicEditorFrame::StaticClass()); }};

}  // namespace qb
