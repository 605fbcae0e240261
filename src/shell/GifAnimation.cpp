/*
 * Decodes a GIF from memory into a list of full-size pictures. LoadFromFile reads the file and
 * passes its bytes to LoadFromBytes, which walks the records through giflib, paints each image
 * onto one running canvas and stores a copy after each. A last pass merges images that have no
 * delay between them. Failures inside the decoder are thrown and caught in one place, so a load
 * ends either with size and frames set or with the object empty.
 */
#include "shell/GifAnimation.h"

#include <gif_lib.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace qb::shell {

namespace {

// Busy animations are small; a file beyond this is not one.
constexpr std::streamoff MaxFileSize = 64 << 20;

// The read position over the caller's bytes; it never passes their end, which keeps the
// subtraction in ReadGif from wrapping.
struct TGifSource {
  std::string_view Bytes;
  size_t Position = 0;
};

// The callback giflib pulls its input through. At the end of the data it returns fewer bytes than
// asked for, down to 0, which giflib takes as a read error.
int ReadGif(GifFileType* G, GifByteType* Buf, int N) {
  auto* s = static_cast<TGifSource*>(G->UserData);
  const size_t n = std::min<size_t>(static_cast<size_t>(std::max(N, 0)), s->Bytes.size() - s->Position);
  std::copy_n(s->Bytes.data() + s->Position, n, Buf);
  s->Position += n;
  return static_cast<int>(n);
}

// Closes the giflib handle on every way out of the decoder, including the exceptions thrown by
// Fail.
struct TGifCloser {
  GifFileType* G;
  ~TGifCloser() {
    int e = 0;
    if (G) DGifCloseFile(G, &e);
  }
};

[[noreturn]] void Fail(const char* Reason) { throw std::runtime_error(Reason); }

}  // namespace

void TGifAnimation::Clear() {
  FWidth = FHeight = 0;
  FFrames.clear();
}

bool TGifAnimation::LoadFromFile(const std::string& Filename, std::string* Error) {
  Clear();
  // Opens at the end, so that tellg gives the size before anything is allocated.
  std::ifstream in(Filename, std::ios::binary | std::ios::ate);
  if (!in) {
    if (Error) *Error = "cannot open the file";
    return false;
  }
  const std::streamoff size = in.tellg();
  if (size < 0 || size > MaxFileSize) {
    if (Error) *Error = "file too large";
    return false;
  }
  in.seekg(0);
  std::string bytes(static_cast<size_t>(size), '\0');
  // An empty file passes this read of 0 bytes and is then refused by the decoder as no GIF
  // picture.
  if (!in.read(bytes.data(), size)) {
    if (Error) *Error = "cannot read the file";
    return false;
  }
  return LoadFromBytes(bytes, Error);
}

// The bytes are needed only during the call, since the frames hold pixels of their own. Error is
// left untouched on success.
bool TGifAnimation::LoadFromBytes(std::string_view Bytes, std::string* Error) {
  Clear();
  try {
    TGifSource source{Bytes};
    int error = 0;
    GifFileType* gif = DGifOpen(&source, &ReadGif, &error);
    if (!gif) Fail("no GIF picture");
    // Declared after source, so the handle is closed before the data it points to goes away.
    TGifCloser closer{gif};
    const int32_t w = gif->SWidth, h = gif->SHeight;
    if (w <= 0 || h <= 0 || w > MaxSide || h > MaxSide) Fail("picture size outside the limits");

    QImage canvas(w, h, QImage::Format_ARGB32);
    if (canvas.isNull()) Fail("out of memory");
    // A new QImage has undefined pixels; this makes whatever no image covers transparent.
    canvas.fill(Qt::transparent);
    int64_t pixels = 0;
    GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
    std::vector<GifPixelType> indices;
    std::vector<bool> delayed;  // per image: it asks for a delay after it
    bool looping = false;
    for (;;) {
      GifRecordType record;
      if (DGifGetRecordType(gif, &record) == GIF_ERROR) Fail("damaged GIF");
      if (record == TERMINATE_RECORD_TYPE) break;
      if (record == EXTENSION_RECORD_TYPE) {
        int code = 0;
        GifByteType* ext = nullptr;
        if (DGifGetExtension(gif, &code, &ext) == GIF_ERROR) Fail("damaged GIF");
        // An extension block starts with its length, so the data begins at ext + 1; a control
        // block needs 4 bytes.
        if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4) DGifExtensionToGCB(ext[0], ext + 1, &gcb);
        if (code == APPLICATION_EXT_FUNC_CODE && ext && ext[0] == 11 &&
            (std::memcmp(ext + 1, "NETSCAPE2.0", 11) == 0 || std::memcmp(ext + 1, "ANIMEXTS1.0", 11) == 0))
          looping = true;
        // The remaining sub-blocks have to be read to the end, or the next record would be looked
        // for in the middle of this extension.
        while (ext) {
          if (DGifGetExtensionNext(gif, &ext) == GIF_ERROR) Fail("damaged GIF");
        }
        continue;
      }
      if (record != IMAGE_DESC_RECORD_TYPE) continue;
      if (DGifGetImageDesc(gif) == GIF_ERROR) Fail("damaged GIF");
      const GifImageDesc d = gif->Image;
      // An image's own colour table takes precedence over the one for the whole file; with
      // neither, the indices have no colours.
      const ColorMapObject* map = d.ColorMap ? d.ColorMap : gif->SColorMap;
      if (!map || d.Width <= 0 || d.Height <= 0 || d.Width > MaxSide || d.Height > MaxSide) Fail("damaged GIF");
      // Counts a full canvas per image, whatever the image's own size, because that is what gets
      // stored. At 2048 x 2048 four images just fit and the fifth fails.
      pixels += int64_t{w} * h;
      if (pixels > MaxTotalPixels) Fail("too many frames");
      indices.assign(static_cast<size_t>(d.Width) * static_cast<size_t>(d.Height), 0);
      if (d.Interlace) {
        // Interlaced rows arrive in four passes and go straight to their final place. For a height
        // of 10 the order is 0, 8, then 4, then 2, 6, then 1, 3, 5, 7, 9.
        static constexpr int Offsets[] = {0, 4, 2, 1}, Jumps[] = {8, 8, 4, 2};
        for (int pass = 0; pass < 4; ++pass)
          for (int y = Offsets[pass]; y < d.Height; y += Jumps[pass])
            if (DGifGetLine(gif, indices.data() + static_cast<size_t>(y) * d.Width, d.Width) == GIF_ERROR)
              Fail("damaged GIF");
      } else {
        for (int y = 0; y < d.Height; ++y)
          if (DGifGetLine(gif, indices.data() + static_cast<size_t>(y) * d.Width, d.Width) == GIF_ERROR)
            Fail("damaged GIF");
      }

      // Taken before drawing, since this disposal mode puts the canvas back to this state
      // afterwards.
      const QImage before = gcb.DisposalMode == DISPOSE_PREVIOUS ? canvas.copy() : QImage();
      // The part of the frame inside the logical screen (empty when it lies outside: x0 >= x1 or
      // y0 >= y1).
      const int x0 = std::max(0, d.Left), y0 = std::max(0, d.Top);
      // On a screen 100 wide, an image at 90 with width 20 is drawn in columns 90 to 99 only.
      const int x1 = std::min(w, d.Left + d.Width), y1 = std::min(h, d.Top + d.Height);
      for (int y = y0; y < y1; ++y) {
        auto* line = reinterpret_cast<QRgb*>(canvas.scanLine(y));
        const GifPixelType* src = indices.data() + static_cast<size_t>(y - d.Top) * d.Width;
        for (int x = x0; x < x1; ++x) {
          const int index = src[x - d.Left];
          // Transparent pixels keep what earlier images left there. An index beyond the colour
          // table is treated the same way, which also keeps the lookup in bounds.
          if (index == gcb.TransparentColor || index >= map->ColorCount) continue;
          const GifColorType& c = map->Colors[index];
          line[x] = qRgba(c.Red, c.Green, c.Blue, 255);
        }
      }
      FFrames.push_back(canvas.copy());
      if (FFrames.back().isNull()) Fail("out of memory");
      // Kept in step with FFrames, one entry per image; the merging below relies on equal indices.
      delayed.push_back(gcb.DelayTime > 0);

      // What the next frame starts from.
      if (gcb.DisposalMode == DISPOSE_BACKGROUND && x0 < x1) {
        // Only the image's own area is cleared, to transparent rather than to a background colour.
        // The x0 < x1 test matters because std::fill needs an ordered range.
        for (int y = y0; y < y1; ++y) {
          auto* line = reinterpret_cast<QRgb*>(canvas.scanLine(y));
          std::fill(line + x0, line + x1, qRgba(0, 0, 0, 0));
        }
      } else if (gcb.DisposalMode == DISPOSE_PREVIOUS) {
        canvas = before;
      }
      // A control block applies only to the image after it, so its delay, disposal and
      // transparency must not carry over to the next.
      gcb = GraphicsControlBlock{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
    }
    if (FFrames.empty()) Fail("no frame");
    // The images drawn without a delay between them make one frame (a picture drawn in tiles,
    // each with a colour table of its own): a frame ends with an image that asks for a delay, and
    // with the last image. A file in which no image asks for a delay is one picture, unless it
    // is a looping animation: then its images are its frames.
    const bool anyDelay = std::find(delayed.begin(), delayed.end(), true) != delayed.end();
    if (anyDelay || !looping) {
      std::vector<QImage> frames;
      // Each stored picture already contains what the earlier ones left, so the last of a group
      // stands for all. With delays 0, 0, 5, 0 the third and fourth remain.
      for (std::size_t i = 0; i < FFrames.size(); ++i)
        if (delayed[i] || i + 1 == FFrames.size()) frames.push_back(std::move(FFrames[i]));
      FFrames.swap(frames);
    }
    // Set only once everything has succeeded, so a nonzero width means that frames exist.
    FWidth = w;
    FHeight = h;
    return true;
  } catch (const std::exception& e) {
    // Drops the frames decoded before the failure, so a damaged file never leaves a partial
    // animation.
    Clear();
    if (Error) *Error = e.what();
    return false;
  }
}

}  // namespace qb::shell
