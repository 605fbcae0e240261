/*
 * Turns the raw bytes of ID3 metadata into a flat list of Id3Tag values, each with a tag type, a
 * data type, a name and its bytes. Id3v2TagSize checks a leading header and gives the tag's full
 * extent; ReadId3v2Tags relies on that check, then walks the frames and passes text frames to
 * TextFrame. ReadId3v1Tags works on its own from the last 128 bytes of its buffer. No state is
 * kept between calls, and the results own copies of their data.
 */
#include "platform/sound/detail/Id3Tags.h"

#include <algorithm>
#include <cstring>

namespace qb::snd::detail {

namespace {

constexpr int32_t kId3v1 = 1;
constexpr int32_t kId3v2 = 2;
constexpr int32_t kBinary = 0;
constexpr int32_t kInteger = 1;
constexpr int32_t kString = 3;
constexpr int32_t kUtf16 = 4;
constexpr int32_t kUtf16BE = 5;
constexpr int32_t kUtf8 = 6;

// Joins four bytes of seven bits each, ignoring every top bit: 00 00 02 01 gives 2 * 128 + 1 =
// 257.
uint32_t SyncSafe(const uint8_t* p) {
  return (uint32_t(p[0] & 0x7F) << 21) | (uint32_t(p[1] & 0x7F) << 14) | (uint32_t(p[2] & 0x7F) << 7) |
         uint32_t(p[3] & 0x7F);
}
uint32_t BigEndian(const uint8_t* p, int Bytes) {
  uint32_t v = 0;
  for (int i = 0; i < Bytes; ++i) v = (v << 8) | p[i];
  return v;
}

// Removes the unsynchronisation scheme: every 0xFF 0x00 becomes 0xFF.
std::vector<uint8_t> Resync(const uint8_t* p, size_t n) {
  std::vector<uint8_t> out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) {
    out.push_back(p[i]);
    // Only one zero is dropped per 0xFF, so FF 00 00 becomes FF 00; a 0xFF in last place is kept.
    if (p[i] == 0xFF && i + 1 < n && p[i + 1] == 0x00) ++i;
  }
  return out;
}

bool ValidFrameId(const uint8_t* p, int Len) {
  for (int i = 0; i < Len; ++i) {
    const bool ok = (p[i] >= 'A' && p[i] <= 'Z') || (p[i] >= '0' && p[i] <= '9');
    if (!ok) return false;
  }
  return true;
}

// A text frame's content: the encoding byte decides the data type; a byte-order mark is
// removed (a big-endian mark makes the text big-endian) and the text ends with its zero.
Id3Tag TextFrame(std::string Name, const uint8_t* p, size_t n) {
  Id3Tag t;
  t.TagType = kId3v2;
  t.Name = std::move(Name);
  // Without even an encoding byte, the frame still yields an empty, terminated string.
  if (n == 0) {
    t.DataType = kString;
    t.Data = {0};
    return t;
  }
  const uint8_t enc = p[0];
  ++p;
  --n;
  switch (enc) {
    case 1:
    case 2: {
      t.DataType = enc == 2 ? kUtf16BE : kUtf16;
      if (n >= 2 && p[0] == 0xFF && p[1] == 0xFE) {
        t.DataType = kUtf16;
        p += 2;
        n -= 2;
      } else if (n >= 2 && p[0] == 0xFE && p[1] == 0xFF) {
        t.DataType = kUtf16BE;
        p += 2;
        n -= 2;
      }
      // An odd last byte cannot form a UTF-16 unit, so it is dropped before the two-byte
      // terminator is added. For example, 01 FF FE 41 00 ends as 41 00 00 00 with type kUtf16.
      n &= ~size_t{1};
      t.Data.assign(p, p + n);
      t.Data.push_back(0);
      t.Data.push_back(0);
      return t;
    }
    case 3:
      t.DataType = kUtf8;
      break;
    default:
      t.DataType = kString;
      break;
  }
  t.Data.assign(p, p + n);
  t.Data.push_back(0);
  return t;
}

}  // namespace

// Answers 0 when the bytes do not start a version 2.2 to 2.4 tag. The stored size leaves out the
// 10-byte header and the optional 10-byte footer of 2.4, so a stored 257 gives 267, or 277 with a
// footer.
uint32_t Id3v2TagSize(const uint8_t* Header, size_t Size) {
  if (Size < 10 || std::memcmp(Header, "ID3", 3) != 0) return 0;
  if (Header[3] < 2 || Header[3] > 4 || Header[3] == 0xFF || Header[4] == 0xFF) return 0;
  for (int i = 6; i < 10; ++i) {
    if (Header[i] & 0x80) return 0;
  }
  const bool footer = Header[3] == 4 && (Header[5] & 0x10) != 0;
  return 10 + SyncSafe(Header + 6) + (footer ? 10 : 0);
}

std::vector<Id3Tag> ReadId3v2Tags(const uint8_t* Head, size_t Size) {
  std::vector<Id3Tag> tags;
  const uint32_t total = Id3v2TagSize(Head, Size);
  if (total == 0) return tags;
  const int version = Head[3];
  const uint8_t flags = Head[5];
  // Head may hold only the start of the tag, so the body is cut to what is there. Size - 10 cannot
  // wrap, because the size check above refuses fewer than 10 bytes.
  const size_t bodySize = std::min<size_t>(SyncSafe(Head + 6), Size - 10);
  std::vector<uint8_t> body(Head + 10, Head + 10 + bodySize);
  // Version 2.2 and 2.3 unsynchronise the whole tag; 2.4 marks it per frame.
  if ((flags & 0x80) && version < 4) body = Resync(body.data(), body.size());
  size_t pos = 0;
  if (flags & 0x40) {
    if (version == 3 && body.size() >= 4) {
      // The 2.3 size does not count its own four bytes, while the 2.4 size below does. A damaged
      // size that lands past the body just keeps the frame loop from running.
      pos = 4 + static_cast<size_t>(BigEndian(body.data(), 4));
    } else if (version == 4 && body.size() >= 4) {
      pos = SyncSafe(body.data());
    }
    // Version 2.2 has no extended header (the bit meant compression): the tag is not read.
    if (version == 2) return tags;
  }
  const int idLen = version == 2 ? 3 : 4;
  const size_t headerLen = version == 2 ? 6 : 10;
  while (pos + headerLen <= body.size()) {
    const uint8_t* h = body.data() + pos;
    if (h[0] == 0 || !ValidFrameId(h, idLen)) break;  // padding or damage
    uint32_t frameSize = 0;
    uint16_t frameFlags = 0;
    if (version == 2) {
      frameSize = BigEndian(h + 3, 3);
    } else if (version == 3) {
      frameSize = BigEndian(h + 4, 4);
      frameFlags = static_cast<uint16_t>(BigEndian(h + 8, 2));
    } else {
      frameSize = SyncSafe(h + 4);
      frameFlags = static_cast<uint16_t>(BigEndian(h + 8, 2));
    }
    pos += headerLen;
    // The loop condition keeps pos within the body, so the subtraction cannot wrap. A frame that
    // runs past the end stops the walk, and the tags found so far are kept.
    if (frameSize > body.size() - pos) break;
    std::string id(reinterpret_cast<const char*>(h), static_cast<size_t>(idLen));
    const uint8_t* data = body.data() + pos;
    size_t n = frameSize;
    // Moved on before the frame is examined, so each continue below skips to the next frame
    // instead of reading this one again.
    pos += frameSize;

    bool readable = true;
    // Declared outside the branch that fills it, since data may point into it until the bytes are
    // copied into a tag.
    std::vector<uint8_t> resynced;
    if (version == 3) {
      // Compressed or encrypted frames are kept as they are.
      readable = (frameFlags & 0x00C0) == 0;
      if (frameFlags & 0x0020) {  // grouping identity byte
        if (n < 1) continue;
        ++data;
        --n;
      }
    } else if (version == 4) {
      readable = (frameFlags & 0x000C) == 0;
      if (frameFlags & 0x0040) {  // grouping identity byte
        if (n < 1) continue;
        ++data;
        --n;
      }
      if (frameFlags & 0x0001) {  // data length indicator
        if (n < 4) continue;
        data += 4;
        n -= 4;
      }
      // Undone after the extra header bytes are stripped; the tag-wide flag applies it to every
      // 2.4 frame.
      if ((frameFlags & 0x0002) || (flags & 0x80)) {
        resynced = Resync(data, n);
        data = resynced.data();
        n = resynced.size();
      }
    }
    // User-defined text frames (TXX, TXXX) hold a description as well as a value, so they stay
    // binary, as do frames that cannot be read as text.
    if (readable && id[0] == 'T' && id != "TXX" && id != "TXXX") {
      tags.push_back(TextFrame(std::move(id), data, n));
    } else {
      Id3Tag t;
      t.TagType = kId3v2;
      t.DataType = kBinary;
      t.Name = std::move(id);
      t.Data.assign(data, data + n);
      tags.push_back(std::move(t));
    }
  }
  return tags;
}

std::vector<Id3Tag> ReadId3v1Tags(const uint8_t* Tail, size_t Size) {
  std::vector<Id3Tag> tags;
  if (Size < 128) return tags;
  // The tag is sought only at the very end of the buffer, so Tail must reach the end of the file.
  const uint8_t* p = Tail + Size - 128;
  if (std::memcmp(p, "TAG", 3) != 0) return tags;
  // Copies one fixed field up to its first zero or its full length, then adds a terminator. A
  // blank field still yields a tag, holding just the zero.
  auto text = [&](const char* Name, size_t At, size_t Len) {
    Id3Tag t;
    t.TagType = kId3v1;
    t.DataType = kString;
    t.Name = Name;
    size_t n = 0;
    while (n < Len && p[At + n] != 0) ++n;
    // Trailing blanks pad the fixed fields.
    while (n > 0 && p[At + n - 1] == ' ') --n;
    t.Data.assign(p + At, p + At + n);
    t.Data.push_back(0);
    tags.push_back(std::move(t));
  };
  text("Title", 3, 30);
  text("Artist", 33, 30);
  text("Album", 63, 30);
  text("Year", 93, 4);
  // Version 1.1 takes the last two comment bytes for a zero and a track number, which shortens the
  // comment to 28 bytes.
  const bool v11 = p[125] == 0 && p[126] != 0;
  text("Comment", 97, v11 ? 28 : 30);
  if (v11) {
    Id3Tag t;
    t.TagType = kId3v1;
    t.DataType = kInteger;
    t.Name = "Track";
    const int32_t track = p[126];
    t.Data.resize(4);
    // The track is stored as a four-byte integer in the machine's own byte order.
    std::memcpy(t.Data.data(), &track, 4);
    tags.push_back(std::move(t));
  }
  // The genre number as UTF-16 text.
  Id3Tag g;
  g.TagType = kId3v1;
  g.DataType = kUtf16;
  g.Name = "Genre";
  // Digits are ASCII, so a zero high byte makes each one UTF-16 little-endian: genre 17 becomes 31
  // 00 37 00, then 00 00.
  for (char c : std::to_string(static_cast<unsigned>(p[127]))) {
    g.Data.push_back(static_cast<uint8_t>(c));
    g.Data.push_back(0);
  }
  g.Data.push_back(0);
  g.Data.push_back(0);
  tags.push_back(std::move(g));
  return tags;
}

}  // namespace qb::snd::detail
