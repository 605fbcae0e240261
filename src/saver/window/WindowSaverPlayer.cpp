#include "saver/window/WindowSaverPlayer.h"

#include <QApplication>
#include <QEvent>
#include <QMouseEvent>
#include <QTimer>

#include <cstdio>
#include <cstdlib>

#include "document/SlideShowProperties.h"
#include "effects/BitmapFX.h"
#include "objects/ParticleSlideShowObject.h"
#include "objects/PicTextSoundCompositeSlideShowObject.h"
#include "objects/PictureSlideShowObject.h"
#include "objects/TextSlideShowObject.h"
#include "objects/picture/MergeSlideShowObject.h"
#include "objects/picture/PicSlideShowObject.h"
#include "objects/text/PathTextEffects.h"
#include "objects/text/VectorTextEffects.h"
#include "platform/ui/ForeignWindow.h"
#include "player/DXPlayerWindowForm.h"
#include "player/StandardSlideShowPlayer.h"
#include "player/StandardSlideShowPlayerProperties.h"
#include "player/WindowBasedSlideShowPlayer.h"
#include "player/ui/DXPlayerWindow.h"
#include "player/ui/StandardPlayerWindow.h"
#include "streams/services/ErrorCounter.h"

namespace qb::saver {
namespace {

// Ends a saver that runs full screen on its own at the first key, button or larger mouse move
// (under xscreensaver the daemon watches the input and stops the saver itself).
class TQuitOnInput : public QObject {
 public:
  explicit TQuitOnInput(std::atomic<bool>& Quit) : FQuit(Quit) {}
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    switch (Event->type()) {
      case QEvent::KeyPress:
      case QEvent::MouseButtonPress:
        FQuit = true;
        break;
      case QEvent::MouseMove: {
        const QPoint p = static_cast<QMouseEvent*>(Event)->globalPosition().toPoint();
        if (!FSeen) {
          FSeen = true;
          FFirst = p;
        } else if (std::abs(p.x() - FFirst.x()) > kQuitMouseDistance || std::abs(p.y() - FFirst.y()) > kQuitMouseDistance) {
          FQuit = true;
        }
        break;
      }
      default:
        break;
    }
    return QObject::eventFilter(Watched, Event);
  }

 private:
  std::atomic<bool>& FQuit;
  bool FSeen = false;
  QPoint FFirst;
};

// The GPU player's class when the settings want it and one is registered; nil otherwise.
const MetaClass* GPUPlayerClass(TSlideShow& Show) {
  auto* settings = dynamic_cast<TSlideShowProperties*>(Show.Properties());
  if (!settings) return nullptr;
  const MetaClass* cls = settings->DefaultSlideShowPlayerClass();
  return cls && cls->ImplementsInterface(IDirect3DPlayer::IID) ? cls : nullptr;
}

}  // namespace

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
  // "--root" draws into the window xscreensaver names, else into the screen's root window.
  uint64_t target = Options.Target.WindowId;
  if (Options.Target.Kind == stRoot && !target) target = platform::RootWindowId();
  if ((Options.Target.Kind == stWindow || Options.Target.Kind == stRoot) && target) {
    TPlayerWindowParent parent;
    parent.ForeignWindow = target;
    window->SetParentWindow(parent);
  }
  if (window->Player()) window->Player()->SetMute(Options.Mute);

  // The position reached, sampled while the show plays (the player is gone after Play).
  int32_t position = Options.StartTime;
  std::atomic<bool> quitOnInput{false};
  TQuitOnInput inputWatch(quitOnInput);
  if (Options.Target.Kind == stFullScreen) qApp->installEventFilter(&inputWatch);
  bool closing = false;
  QTimer poll;
  poll.setInterval(50);
  QObject::connect(&poll, &QTimer::timeout, [&] {
    TBaseSlideShowPlayer* player = window->Player();
    if (player && player->IsSlideShowInitialized()) position = player->GetSlideShowTime();
    if (!closing && (Stop || quitOnInput)) {
      closing = true;
      window->PostClose();
    }
  });
  poll.start();
  (void)window->Play(Options.StartTime, nullptr);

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

}  // namespace qb::saver
