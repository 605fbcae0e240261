#pragma once
// Loads untrusted bytes as the record of a particle object, in the current form and in the older
// one (files of format 0x305, without the clipping chunk, and 0x306, with it). Loading answers
// true or false and never raises; a loaded object has clipping off, saves again, and its copy
// loads with the same settings and file names. Anything else (a crash, a hang, a leak, an
// exception) is a fault.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "objects/ParticleSlideShowObject.h"
#include "streams/chunked/StreamBase.h"

namespace qb::fuzz {

inline void RunParticleRecordReader(const uint8_t* data, std::size_t size) {
  try {
    for (int32_t format : {0, 0x305, 0x306}) {
      TMemoryStream mem;
      if (size > 0) mem.WriteBuffer(data, static_cast<int32_t>(size));
      mem.SetPosition(0);
      Owned<TKVFStreamWinTypes> in(New<TKVFStreamWinTypes>(&mem, ssSimpleStream));
      Owned<TPropertyHeader> header = NewOwned<TPropertyHeader>();
      Owned<TParticleSlideShowObject> o(New<TParticleSlideShowObject>());
      const bool loaded = format != 0 ? (in->SetFileFormatVersion(format), o->LoadFromKVFStreamV5(*in))
                                      : o->DoLoadFromKVFStreamV6(*in, *header);
      if (o->Clipping) std::abort();
      if (!loaded) continue;
      TMemoryStream again;
      {
        Owned<TKVFStreamWinTypes> out(New<TKVFStreamWinTypes>(&again, ssSimpleStream));
        Owned<TPropertyHeader> h = NewOwned<TPropertyHeader>();
        o->InitHeader(*h);
        if (!o->SaveToKVFStream(*out, *h)) std::abort();
      }
      again.SetPosition(0);
      Owned<TKVFStreamWinTypes> back(New<TKVFStreamWinTypes>(&again, ssSimpleStream));
      Owned<TPropertyHeader> h = NewOwned<TPropertyHeader>();
      Owned<TParticleSlideShowObject> copy(New<TParticleSlideShowObject>());
      copy->InitHeader(*h);
      if (!copy->DoLoadFromKVFStreamV6(*back, *h) || copy->Filenames != o->Filenames ||
          copy->ParticleCount != o->ParticleCount || copy->ParticleMove != o->ParticleMove)
        std::abort();
    }
  } catch (...) {
    std::abort();  // every failure of the reader is an answer, never an exception
  }
}

}  // namespace qb::fuzz
