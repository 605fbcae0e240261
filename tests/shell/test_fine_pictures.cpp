// The pictures drawn twice as fine for scaled screens: every picture of the main window and every
// editor picture comes with its "@2x" version, twice as large and the same drawing (taken down to
// the plain size, it matches the plain picture).
#include <gtest/gtest.h>

#include <QImage>

#include <cstdlib>
#include <span>
#include <string>

#include "core/Module.h"
#include "platform/ResourceStore.h"
#include "shell/OptionPages.h"
#include "streams/pictures/ImageList.h"

void qb_resources_qb_editor_RCDATA();

namespace qb::shell {
namespace fine_pictures_test {

QImage ResourceImage(const std::string& Name) {
  std::span<const unsigned char> data;
  QImage image;
  if (platform::ResourceStore::Instance().Find(HInstance(), platform::RT_RCDATA, Name, data))
    image.loadFromData(data.data(), static_cast<int>(data.size()), "PNG");
  return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// The mean difference per channel between Plain and Fine taken down by averaging 2 x 2 pixels.
double MeanDifference(const QImage& Plain, const QImage& Fine) {
  int64_t sum = 0;
  for (int y = 0; y < Plain.height(); ++y)
    for (int x = 0; x < Plain.width(); ++x) {
      const QRgb p = Plain.pixel(x, y);
      const QRgb f[4] = {Fine.pixel(2 * x, 2 * y), Fine.pixel(2 * x + 1, 2 * y), Fine.pixel(2 * x, 2 * y + 1),
                         Fine.pixel(2 * x + 1, 2 * y + 1)};
      for (int shift : {0, 8, 16, 24}) {
        int average = 0;
        for (QRgb c : f) average += int((c >> shift) & 0xFF);
        sum += std::abs(int((p >> shift) & 0xFF) - (average + 2) / 4);
      }
    }
  return double(sum) / (4.0 * Plain.width() * Plain.height());
}

TEST(FinePictures, EachPictureOfTheWindowAndTheEditorComesTwiceAsLargeWithTheSameDrawing) {
  RegisterShellPictures();
  qb_resources_qb_editor_RCDATA();
  const char* names[] = {
      // the main window's
      "bgleft", "bgrepeat", "bglogoright", "bgappcompany", "bgapptitlegerman", "bgapptitleintl", "bgmenutop",
      "bgmenurepeat", "KelvGlassEXCHANGE", "KelvGlassTOOLS", "KelvGlassQUESTIONMARK", "KelvGlassINFOGREEN",
      "menuimage1", "menuimage2", "menuimage3", "menuimage4", "menuimage5",
      // the editor's
      "PAGE", "FOLDER", "FOLDERPICTURE", "FOLDERPLUS", "DISC", "SAVEAS", "PLUS", "TRASHBIN", "SPEAKERBLUE", "MUSIC",
      "TOOLS", "123", "EVENTLIST", "ARROWUPWARDS", "ARROWDOWN", "EXCHANGE", "BOOKOPEN", "EYE"};
  for (const char* name : names) {
    SCOPED_TRACE(name);
    const QImage plain = ResourceImage(name), fine = ResourceImage(std::string(name) + FinePictureSuffix);
    ASSERT_FALSE(plain.isNull());
    ASSERT_FALSE(fine.isNull()) << "no picture twice as fine";
    EXPECT_EQ(fine.size(), plain.size() * 2);
    if (fine.size() != plain.size() * 2) continue;
    // Edges drawn at twice the resolution differ by a little: the drawing itself must not.
    EXPECT_LT(MeanDifference(plain, fine), 4.0);
  }
}

}  // namespace fine_pictures_test
}  // namespace qb::shell
