/*
 * Builds a GIF in memory and saves finished bytes to disk. WriteGif gives giflib a callback that
 * appends to a string, then writes the header with one shared palette, the optional loop block
 * and, for each TGifFrame in turn, its control block, image descriptor and pixel lines. The string
 * is a complete GIF only once giflib has closed it. SaveFile takes such a string and writes it
 * unchanged.
 */
#pragma once
// Writes small GIF pictures for the tests with giflib: a four-colour palette (white, red,
// green, blue) and frames with their placement, disposal and transparent index.
#include <gif_lib.h>

#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace qb::test {

// The values index the palette in WriteGif, so their order must match its colours array.
enum TGifColour : uint8_t { gcWhite = 0, gcRed = 1, gcGreen = 2, gcBlue = 3 };

struct TGifFrame {
  TGifFrame(int ALeft, int ATop, int AWidth, int AHeight, uint8_t AFill = gcRed, int ADisposal = DISPOSAL_UNSPECIFIED,
            int ATransparentIndex = NO_TRANSPARENT_COLOR, bool AInterlace = false)
      : Left(ALeft), Top(ATop), Width(AWidth), Height(AHeight), Fill(AFill), Disposal(ADisposal),
        TransparentIndex(ATransparentIndex), Interlace(AInterlace) {}
  int Left = 0, Top = 0, Width = 0, Height = 0;
  uint8_t Fill = gcRed;
  int Disposal = DISPOSAL_UNSPECIFIED;
  int TransparentIndex = NO_TRANSPARENT_COLOR;
  bool Interlace = false;
  int Delay = 10;  // hundredths of a second
  // Per-pixel indices (row by row); empty: every pixel Fill.
  std::vector<uint8_t> Pixels;
};

// Looping adds the application extension of a looping animation.
inline std::string WriteGif(int Width, int Height, const std::vector<TGifFrame>& Frames, bool Looping = false) {
  std::string out;
  // Reaches the string through UserData, the first argument of EGifOpen. Returning N tells giflib
  // that the whole block was written.
  auto write = [](GifFileType* G, const GifByteType* Data, int N) {
    static_cast<std::string*>(G->UserData)->append(reinterpret_cast<const char*>(Data), static_cast<size_t>(N));
    return N;
  };
  int error = 0;
  GifFileType* gif = EGifOpen(&out, write, &error);
  if (!gif) throw std::runtime_error("EGifOpen");
  const GifColorType colours[4] = {{255, 255, 255}, {255, 0, 0}, {0, 255, 0}, {0, 0, 255}};
  ColorMapObject* map = GifMakeMapObject(4, colours);
  // Must come before the screen descriptor, because that call writes the version into the header.
  EGifSetGifVersion(gif, true);
  if (EGifPutScreenDesc(gif, Width, Height, 2, 0, map) == GIF_ERROR) throw std::runtime_error("screen");
  if (Looping) {
    // Sub-block id 1, then the repeat count with its low byte first; 0 repeats forever.
    const GifByteType loop[3] = {1, 0, 0};
    EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE);
    EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0");
    EGifPutExtensionBlock(gif, 3, loop);
    EGifPutExtensionTrailer(gif);
  }
  for (const TGifFrame& f : Frames) {
    GraphicsControlBlock gcb{f.Disposal, false, f.Delay, f.TransparentIndex};
    GifByteType ext[4];
    const size_t n = EGifGCBToExtension(&gcb, ext);
    EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(n), ext);
    if (EGifPutImageDesc(gif, f.Left, f.Top, f.Width, f.Height, f.Interlace, nullptr) == GIF_ERROR)
      throw std::runtime_error("image");
    std::vector<GifPixelType> rows(static_cast<size_t>(f.Width) * f.Height, f.Fill);
    // Pixels replaces the filled buffer, size included, so it must hold Width * Height indices.
    if (!f.Pixels.empty()) rows.assign(f.Pixels.begin(), f.Pixels.end());
    // Interlaced pictures are written in pass order.
    std::vector<int> order;
    // A height of 5 gives the order 0, 4, 2, 1, 3.
    if (f.Interlace) {
      for (int pass = 0; pass < 4; ++pass)
        for (int y = (int[]){0, 4, 2, 1}[pass]; y < f.Height; y += (int[]){8, 8, 4, 2}[pass]) order.push_back(y);
    } else {
      for (int y = 0; y < f.Height; ++y) order.push_back(y);
    }
    for (int y : order)
      if (EGifPutLine(gif, rows.data() + static_cast<size_t>(y) * f.Width, f.Width) == GIF_ERROR)
        throw std::runtime_error("line");
  }
  // giflib keeps its own copy of the palette, so this one is still ours to free.
  GifFreeMapObject(map);
  // Writes the GIF trailer into out and frees gif, so out is returned only afterwards.
  EGifCloseFile(gif, &error);
  return out;
}

inline void SaveFile(const std::string& Name, const std::string& Bytes) {
  std::ofstream(Name, std::ios::binary).write(Bytes.data(), static_cast<std::streamsize>(Bytes.size()));
}

}  // namespace qb::test
