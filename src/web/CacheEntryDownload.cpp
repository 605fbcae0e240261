// The download of one cache entry: a "file://" address is copied, any other is fetched over
// HTTP into a temporary file beside the cached file, which replaces the cached file only when
// the whole body arrived with status 200. Every failure becomes a result and an entry state;
// a valid entry whose re-check fails stays valid with its file.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>

#include "core/Guid.h"
#include "platform/FilePaths.h"
#include "platform/SystemFolders.h"
#include "web/HttpClient.h"
#include "web/WebCache.h"
#include "streams/services/Progress.h"

namespace qb {

namespace {

// Only A to Z are changed, so the result does not depend on the locale.
std::string LowerAscii(std::string S) {
  for (char& c : S)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return S;
}

// Copies Source to Dest through a temporary file beside Dest, so that a failed copy leaves
// Dest as it was.
bool CopyOver(const std::string& Source, const std::string& Dest) {
  namespace fs = std::filesystem;
  // The error_code overloads report file system failures through ec instead of throwing, which
  // lets each failing step clean up and return false.
  std::error_code ec;
  if (!fs::is_regular_file(Source, ec)) return false;
  const std::string folder = platform::ExtractFilePath(Dest);
  if (!folder.empty() && !platform::ForceDirectories(folder)) return false;
  // The temporary file lies in the folder of Dest because a rename works only within one file
  // system, where it replaces an existing Dest in one step.
  const std::string temp = folder + CreateGUID().ToString();
  if (!fs::copy_file(Source, temp, fs::copy_options::overwrite_existing, ec)) {
    fs::remove(temp, ec);
    return false;
  }
  fs::rename(temp, Dest, ec);
  if (ec) {
    fs::remove(temp, ec);
    return false;
  }
  return true;
}

}  // namespace

TCacheEntryDownloadResult TCacheEntry::DownloadFile(const std::string& Source, const std::string& CachedName) {
  if (!CopyOver(Source, CachedName)) return cedrError;
  // One time serves both fields. The modification time is that of the copy, not that of the source
  // file.
  const TWebDateTime now = WebNow();
  SetLastModified(now);
  SetLastCheck(now);
  return cedrOk;
}

TCacheEntryDownloadResult TCacheEntry::DownloadHttp(const std::string& Url, const std::string& CachedName,
                                                    IProgress2* Progress) {
  Ref<ISingleProgress> single;
  if (Progress) single = Progress->AddProgress(0, 10, std::string(), 0);
  // Its destructor takes the progress level away on every way out, including early returns and
  // exceptions. It holds a reference to single, so it must be declared after it.
  struct RemoveLevel {
    IProgress2* Progress;
    Ref<ISingleProgress>& Single;
    ~RemoveLevel() {
      if (Progress && Single) Progress->RemoveProgress(Single.get());
    }
  } removeLevel{Progress, single};

  const std::string folder = platform::ExtractFilePath(CachedName);
  if (folder.empty() || !platform::ForceDirectories(folder)) return cedrError;
  const std::string temp = folder + CreateGUID().ToString();
  std::FILE* file = std::fopen(temp.c_str(), "wb");
  if (!file) return cedrError;
  FManualAbort = false;

  // These locals are shared by the callbacks below: OnHeaders sets status before OnData and
  // OnProgress rely on it.
  int32_t status = -1;
  int64_t written = 0;
  bool writeFailed = false;
  bool workBegun = false;
  THttpGet get;
  get.Url = Url;
  get.OnHeaders = [&](int32_t Status, const std::map<std::string, std::string>& Headers) {
    status = Status;
    if (Status != 200) return true;
    const auto it = Headers.find("last-modified");
    TWebDateTime modified = 0;
    if (it != Headers.end() && ParseHTTPDate(it->second, modified)) {
      int64_t stored = 0;
      // Both dates are compared in their stored integer form. The test is for equality, so a
      // server date older than the stored one also leads to a fresh fetch.
      const bool known = ReadInteger("last_modified", stored);
      SetLastCheck(WebNow());
      // Not modified since the copy we hold: the body is not read, the file stays.
      if (known && stored == DateTimeToStored(modified) && platform::FileExistsNotDir(CachedName)) return false;
      SetLastModified(modified);
    }
    return true;
  };
  get.OnData = [&](const char* Data, std::size_t Size) {
    if (status != 200) return true;  // an error page is not kept
    // A short write, as on a full disk, stops the transfer and is remembered, so that the partial
    // file cannot replace the cached one.
    if (std::fwrite(Data, 1, Size, file) != Size) {
      writeFailed = true;
      return false;
    }
    written += static_cast<int64_t>(Size);
    return true;
  };
  get.OnProgress = [&](int64_t Total, int64_t Received) {
    if (single) {
      // The progress level counts in 32 bits, so larger sizes are capped: a total of 3000000000
      // bytes is set as 2147483647.
      if (Total > 0 && single->GetMax() != Total) single->SetMax(static_cast<int32_t>(std::min<int64_t>(Total, INT32_MAX)));
      // The display moves only forward and only for a 200 body; the bytes of an error page do not
      // count.
      if (status == 200 && single->GetProgress() < Received) {
        workBegun = true;
        single->SetProgress(static_cast<int32_t>(std::min<int64_t>(Received, INT32_MAX)));
      }
    }
    // The flag tells a user's cancel apart from a network failure once HttpGet has returned.
    if (Progress && Progress->GetCancelled() && !FManualAbort) {
      FManualAbort = true;
      return false;
    }
    return true;
  };
  const THttpResult http = HttpGet(get);
  // Closing flushes the last buffered bytes, so a write error may show only here. It must come
  // before the rename below.
  if (std::fclose(file) != 0) writeFailed = true;
  if (workBegun && single) single->SetProgress(single->GetMax());
  if (http.Redirects > 0 && !http.EffectiveUrl.empty()) SetFinalUrl(http.EffectiveUrl);

  TCacheEntryDownloadResult result = cedrError;
  bool replace = false;
  // The order matters: a cancel wins over whatever status had arrived. A complete 200 answer with
  // an empty body matches no branch and stays cedrError.
  if (FManualAbort) {
    result = cedrManualAbort;
  } else if (http.Status == 200 && http.StoppedByHeaders) {
    result = cedrOk;  // not modified: the cached file stays
  } else if (http.Status == 200 && http.Complete && !writeFailed && written > 0) {
    result = cedrOk;
    replace = true;
  } else if (http.Status == 404) {
    result = cedrPageNotFound;
  } else if (http.Status == 403) {
    result = cedrForbidden;
  }
  std::error_code ec;
  if (replace) {
    std::filesystem::rename(temp, CachedName, ec);
    if (ec) result = cedrError;
  }
  // After a successful rename the temporary name no longer exists; in every other case the file is
  // removed here. The result is already settled, so reusing ec does no harm.
  if (!replace || ec) std::filesystem::remove(temp, ec);
  return result;
}

TCacheEntryDownloadResult TCacheEntry::Download(IProgress2* Progress) {
  TCacheEntryDownloadResult result = cedrError;
  try {
    const std::string url = GetUrl();
    const std::string cached = GetCachedFilename();
    if (LowerAscii(url.substr(0, 7)) == "file://") {
      result = DownloadFile(url.substr(7), cached);
    } else {
      result = DownloadHttp(url, cached, Progress);
    }
  } catch (const std::exception&) {
    // If something throws after the user cancelled, the outcome is still reported as a cancel.
    result = FManualAbort ? cedrManualAbort : cedrError;
  }
  // Reading and writing the entry's state may throw as well, so it has a guard of its own and
  // Download still returns a result.
  try {
    if (result == cedrOk) {
      SetState(cesValid);
      SetLastCheck(WebNow());
    } else if (GetState() == cesValid) {
      // For an entry that was already valid this covers every failure, including 404, 403 and a
      // cancel; its file is not touched.
      result = cedrOkButUpdateCheckFailed;
    } else {
      // Only 404 and 403 have states of their own; a cancel is stored as cesError like the rest.
      // The file is then deleted, so an entry in a failed state leaves none behind.
      SetState(result == cedrPageNotFound ? cesPageNotFound : result == cedrForbidden ? cesForbidden : cesError);
      const std::string cached = GetCachedFilename();
      if (!cached.empty()) ::unlink(cached.c_str());
    }
  } catch (const std::exception&) {
    // Only a success is downgraded when its state could not be stored; other results are returned
    // as they are.
    if (result == cedrOk) result = cedrError;
  }
  return result;
}

}  // namespace qb
