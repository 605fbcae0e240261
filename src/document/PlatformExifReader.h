#pragma once
// The document's EXIF and IPTC reader over the platform's (platform/ExifReader.h): it reads the
// JPEG sections and parses them with libexif and libiptcdata, and hands the results over in the
// document's own records. A pixel size the section does not record is 0 here (-1 there); the
// subject distance is also given under the name "Distance", which the summary looks up.
#include "core/Units.h"
#include "document/MetaDataJPEG.h"

namespace qb {

class TPlatformExifReader : public Implements<TInterfacedObject, IExifReader> {
  QB_CLASS(TPlatformExifReader, TInterfacedObject)
 public:
  bool ReadSections(const std::string& Filename, TJPEGSections& Sections) override;
  bool ParseExif(const std::string& Section, TExifData& Data) override;
  bool ParseIptc(const std::string& Section, std::vector<TExifTag>& Records) override;
};

// Offers TPlatformExifReader for IExifReader in the interface factory (after the factory).
extern Unit PlatformExifReaderUnit;

}  // namespace qb
