#pragma once
// The main() of a benchmark that runs inside the program's units: an offscreen Qt application
// (unless a platform is set), the program's folders, registry and temp files in a scratch folder
// of their own (removed at the end), the program's unit table with its after-initialisation and
// after-run queues around the benchmarks.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include <QApplication>

#include "app/ProgramUnits.h"
#include "core/AfterInitialization.h"

namespace qb::bench {

// Scratch receives the scratch folder's path before the units start (benchmarks write their
// material there); Name names the folder below /tmp.
inline int RunProgramBenchmarks(int argc, char** argv, const char* Name, std::string& Scratch) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  std::string tmpl = std::string("/tmp/qb-bench-") + Name + "-XXXXXX";
  Scratch = mkdtemp(tmpl.data()) ? tmpl : "/tmp";
  for (const char* v : {"QB_PROGRAM_DIR", "TMPDIR", "QB_REGISTRY_HKCU", "QB_REGISTRY_HKLM", "XDG_DATA_HOME",
                        "XDG_CONFIG_HOME"}) {
    const std::string dir = Scratch + "/" + v + "/";
    std::filesystem::create_directories(dir);
    setenv(v, dir.c_str(), 1);
  }
  QApplication app(argc, argv);
  {
    TProgramUnitScope program;
    GetAfterInitialization()->RunList(true);
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    GetAfterRun()->RunList(true);
  }
  std::filesystem::remove_all(Scratch);
  return 0;
}

}  // namespace qb::bench
