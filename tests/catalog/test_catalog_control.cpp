// The catalog grid: columns and margins, hit tests, navigation targets, indexes after expanding,
// group frames and drop marks.
#include "catalog/CatalogControlTestSupport.h"

#include "bitmap/Bitmap32.h"

namespace qb::test {
namespace {

using CatalogControl = CatalogTest;

TEST_F(CatalogControl, ColumnsAndMarginsCentreTheGrid) {
  struct Case {
    int32_t clientWidth, cellWidth, columns, left, right;
  };
  for (const Case k : {Case{250, 80, 3, 5, 5}, Case{251, 80, 3, 5, 6}, Case{50, 80, 1, 0, 0}, Case{80, 80, 1, 0, 0},
                       Case{159, 80, 1, 39, 40}}) {
    TTestCatalog c;
    c.SetNodeWidth(k.cellWidth);
    Place(c, k.clientWidth, 200);
    EXPECT_EQ(c.Columns(), k.columns) << k.clientWidth;
    EXPECT_EQ(c.MarginLeft(), k.left) << k.clientWidth;
    EXPECT_EQ(c.MarginRight(), k.right) << k.clientWidth;
    EXPECT_EQ(c.TotalWidth(), std::max(k.clientWidth, k.cellWidth));
  }
}

TEST_F(CatalogControl, PointsFindTheirCellsAndNothingElse) {
  TTestCatalog c;
  Place(c, 250, 200);
  auto n = AddMany(c, 5);  // row 0: 0 1 2, row 1: 3 4
  struct Case {
    int32_t x, y;
    int32_t index;  // -1: none
  };
  const Case cases[] = {{5, 0, 0},   {84, 59, 0},  {85, 0, 1},    {244, 10, 2}, {4, 10, -1}, {245, 10, -1},
                        {90, 70, 4}, {170, 70, -1}, {10, 130, -1}, {10, -1, -1}};
  for (const Case& k : cases) {
    TVirtualTreeDataNode* found = c.NodeAt(k.x, k.y, true);
    EXPECT_EQ(found ? found->Index : -1, k.index) << k.x << "," << k.y;
  }
  EXPECT_EQ(c.NodeRect(n[4]), (TRect{85, 60, 165, 120}));
  EXPECT_EQ(c.TotalHeight(), 120);
}

TEST_F(CatalogControl, AnEmptyGridHasNoNodesAndNoTargets) {
  TTestCatalog c;
  Place(c, 250, 200);
  EXPECT_EQ(c.VisibleCount(), 0);
  EXPECT_EQ(c.TotalHeight(), 0);
  EXPECT_EQ(c.GetHomeNode(), nullptr);
  EXPECT_EQ(c.GetEndNode(), nullptr);
  EXPECT_EQ(c.NodeAt(10, 10, true), nullptr);
}

TEST_F(CatalogControl, NavigationTargetsFollowTheGrid) {
  TTestCatalog c;
  Place(c, 250, 130);  // 3 columns, 2 rows: a page is 6 cells
  auto n = AddMany(c, 20);
  struct Case {
    int32_t from;
    TVirtualTreeDataNode* (TCustomCatalog::*target)(TVirtualTreeDataNode*);
    int32_t expected;  // -1: none
  };
  const Case cases[] = {
      {4, &TCustomCatalog::GetNodeUp, 1},        {1, &TCustomCatalog::GetNodeUp, -1},
      {16, &TCustomCatalog::GetNodeDown, 19},    {17, &TCustomCatalog::GetNodeDown, -1},
      {0, &TCustomCatalog::GetLeftNode, -1},     {19, &TCustomCatalog::GetRightNode, -1},
      {6, &TCustomCatalog::GetPageUpNode, -1},   {7, &TCustomCatalog::GetPageUpNode, 1},
      {13, &TCustomCatalog::GetPageDownNode, 19}, {14, &TCustomCatalog::GetPageDownNode, -1},
  };
  for (const Case& k : cases) {
    TVirtualTreeDataNode* t = (c.*k.target)(n[static_cast<std::size_t>(k.from)]);
    EXPECT_EQ(t ? IndexOf(t) : -1, k.expected) << "from " << k.from;
  }
  c.SetFocusedNode(n[5]);
  EXPECT_EQ(c.GetHomeNode(), n[0]);
  EXPECT_EQ(c.GetEndNode(), n[19]);

  // Page Down through the key handling moves focus and selection, and scrolls.
  c.KeyDown(Qt::Key_PageDown, 0);
  EXPECT_EQ(c.FocusedNode(), n[11]);
  EXPECT_TRUE(n[11]->Has(nsSelected));
  EXPECT_EQ(c.OffsetY(), 110);  // the row's bottom at the window's bottom
}

// Ctrl with Home, End, Page Up or Page Down moves focus and selection to one cell, as the keys
// alone do (a click and Ctrl+End once selected both the clicked and the last cell); Ctrl with an
// arrow still adds the cell it reaches, as a click with Ctrl does, and Shift still extends.
TEST_F(CatalogControl, CtrlWithHomeEndAndPageKeysSelectsTheCellItMovesTo) {
  TTestCatalog c;
  Place(c, 250, 130);  // 3 columns, 2 rows: a page is 6 cells
  auto n = AddMany(c, 20);
  const auto selected = [&] {
    std::vector<int32_t> cells;
    for (TVirtualTreeDataNode* s = c.GetFirstSelected(); s; s = c.GetNextSelected(s)) cells.push_back(IndexOf(s));
    return cells;
  };
  struct Case {
    int key;
    const char* name;
    int32_t target;
  };
  // From cell 9 in turn: End, Home, Page Down (9 + 6), Page Up (9 - 6).
  for (const Case k : {Case{Qt::Key_End, "End", 19}, Case{Qt::Key_Home, "Home", 0}, Case{Qt::Key_PageDown, "Page Down", 15},
                       Case{Qt::Key_PageUp, "Page Up", 3}}) {
    c.SetFocusedNode(n[8]);
    c.KeyDown(Qt::Key_Right, 0);  // cell 9 alone, as a click selects it
    ASSERT_EQ(selected(), std::vector<int32_t>{9}) << k.name;
    c.KeyDown(k.key, controls::ssCtrl);
    EXPECT_EQ(IndexOf(c.FocusedNode()), k.target) << k.name;
    EXPECT_EQ(selected(), std::vector<int32_t>{k.target}) << k.name;
  }
  c.KeyDown(Qt::Key_Right, controls::ssCtrl);
  EXPECT_EQ(selected(), (std::vector<int32_t>{3, 4}));
  c.KeyDown(Qt::Key_End, controls::ssShift);
  EXPECT_EQ(selected().size(), 17u);  // 3 to 19
  EXPECT_EQ(IndexOf(c.FocusedNode()), 19);
}

TEST_F(CatalogControl, ExpandingAContainerShiftsLaterCells) {
  TTestCatalog c;
  Place(c, 250, 400);
  auto top = AddMany(c, 4);
  AddMany(c, 3, top[1]);
  EXPECT_EQ(IndexOf(top[2]), 2);
  c.SetExpanded(top[1], true);
  EXPECT_EQ(IndexOf(top[2]), 5);
  EXPECT_EQ(IndexOf(top[3]), 6);
  EXPECT_EQ(c.VisibleCount(), 7);
  EXPECT_EQ(c.NodeAtAbsoluteIndex(4), top[1]->LastChild);
  EXPECT_EQ(c.NodeRect(top[2]), (TRect{165, 60, 245, 120}));
  c.SetExpanded(top[1], false);
  EXPECT_EQ(IndexOf(top[2]), 2);
  EXPECT_EQ(c.VisibleCount(), 4);
  // Deleting a child of an open container renumbers what follows.
  c.SetExpanded(top[1], true);
  c.DeleteNode(top[1]->FirstChild);
  EXPECT_EQ(IndexOf(top[2]), 4);
}

TEST_F(CatalogControl, TheButtonAreaOfANodeWithChildrenIsAButton) {
  TTestCatalog c;
  Place(c, 250, 400);
  auto top = AddMany(c, 2);
  TVirtualTreeDataNode* child = Add(c, top[0]);
  Add(c, child);
  c.SetExpanded(top[0], true);
  auto mode = [&](TVirtualTreeDataNode* n, int32_t dx, int32_t dy) {
    const TRect r = c.NodeRect(n);
    return c.GetClickMode(r.Left + dx, r.Top + dy, n);
  };
  EXPECT_EQ(mode(top[0], 5, 5), cmButton);
  EXPECT_EQ(mode(top[1], 5, 5), cmNode) << "no children";
  EXPECT_EQ(mode(top[0], 25, 5), cmNode) << "right of the button at the top level";
  EXPECT_EQ(mode(child, 25, 5), cmButton) << "right of the button inside an open group";
  EXPECT_EQ(mode(top[0], 40, 40), cmNode);
}

TEST_F(CatalogControl, AGroupWhoseSecondRowIsShorterBendsWithConcaveCorners) {
  TTestCatalog c;
  Place(c, 250, 400);  // 3 columns
  auto top = AddMany(c, 2);
  auto kids = AddMany(c, 3, top[1]);
  c.SetExpanded(top[1], true);  // group: cells 1 2 / 3 4
  using P = TCustomCatalog::TFramePieces;
  struct Case {
    TVirtualTreeDataNode* node;
    P pieces;
  };
  const Case cases[] = {
      // top, bottom, left, right, corners TL, TR, BL, BR
      {top[1], P{3, 0, 7, 0, 1, 3, 7, 12}},
      {kids[0], P{3, 6, 0, 8, 3, 2, 6, 5}},
      {kids[1], P{3, 6, 7, 0, 1, 3, 4, 6}},
      {kids[2], P{0, 6, 0, 8, 9, 8, 6, 5}},
  };
  for (const Case& k : cases) {
    const P p = c.GroupFramePieces(k.node, top[1]);
    EXPECT_EQ(p, k.pieces) << "cell " << IndexOf(k.node) << ": " << p.Top << " " << p.Bottom << " " << p.Left << " "
                           << p.Right << " " << p.TopLeft << " " << p.TopRight << " " << p.BottomLeft << " "
                           << p.BottomRight;
  }
}

TEST_F(CatalogControl, GroupCellsAreTintedDeeperWithEachLevel) {
  TTestCatalog c;
  c.Color = 0xFFFFFFFFu;
  Place(c, 250, 400);
  auto top = AddMany(c, 2);
  TVirtualTreeDataNode* mid = Add(c, top[1]);
  TVirtualTreeDataNode* deep = Add(c, mid);
  c.SetExpanded(top[1], true);
  c.SetExpanded(mid, true);
  c.InvalidateBuffer();
  c.PaintComplete();
  auto centre = [&](TVirtualTreeDataNode* n) {
    const TPoint p = At(c, n);
    return c.Buffer()->GetPixel(p.X, p.Y);
  };
  EXPECT_EQ(centre(top[0]), 0xFFFFFFFFu) << "no group";
  const int32_t one = Intensity(centre(top[1])), two = Intensity(centre(mid)), three = Intensity(centre(deep));
  EXPECT_LT(one, 255);
  EXPECT_LT(two, one);
  EXPECT_EQ(three, two) << "a closed node shows its parent's groups only";
}

TEST_F(CatalogControl, DropMarksCoverWhatTheyPaint) {
  TTestCatalog c;
  Place(c, 250, 400);
  auto n = AddMany(c, 2);
  c.BuildVisibleNodeCache(true);
  struct Case {
    TVirtualTreeDataAttachMode mode;
    TRect expected;
  };
  // cell 1 is (85, 0, 165, 60); inset by 4: (89, 4, 161, 56)
  const Case cases[] = {{amInsertBefore, TRect{85, 4, 92, 56}},
                        {amInsertAfter, TRect{158, 4, 165, 56}},
                        {amAddChildLast, TRect{86, 1, 164, 59}},
                        {amApply, TRect{86, 1, 164, 59}},
                        {amInsertHeader, TRect{}}};
  for (const Case& k : cases) EXPECT_EQ(c.PaintDropTarget(c.Buffer(), n[1], k.mode), k.expected) << int(k.mode);
}

// The picture's shadow and frame over a plain background are laid on as colours blended once; the
// pixels must be those the blend per pixel gives. The same drawing over a checkerboard of the
// background colour and another (every area mixed, so blended per pixel) must agree with it
// wherever the checkerboard has the background colour.
TEST_F(CatalogControl, ShadowAndFrameOverAPlainBackgroundMatchTheBlendPerPixel) {
  TTestCatalog c;
  struct Case {
    const char* name;
    TColor32 background;
    TColor32 frame;
    TCombineMode mode;
    TRect picture;
  };
  const Case cases[] = {
      {"white, dark frame", 0xFFFFFFFFu, 0xC8000000u, cmBlend, TRect{12, 10, 44, 36}},
      {"tint, light frame", 0xFFB4C8E6u, 0x78FFFFFFu, cmBlend, TRect{12, 10, 44, 36}},
      {"translucent background", 0x80FF8040u, 0xC8000000u, cmBlend, TRect{12, 10, 44, 36}},
      {"merge mode", 0x80FF8040u, 0x78FFFFFFu, cmMerge, TRect{12, 10, 44, 36}},
      {"cut at the top left", 0xFFFFFFFFu, 0xC8000000u, cmBlend, TRect{-3, -2, 25, 20}},
      {"cut at the bottom right", 0xFF336699u, 0xC8000000u, cmBlend, TRect{40, 34, 75, 70}},
      {"too small for the pieces", 0xFFFFFFFFu, 0xC8000000u, cmBlend, TRect{20, 20, 23, 22}},
  };
  constexpr TColor32 other = 0xFF10E020u;
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TBitmap32 plain, mixed;
    for (TBitmap32* b : {&plain, &mixed}) {
      b->SetSize(60, 50);
      b->SetCombineMode(k.mode);
      b->Clear(k.background);
    }
    for (int32_t y = 0; y < 50; ++y)
      for (int32_t x = (y & 1); x < 60; x += 2) mixed.SetPixel(x, y, other);
    for (TBitmap32* b : {&plain, &mixed}) {
      c.DrawPictureShadow(b, k.picture);
      c.DrawPictureFrame(b, k.picture, k.frame);
    }
    int32_t changed = 0, differ = 0;
    for (int32_t y = 0; y < 50; ++y)
      for (int32_t x = 0; x < 60; ++x) {
        changed += plain.GetPixel(x, y) != k.background;
        if (((x + y) & 1) != 0 && plain.GetPixel(x, y) != mixed.GetPixel(x, y) && differ++ == 0)
          ADD_FAILURE() << "first difference at " << x << "," << y << ": " << std::hex << plain.GetPixel(x, y)
                        << " against " << mixed.GetPixel(x, y);
      }
    EXPECT_GT(changed, 0) << "shadow and frame were drawn";
    EXPECT_EQ(differ, 0);
  }
}

}  // namespace
}  // namespace qb::test
