// Notes and instrument numbers of a row (or of a delayed note's tick), retriggers.
#include "plugins/in_mod/engine/player_internal.h"

#include <algorithm>
#include <cstdint>

namespace inmod {

namespace {

// Sets a voice's position from the row's sample offset (Oxx, with its memory and the high
// part from SAx).
void ApplyOffset(const Song& s, Channel& ch, Voice& v) {
  uint8_t prm = ch.cell.param ? ch.cell.param : ch.mem_offset;
  if (s.play.offset_memory) ch.mem_offset = prm;
  int64_t off = static_cast<int64_t>(prm) * 256 + static_cast<int64_t>(ch.offset_hi) * 65536;
  uint32_t len = v.smp->Length();
  if (off >= len) {
    switch (s.play.offset_past_end) {
      case OffsetPastEnd::kCut: FadeOutVoice(v); break;
      case OffsetPastEnd::kStart: off = 0; break;
      case OffsetPastEnd::kLoopWrapElseEnd:
        if (v.smp->loop && v.smp->loop_end > v.smp->loop_start)
          off = v.smp->loop_start + (off - v.smp->loop_start) % (v.smp->loop_end - v.smp->loop_start);
        else
          off = len;
        break;
      case OffsetPastEnd::kEnd: off = len; break;
    }
  }
  v.pos = off << 32;
}

}  // namespace

// A retrigger starts the note afresh on a new voice (envelopes and fade-out too), the old one
// ramping out, exactly as a note in the pattern would: the two then sound alike.
void Sequencer::Retrigger(Channel& ch, int c, bool sample_only) {
  if (!ch.smp || !ch.note) return;
  if (s.play.retrig_needs_sounding_note && !Fg(ch)) return;
  // ProTracker restarts the sample that sounds, even when a sample number alone has named
  // another one since the note; that swap is then dropped.
  const Sample* keep = ch.smp;
  if (s.play.sample_swap_at_loop_end)
    if (Voice* v = Fg(ch)) ch.smp = v->smp;
  const Voice* before = Fg(ch);
  const Voice old = before ? *before : Voice();
  int vi = StartVoice(s, p.channels_.get(), p.voices_.get(), c, ch.note);
  Voice& v = p.voices_[vi];
  v.pos = 0;
  if (sample_only && s.play.note_keeps_envelopes && before) {
    // FastTracker 2's Rxy restarts only the sample (E9x the envelopes too): envelopes, fade-out, key-off and auto-vibrato
    // go on as the sounding note had them.
    if (old.ins == v.ins) std::copy(old.env_pos, old.env_pos + 3, v.env_pos);
    v.key_off = old.key_off;
    v.fading = old.fading;
    v.fade = old.fade;
    v.autovib_pos = old.autovib_pos;
    v.autovib_ticks = old.autovib_ticks;
  }
  ch.smp = keep;
}

void Sequencer::RetrigVolume(Channel& ch, int x) {
  static const int add[16] = {0, -1, -2, -4, -8, -16, 0, 0, 0, 1, 2, 4, 8, 16, 0, 0};
  int v = ch.volume;
  if (x == 6) v = v * 2 / 3;
  else if (x == 7) v /= 2;
  else if (x == 14) v = v * 3 / 2;
  else if (x == 15) v *= 2;
  else v += add[x];
  ch.volume = std::clamp(v, 0, 64);
}

// Triggers the cell's note and instrument (tick 0 or the note-delay tick).
void Sequencer::DoNote(int c) {
  Channel& ch = p.channels_[c];
  const Cell& cell = ch.cell;
  bool porta = cell.fx == kFxTonePorta || cell.fx == kFxTonePortaVol || cell.volcmd == kVcTonePorta;
  int note = cell.note;
  unsigned instr = cell.instr;
  // ScreamTracker 3 ignores a sample number naming an empty or missing sample under a tone
  // portamento: the sliding note keeps its sample and volume.
  if (s.play.porta_ignores_empty_sample && porta && instr &&
      (instr > s.samples.size() || s.samples[instr - 1].data.empty()))
    instr = 0;
  // FastTracker 2 reads K00 as a note-off in the note column: the row's note is not played.
  if (s.play.k00_is_note_off && cell.fx == kFxKeyOff && cell.param == 0 && !porta) note = kNoteOff;
  // Impulse Tracker's sample mode: a sample number on its own that names another sample than
  // the playing one plays the channel's last note again with it.
  if (s.play.lone_sample_replays_note && !s.use_instruments && instr && note == kNoteNone && !porta && ch.note >= 1 &&
      ch.note <= 120 && instr <= s.samples.size() && &s.samples[instr - 1] != ch.smp)
    note = ch.note;
  // Impulse Tracker: an instrument (or sample) number alone on a channel whose note was
  // stopped (by SCx, its volume envelope or its fade-out) plays that note again from the
  // start; one naming another instrument than the sounding one does too.
  if (s.play.lone_instrument_revives_note && instr && note == kNoteNone && ch.pattern_note >= 1 &&
      ch.pattern_note <= 120) {
    const Voice* fg = Fg(ch);
    // A note that ran out of sample data stays silent.
    // Beside a tone portamento only sample mode does so.
    if (!fg && ch.stopped && (!porta || !s.use_instruments)) note = ch.pattern_note;
    else if (fg && s.use_instruments && !porta && instr <= s.instruments.size() && fg->ins != &s.instruments[instr - 1])
      note = ch.pattern_note;
    else if (fg && s.use_instruments && !porta && s.play.old_effects)
      note = ch.pattern_note;
  }
  if (s.play.lone_instrument_revives_note && s.play.old_effects && s.use_instruments && instr && note == kNoteOff &&
      !porta && Fg(ch) && ch.pattern_note >= 1 && ch.pattern_note <= 120)
    note = ch.pattern_note;
  if (note >= 1 && note <= 120) ch.pattern_note = note;
  const Sample* new_smp = ch.smp;
  const Instrument* new_ins = ch.ins;
  if (instr) {
    if (s.use_instruments) {
      new_ins = instr <= s.instruments.size() ? &s.instruments[instr - 1] : nullptr;
    } else {
      new_smp = instr <= s.samples.size() ? &s.samples[instr - 1] : nullptr;
    }
    ch.instr = instr;
  }
  int play_note = note;
  if (note >= 1 && note <= 120) ch.last_note = note;  // as written, before the instrument's map
  if (note >= 1 && note <= 120 && s.use_instruments && new_ins) {
    int si = new_ins->note_sample[note - 1];
    if (s.play.instrument_note_map) play_note = new_ins->note_map[note - 1] + 1;
    new_smp = si >= 1 && si <= static_cast<int>(s.samples.size()) ? &s.samples[si - 1] : nullptr;
  }
  // FastTracker 2 plays notes from C-0 to A#9 only, counted with the sample's relative note:
  // a note beyond them is read as no note at all (the instrument number still counts).
  if (s.play.notes_beyond_range_ignored && note >= 1 && note <= 120 && new_smp) {
    const int real = play_note - 1 + new_smp->rel_note;
    if (real > 118 || real < -1) {
      note = play_note = kNoteNone;
      new_smp = ch.smp;
    }
  }
  // FastTracker 2: a note with a number naming no instrument is silent.
  if (s.play.missing_instrument_silent && instr && !new_ins && note >= 1 && note <= 120) new_smp = nullptr;
  if (instr && !s.use_instruments && !new_smp && note >= 1 && note <= 120) {
    // An empty sample slot stops the channel.
    if (Voice* v = Fg(ch)) FadeOutVoice(*v);
  }
  // Volume and pan from the instrument / sample when an instrument number is given.
  if (instr) {
    const Sample* vs = (note >= 1 && note <= 120) ? new_smp : (ch.smp ? ch.smp : new_smp);
    // Impulse Tracker: beside a note-off or the like, the volume is that of the sample the
    // named instrument plays for the channel's last note.
    if (s.play.lone_instrument_revives_note && s.use_instruments && !(note >= 1 && note <= 120) && new_ins &&
        ch.pattern_note >= 1 && ch.pattern_note <= 120) {
      const int si = new_ins->note_sample[ch.pattern_note - 1];
      vs = si >= 1 && si <= static_cast<int>(s.samples.size()) ? &s.samples[si - 1] : nullptr;
    }
    if (s.play.lone_instrument_keeps_sample && !(note >= 1 && note <= 120)) vs = ch.smp;
    if (s.play.lone_sample_number) vs = new_smp;
    if (vs) {
      ch.volume = vs->volume;
      if (vs->pan >= 0 && s.play.sample_pan) ch.pan = vs->pan;
    }
    if (s.play.instrument_restarts_envelopes) {
      if (Voice* v = Fg(ch)) {  // FT2 restarts envelopes and fade on an instrument number
        // A delayed note-off with an instrument number restarts them as well, and the
        // note is then held, not released.
        const bool delayed = cell.fx == kFxExtended && (cell.param >> 4) == 0xD && (cell.param & 15);
        if (note == kNoteOff && delayed && cell.note == kNoteOff) note = kNoteNone;
        // K00 beside a tone portamento is still a key-off on this tick: no restart either.
        const bool k00 = cell.fx == kFxKeyOff && cell.param == 0;
        if (note != kNoteOff && !k00) {
          v->env_pos[0] = v->env_pos[1] = 0;
          v->fade = 65536; v->fading = false;
          // Without a note a released note stays released: its envelope runs again from the
          // start past the sustain point.
          if (note != kNoteNone || delayed) v->key_off = false;
          v->autovib_ticks = 0;
        }
      }
    }
  }
  if (instr && !(note >= 1 && note <= 120)) {
    // An instrument number without a note is remembered for the channel's next note.
    if (s.use_instruments) ch.ins = new_ins;
    else if (s.play.remember_lone_sample) ch.smp = new_smp;
    if (s.play.sample_swap_at_loop_end)
      if (Voice* v = Fg(ch)) v->swap = new_smp;
  }
  // FastTracker 2 restarts envelopes, fade-out and auto-vibrato on a delayed note's tick
  // even without instrument number, and without note too; a delayed key-off also takes the
  // sample's volume and pan again, so it holds the note anew from the envelope's start (one
  // without volume envelope is silenced as by any key-off).
  const bool delayed_restart = s.play.note_keeps_envelopes && cell.fx == kFxExtended &&
                               (cell.param >> 4) == 0xD && (cell.param & 15);
  if (delayed_restart && (note == kNoteOff || note == kNoteNone) && !instr) {
    if (Voice* v = Fg(ch)) {
      if (note == kNoteOff && ch.smp) {
        ch.volume = ch.smp->volume;
        if (ch.smp->pan >= 0 && s.play.sample_pan) ch.pan = ch.smp->pan;
      }
      if (note == kNoteOff && !(v->ins && v->ins->vol_env.enabled)) ch.volume = 0;
      v->env_pos[0] = v->env_pos[1] = 0;
      v->fade = 65536; v->fading = false; v->key_off = false;
      v->autovib_ticks = 0;
    }
    return;
  }
  // Impulse Tracker's compatible Gxx: an instrument number beside a note-off and a tone
  // portamento restarts the note's envelopes and lets the key go up again.
  if (note == kNoteOff && s.play.porta_instrument_restarts_envelopes && instr && porta && s.use_instruments) {
    if (Voice* v = Fg(ch)) {
      std::fill(v->env_pos, v->env_pos + 3, 0);
      v->key_off = v->fading = false;
      v->fade = 65536;
    }
    return;
  }
  if (note == kNoteOff) {
    // FastTracker 2 silences a note without volume envelope at its key-off, then an
    // instrument number beside it sets the sample's volume again: the note sounds on.
    const bool mute = s.play.note_off_mutes_without_envelope && !instr;
    if (Voice* v = Fg(ch)) {
      KeyOff(s, *v);
      if (mute && !(v->ins && v->ins->vol_env.enabled)) ch.volume = 0;
      // A note silenced so fades out from a volume its key-off row sets again, or after a
      // Kxx key-off; one whose volume comes back later by slides does not.
      if (s.play.keyoff_row_volume_fades && v->ins &&
          (instr || cell.volcmd == kVcVolume || cell.fx == kFxVolume || cell.fx == kFxKeyOff))
        v->fading = true;
    }
    if (!Fg(ch) && mute) ch.volume = 0;
    return;
  }
  if (note == kNoteCut) {
    if (Voice* v = Fg(ch)) FadeOutVoice(*v);
    ch.pattern_note = 0;  // a lone number after ^^^ has no note to play again (after SCx it has)
    return;
  }
  if (note == kNoteFade) {
    if (Voice* v = Fg(ch)) v->fading = true;
    return;
  }
  if (note < 1 || note > 120) {
    if (instr && s.use_instruments) ch.ins = new_ins;
    // Without a note the envelopes and the fade-out's level start over, but a note-off or
    // note fade stays in force.
    if (s.play.porta_instrument_restarts_envelopes && instr && porta && note == kNoteNone)
      if (Voice* v = Fg(ch)) {
        v->env_pos[0] = v->env_pos[1] = v->env_pos[2] = 0;
        v->fade = 65536;
      }
    return;
  }
  if (!new_smp) {
    // Impulse Tracker ignores a note its instrument maps to no sample at all: the sounding
    // note plays on as it was, portamento or not. (A map entry naming an empty sample slot
    // plays that slot, which stops the channel.)
    if (s.play.note_without_sample_ignored && new_ins && !new_ins->missing) return;
    if (s.play.note_without_sample_cuts) {
      if (Voice* v = Fg(ch)) FadeOutVoice(*v);
      ch.ins = new_ins;
      ch.smp = nullptr;
    }
    return;
  }
  Voice* fg = Fg(ch);
  if (porta && !fg && s.play.porta_note_never_starts) {
    // FastTracker 2 never starts a note beside a tone portamento: with nothing sounding, the
    // note only becomes the target of a later slide.
    Channel tmp = ch;
    tmp.smp = new_smp;
    ch.target = NoteToPeriod(s, tmp, play_note);
    ch.porta_up = ch.target < ch.period;
    ch.note = play_note;
    if (s.use_instruments) ch.ins = new_ins;
    return;
  }
  if (porta && fg && ch.period) {
    // Tone portamento: the note becomes the target, the sample keeps playing.
    const Sample* keep = ch.smp;
    if (s.play.porta_takes_new_sample) ch.smp = new_smp;
    Channel tmp = ch;
    tmp.smp = new_smp;
    ch.target = NoteToPeriod(s, tmp, play_note);
    ch.porta_up = ch.target < ch.period;
    // ProTracker: the portamento note's sample number becomes the pending sample swap;
    // without one, a pending swap is dropped.
    fg->swap = s.play.sample_swap_at_loop_end && instr ? new_smp : nullptr;
    // Impulse Tracker switches the sliding voice to the new note's sample only when the
    // portamento row names an instrument.
    if (s.play.porta_switches_voice && instr && new_smp != keep) {
      fg->smp = new_smp;
      ch.base = tmp.base;
      ch.ref = tmp.ref;
    }
    ch.note = play_note;
    if (s.use_instruments) {
      ch.ins = new_ins;
      if (s.play.porta_switches_voice) fg->ins = new_ins;  // the sliding voice takes the new instrument's actions
    }
    if (s.play.porta_instrument_restarts_envelopes && instr) {
      fg->env_pos[0] = fg->env_pos[1] = fg->env_pos[2] = 0;
      fg->fade = 65536;
      fg->fading = fg->key_off = false;
    }
    // Impulse Tracker: a sample offset beside the portamento note moves the sliding voice.
    if (s.play.porta_note_takes_offset && cell.fx == kFxOffset) ApplyOffset(s, ch, *fg);
    return;
  }
  ch.smp = new_smp;
  if (s.use_instruments) ch.ins = new_ins;
  ch.note = play_note;
  if (!s.play.finetune_kept_by_e5x_note || !(cell.fx == kFxExtended && (cell.param >> 4) == 5)) ch.ft_override = false;
  ch.period = NoteToPeriod(s, ch, play_note);
  ch.target = s.play.porta_target_from_porta_notes ? 0 : ch.period;  // Impulse Tracker: no target until a portamento note
  ch.vib_pos = (ch.vib_wave & 4) ? ch.vib_pos : 0;
  ch.trem_pos = (ch.trem_wave & 4) ? ch.trem_pos : 0;
  if (!s.play.retrig_count_runs_on) ch.retrig_count = 0;
  if (!s.play.tremor_keeps_phase && !s.play.tremor_silence_lasts) ch.tremor_count = 0;
  int vi = StartVoice(s, p.channels_.get(), p.voices_.get(), c, play_note);
  Voice& v = p.voices_[vi];
  // A note played again by an instrument number alone starts its envelopes over, carry or not.
  if (instr && !(cell.note >= 1 && cell.note <= 120) && s.play.lone_instrument_revives_note)
    std::fill(v.env_pos, v.env_pos + 3, 0);
  if (s.play.note_keeps_envelopes && !instr && !delayed_restart) {
    // FastTracker 2 restarts envelopes, fade-out and auto-vibrato only with an instrument
    // number: a note without one goes on where the sounding note was, fading or faded out
    // (only the key is pressed again).
    if (fg) {
      // Positions only mean something on the same instrument's envelopes.
      if (fg->ins == v.ins) std::copy(fg->env_pos, fg->env_pos + 3, v.env_pos);
      v.fading = fg->fading;
      v.fade = fg->fade;
      v.autovib_pos = fg->autovib_pos;
      v.autovib_ticks = fg->autovib_ticks;
    } else if (ch.faded_out) {
      v.fading = true;
      v.fade = 0;
    }
  } else {
    ch.faded_out = false;
  }
  if (s.play.default_pan_every_note) {
    // Impulse Tracker applies default panning with every note, instrument number or not;
    // the sample's setting wins over the instrument's.
    // Either one also ends the channel's surround.
    if (ch.ins && s.use_instruments && ch.ins->default_pan >= 0) { ch.pan = ch.ins->default_pan; ch.surround = false; }
    if (ch.smp->pan >= 0) { ch.pan = ch.smp->pan; ch.surround = false; }
  }
  // An Impulse Tracker instrument may vary each note's volume by up to the given percentage
  // either way (never above full) and its pan by up to the given amount either way.
  ch.vol_swing = 1.0f;
  ch.pan_swing = 0;
  // Pitch-pan separation: 1/8 of a pan step (of 64) per semitone from the centre note, times the
  // separation; the note as written counts, not the one the instrument maps it to.
  ch.pitch_pan = 0;
  if (s.play.panbrello_holds) ch.pan_offset = 0;  // a held panbrello offset ends with its note
  if (s.play.pitch_pan_separation && ch.ins && s.use_instruments && ch.ins->pitch_pan_sep)
    ch.pitch_pan = (note - 1 - ch.ins->pitch_pan_center) * ch.ins->pitch_pan_sep / 8 * 4;
  if (s.play.random_variation && ch.ins && s.use_instruments) {
    if (ch.ins->random_vol)
      ch.vol_swing = 1.0f + std::min(ch.ins->random_vol, 100) / 100.0f * Wave(3, 0, &p.rng_) / 255.0f;
    if (ch.ins->random_pan) ch.pan_swing = std::min(ch.ins->random_pan, 64) * 4 * Wave(3, 0, &p.rng_) / 255;
  }
  if (s.play.resonant_filters && ch.ins && ch.ins->filter_cutoff >= 0) ch.cutoff = ch.ins->filter_cutoff;
  if (s.play.resonant_filters && ch.ins && ch.ins->filter_resonance >= 0) ch.resonance = ch.ins->filter_resonance;
  v.cutoff = ch.cutoff;
  v.resonance = ch.resonance;
  v.filter_set = ch.filter_set;
  if (cell.fx == kFxOffset) ApplyOffset(s, ch, v);
}

// Impulse Tracker plays a delayed note again on its tick in every repetition of a delayed
// row (SEx), with its instrument number and a volume or pan of the volume column, as on the
// row's first pass; the volume column's fine slides act once.
void Sequencer::NoteAgain(int c) {
  DoNote(c);
  const uint8_t vc = p.channels_[c].cell.volcmd;
  if (vc == kVcVolume || vc == kVcPan) VolumeColumn(c, true);
}

// Impulse Tracker starts every repetition of a delayed row (SEx) like a new row for the
// effect column: fine slides and pattern loops act again, plain slides and portamentos rest
// on that tick and the arpeggio starts again from the plain note. Notes are not read again
// and the volume column rests on that tick.
void Sequencer::EffectAgain(int c) {
  Channel& ch = p.channels_[c];
  const Cell saved = ch.cell;
  ch.cell.note = kNoteNone;
  ch.cell.instr = 0;
  Effect(c, true);
  ch.cell = saved;
}

}  // namespace inmod
