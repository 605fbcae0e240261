#include "document/PlatformExifReader.h"

#include <vector>

#include "core/InterfaceFactory.h"
#include "platform/ExifReader.h"
#include "streams/files/FileAccess.h"

namespace qb {

namespace {

TExifTag ToDocument(const platform::TExifTag& T) { return TExifTag{T.Name, T.Description, T.Value}; }

// The head of the file, where the sections lie, read through the file-access layer, so that a
// picture inside the package of a distributed saver is read as well as one on disk. False when
// no file access is registered or the file cannot be opened there.
bool ReadSectionsViaFileAccess(const std::string& Filename, platform::TJPEGSections& Sections) {
  Ref<IFileAccess> access = GetFileAccess();
  if (!access) return false;
  try {
    Owned<TStream> stream = access->GetFile(Filename, nullptr);
    if (!stream) return false;
    std::vector<uint8_t> head(256 * 1024);
    int32_t got = 0;
    while (got < static_cast<int32_t>(head.size())) {
      const int32_t n = stream->Read(head.data() + got, static_cast<int32_t>(head.size()) - got);
      if (n <= 0) break;
      got += n;
    }
    head.resize(static_cast<std::size_t>(got));
    return platform::ReadJPEGSections(head.data(), head.size(), Sections);
  } catch (const Exception&) {
    return false;
  }
}

}  // namespace

bool TPlatformExifReader::ReadSections(const std::string& Filename, TJPEGSections& Sections) {
  // An empty name (a picture whose file was not found) names no file: nothing to open.
  if (Filename.empty()) {
    Sections = TJPEGSections{};
    return false;
  }
  platform::TJPEGSections s;
  const bool ok = ReadSectionsViaFileAccess(Filename, s) || platform::ReadJPEGSectionsFromFile(Filename, s);
  Sections = TJPEGSections{};
  if (!ok) return false;
  Sections.HasExif = s.HasExif;
  Sections.HasIptc = s.HasIptc;
  Sections.HasComment = s.HasComment;
  Sections.Exif = std::move(s.Exif);
  Sections.Iptc = std::move(s.Iptc);
  Sections.Comment = std::move(s.Comment);
  return true;
}

bool TPlatformExifReader::ParseExif(const std::string& Section, TExifData& Data) {
  platform::TExifData d;
  Data = TExifData{};
  if (!platform::ParseExif(Section, d)) return false;
  Data.Tags.reserve(d.Tags.size() + 1);
  bool hasDistance = false;
  for (const platform::TExifTag& t : d.Tags) {
    Data.Tags.push_back(ToDocument(t));
    hasDistance = hasDistance || t.Name == "Distance";
  }
  if (!hasDistance) {
    for (const platform::TExifTag& t : d.Tags)
      if (t.Name == "SubjectDistance") {
        Data.Tags.push_back(TExifTag{"Distance", t.Description, t.Value});
        break;
      }
  }
  Data.CameraMake = std::move(d.CameraMake);
  Data.CameraModel = std::move(d.CameraModel);
  Data.Width = d.Width < 0 ? 0 : d.Width;
  Data.Height = d.Height < 0 ? 0 : d.Height;
  Data.FlashUsed = d.FlashUsed;
  Data.UserComment = std::move(d.UserComment);
  Data.DateTimeOriginal = std::move(d.DateTimeOriginal);
  Data.Thumbnail = std::move(d.Thumbnail);
  return true;
}

bool TPlatformExifReader::ParseIptc(const std::string& Section, std::vector<TExifTag>& Records) {
  std::vector<platform::TExifTag> r;
  Records.clear();
  if (!platform::ParseIptc(Section, r)) return false;
  Records.reserve(r.size());
  for (const platform::TExifTag& t : r) Records.push_back(ToDocument(t));
  return true;
}

Unit PlatformExifReaderUnit{
    "PlatformExifReader",
    [] {
      GetInterfaceFactory()->RegisterOnDemand(
          IExifReader::IID,
          MakeCreator([] { return Ref<IInterface>(New<TPlatformExifReader>()->AsIInterface()); }),
          HInstance());
    },
    [] {
      if (InterfaceFactoryAssigned()) GetInterfaceFactory()->UnregisterInterface(IExifReader::IID);
    }};

}  // namespace qb
