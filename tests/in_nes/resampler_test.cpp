// The box-filter resampler and output filters against a direct computation in doubles: the
// mean level over each output sample, then the two high-passes and the low-pass, rounded.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <random>
#include <vector>

#include "plugins/in_nes/apu2a03.h"
#include "plugins/in_nes/box_resampler.h"

namespace {

constexpr double kPi = 3.14159265358979323846;

struct Change {
  int64_t time;   // CPU cycles
  int32_t level;  // kLevelOne units
};

// The reference: integrates the level exactly over each sample (CPU cycles with 16 fraction
// bits per sample edge) and filters in doubles.
std::vector<int16_t> Direct(double cpu_hz, int32_t start, const std::vector<Change>& changes, int64_t end) {
  const int64_t step = std::llround(cpu_hz / nes::BoxResampler::kSampleRate * 65536.0);
  auto coeff_hp = [](double hz) { double rc = 1 / (2 * kPi * hz), dt = 1.0 / 44100; return rc / (rc + dt); };
  auto coeff_lp = [](double hz) { double rc = 1 / (2 * kPi * hz), dt = 1.0 / 44100; return dt / (rc + dt); };
  const double a1 = coeff_hp(90), a2 = coeff_hp(440), b = coeff_lp(14000);
  double x1 = double(start) / nes::kLevelOne, y1 = 0, x2 = 0, y2 = 0, lp = 0;
  std::vector<int16_t> out;
  size_t next = 0;
  int32_t level = start;
  for (int64_t edge = step; edge <= (end << 16); edge += step) {
    double area = 0;
    int64_t at = edge - step;
    while (next < changes.size() && (changes[next].time << 16) < edge) {
      int64_t t = changes[next].time << 16;
      area += double(level) * double(t - at);
      at = t;
      level = changes[next++].level;
    }
    area += double(level) * double(edge - at);
    double x = area / (double(step) * nes::kLevelOne);
    y1 = a1 * (y1 + x - x1);
    x1 = x;
    y2 = a2 * (y2 + y1 - x2);
    x2 = y1;
    lp += b * (y2 - lp);
    double v = std::clamp(std::floor(lp * 64000.0 + 0.5), -32768.0, 32767.0);
    out.push_back(int16_t(v));
  }
  return out;
}

TEST(BoxResampler, MatchesTheDirectComputationWithinOneStep) {
  struct Case {
    const char* name;
    double cpu_hz;
    int min_gap, max_gap;  // CPU cycles between changes
  };
  const Case cases[] = {
      {"NTSC, changes many times per sample (noise)", 21477272.0 / 12, 1, 30},
      {"NTSC, changes every few samples (tones)", 21477272.0 / 12, 20, 400},
      {"PAL, rare changes (steps, then settling)", 26601712.0 / 16, 500, 20000},
  };
  for (const Case& c : cases) {
    std::mt19937 rng(7);
    const double frame = c.cpu_hz / 60;
    const int32_t start = nes::Apu2A03::MixFixed(0, 0, 15, 0, 0);
    std::vector<Change> changes;
    const int64_t end = int64_t(frame * 40);
    for (int64_t t = 0;;) {
      t += c.min_gap + int64_t(rng() % unsigned(c.max_gap - c.min_gap + 1));
      if (t >= end) break;
      changes.push_back({t, int32_t(rng() % uint32_t(nes::kLevelOne))});
    }
    nes::BoxResampler box;
    box.Reset(c.cpu_hz, frame + 64);
    box.SetLevel(0, start);
    box.Settle();
    std::vector<int16_t> ours;
    size_t next = 0;
    for (int f = 1; f <= 40; ++f) {
      int64_t frame_end = int64_t(frame * f);
      for (; next < changes.size() && changes[next].time <= frame_end; ++next)
        box.SetLevel(changes[next].time, changes[next].level);
      box.Flush(frame_end, &ours);
    }
    std::vector<int16_t> direct = Direct(c.cpu_hz, start, changes, int64_t(frame * 40));
    ASSERT_EQ(ours.size(), direct.size()) << c.name;
    int worst = 0;
    double power = 0;
    for (size_t i = 0; i < ours.size(); ++i) {
      worst = std::max(worst, std::abs(ours[i] - direct[i]));
      power += double(direct[i]) * direct[i];
    }
    EXPECT_LE(worst, 1) << c.name;
    EXPECT_GT(power / double(direct.size()), 100.0) << c.name << ": the changes must make sound";
  }
}

TEST(BoxResampler, SettledLevelStartsSilent) {
  nes::BoxResampler box;
  box.Reset(21477272.0 / 12, 30000);
  box.SetLevel(0, nes::kLevelOne / 3);
  box.Settle();
  std::vector<int16_t> out;
  box.Flush(29000, &out);
  ASSERT_GT(out.size(), 700u);
  EXPECT_EQ(*std::max_element(out.begin(), out.end()), 0);
  EXPECT_EQ(*std::min_element(out.begin(), out.end()), 0);
}

}  // namespace
