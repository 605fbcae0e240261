#pragma once
// Reads untrusted bytes as the record of a retired object class of an older document, through
// the converter registry as the list reader does. The first byte chooses the file format
// version, the second the stored class name; the rest is the record. A converter answers an
// object or nil and never raises; an object it answers saves in today's form. Anything else (a
// crash, a hang, a leak, an exception) is a fault.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "document/KVFDeserializer.h"
#include "document/SlideShow.h"
#include "streams/chunked/StreamBase.h"

namespace qb::fuzz {

inline constexpr const char* kRetiredClassNames[] = {"TSimpleVideoSlideShowObject", "TContainerSlideShowObject",
                                                     "TExtPicSlideShowObject", "TPicTextSoundCompositeSlideShowObject"};
inline constexpr int32_t kRetiredVersions[] = {0x300, 0x301, 0x302, 0x306, 0x307, 0x308, 0x309, 0x30A};

inline void RunRetiredRecordReaders(const uint8_t* data, std::size_t size) {
  if (size < 2) return;
  try {
    TMemoryStream mem;
    if (size > 2) mem.WriteBuffer(data + 2, static_cast<int32_t>(size - 2));
    mem.SetPosition(0);
    Owned<TKVFStreamWinTypes> in(New<TKVFStreamWinTypes>(&mem, ssSimpleStream));
    in->SetFormat(KFD_FORMAT);
    in->SetFileFormatVersion(kRetiredVersions[data[0] % std::size(kRetiredVersions)]);
    bool found = false;
    TObject* made = DeserializeRetired(kRetiredClassNames[data[1] % std::size(kRetiredClassNames)], *in, nullptr, found);
    if (!made) return;
    Owned<TObject> object(made);
    auto* converted = dynamic_cast<TSlideShowObject*>(made);
    if (!converted) std::abort();
    TMemoryStream again;
    Owned<TKVFStreamWinTypes> out(New<TKVFStreamWinTypes>(&again, ssSimpleStream));
    if (!converted->SaveToKVFStream(*out)) std::abort();
  } catch (...) {
    std::abort();  // every failure of a converter is an answer, never an exception
  }
}

}  // namespace qb::fuzz
