// The .stm writer: Scream Tracker 2.21's layout (header, 31 sample headers of 32 bytes, 128
// orders, 64-row patterns of four channels and four-byte cells, sample data on 16-byte
// boundaries).
#include <algorithm>
#include <cmath>

#include "tools/modwriter/Bytes.h"

namespace modwriter {

namespace {

constexpr int kChannels = 4;
constexpr int kNoVolume = 65;

// Octave in the high nibble from two octaves below middle C, semitone in the low one.
int StmNote(int note) {
  if (note == kNoteOff || note == kNoteCut) return 0xFE;
  if (note < 0) return 0xFF;
  note = Clamp(note, 24, 24 + 5 * 12 - 1) - 24;
  return (note / 12) << 4 | note % 12;
}

}  // namespace

std::vector<uint8_t> WriteStm(const Song& s) {
  Bytes b;
  b.Text(FitTitle(s.title, 20), 20);
  b.Text("!Scream!", 8);
  b.U8(0x1A);
  b.U8(2);  // a module
  b.U8(2);  // version 2.21
  b.U8(21);
  b.U8(Clamp(s.speed, 1, 15) << 4);
  b.U8(static_cast<int>(s.patterns.size()));
  b.U8(Clamp(s.global_volume / 2, 0, 64));
  b.Zeros(13);
  std::vector<size_t> data_at;
  for (int i = 0; i < 31; ++i) {
    if (i >= static_cast<int>(s.instruments.size())) {
      b.Zeros(32);
      continue;
    }
    const Instrument& in = s.instruments[i];
    const Sample& smp = in.sample;
    b.Text(in.name, 12);
    b.U8(0);
    b.U8(0);
    data_at.push_back(b.Size());
    b.U16(0);  // data paragraph, patched below
    b.U16(static_cast<int>(smp.data.size()));
    b.U16(smp.loop_length ? static_cast<int>(smp.loop_start) : 0);
    b.U16(smp.loop_length ? static_cast<int>(smp.loop_start + smp.loop_length) : 0xFFFF);
    b.U8(Clamp(smp.volume, 0, 64));
    b.U8(0);
    b.U16(Clamp(static_cast<int>(std::lround(smp.base_rate)), 0, 0xFFFF));
    b.Zeros(6);
  }
  for (int i = 0; i < 128; ++i) b.U8(i < static_cast<int>(s.orders.size()) ? s.orders[i] : 99);
  for (const Pattern& p : s.patterns) {
    for (int row = 0; row < 64; ++row) {
      for (int ch = 0; ch < kChannels; ++ch) {
        const bool there = row < p.rows && ch < s.channels;
        const Cell c = there ? p.cells[row * s.channels + ch] : Cell{};
        const int volume = c.volume >= 0 ? Clamp(c.volume, 0, 64) : kNoVolume;
        b.U8(StmNote(c.note));
        b.U8((c.instrument & 31) << 3 | (volume & 7));
        b.U8((volume >> 3) << 4 | (LetterEffect(c) & 15));
        b.U8(c.param);
      }
    }
  }
  for (size_t i = 0; i < data_at.size(); ++i) {
    b.Align(16);
    b.Put16(data_at[i], static_cast<int>(b.Size() / 16));
    for (int8_t v : s.instruments[i].sample.data) b.U8(static_cast<uint8_t>(v));
  }
  return b.Take();
}

}  // namespace modwriter
