/*
 * Keeps the set of visible tree columns as a bit mask, stores it behind the base class's data, and
 * hands out one shared settings object through a cached pointer. Saving and loading must keep the
 * same order: base data first, then the mask. At unit start the tree view is registered before the
 * settings are filed under its class, and the filing is queued to run once more after
 * initialization.
 */
#include "catalog/SlideShowTreeViewProperties.h"

#include "catalog/SlideShowTreeView.h"
#include "core/AfterInitialization.h"
#include "core/Logging.h"
#include "streams/settings/ProgramProperties.h"

namespace qb {

TSlideShowTreeViewProperties::TSlideShowTreeViewProperties() : EmptyText(LoadResString(SSlideShowTreeViewEmptyText)) {
  TreeColumns.fill(0xFF);
  // Column 9 is bit 1 of byte 1, so that byte becomes 0xFD while the other 31 stay 0xFF.
  TreeColumns[9 / 8] = static_cast<uint8_t>(TreeColumns[9 / 8] & ~(1u << (9 % 8)));
}

bool TSlideShowTreeViewProperties::ColumnVisible(int Index) const noexcept {
  if (Index < 0 || Index > 255) return false;
  return (TreeColumns[static_cast<std::size_t>(Index / 8)] >> (Index % 8)) & 1u;
}

void TSlideShowTreeViewProperties::SetVisibleColumns(std::initializer_list<int> Columns) {
  // Clearing first means an empty list hides every column; {0, 9} leaves byte 0 at 0x01 and byte 1
  // at 0x02.
  TreeColumns.fill(0);
  for (int c : Columns)
    if (c >= 0 && c <= 255) TreeColumns[static_cast<std::size_t>(c / 8)] |= static_cast<uint8_t>(1u << (c % 8));
}

bool TSlideShowTreeViewProperties::SaveToKVFStream(TKVFStreamWinTypes& KVF) {
  try {
    if (!TProperties::SaveToKVFStream(KVF)) return false;
    KVF.WriteData(TreeColumns.data(), static_cast<int32_t>(TreeColumns.size()));
    return true;
  } catch (...) {
    LogSwallowedException("TSlideShowTreeViewProperties.SaveToKVFStream: the tree's columns are not saved");
    return false;
  }
}

bool TSlideShowTreeViewProperties::LoadFromKVFStream(TKVFStreamWinTypes& KVF) {
  try {
    if (!TProperties::LoadFromKVFStream(KVF)) return false;
    // Read into a local array, so a read that throws leaves the current TreeColumns untouched.
    std::array<uint8_t, 32> columns{};
    KVF.ReadData(columns.data(), static_cast<int32_t>(columns.size()));
    TreeColumns = columns;
    return true;
  } catch (...) {
    LogSwallowedException("TSlideShowTreeViewProperties.LoadFromKVFStream: the tree's columns are not restored");
    return false;
  }
}

namespace {

TSlideShowTreeViewProperties* gTreeViewProperties = nullptr;

void FileTreeViewProperties() {
  TProgramProperties* list = GetProgramProperties();
  if (!list) return;
  const MetaClass& cls = TSlideShowTreeViewProperties::StaticClass();
  const std::string category = LoadResString(SControlsCategory);
  // This function can run twice, so the entry is added only if absent; the category is set each
  // time because its text depends on the language.
  if (!list->FindItemByClass(&cls)) list->AddProperties(&TSlideShowTreeView::StaticClass(), &cls, category, true);
  list->SetCategory(&cls, category);
  gTreeViewProperties = list->GetProperties<TSlideShowTreeViewProperties>();
}

}  // namespace

TSlideShowTreeViewProperties* GetSlideShowTreeViewProperties() { return gTreeViewProperties; }

Unit SlideShowTreeViewPropertiesUnit{"SlideShowTreeViewProperties",
                                     [] {
                                       RegisterSlideShowTreeView();
                                       FileTreeViewProperties();
                                       if (Ref<IAfterInitialization> queue = GetAfterInitialization())
                                         queue->AddProcedure(&FileTreeViewProperties);
                                     },
                                     [] {
                                       UnregisterSlideShowTreeView();
                                       gTreeViewProperties = nullptr;
                                     }};

}  // namespace qb
