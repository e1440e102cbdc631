// Box-filter resampling of the mixed level to 44,100 Hz, and the console's output filters.
// A level change costs a few instructions: it adds its step's share to the sample it falls in
// and to the next one (the exact area under the level, as a delta), and nothing is done per
// output sample until the frame ends. The filters then run once per output sample, as three
// independent decays (the chain's partial fractions), so no stage waits for another.
// Not thread-safe: the emulation thread (the plug-in's decode thread, or a test) owns it.
#pragma once

#include <cstdint>
#include <vector>

#include "plugins/in_nes/cpu6502.h"

namespace nes {

class BoxResampler {
 public:
  static constexpr int kSampleRate = 44100;

  // Restarts at CPU cycle 0 and level 0 with `cpu_hz` CPU cycles per second; at most
  // `max_cycles` CPU cycles pass between two Flush calls.
  void Reset(double cpu_hz, double max_cycles);
  // At CPU cycle 0, after the power-on level is set: starts the filters settled on it, so
  // that a track does not begin with a click.
  void Settle();

  // The mixed level becomes `level` at CPU cycle `time` (never before the last change).
  NES_INLINE void SetLevel(int64_t time, int32_t level) {
    const int64_t t = time << 16;
    if (t >= edge_) MoveTo(t);
    const int64_t d = int64_t(level) - level_;
    level_ = level;
    const int64_t w = d * (edge_ - t);
    delta_[index_] += w;
    delta_[index_ + 1] += d * step_ - w;
  }

  // Completes every output sample that ends by CPU cycle `time`, runs them through the
  // filters and appends them to `out` as 16-bit samples. Returns how many were appended.
  int Flush(int64_t time, std::vector<int16_t>* out);

 private:
  // Moves the sample being filled to the one holding `t` (CPU cycles with 16 fraction bits,
  // at or past the current sample's end). Changes usually come a sample or so apart; a longer
  // gap costs one division instead of a step per sample.
  NES_INLINE void MoveTo(int64_t t) {
    edge_ += step_;
    ++index_;
    if (__builtin_expect(t >= edge_, 0)) {
      const int64_t k = (t - edge_) / step_ + 1;
      edge_ += k * step_;
      index_ += int(k);
    }
  }

  // Times are CPU cycles with 16 fraction bits (int64: good for over a year).
  int64_t step_ = 0;   // one output sample
  int64_t edge_ = 0;   // end of sample `index_`
  int index_ = 0;      // the sample that is being filled, counted from the last Flush
  int32_t level_ = 0;
  // Area (level x time) changes from each sample to the next; only changes reach the
  // filters, whose first stage is a high-pass.
  std::vector<int64_t> delta_;
  // The output filters (two high-passes and a low-pass in a chain) as a sum of three one-pole
  // modes: each mode decays by its pole and takes its share of every area delta, and the sum
  // of the modes is the output sample. The shares include the scale to 16-bit samples.
  double pole_[3] = {}, share_[3] = {};
  double pole_pow_[3][4] = {};  // each pole's powers 1 to 4
  double mode_[3] = {};
};

}  // namespace nes
