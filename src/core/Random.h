#pragma once
// The program-wide random generator: one seedable sequence shared by every caller (shuffled
// shows, random transitions, particle seeds, test patterns). Safe for concurrent calls; tests
// seed it to repeat a sequence.
#include <cstdint>

namespace qb {

// Restarts the sequence from Seed: the same seed gives the same values in the same order.
void RandSeed(uint64_t Seed) noexcept;
// Seeds from the clock and the process, as at program start.
void Randomize() noexcept;
// A uniform integer 0 .. N-1; 0 when N <= 0.
int32_t Random(int32_t N) noexcept;
// A uniform float in [0, 1).
double Random() noexcept;

}  // namespace qb
