// The module reader and the sequencer, on files made by our writer (or raw packed bytes where a
// particular code is the point).
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <vector>

#include "plugins/in_z0rba/Track.h"
#include "tools/in_z0rba/ModuleWriter.h"

namespace z0rba {
namespace {

TModule Parse(const TSong& song) {
  std::vector<uint8_t> bytes = WriteModule(song);
  TModule m;
  EXPECT_TRUE(m.Parse(bytes.data(), bytes.size()));
  return m;
}

TEST(Z0rbaReader, SecondVersionReadsTheLast272ParameterBytes) {
  for (int version : {1, 2}) {
    TSong song;
    song.version = version;
    song.params.Pan[2] = 77;           // part 1
    song.params.AttackStep[3] = 0.5f;  // part 2
    song.params.ReleaseStep[15] = -0.25f;
    song.orders = {3};
    song.At(3, 5, 2) = MakeCell(50, 30);
    song.title = "Two Parts";
    TModule m = Parse(song);
    EXPECT_EQ(m.version, version);
    EXPECT_EQ(m.params.Pan[2], 77);
    EXPECT_EQ(m.params.AttackStep[3], version == 2 ? 0.5f : 0.01f);
    EXPECT_EQ(m.params.ReleaseStep[15], version == 2 ? -0.25f : -0.01f);
    EXPECT_EQ(m.Cell(3, 5, 2), MakeCell(50, 30));
    EXPECT_EQ(m.title, "Two Parts");
  }
}

TEST(Z0rbaReader, ForeignAndShortInputs) {
  TModule m;
  const uint8_t foreign[] = "Z0RBA0NO and more";
  EXPECT_FALSE(m.Parse(foreign, sizeof foreign));
  EXPECT_EQ(m.version, 0);
  EXPECT_EQ(m.params.OutGain[0], 1.0f);
  EXPECT_FALSE(m.Parse(nullptr, 0));

  // A file cut after its channel count: everything after reads as zeros.
  TSong song;
  song.params.OutGain[4] = 0.25f;
  song.orders = {1, 2};
  song.title = "cut";
  std::vector<uint8_t> bytes = WriteModule(song);
  bytes.resize(8 + 832 + 4 + 1);
  ASSERT_TRUE(m.Parse(bytes.data(), bytes.size()));
  EXPECT_EQ(m.params.OutGain[4], 0.25f);
  EXPECT_EQ(m.channelCount, 16);
  EXPECT_EQ(m.orderCount, 0);
  EXPECT_EQ(m.title, "");
  EXPECT_EQ(m.settings[0].enabled, 1);  // a flag read as 0: the channel keeps its defaults
}

TEST(Z0rbaReader, WriterRoundTripKeepsEveryCell) {
  TSong song;
  song.orders = {0, 1, 0xFE, 7, 0xFF};
  song.restart = 1;
  song.names[3] = "bass";
  song.settings[5].mute = 1;
  song.settings[6].enabled = 0;
  uint32_t seed = 7;
  auto next = [&] { return (seed = seed * 1103515245u + 12345u) >> 16; };
  for (int p : {0, 1, 7}) {
    for (int i = 0; i < 300; ++i) {
      TCell c = MakeCell(uint8_t(next()), uint8_t(next() % 70 + 190), uint8_t(next() % 3),
                         uint8_t(next()), 0, uint8_t(next() % 2));
      int row = next() % 64, ch = next() % 16, run = 1 + next() % 4;
      for (int r = row; r < row + run && r < 64; ++r) song.At(p, r, ch) = c;
    }
  }
  song.title = "round trip";
  song.text2 = "second";
  song.text3 = "third";
  TModule m = Parse(song);
  for (int p : {0, 1, 7})
    for (int r = 0; r < 64; ++r)
      for (int c = 0; c < 16; ++c) ASSERT_EQ(m.Cell(p, r, c), song.At(p, r, c)) << p << " " << r << " " << c;
  EXPECT_EQ(m.Cell(2, 0, 0), TCell());
  EXPECT_EQ(m.orderCount, 5);
  EXPECT_EQ(m.orders[3], 7);
  EXPECT_EQ(m.restart, 1);
  EXPECT_EQ(m.names[3], "bass");
  EXPECT_EQ(m.settings[5].mute, 1);
  EXPECT_EQ(m.settings[6].enabled, 0);
  EXPECT_EQ(m.text3, "third");
  EXPECT_EQ(m.title, "round trip");
}

// Packed code streams for one channel; the other channels of the pattern are empty runs.
struct PackedCase {
  const char* name;
  std::vector<uint8_t> channel0;
  std::vector<TCell> rows;  // expected rows 0.. of channel 0
};

TEST(Z0rbaReader, PackedCodes) {
  const TCell e;
  const TCell full = MakeCell(10, 20, 1, 2, 3, 4);
  TCell noteOnly = full;
  noteOnly.note = 11;
  const PackedCase cases[] = {
      {"only bit 0 changes only the note", {0x3F, 10, 20, 1, 2, 3, 4, 0x01, 11, 0x40, 62},
       {full, noteOnly, noteOnly, noteOnly}},
      {"0x82 copies the two rows four rows above",
       {0x01, 1, 0x01, 2, 0x01, 3, 0x01, 4, 0x82, 4, 0x40, 58},
       {MakeCell(1, 255), MakeCell(2, 255), MakeCell(3, 255), MakeCell(4, 255), MakeCell(1, 255),
        MakeCell(2, 255), MakeCell(2, 255)}},
      {"0x80 stores an empty cell and empties the running cell",
       {0x03, 9, 9, 0x80, 0x00, 0x40, 61},
       {MakeCell(9, 9), e, e, e}},
      {"a copy from before row 0 reads empty cells", {0x01, 5, 0x83, 3, 0x41, 6, 60},
       {MakeCell(5, 255), e, e, MakeCell(5, 255), MakeCell(6, 255)}},
      {"a run stops at row 64", {0x41, 7, 200}, {MakeCell(7, 255)}},
  };
  for (const PackedCase& k : cases) {
    TSong song;
    song.channels = 2;
    std::vector<uint8_t> raw{1};
    raw.insert(raw.end(), k.channel0.begin(), k.channel0.end());
    raw.insert(raw.end(), {0x41, 33, 64});  // channel 1: note 33 on every row
    song.rawPatterns[4] = raw;
    song.At(5, 0, 1) = MakeCell(99, 1);  // the next pattern stays aligned
    song.title = "aligned";
    TModule m = Parse(song);
    for (size_t r = 0; r < k.rows.size(); ++r) EXPECT_EQ(m.Cell(4, r, 0), k.rows[r]) << k.name << " row " << r;
    EXPECT_EQ(m.Cell(4, 63, 1), MakeCell(33, 255)) << k.name;
    EXPECT_EQ(m.Cell(5, 0, 1), MakeCell(99, 1)) << k.name;
    EXPECT_EQ(m.title, "aligned") << k.name;
  }
}

TEST(Z0rbaReader, EmptyPatternIsOneByte) {
  TSong song;
  song.rawPatterns[0] = {0};
  song.At(1, 0, 0) = MakeCell(40, 10);
  TModule m = Parse(song);
  EXPECT_EQ(m.Cell(0, 0, 0), TCell());
  EXPECT_EQ(m.Cell(1, 0, 0), MakeCell(40, 10));
}

TEST(Z0rbaReader, MoreThan16ChannelsAndMoreThan256OrdersAreReadPastAndDropped) {
  TSong song;
  song.channels = 17;
  for (int i = 0; i < 300; ++i) song.orders.push_back(uint8_t(i % 250));
  song.At(2, 1, 15) = MakeCell(60, 60);
  song.rawPatterns[3] = {1};
  for (int c = 0; c < 17; ++c) song.rawPatterns[3].insert(song.rawPatterns[3].end(), {0x41, uint8_t(c + 1), 64});
  song.restart = 9;
  song.title = "wide";
  TModule m = Parse(song);
  EXPECT_EQ(m.channelCount, 17);
  EXPECT_EQ(m.orderCount, 300);
  EXPECT_EQ(m.orders[255], 5);
  EXPECT_EQ(m.Cell(2, 1, 15), MakeCell(60, 60));
  EXPECT_EQ(m.Cell(3, 10, 15), MakeCell(16, 255));
  EXPECT_EQ(m.restart, 9);
  EXPECT_EQ(m.title, "wide");
}

// ---- Sequencer ----

std::vector<uint8_t> Bytes(const TSong& s) { return WriteModule(s); }

void StartTrack(TTrack& t, const TSong& s) {
  std::vector<uint8_t> b = Bytes(s);
  ASSERT_TRUE(t.Load(b.data(), b.size()));
  t.Start();
}

TEST(Z0rbaSequencer, SkipAndEndEntriesEndTheSongAtTheRestart) {
  TSong song;
  song.orders = {1, 0xFE, 2, 0xFF};
  song.At(1, 0, 0) = MakeCell(30, 64);
  song.At(2, 0, 0) = MakeCell(40, 64);
  TTrack t;
  StartTrack(t, song);
  t.Tick();
  EXPECT_EQ(t.Position(), 0);
  EXPECT_EQ(t.ChannelNote(0), 30);
  for (int i = 0; i < 64 * 6 - 1; ++i) t.Tick();
  EXPECT_EQ(t.Row(), 63);
  t.Tick();
  EXPECT_EQ(t.Position(), 2);  // position 1 skipped
  EXPECT_EQ(t.Row(), 0);
  EXPECT_EQ(t.ChannelNote(0), 40);
  EXPECT_FALSE(t.SongEnded());
  for (int i = 0; i < 64 * 6 - 1; ++i) t.Tick();
  EXPECT_FALSE(t.SongEnded());
  t.Tick();
  EXPECT_EQ(t.Position(), 0);
  EXPECT_EQ(t.ChannelNote(0), 30);
  EXPECT_TRUE(t.SongEnded());
}

TEST(Z0rbaSequencer, RevisitingAPositionEndsTheSong) {
  TSong song;
  song.orders = {0, 1};
  song.At(1, 0, 0) = MakeCell(0, 255, 0x02, 0);  // back to position 0
  TTrack t;
  StartTrack(t, song);
  for (int i = 0; i < 64 * 6 + 1; ++i) t.Tick();
  EXPECT_EQ(t.Position(), 1);
  for (int i = 0; i < 6; ++i) t.Tick();
  EXPECT_EQ(t.Position(), 0);  // the start position was never counted as entered
  EXPECT_FALSE(t.SongEnded());
  for (int i = 0; i < 64 * 6; ++i) t.Tick();
  EXPECT_EQ(t.Position(), 1);
  EXPECT_TRUE(t.SongEnded());
}

TEST(Z0rbaSequencer, SpeedAndTempoEffects) {
  struct Case { uint8_t cmd, param; int speed, tempo, samplesPerTick; } cases[] = {
      {0x01, 5, 6, 125, 882}, {0x01, 0, 1, 125, 882}, {0x01, 255, 256, 125, 882},
      {0x14, 0, 6, 1, 110250}, {0x14, 250, 6, 250, 441}, {0x14, 125, 6, 125, 882},
  };
  for (const Case& k : cases) {
    TSong song;
    song.At(0, 0, 7) = MakeCell(0, 255, 0, 0, k.cmd, k.param);
    TTrack t;
    StartTrack(t, song);
    t.Tick();
    EXPECT_EQ(t.Speed(), k.speed) << int(k.cmd) << "/" << int(k.param);
    EXPECT_EQ(t.Tempo(), k.tempo) << int(k.cmd) << "/" << int(k.param);
    EXPECT_EQ(t.SamplesPerTick(), k.samplesPerTick) << int(k.cmd) << "/" << int(k.param);
  }
}

TEST(Z0rbaSequencer, PatternLoopPlaysASectionLPlusOneTimes) {
  for (int l : {1, 2, 5}) {
    TSong song;
    song.At(0, 2, 3) = MakeCell(0, 255, 0x13, 0xB0);
    song.At(0, 4, 3) = MakeCell(0, 255, 0x13, uint8_t(0xB0 | l));
    TTrack t;
    StartTrack(t, song);
    std::vector<int> rows;
    while (rows.size() < 40 && (rows.empty() || rows.back() != 6)) {
      t.Tick();  // the row starts on its first tick
      rows.push_back(t.Row());
      for (int i = 0; i < 5; ++i) t.Tick();
    }
    int visitsOfRow3 = 0;
    for (int r : rows) visitsOfRow3 += r == 3;
    EXPECT_EQ(visitsOfRow3, l + 1) << "l " << l;
    EXPECT_EQ(rows.back(), 6);
    EXPECT_EQ(t.Position(), 0);
    EXPECT_FALSE(t.SongEnded());
  }
}

TEST(Z0rbaSequencer, RetriggerVolumeChanges) {
  // One row at speed 6 runs seven retrigger steps (row part plus six ticks) from counter 0:
  // with l = 3 two of them fire (counters 3 and 6).
  struct Case { uint8_t param; int startVolume, volume; } cases[] = {
      {0x13, 40, 32}, {0x53, 40, 0}, {0x63, 40, 15}, {0x73, 40, 10},
      {0x83, 40, 40}, {0xD3, 10, 63}, {0xE3, 30, 63}, {0x93, 40, 48},
  };
  for (const Case& k : cases) {
    TSong song;
    song.At(0, 0, 0) = MakeCell(46, uint8_t(k.startVolume), 0x11, k.param);
    TTrack t;
    StartTrack(t, song);
    for (int i = 0; i < 6; ++i) t.Tick();
    EXPECT_EQ(t.ChannelVolume(0), k.volume) << std::hex << int(k.param);
    EXPECT_FLOAT_EQ(t.Synth().Voice(0).volume, k.volume / 64.0f);
  }
}

TEST(Z0rbaSequencer, NoteCutAndNoteDelayActOnTheirTick) {
  TSong song;
  song.At(0, 0, 0) = MakeCell(46, 64, 0x13, 0xC3);  // cut at tick 3
  song.At(0, 0, 1) = MakeCell(50, 32, 0x13, 0xD2);  // note at tick 2
  TTrack t;
  StartTrack(t, song);
  t.Tick();  // tick 0
  EXPECT_EQ(t.ChannelNote(0), 46);
  EXPECT_EQ(t.ChannelNote(1), 0);
  t.Tick();  // tick 1
  EXPECT_EQ(t.ChannelNote(1), 0);
  t.Tick();  // tick 2
  EXPECT_EQ(t.ChannelNote(1), 50);
  EXPECT_EQ(t.ChannelVolume(1), 32);
  EXPECT_EQ(t.Synth().Voice(1).note, 49);
  EXPECT_EQ(t.Synth().Voice(0).envState, 1);
  t.Tick();  // tick 3
  EXPECT_EQ(t.ChannelNote(0), 254);
  EXPECT_EQ(t.Synth().Voice(0).envState, 4);
}

TEST(Z0rbaSequencer, ArpeggioCyclesThreePitchesWithoutRetriggering) {
  TSong song;
  song.At(0, 0, 0) = MakeCell(46, 64, 0x0A, 0x47);
  TTrack t;
  StartTrack(t, song);
  const float a = 0.009977324263038548f;
  for (int tick = 0; tick < 6; ++tick) {
    t.Tick();
    int semis[3] = {0, 4, 7};
    EXPECT_NEAR(t.Synth().Voice(0).increment, a * std::pow(2.0f, semis[tick % 3] / 12.0f), 1e-7) << tick;
    EXPECT_EQ(t.Synth().Voice(0).envState, 1);
  }
}

// Effects that end in the synthesizer or the row timing, each checked after a number of ticks.
TEST(Z0rbaSequencer, EffectTable) {
  struct Put { int row, ch; TCell cell; };
  struct Case {
    const char* name;
    std::vector<Put> cells;
    int ticks;
    std::function<void(TTrack&)> check;
  };
  const float a4 = 0.009977324263038548f;
  const Case cases[] = {
      {"volume slide down", {{0, 0, MakeCell(46, 40, 0x04, 0x03)}}, 6,
       [](TTrack& t) { EXPECT_EQ(t.ChannelVolume(0), 22); }},
      {"volume slide up stops at 64", {{0, 0, MakeCell(46, 40, 0x04, 0x50)}}, 6,
       [](TTrack& t) { EXPECT_EQ(t.ChannelVolume(0), 64); }},
      {"pitch slide down", {{0, 0, MakeCell(46, 255, 0x05, 0x10)}}, 6,
       [&](TTrack& t) {
         EXPECT_NEAR(t.Synth().Voice(0).increment, a4 * std::pow(1.0f - 16 * 27.5f / 44100, 6), 1e-8);
       }},
      {"pitch slide up", {{0, 0, MakeCell(46, 255, 0x06, 0x10)}}, 3,
       [&](TTrack& t) {
         EXPECT_NEAR(t.Synth().Voice(0).increment, a4 * std::pow(1.0f + 16 * 27.5f / 44100, 3), 1e-8);
       }},
      {"voice volume leaves the channel volume", {{0, 0, MakeCell(46, 255, 0x0D, 80)}}, 1,
       [](TTrack& t) {
         EXPECT_EQ(t.Synth().Voice(0).volume, 63 / 64.0f);
         EXPECT_EQ(t.ChannelVolume(0), 64);
       }},
      {"pan", {{0, 0, MakeCell(0, 255, 0x18, 0x20)}}, 1,
       [](TTrack& t) { EXPECT_EQ(t.Synth().Params().Pan[0], 0x20); }},
      {"raw note", {{0, 0, MakeCell(0, 255, 0x12, 99)}}, 1,
       [](TTrack& t) {
         EXPECT_EQ(t.Synth().Voice(0).note, 0);
         EXPECT_EQ(t.Synth().Voice(0).increment, 441.0f);
         EXPECT_EQ(t.Synth().Voice(0).envState, 1);
       }},
      {"delay length in ticks, then divided",
       {{0, 0, MakeCell(0, 255, 0x24, 2)}, {1, 0, MakeCell(0, 255, 0x24, 0xF1)}}, 7,
       [](TTrack& t) { EXPECT_EQ(t.Synth().Voice(0).delayLength, 2 * 882 / 114); }},
      {"pattern delay holds the row for 3 x speed ticks", {{0, 0, MakeCell(0, 255, 0x13, 0xE2)}}, 18,
       [](TTrack& t) {
         EXPECT_EQ(t.Row(), 0);
         t.Tick();
         EXPECT_EQ(t.Row(), 1);
       }},
      {"fine pattern delay adds ticks", {{0, 0, MakeCell(0, 255, 0x13, 0x63)}}, 9,
       [](TTrack& t) {
         EXPECT_EQ(t.Row(), 0);
         t.Tick();
         EXPECT_EQ(t.Row(), 1);
       }},
      {"copy of another channel's settings",
       {{0, 1, MakeCell(0, 255, 0x19, 0x40, 0x13, 0xA3)}, {0, 2, MakeCell(0, 255, 0x13, 0xF1)}}, 1,
       [](TTrack& t) {
         EXPECT_EQ(t.Synth().Voice(2).waveform, 3);
         EXPECT_EQ(t.Synth().Voice(2).f1, 0.25f);
         EXPECT_EQ(t.Synth().Params().OutGain[2], 0.5f);
       }},
      {"tremolo ramp", {{0, 0, MakeCell(46, 255, 0x09, 0x48)}}, 2,
       [](TTrack& t) {
         EXPECT_EQ(t.Synth().Voice(0).volume, 50 / 64.0f);  // 64 + round(8 * (4/64 - 0.5) * 4)
         EXPECT_EQ(t.ChannelVolume(0), 64);
       }},
      {"fine-tune", {{0, 0, MakeCell(46, 255, 0x0C, 128 + 64)}}, 1,
       [&](TTrack& t) { EXPECT_NEAR(t.Synth().Voice(0).increment, a4 * std::pow(2.0f, 0.5f / 12), 1e-8); }},
      {"phase", {{0, 0, MakeCell(0, 255, 0x10, 64)}}, 1,
       [](TTrack& t) { EXPECT_EQ(t.Synth().Voice(0).phase, 64 * 6.28318530717958647692f / 256); }},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.name);
    TSong song;
    song.params.OutGain[1] = 0.5f;
    for (const Put& p : k.cells) song.At(0, p.row, p.ch) = p.cell;
    TTrack t;
    StartTrack(t, song);
    for (int i = 0; i < k.ticks; ++i) t.Tick();
    k.check(t);
  }
}

TEST(Z0rbaSequencer, MutedAndDisabledChannels) {
  TSong song;
  song.settings[0].mute = 1;
  song.settings[1].enabled = 0;
  song.At(0, 0, 0) = MakeCell(46, 40);
  song.At(0, 0, 1) = MakeCell(46, 40, 0x01, 2);  // its effects still run
  TTrack t;
  StartTrack(t, song);
  t.Tick();
  EXPECT_EQ(t.ChannelVolume(0), 0);
  EXPECT_EQ(t.Synth().Voice(0).note, 255);
  EXPECT_EQ(t.ChannelNote(1), 0);
  EXPECT_EQ(t.Speed(), 3);
}

TEST(Z0rbaTrack, BlocksAreRoundedAndClampedTo32767) {
  TSong song;
  song.params.AttackStep[0] = 0.0f;
  song.At(0, 0, 0) = MakeCell(46, 64, 0x0E, 255);  // boost far beyond full scale
  TTrack t;
  StartTrack(t, song);
  alignas(4) uint8_t block[kBlockBufferBytes];
  int lo = 0, hi = 0;
  for (int b = 0; b < 20; ++b) {
    t.RenderBlock(block);
    const int16_t* s = reinterpret_cast<const int16_t*>(block);
    for (int i = 0; i < 2 * kBlockFrames; ++i) {
      lo = std::min<int>(lo, s[i]);
      hi = std::max<int>(hi, s[i]);
    }
  }
  EXPECT_EQ(lo, -32767);
  EXPECT_EQ(hi, 32767);

  // Below full scale the block is the float render times 32767, rounded to nearest.
  TTrack a, b;
  TSong quiet;
  quiet.At(0, 0, 0) = MakeCell(46, 64);
  StartTrack(a, quiet);
  StartTrack(b, quiet);
  std::vector<float> f(2 * kBlockFrames);
  for (int n = 0; n < 3; ++n) {
    a.RenderBlock(block);
    b.RenderFloat(f.data(), kBlockFrames);
    const int16_t* s = reinterpret_cast<const int16_t*>(block);
    for (int i = 0; i < 2 * kBlockFrames; ++i) ASSERT_EQ(s[i], std::nearbyint(f[i] * 32767.0f));
  }
}

}  // namespace
}  // namespace z0rba
