// The effect base and the chain: stream and file forms, copies, loading past unknown effects,
// applying with the pending matrix, collages and baking.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "common/TempFolders.h"
#include "effects/BitmapFXResources.h"
#include "EffectsTestUtil.h"
#include "streams/services/ApplicationInfo.h"
#include "streams/services/ErrorCounter.h"
#include "streams/services/LoadReport.h"

namespace qb::test::test_bitmap_fx_chain {
namespace {

std::vector<std::string> gLog;  // effects applied, in order

class TTestFXProperty : public TBitmapFXProperty {
  QB_CLASS(TTestFXProperty, TBitmapFXProperty)
 public:
  bool SaveToStream(IKVFStream* S, TPropertyHeader& H) override {
    if (!TBitmapFXProperty::SaveToStream(S, H)) return false;
    return WriteOwnBlock(S, [&] {
      S->WriteInteger(Value);
      S->WriteBool(Keep);
    });
  }
  bool LoadFromStream(IKVFStream* S, TPropertyHeader& H) override {
    if (!TBitmapFXProperty::LoadFromStream(S, H)) return false;
    return ReadOwnBlock(S, [&](int32_t) {
      Value = S->ReadInteger();
      Keep = S->ReadBool();
    });
  }
  using TBitmapFXProperty::LoadFromStream;
  using TBitmapFXProperty::SaveToStream;
  int32_t Value = 7;
  bool Keep = false;
};

// Moves the picture by Value pixels to the right through the matrix.
class TTestMoveFX : public TBitmapFX {
  QB_CLASS(TTestMoveFX, TBitmapFX)
  QB_CLASS_GUID(TTestMoveFX, "{0A0B0C0D-0000-4000-8000-000000000001}")
 public:
  static std::string Caption() { return "Move"; }
  const MetaClass& PropertyClass() const override { return TTestFXProperty::StaticClass(); }
  void ApplyEffect(Ref<IBitmap32>& /*Bitmap*/, TFloatMatrix& Matrix) override {
    gLog.push_back("move" + std::to_string(Props<TTestFXProperty>().Value));
    MatrixTranslate(Matrix, static_cast<float>(Props<TTestFXProperty>().Value), 0);
  }
};

// Paints every pixel in the colour Value (pixels in place).
class TTestPaintFX : public TBitmapFX {
  QB_CLASS(TTestPaintFX, TBitmapFX)
  QB_CLASS_GUID(TTestPaintFX, "{0A0B0C0D-0000-4000-8000-000000000002}")
 public:
  static std::string Caption() { return "Paint"; }
  const MetaClass& PropertyClass() const override { return TTestFXProperty::StaticClass(); }
  void ApplyEffect(Ref<IBitmap32>& Bitmap, TFloatMatrix& /*Matrix*/) override {
    gLog.push_back("paint");
    if (!IsEmptyPicture(Bitmap.get())) Bitmap->Clear(static_cast<TColor32>(Props<TTestFXProperty>().Value));
  }
};

class TTestCollageFX : public TBitmapFXCustomCollage {
  QB_CLASS(TTestCollageFX, TBitmapFXCustomCollage)
  QB_CLASS_GUID(TTestCollageFX, "{0A0B0C0D-0000-4000-8000-000000000003}")
 public:
  static std::string Caption() { return "Collage"; }
  const MetaClass& PropertyClass() const override { return TTestFXProperty::StaticClass(); }
  bool KeepOriginal() override { return Props<TTestFXProperty>().Keep; }
};

class ChainTest : public EffectsTest {
 protected:
  ChainTest() {
    gLog.clear();
    for (const MetaClass* c : {&TTestMoveFX::StaticClass(), &TTestPaintFX::StaticClass(), &TTestCollageFX::StaticClass()})
      Register(*c);
  }
  static void Register(const MetaClass& C) {
    Ref<ICreator> creator(New<TBitmapFXCreator>(C));
    Ref<IInterface> ident(static_cast<IInterfaceIdent*>(New<TInterfaceIdent>(C.ClassGUID(), creator.get())));
    GetPluginInterfaceFactory()->RegisterSingleton(IInterfaceIdent::IID, ident.get(), HInstance());
  }
  static Ref<TBitmapFX> Move(int32_t By) {
    Ref<TBitmapFX> fx(New<TTestMoveFX>());
    static_cast<TTestFXProperty&>(fx->Properties()).Value = By;
    return fx;
  }
  static Ref<TBitmapFX> Collage(bool Keep) {
    Ref<TBitmapFX> fx(New<TTestCollageFX>());
    static_cast<TTestFXProperty&>(fx->Properties()).Keep = Keep;
    return fx;
  }
};

TEST_F(ChainTest, AnEmptyChainIsAHeaderAndOneChunkOfTwoSubChunksAroundACountOfZero) {
  bool ok = false;
  const Bytes bytes = SaveChain(NewChain(), &ok);
  EXPECT_TRUE(ok);
  ASSERT_EQ(bytes.size(), 56u);
  TKVFHeader header;
  std::memcpy(&header, bytes.data(), sizeof header);
  EXPECT_EQ(header.Format, 0xD02);
  EXPECT_EQ(header.FileFormatVersion, 0x100);
  TKVFChunkHeader chunk;
  std::memcpy(&chunk, bytes.data() + 32, sizeof chunk);
  EXPECT_EQ(chunk.Type_, 256u);
  EXPECT_EQ(chunk.Length, 24);
  EXPECT_EQ(Bytes(bytes.begin() + 44, bytes.end()), (Bytes{12, 0, 0, 0, 8, 0, 0, 0, 0, 0, 0, 0}));

  // The same bytes under another format: no effects, false, and no error entry.
  Bytes other = bytes;
  other[12] = 0x03;
  Ref<IBitmapFXTree> chain = NewChain();
  AddTo(chain, Move(1).get());
  Owned<TErrorCounter> errors(New<TErrorCounter>());
  EXPECT_FALSE(LoadChain(chain, other, errors.get()));
  EXPECT_EQ(Shape(chain), "");
  EXPECT_FALSE(errors->HasErrors());

  // A damaged file is an error entry, not an exception.
  Bytes cut(bytes.begin(), bytes.begin() + 40);
  EXPECT_FALSE(LoadChain(chain, cut, errors.get()));
  EXPECT_TRUE(errors->HasCriticalErrors());
}

TEST_F(ChainTest, SavingAndLoadingAndCloningGiveEqualEffectsButNoCaptionAndTheNeutralResolution) {
  Ref<IBitmapFXTree> chain = NewChain();
  chain->SetCaption("Urlaub");
  Ref<TBitmapFX> collage = Collage(true);
  AddTo(chain, Move(3).get());
  AddTo(chain, collage.get());
  AddTo(collage->CreateItems().get(), Move(-5).get());
  Ref<TBitmapFX> off = Move(9);
  off->SetEnabled(false);
  off->Properties().FUnitType = utInch;
  off->SetPixelsPerInch(300);
  AddTo(chain, off.get());
  const Bytes saved = SaveChain(chain);

  Ref<IBitmapFXTree> loaded = NewChain();
  ASSERT_TRUE(LoadChain(loaded, saved));
  Ref<IBitmapFXTree> cloned = chain->CloneTree();
  for (const Ref<IBitmapFXTree>& copy : {loaded, cloned}) {
    EXPECT_EQ(Shape(copy), "TTestMoveFX,TTestCollageFX(TTestMoveFX),TTestMoveFX");
    EXPECT_EQ(copy->GetCaption(), "");
    EXPECT_EQ(SaveChain(copy), saved);
    Ref<ITreeItem> last = TreeOf(copy)->GetItems()->GetItem(2);
    auto* fx = dynamic_cast<TBitmapFX*>(last->Self());
    EXPECT_FALSE(fx->GetEnabled());
    EXPECT_EQ(fx->Properties().FUnitType, utInch);
    EXPECT_EQ(fx->GetPixelsPerInch(), 72.0f);
    EXPECT_EQ(static_cast<TTestFXProperty&>(fx->Properties()).Value, 9);
  }
  // A single effect's copy keeps the resolution (it is copied by hand).
  Ref<IInterface> held = off->Clone();
  auto* copy = dynamic_cast<TBitmapFX*>(GetSelfObject(held.get()));
  ASSERT_NE(copy, nullptr);
  EXPECT_EQ(copy->GetPixelsPerInch(), 300.0f);
  EXPECT_EQ(copy->Properties().FUnitType, utInch);
}

TEST_F(ChainTest, AnUnknownEffectIsDroppedWithItsChildrenAndTheOthersKeepTheirPlaces) {
  Ref<IBitmapFXTree> chain = NewChain();
  Ref<TBitmapFX> unknown = Collage(false);
  AddTo(chain, Move(1).get());
  AddTo(chain, unknown.get());
  AddTo(unknown->CreateItems().get(), Move(2).get());
  AddTo(unknown->GetItems().get(), Move(3).get());
  AddTo(chain, Move(4).get());
  Bytes bytes = SaveChain(chain);
  // Give the collage an identity nobody registered.
  uint8_t id[16];
  TTestCollageFX::StaticClass().ClassGUID().ToBytes(id);
  auto at = std::search(bytes.begin(), bytes.end(), std::begin(id), std::end(id));
  ASSERT_NE(at, bytes.end());
  *(at + 15) ^= 0xFF;
  const Guid unknownId = Guid::FromBytes(&*at);

  // Not in silence: the load reports open around it (a document's) hear of an unknown class, and
  // the chain's error counter has a warning that names the GUID.
  Ref<IBitmapFXTree> loaded = NewChain();
  Ref<IErrorCounter> errors(New<TErrorCounterImp>());
  {
    TLoadReportScope document;
    EXPECT_TRUE(LoadChain(loaded, bytes, errors.get()));
    EXPECT_EQ(document.UnknownClasses(), 1);
  }
  ASSERT_EQ(errors->ErrorCount(etWarning), 1);
  std::string text;
  int32_t code = 0;
  TObject* data = nullptr;
  ASSERT_TRUE(errors->GetError(0, etWarning, text, code, data));
  EXPECT_NE(text.find("\"" + unknownId.ToString() + "\""), std::string::npos) << text;
  EXPECT_EQ(code, LoadErrUnknownClass);
  EXPECT_EQ(Shape(loaded), "TTestMoveFX,TTestMoveFX");
  Ref<IBitmap32> picture = NewPicture(2, 2);
  TFloatMatrix m = IdentityFloatMatrix;
  ApplyBitmapFXTree(loaded.get(), picture, m, fxqNonRealtime, 72, false);
  EXPECT_EQ(gLog, (std::vector<std::string>{"move1", "move4"}));
}

TEST_F(ChainTest, TheChainRunsItsEnabledEffectsInOrderAndCarriesTheMatrix) {
  Ref<IBitmapFXTree> chain = NewChain();
  Ref<TBitmapFX> parent = Move(1);
  AddTo(chain, parent.get());
  AddTo(parent->CreateItems().get(), Move(2).get());
  Ref<TBitmapFX> off = Move(100);
  off->SetEnabled(false);
  AddTo(off->CreateItems().get(), Move(200).get());
  AddTo(chain, off.get());
  AddTo(chain, Move(4).get());
  EXPECT_TRUE(HasEnabledEffects(TreeOf(chain).get()));

  Ref<IBitmap32> picture = NewPicture(3, 2);
  TFloatMatrix m = IdentityFloatMatrix;
  ApplyBitmapFXTree(chain.get(), picture, m, fxqPreview, 144, false);
  EXPECT_EQ(gLog, (std::vector<std::string>{"move1", "move2", "move4"}));
  EXPECT_TRUE(SameMatrix(m, Translation(7, 0)));
  EXPECT_EQ(parent->GetQuality(), fxqPreview);
  EXPECT_EQ(parent->GetPixelsPerInch(), 144.0f);

  parent->SetEnabled(false);
  Ref<ITreeItem> last = TreeOf(chain)->GetItems()->GetItem(2);
  Query<IItemEnabled>(last)->SetEnabled(false);
  EXPECT_FALSE(HasEnabledEffects(TreeOf(chain).get()));
}

TEST_F(ChainTest, NilAndEmptyChainsAndTranslationsBakeOnlyWhatIsPending) {
  TFloatMatrix turned = IdentityFloatMatrix;
  MatrixRotate(turned, 90, 0, 0);
  MatrixTranslate(turned, 7, 0);
  {  // nil: nothing at all, even with bake
    Ref<IBitmap32> picture = PatternPicture(4, 2);
    IBitmap32* before = picture.get();
    TFloatMatrix m = turned;
    ApplyBitmapFXTree(nullptr, picture, m, fxqNonRealtime, 72, true);
    EXPECT_EQ(picture.get(), before);
    EXPECT_TRUE(SameMatrix(m, turned));
  }
  {  // empty chain: the caller's matrix is baked, the result lies at its translation
    Ref<IBitmap32> picture = PatternPicture(4, 2);
    TFloatMatrix m = turned;
    ApplyBitmapFXTree(NewChain().get(), picture, m, fxqNonRealtime, 72, true);
    EXPECT_EQ(picture->GetWidth(), 2);
    EXPECT_EQ(picture->GetHeight(), 4);
    EXPECT_TRUE(IsTranslationOnlyMatrix(m));
  }
  struct Case {
    const char* what;
    uint32_t masterAlpha;
    bool replaced;
  } cases[] = {{"opaque: untouched", 255, false}, {"master alpha 128: baked into a copy", 128, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Ref<IBitmap32> picture = NewPicture(2, 1, 0xFF808080);
    picture->SetMasterAlpha(c.masterAlpha);
    IBitmap32* before = picture.get();
    TFloatMatrix m = Translation(5.5f, -3);
    ApplyBitmapFXTree(NewChain().get(), picture, m, fxqNonRealtime, 72, true);
    EXPECT_EQ(picture.get() != before, c.replaced);
    EXPECT_EQ(picture->GetMasterAlpha(), 255u);
    EXPECT_EQ(AlphaComponent(picture->GetPixel(0, 0)), c.replaced ? 128 : 255);
    EXPECT_TRUE(SameMatrix(m, Translation(5.5f, -3)));
  }
}

TEST_F(ChainTest, ACollageComposesItsLayersAndKeepsThePicturesPlace) {
  {  // no enabled child and no original: an empty picture
    Ref<IBitmapFXTree> chain = NewChain();
    Ref<TBitmapFX> collage = Collage(false);
    Ref<TBitmapFX> off = Move(3);
    off->SetEnabled(false);
    AddTo(collage->CreateItems().get(), off.get());
    AddTo(chain, collage.get());
    Ref<IBitmap32> picture = PatternPicture(4, 3);
    TFloatMatrix m = Translation(10, 20);
    ApplyBitmapFXTree(chain.get(), picture, m, fxqNonRealtime, 72, true);
    EXPECT_EQ(picture->GetWidth(), 0);
    EXPECT_EQ(picture->GetHeight(), 0);
    EXPECT_TRUE(SameMatrix(m, Translation(10, 20)));
  }
  {  // original kept, no children: the unchanged picture at the same place
    Ref<IBitmapFXTree> chain = NewChain();
    AddTo(chain, Collage(true).get());
    Ref<IBitmap32> picture = PatternPicture(4, 3);
    const std::vector<TColor32> before = PixelsOf(picture.get());
    TFloatMatrix m = Translation(10, 20);
    ApplyBitmapFXTree(chain.get(), picture, m, fxqNonRealtime, 72, true);
    EXPECT_EQ(PixelsOf(picture.get()), before);
    EXPECT_TRUE(SameMatrix(m, Translation(10, 20)));
  }
  {  // original and a copy moved 4 to the right: side by side, the original on the left
    Ref<IBitmapFXTree> chain = NewChain();
    Ref<TBitmapFX> collage = Collage(true);
    AddTo(collage->CreateItems().get(), Move(4).get());
    AddTo(chain, collage.get());
    Ref<IBitmap32> picture = NewPicture(4, 3, 0xFF112233);
    TFloatMatrix m = Translation(10, 20);
    ApplyBitmapFXTree(chain.get(), picture, m, fxqNonRealtime, 72, true);
    EXPECT_EQ(picture->GetWidth(), 8);
    EXPECT_EQ(picture->GetHeight(), 3);
    EXPECT_EQ(picture->GetPixel(0, 0), 0xFF112233u);
    EXPECT_EQ(picture->GetPixel(7, 2), 0xFF112233u);
    EXPECT_TRUE(SameMatrix(m, Translation(10, 20)));
  }
}

TEST_F(ChainTest, UnitsTurnIntoPixelsAtTheEffectsResolution) {
  struct Case {
    TUnitType unit;
    float dpi, value, pixels;
  } cases[] = {
      {utPixel, 72, 10, 10},     {utPixel, 144, 10, 20}, {utInch, 300, 2, 600},
      {utCentimeter, 254, 1, 100}, {utMillimeter, 254, 10, 100}, {utPercent, 96, 3, 288},
  };
  for (const Case& c : cases) {
    Ref<TBitmapFX> fx = Move(0);
    fx->Properties().FUnitType = c.unit;
    fx->SetPixelsPerInch(c.dpi);
    EXPECT_FLOAT_EQ(fx->Properties().UnitToPixel(c.value), c.pixels) << int(c.unit);
  }
}

TEST_F(ChainTest, TheChainFileIsWrittenWholeOrNotAtAll) {
  TempDir dir("fxfile");
  const std::string file = dir.Dir("") + "chain.BitmapFX";
  Ref<IBitmapFXTree> chain = NewChain();
  AddTo(chain, Move(2).get());
  Ref<IFileStorable> storable = Query<IFileStorable>(chain);
  ASSERT_TRUE(storable->SaveToFile(file, nullptr));
  Ref<IBitmapFXTree> loaded = NewChain();
  ASSERT_TRUE(Query<IFileStorable>(loaded)->LoadFromFile(file, nullptr));
  EXPECT_EQ(Shape(loaded), "TTestMoveFX");
  EXPECT_THROW(Query<IFileStorable>(loaded)->LoadFromFile(dir.Dir("") + "missing.BitmapFX", nullptr), Exception);
  Ref<IFileFormatDescription> format = Query<IFileFormatDescription>(chain);
  EXPECT_EQ(format->FileFormatCaption(), "Bildeffekte");
  EXPECT_EQ(format->DefaultExt(), "BitmapFX");
  ASSERT_EQ(format->FileExts()->GetCount(), 1);
  EXPECT_EQ(format->FileExts()->Get(0), "BitmapFX");
}

}  // namespace
}  // namespace qb::test::test_bitmap_fx_chain
