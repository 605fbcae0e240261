#pragma once
// The GPU layer over OpenGL 3.3 core (through libepoxy). One synthetic adapter per screen of the
// context provider, its current mode as the only display mode, a HAL device on the provider's
// renderer when that is hardware (a software rasteriser counts as hardware only where the
// provider says so, see IGpuContextProvider::SoftwareRendererCountsAsHardware) and a REF device
// on Mesa's software rasteriser where the provider can make one, formats X8R8G8B8 and
// A8R8G8B8, multisample types up to GL_MAX_SAMPLES, hardware vertex processing, present
// intervals from the provider's swap intervals.
//
// Pictures live in framebuffer objects with rows top-down (row 0 is the top of the picture);
// squares take pre-transformed positions with pixel centres at whole numbers, as Direct3D 9 does.
// Programs made with CreateProgram read the attributes aPos (location 0, vec4), aColor (1, vec4,
// the vertex colour as red, green, blue, alpha) and aTex (2, vec2), and may use the uniforms
// uTargetSize (vec2, render-target size in pixels) and uTex0 (sampler2D, stage 0).
#include <memory>
#include <string_view>

#include "platform/gpu/GpuContext.h"

namespace qb::gpu {

// Free video memory when the driver does not tell: the budget minus what the device holds.
inline constexpr uint64_t DefaultVideoMemoryBudget = 512ull << 20;

// Whether an OpenGL renderer string (GL_RENDERER) names a rasteriser that runs on the processor:
// Mesa's llvmpipe, softpipe and swrast ("Software Rasterizer"), also behind zink, and the
// lavapipe Vulkan device (case-insensitive).
bool IsSoftwareRasterizer(std::string_view Renderer);

// The environment variable QB_GPU_SOFTWARE_AS_HARDWARE set to "1": the software rasteriser of
// a window's context counts as the hardware device (tests of the GPU player window on a
// virtual X server, which has no graphics card).
inline constexpr const char* SoftwareAsHardwareVariable = "QB_GPU_SOFTWARE_AS_HARDWARE";
bool SoftwareRasterizerForcedAsHardware();

Ref<IGpuSystem> NewGlGpuSystem(std::shared_ptr<IGpuContextProvider> Provider,
                               uint64_t VideoMemoryBudget = DefaultVideoMemoryBudget);

}  // namespace qb::gpu
