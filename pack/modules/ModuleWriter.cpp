// The .xm and .it writers. Both formats are little-endian with fixed-size text fields; every
// count and offset below is in bytes unless it says samples.
#include <algorithm>
#include <cmath>
#include <cstring>

#include "pack/modules/Module.h"

namespace pack {

namespace {

class Bytes {
 public:
  void U8(int v) { b_.push_back(static_cast<uint8_t>(v)); }
  void U16(int v) { U8(v & 0xFF); U8((v >> 8) & 0xFF); }
  void U32(uint32_t v) { U16(v & 0xFFFF); U16(v >> 16); }
  void Text(const std::string& s, size_t width) {
    for (size_t i = 0; i < width; ++i) U8(i < s.size() ? static_cast<uint8_t>(s[i]) : 0);
  }
  void Zeros(size_t n) { b_.insert(b_.end(), n, 0); }
  void Put32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b_[at + i] = static_cast<uint8_t>(v >> (8 * i));
  }
  void Put16(size_t at, int v) {
    b_[at] = static_cast<uint8_t>(v);
    b_[at + 1] = static_cast<uint8_t>(v >> 8);
  }
  size_t Size() const { return b_.size(); }
  std::vector<uint8_t> Take() { return std::move(b_); }

 private:
  std::vector<uint8_t> b_;
};

// A title cut to a field of `width` characters ends at a word where it can.
std::string FitTitle(const std::string& title, size_t width) {
  if (title.size() <= width) return title;
  std::string cut = title.substr(0, width);
  size_t space = cut.find_last_of(' ');
  if (space != std::string::npos && space > 0) cut.resize(space);
  return cut;
}

int Clamp(int v, int lo, int hi) { return std::max(lo, std::min(hi, v)); }

// FastTracker 2 tunes a sample by a relative note and a finetune in 1/128 semitones from
// 8363 Hz at C-4.
void XmTuning(double rate, int* relative, int* finetune) {
  double semis = 12.0 * std::log2(rate / 8363.0);
  int rel = static_cast<int>(std::floor(semis + 0.5));
  int fine = static_cast<int>(std::lround((semis - rel) * 128.0));
  *relative = Clamp(rel, -96, 95);
  *finetune = Clamp(fine, -128, 127);
}

// Effect letters: FastTracker 2 numbers them 0..F, Impulse Tracker A=1..Z=26.
void XmEffect(Fx fx, int* type) {
  *type = -1;
  switch (fx) {
    case Fx::Arpeggio: *type = 0x0; break;
    case Fx::PortaUp: *type = 0x1; break;
    case Fx::PortaDown: *type = 0x2; break;
    case Fx::TonePorta: *type = 0x3; break;
    case Fx::Vibrato: *type = 0x4; break;
    case Fx::VolumeSlide: *type = 0xA; break;
    case Fx::None: *type = -1; break;
  }
}

int ItEffect(Fx fx) {
  switch (fx) {
    case Fx::Arpeggio: return 'J' - '@';
    case Fx::PortaUp: return 'F' - '@';
    case Fx::PortaDown: return 'E' - '@';
    case Fx::TonePorta: return 'G' - '@';
    case Fx::Vibrato: return 'H' - '@';
    case Fx::VolumeSlide: return 'D' - '@';
    case Fx::None: return 0;
  }
  return 0;
}

}  // namespace

double Module::Seconds() const {
  double rows = 0;
  for (int o : orders) rows += patterns[o].rows;
  return rows * speed * 2.5 / tempo;
}

Pattern Module::NewPattern(int rows) const {
  Pattern p;
  p.rows = rows;
  p.cells.assign(static_cast<size_t>(rows) * channels, Cell{});
  return p;
}

std::vector<uint8_t> WriteXm(const Module& m) {
  Bytes b;
  b.Text("Extended Module: ", 17);
  b.Text(FitTitle(m.title, 20), 20);
  b.U8(0x1A);
  b.Text("Tonvalo pack writer", 20);
  b.U16(0x0104);
  b.U32(276);  // header size, counted from this field
  b.U16(static_cast<int>(m.orders.size()));
  b.U16(0);  // restart position
  b.U16(m.channels);
  b.U16(static_cast<int>(m.patterns.size()));
  b.U16(static_cast<int>(m.instruments.size()));
  b.U16(1);  // linear frequency table
  b.U16(m.speed);
  b.U16(m.tempo);
  for (int i = 0; i < 256; ++i) b.U8(i < static_cast<int>(m.orders.size()) ? m.orders[i] : 0);

  for (const Pattern& p : m.patterns) {
    b.U32(9);
    b.U8(0);
    b.U16(p.rows);
    size_t size_at = b.Size();
    b.U16(0);
    size_t start = b.Size();
    for (const Cell& c : p.cells) {
      int type;
      XmEffect(c.fx, &type);
      int mask = 0;
      if (c.note != kNoNote) mask |= 1;
      if (c.instrument) mask |= 2;
      if (c.volume >= 0) mask |= 4;
      if (type >= 0) mask |= 8 | 16;
      b.U8(0x80 | mask);
      if (mask & 1) b.U8(c.note == kNoteOff ? 97 : Clamp(c.note, 0, kHighestNote) + 1);
      if (mask & 2) b.U8(c.instrument);
      if (mask & 4) b.U8(0x10 + Clamp(c.volume, 0, 64));
      if (mask & 8) b.U8(type);
      if (mask & 16) b.U8(c.param);
    }
    b.Put16(size_at, static_cast<int>(b.Size() - start));
  }

  for (const Instrument& in : m.instruments) {
    const Sample& s = in.sample;
    b.U32(263);
    b.Text(in.name, 22);
    b.U8(0);
    b.U16(1);   // one sample
    b.U32(40);  // sample header size
    b.Zeros(96);  // every note plays sample 0
    const Envelope& e = in.envelope;
    int points = std::min<int>(12, static_cast<int>(e.points.size()));
    for (int i = 0; i < 12; ++i) {
      b.U16(i < points ? e.points[i].tick : 0);
      b.U16(i < points ? Clamp(e.points[i].value, 0, 64) : 0);
    }
    b.Zeros(48);  // panning envelope
    b.U8(points);
    b.U8(0);
    b.U8(e.sustain >= 0 ? e.sustain : 0);
    b.U8(0);
    b.U8(0);
    b.Zeros(3);
    b.U8((points > 1 ? 1 : 0) | (points > 1 && e.sustain >= 0 ? 2 : 0));
    b.U8(0);
    b.Zeros(4);  // auto-vibrato
    b.U16(Clamp(in.fadeout * 4, 0, 0xFFF));
    b.Zeros(22);

    int relative, finetune;
    XmTuning(s.base_rate, &relative, &finetune);
    uint32_t loop_start = s.loop_length ? s.loop_start : 0;
    b.U32(static_cast<uint32_t>(s.data.size()));
    b.U32(loop_start);
    b.U32(s.loop_length);
    b.U8(Clamp(s.volume, 0, 64));
    b.U8(finetune & 0xFF);
    b.U8(s.loop_length ? 1 : 0);
    b.U8(Clamp(s.pan * 4, 0, 255));
    b.U8(relative & 0xFF);
    b.U8(0);
    b.Text(in.name, 22);
    int8_t prev = 0;  // sample data as differences of successive bytes
    for (int8_t v : s.data) {
      b.U8(static_cast<uint8_t>(v - prev));
      prev = v;
    }
  }
  return b.Take();
}

std::vector<uint8_t> WriteIt(const Module& m) {
  const int ords = static_cast<int>(m.orders.size()) + 1;  // with the closing end marker
  const int ins = static_cast<int>(m.instruments.size());
  const int pats = static_cast<int>(m.patterns.size());
  Bytes b;
  b.Text("IMPM", 4);
  b.Text(FitTitle(m.title, 25), 26);  // the field keeps a closing NUL
  b.U8(4);   // row highlight: beat
  b.U8(16);  // and bar
  b.U16(ords);
  b.U16(ins);
  b.U16(ins);  // one sample per instrument
  b.U16(pats);
  b.U16(0x0214);  // made as by Impulse Tracker 2.14
  b.U16(0x0214);  // and needs at least that
  b.U16(1 | 4 | 8);  // stereo, instruments, linear slides
  b.U16(0);
  b.U8(128);  // global volume
  b.U8(48);   // mixing volume
  b.U8(m.speed);
  b.U8(m.tempo);
  b.U8(128);  // stereo separation
  b.U8(0);
  b.U16(0);  // no message
  b.U32(0);
  b.U32(0);
  for (int c = 0; c < 64; ++c)
    b.U8(c < m.channels ? Clamp(c < static_cast<int>(m.channel_pan.size()) ? m.channel_pan[c] : 32, 0, 64)
                        : 32 | 128);  // unused channels off
  for (int c = 0; c < 64; ++c) b.U8(64);
  for (int o : m.orders) b.U8(o);
  b.U8(255);
  size_t ins_table = b.Size();
  b.Zeros(4 * ins);
  size_t smp_table = b.Size();
  b.Zeros(4 * ins);
  size_t pat_table = b.Size();
  b.Zeros(4 * pats);

  for (int i = 0; i < ins; ++i) {
    const Instrument& in = m.instruments[i];
    b.Put32(ins_table + 4 * i, static_cast<uint32_t>(b.Size()));
    b.Text("IMPI", 4);
    b.Zeros(12);  // DOS file name
    b.U8(0);
    b.U8(0);  // new note cuts the old
    b.U8(0);
    b.U8(0);
    b.U16(Clamp(in.fadeout, 0, 1024));
    b.U8(0);
    b.U8(60);
    b.U8(128);       // instrument global volume
    b.U8(32 | 128);  // no default pan of its own
    b.U8(0);
    b.U8(0);
    b.U16(0x0214);
    b.U8(1);
    b.U8(0);
    b.Text(in.name, 26);
    b.U8(0);
    b.U8(0);
    b.U8(0);
    b.U8(0xFF);
    b.U16(0xFFFF);
    for (int n = 0; n < 120; ++n) {  // every note plays itself on this instrument's sample
      b.U8(n);
      b.U8(i + 1);
    }
    const Envelope& e = in.envelope;
    int points = std::min<int>(25, static_cast<int>(e.points.size()));
    b.U8((points > 1 ? 1 : 0) | (points > 1 && e.sustain >= 0 ? 4 : 0));
    b.U8(points);
    b.U8(0);
    b.U8(0);
    b.U8(e.sustain >= 0 ? e.sustain : 0);
    b.U8(e.sustain >= 0 ? e.sustain : 0);
    for (int p = 0; p < 25; ++p) {
      b.U8(p < points ? Clamp(e.points[p].value, 0, 64) : 0);
      b.U16(p < points ? e.points[p].tick : 0);
    }
    b.U8(0);
    // Panning and pitch envelopes, unused: flags, count, loop points, 25 nodes, a spare byte.
    for (int k = 0; k < 2; ++k) b.Zeros(82);
    b.Zeros(4);
  }

  std::vector<size_t> sample_pointer(ins);
  for (int i = 0; i < ins; ++i) {
    const Instrument& in = m.instruments[i];
    const Sample& s = in.sample;
    b.Put32(smp_table + 4 * i, static_cast<uint32_t>(b.Size()));
    b.Text("IMPS", 4);
    b.Zeros(12);
    b.U8(0);
    b.U8(64);                                  // sample global volume
    b.U8(1 | (s.loop_length ? 16 : 0));        // has data, 8-bit, looped or not
    b.U8(Clamp(s.volume, 0, 64));
    b.Text(in.name, 26);
    b.U8(1);                                   // signed data
    b.U8(Clamp(s.pan, 0, 64) | 128);           // use this pan
    b.U32(static_cast<uint32_t>(s.data.size()));
    b.U32(s.loop_length ? s.loop_start : 0);
    b.U32(s.loop_length ? s.loop_start + s.loop_length : 0);
    b.U32(static_cast<uint32_t>(std::lround(s.base_rate)));
    b.U32(0);
    b.U32(0);
    sample_pointer[i] = b.Size();
    b.U32(0);
    b.Zeros(4);  // no auto-vibrato
  }

  for (int p = 0; p < pats; ++p) {
    const Pattern& pat = m.patterns[p];
    b.Put32(pat_table + 4 * p, static_cast<uint32_t>(b.Size()));
    size_t length_at = b.Size();
    b.U16(0);
    b.U16(pat.rows);
    b.Zeros(4);
    size_t start = b.Size();
    for (int r = 0; r < pat.rows; ++r) {
      for (int c = 0; c < m.channels; ++c) {
        const Cell& cell = pat.cells[r * m.channels + c];
        int command = ItEffect(cell.fx);
        int mask = (cell.note != kNoNote ? 1 : 0) | (cell.instrument ? 2 : 0) |
                   (cell.volume >= 0 ? 4 : 0) | (command ? 8 : 0);
        if (!mask) continue;
        b.U8((c + 1) | 0x80);  // channel, mask follows
        b.U8(mask);
        if (mask & 1) b.U8(cell.note == kNoteOff ? 255 : Clamp(cell.note + 12, 0, 119));
        if (mask & 2) b.U8(cell.instrument);
        if (mask & 4) b.U8(Clamp(cell.volume, 0, 64));
        if (mask & 8) {
          b.U8(command);
          b.U8(cell.param);
        }
      }
      b.U8(0);  // end of row
    }
    b.Put16(length_at, static_cast<int>(b.Size() - start));
  }

  for (int i = 0; i < ins; ++i) {
    b.Put32(sample_pointer[i], static_cast<uint32_t>(b.Size()));
    for (int8_t v : m.instruments[i].sample.data) b.U8(static_cast<uint8_t>(v));
  }
  return b.Take();
}

}  // namespace pack
