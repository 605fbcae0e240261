// The playing side of the video object: the video's length, its decoder thread and frames, its
// sound in the volume tree and the music faded under it.
#include "media/video/VideoSlideShowObject.h"
#include "platform/video/VideoLayer.h"

namespace qb {

double TSimpleVideoSlideShowObject::CalcVideoLength() {
  if (FFileName.empty()) return -1;
  std::string file = GetFilename();
  if (file.empty()) file = FFileName;
  vid::StreamInfo info;
  if (vid::Probe(file, info) < 0 || info.Length <= 0) return -1;
  return static_cast<double>(info.Length) / static_cast<double>(vid::kUnitsPerSecond);
}

}  // namespace qb
