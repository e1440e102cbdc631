// The outside behaviour tests (../shared/corpus/modules): every file of the four formats loads
// and plays to its end, and every deliberately malformed file is refused or plays.
#include <gtest/gtest.h>

#include <cstdlib>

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

// Loop and delay tests whose length shows the sequencing: the lengths their trackers (and
// libopenmpt) give them.
TEST(InmodCorpus, LoopAndDelayTestsHaveTheirTrackersLengths) {
  PP_REQUIRE_CORPUS(dir);
  struct Case { const char* file; int ms; };
  const Case cases[] = {
      {"it/storlek_10.it", 10620},          // loops of three channels, one counter left running
      {"it/storlek_11.it", 1080},           // loops restarting each other for ever
      {"it/storlek_17.it", 15804},          // first SEx of a row, S00 repeating SEx
      {"mod/pattern_loop_octalyser.mod", 1190},  // E6x on two channels
      {"s3m/pattern_loop_st321.s3m", 7887},  // a finished loop starts the next after itself
  };
  for (const Case& c : cases) {
    Player p;
    ASSERT_TRUE(p.LoadFile((dir + "/modules/" + c.file).c_str())) << c.file;
    EXPECT_NEAR(p.LengthMs(), c.ms, 20) << c.file;
  }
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
