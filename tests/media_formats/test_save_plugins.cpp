/*
 * Encodes small pictures with the JPEG, TGA and BMP save plug-ins and checks the results by
 * decoding them again with the matching readers. Each test builds its own plug-ins, sets their
 * public option fields and passes a bitmap or graphic to a save call. The encoded bytes stay in a
 * memory stream, except in the one test that writes a temporary file. Option records take the same
 * route through a key-value stream wrapped around memory. The last test registers a fake dialog in
 * the shared interface factory and has to remove it again before it ends.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "bitmap/ExtJPEGImage.h"
#include "core/InterfaceFactory.h"
#include "media/formats/PicFormatPlugins.h"
#include "media/formats/PictureDecoders.h"

namespace test_save_plugins {

using namespace qb;

namespace {

// Copies the whole buffer from its start, whatever the stream position is. The explicit length
// keeps zero bytes inside the data.
std::string Bytes(TMemoryStream& S) { return std::string(static_cast<const char*>(S.Memory()), static_cast<std::size_t>(S.GetSize())); }

std::string OptionsRecord(TPicFormatSavePlugin& P) {
  TMemoryStream mem;
  {
    // The inner block destroys the wrapper before the bytes are copied, so mem is read only when
    // nothing is attached to it any more.
    Owned<TKVFStream> kvf(New<TKVFStream>(&mem, ssSimpleStream));
    EXPECT_TRUE(P.SaveOptions(kvf.get()));
  }
  return Bytes(mem);
}

// A 5 x 3 picture with alpha, runs and single pixels (exercises both TGA packet kinds).
Owned<TBitmap32> TestBitmap() {
  Owned<TBitmap32> b(New<TBitmap32>());
  b->SetSize(5, 3);
  // Pixels are 0xAARRGGBB, row by row. The first row starts with a run of three, the second holds
  // a pair, and the last has no equal neighbours. Alpha takes the values 0, 0x7F, 0x80 and 0xFF,
  // so a codec that drops it is noticed.
  const uint32_t px[15] = {0xFF0000FF, 0xFF0000FF, 0xFF0000FF, 0x80112233, 0x00000000,
                           0xFF010203, 0xFF040506, 0xFF070809, 0xFF070809, 0x7FFFFFFF,
                           0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF, 0xFF000000, 0xFFFFFFFF};
  std::memcpy(b->Bits(), px, sizeof px);
  return b;
}

}  // namespace

TEST(SavePluginsTest, DescribesItsFormats) {
  Owned<TPicFormatSaveJPEGPlugin> jpeg = NewOwned<TPicFormatSaveJPEGPlugin>();
  // Case and a leading dot do not matter, but the whole extension must match: "jpe" is refused
  // although it is the start of "jpeg".
  for (const char* ext : {"JPG", ".jpeg", "jpg", ".JpG"}) EXPECT_TRUE(jpeg->ContainsExt(ext)) << ext;
  for (const char* ext : {"jpe", "jp", ".jpe", ""}) EXPECT_FALSE(jpeg->ContainsExt(ext)) << ext;
  EXPECT_EQ(jpeg->SaveExt(), "jpg");
  EXPECT_EQ(jpeg->DefaultExt(), "jpg");
  EXPECT_EQ(jpeg->GetCaption(), "jpg");
  EXPECT_EQ(jpeg->GetDescription(), "JPEG (*.jpg;*.jpeg)");
  // The mask shows up twice before the bar because the filter appends it to a description that
  // already contains it.
  EXPECT_EQ(jpeg->FileFilter(), "JPEG (*.jpg;*.jpeg) (*.jpg;*.jpeg)|*.jpg;*.jpeg");
  EXPECT_EQ(jpeg->OptionsFrameClassName(), "TJPEGOptionsFrame");
  Owned<TPicFormatSaveTGAPlugin> tga = NewOwned<TPicFormatSaveTGAPlugin>();
  EXPECT_EQ(tga->CorrectFileExt("dir/a.bmp"), "dir/a.tga");
  EXPECT_EQ(tga->CorrectFileExt("a"), "a.tga");
  Owned<TPicFormatSaveBMPPlugin> bmp = NewOwned<TPicFormatSaveBMPPlugin>();
  EXPECT_FALSE(bmp->HasOptionsFrame());
  EXPECT_EQ(bmp->GetDescription(), "Windows Bitmaps (*.bmp)");
}

TEST(SavePluginsTest, OptionsRecordsAndClones) {
  Owned<TPicFormatSaveJPEGPlugin> jpeg = NewOwned<TPicFormatSaveJPEGPlugin>();
  // The length 13 must be given, since the record contains zero bytes that would end a plain C
  // string early.
  EXPECT_EQ(OptionsRecord(*jpeg), std::string("\x02\x32\x00\x00\x00\x02\x01\x00\x00\x00\x00\x00\x01", 13));
  jpeg->JPEG_Quality = 80;
  jpeg->JPEG_Progressive = true;
  jpeg->JPEG_ColorSpace = ioJPEG_GRAYLEV;
  jpeg->JPEG_Smooth = 7;
  Owned<TPicFormatSavePlugin> clone = jpeg->Clone();
  auto* c = dynamic_cast<TPicFormatSaveJPEGPlugin*>(clone.get());
  ASSERT_NE(c, nullptr);
  EXPECT_EQ(c->JPEG_Quality, 80);
  EXPECT_TRUE(c->JPEG_Progressive);
  // Comparing whole records extends the check to whatever SaveOptions writes, beyond the two
  // fields tested above.
  EXPECT_EQ(OptionsRecord(*c), OptionsRecord(*jpeg));

  Owned<TPicFormatSaveTGAPlugin> tga = NewOwned<TPicFormatSaveTGAPlugin>();
  EXPECT_EQ(OptionsRecord(*tga), std::string("\x01", 1));
  tga->RLECompression = false;
  // The temporary clone lives until the end of the full expression, so the cast pointer is still
  // valid when the field is read.
  EXPECT_FALSE(dynamic_cast<TPicFormatSaveTGAPlugin*>(tga->Clone().get())->RLECompression);

  // A short record fails.
  TMemoryStream mem;
  mem.WriteBuffer("\x01\x02", 2);
  // Writing moved the position to the end; without the rewind the load would fail for lack of data
  // rather than for a short record.
  mem.SetPosition(0);
  Owned<TKVFStream> kvf(New<TKVFStream>(&mem, ssSimpleStreamReadOnly));
  EXPECT_FALSE(jpeg->LoadOptions(kvf.get(), 2));
}

TEST(SavePluginsTest, BmpAndTgaDecodeBackPixelExactAndTheBitmapStays) {
  Owned<TBitmap32> b = TestBitmap();
  const std::vector<uint32_t> before(b->Bits(), b->Bits() + 15);
  Owned<TPicFormatSaveTGAPlugin> tga = NewOwned<TPicFormatSaveTGAPlugin>();
  for (bool rle : {true, false}) {
    tga->RLECompression = rle;
    TMemoryStream s;
    ASSERT_TRUE(tga->SaveBitmapToStream(s, b.get()));
    const std::string bytes = Bytes(s);
    // Byte 2 of a TGA header is the image type: 10 is run-length coded true colour, 2 is
    // uncompressed.
    EXPECT_EQ(static_cast<uint8_t>(bytes[2]), rle ? 10 : 2);
    // 0x28 is 0x20 for rows stored from the top plus 8 alpha bits per pixel.
    EXPECT_EQ(static_cast<uint8_t>(bytes[17]), 0x28);
    Owned<TTGAGraphic> g = NewOwned<TTGAGraphic>();
    g->LoadFromMemory(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size());
    EXPECT_EQ(g->Pixels(), before) << rle;
  }
  Owned<TPicFormatSaveBMPPlugin> bmp = NewOwned<TPicFormatSaveBMPPlugin>();
  TMemoryStream s;
  ASSERT_TRUE(bmp->SaveBitmapToStream(s, b.get()));
  Owned<TBMPGraphic> g = NewOwned<TBMPGraphic>();
  g->LoadFromMemory(static_cast<const uint8_t*>(s.Memory()), static_cast<std::size_t>(s.GetSize()));
  EXPECT_EQ(g->Pixels(), before);

  // JPEG is lossy and has no alpha channel, so only the source bitmap is compared here, not a
  // decoded picture.
  Owned<TPicFormatSaveJPEGPlugin> jpeg = NewOwned<TPicFormatSaveJPEGPlugin>();
  TMemoryStream j;
  ASSERT_TRUE(jpeg->SaveBitmapToStream(j, b.get()));
  EXPECT_EQ(std::vector<uint32_t>(b->Bits(), b->Bits() + 15), before);  // alpha and pixels unchanged
}

TEST(SavePluginsTest, JpegOptionsAllEncodeAndDecode) {
  UnitScope units{&InterfaceFactoryUnit, &BitmapUnit};
  Owned<TBitmap32> b(New<TBitmap32>());
  b->SetSize(32, 16);
  // The unsigned product wraps at 32 bits and the shift leaves 24 bits of scattered colour under a
  // full alpha. For i = 1 the product is 0x9E3779B1, which gives the pixel 0xFF9E3779.
  for (int i = 0; i < 32 * 16; ++i) b->Bits()[i] = 0xFF000000u | static_cast<uint32_t>(i * 2654435761u >> 8);
  // The loops count through the enumerators as integers, so a value added after the named last one
  // would not be tried.
  for (int cs = 0; cs <= ioJPEG_YCbCrK; ++cs)
    for (int dct = 0; dct <= ioJPEG_FLOAT; ++dct)
      for (bool progressive : {false, true}) {
        Owned<TPicFormatSaveJPEGPlugin> jpeg = NewOwned<TPicFormatSaveJPEGPlugin>();
        jpeg->JPEG_ColorSpace = static_cast<TIOJPEGColorspace>(cs);
        jpeg->JPEG_DCTMethod = static_cast<TIOJPEGDctMethod>(dct);
        jpeg->JPEG_Progressive = progressive;
        jpeg->JPEG_Smooth = 10;
        jpeg->JPEG_OptimalHuffman = !progressive;
        TMemoryStream s;
        ASSERT_TRUE(jpeg->SaveBitmapToStream(s, b.get())) << cs << dct << progressive;
        Owned<TExtJPEGImage> img = NewOwned<TExtJPEGImage>();
        int32_t ow = 0, oh = 0;
        // Only the size is checked, because noise like this does not survive lossy coding exactly.
        img->LoadFromMemory(static_cast<const uint8_t*>(s.Memory()), static_cast<std::size_t>(s.GetSize()), 0, 0, ow, oh);
        EXPECT_EQ(ow, 32);
        EXPECT_EQ(oh, 16);
      }
  // A flat colour survives the CMYK round trip closely.
  b->SetSize(16, 16);
  for (int i = 0; i < 256; ++i) b->Bits()[i] = 0xFF804020;
  Owned<TPicFormatSaveJPEGPlugin> jpeg = NewOwned<TPicFormatSaveJPEGPlugin>();
  jpeg->JPEG_ColorSpace = ioJPEG_CMYK;
  jpeg->JPEG_Quality = 100;
  TMemoryStream s;
  ASSERT_TRUE(jpeg->SaveBitmapToStream(s, b.get()));
  Owned<TExtJPEGImage> img = NewOwned<TExtJPEGImage>();
  // The lambda rewinds the stream within the call, as this loader takes the stream itself and not
  // a pointer to the start of its buffer.
  img->LoadFromStream(*[&] { s.SetPosition(0); return &s; }());
  Ref<IBitmap32> px = GraphicToIBitmap32(*img);
  const uint32_t p = px->GetScanLine(8)[8];
  EXPECT_NEAR(static_cast<int>(p >> 16 & 0xFF), 0x80, 3);
  EXPECT_NEAR(static_cast<int>(p >> 8 & 0xFF), 0x40, 3);
  EXPECT_NEAR(static_cast<int>(p & 0xFF), 0x20, 3);
}

TEST(SavePluginsTest, ExifSavingAndFiles) {
  UnitScope units{&InterfaceFactoryUnit, &BitmapUnit};
  Owned<TTGAGraphic> graphic = NewOwned<TTGAGraphic>();
  {
    Owned<TPicFormatSaveTGAPlugin> tga = NewOwned<TPicFormatSaveTGAPlugin>();
    Owned<TBitmap32> b = TestBitmap();
    TMemoryStream s;
    ASSERT_TRUE(tga->SaveBitmapToStream(s, b.get()));
    graphic->LoadFromMemory(static_cast<const uint8_t*>(s.Memory()), static_cast<std::size_t>(s.GetSize()));
  }
  Owned<TPicFormatSaveJPEGPlugin> jpeg = NewOwned<TPicFormatSaveJPEGPlugin>();
  TMemoryStream plain, withEmpty;
  ASSERT_TRUE(jpeg->SaveGraphicToStream(plain, graphic.get()));
  Owned<TExif> empty(New<TExif>());
  ASSERT_TRUE(jpeg->SaveEXIFGraphicToStream(withEmpty, graphic.get(), empty.get()));
  // An Exif object without metadata must give the same bytes as a save without one.
  EXPECT_EQ(Bytes(withEmpty), Bytes(plain));

  // With a comment only: a JFIF segment replaces the encoder's, the rest follows.
  platform::TJPEGSections sec;
  sec.HasComment = true;
  // The first two bytes are a JPEG segment length, high byte first, that counts itself: 2 + 5
  // letters = 7.
  sec.Comment = std::string("\x00\x07Hallo", 7);
  Owned<TExif> exif(New<TExif>());
  exif->SetSections(sec);
  ASSERT_TRUE(exif->HasMetaData());
  TMemoryStream withExif;
  ASSERT_TRUE(jpeg->SaveEXIFGraphicToStream(withExif, graphic.get(), exif.get()));
  EXPECT_EQ(Bytes(withExif).substr(0, 2), "\xFF\xD8");

  // A failed save keeps the earlier file.
  const auto path = std::filesystem::temp_directory_path() / ("qb_save_" + std::to_string(::getpid()) + ".jpg");
  ASSERT_TRUE(jpeg->SaveGraphic(path.string(), graphic.get()));
  const auto size = std::filesystem::file_size(path);
  Owned<TTGAGraphic> emptyGraphic = NewOwned<TTGAGraphic>();
  // A graphic that never loaded a picture makes the save fail, and the size check below shows that
  // the existing file was not truncated.
  EXPECT_FALSE(jpeg->SaveGraphic(path.string(), emptyGraphic.get()));
  EXPECT_EQ(std::filesystem::file_size(path), size);
  std::filesystem::remove(path);
}

namespace {

// A dialog that changes the options it is given and ends with OK or "Abbrechen".
class TFakeOptionsDialog : public Implements<TInterfacedObject, IPicFormatOptionsDialog> {
  QB_CLASS(TFakeOptionsDialog, TInterfacedObject)
 public:
  bool Execute(const std::string& FrameClassName, TPicFormatSavePlugin* Plugin, TGraphic*,
               const std::string& Caption) override {
    Seen.push_back(FrameClassName + "|" + Caption);
    // The options are changed whatever Answer is, so a cancelled dialog also proves that the edits
    // went to a copy.
    if (auto* jpeg = dynamic_cast<TPicFormatSaveJPEGPlugin*>(Plugin)) jpeg->JPEG_Quality = 11;
    if (auto* tga = dynamic_cast<TPicFormatSaveTGAPlugin*>(Plugin)) tga->RLECompression = false;
    return Answer;
  }
  bool Answer = false;
  std::vector<std::string> Seen;
};

}  // namespace

TEST(SavePluginsTest, OptionsDialogEditsACopyTakenOverOnlyWithOK) {
  UnitScope units{&InterfaceFactoryUnit};
  Owned<TPicFormatSaveJPEGPlugin> jpeg = NewOwned<TPicFormatSaveJPEGPlugin>();
  Owned<TPicFormatSaveBMPPlugin> bmp = NewOwned<TPicFormatSaveBMPPlugin>();
  // No dialog service: nothing shown, nothing confirmed; without options frame: true at once.
  EXPECT_FALSE(jpeg->ShowOptionsDialog(nullptr));
  EXPECT_TRUE(bmp->ShowOptionsDialog(nullptr));

  auto* fake = New<TFakeOptionsDialog>();
  // This reference keeps the dialog alive, so the raw pointer fake can be used to change Answer
  // and read Seen.
  Ref<IPicFormatOptionsDialog> keep(fake);
  GetInterfaceFactory()->RegisterSingleton(IPicFormatOptionsDialog::IID, keep.get(), HInstance());
  EXPECT_FALSE(jpeg->ShowOptionsDialog(nullptr));  // "Abbrechen"
  // The dialog wrote 11 into the plug-in it was given, yet the default of 50 is still here.
  EXPECT_EQ(jpeg->JPEG_Quality, 50);
  fake->Answer = true;
  EXPECT_TRUE(jpeg->ShowOptionsDialog(nullptr));
  EXPECT_EQ(jpeg->JPEG_Quality, 11);
  Owned<TPicFormatSaveTGAPlugin> tga = NewOwned<TPicFormatSaveTGAPlugin>();
  EXPECT_TRUE(tga->ShowOptionsDialog(nullptr));
  EXPECT_FALSE(tga->RLECompression);
  EXPECT_TRUE(bmp->ShowOptionsDialog(nullptr));
  // Three entries for five calls made since the registration: BMP has no options frame and so
  // never reaches the dialog.
  EXPECT_EQ(fake->Seen, (std::vector<std::string>{"TJPEGOptionsFrame|JPEG (*.jpg;*.jpeg)",
                                                  "TJPEGOptionsFrame|JPEG (*.jpg;*.jpeg)",
                                                  "TTGAOptionsFrame|TrueVision Targa (*.tga)"}));
  GetInterfaceFactory()->UnregisterInterface(IPicFormatOptionsDialog::IID);
}

}  // namespace test_save_plugins
