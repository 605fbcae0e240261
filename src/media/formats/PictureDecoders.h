#pragma once
// The picture decoders of the picture-format layer, each a graphic class in the one
// picture-format registry (IFileFormatList): PNG (libpng), TIFF (libtiff), GIF (our own reader, the first
// frame), WebP (libwebp), Photoshop and Targa pictures (stb_image) and Windows bitmaps (the
// bitmap core's own reader). Every decoder reads the whole picture into memory first and turns
// it into 32-bit ARGB pixels with straight alpha; damaged, truncated or absurdly large pictures
// raise EInvalidGraphic and leave the graphic as it was.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "core/Units.h"
#include "streams/pictures/Graphics.h"

namespace qb {

// A decoded picture: size and ARGB pixels, rows top-down.
class TDecodedGraphic : public TGraphic {
  QB_CLASS(TDecodedGraphic, TGraphic)
 public:
  void LoadFromStream(TStream& Stream) override;
  // Decodes the bytes; raises EInvalidGraphic when they hold no readable picture of this format.
  void LoadFromMemory(const uint8_t* Data, std::size_t Size);
  int32_t GetWidth() override { return FWidth; }
  int32_t GetHeight() override { return FHeight; }
  void AssignTo(IBitmap32* Dest) override;
  const std::vector<uint32_t>& Pixels() const noexcept { return FPixels; }

 protected:
  // Fills Width, Height and Pixels or raises EInvalidGraphic.
  virtual void Decode(const uint8_t* Data, std::size_t Size, int32_t& Width, int32_t& Height,
                      std::vector<uint32_t>& Pixels) = 0;

 private:
  int32_t FWidth = 0;
  int32_t FHeight = 0;
  std::vector<uint32_t> FPixels;
};

class TPNGGraphic : public TDecodedGraphic {
  QB_CLASS(TPNGGraphic, TDecodedGraphic)
 protected:
  void Decode(const uint8_t* Data, std::size_t Size, int32_t& Width, int32_t& Height,
              std::vector<uint32_t>& Pixels) override;
};

// TIFF through libtiff, turned by its orientation tag (all eight). 32-bit floating-point samples
// and unassociated alpha are read as stored, not through libtiff's premultiplying RGBA reader.
class TTIFFGraphic : public TDecodedGraphic {
  QB_CLASS(TTIFFGraphic, TDecodedGraphic)
 protected:
  void Decode(const uint8_t* Data, std::size_t Size, int32_t& Width, int32_t& Height,
              std::vector<uint32_t>& Pixels) override;
};

// The first frame on the logical screen: the images drawn up to the first that asks for a
// delay (all of them when none does, except in a looping animation, whose first image is its
// first frame), each over what the ones before left. The transparent colour and the screen
// outside the images are fully transparent. The image data is decoded here (LZW), also when its
// code table fills up without a clear code; a first image whose codes end before its last pixel
// is damaged, a later one ends the frame. A screen of more than 4 M pixels and four times the
// images' area, or of no size, is not kept: the picture is then the rectangle of the images. A
// file without any pixel (no image, or images of no size) is one transparent pixel.
class TGIFGraphic : public TDecodedGraphic {
  QB_CLASS(TGIFGraphic, TDecodedGraphic)
 protected:
  void Decode(const uint8_t* Data, std::size_t Size, int32_t& Width, int32_t& Height,
              std::vector<uint32_t>& Pixels) override;
};

// A WebP picture; of an animation the first frame on its canvas (libwebpdemux).
class TWebPGraphic : public TDecodedGraphic {
  QB_CLASS(TWebPGraphic, TDecodedGraphic)
 protected:
  void Decode(const uint8_t* Data, std::size_t Size, int32_t& Width, int32_t& Height,
              std::vector<uint32_t>& Pixels) override;
};

// Photoshop pictures (the merged image) through stb_image.
class TPSDGraphic : public TDecodedGraphic {
  QB_CLASS(TPSDGraphic, TDecodedGraphic)
 protected:
  void Decode(const uint8_t* Data, std::size_t Size, int32_t& Width, int32_t& Height,
              std::vector<uint32_t>& Pixels) override;
};

// Targa pictures (plain and run-length encoded) through stb_image, rows stored right to left
// (descriptor bit 4) turned the right way round.
class TTGAGraphic : public TDecodedGraphic {
  QB_CLASS(TTGAGraphic, TDecodedGraphic)
 protected:
  void Decode(const uint8_t* Data, std::size_t Size, int32_t& Width, int32_t& Height,
              std::vector<uint32_t>& Pixels) override;
};

// Windows bitmaps through the bitmap core's reader (TBitmap32::LoadFromStream).
class TBMPGraphic : public TDecodedGraphic {
  QB_CLASS(TBMPGraphic, TDecodedGraphic)
 protected:
  void Decode(const uint8_t* Data, std::size_t Size, int32_t& Width, int32_t& Height,
              std::vector<uint32_t>& Pixels) override;
};

// Pictures of more pixels than this count as damaged (a header may claim any size).
int64_t GetMaxPicturePixels() noexcept;
// Lowers or raises the limit (the fuzz targets lower it to their memory limit).
void SetMaxPicturePixels(int64_t Value) noexcept;

// Registers the decoders in the picture-format registry (after FileFormatListUnit).
extern Unit PictureDecodersUnit;

}  // namespace qb
