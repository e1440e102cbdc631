// A loaded song: the settings' overrides, what Play refuses, fade set-up, looping and seeks.
#include <gtest/gtest.h>

#include <cstdint>

#include "fixtures.h"
#include "in_ayx/song.h"

namespace {

using ayx::LoadResult;
using ayx::Settings;
using ayx::Song;
using ayx::test::SongDesc;
using ayx::test::Steady;

LoadResult Load(Song& song, const SongDesc& desc, const Settings& s = Settings()) {
  std::vector<uint8_t> b = ayx::test::SongBytes(desc);
  ayx::Lh5MemorySource src(b.data(), b.size());
  return song.Load(src, static_cast<uint32_t>(b.size()), s);
}

TEST(Song, SettingsOverrideTheFile) {
  SongDesc desc;
  desc.stereo = 1;
  Settings s;
  s.stereo = 0;
  s.chip = 255;
  s.bps = 8;
  s.freq = 22050;
  s.pfreq = 25;
  s.cfreq = 1000000;
  Song song;
  ASSERT_EQ(Load(song, desc, s), LoadResult::kOk);
  EXPECT_EQ(song.Channels(), 1);
  EXPECT_EQ(song.Bits(), 8);
  EXPECT_EQ(song.Rate(), 22050u);
  EXPECT_EQ(song.PlayerFreq(), 25u);
  EXPECT_TRUE(song.Output().Ym());
  EXPECT_EQ(song.Output().Divisor(), 5 * 6);  // 1,000,000 div (8 x 22,050) = 5 ticks, mono
  EXPECT_EQ(song.LengthMs(), 40 * 100);

  Settings surround;
  surround.surrnd = 1;
  Song song2;
  ASSERT_EQ(Load(song2, desc, surround), LoadResult::kOk);
  EXPECT_EQ(song2.Output().Layout(), ayx::kLayoutABC | ayx::kLayoutSurround);
  EXPECT_EQ(song2.Channels(), 2);

  Settings odd;
  odd.stereo = 128;  // not a layout code: the file's layout stays
  Song song3;
  ASSERT_EQ(Load(song3, desc, odd), LoadResult::kOk);
  EXPECT_EQ(song3.Output().Layout(), ayx::kLayoutABC);
}

TEST(Song, RefusesWhatCannotPlay) {
  struct Case {
    const char* what;
    SongDesc desc;
    Settings s;
  };
  std::vector<Case> cases(5);
  cases[0] = {"player frequency 0", {}, {}};
  cases[0].desc.player_freq = 0;
  cases[1] = {"loop frame at N", {}, {}};
  cases[1].desc.loop = 100;
  cases[2] = {"clock below 8 x rate", {}, {}};
  cases[2].desc.clock = 300000;
  cases[3] = {"clock too fast for the divisor", {}, {}};
  cases[3].desc.clock = 20000000;
  cases[4] = {"a frame larger than the ring", {}, {}};
  cases[4].desc.stereo = 1;
  cases[4].desc.player_freq = 2;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Song song;
    EXPECT_EQ(Load(song, c.desc, c.s), LoadResult::kUnplayable);
  }
}

// A dump claimed beyond the ceiling, or a packed stream that ends before the dump does, is a
// corrupt file: Play fails at once instead of allocating gigabytes or playing zero bits.
TEST(Song, RefusesCorruptOrOversizedDumps) {
  SongDesc desc;
  desc.frames = 3000;
  desc.frame = [](uint32_t f) { return Steady(static_cast<int>(f % 16), static_cast<int>(f / 7 % 16), 3); };
  const std::vector<uint8_t> whole = ayx::test::SongBytes(desc);
  auto load = [](std::vector<uint8_t> b) {
    ayx::Lh5MemorySource src(b.data(), b.size());
    Song song;
    return song.Load(src, static_cast<uint32_t>(b.size()), Settings());
  };
  auto claim = [&whole](uint32_t unpacked) {
    std::vector<uint8_t> b = whole;
    for (int i = 0; i < 4; ++i) b[12 + i] = static_cast<uint8_t>(unpacked >> (8 * i));
    return b;
  };
  EXPECT_EQ(load(whole), LoadResult::kOk);
  EXPECT_EQ(load(std::vector<uint8_t>(whole.begin(), whole.end() - 8)), LoadResult::kCorrupt);
  EXPECT_EQ(load(claim(14 * 3000 + 14 * 1000)), LoadResult::kCorrupt);
  EXPECT_EQ(load(claim(ayx::kMaxDumpBytes + 1)), LoadResult::kCorrupt);
  EXPECT_EQ(load(claim(1u << 30)), LoadResult::kCorrupt);
  EXPECT_EQ(load(claim(0xFFFFFFFFu)), LoadResult::kCorrupt);
}

TEST(Song, FadeSetUp) {
  // A hand-edited fader outside the dialog's 0-9 seconds fades nothing, whatever the player
  // frequency: 178 x 16,187,387 frames would not fit in 32 bits.
  struct Case { int fader; int pfreq; uint32_t frames; int32_t start; uint16_t step; } cases[] = {
      {0, -1, 3000, 2999, 65535},          {1, -1, 3000, 2949, 1285},
      {9, -1, 100, 100 - 1 - 450, 65535 / 451}, {9, 178, 3000, 3000 - 1 - 1602, 65535 / 1603},
      {10, -1, 3000, 2999, 65535},         {-1, -1, 3000, 2999, 65535},
      {16187387, 178, 3000, 2999, 65535},  {INT32_MIN, 1000, 3000, 2999, 65535}};
  for (auto c : cases) {
    SCOPED_TRACE(c.fader);
    SongDesc desc;
    desc.frames = c.frames;
    Settings s;
    s.fader = c.fader;
    s.pfreq = c.pfreq;
    Song song;
    ASSERT_EQ(Load(song, desc, s), LoadResult::kOk);
    EXPECT_EQ(song.FadeStart(), c.start);
    EXPECT_EQ(song.FadeStepSize(), c.step);
  }
}

TEST(Song, EndsOrLoopsAfterTheLastFrame) {
  SongDesc desc;
  desc.frames = 10;
  desc.loop = 9;  // a loop at N - 1 repeats the last frame
  Song song;
  ASSERT_EQ(Load(song, desc), LoadResult::kOk);
  int32_t loop_ms = -1;
  EXPECT_FALSE(song.Fill(882 * 10 + 1, false, &loop_ms));
  EXPECT_EQ(loop_ms, 9 * 20);
  EXPECT_EQ(song.ReadPos(), 9u);
  EXPECT_EQ(song.Buffered(), 882u * 11);

  Song ending;
  ASSERT_EQ(Load(ending, desc), LoadResult::kOk);
  EXPECT_TRUE(ending.Fill(1000000, true, nullptr));
  EXPECT_EQ(ending.Buffered(), 882u * 10);  // frames 0..N-1, nothing beyond
  uint8_t buf[576 * 2];
  EXPECT_EQ(ending.Take(buf, 576), 576u);
  EXPECT_EQ(ending.Buffered(), 882u * 10 - 576);
}

TEST(Song, SeekReplaysRegistersAndDropsTheRing) {
  SongDesc desc;
  desc.frames = 1000;
  desc.frame = [](uint32_t f) { return Steady(f == 600 ? 15 : 1, 0, 0); };
  Song song;
  ASSERT_EQ(Load(song, desc), LoadResult::kOk);
  song.Fill(576, true, nullptr);
  ASSERT_GT(song.Buffered(), 0u);
  song.Output().FadeStep(65535);
  EXPECT_TRUE(song.Seek(600));
  EXPECT_EQ(song.ReadPos(), 600u);
  EXPECT_EQ(song.Buffered(), 0u);
  EXPECT_EQ(song.Output().table[0][30].load(), 65535);  // the fade is undone
  song.Fill(576, false, nullptr);
  uint8_t buf[4];
  song.Take(buf, 1);
  EXPECT_EQ(static_cast<int16_t>(buf[0] | buf[1] << 8), 65535 / 6);
  EXPECT_FALSE(song.Seek(1000));  // at the end: over
  EXPECT_TRUE(song.Fill(576, true, nullptr));
}

}  // namespace
