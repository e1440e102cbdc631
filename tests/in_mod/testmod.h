// Small module writers for the in_mod tests: just enough of XM (and MOD) to build fixtures
// that show one behaviour each.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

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

inline std::vector<uint8_t> MakeXm(const XmDesc& x) {
  std::vector<uint8_t> b;
  PutText(b, "Extended Module: ", 17);
  PutText(b, x.title, 20);
  b.push_back(0x1A);
  PutText(b, "tonvalo test", 20);
  Put16(b, 0x104);
  Put32(b, 276);
  Put16(b, static_cast<int>(x.orders.size()));
  Put16(b, 0);
  Put16(b, x.channels);
  Put16(b, x.patterns);
  Put16(b, 1);
  Put16(b, x.linear ? 1 : 0);
  Put16(b, x.speed);
  Put16(b, x.bpm);
  for (int i = 0; i < 256; ++i) b.push_back(i < static_cast<int>(x.orders.size()) ? x.orders[i] : 0);
  for (int p = 0; p < x.patterns; ++p) {
    std::vector<uint8_t> cells(static_cast<size_t>(x.rows) * x.channels * 5, 0);
    for (const Note& n : x.notes) {
      if (n.order_pattern != p) continue;
      uint8_t* c = &cells[(static_cast<size_t>(n.row) * x.channels + n.ch) * 5];
      c[0] = static_cast<uint8_t>(n.note); c[1] = static_cast<uint8_t>(n.instr);
      c[2] = static_cast<uint8_t>(n.vol); c[3] = static_cast<uint8_t>(n.fx);
      c[4] = static_cast<uint8_t>(n.param);
    }
    Put32(b, 9);
    b.push_back(0);
    Put16(b, x.rows);
    Put16(b, static_cast<int>(cells.size()));
    b.insert(b.end(), cells.begin(), cells.end());
  }
  // Instrument header (263 bytes) and one sample header.
  size_t ins_start = b.size();
  Put32(b, 263);
  PutText(b, "sine", 22);
  b.push_back(0);
  Put16(b, 1);
  Put32(b, 40);
  for (int i = 0; i < 96; ++i) b.push_back(0);
  for (int i = 0; i < 12; ++i) {
    int t = i < static_cast<int>(x.vol_env.size()) ? x.vol_env[i].first : 0;
    int v = i < static_cast<int>(x.vol_env.size()) ? x.vol_env[i].second : 0;
    Put16(b, t); Put16(b, v);
  }
  for (int i = 0; i < 12; ++i) { Put16(b, 0); Put16(b, 32); }
  b.push_back(static_cast<uint8_t>(x.vol_env.size()));
  b.push_back(0);
  b.push_back(static_cast<uint8_t>(x.vol_sustain < 0 ? 0 : x.vol_sustain));
  b.push_back(0); b.push_back(0);
  b.push_back(0); b.push_back(0); b.push_back(0);
  b.push_back(static_cast<uint8_t>((x.vol_env.empty() ? 0 : 1) | (x.vol_sustain >= 0 ? 2 : 0)));
  b.push_back(0);
  b.push_back(0); b.push_back(0); b.push_back(0); b.push_back(0);
  Put16(b, x.fadeout);
  while (b.size() < ins_start + 263) b.push_back(0);
  std::vector<int16_t> frames = SineFrames(x);
  int bps = x.sixteen_bit ? 2 : 1;
  Put32(b, static_cast<uint32_t>(frames.size() * bps));
  Put32(b, 0);
  Put32(b, x.sample_loop ? static_cast<uint32_t>(frames.size() * bps) : 0);
  b.push_back(64);
  b.push_back(static_cast<uint8_t>(x.finetune & 0xFF));
  b.push_back(static_cast<uint8_t>((x.sample_loop ? (x.ping_pong ? 2 : 1) : 0) | (x.sixteen_bit ? 16 : 0)));
  b.push_back(128);
  b.push_back(0);
  b.push_back(0);
  PutText(b, "sine", 22);
  int prev = 0;
  for (int16_t f : frames) {  // delta coding
    int d = f - prev;
    prev = f;
    if (x.sixteen_bit) Put16(b, d & 0xFFFF);
    else b.push_back(static_cast<uint8_t>(d & 255));
  }
  return b;
}

}  // namespace inmod::test

namespace inmod::test {

// A ProTracker-style module: `sig` at 1080 (empty = the 15-sample layout), one pattern with a
// note in every channel on row 0, one 32-frame sample.
inline std::vector<uint8_t> MakeMod(const std::string& sig, int channels) {
  std::vector<uint8_t> b;
  PutText(b, "mod title", 20);
  int samples = sig.empty() ? 15 : 31;
  for (int i = 0; i < samples; ++i) {
    PutText(b, i == 0 ? "smp" : "", 22);
    int words = i == 0 ? 16 : 0;
    b.push_back(static_cast<uint8_t>(words >> 8)); b.push_back(static_cast<uint8_t>(words));
    b.push_back(0);
    b.push_back(i == 0 ? 64 : 0);
    b.push_back(0); b.push_back(0);                      // loop start
    b.push_back(0); b.push_back(i == 0 ? 16 : 1);        // loop length (words)
  }
  b.push_back(1);
  b.push_back(sig.empty() ? 0 : 127);
  for (int i = 0; i < 128; ++i) b.push_back(0);
  if (!sig.empty()) PutText(b, sig, 4);
  for (int row = 0; row < 64; ++row)
    for (int c = 0; c < channels; ++c) {
      if (row == 0) { b.push_back(0x01); b.push_back(0xAC); b.push_back(0x10); b.push_back(0); }  // 428, smp 1
      else { b.push_back(0); b.push_back(0); b.push_back(0); b.push_back(0); }
    }
  for (int i = 0; i < 32; ++i) b.push_back(static_cast<uint8_t>(i < 16 ? 100 : -100));
  return b;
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
  std::vector<uint8_t> b;
  PutText(b, "mod title", 20);
  auto put16be = [&b](int v) {
    b.push_back(static_cast<uint8_t>(v >> 8));
    b.push_back(static_cast<uint8_t>(v));
  };
  for (int i = 0; i < 31; ++i) {
    ModSample none;
    const ModSample& smp = i < static_cast<int>(m.samples.size()) ? m.samples[i] : none;
    PutText(b, "", 22);
    put16be(static_cast<int>(smp.data.size() / 2));
    b.push_back(0);
    b.push_back(static_cast<uint8_t>(smp.volume));
    put16be(smp.loop_start / 2);
    put16be(std::max(1, smp.loop_length / 2));
  }
  b.push_back(1);
  b.push_back(127);
  for (int i = 0; i < 128; ++i) b.push_back(0);
  PutText(b, m.sig, 4);
  std::vector<uint8_t> pat(64 * 4 * static_cast<size_t>(m.channels), 0);
  for (const ModCell& c : m.cells) {
    uint8_t* q = &pat[(static_cast<size_t>(c.row) * m.channels + c.ch) * 4];
    q[0] = static_cast<uint8_t>((c.sample & 0xF0) | (c.period >> 8));
    q[1] = static_cast<uint8_t>(c.period);
    q[2] = static_cast<uint8_t>(((c.sample & 15) << 4) | c.fx);
    q[3] = static_cast<uint8_t>(c.param);
  }
  b.insert(b.end(), pat.begin(), pat.end());
  for (const ModSample& smp : m.samples)
    for (int8_t x : smp.data) b.push_back(static_cast<uint8_t>(x));
  return b;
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

// An Impulse Tracker instrument playing sample 1 on every note, envelopes off.
inline void PutItInstrument(std::vector<uint8_t>& b, int random_vol) {
  size_t at = b.size();
  PutText(b, "IMPI", 4);
  PutText(b, "", 13);
  b.push_back(0); b.push_back(0); b.push_back(0);       // note cut, no duplicate check
  Put16(b, 0);                                          // fade-out
  b.push_back(0); b.push_back(60);                      // pitch-pan separation, centre
  b.push_back(128); b.push_back(128);                   // global volume; default pan off
  b.push_back(static_cast<uint8_t>(random_vol)); b.push_back(0);
  Put16(b, 0x214); b.push_back(1); b.push_back(0);
  PutText(b, "swing", 26);
  b.push_back(0); b.push_back(0); b.push_back(0); b.push_back(0); Put16(b, 0xFFFF);
  for (int n = 0; n < 120; ++n) { b.push_back(static_cast<uint8_t>(n)); b.push_back(1); }
  b.resize(at + 554, 0);                                // three envelopes, all off
}

inline std::vector<uint8_t> MakeIt(const ItDesc& it) {
  const XmDesc& x = it.wave;
  std::vector<uint8_t> b;
  PutText(b, "IMPM", 4);
  PutText(b, x.title, 26);
  Put16(b, 0x1004);  // pattern highlight
  Put16(b, static_cast<int>(x.orders.size()));
  const int ins_n = it.random_vol >= 0 ? 1 : 0;
  Put16(b, ins_n);
  Put16(b, it.samples);
  Put16(b, x.patterns);
  Put16(b, 0x214); Put16(b, 0x214);
  Put16(b, (it.mono ? 0 : 1) | (ins_n ? 4 : 0) | (it.linear ? 8 : 0) | (it.old_effects ? 16 : 0));
  Put16(b, 0);
  b.push_back(128); b.push_back(128);  // global and mixing volume
  b.push_back(static_cast<uint8_t>(x.speed)); b.push_back(static_cast<uint8_t>(x.bpm));
  b.push_back(128); b.push_back(0);
  Put16(b, 0); Put32(b, 0); Put32(b, 0);
  for (int c = 0; c < 64; ++c) {
    bool mute = false;
    for (int m : it.muted) mute = mute || m == c;
    b.push_back(mute ? 32 | 128 : 32);
  }
  for (int c = 0; c < 64; ++c) b.push_back(64);
  for (int o : x.orders) b.push_back(static_cast<uint8_t>(o));
  size_t offsets = b.size();
  for (int i = 0; i < ins_n + it.samples + x.patterns; ++i) Put32(b, 0);
  auto patch32 = [&b](size_t at, uint32_t v) {
    for (int k = 0; k < 4; ++k) b[at + k] = static_cast<uint8_t>(v >> (8 * k));
  };
  if (ins_n) {
    patch32(offsets, static_cast<uint32_t>(b.size()));
    PutItInstrument(b, it.random_vol);
    offsets += 4;
  }
  for (int k = 1; k <= it.samples; ++k) {
    XmDesc scaled = x;
    scaled.amplitude = x.amplitude / k;
    std::vector<int16_t> frames = SineFrames(scaled);
    patch32(offsets + 4 * (k - 1), static_cast<uint32_t>(b.size()));
    size_t smp = b.size();
    PutText(b, "IMPS", 4);
    PutText(b, "sine", 12);
    b.push_back(0);
    b.push_back(64);                                // global volume
    b.push_back(static_cast<uint8_t>(1 | (x.sample_loop ? 16 : 0)));
    b.push_back(64);                                // volume
    PutText(b, "sine", 26);
    b.push_back(1); b.push_back(32);                // signed samples; default pan off
    Put32(b, static_cast<uint32_t>(frames.size()));
    Put32(b, 0);
    Put32(b, static_cast<uint32_t>(frames.size()));
    Put32(b, static_cast<uint32_t>(it.c5speed));
    Put32(b, 0); Put32(b, 0);
    size_t ptr = b.size();
    Put32(b, 0);
    Put32(b, 0);  // no auto-vibrato
    while (b.size() < smp + 0x50) b.push_back(0);
    patch32(ptr, static_cast<uint32_t>(b.size()));
    for (int16_t f : frames) b.push_back(static_cast<uint8_t>(f & 255));
  }
  // Patterns: every cell written in full (mask 15).
  for (int p = 0; p < x.patterns; ++p) {
    patch32(offsets + 4 * (it.samples + p), static_cast<uint32_t>(b.size()));
    std::vector<uint8_t> data;
    for (int row = 0; row < x.rows; ++row) {
      for (const Note& n : x.notes) {
        if (n.order_pattern != p || n.row != row) continue;
        int mask = (n.note ? 1 : 0) | (n.instr ? 2 : 0) | (n.vol ? 4 : 0) | (n.fx || n.param ? 8 : 0);
        data.push_back(static_cast<uint8_t>(n.ch + 1) | 128);
        data.push_back(static_cast<uint8_t>(mask));
        if (mask & 1) data.push_back(static_cast<uint8_t>(n.note >= 255 ? 255 : n.note - 1));
        if (mask & 2) data.push_back(static_cast<uint8_t>(n.instr));
        if (mask & 4) data.push_back(static_cast<uint8_t>(n.vol - 1));
        if (mask & 8) { data.push_back(static_cast<uint8_t>(n.fx)); data.push_back(static_cast<uint8_t>(n.param)); }
      }
      data.push_back(0);
    }
    Put16(b, static_cast<int>(data.size()));
    Put16(b, x.rows);
    Put32(b, 0);
    b.insert(b.end(), data.begin(), data.end());
  }
  return b;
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
  std::vector<uint8_t> b;
  PutText(b, "s3m title", 28);
  b.push_back(0x1A); b.push_back(16); Put16(b, 0);
  Put16(b, 2); Put16(b, 1); Put16(b, 1);          // orders, samples, patterns
  Put16(b, x.flags); Put16(b, x.tracker); Put16(b, 2);  // flags, tracker, unsigned samples
  PutText(b, "SCRM", 4);
  b.push_back(64); b.push_back(6); b.push_back(125); b.push_back(static_cast<uint8_t>(x.master));
  b.push_back(0); b.push_back(0);
  b.resize(0x40, 0);
  for (int c = 0; c < 32; ++c) b.push_back(c == 0 ? 0 : 255);
  b.push_back(0); b.push_back(255);               // orders
  Put16(b, 0x70 / 16); Put16(b, 0xC0 / 16);       // sample header, pattern
  b.resize(0x70, 0);
  const int data_at = 0x110;
  b.push_back(1); PutText(b, "", 12);
  b.push_back(0); Put16(b, data_at / 16);
  Put32(b, 64); Put32(b, 0); Put32(b, 64);        // length, loop
  b.push_back(64); b.push_back(0); b.push_back(0); b.push_back(1);  // volume, -, unpacked, looped
  Put32(b, 8363);
  Put32(b, 0); Put16(b, x.gus_address); b.resize(0x70 + 0x30, 0);
  PutText(b, "square", 28); PutText(b, "SCRS", 4);
  std::vector<uint8_t> rows;
  for (int row = 0; row < 64; ++row) {
    uint8_t what = row == 0 ? 0x20 : 0;  // row 0: C-4, sample 1
    const S3mDesc::Cell* fx = nullptr;
    for (const auto& e : x.effects) if (e.row == row) fx = &e;
    if (fx && fx->fx) what |= 0x80;
    if (fx && fx->note) what |= 0x20;
    if (what) {
      rows.push_back(what);
      if (fx && fx->note) { rows.push_back(static_cast<uint8_t>(fx->note)); rows.push_back(static_cast<uint8_t>(fx->sample)); }
      else if (what & 0x20) { rows.push_back(0x40); rows.push_back(1); }
      if (what & 0x80) { rows.push_back(static_cast<uint8_t>(fx->fx - '@')); rows.push_back(static_cast<uint8_t>(fx->param)); }
    }
    rows.push_back(0);
  }
  Put16(b, static_cast<int>(rows.size()) + 2);
  b.insert(b.end(), rows.begin(), rows.end());
  b.resize(data_at, 0);
  for (int i = 0; i < 64; ++i) b.push_back(i < 32 ? 192 : 64);
  return b;
}

}  // namespace inmod::test
