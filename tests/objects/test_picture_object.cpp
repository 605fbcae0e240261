// The picture object with picture, caption and sound components: its defaults, its record, its
// play expansion (and who frees it), its duration with sound and music fades, its file names and
// its registration.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "FakePlayer.h"
#include "common/TempFolders.h"
#include "core/AfterInitialization.h"
#include "core/InterfaceFactory.h"
#include "core/Plugins.h"
#include "document/DocumentUnit.h"
#include "document/MultiPropEditorSrcList.h"
#include "document/ParallelSlideShowObject.h"
#include "document/SlideShow.h"
#include "effects/BitmapFX.h"
#include "effects/MaskFX.h"
#include "media/sound/MusicPlayList.h"
#include "objects/PictureSlideShowObject.h"
#include "pictureobjects/MergeSlideShowObject.h"
#include "platform/Fonts.h"
#include "streams/chunked/StreamBase.h"
#include "streams/chunked/Streams.h"

namespace test_picture_object {

using namespace qb;

namespace {

// googletest builds a new fixture for each test: FUnits brings the units up during construction,
// SetUp runs after that, and the units go down again once TearDown and the test's own locals are
// finished. Objects made in a test body therefore live entirely while their classes and plugins
// are registered.
class PictureObjectTest : public ::testing::Test {
 protected:
  void SetUp() override {
    GetAfterInitialization()->RunList(false);  // the effect chains' creators
    // Text measuring must not depend on the fonts installed on the machine, so a single font file
    // is used. TearDown switches back to the system fonts, so that the choice does not carry over
    // into later tests.
    platform::UseOnlyFontFiles({"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"});
  }
  void TearDown() override { platform::UseSystemFonts(); }

  static Owned<TPictureSlideShowObject> Object() { return NewOwned<TPictureSlideShowObject>(); }

  // The object's record (header included) in a simple stream of the current format.
  static std::vector<uint8_t> Record(TSlideShowObject& O) {
    // The bytes are copied into a vector because the memory stream dies on return. The writer sits
    // in a scope of its own, so it is destroyed before the copy is taken and cannot hold back
    // anything it still had to write.
    TMemoryStream ms;
    {
      Owned<TKVFStreamWinTypes> w = NewOwned<TKVFStreamWinTypes>(&ms, ssSimpleStream);
      w->SetFileFormatVersion(KFD_VERSION);
      EXPECT_TRUE(O.SaveToKVFStream(*w));
    }
    const auto* p = static_cast<const uint8_t*>(ms.Memory());
    return std::vector<uint8_t>(p, p + ms.GetSize());
  }
  // Feeds the bytes to the loader and hands back its answer, so a test can pass damaged input and
  // look at the result. Empty input skips the write, since the data pointer of an empty vector may
  // be null. The position goes back to 0 because writing leaves it at the end.
  static bool Load(const std::vector<uint8_t>& Bytes, TSlideShowObject& Into) {
    TMemoryStream ms;
    if (!Bytes.empty()) ms.WriteBuffer(Bytes.data(), static_cast<int32_t>(Bytes.size()));
    ms.SetPosition(0);
    Owned<TKVFStreamWinTypes> r = NewOwned<TKVFStreamWinTypes>(&ms, ssSimpleStream);
    r->SetFileFormatVersion(KFD_VERSION);
    return Into.LoadFromKVFStreamV6(*r);
  }

  // The picture object's unit stands last, after the plugin registries and the units of the
  // picture, text and sound parts that it is built from. Keep new units ahead of whatever uses
  // them.
  UnitScope FUnits{&InterfaceFactoryUnit, &StreamsUnit,           &AfterInitializationUnit, &PluginsUnit,
                   &ObjectPluginsUnit,    &DocumentUnit,          &BitmapFXUnit,            &PathTextEffectsUnit,
                   &VectorTextEffectsUnit, &TextSlideShowObjectUnit, &PicSlideShowObjectUnit, &MergeSlideShowObjectUnit,
                   &MusicPlayListUnit,    &SoundSlideShowObjectUnit, &PictureSlideShowObjectUnit};
};

// The chapter of an expansion.
TParallelSlideShowObject* ChapterOf(TSlideShowObjectList* Children) {
  // An expansion is expected to be a list with exactly one child, a parallel chapter. A null list,
  // another count or another type of child gives null, which callers check before they go on.
  if (!Children || Children->Count() != 1) return nullptr;
  return dynamic_cast<TParallelSlideShowObject*>(Children->GetSlideShowObject(0));
}

// Returns the first object whose class is exactly T, or null for a null list or no match. The cast
// alone would also accept descendants of T, so the class objects are compared by address to keep a
// derived play object from being taken for its base.
template <class T>
T* Find(TSlideShowObjectList* List) {
  for (int32_t i = 0; List && i < List->Count(); ++i)
    if (auto* o = dynamic_cast<T*>(List->GetSlideShowObject(i)); o && o->ClassType().InheritsFrom(T::StaticClass()))
      if (&o->ClassType() == &T::StaticClass()) return o;
  return nullptr;
}

// The key shows the full picture (0 to 1 both ways), so it adds to the number of keys without
// changing the view. A track already starts with one key: after one call the play picture's
// panning counts 2, which is also what rules out blending.
void AddPanKey(TPictureMoveTrack* Track, double Time) {
  TTimeRect* k = Track->Add();
  k->SetTime(Time);
  k->SetBounds(TDoubleRect{0, 0, 1, 1});
}

}  // namespace

TEST_F(PictureObjectTest, ANewObjectHasAnEmptyCentredCaptionInTheBottomBandAndItsThreeComponents) {
  auto o = Object();
  TSlideShowObjectList* parts = o->GetComponents();
  ASSERT_EQ(parts->Count(), 3);
  // The order picture, text, sound is fixed: the record writes the components in the same order.
  EXPECT_EQ(parts->GetSlideShowObject(0), o->PictureComponent());
  EXPECT_EQ(parts->GetSlideShowObject(1), o->TextComponent());
  EXPECT_EQ(parts->GetSlideShowObject(2), o->SoundComponent());
  EXPECT_EQ(o->PictureComponent()->Composite(), o.get());
  EXPECT_EQ(o->TextComponent()->Composite(), o.get());
  EXPECT_EQ(o->SoundComponent()->Composite(), o.get());

  TTextSlideShowObjectComponent* caption = o->TextComponent();
  EXPECT_EQ(caption->GetText(), "");
  EXPECT_EQ(caption->GetPosition(), tpDesigned);
  EXPECT_EQ(caption->GetAlignment(), taCenter);
  const TDoubleRect band = caption->GetPlacement();
  EXPECT_DOUBLE_EQ(band.Left, 0.1);
  EXPECT_DOUBLE_EQ(band.Top, 0.85);
  EXPECT_DOUBLE_EQ(band.Right, 0.9);
  EXPECT_DOUBLE_EQ(band.Bottom, 0.95);
  ASSERT_TRUE(caption->GetComplexVectorTextEffect());
  // The caption hangs on the object's own picture component. The assignment test below checks the
  // same link again, since copying from another object must not leave it pointing at the other
  // one's picture.
  EXPECT_TRUE(caption->DependsOn(o->PictureComponent()));
  EXPECT_FALSE(o->GetBlendInWithPicture());
  EXPECT_TRUE(o->CanBlendInWithPicture());
  EXPECT_EQ(o->ObjectCaption(), "Bild");

  // The components answer for the object; the object answers its own interfaces.
  IInterface* i = o->AsIInterface();
  Ref<ISlideShowTextAlignment> alignment = Query<ISlideShowTextAlignment>(i);
  ASSERT_TRUE(alignment);
  alignment->SetPosition(tpBelow);
  EXPECT_EQ(caption->GetPosition(), tpBelow);
  Ref<IBaseBitmapSlideShowObjectProperties> placement = Query<IBaseBitmapSlideShowObjectProperties>(i);
  ASSERT_TRUE(placement);
  placement->SetFillColor(0xFF123456u);
  EXPECT_EQ(o->PictureComponent()->GetFillColor(), 0xFF123456u);
  // The fill of the frame and the final turn are the picture component's.
  Ref<IFillBorder> fill = Query<IFillBorder>(i);
  ASSERT_TRUE(fill);
  o->PictureComponent()->SetFillBackgroundMode(fbOn);
  EXPECT_TRUE(fill->GetFillBorder());
  fill->DisableFillBackground();
  EXPECT_EQ(o->PictureComponent()->GetFillBackgroundMode(), fbOff);
  EXPECT_FALSE(fill->GetFillBorder());
  Ref<IOrientation> turn = Query<IOrientation>(i);
  ASSERT_TRUE(turn);
  o->PictureComponent()->SetOrientationAdjust(ioClockWise90);
  EXPECT_EQ(turn->GetOrientationFinally(), o->PictureComponent()->GetOrientationFinally());
  EXPECT_NE(turn->GetOrientationFinally(), 0);
  Ref<ISlideShowSoundSettings> sound = Query<ISlideShowSoundSettings>(i);
  ASSERT_TRUE(sound);
  sound->SetVolume(17);
  EXPECT_EQ(o->SoundComponent()->GetVolume(), 17);
  EXPECT_TRUE(Query<IBitmapFXData>(i));
  EXPECT_TRUE(Query<IPictureObject>(i));
  EXPECT_TRUE(Query<IVisible>(i));
  // The storyboard decodes the thumbnail of the picture component in the background.
  Ref<IBackgroundThumbnail> background = Query<IBackgroundThumbnail>(i);
  ASSERT_TRUE(background);
  // Pointers to different interfaces of one object may differ, so both sides are first asked for
  // IInterface, whose pointer stands for the object's identity.
  EXPECT_EQ(Query<IInterface>(background).get(), Query<IInterface>(o->PictureComponent()->AsIInterface()).get());
  Ref<ITextOptionSetsA> options = Query<ITextOptionSetsA>(i);
  ASSERT_TRUE(options);
  // Not a plain pass-through: the object answers with the caption's option set and the bit of
  // value 16 added to it.
  EXPECT_EQ(options->GetOptionSet1(), caption->GetOptionSet1() | 16u);
  // Only the picture and the caption have an order between them, the picture first. A pair with
  // the sound, or with the object itself, compares as 0.
  EXPECT_EQ(o->CompareComponents(o->PictureComponent(), caption), -1);
  EXPECT_EQ(o->CompareComponents(caption, o->PictureComponent()), 1);
  EXPECT_EQ(o->CompareComponents(o->SoundComponent(), caption), 0);
  EXPECT_EQ(o->CompareComponents(o.get(), caption), 0);

  // The default task into a buffer that holds a GUID, nothing into a smaller one.
  TTaskInfoGuid task;
  // Size tells the callee how much room it may fill. With too little room the query has to answer
  // false, and Value must still be GUID_NULL afterwards instead of holding part of a GUID.
  task.Size = 19;
  EXPECT_FALSE(o->QueryTaskInfo(PlacementTask, tiDefaultTask, &task));
  EXPECT_EQ(task.Value, GUID_NULL);
  task.Size = sizeof(TTaskInfoGuid);
  ASSERT_TRUE(o->QueryTaskInfo(PlacementTask, tiDefaultTask, &task));
  EXPECT_EQ(task.Value, PlacementTask);
  TTaskInfoIcon icon;
  icon.Size = sizeof(icon);
  ASSERT_TRUE(o->QueryTaskInfo(PictureObjectSoundTask, tiSmallIcon, &icon));
  EXPECT_EQ(icon.Index, 47);
  ASSERT_TRUE(o->QueryTaskInfo(TextDefaultTask, tiSmallIcon, &icon));
  EXPECT_EQ(icon.Index, 46);
  // Having a default task does not mean having an icon: the sound and text tasks give an index,
  // the placement task answers false.
  EXPECT_FALSE(o->QueryTaskInfo(PlacementTask, tiSmallIcon, &icon));
}

// The multi-object editor's pages: each task of the object gives its sheet, the all-properties
// task every one of them, and the visible object's own sheets follow; a list the caller holds is
// appended to.
TEST_F(PictureObjectTest, EachTaskHandsItsSheetToTheSourceList) {
  auto o = Object();
  using Sheets = std::vector<Ref<IProperty>>;
  const Ref<IProperty> placement = o->BaseBitmapProperty(), text = o->TextProperty(),
                       sound = o->SoundSettingsProperty(), transparency = o->TransparencyProperty();
  // Without this check a missing sheet would go unnoticed, because null would be compared with
  // null in the cases below.
  for (const Ref<IProperty>& p : {placement, text, sound, transparency}) ASSERT_TRUE(p);
  const struct {
    Guid Task;
    Sheets Expected;
  } cases[] = {
      {PlacementTask, {placement}},
      {TextDefaultTask, {text}},
      {PictureObjectSoundTask, {sound}},
      {TransparencyTask, {transparency}},
      {TextEnterTask, {}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Task.ToString());
    Ref<IBaseMultiPropEditorSrcList> list;
    // The list starts out null and the call creates it. That holds even for a task without a
    // sheet, such as TextEnterTask here: the answer is still 0 and the list exists but is empty.
    EXPECT_EQ(o->QueryTaskProperties(c.Task, list), 0);
    ASSERT_TRUE(list);
    EXPECT_EQ(SrcListProperties(list.get()), c.Expected);
  }
  Ref<IBaseMultiPropEditorSrcList> all;
  o->QueryTaskProperties(PictureObjectAllPropertiesTask, all);
  const Sheets allSheets = SrcListProperties(all.get());
  ASSERT_GE(allSheets.size(), 4u);
  EXPECT_EQ(Sheets(allSheets.begin(), allSheets.begin() + 4), (Sheets{placement, text, sound, transparency}));
  // The list already begins with the placement sheet, and the same sheet must now also be its last
  // entry. Appending therefore does not filter out duplicates.
  o->QueryTaskProperties(PlacementTask, all);
  EXPECT_EQ(SrcListProperties(all.get()).back(), placement);
}

// The record: the visible object's part, a sub-chunk with the blend byte, then the three
// component records written under the same header.
TEST_F(PictureObjectTest, TheRecordHoldsTheBlendByteThenTheThreeComponentRecords) {
  auto o = Object();
  o->SetBlendInWithPicture(true);
  o->SetFilename("Bilder/Strand.jpg");
  o->TextComponent()->SetText("Am Meer");
  o->TextComponent()->SetPosition(tpBelow);
  o->SoundComponent()->SetVolume(100);
  o->SetDuration(7000);

  // The expected bytes are put together by hand from the parts' own writers, so the test pins the
  // order and framing of the record while each component stays free to define its own content.
  TMemoryStream expected;
  {
    Owned<TKVFStreamWinTypes> w = NewOwned<TKVFStreamWinTypes>(&expected, ssSimpleStream);
    w->SetFileFormatVersion(KFD_VERSION);
    TPropertyHeader header;
    header.Version = 2;
    ASSERT_TRUE(o->SaveHeader(*w, header));
    // The qualified name calls the base class's writer directly and so adds only the visible
    // object's part. A virtual call would reach the picture object's own writer, which is the
    // thing under test.
    ASSERT_TRUE(o->TVisibleSlideShowObject::SaveToKVFStream(*w, header));
    w->BeginSubChunk(0);
    w->WriteByte(1);
    w->EndSubChunk();
    ASSERT_TRUE(o->PictureComponent()->SaveToKVFStream(*w, header));
    ASSERT_TRUE(o->TextComponent()->SaveToKVFStream(*w, header));
    ASSERT_TRUE(o->SoundComponent()->SaveToKVFStream(*w, header));
  }
  const auto* e = static_cast<const uint8_t*>(expected.Memory());
  const std::vector<uint8_t> bytes = Record(*o);
  EXPECT_EQ(bytes, std::vector<uint8_t>(e, e + expected.GetSize()));

  // Reading back into a fresh object also checks that loading fills the components the object
  // already has: their composite links must still lead to this object.
  auto back = Object();
  ASSERT_TRUE(Load(bytes, *back));
  EXPECT_TRUE(back->GetBlendInWithPicture());
  EXPECT_EQ(back->GetRawFilename(), "Bilder/Strand.jpg");
  EXPECT_EQ(back->TextComponent()->GetText(), "Am Meer");
  EXPECT_EQ(back->TextComponent()->GetPosition(), tpBelow);
  EXPECT_EQ(back->SoundComponent()->GetVolume(), 100);
  EXPECT_EQ(back->GetDuration(), 7000);
  EXPECT_EQ(back->PictureComponent()->Composite(), back.get());
  EXPECT_EQ(back->TextComponent()->Composite(), back.get());
  EXPECT_EQ(back->SoundComponent()->Composite(), back.get());
  EXPECT_EQ(back->TextComponent()->GetDuration(), 7000) << "the caption lends the composite's duration";
}

TEST_F(PictureObjectTest, ANewerWritersLongerBlendChunkStillLoadsAndDamagedRecordsFailCleanly) {
  auto o = Object();
  o->SetBlendInWithPicture(true);
  o->TextComponent()->SetText("Neu");
  const std::vector<uint8_t> bytes = Record(*o);

  // The same record with one more byte in the blend sub-chunk.
  TMemoryStream newer;
  {
    Owned<TKVFStreamWinTypes> w = NewOwned<TKVFStreamWinTypes>(&newer, ssSimpleStream);
    w->SetFileFormatVersion(KFD_VERSION);
    TPropertyHeader header;
    header.Version = 2;
    ASSERT_TRUE(o->SaveHeader(*w, header));
    ASSERT_TRUE(o->TVisibleSlideShowObject::SaveToKVFStream(*w, header));
    w->BeginSubChunk(0);
    w->WriteByte(1);
    // The extra byte lies inside the sub-chunk, so the reader has to skip to the chunk's end after
    // the blend byte. If it simply read on, the picture record would start one byte too early and
    // the caption checked below would be lost.
    w->WriteByte(0x5A);
    w->EndSubChunk();
    ASSERT_TRUE(o->PictureComponent()->SaveToKVFStream(*w, header));
    ASSERT_TRUE(o->TextComponent()->SaveToKVFStream(*w, header));
    ASSERT_TRUE(o->SoundComponent()->SaveToKVFStream(*w, header));
  }
  const auto* n = static_cast<const uint8_t*>(newer.Memory());
  auto back = Object();
  ASSERT_TRUE(Load(std::vector<uint8_t>(n, n + newer.GetSize()), *back));
  EXPECT_TRUE(back->GetBlendInWithPicture());
  EXPECT_EQ(back->TextComponent()->GetText(), "Neu");

  // Every shorter prefix answers false without raising; the object stays usable.
  for (std::size_t cut = 0; cut < bytes.size(); cut += std::max<std::size_t>(1, bytes.size() / 97)) {
    // The step keeps the number of loads near a hundred: a record of 1000 bytes is cut every 10
    // bytes. The minimum of 1 keeps the loop moving for records under 97 bytes, where the division
    // gives 0. The first cut is the empty input, and the complete record is never reached.
    auto damaged = Object();
    EXPECT_FALSE(Load(std::vector<uint8_t>(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(cut)), *damaged))
        << cut;
    // A failed load may stop in the middle of any part, yet the object must keep its three
    // components and still be able to expand.
    EXPECT_EQ(damaged->GetComponents()->Count(), 3);
    EXPECT_TRUE(damaged->CreateChildren());
  }
}

TEST_F(PictureObjectTest, ADocumentStoresThePictureObjectByItsClassName) {
  EXPECT_EQ(ClassRegistry::GetClass("TPictureSlideShowObject"), &TPictureSlideShowObject::StaticClass());
  EXPECT_TRUE(Plugins()->PluginExists(TPictureSlideShowObject::StaticClass()));
  TMemoryStream mem;
  {
    TSlideShow show;
    auto* o = New<TPictureSlideShowObject>();
    // The show's list takes over the raw pointer, so the test must not free the object itself.
    show.Objects()->Add(o);
    o->SetFilename("Bilder/Berg.png");
    o->TextComponent()->SetText("Gipfel");
    ASSERT_TRUE(show.SaveToStream(mem));
  }
  mem.SetPosition(0);
  TSlideShow back;
  // The result is a set of bits and sslrOk is a bit number, hence the shift. Other bits may be set
  // beside it without failing the test.
  EXPECT_TRUE(back.LoadFromStream(mem) & (1u << sslrOk));
  ASSERT_EQ(back.Objects()->Count(), 1);
  auto* o = dynamic_cast<TPictureSlideShowObject*>(back.Objects()->GetSlideShowObject(0));
  ASSERT_TRUE(o);
  EXPECT_EQ(o->GetRawFilename(), "Bilder/Berg.png");
  EXPECT_EQ(o->TextComponent()->GetText(), "Gipfel");
  EXPECT_EQ(o->TextComponent()->Composite(), o);
}

// A plain TEST, because the fixture would keep the unit registered for the whole test. The base
// units stay up in the outer scope, since the plugin registry is still asked after the inner scope
// has removed the class.
TEST(PictureObjectRegistration, TheUnitRegistersAndRemovesThePluginAndTheClass) {
  UnitScope base{&PluginsUnit, &ObjectPluginsUnit};
  {
    UnitScope unit{&PictureSlideShowObjectUnit};
    EXPECT_EQ(ClassRegistry::GetClass("TPictureSlideShowObject"), &TPictureSlideShowObject::StaticClass());
    EXPECT_TRUE(Plugins()->PluginExists(TPictureSlideShowObject::StaticClass()));
  }
  EXPECT_EQ(ClassRegistry::GetClass("TPictureSlideShowObject"), nullptr);
  EXPECT_FALSE(Plugins()->PluginExists(TPictureSlideShowObject::StaticClass()));
}

// ---- the play expansion ----

TEST_F(PictureObjectTest, TheSeparateBuildMakesAPictureATextAndASoundInOneChapter) {
  auto o = Object();
  o->SetFilename("Bilder/Strand.jpg");
  o->SetDuration(6000);
  o->SetTrack(2);
  o->SetInternalOffsetTime(500);
  o->TextComponent()->SetText("Strand");
  o->SoundComponent()->SetSoundFilename("Musik/Wellen.mp3");
  AddPanKey(o->PictureComponent()->GetPanning(), 3000);
  o->PictureComponent()->CreateTransparency()->Add()->SetValues(0, 128);

  TSlideShowObjectList* children = o->CreateChildren();
  TParallelSlideShowObject* chapter = ChapterOf(children);
  ASSERT_TRUE(chapter);
  // The chapter takes over the object's place in the show, its track 2 and its offset of 500.
  // Inside the chapter the tracks start anew: picture 0, sound 1, text 2, so the three run side by
  // side.
  EXPECT_EQ(chapter->GetTrack(), 2);
  EXPECT_EQ(chapter->GetInternalOffsetTime(), 500);
  TSlideShowObjectList* parts = chapter->Collection();
  ASSERT_EQ(parts->Count(), 3);
  auto* picture = Find<TExtPicSlideShowObject>(parts);
  auto* text = Find<TTextSlideShowObjectPlayerComponent>(parts);
  auto* sound = Find<TSoundSlideShowObject>(parts);
  ASSERT_TRUE(picture && text && sound);
  EXPECT_EQ(picture, o->FPicture);
  EXPECT_EQ(text, o->FText);
  EXPECT_EQ(sound, o->FSound);
  EXPECT_EQ(picture->GetRawFilename(), "Bilder/Strand.jpg");
  EXPECT_EQ(picture->GetPanning()->Count(), 2);
  ASSERT_TRUE(picture->GetTransparency());
  EXPECT_EQ(picture->GetDuration(), 6000);
  EXPECT_EQ(picture->GetTrack(), 0);
  EXPECT_EQ(sound->GetTrack(), 1);
  EXPECT_EQ(text->GetTrack(), 2);
  EXPECT_EQ(text->GetText(), "Strand");
  EXPECT_TRUE(text->DependsOn(o.get()));
  EXPECT_FALSE(sound->GetUseSoundLength());
  EXPECT_EQ(sound->GetSoundEnd(), seContinuePlaying) << "following its length and ending with a break";
  EXPECT_EQ(sound->GetSoundFileNameRaw(), "Musik/Wellen.mp3");

  // A snapshot: the same list until it is freed, then a new one from the current settings.
  o->TextComponent()->SetText("Anders");
  EXPECT_EQ(o->CreateChildren(), children);
  EXPECT_EQ(text->GetText(), "Strand");
  // From here on children, chapter, picture, text and sound point to freed objects and must not be
  // used. The object clears its own list and its FText field, so those may still be asked.
  o->FreeChildren();
  EXPECT_FALSE(o->Children());
  EXPECT_FALSE(o->FText);
  auto* again = Find<TTextSlideShowObjectPlayerComponent>(ChapterOf(o->CreateChildren())->Collection());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->GetText(), "Anders");
}

// Each row gives the settings first and the expected expansion after them. A collage appears
// exactly when blending is on and the panning has fewer than two keys; a missing picture file does
// not prevent it. In "blending, but panning" the second key rules it out, so picture and text lie
// directly in the chapter.
TEST_F(PictureObjectTest, ExpansionCasesOfBlendingPositionAndSound) {
  struct Case {
    const char* Name;
    bool Blend;
    bool PictureFile;
    bool PanTwoKeys;
    TTextPosition Position;
    bool Placed;  // the caption moved from its default place
    TSoundEnd End;
    bool UseLength;
    // The text depends on the play picture when there is a picture file and the caption was not
    // moved. "blended" gives true; "blended, placed by the user" gives false although both objects
    // share a collage.
    bool Collage;           // a collage holds picture and text
    // The text depends on the picture play object: placed below it, or kept on it at its default
    // place.
    bool TextOnPicture;
    // Only a break combined with following the sound's length changes, to seContinuePlaying. A
    // break without the length stays a break, and a fade-out with the length stays a fade-out.
    TSoundEnd PlayedEnd;
  };
  const Case cases[] = {
      {"blended", true, true, false, tpDesigned, false, seBreak, true, true, true, seContinuePlaying},
      {"blending, but panning", true, true, true, tpDesigned, false, seBreak, true, false, true, seContinuePlaying},
      {"blending without picture", true, false, false, tpDesigned, false, seFadeOut, true, true, false, seFadeOut},
      {"placed by the user", false, true, false, tpDesigned, true, seBreak, false, false, false, seBreak},
      {"blended, placed by the user", true, true, false, tpDesigned, true, seBreak, false, true, false, seBreak},
      {"below the picture", false, true, false, tpBelow, false, seBreak, false, false, true, seBreak},
      {"below, no picture", false, false, false, tpBelow, false, seBreak, true, false, false, seContinuePlaying},
      {"blended below", true, true, false, tpBelow, false, seContinuePlaying, true, true, true, seContinuePlaying},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    auto o = Object();
    o->SetBlendInWithPicture(c.Blend);
    if (c.PictureFile) o->SetFilename("Bilder/Wald.jpg");
    if (c.PanTwoKeys) AddPanKey(o->PictureComponent()->GetPanning(), 2000);
    o->TextComponent()->SetText("Wald");
    o->TextComponent()->SetPosition(c.Position);
    if (c.Placed) o->TextComponent()->SetPlacement(TDoubleRect{0.2, 0.1, 0.8, 0.2});
    o->SoundComponent()->SetSoundFilename("Musik/Vogel.wav");
    o->SoundComponent()->SetSoundEnd(c.End);
    o->SoundComponent()->SetUseSoundLength(c.UseLength);
    // The answer rests on the panning alone: neither the blend setting nor a missing picture file
    // changes it.
    EXPECT_EQ(o->CanBlendInWithPicture(), !c.PanTwoKeys);

    TParallelSlideShowObject* chapter = ChapterOf(o->CreateChildren());
    ASSERT_TRUE(chapter);
    TSlideShowObjectList* parts = chapter->Collection();
    auto* collage = Find<TMergeSlideShowObject>(parts);
    EXPECT_EQ(collage != nullptr, c.Collage);
    // Picture and text move into the collage when there is one, while the sound stays in the
    // chapter. The visible parts are therefore looked up in one list and the sound in the other.
    TSlideShowObjectList* visible = collage ? collage->Collection() : parts;
    auto* picture = Find<TExtPicSlideShowObject>(visible);
    auto* text = Find<TTextSlideShowObjectPlayerComponent>(visible);
    EXPECT_EQ(picture != nullptr, c.PictureFile);
    ASSERT_TRUE(text);
    if (collage) {
      EXPECT_EQ(collage->Collection()->Count(), c.PictureFile ? 2 : 1);
    }
    EXPECT_EQ(picture != nullptr && text->DependsOn(picture), c.TextOnPicture);
    auto* sound = Find<TSoundSlideShowObject>(parts);
    ASSERT_TRUE(sound);
    EXPECT_EQ(sound->GetSoundEnd(), c.PlayedEnd);
    // The sound plays beside what is seen, never after it on the same track.
    for (int32_t i = 0; i < parts->Count(); ++i)
      if (parts->GetSlideShowObject(i) != sound) {
        EXPECT_NE(parts->GetSlideShowObject(i)->GetTrack(), sound->GetTrack());
      }
  }
}

TEST_F(PictureObjectTest, NoTextObjectForAnEmptyOrDisabledCaptionAndNoSoundWithoutAFile) {
  for (bool blend : {false, true}) {
    auto o = Object();
    o->SetBlendInWithPicture(blend);
    o->SetFilename("Bilder/Wald.jpg");
    TSlideShowObjectList* parts = ChapterOf(o->CreateChildren())->Collection();
    EXPECT_FALSE(o->FText);
    EXPECT_FALSE(o->FSound);
    EXPECT_EQ(parts->Count(), 1);
    // The old expansion has to go before the new settings can show: CreateChildren returns the
    // existing list for as long as there is one.
    o->FreeChildren();
    o->TextComponent()->SetText("aus");
    o->TextComponent()->SetEnabled(false);
    parts = ChapterOf(o->CreateChildren())->Collection();
    EXPECT_FALSE(o->FText);
    EXPECT_EQ(parts->Count(), 1);
  }
}

// The object owns its expansion: freeing, assigning or destroying it frees the chapter and the
// play objects, also after the player moved the chapter into an owning list of its own (the
// sanitizers of the dev build report any leak or use after free).
TEST_F(PictureObjectTest, TheObjectFreesItsExpansionWhereverThePlayerPutIt) {
  // A caption below the picture makes the play text depend on the play picture, and the sound file
  // adds the third play object. Freeing thus has to cope with links between the play objects as
  // well as with their number.
  auto fill = [](TPictureSlideShowObject* o) {
    o->SetFilename("Bilder/Strand.jpg");
    o->TextComponent()->SetText("Strand");
    o->TextComponent()->SetPosition(tpBelow);
    o->SoundComponent()->SetSoundFilename("Musik/Wellen.mp3");
  };
  {  // freed with the object
    auto o = Object();
    fill(o.get());
    ASSERT_TRUE(o->CreateChildren());
  }
  {  // freed by an assignment
    auto o = Object();
    fill(o.get());
    ASSERT_TRUE(o->CreateChildren());
    auto other = Object();
    other->SetFilename("Bilder/Berg.png");
    // Assign copies the settings but keeps the object's own components. The old expansion is
    // dropped because it was a snapshot of the settings being replaced.
    o->Assign(other.get());
    EXPECT_FALSE(o->Children());
    EXPECT_EQ(o->GetRawFilename(), "Bilder/Berg.png");
    EXPECT_EQ(o->PictureComponent()->Composite(), o.get());
    EXPECT_TRUE(o->TextComponent()->DependsOn(o->PictureComponent()));
    EXPECT_NE(o->PictureComponent(), other->PictureComponent());
  }
  // As the player expands: the object and its chapter side by side in a chapter of the show;
  // the outer chapter goes first, or the object is taken out and freed first.
  for (bool objectFirst : {false, true}) {
    SCOPED_TRACE(objectFirst);
    TSlideShow show;
    auto* o = New<TPictureSlideShowObject>();
    show.Objects()->Add(o);
    fill(o);
    TSlideShowObjectList* parts = o->CreateChildren();
    auto* outer = New<TParallelSlideShowObject>();
    // Extract takes the object out of the list alive, so that it can move into the new collection.
    show.Objects()->Extract(o);
    show.Objects()->Add(outer);
    TSlideShowObjectList* collection = outer->CreateCollection();
    collection->Add(o);
    // The chapter is now held twice, by the object's child list and by this collection. Whichever
    // goes first must leave the other holder valid, and the chapter must be freed once; the two
    // passes of the loop try both orders.
    collection->Add(parts->GetSlideShowObject(0));
    if (objectFirst) {
      collection->Remove(o);  // the expansion stays in the list, the object keeps its hold
      EXPECT_EQ(collection->Count(), 1);
    }
  }
  {  // an expansion the object built and then freed with the chapter still in the owning list
    TSlideShow show;
    auto* o = New<TPictureSlideShowObject>();
    show.Objects()->Add(o);
    fill(o);
    TSlideShowObject* chapter = o->CreateChildren()->GetSlideShowObject(0);
    auto* outer = New<TParallelSlideShowObject>();
    show.Objects()->Add(outer);
    outer->CreateCollection()->Add(chapter);
    o->FreeChildren();
    EXPECT_EQ(outer->Collection()->Count(), 1) << "the owning list still holds and later frees the chapter";
  }
}

TEST_F(PictureObjectTest, PlayDrawsNothingAndAnswersTheTimeLeft) {
  auto o = Object();
  o->SetDuration(4000);
  o->SetStartTime(1000);
  test::TFakePlayer player;
  player.Time = 2500;
  // The object ends at 1000 + 4000 = 5000, so at time 2500 there are 2500 left.
  EXPECT_EQ(o->Play(&player, false), 2500);
  // The object counts as initialized without any preparing step, since the drawing is left to the
  // play objects of its expansion.
  EXPECT_TRUE(o->Initialized());
  EXPECT_EQ(o->MaxInitializationLevel(), -1);
}

// ---- duration, file names ----

TEST_F(PictureObjectTest, TheMusicFadeStaysOutsideTheStoredDuration) {
  TSlideShow show;
  auto* music = dynamic_cast<TMusicProperties*>(show.BackgroundMusic());
  ASSERT_TRUE(music);
  // The fade counts twice in the durations below, so 1000 here makes a difference of 2000.
  music->BackgroundMusicFadeDuration = 1000;
  auto* o = New<TPictureSlideShowObject>();
  show.Objects()->Add(o);
  EXPECT_EQ(o->GetDuration(), 5000) << "without a sound: the own (default) duration";
  o->SetDuration(6000);
  EXPECT_EQ(o->ObjectDuration(), 6000);

  TSoundSlideShowObjectComponent* sound = o->SoundComponent();
  sound->SetSoundFilename("Musik/Lied.mp3");
  sound->SetSoundDuration(3000);
  sound->SetFadeOutBackgroundMusic(true);
  sound->SetUseSoundLength(false);
  // SetDuration takes off the fades that are in force at the time of the call: 6000 - 2 * 1000
  // stores 4000, and GetDuration adds the 2000 back. The sound settings therefore have to be made
  // before the duration.
  o->SetDuration(6000);
  EXPECT_EQ(o->ObjectDuration(), 4000);
  EXPECT_EQ(o->GetDuration(), 6000);
  sound->SetUseSoundLength(true);
  // While the sound's length is followed, the sound's 3000 replaces the stored 4000 in the sum.
  // The stored value is kept and comes back as soon as the sound has no measured length.
  EXPECT_EQ(o->GetDuration(), 3000 + 2000);
  sound->SetSoundDuration(-1);
  EXPECT_EQ(o->GetDuration(), 4000 + 2000) << "an unmeasured sound: the own duration";
  sound->SetFadeOutBackgroundMusic(false);
  // Without the fade the stored 4000 shows unchanged; the 6000 set earlier is not restored.
  // Setting 6000 again now stores all of it, as there is nothing to take off.
  EXPECT_EQ(o->GetDuration(), 4000);
  o->SetDuration(6000);
  EXPECT_EQ(o->ObjectDuration(), 6000);

  // The expansion's sound lasts as long as the object, fades included.
  sound->SetFadeOutBackgroundMusic(true);
  sound->SetUseSoundLength(false);
  o->SetDuration(6000);
  ASSERT_TRUE(o->CreateChildren());
  ASSERT_TRUE(o->FSound);
  EXPECT_EQ(o->FSound->GetDuration(), 6000);
}

TEST_F(PictureObjectTest, AllFileNamesListPictureSoundAndEffectFilesButOnlyPicturesAreEncryptable) {
  test::TempDir dir("picobj");
  const std::string picture = dir / "Strand.jpg", sound = dir / "Wellen.wav", mask = dir / "Maske.png";
  // One byte is neither a picture nor a sound, so collecting the names cannot depend on decoding
  // the files.
  for (const std::string& f : {picture, sound, mask}) std::ofstream(f) << "x";
  auto o = Object();
  o->SetFilename(picture);
  o->SoundComponent()->SetSoundFilename(sound);
  Ref<TFXMask> fx(New<TFXMask>());
  fx->Settings().FFileName = mask;
  // The mask file is reachable only through an effect in the picture component's tree. The test
  // keeps its own reference to the effect, so that it can read the settings again after the
  // renaming.
  Query<ITree>(o->PictureComponent()->SecondEffectTree())->GetItems()->Add(static_cast<ITreeItem*>(fx.get()));

  auto names = [](const Ref<IStringList>& L) {
    std::vector<std::string> v;
    for (int32_t i = 0; L && i < L->GetCount(); ++i) v.push_back(L->Get(i));
    return v;
  };
  EXPECT_EQ(names(o->GetAllFilenames()), (std::vector<std::string>{picture, sound, mask}));
  EXPECT_EQ(names(o->GetAllRawFilenames()), (std::vector<std::string>{picture, sound, mask}));
  // The sound drops out, but the mask stays in: it is a picture file even though it belongs to an
  // effect.
  EXPECT_EQ(names(o->GetEncryptableFilenames()), (std::vector<std::string>{picture, mask}));

  const std::string moved = dir / "Anderswo.png";
  // The object finds the place that uses the old name by itself: the same call renames the mask
  // inside the effect here and the sound file below.
  o->ChangeFilename(mask, moved);
  EXPECT_EQ(fx->Settings().FFileName, moved);
  o->ChangeFilename(sound, dir / "Meer.wav");
  EXPECT_EQ(o->SoundComponent()->GetSoundFileNameRaw(), dir / "Meer.wav");
  o->AddFilename(dir / "nicht.jpg");
  EXPECT_EQ(o->GetRawFilename(), picture) << "AddFilename does nothing";
  EXPECT_EQ(o->AcceptedFileCount(), 2);
  // With a picture set, the caption is the file name without its folder; the empty object in the
  // first test answers "Bild".
  EXPECT_EQ(o->ObjectCaption(), "Strand.jpg");
}

}  // namespace test_picture_object
