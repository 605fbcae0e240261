// What a GIF picture shows: the images drawn without a pause between them make its first frame
// together (a picture of more than 256 colours is drawn as tiles with a colour table each), a
// delay ends the frame, and a file without a pixel (no image, images of no size, a screen of no
// size) is one transparent pixel, while cut or foreign files stay refused.
#include <gtest/gtest.h>

#include <gif_lib.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "media/formats/PictureDecoders.h"

namespace test_gif_frames {

using namespace qb;

namespace {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t Argb(uint8_t A, uint8_t R, uint8_t G, uint8_t B) {
  return uint32_t{A} << 24 | uint32_t{R} << 16 | uint32_t{G} << 8 | B;
}

// One image of a test file: its rectangle, a colour table of its own whose colours say which
// image a pixel came from, and its graphic control (none when Delay is negative).
struct TImage {
  int Left, Top, Width, Height;
  int Delay = -1;
  int Disposal = DISPOSAL_UNSPECIFIED;
};

// The colour of index I of image N: each image's table is its own (red rises with the image,
// green and blue with the index), so that the colours of 16 images make 64 different colours.
uint32_t Colour(int N, int I) { return Argb(255, static_cast<uint8_t>(16 * N + 1), static_cast<uint8_t>(64 * I), 7); }
// The index an image draws at a pixel of it.
int IndexAt(int X, int Y) { return (X + 2 * Y) % 4; }

int WriteBytes(GifFileType* G, const GifByteType* Data, int N) {
  static_cast<Bytes*>(G->UserData)->insert(static_cast<Bytes*>(G->UserData)->end(), Data, Data + N);
  return N;
}

// A GIF89a file of a ScreenW x ScreenH screen (no global colour table) with the images, written
// by giflib's encoder; Looping adds the application extension of a looping animation.
Bytes MakeGIF(int ScreenW, int ScreenH, bool Looping, const std::vector<TImage>& Images) {
  Bytes out;
  int error = 0;
  GifFileType* gif = EGifOpen(&out, &WriteBytes, &error);
  EGifSetGifVersion(gif, true);
  EGifPutScreenDesc(gif, ScreenW, ScreenH, 2, 0, nullptr);
  if (Looping) {
    const GifByteType loop[3] = {1, 0, 0};
    EGifPutExtensionLeader(gif, APPLICATION_EXT_FUNC_CODE);
    EGifPutExtensionBlock(gif, 11, "NETSCAPE2.0");
    EGifPutExtensionBlock(gif, 3, loop);
    EGifPutExtensionTrailer(gif);
  }
  for (std::size_t n = 0; n < Images.size(); ++n) {
    const TImage& im = Images[n];
    if (im.Delay >= 0) {
      GraphicsControlBlock gcb{im.Disposal, false, im.Delay, NO_TRANSPARENT_COLOR};
      GifByteType ext[4];
      const size_t size = EGifGCBToExtension(&gcb, ext);
      EGifPutExtension(gif, GRAPHICS_EXT_FUNC_CODE, static_cast<int>(size), ext);
    }
    GifColorType colours[4];
    for (int i = 0; i < 4; ++i) {
      const uint32_t c = Colour(static_cast<int>(n), i);
      colours[i] = {static_cast<GifByteType>(c >> 16), static_cast<GifByteType>(c >> 8), static_cast<GifByteType>(c)};
    }
    ColorMapObject* map = GifMakeMapObject(4, colours);
    EGifPutImageDesc(gif, im.Left, im.Top, im.Width, im.Height, false, map);
    std::vector<GifPixelType> row(static_cast<std::size_t>(im.Width));
    for (int y = 0; y < im.Height; ++y) {
      for (int x = 0; x < im.Width; ++x) row[static_cast<std::size_t>(x)] = static_cast<GifPixelType>(IndexAt(x, y));
      EGifPutLine(gif, row.data(), im.Width);
    }
    GifFreeMapObject(map);
  }
  EGifCloseFile(gif, &error);
  return out;
}

struct TPicture {
  int32_t Width = 0, Height = 0;
  std::vector<uint32_t> Px;
};

TPicture Decode(const Bytes& File) {
  Owned<TGIFGraphic> g = NewOwned<TGIFGraphic>();
  g->LoadFromMemory(File.data(), File.size());
  return {g->GetWidth(), g->GetHeight(), g->Pixels()};
}

// The picture the images Shown draw, one over the other, on a W x H screen (transparent where
// none of them draws).
std::vector<uint32_t> Drawn(int W, int H, const std::vector<TImage>& Images, const std::vector<int>& Shown) {
  std::vector<uint32_t> px(static_cast<std::size_t>(W) * H, 0);
  for (int n : Shown) {
    const TImage& im = Images[static_cast<std::size_t>(n)];
    for (int y = 0; y < im.Height; ++y)
      for (int x = 0; x < im.Width; ++x)
        px[static_cast<std::size_t>((im.Top + y) * W + im.Left + x)] = Colour(n, IndexAt(x, y));
  }
  return px;
}

// A 32 x 32 picture in four tiles of 16 x 16, each with a delay of its own (-1: no graphic control).
std::vector<TImage> Tiles(int D0, int D1, int D2, int D3) {
  return {{0, 0, 16, 16, D0}, {16, 0, 16, 16, D1}, {0, 16, 16, 16, D2}, {16, 16, 16, 16, D3}};
}

}  // namespace

// The images up to the first that asks for a delay make the picture; without any delay all of
// them, unless the file is a looping animation (whose images are then its frames).
TEST(GIFFrames, ImagesWithoutADelayBetweenThemMakeOnePicture) {
  const std::vector<TImage> full = {{0, 0, 32, 32, -1}, {0, 0, 32, 32, -1}, {8, 8, 16, 16, -1}};
  const std::vector<TImage> fullZero = {{0, 0, 32, 32, 0}, {8, 8, 16, 16, 0}, {0, 0, 8, 8, 50}, {0, 0, 32, 32, 50}};
  const struct {
    const char* Name;
    bool Looping;
    std::vector<TImage> Images;
    std::vector<int> Shown;
  } cases[] = {
      {"four tiles without graphic control", false, Tiles(-1, -1, -1, -1), {0, 1, 2, 3}},
      {"four tiles with a delay of 0", false, Tiles(0, 0, 0, 0), {0, 1, 2, 3}},
      {"four tiles, the last with a delay", false, Tiles(0, -1, 0, 10), {0, 1, 2, 3}},
      {"a delay after the second tile ends the frame", false, Tiles(-1, 25, -1, 0), {0, 1}},
      {"a delay after the first tile", false, Tiles(100, 0, 0, 0), {0}},
      {"images over each other, without delays", false, full, {0, 1, 2}},
      {"a looping animation without delays: its first image", true, full, {0}},
      {"a looping animation of frames in several images", true, fullZero, {0, 1, 2}},
      {"four tiles of a looping animation with a delay at the end", true, Tiles(0, 0, 0, 20), {0, 1, 2, 3}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Name);
    const TPicture p = Decode(MakeGIF(32, 32, c.Looping, c.Images));
    ASSERT_EQ(p.Width, 32);
    ASSERT_EQ(p.Height, 32);
    const std::vector<uint32_t> expected = Drawn(32, 32, c.Images, c.Shown);
    int wrong = 0;
    for (std::size_t i = 0; i < expected.size(); ++i) wrong += p.Px[i] != expected[i];
    EXPECT_EQ(wrong, 0) << "of 1024 pixels";
  }
}

// Inside a frame an image's disposal acts before the next image is drawn: 2 clears its rectangle,
// 3 restores what was under it; the frame's last image stays as drawn.
TEST(GIFFrames, DisposalBetweenTheImagesOfAFrame) {
  const uint32_t kNone = 0;
  {
    // A full red screen cleared after it is shown, then a tile: the tile alone.
    const std::vector<TImage> images = {{0, 0, 32, 32, 0, DISPOSE_BACKGROUND}, {16, 16, 16, 16, 0, DISPOSE_BACKGROUND}};
    const TPicture p = Decode(MakeGIF(32, 32, false, images));
    EXPECT_EQ(p.Px, Drawn(32, 32, images, {1}));
  }
  {
    // A full screen, a tile restored to what was under it, another tile: the screen and the last tile.
    const std::vector<TImage> images = {
        {0, 0, 32, 32, 0, DISPOSE_DO_NOT}, {0, 0, 16, 16, 0, DISPOSE_PREVIOUS}, {16, 16, 16, 16, 0, DISPOSE_PREVIOUS}};
    const TPicture p = Decode(MakeGIF(32, 32, false, images));
    EXPECT_EQ(p.Px, Drawn(32, 32, images, {0, 2}));
    EXPECT_NE(p.Px[0], kNone);
  }
}

// A later image of the frame that is cut or damaged ends the frame before it; the images before
// it are the picture. A first image that is cut stays damaged.
TEST(GIFFrames, ADamagedLaterImageEndsTheFrame) {
  const std::vector<TImage> tiles = Tiles(-1, -1, -1, -1);
  const Bytes whole = MakeGIF(32, 32, false, tiles);
  const Bytes twoTiles = MakeGIF(32, 32, false, {tiles[0], tiles[1]});
  // Cut inside the third tile's data (after its descriptor of 10 bytes, its colour table of 12,
  // the minimum code size, a sub-block's size and one byte of it): the two tiles before it, the
  // rest transparent.
  const Bytes cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(twoTiles.size() - 1 + 25));
  const TPicture p = Decode(cut);
  EXPECT_EQ(p.Px, Drawn(32, 32, tiles, {0, 1}));
  // Cut inside the first tile's data.
  const Bytes first = MakeGIF(32, 32, false, {tiles[0]});
  const Bytes cutFirst(first.begin(), first.begin() + static_cast<std::ptrdiff_t>(first.size() - 8));
  EXPECT_THROW(Decode(cutFirst), EInvalidGraphic);
}

namespace {

void PutLe16(Bytes& D, int V) {
  D.push_back(static_cast<uint8_t>(V));
  D.push_back(static_cast<uint8_t>(V >> 8));
}

// Hand-made files: header and a logical screen of W x H with a global table of black and white.
Bytes Screen(int W, int H) {
  Bytes d = {'G', 'I', 'F', '8', '9', 'a'};
  PutLe16(d, W);
  PutLe16(d, H);
  d.insert(d.end(), {0x80, 0, 0, 0, 0, 0, 255, 255, 255});
  return d;
}

// An image descriptor of W x H at (0, 0) with data of minimum code size 2: Data's sub-blocks.
Bytes Image(int W, int H, const Bytes& Data) {
  Bytes d = {0x2C, 0, 0, 0, 0};
  PutLe16(d, W);
  PutLe16(d, H);
  d.insert(d.end(), {0, 2});
  d.insert(d.end(), Data.begin(), Data.end());
  return d;
}

Bytes Cat(std::initializer_list<Bytes> Parts) {
  Bytes out;
  for (const Bytes& p : Parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

const Bytes kClearEnd = {1, 0x2C, 0};        // codes 4 (clear) and 5 (end) of 3 bits, then the terminator
const Bytes kOneWhite = {2, 0x4C, 0x01, 0};  // clear, index 1, end
const Bytes kTrailer = {0x3B};

}  // namespace

// Files without a single pixel are one transparent pixel, as other readers give them; a screen
// of no size around an image is the image. Cut and foreign files are refused.
TEST(GIFFrames, FilesWithoutPixelsAreOneTransparentPixelDamagedOnesAreRefused) {
  const struct {
    const char* Name;
    Bytes File;
    int32_t Width, Height;
    std::vector<uint32_t> Px;
  } pictures[] = {
      {"an image of no width", Cat({Screen(1, 1), Image(0, 1, kClearEnd), kTrailer}), 1, 1, {0}},
      {"an image of no height", Cat({Screen(1, 1), Image(1, 0, kClearEnd), kTrailer}), 1, 1, {0}},
      {"an image of no size", Cat({Screen(1, 1), Image(0, 0, kClearEnd), kTrailer}), 1, 1, {0}},
      {"no image at all", Cat({Screen(1, 1), kTrailer}), 1, 1, {0}},
      {"no image on a screen of 3 x 2", Cat({Screen(3, 2), kTrailer}), 3, 2, {0, 0, 0, 0, 0, 0}},
      {"no image on a screen of 16384 x 16384", Cat({Screen(16384, 16384), kTrailer}), 1, 1, {0}},
      {"a screen of no size, no image", Cat({Screen(0, 0), kTrailer}), 1, 1, {0}},
      {"a screen of no width around an image",
       Cat({Screen(0, 1), Image(1, 1, kOneWhite), kTrailer}),
       1,
       1,
       {0xFFFFFFFFu}},
      {"an image of no size, then one pixel",
       Cat({Screen(1, 1), Image(0, 0, kClearEnd), Image(1, 1, kOneWhite), kTrailer}),
       1,
       1,
       {0xFFFFFFFFu}},
      {"one pixel without the trailer", Cat({Screen(1, 1), Image(1, 1, kOneWhite)}), 1, 1, {0xFFFFFFFFu}},
  };
  for (const auto& c : pictures) {
    SCOPED_TRACE(c.Name);
    TPicture p;
    ASSERT_NO_THROW(p = Decode(c.File));
    EXPECT_EQ(p.Width, c.Width);
    EXPECT_EQ(p.Height, c.Height);
    EXPECT_EQ(p.Px, c.Px);
  }
  const Bytes screen = Screen(1, 1);
  const struct {
    const char* Name;
    Bytes File;
  } damaged[] = {
      {"nothing", {}},
      {"the signature alone", {'G', 'I', 'F', '8', '9', 'a'}},
      {"a foreign signature",
       Cat({Bytes{'G', 'I', 'F', '8', '8', 'a'}, Bytes(screen.begin() + 6, screen.end()), kTrailer})},
      {"the screen cut", Bytes(screen.begin(), screen.begin() + 10)},
      {"the colour table cut", Bytes(screen.begin(), screen.end() - 2)},
      {"the end of the file before any image", screen},
      {"an extension cut", Cat({screen, Bytes{0x21, 0xFE, 5, 'a', 'b'}})},
      {"a record of no known kind", Cat({screen, Bytes{0x00}, kTrailer})},
      {"an image descriptor cut", Cat({screen, Bytes{0x2C, 0, 0, 0}})},
      {"an image without its data", Cat({screen, Bytes{0x2C, 0, 0, 0, 0, 1, 0, 1, 0, 0}})},
  };
  for (const auto& d : damaged) {
    SCOPED_TRACE(d.Name);
    EXPECT_THROW(Decode(d.File), EInvalidGraphic);
  }
}

}  // namespace test_gif_frames
