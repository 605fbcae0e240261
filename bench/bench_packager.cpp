// Package throughput. A folder of files (one large entry of half the total and ten smaller
// ones; 1 GB together, QB_BENCH_PACKAGE_MB to change it) is packed into a new package, against
// copying the same files with std::filesystem::copy_file into a new folder: "ratio" = package
// time / copy time (medians of the iterations). Every timed phase starts after a sync(), so
// neither pays for the other's write-back, and the rounds alternate which side goes first. Neither is made durable in the timed part; the
// fsync of the package and of the copies is timed apart ("ratio_durable" includes it).
// BM_ReadBack reads every entry through the package (64 KB reads from the entry's window)
// against reading the same source files with read(2) in 64 KB blocks, both from the page
// cache: "ratio" = package time / file time. The page cache holds both sides in the same
// state: before each round the package and the files are dropped from it (synced, then
// POSIX_FADV_DONTNEED) and read once in full with read(2), so that neither keeps pages as its
// writer left them (the kernel keeps a file written in large writes in large pages, which read
// back faster than pages filled otherwise). The rounds alternate which side goes first and are
// timed in the thread's processor time (reading from the page cache is the thread's own work,
// and other processes on the machine do not count); "ratio_elapsed" compares elapsed times.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/Units.h"
#include "streams/files/Packager.h"

using namespace qb;
namespace fs = std::filesystem;

namespace {

using Clock = std::chrono::steady_clock;
double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

struct TBenchFolder {
  fs::path Root;
  std::vector<std::string> Files;
  std::string Large;
  int64_t Bytes = 0;

  TBenchFolder() {
    const char* mb = std::getenv("QB_BENCH_PACKAGE_MB");
    const int64_t total = (mb ? std::atoll(mb) : 1024) << 20;
    Root = fs::temp_directory_path() / ("qb_bench_packager_" + std::to_string(::getpid()));
    fs::create_directories(Root / "src");
    std::vector<char> block(1 << 20);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 2654435761u >> 13);
    auto make = [&](const std::string& name, int64_t size) {
      std::ofstream out(Root / "src" / name, std::ios::binary);
      for (int64_t left = size; left > 0; left -= static_cast<int64_t>(block.size()))
        out.write(block.data(), static_cast<std::streamsize>(std::min<int64_t>(left, block.size())));
      Files.push_back((Root / "src" / name).string());
      Bytes += size;
    };
    make("large.bin", total / 2);
    for (int i = 0; i < 10; ++i) make("part" + std::to_string(i) + ".bin", total / 20);
    Large = Files.front();
  }
  ~TBenchFolder() {
    std::error_code ec;
    fs::remove_all(Root, ec);
  }
};

TBenchFolder& Folder() {
  static TBenchFolder folder;
  return folder;
}

UnitScope& Units() {
  static UnitScope units{&PackagerUnit};
  return units;
}

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  const std::size_t n = v.size();
  return n == 0 ? 0 : n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

void SyncFile(const fs::path& p) {
  const int fd = ::open(p.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd >= 0) {
    ::fsync(fd);
    ::close(fd);
  }
}

void BM_BuildPackage(benchmark::State& state) {
  Units();
  TBenchFolder& f = Folder();
  const fs::path package = f.Root / "show.pkg";
  std::vector<double> pack, copy, packSync, copySync;
  bool copyFirst = false;
  for (auto _ : state) {
    std::error_code ec;
    fs::remove(package, ec);
    fs::remove_all(f.Root / "copy", ec);
    fs::create_directories(f.Root / "copy");
    double packTime = 0;
    const auto packPhase = [&] {
      ::sync();
      const auto t0 = Clock::now();
      {
        TPackager p;
        if (!p.CreatePackage(package.string()) || p.AddFiles(f.Files) != static_cast<int32_t>(f.Files.size()) ||
            !p.ClosePackage())
          state.SkipWithError("packing failed");
      }
      const auto t1 = Clock::now();
      SyncFile(package);
      const auto t2 = Clock::now();
      packTime = Seconds(t0, t1);
      pack.push_back(packTime);
      packSync.push_back(Seconds(t1, t2));
    };
    const auto copyPhase = [&] {
      ::sync();
      const auto t3 = Clock::now();
      for (const std::string& file : f.Files)
        fs::copy_file(file, f.Root / "copy" / fs::path(file).filename(), fs::copy_options::overwrite_existing);
      const auto t4 = Clock::now();
      for (const std::string& file : f.Files) SyncFile(f.Root / "copy" / fs::path(file).filename());
      const auto t5 = Clock::now();
      copy.push_back(Seconds(t3, t4));
      copySync.push_back(Seconds(t4, t5));
    };
    // The order alternates from round to round: the side that runs second finds the machine as
    // the first left it (its write-back, the page cache), which must not always be the copy.
    if (copyFirst) {
      copyPhase();
      packPhase();
    } else {
      packPhase();
      copyPhase();
    }
    copyFirst = !copyFirst;
    state.SetIterationTime(packTime);
  }
  const double mp = Median(pack), mc = Median(copy), mps = Median(packSync), mcs = Median(copySync);
  state.counters["MB"] = static_cast<double>(f.Bytes) / 1e6;
  state.counters["ratio"] = mp / mc;
  state.counters["ratio_durable"] = (mp + mps) / (mc + mcs);
  state.counters["fsync_pack_ms"] = mps * 1e3;
  state.counters["fsync_copy_ms"] = mcs * 1e3;
  state.counters["pack_MB/s"] = static_cast<double>(f.Bytes) / 1e6 / mp;
  state.counters["copy_MB/s"] = static_cast<double>(f.Bytes) / 1e6 / mc;
}
BENCHMARK(BM_BuildPackage)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(5);

// The build's way: the package appended to a fresh copy of the player program (no earlier
// package to protect, so nothing is synced), against copy_file of the same files.
void BM_BuildExePackage(benchmark::State& state) {
  Units();
  TBenchFolder& f = Folder();
  const std::string exe = (f.Root / "saver.scr").string();
  std::vector<double> pack, copy;
  bool copyFirst = false;
  for (auto _ : state) {
    std::error_code ec;
    fs::remove(exe, ec);
    {
      std::ofstream program(exe, std::ios::binary | std::ios::trunc);
      program << std::string(1 << 20, 'P');
    }
    fs::remove_all(f.Root / "copy", ec);
    fs::create_directories(f.Root / "copy");
    double packTime = 0;
    const auto packPhase = [&] {
      ::sync();
      const auto t0 = Clock::now();
      {
        TPackager p;
        if (!p.CreateExePackage(exe) || p.AddFiles(f.Files) != static_cast<int32_t>(f.Files.size()) ||
            !p.ClosePackage())
          state.SkipWithError("packing failed");
      }
      packTime = Seconds(t0, Clock::now());
      pack.push_back(packTime);
    };
    const auto copyPhase = [&] {
      ::sync();
      const auto t2 = Clock::now();
      for (const std::string& file : f.Files)
        fs::copy_file(file, f.Root / "copy" / fs::path(file).filename(), fs::copy_options::overwrite_existing);
      copy.push_back(Seconds(t2, Clock::now()));
    };
    // Alternating order, as in BM_BuildPackage.
    if (copyFirst) {
      copyPhase();
      packPhase();
    } else {
      packPhase();
      copyPhase();
    }
    copyFirst = !copyFirst;
    state.SetIterationTime(packTime);
  }
  state.counters["ratio"] = Median(pack) / Median(copy);
  state.counters["pack_MB/s"] = static_cast<double>(f.Bytes) / 1e6 / Median(pack);
}
BENCHMARK(BM_BuildExePackage)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// Drops a file from the page cache, then reads it once in full: its pages are then those that
// a plain sequential read makes.
void Reread(const std::string& File) {
  const int fd = ::open(File.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return;
  ::fdatasync(fd);
  ::posix_fadvise(fd, 0, 0, POSIX_FADV_DONTNEED);
  static std::vector<char> block(1 << 20);
  while (::read(fd, block.data(), block.size()) > 0) {
  }
  ::close(fd);
}

double ThreadSeconds() {
  timespec ts;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

void BM_ReadBack(benchmark::State& state) {
  Units();
  TBenchFolder& f = Folder();
  const std::string package = (f.Root / "read.pkg").string();
  {
    TPackager p;
    if (!p.CreatePackage(package) || p.AddFiles(f.Files) != static_cast<int32_t>(f.Files.size()) ||
        !p.ClosePackage())
      state.SkipWithError("packing failed");
  }
  constexpr int32_t kRead = 64 * 1024;
  std::vector<char> buffer(kRead);
  std::vector<double> entries, files, entriesElapsed, filesElapsed;
  int64_t entryBytes = 0, fileBytes = 0;
  auto readEntries = [&] {
    TPackager p;
    if (!p.OpenPackage(package)) state.SkipWithError("open failed");
    for (int32_t i = 0; i < p.Files().Count(); ++i) {
      Owned<TPartialStream> entry = p.GetFile(i);
      if (!entry) state.SkipWithError("no entry");
      for (int32_t n; (n = entry->Read(buffer.data(), kRead)) > 0;) entryBytes += n;
    }
    p.ClosePackage();
  };
  auto readFiles = [&] {
    for (const std::string& file : f.Files) {
      const int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
      for (ssize_t n; (n = ::read(fd, buffer.data(), kRead)) > 0;) fileBytes += n;
      ::close(fd);
    }
  };
  int round = 0;
  for (auto _ : state) {
    Reread(package);
    for (const std::string& file : f.Files) Reread(file);
    entryBytes = fileBytes = 0;
    for (int side = 0; side < 2; ++side) {
      const bool package = (side + round) % 2 == 0;
      const double c0 = ThreadSeconds();
      const auto t0 = Clock::now();
      if (package)
        readEntries();
      else
        readFiles();
      const auto t1 = Clock::now();
      const double c1 = ThreadSeconds();
      (package ? entries : files).push_back(c1 - c0);
      (package ? entriesElapsed : filesElapsed).push_back(Seconds(t0, t1));
      if (package) state.SetIterationTime(Seconds(t0, t1));
    }
    ++round;
    if (entryBytes != fileBytes || fileBytes != f.Bytes) state.SkipWithError("sizes differ");
  }
  std::error_code ec;
  fs::remove(package, ec);
  state.counters["ratio"] = Median(entries) / Median(files);
  state.counters["ratio_elapsed"] = Median(entriesElapsed) / Median(filesElapsed);
  state.counters["entry_MB/s"] = static_cast<double>(f.Bytes) / 1e6 / Median(entries);
  state.counters["file_MB/s"] = static_cast<double>(f.Bytes) / 1e6 / Median(files);
}
BENCHMARK(BM_ReadBack)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(7);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
