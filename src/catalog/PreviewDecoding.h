#pragma once
// Decoding the pictures of the "Vorschau" window off the main thread. A picture is decoded only
// as large as its frame shows it (a JPEG at the smallest DCT scale that still has the pixels),
// scaled to the shown size and turned upright on a worker, so the main thread only draws a ready
// image of the frame's size. TPreviewDecodeQueue runs the decodes on a few worker threads, the
// newest page first; a frame that goes drops its pending decode without waiting for anything.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <QImage>
#include <QSize>

#include "pictureobjects/PictureIntf.h"

namespace qb {

// What a frame asks for: its file, the turn that makes the picture upright, the frame's paint
// box and the zoom it shows the picture at.
struct TPreviewDecodeRequest {
  std::string File;
  TImageOrientation Rotation = ioNormal;
  int BoxWidth = 0;
  int BoxHeight = 0;
  // Negative: the picture fits the box (at most at its own size).
  double Zoom = -1.0;
};

// A decoded picture: the size of the whole picture upright, and Image, the upright picture at
// Scale (each side Width x Scale truncated, at least 1).
struct TPreviewPicture {
  bool Ok = false;
  int Width = 0;
  int Height = 0;
  double Scale = 1.0;
  QImage Image;
  bool Blend = false;
};

// The zoom at which a Width x Height picture fits a box with 5 pixels to spare on each side (a
// side below 2 counts as 1), not below 0.
double PreviewFitZoom(int Width, int Height, int BoxWidth, int BoxHeight);
// The scale of the image a request needs of an upright Width x Height picture: its zoom (when
// fitting, the fit zoom but at most 1), never above 1 (larger zooms enlarge the pixels).
double PreviewImageScale(int Width, int Height, const TPreviewDecodeRequest& Request);
// The size of a Width x Height picture at Scale (sides truncated, at least 1).
QSize PreviewScaledSize(int Width, int Height, double Scale);
// The DCT scale denominator (1, 2, 4 or 8) for a JPEG stored as FullWidth x FullHeight (before
// the request's turn): the smallest decode that still covers the image the request needs.
int32_t PreviewJPEGDenominator(int32_t FullWidth, int32_t FullHeight, const TPreviewDecodeRequest& Request);
// Decodes, scales and turns the request's picture (any thread); Ok false when anything fails.
TPreviewPicture DecodePreviewPicture(const TPreviewDecodeRequest& Request);

class TPreviewDecodeQueue {
 public:
  using TDecoder = std::function<TPreviewPicture(const TPreviewDecodeRequest&)>;

  struct TJob {
    TPreviewDecodeRequest Request;
    uint64_t Page = 0;
    uint64_t Sequence = 0;
    std::atomic<bool> Cancelled{false};
    // Runs on the worker when the decode has finished and the job was not cancelled.
    std::function<void(const std::shared_ptr<TJob>&)> OnFinished;
    std::mutex Lock;
    std::condition_variable Done;
    bool Finished = false;  // decoded, or dropped before it ran
    TPreviewPicture Result;
  };

  // Workers threads are started on the first submission (at least one).
  explicit TPreviewDecodeQueue(int Workers, TDecoder Decoder = nullptr);
  // Drops the pending jobs and waits for the running ones.
  ~TPreviewDecodeQueue();
  TPreviewDecodeQueue(const TPreviewDecodeQueue&) = delete;
  TPreviewDecodeQueue& operator=(const TPreviewDecodeQueue&) = delete;

  // Queues a decode. Jobs of the highest page run first, in the order they came.
  std::shared_ptr<TJob> Submit(const TPreviewDecodeRequest& Request, uint64_t Page,
                               std::function<void(const std::shared_ptr<TJob>&)> OnFinished);
  // A pending job leaves the queue at once; a running one finishes on its own and its result is
  // not handed on. Never waits.
  void Cancel(const std::shared_ptr<TJob>& Job);
  // Waits until the job has finished (or was dropped).
  static void Wait(const std::shared_ptr<TJob>& Job);
  // Replaces the decoder of the jobs that start from now on (nil: DecodePreviewPicture).
  void SetDecoder(TDecoder Decoder);

  int Workers() const noexcept { return FWorkerCount; }
  int PendingCount() const;
  int RunningCount() const;
  // Running jobs that were cancelled.
  int AbandonedCount() const;
  // Drops the pending jobs, waits for the running ones and ends the workers (a later Submit
  // starts them again).
  void Shutdown();

 private:
  void WorkerLoop();
  std::shared_ptr<TJob> TakeNext();  // under FLock

  const int FWorkerCount;
  TDecoder FDecoder;
  mutable std::mutex FLock;
  std::condition_variable FWake;
  std::condition_variable FIdle;
  std::vector<std::shared_ptr<TJob>> FPending;
  std::vector<std::shared_ptr<TJob>> FRunning;
  std::vector<std::thread> FThreads;
  uint64_t FNextSequence = 0;
  bool FStopping = false;
};

// The program's queue of preview decodes: one worker less than the processors this process may
// use (at least one), so the main thread keeps a processor.
TPreviewDecodeQueue& PreviewDecodeQueue();
// Starts a new page: the decodes asked for from now on go before those of earlier pages.
uint64_t NewPreviewDecodePage();
uint64_t CurrentPreviewDecodePage();

}  // namespace qb
