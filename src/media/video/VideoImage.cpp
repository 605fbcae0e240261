/*
 * Turns a video into one still bitmap and offers video types to the picture-format registry and
 * the file dialogs. A stream is first reduced to a file name, its own or that of a temporary copy;
 * a named load then probes the length, decodes one frame and passes it through the bitmap target.
 * The picture and length are stored together, and the size and copy methods read that picture. The
 * unit's start and end functions walk one table to add and remove the registrations.
 */
#include "media/video/VideoImage.h"

#include <algorithm>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>
#include <vector>

#include "bitmap/Bitmap32.h"
#include "bitmap/Bitmap32Tools.h"
#include "core/Format.h"
#include "core/InterfaceFactory.h"
#include "media/formats/FileFilters.h"
#include "media/video/VideoFiles.h"
#include "platform/SystemFolders.h"
#include "platform/video/VideoLayer.h"
#include "streams/chunked/StreamBase.h"

namespace qb {

// ---- the frame target ----

TVideoImageBitmapTarget::TVideoImageBitmapTarget() { FTargetBmp = CreateInterfaceOf<IBitmap32>(); }

void TVideoImageBitmapTarget::InitializeTarget(int32_t Width, int32_t Height) {
  FTargetBmp->SetSize(std::max(0, Width), std::max(0, Height));
}

void TVideoImageBitmapTarget::UpdateTarget(const uint32_t* Pixels, int32_t Width, int32_t Height, int64_t StartTime) {
  TBitmap32* target = AsTBitmap32(FTargetBmp.get());
  if (!target || !Pixels || Width <= 0 || Height <= 0) return;
  if (target->GetWidth() <= 0 || target->GetHeight() <= 0) target->SetSize(Width, Height);
  // Only the part both share is copied: a bitmap sized for another aspect keeps its size.
  const int32_t w = std::min(Width, target->GetWidth()), h = std::min(Height, target->GetHeight());
  // Each stride comes from its own bitmap's full width, not from w, so rows stay aligned when only
  // a part is copied.
  CopyRowsOrColor(reinterpret_cast<const uint8_t*>(Pixels), Width * 4, reinterpret_cast<uint8_t*>(target->GetBits()),
                  target->GetWidth() * 4, w, h, 0xFF000000u);
  const float brightness = Bitmap32MeanBrightness(target);
  // FBrightness starts at 0, so >= keeps even a first frame whose mean is 0; with > such a video
  // would give no picture. The clone is needed because the next frame overwrites the target
  // bitmap.
  if (brightness >= FBrightness) {
    FBrightness = brightness;
    FBrightest = FTargetBmp->Clone();
  }
  FCurrentTime = StartTime;
}

// ---- the video picture ----

Ref<IBitmap32> TVideoImage::LoadFromFile32(const std::string& FileName, double& ALength) {
  ALength = -1;
  // Must come before Probe, so that the name is opened through the program's own file access.
  InstallVideoFileAccess();
  vid::StreamInfo info;
  const vid::VResult probe = vid::Probe(FileName, info);
  if (probe < 0) return nullptr;
  // Lengths are in 100-ns units, so 25,000,000 becomes 2500 ms; a length of 0 or less counts as
  // unknown.
  ALength = info.Length > 0 ? static_cast<double>(info.Length) / 10000.0 : -1;
  // A video of 8,000,000 units (0.8 s) is read at 8,000,000; a longer one, or one of unknown
  // length, at 15,000,000.
  const int64_t position = info.Length > 0 ? std::min<int64_t>(info.Length, kVideoStillPosition) : kVideoStillPosition;
  vid::Picture frame;
  // UpdateTarget gets a bare pointer, so the pixel count is checked here, multiplied as size_t to
  // avoid int overflow. ALength is already set by now, so callers must test the picture and not
  // the length.
  if (vid::StillFrame(FileName, position, frame) < 0 || frame.Width <= 0 || frame.Height <= 0 ||
      frame.Pixels.size() < static_cast<std::size_t>(frame.Width) * static_cast<std::size_t>(frame.Height))
    return nullptr;
  Owned<TVideoImageBitmapTarget> target = NewOwned<TVideoImageBitmapTarget>();
  target->InitializeTarget(frame.Width, frame.Height);
  target->UpdateTarget(frame.Pixels.data(), frame.Width, frame.Height, frame.StartTime);
  return target->GetBrightest();
}

void TVideoImage::LoadFromFile(const std::string& FileName) {
  double length = -1;
  Ref<IBitmap32> picture = LoadFromFile32(FileName, length);
  // A video without a picture is a failed load, not an empty picture that looks loaded.
  if (!picture) throw EInvalidGraphic(Format("Das Video \"%s\" liefert kein Bild.", FileName));
  FPicture = std::move(picture);
  FLength = length;
  FLoaded = true;
}

namespace {

// A temporary copy of a stream's bytes, removed again when it goes.
class TTempVideoCopy {
 public:
  // An empty FName is the one sign that the copy failed, whichever step gave up.
  explicit TTempVideoCopy(TStream& Stream) {
    const std::string base = platform::UserTempFolder();
    if (base.empty()) return;
    std::string templ = base + "videoimage-XXXXXX";
    // mkstemp writes the chosen name over the six X's, so it needs a writable buffer ending in
    // NUL.
    std::vector<char> name(templ.begin(), templ.end());
    name.push_back('\0');
    const int fd = mkstemp(name.data());
    if (fd < 0) return;
    FName = name.data();
    std::vector<uint8_t> buffer(1 << 16);
    bool ok = true;
    for (;;) {
      const int32_t n = Stream.Read(buffer.data(), static_cast<int32_t>(buffer.size()));
      if (n <= 0) break;
      int32_t done = 0;
      while (done < n) {
        // write may take fewer bytes than asked: of 65536, a first call taking 40000 leaves 25536
        // for the next.
        const ssize_t w = ::write(fd, buffer.data() + done, static_cast<std::size_t>(n - done));
        if (w <= 0) {
          ok = false;
          break;
        }
        done += static_cast<int32_t>(w);
      }
      if (!ok) break;
    }
    ::close(fd);
    if (!ok) {
      std::remove(FName.c_str());
      FName.clear();
    }
  }
  ~TTempVideoCopy() {
    if (!FName.empty()) std::remove(FName.c_str());
  }
  TTempVideoCopy(const TTempVideoCopy&) = delete;
  TTempVideoCopy& operator=(const TTempVideoCopy&) = delete;
  const std::string& Name() const noexcept { return FName; }

 private:
  std::string FName;
};

}  // namespace

void TVideoImage::LoadFromStream(TStream& Stream) {
  // Opening by name reads the file from its start, which matches only a stream still at 0; other
  // streams are copied from their current position on.
  if (auto* file = dynamic_cast<TFileStream*>(&Stream); file && Stream.GetPosition() == 0) {
    LoadFromFile(file->FileName());
    return;
  }
  // The copy must outlive LoadFromFile; its destructor deletes the file on return and also when
  // the load throws.
  TTempVideoCopy copy(Stream);
  if (copy.Name().empty()) throw EInvalidGraphic("Das Video kann nicht zwischengespeichert werden.");
  LoadFromFile(copy.Name());
}

int32_t TVideoImage::GetWidth() { return FPicture ? FPicture->GetWidth() : 0; }
int32_t TVideoImage::GetHeight() { return FPicture ? FPicture->GetHeight() : 0; }

void TVideoImage::AssignTo(IBitmap32* Dest) {
  if (!Dest) return;
  if (!FPicture) {
    Dest->SetSize(0, 0);
    return;
  }
  const int32_t w = FPicture->GetWidth(), h = FPicture->GetHeight();
  Dest->SetSize(w, h);
  // One run of w times h pixels relies on both bitmaps storing rows without gaps. GetBits is asked
  // after SetSize, which may move the pixels.
  if (w > 0 && h > 0) std::copy_n(FPicture->GetBits(), static_cast<std::size_t>(w) * h, Dest->GetBits());
}

// ---- the video file filter ----

// The filter's names: in the user's language (German base texts), except the product names.
QB_RESOURCESTRING(SVideoForWindowsFilter, "Video für Windows (*.avi)")
QB_RESOURCESTRING(SMPEG4VideoFilter, "MPEG-4-Video (*.mp4)")
QB_RESOURCESTRING(SM4VVideoFilter, "MPEG-4-Video (*.m4v)")
QB_RESOURCESTRING(SMatroskaVideoFilter, "Matroska-Video (*.mkv)")
QB_RESOURCESTRING(SWebMVideoFilter, "WebM-Video (*.webm)")
QB_RESOURCESTRING(SOggVideoFilter, "Ogg-Video (*.ogv)")
QB_RESOURCESTRING(SFlashVideoFilter, "Flash-Video (*.flv)")
QB_RESOURCESTRING(S3GPPVideoFilter, "3GPP-Video (*.3gp)")
QB_RESOURCESTRING(SMPEGTransportStreamFilter, "MPEG-Transportstrom (*.ts)")

std::string BuildVideoFileFilter() {
  struct TEntry {
    const char* Pattern;
    std::string Text;
  };
  // The three entries of the older media types first, then the containers the video layer reads.
  const std::vector<TEntry> entries = {
      {"*.AVI", LoadResString(SVideoForWindowsFilter)},
      {"*.WMV", "Windows Media Video (*.wmv)"},
      {"*.MPG; *.MPEG", "MPEG (*.mpg; *.mpeg)"},
      {"*.ASF", Format("%s (*%s)", LoadResString(SAdvancedStreamingFormat), std::string(".asf"))},
      {"*.MOV", Format("%s (*%s)", LoadResString(SQuicktimeVideo), std::string(".mov"))},
      {"*.MP4", LoadResString(SMPEG4VideoFilter)},
      {"*.M4V", LoadResString(SM4VVideoFilter)},
      {"*.MKV", LoadResString(SMatroskaVideoFilter)},
      {"*.WEBM", LoadResString(SWebMVideoFilter)},
      {"*.OGV", LoadResString(SOggVideoFilter)},
      {"*.FLV", LoadResString(SFlashVideoFilter)},
      {"*.3GP", LoadResString(S3GPPVideoFilter)},
      {"*.TS", LoadResString(SMPEGTransportStreamFilter)},
  };
  std::string result;
  for (const TEntry& e : entries) {
    // The bar goes between pairs only; with the German texts the result starts "Video für Windows
    // (*.avi)|*.AVI|Windows Media Video (*.wmv)|*.WMV".
    if (!result.empty()) result += '|';
    result += Format("%s|%s", e.Text, std::string(e.Pattern));
  }
  return result;
}

// ---- registration ----

namespace {

// Description points to the resource and not to loaded text, so the table itself is not tied to
// one language.
struct TVideoRegistration {
  const char* Extension;
  const ResourceString* Description;
};

const TVideoRegistration kVideoFormats[] = {
    {"avi", &SAVIVideo},  {"mov", &SQuicktimeVideo},    {"mpg", &SMPEGVideo},
    {"mpeg", &SMPEGVideo}, {"wmv", &SWindowsMediaVideo}, {"asf", &SAdvancedStreamingFormat},
};

void InitVideoImage() {
  if (Ref<IFileFormatList> formats = TryCreateInterfaceOf<IFileFormatList>())
    for (const TVideoRegistration& r : kVideoFormats)
      formats->RegisterFileFormatText(r.Extension, r.Description, nullptr, &TVideoImage::StaticClass(), ffkVideo);
  // Made when asked for, in the language of the moment.
  SetVideoFileFilterBuilder(&BuildVideoFileFilter);
}

void FinalVideoImage() {
  // At shutdown the interface factory may already be gone, so it is checked before the list is
  // requested.
  if (InterfaceFactoryAssigned())
    if (Ref<IFileFormatList> formats = TryCreateInterfaceOf<IFileFormatList>())
      for (const TVideoRegistration& r : kVideoFormats)
        formats->UnregisterFileFormat(r.Extension, &TVideoImage::StaticClass());
  SetVideoFileFilter(std::string());
}

}  // namespace

Unit VideoImageUnit{"VideoImage", &InitVideoImage, &FinalVideoImage};

}  // namespace qb
