// The .it writer: Impulse Tracker 2.14's layout (header, order list, offset tables, then
// instruments, sample headers, packed patterns and sample data). Counts and offsets in bytes
// unless they say samples.
#include <algorithm>
#include <cmath>

#include "tools/modwriter/Bytes.h"
#include "tools/modwriter/Song.h"

namespace modwriter {

namespace {

int ItNote(int note) {
  if (note == kNoteOff) return 255;
  if (note == kNoteCut) return 254;
  return Clamp(note + 12, 0, 119);
}

// One envelope: flags, count, loop and sustain points, 25 nodes (value, tick) and a spare byte.
// Node values are stored from `low` up (volume 0..64; pan and pitch -32..32 around 0).
void PutEnvelope(Bytes& b, const Envelope& e, int offset = 0, int low = 0, int extra_flags = 0) {
  int points = std::min<int>(25, static_cast<int>(e.points.size()));
  const bool on = points > 1;
  b.U8((on ? 1 | extra_flags : 0) | (on && e.loop_start >= 0 ? 2 : 0) |
       (on && e.sustain >= 0 ? 4 : 0));
  b.U8(points);
  b.U8(e.loop_start >= 0 ? e.loop_start : 0);
  b.U8(e.loop_end >= 0 ? e.loop_end : 0);
  b.U8(e.sustain >= 0 ? e.sustain : 0);
  b.U8(e.sustain >= 0 ? e.sustain : 0);
  for (int p = 0; p < 25; ++p) {
    b.U8(p < points ? Clamp(e.points[p].value - offset, low, low + 64) : 0);
    b.U16(p < points ? e.points[p].tick : 0);
  }
  b.U8(0);
}

void PutInstrument(Bytes& b, const Instrument& in, int sample) {
  b.Text("IMPI", 4);
  b.Zeros(12);  // DOS file name
  b.U8(0);
  b.U8(in.it.new_note_action);  // 0: a new note cuts the old
  b.U8(in.it.duplicate_check);
  b.U8(0);
  b.U16(Clamp(in.fadeout, 0, 1024));
  b.U8(0);
  b.U8(60);
  b.U8(128);       // instrument global volume
  b.U8(32 | 128);  // no default pan of its own
  b.U8(Clamp(in.it.random_volume, 0, 100));
  b.U8(0);
  b.U16(0x0214);
  b.U8(1);
  b.U8(0);
  b.Text(in.name, 26);
  b.U8(in.it.cutoff >= 0 ? 128 | Clamp(in.it.cutoff, 0, 127) : 0);
  b.U8(in.it.resonance >= 0 ? 128 | Clamp(in.it.resonance, 0, 127) : 0);
  b.U8(0);
  b.U8(0xFF);
  b.U16(0xFFFF);
  for (int n = 0; n < 120; ++n) {  // every note plays itself on this instrument's sample
    b.U8(n);
    b.U8(sample);
  }
  PutEnvelope(b, in.envelope);
  PutEnvelope(b, in.pan_envelope, 32, -32);
  PutEnvelope(b, in.it.pitch_envelope, 0, -32, in.it.pitch_is_filter ? 128 : 0);
  b.Zeros(4);
}

// Returns the offset of the sample's data pointer, patched once the data is placed.
size_t PutSampleHeader(Bytes& b, const Instrument& in) {
  const Sample& s = in.sample;
  const bool wide = !s.data16.empty();
  b.Text("IMPS", 4);
  b.Zeros(12);
  b.U8(0);
  b.U8(64);  // sample global volume
  b.U8(1 | (wide ? 2 : 0) | (s.it_compressed && !wide ? 8 : 0) | (s.loop_length ? 16 : 0) |
       (s.loop_length && s.ping_pong ? 64 : 0));
  b.U8(Clamp(s.volume, 0, 64));
  b.Text(in.name, 26);
  b.U8(1);                                           // signed data
  b.U8(s.pan < 0 ? 32 : Clamp(s.pan, 0, 64) | 128);  // use this pan, or the channel's
  b.U32(static_cast<uint32_t>(s.Frames()));
  b.U32(s.loop_length ? s.loop_start : 0);
  b.U32(s.loop_length ? s.loop_start + s.loop_length : 0);
  b.U32(static_cast<uint32_t>(std::lround(s.base_rate * std::exp2(s.finetune / 1536.0))));
  b.U32(0);
  b.U32(0);
  size_t pointer = b.Size();
  b.U32(0);
  b.U8(in.vibrato.rate);
  b.U8(in.vibrato.depth);
  b.U8(in.vibrato.sweep);
  b.U8(in.vibrato.type);
  return pointer;
}

// Impulse Tracker 2.14 compression of 8-bit data: blocks of up to 0x8000 samples, each a
// 16-bit byte count and the samples' differences as 9-bit codes, least significant bit first.
// Nine bits is the block's widest width, so every value stands for itself.
void PutCompressed(Bytes& b, const std::vector<int8_t>& data) {
  for (size_t at = 0; at < data.size(); at += 0x8000) {
    const size_t end = std::min(data.size(), at + 0x8000);
    std::vector<uint8_t> out;
    uint32_t bits = 0;
    int count = 0;
    int8_t prev = 0;
    for (size_t i = at; i < end; ++i) {
      bits |= static_cast<uint32_t>(static_cast<uint8_t>(data[i] - prev)) << count;
      prev = data[i];
      for (count += 9; count >= 8; count -= 8, bits >>= 8)
        out.push_back(static_cast<uint8_t>(bits));
    }
    if (count) out.push_back(static_cast<uint8_t>(bits));
    b.U16(static_cast<int>(out.size()));
    b.Append(out);
  }
}

void PutPattern(Bytes& b, const Song& s, const Pattern& pat) {
  size_t length_at = b.Size();
  b.U16(0);
  b.U16(pat.rows);
  b.Zeros(4);
  size_t start = b.Size();
  for (int r = 0; r < pat.rows; ++r) {
    for (int c = 0; c < s.channels; ++c) {
      const Cell& cell = pat.cells[r * s.channels + c];
      const int command = LetterEffect(cell);
      const int volume = cell.volume_column >= 0 ? cell.volume_column
                         : cell.volume >= 0      ? Clamp(cell.volume, 0, 64)
                                                 : -1;
      int mask = (cell.note != kNoNote ? 1 : 0) | (cell.instrument ? 2 : 0) |
                 (volume >= 0 ? 4 : 0) | (command || (cell.command >= 0 && cell.param) ? 8 : 0);
      if (!mask) continue;
      b.U8((c + 1) | 0x80);  // channel, mask follows
      b.U8(mask);
      if (mask & 1) b.U8(ItNote(cell.note));
      if (mask & 2) b.U8(cell.instrument);
      if (mask & 4) b.U8(volume);
      if (mask & 8) {
        b.U8(command);
        b.U8(cell.param);
      }
    }
    b.U8(0);  // end of row
  }
  b.Put16(length_at, static_cast<int>(b.Size() - start));
}

}  // namespace

std::vector<uint8_t> WriteIt(const Song& s) {
  const int ords = static_cast<int>(s.orders.size()) + (s.it.order_end ? 1 : 0);
  const int smps = static_cast<int>(s.instruments.size());
  const int ins = s.it.sample_mode ? 0 : smps;  // one sample per instrument
  const int pats = static_cast<int>(s.patterns.size());
  Bytes b;
  b.Text("IMPM", 4);
  b.Text(FitTitle(s.title, 25), 26);  // the field keeps a closing NUL
  b.U8(4);                            // row highlight: beat
  b.U8(16);                           // and bar
  b.U16(ords);
  b.U16(ins);
  b.U16(smps);
  b.U16(pats);
  b.U16(0x0214);  // made as by Impulse Tracker 2.14
  b.U16(0x0214);  // and needs at least that
  b.U16((s.stereo ? 1 : 0) | (ins ? 4 : 0) | (s.linear ? 8 : 0) | (s.it.old_effects ? 16 : 0));
  b.U16(0);
  b.U8(Clamp(s.global_volume, 0, 128));
  b.U8(Clamp(s.mix_volume, 0, 128));
  b.U8(s.speed);
  b.U8(s.tempo);
  b.U8(128);  // stereo separation
  b.U8(0);
  b.U16(0);  // no message
  b.U32(0);
  b.U32(0);
  for (int c = 0; c < 64; ++c) {
    const bool muted = std::find(s.muted.begin(), s.muted.end(), c) != s.muted.end();
    const int pan = c < static_cast<int>(s.channel_pan.size()) ? s.channel_pan[c] : 32;
    b.U8(c < s.channels ? Clamp(pan, 0, 64) | (muted ? 128 : 0) : 32 | 128);  // unused: off
  }
  for (int c = 0; c < 64; ++c) b.U8(64);
  for (int o : s.orders) b.U8(o);
  if (s.it.order_end) b.U8(255);
  size_t ins_table = b.Size();
  b.Zeros(4 * ins);
  size_t smp_table = b.Size();
  b.Zeros(4 * smps);
  size_t pat_table = b.Size();
  b.Zeros(4 * pats);

  for (int i = 0; i < ins; ++i) {
    b.Put32(ins_table + 4 * i, static_cast<uint32_t>(b.Size()));
    PutInstrument(b, s.instruments[i], i + 1);
  }
  std::vector<size_t> sample_pointer(smps);
  for (int i = 0; i < smps; ++i) {
    b.Put32(smp_table + 4 * i, static_cast<uint32_t>(b.Size()));
    sample_pointer[i] = PutSampleHeader(b, s.instruments[i]);
  }
  for (int p = 0; p < pats; ++p) {
    b.Put32(pat_table + 4 * p, static_cast<uint32_t>(b.Size()));
    PutPattern(b, s, s.patterns[p]);
  }
  for (int i = 0; i < smps; ++i) {
    const Sample& smp = s.instruments[i].sample;
    b.Put32(sample_pointer[i], static_cast<uint32_t>(b.Size()));
    if (!smp.data16.empty()) {
      for (int16_t v : smp.data16) b.U16(static_cast<uint16_t>(v));
    } else if (smp.it_compressed) {
      PutCompressed(b, smp.data);
    } else {
      for (int8_t v : smp.data) b.U8(static_cast<uint8_t>(v));
    }
  }
  return b.Take();
}

}  // namespace modwriter
