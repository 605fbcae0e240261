// Draws the program's named pictures into the folder given as the only argument, with
// "--masks <folder>" the masks of the mask transitions (ArtMasks.cpp), or with
// "--playerwindow <folder>" the software player window's toolbar icons and logos (ArtPlayerWindow.cpp);
// "--panel <folder>" the navigation panel's pictures and icons as PNG files (ArtPanel.cpp);
// "--toolbox <folder>" the sample picture of the effect toolbox presets (ArtToolbox.cpp); the build
// embeds each file as an RCDATA resource named after the file without its last extension
// (".bin"), upper-cased by the resource store.
//
// Pictures:
//   KELVARONSENDERLOGO_DE.PNG  the default watermark: a white ring with a tail and three bars
//                              on a transparent ground, 200 x 80 pixels, RGBA.
//
// Everything is computed in integers (coverage by 4 x 4 sub-samples) and written as a PNG whose
// pixel data sits in stored deflate blocks, so the output is the same bytes on every run and on
// every host. The program depends on nothing of the project; the masks are encoded by libjpeg-turbo.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "ArtMasks.h"
#include "ArtPanel.h"

namespace {

// ---- PNG writing ----

uint32_t Crc32(const uint8_t* Data, std::size_t Size, uint32_t Crc = 0) {
  static uint32_t table[256];
  static bool made = false;
  if (!made) {
    for (uint32_t n = 0; n < 256; ++n) {
      uint32_t c = n;
      for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
      table[n] = c;
    }
    made = true;
  }
  Crc = ~Crc;
  for (std::size_t i = 0; i < Size; ++i) Crc = table[(Crc ^ Data[i]) & 0xFF] ^ (Crc >> 8);
  return ~Crc;
}

void Put32(std::vector<uint8_t>& Out, uint32_t V) {
  for (int s = 24; s >= 0; s -= 8) Out.push_back(static_cast<uint8_t>(V >> s));
}

void Chunk(std::vector<uint8_t>& Out, const char* Type, const std::vector<uint8_t>& Data) {
  Put32(Out, static_cast<uint32_t>(Data.size()));
  std::vector<uint8_t> typed(Type, Type + 4);
  typed.insert(typed.end(), Data.begin(), Data.end());
  Out.insert(Out.end(), typed.begin(), typed.end());
  Put32(Out, Crc32(typed.data(), typed.size()));
}

// A zlib stream of stored blocks.
std::vector<uint8_t> ZlibStored(const std::vector<uint8_t>& Raw) {
  std::vector<uint8_t> z = {0x78, 0x01};
  std::size_t pos = 0;
  do {
    const std::size_t n = std::min<std::size_t>(65535, Raw.size() - pos);
    const bool last = pos + n == Raw.size();
    z.push_back(last ? 1 : 0);
    z.push_back(static_cast<uint8_t>(n));
    z.push_back(static_cast<uint8_t>(n >> 8));
    z.push_back(static_cast<uint8_t>(~n));
    z.push_back(static_cast<uint8_t>(~n >> 8));
    z.insert(z.end(), Raw.begin() + static_cast<std::ptrdiff_t>(pos), Raw.begin() + static_cast<std::ptrdiff_t>(pos + n));
    pos += n;
  } while (pos < Raw.size());
  uint32_t a = 1, b = 0;
  for (uint8_t v : Raw) {
    a = (a + v) % 65521;
    b = (b + a) % 65521;
  }
  Put32(z, (b << 16) | a);
  return z;
}

struct Picture {
  int W, H;
  std::vector<uint8_t> Rgba;  // straight alpha, rows top-down
};

// With WithAlpha false the picture is written as RGB (its alpha bytes dropped).
std::vector<uint8_t> EncodePng(const Picture& P, bool WithAlpha = true) {
  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> ihdr;
  Put32(ihdr, static_cast<uint32_t>(P.W));
  Put32(ihdr, static_cast<uint32_t>(P.H));
  // 8 bits, RGBA (6) or RGB (2), deflate, no filter method, no interlace
  ihdr.insert(ihdr.end(), {8, static_cast<uint8_t>(WithAlpha ? 6 : 2), 0, 0, 0});
  Chunk(out, "IHDR", ihdr);
  std::vector<uint8_t> raw;
  for (int y = 0; y < P.H; ++y) {
    raw.push_back(0);  // filter: none
    for (int x = 0; x < P.W; ++x) {
      const auto px = P.Rgba.begin() + (static_cast<std::ptrdiff_t>(y) * P.W + x) * 4;
      raw.insert(raw.end(), px, px + (WithAlpha ? 4 : 3));
    }
  }
  Chunk(out, "IDAT", ZlibStored(raw));
  Chunk(out, "IEND", {});
  return out;
}

// ---- drawing ----

// Coverage of one pixel by a shape, from 16 sub-samples (0..16). Inside answers for a point
// given in sixteenths of a pixel.
template <class Inside>
int Coverage(int X, int Y, Inside In) {
  int n = 0;
  for (int sy = 0; sy < 4; ++sy)
    for (int sx = 0; sx < 4; ++sx)
      if (In(X * 16 + sx * 4 + 2, Y * 16 + sy * 4 + 2)) ++n;
  return n;
}

Picture WatermarkLogo() {
  Picture p{200, 80, {}};
  p.Rgba.assign(static_cast<std::size_t>(p.W) * p.H * 4, 0);
  // All lengths in sixteenths of a pixel.
  const int64_t cx = 40 * 16, cy = 40 * 16, outer = 30 * 16, inner = 21 * 16;
  auto ring = [&](int64_t x, int64_t y) {
    const int64_t d2 = (x - cx) * (x - cx) + (y - cy) * (y - cy);
    return d2 <= outer * outer && d2 >= inner * inner;
  };
  // The tail: a band along the diagonal from the ring's lower right outwards.
  auto tail = [&](int64_t x, int64_t y) {
    const int64_t u = (x - cx) + (y - cy);  // along the diagonal (scaled by sqrt 2)
    const int64_t v = (x - cx) - (y - cy);  // across it
    return u >= 30 * 16 && u <= 62 * 16 && v >= -5 * 16 && v <= 5 * 16;
  };
  // Three rounded bars to the right, of falling length.
  auto bar = [&](int64_t x, int64_t y, int64_t top, int64_t length) {
    const int64_t r = 5 * 16, left = 84 * 16, right = left + length * 16;
    const int64_t my = top * 16 + r;
    if (y < my - r || y > my + r) return false;
    if (x >= left + r && x <= right - r) return true;
    const int64_t ex = x < left + r ? left + r : right - r;
    return (x - ex) * (x - ex) + (y - my) * (y - my) <= r * r;
  };
  auto shape = [&](int64_t x, int64_t y) {
    return ring(x, y) || tail(x, y) || bar(x, y, 14, 104) || bar(x, y, 34, 84) || bar(x, y, 54, 60);
  };
  for (int y = 0; y < p.H; ++y)
    for (int x = 0; x < p.W; ++x) {
      const int c = Coverage(x, y, shape);
      if (c == 0) continue;
      uint8_t* px = &p.Rgba[(static_cast<std::size_t>(y) * p.W + x) * 4];
      px[0] = px[1] = px[2] = 255;
      px[3] = static_cast<uint8_t>((c * 255 + 8) / 16);
    }
  return p;
}

bool WriteFile(const std::string& Name, const std::vector<uint8_t>& Bytes) {
  std::FILE* f = std::fopen(Name.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(Bytes.data(), 1, Bytes.size(), f) == Bytes.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc == 3 && std::string(argv[1]) == "--masks") {
    if (WriteMasks(argv[2]) == 0) return 0;
    std::fprintf(stderr, "cannot write the masks into %s\n", argv[2]);
    return 1;
  }
  if (argc == 3 && std::string(argv[1]) == "--panel") {
    for (const NamedArtPicture& a : PanelArt())
      if (!WriteFile(std::string(argv[2]) + "/" + a.Name + ".bin", EncodePng(Picture{a.Picture.W, a.Picture.H, a.Picture.Rgba}))) {
        std::fprintf(stderr, "cannot write the panel pictures into %s\n", argv[2]);
        return 1;
      }
    return 0;
  }
  if (argc == 3 && std::string(argv[1]) == "--playerwindow") {
    for (const NamedArtPicture& a : PlayerWindowArt())
      if (!WriteFile(std::string(argv[2]) + "/" + a.Name + ".bin", EncodePng(Picture{a.Picture.W, a.Picture.H, a.Picture.Rgba}))) {
        std::fprintf(stderr, "cannot write the player window pictures into %s\n", argv[2]);
        return 1;
      }
    return 0;
  }
  if (argc == 3 && std::string(argv[1]) == "--toolbox") {
    for (const NamedArtPicture& a : ToolboxArt())
      if (!WriteFile(std::string(argv[2]) + "/" + a.Name + ".bin",
                     EncodePng(Picture{a.Picture.W, a.Picture.H, a.Picture.Rgba}, false))) {
        std::fprintf(stderr, "cannot write the toolbox pictures into %s\n", argv[2]);
        return 1;
      }
    return 0;
  }
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
    return 2;
  }
  const std::string dir = argv[1];
  if (!WriteFile(dir + "/KELVARONSENDERLOGO_DE.PNG.bin", EncodePng(WatermarkLogo()))) {
    std::fprintf(stderr, "cannot write into %s\n", dir.c_str());
    return 1;
  }
  return 0;
}
