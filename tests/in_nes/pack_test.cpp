// The demo pack's NES entries written by pack_in_nes: at their catalogue paths, titled from the
// listing, and real chip music for at least the catalogue length on our player and on libgme
// (pulse lead, triangle bass and noise drums all sounding).
#include <gme/gme.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/Data.h"
#include "plugins/in_nes/nsf_player.h"
#include "testsupport.h"

namespace {

std::string WritePack() {
  std::string data = pp::test::TempDir() + "data";
  std::string cmd = pp::test::BinPath("pack_in_nes") + " " + data + " > /dev/null";
  EXPECT_EQ(std::system(cmd.c_str()), 0);
  return data;
}

std::string PathOf(const std::string& data, const TPackListing& l) {
  std::string rel = l.FileName;
  for (char& c : rel)
    if (c == '\\') c = '/';
  return data + "/" + rel;
}

double Rms(const int16_t* s, size_t n, size_t stride) {
  double sum = 0;
  for (size_t i = 0; i < n; ++i) sum += double(s[i * stride]) * s[i * stride];
  return std::sqrt(sum / double(n));
}

class PackNsf : public testing::TestWithParam<int> {
 protected:
  static void SetUpTestSuite() { data_ = WritePack(); }
  const TPackListing& Listing() {
    for (const TPackListing& l : PackListing)
      if (l.Entry == GetParam()) return l;
    ADD_FAILURE() << "entry missing";
    return PackListing[0];
  }
  static std::string data_;
};
std::string PackNsf::data_;

TEST_P(PackNsf, PlaysOnOurPlayerForTheWholeLength) {
  const TPackListing& l = Listing();
  bool ok = false;
  std::vector<uint8_t> bytes = pp::test::ReadFileBytes(PathOf(data_, l), &ok);
  ASSERT_TRUE(ok) << l.FileName;
  nes::NsfPlayer p;
  ASSERT_TRUE(p.Load(bytes.data(), bytes.size()));
  EXPECT_EQ(p.File().title, l.Title);
  EXPECT_EQ(p.File().artist, l.Author);
  EXPECT_EQ(p.File().song_count, 1);

  // Every 5 s window sounds; each voice is heard somewhere.
  const int window = 5 * 44100;
  std::vector<int16_t> s(window);
  bool pulse = false, triangle_moves = false, noise = false;
  int last_tri = -1;
  for (int t = 0; t < l.Length / 1000; t += 5) {
    for (int part = 0; part < window; part += 441) {
      p.Render(s.data() + part, 441);
      pulse |= p.Apu().ChannelOutput(0) > 0;
      noise |= p.Apu().ChannelOutput(3) > 0;
      int tri = p.Apu().ChannelOutput(2);
      triangle_moves |= last_tri >= 0 && tri != last_tri;
      last_tri = tri;
    }
    EXPECT_GT(Rms(s.data(), window, 1), 500.0) << l.FileName << " at " << t << " s";
  }
  EXPECT_TRUE(pulse);
  EXPECT_TRUE(triangle_moves);
  EXPECT_TRUE(noise);
}

TEST_P(PackNsf, PlaysOnLibgme) {
  const TPackListing& l = Listing();
  Music_Emu* emu = nullptr;
  ASSERT_EQ(gme_open_file(PathOf(data_, l).c_str(), &emu, 44100), nullptr);
  gme_info_t* info = nullptr;
  ASSERT_EQ(gme_track_info(emu, &info, 0), nullptr);
  EXPECT_STREQ(info->game, l.Title);  // libgme reports the NSF title as the game
  EXPECT_STREQ(info->author, l.Author);
  gme_free_info(info);
  ASSERT_EQ(gme_start_track(emu, 0), nullptr);
  gme_ignore_silence(emu, 1);
  const int window = 5 * 44100;
  std::vector<int16_t> s(window * 2);
  for (int t = 0; t < l.Length / 1000; t += 5) {
    ASSERT_EQ(gme_play(emu, window * 2, s.data()), nullptr);
    EXPECT_GT(Rms(s.data(), window, 2), 500.0) << l.FileName << " at " << t << " s";
  }
  EXPECT_FALSE(gme_track_ended(emu));
  gme_delete(emu);
}

INSTANTIATE_TEST_SUITE_P(Entries, PackNsf, testing::Values(21, 22, 23));

}  // namespace
