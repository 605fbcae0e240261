/*
 * Builds the filter strings of file dialogs, written as "description|patterns|" pairs, and sorts
 * file names into picture, video and sound by extension. Picture formats come from the format
 * registry through TGraphicFormatInfos, sound formats from resource strings, video formats from a
 * set string or builder. Filters are split into entries, sorted, freed of duplicates, merged and
 * joined again. Extension lists and the all-media filter are built on first need and cached under
 * GCacheLock, which is not recursive, so code holding it must not call functions that take it.
 */
#include "media/formats/FileFilters.h"

#include <algorithm>

#include "core/AfterInitialization.h"
#include "core/Format.h"
#include "core/InterfaceFactory.h"
#include "core/ResStringGeneration.h"
#include "platform/FilePaths.h"

namespace qb {

namespace {

// One pair of a filter string; Patterns may hold several patterns separated by ";".
struct TEntry {
  std::string Description;
  std::string Patterns;
};

std::string Upper(std::string_view S) { return platform::UpperCaseAscii(S); }

std::string Lower(std::string S) {
  for (char& c : S)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return S;
}

// Case-insensitive order (ASCII letters folded to upper case).
bool LessText(const std::string& A, const std::string& B) { return Upper(A) < Upper(B); }

// Keeps empty fields, so positions stay paired: "a||b" gives three parts, and an empty string
// gives one empty part.
std::vector<std::string> Split(const std::string& S, char Sep) {
  std::vector<std::string> parts;
  std::string::size_type start = 0;
  for (;;) {
    const auto at = S.find(Sep, start);
    parts.push_back(S.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) break;
    start = at + 1;
  }
  return parts;
}

std::string Join(const std::vector<std::string>& Items, const std::string& Sep) {
  std::string s;
  for (std::size_t i = 0; i < Items.size(); ++i) {
    if (i) s += Sep;
    s += Items[i];
  }
  return s;
}

// The entries of a filter string: two "|"-separated fields at a time; the final "|" is optional.
std::vector<TEntry> ParseFilter(const std::string& Filter) {
  std::vector<TEntry> entries;
  if (Filter.empty()) return entries;
  std::vector<std::string> fields = Split(Filter, '|');
  // "A|*.a|" splits into "A", "*.a" and an empty field; without this step that last field would
  // become an entry of its own.
  if (!fields.empty() && fields.back().empty() && Filter.back() == '|') fields.pop_back();
  // A last description without a pattern field gets empty patterns.
  for (std::size_t i = 0; i < fields.size(); i += 2)
    entries.push_back(TEntry{fields[i], i + 1 < fields.size() ? fields[i + 1] : std::string()});
  return entries;
}

std::string EntryText(const TEntry& E) { return E.Description + "|" + E.Patterns + "|"; }

// Sorts by description and then patterns, which brings equal descriptions together as
// MergeEqualDescriptions needs.
void SortEntries(std::vector<TEntry>& Entries) {
  std::stable_sort(Entries.begin(), Entries.end(),
                   [](const TEntry& a, const TEntry& b) { return LessText(EntryText(a), EntryText(b)); });
}

// Of entries with equal pattern lists only the first in sort order stays.
void RemoveDuplicatePatterns(std::vector<TEntry>& Entries) {
  for (std::size_t i = 0; i < Entries.size(); ++i) {
    // Whole lists are compared, ignoring ASCII case: "*.jpg" equals "*.JPG", but "*.jpg;*.jpeg"
    // and "*.jpg" both stay.
    const std::string key = Upper(Entries[i].Patterns);
    // Runs from the end so that erasing an entry doesn't shift those still to be visited; j takes
    // the values from size - 1 down to i + 1.
    for (std::size_t j = Entries.size(); j-- > i + 1;)
      if (Upper(Entries[j].Patterns) == key) Entries.erase(Entries.begin() + static_cast<std::ptrdiff_t>(j));
  }
}

// The description up to, not including, its last "(".
std::string CutDescription(const std::string& D) {
  // Searches for the last parenthesis, so one that belongs to the name survives: "Foo (old) (*.x)"
  // gives "Foo (old) ".
  const auto at = D.rfind('(');
  return at == std::string::npos ? std::string() : D.substr(0, at);
}

// Neighbours of equal description (before their parenthesised patterns) merge into one entry
// listing both pattern lists. Descriptions without "(" are compared whole, so unrelated entries
// without a pattern text never merge; equal ones still do.
void MergeEqualDescriptions(std::vector<TEntry>& Entries) {
  // Goes from the end upwards, so a merged entry can merge again with the one before it, and a run
  // of equal descriptions ends as one entry.
  for (std::size_t i = Entries.size(); i-- > 1;) {
    TEntry& lower = Entries[i - 1];
    const TEntry& upper = Entries[i];
    const bool bothCut = lower.Description.find('(') != std::string::npos && upper.Description.find('(') != std::string::npos;
    const bool equal = bothCut ? Upper(CutDescription(lower.Description)) == Upper(CutDescription(upper.Description))
                               : Upper(lower.Description) == Upper(upper.Description);
    if (!equal) continue;
    // "Bitmap (*.bmp)|*.bmp" and "Bitmap (*.dib)|*.dib" become "Bitmap (*.bmp;*.dib)|*.bmp;*.dib".
    // The erase must come last, because upper refers to the element it removes.
    const std::string p = lower.Patterns + ";" + upper.Patterns;
    lower.Description = CutDescription(upper.Description) + "(" + p + ")";
    lower.Patterns = p;
    Entries.erase(Entries.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

void RemoveLineBreaks(std::string& S) {
  std::string out;
  out.reserve(S.size());
  for (std::size_t i = 0; i < S.size(); ++i) {
    // Only the pair CR LF is removed; a single CR or LF stays in the text.
    if (S[i] == '\r' && i + 1 < S.size() && S[i + 1] == '\n') {
      ++i;
      continue;
    }
    out += S[i];
  }
  S = std::move(out);
}

// Pattern letters 3 and 4 (the first two after "*."), clamped like Delphi's Copy.
std::string GroupKey(const std::string& Pattern) { return Pattern.size() > 2 ? Pattern.substr(2, 2) : std::string(); }

// Collects the patterns of all entries into one leading entry. The caption shows the real
// patterns, while Merge shortens just the pattern field.
std::string AllSupportedEntry(const std::vector<TEntry>& Entries, const std::string& Caption, bool Merge) {
  std::vector<std::string> patterns;
  for (const TEntry& e : Entries)
    for (std::string& p : Split(e.Patterns, ';'))
      if (!p.empty()) patterns.push_back(std::move(p));
  std::stable_sort(patterns.begin(), patterns.end(), LessText);
  // std::unique sees only neighbours, so the sort before it must use the same case folding.
  patterns.erase(std::unique(patterns.begin(), patterns.end(),
                             [](const std::string& a, const std::string& b) { return Upper(a) == Upper(b); }),
                 patterns.end());
  // The caption lists the patterns themselves, at most four.
  std::string suffix;
  if (!patterns.empty()) {
    std::vector<std::string> shown(patterns.begin(), patterns.begin() + static_cast<std::ptrdiff_t>(std::min<std::size_t>(4, patterns.size())));
    suffix = " (" + Join(shown, ", ");
    if (patterns.size() > 4) suffix += " " + LoadResString(SUsw);
    suffix += ")";
  }
  std::vector<std::string> merged;
  if (Merge) {
    // Sorting has put equal keys side by side. "*.jpe", "*.jpeg" and "*.jpg" share the key "JP"
    // and become "*.jp*"; a pattern alone in its group stays exact. A shortened pattern also
    // matches other extensions with the same two letters.
    for (std::size_t i = 0; i < patterns.size();) {
      std::size_t j = i + 1;
      const std::string key = Upper(GroupKey(patterns[i]));
      while (j < patterns.size() && Upper(GroupKey(patterns[j])) == key) ++j;
      merged.push_back(j - i == 1 ? patterns[i] : "*." + GroupKey(patterns[i]) + "*");
      i = j;
    }
  } else {
    merged = patterns;
  }
  return Format("%s%s|%s|", Caption, suffix, Join(merged, ";"));
}

// Guards the cache variables that follow. The flags, not the contents, tell whether a list was
// built, since a built list may be empty.
std::mutex GCacheLock;
bool GPictureListMade = false;
std::vector<std::string> GPictureExtensions;
bool GVideoListMade = false;
std::vector<std::string> GVideoExtensions;
bool GSoundListMade = false;
std::vector<std::string> GSoundExtensions;
std::string GVideoFileFilter;
std::string (*GVideoFileFilterBuilder)() = nullptr;
bool GAllMediaMade = false;
// The resource string generation the all-media filter was built in; a different current value
// makes AllMediaFileFilter build it again.
uint32_t GAllMediaGeneration = 0;

// The video filter as set or as its builder makes it now (GCacheLock held).
std::string VideoFileFilterNow() { return GVideoFileFilterBuilder ? GVideoFileFilterBuilder() : GVideoFileFilter; }
std::string GAllMediaFileFilter;

std::vector<std::string> MakePictureExtensions() {
  std::vector<std::string> list;
  const std::string mask = GetGraphicFileMask(&TGraphic::StaticClass());
  std::string rest = mask;
  // From "*.bmp;*.jpg" the first pass drops "*.", takes "bmp" and leaves "*.jpg". The loop ends at
  // the first piece that doesn't begin with "*".
  while (!rest.empty() && rest[0] == '*') {
    rest.erase(0, 2);
    const auto at = rest.find(';');
    std::string ext = rest.substr(0, at);
    rest.erase(0, at == std::string::npos ? std::string::npos : at + 1);
    ext = Upper(ext);
    // SCR is left out of this list only, so the picture test fails for it even when the dialog
    // filter offers it.
    if (ext != "SCR") list.push_back(ext);
  }
  // InSorted searches by bisection and depends on this order and on the upper case.
  std::sort(list.begin(), list.end());
  list.erase(std::unique(list.begin(), list.end()), list.end());
  return list;
}

// List must be sorted and in upper case; Ext comes without its dot, in either case.
bool InSorted(const std::vector<std::string>& List, const std::string& Ext) {
  return std::binary_search(List.begin(), List.end(), Upper(Ext));
}

}  // namespace

// --- TGraphicFormatInfos ---

TGraphicFormatInfos& TGraphicFormatInfos::Instance() {
  // The object is never deleted, so FinalMediaFileFilters can still use it at shutdown.
  static TGraphicFormatInfos* instance = New<TGraphicFormatInfos>();
  return *instance;
}

// The pointer stays valid until Add replaces the entry of this class or Clear removes it.
TGraphicFormatInfo* TGraphicFormatInfos::Get(TGraphicClass GraphicClass) {
  std::lock_guard lock(FLock);
  // An entry made in another language is made again.
  for (auto& [cls, info] : FInfos)
    if (cls == GraphicClass && info->Generation == ResStringGeneration()) return info.get();
  // Add locks FLock again while it is held here, so FLock has to be a recursive mutex.
  return Add(GraphicClass);
}

TGraphicFormatInfo* TGraphicFormatInfos::Add(TGraphicClass GraphicClass) {
  std::lock_guard lock(FLock);
  Owned<TGraphicFormatInfo> info(New<TGraphicFormatInfo>());
  info->Generation = ResStringGeneration();
  // Like the picture loader's filter of a class: an "all" entry, then one entry per extension of
  // the class and its descendants; video picture classes stay out.
  std::vector<std::string> masks;
  std::string entries;
  // Without a format registry both strings stay empty, and that empty result is stored as well.
  if (Ref<IFileFormatList> formats = TryCreateInterfaceOf<IFileFormatList>()) {
    for (const TFileFormatEntry& f : formats->GetFileFormats()) {
      if (f.Kind == ffkVideo || !f.GraphicClass || !GraphicClass || !f.GraphicClass->InheritsFrom(*GraphicClass)) continue;
      const std::string pattern = "*." + Lower(f.Extension);
      masks.push_back(pattern);
      // Each entry brings its bar in front, so it can be appended to the "all" entry and the
      // filter ends without a bar.
      entries += Format("|%s (%s)|%s", f.Description(), pattern, pattern);
    }
  }
  info->FileMask = Join(masks, ";");
  info->Filter = masks.empty() ? std::string() : Format("%s (%s)|%s", LoadResString(SAlleBilder), info->FileMask, info->FileMask) + entries;
  for (auto& [cls, old] : FInfos)
    if (cls == GraphicClass) {
      // Replaces the entry in place to keep one per class; the previous info is destroyed here.
      old = std::move(info);
      return old.get();
    }
  FInfos.emplace_back(GraphicClass, std::move(info));
  return FInfos.back().second.get();
}

std::string GetGraphicFilter(TGraphicClass GraphicClass) { return TGraphicFormatInfos::Instance().Get(GraphicClass)->Filter; }

std::string GetGraphicFileMask(TGraphicClass GraphicClass) {
  return TGraphicFormatInfos::Instance().Get(GraphicClass)->FileMask;
}

void TGraphicFormatInfos::Clear() {
  std::lock_guard lock(FLock);
  FInfos.clear();
}

// --- filters ---

void BuildFileDialogFilter(const std::string& Filter, const std::string& AllSupportedCaption,
                           const std::string& AllFilesCaption, std::string& Result, bool Merge) {
  // The order of these steps matters: sorting decides which duplicate stays and makes equal
  // descriptions neighbours, and the "all" entry is then made from what is left.
  std::vector<TEntry> entries = ParseFilter(Filter);
  SortEntries(entries);
  RemoveDuplicatePatterns(entries);
  MergeEqualDescriptions(entries);
  Result.clear();
  if (!AllSupportedCaption.empty()) Result = AllSupportedEntry(entries, AllSupportedCaption, Merge);
  for (const TEntry& e : entries) Result += EntryText(e);
  // This last entry has no closing bar; without it the result ends with the bar of the last entry.
  if (!AllFilesCaption.empty()) Result += AllFilesCaption + " (*.*)|*.*";
  RemoveLineBreaks(Result);
}

void BuildAllSupportedFilter(const std::string& Filter, const std::string& Caption, bool Merge, std::string& Result) {
  BuildFileDialogFilter(Filter, Caption, "", Result, Merge);
  const auto first = Result.find('|');
  if (first == std::string::npos) return;
  const auto second = Result.find('|', first + 1);
  if (second == std::string::npos || second + 1 >= Result.size()) return;
  // Removes everything from the second bar up to the final one. "All (*.a, *.b)|*.a;*.b|A
  // (*.a)|*.a|B (*.b)|*.b|" becomes "All (*.a, *.b)|*.a;*.b|".
  Result.erase(second, Result.size() - 1 - second);
}

std::vector<std::string> GetFilterExtensions(const std::string& Filter) {
  std::vector<std::string> list;
  for (const TEntry& e : ParseFilter(Filter))
    for (const std::string& p : Split(e.Patterns, ';')) {
      // Takes the text after the last dot: "*.tar.gz" gives "GZ" and "*.*" gives "*". Patterns
      // without a dot are skipped.
      const auto dot = p.rfind('.');
      if (dot == std::string::npos) continue;
      std::string ext = Upper(p.substr(dot + 1));
      if (!ext.empty()) list.push_back(std::move(ext));
    }
  std::sort(list.begin(), list.end());
  list.erase(std::unique(list.begin(), list.end()), list.end());
  return list;
}

void BuildPictureFileFilter(bool AddAllPictures, bool AddAllFiles, std::string& Filter) {
  std::vector<TEntry> entries = ParseFilter(GetGraphicFilter(&TGraphic::StaticClass()));
  // The first entry is the "all pictures" line from TGraphicFormatInfos::Add; it has to go before
  // sorting mixes it with the single formats.
  if (!entries.empty()) entries.erase(entries.begin());
  SortEntries(entries);
  RemoveDuplicatePatterns(entries);
  MergeEqualDescriptions(entries);
  std::string body;
  for (const TEntry& e : entries) body += EntryText(e);
  // Drops the closing bar, because the code that appends more entries, here and in
  // BuildAllMediaFileFilter, adds its own.
  if (!body.empty()) body.pop_back();
  std::string all;
  if (AddAllPictures) {
    std::vector<std::string> lists;
    for (const TEntry& e : entries) lists.push_back(e.Patterns);
    all = Format("%s|%s|", LoadResString(SAlleBilder), Join(lists, ";"));
  }
  if (AddAllFiles) Filter = all + body + "|" + LoadResString(SAlleDateien) + " (*.*)|*.*";
  else Filter = body;
  RemoveLineBreaks(Filter);
}

std::vector<std::string> GetPictureFileExtensions(bool Rebuild) {
  // FLock is taken while this lock is held; code that holds FLock must therefore not ask for
  // GCacheLock. The caller gets a copy and needs no lock.
  std::lock_guard lock(GCacheLock);
  if (Rebuild || !GPictureListMade) {
    // The registry may have changed since the class's filter was first read.
    TGraphicFormatInfos::Instance().Add(&TGraphic::StaticClass());
    GPictureExtensions = MakePictureExtensions();
    GPictureListMade = true;
  }
  return GPictureExtensions;
}

TFileFormatType ClassifyMediaExtension(const std::string& Ext) {
  // Fetched before the lock below, because this call takes GCacheLock itself. An extension in
  // several lists counts as picture first, then video, then sound.
  const std::vector<std::string> pictures = GetPictureFileExtensions(false);
  if (InSorted(pictures, Ext)) return fftPicture;
  std::lock_guard lock(GCacheLock);
  if (!GVideoListMade) {
    // VideoFileFilter would lock again, hence the unlocked form. A builder runs under the lock
    // here and must not call back into functions that take it.
    GVideoExtensions = GetFilterExtensions(VideoFileFilterNow());
    GVideoListMade = true;
  }
  if (InSorted(GVideoExtensions, Ext)) return fftVideo;
  if (!GSoundListMade) {
    GSoundExtensions = GetFilterExtensions(SoundFileFilter());
    GSoundListMade = true;
  }
  if (InSorted(GSoundExtensions, Ext)) return fftSound;
  return fftUnknown;
}

TFileFormatType GetMediaTypeOfFile(const std::string& FileName) {
  std::string ext = platform::ExtractFileExt(FileName);
  if (!ext.empty()) ext.erase(0, 1);
  return ClassifyMediaExtension(Upper(ext));
}

// Judges by the extension alone and never opens the file.
bool IsAlphaPictureFile(const std::string& FileName) {
  const std::string ext = Upper(platform::ExtractFileExt(FileName));
  return ext == ".PNG" || ext == ".TGA" || ext == ".PSD" || ext == ".TIF" || ext == ".TIFF";
}

std::string VideoFileFilter() {
  std::lock_guard lock(GCacheLock);
  return VideoFileFilterNow();
}

void SetVideoFileFilter(const std::string& Filter) {
  std::lock_guard lock(GCacheLock);
  GVideoFileFilter = Filter;
  GVideoFileFilterBuilder = nullptr;
  // Makes the next classification that reaches the video test parse the new filter.
  GVideoListMade = false;
}

// Replaces a set string; a null Builder leaves the video filter empty.
void SetVideoFileFilterBuilder(std::string (*Builder)()) {
  std::lock_guard lock(GCacheLock);
  GVideoFileFilter.clear();
  GVideoFileFilterBuilder = Builder;
  GVideoListMade = false;
}

void BuildAllMediaFileFilter() {
  // Read before any text is loaded: if the language changes during the build, the stored number is
  // already outdated and the next request builds again.
  const uint32_t generation = ResStringGeneration();
  std::string p;
  BuildPictureFileFilter(false, false, p);
  const std::string video = VideoFileFilter();
  std::string m;
  BuildFileDialogFilter(p + "|" + video + "|" + SoundFileFilter(), "", LoadResString(SAlleDateien), m, true);
  // Each group entry is put in front of m, so the groups are made in reverse: the result starts
  // with pictures, then videos, then sounds, then the single formats.
  std::string a;
  BuildAllSupportedFilter(SoundFileFilter(), LoadResString(SAlleSoundsUndMusik), false, a);
  m = a + m;
  BuildAllSupportedFilter(video, LoadResString(SAlleVideos), false, a);
  m = a + m;
  BuildAllSupportedFilter(p, LoadResString(SAlleBilder), false, a);
  m = a + m;
  // Locked only for storing, since the calls above take the same lock.
  std::lock_guard lock(GCacheLock);
  GAllMediaFileFilter = std::move(m);
  GAllMediaMade = true;
  GAllMediaGeneration = generation;
}

std::string SoundFileFilter() {
  return LoadResString(SSoundFileFilter) + "|" + LoadResString(SMusicFileFilter) + "|" + LoadResString(SMidiFileFilter);
}

std::string SoundFileDialogFilter(const std::string& AllSupportedCaption, const std::string& AllFilesCaption) {
  std::string result;
  BuildFileDialogFilter(SoundFileFilter(), AllSupportedCaption, AllFilesCaption, result, false);
  return result;
}

std::string AllMediaFileFilter() {
  {
    std::lock_guard lock(GCacheLock);
    // The lock must be released before the build. Two threads may then build at once, but each
    // stores a complete string.
    if (GAllMediaMade && GAllMediaGeneration == ResStringGeneration()) return GAllMediaFileFilter;
  }
  BuildAllMediaFileFilter();
  std::lock_guard lock(GCacheLock);
  return GAllMediaFileFilter;
}

namespace {
void FinalMediaFileFilters() {
  TGraphicFormatInfos::Instance().Clear();
  std::lock_guard lock(GCacheLock);
  GPictureListMade = GVideoListMade = GSoundListMade = GAllMediaMade = false;
  GPictureExtensions.clear();
  GVideoExtensions.clear();
  GSoundExtensions.clear();
  GAllMediaFileFilter.clear();
}
}  // namespace

// Queues the build rather than running it at once: it reads the format registry, and formats
// registered later would be absent from the result.
Unit MediaFileFiltersUnit{"MediaFileFilters", [] { GetAfterInitialization()->AddProcedure(&BuildAllMediaFileFilter); },
                          &FinalMediaFileFilters};

}  // namespace qb
