// A Winamp 2 input plug-in for the host's tests: renders a computable signal (test_signal.h)
// on a decode thread through the host callbacks and the output module, seeks on request, and
// reports through TestPluginReport what the host did to it. Calls named in the environment
// fault instead of working (FaultRequested below).
#include <windows.h>

#include <stdexcept>
#include <vector>

#include "common/winamp.h"
#include "test_plugin_report.h"
#include "test_signal.h"

namespace {

TestPluginReportData g_report;
In_Module g_mod;
pp::test::SignalDesc g_signal;
HANDLE g_thread = nullptr;
volatile LONG g_kill = 0;
volatile LONG g_seekTo = -1;
volatile LONG g_paused = 0;
char g_description[] = "Tonvalo test signal plug-in";
char g_extensions[] = "TST\0Test signal (*.tst)\0";

// Faults on request: the environment variable PP_TEST_PLUGIN_FAULT lists the calls that fault
// (names separated by commas, e.g. "Play,Stop"); read at each call, so it also reaches the
// export a host calls right after loading the library.
bool FaultRequested(const char* call) {
  char list[256] = {};
  const DWORD n = GetEnvironmentVariableA("PP_TEST_PLUGIN_FAULT", list, sizeof list);
  if (n == 0 || n >= sizeof list) return false;
  const size_t len = lstrlenA(call);
  for (const char* p = list; *p;) {
    const char* end = p;
    while (*end && *end != ',') ++end;
    if (size_t(end - p) == len &&
        CompareStringA(LOCALE_INVARIANT, 0, p, int(len), call, int(len)) == CSTR_EQUAL)
      return true;
    p = *end ? end + 1 : end;
  }
  return false;
}

int* volatile g_null = nullptr;
volatile int g_zero = 0;
void WriteNull() { *g_null = 1; }
int DivideByZero() { return 100 / g_zero; }
void IllegalInstruction() { __asm__ __volatile__("ud2"); }
void PrivilegedInstruction() { __asm__ __volatile__("hlt"); }

void WA_CDECL Config(WaHwnd) {}
void WA_CDECL About(WaHwnd) {}
void WA_CDECL Init() {
  ++g_report.initCalls;
  if (FaultRequested("Init")) IllegalInstruction();
  g_report.outModAtInit = g_mod.outMod;
}
void WA_CDECL Quit() { ++g_report.quitCalls; }

void WA_CDECL GetFileInfo(const char* file, char* title, int* length) {
  if (FaultRequested("GetFileInfo")) {
    if (length) *length = DivideByZero();
    return;
  }
  pp::test::SignalDesc s = g_signal;
  if (file && *file && !pp::test::ParseSignalName(file, s)) return;
  if (title) wsprintfA(title, "Test signal %d Hz", s.rate);
  if (length) *length = s.ms;
}
int WA_CDECL InfoBox(const char*, WaHwnd) { return 0; }
int WA_CDECL IsOurFile(const char* fn) {
  if (FaultRequested("IsOurFile")) WriteNull();
  pp::test::SignalDesc s;
  return pp::test::ParseSignalName(fn, s) ? 1 : 0;
}

DWORD WINAPI Decode(LPVOID) {
  g_report.decodeThreadId = GetCurrentThreadId();
  const int frameBytes = g_signal.FrameBytes();
  std::vector<uint8_t> block(576 * frameBytes);
  int64_t frame = 0;
  const int64_t total = g_signal.Frames();
  Out_Module* out = g_mod.outMod;
  while (!g_kill) {
    LONG seek = InterlockedExchange(&g_seekTo, -1);
    if (seek >= 0) {
      frame = static_cast<int64_t>(seek) * g_signal.rate / 1000;
      out->Flush(seek);
    }
    if (frame >= total) {
      while (!g_kill && out->IsPlaying()) Sleep(10);
      if (!g_kill) PostMessageA(static_cast<HWND>(g_mod.hMainWindow), winamp::kWmEndOfFile, 0, 0);
      break;
    }
    const int frames = static_cast<int>(total - frame < 576 ? total - frame : 576);
    const int bytes = frames * frameBytes;
    if (out->CanWrite() < bytes) {
      Sleep(1);
      continue;
    }
    std::fill(block.begin(), block.end(), 0);
    for (int f = 0; f < frames; ++f)
      for (int c = 0; c < g_signal.channels; ++c)
        pp::test::SignalSample(g_signal, frame + f, c, &block[f * frameBytes + c * g_signal.bits / 8]);
    const int stamp = static_cast<int>(frame * 1000 / g_signal.rate);
    g_mod.SAAddPCMData(block.data(), g_signal.channels, g_signal.bits, stamp);
    g_mod.VSAAddPCMData(block.data(), g_signal.channels, g_signal.bits, stamp);
    int n = frames;
    if (g_mod.dsp_isactive())
      n = g_mod.dsp_dosamples(reinterpret_cast<short*>(block.data()), frames, g_signal.bits, g_signal.channels, g_signal.rate);
    out->Write(reinterpret_cast<char*>(block.data()), n * frameBytes);
    frame += frames;
    InterlockedExchange(&g_report.framesWritten, static_cast<LONG>(frame));
  }
  return 0;
}

// Throws and catches inside the plug-in: unwinding must work in the plug-in's own code, also
// when the host mapped it from memory (on x86-64 that needs its unwind tables registered).
void __attribute__((noinline)) ThrowAndCatch(const char* fn) {
  try {
    if (fn) throw std::runtime_error(fn);
  } catch (const std::runtime_error&) {
    ++g_report.exceptionsCaughtInPlay;
  }
}

int WA_CDECL Play(const char* fn) {
  g_report.outModAtPlay = g_mod.outMod;
  ThrowAndCatch(fn);
  if (FaultRequested("Play")) WriteNull();
  if (!pp::test::ParseSignalName(fn, g_signal) || !g_mod.outMod) return -1;
  if (g_mod.outMod->Open(g_signal.rate, g_signal.channels, g_signal.bits, -1, -1) < 0) return 1;
  g_mod.outMod->SetVolume(-666);
  g_mod.SAVSAInit(0, g_signal.rate);
  g_mod.VSASetInfo(g_signal.rate, g_signal.channels);
  g_kill = 0;
  g_seekTo = -1;
  g_paused = 0;
  g_thread = CreateThread(nullptr, 0, Decode, nullptr, 0, nullptr);
  return 0;
}
void WA_CDECL Pause() {
  if (FaultRequested("Pause")) WriteNull();
  g_paused = 1;
  g_mod.outMod->Pause(1);
}
void WA_CDECL UnPause() {
  g_paused = 0;
  g_mod.outMod->Pause(0);
}
int WA_CDECL IsPaused() { return FaultRequested("IsPaused") ? DivideByZero() : g_paused; }
void WA_CDECL Stop() {
  if (g_thread) {
    g_kill = 1;
    WaitForSingleObject(g_thread, INFINITE);
    CloseHandle(g_thread);
    g_thread = nullptr;
  }
  g_mod.outMod->Close();
  g_mod.SAVSADeInit();
  // After the decode thread has ended: a plug-in whose thread outlived a failed Stop would
  // be unmapped under it.
  if (FaultRequested("Stop")) IllegalInstruction();
}
int WA_CDECL GetLength() {
  if (FaultRequested("GetLength")) PrivilegedInstruction();
  return g_signal.ms;
}
int WA_CDECL GetOutputTime() { return g_mod.outMod->GetOutputTime(); }
void WA_CDECL SetOutputTime(int ms) {
  ++g_report.setOutputTimeCalls;
  g_report.lastSeekMs = ms;
  g_report.seekThreadId = GetCurrentThreadId();
  g_seekTo = ms;
}
void WA_CDECL SetVolume(int) {}
void WA_CDECL SetPan(int) {}

}  // namespace

WA_EXPORT In_Module* WA_CDECL winampGetInModule2() {
  if (FaultRequested("winampGetInModule2")) WriteNull();
  g_mod.version = winamp::kInModuleVersion;
  g_mod.description = g_description;
  g_mod.FileExtensions = g_extensions;
  g_mod.is_seekable = 1;
  g_mod.UsesOutputPlug = 1;
  g_mod.Config = Config;
  g_mod.About = About;
  g_mod.Init = Init;
  g_mod.Quit = Quit;
  g_mod.GetFileInfo = GetFileInfo;
  g_mod.InfoBox = InfoBox;
  g_mod.IsOurFile = IsOurFile;
  g_mod.Play = Play;
  g_mod.Pause = Pause;
  g_mod.UnPause = UnPause;
  g_mod.IsPaused = IsPaused;
  g_mod.Stop = Stop;
  g_mod.GetLength = GetLength;
  g_mod.GetOutputTime = GetOutputTime;
  g_mod.SetOutputTime = SetOutputTime;
  g_mod.SetVolume = SetVolume;
  g_mod.SetPan = SetPan;
  return &g_mod;
}

WA_EXPORT TestPluginReportData* WA_CDECL TestPluginReport() { return &g_report; }

// What this module's import of GetProcAddress points at (the loader patches system-loaded
// plug-ins so that it is the loader's own).
WA_EXPORT void* WA_CDECL TestPluginGetProcAddressImport() {
  return reinterpret_cast<void*>(&GetProcAddress);
}
