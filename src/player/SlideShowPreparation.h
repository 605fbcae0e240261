#pragma once
// The passes that prepare a slideshow's objects for playing: the watermarks laid over the show
// (each one wraps the show into a chapter "Watermark" and adds its picture on track 1), the
// expansion of composite objects into chapters of their parts, the pre-initialisation pass
// (every playable object de-initialised and numbered in tree order) and the start-time pass
// (the start of every enabled playable object in the show: in sequence on the top level and in
// plain collections, at its track position in a chapter, at the collage's start in a collage).
#include <cstdint>

#include "document/ParallelSlideShowObject.h"
#include "document/SlideShow.h"
#include "document/SlideShowProperties.h"

namespace qb {

// How a list's objects follow each other in the start-time pass.
enum TStartTimeMode : uint8_t {
  stmSequence,  // one after the other (top level, plain collections)
  stmChapter,   // at the list's start plus each object's offset on its track
  stmCollage,   // all at the list's start
};

// De-initialises every playable object below List (disabled ones included), gives each a new
// order number, so that order numbers follow tree order, and runs every object's player hook.
void PreInitializeObjects(TSlideShowObjectList* List);

// Gives every enabled playable object below List its start time, the list itself beginning at
// StartTime; disabled objects take no time.
void CalculateStartTimes(TSlideShowObjectList* List, int32_t StartTime, TStartTimeMode Mode);

// Runs every object's expansion hook from Index on and splits composite picture objects: each
// becomes a chapter (the composite's track, offset and duration) that holds the composite on
// track 0 and its expanded parts on track 1. Disabled objects are not split. NeedsDirectX is set
// when an object needs the GPU player.
void ExpandObjects(TSlideShowObjectList* List, int32_t Index, bool& NeedsDirectX);

// Moves every top-level object (track 0) into a new chapter "Watermark", which becomes the only
// top-level object; answers the chapter.
TParallelSlideShowObject* WrapIntoWatermarkChapter(TSlideShowObjectList* TopLevel);

// One side of a watermark in pixels: Fraction of Frame when Fraction >= 0, else |Fraction|
// pixels; then at least Min and at most Max (0: no limit).
double WatermarkExtent(float Fraction, int32_t Frame, int32_t Min, int32_t Max);

// When a watermark shows over a show of Length ms.
struct TWatermarkTiming {
  int32_t Start = 0;
  int32_t Duration = 0;
  bool DrawPersistent = false;  // drawn into the background (at the end, without extra time)
};
TWatermarkTiming WatermarkTiming(IWatermark* Watermark, int32_t Length);

// Sets up Picture (a picture-bearing object) for Watermark over a FrameWidth x FrameHeight frame
// and a show of Length ms: size (stored back into the entry as fractions of the frame), time,
// placement in its corner, no transition, no background fill, free proportions and the fading
// transparency track.
void SetupWatermarkPicture(TSlideShowObject* Picture, IWatermark* Watermark, int32_t FrameWidth, int32_t FrameHeight,
                           int32_t Length);

}  // namespace qb
