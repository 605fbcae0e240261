#pragma once
// The running editor as the rest of the program sees it: the object that owns the open
// document and its controller. The services of the whole editor are registered under its
// class key; a descendant class has its own key and its own services.
#include <string>

#include "core/NotificationBroker.h"
#include "core/Units.h"
#include "editor/EditorIntf.h"
#include "streams/plugins/EditorServices.h"

namespace qb {

class TSlideShowMainApplication : public Implements<TInterfacedObject, IMainApplication, IClassKey> {
  QB_CLASS(TSlideShowMainApplication, TInterfacedObject)
 public:
  // Makes a document, then its controller, then the application's broker.
  TSlideShowMainApplication();
  ~TSlideShowMainApplication() override;

  // The class key of the object's class.
  std::string ClassKey() override;
  Ref<IInterface> GetDocument() override { return Ref<IInterface>(FDocument); }
  Ref<IDocumentController> GetDocumentController() override { return Ref<IDocumentController>(FDocumentController); }
  Ref<ISlideShowDocument> Document() const { return FDocument; }
  Ref<ISlideShowDocumentController> DocumentController() const { return FDocumentController; }
  // The application object's own broker (nothing in the program sends on it).
  Ref<INotificationBroker> GetNotificationBroker() const { return FNotificationBroker; }

 private:
  Ref<ISlideShowDocument> FDocument;
  Ref<ISlideShowDocumentController> FDocumentController;
  Ref<INotificationBroker> FNotificationBroker;
};

// The player catalog window's own main application: its own class key and services.
class TSlideShowPlayerCatalogMainApplication : public TSlideShowMainApplication {
  QB_CLASS(TSlideShowPlayerCatalogMainApplication, TSlideShowMainApplication)
};

// Installs the maker of the editor's main application (a TSlideShowMainApplication), which
// the main-application unit begins after start-up; the finalisation removes it.
extern Unit SlideShowMainApplicationUnit;

}  // namespace qb
