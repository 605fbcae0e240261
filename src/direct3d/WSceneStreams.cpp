/*
 * Saves a pool's objects, lights, 3-D texts, terrains and particle systems to a stream and builds
 * them again from it. Each collection is a count followed by one sub-chunk per item, and the
 * fields in a sub-chunk carry no names, so a writer and its reader must handle the same fields in
 * the same order and widths. The readers check the count first, take an item's fields into locals,
 * and only then add the item and set it. Unknown type values and most non-finite floats are
 * replaced on the way in. The readers do not empty a collection beforehand.
 */
#include "direct3d/WSceneStreams.h"

#include <cmath>

#include "core/ScopeGuard.h"
#include "direct3d/WObjects.h"
#include "direct3d/WParticleSystems.h"
#include "direct3d/WTerrains.h"
#include "direct3d/WText3Ds.h"

namespace qb::d3d {

QB_RESOURCESTRING(SSceneStreamCount, "Ungültige Anzahl von Szenenelementen: %d")

namespace {

// Each item takes a sub-chunk header of 8 bytes at least.
int32_t ReadCount(IKVFStream& S) {
  // Bounds the count by the bytes left, so a damaged count fails before any item is added: with 20
  // bytes left, 2 items pass (16) but 3 throw (24 > 20). The product is 64-bit because 0x20000000
  // * 8 would wrap to 0 in 32 bits. A count of 0 is valid.
  const int32_t n = S.ReadInteger();
  if (n < 0 || int64_t(n) * 8 > S.GetSize() - S.GetStreamPosition()) throw EKVFError(ResFmt(SSceneStreamCount, n));
  return n;
}

// Reads one item's sub-chunk with Read and skips what follows its known fields.
template <class F>
void ReadItem(IKVFStream& S, F&& Read) {
  // The guard is set up only after the sub-chunk is open and runs when this scope ends, also if
  // Read throws. The stream therefore leaves the item at its end however many fields Read took,
  // which is why new fields may only be appended after the existing ones.
  int32_t version = 0;
  S.BeginReadSubChunk(version);
  auto skipChunk = Finally([&] { S.SkipSubChunk(); });
  Read(version);
}

void WriteVector(IKVFStream& S, const D3DVECTOR& V) {
  S.WriteSingle(V.x);
  S.WriteSingle(V.y);
  S.WriteSingle(V.z);
}
// One statement per component fixes the order x, y, z; as arguments of one call the three reads
// could run in any order.
D3DVECTOR ReadVector(IKVFStream& S) {
  D3DVECTOR v;
  v.x = S.ReadSingle();
  v.y = S.ReadSingle();
  v.z = S.ReadSingle();
  return v;
}
void WriteColor(IKVFStream& S, const D3DCOLORVALUE& C) {
  for (float f : {C.r, C.g, C.b, C.a}) S.WriteSingle(f);
}
// Walks pointers to the members in the order r, g, b, a that WriteColor uses.
D3DCOLORVALUE ReadColor(IKVFStream& S) {
  D3DCOLORVALUE c;
  for (float* f : {&c.r, &c.g, &c.b, &c.a}) *f = S.ReadSingle();
  return c;
}
// A stored float that is not finite is taken as Default.
float Finite(float V, float Default) { return std::isfinite(V) ? V : Default; }

}  // namespace

// ---- objects ----------------------------------------------------------------------------------

void WriteObjects(IKVFStream& S, const TWObjects& C) {
  S.WriteInteger(C.Count());
  for (int32_t i = 0; i < C.Count(); ++i) {
    const TWObject& o = *C.GetItem(i);
    S.BeginSubChunk(1);
    S.WriteString(o.Name());
    WriteVector(S, o.Position());
    WriteVector(S, o.Size());
    S.WriteByte(uint8_t(o.ObjectType()));
    S.WriteInteger(o.SegmentsX());
    S.WriteInteger(o.SegmentsY());
    S.WriteInteger(o.SegmentsZ());
    S.WriteSingle(o.TextureFactor());
    S.WriteBool(o.Indexed());
    S.WriteBool(o.NegativeNormal());
    S.EndSubChunk();
  }
}

// An item is added only after its last field has been read, so a read that throws midway leaves no
// half-filled object; the items before it stay in C.
void ReadObjects(IKVFStream& S, TWObjects& C) {
  const int32_t n = ReadCount(S);
  for (int32_t i = 0; i < n; ++i)
    ReadItem(S, [&](int32_t) {
      const std::string name = S.ReadString();
      // Declarators of one declaration are evaluated left to right, so position is read before
      // size, as written. The other readers rely on this too.
      const D3DVECTOR pos = ReadVector(S), size = ReadVector(S);
      const uint8_t type = S.ReadByte();
      const int32_t sx = S.ReadInteger(), sy = S.ReadInteger(), sz = S.ReadInteger();
      const float factor = S.ReadSingle();
      const bool indexed = S.ReadBool(), negative = S.ReadBool();
      TWObject* o = C.Add(name);
      // A byte above dxotUserDefined is no known type and becomes a cube, so the cast yields no
      // value beyond the enumeration's last.
      o->SetObjectType(type <= dxotUserDefined ? TWDirectObjectType(type) : dxotCube);
      o->SetPosition(pos);
      o->SetSize(size);
      o->SetSegments(sx, sy, sz);
      o->SetTextureFactor(Finite(factor, 1.0f));
      o->SetIndexed(indexed);
      o->SetNegativeNormal(negative);
    });
}

// ---- lights -----------------------------------------------------------------------------------

void WriteLights(IKVFStream& S, const TWLights& C) {
  S.WriteInteger(C.Count());
  for (int32_t i = 0; i < C.Count(); ++i) {
    const TWLight& l = *C.GetItem(i);
    S.BeginSubChunk(1);
    S.WriteInteger(l.LightIndex());
    S.WriteBool(l.LightOn());
    S.WriteInteger(int32_t(l.Light().Type));
    for (float f : {l.Light().Range, l.Light().Falloff, l.Light().Attenuation0, l.Light().Attenuation1,
                    l.Light().Attenuation2, l.Light().Theta, l.Light().Phi})
      S.WriteSingle(f);
    WriteVector(S, l.Position);
    WriteVector(S, l.Direction);
    WriteColor(S, l.DiffuseColor);
    WriteColor(S, l.AmbientColor);
    WriteColor(S, l.SpecularColor);
    S.EndSubChunk();
  }
}

void ReadLights(IKVFStream& S, TWLights& C) {
  const int32_t n = ReadCount(S);
  for (int32_t i = 0; i < n; ++i)
    ReadItem(S, [&](int32_t) {
      const int32_t index = S.ReadInteger();
      const bool on = S.ReadBool();
      const int32_t type = S.ReadInteger();
      D3DLIGHT9 l;
      // Only point and spot are taken over as stored; any other number, negative ones included,
      // gives a directional light.
      l.Type = type == D3DLIGHT_POINT || type == D3DLIGHT_SPOT ? D3DLIGHTTYPE(type) : D3DLIGHT_DIRECTIONAL;
      for (float* f : {&l.Range, &l.Falloff, &l.Attenuation0, &l.Attenuation1, &l.Attenuation2, &l.Theta, &l.Phi})
        *f = S.ReadSingle();
      const D3DVECTOR pos = ReadVector(S), dir = ReadVector(S);
      const D3DCOLORVALUE diffuse = ReadColor(S), ambient = ReadColor(S), specular = ReadColor(S);
      // Every negative index is passed on as -1, so a stored -7 and a stored -1 are treated alike.
      TWLight* light = C.Add(index >= 0 ? index : -1);
      light->Light() = l;
      light->Position = pos;
      light->Direction = dir;
      light->DiffuseColor = diffuse;
      light->AmbientColor = ambient;
      light->SpecularColor = specular;
      // Switched last, when the light already has its type, ranges, place and colours.
      light->SetLightOn(on);
    });
}

// ---- 3-D texts --------------------------------------------------------------------------------

void WriteText3Ds(IKVFStream& S, const TWText3Ds& C) {
  // Held across the count and the items: a text added or removed in between by another thread
  // would make the count at the front disagree with the sub-chunks that follow.
  std::lock_guard g(C.AccessLock());
  S.WriteInteger(C.Count());
  for (int32_t i = 0; i < C.Count(); ++i) {
    const TWText3D& t = *C.GetItem(i);
    S.BeginSubChunk(1);
    S.WriteString(t.Font.Name);
    S.WriteInteger(t.Font.Height);
    S.WriteBool(t.Font.Bold);
    S.WriteBool(t.Font.Italic);
    S.WriteString(t.Text);
    S.WriteSingle(t.Deviation);
    S.WriteSingle(t.Extrusion);
    S.EndSubChunk();
  }
}

void ReadText3Ds(IKVFStream& S, TWText3Ds& C) {
  // Held for the whole read, so other threads that take the lock see the collection before or
  // after loading, not a text still without its font.
  std::lock_guard g(C.AccessLock());
  const int32_t n = ReadCount(S);
  for (int32_t i = 0; i < n; ++i)
    ReadItem(S, [&](int32_t) {
      TWFontDesc font;
      font.Name = S.ReadString();
      font.Height = S.ReadInteger();
      font.Bold = S.ReadBool();
      font.Italic = S.ReadBool();
      std::string text = S.ReadString();
      const float deviation = S.ReadSingle(), extrusion = S.ReadSingle();
      TWText3D* t = C.Add();
      t->Font = font;
      t->Text = std::move(text);
      // A stored NaN or infinity becomes 0.001 here and 0.4 for the extrusion; finite values pass
      // unchanged, whatever their size or sign.
      t->Deviation = Finite(deviation, 0.001f);
      t->Extrusion = Finite(extrusion, 0.4f);
    });
}

// ---- terrains ---------------------------------------------------------------------------------

void WriteTerrains(IKVFStream& S, const TWTerrains& C) {
  S.WriteInteger(C.Count());
  for (int32_t i = 0; i < C.Count(); ++i) {
    const TWTerrain& t = *C.GetItem(i);
    S.BeginSubChunk(1);
    S.WriteString(t.HeightMap());
    S.WriteString(t.BumpMap());
    S.WriteByte(uint8_t(t.TerrainType));
    S.WriteInteger(t.MapSize());
    S.WriteBool(t.UseBumpMap);
    S.WriteBool(t.DistanceIllumination);
    // The reader takes these five by position as f[0] to f[4], so reordering this list means
    // reordering the assignments there.
    for (float f : {t.DistanceIlluminationFactor, t.Detail, t.HeightMultiplier, t.HillyFactor, t.TextureSize})
      S.WriteSingle(f);
    S.EndSubChunk();
  }
}

void ReadTerrains(IKVFStream& S, TWTerrains& C) {
  const int32_t n = ReadCount(S);
  for (int32_t i = 0; i < n; ++i)
    ReadItem(S, [&](int32_t) {
      const std::string height = S.ReadString(), bump = S.ReadString();
      const uint8_t type = S.ReadByte();
      const int32_t size = S.ReadInteger();
      const bool useBump = S.ReadBool(), distance = S.ReadBool();
      float f[5];
      for (float& v : f) v = S.ReadSingle();
      TWTerrain* t = C.Add();
      t->SetHeightMap(height);
      t->SetBumpMap(bump);
      // Any byte other than ttStandard2 falls back to ttStandard.
      t->TerrainType = type == ttStandard2 ? ttStandard2 : ttStandard;
      t->SetMapSize(size);  // a size that is no power of two keeps the default
      t->UseBumpMap = useBump;
      t->DistanceIllumination = distance;
      t->DistanceIlluminationFactor = Finite(f[0], 1);
      t->Detail = Finite(f[1], 20);
      t->HeightMultiplier = Finite(f[2], 0.2f);
      t->HillyFactor = Finite(f[3], 5);
      t->TextureSize = Finite(f[4], 0.0390625f);
    });
}

// ---- particle systems -------------------------------------------------------------------------

void WriteParticleSystems(IKVFStream& S, const TWParticleSystems& C) {
  S.WriteInteger(C.Count());
  for (int32_t i = 0; i < C.Count(); ++i) {
    const TWParticleSystem& p = *C.GetItem(i);
    S.BeginSubChunk(1);
    S.WriteByte(uint8_t(p.ParticleSystemType));
    for (int32_t v : {p.FlushSize, p.BufferSize, p.MaxParticles, p.MinSparkles, p.MaxSparkles}) S.WriteInteger(v);
    for (float f : {p.Radius, p.SparkleGravity, p.SparkleFadeRate, p.SparkleEnergy, p.ParticleGravity,
                    p.ParticleFadeRate, p.PointSize})
      S.WriteSingle(f);
    S.WriteBool(p.UseScale);
    S.EndSubChunk();
  }
}

void ReadParticleSystems(IKVFStream& S, TWParticleSystems& C) {
  const int32_t n = ReadCount(S);
  for (int32_t i = 0; i < n; ++i)
    ReadItem(S, [&](int32_t) {
      const uint8_t type = S.ReadByte();
      int32_t v[5];
      // By position: flush size, buffer size, most particles, fewest sparkles, most sparkles.
      for (int32_t& x : v) x = S.ReadInteger();
      float f[7];
      for (float& x : f) x = S.ReadSingle();
      const bool useScale = S.ReadBool();
      TWParticleSystem* p = C.Add();
      p->ParticleSystemType = type == pstSimple ? pstSimple : pstSparkle;
      // Sizes of the vertex ring and counts: at least 1 (0 where 0 means none).
      p->FlushSize = std::max(v[0], 1);
      p->BufferSize = std::max(v[1], 1);
      p->MaxParticles = std::max(v[2], 0);
      p->MinSparkles = std::max(v[3], 0);
      p->MaxSparkles = std::max(v[4], 0);
      float* fields[7] = {&p->Radius, &p->SparkleGravity, &p->SparkleFadeRate, &p->SparkleEnergy,
                          &p->ParticleGravity, &p->ParticleFadeRate, &p->PointSize};
      // The fallback is the value the new system already has from Add, not a constant as for
      // terrains: if f[2] is NaN, SparkleFadeRate keeps what it had. The order of fields must
      // match the float list in WriteParticleSystems.
      for (int k = 0; k < 7; ++k) *fields[k] = Finite(f[k], *fields[k]);
      p->UseScale = useScale;
    });
}

// No marker tells the collections apart in the stream; only this order does, and
// ReadSceneCollections must repeat it.
void WriteSceneCollections(IKVFStream& S, TWPool& Pool) {
  WriteObjects(S, Pool.WObjects());
  WriteLights(S, Pool.WLights());
  WriteText3Ds(S, Pool.WText3Ds());
  WriteTerrains(S, Pool.WTerrains());
  WriteParticleSystems(S, Pool.WParticleSystems());
}

// Each reader starts where the previous one stopped. If one throws, the later collections are not
// read and those already loaded keep their new items.
void ReadSceneCollections(IKVFStream& S, TWPool& Pool) {
  ReadObjects(S, Pool.WObjects());
  ReadLights(S, Pool.WLights());
  ReadText3Ds(S, Pool.WText3Ds());
  ReadTerrains(S, Pool.WTerrains());
  ReadParticleSystems(S, Pool.WParticleSystems());
}

}  // namespace qb::d3d
