#pragma once
// A view that shows a text while its list is empty, and lets its host replace that text (the
// screen-saver's composing page points the user at its "Plus" button this way).
#include <string>

#include "core/Interfaces.h"

namespace qb {

struct IViewEmptyText : IInterface {
  QB_INTERFACE(IViewEmptyText, IInterface, "{6C1E8F0A-3B7D-4E25-9A64-D2F18B0C5E73}")
  // Replaces the text and shows it again.
  virtual void SetEmptyText(const std::string& Value) = 0;
};

}  // namespace qb
