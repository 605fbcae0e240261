#pragma once
// The stage list of a playable object's levelled initialisation: stages (ID, expected duration,
// level) kept sorted by level and then by duration, and the level the object has reached.
#include <cstdint>

#include "core/EventLists.h"
#include "core/ObjectModel.h"

namespace qb {

// One initialisation stage of an object.
class TSlideShowObjectInitialization : public TObject {
  QB_CLASS(TSlideShowObjectInitialization, TObject)
 public:
  TSlideShowObjectInitialization() = default;
  TSlideShowObjectInitialization(int32_t AID, int32_t ADuration, int32_t ALevel)
      : Duration(ADuration), Level(ALevel), ID(AID) {}

  int32_t Duration = 0;  // expected ms
  int32_t Level = 0;     // the level the stage belongs to
  int32_t ID = 0;        // the stage's ID within its object
};

// Owns its stages. Add, Insert and SetItem keep the list sorted by level, then by duration
// (ascending; equal stages keep their order). Level is -1 at creation and -2 once the object
// has nothing more to initialise.
class TSlideShowObjectInitializationList : public TObjectList<TSlideShowObjectInitialization> {
  QB_CLASS(TSlideShowObjectInitializationList, TObjectList<TSlideShowObjectInitialization>)
 public:
  using Base = TObjectList<TSlideShowObjectInitialization>;
  TSlideShowObjectInitializationList() : Base(true) {}

  int32_t Add(TSlideShowObjectInitialization* Value);
  void Insert(int32_t Index, TSlideShowObjectInitialization* Value);
  // Nil when empty.
  TSlideShowObjectInitialization* First() const;
  TSlideShowObjectInitialization* Last() const;
  // Sum of the durations of all stages.
  int64_t CompleteDuration() const;
  TSlideShowObjectInitialization* GetItem(int32_t Index) const { return Base::GetItem(Index); }
  void SetItem(int32_t Index, TSlideShowObjectInitialization* Value);
  // Index of the stage with that ID, or -1.
  int32_t IndexOf(int32_t InitID) const;
  using Base::IndexOf;
  // Deletes (frees) the stage with that ID when present.
  void DeleteID(int32_t InitID);
  bool ValidIndex(int32_t Index) const noexcept { return Index >= 0 && Index < Count(); }

  int32_t Level() const noexcept { return FLevel; }
  void SetLevel(int32_t Value) noexcept { FLevel = Value; }

 private:
  void SortStages();
  int32_t FLevel = -1;
};

}  // namespace qb
