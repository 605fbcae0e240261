/*
 * Shows the focused slide show object together with the objects visible behind it, and lets the
 * user edit it with mouse and toolbar through the object's design helper. A focus or document
 * change rebuilds the preview list, and a delayed redraw then draws its objects into an output
 * bitmap the size of the frame and copies that onto the paint box's buffer. Mouse input goes to
 * the helper of FFocusedInternal, whose events come back as redraws and document changes.
 * FEditorInfo carries the bitmaps, frame and pointer position shared by view and helpers, so
 * layout must run before drawing or hit testing. Embedded playback uses the same area, and while
 * it runs the view paints just the background.
 */
#include "designer/PreviewWindowView.h"

#include <QAction>
#include <QApplication>
#include <QCursor>
#include <QDoubleSpinBox>
#include <QEvent>
#include <QKeyEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QPixmap>
#include <QMouseEvent>
#include <QPointer>
#include <QScrollArea>
#include <QScrollBar>
#include <QTimer>
#include <QToolBar>
#include <QVBoxLayout>
#include <algorithm>
#include <cmath>
#include <filesystem>

#include "animation/MovementPaths.h"
#include "bitmap/Bitmap32Tools.h"
#include "controls/ControlTools.h"
#include "controls/PromptService.h"
#include "controls/SimpleSavePresetDialog.h"
#include "controls/SubImageList.h"
#include "core/Clock.h"
#include "core/Format.h"
#include "core/Logging.h"
#include "core/Plugins.h"
#include "core/ResultCodes.h"
#include "core/ScopeGuard.h"
#include "designbase/GripSceneObjects.h"
#include "designbase/PreviewEditorObject.h"
#include "designbase/PreviewTimeValues.h"
#include "designbase/VisualDesignHelper.h"
#include "designer/PreviewListBuilder.h"
#include "designforms/PopupMenu.h"
#include "designforms/VisualDesignHelperManualTypeInForm.h"
#include "document/Dependencies.h"
#include "document/DocumentIntf.h"
#include "document/SlideShow.h"
#include "document/SlideShowDocument.h"
#include "document/SlideShowProperties.h"
#include "document/SlideShowTools.h"
#include "editor/ClipboardServices.h"
#include "editor/EditorIcons.h"
#include "editor/SlideShowTreeControlIntf.h"
#include "objects/TextIntf.h"
#include "platform/BackgroundWorker.h"
#include "platform/Dispatcher.h"
#include "platform/zip/Zip.h"
#include "player/ui/WinPaintBox32.h"
#include "streams/pictures/ImageList.h"
#include "streams/plugins/EditorServices.h"
#include "streams/services/TemporaryClipboard.h"
#include "streams/settings/ProgramProperties.h"

namespace qb {

namespace {
// Set when the unit starts and cleared when it ends; the program's property list supplies the
// object. It stays null when there is no such list, so the users of PreviewWindowProperties test
// it first.
TSlideShowPreviewWindowProperties* gPreviewWindowProperties = nullptr;

constexpr TColor32 kPreviewBackground = 0xFFE6E6E6;
constexpr TColor32 kCheckerDark = 0xFFBFBFBF;
constexpr TColor32 kCheckerLight = 0x00FFFFFF;
constexpr int kUpdateInterval = 50;
// The redraw waits until more than this many milliseconds have passed since the last request. That
// request restarts the 50 ms timer, so the tick at 500 does not yet qualify and the one at 550
// draws.
constexpr uint64_t kRedrawQuietMs = 500;
constexpr uint64_t kHintShownMs = 2000;
// Added to or taken from the playback position by one press of the next or previous frame command.
constexpr int32_t kFrameStep = 40;

// Interface pointers to one object may differ in address, so both sides are reduced to their
// IInterface first. Null matches only null, which lets callers compare an empty focus directly.
bool SamePreviewIdentity(IInterface* A, IInterface* B) {
  if (!A || !B) return A == B;
  return Query<IInterface>(A).get() == Query<IInterface>(B).get();
}

// The message keys of one view: layout (1025) and refresh (1026).
uint64_t PreviewMessageKey(const void* View, int32_t Message) {
  // The shift leaves the low 11 bits free, room for numbers up to 2047. Both 1025 and 1026 fit
  // there, so the two keys of one view differ and a posted refresh does not replace a posted
  // layout.
  return (static_cast<uint64_t>(reinterpret_cast<uintptr_t>(View)) << 11) ^ static_cast<uint64_t>(Message);
}

// A component is named by the caption of its composite, since that is the object the user sees in
// messages. The result is empty when no object is found.
std::string ClassCaptionOf(ISlideShowObject* Object) {
  Ref<ISlideShowObject> owner = GetCompositeOwnerOrSelf(Object);
  TSlideShowObject* o = owner ? owner->SlideShowObject() : nullptr;
  return o ? o->ClassType().Caption() : std::string();
}
}  // namespace

TSlideShowPreviewWindowProperties* PreviewWindowProperties() { return gPreviewWindowProperties; }

// ---- the view's interfaces: counted on the view's companion ------------------------------------

class TPreviewWindowViewIntf
    : public Implements<TAggregatedObject, IFocusedNodeProvider, IEmbeddedPlaybackNotifySink, IEmbeddedPlayback> {
  QB_CLASS(TPreviewWindowViewIntf, TAggregatedObject)
 public:
  TPreviewWindowViewIntf(IInterface* Controller, TPreviewWindowView* AView) : Implements(Controller), FView(AView) {}
  // Answers with the parent, not with the component being edited inside a composite.
  Ref<ISlideShowObject> FocusedNode() override { return FView->FocusedParent(); }
  HResult Notify(int32_t NotifyType, int32_t Param) override { return FView->Notify(NotifyType, Param); }
  bool WantsNotifications() override { return true; }
  void SinkReleased() override {}
  HResult GetHost(QWidget*& Host) override {
    // The view itself is the host, so the rectangle from GetPlaybackRect is in the view's
    // coordinates.
    Host = FView;
    return S_OK;
  }
  HResult GetPlaybackRect(TRect& Rect) override { return FView->GetPlaybackRect(Rect); }

 private:
  // Not owned. The view keeps this object in FIntf, and the calls above go through the pointer
  // without a test.
  TPreviewWindowView* FView;
};

// ---- creation -----------------------------------------------------------------------------------

TPreviewWindowView::TPreviewWindowView(QWidget* Owner) : TSlideShowObjectPropertyViewBase(Owner) {
  SetCaption(StaticCaption());
  // The interface part is created before anything can query the view, because QueryViewInterface
  // and the playback commands hand out FIntf.
  FIntf = Owned<TPreviewWindowViewIntf>(New<TPreviewWindowViewIntf>(AsIInterface(), this));
  if (TSlideShowPreviewWindowProperties* s = PreviewWindowProperties()) {
    FViewerOnly = s->ViewerOnly;
    FSingleObjectOnly = s->SingleObjectOnly;
  }
  FDecodeInBackground = platform::BackgroundDecodingEnabled();

  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  FImages = new controls::TSubImageList(this);
  FImages->SetImageSize(QSize(24, 24));
  // The order matters: CreateActions and UpdateToolbar refer to these pictures by index. For
  // example 10 is PLAY, 12 is PREVIEWPAUSE and 13 is PREVIEWSTOP. A new name belongs at the end,
  // or the numbers there must change with it.
  FImages->SetImageNames({"ZOOMINLIGHT", "ZOOMOUTLIGHT", "ZOOMIDENTLIGHT", "RASTER", "PATH", "CAMERA", "PATHPLUS",
                          "PATHMINUS", "DISC", "MENU", "PLAY", "PLAYAT", "PREVIEWPAUSE", "PREVIEWSTOP", "PREVIEWBACK",
                          "PREVIEWBACKDOUBLE", "PREVIEWNEXT", "PREVIEWNEXTDOUBLE"});
  // The toolbar and mode pictures come from the program's image list; those not there yet are
  // added from the embedded pictures under their names (the designer's own, the editor's, or
  // those another part embedded first).
  // Each also drawn twice as fine, for scaled screens, where there is such a picture.
  for (const QString& name : FImages->ImageNames() + QStringList{"EditorModePanning", "EditorModeMoving"})
    for (const std::string& n : {name.toStdString(), name.toStdString() + FinePictureSuffix})
      if (!GetDesignerPicture(n)) (void)GetEditorPicture(n);
  FToolbar = new QToolBar(this);
  FToolbar->setMovable(false);
  layout->addWidget(FToolbar);
  FEditorModePanel = new QLabel(this);
  FEditorModePanel->setAlignment(Qt::AlignCenter);
  FEditorModePanel->setStyleSheet("background: #808080; color: white; font: bold 19px Arial;");
  FEditorModePanel->setTextFormat(Qt::RichText);
  FEditorModePanel->hide();
  // The mode's picture sits at the panel's left, the text stays centred across it.
  FEditorModeImage = new QLabel(FEditorModePanel);
  FEditorModeImage->setFixedSize(25, 25);
  FEditorModeImage->setStyleSheet("background: transparent;");
  auto* modeLayout = new QHBoxLayout(FEditorModePanel);
  modeLayout->setContentsMargins(6, 2, 6, 2);
  modeLayout->addWidget(FEditorModeImage);
  modeLayout->addStretch(1);
  layout->addWidget(FEditorModePanel);
  FScrollBox = new QScrollArea(this);
  // UpdateLayout sizes the paint box itself and centres the frame inside it through
  // TargetObjectRect. A scroll area that resized or centred its widget as well would shift the
  // picture a second time.
  FScrollBox->setWidgetResizable(false);
  FScrollBox->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // Created without a parent because setWidget below gives it to the scroll area, which then
  // deletes it.
  FPaintBox = new TWinPaintBox32();
  FPaintBox->setMouseTracking(true);
  FPaintBox->installEventFilter(this);
  FPaintBox->OnPaintBuffer = [this](TWinPaintBox32*) { RedrawPreview(); };
  // On a scaled screen the grips and key pictures are drawn over the buffer at the screen's pixels.
  FPaintBox->OnPaintOverBuffer = [this](QPainter& Painter) {
    for (const TDesignerFineLayer::TItem& item : FFineLayer.Items()) {
      const TRect& r = item.Rect;
      DrawFinePicture(Painter, TFinePicture{controls::Bitmap32ToQImage(item.Picture.get()),
                                            QRect(r.Left, r.Top, r.Width(), r.Height())});
    }
  };
  FScrollBox->setWidget(FPaintBox);
  // Viewport resizes arrive through this filter and lead to a new layout.
  FScrollBox->viewport()->installEventFilter(this);
  // A scroll by the user (the range unchanged since the last layout) is remembered for the next
  // layout; value changes from a new range are not.
  connect(FScrollBox->horizontalScrollBar(), &QScrollBar::valueChanged, this, [this](int Value) {
    // FScrollState holds, in this order, the horizontal position and maximum, then the vertical
    // position and maximum.
    if (!FLayoutRunning && FScrollBox->horizontalScrollBar()->maximum() == FScrollState[1]) FScrollState[0] = Value;
  });
  connect(FScrollBox->verticalScrollBar(), &QScrollBar::valueChanged, this, [this](int Value) {
    if (!FLayoutRunning && FScrollBox->verticalScrollBar()->maximum() == FScrollState[3]) FScrollState[2] = Value;
  });
  layout->addWidget(FScrollBox, 1);
  FPreviewToolbar = new QToolBar("Preview", this);
  FPreviewToolbar->setMovable(false);
  layout->addWidget(FPreviewToolbar);

  // FOutputBitmapInt keeps the bitmap alive, and FOutputBitmap is the plain pointer to the same
  // object for direct calls. The objects of the preview list are drawn into it.
  FOutputBitmapInt = Ref<IBitmap32>(New<TBitmap32Imp>(true));
  FOutputBitmap = AsTBitmap32(FOutputBitmapInt.get());
  // These are borrowed pointers. Resizing the paint box can change its buffer, so layout,
  // background painting and mouse handling read them again before use.
  FEditorInfo.BackgroundBitmap = FPaintBox->Buffer();
  FEditorInfo.BackgroundBitmapInt = FPaintBox->BitmapInt();
  FEditorInfo.TargetObjectBitmap = FOutputBitmap;
  FEditorInfo.TargetObjectBitmapInt = FOutputBitmapInt.get();
  FEditorInfo.Raster = &FRaster;

  FUpdateTimer = new QTimer(this);
  FUpdateTimer->setInterval(kUpdateInterval);
  connect(FUpdateTimer, &QTimer::timeout, this, [this] { UpdateTimerTick(); });
  FEditorModeTimer = new QTimer(this);
  FEditorModeTimer->setInterval(kUpdateInterval);
  connect(FEditorModeTimer, &QTimer::timeout, this, [this] { EditorModeTimerTick(); });

  // Needs the images, both toolbars and the paint box made above. The lines after it already
  // switch single actions, so they cannot move ahead of it.
  CreateActions();
  ActionStartPreview->setEnabled(false);
  ActionStartPreviewHere->setEnabled(false);
  SaveMovementPathAction->setVisible(false);
  ApplyRasterSettings();
  SetFocusedParent(nullptr);
}

TPreviewWindowView::~TPreviewWindowView() {
  // Set before anything else, because the calls below can lead back into redraw requests and
  // layout handlers, which return early on this flag.
  FDestroying = true;
  // No decoded preview arrives from here on.
  FPreviewDecoder.reset();
  FPendingPreviews.clear();
  try {
    Ref<IsvcEmbeddedPreview> service;
    if (EmbeddedPreview(service)) {
      // Events are held off while the running preview closes, so that its closing notification
      // does not start a rebuild in a view that is going away.
      service->DisablePreviewEvents();
      try {
        if (service->PreviewRunning()) service->ClosePreview();
      } catch (...) {
        // Teardown: the preview's events are switched on again whether or not it closed.
      }
      service->EnablePreviewEvents();
    }
    AdviseViewManager(nullptr);
    ReleasePreviewObjects();
  } catch (...) {
    // A destructor must not throw: the helpers are unbound below either way.
  }
  // Drops the borrowed bitmap pointers along with the rest of the shared state.
  FEditorInfo = TVisualDesignHelperInfo{};
  UnbindHelpers();
  // The paint box is destroyed later, by the base class, when the members its events would use no
  // longer exist.
  FPaintBox->removeEventFilter(this);
}

std::string TPreviewWindowView::StaticCaption() { return LoadResString(SPreviewWindowViewCaption); }

// Looks among the interfaces of FIntf first, then asks the base class. A match is returned with a
// reference added, which the caller releases. The view's class GUID is answered too, with the
// IFocusedNodeProvider pointer.
HResult TPreviewWindowView::QueryViewInterface(const Guid& iid, void** out) noexcept {
  if (FIntf) {
    IInterface* part = nullptr;
    if (iid == IFocusedNodeProvider::IID) part = static_cast<IFocusedNodeProvider*>(FIntf.get());
    else if (iid == IEmbeddedPlaybackNotifySink::IID) part = static_cast<IEmbeddedPlaybackNotifySink*>(FIntf.get());
    else if (iid == IEmbeddedPlayback::IID) part = static_cast<IEmbeddedPlayback*>(FIntf.get());
    else if (iid == kPreviewViewClassGUID) part = static_cast<IFocusedNodeProvider*>(FIntf.get());
    if (part) {
      part->_AddRef();
      *out = part;
      return S_OK;
    }
  }
  return TSlideShowObjectPropertyViewBase::QueryViewInterface(iid, out);
}

void TPreviewWindowView::CreateActions() {
  // Caption null: an icon-only action.
  auto make = [this](const ResourceString* Caption, const ResourceString& Hint, int Image) {
    auto* a = new QAction(Caption ? QString::fromStdString(LoadResString(*Caption)) : QString(), this);
    a->setToolTip(QString::fromStdString(LoadResString(Hint)));
    a->setStatusTip(QString::fromStdString(LoadResString(Hint)));
    // An image index outside the list, or one without a picture, leaves the action without an
    // icon.
    if (Image >= 0 && Image < FImages->Count() && FImages->GetImage(Image)) a->setIcon(FImages->Icon(Image));
    // As the actions of a docked frame: their keys work wherever the focus is in the window.
    a->setShortcutContext(Qt::WindowShortcut);
    addAction(a);
    return a;
  };
  ZoomInAction = make(nullptr, SPreviewActZoomIn, 0);
  ZoomOutAction = make(nullptr, SPreviewActZoomOut, 1);
  ZoomNormalAction = make(nullptr, SPreviewActZoomNormal, 2);
  ZoomNormalAction->setCheckable(true);
  EnableRasterAction = make(nullptr, SPreviewActRaster, 3);
  EnableRasterAction->setCheckable(true);
  MovingEditorAction = make(&SPreviewModeMoving, SPreviewModeMoving, 4);
  MovingEditorAction->setCheckable(true);
  PanningEditorAction = make(&SPreviewModePanning, SPreviewModePanning, 5);
  PanningEditorAction->setCheckable(true);
  NewPointAction = make(&SPreviewActNewPoint, SPreviewActNewPointHint, 6);
  DeletePointAction = make(&SPreviewActDeletePoints, SPreviewActDeletePointsHint, 7);
  SmoothPointAction = make(&SPreviewActSmoothPoint, SPreviewActSmoothPointHint, 6);
  SmoothPointAction->setCheckable(true);
  HardPointAction = make(&SPreviewActHardPoint, SPreviewActHardPointHint, 7);
  HardPointAction->setCheckable(true);
  PopupMenuToolButton = make(&SPreviewActMoreCommands, SPreviewActMoreCommands, 9);
  PopupMenuToolButton->setEnabled(false);
  SaveMovementPathAction = make(&SPreviewActSavePath, SPreviewActSavePath, 8);
  ActionStartPreview = make(&SPreviewStartHint, SPreviewActStartHint, 10);
  ActionStartPreview->setShortcut(QKeySequence(Qt::Key_F7));
  ActionStartPreviewHere = make(&SPreviewActStartHere, SPreviewActStartHereHint, 11);
  ActionStartPreviewHere->setShortcut(QKeySequence(Qt::Key_F6));
  ActionClosePreview = make(&SPreviewActClose, SPreviewActCloseHint, 13);
  ActionClosePreview->setVisible(false);
  ActionJumpToPreviousObject = make(&SPreviewActPreviousObject, SPreviewActPreviousObjectHint, 15);
  ActionPreviousFrame = make(&SPreviewActPreviousFrame, SPreviewActPreviousFrameHint, 14);
  ActionNextFrame = make(&SPreviewActNextFrame, SPreviewActNextFrameHint, 16);
  ActionJumpToNextObject = make(&SPreviewActNextObject, SPreviewActNextObjectHint, 17);

  // The actions are connected by triggered, which Qt sends for user activation and not for
  // setChecked. UpdateToolbar can therefore set the check marks without switching the editor mode
  // again.
  connect(ZoomInAction, &QAction::triggered, this, [this] { ZoomIn(); });
  connect(ZoomOutAction, &QAction::triggered, this, [this] { ZoomOut(); });
  connect(ZoomNormalAction, &QAction::triggered, this, [this] { ZoomNormal(); });
  connect(EnableRasterAction, &QAction::triggered, this, [this] { ToggleRaster(); });
  connect(MovingEditorAction, &QAction::triggered, this, [this] { SetEditorMode(emMoving, true); });
  connect(PanningEditorAction, &QAction::triggered, this, [this] {
    // The mode change redraws by itself when the object has a pan helper; this call covers the
    // case without one as well.
    SetEditorMode(emPanning, true);
    RedrawPreview();
  });
  connect(NewPointAction, &QAction::triggered, this, [this] { NewPoint(); });
  connect(DeletePointAction, &QAction::triggered, this, [this] { DeletePoints(); });
  connect(SmoothPointAction, &QAction::triggered, this, [this] { SetPointType(true); });
  connect(HardPointAction, &QAction::triggered, this, [this] { SetPointType(false); });
  connect(SaveMovementPathAction, &QAction::triggered, this, [this] { SaveMovementPath(); });
  connect(ActionStartPreview, &QAction::triggered, this, [this] { StartPreview(); });
  connect(ActionStartPreviewHere, &QAction::triggered, this, [this] { StartPreviewHere(); });
  connect(ActionClosePreview, &QAction::triggered, this, [this] { ClosePreview(); });
  connect(ActionJumpToNextObject, &QAction::triggered, this, [this] { JumpToNextObject(); });
  connect(ActionJumpToPreviousObject, &QAction::triggered, this, [this] { JumpToPreviousObject(); });
  connect(ActionNextFrame, &QAction::triggered, this, [this] { NextFrame(); });
  connect(ActionPreviousFrame, &QAction::triggered, this, [this] { PreviousFrame(); });
  connect(PopupMenuToolButton, &QAction::triggered, this, [this] {
    // The menu is the one last taken by UpdatePopupMenuBinding, and null when the focused object
    // offers none.
    if (auto* menu = static_cast<TPopupMenu*>(FDxBarPopupMenu.data())) menu->popup(QCursor::pos());
  });

  FToolbar->addAction(ZoomInAction);
  FToolbar->addAction(ZoomOutAction);
  FToolbar->addAction(ZoomNormalAction);
  FToolbar->addSeparator();
  FToolbar->addAction(EnableRasterAction);
  FToolbar->addSeparator();
  FToolbar->addAction(MovingEditorAction);
  FToolbar->addAction(PanningEditorAction);
  FToolbar->addSeparator();
  FToolbar->addAction(NewPointAction);
  FToolbar->addAction(DeletePointAction);
  FToolbar->addSeparator();
  FToolbar->addAction(PopupMenuToolButton);
  FToolbar->addSeparator();
  FTimeCaption = new QLabel(QString::fromStdString(LoadResString(SPreviewTimeMark)), FToolbar);
  // A widget in a toolbar is shown and enabled through the action that addWidget returns, so these
  // actions are kept and UpdateActions works on them.
  FTimeCaptionAction = FToolbar->addWidget(FTimeCaption);
  FTimeEdit = new QDoubleSpinBox(FToolbar);
  FTimeEdit->setFixedWidth(65);
  FTimeEdit->setDecimals(2);
  FTimeEdit->setSingleStep(0.5);
  FTimeEdit->setMaximum(99999);
  // Without tracking, valueChanged does not fire for each typed digit, so typing 12 does not first
  // move the point to second 1.
  FTimeEdit->setKeyboardTracking(false);
  FTimeEdit->setSuffix(QString::fromStdString(" " + LoadResString(SPreviewSecondsUnit)));
  FTimeEdit->installEventFilter(this);
  connect(FTimeEdit, &QDoubleSpinBox::valueChanged, this, [this](double) { TimeEditChanged(); });
  FTimeEditAction = FToolbar->addWidget(FTimeEdit);
  FToolbar->addAction(SaveMovementPathAction);

  FPreviewToolbar->addAction(ActionStartPreview);
  FPreviewToolbar->addAction(ActionStartPreviewHere);
  FPreviewToolbar->addAction(ActionClosePreview);
  FPreviewToolbar->addSeparator();
  FPreviewToolbar->addAction(ActionJumpToPreviousObject);
  FPreviewToolbar->addAction(ActionPreviousFrame);
  FPreviewToolbar->addAction(ActionNextFrame);
  FPreviewToolbar->addAction(ActionJumpToNextObject);
  FPreviewToolbar->addSeparator();
  FCurrentTimeCaption = new QLabel(QString::fromStdString(LoadResString(SPreviewCurrentTime)), FPreviewToolbar);
  FCurrentTimeCaptionAction = FPreviewToolbar->addWidget(FCurrentTimeCaption);
  FCurrentTimeLabel = new QLabel(FPreviewToolbar);
  FCurrentTimeLabel->setObjectName("dxBarStaticCurrentTime1");
  FCurrentTimeLabelAction = FPreviewToolbar->addWidget(FCurrentTimeLabel);
  // Hidden until playback runs; UpdateActions shows caption and time together.
  FCurrentTimeCaptionAction->setVisible(false);
  FCurrentTimeLabelAction->setVisible(false);
}

// ---- view lifecycle -------------------------------------------------------------------------------

void TPreviewWindowView::Init(ISlideShowDocument* Document, ISlideShowDocumentController* Controller) {
  TSlideShowObjectPropertyViewBase::Init(Document, Controller);
  if (FDestroying) return;
  // Layout is posted and the redraw delayed, so a burst of changes during initialisation ends in
  // few paints.
  RequestLayout();
  UpdateToolbar();
  RequestRedraw(true);
}

void TPreviewWindowView::DoInitView() {
  TSlideShowObjectPropertyViewBase::DoInitView();
  // A pure viewer hides both toolbars. The mouse handlers test the same flag and pass nothing to
  // the helpers.
  if (FViewerOnly) {
    FToolbar->hide();
    FPreviewToolbar->hide();
  }
}

void TPreviewWindowView::DoDeinitView() {
  // The order counts. ResetPreviews walks the document's show, so it runs before the base class
  // deinitialises, and it may request a redraw that starts the update timer, so the timers are
  // stopped and the pending flag cleared after it.
  ResetPreviews();
  UnbindHelpers();
  FPreviewObjects.Clear();
  FUpdateTimer->stop();
  FEditorModeTimer->stop();
  FRedrawPending = false;
  TSlideShowObjectPropertyViewBase::DoDeinitView();
}

void TPreviewWindowView::DoDocumentInstanceChanging() {
  TSlideShowObjectPropertyViewBase::DoDocumentInstanceChanging();
  // Releases the previews and helpers of the outgoing document while its show can still be walked.
  ResetPreviews();
  UpdateToolbar();
}

void TPreviewWindowView::DoSlideShowPropertiesModified() {
  TSlideShowObjectPropertyViewBase::DoSlideShowPropertiesModified();
  // The slide show's ratio may have changed, which alters the frame. The prepared previews are
  // discarded as well, since they were made for the old state.
  RequestLayout();
  RequestRedraw(true);
  UpdateActions();
}

void TPreviewWindowView::DoProgramPropertiesModified() {
  TSlideShowObjectPropertyViewBase::DoProgramPropertiesModified();
  ApplyRasterSettings();
}

void TPreviewWindowView::UpdateFromFocusedObject() {
  TSlideShowObjectPropertyViewBase::UpdateFromFocusedObject();
  RebuildPreviewList();
}

// A manager connects the view and null disconnects it. The base class goes first when connecting
// and last when disconnecting, so the three channels are used within the time the base is
// connected.
void TPreviewWindowView::AdviseViewManager(IInterface* Manager) {
  auto subscribe = [this](bool On) {
    auto hook = [this, On](Ref<IChangeNotify>& Channel, Ref<INotificationBroker> Broker, const char* Name,
                           void (TPreviewWindowView::*Handler)(IChangeNotification*)) {
      // A channel is filled when its subscription succeeds and emptied when it is taken back, so
      // disconnecting twice does nothing the second time. Removal uses the stored channel and an
      // equal callback, made from the same object and method.
      if (On && Broker) {
        Channel = Broker->GetBroker(Name);
        Channel->AddCallback(TChangeNotifyCallback(this, Handler), nullptr);
      } else if (!On && Channel) {
        Channel->RemoveCallback(TChangeNotifyCallback(this, Handler));
        Channel = nullptr;
      }
    };
    Ref<IsvcViewManager> manager = On ? GetViewManager() : nullptr;
    hook(FLayoutChannel, manager ? manager->GetNotificationBroker() : nullptr, "ViewManagerLayoutChanged",
         &TPreviewWindowView::DoViewManagerLayoutChanged);
    hook(FResizingChannel, GetNotificationBroker(), "ViewResizing", &TPreviewWindowView::DoViewChanged);
    hook(FDockingChannel, GetNotificationBroker(), "ViewDocking", &TPreviewWindowView::DoViewChanged);
  };
  if (Manager) {
    TSlideShowObjectPropertyViewBase::AdviseViewManager(Manager);
    subscribe(true);
  } else {
    subscribe(false);
    TSlideShowObjectPropertyViewBase::AdviseViewManager(Manager);
  }
}

void TPreviewWindowView::DoViewManagerLayoutChanged(IChangeNotification*) {
  // A running preview was given a rectangle for the old arrangement of windows, so it is closed
  // when the layout changes.
  if (!FDestroying) ClosePreview();
}

// Resizing and docking change the playback rectangle just as a new layout does.
void TPreviewWindowView::DoViewChanged(IChangeNotification*) { ClosePreview(); }

// ---- helpers ----------------------------------------------------------------------------------------

bool TPreviewWindowView::GetDesignHelper(IInterface* Object, Ref<IVisualDesignHelper>& Helper) {
  // Gets the object's helper and tells it the current frame size on the way, which is why some
  // callers use it for that effect and ignore the result. False, with Helper null, means the
  // object is null, has no preview editor or returned none.
  Helper = nullptr;
  if (!Object) return false;
  Ref<IHasPreviewEditor> has = Query<IHasPreviewEditor>(Object);
  if (!has) return false;
  Helper = has->GetPreviewEditor();
  if (!Helper) return false;
  Helper->SetEditorSize(FEditorInfo.TargetObjectRect.Width(), FEditorInfo.TargetObjectRect.Height());
  return true;
}

// Null for an object without a helper and also for one whose helper does not work on items, so
// callers need one test for both cases.
Ref<IItemVisualDesignHelper> TPreviewWindowView::GetItemHelper(IInterface* Object) {
  Ref<IVisualDesignHelper> h;
  return GetDesignHelper(Object, h) ? Query<IItemVisualDesignHelper>(h) : nullptr;
}

Ref<IMovePanDesignHelper> TPreviewWindowView::GetMovePanHelper(IInterface* Object) {
  Ref<IVisualDesignHelper> h;
  return GetDesignHelper(Object, h) ? Query<IMovePanDesignHelper>(h) : nullptr;
}

// ---- embedded playback ---------------------------------------------------------------------------

bool TPreviewWindowView::EmbeddedPreview(Ref<IsvcEmbeddedPreview>& Service) {
  // Walks from the view manager to its model and on to the application, and asks there for the
  // service. A missing link gives false and a null Service, which callers treat as playback being
  // unavailable.
  Service = nullptr;
  Ref<IsvcViewManager> manager = GetViewManager();
  if (!manager) return false;
  Ref<IsvcModel> model = Query<IsvcModel>(manager);
  Ref<IInterface> app = model ? model->GetModel() : nullptr;
  if (!Query<IMainApplication>(app)) return false;
  Service = FindService<IsvcEmbeddedPreview>(app.get());
  return Service != nullptr;
}

bool TPreviewWindowView::IsPreviewRunning() {
  Ref<IsvcEmbeddedPreview> service;
  return EmbeddedPreview(service) && service->PreviewRunning();
}

HResult TPreviewWindowView::GetPlaybackRect(TRect& Rect) {
  // The scroll area's place in the view, less its frame, fitted to the slide show's ratio if there
  // is one. With geometry 0, 30, 640 by 510 and a frame of 1 the rectangle before fitting is 1,
  // 31, 639, 539. The right edge is computed from the width because QRect::right() is one less.
  const QRect client = FScrollBox->geometry();
  const int bevel = FScrollBox->frameWidth();
  TRect r{client.left() + bevel, client.top() + bevel, client.left() + client.width() - bevel,
          client.top() + client.height() - bevel};
  int32_t rx = 0, ry = 0;
  GetSlideShowRatio(rx, ry);
  if (rx != 0 && ry != 0) r = FitRectProportional(TRect{0, 0, rx, ry}, r, true);
  Rect = r;
  // A rectangle of zeros is reported as failure, though Rect is filled either way.
  return (r == TRect{0, 0, 0, 0}) ? E_FAIL : S_OK;
}

HResult TPreviewWindowView::Notify(int32_t NotifyType, int32_t Param) {
  switch (NotifyType) {
    case kPreviewTimeChanged:
      FCurrentTimeLabel->setText(QString::fromStdString(FormatTimeValue(2, ComposeDateTime(Param, 0, 0, 0, 0))));
      return S_OK;
    case kPreviewStarted:
      UpdateActions();
      RedrawPreview();
      return S_OK;
    case kPreviewClosed:
      // The list was emptied when the preview was created, so it is built again before the picture
      // is drawn.
      UpdateToolbar();
      RebuildPreviewList();
      RedrawPreview();
      return S_OK;
    case kPreviewPauseChanged:
      UpdateToolbar();
      return S_OK;
    case kPreviewCreating:
      // Clears the stage before playback begins: background, release of the prepared previews and
      // helpers, then a redraw. repaint() paints at once, whereas update() would wait for the
      // event loop and leave the edited picture standing.
      PrepareBackground();
      ResetPreviews();
      RedrawPreview();
      FPaintBox->repaint();
      return S_OK;
    default:
      return E_INVALIDARG;
  }
}

// ---- requests -----------------------------------------------------------------------------------------

void TPreviewWindowView::RequestRedraw(bool DeInit) {
  // Notes the wish to redraw and restarts the waiting time, so that a quick series of changes is
  // drawn once, after it has settled. With DeInit the prepared previews are discarded too, and the
  // redraw makes them again.
  if (FDestroying) return;
  FRedrawRequestTick = GetTickCount64();
  FRedrawPending = true;
  FUpdateTimer->start();
  if (DeInit) {
    // A decoding on its way was asked for the object as it was: it is asked again.
    DropAllBackgroundPreviews();
    for (const TPreviewItem& item : FPreviewObjects.List()) {
      Ref<IVisible> v = Query<IVisible>(item.SlideShowObject);
      if (v && v->PreviewInitialized()) v->DeInitPreview();
    }
  }
}

// Draws once the requests have been quiet long enough. Until then the timer keeps running, and
// without a pending request it stops itself.
void TPreviewWindowView::UpdateTimerTick() {
  if (!FRedrawPending) {
    FUpdateTimer->stop();
    return;
  }
  if (GetTickCount64() - FRedrawRequestTick > kRedrawQuietMs) {
    FUpdateTimer->stop();
    FRedrawPending = false;
    RedrawPreview();
    FPaintBox->update();
  }
}

void TPreviewWindowView::RequestLayout() { RequestLayoutNow(false); }

// Send runs the layout before returning. Otherwise it is posted under the view's layout key, so
// that several requests can merge into one, and the guarded pointer covers a view deleted before
// the message runs. Without a dispatcher a posted request has no effect.
void TPreviewWindowView::RequestLayoutNow(bool Send) {
  if (Send) {
    WMUpdateLayout();
    return;
  }
  QPointer<TPreviewWindowView> self(this);
  if (Ref<platform::IDispatcher> d = platform::GetDispatcher())
    d->PostCoalesced(PreviewMessageKey(this, 1025), [self] {
      if (self) self->WMUpdateLayout();
    });
}

// Posted like the layout but under its own key. It redraws and updates the toolbar without
// changing any sizes, which suits the frequent changes during a drag.
void TPreviewWindowView::RequestRefresh() {
  QPointer<TPreviewWindowView> self(this);
  if (Ref<platform::IDispatcher> d = platform::GetDispatcher())
    d->PostCoalesced(PreviewMessageKey(this, 1026), [self] {
      if (self) self->WMRefresh();
    });
}

// The order is needed: UpdateLayout gives the output bitmap its new size, the listed objects then
// adapt their previews to that bitmap, and the redraw uses both. A message arriving before
// initialisation or during teardown is ignored.
void TPreviewWindowView::WMUpdateLayout() {
  if (!ViewInitialized() || FDestroying) return;
  FEditorInfo.BackgroundRect = FPaintBox->ClientRect();
  UpdateLayout();
  for (const TPreviewItem& item : FPreviewObjects.List())
    if (Ref<IVisible> v = Query<IVisible>(item.SlideShowObject)) v->PreviewZoomChanged(FOutputBitmap);
  RedrawPreview();
  FPaintBox->update();
}

// Handles the posted refresh, which may arrive after the view was deinitialised, hence the test.
void TPreviewWindowView::WMRefresh() {
  if (!ViewInitialized() || FDestroying) return;
  RedrawPreview();
  FPaintBox->update();
  UpdateToolbar();
  controls::SetDxBarSpinEditValueSilently(FTimeEdit, FTimeEdit->value());
}

bool TPreviewWindowView::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == FPaintBox) {
    auto* m = dynamic_cast<QMouseEvent*>(Event);
    if (m) {
      // On a release Qt no longer lists the released button in buttons(), so button() is added to
      // let the handlers still see which one it was.
      const TShiftState s = controls::ShiftStateFromKeys(m->modifiers(), m->buttons() | m->button());
      const QPoint p = m->position().toPoint();
      switch (Event->type()) {
        // Returning true keeps these events from the paint box's own handling.
        case QEvent::MouseButtonPress: PaintBoxMouseDown(p.x(), p.y(), s); return true;
        case QEvent::MouseMove: PaintBoxMouseMove(p.x(), p.y(), s); return true;
        case QEvent::MouseButtonRelease: PaintBoxMouseUp(p.x(), p.y(), s); return true;
        case QEvent::MouseButtonDblClick: PaintBoxDblClick(); return true;
        default: break;
      }
    }
  } else if (Watched == FScrollBox->viewport() && Event->type() == QEvent::Resize) {
    // UpdateLayout itself can resize the viewport when scroll bars appear or go. Reacting to that
    // would request one layout after another.
    if (ViewInitialized() && !FLayoutRunning) RequestLayout();
  } else if (Watched == FTimeEdit) {
    // The time field changes the document only after a user's action, which
    // FTimeEditBtnAllowChange records. Return and loss of focus apply the text at once, while
    // arrow keys, wheel and mouse just open the gate, because the field changes its value after
    // this filter and valueChanged then applies it.
    if (Event->type() == QEvent::KeyPress) {
      auto* k = static_cast<QKeyEvent*>(Event);
      if (k->key() == Qt::Key_Return || k->key() == Qt::Key_Enter) {
        FTimeEditBtnAllowChange = true;
        TimeEditChanged();
      } else if (k->key() == Qt::Key_Up || k->key() == Qt::Key_Down || k->key() == Qt::Key_PageUp ||
                 k->key() == Qt::Key_PageDown) {
        FTimeEditBtnAllowChange = true;
      }
    } else if (Event->type() == QEvent::FocusOut) {
      FTimeEditBtnAllowChange = true;
      TimeEditChanged();
    } else if (Event->type() == QEvent::MouseButtonPress || Event->type() == QEvent::Wheel) {
      FTimeEditBtnAllowChange = true;
    }
  }
  return TSlideShowObjectPropertyViewBase::eventFilter(Watched, Event);
}

// ---- layout ------------------------------------------------------------------------------------------

TSlideShow* TPreviewWindowView::DocumentSlideShow() const {
  Ref<ISlideShowDocument> doc = Document();
  return doc ? SlideShowOfDocument(doc.get()) : nullptr;
}

void TPreviewWindowView::GetSlideShowRatio(int32_t& X, int32_t& Y) const {
  // Both values stay 0 without a show or its properties. Callers read 0 as no ratio to keep.
  X = 0;
  Y = 0;
  TSlideShow* show = DocumentSlideShow();
  auto* p = show ? dynamic_cast<TSlideShowProperties*>(show->Properties()) : nullptr;
  if (!p) return;
  X = p->GetRatioX();
  Y = p->GetRatioY();
}

void TPreviewWindowView::UpdateLayout() {
  if (!HasDocumentAndController()) return;
  // While set, the scroll bar handlers store nothing and viewport resizes request no layout. It is
  // cleared last, after the new scroll state has been saved.
  FLayoutRunning = true;
  ++FLayoutCount;
  DisableAlign();
  FScrollBox->setUpdatesEnabled(false);
  // A positive zoom multiplies and a negative one divides: 1.5 enlarges to 150 percent, and -2
  // gives 1 / 2, half the size.
  const double s = FZoom >= 0 ? FZoom : 1.0 / -FZoom;
  QScrollBar* hb = FScrollBox->horizontalScrollBar();
  QScrollBar* vb = FScrollBox->verticalScrollBar();
  // The positions and maxima as the last layout left them or the user scrolled since: a resize
  // has already changed the bars' ranges (and clamped their values) before this layout runs.
  const int oldHPos = FScrollState[0], oldHMax = FScrollState[1];
  const int oldVPos = FScrollState[2], oldVMax = FScrollState[3];
  const int W = std::max(0, FScrollBox->width() - 2);
  const int H = std::max(0, FScrollBox->height() - 2);
  // Fitting uses the visible area and ignores the zoom. Otherwise the area is scaled, so a width
  // of 800 at zoom 1.5 becomes 1200 and the scroll bars take over.
  TRect frame = FFitToWindow ? TRect{0, 0, W, H}
                             : TRect{0, 0, static_cast<int32_t>(std::nearbyint(W * s)),
                                     static_cast<int32_t>(std::nearbyint(H * s))};
  int32_t rx = 0, ry = 0;
  GetSlideShowRatio(rx, ry);
  Ref<IVisualDesignHelper> helper;
  if (GetDesignHelper(FFocusedInternal.get(), helper)) {
    // The helper receives the ratio as starting values and may replace them with its own content
    // size, for instance when the object edited has other proportions than the show.
    int32_t cw = rx, ch = ry;
    helper->GetContentSize(cw, ch);
    rx = cw;
    ry = ch;
  }
  if (rx != 0 && ry != 0) frame = FitRectProportional(TRect{0, 0, rx, ry}, frame, false);
  const int fw = frame.Width(), fh = frame.Height();
  // At least as large as the visible area, so the background reaches the edges around a small
  // frame.
  FPaintBox->resize(std::max(W, fw), std::max(H, fh));
  const QSize client = FScrollBox->viewport()->size();
  // Centres the frame: a viewport 800 wide and a frame of 600 give an offset of 100. A frame of
  // 1000 gives 0 and not a negative offset, so its left edge can still be scrolled to.
  const int dx = std::max(0, (client.width() - fw) / 2);
  const int dy = std::max(0, (client.height() - fh) / 2);
  FEditorInfo.TargetObjectRect = TRect{frame.Left + dx, frame.Top + dy, frame.Right + dx, frame.Bottom + dy};
  FEditorInfo.BackgroundRect = FPaintBox->ClientRect();
  FEditorInfo.BackgroundBitmap = FPaintBox->Buffer();
  FEditorInfo.BackgroundBitmapInt = FPaintBox->BitmapInt();
  // The bitmap matches the frame pixel for pixel, so RedrawPreview copies it without scaling.
  // SetupRaster below reads this new size.
  FOutputBitmap->SetSize(fw, fh);
  SetupRaster();
  if (!FFitToWindow) {
    // Keeps the same relative position. A bar that stood at 50 of 200 moves to 100 when its
    // maximum becomes 400. An old position or maximum of 0 leaves the bar alone, which also avoids
    // dividing by zero.
    if (oldHPos != 0 && oldHMax != 0)
      hb->setValue(static_cast<int>(std::nearbyint(static_cast<double>(hb->maximum()) * oldHPos / oldHMax)));
    if (oldVPos != 0 && oldVMax != 0)
      vb->setValue(static_cast<int>(std::nearbyint(static_cast<double>(vb->maximum()) * oldVPos / oldVMax)));
  }
  FScrollState = {hb->value(), hb->maximum(), vb->value(), vb->maximum()};
  FScrollBox->setUpdatesEnabled(true);
  EnableAlign();
  FScrollBox->viewport()->update();
  FLayoutRunning = false;
}

void TPreviewWindowView::ApplyRasterSettings() {
  // Run at construction and whenever the program's settings change, so the raster follows the
  // settings object.
  if (const TSlideShowPreviewWindowProperties* s = PreviewWindowProperties())
    FRaster.ApplySettings(s->RasterStrength, s->RasterSize, s->ShowRaster);
  else
    FRaster.ApplySettings(0.25, 24, false);  // the settings' defaults
}

void TPreviewWindowView::SetupRaster() {
  Ref<IItemVisualDesignHelper> item = GetItemHelper(FFocusedInternal.get());
  // Without an item helper the raster keeps its previous setup.
  if (!item) return;
  FRaster.SetupForFrame(item->GetValues() != nullptr, FOutputBitmap->GetWidth(), FOutputBitmap->GetHeight());
}

// ---- drawing ------------------------------------------------------------------------------------------

void TPreviewWindowView::PrepareBackground(bool FrameCovered) {
  // The pictures drawn over the buffer go with what the buffer showed.
  FFineLayer.Reset(1);
  // The buffer is brought to the paint box's size first and then fetched again, since the pointer
  // read before ResizeBuffer may be out of date.
  if (TBitmap32* bg = FPaintBox->Buffer()) {
    if (bg->GetWidth() != FPaintBox->width() || bg->GetHeight() != FPaintBox->height()) FPaintBox->ResizeBuffer();
    bg = FPaintBox->Buffer();
    FEditorInfo.BackgroundBitmap = bg;
    FEditorInfo.BackgroundBitmapInt = FPaintBox->BitmapInt();
    // What the output's copy will cover: its rectangle at the frame, inside the canvas's clip.
    TRect covered{};
    const TRect at{FEditorInfo.TargetObjectRect.Left, FEditorInfo.TargetObjectRect.Top,
                   FEditorInfo.TargetObjectRect.Left + FOutputBitmap->GetWidth(),
                   FEditorInfo.TargetObjectRect.Top + FOutputBitmap->GetHeight()};
    // Painting can be limited to the margins only when the output bitmap will overwrite its whole
    // area: it must have content, be drawn opaquely at full alpha and meet the clip and the
    // bounds. Any other case clears the whole buffer, or old pixels would show through.
    if (!FrameCovered || FOutputBitmap->Empty() || FOutputBitmap->GetDrawMode() != dmOpaque ||
        FOutputBitmap->GetMasterAlpha() != 255 || !IntersectRect(covered, at, bg->GetClipRect()) ||
        !IntersectRect(covered, covered, bg->BoundsRect())) {
      bg->Clear(kPreviewBackground);
    } else {
      const TRect b = bg->BoundsRect();
      // Four strips around the covered part: above and below at full width, then left and right
      // between them. For a buffer of 800 by 600 covered from 100, 75 to 700, 525 the upper strip
      // is 75 high and the left one 100 wide.
      bg->FillRect(b.Left, b.Top, b.Right, covered.Top, kPreviewBackground);
      bg->FillRect(b.Left, covered.Bottom, b.Right, b.Bottom, kPreviewBackground);
      bg->FillRect(b.Left, covered.Top, covered.Left, covered.Bottom, kPreviewBackground);
      bg->FillRect(covered.Right, covered.Top, b.Right, covered.Bottom, kPreviewBackground);
    }
  }
  // The objects are drawn over this pattern, which stays visible where none of them paints.
  if (HasSelection()) FillCheckerboardObj(FOutputBitmap, 0, 0, 8, kCheckerDark, kCheckerLight);
  FPaintBox->InvalidateScreen();
}

void TPreviewWindowView::BindHelper(IVisualDesignHelper* Helper) {
  // Runs for the helper of an object at each redraw, so it has to bear repetition. The event
  // setters replace the earlier handler. The handlers hold a guarded pointer, because a helper can
  // live longer than the view.
  QPointer<TPreviewWindowView> self(this);
  Helper->SetOnObjectNeedRedraw([self](IVisualDesignHelper* Sender, bool Call) {
    if (self) self->HelperNeedRedraw(Sender, Call);
  });
  Helper->SetOnCannotAddMovePoint([self](IVisualDesignHelper* Sender) {
    if (self) self->CannotAddMovePoint(Sender);
  });
  Helper->SetOnBeginUpdate([self](IVisualDesignHelper*) {
    if (self) self->BeginDocumentUpdate();
  });
  Helper->SetOnEndUpdate([self](IVisualDesignHelper*) {
    if (self) self->EndDocumentUpdate();
  });
  Ref<IChangeNotifier> change = Helper->OnChange();
  // Removing before adding keeps a single subscription however often the helper is bound;
  // otherwise one change would be reported several times.
  change->RemoveChangeNotifier(TMethodNotifyCallBack(this, &TPreviewWindowView::HelperChanged));
  change->AddChangeNotifier(TMethodNotifyCallBack(this, &TPreviewWindowView::HelperChanged), nullptr);
  // Kept so that the subscription is taken back when the view goes (a helper may outlive it).
  IInterface* id = Query<IInterface>(Helper).get();
  // Compared by identity so that a helper is stored once. The reference keeps it alive until
  // UnbindHelpers has taken the subscription back.
  if (std::none_of(FBoundHelpers.begin(), FBoundHelpers.end(),
                   [id](const Ref<IVisualDesignHelper>& H) { return Query<IInterface>(H).get() == id; }))
    FBoundHelpers.emplace_back(Helper);
}

// Takes back the change subscriptions, which call this view through a plain pointer. The other
// handlers test their guarded pointer and may stay. The references are dropped after that, so a
// helper can go with the last of them.
void TPreviewWindowView::UnbindHelpers() {
  for (const Ref<IVisualDesignHelper>& helper : FBoundHelpers)
    if (Ref<IChangeNotifier> change = helper->OnChange())
      change->RemoveChangeNotifier(TMethodNotifyCallBack(this, &TPreviewWindowView::HelperChanged));
  FBoundHelpers.clear();
}

void TPreviewWindowView::RedrawPreview() {
  // Paints everything into the buffer at once: background, then the listed objects back to front
  // into the output bitmap, then the copy to the buffer and the raster. It is called directly
  // where the user expects an immediate reaction, while RequestRedraw delays it.
  ++FRedrawCount;
  const bool running = IsPreviewRunning();
  const bool selection = HasSelection();
  // With a selection the output bitmap is laid over the frame at the end.
  PrepareBackground(selection && !running);
  FPaintBox->ValidateBuffer();
  // The player owns the area during playback, so the objects are left out.
  if (running) return;
  if (selection) {
    // On a scaled screen the pictures drawn twice as fine go to the layer, drawn over the buffer at
    // the screen's pixels (the output bitmap lies on the buffer at the frame's place).
    FFineLayer.Reset(FPaintBox->devicePixelRatioF());
    FFineLayer.AddCanvas(FEditorInfo.BackgroundBitmapInt, TPoint{});
    FFineLayer.AddCanvas(FEditorInfo.TargetObjectBitmapInt,
                         TPoint{FEditorInfo.TargetObjectRect.Left, FEditorInfo.TargetObjectRect.Top});
    // Fine pictures are collected while this scope lives, which spans the drawing of the objects
    // and the copy to the buffer.
    const TDesignerFineLayer::TScope fine(&FFineLayer);
    for (const TPreviewItem& item : FPreviewObjects.List()) {
      ISlideShowObject* object = item.SlideShowObject.get();
      Ref<IVisible> visible = Query<IVisible>(object);
      // A composite is skipped because its components stand in the list as entries of their own.
      if (!visible || Query<IComposite>(object)) continue;
      // Panning moves the picture inside an object, so text components are left out of the view in
      // that mode.
      if (FEditorMode == emPanning && Query<ITextComponent>(object)) continue;
      const bool focused = SamePreviewIdentity(object, FFocusedInternal.get());
      // A disabled object is shown only while it is being edited.
      if (!object->GetEnabled() && !focused) continue;
      TVisualDesignHelperObjectDrawMode mode = dmNormal;
      // The mode tells the helper how to mark the object: as focused, as a component sharing a
      // composite with the focused one, or not specially.
      if (focused) mode = dmFocused;
      else if (FFocusedInternal && GetCommonCompositeOwner(object, FFocusedInternal.get())) mode = dmCompositeComponent;
      Ref<IVisualDesignHelper> helper;
      GetDesignHelper(object, helper);
      if (!visible->PreviewInitialized()) {
        // Drawn once its decoding has arrived.
        if (StartBackgroundPreview(object)) continue;
        if (!visible->InitializePreview(FOutputBitmap)) continue;
      }
      if (helper) {
        // Bound before its first drawing call, so that requests it makes from then on reach this
        // view.
        BindHelper(helper.get());
        if (!FViewerOnly) helper->DoDrawBackground(FEditorInfo);
      }
      // A helper may take over the drawing of the object itself; otherwise the object draws its
      // own prepared preview.
      if (helper && helper->DrawsObject()) helper->DrawObject(FEditorInfo);
      else visible->Draw(FOutputBitmap, true, false);
      if (helper && !FViewerOnly) {
        if (Ref<ITextComponentEditCheck> check = Query<ITextComponentEditCheck>(object)) {
          // Starts as true so that an object which leaves the value alone counts as designed. One
          // that is not designed is drawn without focus marks even if it is focused.
          bool designed = true;
          check->CheckDesigned(designed);
          if (!designed) mode = dmNormal;
        }
        helper->AfterDrawObject(FEditorInfo, mode);
      }
    }
    // The copy comes after the last object, and the raster after the copy.
    FOutputBitmap->DrawTo(FPaintBox->Buffer(), FEditorInfo.TargetObjectRect.Left, FEditorInfo.TargetObjectRect.Top);
  }
  FRaster.DrawRaster(FEditorInfo);
  FPaintBox->InvalidateScreen();
}

void TPreviewWindowView::HelperNeedRedraw(IVisualDesignHelper*, bool CallActiveObjectsChanged) {
  // With the flag set the set of visible objects may have changed, so the list is rebuilt, which
  // redraws after the usual delay. Without it the present list is drawn at once.
  if (CallActiveObjectsChanged) RebuildPreviewList();
  else RedrawPreview();
  FPaintBox->update();
}

void TPreviewWindowView::HelperChanged(IInterface* Sender, void* EventData, void*) {
  // The refresh is requested for any change, even one that carries no data. The document is told
  // only if the event data asks for it and the target is a slide show object.
  RequestRefresh();
  auto* change = static_cast<const TVisualDesignHelperChange*>(EventData);
  if (!change || !change->NotifyTarget) return;
  Ref<IVisualDesignHelper> helper = Query<IVisualDesignHelper>(Sender);
  if (!helper) return;
  auto* target = dynamic_cast<TSlideShowObject*>(helper->GetTargetObject());
  if (!target) return;
  Ref<ISlideShowObject> owner = GetCompositeOwnerOrSelf(static_cast<ISlideShowObject*>(target));
  // The change is reported on the composite owner, with this view as sender. DoSlideShowModified
  // skips updates with that sender, so an edit made here does not discard the preview being
  // edited.
  if (owner) owner->Change(change->ChangeInfo, this);
}

// ---- the preview list ------------------------------------------------------------------------------

TPreviewListOptions TPreviewWindowView::ListOptions() const {
  TPreviewListOptions o;
  // Without a settings object the defaults of TPreviewListOptions remain, 10 objects and merge
  // mode on.
  if (TSlideShowPreviewWindowProperties* s = PreviewWindowProperties()) {
    o.MaxPreviewObjects = s->MaxPreviewObjects;
    o.PreviewMergeObjectOnly = s->PreviewMergeObjectOnly;
  }
  o.Width = FOutputBitmap->GetWidth();
  o.Height = FOutputBitmap->GetHeight();
  return o;
}

void TPreviewWindowView::ReleaseObjectPreview(ISlideShowObject* Object, bool ReleaseEditor) {
  // A waiting decoding is dropped first, or its result could install a preview again after the
  // release. ReleaseEditor decides whether the helper goes too: it stays when an object merely
  // leaves the list.
  DropBackgroundPreview(Object);
  Ref<IVisible> v = Query<IVisible>(Object);
  if (v && v->PreviewInitialized()) v->DeInitPreview();
  if (ReleaseEditor)
    if (Ref<IHasPreviewEditor> has = Query<IHasPreviewEditor>(Object)) has->ReleasePreviewEditor();
}

// ---- previews decoded in the background ----------------------------------------------------------

bool TPreviewWindowView::StartBackgroundPreview(ISlideShowObject* Object) {
  // Returns true when a decoding is pending, so the caller leaves the object out for now. False
  // means the object has to be prepared directly: background decoding is off, there is no bitmap
  // to decode for, or the object offers no job.
  if (!FDecodeInBackground || FDestroying || !Object || !FOutputBitmap || FOutputBitmap->Empty()) return false;
  Ref<IBackgroundPreview> background = Query<IBackgroundPreview>(Object);
  if (!background) return false;
  const void* identity = Query<IInterface>(Object).get();
  const int32_t w = FOutputBitmap->GetWidth(), h = FOutputBitmap->GetHeight();
  // A pending request for the same size is kept. Each redraw comes through here, and asking again
  // would start the decoding over.
  if (auto it = FPendingPreviews.find(identity);
      it != FPendingPreviews.end() && it->second.Width == w && it->second.Height == h)
    return true;
  IBackgroundPreview::TPreviewJob job = background->BackgroundPreviewJob(FOutputBitmap);
  if (!job) return false;
  // The number tells requests for one object apart. If number 1 was asked at 800 by 600 and number
  // 2 after a resize, a result with number 1 no longer matches the entry and is ignored.
  const uint64_t generation = ++FPreviewGeneration;
  FPendingPreviews[identity] = TPendingPreview{generation, w, h};
  if (!FPreviewDecoder) FPreviewDecoder = std::make_unique<platform::TBackgroundWorker>("PreviewDecoder");
  // Under the object's key: a newer request of the object replaces one that still waits.
  FPreviewDecoder->Submit(reinterpret_cast<uintptr_t>(identity),
                          [this, job = std::move(job), identity, generation]() -> platform::TBackgroundWorker::TDelivery {
                            // Runs the job and puts its result under shared ownership, so that the
                            // returned delivery can hold it until it is called.
                            std::shared_ptr<TBackgroundPreviewResult> result(job().release());
                            return [this, identity, generation, result] {
                              BackgroundPreviewArrived(identity, generation, result);
                            };
                          });
  return true;
}

void TPreviewWindowView::BackgroundPreviewArrived(const void* Identity, uint64_t Generation,
                                                  const std::shared_ptr<TBackgroundPreviewResult>& Result) {
  auto it = FPendingPreviews.find(Identity);
  // Asked again, released or gone since: this result is of no use.
  if (it == FPendingPreviews.end() || it->second.Generation != Generation || FDestroying) return;
  // Copied before the erase, which invalidates the iterator.
  const TPendingPreview pending = it->second;
  // Removed before the redraw below. With the entry still present, a redraw at the same size would
  // go on waiting for a result that has already come.
  FPendingPreviews.erase(it);
  // Only an object the view still shows is touched (the list holds it, so it is alive).
  ISlideShowObject* object = nullptr;
  for (const TPreviewItem& item : FPreviewObjects.List())
    if (Query<IInterface>(item.SlideShowObject).get() == Identity) object = item.SlideShowObject.get();
  if (!object) return;
  if (pending.Width == FOutputBitmap->GetWidth() && pending.Height == FOutputBitmap->GetHeight()) {
    Ref<IVisible> visible = Query<IVisible>(object);
    Ref<IBackgroundPreview> background = Query<IBackgroundPreview>(object);
    // An object whose preview was prepared in another way meanwhile keeps that one.
    if (visible && background && !visible->PreviewInitialized())
      background->InstallBackgroundPreview(Result.get(), FOutputBitmap);
  }
  // A preview made for another size is asked again by the redraw.
  RedrawPreview();
  FPaintBox->update();
}

void TPreviewWindowView::DropBackgroundPreview(ISlideShowObject* Object) {
  if (!Object || FPendingPreviews.empty()) return;
  const void* identity = Query<IInterface>(Object).get();
  // Cancelling is meant for a job still waiting. A result that arrives anyway finds no entry in
  // the map and is ignored.
  if (FPendingPreviews.erase(identity) && FPreviewDecoder) FPreviewDecoder->Cancel(reinterpret_cast<uintptr_t>(identity));
}

void TPreviewWindowView::DropAllBackgroundPreviews() {
  // Emptying the map is enough to make late results useless; cancelling also spares the decoder
  // the waiting work.
  FPendingPreviews.clear();
  if (FPreviewDecoder) FPreviewDecoder->CancelAll();
}

void TPreviewWindowView::WaitForPreviewDecoder() {
  if (FPreviewDecoder) FPreviewDecoder->WaitIdle();
}

void TPreviewWindowView::ReleasePreviewObjects() {
  // Releases previews and helpers before the list lets go of its references to the objects.
  for (const TPreviewItem& item : FPreviewObjects.List()) ReleaseObjectPreview(item.SlideShowObject.get(), true);
  FPreviewObjects.Clear();
}

void TPreviewWindowView::RebuildPreviewList() {
  // Replaces the list with a fresh one for the focus while keeping what both share. Objects that
  // stay keep their prepared previews, and those that left give them up but keep their helpers.
  // With no focus, or when nothing is visible, the whole list is released.
  Ref<ISlideShowObject> focused = FocusedObject();
  if (!focused) {
    ReleasePreviewObjects();
  } else {
    TPreviewList fresh;
    BuildPreviewList(focused.get(), ListOptions(), fresh);
    if (FPreviewObjects.Count() > 0 && fresh.Count() > 0) {
      for (const TPreviewItem& item : FPreviewObjects.List())
        if (fresh.IndexOf(item.SlideShowObject.get()) < 0) ReleaseObjectPreview(item.SlideShowObject.get(), false);
      FPreviewObjects = std::move(fresh);
    } else if (fresh.Count() == 0) {
      ReleasePreviewObjects();
    } else {
      FPreviewObjects = std::move(fresh);
    }
    if (Ref<IComposite> composite = Query<IComposite>(focused)) {
      // The component being edited is kept if it is still listed and the same composite has the
      // focus, so an edit does not throw the user back to another component. Otherwise the
      // composite's current component is taken, which may be none.
      const bool keep = FFocusedInternal && FPreviewObjects.IndexOf(FFocusedInternal.get()) >= 0 &&
                        SamePreviewIdentity(FFocusedParent.get(), focused.get());
      if (!keep) {
        TSlideShowObject* current = composite->GetCurrentComponent();
        FFocusedInternal = current ? Ref<ISlideShowObject>(static_cast<ISlideShowObject*>(current)) : nullptr;
      }
      SetFocusedParent(focused.get());
    } else {
      SetFocusedParent(GetCompositeOwnerOrSelf(focused.get()).get());
    }
    // While panning, the view is reduced to the focused object and the components of its
    // composite, so nothing behind it distracts or covers the picture being moved.
    if (FEditorMode == emPanning) {
      Ref<ISlideShowObject> own = GetCompositeOwnerOrSelf(focused.get());
      FPreviewObjects.Remove([&own](const TPreviewItem& Item) {
        Ref<ISlideShowObject> o = GetCompositeOwnerOrSelf(Item.SlideShowObject.get());
        return !SamePreviewIdentity(o.get(), own.get());
      });
    }
  }
  // Delayed, because rebuilds often come in series while the document changes.
  RequestRedraw(false);
}

void TPreviewWindowView::SetFocusedParent(ISlideShowObject* Object) {
  if (SamePreviewIdentity(Object, FFocusedParent.get()) && (Object != nullptr) == (FFocusedParent != nullptr)) return;
  FFocusedParent = Object ? Ref<ISlideShowObject>(Object) : nullptr;
  FFocusedPath = Object ? Object->Path() : nullptr;
  // The view keeps a clone, so its copy is separate from the path object handed out by the slide
  // show object.
  if (FFocusedPath) FFocusedPath = FFocusedPath->ClonePath();
}

void TPreviewWindowView::ResetPreviews() {
  // An empty list skips the walk through the show, but the component being edited is released in
  // either case.
  if (FPreviewObjects.Count() > 0) {
    FPreviewObjects.Clear();
    // The whole show is walked, not just the list, because RebuildPreviewList leaves the helpers
    // of objects that dropped out of the list in place.
    if (TSlideShow* show = DocumentSlideShow())
      for (TSlideShowObject* o = show->GetNextSlideShowObject(nullptr); o; o = show->GetNextSlideShowObject(o))
        ReleaseObjectPreview(static_cast<ISlideShowObject*>(o), true);
    RequestRedraw(false);
  }
  if (FFocusedInternal) ReleaseObjectPreview(FFocusedInternal.get(), true);
}

Ref<ISlideShowObject> TPreviewWindowView::ObjectAt(int32_t X, int32_t Y) {
  // Finds the frontmost object at a point of the paint box. The list runs back to front, so it is
  // searched from its end. With the frame starting at 100, a click at X 130 is tested at 30.
  const int32_t px = X - FEditorInfo.TargetObjectRect.Left;
  const int32_t py = Y - FEditorInfo.TargetObjectRect.Top;
  for (int32_t i = FPreviewObjects.Count() - 1; i >= 0; --i) {
    ISlideShowObject* o = FPreviewObjects.Items(i).SlideShowObject.get();
    Ref<IVisualDesignHelper> helper;
    if (!GetDesignHelper(o, helper)) continue;
    TRect r{};
    helper->GetBoundsRect(FEditorInfo, r);
    // Right and bottom edges lie outside, so the point where two adjoining objects meet belongs to
    // one of them.
    if (px < r.Left || px >= r.Right || py < r.Top || py >= r.Bottom) continue;
    // A component that is not designed lets the click pass to whatever lies behind it.
    if (FPreviewObjects.Items(i).Composite)
      if (Ref<ITextComponentDesigned> designed = Query<ITextComponentDesigned>(o))
        if (!designed->IsDesigned()) continue;
    return Ref<ISlideShowObject>(o);
  }
  return nullptr;
}

// Negative when A is drawn before B and so lies behind it, positive when it lies in front.
// Components of one composite are ordered by that composite; other objects are compared by their
// place in the preview list.
int32_t TPreviewWindowView::CompareDrawOrder(ISlideShowObject* A, ISlideShowObject* B) {
  Ref<ISlideShowObject> common = GetCommonCompositeOwner(A, B);
  if (common) {
    Ref<IComposite> c = Query<IComposite>(common);
    const int32_t d = c ? c->CompareComponents(A->SlideShowObject(), B->SlideShowObject()) : 0;
    return d < 0 ? -1 : (d > 0 ? 1 : 0);
  }
  return FPreviewObjects.IndexOf(A) - FPreviewObjects.IndexOf(B);
}

// ---- focus ---------------------------------------------------------------------------------------------

void TPreviewWindowView::DoChangeFocusedObject() {
  // Moves the edit focus along with the document's focus. For a composite the component it names
  // as current is edited, and the composite itself when it names none. Mode, menu and toolbar are
  // settled before the base class hears of the change.
  Ref<ISlideShowObject> focused = FocusedObject();
  Ref<IComposite> composite = Query<IComposite>(focused);
  TSlideShowObject* current = composite ? composite->GetCurrentComponent() : nullptr;
  FFocusedInternal = current ? Ref<ISlideShowObject>(static_cast<ISlideShowObject*>(current)) : focused;
  SetFocusedParent(focused.get());
  Ref<IMovePanDesignHelper> pan = GetMovePanHelper(FFocusedInternal.get());
  // The mode chosen earlier survives if the new object can be panned; otherwise it falls back to
  // moving. Passing false marks this as no user action.
  SetEditorMode(!pan || pan->PanningEditorDisabled() ? emMoving : FEditorMode, false);
  if (composite)
    if (TSlideShowObjectList* list = composite->GetComponents())
      for (int32_t i = 0; i < list->Count(); ++i) {
        Ref<IVisualDesignHelper> h;
        // Called for its effect: each component's helper learns the current frame size.
        GetDesignHelper(static_cast<ISlideShowObject*>((*list)[i]), h);
      }
  Ref<IVisualDesignHelper> helper;
  if (GetDesignHelper(FFocusedInternal.get(), helper)) {
    // The selected points belong to the earlier editing session and must not be hit by the next
    // delete command.
    if (Ref<IItemVisualDesignHelper> item = Query<IItemVisualDesignHelper>(helper)) item->ResetSelection();
    if (Ref<IRectItemVisualDesignHelper> rect = Query<IRectItemVisualDesignHelper>(helper))
      UpdateManualTypeInEditor(rect.get());
    if (Ref<IMovePathClipboardHelper> clip = Query<IMovePathClipboardHelper>(helper)) {
      // The copy and insert commands in the helper's menu are carried out by the view, since it
      // knows the selection and the clipboard. The last handler tells the helper whether there is
      // a path to insert.
      QPointer<TPreviewWindowView> self(this);
      clip->SetOnCopySelectedMovePath([self](TObject*) {
        if (self) self->CopyMovePathToClipboard();
      });
      clip->SetOnInsertMovePath([self](TObject*) {
        if (self) self->InsertMovePathFromClipboard();
      });
      clip->SetHasCopiedMovePathEvent([self](IVisualDesignHelper*) { return self && self->ClipboardHasMovePath(); });
    }
  }
  UpdatePopupMenuBinding();
  UpdateToolbar();
  TSlideShowObjectPropertyViewBase::DoChangeFocusedObject();
}

// ---- mouse ------------------------------------------------------------------------------------------------

void TPreviewWindowView::FillEditorInfo(int32_t X, int32_t Y, TShiftState Shift) {
  // Stores the pointer twice, relative to the paint box and relative to the frame. It has to run
  // before a helper's mouse method is called, because the helpers receive no other position.
  FEditorInfo.BackgroundX = X;
  FEditorInfo.BackgroundY = Y;
  FEditorInfo.TargetObjectX = X - FEditorInfo.TargetObjectRect.Left;
  FEditorInfo.TargetObjectY = Y - FEditorInfo.TargetObjectRect.Top;
  FEditorInfo.Shift = Shift;
  FEditorInfo.BackgroundBitmap = FPaintBox->Buffer();
  FEditorInfo.BackgroundBitmapInt = FPaintBox->BitmapInt();
}

void TPreviewWindowView::PaintBoxMouseDown(int32_t X, int32_t Y, TShiftState Shift) {
  // Done even in a pure viewer, since a click there should still make this view the active one.
  if (Ref<ISlideShowViewController> vc = ViewController())
    if (Ref<ISlideShowDocumentController> dc = vc->GetDocumentController()) dc->SetActiveViewController(vc.get());
  if (FViewerOnly) return;
  FillEditorInfo(X, Y, Shift);
  // MerkMouseDown is set while a press is held that no helper took. Moves are then not passed on
  // and the release merely clears it. A second button pressed in that time is ignored.
  if (MerkMouseDown) return;
  MerkMouseDown = true;
  TToolMode action = tmNone;
  if (Ref<IItemVisualDesignHelper> item = GetItemHelper(FFocusedInternal.get())) {
    Ref<IInterface> grip;
    // The focused object is asked first what lies under the pointer, so that its grips can win
    // over other objects on top of it.
    item->GetItemAt(FEditorInfo, FEditorInfo.TargetObjectX, FEditorInfo.TargetObjectY, grip, action);
  }
  Ref<ISlideShowObject> target;
  // An action other than moving means a grip or point was hit, and the focused object keeps the
  // press.
  if (action != tmNone && action != tmMove) {
    target = FFocusedInternal;
  } else {
    target = ObjectAt(X, Y);
    if (target && FEditorMode == emPanning && Query<ITextComponent>(target)) target = FFocusedInternal;
    // With a press on the focused object's body, an object behind it does not take over, but one
    // in front does. A press on empty ground stays with the focused object.
    if (!target || (FFocusedInternal && action == tmMove && CompareDrawOrder(target.get(), FFocusedInternal.get()) < 0))
      target = FFocusedInternal;
  }
  const bool changed = !SamePreviewIdentity(target.get(), FFocusedInternal.get());
  Ref<IVisualDesignHelper> helper;
  // The flag is cleared when the helper takes the press. Without a helper it stays set, so the
  // drag that follows goes nowhere.
  if (GetDesignHelper(target.get(), helper)) MerkMouseDown = !helper->MouseDown(FEditorInfo);
  if ((MerkMouseDown && InShift(Shift, ssLeft)) || changed) {
    FFocusedInternal = target;
    Ref<ISlideShowObject> owner = GetCompositeOwnerOrSelf(target.get());
    Ref<ISlideShowObject> focused = FocusedObject();
    // The remembered parent follows the click unless the document's focus already is that owner or
    // the clicked object itself.
    if (owner && !SamePreviewIdentity(focused.get(), owner.get()) && !SamePreviewIdentity(focused.get(), target.get()))
      SetFocusedParent(owner.get());
    if (changed) {
      RedrawPreview();
      // An open window for typed values is moved on to the new object; a hidden one is left alone.
      if (TVisualDesignHelperManualTypeIn* typeIn = GetManualTypeInForm(); typeIn && typeIn->isVisible())
        if (Ref<IRectItemVisualDesignHelper> rect = Query<IRectItemVisualDesignHelper>(helper))
          UpdateManualTypeInEditor(rect.get());
    }
  }
}

void TPreviewWindowView::PaintBoxDblClick() {
  if (FViewerOnly) return;
  Ref<IVisualDesignHelper> helper;
  // Opens the window for typed values, which works on rectangles only, so the double click does
  // nothing for other helpers.
  if (!GetDesignHelper(FFocusedInternal.get(), helper)) return;
  Ref<IRectItemVisualDesignHelper> rect = Query<IRectItemVisualDesignHelper>(helper);
  if (!rect) return;
  TVisualDesignHelperManualTypeIn* typeIn = GetManualTypeInForm();
  if (!typeIn) return;
  typeIn->SetEditor(rect.get());
  typeIn->show();
  typeIn->raise();
}

void TPreviewWindowView::PaintBoxMouseMove(int32_t X, int32_t Y, TShiftState Shift) {
  if (FViewerOnly) return;
  FillEditorInfo(X, Y, Shift);
  // A press no helper took is still held, and moving the object now would be a drag that never
  // began.
  if (MerkMouseDown) return;
  Ref<IVisualDesignHelper> helper;
  if (GetDesignHelper(FFocusedInternal.get(), helper)) {
    // The move comes before the cursor query, so the cursor reflects the helper's state after it.
    helper->MouseMove(FEditorInfo);
    const TCursor c = helper->GetCursor(FEditorInfo);
    const Qt::CursorShape shape = c == crSizeNESW  ? Qt::SizeBDiagCursor
                                  : c == crSizeNS   ? Qt::SizeVerCursor
                                  : c == crSizeNWSE ? Qt::SizeFDiagCursor
                                  : c == crSizeWE   ? Qt::SizeHorCursor
                                  : c == crSizeAll  ? Qt::SizeAllCursor
                                                    : Qt::ArrowCursor;
    // Set only on a difference, since this runs for each mouse movement.
    if (FPaintBox->cursor().shape() != shape) FPaintBox->setCursor(shape);
  } else if (FPaintBox->cursor().shape() != Qt::ArrowCursor) {
    FPaintBox->setCursor(Qt::ArrowCursor);
  }
}

void TPreviewWindowView::PaintBoxMouseUp(int32_t X, int32_t Y, TShiftState Shift) {
  if (FViewerOnly) return;
  FillEditorInfo(X, Y, Shift);
  // The release belongs to the side that had the press: an untaken press ends here, a taken one is
  // finished by the helper.
  if (MerkMouseDown) {
    MerkMouseDown = false;
  } else {
    Ref<IVisualDesignHelper> helper;
    if (GetDesignHelper(FFocusedInternal.get(), helper)) helper->MouseUp(FEditorInfo);
  }
  UpdateToolbar();
}

// ---- document changes --------------------------------------------------------------------------------

void TPreviewWindowView::DoSlideShowModified() {
  TSlideShowObjectPropertyViewBase::DoSlideShowModified();
  Ref<IsvcEmbeddedPreview> service;
  // Playback was started from the earlier state of the document, so a change ends it.
  if (EmbeddedPreview(service) && service->PreviewRunning()) service->ClosePreview();
  TSlideShow* show = DocumentSlideShow();
  ActionStartPreview->setEnabled(show && show->Objects() && show->Objects()->Count() > 0);
  // The inverted zero accepts updates with any extra information, and the set limits them to the
  // four kinds treated below.
  TLifeTimeManagedResult<TUpdateList> updates = GetOptimizedUpdates(
      ~TUpdateItemMoreInfo{0}, UpdateTypeSet({utModified, utAdded, utInserted, utDeleted}), false);
  bool rebuild = false;
  if (updates.Object)
    for (int32_t i = 0; i < updates->Count(); ++i) {
      const TUpdateItem& u = updates->Item(i);
      switch (u.UpdateType) {
        case utModified: {
          // Changes made by this view or by a helper have already asked for a refresh. Handling
          // them again would discard the preview in the middle of a drag.
          if (u.Sender == this || dynamic_cast<TVisualDesignHelperBase*>(u.Sender)) break;
          for (const TPreviewItem& item : FPreviewObjects.List()) {
            // The second test matters for composites: a change reported on the composite touches
            // each of its listed components.
            if (!SamePreviewIdentity(item.SlideShowObject.get(), u.SlideShowObject.get()) &&
                !SamePreviewIdentity(item.Composite.get(), u.SlideShowObject.get()))
              continue;
            // A decoding on its way was asked for the object before this change.
            DropBackgroundPreview(item.SlideShowObject.get());
            Ref<IVisible> v = Query<IVisible>(item.SlideShowObject);
            // A changed text is passed to the text object, which can adapt its preview. Other
            // changes discard the preview, and the next redraw prepares it again.
            if ((u.More & UpdateItemMoreSet(uimTextChanged)) && v && Query<ITextFormat>(item.SlideShowObject))
              v->TextChanged(FOutputBitmap);
            else if (v && v->PreviewInitialized())
              v->DeInitPreview();
            rebuild = true;
          }
          break;
        }
        case utAdded:
        case utInserted: rebuild = true; break;
        case utDeleted:
          // A deleted object is recognised by having no owner list any more, so one pass clears
          // out such entries without comparing them to the update.
          if (FPreviewObjects.Remove([](const TPreviewItem& Item) {
                return Item.SlideShowObject && !Item.SlideShowObject->GetOwnerList();
              }))
            rebuild = true;
          break;
        default: break;
      }
    }
  // Done once after the loop, however many updates asked for it.
  if (rebuild) RebuildPreviewList();
}

// ---- commands -------------------------------------------------------------------------------------------

void TPreviewWindowView::UpdateActions() {
  // Sets what is enabled from three facts: what the focused object's helper can do, whether a
  // point is focused, and whether playback is idle. It changes no document data, so it can be
  // called freely after a command.
  Ref<IVisualDesignHelper> helper;
  const bool hasHelper = GetDesignHelper(FFocusedInternal.get(), helper);
  if (hasHelper && !FViewerOnly) helper->UpdatePopupMenu();
  const bool idle = !IsPreviewRunning();
  Ref<IItemVisualDesignHelper> item = hasHelper ? Query<IItemVisualDesignHelper>(helper) : nullptr;
  // A helper may work on items and yet declare that points cannot be added; such an object counts
  // as not editable here.
  const bool editable = item && !Query<ICantAddPoints>(helper);
  const bool hasMark = editable && item->GetFocusedValue() != nullptr;
  Ref<IMovePanDesignHelper> pan = hasHelper ? Query<IMovePanDesignHelper>(helper) : nullptr;
  const bool canPan = pan && !pan->PanningEditorDisabled();
  // Does not ask whether the object is editable. A helper can report a point it cannot add through
  // its event, and CannotAddMovePoint then explains it to the user.
  NewPointAction->setEnabled(FFocusedInternal && idle);
  for (QAction* a : {SmoothPointAction, HardPointAction, DeletePointAction, FTimeEditAction, FTimeCaptionAction})
    a->setEnabled(editable && hasMark && idle);
  SaveMovementPathAction->setEnabled(editable && idle);
  MovingEditorAction->setEnabled(editable && idle);
  PanningEditorAction->setEnabled(MovingEditorAction->isEnabled() && canPan);
  ZoomNormalAction->setChecked(FFitToWindow);
  ZoomNormalAction->setEnabled(idle);
  // The limits match the clamping in ZoomIn and ZoomOut, so a button turns grey where its next
  // press would change nothing.
  ZoomInAction->setEnabled(FZoom < 4 && idle);
  ZoomOutAction->setEnabled(FZoom > -1000 && idle);
  EnableRasterAction->setChecked(FRaster.Enabled && idle);
  FCurrentTimeCaptionAction->setVisible(!idle);
  FCurrentTimeLabelAction->setVisible(!idle);
}

void TPreviewWindowView::UpdateToolbar() {
  UpdateActions();
  Ref<IItemVisualDesignHelper> item = GetItemHelper(FFocusedInternal.get());
  if (TTimeRect* key = item ? item->GetFocusedValue() : nullptr)
    controls::SetDxBarSpinEditValueSilently(FTimeEdit, key->Time() / 1000.0);
  Ref<IMovePanDesignHelper> pan = GetMovePanHelper(FFocusedInternal.get());
  const bool panning = pan && pan->GetPanning();
  {
    // The two buttons show what the helper reports and not the mode stored in the view. An object
    // without a pan helper shows moving.
    const QSignalBlocker b1(MovingEditorAction), b2(PanningEditorAction);
    PanningEditorAction->setChecked(panning);
    MovingEditorAction->setChecked(!panning);
  }
  Ref<IsvcEmbeddedPreview> service;
  if (EmbeddedPreview(service)) {
    const bool running = service->PreviewRunning();
    const bool paused = running && service->PreviewPaused();
    ActionClosePreview->setVisible(running);
    ActionStartPreviewHere->setVisible(!running);
    // The same button starts, pauses and resumes. It shows the pause picture while playback runs
    // and the play picture when it is stopped or paused.
    const int image = running && !paused ? 12 : 10;
    const std::string hint = !running  ? LoadResString(SPreviewStartHint)
                             : paused ? LoadResString(SPreviewResume)
                                      : LoadResString(SPreviewPause);
    ActionStartPreview->setToolTip(QString::fromStdString(hint));
    ActionStartPreview->setIcon(image < FImages->Count() && FImages->GetImage(image) ? FImages->Icon(image) : QIcon());
    // Stepping needs a position that stands still, so these four work only in a paused preview.
    for (QAction* a : {ActionJumpToNextObject, ActionJumpToPreviousObject, ActionNextFrame, ActionPreviousFrame})
      a->setEnabled(running && paused);
    TSlideShow* show = DocumentSlideShow();
    ActionStartPreview->setEnabled(show && show->Objects() && show->Objects()->Count() > 0);
    ActionStartPreviewHere->setEnabled(FocusedObject() != nullptr);
  } else {
    for (QAction* a : {ActionJumpToNextObject, ActionJumpToPreviousObject, ActionNextFrame, ActionPreviousFrame})
      a->setEnabled(false);
  }
}

void TPreviewWindowView::UpdatePopupMenuBinding() {
  if (FViewerOnly) return;
  Ref<IVisualDesignHelper> helper;
  // Fetches the menu of the edited object's helper. Without one the paint box gets no context menu
  // and the toolbar button is disabled. It must run again when the focus or the mode changes, as
  // the menu may differ.
  TPopupMenu* menu = GetDesignHelper(FFocusedInternal.get(), helper) ? helper->CreatePopupMenu() : nullptr;
  FDxBarPopupMenu = menu;
  FPaintBox->setContextMenuPolicy(FDxBarPopupMenu ? Qt::CustomContextMenu : Qt::NoContextMenu);
  PopupMenuToolButton->setEnabled(FDxBarPopupMenu != nullptr);
}

void TPreviewWindowView::ZoomIn() {
  FFitToWindow = false;
  // Steps by 0.5 up to 4 and jumps from -1.5 to 1, since nothing between those two is a zoom
  // value. From -2 the steps are -1.5, 1 and 1.5.
  FZoom = FZoom == -1.5 ? 1.0 : std::min(FZoom + 0.5, 4.0);
  RequestLayout();
  UpdateActions();
}

void TPreviewWindowView::ZoomOut() {
  FFitToWindow = false;
  // The mirror of ZoomIn: from 1.5 the steps are 1, -1.5 and -2, which scale to 100, about 67 and
  // 50 percent.
  FZoom = FZoom == 1.0 ? -1.5 : std::max(FZoom - 0.5, -1000.0);
  RequestLayout();
  UpdateActions();
}

void TPreviewWindowView::ZoomNormal() {
  FFitToWindow = true;
  // Has no effect while fitting, but gives the next zoom step a fixed starting point.
  FZoom = 1.0;
  RequestLayout();
  UpdateActions();
}

void TPreviewWindowView::ToggleRaster() {
  FRaster.Enabled = !FRaster.Enabled;
  // Written to the settings as well, because ApplyRasterSettings reads them there and would
  // otherwise undo the switch at the next settings change.
  if (TSlideShowPreviewWindowProperties* s = PreviewWindowProperties()) s->ShowRaster = FRaster.Enabled;
  UpdateActions();
  RedrawPreview();
}

void TPreviewWindowView::StartPreview() {
  Ref<IsvcEmbeddedPreview> service;
  if (!EmbeddedPreview(service)) return;
  // Escape closes the preview while it runs. ClosePreview takes the key back, so that it is free
  // for other uses during editing.
  ActionClosePreview->setShortcut(QKeySequence(Qt::Key_Escape));
  if (service->PreviewRunning()) {
    if (service->PreviewPaused()) service->ResumePreview();
    else service->PausePreview();
  } else {
    // Posted layouts and refreshes run first, so that playback starts in the final rectangle and
    // no late message paints over it.
    if (Ref<platform::IDispatcher> d = platform::GetDispatcher()) d->ProcessPending();
    TEmbeddedPreviewOptions options;
    options.Start.StartType = epsFromStart;
    // The view passes itself as host through its interface part, from which the player can ask for
    // window and rectangle.
    service->CreatePreview(static_cast<IEmbeddedPlayback*>(FIntf.get()), options);
  }
  UpdateToolbar();
  FPaintBox->update();
}

void TPreviewWindowView::StartPreviewHere() {
  Ref<IsvcEmbeddedPreview> service;
  if (!EmbeddedPreview(service)) return;
  // Works like StartPreview, including pause and resume, but a new preview begins at the focused
  // object.
  ActionClosePreview->setShortcut(QKeySequence(Qt::Key_Escape));
  if (service->PreviewRunning()) {
    if (service->PreviewPaused()) service->ResumePreview();
    else service->PausePreview();
  } else {
    if (Ref<platform::IDispatcher> d = platform::GetDispatcher()) d->ProcessPending();
    TEmbeddedPreviewOptions options;
    options.Start.StartType = epsFromFocused;
    service->CreatePreview(static_cast<IEmbeddedPlayback*>(FIntf.get()), options);
  }
  UpdateToolbar();
  FPaintBox->update();
}

void TPreviewWindowView::ClosePreview() {
  Ref<IsvcEmbeddedPreview> service;
  // Also reached from layout, resize and docking events, so it has to do no harm when nothing is
  // running.
  if (!EmbeddedPreview(service)) return;
  ActionClosePreview->setShortcut(QKeySequence());
  if (service->PreviewRunning()) {
    service->ClosePreview();
    // Run at once and not posted, so the editing picture is back before the toolbar is updated.
    RequestLayoutNow(true);
  }
  UpdateToolbar();
  FPaintBox->update();
}

void TPreviewWindowView::JumpToNextObject() {
  Ref<IsvcEmbeddedPreview> s;
  if (!EmbeddedPreview(s) || !s->PreviewRunning() || !s->PreviewPaused()) return;
  // Asks the service for the next object start after the current position. A negative answer means
  // there is none, and the position stays.
  const int32_t t = s->GetFirstAfter(s->GetPosition());
  if (t >= 0) s->SetPosition(t);
}

void TPreviewWindowView::JumpToPreviousObject() {
  Ref<IsvcEmbeddedPreview> s;
  if (!EmbeddedPreview(s) || !s->PreviewRunning() || !s->PreviewPaused()) return;
  const int32_t t = s->GetFirstBefore(s->GetPosition());
  if (t >= 0) s->SetPosition(t);
}

void TPreviewWindowView::NextFrame() {
  Ref<IsvcEmbeddedPreview> s;
  if (!EmbeddedPreview(s) || !s->PreviewRunning() || !s->PreviewPaused()) return;
  // One fixed step; staying within the show's length is left to the service.
  s->SetPosition(s->GetPosition() + kFrameStep);
}

void TPreviewWindowView::PreviousFrame() {
  Ref<IsvcEmbeddedPreview> s;
  if (!EmbeddedPreview(s) || !s->PreviewRunning() || !s->PreviewPaused()) return;
  // Stops at the beginning: from position 30 a step back gives 0 and not -10.
  s->SetPosition(std::max(0, s->GetPosition() - kFrameStep));
}

void TPreviewWindowView::NewPoint() {
  // The helper decides where the point goes and reports the change through its own events.
  if (Ref<IItemVisualDesignHelper> item = GetItemHelper(FFocusedInternal.get())) item->AddItem();
  UpdateToolbar();
}

void TPreviewWindowView::DeletePoints() {
  Ref<IItemVisualDesignHelper> item = GetItemHelper(FFocusedInternal.get());
  if (!item) return;
  QPointer<TPreviewWindowView> self(this);
  // The handler is attached right before the deletion, so it is in place if the helper finds that
  // the last point is to go.
  item->SetOnDeleteLastItem([self](IVisualDesignHelper* Sender, TObject* Target) {
    if (self) self->DeleteLastItem(Sender, Target);
  });
  item->DeleteSelectedItems();
  UpdateToolbar();
}

void TPreviewWindowView::SetPointType(bool Smooth) {
  Ref<IItemVisualDesignHelper> item = GetItemHelper(FFocusedInternal.get());
  if (!item) return;
  BeginDocumentUpdate();
  // Ends the document update on each way out, also when the helper throws, so the update opened
  // above does not stay open.
  auto endUpdate = Finally([&] { EndDocumentUpdate(); });
  item->SetItemValueType(Smooth ? tvtSmooth : tvtEdge);
  RedrawPreview();
}

void TPreviewWindowView::DeleteLastItem(IVisualDesignHelper* Sender, TObject* Target) {
  Ref<IItemVisualDesignHelper> item = Query<IItemVisualDesignHelper>(Sender);
  // Acts only when exactly one point is left. That point cannot simply be removed, so the object's
  // path is put back to its default: its movement in moving mode, its panning otherwise.
  if (!item || !item->GetValues() || item->GetValues()->Count() != 1) return;
  auto* object = dynamic_cast<TSlideShowObject*>(Target);
  if (!object) return;
  if (FEditorMode == emMoving) {
    if (Ref<IBitmapObject> b = Query<IBitmapObject>(object->AsIInterface())) b->SetMoveableToDefault();
  } else if (Ref<IMoveable> m = Query<IMoveable>(object->AsIInterface())) {
    m->SetPanningToDefault();
  }
}

void TPreviewWindowView::TimeEditChanged() {
  // Values set by the program end here. The gate closes again at once, so one user action leads to
  // one change, even if Return is followed by the loss of focus without new input.
  if (!FTimeEditBtnAllowChange) return;
  FTimeEditBtnAllowChange = false;
  FirePositionEditChange();
}

void TPreviewWindowView::FirePositionEditChange() {
  Ref<IItemVisualDesignHelper> item = GetItemHelper(FFocusedInternal.get());
  if (item) {
    // The text typed so far counts only now (the field does not track keystrokes).
    FTimeEdit->interpretText();
    // False says that the time is absolute and not an offset to the present one.
    item->SetItemTime(false, TimeFieldMilliseconds(FTimeEdit->value()));
  }
  RequestRefresh();
}

void TPreviewWindowView::SetEditorMode(TEditorMode Mode, bool UserAction) {
  // The delayed redraw is held back while mode, menu and toolbar change, and taken up again at the
  // end unless the user made the change.
  const bool timerWasRunning = FUpdateTimer->isActive();
  FUpdateTimer->stop();
  bool changed = UserAction;
  if (Mode != FEditorMode) {
    FEditorMode = Mode;
    changed = true;
  }
  Ref<IVisualDesignHelper> helper;
  GetDesignHelper(FFocusedInternal.get(), helper);
  Ref<IMovePanDesignHelper> pan = Query<IMovePanDesignHelper>(helper);
  if (pan) {
    // The helper keeps its own panning state, and UpdateToolbar reads the check marks from there,
    // so it is set first.
    pan->SetPanning(Mode == emPanning);
    UpdatePopupMenuBinding();
    UpdateToolbar();
  } else if (Mode == emPanning) {
    // Panning was asked for an object that cannot do it. The mode returns to moving, a message
    // names the classes that support panning, and the buttons are set back with their signals
    // blocked.
    FEditorMode = emMoving;
    changed = false;
    const std::string text = Format(LoadResString(SPreviewNoPanning), ClassCaptionOf(FFocusedInternal.get()),
                                    GetSupportingClassCaptions(IMoveable::IID, ", ", "\""));
    controls::GetPromptService().MessageBox(this, "", text, mtInformation, TMsgDlgButtons{mbOK});
    const QSignalBlocker b1(MovingEditorAction), b2(PanningEditorAction);
    MovingEditorAction->setChecked(true);
    PanningEditorAction->setChecked(false);
  }
  RequestLayout();
  // An object that takes no points has no editing modes worth announcing, so a hint still standing
  // is removed too.
  if (Query<ICantAddPoints>(helper)) {
    HideEditorModeHint();
    changed = false;
  }
  if (changed) ShowEditorModeHint(FEditorMode == emPanning);
  if (UserAction && pan) RedrawPreview();
  if (timerWasRunning && !UserAction) FUpdateTimer->start();
}

void TPreviewWindowView::ShowEditorModeHint(bool Panning) {
  const std::string text = LoadResString(Panning ? SPreviewModePanning : SPreviewModeMoving);
  FEditorModePanel->setText(QString::fromStdString("<p align=\"center\">" + text + "</p>"));
  // The mode's picture, laid on the panel's grey.
  const std::string name = Panning ? "EditorModePanning" : "EditorModeMoving";
  Ref<IBitmap32> picture = GetDesignerPicture(name);
  QPixmap pixmap = picture ? QPixmap::fromImage(controls::Bitmap32ToQImage(picture.get())) : QPixmap();
  // On a scaled screen the picture drawn twice as fine, at the screen's pixels in the same place.
  if (Ref<IBitmap32> fine = picture && FEditorModeImage->devicePixelRatioF() > 1.0
                                ? GetDesignerPicture(name + FinePictureSuffix)
                                : nullptr) {
    pixmap = QPixmap::fromImage(controls::Bitmap32ToQImage(fine.get()));
    // The ratio keeps the finer picture at the plain one's size: 50 pixels against 25 give 2, so
    // it still takes up 25 units on screen.
    pixmap.setDevicePixelRatio(double(fine->GetWidth()) / picture->GetWidth());
  }
  FEditorModeImage->setPixmap(pixmap);
  FEditorModePanel->show();
  // Showing the hint again restarts its time, so a quick change of modes does not cut the second
  // hint short.
  FHintShownTick = GetTickCount64();
  FEditorModeTimer->start();
}

void TPreviewWindowView::HideEditorModeHint() {
  FEditorModeTimer->stop();
  FEditorModePanel->hide();
}

void TPreviewWindowView::EditorModeTimerTick() {
  // Polled every 50 ms, so the hint goes at the first tick after its 2000 ms are over.
  if (GetTickCount64() - FHintShownTick >= kHintShownMs) HideEditorModeHint();
}

void TPreviewWindowView::CannotAddMovePoint(IVisualDesignHelper*) {
  // Tells the user that the object takes no movement path and lists the classes that do, leaving
  // out those marked as unable to take points.
  const std::string text =
      Format(LoadResString(SPreviewNoMovementPath), ClassCaptionOf(FFocusedInternal.get()),
             GetSupportingClassCaptionsEx(IBitmapObject::IID, ICantAddPoints::IID, ", ", "\""));
  controls::GetPromptService().MessageBox(this, "", text, mtInformation, TMsgDlgButtons{mbOK});
}

void TPreviewWindowView::CopyMovePathToClipboard() {
  Ref<IItemVisualDesignHelper> item = GetItemHelper(FFocusedInternal.get());
  if (!item) return;
  TMovementPath* copied = TemporaryCopiedMovementPath();
  // An object already in the clipboard is emptied and used again. Otherwise a new one is made and
  // handed over, and the view uses the pointer only within this call.
  if (copied) {
    copied->Clear();
  } else {
    Ref<ITemporaryClipboard> clip = GetTemporaryClipboard();
    if (!clip) return;
    auto* path = New<TMovementPath>();
    clip->SetObject(kTemporaryCopiedMovementPath, path, true);
    copied = path;
  }
  if (TMovementPathTrack* values = item->GetValues()) copied->TimeToValue()->Assign(values);
}

void TPreviewWindowView::InsertMovePathFromClipboard() {
  TMovementPath* copied = TemporaryCopiedMovementPath();
  if (!copied || !HasSelection()) return;
  Ref<ISelectionEnumerable> selection = Selection();
  if (!selection) return;
  BeginDocumentUpdate();
  // The whole insertion counts as one document update, closed even if a helper throws.
  auto endUpdate = Finally([&] { EndDocumentUpdate(); });
  {
    Ref<IListEnumerator<IInterface>> e = selection->GetEnumerator();
    while (e && e->MoveNext()) {
      Ref<ISlideShowObject> object = Query<ISlideShowObject>(e->GetCurrent());
      Ref<ISimpleSlideShowObjectList> parts = object ? GetCompositeComponentsOrSelf(object.get()) : nullptr;
      for (int32_t i = 0; parts && i < parts->GetCount(); ++i) {
        Ref<ISlideShowObject> part = parts->Get(i);
        if (!part) continue;
        // Of a composite only the component being edited receives the path, not its siblings. A
        // selected object that is no composite is its own single part and passes the first test.
        if (!SamePreviewIdentity(part.get(), object.get()) && !SamePreviewIdentity(part.get(), FFocusedInternal.get()))
          continue;
        if (Ref<IItemVisualDesignHelper> item = GetItemHelper(part.get()))
          item->AssignValues(copied->TimeToValue());
      }
    }
    RedrawPreview();
  }
}

bool TPreviewWindowView::ClipboardHasMovePath() { return TemporaryCopiedMovementPath() != nullptr; }

TMovementPath* TPreviewWindowView::TemporaryCopiedMovementPath() const {
  // Looked up each time: the clipboard owns the object and another view may replace it.
  Ref<ITemporaryClipboard> clip = GetTemporaryClipboard();
  return clip ? dynamic_cast<TMovementPath*>(clip->GetObject(kTemporaryCopiedMovementPath, nullptr)) : nullptr;
}

void TPreviewWindowView::ClearClipboardMovePath() {
  // Empties the path but leaves the object in the clipboard.
  if (TMovementPath* copied = TemporaryCopiedMovementPath()) copied->Clear();
}

bool TPreviewWindowView::SaveMovementPathToFile(const std::string& FileName) {
  bool saved = false;
  try {
    // Collects the movement and the panning of the document's focused object in one path. A track
    // the object does not have leaves its part as created.
    Owned<TCombinedMovementPath> path(New<TCombinedMovementPath>());
    Ref<ISlideShowObject> focused = FocusedObject();
    if (Ref<IBitmapObject> b = Query<IBitmapObject>(focused))
      if (TMovementPathTrack* t = b->GetMoveable()) path->MovementPath()->TimeToValue()->Assign(t);
    if (Ref<IMoveable> m = Query<IMoveable>(focused))
      if (TMovementPathTrack* t = m->GetPanning()) path->PanningPath()->TimeToValue()->Assign(t);
    saved = path->SaveToFile(FileName);
  } catch (...) {
    LogSwallowedException("TPreviewWindowView.SaveMovementPathToFile: the path is not saved");
    saved = false;
  }
  // Failure and exception end in the same message, so callers need not report it again.
  if (!saved)
    controls::GetPromptService().MessageBox(this, "", Format(LoadResString(SPreviewCannotSave), FileName), mtError,
                                            TMsgDlgButtons{mbOK});
  return saved;
}

bool TPreviewWindowView::ExportMovementPathFolder(const std::string& Folder, const std::string& FileName) {
  return ZipFolder(Folder, FileName, "*");
}

bool ZipFolder(const std::string& Folder, const std::string& ArchiveFile, const std::string& Mask) {
  // Every file matches "*"; other masks are not used by the program.
  if (Mask != "*") return false;
  std::error_code ec;
  bool anyFile = false;
  // The error_code forms report an unreadable folder through ec where the others would throw. The
  // walk stops at the first regular file, since it only has to prove that there is something to
  // pack.
  for (auto it = std::filesystem::recursive_directory_iterator(Folder, ec);
       !ec && it != std::filesystem::recursive_directory_iterator(); it.increment(ec))
    if (it->is_regular_file(ec)) {
      anyFile = true;
      break;
    }
  if (ec || !anyFile) return false;
  return platform::ZipFolder(Folder, ArchiveFile, {}, {});
}

void TPreviewWindowView::SaveMovementPath() {
  controls::TSimpleSavePresetDialogForm dialog(this);
  dialog.PresetName = LoadResString(SPreviewMovementPathPreset);
  dialog.PresetExtension = "kmp";
  dialog.ExportExtension = "kvFennickMovementPaths";
  dialog.PresetFolder = "Movement\\";
  dialog.ExportFilter = LoadResString(SPreviewMovementPathFilter);
  // The result is not needed here, because the called method shows its own message on failure.
  dialog.OnPresetSave = [this](const std::string& FileName) { SaveMovementPathToFile(FileName); };
  dialog.OnPresetExport = [this](const std::string& Folder, const std::string& FileName) {
    ExportMovementPathFolder(Folder, FileName);
  };
  // After a save the toolbox would reload its movement-path category; the program has no toolbox
  // service, so there is nothing to reload.
  dialog.Execute();
}

// ---- the unit ---------------------------------------------------------------------------------------------

namespace {
void InitPreviewWindowView() {
  // Each step stands alone: without a plugin manager the view class is still registered, and
  // without a property list the settings stay null.
  if (TPlugins* p = Plugins()) p->RegisterPluginAndClass(TSlideShowPreviewWindowViewPlugin::StaticClass());
  RegisterViewClass(TPreviewWindowView::StaticClass());
  if (TProgramProperties* list = GetProgramProperties()) {
    // Settings already in the list are used as they are; new ones are added only when there are
    // none.
    gPreviewWindowProperties = list->GetProperties<TSlideShowPreviewWindowProperties>();
    if (!gPreviewWindowProperties)
      gPreviewWindowProperties = list->AddProperties<TSlideShowPreviewWindowProperties>(
          &TPreviewWindowView::StaticClass(), LoadResString(SPreviewWindowControlsCategory));
    list->SetCategory(&TSlideShowPreviewWindowProperties::StaticClass(), LoadResString(SPreviewWindowControlsCategory));
  }
}

void FinalPreviewWindowView() {
  UnregisterViewClass(TPreviewWindowView::StaticClass());
  if (TPlugins* p = Plugins()) p->UnregisterPlugin(TSlideShowPreviewWindowViewPlugin::StaticClass());
  // Cleared so that later callers of PreviewWindowProperties see null and not settings that may be
  // gone.
  gPreviewWindowProperties = nullptr;
}
}  // namespace

// Ties the two functions above to the unit's start and end.
Unit PreviewWindowViewUnit{"PreviewWindowViewUnit", &InitPreviewWindowView, &FinalPreviewWindowView};

}  // namespace qb
