#pragma once
// Finds the registered class a damaged class name stood for: a stored name with a byte or two
// changed (a file damaged on a disk or in a copy) still has the length of the name it was.
#include <string_view>

namespace qb {

class MetaClass;

// The one registered class whose name has Name's length and differs from it in at most
// MaxDifferences bytes (ASCII case ignored); null when there is none, or more than one.
const MetaClass* NearestRegisteredClass(std::string_view Name, int MaxDifferences);

}  // namespace qb
