/*
 * Keeps stages ordered by level and, within a level, by duration, by sorting again after each add,
 * insert or replacement. Changing a stage's Level or Duration in place does not move it until the
 * next such call.
 */
#include "playerapi/InitializationList.h"

#include <algorithm>

namespace qb {

void TSlideShowObjectInitializationList::SortStages() {
  // Stages (level 2, 10), (1, 50), (1, 20) become (1, 20), (1, 50), (2, 10); full ties keep their
  // order.
  std::stable_sort(FList.begin(), FList.end(),
                   [](const TSlideShowObjectInitialization* A, const TSlideShowObjectInitialization* B) {
                     if (A->Level != B->Level) return A->Level < B->Level;
                     return A->Duration < B->Duration;
                   });
}

int32_t TSlideShowObjectInitializationList::Add(TSlideShowObjectInitialization* Value) {
  Base::Add(Value);
  SortStages();
  // The index is looked up after sorting, which may have moved the stage.
  return IndexOf(Value);
}

void TSlideShowObjectInitializationList::Insert(int32_t Index, TSlideShowObjectInitialization* Value) {
  // Index matters only among stages with equal level and duration.
  Base::Insert(Index, Value);
  SortStages();
}

void TSlideShowObjectInitializationList::SetItem(int32_t Index, TSlideShowObjectInitialization* Value) {
  Base::SetItem(Index, Value);
  SortStages();
}

TSlideShowObjectInitialization* TSlideShowObjectInitializationList::First() const {
  return FList.empty() ? nullptr : FList.front();
}

TSlideShowObjectInitialization* TSlideShowObjectInitializationList::Last() const {
  return FList.empty() ? nullptr : FList.back();
}

int64_t TSlideShowObjectInitializationList::CompleteDuration() const {
  int64_t Sum = 0;
  for (const TSlideShowObjectInitialization* Stage : FList) Sum += Stage->Duration;
  return Sum;
}

int32_t TSlideShowObjectInitializationList::IndexOf(int32_t InitID) const {
  for (std::size_t i = 0; i < FList.size(); ++i)
    if (FList[i]->ID == InitID) return static_cast<int32_t>(i);
  return -1;
}

void TSlideShowObjectInitializationList::DeleteID(int32_t InitID) {
  const int32_t i = IndexOf(InitID);
  // An unknown ID changes nothing; of several equal IDs only the first goes.
  if (i >= 0) Delete(i);
}

}  // namespace qb
