// The effect column of one channel on one tick.
#include "plugins/in_mod/engine/player_internal.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdlib>

namespace inmod {

void Sequencer::Effect(int c, bool first) {
  Channel& ch = p.channels_[c];
  const Cell& cell = ch.cell;
  uint8_t prm = cell.param;
  if (s.play.tremor_silence_lasts) {
    // FastTracker 2 starts the tremor afresh, sounding, with an instrument number (on the
    // delayed note's tick too); otherwise a tremor's silence lasts past the effect.
    if (first && cell.instr) { ch.tremor_count = 0; ch.tremor_on = false; ch.tremor_mute = false; }
  }
  // FastTracker 2's retrigger count runs on across notes and rows; only an instrument number
  // beside a note, or alone, starts it again.
  if (s.play.retrig_count_runs_on && first && cell.instr && cell.note != kNoteOff) ch.retrig_count = 0;
  if (s.play.shared_effect_memory) {
    // ScreamTracker 3 keeps one parameter memory for most of its effects.
    switch (cell.fx) {
      case kFxVolSlide: case kFxPortaUp: case kFxPortaDown: case kFxTremor: case kFxArpeggio:
      case kFxVibratoVol: case kFxTonePortaVol: case kFxRetrig: case kFxTremolo:
      case kFxS3mExtended: case kFxVibrato: case kFxFineVibrato:
        if (prm) ch.mem_s = prm; else prm = ch.mem_s;
        break;
      default: break;
    }
  }
  int x = prm >> 4, y = prm & 15;
  switch (cell.fx) {
    case kFxArpeggio: {
      if (s.play.arpeggio_memory) { if (prm) ch.mem_arp = prm; prm = ch.mem_arp; x = prm >> 4; y = prm & 15; }
      int t = (s.play.arpeggio_every_pass ? p.tick_ % p.PassTicks() : p.tick_) % 3;
      // FastTracker 2 counts the arpeggio down from the row's end (tick 0 is the plain note).
      if (s.play.arpeggio_from_row_end) t = p.tick_ % p.speed_ == 0 ? 0 : (p.speed_ - p.tick_ % p.speed_) % 3;
      ch.arp = t == 0 ? 0 : (t == 1 ? x : y);
      if (s.play.arpeggio_table_limit && ch.arp) {
        // FastTracker 2 finds arpeggio notes in its period table, which ends one note above
        // B-7: an arpeggio note beyond it plays that last note, even below the plain one.
        int top = 96 - (ch.note - 1 + (ch.smp ? ch.smp->rel_note : 0));
        ch.arp = std::min(ch.arp, top);
      }
      break;
    }
    case kFxPortaUp:
    case kFxPortaDown: {
      int dir = cell.fx == kFxPortaUp ? 1 : -1;
      if (s.play.fine_porta_forms) {
        if (prm) ch.mem_up = prm;
        prm = ch.mem_up;
        if (s.play.porta_shares_tone_memory && prm) ch.mem_tone = prm;
        if (prm >= 0xF0) { if (first) Porta(ch, dir * (prm & 15) * 4); }
        else if (prm >= 0xE0) { if (first) Porta(ch, dir * (prm & 15)); }
        else if (!first) Porta(ch, dir * prm * 4);
      } else if (s.play.hz_pitch_effects) {
        // Composer 669 slides the frequency itself, 80 Hz a unit on every tick of the row,
        // the first included.
        SetPeriodClamped(ch, Period669(PeriodToFreq(s, ch, ch.period) + dir * prm * 80.0));
      } else {
        uint8_t& mem = dir > 0 ? ch.mem_up : ch.mem_down;
        if (s.play.separate_porta_memory) { if (prm) mem = prm; prm = mem; }
        if (!first) Porta(ch, dir * prm * 4);
      }
      break;
    }
    case kFxTonePorta:
    case kFxTonePortaVol: {
      if (s.play.hz_pitch_effects) {
        // Composer 669: 40 Hz a unit on every tick towards the note, the first included.
        if (!ch.target) break;
        double hz = PeriodToFreq(s, ch, ch.period), to = PeriodToFreq(s, ch, ch.target);
        hz = hz < to ? std::min(to, hz + prm * 40.0) : std::max(to, hz - prm * 40.0);
        SetPeriodClamped(ch, hz == to ? ch.target : Period669(hz));
        break;
      }
      if (cell.fx == kFxTonePorta) {
        if (first && prm) {
          ch.mem_tone = prm;
          if (s.play.porta_shares_tone_memory) ch.mem_up = prm;
        }
        if (first) ch.porta_speed = ch.mem_tone;
      } else {
        if (first) ch.porta_speed = ch.mem_tone;
        VolSlide(ch, prm, first);
      }
      TonePorta(ch, first);
      break;
    }
    case kFxVibrato:
    case kFxFineVibrato:
      if (s.play.hz_pitch_effects) {
        // Composer 669: every second tick of the row sounds 668 Hz a unit higher.
        ch.period_offset = 0;
        if ((p.tick_ % p.speed_) & 1)
          ch.period_offset = Period669(PeriodToFreq(s, ch, ch.period) + prm * 668.0) - ch.period;
        break;
      }
      if (first) {
        if (x) ch.vib_speed = x;
        if (y) ch.vib_depth = y;
      }
      Vibrato(ch, first, cell.fx == kFxFineVibrato);
      break;
    case kFxVibratoVol:
      Vibrato(ch, first, false);
      VolSlide(ch, prm, first);
      break;
    case kFxTremolo:
      if (first) {
        if (x) ch.trem_speed = x;
        if (y) ch.trem_depth = y;
      }
      Tremolo(ch, first);
      break;
    case kFxPan:
      if (first) { ch.pan = s.play.pan_effect_half_range ? std::min<int>(prm, 0x80) * 2 : prm; ch.pitch_pan = ch.pan_offset = 0; ch.surround = false; }
      break;
    case kFxVolSlide: VolSlide(ch, prm, first); break;
    case kFxJump:
      if (first && !(s.play.loop_back_beats_jump && p.loop_back_)) {
        // Impulse Tracker and Imago Orpheus: a jump after a pattern loop that went back on this
        // row wins over it, onto row 0.
        if (s.play.jump_after_loop_back_to_row_0 && p.loop_back_) p.next_row_ = 0;
        p.next_order_ = prm;
        // ProTracker and FastTracker 2 also reset the break row: a Dxx in an earlier channel
        // of the same row is overridden, one in a later channel still counts.
        if (p.next_row_ < 0 || s.play.jump_resets_break_row) p.next_row_ = 0;
      }
      break;
    case kFxVolume: if (first) ch.volume = std::min<int>(prm, 64); break;
    case kFxBreak:
      // Most trackers let a pattern loop going back on this row outweigh a break after it.
      if (first && !(s.play.loop_back_beats_break && p.loop_back_)) {
        p.next_row_ = prm;
        if (p.next_order_ < 0) p.next_order_ = -2;
      }
      break;
    case kFxSpeed:
      if (first && s.play.speed_byte_sets_tempo) {  // Scream Tracker 2: speed and tempo in one byte
        p.speed_ = std::max(1, prm >> 4);
        p.tempo_ = prm;
      } else if (first && prm) {
        p.speed_ = prm;
      }
      break;
    case kFxTempo:
      if (s.play.vblank_timing) {
        if (first) p.speed_ = prm;
        break;
      }
      if (s.play.tempo_slides && prm < 0x20) {
        if (prm) ch.mem_tempo = prm;
        int t = ch.mem_tempo;
        if (!first) p.tempo_ = std::clamp(p.tempo_ + ((t >> 4) ? (t & 15) : -(t & 15)), 32, 255);
      } else if (first && prm >= 0x20) {
        p.tempo_ = prm;
      }
      break;
    case kFxGlobalVol:
      // Impulse Tracker ignores a global volume above 128 (V81..VFF).
      if (first && !(s.play.global_volume_128 && prm > 128))
        p.global_volume_ = s.play.global_volume_128 ? prm : std::min<int>(prm, 64) * 2;
      break;
    case kFxGlobalVolSlide:
      if (prm) ch.mem_gvol = prm;
      prm = ch.mem_gvol;
      if (s.play.fine_global_volume_slides) {
        VolSlideS3m(ch, prm, &p.global_volume_, 128, first);
      } else if (!first) {
        if (prm >> 4) p.global_volume_ = std::min(128, p.global_volume_ + (prm >> 4) * 2);
        else p.global_volume_ = std::max(0, p.global_volume_ - (prm & 15) * 2);
      }
      break;
    case kFxKeyOff:
      if (p.tick_ == prm) {
        if (Voice* v = Fg(ch)) {
          KeyOff(s, *v);
          if (!(v->ins && v->ins->vol_env.enabled)) ch.volume = 0;
          if (s.play.keyoff_row_volume_fades && v->ins) v->fading = true;
        }
      }
      break;
    case kFxEnvPos:
      if (first) if (Voice* v = Fg(ch)) { v->env_pos[0] = prm; if (v->ins && v->ins->vol_env.sustain) v->env_pos[1] = prm; }
      break;
    case kFxPanSlide:
      if (prm) ch.mem_pan = prm;
      prm = ch.mem_pan;
      if (s.play.pan_slide_fine_forms) {
        int pan64 = ch.pan / 4;
        // IT: the high nibble slides left, the low nibble right
        int xx = prm >> 4, yy = prm & 15;
        if (yy == 15 && xx) { if (first) pan64 -= xx; }
        else if (xx == 15 && yy) { if (first) pan64 += yy; }
        else if (xx == 0 && yy) { if (!first) pan64 += yy; }
        else if (yy == 0 && xx) { if (!first) pan64 -= xx; }
        const int before = ch.pan;
        ch.pan = std::clamp(pan64, 0, 64) * 4;
        if (ch.pan != before) { ch.slid = true; ch.pitch_pan = ch.pan_offset = 0; ch.surround = false; }
      } else if (!first) {
        if (prm >> 4) ch.pan = std::min(255, ch.pan + (prm >> 4));
        else ch.pan = std::max(0, ch.pan - (prm & 15));
      }
      break;
    case kFxRetrig: {
      if (prm & 15) ch.mem_retrig = static_cast<uint8_t>((ch.mem_retrig & 0xF0) | (prm & 15));
      if (prm >> 4) ch.mem_retrig = static_cast<uint8_t>((ch.mem_retrig & 0x0F) | (prm & 0xF0));
      int iv = ch.mem_retrig & 15;
      if (s.play.retrig_counts_down) {
        // Impulse Tracker counts down to the next retrigger and only then loads the
        // interval again, so a new parameter waits for the running count (0 = every tick).
        iv = std::max(iv, 1);
        if (first && cell.note >= 1 && cell.note <= 120) { ch.retrig_count = iv; break; }
        if (--ch.retrig_count <= 0) {
          ch.retrig_count = iv;
          RetrigVolume(ch, ch.mem_retrig >> 4);
          Retrigger(ch, c);
        }
        break;
      }
      // FastTracker 2 counts the row's first tick too, unless the volume column sets a volume
      // there (a note beside it does not matter).
      if (first && s.play.retrig_count_runs_on && cell.volcmd == kVcVolume) break;
      if (!iv) break;
      if (++ch.retrig_count >= iv) {
        ch.retrig_count = 0;
        RetrigVolume(ch, ch.mem_retrig >> 4);
        Retrigger(ch, c, true);
      }
      break;
    }
    case kFxTremor: {
      if (prm) ch.mem_tremor = prm;
      int on = (ch.mem_tremor >> 4) + 1, off = (ch.mem_tremor & 15) + 1;
      if (s.play.tremor_silence_lasts) {
        // x + 1 ticks on, y + 1 off, counted on the ticks after each row's first only, across
        // rows and notes.
        if (first) break;
        if (--ch.tremor_count < 0) {
          ch.tremor_on = !ch.tremor_on;
          ch.tremor_count = ch.tremor_on ? on - 1 : off - 1;
        }
        ch.tremor_mute = !ch.tremor_on;
        break;
      }
      if (s.play.tremor_keeps_phase) {
        // Impulse Tracker counts down the current phase and only then loads the other one's
        // length, so a new parameter or a new note never cuts a phase short. Its on and off
        // times are x and y ticks (at least one); one tick more with the old effects.
        if (!s.play.old_effects) { on = std::max(1, on - 1); off = std::max(1, off - 1); }
        if (ch.tremor_count <= 0) {
          ch.tremor_on = !ch.tremor_on;
          ch.tremor_count = ch.tremor_on ? on : off;
        }
        --ch.tremor_count;
        ch.tremor_mute = !ch.tremor_on;
        break;
      }
      ch.tremor_mute = (ch.tremor_count % (on + off)) >= on;
      ++ch.tremor_count;
      break;
    }
    case kFxExtraFinePorta:
      if (!first) break;
      if (x == 1) { if (y) ch.mem_xfine_up = static_cast<uint8_t>(y); Porta(ch, ch.mem_xfine_up); }
      if (x == 2) { if (y) ch.mem_xfine_down = static_cast<uint8_t>(y); Porta(ch, -ch.mem_xfine_down); }
      break;
    case kFxChanVol: if (first) ch.chan_vol = std::min<int>(prm, 64); break;
    case kFxChanVolSlide:
      if (prm) ch.mem_cvol = prm;
      VolSlideS3m(ch, ch.mem_cvol, &ch.chan_vol, 64, first);
      break;
    case kFxPanbrello:
      if (first) { if (x) ch.pbr_speed = x; if (y) ch.pbr_depth = y; }
      if (s.play.panbrello_holds) {
        // Impulse Tracker: pan steps of 1/64 of the range, so depth 8 swings a quarter of it.
        const int pos = ch.pbr_pos & 255;
        const int w = (ch.pbr_wave & 3) == 0 ? static_cast<int>(std::lround(64.0 * std::sin(pos * kPi / 128)))
                                             : ItWave(ch.pbr_wave, pos >> 2, &p.rng_);
        ch.pan_offset = w * ch.pbr_depth / 32 * 4;
        ch.pbr_pos = (pos + ch.pbr_speed) & 255;
        break;
      }
      ch.pan_offset = Wave(ch.pbr_wave, ch.pbr_pos, &p.rng_) * ch.pbr_depth / 64;
      ch.pbr_pos = (ch.pbr_pos + ch.pbr_speed) & 63;
      break;
    case kFxOffset: if (first && prm) ch.last_offset = prm; break;
    case kFxMidi: Macro(c, prm, false, first); break;
    case kFxSmoothMidi: Macro(c, prm, true, first); break;
    case kFxExtended: Extended(c, x, y, first); break;
    case kFxS3mExtended:
      Extended2(c, prm, first);
      break;
    default: break;
  }
}

}  // namespace inmod
