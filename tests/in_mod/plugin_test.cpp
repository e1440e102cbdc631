// in_mod.dll black-box through In_Module, bound by the test host with a capturing output.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>

#include "plughost.h"
#include "testmod.h"
#include "testsupport.h"

namespace {

using inmod::test::MakeXm;
using inmod::test::XmDesc;

std::string DllPath() {
  char exe[MAX_PATH];
  GetModuleFileNameA(nullptr, exe, MAX_PATH);
  std::string p = exe;
  return p.substr(0, p.find_last_of("\\/") + 1) + "in_mod.dll";
}

// A song of `rows` rows at speed 6, 125 bpm (120 ms a row), one looping note.
std::string WriteSong(const std::string& name, int rows, const std::string& title) {
  XmDesc x;
  x.rows = rows;
  x.title = title;
  x.notes = {{0, 0, 0, 49, 1}};
  std::string path = pp::test::TempDir() + name;
  EXPECT_TRUE(pp::test::WriteFileBytes(path, MakeXm(x)));
  return path;
}

class InMod : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host_.Load(DllPath())) << DllPath();
    mod_ = host_.Module();
  }
  void TearDown() override {
    if (mod_) mod_->Stop();
    host_.Unload();
  }
  // Waits (pumping messages) until `pred` holds or `ms` passed.
  template <class F>
  bool WaitFor(F pred, int ms) {
    for (int t = 0; t < ms; t += 10) {
      if (pred()) return true;
      host_.Pump(10);
    }
    return pred();
  }
  pp::test::PlugHost host_;
  In_Module* mod_ = nullptr;
};

TEST_F(InMod, RecordCarriesDescriptionAndTwelveExtensionPairsInOrder) {
  EXPECT_EQ(mod_->version, 0x100);
  EXPECT_STREQ(mod_->description, "MOD Player Plugin based on ZelmTracker Technologies");
  EXPECT_EQ(mod_->is_seekable, 1);
  EXPECT_EQ(mod_->UsesOutputPlug, 1);
  EXPECT_EQ(mod_->EQSet, nullptr);
  const char* want[] = {"MOD", "Amiga ProTracker module (*.mod)", "S3M", "ScreamTracker 3 module (*.s3m)",
                        "XM", "FastTracker 2 module (*.xm)", "IT", "ImpulseTracker module (*.it)",
                        "IMF", "IMAGO Orpheus module (*.imf)", "ZLT", "ZelmTracker module (*.zlt)",
                        "STM", "ScreamTracker 1.xx module (*.stm)", "669", "669 Composer module (*.669)",
                        "MTM", "MultiTracker module (*.mtm)", "OKT", "Oktalyzer module (*.okt)",
                        "WOW", "Mod's Gave/Grave Composer module (*.wow)", "DMF", "X-Tracker (*.dmf)"};
  const char* p = mod_->FileExtensions;
  for (const char* w : want) {
    ASSERT_STREQ(p, w);
    p += std::strlen(p) + 1;
  }
  EXPECT_EQ(*p, '\0');
}

// "loopon" then "loopoff" leaves looping off (both answer 0, as does any file name), so a short
// song ends with one end-of-file notice after the output drained.
TEST_F(InMod, LoopOnThenOffEndsTheSongWithOneNotice) {
  std::string song = WriteSong("short.xm", 4, "short one");
  EXPECT_EQ(mod_->IsOurFile("loopon"), 0);
  EXPECT_EQ(mod_->IsOurFile("loopoff"), 0);
  EXPECT_EQ(mod_->IsOurFile(song.c_str()), 0);
  host_.SetDrainPolls(5);
  ASSERT_EQ(mod_->Play(song.c_str()), 0);
  EXPECT_EQ(host_.OpenFormat().rate, 44100);
  EXPECT_EQ(host_.OpenFormat().channels, 2);
  EXPECT_EQ(host_.OpenFormat().bits, 16);
  EXPECT_EQ(host_.SaVsaInitCount(), 1);
  EXPECT_EQ(host_.VsaSetInfoRate(), 44100);
  EXPECT_EQ(host_.LastVolume(), -666);
  ASSERT_TRUE(host_.WaitEndOfFile(10000)) << host_.WrittenMs() << " ms written, "
                                         << host_.IsPlayingPollsAfterLastWrite() << " polls";
  host_.Pump(200);
  EXPECT_EQ(host_.EndOfFileCount(), 1);
  EXPECT_GE(host_.IsPlayingPollsAfterLastWrite(), 5);
  // The song is 480 ms: everything written is that plus at most one block.
  EXPECT_NEAR(host_.WrittenMs(), 480, 14);
  for (int s : host_.WriteSizes()) EXPECT_EQ(s, 2304);
  EXPECT_GT(host_.SaAddCount(), 0);
  EXPECT_EQ(host_.SaAddCount(), host_.VsaAddCount());
}

// A song shorter than a second reports 1000 ms through GetFileInfo and GetLength; the title
// comes from the module.
TEST_F(InMod, ShortSongReportsOneSecondAndItsTitle) {
  std::string song = WriteSong("tiny.xm", 2, "tiny title");
  std::string title(winamp::kTitleBufferSize, 'x');
  int len = -1;
  mod_->GetFileInfo(song.c_str(), &title[0], &len);
  EXPECT_STREQ(title.c_str(), "tiny title");
  EXPECT_EQ(len, 1000);
  ASSERT_EQ(mod_->Play(song.c_str()), 0);
  EXPECT_EQ(mod_->GetLength(), 1000);
  len = -1;
  mod_->GetFileInfo(nullptr, &title[0], &len);  // the file of the last Play
  EXPECT_EQ(len, 1000);
  // A file that is not a module: no title, at least 1000 ms, no crash.
  std::string junk = pp::test::TempDir() + "junk.xm";
  ASSERT_TRUE(pp::test::WriteFileBytes(junk, std::vector<uint8_t>(100, 7)));
  mod_->GetFileInfo(junk.c_str(), &title[0], &len);
  EXPECT_STREQ(title.c_str(), "");
  EXPECT_EQ(len, 1000);
}

// A file no loader can play fails Play: nothing is opened, written or started, and the host
// learns of it (non-zero), for a missing file as for bytes of no format.
TEST_F(InMod, FileThatCannotBeLoadedFailsPlay) {
  std::string junk = pp::test::TempDir() + "not_a_module.mod";
  ASSERT_TRUE(pp::test::WriteFileBytes(junk, std::vector<uint8_t>(3000, 0xEE)));
  const std::string missing = pp::test::TempDir() + "no_such_file.xm";
  for (const std::string& f : {junk, missing}) {
    EXPECT_NE(mod_->Play(f.c_str()), 0) << f;
    EXPECT_EQ(host_.OpenCount(), 0) << f;
    EXPECT_EQ(host_.SetInfoCount(), 0) << f;
    host_.Pump(50);
    EXPECT_TRUE(host_.Pcm().empty()) << f;
    EXPECT_EQ(host_.EndOfFileCount(), 0) << f;
    mod_->Stop();
  }
  // A good file plays afterwards as usual.
  std::string song = WriteSong("after_junk.xm", 4, "after");
  EXPECT_EQ(mod_->Play(song.c_str()), 0);
  EXPECT_EQ(host_.OpenCount(), 1);
}

// A ZelmTracker module (the small fuzz seed our .zlt writer made) gives its title.
TEST_F(InMod, ZltFileGivesItsTitle) {
  std::string here = __FILE__;
  bool ok = false;
  std::vector<uint8_t> bytes =
      pp::test::ReadFileBytes(here.substr(0, here.find_last_of("\\/") + 1) + "seeds/zlt/rich.zlt", &ok);
  ASSERT_TRUE(ok);
  std::string song = pp::test::TempDir() + "gear.zlt";
  ASSERT_TRUE(pp::test::WriteFileBytes(song, bytes));
  std::string title(256, 'x');
  int len = -1;
  mod_->GetFileInfo(song.c_str(), &title[0], &len);
  EXPECT_STREQ(title.c_str(), "Gear Train");
  EXPECT_GT(len, 1000);
}

// With the loop switch on no end-of-file notice ever comes, however far the song is played;
// switching it off lets the song end at its next pass through the end.
TEST_F(InMod, LoopingSongNeverEndsUntilSwitchedOff) {
  std::string song = WriteSong("loop.xm", 4, "loop");
  mod_->IsOurFile("loopon");
  host_.SetDrainPolls(2);
  ASSERT_EQ(mod_->Play(song.c_str()), 0);
  ASSERT_TRUE(WaitFor([&] { return host_.WrittenMs() > 5000; }, 20000));
  host_.Pump(100);
  EXPECT_EQ(host_.EndOfFileCount(), 0);
  mod_->IsOurFile("loopoff");
  ASSERT_TRUE(host_.WaitEndOfFile(10000));
  EXPECT_EQ(host_.EndOfFileCount(), 1);
}

// SetOutputTime after the song ended (decode thread waiting for the output to drain) resumes
// rendering from the reached position: a flush to that time, then new blocks, then the end.
TEST_F(InMod, SeekAfterTheEndResumesFromTheReachedPosition) {
  std::string song = WriteSong("seek.xm", 16, "seek");  // 1920 ms
  host_.SetDrainPolls(1 << 30);                          // keep it draining
  ASSERT_EQ(mod_->Play(song.c_str()), 0);
  ASSERT_TRUE(WaitFor([&] { return host_.WrittenMs() >= 1920; }, 10000));
  host_.Pump(100);
  int written_at_end = host_.WrittenMs();
  EXPECT_LE(written_at_end, 1920 + 13);
  EXPECT_EQ(host_.EndOfFileCount(), 0);
  int flushes = host_.FlushCount();
  mod_->SetOutputTime(1000);
  ASSERT_TRUE(WaitFor([&] { return host_.FlushCount() > flushes; }, 5000));
  EXPECT_LE(host_.LastFlushMs(), 1000);
  EXPECT_GT(host_.LastFlushMs(), 1000 - 21);
  ASSERT_TRUE(WaitFor([&] { return host_.WrittenMs() >= 1920; }, 10000));
  // About 920 ms were rendered again after the flush.
  EXPECT_NEAR(host_.WrittenMs(), 1920, 30);
  host_.SetDrainPolls(1);
  ASSERT_TRUE(host_.WaitEndOfFile(10000));
}

// A second Play without Stop replaces the first stream instead of starting a second decode
// thread on the same player: one end-of-file notice, the output closed once in between.
TEST_F(InMod, PlayAgainWithoutStopReplacesTheStream) {
  std::string song = WriteSong("again.xm", 4, "again");
  host_.SetDrainPolls(3);
  ASSERT_EQ(mod_->Play(song.c_str()), 0);
  ASSERT_EQ(mod_->Play(song.c_str()), 0);
  EXPECT_EQ(host_.OpenCount(), 2);
  EXPECT_EQ(host_.CloseCount(), 1);
  ASSERT_TRUE(host_.WaitEndOfFile(10000));
  host_.Pump(300);
  EXPECT_EQ(host_.EndOfFileCount(), 1);
}

TEST_F(InMod, PauseAndOutputTime) {
  std::string song = WriteSong("pause.xm", 16, "pause");
  host_.SetRealTime(true);
  ASSERT_EQ(mod_->Play(song.c_str()), 0);
  mod_->Pause();
  EXPECT_EQ(mod_->IsPaused(), 1);
  mod_->UnPause();
  EXPECT_EQ(mod_->IsPaused(), 0);
  host_.Pump(300);
  int t = mod_->GetOutputTime();
  EXPECT_GT(t, 100);
  EXPECT_LT(t, 1000);
  mod_->Stop();
  EXPECT_GE(host_.CloseCount(), 1);
}

}  // namespace
