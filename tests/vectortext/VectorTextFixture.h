/*
 * Pins the fonts to one file for the length of a test and builds texts and canvases for it; a
 * derived fixture with its own SetUp and TearDown has to call these too, or the font choice is not
 * made or not undone.
 */
#pragma once
// Vector texts over DejaVu Sans loaded by path, so that metrics do not depend on the machine.
#include <gtest/gtest.h>

#include "vectortext/VectorText.h"
#include "platform/Fonts.h"

namespace qb::test {

class VectorTextTest : public ::testing::Test {
 protected:
  void SetUp() override { platform::UseOnlyFontFiles({"/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf"}); }
  void TearDown() override { platform::UseSystemFonts(); }

  static Owned<TVectorText> Text(const std::u16string& S, int32_t Size = 16, TFontEffect Effect = feNone) {
    Owned<TVectorText> t = NewOwned<TVectorText>();
    TFont f;
    f.Name = "DejaVu Sans";
    f.Size = Size;
    t->SetFont(f);
    t->SetFontEffect(Effect);
    t->SetText(S);
    return t;
  }
  static Owned<TBitmap32> Canvas(int32_t W, int32_t H, TColor32 Fill = 0xFF000000u) {
    Owned<TBitmap32> b = NewOwned<TBitmap32>();
    b->SetSize(W, H);
    b->Clear(Fill);
    return b;
  }
  // OriginX counts only when positive: a Right of 10 with OriginX 3 gives 13, with -3 it stays 10.
  static float RightEdge(const TCharVector* C) { return C->Right + static_cast<float>(std::max(0, C->BaseMetrics.OriginX)); }
};

}  // namespace qb::test
