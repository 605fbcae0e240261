#pragma once
// The frames of an animated GIF picture as whole pictures of the logical screen, each frame
// drawn over what the earlier frames left according to their disposal (giflib decodes). The
// images drawn without a delay between them make one frame; a file without any delay is one
// frame, unless it loops (its images are then its frames). Used by the busy window, whose thread
// only steps through the frames.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include <QImage>

namespace qb::shell {

class TGifAnimation {
 public:
  // Limits of a busy animation: a larger or damaged picture does not load.
  static constexpr int32_t MaxSide = 2048;
  static constexpr int64_t MaxTotalPixels = int64_t{16} << 20;  // all frames together

  // Decodes the file; false (and no frames) when it cannot be read, is no GIF, is damaged or
  // exceeds the limits. Error, when given, receives a short reason.
  bool LoadFromFile(const std::string& Filename, std::string* Error = nullptr);
  bool LoadFromBytes(std::string_view Bytes, std::string* Error = nullptr);
  void Clear();

  int32_t Width() const noexcept { return FWidth; }
  int32_t Height() const noexcept { return FHeight; }
  int32_t FrameCount() const noexcept { return static_cast<int32_t>(FFrames.size()); }
  // Frame Index in ARGB32 (transparent where no frame has drawn), Width x Height.
  const QImage& Frame(int32_t Index) const { return FFrames.at(static_cast<size_t>(Index)); }

 private:
  int32_t FWidth = 0;
  int32_t FHeight = 0;
  std::vector<QImage> FFrames;
};

}  // namespace qb::shell
