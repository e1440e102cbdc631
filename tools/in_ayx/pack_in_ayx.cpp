// pack_in_ayx <data folder>: writes the pack's AY entries (the .ayx lines of the listing) at
// their catalogue paths below the data folder, each an algorithmic tune packed with our own
// LH5 packer and tagged with the listing's title and author.
#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <string>

#include "app/Data.h"
#include "ay_composer.h"
#include "in_ayx/ayx_file.h"
#include "in_ayx/lh5_pack.h"

namespace {

bool MakeDirs(const std::string& path) {
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i < path.size() && path[i] != '/') continue;
    std::string part = path.substr(0, i);
    if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
  }
  return true;
}

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: pack_in_ayx <data folder>\n");
    return 2;
  }
  std::string root = argv[1];
  int tune = 0;
  for (const TPackListing& e : PackListing) {
    std::string rel = e.FileName;
    if (!EndsWith(rel, ".ayx")) continue;
    for (char& c : rel)
      if (c == '\\') c = '/';
    std::string path = root + "/" + rel;
    if (!MakeDirs(path.substr(0, path.rfind('/')))) {
      std::fprintf(stderr, "pack_in_ayx: cannot create the folder of %s\n", path.c_str());
      return 1;
    }
    ayx::compose::Tune t = ayx::compose::MakeTune(tune++);
    ayx::AyxTexts texts;
    texts.title = e.Title;
    texts.author = e.Author;
    texts.program = "Tonvalo demo pack";
    texts.tracker = "pack_in_ayx";
    texts.comment = "Made for the Tonvalo vote pack.";
    std::vector<uint8_t> bytes = ayx::MakeFile(t.header, texts, t.frames);
    std::FILE* f = std::fopen(path.c_str(), "wb");
    bool ok = f && std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
    if (f && std::fclose(f) != 0) ok = false;
    if (!ok) {
      std::fprintf(stderr, "pack_in_ayx: cannot write %s\n", path.c_str());
      return 1;
    }
    std::printf("%s: %zu frames (%zu s), %zu bytes\n", path.c_str(), t.frames.size(),
                t.frames.size() / 50, bytes.size());
  }
  return 0;
}
