// Box-filter resampling of the mixed level to 44,100 Hz, and the console's output filters.
// A level change costs a few instructions: it adds its step's share to the sample it falls in
// and to the next one (the exact area under the level, as a delta), and nothing is done per
// output sample until the frame ends. The filters then run once per output sample in integer
// arithmetic, with short dependency chains.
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
    while (t >= edge_) {
      edge_ += step_;
      ++index_;
    }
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
  // Times are CPU cycles with 16 fraction bits (int64: good for over a year).
  int64_t step_ = 0;   // one output sample
  int64_t edge_ = 0;   // end of sample `index_`
  int index_ = 0;      // the sample that is being filled, counted from the last Flush
  int32_t level_ = 0;
  // Area (level x time) changes from each sample to the next; only changes reach the
  // filters, whose first stage is a high-pass.
  std::vector<int64_t> delta_;
  int64_t gain_ = 0;  // filter output to 16-bit samples, 40 fraction bits
  // Filter state in area units (shifted); coefficients have 30 fraction bits.
  int64_t hp1_a_ = 0, hp2_a_ = 0, lp_b_ = 0;
  int64_t hp1_y_ = 0, hp2_x_ = 0, hp2_y_ = 0, lp_y_ = 0;
};

}  // namespace nes
