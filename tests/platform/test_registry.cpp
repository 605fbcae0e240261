/*
 * Exercises a registry that keeps each key as a folder and the key's values in one checksummed
 * .key file inside it. The fixture aims the user and the machine root at a temporary folder
 * through environment variables, so the TRegistry objects of its tests work there. Helpers build
 * key files byte by byte without the store's encoder, which pins the format and lets damage be
 * placed exactly. From the file format the tests go on to names, values, paths and access rights,
 * then to damaged files, a writer that dies, concurrent writers, interface names, failed settings
 * writes and the choice of the root folders.
 */
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <thread>

#include "common/OrdinaryUser.h"
#include "common/TempFolders.h"
#include "core/InterfaceFactory.h"
#include "platform/Registry.h"
#include "platform/detail/RegistryStore.h"

using namespace qb;
using namespace qb::platform;
namespace fs = std::filesystem;
namespace store = qb::platform::detail;

namespace {

using qb::test::EnvScope;

// The leading backslash starts the path at the root; without it a path is relative to the open
// key. CurrentPath answers without that backslash.
constexpr const char* ProgramKey = "\\Software\\Kelvaron\\Quillborne\\4.x\\ProgProperties";

using Bytes = std::vector<uint8_t>;

Bytes ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}
// Replaces the content in place, past the store's own locking and renaming, so a test can put any
// bytes under a key that is already open.
void WriteFile(const fs::path& p, const Bytes& b) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// Both roots in a fresh temporary folder.
class RegistryTest : public ::testing::Test {
 protected:
  // Only the variables are set; neither root folder is created. OpeningWithoutCreateCreatesNothing
  // relies on that when it checks that the user's folder does not exist.
  RegistryTest() {
    FUser.emplace("QB_REGISTRY_HKCU", (FTmp / "HKCU").c_str());
    FMachine.emplace("QB_REGISTRY_HKLM", (FTmp / "HKLM").c_str());
  }
  fs::path User() const { return FTmp / "HKCU"; }
  fs::path Machine() const { return FTmp / "HKLM"; }
  // Fills a key of the machine root (which the program itself never writes).
  void MachineValue(const char* key, const char* name, int32_t value) {
    // HKEY_LOCAL_MACHINE refuses writes, so for the length of this function the machine folder is
    // passed off as the user's root, which a default TRegistry opens. The scope then gives the
    // variable its former value back.
    EnvScope asUser("QB_REGISTRY_HKCU", Machine().c_str());
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(key, true));
    reg.WriteInteger(name, value);
  }
  static fs::path KeyFile(const fs::path& dir) { return dir / ".key"; }

  // The order counts: FTmp is taken from FTemp, and the two scopes, declared last, are undone
  // first, before the folder object goes.
  qb::test::TempDir FTemp{"registry"};
  fs::path FTmp = FTemp.Path();
  std::optional<EnvScope> FUser, FMachine;
};

// A CRC-32 (reflected, 0xEDB88320) to build key files by hand.
uint32_t Crc(const Bytes& b) {
  // Starts with all bits set and inverts at the end, taking each byte from its lowest bit, as
  // zlib's CRC-32 does. The text "123456789" gives 0xCBF43926, and an empty input gives 0.
  uint32_t c = 0xFFFFFFFFu;
  for (uint8_t x : b) {
    c ^= x;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
  }
  return ~c;
}
// Writes the lowest byte first whatever the host's byte order: 0x33CBAF04 becomes 04 AF CB 33.
void U32(Bytes& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
}
// The checksum covers everything before it, the header included, so this has to be the last step
// of building a file; bytes changed or added afterwards no longer match it.
Bytes WithCrc(Bytes b) {
  U32(b, Crc(b));
  return b;
}
// Gives 16 bytes: the 8 letters, the version and the record count. The count is written as told
// and not tied to the records that follow, so a test can claim more records than it adds.
Bytes Header(uint32_t version, uint32_t count) {
  Bytes b{'Q', 'B', 'R', 'E', 'G', 'K', 'E', 'Y'};
  U32(b, version);
  U32(b, count);
  return b;
}
// A record is type, name length, name, data length and data, without padding or terminators, so it
// takes 12 bytes plus name and data. Lengths count bytes, not characters, which differ for UTF-8
// names.
void Record(Bytes& b, uint32_t type, const std::string& name, const Bytes& data) {
  U32(b, type);
  U32(b, static_cast<uint32_t>(name.size()));
  b.insert(b.end(), name.begin(), name.end());
  U32(b, static_cast<uint32_t>(data.size()));
  b.insert(b.end(), data.begin(), data.end());
}

}  // namespace

TEST(RegistryKeyFile, GoldenBytesRoundTrip) {
  Bytes expected = Header(1, 2);
  Record(expected, REG_DWORD, "A", {1, 0, 0, 0});
  Record(expected, REG_SZ, "", {'h', 'i'});
  expected = WithCrc(expected);
  // The header takes 16 bytes, the first record 12 + 1 + 4 = 17, the second 12 + 0 + 2 = 14 and
  // the checksum 4, together 51. The checksum therefore lies at offsets 47 to 50.
  ASSERT_EQ(expected.size(), 51u);
  EXPECT_EQ(expected[47], 0x04);  // CRC 0x33CBAF04, little-endian
  EXPECT_EQ(expected[50], 0x33);

  const store::TRegValues values{{"A", REG_DWORD, {1, 0, 0, 0}}, {"", REG_SZ, {'h', 'i'}}};
  EXPECT_EQ(store::EncodeKeyFile(values), expected);
  const auto back = store::DecodeKeyFile(expected, "k");
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[0].Name, "A");
  EXPECT_EQ(back[1].Type, REG_SZ);
  EXPECT_EQ(back[1].Data, (Bytes{'h', 'i'}));
  EXPECT_TRUE(store::DecodeKeyFile(WithCrc(Header(1, 0)), "k").empty());
}

TEST_F(RegistryTest, KeyAndValueNamesIgnoreCaseAndKeepIt) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(ProgramKey, true));
  // The length is given because the data ends in a NUL byte, which a C string's own length would
  // not count.
  reg.WriteBinaryData("TSoundSystemProperties", "\x09\x00", 2);
  reg.WriteInteger("Übergänge", 1);

  struct Case {
    const char* key;
    const char* value;
  } cases[] = {
      {"\\software\\KELVARON\\quillborne\\4.X\\progproperties", "tsoundsystemproperties"},
      {"\\SOFTWARE\\Kelvaron\\Quillborne\\4.x\\PROGPROPERTIES\\", "TSOUNDSYSTEMPROPERTIES"},
      {"Software\\kelvaron\\Quillborne\\4.x\\ProgProperties", "übergänge"},
      {"\\Software\\Kelvaron\\Quillborne\\4.x\\ProgProperties", "ÜBERGÄNGE"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.key);
    TRegistry other;
    // Creating is allowed on purpose: a lookup that minded case would make a second key here
    // instead of failing. CurrentPath answers the spelling the key was created with, not the one
    // asked for.
    ASSERT_TRUE(other.OpenKey(c.key, true));
    EXPECT_EQ(other.CurrentPath(), "Software\\Kelvaron\\Quillborne\\4.x\\ProgProperties");
    EXPECT_TRUE(other.ValueExists(c.value));
  }
  TRegistry top;
  ASSERT_TRUE(top.OpenKey("\\Software", false));
  EXPECT_EQ(top.GetKeyNames(), std::vector<std::string>{"Kelvaron"});  // no second key by case

  // Overwriting through another case keeps the stored name and its place.
  reg.WriteBinaryData("TSOUNDSYSTEMPROPERTIES", "\x01", 1);
  EXPECT_EQ(reg.GetValueNames(), (std::vector<std::string>{"TSoundSystemProperties", "Übergänge"}));
  EXPECT_EQ(reg.ReadBinaryData("tsoundsystemproperties"), Bytes{1});
  EXPECT_TRUE(reg.DeleteValue("übergänge"));
  EXPECT_FALSE(reg.ValueExists("Übergänge"));
}

TEST_F(RegistryTest, ValuesKeepTypesAndCreationOrder) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(ProgramKey, true));
  reg.WriteString("Zeta", "z");
  reg.WriteExpandString("alpha", "%HOME%\\x");
  reg.WriteInteger("Mid", -2);
  reg.WriteBool("Flag", true);
  reg.WriteFloat("Ratio", 0.25);
  reg.WriteBinaryData("Blob", "\x00\x01\x02", 3);
  reg.WriteBinaryData("Empty", nullptr, 0);
  reg.WriteString("", "default");
  reg.WriteString("alpha", "a");  // overwritten in place, type changes
  EXPECT_EQ(reg.GetValueNames(),
            (std::vector<std::string>{"Zeta", "alpha", "Mid", "Flag", "Ratio", "Blob", "Empty", ""}));
  // Deleting gives up the value's place: written again, Zeta goes to the end of the list, whereas
  // the overwritten alpha stayed second.
  EXPECT_TRUE(reg.DeleteValue("Zeta"));
  EXPECT_FALSE(reg.DeleteValue("Zeta"));
  reg.WriteString("Zeta", "again");
  EXPECT_EQ(reg.GetValueNames().back(), "Zeta");

  // Read back through a second object: everything is on disk.
  TRegistry r2(KEY_READ);
  ASSERT_TRUE(r2.OpenKeyReadOnly(ProgramKey));
  struct Info {
    const char* name;
    TRegDataType type;
    int32_t size;
  } infos[] = {{"alpha", rdString, 1},  {"Mid", rdInteger, 4},  {"Flag", rdInteger, 4}, {"Ratio", rdBinary, 8},
               {"Blob", rdBinary, 3},   {"Empty", rdBinary, 0}, {"", rdString, 7},     {"Missing", rdUnknown, -1}};
  // Sizes are those of the stored data: "default" counts 7 without a terminator, a bool is kept as
  // a 4-byte integer and a float as 8 binary bytes. An empty value has size 0 and a type, so -1
  // with rdUnknown is what tells a missing one.
  for (const auto& i : infos) {
    SCOPED_TRACE(i.name);
    EXPECT_EQ(r2.GetDataType(i.name), i.type);
    EXPECT_EQ(r2.GetDataSize(i.name), i.size);
  }
  EXPECT_EQ(r2.ReadString("alpha"), "a");
  EXPECT_EQ(r2.ReadString(""), "default");
  EXPECT_EQ(r2.ReadInteger("Mid"), -2);
  EXPECT_TRUE(r2.ReadBool("Flag"));
  EXPECT_EQ(r2.ReadFloat("Ratio"), 0.25);
  EXPECT_EQ(r2.ReadBinaryData("Blob"), (Bytes{0, 1, 2}));
  uint8_t buf[3];
  EXPECT_EQ(r2.ReadBinaryData("Blob", buf, 3), 3);
  // A buffer smaller than the 3 stored bytes throws instead of receiving a cut value.
  EXPECT_THROW(r2.ReadBinaryData("Blob", buf, 2), ERegistryException);

  // Expand strings are answered as stored; strings end at the first NUL.
  reg.WriteExpandString("Path", "%TEMP%\\q");
  reg.WriteString("Nul", std::string_view("ab\0cd", 5));
  // r2 was opened before these two writes and still sees them, so an open object must not answer
  // from values it read earlier.
  EXPECT_EQ(r2.GetDataType("Path"), rdExpandString);
  EXPECT_EQ(r2.ReadString("Path"), "%TEMP%\\q");
  EXPECT_EQ(r2.ReadString("Nul"), "ab");

  // Missing values and wrong types.
  EXPECT_EQ(r2.ReadString("Missing"), "");
  EXPECT_TRUE(r2.ReadBinaryData("Missing").empty());
  EXPECT_EQ(r2.ReadBinaryData("Missing", buf, 3), 0);
  // Missing numbers throw, whereas missing strings and bytes read as empty, so a caller needs
  // ValueExists or a catch here. Blob has the binary type a float is stored with, but 3 bytes
  // instead of 8.
  EXPECT_THROW(r2.ReadInteger("Missing"), ERegistryException);
  EXPECT_THROW(r2.ReadFloat("Missing"), ERegistryException);
  EXPECT_THROW(r2.ReadString("Mid"), ERegistryException);
  EXPECT_THROW(r2.ReadInteger("alpha"), ERegistryException);
  EXPECT_THROW(r2.ReadFloat("Blob"), ERegistryException);
  EXPECT_THROW(r2.ReadBinaryData("alpha"), ERegistryException);
}

TEST_F(RegistryTest, SubkeysEnumerateDeleteAndResolveRelativePaths) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("\\Software", true));
  ASSERT_TRUE(reg.OpenKey("Kelvaron\\Quillborne", true));  // relative to the open key
  EXPECT_EQ(reg.CurrentPath(), "Software\\Kelvaron\\Quillborne");
  // Names that are special to the file system are plain key names here.
  for (const char* name : {"b", "A", "c\\d", "x/y", ".hidden", "100%", "..."}) ASSERT_TRUE(reg.CreateKey(name));
  // Key names come back sorted, unlike value names: A stands before b although it was created
  // later. The path c\d made two keys, c and below it d, while x/y is a single key because the
  // slash does not separate names.
  EXPECT_EQ(reg.GetKeyNames(), (std::vector<std::string>{"...", ".hidden", "100%", "A", "b", "c", "x/y"}));
  EXPECT_TRUE(reg.KeyExists("C\\D"));
  EXPECT_TRUE(reg.KeyExists("\\Software\\Kelvaron\\Quillborne\\x/y"));
  EXPECT_FALSE(reg.KeyExists("x"));
  EXPECT_TRUE(reg.HasSubKeys());
  // Three dots are an ordinary name; only the names "." and ".." are refused.
  ASSERT_TRUE(reg.OpenKey("...", false));
  EXPECT_EQ(reg.CurrentPath(), "Software\\Kelvaron\\Quillborne\\...");
  EXPECT_FALSE(reg.HasSubKeys());
  reg.WriteInteger("v", 1);

  TRegistry del;
  ASSERT_TRUE(del.OpenKey("\\Software\\Kelvaron", false));
  // Deleting takes the whole subtree and resolves a relative path from the open key, again without
  // regard to case. reg stays open on a key that vanishes with its parent a few lines below.
  EXPECT_TRUE(del.DeleteKey("quillborne\\C"));  // with its subkey d
  EXPECT_FALSE(del.KeyExists("Quillborne\\c\\d"));
  EXPECT_FALSE(del.DeleteKey("Quillborne\\c"));
  EXPECT_TRUE(del.DeleteKey("\\Software\\Kelvaron\\Quillborne"));
  EXPECT_TRUE(del.GetKeyNames().empty());
  // Nothing of the deleted subtree is left behind in the store.
  EXPECT_TRUE(std::none_of(fs::directory_iterator(User() / "Software" / "Kelvaron"), fs::directory_iterator(),
                           [](const auto& e) { return e.is_directory(); }));
  // The open key was deleted under reg: reads find nothing, writes fail loudly.
  EXPECT_FALSE(reg.ValueExists("v"));
  EXPECT_THROW(reg.WriteInteger("v", 2), ERegistryException);
}

// Names glued from an empty or hostile part ("ScreenSavers\\" + title) must not reach another
// key: an empty name between backslashes, "." and ".." make the whole path invalid, for every
// operation, and nothing is created or deleted.
TEST_F(RegistryTest, PathsWithEmptyOrDotNamesAreRefused) {
  TRegistry reg;
  // Keep is the key that must not be reached: if the file system resolved the names,
  // ScreenSavers\.\Keep would lead to it and ScreenSavers\.. to the program's own key. Reading 7
  // at the end shows that none of the DeleteKey calls got there.
  ASSERT_TRUE(reg.OpenKey(std::string(ProgramKey) + "\\ScreenSavers\\Keep", true));
  reg.WriteInteger("v", 7);
  reg.CloseKey();
  for (const std::string bad : {"ScreenSavers\\\\x", "ScreenSavers\\.", "ScreenSavers\\..", "ScreenSavers\\..\\Keep",
                                "ScreenSavers\\.\\Keep", "ScreenSavers\\\\"}) {
    SCOPED_TRACE(bad);
    const std::string key = std::string(ProgramKey) + "\\" + bad;
    EXPECT_FALSE(reg.OpenKey(key, true));
    EXPECT_FALSE(reg.OpenKeyReadOnly(key));
    EXPECT_FALSE(reg.CreateKey(key));
    EXPECT_FALSE(reg.KeyExists(key));
    EXPECT_FALSE(reg.DeleteKey(key));
  }
  // A trailing backslash names the key itself (program paths end with one).
  EXPECT_TRUE(reg.KeyExists(std::string(ProgramKey) + "\\ScreenSavers\\Keep\\"));
  ASSERT_TRUE(reg.OpenKey(std::string(ProgramKey) + "\\ScreenSavers", false));
  EXPECT_EQ(reg.GetKeyNames(), (std::vector<std::string>{"Keep"}));
  ASSERT_TRUE(reg.OpenKey("Keep", false));
  EXPECT_EQ(reg.ReadInteger("v"), 7);
}

TEST_F(RegistryTest, OpeningWithoutCreateCreatesNothing) {
  TRegistry reg;
  EXPECT_FALSE(reg.OpenKey(ProgramKey, false));
  EXPECT_FALSE(reg.OpenKeyReadOnly(ProgramKey));
  EXPECT_FALSE(reg.KeyExists(ProgramKey));
  // Not even the root folder may appear from a failed open or a query.
  EXPECT_FALSE(fs::exists(User()));

  ASSERT_TRUE(reg.OpenKey("\\Software", true));
  EXPECT_FALSE(reg.OpenKey("Missing", false));
  EXPECT_EQ(reg.CurrentPath(), "Software");  // a failed open keeps the open key
  EXPECT_EQ(reg.GetKeyNames(), std::vector<std::string>{});

  // This access mask allows setting values but not creating subkeys, so the open fails although
  // creation is asked for.
  TRegistry noCreate(KEY_READ | KEY_SET_VALUE);
  EXPECT_FALSE(noCreate.OpenKey("\\Software\\New", true));
  EXPECT_FALSE(noCreate.KeyExists("\\Software\\New"));
}

TEST_F(RegistryTest, MachineRootAndReadOnlyKeysRefuseWrites) {
  MachineValue(ProgramKey, "Machine", 5);
  const Bytes before = ReadFile(KeyFile(Machine() / "Software" / "Kelvaron" / "Quillborne" / "4.x" / "ProgProperties"));

  TRegistry lm(HKEY_LOCAL_MACHINE, KEY_ALL_ACCESS);
  ASSERT_TRUE(lm.OpenKey(ProgramKey, true));  // exists: opens
  EXPECT_EQ(lm.ReadInteger("machine"), 5);
  // Where the access rights forbid a change, writing a value throws, while deleting a value and
  // opening, creating or deleting keys answer false. The same split holds for the user's root
  // below.
  EXPECT_THROW(lm.WriteInteger("Machine", 6), ERegistryException);
  EXPECT_THROW(lm.WriteString("New", "x"), ERegistryException);
  EXPECT_FALSE(lm.DeleteValue("Machine"));
  EXPECT_FALSE(lm.OpenKey("Sub", true));
  EXPECT_FALSE(lm.CreateKey("\\Software\\Other"));
  EXPECT_FALSE(lm.DeleteKey("\\Software\\Kelvaron"));
  EXPECT_EQ(ReadFile(KeyFile(Machine() / "Software" / "Kelvaron" / "Quillborne" / "4.x" / "ProgProperties")), before);
  EXPECT_EQ(lm.GetKeyNames(), std::vector<std::string>{});

  // The user's root, opened read-only or with read access only, refuses writes too.
  TRegistry cu;
  ASSERT_TRUE(cu.OpenKey(ProgramKey, true));
  cu.WriteInteger("User", 1);
  TRegistry ro;
  ASSERT_TRUE(ro.OpenKeyReadOnly(ProgramKey));
  EXPECT_THROW(ro.WriteInteger("User", 2), ERegistryException);
  EXPECT_FALSE(ro.DeleteValue("User"));
  TRegistry readAccess(KEY_READ);
  ASSERT_TRUE(readAccess.OpenKey(ProgramKey, false));
  EXPECT_THROW(readAccess.WriteInteger("User", 3), ERegistryException);
  EXPECT_FALSE(readAccess.DeleteKey(ProgramKey));
  EXPECT_EQ(cu.ReadInteger("User"), 1);
}

TEST_F(RegistryTest, DamagedKeyFilesFailClearlyAndStayUntouched) {
  // WithCrc gives most of the malformed files a matching checksum, so that decoding gets as far as
  // the check each one is meant for instead of stopping at the checksum.
  Bytes good = Header(1, 1);
  Record(good, REG_DWORD, "V", {1, 0, 0, 0});
  good = WithCrc(good);
  auto nameOutside = Header(1, 1);
  U32(nameOutside, REG_SZ);
  U32(nameOutside, 100);
  auto dataOutside = Header(1, 1);
  U32(dataOutside, REG_SZ);
  U32(dataOutside, 0);
  // A length this large catches a bounds check that wraps: the data would start at offset 28, and
  // 28 + 0xFFFFFFF0 in 32 bits is 12, which looks as if it lay inside the file.
  U32(dataOutside, 0xFFFFFFF0u);
  auto tooFew = Header(1, 2);
  Record(tooFew, REG_SZ, "a", {});
  // The two names differ only in case, which makes them one name to the registry.
  auto duplicate = Header(1, 2);
  Record(duplicate, REG_SZ, "Name", {});
  Record(duplicate, REG_SZ, "NAME", {});
  auto trailing = Header(1, 0);
  trailing.push_back(0);
  Bytes flipped = good;
  // Offset 30 is the second data byte of V: 16 header bytes, 8 for type and name length, 1 for the
  // name and 4 for the data length come before the data at 29. The structure stays valid, so only
  // the checksum can tell.
  flipped[30] ^= 0x40;

  // Each damage is named by its own text, which goes through the translation like the message
  // around it.
  struct Case {
    const char* what;
    Bytes bytes;
    const char* reason;
  } cases[] = {
      {"empty", {}, "SRegKeyFileTooShort"},
      {"short", Bytes(good.begin(), good.begin() + 10), "SRegKeyFileTooShort"},
      {"truncated", Bytes(good.begin(), good.end() - 1), "SRegKeyFileBadChecksum"},
      {"wrong magic", [&] {
         Bytes b = Header(1, 0);
         b[0] = 'X';
         return WithCrc(b);
       }(), "SRegKeyFileWrongMagic"},
      {"checksum", flipped, "SRegKeyFileBadChecksum"},
      {"newer version", WithCrc(Header(2, 0)), "SRegKeyFileUnknownVersion"},
      {"name outside", WithCrc(nameOutside), "SRegKeyFileNameOutside"},
      {"data outside", WithCrc(dataOutside), "SRegKeyFileDataOutside"},
      {"fewer records than counted", WithCrc(tooFew), "SRegKeyFileTruncated"},
      {"duplicate names", WithCrc(duplicate), "SRegKeyFileDuplicateName"},
      {"trailing bytes", WithCrc(trailing), "SRegKeyFileExtraBytes"},
  };
  // Answers a text's name in place of its wording, so the expected reasons do not depend on the
  // language or phrasing. Only the surrounding message keeps two places, for path and reason. The
  // destructor takes the translator back even if an ASSERT leaves the test early.
  struct TTranslatedToNames {
    TTranslatedToNames() {
      qb::SetResStringTranslator([](const qb::ResourceString& R) {
        return std::string(R.Name) == "SRegKeyDamaged" ? std::string("damaged %s: %s") : std::string(R.Name);
      });
    }
    ~TTranslatedToNames() { qb::SetResStringTranslator({}); }
  } translated;
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(ProgramKey, true));
  const fs::path file = KeyFile(User() / "Software" / "Kelvaron" / "Quillborne" / "4.x" / "ProgProperties");
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    // The file changes under a key that is already open, so the calls below have to read it anew
    // to notice.
    WriteFile(file, c.bytes);
    try {
      reg.ValueExists("V");
      ADD_FAILURE() << "no error";
    } catch (const ERegistryException& e) {
      EXPECT_EQ(std::string(e.what()), "damaged " + file.string() + ": " + c.reason);
    }
    EXPECT_THROW(reg.GetValueNames(), ERegistryException);
    EXPECT_THROW(reg.WriteInteger("W", 1), ERegistryException);
    EXPECT_THROW(reg.DeleteValue("V"), ERegistryException);
    // A write must fail rather than start afresh from an empty key, since that would replace
    // whatever is still readable in the damaged file.
    EXPECT_EQ(ReadFile(file), c.bytes);
  }
  WriteFile(file, good);
  EXPECT_EQ(reg.ReadInteger("v"), 1);
}

TEST_F(RegistryTest, CrashBeforeTheRenameLeavesTheOldKey) {
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(ProgramKey, true));
  reg.WriteInteger("Old", 1);
  const fs::path dir = User() / "Software" / "Kelvaron" / "Quillborne" / "4.x" / "ProgProperties";
  const Bytes before = ReadFile(KeyFile(dir));

  const pid_t pid = ::fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) {
    // The hook runs when the new file is written but not yet renamed. _exit ends the child without
    // destructors, which belong to the parent's fixture as well. Code 42 proves that the hook was
    // reached; 1 means that the write returned or threw.
    store::SetBeforeCommitHook([] { ::_exit(42); });
    try {
      reg.WriteInteger("New", 2);
    } catch (...) {
    }
    ::_exit(1);
  }
  int status = 0;
  ASSERT_EQ(::waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  ASSERT_EQ(WEXITSTATUS(status), 42);  // died with the new file written but not renamed
  EXPECT_TRUE(std::any_of(fs::directory_iterator(dir), fs::directory_iterator(), [](const auto& e) {
    return e.path().filename().string().starts_with(".key.~");
  }));  // the complete new file, beside the key file
  EXPECT_EQ(ReadFile(KeyFile(dir)), before);
  EXPECT_FALSE(reg.ValueExists("New"));

  // The lock died with the writer; the next write goes through.
  reg.WriteInteger("Next", 3);
  EXPECT_EQ(reg.GetValueNames(), (std::vector<std::string>{"Old", "Next"}));
}

class ConcurrentWriters : public RegistryTest, public ::testing::WithParamInterface<bool> {};

// Two writers create the same key (each spelling it its own way) and write different values
// into it at the same time; every value of both survives, and there is one key.
TEST_P(ConcurrentWriters, KeepEachOthersValues) {
  constexpr int Writes = 40;
  // Exceptions become a result here: one leaving a std::thread would end the whole program, and
  // one in a forked child would unwind into the child's copy of the test runner.
  auto writer = [](char who, const char* key) {
    try {
      TRegistry reg;
      if (!reg.OpenKey(key, true)) return false;
      // Each write replaces the whole key file, so a writer that worked from an outdated copy
      // would drop the other's values.
      for (int i = 0; i < Writes; ++i) reg.WriteInteger(std::string(1, who) + std::to_string(i), i);
      return true;
    } catch (...) {
      return false;
    }
  };
  const char* keyA = "\\Software\\Kelvaron\\Shared";
  const char* keyB = "\\SOFTWARE\\KELVARON\\shared";
  if (GetParam()) {
    // Nothing is ever written to this pipe. Read returns once the last write end is closed, so
    // each child closes its inherited copy first; otherwise the children would wait for
    // themselves.
    int go[2];
    ASSERT_EQ(::pipe(go), 0);
    pid_t pids[2];
    for (int w = 0; w < 2; ++w) {
      pids[w] = ::fork();
      ASSERT_GE(pids[w], 0);
      if (pids[w] == 0) {
        ::close(go[1]);
        char c;
        (void)!::read(go[0], &c, 1);  // wait until the other is started too
        ::_exit(writer(w == 0 ? 'A' : 'B', w == 0 ? keyA : keyB) ? 0 : 1);
      }
    }
    ::close(go[0]);
    ::close(go[1]);  // both readers see end of file: start
    for (pid_t pid : pids) {
      int status = 0;
      ASSERT_EQ(::waitpid(pid, &status, 0), pid);
      EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
  } else {
    std::atomic<int> ready{0};
    // Plain bools suffice: each thread writes its own element, and they are read only after both
    // joins.
    bool ok[2] = {};
    auto run = [&](int w) {
      ++ready;
      while (ready.load() < 2) std::this_thread::yield();
      ok[w] = writer(w == 0 ? 'A' : 'B', w == 0 ? keyA : keyB);
    };
    std::thread a(run, 0), b(run, 1);
    a.join();
    b.join();
    EXPECT_TRUE(ok[0] && ok[1]);
  }
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey("\\Software\\Kelvaron", false));
  ASSERT_EQ(reg.GetKeyNames().size(), 1u);
  ASSERT_TRUE(reg.OpenKey("Shared", false));
  EXPECT_EQ(reg.GetValueNames().size(), 2u * Writes);
  for (int i = 0; i < Writes; ++i) {
    EXPECT_EQ(reg.ReadInteger("A" + std::to_string(i)), i);
    EXPECT_EQ(reg.ReadInteger("B" + std::to_string(i)), i);
  }
}
INSTANTIATE_TEST_SUITE_P(Registry, ConcurrentWriters, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Processes" : "Threads"; });

TEST_F(RegistryTest, InterfaceNamesAreReadFromTheUserRoot) {
  constexpr Guid Named = "{4228F958-D4F2-4CFF-8768-4BA35D2CB8E4}"_guid;
  constexpr Guid Empty = "{6F7A8098-4216-4931-B010-2DCE8FE24921}"_guid;
  constexpr Guid Damaged = "{63DF8D72-EA04-42D7-AB21-B0265A306C1F}"_guid;
  constexpr Guid Unknown = "{ABD129EE-A512-47DF-AA01-9F65BDA30D9B}"_guid;
  UnitScope units{&InterfaceFactoryUnit, &RegistryUnit};
  {
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey("\\SOFTWARE\\kelvaron\\InterfaceRegistry\\Interfaces\\" + Named.ToString(), true));
    reg.WriteString("", "IInterfaceFactory");
    reg.WriteString("DeclaringUnit", "InterfaceFactoryIntf");
    ASSERT_TRUE(reg.CreateKey("\\Software\\Kelvaron\\InterfaceRegistry\\Interfaces\\" + Empty.ToString()));
    ASSERT_TRUE(reg.OpenKey("\\Software\\Kelvaron\\InterfaceRegistry\\Interfaces\\" + Damaged.ToString(), true));
    reg.WriteString("", "IDamaged");
  }
  // The folder is spelled SOFTWARE/kelvaron because the first OpenKey above created it so; the
  // later calls in other case went to the same folder. Two bytes are too short for a key file, and
  // the lookup answers false for it instead of throwing.
  WriteFile(KeyFile(User() / "SOFTWARE" / "kelvaron" / "InterfaceRegistry" / "Interfaces" / Damaged.ToString()),
            Bytes{'Q', 'B'});
  // The machine root is not consulted.
  MachineValue(("\\Software\\Kelvaron\\InterfaceRegistry\\Interfaces\\" + Unknown.ToString()).c_str(), "x", 1);

  TInterfaceInfo info;
  ASSERT_TRUE(GetInterfaceInfo(Named, info));
  EXPECT_EQ(info.Name, "IInterfaceFactory");
  EXPECT_EQ(info.DeclaringUnit, "InterfaceFactoryIntf");
  // A key without values still counts as known and has an empty name, whereas an unknown interface
  // is named by its GUID text.
  EXPECT_TRUE(GetInterfaceInfo(Empty, info));
  EXPECT_EQ(info.Name, "");
  EXPECT_EQ(GetInterfaceName(Empty), "");
  EXPECT_FALSE(GetInterfaceInfo(Damaged, info));
  EXPECT_FALSE(GetInterfaceInfo(Unknown, info));
  EXPECT_EQ(GetInterfaceName(Unknown), Unknown.ToString());
  EXPECT_FALSE(fs::exists(User() / "SOFTWARE" / "kelvaron" / "InterfaceRegistry" / "Interfaces" / Unknown.ToString()));
}

// Settings that cannot be stored were dropped without a word: the first failed write of the
// user's settings in a run is kept, with the place and the system's reason, and answered once.
TEST_F(RegistryTest, TheFirstSettingsThatCannotBeStoredAreAnsweredOnce) {
  // A plain file where a folder is expected makes creating anything below it fail with ENOTDIR.
  std::ofstream(FTmp / "config-file") << "x";
  fs::create_directories(User() / "Closed");
  struct Case {
    const char* Name;
    std::string Hkcu;  // empty: the root below XDG_CONFIG_HOME
    const char* Key;
    fs::path Where;
    int Errno;
  };
  const Case cases[] = {
      {"XDG_CONFIG_HOME is a file", "", ProgramKey, FTmp / "config-file/quillborne/registry/HKCU", ENOTDIR},
      {"a key folder without write permission", User().string(), "\\Closed", User() / "Closed", EACCES},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    ForgetSettingsWriteFailure();
    EnvScope hkcu("QB_REGISTRY_HKCU", c.Hkcu);
    EnvScope config("XDG_CONFIG_HOME", (FTmp / "config-file").c_str());
    ::chmod((User() / "Closed").c_str(), 0555);
    // Permission bits do not stop root, so the write is tried as an ordinary user; otherwise the
    // EACCES case could succeed.
    qb::test::AsAnOrdinaryUser([&] {
      for (int attempt = 0; attempt < 2; ++attempt) {
        TRegistry reg;
        // The first case already fails here because its root cannot be created. In the second the
        // folder exists, so opening works and the write throws.
        if (reg.OpenKey(c.Key, true)) {
          EXPECT_THROW(reg.WriteInteger("Width", 800), ERegistryException);
        }
      }
    });
    ::chmod((User() / "Closed").c_str(), 0755);
    const TSettingsWriteFailure first = TakeSettingsWriteFailure();
    EXPECT_EQ(first.Where, c.Where.string());
    EXPECT_EQ(first.Errno, c.Errno);
    // Taking the failure also clears it, and the second attempt of the loop above has not queued
    // another.
    EXPECT_EQ(TakeSettingsWriteFailure().Where, "");
    // Further failures of the run are not told again.
    TRegistry again;
    if (again.OpenKey(c.Key, true)) {
      ::chmod((User() / "Closed").c_str(), 0555);
      qb::test::AsAnOrdinaryUser([&] { EXPECT_ANY_THROW(again.WriteInteger("Height", 600)); });
      ::chmod((User() / "Closed").c_str(), 0755);
    }
    EXPECT_EQ(TakeSettingsWriteFailure().Where, "");
  }
  // Writes that succeed leave nothing to tell.
  ForgetSettingsWriteFailure();
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(ProgramKey, true));
  reg.WriteInteger("Width", 800);
  EXPECT_EQ(TakeSettingsWriteFailure().Where, "");
}

TEST(RegistryRoots, FollowTheEnvironment) {
  struct Case {
    const char* hkcu;
    const char* xdg;
    const char* home;
    const char* expected;
  } cases[] = {
      {"/r/user", "/x", "/h", "/r/user"},
      {nullptr, "/x", "/h", "/x/quillborne/registry/HKCU"},
      {"", "relative", "/h", "/h/.config/quillborne/registry/HKCU"},
      {nullptr, nullptr, "/h", "/h/.config/quillborne/registry/HKCU"},
  };
  // The root's own variable wins and is used as it stands. Next comes XDG_CONFIG_HOME, but only if
  // absolute, so "relative" falls through to .config below HOME. An empty variable counts like an
  // unset one.
  for (const auto& c : cases) {
    EnvScope a("QB_REGISTRY_HKCU", c.hkcu), b("XDG_CONFIG_HOME", c.xdg), h("HOME", c.home);
    EXPECT_EQ(RegistryRootFolder(HKEY_CURRENT_USER), c.expected);
  }
  {
    EnvScope m("QB_REGISTRY_HKLM", nullptr);
    EXPECT_EQ(RegistryRootFolder(HKEY_LOCAL_MACHINE), "/etc/quillborne/registry");
  }
  EnvScope m("QB_REGISTRY_HKLM", "/r/machine");
  EXPECT_EQ(RegistryRootFolder(HKEY_LOCAL_MACHINE), "/r/machine");
  EXPECT_EQ(RegistryRootFolder(0x80000000u), "");
  // A root without a folder has to refuse opening even with creation allowed, or keys would be
  // built from an empty path.
  TRegistry other(0x80000000u, KEY_ALL_ACCESS);
  EXPECT_FALSE(other.OpenKey("\\Software", true));
}
