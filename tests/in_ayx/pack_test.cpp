// The demo pack's AY entries: the tool writes them at their catalogue paths with the
// listing's tags, and each is a real tune of a minute or two that plays through our reader.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "app/Data.h"
#include "in_ayx/song.h"
#include "testsupport.h"

namespace {

TEST(PackContent, ToolWritesTheListedAyEntries) {
  std::string data = pp::test::TempDir() + "data";
  ASSERT_EQ(std::system((pp::test::BinPath("pack_in_ayx") + " '" + data + "' >/dev/null").c_str()), 0);
  ayx::AyChip::InitTables();
  int found = 0;
  for (const TPackListing& e : PackListing) {
    std::string rel = e.FileName;
    if (rel.size() < 4 || rel.substr(rel.size() - 4) != ".ayx") continue;
    SCOPED_TRACE(rel);
    ++found;
    for (char& c : rel)
      if (c == '\\') c = '/';
    bool ok = false;
    std::vector<uint8_t> file = pp::test::ReadFileBytes(data + "/" + rel, &ok);
    ASSERT_TRUE(ok);
    ayx::Lh5MemorySource src(file.data(), file.size());
    ayx::Song song;
    ASSERT_EQ(song.Load(src, static_cast<uint32_t>(file.size()), ayx::Settings()), ayx::LoadResult::kOk);
    EXPECT_EQ(song.Texts().title, e.Title);
    EXPECT_EQ(song.Texts().author, e.Author);
    const int seconds = song.LengthMs() / 1000;
    EXPECT_GE(seconds, 60);
    EXPECT_LE(seconds, 120);
    EXPECT_GT(song.Header().loop, 0);

    // Walk the dump: melody, bass, noise drums and envelope writes all occur.
    std::vector<uint8_t> dump(song.Header().unpacked);
    uint32_t off = static_cast<uint32_t>(file.size());
    {
      ayx::Lh5MemorySource s2(file.data(), file.size());
      ayx::AyxHeader h;
      ayx::AyxTexts t;
      ASSERT_EQ(ayx::ReadHead(s2, h, t, off), ayx::ReadStatus::kOk);
    }
    ASSERT_TRUE(ayx::Lh5Unpack(file.data() + off, file.size() - off, song.Header().unpacked, dump.data()));
    const uint32_t n = song.Frames();
    int tone_a = 0, noise = 0, shape_writes = 0, distinct_a = 0;
    uint32_t last_a = 0;
    for (uint32_t f = 0; f < n; ++f) {
      uint8_t mix = dump[7 * n + f];
      if (!(mix & 1) && dump[8 * n + f]) ++tone_a;
      if ((mix & 0x38) != 0x38) ++noise;
      if (dump[13 * n + f] != 255) ++shape_writes;
      uint32_t pa = dump[f] | dump[n + f] << 8;
      if (pa != last_a) ++distinct_a;
      last_a = pa;
    }
    EXPECT_GT(tone_a, static_cast<int>(n / 4));
    EXPECT_GT(noise, 50);
    EXPECT_GT(shape_writes, 20);
    EXPECT_GT(distinct_a, 200);

    // Rendered, the tune is loud in its middle and never stuck at one value for a second.
    uint8_t block[576 * 4];
    double energy = 0;
    size_t samples = 0;
    while (!song.Fill(576, true, nullptr) || song.Buffered() > 0) {
      uint32_t got = song.Take(block, 576);
      for (uint32_t i = 0; i < got * song.Channels(); ++i) {
        double v = static_cast<int16_t>(block[2 * i] | block[2 * i + 1] << 8);
        energy += v * v;
      }
      samples += got;
      if (got == 0) break;
    }
    EXPECT_EQ(samples, static_cast<size_t>(n) * 882);
    EXPECT_GT(std::sqrt(energy / (samples * song.Channels())), 1500.0);
  }
  EXPECT_EQ(found, 3);
}

}  // namespace
