/*
 * Counts the initialisations of each unit under one shared lock, so that nested or repeated users
 * run its Init and Final once per period of use.
 */
#include "core/Units.h"

#include <mutex>

namespace qb {

namespace {
// Recursive because Init and Final run with the lock held and may call these functions again on
// the same thread.
std::recursive_mutex& UnitLock() {
  static std::recursive_mutex m;
  return m;
}
}  // namespace

void InitializeUnits(std::span<Unit* const> units) {
  std::lock_guard lock(UnitLock());
  for (Unit* u : units) {
    if (u->InitCount++ == 0 && u->Init) u->Init();
  }
}

void InitializeUnits(std::initializer_list<Unit*> units) {
  InitializeUnits(std::span<Unit* const>(units.begin(), units.size()));
}

void FinalizeUnits(std::span<Unit* const> units) {
  std::lock_guard lock(UnitLock());
  for (auto it = units.rbegin(); it != units.rend(); ++it) {
    Unit* u = *it;
    if (u->InitCount > 0 && --u->InitCount == 0 && u->Final) u->Final();
  }
}

void FinalizeUnits(std::initializer_list<Unit*> units) {
  FinalizeUnits(std::span<Unit* const>(units.begin(), units.size()));
}

UnitScope::UnitScope(std::initializer_list<Unit*> units) : FUnits(units) { InitializeUnits(FUnits); }

UnitScope::~UnitScope() { FinalizeUnits(FUnits); }

}  // namespace qb
