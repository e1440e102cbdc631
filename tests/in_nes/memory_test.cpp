// Peak memory of the NSF player's load: the file's copy and its bank image (the data padded to
// 4 KiB banks, or the 32 KiB of a tune without banks), whatever the header says.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "alloc_meter.h"
#include "plugins/in_nes/nsf_player.h"

namespace {

// The data twice (the parsed copy and the image), a bank of padding or the 32 KiB image of a
// tune without banks, and the player's own buffers (resampler, pending output), about 40 KiB.
constexpr pp::test::MemoryBound kBound{2, 128u << 10};

TEST(NsfMemory, HeaderClaimsStayWithinTheBound) {
  const std::string here = pp::test::FolderOf(__FILE__);
  size_t peak = pp::test::CheckPeaks(
      pp::test::FilesOf({here + "fuzz_seeds", here + "../fuzz-regressions/nsf"}), 128, kBound,
      [](const std::vector<uint8_t>& d) {
        nes::NsfPlayer player;
        player.Load(d.data(), d.size());
      });
  std::printf("nsf peak %zu bytes\n", peak);
}

}  // namespace
