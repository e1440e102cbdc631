// A song as the plug-in plays it: the song a file name chooses, its title, the end of a song
// that falls silent, and the fade of a song that keeps sounding.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "plugins/in_nes/nsf_song.h"
#include "tools/in_nes/nsf_asm.h"

namespace {

using nes::NsfSong;
constexpr int kRate = NsfSong::kSampleRate;

// PLAY runs at 20 Hz and counts its calls; at call `on` a pulse tone starts, at call `off`
// every channel stops (0: never). Calls are 50 ms apart, the first at 50 ms.
std::vector<uint8_t> OnOffNsf(int on, int off, int songs = 1) {
  nesasm::Assembler a(0x8000);
  a.Label("init");
  a.Op("LDA", nesasm::kImm, 0x0F);
  a.Op("STA", nesasm::kAbs, 0x4015);
  a.Op("RTS");
  a.Label("play");
  a.Op("INC", nesasm::kZp, 0x10);
  if (on) {
    a.Op("LDA", nesasm::kZp, 0x10);
    a.Op("CMP", nesasm::kImm, unsigned(on));
    a.Branch("BNE", "not_on");
    nesasm::EmitPulseTone(a);
    a.Label("not_on");
  }
  if (off) {
    a.Op("LDA", nesasm::kZp, 0x10);
    a.Op("CMP", nesasm::kImm, unsigned(off));
    a.Branch("BNE", "not_off");
    a.Op("LDA", nesasm::kImm, 0x00);
    a.Op("STA", nesasm::kAbs, 0x4015);
    a.Label("not_off");
  }
  a.Op("RTS");
  std::vector<uint8_t> code = a.Finish();
  nesasm::NsfHeader h;
  h.songs = uint8_t(songs);
  h.init = a.Address("init");
  h.play = a.Address("play");
  h.ntsc_speed_us = 50000;
  h.title = "Game";
  return nesasm::BuildNsf(h, code);
}

// Plays the whole song in 576-sample blocks, as the plug-in does.
std::vector<int16_t> PlayAll(NsfSong& song) {
  std::vector<int16_t> all;
  int16_t block[576];
  for (int n; (n = song.Render(block, 576)) > 0;) all.insert(all.end(), block, block + n);
  return all;
}

double Rms(const std::vector<int16_t>& s, size_t from, size_t to) {
  double sum = 0;
  for (size_t i = from; i < to; ++i) sum += double(s[i]) * s[i];
  return std::sqrt(sum / double(to - from));
}

TEST(NsfSong, FileNameSuffixChoosesTheSong) {
  struct Case { const char* name; const char* path; int song; };
  const Case cases[] = {
      {"C:\\music\\smb3.nsf,12", "C:\\music\\smb3.nsf", 12},
      {"game.nsf,1", "game.nsf", 1},
      {"game.nsf,255", "game.nsf", 255},
      {"game.nsf", "game.nsf", 0},
      {"a,b.nsf", "a,b.nsf", 0},
      {"game.nsf,", "game.nsf,", 0},
      {"game.nsf,0", "game.nsf,0", 0},
      {"game.nsf,2x", "game.nsf,2x", 0},
      {"game.nsf,1000", "game.nsf,1000", 0},
      {",3", ",3", 0},
  };
  for (const Case& c : cases) {
    nes::SongChoice got = nes::ParseSongChoice(c.name);
    EXPECT_EQ(got.path, c.path) << c.name;
    EXPECT_EQ(got.song, c.song) << c.name;
  }
}

TEST(NsfSong, TitleNamesTheSongOfSeveral) {
  EXPECT_EQ(nes::SongTitle("Castlevania", 3, 54), "Castlevania \x96 song 3/54");
  EXPECT_EQ(nes::SongTitle("Jingle", 1, 1), "Jingle");
}

TEST(NsfSong, StartsTheChosenSongOrRefusesIt) {
  std::vector<uint8_t> bytes = OnOffNsf(1, 0, 5);
  bytes[7] = 4;  // header's starting song
  NsfSong song;
  ASSERT_TRUE(song.Load(bytes.data(), bytes.size()));
  EXPECT_EQ(song.Song(), 4);
  EXPECT_TRUE(song.Start(2));
  EXPECT_EQ(song.Song(), 2);
  EXPECT_TRUE(song.Start(0));
  EXPECT_EQ(song.Song(), 4);
  EXPECT_TRUE(song.Start(5));
  EXPECT_FALSE(song.Start(6));
  EXPECT_FALSE(song.Start(-1));
  EXPECT_EQ(song.Song(), 5);
}

// A song that falls silent ends once the silence has lasted the minimum; the length it
// reports is where it ended, and exactly what was played.
TEST(NsfSong, SilenceEndsTheSong) {
  struct Case { const char* name; int on, off; int music_end_ms; };
  const Case cases[] = {
      {"tone from 0.05 s to 10 s", 1, 200, 10000},
      // A pause before the first note is not an end, though longer than the minimum.
      {"tone from 8 s to 12 s", 160, 240, 12000},
      // A song that never sounds ends after the longer wait for a first sound.
      {"never sounds", 0, 0, NsfSong::kFirstSoundMaxMs - NsfSong::kSilenceMinMs},
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> bytes = OnOffNsf(c.on, c.off);
    NsfSong song;
    ASSERT_TRUE(song.Load(bytes.data(), bytes.size()));
    EXPECT_EQ(song.LengthMs(), NsfSong::kDefaultLengthMs) << c.name;
    std::vector<int16_t> s = PlayAll(song);
    ASSERT_TRUE(song.Ended()) << c.name;
    int end_ms = song.LengthMs();
    EXPECT_GE(end_ms, c.music_end_ms + NsfSong::kSilenceMinMs) << c.name;
    EXPECT_LE(end_ms, c.music_end_ms + NsfSong::kSilenceMinMs + 2000) << c.name;
    EXPECT_EQ(int64_t(s.size()), song.Position()) << c.name;
    EXPECT_NEAR(double(s.size()) * 1000 / kRate, end_ms, 1.0) << c.name;
    if (c.on) {
      const size_t end = size_t(c.music_end_ms) * kRate / 1000;
      EXPECT_GT(Rms(s, end - kRate, end), 1000.0) << c.name;
    }
    EXPECT_EQ(song.Render(s.data(), 576), 0) << c.name;
  }
}

// A song that keeps sounding plays unchanged until the fade, fades out smoothly and ends at
// exactly the default length.
TEST(NsfSong, LoopingSongFadesOutAtTheDefaultLength) {
  std::vector<uint8_t> bytes = OnOffNsf(1, 0);
  NsfSong song;
  ASSERT_TRUE(song.Load(bytes.data(), bytes.size()));
  std::vector<int16_t> s = PlayAll(song);
  ASSERT_TRUE(song.Ended());
  EXPECT_EQ(song.LengthMs(), NsfSong::kDefaultLengthMs);
  ASSERT_EQ(s.size(), size_t(NsfSong::kDefaultLengthMs) * kRate / 1000);

  nes::NsfPlayer ref;
  ASSERT_TRUE(ref.Load(bytes.data(), bytes.size()));
  std::vector<int16_t> r(s.size());
  ref.Render(r.data(), int(r.size()));
  const size_t fade = size_t(NsfSong::kDefaultLengthMs - NsfSong::kFadeMs) * kRate / 1000;
  EXPECT_TRUE(std::equal(r.begin(), r.begin() + fade, s.begin()));
  // Second by second the level falls against the unfaded song, and reaches silence.
  double last = 1.0;
  for (size_t at = fade; at + kRate <= s.size(); at += kRate) {
    double ratio = Rms(s, at, at + kRate) / Rms(r, at, at + kRate);
    EXPECT_LT(ratio, last) << "at " << at / kRate << " s";
    EXPECT_GT(ratio, 0.0) << "at " << at / kRate << " s";
    last = ratio;
  }
  EXPECT_LT(last, 0.05);
  EXPECT_LT(Rms(s, s.size() - kRate / 20, s.size()), 5.0);
}

// Seeking watches for the end too, and a step back starts the song over.
TEST(NsfSong, SeekFindsTheEndOnTheWay) {
  std::vector<uint8_t> bytes = OnOffNsf(1, 200);
  NsfSong song;
  ASSERT_TRUE(song.Load(bytes.data(), bytes.size()));
  song.Seek(12000);
  EXPECT_FALSE(song.Ended());
  EXPECT_EQ(song.Position(), 12 * kRate);
  song.Seek(40000);
  EXPECT_TRUE(song.Ended());
  EXPECT_LT(song.LengthMs(), 17000);
  song.Seek(5000);
  EXPECT_FALSE(song.Ended());
  EXPECT_EQ(song.LengthMs(), NsfSong::kDefaultLengthMs);
  std::vector<int16_t> s(kRate);
  EXPECT_EQ(song.Render(s.data(), kRate), kRate);
  EXPECT_GT(Rms(s, 0, s.size()), 1000.0);
}

}  // namespace
