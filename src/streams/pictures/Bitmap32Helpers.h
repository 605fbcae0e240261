#pragma once
// Picture routines that work only through IBitmap32: flattening onto a colour, resizing and
// proportional fitting. New pictures come from the interface factory.
#include <cstdint>

#include "core/Rounding.h"  // RoundHalfEven, RoundToInt32 (used with these routines)
#include "streams/pictures/Bitmap32Intf.h"
#include "streams/pictures/RectTools.h"

namespace qb {

// When Source blends, Dest takes its size, is cleared to BackgroundColor, Source is drawn onto
// it and Dest becomes opaque; otherwise Dest becomes a copy of Source (size, pixels, draw mode).
void FlattenBitmap32(IBitmap32* Source, IBitmap32* Dest, TColor32 BackgroundColor);

// Draws Source resized into Dest.
// - Width 0: Dest is Round(source width / source height x Height) x Height (at least 1 wide),
//   Height 0 with a width: Width x Round(source height / source width x Width); the whole of
//   Dest is the target.
// - Both given and KeepRatio: the target is the proportional fit of Source in
//   (0, 0, Width, Height); with Center, Dest is Width x Height and the target centred in it,
//   without Center, Dest takes the fitted size. Without KeepRatio Dest is Width x Height and
//   the target the whole of it (stretched).
// A blending Source is drawn over Dest cleared to BackgroundColor; an opaque one is copied and,
// with Center, the bands around the target are filled with BackgroundColor.
// Dest keeps its draw mode.
void ResizeBitmap32(IBitmap32* Source, IBitmap32* Dest, TColor32 BackgroundColor, int32_t Width,
                    int32_t Height, bool KeepRatio, bool Center);

// A new picture of Width x Height from the interface factory with Source stretched into it.
Ref<IBitmap32> StretchToNewBitmap32(IBitmap32* Source, int32_t Width, int32_t Height);

}  // namespace qb
