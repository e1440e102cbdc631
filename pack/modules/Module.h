// A tracker module in a form both writers share: channels, patterns of cells, an order list
// and one-sample instruments with a volume envelope. The writers turn it into FastTracker 2
// (.xm) or Impulse Tracker (.it) files.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pack {

// Notes are semitones, 0 = C in octave 0; kMiddleC plays a sample at its base rate.
constexpr int kNoNote = -1;
constexpr int kNoteOff = -2;
constexpr int kMiddleC = 48;
constexpr int kHighestNote = 95;  // the top of the range both formats share

// The effects the songs use, named after what they do; each writer picks its own letter.
enum class Fx : uint8_t {
  None,
  Arpeggio,      // param xy: +x and +y semitones in turn every tick
  PortaUp,       // param: slide speed
  PortaDown,
  TonePorta,     // slide to the cell's note at param speed
  Vibrato,       // param xy: speed x, depth y
  VolumeSlide,   // param x0 up by x, 0y down by y, per tick
};

struct Cell {
  int8_t note = kNoNote;
  uint8_t instrument = 0;  // 1-based, 0 = none
  int8_t volume = -1;      // 0..64, -1 = none
  Fx fx = Fx::None;
  uint8_t param = 0;
};

struct Envelope {
  struct Point { int tick; int value; };  // value 0..64
  std::vector<Point> points;              // empty: no envelope
  int sustain = -1;                       // point held until the note is released, -1 none
};

struct Sample {
  std::vector<int8_t> data;
  uint32_t loop_start = 0, loop_length = 0;  // in samples; length 0 = no loop
  int volume = 64;                           // 0..64
  double base_rate = 8363;                   // Hz at which kMiddleC plays it
  int pan = 32;                              // 0 (left) .. 64 (right)
};

struct Instrument {
  std::string name;
  Sample sample;
  Envelope envelope;
  int fadeout = 0;  // 0..1024 volume units per tick after release, 0 = none
};

struct Pattern {
  int rows = 64;
  std::vector<Cell> cells;  // rows x channels, row-major
  Cell& At(int row, int channel, int channels) { return cells[row * channels + channel]; }
};

struct Module {
  std::string title;
  int channels = 4;
  int speed = 6;    // ticks per row
  int tempo = 125;  // BPM in the trackers' sense: a tick lasts 2.5 / tempo seconds
  std::vector<int> channel_pan;  // 0..64 per channel
  std::vector<Instrument> instruments;
  std::vector<Pattern> patterns;
  std::vector<int> orders;  // pattern indices

  // Playing time in seconds (the songs hold speed and tempo and never jump).
  double Seconds() const;
  Pattern NewPattern(int rows = 64) const;
};

// File images. Both writers accept at most 32 channels, 255 patterns and 255 instruments.
std::vector<uint8_t> WriteXm(const Module& m);
std::vector<uint8_t> WriteIt(const Module& m);

}  // namespace pack
