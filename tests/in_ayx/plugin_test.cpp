// in_ayx.dll black-box through In_Module in the test host, with a capturing output module.
#include <windows.h>
#include <tlhelp32.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "fixtures.h"
#include "plughost.h"
#include "testsupport.h"

namespace {

using ayx::test::IniPath;
using ayx::test::SongDesc;
using ayx::test::Steady;
using ayx::test::WriteSong;
using pp::test::PlugHost;

std::string DllPath() { return pp::test::BinPath("in_ayx.dll"); }

class Plugin : public ::testing::Test {
 protected:
  void SetUp() override { DeleteFileA(IniPath().c_str()); }
  void TearDown() override {
    if (host_.Module()) host_.Module()->Stop();
    host_.Unload();
    DeleteFileA(IniPath().c_str());
  }
  void Setting(const char* key, const std::string& value) {
    WritePrivateProfileStringA("Kestro plugin", key, value.c_str(), IniPath().c_str());
  }
  In_Module* Load() {
    EXPECT_TRUE(host_.Load(DllPath()));
    return host_.Module();
  }
  // Host's Repeat in the window's system menu: present and checked or not.
  void HostRepeat(bool checked) {
    HMENU m = GetSystemMenu(static_cast<HWND>(host_.Window()), FALSE);
    AppendMenuA(m, MF_STRING | (checked ? MF_CHECKED : MF_UNCHECKED), 40022, "Repeat");
  }
  // Waits until at least `bytes` PCM bytes were written.
  bool WaitPcm(size_t bytes, int timeout_ms) {
    for (int t = 0; t < timeout_ms; t += 10) {
      if (host_.Pcm().size() >= bytes) return true;
      host_.Pump(10);
    }
    return false;
  }
  static std::vector<int16_t> Samples(const std::vector<uint8_t>& pcm, size_t from = 0) {
    std::vector<int16_t> s;
    for (size_t i = from; i + 1 < pcm.size(); i += 2) s.push_back(static_cast<int16_t>(pcm[i] | pcm[i + 1] << 8));
    return s;
  }
  PlugHost host_;
};

TEST_F(Plugin, RecordDescribesThePlugin) {
  In_Module* m = Load();
  ASSERT_NE(m, nullptr);
  EXPECT_EQ(m->version, 0x100);
  EXPECT_STREQ(m->description, "Ovrin Kestro AY/YM Emulator v2.30 (x86)");
  EXPECT_EQ(0, std::memcmp(m->FileExtensions, "AYX\0AY/YM Music Files (*.AYX)\0\0", 32));
  EXPECT_EQ(m->is_seekable, 1);
  EXPECT_EQ(m->UsesOutputPlug, 1);
  EXPECT_NE(m->EQSet, nullptr);
  EXPECT_EQ(m->IsOurFile("x.ayx"), 0);
  EXPECT_EQ(m->GetLength(), 0);  // no song yet
}

TEST_F(Plugin, LengthFollowsPlayerFrequency) {
  struct Case { uint8_t pfreq; int length; } cases[] = {{50, 60000}, {60, 48000}};
  for (auto c : cases) {
    SCOPED_TRACE(c.pfreq);
    SongDesc s;
    s.player_freq = c.pfreq;
    s.frames = 3000;
    std::string path = WriteSong("len.ayx", s);
    In_Module* m = Load();
    const int closes = host_.CloseCount();
    int len = -5;
    m->GetFileInfo(path.c_str(), nullptr, &len);
    EXPECT_EQ(len, c.length);
    ASSERT_EQ(m->Play(path.c_str()), 0);
    EXPECT_EQ(m->GetLength(), c.length);
    char title[512];
    len = -5;
    m->GetFileInfo(nullptr, title, &len);
    EXPECT_EQ(len, c.length);
    m->Stop();
    EXPECT_EQ(host_.OpenFormat().rate, 44100);
    EXPECT_EQ(host_.OpenFormat().channels, 1);
    EXPECT_EQ(host_.OpenFormat().bits, 16);
    EXPECT_EQ(host_.CloseCount(), closes + 1);
  }
}

TEST_F(Plugin, SeekLandsOnWholeSecondAndFrame) {
  SongDesc s;
  s.frames = 3000;
  s.frame = [](uint32_t f) { return Steady(f == 600 ? 15 : 1, 0, 0); };
  std::string path = WriteSong("seek.ayx", s);
  In_Module* m = Load();
  host_.SetRealTime(true, 200);
  ASSERT_EQ(m->Play(path.c_str()), 0);
  host_.Pump(50);
  m->SetOutputTime(12345);
  for (int i = 0; i < 200 && host_.FlushCount() == 0; ++i) host_.Pump(10);
  ASSERT_EQ(host_.FlushCount(), 1);
  EXPECT_EQ(host_.LastFlushMs(), 12000);
  ASSERT_TRUE(WaitPcm(host_.PcmBytesAtLastFlush() + 882 * 2 * 2, 3000));
  std::vector<int16_t> after = Samples(host_.Pcm(), host_.PcmBytesAtLastFlush());
  // Frame 600 (level 15 on A) comes first: 65,535 div 6 for its 882 samples, then level 1.
  for (int i = 0; i < 882; ++i) ASSERT_EQ(after[i], 65535 / 6) << i;
  EXPECT_EQ(after[882], 513 / 6);
  const int t = m->GetOutputTime();
  EXPECT_GE(t, 12000);
  EXPECT_LT(t, 12600);
}

TEST_F(Plugin, SeekPastTheEndEndsTheSong) {
  SongDesc s;
  s.frames = 500;
  std::string path = WriteSong("past.ayx", s);
  In_Module* m = Load();
  host_.SetRealTime(true, 200);
  ASSERT_EQ(m->Play(path.c_str()), 0);
  m->SetOutputTime(60000);
  EXPECT_TRUE(host_.WaitEndOfFile(5000));
  EXPECT_EQ(host_.LastFlushMs(), 60000);
}

// The end of a song: with stop-at-end every sample of frames 0..N-1 reaches the output and
// the end-of-file notice comes once, after the output drained; looping goes on at the loop
// frame instead.
TEST_F(Plugin, RepeatSettingAndHostRepeatDecideTheEnd) {
  struct Case {
    const char* what;
    int repeat;
    int host_repeat;  // -1 missing (counts as checked), 0 unchecked, 1 checked
    bool loops;
  } cases[] = {{"setting off, host checked", 0, 1, false},
               {"setting off, host missing", 0, -1, false},
               {"setting on, host unchecked", 1, 0, false},
               {"setting on, host checked", 1, 1, true},
               {"setting on, host missing", 1, -1, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    SongDesc s;
    s.frames = 100;
    s.loop = 40;
    s.frame = [](uint32_t f) { return Steady(static_cast<int>(f % 16), 0, 0); };
    std::string path = WriteSong("end.ayx", s);
    Setting("repeat", std::to_string(c.repeat));
    PlugHost host;
    ASSERT_TRUE(host.Load(DllPath()));
    if (c.host_repeat >= 0) {
      HMENU menu = GetSystemMenu(static_cast<HWND>(host.Window()), FALSE);
      AppendMenuA(menu, MF_STRING | (c.host_repeat ? MF_CHECKED : MF_UNCHECKED), 40022, "Repeat");
    }
    host.SetDrainPolls(5);
    In_Module* m = host.Module();
    ASSERT_EQ(m->Play(path.c_str()), 0);
    const size_t song_bytes = 100 * 882 * 2;
    if (!c.loops) {
      ASSERT_TRUE(host.WaitEndOfFile(10000));
      EXPECT_EQ(host.Pcm().size(), song_bytes);  // no sample lost, none past frame N - 1
      EXPECT_GT(host.IsPlayingPollsAfterLastWrite(), 5);  // posted only once drained
      host.Pump(100);
      EXPECT_EQ(host.EndOfFileCount(), 1);
    } else {
      for (int i = 0; i < 500 && host.Pcm().size() < song_bytes + 3 * 882 * 2; ++i) host.Pump(10);
      std::vector<uint8_t> pcm = host.Pcm();
      ASSERT_GE(pcm.size(), song_bytes + 3 * 882 * 2);
      std::vector<int16_t> v = Samples(pcm);
      // After frame 99 (level 3) comes frame 40 (level 8).
      EXPECT_EQ(v[99 * 882], 1239 / 6);
      EXPECT_EQ(v[100 * 882], 10344 / 6);
      EXPECT_EQ(v[101 * 882], 17876 / 6);  // frame 41, level 9
      EXPECT_EQ(host.EndOfFileCount(), 0);
    }
    m->Stop();
    host.Unload();
  }
}

TEST_F(Plugin, TitleFormats) {
  struct Case {
    const char* format;
    const char* file;
    const char* author;
    const char* title;
    uint16_t year;
    const char* expected;
  } cases[] = {
      {"%1 - %2", "song.ayx", "", "", 0, "song"},
      {"%1 - %2", "song.ayx", "Kell", "", 0, "Kell - Untitled Song"},
      {"%9 %4", "song.ayx", "", "", 1998, "AYX 1998"},
      {"100%% %7", "a.b.ayx", "", "", 0, "100% a.b"},
      {"%3|%5|%6", "x.ayx", "", "", 0, "x"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    SongDesc s;
    s.texts.author = c.author;
    s.texts.title = c.title;
    s.year = c.year;
    std::string path = WriteSong(c.file, s);
    Setting("title", c.format);
    In_Module* m = Load();
    char title[1024] = "untouched";
    int len = -5;
    m->GetFileInfo(path.c_str(), title, &len);
    EXPECT_STREQ(title, c.expected);
    EXPECT_EQ(len, 2000);
    host_.Unload();
  }
}

TEST_F(Plugin, FileInfoOfOtherFiles) {
  In_Module* m = Load();
  std::string bad = ayx::test::TempPath("not.ayx");
  pp::test::WriteFileBytes(bad, std::vector<uint8_t>(100, 'A'));
  char title[256] = "untouched";
  int len = -5;
  m->GetFileInfo(bad.c_str(), title, &len);
  EXPECT_STREQ(title, "Invalid File Format");
  EXPECT_EQ(len, 0);
  std::strcpy(title, "untouched");
  len = -5;
  m->GetFileInfo(ayx::test::TempPath("missing.ayx").c_str(), title, &len);
  EXPECT_STREQ(title, "untouched");
  EXPECT_EQ(len, -5);
  m->GetFileInfo(bad.c_str(), nullptr, nullptr);  // no pointers: nothing written
}

TEST_F(Plugin, PlayRejectsWhatItCannotPlay) {
  struct Case {
    const char* what;
    std::function<std::vector<uint8_t>()> bytes;
  } cases[] = {
      {"not AYX", [] { return std::vector<uint8_t>(64, 'Y'); }},
      {"player frequency 0", [] { SongDesc s; s.player_freq = 0; return ayx::test::SongBytes(s); }},
      {"loop frame at N", [] { SongDesc s; s.loop = 100; return ayx::test::SongBytes(s); }},
      {"chip clock too slow", [] { SongDesc s; s.clock = 100000; return ayx::test::SongBytes(s); }},
      {"corrupt dump", [] {
         std::vector<uint8_t> b = ayx::test::SongBytes(SongDesc{});
         b.resize(21);
         b.insert(b.end(), {0x00, 0x10, 0xA0, 0x00});  // a code-length count of 20
         return b;
       }},
  };
  In_Module* m = Load();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::string path = ayx::test::TempPath("reject.ayx");
    pp::test::WriteFileBytes(path, c.bytes());
    EXPECT_EQ(m->Play(path.c_str()), -1);
  }
  EXPECT_EQ(host_.OpenCount(), 0);
}

TEST_F(Plugin, OutputValuesAtSixteenAndEightBits) {
  struct Case { int bps; size_t bytes_per_sample; } cases[] = {{16, 2}, {8, 1}};
  for (auto c : cases) {
    SCOPED_TRACE(c.bps);
    Setting("bps", std::to_string(c.bps));
    SongDesc s;
    s.frames = 10;
    s.frame = [](uint32_t) { return Steady(15, 15, 15); };
    std::string path = WriteSong("loud.ayx", s);
    In_Module* m = Load();
    ASSERT_EQ(m->Play(path.c_str()), 0);
    ASSERT_TRUE(host_.WaitEndOfFile(5000));
    std::vector<uint8_t> pcm = host_.Pcm();
    ASSERT_EQ(pcm.size(), 10 * 882 * c.bytes_per_sample);
    if (c.bps == 16) {
      std::vector<int16_t> v = Samples(pcm);
      // With "fader" 0 the last frame gets one fade step of 65,535: the loudest level drops out.
      for (size_t i = 0; i < v.size(); ++i) ASSERT_EQ(v[i], i < 9 * 882 ? 32766 : 0) << i;
    } else {
      for (size_t i = 0; i < pcm.size(); ++i) ASSERT_EQ(pcm[i], i < 9 * 882 ? 0xFF : 0x80) << i;
    }
    m->Stop();
    host_.Unload();
  }
}

TEST_F(Plugin, PauseAndHostCallbacks) {
  SongDesc s;
  s.frames = 3000;
  std::string path = WriteSong("pause.ayx", s);
  In_Module* m = Load();
  host_.SetRealTime(true, 200);
  ASSERT_EQ(m->Play(path.c_str()), 0);
  EXPECT_EQ(host_.SaVsaInitCount(), 1);
  EXPECT_EQ(host_.VsaSetInfoRate(), 44100);
  EXPECT_EQ(host_.VsaSetInfoChannels(), 1);
  EXPECT_EQ(host_.SetInfoCount(), 1);
  EXPECT_EQ(host_.LastVolume(), -666);
  m->Pause();
  EXPECT_EQ(m->IsPaused(), 1);
  host_.Pump(300);
  size_t paused_at = host_.Pcm().size();
  host_.Pump(300);
  EXPECT_EQ(host_.Pcm().size(), paused_at);  // the output takes nothing while paused
  m->UnPause();
  EXPECT_EQ(m->IsPaused(), 0);
  EXPECT_TRUE(WaitPcm(paused_at + 4000, 3000));
  EXPECT_GT(host_.SaAddCount(), 0);
  EXPECT_EQ(host_.SaAddCount(), host_.VsaAddCount());
}

}  // namespace

namespace {

// A DSP stage may return twice the samples it got: a block is written only when the output
// has room for twice its size, and what the stage returns is what gets written.
TEST_F(Plugin, DspStageNeedsRoomForTwiceTheBlock) {
  SongDesc s;
  s.stereo = 1;  // ABC: 576 x 2 channels x 2 bytes = 2,304 bytes a block
  s.frames = 50;
  std::string path = WriteSong("dsp.ayx", s);
  In_Module* m = Load();
  host_.SetDsp(true, true);
  host_.SetCanWriteLimit(3000);  // room for one block, not for two
  ASSERT_EQ(m->Play(path.c_str()), 0);
  host_.Pump(300);
  EXPECT_TRUE(host_.Pcm().empty());
  host_.SetCanWriteLimit(4608);
  ASSERT_TRUE(host_.WaitEndOfFile(5000));
  std::vector<int> sizes = host_.WriteSizes();
  ASSERT_FALSE(sizes.empty());
  for (size_t i = 0; i + 1 < sizes.size(); ++i) ASSERT_EQ(sizes[i], 4608) << i;
  EXPECT_GE(host_.MinCanWriteBeforeWrite(), 4608);
  EXPECT_EQ(host_.Pcm().size(), 2u * 50 * 882 * 4);  // every sample, doubled by the stage
  m->Stop();
  host_.Unload();

  // Without the stage the same room is enough.
  In_Module* m2 = Load();
  host_.SetDsp(false, false);
  host_.SetCanWriteLimit(3000);
  ASSERT_EQ(m2->Play(path.c_str()), 0);
  ASSERT_TRUE(host_.WaitEndOfFile(5000));
  EXPECT_EQ(host_.Pcm().size(), 50u * 882 * 4);
  EXPECT_EQ(host_.WriteSizes()[0], 2304);
}

}  // namespace

namespace {

// "fader" 1 at 50 frames per second: from frame N - 1 - 50 on, each frame lowers the tables
// by 65,535 div 51 = 1,285 before it is rendered, so the loudest level reaches 0 at the end.
TEST_F(Plugin, FadeOutOverTheLastSecond) {
  Setting("fader", "1");
  SongDesc s;
  s.frames = 100;
  std::string path = WriteSong("fade.ayx", s);  // A alone at level 15, mono
  In_Module* m = Load();
  ASSERT_EQ(m->Play(path.c_str()), 0);
  ASSERT_TRUE(host_.WaitEndOfFile(5000));
  std::vector<int16_t> v = Samples(host_.Pcm());
  ASSERT_EQ(v.size(), 100u * 882);
  struct { int frame; int level; } expect[] = {
      {0, 65535}, {48, 65535}, {49, 65535 - 1285}, {50, 65535 - 2 * 1285}, {98, 1285}, {99, 0}};
  for (auto e : expect) EXPECT_EQ(v[e.frame * 882 + 441], e.level / 6) << e.frame;
}

}  // namespace

namespace {

std::vector<DWORD> ThreadIds() {
  std::vector<DWORD> ids;
  HANDLE snap = CreateToolhelp32Snapshot(TH32CS_SNAPTHREAD, 0);
  THREADENTRY32 te{};
  te.dwSize = sizeof te;
  for (BOOL ok = Thread32First(snap, &te); ok; ok = Thread32Next(snap, &te))
    if (te.th32OwnerProcessID == GetCurrentProcessId()) ids.push_back(te.th32ThreadID);
  CloseHandle(snap);
  return ids;
}

TEST_F(Plugin, PlaybackThreadPriorityFollowsTheSetting) {
  SongDesc s;
  s.frames = 3000;
  std::string path = WriteSong("prio.ayx", s);
  struct { const char* setting; int priority; } cases[] = {
      {"0", THREAD_PRIORITY_BELOW_NORMAL}, {"1", THREAD_PRIORITY_NORMAL},
      {"2", THREAD_PRIORITY_ABOVE_NORMAL}, {"3", THREAD_PRIORITY_HIGHEST},
      {"4", THREAD_PRIORITY_TIME_CRITICAL}, {"9", THREAD_PRIORITY_ABOVE_NORMAL}};
  for (auto c : cases) {
    SCOPED_TRACE(c.setting);
    Setting("thread", c.setting);
    In_Module* m = Load();
    host_.SetRealTime(true, 100);
    std::vector<DWORD> before = ThreadIds();
    ASSERT_EQ(m->Play(path.c_str()), 0);
    std::vector<int> found;
    for (DWORD id : ThreadIds()) {
      if (std::find(before.begin(), before.end(), id) != before.end()) continue;
      HANDLE t = OpenThread(THREAD_QUERY_INFORMATION, FALSE, id);
      if (!t) continue;
      found.push_back(GetThreadPriority(t));
      CloseHandle(t);
    }
    m->Stop();
    host_.Unload();
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0], c.priority);
  }
}

}  // namespace
