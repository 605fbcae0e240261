/*
 * Checks a store that keeps one typed value per name, ignoring letter case, and that can own the
 * objects put into it. The fixture gives each of its tests a fresh store, and a global count of
 * live test objects shows when the store frees what it owns. Each fixture test ends by dropping
 * the store and expecting that count to be back at zero. The last test does without the fixture
 * and reaches the shared store through the interface factory.
 */
#include <gtest/gtest.h>

#include <functional>

#include "core/InterfaceFactory.h"
#include "streams/services/TemporaryClipboard.h"

namespace test_temporary_clipboard {

using namespace qb;

namespace {

// Counts objects on the stack as well as those handed to a store, so expected values must include
// a test's own locals.
int gAlive = 0;
class TPath : public TObject {
  QB_CLASS(TPath, TObject)
 public:
  explicit TPath(std::function<void()> onFree = {}) : FOnFree(std::move(onFree)) { ++gAlive; }
  // The count drops before the callback runs, so a callback already sees this object as gone.
  ~TPath() override {
    --gAlive;
    if (FOnFree) FOnFree();
  }
  std::function<void()> FOnFree;
};

enum Kind { kObject, kString, kDouble, kInteger, kBoolean };
// Indexed by Kind, so the order must match the enumerators.
const char* const kKindName[] = {"object", "string", "double", "integer", "boolean"};

// A null object is enough for kObject, because the callers test the stored kind and not the value.
void SetAs(ITemporaryClipboard& c, Kind k, const std::string& name) {
  switch (k) {
    case kObject: c.SetObject(name, nullptr, false); break;
    case kString: c.SetString(name, "s"); break;
    case kDouble: c.SetDouble(name, 1.5); break;
    case kInteger: c.SetInteger(name, 7); break;
    case kBoolean: c.SetBoolean(name, true); break;
  }
}
// Results are discarded: only whether the read throws matters.
void GetAs(ITemporaryClipboard& c, Kind k, const std::string& name) {
  switch (k) {
    case kObject: (void)c.GetObject(name, nullptr); break;
    case kString: (void)c.GetString(name, ""); break;
    case kDouble: (void)c.GetDouble(name, 0); break;
    case kInteger: (void)c.GetInteger(name, 0); break;
    case kBoolean: (void)c.GetBoolean(name, false); break;
  }
}

class TemporaryClipboardTest : public ::testing::Test {
 protected:
  void SetUp() override { gAlive = 0; }
  void TearDown() override {
    // The store must go before the count is checked, since fixture members are otherwise destroyed
    // only after TearDown and owned objects would still be counted.
    C = nullptr;
    EXPECT_EQ(gAlive, 0) << "owned objects leaked";
  }
  Ref<ITemporaryClipboard> C{New<TTemporaryClipboard>()};
};

}  // namespace

TEST_F(TemporaryClipboardTest, EveryKindRoundTripsUnderANameOfAnyCase) {
  TPath path;
  C->SetObject("MovementPathObject", &path, false);
  C->SetString("Caption", "Bühne");
  C->SetDouble("MovementPathRotationAngle", -12.25);
  // The lowest 32-bit value, written as a subtraction because 2147483648 does not fit an int
  // literal.
  C->SetInteger("Count", -2147483647 - 1);
  C->SetBoolean("MovementPathRotationClockwise", true);
  EXPECT_EQ(C->GetObject("movementpathobject", nullptr), &path);
  EXPECT_EQ(C->GetString("CAPTION", ""), "Bühne");
  EXPECT_EQ(C->GetDouble("movementPathRotationANGLE", 0), -12.25);
  EXPECT_EQ(C->GetInteger("count", 0), -2147483647 - 1);
  EXPECT_TRUE(C->GetBoolean("movementpathrotationclockwise", false));

  TPath fallback;
  EXPECT_EQ(C->GetObject("absent", &fallback), &fallback);
  EXPECT_EQ(C->GetString("absent", "dflt"), "dflt");
  EXPECT_EQ(C->GetDouble("absent", 2.5), 2.5);
  EXPECT_EQ(C->GetInteger("absent", 42), 42);
  EXPECT_FALSE(C->GetBoolean("absent", false));
}

TEST_F(TemporaryClipboardTest, ReadingAsAnotherKindRaisesInvalidCast) {
  for (Kind set : {kObject, kString, kDouble, kInteger, kBoolean}) {
    // Each pass overwrites the same name, so this also shows that a value's kind can change. Of
    // the 25 reads, the 5 of the matching kind succeed.
    SetAs(*C, set, "v");
    for (Kind get : {kObject, kString, kDouble, kInteger, kBoolean}) {
      if (get == set) {
        EXPECT_NO_THROW(GetAs(*C, get, "V"));
      } else {
        EXPECT_THROW(GetAs(*C, get, "V"), EInvalidCast) << kKindName[set] << " read as " << kKindName[get];
      }
    }
  }
}

TEST_F(TemporaryClipboardTest, NamesAreKeptInAlphabeticalOrderOneValueEach) {
  for (const char* n : {"delta", "Alpha", "charlie", "Bravo"}) C->SetInteger(n, 1);
  C->SetString("ALPHA", "replaced");  // same name: still four lines
  EXPECT_EQ(C->IndexOf("alpha"), 0);
  EXPECT_EQ(C->IndexOf("BRAVO"), 1);
  EXPECT_EQ(C->IndexOf("Charlie"), 2);
  EXPECT_EQ(C->IndexOf("delta"), 3);
  EXPECT_EQ(C->IndexOf("echo"), -1);
  EXPECT_EQ(C->GetString("alpha", ""), "replaced");

  C->RemoveValue("Bravo");
  C->RemoveValue("echo");  // absent: nothing happens
  EXPECT_EQ(C->IndexOf("bravo"), -1);
  EXPECT_EQ(C->IndexOf("charlie"), 1);

  auto* impl = static_cast<TTemporaryClipboard*>(C.get());
  // Three entries remain, at 0 to 2, so -1 and 3 lie just outside either end. RemoveEntry ignores
  // such an index, while DeleteEntry raises an error.
  impl->RemoveEntry(-1);
  impl->RemoveEntry(3);
  EXPECT_THROW(impl->DeleteEntry(3), EListError);
  impl->DeleteEntry(0);
  // Deleting index 0 took out "Alpha", so "charlie" moves from 1 to 0.
  EXPECT_EQ(C->IndexOf("charlie"), 0);
}

TEST_F(TemporaryClipboardTest, OwnedObjectsAreFreedWhenTheirNameIsReplacedRemovedOrTheStoreDies) {
  TPath notOwned;
  C->SetObject("borrowed", &notOwned, false);
  C->SetObject("TemporaryCopiedMovementPath", New<TPath>(), true);
  C->SetObject("removed", New<TPath>(), true);
  C->SetObject("kept", New<TPath>(), true);
  // The local notOwned plus the three objects given to the store.
  EXPECT_EQ(gAlive, 4);

  C->SetString("TemporaryCopiedMovementPath", "text now");  // former owned value freed
  C->RemoveValue("REMOVED");
  C->SetObject("borrowed", nullptr, false);  // a borrowed object is never freed
  // Two owned objects were freed, which leaves notOwned and "kept".
  EXPECT_EQ(gAlive, 2);

  // Storing the object a name already owns keeps it alive.
  TObject* kept = C->GetObject("kept", nullptr);
  C->SetObject("kept", kept, true);
  C->SetObject("Kept", kept, true);
  EXPECT_EQ(C->GetObject("kept", nullptr), kept);
  EXPECT_EQ(gAlive, 2);

  // An owned object whose destruction uses the store again.
  C->SetObject("reentrant", New<TPath>([c = C.get()] { c->SetBoolean("freed", true); }), true);
  // Removal destroys the object, whose callback adds "freed" to the same store while RemoveValue
  // is still running; the new entry must survive that.
  C->RemoveValue("reentrant");
  EXPECT_TRUE(C->GetBoolean("freed", false));
  // The store's end frees "kept" (checked by TearDown).
}

TEST(TemporaryClipboardUnitTest, OneStoreIsSharedThroughTheInterfaceFactory) {
  UnitScope units{&InterfaceFactoryUnit, &TemporaryClipboardUnit};
  GetTemporaryClipboard()->SetDouble("MovementPathRotationAngle", 90.0);
  EXPECT_EQ(GetTemporaryClipboard()->GetDouble("MovementPathRotationAngle", 0), 90.0);
  EXPECT_EQ(GetTemporaryClipboard().get(), GetTemporaryClipboard().get());
}

}  // namespace test_temporary_clipboard
