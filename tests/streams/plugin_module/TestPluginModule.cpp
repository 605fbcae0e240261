// A small plug-in module for the tests: it registers one service in each factory, reports
// every call to the log the tests registered, and refuses the language kRefusedLocale.
// It uses the program's interfaces through their declarations only and links nothing of the
// program. QB_TEST_PLUGIN_VERSION selects the plug-in system version it answers (0: the
// version entry is not exported).
#include <atomic>
#include <string>

#include "TestPluginIntf.h"
#include "platform/DynamicModules.h"
#include "streams/plugins/PluginModuleExports.h"

#ifndef QB_TEST_PLUGIN_VERSION
#define QB_TEST_PLUGIN_VERSION 2
#endif

using namespace qb;
using namespace qb::testplugin;

namespace {

Ref<IInterfaceFactory> gFactory;
Ref<IPluginInterfaceFactory> gPluginFactory;
// Filled by SetInterfaceFactory and emptied when SetPluginFactory gets null; what is reported
// after that is dropped by Log.
Ref<ITestPluginLog> gLog;

void Log(const std::string& Event) {
  if (gLog) gLog->Add(Event.c_str());
}

TModuleHandle OwnHandle() {
  // The address of a static of this module identifies the module that contains it, so the handle
  // is the module's own and not that of the main program.
  static const int anchor = 0;
  return platform::ModuleHandleOfAddress(&anchor);
}

// Counts its references itself. The count starts at 0, so a new object belongs to nobody until the
// first _AddRef, and the _Release that brings it back to 0 deletes it.
class TTestService final : public ITestPluginService {
 public:
  explicit TTestService(std::string AName) : FName(std::move(AName)) {}
  HResult QueryInterface(const Guid& iid, void** out) noexcept override {
    if (!out) return E_POINTER;
    if (iid == IInterface::IID || iid == ITestPluginService::IID) {
      *out = static_cast<ITestPluginService*>(this);
      // The pointer handed out carries a reference of its own, which the caller has to release.
      _AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  int32_t _AddRef() noexcept override { return ++FCount; }
  int32_t _Release() noexcept override {
    // The new count is kept in a local, because FCount no longer exists once the object has
    // deleted itself.
    const int32_t n = --FCount;
    if (n == 0) {
      // Logged before the delete, while FName still exists.
      Log("freed " + FName);
      delete this;
    }
    return n;
  }
  int32_t Answer() override { return 42; }

 private:
  std::atomic<int32_t> FCount{0};
  std::string FName;
};

// A queue that runs nothing: it answers four interface identifiers with the same pointer, ignores
// the procedures added and only logs how RunList was called.
class TTestQueue final : public IAfterInitialization {
 public:
  HResult QueryInterface(const Guid& iid, void** out) noexcept override {
    if (!out) return E_POINTER;
    if (iid == IInterface::IID || iid == IAfterInitialization1::IID || iid == IAfterInitialization2::IID ||
        iid == IAfterInitialization::IID) {
      *out = static_cast<IAfterInitialization*>(this);
      _AddRef();
      return S_OK;
    }
    *out = nullptr;
    return E_NOINTERFACE;
  }
  int32_t _AddRef() noexcept override { return ++FCount; }
  int32_t _Release() noexcept override {
    const int32_t n = --FCount;
    if (n == 0) delete this;
    return n;
  }
  void RunList(bool FreeList) override { Log(FreeList ? "RunList free" : "RunList keep"); }
  void AddProcedure(TProcPointer) override {}
  Ref<IChangeNotifier> OnAfterRun() override { return nullptr; }
  void AddAnonymousProcedure(TProcRefPointer) override {}
  void AddAnonymousProcedure(TConditionFunc, TProcRefPointer) override {}

 private:
  std::atomic<int32_t> FCount{0};
};

}  // namespace

extern "C" {

#if QB_TEST_PLUGIN_VERSION > 0
QB_PLUGIN_EXPORT int32_t PluginSystemVersion() { return QB_TEST_PLUGIN_VERSION; }
#endif

QB_PLUGIN_EXPORT void SetInterfaceFactory(IInterfaceFactory* Factory) {
  // Null takes the factory away. gLog is kept here, so later calls are still reported until
  // SetPluginFactory gets its own null.
  if (!Factory) {
    Log("SetInterfaceFactory nil");
    gFactory = nullptr;
    return;
  }
  gFactory = Ref<IInterfaceFactory>(Factory);
  void* log = nullptr;
  // If no log is registered, gLog stays as it was and the module goes on working without reports.
  if (gFactory->TryCreateInterface(ITestPluginLog::IID, &log, OwnHandle()) && log) {
    gLog = Ref<ITestPluginLog>(static_cast<ITestPluginLog*>(log));
    gLog->_Release();  // the look-up's reference, now held by gLog
  }
  Log("SetInterfaceFactory");
  gFactory->RegisterSingleton(ITestPluginService::IID, new TTestService("service"), OwnHandle());
}

QB_PLUGIN_EXPORT void SetPluginFactory(IPluginInterfaceFactory* Factory) {
  if (!Factory) {
    Log("SetPluginFactory nil");
    gPluginFactory = nullptr;
    gLog = nullptr;
    return;
  }
  gPluginFactory = Ref<IPluginInterfaceFactory>(Factory);
  Log("SetPluginFactory");
  gPluginFactory->RegisterSingleton(ITestPluginService::IID, new TTestService("plugin"), OwnHandle());
}

QB_PLUGIN_EXPORT void SetLanguage(uint32_t Locale) {
  Log("SetLanguage " + std::to_string(Locale));
  // The throw comes after the log line, so a refused language is still reported: 0xBAD appears
  // there as "SetLanguage 2989".
  if (Locale == kRefusedLocale) throw Exception("language refused");
}

// The new queue has count 0 and is raised to 1 before the return, so the caller owns one
// reference. Queue itself must not be null.
QB_PLUGIN_EXPORT void GetAfterInitialization(IAfterInitialization** Queue) {
  Log("GetAfterInitialization");
  *Queue = new TTestQueue();
  (*Queue)->_AddRef();
}

QB_PLUGIN_EXPORT void ProcessCommandLine(const char* CmdLine) {
  // A null command line is logged as no text, since a std::string must not be built from a null
  // pointer.
  Log(std::string("ProcessCommandLine ") + (CmdLine ? CmdLine : ""));
}

QB_PLUGIN_EXPORT void DeinitPlugin() { Log("DeinitPlugin"); }
}
