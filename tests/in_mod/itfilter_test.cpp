// Impulse Tracker's MIDI macros driving the resonant filter, the filter's modes and limits,
// and OpenMPT's reverse playback (S9F / X9F), on fixtures made by our own writers.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <map>
#include <string>

#include "plugins/in_mod/engine/player.h"
#include "render_checks.h"
#include "testmod.h"

namespace inmod {
namespace {

constexpr int kTick = 882;  // frames per tick at 125 BPM
constexpr int kZ = 'Z' - '@', kS = 'S' - '@', kSmooth = 28;

// The last frame louder than a whisper, in milliseconds.
int SoundEndsMs(const std::vector<int16_t>& pcm) {
  for (size_t f = pcm.size() / 2; f-- > 0;)
    if (std::abs(pcm[2 * f]) > 64) return static_cast<int>(f * 1000 / kRate);
  return 0;
}

uint32_t Get32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | uint32_t(b[at + 3]) << 24;
}
void Set32(std::vector<uint8_t>& b, size_t at, uint32_t v) {
  for (int k = 0; k < 4; ++k) b[at + k] = static_cast<uint8_t>(v >> (8 * k));
}

// Embeds a MIDI macro configuration (parametered macros by SFx number, fixed ones by Zxx
// parameter) into a module from MakeIt, as Impulse Tracker stores it after the offsets.
std::vector<uint8_t> WithMacros(std::vector<uint8_t> b, const std::map<int, std::string>& param,
                                const std::map<int, std::string>& fixed) {
  const size_t orders = b[0x20] | b[0x21] << 8, ins = b[0x22] | b[0x23] << 8;
  const size_t smps = b[0x24] | b[0x25] << 8, pats = b[0x26] | b[0x27] << 8;
  const size_t table = 0xC0 + orders, at = table + 4 * (ins + smps + pats);
  std::vector<uint8_t> block((9 + 16 + 128) * 32, 0);
  for (const auto& [n, text] : param) std::copy(text.begin(), text.end(), block.begin() + (9 + n) * 32);
  for (const auto& [z, text] : fixed) std::copy(text.begin(), text.end(), block.begin() + (25 + z - 0x80) * 32);
  b.insert(b.begin() + static_cast<long>(at), block.begin(), block.end());
  b[0x2E] |= 8;  // special: MIDI configuration embedded
  const uint32_t shift = static_cast<uint32_t>(block.size());
  for (size_t i = 0; i < ins + smps + pats; ++i) Set32(b, table + 4 * i, Get32(b, table + 4 * i) + shift);
  for (size_t i = 0; i < smps; ++i) {
    size_t smp = Get32(b, table + 4 * (ins + i));
    Set32(b, smp + 0x48, Get32(b, smp + 0x48) + shift);  // the sample data's offset
  }
  return b;
}

// One channel, a looped sine at about 1 kHz (64 frames at 8 x 8363 Hz), C-5 on row 0.
test::ItDesc SineSong(std::vector<test::Note> cells) {
  test::ItDesc it;
  it.c5speed = 8363 * 8;
  it.wave.channels = 1;
  it.wave.rows = 8;
  it.wave.notes = std::move(cells);
  return it;
}

// A letter in a macro stands for the channel's value: the render equals that of the macro
// with the value written out, and both hold back the 4 kHz sine.
TEST(InmodMacros, LettersSpellTheChannelsValues) {
  struct Case {
    const char* name;
    std::vector<test::Note> cells;
    std::string with_letter, written_out;
  };
  const Case cases[] = {
      {"n: the last note (C-5 = MIDI 60)", {{0, 0, 0, 61, 1, 0, kZ, 0x80}}, "F0F000n", "F0F0003C"},
      {"v: the note's volume, doubled", {{0, 0, 0, 61, 1, 1 + 20, kZ, 0x80}}, "F0F000v", "F0F00028"},
      {"u: the computed volume (no envelope: as v)", {{0, 0, 0, 61, 1, 1 + 20, kZ, 0x80}}, "F0F000u", "F0F00028"},
      {"z in a fixed macro: its parameter from 0x80, no data byte: that message is dropped",
       {{0, 0, 0, 61, 1, 0, kZ, 0x80}}, "F0F001z F0F00010", "F0F00010"},
      {"h: the channel's number", {{0, 0, 0, 61, 1}, {0, 1, 0, 0, 0, 0, kZ, 0x80}}, "F0F00178F0F000h", "F0F00178F0F00000"},
      {"o: the last offset's parameter, even without a note",
       {{0, 0, 0, 61, 1}, {0, 1, 0, 0, 0, 0, 'O' - '@', 0x18}, {0, 2, 0, 0, 0, 0, kZ, 0x80}}, "F0F000o", "F0F00018"},
      {"o past 0x7F: no data byte, the message is dropped and the cut-off stays",
       {{0, 0, 0, 61, 1}, {0, 1, 0, 0, 0, 0, 'O' - '@', 0x18}, {0, 2, 0, 0, 0, 0, kZ, 0x80},
        {0, 3, 0, 0, 0, 0, 'O' - '@', 0x90}, {0, 4, 0, 0, 0, 0, kZ, 0x80}},
       "F0F000o", "F0F00018"},
  };
  for (const Case& c : cases) {
    test::ItDesc it = SineSong(c.cells);
    it.c5speed = 8363 * 32;
    std::vector<uint8_t> plain = test::MakeIt(it);
    const int frames = 6 * 6 * kTick;  // past row 4, the last macro
    std::vector<int16_t> a = RenderFile(WithMacros(plain, {}, {{0x80, c.with_letter}}), frames);
    std::vector<int16_t> b = RenderFile(WithMacros(plain, {}, {{0x80, c.written_out}}), frames);
    std::vector<int16_t> unfiltered = RenderFile(WithMacros(plain, {}, {}), frames);
    EXPECT_EQ(MaxDiff(a, b), 0) << c.name;
    EXPECT_LT(RmsLeft(a, 3 * 6 * kTick, frames), 0.5 * RmsLeft(unfiltered, 3 * 6 * kTick, frames)) << c.name;
  }
}

// Without a configuration of its own a file has Impulse Tracker's: SF0 (Z00..Z7F) sets the
// cut-off, Z80..Z8F the resonance, the other parametered macros are empty. SFx picks the macro
// the channel's Z00..Z7F run.
TEST(InmodMacros, DefaultConfigurationAndMacroSelection) {
  struct Case {
    const char* name;
    std::vector<test::Note> cells;
    bool embedded;  // with an embedded configuration where SF1 sets the cut-off
    bool filtered;
  };
  const Case cases[] = {
      {"Z10 runs SF0: the cut-off", {{0, 0, 0, 61, 1, 0, kZ, 0x10}}, false, true},
      {"Z10 after SF1, which is empty", {{0, 0, 0, 61, 1, 0, kS, 0xF1}, {0, 1, 0, 0, 0, 0, kZ, 0x10}}, false, false},
      {"Z10 after SF1 set in the file", {{0, 0, 0, 61, 1, 0, kS, 0xF1}, {0, 1, 0, 0, 0, 0, kZ, 0x10}}, true, true},
      {"Z10 after SF1 then SF0", {{0, 0, 0, 61, 1, 0, kS, 0xF1}, {0, 1, 0, 0, 0, 0, kS, 0xF0},
                                  {0, 2, 0, 0, 0, 0, kZ, 0x10}}, false, true},
      {"Z8F: resonance alone, cut-off open", {{0, 0, 0, 61, 1, 0, kZ, 0x8F}}, false, false},
      {"Z90: an empty fixed macro", {{0, 0, 0, 61, 1, 0, kZ, 0x90}}, false, false},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = test::MakeIt(SineSong(c.cells));
    if (c.embedded) bytes = WithMacros(bytes, {{0, "F0F000z"}, {1, "F0F000z"}}, {});
    std::vector<int16_t> pcm = RenderFile(bytes, 4 * 6 * kTick);
    std::vector<int16_t> open = RenderFile(test::MakeIt(SineSong({{0, 0, 0, 61, 1}})), 4 * 6 * kTick);
    double ratio = RmsLeft(pcm, 3 * 6 * kTick, 4 * 6 * kTick) / RmsLeft(open, 3 * 6 * kTick, 4 * 6 * kTick);
    if (c.filtered) EXPECT_LT(ratio, 0.3) << c.name;
    else EXPECT_NEAR(ratio, 1.0, 0.1) << c.name;
  }
}

// The realtime messages start (FA), stop (FC) and reset (FF) put the channel's cut-off and
// resonance back to open: the playing note keeps its filter, the next note is unfiltered.
TEST(InmodMacros, RealtimeMessagesResetTheChannelsFilter) {
  for (const char* msg : {"FA", "FC", "FF"}) {
    test::ItDesc it = SineSong({{0, 0, 0, 61, 1, 0, kZ, 0x00}, {0, 1, 0, 0, 0, 0, kZ, 0x90}, {0, 3, 0, 61, 1}});
    const int frames = 4 * 6 * kTick;
    std::vector<int16_t> reset = RenderFile(WithMacros(test::MakeIt(it), {{0, "F0F000z"}}, {{0x90, msg}}), frames);
    std::vector<int16_t> kept = RenderFile(WithMacros(test::MakeIt(it), {{0, "F0F000z"}}, {}), frames);
    std::vector<int16_t> open = RenderFile(test::MakeIt(SineSong({{0, 0, 0, 61, 1}})), frames);
    const double row2 = RmsLeft(reset, 13 * kTick, 17 * kTick), filtered = RmsLeft(kept, 13 * kTick, 17 * kTick);
    EXPECT_NEAR(row2, filtered, 0.2 * filtered + 2) << msg << ": the playing note";
    const double next = RmsLeft(reset, 19 * kTick, 24 * kTick), unfiltered = RmsLeft(open, 19 * kTick, 24 * kTick);
    EXPECT_NEAR(next / unfiltered, 1.0, 0.05) << msg << ": the next note";
    EXPECT_LT(RmsLeft(kept, 19 * kTick, 24 * kTick), 0.3 * unfiltered) << msg << ": without the message";
  }
}

// F0F002xx picks the filter's mode: 00..0F low-pass, 10..1F high-pass. A 130 Hz sine passes a
// low-pass at about 2.1 kHz and is held back by a high-pass there.
TEST(InmodMacros, FilterModeMessageMakesAHighPass) {
  test::ItDesc it = SineSong({{0, 0, 0, 61, 1, 0, kZ, 0x80}});
  it.c5speed = 8363;
  std::vector<uint8_t> plain = test::MakeIt(it);
  const int frames = 4 * 6 * kTick;
  std::vector<int16_t> low = RenderFile(WithMacros(plain, {}, {{0x80, "F0F00200F0F00060"}}), frames);
  std::vector<int16_t> high = RenderFile(WithMacros(plain, {}, {{0x80, "F0F00210F0F00060"}}), frames);
  std::vector<int16_t> open = RenderFile(WithMacros(plain, {}, {}), frames);
  const int from = 6 * kTick;
  EXPECT_GT(RmsLeft(low, from, frames), 0.8 * RmsLeft(open, from, frames));
  EXPECT_LT(RmsLeft(high, from, frames), 0.2 * RmsLeft(open, from, frames));
}

// OpenMPT's smooth macro (\xx) moves the value a share of the way on each tick and reaches it
// on the row's last tick; Zxx sets it at once.
TEST(InmodMacros, SmoothMacroGlidesOverTheRow) {
  const int frames = 2 * 8 * kTick;
  auto song = [](int fx) {
    test::ItDesc it = SineSong({{0, 0, 0, 61, 1}, {0, 1, 0, 0, 0, 0, fx, 0x00}});
    it.wave.speed = 8;
    return RenderFile(test::MakeIt(it), 2 * 8 * kTick);
  };
  std::vector<int16_t> smooth = song(kSmooth), at_once = song(kZ);
  const int row1 = 8 * kTick;
  double first_smooth = RmsLeft(smooth, row1 + 100, row1 + kTick), first_once = RmsLeft(at_once, row1 + 100, row1 + kTick);
  EXPECT_GT(first_smooth, 4 * first_once);
  double last_smooth = RmsLeft(smooth, frames - kTick / 2, frames), last_once = RmsLeft(at_once, frames - kTick / 2, frames);
  EXPECT_NEAR(last_smooth / last_once, 1.0, 0.35);
}

// Impulse Tracker does not touch a filter at cut-off 127 without resonance: Z7F leaves a
// filtered note as it was, and the next note starts unfiltered; Z7E opens the playing note
// nearly all the way, and the next note keeps that cut-off.
TEST(InmodFilter, CutoffAt127LeavesTheFilterAsItWas) {
  struct Case {
    const char* name;
    int second;     // the Zxx of row 2
    bool closed;    // rows 2..4 still as quiet as row 1
  };
  const Case cases[] = {{"Z7F after Z00", 0x7F, true}, {"Z7E after Z00", 0x7E, false}};
  for (const Case& c : cases) {
    test::ItDesc it = SineSong({{0, 0, 0, 61, 1, 0, kZ, 0x00}, {0, 2, 0, 0, 0, 0, kZ, c.second}, {0, 5, 0, 61, 1}});
    it.c5speed = 8363 * 80;  // a 10 kHz sine
    std::vector<int16_t> pcm = RenderFile(test::MakeIt(it), 8 * 6 * kTick);
    std::vector<int16_t> open = RenderFile(test::MakeIt(SineSong({{0, 0, 0, 61, 1}})), 8 * 6 * kTick);
    const double row1 = RmsLeft(pcm, 7 * kTick, 12 * kTick), row3 = RmsLeft(pcm, 19 * kTick, 24 * kTick);
    const double row6 = RmsLeft(pcm, 31 * kTick, 36 * kTick), unfiltered = RmsLeft(open, 31 * kTick, 36 * kTick);
    if (c.closed) {
      EXPECT_NEAR(row3, row1, 0.2 * row1 + 2) << c.name;
      EXPECT_NEAR(row6 / unfiltered, 1.0, 0.05) << c.name << ": the next note";
    } else {
      EXPECT_GT(row3, 20 * row1 + 100) << c.name;
      EXPECT_LT(row6 / unfiltered, 0.5) << c.name << ": the next note keeps the cut-off";
    }
  }
}

// At full resonance the filter rings far above the sample's level; its state is held within
// twice an 8-bit sample's full scale (here four times the sine's peak), as the reference's is.
TEST(InmodFilter, FullResonanceIsHeldWithinItsRange) {
  test::ItDesc it = SineSong({{0, 0, 0, 61, 1, 1 + 8, kZ, 0x80}});  // volume 8: far from the output's limits
  it.c5speed = 33490;  // the sine at the filter's cut-off, 523 Hz (0x30)
  it.wave.amplitude = 64;  // half the full scale
  std::vector<uint8_t> plain = test::MakeIt(it);
  const int frames = 4 * 6 * kTick;
  std::vector<int16_t> ringing = RenderFile(WithMacros(plain, {}, {{0x80, "F0F0017FF0F00030"}}), frames);
  std::vector<int16_t> open = RenderFile(WithMacros(plain, {}, {}), frames);
  int peak_ringing = 0, peak_open = 0;
  for (size_t i = 0; i < open.size(); ++i) {
    peak_ringing = std::max(peak_ringing, std::abs(int(ringing[i])));
    peak_open = std::max(peak_open, std::abs(int(open[i])));
  }
  EXPECT_GT(peak_ringing, 3.7 * peak_open);  // it rings up to the limit
  EXPECT_LE(peak_ringing, 4.5 * peak_open);  // and past it by no more than a step's overshoot
}

// S9F (IT) and X9F (XM) play the sample backwards from where it is, S9E forwards again; a note
// reversed on its own row plays from the sample's end. The sample (one second, not looped)
// then ends as long after the turn as it had played, after the whole of it, or at its end.
TEST(InmodReverse, DirectionCommands) {
  struct Case {
    const char* name;
    bool xm;
    std::vector<test::Note> cells;
    int ends_ms;
  };
  const int kX = 0x21;  // XM effect X
  const Case cases[] = {
      {"IT: forwards to the end", false, {{0, 0, 0, 61, 1}}, 980},
      {"IT: S9F on row 2 turns back", false, {{0, 0, 0, 61, 1}, {0, 2, 0, 0, 0, 0, kS, 0x9F}}, 480},
      {"IT: S9F beside the note plays it from the end", false, {{0, 0, 0, 61, 1, 0, kS, 0x9F}}, 980},
      {"IT: S9F then S9E goes on to the end", false,
       {{0, 0, 0, 61, 1}, {0, 2, 0, 0, 0, 0, kS, 0x9F}, {0, 3, 0, 0, 0, 0, kS, 0x9E}}, 360 + 980 - 120},
      {"XM: X9F on row 2 turns back", true, {{0, 0, 0, 49, 1}, {0, 2, 0, 0, 0, 0, kX, 0x9F}}, 480},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes;
    if (c.xm) {
      test::XmDesc x;
      x.channels = 1;
      x.sample_loop = false;
      x.sample_cycles = 128;  // 8192 frames at 8363 Hz
      x.notes = c.cells;
      bytes = test::MakeXm(x);
    } else {
      test::ItDesc it = SineSong(c.cells);
      it.c5speed = 8363;
      it.wave.rows = 16;
      it.wave.sample_loop = false;
      it.wave.sample_cycles = 128;
      bytes = test::MakeIt(it);
    }
    std::vector<int16_t> pcm = RenderFile(bytes, kRate * 3 / 2);
    EXPECT_NEAR(SoundEndsMs(pcm), c.ends_ms, 15) << c.name;
  }
}

// Once a loop has gone round, the resampler's taps before the loop's start read the loop's
// end: a silent loop after a loud start stays silent, with no echo of the start at each turn.
TEST(InmodLoops, InterpolationBeforeTheLoopStartReadsTheLoopEnd) {
  test::ItDesc it = SineSong({{0, 0, 0, 61, 1}});
  it.c5speed = 8363;
  std::vector<uint8_t> b = test::MakeIt(it);
  const size_t orders = b[0x20] | b[0x21] << 8, smp = Get32(b, 0xC0 + orders);
  const uint32_t frames = Get32(b, smp + 0x30), data = Get32(b, smp + 0x48);
  Set32(b, smp + 0x34, frames / 2);  // the loop: the second half, made silent
  for (uint32_t f = frames / 2; f < frames; ++f) b[data + f] = 0;
  std::vector<int16_t> pcm = RenderFile(b, kRate);
  int loudest = 0;
  for (size_t i = 2 * (kRate * 3 / 10); i < pcm.size(); ++i) loudest = std::max(loudest, std::abs(int(pcm[i])));
  EXPECT_EQ(loudest, 0);
  EXPECT_GT(RmsLeft(pcm, 0, kRate / 20), 1000);  // the start does sound
}

}  // namespace
}  // namespace inmod
