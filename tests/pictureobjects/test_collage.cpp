// The collage: its children merged into one bitmap in play and in the editor's preview, the
// empty collage, the title and the record.
#include "PictureTestUtil.h"
#include "core/Plugins.h"
#include "document/VisibleSlideShowObject.h"
#include "pictureobjects/MergeSlideShowObject.h"
#include "pictureobjects/PicSlideShowObject.h"
#include "platform/Fonts.h"
#include "playerapi/PictureObjectIntf.h"
#include "streams/chunked/KVFStreamWinTypes.h"
#include "streams/chunked/Streams.h"

namespace qb::test {
namespace {

// A visible child that paints its whole target in one colour and counts what is done to it.
class TProbeChild : public TVisibleSlideShowObject {
  QB_CLASS(TProbeChild, TVisibleSlideShowObject)
 public:
  bool Initialized() override { return Prepared; }
  // Remembers the target it was prepared for, so a test can tell into which bitmap a collage drew
  // its child. The player is not used.
  bool InitializeAll(TBitmap32* Dst, IBaseSlideShowPlayer*) override {
    ++Preparations;
    PreparedFor = Dst;
    Prepared = true;
    return true;
  }
  void DeInit() override {
    TVisibleSlideShowObject::DeInit();
    // A release is counted just when something was prepared, so further DeInit calls on an
    // unprepared child do not raise the number.
    if (Prepared) ++Releases;
    Prepared = false;
  }
  bool Draw(TBitmap32* Dst, bool Preview, bool) override {
    ++Draws;
    DrawnPreview = Preview;
    // The whole target is painted, so one pixel read from the middle of the merged bitmap is
    // enough to show that the child was drawn.
    if (Dst) Dst->FillRectS(Dst->BoundsRect(), Color);
    return true;
  }
  // Fully opaque, so the merged pixel can be compared with this exact value and no background
  // mixes in.
  TColor32 Color = 0xFF2080C0u;
  bool Prepared = false, DrawnPreview = false;
  int32_t Preparations = 0, Releases = 0, Draws = 0;
  TBitmap32* PreparedFor = nullptr;
};

// A picture object with components: its expansion is built by the player, not by a collage.
class TComponentsChild : public Implements<TProbeChild, IPictureObject> {
  QB_CLASS(TComponentsChild, TProbeChild)
 public:
  // The tests check how a collage treats a child that has the IPictureObject interface; they need
  // no real expansion, so no list is made.
  TSlideShowObjectList* CreateChildren() override { return nullptr; }
};

class CollageTest : public PictureObjectTest {
 protected:
  // Text is drawn from one known font file, so the result does not depend on the fonts installed
  // on the machine. The setting outlives the fixture, which is why the destructor has to switch
  // back to the system fonts.
  CollageTest() { platform::UseOnlyFontFiles({"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"}); }
  ~CollageTest() override { platform::UseSystemFonts(); }

  // Creates the collage's child list if needed and adds a new child. The returned pointer is
  // borrowed: the child belongs to the collage, and the pointer must not be used after the collage
  // is gone.
  template <class T = TProbeChild>
  static T* AddChild(TMergeSlideShowObject& C) {
    auto* child = New<T>();
    C.CreateCollection()->Add(child);
    return child;
  }
  // Runs the collage's preparation level by level, as the player's workers do.
  static bool Prepare(TMergeSlideShowObject& C, TPicturePlayer& Player) {
    return C.InitializeAll(Player.Paint.get(), &Player);
  }
  // Collects the step IDs of levels 0 to 21 in order. The collage has a single list that is
  // rebuilt for each level, so the IDs must be copied out before the next level is built.
  static std::vector<int32_t> AllStages(TMergeSlideShowObject& C, TPicturePlayer& Player) {
    std::vector<int32_t> ids;
    for (int32_t level = 0; level <= 21; ++level) {
      C.BuildInitializationList(&Player, level);
      for (int32_t i = 0; i < C.InitializationList()->Count(); ++i) ids.push_back(C.InitializationList()->GetItem(i)->ID);
    }
    return ids;
  }
  UnitScope FCollageUnits{&ObjectPluginsUnit, &MergeSlideShowObjectUnit};
};

TEST_F(CollageTest, WithoutChildrenNothingIsPreparedOrPlayedAndTheErrorPictureExplains) {
  Ref<TPicturePlayer> player(New<TPicturePlayer>(400, 300));
  Owned<TMergeSlideShowObject> c(New<TMergeSlideShowObject>());
  c->SetDuration(4000);
  EXPECT_EQ(AllStages(*c, *player), std::vector<int32_t>{});
  c->CreateCollection();  // an empty child list is no different
  EXPECT_EQ(AllStages(*c, *player), std::vector<int32_t>{});
  // Keeps a copy of the target taken before playing; the checks below compare against it, so they
  // do not depend on what the player's bitmap contains at the start.
  Owned<TBitmap32> before = NewOwned<TBitmap32Imp>();
  before->Assign(player->Paint.get());
  // An empty collage still reports its full duration of 4000, so the show's timing holds although
  // the middle of the picture stays untouched.
  EXPECT_EQ(c->Play(player.get(), false), 4000);
  EXPECT_EQ(player->Paint->GetPixel(200, 150), before->GetPixel(200, 150));

  // The error picture: a black frame inset by one pixel, a white frame, and white outlined text
  // in the middle (nothing far above or below it).
  c->DrawErrorPicture(player->Paint.get());
  EXPECT_EQ(player->Paint->GetPixel(0, 0), 0xFFFFFFFFu);
  EXPECT_EQ(player->Paint->GetPixel(1, 1), 0xFF000000u);
  EXPECT_EQ(player->Paint->GetPixel(200, 40), before->GetPixel(200, 40));
  // Counts white pixels in the middle band, 20 pixels away from the sides so that the white frame
  // is not counted. The limit is a loose 100 because the exact number depends on how the glyphs
  // are rendered.
  int32_t white = 0;
  for (int32_t y = 100; y < 200; ++y)
    for (int32_t x = 20; x < 380; ++x) white += player->Paint->GetPixel(x, y) == 0xFFFFFFFFu;
  EXPECT_GT(white, 100);
}

TEST_F(CollageTest, ChildrenAreMergedOnceAndLetGo) {
  Ref<TPicturePlayer> player(New<TPicturePlayer>(200, 100));
  Owned<TMergeSlideShowObject> c(New<TMergeSlideShowObject>());
  c->SetFillBackgroundMode(fbOff);
  TProbeChild* child = AddChild(*c);
  auto* disabled = AddChild(*c);
  disabled->SetEnabled(false);
  auto* expanded = AddChild<TComponentsChild>(*c);
  const std::vector<int32_t> stages = AllStages(*c, *player);
  // A collage with children does have step 3, in contrast to the empty collage above, which has no
  // steps at any level.
  EXPECT_NE(std::find(stages.begin(), stages.end(), 3), stages.end());
  // Drops whatever collecting the steps has left behind, so the counts that follow come from one
  // complete preparation.
  c->DeInit();

  ASSERT_TRUE(Prepare(*c, *player));
  ASSERT_TRUE(c->Bitmap);
  EXPECT_EQ(child->Preparations, 1);
  EXPECT_EQ(child->Draws, 1);
  EXPECT_FALSE(child->DrawnPreview);
  // The pixels are already in the collage's bitmap once the child has been drawn, so the collage
  // lets it go at once and does not hold both in memory.
  EXPECT_EQ(child->Releases, 1);  // the child keeps nothing prepared
  EXPECT_FALSE(child->Prepared);
  EXPECT_EQ(disabled->Draws, 0);
  EXPECT_EQ(expanded->Draws, 0);  // a picture object with components is not merged

  // Children that are all prepared already are not drawn again.
  c->DeInit();
  // The flags are set by hand, without InitializeAll, to imitate children that something else has
  // prepared. The draw count must then stay at the 1 from the first round.
  child->Prepared = expanded->Prepared = true;
  ASSERT_TRUE(Prepare(*c, *player));
  EXPECT_EQ(child->Draws, 1);
}

TEST_F(CollageTest, APathGrowingFromHalfToFullSizeGetsTheFullSizeBitmap) {
  Ref<TPicturePlayer> player(New<TPicturePlayer>(200, 100));
  const struct {
    const char* name;
    std::vector<TDoubleRect> keys;
  } cases[] = {
      {"growing", {{0.25, 0.25, 0.75, 0.75}, {0, 0, 1, 1}}},
      {"shrinking", {{0, 0, 1, 1}, {0.25, 0.25, 0.75, 0.75}}},
      {"still", {{0, 0, 1, 1}}},
  };
  for (const auto& c : cases) {
    Owned<TMergeSlideShowObject> collage(New<TMergeSlideShowObject>());
    collage->SetDuration(2000);
    AddChild(*collage);
    // Removes the default key, so the track holds exactly the keys of the case; they are placed at
    // 0 and 1000 within the duration of 2000.
    collage->GetMoveable()->Clear();
    for (std::size_t i = 0; i < c.keys.size(); ++i) AddKey(collage->GetMoveable(), 1000.0 * i, c.keys[i]);
    collage->BuildInitializationList(player.get(), 3);
    ASSERT_TRUE(collage->Initialize(player->Paint.get(), player.get(), 3)) << c.name;
    ASSERT_TRUE(collage->Bitmap) << c.name;
    // The three cases expect the same size because the largest key in each covers the whole 200 x
    // 100 frame. Sizing by the first key would give the growing path just 100 x 50 and a blurred
    // picture at its end.
    EXPECT_EQ(collage->Bitmap->GetWidth(), 200) << c.name;
    EXPECT_EQ(collage->Bitmap->GetHeight(), 100) << c.name;
    EXPECT_EQ(collage->Bitmap->GetPixel(100, 50), 0xFF2080C0u) << c.name;
  }
}

TEST_F(CollageTest, ANestedCollageIsMergedAsOnePicture) {
  Ref<TPicturePlayer> player(New<TPicturePlayer>(120, 90));
  Owned<TMergeSlideShowObject> outer(New<TMergeSlideShowObject>());
  outer->SetFillBackgroundMode(fbOff);
  auto* inner = AddChild<TMergeSlideShowObject>(*outer);
  inner->SetFillBackgroundMode(fbOff);
  // Three levels: this child is in the inner collage, which is itself a child of the outer one.
  TProbeChild* deep = AddChild(*inner);
  ASSERT_TRUE(Prepare(*outer, *player));
  // The inner collage merged its child into its own bitmap; the outer one did not walk into it.
  EXPECT_EQ(deep->Preparations, 1);
  EXPECT_EQ(deep->Draws, 1);
  // The outer collage must hand its own bitmap to the inner collage, not to the child within it;
  // the child sees a different target.
  EXPECT_NE(deep->PreparedFor, outer->Bitmap.get());
  ASSERT_TRUE(outer->Bitmap);
  // The colour gets here in two steps, from the child into the inner bitmap and from there into
  // the outer one.
  EXPECT_EQ(outer->Bitmap->GetPixel(60, 45), 0xFF2080C0u);
  EXPECT_FALSE(inner->Bitmap);  // let go after it was drawn
}

TEST_F(CollageTest, PreviewDrawsTheChildrenIntoABitmapOfThePreviewsSize) {
  Owned<TMergeSlideShowObject> c(New<TMergeSlideShowObject>());
  Owned<TBitmap32> preview = NewOwned<TBitmap32Imp>();
  preview->SetSize(80, 60);
  // Having nothing to draw counts as success, but the preview still reports that it is not
  // initialised. Both results have to be looked at to tell an empty collage from a prepared one.
  EXPECT_TRUE(c->InitializePreview(preview.get()));  // no children: no bitmap
  EXPECT_FALSE(c->PreviewInitialized());
  TProbeChild* child = AddChild(*c);
  EXPECT_TRUE(c->InitializePreview(preview.get()));
  ASSERT_TRUE(c->Bitmap);
  EXPECT_EQ(c->Bitmap->GetWidth(), 80);
  // In the preview the children are told that they are drawn for a preview; the play test above
  // expects the opposite flag.
  EXPECT_TRUE(child->DrawnPreview);
  EXPECT_TRUE(c->PreviewInitialized());
}

TEST_F(CollageTest, TitleDurationCopiesAndRecords) {
  Owned<TMergeSlideShowObject> c(New<TMergeSlideShowObject>());
  EXPECT_EQ(c->ObjectCaption(), "Collage");
  // The line break of two characters becomes a single space, and the caption uses this cleaned
  // text. As long as the text is empty the caption is "Collage".
  c->SetText("Sommer\r\nin Rom");
  EXPECT_EQ(c->GetText(), "Sommer in Rom");
  EXPECT_EQ(c->ObjectCaption(), "Sommer in Rom");
  TProbeChild* a = AddChild(*c);
  TProbeChild* b = AddChild(*c);
  // The duration is passed on to the children already in the list, so they have to be added before
  // this call for the checks to hold.
  c->SetDuration(6500);
  EXPECT_EQ(a->GetDuration(), 6500);
  EXPECT_EQ(b->GetDuration(), 6500);
  EXPECT_FALSE(c->BitmapFXData()->GetEnabled());
  EXPECT_TRUE(c->HasAlphaFormat());
  EXPECT_EQ(c->GetMediaType(), somMerge);
  EXPECT_EQ(ClassRegistry::GetClass("TMergeSlideShowObject"), &TMergeSlideShowObject::StaticClass());

  Owned<TMergeSlideShowObject> copy(New<TMergeSlideShowObject>());
  copy->Assign(c.get());
  EXPECT_EQ(copy->GetText(), "Sommer in Rom");
  ASSERT_TRUE(copy->Collection());
  // Assign copies the child list as well as the title, so the copy has two children of its own.
  EXPECT_EQ(copy->Collection()->Count(), 2);

  TMemoryStream m;
  {
    Owned<TKVFStreamWinTypes> w = NewOwned<TKVFStreamWinTypes>(&m, ssSimpleStream);
    TPropertyHeader h;
    // The same call prepares the header before saving and before loading, so both sides agree on
    // the record version. The writer is closed before the stream is rewound.
    c->InitHeader(h);
    ASSERT_TRUE(c->SaveToKVFStream(*w, h));
    w->Close();
  }
  m.SetPosition(0);
  Owned<TKVFStreamWinTypes> r = NewOwned<TKVFStreamWinTypes>(&m, ssSimpleStream);
  TPropertyHeader h;
  Owned<TMergeSlideShowObject> back(New<TMergeSlideShowObject>());
  back->InitHeader(h);
  ASSERT_TRUE(back->DoLoadFromKVFStreamV6(*r, h));
  EXPECT_EQ(back->GetText(), "Sommer in Rom");
  EXPECT_FALSE(back->BitmapFXData()->GetEnabled());
}

TEST_F(CollageTest, ACollageAnswersThumbnailQuestionsWithoutAThumbnail) {
  Owned<TMergeSlideShowObject> c(New<TMergeSlideShowObject>());
  AddChild(*c);
  Ref<IThumbnail> thumbnail = Query<IThumbnail>(c->AsIInterface());
  ASSERT_TRUE(thumbnail);
  EXPECT_FALSE(thumbnail->HasThumbnail());
  EXPECT_FALSE(thumbnail->CanCreateThumbnailThreadSave());
  EXPECT_FALSE(thumbnail->CreateThumbnail(nullptr));
  EXPECT_TRUE(thumbnail->IsThumbnailUpToDate(nullptr));
  // Its thumbnail record is an empty sub-chunk; a filled one read with the collage is kept and
  // written back, and the reader stops at the sub-chunk's end either way.
  Owned<TExtPicSlideShowObject> picture(New<TExtPicSlideShowObject>());
  // The checksum marks the filled thumbnail record, so it can be recognised after it has passed
  // through the collage.
  picture->GetThumbnailHelper()->SetCheckSum(4321);
  TMemoryStream m;
  {
    Owned<TKVFStreamWinTypes> w = NewOwned<TKVFStreamWinTypes>(&m, ssSimpleStream);
    ASSERT_TRUE(thumbnail->SaveThumbnailToStream(w.get()));
    ASSERT_TRUE(picture->SaveThumbnailToStream(w.get()));
    // A marker behind the two records: it is read correctly just when the reader has stopped
    // exactly at the end of both sub-chunks, the empty and the filled one.
    w->WriteInteger(0x5EA1);
    w->Close();
  }
  TMemoryStream again;
  {
    m.SetPosition(0);
    Owned<TKVFStreamWinTypes> r = NewOwned<TKVFStreamWinTypes>(&m, ssSimpleStream);
    Owned<TMergeSlideShowObject> back(New<TMergeSlideShowObject>());
    ASSERT_TRUE(back->LoadThumbnailFromToStream(r.get()));
    // The second load replaces the empty record with the filled one. The collage keeps its content
    // for writing but still reports no thumbnail.
    ASSERT_TRUE(back->LoadThumbnailFromToStream(r.get()));
    EXPECT_EQ(r->ReadInteger(), 0x5EA1);
    EXPECT_FALSE(back->HasThumbnail());
    Owned<TKVFStreamWinTypes> w = NewOwned<TKVFStreamWinTypes>(&again, ssSimpleStream);
    // The first save writes the kept record back; after FreeThumbnail the second one writes an
    // empty record. Both go into one stream, in the order in which they are checked below.
    ASSERT_TRUE(back->SaveThumbnailToStream(w.get()));
    back->FreeThumbnail();
    ASSERT_TRUE(back->SaveThumbnailToStream(w.get()));
    w->Close();
  }
  again.SetPosition(0);
  Owned<TKVFStreamWinTypes> r = NewOwned<TKVFStreamWinTypes>(&again, ssSimpleStream);
  Owned<TExtPicSlideShowObject> check(New<TExtPicSlideShowObject>());
  // A real picture object reads the collage's output, so the kept record is proven to be still
  // usable: it yields a helper with the checksum 4321.
  ASSERT_TRUE(check->LoadThumbnailFromToStream(r.get()));
  ASSERT_TRUE(check->ThumbnailHelper);
  EXPECT_EQ(check->ThumbnailHelper->GetCheckSum(), 4321);
  // Frees the helper from the first record, so that the last check depends on the second, empty
  // record alone, which must not create a new one.
  check->FreeThumbnail();
  ASSERT_TRUE(check->LoadThumbnailFromToStream(r.get()));
  EXPECT_FALSE(check->ThumbnailHelper);
}

}  // namespace
}  // namespace qb::test
