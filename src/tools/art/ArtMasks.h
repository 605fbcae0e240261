#pragma once
// The masks of the mask transitions (see ArtMasks.cpp).
#include <string>
#include <vector>

// Writes every mask as "<NAME>.bin" into Dir; 0 on success.
int WriteMasks(const std::string& Dir);
// The resource names of the masks, in the table's order.
std::vector<std::string> MaskNames();
