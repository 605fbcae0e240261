#pragma once
// The two pictures of the show benchmarks (bench_show, bench_gpu_window): 4000 x 2250 JPEGs with
// a pattern of their own (smooth gradients, edges and a little noise, so that they compress and
// decode like photographs rather than like flat colour).
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>
// jpeglib.h needs size_t and FILE declared first.
#include <jpeglib.h>

namespace qb::bench {

constexpr int32_t kPictureWidth = 4000, kPictureHeight = 2250;

// Writes picture Seed (1 or 2) to Path; ends the program when the file cannot be written.
inline void WriteShowPicture(const std::string& Path, unsigned Seed) {
  jpeg_compress_struct info;
  jpeg_error_mgr err;
  info.err = jpeg_std_error(&err);
  jpeg_create_compress(&info);
  std::FILE* f = std::fopen(Path.c_str(), "wb");
  if (!f) {
    std::fprintf(stderr, "cannot write %s\n", Path.c_str());
    std::exit(1);
  }
  jpeg_stdio_dest(&info, f);
  info.image_width = kPictureWidth;
  info.image_height = kPictureHeight;
  info.input_components = 3;
  info.in_color_space = JCS_RGB;
  jpeg_set_defaults(&info);
  jpeg_set_quality(&info, 90, TRUE);
  jpeg_start_compress(&info, TRUE);
  std::vector<uint8_t> row(kPictureWidth * 3);
  uint32_t noise = Seed * 2654435761u;
  while (info.next_scanline < info.image_height) {
    const unsigned y = info.next_scanline;
    for (unsigned x = 0; x < kPictureWidth; ++x) {
      noise = noise * 1664525u + 1013904223u;
      const int n = static_cast<int>(noise >> 29) - 4;
      const bool stripe = ((x / (40 + Seed * 10)) + (y / 90)) % 2 == 0;
      const int r = static_cast<int>(x * 255 / kPictureWidth) ^ (Seed * 40);
      const int g = static_cast<int>(y * 255 / kPictureHeight);
      const int b = stripe ? 200 - static_cast<int>(Seed * 20) : 60;
      row[x * 3] = static_cast<uint8_t>(std::clamp((r & 255) + n, 0, 255));
      row[x * 3 + 1] = static_cast<uint8_t>(std::clamp(g + n, 0, 255));
      row[x * 3 + 2] = static_cast<uint8_t>(std::clamp(b + n, 0, 255));
    }
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&info, &r, 1);
  }
  jpeg_finish_compress(&info);
  jpeg_destroy_compress(&info);
  std::fclose(f);
}

}  // namespace qb::bench
