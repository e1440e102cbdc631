// ZelmTracker modules (.zlt), our tracker's own format: a "ZLT" header with a version, then
// chunks of song settings, orders, packed patterns, instruments with envelopes and delta-coded
// samples (layout in ZLT.md beside this file). They replay with the Impulse Tracker rules, the
// richest the sequencer has: channel volumes, C-5 speeds, sample pans and instrument fade-out.
// Our own format is read strictly: anything out of range or a chunk of the wrong size refuses
// the whole file.
#include <algorithm>

#include "plugins/in_mod/engine/loader.h"

namespace inmod {
namespace {

constexpr int kVersion = 1;
constexpr int kMaxOrders = 256;
constexpr int kMaxPatterns = 256;
constexpr int kMaxInstruments = 255;
constexpr int kMaxSamples = 255;
constexpr int kMaxEnvPoints = 25;
// All patterns together: keeps a small file from asking for a large song.
constexpr size_t kMaxCells = size_t(1) << 21;

// Effect codes of the file, in order from 1; 0 is no effect.
constexpr uint8_t kEffects[] = {
    kFxArpeggio,   kFxPortaUp,        kFxPortaDown,      kFxTonePorta,   kFxVibrato,
    kFxTonePortaVol, kFxVibratoVol,   kFxTremolo,        kFxPan,         kFxOffset,
    kFxVolSlide,   kFxJump,           kFxVolume,         kFxBreak,       kFxSpeed,
    kFxTempo,      kFxGlobalVol,      kFxGlobalVolSlide, kFxPanSlide,    kFxRetrig,
    kFxTremor,     kFxChanVol,        kFxChanVolSlide,   kFxFineVibrato, kFxPanbrello,
    kFxS3mExtended};
constexpr int kEffectCount = sizeof(kEffects);

std::string Name(Reader& r) { return r.Text(r.U8()); }

bool ReadEnvelope(Reader& r, bool pan, Envelope* env) {
  int flags = r.U8(), count = r.U8();
  int ss = r.U8(), se = r.U8(), ls = r.U8(), le = r.U8();
  if (r.Bad() || (flags & ~7) || count > kMaxEnvPoints) return false;
  env->points.clear();
  int last = -1;
  for (int i = 0; i < count; ++i) {
    int tick = r.U16(), value = r.U8();
    if (r.Bad() || tick <= last || tick > 30000 || value > 64) return false;
    last = tick;
    env->points.push_back({static_cast<int16_t>(tick), static_cast<int16_t>(pan ? value - 32 : value)});
  }
  env->enabled = flags & 1;
  env->sustain = flags & 2;
  env->loop = flags & 4;
  if (env->enabled && count == 0) return false;
  if (env->sustain && (ss > se || se >= count)) return false;
  if (env->loop && (ls > le || le >= count)) return false;
  env->sus_start = static_cast<uint8_t>(env->sustain ? ss : 0);
  env->sus_end = static_cast<uint8_t>(env->sustain ? se : 0);
  env->loop_start = static_cast<uint8_t>(env->loop ? ls : 0);
  env->loop_end = static_cast<uint8_t>(env->loop ? le : 0);
  return true;
}

bool ReadSong(Reader& r, Song& s) {
  s.channels = r.U8();
  s.initial_speed = r.U8();
  s.initial_tempo = r.U8();
  s.global_volume = r.U8();
  s.mix_volume = r.U8();
  s.pan_separation = r.U8();
  int flags = r.U8();
  s.title = Name(r);
  if (r.Bad() || s.channels < 1 || s.channels > Song::kMaxChannels || s.initial_speed < 1 ||
      s.initial_tempo < 32 || s.global_volume > 128 || s.mix_volume > 128 ||
      s.pan_separation > 128 || (flags & ~3))
    return false;
  s.linear_slides = flags & 1;
  s.stereo = !(flags & 2);
  for (int c = 0; c < s.channels; ++c) {
    int pan = r.U8(), vol = r.U8();
    if (r.Bad() || pan > 64 || vol > 64) return false;
    s.chan_pan[c] = pan * 4;
    s.chan_vol[c] = vol;
  }
  return true;
}

bool ReadOrders(Reader& r, Song& s) {
  int count = r.U16();
  s.restart = r.U16();
  if (r.Bad() || count < 1 || count > kMaxOrders || s.restart >= count) return false;
  for (int i = 0; i < count; ++i) s.orders.push_back(r.U8());
  return !r.Bad();
}

bool ReadPattern(Reader& r, Song& s, size_t* cells) {
  int rows = r.U16();
  if (r.Bad() || rows < 1 || rows > 256) return false;
  *cells += static_cast<size_t>(rows) * s.channels;
  if (*cells > kMaxCells) return false;
  Pattern p;
  p.rows = rows;
  p.channels = s.channels;
  p.cells.assign(static_cast<size_t>(rows) * s.channels, Cell());
  for (int row = 0; row < rows; ++row) {
    for (;;) {
      int ch = r.U8();
      if (r.Bad()) return false;
      if (ch == 0) break;  // end of row
      if (ch > s.channels) return false;
      int mask = r.U8();
      if (r.Bad() || mask == 0 || (mask & ~15)) return false;
      Cell& c = p.At(row, ch - 1);
      if (mask & 1) {
        int note = r.U8();
        if (!((note >= 1 && note <= 120) || note == kNoteFade || note == kNoteCut || note == kNoteOff))
          return false;
        c.note = static_cast<uint8_t>(note);
      }
      if (mask & 2) {
        c.instr = r.U8();
        if (c.instr == 0) return false;
      }
      if (mask & 4) {
        int vol = r.U8();
        if (vol > 64) return false;
        c.volcmd = kVcVolume;
        c.volval = static_cast<uint8_t>(vol);
      }
      if (mask & 8) {
        int fx = r.U8();
        c.param = r.U8();
        if (fx < 1 || fx > kEffectCount) return false;
        c.fx = kEffects[fx - 1];
      }
      if (r.Bad()) return false;
    }
  }
  s.patterns.push_back(std::move(p));
  return true;
}

bool ReadInstrument(Reader& r, Song& s) {
  Instrument in;
  in.name = Name(r);
  int fade = r.U16();
  if (r.Bad() || fade > 1024) return false;
  in.fadeout = fade * 32;  // the sequencer counts fade-out in 1/65536 of full volume
  for (int n = 0; n < 120; ++n) {
    in.note_sample[n] = r.U8();
    in.note_map[n] = static_cast<uint8_t>(n);
  }
  if (r.Bad()) return false;
  if (!ReadEnvelope(r, false, &in.vol_env) || !ReadEnvelope(r, true, &in.pan_env)) return false;
  s.instruments.push_back(std::move(in));
  return true;
}

bool ReadSample(Reader& r, Song& s) {
  Sample x;
  x.name = Name(r);
  int flags = r.U8();
  x.volume = r.U8();
  int pan = r.U8();
  uint32_t c5 = r.U32();
  uint32_t frames = r.U32();
  x.loop_start = r.U32();
  x.loop_end = r.U32();
  if (r.Bad() || (flags & ~7) || x.volume > 64 || (pan > 64 && pan != 255) || c5 < 1 ||
      c5 > 9999999 || frames > Song::kMaxSampleFrames)
    return false;
  bool is16 = flags & 1;
  x.loop = flags & 2;
  x.ping_pong = x.loop && (flags & 4);
  if ((flags & 4) && !x.loop) return false;
  if (x.loop ? (x.loop_start >= x.loop_end || x.loop_end > frames)
             : (x.loop_start || x.loop_end))
    return false;
  x.pan = pan == 255 ? -1 : pan * 4;
  x.c5speed = static_cast<int>(c5);
  size_t bytes = static_cast<size_t>(frames) * (is16 ? 2 : 1);
  if (!r.Has(bytes)) return false;
  if (is16) ReadPcm16(r, frames, true, true, &x.data);
  else ReadPcm8(r, frames, true, true, &x.data);
  FixLoops(&x);
  s.samples.push_back(std::move(x));
  return true;
}

}  // namespace

bool LoadZlt(const uint8_t* data, size_t size, Song* song, std::string* why) {
  Reader file(data, size);
  if (size < 4 || !file.Match(0, "ZLT")) return false;
  if (data[3] != kVersion) return false;
  *song = Song();
  Song& s = *song;
  s.format = Format::kIt;
  s.file_format = Format::kZlt;
  s.play = ItBehaviour();
  s.use_instruments = true;
  for (int c = 0; c < Song::kMaxChannels; ++c) { s.chan_pan[c] = 128; s.chan_vol[c] = 64; }

  bool have_song = false, have_orders = false;
  size_t cells = 0;
  bool ok = true;
  file.Seek(4);
  while (ok && file.Left() > 0) {
    if (!file.Has(8)) { ok = false; break; }
    const uint8_t* id = file.Ptr();
    file.Skip(4);
    uint32_t length = file.U32();
    if (!file.Has(length)) { ok = false; break; }
    Reader r(file.Ptr(), length);
    file.Skip(length);
    auto is = [id](const char* name) { return std::memcmp(id, name, 4) == 0; };
    if (is("SONG")) {
      ok = !have_song && ReadSong(r, s);
      have_song = true;
    } else if (!have_song) {
      ok = false;  // the song settings come first: the rest needs the channel count
    } else if (is("ORDR")) {
      ok = !have_orders && ReadOrders(r, s);
      have_orders = true;
    } else if (is("PATT")) {
      ok = static_cast<int>(s.patterns.size()) < kMaxPatterns && ReadPattern(r, s, &cells);
    } else if (is("INST")) {
      ok = static_cast<int>(s.instruments.size()) < kMaxInstruments && ReadInstrument(r, s);
    } else if (is("SAMP")) {
      ok = static_cast<int>(s.samples.size()) < kMaxSamples && ReadSample(r, s);
    } else {
      continue;  // a chunk of a later version: skipped whole
    }
    // A known chunk is read to its last byte, no further and no less.
    ok = ok && !r.Bad() && r.Left() == 0;
  }
  ok = ok && have_song && have_orders;

  // References between chunks, once every chunk is in.
  if (ok) {
    for (uint16_t o : s.orders) ok = ok && o < s.patterns.size();
    for (const Instrument& in : s.instruments)
      for (uint8_t k : in.note_sample) ok = ok && k <= s.samples.size();
    for (const Pattern& p : s.patterns)
      for (const Cell& c : p.cells) ok = ok && c.instr <= s.instruments.size();
  }
  if (!ok) {
    *song = Song();
    return false;
  }
  return true;
}

}  // namespace inmod
