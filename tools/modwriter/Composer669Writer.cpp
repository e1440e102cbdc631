// The .669 writer: Composer 669's layout (header with the song message, 128 orders, speeds
// and break rows per pattern, 25-byte sample headers, 64-row patterns of eight channels and
// three-byte cells, unsigned sample data).
#include <algorithm>

#include "tools/modwriter/Bytes.h"

namespace modwriter {

namespace {

constexpr int kChannels = 8;

// Commands 0..5 (and UNIS 669's 6 and 7) with a nibble of parameter; 0xFF = none.
int Command669(const Cell& c) {
  const int command = EffectCode(c, Numbering::k669);
  return command < 0 ? 0xFF : (command & 15) << 4 | (c.param & 15);
}

}  // namespace

std::vector<uint8_t> Write669(const Song& s) {
  Bytes b;
  b.Text(s.composer669.magic, 2);
  std::string message = s.title;
  message.resize(108, ' ');
  b.Text(message, 108);
  b.U8(static_cast<int>(s.instruments.size()));
  b.U8(static_cast<int>(s.patterns.size()));
  b.U8(0);  // the song loops to its first order
  for (int i = 0; i < 128; ++i) b.U8(i < static_cast<int>(s.orders.size()) ? s.orders[i] : 0xFF);
  for (int i = 0; i < 128; ++i) b.U8(i < static_cast<int>(s.patterns.size()) ? s.speed : 4);
  for (int i = 0; i < 128; ++i)
    b.U8(i < static_cast<int>(s.patterns.size()) ? Clamp(s.patterns[i].rows, 1, 64) - 1 : 63);
  for (const Instrument& in : s.instruments) {
    const Sample& smp = in.sample;
    b.Text(in.name, 13);
    b.U32(static_cast<uint32_t>(smp.data.size()));
    b.U32(smp.loop_length ? smp.loop_start : 0);
    b.U32(smp.loop_length ? smp.loop_start + smp.loop_length : 0xFFFFF);  // past the end: none
  }
  for (const Pattern& p : s.patterns) {
    for (int row = 0; row < 64; ++row) {
      for (int ch = 0; ch < kChannels; ++ch) {
        const bool there = row < p.rows && ch < s.channels;
        const Cell c = there ? p.cells[row * s.channels + ch] : Cell{};
        const int volume = c.volume >= 0 ? Clamp(c.volume, 0, 64) * 15 / 64 : 15;
        if (c.note >= 0 && c.instrument) {  // note 24 plays the sample at its rate
          const int note = Clamp(c.note - 24, 0, 63), sample = c.instrument - 1;
          b.U8(note << 2 | (sample >> 4 & 3));
          b.U8((sample & 15) << 4 | volume);
        } else if (c.volume >= 0) {
          b.U8(0xFE);
          b.U8(volume);
        } else {
          b.U8(0xFF);
          b.U8(0);
        }
        b.U8(Command669(c));
      }
    }
  }
  for (const Instrument& in : s.instruments)
    for (int8_t v : in.sample.data) b.U8(static_cast<uint8_t>(v) ^ 0x80);
  return b.Take();
}

}  // namespace modwriter
