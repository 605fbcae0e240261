#pragma once
// Support of the painted-control tests: PNG resources made in the test and registered in the
// program's resource store, and colour comparisons with a tolerance.
#include <gtest/gtest.h>

#include <QBuffer>
#include <QByteArray>
#include <QColor>
#include <QImage>

#include <cstdlib>
#include <deque>
#include <string>

#include "bitmap/Bitmap32.h"
#include "core/Module.h"
#include "platform/ResourceStore.h"

namespace qb::test {

// Registers Image as the PNG resource Name of the main module; the bytes live until the program
// ends (the store does not copy them).
inline void AddPngResource(const std::string& Name, const QImage& Image) {
  static std::deque<QByteArray> keep;
  QByteArray& bytes = keep.emplace_back();
  QBuffer buf(&bytes);
  buf.open(QIODevice::WriteOnly);
  Image.save(&buf, "PNG");
  platform::ResourceStore::Instance().Add(HInstance(), platform::RT_RCDATA, Name,
                                          reinterpret_cast<const unsigned char*>(bytes.constData()),
                                          static_cast<size_t>(bytes.size()));
}

inline ::testing::AssertionResult NearColor(TColor32 Actual, TColor32 Expected, int Tolerance = 1) {
  for (int shift = 0; shift < 32; shift += 8) {
    const int a = int((Actual >> shift) & 0xFF), e = int((Expected >> shift) & 0xFF);
    if (std::abs(a - e) > Tolerance)
      return ::testing::AssertionFailure() << "0x" << QString::number(Actual, 16).toStdString() << " is not near 0x"
                                           << QString::number(Expected, 16).toStdString();
  }
  return ::testing::AssertionSuccess();
}

// The same pixel of a bitmap and an opaque colour made of 8-bit components.
constexpr TColor32 Opaque(int R, int G, int B) { return Color32(uint8_t(R), uint8_t(G), uint8_t(B)); }

}  // namespace qb::test
