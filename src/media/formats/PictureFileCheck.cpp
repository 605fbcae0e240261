#include "media/formats/PictureFileCheck.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <exception>

#include "core/InterfaceFactory.h"
#include "platform/FilePaths.h"
#include "platform/RegularFiles.h"
#include "streams/chunked/StreamBase.h"
#include "streams/pictures/Graphics.h"
#include "streams/services/FileFailureReason.h"

namespace qb {

namespace {

// Whether the graphic class reads a format that starts with a signature: for those, bytes without
// it are no picture.
bool ReadsSignatureFormat(IFileFormatList& Formats, TGraphicClass Class) {
  for (const char* format : {"jpg", "png", "gif", "tif", "webp", "psd", "bmp"})
    if (Formats.GraphicFromExtension(format) == Class) return true;
  return false;
}

// Whether the whole file decodes as a picture of the class.
bool DecodesAsPicture(const std::string& File, TGraphicClass Class) {
  try {
    TFileStream stream(File, fmOpenRead | fmShareDenyWrite);
    Owned<TGraphic> graphic(static_cast<TGraphic*>(Class->Create()));
    graphic->LoadFromStream(stream);
    return !graphic->Empty();
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

std::string WhyNotAPicture(const std::string& File) {
  // A FIFO, socket or device named as a picture is never opened (its open or read may block).
  if (std::string why = WhyNotARegularFile(File); !why.empty()) return why;
  const int in = platform::OpenRegularFile(File, O_RDONLY);
  if (in < 0) return SystemErrorReason(errno);
  uint8_t head[16] = {};
  ssize_t got = 0;
  while (got < static_cast<ssize_t>(sizeof head)) {
    const ssize_t n = ::read(in, head + got, sizeof head - static_cast<std::size_t>(got));
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      const int error = errno;
      ::close(in);
      return SystemErrorReason(error);
    }
    if (n == 0) break;
    got += n;
  }
  ::close(in);
  if (got == 0) return LoadResString(SReasonEmpty);
  if (!PictureExtensionOfContent(head, static_cast<std::size_t>(got)).empty()) return {};
  // No signature: only a format that has none can still be a picture, and decoding tells.
  Ref<IFileFormatList> formats = TryCreateInterfaceOf<IFileFormatList>();
  TGraphicClass cls = formats ? formats->GraphicFromExtension(platform::ExtractFileExt(File)) : nullptr;
  if (cls && cls->InheritsFrom(TGraphic::StaticClass()) && !ReadsSignatureFormat(*formats, cls) &&
      DecodesAsPicture(File, cls))
    return {};
  return LoadResString(SReasonNotAPicture);
}

}  // namespace qb
