// FastTracker 2 modules: header, packed patterns, instruments with envelopes and their
// delta-coded 8- or 16-bit samples.
#include <algorithm>
#include <cstring>

#include "plugins/in_mod/engine/loader.h"

namespace inmod {
namespace {

void ReadXmEnvelope(const uint8_t* pts, int count, int sus, int ls, int le, int flags, int bias,
                    Envelope* env) {
  count = std::min(count, 12);
  env->points.clear();
  int last_tick = -1;
  for (int i = 0; i < count; ++i) {
    int tick = pts[i * 4] | (pts[i * 4 + 1] << 8);
    int val = pts[i * 4 + 2] | (pts[i * 4 + 3] << 8);
    if (tick <= last_tick && i > 0) tick = last_tick + 1;  // keep ticks rising
    last_tick = tick;
    env->points.push_back({static_cast<int16_t>(std::min(tick, 30000)),
                           static_cast<int16_t>(std::min(val, 64) - bias)});
  }
  env->enabled = (flags & 1) && count > 0;
  env->sustain = (flags & 2) && sus < count;
  env->loop = (flags & 4) && ls < count && le < count && ls <= le;
  env->sus_start = env->sus_end = static_cast<uint8_t>(sus);
  env->loop_start = static_cast<uint8_t>(ls);
  env->loop_end = static_cast<uint8_t>(le);
}

void ConvertXmEffect(uint8_t fx, uint8_t param, Cell* c) {
  if (fx <= 0xF) {
    ConvertModEffect(fx, param, c);
    return;
  }
  c->param = param;
  switch (fx) {
    case 0x10: c->fx = kFxGlobalVol; break;
    case 0x11: c->fx = kFxGlobalVolSlide; break;
    case 0x14: c->fx = kFxKeyOff; break;
    case 0x15: c->fx = kFxEnvPos; break;
    case 0x19: c->fx = kFxPanSlide; break;
    case 0x1B: c->fx = kFxRetrig; break;
    case 0x1D: c->fx = kFxTremor; break;
    case 0x23: c->fx = kFxMidi; break;  // Zxx: OpenMPT's MIDI macros (kept only in its files)
    case 0x21:
      // X6x is OpenMPT's fine pattern delay (the row lasts x ticks more) and X9x its sound
      // control (X9E / X9F: play forwards / backwards), as S6x and S9x elsewhere.
      c->fx = (param >> 4) == 6 || (param >> 4) == 9 ? kFxS3mExtended : kFxExtraFinePorta;
      break;
    default: c->fx = kFxNone; c->param = 0; break;
  }
}

void ConvertXmVolume(uint8_t v, Cell* c) {
  uint8_t lo = v & 15;
  c->volval = lo;
  if (v >= 0x10 && v <= 0x50) { c->volcmd = kVcVolume; c->volval = static_cast<uint8_t>(v - 0x10); return; }
  switch (v >> 4) {
    case 0x6: c->volcmd = kVcSlideDown; break;
    case 0x7: c->volcmd = kVcSlideUp; break;
    case 0x8: c->volcmd = kVcFineDown; break;
    case 0x9: c->volcmd = kVcFineUp; break;
    case 0xA: c->volcmd = kVcVibSpeed; break;
    case 0xB: c->volcmd = kVcVibDepth; break;
    case 0xC: c->volcmd = kVcPan; c->volval = static_cast<uint8_t>(lo * 17); break;
    case 0xD: c->volcmd = kVcPanLeft; break;
    case 0xE: c->volcmd = kVcPanRight; break;
    case 0xF: c->volcmd = kVcTonePorta; c->volval = static_cast<uint8_t>(lo << 4); break;
    default: c->volcmd = kVcNone; c->volval = 0; break;
  }
}

// OpenMPT keeps its song's MIDI configuration in a "MIDI" block among the text blocks that follow
// the sample data; without one its default applies (SF0 the filter's cut-off, Z80..Z8F the
// resonance). Other trackers have no macros: their Zxx does nothing.
void ReadXmMidiMacros(const uint8_t* data, size_t size, size_t pos, MidiMacros* m) {
  *m = DefaultMidiMacros();
  Reader r(data, size);
  for (int blocks = 0; blocks < 8 && pos + 8 <= size; ++blocks) {
    r.Seek(pos);
    const uint8_t* id = r.Ptr();
    auto is = [&](const char* name) { return std::memcmp(id, name, 4) == 0; };
    if (!is("text") && !is("MIDI") && !is("PNAM") && !is("CNAM") && !is("CHFX")) return;
    r.Skip(4);
    const uint32_t len = r.U32();
    if (len > size - pos - 8) return;
    if (is("MIDI") && len == kMidiMacroBytes) {
      ReadMidiMacroTexts(r, m);
    }
    pos += 8 + len;
  }
}

}  // namespace

namespace {

// The mixer an XM without OpenMPT's song properties was made for, told by its writer (mode
// numbers as ApplyMixLevels takes them). FastTracker 2 mixes with square-root pans; ModPlug
// Tracker wrote FastTracker's name too but padded the title with zeros where FastTracker 2
// pads with spaces, and mixed by its channel count; OpenMPT took FastTracker 2's pans from
// version 1.22.07.19; the other trackers mix with linear pans.
// FastTracker 2 itself (or a clone of it) wrote the file: its name, and a title padded with
// spaces (ModPlug Tracker wrote the same name but padded with zeros).
bool WrittenByFt2(const uint8_t* data) {
  const char* tracker = reinterpret_cast<const char*>(data + 38);
  const bool zero_in_title = std::memchr(data + 17, 0, 20) != nullptr;
  return (std::memcmp(tracker, "FastTracker v2.00   ", 20) == 0 && !zero_in_title) ||
         std::memcmp(tracker, "Fasttracker II clone", 20) == 0;
}

int XmMixLevels(const uint8_t* data) {
  const char* tracker = reinterpret_cast<const char*>(data + 38);
  auto is = [&](const char* name) { return std::memcmp(tracker, name, 20) == 0; };
  if (WrittenByFt2(data)) return 5;
  if (is("FastTracker v2.00   ") || is("FastTracker v 2.00  ")) return 0;
  if (std::memcmp(tracker, "OpenMPT ", 8) == 0) {
    // "OpenMPT 1.22.07.19": up to four fields of two hex digits, the missing ones zero.
    auto hex = [&](int i) {
      const int c = static_cast<unsigned char>(tracker[i]), l = c | 0x20;
      return c >= '0' && c <= '9' ? c - '0' : l >= 'a' && l <= 'f' ? l - 'a' + 10 : -1;
    };
    uint32_t version = 0;
    int fields = 0;
    for (int i = 8; i < 20 && fields < 4;) {
      uint32_t field = 0;
      int digits = 0;
      for (; i < 20 && digits < 2 && hex(i) >= 0; ++i, ++digits) field = field * 16 + hex(i);
      if (digits == 0) break;
      version = (version << 8) | field;
      ++fields;
      if (i < 20 && tracker[i] == '.') ++i; else break;
    }
    while (fields++ < 4) version <<= 8;
    if (version >= 0x01220719) return 5;
  }
  return 4;
}

bool ReadXm(const uint8_t* data, size_t size, Song* song, std::string* why) {
  Reader r(data, size);
  if (size < 80 || !r.Match(0, "Extended Module:")) return false;
  *song = Song();
  Song& s = *song;
  s.format = Format::kXm;
  s.play = XmBehaviour();
  r.Seek(17);
  s.title = r.Text(20);
  r.Seek(58);
  const int version = r.U16();
  uint32_t header_size = r.U32();
  int song_len = r.U16();
  s.restart = r.U16();
  s.channels = r.U16();
  int num_patterns = r.U16();
  int num_instr = r.U16();
  int flags = r.U16();
  s.initial_speed = r.U16();
  s.initial_tempo = r.U16();
  if (r.Bad()) return Refuse(why, "XM: the header is cut short");
  if (s.channels < 1 || s.channels > Song::kMaxChannels) return Refuse(why, "XM: channel count outside 1..64");
  if (num_patterns > 256) return Refuse(why, "XM: more than 256 patterns");
  if (num_instr > 255) return Refuse(why, "XM: more than 255 instruments");
  if (header_size < 20) return Refuse(why, "XM: the header size is below 20 bytes");
  s.linear_slides = flags & 1;
  s.use_instruments = true;
  s.initial_speed = std::clamp(s.initial_speed, 1, 31);
  if (s.initial_speed == 0) s.initial_speed = 6;
  s.initial_tempo = std::clamp(s.initial_tempo, 32, 255);
  song_len = std::min(song_len, 256);
  for (int i = 0; i < song_len; ++i) s.orders.push_back(r.U8());
  for (int c = 0; c < 64; ++c) { s.chan_pan[c] = 128; s.chan_vol[c] = 64; }
  s.global_volume = 128;

  // Patterns: FastTracker 2 before version 1.04 stored them after the instruments, with the
  // row count in one byte (rows - 1). A file that ends inside them keeps the whole ones.
  auto read_patterns = [&](size_t pos) -> size_t {
    s.patterns.resize(num_patterns);
    for (int p = 0; p < num_patterns; ++p) {
      Pattern& pat = s.patterns[p];
      pat.rows = 64;
      pat.channels = s.channels;
      pat.cells.assign(64 * static_cast<size_t>(s.channels), Cell());
    }
    for (int p = 0; p < num_patterns; ++p) {
      r.Seek(pos);
      uint32_t plen = r.U32();
      r.U8();  // packing type
      int rows = version == 0x0102 ? r.U8() + 1 : r.U16();
      uint32_t packed = r.U16();
      if (r.Bad()) return size;
      if (plen < 5) plen = version == 0x0102 ? 8 : 9;
      if (rows == 0 || rows > 256) rows = 64;  // FT2 treats a bad count as 64 rows
      Pattern& pat = s.patterns[p];
      pat.rows = rows;
      pat.cells.assign(static_cast<size_t>(rows) * s.channels, Cell());
      size_t data_pos = pos + plen;
      r.Seek(std::min(data_pos, size));
      size_t end = std::min(data_pos + packed, size);
      for (int row = 0; row < rows && packed; ++row) {
        for (int ch = 0; ch < s.channels; ++ch) {
          if (r.Pos() >= end) break;
          uint8_t b = r.U8();
          uint8_t note = 0, ins = 0, vol = 0, fx = 0, prm = 0;
          if (b & 0x80) {
            if (b & 1) note = r.U8();
            if (b & 2) ins = r.U8();
            if (b & 4) vol = r.U8();
            if (b & 8) fx = r.U8();
            if (b & 16) prm = r.U8();
          } else {
            note = b; ins = r.U8(); vol = r.U8(); fx = r.U8(); prm = r.U8();
          }
          Cell& c = pat.At(row, ch);
          if (note >= 1 && note <= 96) c.note = note;
          else if (note == 97) c.note = kNoteOff;
          c.instr = ins;
          ConvertXmVolume(vol, &c);
          ConvertXmEffect(fx, prm, &c);
        }
      }
      pos = data_pos + packed;
      if (pos >= size) return size;
    }
    return pos;
  };
  // Instruments and their samples. A file that ends among them keeps the ones read; the rest
  // are empty, as are samples whose data the file lacks (in part or whole).
  auto read_instruments = [&](size_t pos) -> size_t {
    s.instruments.resize(num_instr);
    for (int i = 0; i < num_instr; ++i) {
      r.Seek(std::min(pos, size));
      uint32_t isize = r.U32();
      Instrument& ins = s.instruments[i];
      ins.name = r.Text(22);
      r.U8();
      int nsamp = r.U16();
      if (r.Bad()) return size;
      if (isize < 29 || isize > size) isize = 29;  // some writers leave it zero
      if (nsamp > 255) return size;  // not an instrument header: the rest is lost
      std::vector<Sample> smp(nsamp);
      std::vector<uint32_t> bytes(nsamp);
      if (nsamp > 0) {
        uint32_t shsize = r.U32();
        std::vector<int> adpcm_samples;
        std::vector<bool> stereo(nsamp);
        uint8_t map[96];
        for (int n = 0; n < 96; ++n) map[n] = r.U8();
        uint8_t venv[48], penv[48];
        for (auto& b : venv) b = r.U8();
        for (auto& b : penv) b = r.U8();
        int vn = r.U8(), pn = r.U8();
        int vs = r.U8(), vls = r.U8(), vle = r.U8();
        int ps = r.U8(), pls = r.U8(), ple = r.U8();
        int vt = r.U8(), pt = r.U8();
        uint8_t vib_type = r.U8(), vib_sweep = r.U8(), vib_depth = r.U8(), vib_rate = r.U8();
        int fade = r.U16();
        if (r.Bad()) return size;
        ReadXmEnvelope(venv, vn, vs, vls, vle, vt, 0, &ins.vol_env);
        ReadXmEnvelope(penv, pn, ps, pls, ple, pt, 32, &ins.pan_env);
        ins.fadeout = fade * 2;
        int base = static_cast<int>(s.samples.size());
        for (int n = 0; n < 96; ++n)
          ins.note_sample[n] = map[n] < nsamp ? static_cast<uint8_t>(std::min(base + map[n] + 1, 255)) : 0;
        for (int n = 0; n < 120; ++n) ins.note_map[n] = static_cast<uint8_t>(n);
        if (shsize == 0 || shsize > 1024) shsize = 40;
        size_t sh = pos + isize;
        for (int k = 0; k < nsamp; ++k) {
          r.Seek(sh + k * static_cast<size_t>(shsize));
          Sample& x = smp[k];
          bytes[k] = r.U32();
          x.loop_start = r.U32();
          uint32_t loop_len = r.U32();
          x.volume = std::min<int>(r.U8(), 64);
          x.finetune = static_cast<int8_t>(r.U8());
          uint8_t type = r.U8();
          x.pan = r.U8();
          x.rel_note = static_cast<int8_t>(r.U8());
          const bool adpcm = r.U8() == 0xAD;
          x.name = r.Text(22);
          if (r.Bad()) {  // the file ends among the sample headers: these samples are silent
            smp.resize(k);
            bytes.resize(k);
            nsamp = k;
            break;
          }
          bool is16 = type & 0x10;
          if (is16) { x.loop_start /= 2; loop_len /= 2; }
          // OpenMPT's stereo samples: all of the left channel, then the right, lengths and
          // loops counting both.
          if ((type & 0x20) && !adpcm) { x.loop_start /= 2; loop_len /= 2; stereo[k] = true; }
          x.loop_end = x.loop_start + loop_len;
          if (x.loop_end < x.loop_start) x.loop_end = x.loop_start;  // overflow
          x.loop = (type & 3) != 0 && loop_len > 0;
          x.ping_pong = (type & 3) == 2;
          x.stereo_source = is16;  // remembered for decoding below
          if (adpcm && !is16) adpcm_samples.push_back(k);
          x.vib_type = vib_type; x.vib_sweep = vib_sweep; x.vib_depth = vib_depth; x.vib_rate = vib_rate;
        }
        pos = sh + static_cast<size_t>(nsamp) * shsize;
        for (int k = 0; k < nsamp; ++k) {
          r.Seek(std::min(pos, size));
          bool is16 = smp[k].stereo_source;
          smp[k].stereo_source = false;
          size_t frames = is16 ? bytes[k] / 2 : bytes[k];
          frames = std::min(frames, Song::kMaxSampleFrames);
          const bool adpcm = std::find(adpcm_samples.begin(), adpcm_samples.end(), k) != adpcm_samples.end();
          if (adpcm) {
            // The header's length counts frames; the data is the step table and half a byte a frame.
            ReadAdpcm4(r, frames, &smp[k].data);
            pos += 16 + (bytes[k] + 1) / 2;
            FixLoops(&smp[k]);
            continue;
          }
          if (stereo[k]) frames = std::min<size_t>(frames, (is16 ? bytes[k] / 2 : bytes[k]) / 2);
          if (is16) ReadPcm16(r, frames, true, true, &smp[k].data);
          else ReadPcm8(r, frames, true, true, &smp[k].data);
          if (stereo[k]) {
            r.Seek(std::min(pos + bytes[k] / 2, size));
            if (is16) ReadPcm16(r, frames, true, true, &smp[k].right);
            else ReadPcm8(r, frames, true, true, &smp[k].right);
            smp[k].right.resize(smp[k].data.size());
          }
          pos += bytes[k];
          FixLoops(&smp[k]);
        }
      } else {
        pos += isize;
      }
      for (auto& x : smp) s.samples.push_back(std::move(x));
      if (s.samples.size() > 4000) return size;  // far beyond what notes can reach
    }
    return pos;
  };
  size_t pos = 60 + static_cast<size_t>(header_size);
  size_t after_samples = size;
  if (version <= 0x0103) {
    pos = read_instruments(pos);
    read_patterns(pos);
  } else {
    pos = read_patterns(pos);
    after_samples = read_instruments(pos);
  }
  if (std::memcmp(data + 38, "OpenMPT ", 8) == 0) {
    ReadXmMidiMacros(data, size, after_samples, &s.macros);
    s.play.resonant_filters = true;
    s.play.soft_filter = true;
  }
  if (s.orders.empty()) return Refuse(why, "XM: the order list is empty");
  ApplyMixLevels(XmMixLevels(data), &s);
  s.play.ft2_volume_ramps = WrittenByFt2(data);
  const size_t after_header = 60 + static_cast<size_t>(header_size);
  ApplyMptSongProperties(ReadMptSongProperties(data, size, after_header), &s);
  if (s.restart >= static_cast<int>(s.orders.size())) s.restart = 0;
  // FT2 plays an order that names a pattern the file lacks as an empty 64-row pattern.
  bool missing = false;
  for (auto& o : s.orders) missing = missing || o >= s.patterns.size();
  if (missing) {
    Pattern empty;
    empty.rows = 64;
    empty.channels = s.channels;
    empty.cells.assign(64 * static_cast<size_t>(s.channels), Cell());
    uint16_t index = static_cast<uint16_t>(s.patterns.size());
    s.patterns.push_back(std::move(empty));
    for (auto& o : s.orders)
      if (o >= index) o = index;
  }
  return true;
}

}  // namespace

bool LoadXm(const uint8_t* data, size_t size, Song* song, std::string* why) {
  if (ReadXm(data, size, song, why)) return true;
  *song = Song();  // a refused file leaves no part of a song behind
  return false;
}

}  // namespace inmod
