/*
 * Draws the label's text, its button and its gradient line, and resizes the headed widget when the
 * state toggles. A click in the button square calls OnCollapse or OnExpand and then, with
 * FAutoExpand, SetExpanded; Collapse and Expand change the widget before they call the OnAfter
 * callbacks. With FAutoSaveState and FShowButton set, the stored state is read by Loaded, at the
 * latest before the first show, and written in the destructor. Both find it under a hash of the
 * object names, so the names must be set before Loaded runs and stay the same until destruction.
 */
#include "controls/HeadlineLabel.h"

#include <QFontMetrics>
#include <QLinearGradient>
#include <QMouseEvent>
#include <QPainter>
#include <QPalette>

#include <array>
#include <mutex>
#include <span>
#include <string>

#include "controls/ControlTools.h"
#include "controls/SubImageList.h"
#include "core/Exceptions.h"
#include "core/Logging.h"
#include "platform/Registry.h"
#include "platform/ResourceStore.h"
#include "streams/files/FileSystemTools.h"
#include "streams/services/ApplicationInfo.h"

void qb_resources_qb_controls_RCDATA();

namespace qb::controls {

namespace {

constexpr const char* kStateKey = "HeadlineState";

// The built-in 9 x 9 button pictures: collapsed [0] and expanded [1]; with Fine, the same drawn
// twice as fine (18 x 18 pixels at device pixel ratio 2, so 9 x 9 units as well).
const QImage& BuiltInButton(bool Expanded, bool Fine = false) {
  static std::once_flag once;
  static std::array<QImage, 4> pictures;
  // The pictures are decoded on first use, once for all labels, and the resource function is
  // called before the lookup. One that is not found or does not decode stays a null image, which
  // paintEvent tests for. Index 3 has i % 2 = 1 and is fine, so it is the expanded fine picture,
  // matching the 2 + 1 of the return.
  std::call_once(once, [] {
    qb_resources_qb_controls_RCDATA();
    const char* names[] = {"HeadlineLabelCollapsed", "HeadlineLabelExpanded"};
    for (size_t i = 0; i < 4; ++i) {
      const bool fine = i >= 2;
      const std::string name = std::string(names[i % 2]) + (fine ? FinePictureSuffix : "");
      std::span<const unsigned char> data;
      if (platform::ResourceStore::Instance().Find(0, platform::RT_RCDATA, name, data) &&
          pictures[i].loadFromData(data.data(), static_cast<int>(data.size()), "PNG") && fine)
        pictures[i].setDevicePixelRatio(2);
    }
  });
  return pictures[(Fine ? 2 : 0) + (Expanded ? 1 : 0)];
}

}  // namespace

// The colours are taken from the owner's palette once, here; a later palette change does not reach
// them. The owner's QLabel part already exists, since FHeadline is built after the base class.
TLabelHeadline::TLabelHeadline(THeadlineLabel* Owner)
    : FOwner(Owner),
      FColorFrom(Owner->palette().color(QPalette::Highlight)),
      FColorTo(Owner->palette().color(QPalette::Button)) {}

void TLabelHeadline::Changed() { FOwner->update(); }

THeadlineLabel::THeadlineLabel(QWidget* Parent) : QLabel(Parent), FHeadline(this) {
  SetControlAnchors(this, akLeft | akTop | akRight);
  QFont f = font();
  f.setBold(true);
  setFont(f);
  setAutoFillBackground(false);
}

THeadlineLabel::THeadlineLabel(const QString& Text, QWidget* Parent) : THeadlineLabel(Parent) { setText(Text); }

THeadlineLabel::~THeadlineLabel() {
  try {
    // SaveState called from a destructor is this class's own version, even where a derived class
    // overrides it.
    if (FAutoSaveState && FShowButton) SaveState();
  } catch (...) {
    // A destructor never raises; the state is simply not remembered.
    LogSwallowedException("THeadlineLabel: the expanded state is not saved");
  }
}

// The QPointer turns null when the chosen widget is deleted, and the label then heads its parent
// again.
QWidget* THeadlineLabel::Headed() const { return FExpandableControl ? FExpandableControl.data() : parentWidget(); }

void THeadlineLabel::SetExpanded(bool Value) {
  if (Value == FExpanded) return;
  if (Value) Expand();
  else Collapse();
}

void THeadlineLabel::Collapse() {
  if (!FExpanded) return;
  FExpanded = false;
  if (QWidget* c = Headed()) {
    // The full size is kept before the height shrinks: a widget of 300 x 200 under a label 20 high
    // becomes 300 x 20, and Expand gives it 300 x 200 again.
    FExpandSize = c->size();
    c->setGeometry(c->x(), c->y(), c->width(), height());
    c->update();
  }
  if (OnAfterCollapse) OnAfterCollapse(this);
}

void THeadlineLabel::Expand() {
  if (FExpanded) return;
  FExpanded = true;
  if (QWidget* c = Headed(); c && FExpandSize.isValid()) c->resize(FExpandSize);
  if (OnAfterExpand) OnAfterExpand(this);
}

void THeadlineLabel::SetShowButton(bool Value) {
  if (Value == FShowButton) return;
  FShowButton = Value;
  update();
}

void THeadlineLabel::SetButtonImages(TSubImageList* Value) {
  FButtonImages = Value;
  update();
}

void THeadlineLabel::SetCollapsedImageIndex(int Value) {
  FCollapsedImageIndex = Value;
  update();
}

void THeadlineLabel::SetExpandedImageIndex(int Value) {
  FExpandedImageIndex = Value;
  update();
}

QString THeadlineLabel::QualifiedName() const {
  QString name = objectName();
  // The walk goes upward, so each name found is put in front: a label "Head" in an unnamed frame
  // of "Form" gives "Form.Head".
  for (const QObject* o = parent(); o; o = o->parent()) {
    if (o->objectName().isEmpty()) continue;
    name = name.isEmpty() ? o->objectName() : o->objectName() + '.' + name;
  }
  return name;
}

QString THeadlineLabel::StateValueName() const {
  return QString::fromStdString(MD5HexOfString(QualifiedName().toStdString())) + QStringLiteral(".Expanded");
}

void THeadlineLabel::LoadState() {
  Ref<IApplicationInfo> info = GetApplicationInfoIfAvailable();
  if (!info) return;
  try {
    platform::TRegistry reg(platform::HKEY_CURRENT_USER, platform::KEY_READ);
    if (!reg.OpenKeyReadOnly(info->RegPath() + kStateKey)) return;
    const std::string value = StateValueName().toStdString();
    // Without a stored value the label expands, whereas a missing key or service above leaves it
    // as it is.
    if (!reg.ValueExists(value)) {
      SetExpanded(true);
      return;
    }
    SetExpanded(reg.ReadBool(value));
  } catch (const Exception&) {
    // A value that cannot be read leaves the label as it is.
  }
}

void THeadlineLabel::SaveState() {
  try {
    Ref<IApplicationInfo> info = GetApplicationInfoIfAvailable();
    if (!info) return;
    platform::TRegistry reg(platform::HKEY_CURRENT_USER, platform::KEY_ALL_ACCESS);
    if (!reg.OpenKey(info->RegPath() + kStateKey, true)) return;
    reg.WriteBool(StateValueName().toStdString(), FExpanded);
  } catch (const Exception&) {
    // Not remembering the state is no reason to fail closing a form.
  }
}

void THeadlineLabel::Loaded() {
  FLoaded = true;
  if (FAutoSaveState && FShowButton) LoadState();
}

void THeadlineLabel::showEvent(QShowEvent* Event) {
  // The state is applied before the base class handles the show, and FLoaded keeps later shows
  // from reading it again.
  if (!FLoaded) Loaded();
  QLabel::showEvent(Event);
}

void THeadlineLabel::mousePressEvent(QMouseEvent* Event) {
  QLabel::mousePressEvent(Event);
  if (!FShowButton || !QRect(0, 0, ButtonSize, ButtonSize).contains(Event->position().toPoint())) return;
  // The callbacks run before the toggle and may change the state themselves; the toggle starts
  // from what they left, so a handler that expands or collapses by itself needs FAutoExpand off.
  // The saved value tells whether a repaint is needed.
  const bool before = FExpanded;
  if (FExpanded) {
    if (OnCollapse) OnCollapse(this);
  } else if (OnExpand) {
    OnExpand(this);
  }
  if (FAutoExpand) SetExpanded(!FExpanded);
  if (FExpanded != before) update();
}

void THeadlineLabel::paintEvent(QPaintEvent*) {
  if (!FHeadline.Visible()) return;
  QPainter p(this);
  if (autoFillBackground()) p.fillRect(rect(), palette().color(backgroundRole()));
  QRect r = rect();
  if (FShowButton) r.setLeft(r.left() + ButtonSize);
  int flags = static_cast<int>(alignment() & Qt::AlignHorizontal_Mask) | Qt::AlignTop | Qt::TextExpandTabs;
  if (wordWrap()) flags |= Qt::TextWordWrap;
  const QRect t = p.fontMetrics().boundingRect(r, flags, text());
  QRect drawn = r;
  if (alignment() & Qt::AlignBottom) drawn.translate(0, height() - t.bottom());
  else if (alignment() & Qt::AlignVCenter) drawn.translate(0, (height() - t.bottom()) / 2);
  p.setPen(palette().color(foregroundRole()));
  p.drawText(drawn, flags, text());

  if (FShowButton) {
    if (FButtonImages) {
      const int index = FExpanded ? FExpandedImageIndex : FCollapsedImageIndex;
      if (index != -1) {
        const QSize s = FButtonImages->ImageSize();
        FButtonImages->Draw(p, index, (ButtonSize - s.width()) / 2, (ButtonSize - s.height()) / 2, s.width(),
                            s.height(), isEnabled());
      }
    } else {
      const QImage& pic = BuiltInButton(FExpanded);
      if (!pic.isNull()) {
        const QPoint at((ButtonSize - pic.width()) / 2, (ButtonSize - pic.height()) / 2);
        // On a scaled screen the picture twice as fine, in the same place and size in units;
        // resampled smoothly where the screen's ratio is not its own.
        const qreal ratio = PainterPixelRatio(p);
        const QImage& fine = BuiltInButton(FExpanded, true);
        if (ratio > 1 && !fine.isNull() && fine.deviceIndependentSize() == QSizeF(pic.size())) {
          p.save();
          if (!qFuzzyCompare(fine.devicePixelRatio(), ratio)) p.setRenderHint(QPainter::SmoothPixmapTransform);
          p.drawImage(at, fine);
          p.restore();
        } else {
          p.drawImage(at, pic);
        }
      }
    }
  }

  // The line: under the text (hpBottom) or beside it, vertically centred (hpCenter).
  QRect line = rect();
  if (FHeadline.Position() == hpCenter) {
    line.setTop(t.top() + (t.height() - FHeadline.Height()) / 2 + 2);
    if (alignment() & Qt::AlignRight) line.setRight(t.left() - FHeadline.Indent() - 1);
    else line.setLeft(t.right() + 1 + FHeadline.Indent());
  } else {
    line.setTop(t.bottom() + 1 + FHeadline.Indent());
  }
  line.setHeight(FHeadline.Height());
  // A height of 0, or a text that leaves no room beside it, makes the rectangle empty, and no line
  // is drawn.
  if (line.isEmpty()) return;
  QColor left = FHeadline.ColorTo(), right = FHeadline.ColorFrom();
  left.setAlpha(FHeadline.StartAlpha());
  right.setAlpha(FHeadline.EndAlpha());
  // QRect::right() is the last pixel inside, so right() + 1 is where the line ends. With the
  // default alphas 255 and 0 the line fades out to the right.
  QLinearGradient gradient(line.left(), 0, line.right() + 1, 0);
  gradient.setColorAt(0, left);
  gradient.setColorAt(1, right);
  p.fillRect(line, gradient);
}

}  // namespace qb::controls
