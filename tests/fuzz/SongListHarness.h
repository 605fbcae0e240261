#pragma once
// Reads untrusted bytes as the background music's song lists. The first byte picks the form:
//   0  a ".ksl" song list file; 1  an M3U play list; 2  the music settings record a document
//   holds (with the song list and each song's volume curve and stored waveform).
// The rest is the list, then "\n@@\n", then a sound file that the list may name as "song.wav"
// or "song.mid" (beside the list): the first songs that name an existing file get their
// waveform thumbnail made from it. Reading may fail; a list that was read computes its song
// starts and length, is copied, and saves again to a list that reads back with as many songs
// and, from then on, saves to the same bytes. Anything else (a crash, a hang, a leak, an exception) is a fault.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "FuzzFiles.h"
#include "media/sound/MusicPlayList.h"
#include "platform/FilePaths.h"
#include "streams/chunked/KVFStreamWinTypes.h"
#include "streams/chunked/StreamBase.h"

namespace qb::fuzz {

inline std::string FileBytes(const std::string& Path) {
  std::ifstream f(Path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// Song starts, length and copy of a list that was read; the waveforms of the first songs whose
// file is there.
inline void UseSongList(TMusicPlayList& List, const std::string& ListFile) {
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
    (void)song->CreateThumbnail(ListFile, {});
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
  (void)WriteFuzzFile("song.wav", parts[1]);
  (void)WriteFuzzFile("song.mid", parts[1]);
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
    UseSongList(*music->PlayList(), listFile);
    SaveAndReadBack(*music->PlayList());
    return;
  }
  UseSongList(list, listFile);
  SaveAndReadBack(list);
}

}  // namespace qb::fuzz
