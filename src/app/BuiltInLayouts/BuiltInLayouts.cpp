#include "app/BuiltInLayouts/BuiltInLayouts.h"

#include <mutex>

// Registers the embedded layouts (made by the build).
void qb_resources_qb_builtin_layouts_RCDATA();

namespace qb {

void RegisterBuiltInLayouts() {
  static std::once_flag once;
  std::call_once(once, [] { qb_resources_qb_builtin_layouts_RCDATA(); });
}

}  // namespace qb
