#pragma once
// TExtJPEGImage: the program's JPEG picture. It decodes through libjpeg-turbo, at full size or,
// for thumbnails and pictures played smaller than they are, at the smallest DCT scale (1/1, 1/2,
// 1/4, 1/8) that still gives at least the requested number of pixels, which is far faster than a
// full decode. Grey and colour JPEGs give
// opaque RGB; CMYK and YCCK JPEGs are converted to RGB (the inverted ink values that an Adobe
// APP14 segment marks are honoured).
//
// A damaged or truncated JPEG raises EInvalidGraphic with the decoder's message and leaves the
// picture as it was, and so does a Huffman-coded JPEG with fewer bits than its header announces
// blocks, before anything is allocated for its size, and a JPEG that would need more than 512 MB
// of whole-picture buffers (progressive files) or give more than 16384 x 16384 pixels at the
// chosen scale. The whole JPEG is read into memory first, so the decoder never calls back into
// stream code.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/Units.h"
#include "streams/pictures/Graphics.h"

namespace qb {

QB_RESOURCESTRING(SJPGBilder, "JPG Bilder")    // 64696
QB_RESOURCESTRING(SJPEGBilder, "JPEG Bilder")  // 64697
QB_RESOURCESTRING(SJPEBilder, "JPE Bilder")    // 64698
QB_RESOURCESTRING(SJFIFBilder, "JFIF Bilder")  // 64699

// A DCT scale of the decoder: Num / Denom. A plain denominator d stands for 1 / d.
struct TJPEGScale {
  int32_t Num = 1, Denom = 1;
  constexpr TJPEGScale() = default;
  constexpr TJPEGScale(int32_t Denominator) : Denom(Denominator) {}  // NOLINT: a denominator reads as 1 / d
  constexpr TJPEGScale(int32_t N, int32_t D) : Num(N), Denom(D) {}
  friend constexpr bool operator==(const TJPEGScale&, const TJPEGScale&) = default;
};

class TExtJPEGImage : public TGraphic {
  QB_CLASS(TExtJPEGImage, TGraphic)
 public:
  TExtJPEGImage() = default;

  // Decodes the JPEG from the stream's position on at full size.
  void LoadFromStream(TStream& Stream) override;
  // Decodes the module's RCDATA resource of that id or name at full size; raises
  // EInvalidGraphic when there is none.
  void LoadFromResourceID(TModuleHandle Instance, int32_t ResID);
  void LoadFromResourceName(TModuleHandle Instance, const std::string& ResName);
  // Decodes at the scale ChooseThumbnailScale picks and reports the JPEG's full size.
  void LoadThumbnailFromStream(TStream& Stream, int32_t ThumbnailWidth, int32_t ThumbnailHeight,
                               int32_t& OriginalWidth, int32_t& OriginalHeight);
  void LoadThumbnailFromStream(TStream& Stream, int32_t ThumbnailWidth, int32_t ThumbnailHeight);
  // The same from a file opened for reading that others may read and write meanwhile.
  void LoadThumbnailFromFile(const std::string& Filename, int32_t ThumbnailWidth, int32_t ThumbnailHeight,
                             int32_t& OriginalWidth, int32_t& OriginalHeight);
  void LoadThumbnailFromFile(const std::string& Filename, int32_t ThumbnailWidth, int32_t ThumbnailHeight);
  // Decodes JPEG bytes (ThumbnailWidth x ThumbnailHeight 0: full size).
  void LoadFromMemory(const uint8_t* Data, std::size_t Size, int32_t ThumbnailWidth, int32_t ThumbnailHeight,
                      int32_t& OriginalWidth, int32_t& OriginalHeight);
  // Decodes JPEG bytes at the DCT scale that ChooseDenominator answers for the picture's full
  // size (read from the header first): a denominator d for 1 / d, or a scale Num / Denom of
  // TJPEGScale (Num eighths: 1..8 / 8). Answers the decoder cannot do (a denominator other than 1,
  // 2, 4 or 8, a scale above 1) decode at full size.
  using TScaleChooser = std::function<TJPEGScale(int32_t FullWidth, int32_t FullHeight)>;
  void LoadScaledFromMemory(const uint8_t* Data, std::size_t Size, const TScaleChooser& ChooseDenominator,
                            int32_t& OriginalWidth, int32_t& OriginalHeight);
  // As LoadScaledFromMemory, straight into Dest's rows (Dest takes the decoded size, all
  // opaque); this image stays as it was. On an error Dest's content is undefined.
  static void LoadScaledInto(const uint8_t* Data, std::size_t Size, const TScaleChooser& ChooseDenominator,
                             IBitmap32& Dest, int32_t& OriginalWidth, int32_t& OriginalHeight);

  int32_t GetWidth() override { return FWidth; }
  int32_t GetHeight() override { return FHeight; }
  // Dest takes the decoded size and pixels, all opaque.
  void AssignTo(IBitmap32* Dest) override;
  // The decoded pixels, row after row (AARRGGBB, alpha 255).
  const std::vector<TColor32>& Pixels() const noexcept { return FPixels; }

 private:
  // Reads the header, asks RowsOfSize for the Height row pointers of the decoded Width x Height
  // picture and decodes into them.
  using TRowsOfSize = std::function<void(int32_t Width, int32_t Height, TColor32** Rows)>;
  static void DecodeScaled(const uint8_t* Data, std::size_t Size, const TScaleChooser& ChooseDenominator,
                           const TRowsOfSize& RowsOfSize, int32_t& OriginalWidth, int32_t& OriginalHeight);

  int32_t FWidth = 0;
  int32_t FHeight = 0;
  std::vector<TColor32> FPixels;
};

// The scale denominator (1, 2, 4 or 8) of a thumbnail decode: the largest d for which
// (Width div d) x (Height div d) is at least ThumbnailWidth x ThumbnailHeight; 1 when that area
// is 0 or no reduction reaches it.
int32_t ChooseThumbnailScale(int32_t Width, int32_t Height, int32_t ThumbnailWidth, int32_t ThumbnailHeight) noexcept;

// The smallest scale n / 8 (n = 1..8) at which the decoded picture (the decoder rounds each side
// up) keeps at least MinWidth x MinHeight pixels; 8 / 8 when none smaller does. The DCT decodes
// at any n / 8 directly, far cheaper than decoding every pixel and resampling afterwards.
TJPEGScale ChooseCoveringEighths(int32_t Width, int32_t Height, int32_t MinWidth, int32_t MinHeight) noexcept;

// The scale denominator (1, 2, 4 or 8) of a decode that must keep at least MinWidth x MinHeight
// pixels: the largest d for which Width div d >= MinWidth and Height div d >= MinHeight (the
// decoder rounds up, so the decoded picture is never smaller); 1 when no reduction keeps that much.
int32_t ChooseCoveringScale(int32_t Width, int32_t Height, int32_t MinWidth, int32_t MinHeight) noexcept;

// The rest of the stream from its position on (the picture decoders read whole pictures).
std::vector<uint8_t> ReadStreamRest(TStream& Stream);

// Reads only the JPEG header: the picture's full size. False when the bytes hold no readable
// JPEG header.
bool ReadJPEGImageSize(const uint8_t* Data, std::size_t Size, int32_t& Width, int32_t& Height) noexcept;

// Whether the bytes are a JPEG that decodes with neither an error nor a warning of the decoder
// (a code that is not in its table, data that ends early, bytes left over before a marker, a
// truncated file): a damaged JPEG decodes to grey or garbled blocks without raising. The check
// reads all the coded data at the smallest scale, in one row of memory. JPEG carries no check
// sum: a changed bit that keeps the codes in step (a coefficient's value bits) is not seen.
bool JPEGDecodesWithoutDamage(const uint8_t* Data, std::size_t Size) noexcept;

// IExtJPEGImage over a TExtJPEGImage (a new one per request from the interface factory).
class TExtJPEGImageIntf : public Implements<TInterfacedObject, IExtJPEGImage> {
  QB_CLASS(TExtJPEGImageIntf, TInterfacedObject)
 public:
  void LoadThumbnailFromStream(TStream& Stream, int32_t ThumbWidth, int32_t ThumbHeight, int32_t& OriginalWidth,
                               int32_t& OriginalHeight) override {
    FImage->LoadThumbnailFromStream(Stream, ThumbWidth, ThumbHeight, OriginalWidth, OriginalHeight);
  }
  int32_t GetWidth() override { return FImage->GetWidth(); }
  int32_t GetHeight() override { return FImage->GetHeight(); }
  void AssignTo(IBitmap32* Dest) override { FImage->AssignTo(Dest); }
  TExtJPEGImage& Image() noexcept { return *FImage; }

 private:
  Owned<TExtJPEGImage> FImage = NewOwned<TExtJPEGImage>();
};

// Registers TExtJPEGImage in the picture-format registry for jfif, jpg, jpe and jpeg and offers
// TExtJPEGImageIntf for IExtJPEGImage (after FileFormatListUnit).
extern Unit ExtJPEGImageUnit;

}  // namespace qb
