/*
 * Computes the values of named variables that can stand inside slideshow texts. AddNames lists the
 * names a variable answers to, and DoGetValue writes the result to Value after looking up the
 * interface it needs in the information list passed in. When that interface is missing, some
 * variables set an empty string and others leave Value as the caller passed it, so callers should
 * start with an empty one. The variable code keeps no state between calls except a per-thread
 * depth counter, which stops a text from expanding itself. At start-up InitVariables queues
 * RegisterFromFactory, which later creates the variables and hands them to the registry.
 */
#include "document/SlideShowObjectVariables.h"

#include <sys/stat.h>

#include <ctime>

#include "core/AfterInitialization.h"
#include "core/InterfaceFactory.h"
#include "core/ScopeGuard.h"
#include "core/TextHelpers.h"
#include "document/DocumentIntf.h"
#include "document/MetaData.h"
#include "document/MetaDataJPEG.h"
#include "document/PlayableSlideShowObject.h"
#include "platform/ExifReader.h"
#include "platform/FilePaths.h"
#include "streams/files/Filenames.h"
#include "streams/tree/TreeImplement.h"

namespace qb {

namespace {

// Characters From..To (1-based, clamped) of S.
std::string Chars(const std::string& S, std::size_t From, std::size_t To) {
  // substr throws when its start lies beyond the end of the string, so a text that is too short is
  // answered here with "". A To beyond the end needs no test because substr stops at the end. From
  // must be at least 1, since From - 1 is unsigned and would wrap at 0.
  if (S.size() < From) return {};
  return S.substr(From - 1, To - From + 1);
}

void AddAll(TStringList& Names, std::initializer_list<const char*> List) {
  for (const char* n : List) Names.Add(n);
}

// The metadata of the information list when it holds any; nil otherwise.
Ref<IMetaData> MetaDataOf(IVariableInfo* Info) {
  // A missing interface and metadata without content both end as nullptr, so callers need just one
  // test. The order matters: meta may be dereferenced only after FindInfo has succeeded.
  Ref<IMetaData> meta;
  if (!TVariable::FindInfo(Info, meta) || !meta->HasMetaData()) return nullptr;
  return meta;
}

// Characters From..To of the resolved capture date-time, or "" without metadata.
std::string CapturePart(IVariableInfo* Info, std::size_t From, std::size_t To) {
  // The positions passed in rely on the EXIF layout "YYYY:MM:DD HH:MM:SS". The text is cut without
  // being parsed, so a value in another layout yields whatever characters stand at those places.
  Ref<IMetaData> meta = MetaDataOf(Info);
  if (!meta) return {};
  return Chars(meta->ResolveTagValue("Exif", "DateTimeOriginal"), From, To);
}

// The capture date-time from the "DateTimeOriginal" tag; false when absent or invalid.
bool CaptureDateTime(IVariableInfo* Info, int32_t (&Parts)[6]) {
  Ref<IMetaData> meta = MetaDataOf(Info);
  if (!meta) return false;
  const std::string text = meta->GetTagValue("Exif", "DateTimeOriginal");
  // Parts is filled in the order year, month, day, hour, minute, second, and may be read only when
  // the result is true.
  return !text.empty() && ParseExifDateTime(text, Parts[0], Parts[1], Parts[2], Parts[3], Parts[4], Parts[5]);
}

// The name of Table equal to Name without regard to case; Name itself when none is.
std::string TableName(const std::vector<std::string>& Table, const std::string& Name) {
  // Variable names can arrive in any case, so the lookup that follows gets the spelling of the
  // table. The first match wins.
  for (const std::string& t : Table)
    if (SameText(t, Name)) return t;
  return Name;
}

// localtime_r writes into the caller's own buffer. Plain localtime shares one static result, which
// another thread could overwrite before it is read.
std::tm LocalTime(std::time_t T) {
  std::tm tm{};
  localtime_r(&T, &tm);
  return tm;
}

// Without a filename in the list the result is "", which the file variables pass on to the path
// functions or, for the file date, test for.
std::string FilenameOf(IVariableInfo* Info) {
  Ref<IFilename> file;
  return TVariable::FindInfo(Info, file) ? file->GetFilename() : std::string();
}

// The result of FindInfo is dropped because callers test the returned reference itself.
Ref<IDocumentInfo> DocumentInfoOf(IVariableInfo* Info) {
  Ref<IDocumentInfo> info;
  TVariable::FindInfo(Info, info);
  return info;
}

// Set while this thread computes a text variable's value: a "text" variable met inside that
// value is left as written, so a text that names itself cannot recurse without end.
thread_local int gTextExpansionDepth = 0;

template <class T>
void Register(IVariableList* List) {
  // This reference ends with the function, so afterwards the variable lives only through a
  // reference the list holds.
  Ref<IVariable> v(static_cast<IVariable*>(New<T>()));
  List->RegisterVariable(v.get());
}

}  // namespace

// Extends the list of TVariable instead of building a new one, so requirements set there stay in
// force.
#define QB_REQUIRES(Name, Intf)                                \
  Ref<IGUIDList> Name::RequiredInterfaces() {                  \
    Ref<IGUIDList> list = TVariable::RequiredInterfaces();     \
    list->Add(Intf::IID);                                      \
    return list;                                               \
  }
// Variables derived from these bases inherit the requirement. The current date and time need no
// interface, and the application variables have a fallback, so neither group is listed here.
QB_REQUIRES(TITextVariableBase, IText)
QB_REQUIRES(TIKeywordsVariableBase, IKeywords)
QB_REQUIRES(TTreeItemPathVariableBase, ITreeItem)
QB_REQUIRES(TExifVariable, IMetaData)
QB_REQUIRES(TMetaDataVariable, IMetaData)
QB_REQUIRES(TIFilenameVariable, IFilename)
QB_REQUIRES(TIDocumentMetaDataVariable, IDocumentInfo)
#undef QB_REQUIRES

#define QB_NAMES(Name, ...) \
  void Name::AddNames(TStringList& Names) { AddAll(Names, {__VA_ARGS__}); }

// ---- text and position ----

QB_NAMES(TITextVariable, "text")
bool TITextVariable::CanGetValue(const std::string& Name, IVariableInfo* Info) {
  // The counter belongs to the thread, not to the instance, so during an expansion every "text"
  // variable is refused, whichever object it is asked for. Example: a text that contains its own
  // "text" variable passes at depth 0, DoGetValue raises the depth to 1, and the inner request
  // gets false.
  return gTextExpansionDepth == 0 && TITextVariableBase::CanGetValue(Name, Info);
}
void TITextVariable::DoGetValue(const std::string&, IVariableInfo* Info, std::string& Value) {
  Ref<IText> text;
  if (!FindInfo(Info, text)) return;
  Value = text->GetText();
  // Without a registry the unexpanded text remains as the value.
  if (Ref<IVariableList> list = GetVariableList()) {
    ++gTextExpansionDepth;
    // Restores the depth on every way out, including an exception from ReplaceVariables. A depth
    // left above 0 would disable "text" variables on this thread for good.
    auto leaveDepth = Finally([&] { --gTextExpansionDepth; });
    // Passes on the same Info, so variables inside the text are resolved for the same object as
    // the text itself.
    Value = ReplaceVariables(list.get(), Value, Info, true);
  }
}

QB_NAMES(TIKeywordsVariable, "keywords", "stichworte")
void TIKeywordsVariable::DoGetValue(const std::string&, IVariableInfo* Info, std::string& Value) {
  Ref<IKeywords> keywords;
  if (FindInfo(Info, keywords)) Value = keywords->GetKeywords();
}

QB_NAMES(TTreeItemPathVariable, "position")
void TTreeItemPathVariable::DoGetValue(const std::string&, IVariableInfo* Info, std::string& Value) {
  Ref<ITreeItem> item;
  Ref<IComponentPositionProvider> provider;
  // A position provider takes precedence over a tree item in the list. If the provider returns no
  // item, the list is not searched again and the value is empty.
  if (FindInfo(Info, provider)) item = provider->GetPositionItem();
  else FindInfo(Info, item);
  Value = item ? TTreeImplement::Path(item.get()) : std::string();
}

// ---- EXIF ----

QB_NAMES(TExifCaptureYearVariable, "captureyear", "aufnahmejahr")
void TExifCaptureYearVariable::DoGetValue(const std::string&, IVariableInfo* Info, std::string& Value) {
  // For "2021:05:09 14:03:07" the ranges of the six part variables give "2021", "05", "09", "14",
  // "03" and "07". They are pieces of text, so leading zeros stay.
  Value = CapturePart(Info, 1, 4);
}
QB_NAMES(TExifCaptureMonthVariable, "capturemonth", "aufnahmemonat")
void TExifCaptureMonthVariable::DoGetValue(const std::string&, IVariableInfo* Info, std::string& Value) {
  // Starts at 6 because character 5 is the colon after the year.
  Value = CapturePart(Info, 6, 7);
}
QB_NAMES(TExifCaptureDayVariable, "captureday", "aufnahmetag")
void TExifCaptureDayVariable::DoGetValue(const std::string&, IVariableInfo* Info, std::string& Value) {
  Value = CapturePart(Info, 9, 10);
}
QB_NAMES(TExifCaptureHourVariable, "capturehour", "aufnahmestunde")
void TExifCaptureHourVariable::DoGetValue(const std::string&, IVariableInfo* Info, std::string& Value) {
  // Starts at 12 because character 11 separates date and time.
  Value = CapturePart(Info, 12, 13);
}
QB_NAMES(TExifCaptureMinuteVariable, "captureminute", "aufnahmeminute")
void TExifCaptureMinuteVariable::DoGetValue(const std::string&, IVariableInfo* Info, std::string& Value) {
  Value = CapturePart(Info, 15, 16);
}
QB_NAMES(TExifCaptureSecondVariable, "capturesecond", "aufnahmesekunde")
void TExifCaptureSecondVariable::DoGetValue(const std::string&, IVariableInfo* Info, std::string& Value) {
  // A text without seconds, such as "2021:05:09 14:03" with 16 characters, is shorter than 18 and
  // gives "".
  Value = CapturePart(Info, 18, 19);
}
QB_NAMES(TExifCaptureDateVariable, "capturedate", "aufnahmedatum")
void TExifCaptureDateVariable::DoGetValue(const std::string&, IVariableInfo* Info, std::string& Value) {
  int32_t p[6];
  // p is uninitialized until CaptureDateTime succeeds. The conditional expression evaluates the
  // formatting only in that case.
  Value = CaptureDateTime(Info, p) ? FormatShortDate(p[0], p[1], p[2]) : std::string();
}
QB_NAMES(TExifCaptureTimeVariable, "capturetime", "aufnahmeuhrzeit")
void TExifCaptureTimeVariable::DoGetValue(const std::string&, IVariableInfo* Info, std::string& Value) {
  int32_t p[6];
  // Uses the last three of the six parts; the date must still parse, as both come from one text.
  Value = CaptureDateTime(Info, p) ? FormatLongTime(p[3], p[4], p[5]) : std::string();
}
QB_NAMES(TExifCommentVariable, "exifcomment", "exifkommentar")
void TExifCommentVariable::DoGetValue(const std::string&, IVariableInfo* Info, std::string& Value) {
  Ref<IMetaData> meta = MetaDataOf(Info);
  if (!meta) return;
  Value = meta->GetTagValue("Exif", "Comments");
  // "UserComment" is only a fallback for when "Comments" is absent or empty.
  if (Value.empty()) Value = meta->GetTagValue("Exif", "UserComment");
}

// One instance answers for the whole tag table, so a tag added to the table becomes a variable
// without a change here.
void TAllEXIFVariable::AddNames(TStringList& Names) {
  for (const std::string& tag : platform::ExifTagNames()) Names.Add("EXIF" + tag);
}
void TAllEXIFVariable::DoGetValue(const std::string& Name, IVariableInfo* Info, std::string& Value) {
  Ref<IMetaData> meta = MetaDataOf(Info);
  // The prefix "EXIF" takes four characters. A name no longer than that holds no tag, and
  // substr(4) would throw on a shorter one.
  if (!meta || Name.size() <= 4) return;
  // If the table holds "FNumber", the name "exiffnumber" is cut to "fnumber" and looked up as
  // "FNumber". A tag not in the table is looked up as written.
  Value = meta->GetTagValue("Exif", TableName(platform::ExifTagNames(), Name.substr(4)));
}

QB_NAMES(TImageCommentVariable, "comment", "kommentar")
void TImageCommentVariable::DoGetValue(const std::string&, IVariableInfo* Info, std::string& Value) {
  Ref<IMetaData> meta = MetaDataOf(Info);
  if (!meta) return;
  // Drops control characters, line breaks included, without a replacement: "one\r\ntwo" becomes
  // "onetwo". The cast is needed where char is signed, since bytes from 0x80 up would be negative
  // there and be dropped too. "Kommentar" is a lookup key, not display text, so it must not be
  // translated.
  for (char c : meta->GetTagValue("JPEG", "Kommentar"))
    if (static_cast<unsigned char>(c) >= 0x20) Value += c;
}

void TAllIPTCVariable::AddNames(TStringList& Names) {
  for (const std::string& tag : platform::IptcTagNames()) Names.Add("IPTC" + tag);
}
void TAllIPTCVariable::DoGetValue(const std::string& Name, IVariableInfo* Info, std::string& Value) {
  Ref<IMetaData> meta = MetaDataOf(Info);
  // As with the EXIF names, "IPTC" takes four characters and something must follow it.
  if (!meta || Name.size() <= 4) return;
  Value = meta->GetTagValue("IPTC", TableName(platform::IptcTagNames(), Name.substr(4)));
}

// ---- date and time ----

QB_NAMES(TCurrentDateVariable, "date", "datum")
void TCurrentDateVariable::DoGetValue(const std::string&, IVariableInfo*, std::string& Value) {
  const std::tm tm = LocalTime(std::time(nullptr));
  // tm_year counts from 1900 and tm_mon from 0, so March 2024 arrives as 124 and 2 and is passed
  // on as 2024 and 3.
  Value = FormatShortDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}
QB_NAMES(TCurrentTimeVariable, "time", "uhrzeit")
void TCurrentTimeVariable::DoGetValue(const std::string&, IVariableInfo*, std::string& Value) {
  const std::tm tm = LocalTime(std::time(nullptr));
  Value = FormatLongTime(tm.tm_hour, tm.tm_min, tm.tm_sec);
}

// ---- file ----

QB_NAMES(TFilenameVariable, "filename", "dateiname")
void TFilenameVariable::DoGetValue(const std::string&, IVariableInfo* Info, std::string& Value) {
  Value = platform::ExtractFileName(FilenameOf(Info));
}
QB_NAMES(TFileExtensionVariable, "extension", "erweiterung")
void TFileExtensionVariable::DoGetValue(const std::string&, IVariableInfo* Info, std::string& Value) {
  Value = platform::ExtractFileExt(FilenameOf(Info));
}
QB_NAMES(TFileNameWithoutExtensionVariable, "filenamewithoutextension", "dateinameohneerweiterung")
void TFileNameWithoutExtensionVariable::DoGetValue(const std::string&, IVariableInfo* Info, std::string& Value) {
  // The directory is removed first, so the extension step sees only the bare file name.
  Value = platform::ChangeFileExt(platform::ExtractFileName(FilenameOf(Info)), "");
}
QB_NAMES(TFiledateVariable, "filedate", "dateidatum")
void TFiledateVariable::DoGetValue(const std::string&, IVariableInfo* Info, std::string& Value) {
  const std::string name = FilenameOf(Info);
  if (name.empty()) return;
  const std::string local = platform::LocalFullName(name);
  struct stat st {};
  // The tests run in this order because st holds data only after stat has succeeded. Directories
  // and other non-regular files get no date.
  if (local.empty() || ::stat(local.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  // st_mtime is the time of the last change to the content, not the time of creation.
  const std::tm tm = LocalTime(st.st_mtime);
  Value = FormatShortDate(tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday);
}
QB_NAMES(TFilePathVariable, "path", "pfad")
void TFilePathVariable::DoGetValue(const std::string&, IVariableInfo* Info, std::string& Value) {
  Value = platform::ExtractFilePath(FilenameOf(Info));
}

// ---- application ----

Ref<IApplicationInfo> TApplicationInfoVariable::ApplicationInfo(IVariableInfo* Info) {
  Ref<IApplicationInfo> info;
  // An application info in the list overrides the one from the factory. The factory is asked only
  // if one is assigned, and the result can be null, so every caller tests it.
  if (FindInfo(Info, info)) return info;
  if (!InterfaceFactoryAssigned()) return nullptr;
  return TryCreateInterfaceOf<IApplicationInfo>();
}

QB_NAMES(TApplicationInfoCreatorAppVariable, "creatorapp")
void TApplicationInfoCreatorAppVariable::DoGetValue(const std::string&, IVariableInfo* Info, std::string& Value) {
  // SCreatedWith already ends in a space, so only company and title need one between them.
  if (Ref<IApplicationInfo> app = ApplicationInfo(Info))
    Value = LoadResString(SCreatedWith) + app->ApplicationCompany() + " " + app->ApplicationTitle();
}
QB_NAMES(TApplicationInfoCreatorAppUrlVariable, "creatorappurl")
void TApplicationInfoCreatorAppUrlVariable::DoGetValue(const std::string&, IVariableInfo* Info,
                                                       std::string& Value) {
  if (Ref<IApplicationInfo> app = ApplicationInfo(Info)) Value = app->HomePageURLWithoutHttp();
}
QB_NAMES(TApplicationInfoAppNameVariable, "appname", "programmname")
void TApplicationInfoAppNameVariable::DoGetValue(const std::string&, IVariableInfo* Info, std::string& Value) {
  if (Ref<IApplicationInfo> app = ApplicationInfo(Info))
    Value = app->ApplicationCompany() + " " + app->ApplicationTitle();
}
QB_NAMES(TApplicationInfoAppVersionVariable, "appversion", "programmversion")
void TApplicationInfoAppVersionVariable::DoGetValue(const std::string&, IVariableInfo* Info, std::string& Value) {
  if (Ref<IApplicationInfo> app = ApplicationInfo(Info)) Value = app->Version();
}
QB_NAMES(TApplicationInfoAppCopyrightVariable, "appcopyright", "programmcopyright")
void TApplicationInfoAppCopyrightVariable::DoGetValue(const std::string&, IVariableInfo* Info,
                                                      std::string& Value) {
  if (Ref<IApplicationInfo> app = ApplicationInfo(Info)) Value = app->ApplicationCopyright();
}

// ---- document ----

QB_NAMES(TDocumentTitleVariable, "slideshowtitle", "fennicktitel", "documenttitle", "dokumenttitel", "title",
         "titel")
void TDocumentTitleVariable::DoGetValue(const std::string&, IVariableInfo* Info, std::string& Value) {
  if (Ref<IDocumentInfo> doc = DocumentInfoOf(Info)) Value = doc->GetTitle();
}
QB_NAMES(TDocumentDescriptionVariable, "documentdescription", "dokumentbeschreibung", "description", "beschreibung")
void TDocumentDescriptionVariable::DoGetValue(const std::string&, IVariableInfo* Info, std::string& Value) {
  if (Ref<IDocumentInfo> doc = DocumentInfoOf(Info)) Value = doc->GetDescription();
}
QB_NAMES(TDocumentAuthorVariable, "documentauthor", "dokumentautor", "author", "autor")
void TDocumentAuthorVariable::DoGetValue(const std::string&, IVariableInfo* Info, std::string& Value) {
  if (Ref<IDocumentInfo> doc = DocumentInfoOf(Info)) Value = doc->GetAuthor();
}
QB_NAMES(TDocumentCopyrightVariable, "documentcopyright", "dokumentcopyright", "copyright")
void TDocumentCopyrightVariable::DoGetValue(const std::string&, IVariableInfo* Info, std::string& Value) {
  if (Ref<IDocumentInfo> doc = DocumentInfoOf(Info)) Value = doc->GetCopyright();
}

#undef QB_NAMES

// ---- registration ----

void RegisterSlideShowObjectVariables(IVariableList* List) {
  // RegisterFromFactory passes on the registry pointer unchecked, so a missing registry arrives
  // here as null.
  if (!List) return;
  // A new variable class needs a line in this list besides its names and DoGetValue; otherwise no
  // instance of it reaches the registry. Nothing here checks for an earlier call, so a second one
  // creates and registers a second set.
  Register<TITextVariable>(List);
  Register<TIKeywordsVariable>(List);
  Register<TTreeItemPathVariable>(List);
  Register<TExifCaptureYearVariable>(List);
  Register<TExifCaptureMonthVariable>(List);
  Register<TExifCaptureDayVariable>(List);
  Register<TExifCaptureHourVariable>(List);
  Register<TExifCaptureMinuteVariable>(List);
  Register<TExifCaptureSecondVariable>(List);
  Register<TExifCaptureDateVariable>(List);
  Register<TExifCaptureTimeVariable>(List);
  Register<TExifCommentVariable>(List);
  Register<TAllEXIFVariable>(List);
  Register<TImageCommentVariable>(List);
  Register<TAllIPTCVariable>(List);
  Register<TCurrentDateVariable>(List);
  Register<TCurrentTimeVariable>(List);
  Register<TFilenameVariable>(List);
  Register<TFileExtensionVariable>(List);
  Register<TFileNameWithoutExtensionVariable>(List);
  Register<TFiledateVariable>(List);
  Register<TFilePathVariable>(List);
  Register<TApplicationInfoCreatorAppVariable>(List);
  Register<TApplicationInfoCreatorAppUrlVariable>(List);
  Register<TApplicationInfoAppNameVariable>(List);
  Register<TApplicationInfoAppVersionVariable>(List);
  Register<TApplicationInfoAppCopyrightVariable>(List);
  Register<TDocumentTitleVariable>(List);
  Register<TDocumentDescriptionVariable>(List);
  Register<TDocumentAuthorVariable>(List);
  Register<TDocumentCopyrightVariable>(List);
}

namespace {

// The registry is fetched when the queue runs, not when the procedure is queued, so it may be set
// up in between. The temporary reference lasts until the call returns, which keeps the raw pointer
// valid.
void RegisterFromFactory() { RegisterSlideShowObjectVariables(GetVariableList().get()); }

void InitVariables() {
  // Without a queue nothing is registered, and no error is reported.
  if (Ref<IAfterInitialization> queue = GetAfterInitialization()) queue->AddProcedure(&RegisterFromFactory);
}

}  // namespace

Unit SlideShowObjectVariablesUnit{"SlideShowObjectVariables", InitVariables, nullptr};

}  // namespace qb
