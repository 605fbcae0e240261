#pragma once
// Stateless helpers of the device engine: names of formats and other device values (for the
// settings dialog and the statistics line), small vector and matrix arithmetic, vertex
// builders, the media-file search, the byte-size text, a performance-counter reading and the
// plasma height map of terrains.
#include <cstdint>
#include <string>

#include "platform/gpu/GpuTypes.h"

namespace qb::d3d {

using namespace qb::gpu;

// How a device processes vertices (the order is the stored order).
enum TVertexProcessingType : uint8_t { SOFTWARE_VP = 0, MIXED_VP = 1, HARDWARE_VP = 2, PURE_HARDWARE_VP = 3 };

struct D3DVECTOR {
  float x = 0, y = 0, z = 0;
  bool operator==(const D3DVECTOR&) const = default;
};

// Row-major 4 x 4 matrix (m[row][column]; _41.._43 are m[3][0..2]).
struct D3DMATRIX {
  float m[4][4] = {};
};

// Vertex with position, normal and one texture coordinate; 32 bytes.
struct TD3DVertex {
  float x = 0, y = 0, z = 0;
  float nx = 0, ny = 0, nz = 0;
  float tu = 0, tv = 0;
};
static_assert(sizeof(TD3DVertex) == 32);

struct TParticleSimple {
  D3DVECTOR Position;
  D3DVECTOR Velocity;
  D3DCOLOR Color = 0;
  float User1 = 0, User2 = 0, Scale = 0;
  TParticleSimple* NextParticle = nullptr;
};

struct TD3DFloatRect {
  float Left = 0, Top = 0, Right = 0, Bottom = 0;
  bool operator==(const TD3DFloatRect&) const = default;
};

// ---- names of values ----
std::string D3DFormatToString(D3DFORMAT Format);
// "X8R8G8B8" style, "D3DFMT_X8R8G8B8" with the prefix; "Unknown format" (never prefixed).
std::string D3DFormatName(D3DFORMAT Format, bool WithPrefix);
std::string DevTypeToString(D3DDEVTYPE DevType);
std::string MultiSampleTypeToString(D3DMULTISAMPLE_TYPE Type);
// " (2x Multisample)" style; " (1x Multisample)" for none; empty for unknown values.
std::string MultiSampleText(D3DMULTISAMPLE_TYPE Type);
std::string VertexProcessingTypeToString(uint32_t Type);
std::string PresentIntervalToString(uint32_t Interval);
// Leaves Result unchanged for filters without a name.
void TextureFilterTypeToString(uint32_t Filter, std::string& Result);
std::string RectToString(const D3DRECT& Rect);
bool IsDXTFormat(D3DFORMAT Format);
uint32_t ColorChannelBits(D3DFORMAT Format);
uint32_t AlphaChannelBits(D3DFORMAT Format);
uint32_t DepthBits(D3DFORMAT Format);
uint32_t StencilBits(D3DFORMAT Format);

// ---- geometry ----
D3DVIEWPORT9 D3DViewport(uint32_t X, uint32_t Y, uint32_t Width, uint32_t Height, float MinZ, float MaxZ);
D3DVECTOR D3DVector(float x, float y, float z);
TD3DVertex D3DVertex(const D3DVECTOR& Position, const D3DVECTOR& Normal, float tu, float tv);
TTriVertex TriVertex(float x, float y, float z, float RHW, D3DCOLOR Color, float u, float v);
D3DVECTOR VectorAdd(const D3DVECTOR& a, const D3DVECTOR& b);
D3DVECTOR VectorSub(const D3DVECTOR& a, const D3DVECTOR& b);
D3DVECTOR VectorScale(const D3DVECTOR& v, float s);
D3DVECTOR VectorDivide(const D3DVECTOR& v, float s);
float VectorLength(const D3DVECTOR& v);
// v / length; the zero vector stays the zero vector (instead of dividing by zero).
D3DVECTOR VectorNormalize(const D3DVECTOR& v);
D3DVECTOR VectorCross(const D3DVECTOR& a, const D3DVECTOR& b);
D3DMATRIX IdentityMatrix();
D3DMATRIX TranslationMatrix(const D3DVECTOR& v);
// r = b x a over the upper-left 3 x 3 parts; the rest of r is 0.
void MultiplyMatrix3x3(const D3DMATRIX& a, const D3DMATRIX& b, D3DMATRIX& r);
// r = b x a.
void MultiplyMatrix4x4(const D3DMATRIX& a, const D3DMATRIX& b, D3DMATRIX& r);
// The float's bit pattern (render and sampler states that take floats).
uint32_t FloatBits(float Value);

// Bytes per vertex of a flexible vertex format and its number of texture sets.
struct TFVFSize {
  uint32_t Size = 0;
  uint32_t TexCount = 0;
};
TFVFSize FVFVertexSize(uint32_t FVF);

// ---- files and text ----
// The first existing of: FileName when it is rooted; Path2 + FileName and Path3 + FileName
// when those paths are rooted; Path1 + Path2 + FileName; Path1 + FileName. FullName holds the
// last candidate tried. Both separators are accepted, "/" is produced.
bool FindMediaFile(const std::string& Path1, const std::string& Path2, const std::string& Path3,
                   std::string& FullName, const std::string& FileName);
// "1GB,2MB,3KB,4B" style, parts that are not zero, up to the detail level (0 GB .. 3 bytes).
std::string ByteSizeText(int32_t Detail, int64_t Bytes);
// Microseconds of the program's clock (the counter's frequency is 1,000,000 per second).
int64_t PerformanceCounterNow();
inline constexpr int64_t PerformanceCounterFrequency = 1000000;

// Fills an N x N byte map (N = 2^SizeExp) with a wrapping midpoint-displacement fractal
// seeded every 2^StepExp points; draws from the program-wide Random.
void PlasmaHeightMap(uint8_t* Data, int32_t SizeExp, int32_t StepExp);

}  // namespace qb::d3d
