/*
 * Downloads one file and blocks until Finished has been called, then opens the file's folder or
 * offers the address to the web browser.
 */
#include "web/RemoteSupport.h"

#include "core/InterfaceFactory.h"
#include "platform/FilePaths.h"
#include "platform/ShellOpen.h"
#include "web/DownloadManager.h"
#include "web/FileDownloader.h"
#include "web/WebDialogs.h"

namespace qb {

QB_RESOURCESTRING(SRemoteSupportFailed,
                  "Datei konnte nicht heruntergeladen werden. Möchten Sie die Datei mit Ihrem Webbrowser selbst "
                  "herunterladen?")

namespace {
// Finished has no address parameter, so the request leaves it here for the browser fallback.
std::string gAddress;  // the address of the running request (main thread)
}

bool TRemoteSupport::StartRemoteSupport(const std::string& Address) {
  if (Address.empty()) return false;
  Ref<IDownloadManager> manager = TryCreateInterfaceOf<IDownloadManager>();
  if (!manager) return false;
  // Cleared before the request, because a cached file calls Finished inside DownloadFile; clearing
  // it later would make the wait endless.
  FFinished = false;
  gAddress = Address;
  const TMethodNotifyCallBack callback(this, &TRemoteSupport::Finished);
  manager->DownloadFile(Address, ctFullyManaged, callback);
  if (!FFinished) WaitForDownloads([this] { return FFinished; });
  manager->UnregisterCallback(callback);
  // True means that the request ran to its end, not that the file arrived.
  return true;
}

void TRemoteSupport::Finished(IInterface* Sender, void*, void*) {
  FFinished = true;
  Ref<IDMCacheEntry> entry = Query<IDMCacheEntry>(Ref<IInterface>(Sender));
  if (entry && entry->GetState() == cesValid) {
    platform::ShellOpen(platform::ExtractFilePath(entry->GetCachedFilename()));
    return;
  }
  if (WebMessageBox(std::string(), LoadResString(SRemoteSupportFailed), mtConfirmation, {mbYes, mbNo}) == mrYes)
    platform::ShellOpen(gAddress);
}

}  // namespace qb
