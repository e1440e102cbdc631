// The mixer's fast paths (several frames at a time, silent voices skipped, runs through a
// loop's end, the block-wise conversion to 16 bits) give the very samples of the frame-by-frame
// path and of a loop written out, and the length search, which frees the voices it does not
// hear, reads the length the render plays.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "plugins/in_mod/engine/player.h"
#include "testmod.h"

namespace inmod {
namespace {

// The whole song, rendered in calls of `frames` frames each. A call of one frame never has
// room for more than one frame of a voice, so it takes the frame-by-frame path throughout.
std::vector<int16_t> RenderInCalls(const std::vector<uint8_t>& file, int frames) {
  Player p;
  EXPECT_TRUE(p.Load(file.data(), file.size())) << p.LoadError();
  p.SetLoopCounters(0);
  p.Rewind();
  std::vector<int16_t> all, part(2 * static_cast<size_t>(frames));
  while (!p.SongEnded() && all.size() < size_t(2) * kRate * 60) {
    p.Render(part.data(), frames);
    all.insert(all.end(), part.begin(), part.end());
  }
  return all;
}

// Four channels of one sine instrument: a plain note, one at volume 0 (heard only once a later
// row sets its volume, through a ramp), a vibrato, a high note played faster than the output
// rate, a volume slide and a key-off.
test::XmDesc BusyXm() {
  test::XmDesc x;
  x.channels = 4;
  x.rows = 32;
  x.notes = {
      {0, 0, 0, 49, 1, 0, 0, 0},       {0, 0, 1, 61, 1, 0x10, 0, 0},  // the second at volume 0
      {0, 0, 2, 37, 1, 0, 0x4, 0x48},  {0, 4, 3, 85, 1, 0, 0, 0},     // vibrato; a high note
      {0, 8, 0, 0, 0, 0, 0xA, 0x08},   {0, 9, 0, 0, 0, 0, 0xA, 0x08},  // volume slide down
      {0, 12, 1, 0, 0, 0x50, 0, 0},    {0, 20, 2, 97, 0, 0, 0, 0},    // volume up; key-off
      {0, 24, 3, 80, 1, 0, 0x3, 0x20},                                   // tone portamento
  };
  return x;
}

struct Case {
  const char* name;
  std::function<std::vector<uint8_t>()> make;
};

void PrintTo(const Case& c, std::ostream* os) { *os << c.name; }

class AnyCallSize : public ::testing::TestWithParam<Case> {};

TEST_P(AnyCallSize, RendersTheSameSamples) {
  const std::vector<uint8_t> file = GetParam().make();
  const std::vector<int16_t> one = RenderInCalls(file, 1);
  ASSERT_GT(one.size(), size_t(2) * kRate);  // a song of some seconds
  bool audible = false;
  for (int16_t s : one) audible = audible || s > 1000 || s < -1000;
  EXPECT_TRUE(audible);
  for (int frames : {3, 576, 4096}) {
    const std::vector<int16_t> many = RenderInCalls(file, frames);
    ASSERT_GE(many.size(), one.size());
    size_t first = 0;
    while (first < one.size() && one[first] == many[first]) ++first;
    EXPECT_EQ(first, one.size()) << "calls of " << frames << " frames differ first at value " << first;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Mixer, AnyCallSize,
    ::testing::Values(
        Case{"XmEightBit", [] { return test::MakeXm(BusyXm()); }},
        Case{"XmSixteenBitPingPong",
             [] {
               test::XmDesc x = BusyXm();
               x.sixteen_bit = true;
               x.ping_pong = true;
               return test::MakeXm(x);
             }},
        Case{"XmUnloopedSampleEnds",
             [] {
               test::XmDesc x = BusyXm();
               x.sample_loop = false;
               return test::MakeXm(x);
             }},
        Case{"ItResonantFilter",
             [] {
               test::ItDesc it;
               it.wave = BusyXm();
               for (test::Note& n : it.wave.notes) {
                 if (n.note == 97) n.note = 255;
                 else if (n.note) n.note += 12;
                 n.vol = n.vol ? n.vol - 0x10 + 1 : 0;  // the volume column's set-volume byte
                 n.fx = n.fx == 0xA ? 4 : n.fx == 0x4 ? 8 : n.fx == 0x3 ? 7 : n.fx;  // D, H, G
               }
               it.wave.notes.push_back({0, 0, 0, 0, 0, 0, 26, 0x30});  // Z30: cut-off down
               it.wave.notes.push_back({0, 2, 3, 0, 0, 0, 26, 0x8C});  // resonance
               it.wave.notes.push_back({0, 4, 3, 0, 0, 0, 26, 0x20});
               return test::MakeIt(it);
             }},
        Case{"ModShortLoops",
             [] {
               test::ModDesc m;
               test::ModSample loop4;
               loop4.data = test::SquareWave(64, 2, 90);
               loop4.loop_start = 60;
               loop4.loop_length = 4;
               test::ModSample loop32;
               loop32.data = test::SquareWave(3000, 16, 70);
               loop32.loop_start = 2968;
               loop32.loop_length = 32;
               m.samples = {loop4, loop32};
               for (int row = 0; row < 64; row += 8) {
                 m.cells.push_back({row, 0, 428, 1, 0, 0});
                 m.cells.push_back({row, 1, 113, 2, 0, 0});
                 m.cells.push_back({row + 4, 2, 856, 2, 0xA, 0x01});
               }
               return test::MakeMod(m);
             }}),
    [](const ::testing::TestParamInfo<Case>& i) { return std::string(i.param.name); });

// A loop that runs round many times sounds as the same waveform written out in full: the
// taps around the loop's seam are those the written-out copy holds. (The loop starts one cycle
// into the sample, so the taps just behind its start read that first cycle, as the copy does.)
TEST(LoopSeam, LoopedCycleSoundsAsItsWrittenOutRepeats) {
  auto song = [](int cycles) {
    test::XmDesc x = BusyXm();
    x.shape = 2;  // a saw: its jump lies on the loop's seam
    x.sample_period = 24;
    x.sample_cycles = cycles;
    std::vector<uint8_t> file = test::MakeXm(x);
    if (cycles == 2) {
      // The sample header's length, loop start and loop length: 48, 0, 48 -> 48, 24, 24.
      const uint8_t header[12] = {48, 0, 0, 0, 0, 0, 0, 0, 48, 0, 0, 0};
      size_t at = 0;
      while (at + 12 <= file.size() && std::memcmp(&file[at], header, 12) != 0) ++at;
      EXPECT_LT(at + 12, file.size());
      if (at + 12 <= file.size()) file[at + 4] = file[at + 8] = 24;
    }
    return file;
  };
  const std::vector<int16_t> looped = RenderInCalls(song(2), 576);
  const std::vector<int16_t> written = RenderInCalls(song(12000), 576);  // never reaches its end
  ASSERT_EQ(looped.size(), written.size());
  bool audible = false;
  for (int16_t s : looped) audible = audible || s > 1000 || s < -1000;
  EXPECT_TRUE(audible);
  size_t first = 0;
  while (first < looped.size() && looped[first] == written[first]) ++first;
  EXPECT_EQ(first, looped.size()) << "first differs at value " << first;
}

// Notes that keep sounding under new ones (Impulse Tracker's note-continue) take a new voice on
// every row, far more voices than there are: the length search, which frees the voices no
// channel holds, still reads the song's length as the render plays it.
TEST(LengthSearch, ManyVoicesLengthIsTheRenderedLength) {
  test::ItDesc it;
  it.random_vol = 0;  // instrument mode
  it.wave.channels = 8;
  it.wave.rows = 64;
  it.wave.patterns = 2;
  it.wave.orders = {0, 1, 0};
  for (int p = 0; p < 2; ++p)
    for (int row = 0; row < 64; ++row)
      for (int c = 0; c < 8; ++c) it.wave.notes.push_back({p, row, c, 49 + (row + c) % 24, 1, 0, 0, 0});
  // Speed changes late in each pattern, so the length depends on every row being played.
  it.wave.notes.push_back({0, 60, 0, 0, 0, 0, 1, 3});   // A03
  it.wave.notes.push_back({1, 62, 1, 0, 0, 0, 20, 200});  // T C8
  std::vector<uint8_t> file = test::MakeIt(it);
  const uint8_t impi[4] = {'I', 'M', 'P', 'I'};
  size_t at = 0;
  while (at + 4 <= file.size() && std::memcmp(&file[at], impi, 4) != 0) ++at;
  ASSERT_LT(at + 0x11, file.size());
  file[at + 0x11] = 1;  // new-note action: continue

  Player p;
  ASSERT_TRUE(p.Load(file.data(), file.size())) << p.LoadError();
  p.SetLoopCounters(0);
  p.Rewind();
  int16_t block[kBlockFrames * 2];
  int64_t frames = 0;
  while (!p.SongEnded() && frames < int64_t(kRate) * 600) {
    p.RenderBlock(block);
    frames += kBlockFrames;
  }
  EXPECT_GT(p.LengthMs(), 10000);
  EXPECT_EQ(p.LengthMs(), p.PositionMs());
  EXPECT_NEAR(p.LengthMs(), frames * 1000 / kRate, 1000 * kBlockFrames / kRate + 1);
}

}  // namespace
}  // namespace inmod
