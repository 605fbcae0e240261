/*
 * Performs one blocking GET per call in the caller's thread, with a libcurl handle of its own.
 * HttpGet hands libcurl three callbacks that share a Transfer on its stack; they pass headers,
 * body pieces and progress to the caller's functions and note which of them stopped the transfer.
 * The outcome is then gathered into a THttpResult before the handle is freed. Only the time-outs
 * are shared between calls, under a lock.
 */
#include "web/HttpClient.h"

#include <curl/curl.h>

#include <algorithm>
#include <cctype>
#include <mutex>

namespace qb {

namespace {

std::mutex gTimeoutLock;
THttpTimeouts gTimeouts;

// libcurl's global set-up has to precede the first handle; call_once also makes threads that
// arrive together wait for it.
void GlobalInit() {
  static std::once_flag once;
  std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

struct Transfer {
  const THttpGet* Request = nullptr;
  CURL* Curl = nullptr;
  int32_t Status = -1;
  std::map<std::string, std::string> Headers;
  bool HeadersDelivered = false;
  bool StoppedByHeaders = false;
  bool Aborted = false;
};

std::string Trim(std::string S) {
  while (!S.empty() && std::isspace(static_cast<unsigned char>(S.back()))) S.pop_back();
  // The cast to unsigned char matters in both loops: isspace is undefined for negative values,
  // which bytes above 127 may be as plain char.
  std::size_t i = 0;
  while (i < S.size() && std::isspace(static_cast<unsigned char>(S[i]))) ++i;
  return S.substr(i);
}

bool IsRedirect(int32_t Status) { return Status == 301 || Status == 302 || Status == 303 || Status == 307 || Status == 308; }

// Called once per header line of every response, the redirects' included.
size_t OnHeaderLine(char* Data, size_t Size, size_t Count, void* User) {
  auto* t = static_cast<Transfer*>(User);
  const size_t n = Size * Count;
  std::string line(Data, n);
  if (line.rfind("HTTP/", 0) == 0) {
    // A new response begins.
    t->Headers.clear();
    // Everything learned from the previous response is dropped, so headers of a redirect cannot
    // mix with those of the final answer.
    t->HeadersDelivered = false;
    const auto blank = line.find(' ');
    // In "HTTP/1.1 404 Not Found" the first blank is at index 8, so the number is read from index
    // 9 and gives 404.
    t->Status = blank == std::string::npos ? -1 : std::atoi(line.c_str() + blank + 1);
    return n;
  }
  const std::string trimmed = Trim(line);
  if (trimmed.empty()) {
    // The end of one response's headers: the final one's go to the caller.
    if (IsRedirect(t->Status) || t->Status == 100 || t->HeadersDelivered) return n;
    // One response reports its headers once, even if another empty line follows, as after
    // trailers.
    t->HeadersDelivered = true;
    if (t->Request->OnHeaders && !t->Request->OnHeaders(t->Status, t->Headers)) {
      t->StoppedByHeaders = true;
      // Any count other than the one received makes libcurl fail the transfer. Complete is
      // therefore false after a wanted stop too, and StoppedByHeaders tells the two apart.
      return 0;  // stops the transfer before the body
    }
    return n;
  }
  // Split at the first colon only: "X-Time: 10:20" gives the name "x-time" and the value "10:20".
  // A repeated name keeps its last value.
  const auto colon = trimmed.find(':');
  if (colon != std::string::npos) {
    std::string name = trimmed.substr(0, colon);
    std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
    t->Headers[name] = Trim(trimmed.substr(colon + 1));
  }
  return n;
}

size_t OnBody(char* Data, size_t Size, size_t Count, void* User) {
  auto* t = static_cast<Transfer*>(User);
  const size_t n = Size * Count;
  if (t->Request->OnData && !t->Request->OnData(Data, n)) {
    t->Aborted = true;
    return 0;
  }
  return n;
}

// libcurl calls this about once a second even when no data flows, so a caller can also abort a
// stalled transfer.
int OnProgress(void* User, curl_off_t Total, curl_off_t Now, curl_off_t, curl_off_t) {
  auto* t = static_cast<Transfer*>(User);
  if (t->Request->OnProgress && !t->Request->OnProgress(Total, Now)) {
    t->Aborted = true;
    return 1;
  }
  return 0;
}

}  // namespace

void SetHttpTimeouts(const THttpTimeouts& Timeouts) {
  std::lock_guard lock(gTimeoutLock);
  gTimeouts = Timeouts;
}

THttpTimeouts GetHttpTimeouts() {
  std::lock_guard lock(gTimeoutLock);
  return gTimeouts;
}

THttpResult HttpGet(const THttpGet& Request) {
  GlobalInit();
  THttpResult result;
  CURL* curl = curl_easy_init();
  if (!curl) {
    result.Error = "curl_easy_init failed";
    return result;
  }
  // Copied once, so a change made during the transfer affects later requests only.
  const THttpTimeouts timeouts = GetHttpTimeouts();
  Transfer t;
  t.Request = &Request;
  t.Curl = curl;
  // Starts empty so that the end of the function can tell whether libcurl wrote a text; otherwise
  // the general text for the code is used.
  char error[CURL_ERROR_SIZE] = {};
  curl_easy_setopt(curl, CURLOPT_URL, Request.Url.c_str());
  curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, error);
  curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 1L);
  curl_easy_setopt(curl, CURLOPT_MAXREDIRS, 20L);
  curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "http,https");
  // Limits redirects as well, so a server cannot lead the request to another scheme.
  curl_easy_setopt(curl, CURLOPT_REDIR_PROTOCOLS_STR, "http,https");
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYPEER, 1L);
  curl_easy_setopt(curl, CURLOPT_SSL_VERIFYHOST, 2L);
  curl_easy_setopt(curl, CURLOPT_NOPROXY, "localhost,127.0.0.1,::1");
  // Keeps libcurl from using signals for its time-outs, which would not work well with several
  // threads.
  curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
  curl_easy_setopt(curl, CURLOPT_CONNECTTIMEOUT, static_cast<long>(timeouts.ConnectSeconds));
  // There is no limit on the total time: a long download may go on as long as bytes keep arriving.
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_LIMIT, 1L);
  curl_easy_setopt(curl, CURLOPT_LOW_SPEED_TIME, static_cast<long>(timeouts.LowSpeedSeconds));
  curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, &OnHeaderLine);
  curl_easy_setopt(curl, CURLOPT_HEADERDATA, &t);
  curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, &OnBody);
  curl_easy_setopt(curl, CURLOPT_WRITEDATA, &t);
  curl_easy_setopt(curl, CURLOPT_XFERINFOFUNCTION, &OnProgress);
  curl_easy_setopt(curl, CURLOPT_XFERINFODATA, &t);
  curl_easy_setopt(curl, CURLOPT_NOPROGRESS, 0L);
  const CURLcode rc = curl_easy_perform(curl);
  long status = 0;
  if (curl_easy_getinfo(curl, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK && status > 0)
    result.Status = static_cast<int32_t>(status);
  else
    result.Status = t.Status;
  char* effective = nullptr;
  // The string belongs to the handle and must be copied before the clean-up below.
  if (curl_easy_getinfo(curl, CURLINFO_EFFECTIVE_URL, &effective) == CURLE_OK && effective) result.EffectiveUrl = effective;
  long redirects = 0;
  if (curl_easy_getinfo(curl, CURLINFO_REDIRECT_COUNT, &redirects) == CURLE_OK) result.Redirects = static_cast<int32_t>(redirects);
  result.StoppedByHeaders = t.StoppedByHeaders;
  result.Aborted = t.Aborted;
  // Tells only about the transfer: a 404 whose page arrived in full is complete too, so callers
  // must look at Status as well.
  result.Complete = rc == CURLE_OK;
  if (!result.Complete) result.Error = error[0] ? std::string(error) : std::string(curl_easy_strerror(rc));
  curl_easy_cleanup(curl);
  return result;
}

THttpResult HttpGetText(const std::string& Url, std::string& Body, std::size_t MaxBytes) {
  Body.clear();
  THttpGet get;
  get.Url = Url;
  get.OnData = [&](const char* Data, std::size_t Size) {
    // A piece that would pass the limit is refused whole. With MaxBytes 100 and 90 bytes held, a
    // piece of 10 fits, while one of 20 aborts and leaves the 90 in Body.
    if (Body.size() + Size > MaxBytes) return false;
    Body.append(Data, Size);
    return true;
  };
  return HttpGet(get);
}

}  // namespace qb
