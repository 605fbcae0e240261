// The source list of the multi-object editor and what the document's objects put into it.
#include <gtest/gtest.h>

#include "DocumentTestUtil.h"
#include "core/InterfaceFactory.h"
#include "core/Plugins.h"
#include "core/Units.h"
#include "document/DocumentUnit.h"
#include "document/DummySlideShowObject.h"
#include "document/MultiPropEditorSrcList.h"
#include "document/ParallelSlideShowObject.h"
#include "document/SoundSlideShowObject.h"

namespace qb {
namespace {

using Sheets = std::vector<Ref<IProperty>>;

// A property with an identity of its own (or none when the GUID is null: GetGUID then raises
// like the base class does).
class TIdentified : public TCustomProperty {
  QB_CLASS(TIdentified, TCustomProperty)
 public:
  // Leaves FId to its own default; the null GUID is the marker that sends GetGUID to the base
  // class.
  TIdentified() = default;
  explicit TIdentified(Guid Id) : FId(Id) {}
  Guid GetGUID() override { return FId == Guid{} ? TCustomProperty::GetGUID() : FId; }

 private:
  Guid FId;
};

// Called without an argument it yields a property without identity, which the tests use to show
// that list code copes with a GetGUID that raises.
Ref<IProperty> Prop(Guid Id = {}) { return Ref<IProperty>(New<TIdentified>(Id)); }

constexpr Guid A = "{A0000000-0000-0000-0000-000000000001}"_guid;
constexpr Guid B = "{B0000000-0000-0000-0000-000000000002}"_guid;

TEST(MultiPropEditorSrcList, EntriesFromOnePropertyOrAList) {
  const Ref<IProperty> p = Prop(A);
  Ref<IBaseMultiPropEditorSrcListItem> one;
  // The entry comes back through the last argument, an empty reference until then. Width 120
  // differs from height 80, and auto size false from splitter true, so two swapped arguments would
  // show in the checks below.
  NewMultiPropEditorSrcListItem(p.get(), alLeft, true, 120, 80, false, true, 0, one);
  ASSERT_TRUE(one);
  // A null list reads as no properties, which lets helpers flatten a list that was never made.
  EXPECT_EQ(SrcListProperties(nullptr), Sheets{});
  ASSERT_EQ(one->GetItems()->GetCount(), 1);
  EXPECT_EQ(one->GetItems()->Get(0), p);
  EXPECT_EQ(one->GetSizeConstraints(), TPropViewSizeConstraints{});
  EXPECT_EQ(one->GetAlign(), alLeft);
  EXPECT_TRUE(one->GetAlignWithMargins());
  EXPECT_EQ(one->GetWidth(), 120);
  EXPECT_EQ(one->GetHeight(), 80);
  EXPECT_FALSE(one->GetAutoSize());
  EXPECT_TRUE(one->GetHasSplitter());

  // From a list: the entry shares the caller's list and its master index.
  Ref<IPropertyInterfaceList> items = NewInterfaceList<IProperty>();
  items->Add(Prop(A));
  items->Add(Prop(B));
  Ref<IBaseMultiPropEditorSrcListItem> two;
  // Master index 1 names the second property of the list, B. A nonzero index is used so that a
  // lost argument could not pass as the default.
  NewMultiPropEditorSrcListItemFromList(items.get(), alClient, false, 0, 0, true, false, 1, two);
  // Compares the references themselves: the entry must hold this very list, not a copy with equal
  // contents.
  EXPECT_EQ(two->GetItems(), items);
  EXPECT_EQ(two->GetMasterProperty(), 1);
}

TEST(MultiPropEditorSrcList, RemovePropertiesDropsEntriesThatBecameEmpty) {
  const Ref<IProperty> a = Prop(A), b = Prop(B), anonymous = Prop();
  Ref<IBaseMultiPropEditorSrcList> list = NewMultiPropEditorSrcList();
  Ref<IBaseMultiPropEditorSrcListItem> onlyA, aAndB, unnamed;
  NewMultiPropEditorSrcListItem(a.get(), alTop, true, 0, 0, true, false, 0, onlyA);
  Ref<IPropertyInterfaceList> ab = NewInterfaceList<IProperty>();
  ab->Add(a);
  ab->Add(b);
  NewMultiPropEditorSrcListItemFromList(ab.get(), alTop, true, 0, 0, true, false, 0, aAndB);
  NewMultiPropEditorSrcListItem(anonymous.get(), alTop, true, 0, 0, true, false, 0, unnamed);
  // The order of adding fixes the indices and the flattened order checked below: [A], [A, B], [no
  // identity].
  for (auto* e : {onlyA.get(), aAndB.get(), unnamed.get()}) list->Add(e);

  // Removal works per property, not per entry: [A], [A, B], [no identity] becomes [B], [no
  // identity]. To find A it has to get past the third property, whose GetGUID raises.
  list->RemoveProperties({A});
  // The entry of A alone is gone, the mixed one keeps B, a property without identity stays.
  ASSERT_EQ(list->GetCount(), 2);
  // The surviving entry is the same object as before, moved up from index 1 to 0.
  EXPECT_EQ(list->Get(0), aAndB);
  EXPECT_EQ(SrcListProperties(list.get()), (Sheets{b, anonymous}));
  // An empty set of GUIDs matches nothing, not even the property that has no GUID.
  list->RemoveProperties({});
  EXPECT_EQ(list->GetCount(), 2);
  // With two entries the valid indices are 0 and 1, so an index equal to the count must raise.
  EXPECT_THROW(list->Get(2), EListError);
  // ReplaceProperty is a no-op; the side list is there and empty.
  list->ReplaceProperty(B, onlyA.get());
  EXPECT_EQ(list->GetCount(), 2);
  ASSERT_TRUE(list->GetItems());
  EXPECT_EQ(list->GetItems()->GetCount(), 0);
}

TEST(MultiPropEditorSrcList, AppendKeepsOrder) {
  Ref<IBaseMultiPropEditorSrcList> first, second;
  const Ref<IProperty> a = Prop(A), b = Prop(B), c = Prop();
  // Both lists start as null references; the first append has to create the list before adding to
  // it.
  AppendTaskProperty(first, a.get());
  AppendTaskProperty(second, b.get());
  AppendTaskProperty(second, c.get());
  AppendTaskProperty(second, nullptr);  // nothing for a missing property
  // The entries of the second list go behind those of the first, and the second list keeps its
  // own: 1 + 2 gives three here, while its count stays 2.
  first->Append(second.get());
  EXPECT_EQ(SrcListProperties(first.get()), (Sheets{a, b, c}));
  EXPECT_EQ(second->GetCount(), 2);
}

class TaskPropertiesTest : public ::testing::Test {
 protected:
  // As a fixture member the scope outlives the objects each test body owns, so they are destroyed
  // while it still exists.
  UnitScope units{&InterfaceFactoryUnit, &StreamsUnit, &PluginsUnit, &DocumentUnit, &SlideShowObjectEventsUnit,
                  &DummySlideShowObjectUnit};
};

constexpr Guid AllProperties = "{9ABF9E5C-A6CE-4B21-A451-D12F54C4C89D}"_guid;
constexpr Guid General = "{833FA5AF-DA89-4B40-BDA8-0D155E877839}"_guid;
constexpr Guid SoundTask = "{19D0C8F0-B0F5-4937-8F05-0DD037D77A0A}"_guid;
constexpr Guid Unrelated = "{64BDCFFA-06B4-467B-9D0E-EF94041BC8F3}"_guid;

// Starts from a null list on each call, so no answer can carry over from the previous case. The
// result is 0 even for a task the object doesn't know. The checks are EXPECT because ASSERT can't
// be used in a function that returns a value; a null list would then flatten to nothing.
Sheets Answer(TSlideShowObject* Obj, const Guid& Task) {
  Ref<IBaseMultiPropEditorSrcList> list;
  EXPECT_EQ(Obj->QueryTaskProperties(Task, list), 0);
  EXPECT_TRUE(list) << "the list is made even when nothing is added";
  return SrcListProperties(list.get());
}

TEST_F(TaskPropertiesTest, ObjectsAnswerTheirTasksThroughTheSourceList) {
  Owned<TParallelSlideShowObject> chapter(New<TParallelSlideShowObject>());
  Owned<TDummySlideShowObject> placeholder(New<TDummySlideShowObject>());
  Owned<TSoundSlideShowObject> sound(New<TSoundSlideShowObject>());
  const Ref<IProperty> chapterEnabled = chapter->EnabledProperty(), placeholderEnabled = placeholder->EnabledProperty(),
                       soundEnabled = sound->EnabledProperty(), soundSettings = sound->SoundSettingsProperty();
  // The expected order counts: the chapter and the placeholder put the enabled property before the
  // name, the sound object puts its settings first. Tasks an object doesn't serve give an empty
  // list.
  const struct {
    TSlideShowObject* obj;
    Guid task;
    Sheets expected;
  } cases[] = {
      {chapter.get(), ChapterNameTask, {chapter->NameProperty()}},
      {chapter.get(), AllProperties, {chapterEnabled, chapter->NameProperty()}},
      {chapter.get(), General, {chapterEnabled}},
      {chapter.get(), Unrelated, {}},
      {placeholder.get(), TDummySlideShowObject::NameTask, {placeholder->NameProperty()}},
      {placeholder.get(), AllProperties, {placeholderEnabled, placeholder->NameProperty()}},
      {sound.get(), SoundTask, {soundSettings}},
      {sound.get(), AllProperties, {soundSettings, soundEnabled}},
      {sound.get(), ChapterNameTask, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.obj->ClassName() + " " + c.task.ToString());
    EXPECT_EQ(Answer(c.obj, c.task), c.expected);
  }
  // A list the caller holds is appended to, not replaced.
  Ref<IBaseMultiPropEditorSrcList> list;
  // The first call makes the list and adds two properties, the second finds it filled and adds
  // one, so three are expected in call order.
  chapter->QueryTaskProperties(AllProperties, list);
  sound->QueryTaskProperties(SoundTask, list);
  EXPECT_EQ(SrcListProperties(list.get()), (Sheets{chapterEnabled, chapter->NameProperty(), soundSettings}));
}

// The editor finds an object's settings page by the class name the object names through
// IPlayablePropertyFrame; no object hands out a page class of its own.
TEST_F(TaskPropertiesTest, ObjectsNameTheirSettingsPage) {
  Owned<TParallelSlideShowObject> chapter(New<TParallelSlideShowObject>());
  Owned<TDummySlideShowObject> placeholder(New<TDummySlideShowObject>());
  Owned<TSoundSlideShowObject> sound(New<TSoundSlideShowObject>());
  const struct {
    TSlideShowObject* Obj;
    // The placeholder names a page that doesn't carry its own class name, unlike the other two, so
    // the name can't be derived from the class.
    const char* Page;
  } cases[] = {
      {chapter.get(), "TParallelSlideShowObjectPropertyFrame"},
      {placeholder.get(), "TPlayableSlideShowObjectPropertyFrame"},
      {sound.get(), "TSoundSlideShowObjectPropertyFrame"},
  };
  for (const auto& c : cases) {
    Ref<IPlayablePropertyFrame> frame = Query<IPlayablePropertyFrame>(c.Obj->AsIInterface());
    // Stops the test here, since the next lines call through the interface.
    ASSERT_TRUE(frame) << c.Page;
    EXPECT_EQ(frame->GetPropertyFrameClassName(), c.Page);
    EXPECT_EQ(frame->GetPropertyFrameClass(), nullptr) << c.Page;
  }
}

// The default task (what a double click runs) of each object, written only into a buffer that
// holds a GUID; the task names of the chapter and the placeholder are their class captions.
TEST_F(TaskPropertiesTest, ObjectsNameTheirDefaultTask) {
  Owned<TParallelSlideShowObject> chapter(New<TParallelSlideShowObject>());
  Owned<TDummySlideShowObject> placeholder(New<TDummySlideShowObject>());
  Owned<TSoundSlideShowObject> sound(New<TSoundSlideShowObject>());
  const struct {
    TSlideShowObject* Obj;
    Guid Default;
  } cases[] = {
      {chapter.get(), ChapterNameTask},
      {placeholder.get(), TDummySlideShowObject::NameTask},
      {sound.get(), SoundTask},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Obj->ClassName());
    Ref<ITaskInfo> info = Query<ITaskInfo>(c.Obj->AsIInterface());
    ASSERT_TRUE(info);
    TTaskInfoGuid task;
    // One byte short of the GUID buffer: the query must refuse and leave Value as it was. Size is
    // set by the caller before each query.
    task.Size = static_cast<int32_t>(sizeof(TTaskInfoGuid)) - 1;
    EXPECT_FALSE(info->QueryTaskInfo(GUID_NULL, tiDefaultTask, &task));
    EXPECT_EQ(task.Value, GUID_NULL);
    task.Size = static_cast<int32_t>(sizeof(TTaskInfoGuid));
    ASSERT_TRUE(info->QueryTaskInfo(GUID_NULL, tiDefaultTask, &task));
    EXPECT_EQ(task.Value, c.Default);
    // A missing buffer is answered with false, not written to.
    EXPECT_FALSE(info->QueryTaskInfo(GUID_NULL, tiDefaultTask, nullptr));
  }
  TTaskInfoText name;
  name.Size = static_cast<int32_t>(sizeof(TTaskInfoText));
  ASSERT_TRUE(chapter->QueryTaskInfo(ChapterNameTask, tiTaskName, &name));
  EXPECT_EQ(name.Text, TParallelSlideShowObject::Caption());
  // The buffer still has the right size from the query before, so the false answer comes from the
  // sound object having no name for this task.
  EXPECT_FALSE(sound->QueryTaskInfo(SoundTask, tiTaskName, &name));
}

}  // namespace
}  // namespace qb
