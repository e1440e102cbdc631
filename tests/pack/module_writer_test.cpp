// The .xm and .it writers, byte by byte on a small module.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "pack/modules/Module.h"

namespace {

using namespace pack;

uint32_t U32(const std::vector<uint8_t>& b, size_t at) {
  return b[at] | b[at + 1] << 8 | b[at + 2] << 16 | static_cast<uint32_t>(b[at + 3]) << 24;
}
int U16(const std::vector<uint8_t>& b, size_t at) { return b[at] | b[at + 1] << 8; }
std::string Text(const std::vector<uint8_t>& b, size_t at, size_t n) {
  std::string s(reinterpret_cast<const char*>(&b[at]), n);
  return s.substr(0, s.find('\0'));
}
std::vector<uint8_t> Slice(const std::vector<uint8_t>& b, size_t at, size_t n) {
  return std::vector<uint8_t>(b.begin() + at, b.begin() + at + n);
}

// Two channels, one 4-row pattern played twice, one looped instrument with an envelope.
Module Small() {
  Module m;
  m.title = "Kite Over Rooftops (remake)";
  m.channels = 2;
  m.speed = 5;
  m.tempo = 140;
  m.channel_pan = {16, 48};
  Instrument in;
  in.name = "lead";
  in.sample.data = {0, 10, 5, -3, 100, -100};
  in.sample.loop_start = 2;
  in.sample.loop_length = 4;
  in.sample.volume = 50;
  in.sample.base_rate = 16726.0;  // an octave above 8363 Hz
  in.sample.pan = 40;
  in.envelope.points = {{0, 64}, {4, 32}, {10, 0}};
  in.envelope.sustain = 1;
  in.fadeout = 64;
  m.instruments.push_back(in);
  Pattern p = m.NewPattern(4);
  p.At(0, 0, 2) = {kMiddleC, 1, 40, Fx::Vibrato, 0x43};
  p.At(1, 1, 2) = {kNoteOff, 0, -1, Fx::None, 0};
  p.At(2, 0, 2) = {kNoNote, 0, -1, Fx::Arpeggio, 0x37};
  p.At(3, 1, 2) = {60, 1, -1, Fx::TonePorta, 0x20};
  p.At(3, 0, 2) = {kNoNote, 0, 64, Fx::VolumeSlide, 0x02};
  m.patterns.push_back(p);
  m.orders = {0, 0};
  return m;
}

TEST(ModuleWriter, SecondsFollowRowsSpeedAndTempo) {
  Module m = Small();
  EXPECT_DOUBLE_EQ(m.Seconds(), 8 * 5 * 2.5 / 140);
}

TEST(XmWriter, HeaderPatternInstrumentAndSampleBytes) {
  std::vector<uint8_t> b = WriteXm(Small());
  EXPECT_EQ(Text(b, 0, 17), "Extended Module: ");
  EXPECT_EQ(Text(b, 17, 20), "Kite Over Rooftops");  // cut at a word to fit 20 characters
  EXPECT_EQ(b[37], 0x1A);
  EXPECT_EQ(U16(b, 58), 0x0104);
  EXPECT_EQ(U32(b, 60), 276u);
  EXPECT_EQ(U16(b, 64), 2);  // orders
  EXPECT_EQ(U16(b, 68), 2);  // channels
  EXPECT_EQ(U16(b, 70), 1);  // patterns
  EXPECT_EQ(U16(b, 72), 1);  // instruments
  EXPECT_EQ(U16(b, 74), 1);  // linear slides
  EXPECT_EQ(U16(b, 76), 5);
  EXPECT_EQ(U16(b, 78), 140);

  size_t pat = 60 + 276;
  EXPECT_EQ(U32(b, pat), 9u);
  EXPECT_EQ(U16(b, pat + 5), 4);
  const std::vector<uint8_t> cells = {
      0x9F, 49, 1, 0x10 + 40, 0x4, 0x43,  // C-4, instrument, volume, vibrato
      0x80,                               // empty
      0x80,
      0x81, 97,                           // key off
      0x98, 0x0, 0x37,                    // arpeggio
      0x80,
      0x9C, 0x10 + 64, 0xA, 0x02,         // volume and volume slide
      0x9B, 61, 1, 0x3, 0x20,             // C-5 with tone portamento
  };
  ASSERT_EQ(U16(b, pat + 7), static_cast<int>(cells.size()));
  EXPECT_EQ(Slice(b, pat + 9, cells.size()), cells);

  size_t ins = pat + 9 + cells.size();
  EXPECT_EQ(U32(b, ins), 263u);
  EXPECT_EQ(Text(b, ins + 4, 22), "lead");
  EXPECT_EQ(U16(b, ins + 27), 1);  // samples
  EXPECT_EQ(U16(b, ins + 129), 0);   // point 0: tick 0, value 64
  EXPECT_EQ(U16(b, ins + 131), 64);
  EXPECT_EQ(U16(b, ins + 133), 4);
  EXPECT_EQ(U16(b, ins + 135), 32);
  EXPECT_EQ(b[ins + 225], 3);      // points
  EXPECT_EQ(b[ins + 227], 1);      // sustain point
  EXPECT_EQ(b[ins + 233], 1 | 2);  // envelope on, with sustain

  size_t smp = ins + 263;
  EXPECT_EQ(U32(b, smp), 6u);       // length
  EXPECT_EQ(U32(b, smp + 4), 2u);   // loop start
  EXPECT_EQ(U32(b, smp + 8), 4u);   // loop length
  EXPECT_EQ(b[smp + 12], 50);       // volume
  EXPECT_EQ(b[smp + 13], 0);        // finetune
  EXPECT_EQ(b[smp + 14], 1);        // forward loop, 8-bit
  EXPECT_EQ(b[smp + 15], 160);      // pan
  EXPECT_EQ(b[smp + 16], 12);       // relative note: one octave up
  // Sample data as differences: 0, +10, -5, -8, +103, -200 (wrapped to a byte).
  EXPECT_EQ(Slice(b, smp + 40, 6), (std::vector<uint8_t>{0, 10, 0xFB, 0xF8, 103, 56}));
  EXPECT_EQ(b.size(), smp + 46);
}

TEST(ItWriter, HeaderOffsetsAndPackedRows) {
  std::vector<uint8_t> b = WriteIt(Small());
  EXPECT_EQ(Text(b, 0, 4), "IMPM");
  EXPECT_EQ(Text(b, 4, 26), "Kite Over Rooftops");
  EXPECT_EQ(b[4 + 25], 0);
  EXPECT_EQ(U16(b, 32), 3);  // orders with the end marker
  EXPECT_EQ(U16(b, 34), 1);  // instruments
  EXPECT_EQ(U16(b, 36), 1);  // samples
  EXPECT_EQ(U16(b, 38), 1);  // patterns
  EXPECT_EQ(U16(b, 44) & 0x0D, 0x0D);  // stereo, instruments, linear slides
  EXPECT_EQ(b[50], 5);
  EXPECT_EQ(b[51], 140);
  EXPECT_EQ(b[64], 16);
  EXPECT_EQ(b[65], 48);
  EXPECT_EQ(b[66], 32 | 128);  // unused channel off
  EXPECT_EQ(Slice(b, 192, 3), (std::vector<uint8_t>{0, 0, 255}));

  uint32_t ins = U32(b, 195), smp = U32(b, 199), pat = U32(b, 203);
  ASSERT_LT(pat, b.size());
  EXPECT_EQ(Text(b, ins, 4), "IMPI");
  EXPECT_EQ(U16(b, ins + 20), 64);            // fadeout
  EXPECT_EQ(Text(b, ins + 32, 26), "lead");
  EXPECT_EQ(b[ins + 64 + 2 * 60], 60);        // C-5 plays C-5 ...
  EXPECT_EQ(b[ins + 64 + 2 * 60 + 1], 1);     // ... of sample 1
  EXPECT_EQ(b[ins + 304], 1 | 4);             // envelope on, sustain loop
  EXPECT_EQ(b[ins + 305], 3);
  EXPECT_EQ(b[ins + 308], 1);                 // sustain loop on point 1
  EXPECT_EQ(b[ins + 309], 1);
  EXPECT_EQ(b[ins + 310 + 3], 32);            // point 1: value 32 at tick 4
  EXPECT_EQ(U16(b, ins + 310 + 4), 4);

  EXPECT_EQ(Text(b, smp, 4), "IMPS");
  EXPECT_EQ(b[smp + 18], 1 | 16);   // data, looped, 8-bit
  EXPECT_EQ(b[smp + 19], 50);
  EXPECT_EQ(b[smp + 46], 1);        // signed
  EXPECT_EQ(b[smp + 47], 40 | 128);
  EXPECT_EQ(U32(b, smp + 48), 6u);
  EXPECT_EQ(U32(b, smp + 52), 2u);
  EXPECT_EQ(U32(b, smp + 56), 6u);  // loop end, exclusive
  EXPECT_EQ(U32(b, smp + 60), 16726u);
  uint32_t data = U32(b, smp + 72);
  ASSERT_EQ(data + 6, b.size());
  EXPECT_EQ(Slice(b, data, 6), (std::vector<uint8_t>{0, 10, 5, 0xFD, 100, 0x9C}));

  const std::vector<uint8_t> rows = {
      0x81, 0x0F, 60, 1, 40, 'H' - '@', 0x43, 0,  // row 0: C-5, instrument, volume, vibrato
      0x82, 0x01, 255, 0,                         // row 1: note off on channel 2
      0x81, 0x08, 'J' - '@', 0x37, 0,             // row 2: arpeggio
      0x81, 0x0C, 64, 'D' - '@', 0x02,            // row 3: volume slide ...
      0x82, 0x0B, 72, 1, 'G' - '@', 0x20, 0,      // ... and tone portamento to C-6
  };
  EXPECT_EQ(U16(b, pat), static_cast<int>(rows.size()));
  EXPECT_EQ(U16(b, pat + 2), 4);
  EXPECT_EQ(Slice(b, pat + 8, rows.size()), rows);
}

}  // namespace
