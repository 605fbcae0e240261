#pragma once
// The reader of X files in their text form ("xof 0302txt 0032" and the like): frames with their
// transformation matrices, meshes with positions, polygon faces, normals, texture coordinates
// and material lists, materials with their texture file names. Templates, headers, animations
// and every other data object are skipped.
//
// X files are untrusted input. A damaged or hostile file raises EXFileError with the file name,
// the line and what is wrong; counts are checked against what the rest of the file can still
// hold before anything is reserved, every index against its list, nesting is limited
// (kXFileMaxDepth) and skipping a nested object needs no recursion.
#include <array>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/Exceptions.h"
#include "direct3d/D3DScene.h"

namespace qb::d3d {

QB_EXCEPTION(EXFileError, EReadError)

inline constexpr int32_t kXFileMaxDepth = 32;
// Sides of one face (a polygon).
inline constexpr uint32_t kXFileMaxFaceSides = 1024;
// Triangles of all faces of one file (a face of n sides makes n - 2), so that what a file
// turns into stays bounded however its faces are written.
inline constexpr uint64_t kXFileMaxTriangles = 1000000;
// Bytes of an X file read from disk.
inline constexpr uint64_t kXFileMaxSize = 64ull << 20;

struct TXMaterial {
  std::string Name;
  D3DMATERIAL9 Material;
  std::string TextureFilename;
};

struct TXMesh {
  std::string Name;
  std::vector<D3DVECTOR> Positions;
  // Polygons of indices into Positions (three sides at least).
  std::vector<std::vector<uint32_t>> Faces;
  std::vector<D3DVECTOR> Normals;
  // Per face, indices into Normals; empty when the file gives no normals.
  std::vector<std::vector<uint32_t>> FaceNormals;
  // One per position, or none.
  std::vector<std::array<float, 2>> TexCoords;
  std::vector<TXMaterial> Materials;
  // One material index per face, or none (no material list).
  std::vector<uint32_t> FaceMaterials;
};

struct TXFrameData {
  std::string Name;
  D3DMATRIX Matrix = IdentityMatrix();
  std::vector<TXMesh> Meshes;
  std::vector<TXFrameData> Frames;
};

// The file's top-level frames and meshes as the children of an unnamed root; FileName names
// the file in error messages.
TXFrameData ReadXFileText(std::string_view Text, const std::string& FileName);
// Reads the file (at most kXFileMaxSize bytes); EXFileError when it cannot be read.
TXFrameData LoadXFile(const std::string& FileName);

// "X-Datei ... kann nicht gelesen werden" for the file.
std::string XFileNotReadableText(const std::string& FileName);

// A mesh ready to draw: one triangle list per material (material 0 without a list), each face
// turned into a fan, with the file's normals or, where it has none, the averaged normals of the
// faces around each position.
struct TMeshSubset {
  uint32_t Material = 0;
  std::vector<TSceneVertex> Vertices;
};
std::vector<TMeshSubset> BuildMeshSubsets(const TXMesh& Mesh);

}  // namespace qb::d3d
