#pragma once
// The automatic update: at start-up, at most once per chosen number of days, the update service
// is asked whether a newer version exists; the answer is remembered in the program settings and
// the main window is told when there is one. The query runs on a worker thread; its result is
// applied and reported on the main thread. On the user's request the interactive update of the
// updater runs (Updater.h). The automatic check never downloads anything.
#include <cstdint>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "core/CountedObjects.h"
#include "core/Units.h"
#include "streams/plugins/MenuItemImp.h"
#include "streams/settings/Properties.h"

namespace qb {

struct IAutoUpdate;
using TUpdateEvent = std::function<void(IAutoUpdate* Sender)>;

// The settings of the automatic check.
class TAutoUpdateProperties : public TProperties {
  QB_CLASS(TAutoUpdateProperties, TProperties)
 public:
  TAutoUpdateProperties();
  bool SaveToKVFStream(TKVFStreamWinTypes& KVF) override;
  bool LoadFromKVFStream(TKVFStreamWinTypes& KVF) override;
  void DefaultValues() override;
  // True when never checked, or when Today minus LastCheck is CheckPeriod days or more.
  bool TimeToCheck(double Today) const;

  double LastCheck = -1;  // the day of the last check; -1 never
  int32_t CheckPeriod = 1;
  bool AutoCheck = true;
  bool NewerVersionAvailable = false;
};

// The program's settings class, with its settings page.
class TKelvaronAutoUpdateProperties : public TAutoUpdateProperties {
  QB_CLASS(TKelvaronAutoUpdateProperties, TAutoUpdateProperties)
 public:
  std::string PropertyEditorClassName() override;
};

struct IAutoUpdate : IInterface {
  QB_INTERFACE(IAutoUpdate, IInterface, "{C02AC6AD-A125-44BF-BCC4-24F79E33A0A0}")
  virtual void Run(bool vForceCheck, bool vForceDialog) = 0;
  virtual void CheckAndUpdate() = 0;
  // The interactive update.
  virtual void Update(IInterface* Sender) = 0;
  virtual void UpdateFound() = 0;
  virtual bool GetManualCheck() = 0;
  virtual void SetManualCheck(bool Value) = 0;
  virtual TUpdateEvent GetOnUpdateFound() = 0;
  virtual void SetOnUpdateFound(TUpdateEvent Value) = 0;
};

struct IUpdateService : IInterface {
  QB_INTERFACE(IUpdateService, IInterface, "{D00EA82B-D3EE-449E-B302-F343CA22A06E}")
  virtual void Init() = 0;
  virtual void Run(bool vForceCheck, bool vForceDialog) = 0;
  virtual void CheckAndUpdate() = 0;
  virtual bool NewerVersionAvailable() = 0;
  virtual TUpdateEvent GetOnUpdateFound() = 0;
  virtual void Update(bool ManualCheck) = 0;
  virtual void SetOnUpdateFound(TUpdateEvent Value) = 0;
};

class TKelvaronUpdateService;

class TAutoUpdate : public Implements<TInterfacedObject, IAutoUpdate> {
  QB_CLASS(TAutoUpdate, TInterfacedObject)
 public:
  // Settings not owned. Worker: where the query runs (null: in the caller's thread).
  TAutoUpdate(TAutoUpdateProperties* Properties, TKelvaronUpdateService* Worker);

  void Run(bool vForceCheck, bool vForceDialog) override;
  void CheckAndUpdate() override;
  void Update(IInterface* Sender) override;
  void UpdateFound() override { UpdateAutomatically(); }
  bool GetManualCheck() override { return FManualCheck; }
  void SetManualCheck(bool Value) override { FManualCheck = Value; }
  TUpdateEvent GetOnUpdateFound() override { return FOnUpdateFound; }
  void SetOnUpdateFound(TUpdateEvent Value) override { FOnUpdateFound = std::move(Value); }

  // Asks the service (on the worker when there is one) and applies the answer on the main
  // thread: remembered flag, today as the last check, the handler when found.
  virtual void CheckNow();
  virtual bool StartUpdate() { return true; }
  virtual bool UpdateAutomatically() { return false; }
  // Asks the update service; safe on any thread.
  virtual bool QueryUpdate();
  // Applies a query's answer (main thread).
  void ApplyAnswer(bool Found);

  TUpdateEvent FOnUpdate;

 protected:
  void RaiseUpdateFound();
  TAutoUpdateProperties* FProperties;
  TKelvaronUpdateService* FWorker;
  bool FManualCheck = false;
  bool FForceCheck = false;
  bool FForceDialog = false;
  TUpdateEvent FOnUpdateFound;
};

class TKelvaronAutoUpdate : public TAutoUpdate {
  QB_CLASS(TKelvaronAutoUpdate, TAutoUpdate)
 public:
  using TAutoUpdate::TAutoUpdate;
  bool StartUpdate() override;
};

// The menu entry "Produkt aktualisieren" the update service offers to the plug-in menus (under
// "HelpUpdateAnchor"). Running it does nothing: the main window's update action runs updates.
class TKelvaronUpdateOnlineMenuItemPlugin : public TMenuItem {
  QB_CLASS(TKelvaronUpdateOnlineMenuItemPlugin, TMenuItem)
 public:
  std::string Caption() override;
  std::string Hint() override;
  std::string GlyphResourceName() override { return "UpdateIcon"; }
  std::string MenuAnchorName() override { return "HelpUpdateAnchor"; }
  void Execute(TWindowHandle) override {}
};

// The program-wide update service.
class TKelvaronUpdateService : public Implements<TInterfacedObject, IUpdateService> {
  QB_CLASS(TKelvaronUpdateService, TInterfacedObject)
 public:
  // Settings: the program's settings object (not owned); null: the one in the program
  // properties, else one of the service's own.
  explicit TKelvaronUpdateService(TAutoUpdateProperties* Settings = nullptr);
  // Waits for a running query.
  ~TKelvaronUpdateService() override;

  virtual Ref<IAutoUpdate> CreateAutoUpdate();
  virtual TAutoUpdateProperties* GetSettings();
  void CheckAndUpdate() override;
  void Init() override;
  void Run(bool vForceCheck, bool vForceDialog) override;
  void Update(bool ManualCheck) override;
  bool NewerVersionAvailable() override { return GetSettings()->NewerVersionAvailable; }
  TUpdateEvent GetOnUpdateFound() override { return FOnUpdateFound; }
  void SetOnUpdateFound(TUpdateEvent Value) override { FOnUpdateFound = std::move(Value); }

  // Runs Query on a worker thread and hands its answer to Apply on the main thread (at once
  // in the caller's thread when there is no main loop).
  void RunQuery(Ref<IAutoUpdate> Holder, std::function<bool()> Query, std::function<void(bool)> Apply);
  // Waits until the queries begun so far have ended (their answers are posted by then).
  void WaitForQueries();

 private:
  TAutoUpdateProperties* FSettings = nullptr;
  std::unique_ptr<TAutoUpdateProperties> FOwnSettings;
  bool FForceCheck = false;
  bool FForceDialog = false;
  bool FMenuItemRegistered = false;
  TUpdateEvent FOnUpdateFound;
  std::mutex FLock;
  std::vector<std::thread> FWorkers;
};

// Registers the settings class with the program properties (general settings category) and
// installs a TKelvaronUpdateService as the program-wide update service.
extern Unit AutoUpdateUnit;

}  // namespace qb
