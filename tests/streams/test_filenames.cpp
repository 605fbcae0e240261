/*
 * Checks filename helpers that must serve two kinds of names at once: local ones, where only a
 * slash separates, and names from Windows shows with drives and backslashes. The first tests feed
 * tables of inputs to free functions for validity, shortening, numbering and path arithmetic;
 * numbering and lookups run on real files in a temporary folder. The last tests turn to objects
 * that hold filenames: a list gathers the names of its containers, and a map entry renames a file
 * by telling the objects registered as its users, so that their own strings follow.
 */
#include <gtest/gtest.h>

#include "FileTestUtil.h"
#include "platform/FilePaths.h"
#include "streams/files/Filenames.h"

namespace test_filenames {

using namespace qb;
using namespace qb::test;

// The name is judged as a single path component, so separators and the colon are refused along
// with wildcards, quotes, angle brackets and the bar. Blanks around a lone dot do not make it
// valid, but ".." is accepted, and so are letters outside ASCII in UTF-8.
TEST(FilenameRoutines, IsValidFilename) {
  const struct {
    const char* name;
    bool valid;
  } cases[] = {
      {"", false},        {"   ", false},       {".", false},        {" . ", false},       {"a:b", false},
      {"a\\b", false},    {"a/b", false},       {"a*", false},       {"a?", false},        {"\"a\"", false},
      {"<a>", false},     {"a|b", false},       {"Mein Urlaub 2009", true}, {"..", true}, {"\xC3\x84rger", true},
  };
  for (const auto& c : cases) EXPECT_EQ(IsValidFilename(c.name), c.valid) << "'" << c.name << "'";
}

// Without baseOnly the limit covers base and extension but not the folder: at 11, "abcdefghij.txt"
// keeps 7 letters plus the 4 of ".txt". The extension is never cut, so ".longextension" survives a
// limit of 5 with an empty base and the result is longer than the limit.
TEST(FilenameRoutines, Shortening) {
  const struct {
    const char* name;
    int32_t maxLen;
    bool baseOnly;
    const char* result;
  } cases[] = {
      {"abcdefghij.txt", 11, false, "abcdefg.txt"},
      {"short.txt", 11, false, "short.txt"},
      {"C:\\Pics\\abcdefghij.txt", 11, false, "C:/Pics/abcdefg.txt"},
      {"/home/u/abcdefghij", 4, false, "/home/u/abcd"},
      {"abc.longextension", 5, false, ".longextension"},
  };
  for (const auto& c : cases) {
    if (c.baseOnly) continue;
    std::string r;
    ShortenFilename(c.name, c.maxLen, c.baseOnly, r);
    EXPECT_EQ(r, c.result) << c.name;
  }
  std::string r;
  ShortenFilename("abcdefghijklm.txt", 11, true, r);
  EXPECT_EQ(r, "abcdefghijk.txt") << "the extension comes on top";
  ShortenNameForFileSystem("abcdefghij.txt", 0, r);
  EXPECT_EQ(r, "abcdefg.txt");
  ShortenNameForFileSystem("abcdefghij.txt", 128, r);  // only the low seven bits count
  EXPECT_EQ(r, "abcdefg.txt");
  // The mode 1 allows more than the 11 characters of mode 0: this name has 14 and stays whole.
  ShortenNameForFileSystem("abcdefghij.txt", 1, r);
  EXPECT_EQ(r, "abcdefghij.txt");
  // With false only the last part is shortened; the long folder name stays and just its separators
  // change.
  ShortenPath("C:\\Ordner mit langem Namen\\abcdefghij.txt", false, 0, r);
  EXPECT_EQ(r, "C:/Ordner mit langem Namen/abcdefg.txt");
  // Each folder is cut at exactly 11 characters, even if that leaves a blank at its end, as in
  // "Ordner mit ".
  ShortenPath("/Ordner mit langem Namen/zweiter Ordner/abcdefghij.txt", true, 0, r);
  EXPECT_EQ(r, "/Ordner mit /zweiter Ord/abcdefg.txt");  // folders hold 11 characters, no extension
}

TEST(FilenameRoutines, Numbers) {
  const struct {
    const char* name;
    bool found;
    const char* rest;
    int32_t number;
  } cases[] = {
      {"C:\\x\\photo0012.jpg", true, "photo", 12},
      {"photo.jpg", false, "photo", 0},
      {"2009", true, "", 2009},
      {"a99999999999.jpg", false, "a", 0},
  };
  for (const auto& c : cases) {
    // The name is both input and output, so every row works on its own copy.
    std::string name = c.name;
    int32_t number = 0;
    // Folder, extension and trailing digits are all stripped from the name. The digits go even
    // when their value does not fit an int32_t: "a99999999999" leaves "a" but reports no number.
    EXPECT_EQ(SplitTrailingNumber(name, number), c.found) << c.name;
    EXPECT_EQ(name, c.rest) << c.name;
    if (c.found) {
      EXPECT_EQ(number, c.number) << c.name;
    }
  }
  TempDir dir;
  const struct {
    const char* existing;
    const char* next;
  } numbered[] = {
      {"photo.jpg", "photo0001.jpg"},   {"photo0001.jpg", "photo0002.jpg"}, {"ab.jpg", "ab0001.jpg"},
      {"1234.jpg", "12340001.jpg"},      {"pic9999.png", "pic10000.png"},   {"noext", "noext0001"},
  };
  // The rows share one folder, and each expected name is still free when its row runs:
  // photo0001.jpg, the answer of the first row, is created only by the second. A name made of
  // digits alone counts as a base, so 1234 gets 0001 appended, while 9999 after letters grows to
  // five digits.
  for (const auto& c : numbered) {
    WriteWholeFile(dir / c.existing, "x");
    std::string result = "unchanged";
    NextNumberedFilename(dir / c.existing, 0, result);
    EXPECT_EQ(result, dir / c.next) << c.existing;
  }
  std::string result = "unchanged";
  // A source file that does not exist leaves the result as it was, which the preset text makes
  // visible.
  NextNumberedFilename(dir / "missing.jpg", 0, result);
  EXPECT_EQ(result, "unchanged");
  WriteWholeFile(dir / "abcdefghijkl.jpg", "x");
  // A limit of 12 first allows "abcdefgh.jpg"; four more letters make room for the digits, and
  // "abcd0001.jpg" is again 12 long.
  NextNumberedFilename(dir / "abcdefghijkl.jpg", 12, result);
  EXPECT_EQ(result, dir / "abcd0001.jpg") << "shortened by four for the number first";
}

TEST(FilenameRoutines, PathHelpers) {
  EXPECT_EQ(CollapseBackslashes("\\\\server\\\\share//x\\/y"), "/server/share/x/y");
  EXPECT_EQ(RemoveDriveAndLeadingBackslashes("C:\\\\Old\\Pics"), "Old/Pics");
  // Server and share of a network name are dropped together, as a drive would be.
  EXPECT_EQ(RemoveDriveAndLeadingBackslashes("\\\\server\\share\\x"), "x");
  EXPECT_EQ(RemoveDriveAndLeadingBackslashes("/home/u"), "home/u");
  EXPECT_EQ(RemoveLeadingBackslash("  \\Pics\\a.jpg "), "Pics/a.jpg");
  // An empty path must stay empty, since a lone slash would turn it into the root folder.
  EXPECT_EQ(IncludePathDelimiter(""), "");
  EXPECT_EQ(IncludePathDelimiter("C:\\Pics"), "C:/Pics/");
  EXPECT_EQ(IncludePathDelimiter("/tmp/"), "/tmp/");
  const struct {
    const char* base;
    const char* dest;
    const char* rel;
  } rel[] = {
      {"/home/u/show", "/home/u/show/pics/a.jpg", "pics/a.jpg"},
      {"/home/u/show/", "/home/u/other/a.jpg", "../other/a.jpg"},
      {"C:\\Shows", "c:\\shows\\Pics\\a.jpg", "Pics/a.jpg"},
      {"C:\\Shows", "D:\\Pics\\a.jpg", "D:\\Pics\\a.jpg"},  // another drive: unchanged
      {"/home/u", "D:\\Pics\\a.jpg", "D:\\Pics\\a.jpg"},
      {"/home/u", "pics/a.jpg", "pics/a.jpg"},
  };
  // Names with a drive are compared without regard to case, and a slash at the end of the base
  // makes no difference. With no common root the destination comes back exactly as given,
  // backslashes included.
  for (const auto& c : rel) EXPECT_EQ(platform::ExtractRelativePath(c.base, c.dest), c.rel) << c.dest;
}

// Only "/" separates the names of this system; the names of shows made on Windows keep both
// separators (and their drive).
TEST(FilenameRoutines, EachNameIsReadInItsOwnForm) {
  const struct {
    const char* name;
    const char* file;
    const char* folder;
    const char* ext;
  } cases[] = {
      {"/home/u/it's \"quoted\".jpg", "it's \"quoted\".jpg", "/home/u/", ".jpg"},
      {"/home/u/question?star*.jpg", "question?star*.jpg", "/home/u/", ".jpg"},
      {"/home/u/a<b>c|d:e.jpg", "a<b>c|d:e.jpg", "/home/u/", ".jpg"},
      {"/home/u/back\\slash.jpg", "back\\slash.jpg", "/home/u/", ".jpg"},
      {"/home/u/dir\\x.y/-dash", "-dash", "/home/u/dir\\x.y/", ""},
      {"/home/u/ blanks .jpg", " blanks .jpg", "/home/u/", ".jpg"},
      {"/home/\xC3\xBC/\xC3\x84rger.jpeg", "\xC3\x84rger.jpeg", "/home/\xC3\xBC/", ".jpeg"},
      {"a<b>|c.jpg", "a<b>|c.jpg", "", ".jpg"},
      {"C:\\Pics\\a.jpg", "a.jpg", "C:/Pics/", ".jpg"},
      {"C:a.jpg", "a.jpg", "C:", ".jpg"},
      {"photos\\beach.jpg", "beach.jpg", "photos/", ".jpg"},
      {"\\\\server\\share\\x.png", "x.png", "//server/share/", ".png"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(platform::ExtractFileName(c.name), c.file);
    EXPECT_EQ(platform::ExtractFilePath(c.name), c.folder);
    EXPECT_EQ(platform::ExtractFileExt(c.name), c.ext);
    // Only the extension is replaced: the expected value is cut from the original text, so
    // backslashes remain here although ExtractFilePath returns slashes for the same name. With no
    // extension the new one is appended.
    EXPECT_EQ(platform::ChangeFileExt(c.name, ".kfd"),
              std::string(c.name).substr(0, std::string(c.name).size() - std::string(c.ext).size()) + ".kfd");
  }
  // A slash in the name makes the backslash an ordinary character; without one, as in the next
  // case, the backslash separates.
  EXPECT_EQ(platform::ToSlashes("/home/u/back\\slash.jpg"), "/home/u/back\\slash.jpg");
  EXPECT_EQ(platform::ToSlashes("photos\\beach.jpg"), "photos/beach.jpg");
  EXPECT_EQ(platform::LocalFullName("/home/u/back\\slash.jpg"), "/home/u/back\\slash.jpg");
  EXPECT_EQ(platform::LocalFullName("photos\\beach.jpg", "/home/u"), "/home/u/photos/beach.jpg");
  // The backslash at the end belongs to the folder's name, so a slash is still needed.
  EXPECT_EQ(platform::IncludeTrailingSlash("/home/u/dir\\"), "/home/u/dir\\/");
  EXPECT_EQ(platform::ExtractRelativePath("/home/u", "/home/u/sub/back\\slash.jpg"), "sub/back\\slash.jpg");
  EXPECT_EQ(platform::ExtractRelativePath("/home/u/a\\b", "/home/u/a\\b/c.jpg"), "c.jpg");
  EXPECT_EQ(CollapseBackslashes("/home/u/a\\\\b//c"), "/home/u/a\\\\b/c");
}

// A relative name with a backslash and no slash is first the file of that very name, then the
// name read as a Windows show has it; in the search paths too.
TEST(FilenameRoutines, ABackslashNameIsFoundAsItsFileFirst) {
  TempDir dir;
  WriteWholeFile(dir / "back/slash.jpg", "in a folder");
  std::string found;
  // Only the file in the folder exists so far, so this finds the Windows reading. It has to run
  // before the second file is written, which takes precedence from then on.
  ASSERT_TRUE(FindFileInPaths("back\\slash.jpg", dir.Path(), {}, found));
  EXPECT_EQ(found, dir / "back/slash.jpg");
  WriteWholeFile(dir / "back\\slash.jpg", "one name");
  ASSERT_TRUE(FindFileInPaths("back\\slash.jpg", dir.Path(), {}, found));
  EXPECT_EQ(found, dir / "back\\slash.jpg");
  ASSERT_TRUE(FindFileInPaths(dir / "back\\slash.jpg", "", {}, found));
  EXPECT_EQ(found, dir / "back\\slash.jpg");
  // With no base folder given, the search path alone must lead to the file, under the same
  // precedence.
  const std::vector<std::string> paths{dir.Path()};
  ASSERT_TRUE(FindFileInPaths("back\\slash.jpg", "", paths, found));
  EXPECT_EQ(found, dir / "back\\slash.jpg");
  ASSERT_TRUE(FindFileInPaths("/gone/away/back\\slash.jpg", "", paths, found));  // moved: its name in a search path
  EXPECT_EQ(found, dir / "back\\slash.jpg");
}

namespace {
// An object referring to files that records the renames it is told.
class TFileUser : public Implements<TIFilenameContainer> {
 public:
  // The call is recorded before the base class replaces the name in Files(), and it is recorded
  // whether or not a stored name matches.
  void ChangeFilename(const std::string& OldFilename, const std::string& NewFilename) override {
    Changes.push_back(OldFilename + " -> " + NewFilename);
    TIFilenameContainer::ChangeFilename(OldFilename, NewFilename);
  }
  std::vector<std::string> Changes;
};
}  // namespace

TEST(FilenameObjects, ListReportsTheNamesOfAllItems) {
  Ref<TIFilenameContainer> a(New<TIFilenameContainer>()), b(New<TIFilenameContainer>());
  a->Files().Add("C:\\Pics\\A.jpg");
  a->Files().Add("");
  b->Files().Add("c:\\pics\\a.JPG");
  b->Files().Add("b.png");
  // A container of several names has no single filename to offer: it answers with the empty text,
  // accepts no files, and AddFilename adds nothing, as the list's text below confirms.
  EXPECT_EQ(a->GetFilename(), "");
  EXPECT_EQ(a->AcceptedFileCount(), 0);
  a->AddFilename("ignored");
  Ref<IFilenameList> list(New<TFilenameList>());
  list->Add(Ref<IFilename>(a.get()));
  list->Add(Ref<IFilename>(b.get()));
  // The first call returns all four names, with the empty one and both spellings of A.jpg. The
  // second drops the empty name and leaves three; the third also merges the spellings that differ
  // only in case.
  EXPECT_EQ(list->GetFilenames(true, false, false)->GetText(), "C:\\Pics\\A.jpg\r\n\r\nc:\\pics\\a.JPG\r\nb.png\r\n");
  EXPECT_EQ(list->GetFilenames(false, false, true)->GetCount(), 3);
  Ref<IStringList> unique = list->GetFilenames(false, true, true);
  ASSERT_EQ(unique->GetCount(), 2);
  EXPECT_EQ(unique->Get(0), "b.png");
  // Either spelling may be the one that survives the merging, so the comparison is made in upper
  // case.
  EXPECT_EQ(platform::UpperCaseAscii(unique->Get(1)), "C:\\PICS\\A.JPG");
  EXPECT_EQ(GetFilenameOfObject(list.get()), "");
  b->ChangeFilename("b.png", "c.png");
  EXPECT_EQ(b->Files().Get(1), "c.png");
  b->ChangeFilename("C:\\PICS\\A.JPG", "x");  // exact comparison
  EXPECT_EQ(b->Files().Get(0), "c:\\pics\\a.JPG");
}

TEST(FilenameObjects, MapRelocatesForEveryReferringObject) {
  TempDir dir;
  WriteWholeFile(dir / "show/pics/a.jpg", "x");
  Ref<TFileUser> u1(New<TFileUser>()), u2(New<TFileUser>());
  u1->Files().Add("pics/a.jpg");
  u2->Files().Add("pics/a.jpg");
  TFilenameMap map;
  // This reference is used to the end of the test, while the map holds just this one entry.
  TFilenameMapEntry& e = map.Add("pics/a.jpg");
  e.ReferencedBy().Add(Ref<IFilename>(u1.get()));
  e.ReferencedBy().Add(Ref<IFilename>(u2.get()));
  // The lookup ignores case and returns the entry itself, unlike ChangeFilename of the containers,
  // which compares exactly.
  EXPECT_EQ(map.FindByFilename("PICS/A.JPG"), &e);
  EXPECT_EQ(map.FindByFilename("other.jpg"), nullptr);

  // The entry changes its own name and tells both users, so the strings they hold stay equal to
  // it.
  e.ConvertToAbsolutePath(dir / "show");
  EXPECT_EQ(e.Filename(), dir / "show/pics/a.jpg");
  EXPECT_EQ(u2->Files().Get(0), dir / "show/pics/a.jpg");

  map.ConvertToRelativePath(dir / "show");
  EXPECT_EQ(e.Filename(), "pics/a.jpg");
  EXPECT_EQ(u1->Files().Get(0), "pics/a.jpg");

  // Only the bare file name is kept: "pics/" is dropped, and the backslash of the new folder
  // becomes a slash.
  map.SetPath("D:\\Saver");
  EXPECT_EQ(e.Filename(), "D:/Saver/a.jpg");
  EXPECT_EQ(u1->Changes.back(), "pics/a.jpg -> D:/Saver/a.jpg");
  // The count is taken after the real changes, so a needless notification in the next two calls
  // would show as a larger number.
  const std::size_t changes = u1->Changes.size();
  map.ConvertToRelativePath("C:\\Other");  // another drive: nobody is told
  map.SetPath("D:/Saver");                 // the same place: nobody is told
  EXPECT_EQ(u1->Changes.size(), changes);
  EXPECT_EQ(e.Filename(), "D:/Saver/a.jpg");
}

}  // namespace test_filenames
