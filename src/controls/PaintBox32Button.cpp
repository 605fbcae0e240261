/*
 * Draws an image button in software and runs its press, toggle and radio group logic. Input events
 * end up in a few state flags (hot, pressed by mouse, down), and each change asks for a repaint.
 * paintEvent then has PaintPicture rebuild the whole picture from the background, the state's
 * look, the image and the caption, and copies it to the screen. On a finer screen the image and
 * caption are held back in FFine and drawn by paintEvent itself. A toggle goes through the button
 * list when there is one, and list and button hold plain pointers to each other that both
 * destructors undo.
 */
#include "controls/PaintBox32Button.h"

#include <algorithm>

#include <QEnterEvent>
#include <QFocusEvent>
#include <QFontMetrics>
#include <QImage>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QToolTip>

#include "bitmap/Bitmap32.h"
#include "controls/detail/PaintedPictures.h"
#include "player/ui/WinPaintBox32.h"

namespace qb::controls {

namespace {

// Clears the caller's pointer before freeing, so the owner no longer refers to the bitmap even
// when Free throws. Destructors call this, so no exception may leave it.
void FreeBitmap(TBitmap32*& B) noexcept {
  TBitmap32* b = B;
  B = nullptr;
  if (!b) return;
  try {
    b->Free();
  } catch (...) {
    // Refused destruction (references still out): the bitmap stays rather than dangle.
  }
}

// A caption colour is a colour of the class library (0x00BBGGRR); its top byte means nothing.
QColor CaptionColor(TColor32 C) { return QColor(int(C & 0xFF), int((C >> 8) & 0xFF), int((C >> 16) & 0xFF)); }

// Wraps the bitmap's own pixels without copying them: painting on the view changes the bitmap, and
// the view is valid only while the bitmap keeps that buffer. Use copy() for an image that must
// outlive it.
QImage ViewOf(TBitmap32* B) {
  return QImage(reinterpret_cast<uchar*>(B->Bits()), B->GetWidth(), B->GetHeight(), B->GetWidth() * 4,
                QImage::Format_ARGB32);
}

// Writes the wrapped lines centred in Rect, from its top, clipped to it.
void DrawCaption(QPainter& Painter, const QRect& Rect, const QStringList& Lines, const QColor& Color) {
  const QFontMetrics fm(Painter.font());
  // Clip and pen are saved and restored because the callers draw the same caption nine times with
  // one painter, each time with a shifted clip rectangle.
  Painter.save();
  Painter.setClipRect(Rect);
  Painter.setPen(Color);
  int y = Rect.top();
  for (const QString& line : Lines) {
    Painter.drawText(QRect(Rect.left(), y, Rect.width(), fm.height()), Qt::AlignHCenter | Qt::AlignTop, line);
    y += fm.lineSpacing();
  }
  Painter.restore();
}

}  // namespace

// Fills lines greedily, word by word, and treats each line feed as a forced break. An empty
// paragraph still gives a line, so "A\n\nB" has three lines and an empty text has one empty line.
// MaxLines of 0 or less means no limit.
QStringList WrapCaption(const QFont& Font, const QString& Text, int Width, int MaxLines) {
  const QFontMetrics fm(Font);
  QStringList lines;
  // The words that did not fit, per line, for the ellipsis of the last line.
  QStringList rests;
  const QStringList paragraphs = Text.split(QLatin1Char('\n'));
  for (const QString& paragraph : paragraphs) {
    const QStringList words = paragraph.split(QLatin1Char(' '), Qt::SkipEmptyParts);
    QString line;
    for (const QString& word : words) {
      const QString joined = line.isEmpty() ? word : line + QLatin1Char(' ') + word;
      // The first word of a line is accepted even when it is too wide; it then stands alone and is
      // cut further down. Without the isEmpty test an empty line would be put before it.
      if (fm.horizontalAdvance(joined) <= Width || line.isEmpty()) {
        line = joined;
        continue;
      }
      lines << line;
      line = word;
    }
    lines << line;
  }
  for (QString& line : lines)
    if (fm.horizontalAdvance(line) > Width) line = fm.elidedText(line, Qt::ElideRight, std::max(Width, 0));
  if (MaxLines > 0 && lines.size() > MaxLines) {
    QString last = lines[MaxLines - 1];
    // The surplus lines are joined to the last permitted one, so that the cut falls where the
    // width ends and not at the old word break.
    for (qsizetype i = MaxLines; i < lines.size(); ++i) last += QLatin1Char(' ') + lines[i];
    lines.resize(MaxLines);
    // Text is left over: the last line that fits ends with the ellipsis.
    const QString ellipsis(QChar(0x2026));
    QString cut = fm.elidedText(last, Qt::ElideRight, std::max(Width, 0));
    // elidedText leaves a text that fits unchanged. "A\nB" with one line allowed becomes "A B",
    // which may fit; the added ellipses keep the mark that the text did not fit its lines.
    if (!cut.endsWith(ellipsis)) cut = fm.elidedText(last + ellipsis + ellipsis, Qt::ElideRight, std::max(Width, 0));
    lines.back() = cut;
  }
  return lines;
}

// ---- TBitmap32List

TBitmap32List::~TBitmap32List() { Clear(); }

TBitmap32* TBitmap32List::Bitmap(int Index) const noexcept {
  return Index >= 0 && Index < Count() ? FItems[static_cast<size_t>(Index)] : nullptr;
}

int TBitmap32List::Add(TBitmap32* Bitmap) {
  FItems.push_back(Bitmap);
  return Count() - 1;
}

void TBitmap32List::Clear() {
  for (TBitmap32*& b : FItems) FreeBitmap(b);
  FItems.clear();
}

// ---- TPaintBox32Button

TPaintBox32Button::TPaintBox32Button(QWidget* Parent) : QWidget(Parent) {
  resize(40, 40);
  // The button paints every pixel from its own picture.
  setAttribute(Qt::WA_OpaquePaintEvent);
  setAttribute(Qt::WA_NoSystemBackground);
  // With this attribute Qt repaints the widget when the mouse enters or leaves it.
  setAttribute(Qt::WA_Hover);
}

// The button leaves its list first, as the list would otherwise keep a pointer to a destroyed
// button. The image lists and the paint box are not freed here; only the two bitmaps belong to the
// button.
TPaintBox32Button::~TPaintBox32Button() {
  if (FParentList) FParentList->Remove(this);
  FreeBitmap(FBackground);
  FreeBitmap(FPicture);
}

// Despite the field names a larger value means more opaque: PaintPicture passes it on as the
// image's master alpha. Disabled wins over hot, as a button can be disabled while the mouse is on
// it.
uint8_t TPaintBox32Button::GetMasterAlpha() const {
  if (!isEnabled()) return FDisabledImagesTransparency;
  if (FHot) return FHotImagesTransparency;
  return FImagesTransparency;
}

void TPaintBox32Button::SetGlobalMasterAlpha(uint8_t Alpha) {
  FDisabledImagesTransparency = Alpha;
  FHotImagesTransparency = Alpha;
  FImagesTransparency = Alpha;
  Invalidate();
}

// An index outside the image list is allowed; the button is then painted without an image.
void TPaintBox32Button::SetImageIndex(int Value) {
  FImageIndex = Value;
  Invalidate();
}

void TPaintBox32Button::SetCaption(const std::string& Value) {
  if (Value == FCaption) return;
  FCaption = Value;
  Invalidate();
}

void TPaintBox32Button::SetFontColor(TColor32 Value) {
  if (Value == FFontColor) return;
  FFontColor = Value;
  Invalidate();
}

void TPaintBox32Button::SetImagesTransparency(uint8_t Value) {
  if (Value == FImagesTransparency) return;
  FImagesTransparency = Value;
  Invalidate();
}

// Changes this button alone and raises no event. The rules of a group are kept by ToggleDown and
// the list, not here.
void TPaintBox32Button::SetDown(bool Value) {
  if (Value == FDown) return;
  FDown = Value;
  Invalidate();
}

void TPaintBox32Button::SetBackgroundColor(TColor32 Value) {
  if (Value == FBackgroundColor) return;
  FBackgroundColor = Value;
  Invalidate();
}

void TPaintBox32Button::SetBorderColor(TColor32 Value) {
  if (Value == FBorderColor) return;
  FBorderColor = Value;
  Invalidate();
}

// The handler is called on each enter, even if the button is already hot, whereas DoMouseLeave
// calls its handler only when the button was hot.
void TPaintBox32Button::DoMouseEnter() {
  if (!FHot) {
    FHot = true;
    Invalidate();
  }
  if (OnMouseEnter) OnMouseEnter(this);
}

void TPaintBox32Button::DoMouseLeave() {
  if (FHot) {
    FHot = false;
    Invalidate();
    if (OnMouseLeave) OnMouseLeave(this);
  }
  // Leaving drops a pending mouse press, so a later release does not count as a click.
  FTempDown = false;
}

void TPaintBox32Button::MouseDown(Qt::MouseButton Button) {
  if (Button == Qt::LeftButton && !FTempDown) {
    FTempDown = true;
    Invalidate();
  }
}

// Matters for a release outside the button. After a click, Click has already cleared FTempDown and
// nothing happens here.
void TPaintBox32Button::MouseUp(Qt::MouseButton Button) {
  if (Button == Qt::LeftButton && FTempDown) {
    FTempDown = false;
    Invalidate();
    Repaint();
  }
}

// The new state is set, and a button that comes up is repainted at once, before OnClick runs, so a
// slow handler does not leave it looking pressed. A button that stays down keeps the same pressed
// look and needs no immediate repaint. The handler must not delete the button directly, since
// mouseReleaseEvent goes on using it.
void TPaintBox32Button::Click() {
  ToggleDown();
  if (FTempDown) {
    FTempDown = false;
    if (!FDown) {
      Invalidate();
      Repaint();
    }
  }
  if (OnClick) OnClick(this);
}

// A group index of 0 or less marks a plain push button. With a list the decision is the list's: a
// click on the only down button of a group leaves it down unless AllowAllUp is set.
void TPaintBox32Button::ToggleDown() {
  if (FGroupIndex <= 0) return;
  if (!FParentList)
    SetDown(!FDown);
  else if (FDown)
    FParentList->ButtonUp(this);
  else
    FParentList->ButtonDown(this);
}

void TPaintBox32Button::GetButtonBackground() {
  // With neither source no bitmap is created, and PaintPicture and paintEvent then stop early and
  // draw nothing.
  if (!FPaintBox && !OnGetBackground) return;
  if (!FBackground) FBackground = New<TBitmap32>();
  FBackground->SetSize(width(), height());
  // A handler takes precedence over the paint box and must fill the bitmap, which already has the
  // button's size. Its exceptions are not caught here.
  if (OnGetBackground) {
    OnGetBackground(this, FBackground);
    return;
  }
  try {
    TBitmap32* buffer = FPaintBox->Buffer();
    if (!buffer || buffer->Empty()) return;
    // The button's rectangle in the paint box's client coordinates, within its buffer.
    const QPoint origin = FPaintBox->mapFromGlobal(mapToGlobal(QPoint(0, 0)));
    // Going through global coordinates makes this work even when the button and the paint box have
    // different parents.
    const TRect mine{origin.x(), origin.y(), origin.x() + width(), origin.y() + height()};
    const TRect bounds = buffer->BoundsRect();
    // Only the overlap with the buffer may be read. A button 40 wide at x = -5 over a buffer 100
    // wide gives columns 0 to 35 (exclusive), written from column 0 - (-5) = 5 of the background.
    const TRect part{std::max(mine.Left, bounds.Left), std::max(mine.Top, bounds.Top),
                     std::min(mine.Right, bounds.Right), std::min(mine.Bottom, bounds.Bottom)};
    if (part.IsEmpty()) return;
    for (int y = part.Top; y < part.Bottom; ++y)
      std::copy_n(buffer->GetPixelPtr(part.Left, y), part.Width(),
                  FBackground->GetPixelPtr(part.Left - mine.Left, y - mine.Top));
  } catch (const std::exception&) {
    // No background this time.
  }
}

void TPaintBox32Button::PaintPicture() {
  GetButtonBackground();
  if (!FBackground || FBackground->Empty()) return;
  if (!FPicture) FPicture = New<TBitmap32Imp>();
  TBitmap32* pic = FPicture;
  pic->Assign(FBackground);
  pic->SetDrawMode(dmOpaque);
  const int w = pic->GetWidth(), h = pic->GetHeight();

  const QString caption = QString::fromStdString(FCaption);
  const QFontMetrics fm(font());
  // The caption's room lies inside the frame with a pixel to spare beside its halo, in every state.
  const int captionWidth = CaptionWidth(w);
  int captionHeight = 0;
  // Counts the lines without a limit; the height only serves to centre image and caption together.
  // The lines really drawn are wrapped again below, with the limit.
  if (!caption.isEmpty()) captionHeight = int(WrapCaption(font(), caption, captionWidth, 0).size()) * fm.lineSpacing();

  // The state's images, caption colour and image alpha.
  TBitmap32List* images = FImages;
  TColor32 textColor = FFontColor;
  // -1 means that the state sets no alpha of its own; GetMasterAlpha is asked instead.
  int alpha = -1;
  const bool enabled = isEnabled();
  auto HotLook = [&] {
    pic->FillRectTS(1, 1, w - 1, h - 1, FHotBackgroundColor);
    pic->FrameRectTS(0, 0, w, h, FHotBorderColor);
  };
  if (!enabled) {
    textColor = FDisabledFontColor;
    if (FDisabledImagesTransparency != 0) alpha = FDisabledImagesTransparency;
    if (FDisabledImages) images = FDisabledImages;
  } else if (FHot && FPaintHotState) {
    textColor = FHotFontColor;
    if (FHotImagesTransparency != 0) alpha = FHotImagesTransparency;
    if (FHotImages) images = FHotImages;
    // A button that is down gets the hot look in the pressed step below, so it is left out here to
    // avoid applying it twice.
    if (!FDown) HotLook();
  } else {
    pic->FillRectTS(1, 1, w - 1, h - 1, FBackgroundColor);
    pic->FrameRectTS(0, 0, w, h, FBorderColor);
    if (FImagesTransparency != 0) alpha = FImagesTransparency;
  }
  int d = 0;
  if ((FDown || FTempDown) && FPaintHotState) {
    d = FDownOffset;
    HotLook();
  }
  int y = d;
  // A screen with more than one pixel per unit gets the image and the caption at its own pixels
  // (paintEvent): the picture holds the rest.
  const bool fine = devicePixelRatioF() > 1.0;
  // Starts empty on each paint, so that no image or caption of an earlier state is drawn again.
  FFine = TFineLayer{};
  FFine.Active = fine;

  if (TBitmap32* image = images ? images->Bitmap(FImageIndex) : nullptr) {
    Owned<TBitmap32> grey;
    TBitmap32* source = image;
    // The grey version is a separate bitmap, because the image belongs to a list that other
    // buttons may share. The draw and combine modes are carried over so that it blends like the
    // original.
    if (!enabled && FGrayedDisabledImages) {
      grey.Reset(New<TBitmap32>());
      ColorToGrayscale(grey.get(), image, true);
      grey->SetDrawMode(image->GetDrawMode());
      grey->SetCombineMode(image->GetCombineMode());
      source = grey.get();
    }
    // The alpha is set on the list's own bitmap for this one drawing and put back afterwards, or
    // other users of the bitmap would inherit it.
    const uint32_t oldAlpha = source->GetMasterAlpha();
    source->SetMasterAlpha(alpha >= 0 ? uint32_t(alpha) : GetMasterAlpha());
    int x;
    if (FCenter) {
      // Image and caption are centred as one block. With h = 60, an image 24 high and a caption of
      // 16, y is (60 - 24 - 16) / 2 = 10 and the caption starts at 34; a down offset of 3 makes
      // that 13 and 37.
      y = d + (h - source->GetHeight() - captionHeight) / 2;
      x = (w - source->GetWidth()) / 2 + d;
    } else {
      x = (w - source->GetWidth()) / 2 + d + FOffset.Left;
      y = FOffset.Top + d;
    }
    if (fine) {
      // The finer image where there is one, greyed like the plain one; drawn in the plain one's
      // place and size.
      TBitmap32* finer = FFineImages ? FFineImages->Bitmap(FImageIndex) : nullptr;
      Owned<TBitmap32> fineGrey;
      if (finer && !finer->Empty() && source != image) {
        fineGrey.Reset(New<TBitmap32>());
        ColorToGrayscale(fineGrey.get(), finer, true);
        finer = fineGrey.get();
      }
      TBitmap32* drawn = finer && !finer->Empty() ? finer : source;
      // A real copy is needed: paintEvent draws it after this method has returned, when the grey
      // bitmaps are gone.
      FFine.Image = ViewOf(drawn).copy();
      FFine.ImageRect = QRect(x, y, source->GetWidth(), source->GetHeight());
      FFine.ImageOpacity = (alpha >= 0 ? alpha : int(GetMasterAlpha())) / 255.0;
    } else {
      source->DrawTo(pic, x, y);
    }
    source->SetMasterAlpha(oldAlpha);
    y += source->GetHeight();
  }

  if (!caption.isEmpty()) {
    // The room below the image, (0, y, w - 1, h - 1) with right and bottom exclusive; a pressed
    // button moves it by the down offset instead of making it smaller, so that the caption of
    // the selected page wraps and cuts as it does on the other buttons.
    QRect r(QPoint(kCaptionInset, y - d), QPoint(kCaptionInset + captionWidth - 1, h - 2));
    // y already includes d, so the rectangle was built without it and is now moved as a whole.
    // With h = 60, y = 37 and d = 3 it runs from 34 to 58 and is shifted to 37 to 61, keeping its
    // height of 25.
    r.translate(d, d);
    if (!FCenter) r.translate(FOffset.Left, FOffset.Top);
    // The last line needs no leading after it, hence the added leading. With a font height of 10
    // and a leading of 2, two lines need 22 pixels: (22 + 2) / 12 = 2, while 22 / 12 would give 1.
    // At least one line is kept even when there is no room.
    const int maxLines = std::max(1, (r.height() + fm.leading()) / std::max(fm.lineSpacing(), 1));
    const QStringList lines = WrapCaption(font(), caption, r.width(), maxLines);
    FCaptionCut = std::any_of(lines.begin(), lines.end(), [](const QString& L) { return L.endsWith(QChar(0x2026)); });
    if (fine) {
      FFine.CaptionRect = r;
      FFine.CaptionLines = lines;
      FFine.CaptionColor = CaptionColor(textColor);
      // The picture stays without the caption here, as paintEvent draws it at the screen's
      // resolution.
      return;
    }
    QImage view = ViewOf(pic);
    QPainter painter(&view);
    painter.setFont(font());
    // The black halo: the caption at the eight neighbouring positions, then in its colour.
    static constexpr int kHalo[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}};
    // The halo must come first; drawn later, its black would cover the letters.
    for (const auto& o : kHalo) DrawCaption(painter, r.translated(o[0], o[1]), lines, Qt::black);
    DrawCaption(painter, r, lines, CaptionColor(textColor));
  }
}

bool TPaintBox32Button::event(QEvent* Event) {
  if (Event->type() == QEvent::ToolTip && FCaptionCut) {
    const QString caption = QString::fromStdString(FCaption);
    const QString own = toolTip();
    QToolTip::showText(static_cast<QHelpEvent*>(Event)->globalPos(), own.isEmpty() ? caption : caption + "\n" + own,
                       this);
    // Marks the event as handled, so QWidget does not show the plain tooltip in place of this one.
    return true;
  }
  return QWidget::event(Event);
}

void TPaintBox32Button::paintEvent(QPaintEvent*) {
  PaintPicture();
  if (!FPicture || FPicture->Empty() || !FBackground) return;
  // Copied as it is, without its alpha (see TAlphaTransparentControl).
  const QImage picture = detail::OpaqueScreenImage(FPicture);
  QPainter painter(this);
  // Source mode replaces the pixels. The layers drawn on top need SourceOver again, or their
  // transparent parts would overwrite the picture.
  painter.setCompositionMode(QPainter::CompositionMode_Source);
  painter.drawImage(0, 0, picture);
  if (FFine.Active) {
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    if (!FFine.Image.isNull()) {
      painter.save();
      painter.setRenderHint(QPainter::SmoothPixmapTransform);
      painter.setOpacity(FFine.ImageOpacity);
      painter.drawImage(FFine.ImageRect, FFine.Image);
      painter.restore();
    }
    if (!FFine.CaptionLines.isEmpty()) {
      painter.setFont(font());
      static constexpr int kFineHalo[8][2] = {{-1, -1}, {0, -1}, {1, -1}, {1, 0}, {1, 1}, {0, 1}, {-1, 1}, {-1, 0}};
      for (const auto& o : kFineHalo)
        DrawCaption(painter, FFine.CaptionRect.translated(o[0], o[1]), FFine.CaptionLines, Qt::black);
      DrawCaption(painter, FFine.CaptionRect, FFine.CaptionLines, FFine.CaptionColor);
    }
  }
  if (hasFocus()) {
    painter.setCompositionMode(QPainter::CompositionMode_SourceOver);
    painter.setPen(QPen(CaptionColor(FHotFontColor), 1, Qt::DotLine));
    painter.setBrush(Qt::NoBrush);
    // drawRect with a one-pixel pen covers one pixel more than the given width. On a button 40
    // wide the frame runs from 2 to 37, two pixels from either edge.
    painter.drawRect(rect().adjusted(2, 2, -3, -3));
  }
}

void TPaintBox32Button::keyPressEvent(QKeyEvent* Event) {
  const int key = Event->key();
  // The keypad flag is ignored so that Enter on the number pad works too; with any other modifier
  // the key goes on to QWidget.
  const bool plain = (Event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier;
  if (plain && (key == Qt::Key_Space || key == Qt::Key_Return || key == Qt::Key_Enter) && isEnabled() &&
      (focusPolicy() & Qt::TabFocus)) {
    Event->accept();
    Click();
    return;
  }
  QWidget::keyPressEvent(Event);
}

void TPaintBox32Button::focusInEvent(QFocusEvent* Event) {
  QWidget::focusInEvent(Event);
  Invalidate();
}

void TPaintBox32Button::focusOutEvent(QFocusEvent* Event) {
  QWidget::focusOutEvent(Event);
  Invalidate();
}

void TPaintBox32Button::enterEvent(QEnterEvent* Event) {
  QWidget::enterEvent(Event);
  DoMouseEnter();
}

void TPaintBox32Button::leaveEvent(QEvent* Event) {
  QWidget::leaveEvent(Event);
  DoMouseLeave();
}

void TPaintBox32Button::mousePressEvent(QMouseEvent* Event) {
  MouseDown(Event->button());
  QWidget::mousePressEvent(Event);
}

void TPaintBox32Button::mouseReleaseEvent(QMouseEvent* Event) {
  // A release over the button is a click; the click comes before the release, as the class
  // library has it.
  if (Event->button() == Qt::LeftButton && FTempDown && rect().contains(Event->position().toPoint())) Click();
  // Runs after the click, which needs FTempDown still set to recognise a press that began on this
  // button.
  MouseUp(Event->button());
  QWidget::mouseReleaseEvent(Event);
}

// ---- TPaintBox32ButtonList

TPaintBox32ButtonList::~TPaintBox32ButtonList() {
  // The buttons may outlive the list; without this their destructors would call Remove on a
  // destroyed object.
  for (TPaintBox32Button* b : FItems) b->SetParentList(nullptr);
}

void TPaintBox32ButtonList::Invalidate() {
  for (TPaintBox32Button* b : FItems) b->Invalidate();
}

// Buttons with another group index are left alone, so one list can hold several independent
// groups.
void TPaintBox32ButtonList::ButtonDown(TPaintBox32Button* Button) {
  for (TPaintBox32Button* b : FItems)
    if (b != Button && b->GroupIndex() == Button->GroupIndex()) b->SetDown(false);
  Button->SetDown(true);
}

void TPaintBox32ButtonList::ButtonUp(TPaintBox32Button* Button) {
  if (!Button->AllowAllUp()) {
    bool otherDown = false;
    for (TPaintBox32Button* b : FItems)
      if (b != Button && b->GroupIndex() == Button->GroupIndex() && b->Down()) otherDown = true;
    if (!otherDown) return;  // the last button down of its group stays down
  }
  Button->SetDown(false);
}

// The button should not be in another list at this point: it remembers one list only, and only
// that one is told when it is destroyed.
int TPaintBox32ButtonList::Add(TPaintBox32Button* Button) {
  FItems.push_back(Button);
  Button->SetParentList(this);
  return Count() - 1;
}

void TPaintBox32ButtonList::Insert(int Index, TPaintBox32Button* Button) {
  // The index is clamped to keep the iterator valid: in a list of three, -1 inserts at the front
  // and 99 at the end.
  FItems.insert(FItems.begin() + std::clamp(Index, 0, Count()), Button);
  Button->SetParentList(this);
}

void TPaintBox32ButtonList::Remove(TPaintBox32Button* Button) {
  std::erase(FItems, Button);
  // The back pointer is cleared only if it points here, so a button that has since joined another
  // list keeps that link.
  if (Button->ParentList() == this) Button->SetParentList(nullptr);
}

// ---- loading

Owned<TBitmap32> LoadBitmap32FromResource(TModuleHandle Instance, const std::string& ResName) {
  // Failure of any kind shown here, whether a refused load, an empty picture or a standard
  // exception, gives null, so callers need only one test. The owner object releases the unfinished
  // bitmap.
  try {
    Owned<TBitmap32> b(New<TBitmap32>());
    if (!detail::LoadResourcePicture(b.get(), Instance, ResName, "PNG") || b->Empty()) return {};
    return b;
  } catch (const std::exception&) {
    return {};
  }
}

}  // namespace qb::controls
