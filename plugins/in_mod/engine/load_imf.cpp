// Imago Orpheus modules (IMF): up to 32 channels, packed patterns of up to 256 rows with two
// effect columns, instruments with volume/pan/pitch envelopes and several samples each.
// Replayed with the Impulse Tracker rules of the sequencer, the nearest in instruments,
// envelopes and effect set.
#include <algorithm>

#include "plugins/in_mod/engine/loader.h"

namespace inmod {
namespace {

constexpr size_t kHeader = 0x240;
constexpr size_t kInstrumentBytes = 384;
constexpr size_t kSampleBytes = 64;
constexpr int kMaxChannels = 32;

// One command of the file as the model's; false when the command has no equivalent.
bool ConvertImfEffect(int cmd, int prm, Cell* c) {
  uint8_t fx = kFxNone;
  switch (cmd) {
    case 0x01: fx = prm ? kFxSpeed : kFxNone; break;
    case 0x02: fx = prm >= 32 ? kFxTempo : kFxNone; break;
    case 0x03: fx = kFxTonePorta; break;
    case 0x04: fx = kFxTonePortaVol; break;
    case 0x05: fx = kFxVibrato; break;
    case 0x06: fx = kFxVibratoVol; break;
    case 0x07: fx = kFxFineVibrato; break;
    case 0x08: fx = kFxTremolo; break;
    case 0x09: fx = kFxArpeggio; break;
    case 0x0A: fx = kFxPan; break;
    case 0x0B: fx = kFxPanSlide; break;
    case 0x0C:  // volume: into the volume column, where the sequencer takes it for every format
      if (c->volcmd != kVcNone) return false;
      c->volcmd = kVcVolume;
      c->volval = static_cast<uint8_t>(std::min(prm, 64));
      return true;
    case 0x0D: fx = kFxVolSlide; break;  // with Scream Tracker's fine forms DxF / DFx
    case 0x0E:  // fine slide: x up or y down, once per row
      if ((prm >> 4) == 0 && (prm & 15) == 0) return false;
      fx = kFxExtended;
      prm = (prm >> 4) ? (0xA0 | (prm >> 4)) : (0xB0 | (prm & 15));
      break;
    // Slides: as Scream Tracker's, E0-FF being the extra-fine and fine forms; zero recalls the
    // last slide, the fine ones' included.
    case 0x12: fx = kFxPortaUp; break;
    case 0x13: fx = kFxPortaDown; break;
    case 0x14: fx = kFxPortaUp; if (prm) prm = 0xF0 | std::min(prm, 15); break;
    case 0x15: fx = kFxPortaDown; if (prm) prm = 0xF0 | std::min(prm, 15); break;
    case 0x18: fx = kFxOffset; break;
    case 0x1A:  // key off (at the row's start)
      if (c->note != kNoteNone) return false;
      c->note = kNoteOff;
      return true;
    case 0x1B: fx = kFxRetrig; break;
    case 0x1C: fx = kFxTremor; break;
    case 0x1D: fx = kFxJump; break;
    case 0x1E: fx = kFxBreak; break;
    case 0x1F: fx = kFxGlobalVol; prm = std::min(prm, 64) * 2; break;
    case 0x20: fx = kFxGlobalVolSlide; break;
    case 0x21: {  // extended: the sub-commands that exist in the model, renumbered
      static const int8_t kSub[16] = {-1, -1, -1, 0x1, 0x3, -1, -1, -1, 0x4, -1, 0xB, 0xE, 0xC, 0xD, -1, -1};
      int sub = kSub[prm >> 4];
      if (sub < 0) return false;
      fx = kFxS3mExtended;
      prm = (sub << 4) | (prm & 15);
      break;
    }
    default: return false;  // note slides, filter, chorus/reverb, finetune, fine offset
  }
  if (fx == kFxNone) return false;
  if (c->fx != kFxNone) return false;  // the first column wins
  c->fx = fx;
  c->param = static_cast<uint8_t>(prm);
  return true;
}

void ReadImfEnvelope(const uint8_t* pts, const uint8_t* info, bool centred, Envelope* e) {
  int num = std::min<int>(info[0], 16);
  int last = -1;
  e->points.clear();
  for (int i = 0; i < num; ++i) {
    int tick = pts[i * 4] | (pts[i * 4 + 1] << 8);
    int val = pts[i * 4 + 2] | (pts[i * 4 + 3] << 8);
    if (tick <= last) tick = last + 1;
    last = tick;
    val = centred ? std::clamp(val - 32, -32, 32) : std::clamp(val, 0, 64);
    e->points.push_back({static_cast<int16_t>(std::min(tick, 30000)), static_cast<int16_t>(val)});
  }
  int n = static_cast<int>(e->points.size());
  e->sus_start = e->sus_end = info[1];
  e->loop_start = info[2];
  e->loop_end = info[3];
  int flags = info[4];
  e->enabled = (flags & 1) && n > 0;
  e->sustain = (flags & 2) && e->sus_start < n;
  e->loop = (flags & 4) && e->loop_start <= e->loop_end && e->loop_end < n;
}

}  // namespace

bool LoadImf(const uint8_t* data, size_t size, Song* song, std::string* why) {
  *song = Song();  // whatever the outcome, nothing of an earlier song stays
  Reader r(data, size);
  if (size < kHeader + 256 || !r.Match(0x3C, "IM10")) return false;
  r.Seek(32);
  int n_ord = r.U16(), n_pat = r.U16(), n_ins = r.U16(), flags = r.U16();
  if (n_ord > 256 || n_pat > 256 || n_ins > 255) return Refuse(why, "IMF: more than 256 orders or patterns or 255 instruments");

  *song = Song();
  Song& s = *song;
  s.format = Format::kIt;
  s.file_format = Format::kImf;
  s.play = ItBehaviour();
  s.play.jump_after_loop_back_to_row_0 = true;
  s.play.loop_back_beats_break = true;
  // Imago Orpheus leaves a stopped note stopped when an instrument number comes alone.
  s.play.lone_instrument_revives_note = false;
  r.Seek(0);
  s.title = r.Text(32);
  s.linear_slides = flags & 1;
  s.use_instruments = true;
  s.initial_speed = data[48] ? data[48] : 6;
  s.initial_tempo = data[49] >= 32 ? data[49] : 125;
  s.global_volume = std::min<int>(data[50], 64) * 2;
  s.mix_volume = std::clamp<int>(data[51], 4, 127);

  // Channels: 16-byte records of name, chorus, reverb, pan and state (0 on, 1 mute, 2 off).
  int map[kMaxChannels];
  int channels = 0;
  for (int c = 0; c < kMaxChannels; ++c) {
    const uint8_t* rec = data + 0x40 + c * 16;
    if (rec[15] > 1) { map[c] = -1; continue; }
    map[c] = channels;
    s.chan_pan[channels] = rec[14] * 256 / 255;
    s.chan_vol[channels] = 64;
    s.chan_mute[channels] = rec[15] == 1;
    ++channels;
  }
  if (channels == 0) { *song = Song(); return Refuse(why, "IMF: no channel is enabled"); }
  s.channels = channels;

  r.Seek(kHeader);
  for (int i = 0; i < 256; ++i) {
    uint8_t o = r.U8();
    if (i >= n_ord) continue;
    s.orders.push_back(o == 0xFF ? 0xFFFE : o);
  }

  s.patterns.resize(n_pat);
  for (int p = 0; p < n_pat; ++p) {
    size_t start = r.Pos();
    size_t len = r.U16();
    int rows = r.U16();
    if (r.Bad() || len < 4 || rows < 1 || rows > 256 || start + len > size) { *song = Song(); return Refuse(why, "IMF: a pattern is cut short or malformed"); }
    Pattern& pat = s.patterns[p];
    pat.rows = rows;
    pat.channels = channels;
    pat.cells.assign(static_cast<size_t>(rows) * channels, Cell());
    size_t end = start + len;
    int row = 0;
    while (row < rows && r.Pos() < end) {
      uint8_t mask = r.U8();
      if (mask == 0) { ++row; continue; }
      Cell c;
      if (mask & 0x20) {
        uint8_t n = r.U8();
        c.instr = r.U8();
        if (c.instr > n_ins) c.instr = 0;
        if (n == 0xA0) c.note = kNoteOff;
        else if (n != 0xFF && (n & 15) < 12 && (n >> 4) < 9)  // model notes end at 120
          c.note = static_cast<uint8_t>((n >> 4) * 12 + (n & 15) + 13);
      }
      if ((mask & 0xC0) == 0xC0) {
        uint8_t c1 = r.U8(), p1 = r.U8(), c2 = r.U8(), p2 = r.U8();
        ConvertImfEffect(c1, p1, &c);
        ConvertImfEffect(c2, p2, &c);
      } else if (mask & 0xC0) {
        uint8_t c1 = r.U8(), p1 = r.U8();
        ConvertImfEffect(c1, p1, &c);
      }
      int ch = map[mask & 31];
      if (ch >= 0 && !s.chan_mute[ch]) pat.At(row, ch) = c;
    }
    r.Seek(end);
  }
  for (auto& o : s.orders)
    if (o < 0xFFFE && o >= s.patterns.size()) o = 0xFFFE;

  // Instruments, each followed by its sample headers and their data.
  s.instruments.resize(n_ins);
  for (int i = 0; i < n_ins; ++i) {
    size_t at = r.Pos();
    if (!r.Has(kInstrumentBytes) || !r.Match(at + 380, "II10")) { *song = Song(); return Refuse(why, "IMF: an instrument header is missing or cut short"); }
    const uint8_t* h = r.At(at);
    Instrument& in = s.instruments[i];
    in.name = r.Text(32);
    int first = static_cast<int>(s.samples.size());
    int n_smp = h[0x17A] | (h[0x17B] << 8);
    if (first + n_smp > 255) { *song = Song(); return Refuse(why, "IMF: more than 255 samples"); }
    for (int n = 0; n < 120; ++n) {
      in.note_map[n] = static_cast<uint8_t>(n);
      int k = h[32 + n];
      in.note_sample[n] = static_cast<uint8_t>(k < n_smp ? first + k + 1 : 0);
    }
    ReadImfEnvelope(h + 160, h + 352, false, &in.vol_env);
    ReadImfEnvelope(h + 224, h + 360, true, &in.pan_env);
    ReadImfEnvelope(h + 288, h + 368, true, &in.pitch_env);
    // The fade-out takes its value / 32768 of the level a tick; without one or a volume
    // envelope, a key-off cuts the note.
    int fade = h[0x178] | (h[0x179] << 8);
    in.fadeout = fade ? std::min(fade * 2, 65536) : in.vol_env.enabled ? 0 : 65536;
    r.Seek(at + kInstrumentBytes);
    for (int k = 0; k < n_smp; ++k) {
      size_t sat = r.Pos();
      if (!r.Has(kSampleBytes) || !r.Match(sat + 60, "IS10")) { *song = Song(); return Refuse(why, "IMF: a sample header is missing or cut short"); }
      s.samples.emplace_back();
      Sample& x = s.samples.back();
      x.name = r.Text(13);
      r.Skip(3);
      uint32_t bytes = r.U32(), ls = r.U32(), le = r.U32();
      x.c5speed = static_cast<int>(std::min<uint32_t>(r.U32(), 9999999));
      if (x.c5speed == 0) x.c5speed = 8363;
      x.volume = std::min<int>(r.U8(), 64);
      int pan = r.U8();
      r.Seek(sat + 48);
      int sflags = r.U8();
      r.Seek(sat + kSampleBytes);
      bool sixteen = sflags & 4;
      int unit = sixteen ? 2 : 1;
      x.loop = sflags & 1;
      x.ping_pong = sflags & 2;
      x.loop_start = ls / unit;
      x.loop_end = le / unit;
      if (sflags & 8) x.pan = pan * 256 / 255;
      size_t frames = std::min<size_t>(bytes / unit, Song::kMaxSampleFrames);
      if (sixteen) ReadPcm16(r, frames, true, false, &x.data);
      else ReadPcm8(r, frames, true, false, &x.data);
      if (bytes > frames * unit) r.Skip(bytes - frames * unit);
      FixLoops(&x);
    }
  }
  if (s.orders.empty()) { *song = Song(); return Refuse(why, "IMF: the order list is empty"); }
  return true;
}

}  // namespace inmod
