// A user's story about the compose page's panes, with the program on an X server of its own (run
// under run-under-xvfb), in English, the mouse moved by xdotool as a user moves it:
//   1. ten pictures added from a folder; in the "Picture list" the first picture is dragged
//      slowly below the third: while all pictures are selected (as the insertion leaves them) no
//      marker shows over the dragged selection and nothing moves; with the first alone selected
//      a drop marker shows under the third row while the mouse rests there, and the picture
//      lands there; in a small "Thumbnails" pane, scrolled to its end, a picture is dragged onto
//      the right of another and rests there a while: the view stays where it is and the picture
//      lands where it was aimed;
//   2. the "Caption" pane closed with its close button is gone, and the menu of a pane's title
//      lists every pane, "Caption" unchecked; after a restart it is still closed and the menu
//      brings it back, docked, and a picture's caption is typed into it; the start after that
//      shows it again;
//   3. pictures with a camera's long names added: the "Picture list" shows every name whole in
//      its object column, and a wider window widens that column, the others kept as they were;
//   4. the "Thumbnails" scrolled to the end of a show of sixty pictures, a show of ten opened: the
//      pane shows the ten at once;
//   5. a picture selected and captioned, the "Settings" page and back: the page is as it was left,
//      the picture selected in the "Picture list" and the "Thumbnails", shown in the "Preview",
//      its caption in the "Caption" editor;
//   6. a saved show with every picture selected: the "Caption" pane says that what is typed goes
//      to all of them, and Tab and Shift+Tab in it move the focus on and change no caption;
//   7. a show reopened with every picture selected: a click on a thumbnail selects that picture in
//      the "Picture list" too, and after its removal with the "Remove" button both panes
//      highlight only what is selected, which the next removal takes;
//   8. the show played in the "Preview" on the GPU player with F7: Space pauses and goes on, A and K
//      open the catalog of its pictures while it goes on, the right arrow goes to the next
//      picture, a click into the picture brings the keys back from another pane, Escape ends it;
//   9. in the "Picture list" a picture dropped on the upper half of a row lands before it, and
//      files dragged from another program onto the empty part of the "Thumbnails" are added;
//  10. Tab reaches the page buttons, and Space or Return opens their pages;
//  11. the "Thumbnails" closed and opened again, the "Preview" floated (framed by the window
//      manager) and docked again: each comes back at the size and place it had; "Fixed" keeps the
//      floating "Preview" from docking;
//  12. "Add folders" into an empty show, at its end and after a selected picture: the "Preview"
//      shows the picture added last, which has the focus;
//  13. a camera-size photograph captioned with three lines played with F7: from its first frame
//      the GPU player shows the photograph with its caption on it, never the caption alone.
//  14. in the "Thumbnails" as in the "Picture list", a click and Ctrl+End or Ctrl+Home select one
//      picture; two selected pictures of different captions and keywords show neither in the
//      "Caption" pane and a keywords pane, and what is typed becomes both pictures' whole
//      caption or keywords.
//  15. the "Preview" closed, another picture clicked in the "Picture list", the "Preview" brought
//      back and the show saved and opened again: the "Preview" shows the picture both lists
//      select.
// Screenshots land below $QB_TEST_TMP/panes-story/.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDockWidget>
#include <QDrag>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QHeaderView>
#include <QImage>
#include <QLabel>
#include <QListWidget>
#include <QMainWindow>
#include <QMenu>
#include <QMimeData>
#include <QMouseEvent>
#include <QPainter>
#include <QPixmap>
#include <QPlainTextEdit>
#include <QPointer>
#include <QProcess>
#include <QProcessEnvironment>
#include <QPushButton>
#include <QScreen>
#include <QScrollBar>
#include <QStyleOptionViewItem>
#include <QTimer>
#include <QToolBar>
#include <QUrl>
#include <QtTest/QTest>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <string>
#include <utility>
#include <vector>

#include "../../player_gpuwindow/PinLibraries.h"
#include "app/BuiltInLayouts/BuiltInLayouts.h"
#include "app/QuillborneProgram.h"
#include "app/ScreenSaverMainForm.h"
#include "catalog/CatalogView.h"
#include "catalog/SlideShowCatalog.h"
#include "catalog/SlideShowObjectPropertyViews.h"
#include "catalog/SlideShowPlayerCatalogForm.h"
#include "catalog/SlideShowTree.h"
#include "catalog/SlideShowTreeView.h"
#include "common/AppEnvironment.h"
#include "common/WindowDriving.h"
#include "controls/DirectoryPickers.h"
#include "controls/PromptService.h"
#include "core/InterfaceLists.h"
#include "core/TextHelpers.h"
#include "designer/PreviewWindowView.h"
#include "document/DocumentIntf.h"
#include "document/PlayableSlideShowObject.h"
#include "document/SlideShow.h"
#include "editor/DevExpressViewManager.h"
#include "editor/EditorIntf.h"
#include "editor/EmbeddedPreview.h"
#include "editor/SlideShowAppForm.h"
#include "pictureobjects/PictureIntf.h"
#include "platform/FilePaths.h"
#include "platform/Processes.h"
#include "player/BaseSlideShowPlayer.h"
#include "player/gpuwindow/QtGpuWindow.h"
#include "player/ui/DXPlayerWindow.h"
#include "saverbuild/ScreenSaverWizard.h"
#include "shell/CreateSlideShowFrame.h"
#include "shell/LanguageBox.h"
#include "shell/Languages.h"
#include "streams/files/Filenames.h"
#include "streams/plugins/EditorServices.h"
#include "streams/plugins/MainApplication.h"

namespace qb {
namespace {

namespace fs = std::filesystem;
using test::ClickAt;
using test::FindOfClass;
using test::XDoTool;

constexpr int kPictures = 10;

// "Picture 01.jpg" to "Picture 10.jpg": names in the order of their numbers.
std::string Name(int Number) { return (Number < 10 ? "Picture 0" : "Picture ") + std::to_string(Number) + ".jpg"; }

// Small pictures of different colours in a folder of their own, one for each name.
struct TPanesMaterial {
  fs::path Dir;
  explicit TPanesMaterial(const std::vector<std::string>& Names) {
    std::string tmpl = (test::TestTempRoot() / "panes-story-material-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("no temp folder");
    Dir = tmpl;
    for (int i = 0; i < static_cast<int>(Names.size()); ++i) {
      QImage image(320, 240, QImage::Format_RGB32);
      image.fill(QColor::fromHsv(i * 36, 180, 220));
      // As many white squares as the picture's number (no text: there is no font before the
      // program's application object exists).
      QPainter p(&image);
      for (int k = 0; k <= i; ++k) p.fillRect(10 + (k % 4) * 78, 10 + (k / 4) * 78, 62, 62, Qt::white);
      p.end();
      image.save(QString::fromStdString((Dir / Names[static_cast<std::size_t>(i)]).string()), "JPEG", 90);
    }
  }
  ~TPanesMaterial() {
    std::error_code ec;
    fs::remove_all(Dir, ec);
  }
};

// "Picture 01.jpg" to "Picture 10.jpg".
TPanesMaterial& PanesMaterial() {
  static TPanesMaterial m([] {
    std::vector<std::string> names;
    for (int i = 1; i <= kPictures; ++i) names.push_back(Name(i));
    return names;
  }());
  return m;
}

// Names as cameras, phones and people give them, of ordinary length.
const std::vector<std::string> kCameraNames = {"IMG_20260714_183245.jpg", "Holiday at the lake 014.jpg", "DSC04417.JPG",
                                               "20260803_091512.jpg"};

TPanesMaterial& CameraMaterial() {
  static TPanesMaterial m(kCameraNames);
  return m;
}

fs::path PanesShotFolder() {
  const fs::path folder = test::TestTempRoot() / "panes-story";
  fs::create_directories(folder);
  return folder;
}

// The whole screen as the X server shows it (popup menus included).
void PanesShot(const std::string& Name) {
  const fs::path file = PanesShotFolder() / Name;
  EXPECT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromStdString(file.string()), "PNG"))
      << file;
  std::cout << "screenshot: " << file.string() << "\n";
}

// The page's pane of that title; null when it is closed.
QDockWidget* Pane(shell::TfraScreenSaverCreateSlideShow* Page, const QString& Title) {
  for (QDockWidget* d : Page->AppForm()->findChildren<QDockWidget*>())
    if (d->windowTitle() == Title && !d->isHidden()) return d;
  return nullptr;
}

// A slow drag with the left button from From to To (screen coordinates): the button pressed,
// the mouse moved in small steps for about two seconds, then resting on To for RestSeconds with
// the small movements of a hand that holds still, before the button is let go.
QStringList SlowDrag(QPoint From, QPoint To, double RestSeconds) {
  QStringList a{"mousemove", QString::number(From.x()), QString::number(From.y()), "sleep", "0.2", "mousedown", "1"};
  const int steps = 24;
  for (int i = 1; i <= steps; ++i) {
    const QPoint p = From + (To - From) * i / steps;
    a << "sleep"
      << "0.08"
      << "mousemove" << QString::number(p.x()) << QString::number(p.y());
  }
  for (int i = 0; i < int(RestSeconds / 0.1); ++i)
    a << "sleep"
      << "0.1"
      << "mousemove" << QString::number(To.x() + i % 2) << QString::number(To.y());
  a << "sleep"
    << "0.1"
    << "mouseup"
    << "1";
  return a;
}

// The file names of the show's objects in their order.
std::vector<std::string> Order(TSlideShow* Show) {
  std::vector<std::string> names;
  for (int32_t i = 0; Show && i < Show->Objects()->Count(); ++i)
    if (Ref<IFilename> f = Query<IFilename>(Ref<IInterface>(Show->Objects()->GetSlideShowObject(i)->AsIInterface())))
      names.push_back(platform::ExtractFileName(f->GetFilename()));
  return names;
}

std::vector<std::string> Names(std::initializer_list<int> Numbers) {
  std::vector<std::string> names;
  for (int n : Numbers) names.push_back(Name(n));
  return names;
}

// The show's captions in its order.
std::vector<std::string> Captions(TSlideShow* Show) {
  std::vector<std::string> captions;
  for (int32_t i = 0; Show && i < Show->Objects()->Count(); ++i)
    if (Ref<IText> t = Query<IText>(Ref<IInterface>(Show->Objects()->GetSlideShowObject(i)->AsIInterface())))
      captions.push_back(t->GetText());
  return captions;
}

bool ShowModified() {
  Ref<IMainApplication> app = GetMainApplication();
  Ref<IDocumentModifyObserver> modified = app ? Query<IDocumentModifyObserver>(app->GetDocument()) : nullptr;
  return modified && modified->IsModified();
}

// ---- the fixture

class PanesStory : public ::testing::Test {
 protected:
  void SetUp() override {
    (void)PanesMaterial();
    RegisterBuiltInLayouts();
    FStartHook =
        platform::SetStartProgramHook([](const std::string&, const std::vector<std::string>&) { return true; });
    Prompts.OnDialog = [this](QDialog* Dialog) { return AnswerDialog(Dialog); };
  }
  void TearDown() override { platform::SetStartProgramHook(FStartHook); }

  // Runs the program; the driver gets the compose page once the window is shown.
  int Run(const std::function<void(shell::TScreenSaverMainForm*, shell::TfraScreenSaverCreateSlideShow*)>& Driver) {
    FArgs = {"quillborne"};
    FArgv.clear();
    for (std::string& a : FArgs) FArgv.push_back(a.data());
    FArgv.push_back(nullptr);
    bool driven = false;
    const int code = RunQuillborne(static_cast<int>(FArgs.size()), FArgv.data(), [&](QWidget* Window) {
      auto* main = dynamic_cast<shell::TScreenSaverMainForm*>(Window);
      EXPECT_NE(main, nullptr);
      if (main) {
        Window->move(0, 0);
        Window->resize(1024, 740);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(Window));
        main->SwitchPage(shell::ComposePageClass);
        QTest::qWait(200);
        auto* page = dynamic_cast<shell::TfraScreenSaverCreateSlideShow*>(main->Frame());
        EXPECT_NE(page, nullptr);
        if (page) Driver(main, page);
        driven = true;
        test::PinLoadedLibraries();
      }
      test::CloseUnsaved(Window, Prompts);
    });
    EXPECT_TRUE(driven);
    return code;
  }

  int AnswerDialog(QDialog* Dialog) {
    if (auto* language = dynamic_cast<shell::TfrmStartLanguageSelection*>(Dialog)) {
      QListWidget* list = language->LanguageList();
      for (int i = 0; i < list->count(); ++i)
        if (list->item(i)->data(Qt::UserRole).toInt() == LANG_ID_ENGLISH) list->setCurrentRow(i);
      return int(QDialog::Accepted);
    }
    if (auto* folder = dynamic_cast<controls::TAddDirectoryForm*>(Dialog)) {
      folder->SetSearchDir(QString::fromStdString(AddFolder.string()));
      folder->SetFileTypes(controls::ftPicture);
      folder->SetRecursiveAdd(false);
      folder->SetInsertPosition(InsertAfterSelected ? controls::ipAfterSelectedObject : controls::ipAtSlideShowEnd);
      folder->ClickOK();
      return folder->result();
    }
    ADD_FAILURE() << "an unexpected dialog: " << Dialog->metaObject()->className() << " \""
                  << Dialog->windowTitle().toStdString() << "\"";
    return int(QDialog::Rejected);
  }

  // Adds the picture folder, saves the show once every thumbnail is made (so that the file holds
  // them all) and opens it again: a saved show with every picture selected, as adding a folder
  // leaves them, unchanged after opening. Answers the show.
  TSlideShow* SavedShowWithEveryPictureSelected(shell::TScreenSaverMainForm* Main,
                                                shell::TfraScreenSaverCreateSlideShow* Page) {
    Page->AddDirectoryAction()->trigger();
    TSlideShow* show = Main->SlideShow();
    EXPECT_NE(show, nullptr);
    if (!show) return nullptr;
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          for (int32_t i = 0; i < show->Objects()->Count(); ++i) {
            Ref<IThumbnail> t =
                Query<IThumbnail>(Ref<IInterface>(show->Objects()->GetSlideShowObject(i)->AsIInterface()));
            if (!t || !t->ThumbnailCreated()) return false;
          }
          return true;
        },
        30000))
        << "the thumbnails are not made";
    const std::string saved = (FEnv.Scratch().Path() / "Selected.kfd").string();
    Prompts.FileAnswers.push_back(std::vector<std::string>{saved});
    Page->SaveSlideShowAsAction()->trigger();
    Page->NewAction()->trigger();
    EXPECT_TRUE(Page->LoadSlideShowFromFile(saved));
    show = Main->SlideShow();
    EXPECT_EQ(show ? show->Objects()->Count() : 0, kPictures);
    return show;
  }

  // Right-clicks the title of the pane and answers the menu that opens (null when none does).
  QMenu* OpenPaneMenu(QDockWidget* Pane) {
    EXPECT_TRUE(XDoTool(ClickAt(Pane->mapToGlobal(QPoint(Pane->width() / 3, 8)), 3)));
    // Kept over the wait: a guarded pointer (a menu closed meanwhile may be deleted).
    QPointer<QMenu> menu;
    (void)QTest::qWaitFor(
        [&] {
          menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
          return menu && menu->isVisible();
        },
        10000);
    QTest::qWait(200);
    return menu.data();
  }

  // The menu's entries: caption and whether it is checked.
  static std::vector<std::pair<std::string, bool>> Entries(QMenu* Menu) {
    std::vector<std::pair<std::string, bool>> entries;
    for (QAction* a : Menu->actions()) entries.emplace_back(a->text().toStdString(), a->isChecked());
    return entries;
  }

  test::AppEnvironment FEnv;
  test::EnvScope FHome{"HOME", [this] {
                         const std::string home = FEnv.Dir("home");
                         fs::create_directories(home);
                         return home;
                       }()};
  fs::path FProgramDir = [this] {
    const fs::path prog = test::EnglishProgramFolder(FEnv.Scratch().Path(), QB_LANGUAGE_FILE);
    return prog;
  }();
  test::EnvScope FProgramDirEnv{"QB_PROGRAM_DIR", FProgramDir.string()};
  // Keyboard input goes to the window that openbox made active.
  test::TWindowManager FWindowManager;
  controls::TScriptedPromptService Prompts;
  // The folder the add-folder dialog is answered with, and where it inserts.
  fs::path AddFolder = PanesMaterial().Dir;
  bool InsertAfterSelected = false;

 private:
  platform::TStartProgramHook FStartHook;
  std::vector<std::string> FArgs;
  std::vector<char*> FArgv;
};

// 1. Reordering by mouse in both panes.
TEST_F(PanesStory, ThePictureListAndTheThumbnailsReorderByMouseDrags) {
  controls::TPromptServiceScope scope(Prompts);
  const int code = Run([&](shell::TScreenSaverMainForm* Main, shell::TfraScreenSaverCreateSlideShow* Page) {
    Page->AddDirectoryAction()->trigger();
    TSlideShow* show = Main->SlideShow();
    ASSERT_NE(show, nullptr);
    ASSERT_EQ(Order(show), Names({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    QTest::qWait(300);

    // The "Picture list": the first row dragged below the third.
    auto* list = FindOfClass<TSlideShowTreeView>(Page);
    ASSERT_NE(list, nullptr);
    TSlideShowTree* tree = list->Tree();
    QAbstractItemModel* rows = tree->model();
    const QRect first = tree->visualRect(rows->index(0, 0));
    const QRect third = tree->visualRect(rows->index(2, 0));
    ASSERT_FALSE(first.isEmpty());
    const QPoint from = tree->viewport()->mapToGlobal(QPoint(first.left() + 60, first.center().y()));
    // The lowest fifth of the row: the drop goes below it.
    const QPoint to = tree->viewport()->mapToGlobal(QPoint(third.left() + 60, third.bottom() - 1));
    // The insertion left every picture selected: the drag carries them all, and over its own
    // selection the list shows no marker and the drop changes nothing.
    ASSERT_EQ(tree->SelectedCount(), kPictures);
    bool markerOverSelection = false;
    QTimer watchAll;
    QObject::connect(&watchAll, &QTimer::timeout, [&] { markerOverSelection |= !tree->DropMarkerRect().isEmpty(); });
    watchAll.start(50);
    EXPECT_TRUE(XDoTool(SlowDrag(from, to, 0.5)));
    watchAll.stop();
    EXPECT_FALSE(markerOverSelection) << "a drop marker over the dragged selection itself";
    QTest::qWait(300);
    EXPECT_EQ(Order(show), Names({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    // A click selects the first alone.
    QTest::qWait(600);
    EXPECT_TRUE(XDoTool(ClickAt(from, 1)));
    EXPECT_TRUE(QTest::qWaitFor([&] { return tree->SelectedCount() == 1; }, 5000));
    QTest::qWait(600);  // no double click with the press of the drag
    // While the mouse rests on the target, the marker is a line under the third row.
    QRect marker;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
      const QRect r = tree->DropMarkerRect();
      if (!marker.isEmpty() || tree->DropMarkerMode() != dmBelow || std::abs(r.center().y() - third.bottom()) > 2)
        return;
      marker = r;
      PanesShot("01-picture-list-drop-marker.png");
    });
    watch.start(100);
    EXPECT_TRUE(XDoTool(SlowDrag(from, to, 1.0)));
    watch.stop();
    EXPECT_FALSE(marker.isEmpty()) << "no drop marker under the third row while the drag rests there";
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          return Order(show) == Names({2, 3, 1, 4, 5, 6, 7, 8, 9, 10});
        },
        10000))
        << ::testing::PrintToString(Order(show));
    EXPECT_TRUE(tree->DropMarkerRect().isEmpty()) << "the marker stays after the drop";
    QTest::qWait(300);
    PanesShot("02-picture-list-reordered.png");

    // The "Thumbnails" in a pane a little over one row high, scrolled to its end: the second row's
    // cells have their middle within 100 pixels of the pane's upper edge. A click on the row's
    // first cell, then a slow drag onto the right quarter of its third, resting there for two
    // seconds (past the hover time of the scroll zones): the view stays and the picture lands
    // where it was aimed.
    auto* storyboard = FindOfClass<TCatalogView>(Page);
    ASSERT_NE(storyboard, nullptr);
    QWidget* dock = storyboard;
    while (dock && !qobject_cast<QDockWidget*>(dock)) dock = dock->parentWidget();
    ASSERT_NE(dock, nullptr);
    Page->AppForm()->DockSite()->resizeDocks({qobject_cast<QDockWidget*>(dock)}, {190}, Qt::Vertical);
    QTest::qWait(300);
    TSlideShowCatalog* catalog = storyboard->Catalog();
    catalog->SetOffsetY(catalog->TotalHeight());
    QTest::qWait(200);
    ASSERT_GT(catalog->OffsetY(), 0) << "the Thumbnails pane shows every row";
    auto cellOf = [&](int Index) {
      TVirtualTreeDataNode* node = storyboard->FindNode(
          Query<ISlideShowObject>(Ref<IInterface>(show->Objects()->GetSlideShowObject(Index)->AsIInterface())).get());
      EXPECT_NE(node, nullptr) << Index;
      const TRect r = node ? catalog->AbsoluteToRelative(catalog->NodeRect(node)) : TRect{};
      return QRect(r.Left, r.Top, r.Width(), r.Height());
    };
    const QRect cell0 = cellOf(5), cell2 = cellOf(7);
    ASSERT_GT(cell0.top(), 0) << "the second row is not shown";
    ASSERT_LT(cell2.bottom(), catalog->height()) << "the second row is not shown";
    EXPECT_TRUE(XDoTool(ClickAt(catalog->mapToGlobal(cell0.center()), 1)));
    QTest::qWait(600);
    const int offset = catalog->OffsetY();
    EXPECT_LT(cell0.center().y(), 100) << "the cells lie outside the old scroll zone";
    EXPECT_TRUE(
        XDoTool(SlowDrag(catalog->mapToGlobal(cell0.center()),
                         catalog->mapToGlobal(QPoint(cell2.right() - cell2.width() / 8, cell2.center().y())), 2.0)));
    EXPECT_EQ(catalog->OffsetY(), offset) << "the Thumbnails scrolled during the drag";
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          return Order(show) == Names({2, 3, 1, 4, 5, 7, 8, 6, 9, 10});
        },
        10000))
        << ::testing::PrintToString(Order(show));
    QTest::qWait(300);
    PanesShot("03-thumbnails-reordered.png");
  });
  EXPECT_EQ(code, 0);
}

// 2. A closed pane comes back through the menu of a pane's title, also after a restart.
TEST_F(PanesStory, AClosedPaneComesBackAlsoAfterARestart) {
  controls::TPromptServiceScope scope(Prompts);
  const std::vector<std::pair<std::string, bool>> allOpen = {
      {"Picture list", true}, {"Preview", true}, {"Thumbnails", true}, {"Caption", true}};
  std::vector<std::pair<std::string, bool>> withCaptionClosed = allOpen;
  withCaptionClosed.back().second = false;

  const int first = Run([&](shell::TScreenSaverMainForm*, shell::TfraScreenSaverCreateSlideShow* Page) {
    QDockWidget* caption = Pane(Page, "Caption");
    ASSERT_NE(caption, nullptr) << "no Caption pane on the first start";
    QDockWidget* list = Pane(Page, "Picture list");
    ASSERT_NE(list, nullptr);
    if (QMenu* menu = OpenPaneMenu(list)) {
      EXPECT_EQ(Entries(menu), allOpen);
      menu->close();
    } else {
      ADD_FAILURE() << "no menu on the pane's title";
    }
    // The close button of the pane's title.
    QAbstractButton* close = caption->findChild<QAbstractButton*>(QStringLiteral("qt_dockwidget_closebutton"));
    ASSERT_NE(close, nullptr);
    EXPECT_TRUE(XDoTool(ClickAt(close->mapToGlobal(close->rect().center()), 1)));
    EXPECT_TRUE(QTest::qWaitFor([&] { return Pane(Page, "Caption") == nullptr; }, 10000)) << "the pane does not close";
    EXPECT_EQ(FindOfClass<TITextView>(Page), nullptr);
    QMenu* menu = OpenPaneMenu(list);
    ASSERT_NE(menu, nullptr) << "no menu on the pane's title";
    EXPECT_EQ(Entries(menu), withCaptionClosed);
    PanesShot("04-pane-menu-caption-closed.png");
    menu->close();
  });
  EXPECT_EQ(first, 0);

  // The next start keeps it closed; the menu brings it back, docked below.
  const int second = Run([&](shell::TScreenSaverMainForm* Main, shell::TfraScreenSaverCreateSlideShow* Page) {
    EXPECT_EQ(Pane(Page, "Caption"), nullptr) << "the closed pane is back without being asked for";
    QDockWidget* list = Pane(Page, "Picture list");
    ASSERT_NE(list, nullptr);
    QMenu* menu = OpenPaneMenu(list);
    ASSERT_NE(menu, nullptr) << "no menu on the pane's title";
    ASSERT_EQ(Entries(menu), withCaptionClosed);
    PanesShot("05-pane-menu-after-restart.png");
    QAction* entry = menu->actions().back();
    EXPECT_TRUE(XDoTool(ClickAt(menu->mapToGlobal(menu->actionGeometry(entry).center()), 1)));
    QDockWidget* captionPane = nullptr;
    EXPECT_TRUE(QTest::qWaitFor([&] { return (captionPane = Pane(Page, "Caption")) != nullptr; }, 10000))
        << "the menu does not bring the pane back";
    if (!captionPane) return;
    QTest::qWait(300);
    EXPECT_FALSE(captionPane->isFloating());
    EXPECT_EQ(Page->AppForm()->DockSite()->dockWidgetArea(captionPane), Qt::BottomDockWidgetArea);
    EXPECT_GE(captionPane->width(), Page->AppForm()->DockSite()->width() / 5) << "the pane comes back as a sliver";
    auto* text = FindOfClass<TITextView>(Page);
    ASSERT_NE(text, nullptr);
    EXPECT_TRUE(text->isVisible());
    // A caption can be typed into it again: the pictures added, the second one alone selected.
    Page->AddDirectoryAction()->trigger();
    TSlideShow* show = Main->SlideShow();
    ASSERT_NE(show, nullptr);
    ASSERT_GE(show->Objects()->Count(), 2);
    TSlideShowObject* picture = show->Objects()->GetSlideShowObject(1);
    Ref<IItemSelection> selection = Query<IItemSelection>(GetMainApplication()->GetDocumentController());
    ASSERT_TRUE(selection);
    Ref<IInterfaceList<IInterface>> only = NewInterfaceList<IInterface>();
    only->Add(Ref<IInterface>(picture->AsIInterface()));
    selection->SetSelectedItems(only.get(), 0);
    selection->SetFocused(picture->AsIInterface());
    EXPECT_TRUE(QTest::qWaitFor([&] { return !text->MainPanel()->isHidden(); }, 10000));
    text->Memo()->setFocus();
    QTest::keyClicks(text->Memo(), QStringLiteral("Am Strand"));
    Ref<IText> caption = Query<IText>(Ref<IInterface>(picture->AsIInterface()));
    ASSERT_TRUE(caption);
    EXPECT_EQ(caption->GetText(), "Am Strand");
    QTest::qWait(300);
    PanesShot("06-caption-back.png");
  });
  EXPECT_EQ(second, 0);

  const int third = Run([&](shell::TScreenSaverMainForm*, shell::TfraScreenSaverCreateSlideShow* Page) {
    EXPECT_NE(Pane(Page, "Caption"), nullptr) << "the pane brought back is gone after the next restart";
    EXPECT_NE(FindOfClass<TITextView>(Page), nullptr);
  });
  EXPECT_EQ(third, 0);
}

// 3. Camera names read whole in the "Picture list", whose object column takes the room a wider
// window gives it.
TEST_F(PanesStory, CameraNamesReadWholeAndTheObjectColumnTakesTheRoomOfAWiderWindow) {
  controls::TPromptServiceScope scope(Prompts);
  AddFolder = CameraMaterial().Dir;
  const int code = Run([&](shell::TScreenSaverMainForm* Main, shell::TfraScreenSaverCreateSlideShow* Page) {
    Page->AddDirectoryAction()->trigger();
    TSlideShow* show = Main->SlideShow();
    ASSERT_NE(show, nullptr);
    ASSERT_EQ(show->Objects()->Count(), static_cast<int32_t>(kCameraNames.size()));
    auto* list = FindOfClass<TSlideShowTreeView>(Page);
    ASSERT_NE(list, nullptr);
    TSlideShowTree* tree = list->Tree();
    QHeaderView* header = tree->header();
    QAbstractItemModel* rows = tree->model();
    // The names whose cell is narrower than its check box, icon and whole text ("2. Holiday at
    // the lake 014.jpg") need, as the tree's own painter measures them.
    auto cutNames = [&] {
      std::vector<std::string> cut;
      for (int row = 0; row < rows->rowCount(); ++row) {
        const QModelIndex name = rows->index(row, TSlideShowTree::colObject);
        QStyleOptionViewItem option;
        option.initFrom(tree->viewport());
        option.font = tree->font();
        const int needed = tree->itemDelegateForIndex(name)->sizeHint(option, name).width();
        const QString text = name.data().toString();
        const int cell = tree->visualRect(name).width();
        if (cell < needed || cell < QFontMetrics(tree->font()).horizontalAdvance(text) + 16)
          cut.push_back(text.toStdString() + ": " + std::to_string(cell) + " of " + std::to_string(needed) + " px");
      }
      return cut;
    };
    auto shownColumns = [&] {
      std::vector<std::pair<int, int>> widths;  // column, width
      for (int c = 0; c < header->count(); ++c)
        if (!header->isSectionHidden(c)) widths.emplace_back(c, header->sectionSize(c));
      return widths;
    };
    // In the window as it first opens, with the columns a first start shows.
    EXPECT_TRUE(QTest::qWaitFor([&] { return cutNames().empty(); }, 5000))
        << ::testing::PrintToString(cutNames()) << " in a list " << tree->viewport()->width() << " px wide";
    QTest::qWait(300);
    PanesShot("07-picture-list-camera-names.png");

    // A wider window: the list grows and its object column takes what the list gains, the other
    // columns keep their widths and stay shown, all of them in view now.
    const std::vector<std::pair<int, int>> before = shownColumns();
    const int objectBefore = header->sectionSize(TSlideShowTree::colObject);
    const int listBefore = tree->viewport()->width();
    Main->resize(Main->width() + 400, Main->height());
    EXPECT_TRUE(QTest::qWaitFor([&] { return tree->viewport()->width() >= listBefore + 200; }, 5000))
        << "the list does not grow with the window: " << tree->viewport()->width();
    QTest::qWait(300);
    std::vector<std::pair<int, int>> after = shownColumns(), expected = before;
    int others = 0;
    for (auto& [column, width] : expected)
      if (column == TSlideShowTree::colObject)
        width = header->sectionSize(column);
      else
        others += width;
    EXPECT_EQ(after, expected) << "the other columns changed or were shown or hidden";
    EXPECT_GT(header->sectionSize(TSlideShowTree::colObject), objectBefore);
    EXPECT_EQ(header->sectionSize(TSlideShowTree::colObject), tree->viewport()->width() - others)
        << "the object column leaves room unused or pushes the others out of view";
    EXPECT_TRUE(cutNames().empty()) << ::testing::PrintToString(cutNames());
    PanesShot("08-picture-list-wider-window.png");
  });
  EXPECT_EQ(code, 0);
}

// The share of a widget's pixels, as it paints itself, that are not white (0 .. 1).
double PaintedShare(QWidget* Widget) {
  const QImage image = Widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
  if (image.isNull() || image.width() * image.height() == 0) return 0;
  int64_t painted = 0;
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x)
      if ((image.pixel(x, y) & 0xFFFFFFu) != 0xFFFFFFu) ++painted;
  return double(painted) / (double(image.width()) * image.height());
}

Ref<IsvcSlideShowDocumentFileOperations> FileOperations() {
  Ref<IMainApplication> app = GetMainApplication();
  return app ? FindService<IsvcSlideShowDocumentFileOperations>(app->GetDocument().get()) : nullptr;
}

// 4. A smaller show opened while the "Thumbnails" are scrolled to the end of a larger one: the pane
// shows the smaller show's pictures at once, its scroll bar within them.
TEST_F(PanesStory, TheThumbnailsShowASmallerShowOpenedWhileScrolledToTheEnd) {
  controls::TPromptServiceScope scope(Prompts);
  const fs::path small = FEnv.Scratch().Path() / "Ten pictures.kfd";
  const int code = Run([&](shell::TScreenSaverMainForm* Main, shell::TfraScreenSaverCreateSlideShow* Page) {
    Ref<IsvcSlideShowDocumentFileOperations> ops = FileOperations();
    ASSERT_TRUE(ops);
    Page->AddDirectoryAction()->trigger();
    ASSERT_EQ(Main->SlideShow()->Objects()->Count(), kPictures);
    ASSERT_TRUE(ops->DocumentSaveAs(small.string(), true));
    // A new show of sixty pictures (the folder added six times).
    ASSERT_TRUE(ops->DocumentNew(true));
    for (int i = 0; i < 6; ++i) Page->AddDirectoryAction()->trigger();
    ASSERT_EQ(Main->SlideShow()->Objects()->Count(), 6 * kPictures);
    auto* storyboard = FindOfClass<TCatalogView>(Page);
    ASSERT_NE(storyboard, nullptr);
    TSlideShowCatalog* catalog = storyboard->Catalog();
    // Scrolled to the end by its scroll bar.
    QScrollBar* bar = nullptr;
    for (QScrollBar* b : storyboard->findChildren<QScrollBar*>())
      if (b->orientation() == Qt::Vertical) bar = b;
    ASSERT_NE(bar, nullptr);
    QTest::qWait(300);
    bar->setValue(bar->maximum());
    ASSERT_GT(catalog->OffsetY(), catalog->height()) << "sixty pictures fit into the pane";
    QTest::qWait(300);
    PanesShot("09-thumbnails-at-the-end-of-sixty.png");

    // Asked whether the sixty are saved, the user says No.
    Prompts.MessageAnswers.push_back(mrNo);
    ASSERT_TRUE(ops->DocumentOpen(small.string(), false));
    ASSERT_EQ(Main->SlideShow()->Objects()->Count(), kPictures);
    EXPECT_TRUE(QTest::qWaitFor([&] { return PaintedShare(catalog) > 0.05; }, 3000))
        << "the pane stays white: " << PaintedShare(catalog) << " of it painted, offset " << catalog->OffsetY()
        << " of a content " << catalog->TotalHeight() << " pixels high";
    EXPECT_LE(catalog->OffsetY(), std::max(0, catalog->TotalHeight() - catalog->height()));
    EXPECT_EQ(bar->value(), catalog->OffsetY());
    QTest::qWait(300);
    PanesShot("10-thumbnails-of-ten.png");
  });
  EXPECT_EQ(code, 0);
}

// 5. Another page and back: the compose page comes back as it was left.
TEST_F(PanesStory, ThePageComesBackAsItWasLeftAfterAnotherPage) {
  controls::TPromptServiceScope scope(Prompts);
  const int code = Run([&](shell::TScreenSaverMainForm* Main, shell::TfraScreenSaverCreateSlideShow* Page) {
    Page->AddDirectoryAction()->trigger();
    TSlideShow* show = Main->SlideShow();
    ASSERT_NE(show, nullptr);
    ASSERT_EQ(show->Objects()->Count(), kPictures);
    QTest::qWait(300);
    // The fourth picture clicked in the "Picture list" and captioned.
    auto* list = FindOfClass<TSlideShowTreeView>(Page);
    ASSERT_NE(list, nullptr);
    const QRect row = list->Tree()->visualRect(list->Tree()->model()->index(3, 0));
    ASSERT_FALSE(row.isEmpty());
    EXPECT_TRUE(XDoTool(ClickAt(list->Tree()->viewport()->mapToGlobal(QPoint(row.left() + 60, row.center().y())), 1)));
    EXPECT_TRUE(QTest::qWaitFor([&] { return list->Tree()->SelectedCount() == 1; }, 5000));
    TSlideShowObject* picture = show->Objects()->GetSlideShowObject(3);
    auto* text = FindOfClass<TITextView>(Page);
    ASSERT_NE(text, nullptr);
    ASSERT_TRUE(QTest::qWaitFor([&] { return !text->MainPanel()->isHidden(); }, 5000));
    text->Memo()->setFocus();
    QTest::keyClicks(text->Memo(), QStringLiteral("Am Strand"));

    // What a page shows of the selection: the list's selected rows, the thumbnails' selected
    // pictures, the caption editor's text (empty while hidden) and the preview's picture.
    struct TShown {
      std::vector<int> Rows, Thumbnails;
      std::string Caption;
      QImage Preview;
    };
    auto shown = [&](shell::TfraScreenSaverCreateSlideShow* P) {
      TShown s;
      auto* l = FindOfClass<TSlideShowTreeView>(P);
      if (l)
        for (const QModelIndex& i : l->Tree()->selectionModel()->selectedRows()) s.Rows.push_back(i.row());
      auto* board = FindOfClass<TCatalogView>(P);
      for (int32_t i = 0; board && i < show->Objects()->Count(); ++i) {
        TVirtualTreeDataNode* node = board->FindNode(
            Query<ISlideShowObject>(Ref<IInterface>(show->Objects()->GetSlideShowObject(i)->AsIInterface())).get());
        if (node && board->Catalog()->GetSelected(node)) s.Thumbnails.push_back(i);
      }
      auto* t = FindOfClass<TITextView>(P);
      if (t && !t->MainPanel()->isHidden()) s.Caption = t->Memo()->toPlainText().toStdString();
      // The preview's upper half: the picture without the caption drawn over its lower part.
      for (QDockWidget* d : P->AppForm()->findChildren<QDockWidget*>())
        if (d->windowTitle() == "Preview" && d->widget()) {
          const QImage whole = d->widget()->grab().toImage();
          s.Preview = whole.copy(0, 0, whole.width(), whole.height() / 2);
        }
      return s;
    };
    // The preview has drawn the picture once it shows the picture's colours (not only the grey
    // and white checkerboard it shows while the picture is still being prepared, which can take
    // seconds on a busy machine) and stays the same for a while.
    auto coloured = [](const QImage& Image) {
      for (int y = 0; y < Image.height(); y += 4)
        for (int x = 0; x < Image.width(); x += 4) {
          const QColor c = Image.pixelColor(x, y);
          if (std::max({c.red(), c.green(), c.blue()}) - std::min({c.red(), c.green(), c.blue()}) > 80) return true;
        }
      return false;
    };
    TShown before = shown(Page);
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          QTest::qWait(300);
          const TShown now = shown(Page);
          const bool still = now.Preview == before.Preview && coloured(now.Preview);
          before = now;
          return still;
        },
        30000))
        << "the preview never drew the selected picture";
    PanesShot("11-picture-selected.png");
    ASSERT_EQ(before.Rows, std::vector<int>{3});
    ASSERT_EQ(before.Thumbnails, std::vector<int>{3});
    ASSERT_EQ(before.Caption, "Am Strand");
    Ref<IText> caption = Query<IText>(Ref<IInterface>(picture->AsIInterface()));
    ASSERT_TRUE(caption);
    ASSERT_EQ(caption->GetText(), "Am Strand");

    Main->SwitchPage(shell::SettingsPageClass);
    ASSERT_EQ(Main->FrameClass(), shell::SettingsPageClass);
    QTest::qWait(300);
    Main->SwitchPage(shell::ComposePageClass);
    auto* again = dynamic_cast<shell::TfraScreenSaverCreateSlideShow*>(Main->Frame());
    ASSERT_NE(again, nullptr);
    TShown after;
    (void)QTest::qWaitFor(
        [&] {
          after = shown(again);
          return after.Rows == before.Rows && after.Thumbnails == before.Thumbnails &&
                 after.Caption == before.Caption && after.Preview == before.Preview;
        },
        30000);
    QTest::qWait(500);
    after = shown(again);
    PanesShot("12-page-again.png");
    EXPECT_EQ(after.Rows, before.Rows) << "the picture list";
    EXPECT_EQ(after.Thumbnails, before.Thumbnails) << "the thumbnails";
    EXPECT_EQ(after.Caption, before.Caption) << "the caption editor";
    EXPECT_EQ(after.Preview.size(), before.Preview.size());
    EXPECT_TRUE(after.Preview == before.Preview) << "the preview shows another picture or none";
  });
  EXPECT_EQ(code, 0);
}

// 6. Tab in the "Caption" pane moves the focus on and types nothing into the selected pictures.
TEST_F(PanesStory, TabInTheCaptionPaneMovesTheFocusAndChangesNoCaption) {
  ASSERT_TRUE(FWindowManager.Start(FEnv.Scratch().Path()))
      << "openbox cannot be started (scripts/deps.txt installs it)";
  controls::TPromptServiceScope scope(Prompts);
  const int code = Run([&](shell::TScreenSaverMainForm* Main, shell::TfraScreenSaverCreateSlideShow* Page) {
    TSlideShow* show = SavedShowWithEveryPictureSelected(Main, Page);
    ASSERT_NE(show, nullptr);
    ASSERT_FALSE(ShowModified());
    auto* caption = FindOfClass<TITextView>(Page);
    ASSERT_NE(caption, nullptr);
    QPlainTextEdit* memo = caption->Memo();
    ASSERT_TRUE(QTest::qWaitFor([&] { return memo->isVisible(); }, 10000)) << "no caption editor";
    // It says where a caption typed now goes.
    EXPECT_TRUE(QTest::qWaitFor([&] { return caption->SelectionNote()->isVisible(); }, 5000));
    EXPECT_EQ(caption->SelectionNote()->text().toStdString(),
              "What you type here goes to all " + std::to_string(kPictures) + " selected objects.");
    const std::vector<std::string> none(kPictures, "");
    ASSERT_TRUE(XDoTool({"windowactivate", "--sync", QString::number(Main->winId())}));
    for (const char* key : {"Tab", "shift+Tab"}) {
      SCOPED_TRACE(key);
      EXPECT_TRUE(XDoTool(ClickAt(memo->mapToGlobal(memo->rect().center()), 1)));
      ASSERT_TRUE(QTest::qWaitFor([&] { return memo->hasFocus(); }, 10000)) << "the click does not focus the caption";
      EXPECT_TRUE(XDoTool({"key", key}));
      EXPECT_TRUE(QTest::qWaitFor([&] { return !memo->hasFocus() && QApplication::focusWidget(); }, 10000))
          << "the focus stays in the caption";
      QTest::qWait(200);
      EXPECT_EQ(memo->toPlainText().toStdString(), "");
      EXPECT_EQ(Captions(show), none);
      EXPECT_FALSE(ShowModified());
    }
    PanesShot("09-caption-after-tab.png");
  });
  EXPECT_EQ(code, 0);
}

// 7. A show reopened with every picture selected: a click on a thumbnail selects that picture in
// every pane, and after its removal the panes highlight what is really selected.
TEST_F(PanesStory, AfterARemovalOnlyTheSelectedPicturesLookSelected) {
  controls::TPromptServiceScope scope(Prompts);
  const int code = Run([&](shell::TScreenSaverMainForm* Main, shell::TfraScreenSaverCreateSlideShow* Page) {
    TSlideShow* show = SavedShowWithEveryPictureSelected(Main, Page);
    ASSERT_NE(show, nullptr);
    auto* list = FindOfClass<TSlideShowTreeView>(Page);
    auto* storyboard = FindOfClass<TCatalogView>(Page);
    ASSERT_NE(list, nullptr);
    ASSERT_NE(storyboard, nullptr);
    TSlideShowTree* tree = list->Tree();
    TSlideShowCatalog* catalog = storyboard->Catalog();
    Ref<IItemSelection> selection = Query<IItemSelection>(GetMainApplication()->GetDocumentController());
    ASSERT_TRUE(selection);
    // The file names of what each shows as selected: the document's selection, the rows of the
    // "Picture list" and the cells of the "Thumbnails".
    enum TWhere { wDocument, wList, wThumbnails };
    auto selectedIn = [&](TWhere Where) {
      std::vector<std::string> names;
      const std::vector<std::string> order = Order(show);
      for (int32_t i = 0; i < show->Objects()->Count(); ++i) {
        TSlideShowObject* o = show->Objects()->GetSlideShowObject(i);
        Ref<ISlideShowObject> object = Query<ISlideShowObject>(Ref<IInterface>(o->AsIInterface()));
        bool selected = false;
        if (Where == wDocument) {
          selected = selection->IsSelected(o->AsIInterface());
        } else if (Where == wList) {
          for (const auto& node : tree->RootNode()->Children)
            if (node->Object.get() == object.get()) selected = tree->GetSelected(node.get());
        } else {
          TVirtualTreeDataNode* node = storyboard->FindNode(object.get());
          selected = node && node->Has(nsSelected);
        }
        if (selected) names.push_back(order[static_cast<std::size_t>(i)]);
      }
      return names;
    };
    auto inStep = [&](const std::vector<std::string>& Want) {
      return selectedIn(wDocument) == Want && selectedIn(wList) == Want && selectedIn(wThumbnails) == Want;
    };
    auto shown = [&] {
      return "document " + ::testing::PrintToString(selectedIn(wDocument)) + ", list " +
             ::testing::PrintToString(selectedIn(wList)) + ", thumbnails " +
             ::testing::PrintToString(selectedIn(wThumbnails));
    };
    ASSERT_TRUE(QTest::qWaitFor([&] { return inStep(Names({1, 2, 3, 4, 5, 6, 7, 8, 9, 10})); }, 5000)) << shown();

    // A click on the third thumbnail, in view at the top of the pane, selects that picture alone.
    catalog->SetOffsetY(0);
    QTest::qWait(200);
    TVirtualTreeDataNode* third = storyboard->FindNode(
        Query<ISlideShowObject>(Ref<IInterface>(show->Objects()->GetSlideShowObject(2)->AsIInterface())).get());
    ASSERT_NE(third, nullptr);
    const TRect r = catalog->AbsoluteToRelative(catalog->NodeRect(third));
    const QRect cell(r.Left, r.Top, r.Width(), r.Height());
    ASSERT_TRUE(catalog->rect().contains(cell.center())) << "the third thumbnail is not in view";
    EXPECT_TRUE(XDoTool(ClickAt(catalog->mapToGlobal(cell.center()), 1)));
    EXPECT_TRUE(QTest::qWaitFor([&] { return inStep(Names({3})); }, 5000)) << shown();

    // The "Remove" button: what is selected afterwards is what every pane highlights.
    QWidget* remove = Page->ToolBar()->widgetForAction(Page->RemoveAction());
    ASSERT_NE(remove, nullptr);
    EXPECT_TRUE(XDoTool(ClickAt(remove->mapToGlobal(remove->rect().center()), 1)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return show->Objects()->Count() == kPictures - 1; }, 5000));
    QTest::qWait(300);
    const std::vector<std::string> selected = selectedIn(wDocument);
    EXPECT_EQ(selected.size(), 1u) << shown();
    EXPECT_TRUE(inStep(selected)) << shown();
    PanesShot("10-after-removal.png");
    // The next removal takes what showed as selected, and no more.
    Page->RemoveAction()->trigger();
    EXPECT_EQ(show->Objects()->Count(), kPictures - 1 - static_cast<int32_t>(selected.size()));
  });
  EXPECT_EQ(code, 0);
}

// 8. The GPU player in the "Preview" (no navigation bar there) answers its keys: Space pauses and
// goes on, A and K open the catalog of the show's pictures while the show goes on in the pane, the
// right arrow goes to the next picture, a click into the picture brings the keys back from another
// pane, and Escape ends the show.
TEST_F(PanesStory, TheGpuPlayerInThePreviewAnswersItsKeys) {
  ASSERT_TRUE(FWindowManager.Start(FEnv.Scratch().Path()))
      << "openbox cannot be started (scripts/deps.txt installs it)";
  controls::TPromptServiceScope scope(Prompts);
  const int code = Run([&](shell::TScreenSaverMainForm* Main, shell::TfraScreenSaverCreateSlideShow* Page) {
    Page->AddDirectoryAction()->trigger();
    ASSERT_EQ(Main->SlideShow()->Objects()->Count(), kPictures);
    auto* designer = FindOfClass<TPreviewWindowView>(Page);
    ASSERT_NE(designer, nullptr);
    Ref<IsvcEmbeddedPreview> service = FindService<IsvcEmbeddedPreview>(GetMainApplication().get());
    auto* preview = dynamic_cast<TsvcEmbeddedPreview*>(service.get());
    ASSERT_NE(preview, nullptr);
    ASSERT_TRUE(XDoTool({"windowactivate", "--sync", QString::number(Main->winId())}));
    QTest::qWait(300);
    // F7 plays the show in the pane.
    EXPECT_TRUE(XDoTool({"key", "F7"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return designer->IsPreviewRunning(); }, 30000)) << "F7 starts no preview";
    auto* window = dynamic_cast<TQtDXSlideShowPlayerWindow*>(preview->PlaybackWindow());
    ASSERT_NE(window, nullptr) << "the preview does not play in the GPU player";
    auto player = [&] { return preview->PlaybackWindow() ? preview->PlaybackWindow()->Player() : nullptr; };
    ASSERT_TRUE(QTest::qWaitFor([&] { return player() && player()->GetSlideShowTime() > 0; }, 60000))
        << "the preview does not play";
    QTest::qWait(500);
    PanesShot("13-gpu-preview-playing.png");

    // Space pauses, Space again goes on.
    for (const bool paused : {true, false}) {
      EXPECT_TRUE(XDoTool({"key", "space"}));
      EXPECT_TRUE(QTest::qWaitFor([&] { return player() && player()->GetPaused() == paused; }, 10000))
          << (paused ? "Space does not pause" : "Space does not go on");
    }

    // The catalog once it is shown: closed again with its Escape; answers whether it came.
    auto catalogComes = [&](const std::function<void()>& Open, const std::string& Shot) {
      bool came = false;
      QTimer watch;
      QObject::connect(&watch, &QTimer::timeout, [&] {
        QPointer<TSlideShowPlayerCatalogForm> form =
            dynamic_cast<TSlideShowPlayerCatalogForm*>(QApplication::activeModalWidget());
        if (came || !form || !form->isVisible()) return;
        came = true;
        watch.stop();
        QTest::qWait(500);
        PanesShot(Shot);
        if (form) form->reject();
      });
      watch.start(50);
      Open();
      (void)QTest::qWaitFor([&] { return came && !QApplication::activeModalWidget(); }, 20000);
      watch.stop();
      return came;
    };
    EXPECT_TRUE(catalogComes(
        [&] {
          EXPECT_TRUE(XDoTool({"key", "a"}));
        },
        "14-gpu-preview-catalog-by-key.png"))
        << "A opens no catalog";
    ASSERT_TRUE(designer->IsPreviewRunning()) << "the show ended with the catalog";

    EXPECT_TRUE(catalogComes(
        [&] {
          EXPECT_TRUE(XDoTool({"key", "k"}));
        },
        "15-gpu-preview-catalog-by-k.png"))
        << "K opens no catalog";
    ASSERT_TRUE(designer->IsPreviewRunning()) << "the show ended with the catalog";

    // Paused, the right arrow goes on to the next picture.
    EXPECT_TRUE(XDoTool({"key", "space"}));
    ASSERT_TRUE(QTest::qWaitFor([&] { return player() && player()->GetPaused(); }, 10000)) << "Space does not pause";
    const int32_t pausedAt = player()->GetSlideShowTime();
    int32_t next = -1;  // where the next picture starts
    for (int32_t i = 0; i < Main->SlideShow()->Objects()->Count() && next < 0; ++i) {
      Ref<IPlayable> p = Query<IPlayable>(Main->SlideShow()->Objects()->GetSlideShowObject(i)->AsIInterface());
      if (p && p->CalcStartTime() > pausedAt) next = p->CalcStartTime();
    }
    ASSERT_GT(next, 0) << "the show is at its last picture";
    EXPECT_TRUE(XDoTool({"key", "Right"}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return player() && player()->GetSlideShowTime() >= next; }, 10000))
        << "the right arrow does not go on to the next picture";

    // The keyboard elsewhere (a click into the "Picture list"), a click into the picture brings
    // the keys back to the player.
    auto* list = FindOfClass<TSlideShowTreeView>(Page);
    ASSERT_NE(list, nullptr);
    EXPECT_TRUE(XDoTool(ClickAt(list->Tree()->viewport()->mapToGlobal(QPoint(60, 5)), 1)));
    EXPECT_TRUE(QTest::qWaitFor([&] { return list->Tree()->hasFocus(); }, 10000));
    QTest::qWait(600);  // no double click
    TQtGpuWindow* gpu = window->Window();
    ASSERT_NE(gpu, nullptr);
    EXPECT_TRUE(XDoTool(ClickAt(gpu->mapToGlobal(QPoint(gpu->width() / 2, gpu->height() / 2)), 1)));
    QTest::qWait(300);
    const bool pausedBefore = player() && player()->GetPaused();
    EXPECT_TRUE(XDoTool({"key", "space"}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return player() && player()->GetPaused() != pausedBefore; }, 10000))
        << "after a click into the picture Space does nothing";
    EXPECT_TRUE(XDoTool({"key", "Escape"}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !designer->IsPreviewRunning(); }, 10000))
        << "Escape does not end the show";
  });
  EXPECT_EQ(code, 0);
}

// 9. Drops: in the "Picture list" a picture dropped on the upper half of a row goes before that
// row, with its marker over the row while the mouse rests there; files dragged from another
// program onto the empty part of the "Thumbnails" are added to the show.
TEST_F(PanesStory, ADropOnARowsUpperHalfAndFilesDroppedOnTheThumbnails) {
  ASSERT_TRUE(FWindowManager.Start(FEnv.Scratch().Path()))
      << "openbox cannot be started (scripts/deps.txt installs it)";
  TPanesMaterial dropped({"Dropped 1.jpg", "Dropped 2.jpg"});
  controls::TPromptServiceScope scope(Prompts);
  const int code = Run([&](shell::TScreenSaverMainForm* Main, shell::TfraScreenSaverCreateSlideShow* Page) {
    Page->AddDirectoryAction()->trigger();
    TSlideShow* show = Main->SlideShow();
    ASSERT_NE(show, nullptr);
    ASSERT_EQ(Order(show), Names({1, 2, 3, 4, 5, 6, 7, 8, 9, 10}));
    QTest::qWait(300);

    // The fifth row, selected alone by a click, dragged onto the second row a third down from its
    // top (clear of the row's edge, where a drop always went between the rows).
    auto* list = FindOfClass<TSlideShowTreeView>(Page);
    ASSERT_NE(list, nullptr);
    TSlideShowTree* tree = list->Tree();
    const QRect fifth = tree->visualRect(tree->model()->index(4, 0));
    const QRect second = tree->visualRect(tree->model()->index(1, 0));
    ASSERT_FALSE(fifth.isEmpty());
    ASSERT_GT(second.height() / 3, TSlideShowTree::HitMargin(second.height())) << "the rows are too low";
    const QPoint from = tree->viewport()->mapToGlobal(QPoint(fifth.left() + 60, fifth.center().y()));
    const QPoint to = tree->viewport()->mapToGlobal(QPoint(second.left() + 60, second.top() + second.height() / 3));
    EXPECT_TRUE(XDoTool(ClickAt(from, 1)));
    EXPECT_TRUE(QTest::qWaitFor([&] { return tree->SelectedCount() == 1; }, 5000));
    QTest::qWait(600);  // no double click with the press of the drag
    QRect marker;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&] {
      const QRect r = tree->DropMarkerRect();
      if (!marker.isEmpty() || tree->DropMarkerMode() != dmAbove || std::abs(r.center().y() - second.top()) > 2) return;
      marker = r;
      PanesShot("17-picture-list-marker-above.png");
    });
    watch.start(100);
    EXPECT_TRUE(XDoTool(SlowDrag(from, to, 1.0)));
    watch.stop();
    EXPECT_FALSE(marker.isEmpty()) << "no drop marker over the second row while the drag rests on its upper half";
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          return Order(show) == Names({1, 5, 2, 3, 4, 6, 7, 8, 9, 10});
        },
        10000))
        << ::testing::PrintToString(Order(show));

    // Two files dragged from another program (a process of its own) onto the "Thumbnails" below
    // their last picture.
    auto* storyboard = FindOfClass<TCatalogView>(Page);
    ASSERT_NE(storyboard, nullptr);
    TSlideShowCatalog* catalog = storyboard->Catalog();
    // The pane made high enough for an empty part below the pictures.
    QWidget* dock = storyboard;
    while (dock && !qobject_cast<QDockWidget*>(dock)) dock = dock->parentWidget();
    ASSERT_NE(dock, nullptr);
    Page->AppForm()->DockSite()->resizeDocks({qobject_cast<QDockWidget*>(dock)}, {catalog->TotalHeight() + 160},
                                             Qt::Vertical);
    QTest::qWait(300);
    catalog->SetOffsetY(catalog->TotalHeight());
    QTest::qWait(300);
    TVirtualTreeDataNode* lastNode = storyboard->FindNode(
        Query<ISlideShowObject>(Ref<IInterface>(show->Objects()->GetSlideShowObject(kPictures - 1)->AsIInterface()))
            .get());
    ASSERT_NE(lastNode, nullptr);
    const TRect lr = catalog->AbsoluteToRelative(catalog->NodeRect(lastNode));
    // Below the last row, or where the pane is too low for that, left of the grid beside it.
    QPoint empty(catalog->width() / 2, lr.Bottom + 40);
    if (empty.y() > catalog->height() - 10) empty = QPoint(5, (lr.Top + lr.Bottom) / 2);
    ASSERT_TRUE(catalog->rect().contains(empty)) << "the Thumbnails have no empty part in view";
    ASSERT_EQ(catalog->NodeAt(empty.x(), empty.y(), true), nullptr) << "a picture lies there";
    // The other program's window lies over the "Picture list".
    const QPoint sourceAt = tree->viewport()->mapToGlobal(QPoint(20, 20));
    QProcess source;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QB_PANES_DRAG_FILES", QString::fromStdString((dropped.Dir / "Dropped 1.jpg").string() + "\n" +
                                                             (dropped.Dir / "Dropped 2.jpg").string()));
    env.insert("QB_PANES_DRAG_AT", QStringLiteral("%1,%2").arg(sourceAt.x()).arg(sourceAt.y()));
    source.setProcessEnvironment(env);
    source.setProcessChannelMode(QProcess::ForwardedErrorChannel);
    source.start(QCoreApplication::applicationFilePath(),
                 {"--gtest_brief=1", "--gtest_filter=PanesDragSource.OffersItsFilesToAnotherProgram"});
    QString ready;
    ASSERT_TRUE(QTest::qWaitFor(
        [&] {
          ready += QString::fromUtf8(source.readAllStandardOutput());
          return ready.contains(QStringLiteral("\n")) && ready.contains(QStringLiteral("ready "));
        },
        30000))
        << "the other program does not come up: " << ready.toStdString();
    const QStringList at = ready.mid(ready.indexOf(QStringLiteral("ready ")) + 6).trimmed().split(' ');
    ASSERT_GE(at.size(), 2);
    const QPoint grab(at[0].toInt(), at[1].toInt());
    PanesShot("18-other-program.png");
    EXPECT_TRUE(XDoTool(SlowDrag(grab, catalog->mapToGlobal(empty), 1.0)));
    EXPECT_TRUE(QTest::qWaitFor([&] { return show->Objects()->Count() == kPictures + 2; }, 10000))
        << "the dropped files are not added: " << ::testing::PrintToString(Order(show)) << [&] {
             std::string said;
             for (const auto& r : Prompts.Requests) said += "\n  said: " + r.Text;
             return said;
           }();
    const std::vector<std::string> order = Order(show);
    EXPECT_NE(std::find(order.begin(), order.end(), "Dropped 1.jpg"), order.end());
    EXPECT_NE(std::find(order.begin(), order.end(), "Dropped 2.jpg"), order.end());
    QTest::qWait(300);
    PanesShot("19-files-dropped-on-thumbnails.png");
    if (source.state() != QProcess::NotRunning) {
      EXPECT_TRUE(source.waitForFinished(20000)) << "the other program does not end";
    }
    EXPECT_EQ(source.exitCode(), 0) << "the other program's files were not taken as copies: "
                                    << (ready + QString::fromUtf8(source.readAllStandardOutput())).toStdString();
  });
  EXPECT_EQ(code, 0);
}

// 10. The pages by keyboard: Tab from the page's tool bar reaches the page buttons, and Space or
// Return on one opens its page.
TEST_F(PanesStory, TabReachesThePageButtonsAndSpaceOrReturnOpensThePage) {
  ASSERT_TRUE(FWindowManager.Start(FEnv.Scratch().Path()))
      << "openbox cannot be started (scripts/deps.txt installs it)";
  controls::TPromptServiceScope scope(Prompts);
  const int code = Run([&](shell::TScreenSaverMainForm* Main, shell::TfraScreenSaverCreateSlideShow* Page) {
    Page->AddDirectoryAction()->trigger();
    // A show with pictures and a title: every page can be opened.
    Main->ScreenSaverWizard().Properties().Title = "Holiday";
    Main->UpdatePages();
    ASSERT_TRUE(XDoTool({"windowactivate", "--sync", QString::number(Main->winId())}));
    QTest::qWait(300);
    auto pageButton = [&](const std::string& PageClass) {
      return Main->findChild<QWidget*>(QString::fromStdString("btn_" + PageClass));
    };
    for (const char* c :
         {shell::ComposePageClass, shell::SettingsPageClass, shell::DestinationPageClass, shell::BuildPageClass})
      ASSERT_TRUE(pageButton(c) && pageButton(c)->isEnabled()) << c;
    // Tab, starting on the tool bar, until the focus is on the wanted page's button (at most
    // once around the window).
    auto tabTo = [&](QWidget* Button) {
      for (int i = 0; i < 200 && QApplication::focusWidget() != Button; ++i) {
        QWidget* before = QApplication::focusWidget();
        if (!XDoTool({"key", "Tab"})) return false;
        (void)QTest::qWaitFor([&] { return QApplication::focusWidget() != before; }, 2000);
      }
      return QApplication::focusWidget() == Button;
    };
    struct TStep {
      std::string Page;
      const char* Key;
    };
    const TStep steps[] = {{shell::SettingsPageClass, "space"},
                           {shell::DestinationPageClass, "Return"},
                           {shell::BuildPageClass, "space"},
                           {shell::ComposePageClass, "Return"}};
    int shot = 20;
    for (const TStep& step : steps) {
      SCOPED_TRACE(step.Page);
      // The focus starts inside the page shown: on the first of its controls that Tab reaches.
      ASSERT_NE(Main->Frame(), nullptr);
      for (QWidget* w : Main->Frame()->findChildren<QWidget*>())
        if (w->isVisible() && w->isEnabled() && (w->focusPolicy() & Qt::TabFocus)) {
          w->setFocus(Qt::TabFocusReason);
          break;
        }
      QWidget* button = pageButton(step.Page);
      ASSERT_TRUE(tabTo(button)) << "Tab does not reach the page's button; the focus is on "
                                 << (QApplication::focusWidget()
                                         ? QApplication::focusWidget()->metaObject()->className()
                                         : std::string("nothing"));
      PanesShot(std::to_string(shot++) + "-focus-on-" + step.Page + ".png");
      EXPECT_TRUE(XDoTool({"key", step.Key}));
      EXPECT_TRUE(QTest::qWaitFor([&] { return Main->FrameClass() == step.Page; }, 10000))
          << step.Key << " does not open the page";
    }
  });
  EXPECT_EQ(code, 0);
}

// 11. Panes come back at the size and place they had: the "Thumbnails" closed and opened again
// through the menu of a pane's title, the "Preview" floated and docked again by double clicks
// on its title, framed by the window manager while it floats, and kept floating by "Fixed".
TEST_F(PanesStory, APaneComesBackAtItsSizeAndPlace) {
  ASSERT_TRUE(FWindowManager.Start(FEnv.Scratch().Path()))
      << "openbox cannot be started (scripts/deps.txt installs it)";
  controls::TPromptServiceScope scope(Prompts);
  const int code = Run([&](shell::TScreenSaverMainForm*, shell::TfraScreenSaverCreateSlideShow* Page) {
    QMainWindow* site = Page->AppForm()->DockSite();
    // A docked pane's rectangle in the dock site; empty when it is closed or floats.
    const auto placeOf = [&](const QString& Title) {
      QDockWidget* d = Pane(Page, Title);
      return d && !d->isFloating() ? QRect(d->mapTo(site, QPoint(0, 0)), d->size()) : QRect();
    };
    const auto near = [](const QRect& A, const QRect& B) {
      return std::abs(A.left() - B.left()) <= 4 && std::abs(A.top() - B.top()) <= 4 &&
             std::abs(A.width() - B.width()) <= 4 && std::abs(A.height() - B.height()) <= 4;
    };
    const auto text = [](const QRect& R) {
      return std::to_string(R.x()) + "," + std::to_string(R.y()) + " " + std::to_string(R.width()) + "x" +
             std::to_string(R.height());
    };
    QTest::qWait(300);
    const QRect thumbnails = placeOf("Thumbnails"), preview = placeOf("Preview"), caption = placeOf("Caption");
    ASSERT_FALSE(thumbnails.isEmpty());
    ASSERT_FALSE(preview.isEmpty());
    ASSERT_FALSE(caption.isEmpty());

    // The "Thumbnails" closed and opened again with the menu of the "Picture list" title.
    for (const bool open : {false, true}) {
      SCOPED_TRACE(open ? "opened again" : "closed");
      QDockWidget* list = Pane(Page, "Picture list");
      ASSERT_NE(list, nullptr);
      QMenu* menu = OpenPaneMenu(list);
      ASSERT_NE(menu, nullptr) << "no menu on the pane's title";
      QAction* entry = nullptr;
      for (QAction* a : menu->actions())
        if (a->text() == QStringLiteral("Thumbnails")) entry = a;
      ASSERT_NE(entry, nullptr);
      EXPECT_TRUE(XDoTool(ClickAt(menu->mapToGlobal(menu->actionGeometry(entry).center()), 1)));
      EXPECT_TRUE(QTest::qWaitFor([&] { return (Pane(Page, "Thumbnails") != nullptr) == open; }, 10000));
    }
    QTest::qWait(500);
    PanesShot("20-thumbnails-back.png");
    EXPECT_TRUE(near(placeOf("Thumbnails"), thumbnails))
        << "the Thumbnails come back at " << text(placeOf("Thumbnails")) << ", not at " << text(thumbnails);
    EXPECT_TRUE(near(placeOf("Caption"), caption))
        << "the Caption is at " << text(placeOf("Caption")) << ", not at " << text(caption);

    // The "Preview" floated by a double click on its title: a window with the window manager's
    // title bar.
    QPointer<QDockWidget> pane = Pane(Page, "Preview");
    ASSERT_TRUE(pane);
    const auto doubleClickTitle = [&] {
      const QPoint p = pane->mapToGlobal(QPoint(pane->width() / 3, 8));
      return XDoTool({"mousemove", QString::number(p.x()), QString::number(p.y()), "sleep", "0.3", "click", "--repeat",
                      "2", "--delay", "80", "1"});
    };
    // Double clicks until the pane floats: on a busy machine the window manager may take the
    // first click of a pair for the activation of the window.
    const auto doubleClickUntil = [&](const std::function<bool()>& Done) {
      for (int attempt = 0; attempt < 3 && !Done(); ++attempt) {
        EXPECT_TRUE(doubleClickTitle());
        if (QTest::qWaitFor(Done, 5000)) break;
      }
      return Done();
    };
    ASSERT_TRUE(doubleClickUntil([&] { return pane && pane->isFloating(); })) << "the Preview does not float";
    EXPECT_TRUE(QTest::qWaitFor(
        [&] { return pane && pane->frameGeometry().height() >= pane->geometry().height() + 10; }, 10000))
        << "the floating Preview has no title bar of the window manager";
    QTest::qWait(500);
    PanesShot("21-preview-floating.png");

    // "Dockable" pressed says "Fixed", and a double click on the title leaves the pane floating;
    // pressed again, it says "Dockable" and the double click docks it.
    ASSERT_TRUE(pane);
    QPointer<QPushButton> dockable = pane->findChild<QPushButton*>(QStringLiteral("btn_AllowDocking"));
    ASSERT_TRUE(dockable);
    ASSERT_EQ(dockable->text().toStdString(), "Dockable");
    EXPECT_TRUE(XDoTool(ClickAt(dockable->mapToGlobal(dockable->rect().center()), 1)));
    EXPECT_TRUE(QTest::qWaitFor([&] { return dockable && dockable->text() == QStringLiteral("Fixed"); }, 5000));
    EXPECT_TRUE(doubleClickTitle());
    QTest::qWait(800);
    ASSERT_TRUE(pane);
    EXPECT_TRUE(pane->isFloating()) << "a fixed pane docks";
    ASSERT_TRUE(dockable);
    EXPECT_TRUE(XDoTool(ClickAt(dockable->mapToGlobal(dockable->rect().center()), 1)));
    EXPECT_TRUE(QTest::qWaitFor([&] { return dockable && dockable->text() == QStringLiteral("Dockable"); }, 5000));
    ASSERT_TRUE(doubleClickUntil([&] { return pane && !pane->isFloating(); })) << "the Preview does not dock";
    QTest::qWait(500);
    PanesShot("22-preview-docked-again.png");
    EXPECT_TRUE(near(placeOf("Preview"), preview))
        << "the Preview comes back at " << text(placeOf("Preview")) << ", not at " << text(preview);
    EXPECT_TRUE(near(placeOf("Thumbnails"), thumbnails))
        << "the Thumbnails are at " << text(placeOf("Thumbnails")) << ", not at " << text(thumbnails);
  });
  EXPECT_EQ(code, 0);
}

// 12. The "Preview" shows what was added: after "Add folders" into an empty show, at the show's end
// with a picture selected alone and after that picture, the picture added last, which the
// insertion focuses (after a selected picture the first one added took the focus).
TEST_F(PanesStory, ThePreviewShowsWhatWasAdded) {
  controls::TPromptServiceScope scope(Prompts);
  const int code = Run([&](shell::TScreenSaverMainForm* Main, shell::TfraScreenSaverCreateSlideShow* Page) {
    const auto nameOf = [](const Ref<ISlideShowObject>& O) {
      Ref<IFilename> f = Query<IFilename>(O);
      return f ? platform::ExtractFileName(f->GetFilename()) : std::string("(none)");
    };
    for (int round = 1; round <= 3; ++round) {
      SCOPED_TRACE(round);
      InsertAfterSelected = round == 3;
      if (round >= 2) {
        // The third picture alone selected, as a click leaves it.
        TSlideShowObject* third = Main->SlideShow()->Objects()->GetSlideShowObject(2);
        Ref<IItemSelection> selection = Query<IItemSelection>(GetMainApplication()->GetDocumentController());
        ASSERT_TRUE(selection);
        Ref<IInterfaceList<IInterface>> only = NewInterfaceList<IInterface>();
        only->Add(Ref<IInterface>(third->AsIInterface()));
        selection->SetSelectedItems(only.get(), 0);
        selection->SetFocused(third->AsIInterface());
        QTest::qWait(300);
      }
      Page->AddDirectoryAction()->trigger();
      TSlideShow* show = Main->SlideShow();
      ASSERT_NE(show, nullptr);
      ASSERT_EQ(show->Objects()->Count(), round * kPictures);
      Ref<IInterface> last(
          show->Objects()->GetSlideShowObject(round == 3 ? 2 + kPictures : round * kPictures - 1)->AsIInterface());
      Ref<IItemSelection> selection = Query<IItemSelection>(GetMainApplication()->GetDocumentController());
      ASSERT_TRUE(selection);
      EXPECT_TRUE(SameInterfaceObject(selection->GetFocused().get(), last.get()))
          << "focused: " << nameOf(Query<ISlideShowObject>(selection->GetFocused())) << " at " << [&] {
               for (int32_t i = 0; i < show->Objects()->Count(); ++i)
                 if (SameInterfaceObject(selection->GetFocused().get(),
                                         show->Objects()->GetSlideShowObject(i)->AsIInterface()))
                   return i;
               return -1;
             }();
      EXPECT_TRUE(QTest::qWaitFor(
          [&] {
            auto* preview = FindOfClass<TPreviewWindowView>(Page);
            return preview && preview->FocusedParent() &&
                   SameInterfaceObject(preview->FocusedParent().get(), last.get());
          },
          5000))
          << "the Preview shows " << [&] {
               auto* preview = FindOfClass<TPreviewWindowView>(Page);
               return preview ? nameOf(preview->FocusedParent()) : std::string("no preview");
             }();
      // What it draws: the last picture's colour in the middle of the pane.
      const auto shownHue = [&] {
        auto* preview = FindOfClass<TPreviewWindowView>(Page);
        if (!preview) return -1;
        const QImage image = preview->grab().toImage();
        return image.pixelColor(image.width() / 2, image.height() / 2).hsvHue();
      };
      const int lastHue = (kPictures - 1) * 36;
      EXPECT_TRUE(QTest::qWaitFor([&] { return std::abs(shownHue() - lastHue) <= 12; }, 10000))
          << "the Preview draws a picture of hue " << shownHue() << ", the one added last has " << lastHue;
      QTest::qWait(500);
      PanesShot("3" + std::to_string(round) + "-preview-after-adding.png");
    }
  });
  EXPECT_EQ(code, 0);
}

// 13. A camera-size photograph with a caption of three lines played with F7 in the "Preview" on
// the GPU player: from the first frame the pane shows anything of the show, the photograph is
// there with its caption (or nothing is shown yet), never the caption alone on black; every line
// of the caption lies on the photograph.
TEST_F(PanesStory, F7ShowsTheCaptionedPhotographFromItsFirstFrame) {
  // A 4000 x 3000 photograph (the show's 4:3 frame) of one green, lightly graded so that it is
  // no trivial JPEG.
  constexpr QRgb kGreen = qRgb(40, 170, 70);
  const fs::path folder = FEnv.Scratch().Path() / "photograph";
  fs::create_directories(folder);
  {
    QImage photo(4000, 3000, QImage::Format_RGB32);
    for (int y = 0; y < photo.height(); ++y) {
      auto* line = reinterpret_cast<QRgb*>(photo.scanLine(y));
      for (int x = 0; x < photo.width(); ++x) line[x] = qRgb(40 + (x + y) % 5, 170 - y % 4, 70);
    }
    ASSERT_TRUE(photo.save(QString::fromStdString((folder / "Harbour 0001.jpg").string()), "JPEG", 90));
  }
  AddFolder = folder;
  ASSERT_TRUE(FWindowManager.Start(FEnv.Scratch().Path()))
      << "openbox cannot be started (scripts/deps.txt installs it)";
  controls::TPromptServiceScope scope(Prompts);
  const int code = Run([&](shell::TScreenSaverMainForm* Main, shell::TfraScreenSaverCreateSlideShow* Page) {
    Page->AddDirectoryAction()->trigger();
    TSlideShow* show = Main->SlideShow();
    ASSERT_NE(show, nullptr);
    ASSERT_EQ(show->Objects()->Count(), 1);
    Ref<IText> caption = Query<IText>(Ref<IInterface>(show->Objects()->GetSlideShowObject(0)->AsIInterface()));
    ASSERT_TRUE(caption);
    caption->SetText("The harbour at dawn\r\nthe second line\r\nand the third line");
    // The photograph cuts in, as a show's first picture without an entry transition does: the
    // frames from the start on show it whole.
    Ref<IHasTransition> entry =
        Query<IHasTransition>(Ref<IInterface>(show->Objects()->GetSlideShowObject(0)->AsIInterface()));
    ASSERT_TRUE(entry);
    entry->SetTransition(nullptr);
    auto* designer = FindOfClass<TPreviewWindowView>(Page);
    ASSERT_NE(designer, nullptr);
    Ref<IsvcEmbeddedPreview> service = FindService<IsvcEmbeddedPreview>(GetMainApplication().get());
    auto* preview = dynamic_cast<TsvcEmbeddedPreview*>(service.get());
    ASSERT_NE(preview, nullptr);
    ASSERT_TRUE(XDoTool({"windowactivate", "--sync", QString::number(Main->winId())}));
    QTest::qWait(500);

    // What the pane shows: the share of the photograph's green, the picture's place, and the
    // points of the caption's ink (neither black, the pane's colour nor the photograph's green)
    // and those of them off the picture.
    struct TSeen {
      int32_t Time = -1;
      double Green = 0;
      QRect Picture;
      int Ink = 0, InkOff = 0;
      QImage Shot;
    };
    // Looking is only grabbing the pane while the show plays; what a look saw is worked out after
    // the 2.5 s, so that on a busy machine the looks come as often as the grabs can.
    const auto grab = [&]() {
      const QRect pane(designer->mapToGlobal(QPoint(0, 0)), designer->size());
      return QGuiApplication::primaryScreen()->grabWindow(0, pane.x(), pane.y(), pane.width(), pane.height());
    };
    const auto look = [&](const QPixmap& Grabbed) {
      TSeen seen;
      seen.Shot = Grabbed.toImage();
      const auto green = [&](QRgb p) {
        return std::abs(qRed(p) - qRed(kGreen)) <= 24 && std::abs(qGreen(p) - qGreen(kGreen)) <= 24 &&
               std::abs(qBlue(p) - qBlue(kGreen)) <= 24;
      };
      int greens = 0, points = 0;
      for (int y = 0; y < seen.Shot.height(); ++y)
        for (int x = 0; x < seen.Shot.width(); ++x) {
          const QRgb p = seen.Shot.pixel(x, y);
          ++points;
          if (green(p)) {
            ++greens;
            seen.Picture |= QRect(x, y, 1, 1);
          }
        }
      seen.Green = points ? double(greens) / points : 0;
      // The pane's own colour around the show's frame (taken inside its border).
      const QRgb empty = seen.Shot.pixel(4, 4);
      const auto background = [&](QRgb p) {
        return qGray(p) < 48 || (std::abs(qRed(p) - qRed(empty)) <= 8 && std::abs(qGreen(p) - qGreen(empty)) <= 8 &&
                                 std::abs(qBlue(p) - qBlue(empty)) <= 8);
      };
      // Inside the pane's frame line.
      for (int y = 3; y < seen.Shot.height() - 3; ++y)
        for (int x = 3; x < seen.Shot.width() - 3; ++x) {
          const QRgb p = seen.Shot.pixel(x, y);
          if (green(p) || background(p)) continue;
          ++seen.Ink;
          seen.InkOff += !seen.Picture.contains(x, y);
        }
      return seen;
    };

    // F7, then what the pane shows as often as it can be looked at, through the first 2.5 s of
    // the show (the caption blends in over its first 2 s).
    EXPECT_TRUE(XDoTool({"key", "F7"}));
    auto player = [&] { return preview->PlaybackWindow() ? preview->PlaybackWindow()->Player() : nullptr; };
    std::vector<std::pair<int32_t, QPixmap>> grabs;
    QElapsedTimer clock;
    clock.start();
    while (clock.elapsed() < 60000) {
      TBaseSlideShowPlayer* p = player();
      const int32_t time = p && p->IsSlideShowInitialized() ? p->GetSlideShowTime() : -1;
      if (time > 2500) break;
      if (time >= 0 && dynamic_cast<TQtDXSlideShowPlayerWindow*>(preview->PlaybackWindow()))
        grabs.emplace_back(time, grab());
      QTest::qWait(10);
    }
    ASSERT_NE(dynamic_cast<TQtDXSlideShowPlayerWindow*>(preview->PlaybackWindow()), nullptr)
        << "the preview does not play in the GPU player";
    ASSERT_GE(grabs.size(), 4u) << "the show did not play for 2.5 s within a minute";
    std::vector<TSeen> looks;
    for (const auto& [time, grabbed] : grabs) {
      looks.push_back(look(grabbed));
      looks.back().Time = time;
    }
    int shown = 0;
    for (std::size_t i = 0; i < looks.size(); ++i) {
      const TSeen& seen = looks[i];
      if (seen.Green < 0.1) {
        // Nothing of the show yet: black or the empty pane, never the caption alone.
        if (seen.Ink > 20) {
          seen.Shot.save(
              QString::fromStdString((PanesShotFolder() / "40-caption-without-its-photograph.png").string()));
          ADD_FAILURE() << "at " << seen.Time << " ms the caption shows (" << seen.Ink
                        << " points) without its photograph (" << seen.Green * 100 << " % green)";
          break;
        }
        EXPECT_EQ(shown, 0) << "the photograph went away at " << seen.Time << " ms";
        continue;
      }
      if (shown++ == 0) seen.Shot.save(QString::fromStdString((PanesShotFolder() / "40-first-picture.png").string()));
      EXPECT_LE(seen.InkOff, 3) << "at " << seen.Time << " ms " << seen.InkOff
                                << " points of the caption lie off the photograph";
    }
    EXPECT_GT(shown, 0) << "the photograph never showed in the first 2.5 s";
    looks.back().Shot.save(QString::fromStdString((PanesShotFolder() / "41-at-2.5-s.png").string()));
    EXPECT_GT(looks.back().Ink, 200) << "the caption does not show after 2.5 s";
    EXPECT_TRUE(XDoTool({"key", "Escape"}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return !designer->IsPreviewRunning(); }, 10000));
  });
  EXPECT_EQ(code, 0);
}

// 14. A click and Ctrl+End or Ctrl+Home select one picture in the "Thumbnails" as in the "Picture
// list"; two selected pictures of different captions and keywords show neither in the "Caption"
// pane and the keywords pane beside it, and what is typed there becomes the whole caption or
// keywords of both.
TEST_F(PanesStory, CtrlEndSelectsOnePictureAndDifferentCaptionsShowAsNone) {
  ASSERT_TRUE(FWindowManager.Start(FEnv.Scratch().Path()))
      << "openbox cannot be started (scripts/deps.txt installs it)";
  controls::TPromptServiceScope scope(Prompts);
  const int code = Run([&](shell::TScreenSaverMainForm* Main, shell::TfraScreenSaverCreateSlideShow* Page) {
    Page->AddDirectoryAction()->trigger();
    TSlideShow* show = Main->SlideShow();
    ASSERT_NE(show, nullptr);
    ASSERT_EQ(show->Objects()->Count(), kPictures);
    const int last = kPictures - 1;
    auto object = [&](int Index) {
      return Ref<IInterface>(show->Objects()->GetSlideShowObject(Index)->AsIInterface());
    };
    auto keywordsOf = [&](int Index) { return Query<IKeywords>(object(Index))->GetKeywords(); };
    // The first and the last picture captioned and given keywords before.
    const struct {
      int Index;
      const char *Caption, *Keywords;
    } before[] = {{0, "Am Strand", "Meer"}, {last, "Im Wald", "Berge"}};
    for (const auto& b : before) {
      Query<IText>(object(b.Index))->SetText(b.Caption);
      Query<IKeywords>(object(b.Index))->SetKeywords(b.Keywords);
      show->Objects()->GetSlideShowObject(b.Index)->Change(UpdateItemMoreSet(uimTextChanged), nullptr);
    }
    // The keywords pane beside the "Caption" pane.
    ASSERT_TRUE(Page->ViewManager()->AddView(TIKeywordsView::StaticClassGUID()));
    auto* caption = FindOfClass<TITextView>(Page);
    auto* keywords = FindOfClass<TIKeywordsView>(Page);
    auto* list = FindOfClass<TSlideShowTreeView>(Page);
    auto* storyboard = FindOfClass<TCatalogView>(Page);
    ASSERT_TRUE(caption && keywords && list && storyboard);
    TSlideShowTree* tree = list->Tree();
    TSlideShowCatalog* catalog = storyboard->Catalog();
    Ref<IItemSelection> selection = Query<IItemSelection>(GetMainApplication()->GetDocumentController());
    ASSERT_TRUE(selection);
    ASSERT_TRUE(XDoTool({"windowactivate", "--sync", QString::number(Main->winId())}));
    QTest::qWait(300);

    // The pictures that the document, the "Picture list" and the "Thumbnails" show as selected.
    auto selectedIn = [&](int Where) {
      std::vector<int> selected;
      for (int i = 0; i < show->Objects()->Count(); ++i) {
        Ref<ISlideShowObject> o = Query<ISlideShowObject>(object(i));
        bool is = false;
        if (Where == 0) {
          is = selection->IsSelected(object(i).get());
        } else if (Where == 1) {
          for (const auto& node : tree->RootNode()->Children)
            if (node->Object.get() == o.get()) is = tree->GetSelected(node.get());
        } else {
          TVirtualTreeDataNode* node = storyboard->FindNode(o.get());
          is = node && node->Has(nsSelected);
        }
        if (is) selected.push_back(i);
      }
      return selected;
    };
    auto selectedAre = [&](const std::vector<int>& Want) {
      return QTest::qWaitFor([&] { return selectedIn(0) == Want && selectedIn(1) == Want && selectedIn(2) == Want; },
                             10000);
    };
    auto shown = [&] {
      return "document " + ::testing::PrintToString(selectedIn(0)) + ", list " +
             ::testing::PrintToString(selectedIn(1)) + ", thumbnails " + ::testing::PrintToString(selectedIn(2));
    };
    // A click on a picture's thumbnail (scrolled into view), with Ctrl held or not.
    auto clickThumbnail = [&](int Index, bool Ctrl) {
      TVirtualTreeDataNode* node = storyboard->FindNode(Query<ISlideShowObject>(object(Index)).get());
      if (!node) return false;
      catalog->ScrollIntoView(node);
      QTest::qWait(200);
      const TRect r = catalog->AbsoluteToRelative(catalog->NodeRect(node));
      const QPoint centre(r.Left + r.Width() / 2, r.Top + r.Height() / 2);
      if (!catalog->rect().contains(centre)) return false;
      QStringList a = ClickAt(catalog->mapToGlobal(centre), 1);
      if (Ctrl) a = QStringList{"keydown", "ctrl"} + a + QStringList{"keyup", "ctrl"};
      return XDoTool(a);
    };
    auto clickRow = [&](int Index) {
      const QModelIndex row = tree->model()->index(Index, 0);
      tree->scrollTo(row);
      QTest::qWait(200);
      const QRect r = tree->visualRect(row);
      return !r.isEmpty() &&
             XDoTool(ClickAt(tree->viewport()->mapToGlobal(QPoint(r.left() + 60, r.center().y())), 1));
    };

    // In both lists: a click on the third picture, then Ctrl+End and Ctrl+Home each select one.
    for (const bool thumbnails : {true, false}) {
      SCOPED_TRACE(thumbnails ? "Thumbnails" : "Picture list");
      EXPECT_TRUE(thumbnails ? clickThumbnail(2, false) : clickRow(2));
      EXPECT_TRUE(selectedAre({2})) << shown();
      EXPECT_TRUE(XDoTool({"key", "ctrl+End"}));
      EXPECT_TRUE(selectedAre({last})) << shown();
      if (thumbnails) PanesShot("40-thumbnails-after-ctrl-end.png");
      EXPECT_TRUE(XDoTool({"key", "ctrl+Home"}));
      EXPECT_TRUE(selectedAre({0})) << shown();
    }

    QPlainTextEdit* captionMemo = caption->Memo();
    QPlainTextEdit* keywordsMemo = keywords->mem_Keywords();
    auto memoShows = [&](QPlainTextEdit* Memo, const std::string& Text) {
      return QTest::qWaitFor([&] { return Memo->isVisible() && Memo->toPlainText().toStdString() == Text; }, 10000);
    };
    // The last picture alone: its own caption and keywords.
    EXPECT_TRUE(clickThumbnail(last, false));
    ASSERT_TRUE(selectedAre({last})) << shown();
    EXPECT_TRUE(memoShows(captionMemo, "Im Wald")) << captionMemo->toPlainText().toStdString();
    EXPECT_TRUE(memoShows(keywordsMemo, "Berge")) << keywordsMemo->toPlainText().toStdString();
    // The first added with Ctrl: neither caption, neither keywords; each pane says why.
    EXPECT_TRUE(clickThumbnail(0, true));
    ASSERT_TRUE(selectedAre({0, last})) << shown();
    EXPECT_TRUE(QTest::qWaitFor([&] { return caption->SelectionDiffers() && keywords->SelectionDiffers(); }, 10000));
    EXPECT_EQ(captionMemo->toPlainText().toStdString(), "");
    EXPECT_EQ(keywordsMemo->toPlainText().toStdString(), "");
    EXPECT_EQ(captionMemo->placeholderText().toStdString(), "The selected objects have different texts.");
    EXPECT_EQ(keywordsMemo->placeholderText().toStdString(), "The selected objects have different keywords.");
    EXPECT_EQ(caption->SelectionNote()->text().toStdString(), "What you type here goes to all 2 selected objects.");
    EXPECT_EQ(keywords->SelectionNote()->text().toStdString(), "These keywords go to all 2 selected objects.");
    EXPECT_EQ(Captions(show)[0], "Am Strand");
    EXPECT_EQ(Captions(show)[static_cast<std::size_t>(last)], "Im Wald");
    QTest::qWait(300);
    PanesShot("41-different-captions.png");

    // Typed into each pane: the first keystroke gives both pictures exactly that, the rest
    // follows; no other picture changes.
    std::vector<std::string> captions(kPictures, "");
    std::vector<std::string> keywordLists(kPictures, "");
    const struct {
      QPlainTextEdit* Memo;
      std::vector<std::string>* Want;
      std::function<std::vector<std::string>()> Have;
    } panes[] = {{captionMemo, &captions, [&] { return Captions(show); }},
                 {keywordsMemo, &keywordLists, [&] {
                    std::vector<std::string> k;
                    for (int i = 0; i < kPictures; ++i) k.push_back(keywordsOf(i));
                    return k;
                  }}};
    for (const auto& pane : panes) {
      SCOPED_TRACE(pane.Memo == captionMemo ? "caption" : "keywords");
      EXPECT_TRUE(XDoTool(ClickAt(pane.Memo->mapToGlobal(pane.Memo->rect().center()), 1)));
      ASSERT_TRUE(QTest::qWaitFor([&] { return pane.Memo->hasFocus(); }, 10000)) << "the click does not focus the memo";
      for (const char* typed : {"E", "DIT"}) {
        (*pane.Want)[0] = (*pane.Want)[static_cast<std::size_t>(last)] += typed;
        EXPECT_TRUE(XDoTool({"type", "--delay", "50", typed}));
        EXPECT_TRUE(QTest::qWaitFor([&] { return pane.Have() == *pane.Want; }, 10000))
            << ::testing::PrintToString(pane.Have());
      }
    }
    EXPECT_EQ(captionMemo->toPlainText().toStdString(), "EDIT");
    EXPECT_EQ(keywordsMemo->toPlainText().toStdString(), "EDIT");
    PanesShot("42-typed-into-both.png");

    // One picture again shows its own: the second none, the first what was typed.
    EXPECT_TRUE(clickThumbnail(1, false));
    ASSERT_TRUE(selectedAre({1})) << shown();
    EXPECT_TRUE(memoShows(captionMemo, ""));
    EXPECT_FALSE(caption->SelectionDiffers());
    EXPECT_EQ(captionMemo->placeholderText().toStdString(), "");
    EXPECT_TRUE(caption->SelectionNote()->isHidden());
    EXPECT_TRUE(clickThumbnail(0, false));
    ASSERT_TRUE(selectedAre({0})) << shown();
    EXPECT_TRUE(memoShows(captionMemo, "EDIT"));
    EXPECT_TRUE(memoShows(keywordsMemo, "EDIT"));
  });
  EXPECT_EQ(code, 0);
}

// 15. The "Preview" closed with its close button, the fifth picture clicked in the "Picture
// list", the "Preview" brought back through the menu of a pane's title, the show saved and opened
// again: the "Preview" shows the fifth picture, which both lists select, as after a click, not
// the one it showed before it was closed (the picture added last).
TEST_F(PanesStory, AfterOpeningThePreviewShowsTheSelectedPicture) {
  controls::TPromptServiceScope scope(Prompts);
  const int code = Run([&](shell::TScreenSaverMainForm* Main, shell::TfraScreenSaverCreateSlideShow* Page) {
    Ref<IsvcSlideShowDocumentFileOperations> ops = FileOperations();
    ASSERT_TRUE(ops);
    Page->AddDirectoryAction()->trigger();
    ASSERT_EQ(Main->SlideShow()->Objects()->Count(), kPictures);
    QTest::qWait(300);
    QDockWidget* preview = Pane(Page, "Preview");
    ASSERT_NE(preview, nullptr);
    QAbstractButton* close = preview->findChild<QAbstractButton*>(QStringLiteral("qt_dockwidget_closebutton"));
    ASSERT_NE(close, nullptr);
    EXPECT_TRUE(XDoTool(ClickAt(close->mapToGlobal(close->rect().center()), 1)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Pane(Page, "Preview") == nullptr; }, 10000)) << "the pane does not close";
    auto* list = FindOfClass<TSlideShowTreeView>(Page);
    ASSERT_NE(list, nullptr);
    const QRect row = list->Tree()->visualRect(list->Tree()->model()->index(4, 0));
    ASSERT_FALSE(row.isEmpty());
    EXPECT_TRUE(XDoTool(ClickAt(list->Tree()->viewport()->mapToGlobal(QPoint(row.left() + 60, row.center().y())), 1)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return list->Tree()->SelectedCount() == 1; }, 5000));
    QMenu* menu = OpenPaneMenu(Pane(Page, "Picture list"));
    ASSERT_NE(menu, nullptr) << "no menu on the pane's title";
    QAction* entry = nullptr;
    for (QAction* a : menu->actions())
      if (a->text() == "Preview") entry = a;
    ASSERT_NE(entry, nullptr);
    EXPECT_TRUE(XDoTool(ClickAt(menu->mapToGlobal(menu->actionGeometry(entry).center()), 1)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return Pane(Page, "Preview") != nullptr; }, 10000))
        << "the menu does not bring the pane back";

    const std::string saved = (FEnv.Scratch().Path() / "Fifth selected.kfd").string();
    ASSERT_TRUE(ops->DocumentSaveAs(saved, true));
    ASSERT_TRUE(ops->DocumentNew(true));
    ASSERT_TRUE(ops->DocumentOpen(saved, true));
    TSlideShow* show = Main->SlideShow();
    ASSERT_EQ(show ? show->Objects()->Count() : 0, kPictures);
    Ref<IInterface> fifth(show->Objects()->GetSlideShowObject(4)->AsIInterface());
    const auto indexOf = [&](const Ref<ISlideShowObject>& O) {
      for (int32_t i = 0; O && i < show->Objects()->Count(); ++i)
        if (SameInterfaceObject(O.get(), show->Objects()->GetSlideShowObject(i)->AsIInterface())) return i;
      return -1;
    };
    std::vector<int> rows;
    for (const QModelIndex& i : list->Tree()->selectionModel()->selectedRows()) rows.push_back(i.row());
    EXPECT_EQ(rows, std::vector<int>{4}) << "the Picture list";
    EXPECT_TRUE(QTest::qWaitFor(
        [&] {
          auto* view = FindOfClass<TPreviewWindowView>(Page);
          return view && view->FocusedParent() && SameInterfaceObject(view->FocusedParent().get(), fifth.get());
        },
        5000))
        << "the Preview shows picture " << [&] {
             auto* view = FindOfClass<TPreviewWindowView>(Page);
             return view ? indexOf(view->FocusedParent()) + 1 : 0;
           }();
    // What it draws: the fifth picture's colour in the middle of the pane.
    const auto shownHue = [&] {
      auto* view = FindOfClass<TPreviewWindowView>(Page);
      if (!view) return -1;
      const QImage image = view->grab().toImage();
      return image.pixelColor(image.width() / 2, image.height() / 2).hsvHue();
    };
    const int fifthHue = 4 * 36;
    EXPECT_TRUE(QTest::qWaitFor([&] { return std::abs(shownHue() - fifthHue) <= 12; }, 10000))
        << "the Preview draws a picture of hue " << shownHue() << ", the fifth has " << fifthHue;
    QTest::qWait(300);
    PanesShot("41-preview-after-opening.png");
  });
  EXPECT_EQ(code, 0);
}

// Not a story: the other program that a story drags files from, started by the story in a
// process of its own with QB_PANES_DRAG_FILES (one file a line) and QB_PANES_DRAG_AT ("x,y").
// Its small window says "ready" and the point to press on once it is shown; a press and a move
// start the drag of the files, offered for copying or moving as a file manager offers them, and
// the program ends a little after the drag (exit code 0 when the files were taken as copies).
TEST(PanesDragSource, OffersItsFilesToAnotherProgram) {
  const char* files = std::getenv("QB_PANES_DRAG_FILES");
  const char* at = std::getenv("QB_PANES_DRAG_AT");
  if (!files || !at) GTEST_SKIP() << "the stories start it";
  int argc = 1;
  char name[] = "drag-source";
  char* argv[] = {name, nullptr};
  QApplication app(argc, argv);
  QList<QUrl> urls;
  for (const QString& f : QString::fromUtf8(files).split('\n', Qt::SkipEmptyParts)) urls << QUrl::fromLocalFile(f);
  class TSource : public QWidget {
   public:
    explicit TSource(QList<QUrl> Urls) : FUrls(std::move(Urls)) {}
    Qt::DropAction Taken = Qt::IgnoreAction;

   protected:
    // As programs do, the drag starts once the pressed mouse moves.
    void mousePressEvent(QMouseEvent* E) override { FPressedAt = E->position().toPoint(); }
    void mouseMoveEvent(QMouseEvent* E) override {
      if (FStarted || !(E->buttons() & Qt::LeftButton) ||
          (E->position().toPoint() - FPressedAt).manhattanLength() < QApplication::startDragDistance())
        return;
      FStarted = true;
      auto* data = new QMimeData;
      data->setUrls(FUrls);
      auto* drag = new QDrag(this);
      drag->setMimeData(data);
      // As a file manager offers them: copied or moved, moved by default.
      Taken = drag->exec(Qt::CopyAction | Qt::MoveAction, Qt::MoveAction);
      // The program that took the drop asks for the data after the drop: the source stays a while.
      QTimer::singleShot(5000, qApp, &QCoreApplication::quit);
    }
    void paintEvent(QPaintEvent*) override { QPainter(this).fillRect(rect(), Qt::darkCyan); }

   private:
    QList<QUrl> FUrls;
    QPoint FPressedAt;
    bool FStarted = false;
  } window(urls);
  const QStringList xy = QString::fromUtf8(at).split(',');
  window.setWindowFlags(Qt::Window | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
  window.setGeometry(xy.value(0).toInt(), xy.value(1).toInt(), 100, 60);
  window.show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(&window));
  QTest::qWait(300);
  const QPoint centre = window.mapToGlobal(window.rect().center());
  std::cout << "ready " << centre.x() << " " << centre.y() << std::endl;
  QTimer::singleShot(60000, &app, &QCoreApplication::quit);
  app.exec();
  // Files dropped into a show are copies: the files stay where they are.
  EXPECT_EQ(window.Taken, Qt::CopyAction) << "the drag was not taken as a copy";
}

}  // namespace
}  // namespace qb
