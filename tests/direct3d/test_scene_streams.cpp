// The stream forms of the scene collections: an empty pool writes its five counts of 0 and
// nothing else, a filled one reads back with every published property, an item of a newer
// writer with fields appended still reads, and damaged forms fail cleanly (read or refused,
// never more than the stored items).
#include <gtest/gtest.h>

#include "common/DamagedInputs.h"
#include "common/MemoryStreamBytes.h"
#include "direct3d/WObjects.h"
#include "direct3d/WParticleSystems.h"
#include "direct3d/WSceneStreams.h"
#include "direct3d/WTerrains.h"
#include "direct3d/WText3Ds.h"

namespace test_scene_streams {

using namespace qb;
using namespace qb::d3d;
using namespace qb::test;

namespace {

// The inner block destroys the writer before the bytes are taken, so anything it still does to the
// memory stream on destruction is part of the result.
Bytes Write(TWPool& Pool) {
  TMemoryStream ms;
  {
    Owned<TKVFStream> kvf(New<TKVFStream>(&ms, ssSimpleStream));
    WriteSceneCollections(*kvf, Pool);
  }
  return Contents(ms);
}

// Adds to the pool it is given. An exception from the reader passes through to the caller, with
// the stream objects released on the way, and the pool then keeps whatever was made so far. The
// damaged-input test depends on both.
void Read(const Bytes& B, TWPool& Pool) {
  TMemoryStream ms;
  Fill(ms, B);
  Owned<TKVFStream> kvf(New<TKVFStream>(&ms, ssSimpleStreamReadOnly));
  ReadSceneCollections(*kvf, Pool);
}

// The expected values in EveryPublishedPropertyReadsBack repeat these settings, and the limit of 2
// in the damaged-input test is the number of objects added here, so all three have to change
// together.
void FillPool(TWPool& P) {
  TWObject* o = P.WObjects().Add("ground");
  o->SetObjectType(dxotPlaneXZ2);
  o->SetSegments(4, 2, 3);
  o->SetPosition({1, 2, 3});
  o->SetSize({5, 1, 5});
  o->SetTextureFactor(2.5f);
  o->SetIndexed(true);
  o->SetNegativeNormal(true);
  // Added without a name, to see which name such an object has after reading: "Object1", at index
  // 1.
  P.WObjects().Add();
  TWLight* l = P.WLights().Add(3);
  l->Light().Type = D3DLIGHT_SPOT;
  l->Light().Theta = 0.5f;
  l->Light().Attenuation1 = 0.25f;
  l->Position = {1, 2, 3};
  l->Direction = {0, -1, 0};
  l->AmbientColor = {0.1f, 0.2f, 0.3f, 1};
  l->SetLightOn(true);
  TWText3D* t = P.WText3Ds().Add();
  t->Font.Name = "DejaVu Serif";
  t->Font.Height = -40;
  t->Font.Bold = true;
  t->Text = "Ä";
  t->Extrusion = 0.7f;
  TWTerrain* r = P.WTerrains().Add();
  r->SetMapSize(128);
  r->SetHeightMap("hills.raw");
  r->TerrainType = ttStandard2;
  r->Detail = 12;
  r->UseBumpMap = true;
  TWParticleSystem* s = P.WParticleSystems().Add();
  s->ParticleSystemType = pstSimple;
  s->FlushSize = 64;
  s->BufferSize = 256;
  s->MaxSparkles = 9;
  s->PointSize = 0.2f;
}

TEST(SceneStreams, AnEmptyPoolWritesFiveZeroCounts) {
  TWPool pool;
  // Five counts of four bytes each make the 20 zero bytes.
  EXPECT_EQ(Write(pool), Bytes(20, 0));
  TWPool back;
  Read(Bytes(20, 0), back);
  EXPECT_EQ(back.WObjects().Count() + back.WLights().Count() + back.WText3Ds().Count() + back.WTerrains().Count() +
                back.WParticleSystems().Count(),
            0);
}

TEST(SceneStreams, EveryPublishedPropertyReadsBack) {
  TWPool pool;
  FillPool(pool);
  const Bytes b = Write(pool);
  TWPool back;
  Read(b, back);
  ASSERT_EQ(back.WObjects().Count(), 2);
  const TWObject* o = back.WObjects().GetItem(0);
  EXPECT_EQ(o->Name(), "ground");
  EXPECT_EQ(o->ObjectType(), dxotPlaneXZ2);
  EXPECT_EQ(o->SegmentsZ(), 3);
  EXPECT_EQ(o->Position(), (D3DVECTOR{1, 2, 3}));
  EXPECT_EQ(o->Size(), (D3DVECTOR{5, 1, 5}));
  EXPECT_FLOAT_EQ(o->TextureFactor(), 2.5f);
  EXPECT_TRUE(o->Indexed());
  EXPECT_TRUE(o->NegativeNormal());
  // The vertex count is never set directly. It follows from the segments given in FillPool: 4
  // along X and 3 along Z make 5 * 4 = 20 grid points.
  EXPECT_EQ(o->NumVertices(), 5 * 4);
  EXPECT_EQ(back.WObjects().GetItem(1)->Name(), "Object1");
  const TWLight* l = back.WLights().GetItem(0);
  EXPECT_EQ(l->LightIndex(), 3);
  EXPECT_TRUE(l->LightOn());
  EXPECT_EQ(l->Light().Type, D3DLIGHT_SPOT);
  EXPECT_FLOAT_EQ(l->Light().Theta, 0.5f);
  EXPECT_FLOAT_EQ(l->Light().Attenuation1, 0.25f);
  // FillPool leaves the range alone, so this is the value a new light starts with.
  EXPECT_FLOAT_EQ(l->Light().Range, 1.8439089e18f);
  EXPECT_EQ(l->AmbientColor, (D3DCOLORVALUE{0.1f, 0.2f, 0.3f, 1}));
  const TWText3D* t = back.WText3Ds().GetItem(0);
  EXPECT_EQ(t->Font.Name, "DejaVu Serif");
  EXPECT_EQ(t->Font.Height, -40);
  EXPECT_TRUE(t->Font.Bold);
  EXPECT_EQ(t->Text, "Ä");
  EXPECT_FLOAT_EQ(t->Extrusion, 0.7f);
  const TWTerrain* r = back.WTerrains().GetItem(0);
  EXPECT_EQ(r->MapSize(), 128);
  // The level follows from the map size: 128 is 2 to the power of 7.
  EXPECT_EQ(r->MapLevel(), 7);
  EXPECT_EQ(r->HeightMap(), "hills.raw");
  // No bump map name was set, so the default name is expected beside the height map that was
  // changed.
  EXPECT_EQ(r->BumpMap(), "bumpmap.raw");
  EXPECT_EQ(r->TerrainType, ttStandard2);
  EXPECT_FLOAT_EQ(r->Detail, 12);
  EXPECT_TRUE(r->UseBumpMap);
  const TWParticleSystem* s = back.WParticleSystems().GetItem(0);
  EXPECT_EQ(s->ParticleSystemType, pstSimple);
  EXPECT_EQ(s->FlushSize, 64);
  EXPECT_EQ(s->BufferSize, 256);
  EXPECT_EQ(s->MaxSparkles, 9);
  EXPECT_FLOAT_EQ(s->PointSize, 0.2f);
  // Written again, the same bytes.
  EXPECT_EQ(Write(back), b);
}

TEST(SceneStreams, FieldsOfANewerWriterAreSkipped) {
  TMemoryStream ms;
  {
    Owned<TKVFStream> kvf(New<TKVFStream>(&ms, ssSimpleStream));
    kvf->WriteInteger(2);  // two terrains, the first with a field this reader does not know
    for (int i = 0; i < 2; ++i) {
      // The sub-chunk marks where an item ends, which lets a reader pass over what it does not
      // know. The writes inside must keep the order in which ReadTerrains takes the fields.
      kvf->BeginSubChunk(2);
      kvf->WriteString(i == 0 ? "a.raw" : "b.raw");
      kvf->WriteString("empty");
      kvf->WriteByte(0);
      kvf->WriteInteger(64);
      kvf->WriteBool(false);
      kvf->WriteBool(true);
      for (int k = 0; k < 5; ++k) kvf->WriteSingle(1.0f);
      // Only the first terrain gets the extra field. The second then reads correctly only if the
      // reader moves to the end of the first sub-chunk instead of going on after the last field it
      // knows.
      if (i == 0) kvf->WriteString("a newer field");
      kvf->EndSubChunk();
    }
  }
  Owned<TKVFStream> kvf(New<TKVFStream>(&ms, ssSimpleStreamReadOnly));
  // Writing left the position behind the last byte, so it has to go back to the start.
  ms.SetPosition(0);
  TWPool pool;
  ReadTerrains(*kvf, pool.WTerrains());
  ASSERT_EQ(pool.WTerrains().Count(), 2);
  EXPECT_EQ(pool.WTerrains().GetItem(1)->HeightMap(), "b.raw");
  EXPECT_EQ(pool.WTerrains().GetItem(1)->MapSize(), 64);
}

TEST(SceneStreams, DamagedFormsReadCleanlyOrNotAtAll) {
  TWPool pool;
  FillPool(pool);
  const Bytes good = Write(pool);
  // Counts that the rest cannot hold are refused before anything is made.
  Bytes huge = good;
  // With the low byte first, the first count becomes 0x7FFFFFFF = 2147483647, the largest positive
  // 32-bit value, so a check for negative counts alone would not stop it.
  huge[0] = 0xFF, huge[1] = 0xFF, huge[2] = 0xFF, huge[3] = 0x7F;
  TWPool refused;
  EXPECT_THROW(Read(huge, refused), Exception);
  EXPECT_EQ(refused.WObjects().Count(), 0);
  ReplayDamaged({good}, {.Seed = 7, .Rounds = 400, .MaxEdits = 3}, [](const uint8_t* Data, std::size_t Size) {
    // A new pool for each input, so objects from one run cannot add to the count of the next.
    TWPool p;
    try {
      // Exception is the one accepted kind of refusal. Anything else thrown leaves the callback
      // and fails the test.
      Read(Bytes(Data, Data + Size), p);
    } catch (const Exception&) {
    }
    // Checked after a refusal too: a pool filled halfway may not hold more than the two stored
    // objects either.
    EXPECT_LE(p.WObjects().Count(), 2);
  });
}

}  // namespace
}  // namespace test_scene_streams
