// The mask effect: the mask's blue byte scales the alpha, stretched to the picture, found in the
// effect folders or beside the document, and the cached mask never changes.
#include <gtest/gtest.h>

#include "EffectsTestUtil.h"
#include "common/TempFolders.h"
#include "effects/BitmapFXResources.h"
#include "effects/MaskFX.h"
#include "streams/services/ProgramFolders.h"
#include "streams/services/SimpleTranslation.h"

namespace qb::test::test_mask_fx {
namespace {

// Checks how a mask file is found, stretched and multiplied into a picture's alpha. The fixture
// writes small PNG masks into a temporary folder, and each test points an effect at one of them,
// either by full path or by a bare name that is looked up in the user's mask folder or beside the
// document. This class stands for the document: it hands its path to the chain that owns the
// effects. The later tests also cover the list of used files, changing a stored name, and
// translation.
class TFakeDocument : public Implements<TInterfacedObject, IDocumentPathString> {
 public:
  explicit TFakeDocument(std::string Name) : FName(std::move(Name)) {}
  std::string GetDocumentPathString() override { return FName; }
  std::string FName;
};

class MaskTest : public EffectsTest {
 protected:
  // The folder has to exist before a test writes a mask into it. FDir is declared further down but
  // is already constructed when this body runs.
  MaskTest() { std::filesystem::create_directories(FDir.Path() / "user" / "Masks"); }
  std::string Folder(const std::string& Sub) const { return FDir.Dir(Sub); }
  // A mask file of one colour (or two halves) in a folder.
  std::string WriteMask(const std::string& Path, int32_t W, int32_t H, TColor32 Left, TColor32 Right) {
    Ref<IBitmap32> b = NewPicture(W, H, Left);
    // The right half starts at W / 2. Passing the same colour twice gives a mask of one colour.
    b->FillRectS(W / 2, 0, W, H, Right);
    EXPECT_TRUE(WritePng(Path, b.get()));
    return Path;
  }
  Ref<TFXMask> Mask(const std::string& File, bool Invert = false) {
    Ref<TFXMask> fx(New<TFXMask>());
    fx->Settings().FFileName = File;
    fx->Settings().FInvert = Invert;
    return fx;
  }
  static void Apply(TFXMask* Fx, Ref<IBitmap32>& Picture) {
    // A shifted matrix is used so that each call also proves that the mask leaves the position
    // alone.
    TFloatMatrix m = Translation(2, 3);
    Fx->ApplyEffect(Picture, m);
    EXPECT_TRUE(SameMatrix(m, Translation(2, 3)));
  }
  TempDir FDir{"masks"};
};

TEST_F(MaskTest, TheBlueByteScalesTheAlphaAndInvertingTurnsWhiteTransparent) {
  // Red and green are 0 and alpha is full, so the factor 128 can only come from the blue byte.
  const std::string half = WriteMask(Folder("") + "half.png", 4, 4, 0xFF000080u, 0xFF000080u);
  Ref<IBitmap32> picture = NewPicture(4, 4, 0xFF336699u);
  // Alpha 200 beside pixels of 255: the existing alpha is multiplied, not replaced. 200 x 128 /
  // 255 = 100.4 gives 0x64, and 255 gives 0x80.
  picture->SetPixel(0, 0, 0xC8336699u);
  Apply(Mask(half).get(), picture);
  EXPECT_EQ(picture->GetPixel(3, 3), 0x80336699u);
  EXPECT_EQ(picture->GetPixel(0, 0), 0x64336699u) << "200 x 128 / 255";

  const std::string white = WriteMask(Folder("") + "white.png", 2, 2, 0xFFFFFFFFu, 0xFFFFFFFFu);
  picture = NewPicture(3, 3, 0xFF336699u);
  Apply(Mask(white, true).get(), picture);
  EXPECT_EQ(picture->GetPixel(1, 1), 0x00336699u);

  picture = NewPicture(3, 3, 0xFF336699u);
  // A file that cannot be found raises nothing.
  Apply(Mask(Folder("") + "missing.png").get(), picture);
  EXPECT_EQ(picture->GetPixel(1, 1), 0xFF336699u) << "no mask: unchanged";
}

TEST_F(MaskTest, ASmallMaskIsStretchedAndTheCachedMaskStaysAsItWas) {
  const std::string file = WriteMask(Folder("") + "halves.png", 100, 100, 0xFFFFFFFFu, 0xFF000000u);
  Ref<TFXMask> fx = Mask(file);
  Ref<IBitmap32> big = NewPicture(400, 300, 0xFF808080u);
  Apply(fx.get(), big);
  // The samples lie far from the edge between the halves, at column 200 after stretching, where
  // interpolation gives values in between.
  EXPECT_EQ(AlphaComponent(big->GetPixel(20, 150)), 255);
  EXPECT_EQ(AlphaComponent(big->GetPixel(380, 150)), 0);
  // The same effect now needs a smaller size. If the first call had resized the shared mask
  // itself, its 400 x 300 form would have remained.
  Ref<IBitmap32> small = NewPicture(10, 6, 0xFF808080u);
  Apply(fx.get(), small);
  EXPECT_EQ(AlphaComponent(small->GetPixel(0, 3)), 255);
  EXPECT_EQ(AlphaComponent(small->GetPixel(9, 3)), 0);

  Ref<IBitmap32Cache> cache = CreateInterfaceOf<IBitmap32Cache>();
  Ref<IBitmap32> cached = cache->GetBitmapReference(file);
  ASSERT_TRUE(cached);
  EXPECT_EQ(cached->GetWidth(), 100);
  EXPECT_EQ(cached->GetHeight(), 100);
  // Compared with a newly created bitmap, so a filter chosen for stretching must not remain set on
  // the shared mask.
  EXPECT_EQ(cached->GetStretchFilter(), Ref<IBitmap32>(CreateInterfaceOf<IBitmap32>())->GetStretchFilter());
  EXPECT_EQ(cached->GetPixel(10, 10), 0xFFFFFFFFu);
}

TEST_F(MaskTest, MasksAreFoundInTheUsersFolderAndBesideTheDocument) {
  GetDirManager()->SetDir(UserBitmapFXVar, Folder("user"), 0);
  WriteMask(Folder("user") + "Masks/star.png", 2, 2, 0xFF000000u, 0xFF000000u);
  std::filesystem::create_directories(FDir.Path() / "show");
  WriteMask(Folder("show") + "local.png", 2, 2, 0xFF000000u, 0xFF000000u);

  Ref<IBitmapFXTree> chain = NewChain();
  // The folder of this path does not exist here; the file name alone has to lead to the user's
  // folder.
  Ref<TFXMask> user = Mask("C:\\Old\\Place\\star.png");
  Ref<TFXMask> beside = Mask("local.png");
  AddTo(chain, user.get());
  AddTo(chain, beside.get());
  EXPECT_EQ(beside->GetFilename(), "") << "no document yet";
  // The document supplies only its path. No show.qbs is written, so the search must work from the
  // folder part alone.
  Query<IHasOwner>(chain)->SetOwner(static_cast<IDocumentPathString*>(New<TFakeDocument>(Folder("show") + "show.qbs")));

  EXPECT_EQ(user->GetFilename(), Folder("user") + "Masks/star.png");
  EXPECT_EQ(beside->GetFilename(), Folder("show") + "local.png");
  Ref<IBitmap32> picture = NewPicture(2, 2);
  Apply(beside.get(), picture);
  EXPECT_EQ(AlphaComponent(picture->GetPixel(0, 0)), 0);

  Ref<IStringList> resources = Query<IResourceReferences>(chain)->GetResources();
  ASSERT_EQ(resources->GetCount(), 2);
  EXPECT_EQ(resources->Get(1), Folder("show") + "local.png");
  // The entry is matched by the resolved path, although the effect stores just local.png. What it
  // stores afterwards is the new name, unresolved.
  Query<IResourceReferences>(chain)->RelocateResource(Folder("show") + "local.png", "|entry.png");
  EXPECT_EQ(beside->GetRawFilename(), "|entry.png");
  // Breaks the link to the document before the chain goes out of scope.
  Query<IHasOwner>(chain)->SetOwner(nullptr);
}

TEST_F(MaskTest, ADictionaryRenamesTheMaskAndPointsItToAnotherFileOfItsFolder) {
  GetDirManager()->SetDir(UserBitmapFXVar, Folder("user"), 0);
  WriteMask(Folder("user") + "Masks/Heart.png", 2, 2, 0xFF000000u, 0xFF000000u);
  Ref<TFXMask> fx = Mask("Heart.png");
  fx->Settings().FName = "Heart";
  TSimpleTranslation dictionary;
  // Sections are named after the file, its folder kind and the effect kind. The section for
  // another file comes first, so taking the first match by kind would give Nope.
  dictionary.SetDictionary(std::make_shared<const TTextLines>(TTextLines{"[Other.png.user.mask]", "name=Nope",
                                                                          "[Heart.png.user.mask]", "file=Herz.png",
                                                                          "name=Herz"}),
                           false);
  fx->TranslateStrings(&dictionary);
  // Herz.png was never written: the lookup uses the old name, and the new one is taken over
  // unchecked.
  EXPECT_EQ(fx->Settings().FFileName, "Herz.png");
  EXPECT_EQ(fx->Settings().FName, "Herz");

  // Without a file there is no folder to build the section name from, so nothing is looked up.
  Ref<TFXMask> unknown = Mask("Nowhere.png");
  unknown->TranslateStrings(&dictionary);
  EXPECT_EQ(unknown->Settings().FFileName, "Nowhere.png") << "a mask that is not found keeps its names";
}

}  // namespace
}  // namespace qb::test::test_mask_fx
