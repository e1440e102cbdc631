// FastTracker 2's own rules for tremor, key-offs, envelopes, delayed notes and retriggers, on
// fixtures made by our XM writer: each case lists which ticks are heard.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <vector>

#include "plugins/in_mod/engine/player.h"
#include "testmod.h"

namespace inmod {
namespace {

using test::MakeXm;
using test::Note;
using test::XmDesc;

constexpr int kTick = kRate * 5 / (2 * 125);  // frames a tick at 125 BPM

// Optional volume-envelope loop (point indices), written into the instrument header.
struct EnvLoop { int start = -1, end = -1; };

std::vector<uint8_t> Bytes(const XmDesc& x, EnvLoop loop) {
  std::vector<uint8_t> b = MakeXm(x);
  if (loop.start < 0) return b;
  // The instrument header follows the patterns; its name is the first "sine" in the file.
  const std::string name = "sine";
  size_t at = std::search(b.begin() + 336, b.end(), name.begin(), name.end()) - b.begin() - 4;
  b[at + 228] = static_cast<uint8_t>(loop.start);
  b[at + 229] = static_cast<uint8_t>(loop.end);
  b[at + 233] |= 4;
  return b;
}

// One character a tick: '1' where the tick is heard, '0' where silent, over `ticks` ticks;
// the frames near each tick's start are left out (ramps, a retrigger's first frames).
std::string HeardTicks(const XmDesc& x, int ticks, EnvLoop loop = {}, int from = 100, int to = kTick - 40) {
  std::vector<uint8_t> b = Bytes(x, loop);
  Player p;
  EXPECT_TRUE(p.Load(b.data(), b.size()));
  std::vector<int16_t> pcm(static_cast<size_t>(ticks) * kTick * 2);
  p.Render(pcm.data(), ticks * kTick);
  std::string heard;
  for (int t = 0; t < ticks; ++t) {
    double sum = 0;
    for (int f = t * kTick + from; f < t * kTick + to; ++f) sum += double(pcm[2 * f]) * pcm[2 * f];
    heard += std::sqrt(sum / (to - from)) > 200 ? '1' : '0';
  }
  return heard;
}

XmDesc Song(int speed, std::vector<Note> notes) {
  XmDesc x;
  x.channels = 1;
  x.speed = speed;
  x.notes = std::move(notes);
  x.amplitude = 100;
  return x;
}

constexpr int kOff = 97, kC4 = 49, kD4 = 51;
constexpr int kT = 0x1D, kK = 0x14, kR = 0x1B, kE = 0x0E;

// Tremor counts only on the ticks after a row's first, goes on from row to row, and its silence
// lasts past the effect until an instrument number starts it afresh.
TEST(EngineXmFt2, TremorSilenceLastsUntilAnInstrumentNumber) {
  XmDesc x = Song(3, {{0, 0, 0, kC4, 1, 0, kT, 0x11}, {0, 1, 0, 0, 0, 0, kT, 0x11}, {0, 3, 0, 0, 1}});
  EXPECT_EQ(HeardTicks(x, 12), "111" "100" "000" "111");
}

// A key-off silences a note without volume envelope, unless an instrument number beside it
// sets the volume again; a volume set on the key-off row, or after a Kxx, sounds and fades out;
// one that comes back later by a slide after a key-off in the note column does not fade.
TEST(EngineXmFt2, KeyOffWithoutEnvelope) {
  struct Case { const char* name; std::vector<Note> notes; int fadeout; const char* heard; } cases[] = {
      {"key-off", {{0, 0, 0, kC4, 1}, {0, 1, 0, kOff}}, 0, "111" "000" "000" "000"},
      {"key-off and instrument", {{0, 0, 0, kC4, 1}, {0, 1, 0, kOff, 1}}, 0, "111" "111" "111" "111"},
      {"key-off and volume, fading", {{0, 0, 0, kC4, 1}, {0, 1, 0, kOff, 0, 0x50}}, 4095, "111" "111" "111" "100"},
      {"volume, no key-off", {{0, 0, 0, kC4, 1}, {0, 1, 0, 0, 0, 0x50}}, 4095, "111" "111" "111" "111"},
      {"K01, then a volume", {{0, 0, 0, kC4, 1, 0, kK, 1}, {0, 1, 0, 0, 0, 0x50}}, 4095, "100" "111" "110" "000"},
      {"key-off, then a slide up", {{0, 0, 0, kC4, 1}, {0, 1, 0, kOff}, {0, 2, 0, 0, 0, 0, 0x0A, 0xF0}}, 4095,
       "111" "000" "011" "111"},
  };
  for (const Case& c : cases) {
    XmDesc x = Song(3, c.notes);
    x.fadeout = c.fadeout;
    EXPECT_EQ(HeardTicks(x, 12), c.heard) << c.name;
  }
}

// Envelopes: a loop whose start and end are one point does not hold; a note without
// instrument number goes on with the sounding note's envelope (and its fade-out, also when
// it faded out); a delayed note, key-off or empty cell starts the envelope again.
TEST(EngineXmFt2, EnvelopeRestarts) {
  const std::vector<std::pair<int, int>> short_env = {{0, 64}, {4, 64}, {5, 0}};
  struct Case {
    const char* name;
    std::vector<Note> notes;
    std::vector<std::pair<int, int>> env;
    int sustain, fadeout;
    EnvLoop loop;
    const char* heard;
  } cases[] = {
      {"one-point loop", {{0, 0, 0, kC4, 1}}, {{0, 64}, {2, 64}, {3, 0}}, -1, 0, {1, 1}, "111" "000" "000"},
      {"note alone", {{0, 0, 0, kC4, 1}, {0, 2, 0, kD4}}, short_env, -1, 0, {}, "111" "110" "000"},
      {"note and instrument", {{0, 0, 0, kC4, 1}, {0, 2, 0, kD4, 1}}, short_env, -1, 0, {}, "111" "110" "111"},
      {"delayed note alone", {{0, 0, 0, kC4, 1}, {0, 2, 0, kD4, 0, 0, kE, 0xD1}}, short_env, -1, 0, {},
       "111" "110" "011"},
      {"delayed empty cell", {{0, 0, 0, kC4, 1}, {0, 2, 0, 0, 0, 0, kE, 0xD1}}, short_env, -1, 0, {},
       "111" "110" "011"},
      {"key-off", {{0, 0, 0, kC4, 1}, {0, 1, 0, kOff}}, {{0, 64}, {2, 64}, {3, 0}}, 1, 0, {}, "111" "100" "000"},
      {"delayed key-off holds again", {{0, 0, 0, kC4, 1}, {0, 1, 0, kOff, 0, 0, kE, 0xD1}},
       {{0, 64}, {2, 64}, {3, 0}}, 1, 0, {}, "111" "111" "111"},
      {"faded-out note, note alone", {{0, 0, 0, kC4, 1}, {0, 1, 0, kOff, 0, 0x50}, {0, 8, 0, kD4, 0, 0x50}}, {}, -1,
       4095, {}, "111" "111" "111" "100" "000" "000" "000" "000" "000"},
      {"faded-out note, with instrument", {{0, 0, 0, kC4, 1}, {0, 1, 0, kOff, 0, 0x50}, {0, 8, 0, kD4, 1}}, {}, -1,
       4095, {}, "111" "111" "111" "100" "000" "000" "000" "000" "111"},
  };
  for (const Case& c : cases) {
    XmDesc x = Song(3, c.notes);
    x.vol_env = c.env;
    x.vol_sustain = c.sustain;
    x.fadeout = c.fadeout;
    const std::string want = c.heard;
    EXPECT_EQ(HeardTicks(x, static_cast<int>(want.size()), c.loop), want) << c.name;
  }
}

// The retrigger's count runs on across rows; a row's first tick counts too, a note beside it or
// not (the reference renders these fixtures so). The sample lasts a third of a tick, so only
// ticks that (re)start it are heard.
TEST(EngineXmFt2, RetriggerCountRunsAcrossRows) {
  struct Case { const char* name; std::vector<Note> notes; const char* heard; } cases[] = {
      {"R02 on three rows", {{0, 0, 0, kC4, 1, 0, kR, 2}, {0, 1, 0, 0, 0, 0, kR, 2}, {0, 2, 0, 0, 0, 0, kR, 2}},
       "110" "101" "010"},
      {"note without instrument on the second row",
       {{0, 0, 0, kC4, 1, 0, kR, 3}, {0, 1, 0, kC4, 0, 0, kR, 3}, {0, 2, 0, 0, 0, 0, kR, 3}}, "101" "101" "001"},
  };
  for (const Case& c : cases) {
    XmDesc x = Song(3, c.notes);
    x.sample_loop = false;
    x.sample_period = 16;
    x.sample_cycles = 4;
    EXPECT_EQ(HeardTicks(x, 9, {}, 20, 300), c.heard) << c.name;
  }
}

// Level of tick `t` (frames 100..kTick-40 of it), left channel.
double TickLevel(const XmDesc& x, int t) {
  std::vector<uint8_t> b = MakeXm(x);
  Player p;
  EXPECT_TRUE(p.Load(b.data(), b.size()));
  std::vector<int16_t> pcm(static_cast<size_t>(t + 1) * kTick * 2);
  p.Render(pcm.data(), (t + 1) * kTick);
  double sum = 0;
  for (int f = t * kTick + 100; f < (t + 1) * kTick - 40; ++f) sum += double(pcm[2 * f]) * pcm[2 * f];
  return std::sqrt(sum / (kTick - 140));
}

// The tremolo's ramp waveform (E71) rises through each half of its cycle, turned over while
// the vibrato's position is in its second half: after a row of 480 (vibrato at speed 8, depth
// 0) the ramp starts at its top, so 78F first lifts volume 32 to full; without it, at zero.
TEST(EngineXmFt2, TremoloRampFollowsTheVibratoPosition) {
  struct Case { const char* name; int row1_fx, row1_param; double ratio; } cases[] = {
      {"after 480", 4, 0x80, 2.0},
      {"without vibrato", 0, 0, 1.0},
  };
  for (const Case& c : cases) {
    XmDesc x = Song(6, {{0, 0, 0, kC4, 1, 0x30, kE, 0x71}, {0, 1, 0, 0, 0, 0, c.row1_fx, c.row1_param},
                        {0, 2, 0, 0, 0, 0, 0x07, 0x8F}});
    EXPECT_NEAR(TickLevel(x, 13) / TickLevel(x, 3), c.ratio, 0.1) << c.name;
  }
}

// Sign changes of the left channel in tick `t`.
int Crossings(const std::vector<int16_t>& pcm, int t) {
  int n = 0;
  for (int f = t * kTick + 1; f < (t + 1) * kTick; ++f) n += (pcm[2 * f] < 0) != (pcm[2 * f - 2] < 0);
  return n;
}

// With linear slides the period lives in 16 bits and the pitch wraps round past the lowest
// octave: C-4 slid down by 2FF for 15 ticks (period 19908) sounds at 22246 Hz, 2.66 times its
// own pitch, where a period held at the bottom would all but stop the sample.
TEST(EngineXmFt2, SlideDownPastTheLowestOctaveWrapsThePitch) {
  XmDesc x = Song(6, {{0, 0, 0, kC4, 1, 0, 0x02, 0xFF}, {0, 1, 0, 0, 0, 0, 0x02, 0xFF}, {0, 2, 0, 0, 0, 0, 0x02, 0xFF}});
  std::vector<uint8_t> b = MakeXm(x);
  Player p;
  ASSERT_TRUE(p.Load(b.data(), b.size()));
  std::vector<int16_t> pcm(static_cast<size_t>(18) * kTick * 2);
  p.Render(pcm.data(), 18 * kTick);
  const double c4 = 8363.0 / 64 * 2 * kTick / kRate;  // sign changes a tick at C-4
  EXPECT_NEAR(Crossings(pcm, 0), c4, 1.5);
  EXPECT_NEAR(Crossings(pcm, 17), c4 * 22246 / 8363, 1.5);
}

// X9F plays the sample backwards (from its end when the note starts beside it), X9E forwards
// again: a rising saw falls while played backwards.
TEST(EngineXmFt2, X9FPlaysTheSampleBackwards) {
  struct Case { const char* name; std::vector<Note> notes; bool rising_tick0, rising_tick3; } cases[] = {
      {"forwards", {{0, 0, 0, kC4, 1}}, true, true},
      {"X9F on the note", {{0, 0, 0, kC4, 1, 0, 0x21, 0x9F}}, false, false},
      {"X9F, then X9E", {{0, 0, 0, kC4, 1, 0, 0x21, 0x9F}, {0, 1, 0, 0, 0, 0, 0x21, 0x9E}}, false, true},
  };
  for (const Case& c : cases) {
    XmDesc x = Song(3, c.notes);
    x.shape = 2;
    x.sample_loop = false;
    x.sample_cycles = 64;
    std::vector<uint8_t> b = MakeXm(x);
    Player p;
    ASSERT_TRUE(p.Load(b.data(), b.size()));
    std::vector<int16_t> pcm(static_cast<size_t>(4) * kTick * 2);
    p.Render(pcm.data(), 4 * kTick);
    // +1 where the tick's frames mostly rise, -1 where they mostly fall.
    auto slope = [&pcm](int t) {
      int up = 0, down = 0;
      for (int f = t * kTick + 100; f < (t + 1) * kTick - 40; ++f) {
        if (pcm[2 * f] > pcm[2 * f - 2]) ++up;
        if (pcm[2 * f] < pcm[2 * f - 2]) ++down;
      }
      return up > 2 * down ? 1 : down > 2 * up ? -1 : 0;
    };
    EXPECT_EQ(slope(0), c.rising_tick0 ? 1 : -1) << c.name;
    EXPECT_EQ(slope(3), c.rising_tick3 ? 1 : -1) << c.name;
  }
}

// Notes count from C-0 to A#9 with the sample's relative note; one beyond is read as no note:
// with relative note +24, B-7 leaves the sounding C-4 (two octaves up) alone, A#7 plays.
TEST(EngineXmFt2, NoteBeyondA9IsNoNote) {
  struct Case { const char* name; int note; double octaves_over_c4; } cases[] = {
      {"B-7 ignored", 96, 2.0},
      {"A#7 played", 95, 2.0 + (95 - 49) / 12.0},
  };
  for (const Case& c : cases) {
    XmDesc x = Song(3, {{0, 0, 0, kC4, 1}, {0, 1, 0, c.note}});
    x.sample_period = 256;
    std::vector<uint8_t> b = MakeXm(x);
    // The sample's relative note: byte 16 of the sample header, which follows the 263-byte
    // instrument header (named "sine", the file's first).
    const std::string name = "sine";
    size_t at = std::search(b.begin() + 336, b.end(), name.begin(), name.end()) - b.begin() - 4;
    b[at + 263 + 16] = 24;
    Player p;
    ASSERT_TRUE(p.Load(b.data(), b.size()));
    std::vector<int16_t> pcm(static_cast<size_t>(5) * kTick * 2);
    p.Render(pcm.data(), 5 * kTick);
    const double c4 = 8363.0 / 256 * 2 * kTick / kRate;  // sign changes a tick at C-4
    EXPECT_NEAR(Crossings(pcm, 4), c4 * std::exp2(c.octaves_over_c4), 0.05 * c4 * std::exp2(c.octaves_over_c4) + 1.5)
        << c.name;
  }
}

}  // namespace
}  // namespace inmod
