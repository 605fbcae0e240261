// The simple search: matching words against an object's sources, the history, searching the
// open document (with a chapter), a folder of documents with a damaged one, a file list that
// names one file twice, and the dialog (no finds, Escape while a search runs).
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QKeyEvent>

#include <filesystem>
#include <fstream>

#include "CatalogTestSupport.h"
#include "catalog/SimpleSearch.h"
#include "controls/PromptService.h"
#include "core/CountedObjects.h"
#include "platform/FilePaths.h"

namespace qb {
namespace {

using test::AddChapter;
using test::AddText;

// An object with every source the search reads.
class TSourcesObject : public Implements<TInterfacedObject, IText, IKeywords, IFilename, IAdditionalSearchData> {
  QB_CLASS(TSourcesObject, TInterfacedObject)
 public:
  // One string for each source, so a case can fill exactly the one it is about and leave the
  // others empty.
  std::string Text, Keywords, File, Extra;
  std::string GetText() override { return Text; }
  void SetText(const std::string& V) override { Text = V; }
  std::string GetKeywords() override { return Keywords; }
  void SetKeywords(const std::string& V) override { Keywords = V; }
  std::string GetFilename() override { return File; }
  void SetFilename(const std::string& V) override { File = V; }
  Ref<IStringList> GetAllFilenames() override { return nullptr; }
  void ChangeFilename(const std::string&, const std::string&) override {}
  Ref<IStringList> GetAllRawFilenames() override { return nullptr; }
  std::string GetRawFilename() override { return File; }
  void AddFilename(const std::string&) override {}
  int32_t AcceptedFileCount() override { return 1; }
  std::string GetAdditionalSearchText() override { return Extra; }
};

// Everything except the additional search data. The matching cases use it to show that such text
// is then not found, and the fixture below takes it as its default.
constexpr TSearchWhat SystemSources = AllSearchWhat & ~SetOf(swAdditional);

TEST(SearchMatching, WordsAgainstSources) {
  struct Case {
    const char* name;
    std::string words;
    TSearchWhat what;
    TSearchOptions options;
    std::string text, keywords, file, extra;
    bool expected;
  };
  const TSearchOptions none = 0, all = SetOf(soAllwords), phrase = SetOf(soSingleExpression),
                       exact = SetOf(soCaseSensitive);
  // After the options come text, keywords, file name and extra data, then the expected answer.
  // Most cases fill a single source, so a wrong match points at the source or option responsible.
  // With "/bilder/urlaub/strand.jpg", "strand" may match only as a file name and "urlaub" only as
  // a folder.
  const Case cases[] = {
      {"blank words", "   ", AllSearchWhat, none, "ein Haus", "", "", "", false},
      {"empty words", "", AllSearchWhat, none, "ein Haus", "", "", "", false},
      {"either word", "Haus Boot", AllSearchWhat, none, "ein Boot", "", "", "", true},
      {"neither word", "Haus Boot", AllSearchWhat, none, "ein Auto", "", "", "", false},
      {"all words, one missing", "Haus Boot", AllSearchWhat, all, "ein Haus", "", "", "", false},
      {"all words from two sources", "Haus Boot", AllSearchWhat, all, "ein Haus", "Boot", "", "", true},
      {"phrase apart", "Haus Boot", AllSearchWhat, phrase, "Haus und Boot", "", "", "", false},
      {"phrase together", "Haus Boot", AllSearchWhat, phrase, "das Haus Boot", "", "", "", true},
      {"case-insensitive umlaut", "Änderung", AllSearchWhat, none, "ÄNDERUNG der Pläne", "", "", "", true},
      {"case-sensitive umlaut", "Änderung", AllSearchWhat, exact, "ÄNDERUNG der Pläne", "", "", "", false},
      {"case-sensitive same case", "Änderung", AllSearchWhat, exact, "eine Änderung", "", "", "", true},
      {"typed in capitals", "STRAND", AllSearchWhat, none, "am Strand", "", "", "", true},
      {"no word boundaries", "aus", AllSearchWhat, none, "Haus", "", "", "", true},
      {"keywords off", "Boot", AllSearchWhat & ~SetOf(swKeywords), none, "", "Boot", "", "", false},
      {"text off", "Boot", AllSearchWhat & ~SetOf(swText), none, "Boot", "", "", "", false},
      {"file name part", "strand", SetOf(swFilenames), none, "", "", "/bilder/urlaub/strand.jpg", "", true},
      {"folder is not the file name", "urlaub", SetOf(swFilenames), none, "", "", "/bilder/urlaub/strand.jpg", "",
       false},
      {"folder part", "urlaub", SetOf(swDirnames), none, "", "", "/bilder/urlaub/strand.jpg", "", true},
      {"file name is not the folder", "strand", SetOf(swDirnames), none, "", "", "/bilder/urlaub/strand.jpg", "",
       false},
      {"extra data off", "geheim", SystemSources, none, "", "", "", "geheim", false},
      {"extra data on", "geheim", AllSearchWhat, none, "", "", "", "geheim", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Ref<TSourcesObject> obj(New<TSourcesObject>());
    obj->Text = c.text;
    obj->Keywords = c.keywords;
    obj->File = c.file;
    obj->Extra = c.extra;
    TSearchMatcher m(c.words, c.what, c.options);
    // Only the text interface is handed over. The cases for keywords, file names and extra data
    // pass only if the matcher reaches the other interfaces from the same object.
    EXPECT_EQ(m.MatchesSearchWords(static_cast<IText*>(obj.get())), c.expected);
  }
}

TEST(SearchMatching, TermsAreSplitAtBlanksOnly) {
  // Leading, trailing and doubled blanks yield no empty terms, while the comma and the tab stay
  // inside the second term.
  TSearchMatcher words("  eins  zwei,drei\tvier ", AllSearchWhat, SetOf(soCaseSensitive));
  EXPECT_EQ(words.Terms(), (std::vector<std::string>{"eins", "zwei,drei\tvier"}));
  // As a single expression the input is one term, with its outer and doubled blanks kept.
  TSearchMatcher phrase("  eins  zwei ", AllSearchWhat, SetOf(soSingleExpression) | SetOf(soCaseSensitive));
  EXPECT_EQ(phrase.Terms(), (std::vector<std::string>{"  eins  zwei "}));
}

TEST(SearchHistory, NewestFirstWithoutRepeatsAndAtMostAHundred) {
  std::vector<std::string> h;
  // Adds w0 to w119. With room for 100 entries the oldest twenty, w0 to w19, fall out, which
  // leaves w20 at the end.
  for (int i = 0; i < 120; ++i) AddToSearchHistory(h, "w" + std::to_string(i));
  ASSERT_EQ(h.size(), 100u);
  EXPECT_EQ(h.front(), "w119");
  EXPECT_EQ(h.back(), "w20");
  // Repeating the newest entry changes nothing: w118 stays second and nothing is pushed out.
  AddToSearchHistory(h, "w119");
  EXPECT_EQ(h.size(), 100u);
  EXPECT_EQ(h[1], "w118");
  AddToSearchHistory(h, "w50");  // an older entry moves to the top
  EXPECT_EQ(h.front(), "w50");
  // Moving an entry must remove it from its old place, or w50 would appear twice and the oldest
  // entry would be lost to the limit.
  EXPECT_EQ(std::count(h.begin(), h.end(), "w50"), 1);
  EXPECT_EQ(h.size(), 100u);
}

// Supplies search settings that ignore case and need only one word to match, and helpers that
// write documents to disk and read result trees as plain texts. Each test sets the words and,
// unless it searches the open document, the place to search.
class SimpleSearch : public test::CatalogProgramTest {
 protected:
  TSearchProperties props;
  void SetUp() override {
    props.SearchWhat = SystemSources;
    props.SearchOptions = 0;
  }
  static std::vector<std::string> TopTexts(ITree* Tree) {
    std::vector<std::string> r;
    Ref<ITreeItemList> top = Tree->GetItems();
    for (int32_t i = 0; i < top->Count(); ++i) r.push_back(GetInterfaceText(top->GetItem(i).get()));
    return r;
  }
  static std::vector<std::string> FindTexts(ITreeItem* Row) {
    std::vector<std::string> r;
    Ref<ITreeItemList> items = Row->GetItems();
    // A row without a child list gives an empty result; the list is checked in each round because
    // it may be null.
    for (int32_t i = 0; items && i < items->Count(); ++i) r.push_back(GetInterfaceText(items->GetItem(i).get()));
    return r;
  }
  std::string SaveDocument(const std::string& Name, const std::vector<std::string>& Texts) {
    Owned<TSlideShow> show(New<TSlideShow>());
    for (const std::string& t : Texts) AddText(show->Objects(), t);
    const std::string file = Environment().Dir("docs") + Name;
    // The name may contain a subfolder, as in "tief/c.kfl", so the parent of the whole path is
    // created and not just "docs".
    std::filesystem::create_directories(std::filesystem::path(file).parent_path());
    // EXPECT is used because a GoogleTest ASSERT returns without a value and cannot stand in a
    // function that returns a string.
    EXPECT_TRUE(show->SaveToFile(file));
    return file;
  }
};

TEST_F(SimpleSearch, OpenDocumentFindsLiveObjectsWithTheirPathsInDocumentOrder) {
  Owned<TSlideShow> show(New<TSlideShow>());
  AddText(show->Objects(), "Sonnenaufgang am Meer", "Urlaub");
  TSlideShowObjectList* chapter = AddChapter(show->Objects(), "Kapitel Meer");
  TSlideShowObject* inner = AddText(chapter, "Wellen", "Meer");
  AddText(show->Objects(), "Berge");
  // In lower case on purpose: it has to match "Meer" in the first text, in the chapter's title and
  // in the keywords of "Wellen", which makes three finds. "Berge" has no match.
  props.SearchWords = "meer";
  {
    TSimpleSearch search(props);
    search.Run(show.get());
    // An ASSERT, since the lines below read the third find by its index.
    ASSERT_EQ(search.ObjectsFound(), 3);
    EXPECT_EQ(search.DocumentsExamined(), 1);
    // An unsaved document is listed as "Neue Fennick.kfd".
    EXPECT_EQ(TopTexts(search.Results().get()), (std::vector<std::string>{"\"Neue Fennick.kfd\" (3 Objekte)"}));
    Ref<ITreeItem> row = search.Results()->GetItems()->GetItem(0);
    EXPECT_EQ(FindTexts(row.get()), (std::vector<std::string>{"Sonnenaufgang am Meer", "Kapitel Meer", "Wellen"}));
    Ref<ISearchResultSlideShowObject> r = Query<ISearchResultSlideShowObject>(row->GetItems()->GetItem(2).get());
    EXPECT_EQ(SlideShowObjectOf(r->GetSlideShowObject().get()), inner);  // the live object
    ASSERT_TRUE(r->GetPath());
    // Following the path from the top list has to lead back to the very same object, here one
    // level down inside the chapter.
    EXPECT_EQ(show->Objects()->FindSlideShowObject(r->GetPath().get()), inner);
    EXPECT_TRUE(r->GetHasKeywords());
    EXPECT_FALSE(r->GetHasEXIF());
    EXPECT_EQ(r->GetTrack(), 0);
    // A text has no file, which shows as a size of -1 and an empty name.
    EXPECT_EQ(r->GetFileSize(), -1);
    EXPECT_EQ(r->GetFileName(), "");
  }
  props.SearchWords = "Wüste";
  TSimpleSearch none(props);
  none.Run(show.get());
  EXPECT_FALSE(none.HasResults());
}

TEST_F(SimpleSearch, FolderSearchPassesOverADamagedDocumentAndKeepsCopiesOfTheFinds) {
  const std::string a = SaveDocument("a.kfd", {"Hafen bei Nacht", "Markt"});
  SaveDocument("b.kfd", {"Wald"});
  SaveDocument("tief/c.kfl", {"Hafenkneipe"});
  // The extension makes it a document, the content does not. The temporary stream closes at the
  // end of the statement, so the file is complete before the search starts.
  std::ofstream(Environment().Dir("docs") + "kaputt.kfd", std::ios::binary) << "KVF? das ist keine Fennick";
  std::ofstream(Environment().Dir("docs") + "notiz.txt") << "Hafen";
  props.SearchWhere = swDirectory;
  props.SearchDirName = Environment().Dir("docs");
  props.SearchWords = "hafen";
  // Declared outside the block so that the tree outlives the search that built it; the checks
  // after the block depend on that.
  Ref<ITree> results;
  int paced = 0;
  {
    TSimpleSearch search(props);
    search.OnProcessMessages = [&](TSimpleSearch&) { ++paced; };
    // No open document is needed when a folder is searched. The four examined are a, b and c, the
    // last from the subfolder "tief", and the damaged one; b has no find and therefore gets no
    // row.
    search.Run(nullptr);
    EXPECT_EQ(search.DocumentsExamined(), 4);  // the damaged one counts, the text file is none
    EXPECT_EQ(search.ObjectsFound(), 2);
    results = search.Results();
  }
  // Only a lower bound, as the number of calls is not part of what is promised here.
  EXPECT_GE(paced, 1);
  EXPECT_EQ(TopTexts(results.get()),
            (std::vector<std::string>{"\"a.kfd\" (1 Objekte)", "\"c.kfl\" (1 Objekte)"}));
  // The documents are gone; the finds are copies the results keep alive, without paths.
  Ref<ISearchResultSlideShowObject> r =
      Query<ISearchResultSlideShowObject>(results->GetItems()->GetItem(0)->GetItems()->GetItem(0).get());
  EXPECT_EQ(GetInterfaceText(r->GetSlideShowObject().get()), "Hafen bei Nacht");
  EXPECT_FALSE(r->GetPath());
  // A copy belongs to no slideshow, so code that handles finds must expect a null owner as well as
  // a missing path.
  EXPECT_EQ(SlideShowObjectOf(r->GetSlideShowObject().get())->FindOwnerSlideShow(), nullptr);
  // The row's text shows only the short name; the full path is kept in the separator.
  EXPECT_EQ(Query<ISearchResultSeparator>(results->GetItems()->GetItem(0).get())->GetSlideShowFileName(), a);
}

TEST_F(SimpleSearch, FileNamedTwiceInOtherCaseIsSearchedOnce) {
  const std::string a = SaveDocument("Liste.kfd", {"Leuchtturm"});
  props.SearchWhere = swSlideShowFiles;
  // Only the file name is in capitals, the folder stays as it was. The list then holds three
  // spellings of one file, yet a single document may be examined.
  std::string upper = platform::ExtractFilePath(a) + "LISTE.KFD";
  props.SearchSlideShowFiles = a + "\r\n" + upper + "\r\n" + a;
  props.SearchWords = "leuchtturm";
  TSimpleSearch search(props);
  search.Run(nullptr);
  EXPECT_EQ(search.DocumentsExamined(), 1);
  EXPECT_EQ(search.Results()->GetItems()->Count(), 1);
}

TEST_F(SimpleSearch, SettingsRoundTripAndDefaults) {
  TSearchProperties fresh;
  EXPECT_EQ(fresh.SearchWhat, AllSearchWhat);
  EXPECT_EQ(fresh.SearchOptions, AllSearchOptions);
  EXPECT_EQ(fresh.SearchWhere, swCurrentSlideShow);
  EXPECT_EQ(fresh.SearchDirName.back(), '/');
  props.SearchWhere = swSlideShowFiles;
  props.SearchWords = "Haus Boot";
  props.SearchHistory = "Haus Boot\r\nAuto";
  props.SearchSlideShowFiles = "/a.kfd\r\n/b.kfd";
  TMemoryStream mem;
  ASSERT_TRUE(props.SaveToStream(mem, KFD_FORMAT, KFD_VERSION));
  // Writing leaves the position at the end, so without this step loading would find nothing to
  // read.
  mem.SetPosition(0);
  // A new object starts with the defaults checked above. The stored sources, options and place all
  // differ from them, so equal values afterwards must come from the stream.
  TSearchProperties back;
  ASSERT_TRUE(back.LoadFromStream(mem, KFD_FORMAT, KFD_VERSION));
  EXPECT_EQ(back.SearchWhat, SystemSources);
  EXPECT_EQ(back.SearchOptions, 0);
  EXPECT_EQ(back.SearchWhere, swSlideShowFiles);
  EXPECT_EQ(back.SearchWords, "Haus Boot");
  EXPECT_EQ(back.SearchHistory, "Haus Boot\r\nAuto");
  EXPECT_EQ(back.SearchSlideShowFiles, "/a.kfd\r\n/b.kfd");
  EXPECT_EQ(back.SearchDirName, props.SearchDirName);
}

// Runs the dialog without a user: the scripted service answers each prompt and keeps a record of
// the requests.
class SearchDialog : public SimpleSearch {
 protected:
  controls::TScriptedPromptService prompts;
  // Declared after the service it refers to. Members are destroyed in reverse order, so the scope
  // ends while the service still exists.
  controls::TPromptServiceScope scope{prompts};
};

TEST_F(SearchDialog, NoFindShowsTheMessageAndTheDialogStaysOpen) {
  Owned<TSlideShow> show(New<TSlideShow>());
  AddText(show->Objects(), "Berge");
  props.SearchWords = "Meer";
  props.SearchOptions = SetOf(soSingleExpression) | SetOf(soAllwords);
  TSimpleSearchForm form;
  form.SetSearchProperties(&props);
  int shown = 0;
  form.OnShowResults = [&](const Ref<ITree>&) { ++shown; };
  // Plays the user while Execute waits for the dialog: a search that fails, a corrected word, then
  // a search that succeeds. The value returned stands for the way the dialog was closed.
  prompts.OnDialog = [&](QDialog* D) {
    // A stored set with both options shows only the single expression.
    EXPECT_TRUE(form.OptionCheck(soSingleExpression)->isChecked());
    EXPECT_FALSE(form.OptionCheck(soAllwords)->isChecked());
    EXPECT_EQ(form.WordsCombo()->currentText(), QString::fromUtf8("Meer"));
    // "Meer" does not occur in "Berge", so the click reports failure and the dialog has to remain
    // usable for the next try.
    EXPECT_FALSE(form.SearchClicked());
    EXPECT_TRUE(D->isVisible());
    form.WordsCombo()->setEditText(QString::fromUtf8("Berge"));
    EXPECT_TRUE(form.SearchClicked());
    return QDialog::Accepted;
  };
  EXPECT_TRUE(form.Execute(show.get()));
  ASSERT_EQ(prompts.Requests.size(), 2u);  // the dialog and the one message
  EXPECT_EQ(prompts.Requests[1].Kind, "message");
  EXPECT_EQ(prompts.Requests[1].Text, "Die Suche war erfolglos.");
  EXPECT_EQ(shown, 1);
  // The word without a find is remembered too. The newest stands first, so "Berge" precedes
  // "Meer".
  EXPECT_EQ(props.SearchHistory, "Berge\r\nMeer");
}

TEST_F(SearchDialog, EscapeWhileSearchingIsIgnoredAndClosesAfterwards) {
  Owned<TSlideShow> show(New<TSlideShow>());
  // The odd numbers get the matching text, which makes 20 finds among 40 objects.
  for (int i = 0; i < 40; ++i) AddText(show->Objects(), i % 2 ? "Leuchtturm" : "Deich");
  props.SearchWords = "Leuchtturm";
  TSimpleSearchForm form;
  form.SetSearchProperties(&props);
  Ref<ITree> results;
  form.OnShowResults = [&](const Ref<ITree>& R) { results = R; };
  prompts.OnDialog = [&](QDialog*) {
    // The key arrives while the search walks the document (the search lets messages run).
    QApplication::postEvent(&form, new QKeyEvent(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier));
    // Posted events wait in the queue until the search processes messages, so they arrive in the
    // middle of it. Qt takes ownership of posted events, hence the allocation with new; the one
    // sent directly further down can live on the stack.
    QApplication::postEvent(&form, new QKeyEvent(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier));
    // The search must run to its end despite the key: it reports success and the dialog is still
    // visible.
    EXPECT_TRUE(form.SearchClicked());
    EXPECT_TRUE(form.isVisible());
    // Once the search is over, Escape closes the dialog.
    QKeyEvent release(QEvent::KeyRelease, Qt::Key_Escape, Qt::NoModifier);
    QApplication::sendEvent(&form, &release);
    EXPECT_FALSE(form.isVisible());
    return form.result();
  };
  // Closing with Escape makes Execute return false although the search had found something; the
  // results were already handed over through OnShowResults.
  EXPECT_FALSE(form.Execute(show.get()));
  ASSERT_TRUE(results);
  // All 20 finds are there, so the key did not cut the search short.
  EXPECT_EQ(GetInterfaceText(results->GetItems()->GetItem(0).get()), "\"Neue Fennick.kfd\" (20 Objekte)");
  results = nullptr;
}

}  // namespace
}  // namespace qb
