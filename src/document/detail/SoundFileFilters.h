#pragma once
// The file filter of the sound object, built by the file-filter helpers of the media formats
// (kept apart: their header declares its own TFileFormatType).
#include <cstdint>
#include <string>
#include <vector>

namespace qb {
class TProperties;
}

namespace qb::detail {

// The thumbnail size of a document's thumbnail settings; false when Settings are none.
bool ThumbnailSizeOf(TProperties* Settings, int32_t& Width, int32_t& Height);

// The sound, tracker-music and MIDI formats: every kind of file the sound layer plays.
std::string SoundObjectFileFilter();
// The upper-case extensions of that filter without "WMV".
std::vector<std::string> SoundObjectFileExtensions();
// The file-dialog filter of it, led by an all-supported entry and closed by an all-files entry
// when asked.
std::string SoundObjectDialogFilter(bool AllFiles, bool AllFormats);

}  // namespace qb::detail
