// The media previews: the window's zoom steps and grid, the picture frame's fit and zoom bounds,
// wheel gestures, loading on the worker (also a file that is no picture), the size a picture is
// decoded at and its turn, the decode queue's order and cancelling, paging through a tree of
// files (stale decodes dropped), the grid chooser, the volume hint and the object preview's
// messages.
#include <gtest/gtest.h>

#include <QApplication>
#include <QBuffer>
#include <QImage>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QTimer>
#include <QToolButton>

#include <chrono>
#include <cmath>
#include <cstring>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <thread>
#include <utility>
#include <vector>

#include "CatalogTestSupport.h"
#include "catalog/FilePreviewWindow.h"
#include "catalog/MoviePlayer.h"
#include "catalog/PicturePreviewFrame.h"
#include "catalog/SoundPlayerFrame.h"
#include "common/VideoClip.h"
#include "controls/MusicPropertiesFrame.h"
#include "controls/PromptService.h"
#include "controls/ScrollerWinPaintBox32.h"
#include "core/InterfaceFactory.h"
#include "media/sound/MusicPlayList.h"
#include "media/sound/SoundSystem.h"
#include "media/video/DxVideoDecoder.h"
#include "objects/PictureSlideShowObject.h"
#include "platform/FilePaths.h"
#include "platform/Threads.h"
#include "realuse/Material.h"
#include "streams/files/Filenames.h"

namespace qb {
namespace {

TEST(PreviewZoom, StepsInAndOut) {
  std::vector<double> in{1};
  while (in.size() < 14) in.push_back(PreviewZoomIn(in.back()));
  EXPECT_EQ(in, (std::vector<double>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 14, 15}));
  std::vector<double> out{1};
  for (int i = 0; i < 16; ++i) out.push_back(PreviewZoomOut(out.back()));
  for (int d = 2; d <= 16; ++d) EXPECT_DOUBLE_EQ(out[static_cast<std::size_t>(d - 1)], 1.0 / d) << d;
  EXPECT_DOUBLE_EQ(out.back(), 1.0 / 16);  // stays
  const std::pair<double, double> ins[] = {{0.3, 1.0 / 3}, {1.0 / 3, 0.5}, {16, 16}, {20, 20}, {15.5, 16}};
  for (auto [from, to] : ins) EXPECT_DOUBLE_EQ(PreviewZoomIn(from), to) << from;
  const std::pair<double, double> outs[] = {{0.3, 0.25}, {1.0 / 16, 1.0 / 16}, {0.01, 0.01}, {13, 12}};
  for (auto [from, to] : outs) EXPECT_DOUBLE_EQ(PreviewZoomOut(from), to) << from;
}

TEST(PreviewGrid, CellsKeepTenPixelMarginsAndTheLastRowAndColumnTakeTheRest) {
  // 2 rows x 3 columns over 735 x 400: cells 231 x 185, the last column 233 wide.
  EXPECT_EQ(PreviewCellRect(0, 2, 3, 735, 400), QRect(10, 10, 231, 185));
  EXPECT_EQ(PreviewCellRect(1, 2, 3, 735, 400), QRect(251, 10, 231, 185));
  EXPECT_EQ(PreviewCellRect(2, 2, 3, 735, 400), QRect(492, 10, 233, 185));
  EXPECT_EQ(PreviewCellRect(5, 2, 3, 735, 400), QRect(492, 205, 233, 185));
  EXPECT_EQ(PreviewCellRect(0, 1, 1, 300, 200), QRect(10, 10, 280, 180));
}

// A decoded picture of W x H shown at its own size.
TPreviewPicture Picture(int W, int H) {
  TPreviewPicture p;
  p.Ok = true;
  p.Width = W;
  p.Height = H;
  p.Image = QImage(W, H, QImage::Format_RGB32);
  p.Image.fill(Qt::gray);
  return p;
}

class PicturePreview : public test::CatalogProgramTest {
 protected:
  TPicturePreviewFrame frame{nullptr, ioNormal};
  void Box(int W, int H) { frame.ScrollBox()->resize(W, H); }
};

TEST_F(PicturePreview, FitAndTheLowestZoom) {
  struct Case {
    const char* name;
    int w, h;
    double fit, shown, afterZoomDown;
  };
  const Case cases[] = {
      {"large picture fits at 0.2 and never below", 2000, 1000, 0.2, 0.2, 0.2},
      {"small picture keeps its own size", 100, 50, 4.0, 1.0, 1.0},
      {"one pixel counts as one", 1, 1, 200.0, 1.0, 1.0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TPicturePreviewFrame f(nullptr, ioNormal);
    f.ScrollBox()->resize(410, 210);
    f.ShowPicture(Picture(c.w, c.h));
    EXPECT_DOUBLE_EQ(f.GetZoomToFit(), c.fit);
    EXPECT_DOUBLE_EQ(f.GetZoom(), c.shown);
    f.SetZoom(0.01);
    EXPECT_DOUBLE_EQ(f.GetZoom(), c.afterZoomDown);
    f.SetZoom(3);
    EXPECT_DOUBLE_EQ(f.GetZoom(), 3);
  }
  // Without a picture: nothing fits; until one arrives the frame counts at its own size.
  EXPECT_DOUBLE_EQ(frame.GetZoomToFit(), 0);
  EXPECT_DOUBLE_EQ(frame.GetZoom(), 1);
}

TEST_F(PicturePreview, SmallPictureIsCentredAtItsOwnSize) {
  Box(410, 210);
  frame.ShowPicture(Picture(100, 50));
  EXPECT_EQ(frame.PictureRect(), QRect(155, 80, 100, 50));
  EXPECT_FALSE(frame.ScrollBox()->HorzScrollBar()->GetVisible());
  frame.SetZoom(8);  // 800 x 400: scrolls
  EXPECT_TRUE(frame.ScrollBox()->HorzScrollBar()->GetVisible());
  EXPECT_EQ(frame.PictureRect().size(), QSize(800, 400));
}

TEST_F(PicturePreview, WheelNotchesRequestAStepOnlyAfterAPause) {
  int64_t now = 1000;
  frame.TickSource = [&] { return now; };
  std::vector<std::string> requests;
  frame.OnNeedZoomIn = [&](TBaseFilePreviewFrame*) { requests.push_back("in"); };
  frame.OnNeedZoomOut = [&](TBaseFilePreviewFrame*) { requests.push_back("out"); };
  frame.WheelNotch(true);  // a single notch only starts a gesture
  EXPECT_TRUE(requests.empty());
  now += 30;
  frame.WheelNotch(true);  // too soon
  EXPECT_TRUE(requests.empty());
  now += 30;
  frame.WheelNotch(true);  // 60 ms after the first
  EXPECT_EQ(requests, (std::vector<std::string>{"in"}));
  now += 100;
  frame.WheelNotch(false);  // a new gesture starts
  now += 51;
  frame.WheelNotch(false);
  EXPECT_EQ(requests, (std::vector<std::string>{"in", "out"}));
}

// A decoder that holds every decode until Release (should the code under test wait for a held
// decode, the hold ends after 60 s and TimedOut tells, so the test fails instead of hanging). It
// records the names of the files in the order their decodes began; the picture of "N.jpg" is
// (100 + N) x 50.
class TPreviewGate {
 public:
  TPreviewDecodeQueue::TDecoder Decoder() {
    return [this](const TPreviewDecodeRequest& R) { return Decode(R); };
  }
  // Waits until Count decodes have begun (false after 60 s).
  bool WaitEntered(std::size_t Count) {
    std::unique_lock<std::mutex> l(FLock);
    return FChanged.wait_for(l, std::chrono::seconds(60), [&] { return FEntered.size() >= Count; });
  }
  void Release() {
    {
      std::lock_guard<std::mutex> l(FLock);
      FOpen = true;
    }
    FChanged.notify_all();
  }
  std::vector<std::string> Entered() {
    std::lock_guard<std::mutex> l(FLock);
    return FEntered;
  }
  int MostInside() {
    std::lock_guard<std::mutex> l(FLock);
    return FMostInside;
  }
  bool TimedOut() {
    std::lock_guard<std::mutex> l(FLock);
    return FTimedOut;
  }
  // The decodes that were told, once released, that nobody takes their picture any more.
  std::vector<std::string> Abandoned() {
    std::lock_guard<std::mutex> l(FLock);
    return FAbandoned;
  }
  static int Number(const std::string& Name) { return std::atoi(Name.c_str()); }

 private:
  TPreviewPicture Decode(const TPreviewDecodeRequest& R) {
    const std::string name = platform::ExtractFileName(R.File);
    std::unique_lock<std::mutex> l(FLock);
    FEntered.push_back(name);
    FMostInside = std::max(FMostInside, ++FInside);
    FChanged.notify_all();
    if (!FChanged.wait_for(l, std::chrono::seconds(60), [&] { return FOpen; })) FTimedOut = true;
    if (WorkAbandoned()) FAbandoned.push_back(name);
    --FInside;
    return Picture(100 + Number(name), 50);
  }
  std::mutex FLock;
  std::condition_variable FChanged;
  std::vector<std::string> FEntered, FAbandoned;
  int FInside = 0, FMostInside = 0;
  bool FOpen = false, FTimedOut = false;
};

// The program's preview decodes run through Gate while the scope lasts; at its end the gate
// opens and the decodes end.
class TPreviewDecoderScope {
 public:
  explicit TPreviewDecoderScope(TPreviewGate& Gate) : FGate(Gate) {
    StopPreviewDecodes();
    PreviewDecodeQueue().SetDecoder(Gate.Decoder());
  }
  ~TPreviewDecoderScope() {
    FGate.Release();
    StopPreviewDecodes();
    PreviewDecodeQueue().SetDecoder(nullptr);
  }

 private:
  TPreviewGate& FGate;
};

TPreviewDecodeRequest PreviewRequest(const std::string& File) {
  TPreviewDecodeRequest r;
  r.File = File;
  return r;
}

TEST(PreviewDecodeQueue, TheNewestPageGoesFirstAndCancelledDecodesAreNotHandedOn) {
  TPreviewGate gate;
  TPreviewDecodeQueue queue(1, gate.Decoder());
  std::mutex lock;
  std::vector<std::string> delivered;
  auto done = [&](const std::shared_ptr<TPreviewDecodeQueue::TJob>& J) {
    std::lock_guard<std::mutex> l(lock);
    delivered.push_back(platform::ExtractFileName(J->Request.File));
  };
  auto a = queue.Submit(PreviewRequest("/p/1.jpg"), 1, done);
  ASSERT_TRUE(gate.WaitEntered(1));  // the only worker holds 1
  auto b = queue.Submit(PreviewRequest("/p/2.jpg"), 1, done);
  auto c = queue.Submit(PreviewRequest("/p/3.jpg"), 2, done);
  auto d = queue.Submit(PreviewRequest("/p/4.jpg"), 2, done);
  auto e = queue.Submit(PreviewRequest("/p/5.jpg"), 2, done);
  queue.Cancel(d);  // waiting: leaves the queue
  queue.Cancel(a);  // running: left to finish, never waited for
  EXPECT_EQ(queue.PendingCount(), 3);
  EXPECT_EQ(queue.AbandonedCount(), 1);
  TPreviewDecodeQueue::Wait(d);  // a dropped decode counts as finished
  EXPECT_FALSE(d->Result.Ok);
  gate.Release();
  for (const auto& j : {b, c, e}) TPreviewDecodeQueue::Wait(j);
  queue.Shutdown();  // the worker has handed everything on
  EXPECT_EQ(gate.Entered(), (std::vector<std::string>{"1.jpg", "3.jpg", "5.jpg", "2.jpg"}));
  EXPECT_EQ(delivered, (std::vector<std::string>{"3.jpg", "5.jpg", "2.jpg"}));
  // The cancelled running decode was told so: a real one stops early.
  EXPECT_EQ(gate.Abandoned(), (std::vector<std::string>{"1.jpg"}));
  EXPECT_EQ(c->Result.Width, 103);
  EXPECT_EQ(queue.AbandonedCount(), 0);
  EXPECT_FALSE(gate.TimedOut());
}

TEST(PreviewDecodeQueue, NoMoreDecodesRunAtOnceThanItHasWorkers) {
  TPreviewGate gate;
  TPreviewDecodeQueue queue(2, gate.Decoder());
  std::vector<std::shared_ptr<TPreviewDecodeQueue::TJob>> jobs;
  for (int i = 1; i <= 6; ++i)
    jobs.push_back(queue.Submit(PreviewRequest("/p/" + std::to_string(i) + ".jpg"), 1, nullptr));
  ASSERT_TRUE(gate.WaitEntered(2));
  EXPECT_EQ(queue.RunningCount(), 2);
  EXPECT_EQ(queue.PendingCount(), 4);
  gate.Release();
  for (const auto& j : jobs) TPreviewDecodeQueue::Wait(j);
  EXPECT_EQ(gate.MostInside(), 2);
  EXPECT_EQ(gate.Entered().size(), 6u);
}

TEST(PreviewDecodeSize, APictureIsDecodedOnlyAsLargeAsItsFrameShowsIt) {
  struct Case {
    const char* name;
    int w, h;  // as stored in the file
    TImageOrientation rotation;
    int boxW, boxH;
    double zoom;  // negative: fit
    int denominator, imageW, imageH;
  };
  const Case cases[] = {
      {"12 MP in a cell of a 5 x 5 page", 4000, 3000, ioNormal, 232, 150, -1, 8, 186, 140},
      {"the same turned to a portrait", 4000, 3000, ioClockWise90, 232, 150, -1, 8, 105, 140},
      {"turned the other way in a larger cell", 4000, 3000, ioCounterClockWise90, 410, 210, -1, 8, 150, 200},
      {"upside down in a 1 x 1 page", 4000, 3000, ioRotated180, 1270, 860, -1, 2, 1133, 850},
      {"fits at 0.2", 2000, 1000, ioNormal, 410, 210, -1, 4, 400, 200},
      {"a small picture at its own size", 100, 50, ioNormal, 410, 210, -1, 1, 100, 50},
      {"zoomed to a half", 4000, 3000, ioNormal, 410, 210, 0.5, 2, 2000, 1500},
      {"zoomed to 0.6: no reduction keeps enough", 4000, 3000, ioNormal, 410, 210, 0.6, 1, 2400, 1800},
      {"zoomed beyond its size: all pixels", 4000, 3000, ioNormal, 410, 210, 3, 1, 4000, 3000},
      {"a quarter of a turned picture", 4000, 3000, ioClockWise90, 410, 210, 0.25, 4, 750, 1000},
      {"24 MP turned in a 1 x 1 page", 6000, 4000, ioClockWise90, 1270, 860, -1, 4, 566, 850},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TPreviewDecodeRequest r;
    r.Rotation = c.rotation;
    r.BoxWidth = c.boxW;
    r.BoxHeight = c.boxH;
    r.Zoom = c.zoom;
    const bool turned = c.rotation == ioClockWise90 || c.rotation == ioCounterClockWise90;
    const int uw = turned ? c.h : c.w, uh = turned ? c.w : c.h;
    EXPECT_EQ(PreviewJPEGDenominator(c.w, c.h, r), c.denominator);
    EXPECT_EQ(PreviewScaledSize(uw, uh, PreviewImageScale(uw, uh, r)), QSize(c.imageW, c.imageH));
    // The reduced decode still has every pixel the image needs.
    const int needW = turned ? c.imageH : c.imageW, needH = turned ? c.imageW : c.imageH;
    EXPECT_GE(c.w / c.denominator, needW);
    EXPECT_GE(c.h / c.denominator, needH);
  }
}

// A picture of four coloured quarters (red, green / blue, white), as PNG and as JPEG.
QImage PreviewQuarters() {
  QImage img(64, 48, QImage::Format_RGB32);
  img.fill(Qt::white);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) {
      const bool left = x < 32, top = y < 24;
      img.setPixel(x, y,
                   top ? (left ? qRgb(255, 0, 0) : qRgb(0, 255, 0)) : (left ? qRgb(0, 0, 255) : qRgb(255, 255, 255)));
    }
  return img;
}

TEST_F(PicturePreview, APictureIsTurnedUprightAsTheBitmapTurnsIt) {
  const std::string dir = Environment().Dir("viertel");
  std::filesystem::create_directories(dir);
  for (const char* ext : {"png", "jpg"}) {
    const std::string file = dir + "viertel." + ext;
    ASSERT_TRUE(PreviewQuarters().save(QString::fromStdString(file), nullptr, 100));
    for (TImageOrientation rotation : {ioNormal, ioClockWise90, ioRotated180, ioCounterClockWise90}) {
      SCOPED_TRACE(std::string(ext) + " turn " + std::to_string(rotation));
      // The reference: the whole picture turned by the bitmap's own turns.
      Ref<IBitmap32> reference = CreateInterfaceOf<IBitmap32>();
      reference->LoadFromFile(file);
      if (rotation == ioClockWise90) reference->Rotate270();
      if (rotation == ioRotated180) reference->Rotate180();
      if (rotation == ioCounterClockWise90) reference->Rotate90();
      TPreviewDecodeRequest r;
      r.File = file;
      r.Rotation = rotation;
      r.Zoom = 1;
      const TPreviewPicture p = DecodePreviewPicture(r);
      ASSERT_TRUE(p.Ok);
      EXPECT_EQ(QSize(p.Width, p.Height), QSize(reference->GetWidth(), reference->GetHeight()));
      ASSERT_EQ(p.Image.size(), QSize(p.Width, p.Height));
      const QPoint corners[] = {{2, 2}, {p.Width - 3, 2}, {2, p.Height - 3}, {p.Width - 3, p.Height - 3}};
      for (QPoint at : corners) {
        const QColor got = p.Image.pixelColor(at);
        const TColor32 want = reference->GetPixel(at.x(), at.y());
        EXPECT_NEAR(got.red(), (want >> 16) & 255, 8) << at.x() << "," << at.y();
        EXPECT_NEAR(got.green(), (want >> 8) & 255, 8) << at.x() << "," << at.y();
        EXPECT_NEAR(got.blue(), want & 255, 8) << at.x() << "," << at.y();
      }
    }
  }
}

TEST_F(PicturePreview, AJPEGIsShownAtTheFrameSizeAndDecodedAgainForALargerZoom) {
  const std::string file = Environment().Dir("gross") + "foto.jpg";
  std::filesystem::create_directories(Environment().Dir("gross"));
  QImage img(1600, 1200, QImage::Format_RGB32);
  img.fill(QColor(30, 120, 200));
  ASSERT_TRUE(img.save(QString::fromStdString(file), "JPEG", 90));
  Box(410, 210);
  frame.SetFilename(file);
  frame.LoadPreview(ioNormal);
  frame.FinishLoading();
  ASSERT_TRUE(frame.Picture().Ok);
  EXPECT_EQ(QSize(frame.Picture().Width, frame.Picture().Height), QSize(1600, 1200));
  EXPECT_EQ(frame.Picture().Image.size(), QSize(266, 200));  // fits at 1/6
  EXPECT_EQ(frame.PictureRect().size(), QSize(266, 200));    // drawn as it is
  EXPECT_FALSE(frame.Loading());
  frame.SetZoom(1);
  EXPECT_TRUE(frame.Loading());  // a sharper image is on its way; the small one shows meanwhile
  EXPECT_EQ(frame.Picture().Image.size(), QSize(266, 200));
  EXPECT_EQ(frame.PictureRect().size(), QSize(1600, 1200));
  frame.FinishLoading();
  EXPECT_EQ(frame.Picture().Image.size(), QSize(1600, 1200));
  frame.SetZoom(0.5);  // fewer pixels: drawn from the large image until a fitting one arrives
  frame.FinishLoading();
  EXPECT_EQ(frame.Picture().Image.size(), QSize(800, 600));
  frame.SetZoom(0.4);  // slightly smaller: the image at hand is drawn smaller
  EXPECT_FALSE(frame.Loading());
  EXPECT_EQ(frame.PictureRect().size(), QSize(640, 480));
}

TEST_F(PicturePreview, AFrameThatGoesWhileItsPictureDecodesDoesNotWaitForTheDecode) {
  TPreviewGate gate;
  TPreviewDecoderScope use(gate);
  auto* loading = new TPicturePreviewFrame(nullptr, ioNormal);
  loading->SetFilename("/bilder/1.jpg");
  loading->LoadPreview(ioNormal);
  ASSERT_TRUE(gate.WaitEntered(1));
  EXPECT_TRUE(loading->Loading());
  const int32_t before = AbandonedPreviewDecodeCount();
  delete loading;  // were the frame to wait for its held decode, the gate would time out
  EXPECT_EQ(AbandonedPreviewDecodeCount(), before + 1);
  gate.Release();
  StopPreviewDecodes();
  EXPECT_EQ(AbandonedPreviewDecodeCount(), 0);
  EXPECT_FALSE(gate.TimedOut());
  QApplication::processEvents();  // nothing arrives for the frame that went
}

TEST_F(PicturePreview, OnlyThePictureOfTheLastRequestIsShown) {
  TPreviewGate gate;
  TPreviewDecoderScope use(gate);
  frame.SetFilename("/bilder/1.jpg");
  frame.LoadPreview(ioNormal);
  ASSERT_TRUE(gate.WaitEntered(1));
  frame.SetFilename("/bilder/2.jpg");
  frame.LoadPreview(ioNormal);
  gate.Release();
  frame.FinishLoading();
  StopPreviewDecodes();
  QApplication::processEvents();  // whatever the first decode handed on is stale
  ASSERT_TRUE(frame.Picture().Ok);
  EXPECT_EQ(frame.Picture().Width, 102);
  EXPECT_FALSE(gate.TimedOut());
}

TEST_F(PicturePreview, LoadsOnTheWorkerAndShowsFailureAsText) {
  const std::string good = Environment().Dir("bilder") + "klein.png";
  const std::string bad = Environment().Dir("bilder") + "kaputt.jpg";
  std::filesystem::create_directories(Environment().Dir("bilder"));
  QImage img(64, 32, QImage::Format_ARGB32);
  img.fill(QColor(10, 200, 30, 128));
  ASSERT_TRUE(img.save(QString::fromStdString(good)));
  std::ofstream(bad, std::ios::binary) << "kein Bild";
  EXPECT_EQ(frame.EmptyPictureText(), "Das Bild wird geladen...");
  frame.SetFilename(good);
  frame.LoadPreview(ioNormal);
  frame.FinishLoading();
  ASSERT_TRUE(frame.Picture().Ok);
  EXPECT_EQ(frame.Picture().Width, 64);
  EXPECT_TRUE(frame.Picture().Blend);  // a PNG may be transparent

  TPicturePreviewFrame turned(nullptr, ioClockWise90);
  turned.SetFilename(good);
  turned.LoadPreview(ioNormal);
  turned.FinishLoading();
  ASSERT_TRUE(turned.Picture().Ok);
  EXPECT_EQ(turned.Picture().Width, 32);

  TPicturePreviewFrame failed(nullptr, ioNormal);
  failed.SetFilename(bad);
  failed.LoadPreview(ioNormal);
  failed.FinishLoading();
  EXPECT_FALSE(failed.Picture().Ok);
  EXPECT_EQ(failed.EmptyPictureText(), "Das Bild kann nicht angezeigt werden");
}

// A stereo 16-bit WAV file of a sine tone.
void WriteToneWav(const std::string& Path, int Seconds, double Hz) {
  const int rate = 44100, channels = 2;
  std::vector<int16_t> pcm(static_cast<std::size_t>(rate * Seconds * channels));
  for (std::size_t f = 0; f < pcm.size() / channels; ++f)
    for (int c = 0; c < channels; ++c)
      pcm[f * channels + c] = static_cast<int16_t>(16000 * std::sin(2 * M_PI * Hz * static_cast<double>(f) / rate));
  auto u32 = [](std::ofstream& o, uint32_t v) { o.write(reinterpret_cast<const char*>(&v), 4); };
  auto u16 = [](std::ofstream& o, uint16_t v) { o.write(reinterpret_cast<const char*>(&v), 2); };
  std::ofstream o(Path, std::ios::binary);
  const uint32_t bytes = static_cast<uint32_t>(pcm.size() * 2);
  o.write("RIFF", 4);
  u32(o, 36 + bytes);
  o.write("WAVEfmt ", 8);
  u32(o, 16);
  u16(o, 1);
  u16(o, channels);
  u32(o, rate);
  u32(o, rate * channels * 2);
  u16(o, channels * 2);
  u16(o, 16);
  o.write("data", 4);
  u32(o, bytes);
  o.write(reinterpret_cast<const char*>(pcm.data()), bytes);
}

// The "listen" buttons (the song dialog's play button, the music page's preview) reach the sound
// preview that the program's unit table registers; it opens "Sound abspielen" and plays the file
// at once on the program's sound output. SDL's disk driver writes what is played into a file, in
// which the tone must stand.
TEST(SoundPreviewService, TheSongDialogsPlayButtonPlaysTheFileOnTheProgramsSoundOutput) {
  test::AppEnvironment env;
  std::filesystem::create_directories(env.Dir("audio"));
  const std::string disk = env.Dir("audio") + "output.raw";
  const std::string tone = env.Dir("audio") + "ton.wav";
  WriteToneWav(tone, 2, 1000.0);
  test::EnvScope driver("SDL_AUDIODRIVER", "disk"), file("SDL_DISKAUDIOFILE", disk);
  std::string title, length;
  int reached = 0, rate = 0, channels = 0;
  {
    TProgramUnitScope program;
    GetAfterInitialization()->RunList(true);  // the start-up queue registers the sound system
    ASSERT_TRUE(IsInterfaceRegistered(controls::IPreviewSoundForm::IID));
    rate = GetSoundSystem()->MixRate();
    channels = GetSoundSystem()->OutChannels();
    controls::TSongInfoForm song;
    song.SetFileName(tone);
    QTimer::singleShot(0, [&] {
      auto* form = dynamic_cast<TPreviewSoundForm*>(QApplication::activeModalWidget());
      if (!form) return;
      title = form->windowTitle().toStdString();
      length = form->DurationLabel()->text().toStdString();
      // Played a second into the tone (the disk driver writes at the pace of a sound card), then
      // closed.
      const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
      while (form->PlaySoundFrame()->PositionScrollBar()->value() < 1000 && std::chrono::steady_clock::now() < deadline)
        QApplication::processEvents(QEventLoop::AllEvents, 20);
      reached = form->PlaySoundFrame()->PositionScrollBar()->value();
      form->reject();
    });
    song.btn_Play->click();
    GetAfterRun()->RunList(true);
  }
  EXPECT_EQ(title, "Sound abspielen");
  EXPECT_EQ(length, "0:02");
  EXPECT_GE(reached, 1000);
  // The program's output closed with the units: the file is complete (16-bit samples at the
  // mixer's rate). Half a second from where the tone begins holds 500 periods of it.
  std::ifstream in(disk, std::ios::binary);
  const std::vector<char> raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<int16_t> pcm(raw.size() / 2);
  if (!pcm.empty()) std::memcpy(pcm.data(), raw.data(), pcm.size() * 2);
  ASSERT_GT(rate, 0);
  ASSERT_GT(channels, 0);
  std::size_t first = 0;
  while (first < pcm.size() / channels && std::abs(pcm[channels * first]) < 1000) ++first;
  const std::size_t frames = static_cast<std::size_t>(rate) / 2;
  ASSERT_GE(pcm.size() / channels, first + frames);
  int crossings = 0, peak = 0;
  for (std::size_t f = first + 1; f < first + frames; ++f) {
    const int a = pcm[channels * (f - 1)], b = pcm[channels * f];
    if ((a < 0) != (b < 0)) ++crossings;
    peak = std::max(peak, std::abs(b));
  }
  EXPECT_NEAR(crossings / 2.0, 500.0, 10.0);
  EXPECT_GT(peak, 8000);
}

// A song's "Sound abspielen" plays the song's part of the file at the song's volume: it starts at
// the start position, and at the end position it stops and goes back to the start.
TEST(SoundPreviewService, ASongPlaysFromItsStartToItsEndAtItsVolume) {
  test::AppEnvironment env;
  std::filesystem::create_directories(env.Dir("audio"));
  const std::string tone = env.Dir("audio") + "ton.wav";
  WriteToneWav(tone, 3, 1000.0);
  test::EnvScope driver("SDL_AUDIODRIVER", "dummy");
  int32_t startShown = -1, volume = -1, afterEnd = -1;
  bool playing = false, stopped = false;
  {
    TProgramUnitScope program;
    GetAfterInitialization()->RunList(true);
    Owned<TMusicPlayListItem> item(New<TMusicPlayListItem>());
    item->SetFilename(tone);
    item->StartPos = 1000;
    item->EndPos = 2000;
    item->StartVolume = 100;
    controls::TSongInfoForm song;
    song.SetSong(item.get());
    EXPECT_EQ(song.PreviewPart(), (controls::TSoundPreviewPart{1000, 2000, 100}));
    QTimer::singleShot(0, [&] {
      auto* form = dynamic_cast<TPreviewSoundForm*>(QApplication::activeModalWidget());
      if (!form) return;
      TPlaySoundFrame* frame = form->PlaySoundFrame();
      startShown = frame->PositionScrollBar()->value();
      volume = frame->VolumeTrackBar()->value();
      playing = frame->IsPlaying();
      frame->PositionScrollBar()->setValue(2000);  // as the sound reaches the song's end
      frame->TimerStep();
      stopped = !frame->IsPlaying();
      afterEnd = frame->PositionScrollBar()->value();
      form->reject();
    });
    song.btn_Play->click();
    GetAfterRun()->RunList(true);
  }
  EXPECT_TRUE(playing);
  EXPECT_GE(startShown, 1000);
  EXPECT_LT(startShown, 1500);
  EXPECT_EQ(volume, 100);
  EXPECT_TRUE(stopped);
  EXPECT_EQ(afterEnd, 1000);
}

TEST(SoundFrame, VolumeHintIsAnIntegerPercentage) {
  const std::tuple<int, int, std::string> cases[] = {
      {128, 255, "Lautstärke: 50%"}, {255, 255, "Lautstärke: 100%"}, {0, 255, "Lautstärke: 0%"}, {2, 255, "Lautstärke: 0%"}};
  for (const auto& [pos, max, text] : cases) EXPECT_EQ(VolumeHintText(pos, max), text);
}

// A tree item that names a file.
class TFileItem : public Implements<TCustomTreeItem, IFilename> {
  QB_CLASS(TFileItem, TCustomTreeItem)
 public:
  std::string File;
  std::string GetFilename() override { return File; }
  void SetFilename(const std::string& V) override { File = V; }
  Ref<IStringList> GetAllFilenames() override { return nullptr; }
  void ChangeFilename(const std::string&, const std::string&) override {}
  Ref<IStringList> GetAllRawFilenames() override { return nullptr; }
  std::string GetRawFilename() override { return File; }
  void AddFilename(const std::string&) override {}
  int32_t AcceptedFileCount() override { return 1; }
};

class PreviewPaging : public test::CatalogProgramTest {
 protected:
  Ref<ITree> tree{New<TInterfacedTree>()};
  std::vector<Ref<ITreeItem>> items;
  void Add(const std::string& File) {
    Ref<TFileItem> item(New<TFileItem>());
    item->File = File;
    tree->GetItems()->Add(item.get());
    items.emplace_back(static_cast<ITreeItem*>(item.get()));
  }
  // The file names of the page's cells ("-" for an empty cell).
  static std::vector<std::string> Page(TMultiFilePreviewFrame& F) {
    std::vector<std::string> r;
    for (TBaseFilePreviewFrame* f : F.Frames()) r.push_back(f ? platform::ExtractFileName(f->Filename()) : "-");
    return r;
  }
};

TEST_F(PreviewPaging, TenPicturesInATwoByThreeGridPageForwardAndBack) {
  for (int i = 1; i <= 10; ++i) {
    Add("/bilder/" + std::to_string(i) + ".jpg");
    if (i == 3) Add("/bilder/notiz.txt");  // takes no cell and does not count for paging
  }
  TFileTreePreviewFrame frame;
  frame.resize(735, 420);
  frame.SetTree(tree);
  frame.SetFirstTreeItem(items[0].get());
  frame.SetRowCount(2);
  frame.SetColCount(3);
  frame.InitPage();
  EXPECT_EQ(Page(frame), (std::vector<std::string>{"1.jpg", "2.jpg", "3.jpg", "4.jpg", "5.jpg", "6.jpg"}));
  EXPECT_FALSE(frame.PrevEnabled());
  EXPECT_TRUE(frame.NextEnabled());
  frame.NextPage();
  EXPECT_EQ(Page(frame), (std::vector<std::string>{"7.jpg", "8.jpg", "9.jpg", "10.jpg", "-", "-"}));
  EXPECT_FALSE(frame.NextEnabled());
  frame.NextPage();  // nothing after the last picture
  EXPECT_EQ(Page(frame)[0], "7.jpg");
  frame.PrevPage();
  EXPECT_EQ(Page(frame), (std::vector<std::string>{"1.jpg", "2.jpg", "3.jpg", "4.jpg", "5.jpg", "6.jpg"}));
  EXPECT_EQ(frame.Frames()[4]->geometry(), PreviewCellRect(4, 2, 3, 735, 420));
}

TEST_F(PreviewPaging, APageChangeDropsTheWaitingDecodesAndShowsOnlyItsOwnPictures) {
  for (int i = 1; i <= 50; ++i) Add("/bilder/" + std::to_string(i) + ".jpg");
  TPreviewGate gate;
  TPreviewDecoderScope use(gate);
  TFileTreePreviewFrame frame;
  frame.resize(1000, 800);
  frame.SetTree(tree);
  frame.SetFirstTreeItem(items[0].get());
  frame.SetRowCount(5);
  frame.SetColCount(5);
  frame.InitPage();
  frame.LoadAllNow();
  // Every worker holds a picture of the first page; the rest of it waits.
  const int held = std::min(25, PreviewDecodeQueue().Workers());
  ASSERT_TRUE(gate.WaitEntered(static_cast<std::size_t>(held)));
  frame.NextPage();  // the first page goes without waiting for its decodes
  frame.LoadAllNow();
  gate.Release();
  for (TBaseFilePreviewFrame* f : frame.Frames())
    if (auto* p = dynamic_cast<TPicturePreviewFrame*>(f)) p->FinishLoading();
  QApplication::processEvents();
  ASSERT_EQ(frame.Frames().size(), 25u);
  for (std::size_t i = 0; i < 25; ++i) {
    auto* p = dynamic_cast<TPicturePreviewFrame*>(frame.Frames()[i]);
    ASSERT_NE(p, nullptr);
    ASSERT_TRUE(p->Picture().Ok) << i;
    EXPECT_EQ(p->Picture().Width, 100 + 26 + static_cast<int>(i));  // its own file's picture
  }
  // Of the first page only the decodes already running were made; then the second page's.
  const std::vector<std::string> entered = gate.Entered();
  ASSERT_EQ(entered.size(), static_cast<std::size_t>(held + 25));
  for (std::size_t k = 0; k < entered.size(); ++k)
    EXPECT_EQ(TPreviewGate::Number(entered[k]) > 25, k >= static_cast<std::size_t>(held)) << entered[k];
  EXPECT_FALSE(gate.TimedOut());
}

TEST_F(PreviewPaging, ACellOfTheNextPageStartsAtFitWithoutThePreviousPicture) {
  for (int i = 1; i <= 2; ++i) Add("/bilder/" + std::to_string(i) + ".jpg");
  TPreviewGate gate;
  TPreviewDecoderScope use(gate);
  gate.Release();
  TFileTreePreviewFrame frame;
  frame.resize(300, 200);
  frame.SetTree(tree);
  frame.SetFirstTreeItem(items[0].get());
  frame.SetRowCount(1);
  frame.SetColCount(1);
  frame.InitPage();
  frame.LoadAllNow();
  auto* first = dynamic_cast<TPicturePreviewFrame*>(frame.Frames()[0]);
  ASSERT_NE(first, nullptr);
  first->FinishLoading();
  first->SetZoom(3);
  ASSERT_EQ(first->Picture().Width, 101);
  frame.NextPage();
  auto* next = dynamic_cast<TPicturePreviewFrame*>(frame.Frames()[0]);
  ASSERT_NE(next, nullptr);
  EXPECT_FALSE(next->Picture().Ok);
  EXPECT_EQ(next->EmptyPictureText(), "Das Bild wird geladen...");
  EXPECT_EQ(platform::ExtractFileName(next->Filename()), "2.jpg");
  frame.LoadAllNow();
  next->FinishLoading();
  ASSERT_EQ(next->Picture().Width, 102);
  EXPECT_DOUBLE_EQ(next->GetZoom(), std::min(next->GetZoomToFit(), 1.0));  // fits again
}

TEST_F(PreviewPaging, GridChooserCapsAtFiveAndTheCaptionShowsTheZoom) {
  for (int i = 1; i <= 40; ++i) Add("/bilder/" + std::to_string(i) + ".jpg");
  TFileTreePreviewForm form;
  form.FileTreePreviewFrame()->SetTree(tree);
  form.FileTreePreviewFrame()->SetFirstTreeItem(items[0].get());
  form.SelectGrid(6, 6);
  EXPECT_EQ(form.FileTreePreviewFrame()->RowCount(), 5);
  EXPECT_EQ(form.FileTreePreviewFrame()->ColCount(), 5);
  EXPECT_EQ(form.FileTreePreviewFrame()->Frames().size(), 25u);
  EXPECT_TRUE(form.NextFileAction()->isEnabled());
  EXPECT_FALSE(form.PrevFileAction()->isEnabled());
  // Pictures still loading show at their own size until they arrive.
  form.UpdateCaption();
  EXPECT_EQ(form.windowTitle(), QString::fromUtf8("Vorschau (100%)"));
  form.ZoomIn();
  EXPECT_EQ(form.windowTitle(), QString::fromUtf8("Vorschau (200%)"));
  EXPECT_TRUE(form.HasZoomed());
}

// "Zoom in" enlarges every picture of the grid from its own zoom: a small picture shown at its
// own size as well as a large one shown fitted; "Zoom out" takes both back.
TEST_F(PreviewPaging, ZoomInEnlargesTheSmallPicturesOfTheGridToo) {
  Add("/bilder/1.jpg");    // 101 x 50
  Add("/bilder/900.jpg");  // 1000 x 50
  TPreviewGate gate;
  TPreviewDecoderScope use(gate);
  gate.Release();
  TFileTreePreviewForm form;
  TFileTreePreviewFrame* frame = form.FileTreePreviewFrame();
  frame->resize(400, 200);
  frame->SetTree(tree);
  frame->SetFirstTreeItem(items[0].get());
  form.SelectGrid(1, 2);
  frame->LoadAllNow();
  std::vector<TPicturePreviewFrame*> cells;
  for (TBaseFilePreviewFrame* f : frame->Frames()) {
    auto* picture = dynamic_cast<TPicturePreviewFrame*>(f);
    ASSERT_NE(picture, nullptr);
    picture->FinishLoading();
    cells.push_back(picture);
  }
  ASSERT_EQ(cells.size(), 2u);
  // Both fitted into their cells, the small picture less reduced than the large one.
  const double small = cells[0]->GetZoom(), large = cells[1]->GetZoom();
  ASSERT_GT(small, PreviewZoomIn(large));
  form.ZoomIn();
  EXPECT_DOUBLE_EQ(cells[0]->GetZoom(), PreviewZoomIn(small)) << "the small picture keeps its zoom";
  EXPECT_DOUBLE_EQ(cells[1]->GetZoom(), PreviewZoomIn(large));
  form.ZoomOut();
  EXPECT_DOUBLE_EQ(cells[0]->GetZoom(), small);
  EXPECT_DOUBLE_EQ(cells[1]->GetZoom(), large);
}

// Processes events until Done (false after a generous time: the decoder thread never got there).
bool PumpUntil(const std::function<bool()>& Done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  while (!Done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    QApplication::processEvents(QEventLoop::AllEvents, 5);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// The grey level of the frame the player shows (the clip's frames are flat greys).
int ShownGrey(const TMoviePlayer& Player) {
  return Player.Frame().isNull() ? -1 : qBlue(Player.Frame().pixel(Player.Frame().width() / 2, Player.Frame().height() / 2));
}

// A video item in the preview window: its movie frame opens the clip when the page loads it and
// plays it at once, frame after frame as its clock runs (a clock moved by hand here: frame n of the
// clip is grey n, 25 frames a second).
class MoviePreview : public PreviewPaging {
 protected:
  std::string Clip() {
    const std::string dir = Environment().Dir("filme");
    std::filesystem::create_directories(dir);
    const std::string file = dir + "film.avi";
    if (!std::filesystem::exists(file)) {
      test::ClipSpec spec;
      spec.Container = "avi";
      spec.Audio = false;
      test::MakeClip(file, spec);
    }
    return file;
  }
  Ref<TManualReferenceClock> Clock{New<TManualReferenceClock>()};
};

TEST_F(MoviePreview, TheMovieFrameOfAPagePlaysTheClipAtOnce) {
  Add(Clip());
  TFileTreePreviewFrame frame;
  frame.resize(400, 300);
  frame.SetTree(tree);
  frame.SetFirstTreeItem(items[0].get());
  frame.SetRowCount(1);
  frame.SetColCount(1);
  frame.InitPage();
  auto* movie = dynamic_cast<TMoviePreviewFrame*>(frame.Frames()[0]);
  ASSERT_NE(movie, nullptr);
  TMoviePlayer* player = movie->ActiveMovie();
  player->SetReferenceClock(Clock.get());
  frame.LoadAllNow();
  EXPECT_TRUE(player->IsOpen());
  EXPECT_TRUE(player->Playing());
  EXPECT_EQ(player->Length(), 10 * vid::kUnitsPerSecond);
  // The clock stands at the start: the first frame, and no other.
  ASSERT_TRUE(PumpUntil([&] { return player->FrameTime() == 0; }));
  EXPECT_EQ(ShownGrey(*player), 0);
  const struct {
    int64_t Clock;  // ms
    int Frame;
  } steps[] = {{1000, 25}, {1030, 25}, {4000, 100}, {8020, 200}};
  for (const auto& s : steps) {
    Clock->SetTime(s.Clock * 10'000);
    const int64_t due = static_cast<int64_t>(s.Frame) * vid::kUnitsPerSecond / 25;
    ASSERT_TRUE(PumpUntil([&] { return player->FrameTime() == due; })) << s.Clock;
    // Once the decoder waits for the next frame's time, nothing later has been shown.
    ASSERT_TRUE(Clock->WaitForSleeper(60000));
    player->TakeFrame();
    EXPECT_EQ(player->FrameTime(), due) << s.Clock;
    EXPECT_EQ(ShownGrey(*player), test::ClipGrey(s.Frame)) << s.Clock;
  }
  // The tracker and the status follow the position.
  EXPECT_TRUE(PumpUntil([&] { return player->Tracker()->value() == 802; }));
  EXPECT_EQ(player->Status()->text().toStdString(), "0:08 / 0:10");
  EXPECT_EQ(movie->Filename(), Clip());
}

// A page built again while its clip plays: the old frame closes its clip (its decoder thread ends)
// and the new frame plays the clip from the start.
TEST_F(MoviePreview, APageBuiltAgainWhileItsClipPlaysStartsItAfresh) {
  Add(Clip());
  TFileTreePreviewFrame frame;
  frame.resize(300, 200);
  frame.SetTree(tree);
  frame.SetFirstTreeItem(items[0].get());
  frame.SetRowCount(1);
  frame.SetColCount(1);
  for (int round = 0; round < 2; ++round) {
    frame.InitPage();
    auto* movie = dynamic_cast<TMoviePreviewFrame*>(frame.Frames()[0]);
    ASSERT_NE(movie, nullptr);
    Ref<TManualReferenceClock> clock(New<TManualReferenceClock>());
    movie->ActiveMovie()->SetReferenceClock(clock.get());
    frame.LoadAllNow();
    ASSERT_TRUE(movie->ActiveMovie()->Playing()) << round;
    clock->SetTime(vid::kUnitsPerSecond);
    ASSERT_TRUE(PumpUntil([&] { return movie->ActiveMovie()->FrameTime() == vid::kUnitsPerSecond; })) << round;
    EXPECT_EQ(ShownGrey(*movie->ActiveMovie()), test::ClipGrey(25)) << round;
  }
}

TEST_F(MoviePreview, PausingHoldsThePictureAndPlayingGoesOnWhereItStood) {
  TMoviePlayer player;
  player.SetReferenceClock(Clock.get());
  player.SetFileName(Clip());
  ASSERT_TRUE(player.Open());
  EXPECT_FALSE(player.Playing());  // without auto start the clip waits
  player.Play();
  ASSERT_TRUE(PumpUntil([&] { return player.FrameTime() == 0; }));
  Clock->SetTime(2 * vid::kUnitsPerSecond);
  ASSERT_TRUE(PumpUntil([&] { return player.FrameTime() == 2 * vid::kUnitsPerSecond; }));
  player.PlayButton()->click();  // pause
  EXPECT_FALSE(player.Playing());
  Clock->SetTime(5 * vid::kUnitsPerSecond);
  QApplication::processEvents();
  EXPECT_FALSE(player.TakeFrame());
  EXPECT_EQ(ShownGrey(player), test::ClipGrey(50));
  player.PlayButton()->click();  // on from two seconds in, by the running clock
  Clock->SetTime(6 * vid::kUnitsPerSecond);
  ASSERT_TRUE(PumpUntil([&] { return player.FrameTime() == 3 * vid::kUnitsPerSecond; }));
  EXPECT_EQ(ShownGrey(player), test::ClipGrey(75));
}

TEST_F(MoviePreview, AFileThatIsNoVideoShowsWhyAndOffersNothingToPlay) {
  const std::string dir = Environment().Dir("filme");
  std::filesystem::create_directories(dir);
  struct Case {
    std::string File;
    bool Write;
  };
  for (const Case& c : {Case{dir + "fehlt.avi", false}, Case{dir + "kaputt.avi", true}}) {
    if (c.Write) std::ofstream(c.File) << "RIFF kein Film";
    TMoviePlayer player;
    player.SetFileName(c.File);
    player.SetAutoStart(true);
    EXPECT_FALSE(player.Open()) << c.File;
    EXPECT_FALSE(player.IsOpen());
    EXPECT_FALSE(player.Playing());
    EXPECT_EQ(player.ErrorText(), "Das Video \"" + c.File + "\" kann nicht abgespielt werden.");
    EXPECT_FALSE(player.PlayButton()->isEnabled());
    EXPECT_TRUE(player.Frame().isNull());
  }
}

// A clip's sound plays on the program's sound output with its picture: the clip's left channel
// rises and its right falls sample by sample (a ramp), and so does what SDL's disk driver writes.
TEST(MovieSound, AClipsSoundPlaysOnTheProgramsSoundOutput) {
  test::AppEnvironment env;
  std::filesystem::create_directories(env.Dir("film"));
  const std::string disk = env.Dir("film") + "output.raw";
  const std::string clip = env.Dir("film") + "mit-ton.avi";
  test::ClipSpec spec;
  spec.Container = "avi";
  spec.Frames = 100;  // 4 s
  test::MakeClip(clip, spec);
  test::EnvScope driver("SDL_AUDIODRIVER", "disk"), file("SDL_DISKAUDIOFILE", disk);
  int channels = 0;
  {
    TProgramUnitScope program;
    GetAfterInitialization()->RunList(true);
    channels = GetSoundSystem()->OutChannels();
    TMoviePlayer player;
    player.SetFileName(clip);
    player.SetAutoStart(true);
    ASSERT_TRUE(player.Open());
    ASSERT_TRUE(PumpUntil([&] { return player.Position() >= vid::kUnitsPerSecond * 3 / 2; }));
    player.Close();
    GetAfterRun()->RunList(true);
  }
  ASSERT_EQ(channels, 2);
  std::ifstream in(disk, std::ios::binary);
  const std::vector<char> raw((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::vector<int16_t> pcm(raw.size() / 2);
  if (!pcm.empty()) std::memcpy(pcm.data(), raw.data(), pcm.size() * 2);
  std::size_t first = 0;
  while (first < pcm.size() / 2 && std::abs(pcm[2 * first]) < 2000) ++first;
  // The output keeps time while the clip's decoder may fall behind on a busy machine: the device
  // then plays silence until the clip's sound comes again, which goes on where it stopped. The
  // silent frames are left out; what is heard must be the clip's ramps, channel by channel.
  std::vector<std::pair<int16_t, int16_t>> heard;
  for (std::size_t f = first; f < pcm.size() / 2; ++f)
    if (pcm[2 * f] != 0 || pcm[2 * f + 1] != 0) heard.emplace_back(pcm[2 * f], pcm[2 * f + 1]);
  const std::size_t frames = 22050;  // half a second from where the sound begins
  ASSERT_GE(heard.size(), frames);
  int rising = 0, falling = 0;
  for (std::size_t f = 1; f < frames; ++f) {
    rising += heard[f].first > heard[f - 1].first;
    falling += heard[f].second < heard[f - 1].second;
  }
  EXPECT_GT(rising, static_cast<int>(frames) * 9 / 10);
  EXPECT_GT(falling, static_cast<int>(frames) * 9 / 10);
}

TEST_F(PreviewPaging, ObjectPreviewWithoutFileOrWithAnUnknownKindShowsAMessage) {
  controls::TScriptedPromptService prompts;
  controls::TPromptServiceScope scope{prompts};
  Owned<TSlideShow> show(New<TSlideShow>());
  auto* pic = New<TPictureSlideShowObject>();
  show->Objects()->Add(pic);
  Query<IFilename>(pic->AsIInterface())->SetFilename("/nirgends/fehlt.jpg");
  EXPECT_FALSE(PreviewObjectFile(pic->AsIInterface()));
  const std::string text = Environment().Dir("texte") + "notiz.txt";
  std::filesystem::create_directories(Environment().Dir("texte"));
  std::ofstream(text) << "kein Bild";
  Query<IFilename>(pic->AsIInterface())->SetFilename(text);
  EXPECT_TRUE(PreviewObjectFile(pic->AsIInterface()));
  Ref<TFileItem> noObject(New<TFileItem>());
  EXPECT_FALSE(PreviewObjectFile(static_cast<ITreeItem*>(noObject.get())));  // no file: a message too
  ASSERT_EQ(prompts.Requests.size(), 3u);
  EXPECT_EQ(prompts.Requests[0].Text, "Die Datei \"/nirgends/fehlt.jpg\" kann nicht gefunden werden.");
  EXPECT_EQ(prompts.Requests[0].DlgType, mtError);
  EXPECT_EQ(prompts.Requests[1].Text, "Für dieses Objekt kann keine Vorschau angezeigt werden.");
}

// A picture from a camera held upside down (EXIF orientation 3) or sideways (6) stands upright in
// the window, as in the thumbnails and the players, and the caption says the zoom the picture is
// shown at once it is there (fitted into the window, not its own size).
TEST_F(PreviewPaging, PicturesStandUprightAndTheCaptionSaysTheirZoom) {
  controls::TScriptedPromptService prompts;
  controls::TPromptServiceScope scope{prompts};
  const std::string dir = Environment().Dir("gedreht");
  std::filesystem::create_directories(dir);
  // As it is meant to be seen: red above, blue below, wider than high.
  QImage shown(1200, 800, QImage::Format_RGB32);
  shown.fill(Qt::blue);
  QPainter(&shown).fillRect(0, 0, 1200, 400, Qt::red);
  Owned<TSlideShow> show(New<TSlideShow>());
  for (const auto& [name, orientation] : {std::pair{"Upside.jpg", 3}, std::pair{"Sideways.jpg", 6}}) {
    SCOPED_TRACE(name);
    const std::string file = dir + name;
    QByteArray jpeg;
    QBuffer buffer(&jpeg);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(test::StoredPicture(shown, orientation).save(&buffer, "JPEG", 90));
    int at = 2;  // after SOI and the JFIF segment, where cameras put it
    if (jpeg.size() > 6 && uint8_t(jpeg[2]) == 0xFF && uint8_t(jpeg[3]) == 0xE0)
      at = 4 + ((uint8_t(jpeg[4]) << 8) | uint8_t(jpeg[5]));
    jpeg.insert(at, test::ExifOrientationSegment(orientation));
    std::ofstream(file, std::ios::binary).write(jpeg.constData(), jpeg.size());
    auto* pic = New<TPictureSlideShowObject>();
    show->Objects()->Add(pic);
    Query<IFilename>(pic->AsIInterface())->SetFilename(file);

    QString caption;
    QImage picture;
    double zoom = 0;
    prompts.OnDialog = [&](QDialog* Dialog) {
      auto* form = dynamic_cast<TFileTreePreviewForm*>(Dialog);
      EXPECT_NE(form, nullptr);
      if (!form) return int(QDialog::Rejected);
      form->ShowFirstPage();
      form->FileTreePreviewFrame()->LoadAllNow();
      auto* frame = dynamic_cast<TPicturePreviewFrame*>(form->FileTreePreviewFrame()->Frames().at(0));
      EXPECT_NE(frame, nullptr);
      if (!frame) return int(QDialog::Rejected);
      frame->FinishLoading();
      QApplication::processEvents();
      caption = form->windowTitle();
      picture = frame->Picture().Image;
      zoom = frame->GetZoom();
      return int(QDialog::Accepted);
    };
    ASSERT_TRUE(PreviewObjectFile(pic->AsIInterface()));
    ASSERT_FALSE(picture.isNull());
    EXPECT_GT(picture.width(), picture.height()) << "the picture lies on its side";
    const QColor above = picture.pixelColor(picture.width() / 2, picture.height() / 4);
    const QColor below = picture.pixelColor(picture.width() / 2, picture.height() * 3 / 4);
    EXPECT_GT(above.red(), 200) << "the picture stands on its head or lies on its side";
    EXPECT_GT(below.blue(), 200) << "the picture stands on its head or lies on its side";
    EXPECT_LT(zoom, 1.0);
    EXPECT_EQ(caption.toStdString(), "Vorschau (" + std::to_string(std::lround(zoom * 100)) + "%)");
  }
}

}  // namespace
}  // namespace qb
