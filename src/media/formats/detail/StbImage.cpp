#include "media/formats/detail/StbImage.h"

#define STBI_ONLY_PSD
#define STBI_ONLY_TGA
#define STBI_NO_STDIO
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_NO_FAILURE_STRINGS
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

uint8_t* StbLoad(const uint8_t* Data, int Size, int* Width, int* Height) {
  int n = 0;
  return stbi_load_from_memory(Data, Size, Width, Height, &n, 4);
}

void StbFree(uint8_t* Pixels) { stbi_image_free(Pixels); }

}  // namespace qb::detail
