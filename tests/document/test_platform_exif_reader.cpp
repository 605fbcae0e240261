#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/InterfaceFactory.h"
#include "core/Units.h"
#include "document/PlatformExifReader.h"
#include "platform/ExifReader.h"
#include "streams/files/FileAccess.h"
#include "streams/files/Packager.h"

using namespace qb;

namespace {

void Put16(std::string& S, uint16_t V) { S += {static_cast<char>(V & 0xFF), static_cast<char>(V >> 8)}; }
void Put32(std::string& S, uint32_t V) {
  Put16(S, static_cast<uint16_t>(V & 0xFFFF));
  Put16(S, static_cast<uint16_t>(V >> 16));
}
void Entry(std::string& S, uint16_t Tag, uint16_t Type, uint32_t Count, uint32_t Value) {
  Put16(S, Tag);
  Put16(S, Type);
  Put32(S, Count);
  Put32(S, Value);
}

// A raw EXIF segment (from its length bytes on), little-endian: IFD0 with Make "A",
// Orientation 6 and the pointer to an EXIF IFD holding SubjectDistance 5/2. No pixel size.
std::string ExifSegment() {
  std::string t = "II";
  Put16(t, 42);
  Put32(t, 8);
  Put16(t, 3);                     // IFD0 at 8, 42 bytes
  Entry(t, 0x010F, 2, 2, 'A');     // Make "A\0" inline
  Entry(t, 0x0112, 3, 1, 6);       // Orientation
  Entry(t, 0x8769, 4, 1, 50);      // EXIF IFD at 50
  Put32(t, 0);
  Put16(t, 1);                     // EXIF IFD, 18 bytes
  Entry(t, 0x9206, 5, 1, 68);      // SubjectDistance at 68
  Put32(t, 0);
  Put32(t, 5);
  Put32(t, 2);
  const std::string body = std::string("Exif\0\0", 6) + t;
  const std::size_t len = body.size() + 2;
  return std::string{static_cast<char>(len >> 8), static_cast<char>(len & 0xFF)} + body;
}

std::string Jpeg(const std::string& Exif) {
  return "\xFF\xD8\xFF\xE1" + Exif + std::string("\xFF\xDA\x00\x02\xFF\xD9", 6);
}

std::string TagValue(const TExifData& D, const std::string& Name) { return D.TagValue(Name); }

}  // namespace

TEST(PlatformExifReaderTest, RegisteredReaderGivesTheDocumentsRecords) {
  UnitScope units{&InterfaceFactoryUnit, &PlatformExifReaderUnit};
  Ref<IExifReader> reader = GetExifReader();
  ASSERT_TRUE(reader);

  const std::string dir = std::filesystem::temp_directory_path() / ("qb_pexif_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string file = dir + "/a.jpg";
  std::ofstream(file, std::ios::binary) << Jpeg(ExifSegment());

  TJPEGSections s;
  ASSERT_TRUE(reader->ReadSections(file, s));
  ASSERT_TRUE(s.HasExif);
  EXPECT_FALSE(s.HasIptc);
  EXPECT_EQ(s.Exif, ExifSegment());

  // No recorded pixel size: 0 in the document's record (the platform reader says -1).
  TExifData d;
  ASSERT_TRUE(reader->ParseExif(s.Exif, d));
  EXPECT_EQ(d.Width, 0);
  EXPECT_EQ(d.Height, 0);
  EXPECT_EQ(d.FlashUsed, -1);
  EXPECT_EQ(d.CameraMake, "A");
  EXPECT_EQ(TagValue(d, "Orientation"), "CounterClockwise 90");
  EXPECT_EQ(OrientationText(TagValue(d, "Orientation")), LoadResString(SMetaPortraitCCW));
  ASSERT_FALSE(TagValue(d, "SubjectDistance").empty());
  EXPECT_EQ(TagValue(d, "Distance"), TagValue(d, "SubjectDistance"));

  std::string sized;
  ASSERT_TRUE(platform::SetExifPixelSize(s.Exif, 800, 600, sized));
  ASSERT_TRUE(reader->ParseExif(sized, d));
  EXPECT_EQ(d.Width, 800);
  EXPECT_EQ(d.Height, 600);

  // Damaged input and files that are no JPEG answer false with empty records.
  EXPECT_FALSE(reader->ParseExif(std::string("\x00\x06" "abcd", 6), d));
  EXPECT_TRUE(d.Tags.empty());
  std::vector<TExifTag> records{{"x", "y", "z"}};
  EXPECT_FALSE(reader->ParseIptc("\x00\x04\x01\x02", records));
  EXPECT_TRUE(records.empty());
  std::ofstream(file, std::ios::binary) << "no jpeg";
  EXPECT_FALSE(reader->ReadSections(file, s));
  EXPECT_FALSE(s.HasExif);
  std::filesystem::remove_all(dir);
}

// A picture inside the package of a distributed saver is read through the file-access layer, as
// the saver plays it: its EXIF orientation is found there as on disk.
TEST(PlatformExifReaderTest, ReadsPicturesInsideAPackage) {
  UnitScope units{&InterfaceFactoryUnit, &PackagerUnit, &FileAccessUnit, &PlatformExifReaderUnit};
  const std::filesystem::path dir =
      std::filesystem::temp_directory_path() / ("qb_pexif_pkg_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string photo = (dir / "photo.jpg").string(), package = (dir / "show.pkg").string();
  std::ofstream(photo, std::ios::binary) << Jpeg(ExifSegment());
  {
    TPackager p;
    ASSERT_TRUE(p.CreatePackage(package));
    ASSERT_TRUE(p.AddFile(photo, NewOwned<TPackageFileListItem>("Fennick/photo.jpg")));
    ASSERT_TRUE(p.ClosePackage());
  }
  std::filesystem::remove(photo);
  Ref<IPackageFileAccess> packages = Query<IPackageFileAccess>(GetFileAccess());
  ASSERT_TRUE(packages);
  ASSERT_TRUE(packages->AddPackage(package));
  TJPEGSections s;
  ASSERT_TRUE(GetExifReader()->ReadSections(package + "|Fennick/photo.jpg", s));
  ASSERT_TRUE(s.HasExif);
  TExifData d;
  ASSERT_TRUE(GetExifReader()->ParseExif(s.Exif, d));
  EXPECT_EQ(TagValue(d, "Orientation"), "CounterClockwise 90");
  EXPECT_FALSE(GetExifReader()->ReadSections(package + "|Fennick/other.jpg", s));
  std::filesystem::remove_all(dir);
}
