// The .okt writer: Oktalyzer's big-endian chunks (CMOD, SAMP, SPEE, SLEN, PLEN, PATT, then a
// PBOD per pattern and an SBOD per sample). Four hardware channels; channels beyond four split
// the first ones into two voices each.
#include <algorithm>

#include "tools/modwriter/Bytes.h"

namespace modwriter {

namespace {

// Oktalyzer's commands; its volume command 31 also slides (0x40 + y down, 0x50 + x up, every
// tick) and takes a volume without an effect.
void OktEffect(const Cell& c, int* command, int* param) {
  *command = EffectCode(c, Numbering::kOkt);
  *param = c.param;
  if (c.command < 0 && c.fx == Fx::VolumeSlide) {
    *command = 31;
    *param = c.param & 0xF0 ? 0x50 | c.param >> 4 : 0x40 | (c.param & 15);
  } else if (*command < 0) {
    *command = c.volume >= 0 ? 31 : 0;
    *param = c.volume >= 0 ? Clamp(c.volume, 0, 64) : 0;
  }
}

}  // namespace

std::vector<uint8_t> WriteOkt(const Song& s) {
  const int channels = Clamp(s.channels, 4, 8);
  Bytes b;
  b.Text("OKTASONG", 8);
  const size_t cmod_at = b.OpenChunk("CMOD");
  for (int v = 0; v < 4; ++v) b.U16BE(v < channels - 4 ? 1 : 0);
  b.CloseChunk(cmod_at, true);
  const size_t samp_at = b.OpenChunk("SAMP");
  for (const Instrument& in : s.instruments) {
    const Sample& smp = in.sample;
    b.Text(in.name, 20);
    b.U32BE(static_cast<uint32_t>(smp.data.size()));
    b.U16BE(static_cast<int>(smp.loop_length ? smp.loop_start / 2 : 0));  // words
    b.U16BE(static_cast<int>(smp.loop_length / 2));
    b.U8(0);
    b.U8(Clamp(smp.volume, 0, 64));
    b.U16BE(1);  // 8-bit data
  }
  b.CloseChunk(samp_at, true);
  const size_t spee_at = b.OpenChunk("SPEE");
  b.U16BE(s.speed);
  b.CloseChunk(spee_at, true);
  const size_t slen_at = b.OpenChunk("SLEN");
  b.U16BE(static_cast<int>(s.patterns.size()));
  b.CloseChunk(slen_at, true);
  const size_t plen_at = b.OpenChunk("PLEN");
  b.U16BE(static_cast<int>(s.orders.size()));
  b.CloseChunk(plen_at, true);
  const size_t patt_at = b.OpenChunk("PATT");
  for (int i = 0; i < 128; ++i) b.U8(i < static_cast<int>(s.orders.size()) ? s.orders[i] : 0);
  b.CloseChunk(patt_at, true);
  for (const Pattern& p : s.patterns) {
    const size_t pbod_at = b.OpenChunk("PBOD");
    b.U16BE(p.rows);
    for (int row = 0; row < p.rows; ++row) {
      for (int ch = 0; ch < channels; ++ch) {
        const Cell c = ch < s.channels ? p.cells[row * s.channels + ch] : Cell{};
        const bool note = c.note >= 0 && c.instrument;
        int command, param;
        OktEffect(c, &command, &param);
        b.U8(note ? Clamp(c.note - 35, 1, 36) : 0);  // 13: middle C
        b.U8(note ? c.instrument - 1 : 0);
        b.U8(command);
        b.U8(param);
      }
    }
    b.CloseChunk(pbod_at, true);
  }
  for (const Instrument& in : s.instruments) {
    if (in.sample.data.empty()) continue;
    const size_t sbod_at = b.OpenChunk("SBOD");
    for (int8_t v : in.sample.data) b.U8(static_cast<uint8_t>(v));
    b.CloseChunk(sbod_at, true);
  }
  return b.Take();
}

}  // namespace modwriter
