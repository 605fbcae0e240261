// Photographs played with the program's units: a JPEG stands upright and the right way round
// whatever EXIF orientation its camera wrote (the mirrored ones too), and a picture file that is missing or damaged is reported to the player's
// error counter by name, shows the missing-file picture, and the show plays on. A show moved
// together with its pictures plays them from their new place, and a build collects them there.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "app/ProgramUnits.h"
#include "bitmap/Bitmap32.h"
#include "common/TempFolders.h"
#include "core/AfterInitialization.h"
#include "document/SlideShow.h"
#include "document/SlideShowProperties.h"
#include "media/formats/PicFormatPlugins.h"
#include "pictureobjects/PicSlideShowObject.h"
#include "platform/FilePaths.h"
#include "platform/Fonts.h"
#include "player/SingleFrameSlideShowPlayer.h"
#include "saverbuild/CDWizard.h"
#include "streams/services/ErrorCounter.h"

namespace qb {
namespace {

constexpr int32_t kW = 128, kH = 96;             // the picture as it is meant to be seen
constexpr int32_t kFrameW = 320, kFrameH = 240;  // the same 4:3, so it fills the frame
constexpr TColor32 kQuadrants[4] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu, 0xFFFFFFFFu};  // TL, TR, BL, BR

TColor32 Upright(int32_t X, int32_t Y) { return kQuadrants[(Y >= kH / 2 ? 2 : 0) + (X >= kW / 2 ? 1 : 0)]; }

// The pixels a camera stores for the upright picture under an EXIF orientation, written from the
// tag's definition (where the stored 0th row and 0th column lie in the picture as seen), so that
// the test does not depend on the bitmap's own turning routines.
Owned<TBitmap32> StoredPixels(int32_t Orientation) {
  const bool turned = Orientation >= 5 && Orientation <= 8;
  Owned<TBitmap32> b = NewOwned<TBitmap32Imp>();
  b->SetSize(turned ? kH : kW, turned ? kW : kH);
  for (int32_t y = 0; y < kH; ++y)
    for (int32_t x = 0; x < kW; ++x) {
      int32_t sx = x, sy = y;
      switch (Orientation) {
        case 2: sx = kW - 1 - x; break;                   // mirrored: stored column 0 is the right edge
        case 3: sx = kW - 1 - x, sy = kH - 1 - y; break;  // upside down
        case 4: sy = kH - 1 - y; break;                   // mirrored: stored row 0 is the bottom
        case 5: sx = y, sy = x; break;                    // stored row 0 is the left edge, column 0 the top
        case 6: sx = y, sy = kW - 1 - x; break;           // stored row 0 is the right edge, column 0 the top
        case 7: sx = kH - 1 - y, sy = kW - 1 - x; break;  // stored row 0 is the right edge, column 0 the bottom
        case 8: sx = kH - 1 - y, sy = x; break;           // stored row 0 is the left edge, column 0 the bottom
        default: break;
      }
      b->SetPixel(sx, sy, Upright(x, y));
    }
  return b;
}

// An APP1 "Exif" segment with a little-endian TIFF header and one IFD holding only Orientation.
std::string ExifOrientationSegment(uint16_t Orientation) {
  const unsigned char tiff[] = {'I', 'I', 42, 0, 8, 0, 0, 0,                                 // header, IFD at 8
                                1, 0,                                                        // one entry
                                0x12, 0x01, 3, 0, 1, 0, 0, 0,                                // 0x0112, SHORT, 1
                                static_cast<unsigned char>(Orientation), 0, 0, 0,            // the value
                                0, 0, 0, 0};                                                 // no next IFD
  std::string body = std::string("Exif\0\0", 6) + std::string(reinterpret_cast<const char*>(tiff), sizeof tiff);
  const size_t length = body.size() + 2;
  return std::string{'\xFF', '\xE1', static_cast<char>(length >> 8), static_cast<char>(length & 0xFF)} + body;
}

std::string ReadAll(const std::string& Path) {
  std::ifstream in(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), {});
}

void WriteAll(const std::string& Path, const std::string& Bytes) {
  std::ofstream(Path, std::ios::binary | std::ios::trunc) << Bytes;
}

int32_t ChannelDistance(TColor32 A, TColor32 B) {
  int32_t d = 0;
  for (int shift : {0, 8, 16}) d = std::max(d, std::abs(int32_t((A >> shift) & 0xFF) - int32_t((B >> shift) & 0xFF)));
  return d;
}

class PicturesInShow : public ::testing::Test {
 protected:
  PicturesInShow() {
    platform::UseOnlyFontFiles({"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"});
    GetAfterInitialization()->RunList(true);
  }
  ~PicturesInShow() override { platform::UseSystemFonts(); }

  // A JPEG of the upright picture as a camera stores it under Orientation (0: no EXIF at all).
  std::string Photo(const std::string& Name, int32_t Orientation) {
    const std::string path = FDir / Name;
    Owned<TPicFormatSaveJPEGPlugin> jpeg = NewOwned<TPicFormatSaveJPEGPlugin>();
    jpeg->JPEG_Quality = 95;
    Owned<TBitmap32> pixels = StoredPixels(Orientation);
    EXPECT_TRUE(jpeg->SaveBitmap(path, pixels.get()));
    if (Orientation != 0) {
      std::string bytes = ReadAll(path);
      bytes.insert(2, ExifOrientationSegment(static_cast<uint16_t>(Orientation)));  // right after SOI
      WriteAll(path, bytes);
    }
    return path;
  }

  // A show of the files, 1000 ms each, without transitions, start logo or watermark.
  Owned<TSlideShow> Show(const std::vector<std::string>& Files) {
    Owned<TSlideShow> show(New<TSlideShow>());
    dynamic_cast<TSlideShowLogoProperties*>(show->LogoProperties())->SetMainStartShowLogo(false, nullptr);
    dynamic_cast<TSlideShowProperties*>(show->Properties())->SetSlideShowEnd(sseQuit);
    for (const std::string& file : Files) {
      auto* picture = New<TExtPicSlideShowObject>();
      picture->SetFilename(file);
      picture->SetDuration(1000);
      picture->FreeTransition();
      show->Objects()->Add(picture);
    }
    return show;
  }

  // The frames at the given times (ms) of the show played by the single-frame player.
  std::vector<Owned<TBitmap32>> Frames(TSlideShow& Show, const std::vector<int32_t>& Times, IErrorCounter* Errors) {
    Owned<TSingleFrameStreamingSlideShowPlayer> player(New<TSingleFrameStreamingSlideShowPlayer>());
    player->SetAllowApplyWatermarks(false);  // a document always carries the program's mark
    if (Errors) player->SetErrorCounter(Ref<IErrorCounter>(Errors));
    std::vector<Owned<TBitmap32>> frames;
    int32_t frame = 0;
    player->SetOnFrameReady([&](TObject*, TBitmap32* Frame, const TFrameStatistics&) {
      const int32_t time = frame++ * 40;  // 25 frames per second
      for (int32_t t : Times)
        if (t == time) {
          Owned<TBitmap32> copy = NewOwned<TBitmap32Imp>();
          copy->Assign(Frame);
          frames.push_back(std::move(copy));
        }
    });
    player->StartStreaming(&Show, true, kFrameW, kFrameH, nullptr, 0);
    for (int32_t calls = 0; frame <= Times.back() / 40 && calls < 1000; ++calls) player->RenderNextFrame();
    player->StopStreaming();
    return frames;
  }

  // How far the frame's quadrant centres are from the upright picture's colours (0: exact).
  static int32_t UprightDistance(TBitmap32& Frame) {
    int32_t d = 0;
    for (int32_t q = 0; q < 4; ++q) {
      const int32_t x = (q & 1 ? 3 : 1) * kFrameW / 4, y = (q & 2 ? 3 : 1) * kFrameH / 4;
      d = std::max(d, ChannelDistance(Frame.GetPixel(x, y), kQuadrants[q]));
    }
    return d;
  }

  static std::vector<std::pair<int32_t, std::string>> Warnings(IErrorCounter* Errors) {
    std::vector<std::pair<int32_t, std::string>> r;
    for (int32_t i = 0; i < Errors->ErrorCount(etWarning); ++i) {
      std::string text;
      int32_t code = 0;
      TObject* data = nullptr;
      if (Errors->GetError(i, etWarning, text, code, data)) r.emplace_back(code, text);
    }
    return r;
  }

  TProgramUnitScope FProgram;
  test::TempDir FDir{"pictures-in-show"};
};

TEST_F(PicturesInShow, EveryExifOrientationPlaysUpright) {
  for (int32_t orientation : {0, 1, 2, 3, 4, 5, 6, 7, 8}) {
    SCOPED_TRACE(orientation);
    Owned<TSlideShow> show = Show({Photo("photo" + std::to_string(orientation) + ".jpg", orientation)});
    std::vector<Owned<TBitmap32>> frames = Frames(*show, {400}, nullptr);
    ASSERT_EQ(frames.size(), 1u);
    EXPECT_LE(UprightDistance(*frames[0]), 24);
  }
}

TEST_F(PicturesInShow, AMissingOrDamagedFileIsReportedByNameAndTheShowPlaysOn) {
  const std::string damaged = FDir / "damaged.jpg";
  WriteAll(damaged, ReadAll(Photo("whole.jpg", 1)).substr(0, 120));  // cut off inside its tables
  const struct {
    std::string File;
    int32_t Code;
    const char* Text;
  } cases[] = {{FDir / "missing.jpg", 101, "kann nicht gefunden werden"},
               {damaged, 1002, "kann nicht geladen werden"}};
  const std::string after = Photo("after.jpg", 6);
  for (const auto& c : cases) {
    SCOPED_TRACE(c.File);
    Owned<TSlideShow> show = Show({c.File, after});
    Owned<TErrorCounter> counter(New<TErrorCounter>());
    Ref<IErrorCounter> errors(static_cast<IErrorCounter*>(counter.get()));
    std::vector<Owned<TBitmap32>> frames = Frames(*show, {400, 1400}, errors.get());
    const auto warnings = Warnings(errors.get());
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].first, c.Code);
    EXPECT_NE(warnings[0].second.find("\"" + c.File + "\""), std::string::npos) << warnings[0].second;
    EXPECT_NE(warnings[0].second.find(c.Text), std::string::npos) << warnings[0].second;
    ASSERT_EQ(frames.size(), 2u);
    // The slide of the file shows the missing-file picture (its white frame and lines), not black.
    int32_t white = 0;
    for (int32_t y = 0; y < kFrameH; ++y)
      for (int32_t x = 0; x < kFrameW; ++x) white += ChannelDistance(frames[0]->GetPixel(x, y), 0xFFFFFFFFu) < 16;
    EXPECT_GT(white, kFrameW + kFrameH);
    // The next picture plays, upright.
    EXPECT_LE(UprightDistance(*frames[1]), 24);
  }
}

// A show saved beside its pictures' folder ("trip/trip.kfd", "trip/pics/*.jpg") whose folder then
// moved with them to where other folders lead to it (another mount point, another home and a new
// name, the show in a folder beside the pictures' one, also with the folder above both renamed,
// the show above their folder): opened from its new place it plays every picture and the player
// reports nothing, and the distributable build collects the pictures from there. Pictures that
// did not come along are reported as missing by their stored names.
TEST_F(PicturesInShow, AShowMovedWithItsPicturesPlaysThemAndBuildsWithThem) {
  namespace fs = std::filesystem;
  const struct {
    const char* What;
    std::string Show;   // the show's file below the old home
    std::string Moved;  // the folder that moves, below the old home ("": the home itself)
    std::string To;     // where it goes
    bool Along;         // the pictures go with it
  } cases[] = {
      {"subfolder, other mount point", "trip/trip.kfd", "trip", "media/stick/x/trip", true},
      {"other home, new name", "trip/trip.kfd", "trip", "home/bob/Urlaub 2024", true},
      {"sibling folder", "trip/show/trip.kfd", "trip", "media/stick/trip", true},
      {"tree renamed above the show", "trip/show/trip.kfd", "trip", "home/ann/journey", true},
      {"show above the pictures' folder", "show.kfd", "", "home/bob", true},
      {"pictures left behind", "trip/trip.kfd", "trip", "media/stick/x/trip", false},
  };
  int32_t n = 0;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.What);
    const std::string root = "case" + std::to_string(n++) + "/";
    const fs::path home = FDir.Path() / root / "home/ann";
    fs::create_directories(home / "trip/pics");
    fs::create_directories(home / fs::path(c.Show).parent_path());
    const std::vector<std::string> stored = {Photo(root + "home/ann/trip/pics/a.jpg", 1),
                                             Photo(root + "home/ann/trip/pics/b.jpg", 6)};
    ASSERT_TRUE(Show(stored)->SaveToFile((home / c.Show).string()));
    const fs::path from = c.Moved.empty() ? home : home / c.Moved, to = FDir.Path() / root / c.To;
    fs::create_directories(to.parent_path());
    if (!c.Along) {
      fs::create_directories(FDir.Path() / root / "left");
      fs::rename(from / "pics", FDir.Path() / root / "left/pics");
    }
    fs::rename(from, to);
    const std::string file = (to / fs::path(c.Show).lexically_relative(c.Moved.empty() ? "." : c.Moved)).string();
    ASSERT_TRUE(fs::exists(file));
    Owned<TSlideShow> show(New<TSlideShow>());
    ASSERT_TRUE(show->LoadFromFile(file) & LoadResult(sslrOk));

    Owned<TErrorCounter> counter(New<TErrorCounter>());
    Ref<IErrorCounter> errors(static_cast<IErrorCounter*>(counter.get()));
    std::vector<Owned<TBitmap32>> frames = Frames(*show, {400, 1400}, errors.get());
    ASSERT_EQ(frames.size(), 2u);
    std::vector<std::pair<int32_t, std::string>> missing;
    for (const std::string& s : stored)
      missing.emplace_back(101, "Die Datei \"" + s + "\" kann nicht gefunden werden.");
    EXPECT_EQ(Warnings(errors.get()), c.Along ? decltype(missing){} : missing);
    for (const auto& frame : frames) {
      if (c.Along)
        EXPECT_LE(UprightDistance(*frame), 24);
      else
        EXPECT_GT(UprightDistance(*frame), 100);
    }
    if (!c.Along) continue;

    // The distributable build works on a copy named as a file beside the show.
    Owned<TSlideShow> copy(show->Clone());
    Owned<TCDWizard> wizard(New<TCDWizard>());
    Ref<IErrorCounter> buildErrors(New<TErrorCounterImp>());
    const fs::path out = FDir.Path() / root / "out";
    fs::create_directories(out);
    wizard->SetErrorCounter(buildErrors.get());
    wizard->SetSaveDir(out.string());
    wizard->SetTask(cdwtSingleSlideShowPrepareCD);
    wizard->SetCopyPlayer(false);
    wizard->SetCopyLanguageFiles(false);
    wizard->SetSlideShow(static_cast<ITree*>(copy.get()));
    wizard->SetSlideShowFilename(platform::ExtractFilePath(file) + "Fennick.kfd");
    wizard->DoCDWizard();
    EXPECT_FALSE(buildErrors->HasErrors());
    std::set<std::string> collected;
    for (const auto& e : fs::recursive_directory_iterator(out))
      if (e.is_regular_file() && e.path().extension() == ".jpg") collected.insert(e.path().filename().string());
    EXPECT_EQ(collected, (std::set<std::string>{"a.jpg", "b.jpg"}));
  }
}

}  // namespace
}  // namespace qb
