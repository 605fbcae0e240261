// Writes the program's built-in movement-path presets, one file per movement-path transition,
// into the folder given as the only argument; the build embeds them as RCDATA resources named
// after the file (the transition's class name, upper-cased by the resource store).
//
// A preset is a chunked-stream file of format 0xF02, version 256, with chunk 256 (movement path)
// and chunk 257 (panning path). Each chunk holds a sub-chunk with the reference rectangle
// 0, 0, 1, 1 and a sub-chunk with the track record. The built-in presets keep the older track
// layout: count, the marker "TTimeRectValue", then per key frame Int32 time in milliseconds, a
// value-type byte, Int32 X and Y in millionths and a sub-chunk with Int32 width and height in
// millionths (-1: size not set) and the stretch mode byte.
//
// This program depends on nothing of the project, so that it builds and runs on the build host
// whatever the project's own build settings are.
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

struct Key {
  int32_t Time;  // milliseconds
  double X, Y;   // centre, fractions of the picture area
  double W, H;   // size; -1: take the previous key frame's size
};

struct Preset {
  const char* Name;
  std::vector<Key> Movement;
};

constexpr double kUnset = -1;

// Every key frame is smooth, with the stretch mode "keep the aspect ratio", and no angle.
const std::vector<Preset> kPresets = {
    {"TMoveCircle3DTransitionPlugin",
     {{0, 0.875, 0.5, 0.250426, 0.25},
      {2000, 0.5, 0.369298, 0.1, 0.1},
      {4000, 0.125, 0.5, 0.250426, 0.25},
      {6000, 0.5, 0.65, 0.3, 0.3},
      {8000, 0.875, 0.5, 0.25, 0.25},
      {10000, 0.5, 0.369298, 0.2, 0.2},
      {12000, 0.5, 0.5, 1, 1}}},
    {"TMoveCircleTransitionPlugin",
     {{0, 0.5, 0.125, 0.25, 0.25},
      {2000, 0.875, 0.5, kUnset, kUnset},
      {4000, 0.5, 0.875, kUnset, kUnset},
      {6000, 0.125, 0.5, kUnset, kUnset},
      {8000, 0.5, 0.5, 1, 1}}},
    {"TMoveFromTopLeftTransitionPlugin", {{0, -0.5, -0.5, 1, 1}, {2000, 0.5, 0.5, 1, 1}}},
    {"TMoveZoomPopupTransitionPlugin",
     {{0, 0.50025, 0.500241, 0.001, 0.001}, {1000, 0.499819, 0.5, 1.2, 1.2}, {2000, 0.50025, 0.500241, 1, 1}}},
};

// The whole picture, shown throughout.
const std::vector<Key> kPanning = {{0, 0.5, 0.5, 1, 1}};

constexpr uint8_t kSmooth = 0;
constexpr uint8_t kStretchRatio = 1;

class Writer {
 public:
  std::vector<uint8_t> Bytes;

  void Raw(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    Bytes.insert(Bytes.end(), b, b + n);
  }
  void U8(uint8_t v) { Bytes.push_back(v); }
  void I32(int32_t v) { Raw(&v, 4); }  // the build host is little-endian, as the format
  void I64(int64_t v) { Raw(&v, 8); }
  void F64(double v) { Raw(&v, 8); }
  void Str(const std::string& s) {
    I32(static_cast<int32_t>(s.size() + 3));
    U8(0xEF), U8(0xBB), U8(0xBF);
    Raw(s.data(), s.size());
  }
  // Length-prefixed blocks whose length is patched when they end.
  size_t BeginSub() {
    const size_t at = Bytes.size();
    I32(0);
    return at;
  }
  void EndSub(size_t at) { Patch(at, static_cast<int32_t>(Bytes.size() - at)); }
  size_t BeginChunk(uint32_t type) {
    const size_t at = Bytes.size();
    Raw("CHNK", 4);
    Raw(&type, 4);
    I32(0);
    return at;
  }
  void EndChunk(size_t at) { Patch(at + 8, static_cast<int32_t>(Bytes.size() - at)); }
  void Patch(size_t at, int32_t v) { std::memcpy(&Bytes[at], &v, 4); }
};

int32_t Millionths(double v) { return v == kUnset ? -1 : static_cast<int32_t>(std::lround(v * 1000000.0)); }

void WritePath(Writer& w, const std::vector<Key>& keys) {
  size_t sub = w.BeginSub();
  for (double v : {0.0, 0.0, 1.0, 1.0}) w.F64(v);
  w.EndSub(sub);
  sub = w.BeginSub();
  w.I32(static_cast<int32_t>(keys.size()));
  w.Str("TTimeRectValue");
  for (const Key& k : keys) {
    w.I32(k.Time);
    w.U8(kSmooth);
    w.I32(Millionths(k.X));
    w.I32(Millionths(k.Y));
    const size_t size = w.BeginSub();
    w.I32(Millionths(k.W));
    w.I32(Millionths(k.H));
    w.U8(kStretchRatio);
    w.EndSub(size);
  }
  w.EndSub(sub);
}

std::vector<uint8_t> PresetFile(const Preset& p) {
  Writer w;
  w.Raw("KVRF", 4);
  w.I32(0);            // size, patched below
  w.I32(0x00010002);   // header version
  w.I32(0xF02);        // format: movement paths
  w.I32(2);            // chunks
  w.I32(0x100);        // file-format version
  w.I64(0);            // 64-bit size, patched below
  size_t c = w.BeginChunk(256);
  WritePath(w, p.Movement);
  w.EndChunk(c);
  c = w.BeginChunk(257);
  WritePath(w, kPanning);
  w.EndChunk(c);
  const int64_t size = static_cast<int64_t>(w.Bytes.size());
  w.Patch(4, static_cast<int32_t>(size));
  std::memcpy(&w.Bytes[24], &size, 8);
  return w.Bytes;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: %s <output folder>\n", argv[0]);
    return 2;
  }
  for (const Preset& p : kPresets) {
    const std::string path = std::string(argv[1]) + "/" + p.Name + ".bin";
    const std::vector<uint8_t> bytes = PresetFile(p);
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f) {
      std::perror(path.c_str());
      return 1;
    }
    const bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (std::fclose(f) != 0 || !ok) {
      std::fprintf(stderr, "%s: write failed\n", path.c_str());
      return 1;
    }
  }
  return 0;
}
