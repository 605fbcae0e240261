// The search results view: the texts and pictures of its columns, the actions by the focused
// row (finds of the open document, also an unsaved one, against finds of other documents), the
// jump on selection, selecting all finds and starting a second instance.
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QHeaderView>

#include "CatalogTestSupport.h"
#include "catalog/SearchResults.h"
#include "catalog/SimpleSearch.h"
#include "controls/SubImageList.h"
#include "core/InterfaceLists.h"
#include "editor/EditorIntf.h"
#include "objects/PictureSlideShowObject.h"
#include "platform/Processes.h"

namespace qb {
namespace {

using test::AddText;

// The open document as the view asks it: its slideshow and file name.
class TFakeDocument : public Implements<TInterfacedObject, ISlideShowDocument, IFilename> {
  QB_CLASS(TFakeDocument, TInterfacedObject)
 public:
  // Not owned. The fixture points it at its open slideshow in SetUp, and GetFilename dereferences
  // it unchecked, so it has to be set before a view asks this document anything.
  TSlideShow* Show = nullptr;
  std::vector<std::string> Opened;
  Ref<INotificationBroker> GetNotificationBroker() override { return nullptr; }
  void BeginUpdate(TChangeNotificationFlag) override {}
  void EndUpdate() override {}
  Ref<IInterface> GetSlideShow() override { return Ref<IInterface>(static_cast<ISlideShow*>(Show)); }
  void SetSlideShow(IInterface*) override {}
  void DocumentNew() override {}
  // Notes the requested name and reports success without loading anything; the by-reference
  // argument is left as the caller passed it.
  uint8_t DocumentOpen(const std::string& Filename, Ref<IInterface>&) override {
    Opened.push_back(Filename);
    return LoadResult(sslrOk);
  }
  bool DocumentSave(const std::string&) override { return false; }
  std::string GetFilename() override { return Show->GetFilename(); }
  void SetFilename(const std::string&) override {}
  Ref<IStringList> GetAllFilenames() override { return nullptr; }
  void ChangeFilename(const std::string&, const std::string&) override {}
  Ref<IStringList> GetAllRawFilenames() override { return nullptr; }
  std::string GetRawFilename() override { return {}; }
  void AddFilename(const std::string&) override {}
  int32_t AcceptedFileCount() override { return 0; }
};

// The controller: records jumps and selections.
class TFakeController : public Implements<TInterfacedObject, IGotoPath, ISlideShowObjectSelection> {
  QB_CLASS(TFakeController, TInterfacedObject)
 public:
  std::vector<std::string> Jumps;
  // Bare addresses without a reference count: they serve for identity checks and are only
  // meaningful while the slideshow's objects live.
  std::vector<IInterface*> Selected;
  IInterface* Focused = nullptr;
  Ref<IInterface> GotoPath(IPath* Path) override {
    Jumps.push_back(PathToString(Path));
    return nullptr;
  }
  // Only the count and the focused item follow what was recorded. The other selection queries
  // answer as if nothing were selected, whatever SetSelectedItems was given.
  int32_t GetSelectedCount() override { return static_cast<int32_t>(Selected.size()); }
  Ref<IInterface> GetNextSelected(IInterface*) override { return nullptr; }
  Ref<IInterfaceList<IInterface>> GetSelectedItems() override { return NewInterfaceList<IInterface>(); }
  bool IsSelected(IInterface*) override { return false; }
  Ref<IInterface> GetFocused() override { return Ref<IInterface>(Focused); }
  // Replaces the recorded selection each time and ignores the flags, so a test sees just the list
  // of the latest call.
  void SetSelectedItems(IInterfaceList<IInterface>* Items, TSetSelectedItemsFlags) override {
    Selected.clear();
    for (int32_t i = 0; i < Items->GetCount(); ++i) Selected.push_back(Items->Get(i).get());
  }
  void SetFocused(IInterface* Item) override { Focused = Item; }
};

// Builds one open document with three finds for "Turm" and one saved document with a single find.
// Tests call Show once the open document has the file name they need, then address rows by
// position: row 0 is the open document, row 1 the saved one.
class SearchResultsView : public test::CatalogProgramTest {
 protected:
  Owned<TSlideShow> open{New<TSlideShow>()};
  Ref<TFakeDocument> document{New<TFakeDocument>()};
  Ref<TFakeController> controller{New<TFakeController>()};
  TSearchProperties props;
  std::string otherFile;
  // Both point at objects in the list of the open slideshow, so they must not be used after it is
  // gone.
  TSlideShowObject* openFind = nullptr;
  TSlideShowObject* picture = nullptr;

  void SetUp() override {
    props.SearchWhat = AllSearchWhat & ~SetOf(swAdditional);
    // Without options the case is ignored, which the find "Fernsehturm" with its small t depends
    // on.
    props.SearchOptions = 0;
    props.SearchWords = "Turm";
    document->Show = open.get();
    // The line break inside the text feeds the check of the object column, and the keywords make
    // this the one text find whose keyword column has a picture.
    AddText(open->Objects(), "Alter\r\nTurm", "Stadt");
    openFind = AddText(open->Objects(), "Turmuhr");
    auto* pic = New<TPictureSlideShowObject>();
    open->Objects()->Add(pic);
    Query<IFilename>(pic->AsIInterface())->SetFilename(Environment().Dir("fehlt") + "Turm.jpg");
    Query<IKeywords>(pic->AsIInterface())->SetKeywords("Turm");  // a missing file matches by name no more
    picture = pic;
    // This slideshow lives only until SetUp returns. The later search reads the saved file, so its
    // find belongs to no open document.
    Owned<TSlideShow> other(New<TSlideShow>());
    AddText(other->Objects(), "Fernsehturm");
    otherFile = Environment().Dir("andere") + "Berlin.kfd";
    std::filesystem::create_directories(Environment().Dir("andere"));
    ASSERT_TRUE(other->SaveToFile(otherFile));
  }
  void TearDown() override {
    // The view goes first, while the result tree, the document and the controller it was given
    // still exist.
    view.reset();
    results = nullptr;
  }

  // The finds of the open document, then of the other document, in one result tree.
  Ref<ITree> Search() {
    TSimpleSearch search(props);
    // Both calls add to the same tree, the open document first. The row numbers used throughout
    // the tests rest on this order.
    search.Run(open.get());
    search.SearchSlideShowFiles({otherFile});
    return search.Results();
  }
  void Show() {
    view = std::make_unique<TSearchResultsView>();
    view->resize(900, 300);
    // Init comes before the results so that the view already knows the document and the controller
    // when rows appear. The casts pick the interface each parameter is to receive.
    view->Init(static_cast<ISlideShowDocument*>(document.get()), static_cast<IGotoPath*>(controller.get()));
    results = Search();
    view->SetSearchResults(results);
  }
  // A negative Child means the document row itself; otherwise Child counts the finds below it.
  // Row(0, 2) is thus the third find of the open document, the picture. The parent index is taken
  // in column 0, where Qt models by convention hang their children.
  QModelIndex Row(int Top, int Child = -1, int Column = 0) {
    QAbstractItemModel* m = view->ResultTree()->model();
    QModelIndex top = m->index(Top, 0, {});
    return Child < 0 ? m->index(Top, Column, {}) : m->index(Child, Column, top);
  }
  std::string Text(const QModelIndex& I) { return I.data().toString().toStdString(); }
  void Focus(const QModelIndex& I) {
    // Makes the row both current and the only selected one, as a click would; the events are then
    // processed so that queued reactions have run before the caller checks.
    view->ResultTree()->selectionModel()->setCurrentIndex(I, QItemSelectionModel::ClearAndSelect);
    QApplication::processEvents();
  }

  std::unique_ptr<TSearchResultsView> view;
  Ref<ITree> results;
};

TEST_F(SearchResultsView, ColumnTexts) {
  // Set before Show, because the search runs in there and the document row and column are expected
  // to carry this name.
  open->SetFilename(Environment().Dir("offen") + "Stadt.kfd");
  Show();
  auto* tree = view->ResultTree();
  EXPECT_EQ(tree->header()->count(), 11);
  EXPECT_EQ(tree->model()->headerData(9, Qt::Horizontal).toString(), QString::fromUtf8("Dateiname"));
  // A document row has text in the first column only.
  EXPECT_EQ(Text(Row(0)), "\"Stadt.kfd\" (3 Objekte)");
  for (int c = 1; c < 11; ++c) EXPECT_EQ(Text(Row(0, -1, c)), "") << c;
  struct Case {
    int top, child, column;
    std::string text;
  };
  const Case cases[] = {
      {0, 0, TSearchResultTreeView::colObject, "Alter Turm"},  // CR as blank, LF dropped
      {0, 0, TSearchResultTreeView::colTrack, "1"},
      {0, 0, TSearchResultTreeView::colFileSize, ""},
      {0, 0, TSearchResultTreeView::colFileName, ""},
      {0, 0, TSearchResultTreeView::colDocument, "Stadt.kfd"},
      {0, 2, TSearchResultTreeView::colFileName,
       "Datei nicht gefunden: \"" + Environment().Dir("fehlt") + "Turm.jpg\""},
      {1, 0, TSearchResultTreeView::colObject, "Fernsehturm"},
      {1, 0, TSearchResultTreeView::colDocument, "Berlin.kfd"},
  };
  for (const Case& c : cases) EXPECT_EQ(Text(Row(c.top, c.child, c.column)), c.text) << c.top << c.child << c.column;
  // The expected text is computed with FormatDuration, so this check does not fix the time format
  // itself.
  EXPECT_EQ(Text(Row(0, 0, TSearchResultTreeView::colStartTime)), FormatDuration(0, 1));
  // The check image only where the find has keywords; EXIF nowhere; none on a document row.
  auto picture = [&](const QModelIndex& I) { return !I.data(Qt::DecorationRole).isNull(); };
  EXPECT_TRUE(picture(Row(0, 0, TSearchResultTreeView::colKeywords)));
  EXPECT_FALSE(picture(Row(0, 1, TSearchResultTreeView::colKeywords)));
  EXPECT_FALSE(picture(Row(0, 0, TSearchResultTreeView::colEXIF)));
  EXPECT_FALSE(picture(Row(0, -1, TSearchResultTreeView::colKeywords)));
  EXPECT_TRUE(picture(Row(0, 0, TSearchResultTreeView::colObject)));
}

TEST_F(SearchResultsView, ActionsFollowTheFocusedRowAndAFindOfTheOpenDocumentIsJumpedTo) {
  Show();  // the open document is unsaved
  // Before any row has the focus, selecting the finds is already possible, but there is nothing to
  // jump to.
  EXPECT_TRUE(view->SelectResultsAction()->isEnabled());
  EXPECT_FALSE(view->GoToAction()->isEnabled());
  struct Case {
    const char* name;
    int top, child;
    bool openIn, newInstance, goTo;
  };
  // The find of the open document has to stay last: the checks after the loop read the jump, focus
  // and selection it leaves in the controller.
  const Case cases[] = {
      {"find of another document", 1, 0, true, true, false},
      {"document row", 1, -1, true, false, false},
      {"find of the open unsaved document", 0, 1, false, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Emptied in each round so that a recorded jump can only come from the focus change that
    // follows. No action is triggered here; focusing the row is enough to jump.
    controller->Jumps.clear();
    Focus(Row(c.top, c.child));
    EXPECT_EQ(view->OpenInSlideShowAction()->isEnabled(), c.openIn);
    EXPECT_EQ(view->OpenNewSlideShowInstanceAction()->isEnabled(), c.newInstance);
    EXPECT_EQ(view->GoToAction()->isEnabled(), c.goTo);
    EXPECT_EQ(!controller->Jumps.empty(), c.goTo);
  }
  // The last case jumped to the object and made it the only selected one.
  EXPECT_EQ(controller->Jumps.back(), openFind->PathString());
  EXPECT_EQ(controller->Focused, openFind->AsIInterface());
  ASSERT_EQ(controller->Selected.size(), 1u);

  // The tree holds four finds, but three are selected: the one in the saved file is no object of
  // the open document. They come in document order, so openFind is at index 1.
  view->SelectResultsAction()->trigger();
  ASSERT_EQ(controller->Selected.size(), 3u);
  EXPECT_EQ(controller->Selected[1], openFind->AsIInterface());
  EXPECT_EQ(controller->Selected[2], picture->AsIInterface());
}

TEST_F(SearchResultsView, OtherDocumentsOpenInTheEditorOrInASecondInstance) {
  Show();
  std::vector<std::vector<std::string>> started;
  // The hook records the arguments instead of starting a program, and it captures a local by
  // reference. Only EXPECT checks stand before it is taken out again, since a failing ASSERT would
  // leave the test early with the hook still set.
  platform::TStartProgramHook previous =
      platform::SetStartProgramHook([&](const std::string&, const std::vector<std::string>& Args) {
        started.push_back(Args);
        return true;
      });
  Focus(Row(1, 0));
  view->OpenInSlideShowAction()->trigger();
  EXPECT_EQ(document->Opened, (std::vector<std::string>{otherFile}));
  view->OpenNewSlideShowInstanceAction()->trigger();
  // An unsaved document's second instance starts without a file.
  Focus(Row(0, 0));
  view->OpenNewSlideShowInstanceAction()->trigger();
  platform::SetStartProgramHook(previous);
  // Two starts are expected: the first with the file's full path as its one argument, the second
  // with an empty argument list.
  EXPECT_EQ(started, (std::vector<std::vector<std::string>>{{otherFile}, {}}));
}

TEST_F(SearchResultsView, ColumnSizesDefaultAndFollowTheUser) {
  Show();
  TVirtualTreeColumnSizeManager* m = view->ColumnManager();
  ASSERT_EQ(m->ColumnSize().Count(), 11);
  EXPECT_EQ(m->ColumnSize().GetItem(0)->SizeMode, csmAutoSize);
  for (int i = 1; i < 11; ++i) EXPECT_EQ(m->ColumnSize().GetItem(i)->SizeMode, csmProportional);
  // A width the user sets lands in the program-wide settings, which the next view loads.
  view->ResultTree()->header()->resizeSection(3, 123);
  TSearchResultsViewProperties* settings = GetSearchResultsViewProperties();
  ASSERT_NE(settings, nullptr);
  // The size comes to 191 bytes for 11 columns (4 + 187), so adding a column or changing the
  // stored layout means adapting this check.
  EXPECT_EQ(settings->Data().GetSize(), 4 + 11 * 17);
  const double stored = m->ColumnSize().GetItem(3)->Size;
  TSearchResultsView second;
  // The first view is still alive here, so the width must have been stored when it changed and not
  // when a view closes. Init alone loads it; no results are needed.
  second.Init(static_cast<ISlideShowDocument*>(document.get()), static_cast<IGotoPath*>(controller.get()));
  EXPECT_DOUBLE_EQ(second.ColumnManager()->ColumnSize().GetItem(3)->Size, stored);
}

}  // namespace
}  // namespace qb
