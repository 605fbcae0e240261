#pragma once
// The pictures of the GPU player's navigation panel (see ArtPanel.cpp).
#include <cstdint>
#include <string>
#include <vector>

struct ArtPicture {
  int W, H;                   // in pixels
  std::vector<uint8_t> Rgba;  // straight alpha, rows top-down
  int Scale = 1;              // pixels per design unit (2: the picture for screens scaled by two)
};

struct NamedArtPicture {
  std::string Name;  // the resource name
  ArtPicture Picture;
};

// A file the tool writes: the resource name and the encoded bytes.
struct ArtFile {
  std::string Name;
  std::vector<uint8_t> Bytes;
};

// The panel background, the volume slider's track and button, and the nine panel icons.
std::vector<NamedArtPicture> PanelArt();
// The nine panel icons alone (PanelArt's last nine), at the art tool's current scale.
std::vector<NamedArtPicture> PanelIconArt();

// The software player window's nine toolbar icons and its two player logos
// (ArtPlayerWindow.cpp).
std::vector<NamedArtPicture> PlayerWindowArt();

// The 120 x 90 opaque sample picture of the effect toolbox presets (ArtToolbox.cpp); written
// as a PNG without alpha channel.
std::vector<NamedArtPicture> ToolboxArt();
