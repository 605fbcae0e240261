#pragma once
// The running editor as parts outside the editor see it: the main application with its open
// document and document controller, and the main-application access, a stack of main
// applications whose most recently begun entry is the current one. The editor begins its main
// application at start-up and ends it after the message loop; a window that acts as an
// application of its own while it is open begins its own and ends it when it closes.
//
// The editor's interfaces are declared here with the operations code below the editor uses;
// the editor's classes implement them. They sit beside the tree because the document hands out
// its slideshow as a tree.
#include <cstdint>
#include <functional>
#include <mutex>

#include "core/ChangeNotificationAggregator.h"
#include "core/InterfaceFactory.h"
#include "core/InterfaceLists.h"
#include "core/NotificationBroker.h"
#include "core/Units.h"
#include "streams/tree/PathIntf.h"
#include "streams/tree/TreeIntf.h"

namespace qb {

// An object with a notification broker of its own and an update bracket over it.
struct INotificationProvider : IInterface {
  QB_INTERFACE(INotificationProvider, IInterface, "{2C0E765D-E378-4E6E-96DD-375981296AB2}")
  virtual Ref<INotificationBroker> GetNotificationBroker() = 0;
  // Open and close an update bracket of the object's notifications.
  virtual void BeginUpdate(TChangeNotificationFlag NotificationMode) = 0;
  virtual void EndUpdate() = 0;
};

// An open document.
struct IDocument : INotificationProvider {
  QB_INTERFACE(IDocument, INotificationProvider, "{ABC272A5-A717-4DF2-A47D-D07D316DF748}")
};

// The open slideshow document.
struct ISlideShowDocument : IDocument {
  QB_INTERFACE(ISlideShowDocument, IDocument, "{6A6CB0C7-8229-416A-900C-2C16AEC8F0BA}")
  // The document's slideshow, which answers ISlideShow and ITree.
  virtual Ref<IInterface> GetSlideShow() = 0;
  // Installs another slideshow instance (it must answer ISlideShow).
  virtual void SetSlideShow(IInterface* Value) = 0;
  // Replaces the slideshow by a new empty one with the user's default settings.
  virtual void DocumentNew() = 0;
  // Loads Filename into a new slideshow, handed back in LoadedSlideShow also when the document
  // does not adopt it; answers the load result of document/SlideShow.h (bit n = element n).
  virtual uint8_t DocumentOpen(const std::string& Filename, Ref<IInterface>& LoadedSlideShow) = 0;
  // Saves the slideshow under Filename; false (and nothing changed) on failure.
  virtual bool DocumentSave(const std::string& Filename) = 0;
};

// How SetSelectedItems takes the items: bit n = element n.
enum TSetSelectedItemFlag : uint8_t { sifAddToSelection, sifWithChildren };
using TSetSelectedItemsFlags = uint8_t;

// The controller of the open document (the editor's ISlideShowDocumentController answers
// the same operations).
struct IDocumentController : INotificationProvider {
  QB_INTERFACE(IDocumentController, INotificationProvider, "{3E71A0D0-6203-4BC6-A41A-05006C646AD3}")
  virtual Ref<IDocument> GetDocument() = 0;
  virtual void SetActiveViewController(IInterface* Value) = 0;
  virtual Ref<IInterface> GetActiveViewController() = 0;
  // A view controller reports a change of its own state (Sender: that view controller).
  virtual void NotifySelectionChanged(IInterface* Sender) = 0;
  virtual void NotifyFocusedObjectChanged(IInterface* Sender) = 0;
  virtual void NotifyExpandedChanged(IInterface* SlideShowObject, IInterface* Sender) = 0;
  virtual void NotifyGoto(IPath* Path, IInterface* Sender) = 0;
  virtual void AdviseViewController(IInterface* Controller) = 0;
  virtual void UnadviseViewController(IInterface* Controller) = 0;
  // Every advised view controller re-reads the document.
  virtual void NotifyStateChange() = 0;
};

// The selection of a document controller (or of a view's controller).
struct IItemSelection : IInterface {
  QB_INTERFACE(IItemSelection, IInterface, "{9F4E644E-D2B0-47EA-9D3C-5078CB3F28FB}")
  virtual int32_t GetSelectedCount() = 0;
  // The selected item after Item (nil: the first); nil after the last or for an item that is
  // not selected.
  virtual Ref<IInterface> GetNextSelected(IInterface* Item) = 0;
  // The selected items in selection order.
  virtual Ref<IInterfaceList<IInterface>> GetSelectedItems() = 0;
  virtual bool IsSelected(IInterface* vItem) = 0;
  virtual Ref<IInterface> GetFocused() = 0;
  virtual void SetSelectedItems(IInterfaceList<IInterface>* Items, TSetSelectedItemsFlags Flags) = 0;
  virtual void SetFocused(IInterface* Item) = 0;
};

// The editor's main application.
struct IMainApplication : IInterface {
  QB_INTERFACE(IMainApplication, IInterface, "{ED5F1EA5-C590-477E-A73D-D89BC0B4BB58}")
  // The open document (it answers ISlideShowDocument).
  virtual Ref<IInterface> GetDocument() = 0;
  virtual Ref<IDocumentController> GetDocumentController() = 0;
};

// Answered by a main application that wraps or leads to other main applications (none of the
// program's own; external modules may supply one). The object that answers it is the link: when
// the link answers the plain IInterfaceList its items are the main applications it leads to,
// otherwise, when it answers IMainApplication, it leads to that main application.
struct IMainApplicationLink : IInterface {
  QB_INTERFACE(IMainApplicationLink, IInterface, "{6A0D52A5-0C51-4DB5-ABC2-A4C71AC34D9E}")
  // The object the link leads to (an object or a plain interface list of objects); the access
  // service itself asks the link object, not this.
  virtual Ref<IInterface> GetLinkedObject() = 0;
  // Called when the link's main application is begun on top of Previous.
  virtual void LinkPrevious(IMainApplication* Previous) = 0;
  // The main application given to LinkPrevious; nil when there was none or after Unlink (for
  // the link's own use; the access service does not ask).
  virtual Ref<IMainApplication> GetPrevious() = 0;
  // Called when the link's main application is ended.
  virtual void Unlink() = 0;
};

struct IMainApplicationAccess : IInterface {
  QB_INTERFACE(IMainApplicationAccess, IInterface, "{7EEF3317-D0F3-444A-91B0-E58F85FC08BA}")
  // Makes MainApp the current main application (the previous one stays below it). A nil
  // MainApp is refused with false.
  virtual bool BeginMainApplication(IMainApplication* MainApp) = 0;
  // Removes the current main application; false when there is none.
  virtual bool EndMainApplication() = 0;
  // Searches the current main application and what it leads to for the first object that
  // answers ID and hands out its interface Intf (an added reference, or nil). False when
  // nothing answers ID, or the object that does lacks Intf.
  virtual bool GetMainApplication(const Guid& ID, const Guid& Intf, void** MainApplication) = 0;
};

class TMainApplicationAccess : public Implements<TInterfacedObject, IMainApplicationAccess> {
  QB_CLASS(TMainApplicationAccess, TInterfacedObject)
 public:
  TMainApplicationAccess();

  bool BeginMainApplication(IMainApplication* MainApp) override;
  bool EndMainApplication() override;
  bool GetMainApplication(const Guid& ID, const Guid& Intf, void** MainApplication) override;

  int32_t Count();

 private:
  // Index 0 is the current main application.
  Ref<IInterfaceList<IMainApplication>> FMainApplicationStack;
  std::recursive_mutex FLock;
};

// The access service of the main program; nil when none is registered.
Ref<IMainApplicationAccess> GetMainApplicationAccess();
inline void GetMainApplicationAccess(Ref<IMainApplicationAccess>& out) { out = GetMainApplicationAccess(); }
// Begins MainApp on the access service. Raises the interface factory's "Interface konnte
// nicht erstellt werden." when no access service is registered.
bool BeginMainApplication(IMainApplication* MainApp);
// False when no access service is registered, else the service's EndMainApplication.
bool EndMainApplication();
// The current main application, or what it leads to, that answers ID; nil when none does or
// no access service is registered.
Ref<IMainApplication> GetMainApplicationAs(const Guid& ID);
inline void GetMainApplicationAs(const Guid& ID, Ref<IMainApplication>& out) { out = GetMainApplicationAs(ID); }
// The current main application, or nil.
Ref<IMainApplication> GetMainApplication();
inline void GetMainApplication(Ref<IMainApplication>& out) { out = GetMainApplication(); }

// Makes the editor's main application. The editor installs it while its units are
// initialised; the main-application unit calls it once start-up is complete.
using TMainApplicationMaker = std::function<Ref<IMainApplication>()>;
void SetMainApplicationMaker(TMainApplicationMaker Maker);
// The installed maker; empty when none is installed.
TMainApplicationMaker GetMainApplicationMaker();

// Queues the registration of a TMainApplicationAccess as the singleton of
// IMainApplicationAccess into the after-initialization queue, and its removal into the
// after-run queue.
extern Unit MainApplicationAccessUnit;

}  // namespace qb
