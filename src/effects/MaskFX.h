#pragma once
// The mask effect: a grey picture (from the effect folders' "Masks/" or any file) sets the alpha
// of every pixel. The mask is loaded through the picture cache and the file-access layer and is
// never changed there: resizing and settings go to the effect's own copy.
#include <string>

#include "effects/BitmapFX.h"
#include "streams/files/Filenames.h"

namespace qb {

QB_RESOURCESTRING(SFXMask, "Maske")

class TFXMaskProperty : public TBitmapFXProperty {
  QB_CLASS(TFXMaskProperty, TBitmapFXProperty)
 public:
  Ref<IGUIDList> GetPropertySheets() override;
  bool LoadFromStream(IKVFStream* Stream, TPropertyHeader& Header) override;
  bool SaveToStream(IKVFStream* Stream, TPropertyHeader& Header) override;
  using TProperty::LoadFromStream;
  using TProperty::SaveToStream;
  void SetFileName(const std::string& Value) { FFileName = Value; }

  std::string FFileName;  // as stored: a bare name, a path, or an entry name beginning with "|"
  std::string FName;      // display name (translated)
  bool FInvert = false;
};

class TFXMask : public Implements<TBitmapFX, IEncryptableFilename, ITranslatableStrings> {
  QB_CLASS(TFXMask, TBitmapFX)
  QB_CLASS_GUID(TFXMask, "{C65973AA-3B4D-4841-827E-03B82B5E2EC9}")
 public:
  static std::string Caption() { return LoadResString(SFXMask); }
  const MetaClass& PropertyClass() const override { return TFXMaskProperty::StaticClass(); }
  // The mask's blue byte (inverted with Invert) scales every pixel's alpha; the matrix stays.
  // A mask that cannot be found or read leaves the picture as it is.
  void ApplyEffect(Ref<IBitmap32>& Bitmap, TFloatMatrix& Matrix) override;

  // IFilename / IEncryptableFilename
  std::string GetFilename() override;
  void SetFilename(const std::string& Value) override { Settings().FFileName = Value; }
  Ref<IStringList> GetAllFilenames() override;
  void ChangeFilename(const std::string& OldFilename, const std::string& NewFilename) override;
  Ref<IStringList> GetAllRawFilenames() override;
  std::string GetRawFilename() override { return Settings().FFileName; }
  void AddFilename(const std::string& Filename) override { Settings().FFileName = Filename; }
  int32_t AcceptedFileCount() override { return 1; }
  Ref<IStringList> GetEncryptableFilenames() override { return GetAllFilenames(); }
  // ITranslatableStrings: no template lines; the dictionary may rename the mask and its file.
  void GenerateTranslationStrings(IStringList* Strings) override;
  void TranslateStrings(TSimpleTranslation* Dictionary) override;

  TFXMaskProperty& Settings() const noexcept { return Props<TFXMaskProperty>(); }
};

}  // namespace qb
