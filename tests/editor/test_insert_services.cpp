// The insert services: ready objects before and after a target and into collages, the focus as
// target, files through presets and default presets with their busy texts and sort orders,
// effect presets, dropped file names, and the file dialog that asks for files.
#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>
#include <QMimeData>
#include <QUrl>
#include <filesystem>
#include <fstream>
#include <memory>

#include "common/SpecialFiles.h"
#include "common/TempFolders.h"
#include "controls/PromptService.h"
#include "controls/WorkProgress.h"
#include "core/InterfaceFactory.h"
#include "document/ParallelSlideShowObject.h"
#include "document/SSOOperation.h"
#include "document/SlideShow.h"
#include "document/SlideShowUndo.h"
#include "editor/ClipboardFormats.h"
#include "editor/ClipboardServices.h"
#include "editor/EditorProgramFixture.h"
#include "editor/EditorServiceTestUnits.h"
#include "editor/InsertServices.h"
#include "editor/MainProperties.h"
#include "editor/SlideShowDocumentImp.h"
#include "editor/SlideShowObjectsToolboxPresets.h"
#include "effects/EffectToolboxPreset.h"
#include "platform/FilePaths.h"
#include "streams/chunked/KVFStreamWinTypes.h"
#include "streams/chunked/Streams.h"
#include "streams/files/Filenames.h"
#include "streams/services/FolderManager.h"

namespace qb {
namespace {

using controls::TPromptServiceScope;
using controls::TScriptedPromptService;

// The controller's focus, all the insert services ask of it.
class TFocusController : public Implements<TInterfacedObject, IDocumentController, IItemSelection> {
 public:
  // Apart from the focus, the methods return null, zero or false or do nothing. A test can
  // therefore steer a service through this controller by SetFocused alone, and a service that
  // leans on another answer gets nothing from it.
  Ref<INotificationBroker> GetNotificationBroker() override { return nullptr; }
  void BeginUpdate(TChangeNotificationFlag) override {}
  void EndUpdate() override {}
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
  int32_t GetSelectedCount() override { return 0; }
  Ref<IInterface> GetNextSelected(IInterface*) override { return nullptr; }
  Ref<IInterfaceList<IInterface>> GetSelectedItems() override { return nullptr; }
  bool IsSelected(IInterface*) override { return false; }
  Ref<IInterface> GetFocused() override { return Focused; }
  void SetSelectedItems(IInterfaceList<IInterface>*, TSetSelectedItemsFlags) override {}
  // The fixture keeps one controller for a whole test, so a focus set in one pass of a loop stays
  // until it is set again. A null item is allowed and means that nothing has the focus.
  void SetFocused(IInterface* Item) override { Focused = Ref<IInterface>(Item); }
  Ref<IInterface> Focused;
};

// Records the busy window's texts.
class TBusyRecorder : public Implements<TInterfacedObject, IWorkProgress> {
 public:
  // The prefix "start " and the bare "stop" tell which method wrote an entry, while an update
  // writes its caption alone. One vector thus records the calls, their texts and their order.
  void StartWorking(const std::string& Caption) override { Texts.push_back("start " + Caption); }
  void UpdateWorking(const std::string& Caption) override { Texts.push_back(Caption); }
  void StopWorking() override { Texts.push_back("stop"); }
  std::vector<std::string> Texts;
};

// An effect preset that records its targets.
class TEffectPreset : public Implements<TToolBoxPreset, IBitmapFXEffectToolboxPreset> {
  QB_CLASS(TEffectPreset, TToolBoxPreset)
  QB_TOOLBOX_TREE_ITEM_FORWARD
 public:
  Ref<IBitmap32> GetSimpleThumbnail(int32_t, int32_t) override { return nullptr; }
  void InvalidateThumbnail() override {}
  Ref<IQuickPreview> GetQuickPreview(IInterface*, int32_t, int32_t) override { return nullptr; }
  bool AcceptsTarget(IInterface*) override { return true; }
  bool AcceptsTargets(IInterfaceList<>*, Ref<IInterfaceList<>>&) override { return true; }
  // Keeps a reference to each target, so a test can compare identities after the insertion.
  // ApplyToTargets also reports success but records nothing, so an entry in Applied proves that
  // the service came through this method.
  bool ApplyToTarget(IInterface* Target) override {
    Applied.push_back(Ref<IInterface>(Target));
    return true;
  }
  bool ApplyToTargets(IInterfaceList<>*, Ref<IInterfaceList<>>&) override { return true; }
  std::vector<Ref<IInterface>> Applied;
};

// Keeps the order of Names, duplicates included; the sort and slot tests depend on that order.
Ref<IStringList> Files(const std::vector<std::string>& Names) {
  Ref<IStringList> l(static_cast<IStringList*>(New<TInterfacedStringList>()));
  for (const auto& n : Names) l->Add(n);
  return l;
}

// A null list gives an empty vector, so a failed query shows up as a plain mismatch in the
// comparison instead of a crash.
std::vector<std::string> Lines(IStringList* L) {
  std::vector<std::string> r;
  for (int32_t i = 0; L && i < L->GetCount(); ++i) r.push_back(L->Get(i));
  return r;
}

// Gives each test a new document, a focus controller and scripted prompts. A test builds objects
// with Picture, Chapter and Free, gets a service for Doc through Service, sets it up and calls
// Insert, then reads the result back from the document with Durations or DocNames and from the
// service with FileNames.
class InsertServicesTest : public test::EditorProgramTest {
 protected:
  // Stands before the other members, so it is constructed first and destroyed last, after the
  // document is gone.
  test::EditorServiceTestUnits ServiceUnits;
  // The body runs once all members are initialized, so Doc exists here although it is declared
  // further down.
  InsertServicesTest() { Doc->DocumentNew(); }
  ~InsertServicesTest() override {
    // The factory is not part of the fixture. Without this step the recorder of one test would
    // still be registered when the next one asks for IWorkProgress.
    if (BusyRegistered) GetInterfaceFactory()->UnregisterInterface(IWorkProgress::IID);
  }

  TSlideShow* Show() { return Doc->SlideShow(); }
  // Creates the object through the class registry, by name. The file name is only stored as text
  // here, so paths such as /m/x.jpg need no file on disk. The raw pointer goes straight into a
  // list's Add or into Free.
  static TSlideShowObject* Picture(int32_t Duration, const std::string& File = "") {
    auto* o = dynamic_cast<TSlideShowObject*>(FindObjectClass("TPictureSlideShowObject")->Create());
    o->SetDuration(Duration);
    if (!File.empty()) Query<IFilename>(o->AsIInterface())->SetFilename(File);
    return o;
  }
  // A free object (interface mode) to be inserted.
  static Ref<ISlideShowObject> Free(TSlideShowObject* O) {
    // The order matters: r holds its reference before interface mode is switched on, so the object
    // is at no moment in that mode without a holder.
    Ref<ISlideShowObject> r(static_cast<ISlideShowObject*>(O));
    O->SetActAsInterface(true);
    return r;
  }
  static Ref<ISimpleSlideShowObjectList> ListOf(std::initializer_list<Ref<ISlideShowObject>> Objects) {
    Ref<ISimpleSlideShowObjectList> l = NewSimpleSlideShowObjectList();
    for (const auto& o : Objects) l->Add(o);
    return l;
  }
  // A chapter at the top level with pictures of the given durations on track 0.
  TParallelSlideShowObject* Chapter(const std::vector<int32_t>& Durations, TSlideShowObjectList* Into = nullptr) {
    // The chapter joins its parent list first and gets its own collection and pictures afterwards.
    // The returned pointer belongs to the current document, so tests that call DocumentNew in a
    // loop build the chapter again in each pass.
    auto* c = New<TParallelSlideShowObject>();
    (Into ? Into : Show()->Objects())->Add(c);
    TSlideShowObjectList* l = c->CreateCollection();
    for (int32_t d : Durations) l->Add(Picture(d));
    return c;
  }
  template <class I>
  Ref<I> Service() {
    // EXPECT is used because a gtest ASSERT returns without a value and so does not compile in a
    // function that returns one.
    Ref<I> s = FindService<I>(Doc->AsIInterface());
    EXPECT_NE(s, nullptr);
    return s;
  }
  static ISlideShowObject* Intf(TSlideShowObject* O) { return static_cast<ISlideShowObject*>(O); }
  static std::vector<int32_t> Durations(TSlideShowObjectList* L) {
    // Durations serve as the identity of objects: tests give the objects different lengths, so one
    // vector such as {700, 1000, 2000} checks presence and order together. A null list gives an
    // empty vector.
    std::vector<int32_t> r;
    for (int32_t i = 0; L && i < L->Count(); ++i) r.push_back(L->GetSlideShowObject(i)->GetDuration());
    return r;
  }
  // Lists what the service reports as inserted, in contrast to DocNames, which reads the document.
  // Objects without IFilename are skipped, and an object that has the interface but no file adds
  // an empty string, so the size still counts it.
  static std::vector<std::string> FileNames(IInterface* Inserted) {
    std::vector<std::string> r;
    Ref<IInterfaceList<>> l = Query<IInterfaceList<>>(Inserted);
    for (int32_t i = 0; l && i < l->GetCount(); ++i)
      if (Ref<IFilename> f = Query<IFilename>(l->Get(i))) r.push_back(platform::ExtractFileName(f->GetRawFilename()));
    return r;
  }
  // The file names (name part; "" for none) of the top-level objects in document order.
  std::vector<std::string> DocNames() {
    // Looks at the top level only; pictures inside a chapter do not appear. An object without
    // IFilename adds no entry at all, not even an empty one.
    std::vector<std::string> r;
    for (int32_t i = 0; i < Show()->Objects()->Count(); ++i)
      if (Ref<IFilename> f = Query<IFilename>(Show()->Objects()->GetSlideShowObject(i)->AsIInterface()))
        r.push_back(platform::ExtractFileName(f->GetRawFilename()));
    return r;
  }
  // The flag set here makes the destructor take the registration back, so tests should register
  // the recorder through this method and not directly at the factory. The returned pointer is for
  // reading Texts.
  TBusyRecorder* RegisterBusy() {
    auto* busy = New<TBusyRecorder>();
    GetInterfaceFactory()->RegisterSingleton(IWorkProgress::IID, busy->AsIInterface(), HInstance());
    BusyRegistered = true;
    return busy;
  }

  test::TempDir Dir{"insert"};
  TScriptedPromptService Prompts;
  // Has to follow Prompts, which it refers to: members are destroyed in reverse order, so the
  // scope ends before the prompt service does. Doc comes later still and is released while the
  // scripted prompts are in place.
  TPromptServiceScope Scope{Prompts};
  Ref<TSlideShowDocument> Doc{New<TSlideShowDocument>()};
  Ref<TFocusController> Controller{New<TFocusController>()};
  bool BusyRegistered = false;
};

// The chapter holds 1000 and 2000, and a picture of 700 goes in. After index 1 gives {1000, 2000,
// 700} with the new one at index 2; before index 0 gives {700, 1000, 2000} with it at index 0.
TEST_F(InsertServicesTest, BeforeAndAfterATargetTakeItsParentTrackTimeAndIndex) {
  const struct {
    TInsertPresetMode Mode;
    int Target;  // index in the chapter
    std::vector<int32_t> Expected;
    int32_t InsertedIndex;
  } cases[] = {
      {ipmAfter, 1, {1000, 2000, 700}, 2},
      {ipmBefore, 0, {700, 1000, 2000}, 0},
  };
  for (const auto& c : cases) {
    Doc->DocumentNew();
    TParallelSlideShowObject* chapter = Chapter({1000, 2000});
    TSlideShowObject* target = chapter->Collection()->GetSlideShowObject(c.Target);
    // Both times are read before the insertion. Inserting in front of the target takes over its
    // old start and pushes it back, so a start read afterwards would be the wrong one to compare
    // with.
    const int32_t targetStart = GetRecalculatedStartTime(target);
    const int32_t targetEnd = GetRecalculatedEndTime(target);
    TSlideShowUndoList* undo = Show()->Undo();
    const int32_t steps = undo->StepCount();

    // Objects, target and mode must be set before Insert; GetInsertedObjects is read after it.
    Ref<IsvcInsertObjects> s = Service<IsvcInsertObjects>();
    s->SetObjects(ListOf({Free(Picture(700))}).get());
    s->SetTarget(Intf(target));
    s->SetMode(c.Mode);
    ASSERT_TRUE(s->Insert());
    EXPECT_EQ(Durations(chapter->Collection()), c.Expected);
    TSlideShowObject* inserted = chapter->Collection()->GetSlideShowObject(c.InsertedIndex);
    // The service was told no track and no time. Both have to come from the target: its track, and
    // its former end for ipmAfter or its former start for ipmBefore.
    EXPECT_EQ(inserted->GetTrack(), target->GetTrack());
    EXPECT_EQ(GetRecalculatedStartTime(inserted), c.Mode == ipmAfter ? targetEnd : targetStart);
    EXPECT_EQ(Query<IInterfaceList<>>(s->GetInsertedObjects())->GetCount(), 1);

    // One undo takes the whole insertion back.
    EXPECT_GT(undo->StepCount(), steps);
    ASSERT_TRUE(undo->ExecuteUndoStep(false));
    EXPECT_EQ(chapter->Collection()->Count(), 2);
  }
}

// The same paste runs without and with a controller. The insertion has to come out the same both
// times; the controller decides only whether the user is told that the chapter was dropped.
TEST_F(InsertServicesTest, AChapterPastedIntoACollageGivesItsChildrenAndTellsOnlyAController) {
  for (const bool withController : {false, true}) {
    Doc->DocumentNew();
    auto* collage = dynamic_cast<TSlideShowObject*>(FindObjectClass("TMergeSlideShowObject")->Create());
    ASSERT_NE(collage, nullptr);
    collage->SetDuration(5000);
    Show()->Objects()->Add(collage);
    Query<ICollection>(collage->AsIInterface())->CreateCollection();
    // The chapter to paste lies outside the document.
    auto* chapter = New<TParallelSlideShowObject>();
    // The reference is taken before the chapter is filled and lives longer than the service
    // declared below it, so the chapter stays valid through the whole insertion.
    Ref<ISlideShowObject> hold = Free(chapter);
    chapter->CreateCollection()->Add(Picture(100));
    chapter->Collection()->Add(Picture(200));

    // Prompts collects requests over the whole test, so it is emptied in each pass; otherwise the
    // count below would include the pass before.
    Prompts.Requests.clear();
    Ref<IsvcInsertObjects> s = Service<IsvcInsertObjects>();
    if (withController) s->SetController(Controller.get());
    s->SetObjects(ListOf({hold}).get());
    s->SetTarget(Intf(collage));
    s->SetMode(ipmAsChild);
    ASSERT_TRUE(s->Insert());
    TSlideShowObjectList* children = Query<ICollection>(collage->AsIInterface())->Collection();
    // The chapter itself must not arrive, only its content: one pasted object becomes two
    // children, the pictures of 100 and 200, and neither of them answers to IChapter.
    ASSERT_EQ(children->Count(), 2);
    for (int32_t i = 0; i < 2; ++i)
      EXPECT_EQ(Query<IChapter>(children->GetSlideShowObject(i)->AsIInterface()), nullptr);
    // This is an ASSERT because the text check below reads Requests[0], which has to exist.
    ASSERT_EQ(Prompts.Requests.size(), withController ? 1u : 0u);
    if (withController) {
      EXPECT_EQ(Prompts.Requests[0].Text,
                "Es wurden alle Kapitel entfernt, da diese nicht in Collagen zugelassen sind. Die enthaltenen Objekte "
                "wurden jedoch eingefügt.");
    }
  }
}

TEST_F(InsertServicesTest, InsertingAtTheFocusFollowsTheFocusedObjectOrTheTopLevel) {
  TParallelSlideShowObject* chapter = Chapter({1000});
  TSlideShowObject* focused = chapter->Collection()->GetSlideShowObject(0);
  // Each case starts with a chapter holding one picture. With the focus on that picture and the
  // setting on, the new picture joins it: 1 object at the top level, 2 in the chapter. Without a
  // focus, or with the setting off, it lands beside the chapter: 2 at the top level, 1 in the
  // chapter.
  const struct {
    bool Focus;
    bool SettingOn;
    int32_t TopLevel, InChapter;
  } cases[] = {{false, true, 2, 1}, {true, true, 1, 2}, {true, false, 2, 1}};
  for (const auto& c : cases) {
    Doc->DocumentNew();
    chapter = Chapter({1000});
    focused = chapter->Collection()->GetSlideShowObject(0);
    // DocumentNew has just replaced the document, so the focus is set anew in each pass, null
    // included. Otherwise the controller would still hold the picture of the pass before.
    Controller->SetFocused(c.Focus ? focused->AsIInterface() : nullptr);
    MainProperties()->InsertFilesAtFocus = c.SettingOn;
    Ref<IsvcInsertObjects> s = Service<IsvcInsertObjects>();
    s->SetController(Controller.get());
    s->SetObjects(ListOf({Free(Picture(500))}).get());
    s->SetTarget(Intf(chapter));  // replaced by the focus rule
    s->SetOption(ioInsertAtFocus, true);
    ASSERT_TRUE(s->Insert());
    EXPECT_EQ(Show()->Objects()->Count(), c.TopLevel);
    EXPECT_EQ(chapter->Collection()->Count(), c.InChapter);
  }
  // The last case leaves the setting off. MainProperties() is reached by a global call and not
  // through the fixture, so the value is put back by hand.
  MainProperties()->InsertFilesAtFocus = true;
  Controller->SetFocused(nullptr);
  // Nothing to insert is a success that changes nothing.
  Ref<IsvcInsertObjects> s = Service<IsvcInsertObjects>();
  // Two kinds of nothing are tried: first no object list was set at all, then an empty list is
  // set.
  EXPECT_TRUE(s->Insert());
  s->SetObjects(NewSimpleSlideShowObjectList().get());
  EXPECT_TRUE(s->Insert());
}

// The whole path of a plain file insertion: four names are sorted, three become pictures through
// the default for their kind, and notes.txt gives no object yet does not make the insertion fail.
// The test creates none of these files; the names are enough here.
TEST_F(InsertServicesTest, FilesBecomeDefaultObjectsWithBusyTextsInSortOrder) {
  // The recorder has to be registered before Insert runs, or the busy texts would not reach it.
  TBusyRecorder* busy = RegisterBusy();
  Ref<IsvcInsertPreset> s = Service<IsvcInsertPreset>();
  s->SetFiles(Files({"/m/b.jpg", "/m/a10.jpg", "/m/notes.txt", "/m/a2.jpg"}).get());
  s->SetSortMode(ifsmNumberUp);
  s->SetStrategy(ipsOnePresetPerFile);
  ASSERT_TRUE(s->Insert());
  // Sorting by number puts a2 before a10, because 2 is less than 10; comparing character by
  // character would turn the two round.
  EXPECT_EQ(DocNames(), (std::vector<std::string>{"a2.jpg", "a10.jpg", "b.jpg"}));
  EXPECT_EQ(Query<IInterfaceList<>>(s->GetInsertedObjects())->GetCount(), 3);
  // Progress counts files, not objects, so notes.txt is one of four and each file is worth 25
  // percent. The text names the share done before the file: 0, 25, 50, 75. Zero appears twice,
  // once from the start and once from the first file, and 100 is not shown.
  EXPECT_EQ(busy->Texts, (std::vector<std::string>{"start Objekte einfügen... (0%)", "Objekte einfügen... (0%)",
                                                   "Objekte einfügen... (25%)", "Objekte einfügen... (50%)",
                                                   "Objekte einfügen... (75%)", "stop"}));
  EXPECT_EQ(Show()->Objects()->Count(), 3);
  for (int32_t i = 0; i < 3; ++i)
    EXPECT_EQ(Show()->Objects()->GetSlideShowObject(i)->ClassName(), "TPictureSlideShowObject");
  // One undo takes the three back.
  ASSERT_TRUE(Show()->Undo()->ExecuteUndoStep(false));
  EXPECT_EQ(Show()->Objects()->Count(), 0);

  // A validate callback that refuses, and no file list at all, insert nothing.
  s = Service<IsvcInsertPreset>();
  s->SetFiles(Files({"/m/c.jpg"}).get());
  // The callback gets the file list and decides whether to go on. The list holds one name, so the
  // comparison with 0 is false and Insert has to return false.
  s->SetValidateFiles([](IStringList* F) { return F->GetCount() == 0; });
  EXPECT_FALSE(s->Insert());
  // A service with neither files nor preset reports failure. This differs from IsvcInsertObjects,
  // where nothing to insert counts as success.
  EXPECT_FALSE(Service<IsvcInsertPreset>()->Insert());
  // A preset file named in the settings that does not exist adds nothing for its kind.
  MainProperties()->InsertPictureToolboxPresetFilename = Dir / "missing.preset";
  s = Service<IsvcInsertPreset>();
  s->SetFiles(Files({"/m/c.jpg"}).get());
  // Insert reports success although the preset is missing, so the return value alone does not tell
  // that something was added; the object count further down does.
  EXPECT_TRUE(s->Insert());
  // An empty name means that no preset is set for pictures. Left in place, the missing file would
  // keep later picture insertions in this process from adding anything.
  MainProperties()->InsertPictureToolboxPresetFilename.clear();
  EXPECT_EQ(Show()->Objects()->Count(), 0);
}

// The names are chosen so that each mode gives its own order. c.jpg is last by name but first by
// folder, which tells the two kinds apart. By number a2 precedes a10 since 2 < 10; alphabetically
// a10 precedes a2 since the character 1 sorts before 2.
TEST_F(InsertServicesTest, SortModesOrderTheFiles) {
  const std::vector<std::string> in = {"/z/b.jpg", "/y/a10.jpg", "/y/a2.jpg", "/x/c.jpg"};
  const struct {
    TInsertFilesSortMode Mode;
    std::vector<std::string> Out;
  } cases[] = {
      {ifsmNone, in},
      {ifsmNumberUp, {"/y/a2.jpg", "/y/a10.jpg", "/z/b.jpg", "/x/c.jpg"}},
      {ifsmNumberDown, {"/x/c.jpg", "/z/b.jpg", "/y/a10.jpg", "/y/a2.jpg"}},
      {ifsmAlphabeticUp, {"/y/a10.jpg", "/y/a2.jpg", "/z/b.jpg", "/x/c.jpg"}},
      {isfmDirAlphabeticUp, {"/x/c.jpg", "/y/a10.jpg", "/y/a2.jpg", "/z/b.jpg"}},
      {isfmDirAlphabeticDown, {"/z/b.jpg", "/y/a2.jpg", "/y/a10.jpg", "/x/c.jpg"}},
  };
  for (const auto& c : cases) {
    // SortInsertFiles changes the list in place, so each case starts from a new copy of the input.
    Ref<IStringList> l = Files(in);
    SortInsertFiles(l.get(), c.Mode);
    // The mode is added to the message as a number, because all cases fail at this same place.
    EXPECT_EQ(Lines(l.get()), c.Out) << int(c.Mode);
  }
}

TEST_F(InsertServicesTest, PresetsFillTheirSlotsPerStrategy) {
  // A group of two pictures with both slots, and one without slots.
  const std::string slotted = Dir / "two.preset";
  const std::string plain = Dir / "plain.preset";
  {
    Ref<TFileBasedSlideShowObjectsToolboxPreset> p(New<TFileBasedSlideShowObjectsToolboxPreset>());
    Ref<TFileBasedSlideShowObjectsToolboxPresetInstance> inst(New<TFileBasedSlideShowObjectsToolboxPresetInstance>());
    inst->GetSlideShowObjectsList()->Add(Free(Picture(1000)));
    inst->GetSlideShowObjectsList()->Add(Free(Picture(2000)));
    // A path is a list of indices into the preset's objects: {0} leads to the first picture and
    // {1} to the second. These paths are the slots that receive file names.
    inst->GetPathToFileNameObjects()->Add(NewPath({0}));
    inst->GetPathToFileNameObjects()->Add(NewPath({1}));
    ASSERT_TRUE(p->SaveToFile(slotted, inst.get()));
    // The same instance is saved a second time without its paths. The two preset files hold the
    // same pictures and differ in their slots alone, so a different outcome below is due to the
    // slots.
    inst->GetPathToFileNameObjects()->Clear();
    ASSERT_TRUE(p->SaveToFile(plain, inst.get()));
  }
  // Only the file name is set here; the objects come from the file when the service uses the
  // preset. The returned reference keeps the preset alive after p goes out of scope.
  const auto presetOf = [](const std::string& File) {
    Ref<TFileBasedSlideShowObjectsToolboxPreset> p(New<TFileBasedSlideShowObjectsToolboxPreset>());
    p->SetFilename(File);
    return Query<IToolboxPreset>(p->AsIInterface());
  };
  // Names lists what the document holds afterwards. Two slots and one file leave the second
  // picture without a name; two slots and three files leave z.jpg unused. One instance per file
  // makes 2 files times 2 pictures, so 4 objects. Without slots, three files still give 2 nameless
  // pictures.
  const struct {
    std::string Preset;
    TInsertPresetStrategy Strategy;
    std::vector<std::string> Files;
    std::vector<std::string> Names;
  } cases[] = {
      // Slots in path order get the files in list order until the list runs out.
      {slotted, ipsOneFilePerPath, {"/m/x.jpg"}, {"x.jpg", ""}},
      {slotted, ipsOneFilePerPath, {"/m/x.jpg", "/m/y.jpg", "/m/z.jpg"}, {"x.jpg", "y.jpg"}},
      // One instance per file, every slot the file.
      {slotted, ipsOnePresetPerFile, {"/m/x.jpg", "/m/y.jpg"}, {"x.jpg", "x.jpg", "y.jpg", "y.jpg"}},
      // Without slots: the objects once, whatever the files.
      {plain, ipsOnePresetPerFile, {"/m/x.jpg", "/m/y.jpg", "/m/z.jpg"}, {"", ""}},
  };
  for (const auto& c : cases) {
    Doc->DocumentNew();
    Ref<IsvcInsertPreset> s = Service<IsvcInsertPreset>();
    s->SetPreset(presetOf(c.Preset).get());
    s->SetStrategy(c.Strategy);
    s->SetFiles(Files(c.Files).get());
    ASSERT_TRUE(s->Insert());
    EXPECT_EQ(DocNames(), c.Names);
    // The service's own report has to agree with the document; pictures without a file count too,
    // since they add an empty string.
    EXPECT_EQ(FileNames(s->GetInsertedObjects().get()).size(), c.Names.size());
  }
  // One file per path needs a preset; a preset of another kind is refused.
  Ref<IsvcInsertPreset> s = Service<IsvcInsertPreset>();
  s->SetStrategy(ipsOneFilePerPath);
  s->SetFiles(Files({"/m/x.jpg"}).get());
  EXPECT_FALSE(s->Insert());
  // A bare TToolBoxPreset is neither an object preset nor an effect preset. Files and strategy
  // stay as set on the same service, so the preset is the one thing that changes between the two
  // refusals.
  Ref<TToolBoxPreset> other(New<TToolBoxPreset>());
  s->SetPreset(Query<IToolboxPreset>(other->AsIInterface()).get());
  EXPECT_FALSE(s->Insert());
}

TEST_F(InsertServicesTest, AnEffectPresetAppliesToItsTargetAndInsertsNothing) {
  Show()->Objects()->Add(Picture(1000));
  TSlideShowObject* target = Show()->Objects()->GetSlideShowObject(0);
  Ref<TEffectPreset> effect(New<TEffectPreset>());
  // Read after the picture is in the document and before the loop, so the comparison at the end
  // covers both passes together.
  const int32_t steps = Show()->Undo()->StepCount();
  // Without a target there is nothing to apply the effect to, yet Insert still succeeds. With one,
  // the effect is applied to it. In both passes the list of inserted objects exists and is empty.
  for (const bool withTarget : {false, true}) {
    Ref<IsvcInsertPreset> s = Service<IsvcInsertPreset>();
    s->SetPreset(Query<IToolboxPreset>(effect->AsIInterface()).get());
    s->SetMode(ipmAsChild);
    if (withTarget) s->SetTarget(Intf(target));
    EXPECT_TRUE(s->Insert());
    EXPECT_EQ(Show()->Objects()->Count(), 1);
    EXPECT_EQ(Query<IInterfaceList<>>(s->GetInsertedObjects())->GetCount(), 0);
  }
  // Applied collects over both passes, so exactly one entry shows that the pass without a target
  // applied nothing.
  ASSERT_EQ(effect->Applied.size(), 1u);
  // The identity is compared through a helper because two interface pointers to one object need
  // not have the same address.
  EXPECT_TRUE(SameInterfaceObject(effect->Applied[0].get(), target->AsIInterface()));
  // One step for both passes together: applying the effect can be undone, and the pass without a
  // target leaves no step behind.
  EXPECT_EQ(Show()->Undo()->StepCount(), steps + 1);
}

TEST_F(InsertServicesTest, DroppedFileNamesAreInsertedWithoutAsking) {
  // The service gets a plain pointer to this object. It is declared before the service and so
  // outlives it.
  QMimeData data;
  data.setUrls({QUrl::fromLocalFile("/m/eins.jpg"), QUrl::fromLocalFile("/m/zwei.jpg")});
  // Gives the data a second format beside the file list. The format set on the service decides
  // which one is read, so this text must not show up anywhere.
  data.setText("not used");
  Ref<IsvcInsertDataObject> s = Service<IsvcInsertDataObject>();
  s->SetDataObject(&data);
  s->SetFormat("text/uri-list");
  s->SetStrategy(ipsOnePresetPerFile);
  s->SetMode(ipmAfter);
  // The content can be asked for before the insertion, and reading it does not use it up: Insert
  // works afterwards on the same data.
  EXPECT_EQ(Lines(Query<IStringList>(s->GetContent()).get()), (std::vector<std::string>{"/m/eins.jpg", "/m/zwei.jpg"}));
  ASSERT_TRUE(s->Insert());
  EXPECT_EQ(DocNames(), (std::vector<std::string>{"eins.jpg", "zwei.jpg"}));
  EXPECT_EQ(FileNames(s->GetInsertedObjects().get()).size(), 2u);
  EXPECT_TRUE(Prompts.Requests.empty());  // the registered dialog service shows no hint

  // Another format, or no data, has no content and inserts nothing.
  for (const char* format : {"text/plain", "application/x-quillborne.KFDSlideShowObjectList"}) {
    // The first format is present in the data but is not one the service takes content from; the
    // second is not in the data at all. Both have to end the same way, with null content and a
    // refused insertion.
    s->SetFormat(format);
    EXPECT_EQ(s->GetContent(), nullptr);
    EXPECT_FALSE(s->Insert());
  }
  s->SetDataObject(nullptr);
  // The accepted format is set again, so the missing data is the one reason left for the refusal.
  s->SetFormat("text/uri-list");
  EXPECT_FALSE(s->Insert());
}

// A dropped folder gives the pictures the folder form would find in it ("Add folders": pictures,
// no subfolders, in name order). What cannot become an object is left out and named in one message
// with its reason: a text named as a JPEG (also one chosen in the file dialog), a file of no kind
// the program uses, a folder without pictures.
TEST_F(InsertServicesTest, ADroppedFolderGivesItsPicturesAndWhatIsNoPictureIsNamed) {
  namespace fs = std::filesystem;
  const fs::path folder = Dir / "Urlaub", empty = Dir / "Leer";
  // Creates the folder and its subfolder in one call. c.jpg inside the subfolder is a good
  // picture, and its absence from the result shows that subfolders are not searched.
  fs::create_directories(folder / "Unterordner");
  fs::create_directories(empty);
  // The pictures have to be real here, because this path tells a true image from a text that
  // merely has the name of one.
  QImage picture(8, 6, QImage::Format_RGB32);
  picture.fill(Qt::blue);
  for (const fs::path& p : {folder / "b.jpg", folder / "a.png", folder / "Unterordner" / "c.jpg"})
    ASSERT_TRUE(picture.save(QString::fromStdString(p.string())));
  // The same text under three names, each with another outcome. kaputt.jpg looks like a picture by
  // name, so it is tried and named in the message. notiz.txt is passed over silently, since a
  // folder gives its pictures only. liste.txt was dropped by itself, so it is named.
  for (const fs::path& p : {folder / "kaputt.jpg", folder / "notiz.txt", fs::path(Dir / "liste.txt")})
    std::ofstream(p) << "Just a note.\n";
  const std::string notAdded = "Diese Dateien wurden nicht hinzugefügt:";
  const std::string noPicture = "Die Datei ist kein Bild, das dieses Programm lesen kann.";

  QMimeData data;
  data.setUrls({QUrl::fromLocalFile(QString::fromStdString(folder.string())),
                QUrl::fromLocalFile(QString::fromStdString(Dir / "liste.txt")),
                QUrl::fromLocalFile(QString::fromStdString(empty.string()))});
  Ref<IsvcInsertDataObject> s = Service<IsvcInsertDataObject>();
  s->SetDataObject(&data);
  s->SetFormat("text/uri-list");
  s->SetStrategy(ipsOnePresetPerFile);
  s->SetMode(ipmAfter);
  ASSERT_TRUE(s->Insert());
  // a.png comes before b.jpg although b.jpg was written first: a folder's files arrive in name
  // order.
  EXPECT_EQ(DocNames(), (std::vector<std::string>{"a.png", "b.jpg"}));
  // Three refusals share one message. Its entries follow the order of the drop: what the first
  // folder refused, then liste.txt, then the empty folder.
  ASSERT_EQ(Prompts.Requests.size(), 1u);
  EXPECT_EQ(Prompts.Requests[0].DlgType, mtWarning);
  EXPECT_EQ(
      Prompts.Requests[0].Text,
      notAdded + "\n\n\"" + (folder / "kaputt.jpg").string() + "\"\n" + noPicture + "\n\n\"" + (Dir / "liste.txt") +
          "\"\nDie Datei ist weder ein Bild noch ein Sound oder Video, das dieses Programm verwenden kann.\n\n\"" +
          empty.string() +
          "\"\nIn dem Ordner wurden keine Dateien der Arten gefunden, die \"Verzeichnisse hinzufügen\" hinzufügt.");

  // Chosen in the file dialog of "Add pictures": the picture is added, the text is named.
  Prompts.Requests.clear();
  Prompts.FileAnswers.push_back(
      std::vector<std::string>{(folder / "kaputt.jpg").string(), (folder / "b.jpg").string()});
  ASSERT_TRUE(Service<IsvcInsertPresetFromFileDialog>()->Insert());
  // The document still holds the two pictures from the drop, so b.jpg now appears a second time at
  // the end. The good file is added although the other one of the same choice is refused.
  EXPECT_EQ(DocNames(), (std::vector<std::string>{"a.png", "b.jpg", "b.jpg"}));
  ASSERT_EQ(Prompts.Requests.size(), 2u);  // the file dialog, the message
  EXPECT_EQ(Prompts.Requests[1].Text, notAdded + "\n\n\"" + (folder / "kaputt.jpg").string() + "\"\n" + noPicture);
}

// Files that are no regular files, dropped or chosen one by one or met in a dropped folder (a FIFO
// named as a picture or a song, a link to /dev/zero, a socket, a link to nothing): never opened,
// each named with its reason; the picture beside them is added, nothing blocks.
TEST_F(InsertServicesTest, FilesThatAreNoRegularFilesAreNamedAndNothingBlocks) {
  namespace fs = std::filesystem;
  // Declared first, so it covers the setup as well. Opening a FIFO for reading waits for a writer,
  // and /dev/zero has no end, so a service that opened one of them would hang instead of returning
  // an error.
  test::TBlockingWatchdog watchdog;
  const fs::path folder = Dir / "Sonderbar";
  fs::create_directories(folder);
  const test::TSpecialFilesFolder special(folder);
  // A FIFO with the name of a song, beside the special files named as pictures. Dropped by itself
  // it is refused by name; found in a dropped folder it is not mentioned, because only pictures
  // are looked for there.
  ASSERT_EQ(::mkfifo((folder / "lied.mp3").c_str(), 0600), 0);
  QImage picture(8, 6, QImage::Format_RGB32);
  picture.fill(Qt::red);
  ASSERT_TRUE(picture.save(QString::fromStdString((folder / "bild.jpg").string())));
  const std::string notRegular =
      "Das ist keine gewöhnliche Datei, sondern zum Beispiel eine Pipe, ein Socket oder ein Gerät.";
  const std::string broken = "Die Verknüpfung zeigt auf nichts, das vorhanden ist.";
  // Builds one entry of the message: a blank line, the quoted path, then the reason on its own
  // line. Entries joined in the expected order give the whole text after the heading.
  const auto entry = [&](const std::string& Name, const std::string& Why) {
    return "\n\n\"" + (folder / Name).string() + "\"\n" + Why;
  };
  const auto url = [&](const std::string& Name) {
    return QUrl::fromLocalFile(QString::fromStdString((folder / Name).string()));
  };
  // The two ways differ in the order of the refusals. The folder lists them by name: broken, pipe,
  // sock, zero. Single files keep the order in which they were dropped, starting with pipe.jpg and
  // ending with broken.jpg.
  const struct {
    const char* Way;
    QList<QUrl> Dropped;
    std::vector<std::string> Added;
    std::string Refused;
  } cases[] = {
      {"the folder dropped",
       {QUrl::fromLocalFile(QString::fromStdString(folder.string()))},
       {"bild.jpg"},
       entry("broken.jpg", broken) + entry("pipe.jpg", notRegular) + entry("sock.jpg", notRegular) +
           entry("zero.jpg", notRegular)},
      {"the files dropped",
       {url("pipe.jpg"), url("lied.mp3"), url("zero.jpg"), url("sock.jpg"), url("broken.jpg"), url("bild.jpg")},
       {"bild.jpg"},
       entry("pipe.jpg", notRegular) + entry("lied.mp3", notRegular) + entry("zero.jpg", notRegular) +
           entry("sock.jpg", notRegular) + entry("broken.jpg", broken)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Way);
    // The passes share one document and one prompt list, so both are emptied before the names and
    // the message are compared.
    Show()->Objects()->Clear();
    Prompts.Requests.clear();
    QMimeData data;
    data.setUrls(c.Dropped);
    Ref<IsvcInsertDataObject> s = Service<IsvcInsertDataObject>();
    s->SetDataObject(&data);
    s->SetFormat("text/uri-list");
    s->SetStrategy(ipsOnePresetPerFile);
    ASSERT_TRUE(s->Insert());
    EXPECT_EQ(DocNames(), c.Added);
    ASSERT_EQ(Prompts.Requests.size(), 1u);
    EXPECT_EQ(Prompts.Requests[0].Text, "Diese Dateien wurden nicht hinzugefügt:" + c.Refused);
  }
  // Chosen in the file dialog of "Add pictures".
  Show()->Objects()->Clear();
  Prompts.Requests.clear();
  // The answer has to be queued before Insert, which opens the dialog and takes it from there.
  Prompts.FileAnswers.push_back(
      std::vector<std::string>{(folder / "zero.jpg").string(), (folder / "bild.jpg").string()});
  ASSERT_TRUE(Service<IsvcInsertPresetFromFileDialog>()->Insert());
  EXPECT_EQ(DocNames(), std::vector<std::string>{"bild.jpg"});
  ASSERT_EQ(Prompts.Requests.size(), 2u);  // the file dialog, the message
  EXPECT_EQ(Prompts.Requests[1].Text, "Diese Dateien wurden nicht hinzugefügt:" + entry("zero.jpg", notRegular));
}

TEST_F(InsertServicesTest, WithoutFilesTheDialogAsksPerKindAndRemembersItsFolder) {
  std::filesystem::create_directories(Dir / "fotos");
  std::filesystem::create_directories(Dir / "ordner");
  // Used for the first time, it opens in the folder "Verzeichnisse hinzufügen" took files from.
  // (The folders remembered by earlier cases in this process are forgotten first.)
  GetFolderManager()->RecentListFromString("");
  ASSERT_TRUE(MainProperties());
  // This setting does not belong to the fixture, so its value is kept here and put back after the
  // first insertion.
  const std::string addDirBefore = MainProperties()->AddDirName;
  // Set before Insert opens the dialog, because with no remembered folder the dialog takes its
  // start folder from this setting.
  MainProperties()->AddDirName = Dir / "ordner";
  Ref<IsvcInsertPresetFromFileDialog> s = Service<IsvcInsertPresetFromFileDialog>();
  Prompts.FileAnswers.push_back(std::vector<std::string>{Dir / "fotos/p1.jpg", Dir / "fotos/p2.jpg"});
  ASSERT_TRUE(s->Insert());
  MainProperties()->AddDirName = addDirBefore;
  // No file set and no preset named: the service asks, then inserts both chosen files.
  EXPECT_EQ(Show()->Objects()->Count(), 2);
  ASSERT_EQ(Prompts.Requests.size(), 1u);
  // The setting has no slash at its end, but the dialog is given the folder with one.
  EXPECT_EQ(Prompts.Requests[0].FileOptions.InitialDir, (Dir / "ordner") + "/");
  EXPECT_EQ(Prompts.Requests[0].Title, "Dateien hinzufügen");
  EXPECT_TRUE(Prompts.Requests[0].FileOptions.MultiSelect);

  // The next dialog starts in the folder chosen; a cancelled one inserts nothing.
  Ref<IsvcInsertPresetFromFileDialog> again = Service<IsvcInsertPresetFromFileDialog>();
  // An empty optional stands for a cancelled dialog. Cancelling is no failure: Insert still
  // returns true, and the count stays at 2.
  Prompts.FileAnswers.push_back(std::nullopt);
  EXPECT_TRUE(again->Insert());
  EXPECT_EQ(Show()->Objects()->Count(), 2);
  ASSERT_EQ(Prompts.Requests.size(), 2u);
  // The folder comes from the files chosen the first time, fotos, and no longer from the setting,
  // which pointed to ordner. It is remembered outside the service, since this is a newly requested
  // one.
  EXPECT_EQ(Prompts.Requests[1].FileOptions.InitialDir, (Dir / "fotos") + "/");

  // The variant with the hint shows it before the dialog.
  Ref<TsvcInsertPresetFromFileDialog> withHint(New<TsvcInsertPresetFromFileDialog>());
  // This object is made directly and not looked up for the document, so its model has to be set by
  // hand before Insert.
  withHint->SetModel(Doc->AsIInterface());
  Prompts.FileAnswers.push_back(std::nullopt);
  Prompts.Requests.clear();
  EXPECT_TRUE(withHint->Insert());
  // Clearing the list just before makes these two requests the ones of this call: the hint first,
  // then the file dialog, which is cancelled.
  ASSERT_EQ(Prompts.Requests.size(), 2u);
  EXPECT_EQ(Prompts.Requests[0].Kind, "dialog");
  EXPECT_EQ(Prompts.Requests[1].Kind, "open");
}

// What the program's own copy and drag put into a data object is inserted by the data-object
// service: the object list the clipboard service copied, references to live objects, a toolbox
// preset. Another program's references and presets, a list of another format and a damaged
// payload insert nothing.
TEST_F(InsertServicesTest, OwnClipboardAndDragDataIsInsertedAndForeignOrDamagedDataIsRefused) {
  // The formats have to be registered before the data below is written or read under their names.
  RegisterSlideShowClipboardFormats();
  const std::string plain = Dir / "plain.preset";
  {
    Ref<TFileBasedSlideShowObjectsToolboxPreset> p(New<TFileBasedSlideShowObjectsToolboxPreset>());
    Ref<TFileBasedSlideShowObjectsToolboxPresetInstance> inst(New<TFileBasedSlideShowObjectsToolboxPresetInstance>());
    // 7000 differs from the 1000 and 2000 in the document, so the preset's picture can be
    // recognized by its duration.
    inst->GetSlideShowObjectsList()->Add(Free(Picture(7000, "/m/preset.jpg")));
    ASSERT_TRUE(p->SaveToFile(plain, inst.get()));
  }
  Ref<TFileBasedSlideShowObjectsToolboxPreset> preset(New<TFileBasedSlideShowObjectsToolboxPreset>());
  preset->SetFilename(plain);
  // A token one higher than the own one is certain to differ from it, which is all that marks data
  // as foreign here.
  const std::string otherToken = std::to_string(ApplicationInstanceToken() + 1);

  // The data of each case; Own false: as another running copy of the program would offer it.
  enum TKind { kList, kRefs, kPreset, kForeignRefs, kForeignPreset, kOtherFormatList, kDamagedList };
  // Reads the pictures at indices 0 and 1 of the current document, so it may be called only after
  // each pass has put its two pictures there.
  const auto dataOf = [&](TKind Kind) {
    auto data = std::make_unique<TSlideShowMimeData>();
    // The list goes away when this function returns, before the service reads the data, while the
    // pictures stay in the document. The data must therefore not depend on the list itself.
    Owned<TSlideShowObjectList> two(New<TSlideShowObjectList>(nullptr, false));
    // The second object first: the order is the data's.
    two->Add(Show()->Objects()->GetSlideShowObject(1));
    // The reversed order gives {2000, 1000}, the opposite of the document's. A service that took
    // document order instead of the data's order would be noticed.
    two->Add(Show()->Objects()->GetSlideShowObject(0));
    switch (Kind) {
      case kList: {
        // The clipboard service's own copy.
        Ref<TsvcSlideShowClipboard> clipboard(New<TsvcSlideShowClipboard>());
        EXPECT_TRUE(clipboard->WriteToClipboard(two.get()));
        // This data belongs to the clipboard, while the caller wants an object of its own. So each
        // format is copied over byte by byte.
        const QMimeData* copied = QGuiApplication::clipboard()->mimeData();
        for (const QString& f : copied->formats()) data->setData(f, copied->data(f));
        break;
      }
      case kRefs:
      case kForeignRefs: {
        Owned<TSlideShowObjectRefDataFormat> f(New<TSlideShowObjectRefDataFormat>());
        f->SetObjects(two.get());
        EXPECT_TRUE(f->SetData(data.get()));
        if (Kind == kForeignRefs) {
          // The payload stays exactly the same and only moves to a format name with the other
          // token. What makes these references foreign is thus the name, not the bytes.
          const QByteArray bytes = data->data(QString::fromStdString(CF_SLIDESHOWOBJECTREFLIST()));
          data->removeFormat(QString::fromStdString(CF_SLIDESHOWOBJECTREFLIST()));
          data->setData(QString::fromStdString(ClipboardFormatName("KFDSlideShowObjectRefList." + otherToken)), bytes);
        }
        break;
      }
      case kPreset:
      case kForeignPreset: {
        Owned<TApplicationHandleDataFormat> handle(New<TApplicationHandleDataFormat>());
        // The preset data is written the same way in both cases. The token stored beside it is the
        // one difference, so it alone decides between inserting and refusing.
        handle->SetApplicationHandle(Kind == kPreset ? ApplicationInstanceToken() : ApplicationInstanceToken() + 1);
        EXPECT_TRUE(handle->SetData(data.get()));
        Owned<TToolBoxPresetDataFormat> f(New<TToolBoxPresetDataFormat>());
        f->SetPreset(Query<IToolboxPreset>(preset->AsIInterface()).get());
        EXPECT_TRUE(f->SetData(data.get()));
        break;
      }
      case kOtherFormatList: {
        // A chunked stream of another format (a preset file's).
        Owned<TMemoryStream> ms(New<TMemoryStream>());
        {
          // The writer lives in its own block, so it is closed and gone before the memory stream's
          // bytes are taken below.
          Owned<TKVFStreamWinTypes> kvf(New<TKVFStreamWinTypes>(ms.get(), ssStreamCreate));
          kvf->SetFormat(0x500);
          kvf->SetFileFormatVersion(0x502);
          // The content is the same list of pictures as in the good case. The format number in the
          // header is what has to lead to the refusal.
          EXPECT_TRUE(two->SaveToStream(*kvf));
          kvf->Close();
        }
        data->setData(QString::fromStdString(CF_SLIDESHOWOBJECTLIST()),
                      QByteArray(static_cast<const char*>(ms->Memory()), static_cast<qsizetype>(ms->GetSize())));
        break;
      }
      case kDamagedList:
        data->setData(QString::fromStdString(CF_SLIDESHOWOBJECTLIST()),
                      QByteArray("NOPE") + QByteArray(60, '\x01'));  // no chunked-stream header
        break;
    }
    return data;
  };
  // Foreign references are tried twice: under the foreign name, which the data has but the service
  // must not accept, and under the own name, which the data no longer has.
  const struct {
    TKind Kind;
    std::string Format;
    std::vector<int32_t> Inserted;  // durations of the inserted objects; none: refused
  } cases[] = {
      {kList, CF_SLIDESHOWOBJECTLIST(), {2000, 1000}},
      {kRefs, CF_SLIDESHOWOBJECTREFLIST(), {2000, 1000}},
      {kPreset, CF_TOOLBOXPRESET(), {7000}},
      {kForeignRefs, ClipboardFormatName("KFDSlideShowObjectRefList." + otherToken), {}},
      {kForeignRefs, CF_SLIDESHOWOBJECTREFLIST(), {}},
      {kForeignPreset, CF_TOOLBOXPRESET(), {}},
      {kOtherFormatList, CF_SLIDESHOWOBJECTLIST(), {}},
      {kDamagedList, CF_SLIDESHOWOBJECTLIST(), {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Format + " case " + std::to_string(c.Kind));
    Doc->DocumentNew();
    Show()->Objects()->Add(Picture(1000, "/m/eins.jpg"));
    Show()->Objects()->Add(Picture(2000, "/m/zwei.jpg"));
    // The two pictures are already in the document, so a later difference comes from the insertion
    // alone.
    const int32_t steps = Show()->Undo()->StepCount();
    std::unique_ptr<TSlideShowMimeData> data = dataOf(c.Kind);
    Ref<IsvcInsertDataObject> s = Service<IsvcInsertDataObject>();
    s->SetDataObject(data.get());
    s->SetFormat(c.Format);
    s->SetStrategy(ipsOnePresetPerFile);
    if (c.Kind == kDamagedList) {
      // Reading damaged content directly throws, while Insert on the same data has to return false
      // without letting an exception out.
      EXPECT_ANY_THROW(s->GetContent());
    }
    // An empty list of expected objects stands for a refusal, so one comparison covers both
    // outcomes.
    EXPECT_EQ(s->Insert(), !c.Inserted.empty());
    // At index 0 of the top level, where the service puts them unless told otherwise.
    std::vector<int32_t> expected = c.Inserted;
    // The new objects come first, then the two that were there: {2000, 1000, 1000, 2000} for the
    // list and {7000, 1000, 2000} for the preset.
    expected.insert(expected.end(), {1000, 2000});
    EXPECT_EQ(Durations(Show()->Objects()), expected);
    if (c.Inserted.empty()) {
      // A refused insertion must leave no undo step either, or the user could undo something that
      // did not happen.
      EXPECT_EQ(Show()->Undo()->StepCount(), steps);
    } else {
      // One undo takes the new objects back.
      Ref<IInterfaceList<>> inserted = Query<IInterfaceList<>>(s->GetInsertedObjects());
      ASSERT_TRUE(inserted);
      EXPECT_EQ(inserted->GetCount(), static_cast<int32_t>(c.Inserted.size()));
      EXPECT_TRUE(Show()->Undo()->ExecuteUndoStep(false));
      EXPECT_EQ(Durations(Show()->Objects()), (std::vector<int32_t>{1000, 2000}));
      // Nothing is left to undo after the one step. The insertion made no second step, and adding
      // the two pictures directly to the list left none.
      EXPECT_FALSE(Show()->Undo()->UndoAvailable());
    }
    // Detaches the service from the data, which ends with this pass.
    s->SetDataObject(nullptr);
  }
  // The clipboard belongs to the application and outlives the test; the list case left its copy
  // there.
  QGuiApplication::clipboard()->clear();
}

}  // namespace
}  // namespace qb
