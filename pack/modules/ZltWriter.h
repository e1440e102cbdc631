// The ZelmTracker module writer (.zlt, our tracker's own format; layout in
// plugins/in_mod/engine/ZLT.md). `zlt::File` holds everything the format can say; WriteZlt
// turns the pack's shared module description into one.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "pack/modules/Module.h"

namespace pack {
namespace zlt {

constexpr uint8_t kVersion = 1;

// Notes as stored: 1..120 (C-0 = 1, C-5 = 61 plays a sample at its C-5 speed), 0 = none.
constexpr uint8_t kNoNote = 0;
constexpr uint8_t kNoteFade = 252, kNoteCut = 253, kNoteOff = 254;
constexpr uint8_t kNoVolume = 0xFF;

// Effect codes of the format (parameters as Impulse Tracker reads its letters).
enum Effect : uint8_t {
  kFxNone = 0, kFxArpeggio, kFxPortaUp, kFxPortaDown, kFxTonePorta, kFxVibrato,
  kFxTonePortaVolSlide, kFxVibratoVolSlide, kFxTremolo, kFxPan, kFxOffset, kFxVolSlide,
  kFxJump, kFxVolume, kFxBreak, kFxSpeed, kFxTempo, kFxGlobalVolume, kFxGlobalVolSlide,
  kFxPanSlide, kFxRetrig, kFxTremor, kFxChannelVolume, kFxChannelVolSlide, kFxFineVibrato,
  kFxPanbrello, kFxExtended, kFxCount
};

struct Cell {
  uint8_t note = kNoNote;
  uint8_t instrument = 0;        // 1-based, 0 = none
  uint8_t volume = kNoVolume;    // 0..64
  uint8_t effect = kFxNone;
  uint8_t param = 0;
};

struct Pattern {
  int rows = 64;                 // 1..256
  std::vector<Cell> cells;       // rows x channels, row-major
};

struct Envelope {
  struct Point { uint16_t tick; uint8_t value; };  // value 0..64 (pan: 32 = centre)
  bool enabled = false, sustain = false, loop = false;
  uint8_t sus_start = 0, sus_end = 0, loop_start = 0, loop_end = 0;  // point indices
  std::vector<Point> points;     // up to 25, ticks rising
};

struct Instrument {
  std::string name;              // up to 255 bytes
  int fadeout = 0;               // 0..1024 volume units per tick after release
  uint8_t keymap[120] = {};      // 1-based sample per note, 0 = silent
  Envelope volume, pan;
};

struct Sample {
  std::string name;
  bool bits16 = false, loop = false, ping_pong = false;
  int volume = 64;               // 0..64
  int pan = -1;                  // 0..64, -1 = leave the channel's pan
  uint32_t c5speed = 8363;       // Hz at C-5
  uint32_t loop_start = 0, loop_end = 0;  // frames, end exclusive
  std::vector<int16_t> data;     // 8-bit samples are written from the high byte
};

struct File {
  std::string title;
  int channels = 4;              // 1..64
  int speed = 6, tempo = 125;
  int global_volume = 128;       // 0..128
  int mix_volume = 48;           // 0..128
  int separation = 128;          // 0..128
  bool linear = true, stereo = true;
  std::vector<int> channel_pan;  // 0..64, default 32
  std::vector<int> channel_volume;  // 0..64, default 64
  std::vector<int> orders;       // pattern numbers
  int restart = 0;
  std::vector<Pattern> patterns;
  std::vector<Instrument> instruments;
  std::vector<Sample> samples;
};

// The file image. Values are clamped to their fields; nothing is checked beyond that.
std::vector<uint8_t> Write(const File& f);

}  // namespace zlt

// The module as a .zlt file: one sample per instrument, its envelope as the volume envelope.
zlt::File ToZlt(const Module& m);
std::vector<uint8_t> WriteZlt(const Module& m);

}  // namespace pack
