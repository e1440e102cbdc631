// The 2A03's sound: two pulse channels with sweep, the triangle with its linear counter, noise,
// the delta-modulation channel with its memory reads, the frame counter, length counters and
// envelopes, and the console's non-linear mixer. Time is in CPU cycles since the track started;
// the channels run event by event (a timer expiry, a frame-counter step), and the mixed level
// is handed to a sink that integrates it into output samples.
#pragma once

#include <cstdint>

#include "plugins/in_nes/box_resampler.h"

namespace nes {

// Mixed levels are fixed-point: kLevelOne is a full-scale output of 1.0.
constexpr int32_t kLevelOne = 1 << 16;

// Receives the mixed level (0 .. about kLevelOne) whenever it changes, at a CPU cycle time.
class LevelSink {
 public:
  virtual ~LevelSink() = default;
  virtual void SetLevel(int64_t time, int32_t level) = 0;
};

// The DMC fetches its sample bytes through this (the CPU's bus).
class DmcMemory {
 public:
  virtual ~DmcMemory() = default;
  virtual uint8_t DmcRead(uint16_t addr) = 0;
};

extern const uint8_t kDutyTable[4][8];

class Apu2A03 {
 public:
  // Level changes go to `box` (the player's output, called inline) and to `sink` (an
  // observer, for tests); either may be null.
  Apu2A03(LevelSink* sink, DmcMemory* memory, BoxResampler* box = nullptr)
      : sink_(sink), memory_(memory), box_(box) {}

  // Power-on state for the given region; time restarts at `time`.
  void Reset(bool pal, int64_t time = 0);
  // Register write ($4000-$4013, $4015, $4017) at CPU cycle `time` (not before the last one).
  void Write(int64_t time, uint16_t addr, uint8_t value);
  // $4015: length-counter and DMC status, frame and DMC interrupt flags (reading clears the
  // frame flag).
  uint8_t ReadStatus(int64_t time);
  // Runs every channel up to `time`.
  void RunUntil(int64_t time);

  // Mixed level of the given channel outputs (pulse 0..15 each, triangle and noise 0..15,
  // DMC 0..127): the console's non-linear DAC, 1.0 at full scale.
  static float Mix(int pulse1, int pulse2, int triangle, int noise, int dmc);
  // The same in kLevelOne units, as handed to the sink.
  static int32_t MixFixed(int pulse1, int pulse2, int triangle, int noise, int dmc);

  // Current channel outputs, for tests: 0 pulse 1, 1 pulse 2, 2 triangle, 3 noise, 4 DMC.
  int ChannelOutput(int channel) const;
  // Number of DMC sample bytes fetched since Reset.
  int64_t DmcFetches() const { return dmc_fetches_; }

 private:
  struct Envelope {
    bool start = false, loop = false, constant = false;
    uint8_t period = 0, divider = 0, decay = 0;
    int Volume() const { return constant ? period : decay; }
    void Clock();
  };
  struct Pulse {
    Envelope env;
    uint8_t duty = 0, seq = 0, length = 0;
    uint16_t period = 0;
    bool sweep_enabled = false, sweep_negate = false, sweep_reload = false;
    uint8_t sweep_period = 0, sweep_shift = 0, sweep_divider = 0;
    bool ones_complement = false;  // pulse 1 negates with an extra -1
    uint8_t audible_volume = 0;    // volume while the duty step is high, 0 when silenced
    uint8_t out = 0;
    int64_t next = 0;
    int Target() const;
    bool Muted() const;
    int Output() const;
    bool Active() const;
    void ClockSweep();
    void Update() {
      audible_volume = uint8_t((length > 0 && !Muted()) ? env.Volume() : 0);
      out = kDutyTable[duty][seq] ? audible_volume : 0;
    }
  };
  struct Triangle {
    bool control = false, reload_flag = false;
    uint8_t reload = 0, linear = 0, length = 0, seq = 0;
    uint16_t period = 0;
    int64_t next = 0;
    int Output() const;
    bool Active() const;
  };
  struct Noise {
    Envelope env;
    bool mode = false;
    uint8_t period_index = 0, length = 0;
    uint16_t lfsr = 1;
    uint8_t audible_volume = 0, out = 0;
    int64_t next = 0;
    void Update() {
      audible_volume = uint8_t(length > 0 ? env.Volume() : 0);
      out = (lfsr & 1) ? 0 : audible_volume;
    }
    int Output() const;
    bool Active() const;
  };
  struct Dmc {
    bool irq_enable = false, loop = false, irq_flag = false;
    uint8_t rate_index = 0, level = 0;
    uint16_t start_addr = 0xC000, addr = 0xC000;
    uint16_t start_length = 1, remaining = 0;
    uint8_t buffer = 0, shift = 0, bits = 8;
    bool buffer_full = false, silence = true;
    int64_t next = 0;
    bool Active() const { return buffer_full || remaining > 0 || !silence; }
  };

  void ClockQuarter();
  void ClockHalf();
  void FrameStep();
  void DmcFetch();
  void DmcTick();
  // Re-evaluates which channels need timer events and reports the mixed level.
  void Refresh();
  // Reports the mixed level when a channel's output changed.
  void UpdateLevel();
  int64_t PulsePeriod(const Pulse& p) const { return 2 * (int64_t(p.period) + 1); }
  void Emit(int64_t time, int32_t level) {
    if (box_) box_->SetLevel(time, level);
    if (sink_) sink_->SetLevel(time, level);
  }

  LevelSink* sink_;
  DmcMemory* memory_;
  BoxResampler* box_;
  bool pal_ = false;
  int64_t time_ = 0;
  Pulse pulse_[2];
  Triangle tri_;
  Noise noise_;
  Dmc dmc_;
  bool five_step_ = false, irq_inhibit_ = false, frame_irq_ = false;
  uint8_t enabled_mask_ = 0;  // $4015 bits 0-4
  int frame_step_ = 0;
  int64_t frame_base_ = 0, frame_next_ = 0;
  int32_t level_ = -1;
  int64_t dmc_fetches_ = 0;
};

}  // namespace nes
