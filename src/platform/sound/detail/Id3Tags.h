#pragma once
// Our own reader of ID3 tags: ID3v1 (and v1.1 with its track number) at the end of a file and
// ID3v2 (versions 2.2, 2.3 and 2.4) at its start. It reads untrusted bytes: every length is
// checked against the data, sizes are bounded, and damaged tags end reading without an error.
#include <cstdint>
#include <string>
#include <vector>

namespace qb::snd::detail {

// One tag as the sound layer reports it (tag type and data type use the layer's numbering).
struct Id3Tag {
  int32_t TagType = 0;   // 1 ID3v1, 2 ID3v2
  int32_t DataType = 0;  // 0 binary, 1 integer, 3 8-bit text, 4 UTF-16LE, 5 UTF-16BE, 6 UTF-8
  std::string Name;
  // Texts end with their terminating zero (two zero bytes for UTF-16).
  std::vector<uint8_t> Data;
};

// The largest ID3v2 tag read (bigger tags are skipped whole).
inline constexpr uint32_t ID3V2_MAX_TAG_SIZE = 16u << 20;

// The ID3v2 tag in Head (the first bytes of a file: the 10-byte header and Size bytes); the
// ID3v1 tag in Tail (the last 128 bytes of a file, or fewer when the file is shorter).
std::vector<Id3Tag> ReadId3v2Tags(const uint8_t* Head, size_t Size);
std::vector<Id3Tag> ReadId3v1Tags(const uint8_t* Tail, size_t Size);
// The total size of the ID3v2 tag a 10-byte header announces (header, body and footer), 0
// when Header is no ID3v2 header.
uint32_t Id3v2TagSize(const uint8_t* Header, size_t Size);

}  // namespace qb::snd::detail
