// A user's story about a caption of several lines, with the program on an X server of its own (run
// under run-under-xvfb), in English, with openbox so that the keys go to the window: three
// pictures added from a folder, the second selected, a caption typed into the "Caption" pane with
// xdotool as three lines (Return between them); the show saved and opened again: the pane shows
// the three lines, and a frame of the software player draws the caption on three rows of ink over
// the picture. A caption stored with CR LF (as earlier files and other programs write it) shows
// its two lines in the pane too. Screenshots land below $QB_TEST_TMP/caption-story/.
#include <gtest/gtest.h>

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QListWidget>
#include <QPainter>
#include <QPlainTextEdit>
#include <QScreen>
#include <QtTest/QTest>

#include <filesystem>
#include <iostream>
#include <string>
#include <vector>

#include "../../player_gpuwindow/PinLibraries.h"
#include "app/BuiltInLayouts/BuiltInLayouts.h"
#include "app/QuillborneProgram.h"
#include "app/ScreenSaverMainForm.h"
#include "catalog/SlideShowObjectPropertyViews.h"
#include "common/AppEnvironment.h"
#include "common/WindowDriving.h"
#include "controls/DirectoryPickers.h"
#include "controls/PromptService.h"
#include "core/InterfaceLists.h"
#include "document/DocumentIntf.h"
#include "document/SlideShow.h"
#include "editor/EditorIntf.h"
#include "objects/TextSlideShowObject.h"
#include "platform/Processes.h"
#include "player/SingleFrameSlideShowPlayer.h"
#include "shell/CreateSlideShowFrame.h"
#include "shell/LanguageBox.h"
#include "shell/Languages.h"
#include "streams/plugins/EditorServices.h"
#include "streams/plugins/MainApplication.h"

namespace qb {
namespace {

namespace fs = std::filesystem;
using test::ClickAt;
using test::FindOfClass;
using test::XDoTool;

// Three dark pictures of one colour each, so that only the caption is light.
struct TCaptionMaterial {
  fs::path Dir;
  TCaptionMaterial() {
    std::string tmpl = (test::TestTempRoot() / "caption-story-material-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("no temp folder");
    Dir = tmpl;
    for (int i = 0; i < 3; ++i) {
      QImage image(640, 360, QImage::Format_RGB32);
      image.fill(QColor::fromHsv(i * 100, 200, 90));
      image.save(QString::fromStdString((Dir / ("Picture " + std::to_string(i + 1) + ".jpg")).string()), "JPEG", 95);
    }
  }
  ~TCaptionMaterial() {
    std::error_code ec;
    fs::remove_all(Dir, ec);
  }
};

TCaptionMaterial& CaptionMaterial() {
  static TCaptionMaterial m;
  return m;
}

fs::path CaptionShotFolder() {
  const fs::path folder = test::TestTempRoot() / "caption-story";
  fs::create_directories(folder);
  return folder;
}

void CaptionShot(const std::string& Name) {
  const fs::path file = CaptionShotFolder() / Name;
  EXPECT_TRUE(QGuiApplication::primaryScreen()->grabWindow(0).save(QString::fromStdString(file.string()), "PNG"))
      << file;
  std::cout << "screenshot: " << file.string() << "\n";
}

Ref<IText> TextOf(TSlideShow* Show, int32_t Index) {
  return Query<IText>(Ref<IInterface>(Show->Objects()->GetSlideShowObject(Index)->AsIInterface()));
}

// Selects and focuses the show's object Index alone.
void SelectAlone(TSlideShow* Show, int32_t Index) {
  Ref<IItemSelection> selection = Query<IItemSelection>(GetMainApplication()->GetDocumentController());
  ASSERT_TRUE(selection);
  TSlideShowObject* object = Show->Objects()->GetSlideShowObject(Index);
  Ref<IInterfaceList<IInterface>> only = NewInterfaceList<IInterface>();
  only->Add(Ref<IInterface>(object->AsIInterface()));
  selection->SetSelectedItems(only.get(), 0);
  selection->SetFocused(object->AsIInterface());
}

// A frame of the software player (the single-frame player) at Time ms of the saved show, with its
// captions or with every caption emptied.
QImage SoftwarePlayerFrame(const std::string& File, int32_t Time, bool WithCaptions) {
  Owned<TSlideShow> show(New<TSlideShow>());
  EXPECT_TRUE(show->LoadFromFile(File) & LoadResult(sslrOk)) << File;
  if (!WithCaptions)
    for (int32_t i = 0; i < show->Objects()->Count(); ++i)
      if (Ref<IText> text = TextOf(show.get(), i)) text->SetText("");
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

// The rows where the caption's light ink lies (light pixels that the frame without captions does
// not have), as runs of consecutive rows: first row and count.
std::vector<std::pair<int, int>> InkRows(const QImage& With, const QImage& Without) {
  std::vector<std::pair<int, int>> runs;
  for (int y = 0; y < With.height(); ++y) {
    int light = 0;
    for (int x = 0; x < With.width(); ++x) {
      const QRgb p = With.pixel(x, y), q = Without.pixel(x, y);
      light += qGray(p) > 150 && qGray(p) > qGray(q) + 60;
    }
    if (light < 2) continue;
    if (!runs.empty() && runs.back().first + runs.back().second == y)
      ++runs.back().second;
    else
      runs.emplace_back(y, 1);
  }
  return runs;
}

class CaptionStory : public ::testing::Test {
 protected:
  void SetUp() override {
    (void)CaptionMaterial();
    RegisterBuiltInLayouts();
    FStartHook =
        platform::SetStartProgramHook([](const std::string&, const std::vector<std::string>&) { return true; });
    Prompts.OnDialog = [this](QDialog* Dialog) { return AnswerDialog(Dialog); };
  }
  void TearDown() override { platform::SetStartProgramHook(FStartHook); }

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
      folder->SetSearchDir(QString::fromStdString(CaptionMaterial().Dir.string()));
      folder->SetFileTypes(controls::ftPicture);
      folder->SetRecursiveAdd(false);
      folder->SetInsertPosition(controls::ipAtSlideShowEnd);
      folder->ClickOK();
      return folder->result();
    }
    ADD_FAILURE() << "an unexpected dialog: " << Dialog->metaObject()->className() << " \""
                  << Dialog->windowTitle().toStdString() << "\"";
    return int(QDialog::Rejected);
  }

  test::AppEnvironment FEnv;
  test::EnvScope FHome{"HOME", [this] {
                         const std::string home = FEnv.Dir("home");
                         fs::create_directories(home);
                         return home;
                       }()};
  fs::path FProgramDir = test::EnglishProgramFolder(FEnv.Scratch().Path(), QB_LANGUAGE_FILE);
  test::EnvScope FProgramDirEnv{"QB_PROGRAM_DIR", FProgramDir.string()};
  test::TWindowManager FWindowManager;
  controls::TScriptedPromptService Prompts;

 private:
  platform::TStartProgramHook FStartHook;
  std::vector<std::string> FArgs;
  std::vector<char*> FArgv;
};

TEST_F(CaptionStory, ACaptionTypedOnThreeLinesIsDrawnOnThreeLines) {
  ASSERT_TRUE(FWindowManager.Start(FEnv.Scratch().Path()))
      << "openbox cannot be started (scripts/deps.txt installs it)";
  controls::TPromptServiceScope scope(Prompts);
  const std::string saved = (FEnv.Scratch().Path() / "Lines.kfd").string();
  const std::string typed = "Line one\nLine two\nLine three";
  const int code = Run([&](shell::TScreenSaverMainForm* Main, shell::TfraScreenSaverCreateSlideShow* Page) {
    Page->AddDirectoryAction()->trigger();
    TSlideShow* show = Main->SlideShow();
    ASSERT_NE(show, nullptr);
    ASSERT_EQ(show->Objects()->Count(), 3);
    for (int32_t i = 0; i < show->Objects()->Count(); ++i)
      if (Ref<IDuration> d = Query<IDuration>(Ref<IInterface>(show->Objects()->GetSlideShowObject(i)->AsIInterface())))
        d->SetDuration(4000);
    // An earlier file's caption, written with CR LF, on the first picture.
    ASSERT_TRUE(TextOf(show, 0));
    TextOf(show, 0)->SetText("Old one\r\nOld two");

    // The second picture alone selected: its caption typed into the pane, Return between lines.
    SelectAlone(show, 1);
    auto* caption = FindOfClass<TITextView>(Page);
    ASSERT_NE(caption, nullptr);
    QPlainTextEdit* memo = caption->Memo();
    ASSERT_TRUE(QTest::qWaitFor([&] { return memo->isVisible(); }, 10000)) << "no caption editor";
    ASSERT_TRUE(XDoTool({"windowactivate", "--sync", QString::number(Main->winId())}));
    EXPECT_TRUE(XDoTool(ClickAt(memo->mapToGlobal(memo->rect().center()), 1)));
    ASSERT_TRUE(QTest::qWaitFor([&] { return memo->hasFocus(); }, 10000)) << "the click does not focus the caption";
    EXPECT_TRUE(XDoTool({"type", "--delay", "30", "Line one"}));
    EXPECT_TRUE(XDoTool({"key", "Return"}));
    EXPECT_TRUE(XDoTool({"type", "--delay", "30", "Line two"}));
    EXPECT_TRUE(XDoTool({"key", "Return"}));
    EXPECT_TRUE(XDoTool({"type", "--delay", "30", "Line three"}));
    EXPECT_TRUE(QTest::qWaitFor([&] { return TextOf(show, 1)->GetText() == typed; }, 10000))
        << "the caption is \"" << TextOf(show, 1)->GetText() << "\"";
    CaptionShot("01-caption-typed.png");
    Prompts.FileAnswers.push_back(std::vector<std::string>{saved});
    Page->SaveSlideShowAsAction()->trigger();
    EXPECT_EQ(show->GetFilename(), saved);

    // Opened again: the pane shows the typed lines, and the earlier file's lines as lines.
    Page->NewAction()->trigger();
    ASSERT_TRUE(Page->LoadSlideShowFromFile(saved));
    show = Main->SlideShow();
    ASSERT_NE(show, nullptr);
    ASSERT_EQ(show->Objects()->Count(), 3);
    EXPECT_EQ(TextOf(show, 1)->GetText(), typed);
    SelectAlone(show, 1);
    EXPECT_TRUE(QTest::qWaitFor([&] { return memo->toPlainText().toStdString() == typed; }, 10000))
        << "the pane shows \"" << memo->toPlainText().toStdString() << "\"";
    EXPECT_EQ(memo->document()->blockCount(), 3);
    QTest::qWait(1500);  // the "Preview" pane draws the caption too
    CaptionShot("02-caption-reopened.png");
    SelectAlone(show, 0);
    EXPECT_TRUE(QTest::qWaitFor([&] { return memo->toPlainText().toStdString() == "Old one\nOld two"; }, 10000))
        << "the pane shows \"" << memo->toPlainText().toStdString() << "\"";
    EXPECT_EQ(memo->document()->blockCount(), 2);

    // In the middle of the second picture's time, after its transition: three rows of the caption's
    // ink, one line-height apart, where the frame without captions has none.
    const QImage with = SoftwarePlayerFrame(saved, 6000, true);
    const QImage without = SoftwarePlayerFrame(saved, 6000, false);
    ASSERT_FALSE(with.isNull());
    ASSERT_FALSE(without.isNull());
    with.save(QString::fromStdString((CaptionShotFolder() / "03-software-player-caption.png").string()));
    std::cout << "screenshot: " << (CaptionShotFolder() / "03-software-player-caption.png").string() << "\n";
    const std::vector<std::pair<int, int>> rows = InkRows(with, without);
    ASSERT_EQ(rows.size(), 3u) << "rows of ink (first row, count): " << ::testing::PrintToString(rows);
    const int gap1 = rows[1].first - rows[0].first, gap2 = rows[2].first - rows[1].first;
    EXPECT_NEAR(gap1, gap2, 2) << "the lines are not evenly spaced";
    EXPECT_GT(gap1, rows[0].second) << "the lines overlap";
    EXPECT_LT(rows[2].first + rows[2].second, with.height()) << "the last line is cut off at the frame's bottom";
  });
  EXPECT_EQ(code, 0);
}

}  // namespace
}  // namespace qb
