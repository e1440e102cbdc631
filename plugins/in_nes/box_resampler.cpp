#include "plugins/in_nes/box_resampler.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "plugins/in_nes/apu2a03.h"

namespace nes {

namespace {

constexpr double kPi = 3.14159265358979323846;
// 16-bit output scale for the mixed level (the full mix peaks near 1.0).
constexpr double kOutputGain = 64000;

double HighPassCoeff(double hz) {
  double rc = 1.0 / (2 * kPi * hz), dt = 1.0 / BoxResampler::kSampleRate;
  return rc / (rc + dt);
}
double LowPassCoeff(double hz) {
  double rc = 1.0 / (2 * kPi * hz), dt = 1.0 / BoxResampler::kSampleRate;
  return dt / (rc + dt);
}

// Nearest integer (halves to even) of |v| < 2^31. Without the SSE2 conversion, adding
// 1.5 * 2^52 leaves the integer part in the low bits of the double; an x87 keeps more bits in
// its registers, so there the sum must pass through memory as a double to be rounded. (A
// library call per sample would cost more than the filters.)
inline int32_t RoundToInt(double v) {
#if defined(__SSE2__)
  return _mm_cvtsd_si32(_mm_set_sd(v));
#else
  volatile double shifted = v + 6755399441055744.0;
  double s = shifted;
  uint64_t bits;
  std::memcpy(&bits, &s, sizeof bits);
  return int32_t(uint32_t(bits));
#endif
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
  // Output filters: two high-passes (90 Hz, 440 Hz) and a low-pass (14 kHz). On the area
  // deltas d (the first high-pass's input differences) the chain is
  //   H(w) = a1 a2 b (1 - w) / ((1 - a1 w)(1 - a2 w)(1 - (1 - b) w)),   w = 1/z,
  // whose three distinct poles give the modes; share i is H's residue at pole i.
  const double a1 = HighPassCoeff(90.0), a2 = HighPassCoeff(440.0), b = LowPassCoeff(14000.0);
  const double poles[3] = {a1, a2, 1 - b};
  // Area units to 16-bit samples: a full-scale level held for one sample is kLevelOne * step_.
  const double gain = a1 * a2 * b * kOutputGain / (double(step_) * kLevelOne);
  for (int i = 0; i < 3; ++i) {
    double r = gain * (1 - 1 / poles[i]);
    for (int j = 0; j < 3; ++j)
      if (j != i) r /= 1 - poles[j] / poles[i];
    pole_[i] = poles[i];
    share_[i] = r;
    mode_[i] = 0;
    for (int j = 0; j < 4; ++j) pole_pow_[i][j] = std::pow(poles[i], j + 1);
  }
}

void BoxResampler::Settle() {
  // The level reached at cycle 0 counts as the one before the track: the filters never see
  // it arrive. It filled sample 0 whole, and the deltas hold nothing else.
  delta_[0] -= int64_t(level_) * step_;
}

int BoxResampler::Flush(int64_t time, std::vector<int16_t>* out) {
  const int64_t t = time << 16;
  if (t >= edge_) MoveTo(t);
  const int count = index_;
  // Locals keep the modes in registers across the block; each mode's own chain is one
  // multiply and add per sample.
  double m0 = mode_[0], m1 = mode_[1], m2 = mode_[2];
  const double p0 = pole_[0], p1 = pole_[1], p2 = pole_[2];
  const double k0 = share_[0], k1 = share_[1], k2 = share_[2];
  size_t at = out->size();
  out->resize(at + size_t(count));
  int16_t* o = out->data() + at;
  int64_t* delta = delta_.data();
  // One sample with its delta. Each delta is cleared as it is taken, ready for the next frame.
  auto one = [&](int n) {
    const double d = double(delta[n]);
    delta[n] = 0;
    m0 = p0 * m0 + k0 * d;
    m1 = p1 * m1 + k1 * d;
    m2 = p2 * m2 + k2 * d;
    // Clip to 16 bits (rare: one test of the biased value).
    int32_t v = RoundToInt(m0 + m1 + m2);
    if (__builtin_expect(uint32_t(v + 32768) > 65535u, 0)) v = v < 0 ? -32768 : 32767;
    o[n] = int16_t(v);
  };
  int n = 0;
#if defined(__SSE2__)
  // Most samples see no level change (a tone's edges are far apart): over four samples
  // without a delta each mode just decays, and the four outputs are the modes times the
  // poles' first four powers, computed side by side. Rounding (to nearest) and clipping come
  // with the conversions.
  const __m128d pw01[3] = {_mm_loadu_pd(pole_pow_[0]), _mm_loadu_pd(pole_pow_[1]), _mm_loadu_pd(pole_pow_[2])};
  const __m128d pw23[3] = {_mm_loadu_pd(pole_pow_[0] + 2), _mm_loadu_pd(pole_pow_[1] + 2),
                           _mm_loadu_pd(pole_pow_[2] + 2)};
  const __m128i zero = _mm_setzero_si128();
  for (; n + 4 <= count; n += 4) {
    const __m128i any = _mm_or_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(delta + n)),
                                     _mm_loadu_si128(reinterpret_cast<const __m128i*>(delta + n + 2)));
    if (_mm_movemask_epi8(_mm_cmpeq_epi32(any, zero)) != 0xFFFF) {
      one(n), one(n + 1), one(n + 2), one(n + 3);
      continue;
    }
    const __m128d v0 = _mm_set1_pd(m0), v1 = _mm_set1_pd(m1), v2 = _mm_set1_pd(m2);
    const __m128d b0 = _mm_mul_pd(v0, pw23[0]), b1 = _mm_mul_pd(v1, pw23[1]), b2 = _mm_mul_pd(v2, pw23[2]);
    const __m128d lo = _mm_add_pd(_mm_add_pd(_mm_mul_pd(v0, pw01[0]), _mm_mul_pd(v1, pw01[1])), _mm_mul_pd(v2, pw01[2]));
    const __m128d hi = _mm_add_pd(_mm_add_pd(b0, b1), b2);
    const __m128i ints = _mm_unpacklo_epi64(_mm_cvtpd_epi32(lo), _mm_cvtpd_epi32(hi));
    _mm_storel_epi64(reinterpret_cast<__m128i*>(o + n), _mm_packs_epi32(ints, ints));
    m0 = _mm_cvtsd_f64(_mm_unpackhi_pd(b0, b0));
    m1 = _mm_cvtsd_f64(_mm_unpackhi_pd(b1, b1));
    m2 = _mm_cvtsd_f64(_mm_unpackhi_pd(b2, b2));
  }
#endif
  for (; n < count; ++n) one(n);
  mode_[0] = m0;
  mode_[1] = m1;
  mode_[2] = m2;
  // The sample being filled and the one after it move to the front.
  const int64_t next0 = delta[count], next1 = delta[count + 1];
  delta[count] = delta[count + 1] = 0;
  delta[0] = next0;
  delta[1] = next1;
  index_ = 0;
  return count;
}

}  // namespace nes
