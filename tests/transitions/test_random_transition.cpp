// The random transition and the transition list: candidates, forwarding, records and the
// fairness of the draw.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "TransitionRegistration.h"
#include "TransitionTestUtil.h"
#include "common/ByteBuilder.h"
#include "core/Random.h"
#include "direct3d/WPool.h"

namespace test_random_transition {

using namespace qb;
using namespace qb::test;

// Drives TRandomTransitionPlugin and TTransitionPluginList through picking, drawing, copying and
// saving. Init picks an inner transition from the registered classes, filtered by an include or
// exclude list, and passes the duration, quality and pool on to it; later setters and draw calls
// are then checked on that inner object. The tests that draw lots fix the random seed first, so
// their results repeat. Where classes must be found by name or picked from the registry, a
// TransitionRegistry is created before the transitions and lists that depend on it.
TEST(RandomTransition, CandidatesFromTheIncludeAndExcludeLists) {
  TransitionRegistry reg;
  Owned<TBitmap32> pic = MakeBitmap(40, 30, 0xFFFFFFFF);
  Owned<TRandomTransitionPlugin> t(New<TRandomTransitionPlugin>());
  EXPECT_EQ(TRandomTransitionPlugin::StaticClass().Caption(), "Zufällige Überblendung");
  EXPECT_EQ(TransitionClass(TRandomTransitionPlugin::StaticClass())->PropertyEditorClassName(),
            "TRandomTransitionPropertyFrame");
  // An empty include list: no inner transition, Init true, Ready by the duration alone.
  t->TransitionListSource = ttIncludeList;
  EXPECT_TRUE(t->Init(pic->BoundsRect(), pic.get(), tqRealtime));
  EXPECT_EQ(t->InnerTransition(), nullptr);
  // Ready needs a time strictly beyond the duration. The default is 2000, so 2000 itself is still
  // too early and 2001 is the first time that passes.
  EXPECT_FALSE(t->Ready(2000));
  EXPECT_TRUE(t->Ready(2001));
  // An include list naming only an unregistered class (an empty entry) picks nothing either.
  t->IncludeTransitions() = {nullptr};
  EXPECT_TRUE(t->Init(pic->BoundsRect(), pic.get(), tqRealtime));
  EXPECT_EQ(t->InnerTransition(), nullptr);

  // No exclude list: every registered class but the random transition itself.
  t->TransitionListSource = ttExcludeList;
  t->ExcludeTransitions = nullptr;
  RandSeed(1);
  std::set<std::string> seen;
  // With 19 candidates, one given class stays unseen in 400 draws with a chance of (18/19)^400,
  // about 4 in 10 billion, so a missing name points to the candidate list and not to bad luck.
  for (int i = 0; i < 400; ++i) {
    ASSERT_TRUE(t->Init(pic->BoundsRect(), pic.get(), tqRealtime));
    ASSERT_NE(t->InnerTransition(), nullptr);
    seen.insert(t->InnerTransition()->ClassName());
  }
  // The sizes agree only because PictureTransitionClasses leaves out the random transition, which
  // is registered besides them.
  EXPECT_EQ(seen.size(), PictureTransitionClasses().size());
  EXPECT_EQ(seen.count("TRandomTransitionPlugin"), 0u);
  // An exclude list that leaves two.
  TClassList exclude(PictureTransitionClasses().begin() + 2, PictureTransitionClasses().end());
  // The transition keeps a pointer to this vector, not a copy. The vector must therefore outlive
  // its use, and the later assignment to exclude takes effect at the next Init without setting the
  // field again.
  t->ExcludeTransitions = &exclude;
  seen.clear();
  for (int i = 0; i < 50; ++i) {
    t->Init(pic->BoundsRect(), pic.get(), tqRealtime);
    seen.insert(t->InnerTransition()->ClassName());
  }
  EXPECT_EQ(seen, (std::set<std::string>{"TAlphablendingTransitionPlugin", "TBoxTopLeftToBottomRightTransitionPlugin"}));
  // Everything excluded: nothing.
  exclude = PictureTransitionClasses();
  t->Init(pic->BoundsRect(), pic.get(), tqRealtime);
  // The random transition is not in the exclude list, yet it is still not picked: it is never a
  // candidate for itself.
  EXPECT_EQ(t->InnerTransition(), nullptr);
}

TEST(RandomTransition, InnerTransitionGetsTheSettingsAndTheCalls) {
  TransitionRegistry reg;
  Owned<TBitmap32> pic = TestCardPicture(40, 30);
  Owned<TRandomTransitionPlugin> t(New<TRandomTransitionPlugin>());
  t->TransitionListSource = ttIncludeList;
  t->IncludeTransitions() = {&TAlphablendingTransitionPlugin::StaticClass()};
  t->SetDuration(1000);
  // Duration and quality must be in place before or at Init, which hands them to the newly picked
  // object. The include list has one entry, so the pick is certain and needs no seed.
  ASSERT_TRUE(t->Init(pic->BoundsRect(), pic.get(), tqNonRealtime));
  TTransitionPlugin* inner = t->InnerTransition();
  ASSERT_NE(inner, nullptr);
  EXPECT_EQ(inner->GetDuration(), 1000);
  EXPECT_EQ(inner->GetQuality(), tqNonRealtime);
  // After Init the setter writes through to the inner transition at once, unlike the path below.
  t->SetMasterAlpha(100);
  EXPECT_EQ(inner->GetMasterAlpha(), 100);
  EXPECT_EQ(t->GetMasterAlpha(), 100);
  t->SetSourceRect(pic->BoundsRect());
  EXPECT_EQ(inner->GetSourceRect(), pic->BoundsRect());
  EXPECT_TRUE(t->Ready(1001));
  EXPECT_FALSE(t->Ready(1000));
  // Path and camera reach the inner transition at the next draw.
  t->SetPathTransformation(d3d::IdentityMatrix());
  EXPECT_FALSE(inner->UsePathTransformation());
  Owned<TBitmap32> box = MakeBitmap(40, 30, 0xFF000000);
  TRect r;
  t->InitDrawTransition(500, box.get(), r);
  EXPECT_EQ(r, pic->BoundsRect());
  EXPECT_TRUE(t->DrawTransition(500, box.get()));
  EXPECT_TRUE(inner->UsePathTransformation());
  // The box started as opaque black, so any other colour here proves that the inner transition
  // really drew at half its duration.
  EXPECT_NE(box->GetPixel(5, 5), 0xFF000000u);
  // DeInit keeps the inner transition; a new Init replaces it.
  t->DeInit();
  EXPECT_EQ(t->InnerTransition(), inner);
  // The pointer inner must not be used after this call, because the object it named has been
  // replaced. Only the new pick is checked, as a new object could even get the old address.
  t->Init(pic->BoundsRect(), pic.get(), tqRealtime);
  EXPECT_NE(t->InnerTransition(), nullptr);
  EXPECT_TRUE(t->UsedFilenames()->Count() == 0);
}

TEST(RandomTransition, AssignCopiesListsAndRefusesOtherClasses) {
  Owned<TRandomTransitionPlugin> a(New<TRandomTransitionPlugin>());
  a->SetDuration(1500);
  a->TransitionListSource = ttIncludeList;
  a->IncludeTransitions() = {&TBlindTransitionPlugin::StaticClass()};
  TClassList exclude{&TStripeTransitionPlugin::StaticClass()};
  a->ExcludeTransitions = &exclude;
  Owned<TTransitionPlugin> c(a->Clone());
  auto* b = static_cast<TRandomTransitionPlugin*>(c.get());
  EXPECT_EQ(b->GetDuration(), 1500);
  EXPECT_EQ(b->TransitionListSource, ttIncludeList);
  EXPECT_EQ(b->IncludeTransitions(), a->IncludeTransitions());
  // The exclude list belongs to whoever set the pointer, so the clone starts without one, while
  // the include list is held by value and is copied.
  EXPECT_EQ(b->ExcludeTransitions, nullptr);
  Owned<TAlphablendingTransitionPlugin> other(New<TAlphablendingTransitionPlugin>());
  EXPECT_THROW(b->Assign(other.get()), EInvalidCast);
}

TEST(RandomTransition, RecordByFileFormatVersion) {
  TransitionRegistry reg;
  Owned<TRandomTransitionPlugin> t(New<TRandomTransitionPlugin>());
  t->TransitionListSource = ttIncludeList;
  t->IncludeTransitions() = {&TBlindTransitionPlugin::StaticClass(), nullptr};
  // Before version 774 only the base record is written: a zero byte, then the duration as a
  // little-endian integer, 0xD0 + 7 * 256 = 2000. The lists are lost in this form.
  EXPECT_EQ(Saved(*t, 773), (std::vector<uint8_t>{0, 0xD0, 7, 0, 0}));
  // The source byte, the number of entries, then one class name each. The null entry is written as
  // an empty name, so the count and the positions survive a round trip.
  const std::vector<uint8_t> sub = ByteBuilder().U8(1).I32(2).Str("TBlindTransitionPlugin").Str("").v;
  const std::vector<uint8_t> expected = ByteBuilder().U8(0).I32(2000).Sub(ByteBuilder().Raw(sub)).v;
  EXPECT_EQ(Saved(*t, 774), expected);

  Owned<TRandomTransitionPlugin> u(New<TRandomTransitionPlugin>());
  ASSERT_TRUE(LoadBytes(*u, expected, 774));
  EXPECT_EQ(u->TransitionListSource, ttIncludeList);
  EXPECT_EQ(u->IncludeTransitions(), (TClassList{&TBlindTransitionPlugin::StaticClass(), nullptr}));
  // Version 773 stops after the base record; a newer writer's extra bytes are skipped.
  Owned<TRandomTransitionPlugin> v(New<TRandomTransitionPlugin>());
  // The bytes of the nested block are still in the input here but stay unread, so the list source
  // keeps its default, ttExcludeList.
  ASSERT_TRUE(LoadBytes(*v, expected, 773));
  EXPECT_EQ(v->TransitionListSource, ttExcludeList);
  const std::vector<uint8_t> newer =
      ByteBuilder().U8(0).I32(2000).Sub(ByteBuilder().Raw(sub).I32(77).Str("more")).I32(0x12345678).v;
  ASSERT_TRUE(LoadBytes(*v, newer, 900));
  EXPECT_EQ(v->IncludeTransitions().size(), 2u);
  // Unregistered names are empty entries; a count beyond the data answers false.
  const std::vector<uint8_t> unknown = ByteBuilder().U8(0).I32(2000).Sub(ByteBuilder().U8(1).I32(1).Str("TNoSuchClass")).v;
  ASSERT_TRUE(LoadBytes(*v, unknown, 900));
  EXPECT_EQ(v->IncludeTransitions(), (TClassList{nullptr}));
  const std::vector<uint8_t> damaged = ByteBuilder().U8(0).I32(2000).Sub(ByteBuilder().U8(1).I32(0x7FFFFFFF)).v;
  EXPECT_FALSE(LoadBytes(*v, damaged, 900));
}

TEST(RandomTransition, EveryCandidateIsDrawnEquallyOften) {
  TransitionRegistry reg;
  TTransitionPluginList list(Plugins());
  // The list makes one object for each registered plugin, hence the extra one for the random
  // transition: 19 + 1 = 20.
  ASSERT_EQ(list.Count(), int32_t(PictureTransitionClasses().size()) + 1);
  EXPECT_EQ(list.Get(0)->ClassName(), "TAlphablendingTransitionPlugin");
  const TClassList include(PictureTransitionClasses().begin(), PictureTransitionClasses().begin() + 5);
  // The same five classes serve both ways. As an include list they leave 5 candidates; as an
  // exclude list they leave 20 - 5 - 1 = 14, the last one off being the random transition passed
  // as the first argument.
  for (const auto& [type, list2, k] : {std::tuple{ttIncludeList, &include, 5}, std::tuple{ttExcludeList, &include, 14}}) {
    RandSeed(2024);
    std::map<const TTransitionPlugin*, int> counts;
    const int draws = 10000;
    for (int i = 0; i < draws; ++i) ++counts[list.RandomTransition(&TRandomTransitionPlugin::StaticClass(), list2, type)];
    ASSERT_EQ(int(counts.size()), k);
    const double e = double(draws) / k;
    double chi2 = 0;
    // Each candidate adds its squared distance from the expected count e, divided by e. For k = 5,
    // e is 2000, so a count of 2100 adds 100 * 100 / 2000 = 5.
    for (const auto& [t, n] : counts) chi2 += (n - e) * (n - e) / e;
    // Critical values at 0.1 %: 18.47 for 4 degrees of freedom, 34.53 for 13.
    EXPECT_LT(chi2, k == 5 ? 18.47 : 34.53) << k;
  }
  list.FreeTransitions(nullptr);
  EXPECT_EQ(list.Count(), 0);
}

TEST(RandomTransition, TransitionListRecord) {
  TransitionRegistry reg;
  TTransitionPluginList source(Plugins());
  auto* blind = static_cast<TBlindTransitionPlugin*>(source.GetTransition(TBlindTransitionPlugin::StaticClass()));
  ASSERT_NE(blind, nullptr);
  blind->Blinds = 21;
  blind->SetDuration(1234);
  TMemoryStream mem;
  {
    Owned<TKVFStream> kvf(New<TKVFStream>(&mem, ssSimpleStream));
    ASSERT_TRUE(source.SaveToStream(kvf.get()));
  }
  // A list of only some classes reads their records and skips the rest.
  TTransitionPluginList target;
  // The order differs from the source list, so records must be matched by class and not by place.
  // It also puts the blind transition at index 1, which the checks on the copy rely on.
  target.Add(New<TStripeTransitionPlugin>());
  target.Add(New<TBlindTransitionPlugin>());
  // Saving left the position at the end of the stream, so it has to be rewound before reading.
  mem.SetPosition(0);
  {
    Owned<TKVFStream> kvf(New<TKVFStream>(&mem, ssSimpleStreamReadOnly));
    ASSERT_TRUE(target.LoadFromStream(kvf.get()));
    // Reaching the end shows that the records without a matching object were consumed too, so data
    // following the list would be read from the right place.
    EXPECT_TRUE(kvf->Eof());
  }
  auto* back = static_cast<TBlindTransitionPlugin*>(target.GetTransition(TBlindTransitionPlugin::StaticClass()));
  EXPECT_EQ(back->Blinds, 21);
  EXPECT_EQ(back->GetDuration(), 1234);
  // Loading fills the objects already in the list and adds none for the other records.
  EXPECT_EQ(target.GetTransition(TAlphablendingTransitionPlugin::StaticClass()), nullptr);
  // Assign clones.
  TTransitionPluginList copy;
  copy.Assign(target);
  ASSERT_EQ(copy.Count(), 2);
  EXPECT_NE(copy.Get(1), target.Get(1));
  EXPECT_EQ(static_cast<TBlindTransitionPlugin*>(copy.Get(1))->Blinds, 21);
  // The clones are separate objects, so each of the three lists frees its own.
  copy.FreeTransitions(nullptr);
  target.FreeTransitions(nullptr);
  source.FreeTransitions(nullptr);
}

TEST(RandomTransition, SoftwareFallbackOfTheInnerTransitionHolds) {
  // A pool is set, but the paint box has no texture: the inner transition switches to software;
  // the random transition follows, so the next draw does not hand the pool back to it.
  TransitionRegistry reg;
  d3d::TWPool pool;
  Owned<TBitmap32> pic = TestCardPicture(40, 30);
  Owned<TRandomTransitionPlugin> t(New<TRandomTransitionPlugin>());
  t->TransitionListSource = ttIncludeList;
  t->IncludeTransitions() = {&TAlphablendingTransitionPlugin::StaticClass()};
  // The pool must be set before Init, which passes it to the inner transition. It is declared
  // before the transition and so outlives it.
  t->WPool = &pool;
  ASSERT_TRUE(t->Init(pic->BoundsRect(), pic.get(), tqRealtime));
  ASSERT_EQ(t->InnerTransition()->WPool, &pool);
  Owned<TBitmap32> box = MakeBitmap(40, 30, 0xFF000000);
  TRect r;
  // The switch to software happens already in this call, so the outer pool is null before
  // DrawTransition runs.
  t->InitDrawTransition(2000, box.get(), r);
  EXPECT_EQ(r, pic->BoundsRect());
  EXPECT_EQ(t->WPool, nullptr);
  t->DrawTransition(2000, box.get());
  EXPECT_EQ(t->InnerTransition()->WPool, nullptr);
  // 2000 is the full default duration, so the blend is complete and the pixel must equal the
  // incoming picture exactly.
  EXPECT_EQ(box->GetPixel(3, 3), pic->GetPixel(3, 3));
}

}  // namespace test_random_transition
