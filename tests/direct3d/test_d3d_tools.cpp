// Names of device values, result texts and the result check, vertex sizes, byte-size texts,
// vector and matrix helpers, the media-file search and the height map.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <vector>

#include "core/Exceptions.h"
#include "core/Random.h"
#include "direct3d/D3DErrorCodes.h"
#include "direct3d/D3DTools.h"

namespace test_d3d_tools {

using namespace qb;
using namespace qb::d3d;

namespace {

// Checks the Direct3D helper functions one group at a time against fixed values, with no device or
// window. Most cases sit at the edges: unknown numbers, empty results, zero vectors, absent files.
// The tests pass no data to each other, but some helpers keep global state, namely the video
// memory device and the random seed, so the tests that depend on it set it first.
TEST(D3DTools, NamesOfValues) {
  EXPECT_EQ(D3DFormatName(D3DFMT_X8R8G8B8, true), "D3DFMT_X8R8G8B8");
  EXPECT_EQ(D3DFormatName(D3DFMT_X8R8G8B8, false), "X8R8G8B8");
  EXPECT_EQ(D3DFormatName(D3DFMT_DXT5, true), "D3DFMT_DXT5");
  EXPECT_EQ(D3DFormatName(D3DFORMAT(999), true), "Unknown format");
  // This text carries the unknown number, while D3DFormatName answers with a fixed one.
  EXPECT_EQ(D3DFormatToString(D3DFORMAT(5)), "Unknown ?5");
  EXPECT_EQ(D3DFormatToString(D3DFMT_A8R8G8B8), "32-bit ARGB 8888");
  EXPECT_EQ(D3DFormatToString(D3DFMT_VERTEXDATA), "Vertex buffer ");
  EXPECT_EQ(DevTypeToString(D3DDEVTYPE_REF), "D3DDEVTYPE_REF");
  EXPECT_EQ(DevTypeToString(D3DDEVTYPE(9)), "Unknown devType");
  EXPECT_EQ(MultiSampleTypeToString(0), "D3DMULTISAMPLE_NONE");
  EXPECT_EQ(MultiSampleTypeToString(16), "D3DMULTISAMPLE_16_SAMPLES");
  // 16 is the highest named type, so 17 is the first value past the range.
  EXPECT_EQ(MultiSampleTypeToString(17), "Unknown Multisample Type");
  EXPECT_EQ(MultiSampleText(0), " (1x Multisample)");
  EXPECT_EQ(MultiSampleText(1), " (Nonmaskable Multisample)");
  EXPECT_EQ(MultiSampleText(8), " (8x Multisample)");
  // An out-of-range count gives an empty text rather than an error text, so it can be appended to
  // a line unchecked.
  EXPECT_EQ(MultiSampleText(40), "");
  EXPECT_EQ(VertexProcessingTypeToString(PURE_HARDWARE_VP), "PURE_HARDWARE_VP");
  EXPECT_EQ(VertexProcessingTypeToString(7), "Unknown VertexProcessingType");
  EXPECT_EQ(PresentIntervalToString(D3DPRESENT_INTERVAL_IMMEDIATE), "D3DPRESENT_INTERVAL_IMMEDIATE");
  EXPECT_EQ(PresentIntervalToString(3), "Unknown PresentInterval");
  // A value without a name leaves the string as it was, so the caller has to fill it beforehand.
  std::string f = "keep";
  TextureFilterTypeToString(5, f);
  EXPECT_EQ(f, "keep");
  TextureFilterTypeToString(7, f);
  EXPECT_EQ(f, "GAUSSIAN QUAD");
  EXPECT_EQ(RectToString(D3DRECT{1, -2, 3, 4}), "L:1 T:-2 R:3 B:4");
  EXPECT_TRUE(IsDXTFormat(D3DFMT_DXT3));
  EXPECT_FALSE(IsDXTFormat(D3DFMT_A8R8G8B8));
}

// Color is the width of the narrowest channel, not the sum: A8R3G3B2 has 3, 3 and 2 bits and gives
// 2. Unused X bits count nowhere, so D24X4S4 is 24 and 4, and the luminance of L8 is not a colour
// channel, which leaves it at 0 throughout.
TEST(D3DTools, FormatBitWidths) {
  struct Case {
    D3DFORMAT F;
    uint32_t Color, Alpha, Depth, Stencil;
  };
  const Case cases[] = {{D3DFMT_X8R8G8B8, 8, 0, 0, 0},    {D3DFMT_A8R8G8B8, 8, 8, 0, 0},
                        {D3DFMT_A1R5G5B5, 5, 1, 0, 0},    {D3DFMT_A2R10G10B10, 10, 2, 0, 0},
                        {D3DFMT_A8R3G3B2, 2, 8, 0, 0},    {D3DFMT_D15S1, 0, 0, 15, 1},
                        {D3DFMT_D24X4S4, 0, 0, 24, 4},    {D3DFMT_D32, 0, 0, 32, 0},
                        {D3DFMT_L8, 0, 0, 0, 0}};
  for (const auto& c : cases) {
    EXPECT_EQ(ColorChannelBits(c.F), c.Color) << c.F;
    EXPECT_EQ(AlphaChannelBits(c.F), c.Alpha) << c.F;
    EXPECT_EQ(DepthBits(c.F), c.Depth) << c.F;
    EXPECT_EQ(StencilBits(c.F), c.Stencil) << c.F;
  }
}

TEST(D3DTools, ResultTextsAndCheck) {
  EXPECT_TRUE(CheckD3DResult(0, "X"));
  try {
    // 1 is a success code by COM's sign rule, yet it raises: the check doesn't go by the sign
    // alone. The context follows the text after a space.
    CheckD3DResult(1, "X");
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Unrecognized Error X");
  }
  try {
    CheckD3DResult(D3DERR_DEVICELOST);
    FAIL() << "no exception";
  } catch (const Exception& e) {
    EXPECT_STREQ(e.what(), "Device lost");
  }
  EXPECT_EQ(D3DResultToString(MakeResult(0x8876017C)), "Out of videomemory");
  // A non-zero success code can have a text of its own; codes without one, such as E_FAIL below,
  // share the fallback.
  EXPECT_EQ(D3DResultToString(D3DOK_NOAUTOGEN), "No autogen");
  EXPECT_EQ(D3DResultToString(E_FAIL), "Unrecognized Error");
}

TEST(D3DTools, VideoMemoryWithoutDeviceIsUnlimited) {
  // The device is kept globally, so it is cleared here rather than relying on what ran before.
  SetVideoMemoryDevice(nullptr);
  uint64_t total = 0, free = 0;
  EXPECT_FALSE(GetVideoMem(total, free, true));
  // The outputs are filled even though the call returns false; the value is 2^31 - 1, one byte
  // short of 2 GB.
  EXPECT_EQ(total, 0x7FFFFFFFu);
  EXPECT_EQ(free, 0x7FFFFFFFu);
  EXPECT_FALSE(CheckVideoMem());
}

TEST(D3DTools, VertexSizesOfFlexibleFormats) {
  // 16 bytes of position with RHW, 4 of colour and 8 for one pair of texture coordinates make 28.
  EXPECT_EQ(FVFVertexSize(0x144).Size, 28u);  // XYZRHW | DIFFUSE | TEX1
  EXPECT_EQ(FVFVertexSize(0x144).TexCount, 1u);
  EXPECT_EQ(FVFVertexSize(0x112).Size, 32u);  // XYZ | NORMAL | TEX1
  EXPECT_EQ(FVFVertexSize(0x142).Size, 24u);  // XYZ | DIFFUSE | TEX1
  // Two texture sets, the second with three floats (format bits 01 at 18).
  EXPECT_EQ(FVFVertexSize(0x200 | (1u << 18)).Size, 12u + 8u + 12u);
}

TEST(D3DTools, ByteSizeText) {
  EXPECT_EQ(ByteSizeText(3, 1536), "1KB,512B");
  // The first argument sets how far below GB the text goes: 0 stops at GB, and 1536 bytes hold no
  // whole GB, so nothing is left.
  EXPECT_EQ(ByteSizeText(0, 1536), "");
  // Units with a zero count are left out, here KB. The cast comes before the shift because 2 << 30
  // doesn't fit a 32-bit int.
  EXPECT_EQ(ByteSizeText(3, (int64_t(2) << 30) + (5 << 20) + 7), "2GB,5MB,7B");
  // Stopping at MB drops the 7 bytes but keeps the comma that follows each larger unit.
  EXPECT_EQ(ByteSizeText(1, (int64_t(2) << 30) + (5 << 20) + 7), "2GB,5MB,");
}

TEST(D3DTools, VectorsAndMatrices) {
  // A zero vector comes back unchanged instead of being divided by its length of 0.
  EXPECT_EQ(VectorNormalize(D3DVector(0, 0, 0)), D3DVector(0, 0, 0));
  EXPECT_EQ(VectorNormalize(D3DVector(0, 3, 4)), D3DVector(0, 0.6f, 0.8f));
  EXPECT_EQ(VectorCross(D3DVector(1, 0, 0), D3DVector(0, 1, 0)), D3DVector(0, 0, 1));
  EXPECT_FLOAT_EQ(VectorLength(D3DVector(2, 3, 6)), 7.0f);
  // r = b x a: translating then scaling (a translation, b a scale) moves by the unscaled offset.
  D3DMATRIX a = TranslationMatrix(D3DVector(1, 2, 3));
  D3DMATRIX b = IdentityMatrix();
  b.m[0][0] = 2;
  D3DMATRIX r;
  MultiplyMatrix4x4(a, b, r);
  EXPECT_EQ(r.m[0][0], 2.0f);
  // The offset lives in row 3. Here r[3][0] = b[3][3] * a[3][0] = 1 * 1; with the arguments
  // swapped it is a[3][0] * b[0][0] = 1 * 2.
  EXPECT_EQ(r.m[3][0], 1.0f);
  MultiplyMatrix4x4(b, a, r);
  EXPECT_EQ(r.m[3][0], 2.0f);
  MultiplyMatrix3x3(a, b, r);
  // r still held 2 here from the call before, so the zeros show that the 3x3 product clears the
  // fourth row, its corner included. The result is no complete 4x4 transform.
  EXPECT_EQ(r.m[3][0], 0.0f);
  EXPECT_EQ(r.m[3][3], 0.0f);
  EXPECT_EQ(r.m[0][0], 2.0f);
  EXPECT_EQ(FloatBits(1.0f), 0x3F800000u);
}

TEST(D3DTools, FindMediaFileTriesPathsInOrder) {
  // The process id keeps test runs going on at the same time out of each other's folder.
  const auto root = std::filesystem::temp_directory_path() / ("qb_media_" + std::to_string(::getpid()));
  std::filesystem::create_directories(root / "xfiles");
  std::string full;
  // Nothing exists: the last candidate tried is Path1 + FileName.
  EXPECT_FALSE(FindMediaFile(root.string(), "xfiles", "", full, "tree.x"));
  EXPECT_EQ(full, root.string() + "/tree.x");
  // The temporary stream closes at the end of the statement, so the file is complete before the
  // search.
  std::ofstream(root / "tree.x") << "x";
  EXPECT_TRUE(FindMediaFile(root.string(), "xfiles", "", full, "tree.x"));
  EXPECT_EQ(full, root.string() + "/tree.x");
  std::ofstream(root / "xfiles" / "tree.x") << "x";
  // A path that ends in its separator already gets none added.
  EXPECT_TRUE(FindMediaFile(root.string() + "/", "xfiles", "", full, "tree.x"));
  // Both files exist by now, and the one in the subfolder wins over the one directly in the root.
  EXPECT_EQ(full, root.string() + "/xfiles/tree.x");
  // A rooted FileName is taken as it is.
  EXPECT_TRUE(FindMediaFile("nowhere", "", "", full, (root / "tree.x").string()));
  EXPECT_EQ(full, (root / "tree.x").string());
  // Windows-form paths name no local file.
  EXPECT_FALSE(FindMediaFile("C:\\App", "xfiles", "", full, "tree.x"));
  // Even on failure the candidate is reported, with its backslashes turned into slashes.
  EXPECT_EQ(full, "C:/App/tree.x");
  std::filesystem::remove_all(root);
}

TEST(D3DTools, PlasmaHeightMapIsSeededAndWraps) {
  // The size argument is the power of two of the side: 4 means 16 x 16 bytes, which the caller
  // must provide.
  std::vector<uint8_t> a(16 * 16), b(16 * 16);
  RandSeed(42);
  PlasmaHeightMap(a.data(), 4, 2);
  // Both runs draw from the same global generator; without seeding again the second would continue
  // the first one's sequence.
  RandSeed(42);
  PlasmaHeightMap(b.data(), 4, 2);
  EXPECT_EQ(a, b);
  bool varied = false;
  // Two flat maps would compare equal as well, so at least one height must differ from 128.
  for (uint8_t v : a) varied |= v != 128;
  EXPECT_TRUE(varied);
  // One seeded point: every midpoint derives from it (wrapping), within the first halved
  // amplitude of it.
  std::vector<uint8_t> c(2 * 2);
  RandSeed(1);
  PlasmaHeightMap(c.data(), 1, 1);
  for (size_t i = 1; i < c.size(); ++i) EXPECT_LT(std::abs(int(c[i]) - int(c[0])), 64) << i;
}

}  // namespace

}  // namespace test_d3d_tools
