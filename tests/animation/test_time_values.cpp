/*
 * Checks three kinds of animation key frame (an integer, a 2D vector and a rectangle) in how they
 * are stored, edited, copied and reported to a parent. The record tests build expected bytes by
 * hand from length-prefixed sub-chunks, compare them with what a key frame writes, then feed good,
 * extended and damaged variants back through the loaders. A load either succeeds as a whole or
 * leaves the key frame as it was, so the tests look at the values after a refusal too. The other
 * tests work on live objects: the geometry of a rectangle held as centre and size, the number of
 * change reports a parent receives, and the difference between clones owned as objects and clones
 * held by reference.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <functional>
#include <numbers>
#include <vector>

#include "../streams/StreamTestUtil.h"
#include "animation/TimeValues.h"
#include "core/InterfaceFactory.h"
#include "streams/chunked/StreamBase.h"
#include "streams/chunked/Streams.h"

namespace test_time_values {

using namespace qb;

namespace {

using test::Bytes;

using Rec = test::ByteBuilder;

using test::Reading;
using test::Written;

// A track stand-in that counts change reports.
class TCountingParent : public Implements<TInterfacedObject, ITimeValueParent> {
  QB_CLASS(TCountingParent, TInterfacedObject)
 public:
  void Changed() override { ++Count; }
  int Count = 0;
};

// Builds a rectangle record as four sub-chunks in fixed order: an integer header of 0, the time
// with its type byte, the components as doubles, and the stretch byte. The components go in the
// order X, Y, rotation angle, width, height, so index 4 is the height.
Rec RectRecord(double time, uint8_t type, std::initializer_list<double> comps, uint8_t stretch) {
  Rec c;
  for (double d : comps) c.F64(d);
  return Rec().Sub(Rec().I32(0)).Sub(Rec().F64(time).U8(type)).Sub(c).Sub(Rec().U8(stretch));
}

}  // namespace

// ---- records of the current layout

TEST(KeyFrameRecord, CurrentLayoutBytes) {
  auto i = NewOwned<TTimeInteger>();
  i->SetTime(100);
  i->SetValue(7);
  const Bytes intBytes = Written([&](IKVFStream* s) { EXPECT_TRUE(i->SaveToStream(s)); });
  // Three 4-byte lengths plus payloads of 4, 9 and 8 bytes give 33. The value is stored as a
  // double even for the integer key frame.
  EXPECT_EQ(intBytes.size(), 33u);
  EXPECT_EQ(intBytes, Bytes(Rec().Sub(Rec().I32(0)).Sub(Rec().F64(100).U8(0)).Sub(Rec().F64(7))));

  auto r = NewOwned<TTimeRect>();
  r->SetTime(2.5);
  r->SetValueType(tvtEdge);
  r->SetX(0.5);
  r->SetY(-0.25);
  r->SetRotationAngle(90);
  r->SetWidth(-1);
  r->SetHeight(0.125);
  r->SetStretchmode(smStretchRatioCut);
  const Bytes rectBytes = Written([&](IKVFStream* s) { EXPECT_TRUE(r->SaveToStream(s)); });
  // Four 4-byte lengths plus payloads of 4, 9, 40 and 1 bytes give 70.
  EXPECT_EQ(rectBytes.size(), 70u);
  EXPECT_EQ(rectBytes, Bytes(RectRecord(2.5, 1, {0.5, -0.25, 90, -1, 0.125}, 2)));

  // Read back exactly; derivatives are never stored.
  auto back = NewOwned<TTimeRect>();
  // The end position must equal the record's length, otherwise whatever follows the record would
  // be read from the wrong place.
  EXPECT_EQ(Reading(rectBytes, [&](IKVFStream* s) { EXPECT_TRUE(back->LoadFromStream(s)); }), 70);
  EXPECT_EQ(back->Time(), 2.5);
  EXPECT_EQ(back->ValueType(), tvtEdge);
  for (int k = 0; k < 5; ++k) EXPECT_EQ(back->GetValues(k), r->GetValues(k)) << k;
  EXPECT_EQ(back->Stretchmode(), smStretchRatioCut);
  EXPECT_EQ(back->FirstDerivates(), TArrayOfDouble(5, 0.0));
}

TEST(KeyFrameRecord, LoadingTakesNewerRecordsAndRefusesDamagedOnesWithoutChange) {
  struct Case {
    const char* name;
    Bytes bytes;
    bool ok;
  };
  const Bytes good = RectRecord(3, 0, {1, 2, 3, 4, 5}, 0);
  // Only two of the five components are present, and the stretch sub-chunk is absent.
  Bytes shortComponents = Rec().Sub(Rec().I32(0)).Sub(Rec().F64(3).U8(0)).Sub(Rec().F64(1).F64(2));
  Bytes shortThenMore = shortComponents;
  // A complete record directly behind the short one offers enough bytes to fill the three missing
  // components. The loader must stop at the sub-chunk's own end and refuse, not borrow from the
  // neighbour.
  shortThenMore.insert(shortThenMore.end(), good.begin(), good.end());
  Bytes beyond = good;
  // The header sub-chunk takes bytes 0 to 7 (length 4, payload 4), so byte 8 is the first byte of
  // the head's length. In either byte order the length becomes at least 127, while only 58 bytes
  // follow it.
  beyond[8] = 0x7F;  // head sub-chunk length pointing past the data
  // The cuts are chosen by layout. Dropping the last 5 bytes removes exactly the stretch sub-chunk
  // (length 4, payload 1). Keeping 20 bytes ends just after the time (8 for the header, 4 for the
  // length, 8 for the double) and before the type byte, so a readable time must still not be
  // applied.
  const Case cases[] = {
      {"current", good, true},
      // A newer writer appended fields to the header, the head, the components and the stretch
      // sub-chunk, and put a further sub-chunk after the record.
      {"newer writer",
       Rec()
           .Sub(Rec().I32(0).I32(99))
           .Sub(Rec().F64(3).U8(0).F64(1234))
           .Sub(Rec().F64(1).F64(2).F64(3).F64(4).F64(5).F64(6))
           .Sub(Rec().U8(0).U8(9))
           .Sub(Rec().I32(77)),
       true},
      {"components too short", shortComponents, false},
      {"components too short, another record after", shortThenMore, false},
      {"length beyond the data", beyond, false},
      {"stretch sub-chunk missing", Bytes(good.begin(), good.end() - 5), false},
      {"truncated", Bytes(good.begin(), good.begin() + 20), false},
      {"empty", Bytes{}, false},
  };
  for (bool shortReads : {false, true})
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << (shortReads ? ", short reads" : ""));
    auto r = NewOwned<TTimeRect>();
    // The time and X differ both from the record (3 and 1) and from a fresh key frame (0), so a
    // partial load and a reset would both show after a refusal.
    r->SetTime(-1);
    r->SetX(-9);
    r->SetStretchmode(smStretch);
    Reading(c.bytes, [&](IKVFStream* s) { EXPECT_EQ(r->LoadFromStream(s), c.ok); }, shortReads);
    if (c.ok) {
      EXPECT_EQ(r->Time(), 3);
      EXPECT_EQ(r->GetValues(4), 5);
      EXPECT_EQ(r->Stretchmode(), smStretch);  // the stored mode 0
    } else {
      EXPECT_EQ(r->Time(), -1);
      EXPECT_EQ(r->X(), -9);
      EXPECT_EQ(r->GetValues(4), 0);
    }
  }
}

TEST(KeyFrameRecord, OlderLayout) {
  // Integer: time, type, the unscaled value.
  auto i = NewOwned<TTimeInteger>();
  Reading(Rec().I32(40).U8(1).I32(-42), [&](IKVFStream* s) { EXPECT_TRUE(i->LoadOldFormat(s)); });
  EXPECT_EQ(i->Time(), 40);
  EXPECT_EQ(i->ValueType(), tvtEdge);
  EXPECT_EQ(i->GetValue(), -42);

  auto v = NewOwned<TTimeVector2Df>();
  // The older layout holds vector components as integers in millionths: 250000 reads as 0.25 and
  // -1500000 as -1.5.
  Reading(Rec().I32(10).U8(0).I32(250000).I32(-1500000), [&](IKVFStream* s) { EXPECT_TRUE(v->LoadOldFormat(s)); });
  EXPECT_EQ(v->X(), 0.25);
  EXPECT_EQ(v->Y(), -1.5);

  struct Case {
    const char* name;
    Bytes bytes;
    bool ok;
    double width, height, angle;
    TStretchMode mode;
    // The expected stream position after loading; -1 means it is not checked.
    int64_t end;
  };
  // These 13 bytes stand without a length prefix; only the part after them is a sub-chunk. With a
  // 4-byte length and 13 bytes of payload the record ends at 13 + 4 + 13 = 30. With an unknown
  // integer appended it ends at 34, so the loader must skip to the sub-chunk's end.
  const Rec head = Rec().I32(2000).U8(0).I32(875000).I32(500000);
  auto with = [&](const Rec& sub) {
    Rec r = head;
    r.Sub(sub);
    return r.v;
  };
  // A size of -1 means "not set" and is taken as it is, not divided by a million. The angle may be
  // missing altogether and is then 0, but 1 or 3 of its 4 bytes make the record damaged.
  const Case cases[] = {
      {"sizes and angle", with(Rec().I32(500000).I32(250000).U8(2).F32(45)), true, 0.5, 0.25, 45, smStretchRatioCut, 30},
      {"size not set, no angle", with(Rec().I32(-1).I32(-1).U8(1)), true, -1, -1, 0, smStretchRatio, 26},
      {"newer: more after the angle", with(Rec().I32(0).I32(1000000).U8(0).F32(-90).I32(5)), true, 0, 1, -90,
       smStretch, 34},
      {"sub-chunk too short", with(Rec().I32(500000)), false, 0, 0, 0, smStretchRatio, -1},
      {"part of the angle (1 byte)", with(Rec().I32(500000).I32(250000).U8(2).U8(0x42)), false, 0, 0, 0,
       smStretchRatio, -1},
      {"part of the angle (3 bytes)", with(Rec().I32(500000).I32(250000).U8(2).U8(0).U8(0).U8(0x42)), false, 0, 0,
       0, smStretchRatio, -1},
      {"sub-chunk missing", head.v, false, 0, 0, 0, smStretchRatio, -1},
  };
  for (bool shortReads : {false, true})
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.name << (shortReads ? ", short reads" : ""));
    auto r = NewOwned<TTimeRect>();
    const int64_t end = Reading(c.bytes, [&](IKVFStream* s) { EXPECT_EQ(r->LoadOldFormat(s), c.ok); }, shortReads);
    if (c.end >= 0) {
      EXPECT_EQ(end, c.end);
    }
    // The time and position precede the sub-chunk and are readable in the refused cases too, yet
    // they must not be applied until the sub-chunk has proved complete.
    EXPECT_EQ(r->Time(), c.ok ? 2000 : 0);
    EXPECT_EQ(r->X(), c.ok ? 0.875 : 0);
    EXPECT_EQ(r->Width(), c.width);
    EXPECT_EQ(r->Height(), c.height);
    EXPECT_EQ(r->RotationAngle(), c.angle);
    EXPECT_EQ(r->Stretchmode(), c.mode);
  }
}

// ---- rectangles

TEST(TimeRect, FreshRectAndBounds) {
  auto r = NewOwned<TTimeRect>();
  EXPECT_EQ(r->Stretchmode(), smStretchRatio);
  EXPECT_EQ(r->ValueType(), tvtSmooth);
  EXPECT_EQ(r->GetBounds(), (TDoubleRect{0, 0, 0, 0}));
  // X and Y are the centre: (0.3 + 0.7) / 2 = 0.5, and the height is 0.6 - 0.4 = 0.2.
  r->SetBounds({0.3, 0.4, 0.7, 0.6});
  EXPECT_DOUBLE_EQ(r->X(), 0.5);
  EXPECT_DOUBLE_EQ(r->Height(), 0.2);
  EXPECT_EQ(r->GetScaledBounds(10, 100), (TDoubleRect{r->Left() * 10, r->Top() * 100, r->Right() * 10, r->Bottom() * 100}));
  // One unset size is enough to empty the bounds in both directions: the height is still 0.2 here,
  // yet top and bottom coincide.
  r->SetWidth(-1);
  const TDoubleRect b = r->GetBounds();
  EXPECT_EQ(b.Right, b.Left);
  EXPECT_EQ(b.Bottom, b.Top);
}

TEST(TimeRect, MovingAnEdge) {
  struct Case {
    const char* name;
    double w, h;
    std::function<void(TTimeRect&)> move;
    double x, y, wAfter, hAfter;
  };
  // Start: centre (0.5, 0.5), size w x h: with 0.4 x 0.2 the edges are 0.3, 0.4, 0.7, 0.6.
  const Case cases[] = {
      {"left, real size: right edge stays", 0.4, 0.2, [](TTimeRect& r) { r.SetLeft(0.2); }, 0.45, 0.5, 0.5, 0.2},
      {"right, real size: left edge stays", 0.4, 0.2, [](TTimeRect& r) { r.SetRight(0.9); }, 0.6, 0.5, 0.6, 0.2},
      {"top, real size: bottom stays", 0.4, 0.2, [](TTimeRect& r) { r.SetTop(0.3); }, 0.5, 0.45, 0.4, 0.3},
      {"bottom, real size: top stays", 0.4, 0.2, [](TTimeRect& r) { r.SetBottom(0.8); }, 0.5, 0.6, 0.4, 0.4},
      // Size not set: Left is 1.0 and Right 0.0; the centre follows the edge's own movement.
      {"left, size not set", -1, -1, [](TTimeRect& r) { r.SetLeft(r.Left() + 0.1); }, 0.6, 0.5, -1, -1},
      {"right, size not set", -1, -1, [](TTimeRect& r) { r.SetRight(r.Right() + 0.1); }, 0.6, 0.5, -1, -1},
      {"top, size not set", -1, -1, [](TTimeRect& r) { r.SetTop(r.Top() - 0.2); }, 0.5, 0.3, -1, -1},
      {"bottom, size not set", -1, -1, [](TTimeRect& r) { r.SetBottom(r.Bottom() - 0.2); }, 0.5, 0.3, -1, -1},
      // -2 is treated like a size.
      {"left, size -2", -2, -2, [](TTimeRect& r) { r.SetLeft(r.Left() + 0.5); }, 0.75, 0.5, -2.5, -2},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto r = NewOwned<TTimeRect>();
    r->SetX(0.5);
    r->SetY(0.5);
    r->SetWidth(c.w);
    r->SetHeight(c.h);
    c.move(*r);
    EXPECT_NEAR(r->X(), c.x, 1e-12);
    EXPECT_NEAR(r->Y(), c.y, 1e-12);
    EXPECT_NEAR(r->Width(), c.wAfter, 1e-12);
    EXPECT_NEAR(r->Height(), c.hAfter, 1e-12);
  }
}

// ---- change reports, copies, values

TEST(KeyFrame, ChangesReachTheParentOnlyWhenSomethingChanged) {
  Ref<TCountingParent> parent(New<TCountingParent>());
  auto r = NewOwned<TTimeRect>();
  r->SetX(0.5);  // free key frame: silent
  r->SetParent(parent.get());
  struct Step {
    const char* name;
    std::function<void()> act;
    int reports;
  };
  auto i = NewOwned<TTimeInteger>();
  i->SetParent(parent.get());
  // The steps share one rectangle and run in order, so each relies on the state left by those
  // before. At the bounds step Y goes from 0 to 0.5, the width from 0 to 1 and the height from 2
  // to 1, and all of that must arrive as a single report.
  const Step steps[] = {
      {"same time", [&] { r->SetTime(0); }, 0},
      {"same X", [&] { r->SetX(0.5); }, 0},
      {"same value type", [&] { r->SetValueType(tvtSmooth); }, 0},
      {"new time", [&] { r->SetTime(1); }, 1},
      {"new component", [&] { r->SetValues(4, 2); }, 1},
      {"new value type", [&] { r->SetValueType(tvtHermite); }, 1},
      {"bounds: one report", [&] { r->SetBounds({0, 0, 1, 1}); }, 1},
      {"vector value, even when equal", [&] { r->SetValue(r->GetValue()); }, 1},
      {"integer value, even when equal", [&] { i->SetValue(i->GetValue()); }, 1},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.name);
    parent->Count = 0;
    s.act();
    EXPECT_EQ(parent->Count, s.reports);
  }
}

TEST(KeyFrame, CloneAndAssign) {
  Ref<TCountingParent> parent(New<TCountingParent>());
  auto r = NewOwned<TTimeRect>();
  r->SetParent(parent.get());
  r->SetTime(4);
  r->SetValueType(tvtEdge);
  r->SetBounds({0, 0, 2, 1});
  r->SetStretchmode(smStretch);
  // This clone is a plain object that its holder deletes, so it does not act as an interface, and
  // it starts without the source's parent.
  Owned<TTimeRect> c(r->CloneAsObject());
  EXPECT_EQ(c->Parent(), nullptr);
  EXPECT_EQ(c->Time(), 4);
  EXPECT_EQ(c->ValueType(), tvtEdge);
  EXPECT_EQ(c->Width(), 2);
  EXPECT_EQ(c->Stretchmode(), smStretch);
  EXPECT_FALSE(c->GetActAsinterface());

  // A rectangle takes only rectangles, and a refused source changes nothing.
  auto v = NewOwned<TTimeVector2Df>();
  v->SetTime(9);
  // The vector's time of 9 must not reach the rectangle, so the type check has to come before
  // anything is copied.
  EXPECT_THROW(r->Assign(v.get()), EInvalidCast);
  EXPECT_EQ(r->Time(), 4);

  parent->Count = 0;
  auto other = NewOwned<TTimeRect>();
  r->Assign(other.get());
  // Time, type, components and stretch mode all change, but the parent hears of the assignment
  // once.
  EXPECT_EQ(parent->Count, 1);
  EXPECT_EQ(r->Width(), 0);
  EXPECT_EQ(r->Stretchmode(), smStretchRatio);
}

TEST(KeyFrame, IntegerRoundingAndPhase) {
  auto i = NewOwned<TTimeInteger>();
  // Halves go to the even neighbour (2.5 to 2, 3.5 to 4), and a value beyond the 32-bit range is
  // held at the largest integer instead of wrapping.
  for (auto [v, want] : std::vector<std::pair<double, int32_t>>{{2.5, 2}, {3.5, 4}, {-2.5, -2}, {2.49, 2}, {1e12, 2147483647}}) {
    i->SetValues(0, v);
    EXPECT_EQ(i->GetValue(), want) << v;
  }
  struct P {
    double dx, dy, phase;
  };
  const double pi = std::numbers::pi;
  // The phase is the direction of the derivative vector as an angle counted from 0 upwards, so (0,
  // -1) gives 1.5 pi and not -0.5 pi.
  for (const P& p : {P{0, -1, 1.5 * pi}, P{1, 0, 0}, P{0, 1, 0.5 * pi}, P{-1, 0, pi}, P{1, -1, 1.75 * pi}}) {
    auto v = NewOwned<TTimeVector2Df>();
    v->FirstDerivates()[0] = p.dx;
    v->FirstDerivates()[1] = p.dy;
    EXPECT_NEAR(v->Phase(), p.phase, 1e-6) << p.dx << "," << p.dy;
  }
}

TEST(KeyFrame, GUIDsOfTheClasses) {
  EXPECT_EQ(NewOwned<TTimeInteger>()->GetGUID(), "{A5238AAA-90C5-4983-BD68-5E5F11C05ACC}"_guid);
  EXPECT_EQ(NewOwned<TTimeVector2Df>()->GetGUID(), "{6DC7E269-B9BE-44E7-9BBC-A04692AD49C5}"_guid);
  EXPECT_EQ(NewOwned<TTimeRect>()->GetGUID(), "{C0F5E8C0-3AAA-4F8D-B8EE-0F2AE12758EC}"_guid);
  // The common base class is abstract, so creating it through its class reference throws.
  EXPECT_THROW((void)TTimeValue::StaticClass().Create(), EAbstractError);
}

// Through the property interface, copies go through the record: the clone is owned by the
// reference, and defaults come from a fresh key frame of the same class.
TEST(KeyFrame, PropertyCloneAndDefaultValues) {
  // Declared first, so it is destroyed last and the units outlive both the key frame and its
  // clone.
  UnitScope units{&InterfaceFactoryUnit, &StreamsUnit};
  auto r = NewOwned<TTimeRect>();
  r->SetTime(7);
  r->SetBounds({0, 0, 0.5, 0.25});
  r->SetStretchmode(smStretchRatioCut);
  Ref<IProperty> c = r->Clone();
  auto* typed = dynamic_cast<TTimeRect*>(c.get());
  ASSERT_NE(typed, nullptr);
  // Unlike the result of CloneAsObject, this clone lives by its references, so it must not be put
  // into an Owned as well.
  EXPECT_TRUE(typed->GetActAsinterface());
  EXPECT_EQ(typed->Time(), 7);
  EXPECT_EQ(typed->Width(), 0.5);
  EXPECT_EQ(typed->Stretchmode(), smStretchRatioCut);
  // The reset happens in place and covers the time and stretch mode as well as the components.
  r->DefaultValues();
  EXPECT_EQ(r->Time(), 0);
  EXPECT_EQ(r->Width(), 0);
  EXPECT_EQ(r->Stretchmode(), smStretchRatio);
}

}  // namespace test_time_values
