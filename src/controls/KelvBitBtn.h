#pragma once
// The push button of the program's dialogs and panels: a glyph (its own picture of up to four
// cells, or a named image of a sub-image list) beside a caption in a chosen layout, the standard
// dialog kinds (OK, Cancel, Help ...), a latched down state that can act as a check button, left
// or right alignment of its content, a right-click event, and a mode that shows the button face
// only while the mouse is over it (or it is pressed, focused or the default button).
#include <QImage>
#include <QPixmap>
#include <QPushButton>
#include <QRect>

#include <array>
#include <functional>

#include "platform/MessageDialogs.h"

namespace qb::controls {

class TSubImageList;

enum TBitBtnKind : uint8_t { bkCustom, bkOK, bkCancel, bkHelp, bkYes, bkNo, bkClose, bkAbort, bkRetry, bkIgnore, bkAll };
enum TButtonLayout : uint8_t { blGlyphLeft, blGlyphRight, blGlyphTop, blGlyphBottom };
enum TButtonState : uint8_t { bsUp, bsDisabled, bsDown, bsExclusive };

// The caption, modal result and glyph resource of a kind, and whether it makes the button the
// default or the cancel button.
struct TBitBtnKindInfo {
  const char* Caption;
  TModalResult ModalResult;
  const char* Bitmap;
  bool Default;
  bool Cancel;
};
const TBitBtnKindInfo& BitBtnKindInfo(TBitBtnKind Kind);
// The kind's glyph (two cells), loaded once from the program's resources; null for custom.
QImage BitBtnKindGlyph(TBitBtnKind Kind);
// The same glyph drawn twice as fine for scaled screens (two cells of 32 x 32 pixels, resource
// "<name>@2x"); null for custom or where the program has none.
QImage BitBtnKindFineGlyph(TBitBtnKind Kind);

// Where the glyph and the caption go inside the content rectangle.
struct TButtonContentLayout {
  QPoint GlyphPos;
  QRect TextBounds;
};
// The placing rules of the button (margin and spacing -1: computed) for a content rectangle,
// a glyph and a text size; with AlignLeft or AlignRight, glyph and text move together to that
// edge. An empty glyph or text size means none.
TButtonContentLayout CalcButtonLayout(const QRect& Client, QSize GlyphSize, QSize TextSize, TButtonLayout Layout,
                                      int Margin, int Spacing, Qt::Alignment Alignment);

class TKelvBitBtn : public QPushButton {
 public:
  // Pixels of the frame edge (the content starts EdgeSize + 1 inside the client rectangle).
  static constexpr int EdgeSize = 2;

  explicit TKelvBitBtn(QWidget* Parent = nullptr);
  ~TKelvBitBtn() override;

  const QImage& Glyph() const noexcept { return FGlyph; }
  // Replaces the glyph; a picture whose width is a multiple of its height below 5 gives that
  // many cells (else 1). The kind no longer owns the glyph. The glyph twice as fine goes.
  void SetGlyph(const QImage& Value);
  // The glyph drawn twice as fine, cell for cell (twice the glyph's width and height; null:
  // none): where the painter has more than one pixel per unit (a scaled screen) it is drawn in
  // the glyph's place and size instead of the glyph enlarged. A picture of another size is kept
  // but not drawn. The kinds bring theirs.
  const QImage& FineGlyph() const noexcept { return FFineGlyph; }
  void SetFineGlyph(const QImage& Value);
  int NumGlyphs() const noexcept { return FNumGlyphs; }
  void SetNumGlyphs(int Value);  // 1 to 4

  // Reading answers custom (and keeps it) once default, cancel, modal result or a hand-set
  // glyph no longer match the kind.
  TBitBtnKind Kind();
  void SetKind(TBitBtnKind Value);
  TModalResult ModalResult() const noexcept { return FModalResult; }
  void SetModalResult(TModalResult Value) { FModalResult = Value; }
  bool Cancel() const noexcept { return FCancel; }
  void SetCancel(bool Value) { FCancel = Value; }

  TButtonLayout Layout() const noexcept { return FLayout; }
  void SetLayout(TButtonLayout Value);
  int Margin() const noexcept { return FMargin; }
  void SetMargin(int Value);  // values below -1 are refused
  int Spacing() const noexcept { return FSpacing; }
  void SetSpacing(int Value);
  Qt::Alignment ContentAlignment() const noexcept { return FAlignment; }
  void SetContentAlignment(Qt::Alignment Value);
  bool Down() const noexcept { return FDown; }
  void SetDown(bool Value);
  bool ActAsCheckBtn() const noexcept { return FActAsCheckBtn; }
  void SetActAsCheckBtn(bool Value) { FActAsCheckBtn = Value; }
  bool VisibleOnHover() const noexcept { return FVisibleOnHover; }
  void SetVisibleOnHover(bool Value);
  TSubImageList* Images() const noexcept { return FImages; }
  void SetImages(TSubImageList* Value);
  int ImageIndex() const noexcept { return FImageIndex; }
  void SetImageIndex(int Value);
  bool MouseOver() const noexcept { return FOnMouse; }

  std::function<void(TKelvBitBtn* Sender)> RightClick;

  // What every click (mouse, keyboard or click()) does besides the clicked signal: help opens
  // the help of the nearest widget with a "HelpContext" property, close closes the window;
  // otherwise the latch toggles (with ActAsCheckBtn) and a modal result closes a dialog with it.
  void Clicked();
  // Where the glyph and caption go now.
  TButtonContentLayout ContentLayout(bool Pressed) const;
  // The glyph picture for a state (built once per state and glyph); with Fine, the one built
  // from the glyph twice as fine (device pixel ratio 2, the same size in units) where there is
  // one, else the plain one.
  QPixmap StatePicture(TButtonState State, bool Fine = false);

 protected:
  void paintEvent(QPaintEvent* Event) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void enterEvent(QEnterEvent* Event) override;
  void leaveEvent(QEvent* Event) override;
  void changeEvent(QEvent* Event) override;

 private:
  QSize GlyphSize() const;
  void GlyphChanged();
  bool HasFineGlyph() const;

  bool FOnMouse = false;
  QImage FGlyph;
  QImage FFineGlyph;
  int FNumGlyphs = 1;
  std::array<QPixmap, 4> FStateCache;
  std::array<QPixmap, 4> FFineStateCache;
  TBitBtnKind FKind = bkCustom;
  TButtonLayout FLayout = blGlyphLeft;
  int FSpacing = 4;
  int FMargin = -1;
  bool FModifiedGlyph = false;
  bool FDown = false;
  bool FActAsCheckBtn = false;
  bool FVisibleOnHover = false;
  bool FCancel = false;
  TModalResult FModalResult = mrNone;
  Qt::Alignment FAlignment = Qt::AlignHCenter;
  TSubImageList* FImages = nullptr;
  int FImageIndex = -1;
};

}  // namespace qb::controls
