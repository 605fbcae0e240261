#pragma once
// Packages: one file holding many files under relative names, as a chunked stream (format
// 0x510, version 256) with a file-data chunk (type 257, the bytes) and a file-list chunk (type
// 256, the entry's class name and its sub-chunk: StartPos, Size, Filename) per file. A package
// may be appended to a program file; it then ends with a 20-byte trailer: "EPKG", the 64-bit
// start S of the package in the file and the 64-bit count of bytes from S up to and including
// the start field (package bytes plus 12). Positions inside the package count from S.
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/Plugin.h"
#include "core/Units.h"
#include "streams/chunked/KVFStreamWinTypes.h"
#include "streams/chunked/Streams.h"

namespace qb {

inline constexpr int32_t PACKAGE_FORMAT = 0x510;
inline constexpr int32_t PACKAGE_FILE_FORMAT_VERSION = 256;
inline constexpr uint32_t PACKAGE_CHUNK_FILELIST = 256;
inline constexpr uint32_t PACKAGE_CHUNK_FILEDATA = 257;
inline constexpr int32_t PACKAGE_EXE_TRAILER_SIZE = 20;
inline constexpr char PACKAGE_EXE_MAGIC[4] = {'E', 'P', 'K', 'G'};
// The largest file a data chunk can hold (its 32-bit length counts the 12 header bytes).
inline constexpr int64_t PACKAGE_MAX_FILE_SIZE = 0x7FFFFFFF - 12;

enum TPackagerMode : uint8_t { pmNone, pmReadPackage, pmReadEXEPackage, pmCreatePackage, pmCreateEXEPackage };

// One entry of a package. Registered by name (PackagerUnit): packages store the class name.
class TPackageFileListItem : public TPersistent {
  QB_CLASS(TPackageFileListItem, TPersistent)
 public:
  TPackageFileListItem() = default;
  explicit TPackageFileListItem(std::string AFilename) : Filename(std::move(AFilename)) {}

  // Writes the entry's sub-chunk (version 0): StartPos, Size, Filename. False on failure.
  virtual bool SaveToStream(IKVFStream* Stream);
  // Reads the sub-chunk and skips fields a newer writer appended. False on failure, also for
  // a negative StartPos or Size.
  virtual bool LoadFromStream(IKVFStream* Stream);

  int64_t StartPos = 0;  // position of the data's first byte in the package
  int64_t Size = 0;
  std::string Filename;
};

// A list of entries, owning them (the packager's) or not (scan results).
class TFileList : public TObject {
  QB_CLASS(TFileList, TObject)
 public:
  explicit TFileList(bool AOwnsObjects = true) : FOwnsObjects(AOwnsObjects) {}
  ~TFileList() override { Clear(); }

  int32_t Count() const noexcept { return static_cast<int32_t>(FItems.size()); }
  // Nil for an index outside the list.
  TPackageFileListItem* Items(int32_t Index) const noexcept;
  // Adds Item; its name is indexed now, so it must not change while Item is in the list.
  void Add(TPackageFileListItem* Item);
  void Clear();
  // The first entry whose name equals Filename with a to z compared without case; nil. One
  // look-up in the index of the names as added, without allocating.
  TPackageFileListItem* FindFilename(std::string_view Filename) const noexcept;
  // A new non-owning list of the entries whose name without folders matches any of the masks
  // ("*", "?", case ignored), in list order. The text form holds one mask per line.
  Owned<TFileList> ScanForFiles(const std::string& Mask) const;
  Owned<TFileList> ScanForFiles(std::span<const std::string> Masks) const;
  TPackageFileListItem* First() const noexcept { return FItems.empty() ? nullptr : FItems.front(); }
  TPackageFileListItem* Last() const noexcept { return FItems.empty() ? nullptr : FItems.back(); }

 private:
  // The name index: open addressing with linear probing over a power-of-two table at most 70 %
  // full. A slot holds the upper half of the name's hash (the lower bits choose the slot) and
  // where its record starts in FRecords, in eight-byte units; a record holds the entry and its
  // name as it was added, upper-cased, so that a look-up reads the slots and, where the hashes
  // agree, one record. Only the first entry of a name is indexed.
  struct TNameSlot {
    uint32_t Hash;
    uint32_t Record;  // kFree: the slot is free
  };
  static constexpr uint32_t kFree = 0xFFFFFFFF;
  // The slot of Name (whose hash is H), or the free slot where it would go.
  std::size_t SlotOf(uint64_t H, std::string_view Name) const noexcept;
  void GrowIndex();

  std::vector<TPackageFileListItem*> FItems;
  std::vector<TNameSlot> FSlots;
  std::size_t FIndexed = 0;        // slots in use
  std::vector<uint64_t> FRecords;  // per indexed name: the entry, the name's length, its bytes
  bool FOwnsObjects;
};

// Writer and reader of packages and of packages appended to a program file. Every operation
// reports failure by its result and lets no exception out.
class TPackager : public TObject {
  QB_CLASS(TPackager, TObject)
 public:
  TPackager();
  // Closes the package (a failure is lost here: call ClosePackage to see it).
  ~TPackager() override;

  TFileList& Files() noexcept { return FFiles; }
  TPackagerMode Mode() const noexcept { return FMode; }

  // Writing. A package created by name is written beside the file and takes its place when
  // ClosePackage succeeds, so a failed build never destroys an earlier package.
  virtual bool CreatePackage(const std::string& Filename);
  // Writes into Stream (not owned) from its position 0.
  virtual bool CreatePackage(TStream* Stream);
  // Appends a package to the end of the program file.
  virtual bool CreateExePackage(const std::string& ExeFilename);
  // Adds the file; without FileInfo the entry is named Filename as given.
  virtual bool AddFile(const std::string& Filename, Owned<TPackageFileListItem> FileInfo = {});
  // AddFile for each name in order; answers the number added.
  virtual int32_t AddFiles(std::span<const std::string> Filenames);
  // Adds the whole of Stream (from its beginning). Refuses (false, nothing written) a stream
  // larger than PACKAGE_MAX_FILE_SIZE; a failure part-way takes back what was written.
  virtual bool AddStream(TStream* Stream, Owned<TPackageFileListItem> FileInfo);
  // The streaming form: a growing window (owned by the packager) after a placeholder data-
  // chunk header; nil while another entry is being written or no package is being created.
  virtual TStream* BeginWriteStream(Owned<TPackageFileListItem> FileInfo);
  // Patches the header, records the entry and writes its list chunk.
  virtual bool EndWriteStream();
  // Writes the trailer of an appended package, the header, and closes the files; afterwards
  // the mode is pmNone and the list empty. False when something failed (an appended package
  // then is cut off again, a package created by name leaves the earlier file in place).
  virtual bool ClosePackage();

  // Reading.
  virtual bool OpenPackage(const std::string& Filename);
  // Reads Stream (not owned; it must outlive the package).
  virtual bool OpenPackage(TStream* Stream);
  virtual bool OpenEXEPackage(const std::string& EXEFilename);
  // Whether the file ends with a trailer whose magic is "EPKG".
  virtual bool IsEXEPackage(const std::string& EXEFilename);
  // A window over the entry's bytes (object mode, owned by the caller), valid while the package
  // stays open; nil when the entry is unknown or nothing is open. Windows share the package's
  // stream: use them from one thread at a time.
  virtual Owned<TPartialStream> GetFile(const std::string& Filename);
  virtual Owned<TPartialStream> GetFile(const TPackageFileListItem* FileInfo);
  virtual Owned<TPartialStream> GetFile(int32_t FileNr);
  // Copies the entry into the file (written beside it and renamed on success).
  virtual bool CopyFileTo(const TPackageFileListItem* FileInfo, const std::string& DstFilename);
  // The entry's Size; 0 when it is unknown.
  int64_t GetFileSize(const std::string& FileName);

  // The system's error number of the first write to the package being created (or last
  // created) that the file refused, ENOSPC when the disk is full; 0 when none was refused or the
  // package is not written to a file. A failed AddFile with this still 0 failed on its source.
  int SystemError() const noexcept { return FSystemError; }

  // Where an appended package begins in its program file (0 for other packages).
  int64_t ExeStartPos() const noexcept { return FMode == pmReadEXEPackage || FMode == pmCreateEXEPackage ? EXEStartPos : 0; }

  // The stream the package lives in (the window of an appended package); nil when none is open.
  TStream* PackageStream() const noexcept;
  // The file a package open for reading was read from; empty when it was read from a stream.
  std::string ReadFileName() const;

 protected:
  virtual void WriteDataChunk(TStream* Stream, TPackageFileListItem& FileInfo);
  virtual void WriteListChunk(TPackageFileListItem& FileInfo);
  virtual void CloseFileStream();
  virtual bool ReadFileList();
  virtual void WriteExeTrailer();

 private:
  // Copies the start of a source file to the end of the package's file inside the kernel
  // (copy_file_range); answers the bytes copied, 0 when either side is not a plain file.
  int64_t CopyInKernel(TStream* Source, int64_t Size);
  // Makes the package end at Pos again (after a failed entry).
  void TruncateAt(int64_t Pos);
  void FreeStreams() noexcept;
  // Keeps the refusal of the package's file (see SystemError) unless one is kept already.
  void NoteWriteFailure() noexcept;

  TPackagerMode FMode = pmNone;
  int64_t EXEStartPos = 0;
  TFileStream* EXEStream = nullptr;
  TPartialStream* EXEPartialStream = nullptr;
  TFileList FFiles{true};
  TFileStream* PackageFileStream = nullptr;
  std::string FFinalName;  // the name a package created by name gets at ClosePackage
  std::string FTempName;   // the file it is written to until then
  bool FCommit = false;    // CloseFileStream moves the written file over its final name
  TPartialStream* InternalStream = nullptr;
  Owned<TPackageFileListItem> InternalFileInfo;
  int64_t FInternalChunkStart = 0;
  Owned<TKVFStreamWinTypes> KVF;
  int FSystemError = 0;
};

// Registers TPackageFileListItem by name (and unregisters it).
extern Unit PackagerUnit;

}  // namespace qb
