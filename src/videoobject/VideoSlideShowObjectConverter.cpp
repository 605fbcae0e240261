/*
 * Turns a stored record of the retired video class into a TSimpleVideoSlideShowObject by reading
 * its fields strictly in stream order, and reports failure when the head cannot be read or the
 * fields after the timing throw.
 */
#include "videoobject/VideoSlideShowObjectConverter.h"

#include <algorithm>
#include <cmath>
#include <mutex>

#include "videoobject/VideoSlideShowObject.h"

namespace qb {

TObject* TVideoSlideShowObjectConverter::DoDeserialize(TKVFStreamWinTypes& Stream, TObject*) {
  return ConvertInto<TSimpleVideoSlideShowObject>([&Stream](TSimpleVideoSlideShowObject& Video) {
    bool result = true;
    if (!Video.ReadRetiredHead(Stream, result)) return false;
    // Timing, keywords and events have their own guard: the fields after them are read in any
    // case, so that the stream stays in step.
    Video.ReadRetiredTiming(Stream, result);
    try {
      if (Stream.GetFileFormatVersion() >= 0x306) {
        Stream.BeginReadSubChunk();
        Video.SetDrawPersistent(Stream.ReadByte() != 0);
        Stream.SkipSubChunk();
      }
      Video.ReadOldPlacement(Stream, false);
      Stream.BeginReadSubChunk();
      Video.FFileName = Stream.ReadString();
      const float volume = Stream.ReadSingle();
      // A volume that is NaN or infinite becomes full volume; any other is forced into 0 to 1, so
      // 1.7 loads as 1.0 and -0.2 as 0.0.
      Video.FVolume = std::isfinite(volume) ? std::clamp(volume, 0.0f, 1.0f) : 1.0f;
      Stream.SkipSubChunk();
    } catch (const Exception&) {
      return false;
    }
    Video.FUseVideoLength = false;
    Video.FTotalLength = -1.0;
    Video.FFadeBackgroundMusic = false;
    return result;
  });
}

void RegisterVideoSlideShowObjectConverter() {
  static std::once_flag once;
  std::call_once(once, [] { RegisterDeserializer(TVideoSlideShowObjectConverter::StaticClass()); });
}

}  // namespace qb
