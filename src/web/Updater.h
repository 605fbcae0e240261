#pragma once
// The update check: asks the maker's update service whether a newer version exists, downloads
// the setup into the web cache with the file downloader, copies the program into the updater
// folder and starts the copy in setup-starter mode, then ends the program.
//
// Running a downloaded program is guarded: a setup address is taken only when it is "https://",
// or "http://" to this machine (tests, a local mirror); the setup's name from the server is
// reduced to a plain file name in a private folder of its own; nothing downloaded is started
// before the user said Yes, and the copy is never started with raised rights.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "core/Interfaces.h"
#include "web/FileDownloader.h"
#include "streams/services/ErrorCounter.h"

namespace qb {


QB_RESOURCESTRING(SUpdateNoAnswer, "Keine Antwort vom Server erhalten.")
QB_RESOURCESTRING(SUpdateAnswerUnreadable, "Antwort vom Server kann nicht ausgewertet werden:\r\nProblemdetails: %s")
QB_RESOURCESTRING(SUpdateServerError, "Es ist ein Serverfehler aufgetreten:\r\nProblemdetails: %s")
QB_RESOURCESTRING(SUpdateProtocolError, "Es ist ein Serverfehler aufgetreten.")
QB_RESOURCESTRING(SUpdateSocketError, "Netzwerkfehler. Es kann keine Verbindung zum Server hergestellt werden.")
QB_RESOURCESTRING(SUpdateConnectionClosed, "Die Verbindung ist abgebrochen.")
QB_RESOURCESTRING(SUpdateUnknownError, "Es ist ein unbekannter Fehler aufgetreten.")
QB_RESOURCESTRING(SUpdateTryLater, "Bitte probieren Sie es später nocheinmal.")
QB_RESOURCESTRING(SUpdateManualDownload, "Bitte tätigen Sie einen manuellen Download aus Ihrem Kundenbereich.")
QB_RESOURCESTRING(SUpdateNoAutomaticUpdate, "Derzeit ist ein automatisches Update für \"%s\" nicht möglich.")
QB_RESOURCESTRING(SUpdateNoNewerVersion, "Es ist z.Zt. keine neuere Version von \"%s\" vorhanden.")
QB_RESOURCESTRING(SUpdateSaveFailed, "Beim Speichern der geladenen Datei ist ein Fehler aufgetreten.")
QB_RESOURCESTRING(SUpdateReady,
                  "Das Update steht nun zur Installation bereit.\r\nDazu wird \"%s\" automatisch beendet.\r\n\r\n"
                  "Möchten Sie das Setup jetzt ausführen?")
QB_RESOURCESTRING(SUpdateDownloadCaption, "Updatedownload")

// The update service's address: "https://www.kelvaron.example/WebServices/UpdateService.aspx",
// or what QB_UPDATE_SERVICE_URL names, or what a test installed (empty: the default again).
std::string GetUpdateServiceURL();
void SetUpdateServiceURL(const std::string& Url);

// The version text for the query: with a blank, the part before the first character that
// EscapeUrlChars replaces, ".", and the text after the last blank (two digits at least).
std::string VersionForQuery(const std::string& Version);
// Replaces blanks, the German and accented letters and "#!*<>?%:" by "%" and their Latin-1 code.
std::string EscapeUrlChars(const std::string& Text);
// True for an address a setup may come from ("https://", or "http://" to this machine).
bool IsTrustedSetupAddress(const std::string& Url);

class TUpdater {
 public:
  TUpdater();
  virtual ~TUpdater();
  TUpdater(const TUpdater&) = delete;
  TUpdater& operator=(const TUpdater&) = delete;

  // Uses Counter, or a new one from the interface factory when null.
  void SetErrorCounter(IErrorCounter* Counter);
  Ref<IErrorCounter> ErrorCounter() const { return FErrorCounter; }

  bool IsUpdateAvailable(bool& Mandatory);
  // The interactive update.
  bool CheckForUpdateAndDownload();
  bool DownloadUpdate(const std::string& DownloadToFile, std::string& SetupFileName, bool StartSetup,
                      const std::string& CurrentFile);
  void SetDownloadURL(const std::string& Address);
  void SetAppDisplayName(const std::string& Name);
  void SetAdURL(const std::string& Url) { FAdURL = Url; }
  void SetAdSize(int32_t Width, int32_t Height) {
    FAdWidth = Width;
    FAdHeight = Height;
  }
  std::string ToJson() const;

  // The query keys in order, and the address they are sent to.
  std::string BuildQuery() const;
  std::string BuildUrl(const std::string& Address, const std::vector<std::string>& Parameters) const;
  // The arguments the program's copy is started with.
  std::vector<std::string> SetupStarterArguments(const std::string& CurrentFile) const;

  virtual bool CloneProgram(std::string& ClonedProgram);
  virtual bool StartSetup(const std::string& SetupFileName, bool StartSetup, const std::string& CurrentFile);

  std::string FServerURL;
  bool FManualCheck = false;
  bool FUpdateAvailable = false;
  bool FManualInstallReqired = false;
  std::string FDownloadURL;
  std::string FUpdateExeName;
  std::string FAppDisplayName;
  std::string FAdURL;
  int32_t FAdHeight = 0;
  int32_t FAdWidth = 0;

  TFileDownloader& Downloader() { return *FDownloader; }

 protected:
  bool ParseAnswer(const std::string& Answer, bool& Mandatory, bool& Available);
  void AddError(const std::string& Text);
  void ShowNoUpdate(const std::string& Text);
  // The document open in the editor, empty when none.
  std::string GetCurrentFile();
  // The setup's default name: the program's name with "_Setup.exe" for its extension.
  static std::string DefaultSetupName();

 private:
  Ref<IErrorCounter> FErrorCounter;
  std::unique_ptr<TFileDownloader> FDownloader;
};

}  // namespace qb
