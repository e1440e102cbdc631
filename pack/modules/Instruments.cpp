// The pack's instrument kit, synthesized: looped one-cycle waves for the tones and drums made
// by formula, all 8-bit. Tone waves are 64 samples long and tuned so that kMiddleC is C4.
#include "pack/modules/Instruments.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace pack {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kCycle = 64;
constexpr double kMiddleCHz = 261.6256;
constexpr double kDrumRate = 22050;

int8_t Quantize(double v) {
  return static_cast<int8_t>(std::lround(std::max(-1.0, std::min(1.0, v)) * 120.0));
}

// Deterministic noise, so every run writes the same files.
struct Noise {
  uint32_t s = 0x9E3779B9u;
  double Next() {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return static_cast<int32_t>(s) / 2147483648.0;
  }
};

Sample Cycle(Wave w) {
  Sample s;
  s.data.resize(kCycle);
  for (int i = 0; i < kCycle; ++i) {
    double x = static_cast<double>(i) / kCycle;  // phase, cycles
    double v = 0;
    switch (w) {
      case Wave::Square: v = x < 0.5 ? 0.8 : -0.8; break;
      case Wave::Pulse25: v = x < 0.25 ? 0.8 : -0.8; break;
      case Wave::Pulse12: v = x < 0.125 ? 0.8 : -0.8; break;
      case Wave::Saw: v = 1.0 - 2.0 * x; break;
      case Wave::Triangle: v = x < 0.5 ? 4 * x - 1 : 3 - 4 * x; break;
      case Wave::Sine: v = std::sin(2 * kPi * x); break;
      case Wave::Organ: v = 0.6 * std::sin(2 * kPi * x) + 0.3 * std::sin(4 * kPi * x) +
                            0.2 * std::sin(6 * kPi * x); break;
    }
    s.data[i] = Quantize(v);
  }
  s.loop_start = 0;
  s.loop_length = kCycle;
  s.base_rate = kCycle * kMiddleCHz;
  return s;
}

Sample Drum(DrumKind kind) {
  Sample s;
  s.base_rate = kDrumRate;
  Noise noise;
  int length = 0;
  switch (kind) {
    case DrumKind::Kick: length = 6000; break;
    case DrumKind::Snare: length = 5000; break;
    case DrumKind::Hat: length = 1400; break;
  }
  s.data.resize(length);
  double phase = 0, prev = 0;
  for (int i = 0; i < length; ++i) {
    double t = i / kDrumRate;  // seconds
    double v = 0;
    switch (kind) {
      case DrumKind::Kick: {
        double hz = 45 + 130 * std::exp(-t / 0.03);  // the pitch falls as the skin settles
        phase += hz / kDrumRate;
        v = std::sin(2 * kPi * phase) * std::exp(-t / 0.11) * 1.1;
        break;
      }
      case DrumKind::Snare: {
        phase += 185 / kDrumRate;
        v = noise.Next() * 0.75 * std::exp(-t / 0.07) +
            std::sin(2 * kPi * phase) * 0.6 * std::exp(-t / 0.03);
        break;
      }
      case DrumKind::Hat: {
        double n = noise.Next();
        v = (n - prev) * 0.55 * std::exp(-t / 0.015);  // differences keep only the hiss
        prev = n;
        break;
      }
    }
    s.data[i] = Quantize(v);
  }
  return s;
}

}  // namespace

Instrument ToneInstrument(const std::string& name, Wave wave, Shape shape, int volume) {
  Instrument in;
  in.name = name;
  in.sample = Cycle(wave);
  in.sample.volume = volume;
  switch (shape) {
    case Shape::Pluck:  // quick attack, falls to a low hold, short release
      in.envelope.points = {{0, 64}, {6, 44}, {24, 30}, {60, 22}, {64, 0}};
      in.envelope.sustain = 3;
      break;
    case Shape::Lead:
      in.envelope.points = {{0, 56}, {3, 64}, {12, 52}, {16, 0}};
      in.envelope.sustain = 2;
      break;
    case Shape::Pad:
      in.envelope.points = {{0, 0}, {12, 48}, {30, 40}, {48, 0}};
      in.envelope.sustain = 2;
      break;
    case Shape::Bass:
      in.envelope.points = {{0, 64}, {10, 48}, {14, 0}};
      in.envelope.sustain = 1;
      break;
  }
  in.fadeout = 64;
  return in;
}

Instrument DrumInstrument(const std::string& name, DrumKind kind, int volume) {
  Instrument in;
  in.name = name;
  in.sample = Drum(kind);
  in.sample.volume = volume;
  return in;
}

}  // namespace pack
