#pragma once
// The program's help service (IHelpFile): the help is a contents page of HTML ("the help file",
// by default the application info's HelpFile, which each language names) with its pages in the
// folder of the same name beside it: "Help/Quillborne_de.html" and "Help/Quillborne_de/12000.html"
// for help context 12000, "Help/Quillborne_de/<topic>.html" for a topic. A relative help file is
// taken from the folder "HomeDir" (the program's folder). A context or topic without a page opens
// the contents; a help file that is not there shows a page saying so. The pages open in the
// program's help window (THelpViewer), one for the process, kept above the window that asked and
// opened beside it, on its screen.
#include <QWidget>

#include <cstdint>
#include <string>

#include "core/CountedObjects.h"
#include "core/Exceptions.h"
#include "streams/services/ProgramFolders.h"

namespace qb {
class TKelvWebBrowser;
}

namespace qb::shell {

QB_RESOURCESTRING(SHelpViewerCaption, "Hilfe")
QB_RESOURCESTRING(SHelpFileMissing, "Die Hilfe \"%s\" wurde nicht gefunden.")

// The help file as the service opens it: empty means the application info's HelpFile; a
// relative name is taken from the folder "HomeDir".
std::string ResolveHelpFile(const std::string& HelpFile);
// The page of a help context or topic (Name: "12000", "Suche", "Suche.html") for a resolved help
// file: the file of that name in the help's page folder when it exists, else the help file
// itself. An empty name or "0" is the help file.
std::string HelpPageFor(const std::string& HelpFile, const std::string& Name);

// Where the help window of Size (its frame) opens for a window whose frame is Owner, on a screen
// whose free area is Screen: beside the window, on the right where it fits, else on the left,
// else at the screen's right edge over the window; its top at the window's top; always wholly
// inside Screen (smaller when the screen is smaller).
QRect HelpViewerPlace(const QRect& Owner, const QRect& Screen, QSize Size);

// The help window: a browser on the help's pages. Made on first use, a tool window over the
// window that asked (so that a modal dialog does not lock it), and given to the next owner.
class THelpViewer : public QWidget {
 public:
  // Shows Page (a local file; missing: a page naming HelpFile) for the window Owner (may be nil).
  static THelpViewer* Show(QWidget* Owner, const std::string& Page, const std::string& HelpFile);
  // The window while it exists, else nil.
  static THelpViewer* Current();
  ~THelpViewer() override;
  TKelvWebBrowser* Browser() const noexcept { return FBrowser; }

 private:
  explicit THelpViewer(QWidget* Owner);
  TKelvWebBrowser* FBrowser = nullptr;  // owned
};

class THelpFile : public Implements<TInterfacedObject, IHelpFile> {
  QB_CLASS(THelpFile, TInterfacedObject)
 public:
  void ShowHelp(uintptr_t Handle, const std::string& HelpContext, const std::string& HelpFile) override;
  void ShowHelpTopic(uintptr_t Handle, const std::string& TopicID, const std::string& HelpFile) override;
};

}  // namespace qb::shell
