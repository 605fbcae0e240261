/*
 * Turns optional fonts and rectangles of four doubles into bytes on a chunked stream and back, and
 * adds a variant that opens and closes its own file. Font writing builds the complete value in
 * memory and hands it over in one call; reading fetches the length, checks it, loads the record
 * and passes it to DecodeFontRecord, which needs no stream.
 */
#include "streams/chunked/KVFStreamWinTypes.h"

#include <cstring>
#include <exception>
#include <vector>

#include "core/ScopeGuard.h"
#include "core/TextCodec.h"

namespace qb {

namespace {

constexpr uint8_t kWinTypesBOM[3] = {0xEF, 0xBB, 0xBF};

[[noreturn]] void RaiseRead() { throw EReadError(LoadResString(SReadError)); }

int32_t GetI32(const uint8_t* p) noexcept {
  int32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

void PutI32(std::vector<uint8_t>& out, int32_t v) {
  uint8_t b[4];
  std::memcpy(b, &v, 4);
  out.insert(out.end(), b, b + 4);
}

}  // namespace

TFont DecodeFontRecord(const uint8_t* Data, int64_t Size) {
  if (Size < KVF_FONT_RECORD_FIXED) RaiseRead();
  TFont font;
  // The repeated length in bytes 0 to 3 is skipped; Size alone bounds the decoding.
  font.Color = GetI32(Data + 4);
  const int32_t n = GetI32(Data + 8);
  // The subtraction cannot go negative after the first check. With Size 20 the name may take 3
  // bytes, and the style byte then sits at 16 + 3 = 19, the last one.
  if (n < 0 || n > Size - KVF_FONT_RECORD_FIXED) RaiseRead();
  const auto* name = reinterpret_cast<const char*>(Data + 12);
  if (n > 2 && std::memcmp(name, kWinTypesBOM, 3) == 0)
    font.Name = Utf8Repair(std::string_view(name + 3, static_cast<std::size_t>(n - 3)));
  else
    font.Name = AnsiToUtf8(std::string_view(name, static_cast<std::size_t>(n)));
  font.Size = GetI32(Data + 12 + n);
  font.Style = TFontStyles::FromBits(Data[16 + n]);
  return font;
}

void ReadFontFromStream(IKVFStream* Stream, std::optional<TFont>& Font) {
  // Emptied first, so a read that raises leaves no stale font behind.
  Font.reset();
  const int32_t len = Stream->ReadInteger();
  if (len == -1) return;
  const int64_t left = Stream->GetSize() - Stream->GetStreamPosition();
  if (len < KVF_FONT_RECORD_FIXED || len > left) RaiseRead();
  std::vector<uint8_t> blob(static_cast<std::size_t>(len));
  Stream->ReadData(blob.data(), len);
  Font = DecodeFontRecord(blob.data(), len);
}

void WriteFontToStream(IKVFStream* Stream, const std::optional<TFont>& Font) {
  if (!Font) {
    Stream->WriteInteger(-1);
    return;
  }
  const std::string& name = Font->Name;
  if (name.size() > static_cast<std::size_t>(INT32_MAX - KVF_FONT_RECORD_FIXED - 3))
    throw EWriteError(LoadResString(SWriteError));
  const int32_t n = static_cast<int32_t>(name.size()) + 3;
  const int32_t len = KVF_FONT_RECORD_FIXED + n;
  std::vector<uint8_t> blob;
  blob.reserve(static_cast<std::size_t>(len) + 4);
  PutI32(blob, len);
  // The second copy belongs to the record itself. The name Arial gives n = 8 and len = 25, so 29
  // bytes go out.
  PutI32(blob, len);
  PutI32(blob, Font->Color);
  PutI32(blob, n);
  blob.insert(blob.end(), kWinTypesBOM, kWinTypesBOM + 3);
  blob.insert(blob.end(), name.begin(), name.end());
  PutI32(blob, Font->Size);
  blob.push_back(Font->Style.Bits());
  Stream->WriteData(blob.data(), static_cast<int32_t>(blob.size()));
}

// ---- TKVFStreamWinTypes

TKVFStream* TKVFStreamWinTypes::CreateOfSameClass(TStream* AStream, TStreamStatus Status) {
  TKVFStreamWinTypes* s = New<TKVFStreamWinTypes>(AStream, Status);
  s->ActAsObject();
  return s;
}

void TKVFStreamWinTypes::ReadDoubleRect(TDoubleRect& Rect) {
  double v[4];
  ReadData(v, sizeof v);
  Rect = TDoubleRect{v[0], v[1], v[2], v[3]};
}

void TKVFStreamWinTypes::WriteDoubleRect(const TDoubleRect& Rect) {
  const double v[4] = {Rect.Left, Rect.Top, Rect.Right, Rect.Bottom};
  WriteData(v, sizeof v);
}

// ---- TKVFFileWinTypes

TKVFFileWinTypes::TKVFFileWinTypes(const std::string& Filename, TStreamStatus Action) {
  FFileStream = New<TFileStream>(Filename, KVFFileMode(Action));
  // If Init raises, this class's destructor does not run, so the guard has to free the stream.
  auto dropFile = OnFailure([&] {
    FFileStream->Free();
    FFileStream = nullptr;
  });
  Init(FFileStream, Action);
}

TKVFFileWinTypes::~TKVFFileWinTypes() {
  try {
    Close();
  } catch (...) {
    // Destructors never raise; Close reports.
  }
}

void TKVFFileWinTypes::Close() {
  std::exception_ptr first;
  try {
    TKVFStreamWinTypes::Close();
  } catch (...) {
    first = std::current_exception();
  }
  // Runs even when the base Close failed, which is why that error is held back and rethrown only
  // afterwards.
  CloseKVFFileStream(FFileStream, first);
  if (first) std::rethrow_exception(first);
}

}  // namespace qb
