// The older picture/text/sound composite: its sound beside the picture file, the caption's place
// and the blend mode it leaves, its records (current and older), file names, duration, font
// scale, registration, and one frame with the caption burnt into the picture.
#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>

#include "../fuzz/CompositeRecordHarness.h"
#include "FakePlayer.h"
#include "PngFiles.h"
#include "common/DamagedInputs.h"
#include "common/EglDevice.h"
#include "common/TempFolders.h"
#include "core/AfterInitialization.h"
#include "direct3d/BitmapBinding.h"
#include "core/InterfaceFactory.h"
#include "core/Plugins.h"
#include "core/Units.h"
#include "document/DocumentUnit.h"
#include "document/MetaData.h"
#include "document/SlideShow.h"
#include "document/SlideShowDocument.h"
#include "document/SlideShowProperties.h"
#include "document/SoundSlideShowObjectFader.h"
#include "media/formats/PictureDecoders.h"
#include "media/sound/FMODBinding.h"
#include "media/sound/MusicPlayList.h"
#include "media/sound/SoundSystem.h"
#include "objects/PicTextSoundCompositeSlideShowObject.h"
#include "objects/PicTextSoundPreviewEditor.h"
#include "objects/TextSlideShowObject.h"
#include "transitions/PictureTransitions.h"
#include "transitions/RandomTransition.h"
#include "streams/chunked/KVFStreamWinTypes.h"
#include "streams/chunked/StreamBase.h"
#include "streams/chunked/Streams.h"
#include "streams/files/FileAccess.h"
#include "streams/pictures/Graphics.h"

namespace qb::test_pic_text_sound_composite {
namespace {

using namespace qb::test;
using TComposite = TPicTextSoundCompositeSlideShowObject;

// A mono 16-bit PCM file of Seconds seconds at 8000 Hz.
void WriteWav(const std::string& Path, int32_t Seconds) {
  // Two bytes per frame give the data size: three seconds make 24000 frames and 48000 data bytes.
  // Both sizes are worked out first because the header carries them ahead of the samples.
  const uint32_t frames = 8000u * static_cast<uint32_t>(Seconds), data = frames * 2;
  std::vector<uint8_t> b;
  // Appends the low n bytes of v, lowest byte first, which is the order RIFF wants whatever the
  // host's own order is. put(16000, 4) adds 80 3E 00 00.
  auto put = [&b](uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  b.insert(b.end(), {'R', 'I', 'F', 'F'});
  // The RIFF size leaves out its own eight bytes of tag and length: 44 header bytes plus the data,
  // less 8. For three seconds that is 48036.
  put(36 + data, 4);
  b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  put(16, 4);
  // The format fields in WAV order: PCM, one channel, 8000 frames a second, 16000 bytes a second,
  // 2 bytes a frame, 16 bits a sample. The byte rate and frame size follow from the others, so a
  // change of rate or width must be carried through here, in the frame count and in the data size.
  put(1, 2);
  put(1, 2);
  put(8000, 4);
  put(16000, 4);
  put(2, 2);
  put(16, 2);
  b.insert(b.end(), {'d', 'a', 't', 'a'});
  put(data, 4);
  // A ramp from 0 to 39 * 300 = 11700 that starts over every 40 frames, a 200 Hz tone. The peak
  // stays below 32767, so no sample wraps into the negative half.
  for (uint32_t i = 0; i < frames; ++i) put(static_cast<uint16_t>((i % 40) * 300), 2);
  // The stream is a temporary, so the file is written out and closed at the end of this statement
  // and callers can open it at once.
  std::ofstream(Path, std::ios::binary).write(reinterpret_cast<const char*>(b.data()), std::streamsize(b.size()));
}

// Leaves a one-byte file, enough where a test needs a picture name that exists on disk but never
// decodes it.
void Touch(const std::string& Path) { std::ofstream(Path, std::ios::binary) << "x"; }

// Copies the list into a vector so that a whole list is compared in one expectation. A null list
// gives an empty vector. The list is borrowed, so a temporary Ref in the caller's expression lives
// long enough.
std::vector<std::string> Names(IStringList* L) {
  std::vector<std::string> r;
  for (int32_t i = 0; L && i < L->GetCount(); ++i) r.push_back(L->Get(i));
  return r;
}

// Fixture for the tests here. The units are declared first, so they are up before the sound system
// is made and go down after it is released and the temporary folder is gone.
class CompositeTest : public ::testing::Test {
 protected:
  CompositeTest() {
    // FMOD's silent non-realtime output needs no sound card, so lengths can be measured and play
    // states checked on any machine.
    CreateAndInitializeSoundSystem(false, snd::OUTPUT_NOSOUND_NRT, 44100, 0, 0, 0, 3, {}, 0, nullptr, Sound);
    // The composite gets no sound system handed to it when it measures a file, so the shared one
    // has to be registered before a test sets a sound name.
    GetInterfaceFactory()->RegisterSingleton(ISoundSystem::IID, Sound.get(), HInstance());
  }
  // Runs before the members are destroyed, so the factory unit is still up and the registration is
  // gone before Sound drops its reference.
  ~CompositeTest() override { GetInterfaceFactory()->UnregisterInterface(ISoundSystem::IID); }

  UnitScope FUnits{&InterfaceFactoryUnit, &StreamsUnit, &PluginsUnit, &DocumentUnit, &FMODBindingUnit,
                   &MusicPlayListUnit, &PicTextSoundCompositeSlideShowObjectUnit};
  Ref<ISoundSystem> Sound;
  TempDir Dir{"composite"};
};

TEST_F(CompositeTest, NewObjectAndRegistration) {
  Owned<TComposite> o(New<TComposite>());
  EXPECT_EQ(o->GetTextPosition(), tpBottom);
  EXPECT_EQ(o->GetTextPlacement(), (TDoubleRect{0.25, 0.25, 0.75, 0.75}));
  EXPECT_EQ(o->GetFont().Name, "Arial");
  EXPECT_EQ(o->GetFont().Size, 20);
  EXPECT_EQ(o->GetFontEffect(), feBorder);
  EXPECT_TRUE(o->GetShowText());
  EXPECT_EQ(o->GetSoundDuration(), -1);
  EXPECT_TRUE(o->GetUseSoundLength());
  EXPECT_TRUE(o->GetFadeOutBackgroundMusic());
  EXPECT_EQ(o->GetVolume(), 255);
  EXPECT_EQ(o->GetSoundEnd(), seBreak);
  EXPECT_EQ(o->GetSoundFadeoutDuration(), 1000);
  ASSERT_NE(o->GetTransition(), nullptr);
  EXPECT_EQ(o->GetTransition()->ClassName(), "TRandomTransitionPlugin");
  EXPECT_EQ(Query<ITextCaption>(o->AsIInterface())->GetTextCaption(), "Bildbeschriftung");
  // Without text of its own the object reports no font, although its font fields are already
  // filled. The text set next turns the answer round.
  EXPECT_FALSE(o->HasFont());
  o->SetText("Am Strand");
  EXPECT_TRUE(Query<ITextObject>(o->AsIInterface())->HasFont());
  EXPECT_EQ(Query<IText>(o->AsIInterface())->GetText(), "Am Strand");
  EXPECT_EQ(TComposite::Caption(), "Bild, Text, Sound");
  EXPECT_EQ(o->GetPropertyFrameClassName(), "TPicTextSoundCompositeSlideShowObjectPropertyFrame");
  // Documents name the class; it is no object kind of its own.
  EXPECT_EQ(ClassRegistry::GetClass("TPicTextSoundCompositeSlideShowObject"), &TComposite::StaticClass());
  EXPECT_EQ(Plugins()->FindClass("TPicTextSoundCompositeSlideShowObject"), nullptr);
}

TEST_F(CompositeTest, CalcFontScaleFollowsFrameAndScreen) {
  Owned<TComposite> o(New<TComposite>());
  // The expected factors fit the larger of w / 1024 and h / 768, times 96 / ppi. 1920x1080 gives
  // 1.875 across and about 1.41 down, so 1.875 wins; 1024x768 at 120 gives 96 / 120 = 0.8.
  const struct {
    int32_t w, h, ppi;
    float scale;
  } cases[] = {{1024, 768, 96, 1.0f}, {2048, 768, 96, 2.0f}, {1024, 1536, 96, 2.0f},
               {512, 384, 96, 0.5f},  {1024, 768, 120, 0.8f}, {1920, 1080, 96, 1.875f}};
  for (const auto& c : cases) {
    // The resolution is a static setting shared by every text object. The checks in this loop do
    // not end the test, so the reset to 96 after it is reached even when a case is wrong and later
    // tests measure as before.
    TBaseSimpleTextSlideShowObject::SetScreenPixelsPerInch(c.ppi);
    EXPECT_FLOAT_EQ(o->CalcFontScale(c.w, c.h), c.scale) << c.w << "x" << c.h << " at " << c.ppi;
  }
  TBaseSimpleTextSlideShowObject::SetScreenPixelsPerInch(96);
}

TEST_F(CompositeTest, CaptionRectanglePerPosition) {
  Owned<TComposite> o(New<TComposite>());
  // The picture leaves 100 pixels free below it in the frame, so the 40 high caption fits there
  // and the 120 high one does not.
  const TRect F{0, 0, 400, 300}, P{100, 50, 300, 200};
  const TFloatRect none{}, tall{0, 0, 180, 120}, low{0, 0, 180, 40};
  o->SetTextPlacement(TDoubleRect{0.1, 0.5, 0.9, 0.75});
  // Each case gives the position, the measured text size and the resulting rectangle. A middle
  // caption 40 high starts at (300 - 40) / 2 = 130 but keeps the frame's bottom; a bottom one
  // starts at 300 - 40 = 260. With nothing measured, middle takes the whole frame, bottom shrinks
  // to zero height, and below takes all the room under the picture.
  const struct {
    TTextPosition pos;
    TFloatRect m;
    TRect expected;
  } cases[] = {
      {tpTop, low, F},
      {tpMiddle, none, F},
      {tpMiddle, low, TRect{0, 130, 400, 300}},
      {tpBottom, none, TRect{0, 300, 400, 300}},
      {tpBottom, low, TRect{0, 260, 400, 300}},
      {tpDesigned, low, TRect{40, 150, 360, 225}},
      {tpBelow, none, TRect{100, 200, 300, 300}},
      {tpBelow, low, TRect{100, 200, 300, 240}},
      // Taller than the room below the picture: moved up to end at the frame's bottom.
      {tpBelow, tall, TRect{100, 180, 300, 300}},
  };
  for (const auto& c : cases) {
    // One object serves every case. The designed placement set above counts just for tpDesigned,
    // where 0.1, 0.5, 0.9 and 0.75 of 400x300 give 40, 150, 360 and 225.
    o->SetTextPosition(c.pos);
    TRect t;
    o->CalcTextRect(P, F, t, c.m);
    EXPECT_EQ(t, c.expected) << int(c.pos) << " measured height " << c.m.Bottom;
  }
  // An empty designed placement covers the frame.
  o->SetTextPosition(tpDesigned);
  o->SetTextPlacement(TDoubleRect{});
  TRect t;
  o->CalcTextRect(P, F, t, low);
  EXPECT_EQ(t, F);
}

TEST_F(CompositeTest, FirstPictureTakesTheWavBesideIt) {
  const std::string dir = Dir.Path().string();
  const std::string first = dir + "/urlaub.jpg", second = dir + "/strand.jpg";
  Touch(first);
  Touch(second);
  // The two sounds differ in length, so the duration also tells which file was taken: 3000 would
  // become 2000 if the second picture's sound replaced the first.
  WriteWav(dir + "/urlaub.wav", 3);
  WriteWav(dir + "/strand.wav", 2);
  // A folder whose name ends in .wav sits beside the later picture name, so a lookup that tests
  // mere existence would wrongly report a sound.
  std::filesystem::create_directory(dir + "/ordner.wav");

  Owned<TComposite> o(New<TComposite>());
  o->SetFilename(first);
  EXPECT_EQ(o->GetSoundFileNameRaw(), dir + "/urlaub.wav");
  EXPECT_EQ(o->GetSoundDuration(), 3000);  // measured through the shared sound system
  EXPECT_TRUE(o->HasSound());
  // A second name keeps the sound.
  o->SetFilename(second);
  // The picture changes although the sound does not: strand.wav lies ready beside it, but the
  // lookup is skipped once a sound is set.
  EXPECT_EQ(o->GetRawFilename(), second);
  EXPECT_EQ(o->GetSoundFileNameRaw(), dir + "/urlaub.wav");

  // No sound file, or a folder of that name: no sound.
  Owned<TComposite> p(New<TComposite>());
  p->SetFilename(dir + "/ohne.jpg");
  EXPECT_FALSE(p->HasSound());
  Owned<TComposite> q(New<TComposite>());
  q->SetFilename(dir + "/ordner.jpg");
  EXPECT_FALSE(q->HasSound());
  // A sound that cannot be opened keeps the known length.
  o->SetSoundFilename(dir + "/fehlt.wav");
  EXPECT_EQ(o->GetSoundDuration(), 3000);
}

TEST_F(CompositeTest, FileNamesListThePictureThenTheSound) {
  const std::string dir = Dir.Path().string();
  Owned<TComposite> o(New<TComposite>());
  o->SetFilename(dir + "/bild.jpg");
  // Without sound the list ends with an empty entry.
  Ref<IStringList> all = o->GetAllFilenames();
  EXPECT_EQ(Names(all.get()), (std::vector<std::string>{dir + "/bild.jpg", ""}));
  EXPECT_EQ(Names(o->GetAllRawFilenames().get()), (std::vector<std::string>{dir + "/bild.jpg", ""}));
  // Here the picture stands alone: the empty sound entry of the other two lists does not appear,
  // so code that walks this list meets no blank name.
  EXPECT_EQ(Names(o->GetEncryptableFilenames().get()).size(), 1u);

  WriteWav(dir + "/ton.wav", 1);
  o->SetSoundFilename(dir + "/ton.wav");
  EXPECT_EQ(Names(o->GetAllFilenames().get()), (std::vector<std::string>{dir + "/bild.jpg", dir + "/ton.wav"}));
  // A sound name that resolves nowhere is listed as stored.
  o->SetSoundFilename("C:\\Alt\\weg.wav");
  EXPECT_EQ(Names(o->GetAllFilenames().get()).back(), "C:\\Alt\\weg.wav");
  // The old name is matched against both stored names and replaces the one that equals it. The
  // first call moves the sound and the second the picture, each leaving the other name as it was.
  o->ChangeFilename("C:\\Alt\\weg.wav", dir + "/neu.wav");
  EXPECT_EQ(o->GetSoundFileNameRaw(), dir + "/neu.wav");
  o->ChangeFilename(dir + "/bild.jpg", dir + "/bild2.jpg");
  EXPECT_EQ(o->GetRawFilename(), dir + "/bild2.jpg");
  EXPECT_EQ(o->GetSoundFileNameRaw(), dir + "/neu.wav");
}

TEST_F(CompositeTest, DurationFollowsTheSoundAndTheMusicFade) {
  const std::string dir = Dir.Path().string();
  WriteWav(dir + "/vier.wav", 4);
  Owned<TSlideShow> show(New<TSlideShow>());
  // The fade length belongs to the show's music settings, so the composite must be in the show's
  // object list before its duration can take the fade into account.
  dynamic_cast<TMusicProperties*>(show->BackgroundMusic())->BackgroundMusicFadeDuration = 1000;
  auto* o = New<TComposite>();
  show->Objects()->Add(o);
  o->SetDuration(6000);
  EXPECT_EQ(o->GetDuration(), 6000);  // no sound: the stored duration
  o->SetSoundFilename(dir + "/vier.wav");
  // The sound's 4000 ms plus the music fade of 1000 ms counted twice. With the sound's length
  // switched off, the stored 6000 ms takes its place and the same 2000 ms are added.
  EXPECT_EQ(o->GetDuration(), 4000 + 2000);
  o->SetUseSoundLength(false);
  EXPECT_EQ(o->GetDuration(), 6000 + 2000);
  o->SetFadeOutBackgroundMusic(false);
  EXPECT_EQ(o->GetDuration(), 6000);

  // The child sound object of the play expansion.
  o->SetFadeOutBackgroundMusic(true);
  o->SetSoundEnd(seFadeOut);
  o->SetVolume(100);
  // The list belongs to the composite: FreeChildren below clears it, and the pointers taken from
  // it here must not be used after that.
  TSlideShowObjectList* children = o->CreateChildren();
  ASSERT_EQ(children->Count(), 1);
  auto* sound = dynamic_cast<TSoundSlideShowObject*>(children->GetSlideShowObject(0));
  ASSERT_NE(sound, nullptr);
  EXPECT_EQ(sound->GetSoundFileNameRaw(), dir + "/vier.wav");
  EXPECT_EQ(sound->GetVolume(), 100);
  EXPECT_EQ(sound->GetSoundEnd(), seFadeOut);
  // The composite itself has this switch off at this point. The child gets it on because its 4000
  // ms of sound end before the object's 8000 ms do.
  EXPECT_TRUE(sound->GetUseSoundLength());  // shorter than the object
  EXPECT_EQ(o->GetDuration(), 8000);
  EXPECT_EQ(sound->GetDuration(), 4000 + 2000);
  EXPECT_EQ(o->GetSound(), nullptr);  // not opened before it plays
  o->FreeChildren();
  EXPECT_EQ(o->Children(), nullptr);
  Owned<TComposite> none(New<TComposite>());
  // Without a sound the result is an empty list, not null, so a caller can count it without a
  // check.
  EXPECT_EQ(none->CreateChildren()->Count(), 0);
}

// The record: saving and loading, newer fields skipped, damaged records fail.
class CompositeRecordTest : public CompositeTest {
 protected:
  // Writes one record followed by a marker integer. The assertion leaves just this helper when
  // saving fails; the calling test goes on and then fails in Load.
  static void Save(TComposite& O, TMemoryStream& M) {
    Owned<TKVFStreamWinTypes> w = NewOwned<TKVFStreamWinTypes>(&M, ssSimpleStream);
    TPropertyHeader h;
    O.InitHeader(h);
    ASSERT_TRUE(O.SaveToKVFStream(*w, h));
    // The marker stands directly behind the record. A reader that takes a field too many or too
    // few no longer finds it, even when every field it read looked right.
    w->WriteInteger(0x5EA1);
    w->Close();
  }
  // Rewinds, fills a header from the target object and loads. False means either that the record
  // was refused or that reading stopped at the wrong place; the marker is looked at only after a
  // successful load.
  static bool Load(TComposite& O, TMemoryStream& M) {
    M.SetPosition(0);
    Owned<TKVFStreamWinTypes> r = NewOwned<TKVFStreamWinTypes>(&M, ssSimpleStream);
    TPropertyHeader h;
    O.InitHeader(h);
    return O.DoLoadFromKVFStreamV6(*r, h) && r->ReadInteger() == 0x5EA1;
  }
};

TEST_F(CompositeRecordTest, CurrentRecordRoundTrip) {
  // The values set below differ from the defaults checked in the first test wherever that test
  // names one, so a field left out of saving or loading shows up as its default and not as a
  // chance match.
  Owned<TComposite> a(New<TComposite>());
  a->SetFilename("Bilder\\a.jpg");
  a->SetText("Grüße aus Köln");
  TFont f;
  f.Name = "DejaVu Sans";
  f.Size = 31;
  a->SetFont(f);
  a->SetFontColor(0xFF102030u);
  a->SetBorderColor(0x80405060u);
  a->SetFontEffect(feShadow);
  a->SetAlignment(taRightJustify);
  a->SetAntiAliasing(false);
  a->SetTextPosition(tpBelow);
  // Eighths have an exact binary form, so the rectangle can be compared for equality after the
  // round trip.
  a->SetTextPlacement(TDoubleRect{0.125, 0.5, 0.875, 0.625});
  a->SetShowText(false);
  a->SetSoundFilename("Töne\\b.wav");
  a->SetUseSoundLength(false);
  a->SetFadeOutBackgroundMusic(false);
  a->SetVolume(77);
  a->SetSoundEnd(seContinuePlaying);
  a->SetSoundFadeoutDuration(2500);
  a->SetTransition(nullptr);
  TMemoryStream m;
  Save(*a, m);
  Owned<TComposite> b(New<TComposite>());
  ASSERT_TRUE(Load(*b, m));
  EXPECT_EQ(b->GetRawFilename(), "Bilder\\a.jpg");
  EXPECT_EQ(b->GetText(), "Grüße aus Köln");
  EXPECT_EQ(b->GetFont().Name, "DejaVu Sans");
  EXPECT_EQ(b->GetFont().Size, 31);
  EXPECT_EQ(b->GetFontColor(), 0xFF102030u);
  EXPECT_EQ(b->GetBorderColor(), 0x80405060u);
  EXPECT_EQ(b->GetFontEffect(), feShadow);
  EXPECT_EQ(b->GetAlignment(), taRightJustify);
  EXPECT_FALSE(b->GetAntiAliasing());
  EXPECT_EQ(b->GetTextPosition(), tpBelow);
  EXPECT_EQ(b->GetTextPlacement(), (TDoubleRect{0.125, 0.5, 0.875, 0.625}));
  EXPECT_FALSE(b->GetShowText());
  EXPECT_EQ(b->GetSoundFileNameRaw(), "Töne\\b.wav");
  EXPECT_FALSE(b->GetUseSoundLength());
  EXPECT_FALSE(b->GetFadeOutBackgroundMusic());
  EXPECT_EQ(b->GetVolume(), 77);
  EXPECT_EQ(b->GetSoundEnd(), seContinuePlaying);
  EXPECT_EQ(b->GetSoundFadeoutDuration(), 2500);
  EXPECT_EQ(b->GetTransition(), nullptr);  // an empty class name: none

  // A copy carries the same fields and a transition of its own.
  Owned<TComposite> c(New<TComposite>());
  c->Assign(a.get());
  EXPECT_EQ(c->GetText(), "Grüße aus Köln");
  EXPECT_EQ(c->GetSoundFadeoutDuration(), 2500);
  EXPECT_EQ(c->GetTransition(), nullptr);
  Owned<TComposite> d(New<TComposite>());
  // Copying from a fresh object has to replace the missing transition with a new one. The object
  // owns its transition, so a shared pointer would be freed by both.
  c->Assign(d.get());
  ASSERT_NE(c->GetTransition(), nullptr);
  EXPECT_NE(c->GetTransition(), d->GetTransition());
}

TEST_F(CompositeRecordTest, ZeroPlacementReadsAsWholeFrameAndDamageFails) {
  // Loading makes the transition from the class name in the record, so the class must be
  // registered for the first load. It is taken out again further down to show the other case with
  // the same bytes.
  ClassRegistry::RegisterClass(TRandomTransitionPlugin::StaticClass());
  Owned<TComposite> a(New<TComposite>());
  a->SetTextPlacement(TDoubleRect{});
  TMemoryStream m;
  Save(*a, m);
  Owned<TComposite> b(New<TComposite>());
  // Removes the default transition first. The one found after loading can then come from the
  // record alone.
  b->SetTransition(nullptr);
  ASSERT_TRUE(Load(*b, m));
  EXPECT_EQ(b->GetTextPlacement(), (TDoubleRect{0, 0, 1, 1}));
  ASSERT_NE(b->GetTransition(), nullptr);
  EXPECT_EQ(b->GetTransition()->ClassName(), "TRandomTransitionPlugin");
  ClassRegistry::UnRegisterClass(TRandomTransitionPlugin::StaticClass());
  // A class the registry does not know leaves the object without transition.
  Owned<TComposite> unknown(New<TComposite>());
  // This object starts with the default random transition and must end with none. The load still
  // succeeds and the marker still matches, so the unknown transition's data was stepped over and
  // not read as the next field.
  ASSERT_TRUE(Load(*unknown, m));
  EXPECT_EQ(unknown->GetTransition(), nullptr);

  // The size includes the marker. The cuts run from six missing bytes at the end to half of the
  // stream, so both a late and an early break must make Load return false.
  const int64_t size = m.GetSize();
  for (int64_t cut : {size - 6, size - 20, size - 60, size / 2}) {
    TMemoryStream part;
    part.WriteBuffer(m.Memory(), cut);
    // A fresh object for each cut keeps what one failed load left behind out of the next.
    Owned<TComposite> c(New<TComposite>());
    EXPECT_FALSE(Load(*c, part)) << cut;
  }
}

// The older record: the picture-file object's older part (file format above 0x307: the name
// only), then the three sub-chunks.
void WriteOldRecord(TMemoryStream& M, int32_t FileFormat, const std::string& Caption) {
  // Writes an old record field by field, as there is no saving code for it in use here. The limits
  // mix hex and decimal: 0x305 is 773, 0x307 is 775 and 0x308 is 776. Format 769 therefore has
  // neither metadata, identity nor visible part, while 777 has all three.
  Owned<TKVFStreamWinTypes> w(New<TKVFStreamWinTypes>(&M, ssSimpleStream));
  // The version is set on the stream before anything is written. It is not part of the record, so
  // the reading side has to set the same number by hand.
  w->SetFileFormatVersion(FileFormat);
  if (FileFormat >= 0x308) {
    Owned<TMetaData> meta(New<TMetaData>());
    ASSERT_TRUE(meta->SaveToStream(w.get(), false));
  }
  if (FileFormat > 776) {  // the object's identity
    w->BeginSubChunk(0);
    for (int i = 0; i < 4; ++i) w->WriteInteger(0x1234 + i);
    w->EndSubChunk();
  }
  w->WriteBool(true);
  w->WriteInteger(5000);
  w->WriteInteger(-1);
  w->WriteInteger(0);
  w->WriteString("");
  w->WriteInteger(0);
  if (FileFormat > 0x305) {  // the visible part: draw persistent
    w->BeginSubChunk(0);
    w->WriteByte(0);
    w->EndSubChunk();
  }
  w->WriteByte(1);
  w->WriteByte(pmCenter);
  for (double v : {0.0, 0.0, 1.0, 1.0}) w->WriteDouble(v);
  w->WriteByte(0);
  w->WriteByte(0);
  w->WriteCardinal(0xFF000000);
  w->WriteByte(bmOpaque);
  w->WriteString("alt.jpg");
  // The counterpart of the metadata above: formats up to 775 carry this byte, later ones the
  // metadata block, and no format has both.
  if (FileFormat <= 0x307) w->WriteByte(esFailed);
  w->BeginSubChunk(0);
  w->WriteInteger(0);  // no transition
  w->EndSubChunk();
  w->BeginSubChunk(0);
  // From 778 on a fixed wide string is written and the Caption argument is ignored, which is why
  // that case passes an empty one.
  if (FileFormat > 777)
    w->WriteWidestring(u"Überschrift");
  else
    w->WriteAnsiString(Caption);
  TFont f;
  f.Name = "Arial";
  f.Size = 12;
  w->WriteFont(f);
  w->WriteCardinal(0xFFFFFFFFu);
  w->WriteCardinal(0xFF000000u);
  w->WriteByte(feBorder);
  w->WriteByte(taCenter);
  w->WriteByte(1);
  w->WriteByte(tpDesigned);
  // An all-zero rectangle is written on purpose; the reader must turn it into the whole frame, 0,
  // 0, 1, 1.
  w->WriteDoubleRect(TDoubleRect{});
  w->WriteByte(1);
  w->EndSubChunk();
  w->BeginSubChunk(0);
  w->WriteString("alt.wav");
  w->WriteInteger(4321);
  w->WriteByte(0);
  w->WriteByte(1);
  w->WriteInteger(200);
  w->WriteByte(seFadeOut);
  // Formats below 770 end the sound part one field earlier. A reader that expects the field
  // regardless would run past the end of this sub-chunk.
  if (FileFormat >= 770) w->WriteInteger(3000);
  w->EndSubChunk();
  w->WriteInteger(0x5EA1);
  w->Close();
}

TEST_F(CompositeRecordTest, OlderRecords) {
  // The literal for 777 is split because a hex escape takes every hex digit that follows: written
  // in one piece, the e after DF would become part of the number.
  const struct {
    int32_t format;
    const char* caption;
    int32_t fadeOut;
  } cases[] = {
      {769, "Strand", 1000},        // no fade-out duration yet: the default stays
      {770, "Strand", 3000},
      {777, "Stra\xDF" "e", 3000},  // the caption is a string without the UTF-8 mark: Windows-1252
      {778, "", 3000},              // a wide string
  };
  for (const auto& c : cases) {
    TMemoryStream m;
    WriteOldRecord(m, c.format, c.caption);
    m.SetPosition(0);
    Owned<TKVFStreamWinTypes> r(New<TKVFStreamWinTypes>(&m, ssSimpleStream));
    // Must match the version the record was written with, since the reader decides by it which
    // fields to expect.
    r->SetFileFormatVersion(c.format);
    Owned<TComposite> o(New<TComposite>());
    ASSERT_TRUE(o->LoadFromKVFStreamV5(*r)) << c.format;
    EXPECT_EQ(r->ReadInteger(), 0x5EA1) << c.format;
    EXPECT_EQ(o->GetRawFilename(), "alt.jpg");
    EXPECT_EQ(o->GetText(), c.format > 777 ? "Überschrift" : c.format == 777 ? "Straße" : "Strand") << c.format;
    EXPECT_EQ(o->GetTransition(), nullptr);
    EXPECT_EQ(o->GetTextPlacement(), (TDoubleRect{0, 0, 1, 1}));
    EXPECT_EQ(o->GetTextPosition(), tpDesigned);
    EXPECT_EQ(o->GetSoundFileNameRaw(), "alt.wav");
    // The length comes from the record. No alt.wav is written for this test, so the stored 4321
    // has to survive the loading of the sound name.
    EXPECT_EQ(o->GetSoundDuration(), 4321);
    EXPECT_FALSE(o->GetUseSoundLength());
    EXPECT_EQ(o->GetVolume(), 200);
    EXPECT_EQ(o->GetSoundEnd(), seFadeOut);
    EXPECT_EQ(o->GetSoundFadeoutDuration(), c.fadeOut) << c.format;
  }
}

TEST_F(CompositeRecordTest, DocumentKeepsTheCompositeByClassName) {
  TMemoryStream mem;
  {
    // The saved show ends with this block, before loading starts, so whatever is found later comes
    // from the stream.
    TSlideShow show;
    auto* o = New<TComposite>();
    show.Objects()->Add(o);
    o->SetFilename("Bilder/Strand.jpg");
    o->SetText("Sommer");
    o->SetSoundFilename("Bilder/Meer.wav");
    ASSERT_TRUE(show.SaveToStream(mem));
  }
  mem.SetPosition(0);
  TSlideShow back;
  // The result is a set of flags, one bit per outcome, so the test looks at the bit for success
  // and does not compare the whole value.
  EXPECT_TRUE(back.LoadFromStream(mem) & (1u << sslrOk));
  ASSERT_EQ(back.Objects()->Count(), 1);
  auto* o = dynamic_cast<TComposite*>(back.Objects()->GetSlideShowObject(0));
  ASSERT_NE(o, nullptr);
  EXPECT_EQ(o->GetRawFilename(), "Bilder/Strand.jpg");
  EXPECT_EQ(o->GetText(), "Sommer");
  EXPECT_EQ(o->GetSoundFileNameRaw(), "Bilder/Meer.wav");
}

// Damaged records (the fuzz seeds, a record holding every part, an older record, each cut and
// edited) load cleanly or not at all.
TEST_F(CompositeRecordTest, DamagedRecordsLoadCleanlyOrNotAtAll) {
  // With the class registered, the replayed records also run through the making and loading of a
  // transition, not just the path for an unknown name.
  ClassRegistry::RegisterClass(TRandomTransitionPlugin::StaticClass());
  Owned<TComposite> a(New<TComposite>());
  a->SetFilename("Bilder\\a.jpg");
  a->SetText("Alles drin");
  a->SetSoundFilename("Töne\\b.wav");
  a->SetTextPosition(tpDesigned);
  TMemoryStream current, older;
  Save(*a, current);
  // Format 777 brings the metadata, the identity and the narrow caption into the replay, none of
  // which the current writer's record can be relied on to cover in the old layout.
  WriteOldRecord(older, 777, "Alt");
  // Copies the bytes out of the stream, so the inputs do not depend on the stream's own buffer.
  const auto bytes = [](TMemoryStream& M) {
    const auto* p = static_cast<const uint8_t*>(M.Memory());
    return Input(p, p + M.GetSize());
  };
  const Input all = bytes(current), old = bytes(older);
  // Setting this variable rewrites the two seed files in the test data. A normal run leaves them
  // alone and reads what is there.
  if (std::getenv("QB_WRITE_COMPOSITE_FUZZ_SEED")) {
    const std::string dir = std::string(QB_TEST_DATA_DIR) + "/fuzz/composite_record";
    std::filesystem::create_directories(dir);
    std::ofstream(dir + "/everything.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(all.data()), static_cast<std::streamsize>(all.size()));
    std::ofstream(dir + "/older_777.bin", std::ios::binary)
        .write(reinterpret_cast<const char*>(old.data()), static_cast<std::streamsize>(old.size()));
  }
  std::vector<Input> inputs = FuzzInputs("composite_record");
  // An empty or misplaced seed folder would otherwise pass unnoticed, as the two records added
  // below would keep the replay busy.
  EXPECT_FALSE(inputs.empty());
  inputs.push_back(all);
  inputs.push_back(old);
  // The fixed seed makes the same damage in every run, so a failure can be repeated. Nothing is
  // compared afterwards; the check is that the reader comes back from each input.
  ReplayDamaged(inputs, {.Seed = 37, .Rounds = 100, .MaxEdits = 3}, fuzz::RunCompositeRecordReader);
  // Feeds every shorter beginning of the current record, from no bytes at all to one byte less
  // than the whole.
  for (std::size_t n = 0; n < all.size(); ++n) fuzz::RunCompositeRecordReader(all.data(), n);
  ClassRegistry::UnRegisterClass(TRandomTransitionPlugin::StaticClass());
}

// The editor preview: the picture scaled into the preview, the caption drawn over it.
class CompositePreviewTest : public CompositeTest {
 protected:
  // The units are members, so they are already up when this body runs; the deferred start-up list
  // cannot be run before that.
  CompositePreviewTest() { GetAfterInitialization()->RunList(false); }
  UnitScope FPictures{&FileAccessUnit, &AfterInitializationUnit, &FileFormatListUnit, &PictureDecodersUnit};
};

TEST_F(CompositePreviewTest, PreviewDrawsTheCaptionOverThePicture) {
  Owned<TComposite> o(New<TComposite>());
  o->SetFilename(std::string(QB_TEST_DATA_DIR) + "/pictures/picture_still.png");
  o->SetText("Vorschau");
  o->SetFontColor(0xFFFFFF00u);
  TFont font = o->GetFont();
  font.Name = "DejaVu Sans";
  font.Size = 48;
  o->SetFont(font);
  // On the 240 high preview the picture's box ends at 0.6 * 240 = 144. The yellow count below
  // starts at row 160, so no picture pixel can get into it.
  o->SetPlacement(TDoubleRect{0.1, 0.1, 0.9, 0.6});
  Ref<IVisualDesignHelper> helper = Query<IHasPreviewEditor>(o->AsIInterface())->GetPreviewEditor();
  Owned<TBitmap32> preview = NewOwned<TBitmap32>();
  preview->SetSize(320, 240);
  preview->Clear(0xFF000000u);
  ASSERT_TRUE(o->InitializePreview(preview.get()));
  EXPECT_TRUE(o->PreviewInitialized());
  EXPECT_TRUE(o->PreviewEditor->GetInitialized());
  ASSERT_TRUE(o->Draw(preview.get(), true, false));
  // The picture in the upper part, the caption at the preview's bottom (below the picture).
  EXPECT_NE(preview->GetPixel(160, 80), 0xFF000000u);
  int32_t yellow = 0;
  for (int32_t y = 160; y < 240; ++y)
    for (int32_t x = 0; x < 320; ++x) {
      const TColor32 c = preview->GetPixel(x, y);
      // Counts a pixel with blue below 0x40 and green and red above 0xC0. Blended glyph edges over
      // black mostly fall out, so the count rests on the solid parts of the letters.
      if ((c & 0xFF) < 0x40 && ((c >> 8) & 0xFF) > 0xC0 && ((c >> 16) & 0xFF) > 0xC0) ++yellow;
    }
  EXPECT_GT(yellow, 50);
  o->DeInitPreview();
  EXPECT_FALSE(o->PreviewInitialized());
  // Gives the editor reference back while the object it edits is still alive.
  helper = nullptr;
}

// Scaling the picture burns the caption in.
class CompositeScaleTest : public CompositeTest {
 protected:
  // Puts a plain bitmap straight into the object, so no file has to be loaded. Without a
  // transition and a background fill, the result shows just the scaling and the caption.
  Owned<TComposite> WithPicture(int32_t W, int32_t H, TColor32 C) {
    Owned<TComposite> o(New<TComposite>());
    o->Bitmap = NewOwned<TBitmap32Imp>();
    o->Bitmap->SetSize(W, H);
    o->Bitmap->Clear(C);
    o->SetTransition(nullptr);
    o->SetFillBackgroundMode(fbOff);
    o->SetText("Hallo Welt");
    o->VectorText()->SetFontName("DejaVu Sans");
    return o;
  }
};

TEST_F(CompositeScaleTest, CaptionOutsideThePictureBlendsTransparently) {
  const TRect frame{0, 0, 400, 300};
  // At the frame's bottom, below a picture in the upper middle: the bitmap grows to the union.
  Owned<TComposite> o = WithPicture(200, 120, 0xFF2060A0u);
  // In the 400x300 frame this box runs from 100 to 300 across and 30 to 150 down, exactly the
  // picture's own 200x120, so its pixels stay unscaled.
  o->SetPlacement(TDoubleRect{0.25, 0.1, 0.75, 0.5});
  const TDoubleRect stored = o->GetPlacement();
  ASSERT_TRUE(o->ScaleBitmap(frame, sfLinear, true, false, o->Bitmap));
  EXPECT_EQ(o->GetBlendMode(), bmTransparent);
  const TDoubleRect play = o->GetPlayPlacement();
  EXPECT_DOUBLE_EQ(play.Left, 0.0);
  EXPECT_DOUBLE_EQ(play.Right, 1.0);
  EXPECT_DOUBLE_EQ(play.Top, 0.1);
  EXPECT_DOUBLE_EQ(play.Bottom, 1.0);
  EXPECT_EQ(o->Bitmap->GetWidth(), 400);
  // The caption ends at the frame's bottom and the picture starts at 30, so the union is 300 - 30
  // = 270 high. Pixel (5, 5) of the bitmap is (5, 35) in the frame, left of the picture; (200, 50)
  // is (200, 80), inside it.
  EXPECT_EQ(o->Bitmap->GetHeight(), 270);
  EXPECT_EQ(o->Bitmap->GetPixel(5, 5), 0u);  // beside the picture: transparent
  EXPECT_EQ(o->Bitmap->GetPixel(200, 50), 0xFF2060A0u);
  // The stored placement stays; only the play placement grew.
  EXPECT_EQ(o->GetPlacement(), stored);

  // Designed inside the picture: the picture keeps its size and its blend mode.
  Owned<TComposite> p = WithPicture(200, 100, 0xFF2060A0u);
  // A 200x100 picture in the whole frame keeps its shape and becomes 400x200. The caption runs
  // from 180 to 240 down, within the centred picture's 50 to 250, so nothing has to grow.
  p->SetPlacement(TDoubleRect{0.0, 0.0, 1.0, 1.0});
  p->SetTextPosition(tpDesigned);
  p->SetTextPlacement(TDoubleRect{0.1, 0.6, 0.9, 0.8});
  ASSERT_TRUE(p->ScaleBitmap(frame, sfLinear, true, false, p->Bitmap));
  EXPECT_EQ(p->GetBlendMode(), bmOpaque);
  EXPECT_EQ(p->Bitmap->GetWidth(), 400);
  EXPECT_EQ(p->Bitmap->GetHeight(), 200);

  // Without a shown caption only the picture is scaled.
  Owned<TComposite> q = WithPicture(200, 100, 0xFF2060A0u);
  q->SetPlacement(TDoubleRect{0.25, 0.1, 0.75, 0.5});
  q->SetShowText(false);
  ASSERT_TRUE(q->ScaleBitmap(frame, sfLinear, true, false, q->Bitmap));
  EXPECT_EQ(q->GetBlendMode(), bmOpaque);
  // The box is 200x120 and the picture 200x100, so it fits at its own size. A caption would have
  // widened the bitmap to 400 as in the first case.
  EXPECT_EQ(q->Bitmap->GetWidth(), 200);
}

// One played frame: the picture with its caption burnt in below it, drawn at its play placement.
class TFramePlayer : public TFakePlayer {
 public:
  // The buffer is filled with opaque black, so a pixel the object did not draw is recognised by
  // its colour.
  TFramePlayer() : Paint(NewOwned<TBitmap32>()) {
    Paint->SetSize(320, 240);
    Paint->Clear(0xFF000000u);
  }
  TBitmap32* GetPaintBuffer() override { return Paint.get(); }
  Owned<TBitmap32> Paint;
};

TEST_F(CompositeScaleTest, PlayedFrameShowsTheCaptionBelowThePicture) {
  Owned<TComposite> o = WithPicture(160, 90, 0xFF3080C0u);
  // On 320x240 the box is 64 to 256 across and 24 to 144 down. The 16:9 picture fills its width,
  // 192x108, and sits centred from 30 to 138, so rows from 150 on hold caption or background.
  o->SetPlacement(TDoubleRect{0.2, 0.1, 0.8, 0.6});
  o->SetTextPosition(tpBelow);
  o->SetFontColor(0xFFFFFF00u);
  TFont big = o->GetFont();
  big.Size = 48;
  o->SetFont(big);
  o->SetDuration(5000);
  o->SetStartTime(0);
  Ref<TFramePlayer> player(New<TFramePlayer>());
  ASSERT_TRUE(o->Initialize(player->Paint.get(), player.get(), 10));
  const int32_t next = o->Play(player.get(), false);
  // With no transition nothing moves, so the first call returns the full 5000 ms as the wait until
  // the next frame is due.
  EXPECT_EQ(next, 5000);
  TBitmap32& frame = *player->Paint;
  if (const char* out = std::getenv("QB_COMPOSITE_FRAME_PNG")) WritePng(out, frame);
  // The picture in its place, yellow caption pixels right below it, black beside it.
  EXPECT_EQ(frame.GetPixel(160, 60), 0xFF3080C0u);
  int32_t yellow = 0;
  for (int32_t y = 150; y < 240; ++y)
    for (int32_t x = 64; x < 256; ++x) {
      const TColor32 c = frame.GetPixel(x, y);
      if ((c & 0xFF) < 0x40 && ((c >> 8) & 0xFF) > 0xC0 && ((c >> 16) & 0xFF) > 0xC0) ++yellow;
    }
  EXPECT_GT(yellow, 50);
  EXPECT_EQ(frame.GetPixel(10, 200), 0xFF000000u);
  EXPECT_EQ(frame.GetPixel(160, 5), 0xFF000000u);
}

}  // namespace
}  // namespace qb::test_pic_text_sound_composite

namespace qb::test_pic_text_sound_composite {
namespace {

// A frame player that also hands out the shared sound system.
class TSoundFramePlayer : public TFramePlayer {
 public:
  // Gives null until a test sets Sound, so the player has to get it before the object is prepared.
  ISoundSystem* GetSoundSystem() override { return Sound.get(); }
  Ref<ISoundSystem> Sound;
};

TEST_F(CompositeScaleTest, SoundChildIsPreparedPlayedAndStoppedWithTheObject) {
  const std::string dir = Dir.Path().string();
  WriteWav(dir + "/klang.wav", 3);
  Owned<TSlideShow> show(New<TSlideShow>());
  // The show's list takes the object over, so Owned lets go of it here; keeping both would free it
  // twice.
  TComposite* o = WithPicture(160, 90, 0xFF3080C0u).Release();
  show->Objects()->Add(o);
  o->SetSoundFilename(dir + "/klang.wav");
  o->SetFadeOutBackgroundMusic(false);
  o->SetStartTime(0);
  // Without the music fade the duration is the sound's length alone, 3 s.
  EXPECT_EQ(o->GetDuration(), 3000);
  Ref<TSoundFramePlayer> player(New<TSoundFramePlayer>());
  player->Sound = Sound;
  ASSERT_TRUE(o->Initialize(player->Paint.get(), player.get(), 10));
  // Stage 10 prepares the picture and stage 20 opens the sound, both before play. The sound is
  // there afterwards but must stay silent until the first Play.
  ASSERT_TRUE(o->Initialize(player->Paint.get(), player.get(), 20));
  ASSERT_NE(o->Children(), nullptr);
  TSlideShowSound* sound = o->GetSound();
  ASSERT_NE(sound, nullptr);
  EXPECT_FALSE(sound->Playing());
  o->Play(player.get(), false);
  EXPECT_TRUE(sound->Playing());
  player->Time = 1000;
  EXPECT_GT(o->Play(player.get(), false), 0);
  // A jump in the show moves the sound along.
  o->SlideShowTimeChanged(2000);
  // The position is compared with 50 ms of room, as a seek need not land on the exact millisecond.
  EXPECT_NEAR(sound->GetTime(), 2000, 50);
  // The object's end stops the sound: its children go with the prepared state.
  o->DeInit();
  EXPECT_EQ(o->Children(), nullptr);
  // The sound went with the children, so the local pointer is no longer valid and the object is
  // asked again instead.
  EXPECT_EQ(o->GetSound(), nullptr);
}

TEST_F(CompositeScaleTest, OwnTransitionDrawsUntilReady) {
  Owned<TComposite> o = WithPicture(160, 90, 0xFFE0E0E0u);
  o->SetShowText(false);
  o->SetPlacement(TDoubleRect{0.2, 0.1, 0.8, 0.6});
  o->SetDuration(5000);
  o->SetStartTime(0);
  auto* fade = New<TAlphablendingTransitionPlugin>();
  fade->SetDuration(1000);
  // The object takes the transition over and frees it.
  o->SetTransition(fade);
  Ref<TFramePlayer> player(New<TFramePlayer>());
  ASSERT_TRUE(o->Initialize(player->Paint.get(), player.get(), 10));
  ASSERT_TRUE(o->Initialize(player->Paint.get(), player.get(), 20));
  // Half way the picture is half faded in over the black frame, and the object asks for every
  // frame.
  player->Time = 500;
  // -1 asks to be called for every frame, unlike the still picture, which returns a waiting time.
  // At 500 of 1000 ms, 0xE0 over black gives about 0x70, in the middle of the range allowed below.
  EXPECT_EQ(o->Play(player.get(), false), -1);
  const TColor32 half = player->Paint->GetPixel(160, 60);
  EXPECT_GT(half & 0xFF, 0x40u);
  EXPECT_LT(half & 0xFF, 0xB0u);
  // Once the transition is done the picture stands as prepared.
  player->Paint->Clear(0xFF000000u);
  player->Time = 1500;
  // 5000 - 1500 = 3500 ms are left. The buffer was cleared before, so the exact colour found next
  // was drawn by this call.
  EXPECT_EQ(o->Play(player.get(), false), 3500);
  EXPECT_EQ(player->Paint->GetPixel(160, 60), 0xFFE0E0E0u);
}

// The same frames on a GPU player's device (EGL surfaceless): the picture with its burnt-in
// caption goes up as the picture's texture; the card's frame stays within a small tolerance of
// the software frame of the same run.
class TGpuFramePlayer : public Implements<TFramePlayer, IDXSlideShowPlayer> {
 public:
  // The pool is borrowed from the test's device. Left null, the same player class serves the
  // software run, so both runs differ in the pool and not in the player.
  d3d::TWPool* GetWPool() override { return Pool; }
  void SetWPool(d3d::TWPool* APool) override { Pool = APool; }
  d3d::TWPool* Pool = nullptr;
};

TEST_F(CompositeScaleTest, CardFramesFollowTheSoftwareFrames) {
  test::TEglDevice device{320, 240};
  ASSERT_TRUE(device.Up()) << "no EGL surfaceless device";
  for (const bool transition : {false, true}) {
    SCOPED_TRACE(transition ? "transition" : "still");
    // Plays one frame and returns it as a plain bitmap: with a pool on the card, with null in
    // software. Everything else is set up alike, so a difference between the two results comes
    // from the drawing path.
    auto frame = [&](d3d::TWPool* P) {
      Ref<TGpuFramePlayer> player(New<TGpuFramePlayer>());
      player->Pool = P;
      // A colour ramp instead of black, so a wrong blend or a shifted edge changes pixels all over
      // the frame. The values stay within a byte: at most 159 for x and 239 for y.
      for (int32_t y = 0; y < 240; ++y)
        for (int32_t x = 0; x < 320; ++x) player->Paint->SetPixel(x, y, Color32(uint8_t(x / 2), 40, uint8_t(y), 255));
      d3d::TBitmapBinding* paint = nullptr;
      if (P) {
        paint = &d3d::TBitmapBinding::Of(*player->Paint);
        // The texture is made from the buffer's present bits, so the ramp must be complete before
        // this.
        paint->SetTexture(P->WTextures().Add(player->Paint->Bits(), 320, 240, "PaintBuffer", true,
                                             d3d::D3DFMT_A8R8G8B8, 0, false, false));
      }
      Owned<TComposite> o = WithPicture(160, 90, 0xFF3080C0u);
      o->SetPlacement(TDoubleRect{0.2, 0.1, 0.8, 0.6});
      o->SetTextPosition(tpBelow);
      o->SetFontColor(0xFFFFFF00u);
      TFont big = o->GetFont();
      big.Size = 48;
      o->SetFont(big);
      o->SetDuration(5000);
      o->SetStartTime(0);
      if (transition) {
        auto* fade = New<TAlphablendingTransitionPlugin>();
        fade->SetDuration(1000);
        o->SetTransition(fade);
      }
      // The picture is given: the stages after loading the file.
      for (int32_t id : {10, 15, 16, 20, 21})
        if (P || (id != 15 && id != 16 && id != 21)) {
          // Stages 15, 16 and 21 are run for the card alone; the software run goes through 10 and
          // 20.
          EXPECT_TRUE(o->Initialize(player->Paint.get(), player.get(), id));
        }
      if (P) {
        // Shows that the preparation bound the picture to the card. Without this the card run
        // could match merely because it had drawn in software.
        EXPECT_NE(d3d::TBitmapBinding::Find(*o->Bitmap), nullptr);
      }
      player->Time = transition ? 400 : 0;
      o->Play(player.get(), false);
      Owned<TBitmap32> result = NewOwned<TBitmap32>();
      result->SetSize(320, 240);
      if (paint) {
        // The card's frame exists in the texture, not in the bitmap's memory, so it is read back
        // before the binding is cleared.
        test::ReadBackTexture(device.DX(), paint->Texture(), *result);
        paint->SetTexture(nullptr);
      } else {
        result->Assign(player->Paint.get());
      }
      // The object lets go of its prepared state while the player and the device are still there.
      o->DeInit();
      return result;
    };
    Owned<TBitmap32> soft = frame(nullptr);
    Owned<TBitmap32> card = frame(device.Pool());
    int64_t within = 0, sum = 0;
    for (int32_t y = 0; y < 240; ++y)
      for (int32_t x = 0; x < 320; ++x) {
        const TColor32 a = card->GetPixel(x, y), b = soft->GetPixel(x, y);
        int32_t d = 0;
        // The distance of a pixel is its largest difference in red, green or blue; alpha is left
        // out. A pixel off by 1, 0 and 3 counts as 3 and so falls outside the limit of 2.
        for (int32_t sh : {0, 8, 16}) d = std::max(d, std::abs(int32_t((a >> sh) & 0xFF) - int32_t((b >> sh) & 0xFF)));
        within += d <= 2;
        sum += d;
      }
    const double share = double(within) / (320 * 240), mean = double(sum) / (320 * 240);
    // Of 76800 pixels at least 76032 must be within 2, and the mean must stay below 1. The first
    // limit allows a few odd edge pixels, the second catches those few being far off.
    if (share < 0.99 || mean >= 1.0) {
      const std::filesystem::path dir = TestTempRoot() / "composite-gpu-mismatches";
      std::filesystem::create_directories(dir);
      const std::string name = transition ? "transition" : "still";
      WritePng((dir / (name + ".card.png")).string(), *card);
      WritePng((dir / (name + ".soft.png")).string(), *soft);
      ADD_FAILURE() << share * 100 << " % within 2, mean " << mean << "; frames in " << dir;
    }
  }
}

TEST_F(CompositeScaleTest, StageTwentyPreparesTransitionAndSound) {
  Ref<TFramePlayer> player(New<TFramePlayer>());
  Owned<TComposite> o(New<TComposite>());  // the random transition of a new object
  // Builds the list of stages without running them. An index below zero means the stage is not in
  // the list, and DeInit clears the state before the next build.
  o->BuildInitializationList(player.get(), 20);
  EXPECT_GE(o->InitializationList()->IndexOf(20), 0);
  o->DeInit();
  o->BuildInitializationList(player.get(), 21);
  EXPECT_LT(o->InitializationList()->IndexOf(21), 0);  // the idle part only for a GPU player
  o->DeInit();

  // Transitions switched off in the document and no sound: no stage, and the transition goes.
  Owned<TSlideShow> show(New<TSlideShow>());
  // The switch belongs to the document, so the object has to be in this show to see it.
  dynamic_cast<TSlideShowProperties*>(show->Properties())->SetDeactivateTransitions(true);
  auto* p = New<TComposite>();
  show->Objects()->Add(p);
  p->BuildInitializationList(player.get(), 20);
  EXPECT_LT(p->InitializationList()->IndexOf(20), 0);
  // Building the list has a side effect here: it removes the object's transition. The sound check
  // below therefore starts without one, and stage 20 can return for the sound alone.
  EXPECT_EQ(p->GetTransition(), nullptr);
  p->DeInit();
  // A sound keeps the stage: it opens the sound.
  const std::string wav = Dir.Path().string() + "/s.wav";
  WriteWav(wav, 1);
  p->SetSoundFilename(wav);
  p->BuildInitializationList(player.get(), 20);
  EXPECT_GE(p->InitializationList()->IndexOf(20), 0);
  p->DeInit();
}

TEST_F(CompositeTest, PreviewEditorEditsPictureAndCaptionRectangles) {
  Owned<TComposite> o(New<TComposite>());
  o->SetPlacement(TDoubleRect{0.1, 0.1, 0.9, 0.7});
  o->SetTextPlacement(TDoubleRect{0.2, 0.75, 0.8, 0.9});
  Ref<IVisualDesignHelper> helper = Query<IHasPreviewEditor>(o->AsIInterface())->GetPreviewEditor();
  auto* e = dynamic_cast<TPicTextSoundPreviewEditor*>(o->PreviewEditor);
  ASSERT_NE(e, nullptr);
  EXPECT_TRUE(Query<ICantAddPoints>(helper));
  // The editor works on a track of two keys, where the time is merely a number for the rectangle:
  // 0 is the picture and 1 the caption. No key can be added, so the count stays at two.
  ASSERT_EQ(e->GetValues(), e->Track());
  ASSERT_EQ(e->Track()->Count(), 2);
  EXPECT_EQ(e->Track()->GetItem(0)->Time(), 0);
  EXPECT_EQ(e->Track()->GetItem(1)->Time(), 1);
  EXPECT_EQ(e->GetMaxItems(), 2);
  EXPECT_EQ(e->Selection(), std::vector<int32_t>{0});
  EXPECT_EQ(e->GetFocusedValue(), e->Track()->GetItem(0));
  EXPECT_FALSE(e->CanRotate());

  // The caption's rectangle is editable only while the caption is placed freely.
  bool allow = true;
  // The answer comes back through the last argument, so it is set to true before each call. The
  // object still has its default position at the frame's bottom, so key 1 is refused.
  e->AllowRenderSceneObject(1, nullptr, allow);
  EXPECT_FALSE(allow);
  o->SetTextPosition(tpDesigned);
  allow = true;
  e->AllowRenderSceneObject(1, nullptr, allow);
  EXPECT_TRUE(allow);
  allow = true;
  e->AllowRenderSceneObject(0, nullptr, allow);
  EXPECT_TRUE(allow);

  // Edited rectangles come back to the object.
  e->Track()->GetItem(1)->SetBounds(TDoubleRect{0.3, 0.5, 0.7, 0.6});
  // Changing the key alone is not enough; this notification carries the rectangles back into the
  // object. The picture's key was not touched, and its right edge must still be 0.9 afterwards.
  e->OnChange()->Notify(nullptr, nullptr);
  const TDoubleRect caption = o->GetTextPlacement();
  EXPECT_NEAR(caption.Left, 0.3, 1e-9);
  EXPECT_NEAR(caption.Top, 0.5, 1e-9);
  EXPECT_NEAR(caption.Right, 0.7, 1e-9);
  EXPECT_NEAR(caption.Bottom, 0.6, 1e-9);
  EXPECT_NEAR(o->GetPlacement().Right, 0.9, 1e-9);

  // The object lasts at least until the last key.
  o->SetDuration(0);
  // The last key lies at time 1, so a duration of 0 is raised to 1 and the call reports a change.
  // The second call finds nothing to do and returns false.
  EXPECT_TRUE(e->AdjustTargetDuration());
  EXPECT_EQ(o->GetDuration(), 1);
  EXPECT_FALSE(e->AdjustTargetDuration());

  // The local reference goes first, then the object drops its editor. The pointer e is not to be
  // used after that.
  helper = nullptr;
  Query<IHasPreviewEditor>(o->AsIInterface())->ReleasePreviewEditor();
  EXPECT_EQ(o->PreviewEditor, nullptr);
}

}  // namespace
}  // namespace qb::test_pic_text_sound_composite
