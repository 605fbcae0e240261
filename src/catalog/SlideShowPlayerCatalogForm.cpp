/*
 * Shows a slide show in a modal catalog window and hands back the object from which playback is to
 * start. Showing the window sets up a main application of its own, with document, view manager and
 * views, on top of the current one; closing takes it down again. The catalog view passes selection
 * and focus from its tree to the view controller and back, with FUpdating breaking the loop
 * between the two. The window's actions read selection and focus from the document controller, not
 * from the tree. A small service, created on demand by the interface factory, runs the window for
 * the player.
 */
#include "catalog/SlideShowPlayerCatalogForm.h"

#include <QAction>
#include <QEvent>
#include <QHBoxLayout>
#include <QMainWindow>
#include <QMenuBar>
#include <QStatusBar>
#include <QToolBar>
#include <QHBoxLayout>
#include <QVBoxLayout>
#include <algorithm>

#include "catalog/SearchResults.h"
#include "catalog/SimpleSearch.h"
#include "catalog/SlideShowCatalog.h"
#include "catalog/SlideShowObjectPropertyViews.h"
#include "controls/PromptService.h"
#include "controls/SubImageList.h"
#include "core/InterfaceFactory.h"
#include "core/Plugins.h"
#include "document/SlideShow.h"
#include "editor/ClassKeys.h"
#include "editor/ClipboardServices.h"
#include "editor/DevExpressViewManager.h"
#include "editor/DoubleClickPlugins.h"
#include "editor/SlideShowMainApplication.h"
#include "editor/SlideShowViewManager.h"
#include "editor/ViewFrame.h"
#include "player/StandardSlideShowPlayer.h"
#include "streams/pictures/ImageList.h"
#include "streams/services/ApplicationInfo.h"

namespace qb {

// ---- the view controller

TSlideShowPlayerViewController::TSlideShowPlayerViewController(TSlideShowControlView* AView,
                                                               ISlideShowDocumentController* ADocumentController)
    : TSlideShowViewController(AView, ADocumentController),
      FCatalogKey("C" + (AView ? AView->SelectionFilter() : std::string())) {}

// Extra data sits at the object under the key "C" plus the view's selection filter, so a filter
// "X" gives the key "CX". The key is built once in the constructor, so a filter changed later does
// not move the data. Data found under the key is reused; otherwise new data is attached first and
// then returned, and nil means that attaching failed.
Ref<ISlideShowControlViewExtraData> TSlideShowPlayerViewController::GetViewExtraData(IInterface* Object) {
  const std::string& key = FCatalogKey;
  Ref<ISlideShowControlViewExtraData> data;
  if (GetExtraDataAs(Object, key, data)) return data;
  data = Ref<ISlideShowControlViewExtraData>(New<TSlideShowControlViewExtraData>());
  // Browsing in the catalog never changes what the document saves.
  if (!SetExtraData(Object, key, data.get(), false)) return nullptr;
  return data;
}

// ---- the catalog view

TSlideShowPlayerCatalog::TSlideShowPlayerCatalog(QWidget* Owner) : TSlideShowTreeControlView(Owner) {
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  FCatalog = new TSlideShowCatalog(this);
  FCatalog->ReadOnly = true;
  FCatalog->BlockContextMenu = true;
  layout->addWidget(FCatalog);
  // Both tree events go to the same handler, which reports selection and focus together, so it
  // does not matter which of the two the tree raises first.
  FCatalog->OnSelectionChanged = [this](TVirtualTreeData*) { CatalogSelectionChanged(); };
  FCatalog->OnFocusChanged = [this](TVirtualTreeData*) { CatalogSelectionChanged(); };
  // The filter lets this view see the tree's double clicks before the tree handles them (see
  // eventFilter).
  FCatalog->installEventFilter(this);
}

// The tree is a child widget and is deleted only after this body has run. Its handlers capture
// this view, so they are cleared here; otherwise a selection or focus event during the teardown
// would call into a half-destroyed object.
TSlideShowPlayerCatalog::~TSlideShowPlayerCatalog() {
  if (FCatalog) {
    FCatalog->OnSelectionChanged = nullptr;
    FCatalog->OnFocusChanged = nullptr;
    FCatalog->removeEventFilter(this);
  }
}

Ref<ISlideShowViewController> TSlideShowPlayerCatalog::CreateController(ISlideShowDocument*,
                                                                       ISlideShowDocumentController* Controller) {
  return Ref<ISlideShowViewController>(New<TSlideShowPlayerViewController>(this, Controller));
}

// The inherited Init runs first because Reload asks Document() for the show.
void TSlideShowPlayerCatalog::Init(ISlideShowDocument* Document, ISlideShowDocumentController* Controller) {
  TSlideShowTreeControlView::Init(Document, Controller);
  Reload();
}

// Fills the tree from the document's show, or empties it with a null list when there is no show.
// FUpdating is set meanwhile, so that selection and focus events raised by the loading are not
// reported as the user's choice.
void TSlideShowPlayerCatalog::Reload() {
  TSlideShow* show = Document() ? SlideShowOfDocument(Document().get()) : nullptr;
  FUpdating = true;
  FCatalog->FSlideShow = show;
  FCatalog->LoadObjects(show ? show->Objects() : nullptr);
  FUpdating = false;
}

// Tree to controller: user changes are passed on, while changes that Reload, DoChangeSelection or
// DoChangeFocusedObject make themselves are dropped through FUpdating. Without that check a change
// coming from the controller would be sent straight back to it.
void TSlideShowPlayerCatalog::CatalogSelectionChanged() {
  if (FUpdating || !ViewController()) return;
  // The controller reads both from the catalog (the tree answers below).
  NotifySelectionChanged();
  NotifyFocusedObjectChanged();
}

Ref<ISlideShowObject> TSlideShowPlayerCatalog::GetFirstSelected() {
  const std::vector<Ref<ISlideShowObject>> selected = FCatalog->SelectedObjects();
  return selected.empty() ? nullptr : selected.front();
}

// One step of a walk over the selection. With A, B and C selected, nil gives A, A gives B, and C
// gives nil as the end. An object that is not selected also gives nil. The selection is read anew
// at each step, so deselecting the current object during a walk ends it.
Ref<ISlideShowObject> TSlideShowPlayerCatalog::GetNextSelected(ISlideShowObject* SlideShowObject) {
  if (!SlideShowObject) return GetFirstSelected();  // a walk over the selection starts with nil
  const std::vector<Ref<ISlideShowObject>> selected = FCatalog->SelectedObjects();
  auto at = std::find_if(selected.begin(), selected.end(),
                         [&](const Ref<ISlideShowObject>& O) { return SameInterfaceObject(O.get(), SlideShowObject); });
  return at == selected.end() || at + 1 == selected.end() ? nullptr : *(at + 1);
}

Ref<ISlideShowObject> TSlideShowPlayerCatalog::GetLastSelected() {
  const std::vector<Ref<ISlideShowObject>> selected = FCatalog->SelectedObjects();
  return selected.empty() ? nullptr : selected.back();
}

int32_t TSlideShowPlayerCatalog::SelectedCount() { return static_cast<int32_t>(FCatalog->SelectedObjects().size()); }

// An object without a node in the tree counts as not selected; GetExpanded treats it the same way.
bool TSlideShowPlayerCatalog::IsSlideShowObjectSelected(ISlideShowObject* SlideShowObject) {
  TSlideShowCatalogNode* node = SlideShowObject ? FCatalog->FindNode(SlideShowObject) : nullptr;
  return node && FCatalog->GetSelected(node);
}

// The cast gives nil both when the tree has no focused node and when the focused node does not
// stand for a slide show object.
Ref<ISlideShowObject> TSlideShowPlayerCatalog::FocusedNode() {
  auto* focused = dynamic_cast<TSlideShowCatalogNode*>(FCatalog->FocusedNode());
  return focused ? focused->SlideShowObject : nullptr;
}

bool TSlideShowPlayerCatalog::GetExpanded(ISlideShowObject* SlideShowObject) {
  TSlideShowCatalogNode* node = SlideShowObject ? FCatalog->FindNode(SlideShowObject) : nullptr;
  return node && FCatalog->GetExpanded(node);
}

// Controller to tree, the opposite direction of CatalogSelectionChanged: the tree's selection is
// cleared and rebuilt from the controller's list. Objects without a node are skipped, and a
// missing list leaves nothing selected. FUpdating keeps the rebuilding from being reported back as
// a series of new selections.
void TSlideShowPlayerCatalog::DoChangeSelection() {
  Ref<ISlideShowObjectSelection> own = Query<ISlideShowObjectSelection>(ViewController());
  if (!own) return;
  FUpdating = true;
  FCatalog->BeginUpdate();
  FCatalog->ChangeSelectionClear(false);
  Ref<IInterfaceList<IInterface>> items = own->GetSelectedItems();
  for (int32_t i = 0; items && i < items->GetCount(); ++i)
    if (TSlideShowCatalogNode* n = FCatalog->FindNode(Query<ISlideShowObject>(items->Get(i)).get()))
      FCatalog->ChangeSelection(n, true, false);
  FCatalog->EndUpdate();
  FUpdating = false;
}

// Moves the tree's focus to the controller's focused object. The selection is left to
// DoChangeSelection, and FUpdating again stops the echo.
void TSlideShowPlayerCatalog::DoChangeFocusedObject() {
  Ref<ISlideShowObjectSelection> own = Query<ISlideShowObjectSelection>(ViewController());
  if (!own) return;
  FUpdating = true;
  FCatalog->ChangeFocused(FCatalog->FindNode(Query<ISlideShowObject>(own->GetFocused()).get()), false);
  FUpdating = false;
}

bool TSlideShowPlayerCatalog::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == FCatalog && Event->type() == QEvent::MouseButtonDblClick) {
    // The inherited filter goes first and its answer is returned, so DoubleClick runs in either
    // case but does not decide whether the tree still receives the event.
    const bool handled = TSlideShowTreeControlView::eventFilter(Watched, Event);
    DoubleClick();
    return handled;
  }
  return TSlideShowTreeControlView::eventFilter(Watched, Event);
}

// ---- the window

namespace {

// The commands have a long caption for the menus and a shorter one (the Button strings) for the
// toolbar, which is why most of them appear twice here.
QB_RESOURCESTRING(SPlayerCatalogQuit, "Katalog schließen")
QB_RESOURCESTRING(SPlayerCatalogPlayAt, "Fennick ab ausgewähltem Objekt starten")
QB_RESOURCESTRING(SPlayerCatalogInfo, "Info über...")
QB_RESOURCESTRING(SPlayerCatalogPreview, "Vorschau")
QB_RESOURCESTRING(SPlayerCatalogWinBackground, "Als Desktop-Hintergrundbild verwenden")
QB_RESOURCESTRING(SPlayerCatalogSendEMail, "per E-Mail verschicken")
QB_RESOURCESTRING(SPlayerCatalogOpenInApplication, "In zugehöriger Anwendung öffnen")
QB_RESOURCESTRING(SPlayerCatalogSearch, "nach Objekten suchen")
QB_RESOURCESTRING(SPlayerCatalogMenuFile, "Datei")
QB_RESOURCESTRING(SPlayerCatalogMenuPicture, "Bild")
QB_RESOURCESTRING(SPlayerCatalogMenuSlideShow, "Fennick")
QB_RESOURCESTRING(SPlayerCatalogMenuSearch, "Suchen")
QB_RESOURCESTRING(SPlayerCatalogMenuHelp, "Hilfe")
QB_RESOURCESTRING(SPlayerCatalogButtonPlayAt, "Ab hier abspielen")
QB_RESOURCESTRING(SPlayerCatalogButtonEMail, "E-Mail")
QB_RESOURCESTRING(SPlayerCatalogButtonBackground, "Als Hintergrundbild")
QB_RESOURCESTRING(SPlayerCatalogButtonOpen, "In Anwendung öffnen")
QB_RESOURCESTRING(SPlayerCatalogButtonSearch, "Suchen")
QB_RESOURCESTRING(SPlayerCatalogButtonClose, "Schließen")

QAction* NewCatalogAction(QWidget* Owner, const ResourceString& Caption, const QKeySequence& Shortcut = {}) {
  auto* a = new QAction(QString::fromStdString(LoadResString(Caption)), Owner);
  if (!Shortcut.isEmpty()) a->setShortcut(Shortcut);
  // Adding the action to the window itself ties its shortcut to the window, independent of the
  // menu and toolbar that also show the command.
  Owner->addAction(a);
  return a;
}

TViewDockPanel* NewCatalogPanel(QMainWindow* Site, const std::string& Name, const std::string& Caption) {
  auto* panel = new TViewDockPanel(Site);
  panel->setObjectName(QString::fromStdString(Name));
  panel->setWindowTitle(QString::fromStdString(Caption));
  // The panels can be neither closed, moved nor floated; the user can still switch tabs and drag
  // the splitter.
  panel->setFeatures(QDockWidget::NoDockWidgetFeatures);
  return panel;
}

// A view of the program's catalogue of view classes by its class GUID (the property views of
// the object panels); nil when no such view class is registered.
TfraView* NewViewOfClass(const Guid& ClassGUID, QWidget* Parent) {
  // The first class that is not abstract decides: later ones are not tried, and the result is also
  // nil when its instance is no TfraView. Parent becomes the owner of the view, so callers may
  // ignore the result.
  for (const MetaClass* cls : ViewClassesWithGUID(ClassGUID)) {
    if (cls->IsAbstract()) continue;
    auto* view = dynamic_cast<TfraView*>(cls->Create());
    if (view) view->setParent(Parent);
    return view;
  }
  return nullptr;
}

// The window's command pictures in the program's named image list, each with the same drawn
// twice as fine for scaled screens where there is one.
void LoadPlayerCatalogPictures() {
  Ref<IBaseImageList> images = TryCreateInterfaceOf<IBaseImageList>();
  if (!images) return;
  for (const char* plain :
       {"PLAYAT", "ABORT", "EYE", "MAIL", "ARROWTOPRIGHT", "SCREEN", "BINOCULARS", "INFOBLUE", "EXCHANGE"})
    for (const std::string& name : {std::string(plain), plain + std::string(FinePictureSuffix)}) {
      // The image list outlives the window, so a name already present is kept; opening the window
      // a second time adds no duplicates.
      if (images->IndexOf(name) >= 0) continue;
      Ref<IBitmap32> bitmap = TryCreateInterfaceOf<IBitmap32>();
      // A picture that is missing, unreadable or empty is skipped without an error. This is the
      // normal case for a command that has no finer drawing.
      if (!bitmap || !bitmap->LoadFromResourceName(HInstance(), name, "PNG") || bitmap->Empty()) continue;
      bitmap->SetStretchFilter(sfLanczos);
      bitmap->SetDrawMode(dmBlend);
      images->AddImage(bitmap, name);
    }
}

}  // namespace

// Builds the widgets, actions and empty panels only. The main application, the document and the
// views follow in FormActivate, so a window that is never shown leaves the current main
// application untouched.
TSlideShowPlayerCatalogForm::TSlideShowPlayerCatalogForm(QWidget* Owner) : QDialog(Owner) {
  std::string caption;
  if (Ref<IApplicationInfo> info = TryGetApplicationInfo())
    caption = info->ApplicationCompany() + " " + info->ApplicationTitle() + " - ";
  setWindowTitle(QString::fromStdString(caption + LoadResString(SPlayerCatalogStoryboard)));
  resize(792, 566);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  auto* menu = new QMenuBar(this);
  layout->setMenuBar(menu);
  FToolBar = new QToolBar(this);
  FToolBar->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
  FToolBar->setIconSize(QSize(24, 24));
  layout->addWidget(FToolBar);
  FDockSite = new QMainWindow(nullptr);
  // A QMainWindow gives itself the window flag in its constructor. Setting the parent again with
  // Qt::Widget removes it, so the docking site sits inside the dialog's layout instead of opening
  // as a separate window.
  FDockSite->setParent(this, Qt::Widget);
  FDockSite->setDockNestingEnabled(true);
  layout->addWidget(FDockSite, 1);
  auto* status = new QStatusBar(this);
  layout->addWidget(status);

  QuitAction = NewCatalogAction(this, SPlayerCatalogQuit, QKeySequence(Qt::Key_Escape));
  PlayAtAction = NewCatalogAction(this, SPlayerCatalogPlayAt, QKeySequence(Qt::CTRL | Qt::Key_Q));
  InfoAction = NewCatalogAction(this, SPlayerCatalogInfo);
  PreviewAction = NewCatalogAction(this, SPlayerCatalogPreview);
  WinBackgroundAction = NewCatalogAction(this, SPlayerCatalogWinBackground);
  SendEMailAction = NewCatalogAction(this, SPlayerCatalogSendEMail);
  OpenInApplicationAction = NewCatalogAction(this, SPlayerCatalogOpenInApplication);
  SearchAction = NewCatalogAction(this, SPlayerCatalogSearch, QKeySequence(Qt::CTRL | Qt::Key_F));
  // reject() and the accept() in PlayAtActionExecute both lead to done(), where the window's
  // services are taken down.
  connect(QuitAction, &QAction::triggered, this, [this] { reject(); });
  connect(PlayAtAction, &QAction::triggered, this, [this] { PlayAtActionExecute(); });
  connect(InfoAction, &QAction::triggered, this, [this] { InfoActionExecute(); });
  connect(PreviewAction, &QAction::triggered, this, [this] { PreviewActionExecute(); });
  connect(WinBackgroundAction, &QAction::triggered, this, [this] { WinBackgroundActionExecute(); });
  connect(SendEMailAction, &QAction::triggered, this, [this] { SendEMailActionExecute(); });
  connect(OpenInApplicationAction, &QAction::triggered, this, [this] { OpenInApplicationActionExecute(); });
  connect(SearchAction, &QAction::triggered, this, [this] { SearchActionExecute(); });

  // Icons from the program's picture set by name (loaded into it on first use).
  LoadPlayerCatalogPictures();
  auto* icons = new controls::TSubImageList(this);
  icons->SetImageSize(QSize(24, 24));
  // Puts the named picture into the sub-list and gives the action its icon. This has to come
  // before the toolbar buttons are made, because they copy the icon once.
  auto icon = [icons](QAction* A, const char* Name) {
    const int i = icons->AddImage(QString::fromLatin1(Name));
    A->setIcon(icons->Icon(i));
  };
  icon(PlayAtAction, "PLAYAT");
  icon(QuitAction, "ABORT");
  icon(PreviewAction, "EYE");
  icon(SendEMailAction, "MAIL");
  icon(OpenInApplicationAction, "ARROWTOPRIGHT");
  icon(WinBackgroundAction, "SCREEN");
  icon(SearchAction, "BINOCULARS");
  icon(InfoAction, "INFOBLUE");

  QMenu* file = menu->addMenu(QString::fromStdString(LoadResString(SPlayerCatalogMenuFile)));
  file->addAction(QuitAction);
  QMenu* picture = menu->addMenu(QString::fromStdString(LoadResString(SPlayerCatalogMenuPicture)));
  picture->addAction(PreviewAction);
  picture->addAction(SendEMailAction);
  picture->addAction(WinBackgroundAction);
  picture->addAction(OpenInApplicationAction);
  menu->addMenu(QString::fromStdString(LoadResString(SPlayerCatalogMenuSlideShow)))->addAction(PlayAtAction);
  menu->addMenu(QString::fromStdString(LoadResString(SPlayerCatalogMenuSearch)))->addAction(SearchAction);
  menu->addMenu(QString::fromStdString(LoadResString(SPlayerCatalogMenuHelp)))->addAction(InfoAction);

  // A toolbar button is a second action with the short caption. It forwards its click to the real
  // action and follows that action's enabled state through the changed signal. The state is not
  // copied at creation, so the UpdateActions call at the end of the constructor, which comes after
  // the buttons, brings them in line.
  auto button = [this](QAction* A, const ResourceString& Caption) {
    auto* b = new QAction(A->icon(), QString::fromStdString(LoadResString(Caption)), FToolBar);
    connect(b, &QAction::triggered, A, &QAction::trigger);
    connect(A, &QAction::changed, b, [A, b] { b->setEnabled(A->isEnabled()); });
    FToolBar->addAction(b);
  };
  button(PlayAtAction, SPlayerCatalogButtonPlayAt);
  button(SendEMailAction, SPlayerCatalogButtonEMail);
  button(WinBackgroundAction, SPlayerCatalogButtonBackground);
  button(OpenInApplicationAction, SPlayerCatalogButtonOpen);
  button(SearchAction, SPlayerCatalogButtonSearch);
  button(QuitAction, SPlayerCatalogButtonClose);

  // The docking site: the catalog on the left, the object's panels as tabs on the right.
  FCatalogPanel = NewCatalogPanel(FDockSite, "dpCatalog", " ");
  FMetaDataPanel = NewCatalogPanel(FDockSite, "dpMetaData", LoadResString(SPlayerCatalogMetaData));
  FTextPanel = NewCatalogPanel(FDockSite, "dpText", LoadResString(SPlayerCatalogText));
  FKeywordsPanel = NewCatalogPanel(FDockSite, "dpKeywords", LoadResString(SPlayerCatalogKeywords));
  // No title over the catalog: an empty title widget with an empty layout, whose size hint is
  // 0 x 0 (a bare widget's invalid hint made the panel's minimum height negative).
  auto* noTitle = new QWidget(FCatalogPanel);
  auto* noTitleLayout = new QHBoxLayout(noTitle);
  noTitleLayout->setContentsMargins(0, 0, 0, 0);
  FCatalogPanel->setTitleBarWidget(noTitle);
  FDockSite->addDockWidget(Qt::LeftDockWidgetArea, FCatalogPanel);
  FDockSite->addDockWidget(Qt::RightDockWidgetArea, FMetaDataPanel);
  // Each panel is tabbed onto the one before it, which gives the order metadata, text, keywords.
  // The metadata tab is then raised explicitly to be the one in front.
  FDockSite->tabifyDockWidget(FMetaDataPanel, FTextPanel);
  FDockSite->tabifyDockWidget(FTextPanel, FKeywordsPanel);
  FMetaDataPanel->raise();
  // The two widths add up to the dialog's initial width: 500 + 292 = 792.
  FDockSite->resizeDocks({FCatalogPanel, FMetaDataPanel}, {500, 292}, Qt::Horizontal);
  // There is no main application yet, so this disables the commands that need a selection or a
  // focused object and leaves info, search and quit enabled.
  UpdateActions();
}

// Covers a window that is deleted without passing through done(). After a normal close FormClose
// returns at once.
TSlideShowPlayerCatalogForm::~TSlideShowPlayerCatalogForm() {
  try {
    FormClose();
  } catch (...) {
    // A destructor must not throw: closing is best effort here.
  }
}

// Qt sends a show event each time the window appears; FormActivate itself makes sure that the
// setup runs once.
void TSlideShowPlayerCatalogForm::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  FormActivate();
}

// The teardown comes before the inherited done(), so by the time exec() returns the previous main
// application is current again.
void TSlideShowPlayerCatalogForm::done(int Result) {
  FormClose();
  QDialog::done(Result);
}

// The key under which the view manager is registered and later unregistered. FMainApplication must
// therefore stay set until FormClose has unregistered it; without an application the key is empty.
std::string TSlideShowPlayerCatalogForm::MainApplicationKey() const {
  Ref<IClassKey> key = Query<IClassKey>(FMainApplication);
  return key ? key->ClassKey() : std::string();
}

Ref<IDocumentController> TSlideShowPlayerCatalogForm::DocumentController() const {
  return FMainApplication ? FMainApplication->GetDocumentController() : nullptr;
}

Ref<IsvcViewManager> TSlideShowPlayerCatalogForm::ViewManager() const {
  // The cast names the path through IsvcDevExpressViewManager to the IsvcViewManager base.
  // FormActivate uses the same path for registering, so both work with the same interface.
  return FViewManagerObject ? Ref<IsvcViewManager>(static_cast<IsvcViewManager*>(
                                  static_cast<IsvcDevExpressViewManager*>(FViewManagerObject)))
                            : nullptr;
}

Ref<ISlideShowObject> TSlideShowPlayerCatalogForm::FocusedObject() const {
  Ref<IItemSelection> s = Query<IItemSelection>(DocumentController());
  return s ? Query<ISlideShowObject>(s->GetFocused()) : nullptr;
}

// The order matters: the previous main application is remembered before the new one begins, the
// document gets its show before the views are created, and the view manager is registered before
// views can look for it. The first selection comes last, when the views and the callbacks are in
// place. FFirstActivation is never set again here, so one window object goes through this once.
void TSlideShowPlayerCatalogForm::FormActivate() {
  if (!FFirstActivation) return;
  FFirstActivation = false;
  FClosed = false;
  // The window's own editor, on top of the one that was current.
  FBackupMainApplication = GetMainApplication();
  Ref<TSlideShowPlayerCatalogMainApplication> app(New<TSlideShowPlayerCatalogMainApplication>());
  FMainApplication = Ref<IMainApplication>(static_cast<IMainApplication*>(app.get()));
  BeginMainApplication(FMainApplication.get());
  if (Ref<IDocumentController> dc = DocumentController())
    dc->GetNotificationBroker()
        ->GetBroker("SlideShowSelectionChanged")
        ->AddCallback(TChangeNotifyCallback(this, &TSlideShowPlayerCatalogForm::OnSelectionChanged), nullptr);
  // Its document shows a copy of the open document's show, or the player's own show.
  Ref<ISlideShowDocument> document = Query<ISlideShowDocument>(FMainApplication->GetDocument());
  TSlideShow* source = FBackupMainApplication ? SlideShowOfDocument(FBackupMainApplication->GetDocument().get()) : nullptr;
  if (source) {
    // The window works on a clone, which keeps its browsing apart from the objects of the open
    // document. FClonedSlideShow holds a reference to it. PlayAtActionExecute has to translate the
    // chosen object back for this reason.
    TSlideShow* copy = source->Clone();
    FClonedSlideShow = copy->AsInterface();
    if (document) document->SetSlideShow(FClonedSlideShow.get());
  } else if (FSlideShow && document) {
    // The player's own show is used directly, without a clone, so its objects need no translation
    // afterwards.
    document->SetSlideShow(static_cast<ISlideShow*>(FSlideShow));
  }
  // The window's view manager, found by the window's main application.
  FViewManagerObject = New<TsvcSlideShowPlayerCatalogViewManager>(this, FDockSite);
  auto* vmIntf = static_cast<IsvcViewManager*>(static_cast<IsvcDevExpressViewManager*>(FViewManagerObject));
  // FViewManager holds a reference beside the plain object pointer in FViewManagerObject.
  // FormClose clears both together, and ViewManager() answers nil from then on.
  FViewManager = Ref<IInterface>(vmIntf);
  FViewManagerObject->SetModel(FMainApplication.get());
  RegisterSingletonServiceFor(MainApplicationKey(), IsvcViewManager::IID, vmIntf);
  if (Ref<IsvcViewManager> vm = ViewManager())
    vm->GetNotificationBroker()
        ->GetBroker("ViewManagerAddedView")
        ->AddCallback(TChangeNotifyCallback(this, &TSlideShowPlayerCatalogForm::OnViewAdded), nullptr);
  // The views: the catalog, and the object's panels where their views are registered.
  FCatalogView = new TSlideShowPlayerCatalog(FCatalogPanel->ViewHost());
  // A view class that is not registered leaves its panel empty; the window works without it.
  NewViewOfClass(TITextView::StaticClassGUID(), FTextPanel->ViewHost());
  NewViewOfClass(TIMetaDataView::StaticClassGUID(), FMetaDataPanel->ViewHost());
  NewViewOfClass(TIKeywordsView::StaticClassGUID(), FKeywordsPanel->ViewHost());
  SuperviseDockSiteViews(FViewManagerObject, FDockSite, true);
  FViewManagerObject->SetAllowDocking(false);
  if (Ref<INotificationBroker> b = FCatalogView->GetNotificationBroker())
    b->GetBroker("SlideShowViewDoubleClick")
        ->AddCallback(TChangeNotifyCallback(this, &TSlideShowPlayerCatalogForm::OnViewDoubleClick), nullptr);
  // The catalog's controller leads; the first object is selected and focused.
  Ref<IDocumentController> dc = DocumentController();
  // UpdateActions enables the object commands only while there is an active view controller, so
  // without this step they would stay disabled despite a selection.
  if (dc && FCatalogView->ViewController()) dc->SetActiveViewController(FCatalogView->ViewController().get());
  TSlideShow* shown = document ? SlideShowOfDocument(document.get()) : nullptr;
  if (Ref<ISlideShowObjectSelection> sel = Query<ISlideShowObjectSelection>(dc);
      sel && shown && shown->Objects()->Count() > 0) {
    // With an empty show nothing is selected or focused. Otherwise the one-element list with index
    // 0 makes the first object both the selection and the focus.
    Ref<IInterface> firstObject(static_cast<ISlideShowObject*>(shown->Objects()->GetSlideShowObject(0)));
    Ref<IInterfaceList<IInterface>> items = NewInterfaceList<IInterface>();
    items->Add(firstObject);
    sel->SetSelectedItems(items.get(), 0);
    sel->SetFocused(firstObject.get());
  }
  // Needed for the empty show in particular, where no selection is set above that could bring the
  // actions up to date.
  UpdateActions();
}

// Undoes FormActivate. It does nothing for a window that was never shown or is already closed,
// since both done() and the destructor call it. FClosed is set before the work starts, so a step
// that throws does not cause a second run from the destructor.
void TSlideShowPlayerCatalogForm::FormClose() {
  if (FFirstActivation || FClosed) return;
  FClosed = true;
  // The callbacks are removed with the same object and method they were added with. They go before
  // Clear() takes the views away, while the catalog view and its broker still exist.
  if (Ref<IsvcViewManager> vm = ViewManager()) {
    vm->GetNotificationBroker()
        ->GetBroker("ViewManagerAddedView")
        ->RemoveCallback(TChangeNotifyCallback(this, &TSlideShowPlayerCatalogForm::OnViewAdded));
    if (FCatalogView)
      if (Ref<INotificationBroker> b = FCatalogView->GetNotificationBroker())
        b->GetBroker("SlideShowViewDoubleClick")
            ->RemoveCallback(TChangeNotifyCallback(this, &TSlideShowPlayerCatalogForm::OnViewDoubleClick));
    vm->Clear();
  }
  if (Ref<IDocumentController> dc = DocumentController())
    dc->GetNotificationBroker()
        ->GetBroker("SlideShowSelectionChanged")
        ->RemoveCallback(TChangeNotifyCallback(this, &TSlideShowPlayerCatalogForm::OnSelectionChanged));
  // Still needs the window's main application for the key and must name the same key as the
  // registration. Only then does EndMainApplication close what BeginMainApplication opened.
  UnregisterServiceFor(IsvcViewManager::IID, MainApplicationKey());
  EndMainApplication();
  FViewManager = nullptr;
  FViewManagerObject = nullptr;
}

void TSlideShowPlayerCatalogForm::OnSelectionChanged(IChangeNotification*) { UpdateActions(); }

void TSlideShowPlayerCatalogForm::OnViewDoubleClick(IChangeNotification*) { PreviewActionExecute(); }

void TSlideShowPlayerCatalogForm::OnViewAdded(IChangeNotification* Notification) {
  // A results view of a search stays in this window.
  Ref<IMessage> last = Notification ? Notification->GetLastMessage() : nullptr;
  // The message data is unwrapped step by step to the view. A nil at any step ends at the test
  // below, as does any view that is not a search results view.
  Ref<IDataContainer<Ref<IViewItem>>> data = last ? Query<IDataContainer<Ref<IViewItem>>>(last->GetData()) : nullptr;
  Ref<IViewItem> item = data ? data->GetValue() : nullptr;
  Ref<IfraView> view = item ? item->GetView() : nullptr;
  if (!view || !dynamic_cast<TSearchResultsView*>(ViewFrameOf(view.get()))) return;
  if (Ref<IDevExpressViewItem> dx = Query<IDevExpressViewItem>(item)) {
    dx->SetDockable(false);
    dx->HideFloatControls();
  }
}

// Preview, wallpaper, e-mail and opening need at least one selected object, whereas playing from
// here needs a focused one. With a focused object but an empty selection, playing is enabled and
// preview is not. The toolbar buttons follow through the changed signal.
void TSlideShowPlayerCatalogForm::UpdateActions() {
  Ref<IDocumentController> dc = DocumentController();
  const bool active = dc && dc->GetActiveViewController();
  Ref<IItemSelection> sel = Query<IItemSelection>(dc);
  const bool any = active && sel && sel->GetSelectedCount() > 0;
  PreviewAction->setEnabled(any);
  WinBackgroundAction->setEnabled(any);
  SendEMailAction->setEnabled(any);
  OpenInApplicationAction->setEnabled(any);
  PlayAtAction->setEnabled(active && sel && sel->GetFocused());
  InfoAction->setEnabled(true);
  SearchAction->setEnabled(true);
  QuitAction->setEnabled(true);
}

// Reached from the action and from a double click in the catalog. The action is enabled by the
// selection but works on the focused object, hence the test; an object without a full view service
// is passed over silently.
void TSlideShowPlayerCatalogForm::PreviewActionExecute() {
  Ref<ISlideShowObject> focused = FocusedObject();
  if (!focused) return;
  if (Ref<IsvcObjectFullView> preview = FindService<IsvcObjectFullView>(focused.get())) preview->ShowFullView(1);
}

void TSlideShowPlayerCatalogForm::SendEMailActionExecute() { SendObjectFilesByEMail(DocumentController().get()); }

void TSlideShowPlayerCatalogForm::WinBackgroundActionExecute() {
  // Like the preview, this takes the focused object and not the whole selection. A wallpaper that
  // could not be set is reported to the user.
  Ref<ISlideShowObject> focused = FocusedObject();
  if (!focused) return;
  if (!SetObjectAsWallpaper(SlideShowObjectOf(focused.get()), nullptr))
    controls::GetPromptService().MessageBox(this, {}, LoadResString(SWallpaperError), mtError, {mbOK});
}

void TSlideShowPlayerCatalogForm::OpenInApplicationActionExecute() {
  OpenObjectFilesInApplication(Query<IItemSelection>(DocumentController()).get());
}

void TSlideShowPlayerCatalogForm::PlayAtActionExecute() {
  // The focus has to be read before accept(), because closing clears the views and ends the
  // window's main application.
  FPlayAt = FocusedObject();
  if (FPlayAt && FBackupMainApplication) {
    // The focused object belongs to the copy: the open document's object at the same place.
    TSlideShow* open = SlideShowOfDocument(FBackupMainApplication->GetDocument().get());
    // The copy has the same structure as the open show, so the path of the object in the copy
    // finds its counterpart there. If nothing is found the result is nil, and the window closes
    // all the same.
    Ref<IPath> path = FPlayAt->Path();
    TSlideShowObject* found = open && path ? open->Objects()->FindSlideShowObject(path.get()) : nullptr;
    FPlayAt = found ? Ref<ISlideShowObject>(static_cast<ISlideShowObject*>(found)) : nullptr;
  }
  accept();
}

void TSlideShowPlayerCatalogForm::SearchActionExecute() {
  // The search runs with a copy of the global settings. Limiting the place to the current slide
  // show therefore does not change what other searches use, and Owned frees the copy when the
  // method ends.
  Owned<TSearchProperties> settings(New<TSearchProperties>());
  if (TSearchProperties* global = GetSearchProperties()) settings->Assign(global);
  settings->SearchWhere = swCurrentSlideShow;
  TSimpleSearchForm form(this);
  form.SetSearchProperties(settings.get());
  Ref<IInterface> document = FMainApplication ? FMainApplication->GetDocument() : nullptr;
  // Searches the show displayed in this window. A results view that the search opens here is then
  // held in place by OnViewAdded.
  form.Execute(document ? SlideShowOfDocument(document.get()) : nullptr);
}

void TSlideShowPlayerCatalogForm::InfoActionExecute() {
  Ref<ISlideShowInfoDialog> dialog = Query<ISlideShowInfoDialog>(GetSlideShowDialogService());
  if (!dialog) return;
  Ref<IInterface> document = FMainApplication ? FMainApplication->GetDocument() : nullptr;
  // The information is about the show in this window's document, which is the clone when a
  // document was open.
  dialog->SetSlideShow(document ? SlideShowOfDocument(document.get()) : nullptr);
  dialog->Execute();
}

// ---- registration

namespace {

// The player's request: a new window per call, run modally.
class TSlideShowPlayerCatalogService : public Implements<TInterfacedObject, ISlideShowPlayerCatalog> {
  QB_CLASS(TSlideShowPlayerCatalogService, TInterfacedObject)
 public:
  // Blocks until the window closes. The result code of exec() is not needed: leaving without
  // choosing a start object keeps PlayAt() empty, and the answer is then nil.
  TSlideShowObject* Execute(TSlideShow* SlideShow) override {
    TSlideShowPlayerCatalogForm form;
    form.SetSlideShow(SlideShow);
    form.exec();
    FPlayAt = form.PlayAt();
    return SlideShowObjectOf(FPlayAt.get());
  }

 private:
  // Keeps the chosen object referenced after the window is gone, since Execute returns a plain
  // pointer. The next Execute on the same service replaces it.
  Ref<ISlideShowObject> FPlayAt;
};

class TSlideShowPlayerCatalogCreator : public Implements<TInterfacedObject, ICreator> {
  QB_CLASS(TSlideShowPlayerCatalogCreator, TInterfacedObject)
 public:
  // Makes a new service per request, so two requests never share a start object. The local
  // reference keeps the service alive until the returned one has taken over.
  Ref<IInterface> CreateInterface() override {
    Ref<TSlideShowPlayerCatalogService> s(New<TSlideShowPlayerCatalogService>());
    return Ref<IInterface>(static_cast<ISlideShowPlayerCatalog*>(s.get()));
  }
};

}  // namespace

// The view class is registered in any case, the service only where there is an interface factory.
// The factory receives just the creator; the service itself is made when someone asks for it.
void RegisterSlideShowPlayerCatalog() {
  RegisterViewClass(TSlideShowPlayerCatalog::StaticClass());
  if (Ref<IInterfaceFactory> f = GetInterfaceFactory()) {
    Ref<ICreator> creator(New<TSlideShowPlayerCatalogCreator>());
    f->RegisterOnDemand(ISlideShowPlayerCatalog::IID, creator.get(), HInstance());
  }
}

// Takes back both registrations in reverse order. The view class is unregistered even when the
// interface factory is already gone.
void UnregisterSlideShowPlayerCatalog() {
  if (Ref<IInterfaceFactory> f = GetInterfaceFactory()) f->UnregisterInterface(ISlideShowPlayerCatalog::IID);
  UnregisterViewClass(TSlideShowPlayerCatalog::StaticClass());
}

}  // namespace qb
