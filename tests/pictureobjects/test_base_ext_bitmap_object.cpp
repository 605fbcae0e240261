// The picture-bearing base with pan track, transition, transparency and effects.
#include <gtest/gtest.h>

#include "core/InterfaceFactory.h"
#include "core/Units.h"
#include "core/AfterInitialization.h"
#include "effects/BitmapFX.h"
#include "streams/chunked/Streams.h"
#include "pictureobjects/BaseExtBitmapSlideShowObject.h"
#include "pictureobjects/PlacementProperties.h"
#include "transitions/PictureTransitions.h"
#include "transitions/RandomTransition.h"
#include "streams/chunked/KVFStreamWinTypes.h"
#include "streams/chunked/StreamBase.h"

namespace qb {
namespace {

class BaseExtBitmapObjectTest : public ::testing::Test {
 protected:
  // Gives the caller sole ownership of a fresh picture, so the transition, tracks and effects it
  // holds are released when the test's local goes out of scope.
  static Owned<TBaseExtBitmapSlideShowObject> Picture() {
    return Owned<TBaseExtBitmapSlideShowObject>(New<TBaseExtBitmapSlideShowObject>());
  }
  // Members are initialised before the constructor body runs, so the units below are already up
  // when the list is run, and the list has been run before a test creates its first picture.
  BaseExtBitmapObjectTest() { GetAfterInitialization()->RunList(false); }
  // The effects part makes its effect chains through the interface factory.
  UnitScope FUnits{&InterfaceFactoryUnit, &StreamsUnit, &AfterInitializationUnit, &BitmapFXUnit};
};

TEST_F(BaseExtBitmapObjectTest, NewObjectDefaults) {
  auto o = Picture();
  ASSERT_EQ(o->GetPanning()->Count(), 1);
  EXPECT_EQ(o->GetPanning()->GetItem(0)->GetBounds(), (TDoubleRect{0, 0, 1, 1}));
  EXPECT_EQ(o->GetPanning()->GetItem(0)->Time(), 0);
  EXPECT_EQ(o->GetPlacement(), (TDoubleRect{0, 0, 1, 1}));
  EXPECT_TRUE(o->IsFixedBitmap());
  ASSERT_NE(o->GetTransition(), nullptr);
  // A new picture starts with a random transition, not with none. The record tests depend on this:
  // a null transition after loading shows that the read has replaced the default.
  EXPECT_EQ(o->GetTransition()->ClassName(), "TRandomTransitionPlugin");
  EXPECT_EQ(o->GetTransparency(), nullptr);
  // The transparency track does not exist until CreateTransparency is called, and the interface
  // reports that as null instead of an empty track.
  EXPECT_EQ(Query<ITransparency>(o->AsIInterface())->GetTransparencyTrack(), nullptr);
  // The extended placement record, the transparency property and the effects part answer.
  EXPECT_EQ(Query<IItemGUID>(o->Properties())->GetGUID(), TBaseBitmapExtSlideShowObjectProperties::PropertyGUID);
  EXPECT_TRUE(Query<IHasTransition>(o->Properties()));
  EXPECT_EQ(Query<IItemGUID>(o->TransparencyProperty())->GetGUID(), "{CFCA61E2-5E20-44EE-9DBF-9EAA9BB68C1C}"_guid);
  Ref<IBitmapFXData> fx = Query<IBitmapFXData>(o->AsIInterface());
  ASSERT_TRUE(fx);
  EXPECT_TRUE(fx->GetEnabled());
}

TEST_F(BaseExtBitmapObjectTest, PanningAndRotationMakeThePictureMove) {
  auto o = Picture();
  // This key joins the default one, so the pan track now has two keys with different bounds and
  // the shown part of the picture changes over time.
  TTimeRect* k = o->GetPanning()->Add();
  k->SetTime(1000);
  k->SetBounds(TDoubleRect{0.25, 0.25, 0.75, 0.75});
  EXPECT_FALSE(o->IsFixedBitmap());
  // Going back to the default track makes the picture still again, which is needed so that the
  // rotation below is the sole cause of the next change.
  o->SetPanningToDefault();
  EXPECT_TRUE(o->IsFixedBitmap());
  // One rotated movement key is enough to end the fixed state, although no track has a second key.
  o->GetMoveable()->GetItem(0)->SetRotationAngle(30);
  EXPECT_FALSE(o->IsFixedBitmap());
}

TEST_F(BaseExtBitmapObjectTest, TheObjectOwnsItsTransition) {
  // Replacing frees the previous transition (the leak checker of the test run sees one that is
  // not), and the same transition set again stays.
  auto o = Picture();
  auto* blind = New<TBlindTransitionPlugin>();
  o->SetTransition(blind);
  EXPECT_EQ(o->GetTransition(), blind);
  // Setting the same pointer must neither free nor replace it; a setter that freed the old
  // transition first would be left holding a dangling pointer.
  o->SetTransition(blind);
  EXPECT_EQ(o->GetTransition(), blind);
  o->SetTransition(nullptr);
  EXPECT_EQ(o->GetTransition(), nullptr);
  // The last transition is left in place on purpose: the picture's destructor has to free it,
  // which the leak checker then covers too.
  o->SetTransition(New<TAlphablendingTransitionPlugin>());
}

TEST_F(BaseExtBitmapObjectTest, TransparencyTrackAndItsProperty) {
  GetInterfaceFactory()->RegisterOnDemand(IGUIDList::IID, New<TIGUIDListCreator>(), HInstance());
  auto a = Picture();
  auto b = Picture();
  Ref<IPropertyEquals> eq = Query<IPropertyEquals>(a->TransparencyProperty());
  ASSERT_TRUE(eq);
  // Equals takes the other object, not its property. Two pictures without a track count as equal.
  EXPECT_TRUE(eq->Equals(b->AsIInterface()));
  // Picture b now has a track with a key while a still has none, so the comparison has to handle a
  // missing track on one side and report a difference.
  TTimeInteger* k = b->CreateTransparency()->Add();
  k->SetTime(250);
  k->SetValue(128);
  EXPECT_FALSE(eq->Equals(b->AsIInterface()));
  ASSERT_NE(Query<ITransparency>(b->AsIInterface())->GetTransparencyTrack(), nullptr);
  EXPECT_EQ(Query<ITransparency>(b->AsIInterface())->GetTransparencyTrack()->LastTime(), 250);
  b->FreeTransparency();
  EXPECT_EQ(Query<ITransparency>(b->AsIInterface())->GetTransparencyTrack(), nullptr);
  // Freeing brings back the state without a track, so equality returns as well; no trace of the
  // former key may remain.
  EXPECT_TRUE(eq->Equals(b->AsIInterface()));
}

}  // namespace
}  // namespace qb

namespace qb {
namespace {

// Adds saving and loading to the object fixture. The blind transition is registered for the length
// of a test, because reading a record finds the transition's class through the registry and leaves
// the picture without one if the class is missing.
class BaseExtBitmapRecordTest : public BaseExtBitmapObjectTest {
 protected:
  void SetUp() override { ClassRegistry::RegisterClass(TBlindTransitionPlugin::StaticClass()); }
  void TearDown() override { ClassRegistry::UnRegisterClass(TBlindTransitionPlugin::StaticClass()); }

  // Returns void because ASSERT_TRUE may be used just in functions without a return value; Load
  // hands its result back instead, so that tests can also expect a failure. The writer is
  // destroyed on return, before the caller reads the stream.
  static void Save(TBaseExtBitmapSlideShowObject& O, TMemoryStream& S) {
    Owned<TKVFStreamWinTypes> w = NewOwned<TKVFStreamWinTypes>(&S, ssSimpleStream);
    TPropertyHeader h;
    h.Version = O.PropertyVersion();
    ASSERT_TRUE(O.SaveToKVFStream(*w, h));
  }
  // Rewinds first, so one saved stream can be loaded several times. The file format version is a
  // parameter because parts of the record are read or skipped depending on it, which lets a
  // current record be read as if it were an older one.
  static bool Load(TBaseExtBitmapSlideShowObject& O, TMemoryStream& S, int32_t FileFormatVersion = 0x600) {
    S.SetPosition(0);
    Owned<TKVFStreamWinTypes> r = NewOwned<TKVFStreamWinTypes>(&S, ssSimpleStream);
    // The version has to be set before the load starts, since the reading code asks the stream for
    // it.
    r->SetFileFormatVersion(FileFormatVersion);
    TPropertyHeader h;
    h.Version = O.PropertyVersion();
    return O.DoLoadFromKVFStreamV6(*r, h);
  }
  static void AddKey(TPictureMoveTrack* T, double Time, const TDoubleRect& R) {
    TTimeRect* k = T->Add();
    k->SetTime(Time);
    k->SetBounds(R);
  }
};

TEST_F(BaseExtBitmapRecordTest, RecordRoundTrip) {
  auto a = Picture();
  // This changes the existing first movement key, so with the key added next the track has two
  // keys, the count checked after loading.
  a->SetPlacement(TDoubleRect{0.25, 0.25, 0.75, 0.75});
  AddKey(a->GetMoveable(), 2000, TDoubleRect{0, 0, 0.5, 0.5});
  a->SetMoveTangential(true);
  AddKey(a->GetPanning(), 3000, TDoubleRect{0.5, 0.5, 1, 1});
  auto* blind = New<TBlindTransitionPlugin>();
  blind->SetDuration(777);
  a->SetTransition(blind);
  TTimeInteger* k = a->CreateTransparency()->Add();
  k->SetTime(100);
  k->SetValue(64);
  // Effects are enabled in a new picture, so the stored value has to be false for the check after
  // loading to prove anything.
  a->BitmapFXData()->SetEnabled(false);
  TMemoryStream ms;
  Save(*a, ms);

  auto b = Picture();
  ASSERT_TRUE(Load(*b, ms));
  ASSERT_EQ(b->GetMoveable()->Count(), 2);
  EXPECT_EQ(b->GetPlacement(), (TDoubleRect{0.25, 0.25, 0.75, 0.75}));
  EXPECT_TRUE(b->GetMoveTangential());
  ASSERT_EQ(b->GetPanning()->Count(), 2);
  EXPECT_EQ(b->GetPanning()->GetItem(1)->GetBounds(), (TDoubleRect{0.5, 0.5, 1, 1}));
  ASSERT_NE(b->GetTransition(), nullptr);
  EXPECT_EQ(b->GetTransition()->ClassName(), "TBlindTransitionPlugin");
  EXPECT_EQ(b->GetTransition()->GetDuration(), 777);
  ASSERT_NE(b->GetTransparency(), nullptr);
  // The value is asked for at the exact time of the one stored key, so interpolation plays no part
  // in the result.
  EXPECT_EQ(b->GetTransparency()->GetValueInteger(100), 64);
  EXPECT_FALSE(b->BitmapFXData()->GetEnabled());

  // Before file format $500 the tangential byte is not read; an unregistered transition class
  // leaves the object without one and the rest is still read.
  ClassRegistry::UnRegisterClass(TBlindTransitionPlugin::StaticClass());
  auto c = Picture();
  EXPECT_TRUE(Load(*c, ms, 0x400));
  EXPECT_FALSE(c->GetMoveTangential());
  // Null, and not the random transition c was created with: the read drops the default even when
  // it cannot create the stored class. The transparency and effects checks below show that the
  // parts after it are still reached.
  EXPECT_EQ(c->GetTransition(), nullptr);
  ASSERT_NE(c->GetTransparency(), nullptr);
  EXPECT_FALSE(c->BitmapFXData()->GetEnabled());
  // Restores the registration from SetUp, so that the one removal in TearDown again has its
  // counterpart.
  ClassRegistry::RegisterClass(TBlindTransitionPlugin::StaticClass());
}

TEST_F(BaseExtBitmapRecordTest, AFailedReadLeavesWorkingTracks) {
  auto a = Picture();
  AddKey(a->GetMoveable(), 2000, TDoubleRect{0, 0, 0.5, 0.5});
  AddKey(a->GetPanning(), 3000, TDoubleRect{0.5, 0.5, 1, 1});
  TMemoryStream ms;
  Save(*a, ms);
  // The full length is taken once after saving; the loop derives its cut positions from it, so
  // they follow the record if its size changes.
  const int64_t full = ms.GetSize();
  // Cut inside the base part, inside the tracks, and just before the end.
  for (int64_t cut : {int64_t(40), full / 2, full - 1}) {
    TMemoryStream part;
    part.WriteBuffer(ms.Memory(), cut);
    auto b = Picture();
    EXPECT_FALSE(Load(*b, part)) << cut;
    // At least one key is asked for, not an exact count, because a late cut can come after the two
    // stored keys were read. The rule is that neither track is left empty after a failed load, as
    // the placement is taken from the first movement key.
    EXPECT_GE(b->GetMoveable()->Count(), 1) << cut;
    EXPECT_GE(b->GetPanning()->Count(), 1) << cut;
    (void)b->GetPlacement();
  }
}

}  // namespace
}  // namespace qb

namespace qb {
namespace {

// The older record form (file format 0x305): the inherited parts, the base part, then five
// sub-chunks. OldPath holds the key frames of an old movement path (none: no path).
void WriteOldRecord(TMemoryStream& M, TPictureMoveTrack* OldPath, bool CutBasePart = false) {
  // Writes the fields by position, without names or tags, so the order of the calls is the format.
  // Both ways out close the writer, so the record is finished before the caller rewinds the
  // stream.
  Owned<TKVFStreamWinTypes> w(New<TKVFStreamWinTypes>(&M, ssSimpleStream));
  w->WriteBool(true);
  w->WriteInteger(5000);
  w->WriteInteger(-1);
  w->WriteInteger(0);
  w->WriteString("");
  w->WriteInteger(0);
  w->WriteByte(1);  // keep ratio
  w->WriteByte(pmCenter);
  // Ends the record after the placement mode, just before the four placement numbers, so the
  // reader runs out of data in the middle of the base part.
  if (CutBasePart) {
    w->Close();
    return;
  }
  // Left, top, right and bottom as fractions of the frame: 0.25, 0, 0.75, 0.5 is an area of half
  // the width and half the height, whose size reappears in the first converted movement key.
  for (double v : {0.25, 0.0, 0.75, 0.5}) w->WriteDouble(v);
  w->WriteByte(0);
  w->WriteByte(1);  // fill
  w->WriteCardinal(0xFF102030);
  w->WriteByte(bmOpaque);
  // The optional parts begin with a number that tells whether data follows. Zero means nothing is
  // stored, but the sub-chunk itself must still be there, since the reader expects them in this
  // order.
  w->BeginSubChunk(0);  // transparency
  w->WriteInteger(0);
  w->EndSubChunk();
  w->BeginSubChunk(0);  // pan track: none stored
  w->WriteInteger(0);
  w->EndSubChunk();
  w->BeginSubChunk(0);  // movement track: none stored
  w->WriteInteger(0);
  w->EndSubChunk();
  w->BeginSubChunk(0);  // old movement path
  w->WriteInteger(OldPath ? 1 : 0);
  if (OldPath) {
    ASSERT_TRUE(OldPath->SaveToStream(w.get()));
  }
  w->EndSubChunk();
  w->BeginSubChunk(0);  // transition: none
  w->WriteInteger(0);
  w->EndSubChunk();
  w->Close();
}

TEST_F(BaseExtBitmapRecordTest, OldMovementPathBecomesMovementKeys) {
  Owned<TPictureMoveTrack> path = NewOwned<TPictureMoveTrack>();
  const double centres[3][2] = {{0.5, 0.5}, {0.25, 0.25}, {0.75, 0.75}};
  for (int32_t i = 0; i < 3; ++i) {
    TTimeRect* k = path->Add();
    k->SetTime(i * 1000);
    // The path supplies times and centres. Its size of 0.1 differs from the placement's 0.5, so
    // the checks can tell which of the two the converted keys take.
    k->SetX(centres[i][0]);
    k->SetY(centres[i][1]);
    k->SetWidth(0.1);
    k->SetHeight(0.1);
  }
  TMemoryStream m;
  WriteOldRecord(m, path.get());
  m.SetPosition(0);
  Owned<TKVFStreamWinTypes> r(New<TKVFStreamWinTypes>(&m, ssSimpleStream));
  r->SetFileFormatVersion(0x305);
  auto o = Picture();
  ASSERT_TRUE(o->LoadFromKVFStreamV5(*r));
  // Three keys, not four: the default key of the new picture is replaced by the converted path.
  ASSERT_EQ(o->GetMoveable()->Count(), 3);
  for (int32_t i = 0; i < 3; ++i) {
    const TTimeRect* k = o->GetMoveable()->GetItem(i);
    EXPECT_EQ(k->Stretchmode(), smStretchRatio) << i;
    EXPECT_EQ(k->X(), centres[i][0]) << i;
    // The first key gets its size from the record's placement (0.75 - 0.25 = 0.5, and 0.5 - 0 =
    // 0.5), not from the path. The later keys carry -1 in place of a size of their own.
    EXPECT_EQ(k->Width(), i == 0 ? 0.5 : -1) << i;
    EXPECT_EQ(k->Height(), i == 0 ? 0.5 : -1) << i;
  }
  ASSERT_EQ(o->GetPanning()->Count(), 1);
  // The record stores no pan track, yet the picture ends up with one key that shows the whole
  // picture.
  EXPECT_EQ(o->GetPanning()->GetItem(0)->GetBounds(), (TDoubleRect{0, 0, 1, 1}));
  EXPECT_EQ(o->GetPanning()->GetItem(0)->Stretchmode(), smStretchRatio);
  EXPECT_EQ(o->GetFillColor(), 0xFF102030u);
  EXPECT_EQ(o->GetTransition(), nullptr);
  EXPECT_TRUE(o->BitmapFXData()->GetEnabled());
}

TEST_F(BaseExtBitmapRecordTest, OldRecordWithoutPathOrWithACutBasePart) {
  for (bool cut : {false, true}) {
    TMemoryStream m;
    WriteOldRecord(m, nullptr, cut);
    m.SetPosition(0);
    Owned<TKVFStreamWinTypes> r(New<TKVFStreamWinTypes>(&m, ssSimpleStream));
    r->SetFileFormatVersion(0x305);
    auto o = Picture();
    EXPECT_EQ(o->LoadFromKVFStreamV5(*r), !cut);
    ASSERT_EQ(o->GetMoveable()->Count(), 1) << cut;
    ASSERT_EQ(o->GetPanning()->Count(), 1) << cut;
    // Without a path the stored placement becomes the single movement key. With the cut record the
    // load fails before the placement is complete, so the whole frame remains and nothing half
    // read shows through.
    EXPECT_EQ(o->GetPlacement(), cut ? (TDoubleRect{0, 0, 1, 1}) : (TDoubleRect{0.25, 0, 0.75, 0.5})) << cut;
    if (!cut) {
      EXPECT_EQ(o->GetFillBackgroundMode(), fbOn);
    }
  }
}

}  // namespace
}  // namespace qb
