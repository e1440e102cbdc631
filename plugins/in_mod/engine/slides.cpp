// Pitch and volume slides, tone portamento, vibrato and tremolo of one channel.
#include "plugins/in_mod/engine/player_internal.h"

#include <algorithm>

namespace inmod {

void Sequencer::SetPeriodClamped(Channel& ch, int period) {
  if (PitchIsHz(s)) {
    ch.period = std::clamp(period, 1, 1 << 24);
  } else if (LinearPeriods(s)) {
    ch.period = std::clamp(period, 1, 11520);
  } else if (s.play.amiga_limits) {
    ch.period = std::clamp(period, 113 * 4, 856 * 4);
  } else {
    ch.period = std::clamp(period, 1, 1 << 20);
  }
}

void Sequencer::Porta(Channel& ch, int amount) {
  if (PitchIsHz(s)) { ch.period = SlideHz(ch.period, amount); return; }
  if (s.play.linear_period_wraps && LinearPeriods(s)) {
    // FastTracker 2 keeps the period in 16 bits and tests it as signed: a slide down stops at
    // 31999 only when it lands in 32000..32767, one past that runs on round the 16 bits; a
    // slide up from there or below 1 lands on 1.
    int v = (ch.period - amount) & 0xFFFF;
    const int16_t sv = static_cast<int16_t>(v);
    if (amount < 0 && sv >= 32000) v = 31999;
    if (amount > 0 && sv < 1) v = 1;
    ch.period = v;
    return;
  }
  // Scream Tracker 2 holds a note that slides up at its highest pitch (Amiga period 16).
  if (s.play.porta_up_holds_at_top && amount > 0) { ch.period = std::max(std::min(ch.period, 64), ch.period - amount); return; }
  if (s.play.porta_underflow_stops_note && ch.period - amount < 1) {
    // Impulse Tracker's Amiga slides, and Scream Tracker 3's, stop the note once the period
    // would run out; the channel stays silent until its next note.
    if (Voice* v = Fg(ch)) FadeOutVoice(*v);
    ch.period = 1;
    return;
  }
  SetPeriodClamped(ch, ch.period - amount);
}

void Sequencer::VolSlideS3m(Channel& ch, int prm, int* vol, int maxv, bool first) {
  const int before = *vol;
  int x = prm >> 4, y = prm & 15;
  // Scream Tracker 3 reads D0F and DF0 as fine slides by zero that fall through to the
  // normal slide, so they slide by 15 on every tick, the first one included. Impulse
  // Tracker does the same with the note's volume (not with N0F or W0F).
  const bool fall_through = prm == 0x0F || prm == 0xF0;
  bool every = s.play.fast_slides ||
               (fall_through && (s.play.fine_zero_slides_every_tick ||
                                 (s.play.fine_zero_volume_slide_every_tick && vol == &ch.volume)));
  if (y == 15 && x) { if (first) *vol += x; }
  else if (x == 15 && y) { if (first) *vol -= y; }
  else if (x == 0 && y) { if (!first || every) *vol -= y; }
  else if (y == 0 && x) { if (!first || every) *vol += x; }
  else if (x && y && s.play.both_nibbles_slide_down) { if (!first || every) *vol -= y; }  // ST3: down wins
  *vol = std::clamp(*vol, 0, maxv);
  if (*vol != before && vol != &p.global_volume_) ch.slid = true;
}

void Sequencer::VolSlide(Channel& ch, uint8_t prm, bool first) {
  if (s.play.fine_volume_slides) {
    if (prm) ch.mem_vol = prm;
    VolSlideS3m(ch, ch.mem_vol, &ch.volume, 64, first);
    return;
  }
  if (s.play.volume_slide_memory) { if (prm) ch.mem_vol = prm; prm = ch.mem_vol; }
  if (first) return;
  if (prm >> 4) ch.volume = std::min(64, ch.volume + (prm >> 4));
  else ch.volume = std::max(0, ch.volume - (prm & 15));
}

void Sequencer::TonePorta(Channel& ch, bool first) {
  if (first || !ch.target) return;
  int sp = ch.porta_speed * 4;
  if (s.play.porta_direction_fixed) {
    // FastTracker 2 keeps sliding the way it started; passing the target snaps onto it.
    // Once there it slides downwards in pitch again, so after a pitch slide has carried the
    // note below the target the next tone portamento lands on the target at once.
    if (ch.porta_up) {
      ch.period = std::max(ch.target, ch.period - sp);
      if (ch.period == ch.target) ch.porta_up = false;
    } else {
      ch.period = std::min(ch.target, ch.period + sp);
    }
    return;
  }
  if (PitchIsHz(s)) {
    if (ch.period < ch.target) ch.period = std::min(ch.target, SlideHz(ch.period, sp));
    else if (ch.period > ch.target) ch.period = std::max(ch.target, SlideHz(ch.period, -sp));
  } else if (ch.period < ch.target) {
    ch.period = std::min(ch.target, ch.period + sp);
  } else if (ch.period > ch.target) {
    ch.period = std::max(ch.target, ch.period - sp);
  }
  // Impulse Tracker forgets a target once reached: a tone portamento without a new note
  // then leaves the pitch alone, even after pitch slides moved it away.
  if (s.play.porta_target_from_porta_notes && ch.period == ch.target) ch.target = 0;
}

void Sequencer::Vibrato(Channel& ch, bool first, bool fine) {
  int depth = ch.vib_depth * (fine ? 1 : 4);
  if (s.play.vibrato_half_depth) {
    // Impulse Tracker's vibrato starts upwards in pitch and is half as deep as the Amiga
    // trackers' (twice that with the old effects).
    // Its position moves on before the tick's value is taken, from the row's first tick.
    if (s.play.old_effects) depth *= 2;
    ch.vib_pos = (ch.vib_pos + ch.vib_speed) & 63;
    ch.period_offset = -(ItWave(ch.vib_wave, ch.vib_pos, &p.rng_) * depth / 64);
    return;
  } else {
    ch.period_offset = Wave(ch.vib_wave, ch.vib_pos, &p.rng_) * depth / 128;
  }
  if (!first) ch.vib_pos = (ch.vib_pos + ch.vib_speed) & 63;
}

void Sequencer::Tremolo(Channel& ch, bool first) {
  if (s.play.tremolo_half_depth) {
    // Impulse Tracker's tremolo is half as deep as the Amiga trackers' and moves on with
    // every tick, the row's first included unless the old effects are on (the tick's value
    // is taken before the move).
    const int before = ch.vol_offset;
    ch.vol_offset = ItWave(ch.trem_wave, ch.trem_pos, &p.rng_) * ch.trem_depth;
    if (ch.vol_offset != before) ch.slid = true;
    if (!first || !s.play.old_effects) ch.trem_pos = (ch.trem_pos + ch.trem_speed) & 63;
    return;
  }
  int w = Wave(ch.trem_wave, ch.trem_pos, &p.rng_);
  if (s.play.tremolo_ramp_follows_vibrato && (ch.trem_wave & 3) == 1) {
    // FastTracker 2's ramp rises through each half of the tremolo's cycle, turned over while
    // the vibrato's position (not the tremolo's) is in its second half.
    int m = (ch.trem_pos & 31) * 8;
    if ((ch.vib_pos & 63) >= 32) m = 255 - m;
    w = (ch.trem_pos & 63) < 32 ? m : -m;
  }
  ch.vol_offset = w * ch.trem_depth / 64 * 32;
  if (!first) ch.trem_pos = (ch.trem_pos + ch.trem_speed) & 63;
}

}  // namespace inmod
