/*
 * Shows a tree of categories and pages beside the editor page of the selected node. InitTree turns
 * the properties list into nodes. A click, SelectNode or either GotoPage then leads to
 * FocusChanged, which drops the old editor frame, creates the new one from the node's class and
 * places its widget in a scroll area laid out by Arrange. FSelecting mutes the tree's signal while
 * the code itself changes the tree, so such code has to call FocusChanged on its own. The wrapper
 * classes at the end let an IProperty appear in the same tree, with its property sheets shown in
 * one page.
 */
#include "controls/PropertiesListFrame.h"

#include <QAbstractItemView>
#include <QFrame>
#include <QGuiApplication>
#include <QHeaderView>
#include <QLabel>
#include <QPalette>
#include <QResizeEvent>
#include <QScreen>
#include <QScrollArea>
#include <QStyle>
#include <QTreeWidget>
#include <QVariant>
#include <cmath>

#include "controls/PropertyView.h"
#include "core/InterfaceFactory.h"
#include "core/TextHelpers.h"
#include "streams/services/ProgramFolders.h"
#include "platform/ui/QtStrings.h"

namespace qb::controls {

namespace {

// A tree node that owns its item (freed with the node).
class TNode : public QTreeWidgetItem {
 public:
  // InitTree sets PropertyEditorFrameClass for page nodes only; a null class is how the other
  // methods recognise a category.
  TPropertiesListFrameItem Item;
};

// The least width of the tree panel; InitTree widens it for long captions.
constexpr int kTreeWidth = 152;
constexpr int kTitleHeight = 48;

}  // namespace

// A null node gives a null item. The result points into the node, so it must not be kept across a
// rebuild of the tree.
TPropertiesListFrameItem* TPropertiesListFrame::NodeItem(QTreeWidgetItem* Node) {
  auto* n = dynamic_cast<TNode*>(Node);
  return n ? &n->Item : nullptr;
}

TPropertiesListFrame::TPropertiesListFrame(QWidget* Parent) : QWidget(Parent) {
  setObjectName("TPropertiesListFrame");
  FTreePanel = new QWidget(this);
  FTreePanel->setObjectName("pnl_Tree");
  FTree = new QTreeWidget(FTreePanel);
  FTree->setObjectName("Tree");
  FTree->setColumnCount(1);
  FTree->setHeaderHidden(true);
  FTree->setIndentation(14);
  FTree->setFrameShape(QFrame::NoFrame);
  FTree->setRootIsDecorated(true);
  FPanel4 = new QWidget(this);
  FPanel4->setObjectName("Panel4");
  FPanel5 = new QWidget(FPanel4);
  FPanel5->setObjectName("Panel5");
  FPanel7 = new QFrame(FPanel5);
  FPanel7->setObjectName("Panel7");
  FPanel7->setFrameShape(QFrame::Panel);
  FPanel7->setFrameShadow(QFrame::Sunken);
  FPanel7->setAutoFillBackground(true);
  {
    // Shape1: the highlight colour behind the title.
    QPalette pal = FPanel7->palette();
    // The label on top paints no background of its own, so this colour shows behind the title.
    pal.setColor(QPalette::Window, pal.color(QPalette::Highlight));
    FPanel7->setPalette(pal);
  }
  FTitle = new QLabel(ToQString(LoadResString(SPropertiesListFrameTitle)), FPanel7);
  FTitle->setObjectName("lbl_OptionSetTitle");
  QFont f("Arial");
  f.setPixelSize(13);
  f.setBold(true);
  FTitle->setFont(f);
  FTitle->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  FTitle->setContentsMargins(8, 0, 8, 0);
  {
    QPalette pal = FTitle->palette();
    pal.setColor(QPalette::WindowText, pal.color(QPalette::Base));
    FTitle->setPalette(pal);
  }
  // A page larger than the room beside the tree scrolls: it is never cut off at the bottom or
  // the right edge.
  FOptionsScroll = new QScrollArea(FPanel4);
  FOptionsScroll->setObjectName("OptionsFrameScroll");
  FOptionsScroll->setFrameShape(QFrame::NoFrame);
  // Arrange computes the size of the inner panel itself; a resizable scroll area would override
  // it.
  FOptionsScroll->setWidgetResizable(false);
  FOptionsFramePanel = new QWidget;
  FOptionsFramePanel->setObjectName("OptionsFramePanel");
  FOptionsScroll->setWidget(FOptionsFramePanel);
  // Without a screen FScreenDPI keeps its initial value. FocusChanged scales pages by it relative
  // to 96.
  if (QScreen* screen = QGuiApplication::primaryScreen()) FScreenDPI = qRound(screen->logicalDotsPerInch());

  QObject::connect(FTree, &QTreeWidget::currentItemChanged, this,
                   [this](QTreeWidgetItem* Current, QTreeWidgetItem* Previous) {
                     // Whoever sets FSelecting handles the page change itself.
                     if (FSelecting) return;
                     // A user's change: the current frame may refuse it.
                     if (Current != Previous && !FrameCloseQuery()) {
                       // The signal comes after the tree has moved, so a refusal means moving
                       // back. Unmuted, that move would enter this handler again and ask the frame
                       // a second time.
                       FSelecting = true;
                       FTree->setCurrentItem(Previous);
                       FSelecting = false;
                       return;
                     }
                     FocusChanged(Current);
                   });
  resize(600, 420);
  // Qt holds back the resize event of a widget that is not shown yet, so the children are laid out
  // directly.
  Arrange();
}

TPropertiesListFrame::~TPropertiesListFrame() {
  FSelecting = true;  // the tree's own teardown changes no page
  if (FPage) {
    FPage->hide();
    FPage->setParent(nullptr);  // back to its frame, which deletes it
  }
  FFrame = Owned<TPropertyEditorFrame>();
}

// Places all children by hand, so it has to run again whenever the size, the tree width or the
// page changes. It works without a page too.
void TPropertiesListFrame::Arrange() {
  const int w = width(), h = height();
  FTreePanel->setGeometry(0, 0, FTreeWidth, h);
  FTree->setGeometry(8, 8, FTreeWidth - 8 - 4, std::max(0, h - 16));
  FPanel4->setGeometry(FTreeWidth, 0, std::max(0, w - FTreeWidth), h);
  const int pw = FPanel4->width();
  FPanel5->setGeometry(0, 0, pw, kTitleHeight);
  // Padding of Panel5: left 4, top 8, right 8, bottom 4.
  FPanel7->setGeometry(4, 8, std::max(0, pw - 12), kTitleHeight - 12);
  FTitle->setGeometry(0, 0, FPanel7->width(), FPanel7->height());
  // OptionsFramePanel: padding 4, 4, 8, 8.
  FOptionsScroll->setGeometry(0, kTitleHeight, pw, std::max(0, h - kTitleHeight));
  // The page fills the room (padding 4, 4, 8, 8), but never gets smaller than its (scaled)
  // design size: then the room scrolls, with a bar only in the direction that needs one.
  const QSize room = FOptionsScroll->maximumViewportSize();
  // The 12 is the padding of both sides, 4 + 8. Without a page nothing is needed and no bar
  // appears.
  const int needW = FPage ? FPage->minimumWidth() + 12 : 0, needH = FPage ? FPage->minimumHeight() + 12 : 0;
  const int bar = FOptionsScroll->style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, FOptionsScroll);
  // Each bar takes room from the other direction, so one can force the other. With a room of 400 x
  // 300 and bars of 16, a need of 410 x 290 sets horizontal first; then 290 > 284 sets vertical as
  // well. No third test is needed, because vertical changes there only when horizontal is already
  // set.
  bool vertical = needH > room.height();
  const bool horizontal = needW > room.width() - (vertical ? bar : 0);
  if (horizontal && !vertical) vertical = needH > room.height() - bar;
  const QSize view(std::max(0, room.width() - (vertical ? bar : 0)), std::max(0, room.height() - (horizontal ? bar : 0)));
  // At least the visible area, so that a small page is stretched; at least the need, so that a
  // large one scrolls.
  FOptionsFramePanel->resize(std::max(view.width(), needW), std::max(view.height(), needH));
  if (FPage) FPage->setGeometry(4, 4, FOptionsFramePanel->width() - 12, FOptionsFramePanel->height() - 12);
}

void TPropertiesListFrame::resizeEvent(QResizeEvent* Event) {
  QWidget::resizeEvent(Event);
  Arrange();
}

// Rebuilds the tree even for the same list; null leaves it empty.
void TPropertiesListFrame::SetPropertiesList(TPropertiesList* Value) {
  FPropertiesList = Value;
  InitTree();
}

// Entries of equal category share one top-level node, in order of first appearance. The old page
// goes without FrameCloseQuery being asked, and no page is selected afterwards: the caller has to
// choose one.
void TPropertiesListFrame::InitTree() {
  // Clearing the tree and resetting the current item would otherwise reach the selection handler.
  FSelecting = true;
  FTree->setUpdatesEnabled(false);
  // The page shown goes with its node.
  if (FFrame || FTree->currentItem()) FocusChanged(nullptr);
  FTree->clear();
  if (FPropertiesList) {
    for (int32_t i = 0; i < FPropertiesList->GetCount(); ++i) {
      TPropertiesListItem* entry = FPropertiesList->GetPropertiesByIndex(i);
      TProperties* props = entry->Properties;
      // An entry without an editor page gets no node, and so creates no empty category.
      if (!props || !props->FirstPropertyEditorClass()) continue;
      TNode* category = nullptr;
      for (int k = 0; k < FTree->topLevelItemCount() && !category; ++k) {
        auto* n = static_cast<TNode*>(FTree->topLevelItem(k));
        if (n->Item.Category == entry->Category) category = n;
      }
      if (!category) {
        category = new TNode;
        // The category keeps the properties of the entry that created it; later entries of the
        // same category don't replace them.
        category->Item.Properties = props;
        category->Item.Category = entry->Category;
        category->setText(0, ToQString(entry->Category));
        FTree->addTopLevelItem(category);
        // Qt can expand an item only after it belongs to a tree.
        category->setExpanded(true);
      }
      // Held in a local so that the list outlives the loop over its List().
      const TPropertyEditorFrameClassList pages = props->PropertyEditorClass();
      for (TPropertyEditorFrameClass page : pages.List()) {
        auto* node = new TNode;
        node->Item.PropertyEditorFrameClass = page;
        node->Item.Properties = props;
        node->setText(0, ToQString(props->GetPropertyEditorFrameCaption(page)));
        category->addChild(node);
        node->setExpanded(true);
      }
    }
  }
  FTree->setCurrentItem(nullptr);
  FTree->setUpdatesEnabled(true);
  FSelecting = false;
  // The tree keeps its design width unless a caption needs more (a longer translation): then
  // it grows to show every caption whole, and the pages' room beside it shrinks (and scrolls).
  const int frame = 2 * FTree->frameWidth() + 4;
  // The cast is needed because QTreeView makes sizeHintForColumn protected while the base class
  // has it public. With a frame width of 0, a column of 160 gives 8 + 160 + 4 + 4 = 176; a column
  // of 120 gives 136 and stays at 152.
  FTreeWidth = std::max(kTreeWidth, 8 + static_cast<QAbstractItemView*>(FTree)->sizeHintForColumn(0) + frame + 4);
  Arrange();
}

// Zero while the captions fit; 24 when the tree has grown to 176.
int TPropertiesListFrame::ExtraTreeWidth() const noexcept { return FTreeWidth - kTreeWidth; }

// Without a frame there is nobody to refuse.
bool TPropertiesListFrame::FrameCloseQuery() { return FFrame ? FFrame->CloseQuery() : true; }

// The context is a dynamic Qt property of the page widget. A page without it yields 0, which
// stands for no help.
int32_t TPropertiesListFrame::FrameHelpContext() {
  if (!FFrame || !FPage) return 0;
  return FPage->property("HelpContext").toInt();
}

bool TPropertiesListFrame::FrameHasHelp() { return FrameHelpContext() != 0; }

bool TPropertiesListFrame::ExecuteFrameHelp() {
  const int32_t context = FrameHelpContext();
  if (context == 0 || !InterfaceFactoryAssigned()) return false;
  Ref<IHelpFile> help = TryCreateInterfaceOf<IHelpFile>();
  if (!help) return false;
  // True is answered once the request is passed on; winId creates a native window for the page if
  // it has none.
  help->ShowHelp(static_cast<uintptr_t>(FPage->winId()), std::to_string(context), {});
  return true;
}

// Null when nothing or a category is selected.
TPropertyEditorFrameClass TPropertiesListFrame::CurrentPageClass() const {
  TPropertiesListFrameItem* item = NodeItem(FTree->currentItem());
  return item ? item->PropertyEditorFrameClass : nullptr;
}

// Replaces the shown page without asking the old frame; callers that must respect a refusal ask
// FrameCloseQuery first. A null or category node leaves the page area empty and the title blank.
void TPropertiesListFrame::FocusChanged(QTreeWidgetItem* Node) {
  TPropertiesListFrameItem* item = NodeItem(Node);
  if (item && !item->PropertyEditorFrameClass) item = nullptr;  // a category counts as no node
  if (FPage) {
    FPage->hide();
    // Detached before its frame is freed, and FPage is cleared so that Arrange can't touch a
    // deleted widget.
    FPage->setParent(nullptr);
    FPage = nullptr;
  }
  FFrame = Owned<TPropertyEditorFrame>();
  FTitle->clear();
  if (!item) return;
  TObject* made = item->PropertyEditorFrameClass->Create();
  auto* frame = dynamic_cast<TPropertyEditorFrame*>(made);
  // A class that creates something other than an editor frame shows no page; the object is freed
  // here.
  if (!frame) {
    Owned<TObject> discard(made);
    return;
  }
  FFrame = Owned<TPropertyEditorFrame>(frame);
  if (auto* qt = dynamic_cast<TQtPropertyEditorFrame*>(frame)) {
    FPage = qt->Widget();
    if (FPage) {
      // Scaling comes first, because the resulting size becomes the minimum that Arrange reads. A
      // page of 413 x 311 at 120 DPI becomes 516 x 389, so Arrange needs 528 x 401 for it.
      if (FScreenDPI != 96) ScaleWidgetBy(FPage, FScreenDPI, 96);
      FPage->setMinimumSize(FPage->size());
      FPage->setParent(FOptionsFramePanel);
      Arrange();
      FPage->show();
    }
  }
  FTitle->setText(ToQString(item->Properties->GetPropertyEditorFrameCaption(item->PropertyEditorFrameClass)));
  frame->SetProperties(item->Properties);
  FTitle->update();
}

// False both when the node is already current and when the frame refuses to close. The signal is
// muted during the change, so the page is switched by the direct call.
bool TPropertiesListFrame::SelectNode(QTreeWidgetItem* Node) {
  if (Node == FTree->currentItem()) return false;
  if (!FrameCloseQuery()) return false;
  FSelecting = true;
  FTree->setCurrentItem(Node);
  FSelecting = false;
  FocusChanged(Node);
  return true;
}

// A null Page takes the first page in tree order. Categories are passed over, and the tree gets
// the focus even if the selection didn't change.
void TPropertiesListFrame::SelectFirstPageOf(TPropertyEditorFrameClass Page) {
  QTreeWidgetItemIterator it(FTree);
  for (; *it; ++it) {
    TPropertiesListFrameItem* item = NodeItem(*it);
    if (!item || !item->PropertyEditorFrameClass) continue;
    if (!Page || item->PropertyEditorFrameClass == Page) {
      SelectNode(*it);
      FTree->setFocus();
      return;
    }
  }
}

// The change waits for the event loop. Calls made before it runs share one queued call and the
// last Page wins: GotoPage(A) followed by GotoPage(B) opens only B.
void TPropertiesListFrame::GotoPage(TPropertyEditorFrameClass Page) {
  FGotoPage = Page;
  if (FGotoPending) return;
  FGotoPending = true;
  // The queued call holds no strong reference, so it does nothing once the frame and its FAlive
  // are gone.
  std::weak_ptr<TPropertiesListFrame*> alive = FAlive;
  QMetaObject::invokeMethod(
      this,
      [alive] {
        if (std::shared_ptr<TPropertiesListFrame*> frame = alive.lock()) {
          (*frame)->FGotoPending = false;
          (*frame)->SelectFirstPageOf((*frame)->FGotoPage);
        }
      },
      Qt::QueuedConnection);
}

// Acts at once, unlike the other overload. Only the first sheet of each wrapped property is
// compared. True means that a matching node was found, even if it was already current.
bool TPropertiesListFrame::GotoPage(const Guid& PropertySheetGUID) {
  QTreeWidgetItemIterator it(FTree);
  for (; *it; ++it) {
    TPropertiesListFrameItem* item = NodeItem(*it);
    if (!item || !item->PropertyEditorFrameClass) continue;
    auto* wrapper = dynamic_cast<TIPropertyWrapper*>(item->Properties);
    if (wrapper && FirstPropertySheetGUID(wrapper->WrappedProperty().get()) == PropertySheetGUID) {
      SelectNode(*it);
      FTree->setFocus();
      return true;
    }
  }
  return false;
}

// Starts at the parent, so a list frame passed in doesn't find itself. A page finds its list frame
// only after FocusChanged has put it into the options panel.
TPropertiesListFrame* FindParentPropertiesListFrame(QWidget* Widget) {
  for (QWidget* w = Widget ? Widget->parentWidget() : nullptr; w; w = w->parentWidget())
    if (auto* f = dynamic_cast<TPropertiesListFrame*>(w)) return f;
  return nullptr;
}

namespace {

// Computed in double and rounded to the nearest: 413 * 120 / 96 = 516.25 gives 516.
int ScaleLength(int Value, int32_t Num, int32_t Den) {
  return static_cast<int>(std::lround(static_cast<double>(Value) * Num / Den));
}

void ScaleChildren(QWidget* Widget, int32_t Num, int32_t Den) {
  // Direct children only, since the recursion reaches the deeper ones; listing them here as well
  // would scale them more than once.
  for (QWidget* child : Widget->findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) {
    const QRect g = child->geometry();
    child->setGeometry(ScaleLength(g.x(), Num, Den), ScaleLength(g.y(), Num, Den), ScaleLength(g.width(), Num, Den),
                       ScaleLength(g.height(), Num, Den));
    ScaleChildren(child, Num, Den);
  }
}

}  // namespace

// Changes the size of the widget but not its position, and both for everything below it. Fonts
// stay as they are. A repeated call scales again from the current sizes.
void ScaleWidgetBy(QWidget* Widget, int32_t Num, int32_t Den) {
  if (!Widget || Den == 0 || Num == Den) return;
  Widget->resize(ScaleLength(Widget->width(), Num, Den), ScaleLength(Widget->height(), Num, Den));
  ScaleChildren(Widget, Num, Den);
}

// ---- TIPropertyWrapper ----------------------------------------------------------------------

void TIPropertyWrapper::SetWrappedProperty(IProperty* AProperty, bool ActAsObject) {
  // The flag is updated even when the property stays the same; null releases the property.
  if (AProperty != FWrappedProperty.get()) FWrappedProperty = Ref<IProperty>(AProperty);
  FActAsObject = ActAsObject;
}

TPropertyEditorFrameClassList TIPropertyWrapper::PropertyEditorClass() {
  TPropertyEditorFrameClassList list = TProperties::PropertyEditorClass();
  Ref<IGUIDList> sheets = FWrappedProperty ? FWrappedProperty->GetPropertySheets() : nullptr;
  // One page class is added however many sheets there are, and none for a property without sheets.
  if (sheets && sheets->GetCount() > 0) list.Add(&TIPropertySheetWrapper::StaticClass());
  return list;
}

// The page class is ignored: each page carries the text of the wrapped property.
std::string TIPropertyWrapper::GetPropertyEditorFrameCaption(TPropertyEditorFrameClass) {
  return FWrappedProperty ? GetInterfaceText(FWrappedProperty.get()) : std::string();
}

void TIPropertyWrapper::DefaultValues() {
  if (FWrappedProperty) FWrappedProperty->DefaultValues();
}

// Saving is left to the wrapped property; without one the answer is false, as it is for loading.
bool TIPropertyWrapper::SaveToKVFStream(TKVFStreamWinTypes& KVF) {
  return FWrappedProperty ? FWrappedProperty->SaveToStream(&KVF) : false;
}

bool TIPropertyWrapper::LoadFromKVFStream(TKVFStreamWinTypes& KVF) {
  return FWrappedProperty ? FWrappedProperty->LoadFromStream(&KVF) : false;
}

// ---- TIPropertySheetWrapper -----------------------------------------------------------------

TIPropertySheetWrapper::TIPropertySheetWrapper() {
  QWidget* page = Widget();
  // The design size at 96 DPI, which FocusChanged scales and then uses as the page's minimum.
  page->resize(413, 311);
  FPropertyView = new TIPropertyView(page);
  FPropertyView->SetAlign(alClient);
  FPropertyView->SetParentBackground(true);
  FPropertyView->setGeometry(0, 0, page->width(), page->height());
}

TIPropertySheetWrapper::~TIPropertySheetWrapper() = default;  // the view goes with the page

void TIPropertySheetWrapper::SetProperties(TProperties* Value) {
  if (Value != FProperties) {
    auto* wrapper = dynamic_cast<TIPropertyWrapper*>(Value);
    // Properties that are not a TIPropertyWrapper empty the view.
    FPropertyView->SetProperties(wrapper ? wrapper->WrappedProperty().get() : nullptr);
  }
  TQtPropertyEditorFrame::SetProperties(Value);
}

// The two functions must name the same class, so that what is registered is also taken out again.
Unit PropertiesListFrameUnit{"PropertiesListFrame",
                             [] { ClassRegistry::RegisterClass(TIPropertySheetWrapper::StaticClass()); },
                             [] { ClassRegistry::UnRegisterClass(TIPropertySheetWrapper::StaticClass()); }};

}  // namespace qb::controls
