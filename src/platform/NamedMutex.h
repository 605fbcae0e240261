#pragma once
// A named mutex that marks its holders as users of something shared between processes (a temp
// base folder, say), by existence only: nobody ever waits to own it.
//
// It is an open-file-description lock (fcntl F_OFD_SETLK) on a lock file named after the
// mutex in the user's lock folder. Opening tries an exclusive lock without waiting: when that
// succeeds nobody else holds the name, which is what "created anew" means; the exclusive lock is
// kept until Share() or the end of the object, so the first holder can clean up before anyone
// else counts as a user. Otherwise the object waits for a shared lock (only a holder that is
// cleaning up has it exclusively). The lock dies with the process, so a killed holder never
// keeps the name alive. Separate objects in one process are separate holders. The last holder
// to leave removes the lock file, and the lock folder once it is empty; a killed last holder
// leaves its file, which the next holder of the name uses.
#include <string>

namespace qb::platform {

class TNamedMutex {
 public:
  // Opens the mutex of that name; see Valid and CreatedAnew.
  explicit TNamedMutex(const std::string& Name);
  ~TNamedMutex();
  TNamedMutex(const TNamedMutex&) = delete;
  TNamedMutex& operator=(const TNamedMutex&) = delete;

  // False when the lock file could not be opened or locked; such an object holds nothing and
  // does not count as created anew.
  bool Valid() const noexcept { return FHandle >= 0; }
  // Nobody else held the name when this object opened it.
  bool CreatedAnew() const noexcept { return FCreatedAnew; }
  // Turns an exclusive hold into a shared one (nothing for a shared hold).
  void Share();

  // The lock file of a name: the user's temp base + ".locks/" + the name (long names are cut
  // and completed by a hash, so that every name fits a file name).
  static std::string LockFileName(const std::string& Name);

 private:
  int FHandle = -1;
  std::string FFile;
  bool FCreatedAnew = false;
  bool FExclusive = false;
};

}  // namespace qb::platform
