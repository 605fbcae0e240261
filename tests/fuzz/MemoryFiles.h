#pragma once
// Files a harness writes, answered from memory by a file-access handler placed before the file
// system's. The frame effect opens its piece pictures by name through the file access, and a
// piece that does not load is tried again at each use: with a damaged picture that is dozens of
// file streams per input, each setting up (and zeroing) its 256-KB buffer, which took most of a
// run's time instead of the effect's own code. The files are written to disk as well, so what
// looks at the disk (existence, dates, the folder search, the picture cache) sees the same
// files; a name the handler does not hold (another spelling, a file the input does not make)
// goes on to the file system as before.
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

#include "FuzzFiles.h"
#include "streams/chunked/StreamBase.h"
#include "streams/files/FileAccess.h"

namespace qb::fuzz {

// Full path -> bytes of the files the current input made.
inline std::map<std::string, std::string>& MemoryFileBytes() {
  static std::map<std::string, std::string> files;
  return files;
}

class TFuzzMemoryFileHandler : public TFileAccessHandler {
  QB_CLASS(TFuzzMemoryFileHandler, TFileAccessHandler)
 public:
  bool CanHandle(const std::string& FileName) override { return MemoryFileBytes().count(FileName) != 0; }
  Owned<TStream> GetFile(const std::string& FileName, TFileAccessOptionsV1* Options) override {
    const auto it = MemoryFileBytes().find(FileName);
    if (it == MemoryFileBytes().end()) return {};
    SetOriginalFileExtension(Options, std::filesystem::path(FileName).extension().string());
    Owned<TMemoryStream> s = NewOwned<TMemoryStream>();
    if (!it->second.empty()) s->WriteBuffer(it->second.data(), static_cast<int32_t>(it->second.size()));
    s->SetPosition(0);
    return s;
  }
  bool FileExists(const std::string& FileName, TFileAccessOptionsV1*) override { return CanHandle(FileName); }
};

// Puts the memory handler in front: the file access's own handlers are registered again
// behind it (call once, before any package is added).
inline void UseMemoryFiles() {
  Ref<IExtendableFileAccess> access = GetExtendableFileAccess();
  if (!access) std::abort();
  access->UnregisterHandler(TPackageFileAccessHandler::StaticClass());
  access->UnregisterHandler(TFileSystemFileAccessHandler::StaticClass());
  access->RegisterHandler(TFuzzMemoryFileHandler::StaticClass());
  access->RegisterHandler(TPackageFileAccessHandler::StaticClass());
  access->RegisterHandler(TFileSystemFileAccessHandler::StaticClass());
}

// WriteFuzzFile, and the bytes kept for the memory handler under the file's path.
inline std::string WriteMemoryFile(const std::string& Name, std::string_view Bytes) {
  std::string path = WriteFuzzFile(Name, Bytes);
  MemoryFileBytes()[path] = std::string(Bytes);
  return path;
}

}  // namespace qb::fuzz
