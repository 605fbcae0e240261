/*
 * Holds the program-wide language access behind a mutex and the translation object, whose lifetime
 * follows the unit's start and end.
 */
#include "streams/services/LanguageAccessIntf.h"

#include <mutex>

#include "streams/services/SimpleTranslation.h"

namespace qb {

namespace {
std::mutex gLanguageAccessLock;
Ref<ILanguageAccess> gLanguageAccess;
TSimpleTranslation* gSimpleTranslation = nullptr;
}  // namespace

void SetLanguageAccess(Ref<ILanguageAccess> Access) {
  Ref<ILanguageAccess> former;  // released after the lock is given up
  std::lock_guard g(gLanguageAccessLock);
  // Locals die in reverse order: the guard unlocks first, then former lets go, so a destructor
  // that calls back here does not block.
  former = std::exchange(gLanguageAccess, std::move(Access));
}

Ref<ILanguageAccess> GetLanguageAccess() {
  std::lock_guard g(gLanguageAccessLock);
  return gLanguageAccess;
}

TSimpleTranslation* GetSimpleTranslation() { return gSimpleTranslation; }

Unit LanguageAccessUnit{
    "LanguageAccess",
    [] { gSimpleTranslation = New<TSimpleTranslation>(); },
    [] {
      FreeAndNil(gSimpleTranslation);
      SetLanguageAccess(nullptr);
    },
};

}  // namespace qb
