/*
 * Checks how the entries of an error counter become a tree, how a style tag splits a message, and
 * how the summary dialog shows both. The first tests call BuildErrorTree and TStyleList directly,
 * without a window. The dialog tests go through ExecuteAndInspect, which queues its checks before
 * the modal Execute blocks, and closes the dialog from inside. The kinds of entry in the counter
 * decide the dialog's message, its picture and whether the tree is shown.
 */
#include <gtest/gtest.h>

#include <QApplication>
#include <QClipboard>
#include <QStandardItemModel>
#include <QTimer>
#include <QTreeView>
#include <QAction>
#include <QLabel>
#include <QPushButton>

#include "saverbuild/ErrorSummaryForm.h"

namespace test_error_summary {

using namespace qb;

namespace {

// The tuples are written as kind, text, code, while AddError takes text, code, kind; the loop
// swaps them. Entries keep the order of the list, which the tests rely on when they index
// children.
Ref<IErrorCounter> Counter(std::initializer_list<std::tuple<TErrorType, std::string, int32_t>> Entries) {
  Ref<IErrorCounter> c(New<TErrorCounterImp>());
  for (const auto& [kind, text, code] : Entries) c->AddError(text, code, kind);
  return c;
}

// The three categories are present in a fixed order, critical, warning, hint, even when they are
// empty. showEmpty only changes their Visible flag, so the index of a category does not depend on
// it.
TEST(ErrorTree, CategoriesAndEntries) {
  Ref<IErrorCounter> c = Counter({{etWarning, "first", 108}, {etWarning, "second", -1}});
  for (bool showEmpty : {false, true}) {
    const std::vector<TErrorNode> roots = BuildErrorTree(c.get(), showEmpty);
    ASSERT_EQ(roots.size(), 3u);
    EXPECT_EQ(roots[0].Name, "Kritische Fehler: 0");
    EXPECT_EQ(roots[1].Name, "Warnungen: 2");
    EXPECT_EQ(roots[2].Name, "Hinweise: 0");
    EXPECT_EQ(roots[0].Visible, showEmpty);
    EXPECT_TRUE(roots[1].Visible);
    EXPECT_EQ(roots[2].Visible, showEmpty);
    EXPECT_EQ(roots[0].ImageIndex, 1);  // the empty-category pictures
    EXPECT_EQ(roots[1].ImageIndex, 2);
    EXPECT_EQ(roots[2].ImageIndex, 5);
    ASSERT_EQ(roots[1].Children.size(), 2u);
    const TErrorNode& a = roots[1].Children[0];
    const TErrorNode& b = roots[1].Children[1];
    // Column 0 is the code and column 1 the text.
    EXPECT_EQ(ErrorNodeText(a, 0), "108");
    EXPECT_EQ(ErrorNodeText(a, 1), "first");
    EXPECT_EQ(a.ImageIndex, 2);
    EXPECT_EQ(a.Level, 1);
    EXPECT_EQ(ErrorNodeText(b, 0), "");  // code -1: an empty cell
    // The hint still gives the code that the empty cell leaves out, and it does so in either
    // column.
    EXPECT_EQ(ErrorNodeHint(b, 1), "Fehlercode: -1");
    EXPECT_EQ(ErrorNodeHint(b, 0), "Fehlercode: -1");
    EXPECT_EQ(ErrorNodeHint(roots[1], 0), "");  // a node with children has no hint there
    EXPECT_NE(a.UniqueID, b.UniqueID);
  }
}

TEST(ErrorTree, StyleTagTurnsTheRestGrey) {
  using C = TStyleColor;
  // The expected pieces are the text before the tag and the text after it; the tag itself belongs
  // to neither. A tag at the very start still leaves an empty first piece, but an empty message
  // gives no piece at all.
  struct Case {
    std::string message;
    std::vector<std::pair<std::string, C>> items;
  } cases[] = {
      {"A<style color=\"grey\">B", {{"A", C::WindowText}, {"B", C::Grey}}},
      {"Datei <STYLE x>c:/a.jpg", {{"Datei ", C::WindowText}, {"c:/a.jpg", C::Grey}}},
      {"plain text", {{"plain text", C::WindowText}}},
      {"x", {{"x", C::WindowText}}},
      {"A<style>B", {{"A", C::WindowText}, {"B", C::WindowText}}},  // an empty tag styles nothing
      {"<style a>B", {{"", C::WindowText}, {"B", C::Grey}}},
      {"", {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    TStyleList list(c.message);
    // Stops before the loop, which would index past the end if a piece were missing.
    ASSERT_EQ(list.Items().size(), c.items.size());
    for (std::size_t i = 0; i < c.items.size(); ++i) {
      EXPECT_EQ(list.Items()[i].Text, c.items[i].first);
      EXPECT_EQ(list.Items()[i].TextColor, c.items[i].second);
    }
  }
  // The pieces are joined with CR LF where the tag stood.
  EXPECT_EQ(TStyleList("A<style x>B").GetUnstyledText(), "A\r\nB");
}

// Runs Execute and inspects the modal dialog from inside its loop.
void ExecuteAndInspect(IErrorCounter* c, const std::string& warning, const std::function<void(TErrorSummaryForm&)>& Inspect) {
  // The checks sit in a callback, so without this flag the test would pass if the callback did not
  // run.
  bool seen = false;
  // A timer of 0 fires as soon as an event loop runs, and that is the loop of the dialog opened by
  // Execute. It must be set before Execute, which does not return until the dialog closes.
  QTimer::singleShot(0, [&] {
    auto* form = dynamic_cast<TErrorSummaryForm*>(QApplication::activeModalWidget());
    ASSERT_NE(form, nullptr);
    seen = true;
    Inspect(*form);
    // Ends the modal loop; without it Execute would wait for a user.
    form->done(1);
  });
  TErrorSummaryForm::Execute(c, "", "", warning, "");
  EXPECT_TRUE(seen);
}

TEST(ErrorSummaryForm, TwoWarnings) {
  Ref<IErrorCounter> c = Counter({{etWarning, "one", 108}, {etWarning, "two <style g>c:/x", 202}});
  ExecuteAndInspect(c.get(), "", [](TErrorSummaryForm& f) {
    EXPECT_EQ(f.windowTitle().toStdString(), "Zusammenfassung");
    EXPECT_EQ(f.MessageLabel()->text().toStdString(),
              "Der Vorgang wurde mit Warnungen abgeschlossen. Bitte überprüfen Sie die Warnungen.");
    // The pictures follow the worst entry: 0 for critical, 1 for warnings, 2 for hints and 3 for
    // an empty counter, as the tests below show.
    EXPECT_EQ(f.PictureIndex(), 1);
    EXPECT_TRUE(f.TreePanel()->isVisibleTo(&f));
    EXPECT_TRUE(f.HelpButton()->isHidden());
    QTreeView* vt = f.ErrorTree()->VT();
    auto* model = vt->model();
    // Rows 0 and 2 are the empty categories. They stay in the model and are only hidden in the
    // view, so the warnings keep row 1.
    EXPECT_TRUE(vt->isRowHidden(0, {}));
    EXPECT_FALSE(vt->isRowHidden(1, {}));
    EXPECT_TRUE(vt->isRowHidden(2, {}));
    const QModelIndex warnings = model->index(1, 0);
    EXPECT_EQ(model->data(warnings).toString().toStdString(), "Warnungen: 2");
    ASSERT_EQ(model->rowCount(warnings), 2);
    EXPECT_EQ(model->index(1, 0, warnings).data().toString().toStdString(), "202");
    EXPECT_EQ(model->index(1, 1, warnings).data(Qt::ToolTipRole).toString().toStdString(), "Fehlercode: 202");
    EXPECT_TRUE(vt->isExpanded(warnings));
    EXPECT_FALSE(f.ErrorTree()->CopyMenuItem()->isEnabled());

    f.ErrorTree()->CopyAll();
    // One tab before each column, one line per node, and no hidden categories. The two spaces in
    // "two  c:/x" are the one from the message and one in place of the style tag.
    EXPECT_EQ(QApplication::clipboard()->text().toStdString(), "Warnungen: 2\n\t108\tone\n\t202\ttwo  c:/x\n");
    EXPECT_TRUE(f.ErrorTree()->CopyMenuItem()->isEnabled());
  });
}

TEST(ErrorSummaryForm, EmptyCounterShowsTheCompactSuccessDialog) {
  Ref<IErrorCounter> c = Counter({});
  ExecuteAndInspect(c.get(), "", [](TErrorSummaryForm& f) {
    EXPECT_EQ(f.MessageLabel()->text().toStdString(), "Der Vorgang wurde erfolgreich abgeschlossen.");
    EXPECT_EQ(f.PictureIndex(), 3);
    EXPECT_FALSE(f.TreePanel()->isVisibleTo(&f));
  });
}

// The warning is entered first, yet the critical entry decides the message. The caller's warning
// text is only used when warnings are the worst there is.
TEST(ErrorSummaryForm, GivenTextsAndHelp) {
  Ref<IErrorCounter> c = Counter({{etWarning, "w", 1}, {etCriticalError, "c", 2}});
  ExecuteAndInspect(c.get(), "Eigene Warnung", [](TErrorSummaryForm& f) {
    EXPECT_EQ(f.MessageLabel()->text().toStdString(), "Der Vorgang konnte nicht erfolgreich abgeschlossen werden.");
    EXPECT_EQ(f.PictureIndex(), 0);
  });
  Ref<IErrorCounter> w = Counter({{etWarning, "w", 1}});
  ExecuteAndInspect(w.get(), "Eigene Warnung", [](TErrorSummaryForm& f) {
    EXPECT_EQ(f.MessageLabel()->text().toStdString(), "Eigene Warnung");
  });

  // This form is not shown, so the button is tested with isHidden, which reports the button's own
  // state and not that of its window.
  TErrorSummaryForm form;
  int clicks = 0;
  form.SetOnHelpBtnClick([&](TErrorSummaryForm* s) { clicks += s == &form; });
  EXPECT_FALSE(form.HelpButton()->isHidden());
  form.HelpButton()->click();
  EXPECT_EQ(clicks, 1);
  // An empty function takes the handler away, and the button goes with it.
  form.SetOnHelpBtnClick({});
  EXPECT_TRUE(form.HelpButton()->isHidden());
}

}  // namespace

namespace {

// Visible actions become command buttons; one whose data is 1 closes the dialog after it ran.
TEST(ErrorSummaryForm, ActionButtons) {
  // Three actions for three cases: one that leaves the dialog open, one that closes it and one
  // that must not get a button.
  QAction keep("&Nochmal"), close("Schließen und öffnen"), hidden("versteckt");
  keep.setToolTip("Baut noch einmal");
  close.setData(1);
  hidden.setVisible(false);
  int kept = 0, closed = 0;
  QObject::connect(&keep, &QAction::triggered, [&] { ++kept; });
  QObject::connect(&close, &QAction::triggered, [&] { ++closed; });
  Ref<IErrorCounter> c = Counter({{etHint, "h", 3}});
  bool seen = false;
  QTimer::singleShot(0, [&] {
    auto* form = dynamic_cast<TErrorSummaryForm*>(QApplication::activeModalWidget());
    ASSERT_NE(form, nullptr);
    seen = true;
    EXPECT_EQ(form->PictureIndex(), 2);
    EXPECT_FALSE(form->ActionPanel()->isHidden());
    auto* b0 = form->findChild<QPushButton*>("ButtonNr0");
    auto* b1 = form->findChild<QPushButton*>("ButtonNr1");
    ASSERT_TRUE(b0 && b1);
    // Two visible actions give ButtonNr0 and ButtonNr1; the invisible one gets no button, not even
    // a hidden one.
    EXPECT_EQ(form->findChild<QPushButton*>("ButtonNr2"), nullptr);
    // Visible because Execute was given a help handler; without one the button is hidden, as in
    // TwoWarnings.
    EXPECT_FALSE(form->HelpButton()->isHidden());
    b0->click();
    EXPECT_TRUE(form->isVisible());  // still open
    b1->click();                     // closes
  });
  int helps = 0;
  TErrorSummaryForm::Execute(c.get(), "", "", "", "", {&keep, &close, &hidden},
                             [&](TErrorSummaryForm*) { ++helps; });
  EXPECT_TRUE(seen);
  // Both clicks reached their action exactly once, so closing the dialog did not swallow or repeat
  // the second one.
  EXPECT_EQ(kept, 1);
  EXPECT_EQ(closed, 1);
}

}  // namespace

}  // namespace test_error_summary
