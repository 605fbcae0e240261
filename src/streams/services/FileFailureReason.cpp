/*
 * Turns error numbers into sentences for the user and keeps one pending reason per thread.
 * Routines that fail note a reason; the caller takes it, which empties the slot for the next
 * operation.
 */
#include "streams/services/FileFailureReason.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>

#include "platform/RegularFiles.h"

namespace qb {

namespace {
thread_local std::string gFileFailureReason;
}  // namespace

std::string SystemErrorReason(int Errno) {
  switch (Errno) {
    case EACCES:
    case EPERM:
      return LoadResString(SReasonNoPermission);
    case EROFS:
      return LoadResString(SReasonReadOnly);
    case ENOSPC:
    case EDQUOT:
      return LoadResString(SReasonDiskFull);
    case EFBIG:
      return LoadResString(SReasonTooLarge);
    case ENOENT:
    case ENOTDIR:
      return LoadResString(SReasonNotFound);
    case EISDIR:
      return LoadResString(SReasonIsFolder);
    case platform::ENOTREGULARFILE: return LoadResString(platform::SReasonNotRegularFile);
    default:
      // Numbers without a wording of their own carry the system's text.
      return Format(LoadResString(SReasonSystem), std::string(std::strerror(Errno)));
  }
}

std::string WhyNotARegularFile(const std::string& Name) {
  const int error = platform::RegularFileError(Name);
  if (error == 0) return {};
  struct stat st {};
  // Both errors can come from a link, one with a missing target or one in a circle. lstat looks at
  // the link itself and so tells it from a name that is not there.
  if ((error == ENOENT || error == ELOOP) && ::lstat(Name.c_str(), &st) == 0 && S_ISLNK(st.st_mode))
    return LoadResString(SReasonBrokenLink);
  return SystemErrorReason(error);
}

void NoteFileFailureReason(const std::string& Reason) {
  if (gFileFailureReason.empty()) gFileFailureReason = Reason;
}

void NoteSystemFailure(int Errno) {
  if (Errno != 0) NoteFileFailureReason(SystemErrorReason(Errno));
}

std::string TakeFileFailureReason() {
  std::string reason = std::move(gFileFailureReason);
  // A moved-from string has unspecified content; without the clear, leftovers could block the next
  // note.
  gFileFailureReason.clear();
  return reason;
}

void ClearFileFailureReason() { gFileFailureReason.clear(); }

std::string WithSystemReason(const std::string& Text, int Errno) {
  return Errno == 0 ? Text : Text + " " + SystemErrorReason(Errno);
}

std::string WithFileFailureReason(const std::string& Text) {
  // Taking the reason uses it up: a second call returns Text alone.
  const std::string reason = TakeFileFailureReason();
  return reason.empty() ? Text : Text + "\n\n" + reason;
}

}  // namespace qb
