/*
 * Translates between preset or resource file names and the effect folders they lie in. Two
 * constant tables, indexed by the preset type and by the access kind, supply the subfolders,
 * folder variables, extensions and words that the rest of the code looks up. A descriptor keeps
 * just name, type, access and a local path; its full path is rebuilt from the folder variables on
 * request, and a path given to it is taken apart again by comparing folders. The two free
 * functions at the end work without descriptors: one classifies an existing file, the other
 * searches for a stored name.
 */
#include "effects/BitmapFXResources.h"

#include <array>

#include "core/InterfaceFactory.h"
#include "effects/EffectToolboxPreset.h"
#include "effects/MaskFramePresets.h"
#include "platform/FilePaths.h"
#include "streams/files/Filenames.h"
#include "streams/services/DirManager.h"
#include "streams/tree/Tree.h"

namespace qb {

namespace {

// Ext carries its leading dot, because it is compared with what ExtractFileExt cuts off and is
// appended to names as it stands.
struct TTypeRow {
  TPresettype Type;
  const char* SubFolder;
  const char* Ext;
  const char* Word;
};
// The rows must stay in the numeric order of TPresettype, since TypeRow and PresetTypeToString use
// the value as index.
constexpr std::array<TTypeRow, 5> TypeRows{{
    {ptUnknown, "", ".x", "unknown"},
    {ptMask, MasksSubFolder, ".mask", "mask"},
    {ptEffect, EffectsSubFolder, ".effect", "effect"},
    {ptFrame, FramesSubFolder, ".frame", "frame"},
    {ptImage, ImagesSubFolder, ".image", "image"},
}};

struct TAccessRow {
  TPresetAccessType Access;
  const char* Variable;
  const char* Ext;
  const char* Word;
};
// Indexed by TPresetAccessType, so the row order follows the enum. The local row has no folder
// variable: the folder of a local preset comes from its own path.
constexpr std::array<TAccessRow, 4> AccessRows{{
    {paLocal, "", ".local", "local"},
    {paShipped, AppBitmapFXVar, ".shipped", "shipped"},
    {paUser, UserBitmapFXVar, ".user", "user"},
    {paGlobal, GlobalBitmapFXVar, ".global", "global"},
}};

// A value past the last row falls back to row 0, so a stray enum value cannot index outside the
// table.
const TTypeRow& TypeRow(TPresettype T) { return TypeRows[T <= ptImage ? T : 0]; }
const TAccessRow& AccessRow(TPresetAccessType A) { return AccessRows[A <= paGlobal ? A : 0]; }

// Changes A to Z only, independent of the locale; other bytes, such as those of UTF-8 letters,
// pass through.
std::string LowerAscii(std::string S) {
  for (char& c : S)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return S;
}

// The order in which folders and subfolders are tried by Find and by the folder classification.
constexpr std::array<TPresetAccessType, 3> SearchAccessOrder{paGlobal, paShipped, paUser};
// Also the tie-break: a name present under several types of one access is reported as the first
// type listed here.
constexpr std::array<TPresettype, 4> SearchTypeOrder{ptMask, ptEffect, ptImage, ptFrame};

// The file-name part of Base without its last extension, and that extension ("" when none).
void SplitLastExt(std::string& Base, std::string& Ext) {
  // For "Heart.png.shipped.mask" the first call yields ".mask" and leaves "Heart.png.shipped"; a
  // second call yields ".shipped" and leaves "Heart.png".
  Ext = platform::ExtractFileExt(Base);
  Base.resize(Base.size() - Ext.size());
}

}  // namespace

// Asks the directory manager anew on each call, so a changed folder takes effect at once. Without
// a registered manager the result is empty.
std::string BitmapFXFolder(const std::string& Variable) {
  Ref<IDirManager> dirs = TryCreateInterfaceOf<IDirManager>();
  if (!dirs) return {};
  return platform::IncludeTrailingSlash(dirs->GetDir(Variable, HInstance()));
}

// ---- TPresetDescriptor ---------------------------------------------------------------------------

std::string TPresetDescriptor::GetPresetFolder() const {
  // A folder exists only when both type and access are known; otherwise the result is empty and
  // GetFullName is left with the bare name or the local path.
  if (FPresetType == ptUnknown || FPresetType > ptImage || FPResetAccessType == paLocal ||
      FPResetAccessType > paGlobal)
    return {};
  return platform::IncludeTrailingSlash(BitmapFXFolder(AccessRow(FPResetAccessType).Variable) +
                                        TypeRow(FPresetType).SubFolder);
}

// A shipped mask "Heart.png" becomes the APP_BITMAPFX folder followed by "Masks/Heart.png"; a
// local preset becomes FLocalPath followed by the name.
std::string TPresetDescriptor::GetFullName() const {
  return GetPresetFolder() + (FPResetAccessType == paLocal ? FLocalPath : std::string()) + FName;
}

// Works backwards by building the folder of each type and access pair and comparing it with the
// given one. The match is exact, so a folder below "Masks/" does not count as a mask folder.
void TPresetDescriptor::SetPresetFolder(const std::string& Folder) {
  // Set before the search, so a folder without a match ends as unknown and local.
  FPresetType = ptUnknown;
  FPResetAccessType = paLocal;
  // Both sides are brought to forward slashes or a trailing slash and upper case, so "\" and
  // differences in ASCII case do not prevent a match.
  const std::string folder = platform::UpperCaseAscii(platform::IncludeTrailingSlash(platform::ToSlashes(Folder)));
  for (TPresettype type : SearchTypeOrder) {
    for (TPresetAccessType access : SearchAccessOrder) {
      const std::string candidate = platform::UpperCaseAscii(
          platform::IncludeTrailingSlash(BitmapFXFolder(AccessRow(access).Variable) + TypeRow(type).SubFolder));
      if (candidate == folder) {
        FPresetType = type;
        FPResetAccessType = access;
        return;
      }
    }
  }
}

void TPresetDescriptor::SetFullName(const std::string& Value) {
  FName = platform::ExtractFileName(Value);
  SetPresetFolder(platform::ExtractFilePath(Value));
}

// Goes through the full name, so a folder part contained in FName is dropped.
std::string TPresetDescriptor::GetFilename() const { return platform::ExtractFileName(GetFullName()); }

// Type and access are worked out again from the folder instead of being carried over.
void TPresetDescriptor::SetFilename(const std::string& Value) {
  SetFullName(platform::ExtractFilePath(GetFullName()) + Value);
}

void TPresetDescriptor::SetLocalPath(const std::string& Value) {
  FLocalPath = platform::IncludeTrailingSlash(platform::ToSlashes(Value));
}

bool TPresetDescriptor::Exists() const { return FileExistsNotDir(GetFullName()); }

bool TPresetDescriptor::Equals(const TPresetDescriptor& APresetDesc) const {
  return SameText(FName, APresetDesc.FName) && FPresetType == APresetDesc.FPresetType &&
         FPResetAccessType == APresetDesc.FPResetAccessType;
}

// The access is the outer loop and outranks the type: a file in the common "Frames/" is found
// before one of the same name in the shipped "Masks/".
void TPresetDescriptor::Find(const std::string& Name) {
  FName = Name;
  for (TPresetAccessType access : SearchAccessOrder) {
    const std::string dir = BitmapFXFolder(AccessRow(access).Variable);
    for (TPresettype type : SearchTypeOrder) {
      if (FileExistsNotDir(dir + TypeRow(type).SubFolder + Name)) {
        FPresetType = type;
        FPResetAccessType = access;
        return;
      }
    }
  }
  // Clears what an earlier search may have left; FName keeps the name that was asked for.
  FPresetType = ptUnknown;
  FPResetAccessType = paLocal;
}

std::string TPresetDescriptor::GetPresetExtension(const TPresetDescriptor& PresetDesc) {
  return std::string(AccessRow(PresetDesc.FPResetAccessType).Ext) + TypeRow(PresetDesc.FPresetType).Ext;
}

// A local mask "Heart.png" with the path "D:/Pics/" gives "D:/Pics/Heart.png.local.mask"; a
// shipped one has no folder in front.
std::string TPresetDescriptor::ToString() const {
  std::string text;
  if (FPResetAccessType == paLocal) text = FLocalPath.empty() ? std::string("/") : platform::IncludeTrailingSlash(FLocalPath);
  return text + FName + GetPresetExtension(*this);
}

// Expects both extensions in Text. They are cut off the name even if they match no row, in which
// case type and access keep their defaults, unknown and local.
Ref<TPresetDescriptor> TPresetDescriptor::GetPresetDescriptor(const std::string& Text) {
  Ref<TPresetDescriptor> d(New<TPresetDescriptor>());
  const std::string path = platform::ExtractFilePath(Text);
  std::string base = platform::ExtractFileName(Text);
  // The writer puts the access extension before the type extension: the last one is the type.
  std::string typeExt, accessExt;
  SplitLastExt(base, typeExt);
  SplitLastExt(base, accessExt);
  for (const TTypeRow& row : TypeRows)
    if (SameText(typeExt, row.Ext)) d->FPresetType = row.Type;
  for (const TAccessRow& row : AccessRows)
    if (SameText(accessExt, row.Ext)) d->FPResetAccessType = row.Access;
  // Only local presets keep the folder; for the others the access already determines it.
  if (d->FPResetAccessType == paLocal && !path.empty()) d->SetLocalPath(path);
  d->FName = base;
  return d;
}

// A local text without a folder leaves the present FLocalPath in place.
void TPresetDescriptor::Parse(const std::string& Text) {
  Ref<TPresetDescriptor> d = GetPresetDescriptor(Text);
  FName = d->FName;
  FPresetType = d->FPresetType;
  FPResetAccessType = d->FPResetAccessType;
  if (FPResetAccessType == paLocal && !d->FLocalPath.empty()) FLocalPath = d->FLocalPath;
}

// Unlike GetPresetFolder this returns whichever part is known: a local mask gives just "Masks/", a
// shipped preset of unknown type just the access folder.
std::string TPresetDescriptor::GetPresetPath(TPresettype PresetType, TPresetAccessType PresetAccess) {
  std::string folder;
  if (PresetAccess != paLocal && PresetAccess <= paGlobal) folder = BitmapFXFolder(AccessRow(PresetAccess).Variable);
  if (PresetType != ptUnknown && PresetType <= ptImage) folder += TypeRow(PresetType).SubFolder;
  return folder;
}

// Images and unknown types end in the default branch, so callers must expect nullptr.
const MetaClass* TPresetDescriptor::GetPresetLoaderClass(TPresettype PresetType) {
  switch (PresetType) {
    case ptMask: return &TIBitmapFXMaskPresetLoader::StaticClass();
    case ptEffect: return &TBitmapFXEffectPresetLoader::StaticClass();
    case ptFrame: return &TIBitmapFXFramePresetLoader::StaticClass();
    default: return nullptr;
  }
}

std::string TPresetDescriptor::PresetTypeToString(TPresettype Value) {
  return Value <= ptImage ? TypeRows[Value].Word : TypeRows[0].Word;
}

void TPresetDescriptor::PresetAccessTypeToString(TPresetAccessType Value, std::string& Result) {
  if (Value <= paGlobal) Result = AccessRows[Value].Word;
}

// Starts from an empty string, which is therefore the answer for a value outside the range.
std::string TPresetDescriptor::PresetAccessTypeToString(TPresetAccessType Value) {
  std::string result;
  PresetAccessTypeToString(Value, result);
  return result;
}

TPresettype TPresetDescriptor::StringToPresetType(const std::string& Value) {
  const std::string word = LowerAscii(Value);
  for (const TTypeRow& row : TypeRows)
    if (word == row.Word) return row.Type;
  return ptUnknown;
}

TPresetAccessType TPresetDescriptor::StringToPresetAccessType(const std::string& Value) {
  const std::string word = LowerAscii(Value);
  for (const TAccessRow& row : AccessRows)
    if (word == row.Word) return row.Access;
  return paLocal;
}

// The inner handler closes the sub-chunk after a failed write, so the nesting stays balanced for
// the caller; the outer one turns failures in opening or closing it into False.
bool TPresetDescriptor::SaveToStream(IKVFStream* Stream) {
  try {
    Stream->BeginSubChunk(0);
    try {
      Stream->WriteString(FName);
      const uint8_t type = FPresetType, access = FPResetAccessType;
      // Type and access are stored as their numeric values, so renumbering either enum would
      // change the meaning of stored presets.
      Stream->WriteData(&type, 1);
      Stream->WriteData(&access, 1);
      // Written for local presets only; LoadFromStream reads it under the same condition.
      if (FPResetAccessType == paLocal) Stream->WriteString(FLocalPath);
    } catch (const Exception&) {
      Stream->EndSubChunk();
      return false;
    }
    Stream->EndSubChunk();
    return true;
  } catch (const Exception&) {
    return false;
  }
}

// Fills the fields as it reads, so after False some of them may already hold new values.
bool TPresetDescriptor::LoadFromStream(IKVFStream* Stream) {
  try {
    Stream->BeginReadSubChunk();
    try {
      FName = Stream->ReadString();
      uint8_t type = 0, access = 0;
      Stream->ReadData(&type, 1);
      Stream->ReadData(&access, 1);
      // Values this program does not know read as unknown and local.
      FPresetType = type <= ptImage ? static_cast<TPresettype>(type) : ptUnknown;
      FPResetAccessType = access <= paGlobal ? static_cast<TPresetAccessType>(access) : paLocal;
      if (FPResetAccessType == paLocal) FLocalPath = Stream->ReadString();
    } catch (const Exception&) {
      Stream->SkipSubChunk();
      return false;
    }
    Stream->SkipSubChunk();
    return true;
  } catch (const Exception&) {
    return false;
  }
}

// ---- TBitmapFXPresetLoader -----------------------------------------------------------------------

Ref<ITree> TBitmapFXPresetLoader::Load() { return Ref<ITree>(static_cast<ITree*>(New<TInterfacedTree>())); }

// ---- resources -----------------------------------------------------------------------------------

bool GetBitmapFXResourceInfo(const std::string& FileName, TBitmapFXResourceInfoV1& Info) {
  // Checked before Info is touched: after False the caller's structure is unchanged.
  if (Info.Size < TBitmapFXResourceInfoV1::CurrentSize) return false;
  if (!FileExistsNotDir(FileName)) return false;
  const TFxFolder folders[] = {{BitmapFXFolder(AppBitmapFXVar), rlApplication},
                               {BitmapFXFolder(UserBitmapFXVar), rlUser},
                               {BitmapFXFolder(GlobalBitmapFXVar), rlCommon}};
  Info.Location = rlOther;
  Info.ResourceType = rtOther;
  Info.LocationSubFolder.clear();
  const std::string fileDir = platform::ExtractFilePath(platform::ToSlashes(FileName));
  const std::string fileDirUpper = platform::UpperCaseAscii(fileDir);
  for (const TFxFolder& f : folders) {
    // An unknown folder variable gives an empty folder, which contains nothing.
    if (f.Dir.empty()) continue;
    // The folder ends in "/", so the prefix test cannot mistake a sibling such as "FXOld/" for
    // "FX/".
    const std::string dirUpper = platform::UpperCaseAscii(f.Dir);
    if (fileDirUpper.compare(0, dirUpper.size(), dirUpper) != 0) continue;
    Info.Location = f.FolderType;
    // Cut from the path in its original case; the upper-case copies serve the comparison only.
    Info.LocationSubFolder = platform::IncludeTrailingSlash(RemoveLeadingBackslash(fileDir.substr(f.Dir.size())));
    for (const TTypeRow& row : TypeRows) {
      if (row.Type != ptUnknown && SameText(Info.LocationSubFolder, row.SubFolder)) {
        // The two enums number frame and image differently (ptFrame 3 and ptImage 4, but rtImage 3
        // and rtFrame 4), so a plain cast would swap them.
        switch (row.Type) {
          case ptMask: Info.ResourceType = rtMask; break;
          case ptEffect: Info.ResourceType = rtEffect; break;
          case ptImage: Info.ResourceType = rtImage; break;
          case ptFrame: Info.ResourceType = rtFrame; break;
          default: break;
        }
      }
    }
    // The first folder containing the file decides, in the order application, user, common.
    break;
  }
  return true;
}

// Builds the search list from the document's folder, the three effect folders and then their
// SubFolder variants. Effect may be null, and an unsaved document without a file name adds no
// folder.
bool FindBitmapFXResource(TBitmapFX* Effect, const std::string& Name, const std::string& SubFolder,
                          std::string& FullName) {
  FullName.clear();
  Ref<IStringList> paths(static_cast<IStringList*>(New<TInterfacedStringList>()));
  std::string document;
  if (Effect) Effect->GetDocumentFilename(document);
  if (!document.empty()) paths->Add(platform::ExtractFilePath(platform::ToSlashes(document)));
  const std::string dirs[] = {BitmapFXFolder(AppBitmapFXVar), BitmapFXFolder(UserBitmapFXVar),
                              BitmapFXFolder(GlobalBitmapFXVar)};
  for (const std::string& d : dirs) paths->Add(d);
  if (!SubFolder.empty())
    for (const std::string& d : dirs) paths->Add(d + platform::IncludeTrailingSlash(platform::ToSlashes(SubFolder)));
  // An exception during the search counts as not found, and FullName is emptied so that no partial
  // result remains.
  try {
    return FindFileInSearchPaths(Name, std::string(), paths.get(), FullName);
  } catch (const Exception&) {
    FullName.clear();
    return false;
  }
}

}  // namespace qb
