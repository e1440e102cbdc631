// The song model every module loader fills: orders, patterns, instruments and samples with their
// loops and envelopes, plus the switches that pick each format's replay behaviour. The
// sequencer (player.h) plays nothing but this model, so a new format is only a new loader.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace inmod {

// The twelve formats, in the order the plug-in lists their extensions.
enum class Format : uint8_t { kNone, kMod, kS3m, kXm, kIt, kImf, kZlt, kStm, k669, kMtm, kOkt, kWow, kDmf };

// Effect numbers of the model. Loaders translate their format's commands into these; the
// sequencer reads the format switches where the formats disagree about one effect.
enum Fx : uint8_t {
  kFxNone = 0,
  kFxArpeggio,        // J / 0xy
  kFxPortaUp,         // F / 1xx (S3M/IT: with fine and extra-fine forms Fx / Ex)
  kFxPortaDown,       // E / 2xx
  kFxTonePorta,       // G / 3xx
  kFxVibrato,         // H / 4xy
  kFxTonePortaVol,    // L / 5xy
  kFxVibratoVol,      // K / 6xy
  kFxTremolo,         // R / 7xy
  kFxPan,             // X / 8xx, 0..255
  kFxOffset,          // O / 9xx
  kFxVolSlide,        // D / Axy (S3M/IT: with fine forms)
  kFxJump,            // B / Bxx
  kFxVolume,          // Cxx (MOD/XM only)
  kFxBreak,           // C / Dxx, row in decimal already converted
  kFxSpeed,           // A / Fxx below 32 in MOD/XM
  kFxTempo,           // T / Fxx from 32
  kFxGlobalVol,       // V / Gxx
  kFxGlobalVolSlide,  // W / Hxy
  kFxKeyOff,          // Kxx (XM)
  kFxEnvPos,          // Lxx (XM)
  kFxPanSlide,        // P / Pxy
  kFxRetrig,          // Q / Rxy
  kFxTremor,          // I / Txy
  kFxExtraFinePorta,  // X1x / X2x (XM)
  kFxChanVol,         // M (IT)
  kFxChanVolSlide,    // N (IT)
  kFxFineVibrato,     // U (S3M/IT)
  kFxPanbrello,       // Y (IT)
  kFxMidi,            // Z (IT): MIDI macros (the channel's selected SFx macro or a fixed one)
  kFxExtended,        // Exy (MOD/XM) and Sxy (S3M/IT): high nibble is the sub-command, MOD style
  kFxS3mExtended,     // Sxy with S3M/IT sub-command numbering
  kFxSmoothMidi,      // \xx (OpenMPT): a MIDI macro whose value glides over the row's ticks
  kFxCount
};

// Volume-column commands (XM and IT), normalised.
enum VolCmd : uint8_t {
  kVcNone = 0, kVcVolume, kVcSlideDown, kVcSlideUp, kVcFineDown, kVcFineUp, kVcVibSpeed,
  kVcVibDepth, kVcPan, kVcPanLeft, kVcPanRight, kVcTonePorta, kVcPortaDown, kVcPortaUp
};

constexpr uint8_t kNoteNone = 0;      // notes are 1..120 (C-0 = 1)
constexpr uint8_t kNoteOff = 254;
constexpr uint8_t kNoteCut = 253;
constexpr uint8_t kNoteFade = 252;

struct Cell {
  uint8_t note = kNoteNone;
  uint8_t instr = 0;    // 1-based, 0 = none
  uint8_t volcmd = kVcNone;
  uint8_t volval = 0;
  uint8_t fx = kFxNone;
  uint8_t param = 0;
};

struct Pattern {
  int rows = 64;
  int channels = 0;
  std::vector<Cell> cells;  // rows * channels
  const Cell& At(int row, int ch) const { return cells[static_cast<size_t>(row) * channels + ch]; }
  Cell& At(int row, int ch) { return cells[static_cast<size_t>(row) * channels + ch]; }
};

struct Envelope {
  struct Point { int16_t tick; int16_t value; };  // value 0..64 (pan and pitch: -32..32)
  std::vector<Point> points;
  bool enabled = false, loop = false, sustain = false, carry = false, filter = false;
  uint8_t loop_start = 0, loop_end = 0, sus_start = 0, sus_end = 0;
};

struct Sample {
  std::string name;
  std::vector<int16_t> data;   // mono or a stereo sample's left, 16-bit scale whatever the depth
  std::vector<int16_t> right;  // a stereo sample's right channel, as long as `data`; empty = mono
  bool stereo_source = false;
  bool sixteen_bit = false;  // stored with 16 bits (the resonant filter's headroom follows it)
  uint32_t loop_start = 0, loop_end = 0;  // frames, end exclusive
  uint32_t sus_start = 0, sus_end = 0;
  bool loop = false, ping_pong = false, sus_loop = false, sus_ping_pong = false;
  int volume = 64;         // 0..64
  int global_volume = 64;  // 0..64 (IT)
  int pan = -1;            // 0..256, -1 = leave the channel's pan alone
  int c5speed = 8363;      // Hz at the format's middle C (S3M/IT/MOD)
  int rel_note = 0;        // XM: semitones
  int finetune = 0;        // XM: 1/128 semitone; MOD: -8..7 stored as 1/8 semitone * 16
  // Auto-vibrato (XM instrument, IT sample).
  uint8_t vib_type = 0, vib_sweep = 0, vib_depth = 0, vib_rate = 0;
  uint32_t Length() const { return static_cast<uint32_t>(data.size()); }
};

struct Instrument {
  std::string name;
  uint8_t note_sample[120] = {};  // 1-based sample per note, 0 = none
  uint8_t note_map[120] = {};     // IT: played note per note (0-based note)
  Envelope vol_env, pan_env, pitch_env;
  int fadeout = 0;          // XM: units of 1/65536 per tick *32; IT: 0..1024 *32 below
  int global_volume = 128;  // IT 0..128
  int default_pan = -1;     // IT 0..256, -1 = off
  uint8_t nna = 0, dct = 0, dca = 0;  // IT new-note action, duplicate check type and action
  int pitch_pan_sep = 0, pitch_pan_center = 60;
  int random_vol = 0, random_pan = 0;
  int filter_cutoff = -1, filter_resonance = -1;  // 0..127, -1 = not set
  bool missing = false;  // a slot the file does not store: its notes stop the channel
};

// Where a sample offset past the sample's end starts the note.
enum class OffsetPastEnd : uint8_t {
  kEnd,                // at the end: the note is silent but counts as playing
  kCut,                // not at all: the note is cut
  kStart,              // at the sample's start
  kLoopWrapElseEnd,    // wrapped round into the loop when the sample loops, else at the end
};

// A pan's split of a voice between left and right (p = 0..1 from left to right):
//   kLinear      left 1 - p,             right p            (centre -6 dB per side)
//   kSquareRoot  left sqrt(1 - p),       right sqrt(p)      (centre -3 dB, constant power)
//   kSoft        left min(1, 2 (1 - p)), right min(1, 2 p)  (centre at full level)
enum class PanLaw : uint8_t { kLinear, kSquareRoot, kSoft };

// Replay behaviours where the trackers disagree. Each flag names what a player does; the
// loaders fill them (ModBehaviour() and its siblings, then per-file adjustments).
struct Behaviour {
  // --- Pitch model.
  bool pal_clock = false;             // periods count the PAL Amiga's Paula clock
  bool whole_amiga_periods = false;   // notes land on whole Amiga periods
  bool exact_note_rates = false;      // notes at their exact rates, not rounded to periods
  bool relnote_finetune = false;      // samples tuned by relative note and finetune (1/16 semitones)
  bool middle_c_61 = false;           // a sample's C5 speed is the pitch of note 61, not 49
  bool linear_in_hz = false;          // linear slides move a frequency in Hz, rounding each step
  bool linear_period_table = false;   // linear slides move a 768-a-octave period
  // ... in 16 bits, slides past 32767 running round them, the pitch wrapping round past the
  // lowest octave.
  bool linear_period_wraps = false;
  bool finetune_sets_c5 = false;      // a finetune command retunes the sample's C5 speed
  bool finetune_kept_by_e5x_note = false;  // a note beside E5x keeps the command's finetune
  bool hz_pitch_effects = false;      // portamentos and vibrato move the frequency in Hz steps
  bool amiga_limits = false;          // period range 113..856
  bool porta_up_holds_at_top = false; // a slide up stops at Amiga period 16
  bool porta_underflow_stops_note = false;  // a slide past the highest pitch stops the note

  // --- Slides and effect memories.
  bool fast_slides = false;           // volume slides act on the row's first tick too
  bool fine_volume_slides = false;    // Dxy carries the fine forms DxF / DFx
  bool fine_zero_slides_every_tick = false;  // D0F / DF0 slide on every tick, every slide
  bool fine_zero_volume_slide_every_tick = false;  // ... the note's volume slide only
  bool both_nibbles_slide_down = false;  // Dxy with both nibbles slides down
  bool volume_slide_memory = false;   // A00 repeats the last Axy
  bool fine_porta_forms = false;      // Exx / Fxx carry the fine forms xFx / xEx, one memory
  bool separate_porta_memory = false; // 100 and 200 repeat their own last slide
  bool porta_shares_tone_memory = false;  // E/F and G share one parameter memory
  bool fine_effect_memory = false;    // E1x, E2x, EAx, EBx with x = 0 repeat their last value
  bool shared_effect_memory = false;  // most effects share one parameter memory
  bool arpeggio_memory = false;       // J00 repeats the last arpeggio
  bool offset_memory = true;          // O00 repeats the last offset
  bool vol_column_slide_memory = false;  // the volume column's slides share a memory
  bool vol_column_porta_table = false;   // the volume column's portamento picks from a table
  bool vol_column_pan_64 = false;     // the volume column's pan is 0..64
  bool pan_effect_half_range = false; // Xxx pans over 0..0x80
  bool pan_slide_fine_forms = false;  // Pxy has fine forms; the high nibble slides left
  bool global_volume_128 = false;     // Vxx is 0..128 and ignores larger values
  bool fine_global_volume_slides = false;  // Wxy has fine forms
  bool tempo_slides = false;          // T0x / T1x slide the tempo

  // --- Pitch effects.
  bool porta_direction_fixed = false; // a tone portamento keeps its first direction
  bool porta_target_from_porta_notes = false;  // only a portamento note sets a target; reached, it is forgotten
  bool vibrato_half_depth = false;    // vibrato upwards first, half depth, moves before its value
  bool tremolo_half_depth = false;    // tremolo half depth, moves on every tick
  bool tremolo_ramp_follows_vibrato = false;  // the tremolo's ramp turns with the vibrato's position
  bool old_effects = false;           // vibrato twice as deep, tremolo resting on the row's first tick
  bool arpeggio_every_pass = false;   // the arpeggio restarts with every repetition of a delayed row
  bool arpeggio_from_row_end = false; // the arpeggio counts down from the row's end
  bool arpeggio_table_limit = false;  // arpeggio notes beyond the period table play its last note
  bool auto_vibrato_half_depth = false;
  // Auto-vibrato depth grows by the sweep byte in 1/256 steps each tick (0: never vibrates)
  // and a speed of 0 leaves the pitch alone.
  bool auto_vibrato_rate_ramp = false;

  // --- Notes and instruments.
  bool k00_is_note_off = false;       // K00 acts as a note-off in the note column
  bool lone_sample_replays_note = false;  // a new sample number alone replays the last note
  bool lone_sample_number = false;    // a sample number alone sets the volume from the new sample
  bool remember_lone_sample = true;   // a sample number alone is the channel's next sample
  // A sample number alone reaches a sounding note at its loop end (ProTracker's Paula swap).
  bool sample_swap_at_loop_end = false;
  bool instrument_note_map = false;   // an instrument maps each note to another one
  bool missing_instrument_silent = false;  // a note with a number naming no instrument is silent
  bool notes_beyond_range_ignored = false;  // a note beyond C-0..A#9 (with relative note) is none
  bool lone_instrument_keeps_sample = false;  // an instrument alone takes the volume of the playing sample
  bool lone_instrument_revives_note = false;  // an instrument alone replays the note a stopped voice played
  bool sample_pan = false;            // an instrument number sets the sample's pan
  bool instrument_restarts_envelopes = false;  // an instrument number restarts envelopes and fade
  // A note without instrument number does not restart them, unless delayed (a delayed
  // key-off restarts them too).
  bool note_keeps_envelopes = false;
  bool envelope_carry = false;        // envelopes marked to carry go on from the last note's
  bool envelope_off_freezes = false;  // an envelope turned off keeps its last value
  bool note_off_mutes_without_envelope = false;  // a note-off without volume envelope silences
  bool keyoff_fades_with_envelope_only = false;  // a key-off fades only with a volume envelope
  // ... or when it is a Kxx or its row sets the volume again (instrument number, volume, Cxx).
  bool keyoff_row_volume_fades = false;
  bool note_without_sample_cuts = false;  // a note whose sample is missing stops the channel
  bool note_without_sample_ignored = false;  // ... or is ignored when its instrument maps it to none
  bool porta_ignores_empty_sample = false;  // a portamento ignores a number naming an empty sample
  bool porta_takes_new_sample = false;    // a portamento's sample number becomes the channel's
  bool porta_switches_voice = false;      // ... and the sliding voice's, with its instrument
  bool porta_note_never_starts = false;   // a note beside a tone portamento never starts a voice
  bool porta_note_takes_offset = false;   // a sample offset beside a portamento note moves the voice
  // An instrument number beside a portamento note restarts the sliding voice's envelopes and
  // fade-out and takes back its note-off (alone, it restarts the envelopes only).
  bool porta_instrument_restarts_envelopes = false;
  bool default_pan_every_note = false;    // instrument and sample pans apply with every note
  // An instrument's pitch-pan separation moves each note's pan from the channel's; the next
  // pan command sets the note's pan outright.
  bool pitch_pan_separation = false;
  // The panbrello's last offset stays on the rows after it, until a pan command sets the pan;
  // its wave has 256 steps (the speed is steps a tick) and swings depth / 32 of the pan range.
  bool panbrello_holds = false;
  bool surround = false;              // S91 and the surround channel pan play the note out of phase
  bool random_variation = false;      // instruments' random volume and pan
  bool resonant_filters = false;      // instruments and Zxx set a resonant filter
  // OpenMPT's filter outside Impulse Tracker songs: once a macro has set it, it stays on even
  // wide open (cut-off 127, no resonance), and it damps twice as hard (no resonance: a gentle
  // slope from well below the cut-off frequency rather than Impulse Tracker's flat one).
  bool soft_filter = false;
  bool new_note_actions = false;      // instruments' new-note actions and duplicate checks
  bool tremor_keeps_phase = false;    // tremor counts its phases across notes and rows
  // Tremor counts on the ticks after a row's first across rows and notes, restarts with an
  // instrument number, and its silence lasts after the effect until then.
  bool tremor_silence_lasts = false;
  bool retrig_counts_down = false;    // Qxy counts down to the next retrigger, then reloads
  // Rxy's count runs on across notes and rows, the row's first tick included unless a note
  // is there; an instrument number beside a note or alone restarts it.
  bool retrig_count_runs_on = false;
  bool retrig_needs_sounding_note = false;  // Qxy leaves a note that ran out (or was cut) silent
  OffsetPastEnd offset_past_end = OffsetPastEnd::kEnd;

  // --- Rows, loops and timing.
  bool one_pattern_loop = false;      // one loop start and counter for the whole pattern
  bool loop_end_sets_loop_start = false;  // a finished loop starts the next one after it
  bool loop_start_kept_across_orders = false;  // a new order keeps the loop start
  // A loop that went back leaves its start row as the row the next pattern starts on, when
  // the pattern then ends by itself (FastTracker 2 reuses its break row for both).
  bool loop_row_starts_next_pattern = false;
  bool jump_resets_break_row = false; // Bxx resets a break row set earlier on the row
  bool jump_after_loop_back_to_row_0 = false;  // Bxx after a loop going back lands on row 0
  bool loop_back_beats_break = false; // a pattern loop going back outweighs a break after it
  bool loop_back_beats_jump = false;  // ... and a jump after it
  bool jump_before_loop_wins = false; // a jump or break before a pattern loop outweighs it
  bool restart_position = false;      // the order list's end wraps to the restart position
  bool note_cut_stops_voice = false;  // SCx stops the voice instead of zeroing the volume
  bool first_pattern_delay_wins = false;  // the row's first SEx counts, even SE0
  bool last_pattern_delay_wins = false;   // the row's last EEx counts, even EE0
  // A break or jump on a delayed row lands one row past its target: ProTracker takes the jump
  // after the row's first pass, then steps on by a row when the delay runs out.
  bool delay_moves_jump_row = false;
  // Every pass of a delayed row starts as the row did: the fine slides act again and the
  // retrigger and cut commands count their ticks from the pass's start (ProTracker).
  bool delay_pass_restarts_row = false;
  bool extra_ticks_every_pass = false;    // S6x ticks repeat in every pass of a delayed row
  bool last_fine_delay_wins = false;      // the row's last S6x / X6x counts, not their sum
  bool delayed_note_every_pass = false;   // a delayed note plays in every pass of a delayed row
  bool delayed_note_again = false;        // ... its note and instrument, in the later passes
  bool note_delay_0_is_1 = false;         // SD0 delays the note by one tick
  bool vol_column_ignores_note_delay = false;  // the volume column slides on, a note delay or not
  bool effects_restart_each_pass = false; // the effect column starts anew in every pass
  bool s00_repeats_last_s = false;        // S00 repeats the channel's last S command
  bool late_delay_takes_instrument = false;  // a note delayed past the row keeps its instrument
  bool speed_byte_sets_tempo = false;     // Axx is speed and tempo in one byte
  bool vblank_timing = false;             // Fxx from 0x20 sets the speed too (no BPM tempo)
  bool tempo_from_next_tick = false;      // a new tempo times the ticks after the row's first
  // A song that plays over 10 minutes with Fxx from 0x20 as BPM tempo, and shorter with them
  // as speeds, was written for a player with the Amiga's vertical-blank timing.
  bool vblank_when_long = false;
  bool st2_tick_timing = false;           // ticks counted by the 23,863 Hz mixer's divider
  bool speed_tempo_reset_each_other = false;  // a row setting only one puts the other back

  // --- Volume and mixing.
  bool layered_volumes = false;       // channel, sample and instrument global volumes apply
  bool envelope_end_fades = false;    // a volume envelope run to its end starts the fade-out
  // Envelopes hold on the sustain point and loop back on reaching the loop end point (a
  // one-point loop does not hold; a loop may end before the sustain point).
  bool envelope_loop_on_reaching_end = false;
  bool fading_sample_plays_on = false;  // without instruments a fade leaves the note sounding
  bool glide_over_tick = false;       // a volume slide's steps glide over the whole tick
  bool glide_slides = false;          // a slide's step glides over the tick (2,048 frames at most)
  bool glide_envelopes = false;       // so does a volume envelope's step after the note's first tick
  bool ping_pong_turns_early = false; // a ping-pong loop turns one frame before its end
  // FastTracker 2 moves a sounding note's volume and pan to each tick's new level over 5 ms
  // (220 frames), up and down, where other trackers' short ramps only keep it from clicking.
  bool ft2_volume_ramps = false;
  // How a voice's pan splits its level between the two sides.
  PanLaw pan_law = PanLaw::kLinear;
  // ModPlug Tracker 1.16's mixer: the song's level falls as its channel count grows.
  bool level_by_channel_count = false;
};

// Impulse Tracker's MIDI macros: text of hex digits and variable letters, 32 characters at most.
// Zxx below 0x80 runs the channel's selected parametered macro (SFx) with z = xx, Z80..ZFF
// the fixed macros. Internal messages F0 F0 cc vv steer the resonant filter.
struct MidiMacros {
  std::string global[9];   // start, stop, tick, note on, note off, volume, pan, bank, program
  std::string param[16];   // SF0..SFF
  std::string fixed[128];  // Z80..ZFF
};

// Each tracker family's behaviour set; the loaders start from one and adjust it per file.
Behaviour ModBehaviour();
Behaviour S3mBehaviour();
Behaviour XmBehaviour();
Behaviour ItBehaviour();

struct Song {
  Format format = Format::kNone;
  // The file's own format when the sequencer replays it with the rules of a related one
  // (`format`): STM as S3M, MTM/669/OKT/WOW as MOD, IMF as IT. kNone = same as `format`.
  Format file_format = Format::kNone;
  std::string title;
  int channels = 0;
  std::vector<uint16_t> orders;  // pattern numbers; 0xFFFF = end, 0xFFFE = skip marker
  int restart = 0;
  std::vector<Pattern> patterns;
  std::vector<Sample> samples;          // index 0 = sample 1
  std::vector<Instrument> instruments;  // empty when the format has only samples
  int initial_speed = 6;
  int initial_tempo = 125;  // BPM; STM: the tracker's own tempo byte (speed and slowdown)
  int global_volume = 128;  // 0..128
  int mix_volume = 48;      // mixing level: IT/S3M mixing volume, OpenMPT's sample pre-amp
  int chan_pan[64] = {};    // 0..256
  int chan_vol[64] = {};    // 0..64
  bool chan_mute[64] = {};
  bool chan_surround[64] = {};

  // The file's own settings.
  bool linear_slides = false;   // XM/IT frequency model
  bool use_instruments = false; // XM always, IT when the flag is set
  bool stereo = true;
  int pan_separation = 128;     // IT 0..128

  // How the song is replayed: the loader starts from its tracker family's set and adjusts it
  // from the file's header; the sequencer and mixer read nothing else about the format.
  Behaviour play;
  MidiMacros macros;  // empty for formats without Zxx

  // Sanity limits any loader stays inside.
  static constexpr int kMaxChannels = 64;
  static constexpr int kMaxRows = 1024;
  static constexpr size_t kMaxSampleFrames = 1u << 24;
};

// Formats by name: "MOD", "S3M", ... (extension order of the plug-in record).
const char* FormatName(Format f);

}  // namespace inmod
