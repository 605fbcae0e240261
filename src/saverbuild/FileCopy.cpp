#include "saverbuild/FileCopy.h"

#include <unistd.h>

#include <cerrno>
#include <vector>

namespace qb {

bool CopyOpenFile(int In, int Out, int64_t Size) {
  int64_t left = Size;
  while (left > 0) {
    const ssize_t n = ::copy_file_range(In, nullptr, Out, nullptr, static_cast<std::size_t>(left), 0);
    if (n <= 0) break;
    left -= n;
  }
  if (left <= 0) return true;
  std::vector<char> buffer(1 << 16);
  for (;;) {
    const ssize_t n = ::read(In, buffer.data(), buffer.size());
    if (n == 0) return true;
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    for (ssize_t done = 0; done < n;) {
      const ssize_t w = ::write(Out, buffer.data() + done, static_cast<std::size_t>(n - done));
      if (w < 0) {
        if (errno == EINTR) continue;
        return false;
      }
      done += w;
    }
  }
}

}  // namespace qb
