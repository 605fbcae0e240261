#include "bitmap/Bitmap32.h"

namespace qb {

void TBitmap32::TextoutCore(int32_t, int32_t, const TRect*, const std::u16string&, TColor32) {
  throw ENotSupportedException("Text output is not available yet");
}
void TBitmap32::Textout(int32_t X, int32_t Y, const std::string&) { TextoutCore(X, Y, nullptr, u"", 0); }
void TBitmap32::Textout(int32_t X, int32_t Y, const TRect&, const std::string&) { TextoutCore(X, Y, nullptr, u"", 0); }
void TBitmap32::Textout(const TRect&, uint32_t, const std::string&) { TextoutCore(0, 0, nullptr, u"", 0); }
TSize TBitmap32::TextExtent(const std::string&) { TextoutCore(0, 0, nullptr, u"", 0); return {}; }
void TBitmap32::RenderText(int32_t, int32_t, const std::string&, int32_t, TColor32) { TextoutCore(0, 0, nullptr, u"", 0); }
void TBitmap32::TextoutW(int32_t X, int32_t Y, const std::u16string&) { TextoutCore(X, Y, nullptr, u"", 0); }
void TBitmap32::TextoutW(int32_t X, int32_t Y, const TRect&, const std::u16string&) { TextoutCore(X, Y, nullptr, u"", 0); }
void TBitmap32::TextoutW(const TRect&, uint32_t, const std::u16string&) { TextoutCore(0, 0, nullptr, u"", 0); }
TSize TBitmap32::TextExtentW(const std::u16string&) { TextoutCore(0, 0, nullptr, u"", 0); return {}; }
void TBitmap32::RenderTextW(int32_t, int32_t, const std::u16string&, int32_t, TColor32) { TextoutCore(0, 0, nullptr, u"", 0); }

}  // namespace qb
