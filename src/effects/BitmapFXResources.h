#pragma once
// Effect resource folders and preset descriptors.
//
// Effects refer to files (masks, frame descriptions, images, effect presets) that lie in one of
// three effect folders, named by the folder variables "APP_BITMAPFX" (shipped), "USER_BITMAPFX"
// (the user's) and "GLOBAL_BITMAPFX" (common to all users), each with the subfolders "Masks/",
// "Effects/", "Images/" and "Frames/", or anywhere else (local files). Stored names may use "\".
//
// TPresetDescriptor names one preset file by name, type and access. Its text form
// "<name><access ext><type ext>" ("Heart.png.shipped.mask"; local presets lead with their folder)
// keys the translations of a preset.
#include <cstdint>
#include <string>

#include "effects/BitmapFX.h"

namespace qb {

inline constexpr const char* AppBitmapFXVar = "APP_BITMAPFX";
inline constexpr const char* UserBitmapFXVar = "USER_BITMAPFX";
inline constexpr const char* GlobalBitmapFXVar = "GLOBAL_BITMAPFX";
inline constexpr const char* MasksSubFolder = "Masks/";
inline constexpr const char* EffectsSubFolder = "Effects/";
inline constexpr const char* ImagesSubFolder = "Images/";
inline constexpr const char* FramesSubFolder = "Frames/";

enum TPresettype : uint8_t { ptUnknown = 0, ptMask = 1, ptEffect = 2, ptFrame = 3, ptImage = 4 };
enum TPresetAccessType : uint8_t { paLocal = 0, paShipped = 1, paUser = 2, paGlobal = 3 };
enum TBitmapFXResourceType : uint8_t { rtOther = 0, rtMask = 1, rtEffect = 2, rtImage = 3, rtFrame = 4 };
enum TBitmapFXResourceLocation : uint8_t { rlApplication = 0, rlUser = 1, rlCommon = 2, rlOther = 3 };

// Where a resource file lies. The caller sets Size (at least 12).
struct TBitmapFXResourceInfoV1 {
  static constexpr uint32_t CurrentSize = 12;
  uint32_t Size = CurrentSize;
  TBitmapFXResourceType ResourceType = rtOther;
  TBitmapFXResourceLocation Location = rlOther;
  std::string LocationSubFolder;  // relative to the effect folder, with a trailing "/"
};

// One effect folder and its location.
struct TFxFolder {
  std::string Dir;
  TBitmapFXResourceLocation FolderType = rlOther;
};

// The folder of a folder variable with a trailing "/" (empty when the variable is unknown).
std::string BitmapFXFolder(const std::string& Variable);

class TBitmapFXPresetLoader;

// Names a preset file.
class TPresetDescriptor : public Implements<TInterfacedObject, IKVFStreamable> {
  QB_CLASS(TPresetDescriptor, TInterfacedObject)
 public:
  TPresetDescriptor() = default;

  // Same name (ignoring case), type and access; the local path is not compared.
  bool Equals(const TPresetDescriptor& APresetDesc) const;
  // Whether the file FullName exists.
  bool Exists() const;
  // Takes Name and looks for it in the effect folders (common, shipped, user; masks, effects,
  // images, frames each); the first hit gives type and access, none leaves ptUnknown/paLocal.
  void Find(const std::string& Name);
  // Name, type and access (and the local path of local presets) from a text form.
  void Parse(const std::string& Text);
  std::string ToString() const;
  // IKVFStreamable: one sub-chunk. False on any failure.
  bool SaveToStream(IKVFStream* Stream) override;
  bool LoadFromStream(IKVFStream* Stream) override;

  std::string GetFullName() const;
  // Takes the file name and classifies the folder (an effect folder's subfolder, else local
  // with the local path left as it was).
  void SetFullName(const std::string& Value);
  std::string GetFilename() const;
  // Another file of the same folder.
  void SetFilename(const std::string& Value);
  const std::string& GetLocalPath() const noexcept { return FLocalPath; }
  // Adds a trailing "/".
  void SetLocalPath(const std::string& Value);

  // ---- class operations
  static Ref<TPresetDescriptor> GetPresetDescriptor(const std::string& Text);
  // The access extension, then the type extension (".shipped.mask").
  static std::string GetPresetExtension(const TPresetDescriptor& PresetDesc);
  // The folder of the access (empty for local), with "/", then the type's subfolder.
  static std::string GetPresetPath(TPresettype PresetType, TPresetAccessType PresetAccess);
  // The loader of the type's presets; nil while none exists for it.
  static const MetaClass* GetPresetLoaderClass(TPresettype PresetType);
  static std::string PresetTypeToString(TPresettype Value);
  // Result unchanged for a value outside the range.
  static void PresetAccessTypeToString(TPresetAccessType Value, std::string& Result);
  static std::string PresetAccessTypeToString(TPresetAccessType Value);
  static TPresettype StringToPresetType(const std::string& Value);
  static TPresetAccessType StringToPresetAccessType(const std::string& Value);

  std::string FName;
  TPresettype FPresetType = ptUnknown;
  TPresetAccessType FPResetAccessType = paLocal;

 private:
  std::string GetPresetFolder() const;
  void SetPresetFolder(const std::string& Folder);
  std::string FLocalPath;
};

// Base of the loaders that fill a tree with the presets of one type and access.
class TBitmapFXPresetLoader : public TObject {
  QB_CLASS(TBitmapFXPresetLoader, TObject)
 public:
  TBitmapFXPresetLoader() = default;
  TBitmapFXPresetLoader(TPresettype PresetType, TPresetAccessType PresetAccess)
      : FPresetAccess(PresetAccess), FPresetType(PresetType) {}
  // A new, empty tree; descendants fill it.
  virtual Ref<ITree> Load();
  TPresetAccessType PresetAccess() const noexcept { return FPresetAccess; }
  TPresettype PresetType() const noexcept { return FPresetType; }

 protected:
  TPresetAccessType FPresetAccess = paLocal;
  TPresettype FPresetType = ptUnknown;
};

// Classifies an existing file by effect folder. False for Size below 12 or a missing file;
// True with rlOther for a file outside all effect folders.
bool GetBitmapFXResourceInfo(const std::string& FileName, TBitmapFXResourceInfoV1& Info);
// Resolves a stored resource name: the name itself, else by the search of the file-name helpers
// in the owning document's folder, the three effect folders and, with a SubFolder, each effect
// folder's SubFolder.
bool FindBitmapFXResource(TBitmapFX* Effect, const std::string& Name, const std::string& SubFolder,
                          std::string& FullName);

}  // namespace qb
