/*
 * Keeps the songs of a slideshow's background music, works out when each one starts and moves them
 * between memory and storage. TMusicProperties puts the bare song data in a sub-chunk among its
 * own settings; a song list file wraps the same data in a header and a chunk; M3U carries names
 * alone. The stream methods depend on a fixed field order and on the stream's format and version,
 * so a save method and its load method must change together. An item owns its sound, volumes and
 * thumbnail, and takes the sound out of the sound system's lists before deleting it.
 */
#include "media/sound/MusicPlayList.h"

#include <fstream>
#include <sstream>

#include "core/Format.h"
#include "core/TextCodec.h"
#include "media/sound/SoundSystem.h"
#include "platform/FilePaths.h"
#include "platform/RegularFiles.h"
#include "streams/chunked/KVFStreamWinTypes.h"
#include "streams/services/ProgramFolders.h"

namespace qb {

namespace {

// Writes through the program's atomic file replacement: a failed save never destroys the
// previous file. Exceptions of the writer count as failure.
bool WriteFileSafely(const std::string& Name, const std::function<bool(const std::string& Temp)>& Write) {
  // The catch sits inside the callback, so a writer that raised looks to ReplaceFileAtomically
  // just like one that returned false. A writer must have closed or flushed Temp before it answers
  // true.
  return platform::ReplaceFileAtomically(Name, [&](const std::string& Temp) {
    try {
      return Write(Temp);
    } catch (const Exception&) {
      return false;
    }
  });
}

// Tests by a round trip: a character the ANSI code page lacks does not come back as itself, so the
// two strings differ.
bool RepresentableInAnsi(const std::string& Utf8) { return AnsiToUtf8(Utf8ToAnsi(Utf8)) == Utf8; }

bool ContainsHttpAddress(const std::string& Line) {
  return platform::UpperCaseAscii(Line).find("://") != std::string::npos;
}

bool IsAbsoluteName(const std::string& Name) {
  return (!Name.empty() && platform::IsPathSeparator(Name[0])) || platform::HasForeignRoot(Name);
}

}  // namespace

// ---- TMusicPlayListItem ---------------------------------------------------------------------

TMusicPlayListItem::~TMusicPlayListItem() {
  // An exception that leaves a destructor ends the program, so whatever FreeSoundObject raises
  // stops here and the remaining members are still freed.
  try {
    FreeSoundObject();
  } catch (...) {
    // Destruction goes on whatever releasing raised.
  }
  // Data is deleted with the item, so an object stored there must not be owned elsewhere.
  FreeAndNil(Data);
  FreeAndNil(ThumbnailHelper);
  FreeVolumes();
}

// A stored length from zero up wins over the sound's own, and it stays in force when only
// FFilename changes. FLength starts at -2, which GotLength reads as not determined yet; without a
// sound object that value is reported as -1.
int32_t TMusicPlayListItem::GetLength() {
  if (FLength >= 0) return FLength;
  if (!SoundObject) return FLength == -2 ? -1 : FLength;
  const int32_t l = SoundObject->GetLength();
  return l == -1 ? FLength : l;
}

// EndPos 0 means "play to the end". With StartPos 5000 and a length of 60000 the result is 55000;
// with EndPos 20000 it is 15000, and that holds for an unknown length too, since only the two
// positions are needed then.
int32_t TMusicPlayListItem::PlayLength() {
  const int32_t l = GetLength();
  if (l == -1) return EndPos == 0 ? -1 : EndPos - StartPos;
  return (EndPos != 0 ? EndPos : l) - StartPos;
}

// Keeps volumes that exist already, so LoadFromStream calls FreeVolumes first to start from an
// empty object.
void TMusicPlayListItem::CreateVolumes() {
  if (!FVolumes) FVolumes = New<TMusicVolumes>();
}

void TMusicPlayListItem::FreeVolumes() { FreeAndNil(FVolumes); }

// Copies the settings that describe a song, but not SoundObject, Data or Tag: those stay as they
// are in the target. A null source or the item itself changes nothing.
void TMusicPlayListItem::Assign(TMusicPlayListItem* Source) {
  if (!Source || Source == this) return;
  FFilename = Source->FFilename;
  StartVolume = Source->StartVolume;
  StartPos = Source->StartPos;
  EndPos = Source->EndPos;
  FadeInDuration = Source->FadeInDuration;
  FadeOutDuration = Source->FadeOutDuration;
  WaitForNextDelay = Source->WaitForNextDelay;
  WaitToStart = Source->WaitToStart;
  FLength = Source->FLength;
  if (Source->ThumbnailHelper) {
    if (!ThumbnailHelper) ThumbnailHelper = New<TSoundThumbnailHelper>();
    ThumbnailHelper->Assign(Source->ThumbnailHelper);
  } else {
    FreeAndNil(ThumbnailHelper);
  }
  // Each item deletes its own volumes, so the source's are cloned rather than shared. Freeing
  // first also leaves FVolumes null when the source has none.
  FreeVolumes();
  if (Source->FVolumes) FVolumes = Source->FVolumes->Clone();
}

// Creates through ClassType, so a derived item is copied as its own class and its override of
// Assign is used. The caller owns the copy.
TMusicPlayListItem* TMusicPlayListItem::Clone() {
  auto* copy = static_cast<TMusicPlayListItem*>(ClassType().Create());
  copy->Assign(this);
  return copy;
}

// Replaces any earlier sound of the item. After a failure SoundObject stays set with its sound
// freed, so the return value, not a non-null pointer, tells whether the sound could be made.
bool TMusicPlayListItem::CreateSoundObject(const std::string& NewFilename, bool GetVariableBitrate,
                                           ISoundSystem* SoundSystem) {
  FreeSoundObject();
  SoundObject = New<TSlideShowSound>();
  try {
    // The reference keeps the system alive for the whole call. The shared system is fetched only
    // when the caller passed none, and inside the try, so an exception there also ends in false.
    Ref<ISoundSystem> system(SoundSystem);
    if (!system) system = GetSoundSystem();
    // A resolved name is only opened: the item keeps the name it stores (players read it on
    // other threads).
    const std::string& name = NewFilename.empty() ? FFilename : NewFilename;
    if (!SoundObject->InitSound(system.get(), name, true, GetVariableBitrate, true, false)) {
      SoundObject->FreeSound();
      return false;
    }
    // Fills in the length only when none is known; one that was loaded or set by SetTotalLength is
    // kept.
    if (FLength < 0) FLength = SoundObject->GetLength();
    return true;
  } catch (const Exception&) {
    SoundObject->FreeSound();
    return false;
  }
}

// Calling it twice is harmless, since the pointer is null after the first time. A sound without a
// system is simply deleted.
void TMusicPlayListItem::FreeSoundObject() {
  if (!SoundObject) return;
  if (Ref<ISoundSystem> system = SoundObject->SoundSystem()) {
    // The system's lists hold plain pointers to sounds, so the sound is taken out of both under
    // the list lock before it is deleted. Otherwise a walk through a list could reach a deleted
    // object. The item need not know which list holds it.
    Ref<ISoundListLock> lock = system->LockSoundList();
    if (lock) {
      if (lock->Music()) lock->Music()->Remove(SoundObject);
      if (lock->Sound()) lock->Sound()->Remove(SoundObject);
      lock->UnLock();
    }
  }
  FreeAndNil(SoundObject);
}

// Reuses the thumbnail helper when there is one and drops its old content first. On failure the
// helper stays but is emptied, so a non-null ThumbnailHelper does not mean that a waveform exists.
bool TMusicPlayListItem::CreateThumbnail(const std::string& DocumentFileName, const TMusicThumbnailProgress& Progress,
                                         IErrorCounter* ErrorCounter) {
  if (ThumbnailHelper) {
    ThumbnailHelper->FreeThumbnail();
  } else {
    ThumbnailHelper = New<TSoundThumbnailHelper>();
  }
  auto* wave = New<TSoundWaveData>();
  ThumbnailHelper->SetSoundThumbnail(wave);
  const std::string file =
      DocumentFileName.empty() ? FFilename : ResolveMediaFilename(FFilename, DocumentFileName);

  // Progress: frames delivered so far over the notification's total.
  struct TCounter {
    TMusicPlayListItem* Item;
    const TMusicThumbnailProgress* Progress;
    int64_t Frames = 0;
    void OnData(IInterface*, void* EventData, void*) {
      const auto* n = static_cast<const TSampleDataNotification*>(EventData);
      if (!n) return;
      // Reports before adding the current block, so the value is the share finished earlier. With
      // 1000 samples in blocks of 250 the calls give 0, 0.25, 0.5 and 0.75; 1.0 is not reported.
      // The test for a zero total avoids a division by zero.
      if (*Progress) {
        (*Progress)(Item, n->TotalSamples == 0 ? 100.0 : static_cast<double>(Frames) / n->TotalSamples);
      }
      Frames += n->FrameCount;
    }
  };
  // The callback points at this local counter, so it is removed again right after loading, before
  // counter goes out of scope.
  TCounter counter{this, &Progress};
  const TMethodNotifyCallBack cb(&counter, &TCounter::OnData);
  wave->OnSampleData()->AddChangeNotifier(cb, nullptr);
  const bool ok = !file.empty() && wave->LoadSamplesFromFile(file, -1, true, 11025, 1000, ErrorCounter);
  wave->OnSampleData()->RemoveChangeNotifier(cb);
  if (ok) {
    // The checksum is taken from the resolved file that was just read, not from the stored name,
    // which may be relative to the document.
    ThumbnailHelper->CreateCheckSum(file, 0, 0);
    return true;
  }
  ThumbnailHelper->FreeThumbnail();
  return false;
}

// LoadFromStream reads these fields by position, without names or tags. A new field therefore
// needs a version test on the reading side, and changing this order would make existing files load
// wrongly.
bool TMusicPlayListItem::SaveToStream(TKVFStream& KVF) {
  try {
    KVF.WriteString(FFilename);
    KVF.WriteInteger(StartVolume);
    KVF.WriteInteger(StartPos);
    KVF.WriteInteger(EndPos);
    KVF.WriteInteger(FadeInDuration);
    KVF.WriteInteger(FadeOutDuration);
    KVF.WriteInteger(WaitForNextDelay);
    KVF.WriteInteger(FLength);
    KVF.WriteInteger(WaitToStart);
    // Both sub-chunks are written even when there is nothing to put in them, because the reader
    // expects them in this order. An empty one tells it that the song has no volumes or no
    // thumbnail.
    KVF.BeginSubChunk(0);
    if (FVolumes && FVolumes->Count() > 0) FVolumes->SaveToStream(&KVF);
    KVF.EndSubChunk();
    KVF.BeginSubChunk(0);
    if (ThumbnailHelper) ThumbnailHelper->SaveToStream(&KVF);
    KVF.EndSubChunk();
    return true;
  } catch (const Exception&) {
    return false;
  }
}

// Drops the sound first, as it belongs to the old file name. If reading raises midway, the fields
// read so far keep their new values and the result is false.
bool TMusicPlayListItem::LoadFromStream(TKVFStream& KVF) {
  try {
    FreeSoundObject();
    FFilename = KVF.ReadString();
    const int32_t format = KVF.GetFormat();
    const int32_t version = KVF.GetFileFormatVersion();
    // Chooses between two layouts. A song list, a document above 0x303 and a stream with version 0
    // use the current one; a document of version 0x303 uses the older one, which has a single byte
    // for the volume and ends after FLength.
    const bool current =
        format == SONGLIST_FORMAT || (format == DOCUMENT_FORMAT && version > 0x303) || version == 0;
    if (current) {
      // The volume is stored as an integer but kept in a byte, so only the low eight bits count:
      // 300 would become 44.
      StartVolume = static_cast<uint8_t>(KVF.ReadInteger() & 0xFF);
    } else {
      StartVolume = KVF.ReadByte();
    }
    StartPos = KVF.ReadInteger();
    EndPos = KVF.ReadInteger();
    FadeInDuration = KVF.ReadInteger();
    FadeOutDuration = KVF.ReadInteger();
    WaitForNextDelay = KVF.ReadInteger();
    FLength = KVF.ReadInteger();
    // The older layout has no more fields. WaitToStart, the volumes and the thumbnail keep the
    // values the item had before.
    if (!current) return true;
    WaitToStart = KVF.ReadInteger();
    FreeVolumes();
    if (KVF.BeginReadSubChunk() > 0) {
      CreateVolumes();
      FVolumes->LoadFromStream(&KVF);
    }
    // Moves to the end of the sub-chunk however much of it was read, so the next one is found even
    // when content was left unread, as with a thumbnail that is not loaded.
    KVF.SkipSubChunk();
    FreeAndNil(ThumbnailHelper);
    if (KVF.BeginReadSubChunk() > 0) {
      ThumbnailHelper = New<TSoundThumbnailHelper>();
      // Only documents of version 0x500 on hold the thumbnail's content; a song list's
      // thumbnail is an empty holder.
      if (format == DOCUMENT_FORMAT && version >= 0x500) ThumbnailHelper->LoadFromStream(&KVF);
    }
    KVF.SkipSubChunk();
    return true;
  } catch (const Exception&) {
    return false;
  }
}

// ---- TMusicPlayList -------------------------------------------------------------------------

TMusicPlayList::~TMusicPlayList() {
  // Waits until another thread has given up LockList before the songs are deleted. The guard ends
  // with this body, before the mutex member itself is destroyed.
  std::lock_guard lock(FLock);
  Clear();
}

void TMusicPlayList::Assign(TMusicPlayList* Source) {
  if (!Source || Source == this) return;
  Clear();
  // The list deletes its items, so it needs clones of its own. FPosition is not copied.
  for (int32_t i = 0; i < Source->Count(); ++i) Add(Source->Items(i)->Clone());
}

TMusicPlayList* TMusicPlayList::Clone() {
  auto* copy = static_cast<TMusicPlayList*>(ClassType().Create());
  copy->Assign(this);
  return copy;
}

// Gives the time at which each song becomes audible, after its own WaitToStart. If the first song
// plays 10000 with a delay of 1000 and the second waits 500, the starts are 0 and 11500. The sum
// is kept in 64 bits and narrowed only for the result.
Ref<IIntegerList> TMusicPlayList::GetSongStarts() {
  Ref<IIntegerList> result(New<TIntegerList>());
  int64_t sum = 0;
  for (int32_t i = 0; i < Count(); ++i) {
    TMusicPlayListItem* item = Items(i);
    result->Add(static_cast<int32_t>(sum + item->WaitToStart));
    sum += static_cast<int64_t>(item->WaitToStart) + item->PlayLength() + item->WaitForNextDelay;
  }
  return result;
}

// Counts a song's WaitForNextDelay only when another song follows, so the delay after the last one
// is left out. With the two songs of the GetSongStarts example and 5000 for the second, the total
// is 10000 + 1000 + 500 + 5000 = 16500.
int32_t TMusicPlayList::GetPlayLength() {
  int64_t sum = 0;
  for (int32_t i = 0; i < Count(); ++i) {
    TMusicPlayListItem* item = Items(i);
    sum += static_cast<int64_t>(item->WaitToStart) + item->PlayLength();
    if (i > 0) sum += Items(i - 1)->WaitForNextDelay;
  }
  return static_cast<int32_t>(sum);
}

bool TMusicPlayList::SaveDataToStream(TKVFStream& KVF) {
  try {
    KVF.WriteInteger(Count());
    bool result = true;
    for (int32_t i = 0; i < Count(); ++i) {
      KVF.BeginSubChunk(0);
      // The call stands before "&& result" so that it runs even after an earlier failure. The
      // number of sub-chunks then still matches the count written at the start.
      result = Items(i)->SaveToStream(KVF) && result;
      KVF.EndSubChunk();
    }
    return result;
  } catch (const Exception&) {
    return false;
  }
}

// Appends to the songs already in the list; TMusicProperties clears the list before calling. A
// count of zero or less reads nothing.
bool TMusicPlayList::LoadDataFromStream(TKVFStream& KVF) {
  try {
    const int32_t count = KVF.ReadInteger();
    bool result = true;
    for (int32_t i = 0; i < count; ++i) {
      KVF.BeginReadSubChunk();
      auto* item = New<TMusicPlayListItem>();
      const bool ok = item->LoadFromStream(KVF);
      // An item that failed to load is added as well: the list then owns it, and later songs keep
      // their places. The failure shows only in the result.
      Add(item);
      result = result && ok;
      KVF.SkipSubChunk();
    }
    return result;
  } catch (const Exception&) {
    return false;
  }
}

bool TMusicPlayList::SaveToStream(TKVFStream& KVF) {
  try {
    KVF.SetFormat(SONGLIST_FORMAT);
    KVF.SetFileFormatVersion(SONGLIST_VERSION);
    KVF.BeginChunk(SONGLIST_CHUNK);
    const bool ok = SaveDataToStream(KVF);
    KVF.EndChunk();
    return ok;
  } catch (const Exception&) {
    return false;
  }
}

bool TMusicPlayList::LoadFromStream(TKVFStream& KVF) {
  try {
    // Another format is no song list (answering true would report a read that never happened);
    // a newer version is left unread.
    if (KVF.GetFormat() != SONGLIST_FORMAT) return false;
    if (KVF.GetFileFormatVersion() > SONGLIST_VERSION) return true;
    bool result = true;
    const int32_t chunks = KVF.Header.NumChunks;
    for (int32_t i = 0; i < chunks; ++i) {
      TKVFChunkHeader h{};
      KVF.BeginReadChunk(h);
      // Chunks of other types are passed over. Without a song chunk the list stays as it was and
      // the result is true.
      if (h.Type_ == SONGLIST_CHUNK) result = LoadDataFromStream(KVF);
      KVF.SkipChunk();
    }
    return result;
  } catch (const Exception&) {
    return false;
  }
}

bool TMusicPlayList::SaveToFile(const std::string& FileName) {
  try {
    return WriteFileSafely(FileName, [&](const std::string& Temp) {
      TKVFFileWinTypes file(Temp, ssStreamCreate);
      file.SetFormat(SONGLIST_FORMAT);
      file.SetFileFormatVersion(SONGLIST_VERSION);
      const bool ok = SaveToStream(file);
      // Closes the file inside the callback, so the temporary file is complete, and an error on
      // closing is noticed, before it replaces the old one.
      file.Close();
      return ok;
    });
  } catch (const Exception&) {
    return false;
  }
}

bool TMusicPlayList::LoadFromFile(const std::string& FileName) {
  try {
    TKVFFileWinTypes file(FileName, ssStreamOpenRead);
    return LoadFromStream(file);
  } catch (const Exception&) {
    return false;
  }
}

// Writes names only; positions, fades and volumes are not kept in this form. Names are made
// relative to the list's full path, so a list and its songs can be moved together.
bool TMusicPlayList::SaveToM3U(const std::string& FileName) {
  try {
    const std::string listDir = platform::IncludeTrailingSlash(platform::ExtractFilePath(platform::LocalFullName(FileName)));
    std::string text = "#EXTM3U\r\n";
    bool needsUtf8 = false;
    for (int32_t i = 0; i < Count(); ++i) {
      const std::string name = platform::ToSlashes(Items(i)->FFilename);
      std::string line;
      if (ContainsHttpAddress(name)) {
        line = name;
      } else {
        // The song's name relative to the list's folder (".." steps upwards).
        line = platform::ExtractRelativePath(listDir, name);
      }
      line = Format("%s", line);
      // One name outside the ANSI code page is enough to switch the whole file to UTF-8, because a
      // file can have just one encoding.
      needsUtf8 = needsUtf8 || !RepresentableInAnsi(line);
      text += line + "\r\n";
    }
    // Names the ANSI code page cannot hold are written as UTF-8 with its byte-order mark.
    const std::string bytes = needsUtf8 ? "\xEF\xBB\xBF" + text : Utf8ToAnsi(text);
    return WriteFileSafely(platform::LocalFullName(FileName), [&](const std::string& Temp) {
      std::ofstream out(Temp, std::ios::binary | std::ios::trunc);
      out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
      // Flushes before the stream state is tested; otherwise an error such as a full disk might
      // show up only in the destructor, after success was reported.
      out.flush();
      return static_cast<bool>(out);
    });
  } catch (const Exception&) {
    return false;
  }
}

// Turns the whole file into UTF-8 first, guided by its byte-order mark, and then splits it into
// lines. Songs are appended to the list, and the named files are not checked for existence.
bool TMusicPlayList::LoadFromM3U(const std::string& FileName) {
  try {
    std::string listDir = platform::ExtractFilePath(platform::ToSlashes(FileName));
    // A list named without a folder leaves listDir empty, so its relative songs keep the names
    // written in the list.
    if (!listDir.empty()) listDir = platform::IncludeTrailingSlash(listDir);
    // A song list is read whole: never a FIFO or device, whose read would block or never end.
    std::string raw;
    if (!platform::ReadRegularFile(platform::LocalFullName(FileName), raw)) return false;
    std::string text;
    if (raw.size() >= 3 && raw.compare(0, 3, "\xEF\xBB\xBF") == 0) {
      text = Utf8Repair(raw.substr(3));
    } else if (raw.size() >= 2 && static_cast<uint8_t>(raw[0]) == 0xFF && static_cast<uint8_t>(raw[1]) == 0xFE) {
      // Each pair of bytes makes one UTF-16 unit, low byte first: 41 00 gives 0x0041. A single
      // byte left over at the end is dropped by the integer division. The next branch does the
      // same with the high byte first.
      std::u16string u((raw.size() - 2) / 2, u'\0');
      for (size_t k = 0; k < u.size(); ++k) {
        u[k] = static_cast<char16_t>(static_cast<uint8_t>(raw[2 + 2 * k]) | (static_cast<uint8_t>(raw[3 + 2 * k]) << 8));
      }
      text = Utf16ToUtf8(u);
    } else if (raw.size() >= 2 && static_cast<uint8_t>(raw[0]) == 0xFE && static_cast<uint8_t>(raw[1]) == 0xFF) {
      std::u16string u((raw.size() - 2) / 2, u'\0');
      for (size_t k = 0; k < u.size(); ++k) {
        u[k] = static_cast<char16_t>((static_cast<uint8_t>(raw[2 + 2 * k]) << 8) | static_cast<uint8_t>(raw[3 + 2 * k]));
      }
      text = Utf16ToUtf8(u);
    } else {
      text = AnsiToUtf8(raw);
    }
    std::vector<std::string> lines;
    size_t start = 0;
    while (start < text.size()) {
      size_t end = text.find_first_of("\r\n", start);
      if (end == std::string::npos) end = text.size();
      lines.push_back(text.substr(start, end - start));
      // Treats CR followed by LF as one break. In "a\r\nb" the first line ends at 1, end moves to
      // 2 and the next line starts at 3. A lone CR or LF ends a line too.
      if (end < text.size() && text[end] == '\r' && end + 1 < text.size() && text[end + 1] == '\n') ++end;
      start = end + 1;
    }
    for (const std::string& line : lines) {
      // Empty lines and comments are no songs ("#EXT" lines are comments too).
      if (line.empty() || line[0] == '#') continue;
      auto* item = New<TMusicPlayListItem>();
      // Addresses and absolute names stand as they are; relative names count from the list.
      if (ContainsHttpAddress(line) || IsAbsoluteName(line)) {
        item->FFilename = line;
      } else {
        item->FFilename = listDir + platform::ToSlashes(line);
      }
      Add(item);
    }
    return true;
  } catch (const Exception&) {
    return false;
  }
}

// ---- TMusicProperties -----------------------------------------------------------------------

TMusicProperties::TMusicProperties() : FPlayList(New<TMusicPlayList>()) {}

TMusicProperties::~TMusicProperties() { FreeAndNil(FPlayList); }

// Repeats the initial values from the class declaration, so a changed default has to be changed in
// both places. It also deletes all songs.
void TMusicProperties::DefaultValues() {
  inherited::DefaultValues();
  Enabled = true;
  AutoFadeOutOnSlideShowEnd = true;
  AutoFadeOutFadeOutDuration = 2000;
  AutoRepeatList = true;
  MasterVolume = 255;
  Synchronize = false;
  BackgroundMusicFadeDuration = 300;
  BackgroundMusicFadeVolume = 40;
  BackgroundMusicFadeoutSounds = false;
  FPlayList->Clear();
}

bool TMusicProperties::CanFadeOutMusic() const {
  return AutoFadeOutOnSlideShowEnd && Enabled && FPlayList->Count() > 0;
}

std::string TMusicProperties::PropertyEditorClassName() {
  // The names form one string separated by line breaks, with the inherited editors first.
  return inherited::PropertyEditorClassName() + "\r\nTSlideShowPropertiesMusicPropertiesFrame" +
         "\r\nTSlideShowPropertiesMusicEditorFrame";
}

// The order of the fields is the format; LoadFromKVFStream reads them back by position.
bool TMusicProperties::SaveToKVFStream(TKVFStreamWinTypes& KVF) {
  if (!inherited::SaveToKVFStream(KVF)) return false;
  try {
    KVF.WriteBool(Enabled);
    KVF.WriteBool(AutoFadeOutOnSlideShowEnd);
    KVF.WriteInteger(AutoFadeOutFadeOutDuration);
    KVF.WriteBool(AutoRepeatList);
    KVF.WriteInteger(MasterVolume);
    KVF.WriteBool(Synchronize);
    KVF.WriteInteger(BackgroundMusicFadeDuration);
    KVF.WriteInteger(BackgroundMusicFadeVolume);
    KVF.BeginSubChunk(0);
    // Writes the bare song data, without the header and chunk of a song list file, since the
    // document supplies its own format and version. The items look at these when they are loaded.
    const bool ok = FPlayList->SaveDataToStream(KVF);
    KVF.EndSubChunk();
    KVF.WriteBool(BackgroundMusicFadeoutSounds);
    return ok;
  } catch (const Exception&) {
    return false;
  }
}

bool TMusicProperties::LoadFromKVFStream(TKVFStreamWinTypes& KVF) {
  if (!inherited::LoadFromKVFStream(KVF)) return false;
  try {
    Enabled = KVF.ReadBool();
    AutoFadeOutOnSlideShowEnd = KVF.ReadBool();
    AutoFadeOutFadeOutDuration = KVF.ReadInteger();
    AutoRepeatList = KVF.ReadBool();
    const int32_t version = KVF.GetFileFormatVersion();
    // Documents before 0x304 hold the volume as one byte, later ones as an integer; version 0
    // counts as current. The items switch their layout at the same version.
    if (version != 0 && version < 0x304) {
      MasterVolume = KVF.ReadByte();
    } else {
      MasterVolume = static_cast<uint8_t>(KVF.ReadInteger() & 0xFF);
    }
    Synchronize = KVF.ReadBool();
    BackgroundMusicFadeDuration = KVF.ReadInteger();
    BackgroundMusicFadeVolume = KVF.ReadInteger();
    KVF.BeginReadSubChunk();
    FPlayList->Clear();
    const bool ok = FPlayList->LoadDataFromStream(KVF);
    // Goes to the end of the song data even when a song could not be read, so the last setting is
    // read from its right place.
    KVF.SkipSubChunk();
    BackgroundMusicFadeoutSounds = KVF.ReadBool();
    return ok;
  } catch (const Exception&) {
    return false;
  }
}

std::string TMusicProperties::RelFilename(const std::string& Name) {
  Ref<IDocumentPathString> doc = Query<IDocumentPathString>(Ref<IInterface>(FOwner));
  if (!doc) return {};
  return ResolveMediaFilename(Name, doc->GetDocumentPathString());
}

Ref<IStringList> TMusicProperties::GetAllRawFilenames() {
  Ref<IStringList> list(New<TInterfacedStringList>());
  for (int32_t i = 0; i < FPlayList->Count(); ++i) list->Add(FPlayList->Items(i)->FFilename);
  return list;
}

Ref<IStringList> TMusicProperties::GetAllFilenames() {
  Ref<IStringList> list(New<TInterfacedStringList>());
  for (int32_t i = 0; i < FPlayList->Count(); ++i) {
    const std::string& stored = FPlayList->Items(i)->FFilename;
    std::string name = FOwner ? RelFilename(stored) : stored;
    // Falls back to the stored name when the document gives no path, so the song is still
    // reported.
    list->Add(name.empty() ? stored : name);
  }
  return list;
}

// OldFilename may be the stored name or the resolved one, as GetAllRawFilenames and
// GetAllFilenames hand them out. The comparison is exact, including case, and each matching song
// is changed, so a file used twice is replaced in both places.
void TMusicProperties::ChangeFilename(const std::string& OldFilename, const std::string& NewFilename) {
  for (int32_t i = 0; i < FPlayList->Count(); ++i) {
    TMusicPlayListItem* item = FPlayList->Items(i);
    if (item->FFilename == OldFilename || (FOwner && RelFilename(item->FFilename) == OldFilename)) {
      item->FFilename = NewFilename;
    }
  }
}

Unit MusicPlayListUnit{"MusicPlayList",
                       [] {
                         ClassRegistry::RegisterClass(TMusicProperties::StaticClass());
                         ClassRegistry::RegisterClass(TMusicPlayListItem::StaticClass());
                       },
                       [] {
                         ClassRegistry::UnRegisterClass(TMusicPlayListItem::StaticClass());
                         ClassRegistry::UnRegisterClass(TMusicProperties::StaticClass());
                       }};

}  // namespace qb
