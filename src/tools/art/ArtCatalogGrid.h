#pragma once
// The catalog grid's pictures (see ArtCatalogGrid.cpp).
#include "ArtPanel.h"

// The twelve group frame pieces with their "Mask" twins (9 x 9), the twelve shadow strips
// around a thumbnail, "CatalogDisabled" and the tree buttons "TreeButtonExpand" and
// "TreeButtonCollapse" (16 x 16).
std::vector<NamedArtPicture> CatalogGridArt();
