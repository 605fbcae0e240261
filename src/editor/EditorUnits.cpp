#include "editor/EditorUnits.h"

#include "editor/ClassKeys.h"
#include "editor/EditorServiceRegistration.h"

namespace qb {

std::vector<Unit*> EditorCoreUnits() {
  return {
      // The class keys of the editor's model classes and of the slideshow objects.
      &ClassKeysUnit,
      // The editor services' registrations, queued with the start-up and after-run queues.
      &EditorServicesUnit,
  };
}

}  // namespace qb
