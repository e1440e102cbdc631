// Impulse Tracker: what an instrument number without a note does to a released note, under
// the header's "old effects" and "compatible Gxx" switches, on modules from our writer.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <vector>

#include "plugins/in_mod/engine/player.h"
#include "tools/modwriter/Song.h"

namespace inmod {
namespace {

constexpr int kRow = 6 * 882;  // frames a row: speed 6, tempo 125
constexpr int kG = 'G' - '@';

struct Cell {
  int row, note, instrument, command, param;
};

// One channel, one instrument: a looped sine whose volume envelope holds 64 at its sustain
// point and falls to 16 once the key is released, staying there (the note sounds on); or,
// with a fade-out, one without envelope that fades out after its release.
std::vector<uint8_t> Song(const std::vector<Cell>& cells, bool old_effects, bool compat_gxx, int fadeout = 0) {
  modwriter::Song s;
  s.channels = 1;
  s.channel_pan = {32};
  s.mix_volume = 128;
  s.it.old_effects = old_effects;
  s.orders = {0};
  s.patterns.push_back(s.NewPattern(16));
  for (const Cell& c : cells) {
    modwriter::Cell& m = s.patterns[0].At(c.row, 0, 1);
    m.note = c.note;
    m.instrument = c.instrument;
    m.command = c.command ? c.command : -1;
    m.param = c.param;
  }
  modwriter::Instrument in;
  for (int i = 0; i < 64 * 8; ++i) in.sample.data.push_back(static_cast<int8_t>(std::lround(100 * std::sin(i * 2 * 3.14159265358979 / 64))));
  in.sample.loop_length = static_cast<uint32_t>(in.sample.data.size());
  in.sample.pan = -1;
  if (fadeout) {
    in.fadeout = fadeout;
  } else {
    in.envelope.points = {{0, 64}, {4, 64}, {8, 16}, {60, 16}};
    in.envelope.sustain = 1;
  }
  s.instruments.push_back(in);
  std::vector<uint8_t> b = modwriter::WriteIt(s);
  if (compat_gxx) b[0x2C] |= 0x20;  // header flags: compatible Gxx
  return b;
}

double Rms(const std::vector<uint8_t>& bytes, int from_row, int to_row) {
  Player p;
  EXPECT_TRUE(p.Load(bytes.data(), bytes.size()));
  std::vector<int16_t> out(static_cast<size_t>(to_row) * kRow * 2);
  p.Render(out.data(), to_row * kRow);
  double sum = 0;
  for (int f = from_row * kRow; f < to_row * kRow; ++f) sum += double(out[2 * f]) * out[2 * f];
  return std::sqrt(sum / ((to_row - from_row) * kRow));
}

// C-5 on row 0, its key released on row 2, then row 4's cell: the note either sounds held
// again at the sustain level (as on row 1) or stays released at a quarter of it.
TEST(InmodItLoneInstrument, ReleasedNoteComesBackOrNot) {
  constexpr int kC5 = modwriter::kMiddleC + 12;
  struct Case {
    const char* name;
    bool old_effects, compat_gxx;
    Cell cell;
    bool held;
  };
  const Case cases[] = {
      {"old effects: a lone instrument plays the note again", true, false, {4, modwriter::kNoNote, 1, 0, 0}, true},
      {"old effects: beside a note-off too", true, false, {4, modwriter::kNoteOff, 1, 0, 0}, true},
      {"without old effects a lone instrument leaves it released", false, false, {4, modwriter::kNoNote, 1, 0, 0}, false},
      {"compatible Gxx: note-off, instrument and portamento press the key again", false, true,
       {4, modwriter::kNoteOff, 1, kG, 0xF0}, true},
      {"shared Gxx: note-off, instrument and portamento stay released", false, false,
       {4, modwriter::kNoteOff, 1, kG, 0xF0}, false},
  };
  for (const Case& c : cases) {
    const std::vector<Cell> cells = {{0, kC5, 1, 0, 0}, {2, modwriter::kNoteOff, 0, 0, 0}, c.cell};
    const std::vector<uint8_t> song = Song(cells, c.old_effects, c.compat_gxx);
    const double held = Rms(song, 1, 2), after = Rms(song, 7, 9);
    ASSERT_GT(held, 1000) << c.name;
    if (c.held) EXPECT_GT(after, 0.8 * held) << c.name;
    else EXPECT_LT(after, 0.4 * held) << c.name;
  }
}

// Compatible Gxx: an instrument number alone beside a tone portamento puts a fading note's
// level back to full; it goes on fading from there. With Gxx shared it fades on unchanged.
TEST(InmodItLoneInstrument, PortamentoInstrumentRestoresTheFadeLevel) {
  constexpr int kC5 = modwriter::kMiddleC + 12;
  for (bool compat : {true, false}) {
    const std::vector<Cell> cells = {
        {0, kC5, 1, 0, 0}, {2, modwriter::kNoteOff, 0, 0, 0}, {5, modwriter::kNoNote, 1, kG, 0xF0}};
    const std::vector<uint8_t> song = Song(cells, false, compat, 48);  // silent about 3.5 rows after release
    const double held = Rms(song, 1, 2), after = Rms(song, 5, 6);
    ASSERT_GT(held, 1000);
    if (compat) EXPECT_GT(after, 0.7 * held);
    else EXPECT_LT(after, 0.2 * held);
  }
}

}  // namespace
}  // namespace inmod
