/*
 * Checks text objects of a slide show from layout to playback, storage and editing, against the
 * real engine drawing into bitmaps in memory. Most tests build an object with the fixture's Object
 * helper, change its settings, prepare it with Initialize against a painting player, then compare
 * return values, rectangles or changed pixels. Font selection and screen resolution are
 * process-wide, so the fixture and the test that alter them also set them back. UnitScope brings
 * up the library units a test depends on, and the document, factory and plug-in tests need theirs
 * before they touch those services.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <ctime>
#include <limits>

#include "FakePlayer.h"
#include "core/AfterInitialization.h"
#include "core/InterfaceFactory.h"
#include "core/Plugins.h"
#include "core/TextCodec.h"
#include "document/DocumentUnit.h"
#include "document/SlideShow.h"
#include "document/SlideShowObjectVariables.h"
#include "document/SlideShowProperties.h"
#include "document/Variables.h"
#include "objects/TextPreviewEditor.h"
#include "objects/TextProperty.h"
#include "objects/TextSlideShowObject.h"
#include "pictureobjects/BaseBitmapSlideShowObject.h"
#include "pictureobjects/TransparencyProperty.h"
#include "platform/Fonts.h"
#include "streams/chunked/StreamBase.h"
#include "streams/chunked/Streams.h"
#include "streams/plugins/TaskInt.h"

namespace test_text_object {

using namespace qb;

namespace {

// Gives the fake player a real bitmap, so that Play has somewhere to draw and a test can look at
// the pixels afterwards.
class TPaintPlayer : public test::TFakePlayer {
 public:
  explicit TPaintPlayer(int32_t W = 320, int32_t H = 240) : Buffer(NewOwned<TBitmap32>()) {
    Buffer->SetSize(W, H);
    // Opaque black is the background value that CountChanged compares against; another clear
    // colour here would make it count the whole bitmap as drawn.
    Buffer->Clear(0xFF000000u);
  }
  TBitmap32* GetPaintBuffer() override { return Buffer.get(); }
  Owned<TBitmap32> Buffer;
};

// Supplies every test of the suite with the same font and with helpers for building an object and
// measuring what was drawn.
class TextObjectTest : public ::testing::Test {
 protected:
  // Pinning one font file keeps measured and drawn sizes independent of the fonts installed on the
  // machine. An object may still name Arial; the name stored in its font is not changed by this.
  void SetUp() override { platform::UseOnlyFontFiles({"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"}); }
  void TearDown() override { platform::UseSystemFonts(); }

  static Owned<TTextSlideShowObject> Object(const std::string& Text) {
    Owned<TTextSlideShowObject> o(New<TTextSlideShowObject>());
    o->SetText(Text);
    return o;
  }
  // Counts pixels that are no longer opaque black. The bitmap must have been cleared to 0xFF000000
  // first, and a pixel painted in exactly that colour goes uncounted, so callers test for zero or
  // for a lower bound instead of an exact number.
  static int CountChanged(TBitmap32& B) {
    int n = 0;
    for (int y = 0; y < B.GetHeight(); ++y)
      for (int x = 0; x < B.GetWidth(); ++x) n += B.GetScanLine(y)[x] != 0xFF000000u;
    return n;
  }
};

// A text object below a picture of the given rectangle.
class TBelowObject : public TTextSlideShowObject {
  QB_CLASS(TBelowObject, TTextSlideShowObject)
 public:
  TRect Picture;

 protected:
  // Ignores the frame and reports the preset rectangle, which lets a test check the arithmetic of
  // CalcTextRect for tpBelow without building a picture dependency.
  bool BelowPictureRect(const TRect&, TRect& P) override {
    P = Picture;
    return true;
  }
};

}  // namespace

TEST_F(TextObjectTest, DefaultsAndScale) {
  auto o = Object("Hallo");
  EXPECT_EQ(o->VectorText()->Font().Name, "Arial");
  EXPECT_EQ(o->VectorText()->Font().Size, 26);
  EXPECT_TRUE(o->VectorText()->Font().Style.Contains(fsBold));
  EXPECT_EQ(o->VectorText()->FontEffect(), feBorder);
  EXPECT_EQ(o->Position(), tpDesigned);
  EXPECT_EQ(o->GetPlacement(), (TDoubleRect{0.25, 0.25, 0.75, 0.75}));
  // The reference frame is 1024 x 768 at 96 pixels per inch: 1920 / 1024 = 1.875, and the
  // reference size itself gives 1.
  EXPECT_FLOAT_EQ(o->ScaleForSize(1920, 1080), 1.875f);
  EXPECT_FLOAT_EQ(o->ScaleForSize(1024, 768), 1.0f);
  TBaseSimpleTextSlideShowObject::SetScreenPixelsPerInch(120);
  // A denser screen lowers the factor in proportion: 1.875 * 96 / 120 = 1.5.
  EXPECT_FLOAT_EQ(o->ScaleForSize(1920, 1080), 1.5f);
  // The resolution is a static setting shared by all text objects, so it has to go back to 96 or
  // the scales expected by later tests would be off.
  TBaseSimpleTextSlideShowObject::SetScreenPixelsPerInch(96);
}

TEST_F(TextObjectTest, TargetRectanglesByPosition) {
  auto o = Object("Unten");
  o->SetPosition(tpBottom);
  // The second argument holds the measured extents of the text. With empty extents a bottom text
  // has no height, so its rectangle collapses onto the lower edge at 300; with a height of 40 it
  // starts at 300 - 40 = 260.
  EXPECT_EQ(o->CalcTextRect(TRect{0, 0, 400, 300}, TFloatRect{}), (TRect{0, 300, 400, 300}));
  EXPECT_EQ(o->CalcTextRect(TRect{0, 0, 400, 300}, TFloatRect{0, 0, 50, 40}), (TRect{0, 260, 400, 300}));
  o->SetPosition(tpMiddle);
  // Middle centres only the upper edge, (300 - 40) / 2 = 130, while the lower edge stays at the
  // end of the frame.
  EXPECT_EQ(o->CalcTextRect(TRect{0, 0, 400, 300}, TFloatRect{0, 0, 50, 40}), (TRect{0, 130, 400, 300}));
  o->SetPosition(tpDesigned);
  o->SetPlacement(TDoubleRect{0.1, 0.2, 0.6, 0.9});
  // A designed text ignores the measured extents and takes its placement as fractions of the
  // frame: 0.1 * 400 = 40, 0.2 * 300 = 60, 0.6 * 400 = 240 and 0.9 * 300 = 270.
  EXPECT_EQ(o->CalcTextRect(TRect{0, 0, 400, 300}, TFloatRect{}), (TRect{40, 60, 240, 270}));

  Owned<TBelowObject> below(New<TBelowObject>());
  below->SetPosition(tpBelow);
  below->Picture = TRect{50, 20, 350, 200};
  // Left and right come from the picture and the top is its lower edge. Without a measured height
  // the rectangle reaches down to the end of the frame; with a height of 60 it ends at 200 + 60 =
  // 260.
  EXPECT_EQ(below->CalcTextRect(TRect{0, 0, 400, 300}, TFloatRect{}), (TRect{50, 200, 350, 300}));
  EXPECT_EQ(below->CalcTextRect(TRect{0, 0, 400, 300}, TFloatRect{0, 0, 80, 60}), (TRect{50, 200, 350, 260}));
  // A tall text moves up so that it ends at the bottom.
  EXPECT_EQ(below->CalcTextRect(TRect{0, 0, 400, 300}, TFloatRect{0, 0, 80, 150}), (TRect{50, 150, 350, 300}));

  // The picture is the object's first dependency that bears a picture: where it is placed in the
  // frame, or where it lies in the full-frame bitmap it was merged into.
  Owned<TTextSlideShowObject> caption(New<TTextSlideShowObject>());
  caption->SetPosition(tpBelow);
  // With no dependency at all there is nothing to be below, and the text gets the whole frame,
  // whatever its height.
  EXPECT_EQ(caption->CalcTextRect(TRect{0, 0, 400, 300}, TFloatRect{0, 0, 80, 40}), (TRect{0, 0, 400, 300}));
  Owned<TBaseBitmapSlideShowObject> picture(New<TBaseBitmapSlideShowObject>());
  caption->AddDependency(picture.get());
  // A picture object without a bitmap stands for the full frame: the text would run from 300 to
  // 340 and is pushed up to 260 to 300.
  EXPECT_EQ(caption->CalcTextRect(TRect{0, 0, 400, 300}, TFloatRect{0, 0, 80, 40}), (TRect{0, 260, 400, 300}))
      << "no picture yet: below the whole frame, moved up to end at the bottom";
  picture->Bitmap = NewOwned<TBitmap32>();
  picture->Bitmap->SetSize(200, 100);
  picture->SetPlacement(TDoubleRect{0, 0, 1, 0.5});
  // The expected rectangle is taken from the picture object itself, so this check covers only how
  // the caption follows it and not how a picture is fitted into its placement.
  const TRect placed = picture->GetTargetRect(400, 300);
  ASSERT_GT(placed.Bottom, 0);
  EXPECT_EQ(caption->CalcTextRect(TRect{0, 0, 400, 300}, TFloatRect{0, 0, 80, 40}),
            (TRect{placed.Left, placed.Bottom, placed.Right, placed.Bottom + 40}));
  picture->CreatePlayHelper();
  // Once merged, the picture's position is read from OriginalImageRect and its placement no longer
  // counts: the text starts at 70, between 10 and 110.
  picture->PlayHelper->MergedWithBackground = true;
  picture->PlayHelper->OriginalImageRect = TRect{10, 20, 110, 70};
  EXPECT_EQ(caption->CalcTextRect(TRect{0, 0, 400, 300}, TFloatRect{}), (TRect{10, 70, 110, 300}));
  // The picture is declared after the caption and is therefore destroyed first, so the link is cut
  // while both objects still exist.
  caption->RemoveDependency(picture.get());
}

TEST_F(TextObjectTest, StagesPrepareAndAnEmptyTextFails) {
  Ref<TPaintPlayer> player(New<TPaintPlayer>());
  // The carriage return separates lines, which is what makes LineCount 2 further down.
  auto o = Object("Zwei\rZeilen");
  // Expected durations: the defaults while the benchmark knows nothing.
  o->BuildInitializationList(player.get(), 1);
  ASSERT_EQ(o->InitializationList()->Count(), 1);
  EXPECT_EQ(o->InitializationList()->GetItem(0)->ID, 1);
  EXPECT_EQ(o->InitializationList()->GetItem(0)->Duration, 200);
  o->BuildInitializationList(player.get(), 2);
  ASSERT_EQ(o->InitializationList()->Count(), 1);
  EXPECT_EQ(o->InitializationList()->GetItem(0)->Duration, 100);
  o->BuildInitializationList(player.get(), -3);  // every stage at once
  EXPECT_EQ(o->InitializationList()->Count(), 2);
  EXPECT_TRUE(o->Initialize(player->Buffer.get(), player.get(), 1));
  EXPECT_EQ(o->VectorText()->LineCount(), 2);
  EXPECT_GT(o->TextRect().Bottom - o->TextRect().Top, 2 * o->VectorText()->LineHeight());
  EXPECT_LE(o->TextRect().Left, 0);
  // The scale follows the size of the bitmap passed to Initialize: 320 / 1024 = 0.3125.
  EXPECT_FLOAT_EQ(o->VectorText()->Scale(), 320 / 1024.0f);
  EXPECT_TRUE(o->Initialize(player->Buffer.get(), player.get(), 2));
  auto empty = Object("");
  // Failure is reported by the first stage already, so a caller must look at its result before
  // going on to the second.
  EXPECT_FALSE(empty->Initialize(player->Buffer.get(), player.get(), 1));

}

TEST_F(TextObjectTest, TheDocumentSettingsChooseTheCharacterPictures) {
  // The three units have to be up before a TSlideShow is created below.
  UnitScope units{&InterfaceFactoryUnit, &StreamsUnit, &DocumentUnit};
  Ref<TPaintPlayer> player(New<TPaintPlayer>());
  // Outside a document: outlines filled per frame, linear resampling.
  auto loose = Object("Ab");
  ASSERT_TRUE(loose->Initialize(player->Buffer.get(), player.get(), 1));
  EXPECT_EQ(loose->VectorText()->CharBitmaps().Count(), 0);
  EXPECT_EQ(loose->VectorText()->BitmapResampler, sfLinear);
  struct Case {
    bool Prerender;
    TStretchFilter Resampler;
  };
  // The two cases differ in both settings at once, and neither resampler is the linear one used
  // without a document, so a setting that is ignored shows up as a wrong value.
  for (const Case c : {Case{false, sfNearest}, Case{true, sfLanczos}}) {
    SCOPED_TRACE(c.Prerender);
    TSlideShow show;
    auto* settings = dynamic_cast<TSlideShowProperties*>(show.Properties());
    ASSERT_TRUE(settings);
    settings->SetPrerenderTextCharacters(c.Prerender);
    settings->SetTextCharResampler(c.Resampler);
    auto* o = New<TTextSlideShowObject>();
    // The object has to be in the slide show before Initialize, because that is how it finds the
    // document's settings; the loose object above shows what it uses otherwise.
    show.Objects()->Add(o);
    o->SetText("Ab");
    ASSERT_TRUE(o->Initialize(player->Buffer.get(), player.get(), 1));
    EXPECT_EQ(o->VectorText()->BitmapResampler, c.Resampler);
    // Prepared character bitmaps must exist exactly when the setting is on, hence the comparison
    // of two truth values instead of a fixed count.
    EXPECT_EQ(o->VectorText()->CharBitmaps().Count() > 0, c.Prerender);
    // The prepared state is dropped while the slide show still exists, since the show goes away at
    // the end of each pass.
    o->DeInit();
  }
}

TEST_F(TextObjectTest, PlayAnswersTheNextChange) {
  Ref<TPaintPlayer> player(New<TPaintPlayer>());
  UnitScope units{&PluginsUnit, &PathTextEffectsUnit, &VectorTextEffectsUnit};
  auto o = Object("Abschied");
  o->SetStartTime(0);
  o->SetDuration(5000);
  TComplexVectorTextEffect set;
  auto out = NewOwned<TSimpleZoomVectorTextEffect>();
  // The closing effect takes the last 1000 of 5000 milliseconds, so it starts at 4000, the moment
  // the expected answers below count down to.
  out->SetDuration(1000);
  set.SetBlendOutTextEffect(std::move(out));
  o->SetComplexVectorTextEffect(&set);
  ASSERT_TRUE(o->Initialize(player->Buffer.get(), player.get(), 1));
  ASSERT_TRUE(o->Initialize(player->Buffer.get(), player.get(), 2));
  for (int32_t t : {0, 1500, 3999}) {
    player->Time = t;
    // Play returns how many milliseconds the picture will stay as it is. Before the closing effect
    // that is the time left until 4000: 4000 at 0, 2500 at 1500 and 1 at 3999.
    EXPECT_EQ(o->Play(player.get(), false), 4000 - t) << t;
  }
  EXPECT_GT(CountChanged(*player->Buffer), 50);
  for (int32_t t : {4001, 4500, 4999}) {
    player->Time = t;
    // While the effect runs the picture changes continuously, and -1 says that no resting time can
    // be given.
    EXPECT_EQ(o->Play(player.get(), false), -1) << t;
  }

  // Transparency 0: nothing drawn, but the time until the transparency changes.
  Ref<TPaintPlayer> dark(New<TPaintPlayer>());
  auto hidden = Object("Unsichtbar");
  hidden->SetStartTime(0);
  hidden->SetDuration(10000);
  TTransparencyTrack* track = hidden->CreateTransparency();
  // The value stays at 0 from time 0 to 3000 and reaches 255 at 4000, so the first visible change
  // begins at 3000.
  for (auto [time, value] : {std::pair{0, 0}, std::pair{3000, 0}, std::pair{4000, 255}}) {
    TTimeInteger* k = track->Add();
    k->SetTime(time);
    k->SetValues(0, value);
    k->SetValueType(tvtEdge);
  }
  ASSERT_TRUE(hidden->Initialize(dark->Buffer.get(), dark.get(), 1));
  dark->Time = 1000;
  // 3000 - 1000 = 2000: a hidden text still has to say when it is needed again, or the player
  // would have no time at which to call it next.
  EXPECT_EQ(hidden->Play(dark.get(), false), 2000);
  EXPECT_EQ(CountChanged(*dark->Buffer), 0);
  // Without effects and changes: the rest of the duration.
  auto plain = Object("Ruhig");
  plain->SetStartTime(0);
  plain->SetDuration(3000);
  ASSERT_TRUE(plain->Initialize(dark->Buffer.get(), dark.get(), 1));
  // The player's time is still 1000, so 3000 - 1000 = 2000 milliseconds of the duration are left.
  EXPECT_EQ(plain->Play(dark.get(), false), 2000);
}

TEST_F(TextObjectTest, RecordRoundTripsAndOldRecordsResetTheDirection) {
  UnitScope units{&PluginsUnit, &PathTextEffectsUnit, &VectorTextEffectsUnit};
  auto o = Object("Gespeichert");
  // The values set here differ from those of a new object, so that the loaded copy can only have
  // them from the record.
  o->VectorText()->FontColor = 0xFF112233u;
  o->SetPosition(tpTop);
  o->SetTextPathRotation(tprCharTangential);
  o->FTextRotationCenter = trcText;
  o->CreateDefaultEffect();
  o->CreateTransparency()->Add()->SetValues(0, 128);
  TMemoryStream ms;
  {
    Owned<TKVFStreamWinTypes> w = NewOwned<TKVFStreamWinTypes>(&ms, ssSimpleStream);
    Owned<TPropertyHeader> h = NewOwned<TPropertyHeader>();
    ASSERT_TRUE(o->SaveToKVFStream(*w, *h));
  }
  // Rewinds the stream itself, so one record can be loaded several times and into different
  // objects.
  auto load = [&](TMemoryStream& S, TTextSlideShowObject& Into) {
    S.SetPosition(0);
    Owned<TKVFStreamWinTypes> r = NewOwned<TKVFStreamWinTypes>(&S, ssSimpleStream);
    Owned<TPropertyHeader> h = NewOwned<TPropertyHeader>();
    return Into.DoLoadFromKVFStreamV6(*r, *h);
  };
  auto back = Object("x");
  ASSERT_TRUE(load(ms, *back));
  EXPECT_EQ(back->GetText(), "Gespeichert");
  EXPECT_EQ(back->VectorText()->FontColor, 0xFF112233u);
  EXPECT_EQ(back->Position(), tpTop);
  EXPECT_EQ(back->TextPathRotation(), tprCharTangential);
  EXPECT_EQ(back->FTextRotationCenter, trcText);
  ASSERT_TRUE(back->GetComplexVectorTextEffect());
  EXPECT_EQ(back->GetComplexVectorTextEffect()->Caption(), "Alphablending");
  ASSERT_TRUE(back->GetTransparency());
  EXPECT_EQ(back->MoveBounds()->Count(), 1);
  EXPECT_NE(back->VectorText()->TextDirection(), tidUndefined);

  // The same record with its first sub-chunk at version 0.
  std::vector<uint8_t> bytes(static_cast<const uint8_t*>(ms.Memory()),
                             static_cast<const uint8_t*>(ms.Memory()) + ms.GetSize());
  const std::u16string text = u"Gespeichert";
  const auto* needle = reinterpret_cast<const uint8_t*>(text.data());
  // The record keeps the text as UTF-16, so its position is found by comparing raw bytes: 11
  // characters are a needle of 22 bytes.
  auto at = std::search(bytes.begin(), bytes.end(), needle, needle + text.size() * 2);
  ASSERT_NE(at, bytes.end());
  // Two words of four bytes stand before the characters, first the version and then the character
  // count, so the version begins 8 bytes before the match.
  const size_t version = static_cast<size_t>(at - bytes.begin()) - 8;  // before the count: the version word
  int32_t v;
  // Copied out byte by byte because the word may lie at an address that is not aligned for an
  // integer.
  std::memcpy(&v, &bytes[version], 4);
  // Guards the patch below: if the layout of the record changes, the test stops here instead of
  // overwriting some other field.
  ASSERT_EQ(v, 1);
  // Clearing one byte is enough, since the value 1 sits entirely in the lowest byte, which comes
  // first in the stream.
  bytes[version] = 0;
  TMemoryStream old;
  old.WriteBuffer(bytes.data(), static_cast<int32_t>(bytes.size()));
  auto fromOld = Object("x");
  ASSERT_TRUE(load(old, *fromOld));
  EXPECT_EQ(fromOld->VectorText()->TextDirection(), tidUndefined);

  // A record without an effect set clears the set the object had.
  auto bare = Object("ohne");
  TMemoryStream none;
  {
    Owned<TKVFStreamWinTypes> w = NewOwned<TKVFStreamWinTypes>(&none, ssSimpleStream);
    Owned<TPropertyHeader> h = NewOwned<TPropertyHeader>();
    ASSERT_TRUE(bare->SaveToKVFStream(*w, *h));
  }
  // Makes sure there is a set to lose; without it the checks after the load would pass even if
  // loading left old values in place.
  ASSERT_TRUE(back->GetComplexVectorTextEffect());
  ASSERT_TRUE(load(none, *back));
  EXPECT_FALSE(back->GetComplexVectorTextEffect());
  EXPECT_FALSE(back->GetTransparency());
}

TEST_F(TextObjectTest, TextPropertyStoresComparesAndReports) {
  UnitScope units{&InterfaceFactoryUnit};
  // The property hands out its sheets as an IGUIDList made by the factory, so a creator for that
  // interface is registered before GetPropertySheets is called.
  GetInterfaceFactory()->RegisterOnDemand(IGUIDList::IID, New<TIGUIDListCreator>(), HInstance());
  auto o = Object("Eigenschaft");
  Ref<IProperty> p = o->TextProperty();
  ASSERT_TRUE(p);
  // The interface is first cast to TCustomProperty and from there to the concrete class, whose
  // methods for streams and comparison are used below.
  auto* tp = dynamic_cast<TTextProperty*>(static_cast<TObject*>(dynamic_cast<TCustomProperty*>(p.get())));
  ASSERT_TRUE(tp);
  EXPECT_EQ(tp->GetGUID(), TTextProperty::PropertyGUID);
  EXPECT_GE(tp->GetPropertySheets()->IndexOf(TTextProperty::TextSheetGUID), 0);
  TMemoryStream ms;
  {
    Owned<TKVFStreamWinTypes> w = NewOwned<TKVFStreamWinTypes>(&ms, ssSimpleStream);
    Owned<TPropertyHeader> h = NewOwned<TPropertyHeader>();
    ASSERT_TRUE(tp->SaveToStream(w.get(), *h));
  }
  ms.SetPosition(0);
  {
    Owned<TKVFStreamWinTypes> r = NewOwned<TKVFStreamWinTypes>(&ms, ssSimpleStream);
    // Starts at a value that is not expected, so that the 0 checked afterwards must have been read
    // from the stream.
    int32_t version = -1;
    r->BeginReadSubChunk(version);
    EXPECT_EQ(version, 0);
    EXPECT_EQ(r->ReadWidestring(), u"Eigenschaft");
    // The end of the sub-chunk follows directly after the text: a field added to the record
    // without a new version would be noticed here.
    EXPECT_TRUE(r->SubChunkEnd());
  }
  auto other = Object("anders");
  ms.SetPosition(0);
  {
    Ref<IProperty> op = other->TextProperty();
    auto* otp = dynamic_cast<TTextProperty*>(dynamic_cast<TCustomProperty*>(op.get()));
    Owned<TKVFStreamWinTypes> r = NewOwned<TKVFStreamWinTypes>(&ms, ssSimpleStream);
    Owned<TPropertyHeader> h = NewOwned<TPropertyHeader>();
    ASSERT_TRUE(otp->LoadFromStream(r.get(), *h));
  }
  EXPECT_EQ(other->GetText(), "Eigenschaft");
  // Equals takes the other object, not its property, and fetches the text to compare from there.
  EXPECT_TRUE(tp->Equals(other->AsIInterface()));
  other->SetText("eigenschaft");
  EXPECT_FALSE(tp->Equals(other->AsIInterface()));  // exact comparison
  EXPECT_EQ(UpdateItemMoreSet(uimTextChanged), 4096u);
}

TEST_F(TextObjectTest, VariablesAreExpandedBeforeLayout) {
  UnitScope units{&InterfaceFactoryUnit, &AfterInitializationUnit, &SlideShowObjectVariablesUnit};
  Ref<IVariableList> list(static_cast<IVariableList*>(New<TVariableList>()));
  // The variable list must be in the factory before the deferred initialization runs in the next
  // line, and both must be done before an object with a placeholder is prepared.
  GetInterfaceFactory()->RegisterSingleton(IVariableList::IID, list.get(), HInstance());
  GetAfterInitialization()->RunList(false);
  Ref<TPaintPlayer> player(New<TPaintPlayer>(600, 200));
  auto o = Object("%datum%");
  ASSERT_TRUE(o->Initialize(player->Buffer.get(), player.get(), 1));
  const std::u16string shown = o->VectorText()->Text();
  EXPECT_EQ(shown.find(u'%'), std::u16string::npos);
  const std::time_t now = std::time(nullptr);
  std::tm tm{};
  localtime_r(&now, &tm);
  // Only the year is looked for, because the order and form of day and month are not fixed by this
  // test; tm_year counts from 1900.
  EXPECT_NE(Utf16ToUtf8(shown).find(std::to_string(tm.tm_year + 1900)), std::string::npos) << Utf16ToUtf8(shown);
  EXPECT_EQ(o->GetText(), "%datum%");  // the stored text keeps the placeholder
  // What is drawn is the date: the same picture as a text that holds the date itself.
  auto literal = Object(Utf16ToUtf8(shown));
  Ref<TPaintPlayer> other(New<TPaintPlayer>(600, 200));
  ASSERT_TRUE(literal->Initialize(other->Buffer.get(), other.get(), 1));
  o->Play(player.get(), false);
  literal->Play(other.get(), false);
  // Without this lower bound two empty bitmaps would pass the comparison of the rows below.
  EXPECT_GT(CountChanged(*player->Buffer), 100);
  for (int y = 0; y < 200; ++y)
    ASSERT_TRUE(std::equal(player->Buffer->GetScanLine(y), player->Buffer->GetScanLine(y) + 600,
                           other->Buffer->GetScanLine(y)));
}

namespace {

// The older record (file format 0x305): the inherited parts, the text as a byte string and the
// format fields, then five sub-chunks: transparency, path with the rotation centre, an unused
// one, an old movement path, the effect set.
void WriteOldTextRecord(TMemoryStream& M, TMovementPathTrack* OldPath, bool WithEffects, bool Cut = false) {
  Owned<TKVFStreamWinTypes> w(New<TKVFStreamWinTypes>(&M, ssSimpleStream));
  w->WriteBool(true);
  // The duration in milliseconds, checked after loading.
  w->WriteInteger(5000);
  w->WriteInteger(-1);
  w->WriteInteger(0);
  w->WriteString("");
  w->WriteInteger(0);
  // The literal is split before the e because a hexadecimal escape takes in every hex digit that
  // follows, and e is one: joined together it would be read as the single escape DFE.
  w->WriteAnsiString("Gr\xFC\xDF" "e");  // "Grüße" in Windows-1252
  TFont f;
  f.Name = "DejaVu Sans";
  f.Size = 30;
  w->WriteFont(f);
  w->WriteCardinal(0xFF00FF00u);
  w->WriteCardinal(0xFF0000FFu);
  w->WriteByte(fe3D);
  w->WriteByte(taRightJustify);
  w->WriteBool(false);
  w->WriteByte(tpBottom);
  w->WriteDoubleRect(TDoubleRect{0.1, 0.2, 0.3, 0.4});
  w->BeginSubChunk(0);  // transparency: none
  w->EndSubChunk();
  w->BeginSubChunk(0);  // path: none
  w->EndSubChunk();
  w->BeginSubChunk(0);  // unused
  // The reader has to step over this content, otherwise the movement path and the effect set
  // behind it would not be found.
  w->WriteInteger(77);
  w->EndSubChunk();
  w->BeginSubChunk(0);
  if (OldPath) {
    ASSERT_TRUE(OldPath->SaveToStream(w.get()));
  }
  if (Cut) {
    // Leaves the fourth sub-chunk without its regular end and then removes the last 6 bytes, so
    // the data stops inside the old path and the effect set is never written.
    w->Close();
    M.SetSize(M.GetSize() - 6);
    return;
  }
  w->EndSubChunk();
  w->BeginSubChunk(0);
  if (WithEffects) {
    TComplexVectorTextEffect set;
    set.SetCaption("alt");
    ASSERT_TRUE(set.SaveToStream(*w));
  }
  w->EndSubChunk();
  w->Close();
}

// The editor's plug-in for entering a text: its menu item stands for the object's task.
class TEnterTextTaskPlugin : public Implements<TInterfacedPlugin, ITask, ITaskInfo> {
  QB_CLASS(TEnterTextTaskPlugin, TInterfacedPlugin)
 public:
  Guid GetID() override { return TextEnterTask; }
  TTaskCapabilities GetCapabilities() override { return {tcExecuteDialog}; }
  bool Execute(TTaskCapability, IInterface*) override { return false; }
  std::string GetDescription() override { return {}; }
  std::string GetCaption() override { return "Eingabe"; }
  Ref<IGUIDList> QuerySubTasks() override { return nullptr; }
  // Answers for the menu item alone and refuses other kinds of information. The cast below depends
  // on that check, because InfoID is what tells which record Info points to.
  bool QueryTaskInfo(const Guid&, TTaskInformation InfoID, TTaskInfoBuffer* Info) override {
    if (InfoID != tiMenuItem) return false;
    TTaskMenuItemInfoV1& item = static_cast<TTaskInfoMenuItem*>(Info)->Item;
    item.Caption = "Eingabe";
    item.SmallImageIndex = 12;
    item.GroupID = 3;
    item.ExecutionPreference = tcExecuteDialog;
    return true;
  }
};

// The menu item of the entering task comes from the task plug-in registered for it, under the
// object's own caption.
TEST_F(TextObjectTest, TheRegisteredEnteringTaskFillsTheMenuItem) {
  UnitScope units{&InterfaceFactoryUnit, &PluginsUnit, &PathTextEffectsUnit, &VectorTextEffectsUnit};
  Owned<TTextSlideShowObject> o(New<TTextSlideShowObject>());
  TTaskInfoMenuItem item;
  // The caller states the size of its record; the object refuses a query whose size does not fit.
  item.Size = sizeof(TTaskInfoMenuItem);
  ASSERT_TRUE(o->QueryTaskInfo(TextEnterTask, tiMenuItem, &item));
  EXPECT_EQ(item.Item.GroupID, 0) << "no plug-in registered: the caption alone";
  Plugins()->RegisterPlugin(TEnterTextTaskPlugin::StaticClass());
  TTaskInfoMenuItem filled;
  filled.Size = sizeof(TTaskInfoMenuItem);
  ASSERT_TRUE(o->QueryTaskInfo(TextEnterTask, tiMenuItem, &filled));
  Plugins()->UnregisterPlugin(TEnterTextTaskPlugin::StaticClass());
  // The plug-in offers Eingabe as caption, but the object's own text wins; image, group and
  // preferred execution are taken over from the plug-in.
  EXPECT_EQ(filled.Item.Caption, "Text eingeben");
  EXPECT_EQ(filled.Item.SmallImageIndex, 12);
  EXPECT_EQ(filled.Item.GroupID, 3);
  EXPECT_EQ(filled.Item.ExecutionPreference, tcExecuteDialog);
}

}  // namespace

TEST_F(TextObjectTest, OlderRecordsLoadWithTheirOldMovementPath) {
  UnitScope units{&PluginsUnit, &PathTextEffectsUnit, &VectorTextEffectsUnit};
  Owned<TMovementPathTrack> path = NewOwned<TMovementPathTrack>();
  // Each row holds time, horizontal centre, vertical centre and rotation angle of one key frame.
  const double keys[3][4] = {{0, 0.5, 0.25, 0}, {1000, 0.2, 0.7, 30}, {2500, 0.9, 0.1, -45}};
  for (const auto& k : keys) {
    TTimeRect* r = path->Add();
    r->SetTime(k[0]);
    r->SetX(k[1]);
    r->SetY(k[2]);
    r->SetRotationAngle(k[3]);
    r->SetWidth(0.3);
    r->SetHeight(0.3);
  }
  // The cases are a path with effects, neither of the two, and a path cut off in the middle. Only
  // the last one must be refused.
  struct Case {
    TMovementPathTrack* OldPath;
    bool Effects, Cut, Loads;
  };
  for (const Case c : {Case{path.get(), true, false, true}, Case{nullptr, false, false, true},
                       Case{path.get(), false, true, false}}) {
    TMemoryStream m;
    WriteOldTextRecord(m, c.OldPath, c.Effects, c.Cut);
    m.SetPosition(0);
    Owned<TKVFStreamWinTypes> r(New<TKVFStreamWinTypes>(&m, ssSimpleStream));
    // The stream carries no version of its own here, so the reader is told which format it is
    // dealing with before loading starts.
    r->SetFileFormatVersion(0x305);
    auto o = Object("neu");
    // Gives the object an effect set beforehand, so that the case without effects shows that
    // loading removes it.
    o->CreateDefaultEffect();
    ASSERT_EQ(o->LoadFromKVFStreamV5(*r), c.Loads);
    // Also holds for the damaged record: a failed load must not leave the object without a key
    // frame, since its placement is stored in the first one.
    EXPECT_GE(o->MoveBounds()->Count(), 1);
    if (!c.Loads) continue;
    // The byte string is converted from Windows-1252, so the two special characters come back as
    // UTF-8.
    EXPECT_EQ(o->GetText(), "Grüße");
    EXPECT_EQ(o->VectorText()->Font().Size, 30);
    EXPECT_EQ(o->VectorText()->FontColor, 0xFF00FF00u);
    EXPECT_EQ(o->VectorText()->FontEffect(), fe3D);
    EXPECT_EQ(o->VectorText()->Alignment(), taRightJustify);
    EXPECT_FALSE(o->VectorText()->AntiAliasing);
    EXPECT_EQ(o->Position(), tpBottom);
    EXPECT_EQ(o->GetDuration(), 5000);
    EXPECT_EQ(static_cast<bool>(o->GetComplexVectorTextEffect()), c.Effects);
    if (!c.OldPath) {
      // No old path: the placement stands as the single key frame.
      ASSERT_EQ(o->MoveBounds()->Count(), 1);
      // The left and right edges 0.1 and 0.3 are kept as centre 0.2 and width 0.2 and turned back
      // into edges, which may change the last binary digits; the exact comparison used elsewhere
      // would be too strict.
      const TDoubleRect p = o->GetPlacement();  // through centre and size: within rounding
      EXPECT_NEAR(p.Left, 0.1, 1e-12);
      EXPECT_NEAR(p.Top, 0.2, 1e-12);
      EXPECT_NEAR(p.Right, 0.3, 1e-12);
      EXPECT_NEAR(p.Bottom, 0.4, 1e-12);
      continue;
    }
    ASSERT_EQ(o->MoveBounds()->Count(), 3);
    for (int32_t i = 0; i < 3; ++i) {
      const TTimeRect* k = o->MoveBounds()->GetItem(i);
      EXPECT_EQ(k->Time(), keys[i][0]) << i;  // the key frames keep their times
      EXPECT_EQ(k->X(), keys[i][1]) << i;
      EXPECT_EQ(k->Y(), keys[i][2]) << i;
      EXPECT_EQ(k->RotationAngle(), keys[i][3]) << i;
      EXPECT_EQ(k->Width(), i == 0 ? keys[0][1] : -1) << i;
      EXPECT_EQ(k->Height(), i == 0 ? keys[0][2] : -1) << i;
    }
  }
}

TEST_F(TextObjectTest, CaptionsModifiersAssignAndExpand) {
  UnitScope units{&PluginsUnit, &PathTextEffectsUnit, &VectorTextEffectsUnit};
  auto o = Object("Hallo Welt");
  EXPECT_EQ(o->ObjectCaption(), "Hallo Welt");
  EXPECT_EQ(o->ObjectDescription(), "Text: Hallo Welt");
  EXPECT_EQ(TTextSlideShowObject::StaticClass().Caption(), "Text");
  EXPECT_EQ(o->GetMediaType(), somText);
  EXPECT_EQ(o->GetPropertyFrameClassName(), "TTextSlideShowObjectPropertyFrame");
  EXPECT_EQ(TTextSlideShowObject::SortOrder(), 9);
  EXPECT_TRUE(o->GetProperties() & (1u << sopStandardText));
  EXPECT_TRUE(o->GetProperties() & (1u << sopTransparency));
  // Returns three bits of the modifier word, 0x200, 0x10 and 0x08, and masks the others out. It
  // uses EXPECT because ASSERT cannot be used in a function that returns a value.
  auto modifiers = [](TTextSlideShowObject& X) {
    uint16_t m = 0;
    int32_t need = 0;
    EXPECT_EQ(X.QueryInformation(soiModifiers, &m, 2, &need), soirOK);
    return m & 0x218;
  };
  // A text without effects and with a single key frame sets 0x10 alone. The default effect and a
  // second key frame add the other two, and an empty text sets none.
  EXPECT_EQ(modifiers(*o), 0x10);
  o->CreateDefaultEffect();
  TTimeRect* k = o->MoveBounds()->Add();
  k->SetTime(2000);
  k->SetBounds(TDoubleRect{0, 0, 0.5, 0.5});
  EXPECT_EQ(modifiers(*o), 0x218);
  auto empty = Object("");
  EXPECT_EQ(empty->ObjectCaption(), "Text");
  EXPECT_EQ(modifiers(*empty), 0);

  // A copy holds its own effect set, transparency and path.
  o->SetTextPathRotation(tprChar);
  o->FTextRotationCenter = trcText;
  o->CreateTransparency()->Add()->SetValues(0, 99);
  o->VectorText()->BorderColor = 0xFF445566u;
  o->SetPosition(tpMiddle);
  auto copy = Object("x");
  copy->Assign(o.get());
  EXPECT_EQ(copy->GetText(), "Hallo Welt");
  EXPECT_EQ(copy->VectorText()->BorderColor, 0xFF445566u);
  EXPECT_EQ(copy->Position(), tpMiddle);
  EXPECT_EQ(copy->TextPathRotation(), tprChar);
  EXPECT_EQ(copy->FTextRotationCenter, trcText);
  ASSERT_EQ(copy->MoveBounds()->Count(), 2);
  EXPECT_EQ(copy->MoveBounds()->GetItem(1)->Time(), 2000);
  ASSERT_TRUE(copy->GetComplexVectorTextEffect());
  // Different addresses prove that the copy does not share the set; editing the copy must not
  // alter the original, and the same goes for the transparency below.
  EXPECT_NE(copy->GetComplexVectorTextEffect(), o->GetComplexVectorTextEffect());
  ASSERT_TRUE(copy->GetTransparency());
  EXPECT_NE(copy->GetTransparency(), o->GetTransparency());

  // The document reaches the tracks through type-free views (duration scaling), the editor the
  // transparency through its property.
  Ref<IBitmapObject> moving = Query<IBitmapObject>(o->AsIInterface());
  ASSERT_TRUE(moving);
  moving->GetMovementTrack()->Scale(1.5f);
  // The key frame at 2000 moves to 2000 * 1.5 = 3000, which shows that the view works on the
  // object's own track and not on a copy.
  EXPECT_EQ(o->MoveBounds()->GetItem(1)->Time(), 3000);
  Ref<ITransparency> transparency = Query<ITransparency>(copy->AsIInterface());
  ASSERT_TRUE(transparency && transparency->GetTransparencyTrack());
  copy->FreeTransparency();
  // The interface asks the object anew each time: the track existed a moment ago, and after being
  // freed it is reported as absent through the same reference.
  EXPECT_FALSE(transparency->GetTransparencyTrack());
  ASSERT_TRUE(o->TransparencyProperty());
  EXPECT_TRUE(dynamic_cast<TSlideShowObjectTransparencyProperty*>(o->TransparencyProperty().get()));
  // Editor tasks: entering the text is the default task.
  UnitScope factory{&InterfaceFactoryUnit};
  GetInterfaceFactory()->RegisterOnDemand(IGUIDList::IID, New<TIGUIDListCreator>(), HInstance());
  Ref<IGUIDList> tasks = o->QueryTasks();
  for (const Guid& g : {TextDefaultTask, TextEnterTask, TextTransparencyTask, TextTransparencySheetTask})
    EXPECT_GE(tasks->IndexOf(g), 0);
  EXPECT_TRUE(o->SupportsTask(TextDefaultTask));
  TTaskInfoGuid info;
  info.Size = sizeof(TTaskInfoGuid);
  ASSERT_TRUE(Query<ITaskInfo>(o->AsIInterface())->QueryTaskInfo(TextEnterTask, tiDefaultTask, &info));
  EXPECT_EQ(info.Value, TextDefaultTask);
  // A size that does not match the record makes the query fail, although the same query succeeded
  // just before.
  info.Size = 19;
  EXPECT_FALSE(o->QueryTaskInfo(TextEnterTask, tiDefaultTask, &info));
  // Menu item and small image: only the entering task has them, and only for a whole record.
  TTaskInfoMenuItem item;
  item.Size = sizeof(TTaskInfoMenuItem);
  EXPECT_FALSE(o->QueryTaskInfo(TextDefaultTask, tiMenuItem, &item));
  // A refused query leaves the caller's record untouched.
  EXPECT_TRUE(item.Item.Caption.empty());
  ASSERT_TRUE(o->QueryTaskInfo(TextEnterTask, tiMenuItem, &item));
  EXPECT_EQ(item.Item.Caption, "Text eingeben");
  TTaskInfoIcon icon;
  icon.Size = sizeof(TTaskInfoIcon);
  EXPECT_FALSE(o->QueryTaskInfo(TextDefaultTask, tiSmallIcon, &icon));
  ASSERT_TRUE(o->QueryTaskInfo(TextEnterTask, tiSmallIcon, &icon));
  EXPECT_EQ(icon.Index, 46);
  icon.Size = 4;
  icon.Index = -1;
  EXPECT_FALSE(o->QueryTaskInfo(TextEnterTask, tiSmallIcon, &icon));
  // A missing record is refused like one of the wrong size; the -1 set above must survive both
  // calls.
  EXPECT_FALSE(o->QueryTaskInfo(TextEnterTask, tiSmallIcon, nullptr));
  EXPECT_EQ(icon.Index, -1);
  Ref<ITextCaption> caption = Query<ITextCaption>(o->AsIInterface());
  ASSERT_TRUE(caption);
  EXPECT_EQ(caption->GetTextCaption(), "Text");

  // Expanding: a moving path keeps single characters, a resting one turns them into a block.
  o->Expand();
  EXPECT_EQ(o->TextPathRotation(), tprChar);
  // Removes the second key frame, so the path no longer moves and the next Expand takes the other
  // branch.
  o->MoveBounds()->Delete(1);
  o->Expand();
  EXPECT_EQ(o->TextPathRotation(), tprBlock);
}

// What the editor, the picture object and the collector ask of a text through its interfaces.
TEST_F(TextObjectTest, FormatAlignmentPlacementAndFontThroughInterfaces) {
  auto o = Object("Format");
  IInterface* i = o->AsIInterface();
  Ref<ITextFormat> format = Query<ITextFormat>(i);
  Ref<ISlideShowTextAlignment> alignment = Query<ISlideShowTextAlignment>(i);
  Ref<ITextObject> text = Query<ITextObject>(i);
  Ref<IPlacement> placement = Query<IPlacement>(i);
  ASSERT_TRUE(format && alignment && text && placement);
  Ref<TPaintPlayer> player(New<TPaintPlayer>());
  // Preparing the object first gives it a valid layout, without which the reset caused by the new
  // alignment could not be seen.
  ASSERT_TRUE(o->Initialize(player->Buffer.get(), player.get(), 1));
  ASSERT_TRUE(o->VectorText()->Measured());
  alignment->SetAlignment(taRightJustify);  // a new layout is due
  EXPECT_EQ(format->GetAlignment(), taRightJustify);
  EXPECT_FALSE(o->VectorText()->Measured());
  alignment->SetPosition(tpBelow);
  EXPECT_EQ(o->Position(), tpBelow);
  format->SetFontSize(40);
  format->SetFontName("DejaVu Sans");
  format->SetFontStyle(TFontStyles{fsItalic});
  format->SetFontEffect(feShadow);
  format->SetFontColor(0xFF010203u);
  format->SetBorderColor(0xFF040506u);
  EXPECT_EQ(format->GetFontSize(), 40);
  EXPECT_EQ(format->GetFontName(), "DejaVu Sans");
  EXPECT_TRUE(format->GetFontStyle().Contains(fsItalic));
  EXPECT_FALSE(format->GetFontStyle().Contains(fsBold));
  EXPECT_EQ(format->GetFontEffect(), feShadow);
  EXPECT_EQ(format->GetFontColor(), 0xFF010203u);
  EXPECT_EQ(format->GetBorderColor(), 0xFF040506u);
  EXPECT_TRUE(text->HasFont());
  EXPECT_EQ(text->GetFont().Size, 40);
  // Whether a font is reported depends on there being text to show: the font settings stay, but an
  // empty text answers no.
  o->SetText("");
  EXPECT_FALSE(text->HasFont());
  placement->SetPlacement(TDoubleRect{0, 0.5, 0.5, 1});
  // Placement is stored in the first key frame by its centre: (0 + 0.5) / 2 = 0.25.
  EXPECT_EQ(o->MoveBounds()->GetItem(0)->X(), 0.25);
  EXPECT_EQ(placement->GetPlacement(), (TDoubleRect{0, 0.5, 0.5, 1}));
  Ref<ITextOptionSetsA> a = Query<ITextOptionSetsA>(i);
  Ref<ITextOptionSetsB> b = Query<ITextOptionSetsB>(i);
  ASSERT_TRUE(a && b);
  // Writing 0 has no effect: the first set still reads 15 afterwards, and the sets are the same
  // for any text object.
  a->SetOptionSet1(0);
  EXPECT_EQ(std::vector<uint32_t>({a->GetOptionSet1(), a->GetOptionSet2(), b->GetOptionSet3(), b->GetOptionSet4()}),
            std::vector<uint32_t>({15, 7, 3, 15}));
}

// The text part of a composite: the composite's duration, its variables seen from the composite,
// and its editor decoration only while the composite places its text freely.
TEST_F(TextObjectTest, TheTextPartOfACompositeFollowsTheComposite) {
  UnitScope units{&PluginsUnit, &PathTextEffectsUnit, &VectorTextEffectsUnit, &TextSlideShowObjectUnit};
  // The class has to be known by its name once the unit is up, so that it can be looked up from a
  // string.
  EXPECT_EQ(ClassRegistry::GetClass("TTextSlideShowObjectComponent"), &TTextSlideShowObjectComponent::StaticClass());
  auto composite = Object("Bild");  // any object that places a text
  composite->SetDuration(4000);
  // The part keeps referring to the composite, which is declared earlier and so outlives it.
  Owned<TTextSlideShowObjectComponent> part(New<TTextSlideShowObjectComponent>(composite.get()));
  EXPECT_EQ(part->GetDuration(), 4000);
  // The part has no duration of its own; a new value goes to the composite, and only if it is
  // larger: 3000 against 4000 changes nothing, 6000 raises it.
  part->SetDuration(3000);  // never shortens the composite
  EXPECT_EQ(composite->GetDuration(), 4000);
  part->SetDuration(6000);
  EXPECT_EQ(composite->GetDuration(), 6000);
  Ref<ICompositeComponent> c = Query<ICompositeComponent>(part->AsIInterface());
  ASSERT_TRUE(c);
  EXPECT_EQ(c->GetComposite()->SlideShowObject(), composite.get());
  EXPECT_TRUE(Query<ITextComponent>(part->AsIInterface()));

  Ref<IVariableInfo> context = part->GetVariableContext();
  ASSERT_EQ(context->GetCount(), 1);  // the composite (no slideshow around it)
  EXPECT_EQ(context->Get(0).get(), composite->AsIInterface());

  // The two answers depend on different objects: Designed follows the part's own position,
  // KeptByCheck that of the composite. The second and third cases set them against each other so
  // that a mix-up would fail.
  struct Case {
    TTextPosition Own, Composites;
    bool Designed, KeptByCheck;
  };
  for (const Case k : {Case{tpDesigned, tpDesigned, true, true}, Case{tpDesigned, tpBottom, true, false},
                       Case{tpBelow, tpDesigned, false, true}}) {
    part->SetPosition(k.Own);
    composite->SetPosition(k.Composites);
    EXPECT_EQ(Query<ITextComponentDesigned>(part->AsIInterface())->IsDesigned(), k.Designed);
    // The flag goes in as true and the check may only withdraw it, so it has to be set again for
    // each case.
    bool designed = true;
    Query<ITextComponentEditCheck>(part->AsIInterface())->CheckDesigned(designed);
    EXPECT_EQ(designed, k.KeptByCheck);
  }

  // The player's copy adds a position provider for its parent in front.
  Owned<TTextSlideShowObjectPlayerComponent> played(New<TTextSlideShowObjectPlayerComponent>(composite.get()));
  Ref<IVariableInfo> playContext = played->GetVariableContext();
  ASSERT_EQ(playContext->GetCount(), 2);
  Ref<IComponentPositionProvider> provider = Query<IComponentPositionProvider>(playContext->Get(0));
  ASSERT_TRUE(provider);
  EXPECT_FALSE(provider->GetPositionItem());  // no parent yet
  // The provider comes first and the composite moves to index 1, so code that looks variables up
  // in order reaches the provider before the composite.
  EXPECT_EQ(playContext->Get(1).get(), composite->AsIInterface());
}

// The editor's preview: prepared for the preview bitmap, drawn at the placement, freed when the
// text changes; drawing with exact alpha leaves the bitmap's combine mode as it found it.
TEST_F(TextObjectTest, EditorPreviewDrawsAtThePlacement) {
  auto o = Object("Vorschau");
  // The lower right quarter, which on the 256 x 192 preview begins at 128 and 96.
  o->SetPlacement(TDoubleRect{0.5, 0.5, 1, 1});
  Owned<TBitmap32> preview = NewOwned<TBitmap32>();
  preview->SetSize(256, 192);
  preview->Clear(0xFF000000u);
  ASSERT_TRUE(o->InitializePreview(preview.get()));
  EXPECT_TRUE(o->PreviewInitialized());
  for (bool exact : {false, true}) {
    preview->Clear(0xFF000000u);
    ASSERT_TRUE(o->Draw(preview.get(), true, exact));
    // Drawing with exact alpha needs another combine mode for a while; if it were not put back,
    // whatever is drawn on the same bitmap next would be blended wrongly.
    EXPECT_EQ(preview->GetCombineMode(), cmBlend);
    int inside = 0, outside = 0;
    // Pixels up to two before the quarter's edges, from 126 and 94 on, still count as inside,
    // which leaves room for borders and smoothed edges.
    for (int y = 0; y < 192; ++y)
      for (int x = 0; x < 256; ++x)
        if (preview->GetScanLine(y)[x] != 0xFF000000u) (x >= 126 && y >= 94 ? inside : outside)++;
    EXPECT_GT(inside, 50) << exact;
    EXPECT_EQ(outside, 0) << exact;
  }
  o->TextChanged(preview.get());
  EXPECT_FALSE(o->PreviewInitialized());
  // The prepared characters are gone as well, so the preview must be initialized again before the
  // next drawing.
  EXPECT_EQ(o->VectorText()->CharCount(), 0);
}

// The canvas editor of the path: rotation grips only for a block, the text's area where the
// object places it, and a change that makes the path move places the text freely and lengthens
// the object to the path.
TEST_F(TextObjectTest, TheCanvasEditorFollowsThePathRules) {
  UnitScope units{&InterfaceFactoryUnit};
  auto o = Object("Pfad");
  o->SetDuration(1000);
  Ref<IVisualDesignHelper> helper = o->GetPreviewEditor();
  ASSERT_TRUE(helper);
  // The object keeps a pointer to its editor, which is used here to reach the concrete class
  // behind the helper interface.
  auto* editor = dynamic_cast<TTextPreviewEditor*>(o->PreviewEditor);
  ASSERT_TRUE(editor);
  // The editor works directly on the object's key frames, so a change on the canvas takes effect
  // without being copied back.
  EXPECT_EQ(editor->GetValues(), o->MoveBounds());
  for (auto [rotation, can] : {std::pair{tprBlock, true}, std::pair{tprBlockTangential, true},
                               std::pair{tprChar, false}, std::pair{tprCharTangential, false}}) {
    o->SetTextPathRotation(rotation);
    EXPECT_EQ(editor->CanRotate(), can) << rotation;
  }
  TVisualDesignHelperInfo info;
  info.TargetObjectRect = TRect{10, 10, 410, 310};
  TRect r;
  editor->GetBoundsRect(info, r);
  // The placement 0.25 to 0.75 of 400 x 300 gives 100, 75, 300, 225; the target's offset of 10 is
  // not included, so the result is relative to the target's corner.
  EXPECT_EQ(r, (TRect{100, 75, 300, 225}));  // the default placement on 400 x 300

  o->SetPosition(tpBottom);
  TTimeRect* k = o->MoveBounds()->Add();
  k->SetTime(2500);
  k->SetBounds(TDoubleRect{0, 0, 0.5, 0.5});
  // The object is at the bottom and lasts 1000 when it is told that the path changed. Since the
  // path now has a second key frame, it must become designed and last until 2500.
  editor->DoChange(UpdateItemMoreSet(uimMoveableChanged), false, 0);
  EXPECT_EQ(o->Position(), tpDesigned);
  EXPECT_EQ(o->GetDuration(), 2500);
  EXPECT_FALSE(editor->AdjustTargetDuration());  // already long enough

  // While single characters follow the path only its ends show their time.
  TTimeRect* last = o->MoveBounds()->Add();
  last->SetTime(4000);
  last->SetBounds(TDoubleRect{0.5, 0.5, 1, 1});
  // Looks through the grips of a key frame for the one that moves its point and returns whether it
  // shows information. An item without such a grip is reported as a failure, because the false
  // returned then could pass for a valid answer.
  auto showsInfo = [&](int32_t Index) {
    Ref<IEditorItem> item = editor->CreateEditorItem(o->MoveBounds()->GetItem(Index), Index);
    for (const Ref<IGrip>& g : item->GetEditorItem()->Grips)
      if (auto* p = dynamic_cast<TSceneObject_MovePoint*>(g->GetGrip()->SceneObject.get())) return p->ShowInfo;
    ADD_FAILURE() << "no point grip";
    return false;
  };
  for (auto [rotation, inner] : {std::pair{tprBlock, true}, std::pair{tprCharTangential, false}}) {
    o->SetTextPathRotation(rotation);
    EXPECT_TRUE(showsInfo(0));
    EXPECT_EQ(showsInfo(1), inner) << rotation;
    EXPECT_TRUE(showsInfo(2));
  }

  // A selected later key shows the text where it places it; the first key and the character
  // modes show none.
  Ref<IBitmap32> canvas(static_cast<IBitmap32*>(New<TBitmap32Imp>(true)));
  canvas->SetSize(400, 300);
  auto* bitmap = dynamic_cast<TBitmap32*>(canvas.get());
  ASSERT_TRUE(bitmap);
  o->SetTextPathRotation(tprBlock);  // the engine takes the rotation when it is prepared
  ASSERT_TRUE(o->InitializePreview(bitmap));
  // Both fields refer to the same bitmap, once as a class and once as an interface.
  info.TargetObjectBitmap = bitmap;
  info.TargetObjectBitmapInt = canvas.get();
  // Draws one key frame on a cleared canvas and counts the changed pixels left and right of the
  // middle, x = 200.
  auto drawn = [&](int32_t Index, bool Selected) {
    bitmap->Clear(0xFF000000u);
    editor->DrawItem(info, canvas.get(), o->MoveBounds()->GetItem(Index), Index, Selected, false, TPoint{});
    int left = 0, right = 0;
    for (int y = 0; y < 300; ++y)
      for (int x = 0; x < 400; ++x)
        if (bitmap->GetScanLine(y)[x] != 0xFF000000u) (x < 200 ? left : right)++;
    return std::pair{left, right};
  };
  EXPECT_EQ(drawn(0, true), (std::pair{0, 0}));
  EXPECT_EQ(drawn(2, false), (std::pair{0, 0}));
  // The rectangle 0.5 to 1 covers 200 to 400 across, so the left half has to stay empty.
  const auto [l, r2] = drawn(2, true);  // the last key's rectangle is the lower right quarter
  EXPECT_EQ(l, 0);
  EXPECT_GT(r2, 50);
  o->SetTextPathRotation(tprChar);
  EXPECT_EQ(drawn(2, true), (std::pair{0, 0}));
  // The editor is given up while the object and its key frames still exist.
  o->ReleasePreviewEditor();
}

// The canvas editor designs the path only of a text placed freely; a path that comes to move
// places the text freely and lengthens the object, and the document hears of both; deleting the
// only key frame puts the default path back.
TEST_F(TextObjectTest, TheCanvasEditorDesignsFreelyPlacedTextsAndTellsTheDocument) {
  UnitScope units{&InterfaceFactoryUnit, &StreamsUnit, &DocumentUnit};
  TSlideShow show;
  auto* o = New<TTextSlideShowObject>();
  show.Objects()->Add(o);
  o->SetText("Frei");
  o->SetDuration(1000);
  Ref<IVisualDesignHelper> helper = o->GetPreviewEditor();
  auto* editor = dynamic_cast<TTextPreviewEditor*>(o->PreviewEditor);
  ASSERT_TRUE(editor);
  editor->SetEditorSize(400, 300);
  auto grips = [&](int32_t Index) {
    Ref<IEditorItem> item = editor->CreateEditorItem(o->MoveBounds()->GetItem(Index), Index);
    // Only the number is returned, as the item and its grips are released at the end of the call.
    return item->GetEditorItem()->Grips.size();
  };
  for (TTextPosition p : {tpTop, tpMiddle, tpBottom, tpBelow}) {
    o->SetPosition(p);
    EXPECT_EQ(grips(0), 0u) << p;  // the object places the text: nothing to drag
  }
  o->SetPosition(tpDesigned);
  EXPECT_GE(grips(0), 1u);

  // A second key frame far in time: the text becomes placed freely, the object lasts to the
  // key (whole milliseconds up), and the document hears of both.
  o->SetPosition(tpBottom);
  // Discards the updates caused by building the object, so that the loop below sees only those
  // that follow.
  show.FreeUpdates();
  TTimeRect* k = o->MoveBounds()->Add();
  k->SetTime(2500.25);
  k->SetBounds(TDoubleRect{0, 0, 0.5, 0.5});
  editor->DoChange(UpdateItemMoreSet(uimMoveableChanged), true, 0);
  EXPECT_EQ(o->Position(), tpDesigned);
  // 2500.25 is rounded up, since at 2500 the object would end before its last key frame is
  // reached.
  EXPECT_EQ(o->GetDuration(), 2501);
  TUpdateItemMoreInfo told = 0;
  // The two changes may arrive in separate updates, so their flags are collected before they are
  // compared.
  for (int32_t i = 0; i < show.Updates().Count(); ++i) told |= show.Updates().Item(i).More;
  EXPECT_EQ(told & UpdateItemMoreSet({uimPositionChanged, uimDurationChanged}),
            UpdateItemMoreSet({uimPositionChanged, uimDurationChanged}));
  EXPECT_GE(grips(1), 1u);
  // Times beyond the largest duration stop at it.
  k->SetTime(1e12);
  EXPECT_TRUE(editor->AdjustTargetDuration());
  EXPECT_EQ(o->GetDuration(), std::numeric_limits<int32_t>::max());

  // Deleting with two key frames left is the view's business; with one the path goes back to the
  // default: one key in the middle at half the size.
  int32_t deleteEvents = 0;
  editor->SetOnDeleteLastItem([&](IVisualDesignHelper*, TObject*) { ++deleteEvents; });
  // With two key frames the editor passes the request on and deletes nothing itself: the event
  // fires once and both frames remain.
  editor->DoDeleteLastItem();
  EXPECT_EQ(deleteEvents, 1);
  EXPECT_EQ(o->MoveBounds()->Count(), 2);
  o->MoveBounds()->Delete(1);
  // Moves the remaining key frame away from the default, so that the bounds checked below show
  // that it was really put back.
  o->MoveBounds()->GetItem(0)->SetBounds(TDoubleRect{0, 0, 0.2, 0.2});
  editor->DoDeleteLastItem();
  EXPECT_EQ(deleteEvents, 1);
  ASSERT_EQ(o->MoveBounds()->Count(), 1);
  const TTimeRect* only = o->MoveBounds()->GetItem(0);
  EXPECT_EQ(only->Time(), 0);
  EXPECT_EQ(only->GetBounds(), (TDoubleRect{0.25, 0.25, 0.75, 0.75}));
  // The editor's items must be rebuilt together with the path, otherwise they would refer to key
  // frames that are gone.
  EXPECT_EQ(editor->EditorItems().size(), 1u);
  o->ReleasePreviewEditor();
}

// A change through the text property reaches the document as a text change.
TEST_F(TextObjectTest, TheTextPropertyReportsATextChange) {
  UnitScope units{&InterfaceFactoryUnit, &StreamsUnit, &DocumentUnit};
  TSlideShow show;
  auto* o = New<TTextSlideShowObject>();
  show.Objects()->Add(o);
  // Adding the object may already have caused updates; clearing them makes the expected count of
  // one refer to the property alone.
  show.FreeUpdates();
  auto* p = dynamic_cast<TSlideShowTextProperty*>(dynamic_cast<TCustomProperty*>(o->TextProperty().get()));
  ASSERT_TRUE(p);
  p->Changed(nullptr, nullptr);
  ASSERT_EQ(show.Updates().Count(), 1);
  EXPECT_EQ(show.Updates().Item(0).More, UpdateItemMoreSet(uimTextChanged));
  // Checks the number as well as the name: 4096 is bit 12, so inserting a value before
  // uimTextChanged would be noticed here.
  EXPECT_EQ(show.Updates().Item(0).More, 4096u);
}

}  // namespace test_text_object
