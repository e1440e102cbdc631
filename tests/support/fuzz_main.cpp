// Replay driver for fuzz targets built with g++: runs every file of the seed folders given on
// the command line, then PP_FUZZ_ITERATIONS fixed-seed mutations of them (bit flips, byte
// overwrites with boundary values, truncation, duplication of a slice, insertion). Under the
// sanitized build this checks a parser on malformed input at every test run; a coverage-guided
// fuzzer can link the same target instead.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <string>
#include <vector>

#include "testsupport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

int main(int argc, char** argv) {
  std::vector<std::vector<uint8_t>> seeds;
  for (int i = 1; i < argc; ++i) {
    std::string dir = argv[i];
    for (const std::string& name : pp::test::ListFiles(dir))
      seeds.push_back(pp::test::ReadFileBytes(dir + "/" + name));
  }
  if (seeds.empty()) seeds.push_back({});
  for (auto& s : seeds) LLVMFuzzerTestOneInput(s.data(), s.size());

  const char* it = std::getenv("PP_FUZZ_ITERATIONS");
  long iterations = it ? std::atol(it) : 3000;
  std::mt19937 rng(12345);
  static const uint8_t kBoundary[] = {0x00, 0x01, 0x7F, 0x80, 0xFE, 0xFF, 0x10, 0x40};
  for (long n = 0; n < iterations; ++n) {
    std::vector<uint8_t> d = seeds[rng() % seeds.size()];
    int edits = 1 + rng() % 8;
    for (int e = 0; e < edits; ++e) {
      size_t sz = d.size();
      switch (rng() % 6) {
        case 0: if (sz) d[rng() % sz] ^= uint8_t(1u << (rng() % 8)); break;
        case 1: if (sz) d[rng() % sz] = kBoundary[rng() % sizeof kBoundary]; break;
        case 2: if (sz) d.resize(rng() % sz); break;
        case 3: if (sz) { size_t a = rng() % sz, l = 1 + rng() % std::min<size_t>(64, sz - a);
                          d.insert(d.begin() + rng() % (sz + 1), d.begin() + a, d.begin() + a + l); } break;
        case 4: d.insert(d.begin() + (sz ? rng() % (sz + 1) : 0), uint8_t(rng())); break;
        case 5: if (sz >= 4) { size_t a = rng() % (sz - 3); uint32_t v = rng();
                  for (int k = 0; k < 4; ++k) d[a + k] = uint8_t(v >> (8 * k)); } break;
      }
    }
    LLVMFuzzerTestOneInput(d.data(), d.size());
  }
  std::printf("fuzz replay: %zu seeds, %ld mutations, no fault\n", seeds.size(), iterations);
  return 0;
}
