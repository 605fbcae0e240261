/*
 * Holds the EXIF, IPTC and comment data of one JPEG as text, answers questions about it and writes
 * it into another JPEG. Data enters through SetSections, LoadFromKVFStream or Assign and rests in
 * FContainer, which every reader tests for null first. The segments are kept as UTF-8 text, so
 * they are turned back into bytes before they are parsed or written. Parsed results are not
 * cached: each tag or date query parses the EXIF block again.
 */
#include "media/formats/Exif.h"

#include <algorithm>
#include <cmath>

#include "core/Format.h"
#include "core/TextCodec.h"
#include "platform/FilePaths.h"

namespace qb {

namespace {

// Turns each raw byte into one character and, in ToBytes, back again. Lengths differ between the
// two forms: a byte above 0x7F takes two or more bytes in UTF-8, so offsets inside a segment hold
// only for the result of ToBytes.
std::string FromBytes(const std::string& Raw) { return AnsiToUtf8(Raw); }
std::string ToBytes(const std::string& Text) { return Utf8ToAnsi(Text); }

// Drops NULs at any position, not just a terminator, since std::string would carry them on into
// the displayed lines.
void RemoveNuls(std::string& S) { std::erase(S, '\0'); }

void RemoveNuls(std::vector<std::string>& Lines) {
  for (std::string& l : Lines) RemoveNuls(l);
}

bool IsLeap(int32_t Y) { return (Y % 4 == 0 && Y % 100 != 0) || Y % 400 == 0; }

// Days since 1899-12-30 (the TDateTime epoch) of a proleptic Gregorian date.
double EncodeDateTime(int32_t Y, int32_t M, int32_t D, int32_t H, int32_t N, int32_t S) {
  // Counts years from March, so that a leap day is the last day of its year; January and February
  // belong to the year before.
  const int32_t y = M <= 2 ? Y - 1 : Y;
  // Integer division truncates towards zero, so y - 399 is needed to round negative years down to
  // their 400-year era.
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  // Day of the year with 1 March as 0: 1 April gives (153 * 1 + 2) / 5 + 1 - 1 = 31.
  const int64_t doy = (153 * (M + (M > 2 ? -3 : 9)) + 2) / 5 + D - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  // For 2000-01-01, y is 1999, era 4, yoe 399, doy 306 and doe 146037, so unixDays is 10957 and
  // the result is 10957 + 25569 = 36526.
  const int64_t unixDays = era * 146097 + doe - 719468;
  return static_cast<double>(unixDays + 25569) + (H * 3600 + N * 60 + S) / 86400.0;
}

}  // namespace

void TExif::SetSections(const platform::TJPEGSections& Sections) {
  FContainer.Reset();
  Owned<TExifContainer> c(New<TExifContainer>());
  if (Sections.HasExif) c->Exif = FromBytes(Sections.Exif);
  if (Sections.HasIptc) c->IPTC = FromBytes(Sections.Iptc);
  if (Sections.HasComment) {
    // The bytes 00 05 'H' 'i' 00 become "Hi". A section of fewer than two bytes has no length to
    // strip, and just one final NUL is removed.
    std::string comment = Sections.Comment;
    if (comment.size() > 1) comment.erase(0, 2);  // the length bytes
    if (!comment.empty() && comment.back() == '\0') comment.pop_back();
    c->Comment = FromBytes(comment);
  }
  // The container is kept only if some text is left, so after this call a null FContainer means no
  // metadata.
  if (!c->Exif.empty() || !c->IPTC.empty() || !c->Comment.empty()) FContainer = std::move(c);
}

// The old metadata goes before the extension is checked, so a false result leaves the object empty
// rather than with the data of an earlier file.
bool TExif::LoadExif(const std::string& Filename) {
  FContainer.Reset();
  try {
    const std::string ext = platform::UpperCaseAscii(platform::ExtractFileExt(Filename));
    if (ext != ".JPG" && ext != ".JPEG" && ext != ".JPE") return false;
    platform::TJPEGSections sections;
    if (!platform::ReadJPEGSectionsFromFile(Filename, sections)) return false;
    SetSections(sections);
  } catch (const Exception&) {
    FContainer.Reset();
    return false;
  }
  return FContainer.get() != nullptr;
}

Owned<TExif> TExif::CreateExif(const std::string& Filename) {
  Owned<TExif> exif(New<TExif>());
  if (!exif->LoadExif(Filename)) return Owned<TExif>();
  return exif;
}

// The three strings have no tags of their own; LoadFromKVFStream must read them in exactly this
// order.
bool TExif::SaveToKVFStream(IKVFStream* KVF) {
  try {
    KVF->BeginSubChunk(0);
    if (FContainer) {
      KVF->WriteString(FContainer->Exif);
      KVF->WriteString(FContainer->IPTC);
      KVF->WriteString(FContainer->Comment);
    }
    KVF->EndSubChunk();
    return true;
  } catch (const Exception&) {
    return false;
  }
}

bool TExif::LoadFromKVFStream(IKVFStream* KVF) {
  try {
    KVF->BeginReadSubChunk();
    if (!KVF->SubChunkEnd()) {
      if (!FContainer) FContainer.Reset(New<TExifContainer>());
      FContainer->Exif = KVF->ReadString();
      FContainer->IPTC = KVF->ReadString();
      FContainer->Comment = KVF->ReadString();
    }
    KVF->SkipSubChunk();
    return true;
  } catch (const Exception&) {
    return false;
  }
}

// Copies the strings, so the two objects never share a container. A null source, or one without a
// container, clears this object.
void TExif::Assign(const TExif* Source) {
  if (Source && Source->FContainer) {
    if (!FContainer) FContainer.Reset(New<TExifContainer>());
    FContainer->Assign(*Source->FContainer);
  } else {
    FContainer.Reset();
  }
}

// A container exists as soon as one segment does, so each test must also look at its own string.
bool TExif::HasExif() { return FContainer && !FContainer->Exif.empty(); }
bool TExif::HasIPTC() { return FContainer && !FContainer->IPTC.empty(); }
bool TExif::HasComment() { return FContainer && !FContainer->Comment.empty(); }
std::string TExif::GetComment() { return FContainer ? FContainer->Comment : std::string(); }
std::string TExif::RawExif() const { return FContainer ? ToBytes(FContainer->Exif) : std::string(); }
std::string TExif::RawIPTC() const { return FContainer ? ToBytes(FContainer->IPTC) : std::string(); }

// The common gate for EXIF queries. Data may be used only after true; missing EXIF, a failed parse
// and an exception all give false.
bool TExif::ParsedExif(platform::TExifData& Data) {
  if (!HasExif()) return false;
  try {
    return platform::ParseExif(RawExif(), Data);
  } catch (const Exception&) {
    return false;
  }
}

std::string TExif::GetEXIFTagValue(const std::string& Name) {
  platform::TExifData d;
  return ParsedExif(d) ? d.TagValue(Name) : std::string();
}

std::vector<std::string> TExif::GetEXIFTagNames() {
  std::vector<std::string> names;
  platform::TExifData d;
  if (ParsedExif(d))
    for (const auto& t : d.Tags) names.push_back(t.Description);
  return names;
}

std::string TExif::GetIPTCTagValue(const std::string& Name) {
  std::vector<platform::TExifTag> records;
  if (!HasIPTC() || !platform::ParseIptc(RawIPTC(), records)) return {};
  // The first match wins, so a repeated record yields only its first value. Descriptions match
  // too, which lets callers pass the strings from GetIPTCTagNames.
  for (const auto& r : records)
    if (r.Name == Name || r.Description == Name) return r.Value;
  return {};
}

std::vector<std::string> TExif::GetIPTCTagNames() {
  std::vector<std::string> names;
  std::vector<platform::TExifTag> records;
  if (HasIPTC() && platform::ParseIptc(RawIPTC(), records))
    for (const auto& r : records) names.push_back(r.Description);
  return names;
}

// The number at a fixed position of "yyyy:mm:dd hh:nn:ss": parts 0..5.
int32_t TExif::DatePart(int32_t Index) {
  // Index must be 0 to 5 and is not checked. For "2024:05:17 09:30:00", index 1 starts at 5 with
  // length 2 and gives 5.
  static constexpr int kStart[6] = {0, 5, 8, 11, 14, 17}, kLength[6] = {4, 2, 2, 2, 2, 2};
  platform::TExifData d;
  if (!ParsedExif(d)) return -1;
  const std::string& t = d.DateTimeOriginal;
  // The length is tested per part: a bare "2024:05:17" still gives year, month and day, while the
  // hour needs 13 characters and gives -1.
  if (t.size() < static_cast<std::size_t>(kStart[Index] + kLength[Index])) return -1;
  int32_t value = 0;
  for (int i = 0; i < kLength[Index]; ++i) {
    const char c = t[static_cast<std::size_t>(kStart[Index] + i)];
    if (c < '0' || c > '9') return -1;
    value = value * 10 + (c - '0');
  }
  return value;
}

int32_t TExif::Year() { return DatePart(0); }
int32_t TExif::Month() { return DatePart(1); }
int32_t TExif::Day() { return DatePart(2); }
int32_t TExif::Hour() { return DatePart(3); }
int32_t TExif::Minute() { return DatePart(4); }
int32_t TExif::Second() { return DatePart(5); }
std::string TExif::MonthString() { return Format("%.2d", Month()); }
std::string TExif::DayString() { return Format("%.2d", Day()); }
std::string TExif::HourString() { return Format("%.2d", Hour()); }
std::string TExif::MinuteString() { return Format("%.2d", Minute()); }
std::string TExif::SecondString() { return Format("%.2d", Second()); }

double TExif::Date() {
  const int32_t y = Year(), m = Month(), d = Day(), h = Hour(), n = Minute(), s = Second();
  static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // A missing part arrives as -1 and fails its range test here. The month must be checked before
  // the next line uses it as an index.
  if (y < 1 || m < 1 || m > 12 || d < 1 || h < 0 || h > 23 || n < 0 || n > 59 || s < 0 || s > 59) return -1.0;
  // 29 February passes for 2024 (28 + 1) but not for 2023.
  if (d > kDays[m - 1] + (m == 2 && IsLeap(y) ? 1 : 0)) return -1.0;
  return EncodeDateTime(y, m, d, h, n, s);
}

std::string TExif::DateString() {
  if (Date() < 0) return {};
  return Format("%.2d.%.2d.%.4d", Day(), Month(), Year());
}

std::string TExif::DateTimeString() {
  if (Date() < 0) return {};
  return DateString() + Format(" %.2d:%.2d:%.2d", Hour(), Minute(), Second());
}

std::string TExif::ExifComment() {
  platform::TExifData d;
  return ParsedExif(d) ? FromBytes(d.UserComment) : std::string();
}

std::vector<std::string> TExif::GetExifData() {
  std::vector<std::string> lines;
  platform::TExifData d;
  if (ParsedExif(d)) {
    if (!d.DateTimeOriginal.empty()) lines.push_back(LoadResString(SExifAufnahmedatum) + "\t" + d.DateTimeOriginal);
    if (const std::string camera = d.Camera(); !camera.empty())
      lines.push_back(LoadResString(SExifKamera) + "\t" + camera);
    if (d.Width != -1 || d.Height != -1) lines.push_back(LoadResString(SExifAufloesung) + Format("\t%dx%d", d.Width, d.Height));
    // -1 means that no flash state is known, and then there is no line; 1 reads as yes and other
    // values as no.
    if (d.FlashUsed != -1)
      lines.push_back(LoadResString(SExifBlitz) + "\t" + LoadResString(d.FlashUsed == 1 ? SExifJa : SExifNein));
    const std::pair<const ResourceString*, const char*> tags[] = {
        {&SExifBrennweite, "FocalLength"}, {&SExifBelichtungszeit, "ExposureTime"}, {&SExifAbstand, "SubjectDistance"}};
    for (const auto& [caption, tag] : tags) {
      const std::string v = d.TagValue(tag);
      if (!v.empty()) lines.push_back(LoadResString(*caption) + "\t" + v);
    }
    const std::string comment = FromBytes(d.UserComment);
    if (!comment.empty()) lines.push_back(LoadResString(SExifKommentar) + "\t" + comment);
  }
  // Stands outside the EXIF block so that a picture with just a JPEG comment still lists it;
  // HasComment guarantees a container.
  if (HasComment()) lines.push_back(LoadResString(SJPEGKommentar) + "\t" + FContainer->Comment);
  RemoveNuls(lines);
  return lines;
}

std::vector<std::string> TExif::GetExifDataLong() {
  std::vector<std::string> lines;
  platform::TExifData d;
  if (ParsedExif(d))
    for (const auto& t : d.Tags) lines.push_back(Format("%s\t%s", t.Description, FromBytes(t.Value)));
  if (HasComment()) lines.push_back(LoadResString(SJPEGKommentar) + "\t" + FContainer->Comment);
  std::vector<platform::TExifTag> records;
  if (HasIPTC() && platform::ParseIptc(RawIPTC(), records))
    for (const auto& r : records) lines.push_back(Format("%s\t%s", r.Description, FromBytes(r.Value)));
  RemoveNuls(lines);
  return lines;
}

bool TExif::WriteEXIFToJPEGStream(TStream& SrcJPEG, TStream& DstJPEG, int32_t Width, int32_t Height) {
  if (&SrcJPEG == &DstJPEG) return false;
  try {
    std::string exif = HasExif() ? RawExif() : std::string();
    if (!exif.empty()) {
      std::string sized;
      // If the size can't be set, the EXIF goes out unchanged instead of failing the whole write.
      if (platform::SetExifPixelSize(exif, Width, Height, sized)) exif = std::move(sized);
    }
    return WriteJPEGWithSegments(SrcJPEG, DstJPEG, exif, HasIPTC() ? RawIPTC() : std::string());
  } catch (const Exception&) {
    return false;
  }
}

bool WriteJPEGWithSegments(TStream& SrcJPEG, TStream& DstJPEG, const std::string& RawExif, const std::string& RawIPTC) {
  if (&SrcJPEG == &DstJPEG) return false;
  try {
    static constexpr uint8_t kSOI[2] = {0xFF, 0xD8};
    static constexpr uint8_t kJFIF[18] = {0xFF, 0xE0, 0x00, 0x10, 'J', 'F', 'I', 'F', 0x00, 0x01,
                                          0x02, 0x01, 0x01, 0x2C, 0x01, 0x2C, 0x00, 0x00};
    DstJPEG.WriteBuffer(kSOI, 2);
    // Raw already begins with its two length bytes, so only the marker is put in front and the
    // length is not recomputed.
    auto segment = [&](uint8_t Marker, const std::string& Raw) {
      const uint8_t m[2] = {0xFF, Marker};
      DstJPEG.WriteBuffer(m, 2);
      DstJPEG.WriteBuffer(Raw.data(), static_cast<int32_t>(Raw.size()));
    };
    if (!RawExif.empty()) segment(0xE1, RawExif);
    else DstJPEG.WriteBuffer(kJFIF, sizeof kJFIF);
    if (!RawIPTC.empty()) segment(0xED, RawIPTC);
    // The source's leading APP0, then at most one APP1, APP13 and COM in this order, are dropped.
    SrcJPEG.SetPosition(2);
    // The length is big-endian and counts its own two bytes but not the marker. At position 2 with
    // length bytes 00 10, the next segment starts at 2 + 2 + 16 = 20. Another marker, or fewer
    // than four bytes, restores the position for the next try.
    auto skip = [&](uint8_t Marker) {
      const int64_t at = SrcJPEG.GetPosition();
      uint8_t head[4];
      if (SrcJPEG.Read(head, 4) == 4 && head[0] == 0xFF && head[1] == Marker) {
        SrcJPEG.SetPosition(at + 2 + (int64_t{head[2]} << 8 | head[3]));
        return;
      }
      SrcJPEG.SetPosition(at);
    };
    for (uint8_t marker : {uint8_t{0xE0}, uint8_t{0xE1}, uint8_t{0xED}, uint8_t{0xFE}}) skip(marker);
    uint8_t buf[65536];
    for (;;) {
      const int32_t n = SrcJPEG.Read(buf, sizeof buf);
      if (n <= 0) break;
      DstJPEG.WriteBuffer(buf, n);
    }
    return true;
  } catch (const Exception&) {
    // Bytes written before the failure remain in DstJPEG, so the caller must discard them.
    return false;
  }
}

}  // namespace qb
