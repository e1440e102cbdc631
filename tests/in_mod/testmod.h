// The in_mod tests' fixtures: small descriptions of one behaviour each (an XM song with one
// sine instrument, ProTracker, Impulse Tracker and Scream Tracker variants of it), written by
// the module-writer library.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "tools/modwriter/Song.h"

namespace inmod::test {

constexpr double kPi = 3.14159265358979323846;

struct Note {
  int order_pattern = 0;  // pattern index
  int row = 0, ch = 0;
  int note = 0;    // XM note 1..96, 97 = key off
  int instr = 0;
  int vol = 0;     // XM volume-column byte
  int fx = 0, param = 0;
};

struct XmDesc {
  std::string title = "test song";
  int channels = 2;
  int rows = 64;
  int patterns = 1;
  std::vector<int> orders = {0};
  int speed = 6, bpm = 125;
  bool linear = true;
  std::vector<Note> notes;
  // One instrument with one sample: a sine of `period` frames, `cycles` times.
  int sample_period = 64, sample_cycles = 16;
  bool sample_loop = true, ping_pong = false, sixteen_bit = false;
  int amplitude = 100;  // 8-bit peak (x256 for 16-bit)
  int shape = 0;        // 0 sine, 1 square, 2 rising saw
  // Optional volume envelope (ticks, values) with sustain point index (-1 none).
  std::vector<std::pair<int, int>> vol_env;
  int vol_sustain = -1;
  int fadeout = 0;
  int finetune = 0;  // sample finetune, 1/128 semitone
};

inline void Put16(std::vector<uint8_t>& b, int v) { b.push_back(v & 255); b.push_back((v >> 8) & 255); }
inline void Put32(std::vector<uint8_t>& b, uint32_t v) { Put16(b, v & 0xFFFF); Put16(b, v >> 16); }
inline void PutText(std::vector<uint8_t>& b, const std::string& s, size_t n) {
  for (size_t i = 0; i < n; ++i) b.push_back(i < s.size() ? static_cast<uint8_t>(s[i]) : 0);
}

inline std::vector<int16_t> SineFrames(const XmDesc& x) {
  std::vector<int16_t> v;
  int n = x.sample_period * x.sample_cycles;
  for (int i = 0; i < n; ++i) {
    double ph = static_cast<double>(i % x.sample_period) / x.sample_period;
    double w = x.shape == 1 ? (ph < 0.5 ? 1.0 : -1.0) : x.shape == 2 ? 2 * ph - 1 : std::sin(2 * kPi * ph);
    double s = w * x.amplitude;
    v.push_back(static_cast<int16_t>(std::lround(x.sixteen_bit ? s * 256 : s)));
  }
  return v;
}

// The fixture's one sample as the writers' description: the waveform, looped whole or not.
inline modwriter::Sample FixtureSample(const XmDesc& x) {
  modwriter::Sample s;
  std::vector<int16_t> frames = SineFrames(x);
  if (x.sixteen_bit) s.data16 = frames;
  else s.data.assign(frames.begin(), frames.end());
  s.loop_length = x.sample_loop ? static_cast<uint32_t>(frames.size()) : 0;
  s.ping_pong = x.ping_pong;
  s.finetune = x.finetune;
  return s;
}

inline std::vector<uint8_t> MakeXm(const XmDesc& x) {
  modwriter::Song s;
  s.title = x.title;
  s.xm.tracker = "tonvalo test";
  s.xm.packed = false;
  s.channels = x.channels;
  s.speed = x.speed;
  s.tempo = x.bpm;
  s.linear = x.linear;
  s.orders = x.orders;
  for (int p = 0; p < x.patterns; ++p) s.patterns.push_back(s.NewPattern(x.rows));
  for (const Note& n : x.notes) {
    if (n.order_pattern >= x.patterns) continue;
    modwriter::Cell& c = s.patterns[n.order_pattern].At(n.row, n.ch, x.channels);
    c.note = n.note == 97 ? modwriter::kNoteOff : n.note - 1;  // 0: none
    c.instrument = n.instr;
    c.volume_column = n.vol;
    c.command = n.fx;
    c.param = n.param;
  }
  modwriter::Instrument in;
  in.name = "sine";
  in.sample = FixtureSample(x);
  for (const auto& [tick, value] : x.vol_env) in.envelope.points.push_back({tick, value});
  in.envelope.sustain = x.vol_sustain;
  in.fadeout = x.fadeout / 4;  // the writer stores four times the Impulse Tracker units
  s.instruments.push_back(in);
  return modwriter::WriteXm(s);
}

}  // namespace inmod::test

namespace inmod::test {

// A ProTracker-style module: `sig` at 1080 (empty = the 15-sample layout), one pattern with a
// note in every channel on row 0, one 32-frame sample.
inline std::vector<uint8_t> MakeMod(const std::string& sig, int channels) {
  modwriter::Song s;
  s.title = "mod title";
  s.mod.signature = sig;
  s.mod.tempo_byte = sig.empty() ? 0 : 127;
  s.channels = channels;
  s.orders = {0};
  modwriter::Instrument in;
  in.name = "smp";
  for (int i = 0; i < 32; ++i) in.sample.data.push_back(static_cast<int8_t>(i < 16 ? 100 : -100));
  in.sample.loop_length = 32;
  s.instruments.push_back(in);
  modwriter::Pattern p = s.NewPattern(64);
  for (int c = 0; c < channels; ++c) {
    p.At(0, c, channels).period = 428;
    p.At(0, c, channels).instrument = 1;
  }
  s.patterns.push_back(p);
  return modwriter::WriteMod(s);
}

// A ProTracker-style module with samples and cells of one's own: one pattern, one order.
struct ModSample {
  std::vector<int8_t> data;  // even length
  int volume = 64;
  int loop_start = 0, loop_length = 0;  // frames, even; a loop of 2 frames or less is none
};

struct ModCell { int row = 0, ch = 0, period = 0, sample = 0, fx = 0, param = 0; };

struct ModDesc {
  std::string sig = "M.K.";
  int channels = 4;
  std::vector<ModSample> samples;  // up to 31
  std::vector<ModCell> cells;
};

inline std::vector<int8_t> SquareWave(int frames, int half_period, int amplitude) {
  std::vector<int8_t> v(static_cast<size_t>(frames));
  for (int i = 0; i < frames; ++i)
    v[i] = static_cast<int8_t>((i / half_period) % 2 ? -amplitude : amplitude);
  return v;
}

inline std::vector<uint8_t> MakeMod(const ModDesc& m) {
  modwriter::Song s;
  s.title = "mod title";
  s.mod.signature = m.sig;
  s.channels = m.channels;
  s.orders = {0};
  for (size_t i = 0; i < 31; ++i) {
    const ModSample smp = i < m.samples.size() ? m.samples[i] : ModSample();
    modwriter::Instrument in;
    in.sample.data = smp.data;
    in.sample.volume = smp.volume;
    in.sample.loop_start = static_cast<uint32_t>(smp.loop_start);
    in.sample.loop_length = static_cast<uint32_t>(smp.loop_length);
    s.instruments.push_back(in);
  }
  modwriter::Pattern p = s.NewPattern(64);
  for (const ModCell& c : m.cells) {
    modwriter::Cell& cell = p.At(c.row, c.ch, m.channels);
    cell.period = c.period;
    cell.instrument = c.sample;
    cell.command = c.fx;
    cell.param = c.param;
  }
  s.patterns.push_back(p);
  return modwriter::WriteMod(s);
}

}  // namespace inmod::test

namespace inmod::test {

// An Impulse Tracker module in sample mode: one 8-bit looped sample (the XmDesc's waveform at
// `c5speed`), `patterns` patterns of `rows` rows. Notes are numbered as the engine's (1..120,
// 61 = C-5, 255 = off, 0 = none); effects are IT letters as numbers (A = 1) with their
// parameters; `vol` is the volume-column byte plus one (0 = empty).
struct ItDesc {
  XmDesc wave;  // waveform, channels, rows, patterns, orders, speed and tempo, the cells
  int c5speed = 8363;
  bool linear = true, old_effects = false;
  bool mono = false;       // header flag bit 0 clear
  std::vector<int> muted;  // channels marked muted in the header
  int samples = 1;         // sample k (1-based) holds the waveform at 1/k of the amplitude
  int random_vol = -1;     // >= 0: instrument mode, one instrument on sample 1 with this swing
};

inline std::vector<uint8_t> MakeIt(const ItDesc& it) {
  const XmDesc& x = it.wave;
  modwriter::Song s;
  s.title = x.title;
  s.channels = 64;  // every channel enabled, as Impulse Tracker saves them
  s.channel_pan.assign(64, 32);
  s.muted = it.muted;
  s.speed = x.speed;
  s.tempo = x.bpm;
  s.mix_volume = 128;
  s.linear = it.linear;
  s.stereo = !it.mono;
  s.it.old_effects = it.old_effects;
  s.it.sample_mode = it.random_vol < 0;
  s.it.order_end = false;
  s.orders = x.orders;
  for (int p = 0; p < x.patterns; ++p) s.patterns.push_back(s.NewPattern(x.rows));
  for (const Note& n : x.notes) {
    if (n.order_pattern >= x.patterns) continue;
    modwriter::Cell& c = s.patterns[n.order_pattern].At(n.row, n.ch, s.channels);
    c.note = n.note >= 255 ? modwriter::kNoteOff : n.note ? n.note - 13 : modwriter::kNoNote;
    c.instrument = n.instr;
    c.volume_column = n.vol - 1;  // -1: none
    c.command = n.fx;
    c.param = n.param;
  }
  for (int k = 1; k <= it.samples; ++k) {
    XmDesc scaled = x;
    scaled.amplitude = x.amplitude / k;
    modwriter::Instrument in;
    in.name = "sine";
    in.sample = FixtureSample(scaled);
    in.sample.base_rate = it.c5speed;
    in.sample.finetune = 0;  // the IT fixture tunes by c5speed alone, and loops forward
    in.sample.ping_pong = false;
    in.sample.pan = -1;
    in.it.random_volume = std::max(0, it.random_vol);
    s.instruments.push_back(in);
  }
  return modwriter::WriteIt(s);
}

}  // namespace inmod::test

namespace inmod::test {

// A Scream Tracker 3 module: one left channel, one looped 64-frame unsigned 8-bit square sample,
// one pattern with C-4 on row 0. `tracker` is the header's tracker version word, `master` the
// master-volume byte (bit 7 = stereo), `gus_address` the sample's GUS memory field.
struct S3mDesc {
  int tracker = 0x1320;
  int master = 0xB0;
  int gus_address = 0;
  int flags = 0;  // header flags (16 = Amiga period limits)
  // Channel 0: effect letter ('D' = Dxy, 0 = none), optional note byte and sample number.
  struct Cell { int row; char fx; int param; int note = 0, sample = 0; };
  std::vector<Cell> effects;
};

inline std::vector<uint8_t> MakeS3m(const S3mDesc& x) {
  modwriter::Song s;
  s.title = "s3m title";
  s.channels = 1;
  s.global_volume = 128;
  s.s3m.tracker = x.tracker;
  s.s3m.master = x.master;
  s.s3m.flags = x.flags;
  s.s3m.gus_address = x.gus_address;
  s.orders = {0};
  modwriter::Instrument in;
  in.name = "square";
  for (int i = 0; i < 64; ++i) in.sample.data.push_back(static_cast<int8_t>(i < 32 ? 64 : -64));
  in.sample.loop_length = 64;
  s.instruments.push_back(in);
  modwriter::Pattern p = s.NewPattern(64);
  modwriter::Cell first;  // row 0: C-4, sample 1, unless an effect's cell names its own note
  first.note = modwriter::kMiddleC;
  first.instrument = 1;
  p.At(0, 0, 1) = first;
  for (const S3mDesc::Cell& e : x.effects) {  // one effect a row: the last listed
    modwriter::Cell& c = p.At(e.row, 0, 1);
    c = e.row == 0 ? first : modwriter::Cell{};
    if (e.note) {
      c.note = e.note >= 254 ? modwriter::kNoteCut : (e.note >> 4) * 12 + (e.note & 15);
      c.instrument = e.sample;
    }
    if (e.fx) {
      c.command = e.fx - '@';
      c.param = e.param;
    }
  }
  s.patterns.push_back(p);
  return modwriter::WriteS3m(s);
}

}  // namespace inmod::test
