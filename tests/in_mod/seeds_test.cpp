// The fuzz seeds: every committed seed is what the module-writer library writes for it today
// (regenerate with `inmod_seeds tests/in_mod/seeds` after a writer change), and each is a
// module the engine reads without complaint and plays.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "plugins/in_mod/engine/loader.h"
#include "plugins/in_mod/engine/player.h"
#include "seed_modules.h"
#include "testsupport.h"

namespace inmod {
namespace {

TEST(InmodSeeds, CommittedSeedsAreTheWritersOutput) {
  for (const test::SeedFile& seed : test::SeedModules()) {
    bool ok = false;
    std::vector<uint8_t> committed =
        pp::test::ReadFileBytes(std::string(INMOD_SEED_DIR "/") + seed.path, &ok);
    ASSERT_TRUE(ok) << seed.path << " is missing";
    EXPECT_TRUE(committed == seed.bytes) << seed.path << " differs from the writer's output";
  }
}

// The format a seed's folder names, as the loaders report it.
Format FolderFormat(const std::string& path) {
  const std::string folder = path.substr(0, path.find('/'));
  const std::pair<const char*, Format> kFolders[] = {
      {"xm", Format::kXm},   {"it", Format::kIt},   {"mod", Format::kMod}, {"s3m", Format::kS3m},
      {"stm", Format::kStm}, {"mtm", Format::kMtm}, {"669", Format::k669}, {"imf", Format::kImf},
      {"okt", Format::kOkt}, {"wow", Format::kWow}, {"dmf", Format::kDmf}};
  for (const auto& [name, format] : kFolders)
    if (folder == name) return format;
  return Format::kNone;
}

TEST(InmodSeeds, EverySeedLoadsAsItsFormatAndSounds) {
  for (const test::SeedFile& seed : test::SeedModules()) {
    SCOPED_TRACE(seed.path);
    Song song;
    std::string why;
    ASSERT_TRUE(LoadModule(seed.bytes.data(), seed.bytes.size(), &song, &why)) << why;
    EXPECT_TRUE(why.empty()) << why;
    // The first four formats are their own model; the others name the file's format apart.
    EXPECT_EQ(song.file_format == Format::kNone ? song.format : song.file_format,
              FolderFormat(seed.path));
    EXPECT_FALSE(song.samples.empty());
    Player p;
    ASSERT_TRUE(p.Load(seed.bytes.data(), seed.bytes.size()));
    EXPECT_GT(p.LengthMs(), 0);
    p.SetLoopCounters(0);
    p.Rewind();
    int16_t block[kBlockFrames * 2];
    int peak = 0;
    for (int i = 0; i < 40 && !p.SongEnded(); ++i) {
      p.RenderBlock(block);
      for (int16_t v : block) peak = std::max(peak, std::abs(static_cast<int>(v)));
    }
    EXPECT_GT(peak, 500);
  }
}

}  // namespace
}  // namespace inmod
