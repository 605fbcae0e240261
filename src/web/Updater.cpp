/*
 * Asks the update service for a newer setup, downloads it and leaves the installation to a copy of
 * the program. CheckForUpdateAndDownload drives this: IsUpdateAvailable sends the query,
 * ParseAnswer stores the answer in the updater's fields, DownloadUpdate fetches the file they
 * name, and StartSetup clones the program, asks the user and starts the clone. The fields link
 * these steps, so DownloadUpdate returns false until SetDownloadURL has accepted an address.
 * Problems of the check go to the error counter, while a failure to start is shown in a message
 * box.
 */
#include "web/Updater.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <nlohmann/json.hpp>

#include "core/Format.h"
#include "core/InterfaceFactory.h"
#include "platform/FilePaths.h"
#include "platform/Processes.h"
#include "platform/SystemFolders.h"
#include "web/HttpClient.h"
#include "web/WebDialogs.h"
#include "streams/files/Filenames.h"
#include "streams/plugins/MainApplication.h"
#include "streams/services/ApplicationInfo.h"
#include "streams/services/ErrorCounter.h"
#include "streams/services/FileCloner.h"

namespace qb {

namespace {

constexpr const char* kDefaultServiceURL = "https://www.kelvaron.example/WebServices/UpdateService.aspx";
// Guards gServiceURL, which may be read and set from different threads.
std::mutex gServiceLock;
std::string gServiceURL;

// rfind with position 0 can match at the very start only, so the rest of the text is not searched.
bool StartsWith(const std::string& S, const char* Prefix) { return S.rfind(Prefix, 0) == 0; }

// The service may send the word "null" as a text; it counts as no value.
bool IsNullText(const std::string& S) { return S.empty() || S == "null"; }

// Without the characters up to blank at both ends.
std::string TrimVersion(const std::string& S) {
  std::size_t b = 0, e = S.size();
  while (b < e && static_cast<unsigned char>(S[b]) <= 0x20) ++b;
  while (e > b && static_cast<unsigned char>(S[e - 1]) <= 0x20) --e;
  return S.substr(b, e - b);
}

std::string UpdaterAppTitle() {
  Ref<IApplicationInfo> info = TryGetApplicationInfo();
  return info ? info->ApplicationTitle() : std::string();
}

// The host of an address ("user@" and ":port" left out, brackets of IPv6 kept out).
std::string HostOf(const std::string& Url) {
  const auto scheme = Url.find("://");
  if (scheme == std::string::npos) return {};
  std::string rest = Url.substr(scheme + 3);
  rest = rest.substr(0, rest.find_first_of("/?#"));
  const auto at = rest.rfind('@');
  if (at != std::string::npos) rest = rest.substr(at + 1);
  // An IPv6 host holds colons itself, so it ends at the bracket and not at the first colon:
  // "[::1]:80" gives "::1".
  if (!rest.empty() && rest.front() == '[') return rest.substr(1, rest.find(']') - 1);
  return rest.substr(0, rest.find(':'));
}

// Reads a key of the answer as text (a missing key or null: empty; numbers and booleans as text).
std::string Text(const nlohmann::json& J, const char* Key) {
  const auto it = J.find(Key);
  if (it == J.end() || it->is_null()) return {};
  if (it->is_string()) return it->get<std::string>();
  // dump writes the JSON form: 5 becomes "5" and true becomes "true".
  return it->dump();
}

// Accepts a boolean, a number other than 0, or the texts "true" and "True". A missing key, null or
// another type is false.
bool Bool(const nlohmann::json& J, const char* Key) {
  const auto it = J.find(Key);
  if (it == J.end()) return false;
  if (it->is_boolean()) return it->get<bool>();
  if (it->is_number()) return it->get<double>() != 0;
  if (it->is_string()) return it->get<std::string>() == "true" || it->get<std::string>() == "True";
  return false;
}

int32_t Int(const nlohmann::json& J, const char* Key) {
  const auto it = J.find(Key);
  if (it == J.end()) return 0;
  if (it->is_number_integer()) return static_cast<int32_t>(it->get<int64_t>());
  if (it->is_number()) return static_cast<int32_t>(it->get<double>());
  // atoi reads the leading digits: "290px" gives 290, and a text without digits gives 0.
  if (it->is_string()) return std::atoi(it->get<std::string>().c_str());
  return 0;
}

}  // namespace

// An address set by SetUpdateServiceURL comes first, then a non-empty environment variable, then
// the built-in one.
std::string GetUpdateServiceURL() {
  {
    std::lock_guard lock(gServiceLock);
    if (!gServiceURL.empty()) return gServiceURL;
  }
  if (const char* env = std::getenv("QB_UPDATE_SERVICE_URL"); env && *env) return env;
  return kDefaultServiceURL;
}

// Reaches updaters created afterwards: the constructor copies the address into FServerURL. An
// empty text brings back the environment variable or the built-in address.
void SetUpdateServiceURL(const std::string& Url) {
  std::lock_guard lock(gServiceLock);
  gServiceURL = Url;
}

// Writes the listed characters as "%" and the two hex digits of their code point, not of their
// UTF-8 bytes: "ö" becomes "%F6", not "%C3%B6". Other characters are copied unchanged, "&" and "="
// among them.
std::string EscapeUrlChars(const std::string& Text) {
  static const char32_t kSet[] = {U' ', U'ö', U'ä', U'ü', U'â', U'ô', U'û', U'î', U'á', U'ó', U'ú', U'í', U'à', U'ò',
                                  U'ù', U'ì', U'ß', U'Ä', U'Ü', U'Ö', U'Â', U'Ô', U'Û', U'Î', U'Á', U'Ó', U'Ú', U'Í',
                                  U'À', U'Ò', U'Ù', U'Ì', U'#', U'!', U'*', U'<', U'>', U'?', U'%', U':'};
  std::string out;
  for (std::size_t i = 0; i < Text.size();) {
    // One UTF-8 character.
    const auto c = static_cast<unsigned char>(Text[i]);
    std::size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    // A sequence cut off by the end of the text is taken byte by byte, so nothing is read past the
    // end.
    if (i + len > Text.size()) len = 1;
    // The mask keeps the data bits of the lead byte, and the loop adds six bits for each following
    // byte. For "ö", the bytes C3 B6: C3 & 1F is 3, then 3 * 64 + 36 hex gives F6.
    char32_t cp = len == 1 ? c : c & (0x7F >> len);
    for (std::size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(Text[i + k]) & 0x3F);
    if (std::find(std::begin(kSet), std::end(kSet), cp) != std::end(kSet))
      out += Format("%%%.2X", static_cast<int32_t>(cp));
    else
      out.append(Text, i, len);
    i += len;
  }
  return out;
}

// Joins the text before the first blank and the last word, padded to two characters: "21.0 Build
// 5" is escaped to "21.0%20Build%205", cut at the first "%" to "21.0", and becomes "21.0.05".
std::string VersionForQuery(const std::string& Version) {
  if (Version.find(' ') == std::string::npos) return EscapeUrlChars(Version);
  const std::string escaped = EscapeUrlChars(Version);
  std::string last = TrimVersion(Version.substr(Version.rfind(' ') + 1));
  if (last.size() == 1) last = "0" + last;
  return escaped.substr(0, escaped.find('%')) + "." + last;
}

bool IsTrustedSetupAddress(const std::string& Url) {
  if (StartsWith(Url, "https://")) return true;
  if (!StartsWith(Url, "http://")) return false;
  const std::string host = HostOf(Url);
  return host == "127.0.0.1" || host == "localhost" || host == "::1";
}

// ---- the updater ----------------------------------------------------------------------------

TUpdater::TUpdater() : FServerURL(GetUpdateServiceURL()), FDownloader(std::make_unique<TFileDownloader>()) {
  SetErrorCounter(nullptr);
}

TUpdater::~TUpdater() = default;

void TUpdater::SetErrorCounter(IErrorCounter* Counter) {
  // Null selects the counter the interface factory supplies. That may be none, so AddError tests
  // for it and then drops the text.
  FErrorCounter = Counter ? Ref<IErrorCounter>(Counter) : TryCreateInterfaceOf<IErrorCounter>();
}

void TUpdater::AddError(const std::string& Text) {
  if (FErrorCounter) FErrorCounter->AddError(Text, -1, etCriticalError);
}

std::string TUpdater::BuildQuery() const {
  Ref<IApplicationInfo> info = TryGetApplicationInfo();
  // Without application information the query is still built, with product 0 and an empty version.
  const int32_t product = info ? info->ProductID() : 0;
  const std::string version = VersionForQuery(info ? info->Version() : std::string());
  Ref<ILanguageInfo> language = LanguageInfoAssigned() ? GetLanguageInfo() : nullptr;
  // The German user interface is the only one this program loads: locale 7.
  const int32_t locale = 7;
  (void)language;
  return Format("productID=%d&productType=demo&version=%s&language=%d&sysID=&manualCheck=%d", product, version,
                locale, FManualCheck ? 1 : 0);
}

std::string TUpdater::BuildUrl(const std::string& Address, const std::vector<std::string>& Parameters) const {
  // A full address is kept as it is; another one is appended to FServerURL with no separator
  // added. Parameters are not escaped here, so they must arrive ready for use.
  std::string url = StartsWith(Address, "http://") || StartsWith(Address, "https://") ? Address : FServerURL + Address;
  if (!Parameters.empty()) {
    url += "?";
    for (std::size_t i = 0; i < Parameters.size(); ++i) url += (i ? "&" : "") + Parameters[i];
  }
  return url;
}

bool TUpdater::ParseAnswer(const std::string& Answer, bool& Mandatory, bool& Available) {
  if (Answer.empty()) {
    AddError(LoadResString(SUpdateNoAnswer));
    return false;
  }
  // The false turns parse exceptions off; broken JSON comes back as a discarded value and is
  // tested below.
  nlohmann::json j = nlohmann::json::parse(Answer, nullptr, false);
  if (j.is_discarded() || !j.is_object()) {
    AddError(ResFmt(SUpdateAnswerUnreadable, Answer));
    return false;
  }
  // Both error marks are checked before leaving, so an answer that carries both adds two errors.
  // The updater's fields are untouched up to here.
  bool ok = true;
  if (const std::string e = Text(j, "error_message"); !e.empty()) {
    AddError(ResFmt(SUpdateServerError, e));
    ok = false;
  }
  // A missing operation_status is no error; one that is present must be exactly "success".
  if (j.contains("operation_status") && Text(j, "operation_status") != "success") {
    AddError(ResFmt(SUpdateServerError, Text(j, "message")));
    ok = false;
  }
  if (!ok) return false;
  Mandatory = Bool(j, "IsMandatoryUpdate");
  FManualInstallReqired = Bool(j, "IsManualUpdate");
  SetDownloadURL(Text(j, "DownloadUrl"));
  SetAppDisplayName(Text(j, "ApplicationDisplayName"));
  FAdURL = Text(j, "AdChannelUrl");
  FAdHeight = Int(j, "AdChannelHeight");
  FAdWidth = Int(j, "AdChannelWidth");
  // Comes after SetDownloadURL, since the stored address is tested and not the answer's text: in a
  // new updater a refused address leaves the field empty, and no update is offered.
  Available = Bool(j, "UpdateAvailable") && !IsNullText(FDownloadURL);
  return true;
}

bool TUpdater::IsUpdateAvailable(bool& Mandatory) {
  // Gives the caller a defined value on the failing paths, which return before ParseAnswer sets
  // it.
  Mandatory = false;
  try {
    std::string answer;
    // BuildQuery has already joined its pairs with "&", so it goes in as a single parameter.
    const std::string url = BuildUrl(FServerURL, {BuildQuery()});
    const THttpResult http = HttpGetText(url, answer);
    // The failure's kind picks the first line: no connection, an error status, a cut answer.
    const ResourceString* row = nullptr;
    if (http.Status < 0) {
      // The first letter is left out so that "Connect" and "connect" both match.
      row = http.Error.find("onnect") != std::string::npos || http.Error.find("resolve") != std::string::npos
                ? &SUpdateSocketError
                : &SUpdateConnectionClosed;
    } else if (http.Status >= 400) {
      row = &SUpdateProtocolError;
    } else if (!http.Complete) {
      row = &SUpdateConnectionClosed;
    }
    if (row) {
      // An error status is reported by its number, the other failures by the client's own text.
      const std::string details = http.Status >= 400 ? "HTTP " + std::to_string(http.Status) : http.Error;
      AddError(LoadResString(*row) + "\r\n" + LoadResString(SUpdateTryLater) + "\r\n<style textcolor=\"#FF0000\">" +
               "Problemdetails:" + " " + details);
      return false;
    }
    bool available = false;
    return ParseAnswer(answer, Mandatory, available) && available;
  } catch (const std::exception& e) {
    AddError(LoadResString(SUpdateUnknownError) + "\r\n" + LoadResString(SUpdateTryLater) +
             "\r\n<style textcolor=\"#FF0000\">Problemdetails: " + e.what());
    return false;
  }
}

void TUpdater::SetDownloadURL(const std::string& Address) {
  // A refused address changes nothing, so an earlier one stays in use.
  if (!IsTrustedSetupAddress(Address)) return;
  FDownloadURL = Address;
  const auto exe = Address.find(".exe");
  if (exe != std::string::npos) {
    const std::string name = SafeFileNameFromServer(Address.substr(0, exe + 4));
    if (!name.empty()) FUpdateExeName = name;
  }
}

void TUpdater::SetAppDisplayName(const std::string& Name) {
  if (!IsNullText(Name)) {
    FAppDisplayName = Name;
    return;
  }
  Ref<IApplicationInfo> info = TryGetApplicationInfo();
  FAppDisplayName = info ? info->ApplicationCompany() + " " + info->ApplicationTitle() : std::string();
}

std::string TUpdater::ToJson() const {
  nlohmann::json j;
  j["FServerURL"] = FServerURL;
  j["FManualCheck"] = FManualCheck;
  j["FUpdateAvailable"] = FUpdateAvailable;
  j["FManualInstallReqired"] = FManualInstallReqired;
  j["FDownloadURL"] = FDownloadURL;
  j["FUpdateExeName"] = FUpdateExeName;
  j["FAppDisplayName"] = FAppDisplayName;
  j["FAdURL"] = FAdURL;
  j["FAdHeight"] = FAdHeight;
  j["FAdWidth"] = FAdWidth;
  // dump raises an exception when one of the texts is not valid UTF-8.
  return j.dump();
}

std::string TUpdater::DefaultSetupName() {
  return platform::ChangeFileExt(platform::ExtractFileName(platform::ProgramFile()), "_Setup.exe");
}

std::string TUpdater::GetCurrentFile() {
  try {
    Ref<IMainApplication> app = GetMainApplication();
    if (!app) return {};
    Ref<IFilename> name = Query<IFilename>(app->GetDocument());
    // A document without the IFilename interface gives an empty name. The callers take that as "no
    // document", so a problem here does not stop the update.
    return name ? name->GetFilename() : std::string();
  } catch (const std::exception&) {
    return {};
  }
}

void TUpdater::ShowNoUpdate(const std::string& Text) {
  // The page of the information channel takes the place of the plain message, even when no dialogs
  // are installed to show it.
  if (!IsNullText(FAdURL)) {
    if (IWebDialogs* d = GetWebDialogs())
      d->ShowHTMLDontShowAgainDialog(FAppDisplayName, FAdURL, std::string(), false, FAdWidth, FAdHeight, Text);
    return;
  }
  WebMessageBox(std::string(), ResFmt(SUpdateNoNewerVersion, UpdaterAppTitle()), mtInformation, {mbOK});
}

bool TUpdater::CheckForUpdateAndDownload() {
  bool mandatory = false;
  // Besides its result, this call fills the fields read below: the manual flag, the address and
  // the file name.
  FUpdateAvailable = IsUpdateAvailable(mandatory);
  if (!FUpdateAvailable) {
    ShowNoUpdate(std::string());
    return false;
  }
  if (FManualInstallReqired) {
    WebMessageBox(std::string(),
                  ResFmt(SUpdateNoAutomaticUpdate, UpdaterAppTitle()) + "\r\n\r\n" + LoadResString(SUpdateManualDownload),
                  mtInformation, {mbOK});
    return false;
  }
  const std::string target = FUpdateExeName.empty() ? DefaultSetupName() : FUpdateExeName;
  std::string setup;
  return DownloadUpdate(target, setup, true, GetCurrentFile());
}

bool TUpdater::DownloadUpdate(const std::string& DownloadToFile, std::string& SetupFileName, bool StartSetup,
                              const std::string& CurrentFile) {
  // Cleared first, so a failed download leaves no old name with the caller.
  SetupFileName.clear();
  if (FDownloadURL.empty()) return false;
  const std::string address = BuildUrl(FDownloadURL, {});
  FDownloader->Caption = UpdaterAppTitle() + " - " + LoadResString(SUpdateDownloadCaption);
  FDownloader->ErrorHandling = true;
  FDownloader->ShowEstimatedTime = true;
  FDownloader->ShowProgress = true;
  // Only a bare file name: the setup lands in a private folder of its own in the cache.
  const std::string name = SafeFileNameFromServer(DownloadToFile);
  if (!FDownloader->Download(address, true, name.empty() ? DefaultSetupName() : name, FAdWidth, FAdHeight, FAdURL))
    return false;
  Ref<IDMCacheEntry> entry = FDownloader->GetCacheEntry();
  // Download's success is not enough: the entry must exist and be valid before its file name is
  // used.
  if (!entry || entry->GetState() != cesValid) return false;
  SetupFileName = entry->GetCachedFilename();
  // The parameter StartSetup hides the method of the same name, hence the "this->".
  return this->StartSetup(SetupFileName, StartSetup, CurrentFile);
}

bool TUpdater::CloneProgram(std::string& ClonedProgram) {
  Ref<IFileClonerCreator> creator = TryCreateInterfaceOf<IFileClonerCreator>();
  if (!creator) return false;
  Ref<IFileCloner> cloner = creator->CreateFileCloner();
  cloner->AddBasicFiles();
  const std::string destination = cloner->GetDestination();
  if (!platform::ForceDirectories(destination)) return false;
  ::chmod(destination.c_str(), 0700);
  if (!cloner->Execute()) return false;
  // The parts are joined without a separator, so the destination has to end with one.
  ClonedProgram = destination + platform::ExtractFileName(platform::ProgramFile());
  return platform::FileExistsNotDir(ClonedProgram);
}

// Switch and value form one argument, so paths with blanks need no quotes. The "-a" value has the
// form that TSetupStarter::SetAdInfo splits, for example "x|1000|290".
std::vector<std::string> TUpdater::SetupStarterArguments(const std::string& CurrentFile) const {
  std::vector<std::string> args = {"-e" + platform::ProgramFile(), "-d" + FDownloadURL};
  if (!CurrentFile.empty() && platform::FileExistsNotDir(CurrentFile)) args.push_back("-f" + CurrentFile);
  if (!IsNullText(FAdURL)) args.push_back(Format("-a%s|%d|%d", FAdURL, FAdWidth, FAdHeight));
  return args;
}

bool TUpdater::StartSetup(const std::string& SetupFileName, bool StartSetup, const std::string& CurrentFile) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(SetupFileName, ec)) {
    WebMessageBox(std::string(), LoadResString(SUpdateSaveFailed), mtError, {mbOK});
    return false;
  }
  // A caller that runs the setup itself gets true once the file exists; the size test and the
  // question are passed over.
  if (!StartSetup) return true;
  // A file this small is no setup (an error page, a cut download): never started.
  const auto size = std::filesystem::file_size(SetupFileName, ec);
  if (ec || size < 100000) {
    WebMessageBox(std::string(),
                  LoadResString(SUpdateUnknownError) + "\r\n\r\n" + LoadResString(SUpdateManualDownload), mtError,
                  {mbOK});
    return false;
  }
  std::string copy;
  // The copy is made before the question, so the user is asked only when the installation can
  // really begin.
  if (!CloneProgram(copy)) {
    WebMessageBox(std::string(), LoadResString(SUpdateSaveFailed), mtError, {mbOK});
    return false;
  }
  if (WebMessageBox(std::string(), ResFmt(SUpdateReady, UpdaterAppTitle()), mtConfirmation, {mbYes, mbNo}) != mrYes)
    return false;
  if (!platform::StartProgram(copy, SetupStarterArguments(CurrentFile))) {
    WebMessageBox(std::string(), LoadResString(SUpdateSaveFailed), mtError, {mbOK});
    return false;
  }
  // Comes last, when the copy is already running and can carry on alone. Without installed dialogs
  // the program stays open, and the result is still true.
  if (IWebDialogs* d = GetWebDialogs()) d->TerminateProgram();
  return true;
}

}  // namespace qb
