#pragma once
// The editor's named toolbar and button pictures (see ArtEditorIcons.cpp).
#include "ArtPanel.h"

// 16 x 16 pictures named as the editor's pages and dialogs ask for them ("MUSIC", "PLUS", ...).
std::vector<NamedArtPicture> EditorIconArt();
