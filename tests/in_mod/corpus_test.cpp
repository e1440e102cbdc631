// The outside behaviour tests (../shared/corpus/modules): every file of the four formats loads
// and plays to its end, and every deliberately malformed file is refused or plays.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <vector>

#include "plugins/in_mod/engine/player.h"
#include "song_checks.h"
#include "testsupport.h"

namespace inmod {
namespace {

TEST(InmodCorpus, EveryModuleOfTheFourFormatsLoadsAndPlays) {
  PP_REQUIRE_CORPUS(dir);
  int files = 0, sounding = 0;
  for (const char* fmt : {"xm", "it", "mod", "s3m"}) {
    std::string folder = dir + "/modules/" + fmt;
    for (const std::string& name : pp::test::ListFiles(folder)) {
      Player p;
      ASSERT_TRUE(p.LoadFile((folder + "/" + name).c_str())) << name;
      EXPECT_GT(p.LengthMs(), 0) << name;
      EXPECT_LT(p.LengthMs(), 30 * 60 * 1000) << name;
      p.SetLoopCounters(0);
      p.Rewind();
      int peak = PlayFor(p, p.LengthMs() + 1000);
      EXPECT_TRUE(p.SongEnded()) << name;
      if (peak > 0) ++sounding;  // a few behaviour tests cancel themselves out on purpose
      ++files;
    }
  }
  EXPECT_GT(files, 0);
  EXPECT_GE(sounding * 10, files * 9);
}

// Files whose length shows the sequencing, with the lengths their trackers (and libopenmpt,
// openmpt123 without looping) give them: a sequencing or loader fault shows as a different
// length.
TEST(InmodCorpus, LengthsMatchTheirTrackersAndTheReferencePlayer) {
  PP_REQUIRE_CORPUS(dir);
  struct Case { const char* file; int ms; };
  const Case cases[] = {
      {"it/storlek_10.it", 10620},          // loops of three channels, one counter left running
      {"it/storlek_11.it", 1080},           // loops restarting each other for ever
      {"it/storlek_17.it", 15804},          // first SEx of a row, S00 repeating SEx
      {"mod/pattern_loop_octalyser.mod", 1190},  // E6x on two channels that feed each other
      {"s3m/pattern_loop_st321.s3m", 7887},  // a finished loop starts the next after itself
      {"stm/st22_tempo.stm", 140788},
      {"mtm/TEMPO.MTM", 10891},
      {"mtm/TEMPO2.MTM", 1260},
      {"mtm/pattern_jump_mtm_break.mtm", 320},
      {"669/play_669_low_freq.669", 2051},
      {"imf/finefx_imf.imf", 2160},
      {"imf/imf_smpl_setpan.imf", 6249},
      {"imf/pattern_loop_imf_breakjump.imf", 6700},
      {"okt/Locomotion.okt", 251520},
      {"wow/crystals.wow", 104990},
      {"dmf/synthetic_xtracker_v8.dmf", 7429},
  };
  for (const Case& c : cases) {
    Player p;
    ASSERT_TRUE(p.LoadFile((dir + "/modules/" + c.file).c_str())) << c.file;
    EXPECT_NEAR(p.LengthMs(), c.ms, 20) << c.file;
  }
}

// PTInstrSwap.mod: a note of sample 2 at its volume 16, sample number 1 alone on row 6,
// the empty sample 3 alone on row 12. The volume rises to 64 at once on row 6, sample 1 takes
// over at sample 2's end (1.21 s) and the channel falls silent at sample 1's loop end (2.29 s).
TEST(InmodCorpus, ProTrackerSampleSwapWaitsForTheLoopEnd) {
  PP_REQUIRE_CORPUS(dir);
  Player p;
  ASSERT_TRUE(p.LoadFile((dir + "/modules/mod/PTInstrSwap.mod").c_str()));
  std::vector<int16_t> pcm(static_cast<size_t>(kRate) * 3 * 2);
  p.Render(pcm.data(), kRate * 3);
  auto rms = [&pcm](double from_s, double to_s) {
    double e = 0;
    int from = static_cast<int>(from_s * kRate), to = static_cast<int>(to_s * kRate);
    for (int i = 2 * from; i < 2 * to; ++i) e += double(pcm[i]) * pcm[i];
    return std::sqrt(e / (2.0 * (to - from)));
  };
  double quiet = rms(0.1, 0.7), loud = rms(0.75, 1.15), swapped = rms(1.3, 2.2);
  ASSERT_GT(quiet, 100);
  EXPECT_NEAR(loud / quiet, 4.0, 0.6);
  EXPECT_LT(swapped, loud / 2);  // sample 1's own recording is far quieter than sample 2's
  EXPECT_GT(swapped, quiet);
  EXPECT_LT(rms(2.4, 3.0), 1.0);
}

TEST(InmodCorpus, MalformedFilesAreRefusedOrPlay) {
  PP_REQUIRE_CORPUS(dir);
  std::string folder = dir + "/modules/robust";
  for (const std::string& name : pp::test::ListFiles(folder)) {
    Player p;
    bool ok = p.LoadFile((folder + "/" + name).c_str());
    if (!ok) {
      EXPECT_FALSE(p.HasSong()) << name;
      EXPECT_TRUE(p.SongEnded()) << name;
    }
    p.SetLoopCounters(0);
    p.Rewind();
    PlayFor(p, 60 * 1000);
    p.Rewind();
    p.Seek(p.LengthMs() / 2);
  }
}

}  // namespace
}  // namespace inmod
