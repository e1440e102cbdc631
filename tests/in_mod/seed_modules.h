// The in_mod fuzz targets' seed modules: tiny but complete files of each format, each
// exercising its loader's main paths (patterns with notes and effects, looped samples,
// envelopes, 16-bit and compressed sample data). `inmod_seeds <folder>` writes them; the
// committed files in seeds/ are its output, which test_inmod_seeds keeps so.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace inmod::test {

struct SeedFile {
  std::string path;  // below the seeds folder: <format>/<name>
  std::vector<uint8_t> bytes;
};

std::vector<SeedFile> SeedModules();

}  // namespace inmod::test
