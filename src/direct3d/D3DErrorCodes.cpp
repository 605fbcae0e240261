/*
 * Translates device result codes to text, raises exceptions for failed calls and answers
 * video-memory queries. CheckD3DResult takes its text from D3DResultToString. The memory query
 * depends on one shared device pointer, which has to be set before GetVideoMem or CheckVideoMem
 * can succeed.
 */
#include "direct3d/D3DErrorCodes.h"

#include <atomic>

#include "core/Exceptions.h"
#include "core/Logging.h"

namespace qb::d3d {

using namespace qb::gpu;

std::string D3DResultToString(HResult Code) {
  // The cast makes codes with the top bit set, which are negative as signed results, match the
  // unsigned case labels.
  switch (static_cast<uint32_t>(Code)) {
    case 0: return "OK";
    case 0x0876086F: return "No autogen";
    case 0x8876017C: return "Out of videomemory";
    case 0x8876021C: return "Was still drawing";
    case 0x88760818: return "Wrong texture format";
    case 0x88760819: return "Unsupported color operation";
    case 0x8876081A: return "Unsupported color argument";
    case 0x8876081B: return "Unsupported alpha operation";
    case 0x8876081C: return "Unsupported alpha argument";
    case 0x8876081D: return "Too many operations";
    case 0x8876081E: return "Conflicting texture filters";
    case 0x8876081F: return "Unsupported factor value";
    case 0x88760821: return "Conflicting render state";
    case 0x88760822: return "Unsupported texture filter";
    case 0x88760826: return "Conflicting texture palette";
    case 0x88760827: return "Driver internal error";
    case 0x88760866: return "Not found";
    case 0x88760867: return "More data";
    case 0x88760868: return "Device lost";
    case 0x88760869: return "Device not reset";
    case 0x8876086A: return "Device not available";
    case 0x8876086B: return "Invalid device";
    case 0x8876086C: return "Invalid call";
    case 0x8876086D: return "Driver invalid call";
    default: return "Unrecognized Error";
  }
}

bool CheckD3DResult(HResult Code, const std::string& Context) {
  if (Code == 0) return true;
  const std::string text = D3DResultToString(Code);
  // The log line carries only the code and its text; Context reaches the exception alone.
  LogMessageFmt("Direct3d: %s (%d)", text, Code);
  throw Exception(Context.empty() ? text : text + " " + Context);
}

namespace {
// A plain pointer without ownership: being atomic protects the pointer's value, not the device's
// lifetime, so it must be cleared before the device is destroyed.
std::atomic<IGpuDevice*> gVideoMemoryDevice{nullptr};
}

void SetVideoMemoryDevice(IGpuDevice* Device) { gVideoMemoryDevice = Device; }
IGpuDevice* VideoMemoryDevice() { return gVideoMemoryDevice; }

bool GetVideoMem(uint64_t& Total, uint64_t& Free, bool) {
  Total = 0x7FFFFFFF;
  Free = 0x7FFFFFFF;
  // One load serves the null test and both queries, so a concurrent SetVideoMemoryDevice cannot
  // swap the pointer between them.
  IGpuDevice* d = gVideoMemoryDevice;
  if (!d) return false;
  Free = d->GetAvailableTextureMem();
  Total = d->GetTotalVideoMem();
  return true;
}

bool CheckVideoMem() {
  uint64_t t = 0, f = 0;
  return GetVideoMem(t, f, false);
}

}  // namespace qb::d3d
