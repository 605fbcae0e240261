/*
 * Pins down the stored bytes of fonts and double rectangles in chunked streams and checks that
 * they read back unchanged. Written runs a writer callback and returns the bytes; ReadFontFrom
 * reads bytes over a stream that delivers them in small pieces. The font tests hold literal
 * records, good, old, extended and damaged, against these helpers, and an integer behind the
 * record shows that reading stops exactly at its end. Later tests go through a plain stream and a
 * file with a nested stream.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>

#include "FileTestUtil.h"
#include "StreamTestUtil.h"
#include "streams/chunked/KVFStreamWinTypes.h"

namespace test_kvf_win_types {

using namespace qb;
using namespace qb::test;

namespace {

Bytes Written(const std::function<void(TKVFStreamWinTypes&)>& write) {
  TMemoryStream ms;
  {
    // The inner scope destroys the writer before the bytes are taken, so anything it still writes
    // on destruction is included.
    Owned<TKVFStreamWinTypes> kvf(New<TKVFStreamWinTypes>(&ms, ssSimpleStream));
    write(*kvf);
  }
  return Contents(ms);
}

// Reads a font from the bytes over a stream that answers reads in small pieces.
std::optional<TFont> ReadFontFrom(const Bytes& b, int32_t* next = nullptr) {
  TShortReadStream s(b);
  Owned<TKVFStreamWinTypes> kvf(New<TKVFStreamWinTypes>(&s, ssSimpleStreamReadOnly));
  std::optional<TFont> font = TFont{};  // a font held before is replaced
  kvf->ReadFont(font);
  if (next) *next = kvf->ReadInteger();
  return font;
}

TFont Arial12Bold() {
  TFont f;
  f.Name = "Arial";
  f.Size = 12;
  f.Color = 0;
  f.Style = {fsBold};
  return f;
}

}  // namespace

TEST(FontValue, StoredBytes) {
  // The length 25 counts what follows it: the second length 4, colour 4, name length 4, name 8,
  // size 4, style 1. The name's 8 bytes are the three-byte mark plus "Arial".
  EXPECT_EQ(Written([](TKVFStreamWinTypes& s) { s.WriteFont(Arial12Bold()); }),
            Bytes(B().I32(25).I32(25).I32(0).I32(8).Raw({0xEF, 0xBB, 0xBF}).Chars("Arial").I32(12).U8(1)));
  // No font is stored as the length -1 alone.
  EXPECT_EQ(Written([](TKVFStreamWinTypes& s) { s.WriteFont(std::nullopt); }), Bytes({0xFF, 0xFF, 0xFF, 0xFF}));
}

TEST(FontValue, RoundTripsEveryField) {
  TFont f;
  f.Name = "Zapf Ärmel €";
  f.Size = -7;
  f.Color = 0x00FF8040;
  f.Style = {fsItalic, fsUnderline, fsStrikeOut};
  for (const std::optional<TFont>& font : {std::optional<TFont>(f), std::optional<TFont>(Arial12Bold()),
                                           std::optional<TFont>()}) {
    const Bytes b = Written([&](TKVFStreamWinTypes& s) {
      s.WriteFont(font);
      s.WriteInteger(4711);
    });
    int32_t next = 0;
    EXPECT_EQ(ReadFontFrom(b, &next), font);
    EXPECT_EQ(next, 4711);
  }
}

TEST(FontValue, OlderAndNewerRecordsLoad) {
  // Older writers stored the name in the ANSI code page without the byte-order mark.
  int32_t next = 0;
  // Length 23 is 4 + 4 + 4 + 6 + 4 + 1. The name has no mark, so its last byte C4 is read as one
  // code-page character.
  auto font = ReadFontFrom(B().I32(23).I32(23).I32(5).I32(6).Chars("Arial\xC4").I32(9).U8(2).I32(77), &next);
  ASSERT_TRUE(font);
  EXPECT_EQ(font->Name, "Arial\u00C4");
  EXPECT_EQ(font->Color, 5);
  EXPECT_EQ(font->Size, 9);
  EXPECT_EQ(font->Style, TFontStyles({fsItalic}));
  EXPECT_EQ(next, 77);
  // A newer writer appended three bytes to the record: they are skipped.
  font = ReadFontFrom(B().I32(23).I32(23).I32(1).I32(3).Raw({0xEF, 0xBB, 0xBF}).I32(10).U8(0x18).Raw({1, 2, 3}).I32(78),
                      &next);
  ASSERT_TRUE(font);
  EXPECT_EQ(font->Name, "");
  // 18 hex sets bits 3 and 4; bit 3 is strike-out and the other bit is dropped.
  EXPECT_EQ(font->Style, TFontStyles({fsStrikeOut}));
  EXPECT_EQ(next, 78);
}

// The fixed part is 17 bytes (4 + 4 + 4 + 4 + 1), so 16 is too short and a record of 17 has no
// room for even one name byte.
TEST(FontValue, DamagedRecordsRaiseTheReadError) {
  const struct {
    const char* what;
    Bytes bytes;
  } cases[] = {
      {"length below the fixed part", B().I32(16).I32(16).I32(0).I32(0).I32(0)},
      {"length beyond the data", B().I32(40).I32(40).I32(0).I32(0).I32(12).U8(0)},
      {"huge length", B().I32(0x7FFFFFFF).I32(0)},
      {"negative length other than -1", B().I32(-2)},
      {"name longer than the record", B().I32(17).I32(17).I32(0).I32(1).I32(12).U8(0)},
      {"negative name length", B().I32(17).I32(17).I32(0).I32(-1).I32(12).U8(0)},
      {"stream ends in the length", B().Raw({25, 0})},
  };
  for (const auto& c : cases) {
    EXPECT_THROW(ReadFontFrom(c.bytes), EReadError) << c.what;
  }
}

TEST(FontValue, ThroughTheInterfaceOfAPlainChunkedStream) {
  TMemoryStream ms;
  {
    Owned<TKVFStream> kvf(New<TKVFStream>(&ms, ssSimpleStream));
    WriteFontToStream(kvf.get(), Arial12Bold());
  }
  ms.SetPosition(0);
  Owned<TKVFStream> kvf(New<TKVFStream>(&ms, ssSimpleStreamReadOnly));
  std::optional<TFont> font;
  ReadFontFromStream(kvf.get(), font);
  EXPECT_EQ(font, Arial12Bold());
}

TEST(DoubleRect, ThirtyTwoBytesInFieldOrder) {
  const TDoubleRect r{-1.5, 2.25, 1e300, -0.0};
  const Bytes b = Written([&](TKVFStreamWinTypes& s) { s.WriteDoubleRect(r); });
  ASSERT_EQ(b.size(), 32u);
  double first;
  std::memcpy(&first, b.data(), 8);
  EXPECT_EQ(first, -1.5);
  TShortReadStream in(b);
  Owned<TKVFStreamWinTypes> kvf(New<TKVFStreamWinTypes>(&in, ssSimpleStreamReadOnly));
  const TDoubleRect back = kvf->ReadDoubleRect();
  EXPECT_EQ(back, r);
  // -0.0 equals 0.0 in the comparison above, so the sign needs its own check.
  EXPECT_TRUE(std::signbit(back.Bottom));
}

TEST(KVFFileWinTypes, WritesAndReadsAFileWithNestedStreamsOfItsClass) {
  TempDir dir;
  const std::string name = dir / "values.kvf";
  {
    TKVFFileWinTypes file(name, ssStreamCreate);
    file.SetFormat(0x506);
    file.BeginChunk(1);
    Owned<TKVFStream> sub(file.CreateSubStream(cssaNone, true));
    // Must hold before the static_cast in the next statement, which checks nothing at run time.
    ASSERT_NE(dynamic_cast<TKVFStreamWinTypes*>(sub.get()), nullptr);
    static_cast<TKVFStreamWinTypes&>(*sub).WriteFont(Arial12Bold());
    // Release gives up ownership, so sub no longer frees the stream that EndSubStream receives.
    file.EndSubStream(sub.Release(), true);
    file.WriteDoubleRect({1, 2, 3, 4});
    file.EndChunk();
    file.Close();
  }
  TKVFFileWinTypes file(name, ssStreamOpenRead);
  EXPECT_EQ(file.GetFormat(), 0x506);
  TKVFChunkHeader h;
  file.BeginReadChunk(h);
  std::optional<TFont> font;
  // The font is read straight from the file without opening a sub-stream: the nested stream's
  // bytes lie inline in the chunk.
  file.ReadFont(font);
  EXPECT_EQ(font, Arial12Bold());
  EXPECT_EQ(file.ReadDoubleRect(), (TDoubleRect{1, 2, 3, 4}));
}

}  // namespace test_kvf_win_types
