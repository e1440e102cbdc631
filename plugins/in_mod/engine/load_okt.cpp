// Oktalyzer modules (OKT): a big-endian chunk file ("OKTASONG") of four Amiga voices, each
// of which may be split into two mixed channels, up to 36 samples and patterns of any row
// count up to 128. Replayed with the MOD rules.
#include <algorithm>

#include "plugins/in_mod/engine/loader.h"

namespace inmod {
namespace {

uint32_t Be32(const uint8_t* p) {
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | p[3];
}
int Be16(const uint8_t* p) { return (p[0] << 8) | p[1]; }

void ConvertOktEffect(int cmd, int prm, Cell* c) {
  c->fx = kFxNone;
  c->param = static_cast<uint8_t>(prm);
  switch (cmd) {
    case 1: c->fx = kFxPortaDown; break;
    case 2: c->fx = kFxPortaUp; break;
    case 10: case 11: case 12: c->fx = prm ? kFxArpeggio : kFxNone; break;  // arpeggio forms
    case 25: c->fx = kFxJump; break;
    case 28: if (prm & 15) { c->fx = kFxSpeed; c->param = static_cast<uint8_t>(prm & 15); } break;
    case 31:  // volume: set, or slides by the second nibble
      if (prm <= 64) { c->fx = kFxVolume; }
      else if (prm <= 0x4F) { c->fx = kFxVolSlide; c->param = static_cast<uint8_t>(prm & 15); }
      else if (prm <= 0x5F) { c->fx = kFxVolSlide; c->param = static_cast<uint8_t>((prm & 15) << 4); }
      else if (prm <= 0x6F) { c->fx = kFxExtended; c->param = static_cast<uint8_t>(0xB0 | (prm & 15)); }
      else if (prm <= 0x7F) { c->fx = kFxExtended; c->param = static_cast<uint8_t>(0xA0 | (prm & 15)); }
      break;
    default: break;  // note slides, filter, release
  }
  if (c->fx == kFxNone) c->param = 0;
}

}  // namespace

bool LoadOkt(const uint8_t* data, size_t size, Song* song, std::string* why) {
  *song = Song();  // whatever the outcome, nothing of an earlier song stays
  if (size < 16 || std::memcmp(data, "OKTASONG", 8) != 0) return false;
  // The header chunks come once each, in this order, before any pattern or sample body.
  static const char* const kHead[] = {"CMOD", "SAMP", "SPEE", "SLEN", "PLEN", "PATT"};
  const uint8_t* head[6] = {};
  uint32_t head_len[6] = {};
  std::vector<std::pair<size_t, uint32_t>> pbod, sbod;
  size_t pos = 8;
  int next_head = 0;
  while (pos + 8 <= size) {
    const uint8_t* id = data + pos;
    uint32_t len = Be32(data + pos + 4);
    size_t body = pos + 8;
    if (len > size - body) break;  // a cut chunk ends the file
    if (next_head < 6) {
      if (std::memcmp(id, kHead[next_head], 4) != 0) return Refuse(why, "OKT: chunks out of order");
      head[next_head] = data + body;
      head_len[next_head] = len;
      ++next_head;
    } else if (std::memcmp(id, "PBOD", 4) == 0) {
      if (!sbod.empty()) return Refuse(why, "OKT: a pattern after the sample data");
      pbod.push_back({body, len});
    } else if (std::memcmp(id, "SBOD", 4) == 0) {
      sbod.push_back({body, len});
    } else {
      break;  // anything after the bodies is not ours
    }
    pos = body + len;
  }
  if (next_head < 6 || head_len[0] != 8 || head_len[1] % 32 != 0 || head_len[2] != 2 ||
      head_len[3] != 2 || head_len[4] != 2 || head_len[5] < 1)
    return Refuse(why, "OKT: unknown or malformed chunk");

  int voices[4];
  int channels = 0;
  for (int v = 0; v < 4; ++v) {
    voices[v] = Be16(head[0] + 2 * v) ? 2 : 1;
    channels += voices[v];
  }
  int n_smp = static_cast<int>(std::min<uint32_t>(head_len[1] / 32, 255));
  int speed = Be16(head[2]);
  int n_pat = Be16(head[3]);
  int n_ord = Be16(head[4]);
  if (n_pat < 1 || n_pat > 256 || n_ord < 1 || static_cast<size_t>(n_ord) > head_len[5]) return Refuse(why, "OKT: pattern or order count out of range");
  if (pbod.size() > static_cast<size_t>(n_pat)) return Refuse(why, "OKT: more pattern bodies than patterns");

  *song = Song();
  Song& s = *song;
  s.format = Format::kMod;
  s.file_format = Format::kOkt;
  s.play = ModBehaviour();
  s.channels = channels;
  s.initial_speed = speed >= 1 && speed <= 255 ? speed : 6;
  s.initial_tempo = 125;
  for (int i = 0; i < n_ord; ++i) s.orders.push_back(head[5][i]);

  s.samples.resize(n_smp);
  std::vector<uint32_t> lengths(n_smp);
  for (int i = 0; i < n_smp; ++i) {
    const uint8_t* h = head[1] + 32 * i;
    Sample& x = s.samples[i];
    x.name.assign(reinterpret_cast<const char*>(h), strnlen(reinterpret_cast<const char*>(h), 20));
    lengths[i] = Be32(h + 20);
    uint32_t rs = Be16(h + 24) * 2u, rl = Be16(h + 26) * 2u;
    x.loop = rl > 2;
    x.loop_start = rs;
    x.loop_end = rs + rl;
    x.volume = std::min(h[29] & 0x7F, 64);
    x.c5speed = 8363;
  }

  s.patterns.resize(n_pat);
  for (int p = 0; p < n_pat; ++p) {
    Pattern& pat = s.patterns[p];
    pat.channels = channels;
    pat.rows = 64;
    if (static_cast<size_t>(p) < pbod.size() && pbod[p].second >= 2) {
      const uint8_t* b = data + pbod[p].first;
      int rows = Be16(b);
      size_t avail = (pbod[p].second - 2) / (4u * channels);
      pat.rows = std::clamp<int>(rows, 1, 256);
      pat.cells.assign(static_cast<size_t>(pat.rows) * channels, Cell());
      for (int row = 0; row < pat.rows && static_cast<size_t>(row) < avail; ++row) {
        for (int ch = 0; ch < channels; ++ch) {
          const uint8_t* q = b + 2 + (static_cast<size_t>(row) * channels + ch) * 4;
          Cell& c = pat.At(row, ch);
          if (q[0] >= 1 && q[0] <= 36) {
            c.note = static_cast<uint8_t>(q[0] + 36);
            c.instr = static_cast<uint8_t>(q[1] < n_smp ? q[1] + 1 : 0);
          }
          ConvertOktEffect(q[2], q[3], &c);
        }
      }
    } else {
      pat.cells.assign(static_cast<size_t>(pat.rows) * channels, Cell());
    }
  }
  for (auto& o : s.orders)
    if (o >= s.patterns.size()) o = 0xFFFE;

  // Sample bodies belong, in order, to the samples that have a length.
  size_t next = 0;
  for (int i = 0; i < n_smp && next < sbod.size(); ++i) {
    if (lengths[i] == 0) continue;
    Reader r(data + sbod[next].first, sbod[next].second);
    ReadPcm8(r, std::min<size_t>(lengths[i], Song::kMaxSampleFrames), true, false, &s.samples[i].data);
    ++next;
  }
  for (auto& x : s.samples) FixLoops(&x);

  // Amiga voices left, right, right, left; a split voice's two channels share its side.
  int ch = 0;
  for (int v = 0; v < 4; ++v) {
    int pan = (v == 0 || v == 3) ? 0x40 : 0xC0;
    for (int k = 0; k < voices[v]; ++k, ++ch) {
      s.chan_pan[ch] = pan;
      s.chan_vol[ch] = 64;
    }
  }
  s.mix_volume = 48;  // the level of the formats that store none; MOD alone mixes louder
  return true;
}

}  // namespace inmod
