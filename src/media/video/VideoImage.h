#pragma once
// Video pictures: TVideoImage is a graphic class of the picture-format registry (of the video
// kind, so it stays out of the picture filters) that turns a video file into one representative
// still picture, so that a picture the program loads by extension can be a frame of a video.
// TVideoImageBitmapTarget collects the frames a decoder hands over and keeps the brightest.
// VideoFileFilter (media/formats/FileFilters.h) is filled here at start-up with the video types
// offered in file dialogs.
#include <cstdint>
#include <string>

#include "core/Units.h"
#include "streams/pictures/Bitmap32Intf.h"
#include "streams/pictures/Graphics.h"

namespace qb {

// Where the still picture of a video is taken: 1.5 s in, or the end of a shorter video (the last
// frame it shows), in 100-ns units.
inline constexpr int64_t kVideoStillPosition = 15'000'000;

// Receives decoded frames (32-bit pixels, rows top-down, Width x 4 bytes a row) into a bitmap and
// keeps a copy of the brightest frame seen: of equally bright frames the later one wins.
class TVideoImageBitmapTarget : public TObject {
  QB_CLASS(TVideoImageBitmapTarget, TObject)
 public:
  TVideoImageBitmapTarget();
  // Sizes the bitmap for the frames to come.
  void InitializeTarget(int32_t Width, int32_t Height);
  // Copies one frame (at most the bitmap's size of it, opaque) and compares its brightness.
  void UpdateTarget(const uint32_t* Pixels, int32_t Width, int32_t Height, int64_t StartTime);
  // Start time of the last frame, 100-ns units.
  int64_t GetCurrentTime() const noexcept { return FCurrentTime; }
  // The brightest frame so far, or nil.
  Ref<IBitmap32> GetBrightest() const { return FBrightest; }
  Ref<IBitmap32> TargetBitmap() const { return FTargetBmp; }

 private:
  Ref<IBitmap32> FTargetBmp;
  float FBrightness = 0;
  Ref<IBitmap32> FBrightest;
  int64_t FCurrentTime = 0;
};

QB_RESOURCESTRING(SAVIVideo, "AVI-Video")
QB_RESOURCESTRING(SQuicktimeVideo, "Quicktime Video")
QB_RESOURCESTRING(SMPEGVideo, "MPEG-Video")
QB_RESOURCESTRING(SWindowsMediaVideo, "Windows Media Video")
QB_RESOURCESTRING(SAdvancedStreamingFormat, "Advanced Streaming Format")

// A still picture of a video.
class TVideoImage : public TGraphic {
  QB_CLASS(TVideoImage, TGraphic)
 public:
  // Decodes the still picture of the video the stream holds (a file stream is opened by its
  // name, any other stream from a temporary copy). Raises EInvalidGraphic when the video gives no
  // picture; the graphic is then left as it was.
  void LoadFromStream(TStream& Stream) override;
  // The same for a named video (opened through the video layer's opener).
  void LoadFromFile(const std::string& FileName);
  int32_t GetWidth() override;
  int32_t GetHeight() override;
  void AssignTo(IBitmap32* Dest) override;

  // Whether the last load gave a picture.
  bool Loaded() const noexcept { return FLoaded; }
  // The video's length in milliseconds, -1 when it could not be determined.
  double Length() const noexcept { return FLength; }

  // The still picture of the named video: the frame shown at 1.5 s, or the last frame of a
  // shorter video; nil (and ALength -1) when the video cannot be decoded. ALength: the length in
  // milliseconds (-1 when unknown).
  static Ref<IBitmap32> LoadFromFile32(const std::string& FileName, double& ALength);

 private:
  Ref<IBitmap32> FPicture;
  bool FLoaded = false;
  double FLength = -1;
};

// The video file filter: the three fixed entries of the older media types and the formats the
// video layer reads ("description (*.ext)|*.EXT" pairs joined by "|").
std::string BuildVideoFileFilter();

// Registers TVideoImage in the picture-format registry (after FileFormatListUnit) for avi, mov,
// mpg, mpeg, wmv and asf, and sets the video file filter; finalisation removes the
// registrations.
extern Unit VideoImageUnit;

}  // namespace qb
