#pragma once
// Bytes built by hand for golden and damaged-input tests: little-endian values, raw text, the
// chunked stream's strings, sub-chunks, chunks and file header. B().I32(47).Chars("CHNK")...
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <string_view>
#include <vector>

namespace qb::test {

using Bytes = std::vector<uint8_t>;

class ByteBuilder {
 public:
  Bytes v;

  ByteBuilder& U8(uint8_t x) {
    v.push_back(x);
    return *this;
  }
  ByteBuilder& I32(int64_t x) { return LittleEndian(static_cast<uint64_t>(x), 4); }
  ByteBuilder& I64(int64_t x) { return LittleEndian(static_cast<uint64_t>(x), 8); }
  ByteBuilder& F32(float x) {
    uint32_t u;
    std::memcpy(&u, &x, 4);
    return LittleEndian(u, 4);
  }
  ByteBuilder& F64(double x) {
    uint64_t u;
    std::memcpy(&u, &x, 8);
    return LittleEndian(u, 8);
  }
  // The characters as they are, without a length.
  ByteBuilder& Chars(std::string_view s) {
    // resize and copy rather than insert: GCC 12 at -O2 warns falsely (stringop-overflow) on
    // a vector insert of a character range.
    const std::size_t at = v.size();
    v.resize(at + s.size());
    if (!s.empty()) std::memcpy(v.data() + at, s.data(), s.size());
    return *this;
  }
  ByteBuilder& Raw(std::initializer_list<uint8_t> xs) {
    v.insert(v.end(), xs.begin(), xs.end());
    return *this;
  }
  ByteBuilder& Raw(const Bytes& b) {
    v.insert(v.end(), b.begin(), b.end());
    return *this;
  }
  // A string of the chunked stream: its byte length with the mark, the UTF-8 mark, the bytes.
  ByteBuilder& Str(std::string_view s) { return I32(static_cast<int64_t>(s.size()) + 3).Raw({0xEF, 0xBB, 0xBF}).Chars(s); }
  // A string of the older layout: its byte length, the bytes.
  ByteBuilder& AnsiStr(std::string_view s) { return I32(static_cast<int64_t>(s.size())).Chars(s); }
  // An unversioned sub-chunk around the bytes of inner.
  ByteBuilder& Sub(const ByteBuilder& inner) { return I32(static_cast<int64_t>(inner.v.size()) + 4).Raw(inner.v); }
  // A chunk of the type around the bytes of inner.
  ByteBuilder& Chunk(uint32_t type, const ByteBuilder& inner) {
    return Chars("CHNK").I32(type).I32(static_cast<int64_t>(inner.v.size()) + 12).Raw(inner.v);
  }
  // The 32-byte file header of the chunked stream.
  ByteBuilder& Header(int32_t size32, int32_t version, int32_t format, int32_t numChunks, int32_t ffv, int64_t size) {
    return Chars("KVRF").I32(size32).I32(version).I32(format).I32(numChunks).I32(ffv).I64(size);
  }
  operator Bytes() const { return v; }

 private:
  ByteBuilder& LittleEndian(uint64_t x, int n) {
    for (int i = 0; i < n; ++i) v.push_back(static_cast<uint8_t>(x >> (8 * i)));
    return *this;
  }
};

using B = ByteBuilder;

}  // namespace qb::test
