#pragma once
// A panel that shows a nested progress as stacked rows, one per level: a caption label that
// shortens long paths and a progress bar. The first level shows at once; deeper levels show only
// after a second of work, so short sub-steps do not flicker. The first row follows the combined
// progress of all levels.
//
// Progress events may come from worker threads: they reach the widgets through the
// dispatcher's invoke-and-wait (inline on the main thread), so the worker waits while its level
// is shown and a level is never touched after its deletion. A worker's progress steps are shown
// at most every WorkerStepInterval ms (the step that completes a level always): a fast worker
// does not wait for the main thread once per step. The level list is read under its lock on the
// calling thread only.
#include <QFrame>

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>

#include "streams/services/Progress.h"

class QLabel;
class QProgressBar;

namespace qb::controls {

class TFileLabel;
class TProgressDisplay;

// The controls of one level.
struct TProgressInfo {
  ~TProgressInfo() { FreeControls(); }
  void FreeControls();

  QProgressBar* ProgressBar = nullptr;
  TFileLabel* CaptionLabel = nullptr;
  QLabel* PercentLabel = nullptr;
  uint64_t CreatedAt = 0;  // program clock, ms
  int Level = 0;           // 1 for the first level
  bool ControlsCreated = false;  // made once; the one-second rule does not repeat
};

using TOnDisplayProgressNotifyEvent = std::function<void(TProgressDisplay* Sender, TSingleProgress* Progress)>;
using TOnDisplayNotifyEvent = std::function<void(TProgressDisplay* Sender)>;

class TProgressDisplay : public QFrame {
 public:
  explicit TProgressDisplay(QWidget* Parent = nullptr);
  // Disconnects the progress, so that a progress outliving the display never calls into it.
  ~TProgressDisplay() override;

  TProgress* Progress() const noexcept { return FProgress; }
  // Connects all eight events of the progress to the display (nil: none).
  void SetProgress(TProgress* Value);
  // Clears all eight events of the connected progress and forgets it.
  void DisconnectProgress();

  int ProgressBarHeight() const noexcept { return FProgressBarHeight; }
  void SetProgressBarHeight(int Value) { FProgressBarHeight = Value; }
  bool ShowPercent() const noexcept { return FShowPercent; }
  void SetShowPercent(bool Value) { FShowPercent = Value; }
  bool ShowProgressBar() const noexcept { return FShowProgressBar; }
  void SetShowProgressBar(bool Value) { FShowProgressBar = Value; }
  bool ShowCombinedProgressOnly() const noexcept { return FShowCombinedProgressOnly; }
  void SetShowCombinedProgressOnly(bool Value) { FShowCombinedProgressOnly = Value; }
  bool ShowCaption() const noexcept { return FShowCaption; }
  void SetShowCaption(bool Value) { FShowCaption = Value; }
  int BorderWidth() const noexcept { return FBorderWidth; }
  void SetBorderWidth(int Value) { FBorderWidth = Value; }

  // Height of one row: the bar (when shown) + the caption (|font height| + 4, when shown) +
  // the border width.
  int ItemHeight() const;
  // The controls of a level (nil when it has none or is not known).
  const TProgressInfo* Info(TSingleProgress* Level) const;

  TOnDisplayProgressNotifyEvent OnProgress, OnProgressAdded, OnProgressDelete, OnCaptionChanged, OnMinMaxChanged;
  TOnDisplayNotifyEvent OnProgressDeleted, OnProgressCancel, OnProgressFinished;

 protected:
  virtual void CreateLevelControls(TSingleProgress* Level, int Index);
  virtual void LayoutLevel(TSingleProgress* Level, int Index);

 private:
  // What the handlers read from the level list on the calling thread.
  struct Snapshot {
    int Count = 0;
    int Index = -1;                  // of the level
    TSingleProgress* First = nullptr;  // level 0
    float Combined = 0;
    std::vector<TSingleProgress*> Levels;
  };
  Snapshot Take(TSingleProgress* Level, bool All);
  // Runs Work on the main thread and waits for it; nothing once the display is gone.
  void OnMain(const std::function<void()>& Work);
  int CaptionHeight() const;
  void ProgressStep(TSingleProgress* Level, int Index, float Combined);

  void HandleAdded(TSingleProgress* Level);
  void HandleProgress(TSingleProgress* Level);
  void HandleMinMax(TSingleProgress* Level);
  void HandleCaption(TSingleProgress* Level);
  void HandleDelete(TSingleProgress* Level);
  void HandleDeleted();

  TProgress* FProgress = nullptr;
  int FProgressBarHeight = 20;
  bool FShowPercent = true;
  bool FShowProgressBar = true;
  bool FShowCombinedProgressOnly = false;
  bool FShowCaption = true;
  int FBorderWidth = 4;
  std::map<TSingleProgress*, std::unique_ptr<TProgressInfo>> FInfos;
  static constexpr int64_t WorkerStepInterval = 20;
  std::atomic<int64_t> FLastWorkerStep{0};  // steady clock, ms
  // Shared with the work handed to the main thread: false once the display is gone.
  std::shared_ptr<bool> FAlive = std::make_shared<bool>(true);
};

}  // namespace qb::controls
