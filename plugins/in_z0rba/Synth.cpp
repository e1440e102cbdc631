#include "plugins/in_z0rba/Synth.h"

#include <cmath>
#include <algorithm>
#include <climits>
#include <cstring>
#include <limits>

#if defined(__SSE2__) || defined(__x86_64__)
#include <emmintrin.h>
#define Z0RBA_HAVE_MXCSR 1
#endif

namespace z0rba {

namespace {

// Added at the marked places of the chain so that decaying values never become denormals.
constexpr float kTiny = 1e-24f;
constexpr float kPi = 3.14159265358979323846f;
constexpr float kTwoPi = 6.28318530717958647692f;
// 440 Hz in cycles per sample at 44100 Hz: note 45 of the pitch rule.
constexpr float kA440Step = 0.009977324263038548f;
constexpr float kOpenF1 = 0.99609375f;  // 255 / 256, the nearly open first filter stage

// The round-to-nearest (halves to even) of single precision, without a library call: adding
// and removing 1.5 * 2^23 leaves an integer for every |x| below 2^22. Needs SSE arithmetic
// (no excess precision), which the build sets for the 32-bit target.
inline float RoundEven(float x) {
  if (std::fabs(x) < 4194304.0f) {
    const float kMagic = 12582912.0f;
    return (x + kMagic) - kMagic;
  }
  return std::nearbyint(x);
}

// sinf. The 32-bit Windows runtime's sinf widens to double, checks for NaN and infinity, runs
// the x87 fsin (reducing arguments beyond 2^63 first), rounds to double and then to float,
// three calls deep. For the oscillators' arguments (within +-pi) the 32-bit target gets the
// same float from a double-precision series (SineSeries): its result is within a few units of
// the double's last place, and so is fsin's rounded to double, except near +-pi, where the
// reduction by fsin's 66-bit pi costs relative accuracy. Both therefore round to the same float
// unless the value lies within 2^12 units of a double of the midpoint of two floats; those
// values (about one in 65536) and arguments beyond 3 take the runtime's way: fsin and the two
// roundings, in line. Every float within +-3 has been checked to give fsin's float, with and
// without denormals flushed. Everywhere else this is sinf itself.
#if defined(__MINGW32__) && defined(__i386__)
// sin(x) for |x| <= 3, in double: x is folded to pi - |x| beyond pi/2 (pi in two parts, the
// first subtraction exact), then the Taylor series to the 21st power (the next term is below
// 2^-59 of the result at pi/2), its polynomial in x^2 evaluated by Estrin's scheme.
inline double SineSeries(float x) {
  double y = static_cast<double>(x);
  const double ay = static_cast<double>(std::fabs(x));  // the float's: no x87 round trip
  if (ay > 1.5707963267948966) {
    const double folded = (3.141592653589793116 - ay) + 1.2246467991473532e-16;
    y = y < 0.0 ? -folded : folded;
  }
  if (y == 0.0) return y;  // keeps the sign of a zero (and of a flushed denormal)
  const double z = y * y;
  // Estrin's scheme: the same polynomial in z as Horner's, in five levels instead of ten.
  const double z2 = z * z;
  const double z4 = z2 * z2;
  const double z8 = z4 * z4;
  const double p01 = -0.16666666666666666 + 0.008333333333333333 * z;
  const double p23 = -0.0001984126984126984 + 2.7557319223985893e-06 * z;
  const double p45 = -2.505210838544172e-08 + 1.6059043836821613e-10 * z;
  const double p67 = -7.647163731819816e-13 + 2.8114572543455206e-15 * z;
  const double p89 = -8.22063524662433e-18 + 1.9572941063391263e-20 * z;
  const double q = ((p01 + p23 * z2) + (p45 + p67 * z2) * z4) + p89 * z8;
  return y + y * z * q;
}
#endif

inline float Sine(float x) {
#if defined(__MINGW32__) && defined(__i386__)
  if (std::fabs(x) <= 3.0f) {
    const double d = SineSeries(x);
    uint64_t bits;
    std::memcpy(&bits, &d, sizeof bits);
    // The 29 bits below a float's last one: the rounding to float is settled unless they lie
    // within 2^12 of the midpoint (2^28).
    const uint32_t below = static_cast<uint32_t>(bits) & 0x1FFFFFFFu;
    if (below - (0x10000000u - 0x1000u) >= 0x2000u) return static_cast<float>(d);
  }
  if (std::fabs(x) < 1e18f) {
    long double y;
    __asm__("fsin" : "=t"(y) : "0"(static_cast<long double>(static_cast<double>(x))));
    return static_cast<float>(static_cast<double>(y));
  }
#endif
  return std::sin(x);
}

// x - round(x): the phase wrap into -0.5..0.5 cycles.
inline float Frac(float x) { return x - RoundEven(x); }

// 2^(x * L^2) with L = log2(e): the synthesizer's exponential, e^(L x).
inline float Ex(float x) { return std::exp2(x * 2.0813689810056077f); }

// A float to int conversion that is defined for every input (NaN and huge values included).
inline int32_t ToInt(float x) {
  if (!(x > -2147483520.0f)) return x != x ? 0 : INT32_MIN;
  if (x > 2147483520.0f) return INT32_MAX;
  return static_cast<int32_t>(x);
}

// Eleven-tap vowel filters for A, E, I, O, U (coefficient k0 on the input, k1..k10 on the
// history, newest first).
const double kFormant[5][11] = {
    {8.11044e-06, 8.943665402, -36.83889529, 92.01697887, -154.337906, 181.6233289,
     -151.8651235, 89.09614114, -35.10298511, 8.388101016, -0.923313471},
    {4.36215e-06, 8.90438318, -36.55179099, 91.05750846, -152.422234, 179.1170248,
     -149.6496211, 87.78352223, -34.60687431, 8.282228154, -0.914150747},
    {3.33819e-06, 8.893102966, -36.49532826, 90.96543286, -152.4545478, 179.4835618,
     -150.315433, 88.43409371, -34.98612086, 8.407803364, -0.932568035},
    {1.13572e-06, 8.994734087, -37.2084849, 93.22900521, -156.6929844, 184.596544,
     -154.3755513, 90.49663749, -35.58964535, 8.478996281, -0.929252233},
    {4.09431e-07, 8.997322763, -37.20218544, 93.11385476, -156.2530937, 183.7080141,
     -153.2631681, 89.59539726, -35.12454591, 8.338655623, -0.910251753},
};

// Little-endian field access of the parameter block's file layout.
template <typename T>
void ReadField(T* dst, const uint8_t* bytes, int size, int offset) {
  for (int c = 0; c < kVoices; ++c) {
    int at = offset + c * static_cast<int>(sizeof(T));
    if (at + static_cast<int>(sizeof(T)) > size) return;
    uint32_t v = 0;
    for (size_t b = 0; b < sizeof(T); ++b) v |= uint32_t(bytes[at + b]) << (8 * b);
    std::memcpy(&dst[c], &v, sizeof(T));
  }
}

template <typename T>
void WriteField(const T* src, uint8_t* out, int offset) {
  for (int c = 0; c < kVoices; ++c) {
    uint32_t v = 0;
    std::memcpy(&v, &src[c], sizeof(T));
    for (size_t b = 0; b < sizeof(T); ++b) out[offset + c * sizeof(T) + b] = uint8_t(v >> (8 * b));
  }
}

// Every field with its file offset, for reading and writing alike.
template <typename F>
void ForEachField(TParams& p, F f) {
  f(p.Waveform, 0);
  f(p.Routing, 16);
  f(p.ModAmount, 32);
  f(p.OutGain, 96);
  f(p.StartGain, 160);
  f(p.GainMul, 224);
  f(p.PitchMul, 288);
  f(p.Pan, 352);
  f(p.EventOffset1, 368);
  f(p.EventOffset2, 432);
  f(p.EventOffset3, 496);
  f(p.AttackStep, 560);
  f(p.DecayStep, 624);
  f(p.SustainLevel, 688);
  f(p.SustainHold, 752);
  f(p.ReleaseStep, 768);
}

}  // namespace

float OscillatorSine(float x) { return Sine(x); }

void TParams::SetDefaults() {
  for (int c = 0; c < kVoices; ++c) {
    Waveform[c] = 0;
    Routing[c] = 255;
    ModAmount[c] = 0.0f;
    OutGain[c] = 1.0f;
    StartGain[c] = 1.0f;
    GainMul[c] = 1.0f;
    PitchMul[c] = 1.0f;
    Pan[c] = 128;
    EventOffset1[c] = EventOffset2[c] = EventOffset3[c] = 0;
    AttackStep[c] = 0.01f;
    DecayStep[c] = 0.0f;
    SustainLevel[c] = 1.0f;
    SustainHold[c] = 1;
    ReleaseStep[c] = -0.01f;
  }
}

void TParams::ReadBytes(const uint8_t* bytes, int size) {
  if (size > kParamBlockSize) size = kParamBlockSize;
  ForEachField(*this, [&](auto* field, int offset) { ReadField(field, bytes, size, offset); });
}

void TParams::WriteBytes(uint8_t out[kParamBlockSize]) const {
  TParams copy = *this;
  ForEachField(copy, [&](auto* field, int offset) { WriteField(field, out, offset); });
}

// ---- Bass voice ----

void TBassVoice::Reset() {
  sampleRate = 44100.0f;
  glideCounter = 0;
  glideLength = 1;
  state = 2;
  updateCounter = 64;
  subWave = 0;
  targetStep = 0.009977324f;
  glideStart = 0.0f;
  phase = 0.0f;
  cutoff = 0.9f;
  envMod = 1.0f;
  resonance = 0.1f;
  decay = 0.1f;
  c = b1 = b2 = y1 = y2 = 0.0f;
  level = 0.0f;
  levelTarget = 0.5f;
  attack = 0.055939119f;
  release = 0.99897516f;
  glideTime = 0.1f;
  accentAmount = 0.5f;
  accent = slide = gateCut = false;
  SetCutoff(0.9f);
  SetResonance(0.1f);
  SetEnvMod(1.0f);
  SetDecay(0.1f);
}

void TBassVoice::UpdateFrequencyTerms() {
  e1 = Ex(2.1553f * cutoff + 6.109f + 1.5876f * envMod - 1.2f * (1.0f - resonance));
  e0 = Ex(2.1553f * cutoff + 5.613f - 0.8f * envMod - 0.7696f * (1.0f - resonance));
  e0 = kPi * e0 / 44100.0f;
  e1 = kPi * e1 / 44100.0f - e0;
  updateCounter = 64;
}

void TBassVoice::SetCutoff(float v) {
  cutoff = v;
  UpdateFrequencyTerms();
}

void TBassVoice::SetResonance(float v) {
  resonance = v;
  r = Ex(-1.2f + 3.455f * resonance);
  UpdateFrequencyTerms();
}

void TBassVoice::SetEnvMod(float v) {
  envMod = v;
  UpdateFrequencyTerms();
}

void TBassVoice::SetDecay(float v) {
  decay = v;
  float D = (0.2f + 2.3f * decay) * 44100.0f;
  if (D < 1.0f) D = 1.0f;
  d = std::pow(0.1f, 64.0f / D);
}

void TBassVoice::NoteOn() {
  glideStart = targetStep;
  glideLength = ToInt(RoundEven(44100.0f * glideTime));
  if (glideLength < 1) glideLength = 1;
  glideCounter = slide ? 0 : glideLength - 1;
  state = 0;
  c = e1;
  updateCounter = 64;
  levelTarget = accent ? 0.5f + 0.5f * accentAmount : 0.5f;
}

void TBassVoice::NoteOff() {
  if (gateCut) {
    level = 0.0f;
    state = 2;
  }
}

float TBassVoice::Process(float o, float t) {
  float y;
  ProcessRun(o, &t, &y, 1);
  return y;
}

// The running values live in locals for the run (the compiler keeps them in registers).
void TBassVoice::ProcessRun(float o, const float* t, float* out, int n) {
  float ph = phase, y1v = y1, y2v = y2, lv = level, cv = c, b1v = b1, b2v = b2, target = targetStep;
  int32_t st = state, updates = updateCounter, glide = glideCounter;
  for (int i = 0; i < n; ++i) {
    if (updates >= 64) {
      float W = e0 + cv;
      float k = Ex(-W / r);
      cv = cv * d;  // overwritten below: the decay factor has no lasting effect
      b1v = 2.0f * std::cos(2.0f * W) * k;
      b2v = -k * k;
      cv = 1.0f - b1v - b2v;
      updates = 0;
    }
    float p = ph;
    if (o != 0.0f) {
      p = ph + o;
      // Subtracting 1 until p is at most 0.5, in one step (exact for every finite phase).
      if (p > 0.5f) p -= std::ceil(p - 0.5f);
    }
    float osc;
    switch (subWave) {
      case 1: osc = std::signbit(p) ? -0.5f : 0.5f; break;
      case 2: osc = 0.5f * std::sin(4.0f * kPi * p); break;
      case 3: osc = 0.5f * (std::fabs((2.0f * p - 0.5f) * 4.0f) - 1.0f); break;
      case 4: osc = 2.0f * p - 0.5f; break;
      case 5: osc = -(2.0f * p - 0.5f); break;
      default: osc = p; break;
    }
    float y = b1v * y1v + b2v * y2v + cv * osc * lv;
    y2v = y1v;
    y1v = y;
    updates += 1;

    if (glide < INT32_MAX) glide += 1;  // a glide long over stays over
    // Once the counter reaches the length the quotient is at least 1 (conversion and division
    // round monotonically): the division is only needed during a glide.
    float g = 1.0f;
    if (glide < glideLength) g = static_cast<float>(glide) / static_cast<float>(glideLength);
    float step;
    if (g >= 1.0f) {
      target = t[i];
      step = t[i];
    } else {
      step = g * t[i] + (1.0f - g) * glideStart;
    }
    ph += step;
    if (ph > 0.5f) ph -= 1.0f;

    if (st == 0) {
      lv += (levelTarget - lv) * attack;
    } else if (st == 1) {
      lv *= release;
      if (lv < 1.5258789e-05f) {
        lv = 0.0f;
        st = 2;
      }
    }
    out[i] = y;
  }
  phase = ph;
  y1 = y1v;
  y2 = y2v;
  level = lv;
  c = cv;
  b1 = b1v;
  b2 = b2v;
  targetStep = target;
  state = st;
  updateCounter = updates;
  glideCounter = glide;
}

// ---- Synthesizer ----

TSynth::TSynth() : ring_(static_cast<size_t>(kVoices) * kRingStride, 0.0f) {
  params_.SetDefaults();
  Reset();
}

void TSynth::Reset() {
  std::memset(voices_, 0, sizeof voices_);
  std::memset(slots_, 0, sizeof slots_);
  std::memset(slotMask_, 0, sizeof slotMask_);
  // Only rings that a delay has written need clearing (8 MiB in all: seeks stay cheap).
  for (int c = 0; c < kVoices; ++c) {
    if (!ringDirty_[c]) continue;
    float* ring = &ring_[static_cast<size_t>(c) * kRingStride];
    std::fill(ring, ring + kDelayRingSize, 0.0f);
    ringDirty_[c] = false;
  }
  declickLeft_ = declickRight_ = 0.0f;
  noiseSeed_ = 0x12345678u;
  for (int c = 0; c < kVoices; ++c) {
    TVoice& v = voices_[c];
    v.note = 255;
    v.bass.Reset();
    slots_[c][1] = 1.0f;
    slots_[c][2] = 1.0f;
    v.waveform = params_.Waveform[c] & 15;
    v.f1 = kOpenF1;
    UpdateFeedback(c);
  }
}

float TSynth::NextNoise() {
  noiseSeed_ = noiseSeed_ * 0x524281u + 0x3133731u;
  uint32_t bits = 0x40000000u | (noiseSeed_ & 0x7FFFFFu);
  float f;
  std::memcpy(&f, &bits, sizeof f);
  return f - 3.0f;
}

void TSynth::UpdatePitch(int c) {
  TVoice& v = voices_[c];
  float e = v.secondDetune != 0 ? 1.0f / static_cast<float>(v.secondDetune) : 0.0f;
  float semis = static_cast<float>(v.fineTune) / 128.0f + static_cast<float>(v.note - 45) + e;
  v.increment = kA440Step * std::exp2(semis / 12.0f);
}

void TSynth::UpdateFeedback(int c) {
  TVoice& v = voices_[c];
  v.fb0 = v.q1 / (1.0f - v.f1) + v.q1 + kTiny;
  v.fb1 = v.q2 / (1.0f - v.f1) + v.q2 + kTiny;
}

void TSynth::Declick(int c) {
  TVoice& v = voices_[c];
  declickLeft_ += v.lastLeft;
  declickRight_ += v.lastRight;
  v.lastLeft = v.lastRight = 0.0f;
}

// The common part of a note start: gain stages and envelope from the parameter block.
void TSynth::StartVoice(int c) {
  TVoice& v = voices_[c];
  v.pitchFactor = params_.PitchMul[c];
  v.gain = params_.StartGain[c];
  v.gainFactor = params_.GainMul[c];
  v.envState = kEnvAttack;
  v.envLevel = params_.AttackStep[c] == 0.0f ? 1.0f : 0.0f;
  v.bass.NoteOn();
}

void TSynth::NoteOn(int c, int n) {
  if (n < 0 || n > 128) return;
  TVoice& v = voices_[c];
  if (n == 128) {
    v.envState = kEnvRelease;
    v.bass.NoteOff();
    return;
  }
  Declick(c);
  v.note = n;
  UpdatePitch(c);
  StartVoice(c);
}

void TSynth::SetPitch(int c, int n) {
  if (n < 0 || n >= 128) return;
  voices_[c].note = n;
  UpdatePitch(c);
  voices_[c].bass.NoteOn();
}

void TSynth::RawNote(int c, int x) {
  Declick(c);
  TVoice& v = voices_[c];
  v.note = 0;
  v.increment = 44100.0f / static_cast<float>(x + 1);
  StartVoice(c);
}

void TSynth::SetVolume(int c, int v) { voices_[c].volume = static_cast<float>(v) / 64.0f; }
void TSynth::SetPhase(int c, int x) { voices_[c].phase = static_cast<float>(x) * kTwoPi / 256.0f; }
void TSynth::SetFmFeedback(int c, int x) { voices_[c].fmFeedback = static_cast<float>(x) / 255.0f; }
void TSynth::SetBoost(int c, int x) { voices_[c].boost = x & 255; }

void TSynth::SetFineTune(int c, int x) {
  voices_[c].fineTune = x - 128;
  UpdatePitch(c);
  voices_[c].bass.NoteOn();
}

void TSynth::SetSecondDetune(int c, int x) {
  voices_[c].secondDetune = x - 128;
  UpdatePitch(c);
  voices_[c].bass.NoteOn();
}

void TSynth::SetFormant(int c, int l) {
  if (l >= 0 && l < 6) voices_[c].vowel = l;
}

void TSynth::SetClip(int c, int l) {
  if (l == 0 || l == 1) voices_[c].clip = l == 1;
}

void TSynth::SetDelay(int c, int l) {
  if (l == 0 || l == 1) {
    voices_[c].delayOn = l == 1;
  } else if (l == 2) {
    float* ring = &ring_[static_cast<size_t>(c) * kRingStride];
    std::fill(ring, ring + kDelayRingSize, 0.0f);
    ringDirty_[c] = false;
  }
}

void TSynth::SetWaveform(int c, int l) { voices_[c].waveform = l & 15; }

void TSynth::Copy(int from, int to) {
  if (from == to) return;
  TVoice& s = voices_[from];
  TVoice& d = voices_[to];
  TParams& p = params_;
  d.waveform = s.waveform;
  p.Waveform[to] = p.Waveform[from];
  p.OutGain[to] = p.OutGain[from];
  p.StartGain[to] = p.StartGain[from];
  p.GainMul[to] = p.GainMul[from];
  p.PitchMul[to] = p.PitchMul[from];
  p.ModAmount[to] = p.ModAmount[from];
  p.AttackStep[to] = p.AttackStep[from];
  p.DecayStep[to] = p.DecayStep[from];
  p.SustainLevel[to] = p.SustainLevel[from];
  p.ReleaseStep[to] = p.ReleaseStep[from];
  p.SustainHold[to] = p.SustainHold[from];
  p.Routing[to] = p.Routing[from];
  d.buf0 = s.buf0;
  d.buf1 = s.buf1;
  d.buf2 = s.buf2;
  d.buf3 = s.buf3;
  d.f1 = s.f1;
  d.f2 = s.f2;
  d.q1 = s.q1;
  d.q2 = s.q2;
  UpdateFeedback(to);
  d.vowel = s.vowel;
  d.fineTune = s.fineTune;
  d.secondDetune = s.secondDetune;
  if (d.note < 128) {
    UpdatePitch(to);
    d.bass.NoteOn();
  }
}

void TSynth::SetDelayModDepth(int c, int x) { voices_[c].delayModDepth = x; }

void TSynth::SetQ1(int c, int x) {
  voices_[c].q1 = static_cast<float>(x) / 256.0f;
  UpdateFeedback(c);
}
void TSynth::SetQ2(int c, int x) {
  voices_[c].q2 = static_cast<float>(x) / 256.0f;
  UpdateFeedback(c);
}
void TSynth::SetF1(int c, int x) {
  voices_[c].f1 = static_cast<float>(x) / 256.0f;
  UpdateFeedback(c);
}
void TSynth::SetF2(int c, int x) {
  voices_[c].f2 = static_cast<float>(x) / 256.0f;
  UpdateFeedback(c);
}

void TSynth::SetBassSubWave(int c, int l) { voices_[c].bass.subWave = l & 15; }
void TSynth::SetBassAccent(int c, int l) {
  if (l == 0 || l == 1) voices_[c].bass.accent = l == 1;
}
void TSynth::SetBassSlide(int c, int l) {
  if (l == 0 || l == 1) voices_[c].bass.slide = l == 1;
}
void TSynth::SetBassGateCut(int c, int l) {
  if (l == 0 || l == 1) voices_[c].bass.gateCut = l == 1;
}
void TSynth::SetBassCutoff(int c, int x) { voices_[c].bass.SetCutoff(static_cast<float>(x) / 255.0f); }
void TSynth::SetBassResonance(int c, int x) {
  voices_[c].bass.SetResonance(static_cast<float>(x) / 255.0f);
}
void TSynth::SetBassEnvMod(int c, int x) { voices_[c].bass.SetEnvMod(static_cast<float>(x) / 255.0f); }
void TSynth::SetBassDecay(int c, int x) { voices_[c].bass.SetDecay(static_cast<float>(x) / 255.0f); }
void TSynth::SetBassGlideTime(int c, int x) { voices_[c].bass.glideTime = static_cast<float>(x) / 255.0f; }
void TSynth::SetBassAccentAmount(int c, int x) {
  voices_[c].bass.accentAmount = static_cast<float>(x) / 255.0f;
}
void TSynth::SetDelayFeedback(int c, int x) { voices_[c].delayFeedback = static_cast<float>(x) / 255.0f; }

void TSynth::SetDelayLength(int c, int x) {
  TVoice& v = voices_[c];
  if (x < 240) {
    v.delayLength = static_cast<int32_t>(static_cast<int64_t>(x) * samplesPerTick_);
  } else {
    v.delayLength /= (x - 127);
  }
}

namespace {

// Denormal operands cost the processor a hundred times a normal one, and the chain makes them
// (a silent voice's filter multiplies values near `tiny` by a feedback of `tiny`). Flushing
// them to zero while rendering changes nothing above 1e-38.
class TFlushDenormals {
 public:
#if Z0RBA_HAVE_MXCSR
  TFlushDenormals() : saved_(_mm_getcsr()) { _mm_setcsr(saved_ | 0x8040u); }
  ~TFlushDenormals() { _mm_setcsr(saved_); }

 private:
  unsigned saved_;
#endif
};

}  // namespace

// ---- The voice chain, one stage at a time ----

inline float TSynth::Oscillator(int c, float* offsetOut) {
  TVoice& v = voices_[c];
  float offset = v.lastOut * v.fmFeedback + slots_[c][0];
  *offsetOut = offset;
  float p = Frac(v.phase + offset);
  switch (v.waveform) {
    case kWaveSine: return Sine(kTwoPi * p);
    case kWaveTriangle: return std::fabs((p - 0.5f) * 4.0f) - 1.0f;
    case kWaveSquare: return 1.0f - 2.0f * (std::signbit(p - 0.5f) ? 1.0f : 0.0f);
    case kWaveSawUp: return (p - 0.5f) * 2.0f;
    case kWaveSawDown: return -(p - 0.5f) * 2.0f;
    case kWaveNoise: return NextNoise();
    case kWaveBass: return v.bass.Process(offset, v.increment);
    default: return 0.0f;
  }
}

// Modulation inputs, gain stages, envelope level and the filter pair: the voice's output.
inline float TSynth::GainAndFilter(int c, float w) {
  TVoice& v = voices_[c];
  const float* slot = slots_[c];
  float s = (w + slot[3] - std::fabs(slot[4])) * v.gain * v.volume * v.envLevel + kTiny;
  s = s * slot[1] * std::fabs(slot[2]);
  float b0 = v.buf0, b1 = v.buf1, b2 = v.buf2, b3 = v.buf3;
  b0 = b0 + ((b0 - b1) * v.fb0 + (s - b0)) * v.f1 + kTiny;
  b1 = b1 + (b0 - b1) * v.f1 + kTiny;
  b2 = b2 + ((b2 - b3) * v.fb1 + (b1 - b2)) * v.f2 + kTiny;
  b3 = b3 + (b2 - b3) * v.f2 + kTiny;
  v.buf0 = b0;
  v.buf1 = b1;
  v.buf2 = b2;
  v.buf3 = b3;
  float o = b1 - b3;
  v.lastOut = o;
  return o;
}

// The formant filter of one voice (double precision), when its vowel is on.
inline float TSynth::Formant(int c, float o) {
  TVoice& v = voices_[c];
  if (v.vowel >= 1 && v.vowel <= 5) {
    const double* k = kFormant[v.vowel - 1];
    double* h = v.formantHistory;
    double r = 1e-24 + k[0] * o;
    for (int i = 0; i < 10; ++i) r += k[i + 1] * h[i];
    for (int i = 9; i > 0; --i) h[i] = h[i - 1];
    h[0] = r;
    o = static_cast<float>(r);
  }
  return o;
}

// Boost, clip, delay line; then the envelope steps and the routing feed.
inline float TSynth::PostChain(int c, float o) {
  TVoice& v = voices_[c];
  if (v.boost != 0) o = o * (static_cast<float>(v.boost) * 0.5f + 1.0f);
  if (v.clip) o = o < -1.0f ? -1.0f : (o > 1.0f ? 1.0f : o);

  if (v.delayOn) {
    float* ring = &ring_[static_cast<size_t>(c) * kRingStride];
    ringDirty_[c] = true;
    v.delayRead = (v.delayRead + 1) & kDelayMask;
    uint32_t len = static_cast<uint32_t>(v.delayLength);
    const float mod = slots_[c][5];
    if (mod != 0.0f) {
      float extra = RoundEven((1.0f + mod) * static_cast<float>(v.delayModDepth + 1) * 64.0f);
      len += static_cast<uint32_t>(ToInt(extra));
    }
    v.delayWrite = (v.delayRead + len) & kDelayMask;
    o = o + ring[v.delayRead] * v.delayFeedback;
    ring[v.delayWrite] = o;
  }

  switch (v.envState) {
    case kEnvAttack:
      if (v.envLevel >= 1.0f) {
        v.envLevel = 1.0f;
        v.envState = kEnvDecay;
      } else {
        v.envLevel += params_.AttackStep[c];
      }
      break;
    case kEnvDecay:
      if (v.envLevel <= params_.SustainLevel[c]) {
        v.envLevel = params_.SustainLevel[c];
        v.envState = params_.SustainHold[c] != 0 ? kEnvSustain : kEnvRelease;
      } else {
        v.envLevel += params_.DecayStep[c];
      }
      break;
    case kEnvRelease:
      if (v.envLevel <= 0.0f) v.envState = kEnvOff;
      else v.envLevel += params_.ReleaseStep[c];
      break;
    default: break;
  }
  v.envLevel += kTiny;
  if (v.envLevel < 0.0f) v.envLevel = 0.0f;
  if (v.envLevel > 1.0f) v.envLevel = 1.0f;

  const uint8_t routing = params_.Routing[c];
  if (routing != 255) {
    int t = routing & 15;
    int k = (routing >> 4) & 7;
    if (!(slotMask_[t] & (1u << k))) {
      slots_[t][k] = 0.0f;
      slotMask_[t] |= 1u << k;
    }
    slots_[t][k] += o * params_.ModAmount[c];
  }
  return o;
}

// Pan into the mix (when heard), then phase, pitch sweep and gain stage move on.
inline void TSynth::MixAndAdvance(int c, float o, float* leftSum, float* rightSum) {
  TVoice& v = voices_[c];
  if (params_.Routing[c] & 0x80) {
    float val = o * params_.OutGain[c];
    float q = static_cast<float>(params_.Pan[c]) / 255.0f + kTiny;
    *leftSum += val * q;
    v.lastLeft = val * q + kTiny;
    *rightSum += val * (1.0f - q);
    v.lastRight = val * (1.0f - q) + kTiny;
  }
  v.phase = Frac(v.phase + v.increment);
  v.increment = v.increment * v.pitchFactor + kTiny;
  v.gain = v.gain * v.gainFactor + kTiny;
}

void TSynth::Render(float* out, int n) {
  if (n <= 0) return;
  TFlushDenormals flush;
  // A voice that feeds a higher channel must finish before that channel starts (it hears the
  // value in the same frame). Without such a feed no voice reads what another writes within a
  // frame, so the voices can run side by side.
  for (int c = 0; c < kVoices; ++c) {
    uint8_t r = params_.Routing[c];
    if (r != 255 && (r & 15) > c) {
      RenderSequential(out, n);
      return;
    }
  }
  RenderLanes(out, n);
}

void TSynth::RenderSequential(float* out, int n) {
  for (int frame = 0; frame < n; ++frame) {
    std::memset(slotMask_, 0, sizeof slotMask_);
    float leftSum = 0.0f, rightSum = 0.0f;
    for (int c = 0; c < kVoices; ++c) {
      float offset;
      float w = Oscillator(c, &offset);
      float o = PostChain(c, Formant(c, GainAndFilter(c, w)));
      MixAndAdvance(c, o, &leftSum, &rightSum);
    }
    out[2 * frame] = (leftSum + declickLeft_) * 0.125f;
    out[2 * frame + 1] = (rightSum + declickRight_) * 0.125f;
    declickLeft_ = 0.9f * declickLeft_ + kTiny;
    declickRight_ = 0.9f * declickRight_ + kTiny;
  }
}

// ---- The voices side by side ----
//
// Four voices to a 128-bit vector, four vectors for the 16 voices (the formant filter: two
// doubles to a vector). Every lane does exactly the IEEE single (or double) operations of the
// sequential path, in the same order: no reassociation and no fused multiply-add, so the
// output is the same to the bit. A render call copies the voices' running state into lanes,
// runs its frames and copies it back; what the sequencer can change (waveform, vowel, routing,
// switches, parameters) is constant within a call, so every choice that depends on it is made
// once per call, not per sample.

namespace {

typedef float F4 __attribute__((vector_size(16)));
typedef int32_t I4 __attribute__((vector_size(16)));
typedef double D2 __attribute__((vector_size(16)));

constexpr int kGroups = kVoices / 4;
// Lane c of an array of four vectors.
#define Z0RBA_LANE(a, c) (a)[(c) >> 2][(c) & 3]
// Frames of a block when no voice feeds a slot (a multiple of 4: the mix takes 4 at a time).
constexpr int kBlock = 64;

inline F4 Splat(float x) { return F4{x, x, x, x}; }
inline I4 SplatI(int32_t x) { return I4{x, x, x, x}; }
inline F4 LoadF4(const float* p) {
  F4 v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
inline void StoreF4(float* p, F4 v) { std::memcpy(p, &v, sizeof v); }
inline F4 Abs4(F4 x) { return (F4)((I4)x & SplatI(0x7FFFFFFF)); }

inline bool AnyLane(I4 m) {
#if Z0RBA_HAVE_MXCSR
  return _mm_movemask_ps((__m128)m) != 0;
#else
  return (m[0] | m[1] | m[2] | m[3]) != 0;
#endif
}

// RoundEven on four lanes; the rare lane beyond the magic constant's range takes the scalar
// rounding, as RoundEven does.
inline F4 RoundEven4(F4 x) {
  const F4 magic = Splat(12582912.0f);
  F4 r = (x + magic) - magic;
  I4 far = ~(I4)(Abs4(x) < Splat(4194304.0f));
  if (__builtin_expect(AnyLane(far), 0)) {
    for (int i = 0; i < 4; ++i)
      if (far[i]) r[i] = std::nearbyint(x[i]);
  }
  return r;
}

inline F4 Frac4(F4 x) { return x - RoundEven4(x); }

// The running state of the 16 voices, lane c = channel c, and the per-call constants.
struct TLanes {
  F4 phase[kGroups], inc[kGroups], pitchFactor[kGroups], gain[kGroups], gainFactor[kGroups];
  F4 volume[kGroups], env[kGroups], lastOut[kGroups], fm[kGroups];
  F4 lastLeft[kGroups], lastRight[kGroups];
  F4 buf0[kGroups], buf1[kGroups], buf2[kGroups], buf3[kGroups];
  F4 fb0[kGroups], fb1[kGroups], f1[kGroups], f2[kGroups];
  I4 boostOn[kGroups], clipOn[kGroups];
  F4 boostFactor[kGroups];
  // The envelope: the state's step per sample (0 in states 0 and 3: the level never is -0, so
  // adding it changes nothing) and the limits that end the state (NaN: none).
  int32_t envState[kVoices], holdState[kVoices];
  float attack[kVoices], decay[kVoices], sustain[kVoices], release[kVoices];
  F4 envStep[kGroups], envUp[kGroups], envDown[kGroups];
  F4 outGain[kGroups], qLeft[kGroups], qRight[kGroups];
  I4 isTri[kGroups], isSquare[kGroups], isUp[kGroups], isDown[kGroups];
  F4 slot[8][kGroups];  // the modulation slots, slot[k] lane t = slot k of channel t
};

// The formant filters, two voices to a vector of doubles, for each group of four voices in
// which a vowel is on (a voice without one in such a group computes a result that is dropped,
// from zero coefficients). The history is a ring of 10 frames kept twice over (entries i and
// i + 10 equal), so the ten taps are always ten consecutive entries from the newest one: a
// frame moves one index instead of the history.
struct TFormantLanes {
  int groups = 0;            // groups in use
  int group[kGroups];        // -> voice group
  I4 on[kGroups];            // per voice group: lanes whose vowel is on
  D2 k[11][kVoices / 2];     // coefficients, vector 2 * (group in use) + half
  D2 h[20][kVoices / 2];     // history ring, doubled
  int newest = 0;            // index of h0 in the ring
};

// A voice's delay line while a call renders.
struct TDelayLane {
  int voice;
  float* ring;
  uint32_t read, write, length;
  float feedback;
  float depth;  // modulation depth + 1
};

// Lane c's step and limits for its envelope state.
inline void SetEnvelopeLane(TLanes& L, int c) {
  const float none = std::numeric_limits<float>::quiet_NaN();
  float step = 0.0f, up = none, down = none;
  switch (L.envState[c]) {
    case kEnvAttack: step = L.attack[c]; up = 1.0f; break;
    case kEnvDecay: step = L.decay[c]; down = L.sustain[c]; break;
    case kEnvRelease: step = L.release[c]; down = 0.0f; break;
    default: break;
  }
  Z0RBA_LANE(L.envStep, c) = step;
  Z0RBA_LANE(L.envUp, c) = up;
  Z0RBA_LANE(L.envDown, c) = down;
}

// The end of lane c's envelope state (level `lv` reached its limit): the next state, and the
// level before `tiny` and the limits are applied.
inline float EndEnvelopeStage(TLanes& L, int c, float lv) {
  switch (L.envState[c]) {
    case kEnvAttack: L.envState[c] = kEnvDecay; lv = 1.0f; break;
    case kEnvDecay: L.envState[c] = L.holdState[c]; lv = L.sustain[c]; break;
    case kEnvRelease: L.envState[c] = kEnvOff; break;
    default: break;
  }
  SetEnvelopeLane(L, c);
  return lv;
}

// x < 0 ? 0 : x and x > 1 ? 1 : x, NaN and -0 passing through: the SSE minimum and maximum
// return their second operand unless the first one is smaller (larger).
inline F4 AtLeastZero(F4 x) {
#if Z0RBA_HAVE_MXCSR
  return (F4)_mm_max_ps(_mm_setzero_ps(), (__m128)x);
#else
  return x < Splat(0.0f) ? Splat(0.0f) : x;
#endif
}
inline F4 AtMostOne(F4 x) {
#if Z0RBA_HAVE_MXCSR
  return (F4)_mm_min_ps(_mm_set1_ps(1.0f), (__m128)x);
#else
  return x > Splat(1.0f) ? Splat(1.0f) : x;
#endif
}

// Lanes 0, 1 and lanes 2, 3 to doubles, and two pairs of doubles back to four floats (the
// conversions of the scalar code, lane by lane). With SSE2 one instruction each; a vector of
// two floats would travel through memory on the 32-bit target.
inline D2 LowToDouble(F4 v) {
#if Z0RBA_HAVE_MXCSR
  return (D2)_mm_cvtps_pd((__m128)v);
#else
  return D2{static_cast<double>(v[0]), static_cast<double>(v[1])};
#endif
}
inline D2 HighToDouble(F4 v) {
#if Z0RBA_HAVE_MXCSR
  return (D2)_mm_cvtps_pd(_mm_movehl_ps((__m128)v, (__m128)v));
#else
  return D2{static_cast<double>(v[2]), static_cast<double>(v[3])};
#endif
}
inline F4 ToFloats(D2 lo, D2 hi) {
#if Z0RBA_HAVE_MXCSR
  return (F4)_mm_movelh_ps(_mm_cvtpd_ps((__m128d)lo), _mm_cvtpd_ps((__m128d)hi));
#else
  return F4{static_cast<float>(lo[0]), static_cast<float>(lo[1]), static_cast<float>(hi[0]),
            static_cast<float>(hi[1])};
#endif
}

// G groups in use from gi0 on, one frame: o's lanes in, the filtered lanes out. The 2 * G
// chains of dependent additions advance together, so their latencies overlap.
template <int G>
inline void FormantGroups(TFormantLanes& F, int gi0, int next, F4* o) {
  const int h0 = F.newest;
  const int j0 = 2 * gi0;
  D2 acc[2 * G];
#pragma GCC unroll 2
  for (int gg = 0; gg < G; ++gg) {
    const F4 v = o[F.group[gi0 + gg]];
    const D2 lo = LowToDouble(v);
    const D2 hi = HighToDouble(v);
    acc[2 * gg] = D2{1e-24, 1e-24} + F.k[0][j0 + 2 * gg] * lo;
    acc[2 * gg + 1] = D2{1e-24, 1e-24} + F.k[0][j0 + 2 * gg + 1] * hi;
  }
#pragma GCC unroll 10
  for (int i = 0; i < 10; ++i) {
#pragma GCC unroll 4
    for (int m = 0; m < 2 * G; ++m) acc[m] = acc[m] + F.k[i + 1][j0 + m] * F.h[h0 + i][j0 + m];
  }
#pragma GCC unroll 2
  for (int gg = 0; gg < G; ++gg) {
#pragma GCC unroll 2
    for (int half = 0; half < 2; ++half) {
      F.h[next][j0 + 2 * gg + half] = acc[2 * gg + half];
      F.h[next + 10][j0 + 2 * gg + half] = acc[2 * gg + half];
    }
    const F4 res = ToFloats(acc[2 * gg], acc[2 * gg + 1]);
    const int g = F.group[gi0 + gg];
    o[g] = F.on[g] ? res : o[g];
  }
}

// The wave of the lanes computed side by side (triangle, square, saws; zero for the others).
__attribute__((always_inline)) inline F4 Waves(const TLanes& L, int g, F4 p) {
  const F4 d = p - Splat(0.5f);
  const F4 tri = Abs4(d * Splat(4.0f)) - Splat(1.0f);
  const F4 square = (F4)(((I4)d & SplatI(INT32_MIN)) | (I4)Splat(1.0f));
  const F4 up = d * Splat(2.0f);
  const F4 down = (-d) * Splat(2.0f);
  // The lanes' masks are disjoint: and-or picks one wave (or zero, for the waveforms
  // computed one lane at a time and the silent ones).
  return (F4)(((I4)tri & L.isTri[g]) | ((I4)square & L.isSquare[g]) | ((I4)up & L.isUp[g]) |
              ((I4)down & L.isDown[g]));
}

// Whether sine lane c at phase p gives exactly `tiny` into the filter whatever its wave: volume
// 0 and every other factor finite.
inline bool SilentSine(const TLanes& L, int c, float p) {
  return Z0RBA_LANE(L.volume, c) == 0.0f && std::fabs(p) <= 0.5f &&
         std::fabs(Z0RBA_LANE(L.gain, c)) < 1e20f && std::fabs(Z0RBA_LANE(L.slot[3], c)) < 1e10f &&
         std::fabs(Z0RBA_LANE(L.slot[4], c)) < 1e10f && Z0RBA_LANE(L.env, c) <= 1.0f;
}

// Modulation inputs, gain stages, envelope level and filter pair of the four groups for waves
// w: the outputs o. Then the envelopes and the gain stages move on. Each step is written for
// all groups in turn: the four chains are independent, and interleaved they wait together
// (one group after the other, a chain's waiting operations fill the scheduler).
__attribute__((always_inline)) inline void VoiceChains(TLanes& L, const F4* w, F4* o, F4 tiny) {
  F4 s[kGroups], b0[kGroups], b1[kGroups], b2[kGroups], b3[kGroups], next[kGroups];
#pragma GCC unroll 4
  for (int g = 0; g < kGroups; ++g)
    s[g] = (w[g] + L.slot[3][g] - Abs4(L.slot[4][g])) * L.gain[g] * L.volume[g] * L.env[g] + tiny;
#pragma GCC unroll 4
  for (int g = 0; g < kGroups; ++g) s[g] = s[g] * L.slot[1][g] * Abs4(L.slot[2][g]);
#pragma GCC unroll 4
  for (int g = 0; g < kGroups; ++g) {
    b0[g] = L.buf0[g];
    b1[g] = L.buf1[g];
  }
#pragma GCC unroll 4
  for (int g = 0; g < kGroups; ++g)
    b0[g] = b0[g] + ((b0[g] - b1[g]) * L.fb0[g] + (s[g] - b0[g])) * L.f1[g] + tiny;
#pragma GCC unroll 4
  for (int g = 0; g < kGroups; ++g) b1[g] = b1[g] + (b0[g] - b1[g]) * L.f1[g] + tiny;
#pragma GCC unroll 4
  for (int g = 0; g < kGroups; ++g) {
    L.buf0[g] = b0[g];
    L.buf1[g] = b1[g];
    b2[g] = L.buf2[g];
    b3[g] = L.buf3[g];
  }
#pragma GCC unroll 4
  for (int g = 0; g < kGroups; ++g)
    b2[g] = b2[g] + ((b2[g] - b3[g]) * L.fb1[g] + (b1[g] - b2[g])) * L.f2[g] + tiny;
#pragma GCC unroll 4
  for (int g = 0; g < kGroups; ++g) b3[g] = b3[g] + (b2[g] - b3[g]) * L.f2[g] + tiny;
#pragma GCC unroll 4
  for (int g = 0; g < kGroups; ++g) {
    L.buf2[g] = b2[g];
    L.buf3[g] = b3[g];
    o[g] = b1[g] - b3[g];
    L.lastOut[g] = o[g];
  }

  // Envelope. Every lane adds its state's step unless the state's end is reached (at or above
  // its upper limit, at or below its lower one; a NaN limit is never reached); the rare lane
  // that reaches it changes state one lane at a time.
#pragma GCC unroll 4
  for (int g = 0; g < kGroups; ++g) {
    const F4 lv = L.env[g];
    next[g] = lv + L.envStep[g];
    const I4 done = (I4)(lv >= L.envUp[g]) | (I4)(lv <= L.envDown[g]);
    if (__builtin_expect(AnyLane(done), 0)) {
      for (int lane = 0; lane < 4; ++lane) {
        if (done[lane]) next[g][lane] = EndEnvelopeStage(L, 4 * g + lane, lv[lane]);
      }
    }
  }
#pragma GCC unroll 4
  for (int g = 0; g < kGroups; ++g) {
    L.env[g] = AtMostOne(AtLeastZero(next[g] + tiny));
    L.gain[g] = L.gain[g] * L.gainFactor[g] + tiny;
  }
}

// Phase and pitch sweep of group g move on.
__attribute__((always_inline)) inline void AdvancePhase(TLanes& L, int g, F4 tiny) {
  L.phase[g] = Frac4(L.phase[g] + L.inc[g]);
  L.inc[g] = L.inc[g] * L.pitchFactor[g] + tiny;
}

}  // namespace


void TSynth::RenderLanes(float* out, int n) {
  TLanes L;
  TFormantLanes F;
  // Voices whose oscillator runs one lane at a time (sine, noise, bass), in channel order.
  int sineVoices[kVoices], noiseVoices[kVoices], bassVoices[kVoices];
  int sines = 0, noises = 0, basses = 0;
  TDelayLane D[kVoices];
  int delays = 0;
  int routedVoices[kVoices], routed = 0;
  int heardVoices[kVoices], heards = 0;

  for (int c = 0; c < kVoices; ++c) {
    const TVoice& v = voices_[c];
    Z0RBA_LANE(L.phase, c) = v.phase;
    Z0RBA_LANE(L.inc, c) = v.increment;
    Z0RBA_LANE(L.pitchFactor, c) = v.pitchFactor;
    Z0RBA_LANE(L.gain, c) = v.gain;
    Z0RBA_LANE(L.gainFactor, c) = v.gainFactor;
    Z0RBA_LANE(L.volume, c) = v.volume;
    Z0RBA_LANE(L.env, c) = v.envLevel;
    Z0RBA_LANE(L.lastOut, c) = v.lastOut;
    Z0RBA_LANE(L.fm, c) = v.fmFeedback;
    Z0RBA_LANE(L.lastLeft, c) = v.lastLeft;
    Z0RBA_LANE(L.lastRight, c) = v.lastRight;
    Z0RBA_LANE(L.buf0, c) = v.buf0;
    Z0RBA_LANE(L.buf1, c) = v.buf1;
    Z0RBA_LANE(L.buf2, c) = v.buf2;
    Z0RBA_LANE(L.buf3, c) = v.buf3;
    Z0RBA_LANE(L.fb0, c) = v.fb0;
    Z0RBA_LANE(L.fb1, c) = v.fb1;
    Z0RBA_LANE(L.f1, c) = v.f1;
    Z0RBA_LANE(L.f2, c) = v.f2;
    Z0RBA_LANE(L.boostOn, c) = v.boost != 0 ? -1 : 0;
    Z0RBA_LANE(L.boostFactor, c) = static_cast<float>(v.boost) * 0.5f + 1.0f;
    Z0RBA_LANE(L.clipOn, c) = v.clip ? -1 : 0;
    L.envState[c] = v.envState;
    L.holdState[c] = params_.SustainHold[c] != 0 ? kEnvSustain : kEnvRelease;
    L.attack[c] = params_.AttackStep[c];
    L.decay[c] = params_.DecayStep[c];
    L.sustain[c] = params_.SustainLevel[c];
    L.release[c] = params_.ReleaseStep[c];
    SetEnvelopeLane(L, c);
    const uint8_t routing = params_.Routing[c];
    const bool heard = (routing & 0x80) != 0;
    Z0RBA_LANE(L.outGain, c) = params_.OutGain[c];
    const float q = static_cast<float>(params_.Pan[c]) / 255.0f + kTiny;
    Z0RBA_LANE(L.qLeft, c) = q;
    Z0RBA_LANE(L.qRight, c) = 1.0f - q;
    const int wave = v.waveform;
    Z0RBA_LANE(L.isTri, c) = wave == kWaveTriangle ? -1 : 0;
    Z0RBA_LANE(L.isSquare, c) = wave == kWaveSquare ? -1 : 0;
    Z0RBA_LANE(L.isUp, c) = wave == kWaveSawUp ? -1 : 0;
    Z0RBA_LANE(L.isDown, c) = wave == kWaveSawDown ? -1 : 0;
    if (wave == kWaveSine) sineVoices[sines++] = c;
    if (wave == kWaveNoise) noiseVoices[noises++] = c;
    if (wave == kWaveBass) bassVoices[basses++] = c;
    for (int k = 0; k < 8; ++k) Z0RBA_LANE(L.slot[k], c) = slots_[c][k];
    if (v.delayOn) {
      TDelayLane& d = D[delays++];
      d.voice = c;
      d.ring = &ring_[static_cast<size_t>(c) * kRingStride];
      d.read = v.delayRead;
      d.write = v.delayWrite;
      d.length = static_cast<uint32_t>(v.delayLength);
      d.feedback = v.delayFeedback;
      d.depth = static_cast<float>(v.delayModDepth + 1);
      ringDirty_[c] = true;
    }
    if (routing != 255) routedVoices[routed++] = c;
    if (heard) heardVoices[heards++] = c;
  }
  // The formant groups.
  for (int g = 0; g < kGroups; ++g) {
    bool any = false;
    for (int lane = 0; lane < 4; ++lane) {
      const int vowel = voices_[4 * g + lane].vowel;
      const bool on = vowel >= 1 && vowel <= 5;
      F.on[g][lane] = on ? -1 : 0;
      any = any || on;
    }
    if (!any) continue;
    const int gi = F.groups++;
    F.group[gi] = g;
    for (int lane = 0; lane < 4; ++lane) {
      const TVoice& v = voices_[4 * g + lane];
      const bool on = F.on[g][lane] != 0;
      const int j = 2 * gi + (lane >> 1);
      for (int i = 0; i < 11; ++i) F.k[i][j][lane & 1] = on ? kFormant[v.vowel - 1][i] : 0.0;
      for (int i = 0; i < 10; ++i) {
        const double h = on ? v.formantHistory[i] : 0.0;
        F.h[i][j][lane & 1] = h;
        F.h[i + 10][j][lane & 1] = h;
      }
    }
  }
  F.newest = 0;

  // Within a call, a voice's output reaches other voices only through the slots. Without
  // routing nothing in a frame depends on an earlier frame's formant, delay or mix, so the
  // frames run in blocks, one stage at a time: the voice chains (a frame at a time, voices in
  // lanes), then per voice the formant, boost, clip and delay (frames in order), then the mix
  // (frames in lanes, voices added in channel order). With routing a block is one frame.
  // The heard voices' mix factors, each in all four lanes (the mix takes four frames at once).
  F4 mixGain[kVoices], mixLeft[kVoices], mixRight[kVoices];
  for (int i = 0; i < heards; ++i) {
    mixGain[i] = Splat(Z0RBA_LANE(L.outGain, heardVoices[i]));
    mixLeft[i] = Splat(Z0RBA_LANE(L.qLeft, heardVoices[i]));
    mixRight[i] = Splat(Z0RBA_LANE(L.qRight, heardVoices[i]));
  }
  // Sine voices at volume 0 may be silent (see SilentSine); the others always compute.
  int loudSineVoices[kVoices], quietSineVoices[kVoices], loudSines = 0;
  for (int i = 0; i < sines; ++i) {
    const int c = sineVoices[i];
    if (Z0RBA_LANE(L.volume, c) == 0.0f) quietSineVoices[i - loudSines] = c;
    else loudSineVoices[loudSines++] = c;
  }
  // The oscillators can run ahead of the voice chains when no voice hears its own output (all
  // feedback amounts zero), no slot changes within the call (no routing) and no slot 0 is -0.
  bool oscillatorsFirst = routed == 0;
  for (int c = 0; c < kVoices; ++c) {
    uint32_t slotBits;
    const float slot0 = Z0RBA_LANE(L.slot[0], c);
    std::memcpy(&slotBits, &slot0, sizeof slotBits);
    if (Z0RBA_LANE(L.fm, c) != 0.0f || slotBits == 0x80000000u) oscillatorsFirst = false;
  }
  const F4 tiny = Splat(kTiny);
  const int blockFrames = routed ? 1 : kBlock;
  F4 O[kBlock][kGroups];                  // voice outputs, frame by frame
  // Waves, phases and increments, when the oscillators run first.
  F4 W[kBlock][kGroups], P[kBlock][kGroups], Inc[kBlock][kGroups];
  alignas(16) float T[kVoices][kBlock];   // the same after the post chain, voice by voice
  for (int start = 0; start < n; start += blockFrames) {
    const int m = n - start < blockFrames ? n - start : blockFrames;

    // Without frequency modulation (and with the conditions of `oscillatorsFirst`) no
    // oscillator reads the voice chains: the oscillators of the whole block run first, then the
    // voice chains, each stage a short loop whose frames overlap. If a voice's output turns
    // out not to be finite, its product with a zero feedback would not have been zero: the
    // block is then rendered again frame by frame from the state it started with.
    bool staged = oscillatorsFirst;
    for (int g = 0; staged && g < kGroups; ++g)
      staged = !AnyLane((I4)(L.lastOut[g] - L.lastOut[g] != Splat(0.0f)));
    if (staged) {
      const TLanes saved = L;
      TBassVoice savedBass[kVoices];
      for (int i = 0; i < basses; ++i) savedBass[i] = voices_[bassVoices[i]].bass;
      const uint32_t savedSeed = noiseSeed_;
      // The oscillators. The offset is the slot: a finite output times a zero feedback is a
      // zero, and a zero added to a slot that is not -0 leaves the slot.
      // Phases and the waves computed side by side first, then the ones computed a lane at a
      // time, each in a loop of its own (the voices are independent; the noise source is
      // shared, so its voices go in channel order frame by frame).
      for (int f = 0; f < m; ++f) {
        for (int g = 0; g < kGroups; ++g) {
          P[f][g] = Frac4(L.phase[g] + L.slot[0][g]);
          W[f][g] = Waves(L, g, P[f][g]);
          Inc[f][g] = L.inc[g];
          AdvancePhase(L, g, tiny);
        }
      }
      for (int i = 0; i < loudSines; ++i) {
        const int c = loudSineVoices[i];
        for (int f = 0; f < m; ++f) Z0RBA_LANE(W[f], c) = Sine(kTwoPi * Z0RBA_LANE(P[f], c));
      }
      for (int f = 0; f < m && noises; ++f)
        for (int i = 0; i < noises; ++i) Z0RBA_LANE(W[f], noiseVoices[i]) = NextNoise();
      for (int i = 0; i < basses; ++i) {
        const int c = bassVoices[i];
        float t[kBlock], y[kBlock];
        for (int f = 0; f < m; ++f) t[f] = Z0RBA_LANE(Inc[f], c);
        voices_[c].bass.ProcessRun(Z0RBA_LANE(L.slot[0], c), t, y, m);
        for (int f = 0; f < m; ++f) Z0RBA_LANE(W[f], c) = y[f];
      }
      // The voice chains; a silent sine voice gets its wave here, where its gain and envelope
      // of the frame are known.
      I4 bad = SplatI(0);
      for (int f = 0; f < m; ++f) {
        F4* w = W[f];
        for (int i = 0; i < sines - loudSines; ++i) {
          const int c = quietSineVoices[i];
          if (!SilentSine(L, c, Z0RBA_LANE(P[f], c))) Z0RBA_LANE(w, c) = Sine(kTwoPi * Z0RBA_LANE(P[f], c));
        }
        VoiceChains(L, w, O[f], tiny);
        for (int g = 0; g < kGroups; ++g) bad |= (I4)(O[f][g] - O[f][g] != Splat(0.0f));
      }
      if (__builtin_expect(AnyLane(bad), 0)) {
        L = saved;
        for (int i = 0; i < basses; ++i) voices_[bassVoices[i]].bass = savedBass[i];
        noiseSeed_ = savedSeed;
        staged = false;
      }
    }

    for (int f = 0; !staged && f < m; ++f) {
      if (routed) std::memset(slotMask_, 0, sizeof slotMask_);

      // Oscillators.
      F4 offset[kGroups], p[kGroups], w[kGroups];
      for (int g = 0; g < kGroups; ++g) {
        offset[g] = L.lastOut[g] * L.fm[g] + L.slot[0][g];
        p[g] = Frac4(L.phase[g] + offset[g]);
        w[g] = Waves(L, g, p[g]);
      }
      // A voice at volume 0 multiplies its wave by 0: with the phase and the other factors
      // finite (the bounds in SilentSine keep every product finite) the signal is exactly
      // `tiny` whatever the wave, so the sine of an unused channel need not be computed.
      for (int i = 0; i < sines; ++i) {
        const int c = sineVoices[i];
        if (SilentSine(L, c, Z0RBA_LANE(p, c))) {
          Z0RBA_LANE(w, c) = 0.0f;
          continue;
        }
        Z0RBA_LANE(w, c) = Sine(kTwoPi * Z0RBA_LANE(p, c));
      }
      for (int i = 0; i < noises; ++i) Z0RBA_LANE(w, noiseVoices[i]) = NextNoise();
      for (int i = 0; i < basses; ++i) {
        const int c = bassVoices[i];
        Z0RBA_LANE(w, c) = voices_[c].bass.Process(Z0RBA_LANE(offset, c), Z0RBA_LANE(L.inc, c));
      }

      VoiceChains(L, w, O[f], tiny);
      for (int g = 0; g < kGroups; ++g) AdvancePhase(L, g, tiny);
    }

    // Formant filters (double precision), frame after frame over the block: nothing in the
    // voice chains reads their result, and in a loop of their own the long chains of
    // additions of consecutive frames overlap.
    if (F.groups) {
      for (int f = 0; f < m; ++f) {
        const int next = F.newest == 0 ? 9 : F.newest - 1;
        for (int gi = 0; gi < F.groups; gi += 2) {
          if (F.groups - gi == 1) FormantGroups<1>(F, gi, next, O[f]);
          else FormantGroups<2>(F, gi, next, O[f]);
        }
        F.newest = next;
      }
    }

    // Boost, clip and delay line, voice by voice: the block turned from frames by voices
    // into voices by frames, four by four (frames past the block's end are zeros).
    const int m4 = (m + 3) & ~3;
    for (int f = m; f < m4; ++f)
      for (int g = 0; g < kGroups; ++g) O[f][g] = Splat(0.0f);
    for (int f = 0; f < m4; f += 4) {
      for (int g = 0; g < kGroups; ++g) {
        const F4 a = O[f][g], b = O[f + 1][g], c = O[f + 2][g], d = O[f + 3][g];
        const F4 ab01 = __builtin_shufflevector(a, b, 0, 4, 1, 5);
        const F4 cd01 = __builtin_shufflevector(c, d, 0, 4, 1, 5);
        const F4 ab23 = __builtin_shufflevector(a, b, 2, 6, 3, 7);
        const F4 cd23 = __builtin_shufflevector(c, d, 2, 6, 3, 7);
        StoreF4(&T[4 * g][f], __builtin_shufflevector(ab01, cd01, 0, 1, 4, 5));
        StoreF4(&T[4 * g + 1][f], __builtin_shufflevector(ab01, cd01, 2, 3, 6, 7));
        StoreF4(&T[4 * g + 2][f], __builtin_shufflevector(ab23, cd23, 0, 1, 4, 5));
        StoreF4(&T[4 * g + 3][f], __builtin_shufflevector(ab23, cd23, 2, 3, 6, 7));
      }
    }
    for (int c = 0; c < kVoices; ++c) {
      float* t = T[c];
      if (Z0RBA_LANE(L.boostOn, c)) {
        const F4 factor = Splat(Z0RBA_LANE(L.boostFactor, c));
        for (int f = 0; f < m4; f += 4) StoreF4(t + f, LoadF4(t + f) * factor);
      }
      if (Z0RBA_LANE(L.clipOn, c)) {
        for (int f = 0; f < m4; f += 4) {
          const F4 x = LoadF4(t + f);
          StoreF4(t + f, x < Splat(-1.0f) ? Splat(-1.0f) : (x > Splat(1.0f) ? Splat(1.0f) : x));
        }
      }
    }
    for (int i = 0; i < delays; ++i) {
      TDelayLane& d = D[i];
      const int c = d.voice;
      float* t = T[c];
      const float mod = Z0RBA_LANE(L.slot[5], c);  // constant within a block
      uint32_t len = d.length;
      if (mod != 0.0f) {
        float extra = RoundEven((1.0f + mod) * d.depth * 64.0f);
        len += static_cast<uint32_t>(ToInt(extra));
      }
      float* ring = d.ring;
      const float feedback = d.feedback;
      uint32_t read = d.read, write = d.write;
      // In runs that wrap neither position: the masks then leave the indices alone.
      for (int f = 0; f < m;) {
        read = (read + 1) & kDelayMask;
        write = (read + len) & kDelayMask;
        const uint32_t room = kDelayMask - (read > write ? read : write);
        const int run = m - f - 1 < static_cast<int>(room) ? m - f - 1 : static_cast<int>(room);
        float* r = ring + read;
        float* wr = ring + write;
        // One frame at the current positions, then `run` more frames without wrapping.
        float x = t[f] + r[0] * feedback;
        wr[0] = x;
        t[f] = x;
        int k = 1;
        // Four frames at once read four samples before writing four; that is the order one
        // at a time too unless the write position is 1 to 3 samples ahead of the read one.
        const uint32_t ahead = (write - read) & kDelayMask;
        if (ahead == 0 || ahead > 3) {
          for (; k + 3 <= run; k += 4) {
            const F4 y = LoadF4(t + f + k) + LoadF4(r + k) * Splat(feedback);
            StoreF4(wr + k, y);
            StoreF4(t + f + k, y);
          }
        }
        for (; k <= run; ++k) {
          x = t[f + k] + r[k] * feedback;
          wr[k] = x;
          t[f + k] = x;
        }
        f += run + 1;
        read += run;
        write += run;
      }
      d.read = read;
      d.write = write;
    }

    // Routing into the slots, in channel order (blocks of one frame).
    for (int i = 0; i < routed; ++i) {
      const int c = routedVoices[i];
      const uint8_t routing = params_.Routing[c];
      const int tc = routing & 15;
      const int k = (routing >> 4) & 7;
      if (!(slotMask_[tc] & (1u << k))) {
        Z0RBA_LANE(L.slot[k], tc) = 0.0f;
        slotMask_[tc] |= 1u << k;
      }
      Z0RBA_LANE(L.slot[k], tc) += T[c][0] * params_.ModAmount[c];
    }

    // Mix: four frames to a vector, the voices added in channel order (float addition is not
    // associative); the frames beyond the block's end in the last vector are computed and dropped.
    for (int f = 0; f < m; f += 4) {
      F4 left = Splat(0.0f), right = Splat(0.0f);
      for (int i = 0; i < heards; ++i) {
        const int c = heardVoices[i];
        const F4 val = LoadF4(&T[c][f]) * mixGain[i];
        left = left + val * mixLeft[i];
        right = right + val * mixRight[i];
      }
      const int frames = m - f < 4 ? m - f : 4;
      for (int k = 0; k < frames; ++k) {
        out[2 * (start + f + k)] = (left[k] + declickLeft_) * 0.125f;
        out[2 * (start + f + k) + 1] = (right[k] + declickRight_) * 0.125f;
        declickLeft_ = 0.9f * declickLeft_ + kTiny;
        declickRight_ = 0.9f * declickRight_ + kTiny;
      }
    }
    for (int i = 0; i < heards; ++i) {
      const int c = heardVoices[i];
      const float val = T[c][m - 1] * Z0RBA_LANE(L.outGain, c);
      Z0RBA_LANE(L.lastLeft, c) = val * Z0RBA_LANE(L.qLeft, c) + kTiny;
      Z0RBA_LANE(L.lastRight, c) = val * Z0RBA_LANE(L.qRight, c) + kTiny;
    }
  }

  for (int c = 0; c < kVoices; ++c) {
    TVoice& v = voices_[c];
    v.phase = Z0RBA_LANE(L.phase, c);
    v.increment = Z0RBA_LANE(L.inc, c);
    v.gain = Z0RBA_LANE(L.gain, c);
    v.envLevel = Z0RBA_LANE(L.env, c);
    v.envState = L.envState[c];
    v.lastOut = Z0RBA_LANE(L.lastOut, c);
    v.lastLeft = Z0RBA_LANE(L.lastLeft, c);
    v.lastRight = Z0RBA_LANE(L.lastRight, c);
    v.buf0 = Z0RBA_LANE(L.buf0, c);
    v.buf1 = Z0RBA_LANE(L.buf1, c);
    v.buf2 = Z0RBA_LANE(L.buf2, c);
    v.buf3 = Z0RBA_LANE(L.buf3, c);
    for (int k = 0; k < 8; ++k) slots_[c][k] = Z0RBA_LANE(L.slot[k], c);
  }
  for (int i = 0; i < delays; ++i) {
    voices_[D[i].voice].delayRead = D[i].read;
    voices_[D[i].voice].delayWrite = D[i].write;
  }
  for (int gi = 0; gi < F.groups; ++gi) {
    const int g = F.group[gi];
    for (int lane = 0; lane < 4; ++lane) {
      if (!F.on[g][lane]) continue;
      double* h = voices_[4 * g + lane].formantHistory;
      const int j = 2 * gi + (lane >> 1);
      for (int i = 0; i < 10; ++i) h[i] = F.h[F.newest + i][j][lane & 1];
    }
  }
}

#undef Z0RBA_LANE

}  // namespace z0rba
