#pragma once
// Loads untrusted bytes as a text-effect set (the payload of a text-effect file). Loading answers
// true or false and never raises; a set that loaded saves again and its copy loads with the same
// effect classes. Anything else (a crash, a hang, a leak, an exception) is a fault. The caller
// has the text-effect and path-generator classes registered.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "vectortext/VectorTextEffects.h"
#include "streams/chunked/StreamBase.h"

namespace qb::fuzz {

inline void RunTextEffectSetReader(const uint8_t* data, std::size_t size) {
  try {
    TMemoryStream mem;
    if (size > 0) mem.WriteBuffer(data, static_cast<int32_t>(size));
    mem.SetPosition(0);
    TComplexVectorTextEffect set;
    if (!set.LoadFromStream(mem)) return;
    TMemoryStream again;
    if (!set.SaveToStream(again)) std::abort();
    again.SetPosition(0);
    TComplexVectorTextEffect copy;
    if (!copy.LoadFromStream(again)) std::abort();
    auto cls = [](TVectorTextEffect* E) { return E ? &E->ClassType() : nullptr; };
    if (cls(copy.BlendInTextEffect()) != cls(set.BlendInTextEffect()) ||
        cls(copy.BlendOutTextEffect()) != cls(set.BlendOutTextEffect()))
      std::abort();
  } catch (...) {
    std::abort();  // every failure of the reader is an answer, never an exception
  }
}

}  // namespace qb::fuzz
