/*
 * Exercises the stack of main applications, the search for one that answers a given interface, and
 * the older plug-in interface that forwards to the current one. The fakes write the calls of
 * interest to the shared gLog, and the tests compare that log with the expected sequence. Services
 * are registered when the after-initialization queue runs, so the fixtures start the units and run
 * the queue before a test body begins. The legacy tests reach a fake document, controller and
 * insert service through the editor on the stack. The last test looks up services by a document's
 * class key.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/AfterInitialization.h"
#include "core/ServiceFactory.h"
#include "streams/pictures/Bitmap32Intf.h"
#include "streams/plugins/EditorServices.h"
#include "streams/plugins/LegacyMainApplication.h"
#include "streams/plugins/MainApplication.h"
#include "streams/tree/PathIntf.h"
#include "streams/tree/Tree.h"

namespace test_main_application {

using namespace qb;

namespace {

// A feature that only some main applications answer.
struct IFeature : IInterface {
  QB_INTERFACE(IFeature, IInterface, "{3C1E7A52-8D04-4F6B-9E21-6B0F2D9A4C11}")
};
// No fake implements this interface, so a request for it has to fail even on an object that
// answers IFeature.
struct INeverAnswered : IInterface {
  QB_INTERFACE(INeverAnswered, IInterface, "{3C1E7A52-8D04-4F6B-9E21-6B0F2D9A4C12}")
};

// Shared by the fakes and kept across tests: the fixtures empty it before each test, and a test
// empties it again where earlier steps may have logged.
std::vector<std::string> gLog;

// The base of the main applications used here. Its fields are public so that a test can plug in a
// document, a controller or a link after construction.
class TFakeApp : public Implements<TInterfacedObject, IMainApplication> {
  QB_CLASS(TFakeApp, TInterfacedObject)
 public:
  explicit TFakeApp(std::string AName = {}) : Name(std::move(AName)) {}
  Ref<IInterface> GetDocument() override { return Document; }
  Ref<IDocumentController> GetDocumentController() override { return Controller; }
  // A link held by another object, as a delegated interface: asking for IMainApplicationLink
  // answers that object's.
  HResult QueryInterface(const Guid& iid, void** out) noexcept override {
    // With no Link set the request goes to the base class. That is how TLinkApp, which implements
    // the interface itself, answers as its own link.
    if (iid == IMainApplicationLink::IID && Link) return Link->QueryInterface(iid, out);
    return Implements::QueryInterface(iid, out);
  }
  std::string Name;
  Ref<IInterface> Document;
  Ref<IDocumentController> Controller;
  Ref<IInterface> Link;
};

// Having IFeature in the base list is the whole difference from TFakeApp: it makes QueryInterface
// answer that id.
class TFeatureApp : public Implements<TFakeApp, IFeature> {
  QB_CLASS(TFeatureApp, TFakeApp)
};

// A main application that is its own link and logs the link calls.
class TLinkApp : public Implements<TFakeApp, IMainApplicationLink> {
  QB_CLASS(TLinkApp, TFakeApp)
 public:
  Ref<IInterface> GetLinkedObject() override { return nullptr; }
  void LinkPrevious(IMainApplication* Previous) override {
    // The reference keeps the application below alive until Unlink drops it.
    FPrevious = Ref<IMainApplication>(Previous);
    // The cast is unchecked, so only objects derived from TFakeApp may be put on the stack under a
    // TLinkApp.
    gLog.push_back(Name + ".LinkPrevious(" + static_cast<TFakeApp*>(Previous)->Name + ")");
  }
  Ref<IMainApplication> GetPrevious() override { return FPrevious; }
  void Unlink() override {
    FPrevious = nullptr;
    gLog.push_back(Name + ".Unlink");
  }
  Ref<IMainApplication> FPrevious;
};

// A link that is itself a main application with the feature.
class TFeatureLinkApp : public Implements<TLinkApp, IFeature> {
  QB_CLASS(TFeatureLinkApp, TLinkApp)
};

// A link that is a plain interface list of the main applications it leads to.
class TListLink : public Implements<TInterfaceList<IInterface>, IMainApplicationLink> {
 public:
  // Answers nothing, as GetPrevious does, so the items of the list are the only way onward from
  // this link.
  Ref<IInterface> GetLinkedObject() override { return nullptr; }
  void LinkPrevious(IMainApplication*) override {}
  Ref<IMainApplication> GetPrevious() override { return nullptr; }
  void Unlink() override {}
};

// The name is assigned after construction because the derived fakes declare no constructor that
// takes one. The returned reference owns the new object.
template <class T = TFakeApp>
Ref<IMainApplication> App(const std::string& Name) {
  T* app = New<T>();
  app->Name = Name;
  return Ref<IMainApplication>(app);
}
// An empty reference becomes "nil", so absence can be compared as text like a name. The cast
// relies on the applications in these tests being TFakeApp objects.
std::string NameOf(const Ref<IMainApplication>& App) {
  return App ? static_cast<TFakeApp*>(App.get())->Name : std::string("nil");
}
// Gives access to the fake's public fields and reference count; the result is borrowed and lives
// only as long as a reference to the application does.
TFakeApp* Fake(const Ref<IMainApplication>& App) { return static_cast<TFakeApp*>(App.get()); }

class MainApplicationAccessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gLog.clear();
    // Registers the access service. Without this run GetMainApplicationAccess answers null and
    // BeginMainApplication raises.
    GetAfterInitialization()->RunList(true);
  }
  // As a member it is constructed before SetUp runs, so the units have queued their items by then,
  // and it ends them when the fixture is destroyed.
  UnitScope units{&InterfaceFactoryUnit, &AfterInitializationUnit, &MainApplicationAccessUnit};
};

}  // namespace

TEST_F(MainApplicationAccessTest, StackOfMainApplications) {
  Ref<IMainApplication> a = App("A"), b = App("B");
  EXPECT_EQ(NameOf(GetMainApplication()), "nil");
  EXPECT_TRUE(BeginMainApplication(a.get()));
  EXPECT_TRUE(BeginMainApplication(b.get()));
  // The latest Begin wins; each End uncovers the application below it.
  EXPECT_EQ(NameOf(GetMainApplication()), "B");
  EXPECT_TRUE(EndMainApplication());
  EXPECT_EQ(NameOf(GetMainApplication()), "A");
  EXPECT_TRUE(EndMainApplication());
  EXPECT_EQ(NameOf(GetMainApplication()), "nil");
  // Ending with an empty stack is refused with false and not raised as an error.
  EXPECT_FALSE(EndMainApplication());
  // A null application is refused and not pushed: the End that follows still finds the stack
  // empty.
  EXPECT_FALSE(GetMainApplicationAccess()->BeginMainApplication(nullptr));
  EXPECT_FALSE(EndMainApplication());
}

TEST_F(MainApplicationAccessTest, StackHoldsItsEntriesAlive) {
  TFakeApp* raw = New<TFakeApp>("A");
  BeginMainApplication(raw);  // the stack's reference is the only one
  EXPECT_EQ(raw->RefCount(), 1);
  // The reference returned here is a temporary and is gone at the end of the statement, which
  // leaves the stack's own.
  EXPECT_EQ(Fake(GetMainApplication()), raw);
  // Drops the last reference, so raw must not be used after this.
  EXPECT_TRUE(EndMainApplication());
}

TEST_F(MainApplicationAccessTest, LinkOfTheNewCurrentApplicationLearnsThePreviousOneAndIsUnlinked) {
  // TLinkApp is needed here because a plain TFakeApp without a Link has nothing to notify.
  Ref<IMainApplication> a = App<TLinkApp>("A"), b = App<TLinkApp>("B");
  BeginMainApplication(a.get());  // nothing below it: no LinkPrevious
  BeginMainApplication(b.get());
  EXPECT_EQ(gLog, (std::vector<std::string>{"B.LinkPrevious(A)"}));
  EndMainApplication();
  EndMainApplication();
  // End unlinks the application that it removes, top first. A is unlinked as well, although it was
  // never given a previous one.
  EXPECT_EQ(gLog, (std::vector<std::string>{"B.LinkPrevious(A)", "B.Unlink", "A.Unlink"}));
}

TEST_F(MainApplicationAccessTest, SearchCoversTheCurrentApplicationAndWhatItLeadsTo) {
  // Each case builds the current main application (on top of an application that answers the
  // feature, which must never be found) and names the one GetMainApplicationAs finds.
  struct Case {
    const char* what;
    // A plain function pointer, so the lambdas below cannot capture; each one builds its objects
    // afresh and hands back the only outside reference to C.
    Ref<IMainApplication> (*make)();
    const char* found;
  } cases[] = {
      {"current answers the feature", [] { return App<TFeatureApp>("C"); }, "C"},
      {"current lacks it and has no link", [] { return App("C"); }, "nil"},
      {"link list: first item that answers it, in list order",
       [] {
         // L1 and the item after it lack the feature, while L2 and L3 both have it. The search
         // passes over the first two and stops at L2.
         Ref<IMainApplication> c = App("C");
         auto* list = New<TListLink>();
         list->Add(App("L1"));
         list->Add(Ref<IInterface>(New<TFakeApp>("not a main application")->AsIInterface()));
         list->Add(App<TFeatureApp>("L2"));
         list->Add(App<TFeatureApp>("L3"));
         Fake(c)->Link = Ref<IInterface>(list->AsIInterface());
         return c;
       },
       "L2"},
      {"link list leads on through a nested link",
       [] {
         Ref<IMainApplication> inner = App("I");
         Fake(inner)->Link = Ref<IInterface>(App<TFeatureLinkApp>("deep"));
         auto* list = New<TListLink>();
         list->Add(inner);
         Ref<IMainApplication> c = App("C");
         Fake(c)->Link = Ref<IInterface>(list->AsIInterface());
         return c;
       },
       "deep"},
      {"link that is a main application answering it",
       [] {
         // Here the link is no list: the linked object is itself asked for the feature.
         Ref<IMainApplication> c = App("C");
         Fake(c)->Link = Ref<IInterface>(App<TFeatureLinkApp>("linked"));
         return c;
       },
       "linked"},
      {"application that is its own link", [] { return App<TLinkApp>("C"); }, "nil"},
      {"two applications linked to each other",
       [] {
         // C leads to D and D back to C, and neither has the feature. The search must notice the
         // ring and end with nothing; one that simply followed links would not return.
         Ref<IMainApplication> c = App("C"), d = App("D");
         auto *toD = New<TListLink>(), *toC = New<TListLink>();
         toD->Add(d);
         toC->Add(c);
         Fake(c)->Link = Ref<IInterface>(toD->AsIInterface());
         Fake(d)->Link = Ref<IInterface>(toC->AsIInterface());
         return c;
       },
       "nil"},
  };
  for (const Case& c : cases) {
    // "below" has the feature, so a search that went down the stack would report it in the cases
    // that expect "nil".
    Ref<IMainApplication> below = App<TFeatureApp>("below"), current = c.make();
    BeginMainApplication(below.get());
    BeginMainApplication(current.get());
    EXPECT_EQ(NameOf(GetMainApplicationAs(IFeature::IID)), c.found) << c.what;
    // Searching leaves the current main application as it was, whichever application was found.
    EXPECT_EQ(NameOf(GetMainApplication()), NameOf(current)) << c.what;
    // Two Ends for the two Begins, so the next case starts with an empty stack.
    EndMainApplication();
    EndMainApplication();
    // Breaks the cycle of the test's own making.
    if (Ref<IInterfaceList<>> list = Query<IInterfaceList<>>(Query<IMainApplicationLink>(current))) list->Clear();
    // Has to come after the list was emptied, because the list is reached through this link.
    // Reference counting alone would not free C and D while each holds the other.
    Fake(current)->Link = nullptr;
  }
}

TEST_F(MainApplicationAccessTest, ObjectAnsweringTheIdButNotTheInterfaceEndsTheSearch) {
  Ref<IMainApplication> c = App<TFeatureApp>("C");
  BeginMainApplication(c.get());
  Ref<IMainApplicationAccess> access = GetMainApplicationAccess();
  // Starts as a non-null value that is no real pointer, so the null check below proves that the
  // failing call wrote to it.
  void* out = reinterpret_cast<void*>(1);
  // The first id picks the application, the second is the interface wanted from it. C matches
  // IFeature but not the second id, and the call fails.
  EXPECT_FALSE(access->GetMainApplication(IFeature::IID, INeverAnswered::IID, &out));
  EXPECT_EQ(out, nullptr);
  EXPECT_TRUE(access->GetMainApplication(IFeature::IID, IFeature::IID, &out));
  ASSERT_NE(out, nullptr);
  // The successful call returned a counted reference in out. Adopt takes it over without adding
  // one and Reset releases it; otherwise C would be kept alive.
  Ref<IFeature>::Adopt(static_cast<IFeature*>(out)).Reset();
  EndMainApplication();
}

// Uses no fixture, because SetUp would run the queue and register the service whose absence is
// tested here.
TEST(MainApplicationAccess, WithoutTheServiceNothingIsFoundAndBeginRaises) {
  UnitScope units{&InterfaceFactoryUnit, &AfterInitializationUnit, &MainApplicationAccessUnit};
  // Before the queue ran nothing is registered.
  EXPECT_EQ(GetMainApplicationAccess(), nullptr);
  // The look-ups and End report absence by null or false; Begin alone raises, since an application
  // that was not pushed must not go unnoticed.
  EXPECT_EQ(GetMainApplication(), nullptr);
  EXPECT_EQ(GetMainApplicationAs(IFeature::IID), nullptr);
  EXPECT_FALSE(EndMainApplication());
  Ref<IMainApplication> a = App("A");
  EXPECT_THROW(BeginMainApplication(a.get()), Exception);
  EXPECT_EQ(Fake(a)->RefCount(), 1);  // nothing kept it
}

// ---- start-up registration and the older plug-in interface -----------------------------------

namespace {

// TFakeDocument answers this as its class key and the insert service is registered under it. The
// two must be the same text, or the look-up finds no service.
constexpr const char* kDocumentKey = "4194304\\SlideShowDocumentImp\\TSlideShowDocument";

// Stands for an item of the slide show. Change is the one call it records; the other methods give
// fixed answers.
class TFakeSlideShowObject : public Implements<TInterfacedObject, ISlideShowObject> {
 public:
  explicit TFakeSlideShowObject(std::string AName) : Name(std::move(AName)) {}
  TSlideShowObject* SlideShowObject() override { return nullptr; }
  TSlideShow* FindOwnerSlideShow() override { return nullptr; }
  std::string ObjectCaption() override { return Name; }
  std::string ObjectDescription() override { return Name; }
  Ref<IBitmap32> ObjectGlyphSmall32() override { return nullptr; }
  Ref<IBitmap32> ObjectGlyph32() override { return nullptr; }
  int32_t GetDuration() override { return 0; }
  TDurationScalingInfo* GetDurationScalingInfo() override { return nullptr; }
  void SetDuration(int32_t) override {}
  void SetDurationScalingInfo(TDurationScalingInfo*) override {}
  void SetEnabled(bool) override {}
  bool GetEnabled() override { return true; }
  void SetOwnerList(TSlideShowObjectList*) override {}
  TSlideShowObjectList* GetOwnerList() override { return nullptr; }
  Ref<IPath> Path() override { return NewPath(); }
  int32_t LastTrack() override { return 0; }
  int32_t GetItemIndex() override { return 0; }
  std::string PathString() override { return {}; }
  int32_t GetTrack() override { return 0; }
  void SetTrack(int32_t) override {}
  // Logs the argument as a number and whether a sender was given, for example "O.Change(1,nil)".
  void Change(TUpdateItemMoreInfo More, TObject* Sender) override {
    gLog.push_back(Name + ".Change(" + std::to_string(More) + "," + (Sender ? "sender" : "nil") + ")");
  }
  std::string Name;
};

// One object is both the document controller and the selection, so a query on the controller leads
// to the selected items.
class TFakeController : public Implements<TInterfacedObject, IDocumentController, IItemSelection> {
 public:
  void BeginUpdate(TChangeNotificationFlag Mode) override {
    gLog.push_back("BeginUpdate(" + std::to_string(Mode) + ")");
  }
  void EndUpdate() override { gLog.push_back("EndUpdate"); }
  int32_t GetSelectedCount() override { return Selected->GetCount(); }
  // A null item starts the walk: with X, Y, Z selected, null gives index -1 and so X, and X gives
  // Y. The last item and an item that is not selected both give null.
  Ref<IInterface> GetNextSelected(IInterface* Item) override {
    const int32_t i = Item ? Selected->IndexOf(Item) : -1;
    if (Item && i < 0) return nullptr;
    return i + 1 < Selected->GetCount() ? Selected->Get(i + 1) : nullptr;
  }
  Ref<IInterfaceList<IInterface>> GetSelectedItems() override { return Selected; }
  bool IsSelected(IInterface* vItem) override { return Selected->Exists(vItem); }
  Ref<IInterface> GetFocused() override { return nullptr; }
  void SetSelectedItems(IInterfaceList<IInterface>*, TSetSelectedItemsFlags) override {}
  void SetFocused(IInterface*) override {}
  // The rest of the controller is not used by the legacy access.
  Ref<INotificationBroker> GetNotificationBroker() override { return nullptr; }
  Ref<IDocument> GetDocument() override { return nullptr; }
  void SetActiveViewController(IInterface*) override {}
  Ref<IInterface> GetActiveViewController() override { return nullptr; }
  void NotifySelectionChanged(IInterface*) override {}
  void NotifyFocusedObjectChanged(IInterface*) override {}
  void NotifyExpandedChanged(IInterface*, IInterface*) override {}
  void NotifyGoto(IPath*, IInterface*) override {}
  void AdviseViewController(IInterface*) override {}
  void UnadviseViewController(IInterface*) override {}
  void NotifyStateChange() override {}
  // Tests add to this list directly; the selection methods above read it on each call, so
  // additions show at once.
  Ref<IInterfaceList<IInterface>> Selected = NewInterfaceList<IInterface>();
};

// Joins a slide show and a class key. The key leads the service look-up to the insert service
// registered for this kind of document.
class TFakeDocument : public Implements<TInterfacedObject, ISlideShowDocument, IClassKey> {
 public:
  Ref<IInterface> GetSlideShow() override { return SlideShow; }
  std::string ClassKey() override { return kDocumentKey; }
  // The rest of the document is not used by the legacy access.
  Ref<INotificationBroker> GetNotificationBroker() override { return nullptr; }
  void BeginUpdate(TChangeNotificationFlag) override {}
  void EndUpdate() override {}
  void SetSlideShow(IInterface*) override {}
  void DocumentNew() override {}
  uint8_t DocumentOpen(const std::string&, Ref<IInterface>&) override { return 0; }
  bool DocumentSave(const std::string&) override { return false; }
  // Made once per document, so a test can check that the legacy tree hands out this very object.
  Ref<IInterface> SlideShow{New<TInterfacedTree>()->AsIInterface()};
};

// Logs how it is configured; inserts as told.
class TFakeInsertPreset : public Implements<TInterfacedObject, IsvcInsertPreset, IsvcModel> {
 public:
  // Returns what the test has set and inserts nothing; the objects it reports come from Inserted,
  // whatever the result.
  bool Insert() override {
    gLog.push_back("Insert");
    return Result;
  }
  void SetController(IDocumentController* Value) override {
    gLog.push_back(std::string("Controller(") + (Value ? "set" : "nil") + ")");
  }
  void SetMode(TInsertPresetMode Value) override { gLog.push_back("Mode(" + std::to_string(Value) + ")"); }
  void SetOption(TInsertOption Option, bool Value) override {
    gLog.push_back("Option(" + std::to_string(Option) + "," + (Value ? "on" : "off") + ")");
  }
  Ref<IInterface> GetInsertedObjects() override { return Query<IInterface>(Inserted); }
  void SetPreset(IToolboxPreset* Value) override {
    gLog.push_back(std::string("Preset(") + (Value ? "set" : "nil") + ")");
  }
  void SetFiles(IStringList* Value) override {
    // Only the number of files is logged, or "nil" when no list was given.
    gLog.push_back("Files(" + (Value ? std::to_string(Value->GetCount()) : std::string("nil")) + ")");
  }
  void SetStrategy(TInsertPresetStrategy Value) override {
    gLog.push_back("Strategy(" + std::to_string(Value) + ")");
  }
  void SetSortMode(TInsertFilesSortMode Value) override {
    gLog.push_back("SortMode(" + std::to_string(Value) + ")");
  }
  // Kept but not logged: the expected logs therefore have no entry for it, and tests look at
  // FModel instead.
  void SetModel(IInterface* Model) override { FModel = Ref<IInterface>(Model); }
  Ref<IInterface> GetModel() override { return FModel; }
  // Not used by the legacy access.
  Ref<IDocumentController> GetController() override { return nullptr; }
  Ref<IInterfaceList<ISlideShowObject>> GetObjects() override { return nullptr; }
  void SetObjects(IInterfaceList<ISlideShowObject>*) override {}
  Ref<ISlideShowObject> GetTarget() override { return nullptr; }
  void SetTarget(ISlideShowObject*) override {}
  TInsertPresetMode GetMode() override { return ipmAsChild; }
  int32_t GetTrack() override { return 0; }
  void SetTrack(int32_t) override {}
  int32_t GetIndex() override { return 0; }
  void SetIndex(int32_t) override {}
  int32_t GetTime() override { return 0; }
  void SetTime(int32_t) override {}
  TInsertOptions GetOptions() override { return 0; }
  void SetOptions(TInsertOptions) override {}
  void SetValidateFiles(TInsertPresetValidateFiles) override {}
  TInsertPresetValidateFiles GetValidateFiles() override { return nullptr; }
  Ref<IToolboxPreset> GetPreset() override { return nullptr; }
  Ref<IStringList> GetFiles() override { return nullptr; }
  TInsertPresetStrategy GetStrategy() override { return ipsOneFilePerPath; }
  TInsertFilesSortMode GetSortMode() override { return ifsmNone; }

  bool Result = true;
  Ref<IInterfaceList<>> Inserted = NewPlainInterfaceList();
  // A counted reference, so the document of the latest binding stays alive until this is replaced
  // or cleared.
  Ref<IInterface> FModel;
};

// A preset that is also a tree item but not a slide show object, which makes it the item of the
// wrong kind in the tree test.
class TPresetNode : public Implements<TCustomTreeItem, IToolboxPreset> {
 public:
  // These overrides forward to the tree item. The qualified name is essential: a plain
  // CreateItems() would call this override again without end.
  Ref<ITreeItemList> CreateItems() override { return TCustomTreeItem::CreateItems(); }
  void FreeItems() override { TCustomTreeItem::FreeItems(); }
  Ref<ITreeItemList> GetItems() override { return TCustomTreeItem::GetItems(); }
  TObject* Self() override { return this; }
  bool HasChildren() override { return TCustomTreeItem::HasChildren(); }
  Ref<IInterface> GetOwner() override { return TCustomTreeItem::GetOwner(); }
  void SetOwner(IInterface* Value) override { TCustomTreeItem::SetOwner(Value); }
};

// Builds a counted string list from literals; the names are not opened as files by this helper.
Ref<IStringList> Files(std::initializer_list<const char*> Names) {
  Ref<IStringList> list(static_cast<IStringList*>(New<TInterfacedStringList>()));
  for (const char* n : Names) list->Add(n);
  return list;
}

// The program's start-up with an editor whose main application has a document and controller.
class LegacyMainApplicationTest : public ::testing::Test {
 protected:
  // The members below are already initialized when this body runs, so the units are started and
  // the fakes exist. The order matters: the document and controller go into the editor, the maker
  // is set, and only then does the queue run and use it.
  LegacyMainApplicationTest() {
    gLog.clear();
    Fake(Editor)->Document = Ref<IInterface>(Document->AsIInterface());
    Fake(Editor)->Controller = Ref<IDocumentController>(Controller);
    SetMainApplicationMaker([this] { return Editor; });
    GetAfterInitialization()->RunList(true);
    // The maker captures this, so it is taken away again before it can outlive the fixture.
    SetMainApplicationMaker(nullptr);
    // Works only after the queue has run, because that run registers the legacy object.
    Legacy = CreateInterfaceOf<ILegacyMainApplication>();
  }
  // Not part of the constructor, so that tests can also see how insertions behave when no service
  // is registered.
  void RegisterInsertService() {
    CreateInterfaceOf<IServiceFactory>()->RegisterSingletonService(IsvcInsertPreset::IID, kDocumentKey,
                                                                   Service->AsIInterface());
  }
  // Appends to the controller's selection and returns the same pointer that was stored, which lets
  // tests compare items directly. The order of the calls is the order of the selection.
  Ref<IInterface> Selected(const char* Name) {
    Ref<IInterface> item(static_cast<ISlideShowObject*>(New<TFakeSlideShowObject>(Name)));
    Controller->Selected->Add(item);
    return item;
  }

  // The main-application unit is queued first: its registration waits for the access service.
  UnitScope units{&InterfaceFactoryUnit, &AfterInitializationUnit, &ServiceFactoryUnit, &MainApplicationUnit,
                  &MainApplicationAccessUnit};
  // Raw pointers for easy access to the fakes. The constructor places this one and the controller
  // in counted references of the editor, which then keeps them alive.
  TFakeDocument* Document = New<TFakeDocument>();
  TFakeController* Controller = New<TFakeController>();
  Ref<IMainApplication> Editor = App("editor");
  TFakeInsertPreset* Service = New<TFakeInsertPreset>();
  // Holds the service for the life of the fixture, whether or not it gets registered. It must be
  // declared after Service, from which it is initialized.
  Ref<IInterface> ServiceHold{Service->AsIInterface()};
  Ref<ILegacyMainApplication> Legacy;
};

}  // namespace

TEST_F(LegacyMainApplicationTest, StartUpBeginsTheEditorAndRegistersTheLegacyObjectAfterRunUndoesIt) {
  // The units were started with the main-application unit first: its item waited for the access.
  EXPECT_EQ(NameOf(GetMainApplication()), "editor");
  ASSERT_TRUE(Legacy);
  EXPECT_TRUE(SameInterfaceObject(Legacy, CreateInterfaceOf<ILegacyMainApplication>()));  // a singleton
  // Taken before the after-run queue removes the service, so that its stack can still be inspected
  // afterwards.
  Ref<IMainApplicationAccess> access = GetMainApplicationAccess();
  GetAfterRun()->RunList(true);
  EXPECT_EQ(GetMainApplicationAccess(), nullptr);
  EXPECT_EQ(TryCreateInterfaceOf<ILegacyMainApplication>(), nullptr);
  EXPECT_EQ(static_cast<TMainApplicationAccess*>(access.get())->Count(), 0);  // the editor was ended
  // Only the fixture's own reference is left: neither the stack nor the cleared maker holds the
  // editor.
  EXPECT_EQ(Fake(Editor)->RefCount(), 1);
}

TEST(MainApplicationUnits, InTheProgramsOrderTheAfterRunStillEndsTheEditor) {
  // The access unit comes first, so its after-run item removes the access service before the
  // main-application unit's item ends the editor's main application.
  UnitScope units{&InterfaceFactoryUnit, &AfterInitializationUnit, &MainApplicationAccessUnit, &MainApplicationUnit};
  // A TLinkApp, because its Unlink entry in the log proves that the editor was ended.
  Ref<IMainApplication> editor = App<TLinkApp>("editor");
  // The lambda holds its own reference to the editor until the maker is cleared below.
  SetMainApplicationMaker([editor] { return editor; });
  GetAfterInitialization()->RunList(true);
  SetMainApplicationMaker(nullptr);
  // With this reference the access object survives its removal from the factory, so its Count can
  // be read after the run.
  Ref<IMainApplicationAccess> access = GetMainApplicationAccess();
  ASSERT_TRUE(access);
  EXPECT_EQ(NameOf(GetMainApplication()), "editor");
  gLog.clear();
  GetAfterRun()->RunList(true);
  EXPECT_EQ(static_cast<TMainApplicationAccess*>(access.get())->Count(), 0);
  // Exactly one entry: the editor is ended once, even though its item runs after the service was
  // removed.
  EXPECT_EQ(gLog, (std::vector<std::string>{"editor.Unlink"}));
  EXPECT_EQ(TryCreateInterfaceOf<ILegacyMainApplication>(), nullptr);
}

TEST_F(LegacyMainApplicationTest, SelectionIsTheControllersThroughBothInterfaces) {
  Ref<IInterface> x = Selected("X"), y = Selected("Y"), z = Selected("Z");
  // Never added to the selection, so it serves as the unknown item below.
  Ref<IInterface> outside(static_cast<ISlideShowObject*>(New<TFakeSlideShowObject>("W")));
  // Items must be matched by object identity and not by address: this pointer differs from the
  // stored one but must still count as Y.
  Ref<IInterface> yIdentity = Query<IInterface>(y);  // another pointer of the same object
  ASSERT_NE(yIdentity.get(), y.get());
  // A generic lambda, because the two legacy interfaces offer the same methods as separate types;
  // both must give the same answers.
  auto check = [&](auto s) {
    EXPECT_EQ(s->GetSelectedCount(), 3);
    EXPECT_EQ(s->GetFirstSelected(), x);
    EXPECT_EQ(s->GetNextSelected(x.get()), y);
    EXPECT_EQ(s->GetLastSelected(), z);
    // For the selection X, Y, Z: Z leads back to Y and Y to X. The first item, an item outside the
    // selection and null have no previous one.
    struct Case {
      IInterface* item;
      IInterface* previous;
    } cases[] = {{z.get(), y.get()}, {yIdentity.get(), x.get()}, {x.get(), nullptr},
                 {outside.get(), nullptr}, {nullptr, nullptr}};
    for (const Case& c : cases) EXPECT_EQ(s->GetPreviousSelected(c.item).get(), c.previous);
    EXPECT_TRUE(s->IsSelected(y.get()));
    EXPECT_FALSE(s->IsSelected(outside.get()));
    Ref<IInterfaceList<>> items = s->GetSelectedItems();
    ASSERT_TRUE(items);
    EXPECT_EQ(items->GetCount(), 3);
    EXPECT_TRUE(SameInterfaceObject(items->Get(2), z));
    s->DeleteSelection();
    s->CutSelection();
    EXPECT_EQ(s->GetSelectedCount(), 3);  // the clipboard operations do nothing
  };
  check(Query<ILegacyItemSelection>(Legacy));
  check(Query<ILegacySelection>(Legacy));
}

TEST_F(LegacyMainApplicationTest, EmptySelection) {
  Ref<ILegacySelection> s = Query<ILegacySelection>(Legacy);
  EXPECT_EQ(s->GetSelectedCount(), 0);
  EXPECT_EQ(s->GetFirstSelected(), nullptr);
  EXPECT_EQ(s->GetLastSelected(), nullptr);
  // An empty selection still gives a list, with no items. Null is the answer only when there is no
  // main application.
  EXPECT_EQ(s->GetSelectedItems()->GetCount(), 0);
}

TEST_F(LegacyMainApplicationTest, InsertionsConfigureTheDocumentsInsertPresetService) {
  RegisterInsertService();
  Ref<IInterface> made(static_cast<ISlideShowObject*>(New<TFakeSlideShowObject>("new")));
  // The service will report this one object as inserted in each case below.
  Service->Inserted->Add(made.get());
  Ref<IToolboxPreset> preset(static_cast<IToolboxPreset*>(New<TPresetNode>()));
  using SM = TLegacyInsertFilesSortMode;
  using ST = TLegacyInsertPresetStrategy;
  struct Case {
    const char* what;
    bool preset;  // InsertPreset instead of InsertFiles
    bool atFocus;
    // Holds a value of one enum or the other; the preset flag decides to which of them it is cast
    // back.
    int ordinal;  // sort mode or strategy
    bool serviceResult;
    // The complete log in order, so an extra, missing or reordered call fails. The atFocus flag
    // shows up as Option(5,on) or Option(5,off). Files use a fixed strategy and a sort mode, where
    // the out-of-range 12 becomes 0; presets pass their own strategy and no sort mode.
    std::vector<std::string> expected;
  } cases[] = {
      {"files, alphabetic", false, true, static_cast<int>(SM::ifsmAlphabeticUp), true,
       {"Files(2)", "Option(5,on)", "Strategy(1)", "SortMode(2)", "Controller(set)", "Mode(2)", "Insert"}},
      {"files, last sort mode", false, false, static_cast<int>(SM::isfmDirAlphabeticDown), false,
       {"Files(2)", "Option(5,off)", "Strategy(1)", "SortMode(8)", "Controller(set)", "Mode(2)", "Insert"}},
      {"files, sort mode out of range", false, true, 12, true,
       {"Files(2)", "Option(5,on)", "Strategy(1)", "SortMode(0)", "Controller(set)", "Mode(2)", "Insert"}},
      {"preset, one file per path", true, true, static_cast<int>(ST::ipsOneFilePerPath), true,
       {"Preset(set)", "Files(2)", "Option(5,on)", "Strategy(0)", "Controller(set)", "Mode(2)", "Insert"}},
      {"preset, one preset per file", true, false, static_cast<int>(ST::ipsOnePresetPerFile), false,
       {"Preset(set)", "Files(2)", "Option(5,off)", "Strategy(1)", "Controller(set)", "Mode(2)", "Insert"}},
  };
  Ref<IStringList> files = Files({"a.jpg", "b.jpg"});
  for (const Case& c : cases) {
    gLog.clear();
    Service->Result = c.serviceResult;
    // Cleared so that the check below proves that this call bound the document, and not an earlier
    // one.
    Service->FModel = nullptr;
    Ref<IInterfaceList<>> inserted;
    const bool result =
        c.preset ? Query<ILegacyInsertPreset>(Legacy)->InsertPreset(preset.get(), c.atFocus, files.get(),
                                                                    static_cast<ST>(c.ordinal), &inserted)
                 : Query<ILegacyInsertFiles>(Legacy)->InsertFiles(files.get(), c.atFocus, static_cast<SM>(c.ordinal),
                                                                  &inserted);
    // The service's own answer is passed through unchanged.
    EXPECT_EQ(result, c.serviceResult) << c.what;
    EXPECT_EQ(gLog, c.expected) << c.what;
    EXPECT_TRUE(SameInterfaceObject(Service->FModel, Ref<IInterface>(Document->AsIInterface()))) << c.what;
    ASSERT_TRUE(inserted) << c.what;
    // The list is filled in the cases where the service answers false too.
    EXPECT_EQ(inserted->GetCount(), 1) << c.what;
  }
  Service->Result = true;  // the out list is optional
  EXPECT_TRUE(Query<ILegacyInsertFiles>(Legacy)->InsertFiles(files.get(), true, SM::ifsmNone, nullptr));
}

// RegisterInsertService is deliberately not called, so the look-up for the document finds nothing.
TEST_F(LegacyMainApplicationTest, InsertionsWithoutAServiceAnswerFalseAndClearTheList) {
  Ref<IStringList> files = Files({"a.jpg"});
  // Starts as a real list, so the null afterwards shows that the failed call cleared it.
  Ref<IInterfaceList<>> inserted = NewPlainInterfaceList();
  EXPECT_FALSE(Query<ILegacyInsertFiles>(Legacy)->InsertFiles(files.get(), true,
                                                              TLegacyInsertFilesSortMode::ifsmNone, &inserted));
  EXPECT_EQ(inserted, nullptr);
  // Filled again because the call above has just set it to null.
  inserted = NewPlainInterfaceList();
  EXPECT_FALSE(Query<ILegacyInsertPreset>(Legacy)->InsertPreset(
      nullptr, true, files.get(), TLegacyInsertPresetStrategy::ipsOneFilePerPath, &inserted));
  EXPECT_EQ(inserted, nullptr);
  // Without a service nothing is configured, and the controller is not told of an update either.
  EXPECT_TRUE(gLog.empty());
}

TEST_F(LegacyMainApplicationTest, DocumentTreeAndUpdateBracket) {
  Ref<ILegacyDocument> active = Legacy->GetActiveDocument();
  ASSERT_TRUE(active);
  EXPECT_EQ(Legacy->GetDocumentCount(), 1);
  // The index is ignored: out-of-range and negative values give the same single document.
  for (int32_t index : {0, 1, -1, 99}) EXPECT_EQ(Legacy->GetDocument(index), active) << index;
  EXPECT_EQ(active->Clone(), nullptr);
  EXPECT_TRUE(SameInterfaceObject(active->GetDocumentData(), Legacy));

  Ref<ILegacyTree> tree = Query<ILegacyTree>(Legacy);
  ASSERT_TRUE(tree->GetTree());
  EXPECT_TRUE(SameInterfaceObject(tree->GetTree(), Document->SlideShow));
  tree->BeginUpdate();
  tree->EndUpdate();
  tree->Update();
  // Update is a BeginUpdate and EndUpdate pair of its own, hence two pairs from the three calls.
  EXPECT_EQ(gLog, (std::vector<std::string>{"BeginUpdate(0)", "EndUpdate", "BeginUpdate(0)", "EndUpdate"}));

  gLog.clear();
  Ref<IInterface> object(static_cast<ISlideShowObject*>(New<TFakeSlideShowObject>("O")));
  Ref<IInterface> node(static_cast<IToolboxPreset*>(New<TPresetNode>()));
  tree->AddFullUpdate(object.get());
  tree->AddFullUpdate(node.get());  // not a slideshow object
  tree->AddFullUpdate(nullptr);
  tree->Change(object.get());
  // Four calls leave a single entry: the preset node and null are passed over without an error.
  EXPECT_EQ(gLog, (std::vector<std::string>{"O.Change(1,nil)"}));
}

TEST_F(LegacyMainApplicationTest, WithoutACurrentMainApplicationTheOperationsDoNothing) {
  RegisterInsertService();
  Selected("X");
  // Removes the editor that the fixture put on the stack. X stays selected in the controller, but
  // the legacy object can no longer reach it.
  ASSERT_TRUE(EndMainApplication());
  ASSERT_EQ(GetMainApplication(), nullptr);
  Ref<ILegacySelection> s = Query<ILegacySelection>(Legacy);
  EXPECT_EQ(s->GetSelectedCount(), 0);
  EXPECT_EQ(s->GetFirstSelected(), nullptr);
  // Null here, unlike the empty list that an empty selection gives, so a caller has to test for
  // it.
  EXPECT_EQ(s->GetSelectedItems(), nullptr);
  Ref<ILegacyTree> tree = Query<ILegacyTree>(Legacy);
  EXPECT_EQ(tree->GetTree(), nullptr);
  tree->Update();
  Ref<IStringList> files = Files({"a.jpg"});
  EXPECT_FALSE(Query<ILegacyInsertFiles>(Legacy)->InsertFiles(files.get(), true,
                                                              TLegacyInsertFilesSortMode::ifsmNone, nullptr));
  // Neither Update nor the insertion reached a fake, although the insert service is registered.
  EXPECT_TRUE(gLog.empty());
  EXPECT_TRUE(SameInterfaceObject(Legacy->GetActiveDocument(), Legacy));  // answers without one
}

// ---- the service look-up ---------------------------------------------------------------------

TEST(FindService, LooksUpTheObjectsClassKeyAndBindsTheServiceToIt) {
  UnitScope units{&InterfaceFactoryUnit, &ServiceFactoryUnit};
  auto* service = New<TFakeInsertPreset>();
  Ref<IInterface> hold(service->AsIInterface());
  // Two documents with the same class key, so both look-ups below lead to one service and only the
  // model tells them apart.
  Ref<IInterface> first(New<TFakeDocument>()->AsIInterface()), second(New<TFakeDocument>()->AsIInterface());
  Ref<IInterface> unkeyed(static_cast<ISlideShowObject*>(New<TFakeSlideShowObject>("O")));
  EXPECT_EQ(FindService<IsvcInsertPreset>(first.get()), nullptr);  // nothing registered yet
  CreateInterfaceOf<IServiceFactory>()->RegisterSingletonService(IsvcInsertPreset::IID, kDocumentKey, hold.get());

  // An object without a class key, and null, give no service even though one is now registered.
  EXPECT_EQ(FindService<IsvcInsertPreset>(unkeyed.get()), nullptr);
  EXPECT_EQ(FindService<IsvcInsertPreset>(nullptr), nullptr);
  EXPECT_EQ(FindService<IsvcInsertObjects>(first.get()), nullptr);  // another service GUID
  // The failed look-ups above did not touch the service's model.
  EXPECT_EQ(service->FModel, nullptr);
  // A singleton is bound to the object of the latest look-up.
  EXPECT_TRUE(SameInterfaceObject(FindService<IsvcInsertPreset>(first.get()), hold));
  EXPECT_TRUE(SameInterfaceObject(service->FModel, first));
  EXPECT_TRUE(SameInterfaceObject(FindService<IsvcInsertPreset>(second.get()), hold));
  // The second look-up replaced the first document, so a caller that keeps the service must not
  // count on its model after another look-up.
  EXPECT_TRUE(SameInterfaceObject(service->FModel, second));
  // Releases the second document, which the service would otherwise hold for as long as it lives.
  service->FModel = nullptr;
}

}  // namespace test_main_application
