// The document walkers: the walk order, pausing while a player plays, restarting on content
// changes and new instances, items that leave the document during their work, the shutdown
// race, and the thumbnail thread on real pictures. The main thread is the test's own dispatcher,
// pumped by the test while it waits for the walker.
#include <gtest/gtest.h>

#include <QCoreApplication>

#include <atomic>
#include <chrono>
#include <thread>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <mutex>

#include <fstream>

#include "bitmap/JPEGTestUtil.h"
#include "common/TempFolders.h"
#include "document/DummySlideShowObject.h"
#include "document/MetaData.h"
#include "document/MetaDataMedia.h"
#include "document/ParallelSlideShowObject.h"
#include "document/SlideShow.h"
#include "document/SlideShowThumbnail.h"
#include "editor/DocumentWalkers.h"
#include "editor/EditorProgramFixture.h"
#include "editor/SlideShowDocumentImp.h"
#include "objects/PictureSlideShowObject.h"
#include "platform/Dispatcher.h"

namespace qb {
namespace {

// Runs the dispatcher's queue until Done answers true (fails the test after 60 s instead of
// hanging).
bool PumpUntil(const std::function<bool()>& Done) {
  Ref<platform::IDispatcher> d = platform::GetDispatcher();
  const auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(60);
  Event idle(true, false);
  while (!Done()) {
    if (std::chrono::steady_clock::now() > limit) return false;
    if (d->ProcessPending() == 0) idle.WaitFor(1);
  }
  return true;
}

// The item a walk step is about, taken on the main thread: the worker never touches the item.
class TItemInfo : public TObject {
  QB_CLASS(TItemInfo, TObject)
 public:
  TSlideShowObject* Obj = nullptr;
  std::string Name;  // the object's name in the test, taken while it lives
};

// A walker that records what it works on (on the worker) and what comes back (on the main
// thread), by the names the test gave the objects: they are taken on the main thread while the
// objects live, as a freed object's address may be the next object's. Gate holds the work on
// that item until Release is set.
class TRecordingWalker : public TsvcContiniousSlideShowWalker<IDocument> {
  QB_CLASS(TRecordingWalker, TsvcContiniousSlideShowWalker<IDocument>)
 public:
  void WorkOnItemInBackgroundThread(TWalkerThread*, ITreeItem*, bool& Notify, TObject*& Info) override {
    TSlideShowObject* o = static_cast<TItemInfo*>(Info)->Obj;
    {
      std::lock_guard lock(M);
      Worked.push_back(static_cast<TItemInfo*>(Info)->Name);
    }
    Notify = true;
    if (o && o == Gate.load()) {
      Entered.SetEvent();
      Release.WaitFor(INFINITE_WAIT);
      AbandonedAtRelease = WorkAbandoned();
    }
  }
  void AfterWorkOnItem(ITreeItem* Item, TObject*&) override { After.push_back(Name(SlideShowObjectOf(Item))); }
  void GetItemInfo(ITreeItem* Item, TObject*& Info) override {
    inherited::GetItemInfo(Item, Info);
    if (!Item) {
      ++WalksEnded;
      return;
    }
    if (!Info) Info = New<TItemInfo>();
    static_cast<TItemInfo*>(Info)->Obj = SlideShowObjectOf(Item);
    static_cast<TItemInfo*>(Info)->Name = Name(SlideShowObjectOf(Item));
  }
  std::vector<std::string> WorkedCopy() {
    std::lock_guard lock(M);
    return Worked;
  }
  TWalkerThread* Thread() const { return static_cast<TWalkerThread*>(WalkerThread()); }

  std::mutex M;
  std::string Name(TSlideShowObject* O) const { return NameOf ? NameOf(O) : "?"; }
  std::function<std::string(TSlideShowObject*)> NameOf;  // main thread
  std::vector<std::string> Worked;  // guarded by M
  std::vector<std::string> After;   // main thread
  int WalksEnded = 0;                     // main thread
  std::atomic<TSlideShowObject*> Gate{nullptr};
  std::atomic<bool> AbandonedAtRelease{false};  // what the gated item's work was told
  Event Entered{true, false};
  Event Release{true, false};
};

class DocumentWalkerTest : public test::EditorProgramTest {
 protected:
  DocumentWalkerTest() {
    Doc->DocumentNew();
    A = Add(Show()->Objects(), "A");
    P = Add(Show()->Objects(), "P", New<TParallelSlideShowObject>());
    P->CreateItems();
    P1 = Add(P->GetChildren(), "P1");
    P2 = Add(P->GetChildren(), "P2");
    C = Add(Show()->Objects(), "C");
    Show()->FreeUpdates();
  }
  ~DocumentWalkerTest() override {
    if (Walker) Walker->Release.SetEvent();
  }
  TSlideShow* Show() { return Doc->SlideShow(); }
  TSlideShowObject* Add(TSlideShowObjectList* List, const std::string& Name, TSlideShowObject* O = nullptr) {
    if (!O) O = New<TDummySlideShowObject>();
    List->Add(O);
    Names[O] = Name;
    return O;
  }
  std::string NameOf(TSlideShowObject* O) { return Names.count(O) ? Names[O] : "?"; }
  static std::string Seq(const std::vector<std::string>& Items) {
    std::string r;
    for (const std::string& n : Items) r += (r.empty() ? "" : " ") + n;
    return r;
  }
  void StartWalker(TSlideShowObject* Gate = nullptr) {
    Walker = Ref<TRecordingWalker>(New<TRecordingWalker>());
    Walker->Gate = Gate;
    Walker->NameOf = [this](TSlideShowObject* O) { return NameOf(O); };
    Walker->SetModel(static_cast<IDocument*>(Doc.get()));
    ASSERT_NE(Walker->Thread(), nullptr);
  }
  // Waits until the walker has ended Walks walks in all and sleeps.
  bool WaitForWalks(int Walks) {
    return PumpUntil([&] { return Walker->WalksEnded >= Walks && Walker->Thread()->State() == wtsSleeping; });
  }
  void NotifyDocument(const char* Channel) {
    Doc->GetNotificationBroker()->Notify(Channel, nullptr, nullptr);
  }

  Ref<TSlideShowDocument> Doc{New<TSlideShowDocument>()};
  std::map<TSlideShowObject*, std::string> Names;
  TSlideShowObject *A = nullptr, *P = nullptr, *P1 = nullptr, *P2 = nullptr, *C = nullptr;
  Ref<TRecordingWalker> Walker;
};

TEST_F(DocumentWalkerTest, WalksTheTreeInPreOrderWorkingOnTheWorkerAndReportingOnTheMainThread) {
  StartWalker();
  ASSERT_TRUE(WaitForWalks(1));
  EXPECT_EQ(Seq(Walker->WorkedCopy()), "A P P1 P2 C");
  EXPECT_EQ(Seq(Walker->After), "A P P1 P2 C");
  EXPECT_NE(Walker->Thread()->GetHandle(), std::this_thread::get_id());
}

TEST_F(DocumentWalkerTest, AtRestOnlyOnceAWalkHasEndedAndNoNewOneWaitsToStart) {
  StartWalker(P);
  ASSERT_TRUE(PumpUntil([&] { return Walker->Entered.IsSet(); }));
  EXPECT_FALSE(Walker->Thread()->AtRest());  // in work on P
  Walker->Release.SetEvent();
  ASSERT_TRUE(PumpUntil([&] { return Walker->Thread()->AtRest(); }));
  EXPECT_EQ(Walker->WalksEnded, 1);
  EXPECT_EQ(Seq(Walker->WorkedCopy()), "A P P1 P2 C");
  // A new walk is asked for: not at rest while it waits for the main thread to take it up,
  // although the thread still sleeps or has only just woken.
  Walker->Thread()->StartNewJob(nullptr);
  EXPECT_FALSE(Walker->Thread()->AtRest());
  ASSERT_TRUE(PumpUntil([&] { return Walker->Thread()->AtRest(); }));
  EXPECT_EQ(Walker->WalksEnded, 2);
  EXPECT_EQ(Seq(Walker->WorkedCopy()), "A P P1 P2 C A P P1 P2 C");
}

TEST_F(DocumentWalkerTest, APlayerStartPausesAfterTheCurrentItemAndItsStopGoesOnWithTheNext) {
  StartWalker(P);
  ASSERT_TRUE(PumpUntil([&] { return Walker->Entered.IsSet(); }));
  // Released from inside the pause's own wait, once the pause has been asked for.
  platform::GetDispatcher()->Post([&] { Walker->Release.SetEvent(); });
  NotifyDocument("SlideShowPlayerStarted");
  // The pause was acknowledged right after the item in work.
  EXPECT_EQ(Seq(Walker->WorkedCopy()), "A P");
  NotifyDocument("SlideShowPlayerStopped");
  ASSERT_TRUE(WaitForWalks(1));
  EXPECT_EQ(Seq(Walker->WorkedCopy()), "A P P1 P2 C");
}

TEST_F(DocumentWalkerTest, APauseWhileAsleepWorksOnTheFirstItemBeforeItHolds) {
  StartWalker();
  ASSERT_TRUE(WaitForWalks(1));
  NotifyDocument("SlideShowPlayerStarted");
  EXPECT_EQ(Seq(Walker->WorkedCopy()), "A P P1 P2 C A");
  NotifyDocument("SlideShowPlayerStopped");
  ASSERT_TRUE(WaitForWalks(2));
  EXPECT_EQ(Seq(Walker->WorkedCopy()), "A P P1 P2 C A P P1 P2 C");
}

TEST_F(DocumentWalkerTest, ContentChangesRestartTheWalkButTheWalkersOwnThumbnailChangeDoesNot) {
  struct Case {
    const char* Name;
    TUpdateType Type;
    TUpdateItemMoreInfo More;
    bool ByWalker;
    bool Restarts;
  } cases[] = {
      {"text edited", utModified, UpdateItemMoreSet(uimContentChanged), false, true},
      {"full update", utModified, UpdateItemMoreSet(uimFullUpdate), false, true},
      {"added", utAdded, 0, false, true},
      {"inserted", utInserted, 0, false, true},
      {"duration only", utModified, UpdateItemMoreSet(uimDurationChanged), false, false},
      {"deleted", utDeleted, 0, false, false},
      {"moved", utMoved, 0, false, false},
      {"walker's thumbnail", utModified, UpdateItemMoreSet(uimThumbnailChanged), true, false},
      {"walker's content change", utModified, UpdateItemMoreSet(uimContentChanged), true, false},
  };
  Ref<TRecordingWalker> walker(New<TRecordingWalker>());
  for (const Case& c : cases) {
    Show()->Updates().Add(c.ByWalker ? walker.get() : nullptr, A, c.Type, c.More);
    EXPECT_EQ(UpdatesRestartWalk(static_cast<IDocument*>(Doc.get()), walker.get()), c.Restarts) << c.Name;
    Show()->FreeUpdates();
  }

  // End to end: the text edit walks again from the first item, the walker's own change does not.
  StartWalker();
  ASSERT_TRUE(WaitForWalks(1));
  P1->Change(UpdateItemMoreSet(uimThumbnailChanged), Walker.get());
  C->Change(UpdateItemMoreSet(uimContentChanged), nullptr);
  ASSERT_TRUE(WaitForWalks(2));
  EXPECT_EQ(Seq(Walker->WorkedCopy()), "A P P1 P2 C A P P1 P2 C");
}

TEST_F(DocumentWalkerTest, AnItemRemovedDuringItsWorkIsDroppedAndTheWalkStartsAgain) {
  StartWalker(P1);
  ASSERT_TRUE(PumpUntil([&] { return Walker->Entered.IsSet(); }));
  TSlideShowObjectList* kids = P->GetChildren();
  kids->Delete(kids->IndexOf(P1), false);
  Owned<TSlideShowObject> removed(P1);
  Walker->Gate = nullptr;
  Walker->Release.SetEvent();
  ASSERT_TRUE(WaitForWalks(1));
  EXPECT_EQ(Seq(Walker->WorkedCopy()), "A P P1 A P P2 C");
  EXPECT_EQ(Seq(Walker->After), "A P A P P2 C");  // nothing comes back for the removed one
}

TEST_F(DocumentWalkerTest, AnEmptyNewInstanceLeavesTheThreadAsleep) {
  StartWalker(P);
  ASSERT_TRUE(PumpUntil([&] { return Walker->Entered.IsSet(); }));
  Doc->DocumentNew();
  Walker->Release.SetEvent();
  ASSERT_TRUE(PumpUntil([&] { return Walker->Thread()->State() == wtsSleeping; }));
  EXPECT_EQ(Seq(Walker->WorkedCopy()), "A P");
  EXPECT_EQ(Seq(Walker->After), "A");  // the item in work left with the old instance
  // An added object wakes it again.
  TSlideShowObject* d = Add(Show()->Objects(), "D");
  Show()->Updates().Add(nullptr, d, utAdded, 0);
  Show()->SlideShowModified();
  ASSERT_TRUE(WaitForWalks(2));
  EXPECT_EQ(Seq(Walker->WorkedCopy()), "A P D");
}

TEST_F(DocumentWalkerTest, ShutdownAbandonsTheItemInWorkAndAfterItNothingComesBack) {
  StartWalker(A);
  ASSERT_TRUE(PumpUntil([&] { return Walker->Entered.IsSet(); }));
  EXPECT_FALSE(WorkAbandoned()) << "the main thread's own work is never abandoned";
  Walker->Thread()->Shutdown();
  Walker->Release.SetEvent();
  Walker->Thread()->WaitFor();
  // A decode running in the item's work stops early (it asks between its rows), and its
  // result is not handed over.
  EXPECT_TRUE(Walker->AbandonedAtRelease);
  EXPECT_EQ(Seq(Walker->WorkedCopy()), "A");
  EXPECT_TRUE(Walker->After.empty());
}

TEST_F(DocumentWalkerTest, ShutdownReturnsEvenWhenTheThreadPostsItsCallJustAfterTheLastLook) {
  // The thread is held between marking itself synchronising and posting its main-thread call
  // until Shutdown has had its one look at the queue; WaitFor must still run the call.
  for (int round = 0; round < 1000; ++round) {
    Event reached(true, false), shutDown(true, false);
    TWalkerThread::SetBeforeSynchronizeHook([&] {
      reached.SetEvent();
      shutDown.WaitFor(INFINITE_WAIT);
    });
    Ref<TsvcContiniousSlideShowWalker<IDocument>> walker(New<TsvcContiniousSlideShowWalker<IDocument>>());
    walker->SetModel(static_cast<IDocument*>(Doc.get()));
    reached.WaitFor(INFINITE_WAIT);
    TWalkerThread::SetBeforeSynchronizeHook({});
    IWalkerThread* thread = walker->WalkerThread();
    thread->Shutdown();
    shutDown.SetEvent();
    thread->WaitFor();
    ASSERT_EQ(static_cast<TWalkerThread*>(thread)->State(), wtsTerminationAcknowledged) << round;
  }
}

// ---- the thumbnail thread on real pictures

class TCountingThumbnailThread : public TsvcThumbnailThread {
  QB_CLASS(TCountingThumbnailThread, TsvcThumbnailThread)
 public:
  void GetItemInfo(ITreeItem* Item, TObject*& Info) override {
    inherited::GetItemInfo(Item, Info);
    if (!Item) ++WalksEnded;
  }
  int WalksEnded = 0;
};

class ThumbnailThreadTest : public test::EditorProgramTest {
 public:
  static void WriteJpeg(const std::string& File, int W, int H, uint8_t Grey) {
    const std::vector<uint8_t> bytes = test::FlatJPEG(W, H, Grey);
    std::ofstream(File, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                               static_cast<std::streamsize>(bytes.size()));
  }
  void OnModified(IChangeNotification*) {
    const TUpdateList& updates = Doc->SlideShow()->Updates();
    for (int32_t i = 0; i < updates.Count(); ++i) {
      const TUpdateItem& u = updates.Item(i);
      if (u.Sender == Service.get() && (u.More & UpdateItemMoreSet(uimThumbnailChanged)))
        ++Changes[SlideShowObjectOf(u.SlideShowObject.get())];
    }
  }
  test::TempDir Dir{"thumbs"};
  Ref<TSlideShowDocument> Doc{New<TSlideShowDocument>()};
  Ref<TCountingThumbnailThread> Service;
  std::map<TSlideShowObject*, int> Changes;
};

TEST_F(ThumbnailThreadTest, PicturesGetThumbnailsAndSizesOnceAndUpToDateOnesSendNothing) {
  Doc->DocumentNew();
  std::vector<TPictureSlideShowObject*> pictures;
  const std::pair<int, int> sizes[] = {{640, 480}, {300, 500}};
  for (int i = 0; i < 2; ++i) {
    const std::string file = Dir.Dir("") + "p" + std::to_string(i) + ".jpg";
    WriteJpeg(file, sizes[i].first, sizes[i].second, static_cast<uint8_t>(60 + 100 * i));
    auto* p = New<TPictureSlideShowObject>();
    p->SetFilename(file);
    Doc->SlideShow()->Objects()->Add(p);
    pictures.push_back(p);
  }
  Doc->SlideShow()->FreeUpdates();
  for (TPictureSlideShowObject* p : pictures) {
    Owned<TSlideShowThumbnailInfo> job(New<TSlideShowThumbnailInfo>());
    ASSERT_TRUE(job->Init(p));
    EXPECT_FALSE(Query<IThumbnail>(p->AsIInterface())->IsThumbnailUpToDate(job.get()));
  }
  Doc->GetNotificationBroker()->GetBroker("SlideShowModified")->AddCallback(
      TChangeNotifyCallback(this, &ThumbnailThreadTest::OnModified), nullptr);
  Service = Ref<TCountingThumbnailThread>(New<TCountingThumbnailThread>());
  Service->SetModel(static_cast<IDocument*>(Doc.get()));
  auto* thread = static_cast<TWalkerThread*>(Service->WalkerThread());
  ASSERT_TRUE(PumpUntil([&] { return Service->WalksEnded >= 1 && thread->State() == wtsSleeping; }));
  for (int i = 0; i < 2; ++i) {
    TPictureSlideShowObject* p = pictures[i];
    Owned<TSlideShowThumbnailInfo> job(New<TSlideShowThumbnailInfo>());
    ASSERT_TRUE(job->Init(p));
    EXPECT_TRUE(Query<IThumbnail>(p->AsIInterface())->IsThumbnailUpToDate(job.get())) << i;
    Ref<IInterface> container;
    Ref<IMetaDataContainerLock> lock =
        Query<IThreadSafeContainer>(p->AsIInterface())->GetContainerThreadSafe(IOriginalImageSizeMetaData::IID, container);
    Ref<IOriginalImageSizeMetaData> size = Query<IOriginalImageSizeMetaData>(container);
    ASSERT_NE(size, nullptr);
    EXPECT_TRUE(size->GetOriginalSizeAvailable()) << i;
    EXPECT_EQ(size->GetOriginalWidth(), sizes[i].first) << i;
    EXPECT_EQ(size->GetOriginalHeight(), sizes[i].second) << i;
    EXPECT_EQ(Changes[p], 1) << i;
  }
  // A second walk finds both up to date.
  thread->StartNewJob(nullptr);
  ASSERT_TRUE(PumpUntil([&] { return Service->WalksEnded >= 2 && thread->State() == wtsSleeping; }));
  EXPECT_EQ(Changes[pictures[0]], 1);
  EXPECT_EQ(Changes[pictures[1]], 1);
  Doc->GetNotificationBroker()->GetBroker("SlideShowModified")->RemoveCallback(
      TChangeNotifyCallback(this, &ThumbnailThreadTest::OnModified));
  Service = nullptr;
}

// A picture written anew on disk while its show is open, in place or by a file renamed over it
// (as editors save): its thumbnail and size are made again from the new file by themselves; the
// replacing file is watched in its turn.
TEST_F(ThumbnailThreadTest, APictureChangedOnDiskGetsItsThumbnailAgain) {
  Doc->DocumentNew();
  const std::string file = Dir.Dir("") + "Strand-Abend.jpg";
  WriteJpeg(file, 640, 480, 60);
  auto* p = New<TPictureSlideShowObject>();
  p->SetFilename(file);
  Doc->SlideShow()->Objects()->Add(p);
  Doc->SlideShow()->FreeUpdates();
  Doc->GetNotificationBroker()
      ->GetBroker("SlideShowModified")
      ->AddCallback(TChangeNotifyCallback(this, &ThumbnailThreadTest::OnModified), nullptr);
  Service = Ref<TCountingThumbnailThread>(New<TCountingThumbnailThread>());
  Service->SetModel(static_cast<IDocument*>(Doc.get()));
  auto* thread = static_cast<TWalkerThread*>(Service->WalkerThread());
  const auto madeAgain = [&](int Times) {
    return PumpUntil([&] {
      QCoreApplication::processEvents();
      return Changes[p] == Times && thread->State() == wtsSleeping;
    });
  };
  const auto size = [&] {
    Ref<IInterface> container;
    Ref<IMetaDataContainerLock> lock = Query<IThreadSafeContainer>(p->AsIInterface())
                                           ->GetContainerThreadSafe(IOriginalImageSizeMetaData::IID, container);
    Ref<IOriginalImageSizeMetaData> s = Query<IOriginalImageSizeMetaData>(container);
    return s ? std::pair{s->GetOriginalWidth(), s->GetOriginalHeight()} : std::pair{0, 0};
  };
  ASSERT_TRUE(madeAgain(1));
  EXPECT_EQ(Service->WatchedFiles(), std::vector<std::string>{file});
  const struct {
    const char* How;
    int Width, Height;
    bool Renamed;
  } cases[] = {{"written in place", 300, 500, false},
               {"replaced by a file renamed over it", 800, 200, true},
               {"the replacing file written in place", 120, 90, false}};
  int times = 1;
  for (const auto& c : cases) {
    if (c.Renamed) {
      WriteJpeg(file + ".new", c.Width, c.Height, 200);
      std::filesystem::rename(file + ".new", file);
    } else {
      WriteJpeg(file, c.Width, c.Height, 120);
    }
    ASSERT_TRUE(madeAgain(++times)) << c.How;
    EXPECT_EQ(size(), std::pair(c.Width, c.Height)) << c.How;
    Owned<TSlideShowThumbnailInfo> job(New<TSlideShowThumbnailInfo>());
    ASSERT_TRUE(job->Init(p));
    EXPECT_TRUE(Query<IThumbnail>(p->AsIInterface())->IsThumbnailUpToDate(job.get())) << c.How;
  }
  Doc->GetNotificationBroker()
      ->GetBroker("SlideShowModified")
      ->RemoveCallback(TChangeNotifyCallback(this, &ThumbnailThreadTest::OnModified));
  Service = nullptr;
}

// An object that says where its thumbnail may be made and records the thread that made it.
std::atomic<bool> gThreadSafe{true};
std::mutex gMadeLock;
std::vector<std::thread::id> gMadeOn;

class TThreadAwareObject : public Implements<TDummySlideShowObject, IThumbnail> {
  QB_CLASS(TThreadAwareObject, TDummySlideShowObject)
 public:
  bool HasThumbnail() override { return Made; }
  bool SaveThumbnailToStream(IKVFStream*) override { return true; }
  bool LoadThumbnailFromToStream(IKVFStream*) override { return true; }
  void FreeThumbnail() override { Made = false; }
  bool CanCreateThumbnailThreadSave() override { return gThreadSafe; }
  Ref<IBitmap32> Thumbnail32Int(int32_t, int32_t) override { return nullptr; }
  bool ThumbnailCreated() override { return Made; }
  uint32_t GetThumbnailAge() override { return Made ? 1 : 0; }
  bool IsThumbnailUpToDate(TSlideShowThumbnailInfo*) override { return Made; }
  bool CreateThumbnail(TSlideShowThumbnailInfo*) override {
    std::lock_guard lock(gMadeLock);
    gMadeOn.push_back(std::this_thread::get_id());
    Made = true;
    return true;
  }
  void AssignThumbnail(IThumbnail* Source) override {
    if (auto* s = dynamic_cast<TThreadAwareObject*>(SlideShowObjectOf(Source))) Made = s->Made;
  }
  bool Made = false;
};

TEST_F(ThumbnailThreadTest, AnObjectThatCannotWorkOnAThreadGetsItsThumbnailFromTheMainThread) {
  for (const bool threadSafe : {true, false}) {
    gThreadSafe = threadSafe;
    gMadeOn.clear();
    Doc->DocumentNew();
    auto* o = New<TThreadAwareObject>();
    Doc->SlideShow()->Objects()->Add(o);
    Service = Ref<TCountingThumbnailThread>(New<TCountingThumbnailThread>());
    Service->SetModel(static_cast<IDocument*>(Doc.get()));
    auto* thread = static_cast<TWalkerThread*>(Service->WalkerThread());
    ASSERT_TRUE(PumpUntil([&] { return Service->WalksEnded >= 1 && thread->State() == wtsSleeping; }));
    EXPECT_TRUE(o->Made) << threadSafe;
    ASSERT_EQ(gMadeOn.size(), 1u) << threadSafe;
    EXPECT_EQ(gMadeOn[0] == std::this_thread::get_id(), !threadSafe) << threadSafe;
    Service = nullptr;
  }
}

}  // namespace
}  // namespace qb
