#pragma once
// Drives the chunked-stream reader over untrusted bytes the way content readers do. The input
// is a script and a stream: byte 0 tells how many script bytes follow (at most 63); each script
// byte picks the next reading step. Reading may fail only with the program's own exceptions;
// anything else (a crash, a hang, another exception, a huge allocation) is a fault.
#include <cstddef>
#include <cstdint>

#include "core/Exceptions.h"
#include "streams/chunked/KVFStream.h"

namespace qb::fuzz {

inline void WalkChunks(TKVFStream& s, int depth);

inline void Step(TKVFStream& s, uint8_t op, int depth) {
  TKVFChunkHeader h;
  int32_t version;
  switch (op % 16) {
    case 0: s.BeginReadChunk(h); break;
    case 1: s.SkipChunk(); break;
    case 2: s.BeginReadSubChunk(version); break;
    case 3: s.SkipSubChunk(); break;
    case 4: (void)s.ReadString(); break;
    case 5: (void)s.ReadAnsiString(); break;
    case 6: (void)s.ReadWidestring(); break;
    case 7: (void)s.ReadInteger(); break;
    case 8: (void)s.ReadExtended(); break;
    case 9: (void)s.ReadDouble(); break;
    case 10: (void)s.ReadClass(); break;
    case 11:
      while (!s.SubChunkEnd() && !s.Eof()) {
        s.BeginReadSubChunk();
        s.SkipSubChunk();
      }
      break;
    case 12:
      while (!s.ChunkEnd() && !s.Eof()) (void)s.ReadByte();
      break;
    case 13:
    case 14:
      if (depth < 4) {
        TKVFStream* sub = s.CreateSubStream(op % 16 == 13 ? cssaReadKVFHeader : cssaNone, false);
        if (sub) {
          try {
            WalkChunks(*sub, depth + 1);
          } catch (const Exception&) {
          }
          s.EndSubStream(sub, true);
        }
      }
      break;
    default: WalkChunks(s, depth); break;
  }
}

// The loop of every content reader: chunk by chunk until the end.
inline void WalkChunks(TKVFStream& s, int depth) {
  TKVFChunkHeader h;
  while (!s.Eof()) {
    s.BeginReadChunk(h);
    while (!s.ChunkEnd()) {
      int32_t version;
      s.BeginReadSubChunk(version);
      if (depth < 4 && version == 3) {
        TKVFStream* sub = s.CreateSubStream(cssaReadKVFHeader, false);
        if (sub) s.EndSubStream(sub, true);
      }
      s.SkipSubChunk();
    }
    s.SkipChunk();
  }
}

inline void RunKVFReader(const uint8_t* data, std::size_t size) {
  if (size == 0) return;
  const std::size_t scriptLen = std::min<std::size_t>(data[0] & 63, size - 1);
  const uint8_t* script = data + 1;
  const uint8_t* bytes = script + scriptLen;
  const std::size_t count = size - 1 - scriptLen;

  TMemoryStream ms;
  ms.WriteBuffer(bytes, static_cast<int32_t>(count));
  for (TStreamStatus status : {ssStreamOpenRead, ssSimpleStreamReadOnly}) {
    try {
      TKVFStream s(&ms, status);
      if (status == ssSimpleStreamReadOnly) s.Seek(0);
      for (std::size_t i = 0; i < scriptLen; ++i) {
        try {
          Step(s, script[i], 0);
        } catch (const Exception&) {
        }
      }
      WalkChunks(s, 0);
    } catch (const Exception&) {
    }
  }
}

}  // namespace qb::fuzz
