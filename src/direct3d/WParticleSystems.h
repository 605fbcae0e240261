#pragma once
// Point-sprite particle systems: the sparkle type launches particles from a point that fly on
// ballistic paths, fade, and burst into sparkles when they die; the simple type holds particles
// its owner makes and moves. Particles are drawn as squares facing the viewer through the
// pool's scene (D3DScene.h), written in chunks into a ring of BufferSize vertices.
#include <cstdint>
#include <vector>

#include "direct3d/D3DScene.h"
#include "direct3d/WPool.h"

namespace qb::d3d {

enum TParticleSystemType : uint8_t { pstSparkle, pstSimple };

// A particle of the sparkle type.
struct TSparkleParticle {
  bool Spark = false;
  D3DVECTOR Pos, Vel, Pos0, Vel0;
  float Time0 = 0;
  D3DCOLORVALUE Diffuse, Fade;
  float FadeAmount = 0;
  TSparkleParticle* Next = nullptr;
};

class TWParticleSystems;

class TWParticleSystem {
 public:
  explicit TWParticleSystem(TWParticleSystems& Collection) : FCollection(Collection) {}
  ~TWParticleSystem();
  TWParticleSystem(const TWParticleSystem&) = delete;
  TWParticleSystem& operator=(const TWParticleSystem&) = delete;

  HResult InitDeviceObjects() { return D3D_OK; }
  HResult RestoreDeviceObjects();
  HResult InvalidateDeviceObjects();
  // Frees every particle.
  HResult DeleteDeviceObjects();
  // Sparkle type, with a vertex buffer: moves, fades and retires the particles and emits new
  // ones; E_FAIL otherwise.
  HResult Update(float SecsPerFrame, int32_t ParticlesToEmit, const D3DCOLORVALUE& EmitColor,
                 const D3DCOLORVALUE& FadeColor, float EmitVelocity, const D3DVECTOR& Position);
  HResult Render(gpu::IGpuTexture* Texture = nullptr);
  void ClearParticles();
  // Simple type: a particle from the free list (or a new one), put at the head of the live list.
  TParticleSimple* NewParticle(const D3DVECTOR& Position, const D3DVECTOR& Velocity, D3DCOLOR Color, float User1,
                               float User2, float Scale = 1.0f);
  // Unlinks Particle (which follows Parent; null: the head) and keeps it for reuse.
  void FreeParticle(TParticleSimple* Parent, TParticleSimple* Particle);

  TParticleSystemType ParticleSystemType = pstSparkle;
  int32_t FlushSize = 512;
  int32_t BufferSize = 2048;
  float Radius = 0.03f;
  int32_t MaxParticles = 2048;
  int32_t MinSparkles = 4, MaxSparkles = 4;
  float SparkleGravity = -5.0f, SparkleFadeRate = 2.25f, SparkleEnergy = 1.5f;
  float ParticleGravity = -9.8f, ParticleFadeRate = 0.25f;
  float PointSize = 0.08f;
  bool UseScale = false;

  int32_t Particles() const { return FParticles; }
  int32_t Base() const { return FBase; }
  bool HasVertexBuffer() const { return FHasVertexBuffer; }
  float Time() const { return FTime; }
  const TSparkleParticle* LiveSparkles() const { return FSparkles; }
  TParticleSimple* LiveSimple() const { return FSimple; }
  // Number of chunks drawn by the last Render.
  int32_t Chunks = 0;

 private:
  void Retire(TSparkleParticle*& Link);
  TWParticleSystems& FCollection;
  int32_t FBase = 2048;
  int32_t FParticles = 0;
  float FTime = 0;
  bool FHasVertexBuffer = false;
  TSparkleParticle* FSparkles = nullptr;
  TSparkleParticle* FSparklesFree = nullptr;
  TParticleSimple* FSimple = nullptr;
  TParticleSimple* FSimpleFree = nullptr;
};

class TWParticleSystems : public TThreadSafeCollection<TWParticleSystem> {
 public:
  explicit TWParticleSystems(TWPool* Owner) : TThreadSafeCollection(Owner) {}
  TWParticleSystem* Add() { return AddItem(std::make_unique<TWParticleSystem>(*this)); }
  TWParticleSystem* Insert(int32_t Index) { return InsertItem(Index, std::make_unique<TWParticleSystem>(*this)); }
  HResult InitDeviceObjects(TW9DirectX* DX) {
    FDX = DX;
    return EachUntilFailure(&TWParticleSystem::InitDeviceObjects);
  }
  HResult RestoreDeviceObjects() { return EachUntilFailure(&TWParticleSystem::RestoreDeviceObjects); }
  HResult InvalidateDeviceObjects() { return EachItem(&TWParticleSystem::InvalidateDeviceObjects); }
  HResult DeleteDeviceObjects() { return EachItem(&TWParticleSystem::DeleteDeviceObjects); }
};

}  // namespace qb::d3d
