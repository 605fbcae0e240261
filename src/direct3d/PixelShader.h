#pragma once
// Shader effects: a program made on the pool's device from the effect's GLSL resource (the
// effect's name + "GLSL", the fragment program; the square batch's vertex program goes with it)
// and kept in the pool's effect list, so that loss, reset and release reach it.
#include <cstdint>
#include <string>

#include "animation/FloatRect.h"
#include "bitmap/Bitmap32.h"
#include "direct3d/WPool.h"

namespace qb::d3d {

class TEffect {
 public:
  explicit TEffect(TWPool& WPool);
  virtual ~TEffect();
  TEffect(const TEffect&) = delete;
  TEffect& operator=(const TEffect&) = delete;

  virtual std::string EffectName() const = 0;
  // Where the effect's program is kept in the sources (embedded at build time; not read when
  // the program runs): resources/shaders/ + EffectName + "GLSL.glsl".
  virtual std::string ShaderFileName() const;
  virtual HResult InitDeviceObjects();
  virtual HResult RestoreDeviceObjects();
  virtual HResult InvalidateDeviceObjects() { return D3D_OK; }
  virtual HResult DeleteDeviceObjects();
  virtual HResult ConfirmDevice() { return E_FAIL; }
  // The base draws nothing.
  virtual HResult Render(const TFloatRect& /*SrcRectF*/, const TFloatRect& /*DstRectF*/) { return D3D_OK; }
  // Flags for building the program; none here.
  virtual uint32_t CompileFlags() const { return 0; }
  // "2.0" when the device runs pixel programs of version 2.0 or later, else "1.1".
  std::string PixelShaderVersion() const;
  // Binds tile Index of what the effect draws (the square batch calls it per tile).
  virtual void SetTile(int32_t) {}
  void SetTime(float Value);
  // Enters the effect in the pool's list (made at once when the device runs); the most derived
  // constructor calls it, so that the virtual operations are the subclass's.
  void Register();
  float Time() const { return FTime; }
  TW9DirectX* GetDX() const { return FWPool.DX(); }
  const Ref<gpu::IGpuProgram>& Program() const { return Effect; }
  // Number of program creations (for tests of loss and reset).
  int32_t Creations = 0;

 protected:
  // Sets a float parameter of the program (a vec4 with the value in x).
  void SetFloat(const char* Name, float Value);
  float FTime = 0;
  Ref<gpu::IGpuProgram> Effect;
  TWPool& FWPool;
  TWEffect* PoolObj = nullptr;
};

// Reveals a target picture pixel by pixel in the order a brightness map gives (the map's blue
// channel; grey maps). Passes: 0 linear, 1 Hermite, 2 modulated.
class TBlendByMap final : public TEffect {
 public:
  explicit TBlendByMap(TWPool& WPool) : TEffect(WPool) { Register(); }
  std::string EffectName() const override { return "BlendByMap"; }
  using TEffect::Render;
  // Draws DstRect of the current render target from SrcRect of Target, revealed by Map (both
  // textures of the pool, of the same size); alpha blending source over.
  HResult Render(TWTexture* Target, TWTexture* Map, const TD3DFloatRect& SrcRect, const TD3DFloatRect& DstRect);
  void SetTile(int32_t Index) override;

  int32_t Pass = 0;
  float PixelBlendDuration = 0.25f;
  float MasterAlpha = 1.0f;
  bool TimeMapInversion = false;
  // Optional placement of the quad: a 4 x 4 row-vector path matrix and a camera rectangle (in
  // texture coordinates); null: none. Not owned.
  const float* PathMatrix = nullptr;
  const TFloatRect* CameraRect = nullptr;

 private:
  TWTexture* FTarget = nullptr;
  TWTexture* FMap = nullptr;
};

}  // namespace qb::d3d
