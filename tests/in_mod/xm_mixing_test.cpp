// XM replay details heard in the mix: OpenMPT's MIDI macros and filter in its own XM files, a
// volume envelope's step gliding over the tick, an instrument number after a key-off, and the
// retrigger's count on a row's first tick.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "plugins/in_mod/engine/player.h"
#include "render_checks.h"
#include "testmod.h"

namespace inmod {
namespace {

using test::MakeXm;
using test::Note;
using test::XmDesc;

constexpr int kC4 = 49, kOff = 97;
constexpr int kZ = 0x23;  // OpenMPT's Zxx in XM files

std::vector<int16_t> Render(const XmDesc& x, const char* tracker, int frames) {
  std::vector<uint8_t> b = MakeXm(x);
  char name[20];
  std::memset(name, ' ', sizeof name);
  std::memcpy(name, tracker, std::min<size_t>(std::strlen(tracker), sizeof name));
  std::memcpy(b.data() + 38, name, sizeof name);
  Player p;
  EXPECT_TRUE(p.Load(b.data(), b.size()));
  std::vector<int16_t> pcm(static_cast<size_t>(frames) * 2);
  p.Render(pcm.data(), frames);
  return pcm;
}

// A 1,045 Hz sine (eight frames a cycle at C-4), one note, with or without Zxx beside it.
XmDesc Tone(int z) {
  XmDesc x;
  x.channels = 1;
  x.sample_period = 8;
  x.sample_cycles = 128;
  x.amplitude = 100;
  x.notes = {{0, 0, 0, kC4, 1, 0, z >= 0 ? kZ : 0, z >= 0 ? z : 0}};
  return x;
}

// Z48 puts the default macro's cut-off at the tone's frequency (110 Hz * 2^(0.25 + 72/24)):
// OpenMPT's filter there halves the level (twice Impulse Tracker's damping, which would leave
// it whole). FastTracker 2 has no macros: its Zxx does nothing.
TEST(EngineXmMixing, ZxxFiltersOnlyInOpenMptFiles) {
  struct Case { const char* tracker; double lo, hi; } cases[] = {
      {"OpenMPT 1.31.06.00", 0.35, 0.65},
      {"FastTracker v2.00", 0.97, 1.03},
  };
  for (const Case& c : cases) {
    const double open = RmsLeft(Render(Tone(-1), c.tracker, 8000), 3000, 8000);
    const double filtered = RmsLeft(Render(Tone(0x48), c.tracker, 8000), 3000, 8000);
    ASSERT_GT(open, 1000) << c.tracker;
    EXPECT_GT(filtered / open, c.lo) << c.tracker;
    EXPECT_LT(filtered / open, c.hi) << c.tracker;
  }
}

// A step of the volume envelope (64 to 12 between its first ticks) glides over 2,048 frames of
// the tick (2,756 frames at 40 BPM) instead of falling at once.
TEST(EngineXmMixing, EnvelopeStepGlidesOverTheTick) {
  XmDesc x;
  x.channels = 1;
  x.bpm = 40;
  x.sample_period = 16;
  x.sample_cycles = 64;
  x.vol_env = {{0, 64}, {1, 12}, {10, 12}};
  x.notes = {{0, 0, 0, kC4, 1}};
  constexpr int kTick = 2756;
  const std::vector<int16_t> pcm = Render(x, "FastTracker v2.00", 3 * kTick);
  const double full = RmsLeft(pcm, 1000, 2600);
  ASSERT_GT(full, 1000);
  EXPECT_GT(RmsLeft(pcm, kTick + 100, kTick + 400) / full, 0.8);   // just after the step: still high
  const double settled = RmsLeft(pcm, kTick + 2100, kTick + 2700) / full;  // past the glide: 12 / 64
  EXPECT_GT(settled, 0.14);
  EXPECT_LT(settled, 0.24);
}

// An instrument number without note after a key-off runs the envelope again from its start,
// past the sustain point (the note stays released): 64, 32, then silence at its end of 0.
TEST(EngineXmMixing, LoneInstrumentAfterKeyOffStaysReleased) {
  XmDesc x;
  x.channels = 1;
  x.speed = 3;
  x.vol_env = {{0, 64}, {2, 0}};
  x.vol_sustain = 0;
  x.notes = {{0, 0, 0, kC4, 1}, {0, 1, 0, kOff}, {0, 2, 0, 0, 1}};
  constexpr int kTick = 882;  // 125 BPM
  const std::vector<int16_t> pcm = Render(x, "FastTracker v2.00", 12 * kTick);
  std::string heard;
  for (int t = 0; t < 12; ++t) heard += RmsLeft(pcm, t * kTick + 100, t * kTick + kTick - 40) > 200 ? '1' : '0';
  EXPECT_EQ(heard.substr(0, 3), "111");  // held at the sustain point
  EXPECT_EQ(heard.substr(6), "110000");  // the instrument number's restart, released
}

// The retrigger's count takes a row's first tick too, except where the volume column sets a
// volume; an instrument number starts the count again. R03 at speed 3, a sample a third of a
// tick long: only ticks that (re)start it are heard (the reference renders these so).
TEST(EngineXmMixing, RetriggerSkipsTheFirstTickOfAVolumeSet) {
  constexpr int kR = 0x1B;
  struct Case { const char* name; Note second; const char* heard; } cases[] = {
      {"volume set", {0, 1, 0, 0, 0, 0x50, kR, 3}, "101" "000" "100"},
      {"pan in the volume column", {0, 1, 0, 0, 0, 0xC8, kR, 3}, "101" "001" "001"},
      {"note, instrument and volume", {0, 1, 0, kC4, 1, 0x50, kR, 3}, "101" "100" "100"},
  };
  for (const Case& c : cases) {
    XmDesc x;
    x.channels = 1;
    x.speed = 3;
    x.sample_loop = false;
    x.sample_period = 16;
    x.sample_cycles = 4;
    x.notes = {{0, 0, 0, kC4, 1, 0, kR, 3}, c.second, {0, 2, 0, 0, 0, 0, kR, 3}};
    constexpr int kTick = 882;
    const std::vector<int16_t> pcm = Render(x, "FastTracker v2.00", 9 * kTick);
    std::string heard;
    for (int t = 0; t < 9; ++t) heard += RmsLeft(pcm, t * kTick + 20, t * kTick + 300) > 200 ? '1' : '0';
    EXPECT_EQ(heard, c.heard) << c.name;
  }
}

// A retrigger restarts only the sample: a released note stays released (its envelope runs on
// past the sustain point to its end of 0) instead of being held again. R02 after a key-off.
TEST(EngineXmMixing, RetriggerKeepsTheKeyOff) {
  constexpr int kR = 0x1B;
  XmDesc x;
  x.channels = 1;
  x.vol_env = {{0, 64}, {4, 0}};
  x.vol_sustain = 0;
  x.notes = {{0, 0, 0, kC4, 1}, {0, 1, 0, kOff, 0, 0, kR, 2}, {0, 2, 0, 0, 0, 0, kR, 2}};
  constexpr int kTick = 882;
  const std::vector<int16_t> pcm = Render(x, "FastTracker v2.00", 18 * kTick);
  std::string heard;
  for (int t = 0; t < 18; ++t) heard += RmsLeft(pcm, t * kTick + 100, t * kTick + kTick - 40) > 200 ? '1' : '0';
  EXPECT_EQ(heard, "111111" "111100" "000000");
}

}  // namespace
}  // namespace inmod
