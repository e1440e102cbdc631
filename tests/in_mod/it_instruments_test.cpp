// Impulse Tracker instrument behaviours (envelopes, fade-out, new notes, pans, auto-vibrato),
// each shown on a small module made by the writer below and rendered by the engine.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <string>
#include <vector>

#include "plugins/in_mod/engine/player.h"

namespace inmod {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kTick = 882;  // frames a tick at tempo 125

// --- A small Impulse Tracker writer: instruments with envelopes and keyboard maps, 8-bit
// looped samples and one pattern.

struct ItEnv {
  int flags = 0;  // 1 on, 2 loop, 4 sustain, 8 carry
  std::vector<std::pair<int, int>> points;  // (tick, value)
  int loop_start = 0, loop_end = 0, sus_start = 0, sus_end = 0;
};

struct ItIns {
  int nna = 0, dct = 0, dca = 0, fade = 0, pps = 0, ppc = 60;
  int sample = 1;                          // every note plays this sample ...
  std::vector<std::pair<int, int>> remap;  // ... except these (note 0..119, sample)
  std::vector<std::pair<int, int>> transpose;  // notes played as others (note, played note)
  ItEnv vol, pan;
};

struct ItSmp {
  int amplitude = 100;  // peak of the sine, 8-bit
  int cycles = 1;       // cycles stored
  int quiet_from = -1;  // cycles from this one on play at a quarter of the amplitude
  int c5 = 8363;
  bool sus_ping_pong = false;  // a ping-pong sustain loop over the whole sample
  bool loop = true;
  int volume = 64;
  int vib_speed = 0, vib_depth = 0, vib_sweep = 0, vib_type = 0;
};

struct ItCell {
  int row = 0, ch = 0;
  int note = -1;  // 0..119 (60 = C-5), 255 off, 254 cut, 246 fade, -1 none
  int ins = 0;
  int vol = -1;   // volume-column byte, -1 none
  char fx = 0;    // effect letter
  int param = 0;
};

struct ItSong {
  int speed = 6, rows = 16;
  bool sample_mode = false;  // no instruments: the cells' numbers name samples
  bool compat_gxx = false;
  std::vector<ItIns> instruments;
  std::vector<ItSmp> samples = std::vector<ItSmp>(1);
  std::vector<ItCell> cells;
};

void Put8(std::vector<uint8_t>& b, int v) { b.push_back(static_cast<uint8_t>(v)); }
void Put16(std::vector<uint8_t>& b, int v) { Put8(b, v & 255); Put8(b, (v >> 8) & 255); }
void Put32(std::vector<uint8_t>& b, uint32_t v) { Put16(b, static_cast<int>(v & 0xFFFF)); Put16(b, static_cast<int>(v >> 16)); }
void Fill(std::vector<uint8_t>& b, size_t n, const char* text = "") {
  for (size_t i = 0; i < n; ++i) Put8(b, i < std::char_traits<char>::length(text) ? text[i] : 0);
}
void Patch32(std::vector<uint8_t>& b, size_t at, size_t v) {
  for (int k = 0; k < 4; ++k) b[at + k] = static_cast<uint8_t>(v >> (8 * k));
}

void PutEnv(std::vector<uint8_t>& b, const ItEnv& e) {
  Put8(b, e.flags);
  Put8(b, static_cast<int>(e.points.size()));
  Put8(b, e.loop_start); Put8(b, e.loop_end); Put8(b, e.sus_start); Put8(b, e.sus_end);
  for (size_t i = 0; i < 25; ++i) {
    Put8(b, i < e.points.size() ? e.points[i].second : 0);
    Put16(b, i < e.points.size() ? e.points[i].first : 0);
  }
  Put8(b, 0);
}

constexpr int kSineFrames = 64;  // one cycle; at C-5 and 8,363 Hz about 131 Hz

std::vector<uint8_t> MakeIt(const ItSong& song) {
  std::vector<uint8_t> b;
  Fill(b, 4, "IMPM");
  Fill(b, 26, "it instruments");
  Put16(b, 0);
  Put16(b, 2);  // orders: 0, end
  const std::vector<ItIns> none;
  const std::vector<ItIns>& instruments = song.sample_mode ? none : song.instruments;
  Put16(b, static_cast<int>(instruments.size()));
  Put16(b, static_cast<int>(song.samples.size()));
  Put16(b, 1);
  Put16(b, 0x214); Put16(b, 0x214);
  Put16(b, 1 | (song.sample_mode ? 0 : 4) | 8 | (song.compat_gxx ? 32 : 0));  // stereo, instruments, linear
  Put16(b, 0);
  Put8(b, 128); Put8(b, 128); Put8(b, song.speed); Put8(b, 125); Put8(b, 128); Put8(b, 0);
  Put16(b, 0); Put32(b, 0); Put32(b, 0);
  for (int c = 0; c < 64; ++c) Put8(b, 32);  // centre
  for (int c = 0; c < 64; ++c) Put8(b, 64);
  Put8(b, 0); Put8(b, 255);
  const size_t offsets = b.size();
  const size_t n_ins = instruments.size(), n_smp = song.samples.size();
  for (size_t i = 0; i < n_ins + n_smp + 1; ++i) Put32(b, 0);
  for (size_t i = 0; i < n_ins; ++i) {
    const ItIns& in = instruments[i];
    Patch32(b, offsets + 4 * i, b.size());
    const size_t at = b.size();
    Fill(b, 4, "IMPI");
    Fill(b, 13);
    Put8(b, in.nna); Put8(b, in.dct); Put8(b, in.dca);
    Put16(b, in.fade);
    Put8(b, in.pps); Put8(b, in.ppc);
    Put8(b, 128); Put8(b, 128);  // global volume; default pan off
    Put8(b, 0); Put8(b, 0);
    Put16(b, 0x214); Put8(b, 1); Put8(b, 0);
    Fill(b, 26, "ins");
    Put8(b, 0); Put8(b, 0); Put8(b, 0); Put8(b, 0); Put16(b, 0xFFFF);
    for (int n = 0; n < 120; ++n) {
      int smp = in.sample;
      for (const auto& r : in.remap)
        if (r.first == n) smp = r.second;
      int played = n;
      for (const auto& t : in.transpose)
        if (t.first == n) played = t.second;
      Put8(b, played); Put8(b, smp);
    }
    PutEnv(b, in.vol);
    PutEnv(b, in.pan);
    PutEnv(b, ItEnv());
    b.resize(at + 554, 0);
  }
  for (size_t i = 0; i < n_smp; ++i) {
    const ItSmp& sm = song.samples[i];
    Patch32(b, offsets + 4 * (n_ins + i), b.size());
    const size_t at = b.size();
    Fill(b, 4, "IMPS");
    Fill(b, 13);
    Put8(b, 64);        // global volume
    Put8(b, 1 | (sm.loop ? 16 : 0) | (sm.sus_ping_pong ? 32 | 128 : 0));  // 8-bit
    Put8(b, sm.volume);
    Fill(b, 26, "sine");
    Put8(b, 1); Put8(b, 32);  // signed; default pan off
    const int frames = kSineFrames * sm.cycles;
    Put32(b, frames); Put32(b, 0); Put32(b, frames); Put32(b, sm.c5);
    Put32(b, 0); Put32(b, sm.sus_ping_pong ? frames : 0);
    Put32(b, static_cast<uint32_t>(at + 0x50));
    Put8(b, sm.vib_speed); Put8(b, sm.vib_depth); Put8(b, sm.vib_sweep); Put8(b, sm.vib_type);
    for (int f = 0; f < frames; ++f)
      Put8(b, static_cast<int>(std::lround((sm.quiet_from >= 0 && f >= sm.quiet_from * kSineFrames ? 0.25 : 1.0) *
                                           sm.amplitude * std::sin(2 * kPi * f / kSineFrames))));
  }
  Patch32(b, offsets + 4 * (n_ins + n_smp), b.size());
  std::vector<uint8_t> data;
  for (int row = 0; row < song.rows; ++row) {
    for (const ItCell& c : song.cells) {
      if (c.row != row) continue;
      const int mask = (c.note >= 0 ? 1 : 0) | (c.ins ? 2 : 0) | (c.vol >= 0 ? 4 : 0) | (c.fx ? 8 : 0);
      Put8(data, (c.ch + 1) | 128);
      Put8(data, mask);
      if (mask & 1) Put8(data, c.note);
      if (mask & 2) Put8(data, c.ins);
      if (mask & 4) Put8(data, c.vol);
      if (mask & 8) { Put8(data, c.fx - '@'); Put8(data, c.param); }
    }
    Put8(data, 0);
  }
  Put16(b, static_cast<int>(data.size()));
  Put16(b, song.rows);
  Put32(b, 0);
  b.insert(b.end(), data.begin(), data.end());
  return b;
}

std::vector<int16_t> Render(const ItSong& song, int ticks) {
  std::vector<uint8_t> bytes = MakeIt(song);
  Player p;
  EXPECT_TRUE(p.Load(bytes.data(), bytes.size()));
  std::vector<int16_t> out(static_cast<size_t>(ticks) * kTick * 2);
  p.Render(out.data(), ticks * kTick);
  return out;
}

// RMS of one side (0 left, 1 right) or both (-1) over ticks [from, to).
double Rms(const std::vector<int16_t>& pcm, int from, int to, int side = -1) {
  double sum = 0;
  size_t n = 0;
  for (size_t f = static_cast<size_t>(from) * kTick; f < static_cast<size_t>(to) * kTick && 2 * f + 1 < pcm.size(); ++f)
    for (int s = 0; s < 2; ++s)
      if (side < 0 || side == s) { sum += double(pcm[2 * f + s]) * pcm[2 * f + s]; ++n; }
  return n ? std::sqrt(sum / n) : 0;
}

// Share of the right side in the level over ticks [from, to): 0 left, 0.5 centre, 1 right.
double RightShare(const std::vector<int16_t>& pcm, int from, int to) {
  const double l = Rms(pcm, from, to, 0), r = Rms(pcm, from, to, 1);
  return r / (l + r);
}

// Frequency from the rising zero crossings of the left side over ticks [from, to).
double Hz(const std::vector<int16_t>& pcm, int from, int to) {
  int first = -1, last = -1, count = 0;
  for (int f = from * kTick + 1; f < to * kTick; ++f)
    if (pcm[2 * (f - 1)] < 0 && pcm[2 * f] >= 0) {
      if (first < 0) first = f; else ++count;
      last = f;
    }
  return count ? 44100.0 * count / (last - first) : 0;
}

ItSong OneInstrument(std::vector<ItCell> cells) {
  ItSong s;
  s.instruments = {ItIns()};
  s.cells = std::move(cells);
  return s;
}

// The auto-vibrato's depth grows by its sweep byte in 1/256 steps a tick: a sweep of 0 never
// lets it start, and a speed of 0 never moves the pitch; with both set the pitch wanders.
TEST(ItInstruments, AutoVibratoNeedsSpeedAndSweep) {
  struct Case { int speed, sweep; bool moves; } cases[] = {
      {0, 255, false}, {8, 0, false}, {8, 255, true}, {4, 255, true}};
  for (const Case& c : cases) {
    ItSong s = OneInstrument({{0, 0, 60, 1}});
    s.samples[0].vib_depth = 32;
    s.samples[0].vib_speed = c.speed;
    s.samples[0].vib_sweep = c.sweep;
    std::vector<int16_t> pcm = Render(s, 48);
    double lo = 1e9, hi = 0;
    for (int t = 8; t < 48; t += 4) {
      const double hz = Hz(pcm, t, t + 4);
      lo = std::min(lo, hz);
      hi = std::max(hi, hz);
    }
    EXPECT_EQ(hi / lo > 1.01, c.moves) << "speed " << c.speed << " sweep " << c.sweep << ": " << lo << ".." << hi;
  }
}

// An instrument number alone plays the channel's note again when that note has stopped (here
// its volume envelope ran down to 0) or when it names another instrument; beside a sounding
// note of the same instrument it changes nothing.
TEST(ItInstruments, LoneInstrumentNumberRevivesOrSwitchesTheNote) {
  ItIns dying;  // full for five ticks, then silent: the voice stops
  dying.vol = {1, {{0, 64}, {4, 64}, {5, 0}}};
  ItIns quiet;
  quiet.sample = 2;
  struct Case { const char* name; int lone_ins; bool dies; double row2_level; } cases[] = {
      {"stopped by its envelope, same instrument", 1, true, 1.0},
      {"sounding, same instrument", 2, false, 1.0},
      {"sounding, another instrument", 3, false, 0.5},
  };
  for (const Case& c : cases) {
    ItSong s;
    s.instruments = {dying, ItIns(), quiet};
    s.samples = {ItSmp(), ItSmp()};
    s.samples[1].amplitude = 50;
    const int first = c.dies ? 1 : 2;
    s.cells = {{0, 0, 60, first}, {2, 0, -1, c.lone_ins}};
    std::vector<int16_t> pcm = Render(s, 18);
    ItSong plain;
    plain.instruments = {ItIns()};
    plain.cells = {{0, 0, 60, 1}};
    const double full = Rms(Render(plain, 6), 1, 5);
    if (c.dies) {
      EXPECT_LT(Rms(pcm, 8, 12), full * 0.01) << c.name;  // stopped before row 2
    }
    EXPECT_NEAR(Rms(pcm, 13, 17) / full, c.row2_level, 0.05) << c.name;
  }
}

// What stopped the note decides whether a lone number plays it again: SCx does (in sample
// mode as well), a ^^^ in the note column does not, nor a sample that ran out of data.
TEST(ItInstruments, LoneNumberRevivesOnlyANoteStoppedOnPurpose) {
  struct Case { const char* name; bool sample_mode; ItCell stop; bool looped; bool revives; } cases[] = {
      {"SC2, instrument mode", false, {1, 0, -1, 0, -1, 'S', 0xC2}, true, true},
      {"SC2, sample mode", true, {1, 0, -1, 0, -1, 'S', 0xC2}, true, true},
      {"^^^, sample mode", true, {1, 0, 254}, true, false},
      {"sample ran out, sample mode", true, {1, 0, -1}, false, false},
  };
  for (const Case& c : cases) {
    ItSong s = OneInstrument({{0, 0, 60, 1}, c.stop, {2, 0, -1, 1}});
    s.sample_mode = c.sample_mode;
    s.samples[0].loop = c.looped;
    s.samples[0].cycles = c.looped ? 1 : 20;  // 20 cycles at 131 Hz: run out after seven ticks
    std::vector<int16_t> pcm = Render(s, 18);
    const double full = Rms(pcm, 0, 2);
    EXPECT_LT(Rms(pcm, 9, 12), full * 0.01) << c.name;
    if (c.revives) {
      EXPECT_NEAR(Rms(pcm, 13, 17) / full, 1.0, 0.05) << c.name;
    } else {
      EXPECT_LT(Rms(pcm, 13, 17), full * 0.01) << c.name;
    }
  }
}

// A note-off with an instrument number takes the volume of the sample that instrument plays
// for the channel's note, while the sounding sample plays on (no volume envelope, no fade).
TEST(ItInstruments, NoteOffWithInstrumentTakesItsSampleVolume) {
  ItSong s;
  ItIns loud;
  loud.sample = 2;
  s.instruments = {ItIns(), loud};
  s.samples = {ItSmp(), ItSmp()};
  s.samples[0].volume = 32;
  s.cells = {{0, 0, 60, 1}, {1, 0, 255, 2}};
  std::vector<int16_t> pcm = Render(s, 12);
  EXPECT_NEAR(Rms(pcm, 7, 11) / Rms(pcm, 1, 5), 2.0, 0.05);
}

// A tone portamento to a note the instrument maps to another sample switches the sliding
// voice to that sample only when the row names the instrument.
TEST(ItInstruments, PortamentoSwitchesSampleOnlyWithInstrumentNumber) {
  for (int ins : {0, 1}) {
    ItSong s;
    ItIns two;
    two.remap = {{62, 2}};
    s.instruments = {two};
    s.samples = {ItSmp(), ItSmp()};
    s.samples[1].amplitude = 50;
    s.cells = {{0, 0, 60, 1}, {1, 0, 62, ins, -1, 'G', 0xFF}};
    std::vector<int16_t> pcm = Render(s, 12);
    EXPECT_NEAR(Rms(pcm, 8, 12) / Rms(pcm, 1, 5), ins ? 0.5 : 1.0, 0.05) << "instrument " << ins;
  }
}

// A note the instrument maps to no sample is ignored, portamento or not: the sounding note
// keeps its pitch and level. A map entry naming a sample slot the file does not fill plays
// that empty slot, which stops the channel.
TEST(ItInstruments, NoteMappedToNoSampleIsIgnored) {
  struct Case { const char* name; int mapped; bool porta; bool sounds; } cases[] = {
      {"no sample, tone portamento", 0, true, true},
      {"no sample, plain note", 0, false, true},
      {"empty sample slot 3", 3, false, false},
  };
  for (const Case& c : cases) {
    ItSong s;
    ItIns gap;
    gap.remap = {{64, c.mapped}};
    s.instruments = {gap};
    s.cells = {{0, 0, 60, 1}, {1, 0, 64, 1, -1, c.porta ? 'G' : '\0', c.porta ? 0x10 : 0}};
    std::vector<int16_t> pcm = Render(s, 12);
    if (c.sounds) {
      EXPECT_NEAR(Rms(pcm, 7, 12) / Rms(pcm, 1, 5), 1.0, 0.02) << c.name;
      EXPECT_NEAR(Hz(pcm, 7, 12) / Hz(pcm, 1, 5), 1.0, 0.002) << c.name;
    } else {
      EXPECT_LT(Rms(pcm, 7, 12), Rms(pcm, 1, 5) * 0.01) << c.name;
    }
  }
}

// New-note actions belong to instruments: in sample mode S74 (continue) still cuts the old
// note, so a lower note after a higher one sounds alone.
TEST(ItInstruments, SampleModeIgnoresNewNoteActions) {
  ItSong s;
  s.sample_mode = true;
  s.cells = {{0, 0, 72, 1, -1, 'S', 0x74}, {1, 0, 60, 1}};
  std::vector<int16_t> pcm = Render(s, 12);
  ItSong alone;
  alone.sample_mode = true;
  alone.cells = {{0, 0, 60, 1}};
  std::vector<int16_t> ref = Render(alone, 6);
  EXPECT_NEAR(Rms(pcm, 7, 12) / Rms(ref, 1, 6), 1.0, 0.02);
  EXPECT_NEAR(Hz(pcm, 7, 12), Hz(ref, 1, 6), 0.5);
}

// A sample offset beside a portamento note moves the sliding voice: O08 lands in the quiet
// second half of a 64-cycle sample that the note had not reached yet.
TEST(ItInstruments, OffsetBesidePortamentoMovesTheVoice) {
  ItSong s = OneInstrument({{0, 0, 60, 1}, {1, 0, 60, 0, 193 + 4, 'O', 0x08}});
  s.samples[0].cycles = 64;
  s.samples[0].quiet_from = 32;
  std::vector<int16_t> pcm = Render(s, 10);
  EXPECT_NEAR(Rms(pcm, 7, 10) / Rms(pcm, 1, 5), 0.25, 0.02);
}

// Qxy restarts a sounding note only: a sample that ran out stays silent, a looped one is
// retriggered on every third tick.
TEST(ItInstruments, RetriggerLeavesANoteThatRanOutSilent) {
  for (bool looped : {false, true}) {
    ItSong s = OneInstrument({{0, 0, 60, 1, -1, 'Q', 0x03}, {1, 0, -1, 0, -1, 'Q', 0x03}});
    s.samples[0].loop = looped;
    s.samples[0].cycles = 4;  // 256 frames: 31 ms, gone within the second tick
    std::vector<int16_t> pcm = Render(s, 12);
    const double first = Rms(pcm, 0, 1);
    if (looped) {
      EXPECT_GT(Rms(pcm, 6, 12), first * 0.5);
    } else {
      EXPECT_LT(Rms(pcm, 3, 12), first * 0.01);
    }
  }
}

// The duplicate note check compares the notes as written: F-5 played as C-5 (on another
// sample) is no duplicate of a C-5, so with NNA continue both sound; a second written C-5 is
// one, and the duplicate action (cut) silences the first.
TEST(ItInstruments, DuplicateNoteCheckComparesWrittenNotes) {
  struct Case { int second; double level; } cases[] = {{65, std::sqrt(2.0)}, {60, 1.0}};
  for (const Case& c : cases) {
    ItIns ins;
    ins.nna = 1;  // continue
    ins.dct = 1;  // same note
    ins.transpose = {{65, 60}};
    ins.remap = {{65, 2}};
    ItSong s;
    s.instruments = {ins};
    s.samples = {ItSmp(), ItSmp()};
    s.samples[1].c5 = 8363 * 3 / 2;  // another pitch, so the two voices never cancel
    s.cells = {{0, 0, 60, 1}, {1, 0, c.second, 1}};
    std::vector<int16_t> pcm = Render(s, 12);
    EXPECT_NEAR(Rms(pcm, 7, 12) / Rms(pcm, 1, 5), c.level, 0.05) << "second note " << c.second;
  }
}

// With compatible Gxx an instrument number beside a portamento note restarts the sliding
// voice's envelopes and takes back its note-off: after === the envelope holds at its sustain
// point (64) again instead of falling to 0.
TEST(ItInstruments, CompatibleGxxInstrumentRestartsEnvelopes) {
  for (bool compat : {false, true}) {
    ItSong s = OneInstrument({{0, 0, 60, 1}, {1, 0, 255}, {2, 0, 62, 1, -1, 'G', 0xFF}});
    s.compat_gxx = compat;
    s.instruments[0].vol = {1 | 4, {{0, 64}, {2, 64}, {14, 0}}, 0, 0, 1, 1};
    std::vector<int16_t> pcm = Render(s, 24);
    const double held = Rms(pcm, 1, 5);
    if (compat) {
      EXPECT_NEAR(Rms(pcm, 18, 24) / held, 1.0, 0.05);
    } else {
      EXPECT_LT(Rms(pcm, 18, 24), held * 0.01);
    }
  }
}

// S77 turns the volume envelope off where it stands: the note keeps the envelope's last
// value (16 of 64 here) instead of jumping to full volume, and S78 lets it run on.
TEST(ItInstruments, EnvelopeTurnedOffKeepsItsValue) {
  ItSong s = OneInstrument({{0, 0, 60, 1}, {1, 0, -1, 0, -1, 'S', 0x77}, {3, 0, -1, 0, -1, 'S', 0x78}});
  s.instruments[0].vol = {1, {{0, 64}, {4, 16}, {100, 16}, {106, 0}}};
  std::vector<int16_t> pcm = Render(s, 30);
  ItSong plain = OneInstrument({{0, 0, 60, 1}});
  const double full = Rms(Render(plain, 6), 1, 5);
  EXPECT_NEAR(Rms(pcm, 8, 17) / full, 0.25, 0.02);
  EXPECT_NEAR(Rms(pcm, 19, 30) / full, 0.25, 0.02);
}

// S91 plays the note in surround: centred, the right side out of phase with the left; a pan
// command ends it.
TEST(ItInstruments, SurroundTurnsTheRightSideOver) {
  ItSong s = OneInstrument({{0, 0, 60, 1, -1, 'S', 0x91}, {1, 0, -1, 0, -1, 'X', 0x80}});
  std::vector<int16_t> pcm = Render(s, 12);
  auto correlation = [&pcm](int from, int to) {
    double lr = 0, ll = 0, rr = 0;
    for (int f = from * kTick; f < to * kTick; ++f) {
      const double l = pcm[2 * f], r = pcm[2 * f + 1];
      lr += l * r; ll += l * l; rr += r * r;
    }
    return lr / std::sqrt(ll * rr);
  };
  EXPECT_LT(correlation(1, 5), -0.99);
  EXPECT_NEAR(RightShare(pcm, 1, 5), 0.5, 0.01);
  EXPECT_GT(correlation(7, 12), 0.99);
}

// A note-off leaves a ping-pong sustain loop for the forward loop and plays on forwards, in
// whichever direction the sustain loop was going: the note keeps sounding.
TEST(ItInstruments, NoteOffLeavesPingPongSustainLoopForwards) {
  for (int off = 1; off <= 6; ++off) {
    ItSong s = OneInstrument({{0, 0, 60, 1}, {off, 0, 255}});
    s.sample_mode = true;
    s.speed = 1;
    s.samples[0].cycles = 3;  // 192 frames a direction: 23 ms, about one tick
    s.samples[0].sus_ping_pong = true;
    std::vector<int16_t> pcm = Render(s, off + 12);
    EXPECT_GT(Rms(pcm, off + 4, off + 12), Rms(pcm, 0, 1) * 0.5) << "note-off on tick " << off;
  }
}

// Pitch-pan separation: 16 moves the pan by 2 of 64 a semitone from the centre note, so C-4
// under centre C-5 sits at 8 of 64; a pan command then sets the note's pan outright.
TEST(ItInstruments, PitchPanSeparationUntilAPanCommand) {
  ItSong s = OneInstrument({{0, 0, 48, 1}, {1, 0, -1, 0, 128 + 32}});
  s.instruments[0].pps = 16;
  std::vector<int16_t> pcm = Render(s, 12);
  EXPECT_NEAR(RightShare(pcm, 1, 5), 8.0 / 64, 0.01);
  EXPECT_NEAR(RightShare(pcm, 8, 12), 0.5, 0.01);
}

// The panbrello's last offset stays on the rows after it; a new note ends it. Y88: speed 8 of
// a 256-step sine, depth 8 of 32 swings a quarter of the pan range.
TEST(ItInstruments, PanbrelloOffsetHoldsUntilTheNextNote) {
  ItSong s = OneInstrument({{0, 0, 60, 1, -1, 'Y', 0x88}, {2, 0, 60, 0}});
  std::vector<int16_t> pcm = Render(s, 18);
  // Six ticks at 8 steps: the last one at step 40 of 256, sin = 0.83; round(64 * 0.83) = 53
  // and 53 * 8 / 32 = 13 whole steps of 64 to the right.
  const double held = 0.5 + 13 / 64.0;
  EXPECT_NEAR(RightShare(pcm, 7, 12), held, 0.01);
  EXPECT_GT(RightShare(pcm, 7, 12), 0.6);
  EXPECT_NEAR(RightShare(pcm, 13, 18), 0.5, 0.01);
}

// The instrument's fade-out counts down from 1024 by its value a tick: fade 8 silences a
// faded note in 128 ticks, half-way at 64.
TEST(ItInstruments, FadeOutCountsDownFrom1024) {
  ItSong s = OneInstrument({{0, 0, 60, 1}, {1, 0, 246}});
  s.instruments[0].fade = 8;
  s.rows = 64;
  std::vector<int16_t> pcm = Render(s, 6 + 140);
  const double full = Rms(pcm, 1, 5);
  EXPECT_NEAR(Rms(pcm, 6 + 63, 6 + 65) / full, 0.5, 0.03);
  EXPECT_LT(Rms(pcm, 6 + 132, 6 + 140), full * 0.01);
}

// An envelope marked to carry goes on from where the channel's sounding note of the same
// instrument has it: the second note starts loud instead of rising from 0 again.
TEST(ItInstruments, CarriedEnvelopeGoesOnFromTheLastNote) {
  for (bool carry : {false, true}) {
    ItSong s = OneInstrument({{0, 0, 60, 1}, {2, 0, 60, 1}});
    s.instruments[0].vol = {1 | (carry ? 8 : 0), {{0, 0}, {24, 64}}};
    std::vector<int16_t> pcm = Render(s, 14);
    // Ticks 12 and 13: the envelope at 0 and 1 of 24 afresh, at 12 and 13 when carried.
    const double expect = carry ? std::sqrt((12.0 * 12 + 13 * 13) / 2) / 24 : std::sqrt(0.5) / 24;
    ItSong ref = OneInstrument({{0, 0, 60, 1}});
    const double full = Rms(Render(ref, 6), 1, 5);
    EXPECT_NEAR(Rms(pcm, 12, 14) / full, expect, 0.03) << "carry " << carry;
  }
}

// A sustain loop whose end lies past the last point loops up to the last point: the note
// keeps sounding until its note-off instead of running out at the envelope's end.
TEST(ItInstruments, SustainEndPastTheLastPointEndsThere) {
  ItSong s = OneInstrument({{0, 0, 60, 1}, {5, 0, 255}});
  s.instruments[0].vol = {1 | 4, {{0, 64}, {4, 32}, {8, 0}}, 0, 0, 1, 200};
  std::vector<int16_t> pcm = Render(s, 42);
  ItSong ref = OneInstrument({{0, 0, 60, 1}});
  const double full = Rms(Render(ref, 6), 1, 5);
  EXPECT_GT(Rms(pcm, 20, 28) / full, 0.15);  // still looping between 32 and 0
  EXPECT_LT(Rms(pcm, 38, 42) / full, 0.01);  // released: runs to 0 and stops
}

}  // namespace
}  // namespace inmod
