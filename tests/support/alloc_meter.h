// Heap use of the code under test: a test program that links this replaces the global
// operator new and delete with counting ones, so a test can measure the peak bytes a loader
// holds at once. A ceiling makes an allocation beyond it throw std::bad_alloc instead of
// taking the machine's memory, so a loader that asks for gigabytes fails its test cleanly.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace pp::test {

class AllocMeter {
 public:
  // Starts a measurement: the peak restarts from the bytes held now; allocations that would
  // hold more than `ceiling` bytes above them throw.
  explicit AllocMeter(size_t ceiling = size_t(1) << 30);
  ~AllocMeter();
  // Most bytes held above the start at any moment since then.
  size_t Peak() const;
  // Whether an allocation was refused for the ceiling (the code under test may have caught
  // the std::bad_alloc).
  bool Refused() const;
};

// A peak-memory promise: at most `per_byte` bytes per input byte plus `constant` bytes.
struct MemoryBound {
  size_t per_byte;
  size_t constant;
  size_t For(size_t input) const { return per_byte * input + constant; }
};

// Calls `f` with copies of `in` in which one field at each offset below `span` holds an
// extreme value (all ones, the largest positive 32-bit value in either byte order, 65,536):
// the header claims of sizes and counts that a loader must not take at their word.
template <typename F>
void ForEachFieldExtreme(const std::vector<uint8_t>& in, size_t span, F f) {
  static const uint8_t kValues[][4] = {
      {0xFF, 0xFF, 0xFF, 0xFF}, {0xFF, 0xFF, 0xFF, 0x7F}, {0x7F, 0xFF, 0xFF, 0xFF}, {0, 0, 1, 0}};
  for (size_t at = 0; at < in.size() && at < span; ++at) {
    for (const auto& v : kValues) {
      std::vector<uint8_t> d = in;
      for (size_t k = 0; k < 4 && at + k < d.size(); ++k) d[at + k] = v[k];
      f(d);
    }
  }
}

// Files of the folders (seeds, regression inputs), for the sweeps below.
std::vector<std::vector<uint8_t>> FilesOf(const std::vector<std::string>& folders);

// The folder of a test's source file (pass __FILE__), with its trailing slash: the seeds and
// regression inputs are found beside it.
inline std::string FolderOf(const std::string& source_file) {
  return source_file.substr(0, source_file.find_last_of('/') + 1);
}

// Runs `load` (taking the bytes) on every input and on its extreme-field variants within the
// first `span` bytes; fails the test for any whose peak exceeds `bound` or that met the
// meter's ceiling. Returns the highest peak seen.
template <typename F>
size_t CheckPeaks(const std::vector<std::vector<uint8_t>>& inputs, size_t span, MemoryBound bound, F load) {
  size_t worst = 0;
  auto check = [&](const std::vector<uint8_t>& d) {
    size_t peak;
    bool refused;
    {
      AllocMeter meter;
      load(d);
      peak = meter.Peak();
      refused = meter.Refused();
    }
    if (peak > worst) worst = peak;
    if (refused || peak > bound.For(d.size()))
      ADD_FAILURE() << peak << " bytes held for a " << d.size() << "-byte input"
                    << (refused ? " (met the meter's ceiling)" : "");
  };
  EXPECT_FALSE(inputs.empty());
  for (const auto& in : inputs) {
    check(in);
    ForEachFieldExtreme(in, span, check);
  }
  return worst;
}

}  // namespace pp::test
