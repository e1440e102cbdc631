// Renders of small fixtures and the measures the behaviour tests take of them.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "plugins/in_mod/engine/player.h"

namespace inmod {

// A file's first `frames` frames as the player renders them (stereo, interleaved); the file
// must load.
inline std::vector<int16_t> RenderFile(const std::vector<uint8_t>& bytes, int frames) {
  Player p;
  EXPECT_TRUE(p.Load(bytes.data(), bytes.size())) << p.LoadError();
  std::vector<int16_t> out(static_cast<size_t>(frames) * 2);
  p.Render(out.data(), frames);
  return out;
}

// Root-mean-square level of the left side over frames [from, to).
inline double RmsLeft(const std::vector<int16_t>& pcm, int from, int to) {
  double sum = 0;
  for (int f = from; f < to; ++f) sum += double(pcm[2 * f]) * pcm[2 * f];
  return std::sqrt(sum / std::max(1, to - from));
}

// The largest magnitude on one side (0 left, 1 right) over frames [from, to).
inline int Peak(const std::vector<int16_t>& pcm, int from, int to, int side = 0) {
  int m = 0;
  for (int f = from; f < to; ++f) m = std::max(m, std::abs(int(pcm[2 * f + side])));
  return m;
}

// The largest difference between two renders, sample by sample.
inline int MaxDiff(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
  int worst = 0;
  for (size_t i = 0; i < std::min(a.size(), b.size()); ++i) worst = std::max(worst, std::abs(a[i] - b[i]));
  return worst;
}

}  // namespace inmod
