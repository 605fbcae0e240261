#pragma once
// The section heading of option pages, frames and dialogs: a bold label with a thin gradient
// line under (or beside) its text and, optionally, a small expand/collapse button at its left.
// The button collapses the widget the label heads (its parent or a chosen widget) to the label's
// height and expands it again; each button-carrying label remembers its state per user in the
// registry, under the MD5 of its qualified name (the non-empty object names of its parent chain
// and its own, joined by ".").
#include <QColor>
#include <QLabel>
#include <QPointer>
#include <QSize>
#include <QString>

#include <cstdint>
#include <functional>

namespace qb::controls {

class THeadlineLabel;
class TSubImageList;

enum TLabelHeadlinePosition : uint8_t { hpCenter, hpBottom };

// The look of the line; every setter repaints the label when the value changed.
class TLabelHeadline {
 public:
  explicit TLabelHeadline(THeadlineLabel* Owner);
  bool Visible() const noexcept { return FVisible; }
  void SetVisible(bool Value) { Set(FVisible, Value); }
  int Height() const noexcept { return FHeight; }
  void SetHeight(int Value) { Set(FHeight, Value); }
  int Indent() const noexcept { return FIndent; }
  void SetIndent(int Value) { Set(FIndent, Value); }
  QColor ColorFrom() const noexcept { return FColorFrom; }
  void SetColorFrom(QColor Value) { Set(FColorFrom, Value); }
  QColor ColorTo() const noexcept { return FColorTo; }
  void SetColorTo(QColor Value) { Set(FColorTo, Value); }
  TLabelHeadlinePosition Position() const noexcept { return FPosition; }
  void SetPosition(TLabelHeadlinePosition Value) { Set(FPosition, Value); }
  uint8_t StartAlpha() const noexcept { return FStartAlpha; }
  void SetStartAlpha(uint8_t Value) { Set(FStartAlpha, Value); }
  uint8_t EndAlpha() const noexcept { return FEndAlpha; }
  void SetEndAlpha(uint8_t Value) { Set(FEndAlpha, Value); }

 private:
  template <class T>
  void Set(T& Field, const T& Value) {
    if (Field == Value) return;
    Field = Value;
    Changed();
  }
  void Changed();

  THeadlineLabel* FOwner;
  bool FVisible = true;
  int FHeight = 2;
  int FIndent = 2;
  QColor FColorFrom;  // right end
  QColor FColorTo;    // left end
  TLabelHeadlinePosition FPosition = hpBottom;
  uint8_t FStartAlpha = 255;
  uint8_t FEndAlpha = 0;
};

class THeadlineLabel : public QLabel {
 public:
  // The side of the button square at the label's top-left corner.
  static constexpr int ButtonSize = 16;

  explicit THeadlineLabel(QWidget* Parent = nullptr);
  explicit THeadlineLabel(const QString& Text, QWidget* Parent = nullptr);
  ~THeadlineLabel() override;

  TLabelHeadline& Headline() noexcept { return FHeadline; }

  bool Expanded() const noexcept { return FExpanded; }
  void SetExpanded(bool Value);
  void Collapse();
  void Expand();

  bool ShowButton() const noexcept { return FShowButton; }
  void SetShowButton(bool Value);
  bool AutoExpand() const noexcept { return FAutoExpand; }
  void SetAutoExpand(bool Value) { FAutoExpand = Value; }
  bool AutoSaveState() const noexcept { return FAutoSaveState; }
  void SetAutoSaveState(bool Value) { FAutoSaveState = Value; }
  // The headed widget; none means the label's parent.
  QWidget* ExpandableControl() const noexcept { return FExpandableControl; }
  void SetExpandableControl(QWidget* Value) { FExpandableControl = Value; }
  TSubImageList* ButtonImages() const noexcept { return FButtonImages; }
  void SetButtonImages(TSubImageList* Value);
  int CollapsedImageIndex() const noexcept { return FCollapsedImageIndex; }
  void SetCollapsedImageIndex(int Value);
  int ExpandedImageIndex() const noexcept { return FExpandedImageIndex; }
  void SetExpandedImageIndex(int Value);
  // Size of the headed widget saved at the last collapse.
  QSize ExpandSize() const noexcept { return FExpandSize; }

  std::function<void(THeadlineLabel*)> OnCollapse, OnExpand, OnAfterExpand, OnAfterCollapse;

  // The registry value that holds the state: MD5 of the qualified name + ".Expanded".
  QString StateValueName() const;
  // The label's qualified name.
  QString QualifiedName() const;
  // Reads or writes the state under the program's registry path, key "HeadlineState"; failures
  // are ignored. Nothing without the application-information service.
  virtual void LoadState();
  virtual void SaveState();
  // The form is set up: with AutoSaveState and ShowButton the stored state is read. Runs by
  // itself before the label is first shown, unless called before.
  void Loaded();

 protected:
  void paintEvent(QPaintEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void showEvent(QShowEvent* Event) override;

 private:
  QWidget* Headed() const;

  TLabelHeadline FHeadline;
  bool FExpanded = true;
  QSize FExpandSize;
  TSubImageList* FButtonImages = nullptr;
  int FCollapsedImageIndex = 0;
  int FExpandedImageIndex = 1;
  bool FShowButton = false;
  bool FAutoExpand = true;
  QPointer<QWidget> FExpandableControl;
  bool FAutoSaveState = true;
  bool FLoaded = false;
};

}  // namespace qb::controls
