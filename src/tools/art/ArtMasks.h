#pragma once
// The masks of the mask transitions (see ArtMasks.cpp).
#include <string>
#include <vector>

#include "ArtPanel.h"

// Every mask as a JPEG file named after its transition class, in the table's order.
std::vector<ArtFile> MaskFiles();
// The resource names of the masks, in the table's order.
std::vector<std::string> MaskNames();
