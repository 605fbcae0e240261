#pragma once
// The toolbox preset of a stored effect chain (an "*.BitmapFX" file in "Effects/" of an effect
// folder). Its picture is the program's sample picture ("BitmapFXToolBoxPreset_Object", drawn
// by the build's art generator) with the chain applied, kept in the thumbnail disk cache.
// Dropped onto pictures, it replaces their full effect chain by a copy of its own.
//
// The chain is read lazily on first need and then kept; reading, rendering and copying it are
// serialised by the preset's own lock (rendering runs on a worker of the toolbox view).
#include <mutex>
#include <string>

#include "core/InterfaceLists.h"
#include "effects/BitmapFXData.h"
#include "effects/BitmapFXResources.h"
#include "effects/ToolboxPresets.h"

namespace qb {

// The name of the sample picture's resource (a 120 x 90 PNG without alpha).
inline constexpr const char* EffectPresetSampleResource = "BitmapFXToolBoxPreset_Object";
// The change code sent to a slideshow object whose effects a preset replaced: the document
// model's code for a changed content (the object prepares its picture again).
inline constexpr int32_t EffectsChangedNotifyCode = 0x10003;

struct IBitmapFXEffectToolboxPreset : IToolboxPreset {
  QB_INTERFACE(IBitmapFXEffectToolboxPreset, IToolboxPreset, "{28E217A2-E055-4D85-A290-C1B9E64FF776}")
  virtual bool AcceptsTarget(IInterface* Target) = 0;
  // Tests every target; the refused ones are added to Failed (made when nil). True when all
  // were accepted.
  virtual bool AcceptsTargets(IInterfaceList<>* Targets, Ref<IInterfaceList<>>& Failed) = 0;
  virtual bool ApplyToTarget(IInterface* Target) = 0;
  virtual bool ApplyToTargets(IInterfaceList<>* Targets, Ref<IInterfaceList<>>& Failed) = 0;
};

class TIBitmapFXEffectToolboxPreset
    : public Implements<TFileBasedWithThumbnailToolboxPreset, IBitmapFXEffectToolboxPreset, ITranslatableStrings> {
  QB_CLASS(TIBitmapFXEffectToolboxPreset, TFileBasedWithThumbnailToolboxPreset)
  QB_TOOLBOX_TREE_ITEM_FORWARD
 public:
  TIBitmapFXEffectToolboxPreset();
  ~TIBitmapFXEffectToolboxPreset() override;
  // IBitmapFXData is answered by the preset's effects part.
  HResult QueryInterface(const Guid& iid, void** out) noexcept override;

  // The translated name, else the inherited text.
  std::string GetText() override;
  bool UsesThumbnailCache() override { return true; }
  // The sample picture fitted into 70 % of W x H, centred, with the chain applied at DPI
  // 32 x W / 116 (the picture objects' effect scale of 96 for a cell a third as wide as 116
  // pixels), drawn into a transparent W x H picture. Nil when the chain cannot be read.
  Ref<IBitmap32> RenderComplexThumbnail(int32_t W, int32_t H, IInterface* UserData) override;
  Ref<IBitmap32> GetSimpleThumbnail(int32_t PreferedWidth, int32_t PreferedHeight) override {
    return TFileBasedWithThumbnailToolboxPreset::GetSimpleThumbnail(PreferedWidth, PreferedHeight);
  }
  void InvalidateThumbnail() override { TFileBasedWithThumbnailToolboxPreset::InvalidateThumbnail(); }
  Ref<IQuickPreview> GetQuickPreview(IInterface* Source, int32_t PreferedWidth, int32_t PreferedHeight) override {
    return TFileBasedWithThumbnailToolboxPreset::GetQuickPreview(Source, PreferedWidth, PreferedHeight);
  }

  // A new descriptor of the preset's file.
  virtual Ref<TPresetDescriptor> GetDescriptor();
  // Reads the full chain from the preset file unless it was read already (Force reads again).
  // False for a file that is missing or cannot be read.
  virtual bool LoadEffects(bool Force);
  // ITranslatableStrings: an empty line, "[<file name>]", "title=<text>"; the translation of
  // the descriptor's text gives the name ("title") and may choose another file ("file").
  void GenerateTranslationStrings(IStringList* Strings) override;
  void TranslateStrings(TSimpleTranslation* Dictionary) override;
  // IBitmapFXEffectToolboxPreset. Targets: an effects property, an effects part (accepted only
  // while enabled; applied to in any case) or a bare chain. Applying replaces the target's full
  // chain by a copy of the preset's and tells a slideshow object that its effects changed.
  bool AcceptsTarget(IInterface* Target) override;
  bool AcceptsTargets(IInterfaceList<>* Targets, Ref<IInterfaceList<>>& Failed) override;
  bool ApplyToTarget(IInterface* Target) override;
  bool ApplyToTargets(IInterfaceList<>* Targets, Ref<IInterfaceList<>>& Failed) override;

  TBitmapFXData* BitmapFXData() const noexcept { return FBitmapFXData.get(); }
  std::string FName;

 private:
  // The preset's full chain.
  Ref<IBitmapFXTree> FullChain();

  std::recursive_mutex FEffectsLock;  // the chain and FLoaded
  bool FLoaded = false;
  Owned<TBitmapFXData> FBitmapFXData;
};

class TIBitmapFXEffectToolboxPresetCreator : public TICreatorImplement {
  QB_CLASS(TIBitmapFXEffectToolboxPresetCreator, TICreatorImplement)
 public:
  Ref<IInterface> CreateInterface() override;
};

// Loads every effect file of the access's "Effects/" folder with its subfolders as
// sub-categories; an empty tree when the folder does not exist.
class TBitmapFXEffectPresetLoader : public TBitmapFXPresetLoader {
  QB_CLASS(TBitmapFXEffectPresetLoader, TBitmapFXPresetLoader)
 public:
  using TBitmapFXPresetLoader::TBitmapFXPresetLoader;
  Ref<ITree> Load() override;
};

// The sample picture of the effect presets (a new copy per call); nil when the resource is
// missing or cannot be decoded.
Ref<IBitmap32> LoadEffectPresetSample();

}  // namespace qb
