/*
 * Sets up the thumbnail settings with their JPEG saver and reads and writes their record: the
 * inherited part first, then a sub-chunk without fields. A failure of the inherited part ends
 * either method at once.
 */
#include "media/formats/ThumbnailProperties.h"

namespace qb {

TThumbnailProperties::TThumbnailProperties() {
  auto* jpeg = New<TPicFormatSaveJPEGPlugin>();
  FThumbnailSaver.Reset(jpeg);
  jpeg->JPEG_Quality = 80;
}

TThumbnailProperties::~TThumbnailProperties() { FThumbnailSaver.Reset(); }

bool TThumbnailProperties::SaveToKVFStream(TKVFStreamWinTypes& KVF) {
  if (!inherited::SaveToKVFStream(KVF)) return false;
  return SaveFields(KVF, [] {});
}

bool TThumbnailProperties::LoadFromKVFStream(TKVFStreamWinTypes& KVF) {
  if (!inherited::LoadFromKVFStream(KVF)) return false;
  const int32_t version = KVF.GetFileFormatVersion();
  // The two values are read only to move past them; otherwise LoadFields would start 8 bytes too
  // early. Version 512 takes this branch, 0 and 1024 do not.
  if (version != 0 && version < 1024) {
    try {
      (void)KVF.ReadInteger();
      (void)KVF.ReadInteger();
    } catch (...) {
      return false;
    }
  }
  return LoadFields(KVF, [] {});
}

Unit ThumbnailPropertiesUnit{"ThumbnailProperties",
                             [] { ClassRegistry::RegisterClass(TThumbnailProperties::StaticClass()); },
                             [] { ClassRegistry::UnRegisterClass(TThumbnailProperties::StaticClass()); }};

}  // namespace qb
