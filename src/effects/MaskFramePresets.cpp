/*
 * Builds the preset trees for masks and frames and lets a translation rename what they hold. Each
 * loader passes its creator and file patterns to LoadPresetFolder, which has the creator's presets
 * filed into one tree. Generating and applying translations both start from a fresh descriptor of
 * the preset's file, so the section written is the one looked up later.
 */
#include "effects/MaskFramePresets.h"

#include "effects/ToolboxPresetLoading.h"
#include "platform/FilePaths.h"
#include "streams/services/SimpleTranslation.h"

namespace qb {

Ref<TPresetDescriptor> TTranslatableFilePreset::GetDescriptor() {
  Ref<TPresetDescriptor> d(New<TPresetDescriptor>());
  d->SetFullName(FFileName);
  return d;
}

void TTranslatableFilePreset::GenerateTranslationStrings(IStringList* Strings) {
  if (!Strings) return;
  Ref<TPresetDescriptor> d = GetDescriptor();
  Strings->Add("[" + d->ToString() + "]");
  Strings->Add("name=" + GetText());
  Strings->Add("file=" + d->GetFilename());
}

void TTranslatableFilePreset::TranslateStrings(TSimpleTranslation* Dictionary) {
  if (!Dictionary) return;
  Ref<TPresetDescriptor> d = GetDescriptor();
  if (!Dictionary->LoadTranslation(d->ToString(), true, true, true)) return;
  // A section without a "name" line clears FName, and GetText then falls back to the inherited
  // text.
  FName = Dictionary->Translate("name", std::string());
  d->SetFilename(Dictionary->Translate("file", d->GetFilename()));
  // The descriptor still holds the old folder, so its full name is the new file within that
  // folder.
  FFileName = d->GetFullName();
}

Ref<IInterface> TIBitmapFXMaskToolboxPresetCreator::CreateInterface() {
  return Ref<IInterface>(static_cast<IToolboxPreset*>(New<TBitmapFXMaskToolboxPreset>()));
}

Ref<IInterface> TIBitmapFXFrameToolboxPresetCreator::CreateInterface() {
  return Ref<IInterface>(static_cast<IToolboxPreset*>(New<TBitmapFXFrameToolboxPreset>()));
}

Ref<ITree> LoadPresetFolder(TBitmapFXPresetLoader& Loader, std::initializer_list<const char*> Masks,
                            ICreator* Creator) {
  // The qualified name bypasses virtual dispatch. A plain Loader.Load() would reach the derived
  // Load that called this function and recurse without end.
  Ref<ITree> tree = Loader.TBitmapFXPresetLoader::Load();
  const std::string folder = TPresetDescriptor::GetPresetPath(Loader.PresetType(), Loader.PresetAccess());
  if (folder.empty() || !platform::DirExists(folder)) return tree;
  TToolBoxFilePresetLoader files;
  // All patterns fill the same tree, one after the other, so their order decides which file type
  // comes first.
  for (const char* mask : Masks) files.LoadPresets(folder, mask, tree.get(), Creator, nullptr, true, false, true, 0);
  return tree;
}

Ref<ITree> TIBitmapFXMaskPresetLoader::Load() {
  Ref<ICreator> creator(New<TIBitmapFXMaskToolboxPresetCreator>());
  return LoadPresetFolder(*this, {"*.gif", "*.png", "*.jpg"}, creator.get());
}

Ref<ITree> TIBitmapFXFramePresetLoader::Load() {
  Ref<ICreator> creator(New<TIBitmapFXFrameToolboxPresetCreator>());
  return LoadPresetFolder(*this, {"*.ini"}, creator.get());
}

}  // namespace qb
