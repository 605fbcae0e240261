/*
 * Draws the program's random numbers from one generator that is made on first use. Each draw and
 * each reseed holds the same lock, so concurrent callers take turns on one sequence, and what a
 * caller gets depends on who drew before it.
 */
#include "core/Random.h"

#include <unistd.h>

#include <chrono>
#include <mutex>

namespace qb {

namespace {

// xoshiro256** seeded through splitmix64: fast, 2^256 - 1 period, good statistics.
class TGenerator {
 public:
  // A fixed seed, so a program that calls neither RandSeed nor Randomize repeats the same sequence
  // in each run.
  TGenerator() { Seed(0x51CEB0A7ULL); }

  void Seed(uint64_t Value) {
    for (uint64_t& word : FState) {
      // The four words come from four different inputs to a one-to-one mix, so they cannot all be
      // zero, a state the generator would not leave.
      Value += 0x9E3779B97F4A7C15ULL;
      uint64_t z = Value;
      z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
      z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
      word = z ^ (z >> 31);
    }
  }

  uint64_t Next() {
    const uint64_t result = Rotl(FState[1] * 5, 7) * 9;
    const uint64_t t = FState[1] << 17;
    FState[2] ^= FState[0];
    FState[3] ^= FState[1];
    FState[1] ^= FState[2];
    FState[0] ^= FState[3];
    FState[2] ^= t;
    FState[3] = Rotl(FState[3], 45);
    return result;
  }

 private:
  static uint64_t Rotl(uint64_t x, int k) { return (x << k) | (x >> (64 - k)); }
  uint64_t FState[4];
};

std::mutex& GeneratorLock() {
  static std::mutex lock;
  return lock;
}

TGenerator& Generator() {
  static TGenerator generator;
  return generator;
}

}  // namespace

void RandSeed(uint64_t Seed) noexcept {
  std::lock_guard<std::mutex> guard(GeneratorLock());
  Generator().Seed(Seed);
}

void Randomize() noexcept {
  const auto now = static_cast<uint64_t>(std::chrono::system_clock::now().time_since_epoch().count());
  RandSeed(now ^ (static_cast<uint64_t>(getpid()) << 32));
}

int32_t Random(int32_t N) noexcept {
  if (N <= 0) return 0;
  std::lock_guard<std::mutex> guard(GeneratorLock());
  // Multiply-shift maps 32 random bits onto 0..N-1 without the bias of a modulo worth noting.
  const uint64_t bits = Generator().Next() >> 32;
  // With N = 10, bits = 2^31 gives 5 and the largest value, 2^32 - 1, gives 9.
  return static_cast<int32_t>((bits * static_cast<uint64_t>(N)) >> 32);
}

double Random() noexcept {
  std::lock_guard<std::mutex> guard(GeneratorLock());
  // 53 random bits: every double in [0, 1) that the spacing 2^-53 allows.
  return static_cast<double>(Generator().Next() >> 11) * 0x1.0p-53;
}

}  // namespace qb
