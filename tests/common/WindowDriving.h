#pragma once
// Driving the program's windows in the story tests: finding a widget by class or by object name
// (the program's widgets carry no Qt meta-object of their own, so findChild cannot tell their
// classes apart), and real input through the X server's test extension with xdotool while the
// program's events go on.
#include <gtest/gtest.h>

#include <QPoint>
#include <QProcess>
#include <QString>
#include <QStringList>
#include <QWidget>
#include <QtTest/QTest>

namespace qb::test {

// The first widget below Root of class T; null when there is none.
template <class T>
T* FindOfClass(QWidget* Root) {
  for (QWidget* w : Root->findChildren<QWidget*>())
    if (auto* t = dynamic_cast<T*>(w)) return t;
  return nullptr;
}

// The first widget below Root of that object name and class T; a missing one fails the test.
template <class T>
T* FindNamed(QWidget* Root, const char* Name) {
  for (QWidget* w : Root->findChildren<QWidget*>(QString::fromLatin1(Name)))
    if (auto* t = dynamic_cast<T*>(w)) return t;
  ADD_FAILURE() << "no " << Name;
  return nullptr;
}

// Runs xdotool with Arguments while the program's event loop goes on (a drag runs in Qt's own
// loop while the mouse moves); true when it ended well within a minute.
inline bool XDoTool(const QStringList& Arguments) {
  QProcess tool;
  tool.start(QStringLiteral("xdotool"), Arguments);
  if (!tool.waitForStarted(10000)) return false;
  if (!QTest::qWaitFor([&] { return tool.state() == QProcess::NotRunning; }, 60000)) {
    tool.kill();
    return false;
  }
  return tool.exitStatus() == QProcess::NormalExit && tool.exitCode() == 0;
}

// xdotool's arguments for a click of Button at P (screen coordinates) after the mouse rested there.
inline QStringList ClickAt(QPoint P, int Button) {
  return {QStringLiteral("mousemove"), QString::number(P.x()), QString::number(P.y()), QStringLiteral("sleep"),
          QStringLiteral("0.2"),       QStringLiteral("click"),  QString::number(Button)};
}

}  // namespace qb::test
