// The outside corpus's malformed files (modules-more/robust: other formats' files, damaged and
// truncated ones) under every one of the twelve loaders, whatever their extension: each is
// refused, leaving no song behind, or loads a consistent song that plays, seeks and plays on.
// Under the sanitizers this proves every loader's bounds and the player's on what they let in;
// the play is bounded (a few seconds a file), so the test's time is too.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "plugins/in_mod/engine/loader.h"
#include "plugins/in_mod/engine/player.h"
#include "song_checks.h"
#include "testsupport.h"

namespace inmod {
namespace {

struct NamedLoader {
  const char* name;
  bool (*load)(const uint8_t*, size_t, Song*, std::string*);
};

const NamedLoader kLoaders[] = {
    {"MOD", LoadMod}, {"S3M", LoadS3m}, {"XM", LoadXm},   {"IT", LoadIt},
    {"IMF", LoadImf}, {"ZLT", LoadZlt}, {"STM", LoadStm}, {"669", Load669},
    {"MTM", LoadMtm}, {"OKT", LoadOkt}, {"WOW", LoadWow}, {"DMF", LoadDmf},
};

TEST(InmodRobust, EveryMalformedFileUnderEveryLoaderIsRefusedOrPlays) {
  PP_REQUIRE_CORPUS(dir);
  const std::string folder = dir + "/modules-more/robust";
  const std::vector<std::string> files = pp::test::ListFiles(folder);
  ASSERT_GT(files.size(), 200u);
  int loaded = 0;
  for (const std::string& name : files) {
    const std::vector<uint8_t> whole = pp::test::ReadFileBytes(folder + "/" + name);
    for (const NamedLoader& l : kLoaders) {
      SCOPED_TRACE(name + " as " + l.name);
      std::vector<uint8_t> b(whole);  // its own buffer: exact bounds for the sanitizers
      Song s;
      std::string why;
      if (!l.load(b.data(), b.size(), &s, &why)) {
        EXPECT_EQ(s.format, Format::kNone) << "a refused file leaves no song";
        EXPECT_TRUE(s.patterns.empty() && s.samples.empty() && s.orders.empty());
        continue;
      }
      ++loaded;
      if (!SongIsConsistent(s)) {
        ADD_FAILURE() << "inconsistent song";
        continue;
      }
      Player p;
      ASSERT_TRUE(p.LoadSong(std::move(s)));
      EXPECT_GE(p.LengthMs(), 0);
      p.SetLoopCounters(0);
      p.Rewind();
      PlayFor(p, 3000);
      p.Rewind();
      p.Seek(p.LengthMs() / 2);
      PlayFor(p, 500);
    }
    // The dispatch as the plug-in uses it: refused with a reason, or played.
    Player p;
    if (!p.Load(whole.data(), whole.size())) {
      EXPECT_FALSE(p.LoadError().empty()) << name;
    }
  }
  EXPECT_GT(loaded, 0);
}

}  // namespace
}  // namespace inmod
