/*
 * Keeps a registry of page classes by name and provides the base widget for such pages. One mutex
 * guards the registry's map. A page reports edits and requests for another page through its
 * callbacks, and does nothing when they are unset.
 */
#include "controls/OutlookAppFrame.h"

#include <QImage>
#include <QResizeEvent>

#include <algorithm>
#include <map>
#include <memory>
#include <mutex>


namespace qb::controls {

namespace {

struct TFrameClasses {
  std::mutex Lock;
  std::map<std::string, std::unique_ptr<TOutlookAppFrameClass>> Items;  // key upper case
};

TFrameClasses& FrameClasses() {
  // Created on first use, so registration works even during static initialisation.
  static TFrameClasses classes;
  return classes;
}

std::string KeyOf(std::string_view Name) {
  std::string key(Name);
  // Only ASCII letters are folded, so lookups ignore case independently of the locale.
  for (char& ch : key)
    if (ch >= 'a' && ch <= 'z') ch = static_cast<char>(ch - 'a' + 'A');
  return key;
}

}  // namespace

void RegisterOutlookAppFrameClass(TOutlookAppFrameClass Class) {
  TFrameClasses& c = FrameClasses();
  std::lock_guard lock(c.Lock);
  // Taken before Class is moved from. An existing entry under this key is replaced.
  std::string key = KeyOf(Class.Name);
  c.Items[key] = std::make_unique<TOutlookAppFrameClass>(std::move(Class));
}

void UnregisterOutlookAppFrameClass(std::string_view Name) {
  TFrameClasses& c = FrameClasses();
  std::lock_guard lock(c.Lock);
  c.Items.erase(KeyOf(Name));
}

// The pointer is valid until that name is registered again or unregistered.
const TOutlookAppFrameClass* FindOutlookAppFrameClass(std::string_view Name) {
  TFrameClasses& c = FrameClasses();
  std::lock_guard lock(c.Lock);
  auto it = c.Items.find(KeyOf(Name));
  return it == c.Items.end() ? nullptr : it->second.get();
}

TBaseOutlookAppFrame::TBaseOutlookAppFrame(QWidget* Parent) : QWidget(Parent) {
  // The page paints its own background and shows hints.
  setAutoFillBackground(true);
  setAttribute(Qt::WA_AlwaysShowToolTips, true);
}

TBaseOutlookAppFrame::~TBaseOutlookAppFrame() = default;

void TBaseOutlookAppFrame::SetBackgroundImage(const QImage& Image) {
  FBackgroundImage = Image.isNull() ? nullptr : std::make_unique<QImage>(Image);
}

void TBaseOutlookAppFrame::Changed() {
  if (OnChanged) OnChanged(this);
}

void TBaseOutlookAppFrame::SwitchToFrame(const std::string& FrameClass) {
  if (OnSwitchFrame) OnSwitchFrame(this, FrameClass);
}

void TBaseOutlookAppFrame::resizeEvent(QResizeEvent* Event) {
  QWidget::resizeEvent(Event);
  // A limited page keeps within its maximum size.
  const int w = MaxWidth >= 0 ? std::min(width(), int(MaxWidth)) : width();
  const int h = MaxHeight >= 0 ? std::min(height(), int(MaxHeight)) : height();
  if (w != width() || h != height()) resize(w, h);
}

}  // namespace qb::controls
