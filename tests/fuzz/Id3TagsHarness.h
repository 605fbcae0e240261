#pragma once
// Reads untrusted bytes as the start and the end of a sound file with the ID3 reader, resolves
// every tag's value and stores the tags in the chunked stream and reads them back. Nothing may
// crash, hang, raise or read outside the data.
#include <cstddef>
#include <cstdint>
#include <vector>

#include "media/sound/SoundTags.h"
#include "platform/sound/detail/Id3Tags.h"
#include "streams/chunked/StreamBase.h"

namespace qb::fuzz {

inline void RunId3Tags(const uint8_t* Data, size_t Size) {
  // Copies without slack so that the sanitizers see any read past the end.
  std::vector<uint8_t> head(Data, Data + Size);
  std::vector<snd::detail::Id3Tag> tags = snd::detail::ReadId3v2Tags(head.data(), head.size());
  std::vector<snd::detail::Id3Tag> v1 = snd::detail::ReadId3v1Tags(head.data(), head.size());
  tags.insert(tags.end(), v1.begin(), v1.end());
  TSoundTagData data;
  for (const auto& t : tags) {
    snd::Tag tag;
    tag.type = t.TagType;
    tag.datatype = t.DataType;
    tag.name = t.Name.c_str();
    tag.data = t.Data.data();
    tag.datalen = static_cast<uint32_t>(t.Data.size());
    TFMODSoundTagCategory* c = data.TagCategories()->Find(t.TagType == 1 ? "ID3v1" : "ID3v2");
    if (!c) {
      c = New<TFMODSoundTagCategory>();
      c->FName = t.TagType == 1 ? "ID3v1" : "ID3v2";
      data.TagCategories()->Add(c);
    }
    auto* item = New<TFMODSoundTag>();
    item->FName = t.Name;
    item->FValue = TSoundTagData::ResolveTag(tag);
    c->Tags()->Add(item);
  }
  TMemoryStream ms;
  {
    Owned<TKVFStream> w(New<TKVFStream>(&ms, ssSimpleStream));
    (void)data.SaveToStream(w.get());
  }
  ms.SetPosition(0);
  Owned<TKVFStream> r(New<TKVFStream>(&ms, ssSimpleStreamReadOnly));
  TSoundTagData back;
  (void)back.LoadFromStream(r.get());
  // The same bytes as a tag record.
  TMemoryStream raw;
  raw.WriteBuffer(Data, static_cast<int32_t>(Size));
  raw.SetPosition(0);
  Owned<TKVFStream> rr(New<TKVFStream>(&raw, ssSimpleStreamReadOnly));
  TSoundTagData any;
  (void)any.LoadFromStream(rr.get());
}

}  // namespace qb::fuzz
