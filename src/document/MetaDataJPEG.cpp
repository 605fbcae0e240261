/*
 * Turns the raw EXIF, IPTC and comment sections of a JPEG file into metadata containers and, on
 * demand, into captioned tag lists. Bytes arrive by three routes: the creator's single read of a
 * file, a container's own load, or a document stream. Each sets the bytes and a status, while the
 * parse methods later build the lists from those bytes through the registered reader. Container
 * state is changed with the container's lock held; the display formats for dates and times are
 * process-wide and have a mutex of their own.
 */
#include "document/MetaDataJPEG.h"

#include <mutex>

#include "core/Format.h"
#include "core/InterfaceFactory.h"
#include "core/PluginInterfaceFactory.h"
#include "core/ScopeGuard.h"
#include "core/TextCodec.h"
#include "platform/FilePaths.h"

namespace qb {

namespace {

// Guards both format strings below. It is not recursive, so code holding it must not call another
// function that takes it.
std::mutex gFormatLock;
std::string gShortDate = "dd.MM.yyyy";
std::string gLongTime = "HH:mm:ss";

// Fills up with zeros on the left and never cuts: 5 at width 2 gives "05", 12345 at width 4 stays
// "12345".
std::string Pad(int32_t v, int width) {
  std::string s = std::to_string(v);
  while (static_cast<int>(s.size()) < width) s.insert(s.begin(), '0');
  return s;
}

// Scans left to right and replaces whole tokens only. Case matters: MM is the month, mm the
// minute. With "dd.MM.yyyy", 17 May 2024 gives "17.05.2024"; a lone "d" is copied as it stands.
std::string ApplyFormat(const std::string& Format, int32_t y, int32_t mo, int32_t d, int32_t h, int32_t mi,
                        int32_t s) {
  std::string out;
  for (std::size_t i = 0; i < Format.size();) {
    auto token = [&](std::string_view t) { return Format.compare(i, t.size(), t) == 0; };
    if (token("yyyy")) out += Pad(y, 4), i += 4;
    else if (token("MM")) out += Pad(mo, 2), i += 2;
    else if (token("dd")) out += Pad(d, 2), i += 2;
    else if (token("HH")) out += Pad(h, 2), i += 2;
    else if (token("mm")) out += Pad(mi, 2), i += 2;
    else if (token("ss")) out += Pad(s, 2), i += 2;
    else out += Format[i++];
  }
  return out;
}

// Digits of Text at 1-based positions From..To as a number; 0 when that is no number.
int32_t Part(std::string_view Text, std::size_t From, std::size_t To) {
  // A text too short for the field counts as 0, just like a non-digit, so the caller cannot tell a
  // missing field from a real zero.
  if (Text.size() < To) return 0;
  int32_t v = 0;
  for (std::size_t i = From - 1; i < To; ++i) {
    const char c = Text[i];
    if (c < '0' || c > '9') return 0;
    v = v * 10 + (c - '0');
  }
  return v;
}

// 2024 and 2000 are leap years, 1900 is not.
bool LeapYear(int32_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }

// Text decoded as UTF-8 when it is valid UTF-8, else as ANSI.
std::string Decoded(const std::string& s) { return Utf8Repair(s) == s ? s : AnsiToUtf8(s); }

// Pairs an identity with a way to make the container class that bears it. The creator object is
// what gets registered; each CreateInterface call makes a new, empty T.
template <class T>
class TContainerCreator : public Implements<TInterfacedObject, IInterfaceIdent, ICreator> {
 public:
  explicit TContainerCreator(Guid Ident) : FIdent(Ident) {}
  Guid InterfaceIdent() override { return FIdent; }
  Ref<IInterface> CreateInterface() override { return Ref<IInterface>(static_cast<IMetaDataContainer*>(New<T>())); }

 private:
  Guid FIdent;
};

}  // namespace

// Names must match exactly, including case.
std::string TExifData::TagValue(std::string_view Name) const {
  for (const TExifTag& t : Tags)
    if (t.Name == Name) return t.Value;
  return {};
}

std::string TExifData::Camera() const {
  // At least one part is empty here, so joining them yields the other part alone, or nothing.
  if (CameraMake.empty() || CameraModel.empty()) return CameraMake + CameraModel;
  return CameraMake + " (" + CameraModel + ")";
}

// Asks the factory on every call and keeps nothing, so callers must check for nil each time.
Ref<IExifReader> GetExifReader() {
  Ref<IInterfaceFactory> f = GetInterfaceFactory();
  return f ? Query<IExifReader>(f->TryCreateInterface(IExifReader::IID, 0)) : nullptr;
}

// Affects later formatting only: tag lists already parsed keep the capture date text they were
// built with.
void SetShortDateFormat(const std::string& Format) {
  std::lock_guard g(gFormatLock);
  gShortDate = Format;
}

void SetLongTimeFormat(const std::string& Format) {
  std::lock_guard g(gFormatLock);
  gLongTime = Format;
}

// The time fields are passed as 0, so a time token in the short date format would show "00" here.
std::string FormatShortDate(int32_t Year, int32_t Month, int32_t Day) {
  std::lock_guard g(gFormatLock);
  return ApplyFormat(gShortDate, Year, Month, Day, 0, 0, 0);
}

std::string FormatLongTime(int32_t Hour, int32_t Minute, int32_t Second) {
  std::lock_guard g(gFormatLock);
  return ApplyFormat(gLongTime, 0, 0, 0, Hour, Minute, Second);
}

// Reads fixed positions and ignores the separators: "2024:05:17 14:30:00" gives 2024, 5, 17, 14,
// 30, 0. Unreadable time fields become 0, so "2024:05:17" alone is accepted as midnight, whereas
// an unreadable year, month or day is rejected. Except for an empty text, the outputs are written
// even when the answer is false.
bool ParseExifDateTime(std::string_view Text, int32_t& Year, int32_t& Month, int32_t& Day, int32_t& Hour,
                       int32_t& Minute, int32_t& Second) {
  if (Text.empty()) return false;
  Year = Part(Text, 1, 4);
  Month = Part(Text, 6, 7);
  Day = Part(Text, 9, 10);
  Hour = Part(Text, 12, 13);
  Minute = Part(Text, 15, 16);
  Second = Part(Text, 18, 19);
  static constexpr int32_t kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  // The month must be checked before it is used as an index into kDays.
  if (Year < 1 || Month < 1 || Month > 12 || Day < 1) return false;
  const int32_t days = kDays[Month - 1] + (Month == 2 && LeapYear(Year) ? 1 : 0);
  return Day <= days && Hour < 24 && Minute < 60 && Second < 60;
}

std::string FormatExifDateTime(std::string_view Text) {
  int32_t y, mo, d, h, mi, s;
  if (!ParseExifDateTime(Text, y, mo, d, h, mi, s)) return {};
  // One lock spans both formats, so a change on another thread cannot fall between date and time.
  // Calling FormatShortDate and FormatLongTime here instead would take the mutex a second time and
  // deadlock.
  std::lock_guard g(gFormatLock);
  return ApplyFormat(gShortDate, y, mo, d, h, mi, s) + " " + ApplyFormat(gLongTime, y, mo, d, h, mi, s);
}

std::string OrientationText(std::string_view Value) {
  std::string v(Value);
  // The degree sign is two bytes in UTF-8, so both are cut: "Rotated 180°" is compared as "Rotated
  // 180".
  if (v.size() >= 2 && v.compare(v.size() - 2, 2, "\xC2\xB0") == 0) v.resize(v.size() - 2);  // "°"
  if (v == "Normal" || v == "1") return LoadResString(SMetaLandscape);
  if (v == "Clockwise 90" || v == "8") return LoadResString(SMetaPortraitCW);
  if (v == "CounterClockwise 90" || v == "6") return LoadResString(SMetaPortraitCCW);
  if (v == "Rotated 180" || v == "3") return LoadResString(SMetaRotated180);
  return {};
}

// ---- TJPEGSectionContainer ----

bool TJPEGSectionContainer::SaveToStream(IKVFStream* Stream) {
  std::lock_guard g(FLock);
  try {
    // The status byte is written in every case, but the sub-chunk only for mdsOk. LoadFromStream
    // decides by that byte whether to expect a sub-chunk, so the two must change together.
    Stream->WriteByte(FStatus);
    if (FStatus == mdsOk) {
      Stream->BeginSubChunk(0);
      Stream->WriteAnsiString(FData);
      Stream->EndSubChunk();
    }
    return true;
  } catch (const Exception&) {
    return false;
  }
}

bool TJPEGSectionContainer::LoadFromStream(IKVFStream* Stream) {
  std::lock_guard g(FLock);
  try {
    const uint8_t s = Stream->ReadByte();
    // A byte above mdsFailed is no known status and is read as mdsFailed, so no sub-chunk is
    // expected after it.
    FStatus = s <= mdsFailed ? static_cast<TMetaDataStatus>(s) : mdsFailed;
    // Drops lists parsed from the earlier bytes.
    FMetaDataTagLists = nullptr;
    if (FStatus == mdsOk) {
      Stream->BeginReadSubChunk();
      // Runs on every way out, including an exception from the read, so a sub-chunk once begun is
      // also left.
      auto skipChunk = Finally([&] { Stream->SkipSubChunk(); });
      FData = Stream->ReadAnsiString();
    }
    return true;
  } catch (const Exception&) {
    return false;
  }
}

bool TJPEGSectionContainer::DoLoad(const std::string& Filename) {
  TMetaDataContainer::DoLoad(Filename);
  TJPEGSections sections;
  Ref<IExifReader> reader = GetExifReader();
  if (reader) {
    try {
      // A reader may have filled some sections before failing; starting again from an empty set
      // keeps partial results out.
      if (!reader->ReadSections(Filename, sections)) sections = TJPEGSections{};
    } catch (const Exception&) {
      sections = TJPEGSections{};
    }
  }
  // Also called without a reader or after a failed read, then with no section flagged. The status
  // returned below is the one TakeSection leaves.
  TakeSection(sections);
  return FStatus == mdsOk;
}

// The caller must hold the lock. Bytes, status and lists change together, so no list outlives the
// bytes it came from; empty data means mdsFailed.
void TJPEGSectionContainer::SetRaw(const std::string& Data) {
  FData = Data;
  FStatus = Data.empty() ? mdsFailed : mdsOk;
  FMetaDataTagLists = nullptr;
}

// ---- EXIF ----

void TExifMetaDataContainer::SetEXIFData(const std::string& Data) {
  std::lock_guard g(FLock);
  SetRaw(Data);
}

void TExifMetaDataContainer::TakeSection(const TJPEGSections& Sections) {
  SetRaw(Sections.HasExif ? Sections.Exif : std::string());
}

// Builds two lists: a prepared one with translated captions and formatted values, then "Exif" with
// every tag the reader gave. Each early return leaves FMetaDataTagLists as it was.
void TExifMetaDataContainer::ParseMetaData() {
  Ref<IExifReader> reader = GetExifReader();
  if (!reader || FData.empty()) return;
  TExifData exif;
  try {
    if (!reader->ParseExif(FData, exif)) return;
  } catch (const Exception&) {
    return;  // a damaged section gives no tag lists; its bytes stay
  }
  if (exif.Tags.empty()) return;
  Ref<IInterfaceList<>> lists = NewPlainInterfaceList();
  auto* prepared = New<TMetaDataTagList>();
  lists->Add(static_cast<IMetaDataTagList*>(prepared));
  prepared->SetName("Exif - " + LoadResString(SMetaPrepared));
  // Leaves out a line whose value is empty, so the calls below need not test for missing tags.
  auto add = [&](const ResourceString& Name, const std::string& Value) {
    if (!Value.empty()) prepared->Add(LoadResString(Name), Value);
  };
  add(SMetaCaptureDate, FormatExifDateTime(exif.TagValue("DateTimeOriginal")));
  add(SMetaCamera, exif.Camera());
  // A section without the picture's size (many programs write none) has no line, not "0x0".
  if (exif.Width > 0 && exif.Height > 0) add(SMetaResolution, Format("%dx%d", exif.Width, exif.Height));
  add(SMetaFlash, LoadResString(exif.FlashUsed == 1 ? SMetaYes : SMetaNo));
  add(SMetaFocalLength, exif.TagValue("FocalLength"));
  const std::string iso = exif.TagValue("ISOSpeedRatings");
  std::string exposure = exif.TagValue("ExposureTime");
  if (!iso.empty()) exposure += Format(" (%s %s)", LoadResString(SMetaISO), iso);
  add(SMetaExposure, exposure);
  if (!iso.empty()) add(SMetaSensitivity, "ISO " + iso);
  add(SMetaDistance, exif.TagValue("Distance"));
  add(SMetaOrientation, OrientationText(exif.TagValue("Orientation")));
  add(SMetaExifComment, exif.UserComment);
  auto* all = New<TMetaDataTagList>();
  lists->Add(static_cast<IMetaDataTagList*>(all));
  // DoResolveTagValue tests for this same category name.
  all->SetName("Exif");
  for (const TExifTag& t : exif.Tags) all->Add(t.Name, t.Description, Decoded(t.Value));
  // Set only once both lists are filled, so an exception while building leaves no half-made
  // result.
  FMetaDataTagLists = lists;
  FThumbnail = exif.Thumbnail;
  FDateTimeOriginal = exif.DateTimeOriginal;
}

// A value found through the tag lists wins. The fallbacks come from fields that ParseMetaData
// fills: the date is formatted for display, while the thumbnail is returned as raw bytes in the
// string.
std::string TExifMetaDataContainer::DoResolveTagValue(const std::string& Category, const std::string& Name) {
  std::string v = TJPEGSectionContainer::DoResolveTagValue(Category, Name);
  if (Category != "Exif" || !v.empty()) return v;
  if (Name == "DateTimeOriginal") {
    try {
      return FDateTimeOriginal.empty() ? std::string() : FormatExifDateTime(FDateTimeOriginal);
    } catch (const Exception&) {
      return {};
    }
  }
  if (Name == "Thumbnail") return FThumbnail;
  return v;
}

// ---- IPTC ----

void TIPTCMetaDataContainer::SetIPTCData(const std::string& Data) {
  std::lock_guard g(FLock);
  SetRaw(Data);
}

void TIPTCMetaDataContainer::TakeSection(const TJPEGSections& Sections) {
  SetRaw(Sections.HasIptc ? Sections.Iptc : std::string());
}

// Works like the EXIF parse, but yields a single list with no prepared one beside it.
void TIPTCMetaDataContainer::ParseMetaData() {
  Ref<IExifReader> reader = GetExifReader();
  if (!reader || FData.empty()) return;
  std::vector<TExifTag> records;
  try {
    if (!reader->ParseIptc(FData, records)) return;
  } catch (const Exception&) {
    return;
  }
  if (records.empty()) return;
  auto* list = New<TMetaDataTagList>();
  FMetaDataTagLists = NewPlainInterfaceList();
  FMetaDataTagLists->Add(static_cast<IMetaDataTagList*>(list));
  list->SetName("IPTC");
  for (const TExifTag& r : records) list->Add(r.Name, r.Description, Decoded(r.Value));
}

// ---- comment ----

void TJPEGCommentMetaDataContainer::SetCommentData(const std::string& Data) {
  std::lock_guard g(FLock);
  std::string d = Data;
  // With two length bytes, "Hello" and a final zero, 8 bytes become the 5 of the text. Data of a
  // single byte skips this cut, and at most one final zero is removed.
  if (d.size() > 1) d.erase(0, 2);
  if (!d.empty() && d.back() == '\0') d.pop_back();
  FData = d;
  FStatus = Data.empty() ? mdsFailed : mdsOk;
  FMetaDataTagLists = nullptr;
}

void TJPEGCommentMetaDataContainer::TakeSection(const TJPEGSections& Sections) {
  if (Sections.HasComment) {
    FData = Sections.Comment;
    FStatus = FData.empty() ? mdsFailed : mdsOk;
  } else if (FStatus == mdsNotLoaded) {
    FStatus = FData.empty() ? mdsFailed : mdsOk;
  }
}

// Needs no reader, since the section is plain text; it is taken as ANSI.
void TJPEGCommentMetaDataContainer::ParseMetaData() {
  if (FData.empty()) return;
  auto* list = New<TMetaDataTagList>();
  FMetaDataTagLists = NewPlainInterfaceList();
  FMetaDataTagLists->Add(static_cast<IMetaDataTagList*>(list));
  list->SetName("JPEG");
  list->Add(LoadResString(SMetaComment), AnsiToUtf8(FData));
}

// ---- the creator ----

bool TJPEGMetaDataCreator::SupportsFile(const std::string& Filename) {
  std::string ext = platform::ExtractFileExt(Filename);
  // Lowers ASCII letters only, independent of the locale, so ".JPG" matches.
  for (char& c : ext)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return ext == ".jpg" || ext == ".jpeg" || ext == ".jpe";
}

// Reads the file once for all three containers, whereas a container's own DoLoad reads it again
// for itself. An exception from the reader is not caught here and reaches the caller.
void TJPEGMetaDataCreator::Load(const std::string& Filename, IInterfaceList<>* Containers) {
  Ref<IExifReader> reader = GetExifReader();
  if (!reader || !Containers) return;
  TJPEGSections s;
  if (!reader->ReadSections(Filename, s)) return;
  // The flag alone is not enough: a section that is present but empty would give a container with
  // status mdsFailed.
  if (s.HasExif && !s.Exif.empty()) {
    auto* c = New<TExifMetaDataContainer>();
    Containers->Add(static_cast<IMetaDataContainer*>(c));
    c->SetEXIFData(s.Exif);
  }
  if (s.HasIptc && !s.Iptc.empty()) {
    auto* c = New<TIPTCMetaDataContainer>();
    Containers->Add(static_cast<IMetaDataContainer*>(c));
    c->SetIPTCData(s.Iptc);
  }
  if (s.HasComment && !s.Comment.empty()) {
    auto* c = New<TJPEGCommentMetaDataContainer>();
    Containers->Add(static_cast<IMetaDataContainer*>(c));
    c->SetCommentData(s.Comment);
  }
}

// Gives an EXIF container with no data and the status mdsNotLoaded.
Ref<IMetaDataContainer> TJPEGMetaDataCreator::CreateContainer() {
  return Ref<IMetaDataContainer>(static_cast<IMetaDataContainer*>(New<TExifMetaDataContainer>()));
}

Ref<IInterface> TJPEGMetaDataCreator::CreateInterface() {
  return Ref<IInterface>(static_cast<IMetaDataCreator*>(New<TJPEGMetaDataCreator>()));
}

// Does nothing without a plug-in factory, so that factory must exist before this is called.
void RegisterJPEGMetaData() {
  Ref<IPluginInterfaceFactory> f = GetPluginInterfaceFactory();
  if (!f) return;
  Ref<ICreator> creator(static_cast<ICreator*>(New<TJPEGMetaDataCreator>()));
  f->RegisterOnDemand(IMetaDataCreator::IID, creator.get(), HInstance(), nullptr);
  // The singleton is the small creator object, not a container; containers are still made anew per
  // request.
  auto single = [&](ICreator* c) { f->RegisterSingleton(IInterfaceIdent::IID, c, HInstance()); };
  // Each identity must equal what the class's own InterfaceIdent answers, or a stored identity
  // would lead to the wrong class.
  Ref<ICreator> a(static_cast<ICreator*>(New<TContainerCreator<TExifMetaDataContainer>>(EXIF_CONTAINER_IDENT)));
  Ref<ICreator> b(static_cast<ICreator*>(New<TContainerCreator<TIPTCMetaDataContainer>>(IPTC_CONTAINER_IDENT)));
  Ref<ICreator> c(static_cast<ICreator*>(New<TContainerCreator<TJPEGCommentMetaDataContainer>>(COMMENT_CONTAINER_IDENT)));
  single(a.get());
  single(b.get());
  single(c.get());
}

}  // namespace qb
