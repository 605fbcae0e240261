/*
 * Maps registry keys to folders and reads or changes their values through the store functions.
 * Methods that take a key path go through Resolve, which walks it name by name from the root or
 * the open key; value reads go through FindValue and value writes through PutValue. An object
 * remembers only where its open key lies, not the values, so each read loads them again. Changes
 * are confined to HKEY_CURRENT_USER. The first failed settings write is kept in a process-wide
 * record with its own mutex, to be taken once.
 */
#include "platform/Registry.h"

#include <pwd.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/InterfaceFactory.h"
#include "platform/detail/RegistryStore.h"

namespace qb::platform {

namespace store = detail;

namespace {

// An unset variable and an empty one look the same to the callers, which then go on to their next
// choice.
std::string Env(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

// HOME wins over the password database. The found pw_dir points into buf, so it is copied into the
// result before buf goes out of scope. Empty when neither source names a folder.
std::string RegistryHomeFolder() {
  std::string home = Env("HOME");
  if (!home.empty()) return home;
  struct passwd pw {};
  struct passwd* found = nullptr;
  char buf[4096];
  if (::getpwuid_r(::getuid(), &pw, buf, sizeof buf, &found) == 0 && found && found->pw_dir) return found->pw_dir;
  return {};
}

// The names of a key path. One leading backslash (an absolute path) and one trailing backslash
// are allowed; an empty name between two backslashes, "." or ".." makes the whole path invalid
// (nothing answered): such names come from callers that glued an empty or hostile name into a
// path, and taking them as a key (or skipping them) would act on a different key.
std::optional<std::vector<std::string_view>> SplitKey(std::string_view key) {
  std::vector<std::string_view> parts;
  if (!key.empty() && key.front() == '\\') key.remove_prefix(1);
  if (!key.empty() && key.back() == '\\') key.remove_suffix(1);
  // No names is a valid answer and means the starting key itself, unlike nullopt, which refuses
  // the path. The parts are views into the caller's text and must not outlive it.
  if (key.empty()) return parts;
  std::size_t start = 0;
  // The test is <= so that an empty name at the end is seen too: of two trailing backslashes one
  // was removed above, the other leaves start equal to the size, and the empty part refuses the
  // path.
  while (start <= key.size()) {
    std::size_t end = key.find('\\', start);
    if (end == std::string_view::npos) end = key.size();
    const std::string_view part = key.substr(start, end - start);
    if (part.empty() || part == "." || part == "..") return std::nullopt;
    parts.push_back(part);
    start = end + 1;
  }
  return parts;
}

const char* RootName(HKEY root) {
  switch (root) {
    case HKEY_CURRENT_USER:
      return "HKEY_CURRENT_USER";
    case HKEY_LOCAL_MACHINE:
      return "HKEY_LOCAL_MACHINE";
    default:
      return "?";
  }
}

TRegDataType DataTypeOf(uint32_t type) {
  switch (type) {
    case REG_SZ:
      return rdString;
    case REG_EXPAND_SZ:
      return rdExpandString;
    case REG_DWORD:
      return rdInteger;
    case REG_BINARY:
      return rdBinary;
    default:
      return rdUnknown;
  }
}

// Info is left alone when the key is missing. A missing value gives an empty string, but one that
// is not a string makes ReadString throw through here.
bool ReadInterfaceInfo(const Guid& vGUID, TInterfaceInfo& Info) {
  TRegistry reg(HKEY_CURRENT_USER, KEY_READ);
  if (!reg.OpenKeyReadOnly("\\Software\\Kelvaron\\InterfaceRegistry\\Interfaces\\" + vGUID.ToString())) return false;
  Info.Name = reg.ReadString("");
  Info.DeclaringUnit = reg.ReadString("DeclaringUnit");
  return true;
}

}  // namespace

std::string RegistryRootFolder(HKEY Root) {
  if (Root == HKEY_CURRENT_USER) {
    std::string dir = Env("QB_REGISTRY_HKCU");
    if (!dir.empty()) return dir;
    std::string config = Env("XDG_CONFIG_HOME");
    // A relative XDG_CONFIG_HOME is ignored like an unset one; otherwise the store would move with
    // the current folder.
    if (config.empty() || config[0] != '/') {
      const std::string home = RegistryHomeFolder();
      // Without a home there is no root folder: Resolve then fails, and PutValue reports that no
      // key is open.
      if (home.empty()) return {};
      config = home + "/.config";
    }
    return config + "/quillborne/registry/HKCU";
  }
  if (Root == HKEY_LOCAL_MACHINE) {
    std::string dir = Env("QB_REGISTRY_HKLM");
    return dir.empty() ? std::string("/etc/quillborne/registry") : dir;
  }
  return {};
}

namespace {

std::mutex gSettingsFailureLock;
TSettingsWriteFailure gSettingsFailure;
bool gSettingsFailureTaken = false;

// Keeps the store's failure (else Where itself) as the run's first failed write of the settings.
void NoteSettingsWriteFailure(const std::string& Where) {
  store::TStoreIOFailure failure = store::TakeLastIOFailure();
  if (failure.Where.empty()) failure.Where = Where;
  const std::lock_guard<std::mutex> lock(gSettingsFailureLock);
  // Only the first failure counts; later ones are dropped, also after it has been taken.
  if (gSettingsFailureTaken || !gSettingsFailure.Where.empty()) return;
  gSettingsFailure = {std::move(failure.Where), failure.Errno};
}

}  // namespace

TSettingsWriteFailure TakeSettingsWriteFailure() {
  const std::lock_guard<std::mutex> lock(gSettingsFailureLock);
  if (gSettingsFailureTaken || gSettingsFailure.Where.empty()) return {};
  // Stays set until ForgetSettingsWriteFailure, which is what makes the answer a single one per
  // run.
  gSettingsFailureTaken = true;
  return std::exchange(gSettingsFailure, {});
}

void ForgetSettingsWriteFailure() {
  const std::lock_guard<std::mutex> lock(gSettingsFailureLock);
  gSettingsFailure = {};
  gSettingsFailureTaken = false;
}

TRegistry::TRegistry(uint32_t AAccess) : FAccess(AAccess) {}

TRegistry::TRegistry(HKEY ARootKey, uint32_t AAccess) : FRootKey(ARootKey), FAccess(AAccess) {}

void TRegistry::SetRootKey(HKEY Value) {
  // Setting the same root again keeps the open key.
  if (Value == FRootKey) return;
  CloseKey();
  FRootKey = Value;
}

// Also drops the read-only mark, so after a key opened with OpenKeyReadOnly the root's values can
// be written again if the access mask allows it.
void TRegistry::CloseKey() noexcept {
  FKeyOpen = false;
  FReadOnlyKey = false;
  FCurrentPath.clear();
  FCurrentDir.clear();
}

// Without an open key the folder is worked out anew on each call, so a changed environment takes
// effect. The reference is to a member that a later call, CloseKey or opening a key can change.
// Empty when the root has no folder.
const std::string& TRegistry::CurrentDir() {
  if (!FKeyOpen) FCurrentDir = RegistryRootFolder(FRootKey);
  return FCurrentDir;
}

// Leaves the object's open key alone and fills only Out, which may hold a half-walked path on
// false. With Software\Kelvaron open, "Quillborne" gives the path Software\Kelvaron\Quillborne,
// while "\Quillborne" gives just Quillborne.
bool TRegistry::Resolve(std::string_view Key, bool Create, Resolved& Out) {
  const std::string root = RegistryRootFolder(FRootKey);
  if (root.empty()) return false;
  const bool absolute = !Key.empty() && Key[0] == '\\';
  if (!absolute && FKeyOpen) {
    Out = {FCurrentDir, FCurrentPath};
  } else {
    Out = {root, {}};
  }
  // All three must hold: the caller asks for it, the root is the user's, and the access mask has
  // the create right. Otherwise a missing key just ends the walk.
  const bool mayCreate = Create && FRootKey == HKEY_CURRENT_USER && (FAccess & KEY_CREATE_SUB_KEY);
  try {
    const auto parts = SplitKey(Key);
    if (!parts) return false;
    for (std::string_view part : *parts) {
      std::string child;
      if (auto found = store::FindChild(Out.Dir, part)) {
        child = std::move(*found);
      } else {
        if (!mayCreate) return false;
        // The root folder may not exist before the first write; deeper folders were found or made
        // by the previous turn.
        if (Out.Dir == root) store::EnsureFolder(root);
        child = store::CreateChild(Out.Dir, part);
      }
      // The path shows the names as stored, which may differ in case from the asked ones.
      if (!Out.Path.empty()) Out.Path += '\\';
      Out.Path += store::DecodeName(std::string_view(child).substr(child.rfind('/') + 1));
      // Moved only now, since the name above was read from child.
      Out.Dir = std::move(child);
    }
  } catch (const Exception&) {
    // Out.Dir is the last folder reached, so it tells where the walk stopped. Keys made before the
    // failure are not removed again.
    if (mayCreate) NoteSettingsWriteFailure(Out.Dir);
    return false;  // a key that cannot be created counts as one that cannot be opened
  }
  return true;
}

bool TRegistry::OpenKey(std::string_view Key, bool CanCreate) {
  Resolved r;
  // The members change only after success, so a failed open leaves the previous key open.
  if (!Resolve(Key, CanCreate, r)) return false;
  FKeyOpen = true;
  FReadOnlyKey = false;
  FCurrentDir = std::move(r.Dir);
  FCurrentPath = std::move(r.Path);
  return true;
}

bool TRegistry::OpenKeyReadOnly(std::string_view Key) {
  Resolved r;
  if (!Resolve(Key, false, r)) return false;
  FKeyOpen = true;
  // Makes Writable answer false whatever the access mask says, until OpenKey or CloseKey resets
  // it.
  FReadOnlyKey = true;
  FCurrentDir = std::move(r.Dir);
  FCurrentPath = std::move(r.Path);
  return true;
}

bool TRegistry::CreateKey(std::string_view Key) {
  Resolved r;
  return Resolve(Key, true, r);
}

bool TRegistry::KeyExists(std::string_view Key) {
  Resolved r;
  return Resolve(Key, false, r);
}

bool TRegistry::DeleteKey(std::string_view Key) {
  if (FRootKey != HKEY_CURRENT_USER || !(FAccess & KEY_CREATE_SUB_KEY)) return false;
  const auto parts = SplitKey(Key);
  // An empty path or a lone backslash names the starting key itself, which cannot be deleted this
  // way.
  if (!parts || parts->empty()) return false;
  // last is a view into Key, so the pointer difference below is its offset. For
  // "\Software\Quillborne\" that is 10, and the parent becomes "\Software\", whose trailing
  // backslash SplitKey accepts. For "\Software" the parent is "\", the root.
  const std::string_view last = parts->back();
  // The parent path keeps the key's absolute or relative form.
  const std::string_view parentKey = Key.substr(0, static_cast<std::size_t>(last.data() - Key.data()));
  Resolved parent;
  if (!Resolve(parentKey, false, parent)) return false;
  try {
    return store::DeleteChild(parent.Dir, last);
  } catch (const Exception&) {
    return false;
  }
}

bool TRegistry::HasSubKeys() { return !GetKeyNames().empty(); }

std::vector<std::string> TRegistry::GetKeyNames() { return store::ChildNames(CurrentDir()); }

std::vector<std::string> TRegistry::GetValueNames() {
  std::vector<std::string> names;
  for (auto& v : store::LoadValues(CurrentDir())) names.push_back(std::move(v.Name));
  return names;
}

// Type and Data are set only when the value exists; callers must not read them after false.
bool TRegistry::FindValue(std::string_view Name, uint32_t& Type, std::vector<uint8_t>& Data) {
  auto values = store::LoadValues(CurrentDir());
  const int32_t i = store::IndexOfValue(values, Name);
  if (i < 0) return false;
  Type = values[static_cast<std::size_t>(i)].Type;
  Data = std::move(values[static_cast<std::size_t>(i)].Data);
  return true;
}

bool TRegistry::ValueExists(std::string_view Name) {
  uint32_t type;
  std::vector<uint8_t> data;
  return FindValue(Name, type, data);
}

bool TRegistry::GetDataInfo(std::string_view Name, TRegDataInfo& Value) {
  Value = {};
  uint32_t type;
  std::vector<uint8_t> data;
  if (!FindValue(Name, type, data)) return false;
  Value.RegData = DataTypeOf(type);
  Value.DataSize = static_cast<int32_t>(data.size());
  return true;
}

// Tells a missing value (-1) from an empty one (0).
int32_t TRegistry::GetDataSize(std::string_view Name) {
  TRegDataInfo info;
  return GetDataInfo(Name, info) ? info.DataSize : -1;
}

// rdUnknown can mean a missing value or a stored type without a case in DataTypeOf, such as
// REG_NONE; ValueExists tells them apart.
TRegDataType TRegistry::GetDataType(std::string_view Name) {
  TRegDataInfo info;
  return GetDataInfo(Name, info) ? info.RegData : rdUnknown;
}

bool TRegistry::Writable() const noexcept {
  return FRootKey == HKEY_CURRENT_USER && !FReadOnlyKey && (FAccess & KEY_SET_VALUE);
}

void TRegistry::CheckWritable(std::string_view Name) const {
  if (Writable()) return;
  std::string where = std::string(RootName(FRootKey));
  if (!FCurrentPath.empty()) where += "\\" + FCurrentPath;
  throw ERegistryException(ResFmt(SRegSetDataFailed, Name, ResFmt(SRegKeyReadOnly, where)));
}

void TRegistry::PutValue(std::string_view Name, uint32_t Type, const void* Data, std::size_t Size) {
  // Stands outside the try block, so a refused write throws without being recorded as a failed
  // settings write.
  CheckWritable(Name);
  const auto* bytes = static_cast<const uint8_t*>(Data);
  try {
    const std::string& dir = CurrentDir();
    if (dir.empty()) throw ERegistryException(ResFmt(SRegNoKey, Name));
    // Only the root's folder is made here; the folder of an open key was found or created when it
    // was opened.
    if (!FKeyOpen) store::EnsureFolder(dir);
    store::ModifyValues(dir, [&](store::TRegValues& values) {
      const int32_t i = store::IndexOfValue(values, Name);
      store::TRegValue* v;
      if (i >= 0) {
        v = &values[static_cast<std::size_t>(i)];  // keeps its place and the name's case
      } else {
        v = &values.emplace_back();
        v->Name = std::string(Name);
      }
      v->Type = Type;
      v->Data.assign(bytes, bytes + Size);
      return true;
    });
  } catch (const Exception& e) {
    // Reached also by the missing-folder exception thrown above. The failure is recorded first,
    // then thrown again with the value's name and the first message as its reason.
    NoteSettingsWriteFailure(CurrentDir());
    throw ERegistryException(ResFmt(SRegSetDataFailed, Name, e.Message()));
  }
}

bool TRegistry::DeleteValue(std::string_view Name) {
  if (!Writable()) return false;
  const std::string& dir = CurrentDir();
  // The root may never have been written, or the open key may have been deleted meanwhile; both
  // count as nothing to delete.
  if (dir.empty() || !store::FolderExists(dir)) return false;
  return store::ModifyValues(dir, [&](store::TRegValues& values) {
    const int32_t i = store::IndexOfValue(values, Name);
    // False tells that the list was not changed.
    if (i < 0) return false;
    values.erase(values.begin() + i);
    return true;
  });
}

std::string TRegistry::ReadString(std::string_view Name) {
  uint32_t type;
  std::vector<uint8_t> data;
  if (!FindValue(Name, type, data)) return {};
  if (type != REG_SZ && type != REG_EXPAND_SZ) throw ERegistryException(ResFmt(SRegInvalidDataType, Name));
  std::string s(data.begin(), data.end());
  // Strings are written here without a terminator, but stored data may hold one: the bytes of "ab"
  // and a NUL read as "ab".
  if (const auto nul = s.find('\0'); nul != std::string::npos) s.resize(nul);
  return s;
}

void TRegistry::WriteString(std::string_view Name, std::string_view Value) {
  PutValue(Name, REG_SZ, Value.data(), Value.size());
}

void TRegistry::WriteExpandString(std::string_view Name, std::string_view Value) {
  PutValue(Name, REG_EXPAND_SZ, Value.data(), Value.size());
}

int32_t TRegistry::ReadInteger(std::string_view Name) {
  uint32_t type;
  std::vector<uint8_t> data;
  if (!FindValue(Name, type, data)) throw ERegistryException(ResFmt(SRegGetDataFailed, Name));
  if (type != REG_DWORD || data.size() != 4) throw ERegistryException(ResFmt(SRegInvalidDataType, Name));
  // The lowest byte comes first whatever the machine's order: 02 01 00 00 gives 2 + 256 = 258.
  // Widening to unsigned before shifting keeps a high top byte from overflowing int; FF FF FF FF
  // gives -1. WriteInteger must keep the same order.
  return static_cast<int32_t>(static_cast<uint32_t>(data[0]) | static_cast<uint32_t>(data[1]) << 8 |
                              static_cast<uint32_t>(data[2]) << 16 | static_cast<uint32_t>(data[3]) << 24);
}

void TRegistry::WriteInteger(std::string_view Name, int32_t Value) {
  const auto u = static_cast<uint32_t>(Value);
  const uint8_t bytes[4] = {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u >> 16),
                            static_cast<uint8_t>(u >> 24)};
  PutValue(Name, REG_DWORD, bytes, sizeof bytes);
}

// A missing value throws, as in ReadInteger; it does not count as false.
bool TRegistry::ReadBool(std::string_view Name) { return ReadInteger(Name) != 0; }

void TRegistry::WriteBool(std::string_view Name, bool Value) { WriteInteger(Name, Value ? 1 : 0); }

double TRegistry::ReadFloat(std::string_view Name) {
  uint32_t type;
  std::vector<uint8_t> data;
  if (!FindValue(Name, type, data)) throw ERegistryException(ResFmt(SRegGetDataFailed, Name));
  if (type != REG_BINARY || data.size() != sizeof(double)) throw ERegistryException(ResFmt(SRegInvalidDataType, Name));
  double v;
  // Copied because the byte vector is not a double object. The bytes are in the machine's own
  // order, unlike those of WriteInteger.
  std::memcpy(&v, data.data(), sizeof v);
  return v;
}

void TRegistry::WriteFloat(std::string_view Name, double Value) { PutValue(Name, REG_BINARY, &Value, sizeof Value); }

int32_t TRegistry::ReadBinaryData(std::string_view Name, void* Buffer, int32_t BufSize) {
  uint32_t type;
  std::vector<uint8_t> data;
  if (!FindValue(Name, type, data)) return 0;
  if (DataTypeOf(type) != rdBinary && DataTypeOf(type) != rdUnknown)
    throw ERegistryException(ResFmt(SRegInvalidDataType, Name));
  const auto size = static_cast<int32_t>(data.size());
  // Checked before copying, so a buffer that is too small stays untouched; the message names the
  // size needed.
  if (size > BufSize) throw ERegistryException(ResFmt(SRegBufferTooSmall, Name, size));
  // An empty value copies nothing, so Buffer may then be null.
  if (size > 0) std::memcpy(Buffer, data.data(), data.size());
  return size;
}

std::vector<uint8_t> TRegistry::ReadBinaryData(std::string_view Name) {
  uint32_t type;
  std::vector<uint8_t> data;
  if (!FindValue(Name, type, data)) return {};
  if (DataTypeOf(type) != rdBinary && DataTypeOf(type) != rdUnknown)
    throw ERegistryException(ResFmt(SRegInvalidDataType, Name));
  return data;
}

void TRegistry::WriteBinaryData(std::string_view Name, const void* Buffer, int32_t BufSize) {
  // A size of 0 or less stores an empty value instead of turning into a huge unsigned size.
  PutValue(Name, REG_BINARY, Buffer, BufSize > 0 ? static_cast<std::size_t>(BufSize) : 0);
}

// The first function installs the reader, the second puts an empty one in its place.
Unit RegistryUnit{"Registry", [] { SetInterfaceInfoReader(ReadInterfaceInfo); },
                  [] { SetInterfaceInfoReader({}); }};

}  // namespace qb::platform
