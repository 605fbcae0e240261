#pragma once
// The chunked stream with the two value encodings of texts and captions: fonts and rectangles
// of four doubles; the same font encoding for code that holds only an IKVFStream.
//
// Font value: a signed 32-bit length L (-1: no font, nothing follows), then L bytes: L again,
// colour, name length n, the name (UTF-8 behind EF BB BF; older records hold ANSI bytes),
// size in points, style byte (bit 0 bold, 1 italic, 2 underline, 3 strike-out). L = 17 + n;
// a longer record (fields appended by a newer writer) is read and its tail skipped.
#include <optional>

#include "streams/chunked/DoubleRect.h"
#include "streams/chunked/Font.h"
#include "streams/chunked/KVFStream.h"

namespace qb {

inline constexpr int32_t KVF_FONT_RECORD_FIXED = 17;

// Reads a font value: Font becomes nil for -1, else the stored font. A record whose length is
// below 17, beyond the bytes left in the stream, or whose name does not fit in it raises
// EReadError (nothing is allocated for such a length).
void ReadFontFromStream(IKVFStream* Stream, std::optional<TFont>& Font);
void WriteFontToStream(IKVFStream* Stream, const std::optional<TFont>& Font);

// Decodes one font record (the L bytes after the leading length) held in memory; the rules and
// errors of ReadFontFromStream.
TFont DecodeFontRecord(const uint8_t* Data, int64_t Size);

class TKVFStreamWinTypes : public TKVFStream {
  QB_CLASS(TKVFStreamWinTypes, TKVFStream)
 public:
  using TKVFStream::TKVFStream;
  TKVFStream* CreateOfSameClass(TStream* AStream, TStreamStatus Status) override;

  void ReadFont(std::optional<TFont>& Font) { ReadFontFromStream(this, Font); }
  void WriteFont(const std::optional<TFont>& Font) { WriteFontToStream(this, Font); }
  void ReadDoubleRect(TDoubleRect& Rect);
  TDoubleRect ReadDoubleRect() {
    TDoubleRect r;
    ReadDoubleRect(r);
    return r;
  }
  void WriteDoubleRect(const TDoubleRect& Rect);
};

// The chunked stream with Windows types over a file it opens (as TKVFFile does) and closes.
class TKVFFileWinTypes : public TKVFStreamWinTypes {
  QB_CLASS(TKVFFileWinTypes, TKVFStreamWinTypes)
 public:
  // Raises EFCreateError or EFOpenError when the file cannot be created or opened, EKVFError
  // when a header to be read is damaged.
  TKVFFileWinTypes(const std::string& Filename, TStreamStatus Action);
  ~TKVFFileWinTypes() override;
  // Reports failures of the final writes (header, buffered data) that the destructor swallows.
  void Close() override;

  TFileStream* FileStream() const noexcept { return FFileStream; }

 private:
  TFileStream* FFileStream = nullptr;
};

}  // namespace qb
