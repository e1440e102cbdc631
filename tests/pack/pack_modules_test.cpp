// The demo pack's modules as pack_modules writes them, checked on their own and played by
// openmpt123 (skipped when it is not installed).
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "app/Data.h"
#include "pack/modules/Composer.h"
#include "pack/modules/PackSongs.h"
#include "testsupport.h"

namespace {

using pp::test::ReadFileBytes;

std::string DataDir() { return pp::test::TempDir() + "data/"; }

// Runs the tool once for the whole program.
class PackModules : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    const char* bin = std::getenv("PP_BIN_DIR");
    std::string cmd = "rm -rf '" + DataDir() + "' && '" + std::string(bin ? bin : ".") +
                      "/bin/pack_modules' '" + DataDir() + "'";
    status_ = std::system(cmd.c_str());
  }
  static int status_;
};
int PackModules::status_ = -1;

// The compo folder's size limit in bytes ("32k" -> 32 KiB).
size_t CompoLimit(const std::string& path) {
  return static_cast<size_t>(std::atoi(path.c_str())) * 1024;
}

TEST_F(PackModules, WritesEveryModuleEntryAtItsListingPath) {
  ASSERT_EQ(status_, 0);
  std::vector<int> expected = {1, 2, 3, 4, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16};
  EXPECT_EQ(pack::ModuleEntries(), expected);
  std::set<std::vector<uint8_t>> distinct;
  for (int entry : expected) {
    const TPackListing& l = PackListing[entry - 1];
    std::string path = pack::PackModulePath(entry);
    SCOPED_TRACE(path);
    EXPECT_EQ(path.find('\\'), std::string::npos);
    bool ok = false;
    std::vector<uint8_t> bytes = ReadFileBytes(DataDir() + path, &ok);
    ASSERT_TRUE(ok);
    EXPECT_EQ(bytes, pack::PackModuleFile(entry));  // the same every time
    EXPECT_LE(bytes.size(), CompoLimit(path));
    distinct.insert(bytes);

    std::string title = l.Title;
    if (path.size() > 3 && path.compare(path.size() - 3, 3, ".xm") == 0) {
      ASSERT_GT(bytes.size(), 60u);
      EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 17), "Extended Module: ");
      std::string t(bytes.begin() + 17, bytes.begin() + 37);
      t = t.substr(0, t.find('\0'));
      EXPECT_EQ(title.compare(0, t.size(), t), 0) << t;
      EXPECT_GE(t.size(), 8u);
    } else if (path.size() > 4 && path.compare(path.size() - 4, 4, ".zlt") == 0) {
      // Magic and version, then the song chunk, whose title follows seven setting bytes.
      ASSERT_GT(bytes.size(), 20u);
      EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), std::string("ZLT\x01"));
      EXPECT_EQ(std::string(bytes.begin() + 4, bytes.begin() + 8), "SONG");
      ASSERT_GE(bytes.size(), 20u + bytes[19]);
      EXPECT_EQ(std::string(bytes.begin() + 20, bytes.begin() + 20 + bytes[19]), title);
    } else {
      ASSERT_GT(bytes.size(), 30u);
      EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 4), "IMPM");
      std::string t(bytes.begin() + 4, bytes.begin() + 30);
      EXPECT_EQ(t.substr(0, t.find('\0')), title);  // every IT title fits its field
    }

    pack::Module m = pack::Compose(*pack::PackSongPlan(entry), title);
    EXPECT_GE(m.Seconds(), 30.0);
    EXPECT_LE(m.Seconds(), 120.0);
  }
  EXPECT_EQ(distinct.size(), expected.size());
  // Entries that are not tracker modules of ours are left alone.
  for (int entry : {5, 6, 17, 18, 21}) EXPECT_TRUE(pack::PackModuleFile(entry).empty()) << entry;
}

// 16-bit PCM of a WAV file rendered by openmpt123, interleaved stereo.
std::vector<int16_t> WavSamples(const std::vector<uint8_t>& wav) {
  std::vector<int16_t> pcm;
  for (size_t at = 12; at + 8 <= wav.size();) {
    uint32_t size = wav[at + 4] | wav[at + 5] << 8 | wav[at + 6] << 16 | uint32_t(wav[at + 7]) << 24;
    if (std::string(wav.begin() + at, wav.begin() + at + 4) == "data") {
      size_t n = std::min<size_t>(size, wav.size() - at - 8) / 2;
      pcm.resize(n);
      std::memcpy(pcm.data(), &wav[at + 8], n * 2);
      break;
    }
    at += 8 + size + (size & 1);
  }
  return pcm;
}

TEST_F(PackModules, OpenMptPlaysEachForItsLengthWithoutSilence) {
  ASSERT_EQ(status_, 0);
  if (std::system("openmpt123 --version >/dev/null 2>&1") != 0)
    GTEST_SKIP() << "openmpt123 not installed; skipped";
  constexpr int kRate = 22050;
  for (int entry : pack::ModuleEntries()) {
    std::string file = DataDir() + pack::PackModulePath(entry);
    SCOPED_TRACE(file);
    // Our own .zlt is unknown to openmpt123; zlt_test plays it through our engine instead.
    if (file.compare(file.size() - 4, 4, ".zlt") == 0) continue;
    std::string wav = file + ".wav";
    std::remove(wav.c_str());
    std::string cmd = "openmpt123 --render --output-type wav --force --no-float --samplerate " +
                      std::to_string(kRate) + " -- '" + file + "' >/dev/null 2>&1";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    bool ok = false;
    std::vector<int16_t> pcm = WavSamples(ReadFileBytes(wav, &ok));
    ASSERT_TRUE(ok);
    std::remove(wav.c_str());

    double want = pack::Compose(*pack::PackSongPlan(entry), "").Seconds();
    double seconds = pcm.size() / 2.0 / kRate;
    EXPECT_NEAR(seconds, want, 0.5);
    // Sound in every second except the fade at the end.
    int quiet = 0;
    for (size_t s = 0; (s + 3) * kRate * 2 <= pcm.size(); ++s) {
      double sum = 0;
      for (size_t i = s * kRate * 2; i < (s + 1) * kRate * 2; ++i) sum += double(pcm[i]) * pcm[i];
      if (std::sqrt(sum / (kRate * 2)) < 500) ++quiet;
    }
    EXPECT_EQ(quiet, 0);
    int peak = 0;
    for (int16_t v : pcm) peak = std::max(peak, std::abs(int(v)));
    EXPECT_LT(peak, 32767);
  }
}

}  // namespace
