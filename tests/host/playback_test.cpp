// Under Wine: the wave output module on the real waveOut device (captured through the ALSA
// file device), and binding a real plug-in DLL (host_test_plugin.dll) through ioplug.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "host/DLLLoader.h"
#include "host/ioplug.h"
#include "host/out_miniwave.h"
#include "testplugin/test_plugin_report.h"
#include "testsupport.h"

namespace {

std::vector<uint8_t> Pattern(size_t n) {
  std::vector<uint8_t> v(n);
  uint32_t seed = 12345;
  for (auto& b : v) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<uint8_t>(seed >> 16);
  }
  return v;
}

TEST(WaveOut, BytesReachTheDeviceUnchangedAndPlayedTimeAdvances) {
  const char* capture = std::getenv("PP_ALSA_CAPTURE");
  if (!capture || std::string(capture) == "/dev/null") GTEST_SKIP() << "no capture file";
  Out_Module* out = OutMiniWaveModule();
  ASSERT_EQ(out->version, 1);
  ASSERT_EQ(std::string(out->description).rfind("Out Mini WaveOut", 0), 0u);
  ASSERT_EQ(out->Open(44100, 2, 16, 0, 0), 0);
  EXPECT_EQ(out->IsPlaying(), 0);
  EXPECT_EQ(out->CanWrite(), 8192);
  const size_t total = 44100 * 4;  // one second
  std::vector<uint8_t> data = Pattern(total);
  const int before = out->GetOutputTime();
  for (size_t at = 0; at < total; at += 2304)
    out->Write(reinterpret_cast<char*>(data.data() + at), static_cast<int>(std::min<size_t>(2304, total - at)));
  const int afterWrite = out->GetOutputTime();
  Sleep(400);
  const int later = out->GetOutputTime();
  EXPECT_GT(afterWrite, before);
  EXPECT_GT(later, afterWrite) << "played time advances while the device plays";
  EXPECT_EQ(out->GetWrittenTime(), 1000);
  // As a plug-in does after its last block: wait for IsPlaying to answer 0, then close.
  int polls = 0;
  while (out->IsPlaying() && polls < 500) { Sleep(10); ++polls; }
  EXPECT_GT(polls, 0) << "the queued audio had not played yet";
  EXPECT_LT(polls, 500);
  out->Close();
  EXPECT_EQ(out->IsPlaying(), 1);
  Sleep(200);

  bool ok = false;
  std::vector<uint8_t> got = pp::test::ReadFileBytes(capture, &ok);
  ASSERT_TRUE(ok);
  // What was played comes out unchanged, wherever it starts, and whole: the full buffers in
  // one run, then the rest of the last one, which IsPlaying handed over and waited for before
  // the device was closed (after silence here: the device ran dry while the test slept).
  const size_t full = total - total % 8192;
  auto at = std::search(got.begin(), got.end(), data.begin(), data.begin() + 64);
  ASSERT_NE(at, got.end()) << "captured " << got.size() << " bytes";
  ASSERT_GE(static_cast<size_t>(got.end() - at), full);
  EXPECT_TRUE(std::equal(data.begin(), data.begin() + full, at));
  EXPECT_NE(std::search(at + full, got.end(), data.begin() + full, data.end()), got.end())
      << "the end of the second was not played";
}

DWORD WINAPI WriteOneBuffer(LPVOID out) {
  std::vector<char> d(8192, 1);
  static_cast<Out_Module*>(out)->Write(d.data(), 8192);
  return 0;
}

TEST(WaveOut, WriteReturnsWhilePausedWithAllBuffersQueued) {
  Out_Module* out = OutMiniWaveModule();
  ASSERT_EQ(out->Open(44100, 2, 16, 0, 0), 0);
  std::vector<char> d(8192, 1);
  for (int i = 0; i < 4; ++i) out->Write(d.data(), 8192);
  out->Pause(1);
  Sleep(300);
  HANDLE writer = CreateThread(nullptr, 0, WriteOneBuffer, out, 0, nullptr);
  const DWORD waited = WaitForSingleObject(writer, 3000);
  EXPECT_EQ(waited, static_cast<DWORD>(WAIT_OBJECT_0)) << "Write held while paused";
  out->Pause(0);
  WaitForSingleObject(writer, INFINITE);
  CloseHandle(writer);
  out->Close();
}

struct PumpWindow {
  PumpWindow() {
    WNDCLASSA wc{};
    wc.lpfnWndProc = Proc;
    wc.hInstance = GetModuleHandleA(nullptr);
    wc.lpszClassName = "PPHostTestWindow";
    RegisterClassA(&wc);
    // Message-only: the test needs the end-of-file notice, not a display.
    hwnd = CreateWindowA("PPHostTestWindow", "", 0, 0, 0, 10, 10, HWND_MESSAGE, nullptr, wc.hInstance, nullptr);
  }
  ~PumpWindow() { DestroyWindow(hwnd); }
  static LRESULT CALLBACK Proc(HWND w, UINT m, WPARAM wp, LPARAM lp) {
    if (m == winamp::kWmEndOfFile) ++endOfFile;
    return DefWindowProcA(w, m, wp, lp);
  }
  template <typename F>
  bool PumpUntil(F done, int timeoutMs) {
    DWORD start = GetTickCount();
    while (!done()) {
      if (GetTickCount() - start > static_cast<DWORD>(timeoutMs)) return false;
      MSG msg;
      while (PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&msg);
      Sleep(5);
    }
    return true;
  }
  HWND hwnd;
  static int endOfFile;
};
int PumpWindow::endOfFile = 0;

TestPluginReportData* Report() {
  auto proc = reinterpret_cast<TestPluginReportProc>(MemGetProcAddress(static_cast<HMODULE>(PluginLibrary), "TestPluginReport"));
  return proc ? proc() : nullptr;
}

DWORD WINAPI StopPlugin(LPVOID mod) {
  static_cast<In_Module*>(mod)->Stop();
  return 0;
}

TEST(Binding, EnumerationBindingSeekAndEndOfFile) {
  InitModuleLoader();
  PumpWindow window;
  ASSERT_NE(window.hwnd, nullptr);
  SetHostWindows(window.hwnd, window.hwnd, GetModuleHandleA(nullptr));

  // Enumeration: load, read the record, free; Init is not called.
  ASSERT_TRUE(LoadInputPlugin("host_test_plugin.dll")) << "found in the program's own folder";
  In_Module* listed = GetInModule();
  ASSERT_NE(listed, nullptr);
  EXPECT_STREQ(listed->description, "Tonvalo test signal plug-in");
  EXPECT_EQ(Report()->initCalls, 0);
  // Loaded by the system loader, its kernel32 imports were pointed at the module loader.
  auto import = reinterpret_cast<void* (*)()>(
      MemGetProcAddress(static_cast<HMODULE>(PluginLibrary), "TestPluginGetProcAddressImport"));
  ASSERT_NE(import, nullptr);
  EXPECT_EQ(import(), reinterpret_cast<void*>(MemGetProcAddress));
  FreeInputPlugin();
  EXPECT_EQ(PluginLibrary, nullptr);
  EXPECT_FALSE(LoadInputPlugin("no_such_plugin.dll"));

  // First binding of the run: Init sees outMod still null.
  ASSERT_EQ(OutModule, nullptr);
  BindInputPlugin("host_test_plugin.dll");
  In_Module* mod = InModule.load();
  ASSERT_NE(mod, nullptr);
  TestPluginReportData* report = Report();
  EXPECT_EQ(report->initCalls, 1);
  EXPECT_EQ(report->outModAtInit, nullptr);
  EXPECT_EQ(mod->hMainWindow, window.hwnd);
  EXPECT_EQ(mod->hDllInstance, PluginLibrary);
  EXPECT_EQ(mod->SAAddPCMData, HostSAAddPCMData);
  EXPECT_EQ(mod->VSAAddPCMData, HostVSAAddPCMData);
  EXPECT_EQ(mod->dsp_dosamples, HostDspDoSamples);
  EXPECT_EQ(mod->EQSet, nullptr);
  AttachOutputModule();
  EXPECT_EQ(OutModule, OutMiniWaveModule());
  EXPECT_EQ(mod->outMod, OutModule);
  EXPECT_EQ(OutModule->hMainWindow, window.hwnd);

  ClearScope();
  PendingSeek = -1;
  ASSERT_EQ(mod->Play("sig_44100_2_16_1200.tst"), 0);
  EXPECT_EQ(report->outModAtPlay, OutModule) << "outMod is set before Play";
  ASSERT_TRUE(window.PumpUntil([&] { return report->framesWritten > 0; }, 5000));
  PendingSeek = 0;  // the position bar at its very start
  ASSERT_TRUE(window.PumpUntil([&] { return report->setOutputTimeCalls > 0; }, 5000));
  EXPECT_EQ(report->lastSeekMs, 0);
  EXPECT_EQ(report->seekThreadId, report->decodeThreadId) << "carried out on the decode thread";
  EXPECT_NE(report->seekThreadId, GetCurrentThreadId());
  EXPECT_EQ(PendingSeek.load(), -1);
  EXPECT_EQ(ReportedChannels.load(), 2);
  EXPECT_EQ(ReportedBits.load(), 16);
  ASSERT_TRUE(window.PumpUntil([&] { return PumpWindow::endOfFile > 0; }, 20000))
      << "frames written " << report->framesWritten << ", output time " << OutModule->GetOutputTime();
  EXPECT_GT(OutModule->GetOutputTime(), 0);
  int stamped = 0;
  for (int s = 0; s < kScopeSlots; ++s) stamped += ScopeSlot(s)[0] >= 0 ? 1 : 0;
  EXPECT_GT(stamped, 0) << "the scope was fed";
  mod->Stop();
  EXPECT_EQ(report->quitCalls, 0);

  // Stop while paused: the decode thread must not stay inside Write waiting for a device
  // buffer that a paused device never gives back.
  ASSERT_EQ(mod->Play("sig_44100_2_16_5000.tst"), 0);
  ASSERT_TRUE(window.PumpUntil([&] { return report->framesWritten > 44100 / 2; }, 10000));
  mod->Pause();
  Sleep(300);
  HANDLE stopper = CreateThread(nullptr, 0, StopPlugin, mod, 0, nullptr);
  const DWORD waited = WaitForSingleObject(stopper, 5000);
  EXPECT_EQ(waited, static_cast<DWORD>(WAIT_OBJECT_0)) << "Stop while paused hangs";
  if (waited != WAIT_OBJECT_0) {
    OutModule->Pause(0);  // let the decode thread go so the test can end
    WaitForSingleObject(stopper, INFINITE);
  }
  CloseHandle(stopper);
  EXPECT_EQ(OutModule->IsPlaying(), 1) << "closed";
  FreeInputPlugin();
  InModule = nullptr;

  // The next binding finds the output module already attached.
  BindInputPlugin("host_test_plugin.dll");
  ASSERT_NE(InModule.load(), nullptr);
  EXPECT_EQ(Report()->outModAtInit, OutModule);
  EXPECT_EQ(Report()->quitCalls, 0);
  FreeInputPlugin();
  InModule = nullptr;
  ShutdownModuleLoader();
}

}  // namespace
