#pragma once
// Reads untrusted bytes as the background music's song lists. The first byte picks the form:
//   0  a ".ksl" song list file; 1  an M3U play list; 2  the music settings record a document
//   holds (with the song list and each song's volume curve and stored waveform).
// The rest is the list, then "\n@@\n", then a sound file that the list may name as "song.wav"
// or "song.mid" (beside the list): the first songs that name an existing file get their
// waveform thumbnail made from it when the sound lasts ten seconds at most. Reading may fail; a list that was read computes its song
// starts and length, is copied, and saves again to a list that reads back with as many songs
// and, from then on, saves to the same bytes. Anything else (a crash, a hang, a leak, an exception) is a fault.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "FuzzFiles.h"
#include "media/sound/MusicPlayList.h"
#include "platform/FilePaths.h"
#include "platform/sound/detail/Decoders.h"
#include "streams/chunked/KVFStreamWinTypes.h"
#include "streams/chunked/StreamBase.h"

namespace qb::fuzz {

inline std::string FileBytes(const std::string& Path) {
  std::ifstream f(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// The longest sound (in frames at 22,050 Hz) whose waveform a run makes. A waveform plays the
// whole sound through the mixer: a few bytes of MIDI can announce half an hour of silence before
// a note, whose waveform took eight seconds of a run (the product allows two hours), and the
// waveform's code runs the same for a short sound.
inline constexpr int64_t kSongWaveFrames = 10 * 22050;

// The sound file's length in frames at 22,050 Hz; -1 when it does not open or its length is
// unknown (such a sound gets no waveform either).
inline int64_t SoundFileFrames(const std::string& Path) {
  snd::SResult result = snd::SR_OK;
  std::unique_ptr<snd::SoundInput> input = snd::OpenLocalSoundFile(Path, result);
  if (!input) return -1;
  std::unique_ptr<snd::detail::Decoder> d = snd::detail::OpenFileDecoder(std::move(input), Path, 22050, 2, false, result);
  return d ? d->LengthFrames() : -1;
}

// Song starts, length and copy of a list that was read; the waveforms of the first songs whose
// file is there (when Waveforms: the sound is short enough).
inline void UseSongList(TMusicPlayList& List, const std::string& ListFile, bool Waveforms) {
  Ref<IIntegerList> starts = List.GetSongStarts();
  if (!starts) std::abort();
  (void)List.GetPlayLength();
  Owned<TMusicPlayList> copy(List.Clone());
  if (!copy || copy->Count() != List.Count()) std::abort();
  int32_t made = 0;
  for (int32_t i = 0; i < List.Count() && made < 2; ++i) {
    TMusicPlayListItem* song = List.Items(i);
    const std::string name = song->Filename();
    if (name.find("song.") == std::string::npos) continue;
    ++made;
    if (Waveforms) (void)song->CreateThumbnail(ListFile, {});
    (void)song->PlayLength();
  }
}

// A song list's waveforms are written but not read back (a list holds only empty thumbnail
// holders), so the bytes settle after the first reading.
inline void SaveAndReadBack(TMusicPlayList& List) {
  const std::string first = (FuzzFolder() / "again.ksl").string();
  if (!List.SaveToFile(first)) std::abort();
  TMusicPlayList back;
  if (!back.LoadFromFile(first) || back.Count() != List.Count()) std::abort();
  const std::string second = (FuzzFolder() / "again2.ksl").string();
  if (!back.SaveToFile(second)) std::abort();
  TMusicPlayList back2;
  if (!back2.LoadFromFile(second) || back2.Count() != List.Count()) std::abort();
  const std::string third = (FuzzFolder() / "again3.ksl").string();
  if (!back2.SaveToFile(third) || FileBytes(second) != FileBytes(third)) std::abort();
}

inline void RunSongList(const uint8_t* data, std::size_t size) {
  if (size < 1) return;
  const uint8_t mode = data[0] % 3;
  const std::vector<std::string_view> parts = SplitFuzzInput(data + 1, size - 1, 2);
  const std::string wav = WriteFuzzFile("song.wav", parts[1]);
  const std::string mid = WriteFuzzFile("song.mid", parts[1]);
  const int64_t frames = std::max(SoundFileFrames(wav), SoundFileFrames(mid));
  const bool waveforms = frames >= 0 && frames <= kSongWaveFrames;
  TMusicPlayList list;
  std::string listFile;
  if (mode == 0) {
    listFile = WriteFuzzFile("list.ksl", parts[0]);
    if (!list.LoadFromFile(listFile)) return;
  } else if (mode == 1) {
    listFile = WriteFuzzFile("list.m3u", parts[0]);
    if (!list.LoadFromM3U(listFile)) return;
    if (!list.SaveToM3U((FuzzFolder() / "again.m3u").string())) std::abort();
  } else {
    listFile = (FuzzFolder() / "show.kfd").string();
    TMemoryStream mem;
    if (!parts[0].empty()) mem.WriteBuffer(parts[0].data(), static_cast<int32_t>(parts[0].size()));
    mem.SetPosition(0);
    Owned<TKVFStreamWinTypes> kvf(New<TKVFStreamWinTypes>(&mem, ssSimpleStream));
    Owned<TMusicProperties> music(New<TMusicProperties>());
    if (!music->LoadFromKVFStream(*kvf)) return;
    (void)music->CanFadeOutMusic();
    (void)music->GetAllFilenames();
    UseSongList(*music->PlayList(), listFile, waveforms);
    SaveAndReadBack(*music->PlayList());
    return;
  }
  UseSongList(list, listFile, waveforms);
  SaveAndReadBack(list);
}

}  // namespace qb::fuzz
