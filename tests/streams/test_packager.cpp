/*
 * Checks the package writer and reader, TPackager, against packages spelled out byte by byte and
 * against damaged, truncated or refused data. The builders at the top fix the layout: a 32-byte
 * header, a chunk of file data and a list chunk naming it. Writing tests compare finished bytes
 * with that layout, while reading tests alter single bytes or rebuild the list chunk. A package is
 * finished by ClosePackage, so files are compared or reopened after that call. The last tests
 * compare the name look-up of TFileList with a plain walk of the list.
 */
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <random>
#include <string>
#include <vector>

#include "FileTestUtil.h"
#include "StreamTestUtil.h"
#include "streams/files/Packager.h"

namespace test_packager {

using namespace qb;
using namespace qb::test;

namespace {

// FUnits is declared before FDir and so is destroyed after it; both outlive the packagers and
// streams local to a test body.
class Packages : public ::testing::Test {
 protected:
  UnitScope FUnits{&PackagerUnit};
  TempDir FDir;
};

// The rewind makes the result independent of where an earlier reader left the position. The stream
// must not be null, and its size must fit an int32_t count.
std::string Text(TStream* s) {
  std::string r(static_cast<std::size_t>(s->GetSize()), '\0');
  s->SetPosition(0);
  s->ReadBuffer(r.data(), static_cast<int32_t>(r.size()));
  return r;
}

// The package of one file "a.txt" = "hello", byte for byte.
Bytes OneFilePackage() {
  // A chunk's length counts its own 12-byte header: 12 + 5 = 17 for the data. The list chunk is 12
  // + 4 + 23 for the class name + 32 for the entry = 71, and 32 + 17 + 71 gives the header's 120.
  // The entry's 32 includes its own four bytes, while the string lengths 23 and 8 count the three
  // marker bytes but not themselves. The start 44 is 32 + 12, the first data byte.
  return B()
      .Header(120, 0x00010002, 0x510, 2, 256, 120)
      .Chars("CHNK").I32(257).I32(17).Chars("hello")
      .Chars("CHNK").I32(256).I32(71)
      .I32(23).Raw({0xEF, 0xBB, 0xBF}).Chars("TPackageFileListItem")
      .I32(32).I64(44).I64(5).I32(8).Raw({0xEF, 0xBB, 0xBF}).Chars("a.txt");
}

// A list chunk (at the end of a package) whose entry sub-chunk holds the given bytes.
B ListChunk(const Bytes& entry, const std::string& cls = "TPackageFileListItem") {
  B b;
  // Lengths are computed from the parts, so a longer, shorter or misnamed entry still sits in a
  // chunk that agrees with itself. The 28-byte entry of a.txt gives 12 + 4 + 3 + 20 + 4 + 28 = 71,
  // as in OneFilePackage.
  b.Chars("CHNK").I32(256).I32(static_cast<int64_t>(12 + 4 + 3 + cls.size() + 4 + entry.size()));
  b.I32(static_cast<int64_t>(3 + cls.size())).Raw({0xEF, 0xBB, 0xBF}).Chars(cls);
  b.I32(static_cast<int64_t>(4 + entry.size()));
  b.v.insert(b.v.end(), entry.begin(), entry.end());
  return b;
}

// The total size is derived from the chunks, but numChunks is taken as given and must match them
// if the package is meant to open.
Bytes PackageWith(const Bytes& chunks, int32_t numChunks, int32_t format = 0x510) {
  B b;
  b.Header(static_cast<int32_t>(32 + chunks.size()), 0x00010002, format, numChunks, 256,
           static_cast<int64_t>(32 + chunks.size()));
  b.v.insert(b.v.end(), chunks.begin(), chunks.end());
  return b;
}

}  // namespace

TEST_F(Packages, OneFileIsWrittenByteForByte) {
  TMemoryStream source, package;
  // No rewind follows the write, so the byte comparison holds only if AddStream takes the whole
  // source, whatever its position.
  source.WriteBuffer("hello", 5);
  TPackager p;
  ASSERT_TRUE(p.CreatePackage(&package));
  EXPECT_EQ(p.Mode(), pmCreatePackage);
  ASSERT_TRUE(p.AddStream(&source, NewOwned<TPackageFileListItem>("a.txt")));
  ASSERT_TRUE(p.ClosePackage());
  EXPECT_EQ(p.Mode(), pmNone);
  EXPECT_EQ(Contents(package), OneFilePackage());
}

TEST_F(Packages, ReadingOverShortReadsFindsEntriesIgnoringCaseOfAToZ) {
  TShortReadStream s(OneFilePackage());
  TPackager p;
  ASSERT_TRUE(p.OpenPackage(&s));
  EXPECT_EQ(p.Mode(), pmReadPackage);
  ASSERT_EQ(p.Files().Count(), 1);
  EXPECT_EQ(p.Files().First()->StartPos, 44);
  EXPECT_EQ(Text(p.GetFile("A.TXT").get()), "hello");
  // The literal 0 is an index here; index 1, one past the last entry, gives an empty handle.
  EXPECT_EQ(Text(p.GetFile(0).get()), "hello");
  EXPECT_FALSE(p.GetFile(1));
  EXPECT_FALSE(p.GetFile("b.txt"));
  EXPECT_EQ(p.GetFileSize("a.TXT"), 5);
  // An unknown name gives 0, so the size alone cannot tell a missing entry from an empty file.
  EXPECT_EQ(p.GetFileSize("nope"), 0);
}

TEST_F(Packages, FilesFromDiskInOrderWithNamesAsGiven) {
  const std::string names[] = {FDir / "settings.dat", FDir / "Fennick.kfd", FDir / "pics/\u00C4rger.jpg"};
  for (const auto& n : names) WriteWholeFile(n, "data of " + n);
  const std::string package = FDir / "show.pkg";
  {
    TPackager p;
    ASSERT_TRUE(p.CreatePackage(package));
    EXPECT_EQ(p.AddFiles(names), 3);
    // A missing source fails alone: the close still yields a package with the three earlier files.
    EXPECT_FALSE(p.AddFile(FDir / "missing.txt"));
    ASSERT_TRUE(p.ClosePackage());
  }
  TPackager p;
  ASSERT_TRUE(p.OpenPackage(package));
  ASSERT_EQ(p.Files().Count(), 3);
  for (int i = 0; i < 3; ++i) {
    const TPackageFileListItem* item = p.Files().Items(i);
    EXPECT_EQ(item->Filename, names[i]);
    EXPECT_EQ(Text(p.GetFile(item).get()), "data of " + names[i]);
  }
  EXPECT_EQ(p.Files().FindFilename(FDir / "SETTINGS.DAT"), p.Files().Items(0));
  // In UTF-8 the two letters are C3 84 and C3 A4. They differ by 0x20, just as A and a do, so
  // folding that bit in any byte would wrongly match them.
  EXPECT_EQ(p.Files().FindFilename(FDir / "pics/\u00E4rger.jpg"), nullptr) << "only a to z ignore case";
  // The chunk order is data, list, data, list, data, list.
  Owned<TKVFStream> kvf(New<TKVFStream>(p.PackageStream(), ssStreamOpenRead));
  // Each added file wrote a data chunk and a list chunk, hence 3 * 2 = 6. The walk uses the
  // packager's own stream and moves its position, yet the copy further down must still find its
  // data.
  EXPECT_EQ(kvf->Header.NumChunks, 6);
  kvf->GotoFirstChunk();
  for (int i = 0; i < 6; ++i) {
    TKVFChunkHeader h;
    kvf->BeginReadChunk(h);
    EXPECT_EQ(h.Type_, i % 2 ? 256u : 257u);
    // The payload was not read; the skip brings the stream to the next chunk header.
    kvf->SkipChunk();
  }
  const std::string copy = FDir / "copy.dat";
  // The target exists beforehand, so the later comparison also shows that old content is replaced,
  // not kept or appended to.
  WriteWholeFile(copy, "previous");
  ASSERT_TRUE(p.CopyFileTo(p.Files().Items(1), copy));
  EXPECT_EQ(ReadWholeFile(copy), ReadWholeFile(names[1]));
  EXPECT_FALSE(p.CopyFileTo(nullptr, copy));
}

TEST_F(Packages, ScanForFilesMatchesNamesWithoutFolders) {
  TMemoryStream package, empty;
  // Declared after the streams, so it is destroyed before the package it writes to; this test
  // never closes the package and searches the list while it is still being written.
  TPackager p;
  ASSERT_TRUE(p.CreatePackage(&package));
  for (const char* n : {"a.jpg", "pics\\b.PNG", "pics/c.jpg.txt", "jpg/d.gif", "e.png"})
    ASSERT_TRUE(p.AddStream(&empty, NewOwned<TPackageFileListItem>(n)));
  // Masks are separated by line breaks. b.PNG matches in spite of its case, while c.jpg.txt drops
  // out because the mask has to reach the end of the name. Hits keep the order of the list.
  Owned<TFileList> found = p.Files().ScanForFiles("*.jpg\r\n*.png");
  ASSERT_EQ(found->Count(), 3);
  EXPECT_EQ(found->Items(0)->Filename, "a.jpg");
  EXPECT_EQ(found->Items(1)->Filename, "pics\\b.PNG");
  EXPECT_EQ(found->Last()->Filename, "e.png");
  found.Reset();  // a non-owning list leaves the entries alone
  EXPECT_EQ(p.Files().Count(), 5);
}

TEST_F(Packages, AppendedToAProgramFile) {
  const std::string exe = FDir / "saver.scr";
  const std::string file = FDir / "a.txt";
  WriteWholeFile(exe, Bytes(1000, 0x90));
  WriteWholeFile(file, "hello");
  {
    TPackager p;
    ASSERT_TRUE(p.CreateExePackage(exe));
    EXPECT_EQ(p.Mode(), pmCreateEXEPackage);
    ASSERT_TRUE(p.AddFile(file, NewOwned<TPackageFileListItem>("a.txt")));
    ASSERT_TRUE(p.ClosePackage());
  }
  const Bytes all = ReadWholeFile(exe);
  // 1000 program bytes, 120 of package and a trailer of 4 + 8 + 8 = 20.
  ASSERT_EQ(all.size(), 1140u);
  EXPECT_EQ(Bytes(all.begin(), all.begin() + 1000), Bytes(1000, 0x90));
  Bytes expected = OneFilePackage();
  // These are the low bytes of the two little-endian sizes: 120 + 20 = 140, which still fits one
  // byte.
  expected[4] = 140, expected[24] = 140;  // the header's sizes count the trailer
  EXPECT_EQ(Bytes(all.begin() + 1000, all.begin() + 1120), expected);
  // The first number is where the package starts; 132 is its 120 bytes plus the 12 trailer bytes
  // that stand before this field.
  EXPECT_EQ(Bytes(all.begin() + 1120, all.end()), Bytes(B().Chars("EPKG").I64(1000).I64(132)));

  TPackager p;
  EXPECT_TRUE(p.IsEXEPackage(exe));
  ASSERT_TRUE(p.OpenEXEPackage(exe));
  EXPECT_EQ(p.Mode(), pmReadEXEPackage);
  ASSERT_EQ(p.Files().Count(), 1);
  // Positions count from the start of the package: the value is 44 as in a plain package, although
  // the data lie at 1044 in the program file.
  EXPECT_EQ(p.Files().First()->StartPos, 44);
  EXPECT_EQ(Text(p.GetFile("a.txt").get()), "hello");
  EXPECT_FALSE(p.OpenPackage(exe)) << "the program file itself is no package";
}

TEST_F(Packages, NoTrailerNoPackage) {
  // A trailer takes 20 bytes, so the 12-byte case cannot hold one. Behind the eight x the trailer
  // begins at 8 while its start field says 9. In the last case the start 0 and the length 32 + 12
  // = 44 fit the bare header, which leaves the magic as the fault.
  const struct {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"empty", {}},
      {"shorter than a trailer", B().Chars("EPKG").I64(0)},
      {"plain program", Bytes(200, 1)},
      {"start beyond the trailer", B().Chars("xxxxxxxx").Chars("EPKG").I64(9).I64(12)},
      {"negative start", B().Chars("EPKG").I64(-1).I64(12)},
      {"wrong magic", B().Header(32, 0x00010002, 0x510, 0, 256, 32).Chars("EPKX").I64(0).I64(44)},
  };
  for (const auto& c : cases) {
    const std::string exe = FDir / "x.exe";
    WriteWholeFile(exe, c.bytes);
    TPackager p;
    EXPECT_FALSE(p.IsEXEPackage(exe)) << c.what;
    EXPECT_FALSE(p.OpenEXEPackage(exe)) << c.what;
    EXPECT_EQ(p.Mode(), pmNone);
  }
  TPackager p;
  EXPECT_FALSE(p.IsEXEPackage(FDir / "missing.exe"));
  // A trailer whose length reaches beyond the file is bounded by it.
  const std::string exe = FDir / "long.exe";
  // Seven filler bytes stand in for the program. Start plus length, 7 + INT64_MAX, does not fit an
  // int64_t, so the end cannot be found by simply adding them.
  Bytes b = Bytes(7, 0);
  const Bytes pkg = OneFilePackage();
  b.insert(b.end(), pkg.begin(), pkg.end());
  const Bytes trailer = B().Chars("EPKG").I64(7).I64(INT64_MAX);
  b.insert(b.end(), trailer.begin(), trailer.end());
  WriteWholeFile(exe, b);
  ASSERT_TRUE(p.OpenEXEPackage(exe));
  EXPECT_EQ(Text(p.GetFile("a.txt").get()), "hello");
}

TEST_F(Packages, EntriesFromANewerWriterLoad) {
  // The entry's sub-chunk carries two more fields after the name.
  Bytes entry = B().I64(44).I64(5).I32(8).Raw({0xEF, 0xBB, 0xBF}).Chars("a.txt").I32(99).Chars("more");
  const Bytes data = B().Chars("CHNK").I32(257).I32(17).Chars("hello");
  Bytes chunks = data;
  const Bytes list = ListChunk(entry);
  chunks.insert(chunks.end(), list.begin(), list.end());
  // A chunk of a kind this reader does not know is passed over.
  const Bytes other = B().Chars("CHNK").I32(900).I32(14).Raw({1, 2});
  chunks.insert(chunks.end(), other.begin(), other.end());
  TMemoryStream ms;
  // The count of 3 includes the unknown chunk; its length, 12 + 2 = 14, tells the reader how far
  // to step. In the same way the length before the entry, now 4 + 36 instead of 4 + 28, lets the
  // reader pass over the added fields.
  Fill(ms, PackageWith(chunks, 3));
  TPackager p;
  ASSERT_TRUE(p.OpenPackage(&ms));
  ASSERT_EQ(p.Files().Count(), 1);
  EXPECT_EQ(Text(p.GetFile("a.txt").get()), "hello");
}

TEST_F(Packages, DamagedPackagesDoNotOpen) {
  const Bytes good = OneFilePackage();
  const Bytes data = B().Chars("CHNK").I32(257).I32(17).Chars("hello");
  // Sets the list behind the good data chunk with matching lengths and chunk count, so that the
  // entry or its class name is the one thing wrong.
  auto withEntry = [&](const Bytes& entry, const std::string& cls = "TPackageFileListItem") {
    Bytes chunks = data;
    const Bytes list = ListChunk(entry, cls);
    chunks.insert(chunks.end(), list.begin(), list.end());
    return PackageWith(chunks, 2);
  };
  const Bytes nameA = B().I32(8).Raw({0xEF, 0xBB, 0xBF}).Chars("a.txt");
  // entry(44, 5) describes the data correctly; the cases change one value of it. With INT64_MAX as
  // the size, 44 + size overflows, so a bounds check by plain addition would not do.
  auto entry = [&](int64_t start, int64_t size) {
    Bytes e = B().I64(start).I64(size);
    e.insert(e.end(), nameA.begin(), nameA.end());
    return e;
  };
  Bytes wrongMagic = good;
  wrongMagic[0] = 'X';
  Bytes wrongFormat = good;
  wrongFormat[12] = 0x11;
  Bytes wrongChunkMagic = good;
  wrongChunkMagic[32] = 'X';
  Bytes chunkTooLong = good;
  // Offset 8 of a chunk is the low byte of its length: 32 + 200 = 232 lies past the 120 bytes of
  // the package.
  chunkTooLong[32 + 8] = 200;
  Bytes chunkTooShort = good;
  // One less than the 12 bytes of the chunk's own header, so stepping by it would land inside that
  // header.
  chunkTooShort[32 + 8] = 11;
  Bytes tooManyChunks = good;
  tooManyChunks[16] = 3;
  const struct {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"empty", {}},
      {"short header", Bytes(good.begin(), good.begin() + 20)},
      {"cut in the list", Bytes(good.begin(), good.end() - 3)},
      {"wrong magic", wrongMagic},
      {"wrong format", wrongFormat},
      {"wrong chunk magic", wrongChunkMagic},
      {"chunk length beyond the end", chunkTooLong},
      {"chunk length below its header", chunkTooShort},
      {"more chunks than present", tooManyChunks},
      {"unknown entry class", withEntry(entry(44, 5), "TNoSuchItem")},
      {"entry class of another kind", withEntry(entry(44, 5), "TPackager")},
      {"negative start", withEntry(entry(-1, 5))},
      {"negative size", withEntry(entry(44, -5))},
      {"data beyond the package", withEntry(entry(44, 1000))},
      {"huge data", withEntry(entry(44, INT64_MAX))},
      {"entry shorter than its fields", withEntry(B().I64(44))},
  };
  for (const auto& c : cases) {
    TMemoryStream ms;
    Fill(ms, c.bytes);
    TPackager p;
    EXPECT_FALSE(p.OpenPackage(&ms)) << c.what;
    // Some faults show up after the header or the data chunk has been read, so a failed open must
    // also drop what it had gathered by then.
    EXPECT_EQ(p.Mode(), pmNone) << c.what;
    EXPECT_EQ(p.Files().Count(), 0) << c.what;
  }
}

namespace {
// A source that claims more bytes than it delivers, or a size no chunk can hold.
class TLyingStream : public TStream {
  QB_CLASS(TLyingStream, TStream)
 public:
  // GetSize reports size, while Read hands out delivers bytes in total and then returns 0.
  explicit TLyingStream(int64_t size, int64_t delivers) : FSize(size), FLeft(delivers) {}
  int32_t Read(void* Buffer, int32_t Count) override {
    // Counted even when nothing is delivered, so a count of 0 proves that the source was refused
    // by its size alone.
    ++Reads;
    const int32_t n = static_cast<int32_t>(std::min<int64_t>(Count, FLeft));
    std::memset(Buffer, 'x', static_cast<std::size_t>(n));
    FLeft -= n;
    return n;
  }
  int32_t Write(const void*, int32_t) override { return 0; }
  int64_t Seek(int64_t, TSeekOrigin) override { return 0; }
  int64_t GetSize() override { return FSize; }
  int Reads = 0;

 private:
  int64_t FSize, FLeft;
};

// A package stream in memory that counts what is written to it.
class TCountingMemoryStream : public TMemoryStream {
  QB_CLASS(TCountingMemoryStream, TMemoryStream)
 public:
  int32_t Write(const void* Buffer, int32_t Count) override {
    ++Writes;
    return TMemoryStream::Write(Buffer, Count);
  }
  // Resizing counts as a write too, otherwise space reserved for a refused entry would go
  // unnoticed.
  void SetSize(int64_t NewSize) override {
    ++Writes;
    TMemoryStream::SetSize(NewSize);
  }
  int Writes = 0;
};
}  // namespace

TEST_F(Packages, FailedEntriesLeaveAReadablePackage) {
  TCountingMemoryStream package;
  TMemoryStream good;
  good.WriteBuffer("hello", 5);
  TPackager p;
  ASSERT_TRUE(p.CreatePackage(&package));
  // huge is one byte over the limit. shortSource promises 100000 bytes and stops 30000 early, so
  // its failure shows only during the copy, when there is something to take back.
  TLyingStream huge(PACKAGE_MAX_FILE_SIZE + 1, 0), shortSource(100000, 70000);
  const int64_t before = package.GetSize();
  const int writesBefore = package.Writes;
  EXPECT_FALSE(p.AddStream(&huge, NewOwned<TPackageFileListItem>("huge")));
  EXPECT_EQ(huge.Reads, 0) << "refused before reading";
  EXPECT_EQ(package.Writes, writesBefore) << "refused before writing";
  EXPECT_EQ(package.GetSize(), before);
  EXPECT_FALSE(p.AddStream(&shortSource, NewOwned<TPackageFileListItem>("short")));
  EXPECT_EQ(package.GetSize(), before) << "the failed entry is taken back";
  ASSERT_TRUE(p.AddStream(&good, NewOwned<TPackageFileListItem>("a.txt")));
  EXPECT_EQ(p.Files().Count(), 1);
  ASSERT_TRUE(p.ClosePackage());
  // Chunk count, sizes and positions are those of a package that never met the two failed entries.
  EXPECT_EQ(Contents(package), OneFilePackage());
}

// A package whose file the system refuses (/dev/full answers every write with ENOSPC, as a full
// disk does) keeps the system's reason, also after the close that fails; a source that cannot
// be read is no refusal of the package's file.
TEST_F(Packages, AFullDiskIsKeptAsTheSystemsReason) {
  // Opened here and not by the stream, so that a system without the device skips the test instead
  // of failing it.
  const int full = ::open("/dev/full", O_RDWR | O_CLOEXEC);
  if (full < 0) GTEST_SKIP() << "no /dev/full here";
  TFileStream package("/dev/full", TFileStream::TOpenHandle{full});
  const std::string file = FDir / "a.txt";
  WriteWholeFile(file, "hello");
  TPackager p;
  // Creating succeeds even on the full device; the refusal surfaces at the AddFile that has data
  // to store.
  ASSERT_TRUE(p.CreatePackage(&package));
  EXPECT_FALSE(p.AddFile(FDir / "missing.txt"));
  EXPECT_EQ(p.SystemError(), 0) << "the source is missing, the package is fine";
  EXPECT_FALSE(p.AddFile(file, NewOwned<TPackageFileListItem>("a.txt")));
  EXPECT_EQ(p.SystemError(), ENOSPC);
  p.ClosePackage();  // (the stream is the caller's: what it still holds is its flush's concern)
  EXPECT_EQ(p.SystemError(), ENOSPC);

  // A new package starts without one.
  TMemoryStream memory;
  ASSERT_TRUE(p.CreatePackage(&memory));
  EXPECT_EQ(p.SystemError(), 0);
  EXPECT_TRUE(p.AddFile(file, NewOwned<TPackageFileListItem>("a.txt")));
  EXPECT_TRUE(p.ClosePackage());
  EXPECT_EQ(p.SystemError(), 0);
}

TEST_F(Packages, StreamingEntries) {
  TMemoryStream package;
  TPackager p;
  ASSERT_TRUE(p.CreatePackage(&package));
  TStream* w = p.BeginWriteStream(NewOwned<TPackageFileListItem>("a.txt"));
  ASSERT_NE(w, nullptr);
  // The refusal must leave the open entry alone: both writes below still go to a.txt, and the
  // final bytes hold no b.txt.
  EXPECT_EQ(p.BeginWriteStream(NewOwned<TPackageFileListItem>("b.txt")), nullptr) << "one at a time";
  w->WriteBuffer("hel", 3);
  w->WriteBuffer("lo", 2);
  ASSERT_TRUE(p.EndWriteStream());
  EXPECT_FALSE(p.EndWriteStream());
  // The size was unknown when the entry began, so the 3 + 2 = 5 bytes and the chunk length 17 have
  // to be in place by now.
  ASSERT_TRUE(p.ClosePackage());
  EXPECT_EQ(Contents(package), OneFilePackage());
}

TEST_F(Packages, AFailedCreateByNameKeepsTheEarlierFile) {
  const std::string package = FDir / "show.pkg";
  WriteWholeFile(package, "earlier package");
  {
    TPackager p;
    ASSERT_TRUE(p.CreatePackage(package));
    EXPECT_EQ(ReadWholeFile(package), Bytes(B().Chars("earlier package"))) << "replaced only on close";
    TMemoryStream hello;
    hello.WriteBuffer("hello", 5);
    ASSERT_TRUE(p.AddStream(&hello, NewOwned<TPackageFileListItem>("a.txt")));
    ASSERT_TRUE(p.ClosePackage());
  }
  EXPECT_EQ(ReadWholeFile(package), OneFilePackage());
  // The old content stayed until the close, so the new package was kept elsewhere meanwhile; a
  // single entry in the folder shows that nothing of it remains.
  EXPECT_EQ(std::distance(fs::directory_iterator(FDir.Path()), fs::directory_iterator()), 1) << "no file left over";
  TPackager p;
  EXPECT_FALSE(p.CreatePackage(FDir / "no/such/folder/x.pkg"));
  EXPECT_EQ(p.Mode(), pmNone);
  // The file exists and is readable, so the refusal comes from the mode: after the failed create
  // there is no package to add to.
  EXPECT_FALSE(p.AddFile(package));
}

TEST_F(Packages, FileAndMemorySourcesMixInBothPackageForms) {
  const std::string big = FDir / "big.bin";
  Bytes data(300000);
  // i * 7 alone repeats every 256 bytes; i / 251 shifts the pattern, so data[0] is 0 but data[256]
  // is 1. A block copied to the wrong place or twice therefore shows in the comparison.
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i * 7 + i / 251);
  WriteWholeFile(big, data);
  WriteWholeFile(FDir / "prog.exe", Bytes(777, 0x4D));
  TMemoryStream memory;
  memory.WriteBuffer("in memory", 9);
  // The memory source serves both rounds without a rewind between them, and the file source is
  // added twice per package, before and after it.
  for (bool exe : {false, true}) {
    const std::string target = exe ? FDir / "prog.exe" : FDir / "mixed.pkg";
    {
      TPackager p;
      ASSERT_TRUE(exe ? p.CreateExePackage(target) : p.CreatePackage(target));
      ASSERT_TRUE(p.AddFile(big, NewOwned<TPackageFileListItem>("one")));
      ASSERT_TRUE(p.AddStream(&memory, NewOwned<TPackageFileListItem>("two")));
      ASSERT_TRUE(p.AddFile(big, NewOwned<TPackageFileListItem>("three")));
      ASSERT_TRUE(p.ClosePackage());
    }
    TPackager p;
    ASSERT_TRUE(exe ? p.OpenEXEPackage(target) : p.OpenPackage(target)) << exe;
    ASSERT_EQ(p.Files().Count(), 3);
    for (const char* name : {"one", "three"}) {
      // Read below without a rewind: a stream fresh from GetFile has to start at the entry's first
      // byte.
      Owned<TPartialStream> s = p.GetFile(name);
      ASSERT_TRUE(s);
      Bytes back(static_cast<std::size_t>(s->GetSize()));
      s->ReadBuffer(back.data(), static_cast<int32_t>(back.size()));
      EXPECT_EQ(back, data) << name << " " << exe;
    }
    EXPECT_EQ(Text(p.GetFile("two").get()), "in memory");
  }
}

// ---- the name index of a file list

namespace {
// The entry a look-up must find: the first whose name equals Name with a to z compared without
// case, found by walking the list.
TPackageFileListItem* FirstByWalking(const TFileList& List, std::string_view Name) {
  // Written out instead of using toupper, whose answer depends on the locale; bytes from 0x80 up
  // stay as they are.
  auto up = [](char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; };
  for (int32_t i = 0; i < List.Count(); ++i) {
    TPackageFileListItem* item = List.Items(i);
    if (!item || item->Filename.size() != Name.size()) continue;
    bool same = true;
    // The lengths are equal at this point, so both indexes are in range. An empty name skips the
    // loop and matches an entry with an empty name.
    for (std::size_t k = 0; k < Name.size() && same; ++k) same = up(item->Filename[k]) == up(Name[k]);
    if (same) return item;
  }
  return nullptr;
}
}  // namespace

TEST(FileListIndex, CaseOfAToZOnlyAndTheFirstOfRepeatedNames) {
  Owned<TFileList> list(New<TFileList>(true));
  // Bytes whose low seven bits are those of a letter, and the neighbours of a..z and A..Z,
  // keep their case; names differ in their last bytes past every eight-byte word.
  const std::vector<std::string> names = {
      "pics/Ärger.jpg", "pics/ärger.jpg", "\xE1\xE2", "\xC1\xC2", "`{@[", "@[`{",
      "", "a", "abcdefgh", "abcdefgi", "abcdefghijklmnopq", "abcdefghijklmnopr", "Dir/File.TXT",
      "dir/file.txt",  // repeats the name before it: not indexed, the first is found
      "DIR/FILE.TXT",
  };
  // The list was made as an owning one, so the entries are not deleted here.
  for (const std::string& n : names) list->Add(New<TPackageFileListItem>(n));
  list->Add(nullptr);  // counted, never found
  list->Add(New<TPackageFileListItem>("after the gap"));
  const std::vector<std::string> queries = {
      "PICS/Ärger.JPG", "PICS/äRGER.JPG", "pics/ÄRGER.jpg", "\xE1\xE2", "\xC1\xC2", "\xC1\xE2", "`{@[", "@[`{",
      "@{`[", "", "A", "b", "ABCDEFGH", "abcdefgI", "ABCDEFGHIJKLMNOPQ", "abcdefghijklmnopR", "abcdefghijklmnops",
      "dir/file.txt", "Dir/File.txt", "dir/file.tx", "dir/file.txt ", "AFTER THE GAP", std::string("a\0", 2),
  };
  // Pointers are compared, not names, so returning a later entry of the same name counts as a
  // failure.
  for (const std::string& q : queries) EXPECT_EQ(list->FindFilename(q), FirstByWalking(*list, q)) << q;
  // Items 12, 13 and 14 all match this name; the first must win.
  EXPECT_EQ(list->FindFilename("dir/FILE.txt"), list->Items(12));
  // The null entry takes position 15, which puts this one at 16.
  EXPECT_EQ(list->FindFilename("After the gap"), list->Items(16));
  // Cleared, nothing is found; added again, the new entries are.
  list->Clear();
  // The owning list has deleted its entries, so an index that outlived Clear would hand out a
  // dangling pointer.
  EXPECT_EQ(list->FindFilename("a"), nullptr);
  list->Add(New<TPackageFileListItem>("A"));
  EXPECT_EQ(list->FindFilename("a"), list->Items(0));
  Owned<TFileList> empty(New<TFileList>(false));
  EXPECT_EQ(empty->FindFilename(""), nullptr);
}

// Many entries (the index grows many times), names that repeat in other case, look-ups of
// present and absent names in random order and case: always the entry the walk finds.
TEST(FileListIndex, ManyEntriesAgreeWithAWalkOfTheList) {
  std::mt19937 rng(12);
  Owned<TFileList> list(New<TFileList>(true));
  std::vector<std::string> names;
  // Toggling bit 0x20 turns a (0x61) into A (0x41) and back. The cast is needed because isalpha is
  // undefined for negative char values.
  auto flip = [&](std::string s) {
    for (char& c : s)
      if (std::isalpha(static_cast<unsigned char>(c)) && rng() % 2) c = static_cast<char>(c ^ 0x20);
    return s;
  };
  for (int i = 0; i < 3000; ++i) {
    // 3000 draws from 2500 numbers make numbers repeat, and the two endings keep some of the
    // repeats apart.
    std::string n = "Bilder/Reise " + std::to_string(rng() % 2500) + (rng() % 3 ? ".jpg" : ".Png");
    // About one name in seven ends in a byte from 0x80 to 0xFF, which must not be folded.
    if (rng() % 7 == 0) n.push_back(static_cast<char>(0x80 + rng() % 128));
    names.push_back(n);
    // The list gets a flipped spelling while names keeps the plain one, so later queries seldom
    // equal the stored bytes.
    list->Add(New<TPackageFileListItem>(flip(n)));
    if (i % 500 == 0) list->Add(nullptr);
  }
  for (int i = 0; i < 6000; ++i) {
    // Odd rounds ask for a name that is in the list. Even rounds make one up, and numbers from
    // 2500 to 2999 are certain to be absent.
    const std::string q = flip(i % 2 ? names[rng() % names.size()] : "Bilder/Reise " + std::to_string(rng() % 3000) + ".JPG");
    ASSERT_EQ(list->FindFilename(q), FirstByWalking(*list, q)) << q;
  }
}

}  // namespace test_packager
