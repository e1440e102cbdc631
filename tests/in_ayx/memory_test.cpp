// Peak memory of Play's load of an AYX file: at most the dump ceiling plus a constant,
// whatever the header claims, and a dump at the ceiling (which a few bytes of -lh5- codes can
// fill) still loads.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "alloc_meter.h"
#include "fixtures.h"
#include "in_ayx/song.h"

namespace {

using pp::test::AllocMeter;

// The dump's ceiling, the ring (twice its size, for its alignment), the depacker's state and
// the texts (each kept to 255 characters).
constexpr pp::test::MemoryBound kBound{0, ayx::kMaxDumpBytes + (256u << 10)};

struct Result {
  size_t peak = 0;
  bool refused = false;
  ayx::LoadResult load = ayx::LoadResult::kNotAyx;
};

Result Measure(const std::vector<uint8_t>& file) {
  Result r;
  AllocMeter meter;
  {
    ayx::Lh5MemorySource src(file.data(), file.size());
    ayx::Song song;
    r.load = song.Load(src, static_cast<uint32_t>(file.size()), ayx::Settings());
  }
  r.peak = meter.Peak();
  r.refused = meter.Refused();
  return r;
}

// A file whose dump is `unpacked` bytes of one repeated byte: blocks of 65,535 zero-bit
// symbols, each a 256-byte match, 52 bits per block.
std::vector<uint8_t> ZeroBitDump(uint32_t unpacked) {
  std::vector<uint8_t> packed;
  int fill = 0;
  auto put = [&](int n, uint32_t v) {
    for (int i = n - 1; i >= 0; --i) {
      if (fill == 0) packed.push_back(0);
      if ((v >> i) & 1) packed.back() |= static_cast<uint8_t>(0x80 >> fill);
      fill = (fill + 1) & 7;
    }
  };
  for (uint64_t made = 0; made < unpacked; made += 65535u * 256u) {
    put(16, 65535);
    put(5, 0), put(5, 0);    // code-length code: one value
    put(9, 0), put(9, 509);  // every symbol a match of 256
    put(4, 0), put(4, 0);    // every distance 1
  }
  ayx::AyxHeader h;
  h.unpacked = unpacked;
  return ayx::BuildFile(h, ayx::AyxTexts{}, packed);
}

TEST(AyxMemory, HeaderClaimsStayWithinTheCeiling) {
  ayx::test::SongDesc desc;
  desc.texts = {"title", "author", "program", "tracker", "comment"};
  const std::string here = pp::test::FolderOf(__FILE__);
  auto inputs = pp::test::FilesOf({here + "fuzz/reader", here + "../fuzz-regressions/in_ayx_reader"});
  inputs.push_back(ayx::test::SongBytes(desc));
  size_t peak = pp::test::CheckPeaks(inputs, 48, kBound, [](const std::vector<uint8_t>& d) {
    ayx::Lh5MemorySource src(d.data(), d.size());
    ayx::Song song;
    song.Load(src, static_cast<uint32_t>(d.size()), ayx::Settings());
  });
  std::printf("ayx peak %zu bytes\n", peak);
}

TEST(AyxMemory, ADumpAtTheCeilingLoadsAndOneByteMoreIsRefused) {
  std::vector<uint8_t> at = ZeroBitDump(ayx::kMaxDumpBytes);
  EXPECT_LT(at.size(), 64u);
  Result r = Measure(at);
  EXPECT_EQ(r.load, ayx::LoadResult::kOk);
  EXPECT_FALSE(r.refused);
  EXPECT_GE(r.peak, ayx::kMaxDumpBytes);
  EXPECT_LE(r.peak, kBound.For(at.size()));
  std::printf("dump at the ceiling from a %zu-byte file: peak %zu bytes\n", at.size(), r.peak);

  Result over = Measure(ZeroBitDump(ayx::kMaxDumpBytes + 14));
  EXPECT_EQ(over.load, ayx::LoadResult::kCorrupt);
  EXPECT_LT(over.peak, 1u << 20);
}

}  // namespace
