#pragma once
// Interfaces shared by the plug-in module tests and the test module they build.
#include "core/Interfaces.h"

namespace qb::testplugin {

// Registered by the tests (as the main program); the module writes what happens to it.
struct ITestPluginLog : IInterface {
  QB_INTERFACE(ITestPluginLog, IInterface, "{5B0C7E51-2F4A-4C8E-9E61-3D7A1C9F0A21}")
  virtual void Add(const char* Event) = 0;
};

// What the module registers in the interface factory and in the plug-in interface factory.
struct ITestPluginService : IInterface {
  QB_INTERFACE(ITestPluginService, IInterface, "{A7C1D2E3-4B5F-4A6B-8C7D-9E0F1A2B3C4D}")
  virtual int32_t Answer() = 0;
};

// The language identifier at which the module's SetLanguage raises.
inline constexpr uint32_t kRefusedLocale = 0xBAD;

}  // namespace qb::testplugin
