// The players and the saver on a scaled desktop: with QT_SCALE_FACTOR=2 or 1.5, or Xft.dpi 192 in
// the X resources (which Qt follows by itself), every player and saver fills its screen or window
// in device pixels exactly as unscaled. Each way of playing plays a still picture (a colour ramp
// with a fine checkerboard and a frame at its edges, so that any shift or resampling shows) in a
// process of its own at each scale, and the screen's pixels are compared with the unscaled play:
// - the software and the GPU player window, full screen and inside a widget of the program (as
//   the program's preview plays them), each in a process of this program (a process's scale is
//   fixed when its application starts);
// - the saver program with "--root" and with "--window-id" of a window of this test (as
//   xscreensaver's settings preview it), on the software and on the GPU player.
// The screenshots at scale 2 land below $QB_TEST_TMP/scaled-screen/ for a look; a mismatch also
// keeps the unscaled one. QB_SCALED_PICTURE=<file> plays that picture instead.
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>

#include <QApplication>
#include <QImage>
#include <QPainter>
#include <QPalette>
#include <QWidget>
#include <QWindow>

#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "app/ProgramUnits.h"
#include "common/TempFolders.h"
#include "core/AfterInitialization.h"
#include "document/SlideShow.h"
#include "document/SlideShowProperties.h"
#include "effects/BitmapFX.h"
#include "pictureobjects/PicSlideShowObject.h"
#include "platform/ui/QtDispatcher.h"
#include "player/DXSlideShowPlayer.h"
#include "player/StandardSlideShowPlayerProperties.h"
#include "player/ui/DXPlayerWindow.h"
#include "player/ui/ScreenSaverInhibitor.h"
#include "player/ui/StandardPlayerWindow.h"
#include "saversettings/ScreenSaverProperties.h"
#include "saversettings/ScreenSaverSettings.h"
#include "streams/services/ErrorCounter.h"

extern char** environ;

namespace qb::test_scaled_screen {
namespace {

namespace fs = std::filesystem;

// The test temp root as the program started (a test moves TMPDIR into its own folder).
fs::path gTempRoot;

// ---- the X server, asked directly (this test's own Qt stays unscaled whatever the resources say)

class TXConnection {
 public:
  TXConnection() : FConnection(xcb_connect(nullptr, nullptr)) {
    if (xcb_connection_has_error(FConnection) == 0) FScreen = xcb_setup_roots_iterator(xcb_get_setup(FConnection)).data;
  }
  ~TXConnection() { xcb_disconnect(FConnection); }
  bool Ok() const { return FScreen != nullptr; }
  xcb_window_t Root() const { return FScreen->root; }
  QSize ScreenSize() const { return QSize(FScreen->width_in_pixels, FScreen->height_in_pixels); }

  // The screen's pixels in Area (an RGB32 image), or a null image.
  QImage Grab(const QRect& Area) {
    xcb_get_image_reply_t* reply =
        xcb_get_image_reply(FConnection,
                            xcb_get_image(FConnection, XCB_IMAGE_FORMAT_Z_PIXMAP, Root(), int16_t(Area.x()),
                                          int16_t(Area.y()), uint16_t(Area.width()), uint16_t(Area.height()), ~0u),
                            nullptr);
    if (!reply) return {};
    QImage image;
    if (xcb_get_image_data_length(reply) == Area.width() * Area.height() * 4) {
      image = QImage(Area.size(), QImage::Format_RGB32);
      const uint8_t* data = xcb_get_image_data(reply);
      for (int y = 0; y < Area.height(); ++y)
        std::memcpy(image.scanLine(y), data + std::size_t(y) * Area.width() * 4, std::size_t(Area.width()) * 4);
    }
    std::free(reply);
    return image;
  }

  // The root painted black: what a saver drew on it before is gone.
  void ClearRoot() {
    const uint32_t black = FScreen->black_pixel;
    xcb_change_window_attributes(FConnection, Root(), XCB_CW_BACK_PIXEL, &black);
    xcb_clear_area(FConnection, 0, Root(), 0, 0, 0, 0);
    Sync();
  }

  // A black window at Area, shown (as xscreensaver's preview box).
  xcb_window_t MakeWindow(const QRect& Area) {
    const xcb_window_t w = xcb_generate_id(FConnection);
    const uint32_t values[] = {FScreen->black_pixel, 1};
    xcb_create_window(FConnection, XCB_COPY_FROM_PARENT, w, Root(), int16_t(Area.x()), int16_t(Area.y()),
                      uint16_t(Area.width()), uint16_t(Area.height()), 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      FScreen->root_visual, XCB_CW_BACK_PIXEL | XCB_CW_OVERRIDE_REDIRECT, values);
    xcb_map_window(FConnection, w);
    Sync();
    return w;
  }
  void DestroyWindow(xcb_window_t W) {
    xcb_destroy_window(FConnection, W);
    Sync();
  }

  // The X resources' Xft.dpi (0: none).
  void SetXftDpi(int Dpi) {
    if (Dpi > 0) {
      const std::string resources = "Xft.dpi:\t" + std::to_string(Dpi) + "\n";
      xcb_change_property(FConnection, XCB_PROP_MODE_REPLACE, Root(), XCB_ATOM_RESOURCE_MANAGER, XCB_ATOM_STRING, 8,
                          uint32_t(resources.size()), resources.data());
    } else {
      xcb_delete_property(FConnection, Root(), XCB_ATOM_RESOURCE_MANAGER);
    }
    Sync();
  }

 private:
  void Sync() { std::free(xcb_get_input_focus_reply(FConnection, xcb_get_input_focus(FConnection), nullptr)); }
  xcb_connection_t* FConnection;
  xcb_screen_t* FScreen = nullptr;
};

// ---- the ways of playing and the scales

enum TWay { wSoftwarePlayer, wGpuPlayer, wSaverOnTheRoot, wSaverInAGivenWindow };

struct TCase {
  const char* Name;
  TWay Way;
};

struct TScale {
  const char* Name;
  const char* Factor;  // QT_SCALE_FACTOR (null: none)
  int XftDpi;          // 0: no X resource
};

constexpr TScale kUnscaled{"unscaled", nullptr, 0};
constexpr TScale kScales[] = {{"factor 2", "2", 0}, {"factor 1.5", "1.5", 0}, {"Xft.dpi 192", nullptr, 192}};

// The window a player plays in inside the program, and the preview box of the saver: device
// pixels, a size every scale divides evenly.
const QRect kBox(0, 0, 480, 360);

// A still picture whose every shift or resampling shows: a colour ramp, a fine checkerboard in
// its lower right quarter and a white frame at its edges. QB_SCALED_PICTURE names another one (a
// photograph, for a look at the screenshots).
std::string WritePicture(const fs::path& Dir) {
  if (const char* picture = std::getenv("QB_SCALED_PICTURE")) return picture;
  QImage image(1440, 1080, QImage::Format_RGB32);
  for (int y = 0; y < image.height(); ++y)
    for (int x = 0; x < image.width(); ++x) {
      const bool fine = x > image.width() / 2 && y > image.height() / 2;
      image.setPixel(x, y,
                     fine ? ((x / 2 + y / 2) % 2 ? qRgb(250, 250, 30) : qRgb(20, 20, 160))
                          : qRgb(40 + x * 200 / image.width(), 40 + y * 200 / image.height(), 90));
    }
  QPainter p(&image);
  p.setPen(QPen(Qt::white, 8));
  p.drawRect(4, 4, image.width() - 9, image.height() - 9);
  p.end();
  const std::string file = (Dir / "ramp.png").string();
  EXPECT_TRUE(image.save(QString::fromStdString(file)));
  return file;
}

// The show: the picture alone for a minute, with no transition and no watermark, on both players full screen
// without navigation (a window inside another fills it whatever the settings say).
std::string WriteShow(const fs::path& Dir, const std::string& Picture) {
  Owned<TSlideShow> show(New<TSlideShow>());
  dynamic_cast<TSlideShowProperties*>(show->Properties())->SetSlideShowEnd(sseQuit);
  dynamic_cast<TSlideShowLogoProperties*>(show->LogoProperties())->SetMainStartShowLogo(false, nullptr);
  // The sender's watermark fades in and out with the show's time: off, so that every still frame
  // of the show is the same.
  dynamic_cast<TWatermarkProperties*>(show->WatermarkProperties())->SetEnabled(false);
  auto* object = New<TExtPicSlideShowObject>();
  object->SetFilename(Picture);
  object->SetDuration(60000);
  object->FreeTransition();
  show->Objects()->Add(object);
  for (TPropertiesClass cls :
       {&TStandardSlideShowPlayerProperties::StaticClass(), &TDXSlideShowPlayerProperties::StaticClass()}) {
    TPropertiesListItem* item = show->PluginProperties().FindItemByClass(cls);
    auto* player = item ? dynamic_cast<TStandardSlideShowPlayerProperties*>(item->Properties) : nullptr;
    EXPECT_NE(player, nullptr);
    if (!player) continue;
    player->FullScreen = true;
    player->ChangeResolution = false;
    player->ShowNavigation = snNone;
  }
  const std::string file = (Dir / "Skala.kfd").string();
  EXPECT_TRUE(show->SaveToFile(file));
  return file;
}

// ---- the player process (this program started with QB_SCALED_PLAYER set)

class TNoInhibitor : public IScreenSaverInhibitor {
 public:
  uint32_t Inhibit(const std::string&, const std::string&) override { return 1; }
  void UnInhibit(uint32_t) override {}
};

// Plays the show QB_SCALED_SHOW in the player QB_SCALED_PLAYER ("software" or "gpu"), full screen
// or, with QB_SCALED_BOX set, inside a frameless window of kBox's device pixels at the screen's
// top left, until it is killed. 3: the window is not the one asked for.
int RunPlayer(int argc, char** argv) {
  QApplication app(argc, argv);
  TProgramUnitScope program(platform::QtDispatcherUnit);
  UnitScope engine{&BitmapFXUnit,          &PicSlideShowObjectUnit, &PlayerSettingsUnit, &StandardSlideShowPlayerUnit,
                   &DXSlideShowPlayerUnit, &PlayerWindowsUnit,      &DXPlayerWindowUnit};
  GetAfterInitialization()->RunList(true);
  TNoInhibitor inhibitor;
  SetScreenSaverInhibitor(&inhibitor);
  const bool software = std::string(std::getenv("QB_SCALED_PLAYER")) == "software";
  Owned<TSlideShow> show(New<TSlideShow>());
  if (!(show->LoadFromFile(std::getenv("QB_SCALED_SHOW")) & LoadResult(sslrOk))) return 2;
  Owned<TErrorCounter> counter(New<TErrorCounter>());
  Ref<IErrorCounter> errors(static_cast<IErrorCounter*>(counter.get()));
  Owned<TfrmBasePlayerWindow> window(CreatePlayerWindow(show.get(), false, errors, software, nullptr));
  const char* expected = software ? "TQtStandardSlideShowPlayerWindow" : "TQtDXSlideShowPlayerWindow";
  if (!window || window->ClassName() != expected) {
    std::fprintf(stderr, "the player window is not a %s\n", expected);
    return 3;
  }
  std::unique_ptr<QWidget> box;
  if (std::getenv("QB_SCALED_BOX")) {
    // As the program's preview: a widget of the program, here a window of its own.
    box = std::make_unique<QWidget>(nullptr, Qt::Window | Qt::FramelessWindowHint);
    // Black, as the screen before the show: only the show's pixels count as shown.
    QPalette black = box->palette();
    black.setColor(QPalette::Window, Qt::black);
    box->setPalette(black);
    box->setAutoFillBackground(true);
    box->setGeometry(QRect(QPoint(0, 0), kBox.size() / box->devicePixelRatioF()));
    box->show();
    for (int i = 0; i < 50 && !box->windowHandle()->isExposed(); ++i) {
      QApplication::processEvents();
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    TPlayerWindowParent parent;
    parent.Widget = box.get();
    window->SetParentWindow(parent);
    window->FPlayModal = false;
    window->Play(0, nullptr);
    return QApplication::exec();
  }
  window->Play(0, nullptr);
  return 0;
}

// ---- the test

class ScaledScreen : public ::testing::TestWithParam<TCase> {
 protected:
  ScaledScreen() {
    fs::create_directories(dir.Path() / "savers");
    show = WriteShow(dir.Path(), WritePicture(dir.Path()));
  }
  ~ScaledScreen() override { x.SetXftDpi(0); }

  // Starts Exe with Args, the scale in its environment.
  pid_t Start(const std::string& Exe, const std::vector<std::string>& Args, const TScale& Scale,
              const std::vector<std::string>& Extra) {
    std::vector<std::string> env;
    for (char** e = environ; *e; ++e) {
      const std::string_view v(*e);
      if (v.starts_with("QT_SCALE_FACTOR=") || v.starts_with("QT_SCREEN_SCALE_FACTORS=") ||
          v.starts_with("QT_ENABLE_HIGHDPI_SCALING=") || v.starts_with("XSCREENSAVER_WINDOW=") ||
          v.starts_with("ASAN_OPTIONS="))
        continue;
      env.emplace_back(v);
    }
    const char* asan = std::getenv("ASAN_OPTIONS");
    env.push_back(std::string("ASAN_OPTIONS=") + (asan ? asan : "") + ":detect_leaks=0");
    if (Scale.Factor) env.push_back(std::string("QT_SCALE_FACTOR=") + Scale.Factor);
    env.insert(env.end(), Extra.begin(), Extra.end());
    std::vector<char*> envp;
    for (std::string& e : env) envp.push_back(e.data());
    envp.push_back(nullptr);
    std::vector<char*> argv{const_cast<char*>(Exe.c_str())};
    for (const std::string& a : Args) argv.push_back(const_cast<char*>(a.c_str()));
    argv.push_back(nullptr);
    pid_t pid = 0;
    EXPECT_EQ(::posix_spawn(&pid, Exe.c_str(), nullptr, nullptr, argv.data(), envp.data()), 0);
    return pid;
  }

  static void Stop(pid_t Pid) {
    ::kill(Pid, SIGTERM);
    int status = 0;
    for (int i = 0; i < 400 && ::waitpid(Pid, &status, WNOHANG) == 0; ++i)
      std::this_thread::sleep_for(std::chrono::milliseconds(25));
    if (::waitpid(Pid, &status, WNOHANG) == 0) {
      ::kill(Pid, SIGKILL);
      ::waitpid(Pid, &status, 0);
    }
  }

  // Area of the screen once the show stands still on it: three grabs in a row alike, a third of
  // their pixels lit, bright and dark ones among them. Null when the process ended or nothing came
  // within the time.
  QImage ShownPicture(pid_t Pid, const QRect& Area) {
    QImage last;
    int alike = 0;
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (std::chrono::steady_clock::now() < until) {
      int status = 0;
      if (::waitpid(Pid, &status, WNOHANG) == Pid) {
        ADD_FAILURE() << "the player ended with status " << status;
        return {};
      }
      std::this_thread::sleep_for(std::chrono::milliseconds(300));
      QImage shot = x.Grab(Area);
      int lit = 0, darkest = 255, brightest = 0;
      for (int y = 0; y < shot.height(); y += 4)
        for (int x = 0; x < shot.width(); x += 4) {
          const int grey = qGray(shot.pixel(x, y));
          lit += grey > 40;
          darkest = std::min(darkest, grey);
          brightest = std::max(brightest, grey);
        }
      // The picture's ramp and checkerboard, not a plain window.
      const bool shows = lit * 48 > shot.width() * shot.height() && brightest - darkest > 100;
      alike = shows && shot == last ? alike + 1 : 0;
      last = std::move(shot);
      if (alike >= 2) return last;
    }
    ADD_FAILURE() << "the show never stood still on the screen";
    return {};
  }

  // One play of the case at Scale: what the screen shows of its screen or window.
  QImage Play(const TScale& Scale, bool InABox, bool OnTheGpu) {
    SCOPED_TRACE(Scale.Name);
    x.SetXftDpi(Scale.XftDpi);
    x.ClearRoot();
    const QRect full(QPoint(0, 0), x.ScreenSize());
    QImage shot;
    switch (GetParam().Way) {
      case wSoftwarePlayer:
      case wGpuPlayer: {
        std::vector<std::string> extra{"QB_SCALED_PLAYER=" + std::string(OnTheGpu ? "gpu" : "software"),
                                       "QB_SCALED_SHOW=" + show};
        if (InABox) extra.push_back("QB_SCALED_BOX=1");
        const pid_t pid = Start(fs::read_symlink("/proc/self/exe").string(), {}, Scale, extra);
        shot = ShownPicture(pid, InABox ? kBox : full);
        Stop(pid);
        break;
      }
      case wSaverOnTheRoot:
      case wSaverInAGivenWindow: {
        const std::string exe = Saver(OnTheGpu);
        if (InABox) {
          const xcb_window_t box = x.MakeWindow(kBox);
          const pid_t pid = Start(exe, {"--window-id", std::to_string(box)}, Scale, {});
          shot = ShownPicture(pid, kBox);
          Stop(pid);
          x.DestroyWindow(box);
        } else {
          const pid_t pid = Start(exe, {"--root"}, Scale, {});
          shot = ShownPicture(pid, full);
          Stop(pid);
        }
        break;
      }
    }
    x.SetXftDpi(0);
    return shot;
  }

  // A local saver of the show: the saver program named after its title, its settings under that
  // title.
  std::string Saver(bool OnTheGpu) {
    const std::string title = OnTheGpu ? "Skala GPU" : "Skala";
    const fs::path exe = dir.Path() / "savers" / (title + ".scr");
    if (!fs::exists(exe)) {
      fs::copy_file(QB_SAVER_PROGRAM, exe);
      TScreenSaverProperties settings;
      settings.FennickFile = show;
      settings.PictureDuration = 60000;
      settings.UseSound = false;
      settings.UseDXPlayer = OnTheGpu;
      settings.ResumeAtLastPos = false;
      EXPECT_TRUE(WriteScreenSaverSettings(title, settings));
    }
    return exe.string();
  }

  // Pixels of Scaled that differ from Unscaled by more than 2 in a channel; both kept when any do.
  int64_t Differences(const QImage& Unscaled, const QImage& Scaled, const std::string& Name) {
    int64_t off = 0;
    for (int y = 0; y < Unscaled.height(); ++y)
      for (int x = 0; x < Unscaled.width(); ++x) {
        const QRgb p = Unscaled.pixel(x, y), q = Scaled.pixel(x, y);
        off +=
            std::max({std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)), std::abs(qBlue(p) - qBlue(q))}) > 2;
      }
    if (off > 0) Unscaled.save(QString::fromStdString((Shots() / (Name + " unscaled.png")).string()));
    return off;
  }

  static fs::path Shots() {
    const fs::path shots = gTempRoot / "scaled-screen";
    fs::create_directories(shots);
    return shots;
  }

  test::TempDir dir;
  test::EnvScope tmp{"TMPDIR", [this] {
                       fs::create_directories(dir.Path() / "tmp");
                       return (dir.Path() / "tmp").string();
                     }()};
  TProgramUnitScope program{platform::QtDispatcherUnit};
  UnitScope engine{&BitmapFXUnit, &PicSlideShowObjectUnit, &PlayerSettingsUnit};
  bool ran = (GetAfterInitialization()->RunList(false), true);
  TXConnection x;
  std::string show;
};

TEST_P(ScaledScreen, SamePictureAtEveryScale) {
  ASSERT_TRUE(x.Ok()) << "no X server";
  const TWay way = GetParam().Way;
  const bool playerWindow = way == wSoftwarePlayer || way == wGpuPlayer;
  // A player window plays full screen and in a box, on the player of its name; the saver in its
  // place on each of the two players.
  for (const bool inABox : {false, true}) {
    if (!playerWindow && inABox != (way == wSaverInAGivenWindow)) continue;
    for (const bool onTheGpu : {false, true}) {
      if (playerWindow && onTheGpu != (way == wGpuPlayer)) continue;
      const std::string variant = std::string(GetParam().Name) + (inABox ? " in a box" : " full screen") +
                                  (playerWindow ? ""
                                   : onTheGpu   ? " on the GPU"
                                                : " on the software player");
      SCOPED_TRACE(variant);
      const QImage unscaled = Play(kUnscaled, inABox, onTheGpu);
      ASSERT_FALSE(unscaled.isNull());
      for (const TScale& scale : kScales) {
        // A player window sees Xft.dpi as the pixel ratio 2 it gives: factor 2 covers it. The saver
        // turns the scaling off, also the one Qt takes from the X resources.
        if (playerWindow && scale.XftDpi) continue;
        SCOPED_TRACE(scale.Name);
        const QImage scaled = Play(scale, inABox, onTheGpu);
        ASSERT_FALSE(scaled.isNull());
        const std::string name = variant + ", " + scale.Name;
        if (std::string(scale.Name) == "factor 2")
          scaled.save(QString::fromStdString((Shots() / (name + ".png")).string()));
        ASSERT_EQ(scaled.size(), unscaled.size());
        const int64_t off = Differences(unscaled, scaled, name);
        if (off > 0) scaled.save(QString::fromStdString((Shots() / (name + ".png")).string()));
        EXPECT_EQ(off, 0) << off << " of " << unscaled.width() * unscaled.height()
                          << " pixels differ from the unscaled play (screenshots below " << Shots() << ")";
      }
    }
  }
}

INSTANTIATE_TEST_SUITE_P(Ways, ScaledScreen,
                         ::testing::Values(TCase{"SoftwarePlayer", wSoftwarePlayer}, TCase{"GpuPlayer", wGpuPlayer},
                                           TCase{"SaverOnTheRoot", wSaverOnTheRoot},
                                           TCase{"SaverInAGivenWindow", wSaverInAGivenWindow}),
                         [](const auto& Info) { return std::string(Info.param.Name); });

}  // namespace
}  // namespace qb::test_scaled_screen

int main(int argc, char** argv) {
  if (std::getenv("QB_SCALED_PLAYER")) return qb::test_scaled_screen::RunPlayer(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  qb::test_scaled_screen::gTempRoot = qb::test::TestTempRoot();
  QApplication app(argc, argv);
  return RUN_ALL_TESTS();
}
