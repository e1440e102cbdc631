// The .zlt writer: a four-byte header and a row of chunks (id, size, payload), all
// little-endian. The chunk layouts are in plugins/in_mod/engine/ZLT.md.
#include "pack/modules/ZltWriter.h"

#include <algorithm>
#include <cmath>

namespace pack {
namespace zlt {

namespace {

int Clamp(int v, int lo, int hi) { return std::max(lo, std::min(hi, v)); }

class Bytes {
 public:
  void U8(int v) { b_.push_back(static_cast<uint8_t>(v)); }
  void U16(int v) { U8(v & 0xFF); U8((v >> 8) & 0xFF); }
  void U32(uint32_t v) { U16(v & 0xFFFF); U16(v >> 16); }
  void Name(const std::string& s) {  // length byte, then the text
    size_t n = std::min<size_t>(s.size(), 255);
    U8(static_cast<int>(n));
    b_.insert(b_.end(), s.begin(), s.begin() + static_cast<std::ptrdiff_t>(n));
  }
  // Starts a chunk; End closes the latest one by filling in its size.
  void Begin(const char* id) {
    b_.insert(b_.end(), id, id + 4);
    open_ = b_.size();
    U32(0);
  }
  void End() {
    uint32_t size = static_cast<uint32_t>(b_.size() - open_ - 4);
    for (int i = 0; i < 4; ++i) b_[open_ + i] = static_cast<uint8_t>(size >> (8 * i));
  }
  std::vector<uint8_t> Take() { return std::move(b_); }

 private:
  std::vector<uint8_t> b_;
  size_t open_ = 0;
};

void WriteEnvelope(Bytes& b, const Envelope& e) {
  int points = std::min<int>(25, static_cast<int>(e.points.size()));
  b.U8((e.enabled ? 1 : 0) | (e.sustain ? 2 : 0) | (e.loop ? 4 : 0));
  b.U8(points);
  b.U8(e.sus_start);
  b.U8(e.sus_end);
  b.U8(e.loop_start);
  b.U8(e.loop_end);
  for (int p = 0; p < points; ++p) {
    b.U16(e.points[p].tick);
    b.U8(Clamp(e.points[p].value, 0, 64));
  }
}

}  // namespace

std::vector<uint8_t> Write(const File& f) {
  const int channels = Clamp(f.channels, 1, 64);
  Bytes b;
  b.U8('Z');
  b.U8('L');
  b.U8('T');
  b.U8(kVersion);

  b.Begin("SONG");
  b.U8(channels);
  b.U8(Clamp(f.speed, 1, 255));
  b.U8(Clamp(f.tempo, 32, 255));
  b.U8(Clamp(f.global_volume, 0, 128));
  b.U8(Clamp(f.mix_volume, 0, 128));
  b.U8(Clamp(f.separation, 0, 128));
  b.U8((f.linear ? 1 : 0) | (f.stereo ? 0 : 2));
  b.Name(f.title);
  for (int c = 0; c < channels; ++c) {
    b.U8(c < static_cast<int>(f.channel_pan.size()) ? Clamp(f.channel_pan[c], 0, 64) : 32);
    b.U8(c < static_cast<int>(f.channel_volume.size()) ? Clamp(f.channel_volume[c], 0, 64) : 64);
  }
  b.End();

  b.Begin("ORDR");
  size_t orders = std::min<size_t>(f.orders.size(), 256);
  b.U16(static_cast<int>(orders));
  b.U16(Clamp(f.restart, 0, 255));
  for (size_t i = 0; i < orders; ++i) b.U8(Clamp(f.orders[i], 0, 255));
  b.End();

  for (const Pattern& p : f.patterns) {
    b.Begin("PATT");
    int rows = Clamp(p.rows, 1, 256);
    b.U16(rows);
    for (int r = 0; r < rows; ++r) {
      for (int c = 0; c < channels; ++c) {
        size_t at = static_cast<size_t>(r) * channels + c;
        if (at >= p.cells.size()) break;
        const Cell& cell = p.cells[at];
        int mask = (cell.note != kNoNote ? 1 : 0) | (cell.instrument ? 2 : 0) |
                   (cell.volume != kNoVolume ? 4 : 0) | (cell.effect != kFxNone ? 8 : 0);
        if (!mask) continue;
        b.U8(c + 1);
        b.U8(mask);
        if (mask & 1) b.U8(cell.note);
        if (mask & 2) b.U8(cell.instrument);
        if (mask & 4) b.U8(std::min<int>(cell.volume, 64));
        if (mask & 8) {
          b.U8(cell.effect);
          b.U8(cell.param);
        }
      }
      b.U8(0);  // end of row
    }
    b.End();
  }

  for (const Instrument& in : f.instruments) {
    b.Begin("INST");
    b.Name(in.name);
    b.U16(Clamp(in.fadeout, 0, 1024));
    for (uint8_t s : in.keymap) b.U8(s);
    WriteEnvelope(b, in.volume);
    WriteEnvelope(b, in.pan);
    b.End();
  }

  for (const Sample& s : f.samples) {
    b.Begin("SAMP");
    b.Name(s.name);
    b.U8((s.bits16 ? 1 : 0) | (s.loop ? 2 : 0) | (s.ping_pong ? 4 : 0));
    b.U8(Clamp(s.volume, 0, 64));
    b.U8(s.pan < 0 ? 255 : Clamp(s.pan, 0, 64));
    b.U32(s.c5speed);
    b.U32(static_cast<uint32_t>(s.data.size()));
    b.U32(s.loop ? s.loop_start : 0);
    b.U32(s.loop ? s.loop_end : 0);
    // Delta-coded: each value is the difference from the one before, wrapping.
    if (s.bits16) {
      uint16_t last = 0;
      for (int16_t v : s.data) {
        uint16_t w = static_cast<uint16_t>(v);
        b.U16(static_cast<uint16_t>(w - last));
        last = w;
      }
    } else {
      uint8_t last = 0;
      for (int16_t v : s.data) {
        uint8_t x = static_cast<uint8_t>(static_cast<uint16_t>(v) >> 8);
        b.U8(static_cast<uint8_t>(x - last));
        last = x;
      }
    }
    b.End();
  }
  return b.Take();
}

}  // namespace zlt

namespace {

uint8_t ZltEffect(Fx fx) {
  switch (fx) {
    case Fx::Arpeggio: return zlt::kFxArpeggio;
    case Fx::PortaUp: return zlt::kFxPortaUp;
    case Fx::PortaDown: return zlt::kFxPortaDown;
    case Fx::TonePorta: return zlt::kFxTonePorta;
    case Fx::Vibrato: return zlt::kFxVibrato;
    case Fx::VolumeSlide: return zlt::kFxVolSlide;
    case Fx::None: return zlt::kFxNone;
  }
  return zlt::kFxNone;
}

}  // namespace

zlt::File ToZlt(const Module& m) {
  zlt::File f;
  f.title = m.title;
  f.channels = m.channels;
  f.speed = m.speed;
  f.tempo = m.tempo;
  f.channel_pan = m.channel_pan;
  f.channel_volume.assign(static_cast<size_t>(m.channels), 64);
  f.orders = m.orders;
  for (const Pattern& p : m.patterns) {
    zlt::Pattern z;
    z.rows = p.rows;
    z.cells.resize(p.cells.size());
    for (size_t i = 0; i < p.cells.size(); ++i) {
      const Cell& c = p.cells[i];
      zlt::Cell& o = z.cells[i];
      // The pack counts notes from 0 with kMiddleC at 48; the file from 1 with C-5 at 61.
      if (c.note == kNoteOff) o.note = zlt::kNoteOff;
      else if (c.note >= 0) o.note = static_cast<uint8_t>(std::min(c.note + 13, 120));
      o.instrument = c.instrument;
      o.volume = c.volume >= 0 ? static_cast<uint8_t>(std::min<int>(c.volume, 64)) : zlt::kNoVolume;
      o.effect = ZltEffect(c.fx);
      o.param = o.effect ? c.param : 0;
    }
    f.patterns.push_back(std::move(z));
  }
  for (size_t i = 0; i < m.instruments.size(); ++i) {
    const Instrument& in = m.instruments[i];
    zlt::Instrument zi;
    zi.name = in.name;
    zi.fadeout = in.fadeout;
    std::fill(std::begin(zi.keymap), std::end(zi.keymap), static_cast<uint8_t>(i + 1));
    const Envelope& e = in.envelope;
    zi.volume.enabled = e.points.size() > 1;
    for (const Envelope::Point& p : e.points)
      zi.volume.points.push_back({static_cast<uint16_t>(std::max(p.tick, 0)),
                                  static_cast<uint8_t>(std::clamp(p.value, 0, 64))});
    if (zi.volume.enabled && e.sustain >= 0 && e.sustain < static_cast<int>(e.points.size())) {
      zi.volume.sustain = true;
      zi.volume.sus_start = zi.volume.sus_end = static_cast<uint8_t>(e.sustain);
    }
    f.instruments.push_back(std::move(zi));

    const Sample& s = in.sample;
    zlt::Sample zs;
    zs.name = in.name;
    zs.volume = s.volume;
    zs.pan = s.pan;
    zs.c5speed = static_cast<uint32_t>(std::lround(s.base_rate));
    zs.loop = s.loop_length > 0;
    zs.loop_start = s.loop_start;
    zs.loop_end = s.loop_start + s.loop_length;
    zs.data.reserve(s.data.size());
    for (int8_t v : s.data) zs.data.push_back(static_cast<int16_t>(v * 256));
    f.samples.push_back(std::move(zs));
  }
  return f;
}

std::vector<uint8_t> WriteZlt(const Module& m) { return zlt::Write(ToZlt(m)); }

}  // namespace pack
