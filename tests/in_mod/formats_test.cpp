// Loaders of the formats beyond XM/IT/MOD/S3M: every outside file of a format loads through
// its own loader and plays to its end (their known lengths are checked with the other
// formats' in corpus_test.cpp), malformed files are refused or play, and no prefix of a good file can
// make a loader read outside it.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "plugins/in_mod/engine/loader.h"
#include "plugins/in_mod/engine/player.h"
#include "song_checks.h"
#include "testsupport.h"

namespace inmod {
namespace {

using LoaderFn = bool (*)(const uint8_t*, size_t, Song*, std::string*);

struct FormatCase {
  const char* folder;  // corpus folder and robust/ file prefix
  LoaderFn load;
  Format file_format;
  int min_files;       // files the corpus holds of it
};

const FormatCase kFormats[] = {
    {"stm", LoadStm, Format::kStm, 2},
    {"mtm", LoadMtm, Format::kMtm, 3},
    {"669", Load669, Format::k669, 1},
    {"imf", LoadImf, Format::kImf, 4},
    {"okt", LoadOkt, Format::kOkt, 1},
    {"wow", LoadWow, Format::kWow, 1},
    {"dmf", LoadDmf, Format::kDmf, 1},
};

std::vector<uint8_t> Bytes(const std::string& path) {
  bool ok = false;
  std::vector<uint8_t> b = pp::test::ReadFileBytes(path, &ok);
  EXPECT_TRUE(ok) << path;
  return b;
}

// The first `frames` frames of the song in `b`, played once from its start.
std::vector<int16_t> RenderOnce(const std::vector<uint8_t>& b, int frames) {
  Player p;
  EXPECT_TRUE(p.Load(b.data(), b.size()));
  p.SetLoopCounters(0);
  p.Rewind();
  std::vector<int16_t> out(2 * static_cast<size_t>(frames));
  p.Render(out.data(), frames);
  return out;
}

// Peak of `frames` stereo frames from `from` on, of the left (0) or right (1) side.
int Peak(const std::vector<int16_t>& out, int from, int frames, int side) {
  int peak = 0;
  for (int i = from; i < from + frames; ++i) peak = std::max(peak, std::abs(int(out[2 * i + side])));
  return peak;
}

TEST(InmodFormats, EveryFileLoadsThroughItsOwnLoaderAndPlaysToItsEnd) {
  PP_REQUIRE_CORPUS(dir);
  for (const FormatCase& f : kFormats) {
    std::string folder = dir + "/modules/" + f.folder;
    std::vector<std::string> names = pp::test::ListFiles(folder);
    EXPECT_GE(static_cast<int>(names.size()), f.min_files) << f.folder;
    for (const std::string& name : names) {
      std::vector<uint8_t> b = Bytes(folder + "/" + name);
      Song own, any;
      ASSERT_TRUE(f.load(b.data(), b.size(), &own, nullptr)) << name;
      EXPECT_EQ(own.file_format, f.file_format) << name;
      EXPECT_GT(own.channels, 0) << name;
      EXPECT_FALSE(own.orders.empty()) << name;
      EXPECT_TRUE(SongIsConsistent(own)) << name;
      // The dispatch picks the same loader, not one of the older formats'.
      ASSERT_TRUE(LoadModule(b.data(), b.size(), &any)) << name;
      EXPECT_EQ(any.file_format, f.file_format) << name;

      Player p;
      ASSERT_TRUE(p.Load(b.data(), b.size())) << name;
      EXPECT_GT(p.LengthMs(), 0) << name;
      EXPECT_LT(p.LengthMs(), 30 * 60 * 1000) << name;
      p.SetLoopCounters(0);
      p.Rewind();
      int peak = PlayFor(p, p.LengthMs() + 1000);
      EXPECT_TRUE(p.SongEnded()) << name;
      EXPECT_GT(peak, 100) << name << " is silent";
    }
  }
}

// Peak levels of the reference player's renders over the first `ms` of a file: the formats
// without a mixing level of their own play at the common one, not at MOD's louder one.
TEST(InmodFormats, PeakLevelsMatchTheReferencePlayer) {
  PP_REQUIRE_CORPUS(dir);
  struct PeakCase {
    const char* path;
    int ms, peak;
  };
  const PeakCase kPeaks[] = {
      {"mtm/TEMPO2.MTM", 2000, 6842},
      {"mtm/pattern_jump_mtm_break.mtm", 2000, 10554},
      {"okt/Locomotion.okt", 30000, 19075},
  };
  for (const PeakCase& c : kPeaks) {
    Player p;
    ASSERT_TRUE(p.LoadFile((dir + "/modules/" + c.path).c_str())) << c.path;
    p.SetLoopCounters(0);
    p.Rewind();
    EXPECT_NEAR(PlayFor(p, c.ms), c.peak, c.peak / 20) << c.path;
  }
}

// MultiTracker's pan positions 0..15 sit in the middle of sixteenths of the stereo field: the
// first channel of pattern_jump_mtm_break.mtm (position 4) at the reference's 10554 left and
// 4130 right.
TEST(InmodFormats, MtmPanPositions) {
  PP_REQUIRE_CORPUS(dir);
  std::vector<int16_t> out = RenderOnce(Bytes(dir + "/modules/mtm/pattern_jump_mtm_break.mtm"), 20000);
  EXPECT_NEAR(Peak(out, 0, 20000, 0), 10554, 150);
  EXPECT_NEAR(Peak(out, 0, 20000, 1), 4130, 80);
}

TEST(InmodFormats, MalformedFilesOfEachFormatAreRefusedOrPlay) {
  PP_REQUIRE_CORPUS(dir);
  std::string folder = dir + "/modules/robust";
  int seen = 0;
  for (const FormatCase& f : kFormats) {
    for (const std::string& name : pp::test::ListFiles(folder)) {
      std::string tag = std::string("_") + f.folder + "_";
      if (name.find(tag) == std::string::npos) continue;
      ++seen;
      std::vector<uint8_t> b = Bytes(folder + "/" + name);
      Song s;
      bool ok = f.load(b.data(), b.size(), &s, nullptr);
      if (!ok) {
        EXPECT_EQ(s.format, Format::kNone) << name << ": a refused file leaves an empty song";
        continue;
      }
      Player p;
      ASSERT_TRUE(p.Load(b.data(), b.size())) << name;
      p.SetLoopCounters(0);
      p.Rewind();
      PlayFor(p, 60 * 1000);
      p.Seek(p.LengthMs() / 2);
    }
  }
  EXPECT_GT(seen, 0);
}

// One header field out of its range makes the loader refuse a file it otherwise reads.
TEST(InmodFormats, HeaderFieldsOutOfRangeAreRefused) {
  PP_REQUIRE_CORPUS(dir);
  struct Patch {
    const char* path;
    LoaderFn load;
    size_t offset;
    uint8_t value;
    bool reason;  // the file is still recognised, so the refusal says why
  };
  const Patch kPatches[] = {
      {"stm/st22_tempo.stm", LoadStm, 33, 65, true},                // more patterns than the tracker has
      {"mtm/TEMPO2.MTM", LoadMtm, 33, 33, true},                    // 33 channels
      {"669/play_669_low_freq.669", Load669, 0x6F, 0, false},       // no pattern
      {"imf/finefx_imf.imf", LoadImf, 0x3F, '1', false},            // signature
      {"okt/Locomotion.okt", LoadOkt, 8 + 16 + 8 + 1152, 'X', true},  // SPEE renamed: chunk order
      {"dmf/synthetic_xtracker_v8.dmf", LoadDmf, 4, 7, false},      // a layout we do not read
  };
  for (const Patch& p : kPatches) {
    std::vector<uint8_t> b = Bytes(dir + "/modules/" + p.path);
    Song s;
    std::string why;
    ASSERT_TRUE(p.load(b.data(), b.size(), &s, &why)) << p.path;
    ASSERT_LT(p.offset, b.size());
    b[p.offset] = p.value;
    EXPECT_FALSE(p.load(b.data(), b.size(), &s, &why)) << p.path;
    EXPECT_EQ(s.format, Format::kNone) << p.path;
    EXPECT_EQ(!why.empty(), p.reason) << p.path << ": " << why;
  }
}

// ScreamTracker 2 cells: a command beside "no note" (0xFF) counts; a break goes to the next
// pattern; a position jump waits for the end of its pattern (moved to the
// control channel on the row of the pattern's break).
TEST(InmodFormats, StmCommandsBesideNoNoteAndJumpsAtThePatternEnd) {
  PP_REQUIRE_CORPUS(dir);
  std::vector<uint8_t> b = Bytes(dir + "/modules/stm/st22_tempo.stm");
  Song s;
  ASSERT_TRUE(LoadStm(b.data(), b.size(), &s));
  ASSERT_GE(s.patterns.size(), 2u);
  EXPECT_EQ(s.patterns[1].At(0, 0).note, kNoteNone);
  EXPECT_EQ(s.patterns[1].At(0, 0).fx, kFxSpeed);
  EXPECT_EQ(s.patterns[1].At(0, 0).param, 0x10);  // the whole tempo byte: speed 1, no slowdown

  b = Bytes(dir + "/modules/stm/pattern_jump_st2_break.stm");
  ASSERT_TRUE(LoadStm(b.data(), b.size(), &s));
  ASSERT_EQ(s.channels, 5);
  const Pattern& p0 = s.patterns[0];
  EXPECT_EQ(p0.At(0, 1).fx, kFxNone);   // B02 left its row ...
  EXPECT_EQ(p0.At(3, 1).fx, kFxBreak);  // ... for the row where C00 ends the pattern
  EXPECT_EQ(p0.At(3, 1).param, 0);
  EXPECT_EQ(p0.At(3, 4).fx, kFxJump);
  EXPECT_EQ(p0.At(3, 4).param, 2);
  const Pattern& p1 = s.patterns[1];
  EXPECT_EQ(p1.At(3, 1).param, 4);  // C04: the next pattern starts at its row 4
  EXPECT_EQ(p1.At(3, 4).fx, kFxJump);
  EXPECT_EQ(p1.At(3, 4).param, 3);
}

// A command of a Scream Tracker 2 fixture: letter A..J as 1..10.
struct StmCommand {
  int pattern, row, channel, letter, param;
};

// A Scream Tracker 2 file of version 2.`minor` with the header tempo byte `tempo`, `patterns`
// empty 64-row patterns played in turn, and `commands` in them. With `notes`, sample 1 is a
// looped square wave and each command's cell also plays note C-3 of it at volume 64.
std::vector<uint8_t> StmFile(int minor, int tempo, int patterns, std::vector<StmCommand> commands,
                             bool notes = false) {
  std::vector<uint8_t> b(48 + 31 * 32, 0);
  const char kTag[] = "!Scream!";
  std::copy(kTag, kTag + 8, b.begin() + 20);
  b[28] = 0x1A;
  b[29] = 2;
  b[30] = 2;
  b[31] = static_cast<uint8_t>(minor);
  b[32] = static_cast<uint8_t>(tempo);
  b[33] = static_cast<uint8_t>(patterns);
  b[34] = 64;  // global volume
  for (int i = 0; i < 31; ++i) b[48 + i * 32 + 20] = b[48 + i * 32 + 21] = 0xFF;  // no loop
  const int kLen = 4000;
  size_t sample_at = (48 + 31 * 32 + 128 + patterns * 1024 + 15) / 16 * 16;
  if (notes) {
    uint8_t* h = &b[48];
    h[14] = static_cast<uint8_t>(sample_at / 16);
    h[15] = static_cast<uint8_t>(sample_at / 16 >> 8);
    h[16] = kLen & 0xFF;
    h[17] = kLen >> 8;
    h[18] = h[19] = 0;  // loop start
    h[20] = kLen & 0xFF;
    h[21] = kLen >> 8;
    h[22] = 64;  // volume
    h[24] = 8363 & 0xFF;
    h[25] = 8363 >> 8;
  }
  for (int i = 0; i < 128; ++i) b.push_back(static_cast<uint8_t>(i < patterns ? i : 99));
  size_t at = b.size();
  for (int cell = 0; cell < patterns * 64 * 4; ++cell)
    b.insert(b.end(), {0xFF, 0x01, 0x80, 0x00});  // no note, no instrument, volume 65 = none
  for (const StmCommand& c : commands) {
    size_t o = at + ((c.pattern * 64 + c.row) * 4 + c.channel) * 4;
    b[o + 2] = static_cast<uint8_t>(0x80 | c.letter);
    b[o + 3] = static_cast<uint8_t>(c.param);
    if (notes) {
      b[o] = 0x30;      // C-3
      b[o + 1] = 1 << 3;  // sample 1, volume 64 with the 0x80 above
    }
  }
  if (notes) {
    b.resize(sample_at, 0);
    for (int i = 0; i < kLen; ++i) b.push_back(static_cast<uint8_t>((i / 8) % 2 ? 60 : -60));
  }
  return b;
}

// Scream Tracker 2's tempo byte holds the speed (high nibble; 0 counts as 1 in a command and
// keeps 6 in the header) and a slowdown (low nibble) that weighs less the higher the speed.
// Before version 2.21 the byte is a decimal number. Lengths of the reference player's renders.
TEST(InmodFormats, StmTempoByteSetsSpeedAndTickLength) {
  struct Case {
    int minor, tempo, command, ms;
  };
  const Case kCases[] = {
      {21, 0x60, 0, 7671},       // speed 6 at full rate
      {21, 0x00, 0, 7671},       // no tempo: the same
      {21, 0x60, 0x4F, 6240},    // speed 4, slowdown 15 * 10 / 16
      {21, 0x60, 0x1F, 15997},   // speed 1, slowdown 15 * 50 / 16
      {21, 0x60, 0x05, 9142},    // speed 0 plays as 1, slowdown 5 * 140 / 16
      {21, 0x05, 0, 54857},      // the header's speed 0 keeps speed 6
      {10, 96, 0, 11755},        // decimal 96 is 0x96
      {10, 96, 255, 11507},      // decimal 255 wraps to 0x95
      {10, 96, 16, 1997},        // decimal 16 is 0x16
  };
  for (const Case& c : kCases) {
    std::vector<uint8_t> b = StmFile(c.minor, c.tempo, 1, {{0, 0, 0, 1, c.command}});
    Player p;
    ASSERT_TRUE(p.Load(b.data(), b.size()));
    EXPECT_NEAR(p.LengthMs(), c.ms, 2) << "version 2." << c.minor << " tempo " << c.tempo
                                       << " command " << c.command;
  }
}

// Scream Tracker 2 breaks start the next pattern at rows 0..15 only (C10 and above at row 0), as
// the lengths of the reference player's renders show (three patterns, speed 6: a row is
// 5286 / 44100 s).
TEST(InmodFormats, StmBreakRowsUpToFifteen) {
  struct Case {
    int param, rows;
  };
  const Case kCases[] = {{0x04, 126}, {0x0F, 115}, {0x10, 130}, {0x12, 130}};
  for (const Case& c : kCases) {
    std::vector<uint8_t> b = StmFile(21, 0x60, 3, {{0, 1, 0, 3, c.param}});
    Player p;
    ASSERT_TRUE(p.Load(b.data(), b.size()));
    EXPECT_NEAR(p.LengthMs(), c.rows * 5286 * 1000.0 / kRate, 2) << "C" << c.param;
  }
}

// A Scream Tracker 2 position jump waits for the pattern's end: the loader moves it to the
// control channel on the row of the next break, in a later channel of its own row or on a later
// row, else to the last row. A break in an earlier channel of its row ends the pattern first
// and the jump is lost.
TEST(InmodFormats, StmJumpsMoveToTheBreakThatEndsThePattern) {
  struct Case {
    std::vector<StmCommand> commands;
    int jump_row;  // -1: none
  };
  const Case kCases[] = {
      {{{0, 1, 0, 2, 2}, {0, 1, 1, 3, 0}}, 1},   // B02 before C00 on its row
      {{{0, 1, 0, 3, 0}, {0, 1, 1, 2, 2}}, -1},  // C00 before B02: lost
      {{{0, 1, 0, 2, 2}, {0, 3, 0, 3, 0}}, 3},   // the break two rows on
      {{{0, 1, 1, 2, 2}, {0, 1, 0, 3, 0}, {0, 5, 0, 3, 0}}, -1},
      {{{0, 1, 0, 2, 2}}, 63},                   // no break: the pattern's last row
  };
  constexpr int kControl = 4;
  for (size_t i = 0; i < std::size(kCases); ++i) {
    std::vector<uint8_t> b = StmFile(21, 0x60, 3, kCases[i].commands);
    Song s;
    ASSERT_TRUE(LoadStm(b.data(), b.size(), &s));
    int jump_row = -1;
    for (int row = 0; row < 64; ++row) {
      for (int ch = 0; ch < kControl; ++ch) EXPECT_NE(s.patterns[0].At(row, ch).fx, kFxJump) << i;
      const Cell& ctl = s.patterns[0].At(row, kControl);
      if (ctl.fx == kFxJump) {
        EXPECT_EQ(ctl.param, 2) << i;
        jump_row = row;
      }
    }
    EXPECT_EQ(jump_row, kCases[i].jump_row) << "case " << i;
  }
}

// Scream Tracker 2 as the reference player renders it: the first channel sounds on the right
// at three times its left level, the second on the left; a volume set silences the note at
// once even on a long tick, while a volume slide glides down across each tick.
TEST(InmodFormats, StmPansVolumeSetsAndSlides) {
  for (int ch = 0; ch < 2; ++ch) {
    std::vector<int16_t> out = RenderOnce(StmFile(21, 0x60, 1, {{0, 0, ch, 0, 0}}, true), 4000);
    int near = Peak(out, 1000, 2000, ch == 0 ? 1 : 0), far = Peak(out, 1000, 2000, ch == 0 ? 0 : 1);
    EXPECT_NEAR(near, 3 * far, far / 10) << "channel " << ch;
  }

  // Speed 1 with a long tick (4409 frames); the cell of row 1 sets volume 0 without a note.
  std::vector<uint8_t> b = StmFile(21, 0x1D, 1, {{0, 0, 0, 0, 0}}, true);
  b[48 + 31 * 32 + 128 + 4 * 4 + 1] = 0;  // row 1, channel 0: volume 0 (low bits) ...
  b[48 + 31 * 32 + 128 + 4 * 4 + 2] = 0;  // ... and high bits, no command
  std::vector<int16_t> out = RenderOnce(b, 3 * 4409);
  EXPECT_GT(Peak(out, 2000, 2000, 1), 1000);
  EXPECT_EQ(Peak(out, 4409 + 200, 4000, 1), 0);

  // D04 at speed 6 (881-frame ticks): the level keeps falling inside a tick.
  out = RenderOnce(StmFile(21, 0x60, 1, {{0, 0, 0, 4, 0x04}}, true), 6 * 881);
  int early = Peak(out, 2 * 881 + 100, 64, 1), late = Peak(out, 3 * 881 - 100, 64, 1);
  EXPECT_LT(late, early - early / 40);
}

// Scream Tracker 2 holds a note that slides up past its highest pitch (Amiga period 16, 223710
// Hz for the sample) where Scream Tracker 3 stops it: F08 from C-3 for eight rows at speed 6.
TEST(InmodFormats, StmSlideUpHoldsTheHighestPitch) {
  std::vector<uint8_t> b = StmFile(21, 0x60, 1, {{0, 0, 0, 6, 0x08}}, true);
  const size_t kCells = 48 + 31 * 32 + 128;
  for (int row = 1; row < 8; ++row) {
    b[kCells + row * 16 + 2] = 0x80 | 6;
    b[kCells + row * 16 + 3] = 0x08;
  }
  const int kRow = 5286;
  std::vector<int16_t> out = RenderOnce(b, 8 * kRow);
  EXPECT_GT(Peak(out, 7 * kRow, kRow, 1), 1000);
  int crossings = 0;
  for (int i = 7 * kRow + 1; i < 8 * kRow; ++i) crossings += (out[2 * i - 1] < 0) != (out[2 * i + 1] < 0);
  // 16 samples a period: 223710 / 16 Hz, two crossings a period.
  EXPECT_NEAR(crossings, 2.0 * 223710 / 16 * kRow / kRate, 30);
}

// A Composer 669 file of one pattern at speed `speed`: note 20 of a looped square wave (16
// samples high, 16 low) on the first row and, on the second row of the first channel, note
// `note2` (when not negative) with command `command` and value `value` (when not negative).
std::vector<uint8_t> File669(int speed, int note2, int command, int value) {
  std::vector<uint8_t> b(0x1F1, 0);
  b[0] = 'i';
  b[1] = 'f';
  b[0x6E] = 1;  // samples
  b[0x6F] = 1;  // patterns
  std::fill(b.begin() + 0x71, b.begin() + 0xF1, 0xFF);
  b[0x71] = 0;  // orders: pattern 0
  b[0xF1] = static_cast<uint8_t>(speed);
  b[0x171] = 63;  // its last row
  const uint32_t kLen = 3200;
  const size_t head = b.size();  // the sample's 25-byte header
  b.resize(head + 25, 0);
  b[head] = 's';
  for (int i = 0; i < 4; ++i) {
    b[head + 13 + i] = static_cast<uint8_t>(kLen >> (8 * i));  // length
    b[head + 21 + i] = static_cast<uint8_t>(kLen >> (8 * i));  // loop end; loop start 0
  }
  size_t pat = b.size();
  for (int i = 0; i < 64 * 8; ++i) b.insert(b.end(), {0xFF, 0x00, 0xFF});
  b[pat] = 20 << 2;
  b[pat + 1] = 0x0F;  // sample 1, volume 15
  size_t row1 = pat + 8 * 3;
  if (note2 >= 0) {
    b[row1] = static_cast<uint8_t>(note2 << 2);
    b[row1 + 1] = 0x0F;
  }
  if (command >= 0) b[row1 + 2] = static_cast<uint8_t>(command << 4 | value);
  for (uint32_t i = 0; i < kLen; ++i) b.push_back((i / 16) % 2 ? 200 : 56);
  return b;
}

// Composer 669 moves the frequency itself, in Hz: note 24 plays the sample at its rate (8363
// Hz); slides move 80 Hz a unit on every tick, the row's first included, down to no less than
// 112 Hz; the tone portamento 40 Hz a unit a tick; the single step 80 Hz a unit once; the
// vibrato raises every second tick by 668 Hz a unit. Rates measured on the reference player's
// renders from the square wave's crossings, in ticks of 1/32 s from the song's start.
TEST(InmodFormats, Composer669FrequencyEffects) {
  struct Case {
    int speed, note2, command, value;  // -1: none; 0 up, 1 down, 2 tone portamento, 3 step, 4 vibrato
    int from_tick, to_tick;
    double hz;
  };
  const Case kCases[] = {
      {1, -1, -1, 0, 12, 13, 6636},  // note 20
      {1, -1, 0, 1, 12, 13, 7593},   // twelve ticks up
      {1, -1, 1, 1, 12, 13, 5678},   // twelve ticks down
      {1, -1, 0, 4, 12, 13, 10477},
      {1, -1, 1, 15, 20, 40, 112},   // the floor
      {4, 32, 2, 2, 11, 12, 7280},   // eight ticks towards note 32
      {4, 20, 2, 4, 11, 12, 6636},   // already there
      {4, -1, 3, 1, 6, 7, 6715},
      {4, -1, 4, 4, 5, 6, 9305},     // the row's second tick
      {4, -1, 4, 4, 6, 7, 6636},     // its third
  };
  constexpr int kTickFrames = 1413;  // the tracker's 32 Hz tick
  for (const Case& c : kCases) {
    std::vector<uint8_t> b = File669(c.speed, c.note2, c.command, c.value);
    std::vector<int16_t> out = RenderOnce(b, kTickFrames * c.to_tick);
    std::vector<int> crossings;
    for (int i = c.from_tick * kTickFrames; i < c.to_tick * kTickFrames; ++i)
      if ((out[2 * i - 2] < 0) != (out[2 * i] < 0)) crossings.push_back(i);
    ASSERT_GE(crossings.size(), 2u) << c.command << " " << c.value;
    double hz = 16.0 * kRate * (crossings.size() - 1) / (crossings.back() - crossings.front());
    EXPECT_NEAR(hz, c.hz, c.hz / 200) << "command " << c.command << " value " << c.value;
  }

  // The first channel sounds on the left, at the reference's levels 6715 left and 1550 right.
  std::vector<int16_t> out = RenderOnce(File669(4, -1, -1, 0), 5000);
  EXPECT_NEAR(Peak(out, 1000, 4000, 0), 6715, 150);
  EXPECT_NEAR(Peak(out, 1000, 4000, 1), 1550, 50);
}

// finefx_imf.imf: the reference player reads the left channel's volume slides with Scream
// Tracker's fine forms (FE fine down 14, FF fine up 15, 5F fine up 5, EF fine up 14), which
// the levels of its rows show; its key-offs then cut the left note (no fade-out) and fade the
// right one by 128/32768 a tick.
TEST(InmodFormats, ImfVolumeSlidesAndFadeOut) {
  PP_REQUIRE_CORPUS(dir);
  const int kRow = 5292, key_off = 12 * kRow;  // speed 6 at 125 BPM
  std::vector<int16_t> out = RenderOnce(Bytes(dir + "/modules/imf/finefx_imf.imf"), key_off + 2 * kRow);
  struct Level {
    int row, peak;
  };
  const Level kLevels[] = {{3, 14416}, {5, 0}, {7, 3404}, {8, 4510}, {9, 7638}};
  for (const Level& l : kLevels)
    EXPECT_NEAR(Peak(out, l.row * kRow + 1500, 1000, 0), l.peak, 300) << "row " << l.row;

  // Pitch slides take E0-FF as Scream Tracker's fine forms too: 13 FF slides the left note
  // down by a fine step only, where the right one's 13 DF slides it down to a few crossings.
  for (int side = 0; side < 2; ++side) {
    int crossings = 0;
    for (int i = kRow / 2 + 1; i < kRow; ++i)
      crossings += (out[2 * i - 2 + side] < 0) != (out[2 * i + side] < 0);
    EXPECT_NEAR(crossings, side == 0 ? 30 : 1, 2) << "side " << side;
  }

  EXPECT_GT(Peak(out, key_off - 1000, 500, 0), 10000);
  EXPECT_LT(Peak(out, key_off + 1000, 2 * kRow - 1000, 0), 200);
  int before = Peak(out, key_off - 1000, 500, 1), after = Peak(out, key_off + 2 * kRow - 500, 500, 1);
  EXPECT_GT(after, before * 9 / 10);
  EXPECT_LT(after, before);

  // A fine slide with only the low nibble is a fine slide down, F included.
  std::vector<uint8_t> loop = Bytes(dir + "/modules/imf/pattern_loop_imf.imf");
  Song ls;
  ASSERT_TRUE(LoadImf(loop.data(), loop.size(), &ls));
  EXPECT_EQ(ls.patterns[0].At(0, 0).fx, kFxExtended);
  EXPECT_EQ(ls.patterns[0].At(0, 0).param, 0xBF);
}

// A WOW file is told from a four-channel MOD by its size alone: one byte less and it is the
// MOD reading (half the rows' cells per pattern) that takes it.
TEST(InmodFormats, WowIsRecognisedByItsSizeOnly) {
  PP_REQUIRE_CORPUS(dir);
  std::vector<uint8_t> b = Bytes(dir + "/modules/wow/crystals.wow");
  Song s;
  ASSERT_TRUE(LoadWow(b.data(), b.size(), &s));
  EXPECT_EQ(s.channels, 8);
  EXPECT_EQ(s.format, Format::kMod);
  b.pop_back();
  EXPECT_FALSE(LoadWow(b.data(), b.size(), &s));
  EXPECT_EQ(s.format, Format::kNone);
  ASSERT_TRUE(LoadModule(b.data(), b.size(), &s));
  EXPECT_EQ(s.file_format, Format::kNone);
  EXPECT_EQ(s.channels, 4);
}

// Every prefix of a good file (in steps, plus the last bytes one by one) is refused or loads
// a song the player can run; under the sanitizers this proves the bounds of each loader.
TEST(InmodFormats, TruncatedFilesAreRefusedOrPlay) {
  PP_REQUIRE_CORPUS(dir);
  for (const FormatCase& f : kFormats) {
    std::string folder = dir + "/modules/" + f.folder;
    for (const std::string& name : pp::test::ListFiles(folder)) {
      std::vector<uint8_t> b = Bytes(folder + "/" + name);
      size_t step = std::max<size_t>(1, b.size() / 61);
      for (size_t n = 0; n < b.size(); n += (b.size() - n <= 8 ? 1 : step)) {
        std::vector<uint8_t> cut(b.begin(), b.begin() + n);  // its own buffer: exact bounds
        Song s;
        if (!f.load(cut.data(), cut.size(), &s, nullptr)) {
          EXPECT_EQ(s.format, Format::kNone) << name << " cut at " << n;
          continue;
        }
        EXPECT_TRUE(SongIsConsistent(s)) << name << " cut at " << n;
        Player p;
        ASSERT_TRUE(p.Load(cut.data(), cut.size())) << name << " cut at " << n;
        p.SetLoopCounters(0);
        p.Rewind();
        int16_t block[kBlockFrames * 2];
        for (int i = 0; i < 4; ++i) p.RenderBlock(block);
      }
    }
  }
}

}  // namespace
}  // namespace inmod
