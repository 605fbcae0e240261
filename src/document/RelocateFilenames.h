#pragma once
// Media names after Save As. A document's objects and settings may name their files relative
// to the document's folder; when the document is saved into another folder, names that can no
// longer be found from there are rewritten so that they lead to their files again. An absolute
// name that leads to no file as it stands and whose file the old folder found (a file beside the
// show found by its name, or the pictures of a show that moved with them, see
// FindFileOfMovedTree) becomes that file's full name, also where the new folder would find it by
// the same search. Other names whose files are found from the new folder and empty names are
// never touched.
#include <cstdint>
#include <string>

#include "streams/files/Filenames.h"

namespace qb {

class TSlideShow;

inline constexpr int32_t cfoObjects = 1;   // every object of the tree that answers IFilename
inline constexpr int32_t cfoSettings = 2;  // every settings object of the document that does

// The IFilename objects of the document: objects in tree order, then settings in list order.
Ref<TFilenameList> CollectFilenameObjects(TSlideShow& SlideShow, int32_t Flags);
// One entry per distinct raw name (letter case ignored) with the objects that use it, empty
// names left out. With OnlyMissing, names found from BaseFolder or existing as stored are left
// out too. The caller owns the map.
TFilenameMap* BuildFilenameMap(TFilenameList& Objects, bool OnlyMissing, const std::string& BaseFolder);
// The names of the document that are missing seen from the folder of FileName (of the
// document's own file name when FileName is empty). The caller owns the map.
TFilenameMap* MapMissingFiles(TSlideShow& SlideShow, const std::string& FileName);
// Rewrites the missing relative names of the document for the move from OldFolder to NewFolder
// and announces a full update; true when names were rewritten. The same folder answers false.
bool RelocateRelativeFilenames(TSlideShow& SlideShow, const std::string& OldFolder, const std::string& NewFolder);
// The absolute names of the map whose files are found from OldFolder (only there, for a map of
// names missing from the new folder) become those files' full names; true when one did.
bool FollowFilesFoundFromOldFolder(TFilenameMap& Map, const std::string& OldFolder);
// The absolute names of the document's objects and settings that lead to no file as they stand
// (nor to a file of the file access), each with the objects that use it.
TFilenameMap* MapAbsoluteNamesMissingAsStored(TSlideShow& SlideShow);
// The rewrite itself on a map: below the old folder, above it, or elsewhere. True when the map
// held an entry.
bool RewriteRelativeNames(TFilenameMap& Map, const std::string& OldFolder, const std::string& NewFolder);
// A name that leads somewhere on its own: a leading separator or a Windows drive or UNC form.
bool FilenameHasDrive(const std::string& Name);
// A name that is taken from the document's folder: not empty, no drive, and neither a built-in
// picture ("*resource...") nor a file of a protected package ("?...").
bool IsFolderRelativeName(const std::string& Name);

}  // namespace qb
