#pragma once
// The main window's pictures (see ArtShell.cpp).
#include <string>
#include <vector>

#include "ArtPanel.h"

std::vector<NamedArtPicture> ShellArt();
// The text of "KelvGlassImageList" for the pictures of ShellArt named "KelvGlass" + name.
std::string ShellImageList();
