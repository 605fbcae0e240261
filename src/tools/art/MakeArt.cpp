// The art tool: draws the program's named pictures at build time. With the output folder as the
// only argument it writes the program's own pictures below; with an option and a folder it writes
// one group of another library's pictures, as the table kArtGroups at the end lists them:
// "--masks" the masks of the mask transitions (ArtMasks.cpp), "--playerwindow" the software
// player window's toolbar icons and logos (ArtPlayerWindow.cpp), "--panel" the navigation panel's
// pictures and icons (ArtPanel.cpp), "--toolbox" the sample picture of the effect toolbox presets
// (ArtToolbox.cpp), "--designer" the layout designer's key points, grips and menu pictures
// (ArtDesigner.cpp), "--catalog-grid" the catalog grid's frame pieces, shadows, disabled sign and
// tree buttons (ArtCatalogGrid.cpp), "--catalog" the object icons, feature icons and search
// pictures (ArtCatalog.cpp), "--editoricons" the editor's named toolbar and button pictures
// (ArtEditorIcons.cpp), "--shell" the main window's header pictures and its named pictures with
// their list "KelvGlassImageList" (ArtShell.cpp). The editor's, the main window's, the
// designer's and the catalog's pictures and the catalog grid's icons come twice: as named, and
// drawn twice as fine for scaled screens, named "<name>@2x". The build
// embeds each file as an RCDATA resource named after the file without its last extension (".bin"),
// upper-cased by the resource store.
//
// Pictures:
//   KELVARONSENDERLOGO_DE.PNG  the default watermark, 197 x 1080 pixels, RGBA, transparent but for
//                              three white overlapping rings in its top 72 rows. The
//                              player stretches the default entry to 15.3 % of the frame's width,
//                              held between 140 and 197 pixels, and to the frame's whole height,
//                              without keeping proportions: on a frame 1080 pixels high (16:9 or
//                              4:3) that is exactly this size, so the mark stays undistorted and
//                              sits as a small mark in the top-right corner.
//   QUILLBORNE.JPG             the program's start logo, 247 x 208 pixels, a baseline JPEG: the
//                              logo panel of the player's logo window (the wait text goes below).
//
// Everything is computed in integers (coverage by 4 x 4 sub-samples) and written as a PNG whose
// pixel data sits in stored deflate blocks (the tall watermark: fixed-code deflate blocks of our
// own, runs only), or as a JPEG with fixed settings, so the output is the same bytes on every run
// and on every host. The program depends on nothing of the project; the masks and the start logo
// are encoded by libjpeg-turbo.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include <jpeglib.h>

#include "ArtCatalog.h"
#include "ArtCatalogGrid.h"
#include "ArtDesigner.h"
#include "ArtEditorIcons.h"
#include "ArtMasks.h"
#include "ArtPanel.h"
#include "ArtShapes.h"
#include "ArtShell.h"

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

// Writes bits least significant first, as deflate packs them.
class BitWriter {
 public:
  explicit BitWriter(std::vector<uint8_t>& Out) : FOut(Out) {}
  void Put(uint32_t Bits, int Count) {
    FAcc |= static_cast<uint64_t>(Bits) << FCount;
    FCount += Count;
    while (FCount >= 8) {
      FOut.push_back(static_cast<uint8_t>(FAcc));
      FAcc >>= 8;
      FCount -= 8;
    }
  }
  // A Huffman code goes out with its first bit first.
  void PutCode(uint32_t Code, int Length) {
    uint32_t r = 0;
    for (int i = 0; i < Length; ++i) r |= ((Code >> i) & 1u) << (Length - 1 - i);
    Put(r, Length);
  }
  void Flush() {
    if (FCount > 0) FOut.push_back(static_cast<uint8_t>(FAcc));
    FAcc = 0;
    FCount = 0;
  }

 private:
  std::vector<uint8_t>& FOut;
  uint64_t FAcc = 0;
  int FCount = 0;
};

// A literal or length symbol (0..287) in the fixed code of deflate.
void PutFixedSymbol(BitWriter& W, uint32_t Symbol) {
  if (Symbol < 144) W.PutCode(0x30 + Symbol, 8);
  else if (Symbol < 256) W.PutCode(0x190 + Symbol - 144, 9);
  else if (Symbol < 280) W.PutCode(Symbol - 256, 7);
  else W.PutCode(0xC0 + Symbol - 280, 8);
}

// A zlib stream of one fixed-code block whose only matches repeat the byte before (runs of 3 to
// 258 equal bytes); enough for pictures that are mostly one colour.
std::vector<uint8_t> ZlibRuns(const std::vector<uint8_t>& Raw) {
  static const uint16_t kBase[29] = {3,  4,  5,  6,  7,  8,  9,  10, 11,  13,  15,  17,  19,  23, 27,
                                     31, 35, 43, 51, 59, 67, 83, 99, 115, 131, 163, 195, 227, 258};
  static const uint8_t kExtra[29] = {0, 0, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3, 3, 4, 4, 4, 4, 5, 5, 5, 5, 0};
  std::vector<uint8_t> z = {0x78, 0x01};
  BitWriter w(z);
  w.Put(1, 1);  // the last block
  w.Put(1, 2);  // fixed codes
  std::size_t i = 0;
  while (i < Raw.size()) {
    std::size_t run = 0;
    if (i > 0)
      while (run < 258 && i + run < Raw.size() && Raw[i + run] == Raw[i - 1]) ++run;
    if (run < 3) {
      PutFixedSymbol(w, Raw[i]);
      ++i;
      continue;
    }
    int k = 28;
    while (kBase[k] > run) --k;
    PutFixedSymbol(w, 257 + static_cast<uint32_t>(k));
    if (kExtra[k] > 0) w.Put(static_cast<uint32_t>(run - kBase[k]), kExtra[k]);
    w.PutCode(0, 5);  // distance code 0: one byte back
    i += run;
  }
  PutFixedSymbol(w, 256);
  w.Flush();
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

// With WithAlpha false the picture is written as RGB (its alpha bytes dropped). With Runs each
// row is stored as differences to the row above (filter "up") or to the pixel on its left
// (filter "sub"), whichever leaves fewer changes between neighbouring bytes, and packed as runs
// (a vertical gradient repeats along its rows, a horizontal one down its columns); without, the
// rows are stored as they are in stored blocks.
std::vector<uint8_t> EncodePng(const Picture& P, bool WithAlpha = true, bool Runs = false) {
  std::vector<uint8_t> out = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<uint8_t> ihdr;
  Put32(ihdr, static_cast<uint32_t>(P.W));
  Put32(ihdr, static_cast<uint32_t>(P.H));
  // 8 bits, RGBA (6) or RGB (2), deflate, no filter method, no interlace
  ihdr.insert(ihdr.end(), {8, static_cast<uint8_t>(WithAlpha ? 6 : 2), 0, 0, 0});
  Chunk(out, "IHDR", ihdr);
  std::vector<uint8_t> raw;
  const int bpp = WithAlpha ? 4 : 3;
  const std::size_t stride = static_cast<std::size_t>(P.W) * 4;
  // Row Y of the picture with filter F (0 none, 1 sub, 2 up) applied.
  auto filtered = [&](int Y, uint8_t F) {
    std::vector<uint8_t> row;
    row.reserve(static_cast<std::size_t>(P.W) * bpp);
    for (int x = 0; x < P.W; ++x) {
      const std::size_t at = static_cast<std::size_t>(Y) * stride + static_cast<std::size_t>(x) * 4;
      for (int k = 0; k < bpp; ++k) {
        uint8_t before = 0;
        if (F == 1 && x > 0) before = P.Rgba[at - 4 + k];
        if (F == 2 && Y > 0) before = P.Rgba[at - stride + k];
        row.push_back(static_cast<uint8_t>(P.Rgba[at + k] - before));
      }
    }
    return row;
  };
  auto changes = [](const std::vector<uint8_t>& Row) {
    std::size_t n = 0;
    for (std::size_t i = 1; i < Row.size(); ++i) n += Row[i] != Row[i - 1];
    return n;
  };
  for (int y = 0; y < P.H; ++y) {
    uint8_t filter = 0;
    std::vector<uint8_t> row = filtered(y, 0);
    if (Runs) {
      filter = 2;
      row = filtered(y, 2);
      std::vector<uint8_t> sub = filtered(y, 1);
      if (changes(sub) < changes(row)) {
        filter = 1;
        row = std::move(sub);
      }
    }
    raw.push_back(filter);
    raw.insert(raw.end(), row.begin(), row.end());
  }
  Chunk(out, "IDAT", Runs ? ZlibRuns(raw) : ZlibStored(raw));
  Chunk(out, "IEND", {});
  return out;
}

// ---- drawing ----

// The mark: a ring with a tail and three rounded bars of falling length, in a design box of
// 200 x 80 units; a point is given in sixteenths of a unit. Shape 0 is the ring with its tail,
// shape 1 the bars.
bool MarkShape(int64_t X, int64_t Y, int Shape) {
  const int64_t cx = 40 * 16, cy = 40 * 16, outer = 30 * 16, inner = 21 * 16;
  if (Shape == 0) {
    const int64_t d2 = (X - cx) * (X - cx) + (Y - cy) * (Y - cy);
    if (d2 <= outer * outer && d2 >= inner * inner) return true;
    // The tail: a band along the diagonal from the ring's lower right outwards.
    const int64_t u = (X - cx) + (Y - cy);  // along the diagonal (scaled by sqrt 2)
    const int64_t v = (X - cx) - (Y - cy);  // across it
    return u >= 30 * 16 && u <= 62 * 16 && v >= -5 * 16 && v <= 5 * 16;
  }
  auto bar = [&](int64_t top, int64_t length) {
    const int64_t r = 5 * 16, left = 84 * 16, right = left + length * 16;
    const int64_t my = top * 16 + r;
    if (Y < my - r || Y > my + r) return false;
    if (X >= left + r && X <= right - r) return true;
    const int64_t ex = X < left + r ? left + r : right - r;
    return (X - ex) * (X - ex) + (Y - my) * (Y - my) <= r * r;
  };
  return bar(14, 104) || bar(34, 84) || bar(54, 60);
}

// The watermark's rings: three overlapping rings as in the main window's header ornament, in a
// design box of 197 x 72 units (a point in sixteenths of a unit). A plain mark that asks for no
// click, unlike a ring with a tail beside bars, which reads as a search or catalog button.
bool WatermarkRingsShape(int64_t X, int64_t Y) {
  static constexpr int64_t kRings[3][3] = {{120, 38, 32}, {162, 24, 20}, {80, 54, 16}};
  for (const auto& r : kRings) {
    const int64_t cx = r[0] * 16, cy = r[1] * 16, outer = r[2] * 16, inner = (r[2] - 5) * 16;
    const int64_t d2 = (X - cx) * (X - cx) + (Y - cy) * (Y - cy);
    if (d2 <= outer * outer && d2 >= inner * inner) return true;
  }
  return false;
}

// Lays a colour of opacity Alpha over the picture where Covers (a point in sixteenths of a
// design unit) is true (source over, by coverage): design unit (Ux, Uy) lands on pixel
// (Left + Ux * Num / Den, Top + Uy * Num / Den).
template <class TCovers>
void DrawShape(Picture& P, const TCovers& Covers, int Left, int Top, int Num, int Den, const uint8_t (&Rgb)[3],
               int Alpha) {
  for (int y = 0; y < P.H; ++y)
    for (int x = 0; x < P.W; ++x) {
      int c = 0;
      for (int sy = 0; sy < 4; ++sy)
        for (int sx = 0; sx < 4; ++sx) {
          // The sample point in sixteenths of a pixel, then in sixteenths of a design unit.
          const int64_t px = (x - Left) * 16 + sx * 4 + 2, py = (y - Top) * 16 + sy * 4 + 2;
          if (Covers(px * Den / Num, py * Den / Num)) ++c;
        }
      if (c == 0) continue;
      uint8_t* d = &P.Rgba[(static_cast<std::size_t>(y) * P.W + x) * 4];
      const uint32_t sa = static_cast<uint32_t>(c * Alpha + 8) / 16, da = d[3];
      const uint32_t oa = sa + (da * (255 - sa) + 127) / 255;
      if (oa == 0) continue;
      for (int k = 0; k < 3; ++k)
        d[k] = static_cast<uint8_t>((Rgb[k] * sa + d[k] * da * (255 - sa) / 255 + oa / 2) / oa);
      d[3] = static_cast<uint8_t>(oa);
    }
}

// The mark's shape (0 the ring with its tail, 1 the bars), as DrawShape lays it.
void DrawMark(Picture& P, int Shape, int Left, int Top, int Num, int Den, const uint8_t (&Rgb)[3], int Alpha) {
  DrawShape(
      P, [Shape](int64_t X, int64_t Y) { return MarkShape(X, Y, Shape); }, Left, Top, Num, Den, Rgb, Alpha);
}

constexpr uint8_t kWhite[3] = {255, 255, 255};
constexpr uint8_t kShadow[3] = {0, 0, 0};
constexpr uint8_t kGold[3] = {244, 196, 64};

// The default watermark: the header's rings, white over a soft shadow, in the top of a tall
// transparent picture whose size is the one the player gives the default entry on a frame 1080
// pixels high.
Picture WatermarkLogo() {
  Picture p{197, 1080, {}};
  p.Rgba.assign(static_cast<std::size_t>(p.W) * p.H * 4, 0);
  DrawShape(p, WatermarkRingsShape, -2, 2, 1, 1, kShadow, 110);
  DrawShape(p, WatermarkRingsShape, -4, 0, 1, 1, kWhite, 255);
  return p;
}

// The start logo: the mark, a white ring and gold bars, on a dark blue ground that lightens
// towards the top, framed by a thin lighter line.
Picture StartLogo() {
  Picture p{247, 208, {}};
  p.Rgba.assign(static_cast<std::size_t>(p.W) * p.H * 4, 255);
  for (int y = 0; y < p.H; ++y)
    for (int x = 0; x < p.W; ++x) {
      uint8_t* d = &p.Rgba[(static_cast<std::size_t>(y) * p.W + x) * 4];
      const bool frame = x == 3 || y == 3 || x == p.W - 4 || y == p.H - 4;
      const int shade = 60 - y * 40 / p.H;
      d[0] = static_cast<uint8_t>(frame ? 110 : shade / 3);
      d[1] = static_cast<uint8_t>(frame ? 130 : shade / 2 + 8);
      d[2] = static_cast<uint8_t>(frame ? 170 : shade + 40);
    }
  // The design box of 200 x 80 units drawn 6 / 5 larger, centred.
  const int left = (p.W - 200 * 6 / 5) / 2 + 2, top = (p.H - 80 * 6 / 5) / 2;
  DrawMark(p, 0, left, top, 6, 5, kWhite, 255);
  DrawMark(p, 1, left, top, 6, 5, kGold, 255);
  return p;
}

std::vector<uint8_t> EncodeRgbJpeg(const Picture& P) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &out, &size);
  c.image_width = JDIMENSION(P.W);
  c.image_height = JDIMENSION(P.H);
  c.input_components = 3;
  c.in_color_space = JCS_RGB;
  jpeg_set_defaults(&c);
  jpeg_set_quality(&c, 92, TRUE);
  c.optimize_coding = FALSE;
  c.dct_method = JDCT_ISLOW;
  jpeg_start_compress(&c, TRUE);
  std::vector<uint8_t> row(static_cast<std::size_t>(P.W) * 3);
  while (c.next_scanline < c.image_height) {
    const std::size_t y = c.next_scanline;
    for (int x = 0; x < P.W; ++x)
      for (int k = 0; k < 3; ++k) row[static_cast<std::size_t>(x) * 3 + k] = P.Rgba[(y * P.W + x) * 4 + k];
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  jpeg_finish_compress(&c);
  std::vector<uint8_t> bytes(out, out + size);
  jpeg_destroy_compress(&c);
  std::free(out);
  return bytes;
}

bool WriteFile(const std::string& Name, const std::vector<uint8_t>& Bytes) {
  std::FILE* f = std::fopen(Name.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(Bytes.data(), 1, Bytes.size(), f) == Bytes.size();
  return std::fclose(f) == 0 && ok;
}

// ---- the table of picture groups ----

// How a group's pictures are written as PNG files: with or without their alpha channel, and
// packed as runs of row differences or stored as they are (see EncodePng).
enum class PngForm { Rgba, RgbaRuns, RgbRuns };

std::vector<ArtFile> AsPng(const std::vector<NamedArtPicture>& Pictures, PngForm Form) {
  std::vector<ArtFile> files;
  for (const NamedArtPicture& a : Pictures)
    files.push_back({a.Name, EncodePng(Picture{a.Picture.W, a.Picture.H, a.Picture.Rgba}, Form != PngForm::RgbRuns,
                                       Form != PngForm::Rgba)});
  return files;
}

// Adds the pictures of Make drawn at twice the scale for screens scaled by two or so, named with
// "@2x" after the name and packed as runs (a 2x picture has four times the pixels: stored as they
// are, they would weigh on every program that carries them).
void AddDouble(std::vector<ArtFile>& Files, std::vector<NamedArtPicture> (*Make)()) {
  art_shapes::TScaleScope twice(2);
  for (ArtFile& f : AsPng(Make(), PngForm::RgbaRuns)) {
    f.Name += "@2x";
    Files.push_back(std::move(f));
  }
}

// The pictures of Make as PNG files, then the same pictures twice as fine (AddDouble).
std::vector<ArtFile> WithDouble(std::vector<NamedArtPicture> (*Make)(), PngForm Form) {
  std::vector<ArtFile> files = AsPng(Make(), Form);
  AddDouble(files, Make);
  return files;
}

// The default watermark and the start logo.
std::vector<ArtFile> ProgramArt() {
  return {{"KELVARONSENDERLOGO_DE.PNG", EncodePng(WatermarkLogo(), true, true)},
          {"QUILLBORNE.JPG", EncodeRgbJpeg(StartLogo())}};
}

// The main window's list "KelvGlassImageList" (a text), then its pictures.
std::vector<ArtFile> ShellFiles() {
  const std::string list = ShellImageList();
  std::vector<ArtFile> files{{"KelvGlassImageList", std::vector<uint8_t>(list.begin(), list.end())}};
  for (ArtFile& f : WithDouble(ShellArt, PngForm::Rgba)) files.push_back(std::move(f));
  return files;
}

// The catalog grid's pictures, then its icons twice as fine (the frame pieces and shadows are
// set pixel by pixel and come at one scale only).
std::vector<ArtFile> CatalogGridFiles() {
  std::vector<ArtFile> files = AsPng(CatalogGridArt(), PngForm::Rgba);
  AddDouble(files, CatalogGridIconArt);
  return files;
}

// The navigation panel's pictures, then its button icons twice as fine (the background and the
// slider's pictures are larger than they are ever shown and come at one scale only).
std::vector<ArtFile> PanelFiles() {
  std::vector<ArtFile> files = AsPng(PanelArt(), PngForm::RgbaRuns);
  AddDouble(files, PanelIconArt);
  return files;
}

// One group of pictures: the option that asks for it (the build rule of the library that embeds
// the group passes it with the output folder), the group's name in the error message, and its
// files. The program's own pictures are asked for with the folder alone.
struct ArtGroup {
  const char* Option;
  const char* What;
  std::vector<ArtFile> (*Files)();
};

// The panel, the player window, the toolbox and the layout designer are packed as runs of
// differences: stored as they are, the panel's pictures were 1.5 MB of every program and saver
// that carries the panel (41 KB packed); the pictures twice as fine are always packed so. The
// toolbox's sample picture is opaque and goes without alpha channel.
const ArtGroup kArtGroups[] = {
    {"", "", ProgramArt},
    {"--masks", "the masks", MaskFiles},
    {"--panel", "the panel pictures", PanelFiles},
    {"--playerwindow", "the player window pictures", [] { return WithDouble(PlayerWindowArt, PngForm::RgbaRuns); }},
    {"--toolbox", "the toolbox pictures", [] { return AsPng(ToolboxArt(), PngForm::RgbRuns); }},
    {"--shell", "the main window's pictures", ShellFiles},
    {"--designer", "the layout designer's pictures", [] { return WithDouble(DesignerArt, PngForm::RgbaRuns); }},
    {"--catalog", "the catalog's pictures", [] { return WithDouble(CatalogArt, PngForm::Rgba); }},
    {"--editoricons", "the editor's pictures", [] { return WithDouble(EditorIconArt, PngForm::Rgba); }},
    {"--catalog-grid", "the catalog grid's pictures", CatalogGridFiles},
};

}  // namespace

int main(int argc, char** argv) {
  const ArtGroup* group = nullptr;
  for (const ArtGroup& g : kArtGroups)
    if ((argc == 2 && *g.Option == '\0') || (argc == 3 && *g.Option != '\0' && std::string(argv[1]) == g.Option)) group = &g;
  if (!group) {
    std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
    for (const ArtGroup& g : kArtGroups)
      if (*g.Option) std::fprintf(stderr, "       %s %s <output folder>\n", argv[0], g.Option);
    return 2;
  }
  const std::string dir = argv[argc - 1];
  // Each file is named after its resource with ".bin" appended; the first that cannot be
  // written ends the run.
  for (const ArtFile& f : group->Files())
    if (!WriteFile(dir + "/" + f.Name + ".bin", f.Bytes)) {
      std::fprintf(stderr, "cannot write%s%s into %s\n", *group->What ? " " : "", group->What, dir.c_str());
      return 1;
    }
  return 0;
}
