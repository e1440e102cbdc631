// A tracker song as our writers take it: channels, patterns of cells, an order list and
// instruments of one sample each, with a volume envelope. One description serves every format
// the library writes (FastTracker 2 .xm, Impulse Tracker .it, ProTracker .mod, Scream Tracker 3
// .s3m and the older formats below); each writer stores what its format can say and leaves
// the rest. The demo pack's songs,
// the engine's test fixtures and the loaders' fuzz seeds are all written from it.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace modwriter {

// Notes are semitones, 0 = C in octave 0; kMiddleC plays a sample at its base rate (XM's C-4,
// IT's C-5, ProTracker's period 428, S3M's C-4).
constexpr int kNoNote = -1;
constexpr int kNoteOff = -2;
constexpr int kNoteCut = -3;  // IT and S3M only (^^); the others write nothing
constexpr int kMiddleC = 48;
constexpr int kHighestNote = 95;  // the top of the range XM and IT share

// The effects the pack's songs use, named after what they do; each writer picks its own letter.
// A cell may instead carry a command in the written format's own numbering (`command`).
enum class Fx : uint8_t {
  None,
  Arpeggio,  // param xy: +x and +y semitones in turn every tick
  PortaUp,   // param: slide speed
  PortaDown,
  TonePorta,    // slide to the cell's note at param speed
  Vibrato,      // param xy: speed x, depth y
  VolumeSlide,  // param x0 up by x, 0y down by y, per tick
};

struct Cell {
  int note = kNoNote;
  int instrument = 0;  // 1-based, 0 = none
  int volume = -1;     // 0..64, -1 = none
  Fx fx = Fx::None;
  int param = 0;
  // The written format's own encodings, for files that need more than the fields above:
  int command = -1;        // effect number (XM/MOD 0..35, IT/S3M letter A = 1), used with param
  int volume_column = -1;  // raw volume-column byte (XM 0x10..0xFF, IT 0..212)
  int period = 0;          // MOD: an Amiga period played instead of `note`
};

struct Envelope {
  // Values: volume and pan 0..64 (pan 32 = centre), pitch -32..32.
  struct Point {
    int tick;
    int value;
  };
  std::vector<Point> points;           // empty: no envelope
  int sustain = -1;                    // point held until the note is released, -1 none
  int loop_start = -1, loop_end = -1;  // points looped over, -1 none
};

struct Sample {
  std::vector<int8_t> data;     // 8-bit samples
  std::vector<int16_t> data16;  // 16-bit samples, written instead of `data` when not empty
  uint32_t loop_start = 0, loop_length = 0;  // in samples; length 0 = no loop
  bool ping_pong = false;
  int volume = 64;             // 0..64
  double base_rate = 8363;     // Hz at which kMiddleC plays it
  int finetune = 0;            // XM/MOD fine tuning on top of base_rate, 1/128 semitone
  int pan = 32;                // 0 (left) .. 64 (right), -1 = the channel's own
  bool it_compressed = false;  // IT: 8-bit data stored compressed

  size_t Frames() const { return data16.empty() ? data.size() : data16.size(); }
};

struct AutoVibrato {
  int type = 0, sweep = 0, depth = 0, rate = 0;
};  // XM and IT

struct Instrument {
  std::string name;
  Sample sample;
  Envelope envelope;      // volume
  Envelope pan_envelope;  // XM and IT
  int fadeout = 0;        // 0..1024 volume units per tick after release, 0 = none
  AutoVibrato vibrato;
  // What only Impulse Tracker instruments have.
  struct It {
    int random_volume = 0;  // swing of the note volume, percent
    int new_note_action = 0, duplicate_check = 0;
    Envelope pitch_envelope;
    bool pitch_is_filter = false;     // the pitch envelope steers the resonant filter
    int cutoff = -1, resonance = -1;  // 0..127 each, -1 = the filter's default
  } it;
};

struct Pattern {
  int rows = 64;
  std::vector<Cell> cells;  // rows x channels, row-major
  Cell& At(int row, int channel, int channels) { return cells[row * channels + channel]; }
};

struct Song {
  std::string title;
  int channels = 4;
  int speed = 6;            // ticks per row
  int tempo = 125;          // BPM in the trackers' sense: a tick lasts 2.5 / tempo seconds
  int global_volume = 128;  // 0..128
  int mix_volume = 48;      // 0..128 (IT)
  bool linear = true;       // linear frequency slides rather than Amiga periods
  bool stereo = true;
  std::vector<int> channel_pan;  // 0..64 per channel; S3M writes them only when given
  std::vector<int> muted;        // channels written as muted (IT)
  std::vector<Instrument> instruments;
  std::vector<Pattern> patterns;
  std::vector<int> orders;  // pattern indices

  // What only one format stores.
  struct Xm {
    std::string tracker = "Tonvalo pack writer";
    bool packed = true;  // patterns with FastTracker 2's cell packing, or every byte written
  } xm;
  struct It {
    bool sample_mode = false;  // no instruments: notes name the samples directly
    bool old_effects = false;
    bool order_end = true;  // the order list closed by its end marker
  } it;
  struct Mod {
    std::string signature = "M.K.";  // empty: the 15-sample layout without a signature
    int tempo_byte = 127;            // the byte after the song length
  } mod;
  struct Composer669 {
    std::string magic = "if";  // "JN": the UNIS 669 variant with its extra commands
  } composer669;
  struct S3m {
    int tracker = 0x1320;
    int master = 0xB0;    // bit 7: stereo
    int flags = 0;        // 16 = Amiga period limits
    int gus_address = 0;  // every sample's GUS memory field
  } s3m;

  // Playing time in seconds (the songs hold speed and tempo and never jump).
  double Seconds() const;
  Pattern NewPattern(int rows = 64) const;
};

// File images. XM and IT accept at most 32 (IT 64) channels, 255 patterns and 255
// instruments; MOD 31 samples and 128 orders; S3M 32 channels and 99 samples. A MOD of 8
// channels under "M.K." is a Mod's Grave (.wow) file.
std::vector<uint8_t> WriteXm(const Song& s);
std::vector<uint8_t> WriteIt(const Song& s);
std::vector<uint8_t> WriteMod(const Song& s);
std::vector<uint8_t> WriteS3m(const Song& s);
// The older and rarer formats, 8-bit samples unless they say so: Scream Tracker 2 (.stm, 4
// channels, 31 samples), MultiTracker (.mtm, 16-bit samples too), Composer 669 (.669, 8
// channels, 64-row patterns cut short by their break row), Imago Orpheus (.imf, 16-bit
// too), Oktalyzer (.okt, 4 to 8 channels), X-Tracker (.dmf, 16-bit too).
std::vector<uint8_t> WriteStm(const Song& s);
std::vector<uint8_t> WriteMtm(const Song& s);
std::vector<uint8_t> Write669(const Song& s);
std::vector<uint8_t> WriteImf(const Song& s);
std::vector<uint8_t> WriteOkt(const Song& s);
std::vector<uint8_t> WriteDmf(const Song& s);

}  // namespace modwriter
