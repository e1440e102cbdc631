// in_z0rba.dll as the player sees it: bound through In_Module by the test host, writing into a
// capturing output module.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "plugins/in_z0rba/Track.h"
#include "tests/support/plughost.h"
#include "tests/support/testsupport.h"
#include "tools/in_z0rba/ModuleWriter.h"

namespace {

using pp::test::PlugHost;
using z0rba::MakeCell;
using z0rba::TSong;

std::string DllPath() {
  char buf[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, buf, MAX_PATH);
  std::string s(buf, n);
  return s.substr(0, s.find_last_of("\\/") + 1) + "in_z0rba.dll";
}

std::string WriteSong(const std::string& name, const TSong& song) {
  std::string path = pp::test::TempDir() + name;
  EXPECT_TRUE(z0rba::WriteModuleFile(path, song));
  return path;
}

// Four rows at speed 1, then the end entry: a song of a few blocks.
TSong ShortSong() {
  TSong s;
  s.orders = {0, 0xFF};
  s.At(0, 0, 0) = MakeCell(46, 255, z0rba::kCmdSpeed, 0);
  s.At(0, 0, 1) = MakeCell(58);
  s.At(0, 3, 2) = MakeCell(0, 255, z0rba::kCmdPatternBreak, 0);  // break: on to the end entry
  s.title = "Short Test Song";
  return s;
}

// A burst of one tick at the very start, then a long silence (the song lasts minutes).
TSong BurstSong() {
  TSong s;
  s.orders = {0, 0, 0, 0, 0xFF};
  s.params.AttackStep[0] = 0.0f;
  s.At(0, 0, 0) = MakeCell(46, 255, z0rba::kCmdExtended, 0xC1);
  return s;
}

std::vector<uint8_t> NativeRender(const TSong& song, int* blocks) {
  std::vector<uint8_t> file = z0rba::WriteModule(song);
  z0rba::TTrack track;
  track.Load(file.data(), file.size());
  track.Start();
  std::vector<uint8_t> pcm;
  alignas(4) uint8_t block[z0rba::kBlockBufferBytes];
  *blocks = 0;
  do {
    track.RenderBlock(block);
    pcm.insert(pcm.end(), block, block + z0rba::kBlockBytes);
    ++*blocks;
  } while (!track.SongEnded());
  return pcm;
}

bool Silent(const std::vector<uint8_t>& pcm) {
  for (uint8_t b : pcm)
    if (b) return false;
  return true;
}

TEST(InZ0rba, RecordValues) {
  PlugHost host;
  ASSERT_NE(host.Window(), nullptr);  // the end-of-file notice needs a real window
  ASSERT_TRUE(host.Load(DllPath()));
  In_Module* m = host.Module();
  EXPECT_EQ(m->version, 0x100);
  EXPECT_STREQ(m->description, "Z0RBA Player Plugin");
  EXPECT_STREQ(m->FileExtensions, "Z0RBA");
  EXPECT_STREQ(m->FileExtensions + 6, "Z0RBA module (*.z0rba)");
  EXPECT_EQ(m->FileExtensions[6 + 23], '\0');
  EXPECT_EQ(m->is_seekable, 1);
  EXPECT_EQ(m->UsesOutputPlug, 1);
  EXPECT_EQ(m->EQSet, nullptr);
  EXPECT_EQ(m->IsOurFile("x.z0rba"), 0);
  EXPECT_EQ(m->InfoBox("x.z0rba", nullptr), 0);
  EXPECT_EQ(m->GetLength(), 0);
}

TEST(InZ0rba, GetFileInfoReportsOneHourAndTheTitle) {
  std::string path = WriteSong("info.z0rba", ShortSong());
  PlugHost host;
  ASSERT_TRUE(host.Load(DllPath()));
  In_Module* m = host.Module();
  std::vector<char> title(winamp::kTitleBufferSize, 'x');
  int length = 0;
  m->GetFileInfo(path.c_str(), title.data(), &length);
  EXPECT_STREQ(title.data(), "Short Test Song");
  EXPECT_EQ(length, 3600000);

  length = 0;
  m->GetFileInfo("no such file.z0rba", title.data(), &length);
  EXPECT_STREQ(title.data(), "");
  EXPECT_EQ(length, 3600000);

  // With no file: the file of the last Play.
  host.SetRealTime(true);
  ASSERT_EQ(m->Play(path.c_str()), 0);
  length = 0;
  m->GetFileInfo(nullptr, title.data(), &length);
  EXPECT_STREQ(title.data(), "Short Test Song");
  EXPECT_EQ(length, 3600000);
  EXPECT_EQ(m->GetLength(), 3600000);
  m->Stop();
}

TEST(InZ0rba, PlaysTheSongThenPostsEndOfFileOnceTheOutputDrained) {
  TSong song = ShortSong();
  std::string path = WriteSong("short.z0rba", song);
  int blocks = 0;
  std::vector<uint8_t> expected = NativeRender(song, &blocks);
  ASSERT_FALSE(Silent(expected));

  PlugHost host;
  ASSERT_TRUE(host.Load(DllPath()));
  In_Module* m = host.Module();
  host.SetDrainPolls(5);
  ASSERT_EQ(m->Play(path.c_str()), 0);
  ASSERT_TRUE(host.WaitEndOfFile(10000));
  EXPECT_EQ(host.OpenFormat().rate, 44100);
  EXPECT_EQ(host.OpenFormat().channels, 2);
  EXPECT_EQ(host.OpenFormat().bits, 16);
  EXPECT_EQ(host.SaVsaInitCount(), 1);
  EXPECT_EQ(host.VsaSetInfoRate(), 44100);
  EXPECT_EQ(host.VsaSetInfoChannels(), 2);
  EXPECT_EQ(host.SetInfoCount(), 1);
  EXPECT_EQ(host.LastVolume(), -666);
  EXPECT_EQ(host.Pcm(), expected);
  EXPECT_EQ(host.WriteSizes(), std::vector<int>(blocks, 2304));
  EXPECT_EQ(host.SaAddCount(), blocks);
  EXPECT_EQ(host.VsaAddCount(), blocks);
  EXPECT_GT(host.IsPlayingPollsAfterLastWrite(), 5);  // drained before the notice
  host.Pump(100);
  EXPECT_EQ(host.EndOfFileCount(), 1);
  m->Stop();
  EXPECT_EQ(host.CloseCount(), 1);
}

TEST(InZ0rba, SeekRestartsTheSongFromItsBeginning) {
  TSong song = BurstSong();
  std::string path = WriteSong("burst.z0rba", song);
  PlugHost host;
  ASSERT_TRUE(host.Load(DllPath()));
  In_Module* m = host.Module();
  host.SetRealTime(true, 200);
  ASSERT_EQ(m->Play(path.c_str()), 0);
  host.Pump(700);
  EXPECT_GE(m->GetOutputTime(), 300);
  size_t before = host.Pcm().size();
  m->SetOutputTime(60000);
  host.Pump(150);
  EXPECT_EQ(host.FlushCount(), 1);
  EXPECT_EQ(host.LastFlushMs(), 0);
  int t = m->GetOutputTime();
  EXPECT_GE(t, 0);
  EXPECT_LT(t, 250);
  m->Stop();

  // The burst of the first tick is heard again after the seek, sample for sample.
  std::vector<uint8_t> pcm = host.Pcm();
  const size_t burst = 882 * 4;
  ASSERT_FALSE(Silent(std::vector<uint8_t>(pcm.begin(), pcm.begin() + burst)));
  size_t second = before;
  while (second < pcm.size() && pcm[second] == 0) ++second;
  ASSERT_LT(second, pcm.size());
  second -= second % 2304;  // blocks start on block boundaries
  ASSERT_GE(pcm.size(), second + burst);
  EXPECT_TRUE(std::equal(pcm.begin(), pcm.begin() + burst, pcm.begin() + second));
  EXPECT_TRUE(Silent(std::vector<uint8_t>(pcm.begin() + 2 * 2304 * 2, pcm.begin() + before)));
  EXPECT_EQ(host.EndOfFileCount(), 0);
}

TEST(InZ0rba, MissingOrForeignFilePlaysTheResetTrack) {
  std::string foreign = pp::test::TempDir() + "foreign.z0rba";
  ASSERT_TRUE(pp::test::WriteFileBytes(foreign, {'R', 'I', 'F', 'F', 1, 2, 3, 4, 5, 6, 7, 8}));
  for (const std::string& file : {pp::test::TempDir() + "missing.z0rba", foreign}) {
    PlugHost host;
    ASSERT_TRUE(host.Load(DllPath()));
    In_Module* m = host.Module();
    host.SetRealTime(true, 200);
    ASSERT_EQ(m->Play(file.c_str()), 0) << file;
    host.Pump(300);
    m->Stop();
    std::vector<uint8_t> pcm = host.Pcm();
    EXPECT_GE(pcm.size(), 10u * 2304) << file;
    EXPECT_TRUE(Silent(pcm)) << file;
    EXPECT_EQ(host.EndOfFileCount(), 0) << file;
    EXPECT_EQ(m->GetLength(), 3600000) << file;
  }
}

int WA_CDECL FailingOpen(int, int, int, int, int) { return -1; }

TEST(InZ0rba, OutputThatCannotOpenMakesPlayReturnOne) {
  std::string path = WriteSong("fail.z0rba", ShortSong());
  PlugHost host;
  ASSERT_TRUE(host.Load(DllPath()));
  In_Module* m = host.Module();
  host.out_.Open = FailingOpen;
  EXPECT_EQ(m->Play(path.c_str()), 1);
  host.Pump(100);
  EXPECT_TRUE(host.WriteSizes().empty());
  EXPECT_EQ(host.SaVsaInitCount(), 0);
  EXPECT_EQ(m->GetLength(), 0);
  m->Stop();  // the host stops whatever it started; nothing is running
}

TEST(InZ0rba, PauseHoldsTheDecodeThread) {
  std::string path = WriteSong("pause.z0rba", BurstSong());
  PlugHost host;
  ASSERT_TRUE(host.Load(DllPath()));
  In_Module* m = host.Module();
  host.SetRealTime(true, 200);
  ASSERT_EQ(m->Play(path.c_str()), 0);
  host.Pump(200);
  m->Pause();
  EXPECT_EQ(m->IsPaused(), 1);
  host.Pump(50);
  size_t held = host.WriteSizes().size();
  host.Pump(300);
  EXPECT_EQ(host.WriteSizes().size(), held);
  m->UnPause();
  EXPECT_EQ(m->IsPaused(), 0);
  host.Pump(300);
  EXPECT_GT(host.WriteSizes().size(), held);
  m->Stop();
}

}  // namespace
