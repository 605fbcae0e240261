#pragma once
// The media of the saver-build benchmarks: QB_BENCH_SAVER_FILES files of QB_BENCH_SAVER_MB MB
// (defaults given by the benchmark) below a fresh folder in the temp folder, no two alike, and an
// 8-MB stand-in of the saver player in "prog/Data" that the build copies. Removed at the end.
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <initializer_list>
#include <string>
#include <vector>

namespace qb::bench {

struct TSaverBenchMedia {
  std::filesystem::path Root;
  std::vector<std::filesystem::path> Files;  // Root/src/picture<i>.jpg
  int64_t Bytes = 0;

  // Name names the folder; Folders are made below it besides "src" and "prog/Data".
  TSaverBenchMedia(const std::string& Name, int DefaultFiles, std::initializer_list<const char*> Folders) {
    namespace fs = std::filesystem;
    const char* count = std::getenv("QB_BENCH_SAVER_FILES");
    const char* mb = std::getenv("QB_BENCH_SAVER_MB");
    const int files = count ? std::atoi(count) : DefaultFiles;
    const int64_t each = (mb ? std::atoll(mb) : 4) << 20;
    Root = fs::temp_directory_path() / (Name + "_" + std::to_string(::getpid()));
    for (const char* sub : {"src", "prog/Data"}) fs::create_directories(Root / sub);
    for (const char* sub : Folders) fs::create_directories(Root / sub);
    std::vector<char> block(1 << 20);
    for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(i * 2654435761u >> 13);
    for (int i = 0; i < files; ++i) {
      const fs::path file = Root / "src" / ("picture" + std::to_string(i) + ".jpg");
      std::ofstream out(file, std::ios::binary);
      block[0] = static_cast<char>(i);  // no two files alike
      for (int64_t left = each; left > 0; left -= static_cast<int64_t>(block.size()))
        out.write(block.data(), static_cast<std::streamsize>(std::min<int64_t>(left, block.size())));
      Files.push_back(file);
      Bytes += each;
    }
    // The saver player the build copies: a stand-in of 8 MB.
    std::ofstream(Root / "prog" / "quillborne") << "program";
    std::ofstream player(Root / "prog" / "Data" / "SlideShowScreenSaver.scr", std::ios::binary);
    for (int i = 0; i < 8; ++i) player.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
  ~TSaverBenchMedia() {
    std::error_code ec;
    std::filesystem::remove_all(Root, ec);
  }
  TSaverBenchMedia(const TSaverBenchMedia&) = delete;
  TSaverBenchMedia& operator=(const TSaverBenchMedia&) = delete;
};

}  // namespace qb::bench
