#pragma once
// Loads untrusted bytes as the record of a picture/text/sound composite, in the current form and
// in the older one (files of format 777 and 0x301). Loading answers true or false and never
// raises; a record that loaded saves again and its copy loads with the same caption and sound.
// Anything else (a crash, a hang, a leak, an exception) is a fault.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "objects/PicTextSoundCompositeSlideShowObject.h"
#include "streams/chunked/StreamBase.h"

namespace qb::fuzz {

inline void RunCompositeRecordReader(const uint8_t* data, std::size_t size) {
  try {
    for (int32_t format : {0, 777, 0x301}) {
      TMemoryStream mem;
      if (size > 0) mem.WriteBuffer(data, static_cast<int32_t>(size));
      mem.SetPosition(0);
      Owned<TKVFStreamWinTypes> in(New<TKVFStreamWinTypes>(&mem, ssSimpleStream));
      Owned<TPropertyHeader> header = NewOwned<TPropertyHeader>();
      Owned<TPicTextSoundCompositeSlideShowObject> o(New<TPicTextSoundCompositeSlideShowObject>());
      if (format != 0) {
        in->SetFileFormatVersion(format);
        if (!o->LoadFromKVFStreamV5(*in)) continue;
      } else if (!o->DoLoadFromKVFStreamV6(*in, *header)) {
        continue;
      }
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
      Owned<TPicTextSoundCompositeSlideShowObject> copy(New<TPicTextSoundCompositeSlideShowObject>());
      copy->InitHeader(*h);
      if (!copy->DoLoadFromKVFStreamV6(*back, *h) || copy->GetText() != o->GetText() ||
          copy->GetSoundFileNameRaw() != o->GetSoundFileNameRaw())
        std::abort();
    }
  } catch (...) {
    std::abort();  // every failure of the reader is an answer, never an exception
  }
}

}  // namespace qb::fuzz
