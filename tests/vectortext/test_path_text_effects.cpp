/*
 * Checks the generators of the paths that characters move along. GeneratePath takes a generator
 * class, the area's width and height and the character's place, and returns a track of timed
 * points. The points are relative to that place, so a path ends at 0, 0 at time 1000. The first
 * test holds all nine registered generators to this; the second follows single points through the
 * arithmetic.
 */
#include <gtest/gtest.h>

#include "core/Plugins.h"
#include "vectortext/PathTextEffects.h"

using namespace qb;

TEST(PathTextEffectsTest, GeneratorsAreRegisteredInOrderAndEndAtTheCharactersPlace) {
  UnitScope units({&PluginsUnit, &PathTextEffectsUnit});
  Owned<TPlugins> list = Plugins()->GetPlugins(TPathTextEffectPlugin::StaticClass());
  ASSERT_TRUE(list);
  const char* names[] = {"TXPathTextEffectPlugin", "TTrianglePathTextEffectPlugin", "TSchleifePathTextEffectPlugin",
                         "TBorderPathTextEffectPlugin", "TWavePathTextEffectPlugin", "TSpiralPathTextEffectPlugin",
                         "TLittleSpiralPathTextEffectPlugin", "TWildSchleifeLeftPathTextEffectPlugin",
                         "TWildSchleifeRightPathTextEffectPlugin"};
  ASSERT_EQ(list->GetCount(), 9);
  for (int i = 0; i < 9; ++i) {
    const MetaClass& m = *list->GetItem(i)->PluginClass();
    EXPECT_EQ(m.ClassName(), names[i]);
    EXPECT_EQ(ClassRegistry::GetClass(names[i]), &m);  // stored by class name
    for (auto [w, h, x, y] : {std::tuple{600, 600, 100, 100}, std::tuple{1024, 768, 37, 500}}) {
      auto track = GeneratePath(m, w, h, x, y);
      ASSERT_TRUE(track);
      ASSERT_GE(track->Count(), 2);
      const TTimeVector2Df* last = track->GetItem(track->Count() - 1);
      EXPECT_EQ(last->Time(), 1000) << names[i];
      EXPECT_EQ(last->X(), 0) << names[i];
      EXPECT_EQ(last->Y(), 0) << names[i];
      EXPECT_EQ(track->GetItem(0)->Time(), 0) << names[i];
      for (int k = 0; k < track->Count(); ++k) EXPECT_EQ(track->GetItem(k)->ValueType(), tvtHermite);
    }
  }
  EXPECT_EQ(TWildSchleifeLeftPathTextEffectPlugin::StaticClass().Caption(), "Wilde Schleife (rechts)");
}

TEST(PathTextEffectsTest, KeyPointsFollowTheDestination) {
  auto x = GeneratePath(TXPathTextEffectPlugin::StaticClass(), 600, 600, 100, 100);
  // A point at -100 in the area, less the character's place at 100, gives -200.
  EXPECT_EQ(x->GetItem(0)->X(), -200);
  EXPECT_EQ(x->GetItem(0)->Y(), -200);
  EXPECT_EQ(x->GetItem(1)->Time(), 167);  // 1000 / 6 rounded
  EXPECT_EQ(x->GetItem(2)->X(), 500 - 100);
  auto spiral = GeneratePath(TSpiralPathTextEffectPlugin::StaticClass(), 600, 600, 0, 0);
  ASSERT_EQ(spiral->Count(), 29);
  // 27 * 1000 / 29 = 931; the same step would put point 28 at 966, but the last point has to be at
  // 1000.
  EXPECT_EQ(spiral->GetItem(27)->Time(), 931);
  EXPECT_EQ(spiral->GetItem(28)->Time(), 1000);
  EXPECT_EQ(spiral->GetItem(0)->X(), 60);  // 600 div 10
  // The wild loop to the left uses a sixth of the height for its fifth point's offset.
  auto wild = GeneratePath(TWildSchleifeLeftPathTextEffectPlugin::StaticClass(), 600, 300, 0, 0);
  // A height unlike the width tells the two apart: 300 / 6 = 50, where 600 / 6 would add 100.
  EXPECT_EQ(wild->GetItem(4)->X(), 300 + 50);
  // The base class yields no path, so the result is empty and has to be tested before use.
  EXPECT_FALSE(GeneratePath(TPathTextEffectPlugin::StaticClass(), 10, 10, 0, 0));
}
