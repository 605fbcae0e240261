// Package throughput. A folder of files (one large entry of half the total and ten smaller
// ones; 1 GB together, QB_BENCH_PACKAGE_MB to change it) is packed into a package and, in the
// same iteration, copied file by file with std::filesystem::copy_file: "ratio" = package time
// / copy time. Then the large entry is read back through the package (a partial stream over
// the package's file stream, which saves, moves and restores the file position around every
// read) in 4 KB and 64 KB reads, against reading the same bytes of the package file through a
// file stream with the same read size: "ratio" = entry time / file time, the window's cost.
// A package that replaces an earlier file is made durable (fsync) before the rename; the copy
// is measured without and ("ratio_durable") with an fsync of every copy.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <unistd.h>

#include <chrono>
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

void BM_BuildPackage(benchmark::State& state) {
  Units();
  TBenchFolder& f = Folder();
  const std::string package = (f.Root / "show.pkg").string();
  double packTime = 0, copyTime = 0, closeTime = 0, copySyncTime = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    TPackager p;
    if (!p.CreatePackage(package) || p.AddFiles(f.Files) != static_cast<int32_t>(f.Files.size()))
      state.SkipWithError("packing failed");
    const auto tc = Clock::now();
    if (!p.ClosePackage()) state.SkipWithError("closing failed");
    const auto t1 = Clock::now();
    closeTime += Seconds(tc, t1);
    fs::create_directories(f.Root / "copy");
    for (const std::string& file : f.Files)
      fs::copy_file(file, f.Root / "copy" / fs::path(file).filename(), fs::copy_options::overwrite_existing);
    const auto t2 = Clock::now();
    for (const std::string& file : f.Files) {
      const int fd = ::open((f.Root / "copy" / fs::path(file).filename()).c_str(), O_RDONLY);
      if (fd >= 0) {
        ::fsync(fd);
        ::close(fd);
      }
    }
    const auto t3 = Clock::now();
    packTime += Seconds(t0, t1);
    copyTime += Seconds(t1, t2);
    copySyncTime += Seconds(t2, t3);
    state.SetIterationTime(Seconds(t0, t1));
  }
  // Against copies made just as durable (fsync of every copy).
  state.counters["ratio_durable"] = packTime / (copyTime + copySyncTime);
  state.counters["MB"] = static_cast<double>(f.Bytes) / 1e6;
  state.counters["ratio"] = packTime / copyTime;
  // Closing makes the package durable (fsync) before it replaces an earlier one.
  state.counters["close_share"] = closeTime / packTime;
  state.counters["pack_MB/s"] = static_cast<double>(f.Bytes) * state.iterations() / 1e6 / packTime;
  state.counters["copy_MB/s"] = static_cast<double>(f.Bytes) * state.iterations() / 1e6 / copyTime;
}
BENCHMARK(BM_BuildPackage)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

// The build's way: the package appended to a fresh copy of the player program (no earlier
// package to protect, so nothing is synced), against copy_file of the same files.
void BM_BuildExePackage(benchmark::State& state) {
  Units();
  TBenchFolder& f = Folder();
  const std::string exe = (f.Root / "saver.scr").string();
  double packTime = 0, copyTime = 0;
  for (auto _ : state) {
    {
      std::ofstream program(exe, std::ios::binary | std::ios::trunc);
      program << std::string(1 << 20, 'P');
    }
    const auto t0 = Clock::now();
    TPackager p;
    if (!p.CreateExePackage(exe) || p.AddFiles(f.Files) != static_cast<int32_t>(f.Files.size()) ||
        !p.ClosePackage())
      state.SkipWithError("packing failed");
    const auto t1 = Clock::now();
    fs::create_directories(f.Root / "copy");
    for (const std::string& file : f.Files)
      fs::copy_file(file, f.Root / "copy" / fs::path(file).filename(), fs::copy_options::overwrite_existing);
    const auto t2 = Clock::now();
    packTime += Seconds(t0, t1);
    copyTime += Seconds(t1, t2);
    state.SetIterationTime(Seconds(t0, t1));
  }
  state.counters["ratio"] = packTime / copyTime;
  state.counters["pack_MB/s"] = static_cast<double>(f.Bytes) * state.iterations() / 1e6 / packTime;
}
BENCHMARK(BM_BuildExePackage)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

void BM_ReadEntry(benchmark::State& state) {
  Units();
  TBenchFolder& f = Folder();
  const std::string package = (f.Root / "show.pkg").string();
  if (!fs::exists(package)) {
    TPackager p;
    if (!p.CreatePackage(package) || !p.AddFile(f.Large) || !p.ClosePackage()) state.SkipWithError("packing failed");
  }
  const int32_t readSize = static_cast<int32_t>(state.range(0));
  std::vector<char> buffer(static_cast<std::size_t>(readSize));
  double entryTime = 0, fileTime = 0;
  int64_t reads = 0;
  for (auto _ : state) {
    const auto t0 = Clock::now();
    TPackager p;
    if (!p.OpenPackage(package)) state.SkipWithError("open failed");
    Owned<TPartialStream> entry = p.GetFile(f.Large);
    if (!entry) state.SkipWithError("no entry");
    while (entry->Read(buffer.data(), readSize) > 0) ++reads;
    const int64_t start = p.Files().FindFilename(f.Large)->StartPos, size = entry->GetSize();
    entry.Reset();
    p.ClosePackage();
    const auto t1 = Clock::now();
    Owned<TFileStream> file(New<TFileStream>(package, fmOpenRead));
    file->SetPosition(start);
    for (int64_t left = size; left > 0;) {
      const int32_t n = file->Read(buffer.data(), static_cast<int32_t>(std::min<int64_t>(left, readSize)));
      if (n <= 0) break;
      left -= n;
    }
    const auto t2 = Clock::now();
    entryTime += Seconds(t0, t1);
    fileTime += Seconds(t1, t2);
    state.SetIterationTime(Seconds(t0, t1));
  }
  state.counters["ratio"] = entryTime / fileTime;
  state.counters["ns_per_read_over_file"] = (entryTime - fileTime) * 1e9 / static_cast<double>(reads);
  state.counters["entry_MB/s"] = static_cast<double>(fs::file_size(f.Large)) * state.iterations() / 1e6 / entryTime;
}
BENCHMARK(BM_ReadEntry)->Arg(4096)->Arg(65536)->Unit(benchmark::kMillisecond)->UseManualTime()->Iterations(3);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
