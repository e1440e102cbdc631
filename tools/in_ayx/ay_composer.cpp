#include "ay_composer.h"

#include <cmath>

namespace ayx::compose {

namespace {

constexpr uint32_t kClock = 1773400;

struct Style {
  bool ym = false;
  uint8_t layout = 1;
  int key = 57;               // MIDI note of the tonic
  bool minor = true;
  int beats = 4;              // per bar; four rows per beat
  int frames_per_row = 6;
  std::vector<int> chords;    // scale degree (0-6) of each bar's chord, cycled
  int intro_bars = 4, a_bars = 8, b_bars = 8, outro_bars = 4;
  bool buzz_bass = false;     // hardware-envelope sawtooth bass on B
  bool arpeggio = false;      // chord arpeggio on C between drum hits
  uint32_t seed = 1;
  uint16_t year = 2026;
};

const int kMajor[7] = {0, 2, 4, 5, 7, 9, 11};
const int kMinor[7] = {0, 2, 3, 5, 7, 8, 10};

uint16_t TonePeriod(double midi) {
  double hz = 440.0 * std::pow(2.0, (midi - 69.0) / 12.0);
  long p = std::lround(kClock / (16.0 * hz));
  return static_cast<uint16_t>(p < 1 ? 1 : p > 4095 ? 4095 : p);
}

struct Rng {
  uint32_t s;
  uint32_t Next() { s = s * 1664525u + 1013904223u; return s >> 8; }
  int Below(int n) { return static_cast<int>(Next() % static_cast<uint32_t>(n)); }
};

// One note of a melodic motif: row within the two-bar phrase, scale step above the chord
// root, length in rows.
struct Note { int row, step, len; };

std::vector<Note> MakeMotif(Rng& rng, int rows) {
  std::vector<Note> m;
  int row = 0, step = 2 * rng.Below(3);
  static const int kLens[] = {2, 2, 4, 4, 6, 8, 2, 3};
  while (row < rows) {
    int len = kLens[rng.Below(8)];
    if (row + len > rows) len = rows - row;
    if (rng.Below(6) == 0 && row > 0) {  // a rest
      row += len;
      continue;
    }
    m.push_back({row, step, len});
    step += rng.Below(5) - 2;
    if (step < -2) step = 0;
    if (step > 9) step = 7;
    row += len;
  }
  return m;
}

class Writer {
 public:
  Writer(const Style& st) : st_(st) {}
  std::vector<Frame> frames;

  int Midi(int degree, int octave) const {
    const int* scale = st_.minor ? kMinor : kMajor;
    int d = degree % 7, o = degree / 7;
    if (d < 0) { d += 7; --o; }
    return st_.key + 12 * (octave + o) + scale[d];
  }

  // Renders one bar: chord degree, melody notes of this bar (rows relative to the bar), the
  // section's drum density and the melody's loudness (0 silent).
  void Bar(int chord, const std::vector<Note>& melody, int drums, int mel_vol, int bar_vol, bool bass) {
    const int rows = st_.beats * 4;
    for (int row = 0; row < rows; ++row) {
      for (int f = 0; f < st_.frames_per_row; ++f) {
        Frame r{};
        r[13] = 255;
        uint8_t mix = 0x3F;  // everything off, switched on below
        // Melody on A: a plucked level and a late vibrato.
        for (const Note& n : melody) {
          if (row < n.row || row >= n.row + n.len) continue;
          int age = (row - n.row) * st_.frames_per_row + f;
          double vib = age > 8 ? 0.12 * std::sin(age * 0.9) : 0.0;
          uint16_t p = TonePeriod(Midi(chord + n.step, 1) + vib);
          r[0] = p & 0xFF;
          r[1] = static_cast<uint8_t>(p >> 8);
          int level = mel_vol - age / 4;
          if (level < mel_vol - 4) level = mel_vol - 4;
          r[8] = static_cast<uint8_t>(Scale(level, bar_vol));
          mix &= ~0x01;
        }
        // Bass on B: eighth notes bouncing between the root and its octave, a fifth late in
        // the bar.
        if (bass) {
          const int k = row / 2;
          int step = (k == 5 || k == 7) ? 4 : 0;
          int oct = (k % 2) ? -1 : -2;
          uint16_t p = TonePeriod(Midi(chord + step, oct));
          int age = (row % 2) * st_.frames_per_row + f;
          if (st_.buzz_bass) {
            // Sawtooth from the envelope at the tone's pitch: period / 16.
            uint16_t ep = static_cast<uint16_t>(p / 16 ? p / 16 : 1);
            p = static_cast<uint16_t>(ep * 16);
            r[11] = ep & 0xFF;
            r[12] = static_cast<uint8_t>(ep >> 8);
            r[9] = bar_vol > 10 ? 0x10 : static_cast<uint8_t>(Scale(12, bar_vol));
            if (age == 0 && r[9] == 0x10) r[13] = 8;
          } else {
            r[9] = static_cast<uint8_t>(Scale(age < 3 ? 13 : 11, bar_vol));
          }
          r[2] = p & 0xFF;
          r[3] = static_cast<uint8_t>(p >> 8);
          mix &= ~0x02;
        }
        // Drums on C: kick on the beat, snare on the back beat, hats between.
        const int beat_row = row % 4;
        const int beat = row / 4;
        int kind = 0;  // 0 none, 1 kick, 2 snare, 3 hat
        if (drums > 0 && beat_row == 0 && (beat == 0 || (st_.beats == 4 && beat == 2))) kind = 1;
        else if (drums > 0 && beat_row == 0 && (st_.beats == 4 ? beat % 2 == 1 : beat > 0)) kind = 2;
        else if (drums > 1 && beat_row == 2) kind = 3;
        const int drum_row = DrumRow(row);
        if (kind == 0) kind = drum_row_kind_;
        int drum_age = (row - drum_row) * st_.frames_per_row + f;
        if (kind == 1 && drum_age < 4) {
          uint16_t p = static_cast<uint16_t>(400 + drum_age * 350);
          r[4] = p & 0xFF;
          r[5] = static_cast<uint8_t>(p >> 8);
          r[10] = static_cast<uint8_t>(Scale(15 - drum_age * 2, bar_vol));
          mix &= ~0x04;
        } else if (kind == 2 && drum_age < 6) {
          r[6] = 6;
          r[10] = bar_vol > 10 ? 0x10 : static_cast<uint8_t>(Scale(13 - drum_age * 2, bar_vol));
          if (bar_vol > 10 && !st_.buzz_bass) {
            r[11] = 0x00;
            r[12] = 0x06;  // a quick decay from the envelope
            if (drum_age == 0) r[13] = 0;
          } else if (bar_vol > 10) {
            r[10] = static_cast<uint8_t>(Scale(13 - drum_age * 2, bar_vol));
          }
          mix &= ~0x20;
          if (drum_age < 2) {
            r[4] = 0x80;
            mix &= ~0x04;
          }
        } else if (kind == 3 && drum_age < 2) {
          r[6] = 1;
          r[10] = static_cast<uint8_t>(Scale(7 - drum_age * 3, bar_vol));
          mix &= ~0x20;
        } else if (st_.arpeggio && mel_vol > 0) {
          // Chord arpeggio: root, third, fifth, one per frame.
          static const int kArp[3] = {0, 2, 4};
          int idx = static_cast<int>(frames.size() % 3);
          uint16_t p = TonePeriod(Midi(chord + kArp[idx], 0));
          r[4] = p & 0xFF;
          r[5] = static_cast<uint8_t>(p >> 8);
          r[10] = static_cast<uint8_t>(Scale(8, bar_vol));
          mix &= ~0x04;
        }
        r[7] = mix;
        frames.push_back(r);
      }
    }
  }

 private:
  // The row of the last drum hit at or before `row`, remembering its kind.
  int DrumRow(int row) {
    for (int r = row; r >= 0; --r) {
      const int beat_row = r % 4, beat = r / 4;
      if (beat_row == 0 && (beat == 0 || (st_.beats == 4 && beat == 2))) { drum_row_kind_ = 1; return r; }
      if (beat_row == 0) { drum_row_kind_ = 2; return r; }
      if (beat_row == 2) { drum_row_kind_ = 3; return r; }
    }
    drum_row_kind_ = 0;
    return 0;
  }
  static int Scale(int level, int bar_vol) {
    int v = level * bar_vol / 15;
    return v < 0 ? 0 : v > 15 ? 15 : v;
  }
  const Style& st_;
  int drum_row_kind_ = 0;
};

Tune Compose(const Style& st) {
  Rng rng{st.seed};
  const int phrase_rows = 2 * st.beats * 4;
  std::vector<Note> motif_a = MakeMotif(rng, phrase_rows);
  std::vector<Note> motif_b = MakeMotif(rng, phrase_rows);
  Writer w(st);
  int bar_index = 0;
  auto chord_of = [&](int bar) { return st.chords[static_cast<size_t>(bar) % st.chords.size()]; };
  // The half of a two-bar motif that falls in bar `half`, with rows made bar-relative.
  auto half = [&](const std::vector<Note>& m, int h, int transpose) {
    std::vector<Note> out;
    const int rows = st.beats * 4;
    for (Note n : m) {
      if (n.row / rows != h) continue;
      n.row -= h * rows;
      n.step += transpose;
      out.push_back(n);
    }
    return out;
  };
  uint16_t loop = 0;
  for (int b = 0; b < st.intro_bars; ++b, ++bar_index) w.Bar(chord_of(bar_index), {}, b < 2 ? 1 : 2, 0, 15, true);
  loop = static_cast<uint16_t>(w.frames.size());
  for (int round = 0; round < 2; ++round) {
    for (int b = 0; b < st.a_bars; ++b, ++bar_index)
      w.Bar(chord_of(bar_index), half(motif_a, b % 2, (b / 4) % 2 ? 2 : 0), 2, 13, 15, true);
    for (int b = 0; b < st.b_bars; ++b, ++bar_index)
      w.Bar(chord_of(bar_index), half(motif_b, b % 2, b >= st.b_bars / 2 ? 1 : 0), b % 4 == 3 ? 1 : 2, 14, 15, true);
  }
  for (int b = 0; b < st.outro_bars; ++b, ++bar_index)
    w.Bar(chord_of(bar_index), half(motif_a, b % 2, 0), 1, 12, 15 - 3 * b, true);
  Tune t;
  t.header.ym = st.ym;
  t.header.stereo = st.layout;
  t.header.loop = loop;
  t.header.clock = kClock;
  t.header.player_freq = 50;
  t.header.year = st.year;
  t.frames = std::move(w.frames);
  return t;
}

}  // namespace

Tune MakeTune(int which) {
  Style st;
  switch (which) {
    case 0:  // Beeper Garden: bright, major, straight four
      st.ym = false;
      st.layout = 1;  // ABC
      st.key = 60;
      st.minor = false;
      st.beats = 4;
      st.frames_per_row = 6;
      st.chords = {0, 4, 5, 3, 0, 4, 3, 4};
      st.seed = 18;
      st.intro_bars = 4; st.a_bars = 8; st.b_bars = 4; st.outro_bars = 4;
      break;
    case 1:  // Envelope Waltz: YM, minor, three beats, buzzing envelope bass
      st.ym = true;
      st.layout = 2;  // ACB
      st.key = 57;
      st.minor = true;
      st.beats = 3;
      st.frames_per_row = 7;
      st.chords = {0, 3, 4, 0, 5, 3, 4, 4};
      st.buzz_bass = true;
      st.seed = 19;
      st.intro_bars = 4; st.a_bars = 8; st.b_bars = 8; st.outro_bars = 4;
      break;
    default:  // Three Square Voices: minor, arpeggios between the drums
      st.ym = false;
      st.layout = 1;
      st.key = 55;
      st.minor = true;
      st.beats = 4;
      st.frames_per_row = 5;
      st.chords = {0, 5, 2, 6};
      st.arpeggio = true;
      st.seed = 20;
      st.intro_bars = 4; st.a_bars = 8; st.b_bars = 8; st.outro_bars = 4;
      break;
  }
  return Compose(st);
}

}  // namespace ayx::compose
