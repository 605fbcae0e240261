#pragma once
// Texts of device result codes, the check that turns a non-zero result into an exception, and
// the video-memory query of the engine.
#include <cstdint>
#include <string>

#include "platform/gpu/GpuDevice.h"

namespace qb::d3d {

using qb::HResult;

std::string D3DResultToString(HResult Code);
// True for 0; any other code (success codes included) raises Exception with the code's text,
// followed by " " and Context when Context is not empty.
bool CheckD3DResult(HResult Code, const std::string& Context = {});

// Total and free video memory of the device that the engine runs on (the driver's memory
// query, else the configured budget). Without a device: false and both values 0x7FFFFFFF, so
// memory-guarded code behaves as if memory were unlimited. Textures makes no difference here:
// OpenGL has one pool of video memory.
bool GetVideoMem(uint64_t& Total, uint64_t& Free, bool Textures);
bool CheckVideoMem();
// The device GetVideoMem asks (the device component sets it when it makes a device and clears
// it when it releases it). Null clears.
void SetVideoMemoryDevice(gpu::IGpuDevice* Device);
gpu::IGpuDevice* VideoMemoryDevice();

}  // namespace qb::d3d
