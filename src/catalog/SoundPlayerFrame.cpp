/*
 * Plays one sound file under a scroll bar, three buttons and a volume slider, and offers the same
 * frame inside a modal preview window registered as a service. The buttons act on a sound object
 * that is replaced for each new file and on each stop, so the slider's volume has to be applied
 * again after each replacement. While the sound plays, a timer polls its position, moves the bar,
 * reports to the owner and stops at the end of the range. The preview loads the file, then sets
 * range and volume, and starts playing when the window is shown.
 */
#include "catalog/SoundPlayerFrame.h"

#include <algorithm>

#include <QAction>
#include <QApplication>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QScrollBar>
#include <QSlider>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include "controls/ElidedLabel.h"
#include "controls/MusicPropertiesFrame.h"
#include "core/Format.h"
#include "core/InterfaceFactory.h"
#include "core/TextHelpers.h"
#include "media/sound/SoundSystem.h"
#include "media/sound/Sounds.h"

namespace qb {

std::string VolumeHintText(int Position, int Maximum) {
  // Integer division rounds down: 128 of 255 gives 12800 / 255 = 50. A maximum of 0 yields 0
  // instead of a division by zero.
  return ResFmt(SSoundVolumeHint, Maximum > 0 ? Position * 100 / Maximum : 0);
}

// ---- TPlaySoundFrame

TPlaySoundFrame::TPlaySoundFrame(QWidget* Owner) : QFrame(Owner) {
  setMinimumHeight(54);
  resize(403, 207);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(2, 2, 2, 2);
  FPosition = new QScrollBar(Qt::Horizontal, this);
  layout->addWidget(FPosition);
  auto* row = new QHBoxLayout();
  FPlayAction = new QAction(QString::fromUtf8("▶"), this);
  FPlayAction->setToolTip(QString::fromUtf8("Abspielen"));
  FPlayAction->setCheckable(true);
  FPauseAction = new QAction(QString::fromUtf8("❚❚"), this);
  FPauseAction->setToolTip(QString::fromUtf8("Pause"));
  FPauseAction->setCheckable(true);
  FStopAction = new QAction(QString::fromUtf8("■"), this);
  FStopAction->setToolTip(QString::fromUtf8("Stop"));
  for (QAction* a : {FPlayAction, FPauseAction, FStopAction}) {
    auto* b = new QToolButton(this);
    b->setDefaultAction(a);
    row->addWidget(b);
  }
  row->addStretch(1);
  FVolumeImage = new QLabel(this);
  FVolumeImage->setPixmap(style()->standardIcon(QStyle::SP_MediaVolume).pixmap(16, 16));
  row->addWidget(FVolumeImage);
  FVolume = new QSlider(Qt::Horizontal, this);
  FVolume->setRange(0, 255);
  FVolume->setTickPosition(QSlider::NoTicks);
  FVolume->setMinimumWidth(60);
  row->addWidget(FVolume);
  layout->addLayout(row);
  layout->addStretch(1);
  FTimer = new QTimer(this);
  FTimer->setInterval(20);

  connect(FPlayAction, &QAction::triggered, this, [this] { Play(); });
  connect(FPauseAction, &QAction::triggered, this, [this] { Pause(); });
  connect(FStopAction, &QAction::triggered, this, [this] { Stop(); });
  connect(FTimer, &QTimer::timeout, this, [this] { TimerStep(); });
  // The bar's value changes both when the user drags it and when TimerStep follows the playback.
  // Only the former may seek; without the flag each tick would set the sound back to the time just
  // read.
  connect(FPosition, &QScrollBar::valueChanged, this, [this](int Value) {
    if (!FIgnorePositionChange && FSound) FSound->SetTime(Value);
  });
  connect(FVolume, &QSlider::valueChanged, this, [this](int) { ApplyVolume(); });
  // Creates a sound without a file, so FSound is set from here on but not initialized, and
  // SoundDuration answers -1.
  NewSound(false);
  FVolume->setValue(255);
  ApplyVolume();
  UpdateButtons();
}

TPlaySoundFrame::~TPlaySoundFrame() {
  FTimer->stop();
  if (FSound) {
    FSound->StopSound();
    FSound->Free();
    FSound = nullptr;
  }
}

// Replaces the sound and rewinds to the start of the range. If no sound system is available the
// new object stays without a file. Callers follow up with ApplyVolume, since the new object has
// not yet been given the slider's value.
void TPlaySoundFrame::NewSound(bool WithFile) {
  if (FSound) {
    FSound->StopSound();
    FSound->Free();
    FSound = nullptr;
  }
  FSound = New<TFMODSound>();
  if (WithFile && !FFilename.empty()) {
    if (Ref<ISoundSystem> system = GetSoundSystem())
      FSound->InitSound(system.get(), FFilename, true, true, true, false);
    FSound->SetTime(FRangeStart);
  }
}

void TPlaySoundFrame::ApplyVolume() {
  if (FSound) FSound->SetVolume(FVolume->value());
  FVolume->setToolTip(QString::fromStdString(VolumeHintText(FVolume->value(), FVolume->maximum())));
}

void TPlaySoundFrame::SetFilename(const std::string& Value) {
  FFilename = Value;
  NewSound(true);
  ApplyVolume();
  const int32_t length = SoundDuration();
  if (length < 0) {
    FPosition->setEnabled(false);
  } else {
    FPosition->setEnabled(true);
    FPosition->setMaximum(length);
    // A page is a fiftieth of the length: 12000 gives 240. Lengths below 50 would give 0, hence
    // the minimum of 1.
    FPosition->setPageStep(std::max(1, length / 50));
  }
  UpdateButtons();
}

// Negative bounds become 0, and an end of 0 means no limit besides the sound's own length. A sound
// that is playing is not moved; its new start takes effect at the next NewSound.
void TPlaySoundFrame::SetPlayRange(int32_t StartPos, int32_t EndPos) {
  FRangeStart = std::max(StartPos, 0);
  FRangeEnd = std::max(EndPos, 0);
  if (FSound && !FSound->Playing()) {
    FSound->SetTime(FRangeStart);
    TimerStep();
  }
}

int32_t TPlaySoundFrame::SoundDuration() {
  if (!FSound || !FSound->Initialized()) return -1;
  return FSound->GetLength();
}

bool TPlaySoundFrame::IsPlaying() { return FSound && FSound->Playing(); }
bool TPlaySoundFrame::IsPaused() { return FSound && FSound->Paused(); }

// Resumes a paused sound; otherwise starts it at its current position. That position is read
// before StartSound and set again after it, so a place chosen with the bar or by SetPlayRange is
// where playback begins.
void TPlaySoundFrame::Play() {
  FStopped = false;
  if (FSound) {
    if (FSound->Paused()) {
      FSound->UnPause();
    } else {
      if (FSound->Playing()) FSound->StopSound();
      const int32_t at = FSound->GetTime();
      FSound->StartSound();
      FSound->SetTime(at);
    }
  }
  UpdateButtons();
}

// Works as a toggle: pausing a paused sound resumes it through Play.
void TPlaySoundFrame::Pause() {
  if (FSound && FSound->Paused()) {
    Play();
    return;
  }
  if (FSound) FSound->PauseSound();
  UpdateButtons();
}

void TPlaySoundFrame::Stop() {
  // Must be set before TimerStep runs below. If the range starts at or behind its end, TimerStep
  // would otherwise call Stop again without end; Play clears the flag.
  FStopped = true;
  NewSound(true);
  ApplyVolume();
  TimerStep();
  UpdateButtons();
}

void TPlaySoundFrame::PlaySound() { FPlayAction->trigger(); }

// Checkable actions flip their own check mark when triggered, so the marks are set here from the
// sound's real state. setChecked does not emit triggered, so this cannot start or pause anything.
void TPlaySoundFrame::UpdateButtons() {
  FPlayAction->setChecked(IsPlaying() && !IsPaused());
  FPauseAction->setChecked(IsPaused() && !FStopped);
  if (IsPlaying())
    FTimer->start();
  else
    FTimer->stop();
}

void TPlaySoundFrame::TimerStep() {
  const int32_t time = FSound ? FSound->GetTime() : 0;
  FIgnorePositionChange = true;
  FPosition->setValue(time);
  FIgnorePositionChange = false;
  int32_t end = FSound && FSound->Initialized() ? FSound->GetLength() : -1;
  // The earlier end wins: with length 10000, a range end of 4000 stops at 4000, while 12000 or 0
  // leaves 10000. If the length is negative, the range end alone counts.
  if (FRangeEnd > 0 && (end < 0 || FRangeEnd < end)) end = FRangeEnd;
  if (FSound && FSound->Initialized() && end >= 0 && time >= end && !FStopped) {
    Stop();
    // Stop has already run TimerStep once more and reported the rewound position, so the old one
    // is not passed on.
    return;
  }
  if (OnPlayPositionChanged) OnPlayPositionChanged(this, FPosition->value());
}

void TPlaySoundFrame::AfterFrameAdded() { FFrameAdded = true; }

void TPlaySoundFrame::resizeEvent(QResizeEvent* Event) {
  QFrame::resizeEvent(Event);
  // Until AfterFrameAdded has been called, resizing leaves the volume controls as they are.
  if (!FFrameAdded) return;
  const bool room = FVolume->width() >= 50;
  FVolume->setVisible(room);
  FVolume->setEnabled(room);
  FVolumeImage->setVisible(room);
}

// ---- TPreviewSoundForm

TPreviewSoundForm::TPreviewSoundForm(QWidget* Owner) : QDialog(Owner) {
  setWindowTitle(QString::fromStdString(LoadResString(SPreviewSoundFormCaption)));
  setWindowFlags(Qt::Dialog | Qt::WindowCloseButtonHint);
  resize(372, 157);
  setMinimumWidth(380);
  auto* layout = new QGridLayout(this);
  layout->addWidget(new QLabel(QString::fromStdString(LoadResString(SSoundFileNameLabel)), this), 0, 0);
  FFilenameLabel = new controls::TElidedLabel(this);
  layout->addWidget(FFilenameLabel, 0, 1, 1, 2);
  layout->addWidget(new QLabel(QString::fromStdString(LoadResString(SSoundLengthLabel)), this), 1, 0);
  FDurationLabel = new QLabel(this);
  layout->addWidget(FDurationLabel, 1, 1);
  FPlayPositionLabel = new QLabel(this);
  FPlayPositionLabel->setAlignment(Qt::AlignRight);
  layout->addWidget(FPlayPositionLabel, 1, 2);
  FFrame = new TPlaySoundFrame(this);
  layout->addWidget(FFrame, 2, 0, 1, 3);
  auto* cancel = new QPushButton(QString::fromStdString(LoadResString(SSoundPlayerCancel)), this);
  layout->addWidget(cancel, 3, 2, Qt::AlignRight);
  connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
  FFrame->OnPlayPositionChanged = [this](QObject*, int32_t Position) {
    FPlayPositionLabel->setText(QString::fromStdString(FormatMinutesSeconds(Position)));
  };
}

// Loading comes before the length is asked for, because SoundDuration reads it from the frame's
// new sound; a negative length shows a text instead of a time.
void TPreviewSoundForm::SetFilename(const std::string& Value) {
  FFilename = Value;
  FFrame->SetFilename(Value);
  FFilenameLabel->SetFullText(QString::fromStdString(Value));
  const int32_t length = FFrame->SoundDuration();
  FDurationLabel->setText(QString::fromStdString(length < 0 ? LoadResString(SSoundNoLength)
                                                            : FormatMinutesSeconds(length)));
}

void TPreviewSoundForm::SetPart(const controls::TSoundPreviewPart& Part) {
  FFrame->SetPlayRange(Part.StartPos, Part.EndPos);
  // Moving the slider applies the volume through its valueChanged signal. Values outside its range
  // are clamped, so 300 becomes 255.
  FFrame->VolumeTrackBar()->setValue(std::clamp(Part.Volume, 0, 255));
}

// Returns true however the window was closed; the dialog's result is not passed on.
bool TPreviewSoundForm::Execute() {
  exec();
  return true;
}

void TPreviewSoundForm::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  // Triggers the play action as a click would, by which time the service has already set file,
  // range and volume.
  FFrame->PlaySound();
}

// ---- the preview service

namespace {

// A new window per request, modal over the window the user works in.
class TPreviewSoundService : public Implements<TInterfacedObject, controls::IPreviewSoundForm> {
  QB_CLASS(TPreviewSoundService, TInterfacedObject)
 public:
  void Execute(const std::string& FileName, const controls::TSoundPreviewPart& Part) override {
    // An open modal dialog is preferred as owner, so the preview stands over it; with no active
    // window either, the form has no owner.
    QWidget* owner = QApplication::activeModalWidget();
    if (!owner) owner = QApplication::activeWindow();
    // The form lives on the stack: Execute blocks until it closes, and its destruction then stops
    // and frees the sound.
    TPreviewSoundForm form(owner);
    form.SetFilename(FileName);
    form.SetPart(Part);
    form.Execute();
  }
};

void InitPreviewSoundForm() {
  Ref<TPreviewSoundService> service(New<TPreviewSoundService>());
  RegisterSingletonByTypeInfo<controls::IPreviewSoundForm>(static_cast<controls::IPreviewSoundForm*>(service.get()), HInstance());
}

void FinalPreviewSoundForm() {
  // The factory is asked for only while one is assigned, as the unit may end without it.
  if (InterfaceFactoryAssigned()) GetInterfaceFactory()->UnregisterInterface(controls::IPreviewSoundForm::IID);
}

}  // namespace

Unit PreviewSoundFormUnit{"PreviewSoundFormUnit", &InitPreviewSoundForm, &FinalPreviewSoundForm};

}  // namespace qb
