#include "platform/Threads.h"

#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

namespace qb {

void SetThreadName(std::string_view Name) noexcept {
  // The kernel keeps 16 bytes including the terminating zero and refuses longer names.
  constexpr std::size_t kMaxLength = 15;
  char text[kMaxLength + 1] = {};
  Name.copy(text, kMaxLength);
  (void)pthread_setname_np(pthread_self(), text);
}

void SetThreadNameFromClass(const TObject& Thread) noexcept { SetThreadName(Thread.ClassName()); }

void SetThreadLowestPriority() noexcept {
  // On Linux the nice value belongs to the thread when it is set for the thread's own id.
  (void)setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), 19);
}

}  // namespace qb
