/*
 * Moves, draws and recycles particles kept in singly linked lists. Update walks the live sparkle
 * list, turns dead particles into bursts of sparkles and then emits new ones; particles of the
 * other type come and go through NewParticle and FreeParticle. Both kinds share the live count
 * FParticles, and removed ones wait in a free list until they are reused or ClearParticles deletes
 * them. Render copies the live list of the chosen type into point and colour arrays and hands them
 * to the pool's scene in chunks. RestoreDeviceObjects has to succeed first: without it Update
 * fails and Render draws nothing.
 */
#include "direct3d/WParticleSystems.h"

#include <algorithm>
#include <cmath>
#include <new>
#include <numbers>

#include "core/Random.h"

namespace qb::d3d {

TWParticleSystem::~TWParticleSystem() { DeleteDeviceObjects(); }

HResult TWParticleSystem::RestoreDeviceObjects() {
  if (BufferSize < 1 || FlushSize < 1) return D3DERR_INVALIDCALL;
  // A full ring makes the first chunk of Render start over at 0.
  FBase = BufferSize;
  FHasVertexBuffer = true;
  FTime = 0;
  return D3D_OK;
}

HResult TWParticleSystem::InvalidateDeviceObjects() {
  FHasVertexBuffer = false;
  return D3D_OK;
}

void TWParticleSystem::ClearParticles() {
  auto freeList = [](auto*& Head) {
    while (Head) {
      auto* next = Head->NextParticle;
      delete Head;
      Head = next;
    }
  };
  // These particles chain through Next instead of NextParticle, so the generic lambda above cannot
  // free them.
  auto freeSparkles = [](TSparkleParticle*& Head) {
    while (Head) {
      TSparkleParticle* next = Head->Next;
      delete Head;
      Head = next;
    }
  };
  freeList(FSimple);
  freeList(FSimpleFree);
  freeSparkles(FSparkles);
  freeSparkles(FSparklesFree);
  FParticles = 0;
}

HResult TWParticleSystem::DeleteDeviceObjects() {
  ClearParticles();
  return D3D_OK;
}

// Link is the pointer that leads to the particle, either the list head or the Next of the one
// before, so no search for the predecessor is needed. Afterwards Link already leads to the
// following particle, which lets Update go on without a step.
void TWParticleSystem::Retire(TSparkleParticle*& Link) {
  TSparkleParticle* p = Link;
  Link = p->Next;
  p->Next = FSparklesFree;
  FSparklesFree = p;
  --FParticles;
}

HResult TWParticleSystem::Update(float SecsPerFrame, int32_t ParticlesToEmit, const D3DCOLORVALUE& EmitColor,
                                 const D3DCOLORVALUE& FadeColor, float EmitVelocity, const D3DVECTOR& Position) {
  if (ParticleSystemType != pstSparkle || !FHasVertexBuffer) return E_FAIL;
  FTime += SecsPerFrame;
  auto take = [&]() -> TSparkleParticle* {
    if (FSparklesFree) {
      TSparkleParticle* p = FSparklesFree;
      FSparklesFree = p->Next;
      *p = TSparkleParticle{};
      return p;
    }
    return new (std::nothrow) TSparkleParticle{};
  };
  auto link = [&](TSparkleParticle* p) {
    p->Next = FSparkles;
    FSparkles = p;
    ++FParticles;
  };
  // Sparkles made this frame join after the walk (they start where their particle died).
  std::vector<TSparkleParticle*> born;
  for (TSparkleParticle** link_ = &FSparkles; *link_;) {
    TSparkleParticle* p = *link_;
    const float age = FTime - p->Time0;
    const float gravity = p->Spark ? SparkleGravity : ParticleGravity;
    const float fade = p->Spark ? SparkleFadeRate : ParticleFadeRate;
    // Position comes from the launch values and the age, not from the last frame, so errors do not
    // add up. With Vel0.y 2, gravity -9.8 and age 0.5 the height is Pos0.y + 1 - 1.225.
    p->Pos = {p->Pos0.x + p->Vel0.x * age, p->Pos0.y + p->Vel0.y * age + 0.5f * gravity * age * age,
              p->Pos0.z + p->Vel0.z * age};
    p->Vel = {p->Vel0.x, p->Vel0.y + gravity * age, p->Vel0.z};
    p->FadeAmount = std::max(0.0f, p->FadeAmount - fade * SecsPerFrame);
    // A particle that is no spark dies only below height 0, however faded; a spark also dies when
    // its fade runs out, after about 0.44 seconds at the default rate of 2.25.
    const bool dies = p->Pos.y < 0 || (p->Spark && p->FadeAmount <= 0);
    if (!dies) {
      link_ = &p->Next;
      continue;
    }
    if (!p->Spark) {
      // A burst is never larger than the particle limit (nor than 65536 sparkles).
      const int32_t cap = std::clamp(MaxParticles, 0, 65536);
      // lo is bounded first so that hi gets a valid range even when MinSparkles exceeds
      // MaxSparkles; hi is then lo.
      const int32_t lo = std::clamp(MinSparkles, 0, cap), hi = std::clamp(MaxSparkles, lo, cap);
      const int32_t n = lo + Random(hi - lo + 1);
      const float f = p->FadeAmount;
      const D3DCOLORVALUE c{p->Diffuse.r * f + p->Fade.r * (1 - f), p->Diffuse.g * f + p->Fade.g * (1 - f),
                            p->Diffuse.b * f + p->Fade.b * (1 - f), 1};
      for (int32_t i = 0; i < n; ++i) {
        TSparkleParticle* s = take();
        if (!s) break;
        s->Spark = true;
        s->Pos0 = {p->Pos.x, std::max(p->Pos.y, 0.0f), p->Pos.z};
        const D3DVECTOR dir = VectorNormalize({float(Random()) * 2 - 1, float(Random()) * 2 - 1, float(Random()) * 2 - 1});
        s->Vel0 = VectorScale(dir, SparkleEnergy);
        s->Pos = s->Pos0;
        s->Vel = s->Vel0;
        s->Diffuse = c;
        // Equal start and end colours keep a sparkle's colour constant; its FadeAmount only
        // measures the life left.
        s->Fade = c;
        s->FadeAmount = 1;
        s->Time0 = FTime;
        born.push_back(s);
      }
    }
    // Only now, since the burst still reads p and take could otherwise hand the same memory out
    // again.
    Retire(*link_);
  }
  for (TSparkleParticle* s : born) link(s);
  const float pi = std::numbers::pi_v<float>;
  for (int32_t i = 0; i < ParticlesToEmit && FParticles < MaxParticles; ++i) {
    TSparkleParticle* p = take();
    if (!p) break;  // no memory: no more particles this frame
    const float azimuth = float(Random()) * 2 * pi, elevation = float(Random()) * pi / 4;
    const D3DVECTOR dir{std::cos(azimuth) * std::cos(elevation), std::sin(elevation),
                        std::sin(azimuth) * std::cos(elevation)};
    p->Pos0 = {Position.x, Position.y + Radius, Position.z};
    p->Vel0 = {dir.x * 2.5f, dir.y * float(Random()) * EmitVelocity, dir.z * 2.5f};
    p->Pos = p->Pos0;
    p->Vel = p->Vel0;
    p->Diffuse = EmitColor;
    p->Fade = FadeColor;
    p->FadeAmount = 1;
    p->Time0 = FTime;
    link(p);
  }
  return D3D_OK;
}

TParticleSimple* TWParticleSystem::NewParticle(const D3DVECTOR& Position, const D3DVECTOR& Velocity, D3DCOLOR Color,
                                               float User1, float User2, float Scale) {
  TParticleSimple* p = FSimpleFree;
  if (p)
    FSimpleFree = p->NextParticle;
  else
    p = new (std::nothrow) TParticleSimple;
  if (!p) return nullptr;
  *p = TParticleSimple{Position, Velocity, Color, User1, User2, Scale, FSimple};
  // The particle already points to the old head as its next one, so moving the head here completes
  // the link.
  FSimple = p;
  ++FParticles;
  return p;
}

void TWParticleSystem::FreeParticle(TParticleSimple* Parent, TParticleSimple* Particle) {
  if (!Particle) return;
  TParticleSimple*& link = Parent ? Parent->NextParticle : FSimple;
  if (link != Particle) return;  // not where the caller says: left alone
  link = Particle->NextParticle;
  Particle->NextParticle = FSimpleFree;
  FSimpleFree = Particle;
  --FParticles;
}

HResult TWParticleSystem::Render(gpu::IGpuTexture* Texture) {
  TW9DirectX* dx = FCollection.DX();
  TWPool* pool = FCollection.GetOwner();
  Chunks = 0;
  if (!dx || !pool || !dx->D3DDevice()) return E_FAIL;
  if (!FHasVertexBuffer) return D3D_OK;
  TD3DScene& scene = pool->Scene();
  D3DVIEWPORT9 vp;
  dx->D3DDevice()->GetViewport(vp);
  std::vector<D3DVECTOR> points;
  std::vector<D3DCOLOR> colors;
  if (ParticleSystemType == pstSparkle) {
    for (const TSparkleParticle* p = FSparkles; p; p = p->Next) {
      const float f = p->FadeAmount;
      points.push_back(p->Pos);
      colors.push_back(ColorFromValue({p->Diffuse.r * f + p->Fade.r * (1 - f), p->Diffuse.g * f + p->Fade.g * (1 - f),
                                       p->Diffuse.b * f + p->Fade.b * (1 - f), 1}));
    }
  } else {
    for (const TParticleSimple* p = FSimple; p; p = p->NextParticle) {
      points.push_back(p->Position);
      colors.push_back(p->Color);
    }
  }
  std::vector<TSceneTriangle> tris;
  HResult r = D3D_OK;
  // Chunks of FlushSize vertices at the ring position FBase (starting over at 0 when the ring
  // is full), each drawn when full, the rest at the end.
  const size_t flush = size_t(std::max(1, FlushSize));
  for (size_t at = 0; at < points.size(); at += flush) {
    if (FBase >= BufferSize) FBase = 0;
    const size_t n = std::min(flush, points.size() - at);
    scene.AddPointSprites(points.data() + at, colors.data() + at, uint32_t(n), PointSize, /*Scaled=*/true, vp,
                          Texture, tris);
    // The position moves by a whole chunk even when fewer points were drawn. With the defaults
    // FBase runs 0, 512, 1024, 1536 and then wraps at 2048.
    FBase += FlushSize;
    ++Chunks;
    const HResult d = scene.DrawTriangles(dx->D3DDevice().get(), tris);
    // The first failure is reported, but later chunks are still drawn.
    if (Failed(d) && r == D3D_OK) r = d;
    tris.clear();
  }
  return r;
}

}  // namespace qb::d3d
