// The chip and its output stage: levels, layouts, surround, fade and the register rules.
#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "fixtures.h"
#include "in_ayx/ay_chip.h"

namespace {

using ayx::AyChip;
using ayx::AyOutput;
using ayx::test::Steady;

struct Rig {
  Rig(uint8_t layout, int bits = 16, bool ym = false, uint32_t rate = 44100, int amp_m = 70) {
    AyChip::InitTables();
    out.amp_m = amp_m;
    ring.assign(ayx::kRingSize, 0);
    out.SetRing(ring.data());
    chip.Reset(ym, 1773400, 50, rate, layout, bits, out);
  }
  // Renders one frame; returns its 16-bit values (interleaved when stereo).
  std::vector<int16_t> Frame16(const ayx::Frame& f) {
    uint32_t start = out.WritePos();
    chip.Update(f.data());
    uint32_t m = chip.RenderSamples(out);
    std::vector<int16_t> v;
    for (uint32_t i = 0; i < m * out.Channels(); ++i) {
      uint32_t p = (start + 2 * i) & (ayx::kRingSize - 1);
      v.push_back(static_cast<int16_t>(ring[p] | ring[(p + 1) & (ayx::kRingSize - 1)] << 8));
    }
    return v;
  }
  std::vector<uint8_t> Frame8(const ayx::Frame& f) {
    uint32_t start = out.WritePos();
    chip.Update(f.data());
    uint32_t m = chip.RenderSamples(out);
    std::vector<uint8_t> v;
    for (uint32_t i = 0; i < m * out.Channels(); ++i) v.push_back(ring[(start + i) & (ayx::kRingSize - 1)]);
    return v;
  }
  AyChip chip;
  AyOutput out;
  std::vector<uint8_t> ring;
};

bool All(const std::vector<int16_t>& v, int16_t x) {
  for (int16_t s : v)
    if (s != x) return false;
  return !v.empty();
}

TEST(Chip, TimingFromClockAndRate) {
  struct Case { uint32_t rate, n, m; } cases[] = {{44100, 5, 882}, {48000, 4, 960}, {22050, 10, 441}, {11025, 20, 220}};
  for (auto c : cases) {
    Rig r(ayx::kLayoutABC, 16, false, c.rate);
    EXPECT_EQ(r.chip.TicksPerSample(), c.n) << c.rate;
    EXPECT_EQ(r.chip.SamplesPerFrame(), c.m) << c.rate;
  }
}

TEST(Output, MonoLoudestIs32766And0xFFAt8Bits) {
  Rig r16(ayx::kLayoutMono);
  EXPECT_TRUE(All(r16.Frame16(Steady(15, 15, 15)), 32766));
  Rig r8(ayx::kLayoutMono, 8);
  for (uint8_t b : r8.Frame8(Steady(15, 15, 15))) ASSERT_EQ(b, 0xFF);
  Rig silent(ayx::kLayoutMono, 8);
  for (uint8_t b : silent.Frame8(Steady(0, 0, 0))) ASSERT_EQ(b, 128);
}

TEST(Output, MiddleChannelWeightAndLayouts) {
  struct Case {
    uint8_t layout;
    int a, b, c, amp_m;
    int16_t left, right;
  } cases[] = {
      {ayx::kLayoutABC, 0, 15, 0, 100, 16383, 16383},  // B in the middle, M at 100 %
      {ayx::kLayoutABC, 0, 15, 0, 70, 11468, 11468},   // 65,535 x 70 div 100 div 4
      {ayx::kLayoutABC, 15, 0, 0, 70, 16383, 0},       // A on the left, unweighted
      {ayx::kLayoutBAC, 15, 0, 0, 70, 11468, 11468},   // A in the middle
      {ayx::kLayoutCBA, 0, 0, 15, 70, 16383, 0},       // C on the left
      {ayx::kLayoutACB, 0, 15, 0, 70, 0, 16383},       // B on the right
      {ayx::kLayoutABC | ayx::kLayoutSurround, 15, 0, 0, 70, 16383, -8191},
      {ayx::kLayoutABC | ayx::kLayoutSurround, 0, 15, 0, 70, 16383, 16383},  // no M weight
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.layout));
    Rig r(c.layout, 16, false, 44100, c.amp_m);
    std::vector<int16_t> v = r.Frame16(Steady(c.a, c.b, c.c));
    ASSERT_EQ(v.size(), 2u * 882);
    EXPECT_EQ(v[0], c.left);
    EXPECT_EQ(v[1], c.right);
    EXPECT_EQ(v[2 * 881], c.left);
    EXPECT_EQ(v[2 * 881 + 1], c.right);
  }
}

TEST(Output, SliderToZeroSilencesAtOnce) {
  Rig r(ayx::kLayoutMono);
  EXPECT_TRUE(All(r.Frame16(Steady(15, 0, 0)), 65535 / 6));
  r.out.amp_a = 0;
  r.out.BuildTables();
  EXPECT_TRUE(All(r.Frame16(Steady(15, 0, 0)), 0));
}

TEST(Output, FadeOfOneSecondAtFiftyHertz) {
  Rig r(ayx::kLayoutMono);
  const uint16_t step = static_cast<uint16_t>(65535 / (50 + 1));
  EXPECT_EQ(step, 1285);
  for (int i = 0; i < 51; ++i) r.out.FadeStep(step);
  EXPECT_EQ(r.out.table[0][30].load(), 0);    // 65,535 = 51 x 1,285
  EXPECT_EQ(r.out.table[0][2].load(), 513);   // below the step: kept
  EXPECT_EQ(r.out.table[1][16].load(), 10344 - 8 * 1285);
  r.out.BuildTables();  // a rebuild undoes the fade
  EXPECT_EQ(r.out.table[0][30].load(), 65535);
}

TEST(Output, YmCurveForFixedAndEnvelopeLevels) {
  Rig r(ayx::kLayoutMono, 16, true);
  EXPECT_TRUE(All(r.Frame16(Steady(7, 0, 0)), 3351 / 6));  // fixed 7 uses entry 14
}

// Counts how many of a frame's samples differ from the first, as a square-wave detector.
int Changes(const std::vector<int16_t>& v) {
  int n = 0;
  for (size_t i = 1; i < v.size(); ++i) n += v[i] != v[i - 1];
  return n;
}

TEST(Chip, TonePeriodZeroPlaysAsOne) {
  // Period 1 inverts on every tick: 5 ticks per sample sum to 3 highs or 2 highs.
  ayx::Frame f = Steady(15, 0, 0);
  f[7] = 0x3E;  // tone A on
  Rig zero(ayx::kLayoutMono), one(ayx::kLayoutMono);
  std::vector<int16_t> a = zero.Frame16(f);
  f[0] = 1;
  std::vector<int16_t> b = one.Frame16(f);
  EXPECT_EQ(a, b);
  EXPECT_GT(Changes(a), 800);
  EXPECT_TRUE(a[0] == 3 * 65535 / 30 || a[0] == 2 * 65535 / 30);
}

TEST(Chip, NoisePeriodZeroPlaysAsOne) {
  ayx::Frame f = Steady(15, 0, 0);
  f[7] = 0x37;  // noise A on, tones off
  f[6] = 0;
  AyChip::InitTables();
  Rig zero(ayx::kLayoutMono);
  ayx::NoiseSeed() = 123;
  std::vector<int16_t> a = zero.Frame16(f);
  f[6] = 1;
  Rig one(ayx::kLayoutMono);
  ayx::NoiseSeed() = 123;
  std::vector<int16_t> b = one.Frame16(f);
  EXPECT_EQ(a, b);
  EXPECT_GT(Changes(a), 100);
}

TEST(Chip, EnvelopeRestartsOnEveryShapeWriteButNot255) {
  Rig r(ayx::kLayoutMono);
  ayx::Frame f = Steady(0x10, 0, 0);  // A follows the envelope
  EXPECT_EQ(r.chip.EnvelopeLevel(), 0);  // before the first shape write
  EXPECT_TRUE(All(r.Frame16(f), 0));
  f[11] = 200;  // slow envelope: 200 ticks per step
  f[13] = 0x0D; // attack then hold at 31
  r.Frame16(f);
  const int after_one = r.chip.EnvelopeLevel();
  EXPECT_GT(after_one, 0);
  EXPECT_LT(after_one, 31);
  f[13] = 255;  // not written: keeps rising
  r.Frame16(f);
  EXPECT_GT(r.chip.EnvelopeLevel(), after_one);
  f[13] = 0x0D;  // the same shape again: starts over
  r.Frame16(f);
  EXPECT_EQ(r.chip.EnvelopeLevel(), after_one);
}

TEST(Chip, EnvelopeRowsFollowTheShapes) {
  AyChip::InitTables();
  auto down = [](std::vector<int>& v) { for (int l = 31; l >= 0; --l) v.push_back(l); };
  auto up = [](std::vector<int>& v) { for (int l = 0; l <= 31; ++l) v.push_back(l); };
  auto flat = [](std::vector<int>& v, int l) { for (int i = 0; i < 96; ++i) v.push_back(l); };
  for (int shape = 0; shape < 16; ++shape) {
    SCOPED_TRACE(shape);
    std::vector<int> e;
    if (shape < 4 || shape == 9) { down(e); flat(e, 0); }
    else if (shape < 8 || shape == 15) { up(e); flat(e, 0); }
    else if (shape == 8) { for (int k = 0; k < 4; ++k) down(e); }
    else if (shape == 10) { down(e); up(e); down(e); up(e); }
    else if (shape == 11) { down(e); flat(e, 31); }
    else if (shape == 12) { for (int k = 0; k < 4; ++k) up(e); }
    else if (shape == 13) { up(e); flat(e, 31); }
    else { up(e); down(e); up(e); down(e); }  // 14
    for (int step = 0; step < 128; ++step) ASSERT_EQ(AyChip::EnvelopeStepLevel(shape, step), e[step]) << step;
  }
}

}  // namespace

namespace {

TEST(Output, SampleDivisionIsExactForEveryDivisor) {
  std::vector<uint8_t> ring(ayx::kRingSize);
  for (uint32_t n = 1; n <= 63; ++n) {
    for (uint8_t layout : {ayx::kLayoutMono, ayx::kLayoutABC}) {
      if (layout == ayx::kLayoutMono && n > 42) continue;
      AyOutput out;
      out.SetRing(ring.data());
      out.SetFormat(false, layout, 16, n);
      const uint32_t d = out.Divisor();
      const uint32_t max = n * 65535;
      for (uint32_t k = 0; k * d <= max + d; k += 1 + k / 64) {
        for (uint32_t sum : {k * d, k * d + d - 1}) {
          if (sum > max) continue;
          uint32_t at = out.WritePos();
          out.Emit(sum, 0, 0);
          uint16_t v = static_cast<uint16_t>(ring[at] | ring[(at + 1) & 0xFFFF] << 8);
          ASSERT_EQ(v, static_cast<uint16_t>(sum / d)) << "n " << n << " sum " << sum;
        }
      }
    }
  }
}

}  // namespace

namespace {

// The chip as described tick by tick, kept plain: the production loop skips runs of ticks in
// which nothing changes and must add up to exactly the same sums.
struct ReferenceChip {
  uint16_t tp[3] = {1, 1, 1}, tc[3] = {0, 0, 0};
  uint8_t np = 2, nc = 0, mixer = 0, amp[3] = {0, 0, 0}, bits = 0;
  uint16_t ep = 1, ec = 0;
  int row = 0, pos = 64;  // 129-entry rows: 0 before step 0
  uint16_t seed = 123;
  void Update(const ayx::Frame& r) {
    for (int c = 0; c < 3; ++c) {
      uint16_t p = static_cast<uint16_t>((r[2 * c + 1] << 8 | r[2 * c]) & 0xFFF);
      tp[c] = p ? p : 1;
      amp[c] = static_cast<uint8_t>(4 * (r[8 + c] & 0x1F));
    }
    np = static_cast<uint8_t>(2 * ((r[6] & 0x1F) ? (r[6] & 0x1F) : 1));
    mixer = r[7];
    uint16_t e = static_cast<uint16_t>(r[12] << 8 | r[11]);
    ep = e ? e : 1;
    if (r[13] != 255) {
      row = r[13] & 15;
      pos = 0;
      ec = 0;
    }
  }
  int Level() const { return pos == 0 ? AyChip::EnvelopeStepLevel(row, 0) : AyChip::EnvelopeStepLevel(row, pos - 1); }
  void Sample(const AyOutput& out, uint32_t n, uint32_t sums[3]) {
    sums[0] = sums[1] = sums[2] = 0;
    for (uint32_t t = 0; t < n; ++t) {
      for (int c = 0; c < 3; ++c)
        if (++tc[c] >= tp[c]) { tc[c] = 0; bits ^= static_cast<uint8_t>(1 << c); }
      if (++nc >= np) {
        nc = 0;
        seed = static_cast<uint16_t>(seed * 23457u + 1u);
        if (!(seed & 0x8000)) bits ^= 0x38;
      }
      if (++ec >= ep) {
        ec = 0;
        pos = pos == 128 ? 65 : pos + 1;
      }
      int e = Level();
      uint8_t x = bits | mixer, on = x & (x >> 3);
      for (int c = 0; c < 3; ++c)
        if (on & (1 << c)) sums[c] += out.table[c][(amp[c] & 0x40) ? e : 2 * ((amp[c] >> 2) & 15)].load();
    }
  }
};

TEST(Chip, MatchesTheTickByTickChipOnRandomRegisters) {
  std::mt19937 rng(99);
  Rig r(ayx::kLayoutABC);
  ayx::NoiseSeed() = 123;
  ReferenceChip ref;
  AyOutput ref_out;
  ref_out.SetFormat(false, ayx::kLayoutABC, 16, 5);
  ref_out.BuildTables();
  std::vector<uint8_t> ref_ring(ayx::kRingSize);
  ref_out.SetRing(ref_ring.data());
  for (int frame = 0; frame < 400; ++frame) {
    ayx::Frame f{};
    for (int i = 0; i < 14; ++i) f[i] = static_cast<uint8_t>(rng());
    if (rng() % 2) { f[1] = 0; f[3] &= 1; f[5] = 0; }  // high tones too
    if (rng() % 3) f[12] = 0;                          // fast envelopes
    if (rng() % 4) f[13] = 255;
    const uint32_t start = r.out.WritePos();
    r.chip.Update(f.data());
    r.chip.RenderSamples(r.out);
    ref.Update(f);
    for (uint32_t s = 0; s < 882; ++s) {
      uint32_t sums[3];
      ref.Sample(ref_out, 5, sums);
      const uint32_t at = ref_out.WritePos();
      ref_out.Emit(sums[0], sums[1], sums[2]);
      for (int b = 0; b < 4; ++b)
        ASSERT_EQ(r.ring[(start + 4 * s + b) & 0xFFFF], ref_ring[(at + b) & 0xFFFF]) << "frame " << frame << " sample " << s;
    }
  }
}

}  // namespace

namespace {

TEST(Output, StereoAtEightBits) {
  Rig r(ayx::kLayoutABC | ayx::kLayoutSurround, 8);
  std::vector<uint8_t> v = r.Frame8(Steady(15, 0, 0));  // left 16,383, right -8,191
  ASSERT_EQ(v.size(), 2u * 882);
  for (size_t i = 0; i < v.size(); i += 2) {
    ASSERT_EQ(v[i], (16383 >> 8) + 128) << i;
    ASSERT_EQ(v[i + 1], (-8191 >> 8) + 128) << i;
  }
}

}  // namespace
