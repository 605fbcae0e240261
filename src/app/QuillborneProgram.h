#pragma once
// The program entry of "quillborne": reads the command line, starts the units, runs the
// start-up sequence and then either the setup starter (switch "-d") or the screen-saver main
// window, whose event loop runs until the window closes; then the after-run queue runs and the
// units are finalised. Tests call it as the program does.
#include <functional>
#include <string>
#include <vector>

#include "core/Units.h"

class QWidget;

namespace qb {

// The program's units: the program's table (with the Qt dispatcher), the editor's dialogs and
// wizard, the player windows, the screen-saver wizard's pages and the shell's units.
std::vector<Unit*> QuillborneUnits();
// The software and GPU player windows' units.
std::vector<Unit*> PlayerWindowUnits();

// Opens the document named on the command line into the editor's document once the main
// window exists, without asking to save the empty show it replaces. A document that cannot be
// read shows its error over Window and leaves the empty show. Answers whether it was adopted.
bool OpenStartDocument(QWidget* Window, const std::string& FileName);

// The whole program; answers the process's exit code.
int RunQuillborne(int argc, char** argv);
// The same; OnMainWindow runs once the main window is shown and its event loop is about to run
// (tests drive the window from there).
int RunQuillborne(int argc, char** argv, const std::function<void(QWidget* MainWindow)>& OnMainWindow);

}  // namespace qb
