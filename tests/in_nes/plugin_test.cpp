// in_nes.dll black-box through In_Module and a capturing Out_Module (under Wine): the record,
// the call order in Play, whole-tune output ending with the end-of-file notice, seeking,
// pausing, titles, refusal of malformed files, and the corpus tunes' sound.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <windows.h>

#include "app/Data.h"
#include "plughost.h"
#include "plugins/in_nes/nsf_player.h"
#include "plugins/in_nes/nsf_song.h"
#include "testsupport.h"
#include "tools/in_nes/nsf_asm.h"

namespace {

using pp::test::PlugHost;

std::string DllPath() { return pp::test::BinPath("in_nes.dll"); }

// A tune whose INIT starts a steady pulse tone and whose PLAY walks the pulse's period down
// one step per frame, so every moment of the tune sounds different.
std::vector<uint8_t> ToneNsf(const std::string& title) {
  nesasm::Assembler a(0x8000);
  a.Label("init");
  a.Op("LDA", nesasm::kImm, 0xBF);
  a.Op("STA", nesasm::kAbs, 0x4000);
  a.Op("LDA", nesasm::kImm, 0x00);
  a.Op("STA", nesasm::kZp, 0x10);
  a.Op("STA", nesasm::kAbs, 0x4003);
  a.Op("RTS");
  a.Label("play");
  a.Op("DEC", nesasm::kZp, 0x10);
  a.Op("LDA", nesasm::kZp, 0x10);
  a.Op("ORA", nesasm::kImm, 0x80);
  a.Op("STA", nesasm::kAbs, 0x4002);
  a.Op("RTS");
  std::vector<uint8_t> code = a.Finish();
  nesasm::NsfHeader h;
  h.init = a.Address("init");
  h.play = a.Address("play");
  h.title = title;
  h.artist = "Test Artist";
  return nesasm::BuildNsf(h, code);
}

// Five songs, each a steady pulse tone of its own pitch (INIT picks the period by A).
std::vector<uint8_t> SongsNsf() {
  nesasm::Assembler a(0x8000);
  a.Label("init");
  a.Op("TAX");
  a.OpLabel("LDA", nesasm::kAbsX, "periods");
  a.Op("STA", nesasm::kAbs, 0x4002);
  a.Op("LDA", nesasm::kImm, 0xBF);
  a.Op("STA", nesasm::kAbs, 0x4000);
  a.Op("LDA", nesasm::kImm, 0x00);
  a.Op("STA", nesasm::kAbs, 0x4003);
  a.Label("play");
  a.Op("RTS");
  a.Label("periods");
  a.Bytes({0xFD, 0xE0, 0xC0, 0xA0, 0x80});
  std::vector<uint8_t> code = a.Finish();
  nesasm::NsfHeader h;
  h.songs = 5;
  h.init = a.Address("init");
  h.play = a.Address("play");
  h.title = "Songs";
  return nesasm::BuildNsf(h, code);
}

// A pulse tone for `frames` PLAY calls at 20 Hz, then silence.
std::vector<uint8_t> EndingNsf(int frames) {
  nesasm::Assembler a(0x8000);
  a.Label("init");
  nesasm::EmitPulseTone(a);
  a.Op("RTS");
  a.Label("play");
  a.Op("INC", nesasm::kZp, 0x10);
  a.Op("LDA", nesasm::kZp, 0x10);
  a.Op("CMP", nesasm::kImm, unsigned(frames));
  a.Branch("BNE", "done");
  a.Op("LDA", nesasm::kImm, 0x00);
  a.Op("STA", nesasm::kAbs, 0x4015);
  a.Label("done");
  a.Op("RTS");
  std::vector<uint8_t> code = a.Finish();
  nesasm::NsfHeader h;
  h.init = a.Address("init");
  h.play = a.Address("play");
  h.ntsc_speed_us = 50000;
  h.title = "Jingle";
  return nesasm::BuildNsf(h, code);
}

// The first `count` samples of a song on the emulation itself.
std::vector<int16_t> NativeSong(const std::vector<uint8_t>& bytes, int song, int count) {
  nes::NsfSong ref;
  std::vector<int16_t> s(size_t(count), 0);
  if (!ref.Load(bytes.data(), bytes.size()) || !ref.Start(song)) return {};
  for (int at = 0, n; at < count && (n = ref.Render(s.data() + at, count - at)) > 0;) at += n;
  return s;
}

// Stops the plug-in when a test leaves early, before the host unloads it.
struct StopOnExit {
  In_Module* m;
  ~StopOnExit() { if (m) m->Stop(); }
};

std::string WriteTemp(const std::string& name, const std::vector<uint8_t>& bytes) {
  std::string path = pp::test::TempDir() + name;
  EXPECT_TRUE(pp::test::WriteFileBytes(path, bytes));
  return path;
}

std::vector<int16_t> Samples(const std::vector<uint8_t>& pcm) {
  std::vector<int16_t> s(pcm.size() / 2);
  std::memcpy(s.data(), pcm.data(), s.size() * 2);
  return s;
}

double Rms(const std::vector<int16_t>& s, size_t from, size_t to) {
  if (to > s.size()) to = s.size();
  if (from >= to) return 0;
  double sum = 0;
  for (size_t i = from; i < to; ++i) sum += double(s[i]) * s[i];
  return std::sqrt(sum / double(to - from));
}

// Plays a file through the plug-in until `ms` are written; returns the samples.
std::vector<int16_t> PlayFor(PlugHost& host, const std::string& path, int ms) {
  In_Module* m = host.Module();
  host.ClearPcm();
  if (m->Play(path.c_str()) != 0) return {};
  for (int i = 0; i < 4000 && host.WrittenMs() < ms; ++i) host.Pump(5);
  m->Stop();
  return Samples(host.Pcm());
}

TEST(InNesPlugin, RecordDescribesTheNsfPlugin) {
  PlugHost host;
  ASSERT_TRUE(host.Load(DllPath()));
  In_Module* m = host.Module();
  EXPECT_EQ(m->version, 0x100);
  ASSERT_NE(m->description, nullptr);
  EXPECT_GT(std::strlen(m->description), 0u);
  const char* ext = m->FileExtensions;
  EXPECT_STREQ(ext, "NSF");
  EXPECT_STREQ(ext + 4, "NES Sound Format (*.nsf)");
  EXPECT_EQ(ext[4 + std::strlen("NES Sound Format (*.nsf)") + 1], 0);
  EXPECT_EQ(m->is_seekable, 1);
  EXPECT_EQ(m->UsesOutputPlug, 1);
  EXPECT_EQ(m->EQSet, nullptr);
  for (auto fn : {(void*)m->Config, (void*)m->About, (void*)m->InfoBox, (void*)m->Play, (void*)m->Stop})
    EXPECT_NE(fn, nullptr);
}

TEST(InNesPlugin, PlaysTheWholeTuneThenPostsEndOfFile) {
  std::string path = WriteTemp("tone.nsf", ToneNsf("Tone Title"));
  PlugHost host;
  ASSERT_TRUE(host.Load(DllPath()));
  In_Module* m = host.Module();
  StopOnExit guard{m};
  ASSERT_NE(host.Window(), nullptr);
  EXPECT_NE(m->IsOurFile(path.c_str()), 0);
  ASSERT_EQ(m->Play(path.c_str()), 0);
  EXPECT_EQ(host.OpenFormat().rate, 44100);
  EXPECT_EQ(host.OpenFormat().channels, 1);
  EXPECT_EQ(host.OpenFormat().bits, 16);
  EXPECT_EQ(host.LastVolume(), -666);
  EXPECT_EQ(host.SaVsaInitCount(), 1);
  EXPECT_EQ(host.VsaSetInfoRate(), 44100);
  EXPECT_EQ(host.VsaSetInfoChannels(), 1);
  EXPECT_EQ(host.SetInfoCount(), 1);

  std::vector<char> title(winamp::kTitleBufferSize, 'x');
  int length = 0;
  m->GetFileInfo(nullptr, title.data(), &length);
  EXPECT_STREQ(title.data(), "Tone Title");
  EXPECT_EQ(length, 180000);
  EXPECT_EQ(m->GetLength(), 180000);

  ASSERT_TRUE(host.WaitEndOfFile(60000));
  m->Stop();
  EXPECT_EQ(host.CloseCount(), 1);
  EXPECT_EQ(host.EndOfFileCount(), 1);
  EXPECT_GE(host.IsPlayingPollsAfterLastWrite(), 4);  // the drain was waited for
  std::vector<int> sizes = host.WriteSizes();
  ASSERT_FALSE(sizes.empty());
  for (size_t i = 0; i + 1 < sizes.size(); ++i) ASSERT_EQ(sizes[i], 576 * 2) << i;
  std::vector<uint8_t> pcm = host.Pcm();
  EXPECT_EQ(pcm.size(), size_t(180) * 44100 * 2);
  EXPECT_EQ(host.SaAddCount(), int(sizes.size()));
  EXPECT_EQ(host.VsaAddCount(), int(sizes.size()));

  // A song that keeps sounding fades out before it ends.
  std::vector<int16_t> all = Samples(pcm);
  EXPECT_LT(Rms(all, all.size() - 4410, all.size()), Rms(all, 170 * 44100, 171 * 44100) / 20);

  // The captured output is exactly what the emulation renders.
  std::vector<uint8_t> bytes = ToneNsf("Tone Title");
  nes::NsfPlayer ref;
  ASSERT_TRUE(ref.Load(bytes.data(), bytes.size()));
  std::vector<int16_t> expect(44100 * 2);
  ref.Render(expect.data(), int(expect.size()));
  std::vector<int16_t> got = Samples(pcm);
  EXPECT_TRUE(std::equal(expect.begin(), expect.end(), got.begin()));
  EXPECT_GT(Rms(got, 44100, 88200), 1000.0);
}

TEST(InNesPlugin, SeekRunsTheTuneForwardAndFlushes) {
  std::string path = WriteTemp("seek.nsf", ToneNsf("Seek"));
  PlugHost host;
  host.SetRealTime(true, 200);
  ASSERT_TRUE(host.Load(DllPath()));
  In_Module* m = host.Module();
  StopOnExit guard{m};
  ASSERT_EQ(m->Play(path.c_str()), 0);
  host.Pump(300);
  m->SetOutputTime(100000);
  // Running 100 s forward takes a moment; then a little real-time output follows.
  for (int i = 0; i < 2000 && host.FlushCount() == 0; ++i) host.Pump(5);
  host.Pump(300);
  EXPECT_EQ(host.FlushCount(), 1);
  EXPECT_EQ(host.LastFlushMs(), 100000);
  EXPECT_GE(m->GetOutputTime(), 100000);
  std::vector<int16_t> got = Samples(host.Pcm());
  m->Stop();

  // The samples after the flush continue from 100 s of the tune: find them in the capture.
  std::vector<uint8_t> bytes = ToneNsf("Seek");
  nes::NsfPlayer ref;
  ASSERT_TRUE(ref.Load(bytes.data(), bytes.size()));
  ref.Render(nullptr, 100 * 44100);
  std::vector<int16_t> expect(576);
  ref.Render(expect.data(), 576);
  bool found = false;
  for (size_t at = 0; at + expect.size() <= got.size() && !found; at += 576)
    found = std::equal(expect.begin(), expect.end(), got.begin() + at);
  EXPECT_TRUE(found);
}

TEST(InNesPlugin, PauseHoldsTheOutput) {
  std::string path = WriteTemp("pause.nsf", ToneNsf("Pause"));
  PlugHost host;
  host.SetRealTime(true, 200);
  ASSERT_TRUE(host.Load(DllPath()));
  In_Module* m = host.Module();
  StopOnExit guard{m};
  ASSERT_EQ(m->Play(path.c_str()), 0);
  host.Pump(200);
  m->Pause();
  EXPECT_EQ(m->IsPaused(), 1);
  host.Pump(100);
  int written = host.WrittenMs();
  host.Pump(400);
  EXPECT_EQ(host.WrittenMs(), written);
  m->UnPause();
  EXPECT_EQ(m->IsPaused(), 0);
  host.Pump(400);
  EXPECT_GT(host.WrittenMs(), written);
  m->Stop();
  EXPECT_EQ(host.EndOfFileCount(), 0);
}

TEST(InNesPlugin, RefusesWhatItCannotPlay) {
  std::vector<uint8_t> bad = ToneNsf("Bad");
  bad[6] = 0;  // no songs
  std::string bad_path = WriteTemp("bad.nsf", bad);
  std::string text_path = WriteTemp("text.nsf", std::vector<uint8_t>{'h', 'e', 'l', 'l', 'o'});
  PlugHost host;
  ASSERT_TRUE(host.Load(DllPath()));
  In_Module* m = host.Module();
  for (const std::string& p : {bad_path, text_path, pp::test::TempDir() + "missing.nsf"}) {
    EXPECT_NE(m->Play(p.c_str()), 0) << p;
    m->Stop();
  }
  EXPECT_EQ(m->IsOurFile(text_path.c_str()), 0);
  EXPECT_EQ(m->IsOurFile("loopon"), 0);
  EXPECT_EQ(host.OpenCount(), 0);
  EXPECT_EQ(host.CloseCount(), 0);
}

TEST(InNesPlugin, FileInfoOfAnotherFile) {
  std::string titled = WriteTemp("titled.nsf", ToneNsf("Header Title"));
  std::string untitled = WriteTemp("no_title.nsf", ToneNsf(""));
  PlugHost host;
  ASSERT_TRUE(host.Load(DllPath()));
  char title[2048];
  int length = 0;
  host.Module()->GetFileInfo(titled.c_str(), title, &length);
  EXPECT_STREQ(title, "Header Title");
  EXPECT_EQ(length, 180000);
  host.Module()->GetFileInfo(untitled.c_str(), title, &length);
  EXPECT_STREQ(title, "no_title");
}

// "file,N" chooses song N everywhere a file name goes; the song plays as the emulation
// renders it, and its title names it.
TEST(InNesPlugin, FileNameSuffixChoosesTheSong) {
  std::vector<uint8_t> bytes = SongsNsf();
  std::string path = WriteTemp("songs.nsf", bytes);
  PlugHost host;
  ASSERT_TRUE(host.Load(DllPath()));
  In_Module* m = host.Module();
  StopOnExit guard{m};
  char title[2048];
  int length = 0;
  for (int song : {1, 3, 5}) {
    std::string name = path + "," + std::to_string(song);
    EXPECT_NE(m->IsOurFile(name.c_str()), 0) << name;
    m->GetFileInfo(name.c_str(), title, &length);
    std::string want = "Songs \x96 song " + std::to_string(song) + "/5";
    EXPECT_EQ(std::string(title), want);
    EXPECT_EQ(length, 180000);
    std::vector<int16_t> got = PlayFor(host, name, 1000);
    std::vector<int16_t> expect = NativeSong(bytes, song, 44100);
    ASSERT_GE(got.size(), expect.size()) << name;
    EXPECT_TRUE(std::equal(expect.begin(), expect.end(), got.begin())) << name;
  }
  // Without a suffix: the header's starting song.
  m->GetFileInfo(path.c_str(), title, &length);
  EXPECT_STREQ(title, "Songs \x96 song 1/5");
  // A song the file does not have is not ours and does not play.
  std::string missing = path + ",6";
  EXPECT_EQ(m->IsOurFile(missing.c_str()), 0);
  EXPECT_NE(m->Play(missing.c_str()), 0);
  m->GetFileInfo(missing.c_str(), title, &length);
  EXPECT_EQ(length, -1);
}

// Songs of a real multi-song tune, chosen by name, play as the emulation renders them.
TEST(InNesPlugin, CorpusSongsByName) {
  PP_REQUIRE_CORPUS(corpus);
  std::string path = corpus + "nsf/pently.nsf";
  bool ok = false;
  std::vector<uint8_t> bytes = pp::test::ReadFileBytes(path, &ok);
  ASSERT_TRUE(ok);
  PlugHost host;
  ASSERT_TRUE(host.Load(DllPath()));
  StopOnExit guard{host.Module()};
  for (int song : {2, 9, 14}) {
    std::string name = path + "," + std::to_string(song);
    std::vector<int16_t> got = PlayFor(host, name, 3000);
    std::vector<int16_t> expect = NativeSong(bytes, song, 3 * 44100);
    ASSERT_GE(got.size(), expect.size()) << name;
    EXPECT_TRUE(std::equal(expect.begin(), expect.end(), got.begin())) << name;
    EXPECT_GT(Rms(got, 0, expect.size()), 1.0) << name;
  }
}

// A song that falls silent ends after the silence minimum; the host is told that length
// while it plays out, and before the song plays again.
TEST(InNesPlugin, SongThatFallsSilentEndsEarly) {
  std::string path = WriteTemp("jingle.nsf", EndingNsf(40));  // 2 s of music
  PlugHost host;
  ASSERT_TRUE(host.Load(DllPath()));
  In_Module* m = host.Module();
  StopOnExit guard{m};
  ASSERT_EQ(m->Play(path.c_str()), 0);
  ASSERT_TRUE(host.WaitEndOfFile(60000));
  std::vector<int16_t> s = Samples(host.Pcm());
  int played_ms = int(s.size() * 1000 / 44100);
  EXPECT_GE(played_ms, 2000 + nes::NsfSong::kSilenceMinMs);
  EXPECT_LE(played_ms, 2000 + nes::NsfSong::kSilenceMinMs + 2000);
  EXPECT_NEAR(m->GetLength(), played_ms, 1);
  int length = 0;
  char title[2048];
  m->GetFileInfo(nullptr, title, &length);
  EXPECT_EQ(length, m->GetLength());
  m->Stop();
  m->GetFileInfo(path.c_str(), title, &length);
  EXPECT_NEAR(length, played_ms, 1);
  ASSERT_EQ(m->Play(path.c_str()), 0);
  EXPECT_NEAR(m->GetLength(), played_ms, 1);
  m->Stop();
}

// The info box offers every song: for a file not playing it shows the name that plays the
// chosen song; for the playing file, "Play song" switches to it.
TEST(InNesPlugin, InfoBoxChoosesTheSong) {
  std::vector<uint8_t> bytes = SongsNsf();
  std::string path = WriteTemp("box.nsf", bytes);
  PlugHost host;
  host.SetRealTime(true, 200);
  ASSERT_TRUE(host.Load(DllPath()));
  In_Module* m = host.Module();
  StopOnExit guard{m};

  // Finds the box, picks `pick` (0-based) unless negative, reads the name shown and whether
  // "Play song" is enabled, then presses it or closes the box.
  struct Seen { int songs = -1, chosen = -1; std::string name; bool play_enabled = false; };
  auto drive = [](int pick, bool press_play, Seen* seen) {
    // The box is ready once its song list is filled (the window appears before that).
    HWND box = nullptr, combo = nullptr;
    for (int i = 0; i < 1000; ++i) {
      box = FindWindowA(nullptr, "NSF file information");
      combo = box ? FindWindowExA(box, nullptr, "ComboBox", nullptr) : nullptr;
      if (combo && SendMessageA(combo, CB_GETCOUNT, 0, 0) > 0) break;
      Sleep(10);
    }
    if (!combo) return;
    HWND edit = FindWindowExA(box, nullptr, "Edit", nullptr);
    HWND play = FindWindowExA(box, nullptr, "Button", "Play song");
    seen->songs = int(SendMessageA(combo, CB_GETCOUNT, 0, 0));
    if (pick >= 0) {
      SendMessageA(combo, CB_SETCURSEL, WPARAM(pick), 0);
      SendMessageA(box, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(combo), CBN_SELCHANGE), LPARAM(combo));
    }
    seen->chosen = int(SendMessageA(combo, CB_GETCURSEL, 0, 0));
    char text[1024] = {};
    GetWindowTextA(edit, text, sizeof text);
    seen->name = text;
    seen->play_enabled = IsWindowEnabled(play) != 0;
    if (press_play)
      SendMessageA(box, WM_COMMAND, MAKEWPARAM(GetDlgCtrlID(play), BN_CLICKED), LPARAM(play));
    else
      SendMessageA(box, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
  };

  Seen idle;
  std::thread t1(drive, 1, false, &idle);
  m->InfoBox((path + ",4").c_str(), host.Window());
  t1.join();
  EXPECT_EQ(idle.songs, 5);
  EXPECT_EQ(idle.name, path + ",2");
  EXPECT_FALSE(idle.play_enabled);
  EXPECT_EQ(host.OpenCount(), 0);

  ASSERT_EQ(m->Play(path.c_str()), 0);
  Seen playing;
  std::thread t2(drive, 2, true, &playing);
  m->InfoBox(path.c_str(), host.Window());
  t2.join();
  EXPECT_TRUE(playing.play_enabled);
  EXPECT_EQ(playing.name, path + ",3");
  char title[2048];
  int length = 0;
  m->GetFileInfo(nullptr, title, &length);
  EXPECT_STREQ(title, "Songs \x96 song 3/5");
  // Song 3 follows from its start (song 1 has another pitch: it cannot match).
  size_t from = host.Pcm().size() / 2;
  for (int i = 0; i < 2000 && host.Pcm().size() / 2 < from + 44100; ++i) host.Pump(5);
  m->Stop();
  std::vector<int16_t> got = Samples(host.Pcm());
  std::vector<int16_t> expect = NativeSong(bytes, 3, 22050);
  bool found = false;
  for (size_t at = 0; at + expect.size() <= got.size() && !found; at += 576)
    found = std::equal(expect.begin(), expect.end(), got.begin() + at);
  EXPECT_TRUE(found);
}

// The corpus tunes through the plug-in: sound where the tests expect it, silence where the
// triangle test expects its channel to stop.
TEST(InNesPlugin, CorpusTunesThroughThePlugin) {
  PP_REQUIRE_CORPUS(corpus);
  struct Case { const char* file; int from_ms, to_ms; bool audible; };
  const Case cases[] = {
      {"pently.nsf", 1000, 5000, true},
      {"dnsf2_enginetest3.nsf", 1000, 5000, true},
      {"db_apu.nsf", 1000, 10000, true},
      {"dac_square.nsf", 4000, 12000, true},
      {"nsf_init_y.nsf", 0, 2000, true},
      {"tri_silence.nsf", 1000, 14000, true},
      {"tri_silence.nsf", 15100, 15900, false},
  };
  PlugHost host;
  ASSERT_TRUE(host.Load(DllPath()));
  In_Module* m = host.Module();
  StopOnExit guard{m};
  for (const Case& c : cases) {
    host.ClearPcm();
    ASSERT_EQ(m->Play((corpus + "nsf/" + c.file).c_str()), 0) << c.file;
    for (int i = 0; i < 2000 && host.WrittenMs() < c.to_ms; ++i) host.Pump(5);
    m->Stop();
    std::vector<int16_t> s = Samples(host.Pcm());
    ASSERT_GE(s.size(), size_t(c.to_ms) * 441 / 10) << c.file;
    double rms = Rms(s, size_t(c.from_ms) * 441 / 10, size_t(c.to_ms) * 441 / 10);
    if (c.audible)
      EXPECT_GT(rms, 100.0) << c.file;
    else
      EXPECT_LT(rms, 2.0) << c.file;
  }
}

using nesasm::RegisterNsf;


// The mixer's non-linearity heard through the plug-in: a second pulse adds less than the
// first, and a high DMC level squeezes the triangle.
TEST(InNesPlugin, MixerLevelsAreNonLinear) {
  const std::vector<std::pair<uint16_t, uint8_t>> pulse1 = {{0x4000, 0xBF}, {0x4002, 0xFD}, {0x4003, 0x00}};
  std::vector<std::pair<uint16_t, uint8_t>> pulses = pulse1;
  pulses.insert(pulses.end(), {{0x4004, 0xBF}, {0x4006, 0xFD}, {0x4007, 0x00}});
  const std::vector<std::pair<uint16_t, uint8_t>> tri = {{0x4008, 0xFF}, {0x400A, 0x80}, {0x400B, 0x00}};
  std::vector<std::pair<uint16_t, uint8_t>> tri_dmc = {{0x4011, 0x7F}};
  tri_dmc.insert(tri_dmc.end(), tri.begin(), tri.end());

  PlugHost host;
  ASSERT_TRUE(host.Load(DllPath()));
  StopOnExit guard{host.Module()};
  auto rms = [&](const char* name, const std::vector<std::pair<uint16_t, uint8_t>>& w) {
    std::vector<int16_t> s = PlayFor(host, WriteTemp(name, RegisterNsf(w)), 1000);
    return Rms(s, 22050, 44100);
  };
  double one = rms("pulse1.nsf", pulse1), two = rms("pulses.nsf", pulses);
  double t = rms("tri.nsf", tri), t_dmc = rms("tri_dmc.nsf", tri_dmc);
  EXPECT_GT(one, 1000.0);
  EXPECT_GT(two, one * 1.7);
  EXPECT_LT(two, one * 1.95);
  EXPECT_GT(t, 1000.0);
  EXPECT_LT(t_dmc, t * 0.8);
}

#ifdef PP_IN_NES_PACK_DATA
// The demo pack's NES entries, written by pack_in_nes at build time, through the plug-in.
TEST(InNesPlugin, PackEntriesPlay) {
  PlugHost host;
  ASSERT_TRUE(host.Load(DllPath()));
  StopOnExit guard{host.Module()};
  for (int entry : {21, 22, 23}) {
    const TPackListing* l = nullptr;
    for (const TPackListing& x : PackListing)
      if (x.Entry == entry) l = &x;
    ASSERT_NE(l, nullptr);
    std::string path = std::string(PP_IN_NES_PACK_DATA) + "/" + l->FileName;
    for (char& c : path)
      if (c == '\\') c = '/';
    std::vector<int16_t> s = PlayFor(host, path, 20000);
    ASSERT_GE(s.size(), size_t(20) * 44100) << path;
    for (int sec = 0; sec < 20; sec += 4)
      EXPECT_GT(Rms(s, size_t(sec) * 44100, size_t(sec + 4) * 44100), 500.0) << path << " at " << sec;
    char title[2048];
    host.Module()->GetFileInfo(path.c_str(), title, nullptr);
    EXPECT_STREQ(title, l->Title);
  }
}
#endif

}  // namespace
