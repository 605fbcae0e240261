/*
 * Turns text in logical order into what is drawn from left to right. PrepareBidiParagraph finds
 * types, levels and joined shapes once for the whole paragraph, and BidiLineOrder orders one line
 * of it from the stored levels and types. VisualLine chains the two for a text of a single line
 * and drops the invisible characters. Text that NeedsBidi turns down skips these steps.
 */
#include "platform/BidiText.h"

#include <fribidi.h>

#include <algorithm>
#include <numeric>

namespace qb::platform {

bool IsInvisibleFormatCharacter(char32_t C) {
  return (C >= 0x200B && C <= 0x200F) || (C >= 0x202A && C <= 0x202E) || (C >= 0x2060 && C <= 0x2064) ||
         (C >= 0x2066 && C <= 0x2069) || C == 0x061C || C == 0xFEFF;
}

bool NeedsBidi(std::u32string_view Text) {
  for (char32_t c : Text) {
    if (c < 0x0590) continue;  // below Hebrew nothing is right to left or steers direction
    const FriBidiCharType t = fribidi_get_bidi_type(static_cast<FriBidiChar>(c));
    // Arabic numbers (AN) are not covered by the right-to-left test, so they are asked for
    // separately.
    if (FRIBIDI_IS_RTL(t) || FRIBIDI_IS_EXPLICIT(t) || FRIBIDI_IS_ISOLATE(t) || t == FRIBIDI_TYPE_AN) return true;
  }
  return false;
}

bool PrepareBidiParagraph(std::u32string_view Text, TBidiParagraph& Out, TBidiBase Base) {
  if (Text.empty() || !NeedsBidi(Text)) return false;
  const auto n = static_cast<FriBidiStrIndex>(Text.size());
  std::vector<FriBidiChar> chars(Text.begin(), Text.end());
  std::vector<FriBidiCharType> types(chars.size());
  std::vector<FriBidiBracketType> brackets(chars.size());
  std::vector<FriBidiLevel> levels(chars.size());
  fribidi_get_bidi_types(chars.data(), n, types.data());
  fribidi_get_bracket_types(chars.data(), n, types.data(), brackets.data());
  // FRIBIDI_PAR_ON leaves the direction to the text. The call below writes the direction it
  // settled on back into base, from which RightToLeftBase is taken.
  FriBidiParType base = Base == bbLeftToRight ? FRIBIDI_PAR_LTR : FRIBIDI_PAR_ON;
  if (fribidi_get_par_embedding_levels_ex(types.data(), brackets.data(), n, &base, levels.data()) == 0) return false;
  // Arabic joining from the letters' joining types, then the joined forms and mirrored brackets.
  std::vector<FriBidiArabicProp> joining(chars.size());
  // The order matters: joining needs the resolved levels, and shaping needs the joining result.
  // Shaping replaces characters in place without changing their number, so levels and types still
  // match by index.
  fribidi_get_joining_types(chars.data(), n, joining.data());
  fribidi_join_arabic(types.data(), n, levels.data(), joining.data());
  fribidi_shape(FRIBIDI_FLAGS_DEFAULT | FRIBIDI_FLAGS_ARABIC, levels.data(), n, joining.data(), chars.data());
  Out.Characters.assign(chars.begin(), chars.end());
  Out.Levels.assign(levels.begin(), levels.end());
  Out.Types.assign(types.begin(), types.end());
  Out.RightToLeftBase = FRIBIDI_IS_RTL(base);
  return true;
}

std::vector<int32_t> BidiLineOrder(const TBidiParagraph& Paragraph, int32_t First, int32_t Count) {
  const auto total = static_cast<int32_t>(Paragraph.Levels.size());
  std::vector<int32_t> order;
  // A range that does not fit gets logical order, not clamped: First 2 and Count 3 in a paragraph
  // of 4 give 2, 3, 4. A negative Count gives an empty order.
  if (First < 0 || Count <= 0 || First + Count > total || Paragraph.Types.size() != Paragraph.Levels.size()) {
    order.resize(static_cast<size_t>(std::max(0, Count)));
    std::iota(order.begin(), order.end(), First);
    return order;
  }
  // The reordering changes the levels of the line's trailing blanks: it works on a copy.
  std::vector<FriBidiLevel> levels(Paragraph.Levels.begin(), Paragraph.Levels.end());
  std::vector<FriBidiCharType> types(Paragraph.Types.begin(), Paragraph.Types.end());
  std::vector<FriBidiStrIndex> map(static_cast<size_t>(total));
  // The reordering moves the map's entries along with the line, so it has to start with each index
  // at its own place.
  std::iota(map.begin(), map.end(), 0);
  const FriBidiParType base = Paragraph.RightToLeftBase ? FRIBIDI_PAR_RTL : FRIBIDI_PAR_LTR;
  if (fribidi_reorder_line(FRIBIDI_FLAGS_DEFAULT, types.data(), Count, First, base, levels.data(), nullptr,
                           map.data()) == 0)
    std::iota(map.begin(), map.end(), 0);
  // For a line that is wholly right to left, First 4 and Count 3 give 6, 5, 4.
  order.assign(map.begin() + First, map.begin() + First + Count);
  return order;
}

std::u32string VisualLine(std::u32string_view Text, TBidiBase Base) {
  TBidiParagraph p;
  if (!PrepareBidiParagraph(Text, p, Base)) return std::u32string(Text);
  std::u32string visual;
  visual.reserve(p.Characters.size());
  for (int32_t i : BidiLineOrder(p, 0, static_cast<int32_t>(p.Characters.size())))
    if (!IsInvisibleFormatCharacter(p.Characters[static_cast<size_t>(i)]))
      visual.push_back(p.Characters[static_cast<size_t>(i)]);
  return visual;
}

}  // namespace qb::platform
