#pragma once
// Resources of a loaded module opened by name through the file access:
// "*resource\type=RT_RCDATA\name=KELVARONSENDERLOGO_DE.PNG" (parts key=value separated by
// backslashes; keys "modulename", "modulehandle", "type", "name").
#include <cstdint>
#include <string>

#include "core/Module.h"
#include "streams/files/FileAccess.h"

namespace qb {

struct TResourceFilename {
  bool Valid = false;  // the name began with "*resource"
  std::string ModuleName;
  TModuleHandle ModuleHandle = 0;  // 0: the program's own module
  std::string Type;                // upper-cased
  std::string Name;
};

// Leading blanks dropped, split at "\" (empty parts dropped); the first part must be
// "*resource" (case ignored); each further part is key=value (a value may hold "=" itself);
// parts without "=" are ignored. A module name overrides the handle.
TResourceFilename ParseResourceFilename(const std::string& Name);
// "RT_BITMAP" 2, "RT_ICON" 3, ... ; "RT_RCDATA", any other text and the empty text 10.
int32_t ResourceTypeFromName(const std::string& TypeName);
// The type under which the resource store keeps resources of a numbered type ("RCDATA", ...).
std::string ResourceTypeText(int32_t Type);

class TResourceFileInfo : public TFileInfo {
  QB_CLASS(TResourceFileInfo, TFileInfo)
 public:
  // Nil unless the information exists; the resource opened again from the full name.
  Owned<TStream> OpenRead() override;
};

class TResourceFileAccessHandler : public Implements<TFileAccessHandler, IFileInfoQuery> {
  QB_CLASS(TResourceFileAccessHandler, TFileAccessHandler)
 public:
  bool CanHandle(const std::string& FileName) override;
  Owned<TStream> GetFile(const std::string& FileName, TFileAccessOptionsV1* Options) override;
  bool FileExists(const std::string& FileName, TFileAccessOptionsV1* Options) override;
  Ref<IFileInfo> QueryFileInfo(const std::string& AFile, TFileAccessOptionsV1* Options) override;
};

}  // namespace qb
