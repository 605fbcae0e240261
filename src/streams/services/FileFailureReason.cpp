#include "streams/services/FileFailureReason.h"

#include <cerrno>
#include <cstring>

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
    default:
      return Format(LoadResString(SReasonSystem), std::string(std::strerror(Errno)));
  }
}

void NoteFileFailureReason(const std::string& Reason) {
  if (gFileFailureReason.empty()) gFileFailureReason = Reason;
}

void NoteSystemFailure(int Errno) {
  if (Errno != 0) NoteFileFailureReason(SystemErrorReason(Errno));
}

std::string TakeFileFailureReason() {
  std::string reason = std::move(gFileFailureReason);
  gFileFailureReason.clear();
  return reason;
}

void ClearFileFailureReason() { gFileFailureReason.clear(); }

std::string WithSystemReason(const std::string& Text, int Errno) {
  return Errno == 0 ? Text : Text + " " + SystemErrorReason(Errno);
}

std::string WithFileFailureReason(const std::string& Text) {
  const std::string reason = TakeFileFailureReason();
  return reason.empty() ? Text : Text + "\n\n" + reason;
}

}  // namespace qb
