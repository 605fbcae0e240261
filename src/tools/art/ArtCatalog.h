#pragma once
// The pictures of the object trees and the search (see ArtCatalog.cpp).
#include "ArtPanel.h"

// The slideshow object classes' icons ("<class>Glyph"), the feature icons, "VT_CHECKIMAGE" and
// the search results' tool-bar pictures "PAGE", "PAGESTWO", "CHECKGREEN" (all 16 x 16).
std::vector<NamedArtPicture> CatalogArt();
