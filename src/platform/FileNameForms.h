#pragma once
// The two forms of a file name. Names this system gives (its file system, its dialogs, a drop)
// have one separator, "/": every other character belongs to a name, also "\", ":", "?", "*", "|"
// and quotes ("/home/u/back\slash.jpg" is the file "back\slash.jpg"). Names stored by shows
// made on Windows may be in Windows form, where "\" separates too and a drive may lead; the
// path helpers of platform/FilePaths.h read each name by its form.
#include <string_view>

namespace qb::platform {

// Whether Name is in Windows form: it begins with a drive ("C:") or a backslash ("\Pics\a.jpg",
// "\\server\share"), or it holds a backslash and no "/" ("photos\beach.jpg"). A relative name of
// the last kind may as well be a file of this system whose name holds a backslash: the look-up
// of files tries that file first (FindFileInPaths).
bool IsWindowsFormName(std::string_view Name) noexcept;

// The separators of Name: "/" and "\" in Windows form, else "/" alone.
inline std::string_view SeparatorsOf(std::string_view Name) noexcept {
  return IsWindowsFormName(Name) ? std::string_view("/\\") : std::string_view("/");
}

// Whether c separates the parts of Name.
inline bool IsSeparatorIn(std::string_view Name, char c) noexcept {
  return c == '/' || (c == '\\' && IsWindowsFormName(Name));
}

}  // namespace qb::platform
