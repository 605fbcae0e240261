#pragma once
// Small JPEGs made in the test with libjpeg's encoder.
#include <cstdio>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <vector>

#include <jpeglib.h>

namespace qb::test {

// Encodes a Width x Height picture; Pixel(x, y, sample) gives each sample (components: 1 grey,
// 3 RGB, 4 CMYK). Adobe: write the APP14 segment (meaningful for CMYK); Progressive: several scans;
// Arithmetic: arithmetic instead of Huffman coding.
inline std::vector<uint8_t> EncodeJPEG(int Width, int Height, int Components,
                                       const std::function<uint8_t(int, int, int)>& Pixel, bool Adobe = true,
                                       int Quality = 95, bool Progressive = false,
                                       bool Arithmetic = false) {
  jpeg_compress_struct info;
  jpeg_error_mgr err;
  info.err = jpeg_std_error(&err);
  jpeg_create_compress(&info);
  unsigned char* out = nullptr;
  unsigned long outSize = 0;
  jpeg_mem_dest(&info, &out, &outSize);
  info.image_width = static_cast<JDIMENSION>(Width);
  info.image_height = static_cast<JDIMENSION>(Height);
  info.input_components = Components;
  info.in_color_space = Components == 1 ? JCS_GRAYSCALE : Components == 3 ? JCS_RGB : JCS_CMYK;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, Quality, TRUE);
  if (Components == 4) info.write_Adobe_marker = Adobe ? TRUE : FALSE;
  if (Progressive) jpeg_simple_progression(&info);
  info.arith_code = Arithmetic ? TRUE : FALSE;
  jpeg_start_compress(&info, TRUE);
  std::vector<uint8_t> row(static_cast<std::size_t>(Width * Components));
  while (info.next_scanline < info.image_height) {
    const int y = static_cast<int>(info.next_scanline);
    for (int x = 0; x < Width; ++x)
      for (int c = 0; c < Components; ++c) row[static_cast<std::size_t>(x * Components + c)] = Pixel(x, y, c);
    JSAMPROW rows[1] = {row.data()};
    jpeg_write_scanlines(&info, rows, 1);
  }
  jpeg_finish_compress(&info);
  std::vector<uint8_t> result(out, out + outSize);
  jpeg_destroy_compress(&info);
  std::free(out);
  return result;
}

inline std::vector<uint8_t> FlatJPEG(int Width, int Height, uint8_t Grey = 128) {
  return EncodeJPEG(Width, Height, 1, [Grey](int, int, int) { return Grey; });
}

}  // namespace qb::test
