// Peak memory of the Z0RBA reader: the song's fixed pattern store and its texts, whatever the
// file's counts say.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>

#include "alloc_meter.h"
#include "plugins/in_z0rba/Track.h"

namespace {

// The pattern store is fixed (every pattern, row and voice of the format); the file adds at
// most its own length again in names and texts.
constexpr pp::test::MemoryBound kBound{1, 1u << 20};

TEST(Z0rbaMemory, FileCountsStayWithinTheBound) {
  const std::string here = pp::test::FolderOf(__FILE__);
  auto track = std::make_unique<z0rba::TTrack>();
  size_t peak = pp::test::CheckPeaks(
      pp::test::FilesOf({here + "corpus", here + "../fuzz-regressions/z0rba_reader"}), 512, kBound,
      [&track](const std::vector<uint8_t>& d) { track->Load(d.data(), d.size()); });
  std::printf("z0rba peak %zu bytes\n", peak);
}

}  // namespace
