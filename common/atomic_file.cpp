#include "common/atomic_file.h"

#include <cerrno>
#include <cstdio>

namespace pp {

bool WriteFileAtomically(const std::string& path, const void* data, std::size_t size) {
  const std::string tmp = path + ".tmp";
  std::FILE* f = std::fopen(tmp.c_str(), "wb");
  if (!f) return false;
  bool ok = size == 0 || std::fwrite(data, 1, size, f) == size;
  ok = (std::fflush(f) == 0) && ok;
  ok = (std::fclose(f) == 0) && ok;
  if (ok) ok = MoveFileOver(tmp, path);
  if (!ok) std::remove(tmp.c_str());
  return ok;
}

bool DeleteFileIfPresent(const std::string& path) {
  if (std::remove(path.c_str()) == 0) return true;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (f) {
    std::fclose(f);
    return false;  // it is there and could not be removed
  }
  return true;
}

bool ReadFilePrefix(const std::string& path, std::size_t max, std::string& out) {
  out.clear();
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return false;
  out.resize(max);
  std::size_t got = max ? std::fread(&out[0], 1, max, f) : 0;
  out.resize(got);
  std::fclose(f);
  return true;
}

}  // namespace pp
