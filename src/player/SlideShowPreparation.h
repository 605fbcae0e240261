#pragma once
// The passes that prepare a slideshow's objects for playing: the pre-initialisation pass (every
// playable object de-initialised and numbered in tree order) and the start-time pass (the start
// of every enabled playable object in the show: in sequence on the top level and in plain
// collections, at its track position in a chapter, at the collage's start in a collage).
#include <cstdint>

#include "document/SlideShow.h"

namespace qb {

// How a list's objects follow each other in the start-time pass.
enum TStartTimeMode : uint8_t {
  stmSequence,  // one after the other (top level, plain collections)
  stmChapter,   // at the list's start plus each object's offset on its track
  stmCollage,   // all at the list's start
};

// De-initialises every playable object below List (disabled ones included) and gives each a new
// order number, so that order numbers follow tree order.
void PreInitializeObjects(TSlideShowObjectList* List);

// Gives every enabled playable object below List its start time, the list itself beginning at
// StartTime; disabled objects take no time.
void CalculateStartTimes(TSlideShowObjectList* List, int32_t StartTime, TStartTimeMode Mode);

}  // namespace qb
