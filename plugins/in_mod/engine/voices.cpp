// Voices: starting a note on a voice by the new-note actions, key-off and fade, and the
// per-tick hand-over of each channel's volume, pan and pitch to its voices (envelopes,
// auto-vibrato, filters, volume ramps and glides).
#include "plugins/in_mod/engine/player_internal.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace inmod {

void FadeOutVoice(Voice& v) {
  v.foreground = false;
  v.tgt_l = v.tgt_r = 0;
  v.ramp = kRampDown;
  v.d_l = -v.cur_l / kRampDown;
  v.d_r = -v.cur_r / kRampDown;
  v.stop_after_ramp = true;
}

void SetDirection(Voice& v, bool backwards) {
  v.backwards = backwards;
  if (backwards && v.pos == 0 && v.smp && v.smp->Length() > 0)
    v.pos = int64_t(v.smp->Length() - 1) << 32;
}

void KeyOff(const Song& s, Voice& v) {
  // Leaving a ping-pong sustain loop for a forward loop (or none) plays on forwards: going
  // backwards, a forward loop would never be met again.
  if (!v.key_off && v.smp && v.smp->sus_loop && !(v.smp->loop && v.smp->ping_pong)) v.backwards = false;
  v.key_off = true;
  if (v.smp && v.smp->sus_loop) v.looped = false;  // the sample's other loop has not gone round yet
  if (!v.ins) return;
  if (s.play.keyoff_fades_with_envelope_only) {
    if (v.ins->vol_env.enabled) v.fading = true;
  } else if (!v.ins->vol_env.enabled || v.ins->vol_env.loop) {
    v.fading = true;
  }
}

// Starts `note` on channel `c` with the channel's sample and instrument; handles the old
// voice by the new-note action.
int StartVoice(const Song& s, Channel* channels, Voice* voices, int c, int note) {
  Channel& ch = channels[c];
  // Envelopes marked to carry go on from where the channel's sounding note of the same
  // instrument has them, instead of starting over.
  int carried[3] = {-1, -1, -1};
  if (ch.voice >= 0 && s.play.envelope_carry) {
    const Voice& old = voices[ch.voice];
    if (old.active && old.foreground && old.ins && s.use_instruments && old.ins == ch.ins) {
      const Envelope* envs[3] = {&old.ins->vol_env, &old.ins->pan_env, &old.ins->pitch_env};
      for (int k = 0; k < 3; ++k)
        if (envs[k]->carry) carried[k] = old.env_pos[k];
    }
  }
  if (ch.voice >= 0) {
    Voice& old = voices[ch.voice];
    if (old.active && old.foreground) {
      int nna = ch.nna >= 0 ? ch.nna : (old.ins && s.use_instruments && s.play.new_note_actions ? old.ins->nna : 0);
      // New-note actions belong to instruments: sample mode cuts the old note, S7x or not.
      if (!s.play.new_note_actions || !s.use_instruments) nna = 0;
      switch (nna) {
        case 1: old.foreground = false; break;
        case 2: old.foreground = false; KeyOff(s, old); break;
        case 3: old.foreground = false; old.fading = true; break;
        default: FadeOutVoice(old); break;
      }
    }
  }
  // Duplicate check among the channel's background voices.
  if (s.play.new_note_actions && ch.ins && ch.ins->dct) {
    for (int i = 0; i < kMaxVoices; ++i) {
      Voice& v = voices[i];
      if (!v.active || v.foreground || v.channel != c || v.ins != ch.ins || v.stop_after_ramp) continue;
      // Impulse Tracker compares the notes as written, not as the instrument maps them.
      bool dup = (ch.ins->dct == 1 && v.written_note == ch.pattern_note) || (ch.ins->dct == 2 && v.smp == ch.smp) ||
                 ch.ins->dct == 3;
      if (!dup) continue;
      if (ch.ins->dca == 0) FadeOutVoice(v);
      else if (ch.ins->dca == 1) KeyOff(s, v);
      else v.fading = true;
    }
  }
  int pick = -1;
  for (int i = 0; i < kMaxVoices; ++i)
    if (!voices[i].active) { pick = i; break; }
  if (pick < 0) {  // steal the quietest background voice
    float best = 1e9f;
    for (int i = 0; i < kMaxVoices; ++i)
      if (!voices[i].foreground && voices[i].amp < best) { best = voices[i].amp; pick = i; }
    if (pick < 0) pick = 0;
  }
  Voice& v = voices[pick];
  v = Voice();
  v.active = true;
  v.foreground = true;
  v.channel = c;
  v.smp = ch.smp;
  v.ins = s.use_instruments ? ch.ins : nullptr;
  v.note = note;
  v.written_note = ch.pattern_note;
  if (v.ins) {
    v.env_on[0] = v.ins->vol_env.enabled;
    v.env_on[1] = v.ins->pan_env.enabled;
    v.env_on[2] = v.ins->pitch_env.enabled;
    for (int k = 0; k < 3; ++k)
      if (carried[k] >= 0) v.env_pos[k] = carried[k];
  }
  ch.voice = pick;
  ch.stopped = false;
  return pick;
}

// Stops voice `i` on purpose (envelope or fade-out run down); its channel remembers that, as
// a lone instrument number may then play the note again.
void Player::StopChannelVoice(int i) {
  Voice& v = voices_[i];
  if (v.foreground && v.channel >= 0 && channels_[v.channel].voice == i) channels_[v.channel].stopped = true;
  FadeOutVoice(v);
}

namespace {

// The song's mixing level as a factor on a voice's volume.
float MixLevel(const Song& s) {
  if (!s.play.level_by_channel_count) return s.mix_volume / 128.0f;
  // ModPlug Tracker 1.16 divided its master level by a figure that grows with the song's
  // channel count (one entry per two channels, 31 and up alike), in whole steps of 1/192 of
  // the level other mixers give a pre-amp of 48.
  static const int kDivisor[16] = {96, 96, 96, 112, 128, 136, 144, 152,
                                   160, 164, 168, 172, 176, 180, 184, 188};
  int steps = 256 * s.mix_volume / kDivisor[std::clamp(s.channels, 1, 31) >> 1];
  return steps / 512.0f;
}

}  // namespace

void Player::UpdateVoices() {
  const Song& s = song_;
  // Channel values into their foreground voices.
  for (int c = 0; c < s.channels; ++c) {
    Channel& ch = channels_[c];
    if (ch.voice < 0) continue;
    Voice& v = voices_[ch.voice];
    if (!v.active || !v.foreground) continue;
    int vol = std::clamp(ch.volume * 32 + ch.vol_offset, 0, 64 * 32);
    if (ch.tremor_mute) vol = 0;
    float fv = std::min(1.0f, vol / (64.0f * 32.0f) * ch.vol_swing);
    if (s.play.layered_volumes) {
      fv *= ch.chan_vol / 64.0f;
      if (v.smp) fv *= v.smp->global_volume / 64.0f;
      if (v.ins) fv *= v.ins->global_volume / 128.0f;
    }
    v.base_vol = fv;
    v.glide = ch.slid;
    v.base_pan = std::clamp(ch.pan + ch.pan_offset + ch.pan_swing + ch.pitch_pan, 0, 256);
    v.surround = ch.surround && s.play.surround;
    int period = ch.period;
    double freq;
    if (PitchIsHz(s)) {
      freq = SlideHz(SlideHz(period, -ch.period_offset), ch.arp * 64);
    } else if (LinearPeriods(s)) {
      freq = PeriodToFreq(s, ch, period + ch.period_offset - ch.arp * 64);
    } else {
      if (s.play.porta_underflow_stops_note && period + ch.period_offset < 1) {
        // Vibrato taking the period past the highest pitch stops the note, as a slide does.
        FadeOutVoice(v);
        continue;
      }
      freq = PeriodToFreq(s, ch, std::max(1, period + ch.period_offset));
      if (ch.arp) freq *= std::exp2(ch.arp / 12.0);
    }
    v.base_freq = freq;
    v.cutoff = ch.cutoff;
    v.resonance = ch.resonance;
    v.high_pass = ch.high_pass;
    v.filter_set = ch.filter_set;
  }
  const float gv = global_volume_ / 128.0f;
  const float sep = s.pan_separation / 128.0f;
  const float mix = MixLevel(s);
  for (int i = 0; i < kMaxVoices; ++i) {
    Voice& v = voices_[i];
    if (!v.active || v.stop_after_ramp) continue;
    float vol = v.base_vol;
    int pan = v.base_pan;
    double freq = v.base_freq;
    int filter_env = 64;
    if (v.ins) {
      const Instrument& in = *v.ins;
      // Impulse Tracker: an envelope turned off by S7x stops where it is and keeps its value.
      const bool freeze = s.play.envelope_off_freezes;
      if (in.vol_env.enabled && !v.env_on[0] && freeze) vol *= v.env_val[0] / 64.0f;
      if (in.pan_env.enabled && !v.env_on[1] && freeze) pan = pan + v.env_val[1] * (128 - std::abs(pan - 128)) / 32;
      if (in.pitch_env.enabled && !v.env_on[2] && freeze) {
        if (in.pitch_env.filter) filter_env = v.env_val[2] + 32;
        else freq *= std::exp2(v.env_val[2] / 24.0);
      }
      if (in.vol_env.enabled && v.env_on[0]) {
        const int before = v.env_val[0];
        v.env_val[0] = EnvValue(in.vol_env, v.env_pos[0]);
        v.env_glide = v.env_pos[0] > 0 && v.env_val[0] != before;
        vol *= v.env_val[0] / 64.0f;
        bool past = EnvStep(in.vol_env, &v.env_pos[0], v.key_off, s.play.envelope_loop_on_reaching_end);
        if (past && s.play.envelope_end_fades) {
          v.fading = true;
          if (EnvValue(in.vol_env, v.env_pos[0]) == 0) { StopChannelVoice(i); continue; }
        }
      }
      if (in.pan_env.enabled && v.env_on[1]) {
        int e = v.env_val[1] = EnvValue(in.pan_env, v.env_pos[1]);
        pan = pan + e * (128 - std::abs(pan - 128)) / 32;
        EnvStep(in.pan_env, &v.env_pos[1], v.key_off, s.play.envelope_loop_on_reaching_end);
      }
      if (in.pitch_env.enabled && v.env_on[2]) {
        int e = v.env_val[2] = EnvValue(in.pitch_env, v.env_pos[2]);
        if (in.pitch_env.filter) filter_env = e + 32;
        else freq *= std::exp2(e / 24.0);
        EnvStep(in.pitch_env, &v.env_pos[2], v.key_off, s.play.envelope_loop_on_reaching_end);
      }
      if (v.fading) {
        v.fade -= in.fadeout;
        if (v.fade <= 0) {
          v.fade = 0;
          if (v.foreground && v.channel >= 0) channels_[v.channel].faded_out = true;
          StopChannelVoice(i);
          continue;
        }
      }
      vol *= v.fade / 65536.0f;
    } else if (v.fading && !s.play.fading_sample_plays_on) {
      FadeOutVoice(v);  // Impulse Tracker's sample mode has no fade-out: the note plays on
      continue;
    }
    if (v.smp && v.smp->vib_depth) {
      const Sample& sm = *v.smp;
      int depth = sm.vib_depth;
      if (s.play.auto_vibrato_rate_ramp) {
        // Impulse Tracker adds the sweep byte to the depth, in 1/256 steps, on every tick;
        // a sweep of 0 never lets the vibrato start, a speed of 0 never moves it.
        int64_t grown = int64_t(v.autovib_ticks + 1) * sm.vib_sweep;
        depth = sm.vib_rate ? static_cast<int>(std::min<int64_t>(grown, int64_t(depth) * 256) >> 8) : 0;
      } else if (sm.vib_sweep) {
        int ramp = std::min(v.autovib_ticks, static_cast<int>(sm.vib_sweep));
        depth = depth * ramp / sm.vib_sweep;
      }
      ++v.autovib_ticks;
      int w = Wave(sm.vib_type == 1 ? 2 : sm.vib_type == 2 ? 1 : sm.vib_type, v.autovib_pos >> 2, &rng_);
      v.autovib_pos += sm.vib_rate;
      freq *= std::exp2(-(w * depth) / (255.0 * 64.0 * 12.0) * (s.play.auto_vibrato_half_depth ? 0.5 : 1.0));
    }
    vol *= gv;
    vol *= mix;
    if (v.channel >= 0 && s.chan_mute[v.channel]) vol = 0;  // muted: plays on, unheard
    pan = std::clamp(pan, 0, 256);
    float pf = 0.5f + (pan - 128) / 256.0f * sep;
    if (!s.stereo) pf = 0.5f;
    if (v.surround) pf = 0.5f;
    float gl = 1.0f - pf, gr = pf;
    if (s.play.pan_law == PanLaw::kSquareRoot) {
      gl = std::sqrt(gl); gr = std::sqrt(gr);
    } else if (s.play.pan_law == PanLaw::kSoft) {
      gl = std::min(1.0f, 2 * gl); gr = std::min(1.0f, 2 * gr);
    }
    float tl = vol * gl, tr = vol * gr;
    if (v.surround) tr = -tr;  // surround: heard from both sides, out of phase
    v.amp = vol;
    if (freq <= 0 || !v.smp || v.smp->data.empty()) { FadeOutVoice(v); continue; }
    v.step = static_cast<int64_t>(freq / kRate * static_cast<double>(kOne));
    // Resonant filter (IT), recomputed per tick. At cut-off 127 without resonance Impulse
    // Tracker leaves the filter as it is: a voice without one stays unfiltered, a filtered
    // one keeps its last setting (Z7F, or a filter envelope's end, do not open it).
    int cutoff = v.cutoff * filter_env / 64;
    if (s.play.resonant_filters &&
        (cutoff < 127 || v.resonance > 0 || v.high_pass || (s.play.soft_filter && v.filter_set))) {
      double fc_hz = 110.0 * std::pow(2.0, 0.25 + cutoff / 24.0);
      fc_hz = std::min(fc_hz, kRate / 2.0);
      double r = kRate / (2 * kPi * fc_hz);
      double damp = std::pow(10.0, -(24.0 / 128.0) * v.resonance / 20.0);
      double d = damp * r + damp - 1.0;
      double e = r * r;
      if (s.play.soft_filter) {
        // Damping 2 * damp at the cut-off, less the part the resonance gives back (at most 2).
        const double w = 1.0 / r;
        d = (2.0 * damp - std::min(2.0, (1.0 - 2.0 * damp) * w)) / w;
      }
      double a = 1.0 / (1.0 + d + e);
      v.fa = static_cast<float>(a);
      v.fb = static_cast<float>((d + e + e) * a);
      v.fc = static_cast<float>(-e * a);
      v.filter = true;
      v.filter_hp = v.high_pass;
    }
    if (tl != v.tgt_l || tr != v.tgt_r || v.ramp) {
      v.tgt_l = tl; v.tgt_r = tr;
      int len = s.play.ft2_volume_ramps ? kFt2Ramp : (tl > v.cur_l || tr > v.cur_r) ? kRampUp : kRampDown;
      // Scream Tracker songs glide a sounding note's volume slide over the whole tick, so it
      // falls smoothly instead of in steps; a volume or pan set takes effect at once.
      const bool glide = s.play.glide_over_tick && !v.ramp && (v.cur_l > 0 || v.cur_r > 0) &&
                         frames_left_in_tick_ > len && v.channel >= 0 &&
                         channels_[v.channel].cell.fx == kFxVolSlide;
      if (glide) len = static_cast<int>(frames_left_in_tick_);
      // Impulse Tracker songs glide a volume or pan slide's step (and the tremolo's) over the
      // tick, 2048 frames at most; a set volume or pan, or a slide's last step down to
      // silence, still changes at once.
      const bool gliding = (s.play.glide_slides && v.glide) || (s.play.glide_envelopes && v.env_glide);
      if (gliding && (v.cur_l > 0 || v.cur_r > 0) && (tl > 0 || tr > 0) &&
          frames_left_in_tick_ > len)
        len = static_cast<int>(std::min<int64_t>(frames_left_in_tick_, kMaxGlide));
      v.ramp = len;
      v.d_l = (tl - v.cur_l) / len;
      v.d_r = (tr - v.cur_r) / len;
    }
    v.glide = false;
    v.env_glide = false;
  }
}

}  // namespace inmod
