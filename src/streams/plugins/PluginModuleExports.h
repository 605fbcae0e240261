#pragma once
// The entry table of a plug-in module (a shared object with the extension ".plg"). The program
// looks the entries up by name; each is a C function taking at most one pointer-sized argument.
// Modules are built against the same interface declarations as the program and include this
// header to declare their exports with the right types:
//
//   extern "C" QB_PLUGIN_EXPORT int32_t PluginSystemVersion() { return 2; }
//
// A module finds its own module handle (the owner of its registrations) with
// platform::ModuleHandleOfAddress of any of its own functions.
#include <cstdint>

#include "core/AfterInitialization.h"
#include "core/InterfaceFactory.h"
#include "core/PluginInterfaceFactory.h"

#define QB_PLUGIN_EXPORT __attribute__((visibility("default")))

namespace qb {

// The lowest plug-in system version a module may answer.
inline constexpr int32_t PluginSystemVersionMin = 2;

inline constexpr const char* PluginExportSystemVersion = "PluginSystemVersion";
inline constexpr const char* PluginExportSetInterfaceFactory = "SetInterfaceFactory";
inline constexpr const char* PluginExportSetPluginFactory = "SetPluginFactory";
inline constexpr const char* PluginExportSetLanguage = "SetLanguage";
inline constexpr const char* PluginExportGetAfterInitialization = "GetAfterInitialization";
inline constexpr const char* PluginExportProcessCommandLine = "ProcessCommandLine";
inline constexpr const char* PluginExportDeinitPlugin = "DeinitPlugin";

extern "C" {
// The module's plug-in system version.
using TPluginSystemVersionProc = int32_t (*)();
// The program's factory after loading; nil before unloading (the module drops its reference).
using TSetInterfaceFactoryProc = void (*)(IInterfaceFactory* Factory);
using TSetPluginFactoryProc = void (*)(IPluginInterfaceFactory* Factory);
// The language identifier of the program.
using TSetLanguageProc = void (*)(uint32_t Locale);
// The module stores an added reference to its queue in *Queue (or leaves it nil); the program
// runs the queue and frees its list.
using TGetAfterInitializationProc = void (*)(IAfterInitialization** Queue);
// The command line handed to the module (UTF-8, zero-terminated).
using TParseCommandLine = void (*)(const char* CmdLine);
using TDeinitPluginProc = void (*)();
}

}  // namespace qb
