// The .mod writer: ProTracker's layout (31 sample headers, or 15 without a signature, the order
// list, 64-row patterns of four-byte cells, 8-bit sample data). Lengths in the sample headers
// are in words of two samples, big-endian.
#include <algorithm>

#include "tools/modwriter/Bytes.h"
#include "tools/modwriter/Song.h"

namespace modwriter {

namespace {

// ProTracker's periods of finetune 0 for its three octaves; kMiddleC is the middle one's C.
constexpr int kPeriods[36] = {856, 808, 762, 720, 678, 640, 604, 570, 538, 508, 480, 453,
                              428, 404, 381, 360, 339, 320, 302, 285, 269, 254, 240, 226,
                              214, 202, 190, 180, 170, 160, 151, 143, 135, 127, 120, 113};
constexpr int kFirstNote = kMiddleC - 12;

int Period(const Cell& c) {
  if (c.period) return c.period;
  if (c.note < 0) return 0;
  return kPeriods[Clamp(c.note - kFirstNote, 0, 35)];
}

// A volume without an effect becomes ProTracker's set-volume command.
void Effect(const Cell& c, int* command, int* param) {
  *command = NumberedEffect(c);
  *param = c.param;
  if (*command >= 0) return;
  *command = c.volume >= 0 ? 0xC : 0;
  *param = c.volume >= 0 ? Clamp(c.volume, 0, 64) : 0;
}

}  // namespace

std::vector<uint8_t> WriteMod(const Song& s) {
  const int slots = s.mod.signature.empty() ? 15 : 31;
  Bytes b;
  b.Text(s.title, 20);
  for (int i = 0; i < slots; ++i) {
    const bool used = i < static_cast<int>(s.instruments.size());
    const Instrument none;
    const Instrument& in = used ? s.instruments[i] : none;
    const Sample& smp = in.sample;
    b.Text(in.name, 22);
    b.U16BE(static_cast<int>(smp.data.size() / 2));
    b.U8((smp.finetune / 16) & 15);
    b.U8(used ? Clamp(smp.volume, 0, 64) : 0);
    b.U16BE(static_cast<int>(smp.loop_start / 2));
    b.U16BE(std::max(1, static_cast<int>(smp.loop_length / 2)));  // one word: no loop
  }
  b.U8(static_cast<int>(s.orders.size()));
  b.U8(s.mod.tempo_byte);
  int patterns = 0;
  for (int i = 0; i < 128; ++i) {
    const int o = i < static_cast<int>(s.orders.size()) ? s.orders[i] : 0;
    b.U8(o);
    patterns = std::max(patterns, o + 1);
  }
  b.Text(s.mod.signature, s.mod.signature.empty() ? 0 : 4);
  for (int p = 0; p < patterns; ++p) {
    for (int row = 0; row < 64; ++row) {
      for (int ch = 0; ch < s.channels; ++ch) {
        const bool there = p < static_cast<int>(s.patterns.size()) && row < s.patterns[p].rows;
        const Cell c = there ? s.patterns[p].cells[row * s.channels + ch] : Cell{};
        const int period = Period(c);
        int command, param;
        Effect(c, &command, &param);
        b.U8((c.instrument & 0xF0) | ((period >> 8) & 0x0F));
        b.U8(period);
        b.U8(((c.instrument & 15) << 4) | (command & 15));
        b.U8(param);
      }
    }
  }
  for (const Instrument& in : s.instruments)
    for (int8_t v : in.sample.data) b.U8(static_cast<uint8_t>(v));
  return b.Take();
}

}  // namespace modwriter
