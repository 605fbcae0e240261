#pragma once
// Meshes loaded from X files (XFile.h) and drawn through the pool's scene (D3DScene.h): a
// Td3dMesh holds one mesh with its materials and the names of their textures, a Td3dFrame tree
// (first child, next sibling) holds the file's frames with their matrices and meshes, and a
// TWXFile of the pool's TWXFiles loads a file into such a tree when the pool makes its device
// objects.
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "direct3d/D3DScene.h"
#include "direct3d/WPool.h"
#include "direct3d/XFile.h"

namespace qb::d3d {

class Td3dMesh {
 public:
  Td3dMesh() = default;
  // Loads the file as one mesh (every mesh of it, moved by its frames' matrices); E_FAIL when
  // the file is missing or damaged (LastError tells why).
  HResult InitDeviceObjects(TW9DirectX* DX, TWPool* WPool, const std::string& Filename);
  // Takes one mesh of a file that is already read.
  HResult InitDeviceObjects(TW9DirectX* DX, TWPool* WPool, const TXMesh& FileData);
  // The device copy of the mesh; nothing is drawn before it.
  HResult RestoreDeviceObjects();
  HResult InvalidateDeviceObjects();
  HResult DeleteDeviceObjects();
  // Opaque subsets: diffuse alpha at least 1; alpha subsets: any other alpha. Without
  // materials (UseMaterials off) every subset is opaque.
  HResult Render(bool DrawOpaqueSubsets, bool DrawAlphaSubsets);
  // Adds the triangles of the chosen subsets under the scene's current world matrix to Out.
  void CollectTriangles(bool DrawOpaqueSubsets, bool DrawAlphaSubsets, std::vector<TSceneTriangle>& Out);
  // The vertex format: position (always), normals (recomputed when asked for and missing),
  // one texture coordinate set. E_FAIL without a position or a mesh.
  HResult SetFVF(uint32_t FVF);
  uint32_t FVF() const { return FFVF; }
  std::string GetMeshName(uint32_t I) const { return I < FMeshName.size() ? FMeshName[I] : std::string(); }
  D3DMATERIAL9 GetMeshMaterial(uint32_t I) const { return I < FMeshMaterial.size() ? FMeshMaterial[I] : D3DMATERIAL9{}; }
  // "D:rrggbbaa A:rrggbbaa" of the diffuse and ambient colours.
  std::string GetMeshMaterialName(uint32_t I) const;

  std::string Name;
  bool UseMaterials = true;
  bool CopyDiffuseToAmbient = false;
  uint32_t NumMaterials() const { return FNumMaterials; }
  bool HasSystemMesh() const { return FHasSystemMesh; }
  bool HasLocalMesh() const { return FHasLocalMesh; }
  // Triangles of the system mesh over all subsets.
  size_t TriangleCount() const;
  std::string LastError;
  // Where the textures its materials name are looked for first (the X file's folder).
  std::string TextureFolder;

 private:
  void TakeMesh(const TXMesh& Mesh);
  TW9DirectX* FDX = nullptr;
  TWPool* FWPool = nullptr;
  uint32_t FNumMaterials = 0;
  std::vector<TMeshSubset> FSubsets;
  std::vector<D3DMATERIAL9> FMeshMaterial;
  std::vector<std::string> FMeshName;
  uint32_t FFVF = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;
  bool FHasSystemMesh = false;
  bool FHasLocalMesh = false;
};

class Td3dFrame {
 public:
  Td3dFrame();
  ~Td3dFrame();
  Td3dFrame(const Td3dFrame&) = delete;
  Td3dFrame& operator=(const Td3dFrame&) = delete;

  // Draws this frame's mesh and children under its matrix times the current world matrix,
  // then the next sibling under the current one.
  HResult Render(bool DrawOpaqueSubsets, bool DrawAlphaSubsets);
  HResult Render(bool DrawOpaqueSubsets, bool DrawAlphaSubsets, const D3DMATRIX& MatWorld);
  void CollectTriangles(bool DrawOpaqueSubsets, bool DrawAlphaSubsets, std::vector<TSceneTriangle>& Out);
  // Depth first: own mesh or name, children, next siblings; names compared exactly.
  Td3dMesh* FindMesh(const std::string& MeshName);
  Td3dFrame* FindFrame(const std::string& FrameName);
  // Every mesh / frame in the same order; the callback answers false to stop.
  bool EnumMeshes(const std::function<bool(Td3dMesh&)>& Callback);
  bool EnumFrames(const std::function<bool(Td3dFrame&)>& Callback);
  HResult RestoreDeviceObjects();
  HResult InvalidateDeviceObjects();
  HResult DeleteDeviceObjects();
  void SetDevice(TW9DirectX* DX, TWPool* WPool);

  std::string Name;
  D3DMATRIX Matrix;
  std::unique_ptr<Td3dMesh> Mesh;
  std::unique_ptr<Td3dFrame> Next;
  std::unique_ptr<Td3dFrame> Child;

 private:
  TW9DirectX* FDX = nullptr;
  TWPool* FWPool = nullptr;
};

class TWXFiles;

class TWXFile {
 public:
  explicit TWXFile(TWXFiles& Collection) : FCollection(Collection) {}
  HResult InitDeviceObjects();
  HResult RestoreDeviceObjects();
  HResult InvalidateDeviceObjects();
  HResult DeleteDeviceObjects();

  // world := the root frame's matrix x WorldMatrix (the scene's world matrix when not given);
  // with UseAlpha the opaque subsets first, then the alpha subsets blended (SRCALPHA /
  // INVSRCALPHA), then blending off.
  HResult Render(bool UseAlpha);
  HResult Render(bool UseAlpha, Td3dFrame* Frame);
  HResult Render(bool UseAlpha, const D3DMATRIX& WorldMatrix);
  HResult Render(bool UseAlpha, const D3DMATRIX& WorldMatrix, Td3dFrame* Frame);
  // The first mesh of the tree (depth first).
  Td3dMesh* GetMesh();
  // Loads the file again while the pool runs.
  void Update();

  const std::string& Name() const { return FName; }
  // Taken only when no item of the collection bears the name.
  void SetName(const std::string& Value);
  const std::string& Filename() const { return FFilename; }
  void SetFilename(const std::string& Value) { FFilename = Value; }
  bool SingleMesh = false;
  std::string ExtraSearchPath;
  bool UseMaterials() const { return FUseMaterials; }
  void SetUseMaterials(bool Value);
  bool CopyDiffuseToAmbient() const { return FCopyDiffuseToAmbient; }
  void SetCopyDiffuseToAmbient(bool Value);
  bool Active() const { return FFrame != nullptr; }
  Td3dFrame* Frame() const { return FFrame.get(); }
  const std::string& GetDisplayName() const { return FName; }
  // Why the last load failed (empty after a good one).
  const std::string& LastError() const { return FLastError; }

 private:
  friend class TWXFiles;
  HResult Load();
  HResult RenderWith(bool UseAlpha, const D3DMATRIX& WorldMatrix, Td3dFrame* Frame);
  TWXFiles& FCollection;
  std::string FName, FFilename, FLastError;
  std::unique_ptr<Td3dFrame> FFrame;
  bool FUseMaterials = true;
  bool FCopyDiffuseToAmbient = false;
};

class TWXFiles : public TThreadSafeCollection<TWXFile> {
 public:
  explicit TWXFiles(TWPool* Owner) : TThreadSafeCollection(Owner) {}
  // Named by the lower-cased file name without folder; a file of that name (any case) already
  // in the collection is answered instead.
  TWXFile* Add(const std::string& Filename);
  TWXFile* Insert(int32_t Index, const std::string& Filename);
  // A plain item named "xfile%d" (the first free number from 1).
  TWXFile* Add();
  void Rem(TWXFile* Item);
  bool NameExists(const std::string& SearchName) const;
  TWXFile* SearchName(const std::string& SearchName) const;
  std::string CreateUniqueName() const;

  HResult InitDeviceObjects(TW9DirectX* DX, TWPool* Pool);
  HResult RestoreDeviceObjects();
  HResult InvalidateDeviceObjects();
  HResult DeleteDeviceObjects();
  TWPool* WPool() const { return FWPool; }

 private:
  TWPool* FWPool = nullptr;
};

}  // namespace qb::d3d
