#pragma once
// The embedded preview: the open document plays inside a host view of the editor instead of in
// a window of its own. The service makes a player window over a copy of the document's show,
// puts it as a borderless child into the host's control at the centre of the host's playback
// rectangle, starts it and tells the views (and registered sinks) about start, pause, time and
// end. One preview at a time: the service is the main application's singleton.
#include <cstdint>

#include <QPointer>

#include "core/ChangeNotifier.h"
#include "core/Units.h"
#include "editor/EditorServiceRegistration.h"
#include "streams/pictures/RectTools.h"
#include "streams/settings/Properties.h"

class QWidget;

namespace qb {

class TfrmBasePlayerWindow;
class TsvcEmbeddedPreview;

// Implemented by a view that hosts the preview.
struct IEmbeddedPlayback : IInterface {
  QB_INTERFACE(IEmbeddedPlayback, IInterface, "{BA876122-37B6-42A8-98B9-FB3F9D2CA4A1}")
  // The control that becomes the window's parent; negative on failure.
  virtual HResult GetHost(QWidget*& Host) = 0;
  // Where the output is shown, in the host's client coordinates; negative on failure.
  virtual HResult GetPlaybackRect(TRect& Rect) = 0;
};

// Notification types.
inline constexpr int32_t kPreviewTimeChanged = 0;   // Param: the show time in ms
inline constexpr int32_t kPreviewStarted = 1;       // window made and wired, just before playing
inline constexpr int32_t kPreviewClosed = 2;
inline constexpr int32_t kPreviewPauseChanged = 3;  // Param: 1 paused, 0 running
inline constexpr int32_t kPreviewCreating = 4;      // host accepted, no window yet

struct IEmbeddedPlaybackNotifySink : IInterface {
  QB_INTERFACE(IEmbeddedPlaybackNotifySink, IInterface, "{260D8CF1-F658-4FCD-A3F1-E6F2417D43AB}")
  virtual HResult Notify(int32_t NotifyType, int32_t Param) = 0;
  virtual bool WantsNotifications() = 0;
  // For the hosts' own use: the service never calls it.
  virtual void SinkReleased() = 0;
};

enum TEmbeddedPreviewStartType : uint8_t { epsFromStart, epsFromObject, epsFromTime, epsFromFocused };

// Where the preview starts. StartObject is read for epsFromObject, StartTime (ms) for
// epsFromTime.
struct TEmbeddedPreviewStart {
  TEmbeddedPreviewStartType StartType = epsFromStart;
  IInterface* StartObject = nullptr;
  int32_t StartTime = 0;
};
struct TEmbeddedPreviewOptions {
  TEmbeddedPreviewStart Start;
};

struct IsvcEmbeddedPreview : IInterface {
  QB_INTERFACE(IsvcEmbeddedPreview, IInterface, "{6149F231-CDC8-47B5-A0EE-5D9CF5F40BA2}")
  // False while a preview runs or when no player window could be made (or started); true when
  // it plays, and also when the host could not give its control or rectangle (nothing made).
  virtual bool CreatePreview(IEmbeddedPlayback* EmbeddedPlayback, const TEmbeddedPreviewOptions& Options) = 0;
  virtual void ClosePreview() = 0;
  virtual void PausePreview() = 0;
  virtual void ResumePreview() = 0;
  virtual void SetPosition(int32_t Time) = 0;
  // -1 without a window.
  virtual int32_t GetPosition() = 0;
  virtual int32_t GetFirstBefore(int32_t Time) = 0;
  virtual int32_t GetFirstAfter(int32_t Time) = 0;
  virtual bool PreviewRunning() = 0;
  virtual bool PreviewPaused() = 0;
  virtual void EnablePreviewEvents() = 0;
  virtual void DisablePreviewEvents() = 0;
  virtual void RegisterEmbeddedPreviewNotifySink(IEmbeddedPlaybackNotifySink* Sink) = 0;
  virtual void UnregisterEmbeddedPreviewNotifySink(IEmbeddedPlaybackNotifySink* Sink) = 0;
};

// The view class GUID of the layout designer's preview view.
inline constexpr Guid kPreviewViewClassGUID = "{39A83E3B-CA44-44B1-922B-054BF746DCE5}"_guid;

// Program settings of the preview's player: FirstUse (not read) and UseSoftwarePlayer (the
// preview always plays in the software player window).
class TDXPlayerQAProperties : public TProperties {
  QB_CLASS(TDXPlayerQAProperties, TProperties)
 public:
  bool FirstUse = true;
  bool UseSoftwarePlayer = false;
  bool SaveToKVFStream(TKVFStreamWinTypes& KVF) override;
  bool LoadFromKVFStream(TKVFStreamWinTypes& KVF) override;
};
// The program's instance; null while not registered.
TDXPlayerQAProperties* DXPlayerQAProperties();

class TsvcEmbeddedPreview : public Implements<TsvcAbstractModel<IMainApplication>, IsvcEmbeddedPreview> {
  QB_CLASS(TsvcEmbeddedPreview, TsvcAbstractModel<IMainApplication>)
 public:
  TsvcEmbeddedPreview();

  bool CreatePreview(IEmbeddedPlayback* EmbeddedPlayback, const TEmbeddedPreviewOptions& Options) override;
  void ClosePreview() override;
  void PausePreview() override;
  void ResumePreview() override;
  void SetPosition(int32_t Time) override;
  int32_t GetPosition() override;
  int32_t GetFirstBefore(int32_t Time) override;
  int32_t GetFirstAfter(int32_t Time) override;
  bool PreviewRunning() override { return FEmbeddedPlayback != nullptr; }
  bool PreviewPaused() override;
  void EnablePreviewEvents() override { FPreviewEventsEnabled = true; }
  void DisablePreviewEvents() override { FPreviewEventsEnabled = false; }
  void RegisterEmbeddedPreviewNotifySink(IEmbeddedPlaybackNotifySink* Sink) override;
  void UnregisterEmbeddedPreviewNotifySink(IEmbeddedPlaybackNotifySink* Sink) override;

  // Where the window goes: a FPlayerWidth x FPlayerHeight rectangle centred in the playback
  // rectangle of the view manager's preview view; 0, 0 when any step fails.
  void GetPlayerFormPosition(int32_t& Left, int32_t& Top);
  // Sends a notification to the views of the main application's view manager and then to the
  // registered sinks (nothing without a view manager or while events are disabled).
  void Notify(int32_t NotifyType, int32_t Param);

  TfrmBasePlayerWindow* PlaybackWindow() const noexcept { return FEmbeddedPlaybackWindow; }
  // The plain child of the host control the window fills.
  QWidget* PlayerHost() const;
  int32_t FPlayerWidth = 0;
  int32_t FPlayerHeight = 0;

 private:
  void PrepareCopy(TfrmBasePlayerWindow* Window, const TRect& Rect);
  void TimeChanged(IInterface* Sender, void* EventData, void* UserData);
  void PauseChanged(IInterface* Sender, void* EventData, void* UserData);
  void Unsubscribe();
  void ReleaseWindow();

  Ref<IEmbeddedPlayback> FEmbeddedPlayback;
  TfrmBasePlayerWindow* FEmbeddedPlaybackWindow = nullptr;  // owned
  QPointer<QWidget> FPlayerHost;
  bool FPreviewEventsEnabled = true;
  bool FClosing = false;
  std::vector<Ref<IEmbeddedPlaybackNotifySink>> FEmbeddedPreviewNotifySinks;
  Ref<IChangeNotifier> FTimeNotifier, FPauseNotifier;
};

// Files TDXPlayerQAProperties into the program's settings under "Grundeinstellungen".
extern Unit EmbeddedPreviewUnit;

}  // namespace qb
