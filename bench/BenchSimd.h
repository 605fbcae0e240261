#pragma once
// The processor switches a benchmark run takes from its environment, so that one program measures
// each form of a raster kernel on the same machine in the same hour: QB_BENCH_SIMD=sse2 keeps the
// rows at four pixels (UseAVX2 off), QB_BENCH_SIMD=plain turns the vector forms off (UseSSE2 off;
// the slots stay bound). Call it after whatever binds the blend slots (SetCPUFeatures, BlendUnit).
#include <cstdlib>
#include <cstring>

#include "bitmap/Blend.h"
#include "bitmap/BlendAVX2.h"

namespace qb::bench {

inline void ApplySimdChoice() {
  const char* v = std::getenv("QB_BENCH_SIMD");
  if (!v) return;
  if (std::strcmp(v, "sse2") == 0) UseAVX2 = false;
  if (std::strcmp(v, "plain") == 0) UseSSE2 = false;
}

}  // namespace qb::bench
