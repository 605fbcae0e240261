#include "platform/Threads.h"

#include <pthread.h>

namespace qb {

void SetThreadName(std::string_view Name) noexcept {
  // The kernel keeps 16 bytes including the terminating zero and refuses longer names.
  constexpr std::size_t kMaxLength = 15;
  char text[kMaxLength + 1] = {};
  Name.copy(text, kMaxLength);
  (void)pthread_setname_np(pthread_self(), text);
}

void SetThreadNameFromClass(const TObject& Thread) noexcept { SetThreadName(Thread.ClassName()); }

}  // namespace qb
