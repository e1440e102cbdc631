// Every song of the corpus's multi-song files, chosen as the plug-in chooses them, beside the
// same song on Debian's libgme: the two renders must be the same music. The players' filters
// and levels differ, so each render is reduced to a level and a rough pitch (zero crossings
// with hysteresis) per 10 ms window over its first 2 s, and compared by correlation against
// every libgme song of the file.
#include <gme/gme.h>
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "plugins/in_nes/nsf_song.h"
#include "testsupport.h"

namespace {

constexpr int kRate = 44100;
constexpr int kWindow = 441;
constexpr int kWindows = 2 * kRate / kWindow;

// Per window: the RMS level, then the zero-crossing count (0 for near-silent windows).
std::vector<double> Features(const std::vector<int16_t>& s, int stride) {
  std::vector<double> f(2 * kWindows);
  for (int w = 0; w < kWindows; ++w) {
    const int16_t* p = s.data() + size_t(w) * kWindow * stride;
    double sum = 0;
    for (int i = 0; i < kWindow; ++i) sum += double(p[i * stride]) * p[i * stride];
    const double rms = std::sqrt(sum / kWindow), band = rms / 2;
    int sign = 0, crossings = 0;
    for (int i = 0; i < kWindow; ++i) {
      double v = p[i * stride];
      int now = v > band ? 1 : v < -band ? -1 : sign;
      crossings += sign && now != sign;
      sign = now;
    }
    f[w] = rms;
    f[kWindows + w] = rms > 20 ? crossings : 0;
  }
  return f;
}

double Correlation(const double* a, const double* b, int n) {
  double ma = 0, mb = 0;
  for (int i = 0; i < n; ++i) ma += a[i], mb += b[i];
  ma /= n, mb /= n;
  double ab = 0, aa = 0, bb = 0;
  for (int i = 0; i < n; ++i) {
    ab += (a[i] - ma) * (b[i] - mb);
    aa += (a[i] - ma) * (a[i] - ma);
    bb += (b[i] - mb) * (b[i] - mb);
  }
  return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0.0;
}

// Mean of the level and pitch correlations.
double Likeness(const std::vector<double>& a, const std::vector<double>& b) {
  return (Correlation(a.data(), b.data(), kWindows) +
          Correlation(a.data() + kWindows, b.data() + kWindows, kWindows)) / 2;
}

TEST(InNesBesideLibgme, EverySongIsTheSameMusic) {
  PP_REQUIRE_CORPUS(corpus);
  for (const char* name : {"pently.nsf", "dnsf2_enginetest3.nsf"}) {
    std::string path = corpus + "nsf/" + name;
    bool ok = false;
    std::vector<uint8_t> bytes = pp::test::ReadFileBytes(path, &ok);
    ASSERT_TRUE(ok) << path;
    nes::NsfSong song;
    ASSERT_TRUE(song.Load(bytes.data(), bytes.size()));
    const int count = song.File().song_count;
    ASSERT_GT(count, 1) << name;

    std::vector<std::vector<double>> ours, theirs;
    std::vector<bool> sounds;
    for (int n = 1; n <= count; ++n) {
      // The plug-in's song choice: "file,N".
      nes::SongChoice choice = nes::ParseSongChoice(path + "," + std::to_string(n));
      ASSERT_EQ(choice.path, path);
      ASSERT_TRUE(song.Start(choice.song));
      std::vector<int16_t> s(2 * kRate, 0);
      for (int at = 0, got; at < int(s.size()) && (got = song.Render(s.data() + at, int(s.size()) - at)) > 0;)
        at += got;
      ours.push_back(Features(s, 1));

      Music_Emu* emu = nullptr;
      ASSERT_EQ(gme_open_data(bytes.data(), long(bytes.size()), &emu, kRate), nullptr);
      gme_ignore_silence(emu, 1);
      ASSERT_EQ(gme_start_track(emu, n - 1), nullptr);
      std::vector<int16_t> g(4 * kRate);
      ASSERT_EQ(gme_play(emu, int(g.size()), g.data()), nullptr);
      gme_delete(emu);
      theirs.push_back(Features(g, 2));
      double peak = 0;
      for (int w = 0; w < kWindows; ++w) peak = std::max(peak, theirs.back()[w]);
      sounds.push_back(peak > 100);
    }
    int compared = 0;
    for (int n = 0; n < count; ++n) {
      if (!sounds[n]) continue;  // a silent song (dnsf2's first) matches anything
      ++compared;
      double self = Likeness(ours[n], theirs[n]), best_other = -1;
      for (int m = 0; m < count; ++m)
        if (m != n) best_other = std::max(best_other, Likeness(ours[n], theirs[m]));
      EXPECT_GT(self, 0.55) << name << " song " << n + 1;
      // Sound effects of one set can be near twins; no other song may match clearly better.
      EXPECT_GT(self, best_other - 0.02) << name << " song " << n + 1;
    }
    EXPECT_GE(compared, count - 1) << name;
  }
}

}  // namespace
