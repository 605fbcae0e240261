/*
 * Tests the file system helpers and the digest, text search, time, language and registry helpers
 * next to them. Plain functions run through tables of inputs and expected results. The folder
 * functions work on a small tree that a fixture writes into a scratch folder, where each file
 * holds its own relative path as text. Environment variables are replaced for the length of a
 * scope, so that the settings of the machine do not decide the results.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cctype>
#include <chrono>

#include "AppServicesTestUtil.h"
#include "core/InterfaceFactory.h"
#include "platform/Registry.h"
#include "platform/SystemFolders.h"
#include "streams/files/FileSystemTools.h"

namespace test_file_system_tools {

using namespace qb;
using namespace qbtest;

namespace {

TEST(MD5HexOfString, KnownDigests) {
  // The lengths matter: 55 bytes plus one padding byte and eight length bytes fill one 64-byte
  // block exactly, while 56 bytes need a second block.
  const struct {
    const char* text;
    const char* md5;
  } cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      // 55, 56 and 64 bytes: the padding moves into a block of its own.
      {"1234567890123456789012345678901234567890123456789012345", "c9ccf168914a1bcfc3229f1948e67da0"},
      {"12345678901234567890123456789012345678901234567890123456", "49f193adce178490e34d1b3a4ec0064c"},
      {"1234567890123456789012345678901234567890123456789012345678901234", "eb6c4179c0a7c82cc2828c1e6338e165"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
      {"\xC3\xA4", "8419b71c87a225a2c70b50486fbee545"},  // "ä" as UTF-8
  };
  for (const auto& c : cases) EXPECT_EQ(MD5HexOfString(c.text), c.md5) << c.text;
}

TEST(PosTextFrom, AnswersTwoMoreThanThePositionInTheText) {
  // A match at position p, counted from 1, gives p + 2, and 0 means no match. "C" in "abcabc" from
  // 4 is found at 6, which gives 8. The text is compared as upper case but the search text is
  // taken as it is, so "b" finds nothing.
  const struct {
    const char* sub;
    const char* s;
    int32_t start;
    int32_t expected;
  } cases[] = {
      {"B", "abc", 1, 4},     // match at 2 in S
      {"C", "abcabc", 4, 8},  // match at 6 in S, searched from 4
      {"A", "abcabc", 2, 6},  // the first "a" is skipped
      {"X", "abc", 1, 0},     // none
      {"", "abc", 1, 0},      // empty search text
      {"A", "", 1, 0},        // empty text
      {"A", "abc", 9, 0},     // start beyond the text
      {"b", "abc", 1, 0},     // the search text must be upper case already
  };
  for (const auto& c : cases) EXPECT_EQ(PosTextFrom(c.sub, c.s, c.start), c.expected) << c.sub << " in " << c.s;
}

TEST(SystemTests, VersionTestsAreFixed) {
  // Evaluated at compile time, so the build breaks if one of these functions stops being
  // constexpr.
  static_assert(IsNTPlatform() && IsWinXPOrLater() && IsWinVistaOrLater() && !IsWinBeforeVista());
  EXPECT_EQ(GetFontsRegKey(), "SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\Fonts");
  EXPECT_EQ(GetWindowsDir(), "");
}

TEST(SystemTests, UserLanguageFromTheEnvironment) {
  // LANGUAGE goes before LANG, and its first entry counts: "fr:de" gives French although LANG is
  // German. The last column cannot be derived from the id, because "C" and en_GB also answer
  // 0x0409 without being the USA.
  const struct {
    const char* language;
    const char* lang;
    uint16_t id;
    bool usa;
  } cases[] = {
      {nullptr, "de_DE.UTF-8", 0x0407, false}, {nullptr, "en_US.UTF-8", 0x0409, true},
      {"fr:de", "de_DE.UTF-8", 0x040C, false}, {nullptr, "C", 0x0409, false},
      {nullptr, nullptr, 0x0409, false},       {nullptr, "en_GB@euro", 0x0409, false},
  };
  for (const auto& c : cases) {
    // LC_ALL and LC_MESSAGES are cleared as well, since they would take precedence over LANG.
    EnvScope all("LC_ALL", nullptr), messages("LC_MESSAGES", nullptr), language("LANGUAGE", c.language),
        lang("LANG", c.lang);
    EXPECT_EQ(GetUserUILanguage(), c.id) << (c.lang ? c.lang : "-");
    EXPECT_EQ(IsLocaleUSA(), c.usa) << (c.lang ? c.lang : "-");
  }
}

TEST(SystemTests, FileTimeToDateTime) {
  constexpr int64_t kUnixEpoch = 116444736000000000LL;  // 1970-01-01 in 100-ns steps since 1601
  constexpr int64_t kDay = 864000000000LL;
  // The C library takes over a changed TZ when tzset is called, so each change in this test is
  // followed by that call.
  EnvScope tz("TZ", "UTC");
  ::tzset();
  // 25569 is the number of days from 1899-12-30, day zero of a date-time, to 1970-01-01.
  EXPECT_DOUBLE_EQ(FileTimeToDateTime(kUnixEpoch, false), 25569.0);
  // Milliseconds are kept.
  EXPECT_DOUBLE_EQ(FileTimeToDateTime(kUnixEpoch + 12345 * 10000LL, false), 25569.0 + 12.345 / 86400.0);
  // 1899-12-29 12:00: the day before the epoch of date-times, the time subtracted.
  EXPECT_DOUBLE_EQ(FileTimeToDateTime(kUnixEpoch - 25570 * kDay + kDay / 2, false), -1.5);
  {
    // In this notation the sign is reversed: CET-1 is one hour ahead of UTC, hence the extra 1/24
    // day.
    EnvScope berlin("TZ", "CET-1");
    ::tzset();
    EXPECT_DOUBLE_EQ(FileTimeToDateTime(kUnixEpoch, true), 25569.0 + 1.0 / 24);
  }
  ::tzset();
}

// A small folder tree in a scratch folder.
class FolderTree : public ::testing::Test {
 protected:
  FolderTree() {
    // The text of a file is its path in this list, so "a.txt" and "b.jpg" are 5 bytes long, which
    // the size test uses.
    for (const char* f : {"a.txt", "b.jpg", ".hidden.txt", "sub/c.txt", "sub/deep/e.TXT", ".dot/d.txt", "docs/f.txt"})
      WriteText(S.Path() / f, f);
  }
  ScratchDir S;
};

TEST_F(FolderTree, ScanDirFiles) {
  const std::string d = S.Dir();
  // Files beginning with a dot are listed, but folders beginning with a dot are not entered, so
  // .dot/d.txt is missing. The mask ignores case and finds e.TXT too.
  EXPECT_EQ(ScanDirFilesText(d, "*.txt", true),
            d + ".hidden.txt\r\n" + d + "a.txt\r\n" + d + "docs/f.txt\r\n" + d + "sub/c.txt\r\n" + d +
                "sub/deep/e.TXT\r\n");
  // Masks are separated by line breaks. The result is ordered by name and not by mask, so a.txt
  // comes before b.jpg.
  EXPECT_EQ(ScanDirFilesText(d, "*.jpg\r\n*.TXT", false), d + ".hidden.txt\r\n" + d + "a.txt\r\n" + d + "b.jpg\r\n");
  // For files an empty mask matches nothing, whereas the folder search below treats it like "*.*".
  EXPECT_EQ(ScanDirFilesText(d, "", true), "");
  EXPECT_EQ(ScanDirFilesText(d + "missing", "*.*", true), "");
  // The folder may be given without its separator; in a full name of this system a backslash
  // is a character of a folder's name, not a separator.
  EXPECT_EQ(ScanDirFilesText(S.Path().string() + "/sub", "?.txt", false), d + "sub/c.txt\r\n");
  EXPECT_EQ(ScanDirFilesText(S.Path().string() + "\\sub", "?.txt", false), "");
  EXPECT_EQ(ScanDirFiles(d, "*.txt", true)->Count(), 5);
}

TEST_F(FolderTree, ScanDirFolders) {
  const std::string d = S.Dir();
  // .dot is left out here as well, and a folder comes before its own subfolders.
  const std::string all = d + "docs/\r\n" + d + "sub/\r\n" + d + "sub/deep/\r\n";
  EXPECT_EQ(ScanDirFoldersText(d, "*.*", true), all);
  EXPECT_EQ(ScanDirFoldersText(d, "", true), all);
  EXPECT_EQ(ScanDirFoldersText(d, "", false), d + "docs/\r\n" + d + "sub/\r\n");
  // A folder that does not match is still searched.
  EXPECT_EQ(ScanDirFoldersText(d, "DE*", true), d + "sub/deep/\r\n");
  EXPECT_EQ(ScanDirFolders(d, "*.*", true)->Count(), 3);
}

TEST_F(FolderTree, DeleteDirectoryRecursiveKeepsItsRootAndWhatDoesNotMatch) {
  const std::string d = S.Dir();
  // In these calls the fourth argument removes subfolders and the fifth write-protected files too.
  EXPECT_TRUE(DeleteDirectoryRecursive(d, "*.txt", true, false, false));
  EXPECT_TRUE(fs::exists(S.Path() / "b.jpg"));
  EXPECT_FALSE(fs::exists(S.Path() / "a.txt"));
  EXPECT_FALSE(fs::exists(S.Path() / "sub/deep/e.TXT"));
  EXPECT_TRUE(fs::is_directory(S.Path() / "sub/deep"));  // folders stay without DeleteSubDirs

  EXPECT_TRUE(DeleteDirectoryRecursive(d, "*.*", true, true, false));
  EXPECT_TRUE(fs::is_directory(S.Path()));
  // fs::is_empty counts dot entries, so .hidden.txt and .dot are gone as well, although the scan
  // functions pass .dot over.
  EXPECT_TRUE(fs::is_empty(S.Path()));
  // A folder that is not there counts as deleted.
  EXPECT_TRUE(DeleteDirectoryRecursive(d + "missing", "*.*", true, true, false));
}

TEST_F(FolderTree, DeleteDirectoryRecursiveAndWriteProtectedFiles) {
  const std::string d = S.Dir();
  ASSERT_TRUE(platform::SetReadOnlyFile(d + "sub/c.txt", true));
  // Skipped without failing; the folder that holds it then cannot go.
  EXPECT_FALSE(DeleteDirectoryRecursive(d, "*.*", true, true, false));
  // Because c.txt stays, "sub" stays too and the result is false, but "deep" beside it is still
  // removed.
  EXPECT_TRUE(fs::exists(S.Path() / "sub/c.txt"));
  EXPECT_FALSE(fs::exists(S.Path() / "sub/deep"));
  EXPECT_TRUE(DeleteDirectoryRecursive(d, "*.*", true, true, true));
  EXPECT_TRUE(fs::is_empty(S.Path()));
}

TEST_F(FolderTree, DeleteDirectoryRecursiveDoesNotFollowLinks) {
  ScratchDir outside;
  WriteText(outside.Path() / "keep.txt", "x");
  fs::create_directory_symlink(outside.Path(), S.Path() / "link");
  EXPECT_TRUE(DeleteDirectoryRecursive(S.Dir(), "*.*", true, true, false));
  EXPECT_TRUE(fs::exists(outside.Path() / "keep.txt"));
  // symlink_status looks at the link itself; a plain exists would follow it to its target.
  EXPECT_FALSE(fs::exists(fs::symlink_status(S.Path() / "link")));
  // A link given as the folder itself is not entered either.
  fs::create_directory_symlink(outside.Path(), S.Path() / "link2");
  // The name ends with a separator, with which a path lookup goes through the link, so the
  // function has to recognise the link in spite of it.
  EXPECT_FALSE(DeleteDirectoryRecursive(S.Dir("link2"), "*.*", true, true, false));
  EXPECT_TRUE(fs::exists(outside.Path() / "keep.txt"));
}

TEST_F(FolderTree, IsDirEmptyCountsOnlyVisibleFiles) {
  EXPECT_FALSE(IsDirEmpty(S.Dir()));
  // The folder's own name starts with a dot, but the file in it is visible, and that is what
  // counts.
  EXPECT_FALSE(IsDirEmpty(S.Dir(".dot")));
  WriteText(S.Path() / "only/.hidden", "h");
  fs::create_directories(S.Path() / "only/folder");
  // Holds a hidden file and a subfolder and still counts as empty, so a true result does not mean
  // that the folder can simply be removed.
  EXPECT_TRUE(IsDirEmpty(S.Dir("only")));
  EXPECT_TRUE(IsDirEmpty(S.Dir("missing")));
}

TEST_F(FolderTree, GetFileSizeByName) {
  EXPECT_EQ(GetFileSizeByName(S.Dir() + "a.txt"), 5);
  // A mask is accepted in place of a name and answers with the size of the matching file.
  EXPECT_EQ(GetFileSizeByName(S.Dir() + "*.jpg"), 5);
  EXPECT_EQ(GetFileSizeByName(S.Dir() + "missing"), -1);
  EXPECT_EQ(GetFileSizeByName(S.Dir() + "sub"), -1);
  EXPECT_EQ(GetFileSizeByName(S.Dir() + "su*"), -1);  // only folders match
  // A sparse file above 4 GB.
  const std::string big = S.Dir() + "big.bin";
  const int fd = ::open(big.c_str(), O_CREAT | O_WRONLY, 0600);
  ASSERT_GE(fd, 0);
  // The cast comes before the shift because 5 << 30 does not fit a 32-bit int. Cut to 32 bits the
  // size would read as 1 GB + 7, so the test notices a lost upper half.
  const off_t size = (off_t(5) << 30) + 7;
  const bool sized = ::ftruncate(fd, size) == 0;
  ::close(fd);
  // A file system that refuses such a size skips the check and does not fail it; the descriptor is
  // closed by then.
  if (!sized) GTEST_SKIP() << "no large files here";
  EXPECT_EQ(GetFileSizeByName(big), size);
}

TEST_F(FolderTree, EraseFile) {
  EXPECT_TRUE(EraseFile(S.Dir() + "a.txt"));
  EXPECT_FALSE(fs::exists(S.Path() / "a.txt"));
  // A missing file raises an exception and is not reported as false.
  EXPECT_THROW(EraseFile(S.Dir() + "a.txt"), EInOutError);
}

TEST_F(FolderTree, FilesAreEqual) {
  const std::string d = S.Dir();
  WriteText(S.Path() / "x/a.txt", "a.txt");
  WriteText(S.Path() / "x/other.txt", "a.txt");
  WriteText(S.Path() / "x/A.TXT.diff", "b.txt");
  const auto time = fs::last_write_time(S.Path() / "a.txt");
  // The files were written one after another and their times may differ. With equal times, only
  // names and bytes are left to decide.
  for (const char* f : {"x/a.txt", "x/other.txt", "x/A.TXT.diff"}) fs::last_write_time(S.Path() / f, time);

  EXPECT_TRUE(FilesAreEqual(d + "a.txt", d + "x/a.txt", false));
  EXPECT_FALSE(FilesAreEqual(d + "a.txt", d + "x/other.txt", false));  // names differ
  EXPECT_TRUE(FilesAreEqual(d + "a.txt", d + "x/other.txt", true));
  EXPECT_FALSE(FilesAreEqual(d + "a.txt", d + "x/A.TXT.diff", true));  // same size, other bytes
  // Name, size and bytes still agree, so the two seconds alone make the files differ.
  fs::last_write_time(S.Path() / "x/a.txt", time + std::chrono::seconds(2));
  EXPECT_FALSE(FilesAreEqual(d + "a.txt", d + "x/a.txt", false));  // other time
  // One name in two spellings: only whether it exists.
  EXPECT_TRUE(FilesAreEqual(d + "a.txt", d + "A.TXT", false));
  // The spelling differs only in case, so no comparison takes place; the answer is false because
  // the file does not exist.
  EXPECT_FALSE(FilesAreEqual(d + "none", d + "NONE", false));
  EXPECT_FALSE(FilesAreEqual(d + "a.txt", d + "none", true));
}

TEST_F(FolderTree, GetCopyTargetFilename) {
  const std::string d = S.Dir();
  const std::string target = S.Dir("target");
  // Starts as true so that the check below proves the function sets it to false.
  bool identical = true;
  // Below the base folder: the relative folder is kept.
  EXPECT_EQ(GetCopyTargetFilename(d + "sub/deep/e.TXT", d, "Media/", target, false, false, false, true, identical),
            target + "Media/sub/deep/e.TXT");
  EXPECT_FALSE(identical);
  // The base folder compared without regard to case; without KeepRelativePath the file lands flat.
  std::string upper = d;
  // toupper is undefined for negative values, so the character goes through unsigned char first.
  for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  EXPECT_EQ(GetCopyTargetFilename(d + "sub/c.txt", upper, "", target, false, false, false, true, identical),
            target + "sub/c.txt");
  EXPECT_EQ(GetCopyTargetFilename(d + "sub/c.txt", d, "", target, false, false, false, false, identical),
            target + "c.txt");
  // Outside the base folder: flat.
  EXPECT_EQ(GetCopyTargetFilename(d + "sub/c.txt", d + "docs/", "", target, false, false, false, true, identical),
            target + "c.txt");
  // Invalid characters of the names become "_".
  EXPECT_EQ(GetCopyTargetFilename(d + "a.txt", "", "A:B|<x>/", target, false, false, true, false, identical),
            target + "A_B__x_/a.txt");

  // An existing target gets the next free number unless overwriting is allowed.
  WriteText(S.Path() / "target/c.txt", "other");
  // With c.txt and c0001.txt taken, the next free name is c0002.txt: four digits, put before the
  // extension.
  WriteText(S.Path() / "target/c0001.txt", "other");
  EXPECT_EQ(GetCopyTargetFilename(d + "sub/c.txt", "", "", target, false, false, false, false, identical),
            target + "c0002.txt");
  EXPECT_EQ(GetCopyTargetFilename(d + "sub/c.txt", "", "", target, false, true, false, false, identical),
            target + "c.txt");
  // An identical file is taken as the target.
  fs::copy_file(S.Path() / "sub/c.txt", S.Path() / "target/c0002.txt");
  // The copy does not carry over the time, and files with different times do not count as equal.
  // The first two candidates hold "other" and are passed over, so c0002.txt is the one recognised
  // as identical.
  fs::last_write_time(S.Path() / "target/c0002.txt", fs::last_write_time(S.Path() / "sub/c.txt"));
  EXPECT_EQ(GetCopyTargetFilename(d + "sub/c.txt", "", "", target, true, false, false, false, identical),
            target + "c0002.txt");
  EXPECT_TRUE(identical);
}

TEST_F(FolderTree, HasFileAccessRights) {
  bool granted = true;
  // The return value tells whether the rights could be determined; the answer itself is in
  // granted, which is set to false on failure.
  EXPECT_FALSE(HasFileAccessRights(GENERIC_WRITE, S.Dir() + "missing", granted));
  EXPECT_FALSE(granted);
  // An arbitrary value, checked afterwards to show that the call leaves errno as it was.
  errno = 1234;
  EXPECT_TRUE(HasFileAccessRights(GENERIC_WRITE, S.Dir() + "a.txt", granted));
  EXPECT_TRUE(granted);
  EXPECT_EQ(errno, 1234);
  ASSERT_TRUE(platform::SetReadOnlyFile(S.Dir() + "a.txt", true));
  EXPECT_TRUE(HasFileAccessRights(GENERIC_WRITE, S.Dir() + "a.txt", granted));
  // Root may write to the file in spite of its read-only mode, so the denial can be expected only
  // for other users.
  if (::geteuid() != 0) {
    EXPECT_FALSE(granted);
  }
  EXPECT_TRUE(HasFileAccessRights(GENERIC_READ, S.Dir() + "a.txt", granted));
  EXPECT_TRUE(granted);
}

TEST(ShellOpen, RefusesAnEmptyName) {
  EXPECT_FALSE(ShellOpen("", 1));
  // A name made of blanks and tabs counts as empty.
  EXPECT_FALSE(ShellOpen(" \t ", 1));
}

struct TBaseDirTarget : public Implements<TInterfacedObject, IToolboxBaseDir> {
  std::string GetBaseDir() override { return Dir; }
  void SetBaseDir(const std::string& Value) override { Dir = Value; }
  std::string Dir;
};

TEST(SetSubCategoryDir, ReachesOnlyObjectsWithABaseFolder) {
  Ref<IToolboxBaseDir> target(New<TBaseDirTarget>());
  SetSubCategoryDir(target.get(), "/x/");
  EXPECT_EQ(target->GetBaseDir(), "/x/");
  // Does not offer IToolboxBaseDir. The call has to pass over such an object, and over a null
  // pointer, without throwing.
  Ref<IInterface> other(New<TInterfacedObject>());
  SetSubCategoryDir(other.get(), "/y/");  // nothing happens
  SetSubCategoryDir(nullptr, "/y/");
}

TEST(RegistryReaders, DefaultsForMissingValuesAndOtherTypes) {
  ScratchDir s;
  // Puts the current user's registry branch into the scratch folder for this test.
  EnvScope user("QB_REGISTRY_HKCU", s.Dir("hkcu").c_str());
  {
    platform::TRegistry reg(platform::HKEY_CURRENT_USER, platform::KEY_ALL_ACCESS);
    ASSERT_TRUE(reg.OpenKey("Software\\Test", true));
    reg.WriteInteger("Number", 42);
    reg.WriteInteger("Zero", 0);
    // The explicit length of 7 keeps the zero character in the string. Reading stops there and
    // returns "abc".
    reg.WriteString("Text", std::string("abc\0def", 7));
    reg.WriteExpandString("Expand", "%HOME%\\x");
    // These bytes would make the number 1 on a little-endian machine, yet reading them as a number
    // gives the default, because the stored type decides.
    uint8_t bytes[4] = {1, 0, 0, 0};
    reg.WriteBinaryData("Binary", bytes, 4);
  }
  const auto hkcu = platform::HKEY_CURRENT_USER;
  // A leading backslash in the key is accepted, and the next check shows that value names ignore
  // case.
  EXPECT_EQ(ReadRegistryDWord(hkcu, "\\Software\\Test", "Number", -1), 42);
  EXPECT_EQ(ReadRegistryDWord(hkcu, "Software\\Test", "number", -1), 42);
  EXPECT_EQ(ReadRegistryDWord(hkcu, "Software\\Test", "Text", -1), -1);
  EXPECT_EQ(ReadRegistryDWord(hkcu, "Software\\Test", "Binary", -1), -1);
  EXPECT_EQ(ReadRegistryDWord(hkcu, "Software\\None", "Number", -1), -1);
  EXPECT_TRUE(ReadRegistryBool(hkcu, "Software\\Test", "Number", false));
  // The default is the opposite of the stored value, so this proves that a stored zero is not
  // taken for a missing value.
  EXPECT_FALSE(ReadRegistryBool(hkcu, "Software\\Test", "Zero", true));
  EXPECT_TRUE(ReadRegistryBool(hkcu, "Software\\Test", "Missing", true));
  std::string value;
  ReadRegistryString(hkcu, "Software\\Test", "Text", value, "d");
  EXPECT_EQ(value, "abc");
  ReadRegistryString(hkcu, "Software\\Test", "Expand", value, "d");
  // The text comes back with its variable unexpanded.
  EXPECT_EQ(value, "%HOME%\\x");
  ReadRegistryString(hkcu, "Software\\Test", "Number", value, "d");
  // value still held the previous text, so this also shows that the default overwrites it.
  EXPECT_EQ(value, "d");
  ReadRegistryString(hkcu, "Software\\None", "Text", value, "d");
  EXPECT_EQ(value, "d");
}

}  // namespace

}  // namespace test_file_system_tools
