/*
 * Turns parsed X files into drawable meshes and keeps them in a named collection. A load finds the
 * file, parses it and either joins its meshes into one or builds a frame tree; each mesh kept is
 * then cut into triangle lists by material. Drawing first walks the tree, setting the scene's
 * World and Material on the way, to collect triangles, then hands the list to the scene. Both are
 * shared through the pool, so the code that changes them puts the old value back. Init has to come
 * before Restore, and nothing is collected until Restore has run.
 */
#include "direct3d/WXFiles.h"

#include <algorithm>
#include <cmath>

#include "core/Format.h"
#include "core/ObjectModel.h"
#include "platform/FilePaths.h"
#include "platform/SystemFolders.h"

namespace qb::d3d {

namespace {

// Only A to Z change, whatever the locale; other bytes, such as those of UTF-8 letters, pass
// through.
std::string LowerAscii(std::string S) {
  for (char& c : S)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return S;
}

// Every mesh of the tree moved by the matrices of its frames, as one mesh; the materials of
// each joined mesh follow those of the ones before it.
void MergeMeshes(const TXFrameData& F, const D3DMATRIX& Parent, TXMesh& Into) {
  // A point goes through the frame's own matrix first, then through its parents'. With F shifted
  // by (1, 0, 0) inside a parent shifted by (0, 2, 0), the point (0, 0, 0) ends at (1, 2, 0).
  const D3DMATRIX world = MatrixMultiply(F.Matrix, Parent);
  for (const TXMesh& m : F.Meshes) {
    // The sizes are taken before anything is appended, since they are the offsets that turn this
    // mesh's indices into indices of the joined lists. With 8 positions already there, index 0 of
    // this mesh becomes 8.
    const uint32_t base = uint32_t(Into.Positions.size());
    const uint32_t nbase = uint32_t(Into.Normals.size());
    const uint32_t mbase = uint32_t(Into.Materials.size());
    const bool hadFaces = !Into.Faces.empty();
    for (const D3DVECTOR& p : m.Positions) Into.Positions.push_back(TransformCoord(p, world));
    for (const D3DVECTOR& n : m.Normals) Into.Normals.push_back(VectorNormalize(TransformNormal(n, world)));
    // Texture coordinates and normals only when every joined mesh has them.
    if (m.TexCoords.size() == m.Positions.size() && (Into.TexCoords.size() == base))
      Into.TexCoords.insert(Into.TexCoords.end(), m.TexCoords.begin(), m.TexCoords.end());
    else
      Into.TexCoords.clear();
    // A mesh without face normals empties the joined list. Once Into has faces the two sizes then
    // no longer match, so later meshes can't start the list again, and BuildMeshSubsets computes
    // smooth normals for the whole result.
    const bool normals = !m.FaceNormals.empty() && (Into.FaceNormals.size() == Into.Faces.size() || !hadFaces);
    if (!normals) Into.FaceNormals.clear();
    for (size_t i = 0; i < m.Faces.size(); ++i) {
      std::vector<uint32_t> f = m.Faces[i];
      for (uint32_t& k : f) k += base;
      Into.Faces.push_back(std::move(f));
      if (normals) {
        std::vector<uint32_t> fn = m.FaceNormals[i];
        for (uint32_t& k : fn) k += nbase;
        Into.FaceNormals.push_back(std::move(fn));
      }
      // A face without an entry of its own takes its mesh's first material. With 2 materials
      // already joined, index 1 becomes 3.
      Into.FaceMaterials.push_back(mbase + (i < m.FaceMaterials.size() ? m.FaceMaterials[i] : 0));
    }
    // A mesh without materials still gets one slot, plain white; otherwise its faces, numbered
    // from mbase, would take the first material of the next mesh joined.
    if (m.Materials.empty())
      Into.Materials.push_back(TXMaterial{"", D3DMATERIAL9{{1, 1, 1, 1}, {}, {}, {}, 0}, ""});
    else
      Into.Materials.insert(Into.Materials.end(), m.Materials.begin(), m.Materials.end());
  }
  for (const TXFrameData& c : F.Frames) MergeMeshes(c, world, Into);
}

}  // namespace

// ---- mesh -------------------------------------------------------------------------------------

void Td3dMesh::TakeMesh(const TXMesh& Mesh) {
  // Subset i belongs to material i, so the lists filled below have to keep the order of
  // Mesh.Materials: CollectTriangles indexes them by the subset's Material.
  FSubsets = BuildMeshSubsets(Mesh);
  FNumMaterials = uint32_t(Mesh.Materials.size());
  FMeshMaterial.clear();
  FMeshName.clear();
  for (const TXMaterial& m : Mesh.Materials) {
    D3DMATERIAL9 mat = m.Material;
    // The parser reads no ambient colour, so without this copy Ambient stays at its default.
    if (CopyDiffuseToAmbient) mat.Ambient = mat.Diffuse;
    FMeshMaterial.push_back(mat);
    FMeshName.push_back(m.TextureFilename);
    if (!m.TextureFilename.empty() && FWPool) {
      // Looked for beside the X file first.
      const std::string beside = TextureFolder.empty() ? std::string() : TextureFolder + m.TextureFilename;
      // TextureFolder is joined without adding a separator, so it has to end in one.
      FWPool->WTextures().Add(!beside.empty() && platform::FileExistsNotDir(beside) ? beside : m.TextureFilename);
    }
  }
  FHasSystemMesh = true;
  // Each mesh taken starts with the full format; one chosen through SetFVF has to be set again
  // after a reload.
  FFVF = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;
}

HResult Td3dMesh::InitDeviceObjects(TW9DirectX* DX, TWPool* WPool, const std::string& Filename) {
  FDX = DX;
  FWPool = WPool;
  // Has to stand before TakeMesh, which looks for the textures in this folder.
  TextureFolder = platform::ExtractFilePath(Filename);
  try {
    const TXFrameData file = LoadXFile(Filename);
    TXMesh all;
    MergeMeshes(file, IdentityMatrix(), all);
    TakeMesh(all);
    LastError.clear();
    return D3D_OK;
  } catch (const Exception& e) {
    // A parse error is thrown before TakeMesh is reached, so what an earlier load left in this
    // mesh stays as it was.
    LastError = e.what();
    return E_FAIL;
  }
}

HResult Td3dMesh::InitDeviceObjects(TW9DirectX* DX, TWPool* WPool, const TXMesh& FileData) {
  FDX = DX;
  FWPool = WPool;
  // TextureFolder isn't set here: the caller fills it in beforehand, as BuildFrames does.
  TakeMesh(FileData);
  return D3D_OK;
}

HResult Td3dMesh::RestoreDeviceObjects() {
  if (!FHasSystemMesh) return E_FAIL;
  // The flag is all that the local mesh consists of: drawing reads FSubsets, so Invalidate and
  // Restore can alternate without a new load.
  FHasLocalMesh = true;
  return D3D_OK;
}

HResult Td3dMesh::InvalidateDeviceObjects() {
  FHasLocalMesh = false;
  return D3D_OK;
}

HResult Td3dMesh::DeleteDeviceObjects() {
  // Unlike after Invalidate, a Restore now fails until a new Init has taken a mesh.
  FHasLocalMesh = false;
  FHasSystemMesh = false;
  FSubsets.clear();
  FMeshMaterial.clear();
  FMeshName.clear();
  FNumMaterials = 0;
  return D3D_OK;
}

size_t Td3dMesh::TriangleCount() const {
  size_t n = 0;
  for (const auto& s : FSubsets) n += s.Vertices.size() / 3;
  return n;
}

// The format only steers drawing and leaves the stored vertices alone: without the normal bit the
// triangles are collected unlit, without the texture bit untextured.
HResult Td3dMesh::SetFVF(uint32_t FVF) {
  if (!FHasSystemMesh || !(FVF & D3DFVF_XYZ)) return E_FAIL;
  FFVF = FVF;
  return D3D_OK;
}

std::string Td3dMesh::GetMeshMaterialName(uint32_t I) const {
  const D3DMATERIAL9 m = GetMeshMaterial(I);
  auto b = [](float f) { return int32_t(std::lround(double(f) * 256.0)) & 0xFF; };
  return Format("D:%.2x%.2x%.2x%.2x A:%.2x%.2x%.2x%.2x", b(m.Diffuse.r), b(m.Diffuse.g), b(m.Diffuse.b),
                b(m.Diffuse.a), b(m.Ambient.r), b(m.Ambient.g), b(m.Ambient.b), b(m.Ambient.a));
}

void Td3dMesh::CollectTriangles(bool DrawOpaqueSubsets, bool DrawAlphaSubsets, std::vector<TSceneTriangle>& Out) {
  if (!FHasLocalMesh || !FDX || !FWPool || !FDX->D3DDevice()) return;
  TD3DScene& scene = FWPool->Scene();
  D3DVIEWPORT9 vp;
  FDX->D3DDevice()->GetViewport(vp);
  const D3DMATERIAL9 saved = scene.Material;
  const bool lit = (FFVF & D3DFVF_NORMAL) != 0;
  // Without materials the scene's current material holds for the whole mesh, which then counts as
  // opaque, so a pass for alpha subsets alone skips it.
  const bool materials = UseMaterials && !FMeshMaterial.empty();
  for (const TMeshSubset& s : FSubsets) {
    if (s.Vertices.empty()) continue;
    IGpuTexture* texture = nullptr;
    if (materials) {
      const D3DMATERIAL9& m = FMeshMaterial[s.Material];
      const bool opaque = m.Diffuse.a >= 1.0f;
      if (!(opaque ? DrawOpaqueSubsets : DrawAlphaSubsets)) continue;
      scene.Material = m;
      const std::string& name = FMeshName[s.Material];
      if (!name.empty() && (FFVF & D3DFVF_TEX1)) {
        TWTextures& textures = FWPool->WTextures();
        std::lock_guard g(textures.AccessLock());
        // Textures are looked up by lower-cased file name without folder, so "Wall.BMP" is
        // searched as "wall.bmp". When none is found, or it has no tiles, the subset is drawn
        // untextured.
        if (TWTexture* t = textures.SearchName(LowerAscii(platform::ExtractFileName(name))))
          if (t->TileCount() > 0) texture = t->Tile(0).Texture.get();
      }
    } else if (!DrawOpaqueSubsets) {
      continue;
    }
    scene.AddTriangles(D3DPT_TRIANGLELIST, s.Vertices.data(), uint32_t(s.Vertices.size()), nullptr, 0,
                       uint32_t(s.Vertices.size() / 3), lit, vp, texture, Out);
  }
  scene.Material = saved;
}

HResult Td3dMesh::Render(bool DrawOpaqueSubsets, bool DrawAlphaSubsets) {
  if (!FDX || !FWPool || !FDX->D3DDevice()) return E_FAIL;
  std::vector<TSceneTriangle> tris;
  CollectTriangles(DrawOpaqueSubsets, DrawAlphaSubsets, tris);
  return FWPool->Scene().DrawTriangles(FDX->D3DDevice().get(), tris);
}

// ---- frames -----------------------------------------------------------------------------------

Td3dFrame::Td3dFrame() : Matrix(IdentityMatrix()) {}

// Nesting through Child still recurses, one level for each level of the tree.
Td3dFrame::~Td3dFrame() {
  // A long sibling chain is taken apart in a loop, not by nested destructors.
  std::unique_ptr<Td3dFrame> next = std::move(Next);
  while (next) next = std::move(next->Next);
}

void Td3dFrame::SetDevice(TW9DirectX* DX, TWPool* WPool) {
  // BuildFrames makes children without device or pool, so this has to run on the root once the
  // tree is complete. A frame without a pool collects nothing, and its children are not reached
  // either.
  EnumFrames([&](Td3dFrame& f) {
    f.FDX = DX;
    f.FWPool = WPool;
    return true;
  });
}

void Td3dFrame::CollectTriangles(bool DrawOpaqueSubsets, bool DrawAlphaSubsets, std::vector<TSceneTriangle>& Out) {
  if (!FWPool) return;
  TD3DScene& scene = FWPool->Scene();
  // The parent's matrix stays fixed over the sibling loop, as siblings don't inherit from each
  // other. World holds the product while a frame's mesh and children are collected, since both
  // read it there, and goes back to the caller's value at the end.
  const D3DMATRIX outer = scene.World;
  for (Td3dFrame* f = this; f; f = f->Next.get()) {
    scene.World = MatrixMultiply(f->Matrix, outer);
    if (f->Mesh) f->Mesh->CollectTriangles(DrawOpaqueSubsets, DrawAlphaSubsets, Out);
    if (f->Child) f->Child->CollectTriangles(DrawOpaqueSubsets, DrawAlphaSubsets, Out);
  }
  scene.World = outer;
}

HResult Td3dFrame::Render(bool DrawOpaqueSubsets, bool DrawAlphaSubsets) {
  if (!FDX || !FWPool || !FDX->D3DDevice()) return E_FAIL;
  std::vector<TSceneTriangle> tris;
  CollectTriangles(DrawOpaqueSubsets, DrawAlphaSubsets, tris);
  return FWPool->Scene().DrawTriangles(FDX->D3DDevice().get(), tris);
}

HResult Td3dFrame::Render(bool DrawOpaqueSubsets, bool DrawAlphaSubsets, const D3DMATRIX& MatWorld) {
  if (!FWPool) return E_FAIL;
  TD3DScene& scene = FWPool->Scene();
  const D3DMATRIX saved = scene.World;
  // The other overload reads its starting matrix from the scene, so MatWorld is put there for the
  // length of the call.
  scene.World = MatWorld;
  const HResult r = Render(DrawOpaqueSubsets, DrawAlphaSubsets);
  scene.World = saved;
  return r;
}

Td3dMesh* Td3dFrame::FindMesh(const std::string& MeshName) {
  Td3dMesh* found = nullptr;
  EnumFrames([&](Td3dFrame& f) {
    if (f.Mesh && f.Mesh->Name == MeshName) found = f.Mesh.get();
    // Answering false ends the walk, so of several meshes with the same name the first one met
    // wins.
    return !found;
  });
  return found;
}

Td3dFrame* Td3dFrame::FindFrame(const std::string& FrameName) {
  Td3dFrame* found = nullptr;
  EnumFrames([&](Td3dFrame& f) {
    if (f.Name == FrameName) found = &f;
    return !found;
  });
  return found;
}

bool Td3dFrame::EnumMeshes(const std::function<bool(Td3dMesh&)>& Callback) {
  // A frame without a mesh answers true, so that the walk goes on to its children.
  return EnumFrames([&](Td3dFrame& f) { return !f.Mesh || Callback(*f.Mesh); });
}

bool Td3dFrame::EnumFrames(const std::function<bool(Td3dFrame&)>& Callback) {
  // A false is passed up through the levels and ends the whole walk. Only children recurse, so the
  // stack grows with nesting and not with the number of siblings. Started on an inner frame, the
  // walk also covers that frame's later siblings, and so do the searches and device methods built
  // on it.
  for (Td3dFrame* f = this; f; f = f->Next.get()) {
    if (!Callback(*f)) return false;
    if (f->Child && !f->Child->EnumFrames(Callback)) return false;
  }
  return true;
}

HResult Td3dFrame::RestoreDeviceObjects() {
  HResult r = D3D_OK;
  EnumMeshes([&](Td3dMesh& m) {
    r = m.RestoreDeviceObjects();
    // The first failure ends the walk: meshes before it stay restored, later ones aren't reached.
    return !Failed(r);
  });
  return r;
}

HResult Td3dFrame::InvalidateDeviceObjects() {
  EnumMeshes([](Td3dMesh& m) {
    m.InvalidateDeviceObjects();
    return true;
  });
  return D3D_OK;
}

HResult Td3dFrame::DeleteDeviceObjects() {
  EnumMeshes([](Td3dMesh& m) {
    m.DeleteDeviceObjects();
    return true;
  });
  return D3D_OK;
}

// ---- X files ----------------------------------------------------------------------------------

namespace {

// The file's frames below Frame: a mesh becomes the frame's mesh when it has none yet, a frame
// a new child put first among the children.
void BuildFrames(const TXFrameData& Data, Td3dFrame& Frame, TWXFile& File, const std::string& Folder,
                 TW9DirectX* DX, TWPool* Pool) {
  Frame.Matrix = Data.Matrix;
  for (const TXMesh& m : Data.Meshes) {
    if (Frame.Mesh) break;
    auto mesh = std::make_unique<Td3dMesh>();
    // The settings go in before InitDeviceObjects, because TakeMesh reads CopyDiffuseToAmbient and
    // TextureFolder; set later, they would have no effect on this load. UseMaterials is read at
    // each draw.
    mesh->Name = m.Name;
    mesh->UseMaterials = File.UseMaterials();
    mesh->CopyDiffuseToAmbient = File.CopyDiffuseToAmbient();
    mesh->TextureFolder = Folder;
    mesh->InitDeviceObjects(DX, Pool, m);
    Frame.Mesh = std::move(mesh);
  }
  for (const TXFrameData& c : Data.Frames) {
    auto child = std::make_unique<Td3dFrame>();
    child->Name = c.Name;
    BuildFrames(c, *child, File, Folder, DX, Pool);
    // Putting each child in front reverses the file's order: frames A, B become Child = B with B's
    // Next = A, so walks, and GetMesh with them, reach B first.
    child->Next = std::move(Frame.Child);
    Frame.Child = std::move(child);
  }
}

}  // namespace

HResult TWXFile::Load() {
  // The old tree goes first, so a failed load leaves the item without a frame: Active answers
  // false and FLastError holds the reason.
  FFrame.reset();
  TW9DirectX* dx = FCollection.DX();
  TWPool* pool = FCollection.WPool();
  std::string full;
  if (!FindMediaFile(platform::ProgramFolder(), pool ? pool->PathXFiles : std::string(), ExtraSearchPath, full,
                     FFilename)) {
    FLastError = XFileNotReadableText(FFilename);
    return D3DERR_NOTFOUND;
  }
  auto root = std::make_unique<Td3dFrame>();
  root->Name = "root";
  // A single mesh has the frame matrices worked into its vertices, so its root keeps the identity.
  // In the other branch they stay in the tree and are applied at each draw.
  if (SingleMesh) {
    auto mesh = std::make_unique<Td3dMesh>();
    mesh->Name = "meshroot";
    mesh->UseMaterials = FUseMaterials;
    mesh->CopyDiffuseToAmbient = FCopyDiffuseToAmbient;
    // This overload catches parser errors itself and reports them through LastError; the tree
    // branch below has to catch them here.
    const HResult r = mesh->InitDeviceObjects(dx, pool, full);
    if (Failed(r)) {
      FLastError = mesh->LastError;
      return r;
    }
    root->Mesh = std::move(mesh);
  } else {
    try {
      const TXFrameData data = LoadXFile(full);
      BuildFrames(data, *root, *this, platform::ExtractFilePath(full), dx, pool);
    } catch (const Exception& e) {
      FLastError = e.what();
      return E_FAIL;
    }
  }
  root->SetDevice(dx, pool);
  FFrame = std::move(root);
  FLastError.clear();
  return D3D_OK;
}

HResult TWXFile::InitDeviceObjects() { return Load(); }

// An item without a tree answers D3D_OK, so it doesn't stop the collection's loop over its items.
HResult TWXFile::RestoreDeviceObjects() { return FFrame ? FFrame->RestoreDeviceObjects() : D3D_OK; }

HResult TWXFile::InvalidateDeviceObjects() { return FFrame ? FFrame->InvalidateDeviceObjects() : D3D_OK; }

HResult TWXFile::DeleteDeviceObjects() {
  if (FFrame) {
    FFrame->DeleteDeviceObjects();
    FFrame->Child.reset();
    FFrame->Mesh.reset();
    FFrame.reset();
  }
  return D3D_OK;
}

void TWXFile::Update() {
  TW9DirectX* dx = FCollection.DX();
  // Before the pool runs there is nothing to reload: the changed setting is stored, and the first
  // Load picks it up.
  if (!dx || !dx->UpAndRunning()) return;
  InvalidateDeviceObjects();
  DeleteDeviceObjects();
  if (Succeeded(Load())) RestoreDeviceObjects();
}

void TWXFile::SetName(const std::string& Value) {
  if (Value == FName || FCollection.NameExists(Value)) return;
  FName = Value;
}

void TWXFile::SetUseMaterials(bool Value) {
  if (Value == FUseMaterials) return;
  FUseMaterials = Value;
  Update();
}

void TWXFile::SetCopyDiffuseToAmbient(bool Value) {
  if (Value == FCopyDiffuseToAmbient) return;
  FCopyDiffuseToAmbient = Value;
  Update();
}

Td3dMesh* TWXFile::GetMesh() {
  // Null when nothing is loaded. The pointer belongs to the tree and is good only until the next
  // load, Update or DeleteDeviceObjects.
  Td3dMesh* found = nullptr;
  if (FFrame)
    FFrame->EnumMeshes([&](Td3dMesh& m) {
      found = &m;
      return false;
    });
  return found;
}

HResult TWXFile::RenderWith(bool UseAlpha, const D3DMATRIX& WorldMatrix, Td3dFrame* Frame) {
  TW9DirectX* dx = FCollection.DX();
  TWPool* pool = FCollection.WPool();
  if (!FFrame || !dx || !pool || !dx->D3DDevice()) return E_FAIL;
  // A given Frame brings along its children and later siblings but not the matrices of its
  // ancestors, so WorldMatrix has to contain those.
  Td3dFrame* frame = Frame ? Frame : FFrame.get();
  TD3DScene& scene = pool->Scene();
  IGpuDevice* device = dx->D3DDevice().get();
  const D3DMATRIX saved = scene.World;
  // WorldMatrix may refer to scene.World itself, as two of the overloads pass it, so it is read
  // just once, before the walk changes World.
  scene.World = WorldMatrix;
  std::vector<TSceneTriangle> tris;
  HResult r;
  if (!UseAlpha) {
    frame->CollectTriangles(true, true, tris);
    r = scene.DrawTriangles(device, tris);
  } else {
    // Opaque triangles go first, so that the blended ones mix with what is already drawn.
    frame->CollectTriangles(true, false, tris);
    r = scene.DrawTriangles(device, tris);
    tris.clear();
    frame->CollectTriangles(false, true, tris);
    uint32_t blend = 0, src = 0, dst = 0;
    device->GetRenderState(D3DRS_ALPHABLENDENABLE, blend);
    device->GetRenderState(D3DRS_SRCBLEND, src);
    device->GetRenderState(D3DRS_DESTBLEND, dst);
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
    device->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
    device->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
    const HResult ra = scene.DrawTriangles(device, tris);
    // Blending ends switched off whatever it was before; the two factors get their earlier values
    // back.
    device->SetRenderState(D3DRS_ALPHABLENDENABLE, 0);
    device->SetRenderState(D3DRS_SRCBLEND, src);
    device->SetRenderState(D3DRS_DESTBLEND, dst);
    (void)blend;
    // The alpha pass runs even when the opaque one failed, and the earlier failure is the one
    // reported.
    if (r == D3D_OK) r = ra;
  }
  scene.World = saved;
  return r;
}

HResult TWXFile::Render(bool UseAlpha) {
  TWPool* pool = FCollection.WPool();
  return pool ? RenderWith(UseAlpha, pool->Scene().World, nullptr) : E_FAIL;
}

HResult TWXFile::Render(bool UseAlpha, Td3dFrame* Frame) {
  TWPool* pool = FCollection.WPool();
  return pool ? RenderWith(UseAlpha, pool->Scene().World, Frame) : E_FAIL;
}

HResult TWXFile::Render(bool UseAlpha, const D3DMATRIX& WorldMatrix) { return RenderWith(UseAlpha, WorldMatrix, nullptr); }

HResult TWXFile::Render(bool UseAlpha, const D3DMATRIX& WorldMatrix, Td3dFrame* Frame) {
  return RenderWith(UseAlpha, WorldMatrix, Frame);
}

// ---- the collection ---------------------------------------------------------------------------

TWXFile* TWXFiles::Add(const std::string& Filename) { return Insert(-1, Filename); }

TWXFile* TWXFiles::Insert(int32_t Index, const std::string& Filename) {
  // Folder and case drop out of the name, so "a/Tree.x" and "b/tree.x" are one item: the second
  // call returns the first item and ignores its own Filename and Index.
  const std::string name = LowerAscii(platform::ExtractFileName(Filename));
  if (TWXFile* found = SearchName(name)) return found;
  auto made = std::make_unique<TWXFile>(*this);
  made->FFilename = Filename;
  made->FName = name;
  TWXFile* item = Index < 0 ? AddItem(std::move(made)) : InsertItem(Index, std::move(made));
  // Added while the pool runs: loaded at once, as the pool would have done.
  if (FDX && FDX->UpAndRunning() && Succeeded(item->InitDeviceObjects())) item->RestoreDeviceObjects();
  // The item is returned even when its load failed; Active and LastError tell the caller.
  return item;
}

TWXFile* TWXFiles::Add() {
  auto made = std::make_unique<TWXFile>(*this);
  made->FName = CreateUniqueName();
  return AddItem(std::move(made));
}

void TWXFiles::Rem(TWXFile* Item) {
  // An item that isn't in this collection is left alone.
  if (IndexOf(Item) < 0) return;
  Item->InvalidateDeviceObjects();
  Item->DeleteDeviceObjects();
  auto p = Extract(Item);
}

bool TWXFiles::NameExists(const std::string& Name) const { return SearchName(Name) != nullptr; }

TWXFile* TWXFiles::SearchName(const std::string& Name) const {
  for (const auto& i : FItems)
    if (SameText(i->Name(), Name)) return i.get();
  return nullptr;
}

std::string TWXFiles::CreateUniqueName() const {
  // Gaps are used again: with xfile1 and xfile3 taken, the answer is xfile2.
  for (int32_t n = 1;; ++n) {
    std::string s = Format("xfile%d", n);
    if (!NameExists(s)) return s;
  }
}

HResult TWXFiles::InitDeviceObjects(TW9DirectX* DX, TWPool* Pool) {
  // Both are stored first, since each item's Load fetches them through the collection. The first
  // failure ends the loop, and later items aren't loaded.
  FDX = DX;
  FWPool = Pool;
  HResult r = D3D_OK;
  for (auto& i : FItems) {
    r = i->InitDeviceObjects();
    if (Failed(r)) break;
  }
  return r;
}

HResult TWXFiles::RestoreDeviceObjects() {
  HResult r = D3D_OK;
  for (auto& i : FItems) {
    r = i->RestoreDeviceObjects();
    if (Failed(r)) break;
  }
  return r;
}

HResult TWXFiles::InvalidateDeviceObjects() {
  for (auto& i : FItems) i->InvalidateDeviceObjects();
  return D3D_OK;
}

HResult TWXFiles::DeleteDeviceObjects() {
  for (auto& i : FItems) i->DeleteDeviceObjects();
  return D3D_OK;
}

}  // namespace qb::d3d
