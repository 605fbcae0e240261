/*
 * Compiles shader effects on the pool's device and draws one of them, a transition that reveals a
 * picture by a brightness map. The fragment text comes from an embedded resource and is linked
 * with the square batch's vertex program, so the effects draw the squares that the batch queues.
 * Render sends the parameters, queues the quad and flushes the batch with itself as the effect;
 * the flush calls back into SetTile for each tile that has squares. The target and map pointers
 * are set just for the length of a Render call, which is the time SetTile needs them.
 */
#include "direct3d/PixelShader.h"

#include <mutex>
#include <span>

#include "core/Exceptions.h"
#include "core/Format.h"
#include "direct3d/BitmapBinding.h"
#include "platform/ResourceStore.h"

// Declared at global scope, before the namespace opens; inside qb::d3d the name would mean a
// different function and fail to link.
void qb_resources_qb_direct3d_RCDATA();

namespace qb::d3d {

using namespace qb::gpu;

namespace {

// Gives an empty string when the resource is not found, which InitDeviceObjects turns into E_FAIL.
std::string EffectSource(const std::string& Name) {
  static std::once_flag once;
  // Runs once per process and ahead of the first Find, also when several threads ask for a source
  // together.
  std::call_once(once, [] { qb_resources_qb_direct3d_RCDATA(); });
  std::span<const unsigned char> data;
  if (!platform::ResourceStore::Instance().Find(0, platform::RT_RCDATA, Name, data)) return {};
  return std::string(reinterpret_cast<const char*>(data.data()), data.size());
}

}  // namespace

TEffect::TEffect(TWPool& WPool) : FWPool(WPool) {}

TEffect::~TEffect() {
  if (PoolObj) FWPool.WEffects().Rem(PoolObj);
}

void TEffect::Register() {
  if (!PoolObj) PoolObj = FWPool.WEffects().Add(this);
}

// A missing device, a missing source and a refused program all answer E_FAIL, while an exception
// is raised again with the effect's name added. For BlendByMap the resource looked up is
// BlendByMapGLSL.
HResult TEffect::InitDeviceObjects() {
  TW9DirectX* dx = GetDX();
  if (!dx || !dx->D3DDevice()) return E_FAIL;
  const std::string source = EffectSource(EffectName() + "GLSL");
  if (source.empty()) return E_FAIL;
  Effect = nullptr;
  try {
    if (dx->D3DDevice()->CreateProgram(SquareBatchVertexShader(), source, Effect) != D3D_OK) {
      Effect = nullptr;
      return E_FAIL;
    }
  } catch (const Exception& e) {
    throw Exception(Format("Exception bei CreateProgram: %s - %s", e.Message(), EffectName()));
  }
  ++Creations;
  return D3D_OK;
}

HResult TEffect::RestoreDeviceObjects() { return D3D_OK; }

HResult TEffect::DeleteDeviceObjects() {
  Effect = nullptr;
  return D3D_OK;
}

// Without a program the call does nothing, so a value set early is lost unless it is sent again;
// Render therefore repeats g_Time from FTime. The program stays bound afterwards.
void TEffect::SetFloat(const char* Name, float Value) {
  TW9DirectX* dx = GetDX();
  if (!dx || !dx->D3DDevice() || !Effect) return;
  const float v[4] = {Value, 0, 0, 0};
  dx->D3DDevice()->SetProgram(Effect.get());
  dx->D3DDevice()->SetProgramConstant(Name, v);
}

std::string TEffect::ShaderFileName() const { return "resources/shaders/" + EffectName() + "GLSL.glsl"; }

std::string TEffect::PixelShaderVersion() const {
  // Direct3D packs the version as major byte, then minor byte, below 0xFFFF, so plain integer
  // comparison orders versions. No device gives "1.1".
  TW9DirectX* dx = GetDX();
  return dx && dx->DeviceCaps().PixelShaderVersion >= 0xFFFF0200u ? "2.0" : "1.1";
}

void TEffect::SetTime(float Value) {
  FTime = Value;
  SetFloat("g_Time", Value);
}

// ---- BlendByMap -------------------------------------------------------------------------------

HResult TBlendByMap::Render(TWTexture* Target, TWTexture* Map, const TD3DFloatRect& SrcRect,
                            const TD3DFloatRect& DstRect) {
  TW9DirectX* dx = GetDX();
  if (!dx || !dx->D3DDevice() || !Effect || !Target || !Map) return E_FAIL;
  IGpuDevice* dev = dx->D3DDevice().get();
  FTarget = Target;
  FMap = Map;
  const float d = PixelBlendDuration;
  SetFloat("g_Time", FTime);
  SetFloat("g_PixelBlendDuration", d);
  // The reciprocal is sent as 0 for a duration of 0 to avoid the division. A duration of 0.25
  // sends 4 here and 0.75 as the next parameter.
  SetFloat("g_PixelBlendDurationInv", d > 0 ? 1.0f / d : 0.0f);
  SetFloat("g_OneMinusPixelBlendDuration", 1.0f - d);
  SetFloat("g_MasterAlpha", MasterAlpha);
  SetFloat("g_TimeMapInversion", TimeMapInversion ? 1.0f : 0.0f);
  SetFloat("g_Pass", float(Pass));
  // The flush sets addressing and blend factors only when it has no effect, so they have to be set
  // here. They stay in force after Render.
  dev->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
  dev->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
  dev->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_LINEAR);
  dev->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR);
  dev->SetRenderState(D3DRS_ALPHABLENDENABLE, 1);
  dev->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  dev->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  TSpriteMatrix m;
  // Maps SrcRect onto DstRect; SrcRect needs a width and height other than 0. Source 0..100 onto
  // 50..250 gives scale 2 and offset 49.5, so the edges land at 49.5 and 249.5, half a pixel
  // before the whole-numbered pixel centres.
  m.m11 = (DstRect.Right - DstRect.Left) / (SrcRect.Right - SrcRect.Left);
  m.m22 = (DstRect.Bottom - DstRect.Top) / (SrcRect.Bottom - SrcRect.Top);
  m.m41 = DstRect.Left - m.m11 * SrcRect.Left - 0.5f;
  m.m42 = DstRect.Top - m.m22 * SrcRect.Top - 0.5f;
  TWSprite* sprite = FWPool.WSprites().GetItem(0);
  if (!sprite) sprite = FWPool.WSprites().Add();
  dx->PrepareSquareDraw();
  if (PathMatrix || CameraRect)
    DrawTextureFloatRect(Target, {SrcRect.Left, SrcRect.Top, SrcRect.Right, SrcRect.Bottom},
                         {DstRect.Left, DstRect.Top, DstRect.Right, DstRect.Bottom}, 255, PathMatrix, CameraRect,
                         0xFFFFFFFF);
  else
    sprite->DrawTransform(Target, SrcRect, 0xFFFFFFFF, m);
  dx->FlushSquareBuffer(Target, this);
  // A flush with an effect leaves textures and program bound, so they are released here.
  dev->SetTexture(1, nullptr);
  dev->SetTexture(0, nullptr);
  dev->SetProgram(nullptr);
  FTarget = FMap = nullptr;
  return D3D_OK;
}

void TBlendByMap::SetTile(int32_t Index) {
  TW9DirectX* dx = GetDX();
  if (!dx || !FTarget || !FMap) return;
  IGpuDevice* dev = dx->D3DDevice().get();
  // A map with fewer tiles than the target falls back to its tile 0.
  const int32_t mapTile = Index < FMap->TileCount() ? Index : 0;
  dev->SetProgram(Effect.get());
  dev->SetTexture(0, dx->LoadTexture(FTarget, Index) == D3D_OK ? FTarget->Tile(Index).Texture.get() : nullptr);
  dev->SetTexture(1, dx->LoadTexture(FMap, mapTile) == D3D_OK ? FMap->Tile(mapTile).Texture.get() : nullptr);
}

}  // namespace qb::d3d
