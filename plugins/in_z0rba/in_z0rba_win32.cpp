// in_z0rba.dll: the Winamp 2 input plug-in that plays Z0RBA modules. The host calls every
// In_Module function on its user-interface thread (SetOutputTime from its SAAddPCMData, on our
// decode thread); the decode thread renders 576-frame blocks of 16-bit stereo at 44100 Hz and
// writes them through the host's output module. The image is mapped from memory by the host's
// own loader: no static thread-local storage, no GetModuleFileName of our own handle.
#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "common/decode_loop.h"
#include "common/winamp.h"
#include "plugins/in_z0rba/Track.h"

namespace {

// Values the user-interface thread and the decode thread share, each a single 32-bit word.
std::atomic<int32_t> g_decodePos{0};  // ms, time stamp of the next block
std::atomic<int32_t> g_seekRequest{-1};  // ms, -1 = none
std::atomic<int32_t> g_kill{0};
std::atomic<int32_t> g_paused{0};
std::atomic<int32_t> g_length{0};  // ms

z0rba::TTrack* g_track = nullptr;  // Init .. Quit; used by the decode thread while it runs
std::string g_fileName;            // the file of the last Play
HANDLE g_thread = INVALID_HANDLE_VALUE;

extern In_Module g_module;

void WA_CDECL Config(WaHwnd parent) {
  MessageBoxA(static_cast<HWND>(parent), "No configuration yet", "Configuration", MB_OK);
}

void WA_CDECL About(WaHwnd parent) {
  MessageBoxA(static_cast<HWND>(parent),
              "Z0RBA Player Plugin\n(c) the Tonvalo vote pack developers. All rights reserved.",
              "About", MB_OK);
}

void WA_CDECL Init() {
  try {
    if (!g_track) g_track = new z0rba::TTrack();
  } catch (...) {
    g_track = nullptr;
  }
  g_decodePos = 0;
}

void WA_CDECL Quit() {
  delete g_track;
  g_track = nullptr;
}

void WA_CDECL GetFileInfo(const char* file, char* title, int* length) {
  try {
    std::string name = (file && *file) ? std::string(file) : g_fileName;
    // The title is all we need of the file: a module of its own, not the playing track.
    std::unique_ptr<z0rba::TModule> module(new z0rba::TModule());
    module->LoadFile(name);
    if (title) {
      const std::string& t = module->title;
      size_t n = strnlen(t.c_str(), t.size());
      if (n > static_cast<size_t>(winamp::kTitleBufferSize - 1)) n = winamp::kTitleBufferSize - 1;
      std::memcpy(title, t.data(), n);
      title[n] = '\0';
    }
  } catch (...) {
    if (title) title[0] = '\0';
  }
  if (length) *length = z0rba::kReportedLength;
}

int WA_CDECL InfoBox(const char*, WaHwnd) { return 0; }

int WA_CDECL IsOurFile(const char*) { return 0; }

constexpr winamp::StreamFormat kFormat = {z0rba::kMixRate, 2, 16};
static_assert(z0rba::kBlockFrames == winamp::kBlockFrames, "the track renders the host's blocks");
// The track renders floats and converts them in place: the block buffer is its scratch.
static_assert(winamp::kDecodeBufferBytes >= z0rba::kBlockFrames * 2 * int(sizeof(float)),
              "room for a block of float samples");

// The track as the decode loop sees it. Every seek restarts the song at its beginning.
class TrackSource final : public winamp::DecodeSource {
 public:
  int Seek(int) override {
    g_track->Start();
    return 0;
  }
  int Render(uint8_t* block, int) override {
    g_track->RenderBlock(block);
    return z0rba::kBlockFrames;
  }
  bool Ended() override { return g_track->SongEnded(); }
};

DWORD WINAPI DecodeThread(LPVOID) {
  TrackSource source;
  winamp::DecodeLoop loop(g_module, kFormat, {&g_kill, &g_seekRequest, &g_decodePos},
                          winamp::SystemDecodePlatform());
  return static_cast<DWORD>(loop.Run(source));
}

void WA_CDECL Stop();

int WA_CDECL Play(const char* file) {
  if (!g_track) return 1;
  try {
    g_fileName = file ? file : "";
    g_track->LoadFile(g_fileName);  // not checked: a foreign file plays the reset track
  } catch (...) {
    g_track->Reset();
  }
  g_track->Start();
  g_decodePos = 0;
  g_seekRequest = -1;
  Out_Module* out = g_module.outMod;
  int latency = out ? out->Open(z0rba::kMixRate, 2, 16, -1, -1) : -1;
  if (latency < 0) {
    g_track->Reset();
    return 1;
  }
  g_length = z0rba::kReportedLength;
  winamp::ReportStreamInfo(g_module, kFormat);
  if (g_module.SAVSAInit) g_module.SAVSAInit(latency, z0rba::kMixRate);
  if (g_module.VSASetInfo) g_module.VSASetInfo(z0rba::kMixRate, 2);
  out->SetVolume(winamp::kKeepVolume);
  g_kill = 0;
  DWORD id;
  HANDLE thread = CreateThread(nullptr, 0, DecodeThread, nullptr, 0, &id);
  if (!thread) {
    // Nothing may be left running when the thread cannot start.
    g_track->Reset();
    out->Close();
    if (g_module.SAVSADeInit) g_module.SAVSADeInit();
    return 1;
  }
  g_thread = thread;
  return 0;
}

void WA_CDECL Pause() {
  g_paused = 1;
  if (g_module.outMod) g_module.outMod->Pause(1);
}

void WA_CDECL UnPause() {
  g_paused = 0;
  if (g_module.outMod) g_module.outMod->Pause(0);
}

int WA_CDECL IsPaused() { return g_paused; }

void WA_CDECL Stop() {
  if (g_thread != INVALID_HANDLE_VALUE) {
    g_kill = 1;
    if (WaitForSingleObject(g_thread, INFINITE) == WAIT_TIMEOUT) {
      MessageBoxA(nullptr, "Error asking thread to die!", "Error killing decode thread", MB_OK);
      TerminateThread(g_thread, 0);
    }
    CloseHandle(g_thread);
    g_thread = INVALID_HANDLE_VALUE;
  }
  if (g_track) g_track->Reset();
  if (g_module.outMod) g_module.outMod->Close();
  if (g_module.SAVSADeInit) g_module.SAVSADeInit();
}

int WA_CDECL GetLength() { return g_length; }

int WA_CDECL GetOutputTime() {
  Out_Module* out = g_module.outMod;
  if (!out) return g_decodePos;
  return g_decodePos + out->GetOutputTime() - out->GetWrittenTime();
}

void WA_CDECL SetOutputTime(int ms) { g_seekRequest = ms; }

void WA_CDECL SetVolume(int v) {
  if (g_module.outMod) g_module.outMod->SetVolume(v);
}

void WA_CDECL SetPan(int p) {
  if (g_module.outMod) g_module.outMod->SetPan(p);
}

char g_description[] = "Z0RBA Player Plugin";
char g_extensions[] = "Z0RBA\0Z0RBA module (*.z0rba)\0";

In_Module g_module = {
    winamp::kInModuleVersion,
    g_description,
    nullptr,  // hMainWindow: host
    nullptr,  // hDllInstance: host
    g_extensions,
    1,  // is_seekable
    1,  // UsesOutputPlug
    Config, About, Init, Quit, GetFileInfo, InfoBox, IsOurFile, Play, Pause, UnPause, IsPaused,
    Stop, GetLength, GetOutputTime, SetOutputTime, SetVolume, SetPan,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr,  // dsp_dosamples
    nullptr,  // EQSet
    nullptr,  // SetInfo
    nullptr,  // outMod
};

}  // namespace

WA_EXPORT In_Module* WA_CDECL winampGetInModule2() { return &g_module; }
