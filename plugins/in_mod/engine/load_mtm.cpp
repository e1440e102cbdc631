// MultiTracker modules (MTM): up to 32 channels whose patterns are lists of shared 64-row
// tracks, ProTracker effects, 8-bit unsigned (or 16-bit) samples. Replayed with the MOD rules.
#include <algorithm>
#include <cmath>

#include "plugins/in_mod/engine/loader.h"
#include "plugins/in_mod/engine/modfx.h"

namespace inmod {

bool LoadMtm(const uint8_t* data, size_t size, Song* song, std::string* why) {
  *song = Song();  // whatever the outcome, nothing of an earlier song stays
  constexpr size_t kSampleHeader = 37, kTrackBytes = 64 * 3;
  if (size < 66 || std::memcmp(data, "MTM", 3) != 0 || data[3] >= 0x20) return false;
  Reader r(data, size);
  r.Seek(4);
  std::string title = r.Text(20);
  int n_tracks = r.U16();
  int n_pat = r.U8() + 1;
  int n_ord = r.U8() + 1;
  int comment_len = r.U16();
  int n_smp = r.U8();
  r.U8();
  int rows = r.U8();
  int channels = r.U8();
  if (channels < 1 || channels > 32 || rows > 64) return Refuse(why, "MTM: channel count outside 1..32 or more than 64 rows");
  if (rows == 0) rows = 64;
  uint8_t pans[32];
  for (auto& p : pans) p = r.U8();
  // Every table must fit before any allocation that depends on it.
  size_t need = 66 + kSampleHeader * n_smp + 128 + kTrackBytes * n_tracks + 64u * n_pat + comment_len;
  if (need > size) return Refuse(why, "MTM: the file ends before its patterns");

  *song = Song();
  Song& s = *song;
  s.format = Format::kMod;
  s.file_format = Format::kMtm;
  s.play = ModBehaviour();
  s.play.speed_tempo_reset_each_other = true;
  s.title = title;
  s.channels = channels;
  s.samples.resize(n_smp);
  std::vector<uint32_t> bytes(n_smp);
  std::vector<bool> sixteen(n_smp);
  for (int i = 0; i < n_smp; ++i) {
    Sample& x = s.samples[i];
    x.name = r.Text(22);
    bytes[i] = r.U32();
    uint32_t ls = r.U32(), le = r.U32();
    int ft = static_cast<int8_t>(r.U8());
    ft = std::clamp(ft, -8, 7);
    x.finetune = ft;
    x.c5speed = static_cast<int>(std::lround(8363.0 * std::exp2(ft / 96.0)));
    x.volume = std::min<int>(r.U8(), 64);
    sixteen[i] = r.U8() & 1;
    int unit = sixteen[i] ? 2 : 1;
    x.loop_start = ls / unit;
    x.loop_end = le / unit;
    x.loop = le > ls + 2;
  }
  for (int i = 0; i < 128; ++i) {
    uint8_t o = r.U8();
    if (i < n_ord) s.orders.push_back(o);
  }
  size_t tracks_at = r.Pos();
  r.Skip(kTrackBytes * n_tracks);
  s.patterns.resize(n_pat);
  for (int p = 0; p < n_pat; ++p) {
    Pattern& pat = s.patterns[p];
    pat.rows = rows;
    pat.channels = channels;
    pat.cells.assign(static_cast<size_t>(rows) * channels, Cell());
    for (int ch = 0; ch < 32; ++ch) {
      int t = r.U16();
      if (ch >= channels || t == 0 || t > n_tracks) continue;
      const uint8_t* tr = data + tracks_at + kTrackBytes * (t - 1);
      for (int row = 0; row < rows; ++row) {
        const uint8_t* b = tr + row * 3;
        Cell& c = pat.At(row, ch);
        int note = b[0] >> 2;
        if (note) c.note = static_cast<uint8_t>(std::min(note + 25, 120));
        c.instr = static_cast<uint8_t>(((b[0] & 3) << 4) | (b[1] >> 4));
        if (c.instr > n_smp) c.instr = 0;
        ConvertProTrackerEffect(b[1] & 15, b[2], &c);
      }
    }
  }
  r.Skip(comment_len);
  if (r.Bad()) { *song = Song(); return Refuse(why, "MTM: the file is cut short"); }
  for (auto& o : s.orders)
    if (o >= s.patterns.size()) o = 0xFFFE;
  for (int i = 0; i < n_smp; ++i) {
    Sample& x = s.samples[i];
    size_t frames = std::min<size_t>(sixteen[i] ? bytes[i] / 2 : bytes[i], Song::kMaxSampleFrames);
    if (sixteen[i]) ReadPcm16(r, frames, false, false, &x.data);
    else ReadPcm8(r, frames, false, false, &x.data);
    FixLoops(&x);
    if (sixteen[i] && bytes[i] % 2) r.Skip(1);
  }
  for (int c = 0; c < 64; ++c) {
    s.chan_pan[c] = c < 32 ? (pans[c] & 15) * 16 + 8 : 128;  // the middle of each sixteenth
    s.chan_vol[c] = 64;
  }
  s.mix_volume = 48;  // the level of the formats that store none; MOD alone mixes louder
  return true;
}

}  // namespace inmod
