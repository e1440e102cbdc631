// Pitch: each tracker's period or frequency model, the modulation waveforms and the
// instrument envelopes.
#include "plugins/in_mod/engine/player_internal.h"

#include <algorithm>
#include <cmath>

namespace inmod {

namespace {

// One period of a sine of the given height, rounded, in 64 steps (built once: the length
// search reads it on every tick of every vibrato).
struct SineTable {
  int v[64];
  explicit SineTable(double height) {
    for (int pos = 0; pos < 64; ++pos) v[pos] = static_cast<int>(std::lround(height * std::sin(pos * kPi / 32)));
  }
};

}  // namespace

// Waveforms for vibrato, tremolo and panbrello: 64 steps, -255..255.
int Wave(int type, int pos, uint32_t* rng) {
  static const SineTable sine(255.0);
  pos &= 63;
  switch (type & 3) {
    case 0: return sine.v[pos];
    case 1: return 255 - pos * 8;  // ramp down
    case 2: return pos < 32 ? 255 : -255;
    default:
      *rng = *rng * 1103515245u + 12345u;
      return static_cast<int>((*rng >> 16) % 511) - 255;
  }
}

// Impulse Tracker's own waveforms, 64 steps of -64..64: its square wave is 64 then 0 (it
// never goes below the note's pitch or volume) and its ramp falls by 2 a step from 64.
int ItWave(int type, int pos, uint32_t* rng) {
  static const SineTable sine(64.0);
  pos &= 63;
  switch (type & 3) {
    case 0: return sine.v[pos];
    case 1: return 64 - pos * 2;
    case 2: return pos < 32 ? 64 : 0;
    default: return Wave(3, pos, rng) / 4;
  }
}

namespace {

double AmigaFreq(int period) { return period > 0 ? kAmigaClock / period : 0; }

}  // namespace

// Impulse Tracker with linear slides keeps a channel's pitch as a whole frequency in Hz and
// slides it by multiplying with 16.16 factors of 2^(units/768), rounding every step; the
// rounding of factor and product adds up over long slides, so the same is done here.
// `units` > 0 raises.
int SlideHz(int hz, int units) {
  if (units == 0) return hz;
  int64_t factor = std::llround(65536.0 * std::exp2(units / 768.0));
  int64_t f = (int64_t(hz) * factor + 32768) >> 16;
  return static_cast<int>(std::clamp<int64_t>(f, 1, int64_t(1) << 24));
}

// Period of `note` (1..120) on the channel's current sample, in the format's model; also sets
// the channel's linear base frequency.
int NoteToPeriod(const Song& s, Channel& ch, int note) {
  const Sample* smp = ch.smp;
  int c5 = smp ? smp->c5speed : 8363;
  if (c5 <= 0) c5 = 8363;
  if (s.play.relnote_finetune) {
    int rel = smp ? smp->rel_note : 0;
    int ft = ch.ft_override ? ch.finetune : (smp ? smp->finetune : 0);
    // FastTracker 2 tunes in sixteenths of a semitone: the finetune's low three bits are
    // dropped (rounding towards minus infinity).
    ft &= ~7;
    if (s.linear_slides) {
      ch.base = 8363; ch.ref = 4608;
      return 7680 - (note - 1 + rel) * 64 - ft / 2;
    }
    double f = 8363.0 * std::exp2((note - 49 + rel + ft / 128.0) / 12.0);
    return static_cast<int>(std::lround(kAmigaClock / f));
  }
  if (s.play.middle_c_61) {
    double f = c5 * std::exp2((note - 61) / 12.0);
    if (s.linear_slides) return std::max(1, static_cast<int>(f));
    return std::max(1, static_cast<int>(std::lround(kAmigaClock / f)));
  }
  if (s.play.finetune_sets_c5 && ch.ft_override) {
    c5 = static_cast<int>(std::lround(8363.0 * std::exp2(ch.finetune / 96.0)));
  }
  double f = c5 * std::exp2((note - 49) / 12.0);
  // Composer 669 plays its notes at the exact rates, not at whole Amiga periods.
  if (s.play.exact_note_rates) return std::max(1, static_cast<int>(std::lround(kPalClock / f)));
  double period = kAmigaClock / f;
  if (s.play.whole_amiga_periods) period = std::round(period / 4) * 4;  // whole Amiga periods, as the hardware
  return std::max(1, static_cast<int>(std::lround(period)));
}

double PeriodToFreq(const Song& s, const Channel& ch, int period) {
  if (PitchIsHz(s)) return period;
  if (LinearPeriods(s) && s.play.linear_period_wraps && period > 9983) {
    // FastTracker 2 reads the octave and the step within it from 16-bit arithmetic on the
    // period and shifts the rate by the octave in 32 bits: past its lowest octave (period
    // 9983) the pitch wraps round to high ones again.
    const uint32_t inv = static_cast<uint32_t>(9983 - period) & 0xFFFF;
    const uint32_t octave = inv / 768, step = inv % 768;
    const double hz = ch.base * 128.0 * std::exp2((step + 1) / 768.0) / std::exp2((14 - octave) & 31);
    return std::max(hz, 1e-3);  // next to nothing holds the sample where it is
  }
  if (LinearPeriods(s)) return ch.base * std::exp2((ch.ref - period) / 768.0);
  if (s.play.pal_clock) return period > 0 ? kPalClock / period : 0;  // ProTracker: the PAL Amiga's clock
  return AmigaFreq(period);
}

int EnvValue(const Envelope& e, int pos) {
  const auto& p = e.points;
  if (p.empty()) return 0;
  if (pos <= p[0].tick) return p[0].value;
  for (size_t i = 1; i < p.size(); ++i) {
    if (pos <= p[i].tick) {
      int t0 = p[i - 1].tick, t1 = p[i].tick;
      if (t1 <= t0) return p[i].value;
      return p[i - 1].value + (p[i].value - p[i - 1].value) * (pos - t0) / (t1 - t0);
    }
  }
  return p.back().value;
}

// Advances an envelope by one tick; returns true when it ran past its last point.
bool EnvStep(const Envelope& e, int* pos, bool key_off, bool loop_on_reaching_end) {
  const auto& p = e.points;
  if (p.empty()) return true;
  int n = static_cast<int>(p.size());
  if (loop_on_reaching_end) {
    // FastTracker 2 holds on the sustain point itself and goes back to the loop start on
    // the tick that reaches the loop end, so a loop of one point does not hold; a loop
    // ending on the held sustain point waits for the key-off.
    const bool hold = e.sustain && !key_off && e.sus_start < n;
    if (hold && *pos == p[e.sus_start].tick) return false;
    ++*pos;
    if (e.loop && e.loop_end < n && e.loop_start < n && *pos == p[e.loop_end].tick &&
        !(hold && e.sus_start == e.loop_end))
      *pos = p[e.loop_start].tick;
    return *pos > p.back().tick;
  }
  ++*pos;
  if (e.sustain && !key_off && e.sus_end < n && e.sus_start < n) {
    if (*pos > p[e.sus_end].tick) *pos = p[e.sus_start].tick;
    return false;
  }
  if (e.loop && e.loop_end < n && e.loop_start < n) {
    if (*pos > p[e.loop_end].tick) *pos = p[e.loop_start].tick;
    return false;
  }
  return *pos > p.back().tick;
}

}  // namespace inmod
