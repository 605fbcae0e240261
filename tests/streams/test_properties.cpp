/*
 * Turns settings objects into bytes and back, and compares the results with blobs, files and
 * registry values built by hand. The small test classes write one length-prefixed sub-chunk per
 * class level; Entry and ListFile wrap such blobs into list chunks, so a test can damage one
 * chosen byte and check which objects keep their values. PropertiesTest points both registry roots
 * at a temporary folder before a key is opened. The later tests drive an editor frame through a
 * fake modal dialog and the queued refresh, and start the units behind the program-wide list,
 * where the start order and the AfterInitialization run decide when that list exists.
 */
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

#include "StreamTestUtil.h"
#include "common/TempFolders.h"
#include "core/InterfaceFactory.h"
#include "core/Plugins.h"
#include "platform/Dispatcher.h"
#include "streams/chunked/Streams.h"
#include "streams/settings/ProgramProperties.h"
#include "streams/settings/SlideShowInfoProperties.h"
#include "streams/settings/SoundSystemProperties.h"

namespace test_properties {

using namespace qb;
using namespace qb::test;
namespace fs = std::filesystem;
using platform::HKEY_CURRENT_USER;
using platform::HKEY_LOCAL_MACHINE;
using platform::TRegistry;

namespace {

// Two class levels, each with its own sub-chunk.
class TBaseTestProperties : public TProperties {
  QB_CLASS(TBaseTestProperties, TProperties)
 public:
  // The parent level is written first, then this level as one sub-chunk whose leading length
  // counts itself: Number 77 becomes the length 8 followed by 77. If the parent fails, this level
  // adds nothing. LoadFromKVFStream has to read the levels in the same order.
  bool SaveToKVFStream(TKVFStreamWinTypes& KVF) override {
    if (!inherited::SaveToKVFStream(KVF)) return false;
    return SaveFields(KVF, [&] { KVF.WriteInteger(Number); });
  }
  bool LoadFromKVFStream(TKVFStreamWinTypes& KVF) override {
    if (!inherited::LoadFromKVFStream(KVF)) return false;
    // LoadFields keeps the reads inside this level's sub-chunk: an integer reaching past its end
    // makes the load fail, and surplus bytes are skipped so that the next level starts at its own
    // length field.
    return LoadFields(KVF, [&] { KVF.ReadInteger(Number); });
  }
  int32_t Number = 1;
};

// Puts a second sub-chunk behind the base one, so tests can damage one level and leave the other
// intact. A default object takes 8 bytes for Number and 18 for Text: 4 length, 4 count, 3
// byte-order mark and 7 characters.
class TDerivedTestProperties : public TBaseTestProperties {
  QB_CLASS(TDerivedTestProperties, TBaseTestProperties)
 public:
  bool SaveToKVFStream(TKVFStreamWinTypes& KVF) override {
    if (!inherited::SaveToKVFStream(KVF)) return false;
    return SaveFields(KVF, [&] { KVF.WriteString(Text); });
  }
  bool LoadFromKVFStream(TKVFStreamWinTypes& KVF) override {
    if (!inherited::LoadFromKVFStream(KVF)) return false;
    return LoadFields(KVF, [&] { KVF.ReadString(Text); });
  }
  // Editor names stand one per line. The first is deliberately a class that no test registers, so
  // a lookup has to pass over it and still find the second.
  std::string PropertyEditorClassName() override { return "TMissingTestFrame\r\nTTestFrame"; }
  std::string Text = "default";
};

// A settings object that cannot save.
class TUnsavableTestProperties : public TProperties {
  QB_CLASS(TUnsavableTestProperties, TProperties)
 public:
  // Refuses without writing anything. Placed behind an entry that does save, it makes a list fail
  // halfway through its output.
  bool SaveToKVFStream(TKVFStreamWinTypes&) override { return false; }
};

Bytes Blob(TProperties& p) {
  TMemoryStream ms;
  // EXPECT_TRUE records a refused save but does not leave the function, so the caller still
  // compares whatever bytes were written.
  EXPECT_TRUE(p.SaveToStream(ms, 0, 0));
  return Contents(ms);
}
// The answer is handed back unchecked because several callers expect false. The object is the
// caller's, so values set before the call show whether a failed load touched them.
bool LoadBlob(TProperties& p, const Bytes& b) {
  TMemoryStream ms;
  Fill(ms, b);
  return p.LoadFromStream(ms, 0, 0);
}
// A file that cannot be opened gives an empty result, not an error, so a comparison with expected
// bytes is what reveals it.
Bytes ReadFile(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}
void WriteFile(const fs::path& p, const Bytes& b) {
  // Truncation matters where a test writes the same name twice: a shorter second content must not
  // keep the tail of the first. The stream closes on return, before the code under test opens the
  // file.
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(b.data()), static_cast<std::streamsize>(b.size()));
}

// A settings-list file with one chunk per (class name, payload of the enclosing sub-chunk).
Bytes ListFile(const std::vector<std::pair<uint32_t, Bytes>>& chunks) {
  // The chunks are collected first because the file header states their total size. A chunk's own
  // length counts its 12-byte head as well as the payload.
  B body;
  for (const auto& [type, payload] : chunks)
    body.Chars("CHNK").I32(type).I32(12 + static_cast<int64_t>(payload.size())).v.insert(body.v.end(), payload.begin(),
                                                                                       payload.end());
  const Bytes b = body;
  B file;
  // The header takes 32 bytes, and the total size appears in it twice. With no chunks the file is
  // the header alone, with size 32 and count 0.
  file.Header(32 + static_cast<int32_t>(b.size()), KVF_HEADER_VERSION, 0x507, static_cast<int32_t>(chunks.size()), 0x100,
              32 + static_cast<int64_t>(b.size()));
  file.v.insert(file.v.end(), b.begin(), b.end());
  return file;
}
// The count covers the three bytes of the UTF-8 byte-order mark as well as the text, but not
// itself: "abcd" is stored with count 7 and takes 11 bytes.
Bytes KVFString(std::string_view s) { return B().I32(static_cast<int64_t>(s.size()) + 3).Raw({0xEF, 0xBB, 0xBF}).Chars(s); }
// Builds a chunk payload: the class name, then a sub-chunk around the object's blob. That outer
// length counts its own 4 bytes, and the blob inside still carries one length per class level.
Bytes Entry(std::string_view className, const Bytes& fields) {
  Bytes b = KVFString(className);
  const Bytes sub = B().I32(4 + static_cast<int64_t>(fields.size()));
  b.insert(b.end(), sub.begin(), sub.end());
  b.insert(b.end(), fields.begin(), fields.end());
  return b;
}

// A sound settings object as constructed: length 9 (4 + 1 + 4), the AutoDetectSoundOutputType byte
// set to true, then SoundOutputType 7. Tests that look for untouched or changed values therefore
// use numbers other than 7.
const Bytes kSoundDefaultBlob{0x09, 0, 0, 0, 0x01, 0x07, 0, 0, 0};
// A temporary folder holding both registry roots and files.
class PropertiesTest : public ::testing::Test {
 protected:
  // The registry roots are found through these two variables, so they are set here, before a test
  // body can open a key. Each root gets its own subfolder, which keeps user and machine values
  // apart.
  PropertiesTest() {
    FUser.emplace("QB_REGISTRY_HKCU", (FTmp / "HKCU").string());
    FMachine.emplace("QB_REGISTRY_HKLM", (FTmp / "HKLM").string());
  }
  // Writes a binary value (the program itself never writes the machine-wide root).
  void PutValue(platform::HKEY root, const std::string& name, const Bytes& data) {
    std::optional<EnvScope> asMachine;
    // For the machine root the user variable is pointed at the HKLM folder for the length of this
    // call, so an ordinary user write lands there. The scope object is declared before the
    // registry object and therefore outlives it; afterwards user writes go to the HKCU folder
    // again.
    if (root == HKEY_LOCAL_MACHINE) asMachine.emplace("QB_REGISTRY_HKCU", (FTmp / "HKLM").string());
    TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(ProgramPropertiesKey, true));
    reg.WriteBinaryData(name, data.data(), static_cast<int32_t>(data.size()));
  }
  Bytes UserValue(const std::string& name) {
    TRegistry reg(HKEY_CURRENT_USER, platform::KEY_READ);
    // A key that does not open reads as an empty value, so a test comparing with non-empty bytes
    // fails without a separate check.
    if (!reg.OpenKeyReadOnly(ProgramPropertiesKey)) return {};
    return reg.ReadBinaryData(name);
  }
  // Declaration order counts: FTmp is initialised from FTemp, and the constructor body uses FTmp
  // for the two registry roots.
  TempDir FTemp{"properties"};
  fs::path FTmp = FTemp.Path();
  // Declared last and so destroyed first: the environment scopes end while the folder object they
  // point into still exists.
  std::optional<EnvScope> FUser, FMachine;
};

}  // namespace

// ---- one settings object -------------------------------------------------------------------

TEST(Properties, SoundDefaultBlobIsGoldenAndRoundTripsThroughBothStreamKinds) {
  TSoundSystemProperties p;
  EXPECT_EQ(Blob(p), kSoundDefaultBlob);

  p.AutoDetectSoundOutputType = false;
  // Four different bytes, so a swapped byte order or a truncated integer could not pass the
  // comparison below.
  p.SoundOutputType = 0x01020304;
  Ref<IStream> s(New<TMemoryStreamImp>());
  ASSERT_TRUE(p.SaveToStream(s.get(), 0, 0));
  // Saving leaves the position behind the blob, at 4 + 1 + 4 = 9. The load starts at the current
  // position, hence the rewind.
  EXPECT_EQ(s->GetPosition(), 9);
  s->SetPosition(0);
  TSoundSystemProperties q;
  ASSERT_TRUE(q.LoadFromStream(s.get(), 0, 0));
  EXPECT_FALSE(q.AutoDetectSoundOutputType);
  EXPECT_EQ(q.SoundOutputType, 0x01020304);
}

TEST(Properties, NewerBlobWithExtraFieldsLoadsAndStopsAtItsEnd) {
  // Each class level skips what a newer writer appended to its own sub-chunk.
  const Bytes newer = B().I32(12).I32(42).Raw({0xAA, 0xBB, 0xCC, 0xDD})  // base level + 4 extra bytes
                          .I32(4 + 11 + 2).I32(7).Raw({0xEF, 0xBB, 0xBF}).Chars("abcd").Raw({0x11, 0x22})
                          .Raw({0x99});  // not part of the blob
  TMemoryStream ms;
  Fill(ms, newer);
  TDerivedTestProperties p;
  ASSERT_TRUE(p.LoadFromStream(ms, 0, 0));
  EXPECT_EQ(p.Number, 42);
  EXPECT_EQ(p.Text, "abcd");
  // The blob is 12 + 17 = 29 bytes: the first level is 4 + 4 + 4 extra, the second 4 + 11 + 2
  // extra. The stream must stop at 29, before the trailing byte, so that data following a blob
  // remains readable.
  EXPECT_EQ(ms.GetPosition(), static_cast<int64_t>(newer.size()) - 1);
}

TEST(Properties, DamagedBlobsAnswerFalse) {
  const std::vector<Bytes> cases = {
      {},                                    // nothing
      {0x09, 0, 0, 0, 0x01},                 // sub-chunk longer than the data
      {0x02, 0, 0, 0, 0x01, 7, 0, 0, 0},     // length shorter than its own header
      {0x05, 0, 0, 0, 0x01, 7, 0, 0, 0},     // the integer is outside the sub-chunk
      {0xFF, 0xFF, 0xFF, 0x7F, 0x01, 7, 0},  // length far beyond the data
  };
  for (const Bytes& b : cases) {
    TSoundSystemProperties p;
    // A value that is neither the default 7 nor found in a damaged blob. In the fourth case the
    // boolean still fits into its one payload byte, so the failure comes in the middle of the
    // fields.
    p.SoundOutputType = 3;
    EXPECT_FALSE(LoadBlob(p, b)) << b.size();
    EXPECT_EQ(p.SoundOutputType, 3) << b.size();
  }
}

TEST(Properties, CloneAssignAndDefaultValues) {
  TDerivedTestProperties p;
  p.Number = 5;
  p.Text = "edited";
  Owned<TProperties> clone = p.Clone();
  // Clone is called through the base interface, yet must build the object's own class; the
  // static_cast below relies on this check.
  ASSERT_EQ(&clone->ClassType(), &TDerivedTestProperties::StaticClass());
  auto* c = static_cast<TDerivedTestProperties*>(clone.get());
  EXPECT_EQ(c->Number, 5);
  EXPECT_EQ(c->Text, "edited");
  // The string belongs to the copy alone, so editing it must leave the source as it was.
  c->Text = "changed";
  EXPECT_EQ(p.Text, "edited");

  // Between related classes only what the target's loader understands is copied.
  TBaseTestProperties base;
  // The source blob has two levels and this loader reads only the first, so Number arrives and the
  // Text level is left unread.
  base.Assign(&p);
  EXPECT_EQ(base.Number, 5);

  // A source that is no settings object is ignored without an error.
  TPlugin other;
  EXPECT_NO_THROW(p.Assign(&other));
  EXPECT_EQ(p.Number, 5);

  // Resets in place to what the constructor gives, across both class levels.
  p.DefaultValues();
  EXPECT_EQ(p.Number, 1);
  EXPECT_EQ(p.Text, "default");
}

// ---- the settings list in a stream and a file ----------------------------------------------

TEST_F(PropertiesTest, SettingsListFileIsGoldenAndLoadsBack) {
  const std::string file = (FTmp / "player.cfg").string();
  {
    // A list without entries still writes a complete header, and loading that file counts as
    // success, not as a file without data.
    TPropertiesList empty;
    ASSERT_TRUE(empty.SaveToFile(file));
    EXPECT_EQ(ReadFile(file), ListFile({}));
    EXPECT_TRUE(empty.LoadFromFile(file, 0, 0));
  }
  TPropertiesList list;
  list.AddProperties<TSoundSystemProperties>(nullptr, "c");
  ASSERT_TRUE(list.SaveToFile(file));
  const Bytes expected = ListFile({{0x101, Entry("TSoundSystemProperties", kSoundDefaultBlob)}});
  // 32 header + 12 chunk head + 29 class name (4 + 3 + 22) + 4 outer length + 9 blob = 86. The
  // category "c" is not part of the file; it comes from the code that adds the entry.
  ASSERT_EQ(expected.size(), 86u);
  EXPECT_EQ(ReadFile(file), expected);

  list.GetProperties<TSoundSystemProperties>()->SoundOutputType = 2;
  ASSERT_TRUE(list.SaveToFile(file));
  TPropertiesList back;
  // Loading fills objects already in the list, so the entry has to be added before LoadFromFile.
  // The pointer stays valid and shows the loaded value.
  auto* sound = back.AddProperties<TSoundSystemProperties>(nullptr, "c");
  ASSERT_TRUE(back.LoadFromFile(file, 0, 0));
  EXPECT_EQ(sound->SoundOutputType, 2);
}

TEST_F(PropertiesTest, SettingsListSkipsForeignChunksAndUnknownClasses) {
  const Bytes sound = B().I32(9).U8(0).I32(4);
  const std::string file = (FTmp / "list.cfg").string();
  // Three chunks for three rules: a chunk of another type is passed over, an entry for a class
  // absent from the list is passed over, and class names match regardless of case. None of this
  // makes the load answer false.
  WriteFile(file, ListFile({{0x202, B().Chars("whatever")},
                            {0x101, Entry("TRemovedPluginProperties", B().I32(1))},
                            {0x101, Entry("tsoundsystemproperties", sound)}}));
  TPropertiesList list;
  auto* p = list.AddProperties<TSoundSystemProperties>(nullptr, "c");
  ASSERT_TRUE(list.LoadFromFile(file, 0, 0));
  EXPECT_FALSE(p->AutoDetectSoundOutputType);
  EXPECT_EQ(p->SoundOutputType, 4);
}

TEST_F(PropertiesTest, SettingsListDamageFailsCleanly) {
  TPropertiesList list;
  auto* p = list.AddProperties<TSoundSystemProperties>(nullptr, "c");
  // Entries are found by exact class, so the base and the derived object sit side by side and each
  // takes only the chunk with its own name.
  list.AddProperties<TBaseTestProperties>(nullptr, "c");
  auto* derived = list.AddProperties<TDerivedTestProperties>(nullptr, "c");

  // A damaged entry fails the load; an entry whose second level is short keeps its values; the
  // entries after them still load.
  Bytes damaged = ListFile({{0x101, Entry("TBaseTestProperties", B().Raw({1, 2}))},
                            {0x101, Entry("TDerivedTestProperties", B().I32(8).I32(5).I32(4))},
                            {0x101, Entry("TSoundSystemProperties", B().I32(9).U8(0).I32(6))}});
  // Index 32 + 12 + 26 = 70 is the low byte of the outer length behind the class name. It changes
  // from 6 to 64, while only 6 bytes of the chunk are left there.
  damaged[32 + 12 + KVFString("TBaseTestProperties").size()] = 0x40;  // sub-chunk length beyond the chunk
  TMemoryStream ms;
  Fill(ms, damaged);
  {
    Owned<TKVFStreamWinTypes> kvf(New<TKVFStreamWinTypes>(&ms, ssStreamOpenRead));
    EXPECT_FALSE(list.LoadFromStream(*kvf));
  }
  EXPECT_EQ(p->SoundOutputType, 6);
  // The first level of this entry held 5 and was readable; the second is a bare length of 4 with
  // no string. Number is still 1, so a failure in a later level must not leave values of an
  // earlier one behind.
  EXPECT_EQ(derived->Number, 1);

  // A broken chunk magic raises out of the stream load; the file load answers false.
  Bytes badMagic = ListFile({{0x101, Entry("TSoundSystemProperties", kSoundDefaultBlob)}});
  // Offset 32 is the first byte after the header, the start of the first chunk's magic. The reader
  // cannot tell where the next chunk begins, so this is an error for the whole stream, not for one
  // entry.
  badMagic[32] = 'X';
  Fill(ms, badMagic);
  {
    Owned<TKVFStreamWinTypes> kvf(New<TKVFStreamWinTypes>(&ms, ssStreamOpenRead));
    EXPECT_THROW(list.LoadFromStream(*kvf), EKVFError);
  }
  const std::string file = (FTmp / "bad.cfg").string();
  WriteFile(file, badMagic);
  EXPECT_FALSE(list.LoadFromFile(file, 0, 0));
  // Only eight bytes, well short of the 32-byte header. Together with the path that does not
  // exist, this shows that LoadFromFile turns failures on opening into false instead of an
  // exception.
  WriteFile(file, B().Chars("KVRX").I32(32));
  EXPECT_FALSE(list.LoadFromFile(file, 0, 0));
  EXPECT_FALSE(list.LoadFromFile((FTmp / "missing.cfg").string(), 0, 0));
}

// An entry whose blob does not load keeps its values and makes the answer false; the entries
// after it still load.
TEST_F(PropertiesTest, SettingsListFileWithOneDamagedBlobAnswersFalseAndLoadsTheOthers) {
  TPropertiesList list;
  auto* sound = list.AddProperties<TSoundSystemProperties>(nullptr, "c");
  auto* derived = list.AddProperties<TDerivedTestProperties>(nullptr, "c");
  const std::string file = (FTmp / "one-damaged.cfg").string();
  // The derived level's sub-chunk holds a string count beyond its data.
  WriteFile(file, ListFile({{0x101, Entry("TDerivedTestProperties", B().I32(8).I32(5).I32(8).I32(99).Raw({'a'}))},
                            {0x101, Entry("TSoundSystemProperties", B().I32(9).U8(0).I32(6))}}));
  // The second level's length of 8 covers itself and the count, leaving no room for the 99 bytes
  // announced. The answer is false for the file as a whole, although the sound entry behind it was
  // loaded.
  EXPECT_FALSE(list.LoadFromFile(file, 0, 0));
  EXPECT_EQ(derived->Number, 1) << "the damaged entry keeps its values";
  EXPECT_EQ(derived->Text, "default");
  EXPECT_EQ(sound->SoundOutputType, 6) << "the entries after it load";
}

TEST(PropertiesList, EveryDamagedByteFailsCleanly) {
  // Each byte of a small list, replaced by values that make lengths and counts go astray: the
  // load answers or raises the program's own error, and nothing else happens (the sanitizers
  // watch).
  TPropertiesList source;
  source.AddProperties<TSoundSystemProperties>(nullptr, "a");
  auto* info = source.AddProperties<TSlideShowInfoProperties>(nullptr, "b");
  info->Title = "T";
  // Two bytes are enough here: the thumbnail adds a binary sub-chunk, and with it one more length
  // field to damage.
  auto* jpeg = New<TMemoryStream>();
  jpeg->WriteBuffer("\xFF\xD8", 2);
  info->SetThumbnailJPEGStream(jpeg);
  TMemoryStream ms;
  {
    // The list is written through a stream of the test's own, not through SaveToFile, so the
    // format has to be set by hand, and the file is closed before its bytes are taken.
    Owned<TKVFStreamWinTypes> kvf(New<TKVFStreamWinTypes>(&ms, ssStreamCreate));
    kvf->SetFormat(KVF_FORMAT_PROPERTIES_LIST);
    ASSERT_TRUE(source.SaveToStream(*kvf));
    kvf->Close();
  }
  const Bytes good = Contents(ms);
  // One byte is changed at a time, always from the intact copy, which keeps faults from adding up.
  // Each round also uses new lists, so nothing loaded in an earlier round can influence it.
  // Opening the stream stands inside the try because a damaged header already fails there.
  for (std::size_t at = 0; at < good.size(); ++at) {
    for (uint8_t value : {0x00, 0x01, 0x7F, 0xFF}) {
      Bytes b = good;
      b[at] = value;
      TPropertiesList list;
      list.AddProperties<TSoundSystemProperties>(nullptr, "a");
      list.AddProperties<TSlideShowInfoProperties>(nullptr, "b");
      Fill(ms, b);
      try {
        Owned<TKVFStreamWinTypes> kvf(New<TKVFStreamWinTypes>(&ms, ssStreamOpenRead));
        (void)list.LoadFromStream(*kvf);
      } catch (const Exception&) {
      }
    }
  }
}

TEST_F(PropertiesTest, FailedSaveKeepsThePreviousFile) {
  const std::string file = (FTmp / "keep.cfg").string();
  TPropertiesList good;
  good.AddProperties<TSoundSystemProperties>(nullptr, "c");
  ASSERT_TRUE(good.SaveToFile(file));
  const Bytes before = ReadFile(file);

  TPropertiesList bad;
  bad.AddProperties<TSoundSystemProperties>(nullptr, "c");
  // The first entry saves normally and the second refuses, so the failure comes after output has
  // begun. The old file must still be complete, which rules out writing directly over it.
  bad.AddProperties<TUnsavableTestProperties>(nullptr, "c");
  EXPECT_FALSE(bad.SaveToFile(file));
  EXPECT_EQ(ReadFile(file), before);

  if (::geteuid() != 0) {  // root writes into read-only folders
    // The folder can be read but takes no new entries, while the file in it stays writable. A save
    // that needs a second name in the folder has to fail here and leave the old bytes alone. The
    // rights are given back before the folder is cleaned up.
    fs::permissions(FTmp, fs::perms::owner_read | fs::perms::owner_exec);
    EXPECT_FALSE(good.SaveToFile(file));
    fs::permissions(FTmp, fs::perms::owner_all);
    EXPECT_EQ(ReadFile(file), before);
  }
  // Neither failed save may leave a partial file behind. Directories are allowed because the
  // registry roots live in the same folder.
  for (const auto& e : fs::directory_iterator(FTmp))
    EXPECT_TRUE(e.path().filename() == "keep.cfg" || e.is_directory()) << e.path();
}

// ---- the settings list in the registry -----------------------------------------------------

TEST_F(PropertiesTest, RegistryValueMissingEmptyOrDamagedChangesNothing) {
  PutValue(HKEY_CURRENT_USER, "Empty", {});
  // Announces 9 bytes but holds 5. Its boolean byte is false while the object's default is true,
  // so a partial load would show in AutoDetectSoundOutputType.
  PutValue(HKEY_CURRENT_USER, "Damaged", {0x09, 0, 0, 0, 0x00});
  TRegistry reg;
  ASSERT_TRUE(reg.OpenKey(ProgramPropertiesKey, false));
  for (const char* name : {"Missing", "Empty", "Damaged"}) {
    TSoundSystemProperties p;
    p.SoundOutputType = 3;
    EXPECT_FALSE(p.LoadFromRegistry(reg, name, 0, 0)) << name;
    EXPECT_TRUE(p.AutoDetectSoundOutputType) << name;
    EXPECT_EQ(p.SoundOutputType, 3) << name;
  }
}

TEST_F(PropertiesTest, MachineValuesFirstTheUsersOverThemSavesToTheUserOnly) {
  const Bytes machineSound = B().I32(9).U8(0).I32(1);
  PutValue(HKEY_LOCAL_MACHINE, "TSoundSystemProperties", machineSound);
  // The same class gets 10 here and 20 in the user root below, which makes the reading order
  // visible: the user value is applied last and wins.
  PutValue(HKEY_LOCAL_MACHINE, "TBaseTestProperties", B().I32(8).I32(10));
  PutValue(HKEY_CURRENT_USER, "TRemovedPluginProperties", B().I32(8).I32(99));
  PutValue(HKEY_CURRENT_USER, "TBaseTestProperties", B().I32(8).I32(20));
  // The base level with 30 is whole, but a single stray byte follows where the second level's
  // length should be. The object must keep its 4 and not take the 30.
  PutValue(HKEY_CURRENT_USER, "TDerivedTestProperties", B().I32(8).I32(30).Raw({0xFF}));  // damaged

  UnitScope units{&InterfaceFactoryUnit, &AfterInitializationUnit, &ObjectPluginsUnit, &ProgramPropertiesUnit};
  TProgramProperties* program = GetProgramProperties();
  ASSERT_NE(program, nullptr);
  auto* sound = program->AddProperties<TSoundSystemProperties>(nullptr, "c");
  auto* base = program->AddProperties<TBaseTestProperties>(nullptr, "c");
  auto* derived = program->AddProperties<TDerivedTestProperties>(nullptr, "c");
  derived->Number = 4;

  // True although one value is damaged and another names an unknown class. This differs from
  // loading a list file, where a damaged entry makes the answer false.
  ASSERT_TRUE(LoadProgramProperties());
  EXPECT_FALSE(sound->AutoDetectSoundOutputType);  // only in HKLM
  EXPECT_EQ(sound->SoundOutputType, 1);
  EXPECT_EQ(base->Number, 20);  // in both: the user's
  EXPECT_EQ(derived->Number, 4);  // damaged: unchanged
  EXPECT_EQ(derived->Text, "default");

  sound->SoundOutputType = 5;
  ASSERT_TRUE(SaveProgramProperties());
  // The object was filled from the machine value, but saving writes to the user root only. False
  // was loaded and stays; 5 replaces the 1.
  EXPECT_EQ(UserValue("TSoundSystemProperties"), B().I32(9).U8(0).I32(5).v);
  EXPECT_EQ(UserValue("TRemovedPluginProperties"), B().I32(8).I32(99).v);  // kept
  TRegistry machine(HKEY_LOCAL_MACHINE, platform::KEY_READ);
  ASSERT_TRUE(machine.OpenKeyReadOnly(ProgramPropertiesKey));
  EXPECT_EQ(machine.ReadBinaryData("TSoundSystemProperties"), machineSound);

  base->Number = 77;
  // This overload takes a single settings object and stores it under its class name, without
  // passing the list.
  ASSERT_TRUE(SaveProgramProperties(*base));
  EXPECT_EQ(UserValue("TBaseTestProperties"), B().I32(8).I32(77).v);

  // The machine-wide root refuses writes; an unknown key does not load.
  TPropertiesList list;
  EXPECT_FALSE(list.SaveToRegistry("\\Software\\Other", 0, 0, HKEY_LOCAL_MACHINE));
  EXPECT_FALSE(list.LoadFromRegistry("\\Software\\Nothing", 0, 0, HKEY_CURRENT_USER));
}

// ---- list operations -----------------------------------------------------------------------

TEST(PropertiesList, LookUpsAddRemoveAndCategories) {
  TPropertiesList list;
  auto* base = list.AddProperties<TBaseTestProperties>(&TSoundSystemProperties::StaticClass(), "Zeta");
  auto* derived = list.AddProperties<TDerivedTestProperties>(nullptr, "alpha");
  list.AddProperties<TBaseTestProperties>(nullptr, "Beta");
  // Added with ownership off because it lives on the stack. It is declared after the list and so
  // destroyed before it, which is why its entry is removed further down, before the scope ends.
  TSoundSystemProperties kept;
  list.AddProperties(nullptr, &kept, "beta", false);
  ASSERT_EQ(list.GetCount(), 4);

  EXPECT_EQ(list.GetProperties(&TBaseTestProperties::StaticClass()), base);  // exact class, first entry
  EXPECT_EQ(list.GetProperties("tderivedtestproperties"), derived);
  EXPECT_EQ(list.GetProperties(&TProperties::StaticClass()), nullptr);  // no descendants
  EXPECT_EQ(list.FindItemByClass(&TBaseTestProperties::StaticClass())->PropertiesOwnerClass,
            &TSoundSystemProperties::StaticClass());
  // The class given must descend from TProperties; another plug-in class is rejected when it is
  // added, and the count stays at four.
  EXPECT_THROW(list.AddProperties(nullptr, &TPlugin::StaticClass(), "x", true), EInvalidCast);
  Ref<IInterfaceList<>> answering = list.GetProperties(IInterfacedPlugin::IID);
  ASSERT_EQ(answering->GetCount(), 4);
  // The interface list keeps the order of the entries, so index 1 is the second object added.
  EXPECT_EQ(answering->Get(1).get(), static_cast<IInterface*>(derived->AsIInterface()));
  EXPECT_EQ(list.GetProperties(IStream::IID)->GetCount(), 0);
  answering = nullptr;  // the objects are not freed while referenced
  EXPECT_THROW(list.GetPropertiesByIndex(4), EListError);
  EXPECT_THROW(list.GetPropertiesByIndex(-1), EListError);

  // Finds the entry by class name regardless of case and changes "beta" to "Gamma". Without this,
  // two categories would differ only in case and the sorted order would not be unique.
  list.SetCategory("TSOUNDSYSTEMPROPERTIES", "Gamma");
  list.Sort();
  std::vector<std::string> order;
  for (int32_t i = 0; i < list.GetCount(); ++i) order.push_back(list.GetPropertiesByIndex(i)->Category);
  // Sorting ignores case: by plain character codes "Beta" would come before "alpha".
  EXPECT_EQ(order, (std::vector<std::string>{"alpha", "Beta", "Gamma", "Zeta"}));

  // Removing by object removes the first entry of its class, which holds another object
  // (after sorting, the one of category "Beta").
  base->Number = 8;
  list.RemoveProperties(base);
  // The entry removed was the other object of this class, so the pointer is still valid and its
  // entry is now the first match.
  EXPECT_EQ(list.GetProperties<TBaseTestProperties>(), base);
  list.RemoveProperties(&kept.ClassType());  // not owned: stays alive
  EXPECT_EQ(list.GetCount(), 2);
  kept.SoundOutputType = 1;

  list.DefaultValues();
  EXPECT_EQ(base->Number, 1);
}

TEST(PropertiesList, AssignCopiesIntoExistingAndAddsMissingClasses) {
  TPropertiesList source;
  source.AddProperties<TBaseTestProperties>(&TPlugin::StaticClass(), "A")->Number = 3;
  source.AddProperties<TSoundSystemProperties>(nullptr, "B")->SoundOutputType = 9;

  TPropertiesList target;
  auto* existing = target.AddProperties<TBaseTestProperties>(nullptr, "own");
  target.AddProperties<TDerivedTestProperties>(nullptr, "own");
  // With both flags off the target keeps what it has: the base object is overwritten in place, the
  // derived one stays, and the sound class is added as a new object with the source's category.
  // That makes 2 + 1 = 3.
  target.Assign(&source, false, false);
  EXPECT_EQ(target.GetCount(), 3);
  EXPECT_EQ(existing->Number, 3);
  auto* added = target.GetProperties<TSoundSystemProperties>();
  ASSERT_NE(added, nullptr);
  EXPECT_EQ(added->SoundOutputType, 9);
  EXPECT_NE(added, source.GetProperties<TSoundSystemProperties>());
  EXPECT_EQ(target.FindItemByClass(&added->ClassType())->Category, "B");

  // With both flags on the target mirrors the source: the derived entry goes, leaving 2, and the
  // owner class is taken over for an entry that already existed.
  target.Assign(&source, true, true);
  EXPECT_EQ(target.GetCount(), 2);
  EXPECT_EQ(target.GetProperties<TDerivedTestProperties>(), nullptr);
  EXPECT_EQ(target.FindItemByClass(&TBaseTestProperties::StaticClass())->PropertiesOwnerClass, &TPlugin::StaticClass());
}

// ---- editing -------------------------------------------------------------------------------

namespace {

class TTestFrame : public TPropertyEditorFrame {
  QB_CLASS(TTestFrame, TPropertyEditorFrame)
 public:
  static std::string Caption() { return "Testseite"; }
  // Only counts, so a test can tell an immediate refresh from a queued one and several requests
  // from one.
  void UpdateGUI() override { ++Updates; }
  int Updates = 0;
};

// The modal dialog: the "user" edits the frame's object and closes with OK or Cancel.
class TFakeDialog : public Implements<TInterfacedObject, IPropertyFrameDialog> {
  QB_CLASS(TFakeDialog, TInterfacedObject)
 public:
  // Stands in for the user. The casts hold because the test registers TTestFrame as the only
  // editor and opens it for a TDerivedTestProperties. The edit happens whatever the answer will
  // be, so Cancel has something to drop.
  bool Execute(TPropertyEditorFrame* Frame, const std::string& Caption, bool) override {
    LastCaption = Caption;
    LastUpdates = static_cast<TTestFrame*>(Frame)->Updates;
    static_cast<TDerivedTestProperties*>(Frame->Properties())->Text = "typed";
    Frame->Changed();
    return CloseWithOK;
  }
  bool CloseWithOK = false;
  std::string LastCaption;
  int LastUpdates = 0;
};

}  // namespace

TEST(PropertiesEditor, FramesByNameAndTheDialogTakesTheCopyOnlyOnOK) {
  UnitScope units{&InterfaceFactoryUnit};
  TDerivedTestProperties p;
  EXPECT_EQ(p.FirstPropertyEditorClass(), nullptr);

  ClassRegistry::RegisterClass(TTestFrame::StaticClass());
  const TPropertyEditorFrameClassList frames = p.PropertyEditorClass();
  ASSERT_EQ(frames.Count(), 1);  // the first name is not registered
  EXPECT_EQ(frames.Items(0), &TTestFrame::StaticClass());
  EXPECT_EQ(p.FirstPropertyEditorCaption(), "Testseite");
  // The index counts registered frames, not names in the list: of two names one is known, so 0 is
  // the only valid index.
  EXPECT_THROW(p.ShowPropertyEditorDialog("", nullptr, 1, false), EListError);

  EXPECT_FALSE(p.ShowPropertyEditorDialog("", nullptr, 0, false));  // no dialog service
  auto* dialog = New<TFakeDialog>();
  // The reference keeps the dialog alive for the whole test, so the plain pointer can be used to
  // set its answer and read what it recorded.
  Ref<IPropertyFrameDialog> keep(dialog);
  RegisterSingletonByTypeInfo<IPropertyFrameDialog>(keep.get(), HInstance());

  EXPECT_FALSE(p.ShowPropertyEditorDialog("", nullptr, 0, false));
  EXPECT_EQ(p.Text, "default");  // Cancel: the edited copy is dropped
  // An empty caption is replaced by the default text; "Ton" below is passed through unchanged.
  EXPECT_EQ(dialog->LastCaption, "Einstellungen");
  // The frame has been refreshed once before Execute is entered, so the dialog opens with the
  // object's values shown.
  EXPECT_EQ(dialog->LastUpdates, 1);

  dialog->CloseWithOK = true;
  EXPECT_TRUE(p.ShowPropertyEditorDialog("Ton", nullptr, 0, true));
  EXPECT_EQ(p.Text, "typed");
  EXPECT_EQ(dialog->LastCaption, "Ton");
  // The class registry is not tied to the UnitScope, so the entry is taken out by hand to keep it
  // from reaching later tests.
  ClassRegistry::UnRegisterClass(TTestFrame::StaticClass());
}

TEST(PropertiesEditor, InvalidateGUIRefreshesOncePerBurstAndNeverAfterTheFrameIsGone) {
  {
    TTestFrame frame;
    frame.InvalidateGUI();  // no main loop: at once
    EXPECT_EQ(frame.Updates, 1);
  }
  UnitScope units{&InterfaceFactoryUnit, &platform::DispatcherUnit};
  // With a dispatcher running, InvalidateGUI queues the refresh. Three requests before the queue
  // is worked off lead to one UpdateGUI call.
  Ref<platform::IDispatcher> loop = platform::GetDispatcher();
  TTestFrame frame;
  for (int i = 0; i < 3; ++i) frame.InvalidateGUI();
  EXPECT_EQ(frame.Updates, 0);
  loop->ProcessPending();
  EXPECT_EQ(frame.Updates, 1);
  {
    TTestFrame gone;
    gone.InvalidateGUI();
  }
  frame.InvalidateGUI();
  // Both queued calls are counted, the one of the destroyed frame too. It must find out that its
  // frame is gone and do nothing, while the living frame goes from 1 to 2.
  EXPECT_EQ(loop->ProcessPending(), 2);
  EXPECT_EQ(frame.Updates, 2);
}

TEST(PropertiesEditor, DialogLayoutArithmetic) {
  using L = TPropertyFrameDialogLayout;
  // Scaling is value * dpi / 96 rounded to the nearest integer: 413 at 144 gives 619.5 and becomes
  // 620, 3 at 120 gives 3.75 and becomes 4, and -3 becomes -4, so negative values are not cut
  // towards zero.
  struct Case {
    int32_t value, dpi, scaled;
  } cases[] = {{413, 96, 413}, {413, 144, 620}, {1, 144, 2}, {3, 120, 4}, {-3, 120, -4}, {0, 192, 0}};
  for (const Case& c : cases) EXPECT_EQ(L::ScaleFromDesign(c.value, c.dpi), c.scaled) << c.value << "@" << c.dpi;
  // Main panel client 413 x 311 in a 437 x 408 dialog; a frame of 500 x 300.
  EXPECT_EQ(L::DialogSizeForFrame({500, 300}, {437, 408}, {413, 311}), (L::TSize{526, 399}));
  // For a width of 425 the middle is 212. OK ends 5 before it (108 + 99 = 207) and Cancel starts 5
  // after it, at 217.
  EXPECT_EQ(L::OKButtonLeft(425, 99), 108);
  EXPECT_EQ(L::CancelButtonLeft(425), 217);
}

// ---- program settings and object plug-ins --------------------------------------------------

TEST(ProgramProperties, UnitsRegisterTheListAndTheSoundSettings) {
  UnitScope units{&InterfaceFactoryUnit, &AfterInitializationUnit, &ObjectPluginsUnit, &ProgramPropertiesUnit,
                  &SoundSystemPropertiesUnit};
  TProgramProperties* program = GetProgramProperties();
  ASSERT_NE(program, nullptr);
  // The sound unit has only queued its entry so far. It appears in the list once RunList works off
  // the queue.
  EXPECT_EQ(program->GetCount(), 0);
  GetAfterInitialization()->RunList(false);
  TPropertiesListItem* item = program->FindItemByClass(&TSoundSystemProperties::StaticClass());
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->Category, "Grundeinstellungen");
  EXPECT_TRUE(item->OwnsProperties);
  EXPECT_EQ(FindObjectPlugin(TPropertiesList::StaticClass()), program);  // descendants count
  EXPECT_EQ(FindObjectPlugin(TMemoryStream::StaticClass()), nullptr);   // no plug-in class

  // One object per class name; unregistering frees them.
  RegisterObjectPluginClass(TBaseTestProperties::StaticClass());
  // The second registration adds nothing, and the separate object is refused because its class
  // name is taken. It therefore stays with the Owned pointer. The two plug-ins counted are the
  // program list and one test object.
  RegisterObjectPluginClass(TBaseTestProperties::StaticClass());
  Owned<TBaseTestProperties> twin(New<TBaseTestProperties>());
  EXPECT_FALSE(RegisterObjectPlugin(twin.get()));
  EXPECT_NE(ClassRegistry::GetClass("TBaseTestProperties"), nullptr);
  Ref<IObjectPlugins> plugins = CreateInterfaceOf<IObjectPlugins>();
  EXPECT_EQ(plugins->Plugins()->Count(), 2);
  UnregisterObjectPluginClass(TBaseTestProperties::StaticClass(), true);
  EXPECT_EQ(plugins->Plugins()->Count(), 1);
  ClassRegistry::UnRegisterClass(TBaseTestProperties::StaticClass());
}

TEST(ProgramProperties, ListWaitsForTheObjectPluginsService) {
  UnitScope queue{&AfterInitializationUnit};
  // The program list's unit starts before the plug-in service and the factory it depends on, so it
  // can only queue its registration. The queue unit has to be up before it. Once RunList is called
  // all services exist and the list appears.
  UnitScope early{&ProgramPropertiesUnit, &ObjectPluginsUnit};  // no interface factory yet
  UnitScope factory{&InterfaceFactoryUnit};
  EXPECT_EQ(GetProgramProperties(), nullptr);
  GetAfterInitialization()->RunList(false);
  EXPECT_NE(GetProgramProperties(), nullptr);
}

// ---- slideshow information -----------------------------------------------------------------

TEST(SlideShowInfoProperties, GoldenLayoutAndThumbnailRules) {
  TSlideShowInfoProperties p;
  p.Author = "A";
  p.Title = "T";
  p.Description = "D";
  p.Copyright = "C";
  auto* jpeg = New<TMemoryStream>();
  jpeg->WriteBuffer("\xFF\xD8\xFF\xD9", 4);
  p.SetThumbnailJPEGStream(jpeg);
  Bytes expected;
  // The four strings stand directly one after another, without a level length around them: 8 bytes
  // each, 32 together. Only the thumbnail behind them has a sub-chunk, 4 + 4 = 8 bytes.
  for (const char* s : {"A", "T", "D", "C"}) {
    const Bytes b = KVFString(s);
    expected.insert(expected.end(), b.begin(), b.end());
  }
  const Bytes withThumbnail = [&] {
    Bytes b = expected;
    const Bytes sub = B().I32(8).Raw({0xFF, 0xD8, 0xFF, 0xD9});
    b.insert(b.end(), sub.begin(), sub.end());
    return b;
  }();
  EXPECT_EQ(Blob(p), withThumbnail);

  // An empty thumbnail sub-chunk keeps the thumbnail the object has.
  Bytes empty = expected;
  empty.insert(empty.end(), {4, 0, 0, 0});
  ASSERT_TRUE(LoadBlob(p, empty));
  ASSERT_NE(p.GetThumbnailJPEGStream(), nullptr);
  EXPECT_EQ(p.GetThumbnailJPEGStream()->GetSize(), 4);

  TSlideShowInfoProperties q;
  ASSERT_TRUE(LoadBlob(q, withThumbnail));
  EXPECT_EQ(q.Author, "A");
  EXPECT_EQ(q.Copyright, "C");
  EXPECT_EQ(Contents(*q.GetThumbnailJPEGStream()), Bytes({0xFF, 0xD8, 0xFF, 0xD9}));
  // The loaded thumbnail is rewound, so a caller can read it from the start without seeking.
  EXPECT_EQ(q.GetThumbnailJPEGStream()->GetPosition(), 0);
  // One byte short, the thumbnail's length points past the end of the data and the whole load
  // answers false.
  EXPECT_FALSE(LoadBlob(q, Bytes(withThumbnail.begin(), withThumbnail.end() - 1)));

  // Copies carry the thumbnail; a copy without one, and a reset, remove it.
  Owned<TProperties> clone = p.Clone();
  EXPECT_EQ(static_cast<TSlideShowInfoProperties*>(clone.get())->GetThumbnailJPEGStream()->GetSize(), 4);
  TSlideShowInfoProperties none;
  // Unlike loading an empty sub-chunk, assigning from an object without a thumbnail clears the one
  // the target has.
  q.Assign(&none);
  EXPECT_EQ(q.GetThumbnailJPEGStream(), nullptr);
  EXPECT_EQ(q.Author, "");
  p.DefaultValues();
  EXPECT_EQ(p.GetThumbnailJPEGStream(), nullptr);
  // Null is accepted even when there is no thumbnail left to release.
  p.SetThumbnailJPEGStream(nullptr);
  EXPECT_EQ(p.PropertyEditorClassName(), "\r\nTSlideShowPropertiesSlideShowInfoFrame");
}

}  // namespace test_properties
