/*
 * Shows the levels of a nested progress as stacked rows and keeps them in step with its events.
 * Handlers that need positions or the combined value read them from the level list on the calling
 * thread, then pass the widget work to OnMain and wait for it. FInfos maps each level to its
 * controls; the handlers touch it only inside that work, so it has no lock of its own. A new level
 * gets an entry at once, but from the second level on its controls come with a later progress
 * step. Removal takes two events: the first drops the entry, the second moves the remaining rows
 * up.
 */
#include "controls/ProgressDisplay.h"

#include <QFontInfo>
#include <QLabel>
#include <QProgressBar>

#include <chrono>
#include <cmath>

#include "controls/FileLabel.h"
#include "core/Clock.h"
#include "platform/Dispatcher.h"

namespace qb::controls {

namespace {
// The range of the first row's bar, which shows the combined progress as a fraction.
constexpr int kCombinedRange = 1000;
}  // namespace

// The pointers are cleared because this runs more than once for an entry: before controls are made
// and again in the destructor.
void TProgressInfo::FreeControls() {
  delete ProgressBar;
  delete CaptionLabel;
  delete PercentLabel;
  ProgressBar = nullptr;
  CaptionLabel = nullptr;
  PercentLabel = nullptr;
}

TProgressDisplay::TProgressDisplay(QWidget* Parent) : QFrame(Parent) { setFrameShape(QFrame::NoFrame); }

TProgressDisplay::~TProgressDisplay() {
  *FAlive = false;
  // The flag above is lowered first, so work still waiting for the main thread does nothing. The
  // events are cut next, as their handlers hold this display's address.
  DisconnectProgress();
  FInfos.clear();
}

void TProgressDisplay::SetProgress(TProgress* Value) {
  FProgress = Value;
  if (!Value) return;
  Value->OnProgress = [this](TObject*, TSingleProgress* l) { HandleProgress(l); };
  Value->OnMinMaxChanged = [this](TObject*, TSingleProgress* l) { HandleMinMax(l); };
  Value->OnCaptionChanged = [this](TObject*, TSingleProgress* l) { HandleCaption(l); };
  Value->OnProgressAdded = [this](TObject*, TSingleProgress* l) { HandleAdded(l); };
  Value->OnProgressDelete = [this](TObject*, TSingleProgress* l) { HandleDelete(l); };
  Value->OnProgressDeleted = [this](TObject*) { HandleDeleted(); };
  Value->OnFinished = [this](TObject*) {
    // These two events may come from a worker as well, so the display's own callbacks are also run
    // on the main thread.
    OnMain([this] {
      if (OnProgressFinished) OnProgressFinished(this);
    });
  };
  Value->OnCancel = [this](TObject*) {
    OnMain([this] {
      if (OnProgressCancel) OnProgressCancel(this);
    });
  };
}

void TProgressDisplay::DisconnectProgress() {
  // A second call does nothing, so the destructor can call this even after the owner has.
  if (!FProgress) return;
  FProgress->OnProgress = nullptr;
  FProgress->OnMinMaxChanged = nullptr;
  FProgress->OnCaptionChanged = nullptr;
  FProgress->OnProgressAdded = nullptr;
  FProgress->OnProgressDelete = nullptr;
  FProgress->OnProgressDeleted = nullptr;
  FProgress->OnFinished = nullptr;
  FProgress->OnCancel = nullptr;
  FProgress = nullptr;
}

int TProgressDisplay::CaptionHeight() const {
  // The pixel size is -1 for a font set in points; QFontInfo then gives the size really used. A
  // font of 12 pixels makes a caption of 16.
  const int px = font().pixelSize() > 0 ? font().pixelSize() : QFontInfo(font()).pixelSize();
  return std::abs(px) + 4;
}

int TProgressDisplay::ItemHeight() const {
  // With the default settings and a 12 pixel font a row takes 20 + 16 + 4 = 40 pixels.
  return (FShowProgressBar ? FProgressBarHeight : 0) + (FShowCaption ? CaptionHeight() : 0) + FBorderWidth;
}

const TProgressInfo* TProgressDisplay::Info(TSingleProgress* Level) const {
  auto it = FInfos.find(Level);
  return it == FInfos.end() ? nullptr : it->second.get();
}

// Index stays -1 if the level is not in the list, and LayoutLevel then leaves it alone. Levels is
// filled only when All is set. The lock is released before returning, so no handler waits for the
// main thread while holding it.
TProgressDisplay::Snapshot TProgressDisplay::Take(TSingleProgress* Level, bool All) {
  Snapshot s;
  if (!FProgress) return s;
  {
    TLockedProgressList& locked = FProgress->Progresses();
    TProgressList* list = locked.Lock();
    s.Count = list->Count();
    for (int32_t i = 0; i < list->Count(); ++i) {
      TSingleProgress* l = list->GetItem(i);
      if (l == Level) s.Index = i;
      if (All) s.Levels.push_back(l);
    }
    if (s.Count > 0) s.First = list->GetItem(0);
    locked.Unlock();
  }
  // Used as a fraction in spite of its name: 0.25 becomes 250 on the first row's bar.
  s.Combined = FProgress->GetCombinedProgressInPercent();
  return s;
}

void TProgressDisplay::OnMain(const std::function<void()>& Work) {
  std::weak_ptr<bool> alive = FAlive;
  // Work can be held by reference because this method does not return before it has run or been
  // dropped. The flag covers the time in which the destructor runs, the weak pointer the time
  // after it.
  auto guarded = [alive, &Work] {
    if (auto a = alive.lock(); a && *a) Work();
  };
  if (Ref<platform::IDispatcher> d = platform::GetDispatcher()) {
    d->InvokeAndWait(guarded);
  } else {
    // Without a dispatcher the work runs directly on the calling thread.
    guarded();
  }
}

void TProgressDisplay::CreateLevelControls(TSingleProgress* Level, int Index) {
  auto it = FInfos.find(Level);
  if (it == FInfos.end()) return;
  TProgressInfo& info = *it->second;
  info.FreeControls();
  // Set even if no control is made below, as for a nested level when only the combined progress is
  // shown. Otherwise ProgressStep would come back here at every step.
  info.ControlsCreated = true;
  if (info.Level < 2 || !FShowCombinedProgressOnly) {
    if (FShowCaption) {
      info.CaptionLabel = new TFileLabel(this);
      info.CaptionLabel->setFont(font());
      info.CaptionLabel->SetFileName(QString::fromStdString(Level->GetCaption()));
      info.CaptionLabel->show();
    }
    if (FShowProgressBar) {
      info.ProgressBar = new QProgressBar(this);
      // The percentage stands in the bar (its format shows the bar's own percentage; the first
      // row's bar holds the combined progress of all levels).
      info.ProgressBar->setTextVisible(FShowPercent);
      info.ProgressBar->setAlignment(Qt::AlignCenter);
      if (info.Level == 1) {
        // The first row shows the combined progress of all levels: a fine range of its own,
        // so that nested work (packing an archive, copying files) moves it step by step
        // instead of in the few steps of the top level.
        info.ProgressBar->setRange(0, kCombinedRange);
        info.ProgressBar->setValue(FProgress ? static_cast<int>(std::lround(FProgress->GetCombinedProgressInPercent() *
                                                                            float(kCombinedRange)))
                                             : 0);
      } else {
        info.ProgressBar->setRange(Level->GetMin(), Level->GetMax());
        info.ProgressBar->setValue(Level->GetProgress());
      }
      info.ProgressBar->show();
    }
  }
  LayoutLevel(Level, Index);
  // Paints at once instead of waiting for the event loop, which may not get a turn while the main
  // thread itself is working.
  if (info.CaptionLabel) info.CaptionLabel->repaint();
  if (info.ProgressBar) info.ProgressBar->repaint();
}

void TProgressDisplay::LayoutLevel(TSingleProgress* Level, int Index) {
  auto it = FInfos.find(Level);
  if (it == FInfos.end() || Index < 0) return;
  TProgressInfo& info = *it->second;
  // The place depends only on the index, so a level without controls still takes up an empty row.
  // With rows of 40 pixels, index 1 puts the caption at 40 and the bar at 56, and the next row
  // starts at 80.
  int t = ItemHeight() * Index;
  if (FShowCaption && info.CaptionLabel) {
    info.CaptionLabel->setGeometry(2, t, width() - 4, CaptionHeight());
    t += info.CaptionLabel->height();
  }
  if (FShowProgressBar && info.ProgressBar) info.ProgressBar->setGeometry(0, t, width(), FProgressBarHeight);
}

void TProgressDisplay::HandleAdded(TSingleProgress* Level) {
  const Snapshot s = Take(Level, false);
  OnMain([&] {
    auto info = std::make_unique<TProgressInfo>();
    info->CreatedAt = GetTickCount64();
    // The list already holds the new level when this event comes, so the count is its depth: 1 for
    // the first, which gets its controls right away.
    info->Level = s.Count;
    FInfos[Level] = std::move(info);
    if (s.Count == 1) CreateLevelControls(Level, s.Index);
    if (OnProgressAdded) OnProgressAdded(this, Level);
  });
}

void TProgressDisplay::ProgressStep(TSingleProgress* Level, int Index, float Combined) {
  auto it = FInfos.find(Level);
  if (it == FInfos.end()) return;
  TProgressInfo* info = it->second.get();
  // Age is checked only here, so a nested level that never reports a step of its own gets no row,
  // however long it lasts.
  if (!info->ControlsCreated && GetTickCount64() - info->CreatedAt > 1000) {
    CreateLevelControls(Level, Index);
    // CreateLevelControls is virtual and an override may replace the entry, so it is looked up
    // again.
    info = FInfos[Level].get();
  }
  if (QProgressBar* bar = info->ProgressBar) {
    int target = Level->GetProgress();
    if (info->Level == 1) target = static_cast<int>(std::lround(Combined * static_cast<float>(kCombinedRange)));
    // Saves the immediate repaint when the step does not move the bar.
    if (bar->value() != target) {
      bar->setValue(target);
      bar->repaint();
    }
  }
  const QString caption = QString::fromStdString(Level->GetCaption());
  if (info->CaptionLabel && info->CaptionLabel->FileName() != caption) {
    info->CaptionLabel->SetFileName(caption);
    info->CaptionLabel->repaint();
  }
  if (info->PercentLabel) {
    info->PercentLabel->setText(QString::asprintf("%.0f%%", static_cast<double>(Level->GetPercent())));
    info->PercentLabel->repaint();
  }
}

void TProgressDisplay::HandleProgress(TSingleProgress* Level) {
  Ref<platform::IDispatcher> d = platform::GetDispatcher();
  // The time stamp is shared by all levels. With an interval of 20 ms, worker steps at 100, 110
  // and 125 ms show the first and the third. A step that reaches the maximum skips this test, and
  // so do steps on the main thread. A step passed over does not fire OnProgress either.
  if (d && !d->IsMainThread() && Level && Level->GetProgress() < Level->GetMax()) {
    // A worker's step soon after the last one shown is passed over; the next shows the level
    // as it is then.
    const int64_t now = std::chrono::duration_cast<std::chrono::milliseconds>(
                            std::chrono::steady_clock::now().time_since_epoch())
                            .count();
    if (now - FLastWorkerStep.load() < WorkerStepInterval) return;
    FLastWorkerStep = now;
  }
  const Snapshot s = Take(Level, false);
  OnMain([&] {
    auto it = FInfos.find(Level);
    if (it != FInfos.end()) {
      ProgressStep(Level, s.Index, s.Combined);
      // The top row follows the nested work.
      if (it->second->Level > 1 && s.First && s.First != Level) ProgressStep(s.First, 0, s.Combined);
    }
    if (OnProgress) OnProgress(this, Level);
  });
}

void TProgressDisplay::HandleMinMax(TSingleProgress* Level) {
  OnMain([&] {
    // The first row keeps its fixed range of 0 to 1000, since its value is the combined fraction
    // and not the level's own position.
    if (auto it = FInfos.find(Level); it != FInfos.end() && it->second->ProgressBar && it->second->Level != 1) {
      it->second->ProgressBar->setRange(Level->GetMin(), Level->GetMax());
      it->second->ProgressBar->repaint();
    }
    if (OnMinMaxChanged) OnMinMaxChanged(this, Level);
  });
}

void TProgressDisplay::HandleCaption(TSingleProgress* Level) {
  OnMain([&] {
    if (auto it = FInfos.find(Level); it != FInfos.end() && it->second->CaptionLabel) {
      it->second->CaptionLabel->SetFileName(QString::fromStdString(Level->GetCaption()));
      it->second->CaptionLabel->repaint();
    }
    if (OnCaptionChanged) OnCaptionChanged(this, Level);
  });
}

void TProgressDisplay::HandleDelete(TSingleProgress* Level) {
  OnMain([&] {
    // Deletes the row's widgets too, on the main thread. Info gives null for the level by the time
    // OnProgressDelete is called.
    FInfos.erase(Level);
    if (OnProgressDelete) OnProgressDelete(this, Level);
  });
}

void TProgressDisplay::HandleDeleted() {
  const Snapshot s = Take(nullptr, true);
  OnMain([&] {
    // Closes the gap by giving each remaining level the row of its current index. LayoutLevel uses
    // the pointers only as keys into FInfos, so a level without an entry is passed over.
    for (int i = 0; i < static_cast<int>(s.Levels.size()); ++i) LayoutLevel(s.Levels[static_cast<size_t>(i)], i);
    repaint();
    if (OnProgressDeleted) OnProgressDeleted(this);
  });
}

}  // namespace qb::controls
