/*
 * Checks that movement-path presets, which hold a movement track and a panning track, survive
 * saving, loading, copying and clearing, and that damaged input is handled. One half of the
 * helpers builds file bytes by hand, so loading is tested against a layout that does not come from
 * the saving code. The other half moves presets through memory streams and prints key frames as
 * text, which lets a test compare a whole track as one string. A rule running through the tests is
 * that a load which fails leaves the paths as they were. The later tests bring up the units they
 * need and read the embedded presets and the fuzz seeds.
 */
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstring>
#include <random>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../fuzz/MovementPathsHarness.h"
#include "common/ByteBuilder.h"
#include "common/DamagedInputs.h"
#include "animation/MovementPaths.h"
#include "common/TempFolders.h"
#include "core/AfterInitialization.h"
#include "core/InterfaceFactory.h"
#include "core/Plugins.h"
#include "platform/ResourceStore.h"
#include "streams/chunked/StreamBase.h"
#include "streams/chunked/Streams.h"
#include "streams/settings/ProgramProperties.h"

namespace test_movement_paths {

using namespace qb;

namespace {

using test::Bytes;

using test::B;

// Sizes of -1 are written to the record unchanged, so they must not be scaled like the other
// values.
struct OldKey {
  int32_t time, x, y, w, h;  // millionths; -1 sizes unset
};

// A path record with the reference rectangle and a track in the older key-frame layout.
B OldPath(std::initializer_list<OldKey> keys) {
  B track;
  track.I32(static_cast<int64_t>(keys.size()));
  // The class name follows the count once for the whole list and is left out when there are no
  // keys, so OldPath({}) writes a track that is only a count of 0.
  if (keys.size() > 0) track.Str("TTimeRectValue");
  for (const OldKey& k : keys) track.I32(k.time).U8(0).I32(k.x).I32(k.y).Sub(B().I32(k.w).I32(k.h).U8(1));
  return B().Sub(B().F64(0).F64(0).F64(1).F64(1)).Sub(track);
}

// Puts a 32-byte header before the body: 4 letters, five 32-bit fields and one 64-bit field, 4 +
// 20 + 8. The total size includes the header and is stored twice. The chunk count is written as
// given and not checked against the body, which lets a test announce more chunks than it supplies.
Bytes File(int32_t format, int32_t chunks, const B& body) {
  const int64_t size = 32 + static_cast<int64_t>(body.v.size());
  B h;
  h.v = {'K', 'V', 'R', 'F'};
  h.I32(size).I32(0x00010002).I32(format).I32(chunks).I32(256).I64(size).Raw(body.v);
  return h.v;
}

// Copies the stream's memory, because the stream and its buffer end with this function. The check
// is an EXPECT since gtest's ASSERT macros need a function returning void.
Bytes Saved(TCombinedMovementPath& p) {
  TMemoryStream ms;
  EXPECT_TRUE(p.SaveToStream(ms));
  const auto* m = static_cast<const uint8_t*>(ms.Memory());
  return Bytes(m, m + ms.GetSize());
}

bool Load(TCombinedMovementPath& p, const Bytes& b) {
  TMemoryStream ms;
  if (!b.empty()) ms.WriteBuffer(b.data(), static_cast<int32_t>(b.size()));
  // Writing leaves the position at the end, so without this step the load would start behind the
  // data.
  ms.SetPosition(0);
  return p.LoadFromStream(ms);
}

// The track keeps the key frame that Add returns; the caller must not free it. Values go in as
// given, so a width of -1 or -2 stays an unset size.
void AddKey(TMovementPath* path, double time, double x, double y, double w, double h) {
  auto* k = path->TimeToValue()->Add();
  k->SetTime(time);
  k->SetX(x);
  k->SetY(y);
  k->SetWidth(w);
  k->SetHeight(h);
}

// time: x, y, w x h of every key frame.
std::string Keys(TMovementPath* path) {
  std::string s;
  TMovementPathTrack* t = path->TimeToValue();
  for (int i = 0; i < t->Count(); ++i) {
    const TTimeRect* k = t->GetItem(i);
    // %g prints six significant digits, so smaller differences do not show in a comparison. Sizes
    // are the stored ones, not the resolved ones: an unset size prints as -1 x -1. Rotation and
    // the track's flags are not printed and need checks of their own.
    s += Format("%g: %g, %g, %g x %g; ", k->Time(), k->X(), k->Y(), k->Width(), k->Height());
  }
  return s;
}

}  // namespace

TEST(MovementPathPreset, NewPresetBytes) {
  Owned<TCombinedMovementPath> p(New<TCombinedMovementPath>());
  const B path = B().Sub(B().F64(0).F64(0).F64(1).F64(1)).Sub(B().I32(0));
  const Bytes expected = File(0xF02, 2, B().Chunk(256, path).Chunk(257, path));
  // 32 bytes of header and two equal chunks of 56 bytes: 32 + 2 * 56 = 144. Checking the size
  // first gives a clearer failure than a difference between two long byte lists.
  ASSERT_EQ(expected.size(), 144u);
  EXPECT_EQ(Saved(*p), expected);
}

TEST(MovementPathPreset, SavedPresetsLoadBack) {
  Owned<TCombinedMovementPath> p(New<TCombinedMovementPath>());
  AddKey(p->MovementPath(), 0, 0.1, 0.2, 0.3, 0.4);
  AddKey(p->MovementPath(), 1500, 0.9, 0.8, -1, -1);
  p->MovementPath()->TimeToValue()->GetItem(1)->SetRotationAngle(45);
  AddKey(p->PanningPath(), 0, 0.5, 0.5, 1, 1);
  // Set before saving, so that the loaded copy can show that the flag is dropped.
  p->MovementPath()->TimeToValue()->SetTangential(true);
  const Bytes bytes = Saved(*p);

  Owned<TCombinedMovementPath> q(New<TCombinedMovementPath>());
  ASSERT_TRUE(Load(*q, bytes));
  EXPECT_EQ(Keys(q->MovementPath()), Keys(p->MovementPath()));
  EXPECT_EQ(Keys(q->PanningPath()), Keys(p->PanningPath()));
  EXPECT_EQ(q->MovementPath()->TimeToValue()->GetItem(1)->RotationAngle(), 45);
  EXPECT_FALSE(q->MovementPath()->TimeToValue()->Tangential());  // not part of the file
  // Saving the loaded copy again also covers what Keys does not print.
  EXPECT_EQ(Saved(*q), bytes);

  // Files: written whole, replacing the previous one, and read back.
  const test::TempDir temp("movement_paths");
  const std::filesystem::path dir = temp.Path();
  const std::string name = (dir / "circle.kvFennickMovementPaths").string();
  { std::ofstream(name) << "previous content"; }
  // The stream that wrote the previous content was a temporary and is already closed here, so the
  // file is complete and not held open when it is replaced.
  ASSERT_TRUE(p->SaveToFile(name));
  Owned<TCombinedMovementPath> r(New<TCombinedMovementPath>());
  ASSERT_TRUE(r->LoadFromFile(name));
  EXPECT_EQ(Keys(r->MovementPath()), Keys(p->MovementPath()));
  // Exactly one directory entry means that saving left no temporary or backup file beside the
  // preset.
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir), std::filesystem::directory_iterator()), 1);
  // A file that cannot be made leaves the previous one; a missing file does not load.
  EXPECT_FALSE(p->SaveToFile((dir / "no" / "such.kvFennickMovementPaths").string()));
  EXPECT_FALSE(r->LoadFromFile((dir / "missing").string()));
  EXPECT_EQ(Keys(r->MovementPath()), Keys(p->MovementPath()));
}

TEST(MovementPathPreset, WhatAFileReplaces) {
  const B circle = OldPath({{0, 500000, 125000, 250000, 250000}, {2000, 875000, 500000, -1, -1}});
  const B whole = OldPath({{0, 500000, 500000, 1000000, 1000000}});
  const B other = B().I32(12345).I32(678);
  // Each case starts from 3 movement and 2 panning keys, while the sample tracks hold 2 and 1, so
  // the counts show which path was replaced. A path without a chunk in the file keeps its keys; a
  // chunk with an empty track does replace them, giving 0.
  struct Case {
    const char* what;
    Bytes file;
    bool loads;
    int movementKeys, panningKeys;  // afterwards; the paths held 3 and 2 before
  } cases[] = {
      {"both paths", File(0xF02, 2, B().Chunk(256, circle).Chunk(257, whole)), true, 2, 1},
      {"another format", File(0x501, 2, B().Chunk(256, circle).Chunk(257, whole)), false, 3, 2},
      {"the version is not examined", [&] {
         Bytes f = File(0xF02, 2, B().Chunk(256, circle).Chunk(257, whole));
         // Byte 20 is the first byte of the header field that File fills with 256, after the
         // letters and four 32-bit fields: 4 + 4 * 4 = 20.
         f[20] = 7;
         return f;
       }(), true, 2, 1},
      {"an unknown chunk between", File(0xF02, 3, B().Chunk(256, circle).Chunk(300, other).Chunk(257, whole)), true, 2, 1},
      {"only the movement path", File(0xF02, 1, B().Chunk(256, circle)), true, 2, 2},
      {"no chunks", File(0xF02, 0, B()), true, 3, 2},
      {"an empty track", File(0xF02, 1, B().Chunk(257, OldPath({}))), true, 3, 0},
      {"a chunk more than the file holds", File(0xF02, 3, B().Chunk(256, circle).Chunk(257, whole)), false, 3, 2},
      {"not a chunked stream", Bytes{'K', 'V', 'R', 'X', 0, 0, 0, 0}, false, 3, 2},
      {"nothing", Bytes{}, false, 3, 2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Owned<TCombinedMovementPath> p(New<TCombinedMovementPath>());
    for (int k = 0; k < 3; ++k) AddKey(p->MovementPath(), k * 100, 0, 0, 1, 1);
    for (int k = 0; k < 2; ++k) AddKey(p->PanningPath(), k * 100, 0, 0, 1, 1);
    // In the case with one chunk too many, both paths can be read before the failure, yet the old
    // keys must remain. Loading therefore may not change a path until the whole file has been
    // accepted.
    EXPECT_EQ(Load(*p, c.file), c.loads);
    EXPECT_EQ(p->MovementPath()->TimeToValue()->Count(), c.movementKeys);
    EXPECT_EQ(p->PanningPath()->TimeToValue()->Count(), c.panningKeys);
  }

  // Every truncation and every damaged byte of a good file: no crash, and a file that does not
  // load changes nothing.
  const Bytes good = File(0xF02, 2, B().Chunk(256, circle).Chunk(257, whole));
  Owned<TCombinedMovementPath> p(New<TCombinedMovementPath>());
  AddKey(p->MovementPath(), 0, 0.25, 0.25, 0.5, 0.5);
  const std::string before = Keys(p->MovementPath()) + "|" + Keys(p->PanningPath());
  // Stops one short of the full length, since the complete file does load. The same preset serves
  // every length, so a change made by one failed load would also show in the later rounds.
  for (std::size_t n = 0; n < good.size(); ++n) {
    EXPECT_FALSE(Load(*p, Bytes(good.begin(), good.begin() + static_cast<std::ptrdiff_t>(n)))) << n;
    EXPECT_EQ(Keys(p->MovementPath()) + "|" + Keys(p->PanningPath()), before) << n;
  }
  for (std::size_t i = 0; i < good.size(); ++i) {
    Bytes damaged = good;
    // XOR with a non-zero value changes the byte whatever it was, so no round tests the intact
    // file.
    damaged[i] ^= 0xA5;
    // A new preset for each byte, because some damaged files still load and replace the keys. It
    // gets the same key as the one above, so the text in before holds for it too.
    Owned<TCombinedMovementPath> d(New<TCombinedMovementPath>());
    AddKey(d->MovementPath(), 0, 0.25, 0.25, 0.5, 0.5);
    if (!Load(*d, damaged)) {
      EXPECT_EQ(Keys(d->MovementPath()) + "|" + Keys(d->PanningPath()), before) << i;
    }
  }
}

TEST(MovementPathPreset, CopiesAndClearing) {
  Owned<TCombinedMovementPath> p(New<TCombinedMovementPath>());
  AddKey(p->MovementPath(), 0, 0.1, 0.2, 0.3, 0.4);
  AddKey(p->MovementPath(), 100, 0.5, 0.6, -2, 0);
  AddKey(p->PanningPath(), 0, 0.5, 0.5, 1, 1);
  TMovementPathTrack* mt = p->MovementPath()->TimeToValue();
  mt->SetClipping(true);
  mt->SetTangential(true);
  mt->SetExtrapolation(true);

  Owned<TCombinedMovementPath> copy = p->Clone();
  ASSERT_TRUE(copy);
  // Compares the class objects by address: the clone must have exactly this class, not a related
  // one.
  EXPECT_EQ(&copy->ClassType(), &TCombinedMovementPath::StaticClass());
  EXPECT_EQ(Keys(copy->MovementPath()), Keys(p->MovementPath()));
  EXPECT_EQ(Keys(copy->PanningPath()), Keys(p->PanningPath()));
  TMovementPathTrack* ct = copy->MovementPath()->TimeToValue();
  EXPECT_TRUE(ct->Clipping());
  EXPECT_FALSE(copy->PanningPath()->TimeToValue()->Clipping());
  // Of the three flags set on the source, the combined path's clone takes over clipping but
  // neither tangential nor extrapolation. A single path's clone, below, does keep the tangential
  // flag.
  EXPECT_FALSE(ct->Tangential());
  EXPECT_FALSE(ct->Extrapolation());

  // A single path copies its key frames and the tangential flag.
  Owned<TMovementPath> single = p->MovementPath()->Clone();
  EXPECT_EQ(Keys(single.get()), Keys(p->MovementPath()));
  EXPECT_TRUE(single->TimeToValue()->Tangential());
  // Clearing a path gives a new track with the defaults again.
  single->Clear();
  // The track is fetched anew after Clear, as a pointer taken earlier would refer to the replaced
  // one.
  EXPECT_EQ(single->TimeToValue()->Count(), 0);
  EXPECT_FALSE(single->TimeToValue()->Tangential());
  // Clearing a combined path removes the key frames of both tracks.
  p->Clear();
  EXPECT_EQ(p->MovementPath()->TimeToValue()->Count(), 0);
  EXPECT_EQ(p->PanningPath()->TimeToValue()->Count(), 0);
  // Unlike the single path, the combined path keeps its track settings when cleared: the flag set
  // at the start is still on.
  EXPECT_TRUE(p->MovementPath()->TimeToValue()->Tangential());
}

// The presets that the build writes from its table and embeds, read through the resources.
TEST(MovementPathPreset, BuiltInPresets) {
  // Declared first so that it is destroyed last, after the streams and paths made below.
  UnitScope units{&InterfaceFactoryUnit, &StreamsUnit, &MovementPathsUnit};
  struct Case {
    const char* resource;
    const char* movement;
  } cases[] = {
      {"TMOVECIRCLE3DTRANSITIONPLUGIN",
       "0: 0.875, 0.5, 0.250426 x 0.25; 2000: 0.5, 0.369298, 0.1 x 0.1; 4000: 0.125, 0.5, 0.250426 x 0.25; "
       "6000: 0.5, 0.65, 0.3 x 0.3; 8000: 0.875, 0.5, 0.25 x 0.25; 10000: 0.5, 0.369298, 0.2 x 0.2; "
       "12000: 0.5, 0.5, 1 x 1; "},
      {"TMOVECIRCLETRANSITIONPLUGIN",
       "0: 0.5, 0.125, 0.25 x 0.25; 2000: 0.875, 0.5, -1 x -1; 4000: 0.5, 0.875, -1 x -1; "
       "6000: 0.125, 0.5, -1 x -1; 8000: 0.5, 0.5, 1 x 1; "},
      {"TMOVEFROMTOPLEFTTRANSITIONPLUGIN", "0: -0.5, -0.5, 1 x 1; 2000: 0.5, 0.5, 1 x 1; "},
      {"TMOVEZOOMPOPUPTRANSITIONPLUGIN",
       "0: 0.50025, 0.500241, 0.001 x 0.001; 1000: 0.499819, 0.5, 1.2 x 1.2; 2000: 0.50025, 0.500241, 1 x 1; "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.resource);
    Ref<IResourceStream> res = CreateInterfaceOf<IResourceStream>();
    ASSERT_TRUE(res->OpenResource(HInstance(), c.resource, platform::RT_RCDATA));
    Owned<TCombinedMovementPath> p(New<TCombinedMovementPath>());
    ASSERT_TRUE(p->LoadFromStream(res.get()));
    // Compares the sizes as stored, so the circle's later key frames still read -1 x -1 here.
    EXPECT_EQ(Keys(p->MovementPath()), c.movement);
    EXPECT_EQ(Keys(p->PanningPath()), "0: 0.5, 0.5, 1 x 1; ");
    TMovementPathTrack* t = p->MovementPath()->TimeToValue();
    EXPECT_FALSE(t->RotationUsed());
    for (int i = 0; i < t->Count(); ++i) {
      EXPECT_EQ(t->GetItem(i)->ValueType(), tvtSmooth);
      EXPECT_EQ(t->GetItem(i)->Stretchmode(), smStretchRatio);
    }
  }
  // The unset sizes of the circle take the first key frame's size.
  Ref<IResourceStream> res = CreateInterfaceOf<IResourceStream>();
  ASSERT_TRUE(res->OpenResource(HInstance(), "TMOVECIRCLETRANSITIONPLUGIN", platform::RT_RCDATA));
  Owned<TCombinedMovementPath> circle(New<TCombinedMovementPath>());
  ASSERT_TRUE(circle->LoadFromStream(res.get()));
  // 5000 lies between the key frames at 4000 and 6000, both with size -1. Each takes the size
  // before it, back to 0.25 x 0.25 at time 0, so the curve is flat there. 0.25 is exact in binary,
  // which permits comparing without a tolerance.
  Owned<TTimeRect> at = circle->MovementPath()->TimeToValue()->Interpolate(5000);
  EXPECT_EQ(at->Width(), 0.25f);
  EXPECT_EQ(at->Height(), 0.25f);
}

TEST(MovementPathPreset, SettingsClassJoinsTheProgramSettings) {
  UnitScope units{&InterfaceFactoryUnit, &AfterInitializationUnit, &ObjectPluginsUnit, &ProgramPropertiesUnit,
                  &MovementPathsUnit};
  GetAfterInitialization()->RunList(false);
  TPropertiesListItem* item = GetProgramProperties()->FindItemByClass(&TMovementPathProperties::StaticClass());
  // Must stop the test on failure, since the lines below dereference the item.
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item->Category, "Grundeinstellungen");
  EXPECT_TRUE(item->OwnsProperties);
  EXPECT_EQ(item->Properties->PropertyEditorClassName(), "");
  EXPECT_EQ(item->Properties->PropertyEditorClass().Count(), 0);
}

// The embedded presets, every truncation of them and damaged variants, through the fuzz
// target's harness (loading, evaluating, resolving sizes, saving) under the sanitizers.
TEST(MovementPathPreset, DamagedPresetsLoadCleanly) {
  UnitScope units{&InterfaceFactoryUnit, &MovementPathsUnit};
  // The generator's sequence for a given seed is fixed by the standard, so a failing variant comes
  // back on the next run.
  std::mt19937 rng(3106);
  for (const char* name : {"TMOVECIRCLE3DTRANSITIONPLUGIN", "TMOVECIRCLETRANSITIONPLUGIN",
                           "TMOVEFROMTOPLEFTTRANSITIONPLUGIN", "TMOVEZOOMPOPUPTRANSITIONPLUGIN"}) {
    SCOPED_TRACE(name);
    std::span<const unsigned char> data;
    ASSERT_TRUE(platform::ResourceStore::Instance().Find(HInstance(), platform::RT_RCDATA, name, data));
    const Bytes preset(data.begin(), data.end());
    // The last cut equals the full size, so the undamaged preset goes through the harness too.
    for (std::size_t cut = 0; cut <= preset.size(); ++cut) fuzz::RunMovementPaths(preset.data(), cut);
    for (int round = 0; round < 300; ++round) {
      Bytes damaged = preset;
      const int flips = 1 + static_cast<int>(rng() % 4);
      // The right side of an assignment is evaluated first since C++17, so the new value is drawn
      // before the position. Positions may repeat and a value may equal the old one, so a round
      // changes at most four bytes.
      for (int f = 0; f < flips; ++f) damaged[rng() % damaged.size()] = static_cast<uint8_t>(rng());
      fuzz::RunMovementPaths(damaged.data(), damaged.size());
    }
  }
}

// The seeds kept for the fuzz target (presets loaded and written again by the combined path)
// load, and they and fixed damaged variants of them go through the harness.
TEST(MovementPathPreset, FuzzSeedsLoadAndTheirDamagedVariantsReadCleanly) {
  UnitScope units{&InterfaceFactoryUnit, &MovementPathsUnit};
  const std::vector<qb::test::NamedInput> seeds = qb::test::FuzzInputFiles("movement_paths");
  // Without this, a missing seed folder would let the loop run zero times and the test pass.
  ASSERT_FALSE(seeds.empty());
  std::vector<qb::test::Input> inputs;
  for (const qb::test::NamedInput& seed : seeds) {
    SCOPED_TRACE(seed.Name);
    TMemoryStream ms;
    ms.WriteBuffer(seed.Bytes.data(), static_cast<int32_t>(seed.Bytes.size()));
    ms.SetPosition(0);
    Owned<TCombinedMovementPath> p(New<TCombinedMovementPath>());
    ASSERT_TRUE(p->LoadFromStream(ms));
    // A seed without movement keys would load but give the evaluation little to work on.
    EXPECT_GT(p->MovementPath()->TimeToValue()->Count(), 0);
    inputs.push_back(seed.Bytes);
  }
  // Runs after the loop, so damage is applied only to seeds that have loaded intact. The fixed
  // seed keeps the variants the same from run to run.
  qb::test::ReplayDamaged(inputs, {.Seed = 23, .Rounds = 100}, qb::fuzz::RunMovementPaths);
}

}  // namespace test_movement_paths
