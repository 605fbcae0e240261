#pragma once
// Right-to-left scripts for the program's own text drawing, over FriBidi: a paragraph's
// characters get their embedding levels (the Unicode bidirectional algorithm), Arabic letters
// their joined forms (the presentation forms the fonts carry, lam-alef as one ligature) and
// brackets inside right-to-left runs their mirrored shapes; a line of the paragraph is then put
// into the order in which it is drawn from left to right.
//
// A text drawn one character after another from left to right stays as it is unless it holds a
// right-to-left character, an Arabic letter or an explicit direction mark: every text of
// left-to-right scripts takes the quick path and is drawn exactly as before.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace qb::platform {

// One paragraph (a text without line breaks) prepared for drawing.
struct TBidiParagraph {
  // The characters in logical order, shaped: Arabic letters in their joined forms, brackets of
  // right-to-left runs mirrored; the second character of a ligature becomes U+FEFF (it draws
  // nothing and takes no room, see IsInvisibleFormatCharacter).
  std::u32string Characters;
  // Per character: its embedding level (odd: right to left) and bidirectional type.
  std::vector<uint8_t> Levels;
  std::vector<uint32_t> Types;
  bool RightToLeftBase = false;  // the paragraph's direction (from its first strong character)
};

// Whether the text needs the bidirectional algorithm or Arabic shaping at all.
bool NeedsBidi(std::u32string_view Text);

// The direction of a paragraph: from its first strong character (a caption, a text), or left to
// right whatever it holds (a label in the program's left-to-right windows, as their lists show it).
enum TBidiBase : uint8_t { bbFirstStrong, bbLeftToRight };

// Prepares a paragraph. False (Out untouched) when the text does not need it (NeedsBidi).
bool PrepareBidiParagraph(std::u32string_view Text, TBidiParagraph& Out, TBidiBase Base = bbFirstStrong);

// The order in which the Count characters of a paragraph's line that starts at First are drawn
// from left to right: entry k is the paragraph index of the k-th character from the left.
std::vector<int32_t> BidiLineOrder(const TBidiParagraph& Paragraph, int32_t First, int32_t Count);

// A single line of text shaped and in drawing order (the text itself when it needs neither).
std::u32string VisualLine(std::u32string_view Text, TBidiBase Base = bbFirstStrong);

// Characters that steer direction or joining and are never drawn (direction marks, embeddings,
// isolates, zero-width joiners and spaces, U+FEFF): they take no room.
bool IsInvisibleFormatCharacter(char32_t C);

}  // namespace qb::platform
