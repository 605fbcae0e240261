#pragma once
// The top-level widgets as guarded pointers, for the window tests: a walk over them that runs
// events (a screenshot, a wait, a dialog answered or closed) may see the ones after it deleted
// meanwhile, which a plain list would hand on dangling. A deleted widget's pointer reads null.
#include <QApplication>
#include <QPointer>
#include <QWidget>
#include <vector>

namespace qb::test {

inline std::vector<QPointer<QWidget>> LiveTopLevelWidgets() {
  std::vector<QPointer<QWidget>> widgets;
  for (QWidget* w : QApplication::topLevelWidgets()) widgets.emplace_back(w);
  return widgets;
}

// The first visible top-level widget of class T (null when there is none), to be used before the
// next event is run or kept as a QPointer.
template <class T>
T* VisibleTopLevel() {
  for (const QPointer<QWidget>& w : LiveTopLevelWidgets())
    if (auto* t = dynamic_cast<T*>(w.data()); t && t->isVisible()) return t;
  return nullptr;
}

}  // namespace qb::test
