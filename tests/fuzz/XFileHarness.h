#pragma once
// Drives the X-file reader over untrusted bytes: a file either reads or raises EXFileError; what
// it reads must be consistent (every face index inside its list) and turns into drawable
// subsets whose triangles all have three corners.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "direct3d/XFile.h"

namespace qb::fuzz {

inline void CheckXFrame(const d3d::TXFrameData& F) {
  for (const d3d::TXMesh& m : F.Meshes) {
    for (const auto& f : m.Faces)
      for (uint32_t i : f)
        if (i >= m.Positions.size()) std::abort();
    for (uint32_t i : m.FaceMaterials)
      if (i >= m.Materials.size()) std::abort();
    for (const d3d::TMeshSubset& s : d3d::BuildMeshSubsets(m))
      if (s.Vertices.size() % 3 != 0) std::abort();
  }
  for (const d3d::TXFrameData& c : F.Frames) CheckXFrame(c);
}

inline void RunXFileReader(const uint8_t* data, std::size_t size) {
  try {
    const d3d::TXFrameData root =
        d3d::ReadXFileText(std::string_view(reinterpret_cast<const char*>(data), size), "fuzz.x");
    CheckXFrame(root);
  } catch (const d3d::EXFileError&) {
  }
}

}  // namespace qb::fuzz
