#include "plugins/in_nes/apu2a03.h"

#include <algorithm>
#include <limits>

namespace nes {

const uint8_t kDutyTable[4][8] = {
    {0, 1, 0, 0, 0, 0, 0, 0}, {0, 1, 1, 0, 0, 0, 0, 0}, {0, 1, 1, 1, 1, 0, 0, 0}, {1, 0, 0, 1, 1, 1, 1, 1}};

namespace {

constexpr int64_t kNever = std::numeric_limits<int64_t>::max();

constexpr uint8_t kLengthTable[32] = {10, 254, 20, 2,  40, 4,  80, 6,  160, 8,  60, 10, 14, 12, 26, 14,
                                      12, 16,  24, 18, 48, 20, 96, 22, 192, 24, 72, 26, 16, 28, 32, 30};


constexpr uint8_t kTriangle[32] = {15, 14, 13, 12, 11, 10, 9,  8,  7,  6,  5,  4,  3,  2,  1,  0,
                                   0,  1,  2,  3,  4,  5,  6,  7,  8,  9,  10, 11, 12, 13, 14, 15};

// Timer periods in CPU cycles, NTSC then PAL.
constexpr uint16_t kNoisePeriod[2][16] = {
    {4, 8, 16, 32, 64, 96, 128, 160, 202, 254, 380, 508, 762, 1016, 2034, 4068},
    {4, 8, 14, 30, 60, 88, 118, 148, 188, 236, 354, 472, 708, 944, 1890, 3778}};
constexpr uint16_t kDmcPeriod[2][16] = {
    {428, 380, 340, 320, 286, 254, 226, 214, 190, 160, 142, 128, 106, 84, 72, 54},
    {398, 354, 316, 298, 276, 236, 210, 198, 176, 148, 132, 118, 98, 78, 66, 50}};

// Frame-counter steps in CPU cycles after the sequence starts, and the sequence length.
struct FrameSequence {
  int32_t step[5];
  int steps;
  int32_t length;
};
constexpr FrameSequence kFrameSeq[2][2] = {
    {{{7457, 14913, 22371, 29829, 0}, 4, 29830}, {{7457, 14913, 22371, 29829, 37281}, 5, 37282}},
    {{{8313, 16627, 24939, 33253, 0}, 4, 33254}, {{8313, 16627, 24939, 33253, 41565}, 5, 41566}}};

struct MixTables {
  float pulse[31];
  float tnd[203];
  int32_t pulse_fixed[31];
  int32_t tnd_fixed[203];
  MixTables() {
    pulse[0] = 0.0f;
    for (int n = 1; n < 31; ++n) pulse[n] = float(95.52 / (8128.0 / n + 100.0));
    tnd[0] = 0.0f;
    for (int n = 1; n < 203; ++n) tnd[n] = float(163.67 / (24329.0 / n + 100.0));
    for (int n = 0; n < 31; ++n) pulse_fixed[n] = int32_t(pulse[n] * kLevelOne + 0.5f);
    for (int n = 0; n < 203; ++n) tnd_fixed[n] = int32_t(tnd[n] * kLevelOne + 0.5f);
  }
};
const MixTables kMix;

}  // namespace

void Apu2A03::Envelope::Clock() {
  if (start) {
    start = false;
    decay = 15;
    divider = period;
  } else if (divider == 0) {
    divider = period;
    if (decay > 0)
      --decay;
    else if (loop)
      decay = 15;
  } else {
    --divider;
  }
}

int Apu2A03::Pulse::Target() const {
  int change = period >> sweep_shift;
  if (sweep_negate) return int(period) - change - (ones_complement ? 1 : 0);
  return int(period) + change;
}

bool Apu2A03::Pulse::Muted() const {
  return period < 8 || (!sweep_negate && Target() > 0x7FF);
}

bool Apu2A03::Pulse::Active() const { return length > 0 && env.Volume() > 0 && !Muted(); }

int Apu2A03::Pulse::Output() const {
  return (length > 0 && kDutyTable[duty][seq] && !Muted()) ? env.Volume() : 0;
}

void Apu2A03::Pulse::ClockSweep() {
  if (sweep_divider == 0 && sweep_enabled && sweep_shift > 0 && !Muted()) {
    int t = Target();
    if (t >= 0) period = uint16_t(t);
  }
  if (sweep_divider == 0 || sweep_reload) {
    sweep_divider = sweep_period;
    sweep_reload = false;
  } else {
    --sweep_divider;
  }
}

// Periods below 2 are ultrasonic; the channel is held there (its average stays constant).
bool Apu2A03::Triangle::Active() const { return length > 0 && linear > 0 && period >= 2; }
int Apu2A03::Triangle::Output() const { return kTriangle[seq]; }

bool Apu2A03::Noise::Active() const { return length > 0 && env.Volume() > 0; }
int Apu2A03::Noise::Output() const { return (length > 0 && !(lfsr & 1)) ? env.Volume() : 0; }

float Apu2A03::Mix(int p1, int p2, int t, int n, int d) {
  return kMix.pulse[p1 + p2] + kMix.tnd[3 * t + 2 * n + d];
}

int32_t Apu2A03::MixFixed(int p1, int p2, int t, int n, int d) {
  return kMix.pulse_fixed[p1 + p2] + kMix.tnd_fixed[3 * t + 2 * n + d];
}

int Apu2A03::ChannelOutput(int channel) const {
  switch (channel) {
    case 0: return pulse_[0].Output();
    case 1: return pulse_[1].Output();
    case 2: return tri_.Output();
    case 3: return noise_.Output();
    default: return dmc_.level;
  }
}

NES_INLINE void Apu2A03::UpdateLevel() {
  int32_t level = kMix.pulse_fixed[pulse_[0].out + pulse_[1].out] +
                  kMix.tnd_fixed[3 * kTriangle[tri_.seq] + 2 * noise_.out + dmc_.level];
  if (level != level_) {
    level_ = level;
    Emit(time_, level);
  }
}

void Apu2A03::Reset(bool pal, int64_t time) {
  pal_ = pal;
  time_ = time;
  pulse_[0] = Pulse();
  pulse_[1] = Pulse();
  pulse_[0].ones_complement = true;
  tri_ = Triangle();
  noise_ = Noise();
  dmc_ = Dmc();
  for (int i = 0; i < 2; ++i) pulse_[i].next = kNever;
  tri_.next = noise_.next = dmc_.next = kNever;
  enabled_mask_ = 0;
  five_step_ = false;
  irq_inhibit_ = false;
  frame_irq_ = false;
  frame_step_ = 0;
  frame_base_ = time;
  frame_next_ = time + kFrameSeq[pal_][0].step[0];
  dmc_fetches_ = 0;
  level_ = -1;
  Refresh();
}

void Apu2A03::ClockQuarter() {
  pulse_[0].env.Clock();
  pulse_[1].env.Clock();
  noise_.env.Clock();
  if (tri_.reload_flag)
    tri_.linear = tri_.reload;
  else if (tri_.linear > 0)
    --tri_.linear;
  if (!tri_.control) tri_.reload_flag = false;
}

void Apu2A03::ClockHalf() {
  for (Pulse& p : pulse_) {
    if (p.length > 0 && !p.env.loop) --p.length;
    p.ClockSweep();
  }
  if (tri_.length > 0 && !tri_.control) --tri_.length;
  if (noise_.length > 0 && !noise_.env.loop) --noise_.length;
}

void Apu2A03::FrameStep() {
  const FrameSequence& seq = kFrameSeq[pal_][five_step_];
  int step = frame_step_;
  if (five_step_) {
    if (step != 3) ClockQuarter();
    if (step == 1 || step == 4) ClockHalf();
  } else {
    ClockQuarter();
    if (step == 1 || step == 3) ClockHalf();
    if (step == 3 && !irq_inhibit_) frame_irq_ = true;
  }
  if (++frame_step_ >= seq.steps) {
    frame_step_ = 0;
    frame_base_ += seq.length;
  }
  frame_next_ = frame_base_ + seq.step[frame_step_];
}

void Apu2A03::DmcFetch() {
  if (dmc_.buffer_full || dmc_.remaining == 0) return;
  dmc_.buffer = memory_ ? memory_->DmcRead(dmc_.addr) : 0;
  dmc_.buffer_full = true;
  ++dmc_fetches_;
  dmc_.addr = dmc_.addr == 0xFFFF ? 0x8000 : uint16_t(dmc_.addr + 1);
  if (--dmc_.remaining == 0) {
    if (dmc_.loop) {
      dmc_.addr = dmc_.start_addr;
      dmc_.remaining = dmc_.start_length;
    } else if (dmc_.irq_enable) {
      dmc_.irq_flag = true;
    }
  }
}

void Apu2A03::DmcTick() {
  if (!dmc_.silence) {
    if (dmc_.shift & 1) {
      if (dmc_.level <= 125) dmc_.level += 2;
    } else if (dmc_.level >= 2) {
      dmc_.level -= 2;
    }
    dmc_.shift >>= 1;
  }
  if (--dmc_.bits == 0) {
    dmc_.bits = 8;
    if (dmc_.buffer_full) {
      dmc_.silence = false;
      dmc_.shift = dmc_.buffer;
      dmc_.buffer_full = false;
      DmcFetch();
    } else {
      dmc_.silence = true;
    }
  }
}

void Apu2A03::Refresh() {
  pulse_[0].Update();
  pulse_[1].Update();
  noise_.Update();
  for (Pulse& p : pulse_) {
    if (!p.Active())
      p.next = kNever;
    else if (p.next == kNever)
      p.next = time_ + PulsePeriod(p);
  }
  if (!tri_.Active())
    tri_.next = kNever;
  else if (tri_.next == kNever)
    tri_.next = time_ + tri_.period + 1;
  if (!noise_.Active())
    noise_.next = kNever;
  else if (noise_.next == kNever)
    noise_.next = time_ + kNoisePeriod[pal_][noise_.period_index];
  if (!dmc_.Active())
    dmc_.next = kNever;
  else if (dmc_.next == kNever)
    dmc_.next = time_ + kDmcPeriod[pal_][dmc_.rate_index];
  UpdateLevel();
}


void Apu2A03::RunUntil(int64_t time) {
  for (;;) {
    int64_t others = std::min({frame_next_, pulse_[0].next, pulse_[1].next, tri_.next, dmc_.next});
    // Noise at short periods steps far more often than anything else: run its steps up to the
    // next other event in a tight loop, with the other channels' share of the mix held fixed.
    if (noise_.next < others && noise_.next <= time) {
      int64_t stop = std::min(others - 1, time);
      int32_t fixed = kMix.pulse_fixed[pulse_[0].out + pulse_[1].out];
      const int32_t* tnd = kMix.tnd_fixed + 3 * kTriangle[tri_.seq] + dmc_.level;
      const int64_t period = kNoisePeriod[pal_][noise_.period_index];
      const unsigned tap = noise_.mode ? 6 : 1;
      uint16_t lfsr = noise_.lfsr;
      int64_t next = noise_.next;
      uint8_t out = noise_.out;
      if (box_ && !sink_) {
        // The shift register's output is noise: a branch on it would be mispredicted half
        // the time, so every step hands its level to the resampler, changed or not.
        const uint8_t volume = noise_.audible_volume;
        int32_t level = level_;
        do {
          unsigned fb = (lfsr ^ (lfsr >> tap)) & 1;
          lfsr = uint16_t((lfsr >> 1) | (fb << 14));
          out = volume & uint8_t((lfsr & 1) - 1);  // silent while bit 0 is set
          level = fixed + tnd[2 * out];
          box_->SetLevel(next, level);
          next += period;
        } while (next <= stop);
        level_ = level;
        time_ = next - period;
      } else {
        do {
          unsigned fb = (lfsr ^ (lfsr >> tap)) & 1;
          lfsr = uint16_t((lfsr >> 1) | (fb << 14));
          uint8_t o = (lfsr & 1) ? 0 : noise_.audible_volume;
          if (o != out) {
            out = o;
            int32_t level = fixed + tnd[2 * o];
            if (level != level_) {
              level_ = level;
              time_ = next;
              Emit(next, level);
            }
          }
          next += period;
        } while (next <= stop);
      }
      noise_.lfsr = lfsr;
      noise_.next = next;
      noise_.out = out;
      continue;
    }
    int64_t n = std::min(others, noise_.next);
    if (n > time) break;
    time_ = n;
    bool refresh = false;
    for (Pulse& p : pulse_) {
      if (p.next == n) {
        p.seq = (p.seq + 1) & 7;
        p.out = kDutyTable[p.duty][p.seq] ? p.audible_volume : 0;
        p.next += PulsePeriod(p);
      }
    }
    if (tri_.next == n) {
      tri_.seq = (tri_.seq + 1) & 31;
      tri_.next += tri_.period + 1;
    }
    if (noise_.next == n) {
      unsigned fb = (noise_.lfsr ^ (noise_.lfsr >> (noise_.mode ? 6 : 1))) & 1;
      noise_.lfsr = uint16_t((noise_.lfsr >> 1) | (fb << 14));
      noise_.out = (noise_.lfsr & 1) ? 0 : noise_.audible_volume;
      noise_.next += kNoisePeriod[pal_][noise_.period_index];
    }
    if (dmc_.next == n) {
      DmcTick();
      dmc_.next = dmc_.Active() ? dmc_.next + kDmcPeriod[pal_][dmc_.rate_index] : kNever;
    }
    if (frame_next_ == n) {
      FrameStep();
      refresh = true;
    }
    if (refresh)
      Refresh();
    else
      UpdateLevel();
  }
  if (time > time_) time_ = time;
}

void Apu2A03::Write(int64_t time, uint16_t addr, uint8_t v) {
  RunUntil(time);
  if (addr == 0x4011) {
    // The DAC is often written thousands of times a second (sampled sound): it changes
    // nothing but the level.
    dmc_.level = v & 0x7F;
    UpdateLevel();
    return;
  }
  if (addr >= 0x4000 && addr <= 0x4007) {
    Pulse& p = pulse_[(addr >> 2) & 1];
    switch (addr & 3) {
      case 0:
        p.duty = v >> 6;
        p.env.loop = (v >> 5) & 1;
        p.env.constant = (v >> 4) & 1;
        p.env.period = v & 15;
        break;
      case 1:
        p.sweep_enabled = v >> 7;
        p.sweep_period = (v >> 4) & 7;
        p.sweep_negate = (v >> 3) & 1;
        p.sweep_shift = v & 7;
        p.sweep_reload = true;
        break;
      case 2:
        p.period = uint16_t((p.period & 0x700) | v);
        break;
      case 3:
        p.period = uint16_t((p.period & 0xFF) | ((v & 7) << 8));
        if (enabled_mask_ & (1 << ((addr >> 2) & 1))) p.length = kLengthTable[v >> 3];
        p.seq = 0;
        p.env.start = true;
        break;
    }
  } else {
    switch (addr) {
      case 0x4008:
        tri_.control = v >> 7;
        tri_.reload = v & 0x7F;
        break;
      case 0x400A:
        tri_.period = uint16_t((tri_.period & 0x700) | v);
        break;
      case 0x400B:
        tri_.period = uint16_t((tri_.period & 0xFF) | ((v & 7) << 8));
        if (enabled_mask_ & 4) tri_.length = kLengthTable[v >> 3];
        tri_.reload_flag = true;
        break;
      case 0x400C:
        noise_.env.loop = (v >> 5) & 1;
        noise_.env.constant = (v >> 4) & 1;
        noise_.env.period = v & 15;
        break;
      case 0x400E:
        noise_.mode = v >> 7;
        noise_.period_index = v & 15;
        break;
      case 0x400F:
        if (enabled_mask_ & 8) noise_.length = kLengthTable[v >> 3];
        noise_.env.start = true;
        break;
      case 0x4010:
        dmc_.irq_enable = v >> 7;
        dmc_.loop = (v >> 6) & 1;
        dmc_.rate_index = v & 15;
        if (!dmc_.irq_enable) dmc_.irq_flag = false;
        break;
      case 0x4011:
        dmc_.level = v & 0x7F;
        break;
      case 0x4012:
        dmc_.start_addr = uint16_t(0xC000 + v * 64);
        break;
      case 0x4013:
        dmc_.start_length = uint16_t(v * 16 + 1);
        break;
      case 0x4015:
        enabled_mask_ = v & 0x1F;
        if (!(v & 1)) pulse_[0].length = 0;
        if (!(v & 2)) pulse_[1].length = 0;
        if (!(v & 4)) tri_.length = 0;
        if (!(v & 8)) noise_.length = 0;
        dmc_.irq_flag = false;
        if (!(v & 16)) {
          dmc_.remaining = 0;
        } else if (dmc_.remaining == 0) {
          dmc_.addr = dmc_.start_addr;
          dmc_.remaining = dmc_.start_length;
          DmcFetch();
        }
        break;
      case 0x4017:
        five_step_ = v >> 7;
        irq_inhibit_ = (v >> 6) & 1;
        if (irq_inhibit_) frame_irq_ = false;
        frame_step_ = 0;
        frame_base_ = time_;
        frame_next_ = frame_base_ + kFrameSeq[pal_][five_step_].step[0];
        if (five_step_) {
          ClockQuarter();
          ClockHalf();
        }
        break;
      default:
        break;
    }
  }
  Refresh();
}

uint8_t Apu2A03::ReadStatus(int64_t time) {
  RunUntil(time);
  uint8_t s = uint8_t((pulse_[0].length > 0 ? 1 : 0) | (pulse_[1].length > 0 ? 2 : 0) |
                      (tri_.length > 0 ? 4 : 0) | (noise_.length > 0 ? 8 : 0) |
                      (dmc_.remaining > 0 ? 16 : 0) | (frame_irq_ ? 0x40 : 0) |
                      (dmc_.irq_flag ? 0x80 : 0));
  frame_irq_ = false;
  return s;
}

}  // namespace nes
