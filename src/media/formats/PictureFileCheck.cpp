#include "media/formats/PictureFileCheck.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <exception>

#include "core/InterfaceFactory.h"
#include "platform/FilePaths.h"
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
  struct stat st {};
  if (::stat(File.c_str(), &st) != 0) return SystemErrorReason(errno);
  if (S_ISDIR(st.st_mode)) return LoadResString(SReasonIsFolder);
  const int in = ::open(File.c_str(), O_RDONLY | O_CLOEXEC);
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
