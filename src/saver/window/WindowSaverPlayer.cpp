#include "saver/window/WindowSaverPlayer.h"

#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QEvent>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/ScopeGuard.h"
#include "core/TextCodec.h"
#include "document/SlideShowProperties.h"
#include "effects/BitmapFX.h"
#include "objects/ParticleSlideShowObject.h"
#include "objects/PicTextSoundCompositeSlideShowObject.h"
#include "objects/PictureSlideShowObject.h"
#include "objects/TextSlideShowObject.h"
#include "pictureobjects/MergeSlideShowObject.h"
#include "pictureobjects/PicSlideShowObject.h"
#include "platform/Dispatcher.h"
#include "platform/ui/ForeignWindow.h"
#include "player/DXPlayerWindowForm.h"
#include "player/DXSlideShowPlayer.h"
#include "player/StandardSlideShowPlayer.h"
#include "player/StandardSlideShowPlayerProperties.h"
#include "player/WindowBasedSlideShowPlayer.h"
#include "player/ui/DXPlayerWindow.h"
#include "player/ui/StandardPlayerWindow.h"
#include "playerapi/SynchronizedWait.h"
#include "saver/SaverInput.h"
#include "streams/services/ErrorCounter.h"
#include "vectortext/PathTextEffects.h"
#include "vectortext/VectorTextEffects.h"

namespace qb::saver {
namespace {

// Feeds a full-screen saver's input to its ending rule (saver/SaverInput.h) and keeps that input
// from the player window: under xscreensaver the daemon watches the input and stops the saver
// itself, so this runs only when the saver plays full screen on its own.
class TSaverInputFilter : public QObject {
 public:
  TSaverInputFilter(TSaverEndingInput& Rule, const QElapsedTimer& Clock) : FRule(Rule), FClock(Clock) {}
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    const int64_t now = FClock.elapsed();
    switch (Event->type()) {
      case QEvent::KeyPress:
      case QEvent::KeyRelease: {
        auto* key = static_cast<QKeyEvent*>(Event);
        const int64_t code = key->nativeScanCode() ? int64_t(key->nativeScanCode()) : -int64_t(key->key());
        if (Event->type() == QEvent::KeyPress) FRule.KeyDown(code, now);
        else if (!key->isAutoRepeat()) FRule.KeyUp(code);
        return true;
      }
      case QEvent::ShortcutOverride:
        return true;
      case QEvent::MouseButtonPress:
      case QEvent::MouseButtonDblClick:
      case QEvent::MouseButtonRelease: {
        auto* mouse = static_cast<QMouseEvent*>(Event);
        FRule.Buttons(uint32_t(mouse->buttons()), Event->type() != QEvent::MouseButtonRelease, now);
        return true;
      }
      case QEvent::MouseMove: {
        const QPoint p = static_cast<QMouseEvent*>(Event)->globalPosition().toPoint();
        FRule.Pointer(p.x(), p.y(), now);
        return true;
      }
      case QEvent::Wheel:
        FRule.Buttons(0, true, now);
        return true;
      default:
        break;
    }
    return QObject::eventFilter(Watched, Event);
  }

 private:
  TSaverEndingInput& FRule;
  const QElapsedTimer& FClock;
};

// How long a show told to end may take to end on the main thread before the watch ends it.
constexpr int kSaverEndGraceMs = 150;

// The GPU player's class when the settings want it and one is registered; nil otherwise.
const MetaClass* GPUPlayerClass(TSlideShow& Show) {
  auto* settings = dynamic_cast<TSlideShowProperties*>(Show.Properties());
  if (!settings) return nullptr;
  const MetaClass* cls = settings->DefaultSlideShowPlayerClass();
  return cls && cls->ImplementsInterface(IDirect3DPlayer::IID) ? cls : nullptr;
}

// The saver's message (NewSaverMessageObject).
class TSaverMessageTextObject : public TTextSlideShowObject {
  QB_CLASS(TSaverMessageTextObject, TTextSlideShowObject)
 public:
  bool Initialize(TBitmap32* Dst, IBaseSlideShowPlayer* Player, int32_t ID) override {
    if (ID == 1 && Dst && Dst->GetWidth() > 0 && Dst->GetHeight() > 0) FitInto(*Dst);
    return inherited::Initialize(Dst, Player, ID);
  }

 private:
  // The room left free on each side of the frame, as a share of its width and height.
  static constexpr double kMargin = 0.05;
  static constexpr int32_t kSmallestSize = 4;

  void FitInto(TBitmap32& Dst) {
    if (FMessage.empty()) {
      FMessage = GetText();
      FLargestSize = GetFontSize();
    }
    SetPosition(tpDesigned);
    SetPlacement(TDoubleRect{kMargin, kMargin, 1 - kMargin, 1 - kMargin});
    const float room = static_cast<float>((1 - 2 * kMargin) * Dst.GetHeight());
    // The text's height at a size, laid out as it will be drawn.
    const auto height = [&](int32_t Size) {
      SetFontSize(Size);
      SetText(FMessage);
      if (!PrepareVectorText(&Dst)) return 0.0f;
      const std::string broken = WithBreaksInOverlongRuns();
      if (!broken.empty()) {
        SetText(broken);
        if (!PrepareVectorText(&Dst)) return 0.0f;
      }
      return TextRect().Bottom - TextRect().Top;
    };
    // The largest size at which the text fits (the height grows with the size).
    int32_t size = FLargestSize;
    if (height(size) > room) {
      int32_t fits = kSmallestSize, tooLarge = size;
      while (tooLarge - fits > 1) {
        const int32_t middle = (fits + tooLarge) / 2;
        if (height(middle) <= room)
          fits = middle;
        else
          tooLarge = middle;
      }
      size = fits;
    }
    const double share = std::min<double>(height(size) / Dst.GetHeight(), 1 - 2 * kMargin);
    const double top = (1 - share) / 2;
    SetPlacement(TDoubleRect{kMargin, top, 1 - kMargin, 1 - top});
  }

  // The laid-out text with a zero width space after each folder separator of each run that was
  // broken inside (a run wider than a line); empty when no run was.
  std::string WithBreaksInOverlongRuns() {
    TVectorTextExt& vt = *VectorText();
    const int32_t n = vt.CharCount();
    std::vector<bool> overlong(static_cast<size_t>(n), false);
    bool any = false;
    for (int32_t start = 0; start < n;) {
      // A run: characters of no break place, up to and with a hyphen that ends one.
      int32_t end = start;
      while (end < n && vt.CharVector(end)->Kind() == cvkNormal) ++end;
      if (end < n && vt.CharVector(end)->Kind() == cvkPossibleLineBreak) ++end;
      bool broken = false;
      for (int32_t i = start + 1; i < end; ++i) broken = broken || vt.CharVector(i)->Y != vt.CharVector(i - 1)->Y;
      if (broken) {
        any = true;
        for (int32_t i = start; i < end; ++i) overlong[static_cast<size_t>(i)] = true;
      }
      start = std::max(end, start + 1);
    }
    if (!any) return {};
    std::u16string text;
    const auto append = [&](char32_t C) {
      if (C > 0xFFFF) {
        C -= 0x10000;
        text += static_cast<char16_t>(0xD800 + (C >> 10));
        text += static_cast<char16_t>(0xDC00 + (C & 0x3FF));
      } else {
        text += static_cast<char16_t>(C);
      }
    };
    for (int32_t i = 0; i < n; ++i) {
      const char32_t c = vt.CharVector(i)->Character();
      append(c);
      if (c == U'/' && overlong[static_cast<size_t>(i)] && i + 1 < n && overlong[static_cast<size_t>(i + 1)] &&
          vt.CharVector(i + 1)->Kind() == cvkNormal)
        append(U'\u200B');
    }
    return Utf16ToUtf8(text);
  }

  std::string FMessage;
  int32_t FLargestSize = 0;
};

}  // namespace

Owned<TTextSlideShowObject> NewSaverMessageObject(const std::string& Text, int32_t Milliseconds) {
  Owned<TTextSlideShowObject> text(New<TSaverMessageTextObject>());
  text->SetText(Text);
  text->SetDuration(Milliseconds);
  return text;
}

void PrepareShowForSaver(TSlideShow& Show, bool Loop, bool OwnScreen) {
  if (auto* settings = dynamic_cast<TSlideShowProperties*>(Show.Properties())) {
    settings->SetSlideShowEnd(Loop ? sseRepeat : sseQuit);
    settings->SetSlideShowEndOnManualExit(false);
  }
  for (TPropertiesClass cls : {&TStandardSlideShowPlayerProperties::StaticClass(), &TDXSlideShowPlayerProperties::StaticClass()}) {
    TPropertiesListItem* item = Show.PluginProperties().FindItemByClass(cls);
    auto* player = item ? dynamic_cast<TStandardSlideShowPlayerProperties*>(item->Properties) : nullptr;
    if (!player) continue;
    player->FullScreen = true;
    if (!OwnScreen) player->ChangeResolution = false;
    player->ShowNavigation = snNone;
    player->ShowNavigationAtStart = false;
    player->StartPaused = false;
  }
}

int32_t TWindowSaverPlayer::Play(TSlideShow& Show, const TSaverPlayOptions& Options, const std::atomic<bool>& Stop) {
  PrepareShowForSaver(Show, Options.Loop, Options.Target.Kind == stFullScreen);
  Owned<TErrorCounter> counter(New<TErrorCounter>());
  Ref<IErrorCounter> errors(static_cast<IErrorCounter*>(counter.get()));
  const MetaClass* gpu = Options.UseGPUPlayer ? GPUPlayerClass(Show) : nullptr;
  Owned<TfrmBasePlayerWindow> window(CreatePlayerWindow(&Show, false, errors, gpu == nullptr, gpu));
  // A GPU player that has no window here (or cannot run) leaves the show to the software player.
  if (!window && gpu) window = Owned<TfrmBasePlayerWindow>(CreatePlayerWindow(&Show, false, errors, true, nullptr));
  if (!window) {
    std::fprintf(stderr, "no player window can be made\n");
    return Options.StartTime;
  }
  // Asked for the GPU player, the saver plays on the software player where the support test
  // found no hardware device (a machine without a graphics card): said once, with the test's
  // reasons, on the error output (nobody sees a saver's dialogs).
  if (gpu && !dynamic_cast<TDXSlideShowPlayer*>(window->Player())) {
    const auto texts = [&](TErrorType Kind) {
      std::string all;
      for (int32_t i = 0; i < errors->ErrorCount(Kind); ++i) {
        std::string message;
        int32_t code = 0;
        TObject* data = nullptr;
        if (errors->GetError(i, Kind, message, code, data)) all += (all.empty() ? "" : " ") + message;
      }
      return all;
    };
    const std::string reasons = texts(etCriticalError);
    // A machine without a graphics card is no fault: its hint says that the software player plays.
    if (reasons.empty() && errors->ErrorCount(etHint) > 0)
      std::fprintf(stderr, "%s\n", texts(etHint).c_str());
    else
      std::fprintf(stderr, "the GPU player cannot play here (%s): the software player window plays\n", reasons.c_str());
    errors->Reset();
  }
  // "--root" draws into the window xscreensaver names, else into the screen's root window.
  uint64_t target = Options.Target.WindowId;
  if (Options.Target.Kind == stRoot && !target) target = platform::RootWindowId();
  if ((Options.Target.Kind == stWindow || Options.Target.Kind == stRoot) && target) {
    TPlayerWindowParent parent;
    parent.ForeignWindow = target;
    window->SetParentWindow(parent);
  }
  if (window->Player()) window->Player()->SetMute(Options.Mute);
  // Drawn into a window of another program (xscreensaver's preview in its settings, the daemon's
  // own window), the saver ends with that window, as xscreensaver's own savers do: the program
  // that showed it was closed or killed, or the window was destroyed while the saver drew into
  // it. The screen's root window never goes.
  const uint64_t host =
      Options.Target.Kind == stWindow || (Options.Target.Kind == stRoot && Options.Target.WindowId) ? target : 0;

  // The position reached, sampled while the show plays (the player is gone after Play).
  std::atomic<int32_t> position{Options.StartTime};
  const bool fullScreen = Options.Target.Kind == stFullScreen;
  QElapsedTimer clock;
  clock.start();
  const QPoint startPointer = QCursor::pos();
  TSaverEndingInput input(startPointer.x(), startPointer.y());
  TSaverInputFilter inputWatch(input, clock);
  if (fullScreen) qApp->installEventFilter(&inputWatch);
  // Set by the watch below (any thread) or the input rule (main thread): the show ends now.
  std::atomic<bool> ending{false};
  bool closing = false;  // main thread: the window is told to close
  const auto close = [&] {
    if (closing) return;
    closing = true;
    window->PostClose();
  };
  QTimer poll;
  poll.setInterval(50);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    TBaseSlideShowPlayer* player = window->Player();
    if (player && player->IsSlideShowInitialized()) position = player->GetSlideShowTime();
    if (fullScreen) {
      // The pointer is asked, not only its events awaited: a window that does not track the mouse
      // gets no movement events, and a single jump gives only one.
      const QPoint p = QCursor::pos();
      input.Pointer(p.x(), p.y(), clock.elapsed());
      // Keys and buttons go to the saver while it shows, also the releases of those that end it.
      for (QWindow* w : QGuiApplication::topLevelWindows())
        if (w->isVisible()) {
          w->setKeyboardGrabEnabled(true);
          w->setMouseGrabEnabled(true);
        }
      if (input.Ended(clock.elapsed())) ending = true;
    }
    if (ending || Stop) close();
  });
  poll.start();

  // The watch: a frame may hold the main thread for seconds waiting for a picture a worker
  // prepares (a busy machine), and there only the dispatcher's calls run, between the wait's
  // slices. Every 50 ms it ends the slice the main thread waits in, so that input and timers are
  // handled; it asks the stop flag and whether the window drawn into still exists (over a
  // connection of its own), and closes the window through the dispatcher. A show that has not
  // ended shortly after it was told to is ended here, keeping its position (EndSaverNow).
  std::mutex watchLock;
  std::condition_variable watchWake;
  bool played = false;                        // under watchLock
  auto alive = std::make_shared<bool>(true);  // main thread: Play has not returned
  std::thread watch([&, alive] {
    std::unique_ptr<platform::TForeignWindowProbe> probe;
    if (host) probe = std::make_unique<platform::TForeignWindowProbe>();
    Ref<platform::IDispatcher> dispatcher = platform::GetDispatcher();
    std::optional<std::chrono::steady_clock::time_point> endBy;
    bool told = false;
    std::unique_lock lock(watchLock);
    while (!watchWake.wait_for(lock, std::chrono::milliseconds(50), [&] { return played; })) {
      lock.unlock();
      if (!told && (Stop || (probe && !probe->Exists(host)))) {
        told = true;
        ending = true;
        if (dispatcher)
          dispatcher->Post([alive, &close] {
            if (*alive) close();
          });
      }
      WakeSynchronizedWait();
      const auto now = std::chrono::steady_clock::now();
      if (ending && !endBy) endBy = now + std::chrono::milliseconds(kSaverEndGraceMs);
      if (endBy && now >= *endBy) EndSaverNow(position);
      lock.lock();
    }
  });
  {
    // The watch ends with the show, however the show ends.
    auto endWatch = Finally([&] {
      {
        std::lock_guard lock(watchLock);
        played = true;
      }
      watchWake.notify_all();
      watch.join();
      *alive = false;
    });
    (void)window->Play(Options.StartTime, nullptr);
  }

  poll.stop();
  if (Options.Target.Kind == stFullScreen) qApp->removeEventFilter(&inputWatch);
  // Nobody sees a saver's dialogs: its problems go to its error output.
  for (TErrorType kind : {etCriticalError, etWarning})
    for (int32_t i = 0; i < errors->ErrorCount(kind); ++i) {
      std::string message;
      int32_t code = 0;
      TObject* data = nullptr;
      errors->GetError(i, kind, message, code, data);
      std::fprintf(stderr, "%s\n", message.c_str());
    }
  return position;
}

void TWindowSaverPlayer::ShowMessage(const std::string& Text, const TSaverArguments& Target, int32_t Milliseconds,
                                     const std::atomic<bool>& Stop) {
  Owned<TSlideShow> show(New<TSlideShow>());
  // The message alone, without the show logo.
  if (auto* logo = dynamic_cast<TSlideShowLogoProperties*>(show->LogoProperties()))
    logo->SetMainStartShowLogo(false, nullptr);
  show->Objects()->Add(NewSaverMessageObject(Text, Milliseconds).Release());
  show->SetStandardDuration(Milliseconds);
  TSaverPlayOptions options;
  options.Target = Target;
  options.UseGPUPlayer = false;
  options.Mute = true;
  options.Loop = false;
  (void)Play(*show, options, Stop);
}

}  // namespace qb::saver
