#pragma once
// The plain file information of a media file: creation date and time, attributes, size and the
// original pixel size of a picture (set by the picture objects), with its stored record.
#include <cstdint>
#include <string>

#include "core/ObjectModel.h"
#include "streams/chunked/KVFStream.h"

namespace qb::media {

QB_RESOURCESTRING(SFileAttrReadOnly, "Schreibgeschützt")
QB_RESOURCESTRING(SFileAttrHidden, "Versteckt")
QB_RESOURCESTRING(SFileAttrArchive, "Archiv")
QB_RESOURCESTRING(SOriginalSizeNotAvailable, "nicht verfügbar")

// A set of file attributes, one bit each (bit 0 = ReadOnly).
enum TFileAttribute : uint8_t { ReadOnly = 0, Hidden, SysFile, VolumeId, Directory, Archive, AnyFile };
using TFileAttributes = uint8_t;
constexpr TFileAttributes AttributeBit(TFileAttribute A) { return static_cast<TFileAttributes>(1u << A); }

// The attribute bits are those of GetFileAttributeFlags (streams/files/FileAttributeHelpers.h).

// In its own namespace: the file-access layer has a TFileInfo of its own (a different class).
class TFileInfo : public TObject {
  QB_CLASS(TFileInfo, TObject)
 public:
  TFileInfo();

  const std::string& FileName() const noexcept { return FFileName; }
  void SetFileName(const std::string& Value) { FFileName = Value; }
  // Reads creation time (birth time, else last write time, local), attributes and size; false
  // when there is no file name or no such file.
  bool GetData();
  // "dd.mm.yyyy" and "hh:nn:ss"; empty for a date outside the years 1 to 9999 (a damaged record).
  std::string GetCreateDate() const;
  std::string GetCreateTime() const;
  double GetCreationDateTime() const noexcept { return FCreateDate; }
  std::string GetAttributes() const;
  TFileAttributes Attributes() const noexcept { return FAttributes; }
  // "%.0n Byte": the size with thousands separators.
  std::string GetFileSize() const;
  // The size in bytes; -1 for a size that is negative or beyond 64 bits (a damaged record).
  int64_t GetFileSizeByte() const;
  std::string GetOriginalResolution() const;
  bool GetOriginalSize(int32_t& Width, int32_t& Height) const;
  void SetOriginalSize(int32_t Width, int32_t Height);
  void SetOriginalSizeAvailable(bool Value) { FOriginalResAvailable = Value; }
  // One sub-chunk of version 0; true, or false on failure.
  bool SaveToStream(IKVFStream* KVF);
  bool LoadFromStream(IKVFStream* KVF);

 private:
  std::string FFileName;
  double FCreateDate = 0;
  TFileAttributes FAttributes = 0;
  double FFileSize = 0;
  int32_t FOriginalWidth = -1;
  int32_t FOriginalHeight = -1;
  bool FOriginalResAvailable = false;
};

}  // namespace qb::media
