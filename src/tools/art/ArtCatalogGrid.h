#pragma once
// The catalog grid's pictures (see ArtCatalogGrid.cpp).
#include "ArtPanel.h"

// The twelve group frame pieces with their "Mask" twins (9 x 9), the twelve shadow strips
// around a thumbnail, then the icons of CatalogGridIconArt.
std::vector<NamedArtPicture> CatalogGridArt();
// The grid's icons: "CatalogDisabled" and the tree buttons "TreeButtonExpand" and
// "TreeButtonCollapse" (16 x 16). Drawn by shapes, they can be drawn at any scale; the frame
// pieces and shadows are set pixel by pixel and come at one scale only.
std::vector<NamedArtPicture> CatalogGridIconArt();
