// The composing page offscreen inside the program's units: its toolbar (order, hints, state by
// document and selection), the insert services as the page runs them, the layout kept in the
// registry with the built-in one as fallback, the recent list, double clicks and the first
// slideshow view made active; the screen-saver variant's music button, captions and hidden
// debug buttons.
#include <gtest/gtest.h>

#include <QAction>
#include <QHeaderView>
#include <QSignalSpy>
#include <QApplication>
#include <QToolBar>
#include <QToolButton>
#include <QtTest/QTest>

#include <algorithm>
#include <memory>

#include "app/BuiltInLayouts/BuiltInLayouts.h"
#include "app/ProgramUnits.h"
#include "catalog/SlideShowObjectPropertyViews.h"
#include "catalog/CatalogView.h"
#include "catalog/SlideShowCatalog.h"
#include "catalog/SlideShowTree.h"
#include "catalog/SlideShowTreeView.h"
#include "catalog/SlideShowTreeViewProperties.h"
#include "common/AppEnvironment.h"
#include "controls/SubImageList.h"
#include "core/AfterInitialization.h"
#include "core/InterfaceLists.h"
#include "document/SlideShow.h"
#include "editor/ClipboardServices.h"
#include "editor/EditorIntf.h"
#include "editor/MainProperties.h"
#include "editor/SlideShowControlView.h"
#include "editor/ViewFrame.h"
#include "objects/TextSlideShowObject.h"
#include "platform/Registry.h"
#include "shell/CreateSlideShowFrame.h"
#include "shell/RecentFiles.h"
#include "streams/files/Filenames.h"
#include "streams/plugins/EditorServices.h"
#include "streams/services/ApplicationInfo.h"

namespace qb::shell {
namespace {

// The program's units are started once for the whole suite, while each test begins with a new
// document and no stored layout. Settings kept by the units, such as the tree columns, live on
// from test to test, so a test that changes them has to put them back.
class CreateSlideShowPageTest : public ::testing::Test {
 public:
  // The environment comes first because the units start inside it, and the layouts are registered
  // before any unit runs. The page's own unit follows the program's, and the list of deferred
  // steps runs once all are up.
  static void SetUpTestSuite() {
    Env() = std::make_unique<test::AppEnvironment>();
    RegisterBuiltInLayouts();
    Program() = std::make_unique<TProgramUnitScope>();
    InitializeUnits({&CreateSlideShowFrameUnit});
    GetAfterInitialization()->RunList(true);
  }
  static void TearDownTestSuite() {
    // Taking down goes backwards: the closing steps run while the units are still there, then the
    // page's unit, the program's units and the environment go.
    GetAfterRun()->RunList(true);
    FinalizeUnits({&CreateSlideShowFrameUnit});
    Program().reset();
    Env().reset();
  }

 protected:
  // Runs before each test. Without the deletion, a page would load the layout that the page of an
  // earlier test stored when it was left.
  CreateSlideShowPageTest() {
    Document()->DocumentNew();
    platform::TRegistry registry(platform::HKEY_CURRENT_USER, platform::KEY_ALL_ACCESS);
    if (registry.OpenKey(RegPath(), false)) registry.DeleteValue(LastUsedLayoutValueName);
  }

  // Asked of the application on each call instead of being kept, so a test works with whatever
  // document is current.
  static Ref<ISlideShowDocument> Document() {
    return Query<ISlideShowDocument>(GetMainApplication()->GetDocument());
  }
  static Ref<IDocumentController> Controller() { return GetMainApplication()->GetDocumentController(); }
  static TSlideShow* Show() { return SlideShowOfDocument(Document().get()); }
  static std::string RegPath() { return GetApplicationInfo()->RegPath(); }
  // Adds the object directly to the show and changes neither selection nor focus. Pages learn of
  // it through a later update or selection change, which is why tests call UpdateFrame or Select
  // afterwards.
  static TSlideShowObject* AddText(const std::string& Text) {
    auto* o = New<TTextSlideShowObject>();
    Show()->Objects()->Add(o);
    Query<IText>(o->AsIInterface())->SetText(Text);
    return o;
  }
  static void Select(std::initializer_list<TSlideShowObject*> Objects) {
    // An empty argument list still hands over a list, one without items, and that is how tests
    // clear the selection.
    Ref<IInterfaceList<IInterface>> l = NewInterfaceList<IInterface>();
    for (TSlideShowObject* o : Objects) l->Add(Ref<IInterface>(o->AsIInterface()));
    Query<IItemSelection>(Controller())->SetSelectedItems(l.get(), 0);
  }
  // The hints of the toolbar's visible buttons in order, "|" for a separator.
  static std::vector<std::string> Toolbar(TBaseCreateSlideShowFrame& Page) {
    // An action's visible flag is its own setting and does not depend on the window being on
    // screen, so this works on a page that was never shown.
    std::vector<std::string> r;
    for (QAction* a : Page.ToolBar()->actions())
      if (a->isVisible()) r.push_back(a->isSeparator() ? "|" : a->toolTip().toStdString());
    return r;
  }
  static std::vector<Guid> ViewGUIDs(IsvcViewManager* Manager) {
    // The order is that of the manager's enumerator, so comparing two results compares the
    // arrangement as well as the set of views.
    std::vector<Guid> r;
    Ref<IViewItemEnumerator> e = Manager->GetEnumerator();
    while (e->MoveNext()) r.push_back(e->GetCurrent()->GetClassGUID());
    return r;
  }

 private:
  // A static inside a function is made at first use, and it holds nothing until the suite is set
  // up. The explicit reset at the end ties its lifetime to the suite instead of to the end of the
  // process.
  static std::unique_ptr<test::AppEnvironment>& Env() {
    static std::unique_ptr<test::AppEnvironment> env;
    return env;
  }
  static std::unique_ptr<TProgramUnitScope>& Program() {
    static std::unique_ptr<TProgramUnitScope> program;
    return program;
  }
};

TEST_F(CreateSlideShowPageTest, TheToolbarsOfBothPagesHaveTheirButtonsInOrderAndTheDebugButtonsNeverShow) {
  const std::vector<std::string> base = {"Bilder hinzufügen",  "Bilder entfernen",  "Verzeichnisse hinzufügen",
                                         "|",                  "Originalansicht",   "|",
                                         "Neue Bilderliste",   "Bilderliste öffnen", "Bilderliste speichern",
                                         "Bilderliste speichern unter..."};
  {
    // One page at a time, as in the main window: each holds the editor's one view manager.
    TBaseCreateSlideShowFrame page;
    EXPECT_EQ(Toolbar(page), base);
    // Has to come before the next page is made, since that page needs the view manager this one
    // holds.
    page.DeInit();
  }
  EXPECT_EQ(TBaseCreateSlideShowFrame::Caption(), "Bilder hinzufügen");
  EXPECT_EQ(TBaseCreateSlideShowFrame::Hint(), "|Fügen Sie Bilder zu Ihrer Bilderliste hinzu.");

  TfraScreenSaverCreateSlideShow saver;
  std::vector<std::string> withMusic = base;
  // Position 3 is behind the three entries for adding and removing and before the first separator.
  withMusic.insert(withMusic.begin() + 3, "Hintergrundmusik hinzufügen");
  EXPECT_EQ(Toolbar(saver), withMusic);
  const QStringList& images = saver.ImageList()->ImageNames();
  // The music image has to sit directly before BOOKOPEN in the image list.
  EXPECT_EQ(images.indexOf(QStringLiteral("MUSIC")) + 1, images.indexOf(QStringLiteral("BOOKOPEN")));
  ASSERT_EQ(saver.DebugActions().size(), 4u);
  // The tree views' settings: the page's empty text and five columns.
  TSlideShowTreeViewProperties* tree = GetSlideShowTreeViewProperties();
  ASSERT_NE(tree, nullptr);
  EXPECT_EQ(tree->EmptyText,
            "Sie haben noch keine Bilder eingefügt.\r\n\r\nZum Hinzufügen von Bildern klicken Sie auf das "
            "\"Plus\"-Symbol.");
  // Columns 0 and 5 to 8 make the five visible ones. The loop runs to 10 so that the columns on
  // both sides of that range are checked as hidden.
  for (int column = 0; column <= 10; ++column)
    EXPECT_EQ(tree->ColumnVisible(column), column == 0 || (column >= 5 && column <= 8)) << column;
  // The page is shown first because a toolbar in an unshown window is never visible, and the check
  // below would then prove nothing.
  saver.show();
  saver.UpdateFrame();
  // Checked after the update, so an update that turned the debug actions on would be noticed.
  for (QAction* a : saver.DebugActions()) EXPECT_FALSE(a->isVisible()) << a->text().toStdString();
  auto* debug = saver.findChild<QToolBar*>(QStringLiteral("tbDebug"));
  ASSERT_NE(debug, nullptr);
  EXPECT_FALSE(debug->isVisible());
  saver.DeInit();
}

// The toolbar is reached by the keyboard: Tab goes from one of its buttons to the next in the order
// of the buttons (the disabled ones passed over, the music button in its place), and Space on a
// button does what a click does.
TEST_F(CreateSlideShowPageTest, TabWalksTheToolbarsButtonsInTheirOrderAndSpacePressesOne) {
  TfraScreenSaverCreateSlideShow page;
  page.resize(900, 600);
  page.UpdateFrame();
  AddText("a");  // Save enabled; nothing selected, so Remove and the original view are not
  // The object was added without telling the page, so a second update is needed before the save
  // button is enabled and can take the focus.
  page.UpdateFrame();
  page.show();
  page.activateWindow();
  // Tab moves the focus only in an active window, so the test waits until the window system has
  // made it one.
  ASSERT_TRUE(QTest::qWaitForWindowActive(&page));
  std::vector<std::string> reached;
  // The toolbar makes the button for each action itself; this finds the one belonging to the first
  // action as the place to start.
  auto* first = qobject_cast<QToolButton*>(page.ToolBar()->widgetForAction(page.ToolBar()->actions().front()));
  ASSERT_NE(first, nullptr);
  first->setFocus(Qt::TabFocusReason);
  // The limit of 12 is more than the nine buttons there are, and it ends the loop if Tab ever went
  // round inside the toolbar.
  for (int i = 0; i < 12 && QApplication::focusWidget(); ++i) {
    auto* button = qobject_cast<QToolButton*>(QApplication::focusWidget());
    // The walk ends when the focus leaves the toolbar, so widgets further on are not counted.
    if (!button || button->parentWidget() != page.ToolBar()) break;
    reached.push_back(button->defaultAction()->toolTip().toStdString());
    QTest::keyClick(button, Qt::Key_Tab);
  }
  // Seven of the nine buttons are reached: removing images and the original view are disabled
  // without a selection.
  EXPECT_EQ(reached, (std::vector<std::string>{"Bilder hinzufügen", "Verzeichnisse hinzufügen",
                                               "Hintergrundmusik hinzufügen", "Neue Bilderliste", "Bilderliste öffnen",
                                               "Bilderliste speichern", "Bilderliste speichern unter..."}));
  // Space on "New": the action runs.
  QSignalSpy triggered(page.NewAction(), &QAction::triggered);
  auto* newButton = qobject_cast<QToolButton*>(page.ToolBar()->widgetForAction(page.NewAction()));
  ASSERT_NE(newButton, nullptr);
  newButton->setFocus(Qt::TabFocusReason);
  QTest::keyClick(newButton, Qt::Key_Space);
  EXPECT_EQ(triggered.count(), 1);
  page.DeInit();
}

// The page made again after another page showed (its views made anew) shows the selection and the
// focus its views had; after a new show there is nothing to bring back.
TEST_F(CreateSlideShowPageTest, APageMadeAgainShowsTheSelectionAndFocusItsViewsHad) {
  // Reads the texts of the selected objects, so that selections can be compared across pages
  // without holding on to any view. Items without a text are passed over.
  auto selected = [] {
    std::vector<std::string> texts;
    Ref<IInterfaceList<IInterface>> items = Query<IItemSelection>(Controller())->GetSelectedItems();
    for (int32_t i = 0; items && i < items->GetCount(); ++i)
      if (Ref<IText> t = Query<IText>(items->Get(i))) texts.push_back(t->GetText());
    return texts;
  };
  auto focused = [] {
    Ref<IText> t = Query<IText>(Query<IItemSelection>(Controller())->GetFocused());
    // The marker keeps a missing focus apart from a focused object whose text is empty.
    return t ? t->GetText() : std::string("(none)");
  };
  {
    TfraScreenSaverCreateSlideShow page;
    page.UpdateFrame();
    AddText("a");
    TSlideShowObject* b = AddText("b");
    TSlideShowObject* c = AddText("c");
    // The first object is left out on purpose: a page that fell back to selecting the first or all
    // objects would be noticed.
    Select({b, c});
    Query<IItemSelection>(Controller())->SetFocused(c->AsIInterface());
    ASSERT_EQ(selected(), (std::vector<std::string>{"b", "c"}));
    // Refreshed, the page makes its views anew.
    page.UpdateFrame();
    EXPECT_EQ(selected(), (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(focused(), "c");
    page.DeInit();
  }
  {
    // The first page and its views are gone here, so what this page shows must have been kept
    // outside of them.
    TfraScreenSaverCreateSlideShow again;
    again.UpdateFrame();
    EXPECT_EQ(selected(), (std::vector<std::string>{"b", "c"}));
    EXPECT_EQ(focused(), "c");
    again.DeInit();
  }
  Document()->DocumentNew();
  AddText("x");
  AddText("y");
  // Three objects again, as many as before. If the old selection were brought back by position,
  // "y" and "z" would be selected now.
  AddText("z");
  TfraScreenSaverCreateSlideShow other;
  other.UpdateFrame();
  EXPECT_TRUE(selected().empty()) << ::testing::PrintToString(selected());
  other.DeInit();
}

TEST_F(CreateSlideShowPageTest, SaveNeedsAnObjectRemoveAndPreviewNeedASelectionAndFocusAloneReevaluates) {
  TBaseCreateSlideShowFrame page;
  page.UpdateFrame();
  // The four buttons are compared in one go, so each step below states the whole picture and not
  // just the button that changed.
  struct TState {
    bool Remove, Preview, Save, SaveAs;
    bool operator==(const TState&) const = default;
  };
  // Reads the actions afresh on each call. No update is called between the steps, so the selection
  // and focus messages alone must bring the buttons up to date.
  auto state = [&] {
    return TState{page.RemoveAction()->isEnabled(), page.PreviewSlideShowObjectAction()->isEnabled(),
                  page.SaveSlideShowAction()->isEnabled(), page.SaveSlideShowAsAction()->isEnabled()};
  };
  EXPECT_EQ(state(), (TState{false, false, false, false}));
  TSlideShowObject* a = AddText("a");
  Select({a});
  EXPECT_EQ(state(), (TState{true, true, true, true}));
  Select({});
  // The object is still in the show, so saving stays possible while the two actions that need a
  // selection go off.
  EXPECT_EQ(state(), (TState{false, false, true, true}));
  // An object added without any message, then only the focus moves: the buttons follow.
  Show()->Objects()->Clear();
  Query<IItemSelection>(Controller())->SetFocused(nullptr);
  EXPECT_EQ(state(), (TState{false, false, false, false}));
  // The new object gets the focus but is not selected: saving comes on, while removing and the
  // original view stay off.
  TSlideShowObject* b = AddText("b");
  Query<IItemSelection>(Controller())->SetFocused(b->AsIInterface());
  EXPECT_EQ(state(), (TState{false, false, true, true}));
  page.DeInit();
}

// An insert service that records what the page sets.
class TRecordingInsert : public Implements<TInterfacedObject, IsvcInsertPreset> {
  QB_CLASS(TRecordingInsert, TInterfacedObject)
 public:
  // Inserts nothing; it counts the call and gives the answer the test has chosen, so the test can
  // see that the page passes it on.
  bool Insert() override {
    ++Inserts;
    return Result;
  }
  Ref<IDocumentController> GetController() override { return FController; }
  void SetController(IDocumentController* Value) override { FController = Ref<IDocumentController>(Value); }
  // What the test does not look at is answered with null or zero, and the matching setters drop
  // their value.
  Ref<IInterfaceList<ISlideShowObject>> GetObjects() override { return nullptr; }
  void SetObjects(IInterfaceList<ISlideShowObject>*) override {}
  Ref<ISlideShowObject> GetTarget() override { return FTarget; }
  void SetTarget(ISlideShowObject* Value) override { FTarget = Ref<ISlideShowObject>(Value); }
  TInsertPresetMode GetMode() override { return ipmAfter; }
  void SetMode(TInsertPresetMode) override {}
  int32_t GetTrack() override { return 0; }
  void SetTrack(int32_t) override {}
  int32_t GetIndex() override { return 0; }
  void SetIndex(int32_t) override {}
  int32_t GetTime() override { return 0; }
  void SetTime(int32_t) override {}
  TInsertOptions GetOptions() override { return Options; }
  void SetOptions(TInsertOptions Value) override { Options = Value; }
  void SetOption(TInsertOption Option, bool Value) override {
    // Options are a bit set: true adds the option's bit, false clears that bit and leaves the
    // others as they are.
    Options = Value ? (Options | InsertOptionSet(Option)) : (Options & ~InsertOptionSet(Option));
  }
  Ref<IInterface> GetInsertedObjects() override { return nullptr; }
  void SetValidateFiles(TInsertPresetValidateFiles Value) override { Validate = std::move(Value); }
  TInsertPresetValidateFiles GetValidateFiles() override { return Validate; }
  Ref<IToolboxPreset> GetPreset() override { return Preset; }
  void SetPreset(IToolboxPreset* Value) override { Preset = Ref<IToolboxPreset>(Value); }
  Ref<IStringList> GetFiles() override { return nullptr; }
  void SetFiles(IStringList*) override {}
  TInsertPresetStrategy GetStrategy() override { return Strategy; }
  void SetStrategy(TInsertPresetStrategy Value) override { Strategy = Value; }
  TInsertFilesSortMode GetSortMode() override { return SortMode; }
  void SetSortMode(TInsertFilesSortMode Value) override { SortMode = Value; }

  Ref<IDocumentController> FController;
  Ref<ISlideShowObject> FTarget;
  Ref<IToolboxPreset> Preset;
  // The starting values from here on differ from those the test expects afterwards. A setting the
  // page failed to write would keep its old value and fail the check.
  TInsertPresetValidateFiles Validate = [](IStringList*) { return true; };
  TInsertOptions Options = InsertOptionSet(ioNewRow);
  TInsertPresetStrategy Strategy = ipsOneFilePerPath;
  TInsertFilesSortMode SortMode = ifsmAlphabeticDown;
  bool Result = true;
  int Inserts = 0;
};

TEST_F(CreateSlideShowPageTest, TheInsertServiceGetsTheControllerOnePresetPerFileAndTheFocusOptionOfTheSettings) {
  TSlideShowObject* a = AddText("a");
  for (const bool atFocus : {true, false}) {
    SCOPED_TRACE(atFocus);
    MainProperties()->InsertFilesAtFocus = atFocus;
    Ref<TRecordingInsert> service(New<TRecordingInsert>());
    // A target is set here so that its removal by the page can be seen below.
    service->SetTarget(Query<ISlideShowObject>(a->AsIInterface()).get());
    service->Result = atFocus;  // the service's answer is the page's
    EXPECT_EQ(InsertThroughPageService(service.get(), Controller().get()), atFocus);
    EXPECT_EQ(service->Inserts, 1);
    // Compares the objects behind the references, since one object can be reached through
    // different interface pointers.
    EXPECT_TRUE(SameInterfaceObject(service->FController, Controller()));
    EXPECT_EQ(service->Strategy, ipsOnePresetPerFile);
    EXPECT_EQ(service->SortMode, ifsmNone);
    // The comparison is exact: the option for a new row that the service started with has to be
    // gone, not merely joined by the focus option.
    EXPECT_EQ(service->Options, atFocus ? InsertOptionSet(ioInsertAtFocus) : 0);
    EXPECT_EQ(service->FTarget, nullptr);
    // An empty std::function counts as false, so this shows that the page took the file check
    // away.
    EXPECT_FALSE(service->Validate);
  }
  // The setting belongs to the whole program, and the loop leaves it at false, so it is put back
  // for the tests that follow.
  MainProperties()->InsertFilesAtFocus = true;
  EXPECT_FALSE(InsertThroughPageService(nullptr, Controller().get()));
}

TEST_F(CreateSlideShowPageTest, TheLayoutIsTheBuiltInOneFirstThenTheSavedOneAndADamagedValueFallsBack) {
  std::vector<Guid> builtIn;
  {
    TBaseCreateSlideShowFrame page;
    page.UpdateFrame();
    ASSERT_TRUE(page.ViewManager());
    // Taken before the user's view is added, as the measure for the fallback at the end.
    builtIn = ViewGUIDs(page.ViewManager().get());
    // The built-in layout holds the text view (and the other page views once they exist).
    EXPECT_NE(std::find(builtIn.begin(), builtIn.end(), TITextView::StaticClassGUID()), builtIn.end());
    // The user adds a view; leaving the page keeps the layout.
    page.ViewManager()->AddView(TIKeywordsView::StaticClassGUID());
    // This call writes the layout to the registry and lets go of the view manager. The two later
    // pages depend on the value it leaves.
    page.DeInit();
    EXPECT_FALSE(page.ViewManager());
  }
  platform::TRegistry registry(platform::HKEY_CURRENT_USER, platform::KEY_ALL_ACCESS);
  // Opened without creating it: the key must already be there, made by the page when it stored its
  // layout.
  ASSERT_TRUE(registry.OpenKey(RegPath(), false));
  EXPECT_TRUE(registry.ValueExists(LastUsedLayoutValueName));
  {
    TBaseCreateSlideShowFrame page;
    page.UpdateFrame();
    EXPECT_TRUE(page.ViewManager()->FindView(TIKeywordsView::StaticClassGUID()));
    page.DeInit();
  }
  // Five arbitrary bytes take the place of the good layout. The next page must neither fail on
  // them nor show the view added before.
  const uint8_t damaged[] = {1, 2, 3, 4, 5};
  registry.WriteBinaryData(LastUsedLayoutValueName, damaged, sizeof damaged);
  {
    TBaseCreateSlideShowFrame page;
    page.UpdateFrame();
    EXPECT_EQ(ViewGUIDs(page.ViewManager().get()), builtIn);
    page.DeInit();
  }
}

TEST_F(CreateSlideShowPageTest, ANewDocumentFileGoesToTheRecentListAndADoubleClickRunsThePreview) {
  // The units may have registered a manager already, so one is made only if none is found.
  Ref<IMRUManager> manager = GetMRUManager();
  if (!manager) manager = RegisterMRUManager();
  Ref<TBasicMRUList> list(New<TBasicMRUList>());
  // The list is registered under the application's title, and it has to be there before the
  // document's change is announced.
  manager->RegisterMRUList(GetApplicationInfo()->ApplicationTitle(), static_cast<IMRUList*>(list.get()));
  TBaseCreateSlideShowFrame page;
  page.UpdateFrame();
  Query<IFilename>(Document())->SetFilename("/tmp/urlaub.kfd");
  // Giving the document a file name is not enough here; this message is what lets the page add the
  // name to the recent list.
  Document()->GetNotificationBroker()->Notify("DocInstanceChanged", nullptr, nullptr);
  ASSERT_FALSE(list->Filenames().empty());
  EXPECT_EQ(list->Filenames().front(), "/tmp/urlaub.kfd");

  QSignalSpy previews(page.PreviewSlideShowObjectAction(), &QAction::triggered);
  Ref<ISlideShowDocumentController> controller = Query<ISlideShowDocumentController>(Controller());
  controller->GetNotificationBroker()->Notify("SlideShowViewDoubleClick", nullptr, nullptr);
  EXPECT_EQ(previews.count(), 0);  // nothing selected: the preview is off
  // Enabled by hand, as nothing is selected. A disabled QAction ignores being triggered, which is
  // why the double click above had no effect.
  page.RemoveAction()->setEnabled(true);
  page.PreviewSlideShowObjectAction()->setEnabled(true);
  // The preview window itself is not wanted here: only the page's own handler goes.
  QObject::disconnect(page.PreviewSlideShowObjectAction(), &QAction::triggered, &page, nullptr);
  controller->GetNotificationBroker()->Notify("SlideShowViewDoubleClick", nullptr, nullptr);
  EXPECT_EQ(previews.count(), 1);
  page.DeInit();
}

TEST_F(CreateSlideShowPageTest, TheFirstSlideShowViewAddedBecomesActiveAndTheScreenSaverNamesTheTextView) {
  TfraScreenSaverCreateSlideShow page;
  page.UpdateFrame();
  // The page starts with the views of its layout. They are removed, and the active controller is
  // cleared below, so that the next view added really is the first.
  page.ViewManager()->Clear();
  Controller()->SetActiveViewController(nullptr);
  Ref<IViewItem> item = page.ViewManager()->AddView(TITextView::StaticClassGUID());
  ASSERT_TRUE(item);
  Ref<ISlideShowControlView> view = Query<ISlideShowControlView>(item->GetView());
  ASSERT_TRUE(view);
  // The page made the view's controller the active one by itself; the test set nothing after
  // clearing it.
  EXPECT_TRUE(SameInterfaceObject(Controller()->GetActiveViewController(), view->GetController()));
  // This caption is the one the screen-saver page gives the text view.
  EXPECT_EQ(item->GetView()->GetCaption(), "Beschriftung");
  // A second view leaves the active one alone.
  Ref<IViewItem> second = page.ViewManager()->AddView(TIKeywordsView::StaticClassGUID());
  EXPECT_TRUE(SameInterfaceObject(Controller()->GetActiveViewController(), view->GetController()));
  EXPECT_EQ(second->GetView()->GetCaption(), "Stichworte");
  // The views go with the page: nothing of them is held past it.
  view = nullptr;
  item = nullptr;
  second = nullptr;
  page.DeInit();
}

TEST_F(CreateSlideShowPageTest, TheScreenSaverPagesListShowsItsFiveColumnsAndPointsAnEmptyShowAtThePlusButton) {
  TSlideShowTreeViewProperties* settings = GetSlideShowTreeViewProperties();
  ASSERT_NE(settings, nullptr);
  // The page changes these columns in the shared settings, so they are kept here and put back
  // after it has gone.
  const auto keptColumns = settings->TreeColumns;
  {
    TfraScreenSaverCreateSlideShow page;
    page.resize(900, 600);
    page.UpdateFrame();
    Ref<IViewItem> item = page.ViewManager()->FindView(TSlideShowTreeView::StaticClassGUID());
    ASSERT_TRUE(item);
    // The view is reached through an interface; the frame behind it has to be of the tree view's
    // class before its header can be checked.
    auto* list = dynamic_cast<TSlideShowTreeView*>(ViewFrameOf(item->GetView().get()));
    ASSERT_NE(list, nullptr);
    EXPECT_EQ(list->Caption(), "Bilderliste");
    // The opposite of the visible set: sections 1 to 4 and those from 9 on are hidden, which
    // leaves 0 and 5 to 8.
    for (int c = 0; c < list->Tree()->header()->count(); ++c)
      EXPECT_EQ(list->Tree()->header()->isSectionHidden(c), c != 0 && (c < 5 || c > 8)) << c;
    EXPECT_EQ(list->ShownEmptyText(), LoadResString(SScreenSaverEmptyText));
    // The storyboard points at the button too.
    Ref<IViewItem> board = page.ViewManager()->FindView(TCatalogView::StaticClassGUID());
    ASSERT_TRUE(board);
    auto* catalog = dynamic_cast<TCatalogView*>(ViewFrameOf(board->GetView().get()));
    ASSERT_NE(catalog, nullptr);
    EXPECT_EQ(catalog->Catalog()->EmptyText, LoadResString(SScreenSaverEmptyText));
    EXPECT_EQ(board->GetView()->GetCaption(), "Miniaturansichten");
    // The references to both views are given up before DeInit, so that none of them holds a view
    // past its page.
    board = nullptr;
    item = nullptr;
    page.DeInit();
  }
  settings->TreeColumns = keptColumns;
}

}  // namespace
}  // namespace qb::shell
