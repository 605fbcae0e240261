/*
 * Builds the editor's document first and a controller on top of it, releases them in the reverse
 * order, and registers a maker function so that the program can create the application object
 * without naming its class.
 */
#include "editor/SlideShowMainApplication.h"

#include "editor/ClassKeys.h"
#include "editor/SlideShowDocumentController.h"
#include "editor/SlideShowDocumentImp.h"

namespace qb {

TSlideShowMainApplication::TSlideShowMainApplication() {
  // The concrete reference stays in a local because the controller takes the document as
  // IDocument*, while FDocument keeps only the ISlideShowDocument side of it.
  Ref<TSlideShowDocument> document(New<TSlideShowDocument>());
  FDocument = Ref<ISlideShowDocument>(document.get());
  FDocumentController =
      Ref<ISlideShowDocumentController>(New<TSlideShowDocumentController>(static_cast<IDocument*>(document.get())));
  FNotificationBroker = NewNotificationBroker();
}

TSlideShowMainApplication::~TSlideShowMainApplication() {
  // The controller unsubscribes from the document before the document goes.
  FDocumentController = nullptr;
  FDocument = nullptr;
}

std::string TSlideShowMainApplication::ClassKey() { return GetObjectClassKey(*this); }

Unit SlideShowMainApplicationUnit{"SlideShowMainApplication",
                                  [] {
                                    SetMainApplicationMaker([] {
                                      return Ref<IMainApplication>(New<TSlideShowMainApplication>());
                                    });
                                  },
                                  [] { SetMainApplicationMaker(nullptr); }};

}  // namespace qb
