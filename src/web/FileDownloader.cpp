/*
 * Runs a list of downloads to its end while the caller waits. Download asks a fresh manager for
 * each address and counts the answers arriving in DownloadFinished, some during the request
 * itself, the others later on the main thread. While any is open it shows the progress window or
 * waits in WaitForDownloads; DownloadFinished ends either wait. Message boxes and the window go
 * through one process-wide dialogs pointer, which may be null.
 */
#include "web/FileDownloader.h"

#include <chrono>
#include <thread>

#include "core/InterfaceFactory.h"
#include "platform/Dispatcher.h"
#include "web/DownloadManager.h"
#include "streams/services/ErrorCounter.h"
#include "web/WebDialogs.h"
#include "streams/services/ApplicationInfo.h"
#include "streams/services/Progress.h"

namespace qb {

// ---- the installed dialogs ------------------------------------------------------------------

namespace {
// A plain pointer that nothing here deletes: whoever installs the dialogs must keep them alive
// while they are installed.
std::atomic<IWebDialogs*> gDialogs{nullptr};
}

IWebDialogs* GetWebDialogs() { return gDialogs.load(); }

// Answers the dialogs installed before, so that a caller can put them back later.
IWebDialogs* SetWebDialogs(IWebDialogs* Dialogs) { return gDialogs.exchange(Dialogs); }

TModalResult WebMessageBox(const std::string& Title, const std::string& Text, TMsgDlgType DlgType,
                           TMsgDlgButtons Buttons) {
  IWebDialogs* d = GetWebDialogs();
  // Without dialogs the answer is mrCancel, which HandleDownloadError turns into fdeAbort, so a
  // run without a user interface does not retry endlessly.
  return d ? d->MessageBox(Title, Text, DlgType, Buttons) : mrCancel;
}

void WaitForDownloads(const std::function<bool()>& Done) {
  Ref<platform::IDispatcher> d = platform::GetDispatcher();
  while (!Done()) {
    // Finished downloads report on the main thread, so a wait on that thread must run the pending
    // calls itself. After a round that ran some, Done is asked again without sleeping.
    if (d && d->IsMainThread() && d->ProcessPending() > 0) continue;
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

// ---- the downloader -------------------------------------------------------------------------

TFileDownloader::TFileDownloader() = default;

// Defined here because the header only forward-declares IDownloadManager, while releasing the
// reference needs the complete type.
TFileDownloader::~TFileDownloader() = default;

void TFileDownloader::AddDownload(const std::string& DownloadUrl, const std::string& DestinationFileName) {
  // Keeps one item per address, since the end of a run is found by comparing the number of answers
  // with the size of the list.
  for (auto& [url, item] : FFilesToDownload)
    if (url == DownloadUrl) {
      item = TFileDownload{DestinationFileName, nullptr};
      return;
    }
  FFilesToDownload.emplace_back(DownloadUrl, TFileDownload{DestinationFileName, nullptr});
}

void TFileDownloader::ClearDownloads() { FFilesToDownload.clear(); }

bool TFileDownloader::Download(const std::string& DownloadUrl, bool UpdateCheck,
                               const std::string& DestinationFilename) {
  return Download(DownloadUrl, UpdateCheck, DestinationFilename, 0, 0, std::string());
}

bool TFileDownloader::Download(const std::string& DownloadUrl, bool UpdateCheck,
                               const std::string& DestinationFilename, int32_t AdWidth, int32_t AdHeight,
                               const std::string& AdURL) {
  ClearDownloads();
  AddDownload(DownloadUrl, DestinationFilename);
  return Download(UpdateCheck, AdWidth, AdHeight, AdURL);
}

bool TFileDownloader::Download(bool UpdateCheck, int32_t AdWidth, int32_t AdHeight, const std::string& AdURL) {
  if (FFilesToDownload.empty()) return true;
  Ref<IDownloadManagerCreator> creator = CreateInterfaceOf<IDownloadManagerCreator>();
  FProgress = CreateInterfaceOf<IProgress>();
  FDownloadManager = creator->CreateDownloadManager(FProgress.get());
  FFileProgress = FProgress->AddProgress(0, static_cast<int32_t>(FFilesToDownload.size()), std::string(), 0);
  FFilesDownloaded = 0;
  FFinishedAll = false;
  FUpdateCheck = UpdateCheck;
  FWindowShown = false;
  const TMethodNotifyCallBack callback(this, &TFileDownloader::DownloadFinished);
  bool pending = false;
  // A copy: a retry inside a callback may touch the list.
  const auto files = FFilesToDownload;
  for (const auto& [url, item] : files) {
    // A usable cached entry calls back inside DownloadFileTo and raises the count at once. With
    // three files of which the first two are cached, the count goes 0, 1, 2 and stays at 2 for the
    // third, which alone sets pending. If all are cached, no window appears.
    const int32_t before = FFilesDownloaded;
    FDownloadManager->DownloadFileTo(url, item.DestinationFile,
                                     UpdateCheck ? ctFullyManaged : ctFullyManagedNoUpdateCheck, callback);
    if (FFilesDownloaded == before) pending = true;
  }
  if (pending && !FFinishedAll) {
    IWebDialogs* dialogs = GetWebDialogs();
    if (ShowProgress && dialogs) {
      // Set before the call, which returns only when the window closes: DownloadFinished runs
      // meanwhile and closes the window only if it sees this flag.
      FWindowShown = true;
      dialogs->ShowDownloadProgress(*this, AdWidth, AdHeight, AdURL);
      FWindowShown = false;
    } else {
      WaitForDownloads([this] { return FFinishedAll; });
    }
  }
  // The callback points to this object, so it is removed before the run ends. Clearing FProgress
  // below makes DownloadFinished ignore a call that still comes through.
  FDownloadManager->UnregisterCallback(callback);
  FProgress->RemoveProgress(FFileProgress.get());
  FFileProgress = nullptr;
  FProgress = nullptr;
  // A failed file the user gave up on counts too, so true does not mean success. A run cancelled
  // before the last file was counted gives false.
  return FFilesDownloaded == static_cast<int32_t>(FFilesToDownload.size());
}

// Takes one answer from the manager. A valid entry is stored and counted. A failed one is retried,
// or counted as handled after fdeAbort, when ErrorHandling is on; when it is off, the first
// failure cancels the whole run.
void TFileDownloader::DownloadFinished(IInterface* Sender, void*, void*) {
  if (!FProgress) return;  // a late call after the run
  Ref<IDMCacheEntry> entry = Query<IDMCacheEntry>(Ref<IInterface>(Sender));
  if (!entry || entry->GetState() != cesValid) {
    Ref<IDMCacheEntryDownload> download = Query<IDMCacheEntryDownload>(entry);
    if (ErrorHandling && entry) {
      // The user stopped this download, so no error message is shown and no retry offered.
      if (download && download->GetDownloadManuallyAborted()) {
        FProgress->Cancel();
      } else if (HandleDownloadError(entry->GetState()) == fdeRetry) {
        const std::string url = entry->GetUrl();
        std::string destination;
        for (const auto& [u, item] : FFilesToDownload)
          if (u == url) destination = item.DestinationFile;
        FDownloadManager->DownloadFileTo(url, destination, FUpdateCheck ? ctFullyManaged : ctFullyManagedNoUpdateCheck,
                                         TMethodNotifyCallBack(this, &TFileDownloader::DownloadFinished));
        // Leaves without counting: the address stays open until the repeated download answers
        // through this same method.
        return;
      }
    } else {
      FProgress->Cancel();
    }
  }
  if (!FProgress->GetCancelled()) {
    const std::string url = entry ? entry->GetUrl() : std::string();
    for (auto& [u, item] : FFilesToDownload)
      if (u == url) {
        item.CacheEntry = entry;
        if (FFileProgress) FFileProgress->Next(std::string());
        break;
      }
    ++FFilesDownloaded;
  }
  if (FFilesDownloaded >= static_cast<int32_t>(FFilesToDownload.size()) || FProgress->GetCancelled()) {
    FFinishedAll = true;
    if (FWindowShown)
      if (IWebDialogs* d = GetWebDialogs()) d->CloseDownloadProgress();
  }
}

Ref<IDMCacheEntry> TFileDownloader::GetDownload(const std::string& DownloadUrl) const {
  for (const auto& [u, item] : FFilesToDownload)
    if (u == DownloadUrl) return item.CacheEntry;
  return nullptr;
}

Ref<IDMCacheEntry> TFileDownloader::GetCacheEntry() const {
  return FFilesToDownload.empty() ? nullptr : FFilesToDownload.front().second.CacheEntry;
}

std::string TFileDownloader::GetCaption() const {
  if (!Caption.empty()) return Caption;
  Ref<IApplicationInfo> info = TryGetApplicationInfo();
  return info ? info->ApplicationCompany() + " " + info->ApplicationTitle() : std::string();
}

// Only the default case offers a retry; a missing or forbidden page is reported with a single OK
// button and given up.
TFileDownloader::TFileDownloaderError TFileDownloader::HandleDownloadError(TDMCacheEntryState State) {
  const std::string intro = LoadResString(SDownloadErrorIntro) + "\r\n\r\n";
  switch (State) {
    case cesPageNotFound:
      WebMessageBox(GetCaption(), intro + LoadResString(SDownloadPageNotFound), mtError, {mbOK});
      return fdeAbort;
    case cesForbidden:
      WebMessageBox(GetCaption(), intro + LoadResString(SDownloadForbidden), mtError, {mbOK});
      return fdeAbort;
    default:
      return WebMessageBox(GetCaption(), intro + LoadResString(SDownloadCheckConnection), mtWarning,
                           {mbRetry, mbCancel}) == mrRetry
                 ? fdeRetry
                 : fdeAbort;
  }
}

}  // namespace qb
