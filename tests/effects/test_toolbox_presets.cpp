// Toolbox presets: placeholders and their sharing, rendered pictures, the thumbnail disk cache
// (names, validity, the main-thread write), invalidation, sub-categories and file presets.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "ToolboxTestUtil.h"
#include "core/MainThreadDispatcher.h"
#include "platform/Dispatcher.h"

namespace qb::test::test_toolbox_presets {
namespace {

// A preset with a disk cache whose rendering makes a square (or W x H) picture and is counted;
// it records the thread that writes the cache file.
class TCountingPreset : public TFileBasedWithThumbnailToolboxPreset {
  // Overrides three points of the thumbnail path: it switches the disk cache on, replaces the
  // picture with a plain one, and notes who saves it. Searching, checking and storing are still
  // done by the base class, which is what the tests examine.
  QB_CLASS(TCountingPreset, TFileBasedWithThumbnailToolboxPreset)
 public:
  bool UsesThumbnailCache() override { return true; }
  Ref<IBitmap32> RenderComplexThumbnail(int32_t W, int32_t H, IInterface*) override {
    // Counted before the colour is built, because the count is the colour: the first rendering
    // gives 0xFF000001, the eighth 0xFF000008. A pixel therefore tells which rendering a picture
    // came from.
    ++Renders;
    // With Square set, 64 x 48 gives 48 x 48, a picture smaller than asked for, as a preset with
    // fixed proportions would. Otherwise the size is exactly the one requested.
    const int32_t s = Square ? std::min(W, H) : W;
    return NewPicture(s, Square ? s : H, 0xFF000000u | static_cast<TColor32>(Renders.load()));
  }
  bool SaveThumbnailToCache(IBitmap32* Bitmap) override {
    // Noted before the real write, which is left to the base class so that the file truly appears.
    Writer = std::this_thread::get_id();
    return TFileBasedWithThumbnailToolboxPreset::SaveThumbnailToCache(Bitmap);
  }
  // Atomic because rendering may run on a worker thread. Writer below is a plain field, so the
  // threaded test reads it after the worker has been joined.
  std::atomic<int> Renders{0};
  bool Square = true;
  std::thread::id Writer;
};

class ToolboxPresetTest : public ToolboxTest {
 protected:
  static Ref<TCountingPreset> Counting(const std::string& File) {
    Ref<TCountingPreset> p(New<TCountingPreset>());
    p->SetFilename(File);
    return p;
  }
  // Counts fully opaque black pixels, so the soft edges of a glyph are left out.
  static int32_t OpaquePixels(IBitmap32* B) {
    int32_t n = 0;
    for (TColor32 c : PixelsOf(B)) n += AlphaComponent(c) == 255 && (c & 0xFFFFFF) == 0;
    return n;
  }
  // Sets times directly, so the tests of newer and older files need no waiting and do not depend
  // on how finely the disk stores time.
  static void SetFileTime(const std::string& Name, std::filesystem::file_time_type T) {
    std::filesystem::last_write_time(Name, T);
  }
};

TEST_F(ToolboxPresetTest, PlaceholdersAreSharedPerClassAndSizeAndShowTheirGlyph) {
  Ref<TFileBasedWithThumbnailToolboxPreset> a(New<TFileBasedWithThumbnailToolboxPreset>());
  Ref<TFileBasedWithThumbnailToolboxPreset> b(New<TFileBasedWithThumbnailToolboxPreset>());
  Ref<IBitmap32> wait = a->GetSimpleThumbnail(64, 48);
  ASSERT_TRUE(wait);
  EXPECT_EQ(wait->GetWidth(), 64);
  EXPECT_EQ(wait->GetHeight(), 48);
  // Compares addresses, not pixels: the second preset must get the very same bitmap.
  EXPECT_EQ(b->GetSimpleThumbnail(64, 48).get(), wait.get()) << "two presets of a class share the hourglass";
  EXPECT_GT(OpaquePixels(wait.get()), 50) << "a black glyph is drawn";
  EXPECT_EQ(AlphaComponent(wait->GetPixel(0, 0)), 0) << "on a transparent ground";
  // Centred: the glyph's pixels balance around the middle column within a few pixels.
  int64_t sumX = 0, n = 0;
  // Takes the mean column of the clearly visible pixels. The columns run from 0 to 63, so the
  // middle is 31.5; the tolerance of 4 allows for a glyph that is not quite symmetrical.
  for (int32_t y = 0; y < 48; ++y)
    for (int32_t x = 0; x < 64; ++x)
      if (AlphaComponent(wait->GetPixel(x, y)) > 128) sumX += x, ++n;
  ASSERT_GT(n, 0);
  EXPECT_NEAR(static_cast<double>(sumX) / n, 31.5, 4.0);

  Ref<IBitmap32> error = a->GetErrorThumbnail(64, 48);
  EXPECT_NE(PixelsOf(error.get()), PixelsOf(wait.get())) << "the cross differs from the hourglass";
  EXPECT_EQ(a->GetErrorThumbnail(64, 48).get(), error.get());
  EXPECT_NE(a->GetWaitThumbnail(32, 24).get(), wait.get()) << "another size is another picture";
  // The size is the same as before, so the class alone must make the difference.
  Ref<TCountingPreset> other = Counting("x");
  EXPECT_NE(other->GetWaitThumbnail(64, 48).get(), wait.get()) << "another class is another picture";
}

TEST_F(ToolboxPresetTest, RenderingFitsThePictureBesideThePresetOrShowsTheCross) {
  const std::string ini = Touch("p/Gold.ini");
  Ref<IBitmap32> png = NewPicture(200, 100, 0xFF336699u);
  // The picture beside a preset is its name with ".png": a real PNG through the decoders.
  ASSERT_TRUE(WritePng(FDir / "p/Gold.png", png.get()));
  Ref<TFileBasedWithThumbnailToolboxPreset> p(New<TFileBasedWithThumbnailToolboxPreset>());
  p->SetFilename(ini);
  EXPECT_EQ(p->GetPictureFilename(), FDir / "p/Gold.png");
  // 200 x 100 into 64 x 48 allows the factors 0.32 and 0.48. The smaller one gives 64 x 32, and
  // the bitmap is left at that size without a margin.
  p->CreateComplexThumbnail(64, 48, nullptr);
  Ref<IBitmap32> shown = p->GetSimpleThumbnail(64, 48);
  ASSERT_TRUE(shown);
  EXPECT_EQ(shown->GetWidth(), 64);
  EXPECT_EQ(shown->GetHeight(), 32) << "proportions kept, not centred";
  // Once a rendered picture exists, the simple thumbnail is that same object and no longer the
  // hourglass.
  EXPECT_EQ(shown.get(), p->GetComplexThumbnail().get());
  EXPECT_TRUE(p->GetComplexThumbnailGenerated());

  Ref<TFileBasedWithThumbnailToolboxPreset> missing(New<TFileBasedWithThumbnailToolboxPreset>());
  missing->SetFilename(FDir / "p/None.ini");
  EXPECT_EQ(PixelsOf(missing->GetSimpleThumbnail(64, 48).get()), PixelsOf(missing->GetWaitThumbnail(64, 48).get()));
  missing->CreateComplexThumbnail(64, 48, nullptr);
  EXPECT_FALSE(missing->GetComplexThumbnail());
  // The flag says that rendering was tried, not that it succeeded. True together with no picture
  // means failure, and that is how the cross is told apart from the hourglass shown before.
  EXPECT_TRUE(missing->GetComplexThumbnailGenerated());
  EXPECT_EQ(missing->GetSimpleThumbnail(64, 48).get(), missing->GetErrorThumbnail(64, 48).get())
      << "rendering was tried and gave nothing: the cross";
}

TEST_F(ToolboxPresetTest, TheCacheFileIsNamedByClassAndFileAndReusedWhileCurrent) {
  const std::string file = Touch("e/Sonne.BitmapFX");
  Ref<TCountingPreset> p = Counting(file);
  const std::string dir = p->GetThumbnailCacheDir();
  EXPECT_EQ(dir, FDir.Dir("data") + "Kelvaron/Quillborne4/ToolboxThumbCache/");
  // The class name goes into the hash along with the full path, so two preset classes showing the
  // same file do not share a cache file.
  EXPECT_EQ(p->GetThumbnailCacheFilename(), dir + MD5HexOfString("TCountingPreset" + file) + ".bmp");
  EXPECT_EQ(MD5HexOfString("TCountingPreset" + file).size(), 32u);

  // Makes the picture exactly 64 x 48, so its size cannot be the reason for a later rendering.
  p->Square = false;
  p->CreateComplexThumbnail(64, 48, nullptr);
  EXPECT_EQ(p->Renders, 1);
  ASSERT_TRUE(std::filesystem::exists(p->GetThumbnailCacheFilename()));
  p->CreateComplexThumbnail(64, 48, nullptr);
  EXPECT_EQ(p->Renders, 1) << "made once";

  // A new preset of the same file takes the cache file (the same pixels).
  Ref<TCountingPreset> again = Counting(file);
  again->CreateComplexThumbnail(64, 48, nullptr);
  // The count stays at 0 because the picture was read from disk. The pixel comparison below also
  // shows that the cache format loses nothing, not even the last bit of the colour.
  EXPECT_EQ(again->Renders, 0);
  ASSERT_TRUE(again->GetComplexThumbnail());
  EXPECT_EQ(PixelsOf(again->GetComplexThumbnail().get()), PixelsOf(p->GetComplexThumbnail().get()));

  // A preset file newer than its cache file is rendered again and the cache replaced.
  const auto cacheTime = std::filesystem::last_write_time(p->GetThumbnailCacheFilename());
  // Five seconds newer than the cache file, which makes that file out of date.
  SetFileTime(file, cacheTime + std::chrono::seconds(5));
  Ref<TCountingPreset> newer = Counting(file);
  newer->Square = false;
  // Starts the count at 7, so the new picture has the colour of the eighth rendering and cannot be
  // mistaken for the first one, which is still in the cache file at this point.
  newer->Renders = 7;
  newer->CreateComplexThumbnail(64, 48, nullptr);
  EXPECT_EQ(newer->Renders, 8);
  EXPECT_GE(std::filesystem::last_write_time(p->GetThumbnailCacheFilename()), cacheTime);
  Ref<IBitmap32> reread = CreateInterfaceOf<IBitmap32>();
  // Reads the file directly and not through a preset, so the check is on what was written to disk.
  reread->LoadFromFile(p->GetThumbnailCacheFilename());
  EXPECT_EQ(reread->GetPixel(0, 0), 0xFF000008u) << "the cache file holds the new picture";

  // A damaged cache file is ignored and rendered again.
  std::ofstream(p->GetThumbnailCacheFilename(), std::ios::trunc) << "BM broken";
  // Puts the preset file well before the cache file, so age is no reason to render again and the
  // damage alone must be.
  SetFileTime(file, cacheTime - std::chrono::seconds(50));
  Ref<TCountingPreset> damaged = Counting(file);
  damaged->Square = false;
  damaged->CreateComplexThumbnail(64, 48, nullptr);
  EXPECT_EQ(damaged->Renders, 1);
}

TEST_F(ToolboxPresetTest, ACachedPictureCountsOnlyAtTheRequestedOrItsFittedSize) {
  const std::string file = Touch("e/Quadrat.BitmapFX");
  Ref<TCountingPreset> p = Counting(file);
  p->CreateComplexThumbnail(64, 64, nullptr);  // a square picture of 64 x 64 in the cache
  EXPECT_EQ(p->Renders, 1);
  Ref<TCountingPreset> asked = Counting(file);
  // Finds the 64 x 64 picture unsuitable, renders 48 x 48 and saves that in its place. The next
  // preset depends on this: it finds the new file and does not render.
  asked->CreateComplexThumbnail(64, 48, nullptr);
  EXPECT_EQ(asked->Renders, 1) << "64 x 64 is not the fitted size (48 x 48) of 64 x 48";
  Ref<TCountingPreset> fitted = Counting(file);
  fitted->CreateComplexThumbnail(64, 48, nullptr);
  EXPECT_EQ(fitted->Renders, 0) << "the 48 x 48 picture now cached fits 64 x 48";

  struct Case {
    int32_t W, H, BW, BH;
    bool Valid;
  } cases[] = {{64, 48, 64, 48, true}, {64, 48, 48, 48, true}, {64, 48, 64, 64, false},
               {64, 48, 64, 32, true}, {64, 48, 60, 30, false}, {64, 48, 32, 48, true}};
  // A picture is accepted if it fits into the requested area and fills at least one side. 64 x 32
  // fills the width and 32 x 48 the height; 60 x 30 fills neither, and 64 x 64 is too high for 48.
  Ref<TToolBoxPreset> base(New<TToolBoxPreset>());
  // No picture also counts as valid, so a true result does not mean that there is one.
  EXPECT_TRUE(base->IsThumbnailValid(64, 48, nullptr));
  for (const Case& c : cases) {
    Ref<IBitmap32> b = NewPicture(c.BW, c.BH);
    EXPECT_EQ(base->IsThumbnailValid(c.W, c.H, b.get()), c.Valid) << c.BW << " x " << c.BH;
  }
}

TEST_F(ToolboxPresetTest, InvalidatingKeepsTheOldPictureUntilTheNextOne) {
  Ref<TCountingPreset> p = Counting(Touch("e/Alt.BitmapFX"));
  p->CreateComplexThumbnail(40, 40, nullptr);
  Ref<IBitmap32> old = p->GetSimpleThumbnail(40, 40);
  // Clears the finished picture and the flag, but the picture on show stays, so a list does not
  // flicker back to the hourglass while the new one is made.
  p->InvalidateThumbnail();
  EXPECT_FALSE(p->GetComplexThumbnailGenerated());
  EXPECT_FALSE(p->GetComplexThumbnail());
  EXPECT_EQ(p->GetSimpleThumbnail(40, 40).get(), old.get()) << "not a placeholder";
  // The cache file is still current. Left in place, it would be loaded again and the count would
  // stay at 1.
  std::filesystem::remove(p->GetThumbnailCacheFilename());
  p->CreateComplexThumbnail(40, 40, nullptr);
  EXPECT_EQ(p->Renders, 2);
  // Comparing addresses is sound because the reference in old keeps the first bitmap alive, so its
  // memory cannot be reused for the new one.
  EXPECT_NE(p->GetSimpleThumbnail(40, 40).get(), old.get());
}

TEST_F(ToolboxPresetTest, AWorkerHandsTheCacheWriteToTheMainThreadAndPublishesThePictureWhole) {
  Ref<platform::TDispatcher> dispatcher(New<platform::TDispatcher>());
  // Registered before the worker starts, so that saving the thumbnail can find the way to the main
  // thread.
  GetInterfaceFactory()->RegisterSingleton(IMainThreadDispatcher::IID,
                                           static_cast<IMainThreadDispatcher*>(dispatcher.get()), HInstance());
  Ref<TCountingPreset> p = Counting(Touch("e/Thread.BitmapFX"));
  std::atomic<bool> done{false};
  std::thread worker([&] {
    p->CreateComplexThumbnail(32, 32, nullptr);
    done = true;
  });
  // The main thread keeps asking for the shown picture while the worker renders: it sees the
  // hourglass or the finished picture, never a half-made state.
  while (!done) {
    // Work handed over by the worker runs here, on this thread. Without this call the cache write
    // would not reach the main thread while the loop is running.
    dispatcher->ProcessPending();
    Ref<IBitmap32> shown = p->GetSimpleThumbnail(32, 32);
    ASSERT_TRUE(shown);
    // The flag is read first and the picture second. If the flag is set, the picture must already
    // be there, so the worker may not publish the flag ahead of it.
    if (p->GetComplexThumbnailGenerated()) {
      EXPECT_TRUE(p->GetComplexThumbnail());
    }
    std::this_thread::yield();
  }
  worker.join();
  // The registered singleton points to this test's dispatcher, so it is taken out before the
  // dispatcher goes away and later tests run without it.
  GetInterfaceFactory()->UnregisterInterface(IMainThreadDispatcher::IID);
  EXPECT_EQ(p->Writer, std::this_thread::get_id()) << "the disk write ran on the main thread";
  EXPECT_TRUE(std::filesystem::exists(p->GetThumbnailCacheFilename()));
  EXPECT_EQ(p->GetSimpleThumbnail(32, 32).get(), p->GetComplexThumbnail().get());
}

TEST_F(ToolboxPresetTest, SubCategoriesTranslateByKeyAndSortTheirChildren) {
  Ref<TToolBoxSubCategory> c(New<TToolBoxSubCategory>());
  c->SetText("Herz 2");
  // Plain letters stay, and other characters become an underscore and their decimal code: the
  // space is 32 and the digit 2 is 50. The umlaut below gives the single code 220, so characters
  // are counted and not the bytes of their encoding.
  EXPECT_EQ(c->GetTranslationKey(), "catHerz_32_50");
  c->SetText("Über");
  EXPECT_EQ(c->GetTranslationKey(), "cat_220ber");
  c->SetText("Herz 2");
  Ref<IStringList> lines(static_cast<IStringList*>(New<TInterfacedStringList>()));
  // A line already in the list shows that the category's own line is put at the front and not at
  // the end.
  lines->Add("earlier");
  c->GenerateTranslationStrings(lines.get());
  EXPECT_EQ(lines->Get(0), "catHerz_32_50=Herz 2");

  // The same key stands in two sections with different texts, so the result shows that just the
  // section for categories is searched.
  Owned<TSimpleTranslation> d = Dictionary({"[Other]", "catHerz_32_50=falsch", "[Categories]", "catHerz_32_50=Heart 2"});
  c->TranslateStrings(d.get());
  EXPECT_EQ(c->GetText(), "Heart 2");
  Owned<TSimpleTranslation> none = Dictionary({"[Categories]", "catX=Y"});
  c->TranslateStrings(none.get());
  EXPECT_EQ(c->GetText(), "Heart 2") << "no translation keeps the text";

  for (const char* name : {"b.ini", "C.ini", "a.ini"}) {
    Ref<TFileBasedToolboxPreset> p(New<TFileBasedToolboxPreset>());
    p->SetFilename(std::string("/x/") + name);
    c->CreateItems()->Add(static_cast<IToolboxPreset*>(p.get()));
  }
  Ref<TToolBoxSubCategory> inner(New<TToolBoxSubCategory>());
  inner->SetText("B");
  Ref<TFileBasedToolboxPreset> deep(New<TFileBasedToolboxPreset>());
  deep->SetFilename("/x/tief.ini");
  inner->CreateItems()->Add(static_cast<IToolboxPreset*>(deep.get()));
  c->GetItems()->Add(static_cast<IToolboxSubCategory*>(inner.get()));
  // Ordinal order places capitals before small letters, hence B and C.ini before a.ini. The inner
  // category was added last and moves to the front, taking its child along.
  c->Sort();
  EXPECT_EQ(TextShape(c->GetItems().get()), "B(tief.ini),C.ini,a.ini,b.ini")
      << "ordinal order of the texts; a moved sub-category keeps its children";
  Ref<IToolboxBaseDir> dir = Query<IToolboxBaseDir>(static_cast<IToolboxSubCategory*>(c.get()));
  ASSERT_TRUE(dir);
  dir->SetBaseDir("/m/");
  EXPECT_EQ(c->GetBaseDir(), "/m/");
  EXPECT_TRUE(Query<ITextReadOnly>(static_cast<IToolboxSubCategory*>(c.get())));
}

TEST_F(ToolboxPresetTest, FilePresetsNameTheirFileAndTranslateTheirTitle) {
  Ref<TFileBasedToolboxPreset> p(New<TFileBasedToolboxPreset>());
  const std::string file = Touch("f/Rahmen Gold.ini");
  p->SetFilename(file);
  EXPECT_EQ(p->GetText(), "Rahmen Gold");
  EXPECT_EQ(GetInterfaceText(static_cast<IToolboxPreset*>(p.get())), "Rahmen Gold");
  Ref<IFilename> names = Query<IFilename>(static_cast<IToolboxPreset*>(p.get()));
  ASSERT_TRUE(names);
  EXPECT_EQ(names->GetAllRawFilenames()->Get(0), file);
  EXPECT_EQ(names->GetAllFilenames()->Get(0), file);
  EXPECT_EQ(names->AcceptedFileCount(), 1);
  // The old name does not match this preset's file, so nothing may change. Callers can therefore
  // offer a renaming to all presets without checking first.
  names->ChangeFilename("/elsewhere.ini", "/new.ini");
  EXPECT_EQ(p->GetFilename(), file);
  names->ChangeFilename(file, "/new.ini");
  EXPECT_EQ(p->GetFilename(), "/new.ini");

  p->SetFilename(file);
  // The section is the file name with its extension. The preset is not told about the new
  // dictionary, so its text must be looked up when it is asked for.
  GetSimpleTranslation()->SetDictionary(
      std::make_shared<const TTextLines>(TTextLines{"[Rahmen Gold.ini]", "title=Golden frame"}), false);
  EXPECT_EQ(p->GetText(), "Golden frame");
  // Removing the dictionary brings back the text made from the file name, which shows that the
  // translated title was not stored in the preset.
  GetSimpleTranslation()->SetDictionary(nullptr, false);
  EXPECT_EQ(p->GetText(), "Rahmen Gold");
  EXPECT_FALSE(p->GetSimpleThumbnail(64, 48)) << "a plain file preset has no picture";
}

}  // namespace
}  // namespace qb::test::test_toolbox_presets
