#pragma once
// Meeting the file permissions as an ordinary user does, also where the tests run as root: a
// thread of its own gives up root's rights to read and write past the permissions (the
// capabilities are the thread's, so the rest of the test keeps them).
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <functional>
#include <thread>

namespace qb::test {

// Takes from the calling thread root's rights to read, write and change files where the
// permissions forbid it (nothing changes for another user).
inline void DropFileRightsOfRoot() {
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2]{};
  if (::syscall(SYS_capget, &header, data) != 0) return;
  for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER, CAP_CHOWN}) {
    data[cap / 32].effective &= ~(1u << (cap % 32));
    data[cap / 32].permitted &= ~(1u << (cap % 32));
  }
  (void)::syscall(SYS_capset, &header, data);
}

// While it lives, the calling thread has no effective right of root's to read, write and change
// files past the permissions; they come back at its end (only the effective set is cleared).
class TWithoutRootsFileRights {
 public:
  TWithoutRootsFileRights() {
    if (::syscall(SYS_capget, &FHeader, FSaved) != 0) return;
    __user_cap_data_struct data[2] = {FSaved[0], FSaved[1]};
    for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER, CAP_CHOWN})
      data[cap / 32].effective &= ~(1u << (cap % 32));
    FChanged = ::syscall(SYS_capset, &FHeader, data) == 0;
  }
  ~TWithoutRootsFileRights() {
    if (FChanged) (void)::syscall(SYS_capset, &FHeader, FSaved);
  }
  TWithoutRootsFileRights(const TWithoutRootsFileRights&) = delete;
  TWithoutRootsFileRights& operator=(const TWithoutRootsFileRights&) = delete;

 private:
  __user_cap_header_struct FHeader{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct FSaved[2]{};
  bool FChanged = false;
};

// Runs Work on a thread of its own without root's file rights and waits for it.
inline void AsAnOrdinaryUser(const std::function<void()>& Work) {
  std::thread t([&] {
    DropFileRightsOfRoot();
    Work();
  });
  t.join();
}

}  // namespace qb::test
