// Sequencer: rows and ticks, pattern delays, note delays, jumps and breaks, the order list.
#include "plugins/in_mod/engine/player_internal.h"

#include <algorithm>

namespace inmod {

// Scream Tracker 2 counts a tick down in samples of its 23863 Hz mixer: 23863 / (50 - slowdown),
// where the slowdown is the tempo's low nibble times a factor that shrinks as the speed (high
// nibble) grows, in 1/16 units. A slowdown of 50 or more runs the counter to its longest.
int64_t St2TickFrames(int tempo, int rate) {
  static constexpr int kFactor[16] = {140, 50, 25, 15, 10, 7, 6, 4, 3, 3, 2, 2, 2, 2, 1, 1};
  constexpr int kMixRate = 23863;
  int slowdown = (kFactor[(tempo >> 4) & 15] * (tempo & 15)) >> 4;
  int64_t samples = slowdown < 50 ? kMixRate / (50 - slowdown) : 65535;
  return int64_t(rate) * samples / kMixRate;
}

void Player::ProcessRow() {
  Sequencer seq(*this);
  const Pattern* pat = nullptr;
  if (order_ < static_cast<int>(song_.orders.size())) {
    int pi = song_.orders[order_];
    if (pi < static_cast<int>(song_.patterns.size())) pat = &song_.patterns[pi];
  }
  if (song_.play.speed_tempo_reset_each_other && pat && row_ < pat->rows) {
    // MultiTracker: a row that sets only the speed puts the tempo back to 125, one that sets
    // only the tempo puts the speed back to 6.
    bool speed = false, tempo = false;
    for (int c = 0; c < pat->channels; ++c) {
      const Cell& cell = pat->At(row_, c);
      speed |= cell.fx == kFxSpeed && cell.param;
      tempo |= cell.fx == kFxTempo && cell.param >= 0x20;
    }
    if (speed && !tempo) tempo_ = 125;
    if (tempo && !speed) speed_ = 6;
  }
  for (int c = 0; c < song_.channels; ++c) {
    Channel& ch = channels_[c];
    ch.cell = (pat && row_ < pat->rows && c < pat->channels) ? pat->At(row_, c) : Cell();
    ch.period_offset = 0;
    ch.arp = 0;
    if (!song_.play.panbrello_holds) ch.pan_offset = 0;
    if (ch.cell.fx != kFxTremolo) ch.vol_offset = 0;
    if (ch.cell.fx != kFxTremor && !song_.play.tremor_silence_lasts) {
      ch.tremor_mute = false;
      if (!song_.play.tremor_keeps_phase) ch.tremor_count = 0;
    }
    ch.note_delay = ch.note_again = -1;
    if (song_.play.s00_repeats_last_s && ch.cell.fx == kFxS3mExtended) {
      // Impulse Tracker: S00 repeats the channel's last S command, note delays included.
      if (ch.cell.param) ch.mem_s = ch.cell.param; else ch.cell.param = ch.mem_s;
    }
    const Cell& cell = ch.cell;
    int sub = cell.param >> 4, x = cell.param & 15;
    // Impulse Tracker delays a note by one tick for SD0 as for SD1.
    if (song_.play.note_delay_0_is_1 && cell.fx == kFxS3mExtended && sub == 0xD && x == 0) x = 1;
    bool delay = (cell.fx == kFxExtended && sub == 0xD && x) || (cell.fx == kFxS3mExtended && sub == 0xD && x);
    if (delay) {
      ch.note_delay = x;
      // Impulse Tracker: a note delayed past the row's end never plays, yet its sample or
      // instrument number is taken for the channel's next note.
      if (song_.play.late_delay_takes_instrument && x >= speed_ && cell.instr) {
        const Song& s = song_;
        if (s.use_instruments && cell.instr <= s.instruments.size()) ch.ins = &s.instruments[cell.instr - 1];
        else if (!s.use_instruments && cell.instr <= s.samples.size()) ch.smp = &s.samples[cell.instr - 1];
        ch.instr = cell.instr;
      }
      continue;
    }
    seq.DoNote(c);
    seq.VolumeColumn(c, true);
    seq.Effect(c, true);
  }
}

void Player::Tick() {
  Sequencer seq(*this);
  if (ended_) return;
  // ProTracker reloads its timer after the tick that set a new tempo.
  const int tick_tempo = tempo_;
  ++tick_;
  for (int c = 0; c < song_.channels; ++c) channels_[c].slid = false;
  int row_ticks = song_.play.extra_ticks_every_pass ? PassTicks() * (1 + pattern_delay_) : speed_ * (1 + pattern_delay_) + extra_ticks_;
  if (tick_ >= row_ticks || tick_ == 0) {
    if (tick_ != 0) AdvanceRow();
    if (ended_) return;
    tick_ = 0;
    pattern_delay_ = 0;
    extra_ticks_ = 0;
    row_done_ = false;
    delay_set_ = false;
    loop_back_ = false;
    // Song end: a row played before means the song is repeating. While a pattern loop counts,
    // its rows come back on purpose; then only a row entered again with every loop counter as
    // on an earlier visit repeats (loops that feed each other for ever, as Impulse Tracker
    // allows, end there). Where the loops start does not count: a row that sets a loop start
    // again would otherwise hide the repeat for a round.
    size_t vi = static_cast<size_t>(order_) * rows_per_order_stride_ + row_;
    bool counting = false;
    for (int c = 0; c < song_.channels && !counting; ++c) counting = channels_[c].loop_count > 0;
    if (vi < visited_.size()) {
      bool repeat = counting ? SeenLoopState(vi) : visited_[vi] != 0;
      if (repeat) {
        if (repeats_left_ == 0) {
          ended_ = true;
          return;
        }
        if (repeats_left_ > 0) --repeats_left_;
        std::fill(visited_.begin(), visited_.end(), 0);
        ForgetLoopStates();
        if (counting) SeenLoopState(vi);
      }
      if (!counting) visited_[vi] = 1;
    }
    ProcessRow();
    row_done_ = true;
  } else {
    const int pass = PassTicks();
    const int t = tick_ % pass;
    const bool every_pass = song_.play.delayed_note_every_pass;
    for (int c = 0; c < song_.channels; ++c) {
      Channel& ch = channels_[c];
      // FastTracker 2 plays a delayed note again in every repetition of a delayed row.
      if (ch.note_delay >= 0 && t == ch.note_delay && (tick_ < pass || every_pass)) {
        if (!every_pass) ch.note_delay = -1;
        if (song_.play.delayed_note_again && ch.cell.note >= 1 && ch.cell.note <= 120) ch.note_again = t;
        seq.DoNote(c);
        seq.VolumeColumn(c, true);
        if (song_.play.vol_column_ignores_note_delay) seq.VolumeColumn(c, false);
        seq.Effect(c, true);
        continue;
      }
      if (ch.note_delay >= 0 && (t < ch.note_delay || !every_pass)) {
        // FastTracker 2 slides the volume column on every tick but the row's first, the
        // ticks before a delayed note included.
        if (song_.play.vol_column_ignores_note_delay && t > 0 && t < ch.note_delay) seq.VolumeColumn(c, false);
        continue;
      }
      // A delayed note's repetition starts as the row's first pass did: the note and volume
      // columns on its tick, the slides running on the ticks before it.
      if (t == ch.note_again) {
        seq.NoteAgain(c);
        continue;
      }
      if (t == 0 && song_.play.delay_pass_restarts_row && ch.cell.fx == kFxExtended) {
        const int sub = ch.cell.param >> 4;
        if (sub == 0x1 || sub == 0x2 || sub == 0xA || sub == 0xB) seq.Extended(c, sub, ch.cell.param & 15, true);
      }
      if (song_.play.effects_restart_each_pass && t == 0 && ch.note_again < 0) {
        seq.EffectAgain(c);
        continue;
      }
      seq.VolumeColumn(c, false);
      seq.Effect(c, false);
    }
  }
  // Frames in this tick: 2.5 s / tempo, in whole frames (the trackers count whole output
  // samples per tick, so a fractional remainder is dropped rather than carried).
  const int tempo = song_.play.tempo_from_next_tick && tick_ == 0 ? tick_tempo : tempo_;
  frames_left_in_tick_ = song_.play.st2_tick_timing ? St2TickFrames(tempo, kRate)
                                      : int64_t(kRate) * 5 / (int64_t(2) * tempo);
  if (mixing_) UpdateVoices();
}

int Player::PassTick() const { return song_.play.delay_pass_restarts_row ? tick_ % PassTicks() : tick_; }

int Player::PassTicks() const { return song_.play.extra_ticks_every_pass ? speed_ + extra_ticks_ : speed_; }

void Player::AdvanceRow() {
  int n_orders = static_cast<int>(song_.orders.size());
  int order = order_, row = row_ + 1;
  bool step_past_target = false;
  if (next_order_ != -1 || next_row_ != -1) {
    if (next_order_ == -2 || next_order_ == -1) order = order_ + (next_order_ == -2 ? 1 : 0);
    else order = next_order_;
    row = next_row_ >= 0 ? next_row_ : 0;
    if (next_order_ == -1) { order = order_; }
    step_past_target = song_.play.delay_moves_jump_row && pattern_delay_ > 0 && !loop_back_;
  } else {
    int pi = order < n_orders ? song_.orders[order] : 0;
    int rows = pi < static_cast<int>(song_.patterns.size()) ? song_.patterns[pi].rows : 64;
    if (row >= rows) { row = next_pattern_row_; ++order; }
  }
  bool new_order = order != order_;
  if (new_order) next_pattern_row_ = 0;
  next_order_ = next_row_ = -1;
  // Skip separators; the end marker or the list's end wraps to the restart position, on the
  // row a pattern break asked for (row 0 otherwise).
  auto skip_separators = [&] {
    for (int guard = 0; guard <= n_orders + 1; ++guard) {
      if (order >= n_orders || song_.orders[order] == 0xFFFF) {
        order = song_.restart < n_orders ? song_.restart : 0;
        if (!song_.play.restart_position) order = 0;
        new_order = true;
        continue;
      }
      if (song_.orders[order] == 0xFFFE) { ++order; row = 0; continue; }
      break;
    }
    return order < n_orders && song_.orders[order] < song_.patterns.size();
  };
  if (!skip_separators()) { ended_ = true; return; }
  int rows = song_.patterns[song_.orders[order]].rows;
  // A loop start carried over from a longer pattern may lie past this one's end, and a delayed
  // jump may step past it: either way the pattern has run out, so the next order starts.
  if ((step_past_target && ++row >= rows) || (loop_back_ && row >= rows)) {
    ++order;
    row = 0;
    new_order = true;
    if (!skip_separators()) { ended_ = true; return; }
    rows = song_.patterns[song_.orders[order]].rows;
  }
  if (row >= rows) row = 0;
  if (new_order) {
    for (int c = 0; c < song_.channels; ++c) {
      if (!song_.play.loop_start_kept_across_orders) channels_[c].loop_row = 0;
    }
  }
  order_ = order;
  row_ = row;
}

}  // namespace inmod
