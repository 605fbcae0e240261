#include <gtest/gtest.h>

#include <cstring>
#include <ctime>

#include "FakePlayer.h"
#include "core/AfterInitialization.h"
#include "core/InterfaceFactory.h"
#include "core/Plugins.h"
#include "core/TextCodec.h"
#include "document/SlideShowObjectVariables.h"
#include "document/Variables.h"
#include "objects/TextProperty.h"
#include "objects/TextSlideShowObject.h"
#include "platform/Fonts.h"
#include "streams/chunked/StreamBase.h"

using namespace qb;

namespace {

class TPaintPlayer : public test::TFakePlayer {
 public:
  explicit TPaintPlayer(int32_t W = 320, int32_t H = 240) : Buffer(NewOwned<TBitmap32>()) {
    Buffer->SetSize(W, H);
    Buffer->Clear(0xFF000000u);
  }
  TBitmap32* GetPaintBuffer() override { return Buffer.get(); }
  Owned<TBitmap32> Buffer;
};

class TextObjectTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::UseOnlyFontFiles({"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"}); }
  void TearDown() override { platform::UseSystemFonts(); }

  static Owned<TTextSlideShowObject> Object(const std::string& Text) {
    Owned<TTextSlideShowObject> o(New<TTextSlideShowObject>());
    o->SetText(Text);
    return o;
  }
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
  EXPECT_FLOAT_EQ(o->ScaleForSize(1920, 1080), 1.875f);
  EXPECT_FLOAT_EQ(o->ScaleForSize(1024, 768), 1.0f);
  TBaseSimpleTextSlideShowObject::SetScreenPixelsPerInch(120);
  EXPECT_FLOAT_EQ(o->ScaleForSize(1920, 1080), 1.5f);
  TBaseSimpleTextSlideShowObject::SetScreenPixelsPerInch(96);
}

TEST_F(TextObjectTest, TargetRectanglesByPosition) {
  auto o = Object("Unten");
  o->SetPosition(tpBottom);
  EXPECT_EQ(o->CalcTextRect(TRect{0, 0, 400, 300}, TFloatRect{}), (TRect{0, 300, 400, 300}));
  EXPECT_EQ(o->CalcTextRect(TRect{0, 0, 400, 300}, TFloatRect{0, 0, 50, 40}), (TRect{0, 260, 400, 300}));
  o->SetPosition(tpMiddle);
  EXPECT_EQ(o->CalcTextRect(TRect{0, 0, 400, 300}, TFloatRect{0, 0, 50, 40}), (TRect{0, 130, 400, 300}));
  o->SetPosition(tpDesigned);
  o->SetPlacement(TDoubleRect{0.1, 0.2, 0.6, 0.9});
  EXPECT_EQ(o->CalcTextRect(TRect{0, 0, 400, 300}, TFloatRect{}), (TRect{40, 60, 240, 270}));

  Owned<TBelowObject> below(New<TBelowObject>());
  below->SetPosition(tpBelow);
  below->Picture = TRect{50, 20, 350, 200};
  EXPECT_EQ(below->CalcTextRect(TRect{0, 0, 400, 300}, TFloatRect{}), (TRect{50, 200, 350, 300}));
  EXPECT_EQ(below->CalcTextRect(TRect{0, 0, 400, 300}, TFloatRect{0, 0, 80, 60}), (TRect{50, 200, 350, 260}));
  // A tall text moves up so that it ends at the bottom.
  EXPECT_EQ(below->CalcTextRect(TRect{0, 0, 400, 300}, TFloatRect{0, 0, 80, 150}), (TRect{50, 150, 350, 300}));
}

TEST_F(TextObjectTest, StagesPrepareAndAnEmptyTextFails) {
  Ref<TPaintPlayer> player(New<TPaintPlayer>());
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
  EXPECT_FLOAT_EQ(o->VectorText()->Scale(), 320 / 1024.0f);
  EXPECT_TRUE(o->Initialize(player->Buffer.get(), player.get(), 2));
  auto empty = Object("");
  EXPECT_FALSE(empty->Initialize(player->Buffer.get(), player.get(), 1));

}

TEST_F(TextObjectTest, PlayAnswersTheNextChange) {
  Ref<TPaintPlayer> player(New<TPaintPlayer>());
  UnitScope units{&PluginsUnit, &PathTextEffectsUnit, &VectorTextEffectsUnit};
  auto o = Object("Abschied");
  o->SetStartTime(0);
  o->SetDuration(5000);
  TComplexVectorTextEffect set;
  auto out = NewOwned<TSimpleZoomVectorTextEffect>();
  out->SetDuration(1000);
  set.SetBlendOutTextEffect(std::move(out));
  o->SetComplexVectorTextEffect(&set);
  ASSERT_TRUE(o->Initialize(player->Buffer.get(), player.get(), 1));
  ASSERT_TRUE(o->Initialize(player->Buffer.get(), player.get(), 2));
  for (int32_t t : {0, 1500, 3999}) {
    player->Time = t;
    EXPECT_EQ(o->Play(player.get(), false), 4000 - t) << t;
  }
  EXPECT_GT(CountChanged(*player->Buffer), 50);
  for (int32_t t : {4001, 4500, 4999}) {
    player->Time = t;
    EXPECT_EQ(o->Play(player.get(), false), -1) << t;
  }

  // Transparency 0: nothing drawn, but the time until the transparency changes.
  Ref<TPaintPlayer> dark(New<TPaintPlayer>());
  auto hidden = Object("Unsichtbar");
  hidden->SetStartTime(0);
  hidden->SetDuration(10000);
  TTransparencyTrack* track = hidden->CreateTransparency();
  for (auto [time, value] : {std::pair{0, 0}, std::pair{3000, 0}, std::pair{4000, 255}}) {
    TTimeInteger* k = track->Add();
    k->SetTime(time);
    k->SetValues(0, value);
    k->SetValueType(tvtEdge);
  }
  ASSERT_TRUE(hidden->Initialize(dark->Buffer.get(), dark.get(), 1));
  dark->Time = 1000;
  EXPECT_EQ(hidden->Play(dark.get(), false), 2000);
  EXPECT_EQ(CountChanged(*dark->Buffer), 0);
  // Without effects and changes: the rest of the duration.
  auto plain = Object("Ruhig");
  plain->SetStartTime(0);
  plain->SetDuration(3000);
  ASSERT_TRUE(plain->Initialize(dark->Buffer.get(), dark.get(), 1));
  EXPECT_EQ(plain->Play(dark.get(), false), 2000);
}

TEST_F(TextObjectTest, RecordRoundTripsAndOldRecordsResetTheDirection) {
  UnitScope units{&PluginsUnit, &PathTextEffectsUnit, &VectorTextEffectsUnit};
  auto o = Object("Gespeichert");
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
  auto at = std::search(bytes.begin(), bytes.end(), needle, needle + text.size() * 2);
  ASSERT_NE(at, bytes.end());
  const size_t version = static_cast<size_t>(at - bytes.begin()) - 8;  // before the count: the version word
  int32_t v;
  std::memcpy(&v, &bytes[version], 4);
  ASSERT_EQ(v, 1);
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
  ASSERT_TRUE(back->GetComplexVectorTextEffect());
  ASSERT_TRUE(load(none, *back));
  EXPECT_FALSE(back->GetComplexVectorTextEffect());
  EXPECT_FALSE(back->GetTransparency());
}

TEST_F(TextObjectTest, TextPropertyStoresComparesAndReports) {
  UnitScope units{&InterfaceFactoryUnit};
  GetInterfaceFactory()->RegisterOnDemand(IGUIDList::IID, New<TIGUIDListCreator>(), HInstance());
  auto o = Object("Eigenschaft");
  Ref<IProperty> p = o->TextProperty();
  ASSERT_TRUE(p);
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
    int32_t version = -1;
    r->BeginReadSubChunk(version);
    EXPECT_EQ(version, 0);
    EXPECT_EQ(r->ReadWidestring(), u"Eigenschaft");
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
  EXPECT_TRUE(tp->Equals(other->AsIInterface()));
  other->SetText("eigenschaft");
  EXPECT_FALSE(tp->Equals(other->AsIInterface()));  // exact comparison
  EXPECT_EQ(UpdateItemMoreSet(uimTextChanged), 4096u);
}

TEST_F(TextObjectTest, VariablesAreExpandedBeforeLayout) {
  UnitScope units{&InterfaceFactoryUnit, &AfterInitializationUnit, &SlideShowObjectVariablesUnit};
  Ref<IVariableList> list(static_cast<IVariableList*>(New<TVariableList>()));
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
  EXPECT_NE(Utf16ToUtf8(shown).find(std::to_string(tm.tm_year + 1900)), std::string::npos) << Utf16ToUtf8(shown);
  EXPECT_EQ(o->GetText(), "%datum%");  // the stored text keeps the placeholder
}
