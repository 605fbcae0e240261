// View frames and view plug-ins: identity by class GUID, the change bracket, the one-shot
// initialisation, the caption, weak references that die with the host window.
#include <gtest/gtest.h>

#include <QWidget>
#include <memory>

#include "core/PluginInterfaceFactory.h"
#include "core/WeakReferences.h"
#include "editor/EditorTestSupport.h"
#include "editor/ViewFrame.h"

namespace qb {
namespace {

class TTestView : public TfraView {
  QB_CLASS(TTestView, TfraView)
  QB_CLASS_GUID(TTestView, "{6B0B8E43-5D0F-4C53-9E1A-0C0D1B2F3A41}")
 public:
  // Serves twice: as the caption of a view that has none of its own, and as the caption of the
  // plug-in that creates this view.
  static std::string StaticCaption() { return "Testansicht"; }
  void DoChanged() override { ++Changed; }
  void DoInitView() override { ++Inits; }
  void DoDeinitView() override { ++Deinits; }
  int Changed = 0, Inits = 0, Deinits = 0;
};

// A descendant without a GUID of its own: the ancestor's does not count.
class TNoGuidView : public TTestView {
  QB_CLASS(TNoGuidView, TTestView)
};

class TTestViewPlugin : public TViewPlugin {
  QB_CLASS(TTestViewPlugin, TViewPlugin)
 public:
  // Names the frame class that CreateView instantiates. The plug-in's caption is taken from this
  // class too.
  static const MetaClass* ViewClass() { return &TTestView::StaticClass(); }
};

TEST(ViewFrame, IdentityIsTheOwnClassGUIDOfTheFrameClass) {
  auto* view = New<TTestView>();
  auto* plain = New<TNoGuidView>();
  EXPECT_EQ(Query<IInterfaceIdent>(view->AsIfraView())->InterfaceIdent(),
            "{6B0B8E43-5D0F-4C53-9E1A-0C0D1B2F3A41}"_guid);
  EXPECT_EQ(Query<IInterfaceIdent>(plain->AsIfraView())->InterfaceIdent(), GUID_NULL);
  // The frames have no parent widget that would delete them, so the test does.
  delete view;
  delete plain;
}

TEST(ViewFrame, ChangeBracketNeverGoesBelowZeroAndRunsTheHookAtZero) {
  TTestView view;
  view.EndChange();  // without BeginChange
  EXPECT_EQ(view.ChangeCount(), 0);
  // The count stays at 0 instead of going to -1, yet the hook runs, because the bracket ends at
  // zero.
  EXPECT_EQ(view.Changed, 1);
  view.BeginChange();
  view.BeginChange();
  EXPECT_TRUE(view.IsChanging());
  view.EndChange();
  // The inner EndChange takes the count from 2 to 1, so the hook waits; the outer one takes it to
  // 0 and Changed goes from 1 to 2.
  EXPECT_EQ(view.Changed, 1);
  view.EndChange();
  EXPECT_FALSE(view.IsChanging());
  EXPECT_EQ(view.Changed, 2);
}

TEST(ViewFrame, InitViewRunsItsHookOncePerInitialisation) {
  TTestView view;
  Ref<IfraView> v = view.AsIfraView();
  v->InitView();
  v->InitView();
  EXPECT_EQ(view.Inits, 1);
  v->DeinitView();
  // A second DeinitView finds nothing initialised and skips the hook. After it, InitView runs its
  // hook again, which brings Inits to 2.
  v->DeinitView();
  EXPECT_EQ(view.Deinits, 1);
  v->InitView();
  EXPECT_EQ(view.Inits, 2);
}

TEST(ViewFrame, CaptionChangesAreAnnouncedOnceAndTheStaticCaptionFillsAnEmptyOne) {
  TTestView view;
  Ref<IfraView> v = view.AsIfraView();
  test::TChannelLog log;
  log.Listen(v->GetNotificationBroker().get(), {"ViewCaptionChanged"});
  EXPECT_EQ(v->GetCaption(), "Testansicht");
  EXPECT_EQ(v->GetStaticCaption(), "Testansicht");
  view.SetCaption("Bilder");
  view.SetCaption("Bilder");  // the same text again: nothing
  // An assertion that stops the test, because the lines below index the first entry.
  ASSERT_EQ(log.Count("ViewCaptionChanged"), 1);
  EXPECT_TRUE(SameInterfaceObject(log.Entries[0].Sender.get(), v.get()));
  EXPECT_EQ(log.Entries[0].Data, nullptr);
  EXPECT_EQ(v->GetCaption(), "Bilder");
  // Clearing the text is a change from "Bilder", so it is announced, although readers then get the
  // static caption again.
  view.SetCaption("");
  EXPECT_EQ(v->GetCaption(), "Testansicht");
  EXPECT_EQ(log.Count("ViewCaptionChanged"), 2);
}

TEST(ViewFrame, AWeakReferenceReadsNilOnceTheHostDeletedTheFrame) {
  auto host = std::make_unique<QWidget>();
  auto* view = New<TTestView>();
  Ref<IfraView> strong = view->AsIfraView();
  // Built from the interface of a live frame; the container must not keep that frame reachable
  // once it is destroyed.
  Ref<IDataContainer<Ref<IfraView>>> weak(New<TWeakRefDataContainer<IfraView>>(strong.get()));
  // From here the host owns the frame through Qt's parent relation, so the test must not delete
  // the view itself.
  strong->SetParent(host.get());
  EXPECT_EQ(view->parentWidget(), host.get());
  EXPECT_EQ(ViewFrameOf(strong.get()), view);
  host.reset();  // Qt destroys the frame with its host
  EXPECT_EQ(weak->GetValue(), nullptr);
  // A counted reference kept past the frame reaches only empty answers.
  EXPECT_EQ(ViewFrameOf(strong.get()), nullptr);
  EXPECT_EQ(strong->GetCaption(), "");
  EXPECT_EQ(strong->GetNotificationBroker(), nullptr);
}

TEST(ViewFrame, AdvisingANonManagerRaisesAndNilForgetsTheManager) {
  TTestView view;
  Ref<IInterface> notAManager(New<TDataContainer<int>>(1));
  // The refused object leaves no trace: the manager still reads null afterwards.
  EXPECT_THROW(view.AdviseViewManager(notAManager.get()), EInvalidCast);
  EXPECT_EQ(view.GetViewManager(), nullptr);
  view.AdviseViewManager(nullptr);
  EXPECT_EQ(view.GetViewManager(), nullptr);
}

TEST(ViewFrame, InitialFloatPositionIsCentredWithHalvesRoundedToEven) {
  TTestView view;  // 320 x 240
  struct Case {
    TRect Main;
    // Expected edges are left, top, right and bottom. In the first case left is 1000 / 2 - 320 / 2
    // = 340 and top is 800 / 2 - 240 / 2 = 280; adding the frame's size gives right 340 + 320 =
    // 660 and bottom 280 + 240 = 520.
    TRect Expected;
  } cases[] = {
      {{0, 0, 1000, 800}, {340, 280, 660, 520}},
      // 101 / 2 - 320 / 2 = -109.5 -> -110; 101 / 2 - 240 / 2 = -69.5 -> -70
      {{0, 0, 101, 101}, {-110, -70, 210, 170}},
      // 10 + 103 / 2 - 160 = -98.5 -> -98; 20 + 105 / 2 - 120 = -47.5 -> -48
      {{10, 20, 113, 125}, {-98, -48, 222, 192}},
  };
  for (const Case& c : cases) {
    TRect r;
    view.AsIfraView()->GetInitialFloatPosition(c.Main, r);
    EXPECT_EQ(r, c.Expected) << c.Main.Left << "," << c.Main.Top << " " << c.Main.Width() << "x" << c.Main.Height();
  }
}

TEST(ViewPlugin, CreatesItsViewClassOrNothing) {
  const TViewPluginClass* none = ViewPluginClassOf(TViewPlugin::StaticClass());
  ASSERT_NE(none, nullptr);
  // The base plug-in names no view class, so it creates nothing and its caption is empty.
  EXPECT_EQ(none->CreateView(nullptr), nullptr);
  EXPECT_EQ(TViewPlugin::StaticClass().Caption(), "");

  const TViewPluginClass* plugin = ViewPluginClassOf(TTestViewPlugin::StaticClass());
  ASSERT_NE(plugin, nullptr);
  EXPECT_EQ(TTestViewPlugin::StaticClass().Caption(), "Testansicht");
  EXPECT_EQ(TTestViewPlugin::StaticClass().Version(), (TPluginVersion{"1.0", ""}));
  // Lives on the stack and deletes the created view as its child, so the test has no delete of its
  // own.
  QWidget owner;
  TfraView* view = plugin->CreateView(&owner);
  ASSERT_NE(view, nullptr);
  EXPECT_TRUE(view->InheritsFrom(TTestView::StaticClass()));
  EXPECT_EQ(view->parentWidget(), &owner);
  // The frame remembers which plug-in class made it.
  EXPECT_EQ(view->CreatorClass(), &TTestViewPlugin::StaticClass());
}

}  // namespace
}  // namespace qb
