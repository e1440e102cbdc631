#include <windows.h>

#include "common/atomic_file.h"

namespace pp {

// msvcrt's rename() refuses an existing target; MoveFileEx replaces it in one step.
bool MoveFileOver(const std::string& source, const std::string& target) {
  return MoveFileExA(source.c_str(), target.c_str(),
                     MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != 0;
}

}  // namespace pp
