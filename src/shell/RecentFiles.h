#pragma once
// Recent-file lists: named lists of the documents the user worked on, most recent first, kept
// across runs as one registry string value per list. A manager, reached as a singleton through
// the interface factory, holds any number of named lists; the program registers one, named
// after the application title, and stores it in the value "KFDMRU" of its registry key.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "core/CountedObjects.h"

namespace qb::shell {

// The registry value of the program's recent-file list (under the program's key RegPath).
inline constexpr const char* ProgramMRUValueName = "KFDMRU";

struct IMRUList : IInterface {
  QB_INTERFACE(IMRUList, IInterface, "{756F958D-3786-4864-885D-1D882735E2BD}")
  // Puts Filename first: a listed name (compared exactly, case counts) moves up; a new one
  // pushes out the oldest entries while the list holds its maximum length or more.
  virtual void AddFilename(const std::string& Filename) = 0;
  virtual void Clear() = 0;
  // The entries one per line, a line break after each.
  virtual std::string GetFileNamesAsText() = 0;
  // The same text with every line break replaced by vDivider.
  virtual std::string GetFileNamesAsDividedText(const std::string& vDivider) = 0;
  virtual int32_t GetMaxLength() = 0;
  // A smaller value shortens the list only when the next new entry arrives.
  virtual void SetMaxLength(int32_t Value) = 0;
  virtual std::string GetName() = 0;
  virtual void SetName(const std::string& Value) = 0;
  // Replaces the entries by the string value vValue of vKey under HKEY_CURRENT_USER (vRootKey
  // is not used). False, with the list unchanged, when the key or value is missing or cannot
  // be read.
  virtual bool LoadFromRegistry(uint32_t vRootKey, const std::string& vKey, const std::string& vValue) = 0;
  // Writes the entries as the string value vValue of vKey (created when missing) under
  // HKEY_CURRENT_USER; false on any error.
  virtual bool SaveToRegistry(uint32_t vRootKey, const std::string& vKey, const std::string& vValue) = 0;
};

struct IMRUManager : IInterface {
  QB_INTERFACE(IMRUManager, IInterface, "{00C3F44C-C0ED-4454-BB5A-DEEE500B873C}")
  // The first registered list of exactly that name (case-sensitive), or nil.
  virtual Ref<IMRUList> GetMRUList(const std::string& vName) = 0;
  // Names the list and appends it; an earlier list of the same name keeps being found.
  virtual void RegisterMRUList(const std::string& vName, IMRUList* vMRUList) = 0;
};

class TBasicMRUList : public Implements<TInterfacedObject, IMRUList> {
  QB_CLASS(TBasicMRUList, TInterfacedObject)
 public:
  TBasicMRUList() = default;

  void AddFilename(const std::string& Filename) override;
  void Clear() override { FFilenames.clear(); }
  std::string GetFileNamesAsText() override;
  std::string GetFileNamesAsDividedText(const std::string& vDivider) override;
  int32_t GetMaxLength() override { return FMaxLength; }
  void SetMaxLength(int32_t Value) override { FMaxLength = Value; }
  std::string GetName() override { return FName; }
  void SetName(const std::string& Value) override { FName = Value; }
  bool LoadFromRegistry(uint32_t vRootKey, const std::string& vKey, const std::string& vValue) override;
  bool SaveToRegistry(uint32_t vRootKey, const std::string& vKey, const std::string& vValue) override;

  const std::vector<std::string>& Filenames() const noexcept { return FFilenames; }

 private:
  std::string FName;
  std::vector<std::string> FFilenames;  // index 0 the most recent
  int32_t FMaxLength = 9;
};

class TMRUManager : public Implements<TInterfacedObject, IMRUManager> {
  QB_CLASS(TMRUManager, TInterfacedObject)
 public:
  TMRUManager() = default;

  Ref<IMRUList> GetMRUList(const std::string& vName) override;
  void RegisterMRUList(const std::string& vName, IMRUList* vMRUList) override;

 private:
  std::mutex FLock;
  std::vector<Ref<IMRUList>> FMRULists;  // registration order
};

// The stored form of a list: the entries joined by "|"; an entry holding a character up to
// the blank, a double quote or "|" is enclosed in double quotes with inner quotes doubled; one
// empty entry alone is written as two double quotes; no entry is the empty string.
std::string MRUDelimitedText(const std::vector<std::string>& Entries);
// The entries of a stored form: split at "|" and, outside quotes, at blanks and control
// characters, which are also skipped around separators; quotes removed and inner doubled
// quotes undoubled; a trailing "|" adds an empty entry.
std::vector<std::string> MRUEntriesOfDelimitedText(const std::string& Text);

// Registers a new TMRUManager as the interface factory's singleton of IMRUManager (for the
// main program module) and answers it.
Ref<IMRUManager> RegisterMRUManager();
// The registered manager, or nil.
Ref<IMRUManager> GetMRUManager();

}  // namespace qb::shell
