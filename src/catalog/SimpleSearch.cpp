/*
 * Splits the search words into terms, compares them with the texts that slideshow objects offer
 * through their interfaces, and builds a result tree with one separator per document that has
 * finds and the found objects below it. Run picks the documents, SearchSlideShow walks the objects
 * of one document, and TSearchMatcher decides on each object. The dialog writes its controls into
 * the settings first and only then creates the search, because the matcher takes its terms from
 * the settings at construction. A search runs on the calling thread. It keeps the window alive
 * through a callback that processes events, so FSearching has to hold off a second start and any
 * closing until it ends.
 */
#include "catalog/SimpleSearch.h"

#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QDateTime>
#include <QFileInfo>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QLocale>
#include <QPushButton>
#include <QVBoxLayout>

#include <algorithm>
#include <cerrno>
#include <cstdlib>

#include "catalog/SearchResults.h"
#include "controls/ProgressDisplay.h"
#include "controls/PromptService.h"
#include "core/InterfaceFactory.h"
#include "core/Logging.h"
#include "core/ScopeGuard.h"
#include "core/StringLists.h"
#include "document/MetaDataJPEG.h"
#include "document/PlayableSlideShowObject.h"
#include "document/SlideShow.h"
#include "editor/ViewFrame.h"
#include "editor/ViewManager.h"
#include "platform/FilePaths.h"
#include "streams/chunked/KVFStreamWinTypes.h"
#include "streams/files/FileSystemTools.h"
#include "streams/services/Progress.h"
#include "platform/ui/QtStrings.h"

namespace qb {

namespace {

// Cuts the text at each line feed, takes one carriage return off the end of a line and drops empty
// lines. "a\r\n\r\nb\n" therefore gives "a" and "b", and an empty text gives an empty list.
std::vector<std::string> SplitLines(const std::string& Text) {
  std::vector<std::string> lines;
  std::size_t start = 0;
  while (start <= Text.size()) {
    std::size_t end = Text.find('\n', start);
    if (end == std::string::npos) end = Text.size();
    std::string line = Text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (!line.empty()) lines.push_back(std::move(line));
    if (end == Text.size()) break;
    start = end + 1;
  }
  return lines;
}

// The counterpart of SplitLines for stored lists: the break stands between entries, with none
// after the last. An empty entry becomes a blank line, which the next SplitLines drops.
std::string JoinLines(const std::vector<std::string>& Lines) {
  std::string text;
  for (std::size_t i = 0; i < Lines.size(); ++i) {
    if (i) text += "\r\n";
    text += Lines[i];
  }
  return text;
}

// Shared by Pace and by the caption check in SearchSlideShow, which must use the same interval to
// show a caption just before the events are processed.
constexpr auto PaceInterval = std::chrono::milliseconds(20);

}  // namespace

// ---- TSearchProperties

TSearchProperties::TSearchProperties() { DefaultValues(); }

void TSearchProperties::DefaultValues() {
  SearchWhat = AllSearchWhat;
  SearchOptions = AllSearchOptions;
  SearchWhere = swCurrentSlideShow;
  SearchDirName = platform::IncludeTrailingSlash(GetMyDocumentsDir());
  SearchSlideShowFiles.clear();
  SearchWords.clear();
  SearchHistory.clear();
}

// The order and width of the writes are the stored format. LoadFromKVFStream must read the same
// fields in the same order, after the part of the base class.
bool TSearchProperties::SaveToKVFStream(TKVFStreamWinTypes& KVF) {
  return TProperties::SaveToKVFStream(KVF) && SaveFields(KVF, [&] {
           KVF.WriteByte(SearchWhat);
           KVF.WriteByte(SearchOptions);
           KVF.WriteByte(SearchWhere);
           KVF.WriteString(SearchDirName);
           KVF.WriteString(SearchSlideShowFiles);
           KVF.WriteString(SearchWords);
           KVF.WriteString(SearchHistory);
         });
}

bool TSearchProperties::LoadFromKVFStream(TKVFStreamWinTypes& KVF) {
  return TProperties::LoadFromKVFStream(KVF) && LoadFields(KVF, [&] {
           SearchWhat = KVF.ReadByte();
           SearchOptions = KVF.ReadByte();
           const uint8_t where = KVF.ReadByte();
           // Only 0 to 2 name a place to search. A stored 3, for example, falls back to the
           // current slideshow, so that Run always meets a value its switch knows.
           SearchWhere = where <= swSlideShowFiles ? static_cast<TSearchWhere>(where) : swCurrentSlideShow;
           SearchDirName = KVF.ReadString();
           SearchSlideShowFiles = KVF.ReadString();
           SearchWords = KVF.ReadString();
           SearchHistory = KVF.ReadString();
         });
}

// Entries are compared exactly, so "Auto" and "auto" are two entries. With 100 entries and a new
// one the list grows to 101 and the resize drops the last, which is the oldest; a repeated entry
// only moves to the top.
void AddToSearchHistory(std::vector<std::string>& History, const std::string& Words) {
  auto it = std::find(History.begin(), History.end(), Words);
  if (it != History.end()) History.erase(it);
  History.insert(History.begin(), Words);
  if (History.size() > static_cast<std::size_t>(MaxSearchHistory)) History.resize(MaxSearchHistory);
}

// ---- result items

std::string SearchResultDocumentName(const std::string& FileName) {
  if (FileName.empty()) return LoadResString(SSearchNewSlideShow) + "." + "kfd";
  return platform::ExtractFileName(FileName);
}

namespace {
// Adds the direct children and, by recursion, everything below them. An item without a list counts
// 0, so a separator with three found objects that have no items of their own yields 3.
int32_t DescendantCount(ITreeItem* Item) {
  Ref<ITreeItemList> items = Item->GetItems();
  if (!items) return 0;
  int32_t n = items->Count();
  for (int32_t i = 0; i < items->Count(); ++i)
    if (Ref<ITreeItem> child = items->GetItem(i)) n += DescendantCount(child.get());
  return n;
}
}  // namespace

// Built anew on each call, so the number follows the tree as it is now. A document
// "C:\\Bilder\\Urlaub.kfd" with three finds reads "Urlaub.kfd" in quotes, followed by (3 Objekte).
std::string TSearchResultSeparator::GetText() {
  return Format("\"%s\" (%d %s)", SearchResultDocumentName(FSlideShowFileName), DescendantCount(this),
                LoadResString(SSearchObjects));
}

// The text is asked of the held object on each call and not stored in the item, so the object has
// to stay alive as long as the result does.
std::string TSearchResultSlideShowObject::GetText() { return GetInterfaceText(FSlideShowObject.get()); }

// ---- matching

std::string SearchUpperCase(const std::string& Text) {
  // Plain ASCII text upper-cases the same in every locale but the Turkish one's dotted i; it
  // takes the short way, everything else the locale's rules.
  bool ascii = true;
  // The unsigned type matters: where char is signed, the bytes of a multi-byte UTF-8 character
  // would be negative and would never reach 0x80.
  for (unsigned char c : Text)
    if (c >= 0x80) {
      ascii = false;
      break;
    }
  if (ascii) {
    std::string upper = Text;
    for (char& c : upper)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return upper;
  }
  // Made once, at the first text that is not plain ASCII; a later change of the default locale has
  // no effect here. The result can be longer than the input ("ß" becomes "SS"), so positions in it
  // must not be applied to the original text.
  static const QLocale locale;
  return locale.toUpper(QString::fromUtf8(Text.data(), static_cast<qsizetype>(Text.size()))).toStdString();
}

// An empty term is found in every text. Both texts are converted on each call here, whereas
// TSearchMatcher prepares its terms once and each object's sources once.
bool MatchesSearchTerm(const std::string& Text, const std::string& Term, bool CaseSensitive) {
  if (CaseSensitive) return Text.find(Term) != std::string::npos;
  return SearchUpperCase(Text).find(SearchUpperCase(Term)) != std::string::npos;
}

// Only the blank separates words. "  rot  Auto " gives the terms "ROT" and "AUTO"; with
// soCaseSensitive they stay "rot" and "Auto".
TSearchMatcher::TSearchMatcher(const std::string& Words, TSearchWhat What, TSearchOptions Options)
    : FWhat(What), FOptions(Options) {
  const bool caseSensitive = Options & SetOf(soCaseSensitive);
  std::string words = Words;
  while (!words.empty()) {
    std::string term;
    // The whole input becomes one term, including its inner, leading and trailing blanks: "rot
    // Auto" then matches only where both words stand next to each other with one blank between
    // them.
    if (Options & SetOf(soSingleExpression)) {
      term = words;
      words.clear();
    } else {
      const std::size_t first = words.find_first_not_of(' ');
      if (first == std::string::npos) break;
      words.erase(0, first);
      const std::size_t blank = words.find(' ');
      if (blank == std::string::npos) {
        term = words;
        words.clear();
      } else {
        term = words.substr(0, blank);
        // The blank goes with the word; further blanks are skipped at the start of the next round.
        words.erase(0, blank + 1);
      }
    }
    // An empty term occurs in every text; blank words must find nothing.
    if (term.find_first_not_of(' ') == std::string::npos) continue;
    FTerms.push_back(caseSensitive ? term : SearchUpperCase(term));
  }
}

// A term has to lie within a single source; it cannot begin in the keywords and end in the file
// name.
bool TSearchMatcher::TermHits(const std::string& Term, const std::vector<std::string>& Sources) const {
  for (const std::string& s : Sources)
    if (s.find(Term) != std::string::npos) return true;
  return false;
}

// Collects the texts chosen in FWhat, then tests the terms against them. An object that lacks an
// interface simply adds no source, and without any source no term hits, so the result is false in
// both modes.
bool TSearchMatcher::MatchesSearchWords(IInterface* Object) const {
  // Without this check, blank words together with soAllwords would skip the loop below and match
  // every object.
  if (FTerms.empty() || !Object) return false;
  // The object's sources, read once for all terms.
  std::vector<std::string> sources;
  if (FWhat & SetOf(swKeywords))
    if (Ref<IKeywords> k = Query<IKeywords>(Object)) sources.push_back(k->GetKeywords());
  if (FWhat & SetOf(swText))
    if (Ref<IText> t = Query<IText>(Object)) sources.push_back(t->GetText());
  // One GetFilename call serves both parts: the name without its folder and the folder are
  // separate sources, so a term meant for file names does not hit a folder.
  if (FWhat & (SetOf(swFilenames) | SetOf(swDirnames))) {
    if (Ref<IFilename> f = Query<IFilename>(Object)) {
      const std::string name = f->GetFilename();
      if (FWhat & SetOf(swFilenames)) sources.push_back(platform::ExtractFileName(name));
      if (FWhat & SetOf(swDirnames)) sources.push_back(platform::ExtractFilePath(name));
    }
  }
  if (FWhat & SetOf(swAdditional))
    if (Ref<IAdditionalSearchData> a = Query<IAdditionalSearchData>(Object))
      sources.push_back(a->GetAdditionalSearchText());
  // The sources must be prepared like the terms in the constructor, otherwise an upper-cased term
  // would miss a lower-case text.
  if (!(FOptions & SetOf(soCaseSensitive)))
    for (std::string& s : sources) s = SearchUpperCase(s);
  // With all-words the first miss decides, otherwise the first hit does. For "ROT" and "AUTO", an
  // object with "rot" in its keywords and "auto" in its file name matches in both modes, while one
  // with "rot" alone matches only without all-words.
  const bool all = FOptions & SetOf(soAllwords);
  for (const std::string& term : FTerms) {
    const bool hit = TermHits(term, sources);
    if (all && !hit) return false;
    if (!all && hit) return true;
  }
  // Reached with all-words only when every term hit, and otherwise only when none did, so the mode
  // itself is the answer.
  return all;
}

// ---- TSimpleSearch

TSimpleSearch::TSimpleSearch(const TSearchProperties& Properties)
    : FProperties(Properties),
      FMatcher(Properties.SearchWords, Properties.SearchWhat, Properties.SearchOptions),
      FResults(New<TInterfacedTree>()) {}

// Run and SearchSlideShowFiles add a separator only when it has children, so one top-level item
// already means a find.
bool TSimpleSearch::HasResults() { return FResults->GetItems()->Count() > 0; }

// Lets the callback through when at least 20 ms have passed since the last time it did, or when
// forced. With calls 15 and 25 ms after the last one, only the second gets through.
void TSimpleSearch::Pace(bool Force) {
  const auto now = std::chrono::steady_clock::now();
  if (!Force && now - FLastPace < PaceInterval) return;
  FLastPace = now;
  if (OnProcessMessages) OnProcessMessages(*this);
}

// Gives null when no progress is set; callers test the level before they use it, and RemoveLevel
// accepts null.
Ref<ISingleProgress> TSimpleSearch::AddLevel(int32_t Steps, const std::string& Title) {
  if (!Progress) return nullptr;
  return Progress->AddProgress(0, Steps, Title, 0);
}

void TSimpleSearch::RemoveLevel(const Ref<ISingleProgress>& Level) {
  if (Progress && Level) Progress->RemoveProgress(Level.get());
}

// Walks the document object by object and appends one item per match. Objects of the open document
// are held themselves, together with their path. For another document the items get clones,
// because SearchSlideShowFiles destroys the loaded document after its round.
void TSimpleSearch::SearchSlideShow(TSlideShow& SlideShow, ITreeItemList* ResultList, bool OtherDocument) {
  Ref<ISingleProgress> level = AddLevel(SlideShow.GetObjectCount(), {});
  // Takes the level away on every way out, also when an object throws during the search.
  auto removeLevel = Finally([&] { RemoveLevel(level); });
  {
    int32_t step = 0;
    for (TSlideShowObject* obj = SlideShow.GetNextSlideShowObject(nullptr); obj;
         obj = SlideShow.GetNextSlideShowObject(obj), ++step) {
      IInterface* intf = obj->AsIInterface();
      if (FMatcher.MatchesSearchWords(intf)) {
        ++FObjectsFound;
        Ref<TSearchResultSlideShowObject> r(New<TSearchResultSlideShowObject>());
        if (OtherDocument) {
          // The result's reference alone keeps the copy alive.
          TSlideShowObject* copy = obj->Clone();
          // A copy still names the list of its original, which goes with the document it was
          // loaded for: the copy outlives that document in the results, so it belongs to no list.
          copy->SetOwnerList(nullptr);
          Ref<ISlideShowObject> held(static_cast<ISlideShowObject*>(copy));
          copy->SetActAsInterface(true);
          r->SetSlideShowObject(held.get());
        } else {
          r->SetSlideShowObject(Query<ISlideShowObject>(intf).get());
          r->SetPath(obj->Path().get());
        }
        // Objects without IPlayable keep the item's defaults of 0 for start time and duration.
        if (Ref<IPlayable> p = Query<IPlayable>(intf)) {
          r->SetStartTime(p->GetStartTime());
          r->SetDuration(obj->GetDuration());
        }
        // -1 stands for an unknown size. The metadata is asked first, and the file itself only
        // when the metadata gave no usable value.
        int64_t size = -1;
        std::string date;
        if (Ref<IMetaData> md = Query<IMetaData>(intf)) {
          const std::string sizeText = md->GetTagValue("Datei-Informationen", "FileSizeInByte");
          // A number and nothing else; one out of range counts as none.
          errno = 0;
          char* end = nullptr;
          const long long parsed = sizeText.empty() ? -1 : std::strtoll(sizeText.c_str(), &end, 10);
          // "2048" is taken as 2048. "2048 KB" is refused because the parse stops before the end
          // of the text, and a number too large for the type is refused through ERANGE; both leave
          // the size at -1.
          if (!sizeText.empty() && end != sizeText.c_str() && end == sizeText.c_str() + sizeText.size() &&
              errno != ERANGE)
            size = parsed;
          date = md->GetTagValue("Datei-Informationen", "Erstellungsdatum");
        }
        if (Ref<IFilename> f = Query<IFilename>(intf)) {
          const std::string name = f->GetFilename();
          if (size < 0 && !name.empty()) size = GetFileSizeByName(name);
          if (date.empty() && !name.empty()) {
            // This fallback is the date of the file's last change, in the short format of the
            // locale. A file that no longer exists leaves the date empty.
            const QFileInfo info(QString::fromStdString(name));
            if (info.exists())
              date = QLocale().toString(info.lastModified().date(), QLocale::ShortFormat).toStdString();
          }
          r->SetFileName(name);
          r->SetRawFileName(f->GetRawFilename());
        }
        r->SetFileSize(size);
        r->SetFileDate(date);
        if (Ref<IMetaDataContainerProvider> mp = Query<IMetaDataContainerProvider>(intf)) {
          Ref<IInterface> container;
          // True only when the call succeeds and also delivers a container.
          r->SetHasEXIF(mp->GetContainer(IExifMetaData::IID, container) && container);
        }
        if (Ref<IKeywords> k = Query<IKeywords>(intf)) r->SetHasKeywords(!k->GetKeywords().empty());
        if (Ref<ITrack> t = Query<ITrack>(intf)) r->SetTrack(t->GetTrack());
        ResultList->Add(r.get());
      }
      if (level && OnProcessMessages) {
        // The step's caption only when the progress is shown: captions cost more than the match.
        const auto now = std::chrono::steady_clock::now();
        if (now - FLastPace >= PaceInterval) level->SetProgress(step + 1, obj->ObjectCaption());
      }
      // Has to follow the caption check: Pace renews FLastPace, so if it ran first, the interval
      // would hardly ever have passed and the captions would not be shown.
      Pace(false);
    }
  }
}

// Takes the list by value because it sorts and shortens it. Each document is loaded, searched and
// destroyed before the next one, so only one is in memory at a time beside the clones in the
// results.
void TSimpleSearch::SearchSlideShowFiles(std::vector<std::string> FileList) {
  std::stable_sort(FileList.begin(), FileList.end(), [](const std::string& A, const std::string& B) {
    return platform::UpperCaseAscii(A) < platform::UpperCaseAscii(B);
  });
  // After the sort equal names are neighbours. Walking from the end keeps the indices still to be
  // visited valid while erasing: "b.kfd", "A.kfd", "a.kfd" sorts to A, a, b, and index 1 is
  // removed. The index runs from size - 1 down to 1, so an empty list or a single name skips the
  // loop.
  for (std::size_t i = FileList.size(); i-- > 1;)
    if (SameText(FileList[i], FileList[i - 1])) FileList.erase(FileList.begin() + static_cast<std::ptrdiff_t>(i));
  // The outer level counts files; SearchSlideShow adds a level of its own for the objects of each
  // document.
  Ref<ISingleProgress> level = AddLevel(static_cast<int32_t>(FileList.size()), LoadResString(SSearchOverallProgress));
  auto removeLevel = Finally([&] { RemoveLevel(level); });
  {
    int32_t step = 0;
    for (const std::string& file : FileList) {
      if (level) level->SetProgress(step++, file);
      Owned<TSlideShow> show(New<TSlideShow>());
      TSlideShowLoadResult loaded = 0;
      try {
        loaded = show->LoadFromFile(file);
      } catch (...) {
        LogSwallowedException("TSimpleSearch.SearchSlideShowFiles: a document that does not load is passed over");
        loaded = 0;  // a damaged document is passed over like one that does not load
      }
      // The result is a set of flags, so only the sslrOk bit is tested; other flags may be set
      // beside it.
      if (loaded & LoadResult(sslrOk)) {
        Ref<TSearchResultSeparator> sep(New<TSearchResultSeparator>());
        // The name the document reports is preferred, and the name from the list stands in when it
        // reports none.
        sep->SetSlideShowFileName(show->GetFilename().empty() ? file : show->GetFilename());
        Ref<ITreeItemList> children = sep->CreateItems();
        children->SetOwnsItems(true);
        SearchSlideShow(*show, children.get(), true);
        if (children->Count() > 0) FResults->GetItems()->Add(sep.get());
      }
      ++FDocumentsExamined;
      Pace(false);
    }
  }
}

// Appends to the result tree and counters made with this object; nothing clears them, so a new
// search needs a new TSimpleSearch. Without a current slideshow, swCurrentSlideShow examines
// nothing and leaves the results empty.
void TSimpleSearch::Run(TSlideShow* CurrentSlideShow) {
  switch (FProperties.SearchWhere) {
    case swCurrentSlideShow: {
      if (!CurrentSlideShow) break;
      Ref<TSearchResultSeparator> sep(New<TSearchResultSeparator>());
      sep->SetSlideShowFileName(CurrentSlideShow->GetFilename());
      Ref<ITreeItemList> children = sep->CreateItems();
      SearchSlideShow(*CurrentSlideShow, children.get(), false);
      ++FDocumentsExamined;
      if (children->Count() > 0) FResults->GetItems()->Add(sep.get());
      break;
    }
    case swDirectory: {
      // Gives the two masks "*.kfd" and "*.kfl", one per line. The scan's answer is a text with
      // one file per line as well, which SplitLines turns into the list.
      const std::string masks = Format("*.%s\r\n*.%s", "kfd", "kfl");
      SearchSlideShowFiles(SplitLines(ScanDirFilesText(FProperties.SearchDirName, masks, true)));
      break;
    }
    case swSlideShowFiles:
      SearchSlideShowFiles(SplitLines(FProperties.SearchSlideShowFiles));
      break;
  }
  // Forced, so that the final counts are reported even when the last report was less than 20 ms
  // ago.
  Pace(true);
}

// ---- results into the view

bool ShowSearchResultsInView(const Ref<ITree>& Results) {
  Ref<IsvcViewManager> manager = GetMainViewManager();
  if (!manager) return false;
  Ref<IViewItem> item = manager->AddView(TSearchResultsView::StaticClassGUID());
  if (!item) return false;
  Ref<IfraView> view = item->GetView();
  // The cast gives null when the view is not a TSearchResultsView, and the function then reports
  // failure instead of filling a foreign view.
  auto* frame = dynamic_cast<TSearchResultsView*>(ViewFrameOf(view.get()));
  if (!frame) return false;
  // Filled before it is shown, so the view comes up with the new results already in it.
  frame->SetSearchResults(Results);
  item->Show();
  return true;
}

// ---- TSimpleSearchForm

// The search window's texts.
QB_RESOURCESTRING(SSearchFormCaption, "Suchen")
QB_RESOURCESTRING(SSearchFormWords, "Suchbegriffe")
QB_RESOURCESTRING(SSearchFormWhat, "In die Suche einbeziehen")
QB_RESOURCESTRING(SSearchFormKeywords, "Stich&worte")
QB_RESOURCESTRING(SSearchFormText, "Text")
QB_RESOURCESTRING(SSearchFormFileNames, "&Dateinamen")
QB_RESOURCESTRING(SSearchFormFilePaths, "Datei&pfade")
QB_RESOURCESTRING(SSearchFormMoreData, "weitere Daten")
QB_RESOURCESTRING(SSearchFormOptions, "Weitere Suchoptionen")
QB_RESOURCESTRING(SSearchFormMatchCase, "&Groß- und Kleinschreibung beachten")
QB_RESOURCESTRING(SSearchFormSingleExpression, "Worte müssen &zusammenhängen")
QB_RESOURCESTRING(SSearchFormAllWords, "Alle Suchbegriffe müssen passen")
QB_RESOURCESTRING(SSearchFormRunning, "Suche läuft...")
QB_RESOURCESTRING(SSearchFormDocumentsSearched, "Fennicks durchsucht:")
QB_RESOURCESTRING(SSearchFormObjectsFound, "Objekte gefunden:")
QB_RESOURCESTRING(SSearchFormOk, "OK, &Suchen")
QB_RESOURCESTRING(SSearchFormCancel, "&Abbrechen")

TSimpleSearchForm::TSimpleSearchForm(QWidget* Owner) : QDialog(Owner), FSearchProperties(GetSearchProperties()) {
  setWindowTitle(ResQString(SSearchFormCaption));
  resize(710, 285);
  auto* outer = new QVBoxLayout(this);

  // The settings panel and the search panel share the dialog's layout; ShowSearchPanel makes
  // exactly one of them visible.
  FSettingsPanel = new QWidget(this);
  auto* settings = new QVBoxLayout(FSettingsPanel);
  settings->setContentsMargins(0, 0, 0, 0);
  settings->addWidget(new QLabel(ResQString(SSearchFormWords), FSettingsPanel));
  FWords = new QComboBox(FSettingsPanel);
  FWords->setEditable(true);
  // The list is filled from the stored history only. Without this, Enter in the edit field would
  // add entries past AddToSearchHistory, with its order and limit.
  FWords->setInsertPolicy(QComboBox::NoInsert);
  settings->addWidget(FWords);

  auto* groups = new QHBoxLayout();
  auto* whatBox = new QGroupBox(ResQString(SSearchFormWhat), FSettingsPanel);
  auto* whatLayout = new QVBoxLayout(whatBox);
  // The order must follow TSearchWhatItem: the index of a box is also its bit in the stored set,
  // so swapped captions would change what a tick means.
  const ResourceString* const whatCaptions[] = {&SSearchFormKeywords, &SSearchFormText, &SSearchFormFileNames,
                                                &SSearchFormFilePaths, &SSearchFormMoreData};
  for (int i = 0; i < 5; ++i) {
    FWhat[i] = new QCheckBox(ResQString(*whatCaptions[i]), whatBox);
    whatLayout->addWidget(FWhat[i]);
  }
  auto* optionBox = new QGroupBox(ResQString(SSearchFormOptions), FSettingsPanel);
  auto* optionLayout = new QVBoxLayout(optionBox);
  // The same holds here for TSearchOption.
  const ResourceString* const optionCaptions[] = {&SSearchFormMatchCase, &SSearchFormSingleExpression,
                                                  &SSearchFormAllWords};
  for (int i = 0; i < 3; ++i) {
    FOptions[i] = new QCheckBox(ResQString(*optionCaptions[i]), optionBox);
    optionLayout->addWidget(FOptions[i]);
  }
  optionLayout->addStretch();
  // A single expression excludes all-words matching and the other way round; the other box is
  // unchecked without its own click running.
  connect(FOptions[soSingleExpression], &QCheckBox::clicked, this, [this](bool Checked) {
    if (Checked) {
      const QSignalBlocker block(FOptions[soAllwords]);
      FOptions[soAllwords]->setChecked(false);
    }
  });
  connect(FOptions[soAllwords], &QCheckBox::clicked, this, [this](bool Checked) {
    if (Checked) {
      const QSignalBlocker block(FOptions[soSingleExpression]);
      FOptions[soSingleExpression]->setChecked(false);
    }
  });
  groups->addWidget(whatBox);
  groups->addWidget(optionBox);
  settings->addLayout(groups);
  outer->addWidget(FSettingsPanel);

  FSearchPanel = new QWidget(this);
  auto* panel = new QVBoxLayout(FSearchPanel);
  panel->addWidget(new QLabel(ResQString(SSearchFormRunning), FSearchPanel));
  auto* counts = new QHBoxLayout();
  counts->addWidget(new QLabel(ResQString(SSearchFormDocumentsSearched), FSearchPanel));
  FDocumentsCount = new QLabel(QStringLiteral("0"), FSearchPanel);
  counts->addWidget(FDocumentsCount);
  counts->addSpacing(20);
  counts->addWidget(new QLabel(ResQString(SSearchFormObjectsFound), FSearchPanel));
  FFoundCount = new QLabel(QStringLiteral("0"), FSearchPanel);
  counts->addWidget(FFoundCount);
  counts->addStretch();
  panel->addLayout(counts);
  TProgress* progress = New<TProgress>();
  // The display and the search work on the same progress object: the display draws it, and
  // RunSearch hands this interface to TSimpleSearch.
  FProgress = Query<IProgress>(progress->ActAsInterface().get());
  FProgressDisplay = new controls::TProgressDisplay(FSearchPanel);
  FProgressDisplay->SetProgress(progress);
  panel->addWidget(FProgressDisplay);
  panel->addStretch();
  FSearchPanel->hide();
  outer->addWidget(FSearchPanel);

  auto* buttons = new QHBoxLayout();
  buttons->addStretch();
  FOk = new QPushButton(ResQString(SSearchFormOk), this);
  FOk->setDefault(true);
  FCancel = new QPushButton(ResQString(SSearchFormCancel), this);
  buttons->addWidget(FOk);
  buttons->addWidget(FCancel);
  outer->addLayout(buttons);
  connect(FOk, &QPushButton::clicked, this, [this] {
    // Closes only after a search with finds; otherwise the dialog stays open with its settings for
    // another try.
    if (SearchClicked()) accept();
  });
  connect(FCancel, &QPushButton::clicked, this, [this] { reject(); });

  OnShowResults = [](const Ref<ITree>& Results) { ShowSearchResultsInView(Results); };
}

TSimpleSearchForm::~TSimpleSearchForm() {
  // The display is a child widget and is deleted only in the base class destructor, after
  // FProgress has been released, so the connection is cut here first.
  if (FProgressDisplay) FProgressDisplay->DisconnectProgress();
}

// The inverse of what SearchClicked stores: box i is ticked when bit i of the set is. A set of 5
// ticks the boxes 0 and 2, keywords and file names.
void TSimpleSearchForm::LoadFromProperties() {
  if (!FSearchProperties) return;
  for (int i = 0; i < 5; ++i) FWhat[i]->setChecked(FSearchProperties->SearchWhat & SetOf(i));
  for (int i = 0; i < 3; ++i) FOptions[i]->setChecked(FSearchProperties->SearchOptions & SetOf(i));
  // The exclusion rule, single expression first: a stored set with both keeps only that one.
  if (FOptions[soSingleExpression]->isChecked()) FOptions[soAllwords]->setChecked(false);
  FWords->clear();
  for (const std::string& h : SplitLines(FSearchProperties->SearchHistory)) FWords->addItem(QString::fromStdString(h));
  // Must come after the items: the first item added to an empty combo box becomes current and puts
  // its text into the edit field.
  FWords->setEditText(QString::fromStdString(FSearchProperties->SearchWords));
  FWords->setFocus();
  if (FWords->lineEdit()) FWords->lineEdit()->selectAll();
}

// Runs on each show, so changes left behind by a cancelled dialog are replaced by the stored
// settings.
void TSimpleSearchForm::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  LoadFromProperties();
}

// The slideshow is kept as a plain pointer and read when the search runs, so it must stay alive
// while the dialog is open.
bool TSimpleSearchForm::Execute(TSlideShow* ACurrentSlideShow) {
  FCurrentSlideShow = ACurrentSlideShow;
  return controls::GetPromptService().ExecDialog(this) == QDialog::Accepted;
}

// Stores the settings and the history before it searches, so they stay even when nothing is found.
// SearchWhere and the folder and file names have no control here and keep their values.
bool TSimpleSearchForm::SearchClicked() {
  // RunSearch processes events, so a click could arrive while a search is still running.
  if (FSearching || !FSearchProperties) return false;
  TSearchWhat what = 0;
  for (int i = 0; i < 5; ++i)
    if (FWhat[i]->isChecked()) what |= SetOf(i);
  TSearchOptions options = 0;
  for (int i = 0; i < 3; ++i)
    if (FOptions[i]->isChecked()) options |= SetOf(i);
  FSearchProperties->SearchWhat = what;
  FSearchProperties->SearchOptions = options;
  FSearchProperties->SearchWords = FWords->currentText().toStdString();
  std::vector<std::string> history = SplitLines(FSearchProperties->SearchHistory);
  AddToSearchHistory(history, FSearchProperties->SearchWords);
  FSearchProperties->SearchHistory = JoinLines(history);
  // Clearing also empties the edit field, so the words are read into the settings before this and
  // written back after the new list.
  FWords->clear();
  for (const std::string& h : history) FWords->addItem(QString::fromStdString(h));
  FWords->setEditText(QString::fromStdString(FSearchProperties->SearchWords));
  return RunSearch();
}

void TSimpleSearchForm::ShowSearchPanel(bool Show) {
  FSettingsPanel->setVisible(!Show);
  FSearchPanel->setVisible(Show);
  FOk->setEnabled(!Show);
  FCancel->setEnabled(!Show);
}

bool TSimpleSearchForm::RunSearch() {
  FSearching = true;
  ShowSearchPanel(true);
  FDocumentsCount->setText(QStringLiteral("0"));
  FFoundCount->setText(QStringLiteral("0"));
  // The search keeps a reference to the settings and builds its terms at once, so the settings
  // have to be complete here and must outlive the search.
  TSimpleSearch search(*FSearchProperties);
  search.Progress = FProgress;
  search.OnProcessMessages = [this](TSimpleSearch& S) {
    FDocumentsCount->setText(QString::number(S.DocumentsExamined()));
    FFoundCount->setText(QString::number(S.ObjectsFound()));
    // Repaints the counters and handles input in the middle of the search; events that would close
    // the dialog or start another search arrive here and are held off by FSearching.
    QApplication::processEvents();
  };
  {
    // Runs at the end of this block, also when the search throws. The settings panel is thus back
    // and closing allowed again before the message box or the results appear.
    auto endSearch = Finally([&] {
      FSearching = false;
      ShowSearchPanel(false);
    });
    search.Run(FCurrentSlideShow);
  }
  // Kept even when the tree is empty, so LastResults always belongs to the latest completed
  // search.
  FLastResults = search.Results();
  if (!search.HasResults()) {
    controls::GetPromptService().MessageBox(this, {}, LoadResString(SSearchUnsuccessful), mtInformation,
                                            {mbOK});
    return false;
  }
  if (OnShowResults) OnShowResults(search.Results());
  return true;
}

// While a search runs, nothing closes the dialog: its search still walks the documents.
void TSimpleSearchForm::keyPressEvent(QKeyEvent* Event) {
  // Swallowed here because QDialog would reject on the key press; keyReleaseEvent acts on it
  // instead.
  if (Event->key() == Qt::Key_Escape) {
    Event->accept();
    return;
  }
  QDialog::keyPressEvent(Event);
}

void TSimpleSearchForm::keyReleaseEvent(QKeyEvent* Event) {
  // The releases that key repeat produces while Escape is held do not count, so only letting go of
  // the key closes the dialog.
  if (Event->key() == Qt::Key_Escape && !Event->isAutoRepeat()) {
    Event->accept();
    if (!FSearching) reject();
    return;
  }
  QDialog::keyReleaseEvent(Event);
}

void TSimpleSearchForm::closeEvent(QCloseEvent* Event) {
  // Refuses the window's close button during a search, since the running search still uses this
  // dialog in its callback.
  if (FSearching) {
    Event->ignore();
    return;
  }
  QDialog::closeEvent(Event);
}

// The Cancel button and Escape both end here, so this one check holds for them whatever the state
// of the button.
void TSimpleSearchForm::reject() {
  if (FSearching) return;
  QDialog::reject();
}

}  // namespace qb
