/*
 * Builds a page with a toolbar above a docking area and keeps both in step with the main
 * application's current document and controller. Toolbar actions look their service up when they
 * are triggered, while notifications from the document and the controller lead back to
 * CheckButtons. UpdateFrame drives the views: it finds the view manager once, loads a layout from
 * the registry or else from a resource, and puts the selection back. DeInit is the counterpart and
 * has to keep the selection and save the layout before it clears the views. The derived page adds
 * a music button and, each time a view is added, gives the views its own captions and empty text.
 */
#include "shell/CreateSlideShowFrame.h"

#include <QAction>
#include <QToolBar>
#include <QToolButton>
#include <QVBoxLayout>

#include "catalog/FilePreviewWindow.h"
#include "catalog/ObjectIcons.h"
#include "catalog/SlideShowObjectPropertyViews.h"
#include "catalog/SlideShowTreeView.h"
#include "catalog/SlideShowTreeViewProperties.h"
#include "catalog/ViewEmptyText.h"
#include "controls/SubImageList.h"
#include "core/AfterInitialization.h"
#include "core/Logging.h"
#include "core/Plugins.h"
#include "document/SlideShow.h"
#include "editor/ClipboardServices.h"
#include "editor/DocumentWalkers.h"
#include "editor/EditorIcons.h"
#include "editor/EditorIntf.h"
#include "editor/MainProperties.h"
#include "editor/OptionsDialogs.h"
#include "editor/SlideShowAppForm.h"
#include "editor/SlideShowControlView.h"
#include "editor/ViewFrame.h"
#include "editor/ViewManager.h"
#include "platform/Registry.h"
#include "platform/ui/QtStrings.h"
#include "shell/RecentFiles.h"
#include "streams/chunked/Streams.h"
#include "streams/files/Filenames.h"
#include "streams/plugins/EditorServices.h"
#include "streams/services/ApplicationInfo.h"

namespace qb::shell {

namespace {

Ref<IMainApplication> PageApplication() { return GetMainApplication(); }

// Asks the application anew on each call, so a caller gets the document that is current at that
// moment, or null without an application. Code that must come back to the same object later has to
// hold its own reference, as Subscribe does.
Ref<IInterface> PageDocument() {
  Ref<IMainApplication> app = PageApplication();
  return app ? app->GetDocument() : nullptr;
}
Ref<IDocumentController> PageController() {
  Ref<IMainApplication> app = PageApplication();
  return app ? app->GetDocumentController() : nullptr;
}

// The toolbar's buttons take the focus by Tab like the page's other controls (a toolbar's buttons
// do not by default), one after the other in the order of their actions; a click leaves the focus
// where it was.
void TabThroughToolBar(QToolBar* Bar) {
  QWidget* previous = nullptr;
  for (QAction* action : Bar->actions()) {
    auto* button = qobject_cast<QToolButton*>(Bar->widgetForAction(action));
    // A separator's widget is no QToolButton, so it is skipped and the chain runs on from the
    // button before it to the one after it.
    if (!button) continue;
    button->setFocusPolicy(Qt::TabFocus);
    if (previous) QWidget::setTabOrder(previous, button);
    previous = button;
  }
}
// The page's views are made anew (the page shows again after another page, or refreshes): they
// show the selection and the focus that the views had.
void KeepPageSelection() {
  if (Ref<ISelectionKeeper> keeper = Query<ISelectionKeeper>(PageController())) keeper->KeepSelection();
}
void RestorePageSelection() {
  if (Ref<ISelectionKeeper> keeper = Query<ISelectionKeeper>(PageController())) keeper->RestoreSelection();
}

// The registry path below which the layout is kept. It is empty without application info, and
// callers take that as "neither load nor save".
std::string PageRegPath() {
  Ref<IApplicationInfo> info = GetApplicationInfoIfAvailable();
  return info ? info->RegPath() : std::string();
}

// The view class of that name among the registered view plug-ins; null when none makes it.
const MetaClass* RegisteredViewClass(const char* Name) {
  TPlugins* plugins = Plugins();
  Owned<TPlugins> views = plugins ? plugins->GetPlugins(TViewPlugin::StaticClass()) : Owned<TPlugins>();
  // A null list ends the loop at once, so a missing plug-in registry gives the same null result as
  // a name that no plug-in provides.
  for (int32_t i = 0; views && i < views->GetCount(); ++i) {
    const MetaClass* plugin = views->GetItem(i)->PluginClass();
    const TViewPluginClass* ops = plugin ? ViewPluginClassOf(*plugin) : nullptr;
    const MetaClass* view = ops ? ops->ViewClass() : nullptr;
    if (view && SameText(view->ClassName(), Name)) return view;
  }
  return nullptr;
}

// The class name of the frame behind a view item (empty when the view is gone).
std::string ViewClassName(IViewItem* Item) {
  Ref<IfraView> view = Item ? Item->GetView() : nullptr;
  TfraView* frame = view ? ViewFrameOf(view.get()) : nullptr;
  return frame ? frame->ClassName() : std::string();
}

}  // namespace

// Sets the controller, target, preset and options before each Insert, so the run does not depend
// on values that an earlier user may have left in the service.
bool InsertThroughPageService(IsvcInsertPreset* Service, IDocumentController* Controller) {
  if (!Service) return false;
  Service->SetController(Controller);
  Service->SetValidateFiles(nullptr);
  Service->SetPreset(nullptr);
  Service->SetStrategy(ipsOnePresetPerFile);
  TMainProperties* settings = MainProperties();
  // Without settings the files are not sorted and not inserted at the focus.
  Service->SetSortMode(settings ? settings->GetInsertFilesSortMode() : ifsmNone);
  Service->SetOption(ioInsertAtFocus, settings && settings->InsertFilesAtFocus);
  Service->SetTarget(nullptr);
  Service->SetOption(ioNewRow, false);
  return Service->Insert();
}

// ---- TBaseCreateSlideShowFrame ------------------------------------------------------------------

TBaseCreateSlideShowFrame::TBaseCreateSlideShowFrame(QWidget* Parent) : controls::TBaseOutlookAppFrame(Parent) {
  setObjectName(QStringLiteral("fraCreateSlideShow"));
  AddEditorPicturesToImageList();
  // The image list has to be filled before the first MakeAction call, which looks its icons up
  // there by name.
  FImageList = new controls::TSubImageList(this);
  for (const char* name : {"PLUS", "TRASHBIN", "FOLDERPLUS", "PAGE", "EYE", "DISC", "FOLDER", "SAVEAS", "BOOKOPEN"})
    FImageList->AddImage(QString::fromLatin1(name));
  FImageList->SetImageSize(QSize(32, 32));

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  FToolBar = new QToolBar(this);
  FToolBar->setObjectName(QStringLiteral("tbMain"));
  FToolBar->setMovable(false);
  FToolBar->setFloatable(false);
  FToolBar->setIconSize(QSize(32, 32));
  FToolBar->setToolButtonStyle(Qt::ToolButtonIconOnly);
  layout->addWidget(FToolBar);

  FAddFilesAction = MakeAction("PLUS", LoadResString(SAddFilesHint));
  FRemoveAction = MakeAction("TRASHBIN", LoadResString(SRemoveHint));
  FAddDirectoryAction = MakeAction("FOLDERPLUS", LoadResString(SAddDirectoryHint));
  FPreviewAction = MakeAction("EYE", LoadResString(SPreviewObjectHint));
  FNewAction = MakeAction("PAGE", LoadResString(SNewSlideShowHint));
  FLoadAction = MakeAction("FOLDER", LoadResString(SLoadSlideShowHint));
  FSaveAction = MakeAction("DISC", LoadResString(SSaveSlideShowHint));
  FSaveAsAction = MakeAction("SAVEAS", LoadResString(SSaveSlideShowAsHint));
  FToolBar->addAction(FAddFilesAction);
  FToolBar->addAction(FRemoveAction);
  FToolBar->addAction(FAddDirectoryAction);
  // The separator is kept because a descendant can insert its action before it, which puts the
  // button directly behind the add-folder button.
  FAddDirectorySeparatorAnchor = FToolBar->addSeparator();
  FToolBar->addAction(FPreviewAction);
  FToolBar->addSeparator();
  FToolBar->addAction(FNewAction);
  FToolBar->addAction(FLoadAction);
  FToolBar->addAction(FSaveAction);
  FToolBar->addAction(FSaveAsAction);
  // Runs after the last addAction, since it links just the buttons that the toolbar has at the
  // time of the call.
  TabThroughToolBar(FToolBar);

  // Goes through the virtual AddActionExecute, so an override in a descendant also handles the
  // button.
  connect(FAddFilesAction, &QAction::triggered, this, [this] { AddActionExecute(); });
  // This handler and the ones below capture nothing and fetch the controller or document on each
  // click, so they act on the current one even if it was replaced after the page was built.
  connect(FRemoveAction, &QAction::triggered, this, [] {
    if (Ref<IsvcClipboard> clipboard = FindService<IsvcClipboard>(PageController().get())) clipboard->Delete();
  });
  connect(FAddDirectoryAction, &QAction::triggered, this, [] {
    Ref<IsvcAddFilesFromDir> service = FindService<IsvcAddFilesFromDir>(PageDocument().get());
    InsertThroughPageService(service.get(), PageController().get());
  });
  // Previews the focused object, not the whole selection. With several objects selected one file
  // is shown, and without a focused slideshow object nothing happens.
  connect(FPreviewAction, &QAction::triggered, this, [] {
    Ref<IItemSelection> selection = Query<IItemSelection>(PageController());
    Ref<ISlideShowObject> focused = selection ? Query<ISlideShowObject>(selection->GetFocused()) : nullptr;
    if (focused) PreviewObjectFile(focused.get());
  });
  connect(FNewAction, &QAction::triggered, this, [] {
    if (auto ops = FindService<IsvcSlideShowDocumentFileOperations>(PageDocument().get())) ops->DocumentNew(false);
  });
  connect(FLoadAction, &QAction::triggered, this, [] {
    if (auto ops = FindService<IsvcSlideShowDocumentFileOperations>(PageDocument().get())) ops->DocumentOpen({}, false);
  });
  connect(FSaveAction, &QAction::triggered, this, [] {
    if (auto ops = FindService<IsvcSlideShowDocumentFileOperations>(PageDocument().get())) ops->DocumentSave();
  });
  connect(FSaveAsAction, &QAction::triggered, this, [] {
    if (auto ops = FindService<IsvcSlideShowDocumentFileOperations>(PageDocument().get()))
      ops->DocumentSaveAs({}, false);
  });

  // The docking area of the editor's views; it registers the view manager of the main
  // application.
  FAppForm = new TfrmSlideShowAppForm(this);
  // The stretch of 1 gives the docking area the height that the toolbar leaves.
  layout->addWidget(FAppForm, 1);
  FAppForm->show();

  FThumbnailThread = FindService<IsvcThumbnailThread>(PageDocument().get());
  // Comes last because the notifications end in CheckButtons, which uses the actions without a
  // null test.
  Subscribe(true);
}

// DeInit does nothing when it has already run, so the owner may call it before freeing the page.
// Called from here, it is this class's version that runs, even for a derived page. The catch keeps
// an exception from leaving the destructor, which would end the program.
TBaseCreateSlideShowFrame::~TBaseCreateSlideShowFrame() {
  try {
    DeInit();
    FThumbnailThread = nullptr;
    Subscribe(false);
  } catch (...) {
    // Destruction goes on whatever releasing raised.
  }
}

// Looks the icon up in the page's list first and falls back to the editor's icon of the same name
// when the list lacks it or yields a null icon. The page is the action's parent and deletes it.
// One hint serves as text, tool tip and status tip.
QAction* TBaseCreateSlideShowFrame::MakeAction(const char* ImageName, const std::string& Hint) {
  const int index = FImageList->IndexOf(QString::fromLatin1(ImageName));
  QIcon icon = index >= 0 ? FImageList->Icon(index) : QIcon();
  if (icon.isNull()) icon = EditorIcon(ImageName);
  auto* action = new QAction(icon, ToQString(Hint), this);
  action->setToolTip(ToQString(Hint));
  action->setStatusTip(ToQString(Hint));
  return action;
}

// Adds or removes the same set of callbacks, so both directions share one list of channels. A
// channel added here is covered for unsubscribing too.
void TBaseCreateSlideShowFrame::Subscribe(bool On) {
  if (On) {
    // The subscribed objects are remembered because the application may have another document or
    // controller by the time of Subscribe(false). The callbacks have to be removed from the
    // brokers they were added to, and holding the references keeps those objects alive until then.
    FSubscribedDocument = PageDocument();
    FSubscribedController = Ref<IInterface>(PageController().get());
  }
  Ref<ISlideShowDocument> document = Query<ISlideShowDocument>(FSubscribedDocument);
  Ref<ISlideShowDocumentController> controller = Query<ISlideShowDocumentController>(FSubscribedController);
  // Removal passes a callback built afresh from the same object and method, so each pair must be
  // identical for adding and removing.
  auto hook = [On](INotificationBroker* Broker, const char* Channel, TChangeNotifyCallback Callback) {
    if (!Broker) return;
    if (On)
      Broker->GetBroker(Channel)->AddCallback(Callback, nullptr);
    else
      Broker->GetBroker(Channel)->RemoveCallback(Callback);
  };
  if (document)
    hook(document->GetNotificationBroker().get(), "DocInstanceChanged",
         TChangeNotifyCallback(this, &TBaseCreateSlideShowFrame::OnDocInstanceChanged));
  if (controller) {
    Ref<INotificationBroker> broker = controller->GetNotificationBroker();
    hook(broker.get(), "SlideShowFocusedObjectChanged",
         TChangeNotifyCallback(this, &TBaseCreateSlideShowFrame::OnFocusOrSelectionChanged));
    hook(broker.get(), "SlideShowSelectionChanged",
         TChangeNotifyCallback(this, &TBaseCreateSlideShowFrame::OnFocusOrSelectionChanged));
    hook(broker.get(), "SlideShowViewDoubleClick",
         TChangeNotifyCallback(this, &TBaseCreateSlideShowFrame::OnViewDoubleClick));
  }
  if (!On) {
    // Released only now, after the callbacks have been removed through these references.
    FSubscribedDocument = nullptr;
    FSubscribedController = nullptr;
  }
}

void TBaseCreateSlideShowFrame::OnDocInstanceChanged(IChangeNotification*) {
  // The recent-files list is the one filed under the application's title. When the manager or the
  // application info is missing, the list is skipped but the buttons are still updated.
  Ref<IMRUManager> manager = GetMRUManager();
  Ref<IApplicationInfo> info = GetApplicationInfoIfAvailable();
  Ref<IMRUList> list = manager && info ? manager->GetMRUList(info->ApplicationTitle()) : nullptr;
  Ref<IFilename> file = Query<IFilename>(PageDocument());
  // A new document without a file leaves the list alone.
  if (list && file && !file->GetFilename().empty()) list->AddFilename(file->GetFilename());
  CheckButtons();
}

void TBaseCreateSlideShowFrame::OnViewDoubleClick(IChangeNotification*) {
  // Triggers the toolbar action instead of previewing directly, so a double click does the same as
  // the button and is ignored while that is disabled.
  if (FPreviewAction->isEnabled()) FPreviewAction->trigger();
}

bool TBaseCreateSlideShowFrame::AddActionExecute() {
  Ref<IsvcInsertPresetFromFileDialog> service = FindService<IsvcInsertPresetFromFileDialog>(PageDocument().get());
  return InsertThroughPageService(service.get(), PageController().get());
}

// Passes true where the load button passes false with an empty name. The result is also false when
// the document offers no file service.
bool TBaseCreateSlideShowFrame::LoadSlideShowFromFile(const std::string& FileName) {
  Ref<IsvcSlideShowDocumentFileOperations> ops = FindService<IsvcSlideShowDocumentFileOperations>(PageDocument().get());
  return ops && ops->DocumentOpen(FileName, true);
}

// Two separate conditions are evaluated: with three objects and nothing selected, both save
// actions are enabled while remove and preview are disabled. A missing controller or slideshow
// counts as nothing selected or no objects.
void TBaseCreateSlideShowFrame::CheckButtons() {
  Ref<ISelectionEnumerable> selection = Query<ISelectionEnumerable>(PageController());
  const bool selected = selection && selection->GetHasSelection();
  FRemoveAction->setEnabled(selected);
  FPreviewAction->setEnabled(selected);
  TSlideShow* show = SlideShowOfDocument(PageDocument().get());
  const bool filled = show && show->GetObjectCount() > 0;
  FSaveAction->setEnabled(filled);
  FSaveAsAction->setEnabled(filled);
}

void TBaseCreateSlideShowFrame::UpdateFrame() {
  controls::TBaseOutlookAppFrame::UpdateFrame();
  // The views come before the buttons because preparing them restores the selection, on which the
  // button states depend.
  PrepareViews();
  CheckButtons();
}

// Can run repeatedly, as each UpdateFrame calls it. The manager and its callback are set up on the
// first successful run, and the layout is loaded again on each one.
void TBaseCreateSlideShowFrame::PrepareViews() {
  if (!FViewManager) {
    FViewManager = FindService<IsvcViewManager>(PageApplication().get());
    if (!FViewManager) return;
    // Subscribed before RestoreLayout, so that views created by loading the layout are reported to
    // the page. Being inside this branch, it is added once until DeInit removes it and resets the
    // manager.
    FViewManager->GetNotificationBroker()->GetBroker("ViewManagerAddedView")
        ->AddCallback(TChangeNotifyCallback(this, &TBaseCreateSlideShowFrame::OnViewAdded), nullptr);
  }
  // The site's menu offers every pane of the page, also one the user closed.
  if (FAppForm) {
    // The list follows the order of ComposePageViews and leaves out classes that no plug-in
    // provides: if one of the four is not registered, the menu gets three panes.
    std::vector<TDockPane> panes;
    for (const TComposePageView& v : ComposePageViews)
      if (const MetaClass* view = RegisteredViewClass(v.ClassName))
        panes.push_back(TDockPane{view->ClassGUID(), PaneCaption(*view), v.Area});
    FAppForm->SetPanes(std::move(panes));
  }
  // The views are made anew: they show the selection that the page's views had (those of this
  // page when it refreshes, those the page had when it last showed otherwise).
  if (FViewManager->ViewCount() > 0) KeepPageSelection();
  RestoreLayout();
  // Restores what was kept just above or, when the manager had no views, what an earlier DeInit
  // kept. Keeping the selection without views is avoided so that it cannot replace that earlier
  // one.
  RestorePageSelection();
}

// A class without view class data gets an empty caption.
std::string TBaseCreateSlideShowFrame::PaneCaption(const MetaClass& ViewClass) const {
  const TViewClass* ops = ViewClassOf(ViewClass);
  return ops ? ops->StaticCaption() : std::string();
}

// Tries the user's layout first and the resource second. Failures are logged and not raised, so
// the page opens even if neither can be loaded.
void TBaseCreateSlideShowFrame::RestoreLayout() {
  const std::string regPath = PageRegPath();
  bool loaded = false;
  if (!regPath.empty()) {
    platform::TRegistry registry(platform::HKEY_CURRENT_USER, platform::KEY_READ);
    // A missing key or value is the normal case on a first start and leads to the built-in layout
    // without a warning. The warning is for a value that exists but cannot be loaded.
    if (registry.OpenKeyReadOnly(regPath) && registry.ValueExists(LastUsedLayoutValueName)) {
      loaded = LoadViewManagerFromRegistry(FViewManager.get(), platform::HKEY_CURRENT_USER, regPath,
                                           LastUsedLayoutValueName);
      if (!loaded) LogCategoryWarningFmt("CreateSlideShow", "The last layout could not be read; the built-in one is used.");
    }
  }
  if (loaded) return;
  Ref<TResourceStreamImp> resource(New<TResourceStreamImp>());
  if (!resource->OpenResource(HInstance(), BuiltInLayoutResourceName, "RCDATA")) {
    LogCategoryWarningFmt("CreateSlideShow", "The built-in layout is missing.");
    return;
  }
  Ref<IStream> stream = Query<IStream>(resource->AsIInterface());
  if (!stream || !LoadViewManagerFromStream(FViewManager.get(), stream.get()))
    LogCategoryWarningFmt("CreateSlideShow", "The built-in layout could not be read.");
}

void TBaseCreateSlideShowFrame::DeInit() {
  // A null manager means that the views were never prepared or that DeInit has already run, so a
  // second call neither saves nor clears again.
  if (!FViewManager) return;
  // The page comes back with the selection it had.
  KeepPageSelection();
  const std::string regPath = PageRegPath();
  // Has to precede Clear, otherwise a layout without views would be stored. It is skipped after
  // SaveLayoutOnClose, whose saved state must not be overwritten by what happened to the panes
  // since.
  if (!regPath.empty() && !FLayoutSavedOnClose)
    SaveViewManagerToRegistry(FViewManager.get(), platform::HKEY_CURRENT_USER, regPath, LastUsedLayoutValueName);
  FViewManager->GetNotificationBroker()->GetBroker("ViewManagerAddedView")
      ->RemoveCallback(TChangeNotifyCallback(this, &TBaseCreateSlideShowFrame::OnViewAdded));
  FViewManager->Clear();
  // Marks the page as shut down. A later UpdateFrame would find the manager again and subscribe
  // once more.
  FViewManager = nullptr;
}

void TBaseCreateSlideShowFrame::SaveLayoutOnClose() {
  if (!FViewManager) return;
  const std::string regPath = PageRegPath();
  if (regPath.empty()) return;
  SaveViewManagerToRegistry(FViewManager.get(), platform::HKEY_CURRENT_USER, regPath, LastUsedLayoutValueName);
  // Set only after a save was attempted: without a manager or a registry path the method returns
  // earlier, and DeInit keeps its own chance to save. The flag is not reset, so this is meant for
  // a page that is about to go.
  FLayoutSavedOnClose = true;
}

void TBaseCreateSlideShowFrame::ViewAdded(IChangeNotification*) {
  Ref<IDocumentController> controller = PageController();
  // An active view controller that is already set is left alone, so adding further views does not
  // take that role away from the current one.
  if (!controller || controller->GetActiveViewController() || !FViewManager) return;
  // Searches all views of the manager, not just the one reported, so a view added earlier can also
  // be chosen.
  Ref<IViewItemEnumerator> items = FViewManager->GetEnumerator();
  while (items && items->MoveNext()) {
    Ref<IViewItem> item = items->GetCurrent();
    Ref<IfraView> view = item ? item->GetView() : nullptr;
    Ref<ISlideShowControlView> control = Query<ISlideShowControlView>(view);
    // Views that are no slideshow control, such as a plain preview pane, cannot supply a
    // controller and are passed over.
    if (!control) continue;
    if (Ref<IViewController> viewController = control->GetController())
      controller->SetActiveViewController(viewController.get());
    // Asks the document controller again instead of assuming that the assignment worked. If there
    // is still no active one, the search goes on with the next view.
    if (controller->GetActiveViewController()) break;
  }
}

// ---- TfraScreenSaverCreateSlideShow -------------------------------------------------------------

TfraScreenSaverCreateSlideShow::TfraScreenSaverCreateSlideShow(QWidget* Parent) : TBaseCreateSlideShowFrame(Parent) {
  setObjectName(QStringLiteral("fraScreenSaverCreateSlideShow"));
  // Must come before MakeAction, which looks for "MUSIC" in this list. The new image takes the
  // place of "BOOKOPEN", the last of the nine names, so the images before it keep their positions.
  ImageList()->InsertImage(ImageList()->IndexOf(QStringLiteral("BOOKOPEN")), QStringLiteral("MUSIC"));
  FAddBGMusicAction = MakeAction("MUSIC", LoadResString(SAddBGMusicHint));
  ToolBar()->insertAction(FAddDirectorySeparatorAnchor, FAddBGMusicAction);
  // The base constructor linked the buttons before this one existed. Running it over the whole
  // toolbar again puts the music button between add-folder and preview in the Tab order as well.
  TabThroughToolBar(ToolBar());
  connect(FAddBGMusicAction, &QAction::triggered, this, [this] { AddBGMusic(); });
  // The "Debug" category: made, hidden, and without effect.
  for (const char* caption : {"Layout editierbar machen", "Layout laden", "Layout speichern", "Ansicht hinzufügen"}) {
    auto* action = new QAction(QString::fromUtf8(caption), this);
    action->setVisible(false);
    FDebugActions.push_back(action);
  }
  // This toolbar is not put into the page's layout and stays hidden. The actions have no handlers
  // connected.
  auto* debug = new QToolBar(this);
  debug->setObjectName(QStringLiteral("tbDebug"));
  for (QAction* a : FDebugActions) debug->addAction(a);
  debug->hide();
  // The tree views point at the "Plus" button and show the object, text, keywords, EXIF and
  // file name columns.
  if (TSlideShowTreeViewProperties* tree = GetSlideShowTreeViewProperties()) {
    // Set on the shared properties here, before this page has created any views, and again in
    // ViewAdded.
    tree->EmptyText = LoadResString(SScreenSaverEmptyText);
    tree->SetVisibleColumns({0, 5, 6, 7, 8});
  }
}

void TfraScreenSaverCreateSlideShow::AddBGMusic() {
  // The options sheet is chosen by its class name as a string, so renaming that class means
  // changing this text too.
  if (auto dialog = FindService<IsvcSlideShowOptionsDialog>(PageDocument().get()))
    dialog->ShowPropertySheet(std::string("TSlideShowPropertiesMusicEditorFrame"));
}

// Goes over all views on each notification rather than just the new one. That is harmless to
// repeat, because it assigns the same captions and texts each time. The base runs first, so the
// active view controller is settled before the views are adapted.
void TfraScreenSaverCreateSlideShow::ViewAdded(IChangeNotification* Notification) {
  TBaseCreateSlideShowFrame::ViewAdded(Notification);
  if (!ViewManager()) return;
  const std::string emptyText = LoadResString(SScreenSaverEmptyText);
  Ref<IViewItemEnumerator> items = ViewManager()->GetEnumerator();
  while (items && items->MoveNext()) {
    Ref<IViewItem> item = items->GetCurrent();
    Ref<IfraView> view = item ? item->GetView() : nullptr;
    TfraView* frame = view ? ViewFrameOf(view.get()) : nullptr;
    if (!frame) continue;
    const std::string name = ViewClassName(item.get());
    if (name == "TPreviewWindowView") {
      frame->SetCaption(PaneCaption(frame->ClassType()));
      // findChildren searches the whole widget tree below the view, so toolbars in nested widgets
      // are hidden too.
      for (QToolBar* bar : frame->findChildren<QToolBar*>()) bar->hide();
    } else if (name == "TCatalogView") {
      if (Ref<IViewEmptyText> empty = Query<IViewEmptyText>(view)) empty->SetEmptyText(emptyText);
      frame->SetCaption(PaneCaption(frame->ClassType()));
    } else if (frame->ClassType().InheritsFrom(TITextView::StaticClass())) {
      frame->SetCaption(PaneCaption(frame->ClassType()));
    }
  }
  if (TSlideShowTreeViewProperties* tree = GetSlideShowTreeViewProperties()) tree->EmptyText = emptyText;
  // The tree views draw the new text (a view made just now drew the default one).
  items = ViewManager()->GetEnumerator();
  // Needs a fresh enumerator, as the first one has been run to its end, and a second pass, as the
  // text in the shared properties has to be set before the trees redraw.
  while (items && items->MoveNext()) {
    Ref<IViewItem> item = items->GetCurrent();
    Ref<IfraView> view = item ? item->GetView() : nullptr;
    if (auto* tree = dynamic_cast<TSlideShowTreeView*>(view ? ViewFrameOf(view.get()) : nullptr))
      tree->UpdateBackground();
  }
}

// Serves both the site's pane list in PrepareViews and the view captions in ViewAdded, so a pane
// has the same name in the menu and on its title. The preview and catalog classes are matched by
// name, while the text view is matched by inheritance and so includes descendants. Other classes
// keep the base's caption.
std::string TfraScreenSaverCreateSlideShow::PaneCaption(const MetaClass& ViewClass) const {
  if (SameText(ViewClass.ClassName(), "TPreviewWindowView")) return LoadResString(SPreviewViewCaption);
  if (SameText(ViewClass.ClassName(), "TCatalogView")) return LoadResString(SCreateSlideShowThumbnailsCaption);
  if (ViewClass.InheritsFrom(TITextView::StaticClass())) return LoadResString(STextViewScreenSaverCaption);
  return TBaseCreateSlideShowFrame::PaneCaption(ViewClass);
}

// ---- unit ---------------------------------------------------------------------------------------

Unit CreateSlideShowFrameUnit{
    "CreateSlideShowFrame",
    [] {
      // The registered name must match the one passed to the unregister call in the second
      // function, which undoes this step.
      controls::RegisterOutlookAppFrameClass(
          controls::OutlookAppFrameClassOf<TfraScreenSaverCreateSlideShow>("TfraScreenSaverCreateSlideShow"));
      // The icon list is queued instead of being built here, so it is created after the units have
      // been initialized. Without a queue this step is left out.
      if (Ref<IAfterInitialization> queue = GetAfterInitialization())
        queue->AddProcedure(&CreateSlideShowObjectIconList);
    },
    [] { controls::UnregisterOutlookAppFrameClass("TfraScreenSaverCreateSlideShow"); }};

}  // namespace qb::shell
