// The 2A03 sound through its registers: the non-linear mixer, length counters, the sweep's
// muting, the DMC's memory reads and its DAC's pull on the triangle and noise.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "plugins/in_nes/apu2a03.h"

namespace {

using nes::Apu2A03;

// Records the extremes of the mixed level over a window of time.
class Range : public nes::LevelSink, public nes::DmcMemory {
 public:
  void SetLevel(int64_t time, int32_t fixed) override {
    float level = float(fixed) / nes::kLevelOne;
    if (time >= from) {
      lo = std::min(lo, level);
      hi = std::max(hi, level);
    }
  }
  uint8_t DmcRead(uint16_t addr) override {
    reads.push_back(addr);
    return 0xFF;
  }
  void Reset(int64_t t) { from = t; lo = 10; hi = -10; }
  float Swing() const { return hi - lo; }
  int64_t from = 0;
  float lo = 10, hi = -10;
  std::vector<uint16_t> reads;
};

struct Fixture {
  Range sink;
  Apu2A03 apu{&sink, &sink};
  int64_t t = 0;
  Fixture() {
    apu.Reset(false);
    W(0x4015, 0x0F);
    W(0x4017, 0x40);
  }
  void W(uint16_t a, uint8_t v) { apu.Write(t += 4, a, v); }
  // Swing of the mixed level over `cycles` after settling.
  float Swing(int64_t cycles = 20000) {
    apu.RunUntil(t += 2000);
    sink.Reset(t);
    apu.RunUntil(t += cycles);
    return sink.Swing();
  }
};

TEST(Apu2A03, MixerIsNonLinear) {
  // Two pulses at full volume give less than twice one; the DMC's top half adds less than its
  // bottom half.
  float one = Apu2A03::Mix(15, 0, 0, 0, 0), two = Apu2A03::Mix(15, 15, 0, 0, 0);
  EXPECT_GT(two, one * 1.7f);
  EXPECT_LT(two, one * 1.95f);
  float dmc_low = Apu2A03::Mix(0, 0, 0, 0, 64), dmc_all = Apu2A03::Mix(0, 0, 0, 0, 127);
  EXPECT_LT(dmc_all - dmc_low, dmc_low * 0.9f);
  EXPECT_NEAR(Apu2A03::Mix(15, 15, 15, 15, 127), 1.0f, 0.03f);  // full scale
  EXPECT_EQ(Apu2A03::Mix(0, 0, 0, 0, 0), 0.0f);
}

TEST(Apu2A03, SecondPulseAddsLessThanTheFirst) {
  Fixture one;
  one.W(0x4000, 0xBF);  // duty 2, halt, constant volume 15
  one.W(0x4002, 0xFD);
  one.W(0x4003, 0x00);
  float single = one.Swing();

  Fixture both;
  for (uint16_t base : {0x4000, 0x4004}) {
    both.W(base, 0xBF);
    both.W(base + 2, 0xFD);
    both.W(base + 3, 0x00);  // both restart their sequence together: in phase
  }
  float pair = both.Swing();
  EXPECT_GT(single, 0.1f);
  EXPECT_GT(pair, single * 1.7f);
  EXPECT_LT(pair, single * 1.95f);
}

TEST(Apu2A03, DmcLevelAttenuatesTriangle) {
  float swing[2];
  for (int i = 0; i < 2; ++i) {
    Fixture f;
    f.W(0x4011, i ? 127 : 0);
    f.W(0x4008, 0xFF);  // linear counter held
    f.W(0x400A, 0x40);
    f.W(0x400B, 0x00);
    swing[i] = f.Swing();
  }
  EXPECT_GT(swing[0], 0.1f);
  EXPECT_LT(swing[1], swing[0] * 0.8f);
}

TEST(Apu2A03, LengthCounterSilencesAfterItsTableEntry) {
  // In 4-step mode the length counters are clocked at 14913 and 29829 cycles of each
  // 29830-cycle sequence, counted from the $4017 write.
  struct Case { uint8_t index; int half_frames; };
  for (Case c : {Case{3, 2}, Case{0, 10}, Case{12, 14}, Case{13, 12}}) {
    Fixture f;
    f.W(0x4017, 0x40);
    int64_t base = f.t;
    f.W(0x4000, 0x1F);  // no halt
    f.W(0x4002, 0x80);
    f.W(0x4003, uint8_t(c.index << 3));
    int k = c.half_frames;
    int64_t expiry = base + int64_t((k - 1) / 2) * 29830 + (k % 2 ? 14913 : 29829);
    EXPECT_EQ(f.apu.ReadStatus(expiry - 10) & 1, 1) << int(c.index);
    EXPECT_EQ(f.apu.ReadStatus(expiry + 10) & 1, 0) << int(c.index);
  }
}

TEST(Apu2A03, SweepMutesLowPeriodsAndOverflow) {
  struct Case { uint8_t lo, hi, sweep; bool audible; };
  const Case cases[] = {
      {0x07, 0x00, 0x00, false},  // period 7: muted
      {0x08, 0x00, 0x00, true},   // period 8: plays
      {0x00, 0x04, 0x00, false},  // $400 + ($400 >> 0) overflows even with the sweep off
      {0x00, 0x04, 0x08, true},   // negated: no overflow
      {0xFF, 0x03, 0x01, true},   // $3FF + $1FF fits
  };
  for (const Case& c : cases) {
    Fixture f;
    f.W(0x4000, 0xBF);
    f.W(0x4001, c.sweep);
    f.W(0x4002, c.lo);
    f.W(0x4003, c.hi);
    EXPECT_EQ(f.Swing() > 0.05f, c.audible) << int(c.hi) << ":" << int(c.lo) << " sweep " << int(c.sweep);
  }
}

TEST(Apu2A03, DmcReadsItsSampleAndRaisesItsFlag) {
  Fixture f;
  f.W(0x4010, 0x8F);  // IRQ on, fastest rate
  f.W(0x4012, 0x01);  // $C040
  f.W(0x4013, 0x01);  // 17 bytes
  f.W(0x4015, 0x1F);
  EXPECT_EQ(f.apu.ReadStatus(f.t) & 0x10, 0x10);
  f.apu.RunUntil(f.t += 17 * 8 * 54 + 2000);
  ASSERT_EQ(f.sink.reads.size(), 17u);
  EXPECT_EQ(f.sink.reads.front(), 0xC040);
  EXPECT_EQ(f.sink.reads.back(), 0xC050);
  uint8_t status = f.apu.ReadStatus(f.t);
  EXPECT_EQ(status & 0x10, 0);
  EXPECT_EQ(status & 0x80, 0x80);
  EXPECT_EQ(f.apu.ChannelOutput(4), 126);  // all-ones bytes climb in steps of 2 from 0 to the top
}

}  // namespace
