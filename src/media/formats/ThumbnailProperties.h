#pragma once
// The thumbnail settings of a slideshow: the thumbnail box (a fixed size with a 4:3 box, or the
// expert width and height) and the save plug-in that encodes thumbnails (JPEG at quality 80).
// None of the values is stored: the record is one empty sub-chunk, and loaded settings keep
// their defaults. Registered in the class registry, so a document makes its settings sheet by
// name.
#include <cstdint>

#include "core/Units.h"
#include "media/formats/PicFormatPlugins.h"
#include "streams/settings/Properties.h"

namespace qb {

class TThumbnailProperties : public TProperties {
  QB_CLASS(TThumbnailProperties, TProperties)
 public:
  TThumbnailProperties();
  ~TThumbnailProperties() override;

  // One empty sub-chunk of version 0.
  bool SaveToKVFStream(TKVFStreamWinTypes& KVF) override;
  // Blobs of file-format versions 1..1023 hold two 32-bit values before the sub-chunk, which
  // are dropped; version 0 (copies and the registry) counts as current. The sub-chunk is
  // skipped to its end.
  bool LoadFromKVFStream(TKVFStreamWinTypes& KVF) override;

  // FWidth with expert settings, else Size.
  int32_t GetThumbnailWidth() const noexcept { return FExpertSettings ? FWidth : FSize; }
  // FHeight with expert settings, else Size * 3 div 4.
  int32_t GetThumbnailHeight() const noexcept { return FExpertSettings ? FHeight : FSize * 3 / 4; }
  void SetThumbnailWidth(int32_t Value) noexcept { FWidth = Value; }
  void SetThumbnailHeight(int32_t Value) noexcept { FHeight = Value; }

  bool GetKeepRatio() const noexcept { return FKeepRatio; }
  void SetKeepRatio(bool Value) noexcept { FKeepRatio = Value; }
  int32_t GetInternalWidth() const noexcept { return FWidth; }
  void SetInternalWidth(int32_t Value) noexcept { FWidth = Value; }
  int32_t GetInternalHeight() const noexcept { return FHeight; }
  void SetInternalHeight(int32_t Value) noexcept { FHeight = Value; }
  int32_t GetSize() const noexcept { return FSize; }
  void SetSize(int32_t Value) noexcept { FSize = Value; }
  int32_t GetRatioX() const noexcept { return FRatioX; }
  void SetRatioX(int32_t Value) noexcept { FRatioX = Value; }
  int32_t GetRatioY() const noexcept { return FRatioY; }
  void SetRatioY(int32_t Value) noexcept { FRatioY = Value; }
  bool GetExpertSettings() const noexcept { return FExpertSettings; }
  void SetExpertSettings(bool Value) noexcept { FExpertSettings = Value; }
  // Owned by the settings.
  TPicFormatSavePlugin* ThumbnailSaver() const noexcept { return FThumbnailSaver.get(); }

 private:
  bool FKeepRatio = true;
  int32_t FWidth = 256;
  int32_t FHeight = 256;
  int32_t FSize = 256;
  int32_t FRatioY = 3;
  int32_t FRatioX = 4;
  Owned<TPicFormatSavePlugin> FThumbnailSaver;
  bool FExpertSettings = true;
};

// Registers TThumbnailProperties in the class registry (and removes it at finalisation).
extern Unit ThumbnailPropertiesUnit;

}  // namespace qb
