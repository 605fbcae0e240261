#pragma once
// The error summary of a long operation: one sentence on how it ended, with a big picture, and
// below it the entries of its error counter in a two-column tree (TErrorTreeFrame). A success
// without entries shows a compact dialog without the tree.
#include <QDialog>
#include <QWidget>

#include <functional>
#include <string>
#include <vector>

#include "saverbuild/ErrorTree.h"

class QAction;
class QLabel;
class QMenu;
class QPushButton;
class QStandardItemModel;
class QTreeView;
class QFrame;

namespace qb {

QB_RESOURCESTRING(SErrorSummaryCaption, "Zusammenfassung")
QB_RESOURCESTRING(SErrorSummarySuccess, "Der Vorgang wurde erfolgreich abgeschlossen.")
QB_RESOURCESTRING(SErrorSummaryCritical, "Der Vorgang konnte nicht erfolgreich abgeschlossen werden.")
QB_RESOURCESTRING(SErrorSummaryWarning,
                  "Der Vorgang wurde mit Warnungen abgeschlossen. Bitte überprüfen Sie die Warnungen.")
QB_RESOURCESTRING(SErrorSummaryHint,
                  "Der Vorgang wurde erfolgreich abgeschlossen. Bitte beachten Sie die Hinweise.")
QB_RESOURCESTRING(SErrorSummaryHelp, "&Hilfe")
QB_RESOURCESTRING(SErrorSummaryClose, "Schließen")
QB_RESOURCESTRING(SErrorSummaryActions, "Was möchten Sie tun?")
QB_RESOURCESTRING(SErrorTreeColumnError, "Fehler")
QB_RESOURCESTRING(SErrorTreeColumnInfo, "Informationen")
QB_RESOURCESTRING(SErrorTreeCopyAll, "Alle Fehler kopieren")
QB_RESOURCESTRING(SErrorTreeCopySelected, "Markierte Fehler Kopieren")

// The tree of an error counter's entries: column "Fehler" (60 pixels, fixed) with the code and
// the category pictures, column "Informationen" with the word-wrapped, styled message.
class TErrorTreeFrame : public QWidget {
 public:
  explicit TErrorTreeFrame(QWidget* Parent = nullptr);
  ~TErrorTreeFrame() override;

  void SetErrorCounter(IErrorCounter* Value) { FErrorCounter = Ref<IErrorCounter>(Value); }
  IErrorCounter* ErrorCounter() const noexcept { return FErrorCounter.get(); }
  bool ShowEmptyCategories = false;

  // Rebuilds the tree from the counter, every node expanded.
  void UpdateErrorTreeFrame();
  void Clear();
  // "Alle Fehler kopieren" and "Markierte Fehler Kopieren": plain text on the clipboard.
  void CopyAll();
  void CopySelected();

  QTreeView* VT() const noexcept { return FVT; }
  QAction* CopyMenuItem() const noexcept { return FCopySelected; }
  const std::vector<TErrorNode>& Nodes() const noexcept { return FNodes; }
  // The node behind a model index of the tree; null for none.
  const TErrorNode* NodeAt(const QModelIndex& Index) const;

 private:
  void UpdateCopyMenuItem();
  Ref<IErrorCounter> FErrorCounter;
  std::vector<TErrorNode> FNodes;
  QTreeView* FVT = nullptr;
  QStandardItemModel* FModel = nullptr;
  QMenu* FPopup = nullptr;
  QAction* FCopyAll = nullptr;
  QAction* FCopySelected = nullptr;
};

class TErrorSummaryForm : public QDialog {
 public:
  using TOnHelpBtnClick = std::function<void(TErrorSummaryForm* Sender)>;

  explicit TErrorSummaryForm(QWidget* Owner = nullptr);
  ~TErrorSummaryForm() override;

  // Shows the summary modally. Empty texts take their defaults; with actions, each visible
  // one becomes a command button (an action whose data is 1 closes the dialog after it ran);
  // with a help event the "&Hilfe" button shows.
  static void Execute(IErrorCounter* ErrorCounter, const std::string& SuccessMessage,
                      const std::string& CriticalErrorMessage, const std::string& WarningMessage,
                      const std::string& HintMessage, const std::vector<QAction*>& Actn_List,
                      TOnHelpBtnClick OnHelpBtnClick);
  static void Execute(IErrorCounter* ErrorCounter, const std::string& SuccessMessage,
                      const std::string& CriticalErrorMessage, const std::string& WarningMessage,
                      const std::string& HintMessage);

  void SetErrors(IErrorCounter* Value) { FErrors = Ref<IErrorCounter>(Value); }
  IErrorCounter* Errors() const noexcept { return FErrors.get(); }
  std::string SuccessMessage, CriticalErrorMessage, WarningMessage, HintMessage;
  void SetOnHelpBtnClick(TOnHelpBtnClick Value);
  void CreateButtons(const std::vector<QAction*>& Actions);

  // Fills the tree, chooses message and picture, lays out; runs when the dialog is first shown.
  void FormActivate();

  // The sentence the dialog shows, as written (the label shows it with its line-break places).
  const std::string& Message() const noexcept { return FMessage; }
  // Roles of the controls.
  QLabel* MessageLabel() const noexcept { return FMessageLabel; }
  QLabel* ImageBigPic() const noexcept { return FImageBigPic; }
  int32_t PictureIndex() const noexcept { return FPictureIndex; }
  TErrorTreeFrame* ErrorTree() const noexcept { return FTree; }
  QWidget* TreePanel() const noexcept { return FTreePanel; }
  QWidget* ActionPanel() const noexcept { return FActionPanel; }
  QPushButton* HelpButton() const noexcept { return FHelp; }
  QPushButton* OKButton() const noexcept { return FOK; }

 protected:
  void showEvent(QShowEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;

 private:
  void DoLayout();
  Ref<IErrorCounter> FErrors;
  TOnHelpBtnClick FOnHelpBtnClick;
  bool FActivated = false;
  int32_t FPictureIndex = -1;
  std::string FMessage;
  QFrame* FMessagePanel = nullptr;
  QLabel* FImageBigPic = nullptr;
  QLabel* FMessageLabel = nullptr;
  QWidget* FTreePanel = nullptr;
  TErrorTreeFrame* FTree = nullptr;
  QWidget* FActionPanel = nullptr;
  QWidget* FButtonPanel = nullptr;
  QPushButton* FHelp = nullptr;
  QPushButton* FOK = nullptr;
};

}  // namespace qb
