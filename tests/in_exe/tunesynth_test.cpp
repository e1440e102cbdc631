// The executable tunes' synthesizer and songs, rendered natively.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "app/Data.h"
#include "tunesynth.h"

namespace {

struct Rendering {
  std::vector<int16_t> pcm;  // interleaved stereo
  uint32_t frames = 0;
};

Rendering Render(const TuneSong& song) {
  auto player = std::make_unique<TunePlayer>();
  tune_start(player.get(), &song);
  Rendering r;
  r.pcm.resize(static_cast<size_t>(tune_total_frames(&song)) * 2 + 8192);
  uint32_t n;
  // Odd block sizes, so steps fall inside blocks as they do in the programs.
  while ((n = tune_render(player.get(), r.pcm.data() + 2 * r.frames, 1237)) > 0) r.frames += n;
  r.pcm.resize(static_cast<size_t>(r.frames) * 2);
  return r;
}

double Rms(const Rendering& r, uint32_t from, uint32_t count, int channel) {
  double sum = 0;
  for (uint32_t i = from; i < from + count; ++i) {
    double v = r.pcm[2 * i + channel];
    sum += v * v;
  }
  return std::sqrt(sum / count);
}

struct TuneCase {
  const TuneSong* song;
  int entry;           // in the pack's listing
  double max_seconds;  // the catalogue ends the entry there
};
const TuneCase kTunes[] = {{&kTuneFirebird, 5, 215}, {&kTuneLantern, 6, 160}};

TEST(Tunes, MatchTheirEntriesInThePackListing) {
  for (const TuneCase& t : kTunes) {
    const TPackListing& l = PackListing[t.entry - 1];
    std::string path = l.FileName;
    EXPECT_EQ(path.substr(path.rfind('\\') + 1), t.song->file_name);
    EXPECT_EQ(std::string(l.Title), t.song->title);
    EXPECT_EQ(std::string(l.Author), t.song->author);
    char why[64] = "";
    EXPECT_EQ(tune_check(t.song, why), 0) << t.song->title << ": " << why;
  }
}

TEST(Tunes, RenderAWholeSongWithinTheCataloguesTimeAndNeverFallSilent) {
  for (const TuneCase& t : kTunes) {
    SCOPED_TRACE(t.song->title);
    Rendering r = Render(*t.song);
    ASSERT_EQ(r.frames, tune_total_frames(t.song));
    double seconds = r.frames / double(TUNE_RATE);
    EXPECT_GT(seconds, 45.0);
    EXPECT_LT(seconds, t.max_seconds);

    // Sound in every second but the fade-out; never pinned at full scale.
    const uint32_t second = TUNE_RATE;
    for (uint32_t s = 0; s + 2 < r.frames / second; ++s) {
      EXPECT_GT(Rms(r, s * second, second, 0), 300.0) << "second " << s;
      EXPECT_GT(Rms(r, s * second, second, 1), 300.0) << "second " << s;
    }
    int peak = 0;
    for (int16_t v : r.pcm) peak = std::max(peak, std::abs(int(v)));
    EXPECT_LT(peak, 32767);
    EXPECT_GT(peak, 8000);
    // The very end has faded to nothing.
    EXPECT_LT(Rms(r, r.frames - 441, 441, 0), 100.0);
    // A stereo mix, not one channel copied.
    double side = 0;
    for (uint32_t i = 20 * second; i < 30 * second; ++i) {
      double d = double(r.pcm[2 * i]) - r.pcm[2 * i + 1];
      side += d * d;
    }
    EXPECT_GT(std::sqrt(side / (10 * second)), 300.0);
  }
}

TEST(Tunes, CheckRejectsMalformedPatterns) {
  static const char* const kGoodMelody[] = {
      "A-4 ... ... ... ... ... ... ... ... ... ... ... ... ... ... ... "
      "... ... ... ... ... ... ... ... ... ... ... ... ... ... ... ---"};
  static const char* const kShortMelody[] = {"A-4 ... ---"};
  static const char* const kBadNote[] = {
      "H-4 ... ... ... ... ... ... ... ... ... ... ... ... ... ... ... "
      "... ... ... ... ... ... ... ... ... ... ... ... ... ... ... ---"};
  static const char* const kGoodBass[] = {"R...5...R...5...R...5...R...5..."};
  static const char* const kBadBass[] = {"R...9...R...5...R...5...R...5..."};
  static const char* const kGoodDrums[] = {"k...s...k...s...k...s...k...s..."};
  static const char* const kBadDrums[] = {"k...s...k...s...k...s...k...s.."};
  static const char* const kGoodChords[] = {"Am F C G7"};
  static const char* const kBadChord[] = {"Am F Cx G"};
  static const char* const kFiveChords[] = {"Am F C G E"};
  static const TuneSection kGoodSection[] = {{0, 0, 0, 0, 1}};
  static const TuneSection kBadIndex[] = {{1, 0, 0, 0, 1}};
  static const TuneSection kBassWithoutChords[] = {{0, 0, 0, TUNE_NONE, 0}};

  TuneSong good = {"t", "a", "c", "t.exe", 120, 0, 0.2f, 0,
                   kGoodMelody, 1, kGoodBass, 1, kGoodDrums, 1, kGoodChords, 1, kGoodSection, 1};
  EXPECT_EQ(tune_check(&good, nullptr), 0);

  struct Bad { const char* what; TuneSong song; };
  std::vector<Bad> bad;
  auto with = [&](const char* what, auto change) {
    TuneSong s = good;
    change(s);
    bad.push_back({what, s});
  };
  with("short melody", [&](TuneSong& s) { s.melodies = kShortMelody; });
  with("bad note", [&](TuneSong& s) { s.melodies = kBadNote; });
  with("bad bass", [&](TuneSong& s) { s.basses = kBadBass; });
  with("short drums", [&](TuneSong& s) { s.drums = kBadDrums; });
  with("bad chord", [&](TuneSong& s) { s.chords = kBadChord; });
  with("five chords", [&](TuneSong& s) { s.chords = kFiveChords; });
  with("pattern index", [&](TuneSong& s) { s.sections = kBadIndex; });
  with("bass without chords", [&](TuneSong& s) { s.sections = kBassWithoutChords; });
  with("tempo", [&](TuneSong& s) { s.bpm = 0; });
  for (const Bad& b : bad) {
    char why[64] = "";
    EXPECT_NE(tune_check(&b.song, why), 0) << b.what;
    EXPECT_NE(why[0], '\0') << b.what;
  }
}

}  // namespace
