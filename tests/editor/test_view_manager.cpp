// The view manager: one item per view class GUID, its announcements, refusals, and the layout
// stream with its format check, in a stream and in the registry.
#include <gtest/gtest.h>

#include <QWidget>
#include <memory>

#include "core/InterfaceFactory.h"
#include "core/ServiceFactory.h"
#include "editor/EditorTestSupport.h"
#include "editor/ViewFrame.h"
#include "editor/ViewManager.h"
#include "platform/Registry.h"

namespace qb {
namespace {

// Shared by all tests in the program, so the fixture sets it back to 0 before each one.
int gViewsMade = 0;

class TCountedView : public TfraView {
  QB_CLASS(TCountedView, TfraView)
  QB_CLASS_GUID(TCountedView, "{A1B2C3D4-E5F6-4789-8ABC-DEF012345678}")
 public:
  // Counts constructions, not views kept: a frame that a manager makes and then refuses counts as
  // well.
  TCountedView() { ++gViewsMade; }
  static std::string StaticCaption() { return "Gezählt"; }
};

constexpr Guid kCountedView = "{A1B2C3D4-E5F6-4789-8ABC-DEF012345678}"_guid;
// No view class is registered under this GUID.
constexpr Guid kNobodysGUID = "{0F0E0D0C-0B0A-4908-8706-050403020100}"_guid;

// A manager that hosts its views in a widget of its own, as the docking manager does.
class TTestViewManager : public TsvcViewManager {
  QB_CLASS(TTestViewManager, TsvcViewManager)
 public:
  // The format is a parameter so that a test can build a second manager that rejects the layouts
  // of the first.
  explicit TTestViewManager(int32_t AFormat = 3073) : Format(AFormat) {}
  int32_t LayoutFormat() override { return Format; }
  int32_t LayoutVersion() override { return 512; }
  bool PrepareViewItem(IViewItem* Item) override {
    Ref<IfraView> view = Item->GetView();
    if (!view) return false;
    // Makes Host the Qt parent, which then owns the frame. Removing the item from the manager does
    // not delete it.
    view->SetParent(&Host);
    return true;
  }
  bool BeforeRemoveView(IViewItem*) override { return AllowRemove; }
  void DoViewCaptionChanged(IChangeNotification*) override { ++CaptionChanges; }
  bool DoLoadFromStream(IKVFStream* Stream) override {
    // The counter below rises after the base has read the body successfully, so it tells an
    // accepted layout from one turned away at the format check.
    if (!TsvcViewManager::DoLoadFromStream(Stream)) return false;
    ++BodiesLoaded;
    return true;
  }

  int32_t Format;
  bool AllowRemove = true;
  int CaptionChanges = 0, BodiesLoaded = 0;
  // A member by value: frames still parented to it are deleted along with the manager.
  QWidget Host;
};

// The base manager refuses every view it cannot host.
class TRefusingViewManager : public TsvcViewManager {
  QB_CLASS(TRefusingViewManager, TsvcViewManager)
 public:
  int32_t LayoutFormat() override { return 1; }
  int32_t LayoutVersion() override { return 1; }
};

struct ViewManagerTest : ::testing::Test {
  ViewManagerTest() {
    // Lets a manager turn the GUID into a frame. The destructor takes the class out again, so
    // nothing stays registered for the next test.
    RegisterViewClass(TCountedView::StaticClass());
    gViewsMade = 0;
  }
  ~ViewManagerTest() override { UnregisterViewClass(TCountedView::StaticClass()); }

  // Declared first, so the units are up before the manager is created and go down after the
  // manager and the log are gone. The registration in the constructor body also runs with the
  // units up.
  UnitScope Units{&InterfaceFactoryUnit, &platform::RegistryUnit, &StreamsUnit, &ServiceFactoryUnit};
  Ref<TTestViewManager> Manager{New<TTestViewManager>()};
  test::TChannelLog Log;

  // Called by the tests themselves, at the point from which announcements matter; earlier ones are
  // not recorded.
  void ListenToManager() {
    Log.Listen(Manager->GetNotificationBroker().get(),
               {"ViewManagerAddedView", "ViewManagerDeletingView", "ViewManagerDeletedView", "ViewManagerSavingLayout",
                "ViewManagerSavedLayout", "ViewManagerLoadingLayout", "ViewManagerLoadedLayout"});
  }
  static Ref<IViewItem> ItemOf(const test::TChannelLog::TEntry& E) {
    // The announcement carries the item wrapped in a data container. Data of another type gives
    // null instead of an error.
    Ref<IDataContainer<Ref<IViewItem>>> c = Query<IDataContainer<Ref<IViewItem>>>(E.Data);
    return c ? c->GetValue() : nullptr;
  }
};

TEST_F(ViewManagerTest, AddingAViewTwiceGivesOneItemAndOneView) {
  ListenToManager();
  Ref<IViewItem> first = Manager->AddView(kCountedView);
  // The second call finds the item by its GUID and returns it. No further frame is made and
  // nothing more is announced.
  Ref<IViewItem> second = Manager->AddView(kCountedView);
  ASSERT_NE(first, nullptr);
  EXPECT_EQ(first, second);
  EXPECT_EQ(gViewsMade, 1);
  EXPECT_EQ(Manager->ViewCount(), 1);
  EXPECT_EQ(Manager->FindView(kCountedView), first);
  EXPECT_EQ(first->GetClassGUID(), kCountedView);
  ASSERT_EQ(Log.Names(), std::vector<std::string>{"ViewManagerAddedView"});
  EXPECT_EQ(ItemOf(Log.Entries[0]), first);
  EXPECT_TRUE(SameInterfaceObject(Log.Entries[0].Sender.get(), Manager->AsIInterface()));
  // The view knows its manager, and the manager hears its caption.
  Ref<IfraView> view = first->GetView();
  EXPECT_TRUE(SameInterfaceObject(view->GetViewManager().get(), Manager->AsIInterface()));
  ViewFrameOf(view.get())->SetCaption("Anders");
  EXPECT_EQ(Manager->CaptionChanges, 1);
  // Enumeration walks the items.
  Ref<IViewItemEnumerator> e = Manager->GetEnumerator();
  ASSERT_TRUE(e->MoveNext());
  EXPECT_EQ(e->GetCurrent(), first);
  EXPECT_FALSE(e->MoveNext());
}

TEST_F(ViewManagerTest, RemovingAnAbsentViewAnswersFalseAndAnEmptyClearSendsNothing) {
  ListenToManager();
  EXPECT_FALSE(Manager->RemoveView(kCountedView));
  Manager->Clear();
  EXPECT_TRUE(Log.Entries.empty());
}

TEST_F(ViewManagerTest, ARefusedRemovalAnnouncesTheDeletingOnlyAndKeepsTheView) {
  Ref<IViewItem> item = Manager->AddView(kCountedView);
  // Listening starts after AddView, so the log holds the removal's announcements alone.
  ListenToManager();
  Manager->AllowRemove = false;
  EXPECT_FALSE(Manager->RemoveView(kCountedView));
  // The deleting announcement goes out before the manager asks whether it may remove the view, so
  // a listener must not take it as proof that the view will go.
  EXPECT_EQ(Log.Names(), std::vector<std::string>{"ViewManagerDeletingView"});
  EXPECT_EQ(Manager->FindView(kCountedView), item);
  EXPECT_NE(item->GetView()->GetViewManager(), nullptr);

  // Dropped so that the names below come from the second attempt alone.
  Log.Clear();
  Manager->AllowRemove = true;
  EXPECT_TRUE(Manager->RemoveView(kCountedView));
  EXPECT_EQ(Log.Names(), (std::vector<std::string>{"ViewManagerDeletingView", "ViewManagerDeletedView"}));
  EXPECT_EQ(ItemOf(Log.Entries[1]), item);
  EXPECT_EQ(Manager->ViewCount(), 0);
  EXPECT_EQ(item->GetView()->GetViewManager(), nullptr);  // un-advised; the host still has the frame
}

TEST_F(ViewManagerTest, ASecondItemOfTheSameClassIsRefusedAndTheFirstStays) {
  Ref<IViewItem> first = Manager->AddView(kCountedView);
  auto* other = New<TCountedView>();
  // The refused item does not become part of the manager, so Host is made the owner that deletes
  // this extra frame.
  other->setParent(&Manager->Host);
  Ref<IViewItem> item = Manager->CreateViewItem();
  item->SetView(other->AsIfraView().get());
  // AddView would return the existing item for a known class. Handing over a finished item skips
  // that path and raises on the duplicate.
  EXPECT_THROW(Manager->SuperviseView(item.get()), EListError);
  EXPECT_EQ(Manager->FindView(kCountedView), first);
  EXPECT_EQ(Manager->ViewCount(), 1);
}

TEST_F(ViewManagerTest, TheBaseRefusesViewsItCannotHostAndCreatesNothingForUnknownGUIDs) {
  Ref<TRefusingViewManager> base(New<TRefusingViewManager>());
  EXPECT_EQ(base->AddView(kCountedView), nullptr);
  EXPECT_EQ(gViewsMade, 1);  // made, refused, and not kept (the sanitizer checks the frame went)
  EXPECT_EQ(base->ViewCount(), 0);
  Ref<IfraView> view;
  // An unknown GUID is not a failure: the call answers true and leaves the view null, so callers
  // have to check the view as well as the result.
  EXPECT_TRUE(base->CreateViewForGUID(kNobodysGUID, view));
  EXPECT_EQ(view, nullptr);
}

TEST_F(ViewManagerTest, AViewHostedElsewhereDiesWithItsHostAndTheItemReadsNil) {
  Ref<IViewItem> item = Manager->AddView(kCountedView);
  // Destroys the frame behind the manager's back, as a foreign host would. The item stays in the
  // manager but no longer reaches a view.
  delete ViewFrameOf(item->GetView().get());
  EXPECT_EQ(item->GetView(), nullptr);
  Manager->Clear();  // removing an item whose view is gone
  EXPECT_EQ(Manager->ViewCount(), 0);
}

TEST_F(ViewManagerTest, TheLayoutRoundTripsAndAnotherFormatTouchesNoView) {
  Ref<IViewItem> item = Manager->AddView(kCountedView);
  ListenToManager();
  Ref<IMemoryStream> memory = Query<IMemoryStream>(New<TMemoryStreamImp>()->AsIInterface());
  ASSERT_TRUE(SaveViewManagerToStream(Manager->AsIInterface(), memory.get()));
  EXPECT_EQ(Log.Names(), (std::vector<std::string>{"ViewManagerSavingLayout", "ViewManagerSavedLayout"}));
  // Saving leaves the position behind the written data, so the stream is rewound before it is
  // read.
  memory->SetPosition(0);
  EXPECT_TRUE(LoadViewManagerFromStream(Manager->AsIInterface(), memory.get()));
  EXPECT_EQ(Manager->BodiesLoaded, 1);

  // Its format is 0x501 where the saved layout carries the default 3073, so loading stops before
  // the body: no body is counted and no view appears.
  Ref<TTestViewManager> other(New<TTestViewManager>(0x501));
  memory->SetPosition(0);
  EXPECT_FALSE(LoadViewManagerFromStream(other->AsIInterface(), memory.get()));
  EXPECT_EQ(other->BodiesLoaded, 0);
  EXPECT_EQ(other->ViewCount(), 0);
  // Damaged input fails without an exception.
  Ref<IMemoryStream> junk = Query<IMemoryStream>(New<TMemoryStreamImp>()->AsIInterface());
  // Exactly the 12 characters, without the terminating zero.
  junk->WriteBuffer("not a layout", 12);
  junk->SetPosition(0);
  EXPECT_FALSE(LoadViewManagerFromStream(Manager->AsIInterface(), junk.get()));
  // Neither the successful load nor the failed one replaced the item: the view is still held by
  // the same object.
  EXPECT_EQ(Manager->FindView(kCountedView), item);
}

TEST_F(ViewManagerTest, TheRegistryKeepsTheLayoutAndAMissingValueAnswersFalse) {
  const std::string key = "\\Software\\Kelvaron\\Quillborne\\4.x\\";
  // The key ends in a backslash, so appending a name gives a subkey, here one that was never
  // written.
  EXPECT_FALSE(LoadViewManagerFromRegistry(Manager->AsIInterface(), platform::HKEY_CURRENT_USER, key + "Missing",
                                           "LastUsedLayoutU"));
  ASSERT_TRUE(SaveViewManagerToRegistry(Manager->AsIInterface(), platform::HKEY_CURRENT_USER, key, "LastUsedLayoutU"));
  // The key exists by now but this value does not, which is answered in the same way as a missing
  // key.
  EXPECT_FALSE(LoadViewManagerFromRegistry(Manager->AsIInterface(), platform::HKEY_CURRENT_USER, key, "Other"));
  EXPECT_TRUE(LoadViewManagerFromRegistry(Manager->AsIInterface(), platform::HKEY_CURRENT_USER, key, "LastUsedLayoutU"));
  // Three loads were tried, and just the last one got as far as the body.
  EXPECT_EQ(Manager->BodiesLoaded, 1);
}

TEST_F(ViewManagerTest, AReleasedManagerRemovesItsViewsAndTheirManagerReadsNil) {
  Ref<IViewItem> item = Manager->AddView(kCountedView);
  Ref<IfraView> view = item->GetView();
  auto* host = new QWidget;
  // Takes the frame away from the manager's Host, which would otherwise delete it together with
  // the manager.
  view->SetParent(host);  // the view outlives the manager in a host of its own
  test::TChannelLog log;
  log.Listen(Manager->GetNotificationBroker().get(), {"ViewManagerDeletedView"});
  // Gives up the fixture's reference, which destroys the manager although the item and the view
  // are still held here. The log took the broker beforehand and still hears the removal.
  Manager = nullptr;
  EXPECT_EQ(log.Count("ViewManagerDeletedView"), 1);
  EXPECT_EQ(view->GetViewManager(), nullptr);
  // Deletes the frame as its child. It comes after the check above, which needs a live view to
  // show that the manager was forgotten.
  delete host;
}

}  // namespace
}  // namespace qb
