// Internals shared by the player's parts: voices and channels, the tables' sizes and the
// functions one part offers the others. Not for use outside the engine.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>

#include "plugins/in_mod/engine/player.h"
#include "plugins/in_mod/engine/song.h"

namespace inmod {

constexpr double kPi = 3.14159265358979323846;
constexpr int kMaxVoices = 256;
constexpr int kTaps = 8;
constexpr int kPhaseBits = 10;
constexpr int kPhases = 1 << kPhaseBits;
constexpr int kTables = 4;
constexpr int kMixChunk = 1024;           // frames mixed per pass
constexpr int kRampUp = 16, kRampDown = 42;  // frames: short enough to keep attacks, long enough not to click
constexpr int kFt2Ramp = 220;                // frames: FastTracker 2's 5 ms
constexpr int kMaxGlide = 2048;  // frames a volume slide's step glides over at most
constexpr int64_t kOne = int64_t(1) << 32;
constexpr int64_t kMaxLengthFrames = int64_t(kRate) * 60 * 90;  // length search gives up after 90 min
constexpr double kAmigaClock = 14317456.0;  // Hz * period in quarter Amiga periods
constexpr double kPalClock = 3546895.0 * 4;  // the PAL Amiga's Paula clock, in the same units

struct Voice {
  bool active = false;
  bool foreground = false;
  int channel = -1;
  const Sample* smp = nullptr;
  const Instrument* ins = nullptr;
  // ProTracker: the sample that takes over when this one reaches its loop end (null: none).
  const Sample* swap = nullptr;
  int note = 0;
  int written_note = 0;  // the note as the pattern gave it, before the instrument's map
  int64_t pos = 0, step = 0;
  bool backwards = false;
  bool looped = false;  // the loop has gone round at least once
  bool key_off = false, fading = false;
  int fade = 65536;
  int env_pos[3] = {0, 0, 0};  // volume, pan, pitch
  bool env_on[3] = {true, true, true};
  int env_val[3] = {64, 0, 0};  // each envelope's last value
  int autovib_pos = 0, autovib_ticks = 0;
  // Set by the owning channel each tick while foreground; kept when in the background.
  float base_vol = 0;  // 0..1
  int base_pan = 128;  // 0..256
  double base_freq = 0;
  int cutoff = 127, resonance = 0;
  bool high_pass = false;
  bool filter_set = false;  // a macro has set the filter (it stays on with a soft filter)
  // Mixer state.
  float cur_l = 0, cur_r = 0, tgt_l = 0, tgt_r = 0, d_l = 0, d_r = 0;
  int ramp = 0;
  bool stop_after_ramp = false;
  bool glide = false;  // the next volume or pan change glides over the tick (a slide moved it)
  bool env_glide = false;  // the volume envelope moved it, past the note's first tick
  bool surround = false;  // centred, the right side's phase turned over
  bool filter = false, filter_hp = false;
  float fa = 1, fb = 0, fc = 0, y1 = 0, y2 = 0;
  float y1r = 0, y2r = 0;  // the filter's state for a stereo sample's right channel
  float amp = 0;  // final volume, for choosing a voice to steal
};

struct Channel {
  int voice = -1;
  int instr = 0;  // 1-based
  const Sample* smp = nullptr;
  const Instrument* ins = nullptr;
  int note = 0;
  int pattern_note = 0;  // the last note as written, before the instrument's note map
  bool stopped = false;  // a cut, its volume envelope or its fade-out stopped the channel's note
  int period = 0, target = 0, porta_speed = 0;
  bool porta_up = false;  // FT2: direction fixed when the target note is set
  double base = 8363, ref = 0;  // linear frequency model: base Hz at period `ref`
  int volume = 64, pan = 128, chan_vol = 64;
  int finetune = 0;  // MOD/XM finetune override from E5x, -1000 = none
  bool ft_override = false;
  Cell cell;
  int note_delay = -1, cut_tick = -1, keyoff_tick = -1;
  int note_again = -1;  // Impulse Tracker: tick of a delayed note in the row's repetitions
  int vib_speed = 0, vib_depth = 0, vib_pos = 0, vib_wave = 0;
  int trem_speed = 0, trem_depth = 0, trem_pos = 0, trem_wave = 0;
  int pbr_speed = 0, pbr_depth = 0, pbr_pos = 0, pbr_wave = 0;
  int period_offset = 0, pan_offset = 0, arp = 0;
  int vol_offset = 0;  // tremolo, in 1/32 volume steps
  bool slid = false;  // a volume, channel-volume or pan slide or the tremolo moved it on this tick
  float vol_swing = 1.0f;  // Impulse Tracker instrument's random volume, drawn per note
  int pan_swing = 0;       // and random pan
  int pitch_pan = 0;       // the note's pitch-pan offset, dropped by the next pan command
  bool fine_vib = false;
  uint8_t mem_up = 0, mem_down = 0, mem_tone = 0, mem_vol = 0, mem_offset = 0, mem_fine_up = 0,
          mem_fine_down = 0, mem_xfine_up = 0, mem_xfine_down = 0, mem_ev_up = 0, mem_ev_down = 0,
          mem_arp = 0, mem_retrig = 0, mem_tremor = 0, mem_pan = 0, mem_gvol = 0, mem_cvol = 0,
          mem_tempo = 0, mem_s = 0, mem_vc_slide = 0;
  int offset_hi = 0;
  int retrig_count = 0, tremor_count = 0;
  bool tremor_mute = false;
  bool tremor_on = false;  // Impulse Tracker: the phase tremor_count is counting down
  bool faded_out = false;  // the channel's note faded out to silence
  int loop_row = 0, loop_count = 0;
  int nna = -1;  // S7x override, -1 none
  int cutoff = 127, resonance = 0;
  bool high_pass = false;  // the filter's mode, set by a macro
  bool filter_set = false;  // a macro has set the filter
  int macro = 0;           // the parametered macro Z00..Z7F runs (SFx)
  int last_note = 0;       // the last note the channel triggered (macro letter n)
  int last_offset = 0;     // the last Oxx parameter, with or without a note (macro letter o)
  bool surround = false;
};

// Pitch (pitch.cpp).
// Waveforms for vibrato, tremolo and panbrello: 64 steps, -255..255.
int Wave(int type, int pos, uint32_t* rng);
// Impulse Tracker's own waveforms, 64 steps of -64..64.
int ItWave(int type, int pos, uint32_t* rng);
int SlideHz(int hz, int units);
inline bool PitchIsHz(const Song& s) { return s.play.linear_in_hz && s.linear_slides; }
inline bool LinearPeriods(const Song& s) { return s.play.linear_period_table && s.linear_slides; }
int NoteToPeriod(const Song& s, Channel& ch, int note);
double PeriodToFreq(const Song& s, const Channel& ch, int period);
int EnvValue(const Envelope& e, int pos);
bool EnvStep(const Envelope& e, int* pos, bool key_off, bool loop_on_reaching_end = false);

// Voices (voices.cpp).
void FadeOutVoice(Voice& v);
// OpenMPT's S9E / S9F: play the voice's sample forwards or backwards from where it is; a
// voice still at its start plays backwards from the sample's end.
void SetDirection(Voice& v, bool backwards);
void KeyOff(const Song& s, Voice& v);
int StartVoice(const Song& s, Channel* channels, Voice* voices, int c, int note);

// Timing (sequencer.cpp).
int64_t St2TickFrames(int tempo, int rate);

// Mixer (mixer.cpp): builds the resampling tables ahead of the first render.
void PrepareMixer();

// The effect column, the volume column and notes of one row or tick, over the player's
// channels and voices (slides.cpp, notes.cpp, effects.cpp, effects_column.cpp).
struct Sequencer {
  Player& p;
  const Song& s;
  explicit Sequencer(Player& pl) : p(pl), s(pl.song_) {}

  Voice* Fg(Channel& ch) {
    if (ch.voice < 0) return nullptr;
    Voice& v = p.voices_[ch.voice];
    return v.active && v.foreground ? &v : nullptr;
  }
  // Composer 669's pitch is a frequency, never below 112 Hz; as the period of the MOD model.
  static int Period669(double hz) { return static_cast<int>(std::lround(kPalClock / std::max(112.0, hz))); }

  void SetPeriodClamped(Channel& ch, int period);
  void Porta(Channel& ch, int amount);
  void VolSlideS3m(Channel& ch, int prm, int* vol, int maxv, bool first);
  void VolSlide(Channel& ch, uint8_t prm, bool first);
  void TonePorta(Channel& ch, bool first);
  void Vibrato(Channel& ch, bool first, bool fine);
  void Tremolo(Channel& ch, bool first);
  // `sample_only`: the multi-retrigger's, which FastTracker 2 lets keep the note's envelopes.
  void Retrigger(Channel& ch, int c, bool sample_only = false);
  void RetrigVolume(Channel& ch, int x);
  void DoNote(int c);
  void NoteAgain(int c);
  void EffectAgain(int c);
  void VolumeColumn(int c, bool first);
  void Extended(int c, int sub, int x, bool first);
  void PatternLoop(Channel& chan, int x);
  void S3mExtended(int c, int sub, int x, bool first);
  void Extended2(int c, uint8_t prm, bool first);
  void Effect(int c, bool first);
  // MIDI macros (macros.cpp): Zxx / \xx with parameter `prm` on the row's tick.
  void Macro(int c, uint8_t prm, bool smooth, bool first);
};

}  // namespace inmod
