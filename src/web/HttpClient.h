#pragma once
// One HTTP GET through libcurl: redirects followed (the address reached is reported), only the
// schemes http and https, certificates verified, no proxy for loopback addresses. The caller
// sees the final response's status and headers before its body and may stop there, receives
// the body in pieces, and is asked on progress whether to go on.
#include <cstdint>
#include <functional>
#include <map>
#include <string>

namespace qb {

struct THttpTimeouts {
  int32_t ConnectSeconds = 30;
  // A transfer slower than one byte per second for this long is given up.
  int32_t LowSpeedSeconds = 60;
};
// The process-wide time-outs (tests may shorten them).
void SetHttpTimeouts(const THttpTimeouts& Timeouts);
THttpTimeouts GetHttpTimeouts();

struct THttpGet {
  std::string Url;
  // Status and headers (names lower-cased) of the final response; false stops the transfer
  // before its body.
  std::function<bool(int32_t Status, const std::map<std::string, std::string>& Headers)> OnHeaders;
  // A piece of the final response's body; false aborts.
  std::function<bool(const char* Data, std::size_t Size)> OnData;
  // Bytes announced (0 when unknown) and received so far; false aborts.
  std::function<bool(int64_t Total, int64_t Received)> OnProgress;
};

struct THttpResult {
  int32_t Status = -1;         // the final response's status; -1 without a response
  std::string EffectiveUrl;    // the address the redirects ended at
  int32_t Redirects = 0;       // how many redirects were followed
  bool Complete = false;       // the whole body arrived
  bool StoppedByHeaders = false;
  bool Aborted = false;        // OnData or OnProgress answered false
  std::string Error;           // the transfer's error text when not complete
};

THttpResult HttpGet(const THttpGet& Request);

// The body of a GET as text (at most MaxBytes); the result tells how it went.
THttpResult HttpGetText(const std::string& Url, std::string& Body, std::size_t MaxBytes = 4 << 20);

}  // namespace qb
