/*
 * Derives the sound object's filter, extension list and dialog filter from the media formats'
 * shared helpers, and reads a thumbnail size out of a settings object.
 */
#include "document/detail/SoundFileFilters.h"

#include <algorithm>

#include "media/formats/FileFilters.h"
#include "media/formats/ThumbnailProperties.h"

namespace qb::detail {

std::string SoundObjectFileFilter() { return SoundFileFilter(); }

std::vector<std::string> SoundObjectFileExtensions() {
  std::vector<std::string> ext = GetFilterExtensions(SoundObjectFileFilter());
  // std::remove moves the kept entries forward; erase then cuts off the leftover tail.
  ext.erase(std::remove(ext.begin(), ext.end(), "WMV"), ext.end());
  return ext;
}

std::string SoundObjectDialogFilter(bool AllFiles, bool AllFormats) {
  return SoundFileDialogFilter(AllFormats ? LoadResString(SAlleSoundsUndMusik) : std::string(),
                               AllFiles ? LoadResString(SAlleDateien) : std::string());
}

bool ThumbnailSizeOf(TProperties* Settings, int32_t& Width, int32_t& Height) {
  auto* thumbs = dynamic_cast<TThumbnailProperties*>(Settings);
  // A null Settings fails the cast too; Width and Height then stay untouched.
  if (!thumbs) return false;
  Width = thumbs->GetThumbnailWidth();
  Height = thumbs->GetThumbnailHeight();
  return true;
}

}  // namespace qb::detail
