/*
 * Parses the GUID text of a task identity at construction.
 */
#include "streams/plugins/TaskInt.h"

namespace qb {

TTaskIDAttribute::TTaskIDAttribute(std::string_view ID) : FGUID(Guid::FromString(ID)) {}

}  // namespace qb
