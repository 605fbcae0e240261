#pragma once
// File names: the IFilename contract of objects that refer to files, its plain container, the
// list of such objects, the map that relocates one file for all objects referring to it, and
// the routines on names (validity, shortening, numbering, path helpers, finding moved files).
//
// Stored names may be in Windows form; both separators are accepted and "/" is produced (see
// platform/FilePaths.h). Nothing here changes the process's current folder.
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/InterfaceLists.h"
#include "core/StringLists.h"

namespace qb {

// ---- objects that refer to files ----

struct IFilename : IInterface {
  QB_INTERFACE(IFilename, IInterface, "{82715B8F-3BE1-4E73-A42E-000000000213}")
  // The main file, resolved to a full name.
  virtual std::string GetFilename() = 0;
  virtual void SetFilename(const std::string& Value) = 0;
  // A new list of every file the object uses, resolved.
  virtual Ref<IStringList> GetAllFilenames() = 0;
  // Every reference equal to OldFilename becomes NewFilename.
  virtual void ChangeFilename(const std::string& OldFilename, const std::string& NewFilename) = 0;
  // Every file name exactly as stored.
  virtual Ref<IStringList> GetAllRawFilenames() = 0;
  virtual std::string GetRawFilename() = 0;
  virtual void AddFilename(const std::string& Filename) = 0;
  // How many files the object takes through AddFilename.
  virtual int32_t AcceptedFileCount() = 0;
};

// An object whose files a protected package may store enciphered.
struct IEncryptableFilename : IFilename {
  QB_INTERFACE(IEncryptableFilename, IFilename, "{82715B8F-3BE1-4E73-A42E-000000000215}")
  // A new list of those of its files that may be stored enciphered.
  virtual Ref<IStringList> GetEncryptableFilenames() = 0;
};

// IFilename for a list of names that its user fills.
class TIFilenameContainer : public Implements<TInterfacedObject, IFilename> {
  QB_CLASS(TIFilenameContainer, TInterfacedObject)
 public:
  std::string GetFilename() override { return {}; }
  void SetFilename(const std::string&) override {}
  Ref<IStringList> GetAllFilenames() override;
  // Replaces every entry equal to OldFilename (exact comparison).
  void ChangeFilename(const std::string& OldFilename, const std::string& NewFilename) override;
  Ref<IStringList> GetAllRawFilenames() override { return GetAllFilenames(); }
  std::string GetRawFilename() override { return {}; }
  void AddFilename(const std::string&) override {}
  int32_t AcceptedFileCount() override { return 0; }

  TStringList& Files() noexcept { return FFiles; }

 private:
  TStringList FFiles;
};

// A list of IFilename objects that reports all their names. It is also the generic interface
// list of IFilename (IInterfaceList<IFilename>).
struct IFilenameList : IInterface {
  QB_INTERFACE(IFilenameList, IInterface, "{0519B7CF-1394-4E3C-953D-24D09A7F6B05}")
  virtual Ref<IFilename> Get(int32_t Index) = 0;
  virtual int32_t GetCount() = 0;
  virtual void Put(int32_t Index, const Ref<IFilename>& Item) = 0;
  virtual void Clear() = 0;
  virtual void Delete(int32_t Index) = 0;
  virtual void Exchange(int32_t Index1, int32_t Index2) = 0;
  virtual Ref<IFilename> First() = 0;
  virtual int32_t IndexOf(IFilename* Item) = 0;
  virtual int32_t Add(const Ref<IFilename>& Item) = 0;
  virtual void Insert(int32_t Index, const Ref<IFilename>& Item) = 0;
  virtual void Move(int32_t FromIndex, int32_t ToIndex) = 0;
  virtual Ref<IFilename> Last() = 0;
  virtual int32_t Remove(IFilename* Item) = 0;
  virtual bool Exists(IFilename* Item) = 0;
  virtual void Lock() = 0;
  virtual void Unlock() = 0;
  virtual Ref<IListEnumerator<IFilename>> GetEnumerator() = 0;
  // The names of every item in order (raw: as stored). RemoveDoublets keeps one of names that
  // differ only in letter case (the list is then sorted); RemoveEmptyStrings drops empty ones.
  virtual Ref<IStringList> GetFilenames(bool Raw, bool RemoveDoublets, bool RemoveEmptyStrings) = 0;
};

class TFilenameList : public Implements<TInterfaceList<IFilename>, IFilenameList> {
  using L = TInterfaceList<IFilename>;

 public:
  static const MetaClass& StaticClass() {
    static const TypedMeta<TFilenameList> meta("TFilenameList", &L::StaticClass());
    return meta;
  }
  const MetaClass& ClassType() const override { return StaticClass(); }

  Ref<IFilename> Get(int32_t Index) override { return L::Get(Index); }
  int32_t GetCount() override { return L::GetCount(); }
  void Put(int32_t Index, const Ref<IFilename>& Item) override { L::Put(Index, Item); }
  void Clear() override { L::Clear(); }
  void Delete(int32_t Index) override { L::Delete(Index); }
  void Exchange(int32_t Index1, int32_t Index2) override { L::Exchange(Index1, Index2); }
  Ref<IFilename> First() override { return L::First(); }
  int32_t IndexOf(IFilename* Item) override { return L::IndexOf(Item); }
  int32_t Add(const Ref<IFilename>& Item) override { return L::Add(Item); }
  void Insert(int32_t Index, const Ref<IFilename>& Item) override { L::Insert(Index, Item); }
  void Move(int32_t FromIndex, int32_t ToIndex) override { L::Move(FromIndex, ToIndex); }
  Ref<IFilename> Last() override { return L::Last(); }
  int32_t Remove(IFilename* Item) override { return L::Remove(Item); }
  bool Exists(IFilename* Item) override { return L::Exists(Item); }
  void Lock() override {}
  void Unlock() override {}
  Ref<IListEnumerator<IFilename>> GetEnumerator() override { return L::GetEnumerator(); }
  Ref<IStringList> GetFilenames(bool Raw, bool RemoveDoublets, bool RemoveEmptyStrings) override;
};

// One file and the objects that refer to it.
class TFilenameMapEntry : public TObject {
  QB_CLASS(TFilenameMapEntry, TObject)
 public:
  explicit TFilenameMapEntry(std::string AFilename = {});

  // ChangeFilename on every referring object in list order.
  void ChangeFilename(const std::string& OldFilename, const std::string& NewFilename);
  // For a relative name only: the file found from CurrentBasePath becomes the name everywhere.
  void ConvertToAbsolutePath(const std::string& CurrentBasePath);
  // The name relative to the folder NewBasePath (unchanged when the drives differ).
  void ConvertToRelativePath(const std::string& NewBasePath);
  // The name moves into the folder NewPath.
  void SetPath(const std::string& NewPath);

  const std::string& Filename() const noexcept { return FFilename; }
  TFilenameList& ReferencedBy() noexcept { return *FReferencedBy; }

 private:
  std::string FFilename;
  Ref<TFilenameList> FReferencedBy;
};

class TFilenameMap : public TObject {
  QB_CLASS(TFilenameMap, TObject)
 public:
  TFilenameMapEntry& Add(const std::string& Filename);
  int32_t Count() const noexcept { return static_cast<int32_t>(FItems.size()); }
  TFilenameMapEntry& Items(int32_t Index) { return *FItems.at(static_cast<std::size_t>(Index)); }
  // The first entry whose name equals Filename ignoring the case of a to z; nil.
  TFilenameMapEntry* FindByFilename(const std::string& Filename);
  void ConvertToRelativePath(const std::string& NewBasePath);
  void SetPath(const std::string& NewPath);

 private:
  std::vector<std::unique_ptr<TFilenameMapEntry>> FItems;
};

// The object's GetFilename when it offers IFilename, else empty.
std::string GetFilenameOfObject(IInterface* Object);

// ---- routines on names ----

// False for a name that is empty or "." when trimmed, or that holds one of \ / : * ? " < > |.
bool IsValidFilename(std::string_view Name);
// Cuts the base name so that base plus extension fit MaxLen (LimitBaseOnly: the base alone is
// cut to MaxLen and the extension comes on top); the folder part is kept.
void ShortenFilename(const std::string& FileName, int32_t MaxLen, bool LimitBaseOnly, std::string& Result);
// ShortenFilename to the total length of the name-length class (0: 8+3, 1: 64+0, 2: 27+3; the
// low seven bits of Class index the table, unknown classes leave the name unchanged).
void ShortenNameForFileSystem(const std::string& Name, int32_t Class, std::string& Result);
// Drive + folders + shortened file name; with AllComponents every folder name is shortened by
// the same class too.
void ShortenPath(const std::string& FileName, bool AllComponents, int32_t Class, std::string& Result);
// Name becomes its file-name part without extension and trailing digits; Number their value.
// False when there were no digits or they do not fit a 32-bit number.
bool SplitTrailingNumber(std::string& Name, int32_t& Number);
// For an existing file only (else Result stays): the name with the next four-digit number,
// photo.jpg -> photo0001.jpg, photo0001.jpg -> photo0002.jpg. MaxLen (not 0) shortens first.
void NextNumberedFilename(const std::string& FileName, int32_t MaxLen, std::string& Result);
// Every run of separators (either kind) becomes one "/".
std::string CollapseBackslashes(std::string_view S);
// Without its drive (or UNC prefix) and the separators that follow it.
std::string RemoveDriveAndLeadingBackslashes(std::string_view Path);
// Trimmed, without one leading separator.
std::string RemoveLeadingBackslash(std::string_view S);
// With a trailing "/"; the empty path stays empty.
std::string IncludePathDelimiter(std::string_view Path);

// An existing entry that is not a folder (stored names accepted; found ignoring case too).
bool FileExistsNotDir(const std::string& Name);
bool DirExists(const std::string& Name);

// Finds a file by a stored name: as named (relative names from BaseFolder, else from the
// current folder; letter case ignored when the exact name is missing); else, for each search
// path SP in order, SP + the name's relative form, SP + its file-name part, the relative form
// itself, the root + the file-name part, the root + the name without its drive. Result is the
// full local name of the first existing file. A BaseFolder that is not a folder raises
// EInOutError.
bool FindFileInSearchPaths(const std::string& FileName, const std::string& BaseFolder, IStringList* SearchPaths,
                           std::string& Result);
bool FindFileInPaths(const std::string& FileName, const std::string& BaseFolder,
                     std::span<const std::string> SearchPaths, std::string& Result);

// Finds the file of a stored name that moved together with the document in Folder (the folder
// of the show and its pictures copied to another home or reached through another mount point:
// the places differ by their leading folders only). Tried, each only while nothing is found:
// below Folder, the stored name's trailing folders with its file name, the shortest first
// ("pics/a.jpg", "trip/pics/a.jpg", ... of "/home/ann/trip/pics/a.jpg"); then, for each folder
// above Folder from the nearest up whose name is a folder of the stored name, that folder + what
// follows the folder of its name in the stored name (a show in "trip/show" finds its pictures in
// "trip/pics"); then, for each of the three folders nearest above Folder whose name is not a
// folder of the stored name (a folder renamed since), the nearest first, that folder + the stored
// name's trailing folders with its file name, one to three folders, the shortest first (a show
// in "journey/show" that was saved in "trip/show" finds "journey/pics/a.jpg" of
// "/home/ann/trip/pics/a.jpg"). The root is never such a folder. A tail never reaches over a "."
// or "..". Result is the full local name of the first existing file; false when none is found or
// Folder is empty.
bool FindFileOfMovedTree(const std::string& FileName, const std::string& Folder, std::string& Result);

// The name under which a view shows a media file that was found: the stored name when it leads to
// that file as it stands (a name relative to the show, a virtual or built-in name, a full name of
// the file itself); the full name of the file found when the program found it elsewhere (a show
// moved with its pictures, a name made on Windows), since the stored name leads nowhere. The
// stored name when nothing was found.
std::string ShownMediaFilename(const std::string& Stored, const std::string& Found);

}  // namespace qb
