#include "testsupport.h"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace pp::test {

std::string CorpusDir() {
  const char* d = std::getenv("PP_CORPUS_DIR");
  if (!d || !*d) return "";
  struct stat st;
  if (stat(d, &st) != 0 || !S_ISDIR(st.st_mode)) return "";
  std::string s = d;
  if (s.back() != '/') s += '/';
  return s;
}

bool CorpusRequired() {
  const char* r = std::getenv("PP_REQUIRE_CORPUS");
  return r && *r && std::string(r) != "0";
}

std::string CorpusDirSetting() {
  const char* d = std::getenv("PP_CORPUS_DIR");
  return d ? d : "PP_CORPUS_DIR unset";
}

std::string TempDir() {
  const char* d = std::getenv("PP_TEST_TMP");
  std::string s = (d && *d) ? d : ".";
  if (s.back() != '/') s += '/';
  return s;
}

std::string BinPath(const std::string& file) {
  const char* b = std::getenv("PP_BIN_DIR");
  return std::string(b && *b ? b : ".") + "/bin/" + file;
}

std::vector<uint8_t> ReadFileBytes(const std::string& path, bool* ok) {
  std::vector<uint8_t> out;
  std::FILE* f = std::fopen(path.c_str(), "rb");
  if (ok) *ok = f != nullptr;
  if (!f) return out;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) out.insert(out.end(), buf, buf + n);
  std::fclose(f);
  return out;
}

bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return (std::fclose(f) == 0) && ok;
}

std::vector<std::string> ListFiles(const std::string& folder) {
  std::vector<std::string> names;
  DIR* d = opendir(folder.c_str());
  if (!d) return names;
  while (dirent* e = readdir(d)) {
    std::string p = folder + "/" + e->d_name;
    struct stat st;
    if (stat(p.c_str(), &st) == 0 && S_ISREG(st.st_mode)) names.push_back(e->d_name);
  }
  closedir(d);
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace pp::test
