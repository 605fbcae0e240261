/*
 * Shows a slideshow's objects as thumbnails and keeps three things in step: the tree nodes with
 * the document, the scroll bars with the catalog's offsets, and the zoom slider with the shared
 * settings. The catalog control calls back into the view through handlers set in the constructor;
 * CatalogInitNode ties a node to the object at its index and records the pair in FNodeIndex, which
 * FindNode reads. Slider movement runs through SetModifiedThumbnailSize, which stores the position
 * and resizes the pictures. Signal blockers and equality tests keep the two-way links from
 * echoing. The settings object is shared by the views, and a local default stands in until
 * start-up has made the program's own.
 */
#include "catalog/CatalogView.h"

#include <QEvent>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QScreen>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QSlider>
#include <QVBoxLayout>
#include <algorithm>
#include <cfenv>
#include <cmath>

#include "catalog/SlideShowCatalog.h"
#include "catalog/ViewEmptyText.h"
#include "core/AfterInitialization.h"
#include "core/Plugins.h"
#include "document/DocumentIntf.h"
#include "document/PlayableSlideShowObject.h"
#include "document/SlideShow.h"
#include "editor/MainProperties.h"
#include "editor/SlideShowViewManager.h"
#include "streams/chunked/KVFStream.h"
#include "streams/settings/ProgramProperties.h"

namespace qb {

// ---- settings ----------------------------------------------------------------------------------

TCatalogViewProperties::TCatalogViewProperties() : ZoomTrackBarPos(DefaultZoomTrackBarPos(ScreenHeight())) {}

int32_t TCatalogViewProperties::ScreenHeight() {
  // Qt reports the height in device-independent pixels, so display scaling counts: a 1080-pixel
  // screen at 150 % gives 720 and therefore the default position 20, while at 100 % it gives 30.
  const QScreen* screen = QGuiApplication::primaryScreen();
  return screen ? screen->geometry().height() : 800;
}

int32_t TCatalogViewProperties::DefaultZoomTrackBarPos(int32_t Height) { return Height > 800 ? 30 : 20; }

bool TCatalogViewProperties::SaveToKVFStream(TKVFStreamWinTypes& KVF) {
  // The base class writes its part first, and these fields follow only if that succeeded. Their
  // order and widths (two bytes, one integer) are the stored format, so LoadFromKVFStream must
  // read them in the same way; a new field belongs at the end.
  return TProperties::SaveToKVFStream(KVF) && SaveFields(KVF, [&] {
           KVF.WriteByte(ShowFilenames ? 1 : 0);
           KVF.WriteByte(ShowHints ? 1 : 0);
           KVF.WriteInteger(ZoomTrackBarPos);
         });
}

bool TCatalogViewProperties::LoadFromKVFStream(TKVFStreamWinTypes& KVF) {
  return TProperties::LoadFromKVFStream(KVF) && LoadFields(KVF, [&] {
           ShowFilenames = KVF.ReadByte() != 0;
           ShowHints = KVF.ReadByte() != 0;
           // Data written before the zoom position existed keeps the default.
           ZoomTrackBarPos = KVF.SubChunkEnd() ? DefaultZoomTrackBarPos(ScreenHeight()) : KVF.ReadInteger();
         });
}

std::string TCatalogViewProperties::PropertyEditorClassName() {
  // No frame of that name exists: the options dialog offers no page for these settings.
  return TProperties::PropertyEditorClassName() + "\r\nTCatalogViewPropertyEditorFrame";
}

namespace {
// Made by the procedure queued in RegisterCatalogView and owned by the program's settings list
// afterwards; null before that and again after UnregisterCatalogView.
TCatalogViewProperties* gCatalogViewProperties = nullptr;

// Gives null for a null node as well as for a node of another type, so callers need only test the
// result.
TSlideShowCatalogNode* CatalogViewNode(TVirtualTreeDataNode* N) { return dynamic_cast<TSlideShowCatalogNode*>(N); }

// The list is borrowed: the collection reference taken here ends on return, so the caller must
// keep the object alive while using the list. Null means the object is null or is not a
// collection.
TSlideShowObjectList* CatalogViewChildList(ISlideShowObject* O) {
  Ref<ICollection> c = O ? Query<ICollection>(O) : nullptr;
  return c ? c->Collection() : nullptr;
}

// The settings in use: the program's, else (before the start-up made them) defaults of the view.
TCatalogViewProperties& CatalogViewSettings() {
  // Made on the first call and kept until the program ends, so a reference to it stays valid. A
  // reference to the program's settings is good only until UnregisterCatalogView, so callers fetch
  // it anew instead of keeping it.
  static TCatalogViewProperties* fallback = New<TCatalogViewProperties>();
  return gCatalogViewProperties ? *gCatalogViewProperties : *fallback;
}
}  // namespace

TCatalogViewProperties* GetCatalogViewProperties() { return gCatalogViewProperties; }

// ---- the read-only switch ----------------------------------------------------------------------

class TCatalogViewReadOnlyIntf : public Implements<TAggregatedObject, IReadOnlyView> {
  // QueryViewInterface hands this part out for IReadOnlyView; it holds no state of its own and
  // passes the switch on to the view.
  QB_CLASS(TCatalogViewReadOnlyIntf, TAggregatedObject)
 public:
  TCatalogViewReadOnlyIntf(IInterface* Controller, TCatalogView* AView) : Implements(Controller), FView(AView) {}
  void SetReadOnly(bool Value) override { FView->SetReadOnly(Value); }

 private:
  TCatalogView* FView;  // the view owns this part
};

// ---- the empty text a host gives -----------------------------------------------------------------

class TCatalogViewEmptyTextIntf : public Implements<TAggregatedObject, IViewEmptyText> {
  QB_CLASS(TCatalogViewEmptyTextIntf, TAggregatedObject)
 public:
  TCatalogViewEmptyTextIntf(IInterface* Controller, TCatalogView* AView) : Implements(Controller), FView(AView) {}
  // The settings take the text and the view shows it again.
  void SetEmptyText(const std::string& Value) override {
    // The text lives in the shared settings, not in this view. Only this view is refreshed here;
    // another one takes the text over at its next DoProgramPropertiesModified.
    CatalogViewSettings().FEmptyText = Value;
    FView->DoProgramPropertiesModified();
  }

 private:
  TCatalogView* FView;  // the view owns this part
};

// ---- the view ----------------------------------------------------------------------------------

TCatalogView::TCatalogView(QWidget* Owner)
    : TCustomVirtualTreeDataView(Owner),
      FReadOnlyIntf(New<TCatalogViewReadOnlyIntf>(AsIInterface(), this)),
      FEmptyTextIntf(New<TCatalogViewEmptyTextIntf>(AsIInterface(), this)) {
  SetCaption(StaticCaption());
  // The text is not part of the stored settings, so it has to be filled in here; this also puts
  // the default text back for the other views that share the settings.
  CatalogViewSettings().FEmptyText = LoadResString(SCatalogEmptyText);

  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  outer->setSpacing(0);
  // Panel1: the catalog with the vertical scroll bar at its right.
  FPanel1 = new QWidget(this);
  FPanel1->setAutoFillBackground(true);
  FPanel1->setBackgroundRole(QPalette::Base);
  auto* top = new QHBoxLayout(FPanel1);
  top->setContentsMargins(0, 0, 0, 0);
  top->setSpacing(0);
  FCatalog = new TSlideShowCatalog(FPanel1);
  FCatalog->setObjectName("Catalog");
  FOffsetYScrollBar = new QScrollBar(Qt::Vertical, FPanel1);
  FOffsetYScrollBar->setFixedWidth(18);
  // Range, page and single step are worked out later in CatalogSizeChanged, once content and
  // window sizes are known.
  FOffsetYScrollBar->setPageStep(0);
  top->addWidget(FCatalog, 1);
  top->addWidget(FOffsetYScrollBar);
  // Panel2: the 20-pixel bottom bar; Panel4 holds the horizontal scroll bar and Panel5 with the
  // zoom track bar, Panel3 is the corner below the vertical scroll bar.
  FPanel2 = new QWidget(this);
  FPanel2->setFixedHeight(20);
  auto* bottom = new QHBoxLayout(FPanel2);
  bottom->setContentsMargins(0, 0, 0, 0);
  bottom->setSpacing(0);
  FPanel4 = new QWidget(FPanel2);
  auto* bar = new QHBoxLayout(FPanel4);
  bar->setContentsMargins(0, 0, 0, 0);
  bar->setSpacing(0);
  FOffsetXScrollBar = new QScrollBar(Qt::Horizontal, FPanel4);
  FOffsetXScrollBar->setFixedHeight(20);
  FOffsetXScrollBar->setPageStep(0);
  FPanel5 = new QWidget(FPanel4);
  FPanel5->setFixedWidth(88);
  auto* zoom = new QHBoxLayout(FPanel5);
  zoom->setContentsMargins(2, 0, 2, 0);
  FSizeTrackBar = new QSlider(Qt::Horizontal, FPanel5);
  // The lower end of 10 keeps the pictures visible: with the base size 128 it still gives a width
  // of 38 pixels, where 0 would give none.
  FSizeTrackBar->setRange(10, 100);
  FSizeTrackBar->setValue(30);
  FSizeTrackBar->setTickInterval(10);
  FSizeTrackBar->setAttribute(Qt::WA_TranslucentBackground);
  zoom->addWidget(FSizeTrackBar);
  bar->addWidget(FOffsetXScrollBar, 1);
  bar->addWidget(FPanel5);
  FPanel3 = new QWidget(FPanel2);
  FPanel3->setFixedSize(18, 18);
  bottom->addWidget(FPanel4, 1);
  bottom->addWidget(FPanel3);
  outer->addWidget(FPanel1, 1);
  outer->addWidget(FPanel2);
  setTabOrder(FOffsetXScrollBar, FCatalog);
  setTabOrder(FCatalog, FOffsetYScrollBar);

  // The catalog's settings from the form.
  FCatalog->Border = 15;
  FCatalog->ShowFilenames = true;
  FCatalog->ThumbnailStretchFilter = sfLinear;
  FCatalog->ReadOnly = false;
  FCatalog->InitAllNodes = true;
  FCatalog->AutoScroll = true;
  FCatalog->setFocusPolicy(Qt::ClickFocus);
  FCatalog->SetNodeWidth(1);
  FCatalog->SetNodeHeight(1);
  FCatalog->WheelAutoScroll = true;
  // A plain wheel turn scrolls; with Ctrl it zooms.
  FCatalog->WheelAutoScrollShiftExcludes = {controls::ssCtrl, controls::ssShift | controls::ssCtrl,
                                            controls::ssAlt | controls::ssCtrl,
                                            controls::ssShift | controls::ssAlt | controls::ssCtrl};

  SetVirtualTreeData(FCatalog);
  FCatalog->OnInitNode = [this](TVirtualTreeData*, TVirtualTreeDataNode* P, TVirtualTreeDataNode* N) {
    CatalogInitNode(P, N);
  };
  FCatalog->OnGetHint = [this](TVirtualTreeData*, TVirtualTreeDataNode* N, std::string& H) { CatalogGetHint(N, H); };
  FCatalog->OnSizeChanged = [this](TVirtualTreeData*) { CatalogSizeChanged(); };
  FCatalog->OnOffsetXChanged = [this](TVirtualTreeData*) { CatalogOffsetXChanged(); };
  FCatalog->OnOffsetYChanged = [this](TVirtualTreeData*) { CatalogOffsetYChanged(); };
  FCatalog->OnMouseWheelDown = [this](controls::TShiftState S, TPoint) { return CatalogMouseWheel(true, S); };
  FCatalog->OnMouseWheelUp = [this](controls::TShiftState S, TPoint) { return CatalogMouseWheel(false, S); };
  // The entry goes only if it still names this node. The object may already have been given to
  // another node, and erasing that newer entry would make FindNode miss it.
  FCatalog->OnNodeFreed = [this](TVirtualTreeDataNode* N) {
    if (auto* n = CatalogViewNode(N); n && n->SlideShowObject) {
      auto it = FNodeIndex.find(n->SlideShowObject.get());
      if (it != FNodeIndex.end() && it->second == N) FNodeIndex.erase(it);
    }
  };
  FCatalog->installEventFilter(this);

  // The test ends the circle: when the catalog moved first and the bar merely follows, the offsets
  // already agree and nothing is set again.
  QObject::connect(FOffsetXScrollBar, &QScrollBar::valueChanged, this, [this](int V) {
    if (FCatalog->Window().Left != V) FCatalog->SetOffsetX(V);
  });
  QObject::connect(FOffsetYScrollBar, &QScrollBar::valueChanged, this, [this](int V) {
    if (FCatalog->Window().Top != V) FCatalog->SetOffsetY(V);
  });
  // Connected after the slider got its initial 30, so building the view does not write that value
  // into the settings. The lambda drops the new value because SetModifiedThumbnailSize reads the
  // slider itself.
  QObject::connect(FSizeTrackBar, &QSlider::valueChanged, this, [this](int) { SetModifiedThumbnailSize(true); });
  SetOffsetsToNull = true;
}

TCatalogView::~TCatalogView() {
  if (!FCatalog) return;
  FCatalog->removeEventFilter(this);
  // The catalog is freed by Qt after this view: it calls nothing of the view any more.
  DeInit();
  // The handlers capture this view, and OnNodeFreed uses FNodeIndex, which is destroyed before the
  // QWidget base deletes the child widgets. A handler left set would run on a dead map while the
  // catalog frees its nodes.
  FCatalog->OnInitNode = nullptr;
  FCatalog->OnGetHint = nullptr;
  FCatalog->OnSizeChanged = nullptr;
  FCatalog->OnOffsetXChanged = nullptr;
  FCatalog->OnOffsetYChanged = nullptr;
  FCatalog->OnMouseWheelDown = nullptr;
  FCatalog->OnMouseWheelUp = nullptr;
  FCatalog->OnNodeFreed = nullptr;
  SetVirtualTreeData(nullptr);
}

// Answers for the two parts the view owns and leaves every other interface to the base class. The
// reference is counted before it is handed out, so the caller has to release it.
HResult TCatalogView::QueryViewInterface(const Guid& iid, void** out) noexcept {
  if (iid == IReadOnlyView::IID && FReadOnlyIntf) {
    auto* intf = static_cast<IReadOnlyView*>(FReadOnlyIntf.get());
    intf->_AddRef();
    *out = intf;
    return S_OK;
  }
  if (iid == IViewEmptyText::IID && FEmptyTextIntf) {
    auto* intf = static_cast<IViewEmptyText*>(FEmptyTextIntf.get());
    intf->_AddRef();
    *out = intf;
    return S_OK;
  }
  return TCustomVirtualTreeDataView::QueryViewInterface(iid, out);
}

void TCatalogView::Init(ISlideShowDocument* Document, ISlideShowDocumentController* Controller) {
  TCustomVirtualTreeDataView::Init(Document, Controller);
  // The settings must reach the slider first. DoSlideShowPropertiesModified ends in
  // SetModifiedThumbnailSize, which writes the slider's position back to the settings and would
  // otherwise replace the stored zoom with the slider's initial value.
  DoProgramPropertiesModified();
  DoSlideShowPropertiesModified();
}

void TCatalogView::DoDocumentInstanceChanging() {
  // The nodes go before the slideshow pointer is exchanged, so that nodes made for one slideshow
  // are not left beside the pointer to another.
  FCatalog->Clear();
  FCatalog->FSlideShow = DocumentSlideShow();
  TCustomVirtualTreeDataView::DoDocumentInstanceChanging();
}

void TCatalogView::DoProgramPropertiesModified() {
  TCustomVirtualTreeDataView::DoProgramPropertiesModified();
  TCatalogViewProperties& settings = CatalogViewSettings();
  FCatalog->ShowFilenames = settings.ShowFilenames;
  FCatalog->SetShowHints(settings.ShowHints);
  {
    // The stored position moves the bar without resizing: the thumbnails follow the document's
    // settings.
    const QSignalBlocker quiet(FSizeTrackBar);
    // Clamped because the value comes from stored data and may lie outside 10 to 100; a stored 0
    // becomes 10.
    FSizeTrackBar->setValue(std::clamp(settings.ZoomTrackBarPos, FSizeTrackBar->minimum(), FSizeTrackBar->maximum()));
  }
  FCatalog->EmptyText = settings.FEmptyText;
  FCatalog->Invalidate(true, true);
  // Without main properties the view keeps the switch as it was.
  if (TMainProperties* main = MainProperties()) SynchronizeSlideShowControls = main->SynchronizeSlideShowControls;
}

void TCatalogView::DoSlideShowPropertiesModified() {
  TCustomVirtualTreeDataView::DoSlideShowPropertiesModified();
  // No delay here: the new size applies at once, unlike while the slider is being dragged.
  SetModifiedThumbnailSize(false);
}

void TCatalogView::SetReadOnly(bool Value) {
  // The view and the catalog each keep a flag, so changes should go through this method; setting
  // only one would make ReadOnly() disagree with what the catalog does.
  FReadOnly = Value;
  FCatalog->ReadOnly = Value;
}

void TCatalogView::ThumbnailSizeOf(int32_t Position, int32_t Maximum, int32_t BaseSize, int32_t& Width,
                                   int32_t& Height) {
  // The cast comes before the division, since whole-number division would give 0 for every
  // position below the maximum. The maximum is raised to at least 1 against division by zero.
  // Position 30 of 100 with base 128 gives 115.2, so the picture is 115 wide and 86 high (86.4
  // rounded).
  const double w = static_cast<double>(Position) / std::max(1, Maximum) * BaseSize * 3;
  // nearbyint rounds halves to even in the default rounding mode.
  Width = static_cast<int32_t>(std::nearbyint(w));
  // Taken from the unrounded width, so that the rounding error is not carried over: at position 10
  // the width is 38.4 and the height 28.8, rounded to 29, where the rounded width 38 would give
  // 28.5 and thus 28.
  Height = static_cast<int32_t>(std::nearbyint(w * 3 / 4));
}

void TCatalogView::SetModifiedThumbnailSize(bool Delay) {
  // Leaving before the settings are touched keeps the stored zoom unchanged while no slideshow is
  // open.
  if (!DocumentSlideShow()) return;
  CatalogViewSettings().ZoomTrackBarPos = FSizeTrackBar->value();
  int32_t w = 0, h = 0;
  ThumbnailSizeOf(FSizeTrackBar->value(), FSizeTrackBar->maximum(), BaseThumbnailSize, w, h);
  // A drag or a series of wheel steps sends many positions, so those go through the delayed
  // resize; the direct path sets the size and lays out immediately.
  if (Delay) {
    FCatalog->ResizeDelayed(w, h);
  } else {
    FCatalog->SetThumbnailSize(w, h);
    FCatalog->Resize();
  }
  // The rows moved with the new size: the selected picture stays in view (at the largest size
  // the offset kept from the smaller one showed other pictures).
  if (TVirtualTreeDataNode* focused = FCatalog->FocusedNode()) FCatalog->ScrollIntoView(focused);
}

bool TCatalogView::CatalogMouseWheel(bool Down, controls::TShiftState Shift) {
  const controls::TShiftState buttons = controls::ssLeft | controls::ssRight | controls::ssMiddle | controls::ssDouble;
  // Ctrl zooms only while no mouse button is held; Shift and Alt make no difference. The bit test
  // matches the exclusions given to the catalog in the constructor, so one turn does not scroll
  // and zoom together.
  if ((Shift & controls::ssCtrl) && !(Shift & buttons)) {
    // One step down makes the pictures smaller, one step up larger. The slider's valueChanged then
    // does the storing and resizing. At 10 or 100 the clamped value is unchanged, no signal is
    // sent, and the turn still returns true.
    const int v = FSizeTrackBar->value() + (Down ? -1 : 1);
    FSizeTrackBar->setValue(std::clamp(v, FSizeTrackBar->minimum(), FSizeTrackBar->maximum()));
    return true;
  }
  // The bar is brought to the catalog's offset with its signals blocked, so that it does not set
  // the offset in return; false tells the caller that no zoom took place.
  const QSignalBlocker quiet(FOffsetYScrollBar);
  FOffsetYScrollBar->setValue(FCatalog->Window().Top);
  return false;
}

// Runs when the catalog reports a new content size and when its widget is resized, since either
// one changes how far it can scroll.
void TCatalogView::CatalogSizeChanged() {
  FCatalog->BeginUpdate();
  auto apply = [](QScrollBar* Bar, int32_t Content, int32_t Window) {
    const int32_t overflow = std::max(Content - Window, 0);
    // The page stays below the overflow. Content 1000 in a window of 300 gives overflow 700, page
    // 300 and single step 60; content 400 gives overflow 100, page 99 and step 19. If everything
    // fits, overflow and page are 0 and the bar is disabled.
    const int32_t page = std::max(std::min(overflow - 1, Window), 0);
    // Narrowing the range can clamp the bar's value, and the resulting signal would scroll the
    // catalog in the middle of the calculation.
    const QSignalBlocker quiet(Bar);
    // The bar's positions are the offsets 0 .. overflow; a page is the window's length.
    Bar->setRange(0, overflow);
    Bar->setPageStep(page);
    Bar->setEnabled(overflow + page > 0);
    // At least 1, because a page under 5 would otherwise give a step of 0 and the arrows would do
    // nothing.
    const int32_t small = std::max(page / 5, 1);
    Bar->setSingleStep(small);
  };
  apply(FOffsetXScrollBar, FCatalog->TotalWidth(), FCatalog->width());
  apply(FOffsetYScrollBar, FCatalog->TotalHeight(), FCatalog->height());
  FCatalog->EndUpdate();
  // The bars may have been clamped silently above, so both are set to the catalog's real offsets
  // once the ranges are final.
  CatalogOffsetXChanged();
  CatalogOffsetYChanged();
}

void TCatalogView::CatalogOffsetXChanged() {
  if (FOffsetXScrollBar->value() == FCatalog->Window().Left) return;
  // The catalog is the source here: the bar follows it without sending its own change back.
  const QSignalBlocker quiet(FOffsetXScrollBar);
  FOffsetXScrollBar->setValue(FCatalog->Window().Left);
}

void TCatalogView::CatalogOffsetYChanged() {
  if (FOffsetYScrollBar->value() == FCatalog->Window().Top) return;
  const QSignalBlocker quiet(FOffsetYScrollBar);
  FOffsetYScrollBar->setValue(FCatalog->Window().Top);
}

bool TCatalogView::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == FCatalog && Event->type() == QEvent::Resize) {
    // The base class sees the event first and its result is passed on, so this only listens. The
    // catalog's width() and height() already hold the new size when Qt delivers a resize event.
    const bool r = TCustomVirtualTreeDataView::eventFilter(Watched, Event);
    CatalogSizeChanged();
    return r;
  }
  return TCustomVirtualTreeDataView::eventFilter(Watched, Event);
}

// ---- nodes -------------------------------------------------------------------------------------

Ref<ISlideShowObject> TCatalogView::GetNodeObject(TVirtualTreeDataNode* Node) {
  // Null for a foreign node and for one that has no object yet; callers such as CatalogGetHint
  // rely on testing for that.
  auto* n = CatalogViewNode(Node);
  return n ? n->SlideShowObject : nullptr;
}

TVirtualTreeDataNode* TCatalogView::FindNode(ISlideShowObject* SlideShowObject) {
  if (!SlideShowObject) return nullptr;
  auto it = FNodeIndex.find(SlideShowObject);
  if (it == FNodeIndex.end()) return nullptr;
  // A node that was reset still holds its former object until it is made again: only a made
  // node that still shows the object answers.
  auto* n = CatalogViewNode(it->second);
  return n && n->Has(nsInitialized) && n->SlideShowObject.get() == SlideShowObject ? n : nullptr;
}

void TCatalogView::NodeModified(TVirtualTreeDataNode* Node, TUpdateItemMoreInfo More,
                                std::vector<TVirtualTreeDataNode*>& NodesToReset) {
  TCustomVirtualTreeDataView::NodeModified(Node, More, NodesToReset);
  // Other kinds of change are left to the base class; only a full update or a changed number of
  // children needs nodes to be made again.
  if (!(More & UpdateItemMoreSet({uimFullUpdate, uimChildCountChanged})) || !Node) return;
  TVirtualTreeDataNode* top = FCatalog->GetFirstParent(Node);
  // A change deep in the tree resets the node that GetFirstParent finds for it. Several changed
  // nodes can share that one, so it is added only once.
  if (top && std::find(NodesToReset.begin(), NodesToReset.end(), top) == NodesToReset.end()) NodesToReset.push_back(top);
}

void TCatalogView::DoTreeCollapsed(TVirtualTreeDataNode* Node) {
  TCustomVirtualTreeDataView::DoTreeCollapsed(Node);
  // The children are made again from the document when the node opens.
  if (Node && Node != FCatalog->RootNode()) {
    FCatalog->DeleteChildren(Node, true);
    Node->ChildCount = 0;
  }
}

void TCatalogView::CatalogInitNode(TVirtualTreeDataNode* ParentNode, TVirtualTreeDataNode* Node) {
  auto* n = CatalogViewNode(Node);
  if (!n) return;
  // Finds the list the node's index refers to: the slideshow's own objects below the root,
  // otherwise the collection held by the parent's object. It stays null without a slideshow or
  // when the parent is no collection.
  TSlideShowObjectList* level = nullptr;
  if (!ParentNode || ParentNode == FCatalog->RootNode()) {
    TSlideShow* show = DocumentSlideShow();
    level = show ? show->Objects() : nullptr;
  } else if (auto* p = CatalogViewNode(ParentNode)) {
    level = CatalogViewChildList(p->SlideShowObject.get());
  }
  Ref<ISlideShowObject> object;
  // The document may have become shorter than the tree, so the index is checked: index 5 in a list
  // of 5 leaves the object null, and the node is then emptied below.
  if (level && Node->Index >= 0 && Node->Index < level->Count())
    object = Query<ISlideShowObject>((*level)[Node->Index]->AsIInterface());
  // The cached pictures of an object the node no longer shows go with it (a later object may
  // reuse its address).
  if (n->SlideShowObject && n->SlideShowObject != object) {
    // Done while the node still holds its reference, so the address used as the key cannot yet
    // belong to a new object.
    FCatalog->ForgetObjectThumbnails(n->SlideShowObject.get());
    auto it = FNodeIndex.find(n->SlideShowObject.get());
    // If an object is inserted at the front, the former first object moves to index 1. When node 1
    // is made again before node 0, the entry already names node 1, and node 0 must not remove it.
    if (it != FNodeIndex.end() && it->second == Node) FNodeIndex.erase(it);
  }
  n->SlideShowObject = object;
  // The node made last for an object is the one FindNode finds. The map holds plain pointers and
  // keeps no object alive; the node's own reference does that.
  if (object) FNodeIndex[object.get()] = Node;
  if (!object) return;
  if (Query<ICollection>(object)) {
    TSlideShowObjectList* children = CatalogViewChildList(object.get());
    if (children && children->Count() > 0)
      Node->States |= nsHasChildren;
    else
      Node->States &= ~nsHasChildren;
  }
  Ref<ISlideShowViewController> vc = ViewController();
  Ref<IItemExpansion> expansion = Query<IItemExpansion>(vc);
  Ref<IItemSelection> selection = Query<IItemSelection>(vc);
  IInterface* o = Query<IInterface>(object).get();
  // Expansion, selection and focus belong to the view controller, so a node made again gets them
  // back from there. An object without children is not opened even if the controller has it marked
  // as expanded.
  if (expansion && expansion->GetExpanded(o) && Node->Has(nsHasChildren)) Node->States |= nsExpanded;
  if (selection && selection->IsSelected(o)) Node->States |= nsSelected;
  // Compared by object identity, as two interface pointers to one object need not be equal.
  if (selection && SameInterfaceObject(selection->GetFocused().get(), o)) Node->States |= nsFocused;
  Node->CheckType = TVirtualTreeDataNodeCheckType::ctCheckBox;
  Node->CheckState = object->GetEnabled() ? csCheckedNormal : csUncheckedNormal;
  if (!object->GetEnabled()) Node->States |= nsDisabled;
}

// ---- hints -------------------------------------------------------------------------------------

std::string TCatalogView::FormatHintTime(const std::string& Template, int32_t Milliseconds) {
  // Negative times count as 0, which keeps a minus sign out of both parts of the text.
  const int32_t ms = std::max(Milliseconds, 0);
  const int32_t seconds = ms / 1000;
  char time[32];
  // Minutes are not carried into hours: 3,725,000 ms is 3725 seconds and shows as "62:05".
  std::snprintf(time, sizeof time, "%d:%02d", seconds / 60, seconds % 60);
  // Hundredths with two digits, cut rather than rounded: 65,050 ms is "1:05.05".
  char hundredths[8];
  std::snprintf(hundredths, sizeof hundredths, "%02d", (ms % 1000) / 10);
  std::string r = Template;
  // The first "%s" and the first "%d" are replaced, and a template lacking one is left as it is
  // there. The inserted time has only digits and a colon, so it cannot be taken for the second
  // placeholder.
  if (auto p = r.find("%s"); p != std::string::npos) r.replace(p, 2, time);
  if (auto p = r.find("%d"); p != std::string::npos) r.replace(p, 2, hundredths);
  return r;
}

void TCatalogView::CatalogGetHint(TVirtualTreeDataNode* Node, std::string& Hint) {
  Ref<ISlideShowObject> o = GetNodeObject(Node);
  if (!o) return;
  Ref<IPlayable> playable = Query<IPlayable>(o);
  std::string name = o->ObjectCaption();
  // A caption its cell shows cut is named whole.
  if (FCatalog->CaptionCut(Node))
    if (const std::string whole = FCatalog->CaptionOf(CatalogViewNode(Node)); whole != name) name = whole + "\r" + name;
  // The lines are separated by "\r". An object lasting 5,000 ms and starting at 65,050 ms gives
  // "Dauer: 0:05.00" and "Start: 1:05.05" with the texts declared for the view; one that is not
  // playable shows a start of 0.
  Hint = name + "\r" + FormatHintTime(LoadResString(SCatalogHintDuration), o->GetDuration()) + "\r" +
         FormatHintTime(LoadResString(SCatalogHintStart), playable ? playable->CalcStartTime() : 0);
}

// ---- registration ------------------------------------------------------------------------------

void RegisterCatalogView() {
  if (TPlugins* p = Plugins()) p->RegisterPluginAndClass(TCatalogViewPlugin::StaticClass());
  RegisterViewClass(TCatalogView::StaticClass());
  Ref<IAfterInitialization> after = GetAfterInitialization();
  if (!after) return;
  // Queued so that it runs after initialization; until then the views work with the fallback
  // settings.
  after->AddAnonymousProcedure([] {
    TProgramProperties* list = GetProgramProperties();
    // Without a settings list nothing could own the object, so none is made; the second test keeps
    // a repeated run from making another.
    if (!list || gCatalogViewProperties) return;
    gCatalogViewProperties = New<TCatalogViewProperties>();
    gCatalogViewProperties->FEmptyText = LoadResString(SCatalogEmptyText);
    list->AddProperties(&TCatalogView::StaticClass(), gCatalogViewProperties, LoadResString(SCatalogViewCategory), true);
  });
  // Once more after the language was chosen, so that the category is in that language.
  after->AddAnonymousProcedure([] {
    if (TProgramProperties* list = GetProgramProperties())
      list->SetCategory(&TCatalogViewProperties::StaticClass(), LoadResString(SCatalogViewCategory));
  });
}

// New views are ruled out first by taking back the view class and the plug-in; the settings they
// use go last. Both lists may be missing at the program's end, hence the tests.
void UnregisterCatalogView() {
  UnregisterViewClass(TCatalogView::StaticClass());
  if (TPlugins* p = Plugins()) p->UnregisterPlugin(TCatalogViewPlugin::StaticClass());
  if (TProgramProperties* list = GetProgramProperties(); list && gCatalogViewProperties)
    list->RemoveProperties(gCatalogViewProperties);
  // The list owned the settings and has freed them.
  gCatalogViewProperties = nullptr;
}

}  // namespace qb
