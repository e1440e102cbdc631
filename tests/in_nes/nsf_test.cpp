// The NSF reader and the player loop: header fields, refusal of malformed files, INIT's
// registers, PLAY's rate and its no-re-entry rule, bank switching, and the corpus tunes'
// sound (present where a tone is expected, gone where the test ends in silence).
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "plugins/in_nes/nsf_file.h"
#include "plugins/in_nes/nsf_player.h"
#include "testsupport.h"
#include "tools/in_nes/nsf_asm.h"

namespace {

using nesasm::Assembler;
using nesasm::NsfHeader;

// INIT stores A, X and Y at $6000-$6002 and starts a pulse tone; PLAY counts its calls in
// $6003 and then spins for `play_spin` iterations of a 5-cycle loop (x 256).
std::vector<uint8_t> Fixture(NsfHeader h, int play_spin = 0) {
  Assembler a(0x8000);
  a.Label("init");
  a.Op("STA", nesasm::kAbs, 0x6000);
  a.Op("STX", nesasm::kAbs, 0x6001);
  a.Op("STY", nesasm::kAbs, 0x6002);
  nesasm::EmitPulseTone(a);
  a.Op("RTS");
  a.Label("play");
  a.Op("INC", nesasm::kAbs, 0x6003);
  if (play_spin) {
    a.Op("LDY", nesasm::kImm, unsigned(play_spin));
    a.Label("outer");
    a.Op("LDX", nesasm::kImm, 0);
    a.Label("inner");
    a.Op("DEX");
    a.Branch("BNE", "inner");
    a.Op("DEY");
    a.Branch("BNE", "outer");
  }
  a.Op("RTS");
  std::vector<uint8_t> code = a.Finish();
  h.init = a.Address("init");
  h.play = a.Address("play");
  return nesasm::BuildNsf(h, code);
}

double Rms(const std::vector<int16_t>& s, size_t from, size_t to) {
  double sum = 0;
  for (size_t i = from; i < to; ++i) sum += double(s[i]) * s[i];
  return std::sqrt(sum / double(to - from));
}

TEST(NsfFile, ReadsTheHeader) {
  NsfHeader h;
  h.songs = 5;
  h.start_song = 3;
  h.title = "Title Text";
  h.artist = "Artist";
  h.copyright = "2026 Us";
  h.ntsc_speed_us = 10000;
  h.region = 2;
  std::vector<uint8_t> bytes = Fixture(h);
  nes::NsfFile f;
  std::string error;
  ASSERT_TRUE(nes::ParseNsf(bytes.data(), bytes.size(), &f, &error)) << error;
  EXPECT_EQ(f.song_count, 5);
  EXPECT_EQ(f.start_song, 3);
  EXPECT_EQ(f.load_addr, 0x8000);
  EXPECT_EQ(f.title, "Title Text");
  EXPECT_EQ(f.artist, "Artist");
  EXPECT_EQ(f.copyright, "2026 Us");
  EXPECT_EQ(f.ntsc_speed_us, 10000);
  EXPECT_FALSE(f.Pal());  // dual-region tunes play as NTSC
  EXPECT_FALSE(f.bank_switched);
}

TEST(NsfFile, RefusesMalformedFiles) {
  std::vector<uint8_t> good = Fixture(NsfHeader());
  struct Case { const char* name; size_t offset; uint8_t value; size_t size; };
  const Case cases[] = {
      {"empty", 0, 0, 0},
      {"header cut short", 0, 0, 0x7F},
      {"header only", 0, 0, 0x80},
      {"wrong magic", 3, 'X', 0},
      {"no songs", 6, 0, 0},
      {"load address in RAM", 9, 0x60, 0},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> b = good;
    if (c.size) b.resize(c.size);
    else if (c.name == std::string("empty")) b.clear();
    else b[c.offset] = c.value;
    nes::NsfFile f;
    std::string error;
    EXPECT_FALSE(nes::ParseNsf(b.data(), b.size(), &f, &error)) << c.name;
    EXPECT_FALSE(error.empty()) << c.name;
    nes::NsfPlayer p;
    EXPECT_FALSE(p.Load(b.data(), b.size())) << c.name;
  }
  // Unterminated 32-byte texts stay inside their field.
  std::vector<uint8_t> b = good;
  for (int i = 0; i < 32; ++i) b[0x0E + i] = 'A';
  nes::NsfFile f;
  ASSERT_TRUE(nes::ParseNsf(b.data(), b.size(), &f, nullptr));
  EXPECT_EQ(f.title, std::string(32, 'A'));
}

TEST(NsfPlayer, InitGetsSongRegionAndZeroY) {
  struct Case { uint8_t region; int track; uint8_t x; };
  for (Case c : {Case{0, 2, 0}, Case{1, 0, 1}, Case{2, 4, 0}}) {
    NsfHeader h;
    h.songs = 5;
    h.region = c.region;
    std::vector<uint8_t> bytes = Fixture(h);
    nes::NsfPlayer p;
    ASSERT_TRUE(p.Load(bytes.data(), bytes.size()));
    p.StartTrack(c.track);
    p.Render(nullptr, 4410);
    EXPECT_EQ(p.Peek(0x6000), c.track);
    EXPECT_EQ(p.Peek(0x6001), c.x);
    EXPECT_EQ(p.Peek(0x6002), 0);
  }
}

TEST(NsfPlayer, PlayRunsAtTheHeaderRateWithoutReentry) {
  struct Case { const char* name; uint16_t ntsc_us, pal_us; uint8_t region; int spin; int calls_per_s; };
  const Case cases[] = {
      {"NTSC 60 Hz", 16639, 19997, 0, 0, 60},
      {"header speed 100 Hz", 10000, 19997, 0, 0, 100},
      {"speed 0 falls back to NTSC", 0, 0, 0, 0, 60},
      {"speed 0 falls back to PAL", 0, 0, 1, 0, 50},
      // A PLAY of about 1.3 frames (256 x 30 x 5 cycles at 60 Hz): every other call is skipped.
      {"slow PLAY is not re-entered", 16639, 19997, 0, 30, 30},
  };
  for (const Case& c : cases) {
    NsfHeader h;
    h.ntsc_speed_us = c.ntsc_us;
    h.pal_speed_us = c.pal_us;
    h.region = c.region;
    std::vector<uint8_t> bytes = Fixture(h, c.spin);
    nes::NsfPlayer p;
    ASSERT_TRUE(p.Load(bytes.data(), bytes.size()));
    p.Render(nullptr, 2 * nes::NsfPlayer::kSampleRate);
    EXPECT_NEAR(p.Peek(0x6003), 2 * c.calls_per_s, 2) << c.name;
  }
}

// The header values that stand for the console's frame rate play at the console's exact rate
// (29,780.5 and 33,247.5 CPU cycles per frame); any other value plays as given.
TEST(NsfPlayer, StandardHeaderRatesPlayAtTheConsolesFrameRate) {
  constexpr double kNtscHz = 21477272.0 / 12.0, kPalHz = 26601712.0 / 16.0;
  struct Case { uint16_t us; uint8_t region; double period_cycles; };
  const Case cases[] = {
      {16639, 0, 29780.5}, {16666, 0, 29780.5}, {0, 0, 29780.5},
      {19997, 1, 33247.5}, {20000, 1, 33247.5}, {0, 1, 33247.5},
      {16000, 0, 16000 * kNtscHz / 1e6}, {16667, 0, 16667 * kNtscHz / 1e6},
      {20500, 1, 20500 * kPalHz / 1e6}, {16639, 1, 16639 * kPalHz / 1e6},
  };
  for (const Case& c : cases) {
    NsfHeader h;
    h.ntsc_speed_us = h.pal_speed_us = c.us;
    h.region = c.region;
    std::vector<uint8_t> bytes = Fixture(h);
    nes::NsfPlayer p;
    ASSERT_TRUE(p.Load(bytes.data(), bytes.size()));
    // 100 s: a 0.01 % error in the rate would be off by more than half a call.
    p.Render(nullptr, 100 * nes::NsfPlayer::kSampleRate);
    double calls = double(p.Cycles()) / c.period_cycles;
    EXPECT_NEAR(double(p.PlayCalls()), calls, 1.0) << c.us << " us, region " << int(c.region);
  }
}

TEST(NsfPlayer, BankSwitchingMapsFourKilobyteBanks) {
  // Three banks, each starting with its number; the load address leaves $800 of padding.
  // Bank 0 holds the code at $8800 (slot 0): INIT reads $9000 (slot 1, bank 1 initially),
  // switches slot 1 to bank 2 and reads again.
  Assembler a(0x8800);
  a.Label("init");
  a.Op("LDA", nesasm::kAbs, 0x9000);
  a.Op("STA", nesasm::kAbs, 0x6000);
  a.Op("LDA", nesasm::kImm, 2);
  a.Op("STA", nesasm::kAbs, 0x5FF9);
  a.Op("LDA", nesasm::kAbs, 0x9000);
  a.Op("STA", nesasm::kAbs, 0x6001);
  a.Label("play");
  a.Op("RTS");
  std::vector<uint8_t> image = a.Finish();
  image.resize(0x800 + 2 * 0x1000, 0);
  image[0x800] = 1;             // bank 1 at image offset $1000 - $800 padding
  image[0x800 + 0x1000] = 2;    // bank 2
  NsfHeader h;
  h.load = 0x8800;
  h.init = a.Address("init");
  h.play = a.Address("play");
  uint8_t banks[8] = {0, 1, 2, 0, 0, 0, 0, 0};
  std::memcpy(h.banks, banks, 8);
  std::vector<uint8_t> bytes = nesasm::BuildNsf(h, image);
  nes::NsfPlayer p;
  ASSERT_TRUE(p.Load(bytes.data(), bytes.size()));
  EXPECT_TRUE(p.File().bank_switched);
  p.Render(nullptr, 441);
  EXPECT_EQ(p.Peek(0x6000), 1);
  EXPECT_EQ(p.Peek(0x6001), 2);
  EXPECT_EQ(p.Peek(0xA000), 2);  // slot 2 keeps its initial bank
}

TEST(NsfPlayer, FixtureToneIsAudibleAndStartsClean) {
  std::vector<uint8_t> bytes = Fixture(NsfHeader());
  nes::NsfPlayer p;
  ASSERT_TRUE(p.Load(bytes.data(), bytes.size()));
  std::vector<int16_t> s(44100);
  p.Render(s.data(), int(s.size()));
  EXPECT_GT(Rms(s, 22050, 44100), 1000.0);
  EXPECT_LT(std::abs(s[0]), 200);  // no click from the settled filters
  EXPECT_EQ(p.Position(), 44100);
}

// Corpus tunes: sound where a tone is expected; the triangle test ends in silence.
TEST(NsfPlayer, CorpusTunesSoundWhereExpected) {
  PP_REQUIRE_CORPUS(corpus);
  struct Case { const char* file; int track; int from_ms, to_ms; bool audible; };
  const Case cases[] = {
      {"pently.nsf", 0, 1000, 5000, true},
      {"pently.nsf", 5, 1000, 3000, true},
      {"dnsf2_enginetest3.nsf", 3, 1000, 5000, true},  // the DMC track
      {"dnsf2_enginetest3.nsf", 0, 1000, 3000, false},  // an empty track
      {"db_apu.nsf", 0, 1000, 10000, true},
      {"dac_square.nsf", 0, 4000, 12000, true},
      {"dac_square.nsf", 0, 1100, 2900, false},  // its pause before the test tones
      {"nsf_init_y.nsf", 0, 0, 2000, true},
      {"tri_silence.nsf", 0, 1000, 14000, true},
      {"tri_silence.nsf", 0, 15100, 15900, false},  // the triangle must stop without a tail
  };
  for (const Case& c : cases) {
    bool ok = false;
    std::vector<uint8_t> bytes = pp::test::ReadFileBytes(corpus + "/nsf/" + c.file, &ok);
    ASSERT_TRUE(ok) << c.file;
    nes::NsfPlayer p;
    ASSERT_TRUE(p.Load(bytes.data(), bytes.size())) << c.file;
    p.StartTrack(c.track);
    std::vector<int16_t> s(size_t(c.to_ms) * 441 / 10);
    p.Render(s.data(), int(s.size()));
    double rms = Rms(s, size_t(c.from_ms) * 441 / 10, s.size());
    if (c.audible)
      EXPECT_GT(rms, 100.0) << c.file << " track " << c.track;
    else
      EXPECT_LT(rms, 2.0) << c.file << " track " << c.track;
  }
}

// The DMC's sample reads reach the player's memory (the engine test plays samples).
TEST(NsfPlayer, DmcSamplesAreFetched) {
  PP_REQUIRE_CORPUS(corpus);
  std::vector<uint8_t> bytes = pp::test::ReadFileBytes(corpus + "/nsf/dnsf2_enginetest3.nsf");
  nes::NsfPlayer p;
  ASSERT_TRUE(p.Load(bytes.data(), bytes.size()));
  p.StartTrack(3);
  p.Render(nullptr, 10 * 44100);
  EXPECT_GT(p.Apu().DmcFetches(), 1000);
}

}  // namespace
