// The seeds as songs of the module-writer library.
#include "seed_modules.h"

#include <cmath>

#include "tools/modwriter/Song.h"

namespace inmod::test {

namespace {

using modwriter::Cell;
using modwriter::Instrument;
using modwriter::Pattern;
using modwriter::Song;

constexpr double kPi = 3.14159265358979323846;

// 64 samples, two cycles of a sine; 8-bit at 100, 16-bit at 20000.
Instrument Sine(const std::string& name, bool sixteen_bit) {
  Instrument in;
  in.name = name;
  for (int i = 0; i < 64; ++i) {
    const double v = std::sin(2 * kPi * i / 32);
    if (sixteen_bit) in.sample.data16.push_back(static_cast<int16_t>(std::lround(20000 * v)));
    else in.sample.data.push_back(static_cast<int8_t>(std::lround(100 * v)));
  }
  in.sample.loop_length = 64;
  return in;
}

Cell Note(int note, int instrument, int command = -1, int param = 0) {
  Cell c;
  c.note = note;
  c.instrument = instrument;
  c.command = command;
  c.param = param;
  return c;
}

Cell Command(int command, int param) { return Note(modwriter::kNoNote, 0, command, param); }

Song Base(int channels) {
  Song s;
  s.title = "seed";
  s.channels = channels;
  return s;
}

// Vibrato with a note, a retrigger, a key off and a jump; an instrument with a sustained,
// looped volume envelope, a pan envelope, auto-vibrato and fade-out.
std::vector<uint8_t> Xm(bool linear, bool sixteen_bit) {
  Song s = Base(4);
  s.xm.tracker = "seed";
  s.linear = linear;
  s.orders = {0, 0};
  Pattern p = s.NewPattern(8);
  p.At(0, 0, 4) = Note(modwriter::kMiddleC, 1, 0x4, 0x44);
  p.At(0, 0, 4).volume = 48;
  p.At(2, 1, 4) = Note(modwriter::kMiddleC + 12, 1, 0xE, 0x92);
  p.At(4, 0, 4).note = modwriter::kNoteOff;
  p.At(7, 0, 4) = Command(0xB, 0x00);
  s.patterns.push_back(p);
  Instrument in = Sine("ins", sixteen_bit);
  in.envelope.points = {{0, 64}, {8, 32}, {16, 0}};
  in.envelope.sustain = 1;
  in.envelope.loop_start = 0;
  in.envelope.loop_end = 2;
  in.pan_envelope.points = {{0, 32}, {16, 0}, {32, 64}};
  in.vibrato = {0, 2, 4, 8};
  in.fadeout = 0x40;
  s.instruments.push_back(in);
  return modwriter::WriteXm(s);
}

// Two patterns: vibrato notes every eight rows, a pattern loop, a jump at the end.
std::vector<uint8_t> Mod(const std::string& signature, int channels) {
  Song s = Base(channels);
  s.mod.signature = signature;
  s.orders = {0, 1};
  for (int n = 0; n < 2; ++n) {
    Pattern p = s.NewPattern(64);
    for (int row = 0; row < 64; row += 8)
      p.At(row, 0, channels) = Note(modwriter::kMiddleC, 1, 0x4, 0x44);
    p.At(3, 1, channels) = Note(modwriter::kMiddleC, 1, 0xE, 0x63);
    if (n == 1)
      for (int c = 0; c < channels; ++c) p.At(63, c, channels) = Command(0xB, 0);
    s.patterns.push_back(p);
  }
  s.instruments.push_back(Sine("s", false));
  return modwriter::WriteMod(s);
}

// Channel pans, notes with volume and a volume slide, a pattern delay.
std::vector<uint8_t> S3m() {
  Song s = Base(4);
  s.channel_pan = {13, 52, 32, 32};
  s.orders = {0};
  Pattern p = s.NewPattern(64);
  for (int row = 0; row < 64; row += 4) {
    p.At(row, 0, 4) = Note(modwriter::kMiddleC + 1, 1, 'D' - '@', 0x0A);
    p.At(row, 0, 4).volume = 48;
  }
  p.At(10, 1, 4) = Command('S' - '@', 0xB2);
  s.patterns.push_back(p);
  s.instruments.push_back(Sine("sample", false));
  return modwriter::WriteS3m(s);
}

// An instrument with new-note action, duplicate check, filter and all three envelopes; a
// sample with auto-vibrato, stored plain or compressed; a note off and a jump.
std::vector<uint8_t> It(bool compressed) {
  Song s = Base(4);
  s.orders = {0};
  Pattern p = s.NewPattern(32);
  p.At(0, 0, 4) = Note(modwriter::kMiddleC, 1, 'Z' - '@', 0x40);
  p.At(0, 0, 4).volume = 64;
  p.At(8, 1, 4) = Note(modwriter::kNoteOff, 0, 'S' - '@', 0x73);
  p.At(12, 0, 4) = Note(modwriter::kMiddleC + 4, 1);
  p.At(31, 0, 4) = Command('B' - '@', 0);
  s.patterns.push_back(p);
  Instrument in = Sine("ins", false);
  in.fadeout = 128;
  in.it.new_note_action = 1;
  in.it.duplicate_check = 1;
  in.it.cutoff = 127;
  in.it.resonance = 64;
  in.envelope.points = {{0, 64}, {10, 48}, {30, 0}};
  in.envelope.sustain = 1;
  in.envelope.loop_start = 0;
  in.envelope.loop_end = 2;
  in.pan_envelope.points = {{0, 32}, {20, 48}};
  in.it.pitch_envelope.points = {{0, 32}, {40, -32}};
  in.it.pitch_is_filter = true;
  in.vibrato = {0, 16, 8, 4};
  in.sample.it_compressed = compressed;
  s.instruments.push_back(in);
  return modwriter::WriteIt(s);
}

// Vibrato, a volume slide without a volume, a note cut and a break.
std::vector<uint8_t> Stm() {
  Song s = Base(4);
  s.orders = {0, 0};
  Pattern p = s.NewPattern(64);
  p.At(0, 0, 4) = Note(modwriter::kMiddleC, 1, 'H' - '@', 0x44);
  p.At(0, 0, 4).volume = 32;
  p.At(4, 1, 4) = Note(modwriter::kMiddleC + 7, 1, 'D' - '@', 0x0F);
  p.At(8, 0, 4).note = modwriter::kNoteCut;
  p.At(12, 2, 4) = Command('C' - '@', 0);
  s.patterns.push_back(p);
  s.instruments.push_back(Sine("sine.smp", false));
  return modwriter::WriteStm(s);
}

// Two channels sharing one track, vibrato, a volume slide, a speed change and a break.
std::vector<uint8_t> Mtm(bool sixteen_bit) {
  Song s = Base(4);
  s.orders = {0, 0};
  Pattern p = s.NewPattern(64);
  for (int ch : {0, 3}) {
    p.At(0, ch, 4) = Note(modwriter::kMiddleC + 1, 1, 0x4, 0x44);
    p.At(4, ch, 4) = Note(modwriter::kMiddleC + 6, 1, 0xA, 0x04);
    p.At(10, ch, 4) = Command(0xD, 0);
  }
  p.At(2, 1, 4) = Note(modwriter::kMiddleC + 13, 1, 0xF, 0x03);
  s.patterns.push_back(p);
  s.instruments.push_back(Sine("sine", sixteen_bit));
  return modwriter::WriteMtm(s);
}

// Two patterns, the second cut at row 16, an order skip; vibrato, a lasting slide, a volume
// without a note, a speed change and UNIS 669's balance and retrigger.
std::vector<uint8_t> Composer669(const std::string& magic) {
  Song s = Base(8);
  s.composer669.magic = magic;
  s.speed = 4;
  s.orders = {0, 1, 0xFE, 1};
  for (int rows : {64, 16}) {
    Pattern p = s.NewPattern(rows);
    p.At(0, 0, 8) = Note(modwriter::kMiddleC + 6, 1, 4, 4);
    p.At(2, 1, 8) = Note(modwriter::kMiddleC + 12, 1, 1, 2);
    p.At(2, 1, 8).volume = 35;
    p.At(4, 0, 8) = Command(5, 3);
    p.At(4, 0, 8).volume = 22;
    p.At(6, 2, 8) = Note(modwriter::kMiddleC, 1, 6, 2);
    p.At(8, 3, 8) = Note(modwriter::kMiddleC, 1, 7, 3);
    s.patterns.push_back(p);
  }
  s.instruments.push_back(Sine("sine.smp", false));
  return modwriter::Write669(s);
}

// Both effect columns, full-range and plain slides, a pattern loop, a key off and a break; an
// instrument with a looped, sustained volume envelope and fade-out.
std::vector<uint8_t> Imf(bool sixteen_bit) {
  Song s = Base(4);
  s.orders = {0, 0};
  Pattern p = s.NewPattern(8);
  p.At(0, 0, 4) = Note(modwriter::kMiddleC + 12, 1, 0x05, 0x44);
  p.At(0, 0, 4).volume = 48;
  p.At(1, 1, 4) = Command(0x13, 0xFF);
  p.At(2, 0, 4) = Command(0x0D, 0xF1);
  p.At(3, 2, 4) = Command(0x21, 0xA2);
  p.At(4, 3, 4).note = modwriter::kNoteOff;
  p.At(5, 0, 4) = Command(0x1E, 0);
  s.patterns.push_back(p);
  Instrument in = Sine("sine", sixteen_bit);
  in.envelope.points = {{0, 64}, {10, 32}, {20, 0}};
  in.envelope.sustain = 1;
  in.envelope.loop_start = 0;
  in.envelope.loop_end = 2;
  in.fadeout = 8;
  s.instruments.push_back(in);
  return modwriter::WriteImf(s);
}

// Volume, a slide down, a volume slide, an arpeggio, a speed change and a jump; `split`: two
// of the four channels split into two voices each.
std::vector<uint8_t> Okt(bool split) {
  const int channels = split ? 6 : 4;
  Song s = Base(channels);
  s.orders = {0, 1};
  for (int n = 0; n < 2; ++n) {
    Pattern p = s.NewPattern(16);
    p.At(0, 0, channels) = Note(modwriter::kMiddleC, 1);
    p.At(0, 0, channels).volume = 40;
    p.At(2, 1, channels) = Note(modwriter::kMiddleC + 7, 1);
    p.At(2, 1, channels).fx = modwriter::Fx::PortaDown;
    p.At(2, 1, channels).param = 4;
    p.At(4, 0, channels) = Command(31, 0x52);
    p.At(6, 2, channels) = Note(modwriter::kMiddleC + 12, 1);
    p.At(6, 2, channels).fx = modwriter::Fx::Arpeggio;
    p.At(6, 2, channels).param = 0x37;
    p.At(8, 0, channels) = Command(28, 3);
    p.At(15, 1, channels) = Command(25, 1);
    s.patterns.push_back(p);
  }
  s.instruments.push_back(Sine("sine", false));
  return modwriter::WriteOkt(s);
}

// Mod's Grave: eight channels under M.K.; an arpeggio, the last channel's volume, a tone
// portamento, a pattern loop and a break.
std::vector<uint8_t> Wow() {
  Song s = Base(8);
  s.orders = {0, 1};
  for (int n = 0; n < 2; ++n) {
    Pattern p = s.NewPattern(64);
    p.At(0, 0, 8) = Note(modwriter::kMiddleC, 1);
    p.At(0, 0, 8).fx = modwriter::Fx::Arpeggio;
    p.At(0, 0, 8).param = 0x37;
    p.At(0, 7, 8) = Note(modwriter::kMiddleC + 12, 1, 0xC, 0x20);
    p.At(4, 5, 8) = Note(modwriter::kMiddleC + 5, 1);
    p.At(4, 5, 8).fx = modwriter::Fx::TonePorta;
    p.At(4, 5, 8).param = 0x08;
    p.At(8, 2, 8) = Command(0xE, 0x62);
    p.At(16, 1, 8) = Command(0xD, 0x10);
    s.patterns.push_back(p);
  }
  s.instruments.push_back(Sine("sine", false));
  return modwriter::WriteMod(s);
}

// Tempo and speed on the global track, notes with volume, a note effect and a note cut; an
// 8-bit looped sample and a 16-bit one at its own rate.
std::vector<uint8_t> Dmf() {
  Song s = Base(2);
  s.speed = 4;
  s.tempo = 140;
  s.orders = {0};
  Pattern p = s.NewPattern(16);
  p.At(0, 0, 2) = Note(modwriter::kMiddleC, 1);
  p.At(0, 0, 2).volume = 50;
  p.At(0, 1, 2) = Note(modwriter::kMiddleC + 7, 2, 1, 2);
  p.At(8, 0, 2).note = modwriter::kNoteCut;
  s.patterns.push_back(p);
  Instrument eight = Sine("sine", false);
  for (int k = 0; k < 2; ++k)
    eight.sample.data.insert(eight.sample.data.end(), eight.sample.data.begin(),
                             eight.sample.data.end());
  eight.sample.loop_length = 256;
  Instrument sixteen = Sine("sine2", true);
  sixteen.sample.data16.insert(sixteen.sample.data16.end(), sixteen.sample.data16.begin(),
                               sixteen.sample.data16.end());
  sixteen.sample.loop_length = 0;
  sixteen.sample.base_rate = 16000;
  sixteen.sample.volume = 32;
  s.instruments = {eight, sixteen};
  return modwriter::WriteDmf(s);
}

}  // namespace

std::vector<SeedFile> SeedModules() {
  return {
      {"xm/linear8.xm", Xm(true, false)},
      {"xm/amiga16.xm", Xm(false, true)},
      {"mod/mk4.mod", Mod("M.K.", 4)},
      {"mod/8chn.mod", Mod("8CHN", 8)},
      {"s3m/basic.s3m", S3m()},
      {"it/plain.it", It(false)},
      {"it/compressed.it", It(true)},
      {"stm/basic.stm", Stm()},
      {"mtm/basic.mtm", Mtm(false)},
      {"mtm/sixteen.mtm", Mtm(true)},
      {"669/composer.669", Composer669("if")},
      {"669/unis.669", Composer669("JN")},
      {"imf/basic.imf", Imf(false)},
      {"imf/sixteen.imf", Imf(true)},
      {"okt/basic.okt", Okt(false)},
      {"okt/split.okt", Okt(true)},
      {"wow/basic.wow", Wow()},
      {"dmf/basic.dmf", Dmf()},
  };
}

}  // namespace inmod::test
