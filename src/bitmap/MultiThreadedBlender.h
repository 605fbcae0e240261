#pragma once
// Jobs of the worker pool that blend row by row:
// - TMultiThreadedBlender lays a block of source rows onto destination rows with a row-blend
//   routine of the blending slots (the block transfer uses it);
// - TMultiThreadedBlendByMap draws a target picture over a destination with a per-pixel alpha
//   taken from a grey time map and the transition's relative time (the software blend by map of
//   the pixel-wise transitions).
// Workers take rows from an atomic counter and write disjoint destination rows, so the bytes do
// not depend on the number of workers.
#include <atomic>
#include <cstdint>

#include "bitmap/Bitmap32.h"
#include "bitmap/Blend.h"
#include "bitmap/WorkerPool.h"

namespace qb {

class TMultiThreadedBlender : public TCustomMultiThread {
  QB_CLASS(TMultiThreadedBlender, TCustomMultiThread)
 public:
  struct TBlendData {
    const TColor32* SrcP = nullptr;  // first pixel of the first source row
    TColor32* DstP = nullptr;        // first pixel of the first destination row
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t PitchSrc = 0;  // pixels
    int32_t PitchDst = 0;  // pixels
    TBlendLine BlendFunc = nullptr;      // used when MasterAlpha is 255
    TBlendLineEx BlendFuncEx = nullptr;  // used below 255 (the weighted or combine row)
    int32_t MasterAlpha = 255;
    std::atomic<int32_t> LineCounter{-1};
  };

  explicit TMultiThreadedBlender(TThreadPool* Pool = nullptr) : TCustomMultiThread(Pool) {}

  bool CanRunSimple() override { return true; }
  void RunSimple() override;
  void InitThread(TWorkThread* Thread) override;
  void ExecThread(TWorkThread* Thread) override;
  void ExitThread(TWorkThread*) override {}

  // Blends Height rows of Width pixels: BlendFunc (source row, destination row, Width) when
  // MasterAlpha is 255, else BlendFuncEx (..., MasterAlpha). Threaded when multithreading is
  // enabled and the block has at least 512 pixels or 16 rows of at least 8 pixels.
  void DoBlend(const TColor32* SrcP, TColor32* DstP, int32_t Width, int32_t Height, int32_t PitchSrc, int32_t PitchDst,
               TBlendLine BlendFunc, TBlendLineEx BlendFuncEx, int32_t MasterAlpha);
  // The threading rule of DoBlend (before the multithreading switch).
  static bool WantsThreads(int32_t Width, int32_t Height) noexcept {
    return int64_t{Width} * Height >= 512 || (Height >= 16 && Width >= 8);
  }
  static void DoLine(const TBlendData& Data, int32_t Row) noexcept;

  TBlendData BlendData;
};

class TMultiThreadedBlendByMap : public TMultiThreadedBlender {
  QB_CLASS(TMultiThreadedBlendByMap, TMultiThreadedBlender)
 public:
  struct TBlendByMapData {
    float Time = 0;
    float PixelBlendDuration = 0;
    float PixelBlendDurationInv = 0;  // 1 / max(PixelBlendDuration, 0.00001)
    float OneMinusPixelBlendDuration = 0;
    bool Inversion = false;
    TBitmap32* TimeMap = nullptr;
    TBitmap32* TargetMap = nullptr;
    TBitmap32* DstMap = nullptr;
    const TColor32* SrcTimeP = nullptr;    // first pixel of the work rectangle in each bitmap
    const TColor32* SrcTargetP = nullptr;
    TColor32* DstP = nullptr;
    int32_t Width = 0;
    int32_t Height = 0;
    int32_t SrcPitch = 0;     // bytes of a time-map row
    int32_t TargetPitch = 0;  // bytes of a target-map row
    int32_t DstPitch = 0;     // bytes of a destination row
    float MasterAlpha = 0;    // 0..255
    std::atomic<int32_t> LineCounter{-1};
    TBlendReg BlendSub = nullptr;  // null: the pixel is stored
    // Four pixels at a time (UseSSE2 when the job was set up), laid on by RowOp where BlendSub
    // is set (the row routine of the same blend).
    bool Vector = false;
    TBlendLine RowOp = nullptr;
    // Per time-map value 0..255 the pixel's fade fraction x MasterAlpha (the rows without SSE2
    // look it up instead of computing it per pixel), filled by PrepareRows from the fields above.
    float TimeTable[256] = {};
    bool TableReady = false;

    // Fills TimeTable from the fields above (DoBlend calls it; a record set up by hand without
    // it gets a table per row).
    void PrepareRows() noexcept;
    void FillTimeTable(float* Table) const noexcept;
  };

  explicit TMultiThreadedBlendByMap(TThreadPool* Pool = nullptr) : TMultiThreadedBlender(Pool) {}

  bool CanRunSimple() override { return false; }
  void RunSimple() override;
  void InitThread(TWorkThread* Thread) override;
  void ExecThread(TWorkThread* Thread) override;

  // Draws TargetMap over DstMap inside DstRect (clipped to DstMap's clip rectangle and to both
  // maps, which sit with their top-left at DstRect's top-left). A pixel whose time-map blue is t
  // (0..1, 1 - t with Inversion) appears from relative time t x (1 - PixelBlendDuration) and is
  // complete PixelBlendDuration later; its alpha is that fraction x MasterAlpha x the target's
  // alpha / 255. Blending 0 stores the pixel, 1 blends it over the destination (BlendPixel),
  // 2 merges it (MergePixel).
  static void DoBlend(bool Inversion, TBitmap32* TimeMap, float Time, float PixelBlendDuration, TBitmap32* TargetMap,
                      TBitmap32* DstMap, const TRect& DstRect, int32_t MasterAlpha, int32_t Blending,
                      TThreadPool* Pool = nullptr);
  // One row of the work rectangle.
  static void DoMapLine(const TBlendByMapData& Data, int32_t Row) noexcept;

  TBlendByMapData MapData;
};

}  // namespace qb
