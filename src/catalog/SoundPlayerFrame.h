#pragma once
// TPlaySoundFrame: a transport bar (play, pause, stop, position, volume) over one sound of the
// program's sound system, and TPreviewSoundForm, the window "Sound abspielen" that plays a sound
// file with it.
#include <cstdint>
#include <functional>
#include <string>

#include <QDialog>
#include <QFrame>

#include "controls/MusicPropertiesFrame.h"
#include "core/Exceptions.h"
#include "core/Units.h"

class QAction;
class QLabel;
class QScrollBar;
class QSlider;
class QTimer;
class QToolButton;

namespace qb {

namespace controls {
class TElidedLabel;
}

class TFMODSound;

QB_RESOURCESTRING(SSoundNoLength, "Keine Längenangabe möglich")
QB_RESOURCESTRING(SSoundVolumeHint, "Lautstärke: %d%%")
QB_RESOURCESTRING(SSoundFileNameLabel, "Dateiname:")
QB_RESOURCESTRING(SSoundLengthLabel, "Länge:")
QB_RESOURCESTRING(SSoundPlayerCancel, "&Abbrechen")
QB_RESOURCESTRING(SPreviewSoundFormCaption, "Sound abspielen")

// "Lautstärke: n%" for a volume bar at Position of Maximum (integer percent).
std::string VolumeHintText(int Position, int Maximum);

class TPlaySoundFrame : public QFrame {
 public:
  explicit TPlaySoundFrame(QWidget* Owner = nullptr);
  ~TPlaySoundFrame() override;

  const std::string& Filename() const noexcept { return FFilename; }
  virtual void SetFilename(const std::string& Value);
  // -1 while the sound has no file or its length is unknown, else milliseconds.
  virtual int32_t SoundDuration();
  virtual void PlaySound();
  virtual void AfterFrameAdded();
  // The part of the file that plays: from StartPos (ms) to EndPos (ms; 0: to its end). Play
  // starts there, and the sound stops (back at StartPos) when it reaches the end.
  void SetPlayRange(int32_t StartPos, int32_t EndPos);

  void Play();
  void Pause();
  void Stop();
  bool IsPlaying();
  bool IsPaused();
  // One step of the 20 ms timer: the position follows the sound; at its end the sound stops.
  void TimerStep();

  QScrollBar* PositionScrollBar() const noexcept { return FPosition; }
  QSlider* VolumeTrackBar() const noexcept { return FVolume; }
  QAction* PlayAction() const noexcept { return FPlayAction; }
  QAction* PauseAction() const noexcept { return FPauseAction; }
  QAction* StopAction() const noexcept { return FStopAction; }

  std::function<void(QObject* Sender, int32_t Position)> OnPlayPositionChanged;

 protected:
  void resizeEvent(QResizeEvent* Event) override;

 private:
  void NewSound(bool WithFile);
  void UpdateButtons();
  void ApplyVolume();

  TFMODSound* FSound = nullptr;  // owned
  std::string FFilename;
  int32_t FRangeStart = 0;
  int32_t FRangeEnd = 0;  // 0: to the end of the file
  bool FStopped = true;
  bool FFrameAdded = false;
  bool FIgnorePositionChange = false;
  QScrollBar* FPosition = nullptr;
  QSlider* FVolume = nullptr;
  QLabel* FVolumeImage = nullptr;
  QAction* FPlayAction = nullptr;
  QAction* FPauseAction = nullptr;
  QAction* FStopAction = nullptr;
  QTimer* FTimer = nullptr;
};

class TPreviewSoundForm : public QDialog {
 public:
  explicit TPreviewSoundForm(QWidget* Owner = nullptr);
  void SetFilename(const std::string& Value);
  // What of the file plays and how loud (a song of the background music: its part and volume).
  void SetPart(const controls::TSoundPreviewPart& Part);
  // Shows the window modally (it starts playing when shown); true.
  bool Execute();

  TPlaySoundFrame* PlaySoundFrame() const noexcept { return FFrame; }
  QLabel* DurationLabel() const noexcept { return FDurationLabel; }
  controls::TElidedLabel* FilenameLabel() const noexcept { return FFilenameLabel; }
  QLabel* PlayPositionLabel() const noexcept { return FPlayPositionLabel; }

 protected:
  void showEvent(QShowEvent* Event) override;

 private:
  std::string FFilename;
  TPlaySoundFrame* FFrame = nullptr;
  controls::TElidedLabel* FFilenameLabel = nullptr;
  QLabel* FDurationLabel = nullptr;
  QLabel* FPlayPositionLabel = nullptr;
};

// PreviewSoundFormUnit registers the editor's sound preview (IPreviewSoundForm): each request
// opens a TPreviewSoundForm on the file, modal over the active window, and frees it when closed.
// Needs the interface factory and the program's sound system before it.
extern Unit PreviewSoundFormUnit;

}  // namespace qb
