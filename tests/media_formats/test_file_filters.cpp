/*
 * Checks how file dialog filters are built and how files are sorted into pictures, sounds and
 * videos by extension. A filter is text of the form "description|patterns|description|patterns".
 * The plain tests pass such text straight to the functions and need no units. The fixture tests
 * start the units that register the picture formats, add two formats of their own and look at the
 * lists made from them. The video filter and the text translator are state shared by the whole
 * process, so they are reset after use.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bitmap/Bitmap32.h"
#include "bitmap/ExtJPEGImage.h"
#include "core/AfterInitialization.h"
#include "core/InterfaceFactory.h"
#include "media/formats/FileFilters.h"
#include "media/formats/PictureDecoders.h"

namespace test_file_filters {

using namespace qb;

namespace {

using Strings = std::vector<std::string>;

// An empty picture class; it exists so that "avi" can be registered with a class of its own.
class TVideoTestGraphic : public TGraphic {
  QB_CLASS(TVideoTestGraphic, TGraphic)
 public:
  void LoadFromStream(TStream&) override {}
  int32_t GetWidth() override { return 0; }
  int32_t GetHeight() override { return 0; }
  void AssignTo(IBitmap32*) override {}
};

struct FiltersFixture : ::testing::Test {
  // As a member it starts the units before SetUp asks for the format list, and keeps them running
  // until after TearDown.
  UnitScope units{&InterfaceFactoryUnit, &AfterInitializationUnit, &BitmapUnit, &FileFormatListUnit,
                  &ExtJPEGImageUnit, &PictureDecodersUnit, &MediaFileFiltersUnit};
  void SetUp() override {
    // A video picture class and a screen-saver extension that must stay out of the picture list.
    Ref<IFileFormatList> formats = CreateInterfaceOf<IFileFormatList>();
    formats->RegisterFileFormatKind("avi", "Videos", "", &TVideoTestGraphic::StaticClass(), ffkVideo);
    formats->RegisterFileFormat("scr", "Bildschirmschoner", "", &TBMPGraphic::StaticClass());
    GetPictureFileExtensions(true);
  }
  // The filter outlives the fixture; left set, it would make WMV a video in a test that expects a
  // sound.
  void TearDown() override { SetVideoFileFilter(""); }
};

}  // namespace

TEST(FileFiltersTest, JpegEntriesMergeIntoThreeEntries) {
  std::string r;
  // The two JPEG entries become one with its patterns sorted, and the entry in front covers both
  // with *.jp*.
  BuildFileDialogFilter("JPEG Bilder (*.jpg)|*.jpg|JPEG Bilder (*.jpeg)|*.jpeg|", "Alle", "Alle Dateien", r, true);
  EXPECT_EQ(r,
            "Alle (*.jpeg, *.jpg)|*.jp*|"
            "JPEG Bilder (*.jpeg;*.jpg)|*.jpeg;*.jpg|"
            "Alle Dateien (*.*)|*.*");
  // No closing "|", no captions, no merging.
  BuildFileDialogFilter("B (*.b)|*.b|A (*.a)|*.a", "", "", r, false);
  // Entries are sorted by description, and without an all-files entry the text ends with "|".
  EXPECT_EQ(r, "A (*.a)|*.a|B (*.b)|*.b|");
  BuildFileDialogFilter("", "", "Alle Dateien", r, false);
  // An empty filter still gives the all-files entry, with no "|" behind it.
  EXPECT_EQ(r, "Alle Dateien (*.*)|*.*");
}

TEST(FileFiltersTest, AllSupportedCaptionListsFourPatternsThenUsw) {
  std::string r;
  // The caption stops after four of the five patterns and adds "usw.", but the pattern part keeps
  // all five, so *.ee files are still matched.
  BuildFileDialogFilter("A|*.a|B|*.bb|C|*.cc|D|*.dd|E|*.ee", "Alle", "", r, false);
  EXPECT_EQ(r.substr(0, r.find('|')), "Alle (*.a, *.bb, *.cc, *.dd usw.)");
  BuildAllSupportedFilter("A|*.a|B|*.bb|C|*.cc|D|*.dd|E|*.ee", "Alle", false, r);
  EXPECT_EQ(r, "Alle (*.a, *.bb, *.cc, *.dd usw.)|*.a;*.bb;*.cc;*.dd;*.ee|");
}

// Equal pattern lists: the first in sort order survives, also among three or more (the old loop
// could index past the end and keep the wrong entry).
TEST(FileFiltersTest, DuplicatePatternListsKeepTheFirstInSortOrder) {
  std::string r;
  // *.x and *.X count as equal. Alpha sorts before Mid and Zeta, so its entry stays, with its own
  // spelling *.X.
  BuildFileDialogFilter("Zeta (*.x)|*.x|Alpha (*.x)|*.X|Mid (*.x)|*.x|Other (*.o)|*.o", "", "", r, false);
  EXPECT_EQ(r, "Alpha (*.x)|*.X|Other (*.o)|*.o|");
}

// Descriptions without "(" merge only when equal as a whole (not every pair of them).
TEST(FileFiltersTest, DescriptionsWithoutParenthesisMergeOnlyWhenEqual) {
  std::string r;
  BuildFileDialogFilter("Bilder|*.a|Bilder|*.b", "", "", r, false);
  EXPECT_EQ(r, "(*.a;*.b)|*.a;*.b|");
  BuildFileDialogFilter("Fotos|*.a|Grafiken|*.b", "", "", r, false);
  EXPECT_EQ(r, "Fotos|*.a|Grafiken|*.b|");
  // A description with a parenthesis does not equal the same word without one, so both entries
  // stay.
  BuildFileDialogFilter("Fotos|*.a|Fotos (*.b)|*.b", "", "", r, false);
  EXPECT_EQ(r, "Fotos (*.b)|*.b|Fotos|*.a|");
}

TEST(FileFiltersTest, FilterExtensions) {
  EXPECT_EQ(GetFilterExtensions("A|*.*"), Strings{"*"});
  // Both entries are joined, upper-cased, sorted and freed of duplicates: *.a and *.A give one A.
  // Only the last part of *.tar.gz counts, and noext has no extension to add.
  EXPECT_EQ(GetFilterExtensions("X (*.b;*.a)|*.b;*.a|Y|*.A;*.tar.gz;noext"), (Strings{"A", "B", "GZ"}));
  EXPECT_EQ(GetFilterExtensions(""), Strings{});
}

TEST(FileFiltersTest, AlphaPictureFiles) {
  for (const char* name : {"x.TIFF", "a/b.tiff", "c.png", "d.Tga", "e.psd", "f.tif"}) EXPECT_TRUE(IsAlphaPictureFile(name)) << name;
  // Only the last extension decides, so x.tiff.jpg is a JPEG, and "tiff" without a dot has none.
  for (const char* name : {"x.jpg", "x.bmp", "tiff", "x.tiff.jpg"}) EXPECT_FALSE(IsAlphaPictureFile(name)) << name;
}

TEST_F(FiltersFixture, PictureExtensionsAreSortedUniqueUpperCaseWithoutScrAndVideos) {
  const Strings ext = GetPictureFileExtensions(false);
  EXPECT_EQ(ext, (Strings{"BMP", "DIB", "GIF", "JFIF", "JPE", "JPEG", "JPG", "PNG", "PSD", "TGA", "TIF", "TIFF", "WEBP"}));
}

TEST_F(FiltersFixture, ClassifiesMediaExtensions) {
  EXPECT_EQ(ClassifyMediaExtension("JPG"), fftPicture);
  EXPECT_EQ(ClassifyMediaExtension("PNG"), fftPicture);
  EXPECT_EQ(ClassifyMediaExtension("SCR"), fftUnknown);
  EXPECT_EQ(ClassifyMediaExtension("MID"), fftSound);
  EXPECT_EQ(ClassifyMediaExtension("RMI"), fftSound);
  EXPECT_EQ(ClassifyMediaExtension("XM"), fftSound);
  EXPECT_EQ(ClassifyMediaExtension("WMV"), fftSound);
  EXPECT_EQ(ClassifyMediaExtension("QQQ"), fftUnknown);
  EXPECT_EQ(ClassifyMediaExtension("AVI"), fftUnknown);  // video pictures are not pictures
  // The video filter goes before the sound list: WMV was a sound above and becomes a video once
  // the filter names it.
  SetVideoFileFilter("Videos (*.avi;*.wmv)|*.avi;*.wmv");
  EXPECT_EQ(ClassifyMediaExtension("WMV"), fftVideo);
  EXPECT_EQ(ClassifyMediaExtension("AVI"), fftVideo);
  // Whole paths work with either kind of slash and in any case, while the calls above pass the
  // bare upper-case extension.
  EXPECT_EQ(GetMediaTypeOfFile("/a/b.Mp3"), fftSound);
  EXPECT_EQ(GetMediaTypeOfFile("C:\\x\\y.jpeg"), fftPicture);
  EXPECT_EQ(GetMediaTypeOfFile("noext"), fftUnknown);
}

TEST_F(FiltersFixture, PictureFileFilterListsEveryPictureFormatOnce) {
  std::string f;
  BuildPictureFileFilter(true, true, f);
  EXPECT_EQ(f.rfind("Alle Bilder|", 0), 0u) << f;
  EXPECT_NE(f.find("|JPG Bilder (*.jpg)|*.jpg|"), std::string::npos) << f;
  EXPECT_NE(f.find("|TIFF Bilder (*.tif;*.tiff)|*.tif;*.tiff|"), std::string::npos) << f;  // merged
  EXPECT_EQ(f.find("avi"), std::string::npos);
  EXPECT_EQ(f.substr(f.size() - std::string("|Alle Dateien (*.*)|*.*").size()), "|Alle Dateien (*.*)|*.*");
  std::string plain;
  BuildPictureFileFilter(false, false, plain);
  EXPECT_NE(plain.back(), '|');
  // The first "|" ends the leading description and the second its patterns, so the plain list must
  // begin right behind the second one.
  EXPECT_EQ(f.find(plain), f.find('|') + 1 + f.substr(f.find('|') + 1).find('|') + 1);
}

// The formats register before the user's language is chosen: their names, the picture filter
// and the all-media filter made from them show in the language chosen afterwards, and again in
// German when the translation ends.
TEST_F(FiltersFixture, FormatNamesFollowALanguageChosenAfterTheyRegistered) {
  std::string german;
  BuildPictureFileFilter(true, true, german);
  const std::string allGerman = AllMediaFileFilter();
  // Only three names are translated; the others fall back to their own German text.
  SetResStringTranslator([](const ResourceString& Res) -> std::string {
    const std::string name = Res.Name;
    if (name == "SJPGBilder") return "JPG pictures";
    if (name == "SPNGBilder") return "PNG pictures";
    if (name == "SAlleBilder") return "All pictures";
    return Res.Text;
  });
  Ref<IFileFormatList> formats = CreateInterfaceOf<IFileFormatList>();
  EXPECT_EQ(formats->GetDescription("jpg"), "JPG pictures");
  EXPECT_EQ(formats->GetDescription("png"), "PNG pictures");
  std::string english;
  BuildPictureFileFilter(true, true, english);
  EXPECT_NE(english.find("|JPG pictures (*.jpg)|*.jpg|"), std::string::npos) << english;
  EXPECT_NE(english.find("|PNG pictures (*.png)|*.png|"), std::string::npos) << english;
  EXPECT_EQ(english.find("Bilder (*.jpg)"), std::string::npos) << english;
  // Asked for without a new build call, so the filter has to follow the language by itself.
  const std::string allEnglish = AllMediaFileFilter();
  EXPECT_EQ(allEnglish.rfind("All pictures (", 0), 0u) << allEnglish;
  EXPECT_NE(allEnglish.find("JPG pictures"), std::string::npos);
  // An empty function ends the translation. The checks above are EXPECTs, which do not leave the
  // test, so a failed one cannot skip this reset.
  SetResStringTranslator({});
  std::string again;
  BuildPictureFileFilter(true, true, again);
  EXPECT_EQ(again, german);
  EXPECT_EQ(AllMediaFileFilter(), allGerman);
}

TEST_F(FiltersFixture, AllMediaFilterLeadsWithThreeAllSupportedEntries) {
  SetVideoFileFilter("Videos (*.avi)|*.avi");
  // Built again after the video filter was set, so that its entries are included.
  BuildAllMediaFileFilter();
  const std::string m = AllMediaFileFilter();
  EXPECT_EQ(m.rfind("Alle Bilder (", 0), 0u) << m;
  const auto videos = m.find("|Alle Videos (*.avi)|*.avi|");
  const auto sounds = m.find("|Alle Sounds und Musik (");
  ASSERT_NE(videos, std::string::npos) << m;
  ASSERT_NE(sounds, std::string::npos) << m;
  EXPECT_LT(videos, sounds);
  EXPECT_NE(m.find("|MIDI-Dateien (*.mid;*.rmi)|*.mid;*.rmi|"), std::string::npos);
  // 22 is the length of "Alle Dateien (*.*)|*.*", which must close the filter.
  EXPECT_EQ(m.substr(m.size() - 22), "Alle Dateien (*.*)|*.*");
}

}  // namespace test_file_filters
