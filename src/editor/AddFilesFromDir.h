#pragma once
// Adding every matching file of a folder: the folder form picks the folder, the kinds of files
// and the place; the found files are inserted as the preset insertion does, and the choices are
// kept in the editor settings.
#include <string>
#include <utility>
#include <vector>

#include "editor/InsertServices.h"

namespace qb {

// The files the folder form finds in Folder with the kinds of files, the user mask and the
// subfolder choice it was last confirmed with (the editor settings), in the order it lists
// them: what a folder dropped or pasted into the slideshow adds. Skipped, when given, gets what
// the search passed over (path and reason for the user: no regular file, a folder not listed).
std::vector<std::string> FilesOfFolderAsAddFolders(const std::string& Folder,
                                                   std::vector<std::pair<std::string, std::string>>* Skipped = nullptr);

class TsvcAddFilesFromDir : public Implements<TsvcInsertPreset, IsvcAddFilesFromDir> {
  QB_CLASS(TsvcAddFilesFromDir, TsvcInsertPreset)
  QB_INSERT_OBJECTS_FORWARD(TsvcInsertPreset)
  QB_INSERT_PRESET_FORWARD(TsvcInsertPreset)
 public:
  // Runs the folder form; a cancelled form changes nothing. The given list is not used.
  bool InsertObjects(ISimpleSlideShowObjectList* Objects, Ref<ISimpleSlideShowObjectList>& Inserted) override;
};

}  // namespace qb
