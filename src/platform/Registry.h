#pragma once
// The program's registry: a hierarchical store of named keys holding typed values, kept as
// one file per key (see detail/RegistryStore.h for the layout and the write protocol).
//
// Two roots exist:
//   HKEY_CURRENT_USER   the user's store, $QB_REGISTRY_HKCU, else
//                       $XDG_CONFIG_HOME/quillborne/registry/HKCU, else
//                       ~/.config/quillborne/registry/HKCU; created on the first write.
//   HKEY_LOCAL_MACHINE  machine-wide values, $QB_REGISTRY_HKLM, else /etc/quillborne/registry;
//                       always read-only for the program.
// Key paths use backslashes ("\Software\Kelvaron\Quillborne\4.x\ProgProperties"); a leading
// backslash makes a path absolute, otherwise it is relative to the open key. Key and value
// names are case-insensitive and keep the case they were created with; values keep their
// creation order; the empty value name is the key's default value.
// A path with an empty name between two backslashes, or a name "." or "..", is refused by every
// key operation (false); one trailing backslash is allowed.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/Exceptions.h"
#include "core/Units.h"

namespace qb::platform {

QB_EXCEPTION(ERegistryException, Exception)

QB_RESOURCESTRING(SRegGetDataFailed, "Die Daten für '%s' konnten nicht gelesen werden.")
QB_RESOURCESTRING(SRegSetDataFailed, "Die Daten für '%s' konnten nicht gespeichert werden: %s")
QB_RESOURCESTRING(SRegInvalidDataType, "Ungültiger Datentyp für '%s'.")
QB_RESOURCESTRING(SRegBufferTooSmall, "Der Puffer für '%s' ist zu klein (%d Bytes nötig).")
QB_RESOURCESTRING(SRegKeyReadOnly, "Der Registrierungsschlüssel '%s' ist schreibgeschützt.")
QB_RESOURCESTRING(SRegNoKey, "Kein Registrierungsschlüssel geöffnet für '%s'.")
QB_RESOURCESTRING(SRegKeyDamaged, "Die Registrierungsdatei '%s' ist beschädigt (%s); sie bleibt unverändert.")
QB_RESOURCESTRING(SRegKeyIOError, "Registrierungsschlüssel '%s': %s")

using HKEY = uint32_t;
inline constexpr HKEY HKEY_CURRENT_USER = 0x80000001u;
inline constexpr HKEY HKEY_LOCAL_MACHINE = 0x80000002u;

// Access rights of a registry object (the usual bit values). Without KEY_SET_VALUE values
// cannot be written or deleted; without KEY_CREATE_SUB_KEY keys cannot be created or deleted.
inline constexpr uint32_t KEY_QUERY_VALUE = 0x0001;
inline constexpr uint32_t KEY_SET_VALUE = 0x0002;
inline constexpr uint32_t KEY_CREATE_SUB_KEY = 0x0004;
inline constexpr uint32_t KEY_ENUMERATE_SUB_KEYS = 0x0008;
inline constexpr uint32_t KEY_NOTIFY = 0x0010;
inline constexpr uint32_t KEY_READ = 0x20019;
inline constexpr uint32_t KEY_WRITE = 0x20006;
inline constexpr uint32_t KEY_ALL_ACCESS = 0xF003F;

// Stored value types (their usual numbers, which are what the key files hold).
inline constexpr uint32_t REG_NONE = 0;
inline constexpr uint32_t REG_SZ = 1;
inline constexpr uint32_t REG_EXPAND_SZ = 2;
inline constexpr uint32_t REG_BINARY = 3;
inline constexpr uint32_t REG_DWORD = 4;

enum TRegDataType { rdUnknown, rdString, rdExpandString, rdInteger, rdBinary };

struct TRegDataInfo {
  TRegDataType RegData = rdUnknown;
  int32_t DataSize = 0;  // bytes; strings are stored as UTF-8 without terminator
};

// The folder of a root (the environment is read on every call); empty for other roots.
std::string RegistryRootFolder(HKEY Root);

// The first write of the user's settings (HKEY_CURRENT_USER: a value, a key made) that failed
// in this run: the folder or file that could not be written and the system's error number (0
// when the store found another fault there). The callers of the registry mostly go on without
// their settings; the user is to learn of it once.
struct TSettingsWriteFailure {
  std::string Where;
  int Errno = 0;
};
// The failure once: every later call answers none (Where empty), also after further failures.
TSettingsWriteFailure TakeSettingsWriteFailure();
// Starts the record afresh, as a new run does (tests).
void ForgetSettingsWriteFailure();

// A registry object: a root, an access mask and at most one open key. Without an open key,
// value operations act on the root key itself. Not shared between threads; separate objects
// on separate threads or processes may use the same keys.
class TRegistry {
 public:
  explicit TRegistry(uint32_t AAccess = KEY_ALL_ACCESS);
  TRegistry(HKEY ARootKey, uint32_t AAccess);

  HKEY RootKey() const noexcept { return FRootKey; }
  // Changing the root closes the open key.
  void SetRootKey(HKEY Value);
  uint32_t Access() const noexcept { return FAccess; }
  void SetAccess(uint32_t Value) noexcept { FAccess = Value; }
  // Whether a key is open, and its path from the root without leading backslash, in the
  // case its names were created with.
  bool HasCurrentKey() const noexcept { return FKeyOpen; }
  const std::string& CurrentPath() const noexcept { return FCurrentPath; }

  // Opens a key, creating it (and missing parents) when CanCreate; false when it does not
  // exist, cannot be created, or creation is refused (HKEY_LOCAL_MACHINE, no create right).
  bool OpenKey(std::string_view Key, bool CanCreate);
  // Opens an existing key for reading only.
  bool OpenKeyReadOnly(std::string_view Key);
  void CloseKey() noexcept;
  // Creates a key without opening it; true when it exists afterwards.
  bool CreateKey(std::string_view Key);
  // Removes a key with all its subkeys and values; false when it did not exist or the
  // removal was refused.
  bool DeleteKey(std::string_view Key);
  bool KeyExists(std::string_view Key);

  bool HasSubKeys();
  // Subkey names sorted without regard to case; value names in creation order.
  std::vector<std::string> GetKeyNames();
  std::vector<std::string> GetValueNames();

  bool ValueExists(std::string_view Name);
  bool DeleteValue(std::string_view Name);
  bool GetDataInfo(std::string_view Name, TRegDataInfo& Value);
  // -1 when the value does not exist.
  int32_t GetDataSize(std::string_view Name);
  TRegDataType GetDataType(std::string_view Name);

  // REG_SZ or REG_EXPAND_SZ, not expanded, cut at the first NUL; the empty string when the
  // value does not exist; ERegistryException for a value of another type.
  std::string ReadString(std::string_view Name);
  void WriteString(std::string_view Name, std::string_view Value);
  void WriteExpandString(std::string_view Name, std::string_view Value);
  // REG_DWORD; ERegistryException when missing or of another type.
  int32_t ReadInteger(std::string_view Name);
  void WriteInteger(std::string_view Name, int32_t Value);
  // A DWORD that is not 0.
  bool ReadBool(std::string_view Name);
  void WriteBool(std::string_view Name, bool Value);
  // The 8 bytes of a double as REG_BINARY.
  double ReadFloat(std::string_view Name);
  void WriteFloat(std::string_view Name, double Value);
  // REG_BINARY (or an unknown type): copies the data into Buffer and answers its size; 0 when
  // the value does not exist; ERegistryException for another type or a too small buffer.
  int32_t ReadBinaryData(std::string_view Name, void* Buffer, int32_t BufSize);
  // The whole data; empty when the value does not exist.
  std::vector<uint8_t> ReadBinaryData(std::string_view Name);
  void WriteBinaryData(std::string_view Name, const void* Buffer, int32_t BufSize);

 private:
  struct Resolved {
    std::string Dir;
    std::string Path;
  };
  // Resolves a key path against the root or the open key; false when a key on the way is
  // missing and Create is false (or creating is refused).
  bool Resolve(std::string_view Key, bool Create, Resolved& Out);
  const std::string& CurrentDir();
  bool Writable() const noexcept;
  void CheckWritable(std::string_view Name) const;
  void PutValue(std::string_view Name, uint32_t Type, const void* Data, std::size_t Size);
  bool FindValue(std::string_view Name, uint32_t& Type, std::vector<uint8_t>& Data);

  HKEY FRootKey = HKEY_CURRENT_USER;
  uint32_t FAccess;
  bool FKeyOpen = false;
  bool FReadOnlyKey = false;
  std::string FCurrentPath;
  std::string FCurrentDir;  // folder of the open key (or of the root)
};

// Installs the interface-name reader of the interface factory (GetInterfaceInfo), which reads
// "\Software\Kelvaron\InterfaceRegistry\Interfaces\{GUID}" under HKEY_CURRENT_USER.
extern Unit RegistryUnit;

}  // namespace qb::platform
