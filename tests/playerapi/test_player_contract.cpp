/*
 * Checks what a player and its high priority events expect of each other, and that kinds of player
 * are recognized by the interfaces they support. The player's list holds plain pointers, while the
 * test owns the events.
 */
#include <gtest/gtest.h>

#include "FakePlayer.h"
#include "playerapi/SlideShowPlayerIntf.h"

using namespace qb;

TEST(HighPriorityEventTest, BindsToItsPlayerAndDeletesItselfFromTheList) {
  Ref<test::TFakePlayer> player(New<test::TFakePlayer>());
  Owned<THighPriorityEvent> a(New<THighPriorityEvent>(player.get()));
  Owned<THighPriorityEvent> b(New<THighPriorityEvent>(player.get()));
  EXPECT_FALSE(a->AutoFree());
  EXPECT_EQ(a->SlideShowPlayer(), player.get());
  EXPECT_TRUE(a->Execute()) << "the base event is done at once";
  EXPECT_EQ(a->SoundSystem(), nullptr);
  player->AddHighPriorityEvent(a.get());
  player->AddHighPriorityEvent(b.get());
  // Delete only takes the event off the player's list. The object lives on in its Owned pointer,
  // which is why it can be called again below.
  a->Delete();
  ASSERT_EQ(player->Events.size(), 1u);
  EXPECT_EQ(player->Events[0], b.get());
  a->Delete();  // not in the list: nothing happens
  EXPECT_EQ(player->Events.size(), 1u);
}

TEST(PlayerKindTest, KindsAreToldApartByTheirInterfaces) {
  class TSingleFramePlayer : public Implements<test::TFakePlayer, ISingleFrameSlideShowPlayer> {};
  Ref<test::TFakePlayer> plain(New<test::TFakePlayer>());
  Ref<TSingleFramePlayer> single(New<TSingleFramePlayer>());
  EXPECT_FALSE(Supports<ISingleFrameSlideShowPlayer>(plain));
  EXPECT_TRUE(Supports<ISingleFrameSlideShowPlayer>(single));
  // Adding an interface must not hide the ones the base player already has.
  EXPECT_TRUE(Supports<IBaseSlideShowPlayer>(single));
  EXPECT_FALSE(Supports<IDXSlideShowPlayer>(single));
  EXPECT_EQ(ISingleFrameSlideShowPlayer::IID, "{B0AF640A-0A66-406F-B20C-B62709BB79D5}"_guid);
}
