// ScreamTracker 1.x/2.x modules (STM): four channels, 31 samples, 64-row patterns of
// four-byte cells. Replayed with the ScreamTracker 3 rules of the sequencer, whose effects
// are a superset of these. The tracker keeps no effect memory (a zero parameter does
// nothing), its pattern break goes to the next pattern's row 0..15 (a parameter of 16 or more
// starts it at its first row), and its position jump only picks the order that follows the
// current pattern: the loader moves that jump to a fifth, silent control channel on the row
// where the pattern ends.
#include <algorithm>
#include <cctype>

#include "plugins/in_mod/engine/loader.h"

namespace inmod {
namespace {

constexpr size_t kHeaderSize = 48 + 31 * 32;  // title, ids, speed ... and the sample headers
constexpr size_t kOrderCount = 128;
constexpr size_t kPatternBytes = 64 * 4 * 4;

// The tempo byte: ticks per row in the high nibble and a slowdown in the low one. Files before
// version 2.21 store it as a decimal number, tens and units, which the tracker shifts into the
// two nibbles of one byte (so 96 is 0x96, and 200 wraps to 0x40).
int TempoFromByte(int b, int version_minor) {
  return version_minor < 21 ? (((b / 10) << 4) + b % 10) & 0xFF : b;
}

// Letters A..J of the tracker, by number 1..10.
void ConvertStmEffect(int cmd, int prm, int version_minor, Cell* c) {
  c->fx = kFxNone;
  c->param = static_cast<uint8_t>(prm);
  switch (cmd) {
    case 1:  // A: tempo, speed 0 counting as 1; the sequencer reads the whole byte for STM
      if (prm) { c->fx = kFxSpeed; c->param = static_cast<uint8_t>(TempoFromByte(prm, version_minor)); }
      break;
    case 2: c->fx = kFxJump; break;
    case 3: c->fx = kFxBreak; c->param = static_cast<uint8_t>(prm < 16 ? prm : 0); break;
    case 4:  // D: slide down by y or else up by x, every tick but the first; no fine forms
      if (prm & 0x0F) prm &= 0x0F;
      if (prm) { c->fx = kFxVolSlide; c->param = static_cast<uint8_t>(prm); }
      break;
    // E/F: the sequencer's S3M forms read E0-FF as fine slides, which this tracker does not have.
    case 5: if (prm) { c->fx = kFxPortaDown; c->param = static_cast<uint8_t>(std::min(prm, 0xDF)); } break;
    case 6: if (prm) { c->fx = kFxPortaUp; c->param = static_cast<uint8_t>(std::min(prm, 0xDF)); } break;
    case 7: c->fx = kFxTonePorta; break;
    case 8: c->fx = kFxVibrato; break;
    case 9: c->fx = kFxTremor; break;
    case 10: c->fx = kFxArpeggio; break;
    default: break;
  }
  if (prm == 0 && c->fx != kFxBreak) c->fx = kFxNone;  // no memory to recall
  if (c->fx == kFxNone) c->param = 0;
}

}  // namespace

bool LoadStm(const uint8_t* data, size_t size, Song* song, std::string* why) {
  *song = Song();  // whatever the outcome, nothing of an earlier song stays
  if (size < kHeaderSize + kOrderCount) return false;
  Reader r(data, size);
  // The tracker name is free text in practice; require printable ASCII and a module file.
  for (int i = 20; i < 28; ++i)
    if (data[i] < 32 || data[i] > 126) return false;
  if (data[28] != 0x1A && data[28] != 0x02) return false;
  if (data[29] != 2 || data[30] != 2) return false;
  int minor = data[31];
  int n_pat = data[33];
  if (n_pat > 64) return Refuse(why, "STM: more than 64 patterns");

  *song = Song();
  Song& s = *song;
  s.format = Format::kS3m;
  s.file_format = Format::kStm;
  s.play = S3mBehaviour();
  s.play.porta_up_holds_at_top = true;
  s.play.speed_byte_sets_tempo = true;
  s.play.st2_tick_timing = true;
  s.title = r.Text(20);
  constexpr int kControl = 4;
  s.channels = kControl + 1;
  // A zero tempo byte is the default speed 6 at full rate; a zero speed nibble keeps speed 6.
  int tempo = data[32] ? TempoFromByte(data[32], minor) : 0x60;
  s.initial_speed = (tempo >> 4) ? (tempo >> 4) : 6;
  s.initial_tempo = tempo;
  s.global_volume = std::min<int>(data[34], 64) * 2;
  s.mix_volume = 48;
  for (int c = 0; c < 64; ++c) {
    s.chan_pan[c] = (c & 1) ? 0x40 : 0xC0;  // the first channel on the right
    s.chan_vol[c] = 64;
  }

  r.Seek(48);
  s.samples.resize(31);
  std::vector<uint32_t> offsets(31), lengths(31);
  for (int i = 0; i < 31; ++i) {
    Sample& x = s.samples[i];
    x.name = r.Text(12);
    r.Skip(2);
    offsets[i] = r.U16() * 16u;
    lengths[i] = r.U16();
    uint32_t ls = r.U16(), le = r.U16();
    x.volume = std::min<int>(r.U8(), 64);
    r.U8();
    x.c5speed = r.U16();
    if (x.c5speed == 0) x.c5speed = 8363;
    r.Skip(6);
    x.loop = le != 0xFFFF && le > ls;
    x.loop_start = ls;
    x.loop_end = le;
  }
  r.Seek(kHeaderSize);
  for (size_t i = 0; i < kOrderCount; ++i) {
    uint8_t o = r.U8();
    if (o >= 99) break;  // 99 (and anything past the pattern range of the tracker) ends the list
    s.orders.push_back(o);
  }
  if (r.Bad() || s.orders.empty()) { *song = Song(); return Refuse(why, "STM: the file is cut short or has no orders"); }

  // Patterns: as many as the file holds, the last one perhaps cut short (its missing cells
  // stay empty); orders past them become skips below.
  r.Seek(kHeaderSize + kOrderCount);
  size_t held = (size - r.Pos() + kPatternBytes - 1) / kPatternBytes;
  n_pat = static_cast<int>(std::min<size_t>(n_pat, held));
  s.patterns.resize(n_pat);
  for (int p = 0; p < n_pat; ++p) {
    Pattern& pat = s.patterns[p];
    pat.rows = 64;
    pat.channels = s.channels;
    pat.cells.assign(64 * static_cast<size_t>(s.channels), Cell());
    for (int row = 0; row < 64; ++row) {
      for (int ch = 0; ch < 4 && r.Has(4); ++ch) {
        uint8_t b0 = r.U8(), b1 = r.U8(), b2 = r.U8(), b3 = r.U8();
        Cell& c = pat.At(row, ch);
        if (b0 == 0xFE) c.note = kNoteCut;
        else if (b0 < 0xFB && (b0 >> 4) <= 7 && (b0 & 15) < 12)
          c.note = static_cast<uint8_t>(((b0 >> 4) + 2) * 12 + (b0 & 15) + 1);
        // 0xFB..0xFD mark cells with nothing else in them; after 0xFE (cut) and 0xFF (no
        // note) the instrument, volume and command bytes still count.
        if (b0 >= 0xFB && b0 <= 0xFD) continue;
        c.instr = static_cast<uint8_t>(b1 >> 3);
        int vol = (b1 & 7) | ((b2 & 0xF0) >> 1);
        if (vol <= 64) { c.volcmd = kVcVolume; c.volval = static_cast<uint8_t>(vol); }
        ConvertStmEffect(b2 & 15, b3, minor, &c);
      }
    }
    // Position jumps take effect where the pattern ends: its first break at or after them,
    // else its last row. The last jump before that point wins.
    for (int row = 0; row < 64; ++row) {
      for (int ch = 0; ch < kControl; ++ch) {
        Cell& c = pat.At(row, ch);
        if (c.fx != kFxJump) continue;
        // The tracker reads a row's channels in turn: a break in an earlier channel ends the
        // pattern before the jump is seen, and the jump is lost.
        bool lost = false;
        for (int b = 0; b < ch; ++b) lost |= pat.At(row, b).fx == kFxBreak;
        int at = -1;
        for (int k = row; k < 64 && at < 0; ++k)
          for (int b = k == row ? ch + 1 : 0; b < kControl; ++b)
            if (pat.At(k, b).fx == kFxBreak) { at = k; break; }
        if (!lost) {
          Cell& ctl = pat.At(at < 0 ? 63 : at, kControl);
          ctl.fx = kFxJump;
          ctl.param = c.param;
        }
        c.fx = kFxNone;
        c.param = 0;
      }
    }
  }
  for (auto& o : s.orders)
    if (o >= s.patterns.size()) o = 0xFFFE;

  for (int i = 0; i < 31; ++i) {
    Sample& x = s.samples[i];
    if (lengths[i] == 0 || offsets[i] == 0 || offsets[i] >= size) { x.loop = false; FixLoops(&x); continue; }
    r.Seek(offsets[i]);
    ReadPcm8(r, lengths[i], true, false, &x.data);
    FixLoops(&x);
  }
  return true;
}

}  // namespace inmod
