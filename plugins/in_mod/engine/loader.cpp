#include "plugins/in_mod/engine/loader.h"

#include <algorithm>
#include <cstring>

namespace inmod {

const char* FormatName(Format f) {
  static const char* const kNames[] = {"",    "MOD", "S3M", "XM",  "IT",  "IMF", "ZLT",
                                       "STM", "669", "MTM", "OKT", "WOW", "DMF"};
  return kNames[static_cast<int>(f)];
}

namespace {

bool IsText4(const uint8_t* code) {
  return std::all_of(code, code + 4, [](uint8_t c) { return c >= 0x20 && c < 0x7F; });
}

}  // namespace

MptSongProperties ReadMptSongProperties(const uint8_t* data, size_t size, size_t from) {
  MptSongProperties p;
  // The tag followed by a chunk code: the same four letters inside sample data are passed over.
  size_t at = from;
  for (; at + 10 <= size; ++at) {
    const void* s = std::memchr(data + at, 'S', size - 9 - at);
    if (!s) return p;
    at = static_cast<size_t>(static_cast<const uint8_t*>(s) - data);
    if (std::memcmp(data + at, "STPM", 4) == 0 && IsText4(data + at + 4)) break;
  }
  if (at + 10 > size) return p;
  Reader r(data, size);
  r.Seek(at + 4);
  while (r.Has(6)) {
    const uint8_t* code = r.Ptr();
    // The block ends where the codes stop being text (sample data may follow it).
    if (!IsText4(code)) break;
    r.Skip(4);
    size_t len = r.U16();
    if (!r.Has(len)) break;
    uint32_t value = 0;
    for (size_t i = 0; i < len; ++i) {
      uint8_t b = r.U8();
      if (i < 4) value |= static_cast<uint32_t>(b) << (8 * i);
    }
    if (len < 1 || len > 4) continue;
    int v = static_cast<int>(std::min<uint32_t>(value, 1u << 20));
    if (std::memcmp(code, ".MMP", 4) == 0) p.mix_levels = v;
    else if (std::memcmp(code, ".APS", 4) == 0) p.sample_preamp = v;
    else if (std::memcmp(code, ".VGD", 4) == 0) p.global_volume = v;
  }
  return p;
}

void ApplyMixLevels(int mode, Song* song) {
  Behaviour& b = song->play;
  b.level_by_channel_count = mode < 3 || mode > 5;
  b.pan_law = mode == 3 ? PanLaw::kSoft : mode == 5 ? PanLaw::kSquareRoot : PanLaw::kLinear;
}

void ApplyMptSongProperties(const MptSongProperties& p, Song* song) {
  if (p.mix_levels >= 0) ApplyMixLevels(p.mix_levels, song);
  if (p.sample_preamp >= 0) song->mix_volume = std::min(p.sample_preamp, 2000);
  if (p.global_volume >= 0) song->global_volume = std::min(p.global_volume, 256) / 2;
}

// ProTracker and the Amiga trackers that replay by its rules.
Behaviour ModBehaviour() {
  Behaviour b;
  b.pal_clock = true;
  b.whole_amiga_periods = true;
  b.finetune_sets_c5 = true;
  b.finetune_kept_by_e5x_note = true;
  b.remember_lone_sample = false;
  b.offset_memory = false;
  b.offset_past_end = OffsetPastEnd::kEnd;
  b.jump_resets_break_row = true;
  b.restart_position = true;
  b.last_pattern_delay_wins = true;
  b.delay_moves_jump_row = true;
  b.delay_pass_restarts_row = true;
  // Of a pattern loop going back and a jump or break on the same row, the first channel's wins.
  b.loop_back_beats_break = true;
  b.loop_back_beats_jump = true;
  b.jump_before_loop_wins = true;
  b.delayed_note_every_pass = true;
  return b;
}

// Scream Tracker 3 and the trackers that replay by its rules.
Behaviour S3mBehaviour() {
  Behaviour b;
  b.porta_underflow_stops_note = true;
  b.fine_volume_slides = true;
  b.fine_zero_slides_every_tick = true;
  b.both_nibbles_slide_down = true;
  b.fine_porta_forms = true;
  b.shared_effect_memory = true;
  b.arpeggio_memory = true;
  b.pan_effect_half_range = true;
  b.porta_ignores_empty_sample = true;
  b.porta_takes_new_sample = true;
  b.offset_past_end = OffsetPastEnd::kLoopWrapElseEnd;
  b.one_pattern_loop = true;
  b.loop_end_sets_loop_start = true;
  b.glide_over_tick = true;
  b.extra_ticks_every_pass = true;
  return b;
}

// FastTracker 2.
Behaviour XmBehaviour() {
  Behaviour b;
  b.glide_envelopes = true;
  b.relnote_finetune = true;
  b.linear_period_table = true;
  b.finetune_kept_by_e5x_note = true;
  b.volume_slide_memory = true;
  b.separate_porta_memory = true;
  b.fine_effect_memory = true;
  b.porta_direction_fixed = true;
  b.arpeggio_from_row_end = true;
  b.arpeggio_table_limit = true;
  b.k00_is_note_off = true;
  b.missing_instrument_silent = true;
  b.lone_instrument_keeps_sample = true;
  b.sample_pan = true;
  b.instrument_restarts_envelopes = true;
  b.note_off_mutes_without_envelope = true;
  b.keyoff_fades_with_envelope_only = true;
  b.keyoff_row_volume_fades = true;
  b.note_without_sample_cuts = true;
  b.retrig_count_runs_on = true;
  b.offset_past_end = OffsetPastEnd::kCut;
  b.jump_resets_break_row = true;
  b.restart_position = true;
  b.delayed_note_every_pass = true;
  b.loop_row_starts_next_pattern = true;
  b.loop_start_kept_across_orders = true;
  b.vol_column_ignores_note_delay = true;
  b.porta_note_never_starts = true;
  b.last_fine_delay_wins = true;
  b.tremor_silence_lasts = true;
  b.envelope_loop_on_reaching_end = true;
  b.note_keeps_envelopes = true;
  b.tremolo_ramp_follows_vibrato = true;
  b.linear_period_wraps = true;
  b.notes_beyond_range_ignored = true;
  return b;
}

// Impulse Tracker and the trackers that replay by its rules.
Behaviour ItBehaviour() {
  Behaviour b;
  b.middle_c_61 = true;
  b.linear_in_hz = true;
  b.porta_underflow_stops_note = true;
  b.fine_volume_slides = true;
  b.fine_zero_volume_slide_every_tick = true;
  b.fine_porta_forms = true;
  b.porta_shares_tone_memory = true;
  b.arpeggio_memory = true;
  b.vol_column_slide_memory = true;
  b.vol_column_porta_table = true;
  b.vol_column_pan_64 = true;
  b.pan_slide_fine_forms = true;
  b.global_volume_128 = true;
  b.fine_global_volume_slides = true;
  b.tempo_slides = true;
  b.porta_target_from_porta_notes = true;
  b.vibrato_half_depth = true;
  b.tremolo_half_depth = true;
  b.arpeggio_every_pass = true;
  b.auto_vibrato_half_depth = true;
  b.auto_vibrato_rate_ramp = true;
  b.lone_sample_replays_note = true;
  b.lone_instrument_revives_note = true;
  b.instrument_note_map = true;
  b.note_without_sample_cuts = true;
  b.note_without_sample_ignored = true;
  b.porta_takes_new_sample = true;
  b.porta_switches_voice = true;
  b.porta_note_takes_offset = true;
  b.default_pan_every_note = true;
  b.pitch_pan_separation = true;
  b.envelope_carry = true;
  b.envelope_off_freezes = true;
  b.panbrello_holds = true;
  b.surround = true;
  b.random_variation = true;
  b.resonant_filters = true;
  b.new_note_actions = true;
  b.tremor_keeps_phase = true;
  b.retrig_counts_down = true;
  b.retrig_needs_sounding_note = true;
  b.offset_past_end = OffsetPastEnd::kStart;
  b.loop_end_sets_loop_start = true;
  b.loop_start_kept_across_orders = true;
  // A pattern loop going back outweighs a break after it on its row, while a jump after it
  // wins and lands on row 0.
  b.loop_back_beats_break = true;
  b.jump_after_loop_back_to_row_0 = true;
  b.note_cut_stops_voice = true;
  b.first_pattern_delay_wins = true;
  b.extra_ticks_every_pass = true;
  b.delayed_note_again = true;
  b.note_delay_0_is_1 = true;
  b.effects_restart_each_pass = true;
  b.s00_repeats_last_s = true;
  b.late_delay_takes_instrument = true;
  b.layered_volumes = true;
  b.envelope_end_fades = true;
  b.fading_sample_plays_on = true;
  b.glide_slides = true;
  b.ping_pong_turns_early = true;
  return b;
}

void ReadPcm8(Reader& r, size_t frames, bool is_signed, bool delta, std::vector<int16_t>* out) {
  frames = std::min(frames, r.Left());
  out->resize(frames);
  const uint8_t* p = r.Ptr();
  uint8_t acc = 0;
  for (size_t i = 0; i < frames; ++i) {
    uint8_t b = p[i];
    if (delta) { acc = static_cast<uint8_t>(acc + b); b = acc; }
    int v = is_signed ? static_cast<int8_t>(b) : static_cast<int>(b) - 128;
    (*out)[i] = static_cast<int16_t>(v * 256);
  }
  r.Skip(frames);
}

void ReadPcm16(Reader& r, size_t frames, bool is_signed, bool delta, std::vector<int16_t>* out) {
  frames = std::min(frames, r.Left() / 2);
  out->resize(frames);
  const uint8_t* p = r.Ptr();
  uint16_t acc = 0;
  for (size_t i = 0; i < frames; ++i) {
    uint16_t w = static_cast<uint16_t>(p[2 * i] | (p[2 * i + 1] << 8));
    if (delta) { acc = static_cast<uint16_t>(acc + w); w = acc; }
    int v = is_signed ? static_cast<int16_t>(w) : static_cast<int>(w) - 32768;
    (*out)[i] = static_cast<int16_t>(v);
  }
  r.Skip(frames * 2);
}

void ReadAdpcm4(Reader& r, size_t frames, std::vector<int16_t>* out) {
  out->clear();
  if (!r.Has(16)) return;
  int8_t step[16];
  std::memcpy(step, r.Ptr(), sizeof step);
  r.Skip(sizeof step);
  frames = std::min(frames, r.Left() * 2);
  out->resize(frames);
  const uint8_t* p = r.Ptr();
  int8_t acc = 0;
  for (size_t i = 0; i < frames; ++i) {
    uint8_t b = p[i / 2];
    acc = static_cast<int8_t>(acc + step[(i & 1) ? b >> 4 : b & 15]);
    (*out)[i] = static_cast<int16_t>(acc * 256);
  }
  r.Skip((frames + 1) / 2);
}

MidiMacros DefaultMidiMacros() {
  MidiMacros m;
  m.param[0] = "F0F000z";
  static const char kHex[] = "0123456789ABCDEF";
  for (int i = 0; i < 16; ++i) m.fixed[i] = std::string("F0F001") + kHex[(i * 8) >> 4] + kHex[(i * 8) & 15];
  return m;
}

void ReadMidiMacroTexts(Reader& r, MidiMacros* m) {
  for (std::string& t : m->global) t = r.Text(32);
  for (std::string& t : m->param) t = r.Text(32);
  for (std::string& t : m->fixed) t = r.Text(32);
}

void FixLoops(Sample* s) {
  uint32_t n = s->Length();
  if (s->loop_end > n) s->loop_end = n;
  if (s->loop_start >= s->loop_end) s->loop = false;
  if (!s->loop) s->loop_start = s->loop_end = 0;
  if (s->sus_end > n) s->sus_end = n;
  if (s->sus_start >= s->sus_end) s->sus_loop = false;
  if (!s->sus_loop) s->sus_start = s->sus_end = 0;
}

bool LoadModule(const uint8_t* data, size_t size, Song* song, std::string* why) {
  *song = Song();
  if (why) why->clear();
  if (!data || size == 0) return Refuse(why, "the file is empty");
  // Signatures first; the formats recognised only by their header's sanity come last. The
  // first loader that recognised the file and refused it gives the reason.
  using LoadFn = bool (*)(const uint8_t*, size_t, Song*, std::string*);
  static constexpr LoadFn kLoaders[] = {LoadXm,  LoadIt,  LoadS3m, LoadZlt, LoadImf, LoadStm,
                                        LoadMtm, LoadOkt, LoadDmf, Load669, LoadWow, LoadMod};
  std::string first, reason;
  for (LoadFn load : kLoaders) {
    reason.clear();
    if (load(data, size, song, &reason)) {
      if (why) why->clear();
      return true;
    }
    if (first.empty()) first = reason;
  }
  *song = Song();
  return Refuse(why, first.empty() ? "not a module of any supported format" : first.c_str());
}

}  // namespace inmod
