/*
 * Pushes a wait cursor onto Qt's override stack and pops it on destruction if it pushed one, so
 * nested instances balance.
 */
#include "editor/TemporaryCursor.h"

#include <QCursor>
#include <QGuiApplication>

namespace qb {

TTemporaryCursor::TTemporaryCursor() {
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
    FSet = true;
  }
}

TTemporaryCursor::~TTemporaryCursor() {
  if (FSet && QCoreApplication::instance()) QGuiApplication::restoreOverrideCursor();
}

}  // namespace qb
