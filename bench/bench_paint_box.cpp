// Presenting the software player's paint buffer at 1920 x 1080 on the offscreen platform: the
// whole frame, and 10 % of it in 20 dirty rectangles, against memcpy of the frame's bytes in the
// same run. Goals: the full frame at most 3x memcpy; the dirty tenth at most 0.15x the full frame.
// Short rows a frame row apart copy slower per byte than one long run, so the same rectangles'
// rows are also copied with plain memcpy as the reference for the dirty tenth.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <vector>

#include <QApplication>
#include <QPainter>
#include <QRegion>
#include <QWindow>

#include "player/ui/WinPaintBox32.h"

namespace {

constexpr int kW = 1920, kH = 1080;


// 20 rectangles of 144 x 72 (together 10 % of the frame), spread over the frame.
QRegion DirtyRegion() {
  QRegion r;
  for (int i = 0; i < 20; ++i) r += QRect((i % 5) * 380 + 20, (i / 5) * 260 + 30, 144, 72);
  return r;
}

double Seconds(std::chrono::steady_clock::time_point a, std::chrono::steady_clock::time_point b) {
  return std::chrono::duration<double>(b - a).count();
}

void BM_PresentPaintBuffer(benchmark::State& state) {
  qb::TWinPaintBox32 box;
  box.resize(kW, kH);
  box.show();
  for (int i = 0; i < 100 && !(box.windowHandle() && box.windowHandle()->isExposed()); ++i)
    QCoreApplication::processEvents(QEventLoop::AllEvents, 10);
  if (!box.windowHandle() || !box.windowHandle()->isExposed()) {
    state.SkipWithError("the paint box never became visible");
    return;
  }
  int paints = 0;
  box.OnPaintBuffer = [&](qb::TWinPaintBox32*) { ++paints; };
  box.ResizeBuffer();
  box.Buffer()->Clear(0xFF204060u);
  box.ValidateBuffer();
  box.InvalidateBuffer();
  box.repaint();
  if (paints != 1) {
    state.SkipWithError("repaint did not paint");
    return;
  }
  box.ValidateBuffer();
  const QRegion dirty = DirtyRegion();
  std::vector<uint8_t> src(static_cast<size_t>(kW) * kH * 4, 0x5A), dst(src.size());
  double full = 0, part = 0, copy = 0, rows = 0;
  int64_t rounds = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    box.repaint();
    auto t1 = std::chrono::steady_clock::now();
    box.repaint(dirty);
    auto t2 = std::chrono::steady_clock::now();
    std::memcpy(dst.data(), src.data(), src.size());
    benchmark::DoNotOptimize(dst.data());
    auto t3 = std::chrono::steady_clock::now();
    for (const QRect& r : dirty)
      for (int y = r.top(); y <= r.bottom(); ++y) {
        const size_t at = (static_cast<size_t>(y) * kW + static_cast<size_t>(r.left())) * 4;
        std::memcpy(dst.data() + at, src.data() + at, static_cast<size_t>(r.width()) * 4);
      }
    benchmark::DoNotOptimize(dst.data());
    auto t4 = std::chrono::steady_clock::now();
    full += Seconds(t0, t1);
    part += Seconds(t1, t2);
    copy += Seconds(t2, t3);
    rows += Seconds(t3, t4);
    ++rounds;
  }
  state.counters["full_vs_memcpy"] = full / copy;
  state.counters["dirty10_vs_full"] = part / full;
  // The floor for the dirty tenth on this machine: memcpy of the same rectangles' rows, after the
  // full memcpy, against that full memcpy.
  state.counters["rows_memcpy_vs_memcpy"] = rows / copy;
  state.counters["full_ms"] = full / static_cast<double>(rounds) * 1000.0;
}
// The copying alone: the same full frame and dirty tenth drawn straight into an RGB32 image, to
// tell the blit from the widget machinery (event, backing store) around it.
void BM_BlitOnly(benchmark::State& state) {
  std::vector<uint32_t> bits(static_cast<size_t>(kW) * kH, 0xFF204060u);
  const QImage source(reinterpret_cast<const uchar*>(bits.data()), kW, kH, kW * 4, QImage::Format_RGB32);
  QImage target(kW, kH, QImage::Format_RGB32);
  const QRegion dirty = DirtyRegion();
  double full = 0, part = 0;
  for (auto _ : state) {
    auto t0 = std::chrono::steady_clock::now();
    {
      QPainter p(&target);
      p.setCompositionMode(QPainter::CompositionMode_Source);
      p.drawImage(QPoint(0, 0), source);
    }
    auto t1 = std::chrono::steady_clock::now();
    {
      QPainter p(&target);
      p.setCompositionMode(QPainter::CompositionMode_Source);
      for (const QRect& r : dirty) p.drawImage(r.topLeft(), source, r);
    }
    auto t2 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(target.constBits());
    full += Seconds(t0, t1);
    part += Seconds(t1, t2);
  }
  state.counters["dirty10_vs_full"] = part / full;
}
BENCHMARK(BM_BlitOnly)->Unit(benchmark::kMillisecond)->MinTime(1.0);

BENCHMARK(BM_PresentPaintBuffer)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

int main(int argc, char** argv) {
  if (!std::getenv("QT_QPA_PLATFORM")) setenv("QT_QPA_PLATFORM", "offscreen", 1);
  QApplication app(argc, argv);
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
