/*
 * Plays one video file inside a widget. Open builds a decoder around a target object, which copies
 * decoded frames into a slot shared with the control, and a 15 ms timer moves the frame from there
 * to the screen and refreshes button, tracker and status text. The slot's lock guards only this
 * hand-over; the other state shown here belongs to the control. Open and the destructor begin with
 * Close, which stops the decoder before the sound and the frames are released. The sound is
 * optional: without a usable sink the clip is opened silent.
 */
#include "catalog/MoviePlayer.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QSlider>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <mutex>
#include <utility>

#include "core/Format.h"
#include "core/TextHelpers.h"
#include "core/InterfaceFactory.h"
#include "media/sound/SoundSystem.h"
#include "media/sound/UserStreamSounds.h"
#include "media/video/DxVideoDecoder.h"
#include "media/video/FMODSinkFilter.h"
#include "media/video/VideoFiles.h"

namespace qb {

// The newest frame of the streaming thread, until the control's timer takes it.
struct TMoviePlayer::TSlot {
  std::mutex Lock;
  QImage Frame;
  int64_t Time = -1;
  // Set with each new frame and cleared when it is taken. A second frame arriving before the next
  // tick overwrites the first, so a slow main thread skips pictures instead of queueing them.
  bool Fresh = false;
};

namespace {

constexpr uint32_t kStateTimeout = 5000;  // ms a state change of the decoder may take
constexpr int kTrackerSteps = 1000;

// 10,000 units of 100 ns make one millisecond: 25,000,000 units give 2500. The 32-bit result is
// enough for about 24 days.
int32_t ToMs(int64_t Units) { return static_cast<int32_t>(Units / 10'000); }

// The receiver the decoder holds: copies each frame into the slot (it never blocks the decoder),
// the clock creator that hands the control's clock to the decoder, and the creator of its sound
// renderer (the control's sink).
class TMovieTarget : public Implements<TInterfacedObject, IDxVideoDecoderTarget, IDxVideoDecoderReferenceClockCreator,
                                       IDxVideoDecoderRendererCreator> {
  QB_CLASS(TMovieTarget, TInterfacedObject)
 public:
  // The slot is shared, not borrowed: a decoder that still holds this target after the control is
  // gone writes into living memory.
  TMovieTarget(std::shared_ptr<TMoviePlayer::TSlot> ASlot, Ref<IReferenceClock> AClock, Ref<TFMODSinkFilter> ASink)
      : FSlot(std::move(ASlot)), FClock(std::move(AClock)), FSink(std::move(ASink)) {}
  HResult CreateRenderer(IDxVideoDecoder*, Ref<IDxVideoDecoderAudioRenderer>& Renderer) override {
    // Open registers this creator only when it has a sink, and otherwise tells the decoder to do
    // without sound.
    if (!FSink) return E_POINTER;
    Renderer = Ref<IDxVideoDecoderAudioRenderer>(static_cast<IDxVideoDecoderAudioRenderer*>(FSink.get()));
    return S_OK;
  }
  HResult InitializeTarget(IDxVideoDecoder*, const TVideoAllocationInfo&) override { return S_OK; }
  HResult RemoveTarget(IDxVideoDecoder*) override { return S_OK; }
  HResult UpdateTarget(IDxVideoDecoder*, const TVideoPresentationInfo& P) override {
    if (!P.lpSurf || P.Width <= 0 || P.Height <= 0) return S_OK;
    // BGRA with alpha 255 is Qt's RGB32 byte for byte.
    QImage copy = QImage(reinterpret_cast<const uchar*>(P.lpSurf), P.Width, P.Height, P.Pitch, QImage::Format_RGB32).copy();
    // The pixels were copied before the lock is taken, because the image over lpSurf only borrows
    // the decoder's buffer. Under the lock there is just a move, so neither thread waits long.
    std::lock_guard<std::mutex> g(FSlot->Lock);
    FSlot->Frame = std::move(copy);
    FSlot->Time = P.rtStart;
    FSlot->Fresh = true;
    return S_OK;
  }
  HResult CreateReferenceClock(Ref<IReferenceClock>& Clock) override {
    // A clock given to the control wins; without one each call makes a new steady clock.
    Clock = FClock ? FClock : Ref<IReferenceClock>(New<TSteadyReferenceClock>());
    return S_OK;
  }

 private:
  std::shared_ptr<TMoviePlayer::TSlot> FSlot;
  Ref<IReferenceClock> FClock;
  Ref<TFMODSinkFilter> FSink;
};

}  // namespace

// The picture area: the frame scaled to fit and centred on black, or the error text.
class TMoviePlayer::TScreen : public QWidget {
 public:
  explicit TScreen(TMoviePlayer* Owner) : QWidget(Owner), FOwner(Owner) {
    setObjectName("MovieScreen");
    setMinimumSize(16, 16);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Expanding);
  }

 protected:
  // Paints from the control's own frame, which only TakeFrame and Close change, so no lock is
  // needed. A frame takes precedence over the error text; with neither, the area stays black.
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    p.fillRect(rect(), Qt::black);
    const QImage& frame = FOwner->Frame();
    if (!frame.isNull()) {
      // A 1920 x 1080 frame in an 800 x 600 area becomes 800 x 450 and starts 75 pixels from the
      // top.
      QSize size = frame.size().scaled(this->size(), Qt::KeepAspectRatio);
      QRect target(QPoint((width() - size.width()) / 2, (height() - size.height()) / 2), size);
      p.setRenderHint(QPainter::SmoothPixmapTransform);
      p.drawImage(target, frame);
    } else if (!FOwner->ErrorText().empty()) {
      p.setPen(Qt::white);
      p.drawText(rect().adjusted(8, 8, -8, -8), Qt::AlignCenter | Qt::TextWordWrap,
                 QString::fromStdString(FOwner->ErrorText()));
    }
  }

 private:
  TMoviePlayer* FOwner;
};

TMoviePlayer::TMoviePlayer(QWidget* Parent) : QWidget(Parent), FSlot(std::make_shared<TSlot>()) {
  setObjectName("ActiveMovie");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  FScreen = new TScreen(this);
  layout->addWidget(FScreen, 1);
  auto* bar = new QHBoxLayout;
  bar->setContentsMargins(2, 0, 2, 2);
  FPlayButton = new QToolButton(this);
  FPlayButton->setObjectName("PlayButton");
  FPlayButton->setAutoRaise(true);
  bar->addWidget(FPlayButton);
  FTracker = new QSlider(Qt::Horizontal, this);
  FTracker->setObjectName("Tracker");
  FTracker->setRange(0, kTrackerSteps);
  bar->addWidget(FTracker, 1);
  layout->addLayout(bar);
  FStatus = new QLabel(this);
  FStatus->setObjectName("StatusBar");
  FStatus->setContentsMargins(4, 0, 4, 2);
  layout->addWidget(FStatus);
  FTimer = new QTimer(this);
  FTimer->setInterval(15);
  connect(FTimer, &QTimer::timeout, this, [this] {
    TakeFrame();
    UpdateControls();
  });
  connect(FPlayButton, &QToolButton::clicked, this, [this] {
    if (FPlaying)
      Pause();
    else
      Play();
  });
  connect(FTracker, &QSlider::valueChanged, this, [this](int Value) {
    // valueChanged also fires when UpdateControls moves the tracker; FTracking keeps those changes
    // from becoming seeks.
    if (FTracking || !FDecoder || Length() <= 0) return;
    // Multiplies before dividing to keep the precision: value 250 in a clip of 600,000,000 units
    // (60 s) seeks to 150,000,000 (15 s).
    FDecoder->SetPosition(Length() * Value / kTrackerSteps);
  });
  UpdateControls();
}

// Close must run here, while the child widgets it updates still exist; QWidget's destructor
// deletes them later.
TMoviePlayer::~TMoviePlayer() { Close(); }

void TMoviePlayer::SetReferenceClock(IReferenceClock* Clock) { FClock = Clock; }

bool TMoviePlayer::Open() {
  Close();
  // Close leaves the error text alone, so the message of an earlier failure is removed here.
  FErrorText.clear();
  InstallVideoFileAccess();
  // The clip's sound plays on the program's sound system, in its list of sounds, when it has an
  // output.
  Ref<TFMODSinkFilter> sink;
  Ref<ISoundSystem> system = TryCreateInterfaceOf<ISoundSystem>();
  if (system && !system->NoSound()) {
    Ref<ISoundListLock> lock = system->LockSoundList();
    FSound = New<TBufferQueueSlideShowSound>();
    // The list gets the sound while it is locked; from here on FreeSound has to take it out again
    // before it is freed.
    lock->Sound()->Add(FSound);
    lock->UnLock();
    FSoundSystem = system;
    sink = Ref<TFMODSinkFilter>(New<TFMODSinkFilter>());
    sink->SetSoundSystem(system.get());
    sink->SetInitialVolume(255);
    sink->SetStreamBufferSize(-1);
    sink->SetFlags(sffAutoStartSound);
    // When the sink refuses the sound, the video still opens, but silent; the sound stays in the
    // list until FreeSound.
    if (sink->SetSound(static_cast<IFMODBufferQueueSound*>(FSound)) < 0) sink = nullptr;
    FSink = sink;
  }
  Ref<TDxVideoDecoderOptions> options(New<TDxVideoDecoderOptions>());
  Ref<TMovieTarget> target(New<TMovieTarget>(FSlot, FClock, sink));
  options->SetTarget(static_cast<IDxVideoDecoderTarget*>(target.get()));
  options->SetReferenceClockCreator(static_cast<IDxVideoDecoderReferenceClockCreator*>(target.get()));
  if (sink)
    options->SetAudioRendererCreator(static_cast<IDxVideoDecoderRendererCreator*>(target.get()));
  else
    options->SetFlags(dfNoSound);
  HResult result = S_OK;
  Ref<TDxVideoDecoder> decoder(New<TDxVideoDecoder>(FFileName, options.get(), result));
  // The constructor reports failure through result. This decoder never reaches FDecoder, so Close
  // would not find it, and it has to be shut down here before its sound is freed.
  if (result < 0) {
    decoder->DeInit(false);
    FreeSound();
    FErrorText = ResFmt(SMovieCannotPlay, FFileName);
    FScreen->update();
    UpdateControls();
    return false;
  }
  FDecoder = Ref<IDxVideoDecoder>(static_cast<IDxVideoDecoder*>(decoder.get()));
  if (FAutoStart) Play();
  UpdateControls();
  return true;
}

void TMoviePlayer::Close() {
  FTimer->stop();
  FPlaying = false;
  FEnded = false;
  if (FDecoder) {
    // Waits for the decoder to stop, up to kStateTimeout, before it is taken down; the calling
    // thread is blocked meanwhile.
    FDecoder->StopDecoding(true, kStateTimeout);
    FDecoder->DeInit(false);
    FDecoder = nullptr;
  }
  FreeSound();
  {
    // Emptied only after the decoder was stopped: a frame delivered during the stop would
    // otherwise remain and appear as the next clip's picture.
    std::lock_guard<std::mutex> g(FSlot->Lock);
    FSlot->Frame = QImage();
    FSlot->Fresh = false;
    FSlot->Time = -1;
  }
  FFrame = QImage();
  FFrameTime = -1;
  FScreen->update();
  UpdateControls();
}

void TMoviePlayer::FreeSound() {
  // The sink lets go of the sound first (the decoder may still hold the sink).
  if (Ref<TFMODSinkFilter> sink = std::move(FSink)) sink->SetSound(nullptr);
  // The members are emptied first, so a repeated call, such as Close on a closed control, ends at
  // the check below.
  TBufferQueueSlideShowSound* sound = std::exchange(FSound, nullptr);
  Ref<ISoundSystem> system = std::move(FSoundSystem);
  if (!sound) return;
  Ref<ISoundListLock> lock = system ? system->LockSoundList() : nullptr;
  // Removal and freeing happen under one lock, so whoever locks the list next does not meet a
  // freed sound.
  if (lock) lock->Sound()->Remove(sound);
  sound->FreeSound();
  sound->Free();
  if (lock) lock->UnLock();
}

void TMoviePlayer::Play() {
  if (!FDecoder) return;
  // A clip played to its end starts again from the beginning.
  if (FEnded) FDecoder->SetPosition(0);
  FEnded = false;
  FDecoder->StartDecoding(true, kStateTimeout);
  FPlaying = true;
  FTimer->start();
  UpdateControls();
}

void TMoviePlayer::Pause() {
  if (!FDecoder) return;
  FDecoder->PauseDecoding(true, kStateTimeout);
  FPlaying = false;
  // Fetches a frame that arrived before the pause took effect; with the timer stopped, no tick
  // would collect it.
  TakeFrame();
  FTimer->stop();
  UpdateControls();
}

int64_t TMoviePlayer::Position() const { return FDecoder ? std::max<int64_t>(0, FDecoder->GetPosition()) : 0; }

int64_t TMoviePlayer::Length() const { return FDecoder ? FDecoder->GetStreamLength() : 0; }

bool TMoviePlayer::TakeFrame() {
  {
    std::lock_guard<std::mutex> g(FSlot->Lock);
    if (!FSlot->Fresh) return false;
    FFrame = std::move(FSlot->Frame);
    FFrameTime = FSlot->Time;
    // A moved-from image has no promised content, so the slot is explicitly set to a null image.
    FSlot->Frame = QImage();
    FSlot->Fresh = false;
  }
  FScreen->update();
  return true;
}

void TMoviePlayer::UpdateControls() {
  // At the end the clip stands on its last frame, ready to play again.
  if (FPlaying && FDecoder && FDecoder->GetEOS() && Position() >= Length()) {
    // Only the control's state changes; the decoder stays open, so Play can seek to 0 and go on.
    // The tick has already taken its frame before it gets here.
    FPlaying = false;
    FEnded = true;
    FTimer->stop();
  }
  FPlayButton->setEnabled(static_cast<bool>(FDecoder));
  FPlayButton->setIcon(style()->standardIcon(FPlaying ? QStyle::SP_MediaPause : QStyle::SP_MediaPlay));
  FTracker->setEnabled(FDecoder && Length() > 0);
  const int64_t length = Length();
  // Position may run past the length; the limit keeps tracker and text at the end.
  const int64_t position = std::min(Position(), length);
  FTracking = true;
  // At 15 s of 60 s the tracker stands at 250. A length of 0 gives 0 instead of a division by
  // zero.
  FTracker->setValue(length > 0 ? static_cast<int>(position * kTrackerSteps / length) : 0);
  FTracking = false;
  FStatus->setText(FDecoder ? QString::fromStdString(FormatMinutesSeconds(ToMs(position)) + " / " +
                                                     FormatMinutesSeconds(ToMs(length)))
                            : QString());
}

}  // namespace qb
