// The volume column and the extended commands (MOD/XM Exy, S3M/IT Sxy), pattern loops.
#include "plugins/in_mod/engine/player_internal.h"

#include <algorithm>
#include <cstdint>

namespace inmod {

void Sequencer::VolumeColumn(int c, bool first) {
  Channel& ch = p.channels_[c];
  const Cell& cell = ch.cell;
  int x = cell.volval;
  switch (cell.volcmd) {
    case kVcVolume: if (first) ch.volume = std::min(x, 64); break;
    case kVcPan: if (first) { ch.pan = s.play.vol_column_pan_64 ? std::min(x, 64) * 4 : x; ch.pitch_pan = ch.pan_offset = 0; ch.surround = false; } break;
    case kVcSlideDown:
    case kVcSlideUp: {
      if (s.play.vol_column_slide_memory) {
        if (x) ch.mem_vc_slide = static_cast<uint8_t>(x);
        x = ch.mem_vc_slide;
      }
      if (!first) {
        ch.volume = std::clamp(ch.volume + (cell.volcmd == kVcSlideUp ? x : -x), 0, 64);
        ch.slid = true;
      }
      break;
    }
    case kVcFineDown:
    case kVcFineUp:
      if (s.play.vol_column_slide_memory) {
        if (x) ch.mem_vc_slide = static_cast<uint8_t>(x);
        x = ch.mem_vc_slide;
      }
      if (first) {
        ch.volume = std::clamp(ch.volume + (cell.volcmd == kVcFineUp ? x : -x), 0, 64);
        ch.slid = true;
      }
      break;
    case kVcVibSpeed:
      if (first && x) ch.vib_speed = x;
      else if (!first) Vibrato(ch, first, false);
      break;
    case kVcVibDepth:
      if (first && x) ch.vib_depth = x;
      Vibrato(ch, first, false);
      break;
    case kVcPanLeft: if (!first) ch.pan = std::max(0, ch.pan - x); break;
    case kVcPanRight: if (!first) ch.pan = std::min(255, ch.pan + x); break;
    case kVcTonePorta:
      if (first) {
        if (s.play.vol_column_porta_table) {
          static const int kItPorta[10] = {0, 1, 4, 8, 16, 32, 64, 96, 128, 255};
          int sp = kItPorta[std::min(x, 9)];
          if (sp) ch.mem_tone = static_cast<uint8_t>(sp);
        } else if (x) {
          ch.mem_tone = static_cast<uint8_t>(x);
        }
        ch.porta_speed = ch.mem_tone;
      }
      TonePorta(ch, first);
      break;
    case kVcPortaDown:
    case kVcPortaUp:
      if (!first) Porta(ch, (cell.volcmd == kVcPortaUp ? 1 : -1) * x * 16);
      break;
    default: break;
  }
}

void Sequencer::Extended(int c, int sub, int x, bool first) {
  Channel& ch = p.channels_[c];
  switch (sub) {
    case 0x1:
      if (s.play.fine_effect_memory) { if (x) ch.mem_fine_up = static_cast<uint8_t>(x); x = ch.mem_fine_up; }
      // Composer 669's single step up: 80 Hz a unit, once.
      if (first && s.play.hz_pitch_effects) SetPeriodClamped(ch, Period669(PeriodToFreq(s, ch, ch.period) + x * 80.0));
      else if (first) Porta(ch, x * 4);
      break;
    case 0x2:
      if (s.play.fine_effect_memory) { if (x) ch.mem_fine_down = static_cast<uint8_t>(x); x = ch.mem_fine_down; }
      if (first) Porta(ch, -x * 4);
      break;
    case 0x4: if (first) ch.vib_wave = x; break;
    case 0x5:
      if (first) {
        ch.ft_override = true;
        // In 1/128 semitones with relative notes, else in 1/8 semitones as 12/96.
        ch.finetune = s.play.relnote_finetune ? (x - 8) * 16 : (x < 8 ? x : x - 16) * 12;
        if (ch.note && ch.cell.note) ch.period = ch.target = NoteToPeriod(s, ch, ch.note);
      }
      break;
    case 0x6: if (first) PatternLoop(ch, x); break;
    case 0x7: if (first) ch.trem_wave = x; break;
    case 0x8: if (first) { ch.pan = x * 17; ch.pitch_pan = ch.pan_offset = 0; ch.surround = false; } break;
    case 0x9:
      // Retrigger every x ticks; on the row's first tick only when the cell has no note of
      // its own (E90 thus restarts the sample once).
      if (x ? (p.PassTick() % x == 0 && (!first || !ch.cell.note)) : (first && !ch.cell.note))
        Retrigger(ch, c);
      break;
    case 0xA:
      if (s.play.fine_effect_memory) { if (x) ch.mem_ev_up = static_cast<uint8_t>(x); x = ch.mem_ev_up; }
      if (first) ch.volume = std::min(64, ch.volume + x);
      break;
    case 0xB:
      if (s.play.fine_effect_memory) { if (x) ch.mem_ev_down = static_cast<uint8_t>(x); x = ch.mem_ev_down; }
      if (first) ch.volume = std::max(0, ch.volume - x);
      break;
    case 0xC:
      if (p.PassTick() == x) ch.volume = 0;
      break;
    case 0xE:
      if (first && !p.row_done_ && (p.pattern_delay_ == 0 || s.play.last_pattern_delay_wins)) p.pattern_delay_ = x;
      break;
    default: break;
  }
}

void Sequencer::PatternLoop(Channel& chan, int x) {
  // ScreamTracker keeps one loop start and counter for the whole pattern.
  Channel& ch = s.play.one_pattern_loop ? p.channels_[0] : chan;
  if (x == 0) { ch.loop_row = p.row_; return; }
  if (ch.loop_count == 0) {
    ch.loop_count = x;
  } else if (--ch.loop_count == 0) {
    if (s.play.loop_end_sets_loop_start) ch.loop_row = p.row_ + 1;
    return;
  }
  // The loop still counts when an earlier channel's jump takes the song elsewhere.
  if (s.play.jump_before_loop_wins && p.next_order_ != -1 && !p.loop_back_) return;
  p.next_order_ = p.order_;
  p.next_row_ = ch.loop_row;
  p.loop_back_ = true;
  if (s.play.loop_row_starts_next_pattern) p.next_pattern_row_ = ch.loop_row;
}

void Sequencer::S3mExtended(int c, int sub, int x, bool first) {
  Channel& ch = p.channels_[c];
  switch (sub) {
    case 0x3: if (first) ch.vib_wave = x; break;
    case 0x4: if (first) ch.trem_wave = x; break;
    case 0x5:
      if (first) {
        ch.pbr_wave = x;
        if (s.play.panbrello_holds) ch.pbr_pos = 0;  // Impulse Tracker restarts the wave
      }
      break;
    case 0x6:
      if (first && !p.row_done_) p.extra_ticks_ = s.play.last_fine_delay_wins ? x : p.extra_ticks_ + x;
      break;
    case 0x7:
      if (!first) break;
      if (x <= 2) {
        for (int i = 0; i < kMaxVoices; ++i) {
          Voice& v = p.voices_[i];
          if (!v.active || v.foreground || v.channel != c) continue;
          if (x == 0) FadeOutVoice(v); else if (x == 1) KeyOff(s, v); else v.fading = true;
        }
      } else if (x <= 6) {
        ch.nna = x - 3;
      } else if (Voice* v = Fg(ch)) {
        if (x == 7 || x == 8) v->env_on[0] = x == 8;
        if (x == 9 || x == 10) v->env_on[1] = x == 10;
        if (x == 11 || x == 12) v->env_on[2] = x == 12;
      }
      break;
    case 0x8: if (first) { ch.pan = x * 17; ch.pitch_pan = ch.pan_offset = 0; ch.surround = false; } break;
    case 0x9:
      if (first && x == 1) ch.surround = true;
      if (first && x == 0) ch.surround = false;
      if (first && (x == 0xE || x == 0xF)) {
        if (Voice* v = Fg(ch)) SetDirection(*v, x == 0xF);
      }
      break;
    case 0xA: if (first) ch.offset_hi = x; break;
    case 0xF: if (first) ch.macro = x; break;
    case 0xB: if (first) PatternLoop(ch, x); break;
    case 0xC: {
      int t = x ? x : 1;
      if (p.tick_ == t) {
        if (s.play.note_cut_stops_voice) {
          if (Voice* v = Fg(ch)) { FadeOutVoice(*v); ch.stopped = true; }
        }
        else ch.volume = 0;
      }
      break;
    }
    case 0xE:
      // Impulse Tracker takes the row's first SEx, even SE0; the others wait for a
      // non-zero one.
      if (first && !p.row_done_ && !p.delay_set_ && (p.pattern_delay_ == 0 || s.play.first_pattern_delay_wins)) {
        p.pattern_delay_ = x;
        p.delay_set_ = s.play.first_pattern_delay_wins;
      }
      break;
    default: break;
  }
}

void Sequencer::Extended2(int c, uint8_t prm, bool first) { S3mExtended(c, prm >> 4, prm & 15, first); }

}  // namespace inmod
