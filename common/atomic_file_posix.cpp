#include <cstdio>

#include "common/atomic_file.h"

namespace pp {

// rename() replaces an existing target atomically on POSIX file systems.
bool MoveFileOver(const std::string& source, const std::string& target) {
  return std::rename(source.c_str(), target.c_str()) == 0;
}

}  // namespace pp
