#pragma once
// File-dialog filters and media kinds. A filter string is a sequence of entries, each a
// description and a pattern list ("*.jpg;*.jpeg"), all separated by "|". The picture entries come
// from the picture-format registry (IFileFormatList; classes of the video kind stay out), the
// video entries from the video filter set at start-up, sound and music from fixed filters. The
// same strings give the sorted extension lists that classify a file as picture, sound or video.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "core/Units.h"
#include "streams/pictures/FileFormatTypes.h"
#include "streams/pictures/Graphics.h"

namespace qb {

QB_RESOURCESTRING(SAlleBilder, "Alle Bilder")
QB_RESOURCESTRING(SAlleVideos, "Alle Videos")
QB_RESOURCESTRING(SAlleSoundsUndMusik, "Alle Sounds und Musik")
QB_RESOURCESTRING(SAlleDateien, "Alle Dateien")
QB_RESOURCESTRING(SUsw, "usw.")
QB_RESOURCESTRING(SSoundFileFilter,
                  "WAV-Dateien (*.wav)|*.wav|OGG Vorbis-Dateien (*.ogg)|*.ogg|MP3-Dateien (*.mp3)|*.mp3|"
                  "MP2-Dateien (*.mp2)|*.mp2|AIFF-Dateien (*.aiff)|*.aiff|Advanced Streaming Format "
                  "(*.asf)|*.asf|Windows Media Audio (*.wma)|*.wma|Windows Media Audio (*.wmv)|*.wmv|"
                  "FLAC-Dateien (*.flac)|*.flac|AAC-Dateien (*.m4a;*.aac)|*.m4a;*.aac")
QB_RESOURCESTRING(SMusicFileFilter,
                  "XM/FastTracker-Musik (*.xm)|*.xm|IT/Impulse Tracker-Musik (*.it)|*.it|MOD-Musik "
                  "(*.mod)|*.mod|S3M/Scream Tracker-Musik (*.s3m)|*.s3m")
QB_RESOURCESTRING(SMidiFileFilter, "MIDI-Dateien (*.mid;*.rmi)|*.mid;*.rmi")


// The filter and file mask of one graphic class (and its descendants) in the registry.
class TGraphicFormatInfo : public TObject {
  QB_CLASS(TGraphicFormatInfo, TObject)
 public:
  std::string Filter;    // "description (*.ext)|*.ext|..." per extension, led by an "all" entry
  std::string FileMask;  // "*.ext;*.ext"
  uint32_t Generation = 0;  // the translation's count it was made at (ResStringGeneration)
};

// The filter and file mask per graphic class, made on first request and kept for the run.
class TGraphicFormatInfos : public TObject {
  QB_CLASS(TGraphicFormatInfos, TObject)
 public:
  static TGraphicFormatInfos& Instance();
  // The class's entry, made by Add when missing.
  TGraphicFormatInfo* Get(TGraphicClass GraphicClass);
  // A new entry from the registry's present registrations (replacing an older one).
  TGraphicFormatInfo* Add(TGraphicClass GraphicClass);
  // Forgets every entry (the unit's finalisation).
  void Clear();

 private:
  std::recursive_mutex FLock;
  std::vector<std::pair<TGraphicClass, Owned<TGraphicFormatInfo>>> FInfos;
};

std::string GetGraphicFilter(TGraphicClass GraphicClass);
std::string GetGraphicFileMask(TGraphicClass GraphicClass);

// Sorted entries, duplicates by pattern list removed (the first in sort order stays), equal
// descriptions merged; led by an all-supported entry when AllSupportedCaption is not empty
// (Merge groups patterns by their first two extension letters: "*.jp*") and closed by an
// all-files entry when AllFilesCaption is not empty.
void BuildFileDialogFilter(const std::string& Filter, const std::string& AllSupportedCaption,
                           const std::string& AllFilesCaption, std::string& Result, bool Merge);
// Only the all-supported entry of BuildFileDialogFilter, with its closing "|".
void BuildAllSupportedFilter(const std::string& Filter, const std::string& Caption, bool Merge, std::string& Result);
// The sorted unique upper-case extensions (without dot) of the filter's patterns; "*.*" gives "*".
std::vector<std::string> GetFilterExtensions(const std::string& Filter);
// The picture formats of the registry as a file-dialog filter.
void BuildPictureFileFilter(bool AddAllPictures, bool AddAllFiles, std::string& Filter);
// The sorted unique upper-case picture extensions without "SCR" (rebuilt first on request).
std::vector<std::string> GetPictureFileExtensions(bool Rebuild);
// Ext: upper-case extension without dot.
TFileFormatType ClassifyMediaExtension(const std::string& Ext);
TFileFormatType GetMediaTypeOfFile(const std::string& FileName);
// PNG, TGA, PSD, TIF and TIFF pictures may carry transparency.
bool IsAlphaPictureFile(const std::string& FileName);

// The file-dialog filter of video files (set by the video layer at start-up; empty until then).
std::string VideoFileFilter();
void SetVideoFileFilter(const std::string& Filter);
// The video layer's filter made by Builder whenever it is asked for (in the language of the
// moment: the layer registers before the language is chosen).
void SetVideoFileFilterBuilder(std::string (*Builder)());

// The sound, tracker-music and MIDI filters joined: every kind of file the sound layer plays.
std::string SoundFileFilter();
// SoundFileFilter as a file dialog's filter (BuildFileDialogFilter, no merge): led by an
// all-supported entry named AllSupportedCaption, closed by an all-files entry named
// AllFilesCaption (none where a caption is empty).
std::string SoundFileDialogFilter(const std::string& AllSupportedCaption, const std::string& AllFilesCaption);

// Pictures, videos, sounds and music: three all-supported entries, every entry sorted and merged,
// all files. Built after start-up (MediaFileFiltersUnit's after-initialisation step) or on first
// request.
std::string AllMediaFileFilter();
void BuildAllMediaFileFilter();

// Drops the cached lists and filters (after start-up or by tests); FinalMediaFileFilters.
extern Unit MediaFileFiltersUnit;

}  // namespace qb
