// pack_modules <data folder>: writes the demo pack's tracker modules at their listing paths
// below the data folder, creating the folders on the way. Exit status 1 on any failure.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "pack/modules/PackSongs.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: pack_modules <data folder>\n");
    return 2;
  }
  namespace fs = std::filesystem;
  const fs::path data = argv[1];
  int failed = 0;
  for (int entry : pack::ModuleEntries()) {
    std::vector<uint8_t> bytes = pack::PackModuleFile(entry);
    fs::path file = data / pack::PackModulePath(entry);
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
    out.close();
    if (bytes.empty() || !out) {
      std::fprintf(stderr, "pack_modules: cannot write %s\n", file.string().c_str());
      ++failed;
    }
  }
  return failed ? 1 : 0;
}
