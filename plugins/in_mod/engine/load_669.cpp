// Composer 669 and UNIS 669 modules: eight channels, 64-row patterns that end at a per-pattern
// break row and start at a per-pattern speed, 8-bit unsigned samples. Replayed with the MOD
// rules; the pattern's speed goes into a ninth, silent control channel so it never displaces
// a note's own command.
#include <algorithm>

#include "plugins/in_mod/engine/loader.h"

namespace inmod {
namespace {

constexpr int kChannels = 8;
constexpr size_t kSampleHeader = 25;
constexpr size_t kPatternBytes = 64 * kChannels * 3;

void Convert669Effect(int cmd, int val, Cell* c) {
  c->param = static_cast<uint8_t>(val);
  switch (cmd) {
    case 0: c->fx = kFxPortaUp; break;
    case 1: c->fx = kFxPortaDown; break;
    case 2: c->fx = kFxTonePorta; break;
    case 3: c->fx = kFxExtended; c->param = static_cast<uint8_t>(0x10 | val); break;  // one small step up
    case 4: c->fx = kFxVibrato; break;  // depth x; the sequencer has the tracker's own form
    case 5: if (val) c->fx = kFxSpeed; break;
    case 6:  // UNIS 669 balance: 0 left .. 15 right
      c->fx = kFxPan; c->param = static_cast<uint8_t>(std::min(255, val * 17)); break;
    case 7: if (val) { c->fx = kFxExtended; c->param = static_cast<uint8_t>(0x90 | val); } break;
    default: break;
  }
  if (c->fx == kFxNone) c->param = 0;
}

}  // namespace

bool Load669(const uint8_t* data, size_t size, Song* song, std::string* why) {
  *song = Song();  // whatever the outcome, nothing of an earlier song stays
  constexpr size_t kHeader = 0x1F1;
  if (size < kHeader) return false;
  bool unis = data[0] == 'J' && data[1] == 'N';
  if (!unis && !(data[0] == 'i' && data[1] == 'f')) return false;
  int n_smp = data[0x6E], n_pat = data[0x6F], restart = data[0x70];
  if (n_smp > 64 || n_pat == 0 || n_pat > 128 || restart >= 128) return false;
  for (int i = 0; i < 128; ++i) {
    uint8_t o = data[0x71 + i];
    if (o != 0xFF && o != 0xFE && o >= n_pat) return false;
    if (data[0xF1 + i] > 15 || data[0x171 + i] > 63) return false;
  }
  if (kHeader + kSampleHeader * n_smp > size) return false;

  *song = Song();
  Song& s = *song;
  s.format = Format::kMod;
  s.file_format = Format::k669;
  s.play = ModBehaviour();
  s.play.exact_note_rates = true;
  s.play.hz_pitch_effects = true;
  Reader r(data, size);
  r.Seek(2);
  s.title = r.Text(36);  // the first line of the message names the song
  s.channels = kChannels + 1;
  s.initial_speed = 4;
  s.initial_tempo = 78;  // the tracker's 32 Hz tick, in the model's tempo units
  for (int i = 0; i < 128; ++i) {
    uint8_t o = data[0x71 + i];
    if (o == 0xFF) break;
    s.orders.push_back(o == 0xFE ? 0xFFFE : o);
  }
  if (s.orders.empty()) { *song = Song(); return false; }
  s.restart = restart < static_cast<int>(s.orders.size()) ? restart : 0;

  r.Seek(kHeader);
  s.samples.resize(n_smp);
  std::vector<uint32_t> lengths(n_smp);
  for (int i = 0; i < n_smp; ++i) {
    Sample& x = s.samples[i];
    x.name = r.Text(13);
    lengths[i] = r.U32();
    uint32_t ls = r.U32(), le = r.U32();
    x.loop = le < 0xFFFFF && le > ls;
    x.loop_start = ls;
    x.loop_end = le;
    x.c5speed = 8363;
  }
  size_t whole = r.Left() / kPatternBytes;
  int patterns = static_cast<int>(std::min<size_t>(n_pat, whole));
  s.patterns.resize(patterns);
  for (int p = 0; p < patterns; ++p) {
    Pattern& pat = s.patterns[p];
    pat.rows = data[0x171 + p] + 1;
    pat.channels = s.channels;
    pat.cells.assign(static_cast<size_t>(pat.rows) * pat.channels, Cell());
    const uint8_t* src = r.Ptr();
    // Slides and vibrato go on row after row until the channel gets a new note or command.
    Cell held[kChannels];
    for (int row = 0; row < pat.rows; ++row) {
      for (int ch = 0; ch < kChannels; ++ch) {
        const uint8_t* b = src + (row * kChannels + ch) * 3;
        Cell& c = pat.At(row, ch);
        if (b[0] < 0xFE) {
          c.note = static_cast<uint8_t>((b[0] >> 2) + 25);  // note 24 plays at the sample's rate
          c.instr = static_cast<uint8_t>((((b[0] & 3) << 4) | (b[1] >> 4)) + 1);
          if (c.instr > n_smp) c.instr = 0;
        }
        if (b[0] < 0xFF) {
          c.volcmd = kVcVolume;
          c.volval = static_cast<uint8_t>(((b[1] & 15) * 64 + 7) / 15);
        }
        if (b[0] < 0xFE) held[ch] = Cell();
        if (b[2] != 0xFF) {
          Convert669Effect(b[2] >> 4, b[2] & 15, &c);
          bool lasting = c.fx == kFxPortaUp || c.fx == kFxPortaDown || c.fx == kFxTonePorta ||
                         c.fx == kFxVibrato;
          held[ch] = lasting ? c : Cell();
        } else if (held[ch].fx != kFxNone) {
          c.fx = held[ch].fx;
          c.param = held[ch].param;
        }
      }
    }
    Cell& ctl = pat.At(0, kChannels);
    ctl.fx = kFxSpeed;
    ctl.param = static_cast<uint8_t>(std::max<int>(1, data[0xF1 + p]));
    r.Skip(kPatternBytes);
  }
  for (auto& o : s.orders)
    if (o < 0xFFFE && o >= s.patterns.size()) o = 0xFFFE;

  for (int i = 0; i < n_smp; ++i) {
    Sample& x = s.samples[i];
    ReadPcm8(r, std::min<size_t>(lengths[i], Song::kMaxSampleFrames), false, false, &x.data);
    FixLoops(&x);
  }
  for (int c = 0; c < 64; ++c) {
    s.chan_pan[c] = (c & 1) ? 0xD0 : 0x30;  // left, right, left ..., nearer the sides than MOD
    s.chan_vol[c] = 64;
  }
  s.mix_volume = 48;  // the level of the formats that store none; MOD alone mixes louder
  return true;
}

}  // namespace inmod
