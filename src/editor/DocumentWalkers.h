#pragma once
// Document walkers: a worker thread visits every object of the open document, one after
// another, and lets the walker service work on each. Walking the tree and every touch of the
// live document happen on the main thread through synchronised calls (the dispatcher's
// InvokeAndWait); only the work on a private copy runs on the worker.
//
// The continuous walker starts again when the document's content changes and pauses while a
// player plays ("SlideShowPlayerStarted"/"SlideShowPlayerStopped" on the document's broker).
// The thumbnail thread makes the thumbnails that are missing or out of date.
#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "core/NotificationBroker.h"
#include "editor/EditorServiceRegistration.h"
#include "platform/Threads.h"
#include "streams/plugins/MainApplication.h"
#include "streams/tree/TreeIntf.h"

class QFileSystemWatcher;
class QTimer;

namespace qb {

enum TWalkerThreadState : uint8_t { wtsWorking, wtsSleeping, wtsSynchronizing, wtsTerminationAcknowledged };

struct IWalkerThread : IInterface {
  QB_INTERFACE(IWalkerThread, IInterface, "{4F241F06-ABE1-44DD-9388-A80BA686AC10}")
  // Starts a walk from Item (nil: the first item) and wakes the thread.
  virtual void StartNewJob(ITreeItem* Item) = 0;
  // Ends the thread: it leaves every wait it can be in.
  virtual void Shutdown() = 0;
  // Returns once the thread has ended; on the main thread it keeps running the main-thread
  // calls the thread posts meanwhile.
  virtual void WaitFor() = 0;
  virtual std::thread::id GetHandle() = 0;
  // Enter false: the thread goes on. Enter true: the thread pauses at its next pause point; with
  // Wait the call wakes a sleeping thread and returns once it has paused, running the thread's
  // main-thread calls meanwhile (main thread only).
  virtual void Pause(bool Enter, bool Wait) = 0;
};

// The editor's service that keeps the document's thumbnails up to date (no operations).
struct IsvcThumbnailThread : IInterface {
  QB_INTERFACE(IsvcThumbnailThread, IInterface, "{0E6C2776-4D4E-45DD-B938-CD40283C430F}")
};

class TWalkerThread;

// Where an item hangs in a tree: the identity and index of the item and of each of its parents,
// from the top. Only identities are kept (nothing counted, nothing to dereference), so a place
// stays harmless when its items are freed.
struct TTreePlace {
  std::vector<std::pair<const void*, int32_t>> Steps;
  bool Empty() const noexcept { return Steps.empty(); }
};
// The place of a live item (empty for nil).
TTreePlace TreePlaceOf(ITreeItem* Item);
// The item at Place when it still hangs there (a moved index is searched among its siblings);
// nil when it left the tree.
Ref<ITreeItem> FindTreePlace(ITree* Tree, const TTreePlace& Place);

// What a walker thread asks of its service. The item information is a TObject the service
// makes and fills (GetItemInfo) and the thread keeps and frees.
class TDocumentWalkerOwner {
 public:
  virtual ~TDocumentWalkerOwner() = default;
  // Main thread, before the work on an item.
  virtual void BeforeWorkOnItem(ITreeItem* Item, TObject*& Info) = 0;
  // Worker thread: Notify true asks for AfterWorkOnItem. Item tells which item it is but must
  // not be used here (the main thread may remove and free it meanwhile): the work uses Info.
  virtual void WorkOnItemInBackgroundThread(TWalkerThread* Thread, ITreeItem* Item, bool& Notify, TObject*& Info) = 0;
  // Main thread, after the work when Notify was true.
  virtual void AfterWorkOnItem(ITreeItem* Item, TObject*& Info) = 0;
  // Main thread: prepares Info for Item (clears it when Item is nil).
  virtual void GetItemInfo(ITreeItem* Item, TObject*& Info) = 0;
};

// A thread object counted like an interface: the running body holds a reference, so the object
// lives until the body has returned even when everybody else let it go.
class TInterfacedThread : public TInterfacedObject {
  QB_CLASS(TInterfacedThread, TInterfacedObject)
 public:
  ~TInterfacedThread() override;
  // Starts the body (once).
  void Start();
  bool Terminated() const noexcept { return FTerminated.load(); }
  void Terminate() noexcept { FTerminated = true; }
  // Set once the body has returned.
  bool Finished() const { return FFinished.IsSet(); }

 protected:
  virtual void Execute() = 0;
  // Joins the thread once the body has ended; on the main thread runs pending main-thread calls
  // in 20-ms steps meanwhile.
  void WaitForThread();
  std::thread::id ThreadId() const noexcept { return FThreadId; }

 private:
  std::thread FThread;
  std::thread::id FThreadId;
  std::atomic<bool> FTerminated{false};
  Event FFinished{true, false};
};

class TWalkerThread : public Implements<TInterfacedThread, IWalkerThread> {
  QB_CLASS(TWalkerThread, TInterfacedThread)
 public:
  TWalkerThread(TDocumentWalkerOwner* Owner, IDocument* Document);
  ~TWalkerThread() override;

  // ---- IWalkerThread
  void StartNewJob(ITreeItem* Item) override;
  void Shutdown() override;
  void WaitFor() override { WaitForThread(); }
  std::thread::id GetHandle() override { return ThreadId(); }
  void Pause(bool Enter, bool Wait) override;

  // Main thread: stops the walk; the thread goes to sleep after the current item.
  void StopJob();
  // Runs Proc on the main thread and waits for it; false (Proc not run) when the main loop has
  // ended, which ends the thread.
  bool Synchronize(const std::function<void()>& Proc);
  TWalkerThreadState State();
  // True while the thread sleeps and no walk waits to start: the last walk has ended, and the
  // heap its pictures left free has been given back.
  bool AtRest();

  // Test hook: runs on the worker after it marked itself synchronising, before it posts the
  // main-thread call of the next item.
  static void SetBeforeSynchronizeHook(std::function<void()> Hook);

 protected:
  void Execute() override;

 private:
  bool SetState(TWalkerThreadState Value);
  void HonourPause();
  // Main thread: the next item after the current one (the pending start item when one is set),
  // with its information; nil at the end.
  ITreeItem* GetNextItem(bool HasItem, bool Notify);

  TDocumentWalkerOwner* FOwner;  // not counted: the service owns the thread
  Ref<IDocument> FDocument;
  // The item in work, never counted nor used on the worker: the document may free it any time.
  // The main thread finds it again by its place (FCurrentPlace) before it touches it.
  ITreeItem* FCurrentItem = nullptr;
  TTreePlace FCurrentPlace;         // main thread (while the worker waits for it)
  TTreePlace FStartFromPlace;       // under FJobLock
  bool FStartPending = false;       // under FJobLock
  std::mutex FJobLock;
  std::atomic<bool> FStopJob{false};
  std::atomic<bool> FEnterPause{false};
  TObject* FInfo = nullptr;  // owned
  Event FNewJobEvent{false, false};
  Event FEnterPauseEvent{true, false};
  Event FWaitPauseEvent{true, false};
  Event FPauseAcknowledgedEvent{true, false};
  std::mutex FStateLock;
  TWalkerThreadState FThreadState = wtsWorking;
};

// The pre-order successor of Item in Tree (the first item for nil); nil after the last.
Ref<ITreeItem> NextTreeItem(ITree* Tree, ITreeItem* Item);

// The walker services: the model is the document (T), the thread starts when it is set.
template <class T>
class TsvcDocumentWalker : public TsvcAbstractModel<T>, public TDocumentWalkerOwner {
 public:
  static const MetaClass& StaticClass() {
    static const TypedMeta<TsvcDocumentWalker> meta("TsvcDocumentWalker<T>", &TsvcAbstractModel<T>::StaticClass());
    return meta;
  }
  const MetaClass& ClassType() const override { return StaticClass(); }

  void BeforeDestruction() override {
    StopWalking();
    TsvcAbstractModel<T>::BeforeDestruction();
  }

  virtual Ref<IDocument> GetDocument() { return Query<IDocument>(this->FModel); }
  void BeforeWorkOnItem(ITreeItem*, TObject*&) override {}
  void WorkOnItemInBackgroundThread(TWalkerThread*, ITreeItem*, bool& Notify, TObject*&) override { Notify = false; }
  void AfterWorkOnItem(ITreeItem*, TObject*&) override {}
  void GetItemInfo(ITreeItem* Item, TObject*& Info) override {
    if (!Item && Info) {
      Info->Free();
      Info = nullptr;
    }
  }
  IWalkerThread* WalkerThread() const noexcept { return FWalkerThread.get(); }

 protected:
  void ModelChanged() override {
    if (FWalkerThread) return;  // the model is set once per service
    Ref<IDocument> document = GetDocument();
    if (!document) return;
    Ref<TWalkerThread> thread(New<TWalkerThread>(static_cast<TDocumentWalkerOwner*>(this), document.get()));
    FWalkerThread = Ref<IWalkerThread>(thread.get());
    FBroker = document->GetNotificationBroker();
    Subscribe("DocInstanceChanged", &TsvcDocumentWalker::DocInstanceChanged);
    thread->Start();
  }

  // The walk starts again from the first item of a new instance; an empty one stops it.
  void DocInstanceChanged(IChangeNotification*) {
    auto* thread = static_cast<TWalkerThread*>(FWalkerThread.get());
    Ref<ITree> tree = Query<ITree>(GetDocument());
    Ref<ITreeItemList> items = tree ? tree->GetItems() : nullptr;
    if (items && items->Count() > 0)
      thread->StartNewJob(nullptr);
    else
      thread->StopJob();
  }

  template <class M>
  void Subscribe(const char* Channel, void (M::*Handler)(IChangeNotification*)) {
    if (!FBroker) return;
    FBroker->GetBroker(Channel)->AddCallback(TChangeNotifyCallback(static_cast<M*>(this), Handler), nullptr);
  }
  template <class M>
  void Unsubscribe(const char* Channel, void (M::*Handler)(IChangeNotification*)) {
    if (!FBroker) return;
    FBroker->GetBroker(Channel)->RemoveCallback(TChangeNotifyCallback(static_cast<M*>(this), Handler));
  }

  // Unsubscribes, ends the thread and waits for it.
  virtual void StopWalking() {
    if (!FWalkerThread) return;
    Unsubscribe("DocInstanceChanged", &TsvcDocumentWalker::DocInstanceChanged);
    FWalkerThread->Shutdown();
    FWalkerThread->WaitFor();
    FWalkerThread = nullptr;
  }

  Ref<IWalkerThread> FWalkerThread;
  Ref<INotificationBroker> FBroker;
};

// Walks once after the model was set and again for every new slideshow instance.
template <class T>
class TsvcOneTimeDocumentWalker : public TsvcDocumentWalker<T> {
 public:
  static const MetaClass& StaticClass() {
    static const TypedMeta<TsvcOneTimeDocumentWalker> meta("TsvcOneTimeDocumentWalker<T>",
                                                           &TsvcDocumentWalker<T>::StaticClass());
    return meta;
  }
  const MetaClass& ClassType() const override { return StaticClass(); }
};

// The set of update details that make the continuous walker start again.
bool UpdatesRestartWalk(IDocument* Document, TObject* Walker);

// Also walks again when the content changes, and pauses while a player plays.
template <class T>
class TsvcContiniousSlideShowWalker : public TsvcOneTimeDocumentWalker<T> {
 public:
  static const MetaClass& StaticClass() {
    static const TypedMeta<TsvcContiniousSlideShowWalker> meta("TsvcContiniousSlideShowWalker<T>",
                                                               &TsvcOneTimeDocumentWalker<T>::StaticClass());
    return meta;
  }
  const MetaClass& ClassType() const override { return StaticClass(); }

 protected:
  using Base = TsvcOneTimeDocumentWalker<T>;
  void ModelChanged() override {
    const bool first = !this->FWalkerThread;
    Base::ModelChanged();
    if (!first || !this->FWalkerThread) return;
    this->Subscribe("SlideShowModified", &TsvcContiniousSlideShowWalker::SlideShowModified);
    this->Subscribe("SlideShowPlayerStarted", &TsvcContiniousSlideShowWalker::PlayerStarted);
    this->Subscribe("SlideShowPlayerStopped", &TsvcContiniousSlideShowWalker::PlayerStopped);
  }
  void StopWalking() override {
    if (this->FWalkerThread) {
      this->Unsubscribe("SlideShowModified", &TsvcContiniousSlideShowWalker::SlideShowModified);
      this->Unsubscribe("SlideShowPlayerStarted", &TsvcContiniousSlideShowWalker::PlayerStarted);
      this->Unsubscribe("SlideShowPlayerStopped", &TsvcContiniousSlideShowWalker::PlayerStopped);
    }
    Base::StopWalking();
  }
  void SlideShowModified(IChangeNotification*) {
    if (this->FWalkerThread && UpdatesRestartWalk(this->GetDocument().get(), this)) this->FWalkerThread->StartNewJob(nullptr);
  }
  void PlayerStarted(IChangeNotification*) {
    if (this->FWalkerThread) this->FWalkerThread->Pause(true, true);
  }
  void PlayerStopped(IChangeNotification*) {
    if (this->FWalkerThread) this->FWalkerThread->Pause(false, false);
  }
};

// Makes the thumbnails of the document's objects that are missing or out of date: on the worker
// when the object can, else through the main thread; the result goes back to the document's
// object on the main thread, announced as a thumbnail change with the walker as sender.
//
// The files of the objects it visits are watched while their document is open: a file written
// anew or replaced by another on disk starts a walk a moment after the last change (a program
// writing it in pieces starts one walk), which makes that object's thumbnail again (its up-to-date
// test compares the file's time and size).
class TsvcThumbnailThread : public Implements<TsvcContiniousSlideShowWalker<IDocument>, IsvcThumbnailThread> {
  QB_CLASS(TsvcThumbnailThread, TsvcContiniousSlideShowWalker<IDocument>)
 public:
  TsvcThumbnailThread();
  ~TsvcThumbnailThread() override;
  void WorkOnItemInBackgroundThread(TWalkerThread* Thread, ITreeItem* Item, bool& Notify, TObject*& Info) override;
  void AfterWorkOnItem(ITreeItem* Item, TObject*& Info) override;
  void GetItemInfo(ITreeItem* Item, TObject*& Info) override;
  // The files watched for changes, sorted.
  std::vector<std::string> WatchedFiles() const { return {FWatched.begin(), FWatched.end()}; }

 protected:
  void ModelChanged() override;
  void StopWalking() override;

 private:
  void WatchFile(const std::string& File);
  void FileChanged(const std::string& File);
  void RecheckChangedFiles();
  // A new instance: its walk watches its own files.
  void ForgetWatchedFiles(IChangeNotification*);
  std::unique_ptr<QFileSystemWatcher> FWatcher;
  std::unique_ptr<QTimer> FRecheckTimer;
  std::set<std::string> FWatched, FChanged;
};

}  // namespace qb
