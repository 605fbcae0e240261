/*
 * Stores the player settings in one sub-chunk after the base class's data; values are told apart
 * by position alone, so writing and reading must keep the same field order.
 */
#include "player/SlideShowPlayerProperties.h"

#include "core/Exceptions.h"

namespace qb {

bool TSlideShowPlayerProperties::SaveToKVFStream(TKVFStreamWinTypes& KVF) {
  if (!TProperties::SaveToKVFStream(KVF)) return false;
  try {
    KVF.BeginSubChunk(0);
    KVF.WriteInteger(PreloadTime);
    KVF.WriteBool(StartWithoutPreloading);
    KVF.WriteInteger(AsyncPreloadTime);
    KVF.EndSubChunk();
    return true;
  } catch (const Exception&) {
    return false;
  }
}

bool TSlideShowPlayerProperties::LoadFromKVFStream(TKVFStreamWinTypes& KVF) {
  if (!TProperties::LoadFromKVFStream(KVF)) return false;
  try {
    KVF.BeginReadSubChunk();
    PreloadTime = KVF.ReadInteger();
    StartWithoutPreloading = KVF.ReadBool();
    // A sub-chunk that ends here leaves AsyncPreloadTime as it was, 30000 on a new object.
    if (!KVF.SubChunkEnd()) AsyncPreloadTime = KVF.ReadInteger();
    KVF.SkipSubChunk();
    return true;
  } catch (const Exception&) {
    return false;
  }
}

}  // namespace qb
