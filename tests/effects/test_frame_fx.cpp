// The frame effect and its INI reader: sizes and places of the frame at two resolutions,
// distances, whole pieces, tiling, the background piece, package frames, the cached pieces that
// must stay as they are, file names and records.
#include <gtest/gtest.h>

#include <fstream>

#include "EffectsTestUtil.h"
#include "common/TempFolders.h"
#include "effects/FrameFX.h"

namespace qb::test::test_frame_fx {
namespace {

// Draws frames around plainly coloured pictures and checks the new size, the matrix and single
// pixels against numbers worked out from the piece sizes. The fixture writes pieces and
// descriptions into a temporary folder, Frame makes an effect for a description, and Apply sets
// quality and resolution before it draws. Pieces have their own size at 96 dpi and shrink or grow
// with the resolution. Each edge has its own colour, so a pixel tells which piece was drawn there.
// Other tests cover the INI reader, packages, file names, the piece cache and stored records.
constexpr TColor32 Blue = 0xFF204060u;
constexpr TColor32 Top = 0xFFFF0000u, Bottom = 0xFF00FF00u, Left = 0xFF0000FFu, Right = 0xFFFFFF00u;

TEST(MemIniFile, SectionsAndKeysIgnoreCaseAndTheFirstOneCounts) {
  // The "lonely" key stands before the first section and so belongs to none, the blanks around "T
  // = top.png" are dropped, and "novalue" has no equals sign.
  const TMemIniFile ini("x.ini", {"; comment", "lonely=1", "[Frame]", "  T = top.png  ", "t=second.png", "",
                                  "novalue", "[other]", "t=other.png", "[FRAME]", "b=late.png"});
  EXPECT_EQ(ini.ReadString("frame", "t", "-"), "top.png");
  EXPECT_EQ(ini.ReadString("FRAME", "b", "-"), "-") << "a repeated section does not add keys";
  EXPECT_EQ(ini.ReadString("Other", "T", "-"), "other.png");
  EXPECT_EQ(ini.ReadString("Frame", "lonely", "-"), "-");
  EXPECT_TRUE(ini.ValueExists("frame", "NOVALUE"));
  // A key without an equals sign exists with an empty value, so the default is not returned.
  EXPECT_EQ(ini.ReadString("frame", "novalue", "-"), "");
  EXPECT_TRUE(ini.SectionExists("oTher"));
  EXPECT_FALSE(ini.SectionExists("none"));
}

class FrameTest : public EffectsTest {
 protected:
  // A piece picture: Colour, with a white first column when Marked.
  std::string Piece(const std::string& Name, int32_t W, int32_t H, TColor32 Colour, bool Marked = false) {
    Ref<IBitmap32> b = NewPicture(W, H, Colour);
    // The white column marks where each tile begins once the piece is repeated along an edge.
    if (Marked) b->VertLineS(0, 0, H - 1, 0xFFFFFFFFu);
    EXPECT_TRUE(WritePng(FDir / Name, b.get()));
    // Returns the bare name, as descriptions refer to their pieces, while Ini returns the full
    // path that the effect needs.
    return Name;
  }
  std::string Ini(const std::string& Name, const std::string& Text) {
    // Binary mode writes the line ends exactly as given, so a description with "\r\n" reads the
    // same on every platform.
    std::ofstream(FDir / Name, std::ios::binary) << Text;
    return FDir / Name;
  }
  // Edges of 10 pixels: t, b, l, r in four colours.
  std::string EdgesFrame() {
    Piece("top.png", 10, 10, Top);
    Piece("bottom.png", 10, 10, Bottom);
    Piece("left.png", 10, 10, Left);
    Piece("right.png", 10, 10, Right);
    return Ini("edges.ini", "[frame]\r\nT = top.png\r\nb=bottom.png\r\nl=left.png\r\nR=right.png\r\n");
  }
  static Ref<TFXFrame> Frame(const std::string& File) {
    Ref<TFXFrame> fx(New<TFXFrame>());
    fx->Settings().FFileName = File;
    return fx;
  }
  static void Apply(TFXFrame* Fx, Ref<IBitmap32>& Picture, TFloatMatrix& M, float Dpi) {
    // Quality and resolution have to be set before ApplyEffect, because the piece sizes depend on
    // the resolution. Picture and M are references, so the caller sees the enlarged picture and
    // the moved matrix.
    Fx->SetQuality(fxqNonRealtime);
    Fx->SetPixelsPerInch(Dpi);
    Fx->ApplyEffect(Picture, M);
  }
  TempDir FDir{"frame"};
};

TEST_F(FrameTest, EdgesGrowThePictureAtTheirSizeForTheResolution) {
  const std::string ini = EdgesFrame();
  struct Case {
    float Dpi;
    int32_t Edge;  // 10 at 96 dpi, Round(7.5) = 8 at 72 dpi
  } cases[] = {{96, 10}, {72, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Dpi);
    Ref<TFXFrame> fx = Frame(ini);
    Ref<IBitmap32> picture = NewPicture(100, 80, Blue);
    // Starting away from zero shows that the shift is added to the matrix and does not replace it:
    // at 96 dpi (1, 2) becomes (-9, -8).
    TFloatMatrix m = Translation(1, 2);
    Apply(fx.get(), picture, m, c.Dpi);
    // At 96 dpi 100 x 80 grows to 120 x 100, at 72 dpi to 116 x 96.
    const int32_t e = c.Edge, w = 100 + 2 * e, h = 80 + 2 * e;
    ASSERT_EQ(picture->GetWidth(), w);
    ASSERT_EQ(picture->GetHeight(), h);
    EXPECT_TRUE(SameMatrix(m, Translation(1.0f - e, 2.0f - e)));
    EXPECT_EQ(picture->GetPixel(e + 5, e + 5), Blue) << "the picture at (e, e)";
    EXPECT_EQ(picture->GetPixel(w / 2, 0), Top);
    EXPECT_EQ(picture->GetPixel(w / 2, e - 1), Top);
    EXPECT_EQ(picture->GetPixel(0, h / 2), Left);
    // Right and bottom pieces sit one pixel inside: the last column and row stay open.
    EXPECT_EQ(picture->GetPixel(w - 2, h / 2), Right);
    EXPECT_EQ(picture->GetPixel(w - 1, h / 2), 0u);
    EXPECT_EQ(picture->GetPixel(w / 2, h - 2), Bottom);
    EXPECT_EQ(picture->GetPixel(w / 2, h - 1), 0u);
  }
}

TEST_F(FrameTest, ANegativeDistanceReachesAtMostHalfTheEdges) {
  const std::string ini = EdgesFrame();
  struct Case {
    float Distance;  // pixels at 96 dpi
    // Picture is where the picture starts, the edge plus the distance: 10 - 4 = 6 and 10 + 5 = 15.
    // It stops at 0, so -100 works like -10, half of two edges of 10. W is 100 plus twice this
    // start.
    int32_t W, Picture;
  } cases[] = {{-100, 100, 0}, {-4, 112, 6}, {5, 130, 15}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Distance);
    Ref<TFXFrame> fx = Frame(ini);
    fx->Settings().FUnitType = utPixel;
    // The pixel unit counts at 72 dpi, so 5 pixels at 96 dpi are stored as 3.75.
    fx->Settings().FDistance = c.Distance * 72 / 96;
    Ref<IBitmap32> picture = NewPicture(100, 80, Blue);
    TFloatMatrix m = IdentityFloatMatrix;
    Apply(fx.get(), picture, m, 96);
    EXPECT_EQ(picture->GetWidth(), c.W);
    EXPECT_TRUE(SameMatrix(m, Translation(static_cast<float>(-c.Picture), static_cast<float>(-c.Picture))));
  }
}

TEST_F(FrameTest, WholePiecesWidenTheTopEdgeAndCentreThePicture) {
  Piece("wide.png", 30, 10, Top);
  Piece("left.png", 10, 10, Left);
  Piece("right.png", 10, 10, Right);
  const std::string ini = Ini("whole.ini", "[Frame]\nt=wide.png\nl=left.png\nr=right.png\n");
  Ref<TFXFrame> fx = Frame(ini);
  fx->Settings().FPaintCompletePieces = true;
  Ref<IBitmap32> picture = NewPicture(80, 60, Blue);  // inner top length 10 + 80 + 10 = 100
  TFloatMatrix m = IdentityFloatMatrix;
  Apply(fx.get(), picture, m, 96);
  EXPECT_EQ(picture->GetWidth(), 120) << "four whole pieces of 30";
  // There is no bottom piece, so the height is 60 + 10 = 70, which seven left pieces of 10 fill
  // exactly.
  EXPECT_EQ(picture->GetHeight(), 70) << "the left edge already fits";
  // The width grows from 100 to 120 and half of the extra 20 goes to each side, so the picture
  // starts at 10 + 10 = 20.
  EXPECT_TRUE(SameMatrix(m, Translation(-20, -10))) << "moved 10 pixels right";
  EXPECT_EQ(picture->GetPixel(20, 10), Blue);
  // The left piece covers columns 0 to 9 and the picture starts at 20, so columns 10 to 19 stay
  // empty.
  EXPECT_EQ(picture->GetPixel(19, 30), 0u) << "the widened gap beside the picture";
}

TEST_F(FrameTest, EdgesAreTiledWithWholePiecesAndACutRest) {
  Piece("marked.png", 30, 10, Top, true);
  const std::string ini = Ini("tiles.ini", "[Frame]\nt=marked.png\n");
  Ref<TFXFrame> fx = Frame(ini);
  // Without side pieces the width stays 95: three whole tiles cover 90 pixels and a fourth is cut
  // to 5, so white columns are expected at 0, 30, 60 and 90.
  Ref<IBitmap32> picture = NewPicture(95, 20, Blue);
  TFloatMatrix m = IdentityFloatMatrix;
  Apply(fx.get(), picture, m, 96);
  ASSERT_EQ(picture->GetWidth(), 95);
  ASSERT_EQ(picture->GetHeight(), 30);
  for (int32_t x = 0; x < 95; ++x)
    ASSERT_EQ(picture->GetPixel(x, 3), x % 30 == 0 ? 0xFFFFFFFFu : Top) << x;
}

TEST_F(FrameTest, TheBackgroundPieceFillsTheInnerArea) {
  EdgesFrame();
  Piece("content.png", 7, 7, 0xFF808080u);
  const std::string ini =
      Ini("filled.ini", "[Frame]\nt=top.png\nb=bottom.png\nl=left.png\nr=right.png\ncontent=content.png\n");
  Ref<TFXFrame> fx = Frame(ini);
  fx->Settings().FFillBackground = true;
  fx->Settings().FUnitType = utPixel;
  fx->Settings().FDistance = 3;  // 4 pixels at 96 dpi: a gap the background shows through
  Ref<IBitmap32> picture = NewPicture(20, 20, 0x00000000u);
  // The picture starts at 10 + 4 = 14 in the result, whose width is 20 + 2 * 14 = 48. Pixel (15,
  // 15) is therefore its transparent pixel (1, 1), and (20, 20) is its pixel (6, 6) in this blue
  // square.
  picture->FillRectS(5, 5, 15, 15, Blue);
  TFloatMatrix m = IdentityFloatMatrix;
  Apply(fx.get(), picture, m, 96);
  ASSERT_EQ(picture->GetWidth(), 48);
  EXPECT_EQ(picture->GetPixel(11, 11), 0xFF808080u) << "in the gap";
  EXPECT_EQ(picture->GetPixel(15, 15), 0xFF808080u) << "under a transparent part of the picture";
  EXPECT_EQ(picture->GetPixel(20, 20), Blue);
  EXPECT_EQ(picture->GetPixel(24, 5), Top);
}

TEST_F(FrameTest, APackageFrameReadsItsPiecesFromThePackage) {
  Piece("ptop.png", 10, 10, Top);
  Ini("pframe.ini", "[Frame]\nt=ptop.png\n");
  TPackager packager;
  ASSERT_TRUE(packager.CreatePackage(FDir / "frames.pkg"));
  ASSERT_TRUE(packager.AddFile(FDir / "pframe.ini", NewOwned<TPackageFileListItem>("pframe.ini")));
  ASSERT_TRUE(packager.AddFile(FDir / "ptop.png", NewOwned<TPackageFileListItem>("ptop.png")));
  ASSERT_TRUE(packager.ClosePackage());
  ASSERT_TRUE(Query<IPackageFileAccess>(GetFileAccess())->AddPackage(FDir / "frames.pkg"));
  // With the loose files deleted, the frame can be drawn only from the package.
  std::filesystem::remove(FDir / "ptop.png");
  std::filesystem::remove(FDir / "pframe.ini");

  Ref<TFXFrame> fx = Frame("|pframe.ini");
  // The bar in front of the description's name passes on to its pieces, so they are looked up in
  // the package too. The full names are the same as the raw ones.
  EXPECT_EQ(fx->GetAllRawFilenames()->GetText(), "|ptop.png\r\n|pframe.ini\r\n");
  EXPECT_EQ(fx->GetAllFilenames()->GetText(), "|ptop.png\r\n|pframe.ini\r\n");
  Ref<IBitmap32> picture = NewPicture(10, 10, Blue);
  TFloatMatrix m = IdentityFloatMatrix;
  Apply(fx.get(), picture, m, 96);
  ASSERT_EQ(picture->GetHeight(), 20);
  EXPECT_EQ(picture->GetPixel(5, 5), Top);
}

TEST_F(FrameTest, MissingDescriptionsAndEmptyPicturesChangeNothing) {
  // An empty name and a name without a file have to behave alike: the pixels and the matrix stay
  // as they were.
  for (const std::string& file : {std::string(), FDir / "missing.ini"}) {
    Ref<TFXFrame> fx = Frame(file);
    Ref<IBitmap32> picture = PatternPicture(6, 4);
    const auto before = PixelsOf(picture.get());
    TFloatMatrix m = Translation(3, 3);
    Apply(fx.get(), picture, m, 96);
    EXPECT_EQ(PixelsOf(picture.get()), before);
    EXPECT_TRUE(SameMatrix(m, Translation(3, 3)));
  }
  // The frame is a working one here, so only the empty picture can be the reason that nothing
  // changes.
  Ref<TFXFrame> fx = Frame(EdgesFrame());
  Ref<IBitmap32> empty = NewPicture(0, 0);
  TFloatMatrix m = Translation(3, 3);
  Apply(fx.get(), empty, m, 96);
  EXPECT_EQ(empty->GetWidth(), 0);
  EXPECT_TRUE(SameMatrix(m, Translation(3, 3)));
}

TEST_F(FrameTest, CachedPiecesKeepTheirSizeAndSettings) {
  const std::string ini = EdgesFrame();
  Ref<TFXFrame> fx = Frame(ini);
  Ref<IBitmap32> picture = NewPicture(30, 30, Blue);
  TFloatMatrix m = IdentityFloatMatrix;
  Apply(fx.get(), picture, m, 72);  // pieces scaled to 8 pixels
  // The same effect draws again at another resolution, now with edges of 10 * 144 / 96 = 15
  // pixels, so the pieces are scaled both down and up.
  Apply(fx.get(), picture, m, 144);
  Ref<IBitmap32Cache> cache = CreateInterfaceOf<IBitmap32Cache>();
  // Fetches the piece as the cache holds it. Had the effect scaled it or set its filter and modes
  // on the cached bitmap instead of a copy, the checks below would show it.
  Ref<IBitmap32> cached = cache->GetBitmapReference(FDir / "top.png");
  ASSERT_TRUE(cached);
  EXPECT_EQ(cached->GetWidth(), 10);
  EXPECT_NE(cached->GetStretchFilter(), sfMitchell);
  EXPECT_EQ(cached->GetDrawMode(), dmBlend) << "as the cache stores it";
  EXPECT_EQ(cached->GetCombineMode(), cmBlend);
}

TEST_F(FrameTest, FileNamesListThePiecesThenTheDescription) {
  const std::string ini = EdgesFrame();
  Ref<TFXFrame> fx = Frame(ini);
  EXPECT_EQ(fx->AcceptedFileCount(), 17);
  // The pieces come in the order top, right, bottom, left, whatever their order in the
  // description, which here is T, b, l, R. Raw names are as written there, while the description
  // keeps its full path.
  EXPECT_EQ(fx->GetAllRawFilenames()->GetText(), "top.png\r\nright.png\r\nbottom.png\r\nleft.png\r\n" + ini + "\r\n");
  const std::string dir = FDir.Dir();
  EXPECT_EQ(fx->GetAllFilenames()->GetText(),
            dir + "top.png\r\n" + dir + "right.png\r\n" + dir + "bottom.png\r\n" + dir + "left.png\r\n" + ini + "\r\n");

  // A piece renamed by a protected package is read under its new name.
  fx->ChangeFilename(dir + "left.png", dir + "enc0001.dat");
  ASSERT_EQ(fx->Settings().FEncryptedNameHash.size(), 1u);
  EXPECT_EQ(fx->Settings().FEncryptedNameHash[0].OriginalFileName, "left.png");
  EXPECT_EQ(fx->GetAllFilenames()->Get(3), dir + "enc0001.dat");
  fx->Settings().FEncryptedNameHash[0].EncryptedName = "enc0002.dat";
  EXPECT_EQ(fx->GetAllFilenames()->Get(3), dir + "enc0002.dat") << "a bare name goes into the piece's folder";
  fx->Settings().FEncryptedNameHash[0].EncryptedName = dir + "moved.png";
  std::filesystem::copy_file(FDir / "left.png", FDir / "moved.png");
  // Once the original is gone, the left edge can be drawn only through the noted name.
  std::filesystem::remove(FDir / "left.png");
  Ref<IBitmap32> picture = NewPicture(20, 20, Blue);
  TFloatMatrix m = IdentityFloatMatrix;
  Apply(fx.get(), picture, m, 96);
  // Column 3 lies in the left edge (0 to 9) and row 15 beside the picture (10 to 29).
  EXPECT_EQ(picture->GetPixel(3, 15), 0xFF0000FFu) << "the left piece read under its new name";

  // Given the description's own name, the call changes the effect's file name and adds no pair.
  fx->ChangeFilename(ini, "|edges.ini");
  EXPECT_EQ(fx->GetRawFilename(), "|edges.ini");
}

TEST_F(FrameTest, RecordsKeepTheirFieldsAndOlderRecordsLoad) {
  Ref<TFXFrame> fx = Frame("oak.ini");
  auto& p = fx->Settings();
  p.FName = "Eiche";
  p.FDistance = 0.5f;
  p.FScaling = 150;
  p.FEncryptedNameHash.push_back({"a.png", "x.dat"});
  p.FPaintCompletePieces = true;
  p.FFillBackground = true;
  Ref<TBitmapFX> copy = fx->CloneEffect();
  auto& c = dynamic_cast<TFXFrame*>(copy.get())->Settings();
  EXPECT_EQ(c.FFileName, "oak.ini");
  EXPECT_EQ(c.FName, "Eiche");
  EXPECT_EQ(c.FScaling, 150);
  ASSERT_EQ(c.FEncryptedNameHash.size(), 1u);
  EXPECT_EQ(c.FEncryptedNameHash[0].EncryptedName, "x.dat");
  EXPECT_TRUE(c.FPaintCompletePieces);
  EXPECT_TRUE(c.FFillBackground);
  // Comparing the whole records also covers fields that are not checked one by one above, such as
  // the distance.
  EXPECT_EQ(OwnRecordOf(copy.get()), OwnRecordOf(fx.get()));

  // An older record ends after the scaling.
  Ref<IMemoryStream> mem = CreateInterfaceOf<IMemoryStream>();
  Ref<IKVFStream> kvf = CreateInterfaceOf<IKVFStream>();
  // The record is built by hand as three sub-chunks in the order the loader reads them: an
  // integer, then the unit with a flag, then the frame's own fields.
  kvf->SetBaseStream(mem.get(), ssSimpleStream);
  kvf->BeginSubChunk(0);
  kvf->WriteInteger(0);
  kvf->EndSubChunk();
  kvf->BeginSubChunk(0);
  const uint8_t unit = utCentimeter;
  kvf->WriteData(&unit, 1);
  kvf->WriteBool(true);
  kvf->EndSubChunk();
  kvf->BeginSubChunk(0);
  // The fields carry no names, so their order and types have to match the loader: file name, name,
  // distance as a single, scaling as a double.
  kvf->WriteString("old.ini");
  kvf->WriteString("Alt");
  kvf->WriteSingle(0.25f);
  kvf->WriteDouble(80);
  kvf->EndSubChunk();
  // Writing has left the position at the end, so it goes back to the start before loading.
  kvf->Seek(0);
  TFXFrameProperty loaded;
  // The old record holds no renamed pieces. Loading has to clear this entry, or names from an
  // earlier state would stay in use.
  loaded.FEncryptedNameHash.push_back({"stale", "stale"});
  ASSERT_TRUE(loaded.LoadFromStream(kvf.get()));
  EXPECT_EQ(loaded.FFileName, "old.ini");
  EXPECT_EQ(loaded.FScaling, 80);
  EXPECT_TRUE(loaded.FEncryptedNameHash.empty());
  EXPECT_FALSE(loaded.FPaintCompletePieces);
}

}  // namespace
}  // namespace qb::test::test_frame_fx
