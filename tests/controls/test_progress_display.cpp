/*
 * Checks how a progress display turns the nested levels of a TProgress into rows of caption and
 * bar. A fixture joins a display of fixed size and font to a progress under a hand-driven clock,
 * so the one-second delay of deeper levels is tested without waiting. Calls go in at the progress
 * or its levels, and the checks read the controls the display made for a level. Two tests step a
 * level from a worker thread, and there the main thread has to keep processing the dispatcher
 * until the worker is done.
 */
#include <gtest/gtest.h>

#include <QFont>
#include <QProgressBar>

#include <atomic>
#include <memory>
#include <thread>

#include "controls/FileLabel.h"
#include "controls/ProgressDisplay.h"
#include "core/Clock.h"
#include "core/InterfaceFactory.h"
#include "platform/Dispatcher.h"

namespace test_progress_display {

using namespace qb;
using namespace qb::controls;

namespace {

// The member order matters: the clock is installed before the progress and the display exist, and
// destruction runs backwards, so the display goes first, while the progress it is connected to
// still lives.
struct Fixture {
  Fixture() {
    // The pixel heights expected in the tests depend on the font, so its size is fixed instead of
    // taken from the system.
    QFont f = Display->font();
    f.setPixelSize(11);
    Display->setFont(f);
    Display->resize(300, 200);
    Display->SetProgress(Progress.get());
  }
  ManualClock Clock{1000};
  ScopedClock UseClock{Clock};
  Owned<TProgress> Progress{New<TProgress>()};
  std::unique_ptr<TProgressDisplay> Display = std::make_unique<TProgressDisplay>();

  const TProgressInfo* Info(TSingleProgress* l) const { return Display->Info(l); }
  int BarTop(TSingleProgress* l) const { return Info(l)->ProgressBar->y(); }
};

}  // namespace

TEST(ProgressDisplay, RowsAppearAtOnceForTheFirstLevelAndAfterASecondForDeeperOnes) {
  Fixture f;
  EXPECT_EQ(f.Display->ItemHeight(), 39);
  TSingleProgress* top = f.Progress->AddProgress(0, 4, "");
  ASSERT_NE(f.Info(top), nullptr);
  top->SetCaption("Bauen");
  ASSERT_NE(f.Info(top)->ProgressBar, nullptr);
  EXPECT_EQ(f.Info(top)->CaptionLabel->geometry(), QRect(2, 0, 296, 15));
  EXPECT_EQ(f.BarTop(top), 15);
  EXPECT_EQ(f.Info(top)->ProgressBar->width(), 300);
  EXPECT_EQ(f.Info(top)->CaptionLabel->FileName(), "Bauen");

  // A short second level never gets a row.
  TSingleProgress* quick = f.Progress->AddProgress(0, 10, "");
  // 999 ms after the level was added is just short of the second. The step that follows gives the
  // display its chance to make a row.
  f.Clock.AdvanceMs(999);
  quick->SetProgress(5);
  EXPECT_EQ(f.Info(quick)->ProgressBar, nullptr);
  EXPECT_EQ(f.Info(quick)->CaptionLabel, nullptr);
  f.Progress->DeleteProgress(quick, true);
  EXPECT_EQ(f.Info(quick), nullptr);

  // A second level that runs longer than a second shows in the second row.
  TSingleProgress* files = f.Progress->AddProgress(0, 10, "");
  files->SetCaption("/home/anna/bilder/img.jpg");
  // Added at 1999, stepped at 3000: 1001 ms, just past the limit.
  f.Clock.AdvanceMs(1001);
  files->SetProgress(5);
  ASSERT_NE(f.Info(files)->ProgressBar, nullptr);
  EXPECT_EQ(f.Info(files)->CaptionLabel->y(), 39);
  EXPECT_EQ(f.BarTop(files), 39 + 15);
  EXPECT_EQ(f.Info(files)->ProgressBar->value(), 5);
  // The first row shows the combined fraction, 0/4 + (5/10) x 1/4 = 12.5 %, on a fine range of
  // its own (not in the top level's four steps), with the percentage in the bar.
  QProgressBar* first = f.Info(top)->ProgressBar;
  // 12.5 % is written as 125/1000 of whatever range the bar has. The text drops the half and reads
  // 12%.
  EXPECT_EQ(first->value() - first->minimum(), 125 * (first->maximum() - first->minimum()) / 1000);
  EXPECT_TRUE(first->isTextVisible());
  EXPECT_EQ(first->text().toStdString(), "12%");
  top->SetProgress(2);
  EXPECT_EQ(first->text().toStdString(), "62%");  // (2 + 0.5) / 4
  EXPECT_EQ(f.Info(files)->ProgressBar->text().toStdString(), "50%");  // the level's own

  // Deleting the first level moves the second row up.
  f.Progress->DeleteProgress(top, true);
  EXPECT_EQ(f.Info(files)->CaptionLabel->y(), 0);
  EXPECT_EQ(f.BarTop(files), 15);
}

TEST(ProgressDisplay, CombinedOnlyAndHiddenBarsKeepOneRowOfControls) {
  Fixture f;
  f.Display->SetShowCombinedProgressOnly(true);
  TSingleProgress* top = f.Progress->AddProgress(0, 2, "A");
  TSingleProgress* sub = f.Progress->AddProgress(0, 2, "B");
  // Two seconds rule out the delay as the reason why the second level has no controls.
  f.Clock.AdvanceMs(2000);
  sub->SetProgress(1);
  EXPECT_EQ(f.Info(sub)->ProgressBar, nullptr);
  EXPECT_EQ(f.Info(sub)->CaptionLabel, nullptr);
  EXPECT_EQ(f.Info(top)->ProgressBar->text().toStdString(), "25%");  // 0 + 0.5 x 1/2

  Fixture g;
  g.Display->SetShowProgressBar(false);
  // Without the bar a row is 39 - 19 = 20 pixels lower.
  EXPECT_EQ(g.Display->ItemHeight(), 19);
  g.Progress->AddProgress(0, 2, "A");
  TSingleProgress* level = g.Progress->AddProgress(0, 2, "B");
  g.Clock.AdvanceMs(1500);
  level->SetProgress(1);
  const TFileLabel* label = g.Info(level)->CaptionLabel;
  ASSERT_NE(label, nullptr);
  level->SetProgress(2);
  EXPECT_EQ(g.Info(level)->CaptionLabel, label);  // made once, not remade at every step
}

TEST(ProgressDisplay, AProgressOutlivingTheDisplayNeverCallsIntoIt) {
  Fixture f;
  int finished = 0, cancelled = 0;
  f.Display->OnProgressFinished = [&](TProgressDisplay*) { ++finished; };
  f.Display->OnProgressCancel = [&](TProgressDisplay*) { ++cancelled; };
  f.Progress->Finished();
  f.Progress->Cancel();
  // One call each; the same sum at the end proves that neither handler ran again.
  EXPECT_EQ(finished + cancelled, 2);

  f.Display->DisconnectProgress();
  EXPECT_FALSE(f.Progress->OnFinished);
  EXPECT_FALSE(f.Progress->OnCancel);
  EXPECT_FALSE(f.Progress->OnProgressAdded);
  // Connected again, so that the destructor has handlers to remove.
  f.Display->SetProgress(f.Progress.get());
  TSingleProgress* level = f.Progress->AddProgress(0, 5, "x");
  f.Display.reset();  // the destructor disconnects as well
  EXPECT_FALSE(f.Progress->OnProgress);
  level->SetProgress(3);
  f.Progress->Finished();
  f.Progress->Cancel();
  f.Progress->DeleteProgress(level, true);
  EXPECT_EQ(finished + cancelled, 2);
}

TEST(ProgressDisplay, WorkerThreadEventsRunOnTheMainThreadWhileTheWorkerWaits) {
  UnitScope units{&InterfaceFactoryUnit, &platform::DispatcherUnit};
  Fixture f;
  const std::thread::id main = std::this_thread::get_id();
  // Atomic because a handler called on the wrong thread would write it from the worker.
  std::atomic<bool> offMain{false};
  f.Display->OnProgress = [&](TProgressDisplay*, TSingleProgress*) {
    if (std::this_thread::get_id() != main) offMain = true;
  };
  std::atomic<bool> done{false};
  int seenAfterDelete = -1;
  std::thread worker([&] {
    TSingleProgress* level = f.Progress->AddProgress(0, 100, "Kopieren");
    for (int i = 1; i <= 100; ++i) level->SetProgress(i);
    f.Progress->DeleteProgress(level, true);
    // Read on the worker right after the delete: 0 shows that the level had already left the list
    // when DeleteProgress returned. The main thread reads the variable only after the join.
    seenAfterDelete = static_cast<int>(f.Progress->Progresses().LockedElement()->Count());
    done = true;
  });
  // The worker's calls wait for the main thread, so joining without processing them first would
  // block both threads for good.
  Ref<platform::IDispatcher> d = platform::GetDispatcher();
  while (!done) d->ProcessPending();
  worker.join();
  EXPECT_FALSE(offMain);
  EXPECT_EQ(seenAfterDelete, 0);
}

// A worker's steps may be passed over while they come fast, but the step that completes a level
// always shows, and a step on the main thread shows at once.
TEST(ProgressDisplay, AWorkersCompletingStepAlwaysShows) {
  UnitScope units{&InterfaceFactoryUnit, &platform::DispatcherUnit};
  Fixture f;
  TSingleProgress* level = f.Progress->AddProgress(0, 5000, "Kopieren");
  std::atomic<bool> done{false};
  std::thread worker([&] {
    for (int i = 1; i <= 5000; ++i) level->SetProgress(i);
    done = true;
  });
  Ref<platform::IDispatcher> d = platform::GetDispatcher();
  while (!done) d->ProcessPending();
  worker.join();
  // Delivers what the worker may have left queued between the last pass of the loop and its end.
  d->ProcessPending();
  QProgressBar* bar = f.Info(level)->ProgressBar;
  ASSERT_NE(bar, nullptr);
  EXPECT_EQ(bar->value(), bar->maximum());  // the last step, complete
  level->SetProgress(10);
  // Going back from 5000 to 10 must show without another ProcessPending, as this step is made on
  // the main thread.
  EXPECT_EQ(bar->value(), bar->minimum() + (bar->maximum() - bar->minimum()) * 10 / 5000);
  f.Progress->DeleteProgress(level, true);
}

}  // namespace test_progress_display
