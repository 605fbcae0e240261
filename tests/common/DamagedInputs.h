#pragma once
// Replays of untrusted inputs: the inputs kept for a fuzz target (its seeds and any crash input
// kept beside them, under tests/data/fuzz/<target>/) and fixed damaged variants of them, so that
// every test run checks, under the sanitizers of the dev build, that a reader handles them cleanly.
#include <algorithm>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace qb::test {

using Input = std::vector<uint8_t>;
using InputReader = std::function<void(const uint8_t* Data, std::size_t Size)>;

struct NamedInput {
  std::string Name;  // the file name
  Input Bytes;
};

// The files of tests/data/fuzz/<Target>/, in name order.
inline std::vector<NamedInput> FuzzInputFiles(const std::string& Target) {
  const std::filesystem::path dir = std::filesystem::path(QB_TEST_DATA_DIR) / "fuzz" / Target;
  std::vector<std::filesystem::path> files;
  for (const auto& entry : std::filesystem::directory_iterator(dir)) files.push_back(entry.path());
  std::sort(files.begin(), files.end());
  std::vector<NamedInput> inputs;
  for (const auto& file : files) {
    std::ifstream f(file, std::ios::binary);
    inputs.push_back({file.filename().string(), Input(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>())});
  }
  return inputs;
}

inline std::vector<Input> FuzzInputs(const std::string& Target) {
  std::vector<Input> inputs;
  for (NamedInput& input : FuzzInputFiles(Target)) inputs.push_back(std::move(input.Bytes));
  return inputs;
}

struct DamageOptions {
  uint32_t Seed = 1;
  int Rounds = 300;   // damaged variants per input
  int MaxEdits = 4;   // each variant has 1 to MaxEdits edits
  std::size_t Keep = 0;  // leading bytes that no edit touches (a selector byte, say)
};

// Reads every input as it is, then Rounds variants of it, each with a few edits (a flipped bit,
// a replaced byte, a cut, an inserted byte) drawn from a generator with a fixed seed. The first
// Options.Keep bytes stay as they are.
inline void ReplayDamaged(const std::vector<Input>& Inputs, const DamageOptions& Options, const InputReader& Read) {
  std::mt19937 rng(Options.Seed);
  for (const Input& input : Inputs) {
    Read(input.data(), input.size());
    for (int round = 0; round < Options.Rounds; ++round) {
      Input v = input;
      const int edits = 1 + static_cast<int>(rng() % static_cast<uint32_t>(Options.MaxEdits));
      for (int e = 0; e < edits && v.size() > Options.Keep; ++e) {
        const std::size_t at = Options.Keep + rng() % (v.size() - Options.Keep);
        switch (rng() % 4) {
          case 0: v[at] ^= static_cast<uint8_t>(1u << (rng() % 8)); break;
          case 1: v[at] = static_cast<uint8_t>(rng()); break;
          case 2: v.resize(at); break;
          default: v.insert(v.begin() + static_cast<std::ptrdiff_t>(at), static_cast<uint8_t>(rng())); break;
        }
      }
      Read(v.data(), v.size());
    }
  }
}

}  // namespace qb::test
