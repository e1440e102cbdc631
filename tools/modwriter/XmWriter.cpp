// The .xm writer: FastTracker 2's version 1.04 layout (header, patterns, instruments each with
// its sample header and delta-coded data). Counts and offsets in bytes unless they say samples.
#include <algorithm>
#include <cmath>

#include "tools/modwriter/Bytes.h"
#include "tools/modwriter/Song.h"

namespace modwriter {

namespace {

// FastTracker 2 tunes a sample by a relative note and a finetune in 1/128 semitones from
// 8363 Hz at C-4.
void XmTuning(const Sample& s, int* relative, int* finetune) {
  double semis = 12.0 * std::log2(s.base_rate / 8363.0);
  int rel = static_cast<int>(std::floor(semis + 0.5));
  int fine = static_cast<int>(std::lround((semis - rel) * 128.0)) + s.finetune;
  *relative = Clamp(rel, -96, 95);
  *finetune = Clamp(fine, -128, 127);
}

int XmNote(int note) {
  if (note == kNoteOff) return 97;
  return note >= 0 ? Clamp(note, 0, kHighestNote) + 1 : 0;
}

int XmVolume(const Cell& c) {
  if (c.volume_column >= 0) return c.volume_column;
  return c.volume >= 0 ? 0x10 + Clamp(c.volume, 0, 64) : 0;
}

void PutPattern(Bytes& b, const Song& s, const Pattern& p) {
  b.U32(9);
  b.U8(0);
  b.U16(p.rows);
  size_t size_at = b.Size();
  b.U16(0);
  size_t start = b.Size();
  for (const Cell& c : p.cells) {
    const int type = NumberedEffect(c);
    const int note = XmNote(c.note), volume = XmVolume(c);
    if (!s.xm.packed) {
      b.U8(note);
      b.U8(c.instrument);
      b.U8(volume);
      b.U8(std::max(type, 0));
      b.U8(c.param);
      continue;
    }
    int mask = 0;
    if (note) mask |= 1;
    if (c.instrument) mask |= 2;
    if (volume) mask |= 4;
    if (type >= 0) mask |= 8 | 16;
    b.U8(0x80 | mask);
    if (mask & 1) b.U8(note);
    if (mask & 2) b.U8(c.instrument);
    if (mask & 4) b.U8(volume);
    if (mask & 8) b.U8(type);
    if (mask & 16) b.U8(c.param);
  }
  b.Put16(size_at, static_cast<int>(b.Size() - start));
}

void PutInstrument(Bytes& b, const Instrument& in) {
  const Sample& s = in.sample;
  b.U32(263);
  b.Text(in.name, 22);
  b.U8(0);
  b.U16(1);     // one sample
  b.U32(40);    // sample header size
  b.Zeros(96);  // every note plays sample 0
  const Envelope* envelopes[2] = {&in.envelope, &in.pan_envelope};
  int points[2];
  for (int k = 0; k < 2; ++k) {
    const Envelope& e = *envelopes[k];
    points[k] = std::min<int>(12, static_cast<int>(e.points.size()));
    for (int i = 0; i < 12; ++i) {
      b.U16(i < points[k] ? e.points[i].tick : 0);
      b.U16(i < points[k] ? Clamp(e.points[i].value, 0, 64) : 0);
    }
  }
  b.U8(points[0]);
  b.U8(points[1]);
  for (const Envelope* e : envelopes) {
    b.U8(e->sustain >= 0 ? e->sustain : 0);
    b.U8(e->loop_start >= 0 ? e->loop_start : 0);
    b.U8(e->loop_end >= 0 ? e->loop_end : 0);
  }
  for (int k = 0; k < 2; ++k) {
    const Envelope& e = *envelopes[k];
    const bool on = points[k] > 1;
    b.U8((on ? 1 : 0) | (on && e.sustain >= 0 ? 2 : 0) | (on && e.loop_start >= 0 ? 4 : 0));
  }
  b.U8(in.vibrato.type);
  b.U8(in.vibrato.sweep);
  b.U8(in.vibrato.depth);
  b.U8(in.vibrato.rate);
  b.U16(Clamp(in.fadeout * 4, 0, 0xFFF));
  b.Zeros(22);

  const bool wide = !s.data16.empty();
  const uint32_t unit = wide ? 2 : 1;
  int relative, finetune;
  XmTuning(s, &relative, &finetune);
  uint32_t loop_start = s.loop_length ? s.loop_start : 0;
  b.U32(static_cast<uint32_t>(s.Frames()) * unit);
  b.U32(loop_start * unit);
  b.U32(s.loop_length * unit);
  b.U8(Clamp(s.volume, 0, 64));
  b.U8(finetune & 0xFF);
  b.U8((s.loop_length ? (s.ping_pong ? 2 : 1) : 0) | (wide ? 16 : 0));
  b.U8(s.pan < 0 ? 128 : Clamp(s.pan * 4, 0, 255));
  b.U8(relative & 0xFF);
  b.U8(0);
  b.Text(in.name, 22);
  // Sample data as differences of successive values.
  if (wide) {
    int16_t prev = 0;
    for (int16_t v : s.data16) {
      b.U16(static_cast<uint16_t>(v - prev));
      prev = v;
    }
  } else {
    int8_t prev = 0;
    for (int8_t v : s.data) {
      b.U8(static_cast<uint8_t>(v - prev));
      prev = v;
    }
  }
}

}  // namespace

std::vector<uint8_t> WriteXm(const Song& s) {
  Bytes b;
  b.Text("Extended Module: ", 17);
  b.Text(FitTitle(s.title, 20), 20);
  b.U8(0x1A);
  b.Text(s.xm.tracker, 20);
  b.U16(0x0104);
  b.U32(276);  // header size, counted from this field
  b.U16(static_cast<int>(s.orders.size()));
  b.U16(0);  // restart position
  b.U16(s.channels);
  b.U16(static_cast<int>(s.patterns.size()));
  b.U16(static_cast<int>(s.instruments.size()));
  b.U16(s.linear ? 1 : 0);
  b.U16(s.speed);
  b.U16(s.tempo);
  for (int i = 0; i < 256; ++i) b.U8(i < static_cast<int>(s.orders.size()) ? s.orders[i] : 0);
  for (const Pattern& p : s.patterns) PutPattern(b, s, p);
  for (const Instrument& in : s.instruments) PutInstrument(b, in);
  return b.Take();
}

}  // namespace modwriter
