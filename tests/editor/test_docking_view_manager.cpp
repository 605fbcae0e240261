// The docking host and its view managers (offscreen): where new and reopened views float, the
// bar's "Fixiert" and "&Schließen", dock captions, the layout's bytes and its round trip through
// "LastUsedLayoutU", older and damaged layouts, views made only from view plug-ins and bound to
// the main application's document, and the service registration of the host.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QMainWindow>
#include <QMenu>
#include <QPushButton>
#include <QtTest/QTest>
#include <algorithm>
#include <memory>

#include "core/Plugins.h"
#include "document/DummySlideShowObject.h"
#include "document/SlideShow.h"
#include "editor/DevExpressViewManager.h"
#include "editor/EditorProgramFixture.h"
#include "editor/EditorTestSupport.h"
#include "editor/SlideShowAppForm.h"
#include "editor/SlideShowControlView.h"
#include "editor/SlideShowViewController.h"
#include "editor/SlideShowViewManager.h"
#include "platform/Registry.h"
#include "streams/chunked/Streams.h"
#include "streams/plugins/EditorServices.h"

namespace qb {
namespace {

// The first five GUIDs have to match the QB_CLASS_GUID strings of the view classes below, because
// the tests open views through these constants and search the saved layout for their bytes.
// kNobodys belongs to no class here and no entry of kPlugins, so it stands for a view that cannot
// be made.
constexpr Guid kViewA = "{A0C1E2D3-1111-4A2B-8C3D-4E5F60718291}"_guid;
constexpr Guid kViewB = "{B0C1E2D3-2222-4A2B-8C3D-4E5F60718292}"_guid;
constexpr Guid kViewC = "{C0C1E2D3-3333-4A2B-8C3D-4E5F60718293}"_guid;
constexpr Guid kTrailing = "{D0C1E2D3-4444-4A2B-8C3D-4E5F60718294}"_guid;
constexpr Guid kCatalog = "{E0C1E2D3-5555-4A2B-8C3D-4E5F60718295}"_guid;
constexpr Guid kNobodys = "{F0C1E2D3-6666-4A2B-8C3D-4E5F60718296}"_guid;

// A slideshow view of 200 x 150 without a caption of its own.
class TDockTestViewA : public TSlideShowControlView {
  QB_CLASS(TDockTestViewA, TSlideShowControlView)
  QB_CLASS_GUID(TDockTestViewA, "{A0C1E2D3-1111-4A2B-8C3D-4E5F60718291}")
 public:
  // The first test computes its centred rectangle from this size, so the 200 and 150 there have to
  // change along with it.
  TDockTestViewA() { resize(200, 150); }
};
class TDockTestViewB : public TSlideShowControlView {
  QB_CLASS(TDockTestViewB, TSlideShowControlView)
  QB_CLASS_GUID(TDockTestViewB, "{B0C1E2D3-2222-4A2B-8C3D-4E5F60718292}")
 public:
  // Used as the dock title while the view's own caption is empty. View A declares none, which is
  // why its title falls back to one blank.
  static std::string StaticCaption() { return "Ansicht B"; }
};
class TDockTestViewC : public TSlideShowControlView {
  QB_CLASS(TDockTestViewC, TSlideShowControlView)
  QB_CLASS_GUID(TDockTestViewC, "{C0C1E2D3-3333-4A2B-8C3D-4E5F60718293}")
};
// Writes more of its own state than it reads, as a newer version of a view would.
class TTrailingView : public TfraView {
  QB_CLASS(TTrailingView, TfraView)
  QB_CLASS_GUID(TTrailingView, "{D0C1E2D3-4444-4A2B-8C3D-4E5F60718294}")
 public:
  // No reading counterpart is overridden, so the integer and the string remain unread at the end
  // of this view's record. The load must then find the next record by the record's length, not by
  // where the view stopped reading.
  bool SaveToStream(IKVFStream* Stream) override {
    Stream->WriteInteger(0x11223344);
    Stream->WriteString("neuere Version");
    return true;
  }
};
// A catalog-like view that can be made read-only.
class TReadOnlyTestView : public TSlideShowControlView {
  QB_CLASS(TReadOnlyTestView, TSlideShowControlView)
  QB_CLASS_GUID(TReadOnlyTestView, "{E0C1E2D3-5555-4A2B-8C3D-4E5F60718295}")
 public:
  // Carries IReadOnlyView on the view's behalf: the view hands this part out from
  // QueryViewInterface, and the call arriving here sets the flag that the test reads.
  class TPart : public Implements<TAggregatedObject, IReadOnlyView> {
    QB_CLASS(TPart, TAggregatedObject)
   public:
    TPart(IInterface* Controller, TReadOnlyTestView* AView) : Implements(Controller), FView(AView) {}
    void SetReadOnly(bool Value) override { FView->ReadOnly = Value; }

   private:
    // Not counted and not owned. The view owns the part through FPart, so the pointer stays valid
    // as long as the part exists.
    TReadOnlyTestView* FView;
  };
  // The part receives the view while the view is still being constructed. That works because
  // TPart's own constructor just stores the pointer and touches ReadOnly no earlier than
  // SetReadOnly.
  TReadOnlyTestView() : FPart(New<TPart>(AsIInterface(), this)) {}
  // Adds one interface to those of the base class: a request for IReadOnlyView is answered by the
  // part, and any other GUID goes on to the inherited lookup.
  HResult QueryViewInterface(const Guid& iid, void** out) noexcept override {
    if (iid != IReadOnlyView::IID) return TSlideShowControlView::QueryViewInterface(iid, out);
    auto* p = static_cast<IReadOnlyView*>(FPart.get());
    // The caller receives a counted reference and will release it, so the count has to go up
    // before the pointer is handed out.
    p->_AddRef();
    *out = p;
    return S_OK;
  }
  bool ReadOnly = false;

 private:
  Owned<TPart> FPart;
};

// Makes a plug-in class whose ViewClass names the view it stands for. The fixture registers the
// plug-ins, not the views, so a new test view needs a line here and an entry in kPlugins before
// AddView can open it.
#define QB_TEST_VIEW_PLUGIN(Plugin, View)                                \
  class Plugin : public TViewPlugin {                                    \
    QB_CLASS(Plugin, TViewPlugin)                                        \
   public:                                                               \
    static const MetaClass* ViewClass() { return &View::StaticClass(); } \
  };
QB_TEST_VIEW_PLUGIN(TDockTestPluginA, TDockTestViewA)
QB_TEST_VIEW_PLUGIN(TDockTestPluginB, TDockTestViewB)
QB_TEST_VIEW_PLUGIN(TDockTestPluginC, TDockTestViewC)
QB_TEST_VIEW_PLUGIN(TTrailingPlugin, TTrailingView)
QB_TEST_VIEW_PLUGIN(TReadOnlyTestPlugin, TReadOnlyTestView)

const MetaClass* const kPlugins[] = {&TDockTestPluginA::StaticClass(), &TDockTestPluginB::StaticClass(),
                                     &TDockTestPluginC::StaticClass(), &TTrailingPlugin::StaticClass(),
                                     &TReadOnlyTestPlugin::StaticClass()};

// Holds the key path alone; the value name "LastUsedLayoutU" is passed separately when the layout
// is saved, read raw and loaded.
const std::string kKey = "\\Software\\Kelvaron\\Quillborne\\4.x\\Docking\\";

// Copies the whole content whatever the stream's position is, so a test may change the bytes
// without touching the stream.
std::vector<uint8_t> Bytes(IMemoryStream* M) {
  const auto* p = static_cast<const uint8_t*>(M->GetMemory());
  return std::vector<uint8_t>(p, p + M->GetSize());
}
// Gives a stream positioned at its start, ready to be read or overwritten. An empty vector skips
// the write, since its data() may be null.
Ref<IMemoryStream> Memory(const std::vector<uint8_t>& B = {}) {
  Ref<IMemoryStream> m = Query<IMemoryStream>(New<TMemoryStreamImp>()->AsIInterface());
  if (!B.empty()) m->WriteBuffer(B.data(), static_cast<int32_t>(B.size()));
  m->SetPosition(0);
  return m;
}
// Returns the index of the first match at or after From, or npos. In {1, 2, 3, 2} the needle {2}
// is found at 1, and at 3 when From is 2. From must not exceed the size of Haystack, or the start
// iterator would lie past the end.
std::size_t Find(const std::vector<uint8_t>& Haystack, const std::vector<uint8_t>& Needle, std::size_t From = 0) {
  auto it = std::search(Haystack.begin() + static_cast<std::ptrdiff_t>(From), Haystack.end(), Needle.begin(),
                        Needle.end());
  return it == Haystack.end() ? std::string::npos : static_cast<std::size_t>(it - Haystack.begin());
}
// Gives the 16 bytes in the order in which the layout stores a class GUID, so the result can be
// used directly as a needle for Find.
std::vector<uint8_t> GuidBytes(const Guid& G) {
  std::vector<uint8_t> b(16);
  G.ToBytes(b.data());
  return b;
}

class DockingTest : public test::EditorProgramTest {
 protected:
  DockingTest() {
    // The plug-ins come before the form because AddView makes views from registered view plug-ins.
    for (const MetaClass* p : kPlugins) Plugins()->RegisterPlugin(*p);
    // Starts a fresh slideshow in the main application's document before the host exists, so views
    // opened by a test bind to that instance.
    Document()->DocumentNew();
    Form = std::make_unique<TfrmSlideShowAppForm>();
    Form->resize(900, 600);
    Form->show();
  }
  ~DockingTest() override {
    // The order matters: the host goes first with its views, then the deletions it left pending
    // are carried out, and the plug-ins are unregistered last, when no view made from them should
    // be left.
    Form.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    for (const MetaClass* p : kPlugins) Plugins()->UnregisterPlugin(*p);
  }

  TsvcSlideShowViewManager* Manager() { return Form->ViewManager(); }
  IInterface* ManagerIntf() { return Manager()->AsIInterface(); }
  static Ref<ISlideShowDocument> Document() {
    return Query<ISlideShowDocument>(GetMainApplication()->GetDocument());
  }
  static Ref<ISlideShowDocumentController> DocController() {
    return Query<ISlideShowDocumentController>(GetMainApplication()->GetDocumentController());
  }
  static TSlideShow* Show() {
    // Goes from the interface to the implementing object through Self, because the tests need the
    // concrete object list. The result is null if the object behind the interface is of another
    // class.
    return dynamic_cast<TSlideShow*>(Query<ITree>(Document()->GetSlideShow())->Self());
  }
  Ref<IDevExpressViewItem> Item(const Guid& G) { return Query<IDevExpressViewItem>(Manager()->FindView(G)); }
  // Gives null when no view with this GUID is open. Tests that dereference the result directly
  // rely on having opened the view just before.
  TViewDockPanel* Panel(const Guid& G) {
    Ref<IDevExpressViewItem> item = Item(G);
    return item ? item->GetDockPanel() : nullptr;
  }
  TfraFloatingViewControls* Bar(const Guid& G) { return FindFloatingViewControls(Panel(G)); }
  // Qt carries out deleteLater from an event loop, and the tests mostly run without one, so the
  // pending deletions are forced here. A panel pointer taken before its view was closed must not
  // be used afterwards.
  static void DisposeClosedPanels() { QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete); }
  // Ends the floating state first and then moves the panel to the wanted area, since
  // setFloating(false) alone would leave the choice of area to Qt. The view must be open, as the
  // panel is not checked for null.
  void Dock(const Guid& G, Qt::DockWidgetArea Area) {
    TViewDockPanel* panel = Panel(G);
    panel->setFloating(false);
    Form->DockSite()->addDockWidget(Area, panel);
  }

  // Held by pointer so a test can destroy the host and build another one in the middle of its run.
  std::unique_ptr<TfrmSlideShowAppForm> Form;
};

TEST_F(DockingTest, AFirstViewFloatsCentredAtItsClientSizeAndReopensWhereItWasClosed) {
  ASSERT_NE(Manager()->AddView(kViewA), nullptr);
  TViewDockPanel* panel = Panel(kViewA);
  ASSERT_NE(panel, nullptr);
  EXPECT_TRUE(panel->isFloating());
  EXPECT_EQ(panel->objectName().toStdString(), "DP_" + kViewA.ToString());
  // The work area's offset is added to half of the free space. With a work area of 1000 x 800 at
  // (0, 0), the window would start at (400, 325).
  const TRect work = Manager()->WorkArea();
  const QRect expected(work.Left + (work.Width() - 200) / 2, work.Top + (work.Height() - 150) / 2, 200, 150);
  EXPECT_EQ(panel->geometry(), expected);
  EXPECT_TRUE(Bar(kViewA)->isVisibleTo(panel));

  // Differs from the centred rectangle in both place and size, so reopening at the default place
  // could not pass for remembering.
  panel->setGeometry(QRect(40, 50, 260, 180));
  QTest::mouseClick(Bar(kViewA)->CloseButton(), Qt::LeftButton);
  // The view is gone from the manager at once, before the pending deletion of its panel has been
  // carried out.
  EXPECT_EQ(Manager()->FindView(kViewA), nullptr);
  DisposeClosedPanels();
  TRect remembered;
  ASSERT_TRUE(Manager()->FloatRect(kViewA, remembered));
  // TRect holds edges where QRect takes a size: left 40 plus width 260 gives right 300, and top 50
  // plus height 180 gives bottom 230.
  EXPECT_EQ(remembered, (TRect{40, 50, 300, 230}));
  ASSERT_NE(Manager()->AddView(kViewA), nullptr);
  EXPECT_EQ(Panel(kViewA)->geometry(), QRect(40, 50, 260, 180));
}

TEST_F(DockingTest, FixiertForbidsDockingAndKeepsTheFloatingWindowWhereItIs) {
  Manager()->AddView(kViewB);
  TViewDockPanel* panel = Panel(kViewB);
  const QRect where(70, 80, 300, 220);
  panel->setGeometry(where);
  QPushButton* button = Bar(kViewB)->GetAllowDockButton();
  struct Step {
    const char* Text;
    bool Dockable;
    Qt::DockWidgetAreas Areas;
  };
  // The same button is clicked in both steps, so the order is fixed: a new view is dockable, the
  // first click pins it and the second one releases it again.
  for (const Step& s : {Step{"Fixiert", false, Qt::NoDockWidgetArea}, Step{"Dockbar", true, Qt::AllDockWidgetAreas}}) {
    SCOPED_TRACE(s.Text);
    QTest::mouseClick(button, Qt::LeftButton);
    EXPECT_EQ(button->text().toStdString(), s.Text);
    EXPECT_EQ(button->isChecked(), !s.Dockable);
    EXPECT_EQ(Item(kViewB)->GetDockable(), s.Dockable);
    EXPECT_EQ(panel->allowedAreas(), s.Areas);
    // Changing the allowed areas must not move, resize or dock a window that is already floating,
    // hence the same rectangle and floating state after both clicks.
    EXPECT_EQ(panel->geometry(), where);
    EXPECT_TRUE(panel->isFloating());
  }
}

TEST_F(DockingTest, TheDockTitleIsTheCaptionTheStaticCaptionOrOneBlank) {
  Manager()->AddView(kViewA);
  Manager()->AddView(kViewB);
  EXPECT_EQ(Panel(kViewA)->windowTitle(), " ");
  EXPECT_EQ(Panel(kViewB)->windowTitle(), "Ansicht B");
  TfraView* b = FindViewInPanel(Panel(kViewB));
  b->SetCaption("Eigene Überschrift");
  EXPECT_EQ(Panel(kViewB)->windowTitle().toStdString(), "Eigene Überschrift");
  // An emptied caption does not leave the title empty; it falls back to the class's static
  // caption.
  b->SetCaption("");
  EXPECT_EQ(Panel(kViewB)->windowTitle(), "Ansicht B");
}

TEST_F(DockingTest, TheLayoutKeepsDockedPlacesFloatingRectanglesAndDockableThroughTheRegistry) {
  // The order of opening matters: the records checked below expect A, B and C with k = 1, 2 and 3.
  for (const Guid& g : {kViewA, kViewB, kViewC}) Manager()->AddView(g);
  Dock(kViewA, Qt::LeftDockWidgetArea);
  Dock(kViewB, Qt::RightDockWidgetArea);
  Panel(kViewC)->setGeometry(QRect(100, 120, 300, 200));
  // C is the one view that differs in Dockable, so the flag's byte is seen in the layout both as 1
  // and as 0.
  Item(kViewC)->SetDockable(false);
  ASSERT_TRUE(SaveViewManagerToRegistry(ManagerIntf(), platform::HKEY_CURRENT_USER, kKey, "LastUsedLayoutU"));

  platform::TRegistry registry;
  registry.SetRootKey(platform::HKEY_CURRENT_USER);
  ASSERT_TRUE(registry.OpenKeyReadOnly(kKey));
  const std::vector<uint8_t> bytes = registry.ReadBinaryData("LastUsedLayoutU");
  // Guards the slices below, which reach up to byte 23.
  ASSERT_GT(bytes.size(), 24u);
  // Both header fields are little-endian integers: 01 0C 00 00 is 0x0C01 = 3073, the format, and
  // 00 02 00 00 is 0x0200 = 512, the file format version. The older layout further down is written
  // with the same two values.
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 12, bytes.begin() + 16), (std::vector<uint8_t>{0x01, 0x0C, 0, 0}));
  EXPECT_EQ(std::vector<uint8_t>(bytes.begin() + 20, bytes.begin() + 24), (std::vector<uint8_t>{0, 0x02, 0, 0}));
  // Each view record: class GUID, path [1, k], the item's state sub-chunk with Dockable.
  struct Record {
    Guid View;
    int32_t K;
    uint8_t Dockable;
  };
  for (const Record& r : {Record{kViewA, 1, 1}, Record{kViewB, 2, 1}, Record{kViewC, 3, 0}}) {
    std::vector<uint8_t> expected = GuidBytes(r.View);
    // A sub-chunk's length counts its own four bytes. The path is therefore 16 long: the length,
    // the count 2, then 1 and k at four bytes apiece.
    for (uint8_t b : {0x10, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0}) expected.push_back(b);
    // The zeros are cast because a braced list in a range-for needs one common element type.
    for (uint8_t b : {static_cast<uint8_t>(r.K), uint8_t{0}, uint8_t{0}, uint8_t{0}}) expected.push_back(b);
    // The item's state is again length-prefixed and nested: the outer 9 is four bytes plus the
    // inner chunk of 5, which is four bytes plus the single Dockable byte.
    for (uint8_t b : {0x09, 0, 0, 0, 0x05, 0, 0, 0}) expected.push_back(b);
    expected.push_back(r.Dockable);
    EXPECT_NE(Find(bytes, expected), std::string::npos) << r.View.ToString();
  }

  // The host destroyed and made again: the same arrangement comes back.
  Form.reset();
  // The old host was reset beforehand because the assignment alone would build the second one
  // while the first still lived, and the host registers its view manager as a service for its
  // lifetime.
  Form = std::make_unique<TfrmSlideShowAppForm>();
  Form->resize(900, 600);
  Form->show();
  DisposeClosedPanels();
  ASSERT_TRUE(LoadViewManagerFromRegistry(ManagerIntf(), platform::HKEY_CURRENT_USER, kKey, "LastUsedLayoutU"));
  // Stops the test here if a view is missing, because the checks below dereference the panels.
  ASSERT_EQ(Manager()->ViewCount(), 3);
  EXPECT_FALSE(Panel(kViewA)->isFloating());
  EXPECT_EQ(Form->DockSite()->dockWidgetArea(Panel(kViewA)), Qt::LeftDockWidgetArea);
  EXPECT_FALSE(Panel(kViewB)->isFloating());
  EXPECT_EQ(Form->DockSite()->dockWidgetArea(Panel(kViewB)), Qt::RightDockWidgetArea);
  EXPECT_TRUE(Panel(kViewC)->isFloating());
  EXPECT_EQ(Panel(kViewC)->geometry(), QRect(100, 120, 300, 200));
  EXPECT_TRUE(Item(kViewA)->GetDockable());
  EXPECT_FALSE(Item(kViewC)->GetDockable());
  // The allowed areas are not a separate entry in the record; they follow from the Dockable flag
  // that was read back.
  EXPECT_EQ(Panel(kViewC)->allowedAreas(), Qt::NoDockWidgetArea);
  // The floating window made while the load held the site's updates paints again.
  EXPECT_TRUE(Panel(kViewC)->updatesEnabled());
  // Every view sits in its own panel with its bar; no other dock is left over.
  EXPECT_EQ(Form->DockSite()->findChildren<QDockWidget*>().size(), 3);
  EXPECT_NE(FindViewInPanel(Panel(kViewB)), nullptr);
  // The bar belongs to the floating state: it is hidden in the docked panel and shown in the
  // floating one.
  EXPECT_FALSE(Bar(kViewA)->isVisibleTo(Panel(kViewA)));
  EXPECT_TRUE(Bar(kViewC)->isVisibleTo(Panel(kViewC)));
}

// The site's menu lists the host's panes, open ones checked; a pane closed with its close button
// comes back from it: docked in the area it was closed in, floating where it was closed floating,
// in its own area when nothing is known (a pane closed before a restart).
TEST_F(DockingTest, ThePaneMenuBringsEveryClosedPaneBackWhereItWas) {
  // The areas given here differ on purpose from where the panes will be: A is docked at the
  // bottom, not left, and B floats. Coming back to the declared area would therefore fail for
  // both, while C, not opened before, has nothing but its declared area.
  Form->SetPanes({{kViewA, "Pane A", Qt::LeftDockWidgetArea},
                  {kViewB, "Pane B", Qt::RightDockWidgetArea},
                  {kViewC, "Pane C", Qt::TopDockWidgetArea}});
  auto entries = [&] {
    // Built anew on each call, so texts and check marks show the present state. The menu has no
    // parent and must be deleted by the caller.
    std::unique_ptr<QMenu> menu(Form->CreatePaneMenu(nullptr));
    std::vector<std::pair<std::string, bool>> e;
    for (QAction* a : menu->actions()) e.emplace_back(a->text().toStdString(), a->isChecked());
    return e;
  };
  // Triggers one entry as a user would. The pending deletions are carried out as well, since
  // choosing an open pane closes it.
  auto choose = [&](int Index) {
    std::unique_ptr<QMenu> menu(Form->CreatePaneMenu(nullptr));
    menu->actions().at(Index)->trigger();
    DisposeClosedPanels();
  };
  Manager()->AddView(kViewA);
  Dock(kViewA, Qt::BottomDockWidgetArea);
  Manager()->AddView(kViewB);
  Panel(kViewB)->setGeometry(QRect(40, 50, 260, 180));
  // Open panes show their dock's title (B's is its static caption), closed ones the host's name.
  using Entries = std::vector<std::pair<std::string, bool>>;
  EXPECT_EQ(entries(), (Entries{{" ", true}, {"Ansicht B", true}, {"Pane C", false}}));
  for (const Guid& g : {kViewA, kViewB}) {
    // This is the object name Qt gives to the close button in a dock widget's own title bar. The
    // test goes through that button here, not through the bar's CloseButton.
    QAbstractButton* close = Panel(g)->findChild<QAbstractButton*>(QStringLiteral("qt_dockwidget_closebutton"));
    ASSERT_NE(close, nullptr);
    QTest::mouseClick(close, Qt::LeftButton);
    DisposeClosedPanels();
    EXPECT_EQ(Manager()->FindView(g), nullptr);
  }
  EXPECT_EQ(entries(), (Entries{{"Pane A", false}, {"Pane B", false}, {"Pane C", false}}));
  struct Case {
    int entry;
    Guid view;
    bool floating;
    Qt::DockWidgetArea area;
  } cases[] = {{0, kViewA, false, Qt::BottomDockWidgetArea},
               {1, kViewB, true, Qt::NoDockWidgetArea},
               {2, kViewC, false, Qt::TopDockWidgetArea}};
  for (const Case& k : cases) {
    choose(k.entry);
    TViewDockPanel* panel = Panel(k.view);
    ASSERT_NE(panel, nullptr) << k.entry;
    EXPECT_FALSE(panel->isHidden()) << k.entry;
    EXPECT_EQ(panel->isFloating(), k.floating) << k.entry;
    // A floating panel is judged by its rectangle and a docked one by its area, so the
    // NoDockWidgetArea in B's case is not compared with anything.
    if (k.floating)
      EXPECT_EQ(panel->geometry(), QRect(40, 50, 260, 180));
    else
      EXPECT_EQ(Form->DockSite()->dockWidgetArea(panel), k.area) << k.entry;
  }
  // C's entry changes from the host's name to one blank, because the open pane shows its dock
  // title and view C has no caption of either kind.
  EXPECT_EQ(entries(), (Entries{{" ", true}, {"Ansicht B", true}, {" ", true}}));
  // Chosen again, an open pane closes as with its close button.
  choose(2);
  EXPECT_EQ(Manager()->FindView(kViewC), nullptr);
}

TEST_F(DockingTest, ARecordWithMoreThanTheViewReadsLoadsAndSoDoTheFollowingRecords) {
  // The view with surplus data is opened before B so that its record precedes B's. If the surplus
  // were not skipped, B's record would be read from the wrong position.
  Manager()->AddView(kTrailing);
  Manager()->AddView(kViewB);
  Dock(kViewB, Qt::TopDockWidgetArea);
  Ref<IMemoryStream> m = Memory();
  ASSERT_TRUE(SaveViewManagerToStream(ManagerIntf(), m.get()));
  m->SetPosition(0);
  ASSERT_TRUE(LoadViewManagerFromStream(ManagerIntf(), m.get()));
  EXPECT_NE(Manager()->FindView(kTrailing), nullptr);
  ASSERT_NE(Panel(kViewB), nullptr);
  EXPECT_EQ(Form->DockSite()->dockWidgetArea(Panel(kViewB)), Qt::TopDockWidgetArea);
}

TEST_F(DockingTest, AFloatingRectangleSavedTwiceForOneViewFailsTheLoad) {
  for (const Guid& g : {kViewA, kViewB}) {
    Manager()->AddView(g);
    // Closing leaves a remembered floating rectangle for the view, and with both views closed
    // their GUIDs stand in the rectangle section and not in a view record.
    Panel(g)->close();
  }
  DisposeClosedPanels();
  Ref<IMemoryStream> m = Memory();
  ASSERT_TRUE(SaveViewManagerToStream(ManagerIntf(), m.get()));
  std::vector<uint8_t> bytes = Bytes(m.get());
  m->SetPosition(0);
  // The unchanged bytes must load first; this shows that the failure below comes from the repeated
  // GUID alone.
  ASSERT_TRUE(LoadViewManagerFromStream(ManagerIntf(), m.get()));
  // B's entry renamed to A: the section names A twice.
  const std::vector<uint8_t> b = GuidBytes(kViewB), a = GuidBytes(kViewA);
  const std::size_t at = Find(bytes, b);
  ASSERT_NE(at, std::string::npos);
  // Both GUIDs are 16 bytes long, so overwriting one in place leaves the lengths and counts around
  // it correct.
  std::copy(a.begin(), a.end(), bytes.begin() + static_cast<std::ptrdiff_t>(at));
  Ref<IMemoryStream> twice = Memory(bytes);
  EXPECT_FALSE(LoadViewManagerFromStream(ManagerIntf(), twice.get()));
}

TEST_F(DockingTest, AnOlderLayoutWithClassNamesOpensItsViewsFloating) {
  Ref<IMemoryStream> m = Memory();
  {
    Ref<IKVFStream> kvf = CreateInterfaceOf<IKVFStream>();
    kvf->SetBaseStream(m.get(), ssStreamCreate);
    kvf->SetFormat(3073);
    kvf->SetFileFormatVersion(512);
    kvf->BeginSubChunk(0);  // the old docking library's blob
    // The number is the byte count of the text that follows and has to match it:
    // "TDevExpressViewDockPanel!" has 25 characters.
    kvf->WriteInt64(25);
    kvf->WriteData("TDevExpressViewDockPanel!", 25);
    kvf->EndSubChunk();
    kvf->BeginSubChunk(0);  // views, no floating rectangles after them
    kvf->WriteInteger(2);
    // One name belongs to a registered view class and the other to none. The unknown record must
    // be passed over without failing the load, so one view is left of the two announced.
    for (const char* name : {"TDockTestViewB", "TUnbekannteAnsicht"}) {
      kvf->BeginSubChunk(0);
      kvf->WriteString(name);
      kvf->WriteString("dxDockPanel1");
      // The path has the same shape as in the current format, a count of 2 and then two indices,
      // here [1, 1]. No state sub-chunk follows it in these records.
      kvf->BeginSubChunk(0);
      kvf->WriteInteger(2);
      kvf->WriteInteger(1);
      kvf->WriteInteger(1);
      kvf->EndSubChunk();
      kvf->EndSubChunk();
    }
    kvf->EndSubChunk();
    // Close is called on the implementation class, hence the cast, and before the stream is
    // rewound for reading.
    dynamic_cast<TKVFStream*>(kvf.get())->Close();
  }
  m->SetPosition(0);
  ASSERT_TRUE(LoadViewManagerFromStream(ManagerIntf(), m.get()));
  EXPECT_EQ(Manager()->ViewCount(), 1);
  ASSERT_NE(Panel(kViewB), nullptr);
  EXPECT_TRUE(Panel(kViewB)->isFloating());
}

TEST_F(DockingTest, OnlyViewPluginsMakeViewsAndANewViewTakesTheCurrentSelection) {
  EXPECT_EQ(Manager()->AddView(kNobodys), nullptr);
  // A refused view must leave no half-made item in the manager.
  EXPECT_EQ(Manager()->ViewCount(), 0);

  Manager()->AddView(kViewA);
  auto* viewA = dynamic_cast<TSlideShowControlView*>(FindViewInPanel(Panel(kViewA)));
  ASSERT_NE(viewA, nullptr);
  EXPECT_TRUE(viewA->ViewInitialized());
  EXPECT_TRUE(SameInterfaceObject(viewA->Document(), Document()));
  Ref<ISlideShowViewController> controllerA = viewA->ViewController();
  // Set by hand, since nothing gives the view the focus here: the document controller's selection
  // is now view A's.
  DocController()->SetActiveViewController(controllerA.get());
  Ref<IInterfaceList<IInterface>> three = NewInterfaceList<IInterface>();
  std::vector<TSlideShowObject*> objects;
  for (int i = 0; i < 4; ++i) {
    objects.push_back(New<TDummySlideShowObject>());
    Show()->Objects()->Add(objects.back());
  }
  // The order 2, 0, 3 is not the list's order and leaves out object 1, so the new view passes only
  // if it takes over the same objects in the same order.
  for (int i : {2, 0, 3}) three->Add(Ref<IInterface>(objects[static_cast<std::size_t>(i)]->AsIInterface()));
  Query<IItemSelection>(controllerA)->SetSelectedItems(three.get(), 0);
  // The focused object is the middle one of the selection, so focusing simply the first or the
  // last selected one would be noticed.
  Query<IItemSelection>(controllerA)->SetFocused(objects[0]->AsIInterface());

  Manager()->AddView(kViewB);
  auto* viewB = dynamic_cast<TSlideShowControlView*>(FindViewInPanel(Panel(kViewB)));
  Ref<IItemSelection> selectionB = viewB->ItemSelection();
  ASSERT_EQ(selectionB->GetSelectedCount(), 3);
  for (int32_t i = 0; i < 3; ++i) EXPECT_TRUE(SameInterfaceObject(selectionB->GetSelectedItems()->Get(i), three->Get(i)));
  EXPECT_TRUE(SameInterfaceObject(selectionB->GetFocused(), Ref<IInterface>(objects[0]->AsIInterface())));

  // Removing the active view leaves the controller without one: its selection is empty.
  ASSERT_TRUE(Manager()->RemoveView(kViewA));
  EXPECT_EQ(DocController()->GetActiveViewController(), nullptr);
  EXPECT_EQ(Query<IItemSelection>(DocController())->GetSelectedCount(), 0);
  // The slideshow belongs to the main application's document and not to the host, so the objects
  // added here are taken out again.
  Show()->Objects()->Clear();
}

TEST_F(DockingTest, ACatalogViewIsReadOnlyInTheCatalogWindowOnly) {
  Manager()->AddView(kCatalog);
  auto* editorView = dynamic_cast<TReadOnlyTestView*>(FindViewInPanel(Panel(kCatalog)));
  ASSERT_NE(editorView, nullptr);
  EXPECT_FALSE(editorView->ReadOnly);

  // Declared before the catalog manager so that it is destroyed after it; the manager is
  // constructed on this window.
  QMainWindow catalogWindow;
  Ref<TsvcSlideShowPlayerCatalogViewManager> catalog(
      New<TsvcSlideShowPlayerCatalogViewManager>(&catalogWindow, &catalogWindow));
  catalog->SetModel(GetMainApplication().get());
  Ref<IDevExpressViewItem> item = Query<IDevExpressViewItem>(catalog->AddView(kCatalog));
  ASSERT_NE(item, nullptr);
  auto* catalogView = dynamic_cast<TReadOnlyTestView*>(FindViewInPanel(item->GetDockPanel()));
  ASSERT_NE(catalogView, nullptr);
  // The view class and GUID are the same as in the editor's window, so the flag can have come from
  // nothing but the kind of view manager.
  EXPECT_TRUE(catalogView->ReadOnly);
  catalog->Clear();
}

TEST_F(DockingTest, FocusInAPanelActivatesItsViewAndDockingIsAnnouncedToTheView) {
  for (const Guid& g : {kViewA, kViewB}) Manager()->AddView(g);
  test::TChannelLog managerLog, viewLog;
  managerLog.Listen(Manager()->GetNotificationBroker().get(), {"ViewActivating", "ViewDeactivating"});
  TfraView* a = FindViewInPanel(Panel(kViewA));
  TfraView* b = FindViewInPanel(Panel(kViewB));
  viewLog.Listen(a->GetNotificationBroker().get(), {"ViewDocking"});
  Dock(kViewA, Qt::LeftDockWidgetArea);
  Dock(kViewB, Qt::RightDockWidgetArea);
  // The log listens to view A's broker alone, so B's docking does not count. Dock takes two steps,
  // leaving the floating state and choosing an area, and yet the view hears of it once.
  EXPECT_EQ(viewLog.Count("ViewDocking"), 1);

  Form->activateWindow();
  // A widget receives the keyboard focus only in an active window, and activation arrives with
  // events, so the test waits for it.
  ASSERT_TRUE(QTest::qWaitForWindowActive(Form.get()));
  // The first pass only puts the focus into B as a known starting point. The log is cleared at the
  // start of each pass, so what remains is the change from B to A.
  for (TfraView* v : {b, a}) {
    managerLog.Clear();
    v->setFocusPolicy(Qt::StrongFocus);
    v->setFocus();
    QApplication::processEvents();
  }
  // From B to A: B's item deactivated, then A's activated.
  ASSERT_EQ(managerLog.Names(), (std::vector<std::string>{"ViewDeactivating", "ViewActivating"}));
  // Unwraps the message's data, a container that holds the view item, down to the view's frame.
  // Data of another kind gives null, which then fails the comparison.
  auto viewOf = [](const test::TChannelLog::TEntry& E) {
    Ref<IDataContainer<Ref<IViewItem>>> c = Query<IDataContainer<Ref<IViewItem>>>(E.Data);
    return c ? ViewFrameOf(c->GetValue()->GetView().get()) : nullptr;
  };
  EXPECT_EQ(viewOf(managerLog.Entries[0]), b);
  EXPECT_EQ(viewOf(managerLog.Entries[1]), a);
  // The view's controller passes the activation on: the document controller follows view A.
  auto* view = dynamic_cast<TSlideShowControlView*>(a);
  EXPECT_TRUE(SameInterfaceObject(DocController()->GetActiveViewController(), view->ViewController()));
}

TEST_F(DockingTest, TheManagersStateIsWhetherDockingIsAllowed) {
  Manager()->AddView(kViewA);
  Manager()->SetAllowDocking(false);
  // Forbidding docking takes away all the panel's features, the close button included, and not
  // just the allowed areas.
  EXPECT_EQ(Panel(kViewA)->features(), QDockWidget::NoDockWidgetFeatures);
  Ref<IMemoryStream> m = Memory();
  {
    Ref<IKVFStream> kvf = CreateInterfaceOf<IKVFStream>();
    kvf->SetBaseStream(m.get(), ssSimpleStream);
    ASSERT_TRUE(Manager()->SaveState(kvf.get()));
  }
  // A simple stream has no file header, so the state is one sub-chunk: the length 5, which counts
  // its own four bytes, and one byte 0 for false.
  EXPECT_EQ(Bytes(m.get()), (std::vector<uint8_t>{0x05, 0, 0, 0, 0}));
  // Turned back on so that the false found after the load must come from the stream.
  Manager()->SetAllowDocking(true);
  EXPECT_TRUE(Panel(kViewA)->features().testFlag(QDockWidget::DockWidgetClosable));
  m->SetPosition(0);
  Ref<IKVFStream> kvf = CreateInterfaceOf<IKVFStream>();
  kvf->SetBaseStream(m.get(), ssSimpleStreamReadOnly);
  ASSERT_TRUE(Manager()->LoadState(kvf.get()));
  EXPECT_FALSE(Manager()->GetAllowDocking());
  EXPECT_EQ(Panel(kViewA)->features(), QDockWidget::NoDockWidgetFeatures);
}

TEST_F(DockingTest, TheHostOffersItsViewManagerAsTheMainApplicationsServiceWhileItLives) {
  // The dock site is the host's content, not a window of its own.
  EXPECT_FALSE(Form->DockSite()->isWindow());
  EXPECT_TRUE(Form->DockSite()->isVisible());
  Ref<IMainApplication> app = GetMainApplication();
  Ref<IsvcViewManager> found = FindService<IsvcViewManager>(app.get());
  EXPECT_TRUE(SameInterfaceObject(found.get(), ManagerIntf()));
  EXPECT_EQ(GetEditorBarManager(), Form->BarManager());
  EXPECT_NE(GetBarImages(), nullptr);
  EXPECT_EQ(ImageIndexOf("Keines"), -1);
  // Drops the test's own reference first, so that it does not keep the view manager in use while
  // the host is destroyed.
  found = nullptr;
  Form.reset();
  EXPECT_EQ(FindService<IsvcViewManager>(app.get()), nullptr);
  EXPECT_EQ(GetEditorBarManager(), nullptr);
}

}  // namespace
}  // namespace qb
