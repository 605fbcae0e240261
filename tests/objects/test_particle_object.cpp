// The particle object: its settings, file names, tasks and record; the simulation (spawning,
// ageing, respawning, directions, sideways motion, pause, backward jumps); preparation and the
// editor's still picture.
#include <algorithm>
#include <limits>
#include <numbers>

#include "ParticleTestUtil.h"
#include "pictureobjects/MergeSlideShowObject.h"
#include "streams/chunked/KVFStreamWinTypes.h"
#include "streams/chunked/StreamBase.h"
#include <array>
#include <cstring>
#include <functional>

namespace qb::test::test_particle_object {
namespace {

// Drives particle objects through their CPU path, without a pool, and checks fields, streams and
// pixels. The simulation tests fix the random seed, prepare the particles, then set the fake
// player's clock by hand and call Play, so passed time is the difference between two chosen clock
// values. Preparation has to come before Play, and seeding before preparation, or the expected
// positions do not hold. All calls in one test share the fixture's player with its paint and
// persistence buffers, so pixel tests clear these or draw into bitmaps of their own.
constexpr double kPi = std::numbers::pi;
constexpr TColor32 kBackground = 0xFF102030u;

// A particle object that records the changes it announces.
class TProbeParticles : public TParticleSlideShowObject {
  QB_CLASS(TProbeParticles, TParticleSlideShowObject)
 public:
  // The inherited handling runs first, so the probe behaves as the plain object does and adds
  // nothing but the record.
  void DoChange(TUpdateItemMoreInfo More, TObject* Sender) override {
    TParticleSlideShowObject::DoChange(More, Sender);
    Changes.push_back(More);
  }
  // Announcements in order of arrival. Nothing clears the list, so the sizes the tests expect
  // count from the object's creation.
  std::vector<TUpdateItemMoreInfo> Changes;
};

float Limit(const TParticleSlideShowObject& O) { return (1 + O.ParticleSize) * O.MaxWay; }

// The largest coordinate of a point: 1 on the square's border.
double Chebyshev(double X, double Y) { return std::max(std::fabs(X), std::fabs(Y)); }

// The base fixture is constructed first, so its units run and both PNG files exist before the
// player is made; the player is also destroyed before the units end.
class ParticleObjectTest : public ParticleTest {
 protected:
  // An object with Count particles without pictures, prepared for a 200 x 100 frame.
  Owned<TProbeParticles> Prepared(int32_t Count, float Direction, TParticleMove Move, uint64_t Seed = 11) {
    Owned<TProbeParticles> o(New<TProbeParticles>());
    o->SetStartTime(0);
    o->SetDuration(10000);
    o->ParticleCount = Count;
    o->Direction = Direction;
    o->ParticleMove = Move;
    // Seeded directly before the preparation, so that the particles' draws do not depend on random
    // numbers used earlier in the test.
    RandSeed(Seed);
    // No file names are set, which preparation accepts: the particles are made without bitmaps.
    EXPECT_TRUE(o->PrepareParticles(Player->Paint.get(), sfNearest));
    return o;
  }
  // Time is absolute show time in milliseconds. It has to be set before Play, which measures the
  // passed time from its previous call; a second call with the same time therefore ages nothing
  // but recomputes positions from ages a test has changed.
  int32_t PlayAt(TParticleSlideShowObject& O, int32_t Time, bool Last = false) {
    Player->Time = Time;
    return O.Play(Player.get(), Last);
  }
  Ref<TParticlePlayer> Player{New<TParticlePlayer>(200, 100, kBackground)};
};

TEST_F(ParticleObjectTest, ANewObjectHasItsDefaultsAndTheClassIsRegisteredWhileItsUnitRuns) {
  Owned<TParticleSlideShowObject> o(New<TParticleSlideShowObject>());
  // This is 3/2 pi as a float. As y grows downwards in the frame, the default direction is
  // straight up.
  EXPECT_EQ(o->Direction, 4.712389f);
  EXPECT_EQ(o->ParticleSpeed, 0.1f);
  EXPECT_EQ(o->MaxAge, 0.0f);
  EXPECT_EQ(o->ParticleCount, 20);
  EXPECT_EQ(o->ParticleSize, 0.1f);
  EXPECT_EQ(o->ParticleMove, pmSinus);
  EXPECT_EQ(o->ParticleMoveStrength, 0.1f);
  EXPECT_EQ(o->MoveSinusFrequence, 0.5f);
  EXPECT_FALSE(o->Clipping);
  // -1 stands for no frame played yet; DeInit brings the field back to it.
  EXPECT_EQ(o->LastTime, -1);
  EXPECT_EQ(o->GetFillBackgroundMode(), fbOff);
  EXPECT_FALSE(o->BitmapFXData()->GetEnabled());
  EXPECT_FALSE(o->GetTransitionEnabled());
  EXPECT_EQ(o->GetMediaType(), somParticle);
  EXPECT_EQ(o->AcceptedFileCount(), -1);
  EXPECT_EQ(o->ObjectCaption(), "Partikel");
  EXPECT_EQ(TParticleSlideShowObject::StaticClass().Caption(), "Partikel");
  EXPECT_EQ(TParticleSlideShowObject::StaticClass().Description(),
            "Partikelsystem zum Darstellen von Schnee, Regen, Blasen etc.");
  EXPECT_EQ(TParticleSlideShowObject::SortOrder(), 4);
  const TSlideShowObjectProperties p = o->GetProperties();
  // The sop values are bit positions, so each has to be shifted before it is tested against the
  // set.
  EXPECT_TRUE(p & (1u << sopParticle));
  EXPECT_TRUE(p & (1u << sopTransparency));
  EXPECT_TRUE(p & (1u << sopDrawPersistent));
  EXPECT_FALSE(p & (1u << sopFillBorder));
  EXPECT_EQ(Query<IParticleSlideShowObjectProperties>(o->ParticleProperties())->GetParticleCount(), 20);

  // The editor moves, sizes and turns the rectangle; there is no pan.
  Ref<IVisualDesignHelper> editor = o->GetPreviewEditor();
  auto* e = dynamic_cast<TParticleObjectPreviewEditor*>(o->PreviewEditor);
  ASSERT_NE(e, nullptr);
  EXPECT_TRUE(e->PanningEditorDisabled());
  EXPECT_EQ(e->SlideShowObject, o.get());
  // The test's own reference goes before the object releases its editor, so none is held across
  // that call.
  editor = nullptr;
  o->ReleasePreviewEditor();

  // The fixture's units do not include the particle object's own, so the class can be created with
  // New but is not found by its name until the scope below starts that unit.
  EXPECT_EQ(ClassRegistry::GetClass("TParticleSlideShowObject"), nullptr);
  {
    UnitScope unit{&ParticleSlideShowObjectUnit};
    EXPECT_EQ(ClassRegistry::GetClass("TParticleSlideShowObject"), &TParticleSlideShowObject::StaticClass());
    ASSERT_TRUE(Plugins());
    EXPECT_NE(Plugins()->FindPluginByName("TParticleSlideShowObject"), nullptr);
  }
  // The unit has ended with the scope. The plugin list itself is still there, since the fixture's
  // unit for it goes on running, and can be asked on the next line.
  EXPECT_EQ(ClassRegistry::GetClass("TParticleSlideShowObject"), nullptr);
  EXPECT_EQ(Plugins()->FindPluginByName("TParticleSlideShowObject"), nullptr);
}

TEST_F(ParticleObjectTest, TasksAndTheDefaultTaskBuffer) {
  Owned<TParticleSlideShowObject> o(New<TParticleSlideShowObject>());
  Ref<IGUIDList> tasks = o->QueryTasks();
  EXPECT_GE(tasks->IndexOf(ParticleTask), 0);
  EXPECT_GE(tasks->IndexOf(TransparencyTask), 0);
  for (const Guid& gone : {PlacementTask, "{2CF628AA-1144-4E3B-86B0-A97C66758E85}"_guid,
                           "{11D6E03D-53D5-4E83-9AD6-4F637FB5965B}"_guid, EffectsTask})
    EXPECT_LT(tasks->IndexOf(gone), 0);

  // Every refused query must leave the buffer as it was, so a recognisable value is put in first
  // and compared after the refusals. The accepted query comes last because it overwrites that
  // value.
  Ref<ITaskInfo> info = Query<ITaskInfo>(o->AsIInterface());
  ASSERT_TRUE(info);
  const Guid untouched = "{01234567-89AB-CDEF-0123-456789ABCDEF}"_guid;
  TTaskInfoGuid buffer;
  buffer.Value = untouched;
  // One byte less than the 20 that are accepted below: a buffer stated too small is refused
  // without being written.
  buffer.Size = 19;
  EXPECT_FALSE(info->QueryTaskInfo(ParticleTask, tiDefaultTask, &buffer));
  EXPECT_EQ(buffer.Value, untouched);
  EXPECT_FALSE(info->QueryTaskInfo(ParticleTask, tiDefaultTask, nullptr));
  // Now the size is right and the kind of information is not, which shows that the kind is checked
  // as well.
  buffer.Size = 20;
  EXPECT_FALSE(info->QueryTaskInfo(ParticleTask, tiTaskName, &buffer));
  EXPECT_EQ(buffer.Value, untouched);
  EXPECT_TRUE(info->QueryTaskInfo(ParticleTask, tiDefaultTask, &buffer));
  EXPECT_EQ(buffer.Value, "{ABB7FB7C-76BF-48CA-AA7D-D58D48F953D5}"_guid);
}

TEST_F(ParticleObjectTest, FileNamesAreSetAddedChangedAndRemovedAsStored) {
  Owned<TProbeParticles> o(New<TProbeParticles>());
  // Writing the field directly announces nothing, so the single change counted below comes from
  // SetFilename, which also replaces both old entries.
  o->Filenames = "x.png\r\ny.png\r\n";
  o->SetFilename(Flake);
  // Names are stored one per line, and the last one ends with a line break too.
  EXPECT_EQ(o->Filenames, Flake + "\r\n");
  ASSERT_EQ(o->Changes.size(), 1u);
  EXPECT_EQ(o->Changes[0], UpdateItemMoreSet(uimContentChanged));

  // Appending neither looks for the file nor drops a duplicate: the missing name is stored twice.
  o->AddFilename("missing.png");
  o->AddFilename(Drop);
  o->AddFilename("missing.png");
  EXPECT_EQ(o->Filenames, Flake + "\r\nmissing.png\r\n" + Drop + "\r\nmissing.png\r\n");
  EXPECT_EQ(o->Changes.size(), 1u);  // appending announces nothing

  EXPECT_EQ(o->GetRawFilename(), Flake);
  EXPECT_EQ(o->GetFilename(), Flake);
  // Both lists keep the order and count of the stored lines. A name that resolves to no file gives
  // an empty string at its index instead of being left out, so the same index means the same entry
  // in both.
  Ref<IStringList> raw = o->GetEncryptableFilenames();
  Ref<IStringList> resolved = o->GetAllFilenames();
  ASSERT_EQ(raw->GetCount(), 4);
  ASSERT_EQ(resolved->GetCount(), 4);
  EXPECT_EQ(raw->Get(1), "missing.png");
  EXPECT_EQ(resolved->Get(1), "");
  EXPECT_EQ(resolved->Get(2), Drop);

  // Exact comparison: another case is another name; every equal entry changes.
  o->ChangeFilename("MISSING.PNG", "other.png");
  EXPECT_EQ(o->Filenames, Flake + "\r\nmissing.png\r\n" + Drop + "\r\nmissing.png\r\n");
  o->ChangeFilename("missing.png", "other.png");
  EXPECT_EQ(o->Filenames, Flake + "\r\nother.png\r\n" + Drop + "\r\nother.png\r\n");
  EXPECT_EQ(o->Changes.size(), 1u);

  // Removing works on the resolved names (ignoring case) and keeps them: names found nowhere
  // become empty lines.
  std::string upper = Flake;
  // The upper-case path matches the stored entry only if case is ignored, unlike in ChangeFilename
  // above.
  std::transform(upper.begin(), upper.end(), upper.begin(), [](char c) { return char(std::toupper(c)); });
  Query<IParticleSlideShowObjectProperties>(o->AsIInterface())->RemoveFileName(upper);
  if (upper != Flake) {
    // The four entries were the flake, other.png, the drop and other.png. The flake's line goes,
    // and each other.png resolves to nothing, which leaves an empty line, the drop and another
    // empty line.
    EXPECT_EQ(o->Filenames, "\r\n" + Drop + "\r\n\r\n");
  }

  o->SetFilename("");
  EXPECT_EQ(o->Filenames, "");
  EXPECT_EQ(o->GetRawFilename(), "");
  // The second announcement belongs to SetFilename; adding, changing and removing names left the
  // count at one.
  EXPECT_EQ(o->Changes.size(), 2u);
}

TEST_F(ParticleObjectTest, SettingsAreCopiedAndComparedByTheProperty) {
  Owned<TParticleSlideShowObject> a(New<TParticleSlideShowObject>());
  a->Filenames = "a.png\r\n";
  a->Direction = 1.25f;
  a->ParticleSpeed = 0.3f;
  a->MaxAge = 7;
  a->ParticleCount = 55;
  a->ParticleSize = 0.05f;
  a->ParticleMove = pmCircle;
  a->ParticleMoveStrength = 0.2f;
  a->MoveSinusFrequence = 2;
  a->Clipping = true;
  Owned<TParticleSlideShowObject> b(New<TParticleSlideShowObject>());
  // The interface is taken from b once and kept: it compares b's current settings at each call, so
  // it can be used again after every Assign and edit below.
  Ref<IPropertyEquals> eq = Query<IPropertyEquals>(b->ParticleProperties());
  ASSERT_TRUE(eq);
  // The two have to differ before the copy, or the equality after it would prove nothing.
  EXPECT_FALSE(eq->Equals(a->AsIInterface()));
  b->Assign(a.get());
  EXPECT_EQ(b->Filenames, "a.png\r\n");
  EXPECT_EQ(b->ParticleMove, pmCircle);
  EXPECT_TRUE(b->Clipping);
  EXPECT_TRUE(eq->Equals(a->AsIInterface()));
  EXPECT_EQ(Query<IItemGUID>(b->ParticleProperties())->GetGUID(), "{4387DBEC-6C73-45F3-8B9C-72A4AE43D239}"_guid);
  // Every compared setting counts.
  const std::vector<std::function<void(TParticleSlideShowObject&)>> edits = {
      [](auto& o) { o.Direction += 0.5f; },       [](auto& o) { o.ParticleSpeed *= 2; },
      [](auto& o) { o.MaxAge = 1; },              [](auto& o) { o.ParticleCount = 3; },
      [](auto& o) { o.ParticleSize = 0.2f; },     [](auto& o) { o.ParticleMove = pmGravity; },
      [](auto& o) { o.ParticleMoveStrength = 0; }, [](auto& o) { o.MoveSinusFrequence = 0; },
      [](auto& o) { o.Clipping = false; }};
  // Each round starts from a fresh copy of a, so exactly one setting differs. Without the Assign
  // an earlier edit would still make the objects unequal and hide a setting that is not compared.
  for (size_t i = 0; i < edits.size(); ++i) {
    b->Assign(a.get());
    edits[i](*b);
    EXPECT_FALSE(eq->Equals(a->AsIInterface())) << i;
  }
}

// ---- record ----

void SaveRecord(TParticleSlideShowObject& O, TMemoryStream& M) {
  // Writes one record and a marker into M. The marker lets LoadRecord see whether loading consumed
  // exactly the record's bytes.
  Owned<TKVFStreamWinTypes> w = NewOwned<TKVFStreamWinTypes>(&M, ssSimpleStream);
  TPropertyHeader h;
  O.InitHeader(h);
  // A failed ASSERT leaves this helper only, not the calling test, which then goes on with a
  // stream that lacks the marker.
  ASSERT_TRUE(O.SaveToKVFStream(*w, h));
  w->WriteInteger(0x5EA1);
  w->Close();
}

// True when the record loads and, with CheckEnd, the marker follows directly after it. A loader
// that reads a field too few or too many finds something else there.
bool LoadRecord(TParticleSlideShowObject& O, TMemoryStream& M, bool CheckEnd = true) {
  // Writing left the position behind the data, so the stream is rewound before reading.
  M.SetPosition(0);
  Owned<TKVFStreamWinTypes> r = NewOwned<TKVFStreamWinTypes>(&M, ssSimpleStream);
  TPropertyHeader h;
  O.InitHeader(h);
  if (!O.DoLoadFromKVFStreamV6(*r, h)) return false;
  return !CheckEnd || r->ReadInteger() == 0x5EA1;
}

TEST_F(ParticleObjectTest, TheRecordRoundTripsAndLoadsWithClippingOff) {
  Owned<TParticleSlideShowObject> a(New<TParticleSlideShowObject>());
  a->Filenames = "schnee.png\r\nregen.png\r\n";
  a->Direction = 0.5f;
  a->ParticleSpeed = 0.25f;
  a->MaxAge = 3;
  a->ParticleCount = 77;
  a->ParticleSize = 0.04f;
  a->ParticleMove = pmRandomXY;
  a->ParticleMoveStrength = 0.3f;
  a->MoveSinusFrequence = 1.5f;
  a->Clipping = true;
  TMemoryStream m;
  SaveRecord(*a, m);
  Owned<TParticleSlideShowObject> b(New<TParticleSlideShowObject>());
  // Switched on beforehand, so that the check for fbOff below shows that loading resets it and not
  // merely that it was off from the start.
  b->SetFillBackgroundMode(fbOn);
  ASSERT_TRUE(LoadRecord(*b, m));
  a->Clipping = false;  // a document saved with clipping on loads with clipping off
  EXPECT_TRUE(Query<IPropertyEquals>(b->ParticleProperties())->Equals(a->AsIInterface()));
  // File names are compared on their own, as the equality of the settings alone is not taken as
  // proof for them.
  EXPECT_EQ(b->Filenames, a->Filenames);
  EXPECT_FALSE(b->Clipping);
  EXPECT_EQ(b->GetFillBackgroundMode(), fbOff);
  EXPECT_FALSE(b->BitmapFXData()->GetEnabled());

  // Damaged records fail without raising.
  const int64_t size = m.GetSize();
  // The cuts fall near the end, in the middle and within the first bytes. The end marker is not
  // asked for here, so the false must come from loading the record itself, not from the marker
  // that was cut off.
  for (int64_t cut : {size - 5, size - 12, size / 2, int64_t{3}}) {
    TMemoryStream d;
    d.WriteBuffer(m.Memory(), cut);
    Owned<TParticleSlideShowObject> c(New<TParticleSlideShowObject>());
    EXPECT_FALSE(LoadRecord(*c, d, false)) << cut;
    // Clipping is off after a failed load too.
    EXPECT_FALSE(c->Clipping);
  }
}

// The older record: the inherited fields and the picture bases' fields, then the particle fields
// written by the test.
void WriteOldRecord(TMemoryStream& M, int32_t FileFormat, bool ClippingChunk) {
  // The writes follow the order in which LoadFromKVFStreamV5 reads. The fields carry no names
  // here, so a write added, left out or moved shifts what the later reads receive.
  Owned<TKVFStreamWinTypes> w(New<TKVFStreamWinTypes>(&M, ssSimpleStream));
  w->SetFileFormatVersion(FileFormat);
  w->WriteBool(true);
  w->WriteInteger(5000);
  w->WriteInteger(-1);
  w->WriteInteger(0);
  w->WriteString("");
  w->WriteInteger(0);
  if (FileFormat > 0x305) {  // the visible part: draw persistent
    w->BeginSubChunk(0);
    w->WriteByte(0);
    w->EndSubChunk();
  }
  w->WriteByte(1);  // keep ratio
  w->WriteByte(pmCenter);
  for (double v : {0.0, 0.0, 1.0, 1.0}) w->WriteDouble(v);
  w->WriteByte(0);
  w->WriteByte(0);  // no fill
  w->WriteCardinal(0xFF000000);
  w->WriteByte(bmOpaque);
  for (int32_t i = 0; i < 5; ++i) {
    w->BeginSubChunk(0);
    w->WriteInteger(0);
    w->EndSubChunk();
  }
  // From here on the particle fields: names, count 12, then direction 1, speed 0.2, maximum age 4
  // and size 0.08, the movement as a byte, and last strength 0.15 and frequency 0.75. The test
  // expects each number in the field of that meaning.
  w->WriteString("alt.png\r\n");
  w->WriteInteger(12);
  for (float v : {1.0f, 0.2f, 4.0f, 0.08f}) w->WriteSingle(v);
  w->WriteByte(static_cast<uint8_t>(pmRandomX));
  for (float v : {0.15f, 0.75f}) w->WriteSingle(v);
  if (ClippingChunk) {
    w->BeginSubChunk(0);
    // Written as on, while the test expects Clipping to be off after loading: the chunk has to be
    // read past, but its value is not taken over.
    w->WriteByte(1);
    w->EndSubChunk();
  }
  w->WriteInteger(0x5EA1);
  w->Close();
}

TEST_F(ParticleObjectTest, OlderRecordsReadTheClippingChunkFromFormat0x306On) {
  // One format on each side of the limit: 0x305 is written without the visible part's chunk and
  // without the clipping chunk, 0x306 with both.
  for (const int32_t format : {0x305, 0x306}) {
    SCOPED_TRACE(format);
    TMemoryStream m;
    WriteOldRecord(m, format, format > 0x305);
    m.SetPosition(0);
    Owned<TKVFStreamWinTypes> r(New<TKVFStreamWinTypes>(&m, ssSimpleStream));
    // The reader is told the version by the test, and it must be the one the writer used, as the
    // loader decides by it whether to expect the chunks.
    r->SetFileFormatVersion(format);
    Owned<TParticleSlideShowObject> o(New<TParticleSlideShowObject>());
    ASSERT_TRUE(o->LoadFromKVFStreamV5(*r));
    // If the clipping chunk were left unread in format 0x306, or expected in 0x305, the marker
    // would not come next.
    EXPECT_EQ(r->ReadInteger(), 0x5EA1);
    EXPECT_EQ(o->Filenames, "alt.png\r\n");
    EXPECT_EQ(o->ParticleCount, 12);
    EXPECT_EQ(o->Direction, 1.0f);
    EXPECT_EQ(o->ParticleSpeed, 0.2f);
    EXPECT_EQ(o->MaxAge, 4.0f);
    EXPECT_EQ(o->ParticleSize, 0.08f);
    EXPECT_EQ(o->ParticleMove, pmRandomX);
    EXPECT_EQ(o->ParticleMoveStrength, 0.15f);
    EXPECT_EQ(o->MoveSinusFrequence, 0.75f);
    EXPECT_FALSE(o->Clipping);
    EXPECT_EQ(o->GetFillBackgroundMode(), fbOff);
  }
}

// ---- the simulation ----

TEST_F(ParticleObjectTest, BorderDistanceMeasuresToTheSquaresEdgeAndAnswersZeroForNoNumber) {
  // The square reaches from -1 to 1 on both axes and angles are in radians. From (0, -0.25) at pi
  // / 2 the edge y = 1 is 1.25 away; from the corner (-1, -1) at pi / 4 the way is the whole
  // diagonal, 2 x sqrt(2) = 2.828. Angles below zero and above a full turn have to work as well.
  const struct {
    float X, Y;
    double Angle;
    float Expected;
  } cases[] = {
      {0, 0, 0, 1},          {0, 0, kPi / 2, 1},          {0, 0, kPi, 1},
      {0, 0, 3 * kPi / 2, 1}, {0.5f, 0, 0, 0.5f},          {0, -0.25f, kPi / 2, 1.25f},
      {0, 0, kPi / 4, float(std::sqrt(2.0))},               {-1, -1, kPi / 4, float(2 * std::sqrt(2.0))},
      {0, 0, -kPi / 2, 1},   {0, 0, 2 * kPi + kPi, 1},    {0.5f, 0.5f, 5 * kPi / 4, float(1.5 * std::sqrt(2.0))},
      // On the edge it leaves by: 0 / 0 would be no number.
      {0, 1, 0, 0},
  };
  for (const auto& c : cases)
    EXPECT_NEAR(TParticleSlideShowObject::BorderDistance(c.X, c.Y, float(c.Angle)), c.Expected, 1e-5)
        << c.X << " " << c.Y << " " << c.Angle;
  // Damaged settings can hold such directions. For infinite and huge angles a finite answer is all
  // that is asked; for no number it must be exactly 0.
  for (float angle : {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(), 1e30f, -1e30f}) {
    const float d = TParticleSlideShowObject::BorderDistance(0.25f, 0.5f, angle);
    EXPECT_TRUE(std::isfinite(d)) << angle;
  }
  EXPECT_EQ(TParticleSlideShowObject::BorderDistance(0.25f, 0.5f, std::numeric_limits<float>::quiet_NaN()), 0.0f);
}

TEST_F(ParticleObjectTest, APreparedParticleDrawsItsRandomNumbersInOrderAndLiesOnItsWay) {
  std::vector<double> r;
  // The first six numbers of seed 42 are noted here, and Prepared sets the same seed again. The
  // particle must then have used this very sequence.
  RandSeed(42);
  for (int i = 0; i < 6; ++i) r.push_back(Random());
  Owned<TProbeParticles> o = Prepared(1, 0.7f, TParticleMove::pmNone, 42);
  // Construction draws a seed, the start another seed, X, Y and the distance already gone.
  EXPECT_EQ(Random(), r[5]);
  ASSERT_EQ(o->Particles->Count(), 1);
  TParticle* p = o->Particles->GetItem(0);
  // The start's number replaces the one drawn at construction, r[0].
  EXPECT_EQ(p->RandomSeed, float(r[1]));
  // A first start gives a random share of the whole way as age, so that the particles are spread
  // over the picture from the first frame instead of coming in together.
  EXPECT_EQ(p->Age, float(r[4] * o->MaxWay));
  EXPECT_EQ(p->Size, o->ParticleSize);
  // The diagonal of a square with side 2, about 2.828: the longest straight way across, whatever
  // the direction.
  EXPECT_EQ(o->MaxWay, float(std::sqrt(8.0)));
  EXPECT_EQ(p->X, p->StartX);
  // The start point lies MaxWay before the exit point of the line through (X, Y); the particle
  // has come Age of that way.
  const double dx = std::cos(0.7), dy = std::sin(0.7);
  const double rest = o->MaxWay - p->Age;
  EXPECT_NEAR(Chebyshev(p->StartX + dx * rest, p->StartY + dy * rest), 1.0, 1e-5);
  // A number from 0 to 1 becomes a coordinate from 1 down to -1; 0.25, for example, gives 0.5.
  const double x0 = 1 - 2 * r[2], y0 = 1 - 2 * r[3];
  // From the drawn point it is d to the exit. The start is found by going d forwards, MaxWay back
  // and Age forwards again; the two checks below turn this around to get the drawn point back.
  const double d = TParticleSlideShowObject::BorderDistance(float(x0), float(y0), 0.7f);
  EXPECT_NEAR(p->StartX + dx * (o->MaxWay - d - p->Age), x0, 1e-5);
  EXPECT_NEAR(p->StartY + dy * (o->MaxWay - d - p->Age), y0, 1e-5);
}

TEST_F(ParticleObjectTest, ARespawnedParticleStartsMaxWayBeforeItsExitOutsideTheSquare) {
  // Four directions lie along the axes, where one component is zero or nearly so, and the other
  // four each point into a different quadrant.
  for (const float direction : {0.0f, 1.0f, float(kPi / 2), 2.5f, float(kPi), 4.0f, 4.712389f, 5.9f}) {
    Owned<TProbeParticles> o = Prepared(1, direction, TParticleMove::pmNone, 5);
    TParticle* p = o->Particles->GetItem(0);
    // Each respawn draws a new place, so several are checked for each direction.
    for (int32_t i = 0; i < 20; ++i) {
      // The last argument asks for a respawn: the age starts at 0, not at a random share of the
      // way as in the first preparation.
      o->SpawnParticle(p, TRect{0, 0, 200, 100}, true);
      EXPECT_EQ(p->Age, 0.0f);
      EXPECT_EQ(p->StartX, p->X);
      EXPECT_EQ(p->StartY, p->Y);
      // Outside (or on) the square, and MaxWay further on it leaves the square.
      EXPECT_GE(Chebyshev(p->X, p->Y), 1.0 - 1e-5) << direction;
      EXPECT_NEAR(Chebyshev(p->X + std::cos(direction) * o->MaxWay, p->Y + std::sin(direction) * o->MaxWay), 1.0, 1e-4)
          << direction;
      // It comes in from the side its direction comes from.
      EXPECT_LE(p->X * std::cos(direction) + p->Y * std::sin(direction), 1e-5) << direction;
    }
  }
}

TEST_F(ParticleObjectTest, ParticlesRespawnOnlyWhenStrictlyOlderThanTheLimit) {
  Owned<TProbeParticles> o = Prepared(1, 0.3f, TParticleMove::pmNone);
  // This first call sets the time from which the next one measures; the calls at 0 that follow
  // then pass no time.
  PlayAt(*o, 0);
  TParticle* p = o->Particles->GetItem(0);
  p->Age = Limit(*o);
  // A value set as a mark: a respawn would overwrite it. 0.125 is exact in a float, so it can be
  // compared with EXPECT_EQ.
  p->StartX = 0.125f;
  PlayAt(*o, 0);  // no time passed
  EXPECT_EQ(p->Age, Limit(*o));
  EXPECT_EQ(p->StartX, 0.125f);
  // The next float above the limit, the smallest age that must cause a respawn.
  p->Age = std::nextafter(Limit(*o), 100.0f);
  PlayAt(*o, 0);
  EXPECT_EQ(p->Age, 0.0f);
  EXPECT_NE(p->StartX, 0.125f);

  // Time passes at speed x MaxWay per second.
  p->Age = 0;
  PlayAt(*o, 500);
  // Half a second at speed 0.1 gives 0.5 x 0.1 x 2.828 = 0.141.
  EXPECT_NEAR(p->Age, 0.5 * 0.1 * std::sqrt(8.0), 1e-6);
}

TEST_F(ParticleObjectTest, TheDirectionSetsTheWayParticlesTravel) {
  const struct {
    float Direction;
    int32_t Dx, Dy;  // expected signs
  } cases[] = {{0, 1, 0}, {float(kPi / 2), 0, 1}, {float(kPi), -1, 0}, {float(3 * kPi / 2), 0, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Direction);
    Owned<TProbeParticles> o = Prepared(3, c.Direction, TParticleMove::pmNone);
    PlayAt(*o, 0);
    // A common age well below the limit: one second adds 0.283, which makes 0.783 against a limit
    // of 3.111. No particle respawns between the two measurements, which would spoil the
    // difference.
    for (int32_t i = 0; i < 3; ++i) o->Particles->GetItem(i)->Age = 0.5f;
    // Positions follow from the age at the next Play, so this call at an unchanged time has to
    // come before they are noted.
    PlayAt(*o, 0);
    std::vector<std::pair<float, float>> before;
    for (int32_t i = 0; i < 3; ++i) before.emplace_back(o->Particles->GetItem(i)->X, o->Particles->GetItem(i)->Y);
    PlayAt(*o, 1000);
    for (int32_t i = 0; i < 3; ++i) {
      const double dx = o->Particles->GetItem(i)->X - before[i].first, dy = o->Particles->GetItem(i)->Y - before[i].second;
      const double way = 0.1 * std::sqrt(8.0);
      EXPECT_NEAR(dx, c.Dx * way, 1e-5);
      EXPECT_NEAR(dy, c.Dy * way, 1e-5);
    }
  }
  // A changed direction shows only after the next preparation.
  Owned<TProbeParticles> o = Prepared(1, 0, TParticleMove::pmNone);
  PlayAt(*o, 0);
  o->Direction = float(kPi / 2);
  TParticle* p = o->Particles->GetItem(0);
  p->Age = 0.1f;
  // The comma plays the frame first and reads Y afterwards, so y belongs to the age just set.
  const float y = (PlayAt(*o, 0), p->Y);
  PlayAt(*o, 500);
  // Exact equality is possible because the particle still travels in direction 0, whose sine is 0,
  // so no part of its way goes into Y.
  EXPECT_EQ(p->Y, y);
}

TEST_F(ParticleObjectTest, SineAndCircleTurnTheOtherWayForSeedsAboveOneHalf) {
  for (const TParticleMove move : {pmSinus, pmCircle}) {
    Owned<TProbeParticles> o = Prepared(2, 0, move);
    // Strength and frequency are changed after the preparation and still count, as Play reads them
    // for each frame; the direction, by contrast, is fixed by the preparation.
    o->ParticleMoveStrength = 0.2f;
    o->MoveSinusFrequence = 0.5f;
    TParticle* a = o->Particles->GetItem(0);
    TParticle* b = o->Particles->GetItem(1);
    // The random seeds are replaced by one on each side of one half, a quarter and three quarters
    // of a turn.
    a->RandomSeed = 0.25f;
    b->RandomSeed = 0.75f;
    // The offset's angle at object time T: the phase grows for a and shrinks for b.
    auto offsets = [&](int32_t T) {
      // Both are made young again before each sample, so that neither reaches the limit and
      // respawns in between.
      a->Age = b->Age = 0.1f;
      PlayAt(*o, T);
      return std::array<double, 4>{a->OffsetX, a->OffsetY, b->OffsetX, b->OffsetY};
    };
    PlayAt(*o, 0);
    for (int32_t t : {100, 700, 1300}) {
      const auto u = offsets(t), v = offsets(t + 50);
      if (move == pmCircle) {
        // The sign of the cross product of two offsets 50 ms apart tells which way the offset
        // turns. A negative product of both signs means that a and b turn in opposite directions.
        const double turnA = u[0] * v[1] - u[1] * v[0], turnB = u[2] * v[3] - u[3] * v[2];
        EXPECT_LT(turnA * turnB, 0) << t;
        // In a circle the strength is the radius.
        EXPECT_NEAR(std::hypot(u[0], u[1]), 0.2, 1e-6);
      } else {
        // The object time as an angle at half a turn per second: 100 ms give 0.314. For a, a
        // quarter turn is added, 0.2 x sin(1.885) = 0.190; for b, the sum 5.027 is taken from a
        // full turn, 0.2 x sin(1.257), also 0.190.
        const double w = t / 1000.0 * 0.5 * 2 * kPi;
        EXPECT_NEAR(u[0], 0.2 * std::sin(w + 0.25 * 2 * kPi), 1e-6);
        EXPECT_NEAR(u[2], 0.2 * std::sin(2 * kPi - (w + 0.75 * 2 * kPi)), 1e-6);
        // The sine moves a particle sideways along X and leaves Y exactly at zero.
        EXPECT_EQ(u[1], 0);
        EXPECT_EQ(u[3], 0);
      }
    }
  }
  // Gravity adds no sideways motion; random drift stays within its steps.
  Owned<TProbeParticles> o = Prepared(4, 0, pmGravity);
  // Two seconds in steps of 40 ms, so that an offset that adds up from frame to frame would show.
  for (int32_t t = 0; t <= 2000; t += 40) PlayAt(*o, t);
  for (int32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(o->Particles->GetItem(i)->OffsetX, 0.0f);
    EXPECT_EQ(o->Particles->GetItem(i)->OffsetY, 0.0f);
  }
}

TEST_F(ParticleObjectTest, WhilePausedNothingMovesButAgesFollowTheTime) {
  Owned<TProbeParticles> o = Prepared(5, 1.0f, pmCircle);
  PlayAt(*o, 0);
  for (int32_t i = 0; i < 5; ++i) o->Particles->GetItem(i)->Age = 0.2f;
  // Brings the positions in line with the ages just set, before they are noted for the comparison.
  PlayAt(*o, 0);
  std::vector<std::array<float, 3>> before;
  for (int32_t i = 0; i < 5; ++i) {
    TParticle* p = o->Particles->GetItem(i);
    before.push_back({p->X, p->Y, p->OffsetX});
  }
  Player->Paused = true;
  PlayAt(*o, 400);
  for (int32_t i = 0; i < 5; ++i) {
    TParticle* p = o->Particles->GetItem(i);
    EXPECT_EQ(p->X, before[i][0]);
    EXPECT_EQ(p->Y, before[i][1]);
    EXPECT_EQ(p->OffsetX, before[i][2]);
    // 400 ms at speed 0.1 still add 0.113 to the age, although the position stands still.
    EXPECT_GT(p->Age, 0.2f);
  }
  Player->Paused = false;
  PlayAt(*o, 400);
  // No time has passed since the paused frame. The jump in position comes from the age gathered
  // during the pause, which the position now catches up with.
  EXPECT_NE(o->Particles->GetItem(0)->X, before[0][0]);
}

TEST_F(ParticleObjectTest, AfterABackwardJumpTheParticlesWaitAndStayDrawn) {
  Owned<TProbeParticles> o(New<TProbeParticles>());
  o->SetStartTime(0);
  o->SetDuration(10000);
  o->ParticleCount = 12;
  o->SetPlacement(TDoubleRect{0.1, 0.1, 0.9, 0.9});
  o->SetFilename(Flake);
  RandSeed(3);
  ASSERT_TRUE(o->PrepareParticles(Player->Paint.get(), sfNearest));
  PlayAt(*o, 0);
  PlayAt(*o, 2000);
  // All ages are set low, so that no respawn in the frames that follow changes an age for another
  // reason than the time.
  for (int32_t i = 0; i < o->Particles->Count(); ++i) o->Particles->GetItem(i)->Age = 0.1f;
  PlayAt(*o, 2000);
  std::vector<float> ages;
  for (int32_t i = 0; i < o->Particles->Count(); ++i) ages.push_back(o->Particles->GetItem(i)->Age);
  Player->Paint->Clear(kBackground);
  PlayAt(*o, 500);  // back by 1.5 s
  int32_t drawn = 0;
  for (int32_t i = 0; i < o->Particles->Count(); ++i) {
    // The negative time step is dropped, not subtracted: the ages stay exactly as they were.
    EXPECT_EQ(o->Particles->GetItem(i)->Age, ages[size_t(i)]);
    // The particle's place in pixels, worked out from the object's rectangle within the 200 x 100
    // frame.
    const TRect r = o->Particles->GetItem(i)->ParticleRect(RelativeToRect(o->GetPlayPlacement(), Player->Paint->BoundsRect()));
    // Right and Bottom are exclusive, so a rectangle that merely touches the frame's edge does not
    // count.
    drawn += r.Right > 0 && r.Bottom > 0 && r.Left < 200 && r.Top < 100;
  }
  // One affected rectangle is noted for each particle that reaches into the frame, and none for
  // those outside it.
  EXPECT_EQ(o->RectAffected()->Count(), drawn);
  EXPECT_GT(drawn, 6);
  // Time runs on from the jump's target.
  PlayAt(*o, 1500);
  // One second has passed since the jump to 500, which makes 0.1 + 0.283. Had the object kept 2000
  // as its last time, the step to 1500 would again be negative and add nothing.
  EXPECT_NEAR(o->Particles->GetItem(0)->Age, ages[0] + 0.1 * std::sqrt(8.0), 1e-5);
}

TEST_F(ParticleObjectTest, DrawingFollowsClippingTransparencyAndPersistence) {
  const TRect R{50, 25, 150, 75};  // the placement in the 200 x 100 frame
  // Plays one frame of a fresh object and returns a copy of the paint buffer. The copy is needed
  // because the next call clears and redraws both shared buffers; for the same reason the
  // persistence buffer has to be checked before the next call.
  auto frame = [&](bool Clip, int32_t Alpha, bool Last, int32_t Count = 60, uint64_t Seed = 17) {
    Owned<TParticleSlideShowObject> o(New<TParticleSlideShowObject>());
    o->SetStartTime(0);
    o->SetDuration(10000);
    o->ParticleCount = Count;
    o->ParticleMove = TParticleMove::pmNone;
    o->SetPlacement(TDoubleRect{0.25, 0.25, 0.75, 0.75});
    o->SetFilename(Flake);
    if (Alpha < 255) {
      TTimeInteger* k = o->CreateTransparency()->Add();
      k->SetTime(0);
      k->SetValues(0, Alpha);
    }
    // With equal seeds two calls place the same particles, so their frames differ by clipping and
    // transparency alone.
    RandSeed(Seed);
    EXPECT_TRUE(o->PrepareParticles(Player->Paint.get(), sfNearest));
    o->Clipping = Clip;  // set after loading: documents never carry it
    for (TBitmap32* b : {Player->Paint.get(), Player->Persist.get()}) b->Clear(kBackground);
    PlayAt(*o, 700, Last);
    // Clipping narrows the paint buffer's clip rectangle while drawing. It has to be whole again
    // afterwards, or objects drawn later would be cut off too.
    EXPECT_EQ(Player->Paint->GetClipRect(), Player->Paint->BoundsRect());
    Owned<TBitmap32> f = NewOwned<TBitmap32Imp>();
    f->Assign(Player->Paint.get());
    return f;
  };
  auto outside = [&](TBitmap32& F) {
    int32_t n = 0;
    for (int32_t y = 0; y < 100; ++y)
      for (int32_t x = 0; x < 200; ++x)
        n += (x < R.Left || x >= R.Right || y < R.Top || y >= R.Bottom) && F.GetPixel(x, y) != kBackground;
    return n;
  };
  // The highest red value tells how strongly a flake covers the background: 0x10 in the
  // background, 0xF0 in the picture.
  auto brightest = [](TBitmap32& F) {
    int32_t m = 0;
    for (int32_t y = 0; y < 100; ++y)
      for (int32_t x = 0; x < 200; ++x) m = std::max(m, int32_t((F.GetPixel(x, y) >> 16) & 0xFF));
    return m;
  };
  Owned<TBitmap32> free = frame(false, 255, false);
  // Some flakes must reach beyond the placement, or the clipped frame's zero would show nothing.
  EXPECT_GT(outside(*free), 0);
  // Nothing reached the persistence buffer without the last frame.
  for (int32_t y = 0; y < 100; ++y)
    for (int32_t x = 0; x < 200; ++x) ASSERT_EQ(Player->Persist->GetPixel(x, y), kBackground);
  Owned<TBitmap32> clipped = frame(true, 255, false);
  EXPECT_EQ(outside(*clipped), 0);
  EXPECT_GE(brightest(*free), 0xF0 - 2);
  // One particle (no overlaps) at half transparency shows half way between the background and
  // itself.
  uint64_t seed = 1;
  int32_t single = 0;
  // Looks for a seed whose single flake lies in view with a bright centre. The loop's step still
  // runs after the round that succeeds, so the seed found is seed - 1: success with 1 leaves 2.
  for (; seed < 100 && single <= 0x80; ++seed) single = brightest(*frame(false, 255, false, 1, seed));
  ASSERT_GT(single, 0x80);
  Owned<TBitmap32> faint = frame(false, 128, true, 1, seed - 1);
  // With a flake of 240 and a background of 16, half transparency gives about 128.
  EXPECT_NEAR(brightest(*faint), (0x10 + single) / 2, 3);
  // The last frame of a persistent object is drawn into the persistence buffer as well.
  EXPECT_EQ(std::memcmp(Player->Persist->Bits(), faint->Bits(), 200 * 100 * 4), 0);
}

// A particle drawn turned takes its object's rasterizer; one without an object draws with a
// rasterizer of its own, which lives as long as the drawing, and gives the same pixels.
TEST_F(ParticleObjectTest, ATurnedParticleWithoutAnObjectDrawsAsOneWithAnObject) {
  Owned<TParticleSlideShowObject> o(New<TParticleSlideShowObject>());
  Owned<TBitmap32> picture = FlakePicture();
  picture->SetDrawMode(dmBlend);
  SetStretchFilter(picture.get(), sfNearest);
  const TRect R{0, 0, 200, 100};
  TFloatMatrix m = IdentityFloatMatrix;
  MatrixRotate(m, -30, 100, 50);
  Owned<TBitmap32> frames[2];
  // The first round gives the particle an object, the second gives it none; all else is the same.
  for (int i = 0; i < 2; ++i) {
    Owned<TBitmapParticle> p(New<TBitmapParticle>(i == 0 ? o.get() : nullptr));
    // The picture stays with the test and serves both particles, so it has to outlive them.
    p->Bitmap = picture.get();
    p->X = 0.2f;
    p->Y = -0.1f;
    frames[i] = NewOwned<TBitmap32Imp>();
    frames[i]->SetSize(200, 100);
    frames[i]->Clear(kBackground);
    const TRect drawn = p->Draw(frames[i].get(), R, m, 30, 255, false, false);
    EXPECT_FALSE(drawn.IsEmpty());
  }
  // Without this check two empty frames would count as equal.
  EXPECT_TRUE(std::any_of(frames[0]->Bits(), frames[0]->Bits() + 200 * 100, [](TColor32 c) { return c != kBackground; }));
  EXPECT_EQ(std::memcmp(frames[0]->Bits(), frames[1]->Bits(), 200 * 100 * 4), 0);
}

TEST_F(ParticleObjectTest, AnObjectKnowsWhenACollageHoldsIt) {
  Owned<TMergeSlideShowObject> collage(New<TMergeSlideShowObject>());
  auto* inside = New<TParticleSlideShowObject>();
  collage->CreateCollection()->Add(inside);
  EXPECT_TRUE(inside->InCollage());
  Owned<TParticleSlideShowObject> alone(New<TParticleSlideShowObject>());
  EXPECT_FALSE(alone->InCollage());
}

// ---- preparation and the still picture ----

TEST_F(ParticleObjectTest, PreparationScalesEveryLoadableFileAndFailsOnlyWhenNoneLoads) {
  Owned<TParticleSlideShowObject> o(New<TParticleSlideShowObject>());
  o->ParticleCount = 7;
  o->ParticleSize = 0.2f;  // 20 pixels of the 200 x 100 frame's shorter side
  // Having no files at all is no failure: the particles are made, and there is no list of bitmaps.
  EXPECT_TRUE(o->PrepareParticles(Player->Paint.get(), sfLinear));
  EXPECT_FALSE(o->Bitmaps);
  ASSERT_TRUE(o->Particles);
  EXPECT_EQ(o->Particles->Count(), 7);

  o->SetFilename(FDir / "missing.png");
  // The one name given does not load, so there is nothing to draw and the preparation reports
  // failure.
  EXPECT_FALSE(o->PrepareParticles(Player->Paint.get(), sfLinear));
  o->AddFilename(Flake);
  o->AddFilename(Drop);
  ASSERT_TRUE(o->PrepareParticles(Player->Paint.get(), sfLinear));
  // Three names but two bitmaps: the missing file is left out, so an index into Bitmaps is not an
  // index into the file names.
  ASSERT_EQ(o->Bitmaps->Count(), 2);
  EXPECT_EQ(o->Bitmaps->GetItem(0)->GetWidth(), 20);
  EXPECT_EQ(o->Bitmaps->GetItem(0)->GetHeight(), 20);
  EXPECT_EQ(o->Bitmaps->GetItem(1)->GetWidth(), 7);  // round(20 x 10 / 30)
  EXPECT_EQ(o->Bitmaps->GetItem(1)->GetHeight(), 20);
  EXPECT_EQ(o->Bitmaps->GetItem(1)->GetDrawMode(), dmBlend);
  EXPECT_FALSE(o->Joined);  // no pool, no atlas
  for (int32_t i = 0; i < o->Particles->Count(); ++i) {
    auto* p = dynamic_cast<TBitmapParticle*>(o->Particles->GetItem(i));
    ASSERT_TRUE(p && p->Bitmap);
    // The index stored in a particle and its bitmap pointer have to name the same picture.
    EXPECT_EQ(p->Bitmap, o->Bitmaps->GetItem(p->IndexInObjectList));
  }
  o->DeInit();
  EXPECT_FALSE(o->Bitmaps);
  EXPECT_FALSE(o->Particles);
  EXPECT_EQ(o->LastTime, -1);

  // A document's count is taken up to a limit (a damaged one must not make billions).
  o->SetFilename("");
  o->ParticleCount = std::numeric_limits<int32_t>::max();
  ASSERT_TRUE(o->PrepareParticles(Player->Paint.get(), sfLinear));
  EXPECT_EQ(o->Particles->Count(), TParticleSlideShowObject::kMaxParticles);
  o->ParticleCount = -5;
  ASSERT_TRUE(o->PrepareParticles(Player->Paint.get(), sfLinear));
  // A negative count is no error either, but leaves no particle list at all, so Particles has to
  // be checked before it is used.
  EXPECT_FALSE(o->Particles);
}

TEST_F(ParticleObjectTest, StageOneIsThePlayersPreparation) {
  Owned<TParticleSlideShowObject> o(New<TParticleSlideShowObject>());
  o->SetFilename(Flake);
  o->AddFilename(Drop);
  std::vector<int32_t> stages;
  for (int32_t level = 0; level <= o->MaxInitializationLevel(); ++level) {
    // The list is built anew for each level. Collecting over all levels shows that stage 1 is the
    // only work announced and that it is announced once.
    o->BuildInitializationList(Player.get(), level);
    for (int32_t i = 0; i < o->InitializationList()->Count(); ++i) {
      stages.push_back(o->InitializationList()->GetItem(i)->ID);
      EXPECT_EQ(o->InitializationList()->GetItem(i)->Duration, 500);  // 250 ms per file
    }
  }
  EXPECT_EQ(stages, std::vector<int32_t>{1});
  // Starts again from the unprepared state before the real initialization runs.
  o->DeInit();
  ASSERT_TRUE(o->InitializeAll(Player->Paint.get(), Player.get()));
  ASSERT_TRUE(o->Bitmaps);
  EXPECT_EQ(o->Particles->Count(), 20);
}

TEST_F(ParticleObjectTest, TheStillPictureShowsTheErrorFrameUntilPrepared) {
  Owned<TParticleSlideShowObject> o(New<TParticleSlideShowObject>());
  o->SetFilename(Flake);
  o->ParticleCount = 40;
  EXPECT_FALSE(o->PreviewInitialized());
  Owned<TBitmap32> still = NewOwned<TBitmap32Imp>();
  still->SetSize(200, 100);
  still->Clear(kBackground);
  // Drawing without preparation still reports success, as the error frame counts as a picture.
  ASSERT_TRUE(o->Draw(still.get(), true, false));
  EXPECT_EQ(still->GetPixel(0, 0), 0xFFFFFFFFu);  // the error frame
  still->Clear(kBackground);
  // A fixed seed makes the flakes' places repeat, so the background colour expected in the corner
  // below does not depend on chance.
  RandSeed(9);
  ASSERT_TRUE(o->InitializePreview(still.get()));
  EXPECT_TRUE(o->PreviewInitialized());
  ASSERT_TRUE(o->Draw(still.get(), true, false));
  EXPECT_EQ(still->GetPixel(0, 0), kBackground);
  int32_t lit = 0;
  for (int32_t y = 0; y < 100; ++y)
    for (int32_t x = 0; x < 200; ++x) lit += still->GetPixel(x, y) != kBackground;
  EXPECT_GT(lit, 200);
  // Drawing moves nothing.
  const float x = o->Particles->GetItem(0)->X;
  o->Draw(still.get(), true, false);
  EXPECT_EQ(o->Particles->GetItem(0)->X, x);
}

}  // namespace
}  // namespace qb::test::test_particle_object
