// Filling the toolbox from folders: sub-categories from folders, depth limits, language variants,
// empty folders, repeated loads, content packs, and the mask and frame presets with their
// loaders and translations.
#include <gtest/gtest.h>

#include "ToolboxTestUtil.h"
#include "effects/EffectToolboxPreset.h"
#include "effects/MaskFramePresets.h"
#include "platform/Registry.h"

namespace qb::test::test_toolbox_loading {
namespace {

// The tests lay out folders below FDir with Touch and Folder, load them into a tree and compare
// the whole tree as one text from TextShape: a sub-category is written with its children in
// brackets. Order is therefore part of what is checked, not just membership.
class ToolboxLoadingTest : public ToolboxTest {
 protected:
  static Ref<ITree> NewTree() { return Ref<ITree>(static_cast<ITree*>(New<TInterfacedTree>())); }
  static Ref<ICreator> MaskCreator() { return Ref<ICreator>(New<TIBitmapFXMaskToolboxPresetCreator>()); }
  // Loads Dir with the mask creator: recursive, no clearing, no named sub-category.
  void Load(ITree* Tree, const std::string& Dir, const std::string& Mask = "*.png", int32_t Depth = 0) {
    // A new loader for each call, so whatever two loads share can only come from the tree.
    TToolBoxFilePresetLoader loader;
    loader.LoadPresets(Dir, Mask, Tree, MaskCreator().get(), nullptr, true, false, true, Depth);
  }
  // Installs a fake interface language. It stays in force until the next call, so a test that
  // loops over languages must set it for each case, including the case without any.
  static void Language(const std::string& Code) {
    SetLanguageAccess(Ref<ILanguageAccess>(static_cast<ILanguageAccess*>(New<TFakeUILanguage>(Code))));
  }
};

TEST_F(ToolboxLoadingTest, FoldersBecomeSubCategoriesWithoutTheirOrderNumbers) {
  Touch("m/01.Tiere/Katze.png");
  Touch("m/02.Herzen/Herz.png");
  Touch("m/2015/Feuerwerk.png");
  Touch("m/Stern.png");
  Ref<ITree> tree = NewTree();
  Load(tree.get(), FDir.Dir("m"));
  // The number and its dot are cut from the text, but the order still follows the names on disk:
  // Tiere precedes Herzen because of 01 and 02. "2015" is a name made of digits with nothing to
  // follow them, so it stays whole.
  EXPECT_EQ(TextShape(tree.get()), "Tiere(Katze.png),Herzen(Herz.png),2015(Feuerwerk.png),Stern.png");
  Ref<IToolboxBaseDir> dir = Query<IToolboxBaseDir>(tree->GetItems()->GetItem(0));
  ASSERT_TRUE(dir);
  // The shortened text no longer leads to the folder, so the sub-category has to remember the real
  // path.
  EXPECT_EQ(dir->GetBaseDir(), FDir.Dir("m") + "01.Tiere/") << "the folder as it stands on disk";
  Ref<IFilename> katze = Query<IFilename>(tree->GetItems()->GetItem(0)->GetItems()->GetItem(0));
  ASSERT_TRUE(katze);
  EXPECT_EQ(katze->GetFilename(), FDir.Dir("m") + "01.Tiere/Katze.png");
}

TEST_F(ToolboxLoadingTest, ADepthLimitPutsDeeperFilesIntoTheLastAllowedLevel) {
  Touch("m/Tiere/Klein/Maus.png");
  Touch("m/Tiere/Klein/Winzig/Floh.png");
  Ref<ITree> limited = NewTree();
  // Depth 1 allows one level of sub-categories, so files from Klein and from Winzig below it both
  // land in Tiere. The default of 0, used for the second tree, sets no limit.
  Load(limited.get(), FDir.Dir("m"), "*.png", 1);
  EXPECT_EQ(TextShape(limited.get()), "Tiere(Maus.png,Floh.png)");
  Ref<ITree> full = NewTree();
  Load(full.get(), FDir.Dir("m"));
  EXPECT_EQ(TextShape(full.get()), "Tiere(Klein(Maus.png,Winzig(Floh.png)))");
}

TEST_F(ToolboxLoadingTest, EmptyFoldersBecomeEmptySubCategoriesAndFoldersOfOtherFilesNone) {
  Folder("m/Leer");
  Folder("m/Nur/Tiefer");
  Touch("m/Notizen/Notes.txt");
  Touch("m/Voll/Eins.png");
  Ref<ITree> tree = NewTree();
  Load(tree.get(), FDir.Dir("m"));
  // Empty folders are added after those that gave presets, so Voll comes before Leer although it
  // sorts later. Nur appears because it holds an empty folder; Notizen is left out because it
  // holds a file that does not match the mask.
  EXPECT_EQ(TextShape(tree.get()), "Voll(Eins.png),Leer(),Nur(Tiefer())");
}

TEST_F(ToolboxLoadingTest, ASecondLoadAddsThePresetsAgainIntoTheSameSubCategories) {
  Touch("m/Tiere/Katze.png");
  Touch("m/Hund.png");
  Ref<ITree> tree = NewTree();
  Load(tree.get(), FDir.Dir("m"));
  Load(tree.get(), FDir.Dir("m"));
  // Sub-categories are merged by name but presets are not: the second Katze.png joins the existing
  // Tiere, and the second Hund.png goes to the end of the top level.
  EXPECT_EQ(TextShape(tree.get()), "Hund.png,Tiere(Katze.png,Katze.png),Hund.png");
  TToolBoxFilePresetLoader loader;
  // Differs from Load in the second flag, which clears the tree before loading.
  loader.LoadPresets(FDir.Dir("m"), "*.png", tree.get(), MaskCreator().get(), nullptr, true, true, true, 0);
  EXPECT_EQ(TextShape(tree.get()), "Hund.png,Tiere(Katze.png)") << "Clear empties the tree first";
}

TEST_F(ToolboxLoadingTest, AFolderJoinsASubCategoryOfThatNameAnywhereInTheTree) {
  Touch("a/Gruppe/Tiere/Katze.png");
  Touch("b/Tiere/Hund.png");
  Ref<ITree> tree = NewTree();
  Load(tree.get(), FDir.Dir("a"));
  Load(tree.get(), FDir.Dir("b"));
  // Tiere lies at the top of folder b, yet Hund.png joins the Tiere already nested in Gruppe,
  // because the search covers the whole tree and not just the level being filled.
  EXPECT_EQ(TextShape(tree.get()), "Gruppe(Tiere(Katze.png,Hund.png))");

  // A named sub-category: found anywhere, else made at the top; made even without files only
  // when asked to.
  TToolBoxFilePresetLoader loader;
  Ref<IToolboxSubCategory> found =
      loader.LoadPresets(FDir.Dir("b"), "*.png", tree.get(), MaskCreator().get(), true, false, "Tiere", false, 0);
  ASSERT_TRUE(found);
  EXPECT_EQ(GetInterfaceText(found.get()), "Tiere");
  // Folder c was never created, so there is nothing to load. With the flag after the name false
  // the result is null and no sub-category is made; with true, as in the next call, an empty "Neu"
  // appears.
  EXPECT_FALSE(loader.LoadPresets(FDir.Dir("c"), "*.png", tree.get(), MaskCreator().get(), true, false, "Neu", false, 0));
  Ref<IToolboxSubCategory> made =
      loader.LoadPresets(FDir.Dir("c"), "*.png", tree.get(), MaskCreator().get(), true, false, "Neu", true, 0);
  ASSERT_TRUE(made);
  // The new sub-category is the last entry at the top level and has no children.
  EXPECT_EQ(TextShape(tree->GetItems()->GetItem(tree->GetItems()->Count() - 1)->GetItems().get()), "");
  EXPECT_EQ(GetInterfaceText(tree->GetItems()->GetItem(tree->GetItems()->Count() - 1).get()), "Neu");
}

TEST_F(ToolboxLoadingTest, OnlyTheLanguageVariantOfTheInterfaceIsKept) {
  Touch("m/Stern_DE.png");
  Touch("m/Stern_EN.png");
  Touch("m/Mond_EN.png");
  Touch("m/Sonne_XY.png");  // not a language code: a name of its own
  Touch("m/Sonne.png");
  struct Case {
    const char* Code;  // nullptr: no language access (German)
    const char* Shape;
  } cases[] = {{nullptr, "Mond_EN.png,Sonne.png,Sonne_XY.png,Stern_DE.png"},
               {"EN", "Mond_EN.png,Sonne.png,Sonne_XY.png,Stern_EN.png"},
               {"fr", "Mond_EN.png,Sonne.png,Sonne_XY.png,Stern_DE.png"}};
  // Stern exists in two variants, and the one for the interface language is kept; for French,
  // which has none, the German one is taken. Mond exists in English alone and is kept in each
  // case, so a preset does not vanish for lack of a translation.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Code ? c.Code : "none");
    if (c.Code)
      Language(c.Code);
    else
      SetLanguageAccess(nullptr);
    // A fresh tree for each language, since a second load would add to the first.
    Ref<ITree> tree = NewTree();
    Load(tree.get(), FDir.Dir("m"));
    EXPECT_EQ(TextShape(tree.get()), c.Shape);
  }
  // Upper and lower case count alike, but the code must be one of the known two-letter ones.
  EXPECT_TRUE(IsKnownLanguageCode("de"));
  EXPECT_FALSE(IsKnownLanguageCode("XY"));
  EXPECT_FALSE(IsKnownLanguageCode("DEU"));
}

TEST_F(ToolboxLoadingTest, ContentPacksAddTheirPresetFoldersInRegistryOrder) {
  Touch("m/Eigen.png");
  Ref<ITree> tree = NewTree();
  Load(tree.get(), FDir.Dir("m"));
  TToolBoxFilePresetLoader loader;
  // The registry holds no packs yet, which must give an empty list and not an error.
  EXPECT_TRUE(TToolBoxFilePresetLoader::GetContentPackPresetDirs("Masks/").empty());
  loader.LoadPresetsFromContentPacks("Masks/", "*.png", tree.get(), MaskCreator().get(), nullptr, true, false, true, 0);
  EXPECT_EQ(TextShape(tree.get()), "Eigen.png") << "no content packs change nothing";

  Touch("packs/Eins/Presets/Masks/Welle.png");
  Touch("packs/Zwei/Presets/Masks/Tiere/Pferd.png");
  Folder("packs/Drei/Presets/Effects");  // no masks folder: skipped
  EXPECT_EQ(ContentPacksRegistryKey(), "\\Software\\Kelvaron\\Content Packs\\Quillborne\\4.x");
  {
    platform::TRegistry reg;
    ASSERT_TRUE(reg.OpenKey(ContentPacksRegistryKey(), true));
    // Zwei is written before Eins on purpose: sorted by name Eins would come first, so the order
    // checked below can only be that of the registry.
    reg.WriteString("Zwei", FDir.Dir("packs/Zwei"));
    reg.WriteString("Eins", FDir.Dir("packs/Eins"));
    reg.WriteString("Drei", FDir.Dir("packs/Drei"));
    reg.WriteInteger("Kaputt", 7);  // not a folder name
  }
  const std::vector<std::string> dirs = TToolBoxFilePresetLoader::GetContentPackPresetDirs("Masks/");
  // Four values give two folders: Drei has no masks folder, and Kaputt holds a number instead of a
  // text.
  ASSERT_EQ(dirs.size(), 2u);
  EXPECT_EQ(dirs[0], FDir.Dir("packs/Zwei") + "Presets/Masks/");
  loader.LoadPresetsFromContentPacks("Masks/", "*.png", tree.get(), MaskCreator().get(), nullptr, true, false, true, 0);
  // The packs are added behind the user's own preset, first the contents of Zwei, then those of
  // Eins.
  EXPECT_EQ(TextShape(tree.get()), "Eigen.png,Tiere(Pferd.png),Welle.png");
}

TEST_F(ToolboxLoadingTest, MaskAndFrameLoadersReadTheirFoldersInMaskOrder) {
  Touch("user/Masks/Herz.png");
  Touch("user/Masks/Herz.gif");
  Touch("user/Masks/Herz.jpg");
  Touch("user/Masks/Herz.bmp");
  Touch("user/Masks/Formen/Kreis.png");
  Touch("app/Frames/Gold.ini");
  Touch("app/Frames/Gold.png");  // the frame's picture, not a preset
  Ref<ITree> masks = TIBitmapFXMaskPresetLoader(ptMask, paUser).Load();
  // The loader goes through the folder once for each file type: gif, then png, then jpg. Formen
  // stands in the middle because the png pass is the first to find something in it. The bmp file
  // matches none of the passes.
  EXPECT_EQ(TextShape(masks.get()), "Herz.gif,Formen(Kreis.png),Herz.png,Herz.jpg");
  Ref<IToolboxPreset> first = Query<IToolboxPreset>(masks->GetItems()->GetItem(0));
  ASSERT_TRUE(first);
  EXPECT_EQ(first->Self()->ClassName(), std::string("TBitmapFXMaskToolboxPreset"));
  Ref<ITree> frames = TIBitmapFXFramePresetLoader(ptFrame, paShipped).Load();
  EXPECT_EQ(TextShape(frames.get()), "Gold.ini");
  // Makes sure the folder is absent, whatever the fixture set up.
  std::filesystem::remove_all(FDir.Path() / "global" / "Masks");
  Ref<ITree> none = TIBitmapFXMaskPresetLoader(ptMask, paGlobal).Load();
  // The tree must exist even so; callers can then walk through it without a check for null.
  ASSERT_TRUE(none);
  EXPECT_EQ(none->GetItems()->Count(), 0) << "a missing folder gives an empty tree";

  // The class registered for each preset type is compared by address. A type without a loader,
  // such as ptImage, gives null.
  EXPECT_EQ(TPresetDescriptor::GetPresetLoaderClass(ptMask), &TIBitmapFXMaskPresetLoader::StaticClass());
  EXPECT_EQ(TPresetDescriptor::GetPresetLoaderClass(ptFrame), &TIBitmapFXFramePresetLoader::StaticClass());
  EXPECT_EQ(TPresetDescriptor::GetPresetLoaderClass(ptEffect), &TBitmapFXEffectPresetLoader::StaticClass());
  EXPECT_EQ(TPresetDescriptor::GetPresetLoaderClass(ptImage), nullptr);
}

TEST_F(ToolboxLoadingTest, MaskPresetsTranslateNameAndFileWithinTheirFolder) {
  const std::string stern = Touch("app/Masks/Stern.png");
  Touch("app/Masks/Star.png");
  Ref<TBitmapFXMaskToolboxPreset> p(New<TBitmapFXMaskToolboxPreset>());
  p->SetFilename(stern);
  Ref<IStringList> lines(static_cast<IStringList*>(New<TInterfacedStringList>()));
  p->GenerateTranslationStrings(lines.get());
  ASSERT_EQ(lines->GetCount(), 3);
  // The section name joins the file name, the place and the kind of preset, so files of the same
  // name in other places or of another kind have sections of their own.
  EXPECT_EQ(lines->Get(0), "[Stern.png.shipped.mask]");
  EXPECT_EQ(lines->Get(1), "name=Stern");
  EXPECT_EQ(lines->Get(2), "file=Stern.png");

  struct Case {
    std::vector<std::string> Lines;
    std::string Text, File;
  } cases[] = {
      {{"[Stern.png.shipped.mask]", "name=Star", "file=Star.png"}, "Star", FDir.Dir("app/Masks") + "Star.png"},
      {{"[Stern.png.shipped.mask]", "file=Star.png"}, "Star", FDir.Dir("app/Masks") + "Star.png"},
      // Without a "file" line the preset keeps its file (not just its folder).
      {{"[Stern.png.shipped.mask]", "name=Stella"}, "Stella", stern},
      {{"[Other.png.shipped.mask]", "name=Nein"}, "Stern", stern},
  };
  // The four cases are: name and file given, so both change; file alone, so the text follows the
  // new file name; name alone, so the file stays; and a section for another preset, which changes
  // nothing.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Lines.back());
    // A new preset for each case, because a translation changes text and file for good and would
    // carry over into the next one.
    Ref<TBitmapFXMaskToolboxPreset> q(New<TBitmapFXMaskToolboxPreset>());
    q->SetFilename(stern);
    Owned<TSimpleTranslation> d = Dictionary(c.Lines);
    q->TranslateStrings(d.get());
    EXPECT_EQ(q->GetText(), c.Text);
    EXPECT_EQ(q->GetFilename(), c.File);
  }

  // A preset outside the effect folders is local: its section begins with a separator.
  const std::string local = Touch("elsewhere/Wolke.png");
  Ref<TBitmapFXFrameToolboxPreset> f(New<TBitmapFXFrameToolboxPreset>());
  f->SetFilename(local);
  // The place comes from the path and not from the class: although this is a frame preset, nothing
  // in the result says frame.
  EXPECT_EQ(f->GetDescriptor()->ToString(), "/Wolke.png.local.x");
}

}  // namespace
}  // namespace qb::test::test_toolbox_loading
