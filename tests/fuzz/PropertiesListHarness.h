#pragma once
// Settings-list files (the player's settings among them) are read from disk: loading any bytes
// may fail only with the program's own exceptions or a false answer.
#include <cstddef>
#include <cstdint>

#include "core/Exceptions.h"
#include "streams/settings/SlideShowInfoProperties.h"
#include "streams/settings/SoundSystemProperties.h"

namespace qb::fuzz {

// Loads a settings-list file of the given bytes into List; the program's own exceptions count as
// a refused file.
inline void LoadPropertiesList(TPropertiesList& list, const uint8_t* data, size_t size) {
  TMemoryStream ms;
  if (size > 0) ms.WriteBuffer(data, static_cast<int32_t>(size));
  ms.SetPosition(0);
  try {
    Owned<TKVFStreamWinTypes> kvf(New<TKVFStreamWinTypes>(&ms, ssStreamOpenRead));
    (void)list.LoadFromStream(*kvf);
  } catch (const Exception&) {
  }
}

inline void RunPropertiesList(const uint8_t* data, size_t size) {
  TPropertiesList list;
  list.AddProperties<TSoundSystemProperties>(nullptr, "a");
  list.AddProperties<TSlideShowInfoProperties>(nullptr, "b");
  LoadPropertiesList(list, data, size);
}

}  // namespace qb::fuzz
