#pragma once
// TCustomVirtualTreeDataView: the editor view that hosts a tree-data control and keeps it in step
// with the slideshow document and its controller. A node's tree path is the path of the object
// it shows; a descendant creates the control, hands it over with SetVirtualTreeData and answers
// which object a node shows.
//
// The view passes the control's selection, focus and expanded changes to its view controller,
// applies the controller's changes to the control silently (so nothing echoes back), follows the
// document's update list (resetting only the top-level branches that changed, rebuilt lazily),
// turns the clipboard keys into the document controller's clipboard service, inserts drops
// through the document's insert service, and runs "goto" requests after the pending layout.
//
// Its state (ITreeViewState) is one sub-chunk of version 2 with the control's offsets; versions
// 0 and 1 also hold node records, which are read past.
#include <cstdint>
#include <vector>

#include "catalog/TreeData.h"
#include "editor/SlideShowTreeControlView.h"

namespace qb {

class TSlideShow;
class TTreeViewStateIntf;

class TCustomVirtualTreeDataView : public TSlideShowTreeControlView {
  QB_CLASS(TCustomVirtualTreeDataView, TSlideShowTreeControlView)
 public:
  explicit TCustomVirtualTreeDataView(QWidget* Owner = nullptr);
  ~TCustomVirtualTreeDataView() override;

  HResult QueryViewInterface(const Guid& iid, void** out) noexcept override;

  bool SynchronizeSlideShowControls = false;
  bool InsertFirstInTrack = false;
  bool SuppressNotification = false;
  bool SetOffsetsToNull = false;

  // ---- what a descendant answers
  // The object a node shows (nil in the base).
  virtual Ref<ISlideShowObject> GetNodeObject(TVirtualTreeDataNode* Node);
  // Whether drops are taken (no in the base).
  virtual bool CanDrop() { return false; }
  // Where inside a node a drop at P (absolute control coordinates) goes.
  virtual void GetDropPosition(TVirtualTreeDataNode* Node, TPoint P, bool& NewRow, int32_t& TimeOffset,
                               int32_t& Index, int32_t& Track);
  // The node of an object; nil when it has none (the base walks the nodes that exist).
  virtual TVirtualTreeDataNode* FindNode(ISlideShowObject* SlideShowObject);
  // An updated node: thumbnail changes are repainted in one batch; descendants add the
  // top-level nodes to rebuild to NodesToReset.
  virtual void NodeModified(TVirtualTreeDataNode* Node, TUpdateItemMoreInfo More,
                            std::vector<TVirtualTreeDataNode*>& NodesToReset);
  // Takes the control (not owned) and binds its events to the view.
  virtual void SetVirtualTreeData(TVirtualTreeData* AVirtualTreeData);
  TVirtualTreeData* VirtualTreeData() const noexcept { return FVirtualTreeData; }

  // ---- the control view's hooks
  void Init(ISlideShowDocument* Document, ISlideShowDocumentController* Controller) override;
  void DeInit() override;
  void DoSlideShowModified() override;
  void DoChangeSelection() override;
  void DoChangeFocusedObject() override;
  void DoChangeExpanded(IInterface* SlideShowObject) override;
  void DoGoto(IPath* Path) override;
  void DoDocumentInstanceChanging() override;

  // ---- the tree control view's answers, read from the control
  Ref<ISlideShowObject> GetFirstSelected() override;
  Ref<ISlideShowObject> GetNextSelected(ISlideShowObject* SlideShowObject) override;
  Ref<ISlideShowObject> GetLastSelected() override;
  Ref<ISimpleSlideShowObjectList> GetVisibleSelection() override;
  Ref<ISimpleSlideShowObjectList> GetSortedSelection() override;
  Ref<ISimpleSlideShowObjectList> GetSortedSelectionWithoutChildren() override;
  Ref<ISlideShowObject> FocusedNode() override;
  int32_t SelectedCount() override;
  bool IsSlideShowObjectSelected(ISlideShowObject* SlideShowObject) override;
  void SelectSlideShowObject(ISlideShowObject* SlideShowObject, bool WithChildren, bool DoSelection) override;
  // Remembers the path and runs the goto from the view's event queue.
  Ref<ISlideShowObject> GotoSlideShowObjectPath(IPath* Path) override;
  void SetFocusedNode(ISlideShowObject* SlideShowObject) override;
  void ClearSelection() override;
  void InvertSelection() override;
  void SelectAll() override;
  bool IsFocused() override;
  void SetExpanded(ISlideShowObject* SlideShowObject, bool Expanded) override;
  bool GetExpanded(ISlideShowObject* SlideShowObject) override;
  void SetSelected(ISlideShowObject* SlideShowObject, bool bSelected) override;
  bool IsExpanded(ISlideShowObject* SlideShowObject);
  // The deferred goto: runs now (tests and the queued event call it).
  void WmGotoSlideShowObjectPath();
  bool GotoPending() const noexcept { return FGotoPending; }

  // ---- ITreeViewState
  bool SaveState(IKVFStream* Stream);
  bool LoadState(IKVFStream* Stream);

  // ---- node look-ups by path (nothing is created or initialised)
  TVirtualTreeDataNode* NodeOfPath(IPath* Path) const;
  TVirtualTreeDataNode* DeepestNodeOfPath(IPath* Path) const;
  // The object's node or, when levels below a node without children are missing, that node
  // with the number of missing levels; nil when a node with children has none created.
  TVirtualTreeDataNode* NodeOfObjectLevels(ISlideShowObject* SlideShowObject, int32_t& MissingLevels) const;
  // The top-level nodes follow the document's top-level list (always with Force).
  void SynchronizeTopLevelNodes(bool Force);
  // The document's slideshow (nil without one).
  TSlideShow* DocumentSlideShow() const;

  // ---- the control's events (virtual, in the order the view binds them)
  virtual void DoTreeDrop(controls::TShiftState ShiftState, TVirtualTreeDataNode* TargetNode,
                          TVirtualTreeDataAttachMode AttachMode, TPoint APoint, int32_t& Effect);
  virtual void DoTreeGetDropEffect(controls::TShiftState ShiftState, TVirtualTreeDataNode* TargetNode,
                                   TVirtualTreeDataAttachMode AttachMode, TPoint APoint, int32_t& Effect);
  virtual void DoTreeDblClick();
  virtual void DoTreeFocusChanged();
  virtual void DoTreeSelectionChanged();
  virtual void DoTreeKeyDown(int32_t Key, controls::TShiftState Shift);
  virtual void DoDelete();
  virtual void DoCopy();
  virtual void DoCut();
  virtual void DoPaste();
  virtual void DoAfterDrop() {}
  virtual void DoTreeExpanded(TVirtualTreeDataNode* Node);
  virtual void DoTreeCollapsed(TVirtualTreeDataNode* Node);

  // The drop's screen position as the insertion reads it (the cursor's, else the drop point).
  TPoint LastDropPoint() const noexcept { return FLastDropPoint; }

 protected:
  bool event(QEvent* Event) override;
  void focusInEvent(QFocusEvent* Event) override;

 private:
  void ApplyThumbnailChanges();
  bool InsertDropped(const std::string& Format, TVirtualTreeDataNode* TargetNode, TVirtualTreeDataAttachMode AttachMode,
                     bool Move);
  void ResetTopLevelNode(TVirtualTreeDataNode* Node);

  TVirtualTreeData* FVirtualTreeData = nullptr;
  Ref<ISimpleSlideShowObjectList> FGeneratedThumbnails;
  Ref<IPath> FGoto;
  bool FGotoPending = false;
  bool UpdatingSelection = false;
  TPoint FLastDropPoint{};
  Owned<TTreeViewStateIntf> FStateIntf;
};

}  // namespace qb
