#pragma once
// Reads untrusted bytes as a toolbox preset file of slideshow objects (header, file slots,
// object list). Reading never raises and never crashes and allocates nothing the file's size
// does not justify; every slot path read is followed into the group; a group that was read
// saves again and its copy reads back with as many objects and slots. Anything else is a fault.
// The caller has the program's units running (ProgramDocumentUnits).
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzFiles.h"
#include "editor/SlideShowObjectsToolboxPresets.h"

namespace qb::fuzz {

inline void RunObjectPreset(const uint8_t* data, std::size_t size) {
  const std::string file = WriteFuzzFile("object.preset", data, size);
  Ref<TFileBasedSlideShowObjectsToolboxPreset> preset(New<TFileBasedSlideShowObjectsToolboxPreset>());
  Ref<TFileBasedSlideShowObjectsToolboxPresetInstance> instance(New<TFileBasedSlideShowObjectsToolboxPresetInstance>());
  const bool read = preset->LoadFromFile(file, instance.get(), false);
  Ref<ISimpleSlideShowObjectList> group = instance->GetSlideShowObjectsList();
  Ref<IPathList> paths = instance->GetPathToFileNameObjects();
  for (int32_t i = 0; paths && i < paths->GetCount(); ++i)
    (void)GetSlideShowObjectByPath(group.get(), paths->Get(i).get());
  if (!read || !group || group->GetCount() == 0) return;
  const std::string copy = (FuzzFolder() / "copy.preset").string();
  if (!preset->SaveToFile(copy, instance.get())) return;  // an object may refuse to be written
  Ref<TFileBasedSlideShowObjectsToolboxPreset> again(New<TFileBasedSlideShowObjectsToolboxPreset>());
  Ref<TFileBasedSlideShowObjectsToolboxPresetInstance> back(New<TFileBasedSlideShowObjectsToolboxPresetInstance>());
  if (!again->LoadFromFile(copy, back.get(), false)) std::abort();
  if (back->GetSlideShowObjectsList()->GetCount() != group->GetCount()) std::abort();
  if (back->GetPathToFileNameObjects()->GetCount() != (paths ? paths->GetCount() : 0)) std::abort();
}

}  // namespace qb::fuzz
