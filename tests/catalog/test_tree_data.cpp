// The tree-data control: nodes and indexes, lazy children, update brackets, selection, the
// click and drag thresholds, drop modes, hover-to-open and auto-scroll on the program's clock,
// and input references to a deleted node.
#include <QMimeData>
#include <map>
#include <string>

#include "catalog/CatalogControlTestSupport.h"

namespace qb::test {
namespace {

using TreeData = CatalogTest;

// Follows the sibling links and reads the stored indexes. A result of 0, 1, 2 thus proves that the
// order of the links and the numbering agree.
std::vector<int32_t> ChildIndexes(TVirtualTreeDataNode* Parent) {
  std::vector<int32_t> r;
  for (auto* c = Parent->FirstChild; c; c = c->NextSibling) r.push_back(c->Index);
  return r;
}

// The indexes come in tree order, not in click order. An index counts within its parent, so a
// child and a top-level node can give the same number.
std::vector<int32_t> SelectedIndexes(TCustomCatalog& C) {
  std::vector<int32_t> r;
  for (auto* n = C.GetFirstSelected(); n; n = C.GetNextSelected(n)) r.push_back(n->Index);
  return r;
}

TEST_F(TreeData, ChildrenAreNumberedFromZeroThroughAddDeleteAndInsert) {
  TTestCatalog c;
  TVirtualTreeDataNode* p = Add(c);
  auto kids = AddMany(c, 3, p);
  EXPECT_EQ(ChildIndexes(p), (std::vector<int32_t>{0, 1, 2}));
  EXPECT_EQ(p->ChildCount, 3);
  c.DeleteNode(kids[0]);
  EXPECT_EQ(ChildIndexes(p), (std::vector<int32_t>{0, 1}));
  // A created node knows its tree but is not yet linked into it; InsertChildNode puts it before
  // the given sibling, and the others move up by one.
  TVirtualTreeDataNode* first = c.CreateNode(p);
  c.InsertChildNode(first, p->FirstChild);
  EXPECT_EQ(first->Index, 0);
  EXPECT_EQ(ChildIndexes(p), (std::vector<int32_t>{0, 1, 2}));

  // Appending to the root makes a node of its own; the one given stays unlinked.
  TVirtualTreeDataNode* loose = c.CreateNode(c.RootNode());
  // A null parent stands for the root.
  TVirtualTreeDataNode* made = c.AddChildNode(nullptr, loose, false);
  EXPECT_NE(made, loose);
  EXPECT_EQ(loose->Index, -1);
  EXPECT_EQ(c.RootNodeCount(), 2);
  // The unlinked node belongs to no branch that would delete it with the tree, so the test has to
  // free it.
  loose->Free();
}

TEST_F(TreeData, ExpandingAndCollapsingFollowTheHandlersAnswers) {
  TTestCatalog c;
  std::map<TVirtualTreeDataNode*, int32_t> counts;
  // The lookup enters 0 for a node it does not know, so the node named empty is answered with no
  // children although its flag promised some.
  c.OnInitChildren = [&](TVirtualTreeData*, TVirtualTreeDataNode* N, int32_t& Count) { Count = counts[N]; };
  std::vector<std::string> log;
  c.OnExpandedNode = [&](TVirtualTreeData*, TVirtualTreeDataNode*) { log.push_back("expanded"); };
  c.OnCollapsedNode = [&](TVirtualTreeData*, TVirtualTreeDataNode*) { log.push_back("collapsed"); };
  bool allowCollapse = false;
  c.OnCollapseNode = [&](TVirtualTreeData*, TVirtualTreeDataNode*, bool& Allowed) { Allowed = allowCollapse; };

  TVirtualTreeDataNode* empty = Add(c);
  TVirtualTreeDataNode* full = Add(c);
  // The flag promises children that do not exist yet. Expanding the node is what makes the tree
  // ask the handler for their number.
  empty->States |= nsHasChildren;
  full->States |= nsHasChildren;
  counts[full] = 2;

  // The handler's 0 withdraws the promise: the node neither opens nor keeps the flag, so it is no
  // longer taken for one with children.
  c.SetExpanded(empty, true);
  EXPECT_FALSE(empty->Has(nsExpanded));
  EXPECT_FALSE(empty->Has(nsHasChildren));
  c.SetExpanded(full, true);
  EXPECT_TRUE(full->Has(nsExpanded));
  EXPECT_EQ(full->ChildCount, 2);
  c.SetExpanded(full, false);
  EXPECT_TRUE(full->Has(nsExpanded)) << "a refused collapse keeps the node open";
  allowCollapse = true;
  c.SetExpanded(full, false);
  EXPECT_FALSE(full->Has(nsExpanded));
  // Four calls leave four entries, so the events follow the calls and not the result. The node
  // that stayed closed and the refused collapse are reported too; a handler that needs the real
  // state must read nsExpanded.
  EXPECT_EQ(log, (std::vector<std::string>{"expanded", "expanded", "collapsed", "collapsed"}));
}

TEST_F(TreeData, NestedBracketsDeliverEachNotificationOnceInOrder) {
  TTestCatalog c;
  Place(c, 250, 130);
  auto nodes = AddMany(c, 30);
  std::vector<std::string> log;
  c.OnChange = [&](TVirtualTreeData*) { log.push_back("change"); };
  c.OnSelectionChanged = [&](TVirtualTreeData*) { log.push_back("selection"); };
  c.OnFocusChanged = [&](TVirtualTreeData*) { log.push_back("focus"); };
  c.OnSizeChanged = [&](TVirtualTreeData*) { log.push_back("size"); };
  c.OnOffsetYChanged = [&](TVirtualTreeData*) { log.push_back("window"); };

  c.BeginUpdate();
  c.BeginUpdate();
  // Thirty nodes at three to a row make 10 rows of 60 pixels. With a window of 130 pixels, 120 is
  // a valid offset and is not clamped.
  c.SetOffsetY(120);
  c.ChangeSelection(nodes[7], true, true);
  c.ChangeSelection(nodes[8], true, true);
  c.SetFocusedNode(nodes[8]);
  c.SizeChanged();
  c.WidthChanged();
  c.Changed();
  // Closes the inner bracket while the outer one is still open, so everything must stay held back
  // until the next EndUpdate.
  c.EndUpdate();
  EXPECT_TRUE(log.empty());
  c.EndUpdate();
  // The catalog's Changed also reports a height change at once (one "size" right after it).
  EXPECT_EQ(log, (std::vector<std::string>{"change", "size", "selection", "change", "focus", "size", "window"}));
  c.EndUpdate();  // unmatched: nothing
  // An EndUpdate too many must neither deliver the list again nor upset the balance of later
  // brackets.
  EXPECT_EQ(log.size(), 7u);
}

TEST_F(TreeData, SelectionOpensAncestorsAndKeepsTheAnchorExact) {
  TTestCatalog c;
  Place(c, 250, 400);
  TVirtualTreeDataNode* a = Add(c);
  TVirtualTreeDataNode* b = Add(c, a);
  TVirtualTreeDataNode* leaf = Add(c, b);
  // The leaf lies two levels down under closed parents, so both have to open for the selection to
  // be seen.
  c.ChangeSelection(leaf, true, true);
  EXPECT_TRUE(a->Has(nsExpanded));
  EXPECT_TRUE(b->Has(nsExpanded));

  auto top = AddMany(c, 4);
  // Without this the leaf would remain the first selected node, and the anchor checked below would
  // not be top[1].
  c.ClearSelection();
  c.DoSelection(top[1], cmNode, controls::ssCtrl);
  c.DoSelection(top[2], cmNode, controls::ssCtrl);
  c.DoSelection(top[3], cmNode, controls::ssCtrl);
  EXPECT_EQ(c.FirstSelectedNode(), top[1]);
  // Taking the anchor out of the selection passes the role on to the node selected next after it,
  // so a later range still starts at a selected node.
  c.ChangeSelection(top[1], false, true);
  EXPECT_EQ(c.FirstSelectedNode(), top[2]);
  EXPECT_EQ(c.SelectedCount(), 2);
  c.ClearSelection();
  EXPECT_EQ(c.SelectedCount(), 0);
  EXPECT_EQ(c.FirstSelectedNode(), nullptr);
}

TEST_F(TreeData, ShiftAndCtrlClicksSelectRanges) {
  struct Case {
    const char* name;
    std::vector<int32_t> before;  // plain click, then Ctrl clicks
    int32_t clicked;
    controls::TShiftState shift;
    std::vector<int32_t> expected;
  };
  // In the first case the anchor is node 1, the first one selected, not node 5, the last one
  // clicked: the range to 3 is 1, 2, 3, and 5 is dropped. With Ctrl added the old selection stays,
  // so 5 remains.
  const Case cases[] = {
      {"shift replaces with the range", {1, 5}, 3, controls::ssShift | controls::ssLeft, {1, 2, 3}},
      {"shift+ctrl adds the range", {1, 5}, 3, controls::ssShift | controls::ssCtrl | controls::ssLeft, {1, 2, 3, 5}},
      {"shift without anchor toggles", {}, 3, controls::ssShift | controls::ssLeft, {3}},
      {"ctrl toggles off", {1, 3}, 3, controls::ssCtrl | controls::ssLeft, {1}},
      {"keyboard move on a member selects it alone", {1, 3}, 3, 0, {3}},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TTestCatalog c;
    auto n = AddMany(c, 6);
    // The first click is plain and starts a new selection, the others add to it with Ctrl. An
    // empty list leaves the catalog without an anchor.
    for (std::size_t i = 0; i < k.before.size(); ++i)
      c.DoSelection(n[static_cast<std::size_t>(k.before[i])], cmNode, i == 0 ? controls::ssLeft : controls::ssCtrl);
    c.DoSelection(n[static_cast<std::size_t>(k.clicked)], cmNode, k.shift);
    EXPECT_EQ(SelectedIndexes(c), k.expected);
    EXPECT_EQ(c.SelectedCount(), static_cast<int32_t>(k.expected.size()));
  }
}

TEST_F(TreeData, PlainClickOnAMemberOfASelectionDecidesAtMouseUp) {
  TTestCatalog c;
  Place(c, 250, 400);
  auto n = AddMany(c, 4);
  c.DoSelection(n[1], cmNode, controls::ssLeft);
  c.DoSelection(n[2], cmNode, controls::ssCtrl);
  const TPoint p = At(c, n[2]);
  c.MouseDown(Qt::LeftButton, controls::ssLeft, p.X, p.Y);
  // Pressing the button must not reduce the selection yet, because the press may be the start of a
  // drag that takes all selected nodes along. The release without a movement settles it as a
  // click.
  EXPECT_EQ(SelectedIndexes(c), (std::vector<int32_t>{1, 2}));
  c.MouseUp(Qt::LeftButton, 0, p.X, p.Y);
  EXPECT_EQ(SelectedIndexes(c), (std::vector<int32_t>{2}));
  EXPECT_EQ(c.ClickMode(), cmNone);
}

TEST_F(TreeData, CollapsingByTheButtonTakesTheFocusAndDeselectsHiddenNodes) {
  TTestCatalog c;
  Place(c, 250, 400);
  auto top = AddMany(c, 2);
  auto kids = AddMany(c, 2, top[0]);
  // The children must be visible before they are selected, so that the later click on the button
  // really hides selected nodes.
  c.SetExpanded(top[0], true);
  c.DoSelection(top[1], cmNode, controls::ssLeft);
  c.DoSelection(kids[0], cmNode, controls::ssCtrl);
  c.DoSelection(kids[1], cmNode, controls::ssCtrl);
  ASSERT_EQ(c.FocusedNode(), kids[1]);
  // Node rectangles are kept in the coordinates of the whole content, while the mouse works in
  // those of the window, so the cell is converted before the click.
  const TRect cell = c.AbsoluteToRelative(c.NodeRect(top[0]));
  c.MouseDown(Qt::LeftButton, controls::ssLeft, cell.Left + 6, cell.Top + 6);  // the button
  c.MouseUp(Qt::LeftButton, 0, cell.Left + 6, cell.Top + 6);
  EXPECT_FALSE(top[0]->Has(nsExpanded));
  EXPECT_EQ(c.FocusedNode(), top[0]);
  EXPECT_EQ(SelectedIndexes(c), (std::vector<int32_t>{1}));
  EXPECT_EQ(c.SelectedCount(), 1);
  // The index list alone could not tell top[1] from kids[1], as both have index 1 within their
  // parents. The anchor shows which of them is left.
  EXPECT_EQ(c.FirstSelectedNode(), top[1]);
}

TEST_F(TreeData, ADragStartsAtFivePixelsOfTruncatedDistance) {
  struct Case {
    int32_t dx, dy;
    bool drags;
  };
  // The distance is the straight line, cut to a whole number: (3, 3) is about 4.24 and counts as
  // 4, too short; (3, 4) is exactly 5 and drags. The sign does not matter, as (0, -5) shows.
  for (const Case k : {Case{4, 0, false}, Case{5, 0, true}, Case{3, 3, false}, Case{3, 4, true}, Case{0, -5, true}}) {
    SCOPED_TRACE(testing::Message() << k.dx << "," << k.dy);
    TTestCatalog c;
    Place(c, 250, 400);
    auto n = AddMany(c, 3);
    const TPoint p = At(c, n[1]);
    c.MouseDown(Qt::LeftButton, controls::ssLeft, p.X, p.Y);
    c.MouseMove(controls::ssLeft, p.X + k.dx, p.Y + k.dy);
    EXPECT_EQ(c.DragRuns, k.drags ? 1 : 0);
    EXPECT_TRUE(InternalTreeDrag() == k.drags);
    // Both flags are shared and outlive the catalog of this case. Left set, they would make the
    // next case look like a drag already running.
    InternalTreeDrag() = DragStartedByTreeData = false;
  }
  // Data of two formats or fewer starts no drag; the click goes on.
  TTestCatalog c;
  Place(c, 250, 400);
  c.Formats = 2;
  auto n = AddMany(c, 3);
  const TPoint p = At(c, n[1]);
  c.MouseDown(Qt::LeftButton, controls::ssLeft, p.X, p.Y);
  // Ten pixels is twice the threshold, so the distance cannot be the reason that no drag starts.
  c.MouseMove(controls::ssLeft, p.X + 10, p.Y);
  EXPECT_EQ(c.DragRuns, 0);
  EXPECT_EQ(c.ClickMode(), cmNode);
}

TEST_F(TreeData, DropModeSplitsARectangleIntoQuarters) {
  TTestCatalog c;
  struct Case {
    TRect rect;
    TPoint p;
    TVirtualTreeDataDropMode expected;
  };
  // A quarter of 40 is 10 pixels. Point (5, 20) lies in the left quarter, (35, 20) in the right
  // one; (20, 5) and (20, 35) are in the middle across and in the top and bottom quarters, which
  // mean the whole row.
  const TRect r40{0, 0, 40, 40};
  const Case cases[] = {
      {r40, {5, 20}, vtddmBeforeNode},      {r40, {20, 20}, vtddmOnNode},   {r40, {35, 20}, vtddmAfterNode},
      {r40, {20, 5}, vtddmBeforeNodeRow},   {r40, {20, 35}, vtddmAfterNodeRow},
      // below four pixels a quarter is one pixel: nothing divides by zero
      {TRect{0, 0, 3, 3}, {0, 1}, vtddmBeforeNode}, {TRect{0, 0, 3, 3}, {1, 1}, vtddmOnNode},
      {TRect{10, 10, 12, 12}, {11, 11}, vtddmOnNode},
  };
  for (const Case& k : cases)
    EXPECT_EQ(c.GetDropMode(k.p, k.rect, true, true, nullptr), k.expected) << k.p.X << "," << k.p.Y;
  // With just the first of the two switches on, the left quarter still gives a place before the
  // node. With both off, even the middle offers no target.
  EXPECT_EQ(c.GetDropMode(TPoint{5, 20}, r40, true, false, nullptr), vtddmBeforeNode);
  EXPECT_EQ(c.GetDropMode(TPoint{20, 20}, r40, false, false, nullptr), vtddmNoNode);
}

TEST_F(TreeData, ADeletedNodeLeavesNoInputReferenceBehind) {
  TTestCatalog c;
  Place(c, 250, 400);
  auto n = AddMany(c, 4);
  TVirtualTreeDataNode* group = n[1];
  TVirtualTreeDataNode* inner = Add(c, group);
  c.SetExpanded(group, true);
  QMimeData data;
  int32_t effect = 0;
  c.DoDragEnter(&data, false, 0, At(c, inner), effect);
  c.DoDragOver(0, At(c, inner), effect);
  c.MouseMove(0, At(c, inner).X, At(c, inner).Y);
  // Makes sure that all three references point into the branch before it is deleted; otherwise the
  // null checks below would pass without proving anything.
  ASSERT_EQ(c.DropTargedNode(), inner);
  ASSERT_EQ(c.MouseOverNode(), inner);
  ASSERT_EQ(c.HoverExpandNode(), inner);

  c.DeleteNode(group);  // the references lie inside the deleted branch
  EXPECT_EQ(c.DropTargedNode(), nullptr);
  EXPECT_EQ(c.MouseOverNode(), nullptr);
  EXPECT_EQ(c.HoverExpandNode(), nullptr);
  // Forces a full repaint and then another drag-over. Both would run into a reference that had
  // survived the deletion, also one that no getter shows.
  c.InvalidateBuffer();
  c.PaintComplete();
  c.DoDragOver(0, At(c, n[2]), effect);
  EXPECT_EQ(c.DropTargedNode(), n[2]);
  // The mime data is a local declared after the catalog and is destroyed before it, so the drag
  // has to end here while the data still exists.
  c.DoDragLeave();
}

TEST_F(TreeData, ADragRestingOnTheMiddleOfANodeOpensItAfterTheDelay) {
  struct Case {
    double fx;
    int64_t wait;
    bool opens;
  };
  // The delay must be exceeded, not just reached: 2000 ms keeps the node closed, 2001 opens it. At
  // a tenth of the width the drag aims beside the node, not at it, so even 5000 ms do nothing.
  for (const Case k : {Case{0.5, 2000, false}, Case{0.5, 2001, true}, Case{0.1, 5000, false}}) {
    SCOPED_TRACE(testing::Message() << k.fx << " " << k.wait);
    TTestCatalog c;
    Place(c, 250, 400);
    auto n = AddMany(c, 3);
    Add(c, n[1]);
    c.SetExpanded(n[1], false);
    ASSERT_FALSE(n[1]->Has(nsExpanded));
    QMimeData data;
    int32_t effect = 0;
    c.DoDragEnter(&data, false, 0, At(c, n[1], k.fx), effect);
    // The first drag-over starts the wait and the one after the clock's step ends it. Opening
    // happens inside such a call, so both must hit the same spot.
    c.DoDragOver(0, At(c, n[1], k.fx), effect);
    Clock.AdvanceMs(k.wait);
    c.DoDragOver(0, At(c, n[1], k.fx), effect);
    EXPECT_EQ(n[1]->Has(nsExpanded), k.opens);
    c.DoDragLeave();
  }
}

TEST_F(TreeData, TheBorderZoneScrollsOnlyAfterItsHoverTime) {
  TTestCatalog c;
  Place(c, 250, 400);
  AddMany(c, 60);  // 20 rows of 60 pixels
  QMimeData data;
  int32_t effect = 0;
  const TPoint bottom{120, 390};
  c.DoDragEnter(&data, false, 0, bottom, effect);
  c.DoDragOver(0, bottom, effect);
  // One millisecond short of the limit. Unlike opening a node, scrolling begins when its 750 ms
  // are reached, as the next step of 1 ms shows.
  Clock.AdvanceMs(749);
  c.DoDragOver(0, bottom, effect);
  EXPECT_EQ(c.OffsetY(), 0);
  Clock.AdvanceMs(1);
  c.DoDragOver(0, bottom, effect);
  EXPECT_EQ(c.OffsetY(), 90);  // (390 + 100 - 400) pixels past the zone's edge
  // One pixel inside the upper zone of 100 pixels, which gives the smallest step, 100 - 99 = 1.
  // Coming from the lower zone, the drag has to wait the full time again.
  const TPoint top{120, 99};
  c.DoDragOver(0, top, effect);
  EXPECT_EQ(c.OffsetY(), 90) << "a zone just entered waits again";
  Clock.AdvanceMs(750);
  c.DoDragOver(0, top, effect);
  EXPECT_EQ(c.OffsetY(), 89) << "at least one pixel per drag-over";
  c.DoDragLeave();
}

// In a small view the zones shrink to a quarter of its height: a drag resting on its middle never
// scrolls it away under the mouse, its bottom quarter still does.
TEST_F(TreeData, TheBorderZonesOfASmallViewLeaveItsMiddleStill) {
  TTestCatalog c;
  Place(c, 250, 160);
  AddMany(c, 60);
  QMimeData data;
  int32_t effect = 0;
  struct Case {
    TPoint at;
    int32_t offsetY;
  } cases[] = {{{120, 80}, 300}, {{120, 45}, 300}, {{120, 119}, 300}, {{120, 150}, 330}};  // 150 + 40 - 160
  for (const Case& k : cases) {
    // Starts each case in the middle of the content, so the window could move either way and an
    // offset that stays at 300 is no effect of clamping.
    c.SetOffsetY(300);
    c.DoDragEnter(&data, false, 0, k.at, effect);
    c.DoDragOver(0, k.at, effect);
    // A quarter of 160 is 40, so the zones end at 40 and begin again at 120. Points 45, 80 and 119
    // lie between them and stay still even after the full wait.
    Clock.AdvanceMs(750);
    c.DoDragOver(0, k.at, effect);
    EXPECT_EQ(c.OffsetY(), k.offsetY) << k.at.Y;
    c.DoDragLeave();
  }
}

TEST_F(TreeData, DropEffectsOverEmptySpace) {
  struct Case {
    bool fromThisProgram;
    controls::TShiftState shift;
    int32_t effect;
  };
  // Ctrl turns the move into a copy only when the drag comes from this program; for data from
  // outside the key changes nothing here.
  const Case cases[] = {{false, 0, DROPEFFECT_MOVE},
                        {false, controls::ssCtrl, DROPEFFECT_MOVE},
                        {true, 0, DROPEFFECT_MOVE},
                        {true, controls::ssCtrl, DROPEFFECT_COPY}};
  for (const Case& k : cases) {
    TTestCatalog c;
    Place(c, 250, 400);
    AddMany(c, 2);
    QMimeData data;
    int32_t effect = 0;
    // Two nodes fill a single row of 60 pixels, so this point lies well below the content. A drop
    // there has no target node and is added as the last child.
    const TPoint empty{200, 300};
    c.DoDragEnter(&data, k.fromThisProgram, k.shift, empty, effect);
    c.DoDragOver(k.shift, empty, effect);
    EXPECT_EQ(effect, k.effect) << k.fromThisProgram << " " << k.shift;
    EXPECT_EQ(c.DropTargetNodeAttachMode(), amAddChildLast);
    c.DoDragLeave();
  }
}

TEST_F(TreeData, TheWheelWithoutShiftKeysIsLeftToTheHost) {
  TTestCatalog c;
  Place(c, 250, 400);
  AddMany(c, 60);
  // False tells the host that the wheel was not used, so it can scroll on its own. With Shift the
  // control takes the turn itself and moves by 40 pixels.
  EXPECT_FALSE(c.DoMouseWheelDown(0, TPoint{}));
  EXPECT_EQ(c.OffsetY(), 0);
  EXPECT_TRUE(c.DoMouseWheelDown(controls::ssShift, TPoint{}));
  EXPECT_EQ(c.OffsetY(), 40);
  EXPECT_TRUE(c.DoMouseWheelUp(controls::ssShift, TPoint{}));
  EXPECT_EQ(c.OffsetY(), 0);
}

TEST_F(TreeData, OffsetsStayInsideTheContent) {
  TTestCatalog c;
  Place(c, 250, 400);
  AddMany(c, 9);  // 3 rows: 180 pixels, shorter than the window
  c.SetOffsetY(500);
  EXPECT_EQ(c.OffsetY(), 0);
  AddMany(c, 51);  // 20 rows: 1200 pixels
  c.SetOffsetY(5000);
  // The largest offset is the content less the window: 1200 - 400 = 800. For the 180 pixels above,
  // the same sum is negative and becomes 0.
  EXPECT_EQ(c.OffsetY(), 800);
}

// Content that shrinks below the window's place (a smaller show while scrolled to the end of a
// larger one): the window moves back within the content at once, the host hears of the new offset
// and the control repaints.
TEST_F(TreeData, AWindowPastTheEndOfShrunkenContentMovesBackWithinIt) {
  const struct {
    int keep;
    int32_t offset;
  } cases[] = {{14, 0}, {0, 0}, {40, 440}};  // 40 nodes: 14 rows, 840 pixels in a 400-pixel window
  for (const auto& k : cases) {
    SCOPED_TRACE(k.keep);
    TTestCatalog c;
    Place(c, 250, 400);
    AddMany(c, 60);  // 20 rows: 1200 pixels
    c.SetOffsetY(800);
    ASSERT_EQ(c.OffsetY(), 800);
    int offsetEvents = 0;
    // Attached after the first scroll, so the count covers just what the shrinking causes.
    c.OnOffsetYChanged = [&](TVirtualTreeData*) { ++offsetEvents; };
    // The bracket makes emptying and refilling one change. The offset is judged against the new
    // content when it closes: 840 - 400 = 440 for 40 nodes, and 0 for 14 nodes, whose 5 rows need
    // just 300 pixels.
    c.BeginUpdate();
    c.Clear();
    AddMany(c, k.keep);
    c.EndUpdate();
    EXPECT_EQ(c.OffsetY(), k.offset);
    EXPECT_EQ(c.Window().Bottom - c.Window().Top, 400);
    EXPECT_GE(offsetEvents, 1);
    int32_t left = 0, top = 0;
    // Asks for a node within the window's own rectangle. After the correction there must be one
    // whenever the catalog has nodes, and none when it was left empty.
    EXPECT_EQ(c.GetFirstNodeInRect(c.Window(), false, left, top) != nullptr, k.keep > 0)
        << "nothing of the content lies in the window";
  }
}

}  // namespace
}  // namespace qb::test
