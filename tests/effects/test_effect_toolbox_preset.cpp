// The effect toolbox preset: reading its chain once, accepting and applying to targets (effects
// property, effects part, bare chain) with the change notice, the rendered sample picture and
// its resolution, translations, the loader and the sample resource.
#include <gtest/gtest.h>

#include "ToolboxTestUtil.h"
#include "document/SlideShow.h"
#include "effects/BitmapFXData.h"
#include "effects/BlurFX.h"
#include "effects/ColorFX.h"
#include "effects/EffectToolboxPreset.h"

namespace qb::test::test_effect_toolbox_preset {
namespace {

// A slideshow object's stand-in: it carries an effects part and records change notices.
class TEffectsOwner : public Implements<TInterfacedObject, IObjectNotify> {
 public:
  TEffectsOwner() : FData(New<TBitmapFXData>(AsIInterface())) {}
  // FData is declared before Notices and would otherwise be destroyed after it. Resetting it here
  // lets the part go while this object, which it was given at construction, is still whole and
  // able to take calls.
  ~TEffectsOwner() override { FData.Reset(); }
  HResult QueryInterface(const Guid& iid, void** out) noexcept override {
    // The part is handed out as if it were an interface of this object, and the reference is
    // counted on this object, which keeps the part alive through FData. A null out falls through
    // to the base class.
    if (iid == IBitmapFXData::IID && out) {
      *out = static_cast<IBitmapFXData*>(FData.get());
      _AddRef();
      return S_OK;
    }
    return Implements::QueryInterface(iid, out);
  }
  // Both overloads record just the codes and drop the sender, so Notices holds one entry per call
  // whichever overload is used.
  void Notify(TObject*, const std::vector<int32_t>& Codes) override { Notices.push_back(Codes); }
  void Notify(IInterface*, const std::vector<int32_t>& Codes) override { Notices.push_back(Codes); }
  Ref<IBitmapFXTree> Chain() {
    // The chain is fetched afresh on each call, so a test sees what the part holds after an apply,
    // whether the old chain was refilled or exchanged.
    return Query<IBitmapFXBaseEditorProperty>(FData->GetData())->GetBitmapFXTree();
  }
  Owned<TBitmapFXData> FData;
  std::vector<std::vector<int32_t>> Notices;
};

class EffectPresetTest : public ToolboxTest {
 protected:
  // Writes an effect file holding a colour correction and a transparency effect.
  std::string EffectFile(const std::string& Rel) {
    Ref<IBitmapFXTree> chain = NewChain();
    Ref<TFXColorCorrection> cc = NewFX<TFXColorCorrection>();
    static_cast<TFXColorCorrectionProperty&>(cc->Properties()).FR = 99;
    AddTo(chain, cc.get());
    AddTo(chain, NewFX<TFXTransparency>().get());
    // Touch supplies the path with an empty file, which SaveToFile then fills. The order of the
    // two effects above is the one the tests expect as "TFXColorCorrection,TFXTransparency".
    const std::string file = Touch(Rel, "");
    EXPECT_TRUE(Query<IFileStorable>(chain)->SaveToFile(file, nullptr));
    return file;
  }
  static Ref<TIBitmapFXEffectToolboxPreset> Preset(const std::string& File) {
    Ref<TIBitmapFXEffectToolboxPreset> p(New<TIBitmapFXEffectToolboxPreset>());
    p->SetFilename(File);
    return p;
  }
  static IInterface* AsIntf(TIBitmapFXEffectToolboxPreset* P) {
    // Reaches IInterface by one named path, through IToolboxPreset; Query then finds the other
    // interfaces from there.
    return static_cast<IToolboxPreset*>(static_cast<TToolBoxPreset*>(P));
  }
  static Ref<IBitmapFXTree> PresetChain(TIBitmapFXEffectToolboxPreset* P) {
    // This is the preset's own chain and not a copy, so the tests can read from it what applying
    // and rendering have left in the preset.
    return Query<IBitmapFXBaseEditorProperty>(P->BitmapFXData()->GetData())->GetBitmapFXTree();
  }
};

TEST_F(EffectPresetTest, TheChainIsReadOnceAndABrokenFileRefusesEverything) {
  const std::string file = EffectFile("app/Effects/Rot.BitmapFX");
  Ref<TIBitmapFXEffectToolboxPreset> p = Preset(file);
  Ref<IBitmapFXTree> target = NewChain();
  EXPECT_TRUE(p->AcceptsTarget(target.get()));
  // With the file gone, the next call can succeed only from the chain already in memory.
  std::filesystem::remove(file);
  EXPECT_TRUE(p->AcceptsTarget(target.get())) << "the second call does not read the file again";
  EXPECT_FALSE(p->LoadEffects(true)) << "forced: read again, and the file is gone";
  // The failed forced read also counts for later calls: the chain read earlier no longer makes the
  // preset acceptable.
  EXPECT_FALSE(p->AcceptsTarget(target.get()));

  const std::string broken = Touch("app/Effects/Kaputt.BitmapFX", "not an effect file");
  Ref<TIBitmapFXEffectToolboxPreset> bad = Preset(broken);
  Ref<TEffectsOwner> owner(New<TEffectsOwner>());
  EXPECT_FALSE(bad->AcceptsTarget(target.get()));
  // The empty Notices below show that a refused apply does not announce a change.
  EXPECT_FALSE(bad->ApplyToTarget(static_cast<IObjectNotify*>(owner.get())));
  EXPECT_TRUE(owner->Notices.empty());
  EXPECT_FALSE(bad->RenderComplexThumbnail(116, 87, nullptr));
  bad->CreateComplexThumbnail(116, 87, nullptr);
  // Compares pointers: after the failed rendering the preset hands out the error thumbnail itself
  // and not a picture like it.
  EXPECT_EQ(bad->GetSimpleThumbnail(116, 87).get(), bad->GetErrorThumbnail(116, 87).get());
  EXPECT_FALSE(Preset(FDir / "app/Effects/Fehlt.BitmapFX")->LoadEffects(false)) << "a missing file";
}

TEST_F(EffectPresetTest, TargetsAreAcceptedByKindAndApplyingReplacesTheFullChain) {
  Ref<TIBitmapFXEffectToolboxPreset> p = Preset(EffectFile("app/Effects/Rot.BitmapFX"));
  Ref<TEffectsOwner> owner(New<TEffectsOwner>());
  IInterface* target = static_cast<IObjectNotify*>(owner.get());
  // The blur tells replacing from appending, which would give three effects with TFXBlur in front.
  AddTo(owner->Chain(), NewFX<TFXBlur>().get());  // replaced by the preset's effects
  EXPECT_TRUE(p->AcceptsTarget(target));
  // The part stays switched off for the rest of this test, which the list checks at the end depend
  // on.
  owner->FData->SetEnabled(false);
  EXPECT_FALSE(p->AcceptsTarget(target)) << "effects switched off: refused";
  EXPECT_TRUE(p->ApplyToTarget(target)) << "but applying still replaces the chain";
  EXPECT_EQ(Shape(owner->Chain()), "TFXColorCorrection,TFXTransparency");
  ASSERT_EQ(owner->Notices.size(), 1u);
  EXPECT_EQ(owner->Notices[0], std::vector<int32_t>{EffectsChangedNotifyCode});
  EXPECT_EQ(EffectsChangedNotifyCode, 0x10003) << "the document's code for a changed content";
  // A copy: changing the target's chain leaves the preset's alone.
  AddTo(owner->Chain(), NewFX<TFXSharpen>().get());
  EXPECT_EQ(Shape(PresetChain(p.get())), "TFXColorCorrection,TFXTransparency");

  // The effects property itself is a target, and so is a bare chain (which gets no notice).
  Ref<IBitmapFXBaseEditorProperty> property = Query<IBitmapFXBaseEditorProperty>(owner->FData->GetData());
  EXPECT_TRUE(p->AcceptsTarget(property.get()));
  Ref<IBitmapFXTree> bare = NewChain();
  AddTo(bare, NewFX<TFXBlur>().get());
  EXPECT_TRUE(p->ApplyToTarget(bare.get()));
  EXPECT_EQ(Shape(bare), "TFXColorCorrection,TFXTransparency");
  // A string list stands for an object that offers none of the effect interfaces.
  Ref<IStringList> other(static_cast<IStringList*>(New<TInterfacedStringList>()));
  EXPECT_FALSE(p->AcceptsTarget(other.get()));
  EXPECT_FALSE(p->ApplyToTarget(other.get()));

  // Lists: the refused targets are collected.
  Ref<IInterfaceList<>> targets = NewPlainInterfaceList();
  // Accepting refuses the string list and the owner, whose effects are still off, and collects
  // them in list order. Applying fails for the string list alone.
  targets->Add(bare.get());
  targets->Add(other.get());
  targets->Add(target);
  Ref<IInterfaceList<>> failed;
  EXPECT_FALSE(p->AcceptsTargets(targets.get(), failed));
  ASSERT_TRUE(failed);
  ASSERT_EQ(failed->GetCount(), 2);
  EXPECT_TRUE(SameInterfaceObject(failed->Get(0).get(), other.get()));
  Ref<IInterfaceList<>> notApplied;
  // The result is false as soon as one target fails, although the bare chain and the owner have
  // been given the effects.
  EXPECT_FALSE(p->ApplyToTargets(targets.get(), notApplied));
  ASSERT_EQ(notApplied->GetCount(), 1);
  // One notice from the single apply above and one from the list; the bare chain adds none.
  EXPECT_EQ(owner->Notices.size(), 2u);
  Ref<IBitmapFXEffectToolboxPreset> intf = Query<IBitmapFXEffectToolboxPreset>(AsIntf(p.get()));
  ASSERT_TRUE(intf);
  EXPECT_TRUE(Query<IBitmapFXData>(AsIntf(p.get())));
}

TEST_F(EffectPresetTest, TheSamplePictureIsRenderedAtAResolutionByCellWidth) {
  Ref<IBitmap32> sample = LoadEffectPresetSample();
  ASSERT_TRUE(sample);
  EXPECT_EQ(sample->GetWidth(), 120);
  EXPECT_EQ(sample->GetHeight(), 90);
  for (TColor32 c : PixelsOf(sample.get())) ASSERT_EQ(AlphaComponent(c), 255) << "an opaque picture";

  struct Case {
    int32_t W, H;
    // The expected resolution is W * 32 / 116, so 232 gives 64 and 58 gives 16. The last cell is
    // 40 high instead of the proportional 43.5, which shows that the height does not matter.
    float Dpi;
  } cases[] = {{116, 87, 32.0f}, {232, 174, 64.0f}, {58, 40, 16.0f}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.W);
    // A new preset for each size makes sure that the values read from its chain below were set by
    // this rendering.
    Ref<TIBitmapFXEffectToolboxPreset> p = Preset(EffectFile("app/Effects/Rot.BitmapFX"));
    Ref<IBitmap32> picture = p->RenderComplexThumbnail(c.W, c.H, nullptr);
    ASSERT_TRUE(picture);
    EXPECT_EQ(picture->GetWidth(), c.W);
    EXPECT_EQ(picture->GetHeight(), c.H);
    // Rendering leaves its resolution and quality in the effects of the preset's chain, so the
    // first effect tells which ones were used.
    Ref<ITreeItem> first = TreeOf(PresetChain(p.get()))->GetItems()->GetItem(0);
    Ref<IBitmapFX> fx = Query<IBitmapFX>(first);
    ASSERT_TRUE(fx);
    EXPECT_FLOAT_EQ(fx->GetPixelsPerInch(), c.Dpi);
    EXPECT_EQ(fx->GetQuality(), fxqNonRealtime);
    // The sample (70 % of the cell, centred) with the chain: the transparency halves its alpha
    // in the middle; the corners stay transparent.
    EXPECT_EQ(AlphaComponent(picture->GetPixel(0, 0)), 0);
    EXPECT_EQ(AlphaComponent(picture->GetPixel(c.W - 1, c.H - 1)), 0);
    const TColor32 middle = picture->GetPixel(c.W / 2, c.H / 2);
    EXPECT_NEAR(AlphaComponent(middle), 128, 2);
  }
  // The rendered picture goes to the thumbnail cache, named by class and file.
  Ref<TIBitmapFXEffectToolboxPreset> p = Preset(EffectFile("app/Effects/Rot.BitmapFX"));
  p->CreateComplexThumbnail(116, 87, nullptr);
  EXPECT_TRUE(std::filesystem::exists(p->GetThumbnailCacheFilename()));
  // The hash covers the full file name, so presets with equal names in different folders get
  // separate cache files.
  EXPECT_EQ(p->GetThumbnailCacheFilename(),
            p->GetThumbnailCacheDir() + MD5HexOfString("TIBitmapFXEffectToolboxPreset" + p->GetFilename()) + ".bmp");
}

TEST_F(EffectPresetTest, TranslationsNameThePresetAndMayChooseAnotherFile) {
  const std::string file = EffectFile("app/Effects/Rot.BitmapFX");
  const std::string other = EffectFile("app/Effects/Red.BitmapFX");
  Ref<TIBitmapFXEffectToolboxPreset> p = Preset(file);
  // Before any translation the text is the file name without its extension.
  EXPECT_EQ(p->GetText(), "Rot");
  Ref<IStringList> lines(static_cast<IStringList*>(New<TInterfacedStringList>()));
  p->GenerateTranslationStrings(lines.get());
  // An empty line for spacing, a section named after the file with its extension, and the present
  // title.
  ASSERT_EQ(lines->GetCount(), 3);
  EXPECT_EQ(lines->Get(0), "");
  EXPECT_EQ(lines->Get(1), "[Rot.BitmapFX]");
  EXPECT_EQ(lines->Get(2), "title=Rot");

  // The section that is read carries the suffix ".shipped.effect", which the generated one above
  // does not have.
  Owned<TSimpleTranslation> d = Dictionary({"[Rot.BitmapFX.shipped.effect]", "title=Red", "file=Red.BitmapFX"});
  p->TranslateStrings(d.get());
  EXPECT_EQ(p->GetText(), "Red");
  // The bare name from the dictionary is resolved in the folder of the preset's present file.
  EXPECT_EQ(p->GetFilename(), other);
  Ref<TIBitmapFXEffectToolboxPreset> keep = Preset(file);
  Owned<TSimpleTranslation> noFile = Dictionary({"[Rot.BitmapFX.shipped.effect]", "title=Rouge"});
  keep->TranslateStrings(noFile.get());
  EXPECT_EQ(keep->GetText(), "Rouge");
  EXPECT_EQ(keep->GetFilename(), file) << "without a file line the file stays";
}

TEST_F(EffectPresetTest, TheLoaderMakesEffectPresetsOfTheEffectsFolder) {
  EffectFile("user/Effects/Weich.BitmapFX");
  EffectFile("user/Effects/Alt/Sepia.BitmapFX");
  // A picture beside the effect file must not become a preset of its own, so the expected tree
  // does not list it.
  Touch("user/Effects/Weich.png");
  Ref<ITree> tree = TBitmapFXEffectPresetLoader(ptEffect, paUser).Load();
  EXPECT_EQ(TextShape(tree.get()), "Alt(Sepia.BitmapFX),Weich.BitmapFX");
  // Folders come before files, so item 0 is the folder Alt and item 1 is Weich.BitmapFX.
  Ref<IBitmapFXEffectToolboxPreset> preset = Query<IBitmapFXEffectToolboxPreset>(tree->GetItems()->GetItem(1));
  ASSERT_TRUE(preset);
  Ref<IBitmapFXTree> target = NewChain();
  EXPECT_TRUE(preset->ApplyToTarget(target.get()));
  EXPECT_EQ(Shape(target), "TFXColorCorrection,TFXTransparency");
}

}  // namespace
}  // namespace qb::test::test_effect_toolbox_preset
