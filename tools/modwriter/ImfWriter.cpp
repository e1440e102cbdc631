// The .imf writer: Imago Orpheus 1.0's layout (header, 32 channel records, 256 orders, packed
// patterns, then each instrument's 384-byte header followed by its sample's 64-byte header
// and data).
#include <algorithm>
#include <cmath>

#include "tools/modwriter/Bytes.h"

namespace modwriter {

namespace {

// Octave in the high nibble from one octave above C-0, semitone in the low one; 0xA0 = off.
int ImfNote(int note) {
  if (note == kNoteOff || note == kNoteCut) return 0xA0;
  if (note < 0) return 0xFF;
  note = Clamp(note, 12, 12 + 9 * 12 - 1) - 12;
  return (note / 12) << 4 | note % 12;
}

// Sixteen nodes (tick, value) at `nodes`; count, sustain point, loop points and flags at `info`.
void PutEnvelope(std::vector<uint8_t>& h, size_t nodes, size_t info, const Envelope& e,
                 int offset) {
  const int points = std::min<int>(16, static_cast<int>(e.points.size()));
  auto put16 = [&h](size_t at, int v) {
    h[at] = static_cast<uint8_t>(v);
    h[at + 1] = static_cast<uint8_t>(v >> 8);
  };
  for (int i = 0; i < points; ++i) {
    put16(nodes + 4 * i, e.points[i].tick);
    put16(nodes + 4 * i + 2, Clamp(e.points[i].value + offset, 0, 64));
  }
  if (points < 2) return;
  const uint8_t fields[5] = {
      static_cast<uint8_t>(points), static_cast<uint8_t>(std::max(e.sustain, 0)),
      static_cast<uint8_t>(std::max(e.loop_start, 0)),
      static_cast<uint8_t>(std::max(e.loop_end, 0)),
      static_cast<uint8_t>(1 | (e.sustain >= 0 ? 2 : 0) | (e.loop_start >= 0 ? 4 : 0))};
  std::copy(fields, fields + 5, h.begin() + static_cast<std::ptrdiff_t>(info));
}

}  // namespace

std::vector<uint8_t> WriteImf(const Song& s) {
  Bytes b;
  b.Text(FitTitle(s.title, 31), 32);
  b.U16(static_cast<int>(s.orders.size()));
  b.U16(static_cast<int>(s.patterns.size()));
  b.U16(static_cast<int>(s.instruments.size()));
  b.U16(s.linear ? 1 : 0);
  b.Zeros(8);
  b.U8(s.speed);
  b.U8(s.tempo);
  b.U8(Clamp(s.global_volume / 2, 0, 64));
  b.U8(Clamp(s.mix_volume, 4, 127));
  b.Zeros(8);
  b.Text("IM10", 4);
  for (int c = 0; c < 32; ++c) {  // name, chorus, reverb, pan, state (0 on, 2 off)
    const int pan =
        c < static_cast<int>(s.channel_pan.size()) ? s.channel_pan[c] : (c % 2 ? 48 : 16);
    b.Zeros(14);
    b.U8(Clamp(pan * 255 / 64, 0, 255));
    b.U8(c < s.channels ? 0 : 2);
  }
  for (int i = 0; i < 256; ++i) b.U8(i < static_cast<int>(s.orders.size()) ? s.orders[i] : 0xFF);
  for (const Pattern& p : s.patterns) {
    const size_t start = b.Size();
    b.U16(0);
    b.U16(p.rows);
    for (int row = 0; row < p.rows; ++row) {
      for (int ch = 0; ch < s.channels; ++ch) {
        const Cell& c = p.cells[row * s.channels + ch];
        // Two effect columns: the cell's effect, then its volume as the set-volume command.
        int effects[2][2], n = 0;
        if (EffectCode(c, Numbering::kImf) > 0) {
          effects[n][0] = EffectCode(c, Numbering::kImf);
          effects[n++][1] = c.param;
        }
        if (c.volume >= 0) {
          effects[n][0] = 0x0C;
          effects[n++][1] = Clamp(c.volume, 0, 64);
        }
        const bool note = c.note != kNoNote || c.instrument;
        if (!note && !n) continue;
        b.U8(ch | (note ? 0x20 : 0) | (n == 2 ? 0xC0 : n ? 0x40 : 0));
        if (note) {
          b.U8(ImfNote(c.note));
          b.U8(c.instrument);
        }
        for (int k = 0; k < n; ++k) {
          b.U8(effects[k][0]);
          b.U8(effects[k][1]);
        }
      }
      b.U8(0);  // end of row
    }
    b.Put16(start, static_cast<int>(b.Size() - start));
  }
  for (const Instrument& in : s.instruments) {
    std::vector<uint8_t> h(384, 0);  // every note on the instrument's one sample
    std::copy_n(in.name.begin(), std::min<size_t>(in.name.size(), 31), h.begin());
    PutEnvelope(h, 160, 352, in.envelope, 0);
    PutEnvelope(h, 224, 360, in.pan_envelope, 0);
    PutEnvelope(h, 288, 368, in.it.pitch_envelope, 32);
    const int fade = Clamp(in.fadeout * 32, 0, 0xFFFF);
    h[376] = static_cast<uint8_t>(fade);
    h[377] = static_cast<uint8_t>(fade >> 8);
    h[378] = 1;  // one sample
    std::copy_n("II10", 4, h.begin() + 380);
    b.Append(h);

    const Sample& smp = in.sample;
    const bool wide = !smp.data16.empty();
    const uint32_t unit = wide ? 2 : 1;
    const size_t header = b.Size();
    b.Text(in.name, 13);
    b.Zeros(3);
    b.U32(static_cast<uint32_t>(smp.Frames()) * unit);
    b.U32(smp.loop_length ? smp.loop_start * unit : 0);
    b.U32(smp.loop_length ? (smp.loop_start + smp.loop_length) * unit : 0);
    b.U32(static_cast<uint32_t>(std::lround(smp.base_rate)));
    b.U8(Clamp(smp.volume, 0, 64));
    b.U8(smp.pan >= 0 ? Clamp(smp.pan * 255 / 64, 0, 255) : 128);
    b.PadTo(header + 48);
    b.U8((smp.loop_length ? 1 : 0) | (smp.loop_length && smp.ping_pong ? 2 : 0) | (wide ? 4 : 0) |
         (smp.pan >= 0 ? 8 : 0));
    b.PadTo(header + 60);
    b.Text("IS10", 4);
    if (wide) {
      for (int16_t v : smp.data16) b.U16(static_cast<uint16_t>(v));
    } else {
      for (int8_t v : smp.data) b.U8(static_cast<uint8_t>(v));
    }
  }
  return b.Take();
}

}  // namespace modwriter
