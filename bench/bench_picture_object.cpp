// Drawing picture-bearing objects against honest baselines in the same run; every iteration times
// both sides on the same pixels, so each "ratio" (ours / baseline) comes from one run on one
// machine (run with --benchmark_repetitions=5 for medians).
// - Drawing: one frame of a 12-megapixel picture panning and turned by 10 degrees into a
//   1920 x 1080 frame (the rectangles of the object's frame, drawn by its software path), with
//   the picture's filter linear and Lanczos, on one thread, against pixman compositing the same
//   transformation with the same filter (bilinear; separable Lanczos-3 convolution at the
//   picture's reduction) when pixman is present; and all cores against one. (A played frame
//   draws with the document's filter: Mitchell at the default quality.)
// - CalcTargetSize of a 60-second object that moves, grows and pans (one evaluation of the
//   frame's rectangles per millisecond of its time), against 60,001 plain evaluations of its
//   movement track, and of its movement and pan tracks.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>

#ifdef QB_HAVE_PIXMAN
#include <pixman.h>
#endif

#include "bitmap/Rasterizers.h"
#include "bitmap/Resamplers.h"
#include "core/AfterInitialization.h"
#include "core/InterfaceFactory.h"
#include "effects/BitmapFX.h"
#include "pictureobjects/BaseExtBitmapSlideShowObject.h"
#include "playerapi/SlideShowPlayerIntf.h"
#include "streams/chunked/Streams.h"

using namespace qb;

namespace {

using Clock = std::chrono::steady_clock;
double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

constexpr int32_t kPicW = 4000, kPicH = 3000, kW = 1920, kH = 1080;

Owned<TBitmap32> Picture(int32_t w, int32_t h) {
  Owned<TBitmap32> b = NewOwned<TBitmap32Imp>();
  b->SetSize(w, h);
  for (int32_t y = 0; y < h; ++y)
    for (int32_t x = 0; x < w; ++x)
      b->SetPixel(x, y, 0xFF000000u | static_cast<TColor32>((x * 7) & 255) << 16 |
                            static_cast<TColor32>((y * 3) & 255) << 8 | static_cast<TColor32>((x + y) & 255));
  return b;
}

struct Switches {
  bool threads = MultiThreadingEnabled.load();
  ~Switches() { MultiThreadingEnabled.store(threads); }
};

// Just the paint buffer and the show time.
class TBenchPlayer : public Implements<TInterfacedObject, IBaseSlideShowPlayer> {
 public:
  Owned<TBitmap32> Paint = NewOwned<TBitmap32Imp>();
  int32_t Time = 0;
  int32_t GetSlideShowTime() override { return Time; }
  TBitmap32* GetPaintBuffer() override { return Paint.get(); }
  TBitmap32* GetPersistenceBuffer() override { return nullptr; }
  ISoundSystem* GetSoundSystem() override { return nullptr; }
  TSlideShow* GetSlideShow() override { return nullptr; }
  bool GetPaused() override { return false; }
  bool GetIsPlayStep() override { return false; }
  bool GetStartPaused() override { return false; }
  d3d::TWPool* GetWPool() override { return nullptr; }
  TBenchmark* GetBenchmark() override { return nullptr; }
  Ref<IErrorCounter> GetErrorCounter() override { return nullptr; }
  Ref<IChangeNotifier> GetOnPlayerPauseChanged() override { return nullptr; }
  void SetPaused(bool) override {}
  void FadeSoundTo(int32_t, int32_t) override {}
  void FadeMusicTo(int32_t, int32_t) override {}
  void FadeSoundAndMusicTo(int32_t, int32_t) override {}
  void AddHighPriorityEvent(THighPriorityEvent*) override {}
  void RemoveHighPriorityEvent(THighPriorityEvent*) override {}
};

void AddKey(TPictureMoveTrack* T, double Time, const TDoubleRect& R, double Angle) {
  TTimeRect* k = T->Add();
  k->SetTime(Time);
  k->SetBounds(R);
  k->SetRotationAngle(Angle);
}

// A picture filling the frame, turned by 10 degrees, its camera moving over the picture.
Owned<TBaseExtBitmapSlideShowObject> PanningObject() {
  auto o = NewOwned<TBaseExtBitmapSlideShowObject>();
  o->SetTransition(nullptr);
  o->SetFillBackgroundMode(fbOff);
  o->SetDuration(60000);
  o->SetStartTime(0);
  o->GetMoveable()->Clear();
  AddKey(o->GetMoveable(), 0, {0, 0, 1, 1}, 10);
  o->GetPanning()->Clear();
  AddKey(o->GetPanning(), 0, {0, 0, 0.8, 0.8}, 0);
  AddKey(o->GetPanning(), 60000, {0.2, 0.2, 1, 1}, 0);
  return o;
}

#ifdef QB_HAVE_PIXMAN
// The same frame through pixman: the destination -> source matrix of the object's drawing.
void DrawPixman(TBaseExtBitmapSlideShowObject& O, TBitmap32* Src, TBitmap32* Dst, int32_t Time, bool Lanczos) {
  const TPictureDrawRects r = O.CalcRects(Time, Dst->BoundsRect(), true, true, true, Src->GetWidth(), Src->GetHeight());
  TFloatMatrix m;
  O.GenerateGlobalTransformation(Src, Dst, m, 0, 0, r.Angle, r.Source, r.Dest);
  const TFloatMatrix inv = Invert(m);
  pixman_transform_t t;
  for (int row = 0; row < 2; ++row)
    for (int col = 0; col < 3; ++col) t.matrix[row][col] = pixman_double_to_fixed(inv[col][row]);
  t.matrix[2][0] = t.matrix[2][1] = 0;
  t.matrix[2][2] = pixman_fixed_1;
  pixman_image_t* s = pixman_image_create_bits(PIXMAN_a8r8g8b8, Src->GetWidth(), Src->GetHeight(),
                                               reinterpret_cast<uint32_t*>(Src->Bits()), Src->GetWidth() * 4);
  pixman_image_t* d = pixman_image_create_bits(PIXMAN_a8r8g8b8, Dst->GetWidth(), Dst->GetHeight(),
                                               reinterpret_cast<uint32_t*>(Dst->Bits()), Dst->GetWidth() * 4);
  pixman_image_set_transform(s, &t);
  if (Lanczos) {
    // A separable Lanczos-3 convolution at the picture's reduction (as our kernel samples it).
    const double scale = (r.Source.Right - r.Source.Left) / (r.Dest.Right - r.Dest.Left);
    int n = 0;
    pixman_fixed_t* params = pixman_filter_create_separable_convolution(
        &n, pixman_double_to_fixed(scale), pixman_double_to_fixed(scale), PIXMAN_KERNEL_IMPULSE,
        PIXMAN_KERNEL_IMPULSE, PIXMAN_KERNEL_LANCZOS3, PIXMAN_KERNEL_LANCZOS3, 2, 2);
    pixman_image_set_filter(s, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, params, n);
    free(params);
  } else {
    pixman_image_set_filter(s, PIXMAN_FILTER_BILINEAR, nullptr, 0);
  }
  pixman_image_composite32(PIXMAN_OP_OVER, s, nullptr, d, 0, 0, 0, 0, 0, 0, Dst->GetWidth(), Dst->GetHeight());
  pixman_image_unref(s);
  pixman_image_unref(d);
}
#endif

void BM_DrawPanningTurnedPicture(benchmark::State& state) {
  UnitScope units{&InterfaceFactoryUnit, &StreamsUnit, &AfterInitializationUnit, &BitmapUnit, &RasterizersUnit,
                  &BitmapFXUnit};
  GetAfterInitialization()->RunList(false);
  Switches keep;
  const bool lanczos = state.range(0) != 0;
  auto o = PanningObject();
  o->Bitmap = Picture(kPicW, kPicH);
  TBitmap32* picture = o->Bitmap.get();
  Ref<TBenchPlayer> player(New<TBenchPlayer>());
  player->Paint->SetSize(kW, kH);
  auto baseline = Picture(kW, kH);
  double ours1 = 0, oursN = 0, base = 0;
  int32_t time = 0;
  // The object's drawing of the frame at Time with the picture's own filter.
  const auto draw = [&] {
    const TPictureDrawRects r = o->CalcRects(time, player->Paint->BoundsRect(), true, true, true, kPicW, kPicH);
    double ox = 0, oy = 0;
    o->GetAlignOffset(r, ox, oy);
    SetStretchFilter(picture, lanczos ? sfLanczos : sfLinear);
    picture->SetDrawMode(dmOpaque);
    TRect affected;
    o->DrawBitmapTransformed(picture, player->Paint.get(), affected, oy, ox, r.Angle, r.Source, r.Dest);
  };
  for (auto _ : state) {
    time = (time + 40) % 60000;
    MultiThreadingEnabled.store(false);
    const auto t0 = Clock::now();
    draw();
    const auto t1 = Clock::now();
    MultiThreadingEnabled.store(true);
    draw();
    const auto t2 = Clock::now();
#ifdef QB_HAVE_PIXMAN
    DrawPixman(*o, o->Bitmap.get(), baseline.get(), time, lanczos);
#endif
    const auto t3 = Clock::now();
    ours1 += Seconds(t0, t1);
    oursN += Seconds(t1, t2);
    base += Seconds(t2, t3);
    benchmark::DoNotOptimize(player->Paint->Bits());
  }
  state.counters["one_thread_ms"] = ours1 * 1000 / double(state.iterations());
#ifdef QB_HAVE_PIXMAN
  state.counters["ratio_vs_pixman"] = ours1 / base;
#endif
  state.counters["speedup_all_cores"] = ours1 / oursN;
}
BENCHMARK(BM_DrawPanningTurnedPicture)->Arg(0)->Arg(1)->ArgNames({"lanczos"})->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_CalcTargetSizeOfAMovingObject(benchmark::State& state) {
  UnitScope units{&InterfaceFactoryUnit, &StreamsUnit, &AfterInitializationUnit, &BitmapUnit, &BitmapFXUnit};
  GetAfterInitialization()->RunList(false);
  auto o = PanningObject();
  // The picture also grows: every millisecond's rectangles are looked at.
  AddKey(o->GetMoveable(), 60000, {0.25, 0.25, 0.75, 0.75}, 10);
  const TRect frame{0, 0, kW, kH};
  double ours = 0, base = 0, both = 0;
  for (auto _ : state) {
    TRect p;
    int32_t w = 0, h = 0;
    const auto t0 = Clock::now();
    o->CalcTargetSize(frame, kPicW, kPicH, p, w, h);
    const auto t1 = Clock::now();
    double sum = 0;
    for (int32_t t = 0; t <= 60000; ++t) sum += o->GetMoveable()->Interpolate(t)->Width();
    const auto t2 = Clock::now();
    for (int32_t t = 0; t <= 60000; ++t) sum += o->GetPanning()->Interpolate(t)->Width();
    const auto t3 = Clock::now();
    benchmark::DoNotOptimize(sum);
    benchmark::DoNotOptimize(w);
    ours += Seconds(t0, t1);
    base += Seconds(t1, t2);
    both += Seconds(t1, t3);
  }
  state.counters["ours_ms"] = ours * 1000 / double(state.iterations());
  state.counters["ratio_vs_track"] = ours / base;
  // The frame's rectangles need the movement and the pan track at every millisecond.
  state.counters["ratio_vs_both_tracks"] = ours / both;
}
BENCHMARK(BM_CalcTargetSizeOfAMovingObject)->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
