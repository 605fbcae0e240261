// One step of a drag in the layout designer against drawing the grips alone: BM_DragStep is a
// mouse move over a path of 10 selected keys (the modification computed, applied to each key,
// the editor items rebuilt) followed by the grips drawn into a 1280 x 720 canvas; BM_DrawGrips
// draws the same grips without the move. Goal: the step costs at most 1.5 times the drawing and
// less than 5 ms on one core.
#include <benchmark/benchmark.h>

#include "bitmap/Bitmap32.h"
#include "core/InterfaceFactory.h"
#include "core/Units.h"
#include "designbase/VisualDesignHelpers.h"
#include "media/formats/PictureDecoders.h"
#include "streams/chunked/Streams.h"
#include "streams/pictures/Graphics.h"
#include "streams/pictures/ImageList.h"

using namespace qb;

namespace {

constexpr int kW = 1280, kH = 720, kKeys = 10;

struct Setup {
  UnitScope Units{&InterfaceFactoryUnit, &StreamsUnit, &BitmapUnit, &ImageListUnit, &FileFormatListUnit,
                  &PictureDecodersUnit};
  Owned<TMovementPathTrack> Track{New<TMovementPathTrack>()};
  TMoveRectVisualDesignHelper* H = New<TMoveRectVisualDesignHelper>();
  Ref<IVisualDesignHelper> Keep{H->AsHelper()};
  Ref<IBitmap32> Canvas{New<TBitmap32Imp>(true)};
  TVisualDesignHelperInfo Info;

  Setup() {
    for (int k = 0; k < kKeys; ++k) {
      TTimeRect* key = Track->Add();
      key->SetTime(k * 1000.0);
      key->SetValues(0, 0.1 + 0.08 * k);
      key->SetValues(1, 0.3 + 0.04 * (k % 5));
      key->SetRotationAngle(k * 10.0);
      key->SetWidth(0.2);
      key->SetHeight(0.15);
    }
    H->SetEditorSize(kW, kH);
    H->SetValues(Track.get());
    std::vector<int32_t> all;
    for (int k = 0; k < kKeys; ++k) all.push_back(k);
    H->SetSelection(all);
    Canvas->SetSize(kW, kH);
    Canvas->Clear(0xFF202020u);
    Info.TargetObjectRect = TRect{0, 0, kW, kH};
    Info.BackgroundRect = Info.TargetObjectRect;
    H->RebuildEditorItems();
    H->DrawItems(Info, Canvas.get(), TPoint{});  // pictures loaded once
  }
  TVisualDesignHelperInfo At(int X, int Y, TShiftState S) {
    TVisualDesignHelperInfo i = Info;
    i.TargetObjectX = X;
    i.TargetObjectY = Y;
    i.Shift = S;
    return i;
  }
};

void BM_DrawGrips(benchmark::State& state) {
  Setup s;
  for (auto _ : state) {
    s.H->DrawItems(s.Info, s.Canvas.get(), TPoint{});
    benchmark::DoNotOptimize(s.Canvas->GetPixel(0, 0));
  }
}
BENCHMARK(BM_DrawGrips)->Unit(benchmark::kMillisecond);

void BM_DragStep(benchmark::State& state) {
  Setup s;
  // Press the focused key's point grip, then move back and forth (snapping on).
  TTimeRect* focused = s.H->GetFocusedValue();
  const int x0 = int(focused->X() * kW), y0 = int(focused->Y() * kH);
  s.H->MouseDown(s.At(x0, y0, ShiftState({ssLeft})));
  int step = 0;
  for (auto _ : state) {
    ++step;
    s.H->MouseMove(s.At(x0 + (step % 40) - 20, y0 + (step % 17), ShiftState({ssLeft})));
    s.H->DrawItems(s.Info, s.Canvas.get(), TPoint{});
    benchmark::DoNotOptimize(s.Canvas->GetPixel(0, 0));
  }
  s.H->MouseUp(s.At(x0, y0, ShiftState({ssLeft})));
}
BENCHMARK(BM_DragStep)->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
