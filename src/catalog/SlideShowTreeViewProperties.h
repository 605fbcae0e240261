#pragma once
// The program-wide settings of every slideshow tree view ("Bilderliste"): the text the tree
// shows while the slideshow is empty (not stored; each new view restores the default) and the
// set of visible tree columns, 0..255, stored as 32 bytes (bit i of byte i div 8 = column i).
// By default every column but 9 shows. The settings have no editor page.
#include <array>
#include <cstdint>
#include <initializer_list>
#include <string>

#include "core/Exceptions.h"
#include "core/Units.h"
#include "streams/settings/Properties.h"

namespace qb {

QB_RESOURCESTRING(SSlideShowTreeViewEmptyText,
                  "Die Fennick ist leer.\r\n\r\nZum Einfügen von Bildern verwenden Sie das Menü \"Hinzufügen / "
                  "Bilder\" oder klicken Sie auf das \"Plus\"-Symbol.")
QB_RESOURCESTRING(SControlsCategory, "Steuerelemente")

class TSlideShowTreeViewProperties : public TProperties {
  QB_CLASS(TSlideShowTreeViewProperties, TProperties)
 public:
  TSlideShowTreeViewProperties();

  std::string PropertyEditorClassName() override { return "TSlideShowTreeViewPropertyEditorFrame"; }
  // The base data, then the 32 bytes of TreeColumns as they are; false on any error.
  bool SaveToKVFStream(TKVFStreamWinTypes& KVF) override;
  bool LoadFromKVFStream(TKVFStreamWinTypes& KVF) override;

  // Whether column Index shows: at most 255 and its bit set.
  bool ColumnVisible(int Index) const noexcept;
  // Shows exactly the given columns (those above 255 are ignored).
  void SetVisibleColumns(std::initializer_list<int> Columns);

  std::string EmptyText;
  std::array<uint8_t, 32> TreeColumns{};
};

// The settings object all tree views read (nil before the unit ran).
TSlideShowTreeViewProperties* GetSlideShowTreeViewProperties();

// Adds the settings to the program's settings under "Steuerelemente" (filed again once the
// language is chosen).
extern Unit SlideShowTreeViewPropertiesUnit;

}  // namespace qb
