#pragma once
// Loads untrusted bytes as the record of a text object, in the current form and in the older one
// (a file of format 0x305). Loading answers true or false and never raises; a record that loaded
// saves again and its copy loads. Anything else (a crash, a hang, a leak, an exception) is a
// fault. The caller has the text-effect and path-generator classes registered.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "objects/TextSlideShowObject.h"
#include "streams/chunked/StreamBase.h"

namespace qb::fuzz {

inline void RunTextRecordReader(const uint8_t* data, std::size_t size) {
  try {
    for (bool older : {false, true}) {
      TMemoryStream mem;
      if (size > 0) mem.WriteBuffer(data, static_cast<int32_t>(size));
      mem.SetPosition(0);
      Owned<TKVFStreamWinTypes> in(New<TKVFStreamWinTypes>(&mem, ssSimpleStream));
      Owned<TPropertyHeader> header = NewOwned<TPropertyHeader>();
      Owned<TTextSlideShowObject> text(New<TTextSlideShowObject>());
      if (older) {
        in->SetFileFormatVersion(0x305);
        if (!text->LoadFromKVFStreamV5(*in)) continue;
      } else if (!text->DoLoadFromKVFStreamV6(*in, *header)) {
        continue;
      }
      TMemoryStream again;
      {
        Owned<TKVFStreamWinTypes> out(New<TKVFStreamWinTypes>(&again, ssSimpleStream));
        Owned<TPropertyHeader> h = NewOwned<TPropertyHeader>();
        if (!text->SaveToKVFStream(*out, *h)) std::abort();
      }
      again.SetPosition(0);
      Owned<TKVFStreamWinTypes> back(New<TKVFStreamWinTypes>(&again, ssSimpleStream));
      Owned<TPropertyHeader> h = NewOwned<TPropertyHeader>();
      Owned<TTextSlideShowObject> copy(New<TTextSlideShowObject>());
      if (!copy->DoLoadFromKVFStreamV6(*back, *h) || copy->GetText() != text->GetText()) std::abort();
    }
  } catch (...) {
    std::abort();  // every failure of the reader is an answer, never an exception
  }
}

}  // namespace qb::fuzz
