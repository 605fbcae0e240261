// The playback, logo and watermark settings of a document: defaults, derived filters, record
// bytes, player and transition classes, the image-size limit, file names and the default
// watermark.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "../playerapi/FakePlayer.h"
#include "DocumentTestUtil.h"
#include "core/InterfaceFactory.h"
#include "core/Plugins.h"
#include "core/TextCodec.h"
#include "core/Units.h"
#include "document/DocumentUnit.h"
#include "document/PlayableSlideShowObject.h"
#include "document/SlideShowProperties.h"
#include "streams/chunked/Streams.h"
#include "streams/files/FileAccess.h"
#include "streams/services/LanguageAccessIntf.h"

// Player and transition bases as the player library names them (found by class name).
namespace qb::fake {
// Exercises the settings sheets against memory streams, the plugin registry and a document, with
// small test classes where a player, a transition, a locale or a graphics object is asked about.
// The round-trip tests change a sheet, turn it into bytes with Record and give these, whole or
// cut, to Read on a fresh sheet; the saved values differ from the defaults, so a field that was
// not read shows up. Plugin registrations, the transition hook and the language access are shared
// state that outlives a sheet, so the tests that set them also take them back at their end.
class TBaseSlideShowPlayer : public TInterfacedPlugin {
  QB_CLASS(TBaseSlideShowPlayer, TInterfacedPlugin)
};
class TTransitionPlugin : public TInterfacedPlugin {
  QB_CLASS(TTransitionPlugin, TInterfacedPlugin)
};
}  // namespace qb::fake

namespace qb {
namespace {

using namespace qb::test;

// Has no IDirect3DPlayer and is registered before TGpuPlayer, so a default taken simply by order
// of registration would be this class and the player test would notice.
class TSoftPlayer : public fake::TBaseSlideShowPlayer {
  QB_CLASS(TSoftPlayer, fake::TBaseSlideShowPlayer)
};
// Differs from TSoftPlayer only by carrying IDirect3DPlayer, which is what can put it first when a
// new sheet picks its player.
class TGpuPlayer : public Implements<fake::TBaseSlideShowPlayer, IDirect3DPlayer> {
  QB_CLASS(TGpuPlayer, fake::TBaseSlideShowPlayer)
};
class TCutTransition : public fake::TTransitionPlugin {
  QB_CLASS(TCutTransition, fake::TTransitionPlugin)
};
class TFadeTransition : public fake::TTransitionPlugin {
  QB_CLASS(TFadeTransition, fake::TTransitionPlugin)
};

// Only GetLocaleInfo depends on the constructor's argument. The abbreviation stays "DE" whatever
// the country is, so the country and the language can disagree, as they do for "XX".
class TLocaleAccess : public Implements<TInterfacedObject, ILanguageAccess, ILanguageLocale> {
 public:
  explicit TLocaleAccess(std::string C) : Country(std::move(C)) {}
  // The other slots answer as a German-only program would.
  int32_t GetCurrentLocale() override { return 7; }
  std::string GetCurrentLocaleAbbrev() override { return "DE"; }
  bool TranslatePackage(TModuleHandle) override { return true; }
  std::string TranslatedFilename(const std::string& Filename, bool, bool) override { return Filename; }
  bool IsMultiLanguage() override { return false; }
  bool SwitchToLanguage(int32_t) override { return false; }
  std::string GetLangDLLDir() override { return {}; }
  std::string TranslatedFile(const std::string&, bool, bool) override { return {}; }
  // Gives Country for the ISO 3166 country query alone; another query gets its own Default back,
  // as if the system knew no answer.
  std::string GetLocaleInfo(int32_t LCType, const std::string& Default) override {
    return LCType == LOCALE_SISO3166CTRYNAME ? Country : Default;
  }
  std::string Country;
};

// A playable object whose need for DirectX can be switched, so that both answers of
// QueryVideoInformation can be had from one object.
class TGpuObject : public Implements<TPlayableSlideShowObject> {
  QB_CLASS(TGpuObject, TPlayableSlideShowObject)
 public:
  TSlideShowObjectInfoResult QueryInformation(TSlideShowObjectInfo InfoType, void* Res, int32_t ResSize,
                                              int32_t* Needed) override {
    // Other queries go to the base class unchanged; the object behaves as a normal playable one
    // apart from this single answer.
    if (InfoType != soiRequiresDirectX) return TPlayableSlideShowObject::QueryInformation(InfoType, Res, ResSize, Needed);
    // The answer is one byte, so the size is checked before anything is written to Res.
    if (ResSize < 1) return soirBufferTooSmall;
    *static_cast<uint8_t*>(Res) = Needs ? 1 : 0;
    return soirOK;
  }
  bool Needs = true;
};

// Record and Read are templates because the playback, logo and watermark sheets share the same two
// stream methods; a test gets from one sheet to another only through bytes.
class SettingsTest : public ::testing::Test {
 protected:
  UnitScope units{&InterfaceFactoryUnit, &StreamsUnit, &FileAccessUnit, &PluginsUnit, &SlideShowObjectEventsUnit,
                  &DocumentUnit};

  // Saves Sheet into a fresh memory stream and returns what was written. The writer is declared
  // after the stream and so is destroyed before it; it is closed before the bytes are taken.
  template <class P>
  static std::vector<uint8_t> Record(P& Sheet) {
    TMemoryStream m;
    Owned<TKVFStreamWinTypes> kvf(New<TKVFStreamWinTypes>(&m, ssSimpleStream));
    EXPECT_TRUE(Sheet.SaveToKVFStream(*kvf));
    kvf->Close();
    return Bytes(m);
  }
  // Loads Sheet from the given bytes. The result is returned and not checked here, since a caller
  // may expect a failure, as with the shortened playback record.
  template <class P>
  static bool Read(P& Sheet, const std::vector<uint8_t>& Bytes_) {
    TMemoryStream m;
    m.WriteBuffer(Bytes_.data(), static_cast<int64_t>(Bytes_.size()));
    // Writing leaves the position at the end; without going back to 0 the reader would find no
    // data.
    m.SetPosition(0);
    Owned<TKVFStreamWinTypes> kvf(New<TKVFStreamWinTypes>(&m, ssSimpleStream));
    return Sheet.LoadFromKVFStream(*kvf);
  }
};

// The defaults are checked first, then their exact bytes, then a round trip with changed values,
// and last a record that is too short.
TEST_F(SettingsTest, NewPlaybackSheetAndItsRecord) {
  Owned<TSlideShowProperties> p(New<TSlideShowProperties>());
  EXPECT_EQ(p->GetStandardDuration(), 5000);
  EXPECT_EQ(p->GetQualityMode(), ssqmBest);
  EXPECT_EQ(p->GetStretchFilter(), sfMitchell);  // the mode decides; the field holds sfDraft
  EXPECT_EQ(p->GetRatioX(), 4);
  EXPECT_EQ(p->GetRatioY(), 3);
  EXPECT_FLOAT_EQ(p->GetMaxZoom(), 4.0f);
  // This test registers no player class, so there is none to choose: the class is null and its
  // name empty.
  EXPECT_EQ(p->GetSlideShowPlayerClass(), nullptr);
  EXPECT_EQ(p->GetSlideShowPlayerClassName(), "");
  // A sub-chunk's length counts its own four bytes. The first has 0x15 = 21: 4 for the length, 4
  // for the duration (0x1388 = 5000), 5 single bytes and 4 each for the ratio's 4 and 3.
  // Sub-chunks of 5, 9 and 11 bytes follow, 46 bytes together; the last holds a string of three
  // bytes, the UTF-8 byte order mark.
  EXPECT_EQ(Record(*p), (std::vector<uint8_t>{0x15, 0, 0, 0, 0x88, 0x13, 0, 0, 1, 1, 2, 0, 1, 4, 0, 0, 0,
                                              3, 0, 0, 0, 5, 0, 0, 0, 0, 9, 0, 0, 0, 0, 0, 0, 0, 0,
                                              0x0B, 0, 0, 0, 3, 0, 0, 0, 0xEF, 0xBB, 0xBF}));
  // The frame names come as one string with a line break before each name, the first included, so
  // code that splits it meets an empty piece at the front.
  EXPECT_EQ(p->PropertyEditorClassName(),
            "\r\nTSlideShowPropertiesMainEditorFrame\r\nTfraSlideShowCoursePropertiesEditor"
            "\r\nTSlideShowPropertiesSlideShowEndFrame\r\nTSlideShowPropertiesTransitionFrame");

  // The stored preview filter is not taken over; the other values are.
  p->SetPreviewStretchFilter(sfSpline);
  // From here on the values differ from the defaults checked above, for instance 16:9 against 4:3,
  // so q can only have them from the record.
  p->SetStandardDuration(7000);
  p->SetQualityMode(ssqmGood);
  p->SetSlideShowEnd(sseQuit);
  p->SetRatioX(16);
  p->SetRatioY(9);
  p->SetPlayRandomOrder(true);
  p->SetDeactivateTransitions(true);
  Owned<TSlideShowProperties> q(New<TSlideShowProperties>());
  ASSERT_TRUE(Read(*q, Record(*p)));
  EXPECT_EQ(q->GetPreviewStretchFilter(), sfLinear);
  EXPECT_EQ(q->GetStandardDuration(), 7000);
  EXPECT_EQ(q->GetQualityMode(), ssqmGood);
  EXPECT_EQ(q->GetSlideShowEnd(), sseQuit);
  EXPECT_EQ(q->GetRatioX(), 16);
  EXPECT_EQ(q->GetRatioY(), 9);
  EXPECT_TRUE(q->GetPlayRandomOrder());
  EXPECT_TRUE(q->GetDeactivateTransitions());

  // A record that ends early fails; what was read stays.
  auto bytes = Record(*p);
  // Thirty bytes hold the sub-chunks of 21 and 5 bytes and just the length of the third. The
  // duration lies in the first, so r has 7000 although the load reports failure: a failed load
  // does not restore the defaults.
  bytes.resize(30);
  Owned<TSlideShowProperties> r(New<TSlideShowProperties>());
  EXPECT_FALSE(Read(*r, bytes));
  EXPECT_EQ(r->GetStandardDuration(), 7000);
}

// A named mode overrides the filters stored in the sheet, while a mode outside the named ones lets
// them through.
TEST_F(SettingsTest, QualityModeFixesTheFilters) {
  struct Case {
    uint8_t Mode;
    TStretchFilter Stretch, Transition, Zoom;
    const char* Resampler;
    const char* Kernel;
    bool MipMaps;
  };
  // Each row gives the mode, the three filters expected for it, then the resampler, its kernel and
  // the mip-map switch. The linear resampler goes with an empty kernel name.
  const Case cases[] = {
      {ssqmNonRealtime, sfMitchell, sfMitchell, sfMitchell, "TKernelResampler", "TLanczosKernel", true},
      {ssqmBest, sfMitchell, sfNearest, sfNearest, "TKernelResampler", "TLanczosKernel", true},
      {ssqmBetter, sfDraft, sfNearest, sfNearest, "TKernelResampler", "TLinearKernel", true},
      {ssqmGood, sfNearest, sfNearest, sfNearest, "TLinearResampler", "", true},
      {ssqmExcellent, sfMitchell, sfNearest, sfDraft, "TKernelResampler", "TLanczosKernel", true},
      {7, sfCosine, sfSpline, sfNearest, "TLinearResampler", "", false},  // stored fields count
  };
  for (const Case& c : cases) {
    Owned<TSlideShowProperties> p(New<TSlideShowProperties>());
    // Both filters are set to values that no named mode yields. If a mode failed to override one,
    // sfCosine or sfSpline would appear in its row; in the row for 7 they must appear.
    p->SetStretchFilter(sfCosine);
    p->SetTransitionStretchFilter(sfSpline);
    p->SetQualityMode(static_cast<TSlideShowQualityMode>(c.Mode));
    // The getters are asked through the interface, so the test also covers that the sheet offers
    // ISlideShowQualitySettings.
    Ref<ISlideShowQualitySettings> q = Query<ISlideShowQualitySettings>(p->AsIInterface());
    EXPECT_EQ(q->GetStretchFilter(), c.Stretch) << int(c.Mode);
    EXPECT_EQ(q->GetTransitionStretchFilter(), c.Transition) << int(c.Mode);
    EXPECT_EQ(q->GetZoomStretchFilter(), c.Zoom) << int(c.Mode);
    EXPECT_EQ(q->GetMipMapResamplerClassName(), c.Resampler) << int(c.Mode);
    EXPECT_EQ(q->GetMipMapKernelClassName(), c.Kernel) << int(c.Mode);
    EXPECT_EQ(q->GetUseMipMapping(), c.MipMaps) << int(c.Mode);
  }
}

// Covers the default choice of player and excluded transitions, their way through a record, and
// what a reader does with names whose classes have gone from the registry.
TEST_F(SettingsTest, PlayerAndTransitionClasses) {
  TPlugins* reg = Plugins();
  reg->RegisterPluginAndClass(TSoftPlayer::StaticClass());
  reg->RegisterPluginAndClass(TGpuPlayer::StaticClass());
  reg->RegisterPluginAndClass(TCutTransition::StaticClass());
  reg->RegisterPluginAndClass(TFadeTransition::StaticClass());
  // A class for which the hook returns false starts out in the exclusion list of a new sheet. The
  // hook has to be set before p is made, since the list is already filled when p is first asked.
  SetDefaultRandomTransitionHook([](const MetaClass& C) { return !C.ClassNameIs("TFadeTransition"); });
  {
    // The inner block ends the sheets, which hold class pointers, before the hook is reset and the
    // last classes are unregistered.
    Owned<TSlideShowProperties> p(New<TSlideShowProperties>());
    EXPECT_EQ(p->GetSlideShowPlayerClass(), &TGpuPlayer::StaticClass());  // the GPU player first
    ASSERT_EQ(p->ExcludeTransitions().size(), 1u);
    EXPECT_EQ(p->ExcludeTransitions()[0], &TFadeTransition::StaticClass());
    p->SetSlideShowPlayerClass(&TSoftPlayer::StaticClass());
    p->ExcludeTransitions().push_back(&TCutTransition::StaticClass());
    const auto bytes = Record(*p);
    Owned<TSlideShowProperties> q(New<TSlideShowProperties>());
    // Emptied so that the Fade entry found after reading must come from the record and not from
    // the defaults of q.
    q->ExcludeTransitions().clear();
    ASSERT_TRUE(Read(*q, bytes));
    EXPECT_EQ(q->GetSlideShowPlayerClass(), &TSoftPlayer::StaticClass());
    EXPECT_EQ(q->ExcludeTransitions(), (TClassList{&TFadeTransition::StaticClass(), &TCutTransition::StaticClass()}));
    // Classes no longer registered: the default player, the transition dropped.
    reg->UnregisterPlugin(TSoftPlayer::StaticClass());
    reg->UnregisterPlugin(TCutTransition::StaticClass());
    Owned<TSlideShowProperties> r(New<TSlideShowProperties>());
    // The list of r is not emptied first: it starts with Fade, and the record names Fade and Cut.
    // One Fade afterwards shows that reading does not simply append to what was there.
    ASSERT_TRUE(Read(*r, bytes));
    EXPECT_EQ(r->GetSlideShowPlayerClass(), &TGpuPlayer::StaticClass());
    EXPECT_EQ(r->ExcludeTransitions(), (TClassList{&TFadeTransition::StaticClass()}));
  }
  SetDefaultRandomTransitionHook({});
  reg->UnregisterPlugin(TGpuPlayer::StaticClass());
  reg->UnregisterPlugin(TFadeTransition::StaticClass());
}

// The limit changes width and height in place, given the source size, the mode and, in manual
// mode, the maximum zoom.
TEST_F(SettingsTest, LimitImageSize) {
  struct Case {
    TLimitImageSizeMode Mode;
    float MaxZoom;
    int32_t SW, SH, W, H, EW, EH;
  };
  // In automatic mode a 1000 x 1000 source asked for 4000 x 4000 gets 2048 x 2048, while 3000 x
  // 2000 is held to its own size; 900 x 900 is small enough to pass. Manual mode allows source
  // times zoom, 1000 * 2 = 2000, and a zoom of 0 sets no limit. 65536 * 65536 is 2^32, which would
  // wrap to 0 in 32 bits and make a huge source look tiny.
  const Case cases[] = {
      {lismAutomatic, 4, 1000, 1000, 4000, 4000, 2048, 2048},
      {lismAutomatic, 4, 3000, 2000, 6000, 4000, 3000, 2000},
      {lismAutomatic, 4, 1000, 1000, 900, 900, 900, 900},
      {lismManual, 2, 1000, 1000, 4000, 4000, 2000, 2000},
      {lismManual, 0, 1000, 1000, 4000, 4000, 4000, 4000},
      // Products beyond 32 bits: a 65536 x 65536 source is far above the limit.
      {lismAutomatic, 4, 65536, 65536, 131072, 131072, 65536, 65536},
      {lismManual, 2, 40000, 40000, 100000, 100000, 80000, 80000},
      // Zero sizes change nothing.
      {lismAutomatic, 4, 0, 1000, 4000, 4000, 4000, 4000},
      {lismAutomatic, 4, 1000, 1000, 0, 4000, 0, 4000},
  };
  for (const Case& c : cases) {
    Owned<TSlideShowProperties> p(New<TSlideShowProperties>());
    p->LimitImageSizeMode = c.Mode;
    p->SetMaxZoom(c.MaxZoom);
    // Copies, because LimitImageSize takes both by reference and the requested width is still
    // needed for the failure message.
    int32_t w = c.W, h = c.H;
    p->LimitImageSize(c.SW, c.SH, w, h);
    EXPECT_EQ(w, c.EW) << c.SW << "x" << c.SH << " -> " << c.W;
    EXPECT_EQ(h, c.EH) << c.SW << "x" << c.SH << " -> " << c.W;
  }
}

// The first half uses sheets without an owner, the second the sheet that belongs to a document,
// where names can be resolved.
TEST_F(SettingsTest, LogoSheet) {
  Owned<TSlideShowLogoProperties> l(New<TSlideShowLogoProperties>());
  // No sub-chunks here: the fields follow one another, with the name as a 32-bit length of 3 and
  // the UTF-8 byte order mark, then 5000 as 0x88, 0x13.
  EXPECT_EQ(Record(*l), (std::vector<uint8_t>{1, 3, 0, 0, 0, 0xEF, 0xBB, 0xBF, 0x88, 0x13, 0, 0, 1, 1}));
  EXPECT_EQ(l->PropertyEditorClassName(), "\r\nTSlideShowPropertiesSlideShowLogoFrame");
  // The two names differ in case only. A setter that ignored case would take the second for no
  // change and keep "logo.png".
  l->SetLogoFileName("logo.png");
  l->SetLogoFileName("LOGO.png");  // another file on this system
  EXPECT_EQ(l->GetLogoFileName(), "LOGO.png");
  EXPECT_EQ(l->GetRawFilename(), "");
  EXPECT_EQ(l->AcceptedFileCount(), 1);
  l->SetLogoKind(lkUser);
  l->SetLogoDuration(3000);
  l->SetMainStartShowLogoShort(false);
  Owned<TSlideShowLogoProperties> m(New<TSlideShowLogoProperties>());
  ASSERT_TRUE(Read(*m, Record(*l)));
  EXPECT_EQ(m->GetLogoKind(), lkUser);
  EXPECT_EQ(m->GetLogoFileName(), "LOGO.png");
  EXPECT_EQ(m->GetLogoDuration(), 3000);
  EXPECT_FALSE(m->GetMainStartShowLogoShort());

  // With the document as owner a relative name is resolved; ChangeFilename takes either form.
  char tmpl[] = "/tmp/qb_logo_XXXXXX";
  // mkdtemp replaces the X characters in place, which is why the template is a writable array and
  // dir is copied from it afterwards.
  ASSERT_NE(mkdtemp(tmpl), nullptr);
  const std::string dir = tmpl;
  ASSERT_EQ(mkdir((dir + "/bilder").c_str(), 0700), 0);
  { std::FILE* f = std::fopen((dir + "/bilder/logo.png").c_str(), "wb"); ASSERT_NE(f, nullptr); std::fclose(f); }
  TSlideShow show;
  // The document gets its file name before the logo does, as the relative logo name is resolved
  // with its help.
  show.SetFilename(dir + "/urlaub.kfd");
  // The sheet belongs to show, so the pointer is good only while show lives and is not freed here.
  auto* logo = static_cast<TSlideShowLogoProperties*>(show.LogoProperties());
  ASSERT_NE(logo, nullptr);
  logo->SetLogoFileName("bilder/logo.png");
  const std::string resolved = logo->GetFilename();
  EXPECT_NE(resolved, "bilder/logo.png");
  EXPECT_EQ(logo->GetAllFilenames()->Get(0), resolved);
  logo->ChangeFilename("bilder/logo.png", "a.png");
  EXPECT_EQ(logo->GetLogoFileName(), "a.png");
  logo->SetLogoFileName("bilder/logo.png");
  logo->ChangeFilename(resolved, "b.png");
  EXPECT_EQ(logo->GetLogoFileName(), "b.png");
  // A name that matches neither the stored nor the resolved form leaves the logo as it is.
  logo->ChangeFilename("other.png", "c.png");
  EXPECT_EQ(logo->GetLogoFileName(), "b.png");
  // An empty logo name yields no entry in the resolved list but still one in the raw list, so the
  // two counts can differ.
  logo->SetLogoFileName("");
  EXPECT_EQ(logo->GetAllFilenames()->GetCount(), 0);
  EXPECT_EQ(logo->GetAllRawFilenames()->GetCount(), 1);
  // rmdir removes empty directories only, so the file goes first, then the inner directory, then
  // the outer one.
  std::remove((dir + "/bilder/logo.png").c_str());
  rmdir((dir + "/bilder").c_str());
  rmdir(dir.c_str());
}

// A new sheet already has one watermark. The test checks its values, then what a record keeps of a
// longer list, then how the file name methods treat several entries.
TEST_F(SettingsTest, WatermarkSheet) {
  Owned<TWatermarkProperties> w(New<TWatermarkProperties>());
  ASSERT_EQ(w->WaterMarks()->GetCount(), 1);
  EXPECT_TRUE(w->GetEnabled());
  Ref<IWatermark> d = w->GetWaterMark(0);
  EXPECT_FLOAT_EQ(d->GetWidth(), 0.153f);
  EXPECT_FLOAT_EQ(d->GetHeight(), 1.0f);
  EXPECT_FLOAT_EQ(d->GetTransparency(), 0.1f);
  EXPECT_EQ(d->GetMinWidth(), 140);
  EXPECT_EQ(d->GetMaxWidth(), 197);
  EXPECT_TRUE(d->GetShowPermanently());
  EXPECT_EQ(d->GetDuration(), 10000);
  EXPECT_EQ(Utf16ToUtf8(d->GetFileName()), "*resource\\type=RT_RCDATA\\name=KELVARONSENDERLOGO_DE.PNG");

  // Saved with three entries and disabled, it loads as the default entry, enabled.
  w->AddFilename("a.png");
  w->AddFilename("b.png");
  w->SetEnabled(false);
  Owned<TWatermarkProperties> v(New<TWatermarkProperties>());
  // Cleared and disabled, v differs from a new sheet on both counts, so the single enabled entry
  // found afterwards is the work of the load.
  v->WaterMarks()->Clear();
  v->SetEnabled(false);
  ASSERT_TRUE(Read(*v, Record(*w)));
  ASSERT_EQ(v->WaterMarks()->GetCount(), 1);
  EXPECT_TRUE(v->GetEnabled());
  EXPECT_EQ(v->GetWaterMark(0)->GetMaxWidth(), 197);
  // Copies go through the records, so a clone holds the default entry only.
  Owned<TProperties> clone = w->Clone();
  EXPECT_EQ(static_cast<TWatermarkProperties*>(clone.get())->WaterMarks()->GetCount(), 1);

  // File names of the entries.
  w->WaterMarks()->Delete(0);
  EXPECT_EQ(w->GetRawFilename(), "a.png");
  w->ChangeFilename("a.png", "c.png");
  EXPECT_EQ(Utf16ToUtf8(w->GetWaterMark(0)->GetFileName()), "c.png");
  EXPECT_EQ(Utf16ToUtf8(w->GetWaterMark(1)->GetFileName()), "b.png");
  // Replacing a name by itself must neither add nor remove an entry.
  w->ChangeFilename("c.png", "c.png");
  EXPECT_EQ(w->GetAllRawFilenames()->GetCount(), 2);
  w->AddFilename("");
  EXPECT_EQ(w->GetAllFilenames()->GetCount(), 2);  // empty names left out
  EXPECT_EQ(w->GetAllRawFilenames()->GetCount(), 3);
  // Setting the file name writes it to the three entries alike, the one with the empty name
  // included.
  w->SetFilename("x.png");
  for (int32_t i = 0; i < 3; ++i) EXPECT_EQ(Utf16ToUtf8(w->GetWaterMark(i)->GetFileName()), "x.png");
  EXPECT_EQ(w->AcceptedFileCount(), -1);
}

// Builds one current record, then alters it into two older forms: a lower version number and a
// shorter end. The saved values differ from those of a new TWatermark, so a field that was skipped
// can be told from one that was read.
TEST_F(SettingsTest, WatermarkRecordsOfOlderWriters) {
  Ref<IWatermark> src(New<TWatermark>());
  src->SetMinWidth(11);
  src->SetMaxHeight(44);
  src->SetDurationOffset(77);
  src->SetFadeIn(false);
  TMemoryStream m;
  {
    Owned<TKVFStreamWinTypes> kvf(New<TKVFStreamWinTypes>(&m, ssSimpleStream));
    ASSERT_TRUE(Query<IKVFStreamable>(src)->SaveToStream(kvf.get()));
    kvf->Close();
  }
  auto full = Bytes(m);
  // The length is stored low byte first, so byte 3 is its highest; the top bit there says that a
  // version number follows in bytes 4 to 7.
  ASSERT_EQ(full[3] & 0x80, 0x80);  // versioned sub-chunk
  // Takes its own copy of the bytes and expects success in each case: an older or shorter record
  // is valid, not damaged.
  auto load = [](std::vector<uint8_t> B) {
    TMemoryStream s;
    s.WriteBuffer(B.data(), static_cast<int64_t>(B.size()));
    s.SetPosition(0);
    Owned<TKVFStreamWinTypes> kvf(New<TKVFStreamWinTypes>(&s, ssSimpleStream));
    Ref<IWatermark> w(New<TWatermark>());
    EXPECT_TRUE(Query<IKVFStreamable>(w)->LoadFromStream(kvf.get()));
    return w;
  };
  Ref<IWatermark> all = load(full);
  EXPECT_EQ(all->GetMinWidth(), 11);
  EXPECT_EQ(all->GetMaxHeight(), 44);
  EXPECT_EQ(all->GetDurationOffset(), 77);
  // Version 0: the size limits keep their values.
  auto v0 = full;
  // Only the version changes; the limits are still in the bytes but must not be used. The minimum
  // width is therefore 0 and not 11, while the offset of 77 is read as before.
  v0[4] = 0;
  Ref<IWatermark> old = load(v0);
  EXPECT_EQ(old->GetMinWidth(), 0);
  EXPECT_EQ(old->GetDurationOffset(), 77);
  // Ending after the transparency: offset and fades keep theirs.
  const std::size_t cut = full.size() - 16 - 6;
  auto shortRec = std::vector<uint8_t>(full.begin(), full.begin() + static_cast<std::ptrdiff_t>(cut));
  // The length must agree with the bytes that are left, and the top bit must stay set, or the
  // version would be taken for data.
  const uint32_t len = static_cast<uint32_t>(cut) | 0x80000000u;
  std::memcpy(shortRec.data(), &len, 4);
  Ref<IWatermark> s = load(shortRec);
  EXPECT_EQ(s->GetDurationOffset(), 0);
  EXPECT_TRUE(s->GetFadeIn());
}

// Neither a lower-case "de" nor the unknown "XX" may lead to a file name of its own; both end at
// the German default.
TEST_F(SettingsTest, DefaultWatermarkCountry) {
  for (const char* country : {"de", "XX"}) {
    // Set before the sheet is made, because the constructor already creates the default entry with
    // its file name.
    SetLanguageAccess(Ref<ILanguageAccess>(New<TLocaleAccess>(country)));
    Owned<TWatermarkProperties> w(New<TWatermarkProperties>());
    EXPECT_EQ(Utf16ToUtf8(w->GetWaterMark(0)->GetFileName()), DefaultWatermarkName("DE")) << country;
  }
  // The language access is shared, so it is cleared for the tests that run after this one.
  SetLanguageAccess(nullptr);
}

// An object with no duration of its own shows the document's standard one once it is in the list.
TEST_F(SettingsTest, DocumentStandardDurationAndVideoInformation) {
  TSlideShow show;
  show.SetStandardDuration(7000);
  auto* p = New<TGpuObject>();
  // The object is handed to the document's list and not freed here; plain, which joins no list, is
  // held by Owned.
  show.Objects()->Add(p);
  EXPECT_EQ(p->GetDuration(), 7000);
  EXPECT_EQ(show.GetStandardDuration(), 7000);
  EXPECT_TRUE(QueryVideoInformation(p->AsIInterface()));
  p->Needs = false;
  EXPECT_FALSE(QueryVideoInformation(p->AsIInterface()));
  Owned<TTestObject> plain(New<TTestObject>());
  // An object that does not claim to need DirectX and a null object both count as no, so callers
  // may ask without checking first.
  EXPECT_FALSE(QueryVideoInformation(plain->AsIInterface()));
  EXPECT_FALSE(QueryVideoInformation(nullptr));
}

}  // namespace
}  // namespace qb
