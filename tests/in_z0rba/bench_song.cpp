#include "tests/in_z0rba/bench_song.h"

namespace z0rba {

TSong MakeBenchmarkSong() {
  TSong s;
  s.title = "sixteen voices";
  for (int c = 0; c < kVoices; ++c) {
    s.params.Waveform[c] = static_cast<uint8_t>(c % 7);
    s.params.SustainLevel[c] = 0.7f;
    s.params.DecayStep[c] = -0.0001f;
    s.params.OutGain[c] = 0.3f;  // the formant filters' gain is large: keep the mix unclipped
  }
  // Pattern 0 sets every voice up; then four patterns of chords, the song plays them twice.
  for (int c = 0; c < kVoices; ++c) {
    TCell& a = s.At(0, 0, c);
    a.cmd1 = 0x13;
    a.par1 = 0x21;  // delay on
    a.cmd2 = 0x24;
    a.par2 = static_cast<uint8_t>(2 + c % 5);  // delay length in ticks
    TCell& b = s.At(0, 1, c);
    b.cmd1 = 0x13;
    b.par1 = static_cast<uint8_t>(1 + c % 5);  // formant vowel
    b.cmd2 = 0x23;
    b.par2 = 0x70;  // delay feedback
  }
  for (int p = 1; p <= 4; ++p) {
    for (int row = 0; row < kRows; row += 4) {
      for (int c = 0; c < kVoices; ++c) {
        TCell& cell = s.At(p, row, c);
        cell.note = static_cast<uint8_t>(22 + (c * 5 + row / 4 + p * 3) % 36);
        cell.volume = 48;
        if (row % 16 == 0) {
          cell.cmd1 = 0x13;
          cell.par1 = static_cast<uint8_t>(1 + (c + row / 16) % 5);
        }
      }
    }
  }
  s.orders = {0, 1, 2, 3, 4, 1, 2, 3, 4, 0xFF};
  return s;
}

}  // namespace z0rba
