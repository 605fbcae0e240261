/*
 * Runs a push button that draws its own glyph and caption on top of the style's button face. For
 * each paint, ContentLayout measures the glyph cell and the caption and lets CalcButtonLayout
 * place them; the picture then comes from the image list or from StatePicture. State pictures are
 * built on first use and kept in two caches, which GlyphChanged empties when a glyph or the cell
 * count changes. SetKind copies one row of the kind table and the shared glyphs into the button,
 * and a click ends in Clicked, which acts on the stored kind, the latch and the modal result.
 */
#include "controls/KelvBitBtn.h"

#include <QApplication>
#include <QBitmap>
#include <QDialog>
#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionButton>

#include <algorithm>
#include <mutex>
#include <span>
#include <string>

#include "controls/SubImageList.h"
#include "core/InterfaceFactory.h"
#include "platform/ResourceStore.h"
#include "streams/services/ProgramFolders.h"

// Declared at global scope on purpose: inside the namespace the same line would name a different
// function.
void qb_resources_qb_controls_RCDATA();

namespace qb::controls {

namespace {

// Indexed directly by TBitBtnKind, so the rows must keep the order of the enum. The captions are
// UTF-8. The literal for bkClose is split after \x9F because the following "e" is a hex digit and
// would otherwise be read as part of the escape.
const TBitBtnKindInfo kKinds[] = {
    {"", mrNone, nullptr, false, false},
    {"OK", mrOk, "BBOK", true, false},
    {"Abbrechen", mrCancel, "BBCANCEL", false, true},
    {"&Hilfe", mrNone, "BBHELP", false, false},
    {"&Ja", mrYes, "BBYES", true, false},
    {"&Nein", mrNo, "BBNO", false, true},
    {"&Schlie\xC3\x9F" "en", mrNone, "BBCLOSE", false, false},
    {"Abbruch", mrAbort, "BBABORT", false, false},
    {"&Wiederholen", mrRetry, "BBRETRY", false, false},
    {"&Ignorieren", mrIgnore, "BBIGNORE", false, false},
    // The kind table gives "all" the modal result 8.
    {"&Alle", 8, "BBALL", false, false},
};

}  // namespace

// Kind is not range-checked; it must be one of the declared enumerators.
const TBitBtnKindInfo& BitBtnKindInfo(TBitBtnKind Kind) { return kKinds[Kind]; }

namespace {

// The kinds' glyphs [0][kind] and the same drawn twice as fine [1][kind], loaded once.
const std::array<std::array<QImage, 11>, 2>& KindGlyphs() {
  // The images are shared by the whole program, and call_once makes a first use from several
  // threads fill them just once.
  static std::once_flag once;
  static std::array<std::array<QImage, 11>, 2> glyphs;
  std::call_once(once, [] {
    qb_resources_qb_controls_RCDATA();
    for (size_t fine = 0; fine < 2; ++fine)
      for (int k = 1; k < 11; ++k) {
        // The loop starts at 1 because the custom row has a null Bitmap, from which no std::string
        // may be built. The custom entries therefore stay null images.
        const std::string name = std::string(kKinds[k].Bitmap) + (fine ? FinePictureSuffix : "");
        std::span<const unsigned char> data;
        // A resource that is not found leaves its image null, which HasFineGlyph later takes as
        // "no fine glyph".
        if (platform::ResourceStore::Instance().Find(0, platform::RT_RCDATA, name, data))
          glyphs[fine][static_cast<size_t>(k)].loadFromData(data.data(), static_cast<int>(data.size()), "PNG");
      }
  });
  return glyphs;
}

}  // namespace

QImage BitBtnKindGlyph(TBitBtnKind Kind) { return KindGlyphs()[0][Kind]; }

QImage BitBtnKindFineGlyph(TBitBtnKind Kind) { return KindGlyphs()[1][Kind]; }

// Works along one axis (width for left/right, height for top/bottom) and centres on the other,
// first relative to the client's corner and then moved by its origin. Example: width 100, glyph
// 16, text 40, Margin -1, Spacing 4, glyph left: Margin = (100 - 16 - 4 - 40 + 1) / 2 = 20, so the
// glyph starts at 20 and the text at 40, ending at 80.
TButtonContentLayout CalcButtonLayout(const QRect& Client, QSize GlyphSize, QSize TextSize, TButtonLayout Layout,
                                      int Margin, int Spacing, Qt::Alignment Alignment) {
  // Right-to-left programs swap the sides of glyph and text; Alignment is not mirrored.
  if (QApplication::layoutDirection() == Qt::RightToLeft) {
    if (Layout == blGlyphLeft) Layout = blGlyphRight;
    else if (Layout == blGlyphRight) Layout = blGlyphLeft;
  }
  const bool horizontal = Layout == blGlyphLeft || Layout == blGlyphRight;
  // A size with either dimension at zero or below counts as absent and is set to 0 x 0, so that it
  // takes no part in the sums.
  const bool hasGlyph = !GlyphSize.isEmpty();
  const bool hasText = !TextSize.isEmpty();
  if (!hasGlyph) GlyphSize = QSize(0, 0);
  if (!hasText) TextSize = QSize(0, 0);
  const QPoint origin = Client.topLeft();
  const QSize size = Client.size();
  QPoint glyph, text;
  // Across the layout direction both are centred.
  if (horizontal) {
    // The + 1 puts an odd leftover pixel before the item: height 22 and glyph 17 leave 5, and the
    // glyph starts at 3.
    glyph.setY((size.height() - GlyphSize.height() + 1) / 2);
    text.setY((size.height() - TextSize.height() + 1) / 2);
  } else {
    glyph.setX((size.width() - GlyphSize.width() + 1) / 2);
    text.setX((size.width() - TextSize.width() + 1) / 2);
  }
  // With one item there is no gap to compute. This also replaces a Spacing of -1, so a single item
  // with Margin -1 is centred instead of placed at a third.
  if (!hasText || !hasGlyph) Spacing = 0;
  const int free = horizontal ? size.width() : size.height();
  const int g = horizontal ? GlyphSize.width() : GlyphSize.height();
  const int t = horizontal ? TextSize.width() : TextSize.height();
  if (Margin == -1) {
    if (Spacing == -1) {
      // Equal space before, between and after: width 90, glyph 16 and text 44 leave 30, so the
      // glyph starts at 10 and the text at 36, ending at 80.
      Margin = (free - g - t) / 3;
      Spacing = Margin;
    } else {
      Margin = (free - g - Spacing - t + 1) / 2;
    }
  } else if (Spacing == -1) {
    // The text is centred in what the fixed margin and the glyph leave: width 100, Margin 4, glyph
    // 16 and text 40 give a gap of 20 on both sides of the text.
    Spacing = (free - Margin - g - t) / 2;
  }
  int glyphAlong = 0, textAlong = 0;
  switch (Layout) {
    case blGlyphLeft:
    case blGlyphTop:
      glyphAlong = Margin;
      textAlong = glyphAlong + g + Spacing;
      break;
    case blGlyphRight:
    case blGlyphBottom:
      // Measured back from the far edge: width 100, Margin 4, glyph 16, Spacing 4 and text 40 put
      // the glyph at 80 and the text at 36.
      glyphAlong = free - Margin - g;
      textAlong = glyphAlong - Spacing - t;
      break;
  }
  if (horizontal) {
    glyph.setX(glyphAlong);
    text.setX(textAlong);
  } else {
    glyph.setY(glyphAlong);
    text.setY(textAlong);
  }
  TButtonContentLayout out{glyph + origin, QRect(text + origin, TextSize)};
  // Glyph and text shift by the same dx, so their gap is kept. Without a caption TextBounds is a
  // null rectangle and the union is just the glyph. If both flags are set, left wins.
  if (Alignment & (Qt::AlignLeft | Qt::AlignRight)) {
    QRect box = out.TextBounds;
    if (hasGlyph) box |= QRect(out.GlyphPos, GlyphSize);
    const int dx = (Alignment & Qt::AlignLeft) ? Client.left() - box.left() : Client.right() - box.right();
    out.GlyphPos.rx() += dx;
    out.TextBounds.translate(dx, 0);
  }
  return out;
}

TKelvBitBtn::TKelvBitBtn(QWidget* Parent) : QPushButton(Parent) {
  setAttribute(Qt::WA_Hover);
  // Connected in the constructor and so run before slots connected later: a dialog's done() has
  // already been called when those see the click.
  connect(this, &QAbstractButton::clicked, this, [this] { Clicked(); });
}

TKelvBitBtn::~TKelvBitBtn() = default;

// A null pixmap in a cache means "not built yet", so clearing the entries makes StatePicture build
// them anew.
void TKelvBitBtn::GlyphChanged() {
  for (QPixmap& p : FStateCache) p = QPixmap();
  for (QPixmap& p : FFineStateCache) p = QPixmap();
  update();
}

// A 64 x 16 picture gives 4 cells, while 80 x 16 would give 5 and is taken as a single one. Call
// SetFineGlyph after this, not before, since the fine glyph is dropped here.
void TKelvBitBtn::SetGlyph(const QImage& Value) {
  FGlyph = Value;
  FFineGlyph = QImage();
  FModifiedGlyph = true;
  if (!Value.isNull() && Value.height() > 0 && Value.width() % Value.height() == 0) {
    const int n = Value.width() / Value.height();
    FNumGlyphs = n < 5 ? n : 1;
  }
  GlyphChanged();
}

void TKelvBitBtn::SetFineGlyph(const QImage& Value) {
  FFineGlyph = Value;
  GlyphChanged();
}

// Compared at the time of use, not when the glyph is set: a 32 x 16 glyph needs a fine one of 64 x
// 32.
bool TKelvBitBtn::HasFineGlyph() const { return !FFineGlyph.isNull() && FFineGlyph.size() == FGlyph.size() * 2; }

void TKelvBitBtn::SetNumGlyphs(int Value) {
  Value = std::clamp(Value, 1, 4);
  if (Value == FNumGlyphs) return;
  FNumGlyphs = Value;
  GlyphChanged();
}

// Not const, because a mismatch is written back: the answer then stays custom even if the
// properties match again later. The caption is not compared, so an OK button with another text is
// still bkOK.
TBitBtnKind TKelvBitBtn::Kind() {
  if (FKind != bkCustom) {
    const TBitBtnKindInfo& k = kKinds[FKind];
    if (isDefault() != k.Default || FCancel != k.Cancel || FModalResult != k.ModalResult || FModifiedGlyph)
      FKind = bkCustom;
  }
  return FKind;
}

void TKelvBitBtn::SetKind(TBitBtnKind Value) {
  if (Value == FKind) return;
  if (Value != bkCustom) {
    const TBitBtnKindInfo& k = kKinds[Value];
    setDefault(k.Default);
    FCancel = k.Cancel;
    setText(QString::fromUtf8(k.Caption));
    FModalResult = k.ModalResult;
    // Stored directly rather than through SetGlyph, which would mark the glyph as set by hand and
    // make Kind() answer custom.
    FGlyph = BitBtnKindGlyph(Value);
    FFineGlyph = BitBtnKindFineGlyph(Value);
    FNumGlyphs = 2;
    FModifiedGlyph = false;
    GlyphChanged();
  }
  // Choosing bkCustom changes just this field; caption, glyph and modal result of the former kind
  // stay.
  FKind = Value;
}

void TKelvBitBtn::SetLayout(TButtonLayout Value) {
  FLayout = Value;
  update();
}

void TKelvBitBtn::SetMargin(int Value) {
  if (Value < -1 || Value == FMargin) return;
  FMargin = Value;
  update();
}

void TKelvBitBtn::SetSpacing(int Value) {
  FSpacing = Value;
  update();
}

void TKelvBitBtn::SetContentAlignment(Qt::Alignment Value) {
  FAlignment = Value;
  update();
}

// The latch is separate from the base class's isDown(); painting treats either as pressed.
void TKelvBitBtn::SetDown(bool Value) {
  if (Value == FDown) return;
  FDown = Value;
  update();
}

void TKelvBitBtn::SetVisibleOnHover(bool Value) {
  FVisibleOnHover = Value;
  update();
}

void TKelvBitBtn::SetImages(TSubImageList* Value) {
  if (FImages == Value) return;
  FImages = Value;
  // A list that goes away is forgotten.
  if (FImages) connect(FImages, &QObject::destroyed, this, [this] { FImages = nullptr; update(); });
  update();
}

void TKelvBitBtn::SetImageIndex(int Value) {
  FImageIndex = Value;
  update();
}

void TKelvBitBtn::Clicked() {
  switch (FKind) {
    case bkHelp: {
      // The search starts at the button itself and ends at the first widget with a non-empty
      // context, whether or not a help service could be created.
      for (QWidget* w = this; w; w = w->parentWidget()) {
        const QString context = w->property("HelpContext").toString();
        if (context.isEmpty()) continue;
        if (Ref<IHelpFile> help = TryCreateInterfaceOf<IHelpFile>())
          help->ShowHelp(static_cast<uintptr_t>(w->winId()), context.toStdString(), "");
        break;
      }
      return;
    }
    // Help and close return before the latch and the modal result, so neither applies to them.
    case bkClose:
      if (QWidget* w = window()) w->close();
      return;
    default:
      break;
  }
  // The latch changes before the dialog is closed, so code that runs on done() sees the new state.
  if (FActAsCheckBtn) SetDown(!FDown);
  if (FModalResult != mrNone)
    if (auto* dialog = qobject_cast<QDialog*>(window())) dialog->done(FModalResult);
}

void TKelvBitBtn::mousePressEvent(QMouseEvent* Event) {
  // Right presses do not reach the base class, so they neither press the button nor lead to
  // clicked. RightClick fires on the press, not on the release.
  if (Event->button() == Qt::RightButton) {
    if (RightClick) RightClick(this);
    return;
  }
  QPushButton::mousePressEvent(Event);
}

void TKelvBitBtn::enterEvent(QEnterEvent* Event) {
  FOnMouse = true;
  // Repainted because the face may depend on the mouse being over the button.
  update();
  QPushButton::enterEvent(Event);
}

void TKelvBitBtn::leaveEvent(QEvent* Event) {
  FOnMouse = false;
  update();
  QPushButton::leaveEvent(Event);
}

void TKelvBitBtn::changeEvent(QEvent* Event) {
  QPushButton::changeEvent(Event);
  if (Event->type() == QEvent::EnabledChange || Event->type() == QEvent::FontChange) update();
}

// The size of one cell in layout units, not pixels of the fine glyph: a 32 x 16 glyph with two
// cells gives 16 x 16. A chosen list image takes precedence, as in paintEvent.
QSize TKelvBitBtn::GlyphSize() const {
  if (FImages && FImageIndex != -1) return FImages->ImageSize();
  if (FGlyph.isNull()) return {};
  return {FGlyph.width() / FNumGlyphs, FGlyph.height()};
}

QPixmap TKelvBitBtn::StatePicture(TButtonState State, bool Fine) {
  if (FGlyph.isNull()) return {};
  // The down picture falls back to the up picture with fewer than three cells.
  if (State == bsDown && FNumGlyphs < 3) State = bsUp;
  Fine = Fine && HasFineGlyph();
  // A reference into the cache, filled at the end. State was remapped above, so a down picture
  // without a cell of its own shares the entry of the up picture.
  QPixmap& cached = (Fine ? FFineStateCache : FStateCache)[State];
  if (!cached.isNull()) return cached;
  // The fine glyph has two pixels per unit: its cells are twice as large, and so is the
  // embossing's step.
  const QImage& glyph = Fine ? FFineGlyph : FGlyph;
  const int scale = Fine ? 2 : 1;
  const QSize cell = GlyphSize() * scale;
  // A state without its own cell uses the first: bsDisabled is 1, so a single-cell glyph takes
  // cell 0 and is embossed below.
  const int index = State < FNumGlyphs ? State : 0;
  // ARGB32 gives every pixel an alpha value, which the background removal and the embossing both
  // need.
  QImage pic = glyph.copy(index * cell.width(), 0, cell.width(), cell.height()).convertToFormat(QImage::Format_ARGB32);
  if (!glyph.hasAlphaChannel()) {
    // Pictures without alpha mark their background by the colour of the bottom-left pixel.
    const QRgb transparent = glyph.pixel(0, glyph.height() - 1);
    for (int y = 0; y < pic.height(); ++y)
      for (int x = 0; x < pic.width(); ++x)
        if (pic.pixel(x, y) == transparent) pic.setPixel(x, y, qRgba(0, 0, 0, 0));
  }
  if (State == bsDisabled && FNumGlyphs < 2) {
    // Embossed: the shape in the highlight colour one unit down-right, in the shadow colour on
    // top of it.
    QImage mask(pic.size(), QImage::Format_ARGB32);
    mask.fill(Qt::transparent);
    // Pixels more than half opaque become solid in the given colour and the rest vanish, so soft
    // edges turn hard.
    auto shape = [&](QColor c) {
      QImage s(pic.size(), QImage::Format_ARGB32);
      for (int y = 0; y < pic.height(); ++y)
        for (int x = 0; x < pic.width(); ++x)
          s.setPixel(x, y, qAlpha(pic.pixel(x, y)) > 127 ? c.rgb() : qRgba(0, 0, 0, 0));
      return s;
    };
    QPainter p(&mask);
    p.drawImage(scale, scale, shape(palette().color(QPalette::Light)));
    p.drawImage(0, 0, shape(palette().color(QPalette::Dark)));
    p.end();
    pic = mask;
  }
  cached = QPixmap::fromImage(pic);
  // Makes a fine cell of 32 pixels measure 16 units, so it fills the same place as the plain one.
  // Set on the cached pixmap, so later calls get it too.
  cached.setDevicePixelRatio(scale);
  return cached;
}

TButtonContentLayout TKelvBitBtn::ContentLayout(bool Pressed) const {
  QRect content = rect().adjusted(EdgeSize + 1, EdgeSize + 1, -(EdgeSize + 1), -(EdgeSize + 1));
  // The side inset is FMargin, or EdgeSize when the margin is computed. With AlignLeft or
  // AlignRight the block is then moved flush to this inset edge, so the margin is not added twice:
  // Margin 4 and AlignLeft start the block at 3 + 4 = 7.
  if (!(FAlignment & Qt::AlignHCenter)) {
    const int m = FMargin == -1 ? EdgeSize : FMargin;
    content.adjust(m, 0, -m, 0);
  }
  // Glyph and caption move one unit right and down together while pressed.
  if (Pressed) content.translate(1, 1);
  const QString caption = text();
  const QSize textSize =
      caption.isEmpty() ? QSize() : fontMetrics().size(Qt::TextShowMnemonic, caption);
  return CalcButtonLayout(content, GlyphSize(), textSize, FLayout, FMargin, FSpacing, FAlignment);
}

void TKelvBitBtn::paintEvent(QPaintEvent*) {
  QPainter p(this);
  const bool pressed = isDown() || FDown;
  const bool hot = FOnMouse || underMouse();
  const bool focusedOrDefault = hasFocus() || isDefault();
  QStyleOptionButton opt;
  initStyleOption(&opt);
  // Text and icon are blanked so that the style draws no content of its own beneath what is
  // painted here.
  opt.text.clear();
  opt.icon = QIcon();
  // The base class does not know the latch, so the sunken look has to be added for it.
  if (pressed) opt.state |= QStyle::State_Sunken;
  if (!FVisibleOnHover || pressed || hot || focusedOrDefault)
    style()->drawControl(QStyle::CE_PushButtonBevel, &opt, &p, this);
  const TButtonContentLayout layout = ContentLayout(pressed);
  // Disabled wins over pressed: a latched button that is disabled shows the disabled picture.
  const TButtonState state = !isEnabled() ? bsDisabled : pressed ? bsDown : bsUp;
  if (FImages && FImageIndex != -1) {
    const QSize s = FImages->ImageSize();
    FImages->Draw(p, FImageIndex, layout.GlyphPos.x(), layout.GlyphPos.y(), s.width(), s.height(), isEnabled());
  } else {
    // On a scaled screen the glyph twice as fine, in the same place and size in units; resampled
    // smoothly where the screen's ratio is not its own.
    const qreal ratio = PainterPixelRatio(p);
    const QPixmap pic = StatePicture(state, ratio > 1);
    if (!pic.isNull()) {
      p.save();
      // At a ratio of 1.5, for example, a 32-pixel cell lands on 24 device pixels and needs
      // smoothing; at exactly 2 it maps pixel for pixel.
      if (pic.devicePixelRatio() > 1 && !qFuzzyCompare(pic.devicePixelRatio(), ratio))
        p.setRenderHint(QPainter::SmoothPixmapTransform);
      p.drawPixmap(layout.GlyphPos, pic);
      p.restore();
    }
  }
  if (!text().isEmpty()) {
    // TextShowMnemonic must match the flag used for measuring in ContentLayout, or the "&" would
    // count in one place and not in the other.
    const int flags = Qt::AlignHCenter | Qt::AlignVCenter | Qt::TextShowMnemonic;
    if (!isEnabled()) {
      p.setPen(palette().color(QPalette::Light));
      // The light copy lies one unit down-right and is drawn first, so the dark text covers it.
      p.drawText(layout.TextBounds.translated(1, 1), flags, text());
      p.setPen(palette().color(QPalette::Dark));
    } else {
      p.setPen(palette().color(QPalette::ButtonText));
    }
    p.drawText(layout.TextBounds, flags, text());
  }
  if (hasFocus()) {
    QStyleOptionFocusRect focus;
    focus.initFrom(this);
    // Taken from the unshifted rectangle, so the focus frame stays still while the content moves
    // on a press.
    focus.rect = rect().adjusted(EdgeSize + 1, EdgeSize + 1, -(EdgeSize + 1), -(EdgeSize + 1));
    style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &p, this);
  }
}

}  // namespace qb::controls
