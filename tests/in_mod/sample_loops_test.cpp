// How looped samples play at their edges: a ping-pong loop sounds as its unrolled forward copy,
// a forward loop stepped over whole in one output frame ends the voice, and an IT sample the
// file cuts short keeps its declared length. Fixtures from our own writers, patched in place.
#include <gtest/gtest.h>

#include <cmath>
#include <algorithm>
#include <cstdlib>
#include <vector>

#include "plugins/in_mod/engine/loader.h"
#include "plugins/in_mod/engine/player.h"
#include "render_checks.h"
#include "testmod.h"

namespace inmod {
namespace {

uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}
void Set32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) b[at + k] = static_cast<uint8_t>(v >> (8 * k));
}

// Where MakeIt's one sample header lies (instrument mode off: the table holds samples first).
size_t SampleHeader(const std::vector<uint8_t>& b) {
  const size_t orders = b[0x20] | b[0x21] << 8, ins = b[0x22] | b[0x23] << 8;
  return Get32(b, 0xC0 + orders + 4 * ins);
}

// One channel, C-5 on row 0 of a sample of `frames` 8-bit frames looped whole, played at
// `c5speed`, with `data` written over the sample (signed).
std::vector<uint8_t> LoopSong(int frames, int c5speed, const std::vector<int>& data, bool ping_pong) {
  test::ItDesc it;
  it.c5speed = c5speed;
  it.wave.channels = 1;
  it.wave.rows = 16;
  it.wave.sample_period = frames;
  it.wave.sample_cycles = 1;
  it.wave.notes = {{0, 0, 0, 61, 1}};
  std::vector<uint8_t> b = test::MakeIt(it);
  const size_t h = SampleHeader(b);
  EXPECT_EQ(Get32(b, h + 0x30), static_cast<uint32_t>(frames));
  if (ping_pong) b[h + 0x12] |= 0x40;
  const size_t at = Get32(b, h + 0x48);
  for (size_t i = 0; i < data.size(); ++i) b[at + i] = static_cast<uint8_t>(static_cast<int8_t>(data[i]));
  return b;
}

// A ping-pong loop plays the loop's last frame twice and its first once, at every step: its
// render equals, to the rounding, that of a forward loop holding the unrolled frames (up, then
// back down from the last frame to the second), around the turns as everywhere.
TEST(InmodSampleLoops, PingPongPlaysAsItsUnrolledForwardLoop) {
  std::vector<int> up;
  for (int i = 0; i < 32; ++i) up.push_back(i < 12 ? 100 : i < 20 ? -90 : (i * 37) % 120 - 60);
  std::vector<int> unrolled = up;
  for (int i = 31; i >= 1; --i) unrolled.push_back(up[i]);
  for (int c5 : {8363, 12345, 30000, 80000}) {
    SCOPED_TRACE(c5);
    const auto bidi = RenderFile(LoopSong(32, c5, up, true), 20000);
    const auto fwd = RenderFile(LoopSong(63, c5, unrolled, false), 20000);
    EXPECT_GT(RmsLeft(bidi, 2000, 20000), 1000);
    EXPECT_LE(MaxDiff(bidi, fwd), 2);
  }
}

// A voice that steps over its whole forward loop in one output frame falls silent; one just
// below that plays on, and so does a ping-pong loop at any step.
TEST(InmodSampleLoops, StepOverAWholeForwardLoopEndsTheVoice) {
  struct Case {
    double step;  // loop lengths per output frame
    bool ping_pong, audible;
  };
  const Case cases[] = {{0.9, false, true}, {1.05, false, false}, {3.0, false, false}, {1.05, true, true},
                        {3.0, true, true}};
  std::vector<int> wave;
  for (int i = 0; i < 16; ++i) wave.push_back(i < 5 ? 120 : i < 11 ? -70 : 30);
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.step << (c.ping_pong ? " ping-pong" : " forward"));
    const auto pcm = RenderFile(LoopSong(16, static_cast<int>(c.step * 16 * kRate), wave, c.ping_pong), 8000);
    if (c.audible) EXPECT_GT(RmsLeft(pcm, 2000, 8000), 500);
    else EXPECT_LT(RmsLeft(pcm, 2000, 8000), 1);
  }
}

// A sample the file's end cuts short keeps its declared length and loop, the missing frames
// silent: it renders as the whole file with those frames zero. A header claiming far more than
// the file holds gets no more silence than the file's size.
TEST(InmodSampleLoops, ItSampleCutShortKeepsItsDeclaredLength) {
  std::vector<int> wave(32, 0);
  wave[9] = -128; wave[10] = 1; wave[11] = -48; wave[12] = 1;
  std::vector<uint8_t> whole = LoopSong(32, 8363, wave, true);
  const size_t h = SampleHeader(whole), at = Get32(whole, h + 0x48);
  ASSERT_EQ(at + 32, whole.size());  // the sample's data ends the file
  std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<long>(at + 13));
  Song song;
  ASSERT_TRUE(LoadIt(cut.data(), cut.size(), &song));
  ASSERT_EQ(song.samples.size(), 1u);
  EXPECT_EQ(song.samples[0].Length(), 32u);
  EXPECT_EQ(song.samples[0].loop_end, 32u);
  const auto full = RenderFile(whole, 20000);
  EXPECT_GT(RmsLeft(full, 2000, 20000), 100);
  EXPECT_EQ(MaxDiff(RenderFile(cut, 20000), full), 0);

  std::vector<uint8_t> claims = cut;
  Set32(claims, h + 0x30, 0xFFFFFFFFu);
  Set32(claims, h + 0x38, 0xFFFFFFFFu);
  ASSERT_TRUE(LoadIt(claims.data(), claims.size(), &song));
  EXPECT_GE(song.samples[0].Length(), 13u);
  EXPECT_LE(song.samples[0].Length(), 13u + claims.size());
}

// The resonant filter's state is held within the same range for 16-bit samples as for 8-bit
// ones: at full resonance, a sine at the cut-off rings up to the same peak from either.
TEST(InmodSampleLoops, FilterRingsToTheSameLimitAtEitherDepth) {
  constexpr int kZ = 'Z' - '@', kTick = 882;
  int peaks[2] = {0, 0}, open_peak = 0;
  for (bool sixteen : {false, true}) {
    test::ItDesc it;
    it.c5speed = 33490;  // a 64-frame sine at 523 Hz, the cut-off Z30 sets
    it.wave.channels = 1;
    it.wave.rows = 8;
    it.wave.amplitude = 64;  // half the full scale
    it.wave.sixteen_bit = sixteen;
    // Z8F: the highest resonance of the default macros, then Z30: the cut-off.
    it.wave.notes = {{0, 0, 0, 61, 1, 1 + 8, kZ, 0x8F}, {0, 1, 0, 0, 0, 0, kZ, 0x30}};
    const auto pcm = RenderFile(test::MakeIt(it), 6 * 6 * kTick);
    for (int f = 8 * kTick; f < 6 * 6 * kTick; ++f) peaks[sixteen] = std::max(peaks[sixteen], std::abs(int(pcm[2 * f])));
    if (!sixteen) {
      it.wave.notes = {{0, 0, 0, 61, 1, 1 + 8}};
      const auto open = RenderFile(test::MakeIt(it), 6 * 6 * kTick);
      for (int f = 8 * kTick; f < 6 * 6 * kTick; ++f) open_peak = std::max(open_peak, std::abs(int(open[2 * f])));
    }
  }
  EXPECT_GT(peaks[0], 3 * open_peak);  // it rings well above the sample
  EXPECT_NEAR(peaks[1], peaks[0], 0.05 * peaks[0]);
}

// A file OpenMPT marked as its own ("OMPT" in the header's reserved word) whose property block
// is missing plays by OpenMPT's defaults: the levels of its original mixer, as if the block
// named that mixer, and ping-pong loops that turn at their very end (a 32-frame loop repeats
// every 64 frames, not every 63 as with the loop's last frame played once).
TEST(InmodSampleLoops, OpenMptFileWithoutItsPropertiesPlaysByItsDefaults) {
  auto mark = [](std::vector<uint8_t> b, bool ompt, int mixer) {
    if (ompt) std::copy_n("OMPT", 4, b.begin() + 0x3C);
    if (mixer >= 0) {
      const uint8_t block[] = {'S', 'T', 'P', 'M', '.', 'M', 'M', 'P', 4, 0, static_cast<uint8_t>(mixer), 0, 0, 0};
      b.insert(b.end(), block, block + sizeof block);
    }
    return b;
  };
  std::vector<int> wave;
  for (int i = 0; i < 32; ++i) wave.push_back(i < 14 ? 100 : -100);
  const std::vector<uint8_t> fwd = LoopSong(32, 8363, wave, false), bidi = LoopSong(32, 8363, wave, true);
  const int frames = 60000;
  const auto bare = RenderFile(mark(fwd, true, -1), frames);
  EXPECT_GT(RmsLeft(bare, 2000, frames), 500);
  EXPECT_EQ(MaxDiff(bare, RenderFile(mark(fwd, true, 0), frames)), 0);
  EXPECT_GT(MaxDiff(bare, RenderFile(mark(fwd, true, 4), frames)), 100);
  EXPECT_GT(MaxDiff(bare, RenderFile(mark(fwd, false, -1), frames)), 100);

  // Loop passes per output frame, from the falling edges' spacing.
  auto sample_frames_per_pass = [&](const std::vector<int16_t>& pcm) {
    std::vector<int> edges;
    for (int f = 5000; f + 1 < frames; ++f)
      if (pcm[2 * f] >= 0 && pcm[2 * f + 2] < 0) edges.push_back(f);
    EXPECT_GT(edges.size(), 10u);
    const double out_frames = double(edges.back() - edges.front()) / (edges.size() - 1);
    return out_frames * 8363.0 / kRate;
  };
  EXPECT_NEAR(sample_frames_per_pass(RenderFile(mark(bidi, true, -1), frames)), 64.0, 0.05);
  EXPECT_NEAR(sample_frames_per_pass(RenderFile(mark(bidi, false, -1), frames)), 63.0, 0.05);
}

}  // namespace
}  // namespace inmod
