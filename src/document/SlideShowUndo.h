#pragma once
// The undo list of a slideshow: recorded steps (small chunked streams in memory, moved to
// temporary files once all of them together pass one mebibyte), replayed newest first, linked
// steps together, with the views told through the slideshow's update list. There is no redo.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "core/CountedObjects.h"
#include "document/SlideShow.h"
#include "document/SlideShowUndoIntf.h"

namespace qb {

QB_RESOURCESTRING(SUndoModifyCaption, "Objekt-Einstellungen ändern")
QB_RESOURCESTRING(SUndoInsertCaption, "Objekt(e) einfügen")
QB_RESOURCESTRING(SUndoDeleteCaption, "Objekt(e) löschen")
QB_RESOURCESTRING(SUndoMoveCaption, "Objekt(e) verschieben")

// Stream form of a step.
constexpr int32_t UNDO_FORMAT = 0x504;
constexpr int32_t UNDO_VERSION = 0x502;
constexpr uint32_t UNDO_CHUNK_INSERT = 256;
constexpr uint32_t UNDO_CHUNK_MODIFY = 257;
constexpr uint32_t UNDO_CHUNK_DELETE = 258;
constexpr uint32_t UNDO_CHUNK_MOVE = 259;
// Above this many recorded bytes in all, every step moves to its own temporary file.
constexpr int64_t UNDO_MEMORY_LIMIT = 1048576;
// Folder (below the per-user temp base) of the temporary files.
constexpr const char* UNDO_FOLDER = "KFDUndo";

class TSlideShowUndoStep : public TObject {
  QB_CLASS(TSlideShowUndoStep, TObject)
 public:
  TSlideShowUndoStep();
  // Deletes the step's temporary file; a file that cannot be deleted is logged, not raised.
  ~TSlideShowUndoStep() override;

  // A free name of a temporary file (informational: Persist creates its file exclusively).
  virtual std::string GetUndoFilename();
  virtual bool WriteUndoObject(TKVFStreamWinTypes& Stream, TSlideShowObject* Object);
  virtual bool RestoreUndoObject(TKVFStreamWinTypes& Stream, TSlideShow& SlideShow,
                                 std::vector<TSlideShowObject*>& RestoredObjects);
  // Replays the records (in the order written); with bIgnore nothing is restored.
  virtual bool Execute(TSlideShow& SlideShow, std::vector<TSlideShowObject*>& RestoredObjects, bool bIgnore);
  // Records the objects in list order (not recursively); a composite's component stands for its
  // composite. True when every object was recorded.
  virtual bool CreateUndo(const std::vector<TSlideShowObject*>& UndoObjects, const std::string& Caption,
                          TUndoLinkType Link);
  virtual void BeginCreateUndo(const std::string& Caption);
  // Completes the stream; true when there was a writer.
  virtual bool EndCreateUndo();
  // Children (last first, composite components skipped) before the object itself.
  virtual bool AddUndo(TSlideShowObject* UndoObject, bool Recursive);

  // Moves the recorded stream into a new temporary file; keeps it in memory when that fails.
  void Persist();
  int64_t GetUndoSize() const;

  std::string FCaption;
  std::string FFilename;
  TMemoryStream* FMemory = nullptr;      // owned; nil once persisted
  TKVFStreamWinTypes* FKVFStream = nullptr;  // owned; open only while recording
  TUndoLinkType FLinkType = ultStandalone;

 protected:
  // Opens the recorded stream for reading (memory or file); nil when there is none.
  TKVFStreamWinTypes* OpenForReading();
  // Paths removed earlier while the step is replayed: records below them are gone. A set of
  // index sequences, so a record checks its own prefixes instead of every path removed so far.
  std::set<std::vector<int32_t>> FRemovedPaths;
};

class TSlideShowUndoModify : public TSlideShowUndoStep {
  QB_CLASS(TSlideShowUndoModify, TSlideShowUndoStep)
 public:
  TSlideShowUndoModify();
  bool WriteUndoObject(TKVFStreamWinTypes& Stream, TSlideShowObject* Object) override;
  bool RestoreUndoObject(TKVFStreamWinTypes& Stream, TSlideShow& SlideShow,
                         std::vector<TSlideShowObject*>& RestoredObjects) override;
};

// Steps whose records are taken back from the last to the first.
class TSlideShowUndoBottomUp : public TSlideShowUndoStep {
  QB_CLASS(TSlideShowUndoBottomUp, TSlideShowUndoStep)
 public:
  bool Execute(TSlideShow& SlideShow, std::vector<TSlideShowObject*>& RestoredObjects, bool bIgnore) override;
};

class TSlideShowUndoInsert : public TSlideShowUndoBottomUp {
  QB_CLASS(TSlideShowUndoInsert, TSlideShowUndoBottomUp)
 public:
  TSlideShowUndoInsert();
  bool WriteUndoObject(TKVFStreamWinTypes& Stream, TSlideShowObject* Object) override;
  bool RestoreUndoObject(TKVFStreamWinTypes& Stream, TSlideShow& SlideShow,
                         std::vector<TSlideShowObject*>& RestoredObjects) override;
};

class TSlideShowUndoDelete : public TSlideShowUndoBottomUp {
  QB_CLASS(TSlideShowUndoDelete, TSlideShowUndoBottomUp)
 public:
  TSlideShowUndoDelete();
  bool WriteUndoObject(TKVFStreamWinTypes& Stream, TSlideShowObject* Object) override;
  bool RestoreUndoObject(TKVFStreamWinTypes& Stream, TSlideShow& SlideShow,
                         std::vector<TSlideShowObject*>& RestoredObjects) override;
};

class TSlideShowUndoMove : public TSlideShowUndoBottomUp {
  QB_CLASS(TSlideShowUndoMove, TSlideShowUndoBottomUp)
 public:
  TSlideShowUndoMove();
  // Moves are recorded with the source data only (see the second AddUndo).
  bool WriteUndoObject(TKVFStreamWinTypes&, TSlideShowObject*) override { return false; }
  bool RestoreUndoObject(TKVFStreamWinTypes& Stream, TSlideShow& SlideShow,
                         std::vector<TSlideShowObject*>& RestoredObjects) override;
  bool AddUndo(TSlideShowObject*, bool) override { return false; }
  virtual bool WriteMoveRecord(TKVFStreamWinTypes& Stream, IPath* SourcePath, TSlideShowObject* UndoObject,
                               int32_t SourceIOffset, bool SourceWasAlone, int32_t SourceTrack);
  virtual bool AddUndo(TSlideShowObject* UndoObject, IPath* SourcePath, int32_t SourceTrack, bool SourceWasAlone,
                       int32_t SourceIOffset);
};

class TSlideShowUndoList : public TObject {
  QB_CLASS(TSlideShowUndoList, TObject)
 public:
  explicit TSlideShowUndoList(TSlideShow* Owner);
  ~TSlideShowUndoList() override;

  virtual bool UndoAvailable() const { return !FSteps.empty(); }
  // Takes back the newest step and the steps linked with it; with bIgnore the steps are only
  // removed. False when there was none or a record could not be restored.
  virtual bool ExecuteUndoStep(bool bIgnore);
  virtual std::string UndoStepCaption() const;
  virtual bool CreateUndo(const std::vector<TSlideShowObject*>& UndoObjects, const std::string& ACaption,
                          TUpdateType UndoMode, TUndoLinkType Link);
  virtual bool CreateUndo(TSlideShowObjectList* UndoObjects, const std::string& ACaption, TUpdateType UndoMode,
                          TUndoLinkType Link);
  virtual bool CreateUndo(TSlideShowObject* UndoObject, const std::string& ACaption, TUpdateType UndoMode,
                          TUndoLinkType Link);
  virtual void BeginUndo(const std::string& Caption, TUpdateType UndoMode, TUndoLinkType Link);
  virtual void AddUndo(TSlideShowObject* UndoObject, bool Recursive);
  virtual void AddUndoMoveSource(TSlideShowObject* UndoObject);
  virtual void CancelAddUndoMoveSource();
  virtual void AddUndoMoveDest(TSlideShowObject* UndoObject);
  virtual void CancelUndo();
  virtual void EndUndo();

  int32_t StepCount() const noexcept { return static_cast<int32_t>(FSteps.size()); }
  TSlideShowUndoStep* Step(int32_t Index) const { return FSteps.at(static_cast<std::size_t>(Index)); }
  TSlideShowUndoStep* CurrentUndoStep() const noexcept { return FCurrentUndoStep; }

  TNotifyEvent FOnChange;

 private:
  // A new step of the mode's class (nil for utSorted) with the caption rule applied.
  TSlideShowUndoStep* NewStep(TUpdateType UndoMode, std::string& Caption, TUndoLinkType Link);
  void RemoveStep(TSlideShowUndoStep* Step);
  void NotifyUndoChange();
  void PersistSteps();

  TSlideShow* FSlideShow;
  std::vector<TSlideShowUndoStep*> FSteps;  // owned, oldest first
  TSlideShowUndoStep* FCurrentUndoStep = nullptr;
  Ref<IPath> FMoveSourcePath;
  int32_t FMoveSourceTrack = 0;
  bool FMoveSourceWasAlone = false;
  int32_t FMoveSourceIOffset = 0;
};

// The ISlideShowUndo every slideshow object answers: the undo list of the slideshow its
// controller belongs to. Without a slideshow nothing is recorded and nothing is available.
class TISlideShowUndo : public Implements<TAggregatedObject, ISlideShowUndo> {
  QB_CLASS(TISlideShowUndo, TAggregatedObject)
 public:
  explicit TISlideShowUndo(TSlideShowObject* Controller);

  TNotifyEvent GetOnChange() override;
  void SetOnChange(TNotifyEvent Value) override;
  bool UndoAvailable() override;
  bool ExecuteUndoStep() override;
  std::string UndoStepCaption() override;
  bool CreateUndo(const std::vector<TObject*>& UndoObjects, const std::string& ACaption, TUpdateType UndoMode,
                  TUndoLinkType Link) override;
  bool CreateUndo(TObject* UndoObject, const std::string& ACaption, TUpdateType UndoMode,
                  TUndoLinkType Link) override;
  void BeginUndo(const std::string& Caption, TUpdateType UndoMode, TUndoLinkType Link) override;
  void AddUndo(TObject* UndoObject, bool Recursive) override;
  void AddUndoMoveSource(TObject* UndoObject) override;
  void CancelAddUndoMoveSource() override;
  void AddUndoMoveDest(TObject* UndoObject) override;
  void CancelUndo() override;
  void EndUndo() override;

 private:
  TSlideShowUndoList* List();
  TSlideShowObject* FObject;  // the controller
};

}  // namespace qb
