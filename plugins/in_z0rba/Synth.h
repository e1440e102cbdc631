// The Z0RBA software synthesizer: 16 voices, one per channel of a module, rendering stereo
// 32-bit float frames at 44100 Hz. Portable; owned by TTrack and driven by its sequencer on
// the plug-in's decode thread (or by tests and tools directly). Nothing here allocates while
// rendering: the 16 delay rings are allocated once, with the synthesizer.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace z0rba {

constexpr int kVoices = 16;
constexpr int kMixRate = 44100;
constexpr int kParamBlockSize = 832;     // bytes in a module file
constexpr int kParamPart1Size = 560;     // first-version files carry only this much
constexpr int kDelayRingSize = 131072;   // samples per voice
constexpr uint32_t kDelayMask = kDelayRingSize - 1;
// The rings lie 131072 + 80 samples apart: at a power-of-two distance the 16 voices, whose read
// positions move in step, would all hit the same cache set in every frame.
constexpr int kRingStride = kDelayRingSize + 80;

// The oscillators' sine: sinf's value for every float (on the 32-bit target most of them are
// computed in line instead of by the runtime's call).
float OscillatorSine(float x);

// The per-channel parameter block a module carries (832 bytes in the file, 16 values a field).
struct TParams {
  uint8_t Waveform[kVoices];
  uint8_t Routing[kVoices];
  float ModAmount[kVoices];
  float OutGain[kVoices];
  float StartGain[kVoices];
  float GainMul[kVoices];
  float PitchMul[kVoices];
  uint8_t Pan[kVoices];
  int32_t EventOffset1[kVoices];  // the event-list player's; modules leave them 0
  int32_t EventOffset2[kVoices];
  int32_t EventOffset3[kVoices];
  float AttackStep[kVoices];
  float DecayStep[kVoices];
  float SustainLevel[kVoices];
  uint8_t SustainHold[kVoices];
  float ReleaseStep[kVoices];

  void SetDefaults();
  // Reads `size` bytes (at most 832) of the file layout into the fields at offsets 0..size-1.
  void ReadBytes(const uint8_t* bytes, int size);
  // The 832-byte file layout of every field.
  void WriteBytes(uint8_t out[kParamBlockSize]) const;
};

// The acid bass voice of waveform 6: a saw/square oscillator with glide, accent and a resonant
// two-pole filter whose coefficients are refreshed every 64 samples.
struct TBassVoice {
  float sampleRate, cutoff, envMod, resonance, decay;
  float r, d, e0, e1, c, b1, b2, y1, y2;
  float targetStep, glideStart, phase;
  float level, levelTarget, attack, release, glideTime, accentAmount;
  int32_t glideCounter, glideLength, state, updateCounter, subWave;
  bool accent, slide, gateCut;

  void Reset();
  void SetCutoff(float v);
  void SetResonance(float v);
  void SetEnvMod(float v);
  void SetDecay(float v);
  void NoteOn();
  void NoteOff();
  // One output sample for phase offset `o` (cycles) and the voice's increment `t`.
  float Process(float o, float t);
  // n samples for the same offset and the increments t[0..n-1], into out[0..n-1].
  void ProcessRun(float o, const float* t, float* out, int n);

 private:
  void UpdateFrequencyTerms();
};

// A voice's envelope stage; sustain holds until the note is released.
enum TEnvStage : int32_t { kEnvOff = 0, kEnvAttack = 1, kEnvDecay = 2, kEnvSustain = 3, kEnvRelease = 4 };

// A voice's oscillator (the waveform command's value; values past 6 are silent).
enum TWaveform : int32_t {
  kWaveSine = 0,
  kWaveTriangle = 1,
  kWaveSquare = 2,
  kWaveSawUp = 3,
  kWaveSawDown = 4,
  kWaveNoise = 5,
  kWaveBass = 6,  // the acid bass voice
};

struct TVoice {
  int32_t waveform;  // TWaveform
  int32_t note;  // 0..127, 255 none
  float phase, increment, pitchFactor, gain, gainFactor, volume;
  int32_t envState;  // TEnvStage
  float envLevel;
  int32_t fineTune, secondDetune;
  float fmFeedback, lastOut, lastLeft, lastRight;
  int32_t boost;
  bool clip;
  int32_t vowel;
  double formantHistory[10];  // newest first
  float buf0, buf1, buf2, buf3, fb0, fb1, f1, f2, q1, q2;
  bool delayOn;
  uint32_t delayRead, delayWrite;
  int32_t delayLength, delayModDepth;
  float delayFeedback;
  TBassVoice bass;
};

class TSynth {
 public:
  TSynth();

  // The parameter block the voices read; a loaded module writes it, effects change Pan.
  TParams& Params() { return params_; }
  const TParams& Params() const { return params_; }

  // Clears every voice, delay ring, filter and modulation slot and reseeds the noise source.
  void Reset();
  // Samples per tick of the sequencer (882 at tempo 125); delay lengths are set in ticks.
  void SetSamplesPerTick(int32_t n) { samplesPerTick_ = n; }

  // Note n 0..127 starts a note; 128 releases it; larger values do nothing.
  void NoteOn(int c, int n);
  // Changes the pitch to note n (0..127) without retriggering the envelope (arpeggio).
  void SetPitch(int c, int n);
  // Starts a note whose increment is 44100 / (x + 1) cycles per sample.
  void RawNote(int c, int x);
  // Voice volume := v / 64.
  void SetVolume(int c, int v);
  // Phase step in cycles per sample, read and written by the pitch slides.
  float& Increment(int c) { return voices_[c].increment; }

  void SetPhase(int c, int x);
  void SetFmFeedback(int c, int x);
  void SetBoost(int c, int x);
  void SetFineTune(int c, int x);      // x - 128
  void SetSecondDetune(int c, int x);  // x - 128
  void SetFormant(int c, int l);
  void SetClip(int c, int l);
  void SetDelay(int c, int l);  // 0 off, 1 on, 2 clears the ring
  void SetWaveform(int c, int l);
  void Copy(int from, int to);
  void SetDelayModDepth(int c, int x);
  void SetQ1(int c, int x);
  void SetQ2(int c, int x);
  void SetF1(int c, int x);
  void SetF2(int c, int x);
  void SetBassSubWave(int c, int l);
  void SetBassAccent(int c, int l);
  void SetBassSlide(int c, int l);
  void SetBassGateCut(int c, int l);
  void SetBassCutoff(int c, int x);
  void SetBassResonance(int c, int x);
  void SetBassEnvMod(int c, int x);
  void SetBassDecay(int c, int x);
  void SetBassGlideTime(int c, int x);
  void SetBassAccentAmount(int c, int x);
  void SetDelayFeedback(int c, int x);
  void SetDelayLength(int c, int x);

  // Writes n stereo frames (left, right) of 32-bit floats.
  void Render(float* out, int n);

  // Read access for tests and tools.
  const TVoice& Voice(int c) const { return voices_[c]; }
  float Slot(int c, int k) const { return slots_[c][k]; }
  const float* DelayRing(int c) const { return &ring_[static_cast<size_t>(c) * kRingStride]; }
  // The noise source: one value in -1..1 per call.
  float NextNoise();

 private:
  void UpdatePitch(int c);
  void UpdateFeedback(int c);
  void Declick(int c);
  void StartVoice(int c);
  float Oscillator(int c, float* offset);
  float GainAndFilter(int c, float w);
  float Formant(int c, float o);
  float PostChain(int c, float o);
  void MixAndAdvance(int c, float o, float* leftSum, float* rightSum);
  // Frame by frame, voice after voice: needed when a voice feeds a higher channel.
  void RenderSequential(float* out, int n);
  // All 16 voices side by side in vector lanes, each lane doing the sequential path's
  // operations in the same order: used when no voice feeds a higher channel.
  void RenderLanes(float* out, int n);

  TParams params_;
  TVoice voices_[kVoices];
  float slots_[kVoices][8];
  uint32_t slotMask_[kVoices];
  float declickLeft_ = 0, declickRight_ = 0;
  int32_t samplesPerTick_ = 882;
  uint32_t noiseSeed_ = 0x12345678u;
  std::vector<float> ring_;
  bool ringDirty_[kVoices] = {};  // kVoices rings of kDelayRingSize samples
};

}  // namespace z0rba
