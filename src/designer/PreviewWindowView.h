#pragma once
// TPreviewWindowView, the editor's "Layoutdesigner": the output frame of the slideshow around the
// focused object, with the objects visible together with it drawn back to front, the design
// helper's grips and path over the focused one, zoom and scrolling, the snap raster, the
// movement-path commands and the embedded playback of the show. With ViewerOnly (the program's
// main window sets it) the view shows and plays only.
//
// Work is coalesced: redraw requests are debounced (a 50 ms timer redraws once 500 ms after the
// last request, read from the program's clock), layout and refresh requests are posted to the
// dispatcher under one key each, so queued duplicates are dropped.
#include <array>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QPointer>

#include "core/ChangeNotifier.h"
#include "core/Units.h"
#include "designbase/DesignerFinePictures.h"
#include "designbase/PreviewRaster.h"
#include "designbase/PreviewWindowSettings.h"
#include "designbase/VisualDesignHelperIntf.h"
#include "editor/EmbeddedPreview.h"
#include "editor/SlideShowControlView.h"

class QAction;
class QDoubleSpinBox;
class QLabel;
class QScrollArea;
class QTimer;
class QToolBar;

namespace qb {

class TWinPaintBox32;
class TPopupMenu;
class TMovementPath;
class TPreviewWindowViewIntf;
struct TPreviewListOptions;
struct TBackgroundPreviewResult;
namespace controls {
class TSubImageList;
}
namespace platform {
class TBackgroundWorker;
}

QB_RESOURCESTRING(SPreviewWindowViewCaption, "Layoutdesigner")
QB_RESOURCESTRING(SPreviewWindowViewDescription, "Vorschaufenster mit Editiermöglichkeiten der Fennick-Objekte")
QB_RESOURCESTRING(SPreviewWindowControlsCategory, "Steuerelemente")
QB_RESOURCESTRING(SPreviewSecondsUnit, "s")
QB_RESOURCESTRING(SPreviewResume, "Vorschau fortsetzen")
QB_RESOURCESTRING(SPreviewPause, "Vorschau pausieren")
QB_RESOURCESTRING(SPreviewStartHint, "Vorschau starten")
QB_RESOURCESTRING(SPreviewModePanning, "Kameraschwenk festlegen")
QB_RESOURCESTRING(SPreviewModeMoving, "Bewegungspfad festlegen")
QB_RESOURCESTRING(SPreviewNoPanning,
                  "Das ausgewählte Objekt \"%s\" unterstützt keinen Kameraschwenk.\r\n\r\nHinweis: Folgende Objekte aus "
                  "der Toolbox unterstützen den Kameraschwenk: %s")
QB_RESOURCESTRING(SPreviewNoMovementPath,
                  "Das ausgewählte Objekt \"%s\" unterstützt keine Bewegungspfade.\r\n\r\nHinweis: Folgende Objekte "
                  "aus der Toolbox unterstützen Bewegungspfade: %s")
QB_RESOURCESTRING(SPreviewCannotSave, "Die Datei \"%s\" kann nicht gespeichert werden.")
QB_RESOURCESTRING(SPreviewMovementPathPreset, "Bewegungspfad")
// The view's actions (tool buttons and menu items: caption, hint) and toolbar labels.
QB_RESOURCESTRING(SPreviewActZoomIn, "Layoutdesigner vergrößern")
QB_RESOURCESTRING(SPreviewActZoomOut, "Layoutdesigner verkleinern")
QB_RESOURCESTRING(SPreviewActZoomNormal, "Layoutdesigner auf Fenstergröße")
QB_RESOURCESTRING(SPreviewActRaster, "Raster einblenden")
QB_RESOURCESTRING(SPreviewActNewPoint, "Marke einfügen")
QB_RESOURCESTRING(SPreviewActNewPointHint, "Bewegungsmarke erstellen")
QB_RESOURCESTRING(SPreviewActDeletePoints, "Marke(n) &löschen")
QB_RESOURCESTRING(SPreviewActDeletePointsHint, "Ausgewählte Bewegungsmarken löschen")
QB_RESOURCESTRING(SPreviewActSmoothPoint, "Weiche Kurve")
QB_RESOURCESTRING(SPreviewActSmoothPointHint, "Weiche Kurve bei Bewegungsmarke")
QB_RESOURCESTRING(SPreviewActHardPoint, "Harte Kurve")
QB_RESOURCESTRING(SPreviewActHardPointHint, "Harte Ecke bei Bewegungsmarke")
QB_RESOURCESTRING(SPreviewActMoreCommands, "Weitere Befehle")
QB_RESOURCESTRING(SPreviewActSavePath, "Bewegungspfad speichern")
QB_RESOURCESTRING(SPreviewActStartHint, "Startet die Vorschau")
QB_RESOURCESTRING(SPreviewActStartHere, "Vorschau ab hier starten")
QB_RESOURCESTRING(SPreviewActStartHereHint, "Startet die Vorschau ab dem gewählten Objekt")
QB_RESOURCESTRING(SPreviewActClose, "Vorschau beenden")
QB_RESOURCESTRING(SPreviewActCloseHint, "Beendet die Vorschau")
QB_RESOURCESTRING(SPreviewActPreviousObject, "Vorheriges Objekt")
QB_RESOURCESTRING(SPreviewActPreviousObjectHint, "Springt zum vorherigen Objekt")
QB_RESOURCESTRING(SPreviewActPreviousFrame, "Vorheriges Einzelbild")
QB_RESOURCESTRING(SPreviewActPreviousFrameHint, "Springt zum vorherigen Einzelbild")
QB_RESOURCESTRING(SPreviewActNextFrame, "Nächstes Einzelbild")
QB_RESOURCESTRING(SPreviewActNextFrameHint, "Springt zum nächsten Einzelbild")
QB_RESOURCESTRING(SPreviewActNextObject, "Nächstes Objekt")
QB_RESOURCESTRING(SPreviewActNextObjectHint, "Springt zum nächsten Objekt")
QB_RESOURCESTRING(SPreviewTimeMark, "Zeitmarke:")
QB_RESOURCESTRING(SPreviewCurrentTime, "Aktuelle Zeit:")
QB_RESOURCESTRING(SPreviewMovementPathFilter, "Bewegungspfade (*.kvFennickMovementPaths)")

enum TEditorMode : uint8_t { emMoving, emPanning };

// The name of the copied movement path in the program's temporary clipboard.
inline constexpr const char* kTemporaryCopiedMovementPath = "TemporaryCopiedMovementPath";

class TPreviewWindowView : public TSlideShowObjectPropertyViewBase {
  QB_CLASS(TPreviewWindowView, TSlideShowObjectPropertyViewBase)
  QB_CLASS_GUID(TPreviewWindowView, "{39A83E3B-CA44-44B1-922B-054BF746DCE5}")
 public:
  explicit TPreviewWindowView(QWidget* Owner = nullptr);
  ~TPreviewWindowView() override;

  static std::string StaticCaption();
  HResult QueryViewInterface(const Guid& iid, void** out) noexcept override;
  void AdviseViewManager(IInterface* Manager) override;
  void DoInitView() override;
  void DoDeinitView() override;
  void DoSlideShowPropertiesModified() override;
  void DoProgramPropertiesModified() override;
  void DoSlideShowModified() override;
  void DoChangeFocusedObject() override;
  void DoDocumentInstanceChanging() override;
  void Init(ISlideShowDocument* Document, ISlideShowDocumentController* Controller) override;
  void UpdateFromFocusedObject() override;

  // ---- helpers of objects (each tells the helper the current output size)
  bool GetDesignHelper(IInterface* Object, Ref<IVisualDesignHelper>& Helper);
  Ref<IItemVisualDesignHelper> GetItemHelper(IInterface* Object);
  Ref<IMovePanDesignHelper> GetMovePanHelper(IInterface* Object);

  // ---- embedded playback
  // The main application's preview service, found through the view manager.
  virtual bool EmbeddedPreview(Ref<IsvcEmbeddedPreview>& Service);
  bool IsPreviewRunning();
  HResult GetPlaybackRect(TRect& Rect);
  HResult Notify(int32_t NotifyType, int32_t Param);

  // ---- requests
  void RequestRedraw(bool DeInit);
  // The update timer's tick (every 50 ms while a redraw is pending).
  void UpdateTimerTick();
  void RequestLayout();
  void RequestLayoutNow(bool Send);
  void RequestRefresh();
  void WMUpdateLayout();
  void WMRefresh();

  // ---- layout and drawing
  void UpdateLayout();
  // Clears the canvas and lays the checkerboard under a selection's objects. FrameCovered: the
  // output bitmap is copied opaquely over the frame afterwards, so only the canvas around the
  // frame is cleared.
  void PrepareBackground(bool FrameCovered = false);
  void RedrawPreview();
  void RebuildPreviewList();
  void ResetPreviews();
  void ReleasePreviewObjects();
  void SetFocusedParent(ISlideShowObject* Object);
  Ref<ISlideShowObject> ObjectAt(int32_t X, int32_t Y);
  int32_t CompareDrawOrder(ISlideShowObject* A, ISlideShowObject* B);

  // ---- mouse (canvas coordinates)
  void PaintBoxMouseDown(int32_t X, int32_t Y, TShiftState Shift);
  void PaintBoxMouseMove(int32_t X, int32_t Y, TShiftState Shift);
  void PaintBoxMouseUp(int32_t X, int32_t Y, TShiftState Shift);
  // Opens the type-in window for the focused object's rectangle helper (nothing when viewer-only).
  void PaintBoxDblClick();

  // ---- commands
  void UpdateActions();
  void UpdateToolbar();
  void UpdatePopupMenuBinding();
  void ZoomIn();
  void ZoomOut();
  void ZoomNormal();
  void ToggleRaster();
  void StartPreview();
  void StartPreviewHere();
  void ClosePreview();
  void JumpToNextObject();
  void JumpToPreviousObject();
  void NextFrame();
  void PreviousFrame();
  void NewPoint();
  void DeletePoints();
  void SetPointType(bool Smooth);
  // The time field: the change event applies only after Enter, leaving the field or a spin step.
  void TimeEditChanged();
  void AllowTimeEditChange() { FTimeEditBtnAllowChange = true; }
  void FirePositionEditChange();
  void SetEditorMode(TEditorMode Mode, bool UserAction);
  void ShowEditorModeHint(bool Panning);
  void HideEditorModeHint();
  // The hint timer's tick: hides the hint 2000 ms after it was shown.
  void EditorModeTimerTick();
  void CannotAddMovePoint(IVisualDesignHelper* Sender);
  void DeleteLastItem(IVisualDesignHelper* Sender, TObject* Target);
  void CopyMovePathToClipboard();
  void InsertMovePathFromClipboard();
  bool ClipboardHasMovePath();
  void ClearClipboardMovePath();
  // The preset dialog of the movement path (its action stays hidden).
  void SaveMovementPath();
  // False (with the error message) when the preset could not be written; the old file stays.
  bool SaveMovementPathToFile(const std::string& FileName);
  bool ExportMovementPathFolder(const std::string& Folder, const std::string& FileName);

  // ---- state
  bool ViewerOnly() const noexcept { return FViewerOnly; }
  TEditorMode EditorMode() const noexcept { return FEditorMode; }
  double Zoom() const noexcept { return FZoom; }
  void SetZoom(double Value) noexcept { FZoom = Value; }
  bool FitToWindow() const noexcept { return FFitToWindow; }
  TPreviewList& PreviewObjects() noexcept { return FPreviewObjects; }
  TPreviewRaster& Raster() noexcept { return FRaster; }
  TVisualDesignHelperInfo& EditorInfo() noexcept { return FEditorInfo; }
  Ref<ISlideShowObject> FocusedInternal() const { return FFocusedInternal; }
  Ref<ISlideShowObject> FocusedParent() const { return FFocusedParent; }
  TBitmap32* OutputBitmap() const noexcept { return FOutputBitmap; }
  TWinPaintBox32* PaintBox() const noexcept { return FPaintBox; }
  // The designer's pictures that a scaled screen shows at its own pixels over the paint box's
  // buffer (made by RedrawPreview).
  const TDesignerFineLayer& FineLayer() const noexcept { return FFineLayer; }
  QScrollArea* ScrollBox() const noexcept { return FScrollBox; }
  QToolBar* Toolbar() const noexcept { return FToolbar; }
  QToolBar* PreviewToolbar() const noexcept { return FPreviewToolbar; }
  QLabel* EditorModePanel() const noexcept { return FEditorModePanel; }
  QLabel* EditorModeImage() const noexcept { return FEditorModeImage; }
  QLabel* CurrentTimeLabel() const noexcept { return FCurrentTimeLabel; }
  QDoubleSpinBox* TimeEdit() const noexcept { return FTimeEdit; }
  int32_t RedrawCount() const noexcept { return FRedrawCount; }
  int32_t LayoutCount() const noexcept { return FLayoutCount; }
  bool RedrawPending() const noexcept { return FRedrawPending; }

  // ---- previews decoded in the background
  // On (the program's setting when the view is made): an object whose preview has a slow
  // decoding part (IBackgroundPreview) is decoded on the view's worker; it is left out of the
  // drawing until its result arrives, and the view redraws then. A result arrives only for the
  // newest request of an object still in the preview list; an object that leaves the list, is
  // released or changes drops its request.
  void SetDecodeInBackground(bool Value) noexcept { FDecodeInBackground = Value; }
  bool DecodeInBackground() const noexcept { return FDecodeInBackground; }
  // Requests sent and not yet arrived.
  int32_t PendingPreviewDecodes() const noexcept { return static_cast<int32_t>(FPendingPreviews.size()); }
  // Blocks until the worker has finished every request (their results are posted to the
  // dispatcher, not yet arrived).
  void WaitForPreviewDecoder();

  QAction* NewPointAction = nullptr;
  QAction* DeletePointAction = nullptr;
  QAction* SmoothPointAction = nullptr;
  QAction* HardPointAction = nullptr;
  QAction* ZoomInAction = nullptr;
  QAction* ZoomOutAction = nullptr;
  QAction* ZoomNormalAction = nullptr;
  QAction* EnableRasterAction = nullptr;
  QAction* SaveMovementPathAction = nullptr;
  QAction* MovingEditorAction = nullptr;
  QAction* PanningEditorAction = nullptr;
  QAction* ActionStartPreview = nullptr;
  QAction* ActionStartPreviewHere = nullptr;
  QAction* ActionClosePreview = nullptr;
  QAction* ActionJumpToNextObject = nullptr;
  QAction* ActionJumpToPreviousObject = nullptr;
  QAction* ActionNextFrame = nullptr;
  QAction* ActionPreviousFrame = nullptr;
  QAction* PopupMenuToolButton = nullptr;

 protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

 private:
  void CreateActions();
  void FillEditorInfo(int32_t X, int32_t Y, TShiftState Shift);
  void ApplyRasterSettings();
  void SetupRaster();
  void HelperNeedRedraw(IVisualDesignHelper* Sender, bool CallActiveObjectsChanged);
  void HelperChanged(IInterface* Sender, void* EventData, void* UserData);
  void BindHelper(IVisualDesignHelper* Helper);
  void UnbindHelpers();
  // The copied movement path in the program's temporary clipboard (owned there), or nil.
  TMovementPath* TemporaryCopiedMovementPath() const;
  void DoViewManagerLayoutChanged(IChangeNotification* Info);
  void DoViewChanged(IChangeNotification* Info);
  void ReleaseObjectPreview(ISlideShowObject* Object, bool ReleaseEditor);
  // Sends the object's decoding to the worker (once per object and output size); false when the
  // object decodes as it draws.
  bool StartBackgroundPreview(ISlideShowObject* Object);
  void BackgroundPreviewArrived(const void* Identity, uint64_t Generation,
                                const std::shared_ptr<TBackgroundPreviewResult>& Result);
  void DropBackgroundPreview(ISlideShowObject* Object);
  void DropAllBackgroundPreviews();
  TSlideShow* DocumentSlideShow() const;
  void GetSlideShowRatio(int32_t& X, int32_t& Y) const;
  TPreviewListOptions ListOptions() const;

  bool FViewerOnly = false;
  bool FSingleObjectOnly = false;
  TEditorMode FEditorMode = emMoving;
  bool MerkMouseDown = false;
  TPreviewList FPreviewObjects;
  double FZoom = 1.0;
  bool FFitToWindow = true;
  TVisualDesignHelperInfo FEditorInfo;
  TPreviewRaster FRaster;
  TDesignerFineLayer FFineLayer;
  // The helpers whose change notifier the view is subscribed to.
  std::vector<Ref<IVisualDesignHelper>> FBoundHelpers;
  Ref<ISlideShowObject> FFocusedParent;
  Ref<ISlideShowObject> FFocusedInternal;
  Ref<IPath> FFocusedPath;
  bool FTimeEditBtnAllowChange = false;
  bool FDestroying = false;
  bool FRedrawPending = false;
  uint64_t FRedrawRequestTick = 0;
  uint64_t FHintShownTick = 0;
  int32_t FRedrawCount = 0;
  int32_t FLayoutCount = 0;
  bool FLayoutRunning = false;
  // Horizontal position and maximum, vertical position and maximum.
  std::array<int, 4> FScrollState{0, 0, 0, 0};

  TBitmap32* FOutputBitmap = nullptr;  // held by FOutputBitmapInt
  Ref<IBitmap32> FOutputBitmapInt;
  QScrollArea* FScrollBox = nullptr;
  TWinPaintBox32* FPaintBox = nullptr;
  QLabel* FEditorModePanel = nullptr;
  QLabel* FEditorModeImage = nullptr;
  QLabel* FCurrentTimeCaption = nullptr;
  QLabel* FCurrentTimeLabel = nullptr;
  QLabel* FTimeCaption = nullptr;
  QAction* FTimeCaptionAction = nullptr;
  QAction* FTimeEditAction = nullptr;
  QAction* FCurrentTimeCaptionAction = nullptr;
  QAction* FCurrentTimeLabelAction = nullptr;
  QDoubleSpinBox* FTimeEdit = nullptr;
  QToolBar* FToolbar = nullptr;
  QToolBar* FPreviewToolbar = nullptr;
  QTimer* FUpdateTimer = nullptr;
  QTimer* FEditorModeTimer = nullptr;
  controls::TSubImageList* FImages = nullptr;
  QPointer<QObject> FDxBarPopupMenu;  // the helper's popup menu (a TPopupMenu)
  Owned<TPreviewWindowViewIntf> FIntf;
  struct TPendingPreview {
    uint64_t Generation = 0;
    int32_t Width = 0, Height = 0;
  };
  bool FDecodeInBackground = false;
  uint64_t FPreviewGeneration = 0;
  // By the object's identity (its IInterface): the request on its way.
  std::map<const void*, TPendingPreview> FPendingPreviews;
  std::unique_ptr<platform::TBackgroundWorker> FPreviewDecoder;
  Ref<IChangeNotify> FLayoutChannel, FResizingChannel, FDockingChannel;
};

class TSlideShowPreviewWindowViewPlugin : public TViewPlugin {
  QB_CLASS(TSlideShowPreviewWindowViewPlugin, TViewPlugin)
 public:
  static std::string Description() { return LoadResString(SPreviewWindowViewDescription); }
  static TPluginVersion Version() { return {"1.0", ""}; }
  static const MetaClass* ViewClass() { return &TPreviewWindowView::StaticClass(); }
};

// Compresses the files of Folder matching Mask (only "*", every file, is supported), recursing
// into subfolders, into the ZIP archive ArchiveFile; true when at least one file was packed and
// nothing failed.
bool ZipFolder(const std::string& Folder, const std::string& ArchiveFile, const std::string& Mask);

// The program-wide settings of the view (nil while the unit is not started).
TSlideShowPreviewWindowProperties* PreviewWindowProperties();

// Registers the plug-in and the view class, and files the view's settings in the program
// properties under "Steuerelemente".
extern Unit PreviewWindowViewUnit;

}  // namespace qb
