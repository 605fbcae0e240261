/*
 * Checks that single entries can be read out of a KFP container and out of the program's
 * resources, both directly through TFileDecrypter and through the general file access. The fixture
 * writes a small container into a temporary folder and notes the stream position of each entry,
 * which a virtual name later carries so that the entry can be found again. A name starting with a
 * question mark leads to a container entry and one starting with *resource to a resource. The
 * handlers for both must be registered before the file access is asked for such names.
 */
#include <gtest/gtest.h>

#include "FileTestUtil.h"
#include "StreamTestUtil.h"
#include "core/InterfaceFactory.h"
#include "platform/ResourceStore.h"
#include "streams/files/FileDecrypter.h"
#include "streams/files/ResourceFileAccess.h"

void qb_resources_qb_streams_tests_RCDATA();

namespace test_protected_files {

using namespace qb;
using namespace qb::test;

namespace {

// Sizes the string first, then rewinds, so the result does not depend on where the stream stood.
// An empty stream gives an empty string through a read of zero bytes. The size is narrowed to 32
// bits for the read, which is enough for the few bytes used here.
std::string ReadAll(TStream* s) {
  std::string r(static_cast<std::size_t>(s->GetSize()), '\0');
  s->SetPosition(0);
  s->ReadBuffer(r.data(), static_cast<int32_t>(r.size()));
  return r;
}

struct TContainerEntry {
  std::string ext;  // without dot
  std::string data;
  // Entries of this default type are the ones the decrypter hands out. The fixture gives one entry
  // another type so that there is a chunk that must be refused.
  uint32_t type = KFP_CHUNK_FILE;
};

// Writes a container as the build's writer does; answers the positions of the entries.
std::vector<int64_t> WriteContainer(const std::string& name, const std::vector<TContainerEntry>& entries,
                                    int32_t version = KFP_FILE_FORMAT_VERSION, int32_t format = KFP_FORMAT) {
  std::vector<int64_t> positions;
  TKVFFileWinTypes kvf(name, ssStreamCreate);
  // Format and version are parameters so that a test can write a container with one wrong header
  // value and the rest intact.
  kvf.SetFormat(format);
  kvf.SetFileFormatVersion(version);
  for (const auto& e : entries) {
    // Taken before BeginChunk, so the position is that of the chunk itself and not of the data
    // inside it. A virtual name needs exactly this number; three bytes further on the reader
    // already raises an error.
    positions.push_back(kvf.GetStreamPosition());
    kvf.BeginChunk(e.type);
    // The order inside a chunk is extension, kind byte, data. The extension goes in converted, and
    // the reader is expected to give it back in plain form, "jpg" for the first entry.
    kvf.WriteString(ConvertStoredName(e.ext));
    kvf.WriteByte(efSingleFile);
    kvf.WriteData(e.data.data(), static_cast<int32_t>(e.data.size()));
    kvf.EndChunk();
  }
  kvf.Close();
  return positions;
}

// Gives each test its own container media/show.kfp with four entries. Index 1 has no data and
// index 2 has a foreign chunk type, so the tests can address the normal, the empty and the refused
// case by index.
class ProtectedFiles : public ::testing::Test {
 protected:
  void SetUp() override {
    // The program adds these two handlers to the file access (src/app); the tests do the same.
    Ref<IExtendableFileAccess> access = GetExtendableFileAccess();
    access->RegisterHandler(TEncryptedFileAccessHandler::StaticClass());
    access->RegisterHandler(TResourceFileAccessHandler::StaticClass());
    std::filesystem::create_directories(FDir / "media");
    Positions = WriteContainer(FDir / "media/show.kfp",
                               {{"jpg", "JPEG bytes"}, {"mp3", ""}, {"txt", "other", 0x202}, {"png", "PNG!"}});
  }
  // Declared first, so the units are up before SetUp asks for the file access and go down after
  // the other members are destroyed.
  UnitScope FUnits{&InterfaceFactoryUnit, &PackagerUnit, &FileAccessUnit};
  TempDir FDir;
  // In the order of the entries above: 0 is jpg, 1 mp3, 2 txt, 3 png.
  std::vector<int64_t> Positions;
};

}  // namespace

// Letters move by 13 places and digits by 5, half of their range each, so a second pass restores
// the text: "abc123.JPG" becomes "nop678.WCT" and back. Punctuation and bytes above ASCII stay,
// which keeps the length unchanged.
TEST(StoredNames, ConversionIsItsOwnInverseAndAddsNoQuestionMark) {
  const std::string samples[] = {"", "show.kfp", "C:\\Media\\Urlaub 2009\\show.kfp", "1234567890", ".JPG",
                                 "\xC3\x84rger \xE2\x82\xAC.png", "a?b", "../x/y_z-~!"};
  for (const std::string& s : samples) {
    const std::string stored = ConvertStoredName(s);
    EXPECT_EQ(ConvertStoredName(stored), s);
    // The question mark separates the parts of a virtual name. If the conversion produced or lost
    // one, the name would be split in the wrong places.
    EXPECT_EQ(stored.find('?') != std::string::npos, s.find('?') != std::string::npos) << s;
    EXPECT_EQ(stored.size(), s.size());
  }
  EXPECT_EQ(ConvertStoredName("abc123.JPG"), "nop678.WCT");
  EXPECT_EQ(ConvertStoredName("\xC3\x84"), "\xC3\x84") << "UTF-8 stays";
}

// Runs building and parsing against each other, then parses fixed names. "?p?678?.wct" stands for
// container "c", position 123 and extension ".jpg", because the parts are written in converted
// form.
TEST(StoredNames, VirtualNames) {
  std::string container, ext;
  int64_t offset = -1;
  ASSERT_TRUE(ParseVirtualFilename(MakeVirtualFilename("media\\show.kfp", 1234, ".jpg"), container, offset, ext));
  EXPECT_EQ(container, "media\\show.kfp");
  EXPECT_EQ(offset, 1234);
  EXPECT_EQ(ext, ".jpg");
  const struct {
    std::string name;
    bool parses;
  } cases[] = {
      {"?p?678?.wct", true},
      {"p?678?.wct", false},
      {"", false},
      {"?p?abc?.wct", false},   // not a number
      {"?p?-5?.wct", false},    // negative
      {"?p??.wct", false},      // empty
      {"?p?" + ConvertStoredName("99999999999999999999") + "?.jpg", false},  // beyond 64 bits
      {"?p", false},
      {"?p?5", true},           // no extension
  };
  for (const auto& c : cases) EXPECT_EQ(ParseVirtualFilename(c.name, container, offset, ext), c.parses) << c.name;
  EXPECT_EQ(GetOriginalFileExtension("?p?678?.wct"), ".jpg");
  EXPECT_EQ(GetOriginalFileExtension("C:\\Pics\\a.png"), ".png");
  EXPECT_EQ(GetOriginalFileExtension("?p?x?.wct"), ".wct") << "no virtual name: the name's own extension";
}

// Reads each entry in two ways that must agree: the static GetStream, which is given the file
// name, and GetFileStream on a decrypter that is already open. That decrypter keeps its container
// open during the static calls, so both must be able to read the same file at once.
TEST_F(ProtectedFiles, EntriesHoldExactlyTheirData) {
  std::string ext;
  const struct {
    int index;
    const char* data;
    const char* ext;
  } cases[] = {{0, "JPEG bytes", "jpg"}, {1, "", "mp3"}, {3, "PNG!", "png"}};
  TFileDecrypter open(FDir / "media/show.kfp");
  for (const auto& c : cases) {
    Owned<TStream> s = TFileDecrypter::GetStream(FDir / "media/show.kfp", Positions[c.index], ext);
    ASSERT_TRUE(s);
    EXPECT_EQ(ReadAll(s.get()), c.data);
    EXPECT_EQ(ext, c.ext);
    Owned<TPartialStream> w = open.GetFileStream(Positions[c.index], ext);
    ASSERT_TRUE(w);
    EXPECT_EQ(ReadAll(w.get()), c.data);
  }
  // A refused chunk type is answered with null, not with an exception.
  EXPECT_FALSE(open.GetFileStream(Positions[2], ext)) << "a chunk of another type";
}

TEST_F(ProtectedFiles, ThroughTheFileAccess) {
  Ref<IFileAccess> access = GetFileAccess();
  TFileAccessOptionsV1 options;
  options.SearchPaths = {FDir / "media"};
  // The folder in this name is not where the container lies. The entry is still found, because
  // show.kfp is looked for in the search paths.
  const std::string name = MakeVirtualFilename("C:\\Build\\show.kfp", Positions[3], ".png");
  Owned<TStream> s = access->GetFile(name, &options);
  ASSERT_TRUE(s);
  EXPECT_EQ(ReadAll(s.get()), "PNG!");
  // GetFile writes the extension back into the caller's options, in plain form and with its dot.
  EXPECT_EQ(options.OriginalFileExtension, ".png");
  EXPECT_TRUE(access->FileExists(name, &options));
  EXPECT_FALSE(access->FileExists(name, nullptr)) << "the container is found only through the search paths";

  Ref<IFileInfo> info = QueryAccessFileInfo(name, &options);
  ASSERT_TRUE(info);
  EXPECT_TRUE(info->Exists());
  // The length is that of the entry, the four bytes of "PNG!", not that of the container around
  // it.
  EXPECT_EQ(info->GetLength(), 4);
  EXPECT_EQ(info->GetName(), name);
  EXPECT_EQ(info->GetExtension(), ".png");
  EXPECT_TRUE(info->IsReadOnly());
  s = info->OpenRead();
  ASSERT_TRUE(s);
  EXPECT_EQ(ReadAll(s.get()), "PNG!");
}

TEST_F(ProtectedFiles, DamagedNamesAndContainers) {
  Ref<IFileAccess> access = GetFileAccess();
  TFileAccessOptionsV1 options;
  options.SearchPaths = {FDir / "media"};
  // The size is the first position behind the last byte, so the names below probe the exact end, a
  // point far beyond it and the very beginning of the file.
  const int64_t size = static_cast<int64_t>(std::filesystem::file_size(FDir / "media/show.kfp"));
  // Names that answer nil and never raise.
  for (const std::string& name :
       {std::string("?") + ConvertStoredName("show.kfp") + "?abc?.jpg", std::string("?") + ConvertStoredName("show.kfp") + "?-1?.jpg",
        MakeVirtualFilename("show.kfp", size, ".jpg"), MakeVirtualFilename("show.kfp", size + 1000, ".jpg"),
        MakeVirtualFilename("show.kfp", 0, ".jpg"), MakeVirtualFilename("missing.kfp", Positions[0], ".jpg"),
        MakeVirtualFilename("show.kfp", Positions[2], ".txt")}) {
    EXPECT_FALSE(access->GetFile(name, &options)) << name;
    EXPECT_FALSE(access->FileExists(name, &options)) << name;
    EXPECT_FALSE(QueryAccessFileInfo(name, &options)->Exists()) << name;
  }
  // A position inside the container that holds no chunk raises the chunked stream's error.
  EXPECT_THROW(access->GetFile(MakeVirtualFilename("show.kfp", Positions[0] + 3, ".jpg"), &options), EKVFError);
  // A file that is no container, or one of an old version, raises its own error.
  WriteContainer(FDir / "media/old.kfp", {{"jpg", "x"}}, 256);
  // Here the version is current and the format differs, while old.kfp has it the other way round,
  // so each header value is checked alone.
  WriteContainer(FDir / "media/other.kfp", {{"jpg", "x"}}, KFP_FILE_FORMAT_VERSION, 0x510);
  WriteWholeFile(FDir / "media/junk.kfp", std::string(100, 'j'));
  for (const char* file : {"old.kfp", "other.kfp", "junk.kfp"}) {
    const std::string name = MakeVirtualFilename(file, 32, ".jpg");
    // Written out instead of EXPECT_THROW because the message with the file's path is compared
    // too. ADD_FAILURE is reached when nothing was thrown.
    try {
      access->GetFile(name, &options);
      ADD_FAILURE() << file;
    } catch (const EFileDecrypterError& e) {
      EXPECT_EQ(std::string(e.what()), "Keine KFP-Datei oder falsche Version (" + FDir / "media/" + file + ")");
    }
    // The query turns the same error into an info object that reports a file that does not exist.
    EXPECT_FALSE(QueryAccessFileInfo(name, &options)->Exists()) << file;
    EXPECT_THROW(TFileDecrypter(FDir / "media" + "/" + file), EFileDecrypterError);
  }
}

TEST(ResourceNames, Parsing) {
  // Leading blanks, upper or lower case of the keyword, a doubled backslash and a part without '='
  // do no harm. The type is turned to upper case.
  TResourceFilename r = ParseResourceFilename("  *RESOURCE\\\\type=png\\name=LOGO=DE.PNG\\junk\\modulehandle=abc");
  EXPECT_TRUE(r.Valid);
  EXPECT_EQ(r.Type, "PNG");
  EXPECT_EQ(r.Name, "LOGO=DE.PNG") << "a value keeps its own '='";
  EXPECT_EQ(r.ModuleHandle, HInstance()) << "no number: the program's own module";
  EXPECT_EQ(ResourceTypeFromName(r.Type), 10);
  // The handle comes after the module name here and still loses, so the order of the parts does
  // not decide.
  r = ParseResourceFilename("*resource\\ModuleName=no-such.dll\\ModuleHandle=4096\\Type=rt_bitmap\\Name=x");
  EXPECT_EQ(r.ModuleHandle, HInstance()) << "a module name that is not loaded overrides the handle";
  EXPECT_EQ(ResourceTypeFromName(r.Type), 2);
  EXPECT_EQ(ParseResourceFilename("*resource\\modulehandle=4096").ModuleHandle, 4096u);
  EXPECT_FALSE(ParseResourceFilename("resource\\name=x").Valid);
  // Unknown and empty type names fall back to 10, the number of RT_RCDATA, which is why "PNG" gave
  // 10 above.
  const struct {
    const char* name;
    int32_t type;
  } types[] = {{"RT_ANICURSOR", 21}, {"RT_VXD", 20}, {"RT_GROUP_ICON", 14}, {"RT_RCDATA", 10}, {"", 10}, {"JPEG", 10}};
  for (const auto& t : types) EXPECT_EQ(ResourceTypeFromName(t.name), t.type) << t.name;
}

TEST_F(ProtectedFiles, ResourcesThroughTheFileAccess) {
  // Static, so the bytes stay valid after the test even if the store keeps the pointer.
  static const unsigned char logo[] = {0x89, 'P', 'N', 'G'};
  platform::ResourceStore::Instance().Add(HInstance(), "RCDATA", "KELVARONSENDERLOGO_DE.PNG", logo, sizeof logo);
  qb_resources_qb_streams_tests_RCDATA();
  Ref<IFileAccess> access = GetFileAccess();
  TFileAccessOptionsV1 options;
  // The resource was added under RCDATA and is found with type PNG, since that type falls back to
  // RCDATA.
  const std::string name = " *RESOURCE\\type=PNG\\name=KELVARONSENDERLOGO_DE.PNG";
  Owned<TStream> s = access->GetFile(name, &options);
  ASSERT_TRUE(s);
  EXPECT_EQ(ReadAll(s.get()), std::string("\x89PNG"));
  EXPECT_EQ(options.OriginalFileExtension, ".PNG");
  Ref<IFileInfo> info = QueryAccessFileInfo(name, nullptr);
  ASSERT_TRUE(info && info->Exists());
  EXPECT_EQ(info->GetLength(), 4);
  EXPECT_EQ(info->GetName(), "KELVARONSENDERLOGO_DE.PNG");
  EXPECT_GT(info->GetLastWriteTimeUtc(), 0);
  s = access->GetFile("*resource\\name=TINY_RESOURCE", nullptr);  // embedded at build time
  ASSERT_TRUE(s);
  EXPECT_EQ(ReadAll(s.get()).substr(0, 10), "Quillborne");
  EXPECT_FALSE(access->GetFile("*resource\\name=NOPE", nullptr));
  // The resource exists, but under another type, and the type is part of the look-up.
  EXPECT_FALSE(access->FileExists("*resource\\type=RT_BITMAP\\name=TINY_RESOURCE", nullptr));
  EXPECT_FALSE(QueryAccessFileInfo("*resource\\name=NOPE", nullptr)->Exists());
}

TEST_F(ProtectedFiles, EveryNameKindHasExactlyOneHandler) {
  TPackageFileAccessHandler package;
  TFileSystemFileAccessHandler fileSystem;
  TEncryptedFileAccessHandler container;
  TResourceFileAccessHandler resource;
  // The position in this array is the handler number used in the cases below, so both must change
  // together.
  TFileAccessHandler* handlers[] = {&package, &fileSystem, &container, &resource};
  const struct {
    const char* name;
    int handler;
  } cases[] = {
      {"photos\\beach.jpg", 1}, {"pk|a.jpg", 0},         {"|a.jpg", 0},
      {"?c?123?.jpg", 2},       {"*RESOURCE\\name=X", 3}, {" *resource\\name=X", 3},
      {"/home/u/a.jpg", 1},     {"C:\\Old\\a.jpg", 1},   {"\\\\server\\share\\a.jpg", 1},
  };
  // Each name is offered to all four handlers. A name claimed by two would depend on their order,
  // and one claimed by none could not be opened.
  for (const auto& c : cases)
    for (int h = 0; h < 4; ++h) EXPECT_EQ(handlers[h]->CanHandle(c.name), h == c.handler) << c.name << " " << h;
  // The program's order of the four handlers is checked with its wiring (tests/app).
}

}  // namespace test_protected_files
