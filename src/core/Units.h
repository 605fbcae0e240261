#pragma once
// Unit tables: explicit initialisation and finalisation of the program's units, in place of
// static constructors (which static libraries drop and order arbitrarily).
// A unit initialised twice acts only on its first initialisation and its last finalisation.
#include <initializer_list>
#include <span>
#include <vector>

namespace qb {

struct Unit {
  const char* Name;
  void (*Init)();
  void (*Final)();
  int InitCount = 0;  // guarded by the unit-table lock
};

// Initialises the units in order.
void InitializeUnits(std::span<Unit* const> units);
void InitializeUnits(std::initializer_list<Unit*> units);
// Finalises the units in reverse order.
void FinalizeUnits(std::span<Unit* const> units);
void FinalizeUnits(std::initializer_list<Unit*> units);

// Initialises units for the lifetime of a scope (tests, tools) and finalises them in reverse.
class UnitScope {
 public:
  UnitScope(std::initializer_list<Unit*> units);
  ~UnitScope();
  UnitScope(const UnitScope&) = delete;
  UnitScope& operator=(const UnitScope&) = delete;

 private:
  std::vector<Unit*> FUnits;
};

}  // namespace qb
