// inmod_seeds <seeds folder>: writes the fuzz targets' seed modules below the folder
// (<format>/<name>), creating the format folders. Exit status 1 on any failure.
#include <cstdio>
#include <filesystem>
#include <fstream>

#include "seed_modules.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: inmod_seeds <seeds folder>\n");
    return 2;
  }
  namespace fs = std::filesystem;
  int failed = 0;
  for (const inmod::test::SeedFile& seed : inmod::test::SeedModules()) {
    const fs::path file = fs::path(argv[1]) / seed.path;
    std::error_code ec;
    fs::create_directories(file.parent_path(), ec);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out.write(reinterpret_cast<const char*>(seed.bytes.data()),
              static_cast<std::streamsize>(seed.bytes.size()));
    out.close();
    if (!out) {
      std::fprintf(stderr, "inmod_seeds: cannot write %s\n", file.string().c_str());
      ++failed;
    }
  }
  return failed ? 1 : 0;
}
