#pragma once
// TMoviePlayer: the movie control of the file preview. It plays one video file through the
// program's video decoder (media/video, over the video layer's FFmpeg sessions): the picture
// scaled to fit on black, and below it a play/pause button, a tracker that follows the position
// (dragging it seeks) and a status text with position and length. Opening is synchronous; with
// AutoStart the clip plays at once. A file that cannot be opened shows the reason in the picture
// area. The clip's sound plays on the program's sound system (when it has an output).
//
// Threads: the decoder hands frames over on its streaming thread; they wait in a slot guarded by
// a lock, and the control's timer (main thread) takes the newest one.
#include <QWidget>

#include <QImage>

#include <cstdint>
#include <memory>
#include <string>

#include "core/CountedObjects.h"
#include "core/Exceptions.h"

class QLabel;
class QSlider;
class QTimer;
class QToolButton;

namespace qb {

struct IDxVideoDecoder;
struct IReferenceClock;
struct ISoundSystem;
class TBufferQueueSlideShowSound;
class TFMODSinkFilter;

QB_RESOURCESTRING(SMovieCannotPlay, "Das Video \"%s\" kann nicht abgespielt werden.")

class TMoviePlayer : public QWidget {
 public:
  explicit TMoviePlayer(QWidget* Parent = nullptr);
  ~TMoviePlayer() override;

  const std::string& FileName() const noexcept { return FFileName; }
  void SetFileName(const std::string& Value) { FFileName = Value; }
  bool AutoStart() const noexcept { return FAutoStart; }
  void SetAutoStart(bool Value) { FAutoStart = Value; }
  // The clock the next opened clip runs by (nil: the steady clock). Tests move a manual one.
  void SetReferenceClock(IReferenceClock* Clock);

  // Opens FileName (closing an open clip first) and, with AutoStart, plays it; false (and the
  // reason shown) when the file cannot be played.
  bool Open();
  void Close();
  bool IsOpen() const noexcept { return static_cast<bool>(FDecoder); }
  void Play();
  void Pause();
  bool Playing() const noexcept { return FPlaying; }

  // Position and length in 100-ns units (0 while closed).
  int64_t Position() const;
  int64_t Length() const;
  // The frame shown now and its start time in the video (-1: none yet).
  const QImage& Frame() const noexcept { return FFrame; }
  int64_t FrameTime() const noexcept { return FFrameTime; }
  const std::string& ErrorText() const noexcept { return FErrorText; }

  // Takes a frame the decoder handed over, if any (the timer does it every few milliseconds);
  // true when the picture changed.
  bool TakeFrame();

  QToolButton* PlayButton() const noexcept { return FPlayButton; }
  QSlider* Tracker() const noexcept { return FTracker; }
  QLabel* Status() const noexcept { return FStatus; }
  QWidget* Screen() const noexcept { return FScreen; }

  struct TSlot;  // the frame waiting between the threads

 private:
  class TScreen;
  void UpdateControls();
  // Takes the clip's sound out of the sound system's list and frees it.
  void FreeSound();

  std::string FFileName;
  bool FAutoStart = false;
  bool FPlaying = false;
  bool FEnded = false;     // played to its end: the next Play starts from the beginning
  bool FTracking = false;  // the tracker is moved by the position, not by the user
  Ref<IReferenceClock> FClock;
  Ref<IDxVideoDecoder> FDecoder;
  TBufferQueueSlideShowSound* FSound = nullptr;  // owned (object mode), in the system's sound list
  Ref<ISoundSystem> FSoundSystem;
  Ref<TFMODSinkFilter> FSink;  // the renderer of the clip's sound (nil without one)
  std::shared_ptr<TSlot> FSlot;
  QImage FFrame;
  int64_t FFrameTime = -1;
  std::string FErrorText;
  QWidget* FScreen = nullptr;  // the picture area (a TScreen)
  QToolButton* FPlayButton = nullptr;
  QSlider* FTracker = nullptr;
  QLabel* FStatus = nullptr;
  QTimer* FTimer = nullptr;
};

}  // namespace qb
