/*
 * Compiles stb_image's Photoshop and Targa readers into this one source file and wraps them in a
 * few plain functions. The library allocates through the two helpers below, which set a per-thread
 * flag on failure; StbLoad clears it before a load and reads it afterwards. The helpers and macros
 * must precede the include, which picks them up.
 */
#include "media/formats/detail/StbImage.h"

#include <cstdlib>

namespace qb::detail {
namespace {
// stb_image's allocations, so that a load that failed because one of them did can say so.
thread_local bool GStbAllocationFailed = false;
void* StbMalloc(std::size_t Size) {
  void* p = std::malloc(Size);
  if (!p) GStbAllocationFailed = true;
  return p;
}
[[maybe_unused]] void* StbRealloc(void* P, std::size_t Size) {
  void* q = std::realloc(P, Size);
  // A null result for size 0 is not a lack of memory, so it does not set the flag.
  if (!q && Size) GStbAllocationFailed = true;
  return q;
}
}  // namespace
}  // namespace qb::detail

#define STBI_MALLOC(Size) qb::detail::StbMalloc(Size)
#define STBI_REALLOC(P, Size) qb::detail::StbRealloc(P, Size)
#define STBI_FREE(P) std::free(P)
#define STBI_ONLY_PSD
#define STBI_ONLY_TGA
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_NO_FAILURE_STRINGS
// Pictures wider or higher than 1048576 pixels are refused by the library.
#define STBI_MAX_DIMENSIONS (1 << 20)
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wsign-compare"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb_image.h>
#pragma GCC diagnostic pop

#include <cstring>

namespace qb::detail {

namespace {
// stb tells formats apart only by trying each reader; these checks pick one.
stbi__context Context(const uint8_t* Data, int Size) {
  stbi__context s;
  // The context points into Data without copying it, so Data must stay valid while the context is
  // used.
  stbi__start_mem(&s, Data, Size);
  return s;
}
}  // namespace

bool StbIsPSD(const uint8_t* Data, int Size) {
  stbi__context s = Context(Data, Size);
  return stbi__psd_test(&s) != 0;
}

bool StbIsTGA(const uint8_t* Data, int Size) {
  stbi__context s = Context(Data, Size);
  return stbi__tga_test(&s) != 0;
}

bool StbInfo(const uint8_t* Data, int Size, int* Width, int* Height, int* Channels) {
  return stbi_info_from_memory(Data, Size, Width, Height, Channels) != 0;
}

uint8_t* StbLoad(const uint8_t* Data, int Size, int* Width, int* Height, bool* OutOfMemory) {
  int n = 0;
  GStbAllocationFailed = false;
  // The 4 asks for RGBA whatever the file holds; n receives the file's own channel count and is
  // dropped.
  uint8_t* pixels = stbi_load_from_memory(Data, Size, Width, Height, &n, 4);
  if (OutOfMemory) *OutOfMemory = !pixels && GStbAllocationFailed;
  return pixels;
}

void StbFree(uint8_t* Pixels) { stbi_image_free(Pixels); }

}  // namespace qb::detail
