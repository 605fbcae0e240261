#pragma once
// MIME names of the program's drag formats as the catalog offers and reads them: the prefix
// "application/x-quillborne." and the format's name; files travel as "text/uri-list".
// (At the merge with the editor's clipboard and drag formats these names come from there.)
#include <cstdint>
#include <string>

namespace qb {

inline constexpr const char* MimeFormatPrefix = "application/x-quillborne.";
inline constexpr const char* MimeFiles = "text/uri-list";

// The running program's application handle as the handle-bearing formats carry it.
uint32_t ApplicationHandleValue();

inline std::string MimeApplicationHandle() { return std::string(MimeFormatPrefix) + "Application.Handle"; }
inline std::string MimeToolBoxPreset() { return std::string(MimeFormatPrefix) + "ToolBoxPreset"; }
inline std::string MimeSlideShowObjectList() { return std::string(MimeFormatPrefix) + "KFDSlideShowObjectList"; }
inline std::string MimeSlideShowObjectRefList() {
  return std::string(MimeFormatPrefix) + "KFDSlideShowObjectRefList" + std::to_string(ApplicationHandleValue());
}
inline std::string MimeSlideShowPointer() {
  return std::string(MimeFormatPrefix) + "SlideShowPointer" + std::to_string(ApplicationHandleValue());
}

}  // namespace qb
