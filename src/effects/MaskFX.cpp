/*
 * Turns a stored mask name into a picture and applies that picture to the alpha of the one being
 * processed. The settings class saves and loads the name, the display name and the invert flag,
 * and the effect class reaches them through Settings(). Drawing, renaming and translation resolve
 * the name against the same mask subfolder, so they agree on which file is meant.
 */
#include "effects/MaskFX.h"

#include "bitmap/Bitmap32.h"
#include "bitmap/Bitmap32Tools.h"
#include "effects/BitmapFXResources.h"
#include "platform/FilePaths.h"
#include "streams/pictures/FileAccessGraphics.h"
#include "streams/services/SimpleTranslation.h"

namespace qb {

Ref<IGUIDList> TFXMaskProperty::GetPropertySheets() {
  Ref<IGUIDList> list = TBitmapFXProperty::GetPropertySheets();
  list->Add("{84C9CE55-3866-4B2B-ADB8-A082E2FDFC5C}"_guid);
  return list;
}

bool TFXMaskProperty::SaveToStream(IKVFStream* S, TPropertyHeader& H) {
  if (!TBitmapFXProperty::SaveToStream(S, H)) return false;
  // The three values carry no tags in the block, so LoadFromStream has to read them in exactly
  // this order.
  return WriteOwnBlock(S, [&] {
    S->WriteString(FFileName);
    S->WriteString(FName);
    S->WriteBool(FInvert);
  });
}

bool TFXMaskProperty::LoadFromStream(IKVFStream* S, TPropertyHeader& H) {
  if (!TBitmapFXProperty::LoadFromStream(S, H)) return false;
  return ReadOwnBlock(S, [&](int32_t) {
    FFileName = S->ReadString();
    FName = S->ReadString();
    FInvert = S->ReadBool();
  });
}

std::string TFXMask::GetFilename() { return ResolveResource(Settings().FFileName, MasksSubFolder); }

Ref<IStringList> TFXMask::GetAllFilenames() {
  Ref<IStringList> list(static_cast<IStringList*>(New<TInterfacedStringList>()));
  list->Add(GetFilename());
  return list;
}

Ref<IStringList> TFXMask::GetAllRawFilenames() {
  Ref<IStringList> list(static_cast<IStringList*>(New<TInterfacedStringList>()));
  list->Add(Settings().FFileName);
  return list;
}

void TFXMask::ChangeFilename(const std::string& OldFilename, const std::string& NewFilename) {
  std::string& name = Settings().FFileName;
  // Compares both the stored name and its resolved path, so a caller may pass an entry from either
  // of the two filename lists.
  if (name == OldFilename || GetFilename() == OldFilename) name = NewFilename;
}

void TFXMask::ApplyEffect(Ref<IBitmap32>& Bitmap, TFloatMatrix& /*Matrix*/) {
  if (IsEmptyPicture(Bitmap.get())) return;
  const TFXMaskProperty& p = Settings();
  std::string path;
  if (!p.FFileName.empty() && p.FFileName[0] == '|') {
    path = p.FFileName;  // an entry of the file-access layer, passed on as it is
  } else if (!FindResource(p.FFileName, MasksSubFolder, path)) {
    // Not found in the mask folders: the stored name goes to the loader unchanged, which also gets
    // the document's folder as a search path.
    path = p.FFileName;
  }
  TFileAccessOptionsV1 options;
  const std::string documentDir = GetDocumentDir();
  if (!documentDir.empty()) options.SearchPaths.push_back(documentDir);

  // The cache hands out a picture of its own for every request; this effect changes only that.
  Ref<IBitmap32> mask;
  LoadBitmap32Cached(path, 0, 0, mask, &options);
  if (IsEmptyPicture(mask.get())) return;
  mask->SetStretchFilter(sfLinear);
  ApplyMaskBitmap32(AsTBitmap32(mask.get()), AsTBitmap32(Bitmap.get()), p.FInvert, 0, 3);
}

void TFXMask::GenerateTranslationStrings(IStringList* /*Strings*/) {}

void TFXMask::TranslateStrings(TSimpleTranslation* Dictionary) {
  if (!Dictionary) return;
  std::string full;
  if (!FindResource(Settings().FFileName, MasksSubFolder, full)) return;
  Ref<TPresetDescriptor> d(New<TPresetDescriptor>());
  d->SetFullName(full);
  if (!Dictionary->LoadTranslation(d->ToString(), true, true, true)) return;
  // The present names serve as defaults, so a dictionary that lacks one of the two lines leaves
  // that name as it was.
  d->SetFilename(Dictionary->Translate("file", d->GetFilename()));
  Settings().FFileName = d->GetFilename();
  Settings().FName = Dictionary->Translate("name", Settings().FName);
}

}  // namespace qb
