/*
 * Decides when to ask whether a newer version exists, and keeps the answer in the settings. The
 * service's Run builds a fresh operation object, which looks at the remembered flag, then at force
 * or AutoCheck, then at the check period. A query goes back through the service's RunQuery, and
 * its answer ends in ApplyAnswer, which updates the settings and raises the handler. The service
 * and its operations share one settings object through raw pointers, so it has to outlive them.
 */
#include "web/AutoUpdate.h"

#include <cmath>

#include "core/AfterInitialization.h"
#include "core/InterfaceFactory.h"
#include "core/PluginInterfaceFactory.h"
#include "platform/Dispatcher.h"
#include "web/Updater.h"
#include "web/WebCache.h"
#include "streams/chunked/KVFStreamWinTypes.h"
#include "streams/services/ApplicationInfo.h"
#include "streams/settings/ProgramProperties.h"

namespace qb {

namespace {
// Dropping the time of day makes periods count in calendar days: a check at 23:50 and a start at
// 00:10 the next day lie one day apart.
double Today() { return std::floor(WebNow()); }
}  // namespace

// ---- settings -------------------------------------------------------------------------------

TAutoUpdateProperties::TAutoUpdateProperties() = default;

void TAutoUpdateProperties::DefaultValues() {
  LastCheck = -1;
  CheckPeriod = 1;
  AutoCheck = true;
  NewerVersionAvailable = false;
}

bool TAutoUpdateProperties::SaveToKVFStream(TKVFStreamWinTypes& KVF) {
  if (!inherited::SaveToKVFStream(KVF)) return false;
  // The three groups are written one after another, and LoadFromKVFStream reads them back in the
  // same order with the same fields; change both together.
  return SaveFields(KVF,
                    [&] {
                      KVF.WriteInteger(CheckPeriod);
                      KVF.WriteBool(AutoCheck);
                    }) &&
         SaveFields(KVF, [&] { KVF.WriteDouble(LastCheck); }) &&
         SaveFields(KVF, [&] { KVF.WriteBool(NewerVersionAvailable); });
}

bool TAutoUpdateProperties::LoadFromKVFStream(TKVFStreamWinTypes& KVF) {
  if (!inherited::LoadFromKVFStream(KVF)) return false;
  // Reading goes into locals that start with the present values, so a group that fails to load
  // leaves all four fields as they were.
  int32_t period = CheckPeriod;
  bool autoCheck = AutoCheck, newer = NewerVersionAvailable;
  double last = LastCheck;
  if (!LoadFields(KVF,
                  [&] {
                    KVF.ReadInteger(period);
                    KVF.ReadBool(autoCheck);
                  }) ||
      !LoadFields(KVF, [&] { KVF.ReadDouble(last); }) || !LoadFields(KVF, [&] { KVF.ReadBool(newer); }))
    return false;
  CheckPeriod = period;
  AutoCheck = autoCheck;
  LastCheck = last;
  NewerVersionAvailable = newer;
  return true;
}

bool TAutoUpdateProperties::TimeToCheck(double Day) const {
  if (LastCheck == -1) return true;
  // With LastCheck 45000 and CheckPeriod 1, day 45000 gives 0 and no check, while day 45001 gives
  // 1 and a check.
  return Day - LastCheck >= CheckPeriod;
}

std::string TKelvaronAutoUpdateProperties::PropertyEditorClassName() {
  const std::string inheritedNames = inherited::PropertyEditorClassName();
  // The result is a list of editor names parted by CR LF, with the inherited ones first.
  return inheritedNames.empty() ? "TfraAutoUpdatePropertiesEditor" : inheritedNames + "\r\nTfraAutoUpdatePropertiesEditor";
}

// ---- one operation of the service -----------------------------------------------------------

TAutoUpdate::TAutoUpdate(TAutoUpdateProperties* Properties, TKelvaronUpdateService* Worker)
    : FProperties(Properties), FWorker(Worker) {}

void TAutoUpdate::RaiseUpdateFound() {
  // The handler may start the interactive update through FOnUpdate while it runs (the main
  // window's update action goes through the service instead).
  FOnUpdate = [this](IAutoUpdate*) { Update(nullptr); };
  // The handler may drop the last outside reference to this object; this one keeps it alive until
  // the handler returns. FOnUpdate captures a bare pointer, so storing it adds no reference cycle.
  Ref<IAutoUpdate> keep(this);
  if (FOnUpdateFound) FOnUpdateFound(this);
}

void TAutoUpdate::Run(bool vForceCheck, bool vForceDialog) {
  // An update found earlier is reported again without a query, even when a check is forced. The
  // flag stays set until Update or a later answer overwrites it.
  if (FProperties->NewerVersionAvailable) {
    RaiseUpdateFound();
    return;
  }
  FForceCheck = vForceCheck;
  FForceDialog = vForceDialog;
  if (FForceCheck || FProperties->AutoCheck) CheckAndUpdate();
}

void TAutoUpdate::CheckAndUpdate() {
  // Forcing skips only the period test; the answer is then handled like that of a due check.
  if (FForceCheck || FProperties->TimeToCheck(Today())) CheckNow();
}

bool TAutoUpdate::QueryUpdate() {
  // The updater is local to the call, so a query on a worker thread shares no updater state with
  // an interactive update.
  TUpdater updater;
  bool mandatory = false;
  return updater.IsUpdateAvailable(mandatory);
}

void TAutoUpdate::CheckNow() {
  if (FWorker) {
    // Both lambdas capture a bare pointer. This reference travels with them as the holder, because
    // the caller's own may be gone before the answer arrives.
    Ref<IAutoUpdate> self(this);
    FWorker->RunQuery(self, [this] { return QueryUpdate(); }, [this](bool Found) { ApplyAnswer(Found); });
  } else {
    ApplyAnswer(QueryUpdate());
  }
}

void TAutoUpdate::ApplyAnswer(bool Found) {
  // The flag is stored before the handler is raised, so a handler that reads the settings already
  // sees the new answer.
  FProperties->NewerVersionAvailable = Found;
  if (Found) {
    RaiseUpdateFound();
    // UpdateAutomatically returns false unless a subclass overrides it, so by default a found
    // update is only reported.
    if (UpdateAutomatically()) StartUpdate();
  }
  // A failed query counts as an answer: the next check waits for the next period.
  FProperties->LastCheck = Today();
}

void TAutoUpdate::Update(IInterface*) {
  TUpdater updater;
  // FManualCheck has to be handed over before the call. Afterwards the updater's finding replaces
  // the remembered flag, which also clears it when nothing newer was found.
  updater.FManualCheck = FManualCheck;
  updater.CheckForUpdateAndDownload();
  FProperties->NewerVersionAvailable = updater.FUpdateAvailable;
}

bool TKelvaronAutoUpdate::StartUpdate() {
  const bool result = inherited::StartUpdate();
  if (Ref<IUpdateService> service = Query<IUpdateService>(GetUpdateService())) service->Update(FManualCheck);
  return result;
}

// ---- the service ----------------------------------------------------------------------------

TKelvaronUpdateService::TKelvaronUpdateService(TAutoUpdateProperties* Settings) : FSettings(Settings) {}

// The threads must be joined before the members go: destroying a std::thread that is still
// joinable ends the program.
TKelvaronUpdateService::~TKelvaronUpdateService() { WaitForQueries(); }

TAutoUpdateProperties* TKelvaronUpdateService::GetSettings() {
  // Settings that were passed in or found in the program are kept in FSettings. The service's own
  // fallback is not, so a later call can still switch to the program's object once it is
  // available; the fallback stays allocated for operations that point to it.
  if (FSettings) return FSettings;
  if (TProgramProperties* program = GetProgramProperties())
    if (auto* settings = program->GetProperties<TKelvaronAutoUpdateProperties>()) return FSettings = settings;
  if (!FOwnSettings) FOwnSettings = std::make_unique<TKelvaronAutoUpdateProperties>();
  return FOwnSettings.get();
}

Ref<IAutoUpdate> TKelvaronUpdateService::CreateAutoUpdate() {
  return Ref<IAutoUpdate>(New<TKelvaronAutoUpdate>(GetSettings(), this));
}

QB_RESOURCESTRING(SUpdateOnlineMenuCaption, "Produkt aktualisieren")
QB_RESOURCESTRING(SUpdateOnlineMenuHint, "Öffnet eine Webseite zum Downloaden von Produktaktualisierungen")

std::string TKelvaronUpdateOnlineMenuItemPlugin::Caption() { return LoadResString(SUpdateOnlineMenuCaption); }

std::string TKelvaronUpdateOnlineMenuItemPlugin::Hint() {
  return LoadResString(SUpdateOnlineMenuHint);
}

void TKelvaronUpdateService::Init() {
  // Offered once: each main window runs Init on its first activation.
  if (!FMenuItemRegistered)
    if (Ref<IPluginInterfaceFactory> plugins = GetPluginInterfaceFactory()) {
      Ref<ICreator> creator(MakeCreator(
          [] { return Ref<IInterface>(static_cast<IMenuItem*>(New<TKelvaronUpdateOnlineMenuItemPlugin>())); }));
      // The result is stored rather than a plain true, so a registration that did not succeed is
      // tried again at the next Init.
      FMenuItemRegistered = plugins->RegisterOnDemand(IMenuItem::IID, creator.get(), HInstance(), nullptr);
    }
  FForceCheck = false;
  FForceDialog = false;
}

void TKelvaronUpdateService::Run(bool vForceCheck, bool vForceDialog) {
  FForceCheck = vForceCheck;
  FForceDialog = vForceDialog;
  Ref<IAutoUpdate> a = CreateAutoUpdate();
  // The operation gets the handler as it is now; setting another on the service later does not
  // reach an operation already under way.
  a->SetOnUpdateFound(FOnUpdateFound);
  if (vForceDialog)
    a->UpdateFound();
  else
    a->Run(FForceCheck, FForceDialog);
}

// This operation has no handler and no force flag. The period alone decides, AutoCheck is not
// consulted, and a positive answer is only recorded.
void TKelvaronUpdateService::CheckAndUpdate() { CreateAutoUpdate()->CheckAndUpdate(); }

void TKelvaronUpdateService::Update(bool ManualCheck) {
  Ref<IAutoUpdate> a = CreateAutoUpdate();
  a->SetManualCheck(ManualCheck);
  a->Update(nullptr);
}

void TKelvaronUpdateService::RunQuery(Ref<IAutoUpdate> Holder, std::function<bool()> QueryFn,
                                      std::function<void(bool)> Apply) {
  Ref<platform::IDispatcher> d = platform::GetDispatcher();
  // Without a dispatcher, or away from the main thread, query and answer both run here before the
  // call returns.
  if (!d || !d->IsMainThread()) {
    Apply(QueryFn());
    return;
  }
  std::lock_guard lock(FLock);
  FWorkers.emplace_back([d, Holder, QueryFn = std::move(QueryFn), Apply = std::move(Apply)] {
    bool found = false;
    // An exception leaving a thread function would end the program, so a failing query is turned
    // into "nothing found".
    try {
      found = QueryFn();
    } catch (const std::exception&) {
      found = false;
    }
    // The posted call carries its own Holder, which keeps the operation alive until Apply has run
    // on the main thread.
    d->Post([Holder, Apply, found] { Apply(found); });
  });
}

void TKelvaronUpdateService::WaitForQueries() {
  // The list is swapped out under the lock and joined outside it, so RunQuery is not blocked while
  // a slow query ends.
  std::vector<std::thread> workers;
  {
    std::lock_guard lock(FLock);
    workers.swap(FWorkers);
  }
  for (std::thread& t : workers)
    if (t.joinable()) t.join();
}

// ---- registration ---------------------------------------------------------------------------

namespace {
void AddAutoUpdateProperties() { AddGeneralProgramSettings(TKelvaronAutoUpdateProperties::StaticClass()); }
}  // namespace

Unit AutoUpdateUnit{"AutoUpdate",
                    [] {
                      if (Ref<IAfterInitialization> after = GetAfterInitialization())
                        after->AddProcedure(&AddAutoUpdateProperties);
                      Ref<IUpdateService> service(New<TKelvaronUpdateService>());
                      SetUpdateService(service);
                    },
                    [] { SetUpdateService(nullptr); }};

}  // namespace qb
