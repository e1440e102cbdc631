#include "in_ayx/ay_chip.h"

#include <algorithm>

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

// The noise generator's sequence, seed := seed x 23,457 + 1 mod 65,536, is one cycle through
// all 65,536 values. With the cycle laid out once, a run of f steps becomes a jump: the seed
// f places on, and the parity of the steps whose new seed has bit 15 clear (each of those
// inverts the noise output).
uint16_t g_cycle[65536];       // seed after i steps from 0
uint16_t g_cycle_index[65536]; // where each seed value sits in the cycle
uint8_t g_cycle_parity[65537]; // parity of inverting steps among steps 1..i

// Advances the seed by `fires` steps; returns 0x38 when the noise bits end up inverted.
inline uint8_t NoiseJump(uint16_t& seed, uint32_t fires) {
  const uint32_t from = g_cycle_index[seed];
  const uint32_t to = from + fires;
  uint32_t parity = g_cycle_parity[to & 0xFFFF] ^ g_cycle_parity[from];
  parity ^= (to >> 16) & g_cycle_parity[65536];  // whole cycles passed
  seed = g_cycle[to & 0xFFFF];
  return static_cast<uint8_t>(0x38u & (0u - parity));
}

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
  uint16_t v = 0;
  uint8_t parity = 0;
  g_cycle_parity[0] = 0;
  for (uint32_t i = 0; i < 65536; ++i) {
    g_cycle[i] = v;
    g_cycle_index[v] = static_cast<uint16_t>(i);
    v = static_cast<uint16_t>(v * 23457u + 1u);
    parity ^= (v & 0x8000) ? 0 : 1;
    g_cycle_parity[i + 1] = parity;
  }
  g_seed = 123;
}

void AyOutput::SetFormat(bool ym, uint8_t layout, int bits, uint32_t ticks_per_sample) {
  ym_ = ym;
  layout_ = layout;
  bits_ = bits == 8 ? 8 : 16;
  divisor_ = static_cast<uint8_t>(ticks_per_sample * (Channels() == 2 ? 4 : 6));
  static const struct { uint8_t code, l, m, r; } kPlaces[] = {
      {kLayoutACB, 0, 2, 1}, {kLayoutBAC, 1, 0, 2}, {kLayoutBCA, 1, 2, 0},
      {kLayoutCAB, 2, 0, 1}, {kLayoutCBA, 2, 1, 0}};
  place_[0] = 0;
  place_[1] = 1;
  place_[2] = 2;  // ABC
  for (const auto& p : kPlaces)
    if ((layout & ~kLayoutSurround) == p.code) {
      place_[0] = p.l;
      place_[1] = p.m;
      place_[2] = p.r;
    }
  const uint64_t d = divisor_ >= 4 ? divisor_ : 4;
  recip_ = static_cast<uint32_t>(((uint64_t{1} << 32) + d - 1) / d);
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
  // The channel tables as they stand at the frame's start: a slider move or a fade step
  // (between frames) is heard from the next frame on.
  uint16_t tab[3][32];
  for (int ch = 0; ch < 3; ++ch)
    for (int i = 0; i < 32; ++i) tab[ch][i] = out.table[ch][i].load(std::memory_order_relaxed);
  // Index into a channel's table: the envelope level when bit 6 is set, else twice the
  // fixed level (bits 2-5 of the stored amplitude); as (e AND env_mask) OR fixed.
  uint8_t env_mask[3], fixed[3];
  for (int ch = 0; ch < 3; ++ch) {
    const bool env = (amp_[ch] & 0x40) != 0;
    env_mask[ch] = env ? 0x1F : 0;
    fixed[ch] = env ? 0 : static_cast<uint8_t>((amp_[ch] >> 1) & 0x1E);
  }
  const uint8_t* env = g_env[env_row_];
  uint16_t seed = g_seed;
  uint16_t tc0 = tone_count_[0], tc1 = tone_count_[1], tc2 = tone_count_[2];
  const uint16_t tp0 = tone_period_[0], tp1 = tone_period_[1], tp2 = tone_period_[2];
  uint8_t nc = noise_count_;
  uint16_t ec = env_count_;
  uint8_t pos = env_pos_;
  uint8_t bits = out_bits_;
  const uint8_t np = noise_period_;
  const uint16_t ep = env_period_;
  const uint8_t mixer = mixer_;
  // What the three channels add per tick in the current state.
  uint32_t va = 0, vb = 0, vc = 0;
  auto levels = [&] {
    const uint8_t e = env[pos];
    const uint8_t x = bits | mixer;
    const uint32_t on = x & (x >> 3);
    // Branch-free: a channel that is off adds its entry masked to 0.
    va = tab[0][(e & env_mask[0]) | fixed[0]] & (0u - (on & 1u));
    vb = tab[1][(e & env_mask[1]) | fixed[1]] & (0u - ((on >> 1) & 1u));
    vc = tab[2][(e & env_mask[2]) | fixed[2]] & (0u - ((on >> 2) & 1u));
  };
  levels();
  // Ticks until a counter first reaches its period (1 when a lowered period is already
  // passed): until then the state, and so each tick's addition, stays the same.
  auto until = [](uint32_t count, uint32_t period) { return count < period ? period - count : 1u; };
  // When the mixer switches noise off on all three channels, the generator still runs (its
  // sequence and output bits carry on) but cannot change what is heard: it is advanced by
  // count instead of ending runs of quiet ticks.
  const bool noise_heard = (mixer & 0x38) != 0x38;
  auto noise_ticks = [&](uint32_t q) {
    if (q && nc >= np) {  // a period lowered below the count fires on the next tick
      nc = 0;
      seed = static_cast<uint16_t>(seed * 23457u + 1u);
      bits ^= static_cast<uint8_t>(0x38u & (0u - ((~seed >> 15) & 1u)));
      --q;
    }
    uint32_t total = nc + q;
    uint32_t fires = total / np;
    nc = static_cast<uint8_t>(total - fires * np);
    if (fires) bits ^= NoiseJump(seed, fires);
  };
  // Likewise a tone the mixer switches off (often left at period 1, inverting every tick).
  const bool tone_heard[3] = {(mixer & 1) == 0, (mixer & 2) == 0, (mixer & 4) == 0};
  auto tone_ticks = [&](uint16_t& tc, uint16_t tp, uint8_t bit, uint32_t q) {
    if (q && tc >= tp) {
      tc = 0;
      bits ^= bit;
      --q;
    }
    uint32_t total = tc + q;
    uint32_t fires = total / tp;
    tc = static_cast<uint16_t>(total - fires * tp);
    if (fires & 1) bits ^= bit;
  };
  // Runs of quiet ticks may span many samples: a whole sample inside a run adds n times
  // each channel's level.
  const uint32_t n = n_;
  uint32_t samples_left = m_;
  uint32_t t_in = 0;  // ticks already summed into the current sample
  uint32_t sa = 0, sb = 0, sc = 0;
  while (samples_left) {
    uint32_t k = until(ec, ep);
    if (tone_heard[0]) k = std::min(k, until(tc0, tp0));
    if (tone_heard[1]) k = std::min(k, until(tc1, tp1));
    if (tone_heard[2]) k = std::min(k, until(tc2, tp2));
    if (noise_heard) k = std::min(k, until(nc, np));
    const uint32_t avail = samples_left * n - t_in;
    const uint32_t quiet = std::min(k - 1, avail);
    if (quiet) {
      if (tone_heard[0]) tc0 = static_cast<uint16_t>(tc0 + quiet);
      else tone_ticks(tc0, tp0, 1, quiet);
      if (tone_heard[1]) tc1 = static_cast<uint16_t>(tc1 + quiet);
      else tone_ticks(tc1, tp1, 2, quiet);
      if (tone_heard[2]) tc2 = static_cast<uint16_t>(tc2 + quiet);
      else tone_ticks(tc2, tp2, 4, quiet);
      if (noise_heard) nc = static_cast<uint8_t>(nc + quiet);
      else noise_ticks(quiet);
      ec = static_cast<uint16_t>(ec + quiet);
      const uint32_t first = std::min(quiet, n - t_in);
      sa += first * va;
      sb += first * vb;
      sc += first * vc;
      t_in += first;
      if (t_in == n) {
        out.Emit(sa, sb, sc);
        --samples_left;
        uint32_t rest = quiet - first;
        const uint32_t whole = rest / n;
        if (whole) {
          const uint32_t wa = n * va, wb = n * vb, wc = n * vc;
          out.Emit(wa, wb, wc);
          out.Repeat(whole - 1);
          samples_left -= whole;
          rest -= whole * n;
        }
        sa = rest * va;
        sb = rest * vb;
        sc = rest * vc;
        t_in = rest;
      }
      if (!samples_left) break;
    }
    // The tick on which something changes, in the chip's order: tones, noise, envelope,
    // then the mixer sees the new state.
    if (++tc0 >= tp0) { tc0 = 0; bits ^= 1; }
    if (++tc1 >= tp1) { tc1 = 0; bits ^= 2; }
    if (++tc2 >= tp2) { tc2 = 0; bits ^= 4; }
    if (++nc >= np) {
      nc = 0;
      seed = static_cast<uint16_t>(seed * 23457u + 1u);
      bits ^= static_cast<uint8_t>(0x38u & (0u - ((~seed >> 15) & 1u)));
    }
    if (++ec >= ep) {
      ec = 0;
      pos = pos == kEnvWrapFrom ? kEnvWrapTo : static_cast<uint8_t>(pos + 1);
    }
    levels();
    sa += va;
    sb += vb;
    sc += vc;
    if (++t_in == n) {
      out.Emit(sa, sb, sc);
      --samples_left;
      t_in = 0;
      sa = sb = sc = 0;
    }
  }
  tone_count_[0] = tc0;
  tone_count_[1] = tc1;
  tone_count_[2] = tc2;
  noise_count_ = nc;
  env_count_ = ec;
  env_pos_ = pos;
  out_bits_ = bits;
  g_seed = seed;
  return m_;
}

}  // namespace ayx
