/*
 * Checks the layer between the program and FMOD: error texts and their logging, the table of entry
 * points, the one global reference and its lock. Failures are forced through a process-wide
 * switch, which has to be turned off again before later loads. The global reference is created by
 * the first GetFMODRef and keeps the outcome of that first load, so tests that depend on its
 * absence open their own UnitScope.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "core/Logging.h"
#include "core/Units.h"
#include "media/sound/FMODBinding.h"

namespace test_fmod_binding {

using namespace qb;

namespace {

// Collects log texts while it lives. The sink holds a pointer to this object, so the destructor
// removes the sink and the object must not be copied or moved.
struct LogCapture {
  std::vector<std::string> Lines;
  LogCapture() {
    SetLogSink([this](const TLogRecord& r) { Lines.emplace_back(r.Text); });
  }
  ~LogCapture() { SetLogSink({}); }
};

// Exposes the number of threads waiting for the lock.
class TTestFModRef : public TFModRef {
 public:
  using TFModRef::TFModRef;
  int32_t Waiting() { return WaitingCount(); }
};

}  // namespace

TEST(FMODBinding, ErrorTexts) {
  EXPECT_EQ(GetFMODErrorText(23), "Datei wurde nicht gefunden.");
  EXPECT_EQ(GetFMODErrorText(0), "OK");
  EXPECT_EQ(GetFMODErrorText(89), "Ereignis existiert nicht.");
  EXPECT_EQ(GetFMODErrorText(17), "DSP läuft bereits.");
  // Gaps in the numbering and codes outside it, negative ones included, give an empty text.
  for (int code : {69, 73, 74, 90, 91, 92, 93, 94, 95, -1, 96, 1000}) EXPECT_EQ(GetFMODErrorText(code), "") << code;
}

TEST(FMODBinding, ErrCheckLogsFailuresOnly) {
  LogCapture log;
  EXPECT_TRUE(ErrCheckContext(0, "FMODSystem.CreateSound"));
  EXPECT_TRUE(log.Lines.empty());
  EXPECT_FALSE(ErrCheckContext(23, "FMODSystem.CreateSound"));
  ASSERT_EQ(log.Lines.size(), 1u);
  // The code is logged as eight hexadecimal digits, so 23 appears as 00000017. Without a context
  // the colon and the text after it are left out, as the next check shows.
  EXPECT_EQ(log.Lines[0], "FMOD-Fehler: 00000017 (Datei wurde nicht gefunden.): FMODSystem.CreateSound");
  EXPECT_FALSE(ErrCheckContext(37));
  EXPECT_EQ(log.Lines[1], "FMOD-Fehler: 00000025 (Ungültiger Parameter.)");
  FMOD_RESULT stored = 0;
  EXPECT_FALSE(ErrCheckStore(25, stored, "x"));
  EXPECT_EQ(stored, 25);
  Ref<TFMODEx> fmod(New<TFMODEx>());
  EXPECT_TRUE(fmod->ErrCheck(0));
  EXPECT_FALSE(fmod->ErrCheck(31));
  EXPECT_EQ(log.Lines.back(), "FMOD-Fehler: 0000001F (FMOD wurde nicht korrekt initialisiert.)");
}

TEST(FMODBinding, LoadingFillsTheEntryPoints) {
  Ref<TFMODEx> fmod(New<TFMODEx>("fmodex.dll"));
  EXPECT_TRUE(fmod->Loaded());
  EXPECT_FALSE(fmod->NoSound());
  ASSERT_NE(fmod->FMOD_System_Create, nullptr);
  // The table holds the program's own wrapper for this call, so callers going through the table
  // reach CreateSoundShortPath.
  EXPECT_EQ(fmod->FMOD_System_CreateSound, &CreateSoundShortPath);
  FMOD_SYSTEM* sys = nullptr;
  ASSERT_EQ(fmod->FMOD_System_Create(&sys), FMOD_OK);
  uint32_t version = 0;
  EXPECT_EQ(fmod->FMOD_System_GetVersion(sys, &version), FMOD_OK);
  EXPECT_EQ(version, 0x40806u);
  EXPECT_EQ(fmod->FMOD_System_Release(sys), FMOD_OK);
}

// A failed start still gives the one global reference, which reports NoSound from then on.
TEST(FMODBinding, FailedLoadGivesANoSoundReference) {
  UnitScope units({&FMODBindingUnit});
  snd::SetLayerLoadFailsForTest(true);
  Ref<TFMODEx> direct(New<TFMODEx>());
  EXPECT_FALSE(direct->Loaded());
  EXPECT_TRUE(direct->NoSound());
  EXPECT_EQ(direct->FMOD_Load("x"), FMOD_ERR_INITIALIZATION);
  EXPECT_EQ(direct->FMOD_System_Create, nullptr);
  EXPECT_TRUE(FMODNoSound());  // no global reference yet
  EXPECT_FALSE(FMODLoaded());
  Ref<IFMODRef> first = GetFMODRef("a.dll");
  // Loading would succeed from here on, yet the second request returns the first object: the
  // failed state stays and the new library name has no effect.
  snd::SetLayerLoadFailsForTest(false);
  Ref<IFMODRef> second = GetFMODRef("b.dll");
  EXPECT_EQ(first.get(), second.get());
  EXPECT_TRUE(FMODNoSound());
  EXPECT_FALSE(FMODLoaded());
  TFModInstance* inst = first->Lock();
  EXPECT_TRUE(inst->FMod->NoSound());
  // Unlock takes the pointer by reference and clears it, so the instance can't be used by accident
  // after the lock is given up.
  first->Unlock(inst);
  EXPECT_EQ(inst, nullptr);
  // A global reference without sound answers FMOD_ERR_INITIALIZATION; with no global reference at
  // all the answer is FMOD_ERR_INITIALIZED.
  EXPECT_EQ(CreateSoundShortPath(nullptr, "x", 0, nullptr, nullptr), FMOD_ERR_INITIALIZATION);
}

TEST(FMODBinding, CreateSoundWithoutGlobalReferenceAnswers32) {
  UnitScope units({&FMODBindingUnit});
  FMOD_SOUND* s = nullptr;
  EXPECT_EQ(CreateSoundShortPath(nullptr, "x.wav", 0, nullptr, &s), FMOD_ERR_INITIALIZED);
  Ref<IFMODRef> ref = GetFMODRef();
  EXPECT_TRUE(FMODLoaded());
  EXPECT_FALSE(FMODNoSound());
  Ref<IFMODRef> queried = Query<IFMODRef>(ref);
  EXPECT_EQ(queried.get(), ref.get());
}

// A name locks twice without blocking and needs two unlocks before another thread enters.
TEST(FMODBinding, NamedLockNestsPerName) {
  auto* wrapper = New<TTestFModRef>(New<TFModInstance>(New<TFMODEx>()), true);
  Ref<IFMODRef> ref = wrapper->ActAsFMODRef();
  // Two locks and one unlock under the same name leave one level held, which is what keeps the
  // other thread out.
  ref->Lock("TFMODSound.SetTime");
  ref->Lock("TFMODSound.SetTime");
  ref->Unlock("TFMODSound.SetTime");
  std::atomic<bool> entered{false};
  std::thread other([&] {
    ref->Lock();
    entered = true;
    ref->Unlock();
  });
  while (wrapper->Waiting() == 0) std::this_thread::yield();
  // The other thread is already counted as waiting here, so the false shows a blocked lock and not
  // merely a thread that hasn't started.
  EXPECT_FALSE(entered.load());
  ref->Unlock("TFMODSound.SetTime");
  other.join();
  EXPECT_TRUE(entered.load());
  // The plain lock is recursive for its thread.
  ref->Lock();
  // This second call would deadlock on a lock that doesn't nest.
  ref->Lock();
  ref->Unlock();
  ref->Unlock();
}

}  // namespace test_fmod_binding
