// The built executable tunes under Wine: within the compo's size limit, and each plays its
// whole song through waveOut and exits by itself. The sound device is the project's capture
// device, so the test can compare what reached it with the song rendered here.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "plughost.h"
#include "testsupport.h"
#include "tunesynth.h"

namespace {

std::string BinDir() { return pp::test::BinPath(""); }

double Rms(const int16_t* pcm, size_t samples) {
  double sum = 0;
  for (size_t i = 0; i < samples; ++i) sum += double(pcm[i]) * pcm[i];
  return samples ? std::sqrt(sum / samples) : 0;
}

std::vector<int16_t> WithoutSilentFrames(const std::vector<int16_t>& pcm) {
  std::vector<int16_t> out;
  for (size_t i = 0; i + 1 < pcm.size(); i += 2)
    if (pcm[i] || pcm[i + 1]) out.insert(out.end(), {pcm[i], pcm[i + 1]});
  return out;
}

// Runs `exe` to its end (at most `timeout_ms`); its exit code, or -1 when it did not end.
long RunToEnd(const std::string& exe, DWORD timeout_ms) {
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  std::string cmd = "\"" + exe + "\"";
  if (!CreateProcessA(nullptr, &cmd[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi))
    return -1;
  long code = -1;
  if (WaitForSingleObject(pi.hProcess, timeout_ms) == WAIT_OBJECT_0) {
    DWORD c = 0;
    GetExitCodeProcess(pi.hProcess, &c);
    code = static_cast<long>(c);
  } else {
    TerminateProcess(pi.hProcess, 1);
  }
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return code;
}

// The build runs this program with PP_ALSA_CAPTURE naming a file: the sound of every program it
// starts lands there, rewritten each time a program opens the device. So the tunes run one
// after the other.
TEST(TunePrograms, FitTheCompoLimitAndPlayTheirSongToTheEnd) {
  const char* capture = std::getenv("PP_ALSA_CAPTURE");
  ASSERT_TRUE(capture && *capture && std::string(capture) != "/dev/null");
  for (const TuneSong* song : {&kTuneFirebird, &kTuneLantern}) {
    SCOPED_TRACE(song->title);
    std::string exe = BinDir() + song->file_name;
    WIN32_FILE_ATTRIBUTE_DATA a;
    ASSERT_TRUE(GetFileAttributesExA(exe.c_str(), GetFileExInfoStandard, &a)) << exe;
    EXPECT_EQ(a.nFileSizeHigh, 0u);
    EXPECT_LE(a.nFileSizeLow, 32768u) << exe;

    DeleteFileA(capture);
    EXPECT_EQ(RunToEnd(exe, 300000), 0);

    // The device got the whole song, exactly as the synthesizer renders it.
    bool ok = false;
    std::vector<uint8_t> bytes = pp::test::ReadFileBytes(capture, &ok);
    ASSERT_TRUE(ok) << capture;
    auto player = std::make_unique<TunePlayer>();
    tune_start(player.get(), song);
    uint32_t frames = tune_total_frames(song);
    std::vector<int16_t> want(static_cast<size_t>(frames) * 2);
    ASSERT_EQ(tune_render(player.get(), want.data(), frames), frames);
    // When the program falls behind, the sound system fills the gap with silence; apart from
    // such gaps the device received every frame, in order.
    ASSERT_GE(bytes.size(), want.size() * 2);
    std::vector<int16_t> played(bytes.size() / 2);
    std::memcpy(played.data(), bytes.data(), played.size() * 2);
    EXPECT_TRUE(WithoutSilentFrames(played) == WithoutSilentFrames(want));
    EXPECT_GT(Rms(want.data(), want.size()), 2000.0);
  }
}

std::vector<int16_t> ReadCapture(const char* path) {
  std::vector<uint8_t> bytes = pp::test::ReadFileBytes(path);
  std::vector<int16_t> pcm(bytes.size() / 2);
  if (!pcm.empty()) std::memcpy(pcm.data(), bytes.data(), pcm.size() * 2);
  return pcm;
}

// A tune feeds its device from its main thread, so the plug-in's pause silences it.
TEST(TunePrograms, PausedThroughThePlugInTheTuneFallsSilent) {
  const char* capture = std::getenv("PP_ALSA_CAPTURE");
  ASSERT_TRUE(capture && *capture && std::string(capture) != "/dev/null");
  DeleteFileA(capture);
  pp::test::PlugHost host;
  ASSERT_TRUE(host.Load(BinDir() + "in_exe.dll"));
  In_Module* m = host.Module();
  host.SetRealTime(true);
  ASSERT_EQ(m->Play((BinDir() + kTuneLantern.file_name).c_str()), 0);
  host.Pump(3000);
  std::vector<int16_t> playing = ReadCapture(capture);
  EXPECT_TRUE(std::any_of(playing.begin(), playing.end(), [](int16_t v) { return v != 0; }));

  // While paused the device is fed nothing but the silence the sound system pads with.
  m->Pause();
  host.Pump(500);  // the queued blocks play out
  size_t held = ReadCapture(capture).size();
  host.Pump(1500);
  std::vector<int16_t> paused = ReadCapture(capture);
  ASSERT_GE(paused.size(), held);
  EXPECT_TRUE(std::all_of(paused.begin() + held, paused.end(), [](int16_t v) { return v == 0; }));

  m->UnPause();
  host.Pump(1500);
  std::vector<int16_t> resumed = ReadCapture(capture);
  ASSERT_GE(resumed.size(), paused.size());
  EXPECT_TRUE(std::any_of(resumed.begin() + paused.size(), resumed.end(), [](int16_t v) { return v != 0; }));
  m->Stop();
  host.Pump(300);
  EXPECT_EQ(host.EndOfFileCount(), 0);
}

}  // namespace
