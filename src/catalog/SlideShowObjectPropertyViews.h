#pragma once
// Small dockable views over one property of the slideshow's focused object: its text ("Text"),
// its keywords ("Stichworte") and its metadata ("Meta-Daten").
//
// TSlideShowObjectPropertyInterfaceBase shows the editor in MainPanel while the focused object
// supports the property and a centred explanation (NotSupportedLabel) while it does not; without
// a focused object both are empty. Edits in the text and keyword views go to every selected
// object that supports the property, inside one document update, each object reporting
// uimTextChanged with the view as sender.
#include <QStringList>
#include <string>
#include <vector>

#include "core/Exceptions.h"
#include "editor/SlideShowControlView.h"

class QFrame;
class QLabel;
class QPlainTextEdit;
class QToolBar;
class QAction;
class QTreeView;
class QAbstractItemModel;

namespace qb {

class TVirtualTreeColumnSizeManager;
class TMetaDataTreeModel;

QB_RESOURCESTRING(STextViewCaption, "Text")
QB_RESOURCESTRING(STextViewDescription, "Eingabefeld für Texte")
QB_RESOURCESTRING(SKeywordsViewCaption, "Stichworte")
QB_RESOURCESTRING(SKeywordsViewDescription, "Eingabefeld für Stichworte")
QB_RESOURCESTRING(SMetaDataViewCaption, "Meta-Daten")
QB_RESOURCESTRING(SMetaDataViewDescription, "Auswertung der Meta-Dateien")
QB_RESOURCESTRING(STextNotSupported,
                  "Das ausgewählte Objekt \"%s\" besitzt keinen editierbaren Text.\r\n\r\nHinweis: Folgende Objekte "
                  "aus der Toolbox unterstützen Text: %s")
QB_RESOURCESTRING(SKeywordsNotSupported,
                  "Das ausgewählte Objekt \"%s\" besitzt keine Stichworte.\r\n\r\nHinweis: Folgende Objekte aus der "
                  "Toolbox unterstützen Stichworte: %s")
QB_RESOURCESTRING(SMetaDataNotSupported, "Das Objekt unterstützt keine Meta-Daten")
QB_RESOURCESTRING(SMetaDataEmpty, "Das Objekt enthält keine Meta-Daten")
QB_RESOURCESTRING(SMetaDataReload, "Metadaten neu laden")
QB_RESOURCESTRING(SMetaDataColumnName, "Name")
QB_RESOURCESTRING(SMetaDataColumnValue, "Wert")
QB_RESOURCESTRING(STextGoesToAllSelected, "Was Sie hier eingeben, gilt für alle %d ausgewählten Objekte.")
QB_RESOURCESTRING(SKeywordsGoToAllSelected, "Diese Stichworte gelten für alle %d ausgewählten Objekte.")
QB_RESOURCESTRING(STextSelectionDiffers, "Die ausgewählten Objekte haben unterschiedliche Texte.")
QB_RESOURCESTRING(SKeywordsSelectionDiffers, "Die ausgewählten Objekte haben unterschiedliche Stichworte.")

class TSlideShowObjectPropertyInterfaceBase : public TSlideShowObjectPropertyViewBase {
  QB_CLASS(TSlideShowObjectPropertyInterfaceBase, TSlideShowObjectPropertyViewBase)
 public:
  explicit TSlideShowObjectPropertyInterfaceBase(QWidget* Owner = nullptr);

  // With a focused object: CheckSupported; without one the panel hides and the label empties.
  void UpdateFromFocusedObject() override;
  // True (with the explanation in Message) when the focused object lacks the property; the
  // base answers false.
  virtual bool NotSupported(std::string& Message);
  // Shows the editor or the explanation; answers whether the editor shows.
  virtual bool CheckSupported();

  QFrame* MainPanel() const noexcept { return FMainPanel; }
  QLabel* NotSupportedLabel() const noexcept { return FNotSupportedLabel; }

 private:
  QFrame* FMainPanel;
  QLabel* FNotSupportedLabel;
};

// The memo views: the text or keywords of the selected objects in a memo that fills the main
// panel. Tab and Shift+Tab move the focus on, as in the other fields (a text or keyword list has
// no use for a tab character, and one typed by mistake would change every selected object).
// While more than one selected object has the property, a line above the memo says that what is
// typed goes to all of them. When their values differ the memo shows none of them: it stays
// empty with a grey line saying so, and what is typed becomes each object's whole value (no
// object gets another's value with the typing added). Undoing the memo's typing back to its
// empty start gives each object its own value again. When all selected values are equal, the
// memo shows that value; without a selected object that has the property, the focused object's.
// The program's own objects and files dropped or pasted on the memo change nothing; text from
// other programs is inserted as text.
class TMemoPropertyViewBase : public TSlideShowObjectPropertyInterfaceBase {
  QB_CLASS(TMemoPropertyViewBase, TSlideShowObjectPropertyInterfaceBase)
 public:
  explicit TMemoPropertyViewBase(QWidget* Owner = nullptr);

  void UpdateFromFocusedObject() override;
  void DoSlideShowItemModified() override;
  void DoChangeSelection() override;
  QPlainTextEdit* Memo() const noexcept { return FMemo; }
  // The line above the memo that names how many selected objects an edit goes to (hidden while
  // it goes to one object only).
  QLabel* SelectionNote() const noexcept { return FSelectionNote; }
  // Whether the memo stands for selected objects of different values (and so shows none).
  bool SelectionDiffers() const noexcept { return FDiffers; }

 protected:
  // The selected objects that have the property, in selection order.
  virtual std::vector<Ref<IInterface>> SelectedWithProperty() = 0;
  // Item's value; false when it lacks the property.
  virtual bool ReadValue(IInterface* Item, std::string& Value) = 0;
  // Stores Value into Item (which has the property).
  virtual void WriteValue(IInterface* Item, const std::string& Value) = 0;
  // The change kinds of an object that refresh the memo.
  virtual uint32_t RefreshingChanges() const = 0;
  // The note for Count objects taking an edit.
  virtual std::string SelectionNoteText(int32_t Count) const = 0;
  // The memo's grey line while the selected values differ.
  virtual std::string DifferingText() const = 0;
  // Stores the memo's text in the selection inside one document update.
  void MemoChanged();
  void ReportTextChanged(IInterface* Object);

 private:
  // Shows what the selection holds (see the class comment) and the selection note.
  void RefreshMemo();

  QPlainTextEdit* FMemo;
  QLabel* FSelectionNote;
  // The objects the memo stands for (the selected ones with the property, else the focused
  // one) and, while their values differ, those values, for the memo's undo back to its start.
  std::vector<Ref<IInterface>> FShownItems;
  std::vector<std::string> FDifferingValues;
  bool FDiffers = false;
};

class TITextView : public TMemoPropertyViewBase {
  QB_CLASS(TITextView, TMemoPropertyViewBase)
  QB_CLASS_GUID(TITextView, "{AC7AEF86-6A5D-4FD2-AAD7-BA51DBB251A8}")
 public:
  explicit TITextView(QWidget* Owner = nullptr);
  static std::string StaticCaption() { return LoadResString(STextViewCaption); }
  static Guid StaticClassGUID() { return ClassGUIDValue_; }
  bool NotSupported(std::string& Message) override;

 protected:
  std::vector<Ref<IInterface>> SelectedWithProperty() override;
  bool ReadValue(IInterface* Item, std::string& Value) override;
  void WriteValue(IInterface* Item, const std::string& Value) override;
  uint32_t RefreshingChanges() const override;
  std::string SelectionNoteText(int32_t Count) const override;
  std::string DifferingText() const override;
};

class TIKeywordsView : public TMemoPropertyViewBase {
  QB_CLASS(TIKeywordsView, TMemoPropertyViewBase)
  QB_CLASS_GUID(TIKeywordsView, "{0CBF6F61-B181-4C6B-9692-E6E1A9ABC4E3}")
 public:
  explicit TIKeywordsView(QWidget* Owner = nullptr);
  static std::string StaticCaption() { return LoadResString(SKeywordsViewCaption); }
  static Guid StaticClassGUID() { return ClassGUIDValue_; }
  bool NotSupported(std::string& Message) override;
  QPlainTextEdit* mem_Keywords() const noexcept { return Memo(); }

 protected:
  std::vector<Ref<IInterface>> SelectedWithProperty() override;
  bool ReadValue(IInterface* Item, std::string& Value) override;
  void WriteValue(IInterface* Item, const std::string& Value) override;
  uint32_t RefreshingChanges() const override;
  std::string SelectionNoteText(int32_t Count) const override;
  std::string DifferingText() const override;
};

// The focused object's tag lists as a two-level tree (list name; tag caption and value). The
// names of the expanded lists are kept across refreshes and stored with the layout.
class TIMetaDataView : public TSlideShowObjectPropertyInterfaceBase {
  QB_CLASS(TIMetaDataView, TSlideShowObjectPropertyInterfaceBase)
  QB_CLASS_GUID(TIMetaDataView, "{AF5D4D31-A255-4632-9745-581FAAECEC8F}")
 public:
  explicit TIMetaDataView(QWidget* Owner = nullptr);
  ~TIMetaDataView() override;
  static std::string StaticCaption() { return LoadResString(SMetaDataViewCaption); }
  static Guid StaticClassGUID() { return ClassGUIDValue_; }

  bool NotSupported(std::string& Message) override;
  void UpdateFromFocusedObject() override;
  // Layout: the inherited data, the expanded list names as one string, then an unversioned
  // sub-chunk with the column sizes; false on any error.
  bool LoadFromStream(IKVFStream* Stream) override;
  bool SaveToStream(IKVFStream* Stream) override;
  // The second column takes the rest, the others keep their widths.
  virtual void ResetColumnSizes();
  // "Metadaten neu laden": forces the focused object to read its metadata again.
  void ReloadMetaData();

  QTreeView* MetaDataTree() const noexcept { return FTree; }
  QAbstractItemModel* MetaDataModel() const noexcept;
  TVirtualTreeColumnSizeManager* ColumnManager() const noexcept { return FColumnManager; }
  QAction* ReloadAction() const noexcept { return FReloadAction; }
  QToolBar* ToolBar() const noexcept { return FToolBar; }
  // The names of the expanded tag lists.
  const QStringList& ExpandedNodes() const noexcept { return FExpandedNodes; }

 private:
  void ApplyExpandedState();

  QTreeView* FTree;
  TMetaDataTreeModel* FModel;
  TVirtualTreeColumnSizeManager* FColumnManager;
  QToolBar* FToolBar;
  QAction* FReloadAction;
  QStringList FExpandedNodes;
  bool FFilling = false;
  bool FNameColumnFitted = false;
};

class TITextViewPlugin : public TViewPlugin {
  QB_CLASS(TITextViewPlugin, TViewPlugin)
 public:
  static std::string Description() { return LoadResString(STextViewDescription); }
  static const MetaClass* ViewClass() { return &TITextView::StaticClass(); }
  static bool Hidden() { return true; }
};

class TIKeywordsViewPlugin : public TViewPlugin {
  QB_CLASS(TIKeywordsViewPlugin, TViewPlugin)
 public:
  static std::string Description() { return LoadResString(SKeywordsViewDescription); }
  static const MetaClass* ViewClass() { return &TIKeywordsView::StaticClass(); }
};

class TIMetaDataViewPlugin : public TViewPlugin {
  QB_CLASS(TIMetaDataViewPlugin, TViewPlugin)
 public:
  static std::string Description() { return LoadResString(SMetaDataViewDescription); }
  static const MetaClass* ViewClass() { return &TIMetaDataView::StaticClass(); }
};

// Registers the three view plug-ins and their view classes.
extern Unit SlideShowObjectPropertyViewsUnit;

}  // namespace qb
