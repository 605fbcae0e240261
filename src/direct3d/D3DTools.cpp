/*
 * Supplies the stateless helpers of the Direct3D layer: texts and bit counts for its enumerations,
 * vector and matrix arithmetic, vertex sizes, media file search and a random height map. Both
 * format-to-text functions go through Lookup over constant tables, and FindMediaFile builds on the
 * small path helpers of the anonymous namespace. The functions keep no data between calls and need
 * no set order; only the clock and the random generator behind two of them have state of their
 * own.
 */
#include "direct3d/D3DTools.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "core/Clock.h"
#include "core/Random.h"
#include "platform/FilePaths.h"

namespace qb::d3d {

namespace {

// Name points to a string literal, so a pointer returned by Lookup stays valid for the whole run.
struct FormatNames {
  D3DFORMAT Format;
  const char* Name;
};

// Identifiers without their common prefix, which D3DFormatName adds on request. A format missing
// here is reported as unknown.
constexpr FormatNames kFormatNames[] = {
    {D3DFMT_UNKNOWN, "UNKNOWN"},
    {D3DFMT_R8G8B8, "R8G8B8"},
    {D3DFMT_A8R8G8B8, "A8R8G8B8"},
    {D3DFMT_X8R8G8B8, "X8R8G8B8"},
    {D3DFMT_R5G6B5, "R5G6B5"},
    {D3DFMT_X1R5G5B5, "X1R5G5B5"},
    {D3DFMT_A1R5G5B5, "A1R5G5B5"},
    {D3DFMT_A4R4G4B4, "A4R4G4B4"},
    {D3DFMT_R3G3B2, "R3G3B2"},
    {D3DFMT_A8, "A8"},
    {D3DFMT_A8R3G3B2, "A8R3G3B2"},
    {D3DFMT_X4R4G4B4, "X4R4G4B4"},
    {D3DFMT_A2B10G10R10, "A2B10G10R10"},
    {D3DFMT_A8B8G8R8, "A8B8G8R8"},
    {D3DFMT_X8B8G8R8, "X8B8G8R8"},
    {D3DFMT_G16R16, "G16R16"},
    {D3DFMT_A2R10G10B10, "A2R10G10B10"},
    {D3DFMT_A16B16G16R16, "A16B16G16R16"},
    {D3DFMT_A8P8, "A8P8"},
    {D3DFMT_P8, "P8"},
    {D3DFMT_L8, "L8"},
    {D3DFMT_A8L8, "A8L8"},
    {D3DFMT_A4L4, "A4L4"},
    {D3DFMT_V8U8, "V8U8"},
    {D3DFMT_L6V5U5, "L6V5U5"},
    {D3DFMT_X8L8V8U8, "X8L8V8U8"},
    {D3DFMT_Q8W8V8U8, "Q8W8V8U8"},
    {D3DFMT_V16U16, "V16U16"},
    {D3DFMT_A2W10V10U10, "A2W10V10U10"},
    {D3DFMT_D16_LOCKABLE, "D16_LOCKABLE"},
    {D3DFMT_D32, "D32"},
    {D3DFMT_D15S1, "D15S1"},
    {D3DFMT_D24S8, "D24S8"},
    {D3DFMT_D24X8, "D24X8"},
    {D3DFMT_D24X4S4, "D24X4S4"},
    {D3DFMT_D16, "D16"},
    {D3DFMT_L16, "L16"},
    {D3DFMT_VERTEXDATA, "VERTEXDATA"},
    {D3DFMT_INDEX16, "INDEX16"},
    {D3DFMT_INDEX32, "INDEX32"},
    {D3DFMT_Q16W16V16U16, "Q16W16V16U16"},
    {D3DFMT_R16F, "R16F"},
    {D3DFMT_G16R16F, "G16R16F"},
    {D3DFMT_A16B16G16R16F, "A16B16G16R16F"},
    {D3DFMT_R32F, "R32F"},
    {D3DFMT_G32R32F, "G32R32F"},
    {D3DFMT_A32B32G32R32F, "A32B32G32R32F"},
    {D3DFMT_CxV8U8, "CxV8U8"},
    {D3DFMT_MULTI2_ARGB8, "MULTI2_ARGB8"},
    {D3DFMT_DXT1, "DXT1"},
    {D3DFMT_DXT2, "DXT2"},
    {D3DFMT_YUY2, "YUY2"},
    {D3DFMT_DXT3, "DXT3"},
    {D3DFMT_DXT4, "DXT4"},
    {D3DFMT_DXT5, "DXT5"},
    {D3DFMT_UYVY, "UYVY"},
};

// Descriptions for display. This table covers fewer formats than kFormatNames; D3DFMT_L16, for
// one, has a name there but no text here.
constexpr FormatNames kFormatTexts[] = {
    {D3DFMT_UNKNOWN, "Unknown"},
    {D3DFMT_R8G8B8, "24-bit RGB 888"},
    {D3DFMT_A8R8G8B8, "32-bit ARGB 8888"},
    {D3DFMT_X8R8G8B8, "32-bit RGB 888"},
    {D3DFMT_R5G6B5, "16-bit RGB 565"},
    {D3DFMT_X1R5G5B5, "16-bit RGB 555"},
    {D3DFMT_A1R5G5B5, "16-bit ARGB 1555"},
    {D3DFMT_A4R4G4B4, "16-bit ARGB 4444"},
    {D3DFMT_R3G3B2, "8-bit RGB 332"},
    {D3DFMT_A8, "8-bit Alpha 8"},
    {D3DFMT_A8R3G3B2, "16-bit ARGB 8332"},
    {D3DFMT_X4R4G4B4, "16-bit RGB 444"},
    {D3DFMT_A8P8, "8-bit index+alpha 88"},
    {D3DFMT_P8, "8-bit index 8"},
    {D3DFMT_L8, "8-bit luminance 8"},
    {D3DFMT_A8L8, "16-bit alpha luminance 88"},
    {D3DFMT_A4L4, "8-bit alpha luminance 44"},
    {D3DFMT_V8U8, "16-bit bump-map 88"},
    {D3DFMT_L6V5U5, "16-bit bump-map+luminance 655"},
    {D3DFMT_X8L8V8U8, "32-bit bump-map+luminance 888"},
    {D3DFMT_Q8W8V8U8, "32-bit bump-map 8888"},
    {D3DFMT_V16U16, "32-bit bump-map 16-16"},
    {D3DFMT_D16_LOCKABLE, "16-bit z-buffer-Lockable 16"},
    {D3DFMT_D32, "32-bit z-buffer 32"},
    {D3DFMT_D15S1, "16-bit z-buffer+stencil 15-1"},
    {D3DFMT_D24S8, "32-bit z-buffer+stencil 24-8"},
    {D3DFMT_D24X8, "32-bit z-buffer 24"},
    {D3DFMT_D24X4S4, "32-bit z-buffer+stencil 24-4"},
    {D3DFMT_D16, "16-bit z-buffer 16"},
    {D3DFMT_VERTEXDATA, "Vertex buffer "},
    {D3DFMT_INDEX16, "16-bit index 16"},
    {D3DFMT_INDEX32, "32-bit index 32"},
    {D3DFMT_DXT1, "DXT1 compression"},
    {D3DFMT_DXT2, "DXT2 compression"},
    {D3DFMT_DXT3, "DXT3 compression"},
    {D3DFMT_DXT4, "DXT4 compression"},
    {D3DFMT_DXT5, "DXT5 compression"},
    {D3DFMT_YUY2, "YUY2"},
    {D3DFMT_UYVY, "UYVY"},
};

// The array size is deduced from the argument, so the tables need no end marker and can grow
// freely. The search is linear and gives null for a format not listed.
template <size_t N>
const char* Lookup(const FormatNames (&Table)[N], D3DFORMAT F) {
  for (const auto& e : Table)
    if (e.Format == F) return e.Name;
  return nullptr;
}

// Rooted means starting with a separator or carrying a drive; an empty path is not rooted.
bool IsRooted(const std::string& P) {
  return !P.empty() && (platform::IsPathSeparator(P[0]) || !platform::ExtractFileDrive(P).empty());
}

// An empty path stays empty: adding a slash would turn the relative name joined to it into one at
// the file system root.
std::string WithSeparator(const std::string& P) {
  if (P.empty() || platform::IsPathSeparator(P.back())) return P;
  return P + "/";
}

// Tries the exact name first and then a search that ignores case. Only the fact of a match is
// returned, so the caller keeps the spelling it asked for.
bool Exists(const std::string& Name) {
  if (Name.empty() || platform::HasForeignRoot(Name)) return false;
  const std::string local = platform::ToSlashes(Name);
  return platform::FileExistsNotDir(local) || !platform::FindFileIgnoringCase(local).empty();
}

}  // namespace

// A format without a text still shows its number: D3DFMT_L16, which is 81, gives "Unknown ?81".
std::string D3DFormatToString(D3DFORMAT Format) {
  if (const char* t = Lookup(kFormatTexts, Format)) return t;
  return "Unknown ?" + std::to_string(static_cast<uint32_t>(Format));
}

// The fallback text comes without the prefix even when WithPrefix is set.
std::string D3DFormatName(D3DFORMAT Format, bool WithPrefix) {
  const char* n = Lookup(kFormatNames, Format);
  if (!n) return "Unknown format";
  return WithPrefix ? std::string("D3DFMT_") + n : std::string(n);
}

std::string DevTypeToString(D3DDEVTYPE DevType) {
  switch (DevType) {
    case D3DDEVTYPE_HAL: return "D3DDEVTYPE_HAL";
    case D3DDEVTYPE_REF: return "D3DDEVTYPE_REF";
    case D3DDEVTYPE_SW: return "D3DDEVTYPE_SW";
  }
  return "Unknown devType";
}

// The tests must run in this order, since 0 and 1 are special and would also pass the comparison
// with 16. Type 4 gives "D3DMULTISAMPLE_4_SAMPLES".
std::string MultiSampleTypeToString(D3DMULTISAMPLE_TYPE Type) {
  if (Type == 0) return "D3DMULTISAMPLE_NONE";
  if (Type == 1) return "D3DMULTISAMPLE_NONMASKABLE";
  if (Type <= 16) return "D3DMULTISAMPLE_" + std::to_string(Type) + "_SAMPLES";
  return "Unknown Multisample Type";
}

// Starts with a space so that it can be appended to another text; a type above 16 adds nothing.
std::string MultiSampleText(D3DMULTISAMPLE_TYPE Type) {
  if (Type == 0) return " (1x Multisample)";
  if (Type == 1) return " (Nonmaskable Multisample)";
  if (Type <= 16) return " (" + std::to_string(Type) + "x Multisample)";
  return {};
}

std::string VertexProcessingTypeToString(uint32_t Type) {
  switch (Type) {
    case SOFTWARE_VP: return "SOFTWARE_VP";
    case MIXED_VP: return "MIXED_VP";
    case HARDWARE_VP: return "HARDWARE_VP";
    case PURE_HARDWARE_VP: return "PURE_HARDWARE_VP";
  }
  return "Unknown VertexProcessingType";
}

std::string PresentIntervalToString(uint32_t Interval) {
  switch (Interval) {
    case D3DPRESENT_INTERVAL_DEFAULT: return "D3DPRESENT_INTERVAL_DEFAULT";
    case D3DPRESENT_INTERVAL_ONE: return "D3DPRESENT_INTERVAL_ONE";
    case D3DPRESENT_INTERVAL_TWO: return "D3DPRESENT_INTERVAL_TWO";
    case D3DPRESENT_INTERVAL_THREE: return "D3DPRESENT_INTERVAL_THREE";
    case D3DPRESENT_INTERVAL_FOUR: return "D3DPRESENT_INTERVAL_FOUR";
    case D3DPRESENT_INTERVAL_IMMEDIATE: return "D3DPRESENT_INTERVAL_IMMEDIATE";
  }
  return "Unknown PresentInterval";
}

// A filter without a case, such as 4 or 5, leaves Result as it was, so the caller must set it
// beforehand if it needs a defined text.
void TextureFilterTypeToString(uint32_t Filter, std::string& Result) {
  switch (Filter) {
    case 0: Result = "NONE (valid only for Mips)"; break;
    case 1: Result = "POINT"; break;
    case 2: Result = "LINEAR"; break;
    case 3: Result = "ANISOTROPIC"; break;
    case 6: Result = "TENT QUAD"; break;
    case 7: Result = "GAUSSIAN QUAD"; break;
    default: break;
  }
}

std::string RectToString(const D3DRECT& R) {
  return "L:" + std::to_string(R.Left) + " T:" + std::to_string(R.Top) + " R:" + std::to_string(R.Right) +
         " B:" + std::to_string(R.Bottom);
}

bool IsDXTFormat(D3DFORMAT F) {
  return F == D3DFMT_DXT1 || F == D3DFMT_DXT2 || F == D3DFMT_DXT3 || F == D3DFMT_DXT4 || F == D3DFMT_DXT5;
}

// Where the channels differ in width the narrowest counts: R5G6B5 gives 5 and R3G3B2 gives 2.
// Formats not listed give 0.
uint32_t ColorChannelBits(D3DFORMAT F) {
  switch (F) {
    case D3DFMT_R8G8B8: case D3DFMT_X8R8G8B8: case D3DFMT_A8R8G8B8: return 8;
    case D3DFMT_R5G6B5: case D3DFMT_X1R5G5B5: case D3DFMT_A1R5G5B5: return 5;
    case D3DFMT_A4R4G4B4: case D3DFMT_X4R4G4B4: return 4;
    case D3DFMT_R3G3B2: case D3DFMT_A8R3G3B2: return 2;
    case D3DFMT_A2B10G10R10: case D3DFMT_A2R10G10B10: return 10;
    default: return 0;
  }
}

// The X formats give 0 because their spare bits hold no alpha.
uint32_t AlphaChannelBits(D3DFORMAT F) {
  switch (F) {
    case D3DFMT_A8R8G8B8: case D3DFMT_A8R3G3B2: return 8;
    case D3DFMT_A1R5G5B5: return 1;
    case D3DFMT_A4R4G4B4: return 4;
    case D3DFMT_A2B10G10R10: case D3DFMT_A2R10G10B10: return 2;
    default: return 0;
  }
}

uint32_t DepthBits(D3DFORMAT F) {
  switch (F) {
    case D3DFMT_D16: return 16;
    case D3DFMT_D15S1: return 15;
    case D3DFMT_D24X8: case D3DFMT_D24S8: case D3DFMT_D24X4S4: return 24;
    case D3DFMT_D32: return 32;
    default: return 0;
  }
}

// Complements DepthBits: D15S1 counts 15 bits there and 1 here.
uint32_t StencilBits(D3DFORMAT F) {
  switch (F) {
    case D3DFMT_D15S1: return 1;
    case D3DFMT_D24S8: return 8;
    case D3DFMT_D24X4S4: return 4;
    default: return 0;
  }
}

D3DVIEWPORT9 D3DViewport(uint32_t X, uint32_t Y, uint32_t Width, uint32_t Height, float MinZ, float MaxZ) {
  return D3DVIEWPORT9{X, Y, Width, Height, MinZ, MaxZ};
}

D3DVECTOR D3DVector(float x, float y, float z) { return D3DVECTOR{x, y, z}; }

// Flattens position, normal and texture coordinate into eight values in this order.
TD3DVertex D3DVertex(const D3DVECTOR& P, const D3DVECTOR& N, float tu, float tv) {
  return TD3DVertex{P.x, P.y, P.z, N.x, N.y, N.z, tu, tv};
}

TTriVertex TriVertex(float x, float y, float z, float RHW, D3DCOLOR Color, float u, float v) {
  return TTriVertex{x, y, z, RHW, Color, u, v};
}

D3DVECTOR VectorAdd(const D3DVECTOR& a, const D3DVECTOR& b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
D3DVECTOR VectorSub(const D3DVECTOR& a, const D3DVECTOR& b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
D3DVECTOR VectorScale(const D3DVECTOR& v, float s) { return {v.x * s, v.y * s, v.z * s}; }
// Does not check the divisor, so s must not be 0; VectorNormalize tests the length before calling
// it.
D3DVECTOR VectorDivide(const D3DVECTOR& v, float s) { return {v.x / s, v.y / s, v.z / s}; }
float VectorLength(const D3DVECTOR& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

D3DVECTOR VectorNormalize(const D3DVECTOR& v) {
  const float len = VectorLength(v);
  // Dividing a vector of length 0 would give 0/0, which is NaN in every component; a default
  // vector is returned instead.
  if (len == 0.0f) return D3DVECTOR{};
  return VectorDivide(v, len);
}

// The order of the operands matters: (1,0,0) and (0,1,0) give (0,0,1), and swapped they give
// (0,0,-1).
D3DVECTOR VectorCross(const D3DVECTOR& a, const D3DVECTOR& b) {
  return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x};
}

// Writes only the diagonal and relies on a default D3DMATRIX being zero elsewhere.
D3DMATRIX IdentityMatrix() {
  D3DMATRIX m;
  for (int i = 0; i < 4; ++i) m.m[i][i] = 1.0f;
  return m;
}

// Points are row vectors, so the offset belongs in the fourth row, where the point's w of 1
// multiplies it.
D3DMATRIX TranslationMatrix(const D3DVECTOR& v) {
  D3DMATRIX m = IdentityMatrix();
  m.m[3][0] = v.x;
  m.m[3][1] = v.y;
  m.m[3][2] = v.z;
  return m;
}

// Computes b x a, like MultiplyMatrix4x4, but only for the upper left 3x3 part. The fourth row and
// column of r are not preserved: they take the values of a default matrix.
void MultiplyMatrix3x3(const D3DMATRIX& a, const D3DMATRIX& b, D3DMATRIX& r) {
  D3DMATRIX out;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      float s = 0;
      for (int k = 0; k < 3; ++k) s += b.m[i][k] * a.m[k][j];
      out.m[i][j] = s;
    }
  r = out;
}

// The product is b x a, so a row vector goes through b first and then through a. With a moving x
// by 1 and b scaling by 2, x = 3 becomes 6 and then 7; the other order would give 8.
void MultiplyMatrix4x4(const D3DMATRIX& a, const D3DMATRIX& b, D3DMATRIX& r) {
  D3DMATRIX out;
  for (int i = 0; i < 4; ++i)
    for (int j = 0; j < 4; ++j) {
      float s = 0;
      for (int k = 0; k < 4; ++k) s += b.m[i][k] * a.m[k][j];
      out.m[i][j] = s;
    }
  // Assigned only at the end, so r may be the same matrix as a or b.
  r = out;
}

// Copies the bytes instead of converting the number: 1.0f gives 0x3F800000. A pointer cast would
// break the aliasing rules of C++.
uint32_t FloatBits(float Value) {
  uint32_t bits = 0;
  std::memcpy(&bits, &Value, sizeof bits);
  return bits;
}

// Adds up the bytes of one vertex, starting from the 12 of the three position floats. For 0x112
// that is 12 + 12 for the normal + 8 for one texture coordinate pair = 32.
TFVFSize FVFVertexSize(uint32_t FVF) {
  TFVFSize r;
  r.Size = 12;
  if (FVF & 0x10) r.Size += 12;  // normal
  if (FVF & 0x4) r.Size += 4;    // pre-transformed position: RHW
  if (FVF & 0x40) r.Size += 4;   // diffuse colour
  if (FVF & 0x80) r.Size += 4;   // specular colour
  // Bits 8 to 11 hold the number of coordinate sets. From bit 16 on, two bits per set give its
  // size: 0 means two floats, 1 three, 2 four and 3 a single one.
  r.TexCount = (FVF >> 8) & 0xF;
  for (uint32_t i = 0; i < r.TexCount; ++i) {
    const uint32_t bits = (FVF >> (16 + 2 * i)) & 3;
    r.Size += bits == 3 ? 4 : bits == 1 ? 12 : bits == 2 ? 16 : 8;
  }
  return r;
}

// The first hit wins, in the order rooted FileName, rooted Path2, rooted Path3, Path2 below Path1,
// Path1 alone. With "/app", "media" and "a.x" it tries "/app/media/a.x" and then "/app/a.x". A
// relative Path3 is not used.
bool FindMediaFile(const std::string& Path1, const std::string& Path2, const std::string& Path3,
                   std::string& FullName, const std::string& FileName) {
  const std::string p1 = WithSeparator(Path1), p2 = WithSeparator(Path2), p3 = WithSeparator(Path3);
  // Each attempt overwrites FullName, so after a failure it holds the last candidate. FileName
  // must therefore not be the same string as FullName, or later candidates would be built from an
  // earlier one.
  auto tryName = [&](const std::string& Candidate) {
    FullName = platform::ToSlashes(Candidate);
    return Exists(FullName);
  };
  if (IsRooted(FileName) && tryName(FileName)) return true;
  if (IsRooted(p2) && tryName(p2 + FileName)) return true;
  if (IsRooted(p3) && tryName(p3 + FileName)) return true;
  if (tryName(p1 + p2 + FileName)) return true;
  return tryName(p1 + FileName);
}

// Detail sets the smallest unit shown: 0 stops at GB, 1 at MB, 2 at KB, and from 3 on bytes appear
// too. Units that are 0 are left out, so 1073747968 bytes at Detail 3 give "1GB,6KB,", and 0 bytes
// give an empty text.
std::string ByteSizeText(int32_t Detail, int64_t Bytes) {
  // Not masked like the smaller units, since no larger unit takes the overflow: 2 TB count as 2048
  // GB.
  const int64_t gb = Bytes >> 30;
  const int64_t mb = (Bytes >> 20) & 1023;
  const int64_t kb = (Bytes >> 10) & 1023;
  const int64_t b = Bytes & 1023;
  std::string r;
  if (Detail >= 0 && gb != 0) r += std::to_string(gb) + "GB,";
  if (Detail > 0 && mb != 0) r += std::to_string(mb) + "MB,";
  if (Detail > 1 && kb != 0) r += std::to_string(kb) + "KB,";
  if (Detail > 2 && b != 0) r += std::to_string(b) + "B";
  return r;
}

// The unit is microseconds, so differences must be divided by 1000000 to get seconds.
int64_t PerformanceCounterNow() { return GetClock().NowMicroseconds(); }

// Fills a square map of 2^SizeExp cells a side by midpoint displacement: random seeds every
// 2^StepExp cells, then finer cells as averages plus shrinking noise. Data must hold side x side
// bytes. Arguments out of range leave it untouched; the limit of 15 allows a side of 32768.
void PlasmaHeightMap(uint8_t* Data, int32_t SizeExp, int32_t StepExp) {
  if (!Data || SizeExp < 0 || StepExp < 0 || StepExp > SizeExp || SizeExp > 15) return;
  const int32_t n = 1 << SizeExp;
  // Masking wraps the coordinates, so opposite edges continue each other and the map can be tiled.
  // With 8 cells a side, column 8 reads column 0.
  auto at = [&](int32_t r, int32_t c) -> uint8_t& { return Data[size_t(r & (n - 1)) * size_t(n) + size_t(c & (n - 1))]; };
  // Without the limit a sum such as 260 would wrap to 4 in a byte and leave a hole in a peak.
  auto clamp = [](int32_t v) { return static_cast<uint8_t>(std::clamp(v, 0, 255)); };
  std::memset(Data, 128, size_t(n) * size_t(n));
  int32_t a = 128;
  int32_t s = 1 << StepExp;
  // Subtracting two draws of the same bound spreads the noise to both sides of the middle height
  // 128.
  for (int32_t r = 0; r < n; r += s)
    for (int32_t c = 0; c < n; c += s) at(r, c) = clamp(128 + Random(a) - Random(a));
  while (s > 1) {
    // Halving the noise along with the step keeps large shapes rough and small ones smooth; the
    // first pass uses 64.
    a /= 2;
    const int32_t h = s / 2;
    // Fills the midpoints between horizontal neighbours. With n = 8 and s = 4 these are columns 2
    // and 6, and column 6 averages column 4 with the wrapped column 0.
    for (int32_t r = 0; r < n; r += s)
      for (int32_t c = h; c <= n - h; c += s)
        at(r, c) = clamp((at(r, c - h) + at(r, c + h)) / 2 + Random(a) - Random(a));
    for (int32_t c = 0; c < n; c += s)
      for (int32_t r = h; r <= n - h; r += s)
        at(r, c) = clamp((at(r - h, c) + at(r + h, c)) / 2 + Random(a) - Random(a));
    // The centre of a square uses its four corners, not the edge midpoints just written. Changing
    // the order of the three loops would still draw the random numbers in another sequence and so
    // give another map.
    for (int32_t r = h; r < n; r += s)
      for (int32_t c = h; c < n; c += s)
        at(r, c) = clamp((at(r - h, c - h) + at(r - h, c + h) + at(r + h, c - h) + at(r + h, c + h)) / 4 +
                         Random(a) - Random(a));
    // The cells filled so far now form a complete grid of step h, which the next pass takes as its
    // corners. At step 1 the map is full.
    s = h;
  }
}

}  // namespace qb::d3d
