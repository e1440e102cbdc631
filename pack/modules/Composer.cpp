#include "pack/modules/Composer.h"

#include <algorithm>
#include <cstdlib>
#include <map>
#include <vector>

namespace pack {

namespace {

constexpr int kRows = 64;      // a pattern: four bars of four beats of four rows
constexpr int kBar = 16;
constexpr int kChannels = 6;
enum Channel { kLead, kEcho, kArp, kBass, kDrum, kHat };
enum Ins { kInsLead = 1, kInsArp, kInsBass, kInsKick, kInsSnare, kInsHat };

const int kMajor[7] = {0, 2, 4, 5, 7, 9, 11};
const int kMinor[7] = {0, 2, 3, 5, 7, 8, 10};

// Small deterministic generator (the files must come out the same on every run).
struct Rng {
  uint32_t s;
  explicit Rng(uint32_t seed) : s(seed * 2654435761u + 12345u) {}
  uint32_t Next() {
    s ^= s << 13;
    s ^= s >> 17;
    s ^= s << 5;
    return s;
  }
  int Below(int n) { return static_cast<int>(Next() % static_cast<uint32_t>(n)); }
};

class Writer {
 public:
  Writer(const SongPlan& plan) : plan_(plan) {}

  // Semitone of scale degree `deg` (any integer; 7 = the octave) above the key's C-0.
  int Degree(int deg) const {
    const int* scale = plan_.minor ? kMinor : kMajor;
    int oct = deg >= 0 ? deg / 7 : -((-deg + 6) / 7);
    int d = deg - oct * 7;
    return plan_.root + 12 * oct + scale[d];
  }
  // The triad on degree `chord`: its root, third and fifth as scale degrees.
  static std::array<int, 3> Triad(int chord) { return {chord, chord + 2, chord + 4}; }
  bool IsChordTone(int deg, int chord) const {
    int d = ((deg - chord) % 7 + 7) % 7;
    return d == 0 || d == 2 || d == 4;
  }

  Pattern Make(const Module& m, char section, int variant) {
    Pattern p = m.NewPattern(kRows);
    const std::array<int, 4>& chords = section == 'B' ? plan_.chorus : plan_.verse;
    bool outro = section == 'O';
    std::array<int, 4> bars = chords;
    if (outro) bars = {chords[0], chords[3], 0, 0};

    if (section == 'A' || section == 'B') Melody(p, bars, section == 'B' ? 2 : 0, variant, section);
    if (section == 'C') Breakdown(p, bars);
    if (outro) Ending(p, bars);
    if (section != 'I' || variant > 0) Echo(p);
    Arp(p, bars, section);
    Bass(p, bars, section);
    Drums(p, section, variant);
    if (outro) FadeOut(p);
    return p;
  }

 private:
  Cell& C(Pattern& p, int row, int ch) { return p.At(row, ch, kChannels); }

  void Note(Pattern& p, int row, int ch, int note, int ins, int vol) {
    Cell& c = C(p, row, ch);
    c.note = static_cast<int8_t>(std::min(note, kHighestNote));
    c.instrument = static_cast<uint8_t>(ins);
    c.volume = static_cast<int8_t>(vol);
  }

  // Two phrases of two bars: a call, then its answer on the same rhythm moved to the later
  // chords, ending on a long chord tone. Notes held six rows or more get a vibrato.
  void Melody(Pattern& p, const std::array<int, 4>& bars, int lift, int variant, char section) {
    static const std::vector<std::vector<int>> kRhythms = {
        {0, 4, 6, 8, 12, 14, 16, 20, 24, 28},
        {0, 3, 6, 8, 10, 12, 16, 19, 22, 24},
        {0, 2, 4, 8, 12, 16, 18, 20, 24},
        {0, 6, 8, 12, 14, 16, 22, 24, 26},
        {0, 4, 8, 10, 11, 12, 16, 20, 24, 26},
        {0, 2, 3, 4, 8, 12, 14, 16, 24},
    };
    Rng rng(plan_.seed * 31 + static_cast<uint32_t>(section) * 7 + static_cast<uint32_t>(variant));
    const std::vector<int>& rhythm = kRhythms[rng.Below(static_cast<int>(kRhythms.size()))];
    // Call: a walk over the scale that lands on chord tones on the beats and is pulled back
    // toward the middle of the range.
    static const int kSteps[8] = {-2, -1, -1, -1, 1, 1, 1, 2};
    std::vector<int> degrees;
    int deg = 7 + Triad(bars[0])[rng.Below(3)] % 7 + lift;  // the chorus starts higher
    for (int row : rhythm) {
      int chord = bars[row / kBar];
      if (degrees.empty()) {
        degrees.push_back(deg);
        continue;
      }
      int step = kSteps[rng.Below(8)];
      if ((deg >= 12 && step > 0) || (deg <= 6 && step < 0)) step = -step;
      deg += step;
      if (row % 4 == 0)
        while (!IsChordTone(deg, chord)) deg += step > 0 ? 1 : -1;
      deg = std::max(4, std::min(14, deg));
      degrees.push_back(deg);
    }
    // Answer: the same shape moved by the distance between the chords (the short way round),
    // closing on a long chord tone.
    int shift = bars[2] - bars[0];
    if (shift > 3) shift -= 7;
    if (shift < -3) shift += 7;
    int last = degrees.front();
    for (int half = 0; half < 2; ++half) {
      for (size_t i = 0; i < rhythm.size(); ++i) {
        int row = rhythm[i] + half * 32;
        if (half && row >= 56) break;
        int chord = bars[row / kBar];
        int d = degrees[i] + (half ? shift : 0);
        if (row % 8 == 0 && !IsChordTone(d, chord)) ++d;
        d = std::max(4, std::min(15, d));
        last = d;
        Note(p, row, kLead, 12 * 4 + Degree(d), kInsLead, row % 4 == 0 ? 60 : 46);
      }
    }
    int close = last + 99;  // the last bar's chord tone nearest the answer's last note
    for (int d = last - 3; d <= last + 3; ++d)
      if (IsChordTone(d, bars[3]) && std::abs(d - last) < std::abs(close - last)) close = d;
    Note(p, 56, kLead, 12 * 4 + Degree(close), kInsLead, 58);
    Vibrato(p);
  }

  // Sustained notes and a slide, over the drums alone.
  void Breakdown(Pattern& p, const std::array<int, 4>& bars) {
    for (int bar = 0; bar < 4; ++bar) {
      int d = 7 + bars[bar] + (bar % 2 ? 4 : 2);
      Note(p, bar * kBar, kLead, 12 * 4 + Degree(d), kInsLead, 50);
      Cell& slide = C(p, bar * kBar + 8, kLead);
      slide.note = static_cast<int8_t>(12 * 4 + Degree(d + 1));
      slide.fx = Fx::TonePorta;
      slide.param = 0x10;
    }
    Vibrato(p);
  }

  void Ending(Pattern& p, const std::array<int, 4>& bars) {
    Note(p, 0, kLead, 12 * 4 + Degree(9 + bars[0] % 7), kInsLead, 60);
    Note(p, 8, kLead, 12 * 4 + Degree(8 + bars[0] % 7), kInsLead, 52);
    Note(p, 16, kLead, 12 * 4 + Degree(8 + bars[1] % 7), kInsLead, 56);
    Note(p, 24, kLead, 12 * 4 + Degree(6 + bars[1] % 7), kInsLead, 52);
    Note(p, 32, kLead, 12 * 4 + Degree(7), kInsLead, 64);
    Vibrato(p);
  }

  // Vibrato on the later rows of every note that rings at least six rows.
  void Vibrato(Pattern& p) {
    int start = -1;
    for (int row = 0; row <= kRows; ++row) {
      bool onset = row == kRows || C(p, row, kLead).note != kNoNote;
      if (!onset) continue;
      if (start >= 0 && row - start >= 6)
        for (int r = start + 3; r < row; ++r)
          if (C(p, r, kLead).fx == Fx::None) {
            C(p, r, kLead).fx = Fx::Vibrato;
            C(p, r, kLead).param = 0x43;
          }
      start = row;
    }
  }

  // The lead again, three rows later and quieter, on the other side.
  void Echo(Pattern& p) {
    for (int row = 0; row + 3 < kRows; ++row) {
      const Cell& c = C(p, row, kLead);
      if (c.note < 0) continue;
      Note(p, row + 3, kEcho, c.note, kInsLead, std::max(8, c.volume * 2 / 5));
    }
  }

  // The bar's chord as a fast arpeggio on its root, struck on every beat.
  void Arp(Pattern& p, const std::array<int, 4>& bars, char section) {
    for (int row = 0; row < kRows; ++row) {
      int chord = bars[row / kBar];
      int root = 12 * 5 + Degree(chord);
      int third = Degree(chord + 2) - Degree(chord);
      int fifth = Degree(chord + 4) - Degree(chord);
      Cell& c = C(p, row, kArp);
      if (row % 4 == 0) {
        c.note = static_cast<int8_t>(root);
        c.instrument = kInsArp;
        c.volume = static_cast<int8_t>(section == 'I' || section == 'C' ? 22 : (row % 16 == 0 ? 30 : 24));
      }
      c.fx = Fx::Arpeggio;
      c.param = static_cast<uint8_t>((third << 4) | fifth);
    }
  }

  void Bass(Pattern& p, const std::array<int, 4>& bars, char section) {
    for (int bar = 0; bar < 4; ++bar) {
      int root = 12 * 2 + Degree(bars[bar]);
      if (root > 12 * 2 + 7) root -= 12;
      int fifth = root + Degree(bars[bar] + 4) - Degree(bars[bar]);
      for (int beat = 0; beat < 4; ++beat) {
        int row = bar * kBar + beat * 4;
        switch (plan_.drums) {
          case DrumStyle::Straight:
            Note(p, row, kBass, root, kInsBass, 56);
            Note(p, row + 2, kBass, root + 12, kInsBass, 40);
            break;
          case DrumStyle::Breakbeat:
            Note(p, row, kBass, beat == 2 ? fifth : root, kInsBass, 56);
            if (beat % 2) Note(p, row + 3, kBass, root, kInsBass, 44);
            break;
          case DrumStyle::HalfTime:
            if (beat % 2 == 0) Note(p, row, kBass, beat ? fifth : root, kInsBass, 58);
            else C(p, row + 2, kBass).note = kNoteOff;
            break;
          case DrumStyle::Driving:
            for (int r = 0; r < 4; r += 2) Note(p, row + r, kBass, root, kInsBass, r ? 40 : 58);
            break;
        }
      }
      // In the chorus the bass slides into the next bar.
      if (section == 'B' && bar < 3) {
        int next = 12 * 2 + Degree(bars[bar + 1]);
        if (next > 12 * 2 + 7) next -= 12;
        Cell& c = C(p, bar * kBar + 14, kBass);
        c.note = static_cast<int8_t>(next);
        c.instrument = 0;
        c.fx = Fx::TonePorta;
        c.param = 0x30;
      }
    }
  }

  void Drums(Pattern& p, char section, int variant) {
    struct Beat { std::vector<int> kick, snare; };
    static const std::map<DrumStyle, Beat> kBeats = {
        {DrumStyle::Straight, {{0, 8, 10}, {4, 12}}},
        {DrumStyle::Breakbeat, {{0, 6, 10}, {4, 12}}},
        {DrumStyle::HalfTime, {{0, 11}, {8}}},
        {DrumStyle::Driving, {{0, 4, 8, 12}, {}}},
    };
    const Beat& beat = kBeats.at(plan_.drums);
    bool intro = section == 'I';
    for (int bar = 0; bar < 4; ++bar) {
      int base = bar * kBar;
      if (!intro || variant > 0 || bar >= 2) {
        for (int r : beat.kick) Note(p, base + r, kDrum, kMiddleC, kInsKick, 64);
        for (int r : beat.snare) Note(p, base + r, kDrum, kMiddleC, kInsSnare, 56);
      }
      for (int r = 0; r < kBar; r += 2) {
        if (plan_.drums == DrumStyle::Driving && (r == 4 || r == 12))
          Note(p, base + r, kHat, kMiddleC, kInsSnare, 56);
        else if (section != 'C')
          Note(p, base + r, kHat, kMiddleC, kInsHat, r % 4 == 0 ? 40 : 26);
      }
    }
    // A snare run into the chorus and out of the breakdown.
    if (section == 'A' || section == 'C')
      for (int r = 56; r < kRows; ++r)
        if (r % 2 == 0 || r >= 60) Note(p, r, kDrum, kMiddleC, kInsSnare, 24 + (r - 56) * 5);
  }

  // The last two bars die away: the drums stop, the accompaniment steps its volume down row by
  // row and the lead's last note slides out.
  void FadeOut(Pattern& p) {
    for (int row = 33; row < kRows; ++row) {
      int level = std::max(0, 44 - (row - 32) * 44 / 31);
      for (int ch = 0; ch < kChannels; ++ch) {
        Cell& c = C(p, row, ch);
        if (ch == kDrum || ch == kHat) c = Cell{};
        else if (ch != kLead || row < 56) c.volume = static_cast<int8_t>(std::min<int>(level, c.volume < 0 ? 64 : c.volume));
      }
    }
    C(p, 56, kLead).volume = 32;
    for (int row = 56; row < kRows; ++row) {
      C(p, row, kLead).fx = Fx::VolumeSlide;
      C(p, row, kLead).param = 0x01;
    }
  }

  const SongPlan& plan_;
};

}  // namespace

Module Compose(const SongPlan& plan, const std::string& title) {
  Module m;
  m.title = title;
  m.channels = kChannels;
  m.speed = plan.speed;
  m.tempo = plan.tempo;
  m.channel_pan = {40, 20, 24, 32, 32, 44};
  m.instruments = {
      ToneInstrument("lead", plan.lead, plan.lead_shape, 44),
      ToneInstrument("chords", plan.arp, Shape::Pluck, 40),
      ToneInstrument("bass", plan.bass, Shape::Bass, 60),
      DrumInstrument("kick", DrumKind::Kick, 64),
      DrumInstrument("snare", DrumKind::Snare, 48),
      DrumInstrument("hat", DrumKind::Hat, 40),
  };
  m.instruments[0].sample.pan = 40;
  m.instruments[1].sample.pan = 24;

  Writer w(plan);
  std::map<std::pair<char, int>, int> made;  // (section, variant) -> pattern index
  std::map<char, int> seen;
  for (char s : plan.form) {
    // A section's first and second appearances differ; later ones repeat the second.
    int variant = std::min(seen[s]++, 1);
    auto key = std::make_pair(s, variant);
    auto it = made.find(key);
    if (it == made.end()) {
      m.patterns.push_back(w.Make(m, s, variant));
      it = made.emplace(key, static_cast<int>(m.patterns.size()) - 1).first;
    }
    m.orders.push_back(it->second);
  }
  return m;
}

}  // namespace pack
