// A show made as a new user makes it, played in every player the program has: eight photographs
// of 12 MP with EXIF orientations 1, 3, 6 and 8, a PNG with alpha, a 16:9 and a 4:3 picture, a
// text, a chapter with a picture and a text, an Ogg Vorbis song under it all and six kinds of
// transition; saved and loaded again as a user's file is.
//
// The single-frame player gives the reference frames. The software player window, the GPU player
// window, a local saver (software) and a distributable saver (GPU) started with "--window-id" of a
// window of this test play the same show in fixed-step mode (the registry switch
// "PlayerTimeStep"), each held at the chosen show times through the players' hold file
// (QB_PLAYER_HOLD_FILE), and the window is read from the X server there: five and more times
// inside slides, two inside transitions. The software paths must equal the reference within 2
// levels per channel on 99.9 % of the pixels, the GPU paths within the tolerance of the GPU
// golden images; every picture must be present and upright in every frame. Every frame is saved
// as a PNG below the test's temp folder ("realuse-*/frames/").
//
// Runs under xvfb-run (ctest label "xvfb").
#include <elf.h>
#include <gtest/gtest.h>
#include <sched.h>
#include <signal.h>
#include <spawn.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <QApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QTimer>
#include <QWidget>
#include <QWindow>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <thread>

#include "../platform_sound/SoundFixtures.h"
#include "../player_gpuwindow/PinLibraries.h"
#include "Material.h"
#include "app/ProgramUnits.h"
#include "saverbuild/CDWizard.h"
#include "saversettings/ScreenSaverProperties.h"
#include "saverbuild/ScreenSaverWizard.h"
#include "common/TempFolders.h"
#include "core/AfterInitialization.h"
#include "document/ParallelSlideShowObject.h"
#include "document/SlideShow.h"
#include "document/SlideShowProperties.h"
#include "media/sound/MusicPlayList.h"
#include "objects/TextSlideShowObject.h"
#include "pictureobjects/PicSlideShowObject.h"
#include "platform/Registry.h"
#include "streams/pictures/RectTools.h"
#include "platform/ui/QtDispatcher.h"
#include "player/DXPlayerWindowForm.h"
#include "player/DXSlideShowPlayer.h"
#include "player/PlayerSwitches.h"
#include "player/SingleFrameSlideShowPlayer.h"
#include "player/StandardSlideShowPlayerProperties.h"
#include "player/WindowBasedSlideShowPlayer.h"
#include "transitions/BoxTransitions.h"
#include "transitions/MovementPathTransitions.h"
#include "transitions/PictureTransitions.h"
#include "player/ui/DXPlayerWindow.h"
#include "player/ui/StandardPlayerWindow.h"
#include "player/gpuwindow/QtGpuWindow.h"
#include "player/ui/WinPaintBox32.h"
#include "saver/window/WindowSaverPlayer.h"
#include "streams/services/ApplicationInfo.h"
#include "streams/services/ErrorCounter.h"

extern char** environ;

namespace qb {
namespace {

namespace fs = std::filesystem;
using test::TPictureSpec;

// Every player shows the show in frames of this step (the single-frame player at 12.5 frames per
// second), so every chosen time is a frame of every player.
constexpr int32_t kStep = 80;
constexpr int32_t kSlide = 1600;       // each object of the show
constexpr int32_t kTransition = 640;   // each picture comes in with a transition this long
constexpr int kW = 640, kH = 360;      // the frame (16:9)
// How long a player may take to reach every sample time: a sanitizer build on a busy machine is
// slow, a player that never gets there is broken.
const int kGiveUpMs = std::getenv("QB_REALUSE_GIVE_UP_MS") ? std::atoi(std::getenv("QB_REALUSE_GIVE_UP_MS")) : 240000;

// ---- the material, made once per program

const std::vector<TPictureSpec>& Pictures() {
  static const std::vector<TPictureSpec> specs = {
      // Eight photographs of 12 MP: orientations 1, 3, 6 and 8, stored landscape and stored
      // portrait (a camera held upright or turned).
      {"photo1.jpg", 4000, 3000, 1, false, false, {40, 200, 200}},
      {"photo3.jpg", 4000, 3000, 3, false, false, {200, 40, 200}},
      {"photo6-portrait.jpg", 3000, 4000, 6, false, false, {240, 240, 240}},
      {"photo8-portrait.jpg", 3000, 4000, 8, false, false, {250, 140, 20}},
      {"photo1-portrait.jpg", 3000, 4000, 1, false, false, {120, 40, 160}},
      {"photo3-portrait.jpg", 3000, 4000, 3, false, false, {0, 120, 120}},
      {"photo6.jpg", 4000, 3000, 6, false, false, {250, 160, 200}},
      {"photo8.jpg", 4000, 3000, 8, false, false, {120, 120, 0}},
      {"alpha.png", 1200, 900, 0, true, true, {128, 128, 128}},
      {"wide.jpg", 1920, 1080, 0, false, false, {20, 20, 110}},
      {"four-three.png", 1024, 768, 0, true, false, {120, 60, 20}},
  };
  return specs;
}

// What the show holds, in order: a picture (index into Pictures), the text (-1) or the chapter
// with photo1 and a text (-2). Each lasts kSlide.
constexpr int kText = -1, kChapter = -2;
const std::vector<int> kShowOrder = {0, 1, 2, 3, 8, kText, 9, 4, 5, 6, 7, 10, kChapter};

// The transition each picture comes in with (the first from black).
TTransitionPlugin* TransitionFor(size_t Slot) {
  TTransitionPlugin* t = nullptr;
  switch (Slot % 6) {
    case 0: t = New<TAlphablendingTransitionPlugin>(); break;
    case 1: t = New<TMovePictureTransitionPlugin>(); break;
    case 2: t = New<TBlindTransitionPlugin>(); break;
    case 3: t = New<TStripeTransitionPlugin>(); break;
    case 4: t = New<TBoxCircleGrowTransitionPlugin>(); break;
    default: t = New<TMoveZoomPopupTransitionPlugin>(); break;
  }
  t->SetDuration(kTransition);
  return t;
}

// A time to look at and what it should show.
struct TSample {
  int32_t Time;
  int Picture;  // index into Pictures, -1: no picture to check (text, transition)
  bool InTransition;
  std::string Name;
};

std::vector<TSample> Samples() {
  std::vector<TSample> s;
  for (size_t i = 0; i < kShowOrder.size(); ++i) {
    const int32_t begin = int32_t(i) * kSlide;
    const int what = kShowOrder[i];
    // Inside the transitions of the circle-growing boxes and of the zoom pop-up.
    if (i == 4 || i == 6) s.push_back({begin + kTransition / 2, -1, true, "transition" + std::to_string(i)});
    const int picture = what >= 0 ? what : what == kChapter ? 0 : -1;
    s.push_back({begin + 1200, picture, false, "slide" + std::to_string(i)});
  }
  return s;
}

class Material {
 public:
  static Material& Get() {
    static Material m;
    return m;
  }
  fs::path Dir;
  std::string ShowFile;
  int64_t MediaBytes = 0;
  fs::path Frames() const { return Dir / "frames"; }
  // The frames and the material stay for a look; the saver program's copy and the built saver
  // (each as large as the saver program, 277 MB in a sanitized build) go when the program ends.
  ~Material() {
    std::error_code ec;
    fs::remove_all(Dir / "prog", ec);
    fs::remove_all(Dir / "built", ec);
  }

 private:
  Material() {
    const char* base = std::getenv("QB_TEST_TMP");
    std::string tmpl = (fs::path(base && *base ? base : fs::temp_directory_path().c_str()) / "realuse-XXXXXX").string();
    if (!::mkdtemp(tmpl.data())) throw std::runtime_error("no temp folder");
    Dir = tmpl;
    fs::create_directories(Frames());
    std::printf("real-use material and frames in %s\n", Dir.c_str());
    for (const TPictureSpec& p : Pictures()) {
      if (!test::WritePicture(p, (Dir / p.Name).string())) throw std::runtime_error("cannot write " + p.Name);
      MediaBytes += int64_t(fs::file_size(Dir / p.Name));
    }
    const std::string song = (Dir / "song.ogg").string();
    if (!test::EncodeTone(song, "libvorbis", double(kShowOrder.size() * kSlide) / 1000.0 + 1))
      throw std::runtime_error("no Ogg Vorbis encoder");
    MediaBytes += int64_t(fs::file_size(song));
  }
};

// The show as a user builds it, saved to File.
bool MakeShow(const std::string& File, const std::vector<int>& Order, const std::string& Folder) {
  Owned<TSlideShow> show(New<TSlideShow>());
  auto* music = dynamic_cast<TMusicProperties*>(show->BackgroundMusic());
  auto* song = New<TMusicPlayListItem>();
  song->SetFilename((Material::Get().Dir / "song.ogg").string());
  music->PlayList()->Add(song);
  size_t slot = 0;
  auto picture = [&](const std::string& Name) {
    auto* o = New<TExtPicSlideShowObject>();
    o->SetFilename((fs::path(Folder) / Name).string());
    o->SetDuration(kSlide);
    o->SetTransition(TransitionFor(slot++));
    return o;
  };
  auto text = [&](const std::string& Text) {
    auto* t = New<TTextSlideShowObject>();
    t->SetText(Text);
    t->SetDuration(kSlide);
    return t;
  };
  for (int what : Order) {
    if (what >= 0) {
      show->Objects()->Add(picture(Pictures()[size_t(what)].Name));
    } else if (what == kText) {
      show->Objects()->Add(text("Gute Nacht"));
    } else {
      auto* chapter = New<TParallelSlideShowObject>();
      chapter->SetName("Zum Schluss");
      show->Objects()->Add(chapter);
      TSlideShowObjectList* tracks = chapter->CreateCollection();
      tracks->Add(picture(Pictures()[0].Name));
      TTextSlideShowObject* title = text("Ende");
      title->SetTrack(1);
      tracks->Add(title);
    }
  }
  return show->SaveToFile(File);
}

std::string Frame(const QImage& Image, const std::string& Name) {
  const std::string file = (Material::Get().Frames() / (Name + ".png")).string();
  Image.save(QString::fromStdString(file));
  return file;
}

QImage ToImage(TBitmap32* B) {
  return QImage(reinterpret_cast<const uchar*>(B->Bits()), B->GetWidth(), B->GetHeight(), B->GetWidth() * 4,
                QImage::Format_RGB32)
      .copy();
}

std::vector<std::string> Errors(IErrorCounter* Counter) {
  std::vector<std::string> out;
  for (TErrorType kind : {etCriticalError, etWarning})
    for (int32_t i = 0; i < Counter->ErrorCount(kind); ++i) {
      std::string m;
      int32_t code = 0;
      TObject* data = nullptr;
      Counter->GetError(i, kind, m, code, data);
      out.push_back(m);
    }
  return out;
}

// The frames of the single-frame player at the sample times.
std::map<int32_t, QImage> ReferenceFrames(const std::string& ShowFile, const std::vector<TSample>& Want, QSize Size,
                                          std::vector<std::string>* ErrorTexts = nullptr) {
  std::map<int32_t, QImage> frames;
  Owned<TSlideShow> show(New<TSlideShow>());
  if (!(show->LoadFromFile(ShowFile) & LoadResult(sslrOk))) {
    ADD_FAILURE() << "the show does not load";
    return frames;
  }
  Owned<TErrorCounter> counter(New<TErrorCounter>());
  Ref<IErrorCounter> errors(static_cast<IErrorCounter*>(counter.get()));
  Owned<TSingleFrameStreamingSlideShowPlayer> player(New<TSingleFrameStreamingSlideShowPlayer>());
  player->SetPlayerErrorCounter(errors);
  player->SetErrorCounter(errors);
  std::map<int32_t, bool> wanted;
  for (const TSample& s : Want) wanted[s.Time] = true;
  int32_t last = Want.empty() ? 0 : Want.back().Time;
  for (const TSample& s : Want) last = std::max(last, s.Time);
  TSlideShowEnd end = sseContinue;
  player->SetOnFrameReady([&](TObject*, TBitmap32* F, const TFrameStatistics& Stats) {
    if (wanted.count(Stats.StartTime)) frames[Stats.StartTime] = ToImage(F);
    end = Stats.SlideShowState;
  });
  player->SetFramerate(1000.0f / kStep);
  player->StartStreaming(show.get(), true, Size.width(), Size.height(), nullptr, 0);
  for (int i = 0; i <= last / kStep + 1 && end == sseContinue; ++i) player->RenderNextFrame();
  player->StopStreaming();
  if (ErrorTexts) *ErrorTexts = Errors(errors.get());
  return frames;
}

// ---- holding a real-time player at a time

// The hold file the players read (QB_PLAYER_HOLD_FILE) and the time they report.
class THold {
 public:
  explicit THold(const fs::path& File) : FFile(File) { Set(-1); }
  void Set(int32_t Time) {
    const fs::path temp = FFile.string() + ".new";
    std::ofstream(temp, std::ios::trunc) << Time << '\n';
    fs::rename(temp, FFile);
  }
  int32_t Reached() const {
    std::ifstream in(FFile.string() + ".reached");
    int32_t t = -1;
    return (in >> t) ? t : -1;
  }
  void Forget() {
    std::error_code ec;
    fs::remove(FFile.string() + ".reached", ec);
  }
  const fs::path& File() const { return FFile; }

 private:
  fs::path FFile;
};

// Walks through the sample times: holds the player at each, grabs the frame once the player says
// it is there, then lets it go on to the next. Grab answers the frame on the screen.
class TSampler {
 public:
  TSampler(THold& Hold, std::vector<TSample> Want, std::function<QImage()> Grab)
      : FHold(Hold), FWant(std::move(Want)), FGrab(std::move(Grab)) {
    FHold.Forget();
    FHold.Set(FWant.empty() ? -1 : FWant.front().Time);
  }
  // One look; answers whether every sample is taken.
  bool Poll() {
    if (Done()) return true;
    if (FHold.Reached() != FWant[FNext].Time) return false;
    Frames[FWant[FNext].Time] = FGrab();
    if (++FNext < FWant.size())
      FHold.Set(FWant[FNext].Time);
    else
      FHold.Set(-1);
    return Done();
  }
  bool Done() const { return FNext >= FWant.size(); }
  std::map<int32_t, QImage> Frames;

 private:
  THold& FHold;
  std::vector<TSample> FWant;
  std::function<QImage()> FGrab;
  size_t FNext = 0;
};

// The window's pixels as a user sees them. A window with an alpha channel must be opaque: a
// compositing desktop shows through where it is not (and the conversion to RGB divides the
// colours by their alpha).
QImage GrabWindow(WId Window, int X = 0, int Y = 0, int W = -1, int H = -1) {
  const QImage grabbed = QGuiApplication::primaryScreen()->grabWindow(Window, X, Y, W, H).toImage();
  if (grabbed.hasAlphaChannel()) {
    const QImage argb = grabbed.convertToFormat(QImage::Format_ARGB32);
    int64_t seeThrough = 0;
    for (int y = 0; y < argb.height(); ++y) {
      const auto* line = reinterpret_cast<const QRgb*>(argb.constScanLine(y));
      for (int x = 0; x < argb.width(); ++x) seeThrough += qAlpha(line[x]) < 255;
    }
    EXPECT_EQ(seeThrough, 0) << "pixels of the window are not opaque";
  }
  return grabbed.convertToFormat(QImage::Format_RGB32);
}

// Pumps events until Done holds or Seconds pass.
bool WaitFor(const std::function<bool()>& Done, double Seconds) {
  QElapsedTimer timer;
  timer.start();
  while (timer.elapsed() < Seconds * 1000) {
    QApplication::processEvents();
    if (Done()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
  }
  return false;
}

// The cores this process may run on (a CI machine or taskset may give fewer than the machine has).
unsigned UsableCores() {
  cpu_set_t set;
  CPU_ZERO(&set);
  if (::sched_getaffinity(0, sizeof set, &set) == 0 && CPU_COUNT(&set) > 0) return unsigned(CPU_COUNT(&set));
  return std::max(1u, std::thread::hardware_concurrency());
}

// Processes that keep every usable core busy while they live (two per core), each ending by
// itself after five minutes at the latest.
class TBusyProcesses {
 public:
  TBusyProcesses() {
    const unsigned n = 2 * UsableCores();
    for (unsigned i = 0; i < n; ++i) {
      const pid_t pid = ::fork();
      if (pid == 0) {
        ::alarm(300);
        volatile uint64_t x = 0;
        for (;;) x = x + 1;
      }
      if (pid > 0) FPids.push_back(pid);
    }
  }
  ~TBusyProcesses() {
    for (pid_t p : FPids) ::kill(p, SIGKILL);
    for (pid_t p : FPids) ::waitpid(p, nullptr, 0);
  }
  size_t Count() const { return FPids.size(); }

 private:
  std::vector<pid_t> FPids;
};

// ---- the fixture

class RealUse : public ::testing::Test {
 protected:
  void SetUp() override {
    GetAfterInitialization()->RunList(false);
    // Fixed-step frames: the real-time players show the show at n x kStep in frame n.
    platform::TRegistry reg(platform::HKEY_CURRENT_USER, platform::KEY_ALL_ACCESS);
    ASSERT_TRUE(reg.OpenKey(TryCreateInterfaceOf<IApplicationInfo>()->RegPath(), true));
    reg.WriteInteger("PlayerTimeStep", kStep);
    ForgetPlayerSwitches();
    ASSERT_EQ(GetPlayerTimeStep(), kStep);
    fs::create_directories(dir.Path() / "savers");
    fs::create_directories(dir.Path() / "saver-tmp");
  }
  void TearDown() override {
    platform::TRegistry reg(platform::HKEY_CURRENT_USER, platform::KEY_ALL_ACCESS);
    if (reg.OpenKey(TryCreateInterfaceOf<IApplicationInfo>()->RegPath(), true)) reg.WriteInteger("PlayerTimeStep", 0);
    ForgetPlayerSwitches();
  }

  const std::string& Show() {
    Material& m = Material::Get();
    if (m.ShowFile.empty()) {
      m.ShowFile = (m.Dir / "Gute Nacht.kfd").string();
      EXPECT_TRUE(MakeShow(m.ShowFile, kShowOrder, m.Dir.string()));
    }
    return m.ShowFile;
  }

  // Plays the show in the software (Gpu false) or the GPU player window of this process, a
  // 640 x 360 window, and grabs the frames at the sample times.
  std::map<int32_t, QImage> PlayInWindow(bool Gpu, const std::vector<TSample>& Want, std::vector<std::string>& ErrorTexts,
                                         const std::string& File = {}) {
    Owned<TSlideShow> show(New<TSlideShow>());
    if (!(show->LoadFromFile(File.empty() ? Show() : File) & LoadResult(sslrOk))) {
      ADD_FAILURE() << "the show does not load";
      return {};
    }
    dynamic_cast<TSlideShowProperties*>(show->Properties())->SetSlideShowEnd(sseQuit);
    for (TPropertiesClass cls :
         {&TStandardSlideShowPlayerProperties::StaticClass(), &TDXSlideShowPlayerProperties::StaticClass()}) {
      TPropertiesListItem* item = show->PluginProperties().FindItemByClass(cls);
      auto* player = item ? dynamic_cast<TStandardSlideShowPlayerProperties*>(item->Properties) : nullptr;
      if (!player) continue;
      player->FullScreen = false;
      player->WindowWidth = kW;
      player->WindowHeight = kH;
      player->ShowNavigation = snNone;
      player->ShowNavigationAtStart = false;
    }
    Owned<TErrorCounter> counter(New<TErrorCounter>());
    Ref<IErrorCounter> errors(static_cast<IErrorCounter*>(counter.get()));
    Owned<TfrmBasePlayerWindow> window(
        CreatePlayerWindow(show.get(), false, errors, !Gpu, Gpu ? &TDXSlideShowPlayer::StaticClass() : nullptr));
    if (!window) {
      ADD_FAILURE() << "no player window";
      return {};
    }
    if (Gpu) {
      EXPECT_EQ(window->ClassName(), "TQtDXSlideShowPlayerWindow") << "the GPU window cannot run on this X server";
    } else {
      EXPECT_EQ(window->ClassName(), "TQtStandardSlideShowPlayerWindow");
    }
    auto* sw = dynamic_cast<TQtStandardSlideShowPlayerWindow*>(window.get());
    auto* gw = dynamic_cast<TQtDXSlideShowPlayerWindow*>(window.get());
    if (!sw && !gw) return {};

    THold hold(dir.Path() / (Gpu ? "hold-gpu" : "hold-software"));
    test::EnvScope holdEnv{"QB_PLAYER_HOLD_FILE", hold.File().c_str()};
    const std::function<QImage()> grab = [&]() -> QImage {
      if (gw) return GrabWindow(gw->Window()->winId());
      QWidget* box = sw->PaintBoxWidget();
      const QPoint at = box->mapTo(sw->Form(), QPoint(0, 0));
      return GrabWindow(sw->Form()->winId(), at.x(), at.y(), box->width(), box->height());
    };
    TSampler sampler(hold, Want, grab);
    QTimer poll;
    bool closing = false, guard = false;
    QObject::connect(&poll, &QTimer::timeout, [&] {
      if (!closing && sampler.Poll()) {
        closing = true;
        window->PostClose();
      }
    });
    poll.start(40);
    // Given up, the window is asked to close every second (a request that comes while the window
    // is still starting may be lost) and the show is let go, so that it also ends by itself.
    QTimer limit;
    QObject::connect(&limit, &QTimer::timeout, [&] {
      if (!guard) {
        guard = closing = true;
        Frame(grab(), std::string(Gpu ? "gpu" : "software") + "-window-when-given-up");
        hold.Set(-1);
        limit.setInterval(1000);
      }
      window->PostClose();
    });
    limit.start(kGiveUpMs);
    QElapsedTimer played;
    played.start();
    window->Play(0, nullptr);
    poll.stop();
    limit.stop();
    std::printf("%s window: %lld s of the %d s it may take\n", Gpu ? "GPU" : "software",
                static_cast<long long>(played.elapsed() / 1000), kGiveUpMs / 1000);
    EXPECT_FALSE(guard) << "the player did not reach every sample time in time ("
                        << sampler.Frames.size() << " of " << Want.size() << ")";
    ErrorTexts = Errors(errors.get());
    return sampler.Frames;
  }

  // Starts Exe with "--window-id" of a 640 x 360 window of this test and grabs that window at
  // the sample times; ends the saver with SIGTERM.
  std::map<int32_t, QImage> PlayInSaver(const std::string& Exe, const std::vector<TSample>& Want, const std::string& Tag) {
    QWidget host;
    host.resize(kW, kH);
    host.setStyleSheet("background: rgb(255, 0, 255)");
    host.show();
    EXPECT_TRUE(WaitFor([&] { return host.isVisible(); }, 5));
    THold hold(dir.Path() / ("hold-" + Tag));
    test::EnvScope holdEnv{"QB_PLAYER_HOLD_FILE", hold.File().c_str()};
    TSampler sampler(hold, Want, [&] { return GrabWindow(host.winId()); });
    const pid_t pid = Start(Exe, {"--window-id", std::to_string(host.winId())});
    EXPECT_GT(pid, 0);
    if (pid <= 0) return {};
    int status = 0;
    bool ended = false;
    QElapsedTimer played;
    played.start();
    bool all = WaitFor(
        [&] {
          if (::waitpid(pid, &status, WNOHANG) == pid) ended = true;
          return ended || sampler.Poll();
        },
        kGiveUpMs / 1000.0);
    std::printf("%s saver: %lld s of the %d s it may take\n", Tag.c_str(), static_cast<long long>(played.elapsed() / 1000),
                kGiveUpMs / 1000);
    if (!all) Frame(GrabWindow(host.winId()), Tag + "-saver-when-given-up");
    EXPECT_FALSE(ended) << "the saver ended by itself, status " << status;
    EXPECT_TRUE(all) << "the saver did not reach every sample time in time (" << sampler.Frames.size()
                     << " of " << Want.size() << ")";
    if (!ended) {
      ::kill(pid, SIGTERM);
      const auto t0 = std::chrono::steady_clock::now();
      while (::waitpid(pid, &status, WNOHANG) == 0) {
        if (std::chrono::steady_clock::now() - t0 > std::chrono::seconds(30)) {
          ::kill(pid, SIGKILL);
          ::waitpid(pid, &status, 0);
          ADD_FAILURE() << "the saver did not end after SIGTERM";
          break;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
      }
    }
    return sampler.Frames;
  }

  // The saver with a temp folder of its own and without the leak check at exit (it is ended by
  // a signal in the middle of its show).
  pid_t Start(const std::string& Exe, const std::vector<std::string>& Args) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string_view v(*e);
      if (!v.starts_with("TMPDIR=") && !v.starts_with("ASAN_OPTIONS=")) env.emplace_back(v);
    }
    const char* asan = std::getenv("ASAN_OPTIONS");
    env.push_back(std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":detect_leaks=0");
    env.push_back("TMPDIR=" + (dir.Path() / "saver-tmp").string());
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<char*> argv{const_cast<char*>(Exe.c_str())};
    for (const std::string& a : Args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    if (::posix_spawn(&pid, Exe.c_str(), nullptr, nullptr, argv.data(), envp.data()) != 0) return -1;
    return pid;
  }

  // A local saver of the show: the saver program under the show's title, its settings under
  // that title; software player.
  std::string LocalSaver() {
    const std::string title = "Gute Nacht lokal";
    const fs::path exe = dir.Path() / "savers" / (title + ".scr");
    if (!fs::exists(exe)) fs::copy_file(QB_SAVER_PROGRAM, exe);
    TScreenSaverProperties settings;
    settings.FennickFile = Show();
    settings.PictureDuration = kSlide;
    settings.UseSound = true;
    settings.UseDXPlayer = false;
    EXPECT_TRUE(WriteScreenSaverSettings(title, settings));
    return exe.string();
  }

  // A distributable saver of the show, built by the build engine: the saver program with the
  // collected show packed onto its end; GPU player. Made once per program.
  std::string DistributableSaver() {
    static std::string exe;
    if (!exe.empty()) return exe;
    const fs::path prog = Material::Get().Dir / "prog";
    const fs::path out = Material::Get().Dir / "built";
    fs::create_directories(prog / "Data");
    std::ofstream(prog / "quillborne") << "program";
    if (!fs::exists(prog / "Data" / "SlideShowScreenSaver.scr"))
      fs::copy_file(QB_SAVER_PROGRAM, prog / "Data" / "SlideShowScreenSaver.scr");
    SetScreenSaverProgramFolder(prog.string());
    Owned<TSlideShow> show(New<TSlideShow>());
    EXPECT_TRUE(show->LoadFromFile(Show()) & LoadResult(sslrOk));
    Ref<IErrorCounter> errors(New<TErrorCounterImp>());
    {
      Owned<TScreenSaverWizard> wizard(New<TScreenSaverWizard>(static_cast<ITree*>(show.get()), nullptr, errors.get()));
      wizard->Properties().Title = "Gute Nacht";
      wizard->Properties().BuilderEngine = beDistributableBuild;
      wizard->Properties().DistributableScreenSaverProperties()->ScreenSaverDir = out.string();
      TScreenSaverProperties* settings = wizard->Properties().DefaultScreenSaverProperties();
      settings->PictureDuration = kSlide;
      settings->UseDXPlayer = true;
      // Every play is compared from the show's start: a saver that resumed would start where the
      // last play of this program was ended.
      settings->ResumeAtLastPos = false;
      wizard->BuildScreenSaver();
    }
    SetScreenSaverProgramFolder("");
    for (const std::string& e : Errors(errors.get())) ADD_FAILURE() << "building the saver: " << e;
    const fs::path file = out / "Gute Nacht.scr";
    EXPECT_TRUE(fs::exists(file));
    if (fs::exists(file)) exe = file.string();
    return exe;
  }

  // Compares the frames of one player with the reference and looks at each: present and
  // upright, within the tolerance. Writes every frame (and the differences) as PNGs.
  void Check(const std::string& Player, const std::map<int32_t, QImage>& Frames, const std::vector<TSample>& Want,
             bool Gpu, const std::map<int32_t, QImage>* Reference = nullptr) {
    for (const TSample& s : Want) {
      SCOPED_TRACE(Player + " at " + std::to_string(s.Time) + " ms (" + s.Name + ")");
      const auto it = Frames.find(s.Time);
      if (it == Frames.end()) {
        ADD_FAILURE() << "no frame";
        continue;
      }
      const QImage& f = it->second;
      const std::string file = Frame(f, Player + "-" + std::to_string(s.Time) + "-" + s.Name);
      if (s.Picture >= 0) {
        std::string why;
        EXPECT_TRUE(test::ShowsPictureUpright(f, Pictures()[size_t(s.Picture)], why))
            << Pictures()[size_t(s.Picture)].Name << ": " << why << ": " << file;
      }
      if (!Reference) continue;
      const auto ref = Reference->find(s.Time);
      if (ref == Reference->end()) continue;  // reported with the reference
      // The software paths: within 2 levels on 99.9 % of the pixels. The GPU paths: the GPU
      // golden images' tolerance (2 levels on 99 %, mean below 1; the movement paths 92 %, mean
      // below 4).
      const bool moving = s.InTransition && s.Name == "transition6";
      const double share = Gpu ? (moving ? 0.92 : 0.99) : 0.999;
      const double mean = Gpu ? (moving ? 4.0 : 1.0) : 255.0;
      QImage diff;
      const test::TFrameDiff d = test::CompareFrames(f, ref->second, 2, &diff);
      if (d.ShareWithin < share || d.Mean >= mean) {
        Frame(diff, Player + "-" + std::to_string(s.Time) + "-" + s.Name + ".diff");
        ADD_FAILURE() << d.ShareWithin * 100 << " % of the pixels within 2 levels of the single-frame player's frame (at least "
                      << share * 100 << " %), mean " << d.Mean << ", largest " << d.MaxSeen << ": " << file;
      }
    }
  }

  // The single-frame player's frames at the sample times in frames of Size, made once per
  // program and size, checked and saved like the others.
  const std::map<int32_t, QImage>& Reference(QSize Size) {
    static std::map<std::pair<int, int>, std::map<int32_t, QImage>> cache;
    const auto key = std::make_pair(Size.width(), Size.height());
    if (const auto it = cache.find(key); it != cache.end()) return it->second;
    std::vector<std::string> errors;
    std::map<int32_t, QImage> ref = ReferenceFrames(Show(), Samples(), Size, &errors);
    for (const std::string& e : errors) ADD_FAILURE() << "single-frame player: " << e;
    const std::string tag = "single-frame-" + std::to_string(Size.width()) + "x" + std::to_string(Size.height());
    Check(tag, ref, Samples(), false);
    return cache[key] = std::move(ref);
  }

  // Plays the show in a player and checks its frames against the single-frame player's frames
  // of the same size.
  void PlayAndCompare(const std::string& Player, const std::function<std::map<int32_t, QImage>()>& Play, bool Gpu) {
    const std::map<int32_t, QImage> frames = Play();
    if (frames.empty()) return;
    const QSize size = frames.begin()->second.size();
    Check(Player, frames, Samples(), Gpu, &PlacedReference(size));
  }

  // The window players fit the show's aspect into their client area, centred on black; the
  // single-frame player draws the whole frame it is given. So the reference for a window's frame
  // is the single-frame player's frame of the show area, placed where the window puts it.
  const std::map<int32_t, QImage>& PlacedReference(QSize Frame) {
    static std::map<std::pair<int, int>, std::map<int32_t, QImage>> cache;
    const auto key = std::make_pair(Frame.width(), Frame.height());
    if (const auto it = cache.find(key); it != cache.end()) return it->second;
    int32_t rx = 0, ry = 0;
    {
      Owned<TSlideShow> show(New<TSlideShow>());
      if (show->LoadFromFile(Show()) & LoadResult(sslrOk)) {
        auto* settings = dynamic_cast<TSlideShowProperties*>(show->Properties());
        rx = settings->GetRatioX();
        ry = settings->GetRatioY();
      }
    }
    const TRect frame = Rect(0, 0, Frame.width(), Frame.height());
    const TRect area = rx > 0 && ry > 0 ? FitRectProportional(Rect(0, 0, rx, ry), frame, true) : frame;
    if (area == frame) return cache[key] = Reference(Frame);
    std::map<int32_t, QImage> placed;
    for (const auto& [time, picture] : Reference(QSize(area.Width(), area.Height()))) {
      QImage whole(Frame, picture.format());
      whole.fill(Qt::black);
      for (int y = 0; y < picture.height(); ++y)
        std::memcpy(whole.scanLine(area.Top + y) + std::size_t(area.Left) * 4, picture.constScanLine(y),
                    std::size_t(picture.width()) * 4);
      placed[time] = std::move(whole);
    }
    return cache[key] = std::move(placed);
  }

  test::TempDir dir;
  test::EnvScope tmp{"TMPDIR", [this] {
                       fs::create_directories(dir.Path() / "tmp");
                       return (dir.Path() / "tmp").string();
                     }()};
  TProgramUnitScope program{platform::QtDispatcherUnit};
  std::vector<Unit*> engineUnits = [] {
    std::vector<Unit*> u = {&CDWizardUnit};
    InitializeUnits(u);
    return u;
  }();
  struct TFinal {
    std::vector<Unit*>& U;
    ~TFinal() { FinalizeUnits(U); }
  } final{engineUnits};
};

// Each player and saver shows the frames of the single-frame player, every picture present and
// upright.
TEST_F(RealUse, TheSoftwareWindowShowsTheSingleFramePlayersFrames) {
  std::vector<std::string> errors;
  PlayAndCompare("software-window", [&] { return PlayInWindow(false, Samples(), errors); }, false);
  for (const std::string& e : errors) ADD_FAILURE() << "software window: " << e;
}

TEST_F(RealUse, TheGpuWindowShowsTheSingleFramePlayersFrames) {
  std::vector<std::string> errors;
  PlayAndCompare("gpu-window", [&] { return PlayInWindow(true, Samples(), errors); }, true);
  for (const std::string& e : errors) ADD_FAILURE() << "GPU window: " << e;
  test::PinLoadedLibraries();
}

TEST_F(RealUse, ALocalSaverShowsTheSingleFramePlayersFrames) {
  PlayAndCompare("local-saver", [&] { return PlayInSaver(LocalSaver(), Samples(), "local"); }, false);
}

TEST_F(RealUse, ADistributableSaverShowsTheSingleFramePlayersFrames) {
  const std::string exe = DistributableSaver();
  ASSERT_FALSE(exe.empty());
  PlayAndCompare("distributable-saver", [&] { return PlayInSaver(exe, Samples(), "distributable"); }, true);
}

// With two busy processes per core beside it the show still shows every picture, upright and as
// the single-frame player does, in every player: what is drawn does not depend on which thread
// comes first.
TEST_F(RealUse, UnderLoadEveryPlayerStillShowsEveryPicture) {
  const std::string dist = DistributableSaver();
  ASSERT_FALSE(dist.empty());
  (void)Reference(QSize(kW, kH));  // made before the load starts
  TBusyProcesses busy;
  ASSERT_GT(busy.Count(), 0u);
  std::vector<std::string> errors;
  PlayAndCompare("busy-software-window", [&] { return PlayInWindow(false, Samples(), errors); }, false);
  PlayAndCompare("busy-gpu-window", [&] { return PlayInWindow(true, Samples(), errors); }, true);
  PlayAndCompare("busy-local-saver", [&] { return PlayInSaver(LocalSaver(), Samples(), "local"); }, false);
  PlayAndCompare("busy-distributable-saver", [&] { return PlayInSaver(dist, Samples(), "distributable"); }, true);
  test::PinLoadedLibraries();
}

// A picture file that is missing and one that is damaged: each gets an entry in the error
// counter that names its file, and the rest of the show plays (the single-frame player and both
// windows).
TEST_F(RealUse, AMissingOrDamagedPictureIsReportedAndTheRestPlays) {
  Material& m = Material::Get();
  const fs::path folder = dir.Path() / "media";
  fs::create_directories(folder);
  for (int i : {0, 1}) fs::copy_file(m.Dir / Pictures()[size_t(i)].Name, folder / Pictures()[size_t(i)].Name);
  // photo3.jpg cut off after its first 20 KB; photo6-portrait.jpg is not there.
  {
    const auto bytes = test::ReadFileBytes((m.Dir / Pictures()[1].Name).string());
    test::WriteFileBytes((folder / Pictures()[1].Name).string(),
                         std::vector<uint8_t>(bytes.begin(), bytes.begin() + std::min<size_t>(bytes.size(), 20000)));
  }
  const std::string file = (dir.Path() / "Luecken.kfd").string();
  // photo1, damaged photo3, missing photo6-portrait, photo1 again.
  ASSERT_TRUE(MakeShow(file, {0, 1, 2, 0}, folder.string()));
  std::vector<TSample> want = {{1200, 0, false, "slide0"}, {3 * kSlide + 1200, 0, false, "slide3"}};
  std::vector<std::string> errors;
  const std::map<int32_t, QImage> frames = ReferenceFrames(file, want, QSize(kW, kH), &errors);
  Check("gaps-single-frame", frames, want, false);
  auto namesBoth = [](const std::string& Player, const std::vector<std::string>& Errors) {
    for (const char* name : {"photo3.jpg", "photo6-portrait.jpg"}) {
      bool named = false;
      for (const std::string& e : Errors) named = named || e.find(name) != std::string::npos;
      EXPECT_TRUE(named) << Player << ": no error names " << name << "; the errors: " << ::testing::PrintToString(Errors);
    }
  };
  namesBoth("single-frame player", errors);
  // The windows, as a user plays the show.
  for (bool gpu : {false, true}) {
    std::vector<std::string> windowErrors;
    Check(gpu ? "gaps-gpu-window" : "gaps-software-window", PlayInWindow(gpu, want, windowErrors, file), want, gpu);
    namesBoth(gpu ? "GPU window" : "software window", windowErrors);
  }
  test::PinLoadedLibraries();
}

// The program part of a saver file: where its ELF image ends (the section headers come last)
// and whether any section carries debug information. Answers false when File is no 64-bit ELF.
bool ProgramPart(const std::string& File, int64_t& End, std::vector<std::string>& DebugSections) {
  std::ifstream in(File, std::ios::binary);
  Elf64_Ehdr eh{};
  if (!in.read(reinterpret_cast<char*>(&eh), sizeof eh) || std::memcmp(eh.e_ident, ELFMAG, SELFMAG) != 0 ||
      eh.e_ident[EI_CLASS] != ELFCLASS64 || eh.e_shentsize != sizeof(Elf64_Shdr) || eh.e_shstrndx >= eh.e_shnum)
    return false;
  std::vector<Elf64_Shdr> sections(eh.e_shnum);
  in.seekg(std::streamoff(eh.e_shoff));
  if (!in.read(reinterpret_cast<char*>(sections.data()), std::streamsize(sections.size() * sizeof(Elf64_Shdr))))
    return false;
  End = int64_t(eh.e_shoff + uint64_t(eh.e_shnum) * eh.e_shentsize);
  const Elf64_Shdr& names = sections[eh.e_shstrndx];
  std::string table(names.sh_size, '\0');
  in.seekg(std::streamoff(names.sh_offset));
  if (!in.read(table.data(), std::streamsize(table.size()))) return false;
  for (const Elf64_Shdr& sh : sections) {
    if (sh.sh_type != SHT_NOBITS) End = std::max(End, int64_t(sh.sh_offset + sh.sh_size));
    const std::string name = sh.sh_name < table.size() ? std::string(table.c_str() + sh.sh_name) : std::string();
    if (name.starts_with(".debug") || name.starts_with(".zdebug")) DebugSections.push_back(name);
  }
  return true;
}

// A distributable saver is the saver program without its debug information and the show: at
// most 8 MB beside its media. The 8 MB hold for the program as it ships, without sanitizers (the
// saver program starts only what playing needs, carries no symbol table, leaves out what it never
// reaches and packs its relocations: 7.4 MB in the release build). A sanitized build's program is
// far larger whatever is stripped: the sanitizers' checks and their static data (93 MB of .data
// and 45 MB of code in the Debug build), so there the test holds what the build engine controls:
// the carried program has no debug information and everything after it is the show.
TEST_F(RealUse, ADistributableSaverIsAtMost8MBBesideItsMedia) {
  const std::string exe = DistributableSaver();
  ASSERT_FALSE(exe.empty());
  const int64_t size = int64_t(fs::file_size(exe));
  const int64_t media = Material::Get().MediaBytes;
  int64_t program = 0;
  std::vector<std::string> debug;
  ASSERT_TRUE(ProgramPart(exe, program, debug)) << exe << " does not begin with the saver program";
  EXPECT_TRUE(debug.empty()) << "the carried saver program has debug information: " << ::testing::PrintToString(debug);
  // The carried program is the saver program of this build.
  EXPECT_EQ(program, int64_t(fs::file_size(QB_SAVER_PROGRAM)));
  // The show: the media, the document, the settings and the package's directory.
  EXPECT_LE(size - program, media + 1024 * 1024) << "the show's part is " << (size - program) / 1024
                                                 << " KB, its media " << media / 1024 << " KB";
  std::printf("the distributable saver is %.2f MB: its program %.2f MB, its show %.2f MB (media %.2f MB)\n",
              double(size) / (1024 * 1024), double(program) / (1024 * 1024), double(size - program) / (1024 * 1024),
              double(media) / (1024 * 1024));
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  std::printf("sanitized build: the 8 MB beside the media hold for the shipped build\n");
#else
  EXPECT_LE(size, media + 8 * 1024 * 1024) << "the saver is " << size / (1024 * 1024) << " MB, its media "
                                           << media / (1024 * 1024) << " MB";
#endif
}

}  // namespace
}  // namespace qb
