#pragma once
// The file downloader fetches one or more files for a user who waits for them: a download
// manager of its own per run, all downloads asynchronous, the modal progress window (through
// the installed web dialogs) while any is pending, a retry on failure when error handling is
// on. The result tells whether every address was handled; the caller tells success from each
// entry's state.
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "core/ChangeNotifier.h"
#include "core/Interfaces.h"
#include "platform/MessageDialogs.h"
#include "web/WebCache.h"
#include "streams/services/Progress.h"

namespace qb {

struct IDownloadManager;

struct TFileDownload {
  std::string DestinationFile;  // empty, a bare file name, or a full path
  Ref<IDMCacheEntry> CacheEntry;  // set when the address has been handled
};

class TFileDownloader {
 public:
  enum TFileDownloaderError : uint8_t { fdeAbort = 0, fdeRetry = 1 };

  TFileDownloader();
  virtual ~TFileDownloader();
  TFileDownloader(const TFileDownloader&) = delete;
  TFileDownloader& operator=(const TFileDownloader&) = delete;

  // Adds the address, or gives one already present the new destination; its entry is cleared.
  void AddDownload(const std::string& DownloadUrl, const std::string& DestinationFileName);
  void ClearDownloads();
  bool Download(const std::string& DownloadUrl, bool UpdateCheck, const std::string& DestinationFilename);
  bool Download(const std::string& DownloadUrl, bool UpdateCheck, const std::string& DestinationFilename,
                int32_t AdWidth, int32_t AdHeight, const std::string& AdURL);
  // Downloads every address in the list; true when all were handled (an empty list: true).
  bool Download(bool UpdateCheck, int32_t AdWidth, int32_t AdHeight, const std::string& AdURL);
  Ref<IDMCacheEntry> GetDownload(const std::string& DownloadUrl) const;
  // The entry of the first address.
  Ref<IDMCacheEntry> GetCacheEntry() const;
  // Shows the error of a failed download; answers fdeRetry or fdeAbort.
  virtual TFileDownloaderError HandleDownloadError(TDMCacheEntryState State);
  // Caption, or company and title joined by one blank.
  std::string GetCaption() const;

  bool ErrorHandling = false;
  bool ShowProgress = true;
  bool ShowEstimatedTime = true;
  std::string Caption;

  // The progress object of the running run (for the progress window).
  Ref<IProgress2> Progress() const { return FProgress; }
  int32_t FilesDownloaded() const noexcept { return FFilesDownloaded; }
  bool FinishedAll() const noexcept { return FFinishedAll; }

  // The download callback (main thread).
  void DownloadFinished(IInterface* Sender, void* EventData, void* UserData);

 private:
  std::vector<std::pair<std::string, TFileDownload>> FFilesToDownload;
  Ref<IDownloadManager> FDownloadManager;
  Ref<IProgress2> FProgress;
  Ref<ISingleProgress> FFileProgress;
  int32_t FFilesDownloaded = 0;
  bool FFinishedAll = false;
  bool FUpdateCheck = false;
  bool FWindowShown = false;
};

// Message texts of the downloader.
QB_RESOURCESTRING(SDownloadErrorIntro, "Fehler beim Herunterladen der Datei.")
QB_RESOURCESTRING(SDownloadPageNotFound, "Die Download-Seite konnte auf dem Server nicht gefunden werden.")
QB_RESOURCESTRING(SDownloadForbidden, "Auf die Download-Seite kann derzeit nicht zugegriffen werden.")
QB_RESOURCESTRING(SDownloadCheckConnection,
                  "Bitte stellen Sie sicher, dass Sie mit dem Internet verbunden sind und keine Firewall diese "
                  "Anwendung blockiert.\r\n\r\nMöchten Sie es erneut versuchen?")

// Runs the main thread's waiting calls until Done holds, sleeping up to 50 ms between rounds
// (the downloader's wait without a window).
void WaitForDownloads(const std::function<bool()>& Done);

}  // namespace qb
