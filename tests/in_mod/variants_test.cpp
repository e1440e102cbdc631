// File variants the loaders once refused although the trackers (and the reference player)
// play them: each is read and plays, and what cannot be played is refused with a reason.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "plugins/in_mod/engine/loader.h"
#include "plugins/in_mod/engine/player.h"
#include "song_checks.h"
#include "testmod.h"
#include "testsupport.h"

namespace inmod {
namespace {

// A four-channel 4-sample-word M.K. module of the writer, with a second pattern whose row 0
// holds period 214 (an octave above the first pattern's 428) in channel 3.
std::vector<uint8_t> TwoPatternMod(const char* sig) {
  std::vector<uint8_t> b = test::MakeMod("M.K.", 4);
  std::vector<uint8_t> second(1024, 0);
  second[3 * 4 + 0] = 0x00; second[3 * 4 + 1] = 214; second[3 * 4 + 2] = 0x10;
  b.insert(b.begin() + 1084 + 1024, second.begin(), second.end());
  b[952 + 1] = 1;  // beyond the song's one order: counted by ProTracker, not played
  std::memcpy(&b[1080], sig, 4);
  return b;
}

// A Soundtracker 2.6 track module: one order playing tracks 0, 1, 1, 0; track 1 starts with
// period 428 and sample 1 (32 frames of data).
std::vector<uint8_t> TrackModule(const char* sig) {
  std::vector<uint8_t> b = test::MakeMod("M.K.", 4);
  b.resize(950);
  b.push_back(1);  // song length
  b.push_back(2);  // tracks
  const uint8_t order0[4] = {0, 1, 1, 0};
  b.insert(b.end(), order0, order0 + 4);
  b.resize(1464, 0);
  b.insert(b.end(), sig, sig + 4);
  std::vector<uint8_t> tracks(2 * 256, 0);
  tracks[256 + 0] = 0x01; tracks[256 + 1] = 0xAC; tracks[256 + 2] = 0x10;
  b.insert(b.end(), tracks.begin(), tracks.end());
  for (int i = 0; i < 32; ++i) b.push_back(static_cast<uint8_t>(i < 16 ? 100 : -100));
  return b;
}

int PatternRowsAt(const std::vector<uint8_t>& it, int pattern) {
  uint16_t n_ord = it[0x20] | (it[0x21] << 8), n_ins = it[0x22] | (it[0x23] << 8),
           n_smp = it[0x24] | (it[0x25] << 8);
  size_t at = 0xC0 + n_ord + 4 * (n_ins + n_smp) + 4 * pattern;
  return static_cast<int>(it[at] | (it[at + 1] << 8) | (it[at + 2] << 16) | (it[at + 3] << 24));
}

// The same song in FastTracker 2's version 1.02 layout: instruments before patterns, pattern
// headers of 8 bytes with the row count in one byte (rows - 1).
std::vector<uint8_t> ToXm102(const std::vector<uint8_t>& xm) {
  auto u16 = [&](size_t at) { return static_cast<size_t>(xm[at] | (xm[at + 1] << 8)); };
  auto u32 = [&](size_t at) { return u16(at) | (u16(at + 2) << 16); };
  const size_t header_end = 60 + u32(60);
  const size_t n_pat = u16(70);
  std::vector<uint8_t> patterns;
  size_t pos = header_end;
  for (size_t p = 0; p < n_pat; ++p) {
    const size_t plen = u32(pos), rows = u16(pos + 5), packed = u16(pos + 7);
    const uint8_t head[8] = {8, 0, 0, 0, 0, static_cast<uint8_t>(rows - 1),
                             static_cast<uint8_t>(packed), static_cast<uint8_t>(packed >> 8)};
    patterns.insert(patterns.end(), head, head + 8);
    patterns.insert(patterns.end(), xm.begin() + pos + plen, xm.begin() + pos + plen + packed);
    pos += plen + packed;
  }
  std::vector<uint8_t> out(xm.begin(), xm.begin() + header_end);
  out[58] = 0x02;
  out.insert(out.end(), xm.begin() + pos, xm.end());  // instruments
  out.insert(out.end(), patterns.begin(), patterns.end());
  return out;
}

struct Variant {
  const char* what;
  std::function<std::vector<uint8_t>()> make;
  std::function<void(const Song&)> check;
};

TEST(InmodVariants, OnceRefusedVariantsLoadAndPlay) {
  const Variant kVariants[] = {
      {"15-sample file with control bytes in its title and sample names",
       [] {
         std::vector<uint8_t> b = test::MakeMod("", 4);
         b[5] = 0x8A; b[20 + 8] = '\r'; b[20 + 9] = 0xD8;
         return b;
       },
       [](const Song& s) { EXPECT_EQ(s.samples.size(), 15u); EXPECT_EQ(s.channels, 4); }},
      {"15-sample file naming pattern 100 beyond its song length",
       [] {
         std::vector<uint8_t> b = test::MakeMod("", 4);
         b[472 + 5] = 100;  // order 5 of a one-order song: never played, never stored
         return b;
       },
       [](const Song& s) { EXPECT_EQ(s.patterns.size(), 1u); }},
      {"FLT8: eight channels stored as two four-channel halves",
       [] { return TwoPatternMod("FLT8"); },
       [](const Song& s) {
         EXPECT_EQ(s.channels, 8);
         ASSERT_EQ(s.patterns.size(), 1u);
         EXPECT_EQ(s.patterns[0].At(0, 0).note, 49);  // left half: period 428
         EXPECT_EQ(s.patterns[0].At(0, 7).note, 61);  // right half's channel 3: period 214
         EXPECT_EQ(s.samples[0].Length(), 32u);
       }},
      {"15-sample file with a tempo byte other than 120",
       [] {
         std::vector<uint8_t> b = test::MakeMod("", 4);
         b[471] = 184;  // timer of (240 - 184) * 122 clocks: 259.6 BPM
         return b;
       },
       [](const Song& s) { EXPECT_EQ(s.initial_tempo, 260); EXPECT_EQ(s.restart, 0); }},
      {"Soundtracker 2.6 / Ice Tracker track modules (MTN, IT10)",
       [] { return TrackModule(std::string("MTN\0", 4).c_str()); },
       [](const Song& s) {
         ASSERT_EQ(s.patterns.size(), 1u);
         EXPECT_EQ(s.patterns[0].At(0, 1).note, 49);
         EXPECT_EQ(s.patterns[0].At(0, 2).instr, 1);
         EXPECT_EQ(s.patterns[0].At(0, 0).note, 0);
         EXPECT_EQ(s.samples[0].Length(), 32u);
       }},
      {"Ice Tracker track module",
       [] { return TrackModule("IT10"); },
       [](const Song& s) { EXPECT_EQ(s.patterns[0].At(0, 2).note, 49); }},
      {"FEST (His Master's Noise) signature",
       [] { return test::MakeMod("FEST", 4); },
       [](const Song& s) { EXPECT_EQ(s.channels, 4); EXPECT_EQ(s.samples[0].Length(), 32u); }},
      {"FA08 (Digital Tracker) with its four bytes after the signature",
       [] {
         std::vector<uint8_t> b = test::MakeMod("FA08", 8);
         const uint8_t extra[4] = {0, 64, 0, 0};
         b.insert(b.begin() + 1084, extra, extra + 4);
         return b;
       },
       [](const Song& s) {
         EXPECT_EQ(s.channels, 8);
         EXPECT_EQ(s.patterns[0].At(0, 7).note, 49);
         EXPECT_EQ(s.samples[0].Length(), 32u);
       }},
      {"MOD with its sample data cut short",
       [] {
         std::vector<uint8_t> b = test::MakeMod("M.K.", 4);
         b.resize(b.size() - 10);
         return b;
       },
       [](const Song& s) { EXPECT_EQ(s.samples[0].Length(), 22u); }},
      {"MOD whose second pattern the file lacks",
       [] {
         std::vector<uint8_t> b = TwoPatternMod("M.K.");
         b[950] = 2;       // two orders: patterns 0 and 1
         b.resize(1084 + 1024 + 500);
         return b;
       },
       [](const Song& s) {
         ASSERT_EQ(s.patterns.size(), 2u);
         EXPECT_EQ(s.patterns[1].At(0, 3).note, 0);  // played empty
         EXPECT_TRUE(s.samples[0].data.empty());
       }},
      {"XM of version 1.02 (instruments first, one-byte row counts)",
       [] {
         test::XmDesc x;
         x.rows = 32;
         x.notes = {{0, 5, 1, 49, 1, 0x30, 0xA, 0x04}};
         return ToXm102(test::MakeXm(x));
       },
       [](const Song& s) {
         test::XmDesc x;
         x.rows = 32;
         x.notes = {{0, 5, 1, 49, 1, 0x30, 0xA, 0x04}};
         std::vector<uint8_t> b = test::MakeXm(x);
         Song same;
         ASSERT_TRUE(LoadXm(b.data(), b.size(), &same));
         ASSERT_EQ(s.patterns.size(), same.patterns.size());
         EXPECT_EQ(s.patterns[0].rows, 32);
         const Cell& c = s.patterns[0].At(5, 1);
         EXPECT_EQ(c.note, 49);
         EXPECT_EQ(c.instr, 1);
         EXPECT_EQ(c.fx, same.patterns[0].At(5, 1).fx);
         EXPECT_EQ(c.volval, same.patterns[0].At(5, 1).volval);
         ASSERT_EQ(s.samples.size(), 1u);
         EXPECT_EQ(s.samples[0].data, same.samples[0].data);
       }},
      {"XM ending inside its instrument header",
       [] {
         std::vector<uint8_t> b = test::MakeXm(test::XmDesc());
         b.resize(b.size() - 64 * 16 - 40 - 100);  // sample data, its header, 100 more
         return b;
       },
       [](const Song& s) {
         EXPECT_EQ(s.instruments.size(), 1u);
         EXPECT_TRUE(s.samples.empty());
       }},
      {"XM with its sample data cut short",
       [] {
         std::vector<uint8_t> b = test::MakeXm(test::XmDesc());
         b.resize(b.size() - 100);
         return b;
       },
       [](const Song& s) {
         ASSERT_EQ(s.samples.size(), 1u);
         EXPECT_EQ(s.samples[0].Length(), 64u * 16 - 100);
       }},
      {"S3M with AdLib channels only",
       [] {
         std::vector<uint8_t> b = test::MakeS3m(test::S3mDesc());
         b[0x40] = 16;  // channel 0: AdLib melody 1
         return b;
       },
       [](const Song& s) { EXPECT_EQ(s.channels, 1); }},
      {"IT pattern with a row count of 0",
       [] {
         test::ItDesc it;
         std::vector<uint8_t> b = test::MakeIt(it);
         size_t at = static_cast<size_t>(PatternRowsAt(b, 0));
         b[at + 2] = 0; b[at + 3] = 0;
         return b;
       },
       [](const Song& s) { EXPECT_EQ(s.patterns[0].rows, 64); }},
  };
  for (const Variant& v : kVariants) {
    SCOPED_TRACE(v.what);
    std::vector<uint8_t> b = v.make();
    Song s;
    std::string why;
    ASSERT_TRUE(LoadModule(b.data(), b.size(), &s, &why)) << why;
    EXPECT_TRUE(why.empty());
    v.check(s);
    Player p;
    ASSERT_TRUE(p.Load(b.data(), b.size()));
    EXPECT_GT(p.LengthMs(), 0);
    p.SetLoopCounters(0);
    p.Rewind();
    int16_t block[kBlockFrames * 2];
    for (int i = 0; i < 50 && !p.SongEnded(); ++i) p.RenderBlock(block);
  }
}

// What cannot be played is refused, with a reason for the user.
TEST(InmodVariants, UnplayableFilesAreRefusedWithAReason) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* reason;  // a part of the reason
  };
  std::vector<uint8_t> no_channels = test::MakeXm(test::XmDesc());
  no_channels[68] = 0; no_channels[69] = 0;
  std::vector<uint8_t> first_pattern_cut = test::MakeMod("M.K.", 4);
  first_pattern_cut.resize(1084 + 100);
  std::vector<uint8_t> no_orders = test::MakeMod("M.K.", 4);
  no_orders[950] = 0;
  const Case kCases[] = {
      {"XM without channels", no_channels, "XM: channel count"},
      {"MOD ending inside its first pattern", first_pattern_cut, "first pattern"},
      {"MOD with an empty order list", no_orders, "order list"},
      {"bytes of no format", std::vector<uint8_t>(3000, 0xEE), "not a module"},
      {"no bytes", {}, "empty"},
  };
  for (const Case& c : kCases) {
    Song s;
    std::string why;
    EXPECT_FALSE(LoadModule(c.bytes.data(), c.bytes.size(), &s, &why)) << c.what;
    EXPECT_EQ(s.format, Format::kNone) << c.what;
    EXPECT_NE(why.find(c.reason), std::string::npos) << c.what << ": " << why;
    Player p;
    EXPECT_FALSE(p.Load(c.bytes.data(), c.bytes.size())) << c.what;
    EXPECT_EQ(p.LoadError(), why) << c.what;
  }
  Player p;
  EXPECT_FALSE(p.LoadFile("/nonexistent/file.mod"));
  EXPECT_FALSE(p.LoadError().empty());
}

// Songs of the outside corpus in the variants above (the reference player plays them all).
TEST(InmodVariants, OutsideSongsOfTheVariantsLoad) {
  PP_REQUIRE_CORPUS(dir);
  const char* kFiles[] = {
      "mod/GAMEMUSIC.mod",                // 15 samples, control bytes in the names
      "mod/dragonf.mod",                  // 15 samples, patterns stored for the played orders only
      "mod/pennylane.mod",                // 15 samples
      "mod/order_of_death_ii.mod",        // Ice Tracker (tracks)
      "mod/load_ice_truncated.mod",       // Soundtracker 2.6 (tracks), cut after its header
      "mod/Gaffeltruck.mod",              // FEST
      "mod/play_hmn_bad_megaarp.mod",     // FEST, sample data missing
      "mod/pattern_loop_dt_breakjump.mod",  // FA04
      "xm/JUHO_-_Ihana_paiva.xm",         // MadTracker 2
      "xm/ZALZA_-_Tekilla_groove.xm",     // XMLiTE
      "s3m/AdlibZeroVolumeNote.s3m",      // AdLib channels only
      "s3m/NOP.s3m",
      "it/play_it_globalvol_marker.it",   // 257 orders
      "it/load_it_invalid_compressed.it",
  };
  for (const char* f : kFiles) {
    Player p;
    EXPECT_TRUE(p.LoadFile((dir + "/modules-more/" + f).c_str())) << f << ": " << p.LoadError();
  }
}

}  // namespace
}  // namespace inmod

namespace inmod {
namespace {

// FastTracker 2 starts the pattern after a finished pattern loop on the loop's start row:
// rows 0-4, 2-4 again, 5-7 of the first pattern, then rows 2-7 of the second, 17 rows of
// 120 ms. Other trackers start it on row 0 (19 rows).
TEST(InmodAccuracy, Ft2PatternAfterALoopStartsOnTheLoopRow) {
  test::XmDesc x;
  x.rows = 8;
  x.patterns = 2;
  x.orders = {0, 1};
  x.notes = {{0, 2, 0, 0, 0, 0, 0xE, 0x60}, {0, 4, 0, 0, 0, 0, 0xE, 0x61}};
  std::vector<uint8_t> b = test::MakeXm(x);
  Player p;
  ASSERT_TRUE(p.Load(b.data(), b.size()));
  EXPECT_EQ(p.LengthMs(), 17 * 120);
}

}  // namespace
}  // namespace inmod

namespace inmod {
namespace {

// A ProTracker module whose F20 played as a BPM tempo runs over ten minutes, and shorter
// with it as a speed, was written for vertical-blank timing: every Fxx is then a speed. Row
// 0 sets speed 31 (channel 0) and F20 (channel 1): 2.42 s a row as tempo 32, 0.64 s as speed
// 32. Five orders of it: 775 s as tempo, so 5 x 64 rows of 0.64 s; three orders stay at
// 465 s with the tempo.
TEST(InmodAccuracy, LongProTrackerSongsWithLowTemposPlayInVerticalBlankTiming) {
  test::ModDesc m;
  m.samples.push_back({test::SquareWave(64, 8, 60), 64, 0, 64});
  m.cells = {{0, 0, 428, 1, 0xF, 0x1F}, {0, 1, 0, 0, 0xF, 0x20}};
  for (int orders : {5, 3}) {
    std::vector<uint8_t> b = test::MakeMod(m);
    b[950] = static_cast<uint8_t>(orders);  // every order plays pattern 0
    Player p;
    ASSERT_TRUE(p.Load(b.data(), b.size()));
    if (orders == 5) EXPECT_EQ(p.LengthMs(), 5 * 64 * 640);
    else EXPECT_NEAR(p.LengthMs(), 3 * 64 * 31 * 2500 / 32, 3 * 64 * 31);
  }
}

}  // namespace
}  // namespace inmod

namespace inmod {
namespace {

// ProTracker reloads its timer after the tick that sets a new tempo: in an M.K. file F20 on
// row 0 leaves that row's first tick at 125 BPM (882 frames), the other ticks at 32 BPM (3,445
// frames). Other MOD trackers (here an 8-channel file) time the whole row at the new tempo.
TEST(InmodAccuracy, ProTrackerTimesANewTempoFromTheRowsSecondTick) {
  for (const char* sig : {"M.K.", "8CHN"}) {
    test::ModDesc m;
    m.sig = sig;
    m.channels = std::string(sig) == "M.K." ? 4 : 8;
    m.samples.push_back({test::SquareWave(64, 8, 60), 64, 0, 64});
    m.cells = {{0, 0, 428, 1, 0xF, 0x20}};
    std::vector<uint8_t> b = test::MakeMod(m);
    Player p;
    ASSERT_TRUE(p.Load(b.data(), b.size())) << sig;
    const int64_t frames = std::string(sig) == "M.K." ? 882 + 5 * 3445 + 63 * 6 * 3445 : 64 * 6 * 3445;
    EXPECT_EQ(p.LengthMs(), static_cast<int>(frames * 1000 / kRate)) << sig;
  }
}

}  // namespace
}  // namespace inmod

namespace inmod {
namespace {

// FastTracker 2 never starts a note beside a tone portamento: on a silent channel row 0's
// C-4 with 3FF stays silent, row 4's plain C-4 sounds.
TEST(InmodAccuracy, Ft2TonePortamentoNoteOnASilentChannelStaysSilent) {
  test::XmDesc x;
  x.rows = 8;
  x.notes = {{0, 0, 0, 49, 1, 0, 3, 0xFF}, {0, 4, 0, 49, 1, 0, 0, 0}};
  std::vector<uint8_t> b = test::MakeXm(x);
  Player p;
  ASSERT_TRUE(p.Load(b.data(), b.size()));
  p.SetLoopCounters(0);
  p.Rewind();
  EXPECT_EQ(PlayFor(p, 4 * 120 - 20), 0);  // rows 0-3
  p.Rewind();
  p.Seek(4 * 120);
  EXPECT_GT(PlayFor(p, 100), 1000);
}

}  // namespace
}  // namespace inmod

namespace inmod {
namespace {

// ModPlug Tracker could store a MOD's samples as its 4-bit ADPCM ("ADPCM", a 16-byte step
// table, two frames a byte, low nibble first): such a sample reads as the PCM it encodes.
TEST(InmodVariants, ModSamplesInModPlugAdpcmReadAsTheirPcm) {
  test::ModDesc m;
  test::ModSample square;
  square.data = test::SquareWave(64, 8, 50);  // steps: +50 at the start, then -100 and +100
  square.loop_length = 64;
  m.samples = {square};
  m.cells = {{0, 0, 428, 1}};
  const std::vector<uint8_t> pcm = test::MakeMod(m);
  std::vector<uint8_t> adpcm(pcm.begin(), pcm.end() - 64);
  const char* magic = "ADPCM";
  adpcm.insert(adpcm.end(), magic, magic + 5);
  const int8_t steps[16] = {0, 50, -100, 100};
  adpcm.insert(adpcm.end(), steps, steps + 16);
  auto code = [&](int i) {
    const int prev = i ? square.data[i - 1] : 0, d = square.data[i] - prev;
    return d == 0 ? 0 : d == 50 ? 1 : d == -100 ? 2 : 3;
  };
  for (int i = 0; i < 64; i += 2) adpcm.push_back(static_cast<uint8_t>(code(i) | code(i + 1) << 4));

  Song a, b;
  std::string why;
  ASSERT_TRUE(LoadModule(pcm.data(), pcm.size(), &a, &why)) << why;
  ASSERT_TRUE(LoadModule(adpcm.data(), adpcm.size(), &b, &why)) << why;
  ASSERT_EQ(a.samples[0].data.size(), 64u);
  EXPECT_EQ(b.samples[0].data, a.samples[0].data);
  EXPECT_TRUE(b.samples[0].loop);
}

}  // namespace
}  // namespace inmod
