#include "in_ayx/ay_chip.h"

namespace ayx {

const uint16_t kAyLevels[32] = {
    0,     0,     513,   513,   828,   828,   1239,  1239,  1923,  1923,  3239,
    3239,  4926,  4926,  9110,  9110,  10344, 10344, 17876, 17876, 24683, 24683,
    30443, 30443, 38844, 38844, 47270, 47270, 56402, 56402, 65535, 65535};
const uint16_t kYmLevels[32] = {
    0,     30,    191,   287,   375,   470,   560,   665,   866,   1130,  1515,
    1803,  2253,  2849,  3351,  3863,  4844,  6059,  7290,  8559,  10475, 12878,
    15297, 17787, 21500, 26172, 30866, 35676, 42665, 50987, 58842, 65535};

namespace {

constexpr int kEnvRow = 129;       // entry 0: before step 0; entries 1..128: steps 0..127
constexpr uint8_t kEnvWrapFrom = 128;  // step 127
constexpr uint8_t kEnvWrapTo = 65;     // step 64
uint8_t g_env[16][kEnvRow];
uint16_t g_seed = 123;

}  // namespace

uint16_t& NoiseSeed() { return g_seed; }

uint8_t LayoutFromStereoByte(uint8_t stereo) {
  static const uint8_t kCodes[8] = {kLayoutMono, kLayoutABC, kLayoutACB, kLayoutBAC,
                                    kLayoutBCA,  kLayoutCAB, kLayoutCBA, kLayoutMono};
  return kCodes[stereo & 7];
}

void AyChip::InitTables() {
  for (int s = 0; s < 16; ++s) {
    int dir = (s & 4) ? 1 : -1;
    int level = (s & 4) ? -1 : 32;
    bool hold = false;
    for (int step = 0; step < 128; ++step) {
      if (!hold) {
        level += dir;
        if (level < 0 || level > 31) {
          if (s & 8) {
            if (s & 2) dir = -dir;
            level = dir > 0 ? 0 : 31;
            if (s & 1) {
              hold = true;
              level = dir > 0 ? 31 : 0;
            }
          } else {
            level = 0;
            hold = true;
          }
        }
      }
      g_env[s][step + 1] = static_cast<uint8_t>(level);
    }
    // Between a shape write and the first step the shape's first level already sounds, as
    // on the chip, where the write starts the envelope at once.
    g_env[s][0] = g_env[s][1];
  }
  g_seed = 123;
}

void AyOutput::SetFormat(bool ym, uint8_t layout, int bits, uint32_t ticks_per_sample) {
  ym_ = ym;
  layout_ = layout;
  bits_ = bits == 8 ? 8 : 16;
  divisor_ = static_cast<uint8_t>(ticks_per_sample * (Channels() == 2 ? 4 : 6));
}

void AyOutput::BuildTables() {
  const uint16_t* base = ym_ ? kYmLevels : kAyLevels;
  // Percentages beyond 0..100 (a hand-edited settings file) would overflow the 16-bit entries.
  auto pct_of = [](const std::atomic<int32_t>& v) {
    int32_t p = v.load(std::memory_order_relaxed);
    return p < 0 ? 0 : p > 100 ? 100 : p;
  };
  const int32_t pa = pct_of(amp_a), pb = pct_of(amp_b), pc = pct_of(amp_c), pm = pct_of(amp_m);
  // The middle channel of a stereo layout is heard on both sides: it gets the extra weight.
  int middle = -1;
  switch (layout_) {
    case kLayoutABC: case kLayoutCBA: middle = 1; break;
    case kLayoutBAC: case kLayoutCAB: middle = 0; break;
    case kLayoutACB: case kLayoutBCA: middle = 2; break;
    default: break;  // mono and every surround code
  }
  const int32_t pct[3] = {pa, pb, pc};
  for (int ch = 0; ch < 3; ++ch)
    for (int i = 0; i < 32; ++i) {
      uint32_t v = static_cast<uint16_t>(static_cast<uint32_t>(base[i]) * static_cast<uint32_t>(pct[ch]) / 100u);
      if (ch == middle) v = static_cast<uint16_t>(v * static_cast<uint32_t>(pm) / 100u);
      table[ch][i].store(static_cast<uint16_t>(v), std::memory_order_relaxed);
    }
}

void AyOutput::FadeStep(uint16_t step) {
  for (auto& row : table)
    for (auto& e : row) {
      uint16_t v = e.load(std::memory_order_relaxed);
      if (v >= step) e.store(static_cast<uint16_t>(v - step), std::memory_order_relaxed);
    }
}

inline void AyOutput::Put(uint16_t v) {
  if (bits_ == 16) {
    ring_[write_pos_] = static_cast<uint8_t>(v);
    ring_[(write_pos_ + 1) & (kRingSize - 1)] = static_cast<uint8_t>(v >> 8);
    write_pos_ = (write_pos_ + 2) & (kRingSize - 1);
  } else {
    ring_[write_pos_] = static_cast<uint8_t>((static_cast<int16_t>(v) >> 8) + 128);
    write_pos_ = (write_pos_ + 1) & (kRingSize - 1);
  }
}

void AyOutput::Emit(uint32_t sum_a, uint32_t sum_b, uint32_t sum_c) {
  const uint32_t d = divisor_;
  const uint16_t a[3] = {static_cast<uint16_t>(sum_a / d), static_cast<uint16_t>(sum_b / d),
                         static_cast<uint16_t>(sum_c / d)};
  if ((layout_ & 7) == 0) {
    Put(static_cast<uint16_t>(a[0] + a[1] + a[2]));
    return;
  }
  // Channel heard on the left, in the middle and on the right.
  uint16_t l, m, r;
  switch (layout_ & ~kLayoutSurround) {
    case kLayoutACB: l = a[0]; m = a[2]; r = a[1]; break;
    case kLayoutBAC: l = a[1]; m = a[0]; r = a[2]; break;
    case kLayoutBCA: l = a[1]; m = a[2]; r = a[0]; break;
    case kLayoutCAB: l = a[2]; m = a[0]; r = a[1]; break;
    case kLayoutCBA: l = a[2]; m = a[1]; r = a[0]; break;
    default: l = a[0]; m = a[1]; r = a[2]; break;  // ABC
  }
  uint16_t left = static_cast<uint16_t>(l + m), right = static_cast<uint16_t>(m + r);
  if (layout_ & kLayoutSurround) {
    left = static_cast<uint16_t>(left - r / 2);
    right = static_cast<uint16_t>(right - l / 2);
  }
  Put(left);
  Put(right);
}

void AyChip::Reset(bool ym, uint32_t clock, uint32_t player_freq, uint32_t rate, uint8_t layout,
                   int bits, AyOutput& out) {
  for (int ch = 0; ch < 3; ++ch) {
    tone_count_[ch] = 0;
    tone_period_[ch] = 1;
    amp_[ch] = 0;
  }
  noise_count_ = 0;
  env_count_ = 0;
  out_bits_ = 0;
  noise_period_ = 2;
  mixer_ = 0;
  env_period_ = 1;
  n_ = TicksPerSample(clock, rate);
  m_ = player_freq ? rate / player_freq : 0;
  env_row_ = 0;
  env_pos_ = 64;  // step 63 of shape 0: level 0 until the first shape write
  out.SetFormat(ym, layout, bits, n_);
  out.BuildTables();
}

void AyChip::Update(const uint8_t r[14]) {
  for (int ch = 0; ch < 3; ++ch) {
    uint16_t p = static_cast<uint16_t>((r[2 * ch + 1] << 8 | r[2 * ch]) & 0x0FFF);
    tone_period_[ch] = p ? p : 1;
    amp_[ch] = static_cast<uint8_t>(4 * (r[8 + ch] & 0x1F));
  }
  uint8_t np = r[6] & 0x1F;
  noise_period_ = static_cast<uint8_t>(2 * (np ? np : 1));
  mixer_ = r[7];
  uint16_t ep = static_cast<uint16_t>(r[12] << 8 | r[11]);
  env_period_ = ep ? ep : 1;
  if (r[13] != 255) {
    env_row_ = r[13] & 0x0F;
    env_pos_ = 0;
    env_count_ = 0;
  }
}

int AyChip::EnvelopeLevel() const { return g_env[env_row_][env_pos_]; }
int AyChip::EnvelopeStepLevel(int shape, int step) { return g_env[shape & 15][(step & 127) + 1]; }

uint32_t AyChip::RenderSamples(AyOutput& out) {
  // Index into a channel's table: the envelope level when bit 6 is set, else twice the
  // fixed level (bits 2-5 of the stored amplitude).
  const bool env_on[3] = {(amp_[0] & 0x40) != 0, (amp_[1] & 0x40) != 0, (amp_[2] & 0x40) != 0};
  const uint8_t fixed[3] = {static_cast<uint8_t>((amp_[0] >> 1) & 0x1E),
                            static_cast<uint8_t>((amp_[1] >> 1) & 0x1E),
                            static_cast<uint8_t>((amp_[2] >> 1) & 0x1E)};
  const uint8_t* env = g_env[env_row_];
  uint16_t seed = g_seed;
  for (uint32_t s = 0; s < m_; ++s) {
    uint32_t sum[3] = {0, 0, 0};
    for (uint32_t t = 0; t < n_; ++t) {
      for (int ch = 0; ch < 3; ++ch) {
        if (++tone_count_[ch] >= tone_period_[ch]) {
          tone_count_[ch] = 0;
          out_bits_ ^= static_cast<uint8_t>(1u << ch);
        }
      }
      if (++noise_count_ >= noise_period_) {
        noise_count_ = 0;
        seed = static_cast<uint16_t>(seed * 23457u + 1u);
        if (!(seed & 0x8000)) out_bits_ ^= 0x38;
      }
      if (++env_count_ >= env_period_) {
        env_count_ = 0;
        env_pos_ = env_pos_ == kEnvWrapFrom ? kEnvWrapTo : static_cast<uint8_t>(env_pos_ + 1);
      }
      const uint8_t e = env[env_pos_];
      const uint8_t x = out_bits_ | mixer_;
      const uint8_t on = x & (x >> 3);
      for (int ch = 0; ch < 3; ++ch)
        if (on & (1u << ch))
          sum[ch] += out.table[ch][env_on[ch] ? e : fixed[ch]].load(std::memory_order_relaxed);
    }
    out.Emit(sum[0], sum[1], sum[2]);
  }
  g_seed = seed;
  return m_;
}

}  // namespace ayx
