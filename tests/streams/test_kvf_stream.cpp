/*
 * Checks the chunked stream from both sides: writers produce bytes that are compared with
 * hand-built ones, and readers are given good, odd and damaged bytes. Chunks and sub-chunks nest,
 * and each records a length that counts its own header, which gives the reader the end to skip to
 * and the bound for whatever lies inside. The 32-byte stream header holds the total size and the
 * chunk count, so stored output is inspected after the writer has closed or been destroyed. Later
 * tests cover streams nested in a parent, a stream object without a base, and use through
 * interfaces.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <limits>

#include "StreamTestUtil.h"
#include "common/TempFolders.h"
#include "core/InterfaceFactory.h"
#include "streams/chunked/KVFStream.h"

namespace test_kvf_stream {

using namespace qb;
using namespace qb::test;

namespace {

// Writes with a new chunked stream over memory and answers the bytes after its destruction.
Bytes Written(TStreamStatus status, const std::function<void(TKVFStream&)>& write) {
  TMemoryStream ms;
  {
    // The writer must be gone before the bytes are taken, because its destruction closes open
    // items and completes the header.
    Owned<TKVFStream> kvf(New<TKVFStream>(&ms, status));
    write(*kvf);
  }
  return Contents(ms);
}

enum class Source { Memory, ShortReads };

// Every reading test runs over a plain memory stream and over one that reads short.
class KVFRead : public ::testing::TestWithParam<Source> {
 protected:
  TStream* Over(const Bytes& b) {
    TStream* s;
    if (GetParam() == Source::Memory) {
      auto* m = New<TMemoryStream>();
      Fill(*m, b);
      s = m;
    } else {
      s = New<TShortReadStream>(b);
    }
    // The fixture owns the streams because the readers get a bare pointer; readers are locals of
    // the test body and so go first.
    FStreams.emplace_back(s);
    return s;
  }
  // The default status expects no stream header, so a test can pass a lone value or chunk. With
  // ssStreamOpenRead the header is read and checked during construction and the position is then
  // 32.
  Owned<TKVFStream> Reader(const Bytes& b, TStreamStatus status = ssSimpleStreamReadOnly) {
    return Owned<TKVFStream>(New<TKVFStream>(Over(b), status));
  }
  std::vector<Owned<TStream>> FStreams;
};

INSTANTIATE_TEST_SUITE_P(Streams, KVFRead, ::testing::Values(Source::Memory, Source::ShortReads),
                         [](const auto& info) { return info.param == Source::Memory ? "Memory" : "ShortReads"; });

// Answers the text of an exception of type E. Another type passes through and fails the test, and
// when nothing is thrown the marker text makes the comparison fail.
template <class E>
std::string MessageOf(const std::function<void()>& f) {
  try {
    f();
  } catch (const E& e) {
    return e.what();
  }
  return "<no exception>";
}

}  // namespace

// ---- byte layout

TEST(KVFLayout, PackageWithOneChunkIsTheHeaderAndFifteenChunkBytes) {
  const Bytes got = Written(ssStreamCreate, [](TKVFStream& s) {
    s.SetFormat(1296);
    s.SetFileFormatVersion(256);
    s.BeginChunk(257);
    s.WriteData("abc", 3);
    s.EndChunk();
  });
  // The chunk length 15 is 12 bytes of chunk header (mark, type, length) plus the 3 data bytes,
  // and the stream size 47 adds the 32-byte header. The size is stored twice, first as 32 bits and
  // at the end as 64 bits.
  EXPECT_EQ(got, Bytes(B().Header(47, 0x00010002, 1296, 1, 256, 47).Chars("CHNK").I32(257).I32(15).Chars("abc")));
}

TEST(KVFLayout, DestructionClosesOpenItemsAndCountsEveryCompletedChunk) {
  // The writer forgets to end a sub-chunk and two nested chunks.
  const Bytes got = Written(ssStreamCreate, [](TKVFStream& s) {
    s.BeginChunk(5);
    s.BeginChunk(6);
    s.BeginSubChunk(0);
    s.WriteByte(9);
  });
  // Lengths grow from the inside out: the sub-chunk is 4 + 1 = 5, chunk 6 is 12 + 5 = 17, chunk 5
  // is 12 + 17 = 29 and the stream 32 + 29 = 61. Nested chunks count too, hence 2.
  EXPECT_EQ(got, Bytes(B().Header(61, 0x00010002, 0, 2, 0, 61)
                           .Chars("CHNK").I32(5).I32(29)
                           .Chars("CHNK").I32(6).I32(17)
                           .I32(5).U8(9)));
}

TEST(KVFLayout, VersionedSubChunkAndValueEncodings) {
  struct Case {
    const char* name;
    std::function<void(TKVFStream&)> write;
    Bytes bytes;
  };
  // A set top bit in a sub-chunk's length says that a version word follows: version 2 with an
  // Integer is 4 + 4 + 4 = 12, stored as 0x8000000C. A String's length counts its three mark
  // bytes, so abc gives 6 and empty text 3, while a WideString counts 16-bit units. An Extended
  // takes 10 bytes, for 1.0 the mantissa 0x8000000000000000 followed by 0x3FFF.
  const Case cases[] = {
      {"sub-chunk v2 with Integer 7", [](TKVFStream& s) { s.BeginSubChunk(2); s.WriteInteger(7); s.EndSubChunk(); },
       B().Raw({0x0C, 0, 0, 0x80, 2, 0, 0, 0, 7, 0, 0, 0})},
      {"sub-chunk v0", [](TKVFStream& s) { s.BeginSubChunk(0); s.WriteWord(0xBEEF); s.EndSubChunk(); },
       B().I32(6).Raw({0xEF, 0xBE})},
      {"String abc", [](TKVFStream& s) { s.WriteString("abc"); }, B().Raw({6, 0, 0, 0, 0xEF, 0xBB, 0xBF, 'a', 'b', 'c'})},
      {"empty String", [](TKVFStream& s) { s.WriteString(""); }, B().I32(3).Raw({0xEF, 0xBB, 0xBF})},
      {"empty AnsiString", [](TKVFStream& s) { s.WriteAnsiString(""); }, B().I32(0)},
      {"AnsiString bytes unconverted", [](TKVFStream& s) { s.WriteAnsiString("\xE4"); }, B().I32(1).Raw({0xE4})},
      {"empty WideString", [](TKVFStream& s) { s.WriteWidestring(u""); }, B().I32(0)},
      {"WideString", [](TKVFStream& s) { s.WriteWidestring(u"a\u20AC"); }, B().I32(2).Raw({'a', 0, 0xAC, 0x20})},
      {"Extended 1.0", [](TKVFStream& s) { s.WriteExtended(1.0); }, B().Raw({0, 0, 0, 0, 0, 0, 0, 0x80, 0xFF, 0x3F})},
      {"Bool Byte Word Cardinal Int64",
       [](TKVFStream& s) { s.WriteBool(true); s.WriteByte(0xFE); s.WriteWord(0x1234); s.WriteCardinal(0xFFFFFFFFu); s.WriteInt64(-2); },
       B().U8(1).U8(0xFE).Raw({0x34, 0x12}).I32(-1).I64(-2)},
      {"Single Double Real", [](TKVFStream& s) { s.WriteSingle(1.0f); s.WriteDouble(-2.0); s.WriteReal(0.5); },
       B().Raw({0, 0, 0x80, 0x3F}).Raw({0, 0, 0, 0, 0, 0, 0, 0xC0}).Raw({0, 0, 0, 0, 0, 0, 0xE0, 0x3F})},
      {"nil class", [](TKVFStream& s) { s.WriteClass(nullptr); }, B().I32(3).Raw({0xEF, 0xBB, 0xBF})},
  };
  for (const Case& c : cases) EXPECT_EQ(Written(ssSimpleStream, c.write), c.bytes) << c.name;
}

TEST(KVFLayout, NewFileWithoutChunksIsTheHeaderAlone) {
  const qb::test::TempDir temp;
  const std::string path = temp / "kvf_empty.kvf";
  { TKVFFile f(path, ssStreamCreate); }
  TFileStream fs(path, fmOpenRead);
  Bytes got(static_cast<std::size_t>(fs.GetSize()));
  fs.ReadBuffer(got.data(), static_cast<int32_t>(got.size()));
  EXPECT_EQ(got, Bytes(B().Header(32, 0x00010002, 0, 0, 0, 32)));
}

TEST(KVFLayout, OpenForWriteAppendsAndKeepsTheCountOfTheFile) {
  const qb::test::TempDir temp;
  const std::string path = temp / "kvf_append.kvf";
  {
    TKVFFile f(path, ssStreamCreate);
    f.SetFormat(1287);
    f.BeginChunk(1);
    f.EndChunk();
    f.Close();
  }
  {
    // Opening for writing takes over the stored header, so the count goes on from 1. Here the
    // header is completed by the destructor, whereas the first block used Close.
    TKVFFile f(path, ssStreamOpenWrite);
    EXPECT_EQ(f.GetFormat(), 1287);
    // Moves behind the existing chunk; the new one has to start there to leave chunk 1 intact.
    f.GotoEnd();
    f.BeginChunk(2);
    f.WriteInteger(42);
    f.EndChunk();
  }
  TKVFFile r(path, ssStreamOpenRead);
  EXPECT_EQ(r.Header.NumChunks, 2);
  EXPECT_EQ(r.Header.Size, 32 + 12 + 16);
  TKVFChunkHeader h;
  r.BeginReadChunk(h);
  r.SkipChunk();
  r.BeginReadChunk(h);
  EXPECT_EQ(h.Type_, 2u);
  EXPECT_EQ(r.ReadInteger(), 42);
}

// Sub-chunks nested deeper than the stacks hold in place, and sub-chunks that end after their
// header has left the file stream's buffer (their length is then patched in the file): the
// same bytes in memory and in a file, read back from both, ends reached where written.
TEST(KVFLayout, DeepAndLongSubChunksAreTheSameInMemoryAndInAFile) {
  constexpr int kDepth = 40;
  const std::string longText(300 * 1024, 'x');  // longer than the file stream's buffer
  const auto write = [&](TKVFStream& s) {
    s.BeginChunk(7);
    for (int d = 0; d < kDepth; ++d) {
      // Version 0 gives a 4-byte header, 1 and 2 give 8 bytes, so the nesting mixes both sizes.
      s.BeginSubChunk(d % 3);  // versioned and plain ones
      s.WriteInteger(d);
    }
    s.WriteString(longText);
    for (int d = 0; d < kDepth; ++d) {
      s.EndSubChunk();
      // Each byte lands in the enclosing item right behind the sub-chunk just ended. Its value
      // tells the levels apart on reading, so a wrong recorded end shows up at once.
      s.WriteByte(static_cast<uint8_t>(d));
    }
    s.EndSubChunk();  // none open: nothing
    s.EndChunk();
  };
  const Bytes inMemory = Written(ssStreamCreate, write);
  const qb::test::TempDir temp;
  const std::string path = temp / "kvf_deep.kvf";
  {
    TKVFFile f(path, ssStreamCreate);
    write(f);
    f.Close();
  }
  std::ifstream in(path, std::ios::binary);
  EXPECT_EQ(Bytes(std::istreambuf_iterator<char>(in), {}), inMemory);
  // The outermost sub-chunk holds everything up to the last byte but one.
  ASSERT_GT(inMemory.size(), 48u);
  uint32_t outer;
  // Offset 44 is 32 bytes of stream header plus 12 of chunk header. The outermost sub-chunk has
  // version 0, so its length word carries no version bit and can be compared directly; the one
  // byte after it belongs to the chunk.
  std::memcpy(&outer, inMemory.data() + 44, 4);
  EXPECT_EQ(outer, inMemory.size() - 44 - 1);

  const auto read = [&](TKVFStream& r) {
    TKVFChunkHeader h;
    r.BeginReadChunk(h);
    for (int d = 0; d < kDepth; ++d) {
      int32_t version = -1;
      r.BeginReadSubChunk(version);
      EXPECT_EQ(version, d % 3);
      EXPECT_EQ(r.ReadInteger(), d);
    }
    EXPECT_EQ(r.ReadString(), longText);
    for (int d = 0; d < kDepth; ++d) {
      r.SkipSubChunk();
      EXPECT_EQ(r.ReadByte(), d);
    }
    r.SkipSubChunk();  // none open: nothing
    EXPECT_TRUE(r.ChunkEnd());
    r.SkipChunk();
    EXPECT_TRUE(r.Eof());
  };
  TMemoryStream ms;
  Fill(ms, inMemory);
  Owned<TKVFStream> fromMemory(New<TKVFStream>(&ms, ssStreamOpenRead));
  read(*fromMemory);
  TKVFFile fromFile(path, ssStreamOpenRead);
  read(fromFile);
}

TEST(KVFLayout, FilesThatCannotBeOpenedOrAreNoChunkedStreamsFailCleanly) {
  const qb::test::TempDir temp;
  const std::string missing = temp / "no_such_dir/x.kvf";
  EXPECT_THROW(TKVFFile(missing, ssStreamOpenRead), EFOpenError);
  EXPECT_THROW(TKVFFile(missing, ssStreamCreate), EFCreateError);
  const std::string text = temp / "kvf_text.txt";
  { TFileStream f(text, fmCreate); f.WriteBuffer("just some text, long enough for a header", 40); }
  // Counts the open descriptors of this process through Linux's /proc. The iterator holds one
  // itself, which is the same in both counts and cancels out.
  const auto openFiles = [] {
    return std::distance(std::filesystem::directory_iterator("/proc/self/fd"), std::filesystem::directory_iterator());
  };
  const auto before = openFiles();
  // The 40 characters exceed a header's 32 bytes, so the mark is what fails, not a short read. The
  // constructor throws and leaves no object to close the file later.
  EXPECT_THROW(TKVFFile(text, ssStreamOpenRead), EKVFError);
  EXPECT_EQ(openFiles(), before);  // the file is closed again
}

// ---- reading

TEST_P(KVFRead, ValuesReadBackAsWritten) {
  const Bytes bytes = Written(ssSimpleStream, [](TKVFStream& s) {
    s.WriteString("Grüße \xF0\x9F\x98\x80");
    s.WriteAnsiString("\x01\xFF raw");
    s.WriteWidestring(u"\U0001F600x");
    s.WriteBool(true);
    s.WriteByte(200);
    s.WriteInteger(std::numeric_limits<int32_t>::min());
    s.WriteInt64(std::numeric_limits<int64_t>::max());
    s.WriteWord(65535);
    s.WriteCardinal(4000000000u);
    s.WriteSingle(-1.5f);
    s.WriteDouble(1e300);
    s.WriteExtended(-0.1);
    s.WriteReal(3.25);
    s.WriteData("xyz", 3);
  });
  // Values carry no type tag, so the reads have to follow the writes in type and order.
  auto r = Reader(bytes);
  EXPECT_EQ(r->ReadString(), "Grüße \xF0\x9F\x98\x80");
  EXPECT_EQ(r->ReadAnsiString(), "\x01\xFF raw");
  EXPECT_EQ(r->ReadWidestring(), u"\U0001F600x");
  EXPECT_TRUE(r->ReadBool());
  EXPECT_EQ(r->ReadByte(), 200);
  EXPECT_EQ(r->ReadInteger(), std::numeric_limits<int32_t>::min());
  EXPECT_EQ(r->ReadInt64(), std::numeric_limits<int64_t>::max());
  EXPECT_EQ(r->ReadWord(), 65535);
  EXPECT_EQ(r->ReadCardinal(), 4000000000u);
  EXPECT_EQ(r->ReadSingle(), -1.5f);
  EXPECT_EQ(r->ReadDouble(), 1e300);
  // An 80-bit Extended has more mantissa bits than a double, so -0.1 survives the trip exactly.
  EXPECT_EQ(r->ReadExtended(), -0.1);
  EXPECT_EQ(r->ReadReal(), 3.25);
  char data[3];
  r->ReadData(data, 3);
  EXPECT_EQ(std::string(data, 3), "xyz");
  EXPECT_TRUE(r->Eof());
}

TEST_P(KVFRead, StringsWithoutTheMarkReadAsAnsi) {
  struct Case {
    Bytes bytes;
    std::string text;
  };
  // Without the mark EF BB BF the bytes are taken from the ANSI code page, where E4 is ä and 80 is
  // €; 81 has no character there and becomes U+0081. After the mark, C3 followed by 28 is no valid
  // pair, so C3 turns into U+FFFD and 28 stays as a parenthesis. A negative length reads as empty
  // text and uses up just its own four bytes.
  const Case cases[] = {
      {B().I32(3).Raw({0xE4, 0xF6, 0xFC}), "äöü"},
      {B().I32(2).Raw({0xEF, 0xBB}), "ï»"},                   // too short for the mark
      {B().I32(4).Raw({0x80, 'a', 0x9F, 0x81}), "€aŸ\xC2\x81"},  // the code page's own upper half
      {B().I32(5).Raw({0xEF, 0xBB, 0xBF, 0xC3, 0xA4}), "ä"},
      {B().I32(5).Raw({0xEF, 0xBB, 0xBF, 0xC3, 0x28}), "\xEF\xBF\xBD("},  // broken UTF-8 repaired
      {B().I32(0), ""},
      {B().I32(-5), ""},
  };
  for (const Case& c : cases) {
    auto r = Reader(c.bytes);
    EXPECT_EQ(r->ReadString(), c.text);
    EXPECT_TRUE(r->Eof());
  }
}

// Every byte of a text is checked, wherever it lies and however long the text: every length up
// to 40, plain ASCII and with a byte that is not UTF-8 at each position (read back repaired),
// at the top level and inside a sub-chunk.
TEST_P(KVFRead, TextsOfEveryLengthAreCheckedInEveryByte) {
  std::vector<std::pair<std::string, std::string>> cases;  // stored, read
  for (std::size_t n = 0; n <= 40; ++n) {
    std::string ascii(n, ' ');
    for (std::size_t i = 0; i < n; ++i) ascii[i] = static_cast<char>('a' + i % 26);
    cases.emplace_back(ascii, ascii);
    for (std::size_t k = 0; k < n; ++k) {
      std::string damaged = ascii;
      // FF occurs nowhere in valid UTF-8, so exactly this byte is replaced, by the three bytes of
      // U+FFFD; the read text is two bytes longer than the stored one.
      damaged[k] = '\xFF';
      cases.emplace_back(damaged, ascii.substr(0, k) + "\xEF\xBF\xBD" + ascii.substr(k + 1));
    }
  }
  // Then the same texts from the longest down: read into one string, each text is shorter than
  // the one before as often as it is longer.
  const std::size_t ascending = cases.size();
  cases.reserve(2 * ascending);
  for (std::size_t i = ascending; i-- > 0;) cases.push_back(cases[i]);
  const Bytes bytes = Written(ssSimpleStream, [&](TKVFStream& s) {
    for (const auto& [stored, read] : cases) {
      s.WriteString(stored);
      s.BeginSubChunk(0);
      s.WriteString(stored);
      s.EndSubChunk();
    }
  });
  auto r = Reader(bytes);
  std::string reused;
  for (const auto& [stored, read] : cases) {
    EXPECT_EQ(r->ReadString(), read);
    r->BeginReadSubChunk();
    // Reading into the same string again must leave no characters of a longer earlier text behind.
    r->ReadString(reused);
    EXPECT_EQ(reused, read);
    r->SkipSubChunk();
  }
  EXPECT_TRUE(r->Eof());
}

TEST_P(KVFRead, OlderReaderSkipsFieldsANewerWriterAppended) {
  const Bytes bytes = Written(ssSimpleStream, [](TKVFStream& s) {
    s.BeginSubChunk(2);
    s.WriteInteger(11);        // version 1 field
    s.WriteString("new");      // version 2 fields
    s.BeginSubChunk(0);
    s.WriteDouble(1.0);
    s.EndSubChunk();
    s.EndSubChunk();
    s.BeginSubChunk(0);
    s.WriteInteger(22);
    s.EndSubChunk();
    s.WriteInteger(99);
  });
  auto r = Reader(bytes);
  int32_t version = -1;
  // The answer is the size of the data without the 8-byte header: Integer 4, String 4 + 3 + 3 =
  // 10, nested sub-chunk 4 + 8 = 12.
  EXPECT_EQ(r->BeginReadSubChunk(version), 4 + 10 + 12);
  EXPECT_EQ(version, 2);
  EXPECT_EQ(r->ReadInteger(), 11);
  EXPECT_FALSE(r->SubChunkEnd());
  // Jumps to the recorded end, past the string and the nested sub-chunk, without the reader having
  // to know them.
  r->SkipSubChunk();
  EXPECT_EQ(r->BeginReadSubChunk(version), 4);
  EXPECT_EQ(version, 0);
  EXPECT_EQ(r->ReadInteger(), 22);
  EXPECT_TRUE(r->SubChunkEnd());
  r->SkipSubChunk();
  EXPECT_EQ(r->ReadInteger(), 99);
}

TEST_P(KVFRead, ChunksAreWalkedByTheirRecordedEndsAndReportedToTheEvents) {
  TKVFCopyrightInformation info{"Ann", "Quillborne", "2026"};
  std::vector<int32_t> begun;
  const Bytes bytes = Written(ssStreamCreate, [&](TKVFStream& s) {
    s.OnBeginChunk = [&](int32_t t) { begun.push_back(t); };
    s.WriteCopyrightChunk(info);
    s.BeginChunk(700);
    s.WriteInteger(1);
    s.BeginChunk(701);  // nested, unknown to the reader
    s.WriteString("inner");
    s.EndChunk();
    s.WriteInteger(2);  // beyond what the reader reads
    s.EndChunk();
    s.BeginChunk(702);
    s.EndChunk();
  });
  EXPECT_EQ(begun, (std::vector<int32_t>{700, 701, 702}));

  auto r = Reader(bytes, ssStreamOpenRead);
  EXPECT_EQ(r->Header.NumChunks, 4);
  std::vector<int32_t> read;
  std::vector<uint32_t> notLoaded;
  r->OnBeginReadChunk = [&](int32_t t) { read.push_back(t); };
  r->OnChunkNotLoaded = [&](const TKVFChunkHeader& h, TKVFStream&) { notLoaded.push_back(h.Type_); };
  TKVFChunkHeader h;
  r->BeginReadChunk(h);
  EXPECT_EQ(h.Type_, KVF_CHUNK_COPYRIGHT);
  const TKVFCopyrightInformation got = r->ReadCopyrightChunk();
  EXPECT_EQ(got.Author, "Ann");
  EXPECT_EQ(got.Creator, "Quillborne");
  EXPECT_EQ(got.Date, "2026");
  EXPECT_TRUE(r->ChunkEnd());
  r->SkipChunk();
  r->BeginReadChunk(h);
  EXPECT_EQ(r->ReadInteger(), 1);
  r->BeginReadChunk(h);
  // Raises the event for the unknown chunk; the SkipChunk that follows ends it and returns to
  // chunk 700.
  r->CallChunkNotLoaded(h);
  r->SkipChunk();
  EXPECT_FALSE(r->ChunkEnd());
  r->SkipChunk();
  r->BeginReadChunk(h);
  EXPECT_EQ(h.Type_, 702u);
  r->SkipChunk();
  EXPECT_TRUE(r->Eof());
  EXPECT_EQ(read, (std::vector<int32_t>{1, 700, 701, 702}));
  EXPECT_EQ(notLoaded, (std::vector<uint32_t>{701}));
}

TEST_P(KVFRead, OldHeadersTakeTheSizeFromSize32) {
  // Version 0x00010001 takes 40 from the 32-bit field and ignores the value in the 64-bit one. For
  // 0x00010002 the 64-bit field counts, here with a size above 4 GiB.
  auto old = Reader(B().Header(40, 0x00010001, 7, 0, 0, 0x7777777777), ssStreamOpenRead);
  EXPECT_EQ(old->Header.Size, 40);
  EXPECT_EQ(old->GetFormat(), 7);
  EXPECT_EQ(old->GetStreamPosition(), 32);
  auto cur = Reader(B().Header(40, 0x00010002, 7, 0, 0, 0x100000028), ssStreamOpenRead);
  EXPECT_EQ(cur->Header.Size, 0x100000028);
}

TEST_P(KVFRead, ClassesAreFoundByTheirStoredName) {
  // Stored names resolve through the registry, so the class must be registered before reading and
  // is taken out again at the end. An unknown name answers nil, just like a stored nil class.
  ClassRegistry::RegisterClass(TMemoryStream::StaticClass());
  const Bytes bytes = Written(ssSimpleStream, [](TKVFStream& s) {
    s.WriteClass(&TMemoryStream::StaticClass());
    s.WriteClass(nullptr);
    s.WriteString("TNoSuchClass");
  });
  auto r = Reader(bytes);
  EXPECT_EQ(r->ReadClass(), &TMemoryStream::StaticClass());
  EXPECT_EQ(r->ReadClass(), nullptr);
  EXPECT_EQ(r->ReadClass(), nullptr);
  ClassRegistry::UnRegisterClass(TMemoryStream::StaticClass());
}

// ---- damaged input

TEST_P(KVFRead, WrongMagicIsNamed) {
  EXPECT_EQ(MessageOf<EKVFError>([&] { Reader(B().Chars("KVRX").I32(32).I32(0x10002).I32(0).I32(0).I32(0).I64(32), ssStreamOpenRead); }),
            "Keine KVF-Datei!");
  // The mark is right here, but the header breaks off after 8 bytes, so the read itself fails.
  EXPECT_EQ(MessageOf<EReadError>([&] { Reader(B().Chars("KVRF").I32(32), ssStreamOpenRead); }), "Stream read error");
  auto r = Reader(B().Chars("CHNX").I32(1).I32(12));
  TKVFChunkHeader h;
  EXPECT_EQ(MessageOf<EKVFError>([&] { r->BeginReadChunk(h); }), "Falscher Chunkheader!");
  r->Seek(0);
  EXPECT_EQ(MessageOf<EKVFError>([&] { r->ReadChunkHeader(h); }), "Falscher Chunkheader!");
}

TEST_P(KVFRead, ImpossibleLengthsFailInsteadOfLoopingOrSeekingBack) {
  struct Case {
    const char* name;
    Bytes bytes;
    std::function<void(TKVFStream&)> read;
  };
  TKVFChunkHeader h;
  const auto chunk = [&h](TKVFStream& s) { s.BeginReadChunk(h); };
  const auto sub = [](TKVFStream& s) { s.BeginReadSubChunk(); };
  // A length must cover its own header, 12 bytes for a chunk, 4 for a plain sub-chunk and 8 for a
  // versioned one, and must end within the enclosing item. A zero length would leave the reader on
  // the same spot and a negative one would move it back. In the nested cases the stream itself is
  // long enough: a parent of 16 bytes leaves 4 for an inner chunk that needs 12.
  const Case cases[] = {
      {"chunk length 0", B().Chars("CHNK").I32(1).I32(0), chunk},
      {"chunk length negative", B().Chars("CHNK").I32(1).I32(-20).I32(0).I32(0), chunk},
      {"chunk beyond the stream", B().Chars("CHNK").I32(1).I32(100).I32(0), chunk},
      {"chunk beyond its parent", B().Chars("CHNK").I32(1).I32(16).Chars("CHNK").I32(2).I32(12),
       [&h](TKVFStream& s) { s.BeginReadChunk(h); s.BeginReadChunk(h); }},
      {"sub-chunk length 0", B().I32(0).I32(0), sub},
      {"sub-chunk length 3", B().I32(3).I32(0), sub},
      {"versioned sub-chunk length 6", B().I32(0x80000006).I32(1).I32(0), sub},
      {"sub-chunk beyond the stream", B().I32(40).I32(0), sub},
      {"sub-chunk beyond its parent sub-chunk", B().I32(8).I32(8).I32(0),
       [](TKVFStream& s) { s.BeginReadSubChunk(); s.BeginReadSubChunk(); }},
      {"sub-chunk beyond its chunk", B().Chars("CHNK").I32(9).I32(16).I32(12).I32(0).I32(0),
       [&h](TKVFStream& s) { s.BeginReadChunk(h); s.BeginReadSubChunk(); }},
  };
  for (const Case& c : cases) {
    auto r = Reader(c.bytes);
    EXPECT_EQ(MessageOf<EKVFError>([&] { c.read(*r); }), "Falscher Chunkheader!") << c.name;
  }
}

TEST_P(KVFRead, CountsBeyondTheInnermostItemRaiseTheReadErrorBeforeAllocating) {
  struct Case {
    const char* name;
    Bytes bytes;
    std::function<void(TKVFStream&)> read;
  };
  // Plenty of bytes follow each item, so only the item's own bound can refuse the count.
  const Bytes tail(64, 0);
  auto with = [&tail](B b) {
    b.v.insert(b.v.end(), tail.begin(), tail.end());
    return Bytes(b);
  };
  // The first sub-chunk is 8 bytes long: 4 for its length and 4 for the count 5, leaving nothing
  // for the text. The WideString has 18 - 12 - 4 = 2 bytes left but needs 4 for two units. The
  // huge wide count needs 0x80000000 bytes, which no longer fits a signed 32-bit number.
  const Case cases[] = {
      {"AnsiString in a sub-chunk", with(B().I32(8).I32(5)), [](TKVFStream& s) { s.BeginReadSubChunk(); s.ReadAnsiString(); }},
      {"String in a versioned sub-chunk", with(B().I32(0x8000000C).I32(3).I32(9)),
       [](TKVFStream& s) { s.BeginReadSubChunk(); s.ReadString(); }},
      {"WideString in a chunk", with(B().Chars("CHNK").I32(1).I32(18).I32(2).Raw({'a', 0})),
       [](TKVFStream& s) { TKVFChunkHeader h; s.BeginReadChunk(h); s.ReadWidestring(); }},
      {"huge AnsiString count", B().I32(0x7FFFFFFF).Chars("abc"), [](TKVFStream& s) { s.ReadAnsiString(); }},
      {"huge WideString count", B().I32(0x40000000).Chars("abcd"), [](TKVFStream& s) { s.ReadWidestring(); }},
  };
  for (const Case& c : cases) {
    auto r = Reader(c.bytes);
    EXPECT_EQ(MessageOf<EReadError>([&] { c.read(*r); }), "Stream read error") << c.name;
  }
}

TEST_P(KVFRead, ShortDataRaisesTheReadError) {
  auto r = Reader(B().Raw({1, 2, 3}));
  EXPECT_THROW(r->ReadInteger(), EReadError);
  auto e = Reader(B().Raw({0, 0, 0, 0, 0, 0, 0x80}));
  EXPECT_THROW(e->ReadExtended(), EReadError);
}

// ---- nested streams

TEST_P(KVFRead, NestedStreamWithHeaderIsBoundedByIt) {
  TMemoryStream ms;
  {
    TKVFStream parent(&ms, ssStreamCreate);
    parent.SetFormat(1281);
    parent.BeginChunk(10);
    TKVFStream* sub = parent.CreateSubStream(cssaWriteKVFHeader, true);
    ASSERT_NE(sub, nullptr);
    EXPECT_EQ(sub->GetFormat(), 1281);  // the parent's header is copied
    sub->SetFormat(3330);
    for (uint32_t t : {1u, 2u, 3u}) {
      sub->BeginChunk(t);
      sub->WriteInteger(static_cast<int32_t>(t) * 100);
      sub->EndChunk();
    }
    // The nested stream ends before the parent writes on, so that the integer follows directly
    // behind the nested chunks.
    parent.EndSubStream(sub, true);
    parent.WriteInteger(12345);
    parent.EndChunk();
    parent.Close();
  }
  const Bytes bytes = Contents(ms);

  auto r = Reader(bytes, ssStreamOpenRead);
  TKVFChunkHeader h;
  r->BeginReadChunk(h);
  TKVFStream* sub = r->CreateSubStream(cssaReadKVFHeader, false);
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(sub->GetFormat(), 3330);
  EXPECT_EQ(sub->Header.NumChunks, 3);
  EXPECT_EQ(sub->Header.Size, 32 + 3 * 16);
  std::vector<int32_t> values;
  // The nested end comes from its own header, 32 + 3 * 16 = 80 bytes, so the loop stops before the
  // parent's integer.
  while (!sub->Eof()) {
    sub->BeginReadChunk(h);
    values.push_back(sub->ReadInteger());
    sub->SkipChunk();
  }
  EXPECT_EQ(values, (std::vector<int32_t>{100, 200, 300}));
  r->EndSubStream(sub, true);
  EXPECT_EQ(r->ReadInteger(), 12345);
  EXPECT_TRUE(r->ChunkEnd());
}

TEST_P(KVFRead, NestedStreamsThroughTheInterface) {
  TMemoryStream ms;
  {
    TKVFStream parent(&ms, ssSimpleStream);
    Ref<IKVFStream> sub = parent.CreateSubStreamAsInterface(cssaWriteKVFHeader, true);
    ASSERT_TRUE(sub);
    sub->SetFormat(1285);
    sub->BeginChunk(4);
    sub->WriteString("song");
    sub->EndChunk();
    sub->GotoEnd();
    parent.EndSubStreamAsInterface(sub.get());
    sub = nullptr;  // the last reference writes the nested header
    // The nested header sits ahead of the chunks but is written last, so the parent must be back
    // at the end by now or this byte would land inside the nested data.
    parent.WriteByte(0x5A);
  }
  auto r = Reader(Contents(ms));
  Ref<IKVFStream> sub = r->CreateSubStreamAsInterface(cssaReadKVFHeader, false);
  ASSERT_TRUE(sub);
  EXPECT_EQ(sub->GetFormat(), 1285);
  TKVFChunkHeader h;
  sub->BeginReadChunk(h);
  EXPECT_EQ(sub->ReadString(), "song");
  sub->SkipChunk();
  EXPECT_TRUE(sub->Eof());
  r->EndSubStreamAsInterface(sub.get());
  EXPECT_EQ(r->ReadByte(), 0x5A);
}

TEST_P(KVFRead, NestedHeaderClaimingMoreThanItsChunkIsCutToTheChunk) {
  const Bytes nested = B().Header(1000, 0x10002, 3330, 1, 0, 1000).Chars("CHNK").I32(5).I32(12);
  // Chunk 9 holds 12 + 44 bytes, while the nested header claims 1000. Taken at its word, the loop
  // below would run on into chunk 10.
  const Bytes bytes = B().Chars("CHNK").I32(9).I32(12 + 44).Chars(std::string(nested.begin(), nested.end()))
                          .Chars("CHNK").I32(10).I32(16).I32(77);
  auto r = Reader(bytes);
  TKVFChunkHeader h;
  r->BeginReadChunk(h);
  TKVFStream* sub = r->CreateSubStream(cssaReadKVFHeader, false);
  ASSERT_NE(sub, nullptr);
  EXPECT_EQ(sub->GetSize(), 44);
  int chunks = 0;
  while (!sub->Eof()) {
    sub->BeginReadChunk(h);
    sub->SkipChunk();
    ++chunks;
  }
  EXPECT_EQ(chunks, 1);
  r->EndSubStream(sub, true);
  EXPECT_EQ(r->GetStreamPosition(), 56);
  EXPECT_TRUE(r->ChunkEnd());
  r->SkipChunk();
  r->BeginReadChunk(h);
  EXPECT_EQ(r->ReadInteger(), 77);
}

TEST_P(KVFRead, NestedStreamThatCannotBeMadeIsNil) {
  auto r = Reader(B().Chars("KVRF").I32(0));  // too short for a nested header
  EXPECT_EQ(r->CreateSubStream(cssaReadKVFHeader, false), nullptr);
  auto bad = Reader(B().Header(32, 0x10002, 0, 0, 0, 32).Chars("XXXX"));
  bad->Seek(32);
  // Both forms answer nil instead of throwing, so callers have to test the result.
  EXPECT_EQ(bad->CreateSubStream(cssaReadKVFHeader, false), nullptr);
  EXPECT_FALSE(bad->CreateSubStreamAsInterface(cssaReadKVFHeader, false));
  EXPECT_EQ(bad->CreateSubStream(static_cast<TCreateSubStreamAction>(7), false), nullptr);
}

// ---- without a stream, and the interface form

TEST(KVFNoStream, PositioningDoesNothingAndNothingIsOpen) {
  // Without a base stream, positioning and closing are silent and the position reads -1, but
  // reading or writing a value throws.
  Owned<TKVFStream> s(New<TKVFStream>());
  EXPECT_EQ(s->GetStreamPosition(), -1);
  s->Seek(10);
  s->Skip(5);
  s->GotoEnd();
  s->GotoFirstChunk();
  EXPECT_EQ(s->GetStreamPosition(), -1);
  EXPECT_FALSE(s->SubChunkEnd());
  EXPECT_FALSE(s->ChunkEnd());
  s->EndChunk();
  s->EndSubChunk();
  s->SkipChunk();
  s->SkipSubChunk();
  EXPECT_THROW(s->WriteInteger(1), EWriteError);
  EXPECT_THROW(s->ReadInteger(), EReadError);
  EXPECT_EQ(s->CreateSubStream(cssaNone, true), nullptr);
}

TEST(KVFErrors, TextsOfTheErrorCodes) {
  Owned<TKVFStream> s(New<TKVFStream>());
  const std::pair<int32_t, const char*> table[] = {
      {0, "kein Fehler"}, {-2, "Datei kann nicht geöffnet werden!"}, {-3, "Datei kann nicht gefunden werden!"},
      {-4, "Keine KVF-Datei!"}, {-5, "Falscher Chunkheader!"}, {-6, "Falsches Dateiformat!"},
      {-7, "Datei konnte nicht erstellt werden!"}, {-8, "Fehler beim Lesen der Datei!"},
      {-9, "Fehler beim Schreiben der Datei!"}, {-1, "Unbekannter Fehler!"}, {3, "Unbekannter Fehler!"}};
  for (const auto& [code, text] : table) EXPECT_EQ(s->ErrorMessage(code), text) << code;
  EXPECT_EQ(MessageOf<EKVFError>([&] { s->UserError(-6); }), "Falsches Dateiformat!");
}

TEST(KVFInterface, FactoryStreamOverAFactoryMemoryStream) {
  UnitScope units{&InterfaceFactoryUnit, &StreamsUnit};
  Ref<IMemoryStream> mem = CreateInterfaceOf<IMemoryStream>();
  {
    Ref<IKVFStream> kvf = CreateInterfaceOf<IKVFStream>();
    EXPECT_EQ(kvf->GetStreamPosition(), -1);
    kvf->SetBaseStream(mem.get(), ssStreamCreate);
    kvf->SetFormat(1296);
    kvf->BeginChunk(257);
    kvf->WriteData("abc", 3);
    kvf->EndChunk();
    EXPECT_EQ(kvf->GetStream().get(), static_cast<IStream*>(mem.get()));  // no wrapper for an IStream
    // The header's 32 bytes are already part of the stream at this point, though its final values
    // come with the last release.
    EXPECT_EQ(kvf->GetSize(), 47);
  }  // the last release writes the header
  ASSERT_EQ(mem->GetSize(), 47);
  // The pointer belongs to mem, which has to stay alive and unchanged while the bytes are
  // compared.
  const auto* p = static_cast<const uint8_t*>(mem->GetMemory());
  EXPECT_EQ(Bytes(p, p + 47), Bytes(B().Header(47, 0x00010002, 1296, 1, 0, 47).Chars("CHNK").I32(257).I32(15).Chars("abc")));

  // A stream that is no IStream is handed out wrapped.
  TMemoryStream plain;
  TKVFStream over(&plain, ssSimpleStream);
  Ref<IStream> wrapped = over.GetStream();
  wrapped->WriteBuffer("hi", 2);
  EXPECT_EQ(plain.GetSize(), 2);
}

TEST(KVFInterface, SetSizeTakesA64BitSize) {
  class TSizeRecorder : public TMemoryStream {
   public:
    // Records the size instead of allocating it, as 5 * 2^32 bytes are 20 GiB. The low 32 bits of
    // that number are zero, so a size cut to 32 bits would arrive as 0.
    void SetSize(int64_t NewSize) override { Last = NewSize; }
    int64_t Last = 0;
  };
  TSizeRecorder rec;
  TKVFStream s(&rec, ssSimpleStream);
  s.SetSize(int64_t{5} << 32);
  EXPECT_EQ(rec.Last, int64_t{5} << 32);
}

}  // namespace test_kvf_stream
