// Building a distributable screen saver of a 1 GB slideshow: 250 media files of 4 MB
// (QB_BENCH_SAVER_FILES and QB_BENCH_SAVER_MB change that), against copying the same files once
// with std::filesystem::copy_file into a new folder. "ratio" = build time / copy time (medians).
// The build stages every medium in its working folder, then copies it into the package appended
// to the saver program. Staging links the files where the working folder shares the media's file
// system (as here, TMPDIR below the bench folder), so one copy is the floor; where it cannot link
// (a tmpfs /tmp) it copies, and about 2x is the floor: "ratio_vs_two_copies" compares with copying
// every file twice; QB_BENCH_SAVER_TMP=/dev/shm measures that case. Every timed phase starts
// after a sync(), so neither pays for the other's write-back, and the rounds alternate which
// side goes first (medians of the rounds). "ratio_paired" is the median of each round's own
// ratio, which other processes' disk traffic disturbs less than the ratio of the medians.
// QB_BENCH_SAVER_ROUNDS sets the number of rounds (3 when unset). Every round builds a new saver
// (the last one is removed first); a build over an existing saver also syncs the finished file
// before it replaces the old one, which this does not measure.
#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "../tests/saverbuild/MediaObject.h"
#include "SaverBenchMedia.h"
#include "saverbuild/CDWizard.h"
#include "saverbuild/ScreenSaverWizard.h"
#include "core/AfterInitialization.h"
#include "core/InterfaceFactory.h"
#include "core/Plugins.h"
#include "core/Units.h"
#include "document/DocumentUnit.h"
#include "streams/chunked/Streams.h"
#include "streams/files/FileAccess.h"
#include "streams/files/Packager.h"
#include "streams/services/ErrorCounter.h"
#include "streams/services/TempDir.h"
#include "streams/settings/ProgramProperties.h"

using namespace qb;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  return v.empty() ? 0 : v[v.size() / 2];
}

void SetEnv(const char* Name, const fs::path& Value) { ::setenv(Name, Value.c_str(), 1); }

struct TBenchShow : bench::TSaverBenchMedia {
  TBenchShow() : TSaverBenchMedia("qb_bench_saver", 250, {"home", "tmp", "out", "copy"}) {}
};

void BM_DistributableBuild_vs_CopyFile(benchmark::State& state) {
  TBenchShow bench;
  SetEnv("HOME", bench.Root / "home");
  SetEnv("XDG_DATA_HOME", bench.Root / "home" / ".local/share");
  SetEnv("XDG_CONFIG_HOME", bench.Root / "home" / ".config");
  SetEnv("QB_REGISTRY_HKCU", bench.Root / "registry");
  // QB_BENCH_SAVER_TMP puts the working folder elsewhere, e.g. on another file system (/dev/shm),
  // where staging cannot link and copies.
  const char* tmp = std::getenv("QB_BENCH_SAVER_TMP");
  SetEnv("TMPDIR", tmp && *tmp ? fs::path(tmp) : bench.Root / "tmp");
  ClassRegistry::RegisterClass(test::TMediaObject::StaticClass());
  UnitScope units{&InterfaceFactoryUnit, &AfterInitializationUnit, &ObjectPluginsUnit, &ProgramPropertiesUnit,
                  &StreamsUnit,         &DocumentUnit,            &FileAccessUnit,    &TempDirUnit,
                  &PackagerUnit,        &CDWizardUnit};
  GetAfterInitialization()->RunList(false);
  SetScreenSaverProgramFolder((bench.Root / "prog").string());

  Owned<TSlideShow> show(New<TSlideShow>());
  show->SetFilename((bench.Root / "src" / "Bench.kfd").string());
  for (const fs::path& file : bench.Files) {
    auto* o = New<test::TMediaObject>();
    o->Names = {file.string()};
    show->Objects()->Add(o);
  }
  Ref<IErrorCounter> errors(New<TErrorCounterImp>());
  Owned<TScreenSaverWizard> wizard(New<TScreenSaverWizard>(static_cast<ITree*>(show.get()), nullptr, errors.get()));
  wizard->Properties().Title = "Bench";
  wizard->Properties().BuilderEngine = beDistributableBuild;
  wizard->Properties().DistributableScreenSaverProperties()->ScreenSaverDir = (bench.Root / "out").string();

  std::vector<double> build, copy, paired;
  bool copyFirst = false;
  for (auto _ : state) {
    double buildTime = 0;
    bool failed = false;
    const auto buildPhase = [&] {
      fs::remove(bench.Root / "out" / "Bench.scr");
      ::sync();
      const auto t0 = Clock::now();
      wizard->BuildScreenSaver();
      const auto t1 = Clock::now();
      failed = errors->HasCriticalErrors();
      buildTime = Seconds(t0, t1);
      build.push_back(buildTime);
    };
    const auto copyPhase = [&] {
      fs::remove_all(bench.Root / "copy");
      fs::create_directories(bench.Root / "copy");
      ::sync();
      const auto t2 = Clock::now();
      for (const fs::path& file : bench.Files) fs::copy_file(file, bench.Root / "copy" / file.filename());
      const auto t3 = Clock::now();
      copy.push_back(Seconds(t2, t3));
    };
    // The order alternates from round to round: the side that runs second finds the machine as
    // the first left it (its write-back, the page cache), which must not always be the copy.
    if (copyFirst) {
      copyPhase();
      buildPhase();
    } else {
      buildPhase();
      copyPhase();
    }
    copyFirst = !copyFirst;
    if (copy.back() > 0) paired.push_back(build.back() / copy.back());
    if (failed) {
      state.SkipWithError("the build failed");
      break;
    }
    state.SetIterationTime(buildTime);
  }
  SetScreenSaverProgramFolder("");
  ClassRegistry::UnRegisterClass(test::TMediaObject::StaticClass());
  const double b = Median(build), c = Median(copy);
  state.counters["build_s"] = b;
  state.counters["copy_file_s"] = c;
  state.counters["ratio"] = c > 0 ? b / c : 0;
  state.counters["ratio_vs_two_copies"] = c > 0 ? b / (2 * c) : 0;
  state.counters["ratio_paired"] = Median(paired);
  state.counters["MB"] = static_cast<double>(bench.Bytes >> 20);
}
int Rounds() {
  const char* rounds = std::getenv("QB_BENCH_SAVER_ROUNDS");
  return rounds && std::atoi(rounds) > 0 ? std::atoi(rounds) : 3;
}

BENCHMARK(BM_DistributableBuild_vs_CopyFile)->UseManualTime()->Iterations(Rounds())->Unit(benchmark::kSecond);

}  // namespace

BENCHMARK_MAIN();
