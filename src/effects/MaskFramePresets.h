#pragma once
// The toolbox presets of mask pictures ("Masks/" of an effect folder: *.gif, *.png, *.jpg) and
// frame descriptions ("Frames/": *.ini), their creators and loaders. Their names are translated
// by the section named after the preset's descriptor ("Stern.png.shipped.mask"), which may also
// point the preset at another file of the same folder.
#include <string>

#include "effects/BitmapFXResources.h"
#include "effects/ToolboxPresets.h"

namespace qb {

// A file preset whose name a translation may set and whose file it may replace by another file
// of the same folder.
class TTranslatableFilePreset : public Implements<TFileBasedToolboxPreset, ITranslatableStrings> {
  QB_CLASS(TTranslatableFilePreset, TFileBasedToolboxPreset)
 public:
  // The translated name, else the inherited text.
  std::string GetText() override { return FName.empty() ? TFileBasedToolboxPreset::GetText() : FName; }
  // A new descriptor of the preset's file.
  Ref<TPresetDescriptor> GetDescriptor();
  // "[<descriptor text>]", "name=<text>", "file=<file name>".
  void GenerateTranslationStrings(IStringList* Strings) override;
  // With a translation for the descriptor's text: the name from "name" (empty when missing) and
  // the file from "file" within the same folder (the file stays when the line is missing).
  void TranslateStrings(TSimpleTranslation* Dictionary) override;

  std::string FName;
};

class TBitmapFXMaskToolboxPreset : public TTranslatableFilePreset {
  QB_CLASS(TBitmapFXMaskToolboxPreset, TTranslatableFilePreset)
};

class TBitmapFXFrameToolboxPreset : public TTranslatableFilePreset {
  QB_CLASS(TBitmapFXFrameToolboxPreset, TTranslatableFilePreset)
};

class TIBitmapFXMaskToolboxPresetCreator : public TICreatorImplement {
  QB_CLASS(TIBitmapFXMaskToolboxPresetCreator, TICreatorImplement)
 public:
  Ref<IInterface> CreateInterface() override;
};

class TIBitmapFXFrameToolboxPresetCreator : public TICreatorImplement {
  QB_CLASS(TIBitmapFXFrameToolboxPresetCreator, TICreatorImplement)
 public:
  Ref<IInterface> CreateInterface() override;
};

// Loads every mask picture of the access's "Masks/" folder (GIF, then PNG, then JPEG) with its
// subfolders as sub-categories; an empty tree when the folder does not exist.
class TIBitmapFXMaskPresetLoader : public TBitmapFXPresetLoader {
  QB_CLASS(TIBitmapFXMaskPresetLoader, TBitmapFXPresetLoader)
 public:
  using TBitmapFXPresetLoader::TBitmapFXPresetLoader;
  Ref<ITree> Load() override;
};

// The same for the frame descriptions of "Frames/".
class TIBitmapFXFramePresetLoader : public TBitmapFXPresetLoader {
  QB_CLASS(TIBitmapFXFramePresetLoader, TBitmapFXPresetLoader)
 public:
  using TBitmapFXPresetLoader::TBitmapFXPresetLoader;
  Ref<ITree> Load() override;
};

// Fills a new tree of the loader with the presets of Masks in order (the loaders' shared body).
Ref<ITree> LoadPresetFolder(TBitmapFXPresetLoader& Loader, std::initializer_list<const char*> Masks,
                            ICreator* Creator);

}  // namespace qb
