// ScreamTracker 3 modules: header, channel settings, sample headers and packed patterns.
#include <algorithm>

#include "plugins/in_mod/engine/loader.h"

namespace inmod {
namespace {

void ConvertS3mEffect(int cmd, int prm, Cell* c) {
  static const uint8_t kMap[27] = {
      kFxNone,    kFxSpeed,       kFxJump,     kFxBreak,       kFxVolSlide,  kFxPortaDown,
      kFxPortaUp, kFxTonePorta,   kFxVibrato,  kFxTremor,      kFxArpeggio,  kFxVibratoVol,
      kFxTonePortaVol, kFxNone,   kFxNone,     kFxOffset,      kFxNone,      kFxRetrig,
      kFxTremolo, kFxS3mExtended, kFxTempo,    kFxFineVibrato, kFxGlobalVol, kFxNone,
      kFxPan,     kFxPanbrello,   kFxNone};
  c->fx = cmd < 27 ? kMap[cmd] : static_cast<uint8_t>(kFxNone);
  c->param = static_cast<uint8_t>(prm);
  if (c->fx == kFxBreak) c->param = static_cast<uint8_t>((prm >> 4) * 10 + (prm & 15));
  if (c->fx == kFxSpeed && prm == 0) c->fx = kFxNone;
  if (c->fx == kFxNone) c->param = 0;
}

}  // namespace

namespace {

bool ReadS3m(const uint8_t* data, size_t size, Song* song, std::string* why) {
  Reader r(data, size);
  if (size < 0x60 || !r.Match(0x2C, "SCRM")) return false;
  *song = Song();
  Song& s = *song;
  s.format = Format::kS3m;
  s.play = S3mBehaviour();
  s.title = r.Text(28);
  r.Seek(0x20);
  int n_ord = r.U16(), n_ins = r.U16(), n_pat = r.U16(), flags = r.U16(), cwt = r.U16(), ffi = r.U16();
  r.Seek(0x30);
  s.global_volume = std::min<int>(r.U8(), 64) * 2;
  s.initial_speed = r.U8();
  s.initial_tempo = r.U8();
  int master = r.U8();
  r.U8();
  int default_pan = r.U8();
  if (s.initial_speed == 0 || s.initial_speed == 255) s.initial_speed = 6;
  if (s.initial_tempo < 33) s.initial_tempo = 125;
  if (n_ord > 256 || n_ins > 255 || n_pat > 256) return Refuse(why, "S3M: more than 256 orders or patterns or 255 samples");
  s.stereo = master & 128;
  s.mix_volume = std::max(master & 127, 16);
  s.play.fast_slides = cwt == 0x1300 || (flags & 64);
  s.play.amiga_limits = flags & 16;  // periods kept inside the Amiga's range
  // Inside the Amiga's range a slide stops at the limit; otherwise it runs out and stops the note.
  s.play.porta_underflow_stops_note = !s.play.amiga_limits;
  r.Seek(0x40);
  uint8_t settings[32];
  for (auto& b : settings) b = r.U8();
  int map[32];
  int channels = 0;
  for (int c = 0; c < 32; ++c) {
    // PCM channels (0..15) and AdLib channels (16..31): we have no FM synthesis, but an AdLib
    // channel's commands still steer the song (speed, tempo, jumps).
    if (settings[c] < 32) {
      map[c] = channels;
      s.chan_pan[channels] = settings[c] >= 16 ? 128 : settings[c] < 8 ? 3 * 256 / 15 : 12 * 256 / 15;  // ST3's 3 and C
      s.chan_vol[channels] = 64;
      ++channels;
    } else {
      map[c] = -1;
    }
  }
  if (channels == 0) return Refuse(why, "S3M: no channel is enabled");
  s.channels = channels;
  for (int i = 0; i < n_ord; ++i) {
    uint8_t o = r.U8();
    if (o == 255) s.orders.push_back(0xFFFF);
    else if (o == 254) s.orders.push_back(0xFFFE);
    else s.orders.push_back(o);
  }
  std::vector<uint32_t> ins_off(n_ins), pat_off(n_pat);
  for (auto& o : ins_off) o = r.U16() * 16u;
  for (auto& o : pat_off) o = r.U16() * 16u;
  if (default_pan == 0xFC) {
    for (int c = 0; c < 32; ++c) {
      int p = r.U8();
      if (map[c] >= 0 && (p & 0x20)) s.chan_pan[map[c]] = (p & 15) * 256 / 15;
    }
  }
  if (r.Bad()) return Refuse(why, "S3M: the file ends inside its header");
  if (!s.stereo)
    for (int c = 0; c < channels; ++c) s.chan_pan[c] = 128;

  s.samples.resize(n_ins);
  bool gus = false;  // saved by Scream Tracker 3 playing through a Gravis UltraSound
  for (int i = 0; i < n_ins; ++i) {
    Sample& x = s.samples[i];
    r.Seek(ins_off[i] + 0x28);
    if ((cwt >> 12) == 1 && r.U16() > 1) gus = true;  // the sample's place in GUS memory
    r.Seek(ins_off[i]);
    int type = r.U8();
    r.Skip(12);
    uint32_t hi = r.U8();
    uint32_t lo = r.U16();
    uint32_t ptr = ((hi << 16) | lo) * 16;
    uint32_t length = r.U32();
    x.loop_start = r.U32();
    x.loop_end = r.U32();
    x.volume = std::min<int>(r.U8(), 64);
    r.U8();
    int pack = r.U8();
    int sflags = r.U8();
    x.c5speed = static_cast<int>(std::min<uint32_t>(r.U32(), 9999999));
    if (x.c5speed == 0) x.c5speed = 8363;
    r.Seek(ins_off[i] + 0x30);
    x.name = r.Text(28);
    if (r.Bad()) {  // a sample header past the file's end: the sample is silent
      x = Sample();
      continue;
    }
    x.loop = sflags & 1;
    const bool adpcm = pack == 4;
    if (type != 1 || (pack != 0 && !adpcm) || length == 0 || ptr >= size) { x.loop = false; continue; }
    size_t frames = std::min<size_t>(length, Song::kMaxSampleFrames);
    r.Seek(ptr);
    if (adpcm) ReadAdpcm4(r, frames, &x.data);
    else if (sflags & 4) ReadPcm16(r, frames, ffi == 1, false, &x.data);
    else ReadPcm8(r, frames, ffi == 1, false, &x.data);
    if ((sflags & 2) && !adpcm) {  // stereo: the right channel's frames follow the left's
      r.Seek(std::min<size_t>(ptr + static_cast<size_t>(length) * (sflags & 4 ? 2 : 1), size));
      if (sflags & 4) ReadPcm16(r, frames, ffi == 1, false, &x.right);
      else ReadPcm8(r, frames, ffi == 1, false, &x.right);
      x.right.resize(x.data.size());
    }
    FixLoops(&x);
  }

  // Scream Tracker 3 applies the master volume only when mixing on a Sound Blaster; on a GUS
  // every song plays at the same level, that of the usual setting 48.
  if (gus) s.mix_volume = 48;
  // Mixing in stereo, Scream Tracker 3 raises the master volume by 11/8; a mono song plays at
  // 8/11 of the stereo level.
  if (!s.stereo) s.mix_volume = (s.mix_volume * 8 + 5) / 11;

  s.patterns.resize(n_pat);
  for (int p = 0; p < n_pat; ++p) {
    Pattern& pat = s.patterns[p];
    pat.rows = 64;
    pat.channels = channels;
    pat.cells.assign(64 * static_cast<size_t>(channels), Cell());
    if (pat_off[p] == 0 || pat_off[p] + 2 > size) continue;
    r.Seek(pat_off[p]);
    size_t len = r.U16();
    size_t end = std::min(size, pat_off[p] + std::max<size_t>(len, 2));
    int row = 0;
    while (row < 64 && r.Pos() < end) {
      uint8_t b = r.U8();
      if (b == 0) { ++row; continue; }
      int ch = map[b & 31];
      Cell c;
      if (b & 32) {
        uint8_t n = r.U8();
        c.instr = r.U8();
        if (n == 254) c.note = kNoteCut;
        else if (n < 0xF0 && (n & 15) < 12) c.note = static_cast<uint8_t>((n >> 4) * 12 + (n & 15) + 1);
      }
      if (b & 64) {
        uint8_t v = r.U8();
        if (v <= 64) { c.volcmd = kVcVolume; c.volval = v; }
      }
      if (b & 128) {
        uint8_t cmd = r.U8(), prm = r.U8();
        ConvertS3mEffect(cmd, prm, &c);
      }
      if (ch >= 0) pat.At(row, ch) = c;
    }
  }
  if (s.orders.empty()) return Refuse(why, "S3M: the order list is empty");
  for (auto& o : s.orders)
    if (o < 0xFFFE && o >= s.patterns.size()) o = 0xFFFE;
  return true;
}

}  // namespace

bool LoadS3m(const uint8_t* data, size_t size, Song* song, std::string* why) {
  if (ReadS3m(data, size, song, why)) return true;
  *song = Song();  // a refused file leaves no part of a song behind
  return false;
}

}  // namespace inmod
