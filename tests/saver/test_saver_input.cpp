// When a full-screen saver ends on input: jitter of up to 5 pixels is no movement, a key, a
// button or a larger movement ends it, and it closes only once what was pressed is released.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "saver/SaverInput.h"

namespace test_saver_input {

using qb::saver::TSaverEndingInput;

struct Step {
  std::function<void(TSaverEndingInput&, int64_t)> Do;
  bool Ending;  // afterwards
  bool Ended;
};

struct Case {
  const char* Name;
  std::vector<Step> Steps;
};

TEST(SaverEndingInput, JitterKeysButtonsAndTheirReleases) {
  auto at = [](int32_t X, int32_t Y) { return [=](TSaverEndingInput& I, int64_t T) { I.Pointer(X, Y, T); }; };
  auto down = [](int64_t K) { return [=](TSaverEndingInput& I, int64_t T) { I.KeyDown(K, T); }; };
  auto up = [](int64_t K) { return [=](TSaverEndingInput& I, int64_t) { I.KeyUp(K); }; };
  auto buttons = [](uint32_t Held, bool Pressed) {
    return [=](TSaverEndingInput& I, int64_t T) { I.Buttons(Held, Pressed, T); };
  };
  const Case cases[] = {
      {"jitter of 5 pixels each way", {{at(105, 95), false, false}, {at(95, 105), false, false}, {at(100, 100), false, false}}},
      {"6 pixels to the right", {{at(106, 100), true, true}}},
      {"6 pixels up after jitter", {{at(103, 97), false, false}, {at(100, 94), true, true}}},
      {"one jump across the screen is the first and only event", {{at(900, 700), true, true}}},
      {"a key ends it once released", {{down(38), true, false}, {up(38), true, true}}},
      {"auto-repeat presses of the held key", {{down(38), true, false}, {down(38), true, false}, {up(38), true, true}}},
      {"two keys: both released",
       {{down(38), true, false}, {down(50), true, false}, {up(38), true, false}, {up(50), true, true}}},
      {"a release of a key pressed before the saver ran", {{up(9), false, false}}},
      {"a button ends it once released", {{buttons(1, true), true, false}, {buttons(0, false), true, true}}},
      {"two buttons", {{buttons(1, true), true, false}, {buttons(3, true), true, false}, {buttons(2, false), true, false},
                       {buttons(0, false), true, true}}},
      {"a move while the key is held", {{down(38), true, false}, {at(300, 300), true, false}, {up(38), true, true}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TSaverEndingInput input(100, 100);
    EXPECT_FALSE(input.Ending());
    int64_t now = 1000;
    for (std::size_t i = 0; i < c.Steps.size(); ++i) {
      c.Steps[i].Do(input, now);
      EXPECT_EQ(input.Ending(), c.Steps[i].Ending) << "step " << i;
      EXPECT_EQ(input.Ended(now), c.Steps[i].Ended) << "step " << i;
      now += 10;
    }
  }
}

// A release that never comes (it went to another window) keeps the saver no longer than the wait.
TEST(SaverEndingInput, AMissingReleaseEndsItAfterTheWait) {
  TSaverEndingInput input(0, 0);
  input.KeyDown(38, 5000);
  EXPECT_FALSE(input.Ended(5000 + TSaverEndingInput::ReleaseWaitMs - 1));
  EXPECT_TRUE(input.Ended(5000 + TSaverEndingInput::ReleaseWaitMs));
  // Later input does not move the wait.
  TSaverEndingInput later(0, 0);
  later.Buttons(1, true, 100);
  later.KeyDown(38, 1500);
  EXPECT_TRUE(later.Ended(100 + TSaverEndingInput::ReleaseWaitMs));
}

}  // namespace test_saver_input
