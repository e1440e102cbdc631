// The chip and its output stage: levels, layouts, surround, fade and the register rules.
#include <gtest/gtest.h>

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
