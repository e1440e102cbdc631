// The replay engine through its public interface, on fixtures made by our own XM writer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>

#include "plugins/in_mod/engine/loader.h"
#include "plugins/in_mod/engine/player.h"
#include "render_checks.h"
#include "testmod.h"
#include "testsupport.h"

namespace inmod {
namespace {

using test::MakeXm;
using test::Note;
using test::XmDesc;

std::vector<int16_t> RenderFrames(Player& p, int frames) {
  std::vector<int16_t> out(static_cast<size_t>(frames) * 2);
  p.Render(out.data(), frames);
  return out;
}

// Largest difference between two renders, sample by sample (over the shorter one).
int MaxDiff(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
  int worst = 0;
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
  return worst;
}

bool LoadDesc(Player& p, const XmDesc& x) {
  std::vector<uint8_t> bytes = MakeXm(x);
  return p.Load(bytes.data(), bytes.size());
}

struct LengthCase {
  const char* name;
  XmDesc desc;
  int expected_ms;
};

XmDesc WithNotes(std::vector<Note> notes, int patterns = 1, std::vector<int> orders = {0}) {
  XmDesc x;
  x.notes = std::move(notes);
  x.patterns = patterns;
  x.orders = std::move(orders);
  return x;
}

// Song length follows speed, tempo, jumps, breaks and pattern loops; a jump back ends it.
TEST(EngineLength, TableOfSequences) {
  const LengthCase cases[] = {
      {"plain 64 rows at speed 6, 125 bpm", WithNotes({{0, 0, 0, 49, 1}}), 64 * 120},
      {"speed 3 set on row 0", WithNotes({{0, 0, 0, 49, 1, 0, 0xF, 3}}), 64 * 60},
      {"tempo 150", WithNotes({{0, 0, 0, 49, 1, 0, 0xF, 150}}), 6400},
      {"jump back to order 0 at row 15", WithNotes({{0, 15, 0, 0, 0, 0, 0xB, 0}}), 16 * 120},
      {"break at row 3 through two orders, then the list restarts",
       WithNotes({{0, 3, 0, 0, 0, 0, 0xD, 0}}, 1, {0, 0}), 8 * 120},
      {"pattern loop of two rows played three times",
       WithNotes({{0, 0, 0, 0, 0, 0, 0xE, 0x60}, {0, 1, 0, 0, 0, 0, 0xE, 0x62}}), (6 + 62) * 120},
      {"pattern delay of 2 rows on row 0", WithNotes({{0, 0, 0, 0, 0, 0, 0xE, 0xE2}}), 66 * 120},
      {"an order naming a missing pattern plays 64 empty rows",
       WithNotes({{0, 0, 0, 49, 1}}, 1, {0, 7}), 128 * 120},
  };
  for (const auto& c : cases) {
    Player p;
    ASSERT_TRUE(LoadDesc(p, c.desc)) << c.name;
    EXPECT_NEAR(p.LengthMs(), c.expected_ms, 1) << c.name;
  }
}

TEST(EngineLoop, CountersEndOnceOrRepeatForEver) {
  XmDesc x = WithNotes({{0, 0, 0, 49, 1}});
  x.rows = 16;  // 1920 ms
  Player once;
  ASSERT_TRUE(LoadDesc(once, x));
  once.SetLoopCounters(0);
  once.Rewind();
  RenderFrames(once, kRate * 2);  // past the end
  EXPECT_TRUE(once.SongEnded());

  Player forever;
  ASSERT_TRUE(LoadDesc(forever, x));
  forever.SetLoopCounters(-1);
  forever.Rewind();
  std::vector<int16_t> pcm = RenderFrames(forever, kRate * 5);
  EXPECT_FALSE(forever.SongEnded());
  // Still sounding after the second pass (the looped sample keeps playing).
  int peak = 0;
  for (size_t i = pcm.size() - 4410; i < pcm.size(); ++i) peak = std::max(peak, std::abs(int(pcm[i])));
  EXPECT_GT(peak, 1000);
}

// A note plays at its pitch: C-4 (note 49) with no relative note is 8363 Hz sample rate, so a
// 64-frame sine period sounds at 8363/64 Hz. Counted by zero crossings over one second.
TEST(EngineMixer, PitchOfLinearAndAmigaModels) {
  for (bool linear : {true, false}) {
    for (bool sixteen : {false, true}) {
      XmDesc x = WithNotes({{0, 0, 0, 49, 1}});
      x.linear = linear;
      x.sixteen_bit = sixteen;
      Player p;
      ASSERT_TRUE(LoadDesc(p, x));
      std::vector<int16_t> pcm = RenderFrames(p, kRate);
      int crossings = 0;
      for (int i = 1000; i < kRate; ++i)
        if ((pcm[2 * i - 2] < 0) != (pcm[2 * i] < 0)) ++crossings;
      double hz = crossings / 2.0 / ((kRate - 1000.0) / kRate);
      EXPECT_NEAR(hz, 8363.0 / 64, 1.5) << "linear " << linear << " 16-bit " << sixteen;
    }
  }
}

// Frequency of the left channel between two frames: whole cycles between the first and the
// last upward zero crossing, the crossings placed between frames by linear interpolation.
double MeasureHz(const std::vector<int16_t>& pcm, int from, int to) {
  double first = -1, last = -1;
  int cycles = -1;
  for (int i = from + 1; i < to; ++i) {
    int a = pcm[2 * i - 2], b = pcm[2 * i];
    if (a < 0 && b >= 0) {
      double at = i - 1 + static_cast<double>(-a) / (b - a);
      if (first < 0) first = at;
      last = at;
      ++cycles;
    }
  }
  return cycles > 0 ? cycles * kRate / (last - first) : 0;
}

// FastTracker 2 tunes samples in sixteenths of a semitone: a finetune's low three bits change
// nothing, the next step up or down moves the pitch by 2^(1/192).
TEST(EnginePitch, Ft2FinetuneHasSixteenStepsPerSemitone) {
  struct Case { int finetune, same_as; double ratio_to_zero; };
  const Case cases[] = {{7, 0, 1.0}, {-1, -8, std::exp2(-1 / 192.0)}, {8, 15, std::exp2(1 / 192.0)},
                        {-128, -121, std::exp2(-1 / 12.0)}};
  auto hz = [](int finetune) {
    XmDesc x = WithNotes({{0, 0, 0, 73, 1}});  // two octaves above C-4: 523 Hz
    x.finetune = finetune;
    Player p;
    EXPECT_TRUE(LoadDesc(p, x));
    std::vector<int16_t> pcm = RenderFrames(p, kRate);
    return MeasureHz(pcm, 2000, kRate);
  };
  const double zero = hz(0);
  for (const Case& c : cases) {
    double a = hz(c.finetune), b = hz(c.same_as);
    EXPECT_NEAR(a / b, 1.0, 1e-4) << c.finetune << " vs " << c.same_as;
    EXPECT_NEAR(a / zero, c.ratio_to_zero, 1e-4) << c.finetune;
  }
}

// Impulse Tracker's vibrato moves the pitch up first and reaches half the depth of the
// Amiga trackers' (32/64 semitone at depth 8), twice that with the old effects: over the first
// half cycle (8 ticks at speed 4) the sine averages 0.63 of its peak.
// Impulse Tracker's square vibrato (S32) is 64 then 0: half a cycle above the note, half on
// it, never below.
TEST(EngineItPitch, SquareVibratoNeverGoesBelowTheNote) {
  test::ItDesc it;
  it.c5speed = 8363 * 8;
  it.wave.speed = 8;  // H48: a half cycle is 8 ticks, one row
  it.wave.notes = {{0, 0, 0, 61, 1, 0, 'S' - '@', 0x32}, {0, 1, 0, 0, 0, 0, 'H' - '@', 0x48},
                   {0, 2, 0, 0, 0, 0, 'H' - '@', 0x48}};
  std::vector<uint8_t> bytes = test::MakeIt(it);
  Player p;
  ASSERT_TRUE(p.Load(bytes.data(), bytes.size()));
  std::vector<int16_t> pcm = RenderFrames(p, 3 * 8 * 882);
  double base = MeasureHz(pcm, 200, 8 * 882);
  double up = MeasureHz(pcm, 8 * 882 + 200, 15 * 882);
  double down = MeasureHz(pcm, 16 * 882 + 200, 23 * 882);
  EXPECT_NEAR(up / base, std::exp2(0.5 / 12), 0.003);
  EXPECT_NEAR(down / base, 1.0, 0.002);
}

TEST(EngineItPitch, VibratoStartsUpwardsAtHalfTheAmigaDepth) {
  for (bool old_effects : {false, true}) {
    test::ItDesc it;
    it.c5speed = 8363 * 8;
    it.old_effects = old_effects;
    it.wave.speed = 8;  // one row is the half cycle, 8 ticks of 20 ms
    it.wave.notes = {{0, 0, 0, 61, 1}, {0, 1, 0, 0, 0, 0, 'H' - '@', 0x48}};
    std::vector<uint8_t> bytes = test::MakeIt(it);
    Player p;
    ASSERT_TRUE(p.Load(bytes.data(), bytes.size()));
    std::vector<int16_t> pcm = RenderFrames(p, 8 * 882 * 2);
    double base = MeasureHz(pcm, 200, 8 * 882);
    double vib = MeasureHz(pcm, 8 * 882, 16 * 882);
    double peak_semitones = (old_effects ? 1.0 : 0.5) * 0.628;
    EXPECT_NEAR(base, 8363.0 * 8 / 64, 0.5);
    EXPECT_NEAR(vib / base, std::exp2(peak_semitones / 12), 0.003) << "old effects " << old_effects;
  }
}

// With linear slides Impulse Tracker slides the frequency itself by 1/64-semitone steps: F08
// and E08 over a row of six ticks move it by 5 * 32 / 64 = 2.5 semitones either way.
TEST(EngineItPitch, LinearSlidesMoveByFactorsOfTheFrequency) {
  struct Case { int fx, param; double semitones; };
  const Case cases[] = {{'F' - '@', 0x08, 2.5}, {'E' - '@', 0x08, -2.5}, {'F' - '@', 0xF4, 4 * 4 / 64.0},
                        {'E' - '@', 0xE8, -8 / 64.0}};
  for (const Case& c : cases) {
    test::ItDesc it;
    it.c5speed = 8363 * 8;
    it.wave.notes = {{0, 0, 0, 61, 1}, {0, 1, 0, 0, 0, 0, c.fx, c.param}};
    std::vector<uint8_t> bytes = test::MakeIt(it);
    Player p;
    ASSERT_TRUE(p.Load(bytes.data(), bytes.size()));
    std::vector<int16_t> pcm = RenderFrames(p, 3 * 6 * 882);
    double base = MeasureHz(pcm, 200, 6 * 882);
    double slid = MeasureHz(pcm, 12 * 882, 18 * 882);
    EXPECT_NEAR(slid / base, std::exp2(c.semitones / 12), 0.002) << c.fx << " " << c.param;
  }
}

// PortaResetDirection.xm: FastTracker 2's tone portamento slides down in pitch again once it
// has reached its target, so after a pitch slide down a slow 301 lands on the target at once
// (sliding up from below, it would take dozens of rows).
TEST(EnginePitch, Ft2TonePortaSlidesDownAgainAfterReachingTheTarget) {
  XmDesc x = WithNotes({{0, 0, 0, 73, 1},
                        {0, 1, 0, 75, 0, 0, 3, 0x10},   // up two semitones, reached in two ticks
                        {0, 2, 0, 0, 0, 0, 2, 0x10},    // pitch slide down, 5 semitones
                        {0, 3, 0, 0, 0, 0, 3, 0x01}});  // back to the target
  Player p;
  ASSERT_TRUE(LoadDesc(p, x));
  std::vector<int16_t> pcm = RenderFrames(p, 5 * 6 * 882);
  double start = MeasureHz(pcm, 200, 6 * 882);
  double target = MeasureHz(pcm, 4 * 6 * 882, 5 * 6 * 882);
  EXPECT_NEAR(target / start, std::exp2(2 / 12.0), 0.002);
}

// FastTracker 2 looks arpeggio notes up in its period table, which ends at C-8: from G#7,
// 047 plays +4 on both arpeggio ticks (the +7 note is off the table and stays at C-8).
TEST(EnginePitch, Ft2ArpeggioStopsAtTheEndOfTheNoteTable) {
  XmDesc x = WithNotes({{0, 0, 0, 93, 1}, {0, 1, 0, 0, 0, 0, 0, 0x47}});
  x.speed = 3;
  Player p;
  ASSERT_TRUE(LoadDesc(p, x));
  std::vector<int16_t> pcm = RenderFrames(p, 6 * 882);
  double plain = MeasureHz(pcm, 200, 3 * 882);
  for (int tick = 4; tick < 6; ++tick) {
    double hz = MeasureHz(pcm, tick * 882 + 60, (tick + 1) * 882);
    EXPECT_NEAR(hz / plain, std::exp2(4 / 12.0), 0.003) << "tick " << tick;
  }
}

bool LoadIt(Player& p, const test::ItDesc& it) {
  std::vector<uint8_t> bytes = test::MakeIt(it);
  return p.Load(bytes.data(), bytes.size());
}

// `ticks` ticks (tempo 125: 882 frames each) of a default IT song at `speed` holding `notes`.
std::vector<int16_t> RenderIt(const std::vector<Note>& notes, int speed, int ticks) {
  test::ItDesc it;
  it.wave.speed = speed;
  it.wave.notes = notes;
  Player p;
  EXPECT_TRUE(LoadIt(p, it));
  return RenderFrames(p, ticks * 882);
}

constexpr int kS = 'S' - '@';

// Impulse Tracker rounds every linear slide step to whole Hz through a rounded 16.16 factor:
// forty steps of E02 from 66,904 Hz end on 50,137 Hz (783.39 Hz for a 64-frame cycle), 0.03 %
// above the exact 2^(-320/768), which is what libopenmpt plays too.
TEST(EngineItPitch, LinearSlideStepsRoundToWholeHz) {
  test::ItDesc it;
  it.c5speed = 8363 * 8;
  it.wave.notes = {{0, 0, 0, 61, 1}};
  for (int row = 1; row <= 8; ++row) it.wave.notes.push_back({0, row, 0, 0, 0, 0, 'E' - '@', 0x02});
  Player p;
  ASSERT_TRUE(LoadIt(p, it));
  std::vector<int16_t> pcm = RenderFrames(p, 11 * 6 * 882);
  double hz = MeasureHz(pcm, 10 * 6 * 882, 11 * 6 * 882);
  EXPECT_NEAR(hz, 50137.0 / 64, 0.05);
}

// A note's frequency is truncated to whole Hz: G-5 of a 66,904 Hz C-5 is 100,242.7 Hz and
// plays as 100,242 Hz (1 Hz matters: over a few seconds it turns the phase of a high note).
TEST(EngineItPitch, NoteFrequencyIsTruncatedToWholeHz) {
  test::ItDesc it;
  it.c5speed = 8363 * 8;
  it.wave.notes = {{0, 0, 0, 68, 1}};
  Player p;
  ASSERT_TRUE(LoadIt(p, it));
  std::vector<int16_t> pcm = RenderFrames(p, 2 * kRate);
  EXPECT_NEAR(MeasureHz(pcm, 1000, 2 * kRate), 100242.0 / 64, 0.005);
}

// Impulse Tracker keeps no portamento target after a plain note, and forgets one once reached:
// a tone portamento without a note then leaves a slid pitch where it is.
TEST(EngineItPitch, TonePortaWithoutTargetLeavesThePitch) {
  struct Case { const char* name; std::vector<Note> notes; } cases[] = {
      {"after a plain note", {{0, 0, 0, 61, 1}, {0, 1, 0, 0, 0, 0, 'F' - '@', 0x08}}},
      {"after the target was reached",
       {{0, 0, 0, 61, 1}, {0, 1, 0, 63, 1, 0, 'G' - '@', 0x40}, {0, 2, 0, 0, 0, 0, 'F' - '@', 0x08}}},
  };
  auto render = [](std::vector<Note> notes, bool porta) {
    test::ItDesc it;
    it.wave.notes = notes;
    if (porta) it.wave.notes.push_back({0, 4, 0, 0, 0, 0, 'G' - '@', 0x10});
    Player p;
    EXPECT_TRUE(LoadIt(p, it));
    return RenderFrames(p, 8 * 6 * 882);
  };
  for (const auto& c : cases) {
    std::vector<int16_t> with = render(c.notes, true), without = render(c.notes, false);
    EXPECT_LE(MaxDiff(with, without), 2) << c.name;
  }
}

// Impulse Tracker takes the sample number of a note delayed past the row's end, which never
// plays, for the channel's next note.
TEST(EngineItSequencer, SampleOfANeverPlayedDelayedNoteIsTaken) {
  auto render = [](std::vector<Note> notes) {
    test::ItDesc it;
    it.samples = 2;
    it.wave.notes = notes;
    Player p;
    EXPECT_TRUE(LoadIt(p, it));
    return RenderFrames(p, 4 * 6 * 882);
  };
  std::vector<int16_t> delayed = render({{0, 0, 0, 61, 1}, {0, 1, 0, 0, 2, 0, 'S' - '@', 0xD7}, {0, 2, 0, 61, 0}});
  std::vector<int16_t> given = render({{0, 0, 0, 61, 1}, {0, 2, 0, 61, 2}});
  std::vector<int16_t> first = render({{0, 0, 0, 61, 1}, {0, 2, 0, 61, 1}});
  EXPECT_LE(MaxDiff(delayed, given), 2);
  EXPECT_GT(MaxDiff(given, first), 500);
}

// Impulse Tracker ignores a global volume above 128: V40 then VFF stays at half.
TEST(EngineItSequencer, GlobalVolumeAbove128IsIgnored) {
  auto render = [](const std::vector<Note>& notes) { return RenderIt(notes, 6, 4 * 6); };
  const Note half = {0, 1, 0, 0, 0, 0, 'V' - '@', 0x40};
  std::vector<int16_t> ignored = render({{0, 0, 0, 61, 1}, half, {0, 2, 0, 0, 0, 0, 'V' - '@', 0xFF}});
  std::vector<int16_t> plain = render({{0, 0, 0, 61, 1}, half});
  EXPECT_LE(MaxDiff(ignored, plain), 2);
}

// Impulse Tracker's tremor lasts x ticks on and y off (at least one each) and finishes the
// phase it is in when the parameter changes: I00 I00 I20... at speed 1 sounds like volumes
// 64 0 64 64 0 64 64 0.
TEST(EngineItSequencer, TremorFinishesItsPhaseOnAParameterChange) {
  auto render = [](const std::vector<Note>& notes) { return RenderIt(notes, 1, 9); };
  const int kI = 'I' - '@';
  std::vector<Note> tremor = {{0, 0, 0, 61, 1, 0, kI, 0x00}, {0, 1, 0, 0, 0, 0, kI, 0x00}};
  for (int row = 2; row <= 7; ++row) tremor.push_back({0, row, 0, 0, 0, 0, kI, 0x20});
  std::vector<Note> volumes = {{0, 0, 0, 61, 1, 65}};
  const int vol[8] = {65, 1, 65, 65, 1, 65, 65, 1};  // volume column plus one
  for (int row = 1; row <= 7; ++row) volumes.push_back({0, row, 0, 0, 0, vol[row]});
  volumes.push_back({0, 8, 0, 0, 0, 65});
  std::vector<int16_t> a = render(tremor), b = render(volumes);
  EXPECT_LE(MaxDiff(a, b), 2);
}

// Impulse Tracker's retrigger counts down to the next restart before it takes a new interval,
// and Q00 with nothing remembered restarts every tick: at speed 1, Q00 on rows 0..5 and Q02
// from row 6 restart the note on rows 1..6, 8 and 10, as notes written there do.
TEST(EngineItSequencer, RetriggerFinishesItsCountOnAParameterChange) {
  auto render = [](const std::vector<Note>& notes) { return RenderIt(notes, 1, 12); };
  const int kQ = 'Q' - '@';
  std::vector<Note> retrig = {{0, 0, 0, 61, 1, 0, kQ, 0x00}};
  for (int row = 1; row < 12; ++row) retrig.push_back({0, row, 0, 0, 0, 0, kQ, row == 6 ? 0x02 : 0x00});
  std::vector<Note> notes;
  for (int row : {0, 1, 2, 3, 4, 5, 6, 8, 10}) notes.push_back({0, row, 0, 61, 1});
  std::vector<int16_t> a = render(retrig), b = render(notes);
  EXPECT_LE(MaxDiff(a, b), 2);
}

// Impulse Tracker's Amiga slides: a pitch slide up that runs the period out stops the note
// rather than holding it at the highest pitch.
TEST(EngineItPitch, AmigaSlideUpPastTheLastPeriodStopsTheNote) {
  test::ItDesc it;
  it.linear = false;
  it.c5speed = 8363 * 8;
  it.wave.notes = {{0, 0, 0, 61, 1}};
  for (int row = 1; row < 30; ++row) it.wave.notes.push_back({0, row, 0, 0, 0, 0, 'F' - '@', 0x08});
  Player p;
  ASSERT_TRUE(LoadIt(p, it));
  std::vector<int16_t> pcm = RenderFrames(p, 3 * kRate);
  int early = 0;
  for (size_t i = 0; i < size_t(kRate / 5); ++i) early = std::max(early, std::abs(int(pcm[i])));
  EXPECT_GT(early, 1000);
  int tail = 0;
  for (size_t i = pcm.size() - kRate; i < pcm.size(); ++i) tail = std::max(tail, std::abs(int(pcm[i])));
  EXPECT_EQ(tail, 0);
}

// An instrument's random volume varies every note by up to the percentage either way, never
// above full volume; a note at volume 0 stays silent whatever the draw.
TEST(EngineItSequencer, RandomVolumeVariesNotesButNotAboveFullOrSilence) {
  auto note_peaks = [](int random_vol) {
    test::ItDesc it;
    it.random_vol = random_vol;
    for (int row = 0; row < 64; row += 4) it.wave.notes.push_back({0, row, 0, 61, 1});
    it.wave.notes.push_back({0, 62, 0, 0, 0, 1});  // volume column 0 under the last note
    Player p;
    EXPECT_TRUE(LoadIt(p, it));
    std::vector<int16_t> pcm = RenderFrames(p, 64 * 6 * 882);
    std::vector<int> peaks;
    for (int n = 0; n < 17; ++n) {  // the 16 notes, then the silenced end of the last one
      int from = n < 16 ? (n * 4 + 1) * 6 * 882 : 63 * 6 * 882, peak = 0;
      for (int i = from; i < from + 6 * 882; ++i) peak = std::max(peak, std::abs(int(pcm[2 * i])));
      peaks.push_back(peak);
    }
    return peaks;
  };
  const int full = note_peaks(0)[0];
  ASSERT_GT(full, 1000);
  std::vector<int> swung = note_peaks(60);
  EXPECT_EQ(swung[16], 0);
  swung.pop_back();
  std::sort(swung.begin(), swung.end());
  EXPECT_LE(swung.back(), full + 2);
  EXPECT_GE(swung.front(), full * 0.38);
  EXPECT_LT(swung.front(), full * 0.85);
  EXPECT_GT(std::unique(swung.begin(), swung.end()) - swung.begin(), 4);
}

// storlek_09: in sample mode a sample number alone that names another sample plays the last
// note again with it; the same sample number alone leaves the note playing.
TEST(EngineItSequencer, SampleNumberAloneSwitchesToThatSampleWithTheLastNote) {
  test::ItDesc it;
  it.samples = 2;
  it.wave.notes = {{0, 0, 0, 61, 1}, {0, 2, 0, 0, 2}, {0, 4, 0, 0, 2}};
  Player p;
  ASSERT_TRUE(LoadIt(p, it));
  std::vector<int16_t> pcm = RenderFrames(p, 6 * 6 * 882);
  auto peak = [&pcm](int row) {
    int m = 0;
    for (int i = row * 6 * 882 + 200; i < (row + 1) * 6 * 882; ++i) m = std::max(m, std::abs(int(pcm[2 * i])));
    return m;
  };
  EXPECT_GT(peak(0), 1000);
  EXPECT_NEAR(peak(3), peak(0) / 2.0, peak(0) * 0.05);  // sample 2: half the amplitude
  EXPECT_NEAR(peak(5), peak(3), peak(0) * 0.05);
}

// storlek_10: a muted channel is silent but its effects still steer the song (here a speed
// change); its notes are not heard.
TEST(EngineItSequencer, MutedChannelRunsItsEffectsUnheard) {
  test::ItDesc it;
  it.muted = {1};
  it.wave.notes = {{0, 0, 1, 61, 1, 0, 'A' - '@', 3}};
  Player p;
  ASSERT_TRUE(LoadIt(p, it));
  EXPECT_NEAR(p.LengthMs(), 64 * 60, 1);
  std::vector<int16_t> pcm = RenderFrames(p, kRate);
  int peak = 0;
  for (int16_t v : pcm) peak = std::max(peak, std::abs(int(v)));
  EXPECT_EQ(peak, 0);
}

// storlek_17: the row's first SEx is the pattern delay, even SE0; S00 repeats the channel's
// last S command.
TEST(EngineItSequencer, FirstPatternDelayOfARowWinsAndS00Repeats) {
  struct Case { const char* name; std::vector<Note> notes; int rows; };
  const Case cases[] = {
      {"SE0 before SE3", {{0, 0, 0, 0, 0, 0, kS, 0xE0}, {0, 0, 1, 0, 0, 0, kS, 0xE3}}, 64},
      {"SE2 before SE5", {{0, 0, 0, 0, 0, 0, kS, 0xE2}, {0, 0, 1, 0, 0, 0, kS, 0xE5}}, 66},
      {"SE2 then S00 on the next row", {{0, 0, 0, 0, 0, 0, kS, 0xE2}, {0, 1, 0, 0, 0, 0, kS, 0x00}}, 68},
  };
  for (const Case& c : cases) {
    test::ItDesc it;
    it.wave.notes = c.notes;
    Player p;
    ASSERT_TRUE(LoadIt(p, it)) << c.name;
    EXPECT_NEAR(p.LengthMs(), c.rows * 120, 1) << c.name;
  }
}

// storlek_11: pattern loops of three channels that restart each other for ever; the song
// ends when the loop state comes round again instead of playing on to the length limit.
TEST(EngineItSequencer, LoopsThatFeedEachOtherForEverEnd) {
  test::ItDesc it;
  it.wave.notes = {{0, 0, 0, 61, 1, 0, kS, 0xB0}, {0, 0, 1, 0, 0, 0, kS, 0xB0}, {0, 0, 2, 0, 0, 0, kS, 0xB0},
                   {0, 1, 0, 0, 0, 0, kS, 0xB1}, {0, 1, 1, 0, 0, 0, kS, 0xB1},
                   {0, 2, 0, 0, 0, 0, kS, 0xB1}, {0, 2, 2, 0, 0, 0, kS, 0xB1},
                   {0, 15, 0, 0, 0, 0, 'C' - '@', 0}};
  Player p;
  ASSERT_TRUE(LoadIt(p, it));
  EXPECT_GT(p.LengthMs(), 3 * 120);
  EXPECT_LT(p.LengthMs(), 32 * 120);
  p.SetLoopCounters(0);
  p.Rewind();
  RenderFrames(p, kRate * 5);
  EXPECT_TRUE(p.SongEnded());
}

// Pattern loops of several channels: the song ends at the first row entered again with every
// loop counter as on an earlier visit, wherever the loops start then (storlek_10, storlek_11).
// Lengths in rows at 120 ms, as played by the reference.
TEST(EngineItSequencer, LoopingSongEndsWhenTheLoopCountersComeRoundAgain) {
  struct Loop { int row, ch, x; };  // SBx
  struct Case { const char* name; int rows; std::vector<Loop> loops; int played; };
  const Case cases[] = {
      {"one loop played twice, then the song's end", 4, {{0, 0, 0}, {1, 0, 1}}, 6},
      {"three channels restarting each other for ever", 16,
       {{0, 0, 0}, {0, 1, 0}, {0, 2, 0}, {1, 0, 1}, {1, 1, 1}, {2, 0, 1}, {2, 2, 1}}, 9},
      {"a loop set again on its start row ends the song one row earlier", 3,
       {{0, 0, 0}, {0, 1, 2}, {1, 0, 1}, {1, 1, 0}}, 7},
      {"a counter left running when the order list starts again", 4, {{0, 0, 2}, {2, 1, 1}}, 9},
  };
  for (const Case& c : cases) {
    test::ItDesc it;
    it.wave.rows = c.rows;
    it.wave.channels = 4;
    for (const Loop& l : c.loops) it.wave.notes.push_back({0, l.row, l.ch, 0, 0, 0, kS, 0xB0 | l.x});
    Player p;
    ASSERT_TRUE(LoadIt(p, it)) << c.name;
    EXPECT_NEAR(p.LengthMs(), c.played * 120, 1) << c.name;
  }
}

// Impulse Tracker's tremolo is half as deep as the Amiga trackers' and uses the tracker's own
// waves: its square wave of depth 8 raises the volume by 16 and then leaves it (64 then 0, not
// +-64). It moves on with every tick, the row's first too; with the old effects it stands
// still on a row's first tick. Each step glides over its tick, so the level is read on each
// row's last tick: the volumes the note has there, from v32.
TEST(EngineItSequencer, TremoloMovesOnEveryTickAtHalfTheAmigaDepth) {
  struct Case { const char* name; bool old_effects; int speed; std::vector<int> volumes; };
  const Case cases[] = {
      // R88 at speed 4: half a square period is four ticks, one row.
      {"square R88 at speed 4", false, 4, {48, 32, 48, 32}},
      // Speed 1: every tick is a row's first, so the old effects keep the wave at its start.
      {"square R88 at speed 1 with the old effects", true, 1, {48, 48, 48, 48, 48, 48, 48, 48}},
  };
  const int kR = 'R' - '@';
  for (const Case& c : cases) {
    test::ItDesc it;
    it.c5speed = kRate;  // a 64-frame sine period at C-5
    it.old_effects = c.old_effects;
    it.wave.speed = c.speed;
    it.wave.notes = {{0, 0, 0, 61, 1, 33, kS, 0x42}};
    for (size_t i = 0; i < c.volumes.size(); ++i)
      it.wave.notes.push_back({0, static_cast<int>(i) + 1, 0, 0, 0, 0, kR, 0x88});
    Player p;
    ASSERT_TRUE(LoadIt(p, it)) << c.name;
    std::vector<int16_t> pcm = RenderFrames(p, (1 + static_cast<int>(c.volumes.size())) * c.speed * 882);
    auto peak_of_row = [&pcm, &c](int row) {  // over 64 frames late in the row's last tick
      const int from = ((row + 1) * c.speed - 1) * 882 + 800;
      int m = 0;
      for (int i = from; i < from + 64; ++i) m = std::max(m, std::abs(int(pcm[2 * i])));
      return m;
    };
    const double base = peak_of_row(0);
    ASSERT_GT(base, 500) << c.name;
    // At speed 1 the row's last tick is its first, still gliding up from v32 on row 1.
    for (size_t i = c.speed == 1 ? 1 : 0; i < c.volumes.size(); ++i)
      EXPECT_NEAR(peak_of_row(static_cast<int>(i) + 1) / base, c.volumes[i] / 32.0, 0.01)
          << c.name << ", row " << i + 1;
    // Halfway through row 1's first tick the step from 32 up is half done.
    int mid = 0;
    for (int i = c.speed * 882 + 441 - 32; i < c.speed * 882 + 441 + 32; ++i)
      mid = std::max(mid, std::abs(int(pcm[2 * i])));
    EXPECT_NEAR(mid / base, (32 + (c.volumes[0] - 32) / 2.0) / 32, 0.02) << c.name << ", glide";
  }
}

// A song whose header says mono still plays its pans: X00 puts the note on the left alone.
TEST(EngineItSequencer, MonoFlaggedSongKeepsItsPans) {
  test::ItDesc it;
  it.mono = true;
  it.wave.notes = {{0, 0, 0, 61, 1, 0, 'X' - '@', 0x00}};
  Player p;
  ASSERT_TRUE(LoadIt(p, it));
  std::vector<int16_t> pcm = RenderFrames(p, 2 * 6 * 882);
  int left = 0, right = 0;
  for (size_t i = 0; i < pcm.size(); i += 2) {
    left = std::max(left, std::abs(int(pcm[i])));
    right = std::max(right, std::abs(int(pcm[i + 1])));
  }
  EXPECT_GT(left, 1000);
  EXPECT_EQ(right, 0);
}

// Impulse Tracker volume and pan slides glide each step over the tick (at most 2048 frames)
// instead of stepping at its start; a set volume changes at once, and so does a slide's last
// step down to silence. D0F and DF0 slide on the row's first tick too. Peak level of the left
// side over 64 frames from a point of a tick, as a share of the note's level: row 1 starts at
// frame 4 * 882.
TEST(EngineItSequencer, VolumeAndPanSlidesGlideOverTheTick) {
  struct Case { const char* name; int vol, fx, param, tick; double at, level; };
  const int kD = 'D' - '@';
  const Case cases[] = {
      {"D04 halfway through its first step", 0, kD, 0x04, 1, 0.5, 62.0 / 64},
      {"D04 near the end of its first step", 0, kD, 0x04, 1, 0.9, 60.4 / 64},
      {"D0F slides on the first tick", 0, kD, 0x0F, 0, 0.9, 50.5 / 64},
      {"v16 at once", 17, 0, 0, 0, 0.2, 16.0 / 64},
      {"D04 from 6: the step from 2 to 0 at once", 7, kD, 0x04, 2, 0.2, 0.0},
      // P04 moves the pan right by 4 of 64 a tick: the left side falls from 1/2 to 7/16.
      {"P04 halfway through its first step", 0, 'P' - '@', 0x04, 1, 0.5, 15.0 / 16},
  };
  for (const Case& c : cases) {
    test::ItDesc it;
    it.c5speed = kRate;  // a 64-frame sine period at C-5
    it.wave.speed = 4;
    it.wave.notes = {{0, 0, 0, 61, 1}, {0, 1, 0, 0, 0, c.vol, c.fx, c.param}};
    Player p;
    ASSERT_TRUE(LoadIt(p, it)) << c.name;
    std::vector<int16_t> pcm = RenderFrames(p, 8 * 882);
    auto peak = [&pcm](int from) {
      int m = 0;
      for (int i = from; i < from + 64; ++i) m = std::max(m, std::abs(int(pcm[2 * i])));
      return m;
    };
    const double full = peak(2 * 882);
    ASSERT_GT(full, 1000) << c.name;
    const int at = (4 + c.tick) * 882 + static_cast<int>(c.at * 882);
    EXPECT_NEAR(peak(at) / full, c.level, 0.006) << c.name;
  }
}

// A pattern break past the order list's end starts the list again at the break's row: C03 on
// row 1 of an eight-row song plays rows 0, 1, 3..7, then row 0 comes round again.
TEST(EngineItSequencer, BreakPastTheLastOrderStartsTheListAgainAtItsRow) {
  test::ItDesc it;
  it.wave.rows = 8;
  it.wave.notes = {{0, 1, 0, 0, 0, 0, 'C' - '@', 0x03}};
  Player p;
  ASSERT_TRUE(LoadIt(p, it));
  EXPECT_NEAR(p.LengthMs(), 7 * 120, 1);
}

// storlek_17: in the repetitions of a delayed row (SEx) a delayed note plays again on its tick;
// the volume column's volume holds and its fine slide acts once. A note without a delay
// plays once. Each case sounds like the plain rows after it.
TEST(EngineItSequencer, DelayedNotePlaysAgainInEveryRepetitionOfTheRow) {
  struct Case { const char* name; std::vector<Note> delayed, plain; };
  const Note start = {0, 0, 0, 61, 1};
  const Case cases[] = {
      {"SD1 with SE2", {{0, 0, 0, 61, 1, 0, kS, 0xD1}, {0, 0, 1, 0, 0, 0, kS, 0xE2}},
       {{0, 0, 0, 61, 1, 0, kS, 0xD1}, {0, 1, 0, 61, 0, 0, kS, 0xD1}, {0, 2, 0, 61, 0, 0, kS, 0xD1}}},
      {"volume 16 kept", {{0, 0, 0, 61, 1, 17, kS, 0xD2}, {0, 0, 1, 0, 0, 0, kS, 0xE2}},
       {{0, 0, 0, 61, 1, 17, kS, 0xD2}, {0, 1, 0, 61, 0, 0, kS, 0xD2}, {0, 2, 0, 61, 0, 0, kS, 0xD2}}},
      {"fine volume slide in the volume column once",
       {start, {0, 1, 0, 61, 0, 75 + 9 + 1, kS, 0xD1}, {0, 1, 1, 0, 0, 0, kS, 0xE2}},
       {start, {0, 1, 0, 61, 0, 75 + 9 + 1, kS, 0xD1}, {0, 2, 0, 61, 0, 0, kS, 0xD1},
        {0, 3, 0, 61, 0, 0, kS, 0xD1}}},
      {"no delay: once", {start, {0, 0, 1, 0, 0, 0, kS, 0xE2}}, {start}},
  };
  auto render = [](const std::vector<Note>& notes) { return RenderIt(notes, 4, 16); };
  for (const Case& c : cases) {
    std::vector<int16_t> a = render(c.delayed), b = render(c.plain);
    EXPECT_LE(MaxDiff(a, b), 2) << c.name;
  }
}

// Impulse Tracker starts each repetition of a delayed row (SEx) like a new row for the effect
// column; its note and volume column are not read again. Each case sounds like the effect
// written on as many plain rows.
TEST(EngineItSequencer, EffectsStartAgainInEveryRepetitionOfADelayedRow) {
  struct Case { const char* name; int fx, param, vol; bool volume_column_again; };
  const int kD = 'D' - '@', kJ = 'J' - '@', kQ = 'Q' - '@';
  const Case cases[] = {
      {"fine volume slide DF8 on every repetition", kD, 0xF8, 0, true},
      {"volume slide D08 rests on every repetition's first tick", kD, 0x08, 0, true},
      {"arpeggio J47 starts again from the plain note", kJ, 0x47, 0, true},
      {"retrigger Q03 counts on", kQ, 0x03, 0, true},
      {"volume-column slide down 4 rests on every repetition's first tick", 0, 0, 95 + 4 + 1, true},
      {"volume-column fine slide down 4 once", 0, 0, 75 + 4 + 1, false},
  };
  auto render = [](const std::vector<Note>& notes) { return RenderIt(notes, 4, 20); };
  for (const Case& c : cases) {
    std::vector<Note> delayed = {{0, 0, 0, 61, 1}, {0, 1, 0, 0, 0, c.vol, c.fx, c.param},
                                 {0, 1, 1, 0, 0, 0, kS, 0xE2}};
    std::vector<Note> plain = {{0, 0, 0, 61, 1}};
    for (int row = 1; row <= 3; ++row)
      plain.push_back({0, row, 0, 0, 0, row == 1 || c.volume_column_again ? c.vol : 0, c.fx, c.param});
    std::vector<int16_t> a = render(delayed), b = render(plain);
    EXPECT_LE(MaxDiff(a, b), 2) << c.name;
  }
  // SB1 on a row played twice: the first pass asks for the jump back to SB0's row, the second
  // finishes the loop. The jump still happens, and with no loop counting any more row 0 was
  // played before: the song ends after three rows.
  test::ItDesc it;
  it.wave.rows = 3;
  it.wave.notes = {{0, 0, 0, 0, 0, 0, kS, 0xB0}, {0, 1, 0, 0, 0, 0, kS, 0xB1}, {0, 1, 1, 0, 0, 0, kS, 0xE1}};
  Player p;
  ASSERT_TRUE(LoadIt(p, it));
  EXPECT_NEAR(p.LengthMs(), 3 * 120, 1);
}

// Impulse Tracker's S6x extra ticks belong to every pass of a delayed row (a row with S62 and
// SE2 at speed 4 is three passes of six ticks), and a note delay reaches into them. Each case
// sounds like the plain rows after it.
TEST(EngineItSequencer, ExtraTicksOfS6xLengthenEveryPassOfADelayedRow) {
  struct Case { const char* name; std::vector<Note> delayed, plain; };
  const Note start = {0, 0, 0, 61, 1};
  const int kD = 'D' - '@';
  const Case cases[] = {
      {"SD5 in a row of 4 + 2 ticks plays on its tick 5",
       {start, {0, 1, 0, 61, 1, 0, kS, 0xD5}, {0, 1, 1, 0, 0, 0, kS, 0x62}},
       {start, {0, 1, 1, 0, 0, 0, kS, 0x61}, {0, 2, 0, 61, 1}}},
      {"SD3 with S62 and SE2 plays on tick 3 of each six-tick pass",
       {start, {0, 1, 0, 61, 1, 0, kS, 0xD3}, {0, 1, 1, 0, 0, 0, kS, 0x62}, {0, 1, 2, 0, 0, 0, kS, 0xE2}},
       {start, {0, 1, 0, 61, 1, 0, kS, 0xD3}, {0, 1, 1, 0, 0, 0, kS, 0x62},
        {0, 2, 0, 61, 0, 0, kS, 0xD3}, {0, 2, 1, 0, 0, 0, kS, 0x62},
        {0, 3, 0, 61, 0, 0, kS, 0xD3}, {0, 3, 1, 0, 0, 0, kS, 0x62}}},
      {"D08 with S62 and SE1 rests on the first tick of each pass",
       {start, {0, 1, 0, 0, 0, 0, kD, 0x08}, {0, 1, 1, 0, 0, 0, kS, 0x62}, {0, 1, 2, 0, 0, 0, kS, 0xE1}},
       {start, {0, 1, 0, 0, 0, 0, kD, 0x08}, {0, 1, 1, 0, 0, 0, kS, 0x62},
        {0, 2, 0, 0, 0, 0, kD, 0x08}, {0, 2, 1, 0, 0, 0, kS, 0x62}}},
  };
  auto render = [](const std::vector<Note>& notes) { return RenderIt(notes, 4, 24); };
  for (const Case& c : cases) {
    std::vector<int16_t> a = render(c.delayed), b = render(c.plain);
    EXPECT_LE(MaxDiff(a, b), 2) << c.name;
  }
}

// The left side's largest step between neighbouring frames (a click shows as one near the
// peak) and its peak, over frames [from, to).
struct Steps {
  int max_step = 0, peak = 0;
};
Steps LeftSteps(const std::vector<int16_t>& pcm, int from, int to) {
  Steps s;
  for (int i = std::max(from, 1); i < to; ++i) {
    s.max_step = std::max(s.max_step, std::abs(pcm[2 * i] - pcm[2 * i - 2]));
    s.peak = std::max(s.peak, std::abs(int(pcm[2 * i])));
  }
  return s;
}

// Note starts, cuts and volume jumps ramp: no step between two output frames larger than the
// sine itself could make. A hard cut at full level without a ramp would jump by the peak.
// A sample that ends on a non-zero value (an unlooped square ending in its low half) leaves
// the output at that level and fades it by 1/256 a frame; the reference renders the same tail.
TEST(EngineMixer, SampleEndingOffZeroFadesOut) {
  test::ItDesc it;
  it.c5speed = kRate;  // C-5 steps one frame a frame: the sample ends on frame 64 * 16
  it.wave.sample_loop = false;
  it.wave.shape = 1;
  it.wave.notes = {{0, 0, 0, 61, 1}};
  Player p;
  ASSERT_TRUE(LoadIt(p, it));
  std::vector<int16_t> pcm = RenderFrames(p, 4096);
  const int end = 64 * 16;
  const double level = std::abs(pcm[2 * (end - 16)]);
  ASSERT_GT(level, 1000);
  for (int k : {8, 100, 400, 1000}) {
    double want = level * std::pow(255.0 / 256.0, k);
    EXPECT_NEAR(std::abs(pcm[2 * (end + k)]), want, level * 0.02 + 2) << "frame " << k << " after the end";
  }
}

TEST(EngineMixer, CutsAndVolumeJumpsDoNotClick) {
  XmDesc x = WithNotes({{0, 0, 0, 49, 1},
                        {0, 2, 0, 0, 0, 0x10 + 0, 0, 0},     // volume 0 on row 2
                        {0, 3, 0, 0, 0, 0x10 + 64, 0, 0},    // back to 64
                        {0, 5, 0, 0, 0, 0, 0xE, 0xC0},       // note cut
                        {0, 6, 0, 49, 1}});
  x.sample_period = 400;  // slow sine: its own steps are small
  x.amplitude = 127;
  Player p;
  ASSERT_TRUE(LoadDesc(p, x));
  std::vector<int16_t> pcm = RenderFrames(p, kRate);
  const Steps s = LeftSteps(pcm, 1, kRate);
  ASSERT_GT(s.peak, 3000);
  EXPECT_LT(s.max_step, s.peak / 8);
}

// Forward and ping-pong loops keep a sample sounding without discontinuities at the turn.
TEST(EngineMixer, PingPongLoopTurnsSmoothly) {
  XmDesc x = WithNotes({{0, 0, 0, 49, 1}});
  x.ping_pong = true;
  x.sample_period = 256;
  x.sample_cycles = 1;  // loop end at the sine's zero crossing going up
  x.amplitude = 127;
  Player p;
  ASSERT_TRUE(LoadDesc(p, x));
  std::vector<int16_t> pcm = RenderFrames(p, kRate);
  const Steps s = LeftSteps(pcm, 2000, kRate);
  EXPECT_GT(s.peak, 3000);
  EXPECT_LT(s.max_step, s.peak / 10);
}

// Seeking lands on a tick boundary at or before the request and continues as playing through.
TEST(EngineSeek, ReachesTimeAndMatchesPlayedThrough) {
  XmDesc x = WithNotes({{0, 0, 0, 49, 1}, {0, 20, 1, 61, 1}, {0, 30, 0, 37, 1}});
  Player a, b;
  ASSERT_TRUE(LoadDesc(a, x));
  ASSERT_TRUE(LoadDesc(b, x));
  int reached = b.Seek(3000);
  EXPECT_LE(reached, 3000);
  EXPECT_GT(reached, 3000 - 21);  // one tick at 125 bpm is 20 ms
  int64_t frames = int64_t(reached) * kRate / 1000;
  RenderFrames(a, static_cast<int>(frames));
  std::vector<int16_t> pa = RenderFrames(a, 4410), pb = RenderFrames(b, 4410);
  double err = 0, sig = 0;
  for (size_t i = 200; i < pa.size(); ++i) {
    err += (pa[i] - pb[i]) * double(pa[i] - pb[i]);
    sig += pa[i] * double(pa[i]);
  }
  ASSERT_GT(sig, 0);
  EXPECT_LT(err / sig, 0.01);
  // Seeking past the end stops at the end.
  Player c;
  ASSERT_TRUE(LoadDesc(c, x));
  EXPECT_LE(c.Seek(60000), c.LengthMs());
  EXPECT_TRUE(c.SongEnded());
}

// XM samples are delta coded; 8- and 16-bit data come back as written, loops in frames.
TEST(EngineXmLoader, DeltaSamplesAndHeader) {
  for (bool sixteen : {false, true}) {
    XmDesc x = WithNotes({{0, 0, 0, 49, 1}});
    x.sixteen_bit = sixteen;
    x.title = "delta";
    std::vector<uint8_t> bytes = MakeXm(x);
    Song s;
    ASSERT_TRUE(LoadXm(bytes.data(), bytes.size(), &s));
    EXPECT_EQ(s.title, "delta");
    ASSERT_EQ(s.samples.size(), 1u);
    std::vector<int16_t> want = test::SineFrames(x);
    ASSERT_EQ(s.samples[0].Length(), want.size());
    for (size_t i = 0; i < want.size(); ++i)
      ASSERT_EQ(s.samples[0].data[i], sixteen ? want[i] : want[i] * 256) << i;
    EXPECT_TRUE(s.samples[0].loop);
    EXPECT_EQ(s.samples[0].loop_end, want.size());
  }
}

// Key off with a sustained envelope releases it and the fade-out silences the note.
TEST(EngineEnvelopes, KeyOffReleasesSustainAndFades) {
  XmDesc x = WithNotes({{0, 0, 0, 49, 1}, {0, 8, 0, 97, 0}});
  x.vol_env = {{0, 64}, {10, 64}, {20, 32}};
  x.vol_sustain = 1;
  x.fadeout = 0x800;
  Player p;
  ASSERT_TRUE(LoadDesc(p, x));
  auto rms = [](const std::vector<int16_t>& v) {
    double e = 0;
    for (int16_t s : v) e += double(s) * s;
    return std::sqrt(e / v.size());
  };
  RenderFrames(p, kRate / 2);            // rows 0..3: sustained
  double held = rms(RenderFrames(p, kRate / 4));
  RenderFrames(p, kRate);                // past the key off (row 8 = 960 ms) and the fade
  double after = rms(RenderFrames(p, kRate / 4));
  EXPECT_GT(held, 1000);
  EXPECT_LT(after, held / 100);
}

// Every prefix of a valid file is either refused or plays: the loaders never read past the
// end (checked by the sanitized build) and never accept garbage headers.
TEST(EngineRobustness, TruncatedFilesAreRefusedOrPlay) {
  XmDesc x = WithNotes({{0, 0, 0, 49, 1}});
  x.rows = 4;
  x.sample_cycles = 2;
  std::vector<uint8_t> bytes = MakeXm(x);
  for (size_t n = 0; n < bytes.size(); n += 7) {
    Player p;
    p.Load(bytes.data(), n);
    int16_t block[kBlockFrames * 2];
    p.RenderBlock(block);
  }
  std::vector<uint8_t> junk(3000, 0xFF);
  Player p;
  EXPECT_FALSE(p.Load(junk.data(), junk.size()));
  EXPECT_FALSE(p.HasSong());
  EXPECT_TRUE(p.SongEnded());
}

}  // namespace
}  // namespace inmod

namespace inmod {
namespace {

// The channel count comes from the signature; files without one are the 15-sample layout.
TEST(EngineModLoader, SignaturesGiveTheChannelCount) {
  struct Case { const char* sig; int channels; } cases[] = {
      {"M.K.", 4}, {"M!K!", 4}, {"FLT4", 4}, {"6CHN", 6}, {"8CHN", 8},
      {"CD61", 6}, {"CD81", 8}, {"12CH", 12}, {"32CH", 32}, {"TDZ3", 3}, {"", 4}};
  for (const auto& c : cases) {
    std::vector<uint8_t> bytes = test::MakeMod(c.sig, c.channels);
    Song s;
    ASSERT_TRUE(LoadMod(bytes.data(), bytes.size(), &s)) << c.sig;
    EXPECT_EQ(s.channels, c.channels) << c.sig;
    EXPECT_EQ(s.samples.size(), std::string(c.sig).empty() ? 15u : 31u) << c.sig;
    EXPECT_EQ(s.title, "mod title");
    // Period 428 plays the sample at its own rate (8363 Hz): the model's middle C, note 49.
    EXPECT_EQ(s.patterns[0].At(0, c.channels - 1).note, 49) << c.sig;
    EXPECT_EQ(s.patterns[0].At(0, c.channels - 1).instr, 1) << c.sig;
    EXPECT_EQ(s.samples[0].Length(), 32u);
    EXPECT_TRUE(s.samples[0].loop);
    Player p;
    EXPECT_TRUE(p.Load(bytes.data(), bytes.size())) << c.sig;
    EXPECT_EQ(p.LengthMs(), 64 * 120) << c.sig;
  }
  // Patterns cut short, an unknown signature with garbage in the 15-sample fields: refused.
  std::vector<uint8_t> cut = test::MakeMod("M.K.", 4);
  cut.resize(1084 + 100);
  Song s;
  EXPECT_FALSE(LoadMod(cut.data(), cut.size(), &s));
  std::vector<uint8_t> junk(2000, 0xEE);
  EXPECT_FALSE(LoadMod(junk.data(), junk.size(), &s));
}

// Root-mean-square level of both channels over output frames [from, to).
double Rms(const std::vector<int16_t>& pcm, int from, int to) {
  double e = 0;
  for (int i = 2 * from; i < 2 * to; ++i) e += double(pcm[i]) * pcm[i];
  return std::sqrt(e / (2.0 * (to - from)));
}

// ProTracker's sample number without a note: the new sample's volume at once, the new sample
// itself only when the sounding one runs into its loop end, from the new sample's loop start.
// Sample 1 (loud, looped) plays from row 0 at period 428 and ends its first pass at 0.48 s;
// the level is taken before (0.30..0.45 s) and after (0.75..0.95 s) that loop end.
TEST(EngineModSequencer, SampleNumberAloneSwapsAtTheLoopEnd) {
  test::ModDesc base;
  base.samples = {
      {test::SquareWave(4000, 8, 100), 64, 2000, 2000},  // 1: loud, looped
      {test::SquareWave(3000, 32, 12), 64, 1000, 2000},  // 2: quiet, looped
      {{}, 64},                                          // 3: empty
      {test::SquareWave(3000, 32, 12), 64},              // 4: quiet, unlooped
      {test::SquareWave(4000, 8, 100), 16, 2000, 2000},  // 5: as 1 at a quarter of the volume
  };
  base.cells = {{0, 0, 428, 1}};
  enum Level { kSilent, kQuiet, kQuarter, kLoud };
  struct Case {
    const char* name;
    const char* sig;
    std::vector<test::ModCell> cells;
    Level before, after;
  } cases[] = {
      {"new sample at the loop end", "M.K.", {{2, 0, 0, 2}}, kLoud, kQuiet},
      {"M!K! alike", "M!K!", {{2, 0, 0, 2}}, kLoud, kQuiet},
      {"empty sample ends the note there", "M.K.", {{2, 0, 0, 3}}, kLoud, kSilent},
      {"unlooped sample ends the note there", "M.K.", {{2, 0, 0, 4}}, kLoud, kSilent},
      {"volume of the new sample at once", "M.K.", {{2, 0, 0, 5}}, kQuarter, kQuarter},
      {"the playing sample's number again cancels", "M.K.", {{2, 0, 0, 2}, {3, 0, 0, 1}}, kLoud,
       kLoud},
      {"a retrigger drops the swap", "M.K.", {{2, 0, 0, 2}, {3, 0, 0, 0, 0xE, 0x93}}, kLoud, kLoud},
      {"a portamento note drops it", "M.K.", {{2, 0, 0, 2}, {3, 0, 400, 0, 3, 1}}, kLoud, kLoud},
      {"a portamento note's sample number swaps", "M.K.", {{3, 0, 400, 2, 3, 1}}, kLoud, kQuiet},
      {"the last sample number counts, for the next note too", "M.K.",
       {{2, 0, 0, 1}, {3, 0, 0, 2}, {4, 0, 0, 1}, {6, 0, 428}}, kLoud, kLoud},
      {"no swap in other MODs", "8CHN", {{2, 0, 0, 2}}, kLoud, kLoud},
      {"whose next note plays it", "8CHN", {{2, 0, 0, 2}, {6, 0, 428}}, kLoud, kQuiet},
  };
  auto level = [](double rms, double loud) {
    double r = rms / loud;
    return r < 0.02 ? kSilent : r < 0.2 ? kQuiet : r < 0.4 ? kQuarter : r > 0.8 ? kLoud : Level(-1);
  };
  for (const auto& c : cases) {
    test::ModDesc m = base;
    m.sig = c.sig;
    m.channels = m.sig == "8CHN" ? 8 : 4;
    m.cells.insert(m.cells.end(), c.cells.begin(), c.cells.end());
    std::vector<uint8_t> bytes = test::MakeMod(m);
    Player p;
    ASSERT_TRUE(p.Load(bytes.data(), bytes.size())) << c.name;
    std::vector<int16_t> pcm = RenderFrames(p, 44100);
    double loud = Rms(pcm, 2205, 8820);
    EXPECT_EQ(level(Rms(pcm, 13230, 19845), loud), c.before) << c.name;
    EXPECT_EQ(level(Rms(pcm, 33075, 41895), loud), c.after) << c.name;
  }
}

// Pattern loops of two channels that feed each other: a loop jump back to a row entered
// before with the same loop counters repeats the song, even when a channel's loop start has
// moved since (the play-through would go on for ever from there).
TEST(EngineModSequencer, LoopJumpWithTheSameCountersEndsTheSong) {
  std::vector<test::ModCell> loops = {
      {0, 0, 428, 1},           {1, 1, 0, 0, 0xE, 0x62},  {5, 1, 0, 0, 0xE, 0x61},
      {8, 1, 0, 0, 0xE, 0x60},  {10, 1, 0, 0, 0xE, 0x60}, {13, 1, 0, 0, 0xE, 0x61},
      {16, 1, 0, 0, 0xE, 0x60}, {19, 1, 0, 0, 0xD, 0},    {2, 2, 0, 0, 0xE, 0x60},
      {9, 2, 0, 0, 0xE, 0x62},  {16, 2, 0, 0, 0xE, 0x62}};
  struct Case { const char* name; bool keep_row5_loop; int rows; } cases[] = {
      // 0 1 0 1 0 1 2 3 4 5, then E61 jumps to row 0 with counters as on its third visit.
      {"loop back to the start", true, 10},
      // Rows 2..9 three times, 10..13 twice, 14..16, then E62 on row 16 jumps to row 2 with
      // counters as on its second visit.
      {"loops nested across channels", false, 41},
  };
  for (const auto& c : cases) {
    test::ModDesc m;
    m.samples = {{test::SquareWave(128, 8, 100), 64, 0, 128}};
    m.cells = loops;
    if (!c.keep_row5_loop) m.cells.erase(m.cells.begin() + 2);
    std::vector<uint8_t> bytes = test::MakeMod(m);
    Player p;
    ASSERT_TRUE(p.Load(bytes.data(), bytes.size())) << c.name;
    EXPECT_EQ(p.LengthMs(), c.rows * 120) << c.name;
  }
}

// MOD files mix at 256 / channels (64 for four channels), kept between 32 and 128: a note in
// the first channel of a two-channel file sounds twice as loud as in a four-channel one.
TEST(EngineModLoader, MixingLevelFollowsTheChannelCount) {
  struct Case { const char* sig; int channels; double gain; } cases[] = {
      {"2CHN", 2, 2.0},  {"3CHN", 3, 85 / 64.0}, {"M.K.", 4, 1.0},  {"5CHN", 5, 51 / 64.0},
      {"CD61", 6, 42 / 64.0}, {"8CHN", 8, 0.5}, {"16CH", 16, 0.5},
  };
  auto render = [](const char* sig, int channels) {
    test::ModDesc m;
    m.sig = sig;
    m.channels = channels;
    m.samples = {{test::SquareWave(4000, 8, 50), 64, 0, 4000}};
    m.cells = {{0, 0, 428, 1}};
    std::vector<uint8_t> bytes = test::MakeMod(m);
    Player p;
    EXPECT_TRUE(p.Load(bytes.data(), bytes.size())) << sig;
    return Rms(RenderFrames(p, 8820), 4410, 8820);
  };
  double four = render("M.K.", 4);
  ASSERT_GT(four, 1000);
  for (const auto& c : cases) EXPECT_NEAR(render(c.sig, c.channels) / four, c.gain, 0.01) << c.sig;
}

// FastTracker 2's E9x restarts the note as a fresh one (the envelope from its start), so a
// retrigger without a note sounds like the same note written again in the pattern.
TEST(EngineRetrigger, XmE90RestartsTheNoteLikeANewOne) {
  auto render = [](const Note& row2) {
    XmDesc x = WithNotes({{0, 0, 0, 49, 1}, row2});
    x.channels = 1;
    x.vol_env = {{0, 64}, {30, 16}};
    Player p;
    EXPECT_TRUE(LoadDesc(p, x));
    return RenderFrames(p, 882 * 24);
  };
  std::vector<int16_t> retrig = render({0, 2, 0, 0, 0, 0, 0xE, 0x90});
  std::vector<int16_t> note = render({0, 2, 0, 49, 1});
  EXPECT_LE(MaxDiff(retrig, note), 2);
}

// FastTracker 2 reads K00 as a note-off written in the note column, a note naming no
// instrument is silent, and a note-off delayed with an instrument number only restarts the
// envelopes: each pair of rows must sound alike.
TEST(EngineXmSequencer, NoteOffFormsAndAMissingInstrument) {
  struct Case { const char* name; Note a, b; } cases[] = {
      {"note with K00 is a note-off", {0, 4, 0, 49, 0, 0, 0x14, 0}, {0, 4, 0, 97}},
      {"instrument number with K00 is a note-off", {0, 4, 0, 0, 1, 0, 0x14, 0}, {0, 4, 0, 97, 1}},
      {"note with instrument 9 of 1 stops the channel", {0, 4, 0, 49, 9}, {0, 4, 0, 0, 0, 0x10}},
      {"delayed note-off with an instrument number holds the note",
       {0, 4, 0, 97, 1, 0, 0xE, 0xD1}, {0, 4, 0, 0, 1, 0, 0xE, 0xD1}},
  };
  auto render = [](const Note& row4) {
    XmDesc x = WithNotes({{0, 0, 0, 49, 1}, row4});
    x.channels = 1;
    x.vol_env = {{0, 16}, {10, 64}, {40, 0}};
    x.vol_sustain = 1;
    Player p;
    EXPECT_TRUE(LoadDesc(p, x));
    return RenderFrames(p, 882 * 60);
  };
  std::vector<int16_t> plain = render({});
  for (const auto& c : cases) {
    std::vector<int16_t> a = render(c.a), b = render(c.b);
    EXPECT_LE(MaxDiff(a, b), 2) << c.name;
    EXPECT_GT(MaxDiff(b, plain), 500) << c.name;
  }
}

// Scream Tracker 3 heeds the master volume when it mixes on a Sound Blaster; a file saved while it
// played through a GUS (samples placed in GUS memory) plays at one level whatever the setting.
TEST(EngineS3mLoader, MasterVolumeCountsOnlyForSoundBlasterFiles) {
  auto level = [](const test::S3mDesc& x) {
    std::vector<uint8_t> bytes = test::MakeS3m(x);
    Player p;
    EXPECT_TRUE(p.Load(bytes.data(), bytes.size()));
    std::vector<int16_t> out = RenderFrames(p, 4410);
    double sum = 0;
    for (size_t i = 0; i + 1 < out.size(); i += 2) {
      double both = double(out[i]) + out[i + 1];  // left plus right: the same for any pan
      sum += both * both;
    }
    return std::sqrt(sum / (out.size() / 2));
  };
  const double full = level({0x1320, 0xB0, 0, 0, {}});
  ASSERT_GT(full, 100.0);
  struct Case { const char* name; test::S3mDesc desc; double ratio; } cases[] = {
      {"Sound Blaster, master 16", {0x1320, 0x90, 0, 0, {}}, 1.0 / 3},
      {"GUS address 1 is still a Sound Blaster file", {0x1320, 0x90, 1, 0, {}}, 1.0 / 3},
      {"GUS, master 16", {0x1320, 0x90, 19, 0, {}}, 1.0},
      {"GUS, master 127", {0x1320, 0xFF, 19, 0, {}}, 1.0},
      {"another tracker's GUS field is not read", {0x5122, 0x90, 19, 0, {}}, 1.0 / 3},
      {"mono plays at 8/11 of stereo", {0x1320, 0x30, 0, 0, {}}, 8.0 / 11},
  };
  for (const auto& c : cases) EXPECT_NEAR(level(c.desc) / full, c.ratio, 0.02) << c.name;
}

// Scream Tracker 3 slides D0F and DF0 on the first tick of the row too, and glides a slide's
// volume steps over the tick instead of jumping at its start.
TEST(EngineS3mSequencer, D0FSlidesFromTheFirstTickAndSlidesGlide) {
  auto render = [](std::vector<test::S3mDesc::Cell> fx) {
    test::S3mDesc x;
    x.effects = std::move(fx);
    std::vector<uint8_t> bytes = test::MakeS3m(x);
    Player p;
    EXPECT_TRUE(p.Load(bytes.data(), bytes.size()));
    return RenderFrames(p, 4 * 882);  // four ticks at tempo 125
  };
  std::vector<int16_t> plain = render({});
  const double full = Peak(plain, 200, 800);
  ASSERT_GT(full, 1000);
  struct Case { const char* name; int param; double first_tick; } cases[] = {
      {"D0F slides on tick 0", 0x0F, 49.0 / 64}, {"D0E waits for tick 1", 0x0E, 1.0}};
  for (const auto& c : cases) {
    std::vector<int16_t> out = render({{0, 'D', c.param}});
    EXPECT_NEAR(Peak(out, 200, 800) / full, c.first_tick, 0.03) << c.name;
  }
  // D08 on tick 1: from 64 towards 56 across the tick, not 56 at once.
  std::vector<int16_t> out = render({{0, 'D', 0x08}});
  EXPECT_NEAR(Peak(out, 882, 882 + 180) / full, 1.0, 0.03);
  EXPECT_NEAR(Peak(out, 882 + 700, 882 + 880) / full, 56.0 / 64, 0.03);
}

// Scream Tracker 3: a sample offset past a looped sample's end wraps round into the loop.
TEST(EngineS3mSequencer, OffsetPastTheEndWrapsRoundTheLoop) {
  auto render = [](int offset) {
    modwriter::Song s;
    s.channels = 1;
    s.orders = {0};
    modwriter::Instrument in;
    for (int i = 0; i < 1024; ++i) in.sample.data.push_back(static_cast<int8_t>((i * 7) % 200 - 100));
    in.sample.loop_start = 512;
    in.sample.loop_length = 512;
    s.instruments.push_back(in);
    modwriter::Pattern p = s.NewPattern(64);
    modwriter::Cell& c = p.At(0, 0, 1);
    c.note = modwriter::kMiddleC;
    c.instrument = 1;
    c.command = 'O' - '@';
    c.param = offset;
    s.patterns.push_back(p);
    const std::vector<uint8_t> bytes = modwriter::WriteS3m(s);
    Player player;
    EXPECT_TRUE(player.Load(bytes.data(), bytes.size()));
    return RenderFrames(player, 800);
  };
  // 5 x 256 = 1280 frames: 768 frames past the loop start of a 512-frame loop, so at 768.
  EXPECT_EQ(render(5), render(3));
  EXPECT_NE(render(5), render(2));
}

// Scream Tracker 3: vibrato that takes the period past the highest pitch stops the note, as a
// slide there does; the channel stays silent afterwards.
TEST(EngineS3mPitch, VibratoPastTheHighestPitchStopsTheNote) {
  test::S3mDesc x;
  x.effects = {{0, 'H', 0xFF, 0x7B, 1}};  // B-7, the deepest and fastest vibrato
  for (int row = 1; row < 8; ++row) x.effects.push_back({row, 'H', 0x00});
  std::vector<uint8_t> bytes = test::MakeS3m(x);
  Player p;
  ASSERT_TRUE(p.Load(bytes.data(), bytes.size()));
  std::vector<int16_t> out = RenderFrames(p, 48 * 882);
  EXPECT_GT(Peak(out, 0, 882), 1000);
  EXPECT_EQ(Peak(out, 40 * 882, 48 * 882), 0);
}

// Only a slide glides: a pan set (S8x) moves the note at once, as a volume set does.
TEST(EngineS3mSequencer, APanSetDoesNotGlide) {
  test::S3mDesc x;
  x.effects = {{1, 'S', 0x8F}};  // row 1: hard right (the channel sits on the left)
  std::vector<uint8_t> bytes = test::MakeS3m(x);
  Player p;
  ASSERT_TRUE(p.Load(bytes.data(), bytes.size()));
  std::vector<int16_t> out = RenderFrames(p, 7 * 882);
  const int row1 = 6 * 882;  // speed 6
  ASSERT_GT(Peak(out, row1 - 400, row1), 1000);
  EXPECT_LT(Peak(out, row1 + 100, row1 + 400), Peak(out, row1 - 400, row1) / 10);
  EXPECT_GT(Peak(out, row1 + 100, row1 + 400, 1), 1000);
}

// A Scream Tracker 3 slide up past the last period stops the note, unless the song keeps its
// periods inside the Amiga's range, where the slide stops at the limit and the note plays on.
TEST(EngineS3mPitch, SlideUpPastTheLastPeriodStopsTheNoteUnlessAmigaLimits) {
  struct Case { const char* name; int flags; bool sounds; } cases[] = {
      {"no limits: the note stops", 0, false}, {"Amiga limits: the note plays on", 16, true}};
  for (const auto& c : cases) {
    test::S3mDesc x;
    x.flags = c.flags;
    x.effects = {{0, 'F', 0xDF}};  // 892 quarter periods a tick from C-4's 1712
    std::vector<uint8_t> bytes = test::MakeS3m(x);
    Player p;
    ASSERT_TRUE(p.Load(bytes.data(), bytes.size()));
    std::vector<int16_t> pcm = RenderFrames(p, 6 * 882);
    int early = 0, late = 0;
    for (int i = 0; i < 800; ++i) early = std::max(early, std::abs(int(pcm[2 * i])));
    for (int i = 4 * 882; i < 6 * 882; ++i) late = std::max(late, std::abs(int(pcm[2 * i])));
    EXPECT_GT(early, 1000) << c.name;
    EXPECT_EQ(late > 1000, c.sounds) << c.name;
  }
}

// Scream Tracker 3 keeps one parameter memory that vibrato sets too, a volume slide with both
// nibbles set slides down, and a tone portamento ignores a sample number naming no sample:
// each pair of cells must sound alike.
TEST(EngineS3mSequencer, SharedMemoryVolumeSlideAndPortaSample) {
  using E = test::S3mDesc::Cell;
  struct Case { const char* name; std::vector<E> a, b; } cases[] = {
      {"H82 then D00 slides as D82", {{0, 'H', 0x82}, {1, 'D', 0}}, {{0, 'H', 0x82}, {1, 'D', 0x82}}},
      {"D82 slides down by 2", {{1, 'D', 0x82}}, {{1, 'D', 0x02}}},
      {"tone portamento ignores a missing sample", {{1, 'G', 0x08, 0x52, 2}}, {{1, 'G', 0x08, 0x52, 0}}},
  };
  auto render = [](const std::vector<E>& fx) {
    test::S3mDesc x;
    x.effects = fx;
    std::vector<uint8_t> bytes = test::MakeS3m(x);
    Player p;
    EXPECT_TRUE(p.Load(bytes.data(), bytes.size()));
    return RenderFrames(p, 44100);
  };
  for (const auto& c : cases) {
    std::vector<int16_t> a = render(c.a), b = render(c.b), plain = render({});
    EXPECT_LE(MaxDiff(a, b), 2) << c.name;
    EXPECT_GT(MaxDiff(b, plain), 500) << c.name;  // the slide is heard at all
  }
}

}  // namespace
}  // namespace inmod

namespace inmod {
namespace {

std::string SeedPath(const std::string& name) {
  std::string here = __FILE__;
  return here.substr(0, here.find_last_of('/') + 1) + "seeds/" + name;
}

// The IT seeds hold the same 64-frame sine once stored plainly and once IT 2.14-compressed:
// the decompressor must give back exactly the plain frames.
TEST(EngineItLoader, CompressedSampleMatchesPlainOne) {
  std::vector<uint8_t> plain = pp::test::ReadFileBytes(SeedPath("it/plain.it"));
  std::vector<uint8_t> packed = pp::test::ReadFileBytes(SeedPath("it/compressed.it"));
  ASSERT_FALSE(plain.empty());
  ASSERT_FALSE(packed.empty());
  Song a, b;
  ASSERT_TRUE(LoadIt(plain.data(), plain.size(), &a));
  ASSERT_TRUE(LoadIt(packed.data(), packed.size(), &b));
  ASSERT_EQ(a.samples.size(), 1u);
  ASSERT_EQ(b.samples.size(), 1u);
  EXPECT_EQ(a.samples[0].Length(), 64u);
  EXPECT_EQ(a.samples[0].data, b.samples[0].data);
  // Instrument, envelopes and new-note action came through.
  ASSERT_EQ(a.instruments.size(), 1u);
  EXPECT_TRUE(a.instruments[0].vol_env.enabled);
  EXPECT_TRUE(a.instruments[0].vol_env.sustain);
  EXPECT_TRUE(a.instruments[0].pitch_env.filter);
  EXPECT_EQ(a.instruments[0].nna, 1);
  EXPECT_EQ(a.instruments[0].filter_cutoff, 127);
  EXPECT_TRUE(a.use_instruments);
  EXPECT_TRUE(a.linear_slides);
  // Every prefix is refused or plays.
  for (size_t n = 0; n < packed.size(); n += 5) {
    Player p;
    p.Load(packed.data(), n);
    int16_t block[kBlockFrames * 2];
    p.RenderBlock(block);
  }
}

}  // namespace
}  // namespace inmod
