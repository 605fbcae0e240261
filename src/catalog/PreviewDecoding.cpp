/*
 * Decodes picture files for previews at the size they are shown and runs this work on a pool of
 * threads. A request gives the file, turn, box and zoom; from these come the needed size, the
 * decode, the scaling and last the turn upright. Submit puts a job in the queue, a worker takes
 * it, decodes with no lock held, publishes the result and then calls the job's callback on its own
 * thread. FLock guards the queue's lists and decoder, each job's own Lock guards its result and
 * Finished flag, and the two are not held together.
 */
#include "catalog/PreviewDecoding.h"

#include <QTransform>

#include <algorithm>
#include <cmath>

#include "bitmap/ExtJPEGImage.h"
#include "bitmap/WorkerPool.h"
#include "controls/SubImageList.h"
#include "core/InterfaceFactory.h"
#include "core/Logging.h"
#include "media/formats/FileFilters.h"
#include "platform/FilePaths.h"
#include "platform/Threads.h"
#include "streams/chunked/StreamBase.h"
#include "streams/pictures/Bitmap32Intf.h"
#include "streams/pictures/FileAccessGraphics.h"

namespace qb {

// 10 pixels of each box side stay free. A picture of 2000 x 1000 in a box of 810 x 610 gives the
// smaller of 600/1000 and 800/2000, so 0.4. A box smaller than the margin gives 0, not a negative
// zoom that would read as "fit".
double PreviewFitZoom(int Width, int Height, int BoxWidth, int BoxHeight) {
  const double w = Width < 2 ? 1 : Width;
  const double h = Height < 2 ? 1 : Height;
  const double fit = std::min((BoxHeight - 10) / h, (BoxWidth - 10) / w);
  return std::max(fit, 0.0);
}

// Stays within 0 to 1: a zoom of 2.5 decodes at full size and the painter does the enlarging.
double PreviewImageScale(int Width, int Height, const TPreviewDecodeRequest& Request) {
  const double zoom = Request.Zoom < 0
                          ? std::min(PreviewFitZoom(Width, Height, Request.BoxWidth, Request.BoxHeight), 1.0)
                          : Request.Zoom;
  return std::clamp(zoom, 0.0, 1.0);
}

// Each side is cut to whole pixels but kept at 1 or more, so a picture of 3000 x 2 at 0.1 becomes
// 300 x 1 and not an empty image.
QSize PreviewScaledSize(int Width, int Height, double Scale) {
  const double w = std::trunc(std::max(Width, 1) * Scale), h = std::trunc(std::max(Height, 1) * Scale);
  return QSize(static_cast<int>(std::clamp(w, 1.0, 1e9)), static_cast<int>(std::clamp(h, 1.0, 1e9)));
}

namespace {

bool PreviewTurnsSides(TImageOrientation Rotation) {
  return Rotation == ioClockWise90 || Rotation == ioCounterClockWise90;
}

// The size the request needs of a picture stored as StoredWidth x StoredHeight, in the stored
// orientation.
QSize PreviewStoredTarget(int StoredWidth, int StoredHeight, const TPreviewDecodeRequest& Request) {
  // The fit has to be worked out on the upright sides. A file of 4000 x 3000 with a quarter turn
  // is 3000 x 4000 upright; in a box of 310 x 410 it fits at 0.1 as 300 x 400, which is 400 x 300
  // in the stored orientation.
  const bool turned = PreviewTurnsSides(Request.Rotation);
  const int w = turned ? StoredHeight : StoredWidth, h = turned ? StoredWidth : StoredHeight;
  const QSize upright = PreviewScaledSize(w, h, PreviewImageScale(w, h, Request));
  return turned ? upright.transposed() : upright;
}

// Scales a picture in its stored orientation to the size the request needs and turns it
// upright, as the bitmap's own turns do: ioClockWise90 counter-clockwise (Rotate270),
// ioRotated180 by a half turn, ioCounterClockWise90 clockwise (Rotate90).
TPreviewPicture FinishPreviewPicture(const QImage& Stored, int StoredWidth, int StoredHeight,
                                     const TPreviewDecodeRequest& Request) {
  TPreviewPicture result;
  const bool turned = PreviewTurnsSides(Request.Rotation);
  result.Width = turned ? StoredHeight : StoredWidth;
  result.Height = turned ? StoredWidth : StoredHeight;
  result.Scale = PreviewImageScale(result.Width, result.Height, Request);
  // Scaling comes before turning, so the turn handles only the pixels that are kept.
  const QSize target = PreviewStoredTarget(StoredWidth, StoredHeight, Request);
  // Stored may merely wrap memory of the decoder that is freed when the caller returns, so even an
  // image of the right size needs a real copy.
  QImage image = Stored.size() == target
                     ? Stored.copy()
                     : Stored.scaled(target, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  switch (Request.Rotation) {
    case ioClockWise90:
      image = image.transformed(QTransform().rotate(-90));
      break;
    case ioRotated180:
      image = image.transformed(QTransform().rotate(180));
      break;
    case ioCounterClockWise90:
      image = image.transformed(QTransform().rotate(90));
      break;
    case ioNormal:
      break;
  }
  // Qt returns a null image when it can't allocate one; that counts as a failed preview.
  if (image.isNull()) return {};
  result.Image = std::move(image);
  result.Ok = true;
  return result;
}

}  // namespace

// The needed size is asked for in the stored orientation, since the JPEG is decoded before it is
// turned.
int32_t PreviewJPEGDenominator(int32_t FullWidth, int32_t FullHeight, const TPreviewDecodeRequest& Request) {
  const QSize need = PreviewStoredTarget(FullWidth, FullHeight, Request);
  return ChooseCoveringScale(FullWidth, FullHeight, need.width(), need.height());
}

// A file that can't be read or decoded gives a picture with Ok false; the exception is logged and
// goes no further.
TPreviewPicture DecodePreviewPicture(const TPreviewDecodeRequest& Request) {
  try {
    // A JPEG by its content (whatever its name) is decoded at the scale the preview needs.
    std::vector<uint8_t> data;
    {
      // The surrounding block closes the file before any decoding, and before LoadFromFile opens
      // it by name.
      TFileStream file(Request.File, fmOpenRead | fmShareDenyWrite);
      uint8_t head[16] = {};
      const int32_t got = file.Read(head, sizeof head);
      if (PictureExtensionOfContent(head, got > 0 ? static_cast<std::size_t>(got) : 0) == "jpg") {
        // The test above has read up to 16 bytes, so the whole file is read again from its start.
        file.SetPosition(0);
        data = ReadStreamRest(file);
      }
    }
    if (!data.empty()) {
      Owned<TExtJPEGImage> jpeg = NewOwned<TExtJPEGImage>();
      int32_t fullWidth = 0, fullHeight = 0;
      jpeg->LoadScaledFromMemory(
          data.data(), data.size(),
          [&](int32_t W, int32_t H) { return PreviewJPEGDenominator(W, H, Request); }, fullWidth, fullHeight);
      data = {};
      if (jpeg->GetWidth() <= 0 || jpeg->GetHeight() <= 0 || fullWidth <= 0 || fullHeight <= 0) return {};
      // The decoded pixels are opaque AARRGGBB words, the layout of a 32-bit Qt image.
      const QImage decoded(reinterpret_cast<const uchar*>(jpeg->Pixels().data()), jpeg->GetWidth(),
                           jpeg->GetHeight(), jpeg->GetWidth() * 4, QImage::Format_RGB32);
      // The file's full size is passed along with the reduced pixels, so the result's Width and
      // Height, and with them the zoom, refer to the whole picture. A file of 4000 x 3000 decoded
      // to 1000 x 750 still reports 4000 x 3000.
      return FinishPreviewPicture(decoded, fullWidth, fullHeight, Request);
    }
    Ref<IBitmap32> bitmap = CreateInterfaceOf<IBitmap32>();
    bitmap->LoadFromFile(Request.File);
    if (bitmap->Empty()) return {};
    // Premultiplied pixels keep the colour of transparent pixels from bleeding into the edges
    // during smooth scaling.
    const QImage stored =
        controls::Bitmap32ToQImage(bitmap.get()).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    // The size has to be read before the bitmap is let go.
    const int w = bitmap->GetWidth(), h = bitmap->GetHeight();
    bitmap = nullptr;
    TPreviewPicture result = FinishPreviewPicture(stored, w, h, Request);
    result.Blend = IsAlphaPictureFile(Request.File);
    return result;
  } catch (const EWorkAbandoned&) {
    return {};  // cancelled while it ran: nobody takes the picture
  } catch (...) {
    LogSwallowedException("DecodePreviewPicture: the picture shows no preview");
    return {};
  }
}

// ---- the queue

TPreviewDecodeQueue::TPreviewDecodeQueue(int Workers, TDecoder Decoder)
    : FWorkerCount(std::max(1, Workers)), FDecoder(std::move(Decoder)) {}

TPreviewDecodeQueue::~TPreviewDecodeQueue() { Shutdown(); }

std::shared_ptr<TPreviewDecodeQueue::TJob> TPreviewDecodeQueue::Submit(
    const TPreviewDecodeRequest& Request, uint64_t Page, std::function<void(const std::shared_ptr<TJob>&)> OnFinished) {
  // The job is filled in before it enters the list, because a worker may take it as soon as FLock
  // is free.
  auto job = std::make_shared<TJob>();
  job->Request = Request;
  job->Page = Page;
  job->OnFinished = std::move(OnFinished);
  {
    // Threads start with the first job, and again with the first one after Shutdown, which empties
    // FThreads. A new thread waits for FLock and then finds the job by itself.
    std::lock_guard<std::mutex> lock(FLock);
    job->Sequence = FNextSequence++;
    FPending.push_back(job);
    while (static_cast<int>(FThreads.size()) < FWorkerCount) FThreads.emplace_back([this] { WorkerLoop(); });
  }
  FWake.notify_one();
  return job;
}

// A waiting job leaves the queue at once; a running one only has its flag set and is finished by
// its worker.
void TPreviewDecodeQueue::Cancel(const std::shared_ptr<TJob>& Job) {
  if (!Job) return;
  Job->Cancelled = true;
  bool dropped = false;
  {
    std::lock_guard<std::mutex> lock(FLock);
    auto it = std::find(FPending.begin(), FPending.end(), Job);
    if (it != FPending.end()) {
      FPending.erase(it);
      dropped = true;
    }
  }
  if (dropped) {
    {
      std::lock_guard<std::mutex> lock(Job->Lock);
      // No worker will touch a dropped job any more, so it is marked finished here or Wait would
      // block forever. Its callback is not called.
      Job->Finished = true;
    }
    Job->Done.notify_all();
  }
}

// Returns for cancelled and failed jobs too, and possibly before the job's callback has run.
void TPreviewDecodeQueue::Wait(const std::shared_ptr<TJob>& Job) {
  if (!Job) return;
  std::unique_lock<std::mutex> lock(Job->Lock);
  Job->Done.wait(lock, [&] { return Job->Finished; });
}

// Affects jobs taken from now on; a running one works with the copy it took.
void TPreviewDecodeQueue::SetDecoder(TDecoder Decoder) {
  std::lock_guard<std::mutex> lock(FLock);
  FDecoder = std::move(Decoder);
}

int TPreviewDecodeQueue::PendingCount() const {
  std::lock_guard<std::mutex> lock(FLock);
  return static_cast<int>(FPending.size());
}

int TPreviewDecodeQueue::RunningCount() const {
  std::lock_guard<std::mutex> lock(FLock);
  return static_cast<int>(FRunning.size());
}

int TPreviewDecodeQueue::AbandonedCount() const {
  std::lock_guard<std::mutex> lock(FLock);
  return static_cast<int>(
      std::count_if(FRunning.begin(), FRunning.end(), [](const auto& j) { return j->Cancelled.load(); }));
}

// The caller must hold FLock and the list must not be empty. With page 3 job 10 and page 4 jobs 11
// and 12 waiting, the order is 11, 12, 10, so the page opened last fills first.
std::shared_ptr<TPreviewDecodeQueue::TJob> TPreviewDecodeQueue::TakeNext() {
  // The newest page first; within a page the order of the requests.
  auto best = std::min_element(FPending.begin(), FPending.end(), [](const auto& A, const auto& B) {
    return A->Page != B->Page ? A->Page > B->Page : A->Sequence < B->Sequence;
  });
  std::shared_ptr<TJob> job = std::move(*best);
  FPending.erase(best);
  FRunning.push_back(job);
  return job;
}

void TPreviewDecodeQueue::WorkerLoop() {
  std::unique_lock<std::mutex> lock(FLock);
  for (;;) {
    FWake.wait(lock, [this] { return FStopping || !FPending.empty(); });
    if (FStopping) return;
    std::shared_ptr<TJob> job = TakeNext();
    // Copied under the lock, so SetDecoder can replace the original during the decode.
    const TDecoder decoder = FDecoder;
    lock.unlock();
    TPreviewPicture picture;
    // Cancel may have set the flag after the job left the list.
    if (!job->Cancelled) {
      // A decode cancelled while it runs (its frame went) stops early instead of finishing.
      TAbandonScope abandon(job->Cancelled);
      try {
        picture = decoder ? decoder(job->Request) : DecodePreviewPicture(job->Request);
      } catch (const EWorkAbandoned&) {
        picture = {};
      } catch (...) {
        LogSwallowedException("TPreviewDecodeQueue: the decoder failed, the picture shows no preview");
        picture = {};
      }
    }
    {
      // Reached after a failure or a cancel as well, since Wait relies on Finished being set for
      // every job taken.
      std::lock_guard<std::mutex> hold(job->Lock);
      job->Result = std::move(picture);
      job->Finished = true;
    }
    job->Done.notify_all();
    // Runs without locks, so the callback may use the queue. A cancel can still come right after
    // this test, so the receiver has to check for itself whether it wants the job.
    if (!job->Cancelled && job->OnFinished) job->OnFinished(job);
    lock.lock();
    FRunning.erase(std::find(FRunning.begin(), FRunning.end(), job));
  }
}

// Waiting jobs are dropped, while running ones are not cancelled but waited for. It must not be
// called from a job's callback, because the worker would then join itself.
void TPreviewDecodeQueue::Shutdown() {
  std::vector<std::shared_ptr<TJob>> dropped;
  std::vector<std::thread> threads;
  {
    std::lock_guard<std::mutex> lock(FLock);
    FStopping = true;
    dropped.swap(FPending);
    threads.swap(FThreads);
  }
  FWake.notify_all();
  for (auto& job : dropped) {
    job->Cancelled = true;
    {
      std::lock_guard<std::mutex> lock(job->Lock);
      job->Finished = true;
    }
    job->Done.notify_all();
  }
  // Joined without FLock, which each worker needs to take itself off the running list and leave.
  for (auto& t : threads)
    if (t.joinable()) t.join();
  std::lock_guard<std::mutex> lock(FLock);
  // Cleared only after the joins, so that each old worker sees the stop and a later Submit can
  // start new ones.
  FStopping = false;
}

TPreviewDecodeQueue& PreviewDecodeQueue() {
  // One processor is left free for the main thread: 4 processors give 3 workers, and a single one
  // still gives 1.
  static TPreviewDecodeQueue queue(std::max(1, ProcessorCount() - 1));
  return queue;
}

namespace {
std::atomic<uint64_t> gPreviewDecodePage{1};
}

// Returns the raised number, so the first call gives 2; jobs submitted with a higher number are
// taken before all older ones still waiting.
uint64_t NewPreviewDecodePage() { return ++gPreviewDecodePage; }

uint64_t CurrentPreviewDecodePage() { return gPreviewDecodePage.load(); }

}  // namespace qb
