/*
 * Checks a counter that collects critical errors, warnings and hints, each kind with its own count
 * and list of entries. Reports are made through the object or its interface, and the fixture's
 * handlers log the events they fire, the kind's own event first and the general one second. A
 * count can exceed its list, because a report without an entry is counted but stores nothing. A
 * live-object counter shows when the extra data attached to entries is freed. The last test covers
 * reference-counted counters obtained from the factory.
 */
#include <gtest/gtest.h>

#include "core/InterfaceFactory.h"
#include "streams/services/ErrorCounter.h"

namespace test_error_counter {

using namespace qb;

namespace {

// Number of TData objects alive; back at 0, it shows that the counter freed the data it was given.
int gDataAlive = 0;
class TData : public TObject {
  QB_CLASS(TData, TObject)
 public:
  TData() { ++gDataAlive; }
  ~TData() override { --gDataAlive; }
};

// An object-mode counter whose events are written down as "<event>:<index>".
class ErrorCounterTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gDataAlive = 0;
    auto note = [this](const char* name) {
      // Besides event and index the note ends with the kind's number: the first warning is logged
      // as "warning:0:2", then "error:0:2".
      return [this, name](TErrorCounter* sender, int32_t nr, TErrorType t) {
        EXPECT_EQ(sender, C.get());
        Events.push_back(std::string(name) + ":" + std::to_string(nr) + ":" + std::to_string(int(t)));
      };
    };
    C->OnCriticalError = note("critical");
    C->OnWarning = note("warning");
    C->OnHint = note("hint");
    C->OnError = note("error");
  }
  Owned<TErrorCounter> C = NewOwned<TErrorCounter>();
  std::vector<std::string> Events;
};

// Meant for the three valid kinds; anything else would come out as "hint".
const char* KindEvent(TErrorType t) {
  return t == etCriticalError ? "critical" : t == etWarning ? "warning" : "hint";
}

}  // namespace

TEST_F(ErrorCounterTest, ReportWithoutEntryCountsButHasNothingToRead) {
  for (TErrorType t : {etCriticalError, etWarning, etHint}) {
    C->Reset();
    Events.clear();
    C->AddError(t);
    const std::string k = std::to_string(int(t));
    // With no entry to point at, both events carry the index -1.
    EXPECT_EQ(Events, (std::vector<std::string>{std::string(KindEvent(t)) + ":-1:" + k, "error:-1:" + k}));
    EXPECT_TRUE(C->HasErrors());
    EXPECT_EQ(C->HasCriticalErrors(), t == etCriticalError);
    EXPECT_EQ(C->HasWarnings(), t == etWarning);
    EXPECT_EQ(C->HasHints(), t == etHint);
    EXPECT_EQ(C->ErrorCount(t), 1);
    EXPECT_EQ(C->ErrorList(t)->Count(), 0);
    std::string text = "x";
    int32_t code = 7;
    TObject* data = nullptr;
    // The text is cleared, while the code keeps the 7 it was given.
    EXPECT_FALSE(C->GetError(0, t, text, code, data));
    EXPECT_EQ(text, "");
    EXPECT_EQ(code, 7);
  }
}

TEST_F(ErrorCounterTest, InterfaceReportStoresTextAndCodeThenFiresKindEventAndOnError) {
  // The counter belongs to the fixture. This reference is local, so it is gone before the fixture
  // frees the counter.
  Ref<IErrorCounter> intf(C.get());
  intf->AddError("first", 11, etWarning);
  intf->AddError("second", 12, etWarning);
  intf->AddError("hint", 13, etHint);
  // Indexes run separately for each kind: the hint gets 0 although two warnings came before it.
  EXPECT_EQ(Events, (std::vector<std::string>{"warning:0:2", "error:0:2", "warning:1:2", "error:1:2", "hint:0:3",
                                              "error:0:3"}));
  EXPECT_EQ(intf->ErrorCount(etWarning), 2);
  EXPECT_FALSE(intf->HasCriticalErrors());
  EXPECT_EQ(GetErrorMessage(intf.get(), 1, etWarning), "second");
  EXPECT_EQ(GetErrorCode(intf.get(), 1, etWarning), 12);
  // A missing entry reads as -1. An entry added without a code also holds -1, so this value alone
  // does not tell the two apart.
  EXPECT_EQ(GetErrorCode(intf.get(), 2, etWarning), -1);
  EXPECT_EQ(C->AllErrorCount(), 3);
  EXPECT_EQ(Query<IErrorCounterAccess>(intf)->GetTErrorCounter(), C.get());

  TError* withMessage = C->AddCriticalErrorWithMessage("stop");
  EXPECT_EQ(withMessage->ErrorCode, -1);
  // The returned pointer is the stored entry itself, not a copy.
  EXPECT_EQ(C->CriticalErrors().Items(0), withMessage);
  EXPECT_TRUE(intf->HasCriticalErrors());
}

TEST_F(ErrorCounterTest, KindOutsideOneToThreeStoresAndFiresNothing) {
  for (int k : {0, 4, 255}) {
    const auto t = static_cast<TErrorType>(k);
    C->AddError(t);
    C->AddError("text", 1, t);
    EXPECT_EQ(C->AddErrorWithMessage("text", t), nullptr);
    // Ownership passes with the call even when the entry is refused, so the caller must not use or
    // free it afterwards.
    EXPECT_EQ(C->AddErrorObject(New<TError>("given away", 1, New<TData>()), t), nullptr);
    EXPECT_EQ(C->ErrorCount(t), 0);
    // There is no list for such a kind, so a caller has to expect null here.
    EXPECT_EQ(C->ErrorList(t), nullptr);
  }
  EXPECT_FALSE(C->HasErrors());
  EXPECT_EQ(C->AllErrorCount(), 0);
  EXPECT_TRUE(Events.empty());
  EXPECT_EQ(gDataAlive, 0);  // refused entries are freed with their data
}

TEST_F(ErrorCounterTest, GetErrorOfAMissingEntryClearsOnlyTheMessage) {
  TData* data = New<TData>();
  C->AddHintObject(New<TError>("h", 5, data));
  std::string text;
  int32_t code = 0;
  TObject* got = nullptr;
  ASSERT_TRUE(C->GetError(0, etHint, text, code, got));
  EXPECT_EQ(text, "h");
  EXPECT_EQ(code, 5);
  // The caller gets the attached object itself; it still belongs to the entry.
  EXPECT_EQ(got, data);

  struct Case {
    // Indexes just outside the single hint at 0, then index 0 for a kind that is empty or has no
    // list.
    int32_t index;
    TErrorType kind;
  } cases[] = {{-1, etHint}, {1, etHint}, {0, etWarning}, {0, etNone}, {0, static_cast<TErrorType>(9)}};
  for (const Case& c : cases) {
    // Set anew for each case, so a value left by the previous call cannot hide a change.
    text = "old";
    code = 99;
    got = nullptr;
    EXPECT_FALSE(C->GetError(c.index, c.kind, text, code, got)) << c.index << "/" << int(c.kind);
    EXPECT_EQ(text, "");
    EXPECT_EQ(code, 99);
    EXPECT_EQ(got, nullptr);
  }
}

TEST_F(ErrorCounterTest, ResetEmptiesEverythingFreesExtraDataAndFiresNothing) {
  C->AddCriticalError();
  C->AddWarningObject(New<TError>("w", 1, New<TData>()));
  C->AddHintWithMessage("h");
  C->AddHintObject(nullptr);  // a null entry is a report without entry
  // Both hints are counted, but the null one added nothing to the list.
  EXPECT_EQ(C->HintCount(), 2);
  EXPECT_EQ(C->Hints().Count(), 1);
  EXPECT_EQ(gDataAlive, 1);
  // Drops the events of the reports above, so that whatever is logged next would come from Reset.
  Events.clear();

  C->Reset();
  EXPECT_EQ(gDataAlive, 0);
  EXPECT_TRUE(Events.empty());
  EXPECT_FALSE(C->HasErrors() || C->HasCriticalErrors() || C->HasWarnings() || C->HasHints());
  for (TErrorType t : {etCriticalError, etWarning, etHint}) {
    EXPECT_EQ(C->ErrorCount(t), 0);
    EXPECT_EQ(C->ErrorList(t)->Count(), 0);
  }
}

TEST(ErrorCounterLifetimeTest, FactoryMakesANewInterfaceModeCounterPerRequest) {
  UnitScope units{&InterfaceFactoryUnit, &ErrorCounterUnit};
  gDataAlive = 0;
  Ref<IErrorCounter> a = CreateInterfaceOf<IErrorCounter>();
  Ref<IErrorCounter> b = CreateInterfaceOf<IErrorCounter>();
  ASSERT_TRUE(a && b);
  EXPECT_NE(a.get(), b.get());
  a->AddError("x", 1, etCriticalError);
  EXPECT_FALSE(b->HasErrors());
  // The temporary reference from the query ends with this statement, so a holds the last one
  // again.
  Query<IErrorCounterAccess>(a)->GetTErrorCounter()->AddWarningObject(New<TError>("w", 2, New<TData>()));
  a = nullptr;  // the last reference frees the counter, its entries and their data
  EXPECT_EQ(gDataAlive, 0);

  TErrorCounterImp* p = New<TErrorCounterImp>();
  Ref<IErrorCounter> held(p);
  try {
    // One reference is held, so Free must throw instead of destroying; the message names that
    // count and the class.
    p->Free();
    FAIL() << "destroyed while referenced";
  } catch (const Exception& e) {
    EXPECT_EQ(e.Message(), "Interface wird noch referenziert! 1 TErrorCounterImp");
  }
  EXPECT_FALSE(held->HasErrors());  // still alive
}

}  // namespace test_error_counter
