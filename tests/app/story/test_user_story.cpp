// A user's story with the program on an X server (run under xvfb-run), the user's folders and the
// registry in test folders, the material made by the test (StoryMaterial.h):
//   1. the first start asks for the language (German and English); English chosen, the main
//      window opens in English and every later step runs in English;
//   2. the compose page adds the picture folder in name order (the damaged picture too), a text
//      and the two songs as background music; two pictures change places by a drag in the
//      "Bilderliste" and the undo takes the move back;
//   3. the storyboard shows every picture's thumbnail upright (EXIF orientation applied) and the
//      damaged one as unusable;
//   4. the layout designer shows the focused picture and the preview plays the show to its end;
//   5. "Urlaub.kfd" is saved with Save As; the next start opens it, which puts it on the
//      recent-file list; the start after that opens it from there with the same tree and songs;
//   6. a local saver is built and plays into a window of the test, the first picture upright; a
//      distributable saver is built as a ZIP and, unzipped, plays from its own package with the
//      picture folder gone;
//   7. the organise menu deletes the local saver: its file, its settings and its xscreensaver
//      entry are gone.
// Each step saves a screenshot below $QB_TEST_TMP/user-story/.
#include <gtest/gtest.h>
#include <zip.h>

#include <QApplication>
#include <QCheckBox>
#include <QDockWidget>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMainWindow>
#include <QMimeData>
#include <QListWidget>
#include <QMenu>
#include <QPushButton>
#include <QRadioButton>
#include <QScreen>
#include <QTimer>
#include <QPlainTextEdit>
#include <QtTest/QTest>

#include <linux/capability.h>
#include <signal.h>
#include <sys/syscall.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../../player_gpuwindow/PinLibraries.h"
#include "StoryMaterial.h"
#include "app/BuiltInLayouts/BuiltInLayouts.h"
#include "app/QuillborneProgram.h"
#include "app/ScreenSaverMainForm.h"
#include "catalog/CatalogView.h"
#include "catalog/SlideShowCatalog.h"
#include "catalog/SlideShowObjectPropertyViews.h"
#include "catalog/SlideShowTree.h"
#include "catalog/SlideShowTreeView.h"
#include "catalog/TreeData.h"
#include "common/AppEnvironment.h"
#include "common/LiveWidgets.h"
#include "common/WindowDriving.h"
#include "controls/DirectoryPickers.h"
#include "controls/PromptService.h"
#include "controls/PropertiesListFrame.h"
#include "core/InterfaceLists.h"
#include "core/TextHelpers.h"
#include "designer/PreviewWindowView.h"
#include "document/Dependencies.h"
#include "document/SlideShow.h"
#include "document/SlideShowUndo.h"
#include "editor/EditorIntf.h"
#include "editor/MusicEditorFrame.h"
#include "editor/OptionsDialogs.h"
#include "editor/SlideShowAppForm.h"
#include "media/sound/MusicPlayList.h"
#include "objects/TextSlideShowObject.h"
#include "platform/FilePaths.h"
#include "platform/Processes.h"
#include "platform/Registry.h"
#include "platform/ScreenSaverHost.h"
#include "player/SingleFrameSlideShowPlayer.h"
#include "saverbuild/ErrorSummaryForm.h"
#include "saverbuild/ScreenSaverWizard.h"
#include "saverbuild/ScreenSaverWizardPages.h"
#include "shell/CreateSlideShowFrame.h"
#include "shell/LanguageBox.h"
#include "shell/Languages.h"
#include "shell/RecentFiles.h"
#include "streams/files/Filenames.h"
#include "streams/plugins/EditorServices.h"
#include "streams/plugins/MainApplication.h"
#include "streams/services/ApplicationInfo.h"
#include "streams/services/FileFailureReason.h"

extern char** environ;

namespace qb {
namespace {

namespace fs = std::filesystem;
using test::FindNamed;
using test::FindOfClass;
using story::StoryPictures;
using story::TKind;

// ---- the material, made once per program run

struct TMaterial {
  fs::path Dir;
  fs::path Pictures;  // "Bilder": the twelve pictures
  std::vector<std::string> Songs;
  TMaterial() {
    std::string tmpl = (test::TestTempRoot() / "user-story-material-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("no temp folder");
    Dir = tmpl;
    Pictures = Dir / "Bilder";
    story::WriteStoryPictures(Pictures);
    Songs = story::WriteStorySongs(Dir / "Musik");
  }
  ~TMaterial() {
    std::error_code ec;
    fs::remove_all(Dir, ec);
  }
};

TMaterial& Material() {
  static TMaterial m;
  return m;
}

// The screenshots stay after the run.
fs::path ShotFolder() {
  const fs::path folder = test::TestTempRoot() / "user-story";
  fs::create_directories(folder);
  return folder;
}

// The window as the X server shows it (the preview's native child windows included). A window
// that the events run first delete (a dialog closed meanwhile) is not shot.
std::string Shot(QWidget* Window, const std::string& Name) {
  const QPointer<QWidget> window(Window);
  QApplication::processEvents();
  if (!window) {
    std::cout << "no screenshot " << Name << ": the window has gone\n";
    return {};
  }
  const fs::path file = ShotFolder() / Name;
  const QPixmap shot = QGuiApplication::primaryScreen()->grabWindow(window->winId());
  EXPECT_TRUE(shot.save(QString::fromStdString(file.string()), "PNG")) << file;
  std::cout << "screenshot: " << file.string() << "\n";
  return file.string();
}

std::string ReadText(const fs::path& File) {
  std::ifstream in(File);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

// The show as a user reads it in the tree: one line per top-level object.
std::vector<std::string> Tree(TSlideShow* Show) {
  std::vector<std::string> rows;
  if (!Show) return rows;
  for (int32_t i = 0; i < Show->Objects()->Count(); ++i) {
    TSlideShowObject* o = Show->Objects()->GetSlideShowObject(i);
    std::string row = o->ClassName();
    if (Ref<IFilename> file = Query<IFilename>(Ref<IInterface>(o->AsIInterface())); file && !file->GetFilename().empty())
      row += " " + platform::ExtractFileName(file->GetFilename());
    else if (Ref<IText> text = Query<IText>(Ref<IInterface>(o->AsIInterface())))
      row += " \"" + text->GetText() + "\"";
    rows.push_back(row);
  }
  return rows;
}

std::vector<std::string> Songs(TSlideShow* Show) {
  std::vector<std::string> songs;
  auto* music = Show ? Show->PluginProperties().GetProperties<TMusicProperties>() : nullptr;
  if (!music) return songs;
  for (int32_t i = 0; i < music->PlayList()->Count(); ++i)
    songs.push_back(platform::ExtractFileName(music->PlayList()->GetItem(i)->Filename()));
  return songs;
}

// The rows the insertion of the folder gives: every picture file in name order (the damaged one
// too: it shows as unusable in the storyboard and is reported when the show plays).
std::vector<std::string> ExpectedPictureRows() {
  std::vector<std::string> rows;
  for (const auto& p : StoryPictures()) rows.push_back("TPictureSlideShowObject " + p.Spec.Name);
  return rows;
}

// Pumps events until Done holds or Seconds pass.
bool WaitUntil(const std::function<bool()>& Done, double Seconds) {
  return QTest::qWaitFor(Done, int(Seconds * 1000));
}

QImage GrabWindow(WId Window) {
  return QGuiApplication::primaryScreen()->grabWindow(Window).toImage().convertToFormat(QImage::Format_RGB32);
}

// The savers show their show in frames of this step when they are held at a time.
constexpr int32_t kStep = 80;

// ---- the fixture: the program's surroundings and the scripted answers of its dialogs

class UserStory : public ::testing::Test {
 protected:
  void SetUp() override {
    (void)Material();
    RegisterBuiltInLayouts();
    // The saver program where the build engines look for it: "Data/" beside the program file.
    const fs::path& prog = FProgramDir;
    fs::create_directories(prog / "Data");
    std::ofstream(prog / "quillborne") << "program";
    fs::create_symlink(QB_SAVER_PROGRAM, prog / "Data" / "SlideShowScreenSaver.scr");
    SetScreenSaverProgramFolder(prog.string());
    FStartHook = platform::SetStartProgramHook([](const std::string&, const std::vector<std::string>&) { return true; });
    Prompts.OnDialog = [this](QDialog* Dialog) { return AnswerDialog(Dialog); };
  }
  void TearDown() override {
    platform::SetStartProgramHook(FStartHook);
    SetScreenSaverProgramFolder("");
  }

  int Run(const std::vector<std::string>& Arguments, const std::function<void(shell::TScreenSaverMainForm*)>& Driver) {
    FArgs = Arguments;
    FArgv.clear();
    for (std::string& a : FArgs) FArgv.push_back(a.data());
    FArgv.push_back(nullptr);
    bool driven = false;
    const int code = RunQuillborne(static_cast<int>(FArgs.size()), FArgv.data(), [&](QWidget* Window) {
      auto* main = dynamic_cast<shell::TScreenSaverMainForm*>(Window);
      EXPECT_NE(main, nullptr);
      if (main) {
        // The whole window on the virtual screen (1024 x 768), so that the screen shows all of it.
        Window->move(0, 0);
        Window->resize(1024, 740);
        EXPECT_TRUE(QTest::qWaitForWindowExposed(Window));
        Driver(main);
        driven = true;
        // The libraries loaded for the run stay mapped, so that the leak check can name them.
        test::PinLoadedLibraries();
      }
      test::CloseUnsaved(Window, Prompts);
    });
    EXPECT_TRUE(driven);
    return code;
  }

  // The modal dialogs of the story, answered as the user would.
  int AnswerDialog(QDialog* Dialog) {
    if (auto* language = dynamic_cast<shell::TfrmStartLanguageSelection*>(Dialog)) {
      EXPECT_TRUE(QTest::qWaitForWindowExposed(language));
      LanguageBoxes.emplace_back();
      QListWidget* list = language->LanguageList();
      for (int i = 0; i < list->count(); ++i) {
        LanguageBoxes.back().push_back(list->item(i)->text().toStdString());
        if (list->item(i)->data(Qt::UserRole).toInt() == LANG_ID_ENGLISH) list->setCurrentRow(i);
      }
      if (LanguageBoxes.size() == 1) Shot(language, "01-language-box.png");
      return int(QDialog::Accepted);
    }
    if (auto* folder = dynamic_cast<controls::TAddDirectoryForm*>(Dialog)) {
      EXPECT_TRUE(QTest::qWaitForWindowExposed(folder));
      folder->SetSearchDir(QString::fromStdString(Material().Pictures.string()));
      folder->SetFileTypes(controls::ftPicture);
      folder->SetRecursiveAdd(false);
      folder->SetInsertPosition(controls::ipAtSlideShowEnd);
      Shot(folder, "02-add-folder.png");
      folder->ClickOK();
      return folder->result();
    }
    if (auto* options = dynamic_cast<TSlideShowOptionsForm*>(Dialog)) {
      EXPECT_TRUE(QTest::qWaitForWindowExposed(options));
      QApplication::processEvents();
      auto* page = dynamic_cast<TSlideShowPropertiesMusicEditorFrame*>(options->Frame()->Frame());
      EXPECT_NE(page, nullptr) << "the options do not open on the background music";
      if (!page) return int(QDialog::Rejected);
      page->AddFiles(Material().Songs);
      page->Refresh();
      Shot(options, "02-background-music.png");
      options->OK();
      return int(QDialog::Accepted);
    }
    ADD_FAILURE() << "an unexpected dialog: " << Dialog->metaObject()->className() << " \""
                  << Dialog->windowTitle().toStdString() << "\"";
    return int(QDialog::Rejected);
  }

  shell::TfraScreenSaverCreateSlideShow* ComposePage(shell::TScreenSaverMainForm* Main) {
    Main->SwitchPage(shell::ComposePageClass);
    QTest::qWait(0);
    auto* page = dynamic_cast<shell::TfraScreenSaverCreateSlideShow*>(Main->Frame());
    EXPECT_NE(page, nullptr);
    return page;
  }

  // Drags the edge between the page's upper and lower views, so that the view V has Height.
  template <class V>
  void ResizeViewDock(shell::TfraScreenSaverCreateSlideShow* Page, int Height) {
    QWidget* dock = FindOfClass<V>(Page);
    while (dock && !qobject_cast<QDockWidget*>(dock)) dock = dock->parentWidget();
    ASSERT_NE(dock, nullptr);
    Page->AppForm()->DockSite()->resizeDocks({qobject_cast<QDockWidget*>(dock)}, {Height}, Qt::Vertical);
    QTest::qWait(100);
  }

  // Adds the picture folder and the two songs.
  void Compose(shell::TScreenSaverMainForm* Main, shell::TfraScreenSaverCreateSlideShow* Page) {
    Page->AddDirectoryAction()->trigger();
    Page->AddBGMusicAction()->trigger();
    ASSERT_NE(Main->SlideShow(), nullptr);
  }

  // Runs the build button of the build page; the summary (a modal dialog of its own) is read,
  // shot and closed by a timer.
  std::string Build(QWidget* Window, const char* Button, const std::string& ShotName) {
    std::string summary;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] {
      // The shot runs events, which may delete the top-level widgets after the summary (the
      // build's other windows): the walk holds guarded pointers, and so does the summary's.
      for (const QPointer<QWidget>& w : test::LiveTopLevelWidgets()) {
        const QPointer<TErrorSummaryForm> form = dynamic_cast<TErrorSummaryForm*>(w.data());
        if (!form || !form->isVisible()) continue;
        summary = form->Message();
        SummaryEntries.clear();
        if (IErrorCounter* errors = form->Errors())
          for (TErrorType kind : {etCriticalError, etWarning, etHint})
            for (int32_t i = 0; i < errors->ErrorCount(kind); ++i) {
              std::string text;
              int32_t code = 0;
              TObject* data = nullptr;
              if (errors->GetError(i, kind, text, code, data)) SummaryEntries.push_back(text);
            }
        Shot(form, ShotName);
        if (form) form->accept();
      }
    });
    timer.start(50);
    FindNamed<QPushButton>(Window, Button)->click();
    timer.stop();
    return summary;
  }

  // Starts a saver with "--window-id" of a 640 x 360 window of the test, holds its show at Time
  // (the player's fixed-step mode and hold file), shoots the window and checks that it shows
  // Want upright; ends the saver with SIGTERM.
  bool PlaysUpright(const std::string& Exe, int32_t Time, const test::TPictureSpec& Want, const std::string& ShotName) {
    {
      platform::TRegistry registry(platform::HKEY_CURRENT_USER, platform::KEY_ALL_ACCESS);
      EXPECT_TRUE(registry.OpenKey(TryGetApplicationInfo()->RegPath(), true));
      registry.WriteInteger("PlayerTimeStep", kStep);
    }
    const fs::path hold = FEnv.Scratch().Path() / ("hold-" + ShotName);
    std::ofstream(hold) << Time << "\n";
    QWidget host;
    host.setWindowTitle("Saver host");
    host.resize(640, 360);
    host.setStyleSheet("background: rgb(255, 0, 255)");
    host.show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(&host));
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string_view v(*e);
      if (!v.starts_with("ASAN_OPTIONS=") && !v.starts_with("QB_PLAYER_HOLD_FILE=")) env.emplace_back(v);
    }
    const char* asan = std::getenv("ASAN_OPTIONS");
    // Ended by a signal in the middle of its show: no leak check at its exit.
    env.push_back(std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":detect_leaks=0");
    env.push_back("QB_PLAYER_HOLD_FILE=" + hold.string());
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<std::string> args = {Exe, "--window-id", std::to_string(host.winId())};
    std::vector<char*> argv;
    for (std::string& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    pid_t pid = 0;
    EXPECT_EQ(::posix_spawn(&pid, Exe.c_str(), nullptr, nullptr, argv.data(), envp.data()), 0) << Exe;
    if (pid <= 0) return false;
    bool ended = false;
    const bool held = WaitUntil(
        [&] {
          int status = 0;
          if (::waitpid(pid, &status, WNOHANG) == pid) ended = true;
          std::ifstream reached(hold.string() + ".reached");
          int32_t t = -1;
          return ended || ((reached >> t) && t == Time);
        },
        240) && !ended;
    // Held, the player keeps drawing the same time: the picture shows once it is prepared.
    QImage frame;
    std::string why = "not held";
    const bool upright = held && WaitUntil(
                                     [&] {
                                       frame = GrabWindow(host.winId());
                                       return test::ShowsPictureUpright(frame, Want, why);
                                     },
                                     120);
    const std::string file = (ShotFolder() / ShotName).string();
    frame.save(QString::fromStdString(file));
    std::cout << "screenshot: " << file << "\n";
    EXPECT_FALSE(ended) << Exe << " ended by itself";
    EXPECT_TRUE(held) << Exe << " did not reach " << Time << " ms";
    EXPECT_TRUE(upright) << Want.Name << " is not shown upright: " << why << ": " << file;
    if (!ended) {
      ::kill(pid, SIGTERM);
      int status = 0;
      const auto t0 = std::chrono::steady_clock::now();
      while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() - t0 > std::chrono::seconds(30)) {
          ::kill(pid, SIGKILL);
          ::waitpid(pid, &status, 0);
          ADD_FAILURE() << "the saver did not end after SIGTERM";
          break;
        }
        QTest::qWait(20);
      }
    }
    return upright;
  }

  test::AppEnvironment FEnv;
  test::EnvScope FHome{"HOME", [this] {
                         const std::string home = FEnv.Dir("home");
                         fs::create_directories(home);
                         return home;
                       }()};
  // The program's folder (QB_PROGRAM_DIR) with the English language file the build puts beside
  // the program file.
  fs::path FProgramDir = [this] {
    const fs::path prog = test::EnglishProgramFolder(FEnv.Scratch().Path(), QB_LANGUAGE_FILE);
    return prog;
  }();
  test::EnvScope FProgramDirEnv{"QB_PROGRAM_DIR", FProgramDir.string()};
  controls::TScriptedPromptService Prompts;
  std::vector<std::vector<std::string>> LanguageBoxes;
  // The entries of the last build's summary.
  std::vector<std::string> SummaryEntries;

 private:
  platform::TStartProgramHook FStartHook;
  std::vector<std::string> FArgs;
  std::vector<char*> FArgv;
};

// Steps 1 to 5: the first start, composing, the storyboard, the preview, Save As and the
// recent-file list of the next start.
TEST_F(UserStory, ComposesPreviewsSavesAndReopensAShow) {
  controls::TPromptServiceScope scope(Prompts);
  const std::string saved = FEnv.Dir("Dokumente") + "Urlaub.kfd";
  fs::create_directories(FEnv.Dir("Dokumente"));
  std::vector<std::string> tree;
  const int code = Run({"quillborne"}, [&](shell::TScreenSaverMainForm* Main) {
    // 1. The main window after the language box, in the language chosen there.
    ASSERT_EQ(LanguageBoxes.size(), 1u) << "the first start shows no language box";
    EXPECT_EQ(LanguageBoxes[0], (std::vector<std::string>{"Deutsch / German", "English / English"}));
    EXPECT_EQ(GetLocalizer().CurrentLocale(), LANG_ID_ENGLISH);
    EXPECT_EQ(Main->PageCaptionLabel()->text().toStdString(), "Add pictures");
    Shot(Main, "01-main-window.png");

    // 2. Compose.
    auto* page = ComposePage(Main);
    ASSERT_NE(page, nullptr);
    const size_t asked = Prompts.Requests.size();
    Compose(Main, page);
    TSlideShow* show = Main->SlideShow();
    ASSERT_NE(show, nullptr);
    EXPECT_EQ(Tree(show), ExpectedPictureRows());
    // Every picture shows for 1.5 s (all selected and their duration typed in), so that the
    // preview is short.
    for (int32_t i = 0; i < show->Objects()->Count(); ++i)
      if (Ref<IDuration> d = Query<IDuration>(Ref<IInterface>(show->Objects()->GetSlideShowObject(i)->AsIInterface())))
        d->SetDuration(1500);
    // Nothing was asked beyond the two dialogs.
    for (size_t i = asked; i < Prompts.Requests.size(); ++i)
      EXPECT_EQ(Prompts.Requests[i].Kind, "dialog") << Prompts.Requests[i].Text;
    EXPECT_EQ(Songs(show), (std::vector<std::string>{"Meeresrauschen.ogg", "Abendlied.mp3"}));

    // A text after the pictures.
    {
      Ref<IsvcInsertObjects> insert = FindService<IsvcInsertObjects>(GetMainApplication()->GetDocument().get());
      ASSERT_TRUE(insert);
      // The insertion puts a copy into the show.
      Owned<TTextSlideShowObject> text(New<TTextSlideShowObject>());
      text->SetText("Urlaub am Meer");
      text->SetDuration(1500);
      {
        Ref<ISimpleSlideShowObjectList> list = NewSimpleSlideShowObjectList();
        list->Add(Query<ISlideShowObject>(Ref<IInterface>(text->AsIInterface())));
        insert->SetController(GetMainApplication()->GetDocumentController().get());
        insert->SetObjects(list.get());
        insert->SetTarget(nullptr);
        insert->SetIndex(-1);
        EXPECT_TRUE(insert->Insert());
        insert->SetObjects(nullptr);
      }
    }
    std::vector<std::string> composed = ExpectedPictureRows();
    composed.push_back("TTextSlideShowObject \"Urlaub am Meer\"");
    EXPECT_EQ(Tree(show), composed);

    // In the "Bilderliste" the first picture is dragged below the second (the tree's drag data
    // dropped where the drop event puts it), then the undo takes the move back.
    auto* list = FindOfClass<TSlideShowTreeView>(page);
    ASSERT_NE(list, nullptr) << "no tree view on the compose page";
    TSlideShowTree* rows = list->Tree();
    ASSERT_GE(rows->RootNode()->Children.size(), 2u);
    {
      rows->ClearNodeSelection();
      rows->SetNodeSelected(rows->RootNode()->Children[0].get(), true);
      std::unique_ptr<QMimeData> data(rows->CreateDragData());
      ASSERT_TRUE(data);
      TSlideShowTreeNode* second = rows->RootNode()->Children[1].get();
      InternalTreeDrag() = true;
      bool accepted = false;
      EXPECT_EQ(rows->DragOverEffect(data.get(), Qt::NoModifier, second, dmBelow, true, accepted), DROPEFFECT_MOVE);
      int32_t effect = DROPEFFECT_MOVE;
      EXPECT_TRUE(rows->DropData(data.get(), Qt::NoModifier, second, dmBelow, true, false, effect));
      InternalTreeDrag() = false;
    }
    std::vector<std::string> swapped = composed;
    std::swap(swapped[0], swapped[1]);
    EXPECT_EQ(Tree(show), swapped);
    QTest::qWait(100);
    Shot(Main, "02-swapped.png");
    ASSERT_TRUE(show->Undo()->UndoAvailable());
    EXPECT_TRUE(show->Undo()->ExecuteUndoStep(false));
    EXPECT_EQ(Tree(show), composed);
    Shot(Main, "02-compose-page.png");

    // 3. The storyboard, made tall enough for every thumbnail: a thumbnail per picture, upright.
    ResizeViewDock<TCatalogView>(page, 470);
    auto* storyboard = FindOfClass<TCatalogView>(page);
    ASSERT_NE(storyboard, nullptr) << "no storyboard on the compose page";
    TSlideShowCatalog* catalog = storyboard->Catalog();
    // The cells' objects; their nodes are looked up whenever they are read, since the storyboard
    // may make its nodes anew while events run (a node kept over a wait could dangle).
    std::vector<std::pair<TSlideShowObject*, const story::TStoryPicture*>> cells;
    for (int32_t i = 0; i < show->Objects()->Count(); ++i) {
      TSlideShowObject* o = show->Objects()->GetSlideShowObject(i);
      Ref<IFilename> file = Query<IFilename>(Ref<IInterface>(o->AsIInterface()));
      if (!file) continue;
      for (const auto& p : StoryPictures())
        if (platform::ExtractFileName(file->GetFilename()) == p.Spec.Name) cells.emplace_back(o, &p);
    }
    auto nodeOf = [&](TSlideShowObject* o) {
      return dynamic_cast<TSlideShowCatalogNode*>(
          storyboard->FindNode(Query<ISlideShowObject>(Ref<IInterface>(o->AsIInterface())).get()));
    };
    ASSERT_EQ(cells.size(), StoryPictures().size());
    // The text selected, so that no picture's cell is tinted by the selection. The undo above
    // restores its selection through notifications that may arrive after this selection; the wait
    // below selects the text again until no picture's cell is selected.
    // The text's node is looked up each time: the storyboard may have made its nodes anew since.
    auto selectText = [&] {
      catalog->DoSelection(storyboard->FindNode(Query<ISlideShowObject>(
                               Ref<IInterface>(show->Objects()->GetSlideShowObject(show->Objects()->Count() - 1)->AsIInterface()))
                                                    .get()),
                           cmNode, controls::ssLeft);
    };
    selectText();
    // Each thumbnail made (0), the damaged picture's found unusable (3).
    const bool painted = WaitUntil(
        [&] {
          for (const auto& [object, picture] : cells)
            if (TSlideShowCatalogNode* node = nodeOf(object); node && node->Has(nsSelected)) {
              selectText();
              return false;
            }
          catalog->InvalidateBuffer();
          catalog->repaint();
          for (const auto& [object, picture] : cells)
            if (TSlideShowCatalogNode* node = nodeOf(object);
                !node || node->PaintedState != (picture->Kind == TKind::Damaged ? 3 : 0))
              return false;
          return true;
        },
        120);
    EXPECT_TRUE(painted) << "not every thumbnail is painted";
    Shot(Main, "03-storyboard.png");
    const QImage grid = catalog->grab().toImage();
    for (const auto& [object, picture] : cells) {
      TSlideShowCatalogNode* node = nodeOf(object);
      ASSERT_NE(node, nullptr) << picture->Spec.Name;
      if (picture->Kind == TKind::Damaged) {
        EXPECT_EQ(node->PaintedState, 3) << picture->Spec.Name << " is not shown as unusable";
        continue;
      }
      EXPECT_EQ(node->PaintedState, 0) << picture->Spec.Name;
      if (picture->Spec.Alpha) continue;  // the transparent border shows the cell's background
      const TRect r = node->PaintedPictureRect;
      std::string why;
      EXPECT_TRUE(test::ShowsPictureUpright(grid.copy(QRect(r.Left, r.Top, r.Width(), r.Height())), picture->Spec, why))
          << picture->Spec.Name << ": " << why;
    }

    // 4. The layout designer with the first picture focused, then the preview to the end.
    ResizeViewDock<TCatalogView>(page, 180);
    auto* designer = FindOfClass<TPreviewWindowView>(page);
    ASSERT_NE(designer, nullptr) << "no layout designer on the compose page";
    Ref<IItemSelection> selection = Query<IItemSelection>(GetMainApplication()->GetDocumentController());
    ASSERT_TRUE(selection);
    selection->SetFocused(show->Objects()->GetSlideShowObject(0)->AsIInterface());
    QTest::qWait(800);
    Shot(Main, "04-layout-designer.png");
    designer->StartPreview();
    EXPECT_TRUE(WaitUntil([&] { return designer->IsPreviewRunning(); }, 30)) << "the preview does not start";
    QTest::qWait(2500);
    Shot(Main, "04-preview.png");
    EXPECT_TRUE(WaitUntil([&] { return !designer->IsPreviewRunning(); }, 240)) << "the preview does not end";

    // 5. Save As "Urlaub.kfd".
    Prompts.FileAnswers.push_back(std::vector<std::string>{saved});
    page->SaveSlideShowAsAction()->trigger();
    EXPECT_EQ(show->GetFilename(), saved);
    EXPECT_FALSE(show->GetSlideShowModified());
    tree = Tree(show);
  });
  EXPECT_EQ(code, 0);
  ASSERT_TRUE(fs::exists(saved));

  // The next start: the user opens the show with "Bilderliste öffnen", which puts it at the top
  // of the recent-file list (saving alone does not).
  const int second = Run({"quillborne"}, [&](shell::TScreenSaverMainForm* Main) {
    auto* page = ComposePage(Main);
    ASSERT_NE(page, nullptr);
    Prompts.FileAnswers.push_back(std::vector<std::string>{saved});
    page->LoadSlideShowAction()->trigger();
    EXPECT_EQ(Tree(Main->SlideShow()), tree);
  });
  EXPECT_EQ(second, 0);
  // The start after it: the recent-file list names the show first; opened from there, it has
  // the same tree and songs.
  std::vector<std::string> reopened;
  std::vector<std::string> songs;
  const int third = Run({"quillborne"}, [&](shell::TScreenSaverMainForm* Main) {
    auto* page = ComposePage(Main);
    ASSERT_NE(page, nullptr);
    Ref<shell::IMRUList> recent = shell::GetMRUManager()->GetMRUList("Quillborne");
    ASSERT_TRUE(recent);
    const std::string names = recent->GetFileNamesAsDividedText("\n");
    const std::string first = names.substr(0, names.find('\n'));
    EXPECT_EQ(first, saved);
    EXPECT_TRUE(page->LoadSlideShowFromFile(first));
    QTest::qWait(300);
    reopened = Tree(Main->SlideShow());
    songs = Songs(Main->SlideShow());
    Shot(Main, "05-reopened.png");
  });
  EXPECT_EQ(third, 0);
  EXPECT_EQ(reopened, tree);
  EXPECT_EQ(songs, (std::vector<std::string>{"Meeresrauschen.ogg", "Abendlied.mp3"}));
}

// Steps 6 and 7: the composed show as a local saver and as a distributable ZIP, each played into
// a window; the local one deleted through the organise menu.
TEST_F(UserStory, BuildsBothSaversAndDeletesTheLocalOne) {
  controls::TPromptServiceScope scope(Prompts);
  const std::string saved = FEnv.Dir("Dokumente") + "Urlaub.kfd";
  fs::create_directories(FEnv.Dir("Dokumente"));
  const std::string distributeDir = FEnv.Dir("Verteilen");
  fs::create_directories(distributeDir);
  const fs::path saver = fs::path(GetScreenSaversFolder()) / "Urlaub.scr";
  const test::TPictureSpec& first = StoryPictures()[0].Spec;
  // Inside the first picture's time (the saver's standard duration, 3 s), after it came in with
  // its transition and before the next one comes.
  const int32_t kHoldAt = 30 * kStep;
  const int code = Run({"quillborne"}, [&](shell::TScreenSaverMainForm* Main) {
    auto* page = ComposePage(Main);
    ASSERT_NE(page, nullptr);
    Compose(Main, page);
    Prompts.FileAnswers.push_back(std::vector<std::string>{saved});
    page->SaveSlideShowAsAction()->trigger();
    ASSERT_EQ(Main->SlideShow()->GetFilename(), saved);

    // 6. The local saver, titled "Urlaub".
    Main->SwitchPage(shell::SettingsPageClass);
    QTest::keyClicks(FindNamed<QLineEdit>(Main, "edt_Title"), "Urlaub");
    EXPECT_EQ(Main->ScreenSaverWizard().Properties().Title, "Urlaub");
    Shot(Main, "06-settings-page.png");
    Main->SwitchPage(shell::DestinationPageClass);
    FindNamed<QRadioButton>(Main, "rBtn_LocalPC")->click();
    Main->SwitchPage(shell::BuildPageClass);
    ASSERT_EQ(Main->FrameClass(), shell::BuildPageClass);
    // The first build's summary names the saver it made.
    EXPECT_EQ(Build(Main, "btn_CreateLocal", "06-local-summary.png"), ResFmt(SSSBuiltSuccess, saver.string()));
    Shot(Main, "06-build-page.png");
    ASSERT_TRUE(fs::exists(saver));
    EXPECT_NE(ReadText(platform::ScreenSaverHostFiles().SettingsFile).find(saver.string()), std::string::npos);
    PlaysUpright(saver.string(), kHoldAt, first, "06-local-saver.png");

    // The distributable saver as a ZIP.
    Main->SwitchPage(shell::DestinationPageClass);
    FindNamed<QRadioButton>(Main, "rBtn_Distribute")->click();
    Main->SwitchPage(shell::BuildPageClass);
    auto* folder = FindNamed<controls::TVETDirectoryEdit>(Main, "edt_DistributeDir");
    ASSERT_NE(folder, nullptr);
    folder->SetDirectory(QString::fromStdString(distributeDir));
    FindNamed<QCheckBox>(Main, "chk_Compress")->setChecked(true);
    const fs::path zip = fs::path(distributeDir) / "Urlaub.zip";
    EXPECT_EQ(Build(Main, "btn_CreateDistrib", "06-distributable-summary.png"), ResFmt(SSSBuiltSuccess, zip.string()));
    ASSERT_TRUE(fs::exists(zip));
    EXPECT_FALSE(fs::exists(fs::path(distributeDir) / "Urlaub.scr"));
    // Unzipped elsewhere, with the pictures' folder gone: the saver has only its own package.
    const fs::path unpacked = FEnv.Dir("Entpackt");
    fs::create_directories(unpacked);
    {
      int error = 0;
      zip_t* archive = zip_open(zip.c_str(), ZIP_RDONLY, &error);
      ASSERT_NE(archive, nullptr);
      ASSERT_EQ(zip_get_num_entries(archive, 0), 1);
      zip_stat_t st;
      ASSERT_EQ(zip_stat_index(archive, 0, 0, &st), 0);
      EXPECT_STREQ(st.name, "Urlaub.scr");
      zip_file_t* entry = zip_fopen_index(archive, 0, 0);
      ASSERT_NE(entry, nullptr);
      std::ofstream out(unpacked / "Urlaub.scr", std::ios::binary);
      std::vector<char> buffer(1 << 20);
      for (zip_int64_t n; (n = zip_fread(entry, buffer.data(), buffer.size())) > 0;) out.write(buffer.data(), n);
      zip_fclose(entry);
      zip_close(archive);
    }
    fs::permissions(unpacked / "Urlaub.scr", fs::perms::owner_exec, fs::perm_options::add);
    const fs::path away = Material().Dir / "Bilder-weg";
    fs::rename(Material().Pictures, away);
    PlaysUpright((unpacked / "Urlaub.scr").string(), kHoldAt, first, "06-distributable-saver.png");
    fs::rename(away, Material().Pictures);

    // 7. The organise menu deletes the local saver.
    Main->RebuildMaintenanceMenu();
    QMenu* deleteMenu = nullptr;
    for (QAction* a : Main->MaintenanceMenu()->actions())
      if (a->menu() && a->text() == "Urlaub") deleteMenu = a->menu();
    ASSERT_NE(deleteMenu, nullptr) << "the organise menu does not list the saver";
    Main->MaintenanceMenu()->popup(Main->mapToGlobal(QPoint(200, 200)));
    QTest::qWait(200);
    const std::string menuShot = (ShotFolder() / "07-organise-menu.png").string();
    QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromStdString(menuShot));
    std::cout << "screenshot: " << menuShot << "\n";
    Main->MaintenanceMenu()->hide();
    Prompts.MessageAnswers.push_back(mrYes);
    QAction* remove = deleteMenu->actions().size() > 1 ? deleteMenu->actions()[1] : nullptr;
    ASSERT_NE(remove, nullptr);
    EXPECT_EQ(remove->text().toStdString(), LoadResString(shell::SOrganiseDelete));
    remove->trigger();
    QTest::qWait(0);
    Shot(Main, "07-after-delete.png");
  });
  EXPECT_EQ(code, 0);
  EXPECT_FALSE(fs::exists(saver));
  EXPECT_EQ(ReadText(platform::ScreenSaverHostFiles().SettingsFile).find(saver.string()), std::string::npos);
  platform::TRegistry registry(platform::HKEY_CURRENT_USER, platform::KEY_READ);
  EXPECT_FALSE(registry.KeyExists(ScreenSaverSettingsKey("Urlaub")));
}

}  // namespace
}  // namespace qb

namespace qb {
namespace {

// Takes from this process the root user's power to pass over file permissions, so that a folder
// without write permission refuses a file as it does for any user.
void DropFileRightsOfRoot() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  if (::syscall(SYS_capget, &header, data) != 0) return;
  for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
    data[cap / 32].effective &= ~(1u << (cap % 32));
    data[cap / 32].permitted &= ~(1u << (cap % 32));
  }
  (void)::syscall(SYS_capset, &header, data);
}

// A frame of the software player (the single-frame player) at Time ms of the saved show, with
// its captions or with every caption emptied.
QImage SoftwarePlayerFrame(const std::string& File, int32_t Time, bool WithCaptions) {
  Owned<TSlideShow> show(New<TSlideShow>());
  EXPECT_TRUE(show->LoadFromFile(File) & LoadResult(sslrOk)) << File;
  if (!WithCaptions)
    for (int32_t i = 0; i < show->Objects()->Count(); ++i)
      if (Ref<IText> text = Query<IText>(Ref<IInterface>(show->Objects()->GetSlideShowObject(i)->AsIInterface())))
        text->SetText("");
  Owned<TSingleFrameStreamingSlideShowPlayer> player(New<TSingleFrameStreamingSlideShowPlayer>());
  QImage frame;
  int32_t frames = 0;
  player->SetOnFrameReady([&](TObject*, TBitmap32* Frame, const TFrameStatistics&) {
    if (++frames * 40 < Time) return;
    if (frame.isNull())
      frame = QImage(reinterpret_cast<const uchar*>(Frame->Bits()), Frame->GetWidth(), Frame->GetHeight(),
                     QImage::Format_RGB32)
                  .copy();
  });
  player->StartStreaming(show.get(), false, 640, 360, nullptr, 0);
  for (int i = 0; i < Time / 40 + 5 && frame.isNull(); ++i) player->RenderNextFrame();
  player->StopStreaming();
  return frame;
}

// The user types a caption for a picture in the "Beschriftung" view; it is saved, comes back on
// reopening, shows in the "Text" column and in a frame of the software player. Then the program
// meets bad files and says why each failed: a save into a folder without write permission, a
// show cut off in the middle, a build of a show whose picture is gone.
TEST_F(UserStory, TypesACaptionAndMeetsFailuresWithTheirReasons) {
  controls::TPromptServiceScope scope(Prompts);
  const std::string docs = FEnv.Dir("Dokumente");
  fs::create_directories(docs);
  const std::string saved = docs + "Strand.kfd";
  const std::string caption = "Am Strand";
  const int code = Run({"quillborne"}, [&](shell::TScreenSaverMainForm* Main) {
    auto* page = ComposePage(Main);
    ASSERT_NE(page, nullptr);
    Compose(Main, page);
    TSlideShow* show = Main->SlideShow();
    ASSERT_NE(show, nullptr);
    for (int32_t i = 0; i < show->Objects()->Count(); ++i)
      if (Ref<IDuration> d = Query<IDuration>(Ref<IInterface>(show->Objects()->GetSlideShowObject(i)->AsIInterface())))
        d->SetDuration(4000);
    // The second picture selected in the storyboard: the caption view offers its text.
    TSlideShowObject* picture = show->Objects()->GetSlideShowObject(1);
    auto* storyboard = FindOfClass<TCatalogView>(page);
    ASSERT_NE(storyboard, nullptr);
    // Kept over waits: a guarded pointer.
    const QPointer<TITextView> view = FindOfClass<TITextView>(page);
    ASSERT_NE(view, nullptr) << "no caption view on the compose page";
    // The insertion left every picture selected: the second alone is selected and focused.
    Ref<IItemSelection> selection = Query<IItemSelection>(GetMainApplication()->GetDocumentController());
    ASSERT_TRUE(selection);
    {
      Ref<IInterfaceList<IInterface>> only = NewInterfaceList<IInterface>();
      only->Add(Ref<IInterface>(picture->AsIInterface()));
      selection->SetSelectedItems(only.get(), 0);
      selection->SetFocused(picture->AsIInterface());
    }
    QTest::qWait(100);
    EXPECT_TRUE(WaitUntil([&] { return view && !view->MainPanel()->isHidden(); }, 10))
        << "the caption view says: " << (view ? view->NotSupportedLabel()->text().toStdString() : "(gone)");
    ASSERT_NE(view, nullptr) << "the caption view has gone";
    view->Memo()->setFocus();
    QTest::keyClicks(view->Memo(), QString::fromStdString(caption));
    Ref<IText> text = Query<IText>(Ref<IInterface>(picture->AsIInterface()));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->GetText(), caption);
    // The "Text" column of the "Bilderliste" marks the picture as having a text.
    const QPointer<TSlideShowTreeView> list = FindOfClass<TSlideShowTreeView>(page);
    ASSERT_NE(list, nullptr);
    // The model is asked anew at every look: the tree may set another one while events run.
    const auto marked = [&] {
      std::vector<int> r;
      QAbstractItemModel* rows = list ? list->Tree()->model() : nullptr;
      for (int i = 0; rows && i < rows->rowCount(); ++i)
        if (!rows->data(rows->index(i, TSlideShowTree::colText), Qt::DecorationRole).isNull()) r.push_back(i);
      return r;
    };
    EXPECT_TRUE(WaitUntil([&] { return marked() == std::vector<int>{1}; }, 10))
        << "rows marked in the Text column: " << ::testing::PrintToString(marked());
    Shot(Main, "10-caption-typed.png");
    Prompts.FileAnswers.push_back(std::vector<std::string>{saved});
    page->SaveSlideShowAsAction()->trigger();
    EXPECT_EQ(show->GetFilename(), saved);
  });
  EXPECT_EQ(code, 0);
  ASSERT_TRUE(fs::exists(saved));

  // Reopened: the caption is there, and a frame of the software player shows it over the picture.
  const std::string cut = docs + "Abgeschnitten.kfd";
  const std::string locked = FEnv.Dir("Gesperrt");
  fs::create_directories(locked);
  const int second = Run({"quillborne"}, [&](shell::TScreenSaverMainForm* Main) {
    auto* page = ComposePage(Main);
    ASSERT_NE(page, nullptr);
    Prompts.FileAnswers.push_back(std::vector<std::string>{saved});
    page->LoadSlideShowAction()->trigger();
    TSlideShow* show = Main->SlideShow();
    ASSERT_NE(show, nullptr);
    ASSERT_GT(show->Objects()->Count(), 1);
    Ref<IText> text = Query<IText>(Ref<IInterface>(show->Objects()->GetSlideShowObject(1)->AsIInterface()));
    ASSERT_TRUE(text);
    EXPECT_EQ(text->GetText(), caption);
    // In the middle of the second picture's time, after its transition.
    const QImage with = SoftwarePlayerFrame(saved, 6000, true);
    const QImage without = SoftwarePlayerFrame(saved, 6000, false);
    ASSERT_FALSE(with.isNull());
    ASSERT_FALSE(without.isNull());
    with.save(QString::fromStdString((ShotFolder() / "11-software-player-caption.png").string()));
    without.save(QString::fromStdString((ShotFolder() / "11-software-player-no-caption.png").string()));
    std::cout << "screenshot: " << (ShotFolder() / "11-software-player-caption.png").string() << "\n";
    // The caption's band (the lower fifth, inside the side tenths) holds its light grey to white
    // letters; the same frame without captions does not. (The transitions are chosen at random
    // per play, so only the caption's own colour is counted.)
    const auto whiteInBand = [](const QImage& Frame) {
      int n = 0;
      for (int y = Frame.height() * 80 / 100; y < Frame.height(); ++y)
        for (int x = Frame.width() / 10; x < Frame.width() * 9 / 10; ++x) {
          const QRgb p = Frame.pixel(x, y);
          const int low = std::min({qRed(p), qGreen(p), qBlue(p)}), high = std::max({qRed(p), qGreen(p), qBlue(p)});
          n += low > 150 && high - low < 30;
        }
      return n;
    };
    EXPECT_GT(whiteInBand(with), whiteInBand(without) + 150) << "the caption does not show in the software player's frame";

    // A show cut off in the middle: the message names the file and says that it ends early.
    {
      std::ifstream in(saved, std::ios::binary);
      const std::string bytes{std::istreambuf_iterator<char>(in), {}};
      std::ofstream(cut, std::ios::binary) << bytes.substr(0, bytes.size() / 2);
    }
    Prompts.Requests.clear();
    // Asked whether the reopened show is saved first (it may count as changed once its
    // thumbnails are made anew), the user says no.
    Prompts.MessageAnswers.push_back(mrNo);
    Prompts.FileAnswers.push_back(std::vector<std::string>{cut});
    page->LoadSlideShowAction()->trigger();
    ASSERT_FALSE(Prompts.Requests.empty());
    const std::string opened = Prompts.Requests.back().Text;
    EXPECT_EQ(opened.find("The file \"" + cut + "\" cannot be opened.\n\nThe file ends early, at byte " +
                          std::to_string(fs::file_size(cut)) + ": it is incomplete."),
              0u)
        << opened;
    std::cout << "message: " << opened << "\n";
    EXPECT_EQ(Main->SlideShow()->GetFilename(), saved) << "the open show stays";

    // Saved into a folder without write permission: the message gives the reason.
    ::chmod(locked.c_str(), 0555);
    DropFileRightsOfRoot();
    Prompts.Requests.clear();
    const std::string refused = locked + "Strand.kfd";
    Prompts.FileAnswers.push_back(std::vector<std::string>{refused});
    page->SaveSlideShowAsAction()->trigger();
    ASSERT_FALSE(Prompts.Requests.empty());
    const std::string message = Prompts.Requests.back().Text;
    EXPECT_EQ(message, "Nothing can be saved in the folder \"" + locked +
                           "\": you may not create files there.\n\nDo you want to save the slideshow under another "
                           "name or in another folder?");
    EXPECT_EQ(Prompts.Requests.back().Buttons, (TMsgDlgButtons{mbYes, mbNo}));
    std::cout << "message: " << message << "\n";
    EXPECT_FALSE(fs::exists(refused));
    EXPECT_EQ(Main->SlideShow()->GetFilename(), saved);
    Shot(Main, "11-after-refused-save.png");
  });
  EXPECT_EQ(second, 0);

  // A build of a show whose picture is gone names that picture as missing.
  const fs::path gone = Material().Pictures / StoryPictures()[4].Spec.Name;
  const fs::path away = Material().Dir / "weg.gif";
  const std::string distributeDir = FEnv.Dir("Verteilen");
  fs::create_directories(distributeDir);
  const int third = Run({"quillborne"}, [&](shell::TScreenSaverMainForm* Main) {
    auto* page = ComposePage(Main);
    ASSERT_NE(page, nullptr);
    ASSERT_TRUE(page->LoadSlideShowFromFile(saved));
    fs::rename(gone, away);
    Main->SwitchPage(shell::SettingsPageClass);
    QTest::keyClicks(FindNamed<QLineEdit>(Main, "edt_Title"), "Strand");
    Main->SwitchPage(shell::DestinationPageClass);
    FindNamed<QRadioButton>(Main, "rBtn_Distribute")->click();
    Main->SwitchPage(shell::BuildPageClass);
    auto* folder = FindNamed<controls::TVETDirectoryEdit>(Main, "edt_DistributeDir");
    ASSERT_NE(folder, nullptr);
    folder->SetDirectory(QString::fromStdString(distributeDir));
    FindNamed<QCheckBox>(Main, "chk_Compress")->setChecked(false);
    Build(Main, "btn_CreateDistrib", "12-missing-picture-summary.png");
    fs::rename(away, gone);
    const std::string want = "The file \"" + gone.string() + "\" cannot be found.";
    EXPECT_NE(std::find(SummaryEntries.begin(), SummaryEntries.end(), want), SummaryEntries.end())
        << "entries: " << ::testing::PrintToString(SummaryEntries);
    for (const std::string& e : SummaryEntries) {
      std::cout << "entry: " << e << "\n";
      EXPECT_EQ(e.find("/Fonts/"), std::string::npos) << e;
    }
    EXPECT_TRUE(fs::exists(fs::path(distributeDir) / "Strand.scr"));
  });
  EXPECT_EQ(third, 0);
}

}  // namespace
}  // namespace qb
