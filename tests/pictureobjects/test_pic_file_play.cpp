// The picture-file objects at work: loading the file in the player's stages, the warning and the
// explanatory text for a missing file, the editor preview and thumbnails.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string_view>
#include <thread>

#include "../bitmap/JPEGTestUtil.h"
#include "PictureTestUtil.h"
#include "bitmap/ExtJPEGImage.h"
#include "common/TempFolders.h"
#include "core/Plugins.h"
#include "document/DocumentUnit.h"
#include "document/MetaDataMedia.h"
#include "media/formats/PictureDecoders.h"
#include "media/formats/ThumbnailProperties.h"
#include "pictureobjects/PicSlideShowObject.h"
#include "platform/Fonts.h"
#include "platform/Threads.h"
#include "playerapi/ThreadedInitialization.h"
#include "transitions/PngFiles.h"
#include "streams/files/FileAccess.h"
#include "streams/pictures/Graphics.h"

namespace qb::test {
namespace {

// An effects picture whose EXIF orientation the test gives.
class TExifPicObject : public TExtPicSlideShowObject {
  QB_CLASS(TExifPicObject, TExtPicSlideShowObject)
 public:
  int32_t ReadExifOrientation() override { return Exif; }
  int32_t Exif = 0;
};

// The first read through a held stream waits until the work of the reading thread is abandoned,
// as when the preparation worker that reads it is stopped at the show's end.
std::atomic<bool>& HoldNextRead() {
  static std::atomic<bool> hold{false};
  return hold;
}
Event& HeldReadWaits() {
  static Event waits{true, false};
  return waits;
}

class THeldStream : public TMemoryStream {
  QB_CLASS(THeldStream, TMemoryStream)
 public:
  int32_t Read(void* Buffer, int32_t Count) override {
    if (HoldNextRead().exchange(false)) {
      HeldReadWaits().SetEvent();
      for (int i = 0; i < 60000 && !WorkAbandoned(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return TMemoryStream::Read(Buffer, Count);
  }
};

// "*held*" followed by a file's path: that file's bytes through a held stream.
class THeldFileHandler : public TFileAccessHandler {
  QB_CLASS(THeldFileHandler, TFileAccessHandler)
 public:
  static constexpr std::string_view kPrefix = "*held*";
  bool CanHandle(const std::string& FileName) override { return FileName.starts_with(kPrefix); }
  Owned<TStream> GetFile(const std::string& FileName, TFileAccessOptionsV1* Options) override {
    const std::string file = FileName.substr(kPrefix.size());
    std::ifstream in(file, std::ios::binary);
    const std::string bytes((std::istreambuf_iterator<char>(in)), {});
    if (bytes.empty()) return {};
    SetOriginalFileExtension(Options, std::filesystem::path(file).extension().string());
    Owned<THeldStream> s = NewOwned<THeldStream>();
    s->WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
    s->SetPosition(0);
    return s;
  }
  bool FileExists(const std::string& FileName, TFileAccessOptionsV1*) override {
    return std::filesystem::exists(FileName.substr(kPrefix.size()));
  }
};

class PicFilePlayTest : public ::testing::Test {
 protected:
  PicFilePlayTest() {
    GetAfterInitialization()->RunList(false);
    platform::UseOnlyFontFiles({"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"});
  }
  ~PicFilePlayTest() override { platform::UseSystemFonts(); }

  // A PNG of the coordinate picture in the test's folder.
  std::string PictureFile(const std::string& Name, int32_t W, int32_t H) {
    const std::string path = FDir / Name;
    EXPECT_TRUE(WritePng(path, *CoordinatePicture(W, H)));
    return path;
  }
  static std::vector<std::string> Errors(IErrorCounter* Counter, TErrorType Kind) {
    std::vector<std::string> r;
    for (int32_t i = 0; i < Counter->ErrorCount(Kind); ++i) {
      std::string message;
      int32_t code = 0;
      TObject* data = nullptr;
      if (Counter->GetError(i, Kind, message, code, data)) r.push_back(std::to_string(code) + " " + message);
    }
    return r;
  }
  // Pixels of B that differ from those of A.
  static int32_t Differing(TBitmap32& A, TBitmap32& B) {
    int32_t n = 0;
    for (int32_t y = 0; y < A.GetHeight(); ++y)
      for (int32_t x = 0; x < A.GetWidth(); ++x) n += A.GetPixel(x, y) != B.GetPixel(x, y);
    return n;
  }

  UnitScope FUnits{&InterfaceFactoryUnit, &StreamsUnit, &FileAccessUnit, &AfterInitializationUnit, &BitmapFXUnit,
                   &ObjectPluginsUnit,    &FileFormatListUnit,  &PictureDecodersUnit,     &ThumbnailPropertiesUnit,
                   &DocumentUnit};
  TempDir FDir{"picplay"};
};

TEST_F(PicFilePlayTest, StagesLoadTheFileAndTurnItUpright) {
  const std::string file = PictureFile("coords.png", 40, 30);
  Ref<TPicturePlayer> player(New<TPicturePlayer>(160, 120));
  // EXIF orientation 3 turns clockwise: the top-left pixel was the source's bottom-left; 1
  // turns the other way: the top-left was the top-right.
  const struct {
    int32_t exif, w, h;
    TColor32 topLeft;
  } cases[] = {{0, 40, 30, CoordinateColor(0, 0)}, {3, 30, 40, CoordinateColor(0, 29)}, {1, 30, 40, CoordinateColor(39, 0)}};
  for (const auto& c : cases) {
    Owned<TExifPicObject> o(New<TExifPicObject>());
    o->Exif = c.exif;
    o->SetFilename(file);
    o->BuildInitializationList(player.get(), 1);
    ASSERT_TRUE(o->Initialize(player->Paint.get(), player.get(), 1));
    ASSERT_TRUE(o->Picture);
    EXPECT_EQ(o->Picture->GetWidth(), 40);
    o->BuildInitializationList(player.get(), 2);
    ASSERT_EQ(o->InitializationList()->Count(), 1);
    ASSERT_TRUE(o->Initialize(player->Paint.get(), player.get(), 2));
    EXPECT_FALSE(o->Picture);  // converted and dropped
    ASSERT_TRUE(o->Bitmap);
    EXPECT_EQ(o->Bitmap->GetWidth(), c.w) << c.exif;
    EXPECT_EQ(o->Bitmap->GetHeight(), c.h) << c.exif;
    EXPECT_EQ(o->Bitmap->GetPixel(0, 0), c.topLeft) << c.exif;
    // Without the file held, stage 2 is not scheduled again.
    o->BuildInitializationList(player.get(), 2);
    EXPECT_EQ(o->InitializationList()->Count(), 0);
  }
  EXPECT_EQ(Errors(player->Errors.get(), etWarning).size(), 0u);

  // The whole preparation, then the file's size before any scaling in the file information.
  Owned<TExtPicSlideShowObject> o(New<TExtPicSlideShowObject>());
  o->SetFilename(file);
  ASSERT_TRUE(o->InitializeAll(player->Paint.get(), player.get()));
  ASSERT_TRUE(o->Bitmap);
  EXPECT_EQ(o->InitError, 0);
  Ref<IInterface> c;
  ASSERT_TRUE(o->GetContainer(IOriginalImageSizeMetaData::IID, c));
  Ref<IOriginalImageSizeMetaData> size = Query<IOriginalImageSizeMetaData>(c);
  EXPECT_TRUE(size->GetOriginalSizeAvailable());
  EXPECT_EQ(size->GetOriginalWidth(), 40);
  EXPECT_EQ(size->GetOriginalHeight(), 30);
  o->DeInit();
  EXPECT_FALSE(o->Bitmap);
}

TEST_F(PicFilePlayTest, AJPEGIsDecodedOnlyAsLargeAsTheFrameShowsIt) {
  // An 800 x 600 photograph-like JPEG (four quadrants of soft gradients with a disc): the first
  // stage decodes it at the smallest DCT scale that still has the pixels the frame shows (turned
  // as the picture is shown), and the frames played from it look like those of the picture
  // decoded at full size (the same pixels as a PNG file, which is always decoded whole).
  const std::vector<uint8_t> bytes = EncodeJPEG(800, 600, 3, [](int x, int y, int c) {
    const int q = (x >= 400) + 2 * (y >= 300);
    static const int kColours[4][3] = {{215, 40, 40}, {40, 190, 40}, {40, 50, 215}, {225, 210, 40}};
    const int dx = x - 400, dy = y - 300;
    if (dx * dx + dy * dy < 120 * 120) return uint8_t(c == 2 ? 230 : 60);
    return uint8_t(std::clamp(kColours[q][c] + (x % 400) / 40 - (y % 300) / 30, 0, 255));
  });
  const std::string jpegFile = FDir / "photo.jpg";
  {
    std::ofstream out(jpegFile, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
  }
  const std::string pngFile = FDir / "photo.png";
  {
    Owned<TExtJPEGImage> full = NewOwned<TExtJPEGImage>();
    int32_t ow = 0, oh = 0;
    full->LoadFromMemory(bytes.data(), bytes.size(), 0, 0, ow, oh);
    Owned<TBitmap32Imp> pixels = NewOwned<TBitmap32Imp>();
    full->AssignTo(static_cast<IBitmap32*>(pixels.get()));
    ASSERT_TRUE(WritePng(pngFile, *pixels));
  }
  const struct {
    const char* name;
    int32_t frameW, frameH, exif;
    double zoomTo;  // the panning's last rectangle is the middle 1 / zoomTo of the picture
    int32_t decodedW, decodedH;
  } cases[] = {
      {"still, a quarter", 200, 150, 0, 1.0, 200, 150},
      {"turned, a quarter", 200, 150, 1, 1.0, 200, 150},
      {"turned the other way", 200, 150, 3, 1.0, 200, 150},
      {"zooming in to twice, a half", 200, 150, 0, 2.0, 400, 300},
      {"a frame a little larger than a half, five eighths", 440, 330, 0, 1.0, 500, 375},
      {"a frame larger than the picture, in full", 1000, 750, 0, 1.0, 800, 600},
      {"a tiny frame, an eighth", 90, 60, 2, 1.0, 100, 75},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    Owned<TBitmap32> frames[2];
    for (int side = 0; side < 2; ++side) {
      Ref<TPicturePlayer> player(New<TPicturePlayer>(c.frameW, c.frameH));
      Owned<TExifPicObject> o(New<TExifPicObject>());
      o->Exif = c.exif;
      o->SetFilename(side == 0 ? jpegFile : pngFile);
      o->SetDuration(2000);
      if (c.zoomTo != 1.0) {
        TPictureMoveTrack* track = o->GetPanning();
        track->Clear();
        TTimeRect* a = track->Add();
        a->SetTime(0);
        a->SetBounds(TDoubleRect{0, 0, 1, 1});
        TTimeRect* b = track->Add();
        b->SetTime(2000);
        const double m = (1 - 1 / c.zoomTo) / 2;
        b->SetBounds(TDoubleRect{m, m, 1 - m, 1 - m});
      }
      o->BuildInitializationList(player.get(), 1);
      ASSERT_TRUE(o->Initialize(player->Paint.get(), player.get(), 1));
      ASSERT_TRUE(o->Picture);
      EXPECT_EQ(o->Picture->GetWidth(), side == 0 ? c.decodedW : 800);
      EXPECT_EQ(o->Picture->GetHeight(), side == 0 ? c.decodedH : 600);
      // The file's own size is what the file information keeps.
      Ref<IInterface> info;
      ASSERT_TRUE(o->GetContainer(IOriginalImageSizeMetaData::IID, info));
      EXPECT_EQ(Query<IOriginalImageSizeMetaData>(info)->GetOriginalWidth(), 800);
      EXPECT_EQ(Query<IOriginalImageSizeMetaData>(info)->GetOriginalHeight(), 600);
      ASSERT_TRUE(o->InitializeAll(player->Paint.get(), player.get()));
      player->Time = 1500;
      o->Play(player.get(), false);
      frames[side] = std::move(player->Paint);
    }
    // Decoding at a DCT scale and resampling from there differs from resampling the whole
    // picture only a little, and nowhere by much: the same picture, upright, in the same place.
    int32_t worst = 0;
    int64_t sum = 0;
    for (int32_t y = 0; y < c.frameH; ++y)
      for (int32_t x = 0; x < c.frameW; ++x) {
        const TColor32 a = frames[0]->GetPixel(x, y), b = frames[1]->GetPixel(x, y);
        for (int shift = 0; shift < 24; shift += 8) {
          const int32_t d = std::abs(int32_t((a >> shift) & 0xFF) - int32_t((b >> shift) & 0xFF));
          worst = std::max(worst, d);
          sum += d;
        }
      }
    const double mean = double(sum) / (3.0 * c.frameW * c.frameH);
    EXPECT_LE(mean, 1.5) << "worst " << worst;
    EXPECT_LE(worst, 64) << "mean " << mean;
  }
}

// The error picture stands in for the picture it replaces: it covers what the frame held (the
// photograph before it), and a second error picture after a first shows its own text alone.
TEST_F(PicFilePlayTest, AnErrorPictureCoversThePictureBeforeIt) {
  Ref<TPicturePlayer> player(New<TPicturePlayer>(400, 300));
  Owned<TExtPicSlideShowObject> first(New<TExtPicSlideShowObject>());
  first->SetFilename("Urlaub/TvBlinds.jpg");
  Owned<TExtPicSlideShowObject> second(New<TExtPicSlideShowObject>());
  second->SetFilename("Urlaub/c.jpg");
  for (TExtPicSlideShowObject* o : {first.get(), second.get()}) {
    o->SetDuration(5000);
    EXPECT_TRUE(o->InitializeAll(player->Paint.get(), player.get()));
  }
  // A green photograph in the frame, then the first error picture: no green is left.
  player->Paint->Clear(0xFF00C000u);
  first->Play(player.get(), false);
  int32_t green = 0;
  for (int32_t y = 0; y < 300; ++y)
    for (int32_t x = 0; x < 400; ++x) green += player->Paint->GetPixel(x, y) == 0xFF00C000u;
  EXPECT_EQ(green, 0);
  // The second after the first: the frame is the second's alone.
  second->Play(player.get(), false);
  Owned<TBitmap32> alone = NewOwned<TBitmap32Imp>();
  alone->SetSize(400, 300);
  alone->Clear(0xFF000000u);
  second->DrawErrorPicture(alone.get());
  EXPECT_EQ(Differing(*alone, *player->Paint), 0);
}

TEST_F(PicFilePlayTest, AMissingFileWarnsAndDrawsItsExplanation) {
  Ref<TPicturePlayer> player(New<TPicturePlayer>(400, 300));
  const std::string missing = "Urlaub/verloren.jpg";
  Owned<TExtPicSlideShowObject> o(New<TExtPicSlideShowObject>());
  o->SetFilename(missing);
  o->SetDuration(5000);
  // The object counts as prepared, so that the player plays its missing-file picture.
  EXPECT_TRUE(o->InitializeAll(player->Paint.get(), player.get()));
  EXPECT_EQ(o->InitError, 2);
  EXPECT_EQ(Errors(player->Errors.get(), etWarning),
            (std::vector<std::string>{"101 Die Datei \"Urlaub/verloren.jpg\" kann nicht gefunden werden."}));
  o->Play(player.get(), false);

  // The same frame without the text: the base's error frame at the same place.
  Owned<TBitmap32> frameOnly = NewOwned<TBitmap32Imp>();
  frameOnly->SetSize(400, 300);
  frameOnly->Clear(0xFF000000u);
  Owned<TBaseExtBitmapSlideShowObject> plain = NewOwned<TBaseExtBitmapSlideShowObject>();
  plain->DrawErrorPicture(frameOnly.get());
  const int32_t textPixels = Differing(*frameOnly, *player->Paint);
  EXPECT_GT(textPixels, 200);
  // The text is white with a black outline, centred: rows far from the middle are untouched
  // and the middle row holds white that the frame alone does not.
  for (int32_t x = 0; x < 400; ++x) {
    EXPECT_EQ(player->Paint->GetPixel(x, 20), frameOnly->GetPixel(x, 20)) << x;
    EXPECT_EQ(player->Paint->GetPixel(x, 280), frameOnly->GetPixel(x, 280)) << x;
  }
  int32_t white = 0;
  for (int32_t y = 120; y < 180; ++y)
    for (int32_t x = 20; x < 380; ++x)
      white += player->Paint->GetPixel(x, y) == 0xFFFFFFFFu && frameOnly->GetPixel(x, y) != 0xFFFFFFFFu;
  EXPECT_GT(white, 50);

  // Three texts: no file, a file not found (the name fills it in), a present file's name.
  const auto drawn = [&](TExtPicSlideShowObject& O) {
    Owned<TBitmap32> b = NewOwned<TBitmap32Imp>();
    b->SetSize(400, 300);
    b->Clear(0xFF000000u);
    O.DrawErrorFrame(b.get(), TRect{0, 0, 400, 300});
    return b;
  };
  Owned<TExtPicSlideShowObject> none(New<TExtPicSlideShowObject>());
  Owned<TExtPicSlideShowObject> other(New<TExtPicSlideShowObject>());
  other->SetFilename("anders/weg.jpg");
  auto a = drawn(*none), b = drawn(*o), c = drawn(*other);
  EXPECT_GT(Differing(*a, *b), 0);
  EXPECT_GT(Differing(*b, *c), 0);
  EXPECT_EQ(player->Paint->Font().Color, frameOnly->Font().Color);  // the font colour is restored
}

// The show ends while a worker loads a picture: the worker is stopped and abandons the decode,
// which says nothing about the file. Nothing is reported (a distributable saver ended at that
// moment printed "Die Datei ... kann nicht geladen werden." for a sound photograph), and the
// picture loads when it is prepared again.
TEST_F(PicFilePlayTest, AWorkerStoppedWhileItLoadsAPictureReportsNothing) {
  GetExtendableFileAccess()->RegisterHandler(THeldFileHandler::StaticClass());
  const std::vector<uint8_t> jpeg = FlatJPEG(640, 480);
  const std::string jpegFile = FDir / "Straße Größe 0119.jpg";
  {
    std::ofstream out(jpegFile, std::ios::binary);
    out.write(reinterpret_cast<const char*>(jpeg.data()), std::streamsize(jpeg.size()));
  }
  // A JPEG is decoded for the frame; a PNG is read whole by the picture-format registry.
  for (const std::string& file : {jpegFile, PictureFile("Übersicht.png", 320, 240)}) {
    SCOPED_TRACE(file);
    Ref<TPicturePlayer> player(New<TPicturePlayer>(320, 240));
    Owned<TExtPicSlideShowObject> o(New<TExtPicSlideShowObject>());
    o->SetFilename(std::string(THeldFileHandler::kPrefix) + file);
    o->SetDuration(3000);
    HeldReadWaits().ResetEvent();
    HoldNextRead() = true;
    {
      Owned<TThreadedInitialization> workers(New<TThreadedInitialization>(1));
      workers->Enqueue(Query<IInitializable>(o->AsIInterface()).get(), player->Paint.get(), player.get());
      ASSERT_TRUE(HeldReadWaits().WaitFor(60000)) << "the worker never read the picture";
      workers->Stop();
    }
    EXPECT_EQ(Errors(player->Errors.get(), etWarning), std::vector<std::string>{});
    EXPECT_EQ(Query<IInitializable>(o->AsIInterface())->GetInitState(), InitStateFailed);
    o->DeInit();
    ASSERT_TRUE(o->InitializeAll(player->Paint.get(), player.get()));
    EXPECT_EQ(o->InitError, 0);
    EXPECT_TRUE(o->Bitmap);
    EXPECT_EQ(Errors(player->Errors.get(), etWarning), std::vector<std::string>{});
  }
  HoldNextRead() = false;
}

// Every line fits the width, a word wider than the line (a path, a long German word) included,
// which is cut between characters; nothing of the text is lost, and a wide line takes it all.
TEST_F(PicFilePlayTest, WrappingKeepsLinesInsideTheWidth) {
  Owned<TBitmap32> b = NewOwned<TBitmap32Imp>();
  b->SetSize(10, 10);
  const auto withoutBlanks = [](std::string S) {
    std::erase(S, ' ');
    return S;
  };
  const std::string texts[] = {
      LoadResString(SPicNoFile),
      Format(LoadResString(SPicFileNotFound),
             std::string("/home/benutzer/Bilder/Urlaub2024/Ein-sehr-langer-Dateiname-ohne-Leerzeichen.jpg")),
      "Größenänderungsmöglichkeitenüberprüfung",
  };
  for (const std::string& text : texts)
    for (int32_t width : {40, 80, 200, 380, 4000}) {
      const std::vector<std::string> lines = WrapTextLines(b.get(), text, width);
      std::string joined;
      for (const std::string& l : lines) {
        joined += l;
        EXPECT_LE(b->TextWidth(l), width) << l;
        EXPECT_FALSE(l.empty()) << text;
      }
      EXPECT_EQ(withoutBlanks(joined), withoutBlanks(text)) << width;
      if (width == 4000) {
        EXPECT_EQ(lines, std::vector<std::string>{text});
      }
    }
  EXPECT_EQ(WrapTextLines(b.get(), "", 100), (std::vector<std::string>{""}));
}

TEST_F(PicFilePlayTest, PreviewShowsThePictureOrCountsAMissingFileAsPrepared) {
  const std::string file = PictureFile("preview.png", 80, 60);
  Owned<TBitmap32> preview = NewOwned<TBitmap32Imp>();
  preview->SetSize(160, 120);
  Owned<TExtPicSlideShowObject> ext(New<TExtPicSlideShowObject>());
  ext->SetFilename(file);
  EXPECT_TRUE(ext->InitializePreview(preview.get()));
  EXPECT_TRUE(ext->PreviewInitialized());
  ASSERT_TRUE(ext->Bitmap);
  EXPECT_TRUE(ext->Picture);  // kept for the preview's re-fits

  Owned<TPicSlideShowObject> plain(New<TPicSlideShowObject>());
  plain->SetFilename(file);
  EXPECT_TRUE(plain->InitializePreview(preview.get()));
  ASSERT_TRUE(plain->Bitmap);
  EXPECT_EQ(plain->Bitmap->GetWidth(), 160);  // placed in the whole preview keeping its ratio
  EXPECT_EQ(plain->Bitmap->GetHeight(), 120);

  // A different target size re-fits the bitmap from the kept file; without a bitmap nothing is
  // made.
  Owned<TBitmap32> small = NewOwned<TBitmap32Imp>();
  small->SetSize(40, 30);
  plain->PreparePreviewBitmap(small.get());
  EXPECT_EQ(plain->Bitmap->GetWidth(), 40);
  plain->Bitmap.Free();
  plain->PreparePreviewBitmap(small.get());
  EXPECT_FALSE(plain->Bitmap);

  Owned<TExtPicSlideShowObject> missing(New<TExtPicSlideShowObject>());
  missing->SetFilename(FDir / "gone.png");
  EXPECT_TRUE(missing->InitializePreview(preview.get()));
  EXPECT_FALSE(missing->Bitmap);
  EXPECT_TRUE(missing->PreviewInitialized());
}

TEST_F(PicFilePlayTest, ThumbnailsFollowTheJobsDocumentAndSettings) {
  PictureFile("thumb.png", 400, 200);
  Ref<TSlideShowThumbnailInfo> info(New<TSlideShowThumbnailInfo>());
  auto* settings = New<TThumbnailProperties>();
  info->ThumbnailProperties = Ref<IInterface>(settings->AsIInterface());
  settings->SetActAsInterface(true);
  info->OwnerSlideShowFilename = FDir / "show.qbs";

  // The relative name resolves beside the job's document.
  Owned<TExtPicSlideShowObject> ext(New<TExtPicSlideShowObject>());
  ext->SetFilename("thumb.png");
  EXPECT_FALSE(ext->IsThumbnailUpToDate(info.get()));
  ASSERT_TRUE(ext->CreateThumbnail(info.get()));
  ASSERT_TRUE(ext->ThumbnailHelper);
  EXPECT_TRUE(ext->ThumbnailHelper->ThumbnailAvailable());
  EXPECT_TRUE(ext->ThumbnailCreated());
  EXPECT_TRUE(ext->IsThumbnailUpToDate(info.get()));
  Owned<TBitmap32> thumb(ext->ThumbnailHelper->GetBitmap());
  ASSERT_TRUE(thumb);
  EXPECT_EQ(thumb->GetWidth(), 256);
  EXPECT_EQ(thumb->GetHeight(), 128);
  // The thumbnail as the editor shows it: fitted into the asked size keeping its ratio when both
  // sides differ from its own, else as it is.
  const struct {
    int32_t w, h, expectW, expectH;
  } sizes[] = {{128, 100, 128, 64}, {0, 0, 256, 128}, {256, 50, 256, 128}, {128, 128, 256, 128}, {50, 200, 50, 25}};
  for (const auto& z : sizes) {
    Owned<TBitmap32> b = ext->Thumbnail32(z.w, z.h);
    ASSERT_TRUE(b);
    EXPECT_EQ(b->GetWidth(), z.expectW) << z.w << "x" << z.h;
    EXPECT_EQ(b->GetHeight(), z.expectH) << z.w << "x" << z.h;
  }
  // Renaming makes it out of date; the file changing size too.
  ext->ChangeFilename("thumb.png", "thumb.png");
  EXPECT_FALSE(ext->IsThumbnailUpToDate(info.get()));

  Owned<TPicSlideShowObject> plain(New<TPicSlideShowObject>());
  plain->SetFilename("nowhere.png");
  EXPECT_FALSE(plain->CreateThumbnail(info.get()));
  ASSERT_TRUE(plain->ThumbnailHelper);
  EXPECT_FALSE(plain->ThumbnailHelper->ThumbnailAvailable());
  EXPECT_FALSE(plain->IsThumbnailUpToDate(info.get()));
  EXPECT_FALSE(plain->Thumbnail32(64, 48));
}

// The thumbnail's decoding job works on a copy made when it was asked for: run on another thread
// after the object dropped its thumbnail, it still gives the picture Thumbnail32Int gave.
TEST_F(PicFilePlayTest, AThumbnailsDecodingJobGivesWhatTheObjectShowedFromItsOwnCopy) {
  UnitScope bitmaps{&BitmapUnit};  // the interface form of the pictures
  PictureFile("job.png", 400, 200);
  Ref<TSlideShowThumbnailInfo> info(New<TSlideShowThumbnailInfo>());
  auto* settings = New<TThumbnailProperties>();
  info->ThumbnailProperties = Ref<IInterface>(settings->AsIInterface());
  settings->SetActAsInterface(true);
  info->OwnerSlideShowFilename = FDir / "show.qbs";
  Owned<TExtPicSlideShowObject> ext(New<TExtPicSlideShowObject>());
  ext->SetFilename("job.png");
  Ref<IBackgroundThumbnail> background = Query<IBackgroundThumbnail>(ext->AsIInterface());
  ASSERT_TRUE(background);
  EXPECT_FALSE(background->ThumbnailDecodeJob());  // nothing made yet
  ASSERT_TRUE(ext->CreateThumbnail(info.get()));
  Ref<IBitmap32> shown = ext->Thumbnail32Int(0, 0);
  ASSERT_TRUE(shown);
  IBackgroundThumbnail::TThumbnailJob job = background->ThumbnailDecodeJob();
  ASSERT_TRUE(job);
  ext->FreeThumbnail();
  Ref<IBitmap32> decoded;
  std::thread worker([&] { decoded = job(); });
  worker.join();
  ASSERT_TRUE(decoded);
  ASSERT_EQ(decoded->GetWidth(), shown->GetWidth());
  ASSERT_EQ(decoded->GetHeight(), shown->GetHeight());
  int32_t differing = 0;
  for (int32_t y = 0; y < shown->GetHeight(); ++y)
    for (int32_t x = 0; x < shown->GetWidth(); ++x)
      differing += AsTBitmap32(decoded.get())->GetPixel(x, y) != AsTBitmap32(shown.get())->GetPixel(x, y) ? 1 : 0;
  EXPECT_EQ(differing, 0);
}

// Clone a picture object of class T that holds a thumbnail: the copy holds one of its own.
template <class T>
void ExpectCopyCarriesThumbnail(TSlideShowThumbnailInfo* Info) {
  Owned<T> source(New<T>());
  SCOPED_TRACE(source->ClassName());
  source->SetFilename("copied.png");
  ASSERT_TRUE(source->CreateThumbnail(Info));
  Owned<T> copy(static_cast<T*>(source->Clone()));
  EXPECT_TRUE(copy->ThumbnailCreated());
  EXPECT_TRUE(copy->IsThumbnailUpToDate(Info));
  // Its own copy: the source's thumbnail may go.
  source->FreeThumbnail();
  Owned<TBitmap32> shown = copy->Thumbnail32(0, 0);
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->GetWidth(), 256);
  EXPECT_EQ(shown->GetHeight(), 171);
  // A source without thumbnail leaves none in the object assigned to.
  copy->Assign(source.get());
  EXPECT_FALSE(copy->ThumbnailCreated());
  EXPECT_FALSE(copy->Thumbnail32(0, 0));
}

TEST_F(PicFilePlayTest, ACopyCarriesTheThumbnailAsACopyOfItsOwn) {
  PictureFile("copied.png", 300, 200);
  Ref<TSlideShowThumbnailInfo> info(New<TSlideShowThumbnailInfo>());
  auto* settings = New<TThumbnailProperties>();
  info->ThumbnailProperties = Ref<IInterface>(settings->AsIInterface());
  settings->SetActAsInterface(true);
  info->OwnerSlideShowFilename = FDir / "show.qbs";
  ExpectCopyCarriesThumbnail<TPicSlideShowObject>(info.get());
  ExpectCopyCarriesThumbnail<TExtPicSlideShowObject>(info.get());
}

}  // namespace
}  // namespace qb::test
