#pragma once
// Metadata of JPEG pictures: containers of the EXIF, IPTC and comment sections (raw bytes kept
// and stored in documents, parsed into captioned tag lists on demand) and the creator that makes
// them from a file.
//
// Reading JPEG sections and parsing EXIF and IPTC belong to the picture-format library; it
// registers an IExifReader in the interface factory. Without one, files yield no containers
// and stored sections give no tag lists (their bytes are still kept and saved).
#include <cstdint>
#include <string>
#include <vector>

#include "core/PluginInterfaceFactory.h"
#include "document/MetaData.h"

namespace qb {

QB_RESOURCESTRING(SMetaPrepared, "Aufbereitet")
QB_RESOURCESTRING(SMetaCaptureDate, "Aufnahmedatum")
QB_RESOURCESTRING(SMetaCamera, "Kamera")
QB_RESOURCESTRING(SMetaResolution, "Auflösung")
QB_RESOURCESTRING(SMetaFlash, "Blitz")
QB_RESOURCESTRING(SMetaYes, "Ja")
QB_RESOURCESTRING(SMetaNo, "Nein")
QB_RESOURCESTRING(SMetaFocalLength, "Brennweite")
QB_RESOURCESTRING(SMetaExposure, "Belichtungszeit")
QB_RESOURCESTRING(SMetaISO, "ISO")
QB_RESOURCESTRING(SMetaSensitivity, "Lichtempfindlichkeit")
QB_RESOURCESTRING(SMetaDistance, "Abstand")
QB_RESOURCESTRING(SMetaOrientation, "Orientierung")
QB_RESOURCESTRING(SMetaLandscape, "Querformat")
QB_RESOURCESTRING(SMetaPortraitCW, "Hochformat (Uhrzeigersinn)")
QB_RESOURCESTRING(SMetaPortraitCCW, "Hochformat (gegen Uhrzeigersinn)")
QB_RESOURCESTRING(SMetaRotated180, "180° gedreht")
QB_RESOURCESTRING(SMetaExifComment, "EXIF-Kommentar")
QB_RESOURCESTRING(SMetaComment, "Kommentar")

// One tag or record as the reader formats it.
struct TExifTag {
  std::string Name;
  std::string Description;
  std::string Value;
};

// What the reader finds in an EXIF section.
struct TExifData {
  std::vector<TExifTag> Tags;
  std::string CameraMake;
  std::string CameraModel;
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t FlashUsed = -1;  // 1: the flash fired
  std::string UserComment;
  std::string DateTimeOriginal;  // the capture date-time field ("yyyy:mm:dd hh:nn:ss")
  std::string Thumbnail;         // the embedded thumbnail's bytes
  // The formatted value of the first tag of that name; empty when absent.
  std::string TagValue(std::string_view Name) const;
  // The camera as shown: "make (model)", only the part recorded when the other is missing,
  // empty when neither is (never "make ()" or " ()").
  std::string Camera() const;
};

// The sections of a JPEG file, as raw bytes; a flag tells whether each was present.
struct TJPEGSections {
  bool HasExif = false, HasIptc = false, HasComment = false;
  std::string Exif, Iptc, Comment;
};

// The EXIF and IPTC reader of the picture-format library.
struct IExifReader : IInterface {
  QB_INTERFACE(IExifReader, IInterface, "{3B0E6F7D-52A4-4C8E-9D1F-6A7B2C9E4D05}")
  // Reads the file's sections once; false when the file cannot be read as a JPEG.
  virtual bool ReadSections(const std::string& Filename, TJPEGSections& Sections) = 0;
  // Parses an EXIF section; false (or an exception) for a damaged one.
  virtual bool ParseExif(const std::string& Section, TExifData& Data) = 0;
  // Parses an IPTC section into records; false (or an exception) for a damaged one.
  virtual bool ParseIptc(const std::string& Section, std::vector<TExifTag>& Records) = 0;
};

// The registered reader, nil when none is.
Ref<IExifReader> GetExifReader();

// The process-wide display formats of dates and times ("dd.MM.yyyy" and "HH:mm:ss" by default):
// tokens yyyy, MM, dd, HH, mm, ss; other characters stand as they are.
void SetShortDateFormat(const std::string& Format);
void SetLongTimeFormat(const std::string& Format);
// A date in the short date format and a time in the long time format.
std::string FormatShortDate(int32_t Year, int32_t Month, int32_t Day);
std::string FormatLongTime(int32_t Hour, int32_t Minute, int32_t Second);
// Parses the EXIF date form by position; false for an empty text or an invalid date or time.
bool ParseExifDateTime(std::string_view Text, int32_t& Year, int32_t& Month, int32_t& Day, int32_t& Hour,
                       int32_t& Minute, int32_t& Second);
// The EXIF date-time as "<short date> <long time>"; empty when it does not parse.
std::string FormatExifDateTime(std::string_view Text);
// The display text of an orientation as the reader gives it (with or without "°", or the
// EXIF number); empty for anything else.
std::string OrientationText(std::string_view Value);

struct IExifMetaData : IInterface {
  QB_INTERFACE(IExifMetaData, IInterface, "{B23738A1-78FA-4414-BC0B-C8511DF4FC18}")
  virtual std::string GetEXIFData() = 0;
};
struct IExifMetaDataSetter : IInterface {
  QB_INTERFACE(IExifMetaDataSetter, IInterface, "{46006408-44A1-45C5-87D8-FDE0C8F3A0BA}")
  virtual void SetEXIFData(const std::string& Data) = 0;
};
struct IIPTCMetaData : IInterface {
  QB_INTERFACE(IIPTCMetaData, IInterface, "{3F88ADCD-8E98-49E0-BE3F-72D3ACBAAD89}")
  virtual std::string GetIPTCData() = 0;
};
struct IIPTCMetaDataSetter : IInterface {
  QB_INTERFACE(IIPTCMetaDataSetter, IInterface, "{EE93A3B8-9718-45F1-8984-1B17B745512F}")
  virtual void SetIPTCData(const std::string& Data) = 0;
};
struct IJPEGCommentMetaData : IInterface {
  QB_INTERFACE(IJPEGCommentMetaData, IInterface, "{05C02D47-E0FE-49B9-841E-8FD9D1A0BD8C}")
  virtual std::string GetJPEGCommentData() = 0;
};
struct IJPEGCommentMetaDataSetter : IInterface {
  QB_INTERFACE(IJPEGCommentMetaDataSetter, IInterface, "{09DF9A5C-F0CC-4D66-83A0-F106311E5371}")
  virtual void SetCommentData(const std::string& Data) = 0;
};

inline constexpr Guid EXIF_CONTAINER_IDENT = "{99D50C0F-6693-412B-8EE3-A806E649DDD3}"_guid;
inline constexpr Guid IPTC_CONTAINER_IDENT = "{6A1F7D64-D121-48A6-8A4E-B6A5DEE2A2A2}"_guid;
inline constexpr Guid COMMENT_CONTAINER_IDENT = "{0A862981-3523-4544-8DC4-D2B862CD9133}"_guid;

// A JPEG container: the raw section and its stream form (status, then for mdsOk a sub-chunk
// with the bytes).
class TJPEGSectionContainer : public Implements<TParseMetaDataContainer, IInterfaceIdent> {
  QB_CLASS(TJPEGSectionContainer, TParseMetaDataContainer)
 public:
  bool SaveToStream(IKVFStream* Stream) override;
  bool LoadFromStream(IKVFStream* Stream) override;
  std::string RawData() {
    std::lock_guard g(FLock);
    return FData;
  }

 protected:
  // Reads the file and takes this container's section (lock held).
  bool DoLoad(const std::string& Filename) override;
  virtual void TakeSection(const TJPEGSections& Sections) = 0;
  void SetRaw(const std::string& Data);
  std::string FData;
};

class TExifMetaDataContainer : public Implements<TJPEGSectionContainer, IExifMetaData, IExifMetaDataSetter> {
  QB_CLASS(TExifMetaDataContainer, TJPEGSectionContainer)
 public:
  Guid InterfaceIdent() override { return EXIF_CONTAINER_IDENT; }
  std::string GetEXIFData() override { return RawData(); }
  void SetEXIFData(const std::string& Data) override;
  std::string Thumbnail() {
    std::lock_guard g(FLock);
    return FThumbnail;
  }

 protected:
  void TakeSection(const TJPEGSections& Sections) override;
  void ParseMetaData() override;
  std::string DoResolveTagValue(const std::string& Category, const std::string& Name) override;

 private:
  std::string FThumbnail;
  std::string FDateTimeOriginal;
};

class TIPTCMetaDataContainer : public Implements<TJPEGSectionContainer, IIPTCMetaData, IIPTCMetaDataSetter> {
  QB_CLASS(TIPTCMetaDataContainer, TJPEGSectionContainer)
 public:
  Guid InterfaceIdent() override { return IPTC_CONTAINER_IDENT; }
  std::string GetIPTCData() override { return RawData(); }
  void SetIPTCData(const std::string& Data) override;

 protected:
  void TakeSection(const TJPEGSections& Sections) override;
  void ParseMetaData() override;
};

class TJPEGCommentMetaDataContainer
    : public Implements<TJPEGSectionContainer, IJPEGCommentMetaData, IJPEGCommentMetaDataSetter> {
  QB_CLASS(TJPEGCommentMetaDataContainer, TJPEGSectionContainer)
 public:
  Guid InterfaceIdent() override { return COMMENT_CONTAINER_IDENT; }
  std::string GetJPEGCommentData() override { return RawData(); }
  // Drops the two length bytes (when longer than one byte) and a final zero byte.
  void SetCommentData(const std::string& Data) override;

 protected:
  void TakeSection(const TJPEGSections& Sections) override;
  void ParseMetaData() override;
};

// Makes the JPEG containers of a file (EXIF, IPTC, comment, each when present and not empty).
class TJPEGMetaDataCreator : public Implements<TInterfacedObject, IInterfaceIdent, IMetaDataCreator, ICreator> {
  QB_CLASS(TJPEGMetaDataCreator, TInterfacedObject)
 public:
  Guid InterfaceIdent() override { return EXIF_CONTAINER_IDENT; }
  bool SupportsFile(const std::string& Filename) override;
  void Load(const std::string& Filename, IInterfaceList<>* Containers) override;
  Ref<IMetaDataContainer> CreateContainer() override;
  // A fresh creator per request.
  Ref<IInterface> CreateInterface() override;
};

// Registers the creator (on demand, for IMetaDataCreator) and the three container classes (as
// identities in the plug-in interface factory, so stored containers can be made again).
void RegisterJPEGMetaData();

}  // namespace qb
