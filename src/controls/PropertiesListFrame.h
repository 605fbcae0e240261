#pragma once
// The page tree of the options dialogs: a settings list shown as categories with their editor
// pages on the left and the selected page's editor frame on the right under a coloured title.
// Also the wrappers that bring a property object (with its property sheets) into such a tree.
#include <cstdint>
#include <memory>
#include <string>

#include <QWidget>

#include "controls/PropertyFrameDialog.h"
#include "core/Units.h"
#include "streams/settings/PropertyObjects.h"

class QFrame;
class QScrollArea;
class QLabel;
class QTreeWidget;
class QTreeWidgetItem;

namespace qb::controls {

class TIPropertyView;

QB_RESOURCESTRING(SPropertiesListFrameTitle, "Einstellungen")

// What a tree node stands for: a category (Category set, no frame class) or one editor page.
struct TPropertiesListFrameItem {
  TPropertyEditorFrameClass PropertyEditorFrameClass = nullptr;
  TProperties* Properties = nullptr;
  std::string Category;
};

class TPropertiesListFrame : public QWidget {
 public:
  explicit TPropertiesListFrame(QWidget* Parent = nullptr);
  ~TPropertiesListFrame() override;

  // Stores the list (not owned) and builds the tree.
  void SetPropertiesList(TPropertiesList* Value);
  TPropertiesList* PropertiesList() const noexcept { return FPropertiesList; }

  // Empties the tree and adds, for each entry with editor pages, its category node (shared by
  // entries of the same category) and one node per page in list order.
  virtual void InitTree();
  // How much wider than its design width the tree is for its captions (0 for short captions):
  // a dialog around the frame grows by as much, so that the pages keep their room.
  int ExtraTreeWidth() const noexcept;
  virtual bool FrameCloseQuery();
  virtual bool FrameHasHelp();
  virtual int32_t FrameHelpContext();
  // Shows the page's help through IHelpFile; false without a help context or service.
  virtual bool ExecuteFrameHelp();

  // Selects the first page of that frame class (the first page at all for nil) once the main
  // loop comes round; a burst of requests selects once, for the last.
  void GotoPage(TPropertyEditorFrameClass Page);
  // Selects at once the first page whose settings wrap a property whose first sheet is
  // PropertySheetGUID; false when there is none.
  bool GotoPage(const Guid& PropertySheetGUID);
  // Selects the node as a user's click would: refused when it is the current node or the
  // current frame refuses to close. Answers whether the selection moved.
  bool SelectNode(QTreeWidgetItem* Node);

  // The current page's frame (owned), or nil.
  TPropertyEditorFrame* Frame() const noexcept { return FFrame.get(); }
  // The item of a node (nil for none).
  static TPropertiesListFrameItem* NodeItem(QTreeWidgetItem* Node);

  QTreeWidget* Tree() const noexcept { return FTree; }
  QLabel* TitleLabel() const noexcept { return FTitle; }
  QWidget* OptionsFramePanel() const noexcept { return FOptionsFramePanel; }

  // The resolution pages are scaled to (designed at 96); the screen's unless set.
  int32_t ScreenDPI() const noexcept { return FScreenDPI; }
  void SetScreenDPI(int32_t Value) noexcept { FScreenDPI = Value; }

  // The frame class that was being shown (for restoring it after InitTree).
  TPropertyEditorFrameClass CurrentPageClass() const;

 protected:
  void resizeEvent(QResizeEvent* Event) override;

 private:
  void FocusChanged(QTreeWidgetItem* Node);
  void SelectFirstPageOf(TPropertyEditorFrameClass Page);
  void Arrange();

  TPropertiesList* FPropertiesList = nullptr;
  Owned<TPropertyEditorFrame> FFrame;
  QWidget* FTreePanel;
  QTreeWidget* FTree;
  QWidget* FPanel4;
  QWidget* FPanel5;
  QFrame* FPanel7;
  QLabel* FTitle;
  QWidget* FOptionsFramePanel;  // the page's host inside FOptionsScroll
  QScrollArea* FOptionsScroll;
  QWidget* FPage = nullptr;  // the frame's page while it is shown here
  int32_t FScreenDPI = 96;
  bool FSelecting = false;
  int FTreeWidth = 152;  // the tree panel's width: the design width, or what the captions need
  bool FGotoPending = false;
  TPropertyEditorFrameClass FGotoPage = nullptr;
  std::shared_ptr<TPropertiesListFrame*> FAlive = std::make_shared<TPropertiesListFrame*>(this);
};

// The nearest TPropertiesListFrame among the widget's parents, or nil.
TPropertiesListFrame* FindParentPropertiesListFrame(QWidget* Widget);

// Scales a widget and all its children (positions and sizes) by Num / Den.
void ScaleWidgetBy(QWidget* Widget, int32_t Num, int32_t Den);

// A settings object that wraps a property object, so that the property's sheet shows as a page
// of a settings list.
class TIPropertyWrapper : public TProperties {
  QB_CLASS(TIPropertyWrapper, TProperties)
 public:
  TIPropertyWrapper() = default;

  void SetWrappedProperty(IProperty* AProperty, bool ActAsObject = false);
  Ref<IProperty> WrappedProperty() const { return FWrappedProperty; }

  // The base classes plus TIPropertySheetWrapper when the property names a sheet.
  TPropertyEditorFrameClassList PropertyEditorClass() override;
  // The property's display text.
  std::string GetPropertyEditorFrameCaption(TPropertyEditorFrameClass FrameClass) override;
  void DefaultValues() override;
  bool SaveToKVFStream(TKVFStreamWinTypes& KVF) override;
  bool LoadFromKVFStream(TKVFStreamWinTypes& KVF) override;

 private:
  Ref<IProperty> FWrappedProperty;
  bool FActAsObject = false;
};

// The page of a wrapped property: a property view showing the property's sheet.
class TIPropertySheetWrapper : public TQtPropertyEditorFrame {
  QB_CLASS(TIPropertySheetWrapper, TQtPropertyEditorFrame)
 public:
  TIPropertySheetWrapper();
  ~TIPropertySheetWrapper() override;
  static std::string Caption() { return {}; }
  void SetProperties(TProperties* Value) override;
  TIPropertyView* PropertyView() const noexcept { return FPropertyView; }

 private:
  TIPropertyView* FPropertyView;
};

// Registers TIPropertySheetWrapper in the class registry.
extern Unit PropertiesListFrameUnit;

}  // namespace qb::controls
