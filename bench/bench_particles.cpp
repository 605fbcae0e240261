// One frame of a particle object with 500 particles in a 1920 x 1080 frame, drawn by its software
// path (ageing, moving and drawing every particle), unturned and turned by 20 degrees, against
// pixman compositing the same particle bitmaps over the same frame at the same places (turned:
// through the same matrices, nearest-pixel sampling) when pixman is present. Every iteration
// times both sides, so the ratio (ours / pixman) comes from one run on one machine (run with
// --benchmark_repetitions=5 for medians). Goal: at most 1.2.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <vector>

#ifdef QB_HAVE_PIXMAN
#include <pixman.h>
#endif

#include "BenchSimd.h"
#include "bitmap/Transformations.h"
#include "core/AfterInitialization.h"
#include "core/InterfaceFactory.h"
#include "core/Random.h"
#include "effects/BitmapFX.h"
#include "objects/ParticleSlideShowObject.h"
#include "playerapi/SlideShowPlayerIntf.h"
#include "streams/chunked/Streams.h"

using namespace qb;

namespace {

using Clock = std::chrono::steady_clock;
double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

constexpr int32_t kW = 1920, kH = 1080, kCount = 500;

// A soft disc and a tall drop, of the size the object asks for, without files.
class TBenchParticles : public TParticleSlideShowObject {
  QB_CLASS(TBenchParticles, TParticleSlideShowObject)
 public:
  bool LoadParticleBitmap(const std::string& Filename, int32_t Size, TStretchFilter Filter) override {
    const bool drop = Filename == "drop";
    const int32_t w = drop ? std::max(1, Size / 3) : Size, h = Size;
    Owned<TBitmap32Imp> b = NewOwned<TBitmap32Imp>();
    b->SetSize(w, h);
    for (int32_t y = 0; y < h; ++y)
      for (int32_t x = 0; x < w; ++x) {
        const double d = std::hypot((x + 0.5) / w - 0.5, (y + 0.5) / h - 0.5) * 2;
        const uint32_t a = d >= 1 ? 0 : static_cast<uint32_t>(255 * (1 - d * d));
        b->SetPixel(x, y, (a << 24) | (drop ? 0x0080C0FFu : 0x00F0F8FFu));
      }
    b->SetDrawMode(dmBlend);
    SetStretchFilter(b.get(), Filter);
    CreateBitmapList();
    Bitmaps->Add(b.Release());
    return true;
  }
};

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

#ifdef QB_HAVE_PIXMAN
// pixman's images of the frame and of the particle pictures, made once as our side's bitmaps are
// (an image is only a view of pixels that already exist; making 500 of them per frame would time
// pixman's allocator, not its compositing). Turned, every picture samples nearest pixels.
struct TPixmanImages {
  pixman_image_t* Dst = nullptr;
  std::vector<pixman_image_t*> Src;  // by the bitmap's index in the object's list
  TPixmanImages(TParticleSlideShowObject& O, TBitmap32* Target, bool Turned) {
    Dst = pixman_image_create_bits(PIXMAN_a8r8g8b8, Target->GetWidth(), Target->GetHeight(),
                                   reinterpret_cast<uint32_t*>(Target->Bits()), Target->GetWidth() * 4);
    for (int32_t i = 0; i < O.Bitmaps->Count(); ++i) {
      TBitmap32* b = O.Bitmaps->GetItem(i);
      pixman_image_t* s = pixman_image_create_bits(PIXMAN_a8r8g8b8, b->GetWidth(), b->GetHeight(),
                                                   reinterpret_cast<uint32_t*>(b->Bits()), b->GetWidth() * 4);
      if (Turned) pixman_image_set_filter(s, PIXMAN_FILTER_NEAREST, nullptr, 0);
      Src.push_back(s);
    }
  }
  ~TPixmanImages() {
    for (pixman_image_t* s : Src) pixman_image_unref(s);
    pixman_image_unref(Dst);
  }
  TPixmanImages(const TPixmanImages&) = delete;
  TPixmanImages& operator=(const TPixmanImages&) = delete;
};

// The same particles composited by pixman: at their rectangles, or through the object's matrix
// and each particle's own step (inverted for pixman) with nearest-pixel sampling.
void DrawPixman(TParticleSlideShowObject& O, TPixmanImages& Images, float Angle) {
  pixman_image_t* d = Images.Dst;
  TFloatMatrix M = IdentityFloatMatrix;
  MatrixRotate(M, -Angle, kW / 2.0f, kH / 2.0f);
  const TRect R{0, 0, kW, kH};
  for (int32_t i = 0; i < O.Particles->Count(); ++i) {
    auto* p = static_cast<TBitmapParticle*>(O.Particles->GetItem(i));
    if (!p->Bitmap || p->Age < 0) continue;
    TBitmap32* b = p->Bitmap;
    pixman_image_t* s = Images.Src[static_cast<size_t>(p->IndexInObjectList)];
    if (Angle == 0) {
      const TRect r = p->ParticleRect(R);
      pixman_image_composite32(PIXMAN_OP_OVER, s, nullptr, d, 0, 0, 0, 0, r.Left, r.Top, r.Width(), r.Height());
    } else {
      TAffineTransformation t;
      t.Translate(static_cast<float>((p->X + 1.0) * (kW - b->GetWidth()) * 0.5),
                  static_cast<float>((p->Y + 1.0) * (kH - b->GetHeight()) * 0.5));
      t.Matrix = Mult(M, t.Matrix);
      const TRect box = MakeRect(TransformFloatRect(TFloatRect{0, 0, float(b->GetWidth()), float(b->GetHeight())}, t.Matrix), 1);
      const TFloatMatrix inv = Invert(t.Matrix);
      pixman_transform_t pt;
      for (int row = 0; row < 2; ++row)
        for (int col = 0; col < 3; ++col) pt.matrix[row][col] = pixman_double_to_fixed(inv[col][row]);
      pt.matrix[2][0] = pt.matrix[2][1] = 0;
      pt.matrix[2][2] = pixman_fixed_1;
      pixman_image_set_transform(s, &pt);
      pixman_image_composite32(PIXMAN_OP_OVER, s, nullptr, d, box.Left, box.Top, 0, 0, box.Left, box.Top, box.Width(),
                               box.Height());
    }
  }
}
#endif

void BM_ParticleFrame(benchmark::State& state) {
  UnitScope units{&InterfaceFactoryUnit, &StreamsUnit, &AfterInitializationUnit, &BitmapUnit, &BitmapFXUnit};
  bench::ApplySimdChoice();
  GetAfterInitialization()->RunList(false);
  const float angle = state.range(0) != 0 ? 20.0f : 0.0f;
  Ref<TBenchPlayer> player(New<TBenchPlayer>());
  player->Paint->SetSize(kW, kH);
  player->Paint->Clear(0xFF203048u);
  Owned<TBenchParticles> o(New<TBenchParticles>());
  o->SetStartTime(0);
  o->SetDuration(600000);
  o->ParticleCount = kCount;
  o->ParticleSize = 0.03f;
  o->Direction = 1.8f;
  o->ParticleSpeed = 0.2f;
  o->SetFilename("flake");
  o->AddFilename("drop");
  if (angle != 0) {
    o->GetMoveable()->Clear();
    TTimeRect* k = o->GetMoveable()->Add();
    k->SetTime(0);
    k->SetBounds(TDoubleRect{0, 0, 1, 1});
    k->SetRotationAngle(angle);
  }
  RandSeed(1);
  // As the player prepares them: nearest-pixel pictures when the object turns (at the default
  // quality), else the document's filter.
  if (!o->PrepareParticles(player->Paint.get(), angle != 0 ? sfNearest : sfLinear)) state.SkipWithError("no particles");
  Owned<TBitmap32> baseline = NewOwned<TBitmap32Imp>();
  baseline->SetSize(kW, kH);
  baseline->Clear(0xFF203048u);
#ifdef QB_HAVE_PIXMAN
  TPixmanImages images(*o, baseline.get(), angle != 0);
#endif
  double ours = 0, base = 0;
  for (auto _ : state) {
    player->Time += 40;
    const auto t0 = Clock::now();
    o->Play(player.get(), false);
    const auto t1 = Clock::now();
#ifdef QB_HAVE_PIXMAN
    DrawPixman(*o, images, angle);
#endif
    const auto t2 = Clock::now();
    ours += Seconds(t0, t1);
    base += Seconds(t1, t2);
    benchmark::DoNotOptimize(player->Paint->Bits());
  }
  state.counters["ours_ms"] = ours * 1000 / double(state.iterations());
#ifdef QB_HAVE_PIXMAN
  state.counters["pixman_ms"] = base * 1000 / double(state.iterations());
  state.counters["ratio_vs_pixman"] = ours / base;
#endif
}
BENCHMARK(BM_ParticleFrame)->Arg(0)->Arg(1)->ArgNames({"turned"})->Unit(benchmark::kMillisecond)->MinTime(2.0);

}  // namespace

BENCHMARK_MAIN();
