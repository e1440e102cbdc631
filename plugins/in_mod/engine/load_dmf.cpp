// X-Tracker modules (DMF, file version 8): chunks "SEQU" (order list), "PATT" (patterns of
// run-length-coded tracks plus a global track of tempo commands) and "SMPI"/"SMPD" (sample
// headers and bodies). Replayed with the ScreamTracker 3 rules; the global track's tempo goes
// into an extra control channel after the song's tracks.
#include <algorithm>

#include "plugins/in_mod/engine/loader.h"

namespace inmod {
namespace {

constexpr int kMaxTracks = 32;

struct Chunk {
  const uint8_t* p = nullptr;
  size_t n = 0;
};

// Model tempo for `bpm` beats a minute at `rows_per_beat` rows of `speed` ticks each (the
// model's tick rate is tempo * 2 / 5 Hz).
int TempoFor(int bpm, int rows_per_beat, int speed) {
  int t = bpm * rows_per_beat * speed / 24;
  return std::clamp(t, 32, 255);
}

}  // namespace

bool LoadDmf(const uint8_t* data, size_t size, Song* song, std::string* why) {
  *song = Song();  // whatever the outcome, nothing of an earlier song stays
  constexpr size_t kHeader = 0x42;
  if (size < kHeader || std::memcmp(data, "DDMF", 4) != 0 || data[4] != 8) return false;
  Chunk sequ, patt, smpi, smpd;
  size_t pos = kHeader;
  while (pos + 8 <= size) {
    const uint8_t* id = data + pos;
    uint32_t len = data[pos + 4] | (data[pos + 5] << 8) | (data[pos + 6] << 16) | (uint32_t(data[pos + 7]) << 24);
    size_t body = pos + 8;
    if (len > size - body) return Refuse(why, "DMF: a chunk runs past the end of the file");
    Chunk c{data + body, len};
    if (std::memcmp(id, "SEQU", 4) == 0) sequ = c;
    else if (std::memcmp(id, "PATT", 4) == 0) patt = c;
    else if (std::memcmp(id, "SMPI", 4) == 0) smpi = c;
    else if (std::memcmp(id, "SMPD", 4) == 0) smpd = c;
    else if (std::memcmp(id, "ENDE", 4) == 0) break;
    pos = body + len;
  }
  if (!sequ.p || !patt.p || sequ.n < 6 || patt.n < 3) return Refuse(why, "DMF: the sequence or pattern chunk is missing");

  Song& s = *song;
  s.format = Format::kS3m;
  s.file_format = Format::kDmf;
  s.play = S3mBehaviour();
  {
    Reader h(data, size);
    h.Seek(0x0D);
    s.title = h.Text(30);
  }

  Reader q(sequ.p, sequ.n);
  int loop_start = q.U16();
  q.U16();
  while (q.Left() >= 2) s.orders.push_back(q.U16());
  if (s.orders.empty() || s.orders.size() > 1024) { *song = Song(); return Refuse(why, "DMF: the order list is empty or too long"); }
  s.restart = loop_start < static_cast<int>(s.orders.size()) ? loop_start : 0;

  Reader r(patt.p, patt.n);
  int n_pat = r.U16();
  int tracks = r.U8();
  if (n_pat < 1 || n_pat > 1024 || tracks < 1 || tracks > kMaxTracks) { *song = Song(); return Refuse(why, "DMF: pattern or track count out of range"); }
  int ctl = tracks;  // the control channel
  s.channels = tracks + 1;
  s.initial_speed = 6;
  int bpm = 120;
  s.initial_tempo = TempoFor(bpm, 4, 6);
  s.patterns.resize(n_pat);
  for (int p = 0; p < n_pat; ++p) {
    int ntr = r.U8();
    int beat = r.U8();
    int rows = r.U16();
    uint32_t len = r.U32();
    if (r.Bad() || ntr > tracks || rows < 1 || rows > 1024 || len > r.Left()) { *song = Song(); return Refuse(why, "DMF: a pattern is cut short or malformed"); }
    int per_beat = (beat >> 4) ? (beat >> 4) : 4;
    Pattern& pat = s.patterns[p];
    pat.rows = rows;
    pat.channels = s.channels;
    pat.cells.assign(static_cast<size_t>(rows) * pat.channels, Cell());
    Reader d(r.Ptr(), len);
    r.Skip(len);
    int global_wait = 0;
    int wait[kMaxTracks] = {};
    // Rows per beat shape the tempo: state it where it differs from the default.
    if (per_beat != 4) {
      pat.At(0, ctl).fx = kFxTempo;
      pat.At(0, ctl).param = static_cast<uint8_t>(TempoFor(bpm, per_beat, 6));
    }
    for (int row = 0; row < rows && !d.Bad(); ++row) {
      if (global_wait > 0) {
        --global_wait;
      } else {
        uint8_t b = d.U8();
        if (b & 0x80) global_wait = d.U8();
        if (b & 0x3F) {
          int val = d.U8();
          Cell& c = pat.At(row, ctl);
          if ((b & 0x3F) == 1 && val) { c.fx = kFxSpeed; c.param = static_cast<uint8_t>(std::min(val, 255)); }
          if ((b & 0x3F) == 2 && val) {
            bpm = val;
            c.fx = kFxTempo;
            c.param = static_cast<uint8_t>(TempoFor(bpm, per_beat, 6));
          }
        }
      }
      for (int t = 0; t < ntr; ++t) {
        if (wait[t] > 0) { --wait[t]; continue; }
        uint8_t b = d.U8();
        if (b & 0x80) wait[t] = d.U8();
        Cell& c = pat.At(row, t);
        if (b & 0x40) c.instr = d.U8();
        if (b & 0x20) {
          int n = d.U8();
          if (n >= 1 && n <= 108) c.note = static_cast<uint8_t>(n + 12);
          else if (n >= 129 && n <= 236) c.note = static_cast<uint8_t>(n - 128 + 12);
          else if (n == 255) c.note = kNoteCut;
        }
        if (b & 0x10) {
          c.volcmd = kVcVolume;
          c.volval = static_cast<uint8_t>((d.U8() + 2) / 4);
        }
        // Instrument, note and volume effects: not carried over.
        if (b & 0x08) d.Skip(2);
        if (b & 0x04) d.Skip(2);
        if (b & 0x02) d.Skip(2);
      }
    }
  }
  for (auto& o : s.orders)
    if (o >= s.patterns.size()) o = 0xFFFE;

  if (smpi.p && smpi.n >= 1) {
    Reader h(smpi.p, smpi.n);
    int n_smp = h.U8();
    s.samples.resize(n_smp);
    std::vector<uint32_t> flags(n_smp);
    for (int i = 0; i < n_smp && !h.Bad(); ++i) {
      Sample& x = s.samples[i];
      x.name = h.Text(h.U8());
      h.U32();  // the body states its own length
      x.loop_start = h.U32();
      x.loop_end = h.U32();
      x.c5speed = h.U16();
      if (x.c5speed == 0) x.c5speed = 8363;
      int vol = h.U8();
      x.volume = std::min(64, (vol + 2) / 4);
      flags[i] = h.U8();
      h.Skip(8 + 2 + 4);  // library name, filler, checksum
      x.loop = flags[i] & 1;
    }
    if (h.Bad()) { *song = Song(); return Refuse(why, "DMF: a sample header is cut short"); }
    Reader b(smpd.p ? smpd.p : data, smpd.p ? smpd.n : 0);
    for (int i = 0; i < n_smp && b.Left() >= 4; ++i) {
      Sample& x = s.samples[i];
      uint32_t bytes = b.U32();
      bytes = static_cast<uint32_t>(std::min<size_t>(bytes, b.Left()));
      bool packed = (flags[i] >> 2) & 3;
      bool sixteen = flags[i] & 2;
      if (!packed) {
        Reader body(b.Ptr(), bytes);
        size_t frames = std::min<size_t>(sixteen ? bytes / 2 : bytes, Song::kMaxSampleFrames);
        if (sixteen) {
          ReadPcm16(body, frames, true, false, &x.data);
          x.loop_start /= 2;
          x.loop_end /= 2;
        } else {
          ReadPcm8(body, frames, true, false, &x.data);
        }
      }
      b.Skip(bytes);
    }
    for (auto& x : s.samples) FixLoops(&x);
  }
  // Instrument numbers name samples; one past them plays nothing.
  for (Pattern& pat : s.patterns)
    for (Cell& c : pat.cells)
      if (c.instr > s.samples.size()) c.instr = 0;
  for (int c = 0; c < 64; ++c) {
    s.chan_pan[c] = 128;  // tracks have no default side
    s.chan_vol[c] = 64;
  }
  s.mix_volume = 48;
  return true;
}

}  // namespace inmod
