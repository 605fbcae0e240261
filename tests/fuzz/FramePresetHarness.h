#pragma once
// Reads untrusted bytes as a frame description (".ini") with its piece pictures, as the frame
// effect uses them. The first byte sets the frame's settings (resolution, piece scaling,
// distance, whole pieces, background); the rest is the description, then "\n@@\n", then a
// picture written as "p.png", "p.gif" and "p.bmp" beside it for the pieces the description
// names. The description is read on its own (every piece key looked up), then the frame is
// drawn around a small picture. Drawing may leave the picture as it was; a framed picture keeps
// a sane size. Anything else (a crash, a hang, a leak, an exception) is a fault. The fuzz target
// serves the files from memory as well (MemoryFiles.h).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "FuzzFiles.h"
#include "MemoryFiles.h"
#include "effects/FrameFX.h"
#include "effects/MemIniFile.h"
#include "streams/chunked/StreamBase.h"

namespace qb::fuzz {

inline void RunFramePreset(const uint8_t* data, std::size_t size) {
  if (size < 1) return;
  const uint8_t settings = data[0];
  const std::vector<std::string_view> parts = SplitFuzzInput(data + 1, size - 1, 2);
  const std::string ini = WriteMemoryFile("frame.ini", parts[0]);
  for (const char* piece : {"p.png", "p.gif", "p.bmp"}) (void)WriteMemoryFile(piece, parts[1]);
  {
    TMemoryStream mem;
    if (!parts[0].empty()) mem.WriteBuffer(parts[0].data(), static_cast<int32_t>(parts[0].size()));
    mem.SetPosition(0);
    std::unique_ptr<TMemIniFile> read = TMemIniFile::FromStream(mem, ini);
    if (!read) std::abort();  // far below the size limit
    for (const char* key : FramePieceKeys) (void)read->ReadString(FrameIniSection, key, {});
    (void)read->ReadString(FrameIniSection, FrameContentKey, {});
    (void)read->SectionExists(FrameIniSection);
  }
  Ref<TFXFrame> fx(New<TFXFrame>());
  fx->Settings().FFileName = ini;
  fx->Settings().FScaling = 25.0 * (1 + (settings & 7));             // 25 % .. 200 %
  fx->Settings().FDistance = static_cast<float>((settings >> 3) & 3) - 1.5f;  // either side of the picture
  fx->Settings().FPaintCompletePieces = (settings & 0x20) != 0;
  fx->Settings().FFillBackground = (settings & 0x40) != 0;
  fx->SetQuality(fxqNonRealtime);
  fx->SetPixelsPerInch((settings & 0x80) ? 300.0f : 72.0f);
  (void)fx->GetAllFilenames();
  Ref<IBitmap32> picture = CreateInterfaceOf<IBitmap32>();
  picture->SetSize(40, 30);
  picture->Clear(0xFF204060u);
  TFloatMatrix m = IdentityFloatMatrix;
  fx->ApplyEffect(picture, m);
  if (!picture || picture->GetWidth() <= 0 || picture->GetHeight() <= 0) std::abort();
}

}  // namespace qb::fuzz
