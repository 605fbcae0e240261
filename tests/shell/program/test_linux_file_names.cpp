// Picture names this system allows, whatever Windows forbids in a name (quotes, ?, *, <, >, |,
// :, \, blanks, umlauts, a leading dash): each picture is added to the open show by a drop,
// gets its thumbnail, shows in the frames the Preview plays, keeps its name through saving and
// opening the show, and plays in a distributable saver built of it (whose title begins with a
// dash).
#include <gtest/gtest.h>

#include <QApplication>
#include <QColor>
#include <QImage>
#include <QMimeData>
#include <QUrl>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "ProgramFixture.h"
#include "app/ScreenSaverMainForm.h"
#include "bitmap/Bitmap32.h"
#include "document/SlideShow.h"
#include "document/SlideShowProperties.h"
#include "document/SlideShowThumbnail.h"
#include "media/formats/ThumbnailProperties.h"
#include "platform/FilePaths.h"
#include "platform/Processes.h"
#include "player/SingleFrameSlideShowPlayer.h"
#include "saver/SaverProgram.h"
#include "saverbuild/ScreenSaverWizard.h"
#include "streams/plugins/EditorServices.h"
#include "streams/plugins/MainApplication.h"

namespace qb::shell::test_linux_file_names {
namespace {

namespace fs = std::filesystem;

// PlayedPictures samples each frame at a quarter and three quarters of this width and a quarter of
// this height, so at (40, 30) and (120, 30). The ratio is 4:3, the same as the 320 x 240 pictures
// the test writes.
constexpr int32_t kFrameW = 160, kFrameH = 120;

// The colour is the picture's identity once it is drawn: a frame carries no name, so a name counts
// as played when its colour is seen.
struct TNamedPicture {
  std::string Name;
  QColor Colour;
};

const std::vector<TNamedPicture>& NamedPictures() {
  // Any two colours here differ by 40 or more in at least one channel, the limit Near uses; a new
  // entry must keep that or two names could match the same frame. The umlaut name is split into
  // several literals because a hex escape takes in every hex digit that follows, such as the "be"
  // of "ber".
  static const std::vector<TNamedPicture> pictures = {
      {"it's \"quoted\".jpg", QColor(220, 30, 30)},
      {"question?star*.jpg", QColor(30, 200, 30)},
      {"a<b>c|d:e.jpg", QColor(30, 30, 220)},
      {"back\\slash.jpg", QColor(230, 230, 30)},
      {"  blanks  around .jpg", QColor(30, 220, 220)},
      {"\xC3\x84rger \xC3\xBC"
       "ber Gr\xC3\xB6\xC3\x9F"
       "e.jpg",
       QColor(220, 30, 220)},
      {"-leading dash.jpg", QColor(250, 140, 20)},
  };
  return pictures;
}

bool Near(TColor32 Pixel, const QColor& Colour) {
  // Red, green and blue are read from bits 16, 8 and 0, and alpha is ignored. The tolerance leaves
  // room for JPEG loss: the yellow (230, 230, 30) and the orange (250, 140, 20) still differ by 90
  // in green and do not match.
  const int r = (Pixel >> 16) & 0xFF, g = (Pixel >> 8) & 0xFF, b = Pixel & 0xFF;
  return std::abs(r - Colour.red()) < 40 && std::abs(g - Colour.green()) < 40 && std::abs(b - Colour.blue()) < 40;
}

// The pictures' names whose colour one of the played frames shows over its upper half (where no
// caption lies).
std::set<std::string> PlayedPictures(TSlideShow& Show) {
  Owned<TSingleFrameStreamingSlideShowPlayer> player(New<TSingleFrameStreamingSlideShowPlayer>());
  player->SetAllowApplyWatermarks(false);
  std::set<std::string> played;
  // Both sample points must show the same picture's colour, so a frame divided between two
  // pictures at these points counts for neither. The handler writes to the local set, which is
  // complete once streaming has stopped.
  player->SetOnFrameReady([&](TObject*, TBitmap32* Frame, const TFrameStatistics&) {
    for (const TNamedPicture& p : NamedPictures())
      if (Near(Frame->GetPixel(kFrameW / 4, kFrameH / 4), p.Colour) &&
          Near(Frame->GetPixel(3 * kFrameW / 4, kFrameH / 4), p.Colour))
        played.insert(p.Name);
  });
  player->StartStreaming(&Show, true, kFrameW, kFrameH, nullptr, 0);
  // With seven pictures this is 25 * 2 * 9 = 450 frames: fifty for each picture, two seconds at 25
  // frames a second, and a hundred to spare. The fixed count ends the loop even if a picture never
  // appears.
  for (int32_t frame = 0; frame < 25 * 2 * static_cast<int32_t>(NamedPictures().size() + 2); ++frame)
    player->RenderNextFrame();
  player->StopStreaming();
  return played;
}

// Two seconds a picture, no start logo, the show ends at its end.
void PlayEachPictureBriefly(TSlideShow& Show) {
  dynamic_cast<TSlideShowLogoProperties*>(Show.LogoProperties())->SetMainStartShowLogo(false, nullptr);
  dynamic_cast<TSlideShowProperties*>(Show.Properties())->SetSlideShowEnd(sseQuit);
  // The 2000 ms must agree with the frame count in PlayedPictures; longer pictures could leave the
  // last ones unplayed.
  for (int32_t i = 0; i < Show.Objects()->Count(); ++i) Show.Objects()->GetSlideShowObject(i)->SetDuration(2000);
}

std::set<std::string> AllNames() {
  std::set<std::string> names;
  for (const TNamedPicture& p : NamedPictures()) names.insert(p.Name);
  return names;
}

class LinuxFileNames : public test::ProgramTest {
 protected:
  void SetUp() override {
    // While the hook is set, a request to start a program reports success and starts nothing. The
    // hook returned here is put back by TearDown, which also runs when an ASSERT leaves the test
    // early.
    FStartHook =
        platform::SetStartProgramHook([](const std::string&, const std::vector<std::string>&) { return true; });
  }
  void TearDown() override {
    platform::SetStartProgramHook(FStartHook);
    // Undoes the folder the test sets for its build, so that it does not carry over into later
    // tests of the same process.
    SetScreenSaverProgramFolder("");
  }

 private:
  platform::TStartProgramHook FStartHook;
};

Ref<ISlideShowDocument> Document() { return Query<ISlideShowDocument>(GetMainApplication()->GetDocument()); }

TSlideShow* Show() {
  // The reference to the tree ends with this function, so the pointer returned does not keep the
  // show alive. Callers ask again after a new or opened document instead of holding on to it.
  Ref<ITree> tree = Query<ITree>(Document()->GetSlideShow());
  return dynamic_cast<TSlideShow*>(tree->Self());
}

TEST_F(LinuxFileNames, EveryNameIsAddedShownSavedOpenedBuiltAndPlayed) {
  const std::string folder = Environment().Dir("namen");
  fs::create_directories(folder);
  QMimeData drop;
  QList<QUrl> urls;
  for (const TNamedPicture& p : NamedPictures()) {
    QImage image(320, 240, QImage::Format_RGB32);
    image.fill(p.Colour);
    ASSERT_TRUE(image.save(QString::fromStdString(folder + p.Name), "JPEG", 95)) << p.Name;
    // fromLocalFile takes the whole string as a path, so the ? in a name does not begin a query.
    urls.push_back(QUrl::fromLocalFile(QString::fromStdString(folder + p.Name)));
  }
  drop.setUrls(urls);

  TScreenSaverMainForm window;
  window.show();
  for (int i = 0; i < 3; ++i) QApplication::processEvents();
  Ref<IsvcSlideShowDocumentFileOperations> ops = FindService<IsvcSlideShowDocumentFileOperations>(Document().get());
  ASSERT_TRUE(ops);
  ASSERT_TRUE(ops->DocumentNew(true));

  // Adding: the files dropped on the show become its pictures under their own names.
  Ref<IsvcInsertDataObject> insert = FindService<IsvcInsertDataObject>(Document().get());
  ASSERT_TRUE(insert);
  // The service gets a pointer to the local drop object, which therefore has to live until Insert
  // has returned.
  insert->SetDataObject(&drop);
  insert->SetFormat("text/uri-list");
  insert->SetStrategy(ipsOnePresetPerFile);
  insert->SetMode(ipmAfter);
  ASSERT_TRUE(insert->Insert());
  auto namesOfShow = [&](TSlideShow& S) {
    std::set<std::string> names;
    for (int32_t i = 0; i < S.Objects()->Count(); ++i) {
      Ref<IFilename> f = Query<IFilename>(S.Objects()->GetSlideShowObject(i)->AsIInterface());
      if (!f) continue;
      const std::string stored = f->GetRawFilename(), found = f->GetFilename();
      EXPECT_EQ(platform::ExtractFilePath(stored), folder) << stored;
      EXPECT_EQ(found, stored) << "the picture is found under its own name";
      names.insert(platform::ExtractFileName(stored));
    }
    return names;
  };
  // Counted separately because namesOfShow returns a set, which would hide a picture added twice,
  // and skips objects that have no file name.
  ASSERT_EQ(Show()->Objects()->Count(), static_cast<int32_t>(NamedPictures().size()));
  EXPECT_EQ(namesOfShow(*Show()), AllNames());

  // Thumbnails: made from each file (none marked unusable), in the picture's colour.
  {
    Ref<TSlideShowThumbnailInfo> info(New<TSlideShowThumbnailInfo>());
    auto* settings = New<TThumbnailProperties>();
    info->ThumbnailProperties = Ref<IInterface>(settings->AsIInterface());
    settings->SetActAsInterface(true);
    for (int32_t i = 0; i < Show()->Objects()->Count(); ++i) {
      TSlideShowObject* o = Show()->Objects()->GetSlideShowObject(i);
      const std::string name = platform::ExtractFileName(Query<IFilename>(o->AsIInterface())->GetRawFilename());
      SCOPED_TRACE(name);
      // Thumbnails are created on the object's components, where there are any, and then asked of
      // the object itself.
      for (int32_t c = 0; o->GetComponents() && c < o->GetComponents()->Count(); ++c)
        if (Ref<IThumbnail> t = Query<IThumbnail>(o->GetComponents()->GetSlideShowObject(c)->AsIInterface()))
          t->CreateThumbnail(info.get());
      Ref<IThumbnail> thumbnail = Query<IThumbnail>(o->AsIInterface());
      ASSERT_TRUE(thumbnail);
      ASSERT_TRUE(thumbnail->HasThumbnail());
      Ref<IBitmap32> picture = thumbnail->Thumbnail32Int(0, 0);
      ASSERT_TRUE(picture);
      const auto* wanted = &*std::find_if(NamedPictures().begin(), NamedPictures().end(),
                                          [&](const TNamedPicture& p) { return p.Name == name; });
      EXPECT_TRUE(Near(picture->GetPixel(picture->GetWidth() / 2, picture->GetHeight() / 2), wanted->Colour));
    }
  }

  // The Preview's frames show every picture.
  PlayEachPictureBriefly(*Show());
  EXPECT_EQ(PlayedPictures(*Show()), AllNames());

  // Saved and opened again: the same names, every picture found and played.
  const std::string file = folder + "Namen.kfd";
  ASSERT_TRUE(ops->DocumentSaveAs(file, true));
  // The new show in between makes sure that what is checked after opening comes from the file and
  // not from the show still in memory.
  ASSERT_TRUE(ops->DocumentNew(true));
  ASSERT_TRUE(ops->DocumentOpen(file, true));
  EXPECT_EQ(namesOfShow(*Show()), AllNames());
  // The durations are not set again here, so this also relies on the file having kept the two
  // seconds a picture.
  EXPECT_EQ(PlayedPictures(*Show()), AllNames());

  // Built into a distributable saver: nothing reported, and the saver's show plays every picture.
  const std::string program = Environment().Dir("programm");
  fs::create_directories(program + "Data");
  // Each temporary stream closes at the end of its statement, so both files are complete before
  // the build reads the folder.
  std::ofstream(program + "quillborne") << "program";
  std::ofstream(program + "Data/SlideShowScreenSaver.scr") << "#!/bin/sh\n# the saver player\n";
  SetScreenSaverProgramFolder(program);
  TScreenSaverWizard& wizard = window.ScreenSaverWizard();
  wizard.Properties().Title = "-Namen";
  wizard.Properties().BuilderEngine = beDistributableBuild;
  TDistributableScreenSaverProperties& distribute = *wizard.Properties().DistributableScreenSaverProperties();
  distribute.ScreenSaverDir = Environment().Dir("ziel");
  distribute.CompressSaver = false;
  distribute.InstallSaver = false;
  distribute.SendViaEMail = false;
  wizard.BuildScreenSaver();
  ASSERT_TRUE(wizard.ErrorCounter());
  EXPECT_EQ(wizard.ErrorCounter()->ErrorCount(etCriticalError), 0);
  EXPECT_EQ(wizard.ErrorCounter()->ErrorCount(etWarning), 0);
  // The file is named after the title, so the leading dash reaches the file system here too.
  const std::string saver = Environment().Dir("ziel") + "-Namen.scr";
  ASSERT_EQ(wizard.BuiltFile(), saver);
  saver::TSaverDocument built;
  std::string error;
  ASSERT_EQ(saver::LoadSaverDocument(saver, built, error), saver::kExitOk) << error;
  EXPECT_EQ(built.Title, "-Namen");
  ASSERT_TRUE(built.Show);
  // Set on the loaded show itself, so the frame count fits whatever durations the build wrote.
  PlayEachPictureBriefly(*built.Show);
  EXPECT_EQ(PlayedPictures(*built.Show), AllNames());
  // The document belongs to the application and outlives this window, so it is left with a new
  // show.
  ASSERT_TRUE(ops->DocumentNew(true));
}

}  // namespace
}  // namespace qb::shell::test_linux_file_names
