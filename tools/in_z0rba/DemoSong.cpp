#include "tools/in_z0rba/DemoSong.h"

#include <initializer_list>

namespace z0rba {

namespace {

// Channels of the song.
enum { kBass, kKick, kHat, kSnare, kLead, kPad, kPadCopy, kBell };

constexpr uint8_t kOff = 254;
constexpr int kSongPatterns = 7;

// Pattern note for a pitch in semitones from A4 (pattern note 46 is A4, 440 Hz).
uint8_t N(int semis) { return static_cast<uint8_t>(46 + semis); }

struct Step {
  int row;
  int semis;
  int length;  // rows until the note-off; 0 leaves it ringing
};

// The chord of each 16-row quarter of a pattern: Am, F, C, G (roots from A4, arpeggio).
const int kRoots[4] = {0, -4, 3, -2};
const uint8_t kArp[4] = {0x37, 0x47, 0x47, 0x47};

class Builder {
 public:
  explicit Builder(TSong& s) : s_(s) {}

  TCell& At(int p, int row, int ch) { return s_.At(p, row, ch); }
  void NoteAt(int p, int row, int ch, uint8_t note, uint8_t vol = 255) {
    TCell& c = At(p, row, ch);
    c.note = note;
    c.volume = vol;
  }
  void Fx1(int p, int row, int ch, uint8_t cmd, uint8_t par) {
    At(p, row, ch).cmd1 = cmd;
    At(p, row, ch).par1 = par;
  }
  void Fx2(int p, int row, int ch, uint8_t cmd, uint8_t par) {
    At(p, row, ch).cmd2 = cmd;
    At(p, row, ch).par2 = par;
  }

  void Drums(int p, bool kick, bool hat, bool snare) {
    for (int row = 0; row < kRows; ++row) {
      if (kick && row % 4 == 0) NoteAt(p, row, kKick, N(-19), 64);
      if (hat && row % 2 == 0) NoteAt(p, row, kHat, N(40), row % 4 == 2 ? 48 : 26);
      if (snare && row % 8 == 4) NoteAt(p, row, kSnare, N(10), 60);
    }
    if (snare) NoteAt(p, 62, kSnare, N(10), 34);  // a ghost before the next bar
  }

  // A sixteenth-note acid line over the chord roots, with slides and accents.
  void Bass(int p, int volume) {
    static const Step kLine[] = {{0, 0, 1}, {2, 0, 1}, {3, 12, 1}, {5, 0, 1}, {6, 10, 1},
                                 {8, 0, 1}, {10, 12, 2}, {12, 7, 1}, {14, 0, 1}, {15, 3, 1}};
    for (int q = 0; q < 4; ++q) {
      for (const Step& st : kLine) {
        int row = q * 16 + st.row;
        NoteAt(p, row, kBass, N(kRoots[q] - 36 + st.semis), static_cast<uint8_t>(volume));
        if (row + st.length < kRows && At(p, row + st.length, kBass).note == 0)
          NoteAt(p, row + st.length, kBass, kOff);
      }
      Fx1(p, q * 16 + 3, kBass, 0x1C, 0x21);   // slide into the octave
      Fx1(p, q * 16 + 5, kBass, 0x1C, 0x20);
      Fx2(p, q * 16 + 10, kBass, 0x1C, 0x11);  // accent
      Fx2(p, q * 16 + 12, kBass, 0x1C, 0x10);
    }
  }

  // Cutoff sweeping from `from` to `to` over the pattern (bass cutoff parameter, 0..255).
  void BassSweep(int p, int from, int to) {
    for (int row = 1; row < kRows; row += 8)
      Fx1(p, row, kBass, 0x1D, static_cast<uint8_t>(from + (to - from) * row / kRows));
  }

  void Pad(int p, int volume, int octave) {
    for (int q = 0; q < 4; ++q) {
      NoteAt(p, q * 16, kPad, N(kRoots[q] - 12 + octave * 12), static_cast<uint8_t>(volume));
      NoteAt(p, q * 16, kPadCopy, N(kRoots[q] - 12 + octave * 12), static_cast<uint8_t>(volume));
      for (int row = q * 16; row < q * 16 + 16; ++row) {
        Fx1(p, row, kPad, 0x0A, kArp[q]);
        Fx1(p, row, kPadCopy, 0x0A, kArp[q]);
      }
    }
  }

  // A melody on the formant lead; every note takes the next vowel.
  void Melody(int p, std::initializer_list<Step> steps, int volume) {
    int vowel = 1;
    for (const Step& st : steps) {
      NoteAt(p, st.row, kLead, N(st.semis), static_cast<uint8_t>(volume));
      Fx2(p, st.row, kLead, 0x13, static_cast<uint8_t>(vowel));
      vowel = vowel % 5 + 1;
      if (st.length > 0 && st.row + st.length < kRows && At(p, st.row + st.length, kLead).note == 0)
        NoteAt(p, st.row + st.length, kLead, kOff);
    }
  }

  void Bell(int p, std::initializer_list<int> rows, int semis) {
    for (int row : rows) NoteAt(p, row, kBell, N(semis), 40);
  }

 private:
  TSong& s_;
};

const std::initializer_list<Step> kMelodyA = {
    {0, 7, 6},  {8, 5, 2},  {10, 3, 2}, {12, 0, 4},  {16, 0, 6},  {24, 3, 2}, {26, 5, 2},
    {28, 3, 4}, {32, 7, 6}, {40, 10, 4}, {44, 12, 4}, {48, 10, 6}, {56, 7, 3}, {59, 5, 5}};
const std::initializer_list<Step> kMelodyB = {
    {0, 12, 4}, {4, 10, 2}, {6, 7, 2},  {8, 12, 8}, {16, 8, 4},  {20, 7, 2}, {22, 5, 2},
    {24, 3, 8}, {32, 7, 4}, {36, 8, 2}, {38, 10, 2}, {40, 12, 8}, {48, 14, 6}, {54, 12, 2},
    {56, 10, 2}, {58, 7, 6}};

void SetUpVoices(TSong& s) {
  TParams& pr = s.params;
  pr.Waveform[kBass] = 6;
  pr.OutGain[kBass] = 2.2f;
  pr.AttackStep[kBass] = 0.0f;
  pr.ReleaseStep[kBass] = -0.004f;

  pr.Waveform[kKick] = 0;
  pr.AttackStep[kKick] = 0.0f;
  pr.DecayStep[kKick] = -0.00045f;
  pr.SustainLevel[kKick] = 0.0f;
  pr.SustainHold[kKick] = 0;
  pr.PitchMul[kKick] = 0.99955f;
  pr.OutGain[kKick] = 3.2f;

  pr.Waveform[kHat] = 5;
  pr.AttackStep[kHat] = 0.0f;
  pr.DecayStep[kHat] = -0.0009f;
  pr.SustainLevel[kHat] = 0.0f;
  pr.SustainHold[kHat] = 0;
  pr.GainMul[kHat] = 0.9993f;
  pr.OutGain[kHat] = 0.9f;

  pr.Waveform[kSnare] = 5;
  pr.AttackStep[kSnare] = 0.0f;
  pr.DecayStep[kSnare] = -0.00035f;
  pr.SustainLevel[kSnare] = 0.0f;
  pr.SustainHold[kSnare] = 0;
  pr.GainMul[kSnare] = 0.99985f;
  pr.OutGain[kSnare] = 1.6f;

  pr.Waveform[kLead] = 3;
  pr.AttackStep[kLead] = 0.003f;
  pr.DecayStep[kLead] = -0.00003f;
  pr.SustainLevel[kLead] = 0.55f;
  pr.ReleaseStep[kLead] = -0.0004f;
  pr.OutGain[kLead] = 1.0f;

  for (int c : {kPad, kPadCopy}) {
    pr.Waveform[c] = 0;
    pr.AttackStep[c] = 0.0005f;
    pr.DecayStep[c] = -0.00001f;
    pr.SustainLevel[c] = 0.6f;
    pr.ReleaseStep[c] = -0.0002f;
    pr.OutGain[c] = 1.1f;
  }

  pr.Waveform[kBell] = 0;
  pr.AttackStep[kBell] = 0.0f;
  pr.DecayStep[kBell] = -0.00006f;
  pr.SustainLevel[kBell] = 0.0f;
  pr.SustainHold[kBell] = 0;
  pr.OutGain[kBell] = 1.3f;

  // The balance above, brought up to a peak near -1.5 dBFS.
  for (float& g : pr.OutGain) g *= 1.8f;
}

// Voice settings that only effects reach: pans, filters, formant, delay, FM, the pad's copy.
void SetUpEffects(Builder& b) {
  const int p = 0;
  // Hi-hat: high-passed noise (second filter stage subtracted), a little right.
  b.Fx1(p, 0, kHat, 0x1A, 0x50);
  b.Fx2(p, 0, kHat, 0x18, 100);
  // Snare: low-passed noise, a little left.
  b.Fx1(p, 0, kSnare, 0x19, 0xA0);
  b.Fx2(p, 0, kSnare, 0x18, 150);
  // Lead: DC-free saw (second stage as a high-pass), delay of three rows with feedback.
  b.Fx1(p, 0, kLead, 0x1A, 0x03);
  b.Fx2(p, 0, kLead, 0x13, 0x21);
  b.Fx1(p, 1, kLead, 0x24, 18);
  b.Fx2(p, 1, kLead, 0x23, 0x68);
  b.Fx1(p, 2, kLead, 0x13, 0x11);  // clip
  b.Fx2(p, 2, kLead, 0x18, 110);
  // Pad: FM feedback for some edge; its copy detuned and panned to the other side.
  b.Fx2(p, 0, kPad, 0x0B, 0x50);
  b.Fx2(p, 1, kPad, 0x18, 190);
  b.Fx2(p, 2, kPadCopy, 0x13, 0xF5);  // copy channel 5's settings
  b.Fx2(p, 3, kPadCopy, 0x08, 128 + 6);  // second detune
  b.Fx2(p, 4, kPadCopy, 0x18, 66);
  b.Fx2(p, 5, kPadCopy, 0x0B, 0x50);
  // Bass: resonant, slow glide.
  b.Fx2(p, 0, kBass, 0x1E, 0xC0);
  b.Fx2(p, 1, kBass, 0x21, 0x10);
  b.Fx2(p, 2, kBass, 0x1C, 0x31);  // gate cut: note-offs stop the bass at once
  // Bell: echo on its own delay line, both sides.
  b.Fx1(p, 0, kBell, 0x13, 0x21);
  b.Fx2(p, 0, kBell, 0x24, 12);
  b.Fx1(p, 1, kBell, 0x23, 0x90);
  b.Fx2(p, 1, kBell, 0x18, 200);
}

}  // namespace

TSong MakeDemoSong() {
  TSong s;
  s.version = 2;
  s.title = "Sawtooth Sunrise";
  s.text2 = "Ada Virtanova";
  s.text3 = "Z0RBA Chip Tune Compo, Tonvalo";
  const char* names[8] = {"acid bass", "kick", "hi-hat", "snare", "lead", "pad", "pad copy", "bell"};
  for (int c = 0; c < 8; ++c) s.names[c] = names[c];
  SetUpVoices(s);
  Builder b(s);
  SetUpEffects(b);
  b.Fx1(0, 0, kKick, 0x14, 124);  // tempo 124: seven patterns last 54.2 s

  // 0: intro, bass opening up, hats and kick.
  b.Drums(0, true, true, false);
  b.Bass(0, 52);
  b.BassSweep(0, 40, 120);
  // 1: pad and snare join.
  b.Drums(1, true, true, true);
  b.Bass(1, 56);
  b.BassSweep(1, 120, 170);
  b.Pad(1, 34, 0);
  // 2 and 3: the lead.
  for (int p : {2, 3}) {
    b.Drums(p, true, true, true);
    b.Bass(p, 56);
    b.BassSweep(p, 150, 200);
    b.Pad(p, 30, 0);
  }
  b.Melody(2, kMelodyA, 50);
  b.Melody(3, kMelodyB, 50);
  // 4: break: no drums or bass, the lead echoes over the pad, bells.
  b.Pad(4, 40, 0);
  b.Melody(4, {{0, 12, 12}, {16, 8, 12}, {32, 15, 12}, {48, 14, 14}}, 46);
  b.Bell(4, {6, 22, 38, 54}, 24);
  b.Drums(4, false, true, false);
  // 5: everything, the bass fully open.
  b.Drums(5, true, true, true);
  b.Bass(5, 60);
  b.BassSweep(5, 200, 240);
  b.Pad(5, 32, 0);
  b.Melody(5, kMelodyA, 52);
  b.Bell(5, {0, 32}, 24);
  // 6: outro, thinning out; everything fades on the last chord.
  b.Drums(6, true, false, false);
  b.Bass(6, 48);
  b.BassSweep(6, 200, 60);
  b.Pad(6, 34, 0);
  b.Melody(6, {{0, 7, 8}, {8, 5, 8}, {16, 3, 8}, {24, 0, 0}}, 48);
  b.Bell(6, {48}, 12);
  for (int row = 48; row < kRows; ++row) {
    for (int ch : {kBass, kKick}) {
      if (s.At(6, row, ch).note != 0 && s.At(6, row, ch).note != kOff) s.At(6, row, ch) = TCell();
    }
    if (row % 3 != 0) continue;
    b.Fx2(6, row, kLead, 0x04, 0x01);  // fade the lead and the pad
    b.Fx2(6, row, kPad, 0x04, 0x01);
    b.Fx2(6, row, kPadCopy, 0x04, 0x01);
  }

  s.orders.clear();
  for (int p = 0; p < kSongPatterns; ++p) s.orders.push_back(static_cast<uint8_t>(p));
  s.orders.push_back(0xFF);
  s.restart = 0;
  return s;
}

}  // namespace z0rba
