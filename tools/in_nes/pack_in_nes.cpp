// pack_in_nes <data folder>: writes the demo pack's three NES entries as NSF files at their
// catalogue paths. Each is our own small music driver (assembled here) with song data that
// this tool composes: a pulse lead, a pulse arpeggio, a triangle bass and noise drums.
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <sys/stat.h>
#include <vector>

#include "app/Data.h"
#include "tools/in_nes/nsf_asm.h"

namespace {

using nesasm::Assembler;
using nesasm::kAbs;
using nesasm::kAbsX;
using nesasm::kImm;
using nesasm::kImp;
using nesasm::kIndY;
using nesasm::kZp;

constexpr double kNtscCpuHz = 21477272.0 / 12.0;
constexpr double kFrameHz = 60.0988;

// Zero-page variables of the driver.
constexpr unsigned kPtr = 0x00;   // 16-bit pointer to the current row
constexpr unsigned kTick = 0x02;  // frames left in the current row

// Row layout: lead, arpeggio, bass (MIDI note numbers; 0 = hold, 1 = release), drum (0 none,
// 1 kick, 2 snare, 3 hat). A lead byte of $FF ends the song, which then starts over.
constexpr int kRowBytes = 4;
enum Drum { kNone = 0, kKick = 1, kSnare = 2, kHat = 3 };

struct Tune {
  int entry;           // catalogue entry number (21..23)
  int root;            // MIDI note of the key's root for the lead's octave
  bool minor;
  int frames_per_row;  // tempo
  uint8_t lead_voice;  // $4000: duty and envelope
  uint8_t arp_voice;   // $4004
  std::vector<int> progression;  // scale degrees (0-based), one per bar
  uint32_t seed;
};

// Deterministic pseudo-random numbers for the melody.
struct Lcg {
  uint32_t s;
  int Next(int n) {
    s = s * 1664525u + 1013904223u;
    return int((s >> 16) % uint32_t(n));
  }
};

int ScaleNote(const Tune& t, int degree) {
  static const int kMajor[7] = {0, 2, 4, 5, 7, 9, 11};
  static const int kMinor[7] = {0, 2, 3, 5, 7, 8, 10};
  const int* s = t.minor ? kMinor : kMajor;
  int octave = degree >= 0 ? degree / 7 : -((6 - degree) / 7);
  int d = degree - octave * 7;
  return t.root + 12 * octave + s[d];
}

// Composes rows: bars of 16 rows, a melody built from a one-bar motif per section that is
// repeated and varied, chord arpeggios, a bass on the chord roots and a steady drum pattern.
std::vector<uint8_t> Compose(const Tune& t, int min_seconds) {
  Lcg rng{t.seed};
  double row_s = t.frames_per_row / kFrameHz;
  int bars = int(std::ceil(min_seconds / (16 * row_s)));
  bars = (bars + 3) / 4 * 4;  // whole four-bar phrases
  std::vector<uint8_t> rows;
  std::vector<int> motif(16);
  for (int bar = 0; bar < bars; ++bar) {
    int chord = t.progression[size_t(bar) % t.progression.size()];
    int phrase = bar / 4;
    if (bar % 8 == 0) {
      // A new motif every two phrases: rhythm and contour in scale steps around the chord.
      for (int i = 0; i < 16; ++i) {
        bool onset = (i % 4 == 0) || rng.Next(3) == 0;
        motif[size_t(i)] = onset ? rng.Next(9) - 2 : -100;
      }
    }
    bool breakdown = phrase % 6 == 5;  // every sixth phrase: drums and bass only, lead rests
    for (int i = 0; i < 16; ++i) {
      uint8_t lead = 0, arp, bass = 0, drum = kNone;
      int m = motif[size_t(i)];
      if (!breakdown && m != -100) {
        int shift = (bar % 4 == 3 && i >= 8) ? 2 : 0;  // the phrase's last half bar climbs
        lead = uint8_t(ScaleNote(t, chord + m + shift));
      } else if (breakdown && i == 0) {
        lead = 1;
      }
      static const int kArp[4] = {0, 2, 4, 7};
      arp = uint8_t(ScaleNote(t, chord + kArp[i % 4]) - 12);
      if (i % 4 == 0) bass = uint8_t(ScaleNote(t, chord) - 24 + 12);  // triangle sounds an octave low
      if (i % 8 == 6) bass = uint8_t(ScaleNote(t, chord + 4) - 24 + 12);
      if (i == 0 || i == 8 || (i == 10 && bar % 2)) drum = kKick;
      else if (i == 4 || i == 12) drum = kSnare;
      else if (i % 2 == 0) drum = kHat;
      rows.insert(rows.end(), {lead, arp, bass, drum});
    }
  }
  rows.push_back(0xFF);
  return rows;
}

// Emits one channel's note handling: Y indexes the row byte; `voice` goes to the control
// register on a new note, `off` silences it.
void NoteChannel(Assembler& a, const std::string& tag, uint16_t base, uint8_t voice, uint8_t off,
                 bool triangle) {
  a.Op("LDA", kIndY, kPtr);
  a.Branch("BEQ", tag + "_done");
  a.Op("CMP", kImm, 1);
  a.Branch("BNE", tag + "_note");
  a.Op("LDA", kImm, off);
  a.Op("STA", kAbs, base);
  if (triangle) a.Op("STA", kAbs, base + 3);  // reloads the (now zero) linear counter
  a.OpLabel("JMP", kAbs, tag + "_done");
  a.Label(tag + "_note");
  a.Op("TAX");
  a.Op("LDA", kImm, voice);
  a.Op("STA", kAbs, base);
  a.OpLabel("LDA", kAbsX, "period_lo");
  a.Op("STA", kAbs, base + 2);
  a.OpLabel("LDA", kAbsX, "period_hi");
  a.Op("STA", kAbs, base + 3);
  a.Label(tag + "_done");
  a.Op("INY");
}

std::vector<uint8_t> BuildTune(const Tune& t, const TPackListing& l) {
  Assembler a(0x8000);
  // INIT: silence, enable the four tone channels, point at the first row.
  a.Label("init");
  a.Op("LDA", kImm, 0x0F);
  a.Op("STA", kAbs, 0x4015);
  a.Op("LDA", kImm, 0x08);  // sweeps off, negate set: no sweep muting of low notes
  a.Op("STA", kAbs, 0x4001);
  a.Op("STA", kAbs, 0x4005);
  a.Label("restart");
  a.ImmLo("LDA", "song");
  a.Op("STA", kZp, kPtr);
  a.ImmHi("LDA", "song");
  a.Op("STA", kZp, kPtr + 1);
  a.Op("LDA", kImm, 1);
  a.Op("STA", kZp, kTick);
  a.Op("RTS");

  // PLAY: once per frame; a new row every frames_per_row frames.
  a.Label("play");
  a.Op("DEC", kZp, kTick);
  a.Branch("BEQ", "row");
  a.Op("RTS");
  a.Label("row");
  a.Op("LDA", kImm, uint8_t(t.frames_per_row));
  a.Op("STA", kZp, kTick);
  a.Op("LDY", kImm, 0);
  a.Op("LDA", kIndY, kPtr);
  a.Op("CMP", kImm, 0xFF);
  a.Branch("BNE", "lead");
  a.OpLabel("JSR", kAbs, "restart");
  a.Op("LDA", kImm, uint8_t(t.frames_per_row));
  a.Op("STA", kZp, kTick);
  a.Op("LDY", kImm, 0);
  a.Label("lead");
  NoteChannel(a, "p1", 0x4000, t.lead_voice, 0x30, false);
  NoteChannel(a, "p2", 0x4004, t.arp_voice, 0x30, false);
  NoteChannel(a, "tri", 0x4008, 0xFF, 0x80, true);
  // Drums: noise envelope and period from small tables.
  a.Op("LDA", kIndY, kPtr);
  a.Branch("BEQ", "advance");
  a.Op("TAX");
  a.OpLabel("LDA", kAbsX, "drum_env");
  a.Op("STA", kAbs, 0x400C);
  a.OpLabel("LDA", kAbsX, "drum_period");
  a.Op("STA", kAbs, 0x400E);
  a.Op("LDA", kImm, 0x08);
  a.Op("STA", kAbs, 0x400F);
  a.Label("advance");
  a.Op("CLC");
  a.Op("LDA", kZp, kPtr);
  a.Op("ADC", kImm, kRowBytes);
  a.Op("STA", kZp, kPtr);
  a.Branch("BCC", "out");
  a.Op("INC", kZp, kPtr + 1);
  a.Label("out");
  a.Op("RTS");

  // Pulse timer periods for MIDI notes 0..127 (the triangle plays an octave lower for the
  // same period, hence the +12 in the bass data); the high byte carries a long length load.
  a.Label("period_lo");
  std::vector<int> periods(128);
  for (int n = 0; n < 128; ++n) {
    double hz = 440.0 * std::pow(2.0, (n - 69) / 12.0);
    int p = int(std::lround(kNtscCpuHz / (16.0 * hz) - 1.0));
    periods[size_t(n)] = p < 8 ? 8 : (p > 0x7FF ? 0x7FF : p);
    a.Byte(uint8_t(periods[size_t(n)]));
  }
  a.Label("period_hi");
  for (int n = 0; n < 128; ++n) a.Byte(uint8_t((periods[size_t(n)] >> 8) | 0x08));
  // Kick: low, quickly decaying; snare: mid noise, longer; hat: high, short and soft.
  a.Label("drum_env");
  a.Bytes({0x00, 0x01, 0x03, 0x00});
  a.Label("drum_period");
  a.Bytes({0x00, 0x0C, 0x07, 0x02});
  a.Label("song");
  a.Bytes(Compose(t, (l.Length + 999) / 1000));

  std::vector<uint8_t> code = a.Finish();
  nesasm::NsfHeader h;
  h.init = a.Address("init");
  h.play = a.Address("play");
  h.title = l.Title;
  h.artist = l.Author;
  h.copyright = "2026 Tonvalo demo pack";
  return nesasm::BuildNsf(h, code);
}

bool MakeDirs(const std::string& path) {
  for (size_t i = 1; i <= path.size(); ++i) {
    if (i == path.size() || path[i] == '/') {
      std::string part = path.substr(0, i);
      if (mkdir(part.c_str(), 0755) != 0 && errno != EEXIST) return false;
    }
  }
  return true;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: pack_in_nes <data folder>\n");
    return 2;
  }
  const Tune tunes[] = {
      {21, 57, false, 7, 0x86, 0x74, {0, 4, 5, 3}, 0xDA3E},        // A major, bright
      {22, 62, true, 8, 0x45, 0xB4, {0, 5, 2, 6, 0, 3, 4, 4}, 0x1234},  // D minor, wider
      {23, 55, false, 9, 0xC7, 0x73, {0, 3, 4, 0, 5, 3, 1, 4}, 0x7EA},  // G major, relaxed
  };
  for (const Tune& t : tunes) {
    const TPackListing* listing = nullptr;
    for (const TPackListing& l : PackListing)
      if (l.Entry == t.entry) listing = &l;
    if (!listing) {
      std::fprintf(stderr, "pack_in_nes: entry %d missing from the listing\n", t.entry);
      return 1;
    }
    std::string rel = listing->FileName;
    for (char& c : rel)
      if (c == '\\') c = '/';
    std::string path = std::string(argv[1]) + "/" + rel;
    std::vector<uint8_t> nsf = BuildTune(t, *listing);
    if (!MakeDirs(path.substr(0, path.rfind('/')))) {
      std::fprintf(stderr, "pack_in_nes: cannot create the folder for %s\n", path.c_str());
      return 1;
    }
    FILE* f = std::fopen(path.c_str(), "wb");
    if (!f || std::fwrite(nsf.data(), 1, nsf.size(), f) != nsf.size() || std::fclose(f) != 0) {
      std::fprintf(stderr, "pack_in_nes: cannot write %s\n", path.c_str());
      return 1;
    }
    std::printf("%s (%zu bytes)\n", path.c_str(), nsf.size());
  }
  return 0;
}
