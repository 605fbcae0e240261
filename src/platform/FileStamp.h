#pragma once
// One state of a file on disk, to notice that another process changed or replaced it.
#include <cstdint>
#include <string>

namespace qb::platform {

// What identifies one state of a file on disk: which file (device and inode; a file replaced
// by a rename is another one), its size and its modification time in nanoseconds. A file that
// does not exist has the stamp {} (Exists false).
struct TFileStamp {
  bool Exists = false;
  uint64_t Device = 0, Inode = 0;
  int64_t Size = 0, ModifiedNs = 0;
  bool operator==(const TFileStamp&) const = default;
};
// The stamp of the file Name (symbolic links followed) as it is now.
TFileStamp ReadFileStamp(const std::string& Name);

}  // namespace qb::platform
