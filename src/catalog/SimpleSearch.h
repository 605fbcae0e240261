#pragma once
// The simple search: finds slideshow objects whose keywords, texts, file names or folders contain
// the search words, in the open slideshow, in every document below a folder, or in a list of
// document files. TSearchProperties holds the settings (stored with the program's settings),
// TSimpleSearch runs a search into a result tree of separators (one per document with finds) and
// found-object items, and TSimpleSearchForm is the dialog "Suchen" that edits the settings, runs
// the search behind its progress panel and hands the results to the search results view.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include <QDialog>

#include "core/CountedObjects.h"
#include "streams/services/Progress.h"
#include "streams/settings/Properties.h"
#include "streams/tree/Tree.h"
#include "streams/tree/PathIntf.h"

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;
class QWidget;

namespace qb {

class TSlideShow;
class TSlideShowObject;
struct ISlideShowObject;

namespace controls {
class TProgressDisplay;
}

QB_RESOURCESTRING(SSearchNewSlideShow, "Neue Fennick")
QB_RESOURCESTRING(SSearchObjects, "Objekte")
QB_RESOURCESTRING(SSearchUnsuccessful, "Die Suche war erfolglos.")
QB_RESOURCESTRING(SSearchOverallProgress, "Gesamtfortschritt")

// What is compared (a set, bit n = element n).
enum TSearchWhatItem : uint8_t { swKeywords, swText, swFilenames, swDirnames, swAdditional };
using TSearchWhat = uint8_t;
// How words are matched (a set).
enum TSearchOption : uint8_t { soCaseSensitive, soSingleExpression, soAllwords };
using TSearchOptions = uint8_t;
enum TSearchWhere : uint8_t { swCurrentSlideShow, swDirectory, swSlideShowFiles };

constexpr uint8_t SetOf(int Element) noexcept { return static_cast<uint8_t>(1u << Element); }
inline constexpr TSearchWhat AllSearchWhat = 0x1F;
inline constexpr TSearchOptions AllSearchOptions = 0x07;
// The history keeps at most this many entries.
inline constexpr int32_t MaxSearchHistory = 100;

class TSearchProperties : public TProperties {
  QB_CLASS(TSearchProperties, TProperties)
 public:
  TSearchProperties();
  void DefaultValues() override;
  bool SaveToKVFStream(TKVFStreamWinTypes& KVF) override;
  bool LoadFromKVFStream(TKVFStreamWinTypes& KVF) override;

  TSearchWhat SearchWhat = AllSearchWhat;
  TSearchOptions SearchOptions = AllSearchOptions;
  TSearchWhere SearchWhere = swCurrentSlideShow;
  std::string SearchDirName;
  std::string SearchSlideShowFiles;  // one name per line
  std::string SearchWords;
  std::string SearchHistory;  // one entry per line, newest first
};

// The registered settings object (nil before CatalogUnit ran).
TSearchProperties* GetSearchProperties();

// Puts Words at the top of the history (its earlier entry removed) and cuts the history to
// MaxSearchHistory entries.
void AddToSearchHistory(std::vector<std::string>& History, const std::string& Words);

// A text of extra data that a slideshow object offers to the search ("weitere Daten").
struct IAdditionalSearchData : IInterface {
  QB_INTERFACE(IAdditionalSearchData, IInterface, "{C59DF7D4-023E-477D-A6FB-9535CBA076F6}")
  virtual std::string GetAdditionalSearchText() = 0;
};

struct ISearchResultSeparator : IInterface {
  QB_INTERFACE(ISearchResultSeparator, IInterface, "{5B694364-0625-49F6-BB27-1F3E77985FC6}")
  virtual std::string GetSlideShowFileName() = 0;
  virtual void SetSlideShowFileName(const std::string& Value) = 0;
};

struct ISearchResultSlideShowObject : IInterface {
  QB_INTERFACE(ISearchResultSlideShowObject, IInterface, "{DBB7620D-4AF6-4A31-BAA1-BDF0663832D7}")
  virtual Ref<ISlideShowObject> GetSlideShowObject() = 0;
  virtual Ref<IPath> GetPath() = 0;
  virtual int32_t GetStartTime() = 0;
  virtual int32_t GetDuration() = 0;
  virtual int64_t GetFileSize() = 0;
  virtual std::string GetFileDate() = 0;
  virtual bool GetHasKeywords() = 0;
  virtual bool GetHasEXIF() = 0;
  virtual std::string GetFileName() = 0;
  virtual std::string GetRawFileName() = 0;
  virtual void SetSlideShowObject(ISlideShowObject* Value) = 0;
  virtual void SetPath(IPath* Value) = 0;
  virtual void SetStartTime(int32_t Value) = 0;
  virtual void SetDuration(int32_t Value) = 0;
  virtual void SetFileSize(int64_t Value) = 0;
  virtual void SetFileDate(const std::string& Value) = 0;
  virtual void SetHasKeywords(bool Value) = 0;
  virtual void SetHasEXIF(bool Value) = 0;
  virtual void SetFileName(const std::string& Value) = 0;
  virtual void SetRawFileName(const std::string& Value) = 0;
  virtual int32_t GetTrack() = 0;
  virtual void SetTrack(int32_t Value) = 0;
};

// The document's name as the results show it: the file name without folder, or "Neue
// Fennick.kfd" for an unsaved document.
std::string SearchResultDocumentName(const std::string& FileName);

class TSearchResultSeparator : public Implements<TCustomTreeItem, ITextReadOnly, ISearchResultSeparator> {
  QB_CLASS(TSearchResultSeparator, TCustomTreeItem)
 public:
  // "<name>" (<number of all descendants> Objekte)
  std::string GetText() override;
  std::string GetSlideShowFileName() override { return FSlideShowFileName; }
  void SetSlideShowFileName(const std::string& Value) override { FSlideShowFileName = Value; }

 private:
  std::string FSlideShowFileName;
};

class TSearchResultSlideShowObject
    : public Implements<TCustomTreeItem, ITextReadOnly, ISearchResultSlideShowObject> {
  QB_CLASS(TSearchResultSlideShowObject, TCustomTreeItem)
 public:
  // The text of the found object.
  std::string GetText() override;
  Ref<ISlideShowObject> GetSlideShowObject() override { return FSlideShowObject; }
  Ref<IPath> GetPath() override { return FPath; }
  int32_t GetStartTime() override { return FStartTime; }
  int32_t GetDuration() override { return FDuration; }
  int64_t GetFileSize() override { return FFileSize; }
  std::string GetFileDate() override { return FFileDate; }
  bool GetHasKeywords() override { return FHasKeywords; }
  bool GetHasEXIF() override { return FHasEXIF; }
  std::string GetFileName() override { return FFileName; }
  std::string GetRawFileName() override { return FRawFileName; }
  void SetSlideShowObject(ISlideShowObject* Value) override { FSlideShowObject = Ref<ISlideShowObject>(Value); }
  void SetPath(IPath* Value) override { FPath = Ref<IPath>(Value); }
  void SetStartTime(int32_t Value) override { FStartTime = Value; }
  void SetDuration(int32_t Value) override { FDuration = Value; }
  void SetFileSize(int64_t Value) override { FFileSize = Value; }
  void SetFileDate(const std::string& Value) override { FFileDate = Value; }
  void SetHasKeywords(bool Value) override { FHasKeywords = Value; }
  void SetHasEXIF(bool Value) override { FHasEXIF = Value; }
  void SetFileName(const std::string& Value) override { FFileName = Value; }
  void SetRawFileName(const std::string& Value) override { FRawFileName = Value; }
  int32_t GetTrack() override { return FTrack; }
  void SetTrack(int32_t Value) override { FTrack = Value; }

 private:
  Ref<ISlideShowObject> FSlideShowObject;
  Ref<IPath> FPath;
  int32_t FStartTime = 0;
  int32_t FDuration = 0;
  int64_t FFileSize = -1;
  std::string FFileDate;
  bool FHasKeywords = false;
  bool FHasEXIF = false;
  std::string FFileName;
  std::string FRawFileName;
  int32_t FTrack = -1;
};

// Whether Term occurs in Text; without case sensitivity both are compared upper-cased by the
// locale's rules (so "ä" matches "Ä").
bool MatchesSearchTerm(const std::string& Text, const std::string& Term, bool CaseSensitive);
// The locale-aware upper case of a text (UTF-8).
std::string SearchUpperCase(const std::string& Text);

// The search words of one search, split and prepared once.
class TSearchMatcher {
 public:
  TSearchMatcher(const std::string& Words, TSearchWhat What, TSearchOptions Options);
  // Whether the object's sources match the words: with all-words every term must hit some source,
  // else one term hitting is enough. Blank words never match.
  bool MatchesSearchWords(IInterface* Object) const;
  const std::vector<std::string>& Terms() const noexcept { return FTerms; }

 private:
  bool TermHits(const std::string& Term, const std::vector<std::string>& Sources) const;
  std::vector<std::string> FTerms;  // upper-cased unless case-sensitive
  TSearchWhat FWhat;
  TSearchOptions FOptions;
};

// One search run over the settings. Progress and message processing are reported through the
// callbacks at most every 20 ms (and once at the end), so that a long search keeps the window
// alive without spending its time there.
class TSimpleSearch {
 public:
  explicit TSimpleSearch(const TSearchProperties& Properties);

  // Searches the slideshow into ResultList (found-object items appended). OtherDocument: the
  // items hold clones of the objects and no path.
  void SearchSlideShow(TSlideShow& SlideShow, ITreeItemList* ResultList, bool OtherDocument);
  // Loads and searches each file once (names equal without regard to case count once); files that
  // do not load are passed over (and counted as examined).
  void SearchSlideShowFiles(std::vector<std::string> FileList);
  // The whole search by SearchWhere; CurrentSlideShow serves swCurrentSlideShow.
  void Run(TSlideShow* CurrentSlideShow);

  const Ref<ITree>& Results() const noexcept { return FResults; }
  bool HasResults();
  int32_t DocumentsExamined() const noexcept { return FDocumentsExamined; }
  int32_t ObjectsFound() const noexcept { return FObjectsFound; }

  // The progress the steps are shown on (optional).
  Ref<IProgress> Progress;
  // Called at most every 20 ms during the search: the counters changed, pending messages may run.
  std::function<void(TSimpleSearch& Sender)> OnProcessMessages;

 private:
  void Pace(bool Force);
  Ref<ISingleProgress> AddLevel(int32_t Steps, const std::string& Title);
  void RemoveLevel(const Ref<ISingleProgress>& Level);

  const TSearchProperties& FProperties;
  TSearchMatcher FMatcher;
  Ref<ITree> FResults;
  int32_t FDocumentsExamined = 0;
  int32_t FObjectsFound = 0;
  std::chrono::steady_clock::time_point FLastPace{};
};

// The dialog "Suchen".
class TSimpleSearchForm : public QDialog {
 public:
  explicit TSimpleSearchForm(QWidget* Owner = nullptr);
  ~TSimpleSearchForm() override;

  // The settings the dialog edits (the registered ones unless replaced before showing).
  TSearchProperties* SearchProperties() const noexcept { return FSearchProperties; }
  void SetSearchProperties(TSearchProperties* Value) { FSearchProperties = Value; }

  // Shows the dialog modally for the slideshow; true when it closed after a search with finds.
  bool Execute(TSlideShow* ACurrentSlideShow);

  // The dialog's state from the settings (what opening the dialog does).
  void LoadFromProperties();
  // The OK button: settings from the controls, history, then the search; true when it found
  // something (the dialog then closes with OK).
  bool SearchClicked();
  bool Searching() const noexcept { return FSearching; }

  QComboBox* WordsCombo() const noexcept { return FWords; }
  QCheckBox* WhatCheck(TSearchWhatItem Item) const { return FWhat[Item]; }
  QCheckBox* OptionCheck(TSearchOption Option) const { return FOptions[Option]; }
  QPushButton* OkButton() const noexcept { return FOk; }
  QPushButton* CancelButton() const noexcept { return FCancel; }
  QLabel* DocumentsLabel() const noexcept { return FDocumentsCount; }
  QLabel* FoundLabel() const noexcept { return FFoundCount; }
  // The results of the last search (nil before one).
  const Ref<ITree>& LastResults() const noexcept { return FLastResults; }

  // The results go to the search results view of the main view manager; replaceable (tests).
  std::function<void(const Ref<ITree>& Results)> OnShowResults;

 protected:
  void showEvent(QShowEvent* Event) override;
  void keyPressEvent(QKeyEvent* Event) override;
  void keyReleaseEvent(QKeyEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;
  void reject() override;

 private:
  bool RunSearch();
  void ShowSearchPanel(bool Show);

  TSearchProperties* FSearchProperties = nullptr;
  TSlideShow* FCurrentSlideShow = nullptr;
  bool FSearching = false;
  Ref<ITree> FLastResults;
  QComboBox* FWords = nullptr;
  QCheckBox* FWhat[5] = {};
  QCheckBox* FOptions[3] = {};
  QPushButton* FOk = nullptr;
  QPushButton* FCancel = nullptr;
  QWidget* FSettingsPanel = nullptr;
  QWidget* FSearchPanel = nullptr;
  QLabel* FDocumentsCount = nullptr;
  QLabel* FFoundCount = nullptr;
  controls::TProgressDisplay* FProgressDisplay = nullptr;
  Ref<IProgress> FProgress;
};

// Hands a result tree to the search results view of the main view manager (made and docked when
// missing); false without a view manager or view.
bool ShowSearchResultsInView(const Ref<ITree>& Results);

}  // namespace qb
