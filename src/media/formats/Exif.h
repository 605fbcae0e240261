#pragma once
// The metadata of JPEG pictures as the picture objects keep it: the raw EXIF (APP1) and IPTC
// (APP13) segments and the comment (COM), read through the EXIF reader (platform/ExifReader.h),
// described for the editor, stored in documents and written back into JPEG files.
#include <cstdint>
#include <string>
#include <vector>

#include "core/CountedObjects.h"
#include "platform/ExifReader.h"
#include "streams/chunked/KVFStream.h"
#include "streams/chunked/StreamBase.h"

namespace qb {

QB_RESOURCESTRING(SExifAufnahmedatum, "Aufnahmedatum")
QB_RESOURCESTRING(SExifKamera, "Kamera")
QB_RESOURCESTRING(SExifAufloesung, "Auflösung")
QB_RESOURCESTRING(SExifBlitz, "Blitz")
QB_RESOURCESTRING(SExifJa, "Ja")
QB_RESOURCESTRING(SExifNein, "Nein")
QB_RESOURCESTRING(SExifBrennweite, "Brennweite")
QB_RESOURCESTRING(SExifBelichtungszeit, "Belichtungszeit")
QB_RESOURCESTRING(SExifAbstand, "Abstand")
QB_RESOURCESTRING(SExifKommentar, "EXIF-Kommentar")
QB_RESOURCESTRING(SJPEGKommentar, "Kommentar")

// The three segments. Exif and IPTC hold the raw segment bytes from the two length bytes on,
// each byte as one character of the ANSI code page (in UTF-8); Comment holds the comment text
// without its length bytes and final NUL.
class TExifContainer : public TObject {
  QB_CLASS(TExifContainer, TObject)
 public:
  std::string Exif;
  std::string IPTC;
  std::string Comment;
  void Assign(const TExifContainer& Source) {
    Exif = Source.Exif;
    IPTC = Source.IPTC;
    Comment = Source.Comment;
  }
};

struct IExifCommentSource : IInterface {
  QB_INTERFACE(IExifCommentSource, IInterface, "{FA7C8BEB-EB99-4D40-87CB-1679883708E1}")
  virtual std::string GetComment() = 0;
  virtual bool HasComment() = 0;
};

struct IExifIPTCSource : IInterface {
  QB_INTERFACE(IExifIPTCSource, IInterface, "{B4EC5D82-7C10-4C8E-98A8-69E50A712535}")
  virtual std::string GetIPTCTagValue(const std::string& Name) = 0;
  virtual std::vector<std::string> GetIPTCTagNames() = 0;
  virtual bool HasIPTC() = 0;
};

struct IExifTagSource : IInterface {
  QB_INTERFACE(IExifTagSource, IInterface, "{507E5C8C-CC64-457F-9435-6CEEC1AC8C79}")
  virtual std::string GetEXIFTagValue(const std::string& Name) = 0;
  virtual std::vector<std::string> GetEXIFTagNames() = 0;
  virtual bool HasExif() = 0;
};

// The metadata of one JPEG picture; no container while it has none.
class TExif : public Implements<TSwitchableReference, IExifCommentSource, IExifIPTCSource, IExifTagSource> {
  QB_CLASS(TExif, TSwitchableReference)
 public:
  TExif() = default;

  // Reads the metadata of a ".jpg", ".jpeg" or ".jpe" file (other files are not opened); true
  // when the picture has any. Never raises.
  virtual bool LoadExif(const std::string& Filename);
  // A new object that has loaded the file, or nil when it has no metadata.
  static Owned<TExif> CreateExif(const std::string& Filename);
  // One sub-chunk of version 0: Exif, IPTC and Comment, or empty without a container.
  virtual bool SaveToKVFStream(IKVFStream* KVF);
  virtual bool LoadFromKVFStream(IKVFStream* KVF);
  virtual void Assign(const TExif* Source);

  TExifContainer* Container() const noexcept { return FContainer.get(); }
  // Sets the raw segments directly (as they come from a JPEG file); empty ones count as absent.
  void SetSections(const platform::TJPEGSections& Sections);

  bool HasExif() override;
  bool HasIPTC() override;
  bool HasComment() override;
  bool HasMetaData() { return HasExif() || HasIPTC() || HasComment(); }
  std::string GetComment() override;
  std::string GetEXIFTagValue(const std::string& Name) override;
  std::vector<std::string> GetEXIFTagNames() override;
  std::string GetIPTCTagValue(const std::string& Name) override;
  std::vector<std::string> GetIPTCTagNames() override;

  // The capture date: -1 without EXIF date.
  int32_t Year();
  int32_t Month();
  int32_t Day();
  int32_t Hour();
  int32_t Minute();
  int32_t Second();
  // -1.0 without a valid date.
  double Date();
  std::string YearString() { return std::to_string(Year()); }
  std::string MonthString();
  std::string DayString();
  std::string HourString();
  std::string MinuteString();
  std::string SecondString();
  // "dd.mm.yyyy" and "dd.mm.yyyy hh:nn:ss"; empty without a valid date.
  std::string DateString();
  std::string DateTimeString();
  std::string ExifComment();
  std::string Comment() { return GetComment(); }
  // The readable summary: "caption\tvalue" lines.
  std::vector<std::string> GetExifData();
  // Every EXIF tag, the comment and every IPTC record as "description\tvalue" lines.
  std::vector<std::string> GetExifDataLong();
  // The raw segments as bytes (ANSI code page back to bytes).
  std::string RawExif() const;
  std::string RawIPTC() const;

  // Writes the JPEG of SrcJPEG (from its start) into DstJPEG with this object's EXIF (or a
  // default JFIF segment) and IPTC segments in place of the source's APP0, APP1, APP13 and COM;
  // the EXIF pixel size becomes Width x Height. False for the same stream or on failure.
  bool WriteEXIFToJPEGStream(TStream& SrcJPEG, TStream& DstJPEG, int32_t Width, int32_t Height);

 private:
  bool ParsedExif(platform::TExifData& Data);
  int32_t DatePart(int32_t Index);
  Owned<TExifContainer> FContainer;
};

// Writes SrcJPEG into DstJPEG with the given raw segments (empty: absent) replacing the source's
// leading APP0, APP1, APP13 and COM. False for the same stream or on failure.
bool WriteJPEGWithSegments(TStream& SrcJPEG, TStream& DstJPEG, const std::string& RawExif, const std::string& RawIPTC);

}  // namespace qb
