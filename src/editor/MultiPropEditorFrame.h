#pragma once
// The task pane's editor of all selected objects at once: one property view per entry of the
// objects' source list, laid out by the entries' alignments; a selection of the same shape keeps
// the views and their sheets and only hands them the new properties. Also the base of the
// property frames that edit one slideshow object and follow the document's changes.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include <QLayout>
#include <QWidget>

#include "core/Align.h"
#include "core/Units.h"
#include "document/MultiPropEditorSrcList.h"

class QFrame;
class QScrollArea;

namespace qb {
class TSlideShow;
class TSlideShowObject;
class TSlideShowObjectList;
struct IVisualDesignHelper;
struct TUpdateItem;
namespace controls {
class TIPropertyView;
}

// Lays out its widgets the way the class library aligns controls: top ones stacked from the top,
// bottom ones from the bottom, then left and right ones in the space between, and the client ones
// filling what is left; unaligned widgets keep their geometry. A widget's alignment is set with
// SetWidgetAlign.
class TAlignLayout : public QLayout {
 public:
  explicit TAlignLayout(QWidget* Parent = nullptr);
  ~TAlignLayout() override;
  static void SetWidgetAlign(QWidget* Widget, TAlign Align);
  static TAlign WidgetAlign(const QWidget* Widget);

  void addItem(QLayoutItem* Item) override;
  QLayoutItem* itemAt(int Index) const override;
  QLayoutItem* takeAt(int Index) override;
  int count() const override;
  QSize sizeHint() const override;
  QSize minimumSize() const override;
  void setGeometry(const QRect& Rect) override;

 private:
  std::vector<QLayoutItem*> FItems;
};

class TfraBaseMultiPropEditor : public QWidget {
 public:
  using TOnInitPropertyView =
      std::function<void(TfraBaseMultiPropEditor* Sender, controls::TIPropertyView* View, IBaseMultiPropEditorSrcListItem* Item)>;
  using TNotifyEvent = std::function<void(controls::TIPropertyView* Sender)>;

  explicit TfraBaseMultiPropEditor(QWidget* Parent = nullptr);
  ~TfraBaseMultiPropEditor() override;

  virtual bool CanRelinkPropertyViews(IBaseMultiPropEditorSrcList* ISrc);
  virtual void Init(IBaseMultiPropEditorSrcList* ISrc);
  virtual void Init(IBaseMultiPropEditorSrcList* ISrc, TNotifyEvent AOnPropertiesChanged);
  // Takes the views down (their sheets go back to their providers, not freed) and removes
  // every panel and splitter.
  virtual void Done();
  // Relinks the views in place for a source of the same shape (true), else rebuilds (false).
  virtual bool UpdatePropertyViews(IBaseMultiPropEditorSrcList* ISrc);
  void RelinkPropertyViews();
  void RecreatePropertyViews();

  const std::vector<controls::TIPropertyView*>& PropertyViews() const noexcept { return FPropertyViews; }
  QWidget* ScrollBoxContent() const noexcept { return FContent; }
  // The panels and splitters in the scroll box.
  std::vector<QWidget*> Panels() const;
  std::vector<QWidget*> Splitters() const;
  bool Updating() const noexcept { return FUpdating; }

  TOnInitPropertyView OnInitPropertyView;
  TNotifyEvent OnPropertiesChanged;

 protected:
  void resizeEvent(QResizeEvent* Event) override;

 private:
  QFrame* FPanelClient;
  QScrollArea* FScrollBox;
  QWidget* FContent;
  TAlignLayout* FLayout;
  std::vector<controls::TIPropertyView*> FPropertyViews;
  bool FUpdating = false;
};

// Base of a property frame that edits one slideshow object: it holds the object's layout helper
// while it edits it, and refreshes itself (coalesced) when the document reports a change of the
// object's content or text made by someone else.
class TSlideShowObjectPropertyFrame : public QWidget {
 public:
  explicit TSlideShowObjectPropertyFrame(QWidget* Parent = nullptr);
  ~TSlideShowObjectPropertyFrame() override;

  TSlideShowObject* SlideShowObject() const noexcept { return FSlideShowObject; }
  void SetSlideShowObject(TSlideShowObject* Value);
  TSlideShowObjectList* ActiveObjects() const noexcept { return FActiveObjects; }
  void SetActiveObjects(TSlideShowObjectList* Value) noexcept { FActiveObjects = Value; }
  TSlideShow* SlideShow() const noexcept { return FSlideShow; }
  void SetSlideShow(TSlideShow* Value) noexcept { FSlideShow = Value; }
  IVisualDesignHelper* PreviewEditor() const noexcept;
  // The sender the frame names when it changes its object itself (such changes do not refresh it).
  TObject* AsSender() const noexcept { return FSender.get(); }

  virtual void UpdateControls() {}
  virtual void AfterUpdateControls() {}
  virtual void PreviewEditorChanged(IInterface* /*Sender*/) {}
  virtual void PreviewEditorDestroyed(IInterface* Sender);
  virtual void RemoveSlideShow();
  // Asks for one UpdateControls/AfterUpdateControls pass when the main loop comes round.
  virtual void UpdateFrame();
  virtual void DoOnSlideShowModified(IInterface* Sender, const TUpdateItem& UpdateItem);

 private:
  void ReleasePreviewEditor();
  void OnChangeNotify(IInterface* Sender, void* EventData, void* UserData);
  void OnDestroyNotify(IInterface* Sender, void* EventData, void* UserData);

  TSlideShowObjectList* FActiveObjects = nullptr;
  TSlideShowObject* FSlideShowObject = nullptr;
  Ref<IVisualDesignHelper> FPreviewEditor;
  TSlideShow* FSlideShow = nullptr;
  int32_t FUpdateCounter = 0;
  Owned<TObject> FSender;
  bool FUpdatePending = false;
  std::shared_ptr<TSlideShowObjectPropertyFrame*> FAlive = std::make_shared<TSlideShowObjectPropertyFrame*>(this);
};

// Registers the multi-object editor frame's class name (forms make it by name).
extern Unit MultiPropEditorFrameUnit;
// Makes the frame registered by name (nil when the unit has not run).
TfraBaseMultiPropEditor* CreateMultiPropEditorByName(const std::string& ClassName, QWidget* Parent);

}  // namespace qb
