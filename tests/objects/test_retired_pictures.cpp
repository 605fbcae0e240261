// The picture object with effects and the picture/text/sound composite of older documents: the
// list reader hands their records to the converters, which make picture objects of today.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "common/RetiredRecords.h"
#include "common/TempFolders.h"
#include "core/AfterInitialization.h"
#include "core/InterfaceFactory.h"
#include "core/Plugins.h"
#include "core/Units.h"
#include "document/DocumentUnit.h"
#include "document/KVFDeserializer.h"
#include "document/MetaDataJPEG.h"
#include "document/SoundSlideShowObject.h"
#include "effects/BitmapFX.h"
#include "media/sound/MusicPlayList.h"
#include "objects/PictureSlideShowObject.h"
#include "objects/TextSlideShowObject.h"
#include "pictureobjects/MergeSlideShowObject.h"
#include "vectortext/PathTextEffects.h"
#include "vectortext/VectorTextEffects.h"
#include "transitions/RandomTransition.h"
#include "streams/chunked/Streams.h"

namespace qb::test_retired_pictures {
namespace {

using namespace qb::test;

// Writes picture records in an old list format to memory, loads them through the list reader and
// checks the picture object that comes out. Convert is the path most tests take: a callback fills
// one record, the list is loaded, and the single object is taken out and handed over. The tests
// vary the file version, the stored fields and the file's metadata sections, and the last one
// loads two records itself, the first cut short. The fixture keeps the units and the random
// transition class registered for the length of each test.
class RetiredPicturesTest : public ::testing::Test {
 protected:
  // FUnits is a member, so the units are already up when this body runs the list and registers the
  // transition class.
  RetiredPicturesTest() {
    GetAfterInitialization()->RunList(false);
    ClassRegistry::RegisterClass(TRandomTransitionPlugin::StaticClass());
  }
  // The body runs before the members are destroyed, so the class is unregistered while the units
  // are still up.
  ~RetiredPicturesTest() override { ClassRegistry::UnRegisterClass(TRandomTransitionPlugin::StaticClass()); }

  // Converts one record written by Write in a document of that version.
  template <class F>
  static Owned<TPictureSlideShowObject> Convert(const char* ClassName, int32_t Version, F&& Write) {
    // The last argument is the number of records that follow: 1 here, 2 in the test with a broken
    // record.
    OldListStream s(KFD_FORMAT, Version, 1);
    s.Object(ClassName, Write);
    // Writing left the stream at its end; loading has to start at the beginning.
    s.kvf->Seek(0);
    Owned<TSlideShowObjectList> list(New<TSlideShowObjectList>(nullptr));
    TKFDLoadStatus status = 0;
    s.Load(*list, status);
    EXPECT_EQ(list->Count(), 1) << ClassName << " " << Version;
    // ASSERT macros cannot be used in a function that returns a value, so a failure is recorded
    // with EXPECT and an empty pointer returned. Callers must check the result with ASSERT_TRUE
    // before using it.
    if (list->Count() != 1) return Owned<TPictureSlideShowObject>();
    auto* o = dynamic_cast<TPictureSlideShowObject*>(list->GetSlideShowObject(0));
    EXPECT_NE(o, nullptr);
    if (!o) return Owned<TPictureSlideShowObject>();
    // The list dies when this function returns. The object is taken out of it and its pointer back
    // to the list cleared, so that the returned Owned is the only holder and nothing refers to the
    // dead list.
    list->Extract(o);
    o->SetOwnerList(nullptr);
    return Owned<TPictureSlideShowObject>(o);
  }

  UnitScope FUnits{&InterfaceFactoryUnit,  &StreamsUnit,      &AfterInitializationUnit, &PluginsUnit,
                   &ObjectPluginsUnit,     &DocumentUnit,     &BitmapFXUnit,            &PathTextEffectsUnit,
                   &VectorTextEffectsUnit, &TextSlideShowObjectUnit, &PicSlideShowObjectUnit, &MergeSlideShowObjectUnit,
                   &MusicPlayListUnit,     &SoundSlideShowObjectUnit, &PictureSlideShowObjectUnit};
};

// Runs with no panning track, a track of one key and a track of two. Up to one key the picture
// stands still and the stored transition is kept; with two keys it moves and the transition is
// dropped.
TEST_F(RetiredPicturesTest, OldPictureKeepsItsTransitionOnlyWhileItStandsStill) {
  Owned<TRandomTransitionPlugin> transition(New<TRandomTransitionPlugin>());
  for (int32_t panKeys : {0, 1, 2}) {
    Owned<TPictureMoveTrack> pan(NewOwned<TPictureMoveTrack>());
    for (int32_t i = 0; i < panKeys; ++i) {
      TTimeRect* k = pan->Add();
      k->SetTime(i * 1000);
      // Key 0 shows the full 1.0 by 1.0 and key 1 only 0.75 by 0.75, so two keys make a real
      // movement.
      k->SetBounds(TDoubleRect{0, 0, 1.0 - i * 0.25, 1.0 - i * 0.25});
    }
    OldPicture p;
    p.Panning = panKeys ? pan.get() : nullptr;
    p.Transition = transition.get();
    Owned<TPictureSlideShowObject> o = Convert("TExtPicSlideShowObject", 0x305, [&](TKVFStreamWinTypes& W) {
      WriteOldExtPic(W, p);
    });
    ASSERT_TRUE(o) << panKeys;
    TExtPicSlideShowObjectComponent* pic = o->PictureComponent();
    // A record without a track still gives a picture with one panning key, so the count is never
    // 0.
    EXPECT_EQ(pic->GetPanning()->Count(), panKeys ? panKeys : 1);
    EXPECT_EQ(pic->GetTransition() != nullptr, panKeys < 2) << panKeys;
    if (pic->GetTransition()) {
      EXPECT_EQ(pic->GetTransition()->ClassName(), "TRandomTransitionPlugin");
    }
    // The fields around the sub-chunks were read in step.
    EXPECT_EQ(pic->GetRawFilename(), "Bilder\\alt.jpg");
    EXPECT_EQ(pic->GetFillBackgroundMode(), fbOn);  // a stored 1 means fill for pictures
    EXPECT_EQ(pic->GetFillColor(), 0xFF405060u);
    EXPECT_EQ(pic->HasExif(), esOk);
    EXPECT_FALSE(o->GetBlendInWithPicture());
    EXPECT_EQ(o->ObjectDuration(), 5000);
    // The record's keyword ends up on both the object and its picture component.
    EXPECT_EQ(o->GetKeywords(), "bild");
    EXPECT_EQ(pic->GetKeywords(), "bild");
    EXPECT_TRUE(o->GetDrawPersistent());
    EXPECT_EQ(o->UsedEvents(), nullptr);  // an empty event list is not kept
    EXPECT_TRUE(o->TextComponent()->GetText().empty());
  }
}

// The first name belongs to an existing class that is no transition, the second to no class here.
// Both must cost the record nothing but its transition.
TEST_F(RetiredPicturesTest, StoredNameOfAClassThatIsNoTransitionIsIgnored) {
  for (const char* name : {"TSlideShowObjectList", "TNoSuchClassAtAll"}) {
    OldPicture p;
    p.TransitionClass = name;
    Owned<TPictureSlideShowObject> o = Convert("TExtPicSlideShowObject", 0x305, [&](TKVFStreamWinTypes& W) {
      WriteOldExtPic(W, p);
    });
    ASSERT_TRUE(o) << name;
    TTransitionPlugin* t = o->PictureComponent()->GetTransition();
    // The new picture's own transition stays; nothing of another class stands in its place.
    ASSERT_NE(t, nullptr) << name;
    // The static type of t proves nothing if an object of a wrong class was cast into place, so
    // the actual class is looked up among the transitions.
    EXPECT_NE(TransitionClass(t->ClassType()), nullptr) << name;
    EXPECT_EQ(o->PictureComponent()->GetRawFilename(), "Bilder\\alt.jpg") << name;

    OldComposite c;
    c.TransitionClass = name;
    Owned<TPictureSlideShowObject> k = Convert("TPicTextSoundCompositeSlideShowObject", 0x305,
                                               [&](TKVFStreamWinTypes& W) { WriteOldComposite(W, c); });
    ASSERT_TRUE(k) << name;
    EXPECT_EQ(k->PictureComponent()->GetTransition(), nullptr) << name;  // the composite starts without one
    EXPECT_EQ(k->TextComponent()->GetText(), c.Text) << name;
  }
}

// Each path point becomes one key of the movement track with the same time and centre. Only the
// first key carries the picture's size, 0.4 by 0.6; the later ones hold -1 for width and height.
TEST_F(RetiredPicturesTest, OldPathBecomesMovementKeyFrames) {
  Owned<TTimeToVector<TTimeVector2Df>> path(NewOwned<TTimeToVector<TTimeVector2Df>>());
  const double points[3][3] = {{0, 0.3, 0.4}, {2000, 0.5, 0.5}, {4000, 0.7, 0.6}};
  for (const auto& pt : points) {
    TTimeVector2Df* k = path->Add();
    k->SetTime(pt[0]);
    k->SetX(pt[1]);
    k->SetY(pt[2]);
  }
  OldPicture p;
  p.Path = path.get();
  Owned<TPictureSlideShowObject> o = Convert("TExtPicSlideShowObject", 0x306, [&](TKVFStreamWinTypes& W) {
    WriteOldExtPic(W, p);
  });
  ASSERT_TRUE(o);
  TExtPicSlideShowObjectComponent* pic = o->PictureComponent();
  ASSERT_EQ(pic->GetMoveable()->Count(), 3);
  for (int32_t i = 0; i < 3; ++i) {
    const TTimeRect* k = pic->GetMoveable()->GetItem(i);
    EXPECT_EQ(k->Time(), points[i][0]);
    EXPECT_NEAR(k->X(), points[i][1], 1e-12);
    EXPECT_NEAR(k->Y(), points[i][2], 1e-12);
    EXPECT_EQ(k->Stretchmode(), smStretchRatio);
    EXPECT_NEAR(k->Width(), i == 0 ? 0.4 : -1, 1e-12) << i;
    EXPECT_NEAR(k->Height(), i == 0 ? 0.6 : -1, 1e-12) << i;
  }
  // The path goes into the movement track alone. Panning keeps a single key at time 0 that shows
  // the whole picture: centre 0.5, 0.5 and size 1 by 1.
  ASSERT_EQ(pic->GetPanning()->Count(), 1);
  const TTimeRect* pan = pic->GetPanning()->GetItem(0);
  EXPECT_EQ(pan->X(), 0.5);
  EXPECT_EQ(pan->Y(), 0.5);
  EXPECT_EQ(pan->Width(), 1);
  EXPECT_EQ(pan->Height(), 1);
  EXPECT_EQ(pan->Time(), 0);
  EXPECT_EQ(pan->Stretchmode(), smStretchRatio);
}

// The stored placement is left, top, right, bottom, while the key holds centre and size. So 0.1,
// 0.8, 0.9, 1.0 becomes X (0.1 + 0.9) / 2 = 0.5, Y (0.8 + 1.0) / 2 = 0.9, width 0.8 and height
// 0.2.
TEST_F(RetiredPicturesTest, OldCompositeFillsCaptionAndSound) {
  struct Case {
    int32_t Version;
    TDoubleRect Placement;
    double X, Y, W, H;
    // -1 marks a version whose record has no such field; the expected value is then taken from a
    // new object.
    int32_t FadeOut;
  } cases[] = {
      {0x301, {}, 0.5, 0.5, 1, 1, -1},  // all zero: the whole picture; no fade-out field yet
      {0x302, {0.1, 0.8, 0.9, 1.0}, 0.5, 0.9, 0.8, 0.2, 777},
      {0x30A, {0.1, 0.8, 0.9, 1.0}, 0.5, 0.9, 0.8, 0.2, 777},  // the text as a wide string
  };
  for (const Case& c : cases) {
    OldComposite k;
    k.TextPlacement = c.Placement;
    Owned<TPictureSlideShowObject> o = Convert("TPicTextSoundCompositeSlideShowObject", c.Version,
                                               [&](TKVFStreamWinTypes& W) { WriteOldComposite(W, k); });
    ASSERT_TRUE(o) << c.Version;
    TTextSlideShowObjectComponent* text = o->TextComponent();
    EXPECT_EQ(text->GetText(), k.Text);
    EXPECT_EQ(text->GetFontColor(), 0xFFFF0000u);
    EXPECT_EQ(text->GetBorderColor(), 0xFF00FF00u);
    EXPECT_EQ(text->GetFontEffect(), feBorder);
    EXPECT_EQ(text->GetAlignment(), taLeftJustify);
    EXPECT_EQ(text->GetPosition(), tpBottom);
    EXPECT_TRUE(text->GetEnabled());
    ASSERT_EQ(text->MoveBounds()->Count(), 1);
    const TTimeRect* key = text->MoveBounds()->GetItem(0);
    // Sums and differences of values such as 0.9 and 0.1 are not exact in binary, hence the
    // tolerance.
    EXPECT_NEAR(key->X(), c.X, 1e-12) << c.Version;
    EXPECT_NEAR(key->Y(), c.Y, 1e-12) << c.Version;
    EXPECT_NEAR(key->Width(), c.W, 1e-12) << c.Version;
    EXPECT_NEAR(key->Height(), c.H, 1e-12) << c.Version;
    TSoundSlideShowObjectComponent* sound = o->SoundComponent();
    EXPECT_EQ(sound->GetRawFilename(), k.Sound);
    EXPECT_EQ(sound->SoundDuration(), 4321);
    EXPECT_FALSE(sound->GetUseSoundLength());
    EXPECT_TRUE(sound->GetFadeOutBackgroundMusic());
    EXPECT_EQ(sound->GetVolume(), 200);
    // Without the field the new object's setting stays (the 777 after it is not read).
    const int32_t fade = c.FadeOut >= 0 ? c.FadeOut
                                        : Owned<TPictureSlideShowObject>(New<TPictureSlideShowObject>())
                                              ->SoundComponent()
                                              ->GetSoundFadeoutDuration();
    // If a new object's own setting were 777 too, the comparison below could not tell a wrongly
    // read field from an untouched one.
    if (c.FadeOut < 0) {
      EXPECT_NE(fade, 777);
    }
    EXPECT_EQ(sound->GetSoundFadeoutDuration(), fade) << c.Version;
    TExtPicSlideShowObjectComponent* pic = o->PictureComponent();
    EXPECT_EQ(pic->GetRawFilename(), "Bilder\\alt.jpg");
    EXPECT_EQ(pic->GetFillBackgroundMode(), fbOn);
    EXPECT_EQ(o->GetKeywords(), "komposit");
    EXPECT_EQ(pic->GetKeywords(), "komposit");
  }
}

// The picture-format library's reader stands in: the file has an IPTC and a comment section, no
// EXIF section, so the picture's metadata offers no EXIF setter.
class TSectionsReader : public Implements<TInterfacedObject, IExifReader> {
 public:
  // Keyed by the exact file name string. For a name not listed, ReadSections returns false and
  // leaves S as it was.
  std::map<std::string, TJPEGSections> Files;
  bool ReadSections(const std::string& Filename, TJPEGSections& S) override {
    auto it = Files.find(Filename);
    if (it == Files.end()) return false;
    S = it->second;
    return true;
  }
  bool ParseExif(const std::string&, TExifData&) override { return false; }
  bool ParseIptc(const std::string&, std::vector<TExifTag>&) override { return false; }
};

// The record stores strings for EXIF, IPTC and comment in a row. With no EXIF setter to take the
// first, it has to be dropped and not passed on to the IPTC setter, which would shift the
// following strings by one. The IPTC text expected is the record's, not the one the reader gives
// for the file.
TEST_F(RetiredPicturesTest, StringsAfterAMissingSetterReachTheirOwnSetters) {
  TempDir tmp{"retired_exif"};
  const std::string file = (tmp.Path() / "alt.jpg").string();
  // The content does not matter, as the sections come from the reader below. The temporary stream
  // closes at the end of the statement, so the file is complete before any conversion.
  std::ofstream(file) << "x";
  auto* reader = New<TSectionsReader>();
  // The comment section starts with a two-byte length, 0 and 5 for the five letters, so 7 bytes in
  // all. The size is passed explicitly because the leading zero byte would otherwise end the
  // string at once. The literal is split because the d and a of the word are hex digits and would
  // be read as part of the \x05 escape.
  reader->Files[file] = TJPEGSections{false, true, true, "", "iptc of the file", std::string("\x00\x05" "datei", 7)};
  GetInterfaceFactory()->RegisterSingleton(IExifReader::IID, static_cast<IExifReader*>(reader), HInstance());
  for (const char* cls : {"TExtPicSlideShowObject", "TPicTextSoundCompositeSlideShowObject"}) {
    Owned<TPictureSlideShowObject> o = Convert(cls, 0x305, [&](TKVFStreamWinTypes& W) {
      if (std::string(cls) == "TExtPicSlideShowObject") {
        OldPicture p;
        p.File = file;
        WriteOldExtPic(W, p);
      } else {
        OldComposite c;
        c.File = file;
        WriteOldComposite(W, c);
      }
    });
    ASSERT_TRUE(o) << cls;
    TExtPicSlideShowObjectComponent* pic = o->PictureComponent();
    Ref<IInterface> c;
    EXPECT_FALSE(pic->GetContainer(IExifMetaDataSetter::IID, c)) << cls;
    ASSERT_TRUE(pic->GetContainer(IIPTCMetaData::IID, c)) << cls;
    EXPECT_EQ(Query<IIPTCMetaData>(c)->GetIPTCData(), "IPTC") << cls;  // not the EXIF string
    ASSERT_TRUE(pic->GetContainer(IJPEGCommentMetaData::IID, c)) << cls;
    EXPECT_EQ(Query<IJPEGCommentMetaData>(c)->GetJPEGCommentData(), "MMENTAR") << cls;  // two length bytes dropped
  }
}

// The cut bytes always come from a composite record, so under the other class name the content
// does not fit the class either.
TEST_F(RetiredPicturesTest, BrokenRecordsGiveNoObjectAndTheReaderGoesOn) {
  TMemoryStream full;
  {
    // The inner scope ends the writer before the buffer's address and size are taken below.
    Owned<TKVFStreamWinTypes> w(New<TKVFStreamWinTypes>(&full, ssSimpleStream));
    // Has to match the version of the list the bytes are later put into.
    w->SetFileFormatVersion(0x305);
    WriteOldComposite(*w, OldComposite{});
  }
  const auto* bytes = static_cast<const uint8_t*>(full.Memory());
  const auto size = static_cast<int32_t>(full.GetSize());
  for (const char* cls : {"TExtPicSlideShowObject", "TPicTextSoundCompositeSlideShowObject"}) {
    // Cuts after the first byte, near the start and halfway through the record.
    for (int32_t cut : {1, 30, size / 2}) {
      OldListStream s(KFD_FORMAT, 0x305, 2);
      s.Object(cls, [&](TKVFStreamWinTypes& W) { W.WriteData(bytes, cut); });
      s.Object("TPicTextSoundCompositeSlideShowObject", [](TKVFStreamWinTypes& W) { WriteOldComposite(W, OldComposite{}); });
      Owned<TSlideShowObjectList> list(New<TSlideShowObjectList>(nullptr));
      TKFDLoadStatus status = 0;
      s.Load(*list, status);
      // The broken record leaves no empty entry behind, so the intact second one stands at index
      // 0.
      ASSERT_EQ(list->Count(), 1) << cls << " " << cut;
      auto* o = dynamic_cast<TPictureSlideShowObject*>(list->GetSlideShowObject(0));
      ASSERT_NE(o, nullptr);
      // The right sound name shows that the reader found the start of the second record, wherever
      // reading the first one stopped.
      EXPECT_EQ(o->SoundComponent()->GetRawFilename(), OldComposite{}.Sound);
    }
  }
}

}  // namespace
}  // namespace qb::test_retired_pictures
