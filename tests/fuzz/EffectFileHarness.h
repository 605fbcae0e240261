#pragma once
// Loads untrusted bytes as an effect file ("*.BitmapFX"). Loading answers true or false and
// never raises; a loaded chain saves again and its copy loads. Anything else (a crash, a hang, a
// leak, an exception) is a fault. The caller has the effect classes registered.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "core/InterfaceFactory.h"
#include "effects/BitmapFX.h"
#include "streams/chunked/Streams.h"

namespace qb::fuzz {

inline void RunEffectFileReader(const uint8_t* data, std::size_t size) {
  Ref<IMemoryStream> mem = CreateInterfaceOf<IMemoryStream>();
  if (size > 0) mem->WriteBuffer(data, static_cast<int32_t>(size));
  mem->SetPosition(0);
  Ref<IBitmapFXTree> chain = CreateInterfaceOf<IBitmapFXTree>();
  try {
    if (!Query<IStreamStorable>(chain)->LoadFromStream(mem.get(), nullptr)) return;
    Ref<IMemoryStream> again = CreateInterfaceOf<IMemoryStream>();
    if (!Query<IStreamStorable>(chain)->SaveToStream(again.get(), nullptr)) return;
    again->SetPosition(0);
    Ref<IBitmapFXTree> copy = CreateInterfaceOf<IBitmapFXTree>();
    if (!Query<IStreamStorable>(copy)->LoadFromStream(again.get(), nullptr)) std::abort();
  } catch (...) {
    std::abort();  // every failure of the reader is an answer, never an exception
  }
}

}  // namespace qb::fuzz
