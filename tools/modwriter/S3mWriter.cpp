// The .s3m writer: Scream Tracker 3's layout (header, channel settings, orders, paragraph
// pointers, then sample headers, packed patterns and unsigned sample data, each on a 16-byte
// boundary).
#include <algorithm>
#include <cmath>

#include "tools/modwriter/Bytes.h"
#include "tools/modwriter/Song.h"

namespace modwriter {

namespace {

// Octave in the high nibble, semitone in the low one; 254 stops the note.
int S3mNote(int note) {
  if (note == kNoteOff || note == kNoteCut) return 254;
  if (note < 0) return 255;
  note = Clamp(note, 0, 9 * 12 + 11);
  return (note / 12) << 4 | note % 12;
}

uint16_t Paragraph(size_t offset) { return static_cast<uint16_t>(offset / 16); }

}  // namespace

std::vector<uint8_t> WriteS3m(const Song& s) {
  const int smps = static_cast<int>(s.instruments.size());
  const int pats = static_cast<int>(s.patterns.size());
  Bytes b;
  b.Text(FitTitle(s.title, 27), 28);
  b.U8(0x1A);
  b.U8(16);  // a module
  b.U16(0);
  b.U16(static_cast<int>(s.orders.size()) + 1);  // with the closing end marker
  b.U16(smps);
  b.U16(pats);
  b.U16(s.s3m.flags);
  b.U16(s.s3m.tracker);
  b.U16(2);  // unsigned sample data
  b.Text("SCRM", 4);
  b.U8(Clamp(s.global_volume / 2, 0, 64));
  b.U8(s.speed);
  b.U8(s.tempo);
  b.U8(s.s3m.master);
  b.U8(0);
  const bool pans = !s.channel_pan.empty();
  b.U8(pans ? 0xFC : 0);  // channel pans follow the pointers, or left and right by the settings
  b.PadTo(0x40);
  // Channels alternate left (0..7) and right (8..15); the rest are off.
  for (int c = 0; c < 32; ++c) b.U8(c < s.channels ? (c % 2 ? 8 : 0) + c / 2 : 255);
  for (int o : s.orders) b.U8(o);
  b.U8(255);
  const size_t pointers = b.Size();
  b.Zeros(2 * (smps + pats));
  if (pans) {
    for (int c = 0; c < 32; ++c) {
      const int pan = c < static_cast<int>(s.channel_pan.size()) ? s.channel_pan[c] : 32;
      b.U8(c < s.channels ? 0x20 | Clamp(pan * 15 / 64, 0, 15) : 0);
    }
  }
  b.Align(16);

  std::vector<size_t> data_at(smps);
  for (int i = 0; i < smps; ++i) {
    const Instrument& in = s.instruments[i];
    const Sample& smp = in.sample;
    b.Put16(pointers + 2 * i, Paragraph(b.Size()));
    const size_t header = b.Size();
    b.U8(1);  // a sampled instrument
    b.Text("", 12);
    data_at[i] = b.Size();
    b.Zeros(3);  // data paragraph, patched below
    b.U32(static_cast<uint32_t>(smp.data.size()));
    b.U32(smp.loop_length ? smp.loop_start : 0);
    b.U32(smp.loop_length ? smp.loop_start + smp.loop_length : 0);
    b.U8(Clamp(smp.volume, 0, 64));
    b.U8(0);
    b.U8(0);  // not packed
    b.U8(smp.loop_length ? 1 : 0);
    b.U32(static_cast<uint32_t>(std::lround(smp.base_rate)));
    b.U32(0);
    b.U16(s.s3m.gus_address);
    b.PadTo(header + 0x30);
    b.Text(in.name, 28);
    b.Text("SCRS", 4);
  }
  for (int p = 0; p < pats; ++p) {
    const Pattern& pat = s.patterns[p];
    b.Align(16);
    b.Put16(pointers + 2 * (smps + p), Paragraph(b.Size()));
    const size_t length_at = b.Size();
    b.U16(0);
    for (int row = 0; row < 64; ++row) {
      for (int ch = 0; ch < s.channels && row < pat.rows; ++ch) {
        const Cell& c = pat.cells[row * s.channels + ch];
        const int command = LetterEffect(c);
        const bool note = c.note != kNoNote || c.instrument;
        const int what = ch | (note ? 0x20 : 0) | (c.volume >= 0 ? 0x40 : 0) | (command ? 0x80 : 0);
        if (what == ch) continue;
        b.U8(what);
        if (note) {
          b.U8(S3mNote(c.note));
          b.U8(c.instrument);
        }
        if (c.volume >= 0) b.U8(Clamp(c.volume, 0, 64));
        if (command) {
          b.U8(command);
          b.U8(c.param);
        }
      }
      b.U8(0);  // end of row
    }
    b.Put16(length_at, static_cast<int>(b.Size() - length_at));
  }
  for (int i = 0; i < smps; ++i) {
    b.Align(16);
    const size_t para = Paragraph(b.Size());
    b.Put16(data_at[i] + 1, static_cast<int>(para & 0xFFFF));
    for (int8_t v : s.instruments[i].sample.data) b.U8(static_cast<uint8_t>(v) ^ 0x80);
  }
  return b.Take();
}

}  // namespace modwriter
