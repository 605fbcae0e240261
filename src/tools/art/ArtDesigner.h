#pragma once
// The layout designer's pictures (see ArtDesigner.cpp).
#include "ArtPanel.h"

// The key-point pictures "Smooth", "Edge", "Hermite" (each also + "Focused" and + "Selected"),
// "RotationGrip" (13 x 13), "MoveRectEditorLock" (11 x 13) and the 15 pictures of the design
// helpers' popup menu (16 x 16).
std::vector<NamedArtPicture> DesignerArt();
