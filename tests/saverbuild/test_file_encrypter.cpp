#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>

#include "saverbuild/FileEncrypter.h"
#include "common/ByteBuilder.h"
#include "common/TempFolders.h"

namespace test_file_encrypter {

using namespace qb;
using namespace qb::test;
namespace fs = std::filesystem;

namespace {

Bytes ReadAll(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return Bytes(std::istreambuf_iterator<char>(in), {});
}
void WriteText(const fs::path& p, const std::string& s) {
  std::ofstream out(p, std::ios::binary | std::ios::trunc);
  out << s;
}
int32_t I32At(const Bytes& b, std::size_t at) {
  return static_cast<int32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24);
}

TEST(FileEncrypter, ContainerLayoutOfTwoFiles) {
  TempDir dir;
  WriteText(dir.Path() / "photo.jpg", "JPEGDATA");
  WriteText(dir.Path() / "x.", "xyz");
  const fs::path kfp = dir.Path() / "show.kfp";
  int64_t first = -1, second = -1;
  {
    TFileEncrypter enc(kfp.string());
    ASSERT_TRUE(enc.EncryptFile((dir.Path() / "photo.jpg").string(), efSingleFile, first));
    ASSERT_TRUE(enc.EncryptFile((dir.Path() / "x.").string(), efNone, second));
    EXPECT_EQ(enc.Count(), 2);
  }
  const Bytes b = ReadAll(kfp);
  ASSERT_GE(b.size(), 32u);
  EXPECT_EQ(std::string(b.begin(), b.begin() + 4), "KVRF");
  EXPECT_EQ(I32At(b, 12), 0x503);  // format
  EXPECT_EQ(I32At(b, 16), 2);      // chunks
  EXPECT_EQ(I32At(b, 20), 0x101);  // file-format version

  // First chunk right after the header: its extension in the stored form ("jpg" turned),
  // the kind, the bytes.
  EXPECT_EQ(first, 32);
  const std::string stored = ConvertStoredName("jpg");
  const Bytes chunk1 = ByteBuilder()
                           .Chars("CHNK")
                           .I32(0x201)
                           .I32(12 + 4 + 3 + 3 + 1 + 8)
                           .Str(stored)
                           .U8(efSingleFile)
                           .Chars("JPEGDATA")
                           .v;
  ASSERT_GE(b.size(), 32 + chunk1.size());
  EXPECT_EQ(Bytes(b.begin() + 32, b.begin() + 32 + static_cast<long>(chunk1.size())), chunk1);
  EXPECT_NE(stored, "jpg");  // kept scrambled in the file

  // The second follows at once; "x." stores an empty extension: count 3 and the mark.
  EXPECT_EQ(second, 32 + static_cast<int64_t>(chunk1.size()));
  const Bytes chunk2 = ByteBuilder().Chars("CHNK").I32(0x201).I32(12 + 7 + 1 + 3).Str("").U8(efNone).Chars("xyz").v;
  EXPECT_EQ(Bytes(b.begin() + second, b.end()), chunk2);

  // The reader of the file-access layer opens both entries.
  TFileDecrypter dec(kfp.string());
  std::string ext;
  Owned<TPartialStream> s = dec.GetFileStream(first, ext);
  ASSERT_TRUE(s);
  EXPECT_EQ(ext, "jpg");
  std::string data(static_cast<std::size_t>(s->GetSize()), '\0');
  s->ReadBuffer(data.data(), static_cast<int32_t>(data.size()));
  EXPECT_EQ(data, "JPEGDATA");
}

// A failed store leaves the container exactly as it was: no provisional header, no partial
// bytes, and the next file is stored where the failed one would have begun.
TEST(FileEncrypter, FailedStoreLeavesNoPartialChunk) {
  TempDir dir;
  WriteText(dir.Path() / "a.png", "PNG");
  // Too large for a chunk: a sparse file one byte short of the chunk limit (no disk space used).
  const fs::path huge = dir.Path() / "huge.avi";
  {
    const int fd = ::open(huge.c_str(), O_CREAT | O_WRONLY | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, KFP_MAX_CHUNK_LENGTH - 20), 0);
    ::close(fd);
  }
  // A source that opens but fails while it is read (a folder with a size but no bytes).
  const fs::path folder = dir.Path() / "folder.jpg";
  fs::create_directory(folder);
  WriteText(folder / "inner", std::string(100, 'q'));

  const fs::path kfp = dir.Path() / "c.kfp";
  TFileEncrypter enc(kfp.string());
  int64_t pos = -1;
  ASSERT_TRUE(enc.EncryptFile((dir.Path() / "a.png").string(), efSingleFile, pos));
  const int64_t end = pos + 12 + 7 + 3 + 1 + 3;

  struct Case {
    fs::path file;
  } cases[] = {{huge}, {folder}, {dir.Path() / "missing.jpg"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.string());
    int64_t p = -1;
    EXPECT_FALSE(enc.EncryptFile(c.file.string(), efSingleFile, p));
    EXPECT_EQ(p, -1);
    EXPECT_EQ(enc.Count(), 1);
  }
  ASSERT_TRUE(enc.EncryptFile((dir.Path() / "a.png").string(), efSingleFile, pos));
  EXPECT_EQ(pos, end);
  enc.Close();
  const Bytes b = ReadAll(kfp);
  EXPECT_EQ(static_cast<int64_t>(b.size()), end + (end - 32));
  EXPECT_EQ(I32At(b, 16), 2);
}

TEST(FileEncrypter, CreateRaisesForAFolderThatDoesNotExist) {
  TempDir dir;
  EXPECT_THROW(TFileEncrypter((dir.Path() / "no" / "c.kfp").string()), Exception);
}

}  // namespace

}  // namespace test_file_encrypter
