/*
 * Tests one access layer that opens plain files, files moved since a document was saved, and
 * entries inside packages, all by name. A name is offered to the registered handlers in order,
 * packages before the file system, and the outcome is a stream or a file information object. The
 * options record carries search paths in and the found extension out. The fixture writes a small
 * folder tree and closes a package before any test opens it. The last two tests read package
 * entries from several threads at once to show that streams of one package do not disturb each
 * other.
 */
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "FileTestUtil.h"
#include "StreamTestUtil.h"
#include "core/InterfaceFactory.h"
#include "platform/FilePaths.h"
#include "streams/files/FileAccess.h"
#include "streams/files/Filenames.h"

namespace test_file_access {

using namespace qb;
using namespace qb::test;

namespace {

std::string ReadAll(TStream* s) {
  // Sized from the stream and read from position 0, so the result is the whole content wherever
  // the stream stood before. The 32-bit count below limits this to small streams.
  std::string r(static_cast<std::size_t>(s->GetSize()), '\0');
  s->SetPosition(0);
  s->ReadBuffer(r.data(), static_cast<int32_t>(r.size()));
  return r;
}

// The program's file access with a folder of files and a package holding "a.jpg".
class FileAccessTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The two beach files differ in content and in letter case, so a test can tell which of them
    // was found.
    WriteWholeFile(FDir / "New/Pics/beach.jpg", "moved beach");
    WriteWholeFile(FDir / "Old/Pics/Beach.JPG", "old beach");
    WriteWholeFile(FDir / "photos/sea.png", "sea");
    WriteWholeFile(FDir / "a.txt", "hello");
    Package = FDir / "show.pkg";
    TPackager p;
    ASSERT_TRUE(p.CreatePackage(Package));
    // The entry name is independent of the source file: the text of a.txt, five bytes, is stored
    // as "a.jpg".
    ASSERT_TRUE(p.AddFile(FDir / "a.txt", NewOwned<TPackageFileListItem>("a.jpg")));
    ASSERT_TRUE(p.AddFile(FDir / "photos/sea.png", NewOwned<TPackageFileListItem>("Pics\\Sea.png")));
    // Closing completes the package; the tests open it by its path afterwards.
    ASSERT_TRUE(p.ClosePackage());
  }
  UnitScope FUnits{&InterfaceFactoryUnit, &PackagerUnit, &FileAccessUnit};
  TempDir FDir;
  std::string Package;
};

}  // namespace

TEST(IsValidPath, Syntax) {
  // Backslashes are doubled by the language, so "\\\\server" is a name with two. A colon passes
  // just as the second character with a separator behind it: "C:\" is valid, while "C:", "C:x" and
  // "C:\a:b" are not.
  const struct {
    const char* name;
    bool valid;
  } cases[] = {
      {"", false},           {"a", false},          {"C:", false},         {"\\", false},
      {"\\\\", false},       {"/", false},          {"C:\\", true},        {"C:/", true},
      {"ab", true},          {"\\\\server", true},  {"\\\\.\\x", true},    {"\\\\.x", false},
      {"C:x", false},        {"photos\\beach.jpg", true}, {"/home/u/a.jpg", true},
      {"pk|a.jpg", false},   {"?c?123?.jpg", false}, {"*RESOURCE\\x", false}, {" *resource\\x", false},
      {"a:b", false},        {"C:\\a:b", false},    {"x\"y", false},       {"x<y", false},
      {"\xC3\x84rger.jpg", true}, {"\\x", true},    {"..\\up.jpg", true},
      {"x\\beach.jpg", false},  // a one-letter folder reads as a drive letter
  };
  for (const auto& c : cases) EXPECT_EQ(IsValidPath(c.name), c.valid) << "'" << c.name << "'";
}

TEST_F(FileAccessTest, NamesGoToTheirHandlersOnly) {
  TPackageFileAccessHandler pkg;
  TFileSystemFileAccessHandler fs;
  const struct {
    std::string name;
    bool package, fileSystem;
  } cases[] = {
      {"photos\\beach.jpg", false, true},
      {"pk|a.jpg", true, false},
      {"|a.jpg", true, false},
      {"/home/u/a.jpg", false, true},
      {"?c?123?.jpg", false, false},
      {" *RESOURCE\\name=X", false, false},
      // Names of this system: every character but "/" is a name's; a full name holding "|" is
      // offered to the packages first.
      {"/home/u/a<b>c|d:e.jpg", true, true},
      {"/home/u/it's \"quoted\" ?*.jpg", false, true},
      {"/home/u/back\\slash.jpg", false, true},
      {"it's \"here\"?.jpg", false, true},
      {" *resource\\name=a/b.png", false, false},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(pkg.CanHandle(c.name), c.package) << c.name;
    EXPECT_EQ(fs.CanHandle(c.name), c.fileSystem) << c.name;
  }
  auto access = GetExtendableFileAccess();
  ASSERT_TRUE(access);
  // The list of handler names is not part of the interface, so the test needs the implementing
  // class.
  auto* impl = dynamic_cast<TFileAccess*>(access.get());
  ASSERT_NE(impl, nullptr);
  // The order matters because a full name holding "|" suits both handlers, and the package must
  // get the first try.
  EXPECT_EQ(impl->HandlerClassNames().at(0), "TPackageFileAccessHandler");
  EXPECT_EQ(impl->HandlerClassNames().at(1), "TFileSystemFileAccessHandler");
}

TEST_F(FileAccessTest, PlainFilesAndMovedFiles) {
  Ref<IFileAccess> access = GetFileAccess();
  // The table covers the ways a name is found: as given, ignoring case, by its last part in a
  // search path, relative to a search path, and from the root without its drive letter. Content
  // tells which file was opened.
  const struct {
    std::string name;
    std::vector<std::string> paths;
    const char* content;  // nullptr: not found
  } cases[] = {
      {FDir / "a.txt", {}, "hello"},
      {FDir / "A.TXT", {}, "hello"},  // letter case of documents made on Windows
      {"C:\\Old\\Pics\\beach.jpg", {FDir / "New/Pics"}, "moved beach"},    // search path + name
      {"C:\\Old\\Pics\\beach.jpg", {FDir / "Other"}, nullptr},
      {"photos\\sea.png", {FDir.Path()}, "sea"},                            // search path + relative name
      {"C:" + std::string(FDir / "Old\\Pics\\beach.jpg"), {FDir / "Other"}, "old beach"},  // root + without drive
      {FDir / "missing.jpg", {FDir.Path()}, nullptr},
      {"", {FDir.Path()}, nullptr},
  };
  for (const auto& c : cases) {
    TFileAccessOptionsV1 options;
    options.SearchPaths = c.paths;
    // GetFile and FileExists are asked with the same options and have to agree in each case.
    Owned<TStream> s = access->GetFile(c.name, &options);
    EXPECT_EQ(access->FileExists(c.name, &options), c.content != nullptr) << c.name;
    if (!c.content) {
      EXPECT_FALSE(s) << c.name;
      continue;
    }
    ASSERT_TRUE(s) << c.name;
    EXPECT_EQ(ReadAll(s.get()), c.content) << c.name;
  }
  // The original extension is the resolved file's; a record of an older size is left alone.
  TFileAccessOptionsV1 options;
  options.SearchPaths = {FDir / "Old/Pics"};
  // The folder has two letters on purpose, since a single one would read as a drive. The file on
  // disk is Beach.JPG, hence the upper-case extension although lower case was asked for.
  EXPECT_TRUE(access->GetFile("xy\\beach.jpg", &options));
  EXPECT_EQ(options.OriginalFileExtension, ".JPG");
  TFileAccessOptionsV1 old;
  // The size says how much of the record the caller knows. With 8 the search paths are not read
  // and the extension is not written.
  old.Size = 8;
  old.SearchPaths = {FDir / "Old/Pics"};
  EXPECT_FALSE(access->GetFile("xy\\beach.jpg", &old)) << "search paths count only from size 12";
  EXPECT_TRUE(access->GetFile(FDir / "a.txt", &old));
  EXPECT_EQ(old.OriginalFileExtension, "");
  EXPECT_TRUE(access->GetFile(FDir / "a.txt", nullptr));
}

// Files whose names hold characters Windows forbids open whole through the layer, with their own
// extension; an added package does not stand in the way of a name it does not hold, and keeps
// its own entries.
TEST_F(FileAccessTest, NamesThisSystemAllowsOpenAsTheirFiles) {
  Ref<IFileAccess> access = GetFileAccess();
  // With a package added, the name holding "|" is first offered to it and has to fall through to
  // the file system.
  ASSERT_TRUE(Query<IPackageFileAccess>(access)->AddPackage(Package));
  // The umlaut literals are split because a hex escape takes in every hex digit that follows: the
  // "b" of "ber" and the "e" of "e.jpg" would otherwise become part of the byte before.
  for (const char* name :
       {"it's \"quoted\".jpg", "question?star*.jpg", "a<b>c|d:e.jpg", "back\\slash.jpg", " blanks  around .png",
        "\xC3\x84rger \xC3\xBC"
        "ber Gr\xC3\xB6\xC3\x9F"
        "e.jpg",
        "-leading dash.jpg"}) {
    SCOPED_TRACE(name);
    const std::string file = FDir / name;
    // The content carries the name, so opening a neighbouring file by mistake would show.
    WriteWholeFile(file, std::string("bytes of ") + name);
    TFileAccessOptionsV1 options;
    Owned<TStream> s = access->GetFile(file, &options);
    ASSERT_TRUE(s);
    EXPECT_EQ(ReadAll(s.get()), std::string("bytes of ") + name);
    EXPECT_EQ(options.OriginalFileExtension, platform::ExtractFileExt(name));
    EXPECT_TRUE(access->FileExists(file, nullptr));
    Ref<IFileInfo> info = QueryAccessFileInfo(file, nullptr);
    ASSERT_TRUE(info && info->Exists());
    // The name comes back whole; "back\slash.jpg" must not be cut at its backslash.
    EXPECT_EQ(info->GetName(), name);
    EXPECT_EQ(info->GetFullName(), file);
  }
  // The package's own entry is still the package's.
  Owned<TStream> entry = access->GetFile(Package + "|a.jpg", nullptr);
  ASSERT_TRUE(entry);
  EXPECT_EQ(ReadAll(entry.get()), "hello");
}

TEST_F(FileAccessTest, RelativeNamesResolveAgainstAnExplicitBaseFolder) {
  std::string found;
  EXPECT_TRUE(FindFileInPaths("photos\\SEA.png", FDir.Path(), {}, found));
  // The result uses the spelling on disk with forward slashes, not the one asked for.
  EXPECT_EQ(found, FDir / "photos/sea.png");
  EXPECT_TRUE(FindFileInPaths("..\\a.txt", FDir / "photos", {}, found));
  // The step up is resolved: the path has no "photos/.." left in it.
  EXPECT_EQ(found, FDir / "a.txt");
  EXPECT_FALSE(FindFileInPaths("photos", FDir.Path(), {}, found)) << "a folder is no file";
  // A missing file gives false, but a base folder that does not exist raises.
  EXPECT_THROW(FindFileInPaths("a.txt", FDir / "nope", {}, found), EInOutError);
}

TEST_F(FileAccessTest, PackageEntries) {
  Ref<IFileAccess> access = GetFileAccess();
  Ref<IPackageFileAccess> packages = Query<IPackageFileAccess>(access);
  ASSERT_TRUE(packages);
  EXPECT_FALSE(access->GetFile("|a.jpg", nullptr)) << "no package added yet";
  EXPECT_FALSE(packages->AddPackage(FDir / "missing.pkg"));
  ASSERT_TRUE(packages->AddPackage(Package));
  const std::string other = FDir / "other.pkg";
  // The copy is a valid package with the same entries, so its refusal below depends on its not
  // having been added.
  std::filesystem::copy_file(Package, other);
  // For packages the extension follows the name as asked, so "A.JPG" gives ".JPG" for the entry
  // "a.jpg". For plain files it is the spelling on disk.
  const struct {
    std::string name;
    const char* content;
    const char* ext;
  } cases[] = {
      {Package + "|a.jpg", "hello", ".jpg"},
      {platform::UpperCaseAscii(Package) + "|A.JPG", "hello", ".JPG"},
      {"|pics\\sea.PNG", "sea", ".PNG"},  // any added package
      {"|missing.jpg", nullptr, nullptr},
      {other + "|a.jpg", nullptr, nullptr},  // never added: not opened
  };
  for (const auto& c : cases) {
    TFileAccessOptionsV1 options;
    Owned<TStream> s = access->GetFile(c.name, &options);
    EXPECT_EQ(access->FileExists(c.name, nullptr), c.content != nullptr) << c.name;
    if (!c.content) {
      EXPECT_FALSE(s) << c.name;
      continue;
    }
    ASSERT_TRUE(s) << c.name;
    EXPECT_EQ(ReadAll(s.get()), c.content);
    EXPECT_EQ(options.OriginalFileExtension, c.ext);
  }
  Ref<IFileInfo> info = QueryAccessFileInfo("|a.jpg", nullptr);
  ASSERT_TRUE(info);
  EXPECT_TRUE(info->Exists());
  EXPECT_TRUE(info->IsReadOnly());
  EXPECT_EQ(info->GetAttributes(), faReadOnly);
  EXPECT_EQ(info->GetLength(), 5);
  EXPECT_EQ(info->GetName(), "a.jpg");
  EXPECT_EQ(info->GetExtension(), ".jpg");
  // The full name is the name that was asked for; the package in which the entry was found is not
  // filled in.
  EXPECT_EQ(info->GetFullName(), "|a.jpg");
  Owned<TStream> s = info->OpenRead();
  ASSERT_TRUE(s);
  EXPECT_EQ(ReadAll(s.get()), "hello");
  info = QueryAccessFileInfo("|nothing.jpg", nullptr);
  // A missing entry still gives an information object, so callers have to ask Exists and not just
  // test for null.
  ASSERT_TRUE(info);
  EXPECT_FALSE(info->Exists());
}

TEST_F(FileAccessTest, PackagesAppendedToProgramFilesAndOpenPackagers) {
  const std::string exe = FDir / "saver.scr";
  // The filler stands in for a program, so the package starts behind 300 other bytes and its
  // entries are not at offsets counted from the file's start.
  WriteWholeFile(exe, Bytes(300, 0xCC));
  TPackager writer;
  ASSERT_TRUE(writer.CreateExePackage(exe));
  ASSERT_TRUE(writer.AddFile(FDir / "a.txt", NewOwned<TPackageFileListItem>("settings.dat")));
  ASSERT_TRUE(writer.ClosePackage());
  Ref<IPackageFileAccess> packages = Query<IPackageFileAccess>(GetFileAccess());
  ASSERT_TRUE(packages->AddEXEPackage(exe));
  Owned<TStream> s = GetFileAccess()->GetFile(exe + "|SETTINGS.DAT", nullptr);
  ASSERT_TRUE(s);
  EXPECT_EQ(ReadAll(s.get()), "hello");

  Owned<TPackager> open(New<TPackager>());
  ASSERT_TRUE(open->OpenPackage(Package));
  // Ownership of the open packager moves to the file access. The second argument is the name it
  // answers to, which need not be a file and is matched without regard to case.
  ASSERT_TRUE(packages->AddPackage(std::move(open), "memory"));
  s = GetFileAccess()->GetFile("MEMORY|a.jpg", nullptr);
  ASSERT_TRUE(s);
  EXPECT_EQ(ReadAll(s.get()), "hello");
}

TEST_F(FileAccessTest, FileInformationOfPlainFiles) {
  const std::string name = FDir / "New/Pics/beach.jpg";
  // The first value is the access time and the second the write time, twelve hours apart so that a
  // mix-up would show.
  const timespec times[2] = {{1577836800, 0}, {1577836800 + 43200, 0}};  // 2020-01-01 00:00 and 12:00 UTC
  ASSERT_EQ(::utimensat(AT_FDCWD, name.c_str(), times, 0), 0);
  TFileAccessOptionsV1 options;
  options.SearchPaths = {FDir / "New/Pics"};
  Ref<IFileInfo> info = QueryAccessFileInfo("D:\\Pics\\beach.jpg", &options);
  ASSERT_TRUE(info);
  EXPECT_TRUE(info->Exists());
  EXPECT_EQ(info->GetFullName(), name);
  EXPECT_EQ(info->GetName(), "beach.jpg");
  EXPECT_EQ(info->GetExtension(), ".jpg");
  EXPECT_EQ(info->GetLength(), 11);
  // The times are days counted from 1899-12-30: 1577836800 / 86400 = 18262, plus 25569 gives
  // 43831. The 43200 seconds more are half a day, 0.5.
  EXPECT_DOUBLE_EQ(info->GetLastAccessTimeUtc(), 43831.0);
  EXPECT_DOUBLE_EQ(info->GetLastWriteTimeUtc(), 43831.5);
  EXPECT_FALSE(info->IsReadOnly());
  Owned<TStream> s = info->OpenRead();
  ASSERT_TRUE(s);
  EXPECT_EQ(ReadAll(s.get()), "moved beach");
  EXPECT_TRUE(info->OpenWrite());

  info = QueryAccessFileInfo(FDir / "nothing.jpg", nullptr);
  // For a missing file there is an object as well; it keeps the name asked for and hands out no
  // stream, neither for reading nor for writing.
  ASSERT_TRUE(info);
  EXPECT_FALSE(info->Exists());
  EXPECT_EQ(info->GetFullName(), FDir / "nothing.jpg");
  EXPECT_FALSE(info->OpenRead());
  EXPECT_FALSE(info->OpenWrite());
}

TEST_F(FileAccessTest, AFileThatCannotBeOpenedIsReported) {
  if (::geteuid() == 0) GTEST_SKIP() << "permissions do not bind the super-user";
  const std::string name = FDir / "locked.jpg";
  WriteWholeFile(name, "x");
  ASSERT_EQ(::chmod(name.c_str(), 0), 0);
  std::vector<std::string> reports;
  // The reporter refers to the local vector, so it has to be removed before this test ends.
  SetFileAccessErrorReporter([&](const std::string& text) { reports.push_back(text); });
  EXPECT_FALSE(GetFileAccess()->GetFile(name, nullptr));
  // Taken back before the ASSERT below, which may leave the function early and would otherwise
  // leave the reporter pointing at a dead vector.
  SetFileAccessErrorReporter(nullptr);
  ASSERT_EQ(reports.size(), 1u);
  EXPECT_EQ(reports[0], "Die Datei \"" + name + "\" kann nicht zum Lesen geöffnet werden.");
}

TEST_F(FileAccessTest, HandlersRegisterOncePerClass) {
  Ref<IExtendableFileAccess> access = GetExtendableFileAccess();
  auto* impl = dynamic_cast<TFileAccess*>(access.get());
  const auto before = impl->HandlerClassNames();
  access->RegisterHandler(TFileSystemFileAccessHandler::StaticClass());
  access->RegisterHandler(TFileAccessHandler::StaticClass());  // abstract
  access->RegisterHandler(TPackager::StaticClass());           // not a handler
  // None of the three calls changes the list: the first class is already there, the others cannot
  // serve as handlers.
  EXPECT_EQ(impl->HandlerClassNames(), before);
  access->UnregisterHandler(TFileSystemFileAccessHandler::StaticClass());
  // The file is still on disk, but without this handler nobody opens it.
  EXPECT_FALSE(access->GetFile(FDir / "a.txt", nullptr));
  access->RegisterHandler(TFileSystemFileAccessHandler::StaticClass());
  // Registering again appends at the end, which keeps the packages in front.
  EXPECT_EQ(impl->HandlerClassNames().back(), "TFileSystemFileAccessHandler");
  EXPECT_TRUE(access->GetFile(FDir / "a.txt", nullptr));
}

namespace {
// A provider with one fixed folder, standing for an object that knows where its files are. A new
// list is made for each call, so callers may change theirs.
class TFolderObject : public Implements<TInterfacedObject, ISearchPathProvider> {
 public:
  explicit TFolderObject(std::string folder) : FFolder(std::move(folder)) {}
  Ref<IStringList> GetSearchPaths() override {
    Ref<IStringList> l(New<TInterfacedStringList>());
    l->Add(FFolder);
    return l;
  }
  std::string FFolder;
};
}  // namespace

TEST_F(FileAccessTest, SearchPathProviders) {
  Ref<ISearchPathProvider> object(New<TFolderObject>(FDir / "Nowhere"));
  const std::vector<std::string> extra = {FDir / "New/Pics", FDir / "photos"};
  Ref<ISearchPathProvider> provider = CreateExtendedSearchPathProvider(object.get(), extra);
  Ref<IStringList> paths = provider->GetSearchPaths();
  // The object's own folder comes first and the two extra ones follow.
  ASSERT_EQ(paths->GetCount(), 3);
  EXPECT_EQ(paths->Get(0), FDir / "Nowhere");
  EXPECT_EQ(paths->Get(2), FDir / "photos");
  // A null provider is accepted and adds nothing, which leaves the two extra folders.
  EXPECT_EQ(CreateExtendedSearchPathProvider(nullptr, extra)->GetSearchPaths()->GetCount(), 2);
  // The drive and folder of the name do not exist here; the last part is found in the third search
  // path.
  Ref<IFileInfo> info = QueryFileInfoWithSearchPaths("E:\\sea.png", provider.get());
  ASSERT_TRUE(info);
  EXPECT_TRUE(info->Exists());
  EXPECT_EQ(info->GetFullName(), FDir / "photos/sea.png");
  TFileAccessOptionsV1 options;
  FillOptionSearchPaths(provider.get(), &options);
  EXPECT_EQ(GetOptionSearchPaths(&options).size(), 3u);
  EXPECT_TRUE(FileAccessFileExists("E:\\sea.png", &options));
}

// Registered by its file name or handed over as an open packager (the distributable saver's
// way: a show's pictures and music load on worker threads), a package's windows never share a
// file position.
TEST_F(FileAccessTest, EntriesOfARegisteredPackageReadOnManyThreadsAtOnce) {
  Bytes big(200000);
  // The pattern repeats after 251 bytes, which does not divide the 1000-byte reads below, so a
  // piece taken from a neighbouring position differs from the expected one.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<uint8_t>(i % 251);
  WriteWholeFile(FDir / "big.bin", big);
  for (const bool open : {false, true}) {
    SCOPED_TRACE(open ? "an open packager" : "by file name");
    const std::string exe = FDir / (open ? "open.exe" : "named.exe");
    WriteWholeFile(exe, Bytes(100, 1));
    {
      // The writer lives in its own block, so it is closed and destroyed before the package is
      // opened for reading.
      TPackager p;
      ASSERT_TRUE(p.CreateExePackage(exe));
      ASSERT_TRUE(p.AddFile(FDir / "big.bin", NewOwned<TPackageFileListItem>("big.bin")));
      ASSERT_TRUE(p.AddFile(FDir / "a.txt", NewOwned<TPackageFileListItem>("a.txt")));
      ASSERT_TRUE(p.ClosePackage());
    }
    Ref<IPackageFileAccess> packages = Query<IPackageFileAccess>(GetFileAccess());
    if (open) {
      Owned<TPackager> packager(New<TPackager>());
      ASSERT_TRUE(packager->OpenEXEPackage(exe));
      // Registered under the program file's path, so both rounds use the same entry names.
      ASSERT_TRUE(packages->AddPackage(std::move(packager), exe));
    } else {
      ASSERT_TRUE(packages->AddEXEPackage(exe));
    }
    // The workers count their failures in an atomic, and the main thread checks the sum once.
    std::atomic<int> wrong{0};
    auto reader = [&](const char* name, const Bytes& expected) {
      for (int round = 0; round < 20; ++round) {
        Owned<TStream> s = GetFileAccess()->GetFile(exe + "|" + name, nullptr);
        if (!s) {
          ++wrong;
          continue;
        }
        Bytes got;
        uint8_t buf[1000];
        // A read may return less than the buffer holds, so the loop goes on until nothing more
        // comes.
        for (int32_t n; (n = s->Read(buf, sizeof buf)) > 0;) got.insert(got.end(), buf, buf + n);
        if (got != expected) ++wrong;
      }
    };
    // Two threads read the same entry and the third another one, so both kinds of sharing occur.
    // The expected bytes are copied into each thread.
    std::thread t1(reader, "big.bin", big), t2(reader, "a.txt", Bytes(B().Chars("hello"))),
        t3(reader, "big.bin", big);
    // The workers use locals by reference, so all must be joined before the loop body ends.
    t1.join(), t2.join(), t3.join();
    EXPECT_EQ(wrong.load(), 0);
  }
}

// The distributable saver's way with a show of many pictures: the open packager of a program
// file handed to the file access, the entries named in folders with German letters, read by
// several threads at once as the player's preparation workers, its music and its look-ups read
// them: through a window of the file access, through a file information's OpenRead, and their
// existence and size asked between the reads; each read in pieces of changing sizes with a jump
// back. Every read gives the entry's own bytes. Names match with a to z in either case, other
// letters (umlauts, ß) only as they are written.
TEST_F(FileAccessTest, ManyEntriesWithGermanNamesReadOnManyThreadsAtOnce) {
  const std::string exe = FDir / "Straßen.scr";
  WriteWholeFile(exe, Bytes(4096, 0x7F));
  constexpr int kEntries = 40;
  std::vector<std::string> names;
  // Entry i has its name and content at the same index. The sizes are 1000 + (i * 37411) % 400000:
  // entry 1 has 38411 bytes, and entry 11 wraps round to 12521.
  std::vector<Bytes> contents;
  {
    TPackager p;
    ASSERT_TRUE(p.CreateExePackage(exe));
    for (int i = 0; i < kEntries; ++i) {
      char name[64];
      // Odd entries get the first name and even ones the second, so number 0101 is a "Straße
      // Größe" and 0100 an "Übergröße Öl".
      std::snprintf(name, sizeof name, "Fennick/Fonts/%s %04d.jpg", i % 2 ? "Straße Größe" : "Übergröße Öl", 100 + i);
      // From a kilobyte to 400 KB: below, across and beyond a file stream's buffer.
      Bytes b(static_cast<std::size_t>(1000 + (i * 37411) % 400000));
      // The entry number goes into the seed, so the entries hold different bytes and a mix-up
      // between them is noticed.
      uint32_t x = 2166136261u ^ static_cast<uint32_t>(i);
      for (uint8_t& c : b) {
        x = x * 1664525u + 1013904223u;
        // The top byte is taken because the low bits of such a generator repeat after a short
        // period.
        c = static_cast<uint8_t>(x >> 24);
      }
      const std::string source = FDir / ("source" + std::to_string(i));
      WriteWholeFile(source, b);
      ASSERT_TRUE(p.AddFile(source, NewOwned<TPackageFileListItem>(name)));
      names.push_back(name);
      contents.push_back(std::move(b));
    }
    ASSERT_TRUE(p.ClosePackage());
  }
  Owned<TPackager> packager(New<TPackager>());
  ASSERT_TRUE(packager->OpenEXEPackage(exe));
  ASSERT_TRUE(Query<IPackageFileAccess>(GetFileAccess())->AddPackage(std::move(packager), exe));

  // Spellings: the a to z letters in either case find the entry; a changed umlaut or ß does not.
  const struct {
    // Holds the entry name to ask for, not the entry's bytes.
    std::string content;
    bool found;
  } spellings[] = {
      {"fennick/FONTS/STRAßE GRößE 0101.jpg", true},    {"Fennick/Fonts/Straße Größe 0101.JPG", true},
      {"Fennick/Fonts/STRASSE GRÖSSE 0101.jpg", false}, {"Fennick/Fonts/Straße GRÖßE 0101.jpg", false},
      {"Fennick/Fonts/übergröße öl 0100.jpg", false},
  };
  for (const auto& c : spellings) {
    EXPECT_EQ(FileAccessFileExists(exe + "|" + c.content, nullptr), c.found) << c.content;
    Owned<TStream> s = GetFileAccess()->GetFile(exe + "|" + c.content, nullptr);
    EXPECT_EQ(static_cast<bool>(s), c.found) << c.content;
    if (s) {
      // The spellings that are found all name number 0101, which is entry 1.
      EXPECT_EQ(s->GetSize(), static_cast<int64_t>(contents[1].size()));
    }
  }

  std::mutex failuresLock;
  std::vector<std::string> failures;
  const auto fail = [&](const std::string& Text) {
    std::lock_guard<std::mutex> hold(failuresLock);
    // The cap keeps the report readable when one fault makes many reads fail.
    if (failures.size() < 20) failures.push_back(Text);
  };
  const auto reader = [&](int Thread) {
    // The seed depends on the thread number alone, so each thread repeats its choices in every
    // run, though their interleaving differs.
    uint32_t x = 7919u * static_cast<uint32_t>(Thread + 1);
    const auto next = [&](uint32_t Below) {
      x = x * 1664525u + 1013904223u;
      // The shift drops the weak low bits. Below must not be zero, as it is the divisor.
      return (x >> 8) % Below;
    };
    for (int round = 0; round < 50; ++round) {
      const int i = static_cast<int>(next(kEntries));
      const Bytes& want = contents[static_cast<std::size_t>(i)];
      // Every third round asks in upper case. Just a to z change, so the umlauts stay as written
      // and the name still matches; the extension then comes back as ".JPG".
      const std::string name = exe + "|" + (round % 3 == 2 ? platform::UpperCaseAscii(names[i]) : names[i]);
      Owned<TStream> s;
      // Even rounds open the entry directly, odd rounds through a file information object, so both
      // ways run against each other.
      if (round % 2 == 0) {
        TFileAccessOptionsV1 options;
        s = GetFileAccess()->GetFile(name, &options);
        if (options.OriginalFileExtension != ".jpg" && options.OriginalFileExtension != ".JPG")
          fail(name + ": extension " + options.OriginalFileExtension);
      } else {
        Ref<IFileInfo> info = QueryAccessFileInfo(name, nullptr);
        if (!info || !info->Exists() || info->GetLength() != static_cast<int64_t>(want.size())) {
          fail(name + ": no information");
          continue;
        }
        s = info->OpenRead();
      }
      if (!FileAccessFileExists(name, nullptr)) fail(name + ": does not exist");
      if (!s || s->GetSize() != static_cast<int64_t>(want.size())) {
        fail(name + ": no stream of its size");
        continue;
      }
      Bytes got(want.size());
      std::size_t at = 0;
      while (at < got.size()) {
        // Pieces run from 1 to 70000 bytes, cut to what is still missing so that the buffer is not
        // overrun.
        const auto n = static_cast<int32_t>(std::min<std::size_t>(1 + next(70000), got.size() - at));
        const int32_t read = s->Read(got.data() + at, n);
        // Leaves the loop on an early end; at then falls short of the size and is reported after
        // it.
        if (read <= 0) break;
        at += static_cast<std::size_t>(read);
        // True just for the piece that crosses the middle. With 38411 bytes the middle is 19205,
        // so a piece from 15000 to 30000 triggers the jump back and later ones do not.
        if (at > got.size() / 2 && at - static_cast<std::size_t>(read) <= got.size() / 2) {
          // Back to a place read before, and that piece again.
          const std::size_t back = next(static_cast<uint32_t>(at));
          // The position drawn lies below at, so there is at least one byte to read again, and the
          // whole piece lies in the part already read.
          Bytes again(std::min<std::size_t>(at - back, 5000));
          s->SetPosition(static_cast<int64_t>(back));
          s->ReadBuffer(again.data(), static_cast<int32_t>(again.size()));
          if (!std::equal(again.begin(), again.end(), got.begin() + static_cast<std::ptrdiff_t>(back)))
            fail(name + ": other bytes read again at " + std::to_string(back));
          // Returns to where the forward reading stopped; without it the next piece would hold
          // bytes from further back.
          s->SetPosition(static_cast<int64_t>(at));
        }
      }
      if (at != got.size() || got != want) fail(name + ": other bytes (" + std::to_string(at) + " read)");
    }
  };
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) threads.emplace_back(reader, t);
  for (std::thread& t : threads) t.join();
  // Read without the lock, which is fine once all threads have been joined. Comparing with an
  // empty list prints the collected texts on failure.
  EXPECT_EQ(failures, std::vector<std::string>{});
}

}  // namespace test_file_access
