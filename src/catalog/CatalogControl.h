#pragma once
// TCustomCatalog: the tree-data control as a grid of equal cells. The visible nodes in tree order
// (a node, then the visible nodes below it when it is expanded, then its next sibling) fill the
// cells row by row, so an expanded node's descendants follow it inline. The control answers every
// layout question (content size, cell of a node, node at a point, click hit test, targets of the
// navigation keys, the visible-node cache), draws the tinted group frames of expanded nodes, the
// expand buttons and the drop marks, and offers the drop shadow its subclass frames pictures with.
#include <array>
#include <map>
#include <utility>
#include <vector>

#include "catalog/TreeData.h"

namespace qb {

class TCustomCatalog;

class TCatalogNode : public TVirtualTreeDataNode {
  QB_CLASS(TCatalogNode, TVirtualTreeDataNode)
 public:
  TCatalogNode() = default;
  // 0-based position among all visible nodes; -1 means not computed.
  int32_t FAbsoluteIndex = -1;
  virtual int32_t ComputeAbsoluteIndex();
  int32_t AbsoluteIndex();
  virtual int32_t GetTrack() { return 0; }
  virtual void SetTrack(int32_t) {}
};

// The names of the skin pictures: the twelve frame pieces (index = piece number - 1) and the
// twelve shadow strips.
extern const std::array<const char*, 12> CatalogFramePieceNames;
extern const std::array<const char*, 12> CatalogShadowNames;

class TCustomCatalog : public TVirtualTreeData {
 public:
  explicit TCustomCatalog(QWidget* Parent = nullptr);
  ~TCustomCatalog() override;

  int32_t NodeWidth() const noexcept { return FNodeWidth; }
  int32_t NodeHeight() const noexcept { return FNodeHeight; }
  void SetNodeWidth(int32_t V);
  void SetNodeHeight(int32_t V);
  int32_t Columns() const noexcept { return FColumns; }
  int32_t Rows() const noexcept { return FRows; }
  int32_t MarginLeft() const noexcept { return FMarginLeft; }
  int32_t MarginRight() const noexcept { return FMarginRight; }

  // ---- layout
  int32_t VisibleCount();
  int32_t TotalRows();
  virtual TVirtualTreeDataNode* NodeAtAbsoluteIndex(int32_t Index);
  virtual int32_t ComputeNodeAbsoluteIndex(TVirtualTreeDataNode* Node);
  virtual void InvalidateAbsoluteIndexes(TVirtualTreeDataNode* Node);
  virtual void AfterLayout() {}
  // The layout pass without the base control's own resize handling.
  virtual void ResizeDelayed(int32_t Width, int32_t Height);
  void Resize() override;

  TVirtualTreeDataNode* CreateNode(TVirtualTreeDataNode* ParentNode) override;
  virtual TCatalogNode* NewNodeOfClass() { return New<TCatalogNode>(); }
  TVirtualTreeDataNode* AddChildNode(TVirtualTreeDataNode* Parent, TVirtualTreeDataNode* Node,
                                     bool InitChildNode) override;
  void InsertChildNode(TVirtualTreeDataNode* Node, TVirtualTreeDataNode* NextNode) override;
  void DeleteNode(TVirtualTreeDataNode* Node, bool FreeNode = true) override;
  void ResetNode(TVirtualTreeDataNode* Node) override;
  void Clear() override;
  void Changed() override;

  TRect NodeRect(TVirtualTreeDataNode* Node) override;
  TVirtualTreeDataNode* NodeAt(int32_t X, int32_t Y, bool Relative) override;
  TVirtualTreeDataNode* NodeAt(int32_t X, int32_t Y, bool Relative, int32_t& NodeTop, int32_t& NodeLeft) override;
  TVirtualTreeDataNode* GetFirstNodeInRect(const TRect& R, bool Relative, int32_t& NodeLeft, int32_t& NodeTop) override;
  void BuildVisibleNodeCache(bool bForce) override;
  void CalcTotalHeight() override;
  void CalcTotalWidth() override;
  TVirtualTreeDataClickMode GetClickMode(int32_t X, int32_t Y, TVirtualTreeDataNode* Node) override;
  TPoint GetButtonPos(TVirtualTreeDataNode* Node, const TRect& NodeRect) override;

  TVirtualTreeDataNode* GetNodeUp(TVirtualTreeDataNode* Node) override;
  TVirtualTreeDataNode* GetNodeDown(TVirtualTreeDataNode* Node) override;
  TVirtualTreeDataNode* GetLeftNode(TVirtualTreeDataNode* Node) override;
  TVirtualTreeDataNode* GetRightNode(TVirtualTreeDataNode* Node) override;
  TVirtualTreeDataNode* GetPageUpNode(TVirtualTreeDataNode* Node) override;
  TVirtualTreeDataNode* GetPageDownNode(TVirtualTreeDataNode* Node) override;
  TVirtualTreeDataNode* GetHomeNode() override;
  TVirtualTreeDataNode* GetEndNode() override;

  // ---- painting
  void PaintNode(TBitmap32* Canvas, TVirtualTreeDataNode* Node, const TRect& NodeRect, const TRect& ClipRect) override;
  TPaintButtonsResult PaintButtons(TBitmap32* Canvas, TVirtualTreeDataNode* Node, const TRect& NodeRect,
                                   const TRect& ClipRect) override;
  TRect PaintDropTarget(TBitmap32* Canvas, TVirtualTreeDataNode* Node, TVirtualTreeDataAttachMode AttachMode) override;
  virtual void PaintGroupFrames(TBitmap32* Canvas, TVirtualTreeDataNode* Node, const TRect& ClipRect,
                                const TRect& NodeRect);
  // The piece numbers (0 none, 1..12) of one group frame of a cell: top, bottom, left, right
  // edges, then the top-left, top-right, bottom-left and bottom-right corners.
  struct TFramePieces {
    int32_t Top = 0, Bottom = 0, Left = 0, Right = 0, TopLeft = 0, TopRight = 0, BottomLeft = 0, BottomRight = 0;
    bool operator==(const TFramePieces&) const = default;
  };
  TFramePieces GroupFramePieces(TVirtualTreeDataNode* Node, TVirtualTreeDataNode* Group);
  void DrawPictureShadow(TBitmap32* Canvas, const TRect& R);
  // FrameRectTS(R, Value) on Canvas; where the frame's pixels all have one colour, the lines are
  // drawn in that colour blended with Value once (the same pixels, without a blend per pixel).
  void DrawPictureFrame(TBitmap32* Canvas, const TRect& R, TColor32 Value);
  // The system highlight colour (the palette's).
  TColor32 HighlightColor() const;

  bool DontReCalcAbsoluteIndex = false;

  // The input-free drop rules and layout are the descendant's; the catalog itself drags nothing.
  TVirtualTreeDataAttachMode GetAttachMode(TVirtualTreeDataNode*, TPoint, const TRect&) override { return amNoWhere; }
  int32_t PrepareDragData(QMimeData*) override { return 0; }
  void ClearDragData() override {}

 protected:
  void ExpandNode(TVirtualTreeDataNode* Node) override;
  void CollapseNode(TVirtualTreeDataNode* Node) override;
  void LayoutPass();
  void LoadSkinImages();

  int32_t FNodeHeight = 60;
  int32_t FNodeWidth = 80;
  int32_t FColumns = 1;
  int32_t FRows = 1;
  int32_t FMarginLeft = 0;
  int32_t FMarginRight = 0;

 private:
  // The shadow's twelve pictures, looked up in the image list once.
  std::array<Ref<IBitmap32>, 12> FShadowImages;
  std::array<TBitmap32*, 12> FShadowPieces{};  // the same pictures as bitmaps
  // The shadow by picture size: four bands of its pieces and their places relative to the
  // picture's top-left corner.
  // A shadow band blended over a plain colour: laid on a background of that colour, a copy of
  // it gives the pixels the blend gives.
  struct TBandOver {
    TColor32 Under = 0;
    Owned<TBitmap32> Band;
  };
  struct TShadowBands {
    std::array<Owned<TBitmap32>, 4> Bands;
    std::array<TPoint, 4> At{};
    // By band, for the few background colours met (plain, group tints, selection).
    std::array<std::vector<TBandOver>, 4> Over;
  };
  std::map<std::pair<int32_t, int32_t>, TShadowBands> FShadowBands;
  TBitmap32* ShadowBandOver(TShadowBands& Shadow, std::size_t Band, TColor32 Under);
  // The last frame colour blended over a background colour, with the canvas's combine mode.
  struct TFrameOver {
    bool Known = false;
    TColor32 Under = 0, Value = 0, Result = 0;
    TCombineMode Mode = cmBlend;
  } FFrameOver;
};

}  // namespace qb
