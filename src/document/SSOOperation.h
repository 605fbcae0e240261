#pragma once
// The editor's structural commands on a document: pasting, inserting from the toolbox, moving or
// copying objects to another place, time or track, and deleting objects. They keep the timing of
// the document while the tree changes: objects of one list that share a track play one after
// another, each starting its internal offset after the end of its previous same-track sibling, so
// the objects around the old and the new place get offsets that keep their times. A move inserts
// copies at the target and then deletes the sources, so both halves are ordinary insert and
// delete steps. One user action records one chain of linked undo steps, which a single undo takes
// back, and tells the views through the update list; new objects are marked for selection.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <vector>

#include "document/SlideShow.h"
#include "document/SlideShowUndoIntf.h"

namespace qb {

enum TSlideShowOperationModeProperty : uint8_t {
  ssoMode_RenameTextOfNewObject,  // each copy's text gets "CopyOf" in front
  ssoMode_EnablingObject,         // passed through
  ssoMode_Force_Offset0,          // the inserted objects get offset 0
  ssoMode_InsertFromToolBox,      // new objects from the toolbox, copied as one block
  ssoMode_NotDeleteObject,        // copy: the sources stay
  ssoMode_OnlyDeleteObject,       // delete only: nothing is inserted
  ssoMode_ssCtrl,                 // Ctrl held: copy
  ssoMode_ssAlt,                  // Alt held: the object after the removed ones keeps its time
  ssoMode_Pasting,                // a collection as target receives the objects beside it
  ssoMode_ForceInsertForward,     // copies inserted in list order
  ssoMode_CopyAndPaste,           // copies inserted in reverse at a fixed index
};
using TSetSlideShowOperationModeProperties = uint16_t;  // bit n = element n
constexpr TSetSlideShowOperationModeProperties SSOModes(
    std::initializer_list<TSlideShowOperationModeProperty> Elements) noexcept {
  TSetSlideShowOperationModeProperties r = 0;
  for (TSlideShowOperationModeProperty e : Elements) r = static_cast<TSetSlideShowOperationModeProperties>(r | (1u << e));
  return r;
}

// Whether the view shows the node of an object expanded.
using TIsExpanded = std::function<bool(ISlideShowObject* SSO)>;

enum TMoveObjectCondition : uint8_t {
  mocMoveToBase, mocMoveFromBase, mocMoveToFuture, mocMoveInSameCollection, mocMoveInClosedCollection,
  mocMoveOnSameTrack, mocMoveBeforeSelf, mocMoveAfterSelf, mocMoveBeforeFirst, mocMoveAfterLast,
  mocMoveBeforeTrackFirst, mocMoveAfterTrackLast, mocMoveBeforeTargetTrackFirst, mocMoveAfterTargetTrackLast,
  mocMoveBetween
};
using TMoveObjectConditions = uint16_t;
enum TMoveListCondition : uint8_t {
  mlcConnectedToPrevious, mlcConnectedToNext, mlcConnectedWithTarget, mlcConnectedWithTargetFuture,
  mlHasNextSiblingOnSameTrack
};
using TMoveListConditions = uint8_t;
enum TTargetCondition : uint8_t { mtConnectedToPrevious, mtConnectedToNext };
using TTargetConditions = uint8_t;
enum TMouseMoveMode : uint8_t { mmCopy, mmDelete, mmKeepNextSiblingPosition };
using TMouseMoveModes = uint8_t;

// The situation of one group before it moves. The neighbourhood references are counted: an
// object that the delete phase removes stays alive until the group is done.
struct TMoveObjectParams {
  TMoveObjectConditions moConditions = 0;
  bool UseMlConditions = false;
  TMoveListConditions mlConditions = 0;
  bool UseMtConditions = false;
  TTargetConditions mtConditions = 0;
  bool UseMmConditions = false;
  TMouseMoveModes mmConditions = 0;
  int32_t iCollectionOffset = 0;
  int32_t iRelTargetTime = 0;
  Ref<ISlideShowObject> PreParentObject, PrePrevSiblingObject, PreNextSiblingObject;
  Ref<ISlideShowObject> PostPrevSiblingObject, PostNextSiblingObject;
  int32_t TimeMoveListStartToEnd = 0;
  int32_t preTimeToPrev = 0;
  int32_t prePrevFirstToPrev = 0;
  int32_t postPrevToNext = 0;
  int32_t preTimeFromPrevToNext = 0;
  int32_t postTimeToNext = 0;
  int32_t postTimeToPrev = 0;
};

// ---- time routines ----

// The internal offset of a playable object, else -1.
int32_t GetInternalOffset(TSlideShowObject* Object);
// The start in the show computed afresh (0 for nil or an object in no list).
int32_t GetRecalculatedStartTime(TSlideShowObject* Object);
// Start plus duration (0 for nil or an object in no list).
int32_t GetRecalculatedEndTime(TSlideShowObject* Object);
// Sets the internal offset (a negative value gives 0) when it changes, with an update item and
// one modify step linked by Link, which then links to the previous step. False for an object in
// no list or one that does not play.
bool SetInternalOffsetWithUndo(TSlideShow* SlideShow, TSlideShowObject* Object, int32_t Value, TUndoLinkType& Link,
                               bool bUndo, bool bUpdate);
// The first (last) object reached over previous (next) same-track siblings; the object itself
// when it has none.
TSlideShowObject* GetFirstInTrack(TSlideShowObject* Object);
TSlideShowObject* GetLastInTrack(TSlideShowObject* Object);
// The object that owns the object's list; nil at the top level.
TSlideShowObject* GetParentSlideShowObjectEx(TSlideShowObject* Object);
// The object that starts when X ends: its next same-track sibling, or, when X ends last among
// its siblings, the next sibling of the nearest ancestor that has one on its own track (nil when
// that lies in Target on Track).
TSlideShowObject* GetNextObjectInTime(TSlideShowObject* X, TSlideShowObject* Target, int32_t Track);

// ---- the operations ----

// The parameters of one call, shared by the operation and its groups.
struct TSSOOperationParams {
  TSlideShow* SlideShow = nullptr;
  int32_t iTargetTime = 0;
  Ref<ISlideShowObject> TargetObject;
  bool bTargetStateExpanded = false;
  bool bBaseOperation = false;
  bool bInsertRow = false;
  int32_t iTargetTrack = -1;
  int32_t iTargetIndex = -1;
  TSlideShowObjectList* ResultList = nullptr;  // not owned
  TSetSlideShowOperationModeProperties eModeProperties = 0;
  bool bUpdateList = false;
  bool bBeginEndUndo = false;
  TIsExpanded FIsExpanded;

  TSlideShowObject* Target() const { return TargetObject ? TargetObject->SlideShowObject() : nullptr; }
  bool Mode(TSlideShowOperationModeProperty M) const noexcept { return (eModeProperties >> M) & 1u; }
};

// The move of one group of objects that follow each other on one track.
class TSSOOperationMoveObjects_Sibling : public TObject {
  QB_CLASS(TSSOOperationMoveObjects_Sibling, TObject)
 public:
  TSSOOperationMoveObjects_Sibling(const TSSOOperationParams& Params, const std::vector<TSlideShowObject*>& MoveList,
                                   TSlideShowObjectList* ResultList, TUndoLinkType Link);

  // Prepare, insert, delete, finish. True when done or nothing to do, false when a phase failed.
  bool Action();
  // Prepare mode: the target list, the conditions and the neighbourhood, then the offsets the
  // matching handler will set; finish mode: the handler sets them, then a collage target lays
  // out its children.
  bool do_PrepareFinish(bool Prepare);
  // SetInternalOffsetWithUndo in the chain of this operation (nothing for nil or an object in
  // no list).
  bool SetOffSet(TSlideShowObject* Object, int32_t Value);

  TUndoLinkType eUndoLinkType;
  TMoveObjectParams moParams;
  TSlideShowObjectList* SlideShowObjectListTarget = nullptr;
  Ref<ISlideShowObject> FirstResultSSO, LastResultSSO;

 private:
  // ---- preparation
  void do_Prepare();
  void GetSlideShowObjectListTarget();
  void StateConditions();
  void StateMoveList();
  void StateTarget();
  void StateMouse();
  void StateNeighbourhood();
  int32_t CalcMoveListSpan();
  bool NothingToMove();
  // ---- the handler chain
  int32_t SelectHandler();
  void PrepareHandler(int32_t Row);
  void FinishHandler(int32_t Row);
  void PrepareWithinChapterRest();
  void FinalizeResultList();
  // ---- insert and delete
  bool do_Insert();
  void InsertRow();
  void InsertMoveList();
  bool InsertInReverseOrder();
  void InsertObject(TSlideShowObject* Copy, TSlideShowObject* Source);
  // Puts the copies inserted so far at the front of the result list, the newest first.
  void FlushInserted();
  bool do_Delete();
  void DeleteObject(TSlideShowObject* Object);
  void ReNumberTracks(bool bUndo, TSlideShowObject* Target);
  void BeginStep(TUpdateType Mode, TUndoLinkType Link);
  void EndStep();

  // ---- terms of the handler table
  bool Moc(TMoveObjectCondition C) const noexcept { return (moParams.moConditions >> C) & 1u; }
  bool Mlc(TMoveListCondition C) const noexcept { return moParams.UseMlConditions && ((moParams.mlConditions >> C) & 1u); }
  bool Mm(TMouseMoveMode C) const noexcept { return moParams.UseMmConditions && ((moParams.mmConditions >> C) & 1u); }
  void SetMoc(TMoveObjectCondition C) noexcept {
    moParams.moConditions = static_cast<TMoveObjectConditions>(moParams.moConditions | (1u << C));
  }
  void SetMlc(TMoveListCondition C, bool On) noexcept;
  TSlideShowObject* FirstMoved() const { return FMoveList.empty() ? nullptr : FMoveList.front(); }
  TSlideShowObject* LastMoved() const { return FMoveList.empty() ? nullptr : FMoveList.back(); }
  TSlideShowObject* TargetAt(int32_t Index) const;
  TSlideShowObject* Target() const { return P.Target(); }
  int32_t TP(TSlideShowObject* X);
  int32_t TPT();
  int32_t GAP(TSlideShowObject* X);
  TSlideShowObject* TPS();
  TSlideShowObject* NIT(TSlideShowObject* X);
  TSlideShowObject* FOT();
  TSlideShowObject* LOT();
  TSlideShowObject* TPrev();
  void PPN(bool SubtractCollectionOffset, TSlideShowObject* X);
  void PPNFinish();
  void StdFinish();
  void Zeroed();
  static TSlideShowObject* O(const Ref<ISlideShowObject>& R) { return R ? R->SlideShowObject() : nullptr; }

  TSSOOperationParams P;
  std::vector<TSlideShowObject*> FMoveList;
  // Every moved object and every copy stays referenced while the group runs.
  std::vector<Ref<ISlideShowObject>> FHolds;
  TSlideShowObjectList* FResults;
  // While the copies are inserted: the GUIDs of the target document, and the copies in the
  // order they were inserted (the result list receives them at the end, newest first).
  class TArrivalGUIDs* FArrivalGUIDs = nullptr;
  std::vector<TSlideShowObject*> FInserted;
  int32_t FHandler = 0;
  // The answers of the view for the collections below each moved object, in pre-order.
  std::vector<std::vector<bool>> FExpanded;
  std::vector<std::pair<TSlideShowObject*, TSlideShowObject*>> FCopies;  // source, copy
};

// One call of the operation: the objects split into groups, each moved on its own, linked into
// one undo chain.
class TSSOOperationMoveObjects : public TObject {
  QB_CLASS(TSSOOperationMoveObjects, TObject)
 public:
  TSSOOperationMoveObjects(const TSSOOperationParams& Params, TSlideShowObjectList* MoveList);
  bool Action();

 private:
  bool MoveAsOneBlock();
  void do_Prepare();
  bool do_MoveObjects_Grouped();
  bool do_MoveObjects(const std::vector<TSlideShowObject*>& List, TSlideShowObjectList* Results, TUndoLinkType& Link);

  TSSOOperationParams P;
  std::vector<TSlideShowObject*> FMoveList;
  std::vector<Ref<ISlideShowObject>> FHolds;
  std::vector<std::vector<TSlideShowObject*>> List;  // the groups
};

class TSSOOperation : public TObject {
  QB_CLASS(TSSOOperation, TObject)
 public:
  TSSOOperation() = default;

  // Inserts copies of MoveList's objects at the target; MoveList stays as it is.
  bool AddObjects(TSlideShow* SlideShow, int32_t iTargetTime, TSlideShowObject* TargetObject,
                  bool bTargetStateExpanded, bool bBaseOperation, bool bInsertRow, int32_t iTargetTrack,
                  int32_t iTargetIndex, TSlideShowObjectList* MoveList, TSlideShowObjectList* ResultList,
                  TSetSlideShowOperationModeProperties eModeProperties, bool bUpdateList, bool bBeginEndUndo);
  // Moves (with the copy modes: copies) MoveList's objects to the target.
  bool MoveObjects(TSlideShow* SlideShow, int32_t iTargetTime, TSlideShowObject* TargetObject,
                   bool bTargetStateExpanded, bool bBaseOperation, bool bInsertRow, int32_t iTargetTrack,
                   int32_t iTargetIndex, TSlideShowObjectList* MoveList, TSlideShowObjectList* ResultList,
                   TSetSlideShowOperationModeProperties eModeProperties, bool bUpdateList, bool bBeginEndUndo);
  // Deletes MoveList's objects (entries below another entry are dropped from MoveList first) and
  // closes the gaps in time.
  bool DeleteObjects(TSlideShow* SlideShow, TSlideShowObjectList* MoveList, TSlideShowObjectList* ResultList,
                     TSetSlideShowOperationModeProperties eModeProperties, bool bUpdateList, bool bBeginEndUndo);

  TIsExpanded FIsExpanded;

 private:
  bool ExecuteMoveObjects(TSSOOperationParams& Params, TSlideShowObjectList* MoveList);
};

// Gives the object after Object the offset that keeps its time when Object is switched off or
// on; Object itself stays.
bool DeleteSingleObject(TSlideShow* SlideShow, TSlideShowObject* Object, bool bEnabling);

}  // namespace qb
