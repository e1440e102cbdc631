// The demo pack's Z0RBA entry: pack_in_z0rba puts it at its catalogue path, and it is a real
// piece of about 54 seconds that uses the bass voice, formants and a delay, unclipped.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "plugins/in_z0rba/Track.h"
#include "tests/support/testsupport.h"

namespace z0rba {
namespace {

TEST(Z0rbaPack, ToolWritesThePlayableEntryAtItsCataloguePath) {
  std::string data = pp::test::TempDir() + "data";
  std::string cmd = pp::test::BinPath("pack_in_z0rba") + " '" + data + "'";
  ASSERT_EQ(std::system(cmd.c_str()), 0);
  bool ok = false;
  std::vector<uint8_t> file =
      pp::test::ReadFileBytes(data + "/z0rba/sawtooth_sunrise/sunrise.z0rba", &ok);
  ASSERT_TRUE(ok);

  TTrack track;
  ASSERT_TRUE(track.Load(file.data(), file.size()));
  EXPECT_EQ(track.Module().title, "Sawtooth Sunrise");
  bool bass = false, formant = false, delay = false;
  for (int c = 0; c < kVoices; ++c) bass = bass || track.Module().params.Waveform[c] == 6;
  for (const TCell& cell : track.Module().cells) {
    for (auto [cmd, par] : {std::pair<int, int>{cell.cmd1, cell.par1}, {cell.cmd2, cell.par2}}) {
      if (cmd == 0x13 && (par >> 4) == 0 && (par & 15) >= 1 && (par & 15) <= 5) formant = true;
      if (cmd == 0x13 && par == 0x21) delay = true;
    }
  }
  EXPECT_TRUE(bass && formant && delay);

  track.Start();
  alignas(4) static uint8_t block[kBlockBufferBytes];
  long frames = 0;
  int peak = 0, voicesHeard = 0;
  do {
    track.RenderBlock(block);
    const int16_t* s = reinterpret_cast<const int16_t*>(block);
    for (int i = 0; i < 2 * kBlockFrames; ++i) peak = std::max(peak, std::abs(int(s[i])));
    frames += kBlockFrames;
  } while (!track.SongEnded() && frames < 44100L * 120);
  for (int c = 0; c < kVoices; ++c) voicesHeard += track.Synth().Voice(c).note != 255;
  double seconds = frames / 44100.0;
  EXPECT_GT(seconds, 54.0);  // the catalogue stops it at 54,000 ms
  EXPECT_LT(seconds, 56.0);
  EXPECT_GT(peak, 16000);
  EXPECT_LT(peak, 32767);
  EXPECT_GE(voicesHeard, 6);
}

}  // namespace
}  // namespace z0rba
