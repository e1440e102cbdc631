// Impulse Tracker modules: header, instruments (new and old layouts) with envelopes and
// new-note actions, samples (8/16 bit, signed/unsigned, delta, stereo, IT 2.14/2.15
// compressed) and packed patterns.
#include <algorithm>
#include <cstring>

#include "plugins/in_mod/engine/loader.h"

namespace inmod {
namespace {

// Bit reader over one compressed block; reads past the block yield zeros and set `bad`.
struct BitReader {
  const uint8_t* p;
  size_t n, pos = 0;
  int bit = 0;
  bool bad = false;
  uint32_t Read(int width) {
    uint32_t v = 0;
    for (int i = 0; i < width; ++i) {
      if (pos >= n) { bad = true; return v; }
      v |= static_cast<uint32_t>((p[pos] >> bit) & 1) << i;
      if (++bit == 8) { bit = 0; ++pos; }
    }
    return v;
  }
};

// IT 2.14 / 2.15 sample compression: blocks of a 16-bit byte count each, variable bit width.
// The sample holds what the blocks really decode to: it ends where the input ends or a block
// runs out of bits (or meets an invalid width) before its frame count, never at the header's
// length alone, which a tiny file may set to millions of frames.
void DecompressIt(Reader& r, size_t frames, bool is16, bool it215, std::vector<int16_t>* out) {
  out->clear();
  // Every decoded frame costs at least one bit of the rest of the file.
  out->reserve(std::min(frames, r.Left() * 8));
  const size_t block_frames = is16 ? 0x4000 : 0x8000;
  const int top = is16 ? 17 : 9;
  bool cut = false;
  while (!cut && out->size() < frames && r.Left() >= 2) {
    size_t bytes = r.U16();
    bytes = std::min(bytes, r.Left());
    BitReader br{r.Ptr(), bytes};
    r.Skip(bytes);
    const size_t count = std::min(block_frames, frames - out->size());
    int width = top;
    int32_t d1 = 0, d2 = 0;
    size_t i = 0;
    while (i < count && !br.bad) {
      if (width < 1 || width > top) break;  // an invalid width ends the block
      uint32_t value = br.Read(width);
      if (width < 7) {
        if (value == (1u << (width - 1))) {
          int nw = static_cast<int>(br.Read(is16 ? 4 : 3)) + 1;
          width = nw < width ? nw : nw + 1;
          continue;
        }
      } else if (width < top) {
        uint32_t border = ((is16 ? 0xFFFFu : 0xFFu) >> (top - width)) - (is16 ? 8 : 4);
        if (value > border && value <= border + (is16 ? 16 : 8)) {
          int nw = static_cast<int>(value - border);
          width = nw < width ? nw : nw + 1;
          continue;
        }
      } else if (width == top) {
        if (value & (1u << (top - 1))) {
          width = static_cast<int>((value + 1) & 0xFF);
          continue;
        }
      } else {
        break;  // an invalid width ends the block
      }
      int bits = is16 ? 16 : 8;
      int32_t v;
      if (width < bits) {
        int shift = 32 - width;
        v = static_cast<int32_t>(value << shift) >> shift;
      } else {
        v = is16 ? static_cast<int16_t>(value) : static_cast<int8_t>(value);
      }
      d1 += v;
      d2 += d1;
      int32_t s = it215 ? d2 : d1;
      out->push_back(is16 ? static_cast<int16_t>(s) : static_cast<int16_t>(static_cast<int8_t>(s) * 256));
      ++i;
    }
    cut = i < count;
  }
  out->shrink_to_fit();
}

void ReadItEnvelope(Reader& r, bool pitch, Envelope* e) {
  uint8_t flags = r.U8();
  int num = r.U8();
  e->loop_start = r.U8();
  e->loop_end = r.U8();
  e->sus_start = r.U8();
  e->sus_end = r.U8();
  num = std::min(num, 25);
  e->points.clear();
  int last = -1;
  for (int i = 0; i < 25; ++i) {
    int v = static_cast<int8_t>(r.U8());
    int tick = r.U16();
    if (i < num) {
      if (tick <= last) tick = last + 1;
      last = tick;
      e->points.push_back({static_cast<int16_t>(std::min(tick, 30000)),
                           static_cast<int16_t>(pitch ? std::clamp(v, -32, 32) : std::clamp(v, 0, 64))});
    }
  }
  r.U8();
  int n = static_cast<int>(e->points.size());
  e->enabled = (flags & 1) && n > 0;
  // A loop or sustain end beyond the last point ends at the last point, as the tracker plays it.
  if (n > 0) {
    e->loop_end = static_cast<uint8_t>(std::min<int>(e->loop_end, n - 1));
    e->sus_end = static_cast<uint8_t>(std::min<int>(e->sus_end, n - 1));
  }
  e->loop = (flags & 2) && e->loop_start <= e->loop_end && e->loop_end < n;
  e->sustain = (flags & 4) && e->sus_start <= e->sus_end && e->sus_end < n;
  e->carry = flags & 8;
  e->filter = flags & 0x80;
}

void ConvertItEffect(uint8_t cmd, uint8_t prm, Cell* c) {
  static const uint8_t kMap[27] = {
      kFxNone,  kFxSpeed,        kFxJump,          kFxBreak,     kFxVolSlide,    kFxPortaDown,
      kFxPortaUp, kFxTonePorta,  kFxVibrato,       kFxTremor,    kFxArpeggio,    kFxVibratoVol,
      kFxTonePortaVol, kFxChanVol, kFxChanVolSlide, kFxOffset,   kFxPanSlide,    kFxRetrig,
      kFxTremolo, kFxS3mExtended, kFxTempo,        kFxFineVibrato, kFxGlobalVol, kFxGlobalVolSlide,
      kFxPan,   kFxPanbrello,    kFxMidi};
  c->fx = cmd < 27 ? kMap[cmd] : cmd == 28 ? static_cast<uint8_t>(kFxSmoothMidi) : static_cast<uint8_t>(kFxNone);
  c->param = c->fx == kFxNone ? 0 : prm;
  if (c->fx == kFxSpeed && prm == 0) c->fx = kFxNone;
}

void ConvertItVolume(uint8_t v, Cell* c) {
  if (v <= 64) { c->volcmd = kVcVolume; c->volval = v; }
  else if (v <= 74) { c->volcmd = kVcFineUp; c->volval = static_cast<uint8_t>(v - 65); }
  else if (v <= 84) { c->volcmd = kVcFineDown; c->volval = static_cast<uint8_t>(v - 75); }
  else if (v <= 94) { c->volcmd = kVcSlideUp; c->volval = static_cast<uint8_t>(v - 85); }
  else if (v <= 104) { c->volcmd = kVcSlideDown; c->volval = static_cast<uint8_t>(v - 95); }
  else if (v <= 114) { c->volcmd = kVcPortaDown; c->volval = static_cast<uint8_t>(v - 105); }
  else if (v <= 124) { c->volcmd = kVcPortaUp; c->volval = static_cast<uint8_t>(v - 115); }
  else if (v >= 128 && v <= 192) { c->volcmd = kVcPan; c->volval = static_cast<uint8_t>(v - 128); }
  else if (v >= 193 && v <= 202) { c->volcmd = kVcTonePorta; c->volval = static_cast<uint8_t>(v - 193); }
  else if (v >= 203 && v <= 212) { c->volcmd = kVcVibDepth; c->volval = static_cast<uint8_t>(v - 203); }
}

// Impulse Tracker's MIDI configuration: the file's own when it embeds one (after the edit
// history), else the tracker's default, where SF0 sets the filter's cut-off and Z80..Z8F its
// resonance in steps of 8.
void ReadMidiMacros(Reader& r, int special, MidiMacros* m) {
  *m = DefaultMidiMacros();
  if (special & 2) {  // edit history
    if (r.Left() < 2) return;
    size_t n = r.U16();
    if (r.Left() < n * 8) return;
    r.Skip(n * 8);
  }
  if (!(special & 8) || r.Left() < kMidiMacroBytes) return;
  ReadMidiMacroTexts(r, m);
}

}  // namespace

namespace {

bool ReadIt(const uint8_t* data, size_t size, Song* song, std::string* why) {
  Reader r(data, size);
  if (size < 0xC0 || !r.Match(0, "IMPM")) return false;
  *song = Song();
  Song& s = *song;
  s.format = Format::kIt;
  s.play = ItBehaviour();
  r.Seek(4);
  s.title = r.Text(26);
  r.Seek(0x20);
  int n_ord = r.U16(), n_ins = r.U16(), n_smp = r.U16(), n_pat = r.U16();
  const int cwt = r.U16();
  int cmwt = r.U16();
  int flags = r.U16();
  int special = r.U16();
  s.global_volume = std::min<int>(r.U8(), 128);
  s.mix_volume = std::min<int>(r.U8(), 128);
  s.initial_speed = r.U8();
  s.initial_tempo = r.U8();
  s.pan_separation = std::min<int>(r.U8(), 128);
  if (s.initial_speed == 0) s.initial_speed = 6;
  if (s.initial_tempo == 0) s.initial_tempo = 125;
  s.initial_tempo = std::max(s.initial_tempo, 31);  // Impulse Tracker allows 31 in the header
  // Orders: 256 and an end marker as OpenMPT writes them, a little slack beyond.
  if (n_ord > 1024 || n_ins > 255 || n_smp > 255 || n_pat > 256)
    return Refuse(why, "IT: more than 1,024 orders, 256 patterns or 255 instruments or samples");
  // The header's mono flag (bit 0 clear) is not followed: players today keep the channels'
  // pans in such songs, and so does this one.
  s.stereo = true;
  s.use_instruments = flags & 4;
  s.linear_slides = flags & 8;
  s.play.old_effects = flags & 16;
  if (s.play.old_effects) s.play.offset_past_end = OffsetPastEnd::kEnd;
  s.play.porta_shares_tone_memory = !(flags & 32);  // "compatible Gxx" keeps them apart
  s.play.porta_instrument_restarts_envelopes = flags & 32;
  r.Seek(0x40);
  for (int c = 0; c < 64; ++c) {
    int p = r.U8();
    s.chan_mute[c] = p & 128;
    p &= 127;
    s.chan_surround[c] = p == 100;
    s.chan_pan[c] = p <= 64 ? p * 4 : 128;
  }
  for (int c = 0; c < 64; ++c) s.chan_vol[c] = std::min<int>(r.U8(), 64);
  for (int i = 0; i < n_ord; ++i) {
    uint8_t o = r.U8();
    s.orders.push_back(o == 255 ? 0xFFFF : o == 254 ? 0xFFFE : o);
  }
  std::vector<uint32_t> ins_off(n_ins), smp_off(n_smp), pat_off(n_pat);
  for (auto& o : ins_off) o = r.U32();
  for (auto& o : smp_off) o = r.U32();
  for (auto& o : pat_off) o = r.U32();
  if (r.Bad()) return Refuse(why, "IT: the file ends inside its header");
  ReadMidiMacros(r, special, &s.macros);

  // Samples.
  s.samples.resize(n_smp);
  // A sample the file's end cuts short keeps its declared length, the missing frames silent,
  // so its loops and pitch stay as written. The silence added over all samples is bounded by
  // the file's size in frames, so a small file cannot claim much memory this way.
  size_t pad_budget = size;
  for (int i = 0; i < n_smp; ++i) {
    Sample& x = s.samples[i];
    // An empty slot, or a header the file cuts short: the sample is silent.
    if (!r.Match(smp_off[i], "IMPS") || size - smp_off[i] < 0x50) continue;
    r.Seek(smp_off[i] + 0x11);
    x.global_volume = std::min<int>(r.U8(), 64);
    int sflags = r.U8();
    x.volume = std::min<int>(r.U8(), 64);
    x.name = r.Text(26);
    int cvt = r.U8();
    int dfp = r.U8();
    uint32_t length = r.U32();
    x.loop_start = r.U32();
    x.loop_end = r.U32();
    x.c5speed = static_cast<int>(std::min<uint32_t>(r.U32(), 9999999));
    if (x.c5speed == 0) x.c5speed = 8363;
    x.sus_start = r.U32();
    x.sus_end = r.U32();
    uint32_t ptr = r.U32();
    x.vib_rate = r.U8();
    x.vib_depth = r.U8();
    x.vib_sweep = r.U8();
    x.vib_type = r.U8();
    x.pan = (dfp & 128) ? std::min(dfp & 127, 64) * 4 : -1;
    x.loop = sflags & 16;
    x.sus_loop = sflags & 32;
    x.ping_pong = sflags & 64;
    x.sus_ping_pong = sflags & 128;
    if (!(sflags & 1) || length == 0) { x.loop = x.sus_loop = false; continue; }
    size_t frames = std::min<size_t>(length, Song::kMaxSampleFrames);
    bool is16 = sflags & 2;
    x.sixteen_bit = is16;
    if (ptr >= size) { x.loop = x.sus_loop = false; continue; }
    r.Seek(ptr);
    if (cvt == 0xFF && !is16) {
      ReadAdpcm4(r, frames, &x.data);
      FixLoops(&x);
      continue;
    }
    auto read = [&](std::vector<int16_t>* out) {
      if (sflags & 8) DecompressIt(r, frames, is16, cvt & 4, out);
      else if (is16) ReadPcm16(r, frames, cvt & 1, cvt & 4, out);
      else ReadPcm8(r, frames, cvt & 1, cvt & 4, out);
    };
    read(&x.data);
    if (!(sflags & 8) && x.data.size() < frames) {
      const size_t pad = std::min(frames - x.data.size(), pad_budget);
      pad_budget -= pad;
      x.data.resize(x.data.size() + pad, 0);
    }
    if (sflags & 4) {  // stereo: the right channel follows the left, stored the same way
      const size_t bytes = static_cast<size_t>(length) * (is16 ? 2 : 1);
      if (!(sflags & 8)) r.Seek(std::min<size_t>(ptr + bytes, size));
      read(&x.right);
      x.right.resize(x.data.size());
    }
    FixLoops(&x);
  }

  // Instruments.
  int max_mapped = 0;  // the highest sample number a keyboard map names
  if (s.use_instruments) {
    s.instruments.resize(n_ins);
    for (int i = 0; i < n_ins; ++i) {
      Instrument& in = s.instruments[i];
      for (int n = 0; n < 120; ++n) in.note_map[n] = static_cast<uint8_t>(n);
      // A missing instrument, or one the file cuts short, plays nothing.
      if (!r.Match(ins_off[i], "IMPI") || size - ins_off[i] < 0x40 + 240) { in.missing = true; continue; }
      size_t b = ins_off[i];
      if (cmwt >= 0x200) {
        r.Seek(b + 0x11);
        in.nna = r.U8() & 3;
        in.dct = r.U8() & 3;
        in.dca = r.U8() % 3;
        // The fade-out counts down from 1024 by this much a tick (from 512 in the old layout);
        // the voices count in 1/65536.
        in.fadeout = std::min<int>(r.U16(), 1024) * 64;
        in.pitch_pan_sep = static_cast<int8_t>(r.U8());
        in.pitch_pan_center = r.U8();
        in.global_volume = std::min<int>(r.U8(), 128);
        int dfp = r.U8();
        in.default_pan = (dfp & 128) ? -1 : std::min(dfp, 64) * 4;
        in.random_vol = r.U8();
        in.random_pan = r.U8();
        r.Seek(b + 0x20);
        in.name = r.Text(26);
        int ifc = r.U8(), ifr = r.U8();
        in.filter_cutoff = (ifc & 128) ? (ifc & 127) : -1;
        in.filter_resonance = (ifr & 128) ? (ifr & 127) : -1;
      } else {
        r.Seek(b + 0x11);
        int fl = r.U8();
        int vls = r.U8(), vle = r.U8(), sls = r.U8(), sle = r.U8();
        r.U16();
        in.fadeout = std::min<int>(r.U16(), 512) * 128;
        in.nna = r.U8() & 3;
        in.dct = r.U8() ? 1 : 0;
        r.Seek(b + 0x20);
        in.name = r.Text(26);
        // Old layout: up to 25 node points (tick, value) at 0x1F8, ended by tick 0xFF.
        r.Seek(b + 0x1F8);
        int last = -1;
        for (int k = 0; k < 25; ++k) {
          int tick = r.U8(), val = r.U8();
          if (tick == 0xFF) break;
          if (tick <= last) tick = last + 1;
          last = tick;
          in.vol_env.points.push_back({static_cast<int16_t>(tick), static_cast<int16_t>(std::min(val, 64))});
        }
        int n = static_cast<int>(in.vol_env.points.size());
        in.vol_env.enabled = (fl & 1) && n > 0;
        in.vol_env.loop = (fl & 2) && vls <= vle && vle < n;
        in.vol_env.sustain = (fl & 4) && sls <= sle && sle < n;
        in.vol_env.loop_start = static_cast<uint8_t>(vls);
        in.vol_env.loop_end = static_cast<uint8_t>(vle);
        in.vol_env.sus_start = static_cast<uint8_t>(sls);
        in.vol_env.sus_end = static_cast<uint8_t>(sle);
      }
      r.Seek(b + 0x40);
      for (int n = 0; n < 120; ++n) {
        int note = r.U8(), smp = r.U8();
        in.note_map[n] = static_cast<uint8_t>(note < 120 ? note : n);
        in.note_sample[n] = static_cast<uint8_t>(smp <= 99 ? smp : 0);
        max_mapped = std::max(max_mapped, static_cast<int>(in.note_sample[n]));
      }
      if (cmwt >= 0x200) {
        r.Seek(b + 0x130);
        ReadItEnvelope(r, false, &in.vol_env);
        ReadItEnvelope(r, true, &in.pan_env);
        ReadItEnvelope(r, true, &in.pitch_env);
      }
    }
  }

  // Patterns.
  s.patterns.resize(n_pat);
  int channels = 1;
  int max_instr = 0;
  // Each pattern is read into one 64-channel grid and kept only as wide as the channels it
  // uses (a song of 200-row patterns would otherwise take megabytes on every load); all are
  // laid out at the song's width below.
  std::vector<Cell> grid(256 * 64);
  for (int p = 0; p < n_pat; ++p) {
    Pattern& pat = s.patterns[p];
    pat.channels = 0;
    pat.rows = 64;
    if (pat_off[p] == 0 || pat_off[p] + 8 > size) continue;
    r.Seek(pat_off[p]);
    size_t len = r.U16();
    int rows = r.U16();
    r.Skip(4);
    if (rows < 1 || rows > 256) continue;  // Impulse Tracker itself stops at 200: an empty pattern
    pat.rows = rows;
    int used = 0;
    size_t end = std::min(r.Pos() + len, size);
    uint8_t last_mask[64] = {};
    Cell last[64];
    int row = 0;
    while (row < rows && r.Pos() < end) {
      uint8_t cv = r.U8();
      if (cv == 0) { ++row; continue; }
      int ch = (cv - 1) & 63;
      if (cv & 128) last_mask[ch] = r.U8();
      uint8_t m = last_mask[ch];
      Cell& c = grid[static_cast<size_t>(row) * 64 + ch];
      if (m & 1) {
        uint8_t n = r.U8();
        last[ch].note = n < 120 ? static_cast<uint8_t>(n + 1) : n == 255 ? kNoteOff : n == 254 ? kNoteCut : kNoteFade;
      }
      if (m & 2) last[ch].instr = r.U8();
      if (m & 4) {
        Cell tmp;
        ConvertItVolume(r.U8(), &tmp);
        last[ch].volcmd = tmp.volcmd;
        last[ch].volval = tmp.volval;
      }
      if (m & 8) {
        uint8_t cmd = r.U8(), prm = r.U8();
        ConvertItEffect(cmd, prm, &last[ch]);
      }
      if (m & (1 | 16)) c.note = last[ch].note;
      if (m & (2 | 32)) c.instr = last[ch].instr;
      max_instr = std::max<int>(max_instr, c.instr);
      if (m & (4 | 64)) { c.volcmd = last[ch].volcmd; c.volval = last[ch].volval; }
      if (m & (8 | 128)) { c.fx = last[ch].fx; c.param = last[ch].param; }
      if (m) used = std::max(used, ch + 1);
    }
    channels = std::max(channels, used);
    pat.channels = used;
    pat.cells.resize(static_cast<size_t>(rows) * used);
    for (int r0 = 0; r0 < rows; ++r0)
      for (int ch = 0; ch < used; ++ch) {
        Cell& g = grid[static_cast<size_t>(r0) * 64 + ch];
        pat.At(r0, ch) = g;
        g = Cell();
      }
  }
  // Muted channels keep their cells: Impulse Tracker still runs their effects (loops, jumps,
  // speed and tempo changes) and only keeps their voices out of the mix. Channels beyond the
  // last one used are dropped from the patterns.
  s.channels = channels;
  for (Pattern& pat : s.patterns) {
    std::vector<Cell> used(static_cast<size_t>(pat.rows) * channels);
    for (int row = 0; row < pat.rows; ++row)
      for (int ch = 0; ch < pat.channels; ++ch) used[static_cast<size_t>(row) * channels + ch] = pat.At(row, ch);
    pat.cells = std::move(used);
    pat.channels = channels;
  }
  // Impulse Tracker has every instrument (and sample) slot up to 99: a number beyond those the
  // file stores names an empty one, which plays nothing.
  if (s.use_instruments && max_instr > static_cast<int>(s.instruments.size())) {
    Instrument empty;
    for (int n = 0; n < 120; ++n) empty.note_map[n] = static_cast<uint8_t>(n);
    empty.missing = true;
    s.instruments.resize(max_instr, empty);
  } else if (!s.use_instruments && max_instr > static_cast<int>(s.samples.size())) {
    s.samples.resize(max_instr);
  }
  // Keyboard maps may name sample slots up to 99 beyond those stored: empty ones.
  if (s.use_instruments && max_mapped > static_cast<int>(s.samples.size())) s.samples.resize(max_mapped);
  if (s.orders.empty()) return Refuse(why, "IT: the order list is empty");
  // ModPlug Tracker (its "made with" pairs in the header) mixed by the song's channel count.
  const bool modplug = cwt == 0x888 || cmwt == 0x888 || (cwt == 0x217 && cmwt == 0x200) ||
                       (cwt == 0x214 && cmwt == 0x202);
  if (modplug) ApplyMixLevels(0, &s);
  // OpenMPT marks the files it saves with its extensions ("OMPT" in the header's reserved
  // word) and keeps their mixer and replay settings in a property block after them. Such a
  // file that lost the block (cut short) plays by OpenMPT's own defaults: ModPlug's levels
  // by channel count, and ping-pong loops that turn at their very end.
  const MptSongProperties props = ReadMptSongProperties(data, size, 0xC0);
  if (size >= 0x40 && std::memcmp(data + 0x3C, "OMPT", 4) == 0 && props.mix_levels < 0) {
    ApplyMixLevels(0, &s);
    s.play.ping_pong_turns_early = false;
  }
  ApplyMptSongProperties(props, &s);
  for (auto& o : s.orders)
    if (o < 0xFFFE && o >= s.patterns.size()) o = 0xFFFE;
  return true;
}

}  // namespace

bool LoadIt(const uint8_t* data, size_t size, Song* song, std::string* why) {
  if (ReadIt(data, size, song, why)) return true;
  *song = Song();  // a refused file leaves no part of a song behind
  return false;
}

}  // namespace inmod
