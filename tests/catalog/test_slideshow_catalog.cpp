// The slideshow catalog: cell sizes, what a cell shows for each kind of thumbnail, labels of
// characters above the Basic Multilingual Plane, the thumbnail cache (hits, remade thumbnails,
// capacity, entries of freed nodes), live resizing on the program's clock and the drop rules for
// files, objects and effect presets.
#include <ft2build.h>
#include FT_FREETYPE_H

#include <QImage>
#include <QMimeData>
#include <QPixmap>
#include <QUrl>

#include <algorithm>
#include <climits>

#include "catalog/CatalogControlTestSupport.h"
#include "catalog/SlideShowCatalog.h"
#include "core/InterfaceFactory.h"
#include "core/ScopeGuard.h"
#include "document/DocumentIntf.h"
#include "document/ParallelSlideShowObject.h"
#include "document/SlideShow.h"
#include "editor/ClipboardFormats.h"
#include "effects/EffectToolboxPreset.h"
#include "objects/TextSlideShowObject.h"
#include "pictureobjects/MergeSlideShowObject.h"
#include "pictureobjects/PicSlideShowObject.h"
#include "pictureobjects/PictureIntf.h"
#include "platform/Dispatcher.h"
#include "platform/Fonts.h"
#include "platform/Threads.h"
#include "streams/pictures/ImageList.h"

namespace qb::test {
namespace {

// An object whose thumbnail the test controls: made or not, readable or not, its age and size,
// and the turn it is shown with.
class TThumbObject : public Implements<TSlideShowObject, IThumbnail, IOrientation> {
  QB_CLASS(TThumbObject, TSlideShowObject)
 public:
  bool Created = false;
  bool Readable = true;
  uint32_t Age = 0;
  int32_t Width = 40, Height = 20;
  int32_t Turn = 0;
  bool HasThumbnail() override { return true; }
  bool SaveThumbnailToStream(IKVFStream*) override { return false; }
  bool LoadThumbnailFromToStream(IKVFStream*) override { return false; }
  void FreeThumbnail() override {}
  Ref<IBitmap32> Thumbnail32Int(int32_t, int32_t) override {
    if (!Created || !Readable) return nullptr;
    Ref<IBitmap32> b = CreateInterfaceOf<IBitmap32>();
    b->SetSize(Width, Height);
    b->Clear(0xFF3060C0u);
    return b;
  }
  bool ThumbnailCreated() override { return Created; }
  uint32_t GetThumbnailAge() override { return Age; }
  bool CanCreateThumbnailThreadSave() override { return true; }
  bool IsThumbnailUpToDate(TSlideShowThumbnailInfo*) override { return true; }
  bool CreateThumbnail(TSlideShowThumbnailInfo*) override { return false; }
  void AssignThumbnail(IThumbnail*) override {}
  int32_t GetOrientationFinally() override { return Turn; }
};

// An object whose made thumbnail is decoded elsewhere: its job waits for the test's gate and
// makes what Thumbnail32Int would (in another colour).
class TDecodedElsewhere : public Implements<TThumbObject, IBackgroundThumbnail> {
  QB_CLASS(TDecodedElsewhere, TThumbObject)
 public:
  std::shared_ptr<Event> Gate = std::make_shared<Event>(true, false);
  int32_t Jobs = 0;
  TThumbnailJob ThumbnailDecodeJob() override {
    if (!Created) return {};
    ++Jobs;
    return [gate = Gate, readable = Readable, w = Width, h = Height]() -> Ref<IBitmap32> {
      gate->WaitFor();
      if (!readable) return nullptr;
      Ref<IBitmap32> b = CreateInterfaceOf<IBitmap32>();
      b->SetSize(w, h);
      b->Clear(0xFF20A040u);
      return b;
    };
  }
};

// An effect preset that accepts every target.
class TAcceptingPreset : public TIBitmapFXEffectToolboxPreset {
  QB_CLASS(TAcceptingPreset, TIBitmapFXEffectToolboxPreset)
 public:
  bool AcceptsTarget(IInterface* Target) override { return Target != nullptr; }
};

Ref<ISlideShowObject> AsObject(TSlideShowObject* O) { return Query<ISlideShowObject>(O->AsIInterface()); }

template <class T>
T* AddTo(TSlideShowObjectList* List, T* Object) {
  List->Add(Object);
  return Object;
}

TSlideShowObjectList* ChildrenOf(TSlideShowObject* O) {
  return Query<ICollection>(O->AsIInterface())->CreateCollection();
}

class SlideShowCatalogTest : public CatalogTest {
 protected:
  // Thumbnails 115 x 86, border 15, a 13-pixel font: cells of 145 x 134.
  static void Setup(TSlideShowCatalog& C, int32_t Width = 800, int32_t Height = 600) {
    C.Border = 15;
    C.Buffer()->Font().Height = -13;
    C.SetThumbnailSize(115, 86);
    Place(C, Width, Height);
  }
  static void Paint(TSlideShowCatalog& C) {
    C.InvalidateBuffer();
    C.PaintComplete();
  }
  static TSlideShowCatalogNode* NodeOf(TSlideShowCatalog& C, TSlideShowObject* O) {
    return C.FindNode(AsObject(O).get());
  }
};

TEST_F(SlideShowCatalogTest, CellSizesFollowThumbnailBorderAndFont) {
  struct Case {
    bool showFilenames;
    int32_t width, height;
  };
  for (const Case k : {Case{true, 145, 134}, Case{false, 145, 117}}) {
    TSlideShowCatalog c;
    c.Border = 15;
    c.ShowFilenames = k.showFilenames;
    c.Buffer()->Font().Height = -13;
    c.SetThumbnailSize(115, 86);
    EXPECT_EQ(c.NodeWidth(), k.width);
    EXPECT_EQ(c.NodeHeight(), k.height);
    EXPECT_EQ(c.ThumbnailCacheWidth(), k.width);
    EXPECT_EQ(c.ThumbnailCacheHeight(), k.height);
  }
  TSlideShowCatalog c;
  EXPECT_EQ(c.ThumbnailCacheObject()->GetMaxCount(), 100);
  EXPECT_EQ(c.ThumbnailCacheObject()->GetMaxBytes(), TSlideShowCatalog::kMaxCachedBytes);
  // The rows in sight and two more, but never fewer cells than the minimum.
  struct Size {
    int32_t width, height, columns, rows;
  };
  for (const Size k : {Size{600, 400, 4, 2}, Size{5000, 4000, 34, 29}}) {
    Setup(c, k.width, k.height);
    ASSERT_EQ(c.Columns(), k.columns);
    ASSERT_EQ(c.Rows(), k.rows);
    EXPECT_EQ(c.ThumbnailCacheObject()->GetMaxCount(), std::max((k.rows + 2) * k.columns, TSlideShowCatalog::kMinCachedCells))
        << k.width;
  }
}

TEST_F(SlideShowCatalogTest, EachCellShowsWhatItsObjectsThumbnailAllows) {
  Owned<TSlideShow> show(New<TSlideShow>());
  TSlideShowObjectList* list = show->Objects();
  auto* text = AddTo(list, New<TTextSlideShowObject>());
  text->SetText("Hallo");
  auto* loading = AddTo(list, New<TPicSlideShowObject>());
  loading->SetFilename("/nowhere/Urlaub.jpg");
  auto* broken = AddTo(list, New<TThumbObject>());
  broken->Created = true;
  broken->Readable = false;
  auto* made = AddTo(list, New<TThumbObject>());
  made->Created = true;
  {
    TSlideShowCatalog c;
    Setup(c);
    c.LoadObjects(list);
    Paint(c);
    struct Case {
      TSlideShowObject* object;
      int32_t state;
      std::string caption;
    };
    const Case cases[] = {{text, 2, "Hallo"}, {loading, 1, "Urlaub.jpg"}, {broken, 3, ""}, {made, 0, ""}};
    for (const Case& k : cases) {
      TSlideShowCatalogNode* n = NodeOf(c, k.object);
      ASSERT_NE(n, nullptr);
      EXPECT_EQ(n->PaintedState, k.state) << k.caption;
      EXPECT_EQ(c.CaptionOf(n), k.caption);
    }
    // The made thumbnail (40 x 20) fills the area keeping its ratio, centred; without a caption
    // the area is the whole cell inside the border (115 x 104).
    const TRect r = NodeOf(c, made)->PaintedPictureRect;
    EXPECT_EQ(r.Width(), 115);
    EXPECT_EQ(r.Height(), 58);
    const TRect cell = c.AbsoluteToRelative(c.NodeRect(NodeOf(c, made)));
    EXPECT_EQ(r.Left, cell.Left + 15);
    EXPECT_EQ(r.Top, cell.Top + 15 + (104 - 58) / 2);
    // With a caption the area ends above it: the loading cell's placeholder is 115 x 86 high
    // at most (134 - 30 - 17 = 87 rows for the area).
    EXPECT_EQ(NodeOf(c, loading)->PaintedPictureRect.Height(), 87);
    c.ShowFilenames = false;
    EXPECT_EQ(c.CaptionOf(NodeOf(c, text)), "");
  }
}

// A name with characters above the Basic Multilingual Plane (an emoji, a mathematical letter)
// labels its cell with each character's one glyph, as FreeType draws the whole character, not with
// two missing-glyph boxes for the halves of its UTF-16 pair.
TEST_F(SlideShowCatalogTest, ALabelDrawsACharacterAboveTheBasicPlaneAsOneGlyph) {
  const char* const font = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";  // has both characters
  platform::UseOnlyFontFiles({font});
  auto systemFonts = Finally([] { platform::UseSystemFonts(); });
  FT_Library library = nullptr;
  ASSERT_EQ(FT_Init_FreeType(&library), 0);
  auto freeLibrary = Finally([&] { FT_Done_FreeType(library); });
  FT_Face face = nullptr;
  ASSERT_EQ(FT_New_Face(library, font, 0, &face), 0);
  ASSERT_EQ(FT_Set_Pixel_Sizes(face, 0, 13), 0);  // the catalog's 13-pixel font
  struct Case {
    const char* name;
    char32_t character;
  };
  for (const Case k : {Case{"\xF0\x9F\x98\x80", U'\U0001F600'}, Case{"\xF0\x9D\x94\xB8", U'\U0001D538'}}) {
    ASSERT_NE(FT_Get_Char_Index(face, k.character), 0u)
        << "the test font lacks U+" << std::hex << uint32_t(k.character);
    ASSERT_EQ(FT_Load_Char(face, k.character, FT_LOAD_RENDER), 0);
    const int32_t glyphWidth = int32_t(face->glyph->bitmap.width), glyphHeight = int32_t(face->glyph->bitmap.rows);
    Owned<TSlideShow> show(New<TSlideShow>());
    auto* picture = AddTo(show->Objects(), New<TPicSlideShowObject>());
    picture->SetFilename(std::string("/nowhere/") + k.name);
    TSlideShowCatalog c;
    Setup(c);
    c.LoadObjects(show->Objects());
    Paint(c);
    TSlideShowCatalogNode* n = NodeOf(c, picture);
    ASSERT_NE(n, nullptr);
    ASSERT_EQ(c.CaptionOf(n), k.name);
    // The label's ink: the pixels below the picture that differ from the cell's background.
    const TRect cell = c.AbsoluteToRelative(c.NodeRect(n));
    const int32_t top = n->PaintedPictureRect.Bottom + 7, left = cell.Left + c.Border,
                  right = cell.Right - c.Border - 1;
    const TColor32 background = c.Buffer()->GetPixel(left, top);
    int32_t inkLeft = INT32_MAX, inkRight = INT32_MIN, inkTop = INT32_MAX, inkBottom = INT32_MIN;
    for (int32_t y = top; y < cell.Bottom; ++y)
      for (int32_t x = left; x < right; ++x)
        if (c.Buffer()->GetPixel(x, y) != background) {
          inkLeft = std::min(inkLeft, x), inkRight = std::max(inkRight, x + 1);
          inkTop = std::min(inkTop, y), inkBottom = std::max(inkBottom, y + 1);
        }
    ASSERT_LT(inkLeft, inkRight) << "no label drawn";
    EXPECT_NEAR(inkRight - inkLeft, glyphWidth, 1) << k.name;
    EXPECT_NEAR(inkBottom - inkTop, glyphHeight, 1) << k.name;
  }
  FT_Done_Face(face);
}

// On a screen with more than one pixel per unit (the test program run again with QT_SCALE_FACTOR=2
// and 1.5) a cell's class glyph, its tree button and the disabled sign are left out of the buffer
// and drawn over it at the screen's pixels from their pictures drawn twice as fine, in their
// places in units; at one pixel per unit they are drawn into the buffer as ever.
TEST_F(SlideShowCatalogTest, GlyphsAndButtonsAreDrawnAtTheScreensPixels) {
  auto solid = [](int32_t Size, TColor32 Colour) {
    Ref<IBitmap32> b = CreateInterfaceOf<IBitmap32>();
    b->SetSize(Size, Size);
    b->Clear(Colour);
    b->SetDrawMode(dmBlend);
    return b;
  };
  // The text class's glyph red, its finer twin blue (kept in the program's list for the test).
  Ref<IBaseImageList> images = TryCreateInterfaceOf<IBaseImageList>();
  ASSERT_TRUE(images);
  const std::string glyph = TTextSlideShowObject::StaticClass().ClassName() + "Glyph",
                    fineGlyph = glyph + FinePictureSuffix;
  Ref<IBitmap32> keptPlain = images->GetImage(glyph), keptFine = images->GetImage(fineGlyph);
  auto restore = Finally([&] {
    for (const auto& [name, kept] : {std::pair{glyph, keptPlain}, std::pair{fineGlyph, keptFine}})
      if (kept)
        images->AddImage(kept, name);
      else
        images->Remove(name);
  });
  images->AddImage(solid(16, 0xFFFF0000u), glyph);
  images->AddImage(solid(32, 0xFF0000FFu), fineGlyph);

  Owned<TSlideShow> show(New<TSlideShow>());
  auto* text = AddTo(show->Objects(), New<TTextSlideShowObject>());
  auto* disabled = AddTo(show->Objects(), New<TTextSlideShowObject>());
  disabled->SetEnabled(false);
  auto* chapter = AddTo(show->Objects(), New<TParallelSlideShowObject>());
  AddTo(ChildrenOf(chapter), New<TTextSlideShowObject>());
  TSlideShowCatalog c;
  Setup(c);
  // The tree button green (finer: cyan), the disabled sign yellow (finer: magenta).
  c.ButtonExpand = solid(16, 0xFF00FF00u);
  c.ButtonExpandFine = solid(32, 0xFF00FFFFu);
  c.DisabledCheck = solid(16, 0xFFFFFF00u);
  c.DisabledCheckFine = solid(32, 0xFFFF00FFu);
  c.LoadObjects(show->Objects());
  Paint(c);
  const qreal ratio = c.devicePixelRatioF();
  const bool fine = ratio > 1.0;
  const QImage shot = c.grab().toImage();
  ASSERT_EQ(shot.width(), qRound(c.width() * ratio));
  auto centre = [](const TRect& R) { return TPoint{(R.Left + R.Right) / 2, (R.Top + R.Bottom) / 2}; };
  auto button = [&](TSlideShowObject* O) {
    const TPoint p = c.GetButtonPos(NodeOf(c, O), c.AbsoluteToRelative(c.NodeRect(NodeOf(c, O))));
    return TRect{p.X, p.Y, p.X + 16, p.Y + 16};
  };
  const struct {
    const char* What;
    TRect Place;  // in units
    QRgb Plain, Finer;
  } cases[] = {{"glyph", NodeOf(c, text)->PaintedPictureRect, qRgb(255, 0, 0), qRgb(0, 0, 255)},
               {"disabled sign", button(disabled), qRgb(255, 255, 0), qRgb(255, 0, 255)},
               {"tree button", button(chapter), qRgb(0, 255, 0), qRgb(0, 255, 255)}};
  for (const auto& k : cases) {
    SCOPED_TRACE(std::string(k.What) + " at ratio " + std::to_string(ratio));
    const TPoint p = centre(k.Place);
    EXPECT_EQ(shot.pixel(int((p.X + 0.5) * ratio), int((p.Y + 0.5) * ratio)) | 0xFF000000u, fine ? k.Finer : k.Plain);
    EXPECT_EQ(c.Buffer()->GetPixel(p.X, p.Y) == (k.Plain | 0xFF000000u), !fine) << "in the buffer";
    const std::vector<TFinePicture> kept = c.FinePictures();
    EXPECT_EQ(std::count_if(kept.begin(), kept.end(),
                            [&](const TFinePicture& F) {
                              return F.Rect == QRect(k.Place.Left, k.Place.Top, k.Place.Width(), k.Place.Height());
                            }),
              fine ? 1 : 0);
  }
}

TEST_F(SlideShowCatalogTest, ThumbnailsAreTurnedAsTheirObjectsAreShown) {
  Owned<TSlideShow> show(New<TSlideShow>());
  auto* upright = AddTo(show->Objects(), New<TThumbObject>());
  auto* turned = AddTo(show->Objects(), New<TThumbObject>());
  upright->Created = turned->Created = true;
  turned->Turn = 3;  // a quarter turn
  TSlideShowCatalog c;
  Setup(c);
  c.LoadObjects(show->Objects());
  Paint(c);
  const TRect a = NodeOf(c, upright)->PaintedPictureRect, b = NodeOf(c, turned)->PaintedPictureRect;
  EXPECT_GT(a.Width(), a.Height());
  EXPECT_LT(b.Width(), b.Height());
}

TEST_F(SlideShowCatalogTest, CachedThumbnailsServeUntilTheObjectRemakesIt) {
  Owned<TSlideShow> show(New<TSlideShow>());
  auto* o = AddTo(show->Objects(), New<TThumbObject>());
  o->Created = true;
  o->Age = static_cast<uint32_t>(Clock.NowMilliseconds());
  TSlideShowCatalog c;
  Setup(c);
  c.LoadObjects(show->Objects());
  struct Step {
    int64_t advance;
    uint32_t ageDelta;  // added to the age before painting
    bool fromCache;
  };
  // A remade thumbnail (greater age) replaces the cached one; a thumbnail that is gone too.
  const Step steps[] = {{0, 0, false}, {10, 0, true}, {10, 5, false}, {10, 0, true}};
  for (const Step& s : steps) {
    Clock.AdvanceMs(s.advance);
    o->Age += s.ageDelta;
    Paint(c);
    EXPECT_EQ(NodeOf(c, o)->PaintedFromCache, s.fromCache);
  }
  o->Created = false;
  Paint(c);
  EXPECT_FALSE(NodeOf(c, o)->PaintedFromCache);
  EXPECT_EQ(NodeOf(c, o)->PaintedState, 1);
}

TEST_F(SlideShowCatalogTest, AFreedNodeTakesItsObjectsPicturesOutOfTheCache) {
  Owned<TSlideShow> show(New<TSlideShow>());
  auto* o = AddTo(show->Objects(), New<TThumbObject>());
  o->Created = true;
  TSlideShowCatalog c;
  Setup(c);
  c.LoadObjects(show->Objects());
  Paint(c);
  const std::string key = c.CacheKey(AsObject(o).get(), false);
  ASSERT_GE(c.ThumbnailCache()->IndexOf(key), 0);
  // Entries of the object at an older cell size go too: an object made later at the same
  // address must never be shown this picture.
  c.ThumbnailCacheObject()->AddImage(CreateInterfaceOf<IBitmap32>(),
                                     std::to_string(reinterpret_cast<uintptr_t>(AsObject(o).get())) + "_90_80");
  c.DeleteNode(NodeOf(c, o));
  EXPECT_EQ(c.ThumbnailCache()->IndexOf(key), -1);
  EXPECT_EQ(Query<IImageListInfo>(c.ThumbnailCache().get())->ImageCount(), 0);
}

TEST_F(SlideShowCatalogTest, TheCacheDropsTheLeastRecentlyReadPictureFirst) {
  Ref<IImageList> cache(static_cast<IImageList*>(static_cast<IBaseImageList*>(New<TThumbnailCache>())));
  Query<IThumbnailCacheLimits>(cache.get())->SetMaxCount(3);
  for (const char* n : {"a", "b", "c"}) cache->AddImage(CreateInterfaceOf<IBitmap32>(), n);
  ASSERT_TRUE(cache->GetImage("a"));  // "b" is now the least recently used
  cache->AddImage(CreateInterfaceOf<IBitmap32>(), "d");
  EXPECT_EQ(cache->IndexOf("b"), -1);
  for (const char* n : {"a", "c", "d"}) EXPECT_GE(cache->IndexOf(n), 0) << n;
  EXPECT_EQ(Query<IThumbnailCacheLimits>(cache.get())->GetMaxLifeLength(), 59000);
}

TEST_F(SlideShowCatalogTest, TheCacheStaysWithinItsBytesKeepingTheNewestPicture) {
  auto* c = New<TThumbnailCache>();
  Ref<IImageList> cache(static_cast<IImageList*>(static_cast<IBaseImageList*>(c)));
  c->SetMaxBytes(3 * 10 * 10 * 4);
  auto picture = [](int32_t Side) {
    Ref<IBitmap32> b = CreateInterfaceOf<IBitmap32>();
    b->SetSize(Side, Side);
    return b;
  };
  struct Step {
    const char* name;
    int32_t side;
    std::vector<const char*> kept;
  };
  const Step steps[] = {
      {"a", 10, {"a"}},
      {"b", 10, {"a", "b"}},
      {"c", 10, {"a", "b", "c"}},
      {"d", 10, {"b", "c", "d"}},  // over the bytes: the least recently used goes
      {"big", 40, {"big"}},        // larger than the limit alone: it stays, everything else goes
      {"e", 10, {"e"}},
  };
  for (const Step& s : steps) {
    cache->AddImage(picture(s.side), s.name);
    EXPECT_EQ(Query<IImageListInfo>(cache.get())->ImageCount(), static_cast<int32_t>(s.kept.size())) << s.name;
    for (const char* k : s.kept) EXPECT_GE(cache->IndexOf(k), 0) << s.name << ": " << k;
  }
  EXPECT_EQ(c->Bytes(), 10 * 10 * 4);
}

TEST_F(SlideShowCatalogTest, ThumbnailsDecodedElsewhereShowAnEmptyFrameUntilTheyArrive) {
  Owned<TSlideShow> show(New<TSlideShow>());
  auto* upright = AddTo(show->Objects(), New<TDecodedElsewhere>());
  auto* turned = AddTo(show->Objects(), New<TDecodedElsewhere>());
  auto* unreadable = AddTo(show->Objects(), New<TDecodedElsewhere>());
  auto* notMade = AddTo(show->Objects(), New<TDecodedElsewhere>());
  upright->Created = turned->Created = unreadable->Created = true;
  turned->Turn = 3;
  unreadable->Readable = false;
  // The same cells drawn as they paint, for the rectangles.
  TSlideShowCatalog painted;
  painted.SetDecodeInBackground(false);
  Setup(painted);
  painted.LoadObjects(show->Objects());
  Paint(painted);

  TSlideShowCatalog c;
  c.SetDecodeInBackground(true);
  Setup(c);
  c.LoadObjects(show->Objects());
  for (int round = 0; round < 2; ++round) {
    Paint(c);
    for (TDecodedElsewhere* o : {upright, turned, unreadable}) {
      EXPECT_EQ(NodeOf(c, o)->PaintedState, 4) << round;
      EXPECT_EQ(o->Jobs, 1) << round;  // asked once, however often the cell paints
    }
    EXPECT_EQ(NodeOf(c, notMade)->PaintedState, 1);
    EXPECT_EQ(c.PendingThumbnailDecodes(), 3);
  }
  for (TDecodedElsewhere* o : {upright, turned, unreadable}) o->Gate->SetEvent();
  c.WaitForThumbnailDecoder();
  platform::GetDispatcher()->ProcessPending();
  EXPECT_EQ(c.PendingThumbnailDecodes(), 0);
  Paint(c);
  for (TDecodedElsewhere* o : {upright, turned}) {
    TSlideShowCatalogNode* n = NodeOf(c, o);
    EXPECT_EQ(n->PaintedState, 0);
    EXPECT_TRUE(n->PaintedFromCache);
    EXPECT_EQ(n->PaintedPictureRect, NodeOf(painted, o)->PaintedPictureRect);
  }
  const TRect b = NodeOf(c, turned)->PaintedPictureRect;
  EXPECT_LT(b.Width(), b.Height());
  // What does not decode there is decoded as the cell paints: shown as unusable.
  EXPECT_EQ(NodeOf(c, unreadable)->PaintedState, 3);
  EXPECT_EQ(unreadable->Jobs, 1);
}

TEST_F(SlideShowCatalogTest, TheDecodingOfAFreedNodesObjectIsDroppedWhenItArrives) {
  Owned<TSlideShow> show(New<TSlideShow>());
  auto* kept = AddTo(show->Objects(), New<TDecodedElsewhere>());
  auto* freed = AddTo(show->Objects(), New<TDecodedElsewhere>());
  kept->Created = freed->Created = true;
  TSlideShowCatalog c;
  c.SetDecodeInBackground(true);
  Setup(c);
  c.LoadObjects(show->Objects());
  Paint(c);
  const std::string freedKey = c.CacheKey(AsObject(freed).get(), false);
  ASSERT_EQ(c.PendingThumbnailDecodes(), 2);
  c.DeleteNode(NodeOf(c, freed));
  EXPECT_EQ(c.PendingThumbnailDecodes(), 1);
  kept->Gate->SetEvent();
  freed->Gate->SetEvent();
  c.WaitForThumbnailDecoder();
  platform::GetDispatcher()->ProcessPending();
  EXPECT_EQ(c.ThumbnailCache()->IndexOf(freedKey), -1);
  EXPECT_GE(c.ThumbnailCache()->IndexOf(c.CacheKey(AsObject(kept).get(), false)), 0);
}

TEST_F(SlideShowCatalogTest, LiveResizingAppliesTheSizeOnceASecondAndAtTheEnd) {
  TSlideShowCatalog c;
  Setup(c);
  struct Step {
    int64_t at;         // ms after the start
    int32_t thumbnail;  // > 0: the size bar moves to this width (height 3/4 of it)
    bool fires;         // the delayed timer fires when checked at this time
    int32_t cacheWidth;
  };
  const Step steps[] = {
      {0, 60, false, 145},  {600, 70, false, 145}, {999, 0, false, 145}, {1000, 0, true, 100},
      {1500, 80, false, 100}, {2400, 90, false, 100}, {2499, 0, false, 100}, {2500, 0, true, 120},
      {4000, 0, false, 120},
  };
  const int64_t start = Clock.NowMilliseconds();
  for (const Step& s : steps) {
    Clock.SetMs(start + s.at);
    if (s.thumbnail > 0) c.ResizeDelayed(s.thumbnail, s.thumbnail * 3 / 4);
    EXPECT_EQ(c.CheckDelayTimer(), s.fires) << "at " << s.at;
    EXPECT_EQ(c.ThumbnailCacheWidth(), s.cacheWidth) << "at " << s.at;
  }
  EXPECT_EQ(c.NodeWidth(), 120);
}

TEST_F(SlideShowCatalogTest, DropRulesDependOnWhatIsDraggedAndWhere) {
  Owned<TSlideShow> show(New<TSlideShow>());
  TSlideShowObjectList* list = show->Objects();
  auto* pic1 = AddTo(list, New<TPicSlideShowObject>());
  pic1->SetFilename("/nowhere/eins.jpg");
  auto* pic2 = AddTo(list, New<TPicSlideShowObject>());
  pic2->SetFilename("/nowhere/zwei.jpg");
  auto* collage = AddTo(list, New<TMergeSlideShowObject>());
  auto* inCollage = AddTo(ChildrenOf(collage), New<TPicSlideShowObject>());
  inCollage->SetFilename("/nowhere/drei.jpg");
  auto* chapter = AddTo(list, New<TParallelSlideShowObject>());
  AddTo(ChildrenOf(chapter), New<TPicSlideShowObject>())->SetFilename("/nowhere/vier.jpg");
  Ref<IBitmapFXEffectToolboxPreset> preset(New<TAcceptingPreset>());
  RegisterSlideShowClipboardFormats();

  enum Kind { Files, OwnObjects, EffectPreset };
  struct Case {
    const char* name;
    Kind kind;
    std::vector<TSlideShowObject*> dragged;
    TSlideShowObject* target;
    double fx;
    controls::TShiftState shift;
    TVirtualTreeDataAttachMode expected;
  };
  const Case cases[] = {
      {"file on the middle of a picture", Files, {}, pic1, 0.5, 0, amNoWhere},
      {"file on the left quarter", Files, {}, pic1, 0.1, 0, amInsertBefore},
      {"file on the right quarter", Files, {}, pic1, 0.9, 0, amInsertAfter},
      {"file into a collage", Files, {}, collage, 0.5, 0, amAddChildLast},
      {"chapter into a collage", OwnObjects, {chapter}, collage, 0.5, 0, amNoWhere},
      {"chapter before the collage", OwnObjects, {chapter}, collage, 0.1, 0, amInsertBefore},
      {"chapter after the collage", OwnObjects, {chapter}, collage, 0.9, 0, amNoWhere},
      {"picture into a collage", OwnObjects, {pic1}, collage, 0.5, 0, amAddChildLast},
      {"node onto itself", OwnObjects, {pic2}, pic2, 0.1, 0, amNoWhere},
      {"node onto itself with Ctrl", OwnObjects, {pic2}, pic2, 0.1, controls::ssCtrl, amInsertBefore},
      {"node onto its descendant", OwnObjects, {collage}, inCollage, 0.1, 0, amNoWhere},
      {"node onto its descendant with Ctrl", OwnObjects, {collage}, inCollage, 0.1, controls::ssCtrl, amInsertBefore},
      {"effect preset on the middle", EffectPreset, {}, pic1, 0.5, 0, amApply},
      {"effect preset on the edge", EffectPreset, {}, pic1, 0.1, 0, amNoWhere},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TSlideShowCatalog c;
    Setup(c);
    c.LoadObjects(list);
    c.SetExpanded(NodeOf(c, collage), true);
    TSlideShowMimeData data;
    if (k.kind == Files) data.setUrls({QUrl::fromLocalFile("/tmp/neu.jpg")});
    if (k.kind == OwnObjects) {
      std::vector<Ref<ISlideShowObject>> refs;
      for (TSlideShowObject* o : k.dragged) refs.push_back(AsObject(o));
      SetObjectRefsMime(&data, refs);
      InternalTreeDrag() = true;
      c.InstanceStartedDrag = true;
    }
    if (k.kind == EffectPreset) {
      Owned<TToolBoxPresetClipboardFormat> format(New<TToolBoxPresetClipboardFormat>());
      format->SetPreset(preset.get());
      ASSERT_TRUE(format->SetData(&data));
    }
    const TPoint at = At(c, NodeOf(c, k.target), k.fx);
    int32_t effect = 0;
    c.DoDragEnter(&data, k.kind == OwnObjects, k.shift, at, effect);
    c.DoDragOver(k.shift, at, effect);
    EXPECT_EQ(c.DropTargedNode(), NodeOf(c, k.target));
    EXPECT_EQ(c.DropTargetNodeAttachMode(), k.expected);
    if (k.expected == amApply) {
      EXPECT_EQ(effect, DROPEFFECT_COPY);
    }
    if (k.expected == amNoWhere) {
      EXPECT_EQ(effect, DROPEFFECT_NONE);
    }
    c.DoDragLeave();
    InternalTreeDrag() = false;
  }
}

TEST_F(SlideShowCatalogTest, DragDataNamesTheSelectedObjectsOnce) {
  RegisterSlideShowClipboardFormats();
  Owned<TSlideShow> show(New<TSlideShow>());
  TSlideShowObjectList* list = show->Objects();
  const std::string pictures = std::string(QB_TEST_DATA_DIR) + "/pictures/";
  auto* pic = AddTo(list, New<TPicSlideShowObject>());
  pic->SetFilename(pictures + "picture_still.png");
  auto* collage = AddTo(list, New<TMergeSlideShowObject>());
  AddTo(ChildrenOf(collage), New<TPicSlideShowObject>())->SetFilename(pictures + "picture_pan.png");
  TSlideShowCatalog c;
  Setup(c);
  c.LoadObjects(list);
  c.SetExpanded(NodeOf(c, collage), true);
  c.SelectAll();  // the collage's child is selected too, but travels inside the collage
  c.FSlideShow = show.get();
  TSlideShowMimeData data;
  EXPECT_GT(c.PrepareDragData(&data), 2);
  c.ClearDragData();  // the program's own data object holds the references by itself
  const auto refs = GetObjectRefsMime(&data);
  ASSERT_EQ(refs.size(), 2u);
  EXPECT_EQ(refs[0], AsObject(pic).get());
  EXPECT_EQ(refs[1], AsObject(collage).get());
  QStringList files;
  for (const QUrl& u : data.urls()) files << u.fileName();
  EXPECT_EQ(files, (QStringList{"picture_still.png", "picture_pan.png"}));

  // A drop target of the editor reads the same data as this program's own, with every adapter.
  Owned<TSlideShowDragDropInfoCache> cache(New<TSlideShowDragDropInfoCache>());
  cache->SetDataObject(&data);
  EXPECT_TRUE(cache->IsSameApp());
  auto* refFormat = dynamic_cast<TSlideShowObjectRefDataFormat*>(cache->FindAdapter(CF_SLIDESHOWOBJECTREFLIST()));
  ASSERT_NE(refFormat, nullptr);
  Owned<TSlideShowObjectList> dropped(refFormat->GetObjects());
  ASSERT_EQ(dropped->Count(), 2);
  EXPECT_EQ((*dropped)[0], pic);
  auto* pointer = dynamic_cast<TSlideShowPointerDataFormat*>(cache->FindAdapter(CF_SLIDESHOWPOINTER()));
  ASSERT_NE(pointer, nullptr);
  EXPECT_EQ(pointer->GetSlideShow(), show.get());
  EXPECT_NE(cache->FindAdapter(CF_FILELIST), nullptr);
  cache->Clear();

  // Damaged or foreign reference data names no object.
  const uint64_t unknownId = 0x7FFFFFFFFFFFull;
  const struct {
    const char* name;
    QByteArray bytes;
  } broken[] = {
      {"too short for a header", QByteArray("\x05\0\0\0abc", 7)},
      {"no header at all", QByteArray(64, '\xAB')},
      {"a header and an id no table knows", [&] {
         Owned<TSlideShowObjectRefClipboardFormat> f(New<TSlideShowObjectRefClipboardFormat>());
         Owned<TSlideShowObjectList> one(New<TSlideShowObjectList>(nullptr, false));
         one->Add(pic);
         f->SetObjects(one.get());
         QByteArray b = f->Bytes();
         b.replace(b.size() - 8, 8, reinterpret_cast<const char*>(&unknownId), 8);
         return b;
       }()},
  };
  for (const auto& k : broken) {
    SCOPED_TRACE(k.name);
    QMimeData d;
    d.setData(QString::fromStdString(CF_SLIDESHOWOBJECTREFLIST()), k.bytes);
    EXPECT_TRUE(GetObjectRefsMime(&d).empty());
  }
}

}  // namespace
}  // namespace qb::test
