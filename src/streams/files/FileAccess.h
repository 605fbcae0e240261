#pragma once
// The file-access layer: every media file is opened by name through IFileAccess, which hands
// the name to its handlers in registration order (packages, plain files, protected containers,
// resources). Name kinds:
//   "package|entry"                 package handler (package part may be empty: any package)
//   a valid path                    file-system handler (also moved files, via search paths)
//   "?container?position?ext"       protected-container handler
//   "*resource\key=value\..."       resource handler
// The caller receives a stream it owns and, in the options, the extension the file had before
// it was packed, to choose its decoder by.
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <shared_mutex>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/CountedObjects.h"
#include "core/StringLists.h"
#include "core/Units.h"
#include "streams/chunked/StreamBase.h"
#include "streams/files/Packager.h"

namespace qb {

QB_RESOURCESTRING(SFileAccessCannotOpenForReading, "Die Datei \"%s\" kann nicht zum Lesen geöffnet werden.")

// Days since 1899-12-30 and the fraction of the day.
using TDateTime = double;

// The options of a request, passed by address (may be nil).
struct TFileAccessOptionsV1 {
  // The size the record had in its first version; the fields below count only from it on.
  static constexpr uint32_t CurrentSize = 12;
  uint32_t Size = CurrentSize;
  std::vector<std::string> SearchPaths;  // folders in which a moved file is searched
  std::string OriginalFileExtension;     // out: the extension (with its dot) before packing
};

// File attributes (the usual bit values).
inline constexpr uint32_t faReadOnly = 0x01;
inline constexpr uint32_t faHidden = 0x02;
inline constexpr uint32_t faDirectory = 0x10;
inline constexpr uint32_t faArchive = 0x20;
inline constexpr uint32_t faNormal = 0x80;

struct IFileInfo : IInterface {
  QB_INTERFACE(IFileInfo, IInterface, "{167A95A1-BAC6-4AF7-B266-484D464D2D10}")
  virtual std::string GetFullName() = 0;
  virtual uint32_t GetAttributes() = 0;
  virtual TDateTime GetCreationTime() = 0;
  virtual TDateTime GetCreationTimeUtc() = 0;
  virtual std::string GetExtension() = 0;
  virtual bool IsReadOnly() = 0;
  virtual TDateTime GetLastAccessTime() = 0;
  virtual TDateTime GetLastAccessTimeUtc() = 0;
  virtual TDateTime GetLastWriteTime() = 0;
  virtual TDateTime GetLastWriteTimeUtc() = 0;
  virtual int64_t GetLength() = 0;
  virtual std::string GetName() = 0;
  virtual bool Exists() = 0;
  // A new stream owned by the caller, or nil.
  virtual Owned<TStream> OpenRead() = 0;
  virtual Owned<TStream> OpenWrite() = 0;
};

struct IFileAccess : IInterface {
  QB_INTERFACE(IFileAccess, IInterface, "{A6C49E8B-58C1-4A32-AD59-19F51306684E}")
  // A new stream owned by the caller, or nil when no handler delivers one.
  virtual Owned<TStream> GetFile(const std::string& FileName, TFileAccessOptionsV1* Options) = 0;
  virtual bool FileExists(const std::string& FileName, TFileAccessOptionsV1* Options) = 0;
};

struct IExtendableFileAccess : IInterface {
  QB_INTERFACE(IExtendableFileAccess, IInterface, "{A0C75C92-2D8C-46AA-89E4-B6F35A3B7A50}")
  virtual void RegisterHandler(const MetaClass& Handler) = 0;
  virtual void UnregisterHandler(const MetaClass& Handler) = 0;
  virtual Owned<TStream> GetFile(const std::string& FileName, TFileAccessOptionsV1* Options) = 0;
  virtual bool FileExists(const std::string& FileName, TFileAccessOptionsV1* Options) = 0;
};

struct IFileInfoQuery : IInterface {
  QB_INTERFACE(IFileInfoQuery, IInterface, "{2AB9339B-ADC7-4683-98F2-4F2A707ACA3B}")
  virtual Ref<IFileInfo> QueryFileInfo(const std::string& AFile, TFileAccessOptionsV1* Options) = 0;
};

struct IPackageFileAccess : IInterface {
  QB_INTERFACE(IPackageFileAccess, IInterface, "{3851828A-6FF9-41C1-8275-414F6362B68B}")
  virtual bool AddPackage(const std::string& Filename) = 0;
  virtual bool AddEXEPackage(const std::string& Filename) = 0;
  // Takes over an open packager.
  virtual bool AddPackage(Owned<TPackager> Packager, const std::string& Name) = 0;
};

struct ISearchPathProvider : IInterface {
  QB_INTERFACE(ISearchPathProvider, IInterface, "{2124EE9D-8869-4A5D-ADA2-5D63F9799373}")
  // A new list of folders.
  virtual Ref<IStringList> GetSearchPaths() = 0;
};

// ---- file information ----

class TFileInfo : public Implements<TInterfacedObject, IFileInfo> {
  QB_CLASS(TFileInfo, TInterfacedObject)
 public:
  std::string GetFullName() override { return FFullName; }
  uint32_t GetAttributes() override { return FAttributes; }
  TDateTime GetCreationTime() override { return FCreationTime; }
  TDateTime GetCreationTimeUtc() override { return FCreationTimeUtc; }
  std::string GetExtension() override { return FExtension; }
  bool IsReadOnly() override { return FIsReadOnly; }
  TDateTime GetLastAccessTime() override { return FLastAccessTime; }
  TDateTime GetLastAccessTimeUtc() override { return FLastAccessTimeUtc; }
  TDateTime GetLastWriteTime() override { return FLastWriteTime; }
  TDateTime GetLastWriteTimeUtc() override { return FLastWriteTimeUtc; }
  int64_t GetLength() override { return FLength; }
  std::string GetName() override { return FName; }
  bool Exists() override { return FExists; }
  // Nil here; the kinds of information open their files.
  Owned<TStream> OpenRead() override { return {}; }
  Owned<TStream> OpenWrite() override { return {}; }

  void SetFullName(std::string V) { FFullName = std::move(V); }
  void SetAttributes(uint32_t V) { FAttributes = V; }
  void SetCreationTime(TDateTime V) { FCreationTime = V; }
  void SetCreationTimeUtc(TDateTime V) { FCreationTimeUtc = V; }
  void SetExtension(std::string V) { FExtension = std::move(V); }
  void SetIsReadOnly(bool V) { FIsReadOnly = V; }
  void SetLastAccessTime(TDateTime V) { FLastAccessTime = V; }
  void SetLastAccessTimeUtc(TDateTime V) { FLastAccessTimeUtc = V; }
  void SetLastWriteTime(TDateTime V) { FLastWriteTime = V; }
  void SetLastWriteTimeUtc(TDateTime V) { FLastWriteTimeUtc = V; }
  void SetLength(int64_t V) { FLength = V; }
  void SetName(std::string V) { FName = std::move(V); }
  void SetExists(bool V) { FExists = V; }
  // The creation, last-access and last-write times (local and UTC) of a file on disk; false
  // when it cannot be read.
  bool SetTimesOfFile(const std::string& LocalName);

 protected:
  std::string FFullName;
  uint32_t FAttributes = 0;
  TDateTime FCreationTime = 0, FCreationTimeUtc = 0, FLastAccessTime = 0, FLastAccessTimeUtc = 0;
  bool FIsReadOnly = true;
  TDateTime FLastWriteTime = 0, FLastWriteTimeUtc = 0;
  int64_t FLength = 0;
  bool FExists = false;
  std::string FExtension;
  std::string FName;
};

// A plain file: opens its (resolved) full name.
class TStandardFileInfo : public TFileInfo {
  QB_CLASS(TStandardFileInfo, TFileInfo)
 public:
  Owned<TStream> OpenRead() override;
  // For reading and writing when the file exists and is not read-only; else nil.
  Owned<TStream> OpenWrite() override;
};

class TPackageListItem;

// An entry of a package: opens a window of its package (which must stay registered and open),
// over a file handle of its own where the package's windows get one (see TPackageListItem).
class TPackageFileInfo : public TFileInfo {
  QB_CLASS(TPackageFileInfo, TFileInfo)
 public:
  Owned<TStream> OpenRead() override;
  TPackager* Packager = nullptr;     // not owned
  TPackageListItem* Item = nullptr;  // the registered package (not owned)
};

// ---- handlers ----

class TFileAccessHandler : public TSwitchableReference {
  QB_CLASS(TFileAccessHandler, TSwitchableReference)
 public:
  virtual bool CanHandle(const std::string& FileName) = 0;
  virtual Owned<TStream> GetFile(const std::string& FileName, TFileAccessOptionsV1* Options) = 0;
  virtual bool FileExists(const std::string& FileName, TFileAccessOptionsV1* Options) = 0;
};

// One registered package, opened on first use.
class TPackageListItem {
 public:
  // Opens the package when it is not open yet (a failure is tried again on the next use).
  virtual bool OpenPackager();
  virtual ~TPackageListItem() = default;
  virtual TPackageFileListItem* FindFile(const std::string& Filename);
  virtual Owned<TPartialStream> GetFile(const std::string& Filename);
  // The open packager, or nil.
  virtual TPackager* GetPackager();

  Owned<TPackager> Packager;
  bool EXE = false;
  std::string Name;      // the package's name as registered, upper-cased in a to z (compared)
  std::string FileName;  // the file to open
  // Read from a file (registered by name, or a packager that read one): every window gets a
  // file handle of its own (else windows share the packager's stream, one thread at a time).
  bool OwnFile = false;
};

class TPackageFileAccessHandler : public Implements<TFileAccessHandler, IFileInfoQuery> {
  QB_CLASS(TPackageFileAccessHandler, TFileAccessHandler)
 public:
  // Registers a package file that exists (opened on first use); false otherwise.
  virtual bool _AddPackage(const std::string& Name, bool EXE);
  virtual bool IsPackageFilename(const std::string& Filename);
  // Splits at the first "|"; false without one.
  virtual bool GetPackageFilename(const std::string& Filename, std::string& PackageFilename,
                                  std::string& ContentFilename);
  // The registered package that holds the content: only the named one, or with an empty
  // package part every one in registration order. Packages never added are not found.
  virtual TPackageListItem* FindPackage(const std::string& ContentFilename, const std::string& PackageFilename);
  virtual bool AddPackage(const std::string& Filename);
  virtual bool AddEXEPackage(const std::string& Filename);
  virtual bool AddPackage(Owned<TPackager> Packager, const std::string& Name);

  bool CanHandle(const std::string& FileName) override;
  Owned<TStream> GetFile(const std::string& FileName, TFileAccessOptionsV1* Options) override;
  bool FileExists(const std::string& FileName, TFileAccessOptionsV1* Options) override;
  Ref<IFileInfo> QueryFileInfo(const std::string& AFile, TFileAccessOptionsV1* Options) override;

 private:
  std::recursive_mutex FLock;  // packages are added and opened lazily from any thread
  std::vector<std::unique_ptr<TPackageListItem>> PackageList;
};

class TFileSystemFileAccessHandler : public Implements<TFileAccessHandler, IFileInfoQuery> {
  QB_CLASS(TFileSystemFileAccessHandler, TFileAccessHandler)
 public:
  // The full local name of the file the name denotes (searching the options' paths); empty.
  std::string ResolveFilename(const std::string& FileName, TFileAccessOptionsV1* Options);

  bool CanHandle(const std::string& FileName) override;
  Owned<TStream> GetFile(const std::string& FileName, TFileAccessOptionsV1* Options) override;
  bool FileExists(const std::string& FileName, TFileAccessOptionsV1* Options) override;
  Ref<IFileInfo> QueryFileInfo(const std::string& AFile, TFileAccessOptionsV1* Options) override;
};

// ---- the file access ----

class TFileAccess
    : public Implements<TInterfacedObject, IFileAccess, IExtendableFileAccess, IFileInfoQuery, IPackageFileAccess> {
  QB_CLASS(TFileAccess, TInterfacedObject)
 public:
  // Registers the package handler, then the file-system handler.
  TFileAccess();
  ~TFileAccess() override;

  // Ignored unless Handler derives from TFileAccessHandler and no handler of that class name
  // (case ignored) is registered.
  void RegisterHandler(const MetaClass& Handler) override;
  void UnregisterHandler(const MetaClass& Handler) override;
  Owned<TStream> GetFile(const std::string& FileName, TFileAccessOptionsV1* Options) override;
  bool FileExists(const std::string& FileName, TFileAccessOptionsV1* Options) override;
  // The first existing information of a handler that can handle the name; else the last one
  // obtained (which does not exist), or nil.
  Ref<IFileInfo> QueryFileInfo(const std::string& AFile, TFileAccessOptionsV1* Options) override;
  bool AddPackage(const std::string& Filename) override;
  bool AddEXEPackage(const std::string& Filename) override;
  bool AddPackage(Owned<TPackager> Packager, const std::string& Name) override;

  // The registered handler of the class name, or nil.
  TFileAccessHandler* FindHandler(std::string_view ClassName);
  std::vector<std::string> HandlerClassNames();

 private:
  // The handlers in order (shared: a request keeps its handlers alive while another thread
  // unregisters one).
  std::vector<std::shared_ptr<TFileAccessHandler>> Handlers();
  std::shared_mutex FLock;
  std::vector<std::shared_ptr<TFileAccessHandler>> FHandlerList;
};

class TExtendedSearchPathProvider : public Implements<TInterfacedObject, ISearchPathProvider> {
  QB_CLASS(TExtendedSearchPathProvider, TInterfacedObject)
 public:
  TExtendedSearchPathProvider(Ref<ISearchPathProvider> ABase, Ref<IStringList> AOther)
      : FBase(std::move(ABase)), FOther(std::move(AOther)) {}
  // The base's paths, then the others.
  Ref<IStringList> GetSearchPaths() override;

  Ref<ISearchPathProvider> FBase;
  Ref<IStringList> FOther;
};

// ---- routines ----

// The syntax test of plain paths: a name made of ordinary characters with separators ("\" or
// "/"), optionally after a drive ("C:\"), a UNC prefix ("\\server") or a device prefix
// ("\\.\"); none of : * ? " < > | elsewhere. The empty name, one letter, "C:", "\" and "\\"
// are not valid.
bool IsValidPath(std::string_view Name);

Ref<IFileAccess> GetFileAccess();
Ref<IExtendableFileAccess> GetExtendableFileAccess();
// Registers the object as the program's IFileAccess when none is registered; nil unregisters.
void SetGlobalFileAccess(IFileAccess* FileAccess);
void FillOptionSearchPaths(ISearchPathProvider* Provider, TFileAccessOptionsV1* Options);
std::vector<std::string> GetOptionSearchPaths(const TFileAccessOptionsV1* Options);
void SetOriginalFileExtension(TFileAccessOptionsV1* Options, const std::string& Extension);
bool FileAccessFileExists(const std::string& Name, TFileAccessOptionsV1* Options);
Ref<IFileInfo> QueryAccessFileInfo(const std::string& Name, TFileAccessOptionsV1* Options);
Ref<IFileInfo> QueryFileInfoWithSearchPaths(const std::string& Name, ISearchPathProvider* Provider);
// Object's provider (when it offers one) followed by the extra paths.
Ref<ISearchPathProvider> CreateExtendedSearchPathProvider(IInterface* Object, std::span<const std::string> ExtraPaths);

// Reports a file that exists but cannot be opened (the text is the translated message). The
// default writes it to the log; the user interface installs a message box. Called on the
// requesting thread.
using TFileAccessErrorReporter = std::function<void(const std::string& Text)>;
void SetFileAccessErrorReporter(TFileAccessErrorReporter Reporter);

// Makes a file access with its own handlers (package, file system) and registers it as the
// global one when none is registered yet; UnregisterFileAccess takes it away again. The
// program adds the other handlers (protected containers, resources) in src/app, the one place
// that wires them.
void RegisterFileAccess();
void UnregisterFileAccess();
// RegisterFileAccess on initialisation, UnregisterFileAccess on finalisation. Needs
// InterfaceFactoryUnit and PackagerUnit.
extern Unit FileAccessUnit;

}  // namespace qb
