#pragma once
// The settings of the base player, stored in a slideshow's plug-in settings list: how far ahead
// objects initialise, whether only the objects of the start time initialise before the show
// starts, and the look-ahead of objects that initialise asynchronously.
#include <cstdint>

#include "streams/settings/Properties.h"

namespace qb {

class TSlideShowPlayerProperties : public TProperties {
  QB_CLASS(TSlideShowPlayerProperties, TProperties)
 public:
  TSlideShowPlayerProperties() = default;

  // After the base data: one unversioned sub-chunk with PreloadTime (4 bytes),
  // StartWithoutPreloading (1 byte) and AsyncPreloadTime (4 bytes). Older sub-chunks end before
  // AsyncPreloadTime, which then keeps its default; a read error answers false.
  bool SaveToKVFStream(TKVFStreamWinTypes& KVF) override;
  bool LoadFromKVFStream(TKVFStreamWinTypes& KVF) override;

  int32_t PreloadTime = 10000;          // ms ahead of an object's begin its initialisation starts
  bool StartWithoutPreloading = false;  // initialise only the objects playing at the start time
  int32_t AsyncPreloadTime = 30000;     // ms look-ahead of asynchronously initialising objects
};

}  // namespace qb
