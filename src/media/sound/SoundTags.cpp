/*
 * Reads the tags of an MP3 file by opening it on a short-lived sound system of its own, turns each
 * wanted tag into UTF-8 text and files it under a category chosen by tag type. Ownership runs from
 * the top down: the data object holds the categories, a category its tag list, a list its tags.
 * Saving and loading walk this tree in the same order with nested sub-chunks, so a writer and its
 * reader must change together. Exceptions become a false result at the level where they are
 * caught, and a load that fails half-way leaves what it has read so far in the tree.
 */
#include "media/sound/SoundTags.h"

#include <algorithm>
#include <array>
#include <charconv>
#include <cstring>

#include "core/TextCodec.h"
#include "media/sound/SoundSystem.h"
#include "media/sound/Sounds.h"
#include "platform/FilePaths.h"

namespace qb {

namespace {

// The index is the genre number, so the order must not change: 0 is "Blues", 17 is "Rock". The
// last entry, 126, doubles as the answer for numbers outside the table.
constexpr std::array<const char*, 127> kGenres = {
    "Blues", "Classic Rock", "Country", "Dance", "Disco", "Funk", "Grunge", "Hip-Hop", "Jazz", "Metal",
    "New Age", "Oldies", "Other", "Pop", "R&B", "Rap", "Reggae", "Rock", "Techno", "Industrial",
    "Alternative", "Ska", "Death Metal", "Pranks", "Soundtrack", "Euro-Techno", "Ambient", "Trip-Hop", "Vocal",
    "Jazz+Funk", "Fusion", "Trance", "Classical", "Instrumental", "Acid", "House", "Game", "Sound Clip", "Gospel",
    "Noise", "AlternRock", "Bass", "Soul", "Punk", "Space", "Meditative", "Instrumental Pop", "Instrumental Rock",
    "Ethnic", "Gothic", "Darkwave", "Techno-Industrial", "Electronic", "Pop-Folk", "Eurodance", "Dream",
    "Southern Rock", "Comedy", "Cult", "Gangsta", "Top 40", "Christian Rap", "Pop/Funk", "Jungle",
    "Native American", "Cabaret", "New Wave", "Psychadelic", "Rave", "Showtunes", "Trailer", "Lo-Fi", "Tribal",
    "Acid Punk", "Acid Jazz", "Polka", "Retro", "Musical", "Rock & Roll", "Hard Rock", "Folk", "Folk-Rock",
    "National Folk", "Swing", "Fast Fusion", "Bebob", "Latin", "Revival", "Celtic", "Bluegrass", "Avantgarde",
    "Gothic Rock", "Progressive Rock", "Psychedelic Rock", "Symphonic Rock", "Slow Rock", "Big Band", "Chorus",
    "Easy Listening", "Acoustic", "Humour", "Speech", "Chanson", "Opera", "Chamber Music", "Sonata", "Symphony",
    "Booty Bass", "Primus", "Porn Groove", "Satire", "Slow Jam", "Club", "Tango", "Samba", "Folklore", "Ballad",
    "Power Ballad", "Rhythmic Soul", "Freestyle", "Duet", "Punk Rock", "Drum Solo", "Acapella", "Euro-House",
    "Dance Hall", "none"};

// The UTF-16 text up to its zero (or the data's end), in the given byte order.
std::u16string Utf16Text(const uint8_t* p, size_t n, bool BigEndian) {
  std::u16string s;
  // Testing i + 1 drops an odd last byte: with n = 5 only the pairs at 0 and 2 are read. With n =
  // 0 the pointer, which may then be null, is not touched.
  for (size_t i = 0; i + 1 < n; i += 2) {
    // The bytes 00 41 give 0x0041 ("A") in big-endian order, but 0x4100 in little-endian order.
    const char16_t c = BigEndian ? static_cast<char16_t>((p[i] << 8) | p[i + 1])
                                 : static_cast<char16_t>(p[i] | (p[i + 1] << 8));
    if (c == 0) break;
    s.push_back(c);
  }
  return s;
}

// The bytes up to the first zero, with n as the bound for data that has no terminator. Nothing is
// converted here; the caller knows the encoding.
std::string ByteText(const uint8_t* p, size_t n) {
  size_t len = 0;
  while (len < n && p[len] != 0) ++len;
  return std::string(reinterpret_cast<const char*>(p), len);
}

// Every level of the stream form sits in its own sub-chunk, skipped to its end when read.
template <class F>
bool InSubChunk(IKVFStream* KVF, F&& Write) {
  try {
    KVF->BeginSubChunk(0);
    const bool ok = Write();
    // A false from Write is no exception, so the sub-chunk is still closed and the enclosing
    // levels keep their nesting.
    KVF->EndSubChunk();
    return ok;
  } catch (const Exception&) {
    return false;
  }
}
template <class F>
bool ReadSubChunk(IKVFStream* KVF, F&& Read) {
  try {
    KVF->BeginReadSubChunk();
    const bool ok = Read();
    // Moves behind the sub-chunk even when Read stopped early or left fields unread, so the next
    // sibling starts at the right place.
    KVF->SkipSubChunk();
    return ok;
  } catch (const Exception&) {
    return false;
  }
}

}  // namespace

// ---- TFMODSoundTag --------------------------------------------------------------------------

bool TFMODSoundTag::SaveToStream(IKVFStream* KVF) {
  return InSubChunk(KVF, [&] {
    KVF->WriteString(FName);
    KVF->WriteString(FValue);
    // Four raw bytes, read back with the same size by LoadFromStream; the width of FCategory is
    // therefore part of the stream form.
    KVF->WriteData(&FCategory, 4);
    return true;
  });
}

bool TFMODSoundTag::LoadFromStream(IKVFStream* KVF) {
  return ReadSubChunk(KVF, [&] {
    FName = KVF->ReadString();
    FValue = KVF->ReadString();
    KVF->ReadData(&FCategory, 4);
    return true;
  });
}

// ---- lists ----------------------------------------------------------------------------------

bool TFMODSoundTags::SaveToStream(IKVFStream* KVF) {
  return InSubChunk(KVF, [&] {
    KVF->WriteInteger(Count());
    bool ok = true;
    // The save stands to the left of && so that it runs for every element. The other way round,
    // the first failure would leave fewer elements in the stream than the count written above.
    for (int32_t i = 0; i < Count(); ++i) ok = GetItem(i)->SaveToStream(KVF) && ok;
    return ok;
  });
}

bool TFMODSoundTags::LoadFromStream(IKVFStream* KVF) {
  return ReadSubChunk(KVF, [&] {
    // A count of zero or less reads no elements and still answers true.
    const int32_t n = KVF->ReadInteger();
    bool ok = true;
    for (int32_t i = 0; i < n; ++i) {
      auto* t = New<TFMODSoundTag>();
      // The list takes the tag before it is filled, so a failed load leaves no tag without an
      // owner.
      Add(t);
      // Each element consumes at least its sub-chunk header; a damaged count ends with the data.
      if (!t->LoadFromStream(KVF)) return false;
    }
    return ok;
  });
}

TFMODSoundTagCategory::TFMODSoundTagCategory() : FTags(New<TFMODSoundTags>()) {}

TFMODSoundTagCategory::~TFMODSoundTagCategory() { FreeAndNil(FTags); }

bool TFMODSoundTagCategory::SaveToStream(IKVFStream* KVF) {
  return InSubChunk(KVF, [&] {
    KVF->WriteString(FName);
    return FTags->SaveToStream(KVF);
  });
}

bool TFMODSoundTagCategory::LoadFromStream(IKVFStream* KVF) {
  return ReadSubChunk(KVF, [&] {
    FName = KVF->ReadString();
    return FTags->LoadFromStream(KVF);
  });
}

// Compares names exactly, upper and lower case included. Loading from a stream does not check for
// duplicate names; of two equal ones the first is found.
TFMODSoundTagCategory* TFModSoundTagCategories::Find(const std::string& Name) const {
  for (int32_t i = 0; i < Count(); ++i) {
    if (GetItem(i)->FName == Name) return GetItem(i);
  }
  return nullptr;
}

bool TFModSoundTagCategories::SaveToStream(IKVFStream* KVF) {
  return InSubChunk(KVF, [&] {
    KVF->WriteInteger(Count());
    bool ok = true;
    for (int32_t i = 0; i < Count(); ++i) ok = GetItem(i)->SaveToStream(KVF) && ok;
    return ok;
  });
}

bool TFModSoundTagCategories::LoadFromStream(IKVFStream* KVF) {
  return ReadSubChunk(KVF, [&] {
    const int32_t n = KVF->ReadInteger();
    for (int32_t i = 0; i < n; ++i) {
      auto* c = New<TFMODSoundTagCategory>();
      Add(c);
      // One unreadable category ends the load; those before it, and the partly read one, stay in
      // the list.
      if (!c->LoadFromStream(KVF)) return false;
    }
    return true;
  });
}

// ---- TSoundTagData --------------------------------------------------------------------------

TSoundTagData::TSoundTagData() : FTagCategories(New<TFModSoundTagCategories>()) {}

TSoundTagData::~TSoundTagData() { FreeAndNil(FTagCategories); }

// Judges by the name alone, without opening the file: "Song.mp3" passes, "song.wav" does not.
bool TSoundTagData::CanLoadTagsFromFile(const std::string& FileName) {
  return platform::UpperCaseAscii(platform::ExtractFileExt(FileName)) == ".MP3";
}

std::string TSoundTagData::Id3v1GenreToString(int32_t Genre) {
  // Keeps the index inside the table: -1 and 200 both end at 126 and answer "none".
  if (Genre < 0 || Genre > 126) Genre = 126;
  return kGenres[static_cast<size_t>(Genre)];
}

std::string TSoundTagData::ResolveTag(const snd::Tag& Tag) {
  const auto* p = static_cast<const uint8_t*>(Tag.data);
  // Missing data counts as zero bytes, so the branches below need no null test of their own.
  const size_t n = p ? Tag.datalen : 0;
  if (Tag.type == snd::TAGTYPE_ID3V1 && Tag.name && std::strcmp(Tag.name, "Genre") == 0) {
    const std::string digits = Utf16ToUtf8(Utf16Text(p, n, false));
    int32_t genre = 126;
    // The whole text has to be a number: "17" gives "Rock", while "17a" stops at the "a" and is
    // turned into 126 below.
    const auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), genre);
    // A text that is no number names no genre.
    if (ec != std::errc() || end != digits.data() + digits.size()) genre = 126;
    return Id3v1GenreToString(genre);
  }
  switch (Tag.datatype) {
    case snd::TAGDATATYPE_INT: {
      if (n < 4) return {};
      int32_t v;
      // Copied bytewise, because the tag's data need not be aligned for a 32-bit value.
      std::memcpy(&v, p, 4);
      return std::to_string(v);
    }
    case snd::TAGDATATYPE_FLOAT: {
      if (n < 4) return {};
      float v;
      std::memcpy(&v, p, 4);
      char buf[32];
      // Writes the shortest text that reads back as the same float, independent of the locale; 0.5
      // becomes "0.5". That fits well within 32 characters.
      const auto r = std::to_chars(buf, buf + sizeof buf, v);
      return std::string(buf, r.ptr);
    }
    case snd::TAGDATATYPE_STRING:
      return AnsiToUtf8(ByteText(p, n));
    case snd::TAGDATATYPE_STRING_UTF16:
      return Utf16ToUtf8(Utf16Text(p, n, false));
    case snd::TAGDATATYPE_STRING_UTF16BE:
      // Big-endian UTF-16 is decoded as well (it is not left empty).
      return Utf16ToUtf8(Utf16Text(p, n, true));
    case snd::TAGDATATYPE_STRING_UTF8:
      return Utf8Repair(ByteText(p, n));
    default:
      return {};
  }
}

bool TSoundTagData::LoadSoundTagsFromFile(const std::string& FileName, const std::vector<int32_t>& TagTypes) {
  if (!CanLoadTagsFromFile(FileName)) return false;
  try {
    Ref<ISoundSystem> system;
    CreateAndInitializeSoundSystem(false, snd::OUTPUT_NOSOUND, 0, 0, 0, 0, 1, {}, 0, nullptr, system);
    // Initialize's result is not kept above, so these two tests decide whether the system can be
    // used.
    if (!system || !system->Initialized()) return false;
    // Declared after the system and so destroyed before it, while this reference to the system
    // still exists.
    Owned<TSlideShowSound> sound(New<TSlideShowSound>());
    if (!sound->InitSound(system.get(), FileName, true, true, true, false) || !sound->Handle()) {
      sound->FreeSound();
      return false;
    }
    {
      Ref<IFMODRef> ref = sound->FMOD();
      TFMODLock lock(ref.get());
      TFMODEx* fmod = lock.FMod();
      // The old tags go only after the new file has been opened; a file that cannot be opened
      // leaves them as they were.
      FTagCategories->Clear();
      int32_t count = 0;
      int32_t updated = 0;
      fmod->FMOD_Sound_GetNumTags(sound->Handle(), &count, &updated);
      for (int32_t i = 0; i < count; ++i) {
        snd::Tag tag;
        // The null name asks the layer for the tag by index alone. A tag it refuses is skipped and
        // the rest are still read.
        if (fmod->FMOD_Sound_GetTag(sound->Handle(), nullptr, i, &tag) != FMOD_OK) continue;
        // An empty TagTypes matches nothing, which leaves no categories but still answers true.
        if (std::find(TagTypes.begin(), TagTypes.end(), tag.type) == TagTypes.end()) continue;
        const std::string category = tag.type == snd::TAGTYPE_ID3V1   ? "ID3v1"
                                     : tag.type == snd::TAGTYPE_ID3V2 ? "ID3v2"
                                                                      : "";
        // A category is made when its first tag turns up, so none is created empty. Other tag
        // types than the two named above share one category, and FCategory still tells them apart.
        TFMODSoundTagCategory* c = FTagCategories->Find(category);
        if (!c) {
          c = New<TFMODSoundTagCategory>();
          c->FName = category;
          FTagCategories->Add(c);
        }
        auto* t = New<TFMODSoundTag>();
        t->FCategory = tag.type;
        // Name and value become strings of their own here, since the sound they came from is freed
        // below.
        t->FName = tag.name ? tag.name : "";
        t->FValue = ResolveTag(tag);
        c->Tags()->Add(t);
      }
    }
    sound->FreeSound();
    return true;
  } catch (const Exception&) {
    return false;
  }
}

bool TSoundTagData::SaveToStream(IKVFStream* KVF) {
  // Adds one more sub-chunk around the one the categories open themselves; LoadFromStream enters
  // the same two levels.
  return InSubChunk(KVF, [&] { return FTagCategories->SaveToStream(KVF); });
}

bool TSoundTagData::LoadFromStream(IKVFStream* KVF) {
  // The categories' own load only appends, so without this a second load would keep the old
  // entries next to the new.
  FTagCategories->Clear();
  return ReadSubChunk(KVF, [&] { return FTagCategories->LoadFromStream(KVF); });
}

}  // namespace qb
