#pragma once
// The settings of the layout designer's preview window (raster, how many objects are previewed,
// viewer-only modes), stored with the program properties, and the list of objects currently
// previewed, searched by object or by tree path.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/Units.h"
#include "streams/settings/Properties.h"
#include "streams/tree/PathIntf.h"

namespace qb {

class TSlideShowPreviewWindowProperties : public TProperties {
  QB_CLASS(TSlideShowPreviewWindowProperties, TProperties)
 public:
  TSlideShowPreviewWindowProperties() = default;

  // After the base data, packed: ShowRaster (1 byte), RasterSize (4), RasterStrength (10, an
  // 80-bit extended), MaxPreviewObjects (4), PreviewMergeObjectOnly (1): 20 bytes. The viewer-only
  // modes are not stored. False on a stream error.
  bool SaveToKVFStream(TKVFStreamWinTypes& KVF) override;
  // A record that cannot be read whole leaves the settings as they were.
  bool LoadFromKVFStream(TKVFStreamWinTypes& KVF) override;
  // The inherited names and "TSlideShowPreviewWindowViewPropertyEditorFrame" (no frame of that
  // name exists, so no page is added).
  std::string PropertyEditorClassName() override;

  bool ShowRaster = false;
  int32_t RasterSize = 24;
  double RasterStrength = 0.25;
  int32_t MaxPreviewObjects = 10;
  bool PreviewMergeObjectOnly = true;
  bool ViewerOnly = false;
  bool SingleObjectOnly = false;
};

// One previewed object: the object, its tree path, and the composite it belongs to with that
// composite's path.
struct TPreviewItem {
  Ref<ISlideShowObject> SlideShowObject;
  Ref<IPath> Path;
  Ref<IPath> CompositePath;
  Ref<ISlideShowObject> Composite;
};

// Whether an item may go.
using TAllowRemoveProc = std::function<bool(const TPreviewItem& Item)>;

class TPreviewList {
 public:
  int32_t Count() const noexcept { return static_cast<int32_t>(FItems.size()); }
  TPreviewItem& Items(int32_t Index) { return FItems.at(static_cast<size_t>(Index)); }
  const std::vector<TPreviewItem>& List() const noexcept { return FItems; }
  int32_t Add(TPreviewItem Item);
  // Index is clamped to 0..Count.
  void Insert(int32_t Index, TPreviewItem Item);
  void Delete(int32_t Index);
  void Clear() { FItems.clear(); }

  // The first item of the same object (interface identity), or -1.
  int32_t IndexOf(ISlideShowObject* Obj) const;
  // The first item whose path is, like Path, absent, or equal to it; -1 when none.
  int32_t IndexOf(IPath* Path) const;
  // Deletes every item the function allows, in one walk from the front; whether any went.
  bool Remove(const TAllowRemoveProc& AllowRemove);
  // Delete the item IndexOf finds; answer its index or -1.
  int32_t Remove(IPath* Path);
  int32_t Remove(ISlideShowObject* Obj);

 private:
  std::vector<TPreviewItem> FItems;
};

// Registers TSlideShowPreviewWindowProperties by name in the class registry (and removes it at
// finalisation), so that the program properties can hold it.
extern Unit PreviewWindowSettingsUnit;

}  // namespace qb
