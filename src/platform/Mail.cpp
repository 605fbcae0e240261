/*
 * Hands a mail to the desktop's mail program in two stages. SendMAPIMail first checks the
 * attachments and the recipient, then runs xdg-email through RunAndWait; any result other than 0
 * leads to the fallback, where BuildEmlText composes a MIME message that is written to a temp file
 * and opened with ShellOpen. The small text helpers feed BuildEmlText: CrLf before Base64 for the
 * body, HeaderText and Address for the header lines. The program lookup and the error texts stand
 * apart from this path and keep no state.
 */
#include "platform/Mail.h"
#include "platform/RegularFiles.h"

#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <thread>

#include "core/Format.h"
#include "platform/FilePaths.h"
#include "platform/ShellOpen.h"
#include "platform/SystemFolders.h"

extern char** environ;

namespace qb::platform {

namespace {

// How long the hand-over may take before it counts as taken: xdg-email returns at once for
// most mail programs, but may stay while a freshly started one runs.
constexpr auto kHandOverWait = std::chrono::seconds(5);

// Runs the program with the arguments; the exit code when it ends within kHandOverWait, 0 when
// it is still running then (it is reaped in the background), -1 when it cannot be started.
int RunAndWait(const std::string& Program, const std::vector<std::string>& Args) {
  // The argument array points into these strings, so the vector must be complete before the
  // pointers are taken and must outlive the spawn call.
  std::vector<std::string> all{Program};
  all.insert(all.end(), Args.begin(), Args.end());
  std::vector<char*> argv;
  for (std::string& a : all) argv.push_back(a.data());
  argv.push_back(nullptr);
  pid_t pid = 0;
  // Depending on the C library, a program that is missing shows up as an error here or as a child
  // that exits with 127; the caller treats both as not handed over.
  if (posix_spawnp(&pid, Program.c_str(), nullptr, nullptr, argv.data(), environ) != 0) return -1;
  const auto until = std::chrono::steady_clock::now() + kHandOverWait;
  int status = 0;
  for (;;) {
    const pid_t r = waitpid(pid, &status, WNOHANG);
    // A child ended by a signal has no exit code; 128 stands in for it, so that it never looks
    // like success.
    if (r == pid) return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
    if (r < 0 && errno != EINTR) return -1;
    if (std::chrono::steady_clock::now() >= until) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // A child still running after the wait must be collected at some point or it stays a zombie. The
  // thread takes the pid by value because it outlives this call.
  std::thread([pid] {
    int s = 0;
    while (waitpid(pid, &s, 0) < 0 && errno == EINTR) {
    }
  }).detach();
  return 0;
}

// Turns each three bytes into four digits, padding a short last group with "=". "Ma" gives the
// bits 010011 010110 000100, which are digits 19, 22 and 4, so the result is "TWE=". Empty input
// gives an empty string, and other output ends with exactly one line break.
std::string Base64(const std::string& Bytes) {
  static const char* const kDigits = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // An upper bound that avoids regrowth: 58 bytes reserve 80 + 2 + 2 = 84 characters, which is
  // exactly what two lines with their breaks take.
  out.reserve((Bytes.size() + 2) / 3 * 4 + Bytes.size() / 57 * 2 + 2);
  std::size_t line = 0;
  for (std::size_t i = 0; i < Bytes.size(); i += 3) {
    const uint32_t b0 = static_cast<uint8_t>(Bytes[i]);
    const uint32_t b1 = i + 1 < Bytes.size() ? static_cast<uint8_t>(Bytes[i + 1]) : 0;
    const uint32_t b2 = i + 2 < Bytes.size() ? static_cast<uint8_t>(Bytes[i + 2]) : 0;
    const uint32_t v = b0 << 16 | b1 << 8 | b2;
    out += kDigits[v >> 18 & 63];
    out += kDigits[v >> 12 & 63];
    out += i + 1 < Bytes.size() ? kDigits[v >> 6 & 63] : '=';
    out += i + 2 < Bytes.size() ? kDigits[v & 63] : '=';
    if (++line == 19) {  // 76 characters a line
      out += "\r\n";
      line = 0;
    }
  }
  if (line) out += "\r\n";
  return out;
}

// A header word in UTF-8 (RFC 2047), plain when it is printable ASCII.
std::string HeaderText(const std::string& Text) {
  // Control characters count as not plain too, so a line break within the text ends up encoded and
  // cannot end the header line.
  bool plain = true;
  for (unsigned char c : Text)
    if (c < 0x20 || c >= 0x7F) plain = false;
  if (plain) return Text;
  std::string b = Base64(Text);
  // Base64 breaks its output into lines, but an encoded word must not contain line breaks, so they
  // are taken out again.
  std::string flat;
  for (char c : b)
    if (c != '\r' && c != '\n') flat += c;
  return "=?UTF-8?B?" + flat + "?=";
}

std::string Address(const std::string& Name, const std::string& Addr) {
  if (Name.empty()) return Addr;
  std::string quoted;
  for (char c : Name)
    if (c != '"' && c != '\\' && c != '\r' && c != '\n') quoted += c;
  return HeaderText("\"" + quoted + "\"") + " <" + Addr + ">";
}

// Body text with CR LF line ends.
std::string CrLf(const std::string& Text) {
  // Only a line feed without a preceding carriage return gets one: "a\nb\r\nc" becomes
  // "a\r\nb\r\nc". A lone carriage return stays as it is.
  std::string out;
  for (std::size_t i = 0; i < Text.size(); ++i) {
    if (Text[i] == '\n' && (i == 0 || Text[i - 1] != '\r')) out += '\r';
    out += Text[i];
  }
  return out;
}

}  // namespace

std::string FindProgramInPath(const std::string& Name) {
  if (Name.empty()) return {};
  if (Name.find('/') != std::string::npos) return ::access(Name.c_str(), X_OK) == 0 ? Name : std::string();
  const char* path = std::getenv("PATH");
  std::string p = path ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  for (;;) {
    const std::size_t end = p.find(':', start);
    std::string dir = p.substr(start, end == std::string::npos ? std::string::npos : end - start);
    // An empty entry, as in "/bin::/opt" or after a trailing colon, means the current directory by
    // PATH convention.
    if (dir.empty()) dir = ".";
    const std::string candidate = IncludeTrailingSlash(dir) + Name;
    // Directories usually carry the execute bit as well, so access alone would accept a folder of
    // that name.
    struct stat st {};
    if (::stat(candidate.c_str(), &st) == 0 && S_ISREG(st.st_mode) && ::access(candidate.c_str(), X_OK) == 0)
      return candidate;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return {};
}

bool IsMAPIAvailable() { return !FindProgramInPath("xdg-email").empty() || !FindProgramInPath("xdg-open").empty(); }

bool MAPIErrorText(int32_t Code, std::string& Text) {
  const ResourceString* s = nullptr;
  switch (Code) {
    case 0: s = &SMAPISuccess; break;
    case 1: s = &SMAPIUserAbort; break;
    case 2: s = &SMAPIFailure; break;
    case 3: s = &SMAPILoginFailure; break;
    case 5: s = &SMAPIInsufficientMemory; break;
    case 9: s = &SMAPITooManyFiles; break;
    case 10: s = &SMAPITooManyRecipients; break;
    case 11: s = &SMAPIAttachmentNotFound; break;
    case 12: s = &SMAPIAttachmentOpenFailure; break;
    case 14: s = &SMAPIUnknownRecipient; break;
    case 15: s = &SMAPIBadRecipType; break;
    case 18: s = &SMAPITextTooLarge; break;
    case 21: s = &SMAPIAmbiguousRecipient; break;
    default: break;
  }
  if (s) {
    Text = LoadResString(*s);
    return true;
  }
  // Text is filled in this case too, which lets the one-argument overload ignore the answer: code
  // 4 gives "Unbekannter MAPI-Fehler: 4".
  Text = Format("%s: %d", LoadResString(SMAPIUnknownError), Code);
  return false;
}

std::string MAPIErrorText(int32_t Code) {
  std::string t;
  MAPIErrorText(Code, t);
  return t;
}

std::string BuildEmlText(const std::string& Subject, const std::string& Body, const std::string& OriginatorName,
                         const std::string& OriginatorAddress, const std::string& RecipientName,
                         const std::string& RecipientAddress, const std::vector<std::string>& Attachments,
                         const TMailDisplayName& DisplayName) {
  // A fixed boundary is enough because body and attachments are written in base64, whose alphabet
  // has no "-"; no content line can begin like a delimiter.
  const std::string boundary = "=_quillborne_part_boundary_0";
  std::string t;
  if (!OriginatorAddress.empty()) t += "From: " + Address(OriginatorName, OriginatorAddress) + "\r\n";
  if (!RecipientAddress.empty()) t += "To: " + Address(RecipientName, RecipientAddress) + "\r\n";
  t += "Subject: " + HeaderText(Subject) + "\r\n";
  t += "X-Unsent: 1\r\nMIME-Version: 1.0\r\n";
  t += "Content-Type: multipart/mixed; boundary=\"" + boundary + "\"\r\n\r\n";
  t += "--" + boundary + "\r\nContent-Type: text/plain; charset=utf-8\r\nContent-Transfer-Encoding: base64\r\n\r\n";
  t += Base64(CrLf(Body));
  for (std::size_t i = 0; i < Attachments.size(); ++i) {
    // Only a regular file is attached: a FIFO or device would block or never end.
    std::string bytes;
    if (!ReadRegularFile(Attachments[i], bytes))
      throw EInOutError(Format(LoadResString(SMailAttachmentUnreadable), Attachments[i]));
    // Without a callback, or when it answers an empty name, the file's own name is shown.
    std::string shown = DisplayName ? DisplayName(static_cast<int32_t>(i)) : std::string();
    if (shown.empty()) shown = ExtractFileName(Attachments[i]);
    std::string safe;
    for (char c : shown)
      if (c != '"' && c != '\\' && c != '\r' && c != '\n') safe += c;
    t += "--" + boundary + "\r\nContent-Type: application/octet-stream\r\nContent-Transfer-Encoding: base64\r\n";
    t += "Content-Disposition: attachment; filename=\"" + HeaderText(safe) + "\"\r\n\r\n";
    t += Base64(bytes);
  }
  t += "--" + boundary + "--\r\n";
  return t;
}

int32_t SendMAPIMail(const std::string& Subject, const std::string& Body, const std::string& OriginatorName,
                     bool /*ShowDialog*/, const TMailDisplayName& DisplayName, const std::vector<std::string>* Attachments,
                     const std::string& RecipientAddress, const std::string& RecipientName,
                     const std::string& OriginatorAddress) {
  const std::vector<std::string> files = Attachments ? *Attachments : std::vector<std::string>{};
  for (const std::string& f : files)
    if (!FileExistsNotDir(f)) return MAPI_E_ATTACHMENT_NOT_FOUND;
  if (!RecipientAddress.empty() && RecipientAddress.front() == '-') return MAPI_E_UNKNOWN_RECIPIENT;

  // Each value is an argument of its own and no shell is involved, so spaces and quotes in subject
  // or body need no escaping.
  std::vector<std::string> args{"--utf8", "--subject", Subject, "--body", Body};
  for (const std::string& f : files) {
    args.push_back("--attach");
    args.push_back(f);
  }
  if (!RecipientAddress.empty()) args.push_back(RecipientAddress);
  if (RunAndWait("xdg-email", args) == 0) return MAPI_SUCCESS;

  // The fallback: a ".eml" file opened by the preferred program. It stays in the user's temp
  // folder, since the mail program reads it after this returns.
  try {
    const std::string dir = UserTempFolder();
    if (dir.empty()) return MAPI_USER_ABORT;
    // mkstemps replaces the X characters in place, so name afterwards holds the real path. The 4
    // is the length of ".eml", which has to stay at the end.
    std::string name = dir + "mail-XXXXXX.eml";
    const int fd = ::mkstemps(name.data(), 4);
    if (fd < 0) return MAPI_USER_ABORT;
    const std::string text = BuildEmlText(Subject, Body, OriginatorName, OriginatorAddress, RecipientName,
                                          RecipientAddress, files, DisplayName);
    std::size_t done = 0;
    // write may accept only part of the text or be interrupted by a signal; the loop goes on from
    // the bytes already written, and any other failure leaves done short of the size.
    while (done < text.size()) {
      const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
      if (n < 0 && errno == EINTR) continue;
      if (n <= 0) break;
      done += static_cast<std::size_t>(n);
    }
    ::close(fd);
    // An incomplete file is never opened, since the size is tested first; it is removed, as is one
    // that no program could be started for.
    if (done != text.size() || !ShellOpen(name)) {
      ::unlink(name.c_str());
      return MAPI_USER_ABORT;
    }
    return MAPI_SUCCESS;
  } catch (const Exception&) {
    // An Exception raised while building the message becomes code 1, so its text does not reach
    // the caller.
    return MAPI_USER_ABORT;
  }
}

}  // namespace qb::platform
