#pragma once
// The GPU layer over OpenGL 3.3 core (through libepoxy). One synthetic adapter per screen of the
// context provider, its current mode as the only display mode, a HAL device (on a machine
// without a graphics card Mesa's software rasteriser stands behind it) and a REF device on
// Mesa's software rasteriser where the provider can make one, formats X8R8G8B8 and
// A8R8G8B8, multisample types up to GL_MAX_SAMPLES, hardware vertex processing, present
// intervals from the provider's swap intervals.
//
// Pictures live in framebuffer objects with rows top-down (row 0 is the top of the picture);
// squares take pre-transformed positions with pixel centres at whole numbers, as Direct3D 9 does.
// Programs made with CreateProgram read the attributes aPos (location 0, vec4), aColor (1, vec4,
// the vertex colour as red, green, blue, alpha) and aTex (2, vec2), and may use the uniforms
// uTargetSize (vec2, render-target size in pixels) and uTex0 (sampler2D, stage 0).
#include <memory>

#include "platform/gpu/GpuContext.h"

namespace qb::gpu {

// Free video memory when the driver does not tell: the budget minus what the device holds.
inline constexpr uint64_t DefaultVideoMemoryBudget = 512ull << 20;

Ref<IGpuSystem> NewGlGpuSystem(std::shared_ptr<IGpuContextProvider> Provider,
                               uint64_t VideoMemoryBudget = DefaultVideoMemoryBudget);

}  // namespace qb::gpu
