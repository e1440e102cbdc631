// pack_in_z0rba <data folder>: writes the demo pack's Z0RBA entry at its catalogue path inside
// the data folder (backslashes of the catalogue path become '/').
#include <cstdio>
#include <filesystem>
#include <string>

#include "app/Data.h"
#include "tools/in_z0rba/DemoSong.h"

namespace {
constexpr int kZ0rbaEntry = 17;
}

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: pack_in_z0rba <data folder>\n");
    return 2;
  }
  const TPackListing* entry = nullptr;
  for (const TPackListing& l : PackListing)
    if (l.Entry == kZ0rbaEntry) entry = &l;
  if (!entry) {
    std::fprintf(stderr, "pack_in_z0rba: entry %d is not in the pack listing\n", kZ0rbaEntry);
    return 1;
  }
  std::string rel = entry->FileName;
  for (char& c : rel)
    if (c == '\\') c = '/';
  std::filesystem::path out = std::filesystem::path(argv[1]) / rel;
  std::error_code ec;
  std::filesystem::create_directories(out.parent_path(), ec);
  if (ec) {
    std::fprintf(stderr, "pack_in_z0rba: cannot create %s: %s\n", out.parent_path().c_str(),
                 ec.message().c_str());
    return 1;
  }
  if (!z0rba::WriteModuleFile(out.string(), z0rba::MakeDemoSong())) {
    std::fprintf(stderr, "pack_in_z0rba: cannot write %s\n", out.c_str());
    return 1;
  }
  return 0;
}
