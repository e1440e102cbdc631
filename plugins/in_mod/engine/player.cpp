// Sequencer (rows, ticks, effects per format) and mixer (8-tap windowed-sinc polyphase
// resampling, volume ramps, loops) of the song player.
#include "plugins/in_mod/engine/player.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstring>

#include "plugins/in_mod/engine/loader.h"

namespace inmod {
namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kMaxVoices = 256;
constexpr int kTaps = 8;
constexpr int kPhaseBits = 10;
constexpr int kPhases = 1 << kPhaseBits;
constexpr int kTables = 4;
constexpr int kMixChunk = 1024;           // frames mixed per pass
constexpr int kRampUp = 16, kRampDown = 42;  // frames: short enough to keep attacks, long enough not to click
constexpr int kMaxGlide = 2048;  // frames a volume slide's step glides over at most
constexpr int64_t kOne = int64_t(1) << 32;
constexpr int64_t kMaxLengthFrames = int64_t(kRate) * 60 * 90;  // length search gives up after 90 min

// Polyphase windowed-sinc tables, one per cut-off: the mixer picks the table by the playback
// step so that samples played faster than the output rate are low-passed before decimation.
struct SincTables {
  float coef[kTables][kPhases][kTaps];
  SincTables() {
    const double cutoffs[kTables] = {0.97, 0.72, 0.50, 0.33};
    for (int t = 0; t < kTables; ++t) {
      for (int ph = 0; ph < kPhases; ++ph) {
        double frac = static_cast<double>(ph) / kPhases;
        double sum = 0, h[kTaps];
        for (int k = 0; k < kTaps; ++k) {
          double x = (k - 3) - frac;
          double fc = cutoffs[t];
          double s = x == 0 ? 1.0 : std::sin(kPi * fc * x) / (kPi * fc * x);
          double w = x / 4.0;  // Blackman window over -4..4
          double win = std::fabs(w) >= 1 ? 0 : 0.42 + 0.5 * std::cos(kPi * w) + 0.08 * std::cos(2 * kPi * w);
          h[k] = fc * s * win;
          sum += h[k];
        }
        for (int k = 0; k < kTaps; ++k) coef[t][ph][k] = static_cast<float>(h[k] / sum);
      }
    }
  }
};

const SincTables& Sinc() {
  static const SincTables tables;  // built once; a plain static, not thread-local
  return tables;
}

// Waveforms for vibrato, tremolo and panbrello: 64 steps, -255..255.
int Wave(int type, int pos, uint32_t* rng) {
  pos &= 63;
  switch (type & 3) {
    case 0: return static_cast<int>(std::lround(255.0 * std::sin(pos * kPi / 32)));
    case 1: return 255 - pos * 8;  // ramp down
    case 2: return pos < 32 ? 255 : -255;
    default:
      *rng = *rng * 1103515245u + 12345u;
      return static_cast<int>((*rng >> 16) % 511) - 255;
  }
}

// Impulse Tracker's own waveforms, 64 steps of -64..64: its square wave is 64 then 0 (it
// never goes below the note's pitch or volume) and its ramp falls by 2 a step from 64.
int ItWave(int type, int pos, uint32_t* rng) {
  pos &= 63;
  switch (type & 3) {
    case 0: return static_cast<int>(std::lround(64.0 * std::sin(pos * kPi / 32)));
    case 1: return 64 - pos * 2;
    case 2: return pos < 32 ? 64 : 0;
    default: return Wave(3, pos, rng) / 4;
  }
}

}  // namespace

struct Voice {
  bool active = false;
  bool foreground = false;
  int channel = -1;
  const Sample* smp = nullptr;
  const Instrument* ins = nullptr;
  // ProTracker: the sample that takes over when this one reaches its loop end (null: none).
  const Sample* swap = nullptr;
  int note = 0;
  int64_t pos = 0, step = 0;
  bool backwards = false;
  bool key_off = false, fading = false;
  int fade = 65536;
  int env_pos[3] = {0, 0, 0};  // volume, pan, pitch
  bool env_on[3] = {true, true, true};
  int autovib_pos = 0, autovib_ticks = 0;
  // Set by the owning channel each tick while foreground; kept when in the background.
  float base_vol = 0;  // 0..1
  int base_pan = 128;  // 0..256
  double base_freq = 0;
  int cutoff = 127, resonance = 0;
  // Mixer state.
  float cur_l = 0, cur_r = 0, tgt_l = 0, tgt_r = 0, d_l = 0, d_r = 0;
  int ramp = 0;
  bool stop_after_ramp = false;
  bool glide = false;  // the next volume or pan change glides over the tick (a slide moved it)
  bool filter = false;
  float fa = 1, fb = 0, fc = 0, y1 = 0, y2 = 0;
  float amp = 0;  // final volume, for choosing a voice to steal
};

struct Channel {
  int voice = -1;
  int instr = 0;  // 1-based
  const Sample* smp = nullptr;
  const Instrument* ins = nullptr;
  int note = 0;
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
  bool fine_vib = false;
  uint8_t mem_up = 0, mem_down = 0, mem_tone = 0, mem_vol = 0, mem_offset = 0, mem_fine_up = 0,
          mem_fine_down = 0, mem_xfine_up = 0, mem_xfine_down = 0, mem_ev_up = 0, mem_ev_down = 0,
          mem_arp = 0, mem_retrig = 0, mem_tremor = 0, mem_pan = 0, mem_gvol = 0, mem_cvol = 0,
          mem_tempo = 0, mem_s = 0, mem_vc_slide = 0;
  int offset_hi = 0;
  int retrig_count = 0, tremor_count = 0;
  bool tremor_mute = false;
  bool tremor_on = false;  // Impulse Tracker: the phase tremor_count is counting down
  int loop_row = 0, loop_count = 0;
  int nna = -1;  // S7x override, -1 none
  int cutoff = 127, resonance = 0;
  bool surround = false;
};

namespace {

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
constexpr double kAmigaClock = 14317456.0;  // Hz * period in quarter Amiga periods
constexpr double kPalClock = 3546895.0 * 4;  // the PAL Amiga's Paula clock, in the same units

}  // namespace

Player::Player()
    : channels_(new Channel[Song::kMaxChannels]),
      voices_(new Voice[kMaxVoices]),
      mixbuf_(kMixChunk * 2) {
  Sinc();
}
Player::~Player() = default;

void Player::Clear() {
  song_ = Song();
  length_ms_ = 0;
  visited_.clear();
  loop_states_.clear();
  ResetState();
  ended_ = true;
}

bool Player::LoadFile(const char* path) {
  Clear();
  std::FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  std::vector<uint8_t> bytes;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) {
    bytes.insert(bytes.end(), buf, buf + n);
    if (bytes.size() > (size_t(256) << 20)) { bytes.clear(); break; }  // no module is this big
  }
  std::fclose(f);
  return Load(bytes.data(), bytes.size());
}

bool Player::Load(const uint8_t* data, size_t size) {
  Clear();
  if (!LoadModule(data, size, &song_)) {
    song_ = Song();
    return false;
  }
  int max_rows = 1;
  for (auto& p : song_.patterns) max_rows = std::max(max_rows, p.rows);
  rows_per_order_stride_ = max_rows;
  visited_.assign(song_.orders.size() * static_cast<size_t>(max_rows), 0);
  size_t slots = 256;
  while (slots < 2 * visited_.size() && slots < (size_t(1) << 16)) slots *= 2;
  loop_states_.assign(slots, 0);
  length_ms_ = ComputeLength();
  Rewind();
  return true;
}

void Player::ResetState() {
  order_ = row_ = tick_ = 0;
  speed_ = song_.initial_speed > 0 ? song_.initial_speed : 6;
  tempo_ = song_.initial_tempo > 0 ? song_.initial_tempo : 125;
  pattern_delay_ = extra_ticks_ = fine_delay_left_ = 0;
  next_order_ = next_row_ = -1;
  row_done_ = false;
  loop_back_ = false;
  global_volume_ = song_.global_volume;
  frames_left_in_tick_ = 0;
  tick_frac_ = 0;
  played_frames_ = 0;
  rng_ = 1;
  tail_l_ = tail_r_ = 0;
  std::fill(visited_.begin(), visited_.end(), 0);
  ForgetLoopStates();
  for (int c = 0; c < Song::kMaxChannels; ++c) {
    channels_[c] = Channel();
    channels_[c].pan = song_.chan_pan[c];
    channels_[c].chan_vol = song_.chan_vol[c];
    channels_[c].surround = song_.chan_surround[c];
  }
  for (int v = 0; v < kMaxVoices; ++v) voices_[v] = Voice();
}

void Player::Rewind() {
  ResetState();
  repeats_left_ = repeat_count_;
  ended_ = !HasSong();
  tick_ = -1;  // the first Tick() starts row 0
  // Skip leading separator entries.
  while (order_ < static_cast<int>(song_.orders.size()) && song_.orders[order_] == 0xFFFE) ++order_;
  if (order_ >= static_cast<int>(song_.orders.size()) || song_.orders[order_] == 0xFFFF) ended_ = true;
}

int Player::ComputeLength() {
  int saved = repeat_count_;
  repeat_count_ = 0;
  Rewind();
  mixing_ = false;
  while (!ended_ && played_frames_ < kMaxLengthFrames) {
    Tick();
    played_frames_ += frames_left_in_tick_;
    frames_left_in_tick_ = 0;
  }
  mixing_ = true;
  int ms = static_cast<int>(played_frames_ * 1000 / kRate);
  repeat_count_ = saved;
  return ms;
}

// ---------------------------------------------------------------------------------------------
// Pitch.

namespace {

double AmigaFreq(int period) { return period > 0 ? kAmigaClock / period : 0; }

// Impulse Tracker with linear slides keeps a channel's pitch as a whole frequency in Hz and
// slides it by multiplying with 16.16 factors of 2^(units/768), rounding every step; the
// rounding of factor and product adds up over long slides, so the same is done here.
// `units` > 0 raises.
int SlideHz(int hz, int units) {
  if (units == 0) return hz;
  int64_t factor = std::llround(65536.0 * std::exp2(units / 768.0));
  int64_t f = (int64_t(hz) * factor + 32768) >> 16;
  return static_cast<int>(std::clamp<int64_t>(f, 1, int64_t(1) << 24));
}

}  // namespace

static bool PitchIsHz(const Song& s) { return s.play.linear_in_hz && s.linear_slides; }
static bool LinearPeriods(const Song& s) { return s.play.linear_period_table && s.linear_slides; }

// Period of `note` (1..120) on the channel's current sample, in the format's model; also sets
// the channel's linear base frequency.
static int NoteToPeriod(const Song& s, Channel& ch, int note) {
  const Sample* smp = ch.smp;
  int c5 = smp ? smp->c5speed : 8363;
  if (c5 <= 0) c5 = 8363;
  if (s.play.relnote_finetune) {
    int rel = smp ? smp->rel_note : 0;
    int ft = ch.ft_override ? ch.finetune : (smp ? smp->finetune : 0);
    // FastTracker 2 tunes in sixteenths of a semitone: the finetune's low three bits are
    // dropped (rounding towards minus infinity).
    ft &= ~7;
    if (s.linear_slides) {
      ch.base = 8363; ch.ref = 4608;
      return 7680 - (note - 1 + rel) * 64 - ft / 2;
    }
    double f = 8363.0 * std::exp2((note - 49 + rel + ft / 128.0) / 12.0);
    return static_cast<int>(std::lround(kAmigaClock / f));
  }
  if (s.play.middle_c_61) {
    double f = c5 * std::exp2((note - 61) / 12.0);
    if (s.linear_slides) return std::max(1, static_cast<int>(f));
    return std::max(1, static_cast<int>(std::lround(kAmigaClock / f)));
  }
  if (s.play.finetune_sets_c5 && ch.ft_override) {
    c5 = static_cast<int>(std::lround(8363.0 * std::exp2(ch.finetune / 96.0)));
  }
  double f = c5 * std::exp2((note - 49) / 12.0);
  // Composer 669 plays its notes at the exact rates, not at whole Amiga periods.
  if (s.play.exact_note_rates) return std::max(1, static_cast<int>(std::lround(kPalClock / f)));
  double period = kAmigaClock / f;
  if (s.play.whole_amiga_periods) period = std::round(period / 4) * 4;  // whole Amiga periods, as the hardware
  return std::max(1, static_cast<int>(std::lround(period)));
}

static double PeriodToFreq(const Song& s, const Channel& ch, int period) {
  if (PitchIsHz(s)) return period;
  if (LinearPeriods(s)) return ch.base * std::exp2((ch.ref - period) / 768.0);
  if (s.play.pal_clock) return period > 0 ? kPalClock / period : 0;  // ProTracker: the PAL Amiga's clock
  return AmigaFreq(period);
}

// ---------------------------------------------------------------------------------------------
// Voices.

namespace {

void FadeOutVoice(Voice& v) {
  v.foreground = false;
  v.tgt_l = v.tgt_r = 0;
  v.ramp = kRampDown;
  v.d_l = -v.cur_l / kRampDown;
  v.d_r = -v.cur_r / kRampDown;
  v.stop_after_ramp = true;
}

void KeyOff(const Song& s, Voice& v) {
  v.key_off = true;
  if (!v.ins) return;
  if (s.play.keyoff_fades_with_envelope_only) {
    if (v.ins->vol_env.enabled) v.fading = true;
  } else if (!v.ins->vol_env.enabled || v.ins->vol_env.loop) {
    v.fading = true;
  }
}

int EnvValue(const Envelope& e, int pos) {
  const auto& p = e.points;
  if (p.empty()) return 0;
  if (pos <= p[0].tick) return p[0].value;
  for (size_t i = 1; i < p.size(); ++i) {
    if (pos <= p[i].tick) {
      int t0 = p[i - 1].tick, t1 = p[i].tick;
      if (t1 <= t0) return p[i].value;
      return p[i - 1].value + (p[i].value - p[i - 1].value) * (pos - t0) / (t1 - t0);
    }
  }
  return p.back().value;
}

// Advances an envelope by one tick; returns true when it ran past its last point.
bool EnvStep(const Envelope& e, int* pos, bool key_off) {
  const auto& p = e.points;
  if (p.empty()) return true;
  int n = static_cast<int>(p.size());
  ++*pos;
  if (e.sustain && !key_off && e.sus_end < n && e.sus_start < n) {
    if (*pos > p[e.sus_end].tick) *pos = p[e.sus_start].tick;
    return false;
  }
  if (e.loop && e.loop_end < n && e.loop_start < n) {
    if (*pos > p[e.loop_end].tick) *pos = p[e.loop_start].tick;
    return false;
  }
  return *pos > p.back().tick;
}

}  // namespace

// Starts `note` on channel `c` with the channel's sample and instrument; handles the old
// voice by the new-note action.
static int StartVoice(const Song& s, Channel* channels, Voice* voices, int c, int note) {
  Channel& ch = channels[c];
  if (ch.voice >= 0) {
    Voice& old = voices[ch.voice];
    if (old.active && old.foreground) {
      int nna = ch.nna >= 0 ? ch.nna : (old.ins && s.use_instruments && s.play.new_note_actions ? old.ins->nna : 0);
      if (!s.play.new_note_actions) nna = 0;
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
      bool dup = (ch.ins->dct == 1 && v.note == note) || (ch.ins->dct == 2 && v.smp == ch.smp) ||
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
  if (v.ins) {
    v.env_on[0] = v.ins->vol_env.enabled;
    v.env_on[1] = v.ins->pan_env.enabled;
    v.env_on[2] = v.ins->pitch_env.enabled;
  }
  ch.voice = pick;
  return pick;
}

// ---------------------------------------------------------------------------------------------
// Sequencer.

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

  void SetPeriodClamped(Channel& ch, int period) {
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

  void Porta(Channel& ch, int amount) {  // amount > 0 raises pitch, in 1/64 semitones
    if (PitchIsHz(s)) { ch.period = SlideHz(ch.period, amount); return; }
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

  void VolSlideS3m(Channel& ch, int prm, int* vol, int maxv, bool first) {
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

  void VolSlide(Channel& ch, uint8_t prm, bool first) {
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

  void TonePorta(Channel& ch, bool first) {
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

  void Vibrato(Channel& ch, bool first, bool fine) {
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

  void Tremolo(Channel& ch, bool first) {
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
    ch.vol_offset = Wave(ch.trem_wave, ch.trem_pos, &p.rng_) * ch.trem_depth / 64 * 32;
    if (!first) ch.trem_pos = (ch.trem_pos + ch.trem_speed) & 63;
  }

  // A retrigger starts the note afresh on a new voice (envelopes and fade-out too), the old one
  // ramping out, exactly as a note in the pattern would: the two then sound alike.
  void Retrigger(Channel& ch, int c) {
    if (!ch.smp || !ch.note) return;
    // ProTracker restarts the sample that sounds, even when a sample number alone has named
    // another one since the note; that swap is then dropped.
    const Sample* keep = ch.smp;
    if (s.play.sample_swap_at_loop_end)
      if (Voice* v = Fg(ch)) ch.smp = v->smp;
    int vi = StartVoice(s, p.channels_.get(), p.voices_.get(), c, ch.note);
    p.voices_[vi].pos = 0;
    ch.smp = keep;
  }

  void RetrigVolume(Channel& ch, int x) {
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
  void DoNote(int c) {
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
    if (note >= 1 && note <= 120 && s.use_instruments && new_ins) {
      int si = new_ins->note_sample[note - 1];
      if (s.play.instrument_note_map) play_note = new_ins->note_map[note - 1] + 1;
      new_smp = si >= 1 && si <= static_cast<int>(s.samples.size()) ? &s.samples[si - 1] : nullptr;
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
          if (note != kNoteOff) {
            v->env_pos[0] = v->env_pos[1] = 0;
            v->fade = 65536; v->fading = false; v->key_off = false;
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
    if (note == kNoteOff) {
      if (Voice* v = Fg(ch)) {
        KeyOff(s, *v);
        if (s.play.note_off_mutes_without_envelope && !(v->ins && v->ins->vol_env.enabled)) ch.volume = 0;
      }
      if (!Fg(ch) && s.play.note_off_mutes_without_envelope) ch.volume = 0;
      return;
    }
    if (note == kNoteCut) {
      if (Voice* v = Fg(ch)) FadeOutVoice(*v);
      return;
    }
    if (note == kNoteFade) {
      if (Voice* v = Fg(ch)) v->fading = true;
      return;
    }
    if (note < 1 || note > 120) {
      if (instr && s.use_instruments) ch.ins = new_ins;
      return;
    }
    if (!new_smp) {
      if (s.play.note_without_sample_cuts) {
        if (Voice* v = Fg(ch)) FadeOutVoice(*v);
        ch.ins = new_ins;
        ch.smp = nullptr;
      }
      return;
    }
    Voice* fg = Fg(ch);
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
      if (s.play.porta_switches_voice && new_smp != keep) {
        fg->smp = new_smp;
        ch.base = tmp.base;
        ch.ref = tmp.ref;
      }
      ch.note = play_note;
      if (s.use_instruments) {
        ch.ins = new_ins;
        if (s.play.porta_switches_voice) fg->ins = new_ins;  // the sliding voice takes the new instrument's actions
      }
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
    ch.retrig_count = 0;
    if (!s.play.tremor_keeps_phase) ch.tremor_count = 0;
    int vi = StartVoice(s, p.channels_.get(), p.voices_.get(), c, play_note);
    Voice& v = p.voices_[vi];
    if (s.play.default_pan_every_note) {
      // Impulse Tracker applies default panning with every note, instrument number or not;
      // the sample's setting wins over the instrument's.
      if (ch.ins && s.use_instruments && ch.ins->default_pan >= 0) ch.pan = ch.ins->default_pan;
      if (ch.smp->pan >= 0) ch.pan = ch.smp->pan;
    }
    // An Impulse Tracker instrument may vary each note's volume by up to the given percentage
    // either way (never above full) and its pan by up to the given amount either way.
    ch.vol_swing = 1.0f;
    ch.pan_swing = 0;
    if (s.play.random_variation && ch.ins && s.use_instruments) {
      if (ch.ins->random_vol)
        ch.vol_swing = 1.0f + std::min(ch.ins->random_vol, 100) / 100.0f * Wave(3, 0, &p.rng_) / 255.0f;
      if (ch.ins->random_pan) ch.pan_swing = std::min(ch.ins->random_pan, 64) * 4 * Wave(3, 0, &p.rng_) / 255;
    }
    if (s.play.resonant_filters && ch.ins && ch.ins->filter_cutoff >= 0) ch.cutoff = ch.ins->filter_cutoff;
    if (s.play.resonant_filters && ch.ins && ch.ins->filter_resonance >= 0) ch.resonance = ch.ins->filter_resonance;
    v.cutoff = ch.cutoff;
    v.resonance = ch.resonance;
    // Sample offset.
    if (cell.fx == kFxOffset) {
      uint8_t prm = cell.param ? cell.param : ch.mem_offset;
      if (s.play.offset_memory) ch.mem_offset = prm;
      int64_t off = static_cast<int64_t>(prm) * 256 + static_cast<int64_t>(ch.offset_hi) * 65536;
      uint32_t len = v.smp->Length();
      if (off >= len) {
        switch (s.play.offset_past_end) {
          case OffsetPastEnd::kCut: FadeOutVoice(v); break;
          case OffsetPastEnd::kStart: off = 0; break;
          case OffsetPastEnd::kLoopStartElseEnd: off = v.smp->loop ? v.smp->loop_start : len; break;
          case OffsetPastEnd::kEnd: off = len; break;
        }
      }
      v.pos = off << 32;
    }
  }

  // Impulse Tracker plays a delayed note again on its tick in every repetition of a delayed
  // row (SEx); only the note column is read again, so the instrument's volume and the volume
  // column are not applied once more.
  void NoteAgain(int c) {
    Channel& ch = p.channels_[c];
    const Cell saved = ch.cell;
    ch.cell.instr = 0;
    DoNote(c);
    ch.cell = saved;
  }

  // Impulse Tracker starts every repetition of a delayed row (SEx) like a new row for the
  // effect column: fine slides and pattern loops act again, plain slides and portamentos rest
  // on that tick and the arpeggio starts again from the plain note. Notes are not read again
  // and the volume column rests on that tick.
  void EffectAgain(int c) {
    Channel& ch = p.channels_[c];
    const Cell saved = ch.cell;
    ch.cell.note = kNoteNone;
    ch.cell.instr = 0;
    Effect(c, true);
    ch.cell = saved;
  }

  void VolumeColumn(int c, bool first) {
    Channel& ch = p.channels_[c];
    const Cell& cell = ch.cell;
    int x = cell.volval;
    switch (cell.volcmd) {
      case kVcVolume: if (first) ch.volume = std::min(x, 64); break;
      case kVcPan: if (first) ch.pan = s.play.vol_column_pan_64 ? std::min(x, 64) * 4 : x; break;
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

  void Extended(int c, int sub, int x, bool first) {  // MOD/XM Exy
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
      case 0x8: if (first) ch.pan = x * 17; break;
      case 0x9:
        // Retrigger every x ticks; on the row's first tick only when the cell has no note of
        // its own (E90 thus restarts the sample once).
        if (x ? (p.tick_ % x == 0 && (!first || !ch.cell.note)) : (first && !ch.cell.note))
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
        if (p.tick_ == x) ch.volume = 0;
        break;
      case 0xE:
        if (first && p.pattern_delay_ == 0 && !p.row_done_) p.pattern_delay_ = x;
        break;
      default: break;
    }
  }

  void PatternLoop(Channel& chan, int x) {
    // ScreamTracker keeps one loop start and counter for the whole pattern.
    Channel& ch = s.play.one_pattern_loop ? p.channels_[0] : chan;
    if (x == 0) { ch.loop_row = p.row_; return; }
    if (ch.loop_count == 0) {
      ch.loop_count = x;
    } else if (--ch.loop_count == 0) {
      if (s.play.loop_end_sets_loop_start) ch.loop_row = p.row_ + 1;
      return;
    }
    p.next_order_ = p.order_;
    p.next_row_ = ch.loop_row;
    p.loop_back_ = true;
  }

  void S3mExtended(int c, int sub, int x, bool first) {  // S3M/IT Sxy
    Channel& ch = p.channels_[c];
    switch (sub) {
      case 0x3: if (first) ch.vib_wave = x; break;
      case 0x4: if (first) ch.trem_wave = x; break;
      case 0x5: if (first) ch.pbr_wave = x; break;
      case 0x6: if (first && !p.row_done_) p.extra_ticks_ += x; break;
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
      case 0x8: if (first) ch.pan = x * 17; break;
      case 0x9: if (first && x == 1) ch.surround = true; if (first && x == 0) ch.surround = false; break;
      case 0xA: if (first) ch.offset_hi = x; break;
      case 0xB: if (first) PatternLoop(ch, x); break;
      case 0xC: {
        int t = x ? x : 1;
        if (p.tick_ == t) {
          if (s.play.note_cut_stops_voice) { if (Voice* v = Fg(ch)) FadeOutVoice(*v); }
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

  void Effect(int c, bool first) {
    Channel& ch = p.channels_[c];
    const Cell& cell = ch.cell;
    uint8_t prm = cell.param;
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
        if (first) ch.pan = s.play.pan_effect_half_range ? std::min<int>(prm, 0x80) * 2 : prm;
        break;
      case kFxVolSlide: VolSlide(ch, prm, first); break;
      case kFxJump:
        if (first) {
          // Imago Orpheus: a jump after a pattern loop that went back on this row wins over it.
          if (s.play.jump_after_loop_back_to_row_0 && p.loop_back_) p.next_row_ = 0;
          p.next_order_ = prm;
          // ProTracker and FastTracker 2 also reset the break row: a Dxx in an earlier channel
          // of the same row is overridden, one in a later channel still counts.
          if (p.next_row_ < 0 || s.play.jump_resets_break_row) p.next_row_ = 0;
        }
        break;
      case kFxVolume: if (first) ch.volume = std::min<int>(prm, 64); break;
      case kFxBreak:
        // Imago Orpheus: a pattern loop going back on this row outweighs a break after it.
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
          if (ch.pan != before) ch.slid = true;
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
        if (first && s.play.retrig_note_restarts_count && cell.note) { ch.retrig_count = 0; break; }
        if (!iv) break;
        if (++ch.retrig_count >= iv) {
          ch.retrig_count = 0;
          RetrigVolume(ch, ch.mem_retrig >> 4);
          Retrigger(ch, c);
        }
        break;
      }
      case kFxTremor: {
        if (prm) ch.mem_tremor = prm;
        int on = (ch.mem_tremor >> 4) + 1, off = (ch.mem_tremor & 15) + 1;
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
        ch.pan_offset = Wave(ch.pbr_wave, ch.pbr_pos, &p.rng_) * ch.pbr_depth / 64;
        ch.pbr_pos = (ch.pbr_pos + ch.pbr_speed) & 63;
        break;
      case kFxMidi:
        if (first) {
          if (prm < 0x80) ch.cutoff = prm;
          else if (prm < 0x90) ch.resonance = (prm & 15) * 8;
          if (Voice* v = Fg(ch)) { v->cutoff = ch.cutoff; v->resonance = ch.resonance; }
        }
        break;
      case kFxExtended: Extended(c, x, y, first); break;
      case kFxS3mExtended:
        Extended2(c, prm, first);
        break;
      default: break;
    }
  }

  void Extended2(int c, uint8_t prm, bool first) { S3mExtended(c, prm >> 4, prm & 15, first); }
};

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
    ch.pan_offset = 0;
    if (ch.cell.fx != kFxTremolo) ch.vol_offset = 0;
    if (ch.cell.fx != kFxTremor) {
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
        seq.Effect(c, true);
        continue;
      }
      if (ch.note_delay >= 0 && (t < ch.note_delay || !every_pass)) continue;
      if (t == ch.note_again) seq.NoteAgain(c);
      if (song_.play.effects_restart_each_pass && t == 0) {
        seq.EffectAgain(c);
        continue;
      }
      seq.VolumeColumn(c, false);
      seq.Effect(c, false);
    }
  }
  // Frames in this tick: 2.5 s / tempo, in whole frames (the trackers count whole output
  // samples per tick, so a fractional remainder is dropped rather than carried).
  frames_left_in_tick_ = song_.play.st2_tick_timing ? St2TickFrames(tempo_, kRate)
                                      : int64_t(kRate) * 5 / (int64_t(2) * tempo_);
  if (mixing_) UpdateVoices();
}

int Player::PassTicks() const { return song_.play.extra_ticks_every_pass ? speed_ + extra_ticks_ : speed_; }

void Player::ForgetLoopStates() {
  std::fill(loop_states_.begin(), loop_states_.end(), 0);
  loop_states_used_ = 0;
}

bool Player::SeenLoopState(size_t vi) {
  if (loop_states_.empty()) return false;
  uint64_t h = 14695981039346656037ull;
  h = (h ^ vi) * 1099511628211ull;
  for (int c = 0; c < song_.channels; ++c)
    h = (h ^ static_cast<uint64_t>(channels_[c].loop_count)) * 1099511628211ull;
  h |= 1;  // 0 marks a free slot
  const size_t mask = loop_states_.size() - 1;
  if (loop_states_used_ >= loop_states_.size() / 4 * 3) {
    // Full: forget the old states (the song then plays on to the next repeat or to the
    // length limit).
    ForgetLoopStates();
  }
  for (size_t i = static_cast<size_t>(h >> 17) & mask;; i = (i + 1) & mask) {
    if (loop_states_[i] == h) return true;
    if (loop_states_[i] == 0) {
      loop_states_[i] = h;
      ++loop_states_used_;
      return false;
    }
  }
}

void Player::AdvanceRow() {
  int n_orders = static_cast<int>(song_.orders.size());
  int order = order_, row = row_ + 1;
  if (next_order_ != -1 || next_row_ != -1) {
    if (next_order_ == -2 || next_order_ == -1) order = order_ + (next_order_ == -2 ? 1 : 0);
    else order = next_order_;
    row = next_row_ >= 0 ? next_row_ : 0;
    if (next_order_ == -1) { order = order_; }
  } else {
    int pi = order < n_orders ? song_.orders[order] : 0;
    int rows = pi < static_cast<int>(song_.patterns.size()) ? song_.patterns[pi].rows : 64;
    if (row >= rows) { row = 0; ++order; }
  }
  bool new_order = order != order_;
  next_order_ = next_row_ = -1;
  // Skip separators; the end marker or the list's end wraps to the restart position, on the
  // row a pattern break asked for (row 0 otherwise).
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
  if (order >= n_orders || song_.orders[order] >= song_.patterns.size()) { ended_ = true; return; }
  int rows = song_.patterns[song_.orders[order]].rows;
  if (row >= rows) row = 0;
  if (new_order) {
    for (int c = 0; c < song_.channels; ++c) {
      if (!song_.play.loop_start_kept_across_orders) channels_[c].loop_row = 0;
    }
  }
  order_ = order;
  row_ = row;
}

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
    v.base_pan = std::clamp(ch.pan + ch.pan_offset + ch.pan_swing, 0, 256);
    int period = ch.period;
    double freq;
    if (PitchIsHz(s)) {
      freq = SlideHz(SlideHz(period, -ch.period_offset), ch.arp * 64);
    } else if (LinearPeriods(s)) {
      freq = PeriodToFreq(s, ch, period + ch.period_offset - ch.arp * 64);
    } else {
      freq = PeriodToFreq(s, ch, std::max(1, period + ch.period_offset));
      if (ch.arp) freq *= std::exp2(ch.arp / 12.0);
    }
    v.base_freq = freq;
    v.cutoff = ch.cutoff;
    v.resonance = ch.resonance;
  }
  const float gv = global_volume_ / 128.0f;
  const float sep = s.pan_separation / 128.0f;
  for (int i = 0; i < kMaxVoices; ++i) {
    Voice& v = voices_[i];
    if (!v.active || v.stop_after_ramp) continue;
    float vol = v.base_vol;
    int pan = v.base_pan;
    double freq = v.base_freq;
    int filter_env = 64;
    if (v.ins) {
      const Instrument& in = *v.ins;
      if (in.vol_env.enabled && v.env_on[0]) {
        vol *= EnvValue(in.vol_env, v.env_pos[0]) / 64.0f;
        bool past = EnvStep(in.vol_env, &v.env_pos[0], v.key_off);
        if (past && s.play.envelope_end_fades) {
          v.fading = true;
          if (EnvValue(in.vol_env, v.env_pos[0]) == 0) { FadeOutVoice(v); continue; }
        }
      }
      if (in.pan_env.enabled && v.env_on[1]) {
        int e = EnvValue(in.pan_env, v.env_pos[1]);
        pan = pan + e * (128 - std::abs(pan - 128)) / 32;
        EnvStep(in.pan_env, &v.env_pos[1], v.key_off);
      }
      if (in.pitch_env.enabled && v.env_on[2]) {
        int e = EnvValue(in.pitch_env, v.env_pos[2]);
        if (in.pitch_env.filter) filter_env = e + 32;
        else freq *= std::exp2(e / 24.0);
        EnvStep(in.pitch_env, &v.env_pos[2], v.key_off);
      }
      if (v.fading) {
        v.fade -= in.fadeout;
        if (v.fade <= 0) {
          v.fade = 0;
          FadeOutVoice(v);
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
      if (sm.vib_sweep) {
        int ramp = std::min(v.autovib_ticks, static_cast<int>(sm.vib_sweep));
        depth = depth * ramp / sm.vib_sweep;
      }
      ++v.autovib_ticks;
      int w = Wave(sm.vib_type == 1 ? 2 : sm.vib_type == 2 ? 1 : sm.vib_type, v.autovib_pos >> 2, &rng_);
      v.autovib_pos += sm.vib_rate;
      freq *= std::exp2(-(w * depth) / (255.0 * 64.0 * 12.0) * (s.play.auto_vibrato_half_depth ? 0.5 : 1.0));
    }
    vol *= gv;
    vol *= s.mix_volume / 128.0f;  // the song's mixing level (48 for formats without one)
    if (v.channel >= 0 && s.chan_mute[v.channel]) vol = 0;  // muted: plays on, unheard
    pan = std::clamp(pan, 0, 256);
    float pf = 0.5f + (pan - 128) / 256.0f * sep;
    if (!s.stereo) pf = 0.5f;
    float tl = vol * (1.0f - pf), tr = vol * pf;
    v.amp = vol;
    if (freq <= 0 || !v.smp || v.smp->data.empty()) { FadeOutVoice(v); continue; }
    v.step = static_cast<int64_t>(freq / kRate * static_cast<double>(kOne));
    // Resonant filter (IT), recomputed per tick.
    int cutoff = v.cutoff * filter_env / 64;
    if (s.play.resonant_filters && (cutoff < 127 || v.resonance > 0)) {
      double fc_hz = 110.0 * std::pow(2.0, 0.25 + cutoff / 24.0);
      fc_hz = std::min(fc_hz, kRate / 2.0);
      double r = kRate / (2 * kPi * fc_hz);
      double damp = std::pow(10.0, -(24.0 / 128.0) * v.resonance / 20.0);
      double d = damp * r + damp - 1.0;
      double e = r * r;
      double a = 1.0 / (1.0 + d + e);
      v.fa = static_cast<float>(a);
      v.fb = static_cast<float>((d + e + e) * a);
      v.fc = static_cast<float>(-e * a);
      v.filter = true;
    } else {
      v.filter = false;
    }
    if (tl != v.tgt_l || tr != v.tgt_r || v.ramp) {
      v.tgt_l = tl; v.tgt_r = tr;
      int len = (tl > v.cur_l || tr > v.cur_r) ? kRampUp : kRampDown;
      // Scream Tracker songs glide a sounding note's volume and pan changes over the whole
      // tick, so slides fall smoothly instead of in steps.
      bool glide = s.play.glide_over_tick && !v.ramp && (v.cur_l > 0 || v.cur_r > 0) && frames_left_in_tick_ > len;
      // Scream Tracker 2 glides its volume slides only; a volume set takes effect at once.
      if (glide && s.play.glide_volume_slides_only) glide = v.channel >= 0 && channels_[v.channel].cell.fx == kFxVolSlide;
      if (glide) len = static_cast<int>(frames_left_in_tick_);
      // Impulse Tracker songs glide a volume or pan slide's step (and the tremolo's) over the
      // tick, 2048 frames at most; a set volume or pan, or a slide's last step down to
      // silence, still changes at once.
      if (s.play.glide_slides && v.glide && (v.cur_l > 0 || v.cur_r > 0) && (tl > 0 || tr > 0) &&
          frames_left_in_tick_ > len)
        len = static_cast<int>(std::min<int64_t>(frames_left_in_tick_, kMaxGlide));
      v.ramp = len;
      v.d_l = (tl - v.cur_l) / len;
      v.d_r = (tr - v.cur_r) / len;
    }
    v.glide = false;
  }
}

// ---------------------------------------------------------------------------------------------
// Mixer.

namespace {

// `turn` is where a ping-pong loop reflects, below its end (32.32 frames): Impulse Tracker
// turns a whole frame early so the last frame is not played twice; FastTracker 2 does not.
struct LoopView { int64_t start, end; bool on, ping; int64_t turn = 1; };

LoopView ActiveLoop(const Voice& v) {
  const Sample& s = *v.smp;
  if (s.sus_loop && !v.key_off) return {s.sus_start, s.sus_end, true, s.sus_ping_pong};
  if (s.loop) return {s.loop_start, s.loop_end, true, s.ping_pong};
  return {0, s.Length(), false, false};
}

inline float Tap(const int16_t* d, int64_t len, const LoopView& lp, int64_t j) {
  if (lp.on && j >= lp.end) {
    int64_t ll = lp.end - lp.start;
    if (lp.ping) {
      int64_t m = (j - lp.end) % (2 * ll);
      j = m < ll ? lp.end - 1 - m : lp.start + (m - ll);
    } else {
      j = lp.start + (j - lp.start) % ll;
    }
  }
  if (j < 0 || j >= len) return 0.f;
  return d[j];
}

// Moves the position forward `frames` output frames; false when the sample ran out.
bool Advance(Voice& v, const LoopView& lp, int64_t frames) {
  int64_t delta = v.step * frames;
  if (v.backwards) v.pos -= delta; else v.pos += delta;
  int64_t end = lp.end << 32, start = lp.start << 32;
  if (v.swap && !v.backwards && v.pos >= end) {
    // ProTracker: at the loop end (or the end of an unlooped sample) the sample named alone
    // since the note takes over, from its own loop start; one without a loop ends the note.
    const Sample* next = v.swap;
    v.swap = nullptr;
    if (next != v.smp) {
      if (!next->loop || next->data.empty() || next->loop_end <= next->loop_start) return false;
      int64_t next_len = int64_t(next->loop_end - next->loop_start) << 32;
      v.pos = (int64_t(next->loop_start) << 32) + (v.pos - end) % next_len;
      v.smp = next;
      return true;
    }
  }
  if (!lp.on) return v.pos < end && v.pos >= 0;
  int64_t len = end - start;
  if (len <= 0) return false;
  if (!lp.ping) {
    if (v.pos >= end) v.pos = start + (v.pos - start) % len;
    return true;
  }
  // Ping-pong: fold the position into the loop, tracking direction.
  for (int guard = 0; guard < 4; ++guard) {
    if (!v.backwards && v.pos >= end) {
      int64_t over = (v.pos - end) % (2 * len);
      if (over < len) { v.pos = end - lp.turn - over; v.backwards = true; }
      else v.pos = start + (over - len);
    } else if (v.backwards && v.pos < start) {
      int64_t over = (start - v.pos) % (2 * len);
      if (over < len) { v.pos = start + over; v.backwards = false; }
      else v.pos = end - 1 - (over - len);
    } else {
      break;
    }
  }
  return true;
}

}  // namespace

// A sample that ends on a non-zero value does not drop to silence at once: the output keeps
// its last level and lets it fade by 1/256 a frame, so the end does not click.
constexpr float kTailFade = 255.0f / 256.0f;

void Player::Mix(float* mix, int frames) {
  const SincTables& sinc = Sinc();
  if (tail_l_ != 0 || tail_r_ != 0) {
    for (int f = 0; f < frames; ++f) {
      mix[2 * f] += tail_l_;
      mix[2 * f + 1] += tail_r_;
      tail_l_ *= kTailFade;
      tail_r_ *= kTailFade;
    }
    if (std::fabs(tail_l_) < 1e-7f && std::fabs(tail_r_) < 1e-7f) tail_l_ = tail_r_ = 0;
  }
  for (int i = 0; i < kMaxVoices; ++i) {
    Voice& v = voices_[i];
    if (!v.active) continue;
    if (!v.smp || v.smp->data.empty()) { v.active = false; continue; }
    const int16_t* d = v.smp->data.data();
    int64_t len = v.smp->Length();
    LoopView lp = ActiveLoop(v);
    if (song_.play.ping_pong_turns_early) lp.turn = kOne;
    double step_f = static_cast<double>(v.step) / kOne;
    int table = step_f <= 1.0 ? 0 : step_f <= 1.4 ? 1 : step_f <= 2.0 ? 2 : 3;
    const float (*coefs)[kTaps] = sinc.coef[table];
    float cl = v.cur_l, cr = v.cur_r;
    float y1 = v.y1, y2 = v.y2;
    const float scale = 1.0f / 32768.0f;
    int64_t limit = lp.on ? lp.end : len;
    const Sample* smp = v.smp;
    for (int f = 0; f < frames; ++f) {
      // Fast run: forward, all eight taps inside the sample and no loop turn before the run
      // ends, so neither bounds nor loop checks are needed per frame; a volume ramp runs along
      // up to its last frame, which the careful path below finishes.
      if (v.ramp != 1 && !v.backwards && v.step > 0 && (v.pos >> 32) >= 3 && limit > 5) {
        int64_t room = ((limit - 5) << 32) - v.pos;
        int64_t n = room > 0 ? room / v.step : 0;
        n = std::min<int64_t>(n, frames - f);
        if (v.ramp) n = std::min<int64_t>(n, v.ramp - 1);
        if (n > 0) {
          int64_t pos = v.pos;
          const int64_t step = v.step;
          const bool filt = v.filter;
          const float fa = v.fa, fb = v.fb, fc2 = v.fc;
          const float dl = v.ramp ? v.d_l : 0.0f, dr = v.ramp ? v.d_r : 0.0f;
          if (v.ramp) v.ramp -= static_cast<int>(n);
          for (int64_t e = f + n; f < e; ++f) {
            const int16_t* q = d + (pos >> 32) - 3;
            const float* k = coefs[static_cast<uint32_t>(pos) >> (32 - kPhaseBits)];
            float sum = (q[0] * k[0] + q[1] * k[1] + q[2] * k[2] + q[3] * k[3] + q[4] * k[4] +
                         q[5] * k[5] + q[6] * k[6] + q[7] * k[7]) * scale;
            if (filt) {
              float y = fa * sum + fb * y1 + fc2 * y2;
              y2 = y1; y1 = y; sum = y;
            }
            mix[2 * f] += sum * cl;
            mix[2 * f + 1] += sum * cr;
            cl += dl;
            cr += dr;
            pos += step;
          }
          v.pos = pos;
          if (f >= frames) break;
        }
      }
      int64_t ip = v.pos >> 32;
      uint32_t frac = static_cast<uint32_t>(v.pos);
      const float* k = coefs[frac >> (32 - kPhaseBits)];
      float sum;
      if (ip >= 3 && ip + 4 < (lp.on ? lp.end : len)) {
        const int16_t* q = d + ip - 3;
        sum = q[0] * k[0] + q[1] * k[1] + q[2] * k[2] + q[3] * k[3] + q[4] * k[4] + q[5] * k[5] +
              q[6] * k[6] + q[7] * k[7];
      } else {
        sum = 0;
        for (int t = 0; t < kTaps; ++t) sum += Tap(d, len, lp, ip - 3 + t) * k[t];
      }
      sum *= scale;
      if (v.filter) {
        float y = v.fa * sum + v.fb * y1 + v.fc * y2;
        y2 = y1; y1 = y; sum = y;
      }
      const float out_l = sum * cl, out_r = sum * cr;
      mix[2 * f] += out_l;
      mix[2 * f + 1] += out_r;
      if (v.ramp) {
        cl += v.d_l; cr += v.d_r;
        if (--v.ramp == 0) {
          cl = v.tgt_l; cr = v.tgt_r;
          if (v.stop_after_ramp) { v.active = false; break; }
        }
      }
      if (!Advance(v, lp, 1)) {
        v.active = false;
        float tl = out_l * kTailFade, tr = out_r * kTailFade;
        for (int g = f + 1; g < frames; ++g) {
          mix[2 * g] += tl;
          mix[2 * g + 1] += tr;
          tl *= kTailFade;
          tr *= kTailFade;
        }
        tail_l_ += tl;
        tail_r_ += tr;
        break;
      }
      if (v.smp != smp) {  // a ProTracker sample swap took over at the loop end
        smp = v.smp;
        d = smp->data.data();
        len = smp->Length();
        lp = ActiveLoop(v);
        limit = lp.on ? lp.end : len;
      }
    }
    v.cur_l = cl; v.cur_r = cr;
    v.y1 = y1; v.y2 = y2;
    if (!v.active && v.channel >= 0 && channels_[v.channel].voice == i) channels_[v.channel].voice = -1;
  }
}

void Player::Skip(int frames) {
  for (int i = 0; i < kMaxVoices; ++i) {
    Voice& v = voices_[i];
    if (!v.active) continue;
    if (v.stop_after_ramp || !v.smp) { v.active = false; continue; }
    v.cur_l = v.tgt_l; v.cur_r = v.tgt_r; v.ramp = 0;
    LoopView lp = ActiveLoop(v);
    if (song_.play.ping_pong_turns_early) lp.turn = kOne;
    if (!Advance(v, lp, frames)) v.active = false;
  }
}

void Player::Render(int16_t* out, int frames) {
  while (frames > 0) {
    int n = std::min(frames, kMixChunk);
    float* mix = mixbuf_.data();
    std::memset(mix, 0, sizeof(float) * 2 * n);
    int done = 0;
    while (done < n) {
      if (frames_left_in_tick_ == 0) {
        if (ended_ || !HasSong()) break;
        Tick();
        if (ended_) break;
        if (frames_left_in_tick_ == 0) continue;
      }
      int k = static_cast<int>(std::min<int64_t>(frames_left_in_tick_, n - done));
      Mix(mix + 2 * done, k);
      frames_left_in_tick_ -= k;
      played_frames_ += k;
      done += k;
    }
    const float g = gain_ * 32768.0f;
    for (int i = 0; i < 2 * n; ++i) {
      float x = mix[i] * g;
      x = std::clamp(x, -32768.0f, 32767.0f);
      out[i] = static_cast<int16_t>(std::lrint(x));
    }
    out += 2 * n;
    frames -= n;
  }
}

int Player::Seek(int ms) {
  if (!HasSong()) return 0;
  int64_t target = int64_t(std::max(ms, 0)) * kRate / 1000;
  // Finish the current tick silently, then whole ticks until the target.
  while (!ended_ && played_frames_ < target) {
    if (frames_left_in_tick_ == 0) {
      Tick();
      if (ended_) break;
      if (played_frames_ + frames_left_in_tick_ > target) break;
    }
    Skip(static_cast<int>(frames_left_in_tick_));
    played_frames_ += frames_left_in_tick_;
    frames_left_in_tick_ = 0;
  }
  return PositionMs();
}

}  // namespace inmod
