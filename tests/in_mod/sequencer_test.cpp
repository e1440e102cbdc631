// Rows, pattern delays, loops, breaks and jumps as the trackers sequence them: each fixture's
// song length (the sequencer played through) shows which rows were played, and how often.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "plugins/in_mod/engine/player.h"
#include "testmod.h"

namespace inmod {
namespace {

constexpr int kRowMs = 120;  // speed 6 at 125 BPM

int LengthOf(const std::vector<uint8_t>& file) {
  Player p;
  if (!p.Load(file.data(), file.size())) return -1;
  return p.LengthMs();
}

test::ModSample Square() {
  test::ModSample s;
  s.data = test::SquareWave(64, 8, 100);
  s.loop_start = 0;
  s.loop_length = 64;
  return s;
}

// ProTracker: one pattern, one order; the cells are the effects of row 0 and row 1.
std::vector<uint8_t> ProTrackerRows(const std::vector<test::ModCell>& cells, const std::string& sig = "M.K.",
                                    int channels = 4) {
  test::ModDesc m;
  m.sig = sig;
  m.channels = channels;
  m.samples = {Square()};
  m.cells = cells;
  return test::MakeMod(m);
}

struct RowsCase {
  const char* name;
  std::vector<uint8_t> file;
  int rows;  // rows of kRowMs the song plays
};

TEST(SequencerRows, PatternDelaysBreaksAndLoopsOfEachTracker) {
  // IT and XM fixtures: two patterns of four rows, orders 0 and 1.
  test::ItDesc it;
  it.wave.rows = 4;
  it.wave.patterns = 2;
  it.wave.orders = {0, 1};
  const int kS = 19, kSB = 0xB0;  // Sxy, SBx
  // The loop of pattern 0 ends on its last row, so the next loop start lies past the end.
  it.wave.notes = {{0, 0, 0, 0, 0, 0, kS, kSB}, {0, 3, 0, 0, 0, 0, kS, kSB | 1}, {1, 0, 0, 0, 0, 0, kS, kSB | 1}};
  // Pattern 0: a loop from row 1 to row 2 (three passes), with a jump to order 1 or a break
  // after it in channel 1 on row 2.
  auto it_loop_and = [](int fx, int param) {
    test::ItDesc d;
    d.wave.rows = 4;
    d.wave.patterns = 2;
    d.wave.orders = {0, 1};
    d.wave.notes = {{0, 1, 0, 0, 0, 0, 19, 0xB0}, {0, 2, 0, 0, 0, 0, 19, 0xB2}, {0, 2, 1, 0, 0, 0, fx, param}};
    return test::MakeIt(d);
  };
  test::XmDesc xm;
  xm.rows = 4;
  xm.patterns = 2;
  xm.orders = {0, 1};
  // A loop start set in pattern 0 and a loop end in pattern 1.
  xm.notes = {{0, 2, 0, 0, 0, 0, 0xE, 0x60}, {1, 1, 0, 0, 0, 0, 0xE, 0x61}};

  const RowsCase cases[] = {
      // ProTracker takes the row's last pattern delay, an EE0 as well.
      {"last EEx counts", ProTrackerRows({{0, 0, 0, 0, 0xE, 0xE3}, {0, 1, 0, 0, 0xE, 0xE1}}), 64 + 1},
      {"a later EE0 cancels the delay", ProTrackerRows({{0, 0, 0, 0, 0xE, 0xE3}, {0, 1, 0, 0, 0xE, 0xE0}}), 64},
      // A break on a delayed row lands one row past its target: row 0 twice, then rows 6..63.
      {"delayed break lands a row later", ProTrackerRows({{0, 0, 0, 0, 0xE, 0xE1}, {0, 1, 0, 0, 0xD, 0x05}}), 2 + 58},
      // ... and past the last row it starts the next order (here the song's repeat).
      {"delayed break past the end", ProTrackerRows({{0, 0, 0, 0, 0xE, 0xE1}, {0, 1, 0, 0, 0xD, 0x63}}), 2},
      // A loop back to row 1 against a jump to the start on row 2: in ProTracker modules the
      // first channel's wins (the loop still counts: 3 x 3 rows), in Octalyser's the loop.
      {"ProTracker loop before jump", ProTrackerRows({{1, 0, 0, 0, 0xE, 0x60}, {2, 0, 0, 0, 0xE, 0x62}, {2, 1, 0, 0, 0xB, 0x00}}), 7},
      {"ProTracker loop before break", ProTrackerRows({{1, 0, 0, 0, 0xE, 0x60}, {2, 0, 0, 0, 0xE, 0x62}, {2, 1, 0, 0, 0xD, 0x00}}), 7},
      {"ProTracker jump before loop", ProTrackerRows({{1, 1, 0, 0, 0xE, 0x60}, {2, 0, 0, 0, 0xB, 0x00}, {2, 1, 0, 0, 0xE, 0x62}}), 9},
      {"Octalyser jump before loop", ProTrackerRows({{1, 1, 0, 0, 0xE, 0x60}, {2, 0, 0, 0, 0xB, 0x00}, {2, 1, 0, 0, 0xE, 0x62}}, "CD61", 6), 7},
      // Impulse Tracker: pattern 0 loops once (8 rows); pattern 1's loop end goes back to row 4,
      // past its end, so the next order (the song's end) follows its row 0.
      {"IT loop start past the pattern end", test::MakeIt(it), 8 + 1},
      // Impulse Tracker: the loop outweighs the break after it (7 rows, then pattern 1); the
      // jump after it wins onto row 0 of pattern 1, and the song comes back to pattern 0
      // while the loop still counts: three rounds of 3 + 4 rows.
      {"IT loop beats a later break", it_loop_and(3, 0), 7 + 4},
      {"IT later jump beats loop onto row 0", it_loop_and(2, 1), 3 * (3 + 4)},
      // FastTracker 2 keeps the loop start (row 2) into pattern 1, whose rows 2..3 then play
      // twice; the pattern ending after the loop went back starts the next one on row 2.
      {"XM loop start kept across orders", test::MakeXm(xm), 4 + 2 + 2 + 2 + 2 + 2},
  };
  for (const RowsCase& c : cases) EXPECT_NEAR(LengthOf(c.file), c.rows * kRowMs, 1) << c.name;
}

double Rms(const std::vector<int16_t>& pcm, int from_ms, int to_ms) {
  const size_t a = size_t(from_ms) * kRate / 1000 * 2, b = size_t(to_ms) * kRate / 1000 * 2;
  double sum = 0;
  for (size_t i = a; i < b && i < pcm.size(); ++i) sum += double(pcm[i]) * pcm[i];
  return std::sqrt(sum / double(b - a));
}

// One second of a song, stereo frames.
std::vector<int16_t> RenderSecond(const std::vector<uint8_t>& file) {
  Player p;
  EXPECT_TRUE(p.Load(file.data(), file.size()));
  p.SetLoopCounters(0);
  p.Rewind();
  std::vector<int16_t> pcm;
  int16_t block[kBlockFrames * 2];
  while (pcm.size() < size_t(kRate) * 2) {
    p.RenderBlock(block);
    pcm.insert(pcm.end(), block, block + kBlockFrames * 2);
  }
  return pcm;
}

TEST(SequencerRows, Ft2VolumeColumnSlidesThroughANoteDelay) {
  // Row 0: a note at volume 64; row 1: a volume-column slide down by 10 beside ED3 with no
  // note. FastTracker 2 slides on ticks 1 to 5 (to 14), not only after the delay (to 44).
  test::XmDesc x;
  x.rows = 4;
  x.notes = {{0, 0, 0, 49, 1, 0, 0, 0}, {0, 1, 0, 0, 0, 0x6A, 0xE, 0xD3}};
  const std::vector<int16_t> pcm = RenderSecond(test::MakeXm(x));
  EXPECT_NEAR(Rms(pcm, 260, 460) / Rms(pcm, 0, 100), 14.0 / 64, 0.03);
}

TEST(SequencerRows, ItNoteDelays) {
  // SD0 delays the note by one tick (20 ms) as SD1 does.
  test::ItDesc sd0;
  sd0.wave.rows = 4;
  sd0.wave.notes = {{0, 0, 0, 61, 1, 0, 19, 0xD0}};
  const std::vector<int16_t> a = RenderSecond(test::MakeIt(sd0));
  EXPECT_EQ(Rms(a, 0, 18), 0);
  EXPECT_GT(Rms(a, 25, 60), 1000);
  // Row 1: a note with a volume-column slide down by 9 and SD1, SE1 beside it (two passes
  // of 120 ms). The second pass plays the note again at full volume on its tick (260 ms),
  // the slide having run on the pass's first tick; the pass sounds as the first one did.
  test::ItDesc again;
  again.wave.rows = 4;
  again.wave.notes = {{0, 1, 0, 61, 1, 105, 19, 0xD1}, {0, 1, 1, 0, 0, 0, 19, 0xE1}};
  const std::vector<int16_t> b = RenderSecond(test::MakeIt(again));
  const double first = Rms(b, 142, 158), replay = Rms(b, 262, 278), before = Rms(b, 242, 258);
  EXPECT_NEAR(replay / first, 1.0, 0.05);
  EXPECT_LT(before, 0.45 * replay);
  EXPECT_NEAR(Rms(b, 322, 338) / Rms(b, 202, 218), 1.0, 0.05);
}

TEST(SequencerRows, ProTrackerDelayedRowSlidesInEveryPass) {
  // Row 0: a note with EBF (fine volume down 15) in channel 0, EE4 (five passes) in channel 1.
  // Every pass slides again, so the note is silent from the fifth pass on (64 - 4 * 15 = 4 in
  // the fourth); one slide alone would leave it at 49.
  const std::vector<int16_t> pcm = RenderSecond(ProTrackerRows({{0, 0, 428, 1, 0xE, 0xBF}, {0, 1, 0, 0, 0xE, 0xE4}}));
  const double first_pass = Rms(pcm, 20, 110), fourth_pass = Rms(pcm, 380, 470), after = Rms(pcm, 620, 900);
  EXPECT_GT(first_pass, 1000);
  EXPECT_LT(fourth_pass, first_pass / 8);
  EXPECT_GT(fourth_pass, 0);
  EXPECT_LT(after, 1);
}

}  // namespace
}  // namespace inmod
