#include <gtest/gtest.h>

#include <QLabel>

#include "controls/VectorTextEffectPropertyFrame.h"

namespace test_vector_text_effect_frame {

using namespace qb;

// The frame shows the duration in seconds and writes a committed value back in milliseconds.
TEST(VectorTextEffectFrameTest, DurationInSeconds) {
  TVectorTexteffectPropertyFrame frame;
  EXPECT_EQ(frame.lbl_Duration->text().toStdString(), "Dauer:");
  Owned<TSimpleZoomVectorTextEffect> effect(New<TSimpleZoomVectorTextEffect>());
  effect->SetDuration(2500);
  int changes = 0;
  frame.OnEffectChanged = [&](TVectorTexteffectPropertyFrame*) { ++changes; };
  frame.SetEffect(effect.get());
  EXPECT_DOUBLE_EQ(frame.edt_Duration->Value(), 2.5);
  EXPECT_EQ(changes, 0);
  frame.edt_Duration->SetValue(1.2346);
  EXPECT_EQ(effect->Duration(), 1235);
  EXPECT_EQ(changes, 1);
  frame.edt_Duration->SetValue(5000);  // limited to 999 s
  EXPECT_EQ(effect->Duration(), 999000);
}

}  // namespace test_vector_text_effect_frame
