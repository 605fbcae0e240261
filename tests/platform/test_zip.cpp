/*
 * Packs folders and named files into archives in a temporary folder and checks what comes out,
 * reading them back through TZipReader and, for the file modes, through libzip itself. Failures
 * arrive in two ways: the packing functions return false and hand a TZipError to their callback,
 * while the reader throws an EZipError that carries one. One test kills a forked child in the
 * middle of a write to see what stays on disk. The last test needs no files and checks the error
 * codes and their German texts directly.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <zip.h>

#include <cerrno>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>

#include "common/TempFolders.h"
#include "platform/zip/Zip.h"

namespace test_zip {

using namespace qb;
using namespace qb::platform;
using namespace qb::test;
namespace fs = std::filesystem;

namespace {

// Binary mode keeps bytes such as "\r\n" as they are, and the stream closes on return, so the file
// is complete before anything packs it.
void WriteText(const fs::path& p, const std::string& s) {
  fs::create_directories(p.parent_path());
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << s;
}

TEST(Zip, FolderPacksAndReadsBackEqual) {
  TempDir dir;
  const fs::path src = dir.Path() / "src";
  // The set covers a file of 70003 bytes, an empty one, nested folders and a name outside ASCII. A
  // map keeps the later comparison independent of the order of entries in the archive.
  const std::map<std::string, std::string> files{
      {"Fennick/show.kfd", "document"},
      {"Fennick/Fonts/a.jpg", std::string(70000, 'a') + "end"},
      {"Fennick/Fonts/a0001.jpg", ""},
      {"Autorun.inf", "[autorun]\r\n"},
      {"Player/ü.txt", "umlaut"},
  };
  for (const auto& [name, data] : files) WriteText(src / name, data);
  WriteText(dir.Path() / "out.zip", "an older archive that is replaced");

  std::vector<std::pair<int, int>> progress;
  std::vector<TZipError> errors;
  ASSERT_TRUE(ZipFolder(src.string(), (dir.Path() / "out.zip").string(),
                        [&](int32_t all, int32_t file) { progress.emplace_back(all, file); },
                        [&](const TZipError& e) { errors.push_back(e); }));
  EXPECT_TRUE(errors.empty());
  // Must stop the test here, since back() on an empty vector is undefined.
  ASSERT_FALSE(progress.empty());
  EXPECT_EQ(progress.back().first, 100);
  for (const auto& [all, file] : progress) {
    EXPECT_GE(all, 0);
    EXPECT_LE(all, 100);
    EXPECT_GE(file, 0);
    EXPECT_LE(file, 100);
  }

  TZipReader zip((dir.Path() / "out.zip").string());
  std::map<std::string, std::string> read;
  // Names ending in a slash are folder entries and hold no data to compare.
  for (const std::string& name : zip.Names())
    if (name.back() != '/') read[name] = zip.Read(name);
  EXPECT_EQ(read, files);
  EXPECT_THROW(zip.Read("missing"), EZipError);
}

// Files packed under names of their own (a saver put together beside its final place goes in
// under the final name): each entry holds its file's bytes and its file's mode, so that an
// unpacked saver runs; a missing file fails naming it and writes no archive.
TEST(Zip, NamedFilesGoInUnderTheirNamesWithTheirModes) {
  TempDir dir;
  const fs::path beside = dir.Path() / "out" / "Big Thirty.scr.~4242.a1b2c3";
  const fs::path notes = dir.Path() / "notes.txt";
  WriteText(beside, std::string(50000, 'x') + "saver");
  WriteText(notes, "notes");
  // Set explicitly, because the mode of a newly created file depends on the umask.
  ASSERT_EQ(::chmod(beside.c_str(), 0755), 0);
  ASSERT_EQ(::chmod(notes.c_str(), 0640), 0);
  const std::string archive = (dir.Path() / "out" / "Big Thirty.zip").string();
  std::vector<TZipError> errors;
  ASSERT_TRUE(ZipNamedFiles({{"Big Thirty.scr", beside.string()}, {"doc/Notes.txt", notes.string()}}, archive, {},
                            [&](const TZipError& e) { errors.push_back(e); }));
  EXPECT_TRUE(errors.empty());
  {
    // The block ends the reader's life before libzip opens the same archive below.
    TZipReader zip(archive);
    // Comparing vectors checks the order as well, which the indices 0 and 1 further down rely on.
    EXPECT_EQ(zip.Names(), (std::vector<std::string>{"Big Thirty.scr", "doc/Notes.txt"}));
    EXPECT_EQ(zip.Read("Big Thirty.scr"), std::string(50000, 'x') + "saver");
    EXPECT_EQ(zip.Read("doc/Notes.txt"), "notes");
  }
  int err = 0;
  zip_t* za = zip_open(archive.c_str(), ZIP_RDONLY, &err);
  ASSERT_NE(za, nullptr);
  for (const auto& [index, mode] : {std::pair{0, 0755u}, std::pair{1, 0640u}}) {
    zip_uint8_t system = 0;
    zip_uint32_t attributes = 0;
    ASSERT_EQ(zip_file_get_external_attributes(za, static_cast<zip_uint64_t>(index), 0, &system, &attributes), 0);
    EXPECT_EQ(system, ZIP_OPSYS_UNIX) << index;
    // Unix entries keep the file mode in the upper 16 bits: 0x81ED0000 shifted gives 0x81ED, and
    // the mask drops the file type and leaves 0755.
    EXPECT_EQ((attributes >> 16) & 0777, mode) << index;
  }
  zip_discard(za);

  // A file that is not there: named, and the earlier archive stays.
  errors.clear();
  const std::string gone = (dir.Path() / "gone.scr").string();
  EXPECT_FALSE(
      ZipNamedFiles({{"Big Thirty.scr", gone}}, archive, {}, [&](const TZipError& e) { errors.push_back(e); }));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(errors[0].Code, ZIPERR_NOT_FOUND);
  EXPECT_EQ(errors[0].FileName, gone);
  EXPECT_EQ(TZipReader(archive).Names().size(), 2u);
}

// An archive is written beside the one it replaces: a write killed midway leaves the earlier
// archive whole and, beside it, only files named with the killed process's id, which the next
// write of the archive removes; the user's files of similar names stay.
TEST(Zip, AWriteKilledMidwayLeavesTheEarlierArchiveAndFilesTheNextWriteRemoves) {
  TempDir dir;
  const fs::path src = dir.Path() / "src", out = dir.Path() / "out";
  // 4 MiB of pseudo-random bytes hardly compress, so the write is long enough to be interrupted
  // partway. The generator's state must not start at zero, or it would stay zero.
  std::string bytes(4 << 20, '\0');
  uint32_t x = 88172645u;
  for (char& c : bytes) {
    x ^= x << 13, x ^= x >> 17, x ^= x << 5;
    c = static_cast<char>(x);
  }
  WriteText(src / "big.bin", bytes);
  WriteText(out / "show.zip", "the earlier archive");
  // Near misses of the temporary names: the first two lack the "~" and process id, the last two
  // have that form but carry 1 and the test's own id instead of the child's.
  const std::vector<std::string> users = {"show.zip.backup", "show.zip.a1b2c3", "show.zip.~1.abcdef",
                                          "show.zip.~" + std::to_string(::getpid()) + ".abcdef"};
  for (const std::string& name : users) WriteText(out / name, "the user's");
  const pid_t child = ::fork();
  if (child == 0) {
    ZipFolder(src.string(), (out / "show.zip").string(), [](int32_t all, int32_t) {
      // SIGKILL cannot be caught, so no cleanup runs in the child. If progress never reached 30,
      // the child would leave through _exit(3) and the WIFSIGNALED check would fail.
      if (all >= 30) ::kill(::getpid(), SIGKILL);
    }, {});
    ::_exit(3);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  ASSERT_TRUE(WIFSIGNALED(status)) << status;
  std::vector<std::string> left;
  for (const auto& e : fs::directory_iterator(out)) {
    const std::string name = e.path().filename().string();
    // rfind with position 0 matches only at the start of the name, so this collects what carries
    // the child's id.
    if (name.rfind("show.zip.~" + std::to_string(child) + ".", 0) == 0) left.push_back(name);
  }
  EXPECT_EQ(left.size(), 2u) << ::testing::PrintToString(left);  // its file and the library's beside it
  std::ifstream earlier(out / "show.zip");
  EXPECT_EQ(std::string(std::istreambuf_iterator<char>(earlier), {}), "the earlier archive");

  // The child has been reaped by waitpid, so its id no longer belongs to a process when this
  // second write runs.
  ASSERT_TRUE(ZipFolder(src.string(), (out / "show.zip").string(), {}, {}));
  for (const std::string& name : left) EXPECT_FALSE(fs::exists(out / name)) << name;
  for (const std::string& name : users) EXPECT_TRUE(fs::exists(out / name)) << name;
  EXPECT_EQ(TZipReader((out / "show.zip").string()).Read("big.bin"), bytes);
}

TEST(Zip, FailuresBecomeTheArchiveTable) {
  TempDir dir;
  const fs::path src = dir.Path() / "src";
  WriteText(src / "a.txt", "a");
  // The first case fails on the target, whose folder "no" does not exist, the second on the
  // missing source folder. Each must report exactly one error.
  struct Case {
    std::string root, archive;
    int32_t code;
  } cases[] = {
      {src.string(), (dir.Path() / "no" / "out.zip").string(), ZIPERR_CANNOT_OPEN},
      {(dir.Path() / "missing").string(), (dir.Path() / "o.zip").string(), ZIPERR_NOT_FOUND},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.archive);
    std::vector<TZipError> errors;
    EXPECT_FALSE(ZipFolder(c.root, c.archive, {}, [&](const TZipError& e) { errors.push_back(e); }));
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0].Code, c.code);
  }
  // A folder without files.
  fs::create_directories(dir.Path() / "empty" / "sub");
  // The subfolder alone does not count as something to pack: the call fails, names the archive and
  // leaves none behind.
  std::vector<TZipError> errors;
  EXPECT_FALSE(ZipFolder((dir.Path() / "empty").string(), (dir.Path() / "e.zip").string(), {},
                         [&](const TZipError& e) { errors.push_back(e); }));
  ASSERT_EQ(errors.size(), 1u);
  EXPECT_EQ(ZipErrorText(errors[0]),
            "Keine Dateien zum komprimieren vorhanden (Datei: \"" + (dir.Path() / "e.zip").string() + "\")");
  EXPECT_FALSE(fs::exists(dir.Path() / "e.zip"));

  // Not an archive.
  WriteText(dir.Path() / "fake.zip", "this is no archive at all, just text");
  try {
    TZipReader r((dir.Path() / "fake.zip").string());
    // Reached only if the constructor did not throw; FAIL then leaves the test at once.
    FAIL() << "opened";
  } catch (const EZipError& e) {
    EXPECT_EQ(e.Error.Code, ZIPERR_NO_ARCHIVE);
    EXPECT_EQ(std::string(e.what()), "Die Datei \"" + (dir.Path() / "fake.zip").string() + "\" ist kein gültiges Archiv");
  }
}

// The system error refines libzip's code: ZIP_ER_WRITE alone gives 25136, with ENOSPC 25160.
// ENOENT means 25192 when opening a file but 25215 for the temporary one. ZIP_ER_INVAL has no
// entry and comes back unchanged.
TEST(Zip, LibzipCodesMapOntoTheTable) {
  struct Case {
    int zip, sys;
    int32_t code;
  } cases[] = {
      {ZIP_ER_WRITE, 0, 25136},     {ZIP_ER_WRITE, ENOSPC, 25160}, {ZIP_ER_TMPOPEN, EROFS, 25172},
      {ZIP_ER_RDONLY, 0, 25172},    {ZIP_ER_NOENT, 0, 25192},      {ZIP_ER_OPEN, ENOENT, 25192},
      {ZIP_ER_OPEN, EACCES, 25215}, {ZIP_ER_TMPOPEN, ENOENT, 25215}, {ZIP_ER_READ, EIO, 25216},     {ZIP_ER_NOZIP, 0, 25234},
      {ZIP_ER_MEMORY, 0, 25246},    {ZIP_ER_CRC, 0, 25151},        {ZIP_ER_INVAL, 0, ZIP_ER_INVAL},
  };
  for (const Case& c : cases) EXPECT_EQ(MapLibzipError(c.zip, c.sys), c.code) << c.zip << "/" << c.sys;

  // Each text uses only the fields it needs: 25136 leaves out the info and 25146 the volume, while
  // an unknown code such as 18 shows them all.
  struct Text {
    TZipError e;
    std::string text;
  } texts[] = {
      {{25136, "a.zip", "i", "v"}, "Fehler beim Schreiben von Daten (Archive: \"a.zip\", Volume: \"v\")"},
      {{25146, "f", "info", "v"}, "Datei \"f\" des Archivs \"info\" ist beschädigt"},
      {{25245, "f", "i", "7"}, "Die Volume-Nummer \"7\" der Datei \"f\" ist zu groß"},
      {{18, "f", "Invalid argument", "v"},
       "Unbekannter Fehler (Datei: \"f\", Info: \"Invalid argument\", Volume: \"v\", Fehler: \"18\")"},
  };
  for (const Text& t : texts) EXPECT_EQ(ZipErrorText(t.e), t.text);
}

}  // namespace

}  // namespace test_zip
