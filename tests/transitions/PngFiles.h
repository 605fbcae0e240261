/*
 * Moves 32-bit pictures between a bitmap and a PNG file one row at a time, through a byte buffer
 * that holds four bytes per pixel. Writing splits each colour into red, green, blue and alpha
 * bytes; reading puts them back in the same order, so a picture survives the round trip unchanged.
 * libpng reports its errors by jumping back to the setjmp line, and both directions then fall
 * through to the shared clean-up and answer false.
 */
#pragma once
// Small PNG files of 32-bit pictures for the golden images (8-bit RGBA through libpng).
#include <png.h>

#include <cstdio>
#include <string>
#include <vector>

#include "bitmap/Bitmap32.h"

namespace qb::test {

// Answers false when the file cannot be written.
inline bool WritePng(const std::string& FileName, const TBitmap32& B) {
  FILE* f = std::fopen(FileName.c_str(), "wb");
  if (!f) return false;
  png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  const int32_t w = B.GetWidth(), h = B.GetHeight();
  // Built before setjmp, so an error jump doesn't skip its destructor.
  std::vector<uint8_t> row(size_t(w) * 4);
  bool ok = png && info;
  if (ok && setjmp(png_jmpbuf(png))) ok = false;
  else if (ok) {
    png_init_io(png, f);
    png_set_IHDR(png, info, png_uint_32(w), png_uint_32(h), 8, PNG_COLOR_TYPE_RGB_ALPHA, PNG_INTERLACE_NONE,
                 PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    for (int32_t y = 0; y < h; ++y) {
      for (int32_t x = 0; x < w; ++x) {
        const TColor32 c = B.GetPixel(x, y);
        // The colour is held as 0xAARRGGBB: 0xFF102030 becomes the bytes 10 20 30 FF.
        row[size_t(x) * 4 + 0] = uint8_t(c >> 16);
        row[size_t(x) * 4 + 1] = uint8_t(c >> 8);
        row[size_t(x) * 4 + 2] = uint8_t(c);
        row[size_t(x) * 4 + 3] = uint8_t(c >> 24);
      }
      png_write_row(png, row.data());
    }
    png_write_end(png, nullptr);
  }
  png_destroy_write_struct(&png, &info);
  // fclose stands first so that the file is closed even after an error, and a failed final flush
  // also counts as failure.
  return std::fclose(f) == 0 && ok;
}

// Answers false when the file is missing or not an 8-bit RGBA picture.
inline bool ReadPng(const std::string& FileName, TBitmap32& B) {
  FILE* f = std::fopen(FileName.c_str(), "rb");
  if (!f) return false;
  png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
  png_infop info = png ? png_create_info_struct(png) : nullptr;
  bool ok = png && info;
  std::vector<uint8_t> row;
  if (ok && setjmp(png_jmpbuf(png))) ok = false;
  else if (ok) {
    png_init_io(png, f);
    png_read_info(png, info);
    const int32_t w = int32_t(png_get_image_width(png, info)), h = int32_t(png_get_image_height(png, info));
    // Checked before SetSize, so a rejected picture leaves B as it was.
    if (png_get_color_type(png, info) != PNG_COLOR_TYPE_RGB_ALPHA || png_get_bit_depth(png, info) != 8 || w > 4096 ||
        h > 4096) {
      ok = false;
    } else {
      B.SetSize(w, h);
      row.resize(size_t(w) * 4);
      for (int32_t y = 0; y < h; ++y) {
        png_read_row(png, row.data(), nullptr);
        for (int32_t x = 0; x < w; ++x) {
          const uint8_t* p = &row[size_t(x) * 4];
          B.SetPixel(x, y, TColor32(p[3]) << 24 | TColor32(p[0]) << 16 | TColor32(p[1]) << 8 | p[2]);
        }
      }
    }
  }
  png_destroy_read_struct(&png, &info, nullptr);
  std::fclose(f);
  return ok;
}

}  // namespace qb::test
