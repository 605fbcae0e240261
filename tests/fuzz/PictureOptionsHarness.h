#pragma once
// Reads untrusted bytes as the stored records of the picture side: the first byte picks the
// record, the rest is it.
//   0 .. 2  the options of the JPEG, Targa and Windows-bitmap save plug-ins: options that load
//           store again to a record that loads to the same record, are copied through it, and
//           then save a small picture (which may fail, never crash);
//   3       the file information of a media file: what loads is shown (date, time, attributes,
//           size, original size) and stores to a record that loads to the same texts.
// Anything else (a crash, a hang, a leak, an exception, undefined behaviour) is a fault.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "bitmap/Bitmap32.h"
#include "media/formats/FileInfo.h"
#include "media/formats/PicFormatPlugins.h"
#include "streams/chunked/KVFStream.h"
#include "streams/chunked/StreamBase.h"

namespace qb::fuzz {

inline std::string MemoryBytes(TMemoryStream& M) {
  return std::string(static_cast<const char*>(M.Memory()), static_cast<std::size_t>(M.GetSize()));
}

inline std::string StoredOptions(TPicFormatSavePlugin& P) {
  TMemoryStream mem;
  {
    Owned<TKVFStream> kvf(New<TKVFStream>(&mem, ssSimpleStream));
    if (!P.SaveOptions(kvf.get())) std::abort();
  }
  return MemoryBytes(mem);
}

inline void RunPluginOptions(TPicFormatSavePlugin& P, const uint8_t* data, std::size_t size) {
  TMemoryStream mem;
  if (size > 0) mem.WriteBuffer(data, static_cast<int32_t>(size));
  mem.SetPosition(0);
  {
    Owned<TKVFStream> kvf(New<TKVFStream>(&mem, ssSimpleStreamReadOnly));
    if (!P.LoadOptions(kvf.get(), static_cast<int32_t>(size))) return;
  }
  const std::string stored = StoredOptions(P);
  Owned<TPicFormatSavePlugin> copy = P.Clone();
  if (!copy || StoredOptions(*copy) != stored) std::abort();
  Owned<TBitmap32> picture(New<TBitmap32>());
  picture->SetSize(9, 7);
  picture->Clear(0x80336699u);
  TMemoryStream out;
  (void)copy->SaveBitmapToStream(out, picture.get());
}

inline std::string FileInfoTexts(media::TFileInfo& I) {
  int32_t w = 0, h = 0;
  const bool size = I.GetOriginalSize(w, h);
  return I.GetCreateDate() + "|" + I.GetCreateTime() + "|" + I.GetAttributes() + "|" + I.GetFileSize() + "|" +
         I.GetOriginalResolution() + "|" + std::to_string(size) + std::to_string(w) + "x" + std::to_string(h) + "|" +
         std::to_string(I.GetFileSizeByte());
}

inline void RunFileInfo(const uint8_t* data, std::size_t size) {
  TMemoryStream mem;
  if (size > 0) mem.WriteBuffer(data, static_cast<int32_t>(size));
  mem.SetPosition(0);
  Owned<media::TFileInfo> info(New<media::TFileInfo>());
  {
    Owned<TKVFStream> kvf(New<TKVFStream>(&mem, ssSimpleStreamReadOnly));
    if (!info->LoadFromStream(kvf.get())) return;
  }
  const std::string texts = FileInfoTexts(*info);
  TMemoryStream out;
  {
    Owned<TKVFStream> kvf(New<TKVFStream>(&out, ssSimpleStream));
    if (!info->SaveToStream(kvf.get())) std::abort();
  }
  out.SetPosition(0);
  Owned<media::TFileInfo> back(New<media::TFileInfo>());
  Owned<TKVFStream> kvf(New<TKVFStream>(&out, ssSimpleStreamReadOnly));
  if (!back->LoadFromStream(kvf.get()) || FileInfoTexts(*back) != texts) std::abort();
}

inline void RunPictureOptions(const uint8_t* data, std::size_t size) {
  if (size < 1) return;
  switch (data[0] % 4) {
    case 0: {
      Owned<TPicFormatSaveJPEGPlugin> p(New<TPicFormatSaveJPEGPlugin>());
      RunPluginOptions(*p, data + 1, size - 1);
      break;
    }
    case 1: {
      Owned<TPicFormatSaveTGAPlugin> p(New<TPicFormatSaveTGAPlugin>());
      RunPluginOptions(*p, data + 1, size - 1);
      break;
    }
    case 2: {
      Owned<TPicFormatSaveBMPPlugin> p(New<TPicFormatSaveBMPPlugin>());
      RunPluginOptions(*p, data + 1, size - 1);
      break;
    }
    default:
      RunFileInfo(data + 1, size - 1);
      break;
  }
}

}  // namespace qb::fuzz
