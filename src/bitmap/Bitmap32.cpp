/*
 * Holds a picture as one block of 32-bit pixels, row after row from the top, and gives it storage,
 * file formats, pixel access, line and rectangle drawing, turning and an interface wrapper. Sizing
 * runs through SetSize into ChangeSize, which replaces the block, resets the clip rectangle and so
 * makes earlier pixel pointers stale. Drawing methods write pixels first and then report the
 * touched area through Changed; in measuring mode they report without writing. Methods with an S
 * in their suffix respect the clip rectangle, those without it rely on the caller's coordinates,
 * and T variants blend by the combine mode. Loading decodes into separate memory before the bitmap
 * itself is resized. The interface wrapper adds reference counting, with a switch between counted
 * and caller-owned lifetime.
 */
#include "bitmap/Bitmap32.h"

#include <emmintrin.h>
#include <sys/mman.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <new>
#include <utility>

#include "bitmap/Bitmap32Tools.h"
#include "bitmap/FontImp.h"
#include "bitmap/PaintBufferSize.h"
#include "bitmap/Resamplers.h"
#include "bitmap/WorkerPool.h"
#include "core/Format.h"
#include "core/InterfaceFactory.h"
#include "core/ScopeGuard.h"
#include "core/TextHelpers.h"
#include "platform/FilePaths.h"
#include "platform/ResourceStore.h"
#include "platform/Threads.h"
#include "streams/pictures/Graphics.h"
#include "streams/chunked/Streams.h"

namespace qb {

QB_RESOURCESTRING(SDIBAllocFailed,
                  "Fehler 0x%.08x: DIB-Handle kann nicht reserviert werden - %s, Requested Size: %dx%d = %d Bytes")
QB_RESOURCESTRING(SScanLineOutOfRange, "Bildzeile %d liegt außerhalb des Bildes (Höhe %d)")
QB_RESOURCESTRING(SCantSetSizeFrom, "Can't set size from '")
QB_RESOURCESTRING(SSourceIsNil, "The source is nil")
QB_RESOURCESTRING(SDestinationIsNil, "Destination is nil")
QB_RESOURCESTRING(SDstNil, "Destination bitmap is nil")
QB_RESOURCESTRING(SInvalidBitmap, "Bitmap ist ungültig")
QB_RESOURCESTRING(SResNotFound, "Ressource %s nicht gefunden")
QB_RESOURCESTRING(SUnknownExtension, "Unbekannte Bilddateierweiterung (.%s)")
QB_RESOURCESTRING(SAssignError, "%s kann nicht zu %s zugewiesen werden")
QB_RESOURCESTRING(SBitmapFileCreateError, "Datei %s kann nicht erstellt werden")

// 255 * (i / 255)^0.7 rounded: the table the unit starts with, so that it is valid before then.
uint8_t GAMMA[256] = {0, 5, 9, 11, 14, 16, 18, 21, 23, 25, 26, 28, 30, 32, 33, 35, 37, 38, 40, 41, 43, 44, 46, 47, 49, 50, 52, 53, 54, 56, 57, 58, 60, 61, 62, 64, 65, 66, 67, 69, 70, 71, 72, 73, 75, 76, 77, 78, 79, 80, 82, 83, 84, 85, 86, 87, 88, 89, 90, 92, 93, 94, 95, 96, 97, 98, 99, 100, 101, 102, 103, 104, 105, 106, 107, 108, 109, 110, 111, 112, 113, 114, 115, 116, 117, 118, 119, 120, 121, 122, 123, 124, 125, 126, 127, 128, 129, 130, 131, 131, 132, 133, 134, 135, 136, 137, 138, 139, 140, 141, 142, 142, 143, 144, 145, 146, 147, 148, 149, 150, 150, 151, 152, 153, 154, 155, 156, 157, 157, 158, 159, 160, 161, 162, 163, 163, 164, 165, 166, 167, 168, 168, 169, 170, 171, 172, 173, 173, 174, 175, 176, 177, 178, 178, 179, 180, 181, 182, 182, 183, 184, 185, 186, 186, 187, 188, 189, 190, 190, 191, 192, 193, 194, 194, 195, 196, 197, 197, 198, 199, 200, 201, 201, 202, 203, 204, 204, 205, 206, 207, 208, 208, 209, 210, 211, 211, 212, 213, 214, 214, 215, 216, 217, 217, 218, 219, 220, 220, 221, 222, 223, 223, 224, 225, 226, 226, 227, 228, 228, 229, 230, 231, 231, 232, 233, 234, 234, 235, 236, 237, 237, 238, 239, 239, 240, 241, 242, 242, 243, 244, 244, 245, 246, 247, 247, 248, 249, 249, 250, 251, 251, 252, 253, 254, 254, 255};

// Refills the one table that all bitmaps share, so a change affects later anti-aliased lines and
// fractional pixel positions everywhere. With 0.7 the entry 128 becomes 255 * (128 / 255)^0.7 =
// 157; for a positive exponent the ends stay 0 and 255, so a full weight stays full and a zero
// weight stays zero.
void SetGamma(float Gamma) {
  for (int i = 0; i < 256; ++i)
    GAMMA[i] = static_cast<uint8_t>(std::nearbyint(255.0 * std::pow(i / 255.0, static_cast<double>(Gamma))));
}

// ---------------------------------------------------------------------------------------------
// TBitmapFont, persistent bases

int32_t TBitmapFont::GetSize() const noexcept {
  // A resolution of zero would divide by zero below.
  if (PixelsPerInch == 0) return 0;
  // Points from a height whose sign is reversed: -16 at 96 pixels per inch gives 16 * 72 / 96 =
  // 12. The product is taken in 64 bits so that it cannot overflow before the division.
  return static_cast<int32_t>(-static_cast<int64_t>(Height) * 72 / PixelsPerInch);
}

// The reverse of GetSize: 12 points at 96 pixels per inch are stored as -16. The division cuts
// toward zero, so 10 points become -13 rather than -13.33, and GetSize then answers 9. An
// unchanged height raises no notification.
void TBitmapFont::SetSize(int32_t Points) {
  const int32_t h = static_cast<int32_t>(-static_cast<int64_t>(Points) * PixelsPerInch / 72);
  if (h == Height) return;
  Height = h;
  Changed();
}

// Copies the fields directly and notifies once at the end, so a listener never sees a half-copied
// font. The listener itself (OnChange) stays that of the target, and the notification comes even
// when nothing differed.
void TBitmapFont::Assign(const TBitmapFont& Source) {
  Name = Source.Name;
  Height = Source.Height;
  PixelsPerInch = Source.PixelsPerInch;
  Charset = Source.Charset;
  Color = Source.Color;
  Pitch = Source.Pitch;
  Style = Source.Style;
  Changed();
}

// A null source leaves the font as it is.
void TFontImp::Assign(IFont* Source) {
  if (!Source) return;
  // Name, size, height, pitch, style, colour, charset, pixels per inch.
  SetFontName(Source->GetFontName());
  SetFontSize(Source->GetFontSize());
  SetFontHeight(Source->GetFontHeight());
  SetFontPitch(Source->GetFontPitch());
  SetFontStyle(Source->GetFontStyle());
  SetFontColor(Source->GetFontColor());
  SetFontCharset(Source->GetFontCharset());
  SetFontPixelsPerInch(Source->GetFontPixelsPerInch());
}

// A change during an update is dropped here, not remembered. Code that brackets its work with
// BeginUpdate and EndUpdate therefore calls Changed itself afterwards, as Assign and
// LoadFromStream of the bitmap do.
void TNotifiablePersistent::Changed() {
  if (FUpdateCount == 0 && FOnChange) FOnChange(this);
}

// Negative sides count as zero. The same size answers false and touches nothing: the old pixels
// stay and no event runs, so a caller that needs a cleared picture must clear it. FWidth and
// FHeight go by reference because ChangeSize sets them itself, also when it fails.
bool TCustomMap::SetSize(int32_t NewWidth, int32_t NewHeight) {
  NewWidth = std::max(NewWidth, 0);
  NewHeight = std::max(NewHeight, 0);
  if (NewWidth == FWidth && NewHeight == FHeight) return false;
  ChangeSize(FWidth, FHeight, NewWidth, NewHeight);
  Changed();
  Resized();
  return true;
}

// Takes over only the dimensions, never the pixels. No source means an empty map; an object that
// is neither a map nor a graphic raises an exception that names its class.
void TCustomMap::SetSizeFrom(TObject* Source) {
  if (!Source) {
    SetSize(0, 0);
  } else if (auto* map = dynamic_cast<TCustomMap*>(Source)) {
    SetSize(map->GetWidth(), map->GetHeight());
  } else if (auto* graphic = dynamic_cast<TGraphic*>(Source)) {
    SetSize(graphic->GetWidth(), graphic->GetHeight());
  } else {
    throw Exception(LoadResString(SCantSetSizeFrom) + Source->ClassName() + "'");
  }
}

// ---------------------------------------------------------------------------------------------
// TBitmap32: storage

namespace {

// Blocks of at least this size come from mmap: zeroed pages without a pass over them.
constexpr std::size_t kMappedBlockBytes = std::size_t{1} << 20;
// Mapped blocks up to this size are populated at once (MAP_POPULATE): a bitmap is written all
// over right after it is made, and one call that maps every page costs far less than a page
// fault per 4 KB page (a 12-megapixel picture is 12,000 faults; on a virtual machine each one is
// dear). Larger blocks (a picture of 4096 x 4096 and more) stay lazy, so that a size that is
// refused or barely used does not commit its memory up front.
constexpr std::size_t kPopulatedBlockBytes = std::size_t{64} << 20;
// No machine gives a picture more than 1 TiB; larger requests fail as out of memory at once.
constexpr uint64_t kMaxBlockBytes = uint64_t{1} << 40;
// A paint buffer is written all over at its first paint: from this size its block is mapped
// populated, so that the paint meets no page faults (a heap block this large would be mapped
// lazily by the C library and fault page by page).
constexpr std::size_t kMappedPaintBufferBytes = std::size_t{64} << 10;

// Set by SetPaintBufferSize for the one ChangeSize of its SetSize call, which takes it back at
// once (so that handlers run by that call size other bitmaps as usual).
thread_local bool tSizingPaintBuffer = false;
// Set by a TSizeForOverwrite scope for the next ChangeSize on this thread.
thread_local bool tSizingForOverwrite = false;

inline int32_t Clamp255(int32_t v) noexcept { return v < 0 ? 0 : (v > 255 ? 255 : v); }

// Integer Round of a float, ties to even (the FPU default).
inline int32_t RoundI(float v) noexcept { return static_cast<int32_t>(std::nearbyint(v)); }

}  // namespace

// The font reports its changes back to this bitmap through a callback that holds the bare pointer,
// which is sound because the bitmap owns the font. A resampler exists from the start, so
// stretching works before anyone chooses one.
TBitmap32::TBitmap32() : FFont(std::make_unique<TBitmapFont>()) {
  FFont->OnChange = [this] { FontChanged(); };
  FResampler = New<TFastNearestResampler>(this);
}

TBitmap32::~TBitmap32() {
  // Raises the update count for good, so that nothing released below can still send a change
  // notification from a half-destroyed bitmap.
  FUpdateCount++;
  FBinding.reset();
  ClearMipMaps();
  // The block must go back the way it came: mapped memory needs its byte count, heap memory the
  // same alignment of 64 that it was requested with. FBlockMapped and FBlockBytes record this for
  // ChangeSize too.
  if (FBits) {
    if (FBlockMapped) munmap(FBits, FBlockBytes);
    else ::operator delete(FBits, std::align_val_t{64});
  }
  FBits = nullptr;
  if (FResampler) FResampler->Free();
  FResampler = nullptr;
}

// Replaces the pixel block; the old picture is not carried over. On return the size, the block,
// the clip rectangle and the handle agree, and this also holds when an exception leaves the
// method: the bitmap is then a valid 0 x 0 one.
void TBitmap32::ChangeSize(int32_t& Width, int32_t& Height, int32_t NewWidth, int32_t NewHeight) {
  const bool paintBuffer = std::exchange(tSizingPaintBuffer, false);
  const bool overwrite = std::exchange(tSizingForOverwrite, false);
  FontChanged();
  if (paintBuffer && FBits && NewWidth > 0 && NewHeight > 0) {
    // The block kept when it holds the new size and is not more than four times too large.
    const uint64_t bytes = static_cast<uint64_t>(NewWidth) * static_cast<uint64_t>(NewHeight) * 4u;
    // For a block of 800 x 600 (1,920,000 bytes) a buffer of 400 x 300 (480,000) is still served,
    // as four times its size just reaches the block; 399 x 300 gets a new one. FBlockBytes keeps
    // the full capacity so that the buffer can grow again later. The old pixels remain, but in
    // rows of the new width, so they are meaningless until painted over.
    if (bytes <= FBlockBytes && bytes * 4 >= FBlockBytes) {
      Width = NewWidth;
      Height = NewHeight;
      ResetClipRect();
      HandleChanged();
      return;
    }
  }
  // The old block goes before the new one is requested, so the two never need memory at the same
  // time.
  if (FBits) {
    if (FBlockMapped) munmap(FBits, FBlockBytes);
    else ::operator delete(FBits, std::align_val_t{64});
  }
  FBits = nullptr;
  FBlockBytes = 0;
  FBlockMapped = false;
  // Zero sides match the missing block if the request below fails or if one of the new sides is
  // zero.
  Width = 0;
  Height = 0;
  if (NewWidth > 0 && NewHeight > 0) {
    // Sizes and byte counts in 64 bits: 46341 x 46341 x 4 does not fit 32 bits.
    const uint64_t bytes = static_cast<uint64_t>(NewWidth) * static_cast<uint64_t>(NewHeight) * 4u;
    void* block = nullptr;
    int error = 0;
    // The product cannot wrap before this test: the largest one, 4 * (2^31 - 1)^2, still fits
    // unsigned 64 bits.
    if (bytes > kMaxBlockBytes) {
      error = ENOMEM;
    } else if (bytes >= kMappedBlockBytes || (paintBuffer && bytes >= kMappedPaintBufferBytes)) {
      const int populate = bytes <= kPopulatedBlockBytes ? MAP_POPULATE : 0;
      // Anonymous pages arrive zeroed, so this branch needs no clearing whether or not they are
      // populated at once.
      block = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | populate, -1, 0);
      if (block == MAP_FAILED) {
        block = nullptr;
        error = errno;
      }
      FBlockMapped = block != nullptr;
    } else {
      // The form that returns null lets a failed heap request take the same error path as a failed
      // mapping. Heap memory is not zeroed by itself, so it is cleared below unless the caller has
      // said that it overwrites every pixel.
      block = ::operator new(bytes, std::align_val_t{64}, std::nothrow);
      if (!block) error = ENOMEM;
      else if (!paintBuffer && !overwrite) std::memset(block, 0, bytes);
    }
    // The dependent state is brought in line with the empty size before the exception leaves, so a
    // caller that catches it can go on using the bitmap.
    if (!block) {
      FBlockMapped = false;
      ResetClipRect();
      HandleChanged();
      const std::string text = std::string(std::strerror(error)).substr(0, 512);
      throw Exception(ResFmt(SDIBAllocFailed, static_cast<uint32_t>(error), text, NewWidth, NewHeight,
                             static_cast<int64_t>(bytes)));
    }
    FBits = static_cast<TColor32*>(block);
    // Records the bytes requested; munmap needs this count later, and the paint-buffer test above
    // compares against it.
    FBlockBytes = bytes;
  }
  Width = NewWidth;
  Height = NewHeight;
  ResetClipRect();
  HandleChanged();
}

// The promise belongs to the next ChangeSize on this thread, which uses it up. Whoever opens the
// scope has to write every pixel, because a heap block then holds whatever was in memory before.
TSizeForOverwrite::TSizeForOverwrite() noexcept { tSizingForOverwrite = true; }
// Takes the promise back when no ChangeSize ran, as SetSize returns early for an unchanged size;
// otherwise a later, unrelated bitmap would be left uncleared.
TSizeForOverwrite::~TSizeForOverwrite() { tSizingForOverwrite = false; }

// Answers whether the size changed, and false for a null bitmap. The pixels are not to be read
// before the next full paint, since a block may be reused or left uncleared.
bool SetPaintBufferSize(TBitmap32* Bitmap, int32_t Width, int32_t Height) {
  if (!Bitmap) return false;
  struct TSizing {
    TSizing() { tSizingPaintBuffer = true; }
    // Also when no ChangeSize ran (the same size) or it raised.
    ~TSizing() { tSizingPaintBuffer = false; }
  } sizing;
  return Bitmap->SetSize(Width, Height);
}

// The checked way to a row, counted from the top. An empty bitmap raises for every row. The
// pointer is good only until the next change of size.
TColor32* TBitmap32::GetScanLine(int32_t Y) const {
  if (Y < 0 || Y >= FHeight || !FBits)
    throw EArgumentOutOfRangeException(ResFmt(SScanLineOutOfRange, Y, FHeight));
  // The offset is widened before the multiplication, so that large pictures do not overflow 32
  // bits.
  return FBits + static_cast<std::ptrdiff_t>(Y) * FWidth;
}

// The bitmap takes ownership, and a binding it held before is destroyed.
void TBitmap32::SetDeviceBinding(std::unique_ptr<TBitmapDeviceBinding> Value) { FBinding = std::move(Value); }

namespace {

// Pixels from which a fill is shared over the worker pool by blocks of rows: below that the
// hand-over costs more than the processors save (a fill runs at memory speed).
constexpr int64_t kParallelFillPixels = int64_t{1} << 18;

// Fills the rectangle [X1, X2) x [Y1, Y2) of the Width-wide Bits with Value. A frame-sized fill
// (the player clears a frame and its transition buffer every frame) runs on the pool, so the
// other processors do not wait idle through it; the bytes do not depend on who fills a row.
void FillBitmapRows(TColor32* Bits, int32_t Width, int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TColor32 Value) {
  const auto rows = [&](int32_t R1, int32_t R2) {
    for (int32_t y = R1; y < R2; ++y)
      std::fill_n(Bits + static_cast<std::ptrdiff_t>(y) * Width + X1, X2 - X1, Value);
  };
  // A fill of 512 x 512 has exactly 262,144 pixels and goes to the pool; 512 x 511 stays on the
  // calling thread.
  const int64_t w = X2 - X1, h = Y2 - Y1;
  if (w * h < kParallelFillPixels) {
    rows(Y1, Y2);
    return;
  }
  // The pool counts rows from zero, so the first row of the rectangle is added back to each block.
  ForEachRowBlock(X2 - X1, Y2 - Y1, [&](int32_t R1, int32_t R2) { rows(Y1 + R1, Y1 + R2); });
}

}  // namespace

void TBitmap32::Clear(TColor32 FillColor) {
  // The device's texture is cleared even when the bitmap has no pixels of its own or is only
  // measuring.
  if (FClearTexture && FBinding) FBinding->ClearTexture(FillColor);
  if (Empty()) return;
  if (!FMeasuringMode) {
    // With a clip rectangle only that part is filled. FillRect also reports its own area, before
    // the report on the whole bitmap below.
    if (FClipping) {
      FillRect(FClipRect.Left, FClipRect.Top, FClipRect.Right, FClipRect.Bottom, FillColor);
    } else {
      FillBitmapRows(FBits, FWidth, 0, 0, FWidth, FHeight, FillColor);
    }
  }
  Changed();
}

// Sets the alpha of every pixel and leaves the colour alone: 0x80123456 with 255 becomes
// 0xFF123456. The clip rectangle is not considered.
void TBitmap32::ResetAlpha(uint8_t AlphaValue) {
  if (Empty()) return;
  if (!FMeasuringMode) {
    std::size_t n = static_cast<std::size_t>(FWidth) * static_cast<std::size_t>(FHeight);
    TColor32* p = FBits;
    const TColor32 alpha = TColor32{AlphaValue} << 24;
    if (UseSSE2) {
      const __m128i mask = _mm_set1_epi32(0x00FFFFFF);
      const __m128i a = _mm_set1_epi32(static_cast<int32_t>(alpha));
      // The aligned loads and stores below fault on an address that is not a multiple of 16, so
      // single pixels are done until the pointer reaches one.
      while (n > 0 && (reinterpret_cast<uintptr_t>(p) & 15) != 0) {
        *p = (*p & 0x00FFFFFFu) | alpha;
        ++p;
        --n;
      }
      // Each round covers 16 pixels in four registers of four.
      for (; n >= 16; n -= 16, p += 16)
        for (int i = 0; i < 4; ++i) {
          auto* q = reinterpret_cast<__m128i*>(p) + i;
          _mm_store_si128(q, _mm_or_si128(_mm_and_si128(_mm_load_si128(q), mask), a));
        }
    }
    // Takes the up to 15 pixels left over, or all of them when SSE2 is not in use.
    for (; n > 0; --n, ++p) *p = (*p & 0x00FFFFFFu) | alpha;
  }
  Changed();
}

// ---------------------------------------------------------------------------------------------
// Notification

void TBitmap32::Changed() {
  // While measuring, the area event is sent even inside an update, since the areas are the whole
  // result; the ordinary change event is held back because no pixel was altered.
  if ((FUpdateCount == 0 || FMeasuringMode) && FOnAreaChanged) FOnAreaChanged(this, BoundsRect(), AREAINFO_RECT);
  if (!FMeasuringMode) TNotifiablePersistent::Changed();
}

// The same rules as above, for a caller that knows which area it touched.
void TBitmap32::Changed(const TRect& Area, uint32_t Info) {
  if ((FUpdateCount == 0 || FMeasuringMode) && FOnAreaChanged) FOnAreaChanged(this, Area, Info);
  if (!FMeasuringMode) TNotifiablePersistent::Changed();
}

// From here on drawing calls deliver their areas to Callback without altering pixels. There is one
// slot for the replaced handler, so each call needs its EndMeasuring before the next one; a second
// call in between would overwrite the saved handler.
void TBitmap32::BeginMeasuring(TAreaChangedEvent Callback) {
  FMeasuringMode = true;
  FOldOnAreaChanged = std::move(FOnAreaChanged);
  FOnAreaChanged = std::move(Callback);
}

// Puts the saved handler back and empties its slot, so that nothing captured by the handler is
// kept alive there.
void TBitmap32::EndMeasuring() {
  FMeasuringMode = false;
  FOnAreaChanged = std::move(FOldOnAreaChanged);
  FOldOnAreaChanged = nullptr;
}

// ---------------------------------------------------------------------------------------------
// Settings

void TBitmap32::SetClipRect(const TRect& Value) {
  // The clip rectangle never reaches outside the bitmap, which is what lets the clipped methods
  // write after testing against it alone. A rectangle that misses the bitmap becomes all zeros and
  // clips everything away.
  IntersectRect(FClipRect, Value, BoundsRect());
  // The fixed-point forms saturate where a side exceeds their range (32767 in 16.16).
  auto scaled = [](int32_t v, int64_t f) {
    // In 16.16 a right edge of 40000 would be 2,621,440,000, too large for 32 bits; it is held at
    // 2,147,483,647 and not wrapped to a negative edge.
    return static_cast<int32_t>(std::clamp<int64_t>(v * f, INT32_MIN, INT32_MAX));
  };
  FFixedClipRect = TFixedRect{scaled(FClipRect.Left, 65536), scaled(FClipRect.Top, 65536),
                              scaled(FClipRect.Right, 65536), scaled(FClipRect.Bottom, 65536)};
  F256ClipRect = TRect{scaled(FClipRect.Left, 256), scaled(FClipRect.Top, 256), scaled(FClipRect.Right, 256),
                       scaled(FClipRect.Bottom, 256)};
  // A clip rectangle equal to the whole bitmap counts as none, so Clear can take its direct path.
  FClipping = !(FClipRect == BoundsRect());
}

// This setter and the three after it notify only on a real change, so setting the same value again
// causes no repaint.
void TBitmap32::SetDrawMode(TDrawMode Value) {
  if (FDrawMode == Value) return;
  FDrawMode = Value;
  Changed();
}

void TBitmap32::SetCombineMode(TCombineMode Value) {
  if (FCombineMode == Value) return;
  FCombineMode = Value;
  Changed();
}

void TBitmap32::SetWrapMode(TWrapMode Value) {
  if (FWrapMode == Value) return;
  FWrapMode = Value;
  Changed();
}

void TBitmap32::SetMasterAlpha(uint32_t Value) {
  if (FMasterAlpha == Value) return;
  FMasterAlpha = Value;
  Changed();
}

// The bitmap takes ownership of R and frees the one it had, so a resampler must not be shared
// between bitmaps or freed by the caller. Null is ignored, which keeps one in place; the current
// one is ignored too, as it would otherwise be freed and then used.
void TBitmap32::SetResampler(TCustomResampler* R) {
  if (!R || R == FResampler) return;
  if (FResampler) FResampler->Free();
  FResampler = R;
  // The resampler reads its pixels through this link, so it has to point at its new owner.
  R->Bitmap = this;
  Changed();
}

std::string TBitmap32::GetResamplerClassName() const { return FResampler ? FResampler->ClassName() : std::string(); }

// A name for which no resampler can be created leaves the current one in place without an error.
void TBitmap32::SetResamplerClassName(const std::string& Name) {
  if (FResampler && FResampler->ClassNameIs(Name)) return;
  if (TCustomResampler* r = CreateResamplerByName(Name, this)) SetResampler(r);
}

void TBitmap32::SetFont(const TBitmapFont& Value) {
  FFont->Assign(Value);
  FontChanged();
}

void TBitmap32::UpdateFont() {}
void TBitmap32::FontChanged() {}

// ---------------------------------------------------------------------------------------------
// Conversions

void TBitmap32::CopyMapTo(TBitmap32* Dst) {
  // An empty source still passes on its size. For a copy onto itself the sizes agree, so SetSize
  // does nothing.
  if (Empty() || Dst == this) {
    Dst->SetSize(FWidth, FHeight);
    return;
  }
  {
    // Every pixel is copied below.
    TSizeForOverwrite copied;
    // The promise made by the scope ends with it, before anything else can be resized.
    Dst->SetSize(FWidth, FHeight);
  }
  // When the sizes already agreed, Dst has sent no notification about its new pixels. Callers do
  // that afterwards, as Assign and the in-place turns do.
  std::memcpy(Dst->FBits, FBits, static_cast<std::size_t>(FWidth) * static_cast<std::size_t>(FHeight) * 4);
}

// Copies how the bitmap is drawn, not what it shows. The clip rectangle, the stipple pattern and
// the event handlers of Dst stay its own.
void TBitmap32::CopyPropertiesTo(TBitmap32* Dst) {
  Dst->SetDrawMode(FDrawMode);
  Dst->SetCombineMode(FCombineMode);
  Dst->SetWrapMode(FWrapMode);
  Dst->SetMasterAlpha(FMasterAlpha);
  Dst->SetOuterColor(FOuterColor);
  // Each bitmap owns and frees its resampler, so Dst gets a clone; handing over the same object
  // would free it twice.
  if (FResampler) Dst->SetResampler(FResampler->CloneFor(Dst));
  Dst->Font().Assign(*FFont);
}

// The steps inside the update stay silent, and the listeners get one notification at the end. An
// unsupported source raises an exception, which skips that notification.
void TBitmap32::Assign(TObject* Source) {
  BeginUpdate();
  {
    // Runs on every way out, so an exception cannot leave the update count raised and the bitmap
    // silent for good.
    auto endUpdate = Finally([&] { EndUpdate(); });
    if (!Source) {
      SetSize(0, 0);
    } else if (auto* bmp = dynamic_cast<TBitmap32*>(Source)) {
      if (bmp != this) {
        bmp->CopyMapTo(this);
        bmp->CopyPropertiesTo(this);
      }
    } else if (auto* graphic = dynamic_cast<TGraphic*>(Source)) {
      // A graphic knows how to draw itself only onto the interface, so it renders into a temporary
      // bitmap whose pixels are then copied. The temporary is freed by its last reference, also
      // when rendering fails.
      Ref<IBitmap32> tmp(New<TBitmap32Imp>(true));
      graphic->AssignTo(tmp.get());
      AsTBitmap32(tmp.get())->CopyMapTo(this);
    } else if (auto* picture = dynamic_cast<TPicture*>(Source)) {
      // A picture is only a holder: the call repeats with the graphic inside it, and a holder
      // without one empties the bitmap. The inner call's own change event is swallowed, since the
      // outer update is still open.
      if (picture->Graphic()) Assign(picture->Graphic());
      else SetSize(0, 0);
    } else {
      throw EConvertError(ResFmt(SAssignError, Source->ClassName(), ClassName()));
    }
  }
  Changed();
}

// A null bitmap equals an empty one, and two empty ones are equal whatever their class. Otherwise
// class, size and every pixel byte must agree, alpha included; drawing settings do not count.
bool TBitmap32::Equal(TBitmap32* B) {
  if (!B) return Empty();
  if (Empty() && B->Empty()) return true;
  if (Empty() || B->Empty()) return false;
  if (&ClassType() != &B->ClassType()) return false;
  if (FWidth != B->FWidth || FHeight != B->FHeight) return false;
  return std::memcmp(FBits, B->FBits, static_cast<std::size_t>(FWidth) * static_cast<std::size_t>(FHeight) * 4) == 0;
}

// Writes width and height as two 32-bit numbers and then the rows from the top without padding,
// the layout that ReadData expects. An empty bitmap consists of the eight bytes alone.
void TBitmap32::WriteData(TStream& Stream) {
  int32_t wh[2] = {FWidth, FHeight};
  Stream.WriteBuffer(wh, 8);
  if (Empty()) return;
  const TColor32* p = FBits;
  for (int32_t y = 0; y < FHeight; ++y, p += FWidth) Stream.WriteBuffer(p, FWidth * 4);
}

void TBitmap32::ReadData(TStream& Stream) {
  int32_t wh[2] = {0, 0};
  Stream.ReadBuffer(wh, 8);
  if (wh[0] < 0 || wh[1] < 0) throw EReadError(LoadResString(SInvalidBitmap));
  const uint64_t bytes = static_cast<uint64_t>(wh[0]) * static_cast<uint64_t>(wh[1]) * 4;
  const int64_t left = Stream.GetSize() - Stream.GetPosition();
  // The claimed size is held against the bytes left before any memory is requested. A short stream
  // whose header says 100000 x 100000 is refused here and never leads to a request for 40 GB.
  if (wh[0] > 0 && wh[1] > 0 && (left < 0 || bytes > static_cast<uint64_t>(left)))
    throw EReadError(LoadResString(SInvalidBitmap));
  SetSize(wh[0], wh[1]);
  if (Empty()) return;
  TColor32* p = FBits;
  for (int32_t y = 0; y < FHeight; ++y, p += FWidth) Stream.ReadBuffer(p, FWidth * 4);
  // Needed although SetSize notifies too: that happens before the pixels are read, and not at all
  // when the size stays the same.
  Changed();
}

// ---------------------------------------------------------------------------------------------
// Windows bitmap files

namespace {

// Bitmap files store the low byte first. Putting numbers together from single bytes works at any
// address and on any byte order; the bytes 0x34 0x12 give 0x1234.
inline uint16_t U16(const uint8_t* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
inline uint32_t U32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) | (static_cast<uint32_t>(p[2]) << 16) |
         (static_cast<uint32_t>(p[3]) << 24);
}
inline void Put16(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}
inline void Put32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

[[noreturn]] void BadBitmap() { throw EReadError(LoadResString(SInvalidBitmap)); }

// The value of a bit-field channel scaled to 0..255.
struct TBitField {
  uint32_t Mask = 0;
  int Shift = 0;
  int Bits = 0;
  // Finds the position and the length of the run of ones: the mask 0x07E0 gives Shift 5 and Bits
  // 6. Counting stops at the first gap, and a zero mask leaves both at 0.
  explicit TBitField(uint32_t M) : Mask(M) {
    if (!M) return;
    while (!((M >> Shift) & 1)) ++Shift;
    while (Shift + Bits < 32 && ((M >> (Shift + Bits)) & 1)) ++Bits;
  }
  uint32_t Get(uint32_t v) const {
    // A channel without a mask reads as 0; the division below would otherwise be by zero.
    if (!Bits) return 0;
    const uint32_t x = (v & Mask) >> Shift;
    const uint32_t max = Bits >= 32 ? 0xFFFFFFFFu : ((1u << Bits) - 1);
    // Scales with rounding: 16 in a 5-bit channel gives (16 * 255 + 15) / 31 = 132, and the
    // highest value always gives 255. A wide mask needs the 64-bit product.
    return static_cast<uint32_t>((static_cast<uint64_t>(x) * 255 + max / 2) / max);
  }
};

// Run-length coded bitmaps may leave areas out (end of line, delta, end of bitmap), so a few bytes
// can stand for many pixels; a picture of more than this many pixels per byte of coded data is
// not a real one (a whole row left out costs two bytes; deflate's limit is about 1000 : 1).
constexpr uint64_t kMaxRlePixelsPerByte = 512;

// Decodes run-length coded rows (RLE8 for 8 bits, RLE4 for 4 bits per pixel), stored bottom-up,
// into top-down Pixels. Pixels that the codes leave out stay transparent. Runs and literal groups
// that reach past a row's end are cut there; codes past the data's end or a delta that leaves
// the picture make the bitmap damaged.
void DecodeRleBitmap(const std::vector<uint8_t>& Data, uint32_t Bpp, int32_t W, int32_t H,
                     const std::vector<TColor32>& Palette, std::vector<TColor32>& Pixels) {
  // Zero is fully transparent, the state of all pixels that the codes skip.
  Pixels.assign(static_cast<std::size_t>(W) * static_cast<std::size_t>(H), 0);
  const std::size_t n = Data.size();
  std::size_t pos = 0;
  int64_t x = 0, row = 0;  // row counts from the bottom
  const auto put = [&](uint32_t Index) {
    // Data rows count from the bottom and Pixels from the top, hence H - 1 - row. The position
    // moves on even when nothing is written, so the excess of an overlong run is dropped and does
    // not spill into the next row. The palette passed in must have 256 entries, as any byte may
    // come up as an index.
    if (x < W && row < H) Pixels[static_cast<std::size_t>(H - 1 - row) * static_cast<std::size_t>(W) + static_cast<std::size_t>(x)] = Palette[Index & 0xFF];
    ++x;
  };
  // Data may also end with its last row; an end-of-bitmap code is not required.
  while (row < H) {
    // pos never passes n, so the unsigned difference cannot wrap.
    if (n - pos < 2) BadBitmap();
    const uint32_t count = Data[pos], value = Data[pos + 1];
    pos += 2;
    if (count > 0) {  // a run: count pixels of one index (RLE4: two alternating indices)
      // In RLE4 the high half comes first: a count of 5 with the value 0x3A gives the indices 3,
      // 10, 3, 10, 3.
      for (uint32_t i = 0; i < count; ++i) put(Bpp == 8 ? value : (i & 1 ? value & 15 : value >> 4));
      continue;
    }
    if (value == 0) {  // end of line
      x = 0;
      ++row;
    } else if (value == 1) {  // end of bitmap
      break;
    } else if (value == 2) {  // delta: move right and up
      if (n - pos < 2) BadBitmap();
      x += Data[pos];
      row += Data[pos + 1];
      pos += 2;
      // Standing exactly on the right or upper edge is allowed, since nothing is written there;
      // only going past it is an error.
      if (x > W || row > H) BadBitmap();
    } else {  // a literal group of value indices, padded to a whole number of words
      // Five RLE4 indices take three bytes and, padded, four. In RLE8 an index is a byte, so five
      // take five and, padded, six.
      const std::size_t bytes = Bpp == 8 ? value : (value + 1) / 2;
      const std::size_t padded = (bytes + 1) & ~std::size_t{1};
      if (n - pos < bytes) BadBitmap();
      for (uint32_t i = 0; i < value; ++i) {
        const uint8_t b = Data[pos + (Bpp == 8 ? i : i / 2)];
        put(Bpp == 8 ? b : (i & 1 ? b & 15 : b >> 4));
      }
      // The padding of a last group may be missing, so the step is cut at the end of the data.
      pos += std::min(padded, n - pos);
    }
  }
}

// Reads a Windows bitmap from the stream's position into Pixels (top-down).
void ReadWindowsBitmap(TStream& Stream, int32_t& Width, int32_t& Height, std::vector<TColor32>& Pixels,
                       bool HasFileHeader) {
  // The bitmap may lie inside a longer stream; the offset in its file header counts from here and
  // not from the start of the stream.
  const int64_t start = Stream.GetPosition();
  int64_t total = Stream.GetSize() - start;
  uint8_t fh[14];
  uint32_t dataOffset = 0;
  if (HasFileHeader) {
    if (Stream.Read(fh, 14) != 14 || fh[0] != 'B' || fh[1] != 'M') BadBitmap();
    dataOffset = U32(fh + 10);
  }
  uint8_t ih[124] = {};
  const int64_t infoStart = Stream.GetPosition();
  if (Stream.Read(ih, 4) != 4) BadBitmap();
  const uint32_t infoSize = U32(ih);
  // Accepts the old 12-byte header and those from 40 to 124 bytes. The upper limit is also the
  // size of ih, so the read below stays inside the buffer; fields that a shorter header lacks stay
  // zero.
  if (infoSize != 12 && (infoSize < 40 || infoSize > 124)) BadBitmap();
  if (Stream.Read(ih + 4, static_cast<int32_t>(infoSize - 4)) != static_cast<int32_t>(infoSize - 4)) BadBitmap();
  int32_t w, h;
  uint32_t bpp, compression = 0, colorsUsed = 0;
  // The 12-byte header has 16-bit sides and no fields for compression or palette length, so those
  // keep their zeros.
  if (infoSize == 12) {
    w = U16(ih + 4);
    h = static_cast<int16_t>(U16(ih + 6));
    bpp = U16(ih + 10);
  } else {
    w = static_cast<int32_t>(U32(ih + 4));
    h = static_cast<int32_t>(U32(ih + 8));
    bpp = U16(ih + 14);
    compression = U32(ih + 16);
    colorsUsed = U32(ih + 32);
  }
  // A negative height marks rows stored from the top; the usual order is from the bottom.
  const bool topDown = h < 0;
  // The smallest 32-bit number has no positive counterpart, so it is refused before the sign is
  // turned.
  if (h == INT32_MIN || w < 0) BadBitmap();
  if (topDown) h = -h;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32) BadBitmap();
  const bool rle = (compression == 1 && bpp == 8) || (compression == 2 && bpp == 4);
  // Leaves four combinations: plain rows of any accepted depth, RLE8 with 8 bits, RLE4 with 4
  // bits, and channel masks with 16 or 32 bits.
  if (compression != 0 && !rle && !(compression == 3 && (bpp == 16 || bpp == 32))) BadBitmap();
  if (rle && topDown) BadBitmap();  // run-length rows are always stored bottom-up

  uint32_t masks[4] = {0, 0, 0, 0};  // red, green, blue, alpha
  bool keepAlpha = bpp == 32;
  if (compression == 3) {
    // From 52 bytes on the header itself contains the three colour masks. With a 40-byte header
    // they follow it as 12 further bytes, which must be consumed here so that the stream stands at
    // the right place afterwards.
    if (infoSize >= 52) {
      for (int i = 0; i < 3; ++i) masks[i] = U32(ih + 40 + 4 * i);
    } else {
      uint8_t m[12];
      if (Stream.Read(m, 12) != 12) BadBitmap();
      for (int i = 0; i < 3; ++i) masks[i] = U32(m + 4 * i);
    }
    // Only headers of 56 bytes and more have room for an alpha mask. Without one, masked pixels
    // are made opaque.
    if (infoSize >= 56) masks[3] = U32(ih + 52);
    keepAlpha = masks[3] != 0;
  } else if (bpp == 16) {
    // Plain 16-bit pixels have five bits per channel, red uppermost, and an unused top bit.
    masks[0] = 0x7C00;
    masks[1] = 0x03E0;
    masks[2] = 0x001F;
  }

  std::vector<TColor32> palette;
  if (bpp <= 8) {
    // Zero used colours stands for the full palette of the depth, for instance 16 entries at 4
    // bits.
    uint32_t n = colorsUsed ? colorsUsed : (1u << bpp);
    if (n > 256) BadBitmap();
    const int entry = infoSize == 12 ? 3 : 4;
    std::vector<uint8_t> pal(static_cast<std::size_t>(n) * entry);
    if (Stream.Read(pal.data(), static_cast<int32_t>(pal.size())) != static_cast<int32_t>(pal.size())) BadBitmap();
    // The table always has 256 entries, opaque black where the file names none, so a pixel index
    // beyond the file's own palette still finds a valid entry.
    palette.assign(256, 0xFF000000u);
    for (uint32_t i = 0; i < n; ++i) {
      const uint8_t* e = pal.data() + static_cast<std::size_t>(i) * entry;
      // Entries are stored blue, green, red; the fourth byte of the longer form is not used.
      palette[i] = Color32(e[2], e[1], e[0]);
    }
  }

  // Rows are padded to multiples of four bytes: 5 pixels of 24 bits are 120 bits, which makes 4
  // words or 16 bytes.
  const uint64_t rowBytes = ((static_cast<uint64_t>(w) * bpp + 31) / 32) * 4;
  // Without a file header, or with an offset of zero in it, the pixels follow directly after the
  // palette. LoadFromResourceName relies on the latter.
  if (HasFileHeader && dataOffset) Stream.SetPosition(start + dataOffset);
  total = Stream.GetSize() - Stream.GetPosition();
  if (rle) {
    // Coded data has no fixed length to check against the size, so the ratio limits it: 1000 bytes
    // may stand for at most 512,000 pixels. The test comes before the pixels are allocated. The
    // limit on total itself is there because the read below takes a 32-bit count.
    if (total <= 0 || total > INT32_MAX ||
        static_cast<uint64_t>(w) * static_cast<uint64_t>(h) > static_cast<uint64_t>(total) * kMaxRlePixelsPerByte)
      BadBitmap();
    std::vector<uint8_t> data(static_cast<std::size_t>(total));
    Stream.ReadBuffer(data.data(), static_cast<int32_t>(data.size()));
    Width = w;
    Height = h;
    DecodeRleBitmap(data, bpp, w, h, palette, Pixels);
    return;
  }
  // All rows must be present before memory for them is requested. The product fits 64 bits, since
  // a row has less than 2^33 bytes and there are fewer than 2^31 rows.
  if (total < 0 || rowBytes * static_cast<uint64_t>(h) > static_cast<uint64_t>(total)) BadBitmap();
  (void)infoStart;
  Width = w;
  Height = h;
  if (w == 0 || h == 0) {  // an empty picture: no rows to read (however wide)
    Pixels.clear();
    return;
  }

  Pixels.assign(static_cast<std::size_t>(w) * static_cast<std::size_t>(h), 0);
  std::vector<uint8_t> row(static_cast<std::size_t>(rowBytes));
  const TBitField fr(masks[0]), fg(masks[1]), fb(masks[2]), fa(masks[3]);
  for (int32_t r = 0; r < h; ++r) {
    StopIfWorkAbandoned();
    Stream.ReadBuffer(row.data(), static_cast<int32_t>(rowBytes));
    // Turns the stored order into top-down: of 10 rows stored bottom-up, the first one read
    // becomes row 9.
    const int32_t y = topDown ? r : h - 1 - r;
    TColor32* out = Pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(w);
    for (int32_t x = 0; x < w; ++x) {
      const uint8_t* p = row.data();
      switch (bpp) {
        // The leftmost pixel is in the highest bit: x = 10 reads byte 1 and shifts by 5.
        case 1: out[x] = palette[(p[x >> 3] >> (7 - (x & 7))) & 1]; break;
        // Even positions are in the upper half of the byte, odd ones in the lower.
        case 4: out[x] = palette[(p[x >> 1] >> ((x & 1) ? 0 : 4)) & 15]; break;
        case 8: out[x] = palette[p[x]]; break;
        case 16: {
          const uint32_t v = U16(p + 2 * x);
          out[x] = Color32(static_cast<uint8_t>(fr.Get(v)), static_cast<uint8_t>(fg.Get(v)),
                           static_cast<uint8_t>(fb.Get(v)), masks[3] ? static_cast<uint8_t>(fa.Get(v)) : 0xFF);
          break;
        }
        case 24: out[x] = Color32(p[3 * x + 2], p[3 * x + 1], p[3 * x]); break;
        default: {
          // A plain 32-bit pixel already has the layout of TColor32 and is taken over whole, its
          // top byte as alpha. With masks the channels may be anywhere and are collected one by
          // one.
          const uint32_t v = U32(p + 4 * x);
          if (compression == 3)
            out[x] = Color32(static_cast<uint8_t>(fr.Get(v)), static_cast<uint8_t>(fg.Get(v)),
                             static_cast<uint8_t>(fb.Get(v)), keepAlpha ? static_cast<uint8_t>(fa.Get(v)) : 0xFF);
          else
            out[x] = v;
        }
      }
    }
  }
}

}  // namespace

// Writes a 32-bit uncompressed bitmap file that keeps alpha and that LoadFromStream reads back. A
// 10 x 5 picture has 200 bytes of pixels and makes a file of 254.
void TBitmap32::SaveToStream(TStream& Stream) {
  const uint32_t imageBytes = static_cast<uint32_t>(static_cast<uint64_t>(FWidth) * FHeight * 4);
  uint8_t header[54] = {};
  header[0] = 'B';
  header[1] = 'M';
  Put32(header + 2, 54 + imageBytes);
  // The pixels start right after the 14-byte file header and the 40-byte info header. There is no
  // palette.
  Put32(header + 10, 54);
  Put32(header + 14, 40);
  Put32(header + 18, static_cast<uint32_t>(FWidth));
  // A positive height announces rows from the bottom up, so the loop below has to run from the
  // last row to the first.
  Put32(header + 22, static_cast<uint32_t>(FHeight));
  Put16(header + 26, 1);
  Put16(header + 28, 32);
  Put32(header + 34, imageBytes);
  Stream.WriteBuffer(header, 54);
  if (Empty()) return;
  // Rows of 32-bit pixels are multiples of four bytes by nature, so no padding is written.
  for (int32_t y = FHeight - 1; y >= 0; --y) Stream.WriteBuffer(GetScanLine(y), FWidth * 4);
}

void TBitmap32::LoadFromStream(TStream& Stream) {
  int32_t w = 0, h = 0;
  std::vector<TColor32> pixels;
  // Everything is decoded before the bitmap is touched, so a damaged stream raises an exception
  // while the old picture is still intact.
  ReadWindowsBitmap(Stream, w, h, pixels, true);
  BeginUpdate();
  {
    auto endUpdate = Finally([&] { EndUpdate(); });
    SetSize(w, h);
    // The decoder returns no pixels for an empty picture, for which there is no block to copy into
    // either.
    if (!pixels.empty()) std::memcpy(FBits, pixels.data(), pixels.size() * 4);
  }
  Changed();
}

// The picture is encoded in memory and written to a second file, which takes the place of FileName
// only in the last step. An error while encoding or writing thus comes before the named file is
// replaced.
void TBitmap32::SaveToFile(const std::string& FileName) {
  const std::string tmp = platform::CreateFileBeside(FileName);
  // A failed save leaves no temporary file behind.
  auto removeTmp = OnFailure([&] { std::remove(tmp.c_str()); });
  TMemoryStream mem;
  SaveToStream(mem);
  TFileStream file(tmp, fmOpenReadWrite);
  file.WriteBuffer(mem.Memory(), static_cast<int32_t>(mem.GetSize()));
  if (!platform::ReplaceFileWith(tmp, file.Handle(), FileName))
    throw EFCreateError(Format(LoadResString(SBitmapFileCreateError), FileName));
}

void TBitmap32::LoadFromFile(const std::string& FileName) {
  const std::string ext = platform::ExtractFileExt(FileName);
  TFileStream file(FileName, fmOpenRead | fmShareDenyWrite);
  // The content decides; the extension is a hint (and names the format without a signature).
  uint8_t head[16] = {};
  // A file shorter than the buffer is fine; only the bytes actually read are examined. The
  // position goes back to the start because the readers below begin with the header.
  const int32_t got = file.Read(head, sizeof head);
  file.SetPosition(0);
  const std::string shown = PictureExtensionOfContent(head, got > 0 ? static_cast<std::size_t>(got) : 0);
  const std::string upper = platform::UpperCaseAscii(ext);
  // The built-in reader takes files that show a bitmap signature, and files without a known
  // signature whose extension is missing, .bmp or .dib. Content recognised as another format goes
  // on to the registered graphic classes, even under the name .bmp.
  if (shown == "bmp" || (shown.empty() && (ext.empty() || upper == ".BMP" || upper == ".DIB"))) {
    LoadFromStream(file);
    return;
  }
  Ref<IFileFormatList> formats = TryCreateInterfaceOf<IFileFormatList>();
  TGraphicClass cls = GraphicClassForContent(formats.get(), file, ext);
  if (!cls) throw EInvalidOperation(ResFmt(SUnknownExtension, ext.empty() ? ext : ext.substr(1)));
  Owned<TGraphic> graphic(static_cast<TGraphic*>(cls->Create()));
  // The graphic loads completely before Assign alters this bitmap, so a file that cannot be read
  // leaves the old picture.
  graphic->LoadFromStream(file);
  Assign(graphic.get());
}

namespace {
// Looks among the bitmap resources first and then among the raw data ones. The name is put in
// upper case, so callers may write it either way.
bool FindBitmapResource(TModuleHandle Instance, const std::string& Name, std::span<const unsigned char>& Data) {
  const std::string upper = platform::UpperCaseAscii(Name);
  auto& store = platform::ResourceStore::Instance();
  return store.Find(Instance, "BITMAP", upper, Data) || store.Find(Instance, platform::RT_RCDATA, upper, Data);
}
}  // namespace

void TBitmap32::LoadFromResourceName(TModuleHandle Instance, const std::string& ResName) {
  std::span<const unsigned char> data;
  if (!FindBitmapResource(Instance, ResName, data)) throw EInvalidOperation(ResFmt(SResNotFound, ResName));
  TMemoryStream mem;
  if (data.size() < 2 || data[0] != 'B' || data[1] != 'M') {
    // A resource of the bitmap type holds the bitmap without its file header.
    uint8_t fh[14] = {'B', 'M'};
    // The offset field of this header stays zero, which tells ReadWindowsBitmap to take the pixels
    // directly after the palette. The real offset thus need not be worked out here.
    Put32(fh + 2, static_cast<uint32_t>(14 + data.size()));
    mem.WriteBuffer(fh, 14);
  }
  if (!data.empty()) mem.WriteBuffer(data.data(), static_cast<int32_t>(data.size()));
  mem.SetPosition(0);
  LoadFromStream(mem);
}

void TBitmap32::LoadFromResourceID(TModuleHandle Instance, int32_t ResID) {
  // A numbered resource is stored under its decimal text: 101 is looked up as "101".
  LoadFromResourceName(Instance, std::to_string(ResID));
}

// Dst may be the same bitmap as Src: the size then stays as it is, and each pixel is read before
// it is written.
void ColorToGrayscale(TBitmap32* Dst, TBitmap32* Src, bool PreserveAlpha) {
  if (!Src) throw Exception(LoadResString(SSourceIsNil));
  if (!Dst) throw Exception(LoadResString(SDestinationIsNil));
  Dst->SetSize(Src->GetWidth(), Src->GetHeight());
  const std::size_t n = static_cast<std::size_t>(Src->GetWidth()) * static_cast<std::size_t>(Src->GetHeight());
  const TColor32* s = Src->Bits();
  TColor32* d = Dst->Bits();
  for (std::size_t i = 0; i < n; ++i) {
    // One brightness goes into all three colour channels. Alpha is either kept from the source or
    // set to opaque.
    const uint32_t g = static_cast<uint32_t>(Intensity(s[i]));
    d[i] = (PreserveAlpha ? (s[i] & 0xFF000000u) : 0xFF000000u) | (g << 16) | (g << 8) | g;
  }
  Dst->Changed();
}

// ---------------------------------------------------------------------------------------------
// Pixels

TColor32 TBitmap32::GetPixelS(int32_t X, int32_t Y) const noexcept {
  // Tests against the clip rectangle and not the whole bitmap, so pixels that exist but are
  // clipped away also read as the outer colour.
  if (X >= FClipRect.Left && X < FClipRect.Right && Y >= FClipRect.Top && Y < FClipRect.Bottom)
    return GetPixel(X, Y);
  return FOuterColor;
}

void TBitmap32::SetPixelS(int32_t X, int32_t Y, TColor32 Value) noexcept {
  if (X >= FClipRect.Left && X < FClipRect.Right && Y >= FClipRect.Top && Y < FClipRect.Bottom)
    SetPixel(X, Y, Value);
}

namespace {
// Wraps V into [Lo, Hi) by the wrap mode (Hi > Lo).
inline int32_t Wrap(int32_t V, int32_t Lo, int32_t Hi, TWrapMode Mode) noexcept {
  // An empty range answers Lo and avoids a remainder by zero.
  const int32_t n = Hi - Lo;
  if (n <= 0) return Lo;
  int32_t d = V - Lo;
  switch (Mode) {
    // The remainder of a negative number is negative in C++, so one length is added. In a range 0
    // to 4, -1 becomes 3 and 5 becomes 1.
    case wmRepeat: d %= n; if (d < 0) d += n; return Lo + d;
    // Goes forward and back with a period of twice the length, repeating the edge pixel: in a
    // range 0 to 4, the positions 3, 4, 5 give 3, 3, 2, and -1 gives 0.
    case wmMirror: {
      const int32_t p = 2 * n;
      d %= p;
      if (d < 0) d += p;
      return Lo + (d < n ? d : p - 1 - d);
    }
    // Other modes hold the position at the nearest edge.
    default: return V < Lo ? Lo : (V >= Hi ? Hi - 1 : V);
  }
}
}  // namespace

TColor32 TBitmap32::GetPixelW(int32_t X, int32_t Y) const noexcept {
  // With an empty clip rectangle there is no pixel to wrap onto.
  if (FClipRect.Right <= FClipRect.Left || FClipRect.Bottom <= FClipRect.Top) return FOuterColor;
  return GetPixel(Wrap(X, FClipRect.Left, FClipRect.Right, FWrapMode),
                  Wrap(Y, FClipRect.Top, FClipRect.Bottom, FWrapMode));
}

void TBitmap32::SetPixelW(int32_t X, int32_t Y, TColor32 Value) noexcept {
  if (FClipRect.Right <= FClipRect.Left || FClipRect.Bottom <= FClipRect.Top) return;
  SetPixel(Wrap(X, FClipRect.Left, FClipRect.Right, FWrapMode), Wrap(Y, FClipRect.Top, FClipRect.Bottom, FWrapMode),
           Value);
}

// Holds the position inside the bitmap itself; the clip rectangle plays no part. The bitmap must
// not be empty, as there would be no nearest pixel.
TColor32 TBitmap32::GetPixelB(int32_t X, int32_t Y) const noexcept {
  return GetPixel(std::clamp(X, 0, FWidth - 1), std::clamp(Y, 0, FHeight - 1));
}

// Blends without a range test, so the position must be inside the bitmap. No change is reported;
// the caller does that when it has finished.
void TBitmap32::SetPixelT(int32_t X, int32_t Y, TColor32 Value) {
  PixelInPlaceOpByMode[FCombineMode](Value, *GetPixelPtr(X, Y));
  EMMS();
}

// For writing along a row: the caller's pointer moves on by one pixel with each call.
void TBitmap32::SetPixelT(TColor32*& Ptr, TColor32 Value) {
  PixelInPlaceOpByMode[FCombineMode](Value, *Ptr);
  ++Ptr;
  EMMS();
}

void TBitmap32::SetPixelTS(int32_t X, int32_t Y, TColor32 Value) {
  if (X >= FClipRect.Left && X < FClipRect.Right && Y >= FClipRect.Top && Y < FClipRect.Bottom) SetPixelT(X, Y, Value);
}

namespace {
// The four-pixel interpolation: each pair combined by the horizontal weight of its left pixel,
// then the two results by the vertical weight of the upper one.
inline TColor32 Interpolate(uint32_t WX, uint32_t WY, TColor32 P00, TColor32 P10, TColor32 P01, TColor32 P11) {
  WX = std::min(WX, 255u);
  WY = std::min(WY, 255u);
  return CombinePixel(CombinePixel(P00, P10, WX), CombinePixel(P01, P11, WX), WY);
}
}  // namespace

// Coordinates have eight fraction bits: X = 0x0180 is pixel 1 with fraction 128. The colour is
// spread over a block of 2 x 2 pixels, all of which are accessed even at weight 0, so the next
// column and the next row must exist as well.
void TBitmap32::SET_T256(int32_t X, int32_t Y, TColor32 C) {
  const uint32_t fx = static_cast<uint32_t>(X) & 0xFF, fy = static_cast<uint32_t>(Y) & 0xFF;
  X >>= 8;
  Y >>= 8;
  TColor32* p = GetPixelPtr(X, Y);
  const uint32_t wl = GAMMA[255 - fx], wr = GAMMA[fx], wt = GAMMA[255 - fy], wb = GAMMA[fy];
  if (FCombineMode == cmBlend) {
    const uint32_t a = C >> 24;
    // Three factors of up to 255 fit 24 bits, and the shift brings them back to a byte. An opaque
    // colour exactly on a pixel gets 255 * 255 * 255 >> 16 = 253.
    CombinePixelInPlace(C, p[0], wl * wt * a >> 16);
    CombinePixelInPlace(C, p[1], wr * wt * a >> 16);
    p += FWidth;
    CombinePixelInPlace(C, p[0], wl * wb * a >> 16);
    CombinePixelInPlace(C, p[1], wr * wb * a >> 16);
  } else {
    // Here the colour's own alpha is dealt with by the merge, and the result is mixed in by
    // position alone, at most 255 * 255 >> 8 = 254.
    CombinePixelInPlace(MergePixel(C, p[0]), p[0], wl * wt >> 8);
    CombinePixelInPlace(MergePixel(C, p[1]), p[1], wr * wt >> 8);
    p += FWidth;
    CombinePixelInPlace(MergePixel(C, p[0]), p[0], wl * wb >> 8);
    CombinePixelInPlace(MergePixel(C, p[1]), p[1], wr * wb >> 8);
  }
}

// Tests each of the four pixels alone, so a point on the edge still draws the part inside the clip
// rectangle. X = -128 is half a pixel to the left: the shift gives column -1, which is skipped,
// and the other half goes into column 0.
void TBitmap32::SET_TS256(int32_t X, int32_t Y, TColor32 C) {
  const uint32_t fx = static_cast<uint32_t>(X) & 0xFF, fy = static_cast<uint32_t>(Y) & 0xFF;
  X >>= 8;
  Y >>= 8;
  const uint32_t wx[2] = {GAMMA[255 - fx], GAMMA[fx]}, wy[2] = {GAMMA[255 - fy], GAMMA[fy]};
  const uint32_t a = C >> 24;
  for (int j = 0; j < 2; ++j)
    for (int i = 0; i < 2; ++i) {
      const int32_t px = X + i, py = Y + j;
      if (px < FClipRect.Left || px >= FClipRect.Right || py < FClipRect.Top || py >= FClipRect.Bottom) continue;
      TColor32& d = *GetPixelPtr(px, py);
      if (FCombineMode == cmBlend) CombinePixelInPlace(C, d, wx[i] * wy[j] * a >> 16);
      else CombinePixelInPlace(MergePixel(C, d), d, wx[i] * wy[j] >> 8);
    }
}

// Reads the right and lower neighbours without a test, so the position must be at least one pixel
// away from the last column and row.
TColor32 TBitmap32::GET_T256(int32_t X, int32_t Y) const {
  const uint32_t fx = static_cast<uint32_t>(X) & 0xFF, fy = static_cast<uint32_t>(Y) & 0xFF;
  const TColor32* p = GetPixelPtr(X >> 8, Y >> 8);
  return Interpolate(GAMMA[255 - fx], GAMMA[255 - fy], p[0], p[1], p[FWidth], p[FWidth + 1]);
}

TColor32 TBitmap32::GET_TS256(int32_t X, int32_t Y) const {
  const int32_t x = X >> 8, y = Y >> 8;
  if (x < FClipRect.Left || y < FClipRect.Top || x >= FClipRect.Right || y >= FClipRect.Bottom) return FOuterColor;
  const uint32_t fx = static_cast<uint32_t>(X) & 0xFF, fy = static_cast<uint32_t>(Y) & 0xFF;
  // On the last column or row the missing neighbour is replaced by the edge pixel itself, so the
  // colour does not fade at the border.
  const int32_t x1 = std::min(x + 1, FClipRect.Right - 1), y1 = std::min(y + 1, FClipRect.Bottom - 1);
  return Interpolate(GAMMA[255 - fx], GAMMA[255 - fy], GetPixel(x, y), GetPixel(x1, y), GetPixel(x, y1),
                     GetPixel(x1, y1));
}

void TBitmap32::SetPixelF(float X, float Y, TColor32 Value) {
  // A position of 1.5 becomes 384, which is pixel 1 with fraction 128.
  SET_T256(RoundI(X * 256), RoundI(Y * 256), Value);
  EMMS();
}
void TBitmap32::SetPixelFS(float X, float Y, TColor32 Value) {
  SET_TS256(RoundI(X * 256), RoundI(Y * 256), Value);
  EMMS();
}
TColor32 TBitmap32::GetPixelF(float X, float Y) const { return GET_T256(RoundI(X * 256), RoundI(Y * 256)); }
TColor32 TBitmap32::GetPixelFS(float X, float Y) const { return GET_TS256(RoundI(X * 256), RoundI(Y * 256)); }
void TBitmap32::SetPixelX(TFixed X, TFixed Y, TColor32 Value) {
  // From 16 fraction bits to 8 with rounding: 98304 (1.5) gives 98431 / 256 = 384. The other
  // methods for fixed positions convert the same way, except the wrapping ones.
  SET_T256((X + 127) / 256, (Y + 127) / 256, Value);
  EMMS();
}
void TBitmap32::SetPixelXS(TFixed X, TFixed Y, TColor32 Value) {
  SET_TS256((X + 127) / 256, (Y + 127) / 256, Value);
  EMMS();
}
TColor32 TBitmap32::GetPixelX(TFixed X, TFixed Y) const { return GET_T256((X + 127) / 256, (Y + 127) / 256); }
TColor32 TBitmap32::GetPixelXS(TFixed X, TFixed Y) const { return GET_TS256((X + 127) / 256, (Y + 127) / 256); }

TColor32 TBitmap32::GetPixelXW(TFixed X, TFixed Y) const {
  if (FClipRect.Right <= FClipRect.Left || FClipRect.Bottom <= FClipRect.Top) return FOuterColor;
  // The shift rounds down for negative positions too, and the fraction taken below always counts
  // to the right from there.
  const int32_t x = X >> 16, y = Y >> 16;
  const uint32_t fx = (static_cast<uint32_t>(X) >> 8) & 0xFF, fy = (static_cast<uint32_t>(Y) >> 8) & 0xFF;
  const int32_t x0 = Wrap(x, FClipRect.Left, FClipRect.Right, FWrapMode);
  // Each neighbour is wrapped by itself. In repeat mode the last column therefore blends with the
  // first one, and a tiled picture shows no seam.
  const int32_t x1 = Wrap(x + 1, FClipRect.Left, FClipRect.Right, FWrapMode);
  const int32_t y0 = Wrap(y, FClipRect.Top, FClipRect.Bottom, FWrapMode);
  const int32_t y1 = Wrap(y + 1, FClipRect.Top, FClipRect.Bottom, FWrapMode);
  // The weights are linear here, without the GAMMA table.
  return Interpolate(255 - fx, 255 - fy, GetPixel(x0, y0), GetPixel(x1, y0), GetPixel(x0, y1), GetPixel(x1, y1));
}

void TBitmap32::SetPixelXW(TFixed X, TFixed Y, TColor32 Value) {
  if (FClipRect.Right <= FClipRect.Left || FClipRect.Bottom <= FClipRect.Top) return;
  const int32_t x = X >> 16, y = Y >> 16;
  const uint32_t fx = (static_cast<uint32_t>(X) >> 8) & 0xFF, fy = (static_cast<uint32_t>(Y) >> 8) & 0xFF;
  const int32_t xs[2] = {Wrap(x, FClipRect.Left, FClipRect.Right, FWrapMode),
                         Wrap(x + 1, FClipRect.Left, FClipRect.Right, FWrapMode)};
  const int32_t ys[2] = {Wrap(y, FClipRect.Top, FClipRect.Bottom, FWrapMode),
                         Wrap(y + 1, FClipRect.Top, FClipRect.Bottom, FWrapMode)};
  const uint32_t wx[2] = {255 - fx, fx}, wy[2] = {255 - fy, fy};
  const uint32_t a = Value >> 24;
  // The division by 65025 = 255 * 255 keeps the full range: an opaque colour exactly on a pixel
  // gets weight 255.
  for (int j = 0; j < 2; ++j)
    for (int i = 0; i < 2; ++i) CombinePixelInPlace(Value, *GetPixelPtr(xs[i], ys[j]), wx[i] * wy[j] * a / 65025);
  EMMS();
}

TColor32 TBitmap32::GetPixelFW(float X, float Y) const { return GetPixelXW(Fixed(X), Fixed(Y)); }
void TBitmap32::SetPixelFW(float X, float Y, TColor32 Value) { SetPixelXW(Fixed(X), Fixed(Y), Value); }

TColor32 TBitmap32::GetPixelR(float X, float Y) { return FResampler ? FResampler->GetSampleFloat(X, Y) : FOuterColor; }

// ---------------------------------------------------------------------------------------------
// Stipple

void TBitmap32::SetStipple(std::span<const TColor32> NewStipple) {
  // A new pattern starts from its first colour.
  FStippleCounter = 0;
  FStipplePattern.assign(NewStipple.begin(), NewStipple.end());
}

// Moves on by the length times the step and brings the counter back into the pattern: with four
// colours, 3.5 plus 2 gives 5.5 and then 1.5. Rounding down makes this work for negative steps as
// well.
void TBitmap32::AdvanceStippleCounter(float LengthPixels) {
  const float len = static_cast<float>(FStipplePattern.size());
  if (len > 0 && LengthPixels != 0) {
    FStippleCounter += LengthPixels * FStippleStep;
    FStippleCounter -= std::floor(FStippleCounter / len) * len;
  }
}

// Answers the colour at the current position and moves on by one step, so every call counts.
// Between two colours it mixes: 1.25 takes colour 1 with weight 255 - 64 = 191 and colour 2 for
// the rest. Without a pattern the answer is opaque black and the counter stands still.
TColor32 TBitmap32::GetStippleColor() {
  const int32_t n = static_cast<int32_t>(FStipplePattern.size());
  if (n == 0) return 0xFF000000u;
  const float len = static_cast<float>(n);
  FStippleCounter -= std::floor(FStippleCounter / len) * len;
  int32_t prev = static_cast<int32_t>(std::floor(FStippleCounter));
  // Float rounding can leave the counter exactly at the pattern's length, which would be one past
  // the last colour.
  if (prev < 0 || prev >= n) prev = 0;
  const int32_t prevWeight = 255 - RoundI(255 * (FStippleCounter - static_cast<float>(prev)));
  // The last colour blends into the first, so the pattern closes to a ring.
  const int32_t next = prev + 1 >= n ? 0 : prev + 1;
  const TColor32 result =
      prevWeight >= 255 ? FStipplePattern[prev]
                        : CombinePixel(FStipplePattern[prev], FStipplePattern[next], static_cast<uint32_t>(std::max(prevWeight, 0)));
  FStippleCounter += FStippleStep;
  return result;
}

// ---------------------------------------------------------------------------------------------
// Segments and lines

void TBitmap32::HorzLine(int32_t X1, int32_t Y, int32_t X2, TColor32 Value) {
  // Both ends belong to the line and may come in either order. Nothing is clipped here; the whole
  // line must be inside the bitmap.
  if (X2 < X1) std::swap(X1, X2);
  if (!FMeasuringMode) std::fill_n(GetPixelPtr(X1, Y), X2 - X1 + 1, Value);
  // Areas are reported with exclusive right and bottom edges, hence the added ones.
  Changed(TRect{X1, Y, X2 + 1, Y + 1}, AREAINFO_LINE + 1);
}

void TBitmap32::HorzLineS(int32_t X1, int32_t Y, int32_t X2, TColor32 Value) {
  // The ends are put in order first, since the cuts below treat X1 as the left one.
  if (X2 < X1) std::swap(X1, X2);
  if (Y < FClipRect.Top || Y >= FClipRect.Bottom) return;
  X1 = std::max(X1, FClipRect.Left);
  // X2 is inclusive and the clip rectangle's right edge is not. If nothing is left, X1 ends up
  // greater than X2 and no line is drawn.
  X2 = std::min(X2, FClipRect.Right - 1);
  if (X1 <= X2) HorzLine(X1, Y, X2, Value);
}

void TBitmap32::HorzLineT(int32_t X1, int32_t Y, int32_t X2, TColor32 Value) {
  if (X2 < X1) std::swap(X1, X2);
  if (!FMeasuringMode) {
    // The blend routine is looked up once for the line, as the mode cannot change on the way.
    TBlendMem blend = PixelInPlaceOpByMode[FCombineMode];
    TColor32* p = GetPixelPtr(X1, Y);
    for (int32_t x = X1; x <= X2; ++x, ++p) blend(Value, *p);
    EMMS();
  }
  Changed(TRect{X1, Y, X2 + 1, Y + 1}, AREAINFO_LINE + 1);
}

void TBitmap32::HorzLineTS(int32_t X1, int32_t Y, int32_t X2, TColor32 Value) {
  if (X2 < X1) std::swap(X1, X2);
  if (Y < FClipRect.Top || Y >= FClipRect.Bottom) return;
  X1 = std::max(X1, FClipRect.Left);
  X2 = std::min(X2, FClipRect.Right - 1);
  if (X1 <= X2) HorzLineT(X1, Y, X2, Value);
}

// The ends are not swapped, because the pattern runs from X1 towards X2. Pixels outside the clip
// rectangle still use up their share of the pattern, so clipping hides parts of a dashed line
// without shifting the rest.
void TBitmap32::HorzLineTSP(int32_t X1, int32_t Y, int32_t X2) {
  const int32_t n = std::abs(X2 - X1) + 1;
  if (Y < FClipRect.Top || Y >= FClipRect.Bottom) {
    AdvanceStippleCounter(static_cast<float>(n));
    return;
  }
  const int32_t step = X2 >= X1 ? 1 : -1;
  TBlendMem blend = PixelInPlaceOpByMode[FCombineMode];
  for (int32_t i = 0, x = X1; i < n; ++i, x += step) {
    if (x < FClipRect.Left || x >= FClipRect.Right) {
      AdvanceStippleCounter(1);
      continue;
    }
    // The colour is fetched while measuring too, so the counter ends at the same place as in real
    // drawing.
    const TColor32 c = GetStippleColor();
    if (!FMeasuringMode) blend(c, *GetPixelPtr(x, Y));
  }
  EMMS();
  const int32_t l = std::max(std::min(X1, X2), FClipRect.Left), r = std::min(std::max(X1, X2), FClipRect.Right - 1);
  if (l <= r) Changed(TRect{l, Y, r + 1, Y + 1}, AREAINFO_LINE + 1);
}

// The upright counterpart of HorzLine, with both ends included and no clipping; the next row is
// FWidth pixels further on.
void TBitmap32::VertLine(int32_t X, int32_t Y1, int32_t Y2, TColor32 Value) {
  if (Y2 < Y1) std::swap(Y1, Y2);
  if (!FMeasuringMode) {
    TColor32* p = GetPixelPtr(X, Y1);
    for (int32_t y = Y1; y <= Y2; ++y, p += FWidth) *p = Value;
  }
  Changed(TRect{X, Y1, X + 1, Y2 + 1}, AREAINFO_LINE + 1);
}

void TBitmap32::VertLineS(int32_t X, int32_t Y1, int32_t Y2, TColor32 Value) {
  if (Y2 < Y1) std::swap(Y1, Y2);
  if (X < FClipRect.Left || X >= FClipRect.Right) return;
  Y1 = std::max(Y1, FClipRect.Top);
  Y2 = std::min(Y2, FClipRect.Bottom - 1);
  if (Y1 <= Y2) VertLine(X, Y1, Y2, Value);
}

void TBitmap32::VertLineT(int32_t X, int32_t Y1, int32_t Y2, TColor32 Value) {
  if (Y2 < Y1) std::swap(Y1, Y2);
  if (!FMeasuringMode) {
    TBlendMem blend = PixelInPlaceOpByMode[FCombineMode];
    TColor32* p = GetPixelPtr(X, Y1);
    for (int32_t y = Y1; y <= Y2; ++y, p += FWidth) blend(Value, *p);
    EMMS();
  }
  Changed(TRect{X, Y1, X + 1, Y2 + 1}, AREAINFO_LINE + 1);
}

void TBitmap32::VertLineTS(int32_t X, int32_t Y1, int32_t Y2, TColor32 Value) {
  if (Y2 < Y1) std::swap(Y1, Y2);
  if (X < FClipRect.Left || X >= FClipRect.Right) return;
  Y1 = std::max(Y1, FClipRect.Top);
  Y2 = std::min(Y2, FClipRect.Bottom - 1);
  if (Y1 <= Y2) VertLineT(X, Y1, Y2, Value);
}

// Follows the rules of HorzLineTSP: the direction from Y1 to Y2 is kept, and clipped pixels
// advance the pattern.
void TBitmap32::VertLineTSP(int32_t X, int32_t Y1, int32_t Y2) {
  const int32_t n = std::abs(Y2 - Y1) + 1;
  if (X < FClipRect.Left || X >= FClipRect.Right) {
    AdvanceStippleCounter(static_cast<float>(n));
    return;
  }
  const int32_t step = Y2 >= Y1 ? 1 : -1;
  TBlendMem blend = PixelInPlaceOpByMode[FCombineMode];
  for (int32_t i = 0, y = Y1; i < n; ++i, y += step) {
    if (y < FClipRect.Top || y >= FClipRect.Bottom) {
      AdvanceStippleCounter(1);
      continue;
    }
    const TColor32 c = GetStippleColor();
    if (!FMeasuringMode) blend(c, *GetPixelPtr(X, y));
  }
  EMMS();
  const int32_t t = std::max(std::min(Y1, Y2), FClipRect.Top), b = std::min(std::max(Y1, Y2), FClipRect.Bottom - 1);
  if (t <= b) Changed(TRect{X, t, X + 1, b + 1}, AREAINFO_LINE + 1);
}

namespace {
// Calls Plot for every point of the Bresenham line from (X1, Y1) to (X2, Y2); the last point
// only when L.
template <class F>
void Bresenham(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, bool L, F Plot) {
  // Differences in 64 bits cannot overflow, even between ends at opposite limits of the range.
  int64_t dx = std::abs(static_cast<int64_t>(X2) - X1), dy = std::abs(static_cast<int64_t>(Y2) - Y1);
  const int32_t sx = X2 >= X1 ? 1 : -1, sy = Y2 >= Y1 ? 1 : -1;
  int64_t x = X1, y = Y1;
  if (dx >= dy) {
    // The error term says when the minor axis takes its step. From (0, 0) to (4, 2) the points are
    // (0, 0), (1, 0), (2, 1), (3, 1) and, with L, (4, 2). With equal ends and without L nothing is
    // plotted, so joined lines do not draw their common point twice.
    int64_t e = 2 * dy - dx;
    for (int64_t i = 0; i < dx + (L ? 1 : 0); ++i) {
      Plot(static_cast<int32_t>(x), static_cast<int32_t>(y));
      if (e > 0) {
        y += sy;
        e -= 2 * dx;
      }
      e += 2 * dy;
      x += sx;
    }
  } else {
    int64_t e = 2 * dx - dy;
    for (int64_t i = 0; i < dy + (L ? 1 : 0); ++i) {
      Plot(static_cast<int32_t>(x), static_cast<int32_t>(y));
      if (e > 0) {
        x += sx;
        e -= 2 * dy;
      }
      e += 2 * dx;
      y += sy;
    }
  }
}

TRect LineBox(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  // Covers both ends whichever comes first, and also the last point when L leaves it out.
  return TRect{std::min(X1, X2), std::min(Y1, Y2), std::max(X1, X2) + 1, std::max(Y1, Y2) + 1};
}
}  // namespace

void TBitmap32::Line(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TColor32 Value, bool L) {
  // SetPixel makes no range test, so both ends must be inside the bitmap.
  if (!FMeasuringMode) Bresenham(X1, Y1, X2, Y2, L, [&](int32_t x, int32_t y) { SetPixel(x, y, Value); });
  Changed(LineBox(X1, Y1, X2, Y2), AREAINFO_LINE + 2);
}

void TBitmap32::LineS(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TColor32 Value, bool L) {
  // Tests each point and does not shorten the line, so the visible part has exactly the pixels of
  // the unclipped line. The time needed grows with the full length.
  if (!FMeasuringMode) Bresenham(X1, Y1, X2, Y2, L, [&](int32_t x, int32_t y) { SetPixelS(x, y, Value); });
  TRect box;
  // A line whose box misses the clip rectangle reports nothing.
  if (IntersectRect(box, LineBox(X1, Y1, X2, Y2), FClipRect)) Changed(box, AREAINFO_LINE + 2);
}

void TBitmap32::LineT(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TColor32 Value, bool L) {
  if (!FMeasuringMode) {
    TBlendMem blend = PixelInPlaceOpByMode[FCombineMode];
    Bresenham(X1, Y1, X2, Y2, L, [&](int32_t x, int32_t y) { blend(Value, *GetPixelPtr(x, y)); });
    EMMS();
  }
  Changed(LineBox(X1, Y1, X2, Y2), AREAINFO_LINE + 2);
}

void TBitmap32::LineTS(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TColor32 Value, bool L) {
  if (!FMeasuringMode) {
    TBlendMem blend = PixelInPlaceOpByMode[FCombineMode];
    Bresenham(X1, Y1, X2, Y2, L, [&](int32_t x, int32_t y) {
      if (x >= FClipRect.Left && x < FClipRect.Right && y >= FClipRect.Top && y < FClipRect.Bottom)
        blend(Value, *GetPixelPtr(x, y));
    });
    EMMS();
  }
  TRect box;
  if (IntersectRect(box, LineBox(X1, Y1, X2, Y2), FClipRect)) Changed(box, AREAINFO_LINE + 2);
}

// Blends a single pixel with a coverage from 0 to 255. Without Clip the caller must have made sure
// that the position is inside the bitmap. Reporting the area is left to the calling line method.
void TBitmap32::AALinePixel(int32_t X, int32_t Y, TColor32 Value, uint32_t Weight, bool Clip) {
  if (Clip && (X < FClipRect.Left || X >= FClipRect.Right || Y < FClipRect.Top || Y >= FClipRect.Bottom)) return;
  if (FMeasuringMode || Weight == 0) return;
  PixelWeightedInPlaceOpByMode[FCombineMode](Value, *GetPixelPtr(X, Y), Weight);
}

namespace {
// The anti-aliased line: a 16-bit error accumulator along the major axis; the two pixels on
// either side of the ideal line get GAMMA[255 - frac] and GAMMA[frac].
template <class F>
void WuLine(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, bool L, F Plot) {
  const int64_t dx = static_cast<int64_t>(X2) - X1, dy = static_cast<int64_t>(Y2) - Y1;
  // A single point has no direction, and the division by the major length below would be by zero.
  if (dx == 0 && dy == 0) {
    if (L) Plot(X1, Y1, 255u);
    return;
  }
  const bool xMajor = std::abs(dx) >= std::abs(dy);
  const int64_t major = xMajor ? std::abs(dx) : std::abs(dy);
  const int64_t minor = xMajor ? dy : dx;
  // The share of a pixel that the line moves sideways per step, in 1/65536: 4 across and 1 down
  // gives 16384. An exact diagonal gives 65536, a whole pixel each time, so its fraction stays 0.
  const uint32_t inc = static_cast<uint32_t>((std::abs(minor) << 16) / major);  // 16-bit error step
  const int32_t sMajor = (xMajor ? dx : dy) >= 0 ? 1 : -1, sMinor = minor >= 0 ? 1 : -1;
  uint32_t acc = 0;
  int32_t a = xMajor ? X1 : Y1, b = xMajor ? Y1 : X1;
  for (int64_t i = 0; i < major + (L ? 1 : 0); ++i) {
    // The upper eight bits of the accumulator are the distance from the first pixel to the ideal
    // line. In the example above the steps give 0, 64, 128 and 192.
    const uint32_t frac = (acc >> 8) & 0xFF;
    if (xMajor) {
      Plot(a, b, GAMMA[255 - frac]);
      Plot(a, b + sMinor, GAMMA[frac]);
    } else {
      Plot(b, a, GAMMA[255 - frac]);
      Plot(b + sMinor, a, GAMMA[frac]);
    }
    acc += inc;
    // The overflow is the moment when the line enters the next row or column; the rest is kept so
    // that no drift builds up.
    if (acc >= 0x10000u) {
      acc -= 0x10000u;
      b += sMinor;
    }
    a += sMajor;
  }
}
}  // namespace

void TBitmap32::LineA(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TColor32 Value, bool L) {
  WuLine(X1, Y1, X2, Y2, L, [&](int32_t x, int32_t y, uint32_t w) {
    // The second pixel of a pair can be one beyond the line's ends, outside the bitmap even when
    // both ends are inside, so each pixel is tested.
    if (x >= 0 && y >= 0 && x < FWidth && y < FHeight) AALinePixel(x, y, Value, w, false);
  });
  EMMS();
  // One pixel wider on every side, because the companion pixel may be on either side of the line.
  Changed(TRect{std::min(X1, X2) - 1, std::min(Y1, Y2) - 1, std::max(X1, X2) + 2, std::max(Y1, Y2) + 2},
          AREAINFO_LINE + 2);
}

void TBitmap32::LineAS(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TColor32 Value, bool L) {
  WuLine(X1, Y1, X2, Y2, L, [&](int32_t x, int32_t y, uint32_t w) { AALinePixel(x, y, Value, w, true); });
  EMMS();
  TRect box;
  if (IntersectRect(box,
                    TRect{std::min(X1, X2) - 1, std::min(Y1, Y2) - 1, std::max(X1, X2) + 2, std::max(Y1, Y2) + 2},
                    FClipRect))
    Changed(box, AREAINFO_LINE + 2);
}

void TBitmap32::LineXCore(TFixed X1, TFixed Y1, TFixed X2, TFixed Y2, TColor32 Value, bool L, bool Clip,
                          bool Stipple) {
  // Sub-pixel end points: step along the major axis one pixel at a time, the minor position in
  // 16.16; each step spreads the colour over the two pixels around it.
  const int64_t dx = static_cast<int64_t>(X2) - X1, dy = static_cast<int64_t>(Y2) - Y1;
  const bool xMajor = std::llabs(dx) >= std::llabs(dy);
  const int64_t majorLen = xMajor ? dx : dy;
  // Only whole pixels of the major length count; a remainder is dropped.
  const int64_t steps = std::llabs(majorLen) >> 16;
  const int32_t sMajor = majorLen >= 0 ? 1 : -1;
  // The sideways movement per major pixel: 4.0 across and 1.0 down gives 16384, or 0.25. The
  // divisor is without sign because sMajor already supplies the direction, and a line without
  // length gets 0 and avoids the division.
  const int64_t slope = majorLen == 0 ? 0 : ((xMajor ? dy : dx) << 16) / std::llabs(majorLen);
  int64_t a = (xMajor ? X1 : Y1) >> 16;
  int64_t b = xMajor ? Y1 : X1;  // 16.16
  auto plot = [&](int64_t p, int64_t q, uint32_t w, TColor32 c) {
    const int32_t x = static_cast<int32_t>(xMajor ? p : q), y = static_cast<int32_t>(xMajor ? q : p);
    // Without clipping the pixel is still held against the bitmap's bounds, as the companion pixel
    // can be outside.
    if (!Clip && (x < 0 || y < 0 || x >= FWidth || y >= FHeight)) return;
    AALinePixel(x, y, c, w, Clip);
  };
  for (int64_t i = 0; i < steps + (L ? 1 : 0); ++i) {
    // Both pixels of a step share one pattern colour. It is fetched before any clipping, so the
    // pattern keeps its place along the hidden parts.
    const TColor32 c = Stipple ? GetStippleColor() : Value;
    const int64_t q = b >> 16;
    const uint32_t frac = static_cast<uint32_t>((b >> 8) & 0xFF);
    plot(a, q, GAMMA[255 - frac], c);
    plot(a, q + 1, GAMMA[frac], c);
    a += sMajor;
    b += slope;
  }
  EMMS();
  const int32_t l = std::min(X1, X2) >> 16, t = std::min(Y1, Y2) >> 16;
  // One for the exclusive edge and one for the companion pixel at q + 1.
  const int32_t r = (std::max(X1, X2) >> 16) + 2, btm = (std::max(Y1, Y2) >> 16) + 2;
  TRect box{l, t, r, btm};
  if (Clip && !IntersectRect(box, box, FClipRect)) return;
  Changed(box, AREAINFO_LINE + 4);
}

// The eight methods from here on only choose the options of LineXCore: X takes fixed-point and F
// float positions, S clips, and P draws with the stipple pattern, for which the colour argument is
// unused.
void TBitmap32::LineX(TFixed X1, TFixed Y1, TFixed X2, TFixed Y2, TColor32 Value, bool L) {
  LineXCore(X1, Y1, X2, Y2, Value, L, false, false);
}
void TBitmap32::LineF(float X1, float Y1, float X2, float Y2, TColor32 Value, bool L) {
  LineXCore(Fixed(X1), Fixed(Y1), Fixed(X2), Fixed(Y2), Value, L, false, false);
}
void TBitmap32::LineXS(TFixed X1, TFixed Y1, TFixed X2, TFixed Y2, TColor32 Value, bool L) {
  LineXCore(X1, Y1, X2, Y2, Value, L, true, false);
}
void TBitmap32::LineFS(float X1, float Y1, float X2, float Y2, TColor32 Value, bool L) {
  LineXCore(Fixed(X1), Fixed(Y1), Fixed(X2), Fixed(Y2), Value, L, true, false);
}
void TBitmap32::LineXP(TFixed X1, TFixed Y1, TFixed X2, TFixed Y2, bool L) {
  LineXCore(X1, Y1, X2, Y2, 0, L, false, true);
}
void TBitmap32::LineFP(float X1, float Y1, float X2, float Y2, bool L) {
  LineXCore(Fixed(X1), Fixed(Y1), Fixed(X2), Fixed(Y2), 0, L, false, true);
}
void TBitmap32::LineXSP(TFixed X1, TFixed Y1, TFixed X2, TFixed Y2, bool L) {
  LineXCore(X1, Y1, X2, Y2, 0, L, true, true);
}
void TBitmap32::LineFSP(float X1, float Y1, float X2, float Y2, bool L) {
  LineXCore(Fixed(X1), Fixed(Y1), Fixed(X2), Fixed(Y2), 0, L, true, true);
}

// Sets the start for the LineTo methods with whole coordinates. The fixed-point position of
// MoveToX is separate, so the two families do not continue each other's lines.
void TBitmap32::MoveTo(int32_t X, int32_t Y) {
  RasterX = X;
  RasterY = Y;
}
// Draws from the current position and then moves there, so repeated calls form a connected line in
// the pen colour.
void TBitmap32::LineToS(int32_t X, int32_t Y) {
  LineS(RasterX, RasterY, X, Y, FPenColor);
  MoveTo(X, Y);
}
void TBitmap32::LineToTS(int32_t X, int32_t Y) {
  LineTS(RasterX, RasterY, X, Y, FPenColor);
  MoveTo(X, Y);
}
void TBitmap32::LineToAS(int32_t X, int32_t Y) {
  LineAS(RasterX, RasterY, X, Y, FPenColor);
  MoveTo(X, Y);
}
void TBitmap32::MoveToX(TFixed X, TFixed Y) {
  RasterXF = X;
  RasterYF = Y;
}
void TBitmap32::MoveToF(float X, float Y) { MoveToX(Fixed(X), Fixed(Y)); }
void TBitmap32::LineToXS(TFixed X, TFixed Y) {
  LineXS(RasterXF, RasterYF, X, Y, FPenColor);
  MoveToX(X, Y);
}
void TBitmap32::LineToFS(float X, float Y) { LineToXS(Fixed(X), Fixed(Y)); }
// The pattern counter is not reset between calls, so a dashed outline runs on evenly around its
// corners.
void TBitmap32::LineToXSP(TFixed X, TFixed Y) {
  LineXSP(RasterXF, RasterYF, X, Y);
  MoveToX(X, Y);
}
void TBitmap32::LineToFSP(float X, float Y) { LineToXSP(Fixed(X), Fixed(Y)); }

// ---------------------------------------------------------------------------------------------
// Rectangles

void TBitmap32::FillRect(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TColor32 Value) {
  // The right and bottom edges are exclusive, so equal coordinates mean an empty rectangle, which
  // is neither drawn nor reported. A rectangle with content must be inside the bitmap; FillRectS
  // cuts it first.
  if (X2 <= X1 || Y2 <= Y1) return;
  if (!FMeasuringMode) FillBitmapRows(FBits, FWidth, X1, Y1, X2, Y2, Value);
  Changed(TRect{X1, Y1, X2, Y2});
}

void TBitmap32::FillRectS(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TColor32 Value) {
  TRect r;
  if (IntersectRect(r, TRect{X1, Y1, X2, Y2}, FClipRect)) FillRect(r.Left, r.Top, r.Right, r.Bottom, Value);
}

void TBitmap32::FillRectT(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TColor32 Value) {
  if (X2 <= X1 || Y2 <= Y1) return;
  const uint32_t a = Value >> 24;
  // An opaque colour needs no blending and takes the faster fill. A fully transparent one changes
  // nothing and is not reported.
  if (a == 255) {
    FillRect(X1, Y1, X2, Y2, Value);
    return;
  }
  if (a == 0) return;
  if (!FMeasuringMode) {
    for (int32_t y = Y1; y < Y2; ++y) {
      TColor32* p = GetPixelPtr(X1, y);
      if (FCombineMode == cmBlend)
        for (int32_t x = X1; x < X2; ++x, ++p) CombinePixelInPlace(Value, *p, a);
      else
        for (int32_t x = X1; x < X2; ++x, ++p) MergePixelInPlace(Value, *p);
    }
    EMMS();
  }
  Changed(TRect{X1, Y1, X2, Y2});
}

void TBitmap32::FillRectTS(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TColor32 Value) {
  TRect r;
  if (IntersectRect(r, TRect{X1, Y1, X2, Y2}, FClipRect)) FillRectT(r.Left, r.Top, r.Right, r.Bottom, Value);
}

void TBitmap32::FrameRectS(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TColor32 Value) {
  if (X2 <= X1 || Y2 <= Y1) return;
  // From exclusive edges to the last row and column, which the line methods expect.
  --X2;
  --Y2;
  HorzLineS(X1, Y1, X2, Value);
  if (Y2 > Y1) HorzLineS(X1, Y2, X2, Value);
  // The upright sides leave out the corners that the horizontal lines have drawn. For (0, 0, 4, 3)
  // these are rows 0 and 2 in full and row 1 at columns 0 and 3. Flat or narrow rectangles shrink
  // to a single line.
  if (Y2 > Y1 + 1) {
    VertLineS(X1, Y1 + 1, Y2 - 1, Value);
    if (X2 > X1) VertLineS(X2, Y1 + 1, Y2 - 1, Value);
  }
}

void TBitmap32::FrameRectTS(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, TColor32 Value) {
  if (X2 <= X1 || Y2 <= Y1) return;
  --X2;
  --Y2;
  HorzLineTS(X1, Y1, X2, Value);
  if (Y2 > Y1) HorzLineTS(X1, Y2, X2, Value);
  // Leaving out the corners matters here: a translucent colour blended twice would show darker or
  // lighter spots there.
  if (Y2 > Y1 + 1) {
    VertLineTS(X1, Y1 + 1, Y2 - 1, Value);
    if (X2 > X1) VertLineTS(X2, Y1 + 1, Y2 - 1, Value);
  }
}

void TBitmap32::FrameRectTSP(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2) {
  if (X2 <= X1 || Y2 <= Y1) return;
  --X2;
  --Y2;
  // Around the rectangle: top left to right, right down, bottom right to left, left up.
  HorzLineTSP(X1, Y1, X2);
  // A rectangle one row high is finished after its top line; going back would draw the same pixels
  // again.
  if (Y2 > Y1) {
    if (Y2 > Y1 + 1) VertLineTSP(X2, Y1 + 1, Y2 - 1);
    HorzLineTSP(X2, Y2, X1);
    if (Y2 > Y1 + 1 && X2 > X1) VertLineTSP(X1, Y2 - 1, Y1 + 1);
  }
}

// Gives a rectangle a raised edge for positive and a sunken one for negative Contrast, a
// percentage. At 20 the light side is white with alpha 20 * 512 / 100 = 102 and the dark side
// black with alpha 51. The light side reaches full strength at 50 already.
void TBitmap32::RaiseRectTS(int32_t X1, int32_t Y1, int32_t X2, int32_t Y2, int32_t Contrast) {
  if (Contrast == 0) return;
  TColor32 c1, c2;
  if (Contrast > 0) {
    c1 = 0x00FFFFFFu | (static_cast<TColor32>(Clamp255(Contrast * 512 / 100)) << 24);
    c2 = static_cast<TColor32>(Clamp255(Contrast * 255 / 100)) << 24;
  } else {
    Contrast = -Contrast;
    c1 = static_cast<TColor32>(Clamp255(Contrast * 255 / 100)) << 24;
    c2 = 0x00FFFFFFu | (static_cast<TColor32>(Clamp255(Contrast * 512 / 100)) << 24);
  }
  --X2;
  --Y2;
  HorzLineTS(X1, Y1, X2, c1);
  HorzLineTS(X1, Y2, X2, c2);
  // The upright sides start one row in, so that the translucent corners are not blended twice.
  ++Y1;
  --Y2;
  VertLineTS(X1, Y1, Y2, c1);
  VertLineTS(X2, Y1, Y2, c2);
}

// ---------------------------------------------------------------------------------------------
// Drawing between bitmaps

void TBitmap32::Draw(int32_t DstX, int32_t DstY, TBitmap32* Src) {
  // Without a source nothing is drawn, whereas DrawTo raises for a missing target. The source's
  // draw mode and resampler decide how it is drawn, and the target's clip rectangle decides where.
  if (Src) Src->DrawTo(this, DstX, DstY);
}
void TBitmap32::Draw(int32_t DstX, int32_t DstY, const TRect& SrcRect, TBitmap32* Src) {
  if (Src) Src->DrawTo(this, DstX, DstY, SrcRect);
}
void TBitmap32::Draw(const TRect& DstRect, const TRect& SrcRect, TBitmap32* Src) {
  if (Src) Src->DrawTo(this, DstRect, SrcRect);
}

void TBitmap32::DrawTo(TBitmap32* Dst) { DrawTo(Dst, 0, 0); }

void TBitmap32::DrawTo(TBitmap32* Dst, int32_t DstX, int32_t DstY) { DrawTo(Dst, DstX, DstY, BoundsRect()); }

void TBitmap32::DrawTo(TBitmap32* Dst, int32_t DstX, int32_t DstY, const TRect& SrcRect) {
  if (!Dst) throw EBitmapException(LoadResString(SDstNil));
  BlockTransfer(Dst, DstX, DstY, Dst->GetClipRect(), this, SrcRect, FDrawMode, FOnPixelCombine);
}

void TBitmap32::DrawTo(TBitmap32* Dst, const TRect& DstRect) { DrawTo(Dst, DstRect, BoundsRect()); }

void TBitmap32::DrawTo(TBitmap32* Dst, const TRect& DstRect, const TRect& SrcRect) {
  if (!Dst) throw EBitmapException(LoadResString(SDstNil));
  StretchTransfer(Dst, DstRect, Dst->GetClipRect(), this, SrcRect, FResampler, FDrawMode, FOnPixelCombine);
}

// ---------------------------------------------------------------------------------------------
// Geometry

void TBitmap32::Roll(int32_t Dx, int32_t Dy, bool FillBack, TColor32 FillColor) {
  if (Empty() || (Dx == 0 && Dy == 0)) return;
  // When the whole picture moves out of sight there is nothing to shift, only perhaps a background
  // to fill.
  if (std::abs(Dx) >= FWidth || std::abs(Dy) >= FHeight) {
    if (FillBack) Clear(FillColor);
    return;
  }
  if (!FMeasuringMode) {
    const std::size_t w = static_cast<std::size_t>(FWidth);
    // Rows first (whole rows move), then pixels within each row.
    if (Dy > 0) {
      // Source and target overlap, which memmove allows. With Dy = 2 and ten rows, rows 0 to 7 go
      // to 2 to 9, and rows 0 and 1 are filled. Pixels that leave do not come back on the other
      // side; without FillBack the freed strip keeps its old content.
      std::memmove(FBits + Dy * w, FBits, (FHeight - Dy) * w * 4);
      if (FillBack) std::fill_n(FBits, Dy * w, FillColor);
    } else if (Dy < 0) {
      // Dy is negative here, so subtracting it leads to the first row that stays. The signed type
      // keeps the offset from wrapping.
      std::memmove(FBits, FBits - Dy * static_cast<std::ptrdiff_t>(w), (FHeight + Dy) * w * 4);
      if (FillBack) std::fill_n(FBits + (FHeight + Dy) * w, -Dy * w, FillColor);
    }
    if (Dx != 0)
      for (int32_t y = 0; y < FHeight; ++y) {
        TColor32* row = GetPixelPtr(0, y);
        if (Dx > 0) {
          std::memmove(row + Dx, row, (FWidth - Dx) * 4u);
          if (FillBack) std::fill_n(row, Dx, FillColor);
        } else {
          std::memmove(row, row - Dx, (FWidth + Dx) * 4u);
          if (FillBack) std::fill_n(row + FWidth + Dx, -Dx, FillColor);
        }
      }
  }
  Changed();
}

void TBitmap32::FlipHorz(TBitmap32* Dst) {
  // No target, or the bitmap itself, means in place. The other flips and turns use the same rule.
  if (!Dst || Dst == this) {
    if (!FMeasuringMode)
      for (int32_t y = 0; y < FHeight; ++y) std::reverse(GetPixelPtr(0, y), GetPixelPtr(0, y) + FWidth);
    Changed();
    return;
  }
  Dst->SetSize(FWidth, FHeight);
  for (int32_t y = 0; y < FHeight; ++y) std::reverse_copy(GetPixelPtr(0, y), GetPixelPtr(0, y) + FWidth, Dst->GetPixelPtr(0, y));
  Dst->Changed();
}

void TBitmap32::FlipVert(TBitmap32* Dst) {
  if (!Dst || Dst == this) {
    if (!FMeasuringMode)
      for (int32_t y = 0, z = FHeight - 1; y < z; ++y, --z)
        std::swap_ranges(GetPixelPtr(0, y), GetPixelPtr(0, y) + FWidth, GetPixelPtr(0, z));
    Changed();
    return;
  }
  Dst->SetSize(FWidth, FHeight);
  for (int32_t y = 0; y < FHeight; ++y)
    std::copy_n(GetPixelPtr(0, FHeight - 1 - y), FWidth, Dst->GetPixelPtr(0, y));
  Dst->Changed();
}

namespace {
// Rotates Src by a quarter turn into Dst (already of the swapped size); Clockwise or not.
void QuarterTurn(const TBitmap32& Src, TBitmap32& Dst, bool Clockwise) {
  const int32_t w = Src.GetWidth(), h = Src.GetHeight();
  for (int32_t y = 0; y < h; ++y) {
    const TColor32* s = Src.GetPixelPtr(0, y);
    for (int32_t x = 0; x < w; ++x) {
      // Clockwise, the top row becomes the right column. In a picture 3 wide and 2 high, the pixel
      // (0, 0) goes to (1, 0); counter-clockwise it goes to (0, 2).
      if (Clockwise) *Dst.GetPixelPtr(h - 1 - y, x) = s[x];
      else *Dst.GetPixelPtr(y, w - 1 - x) = s[x];
    }
  }
}
}  // namespace

void TBitmap32::Rotate90(TBitmap32* Dst) {
  if (!Dst || Dst == this) {
    // A quarter turn swaps the sides, so it cannot be done within the same rows. The result is
    // made in a temporary bitmap by the same method and copied back.
    Owned<TBitmap32> tmp(New<TBitmap32>());
    Rotate90(tmp.get());
    tmp->CopyMapTo(this);
    Changed();
    return;
  }
  // Keeps the resize quiet, so that listeners of Dst hear of the change only once the turned
  // pixels are in place.
  Dst->BeginUpdate();
  Dst->SetSize(FHeight, FWidth);
  if (!Empty()) QuarterTurn(*this, *Dst, true);
  Dst->EndUpdate();
  Dst->Changed();
}

void TBitmap32::Rotate270(TBitmap32* Dst) {
  if (!Dst || Dst == this) {
    Owned<TBitmap32> tmp(New<TBitmap32>());
    Rotate270(tmp.get());
    tmp->CopyMapTo(this);
    Changed();
    return;
  }
  Dst->BeginUpdate();
  Dst->SetSize(FHeight, FWidth);
  if (!Empty()) QuarterTurn(*this, *Dst, false);
  Dst->EndUpdate();
  Dst->Changed();
}

void TBitmap32::Rotate180(TBitmap32* Dst) {
  const std::size_t n = static_cast<std::size_t>(FWidth) * static_cast<std::size_t>(FHeight);
  if (!Dst || Dst == this) {
    // Half a turn is the pixel sequence backwards: the rows 1 2 and 3 4 become 4 3 and 2 1.
    if (!FMeasuringMode && n) std::reverse(FBits, FBits + n);
    Changed();
    return;
  }
  Dst->SetSize(FWidth, FHeight);
  if (n) std::reverse_copy(FBits, FBits + n, Dst->Bits());
  Dst->Changed();
}

// ---------------------------------------------------------------------------------------------
// Colour and rectangle routines

TColor32 Color32(TColor WinColor) noexcept {
  uint32_t c = static_cast<uint32_t>(WinColor);
  if (WinColor < 0) c = 0;  // system colours have no meaning off Windows: black
  // TColor holds red in its lowest byte and TColor32 in its third, so red and blue change places:
  // 0x00FF8040 becomes 0xFF4080FF. The result is always opaque.
  return 0xFF000000u | ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

namespace {
float HueToColor(float M1, float M2, float Hue) {
  // The hue is a turn from 0 to 1 and wraps, so the caller may pass it shifted by a third in
  // either direction.
  Hue -= std::floor(Hue);
  if (6 * Hue < 1) return M1 + (M2 - M1) * Hue * 6;
  if (2 * Hue < 1) return M2;
  if (3 * Hue < 2) return M1 + (M2 - M1) * (2.0f / 3 - Hue) * 6;
  return M1;
}
}  // namespace

TColor32 HSLtoRGB(float H, float S, float L) noexcept {
  // Without saturation the hue has no effect, and the lightness alone gives the grey.
  if (S == 0) {
    const auto g = static_cast<uint8_t>(std::clamp(RoundI(L * 255), 0, 255));
    return Gray32(g);
  }
  // The two limits between which the channels move. For pure red (hue 0, full saturation,
  // lightness 0.5) they are 1 and 0; the red channel gets the upper one, green and blue the lower.
  const float m2 = L <= 0.5f ? L * (1 + S) : L + S - L * S;
  const float m1 = 2 * L - m2;
  auto ch = [&](float h) { return static_cast<uint8_t>(std::clamp(RoundI(HueToColor(m1, m2, h) * 255), 0, 255)); };
  return Color32(ch(H + 1.0f / 3), ch(H), ch(H - 1.0f / 3));
}

void RGBtoHSL(TColor32 RGB, float& H, float& S, float& L) noexcept {
  const float r = ((RGB >> 16) & 0xFF) / 255.0f, g = ((RGB >> 8) & 0xFF) / 255.0f, b = (RGB & 0xFF) / 255.0f;
  const float mx = std::max({r, g, b}), mn = std::min({r, g, b});
  L = (mx + mn) / 2;
  // Grey has no hue, and the difference used as a divisor below would be zero.
  if (mx == mn) {
    H = 0;
    S = 0;
    return;
  }
  const float d = mx - mn;
  S = L < 0.5f ? d / (mx + mn) : d / (2 - mx - mn);
  // The strongest channel selects the third of the colour circle, counted in sixths: pure green
  // gives 2, and 2 / 6 is a third of a turn. Reds that lean to blue come out negative and are
  // moved up by a full turn.
  if (r == mx) H = (g - b) / d;
  else if (g == mx) H = 2 + (b - r) / d;
  else H = 4 + (r - g) / d;
  H /= 6;
  if (H < 0) H += 1;
}

TFixed Fixed(float S) noexcept {
  // The limits of 16.16: 1.5 gives 98304, while 40000 is held at 32767, where the conversion would
  // otherwise leave the 32-bit range.
  const float c = std::clamp(S, -32768.0f, 32767.0f);
  return static_cast<TFixed>(std::nearbyint(static_cast<double>(c) * 65536.0));
}

TRect MakeRect(const TFloatRect& R, int Mode) noexcept {
  auto rd = [](float v) { return RoundI(v); };
  auto fl = [](float v) { return static_cast<int32_t>(std::floor(v)); };
  auto ce = [](float v) { return static_cast<int32_t>(std::ceil(v)); };
  TRect r;
  switch (Mode) {
    // Grows outward to whole pixels: edges at 1.2 and 3.2 become 1 and 4, while the default below
    // rounds them to 1 and 3.
    case 1: r = {fl(R.Left), fl(R.Top), ce(R.Right), ce(R.Bottom)}; break;
    case 2:
      r = {ce(R.Left), ce(R.Top), ce(R.Right), ce(R.Bottom)};
      r.Right = std::max(r.Right, r.Left);
      r.Bottom = std::max(r.Bottom, r.Top);
      break;
    default: r = {rd(R.Left), rd(R.Top), rd(R.Right), rd(R.Bottom)};
  }
  return r;
}

TRect MakeRect(const TFixedRect& R, int Mode) noexcept {
  auto fl = [](TFixed v) { return v >> 16; };
  // The sum is made in 64 bits, as it can pass the 32-bit limit near the end of the range.
  auto ce = [](TFixed v) { return static_cast<int32_t>((static_cast<int64_t>(v) + 0xFFFF) >> 16); };
  auto rd = [](TFixed v) { return static_cast<int32_t>((static_cast<int64_t>(v) + 0x7FFF) >> 16); };
  TRect r;
  switch (Mode) {
    case 1: r = {fl(R.Left), fl(R.Top), ce(R.Right), ce(R.Bottom)}; break;
    case 2:
      // Only pixels that are fully covered: 1.2 to 3.7 becomes 2 to 3. An area between 1.2 and 1.8
      // covers none and gives 2 and 1; the right edge is then raised to 2, so the result is empty
      // and not reversed.
      r = {ce(R.Left), ce(R.Top), fl(R.Right), fl(R.Bottom)};
      r.Right = std::max(r.Right, r.Left);
      r.Bottom = std::max(r.Bottom, r.Top);
      break;
    default: r = {rd(R.Left), rd(R.Top), rd(R.Right), rd(R.Bottom)};
  }
  return r;
}

TFloatRect FloatRect(const TRect& R) noexcept {
  return TFloatRect{static_cast<float>(R.Left), static_cast<float>(R.Top), static_cast<float>(R.Right),
                    static_cast<float>(R.Bottom)};
}

bool IntersectRect(TRect& Dst, const TRect& R1, const TRect& R2) noexcept {
  // The result is built apart from Dst, so Dst may be one of the inputs; LineXCore uses it that
  // way.
  TRect r{std::max(R1.Left, R2.Left), std::max(R1.Top, R2.Top), std::min(R1.Right, R2.Right),
          std::min(R1.Bottom, R2.Bottom)};
  // Rectangles that merely touch, such as 0 to 4 and 4 to 8, share no pixel. Dst is then all zeros
  // and not a reversed rectangle.
  if (IsRectEmpty(r)) {
    Dst = TRect{};
    return false;
  }
  Dst = r;
  return true;
}

bool UnionRect(TRect& Dst, const TRect& R1, const TRect& R2) noexcept {
  TRect r = R1;
  if (!IsRectEmpty(R2)) {
    r.Left = std::min(r.Left, R2.Left);
    r.Top = std::min(r.Top, R2.Top);
    r.Right = std::max(r.Right, R2.Right);
    r.Bottom = std::max(r.Bottom, R2.Bottom);
  }
  if (IsRectEmpty(r)) {
    Dst = TRect{};
    return false;
  }
  Dst = r;
  return true;
}

// ---------------------------------------------------------------------------------------------
// TBitmap32Imp

TBitmap32* AsTBitmap32(IInterface* Intf) noexcept {
  if (!Intf) return nullptr;
  void* p = nullptr;
  if (Intf->QueryInterface(IGetTBitmap32::IID, &p) != S_OK || !p) return nullptr;
  auto* g = static_cast<IGetTBitmap32*>(p);
  TBitmap32* result = g->GetTBitmap32();
  // The reference is given back at once, so the returned pointer is only borrowed: it lasts as
  // long as the caller keeps the interface.
  g->_Release();
  return result;
}

TBitmap32Imp::TBitmap32Imp(bool AActAsInterface) : FInterfaceMode(AActAsInterface) {
  FontInt = Ref<IFont>(New<TFontImp>(&Font()));
}

// The font interface wraps the font inside the base class, so it has to go first, while that font
// still exists.
TBitmap32Imp::~TBitmap32Imp() { FontInt = nullptr; }

HResult TBitmap32Imp::QueryInterface(const Guid& iid, void** out) noexcept {
  if (!out) return E_POINTER;
  // Each interface has its own address within the object, so the casts are needed. The base
  // interface always answers the same pointer, by which two interfaces can be recognised as the
  // same object.
  if (iid == IInterface::IID || iid == IModuleHandle::IID) *out = static_cast<IModuleHandle*>(this);
  else if (iid == IGetTBitmap32::IID) *out = static_cast<IGetTBitmap32*>(this);
  else if (iid == IBitmap32::IID) *out = static_cast<IBitmap32*>(this);
  else {
    *out = nullptr;
    return E_NOINTERFACE;
  }
  _AddRef();
  return S_OK;
}

int32_t TBitmap32Imp::_AddRef() noexcept { return ++FRefCount; }

int32_t TBitmap32Imp::_Release() noexcept {
  const int32_t n = --FRefCount;
  // Reached only in interface mode as long as references are balanced, because in object mode the
  // object holds one for itself.
  if (n == 0) {
    try {
      Free();
    } catch (...) {
      // The last reference goes: a release cannot raise, and the picture is gone either way.
    }
  }
  return n;
}

void TBitmap32Imp::AfterConstruction() {
  // Gives up the object's own reference, so that in interface mode the references of the users
  // alone decide its life.
  if (FInterfaceMode) --FRefCount;
}

void TBitmap32Imp::BeforeDestruction() {
  const int32_t n = FRefCount.load();
  // Destroying an object whose interfaces are still in use would leave them dangling, so this is
  // raised as an error. In object mode the owner decides, and the count is not checked.
  if (FInterfaceMode && n != 0) RaiseStillReferenced(n, ClassName());
}

Ref<IBitmap32> TBitmap32Imp::ActAsInterface() {
  // Hands the life of the object over to its references: the own one is dropped, and the returned
  // Ref holds it from then on. After that the caller must not free it directly. A second call only
  // adds another reference.
  if (!FInterfaceMode) {
    FInterfaceMode = true;
    --FRefCount;
  }
  return Ref<IBitmap32>(static_cast<IBitmap32*>(this));
}

TBitmap32Imp* TBitmap32Imp::ActAsObject() {
  // The way back: the added reference keeps the count above zero when the interfaces go, so the
  // object lives until its owner frees it.
  if (FInterfaceMode) {
    FInterfaceMode = false;
    ++FRefCount;
  }
  return this;
}

TBitmap32Imp* TBitmap32Imp::CloneObject() {
  // Nothing takes a reference to the copy while it is filled, so a copy in interface mode
  // (count 0) is safe until its caller takes one.
  auto* copy = New<TBitmap32Imp>(FInterfaceMode);
  copy->TBitmap32::Assign(static_cast<TBitmap32*>(this));
  copy->TBitmap32::SetDrawMode(GetDrawMode());
  copy->TBitmap32::SetCombineMode(GetCombineMode());
  qb::SetStretchFilter(copy, qb::GetStretchFilter(this));
  return copy;
}

void TBitmap32Imp::Assign(IBitmap32* Src) { TBitmap32::Assign(static_cast<TObject*>(BitmapOf(Src))); }

// The copy always comes back counted by references, whichever mode this object is in.
Ref<IBitmap32> TBitmap32Imp::Clone() { return CloneObject()->ActAsInterface(); }

void TBitmap32Imp::LoadFromStream(IStream* Stream) {
  TIStreamWrapper wrapper(Stream);
  TBitmap32::LoadFromStream(wrapper);
}

void TBitmap32Imp::LoadFromStream(IStream* Stream, const std::string& FileFormatExt) {
  std::string ext = platform::UpperCaseAscii(FileFormatExt);
  // The extension may come with or without a dot and in any case; the bare upper-case form serves
  // for the comparison, and name below gets the dot that the format lookup is given.
  if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
  if (ext == "BMP" || ext == "DIB") {
    LoadFromStream(Stream);
    return;
  }
  // Other formats through the picture-format registry; a picture that cannot be read leaves the
  // bitmap as it was.
  TIStreamWrapper wrapper(Stream);
  const std::string name = !FileFormatExt.empty() && FileFormatExt[0] == '.' ? FileFormatExt : "." + FileFormatExt;
  if (!LoadBitmap32FromStream(this, wrapper, name))
    throw EInvalidGraphic(ResFmt(SPictureNotReadable, FileFormatExt));
}

void TBitmap32Imp::SaveToStream(IStream* Stream) {
  TIStreamWrapper wrapper(Stream);
  TBitmap32::SaveToStream(wrapper);
}

void TBitmap32Imp::LoadFromResourceName(TModuleHandle Instance, const std::string& ResName) {
  TBitmap32::LoadFromResourceName(Instance, ResName);
}

bool TBitmap32Imp::LoadFromResourceName(TModuleHandle Instance, const std::string& ResName,
                                        const std::string& FileFormatExt) {
  // For callers that treat a missing or unreadable picture as an ordinary outcome: both give
  // false. Only the program's own exception class is caught; others pass through.
  try {
    Ref<IResourceStream> stream = TryCreateInterfaceOf<IResourceStream>(GetModuleHandle());
    if (!stream || !stream->OpenResource(Instance, ResName, platform::RT_RCDATA)) return false;
    LoadFromStream(stream.get(), FileFormatExt);
    return true;
  } catch (const Exception&) {
    return false;
  }
}

TStretchFilter TBitmap32Imp::GetStretchFilter() { return qb::GetStretchFilter(this); }
void TBitmap32Imp::SetStretchFilter(TStretchFilter Value) { qb::SetStretchFilter(this, Value); }

Ref<IBitmap32> Bitmap32AsInterface(TBitmap32Imp* Bitmap) { return Bitmap ? Bitmap->ActAsInterface() : nullptr; }

Ref<IInterface> TIBitmap32Creator::CreateInterface() {
  // Created in interface mode, so the factory keeps nothing to free; the last reference ends the
  // bitmap.
  return Ref<IInterface>(New<TBitmap32Imp>(true)->AsIInterface());
}

namespace {
// Sets the same curve that the table starts with and lets bitmaps be created on demand by their
// interface alone.
void InitBitmapUnit() {
  SetGamma(0.7f);
  RegisterOnDemandByTypeInfo<IBitmap32>(New<TIBitmap32Creator>(), HInstance());
}
void FinalBitmapUnit() {
  // At the program's end the factory may be gone already, and then there is nothing to unregister
  // from.
  if (InterfaceFactoryAssigned()) GetInterfaceFactory()->UnregisterInterface(IBitmap32::IID);
}
}  // namespace

Unit BitmapUnit{"Bitmap32", &InitBitmapUnit, &FinalBitmapUnit};

}  // namespace qb
