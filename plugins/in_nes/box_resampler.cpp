#include "plugins/in_nes/box_resampler.h"

#include <algorithm>
#include <cmath>

#include "plugins/in_nes/apu2a03.h"

namespace nes {

namespace {

constexpr double kPi = 3.14159265358979323846;
// The filters work on sample areas (level x time) shifted down by kAreaShift: a full-scale
// sample is kLevelOne * step_ >> kAreaShift, about 2^29; products with the coefficients fit 63 bits.
constexpr int kAreaShift = 8;
constexpr int kCoeffBits = 30;
constexpr int kGainBits = 40;
// 16-bit output scale for the mixed level (the full mix peaks near 1.0).
constexpr int64_t kOutputGain = 64000;

int64_t Coeff(double c) { return std::llround(c * double(int64_t(1) << kCoeffBits)); }
double HighPassCoeff(double hz) {
  double rc = 1.0 / (2 * kPi * hz), dt = 1.0 / BoxResampler::kSampleRate;
  return rc / (rc + dt);
}
double LowPassCoeff(double hz) {
  double rc = 1.0 / (2 * kPi * hz), dt = 1.0 / BoxResampler::kSampleRate;
  return dt / (rc + dt);
}

}  // namespace

void BoxResampler::Reset(double cpu_hz, double max_cycles) {
  step_ = std::llround(cpu_hz / kSampleRate * 65536.0);
  edge_ = step_;
  index_ = 0;
  // Samples between two flushes, the sample being filled and the one after it.
  size_t n = size_t(std::ceil(max_cycles * 65536.0 / double(step_))) + 3;
  delta_.assign(n, 0);
  level_ = 0;
  // Filtered area to 16-bit output, with kGainBits fraction bits.
  gain_ = std::llround(kOutputGain * double(int64_t(1) << (kGainBits + kAreaShift)) / (double(step_) * kLevelOne));
  // Output filters: two high-passes (90 Hz, 440 Hz) and a low-pass (14 kHz).
  hp1_a_ = Coeff(HighPassCoeff(90.0));
  hp2_a_ = Coeff(HighPassCoeff(440.0));
  lp_b_ = Coeff(LowPassCoeff(14000.0));
  hp1_y_ = hp2_x_ = hp2_y_ = lp_y_ = 0;
}

void BoxResampler::Settle() {
  // The level reached at cycle 0 counts as the one before the track: the filters never see
  // it arrive. It filled sample 0 whole, and the deltas hold nothing else.
  delta_[0] -= int64_t(level_) * step_;
}

int BoxResampler::Flush(int64_t time, std::vector<int16_t>* out) {
  const int64_t t = time << 16;
  while (t >= edge_) {
    edge_ += step_;
    ++index_;
  }
  const int count = index_;
  // Locals keep the filter state in registers across the block.
  int64_t hp1_y = hp1_y_, hp2_x = hp2_x_, hp2_y = hp2_y_, lp_y = lp_y_;
  const int64_t a1 = hp1_a_, a2 = hp2_a_, b = lp_b_, b1 = (int64_t(1) << kCoeffBits) - lp_b_;
  const int64_t gain = gain_;
  size_t at = out->size();
  out->resize(at + size_t(count));
  int16_t* o = out->data() + at;
  int64_t* delta = delta_.data();
  for (int n = 0; n < count; ++n) {
    // The first high-pass needs only the change of its input: the sample's area delta.
    // Each delta is cleared as it is taken, ready for the next frame.
    const int64_t dn = delta[n];
    delta[n] = 0;
    // Each stage is written so that its own state passes one multiply, one add and one
    // shift per sample (the low-pass as (1 - b) y + b x: the same value, as the part that
    // moves into y is a whole multiple of the shift).
    hp1_y = (a1 * hp1_y + a1 * (dn >> kAreaShift)) >> kCoeffBits;
    hp2_y = (a2 * hp2_y + a2 * (hp1_y - hp2_x)) >> kCoeffBits;
    hp2_x = hp1_y;
    lp_y = (b1 * lp_y + b * hp2_y) >> kCoeffBits;
    // Round to nearest, then clip to 16 bits (rare: one test of the biased value).
    int64_t v = (lp_y * gain + (int64_t(1) << (kGainBits - 1))) >> kGainBits;
    if (__builtin_expect(uint64_t(v + 32768) > 65535, 0)) v = v < 0 ? -32768 : 32767;
    o[n] = int16_t(v);
  }
  hp1_y_ = hp1_y;
  hp2_x_ = hp2_x;
  hp2_y_ = hp2_y;
  lp_y_ = lp_y;
  // The sample being filled and the one after it move to the front.
  const int64_t next0 = delta[count], next1 = delta[count + 1];
  delta[count] = delta[count + 1] = 0;
  delta[0] = next0;
  delta[1] = next1;
  index_ = 0;
  return count;
}

}  // namespace nes
