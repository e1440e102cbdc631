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

// The decode thread: renders blocks while the output has room, carries out seeks, and once
// the song has ended lets the output drain and posts the end-of-file notice.
DWORD WINAPI DecodeThread(LPVOID) {
  std::unique_ptr<float[]> buffer(new (std::nothrow) float[z0rba::kBlockBufferBytes / 4]);
  if (!buffer) return 1;
  char* block = reinterpret_cast<char*>(buffer.get());
  bool ended = false;
  while (g_kill.load(std::memory_order_relaxed) == 0) {
    int32_t request = g_seekRequest.load(std::memory_order_relaxed);
    if (request != -1) {
      // Every seek restarts the song at its beginning.
      g_decodePos = request;
      g_seekRequest = -1;
      ended = false;
      g_track->Start();
      g_decodePos = 0;
      if (g_module.outMod) g_module.outMod->Flush(0);
    }
    Out_Module* out = g_module.outMod;
    if (!out) {
      Sleep(10);
      continue;
    }
    if (ended) {
      out->CanWrite();
      if (out->IsPlaying() == 0) {
        PostMessageA(static_cast<HWND>(g_module.hMainWindow), winamp::kWmEndOfFile, 0, 0);
        return 0;
      }
      Sleep(10);
      continue;
    }
    if (out->CanWrite() < z0rba::kBlockBytes) {
      Sleep(10);
      continue;
    }
    g_track->RenderBlock(block);
    int32_t stamp = g_decodePos.load(std::memory_order_relaxed);
    if (g_module.SAAddPCMData) g_module.SAAddPCMData(block, 2, 16, stamp);
    if (g_module.VSAAddPCMData) g_module.VSAAddPCMData(block, 2, 16, stamp);
    g_decodePos = stamp + 13;
    int len = z0rba::kBlockBytes;
    if (g_module.dsp_isactive && g_module.dsp_isactive() && g_module.dsp_dosamples) {
      len = 4 * g_module.dsp_dosamples(reinterpret_cast<short*>(block), z0rba::kBlockFrames, 16,
                                        2, z0rba::kMixRate);
      // A DSP may lengthen a block, but never beyond the buffer it works in.
      if (len < 0) len = 0;
      if (len > z0rba::kBlockBufferBytes) len = z0rba::kBlockBufferBytes;
    }
    out->Write(block, len);
    if (g_track->SongEnded()) ended = true;
  }
  return 0;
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
  if (g_module.SetInfo) g_module.SetInfo(1411, 44, 2, 1);
  if (g_module.SAVSAInit) g_module.SAVSAInit(latency, z0rba::kMixRate);
  if (g_module.VSASetInfo) g_module.VSASetInfo(z0rba::kMixRate, 2);
  out->SetVolume(-666);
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
