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
  kFxMidi,            // Z (IT): filter cut-off and resonance macros
  kFxExtended,        // Exy (MOD/XM) and Sxy (S3M/IT): high nibble is the sub-command, MOD style
  kFxS3mExtended,     // Sxy with S3M/IT sub-command numbering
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
  std::vector<int16_t> data;  // mono, 16-bit scale whatever the stored depth
  bool stereo_source = false;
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
};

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
  int mix_volume = 48;      // IT/S3M mixing volume
  int chan_pan[64] = {};    // 0..256
  int chan_vol[64] = {};    // 0..64
  bool chan_mute[64] = {};
  bool chan_surround[64] = {};

  // Behaviour switches.
  bool linear_slides = false;   // XM/IT frequency model
  bool amiga_limits = false;    // MOD, S3M flag: period range 113..856
  // MOD: a sample number without a note sets the volume from the new sample at once and is
  // the sample of the channel's next note.
  bool lone_sample_number = false;
  // ProTracker (M.K.): a sample number without a note reaches a sounding note only when it
  // runs into its loop end (or, unlooped, its end): Paula then restarts from the new sample's
  // loop, and a new sample without a loop silences the channel.
  bool sample_swap_at_loop_end = false;
  bool it_old_effects = false;  // IT "old effects"
  bool it_compat_gxx = false;   // IT "compatible Gxx"
  bool fast_slides = false;     // S3M: volume slides on tick 0
  bool use_instruments = false; // XM always, IT when the flag is set
  bool stereo = true;
  int pan_separation = 128;     // IT 0..128

  // Sanity limits any loader stays inside.
  static constexpr int kMaxChannels = 64;
  static constexpr int kMaxRows = 1024;
  static constexpr size_t kMaxSampleFrames = 1u << 24;
};

// Formats by name: "MOD", "S3M", ... (extension order of the plug-in record).
const char* FormatName(Format f);

}  // namespace inmod
