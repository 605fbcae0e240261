// The video object as the document and the editor see it: durations with music fades, the
// media start, the record, file names and answers, the error messages and error picture, and the
// video entries of the picture-format registry and the file filters.
#include <gtest/gtest.h>

#include <cstring>

#include "bitmap/Bitmap32.h"
#include "common/SpecialFiles.h"
#include "common/TempFolders.h"
#include "core/AfterInitialization.h"
#include "core/InterfaceFactory.h"
#include "core/Plugins.h"
#include "core/Units.h"
#include "document/DocumentUnit.h"
#include "document/MultiPropEditorSrcList.h"
#include "document/SlideShow.h"
#include "effects/BitmapFX.h"
#include "media/formats/FileFilters.h"
#include "media/sound/MusicPlayList.h"
#include "media/video/VideoImage.h"
#include "videoobject/VideoSlideShowObject.h"
#include "streams/chunked/KVFStreamWinTypes.h"
#include "streams/chunked/StreamBase.h"
#include "streams/chunked/Streams.h"

namespace qb {
namespace {

// Checks the video object without playing a video: its timing rules, its stored record, its
// answers to the editor, and the messages, error picture and file filters around it. Save and Load
// carry the record tests: Save writes an object and a marker value behind it, and Load reads both
// back, so a reader that consumes too much or too little is noticed. Tests on music fades and
// whole documents put the object into a TSlideShow, while the others use it alone. Timing tests
// set the total length before the start, because the start is limited by the length.
class VideoDocumentTest : public ::testing::Test {
 protected:
  // The units in FUnits are constructed before this body runs, although the member is declared
  // further down.
  VideoDocumentTest() { GetAfterInitialization()->RunList(false); }

  static void Save(TSimpleVideoSlideShowObject& O, TMemoryStream& M) {
    Owned<TKVFStreamWinTypes> w = NewOwned<TKVFStreamWinTypes>(&M, ssSimpleStream);
    TPropertyHeader h;
    O.InitHeader(h);
    // An ASSERT leaves only this helper, not the test that called it. After a failure the caller
    // goes on with a stream that lacks the marker.
    ASSERT_TRUE(O.SaveToKVFStream(*w, h));
    w->WriteInteger(0x5EA1);  // what follows the record must stay in step
    w->Close();
  }
  // Rewinds first, so a stream just written can be passed in directly and also be loaded again.
  // Returns the reader's own verdict; the marker is checked separately and only after a successful
  // read.
  static bool Load(TSimpleVideoSlideShowObject& O, TMemoryStream& M, bool CheckSentinel = true) {
    M.SetPosition(0);
    Owned<TKVFStreamWinTypes> r = NewOwned<TKVFStreamWinTypes>(&M, ssSimpleStream);
    TPropertyHeader h;
    O.InitHeader(h);
    const bool ok = O.DoLoadFromKVFStreamV6(*r, h);
    if (ok && CheckSentinel) {
      EXPECT_EQ(r->ReadInteger(), 0x5EA1);
    }
    return ok;
  }
  static TMusicProperties* Music(TSlideShow& Show) { return dynamic_cast<TMusicProperties*>(Show.BackgroundMusic()); }

  UnitScope FUnits{&InterfaceFactoryUnit, &StreamsUnit, &AfterInitializationUnit, &BitmapFXUnit, &PluginsUnit,
                   &DocumentUnit, &MusicPlayListUnit, &VideoSlideShowObjectUnit};
};

TEST_F(VideoDocumentTest, NewObjectDefaults) {
  Owned<TSimpleVideoSlideShowObject> v(New<TSimpleVideoSlideShowObject>());
  // -1 marks a length that is not known, which differs from a video of length 0.
  EXPECT_EQ(v->GetTotalLength(), -1);
  EXPECT_TRUE(v->GetUseSoundLength());
  EXPECT_TRUE(v->GetFadeOutBackgroundMusic());
  EXPECT_EQ(v->GetVolume(), 255);
  EXPECT_EQ(v->GetSoundEnd(), seBreak);
  EXPECT_EQ(v->GetSoundFadeoutDuration(), 0);
  EXPECT_EQ(v->SupportedSoundSettings(), 3);
  EXPECT_FALSE(v->BitmapFXData()->GetEnabled());
  EXPECT_EQ(v->GetMediaType(), somVideo);
  EXPECT_EQ(TSimpleVideoSlideShowObject::SortOrder(), 8);
  EXPECT_EQ(TSimpleVideoSlideShowObject::PrimaryFileFormatType(), fftVideo);
  EXPECT_FALSE(v->UsesDefaultDuration());
  // There is no file name yet. Once one is set the answer turns to true, even if the file is
  // missing.
  EXPECT_FALSE(v->HasThumbnail());
  // The extension does not restrict anything: none at all, with or without a dot, and an unknown
  // one are all accepted.
  for (const char* ext : {"", ".avi", "mkv", ".xyz"}) EXPECT_TRUE(TSimpleVideoSlideShowObject::SupportsFileExt(ext));
  EXPECT_TRUE(Plugins()->FindClass("TSimpleVideoSlideShowObject") != nullptr);
}

TEST_F(VideoDocumentTest, DurationWithoutDocument) {
  // Total and Start are in seconds, Own and Expected in milliseconds. With the length in use the
  // result is the rest after the start: (10.0 - 2.5) * 1000 = 7500. With an own duration it is the
  // smaller of that and the rest: 15000 against (10.0 - 7.0) * 1000 gives 3000.
  struct Case {
    bool UseLength;
    double Total;
    double Start;
    int32_t Own;
    int32_t Expected;
  };
  const Case cases[] = {
      {true, 10.0, 0, 3000, 10000},    // the video's length
      {true, 10.0, 2.5, 3000, 7500},   // the rest after the start
      {true, 10.0, 12.0, 3000, 0},     // a start beyond the end
      {false, 10.0, 0, 4000, 4000},    // an own duration shorter than the video
      {false, 10.0, 0, 15000, 10000},  // longer: the rest of the video
      {false, 10.0, 7.0, 15000, 3000},
      {true, -1, 0, 6000, 6000},       // length not known: the own duration
      {true, 0.0014, 0, 6000, 1},      // fractions of a millisecond are cut
  };
  for (const Case& c : cases) {
    Owned<TSimpleVideoSlideShowObject> v(New<TSimpleVideoSlideShowObject>());
    // The fades would add to the duration, so they are switched off to leave the bare rule.
    v->SetFadeOutBackgroundMusic(false);
    v->SetUseSoundLength(c.UseLength);
    v->SetTotalLength(c.Total);
    v->SetDuration(c.Own);
    // Comes after SetTotalLength, which supplies the upper limit: a start of 12.0 is cut to 10.0
    // and leaves a rest of 0.
    if (c.Total >= 0) v->SetMediaStartTime(c.Start);
    EXPECT_EQ(v->GetDuration(), c.Expected) << c.UseLength << " " << c.Total << " " << c.Start << " " << c.Own;
  }
}

TEST_F(VideoDocumentTest, MusicFadesAreAddedAroundTheDuration) {
  TSlideShow show;
  // The fade time belongs to the document's music, so the object has to be in this document's list
  // to take it into account.
  Music(show)->BackgroundMusicFadeDuration = 1000;
  auto* v = New<TSimpleVideoSlideShowObject>();
  show.Objects()->Add(v);
  v->SetUseSoundLength(false);
  v->SetDuration(10000);
  // The duration set includes a fade at each end: 10000 - 2 * 1000 = 8000 remain for the object
  // itself, and GetDuration adds the 2000 again.
  EXPECT_EQ(v->ObjectDuration(), 8000);
  EXPECT_EQ(v->GetDuration(), 10000);
  // A start beyond the video's length leaves only the fades.
  v->SetUseSoundLength(true);
  v->SetTotalLength(5.0);
  v->SetMediaStartTime(5.0);
  // The start equals the length, so the rest is 0 and only the two fades of 1000 each are left.
  EXPECT_EQ(v->GetDuration(), 2000);
  // Without the music fade nothing is taken off or added.
  v->SetFadeOutBackgroundMusic(false);
  v->SetUseSoundLength(false);
  // Puts the start back to 0. Left at 5.0 there would be no rest of the video, and the own
  // duration of 3000 would be cut down to it.
  v->SetMediaStartTime(0);
  v->SetDuration(3000);
  EXPECT_EQ(v->ObjectDuration(), 3000);
  EXPECT_EQ(v->GetDuration(), 3000);
}

TEST_F(VideoDocumentTest, MediaStartIsKeptWhileTheLengthIsUnknown) {
  Owned<TSimpleVideoSlideShowObject> v(New<TSimpleVideoSlideShowObject>());
  // With the length unknown there is no upper limit yet, so the value is taken as it is. The lower
  // limit of 0 applies even then, as the -2 below shows.
  v->SetMediaStartTime(3.5);
  EXPECT_EQ(v->GetMediaStartTime(), 3.5);
  v->SetMediaStartTime(-2);
  EXPECT_EQ(v->GetMediaStartTime(), 0);
  v->SetTotalLength(10);
  v->SetMediaStartTime(12);
  // Now that the length is 10, the start of 12 is pulled back to it rather than refused.
  EXPECT_EQ(v->GetMediaStartTime(), 10);
  v->SetMediaStartTime(4.25);
  EXPECT_EQ(v->GetMediaStartTime(), 4.25);
}

TEST_F(VideoDocumentTest, RecordKeepsItsSixFields) {
  Owned<TSimpleVideoSlideShowObject> a(New<TSimpleVideoSlideShowObject>());
  a->SetFilename("C:\\Videos\\Urlaub ä.avi");
  // The values set here differ from a new object's defaults, such as 128 against 255, so a field
  // that was not read back would show.
  a->SetVolume(128);
  a->SetFadeOutBackgroundMusic(false);
  a->SetUseSoundLength(false);
  a->SetTotalLength(12.5);
  a->SetMediaStartTime(2.25);
  // These fractions are exact in binary, which allows the comparison below to ask for equality
  // without a tolerance.
  a->SetPlacement(TDoubleRect{0.125, 0.25, 0.625, 0.75});
  TMemoryStream m;
  Save(*a, m);
  Owned<TSimpleVideoSlideShowObject> b(New<TSimpleVideoSlideShowObject>());
  ASSERT_TRUE(Load(*b, m));
  EXPECT_EQ(b->GetRawFilename(), "C:\\Videos\\Urlaub ä.avi");
  EXPECT_EQ(b->GetVolume(), 128);
  EXPECT_FALSE(b->GetFadeOutBackgroundMusic());
  EXPECT_FALSE(b->GetUseSoundLength());
  EXPECT_EQ(b->GetTotalLength(), 12.5);
  EXPECT_EQ(b->GetMediaStartTime(), 2.25);
  EXPECT_EQ(b->GetPlacement(), (TDoubleRect{0.125, 0.25, 0.625, 0.75}));

  // The sub-chunk's bytes: name, volume, two flags, start and length.
  TMemoryStream own;
  {
    Owned<TKVFStreamWinTypes> w = NewOwned<TKVFStreamWinTypes>(&own, ssSimpleStream);
    TPropertyHeader h;
    a->InitHeader(h);
    // The qualified call bypasses the video class's override and writes the base part alone. Its
    // size tells where the video's own sub-chunk begins in the full record.
    ASSERT_TRUE(a->TBaseExtBitmapSlideShowObject::SaveToKVFStream(*w, h));
    w->Close();
  }
  const int64_t baseSize = own.GetSize();
  const auto* bytes = static_cast<const uint8_t*>(m.Memory());
  const std::size_t tail = static_cast<std::size_t>(m.GetSize() - baseSize);
  float volume;
  double start, length;
  // sub-chunk header (length, version), string, single, two bytes, two doubles, the sentinel
  ASSERT_GE(tail, 8u + 4 + 2 + 16 + 4);
  // Offsets are counted from the end because the name in front has no fixed size. The marker takes
  // the last 4 bytes, the length the 8 before it and the start the 8 before that; then come the
  // flags at 17 and 18 and the volume at 22.
  std::memcpy(&length, bytes + m.GetSize() - 4 - 8, 8);
  std::memcpy(&start, bytes + m.GetSize() - 4 - 16, 8);
  EXPECT_EQ(bytes[m.GetSize() - 4 - 17], 0);  // use the video's length
  EXPECT_EQ(bytes[m.GetSize() - 4 - 18], 0);  // fade the music
  std::memcpy(&volume, bytes + m.GetSize() - 4 - 22, 4);
  EXPECT_EQ(length, 12.5);
  EXPECT_EQ(start, 2.25);
  // The volume of 0 to 255 is stored as a fraction, so 128 becomes about 0.502.
  EXPECT_FLOAT_EQ(volume, 128.0f / 255.0f);
}

TEST_F(VideoDocumentTest, NewerFieldsAreSkippedAndTheOlderFormIsRefused) {
  Owned<TSimpleVideoSlideShowObject> fresh(New<TSimpleVideoSlideShowObject>());
  TMemoryStream m;
  {
    Owned<TKVFStreamWinTypes> w = NewOwned<TKVFStreamWinTypes>(&m, ssSimpleStream);
    TPropertyHeader h;
    fresh->InitHeader(h);
    ASSERT_TRUE(fresh->TBaseExtBitmapSlideShowObject::SaveToKVFStream(*w, h));
    // Written by hand in the record's field order: name, volume, music fade, use of the video's
    // length, start, length. Two fields the reader does not know follow.
    w->BeginSubChunk(0);
    w->WriteString("later.mkv");
    w->WriteSingle(0.5f);
    w->WriteByte(1);
    w->WriteByte(0);
    w->WriteDouble(1.5);
    w->WriteDouble(30.0);
    w->WriteInteger(77);
    w->WriteString("a field of a newer version");
    // Closing the sub-chunk fixes its extent, by which the reader can pass over the unknown
    // fields. The marker after it, checked in Load, shows that it did.
    w->EndSubChunk();
    w->WriteInteger(0x5EA1);
    w->Close();
  }
  Owned<TSimpleVideoSlideShowObject> b(New<TSimpleVideoSlideShowObject>());
  ASSERT_TRUE(Load(*b, m));
  EXPECT_EQ(b->GetRawFilename(), "later.mkv");
  EXPECT_EQ(b->GetTotalLength(), 30.0);
  EXPECT_EQ(b->GetMediaStartTime(), 1.5);
  EXPECT_FALSE(b->GetUseSoundLength());

  // Load has moved the position to the end, so the same bytes are rewound for the older reader,
  // which has to return false.
  m.SetPosition(0);
  Owned<TKVFStreamWinTypes> r = NewOwned<TKVFStreamWinTypes>(&m, ssSimpleStream);
  Owned<TSimpleVideoSlideShowObject> c(New<TSimpleVideoSlideShowObject>());
  EXPECT_FALSE(c->DoLoadFromKVFStreamV5(*r));
}

TEST_F(VideoDocumentTest, TruncatedRecordsFailWithoutRaising) {
  Owned<TSimpleVideoSlideShowObject> a(New<TSimpleVideoSlideShowObject>());
  a->SetFilename("clip.mkv");
  TMemoryStream full;
  Save(*a, full);
  const int64_t size = full.GetSize();
  // The last 4 bytes are the marker, so size - 6 takes 2 bytes off the length field, size - 12
  // removes that field whole, and size - 30 reaches 4 bytes into the name.
  for (int64_t cut : {size - 6, size - 12, size - 30, size / 2, int64_t{3}}) {
    TMemoryStream m;
    m.WriteBuffer(full.Memory(), static_cast<int32_t>(cut));
    Owned<TSimpleVideoSlideShowObject> b(New<TSimpleVideoSlideShowObject>());
    // The marker check is off because only the return value counts here. An exception leaving Load
    // would fail the test as well.
    EXPECT_FALSE(Load(*b, m, false)) << cut;
  }
}

TEST_F(VideoDocumentTest, VideoObjectsComeBackFromTheDocument) {
  TMemoryStream mem;
  {
    // The document lives only in this block, so what is examined afterwards can come only from the
    // saved bytes.
    TSlideShow show;
    auto* v = New<TSimpleVideoSlideShowObject>();
    show.Objects()->Add(v);
    v->SetFilename("Videos/Geburtstag.mkv");
    v->SetVolume(51);
    ASSERT_TRUE(show.SaveToStream(mem));
  }
  mem.SetPosition(0);
  TSlideShow back;
  const TSlideShowLoadResult result = back.LoadFromStream(mem);
  EXPECT_TRUE(result & (1u << sslrOk)) << int(result);
  ASSERT_EQ(back.Objects()->Count(), 1);
  auto* v = dynamic_cast<TSimpleVideoSlideShowObject*>(back.Objects()->GetSlideShowObject(0));
  ASSERT_TRUE(v);
  EXPECT_EQ(v->GetRawFilename(), "Videos/Geburtstag.mkv");
  EXPECT_EQ(v->GetVolume(), 51);
}

TEST_F(VideoDocumentTest, FileNamesMetadataAndCopies) {
  Owned<TSimpleVideoSlideShowObject> v(New<TSimpleVideoSlideShowObject>());
  v->SetFilename("/nowhere/film.avi");
  // Setting a name does not fail for a missing file; the length just stays unknown.
  EXPECT_EQ(v->GetTotalLength(), -1);  // a missing file has no length
  EXPECT_EQ(v->ObjectCaption(), "film.avi");
  EXPECT_TRUE(v->HasSound());
  EXPECT_TRUE(v->HasThumbnail());
  EXPECT_EQ(v->GetAllRawFilenames()->Get(0), "/nowhere/film.avi");
  EXPECT_TRUE(v->GetMetaData("/nowhere/film.avi"));
  EXPECT_FALSE(v->GetMetaData("/nowhere/other.avi"));
  // The rename applies only if the old name matches the object's current one, so a first name that
  // belongs to another file leaves it untouched.
  v->ChangeFilename("/nowhere/other.avi", "/x/y.avi");
  EXPECT_EQ(v->GetRawFilename(), "/nowhere/film.avi");
  v->ChangeFilename("/nowhere/film.avi", "/x/y.avi");
  EXPECT_EQ(v->GetRawFilename(), "/x/y.avi");

  v->SetVolume(77);
  v->SetTotalLength(8);
  v->SetMediaStartTime(1);
  v->SetUseSoundLength(false);
  Owned<TSimpleVideoSlideShowObject> c(New<TSimpleVideoSlideShowObject>());
  c->Assign(v.get());
  EXPECT_EQ(c->GetRawFilename(), "/x/y.avi");
  EXPECT_EQ(c->GetVolume(), 77);
  EXPECT_EQ(c->GetTotalLength(), 8);
  EXPECT_EQ(c->GetMediaStartTime(), 1);
  EXPECT_FALSE(c->GetUseSoundLength());

  // Another medium's length is taken over when it differs by more than 0.0001 s.
  Owned<TSimpleVideoSlideShowObject> other(New<TSimpleVideoSlideShowObject>());
  // Differs from 8 by 0.00005, which is below the limit, so the copy keeps its length. The 9.5
  // further down is 1.5 away and is taken over.
  other->SetTotalLength(8.00005);
  c->SyncFrom(other->AsIInterface());
  EXPECT_EQ(c->GetTotalLength(), 8);
  other->SetTotalLength(9.5);
  c->SyncFrom(other->AsIInterface());
  EXPECT_EQ(c->GetTotalLength(), 9.5);
}

TEST_F(VideoDocumentTest, InformationAnswers) {
  Owned<TSimpleVideoSlideShowObject> v(New<TSimpleVideoSlideShowObject>());
  for (TSlideShowObjectInfo kind : {soiRequiresDirectX, soiIsAnimated}) {
    uint8_t b = 0;
    int32_t needed = 0;
    // A missing buffer and a buffer that is too small give different results. b starts at 0, so
    // the 1 found after the third call must have been written by it.
    EXPECT_EQ(v->QueryInformation(kind, nullptr, 1, &needed), soirInvalidArg);
    EXPECT_EQ(v->QueryInformation(kind, &b, 0, &needed), soirBufferTooSmall);
    EXPECT_EQ(v->QueryInformation(kind, &b, 1, &needed), soirOK);
    EXPECT_EQ(b, 1);
    EXPECT_EQ(needed, 1);
  }
  uint8_t type = 0;
  // The pointer for the needed size may be null if the caller does not want it.
  EXPECT_EQ(v->QueryInformation(soiObjectType, &type, 1, nullptr), soirOK);
  EXPECT_EQ(type, 2);
  uint16_t modifiers = 0;
  EXPECT_EQ(v->QueryInformation(soiModifiers, &modifiers, 2, nullptr), soirOK);
  EXPECT_TRUE(modifiers & 2);

  TTaskInfoText name;
  // The caller states the structure's size beforehand. With a size of only 4 the same question is
  // refused further down.
  name.Size = sizeof(TTaskInfoText);
  EXPECT_TRUE(v->QueryTaskInfo(PlacementTask, tiTaskName, &name));
  EXPECT_EQ(name.Text, "Video");
  name.Size = 4;
  EXPECT_FALSE(v->QueryTaskInfo(PlacementTask, tiTaskName, &name));
  EXPECT_TRUE(v->QueryTasks()->IndexOf(VideoSoundTask) >= 0);
  {
    // The sound task gives the sound settings alone; the all-properties task ends with them.
    Ref<IBaseMultiPropEditorSrcList> sound, all, effects;
    v->QueryTaskProperties(VideoSoundTask, sound);
    const auto soundSheets = SrcListProperties(sound.get());
    ASSERT_EQ(soundSheets.size(), 1u);
    ASSERT_TRUE(soundSheets[0]);
    v->QueryTaskProperties(SoundSettingsTask, all);
    ASSERT_GT(SrcListProperties(all.get()).size(), 1u);
    // Compares with the sheet from the sound task, so both tasks have to offer the same settings,
    // and these have to come last.
    EXPECT_EQ(SrcListProperties(all.get()).back(), soundSheets[0]);
    v->QueryTaskProperties(EffectsTask, effects);
    EXPECT_TRUE(SrcListProperties(effects.get()).empty());
  }
  EXPECT_TRUE(v->GetProperties() & (1u << sopMediaStartTime));
  EXPECT_FALSE(v->GetProperties() & (1u << sopSoundFile));
}

TEST_F(VideoDocumentTest, ErrorMessagesByResult) {
  EXPECT_EQ(VideoErrorMessage(kVideoNotFound, "a.avi"), "Die Datei \"a.avi\" kann nicht gefunden werden.");
  EXPECT_EQ(VideoErrorMessage(kVideoAccessDenied, "a.avi"), "Die Datei \"a.avi\" kann nicht zum Lesen geöffnet werden.");
  {
    // A FIFO named as a video (never opened) is named as what it is.
    test::TempDir dir("video-fifo");
    const test::TSpecialFilesFolder special(dir.Path());
    EXPECT_EQ(VideoErrorMessage(kVideoAccessDenied, special / "pipe.jpg"),
              "Die Datei \"" + (special / "pipe.jpg") + "\" kann nicht zum Lesen geöffnet werden.\r\n" +
                  "Das ist keine gewöhnliche Datei, sondern zum Beispiel eine Pipe, ein Socket oder ein Gerät.");
  }
  EXPECT_EQ(VideoErrorMessage(kVideoCannotConnect, "a.avi"),
            "Das Video 'a.avi' kann auf Ihrem System nicht wiedergegeben werden.\r\n"
            "Möglicherweise ist der passende Codec nicht installiert.");
  EXPECT_EQ(VideoErrorMessage(kVideoOutOfVideoMemory, "a.avi"),
            "Die Datei 'a.avi' kann auf Ihrem System nicht wiedergegeben werden.\r\n"
            "Ihre Grafikkarte verfügt nicht über genügend Videospeicher.");
  // A result that has no text of its own gets the general sentence without a second line giving a
  // reason. The cast is needed because the value does not fit a positive int32_t.
  EXPECT_EQ(VideoErrorMessage(static_cast<int32_t>(0x80004005u), "a.avi"),
            "Das Video 'a.avi' kann auf Ihrem System nicht wiedergegeben werden.");
}

TEST_F(VideoDocumentTest, ErrorPictureIs640x480WithAlpha170) {
  Owned<TBitmap32> b = NewOwned<TBitmap32Imp>();
  DrawVideoErrorPicture(b.get(), VideoErrorMessage(kVideoNotFound, "weg.avi"));
  ASSERT_EQ(b->GetWidth(), 640);
  ASSERT_EQ(b->GetHeight(), 480);
  int32_t white = 0;
  for (int32_t y = 0; y < 480; ++y)
    for (int32_t x = 0; x < 640; ++x) {
      const TColor32 c = b->GetPixel(x, y);
      // ASSERT rather than EXPECT ends the test at the first wrong pixel instead of reporting up
      // to 307200 of them.
      ASSERT_EQ(c >> 24, 170u) << x << "," << y;
      if ((c & 0xFFFFFF) == 0xFFFFFF) ++white;
    }
  // The diagonals and the text are white, the rest black.
  EXPECT_EQ(b->GetPixel(1, 1) & 0xFFFFFF, 0xFFFFFFu);
  EXPECT_EQ(b->GetPixel(638, 1) & 0xFFFFFF, 0xFFFFFFu);
  // At row 10 the diagonals are near columns 13 and 626, so the middle of the row must be black.
  EXPECT_EQ(b->GetPixel(320, 10) & 0xFFFFFF, 0u);
  int32_t textRows = 0;
  for (int32_t y = 200; y < 280; ++y) {
    int32_t n = 0;
    for (int32_t x = 100; x < 540; ++x)
      if ((b->GetPixel(x, y) & 0xFF) > 0x80) ++n;
    // The diagonals cross this band too, so a row counts as text only with more than four bright
    // pixels.
    if (n > 4) ++textRows;
  }
  EXPECT_GT(textRows, 5);
  EXPECT_GT(white, 1000);
}

TEST_F(VideoDocumentTest, VideoFormatsInTheRegistryAndTheFilters) {
  // These units are needed by this test alone and are released when it ends.
  UnitScope more{&FileFormatListUnit, &MediaFileFiltersUnit, &VideoImageUnit};
  Ref<IFileFormatList> formats = CreateInterfaceOf<IFileFormatList>();
  // The mixed spelling shows that the lookup ignores case.
  for (const char* ext : {"avi", "MOV", "mpg", "mpeg", "wmv", "asf"}) {
    EXPECT_EQ(formats->GraphicFromExtension(ext), &TVideoImage::StaticClass()) << ext;
  }
  EXPECT_EQ(formats->GetDescription("mov"), "Quicktime Video");
  EXPECT_EQ(formats->GetDescription("asf"), "Advanced Streaming Format");
  // Goes the other way round as well: each registry entry that leads to the video class has to be
  // marked as a video.
  for (const TFileFormatEntry& e : formats->GetFileFormats())
    if (e.GraphicClass == &TVideoImage::StaticClass()) {
      EXPECT_EQ(e.Kind, ffkVideo) << e.Extension;
    }
  const std::vector<std::string> exts = GetFilterExtensions(VideoFileFilter());
  for (const char* e : {"AVI", "WMV", "MPG", "MPEG", "ASF", "MOV", "MP4", "M4V", "MKV", "WEBM", "OGV", "FLV", "3GP", "TS"})
    EXPECT_TRUE(std::find(exts.begin(), exts.end(), e) != exts.end()) << e;
  // rfind with position 0 can match only at the very start, so this tests what the filter text
  // begins with and leaves the rest open.
  EXPECT_EQ(VideoFileFilter().rfind("Video für Windows (*.avi)|*.AVI|Windows Media Video (*.wmv)|*.WMV|", 0), 0u);
  EXPECT_EQ(GetMediaTypeOfFile("urlaub.mkv"), fftVideo);
  // Videos stay out of the picture list.
  const std::vector<std::string> pictures = GetPictureFileExtensions(true);
  EXPECT_TRUE(std::find(pictures.begin(), pictures.end(), "AVI") == pictures.end());
  Owned<TSimpleVideoSlideShowObject> v(New<TSimpleVideoSlideShowObject>());
  // Asked for pictures only, the video object offers no filter at all.
  EXPECT_TRUE(v->GetFileFilter(1u << fftPicture, true, true).empty());
  const std::string filter = v->GetFileFilter(1u << fftVideo, true, true);
  EXPECT_EQ(filter.rfind("Alle Videos", 0), 0u) << filter;
}

}  // namespace
}  // namespace qb
