// in_exe: the executable-tune input plug-in. An entry of the executable compos is a program that
// plays its own tune; this plug-in starts it as a separate process and, while it runs, feeds
// silence through the host's output module so that the player's clock, position bar and
// end-of-entry handling work as for a music file. Pausing suspends the program's main thread,
// stopping terminates the program.
//
// The image is mapped from memory by the player's own loader: no static thread-local storage,
// and nothing here asks the system for this module's file name.

#include <windows.h>

#include <atomic>
#include <cstdint>
#include <cstring>

#include "common/decode_loop.h"
#include "common/winamp.h"

namespace {

constexpr int kSampleRate = 44100;
constexpr int kChannels = 2;
constexpr int kBits = 16;
constexpr int kFrameBytes = kChannels * kBits / 8;
constexpr winamp::StreamFormat kFormat = {kSampleRate, kChannels, kBits};
// The length reported for every program: they end by themselves, the clock runs for an hour.
constexpr int kTuneLengthMs = 3600000;
constexpr int kCommandFileChars = 255;

extern In_Module g_module;  // defined at the bottom, filled statically

// Plug-in state. One instance per process; the host binds one plug-in at a time.
constexpr size_t kMaxName = 32767;          // longest path the system accepts
char CurrentFile[kMaxName + 1];             // the file of the last Play
std::atomic<int32_t> Paused{0};             // 1 while paused
std::atomic<int32_t> Stopped{0};            // set by Stop, cleared by Init and Play
std::atomic<int32_t> DecodePosition{0};     // ms of silence written since start or last seek
std::atomic<int32_t> SeekRequest{-1};       // -1: none requested
std::atomic<int32_t> KillThread{0};         // decode thread runs while 0
HANDLE DecodeThread = INVALID_HANDLE_VALUE;  // -1 when there is none
int32_t TuneLength = 0;                     // 0 until Play has started a program
STARTUPINFOA StartInfo;
PROCESS_INFORMATION ProcessInfo;

// The name a title is made of: the given file unless null or empty, else the current one.
const char* NameFor(const char* file) { return (file && *file) ? file : CurrentFile; }

// The started program as the decode loop sees it: silence while it runs. A seek only restarts
// the reported time: the program cannot be positioned.
class SilenceSource final : public winamp::DecodeSource {
 public:
  int Seek(int) override { return 0; }
  int Render(uint8_t* block, int frames) override {
    std::memset(block, 0, static_cast<size_t>(frames) * kFrameBytes);
    return frames;
  }
  bool Ended() override {
    return WaitForSingleObject(ProcessInfo.hProcess, 1) == WAIT_OBJECT_0 ||
           Stopped.load(std::memory_order_relaxed) != 0;
  }
};

// Decode thread: writes blocks of silence while the started program runs, then waits for the
// output to drain and posts the end-of-file notice once. `arg` is the address of KillThread.
DWORD WINAPI DecodeLoopThread(LPVOID arg) {
  SilenceSource source;
  winamp::DecodeLoop loop(g_module, kFormat,
                          {static_cast<std::atomic<int32_t>*>(arg), &SeekRequest, &DecodePosition},
                          winamp::SystemDecodePlatform());
  return static_cast<DWORD>(loop.Run(source));
}

void WA_CDECL Config(WaHwnd parent) {
  MessageBoxA(static_cast<HWND>(parent), "No configuration yet", "Configuration", MB_OK);
}

void WA_CDECL About(WaHwnd parent) {
  MessageBoxA(static_cast<HWND>(parent),
              "EXE Player Plugin\rPlays the programs of the executable compos of Tonvalo",
              "About IN_EXE.DLL", MB_OK);
}

void WA_CDECL Init() {
  Stopped.store(0, std::memory_order_relaxed);
  DecodePosition.store(0, std::memory_order_relaxed);
}

void WA_CDECL Quit() {}

// Title: the name's last path component without its extension. The host's title buffer holds
// 65,537 bytes, so the copy stops at 65,536 characters.
void WA_CDECL GetFileInfo(const char* file, char* title, int* length_in_ms) {
  const char* name = NameFor(file);
  if (title) {
    const char* base = name;
    for (const char* p = name; *p; ++p)
      if (*p == '\\' || *p == '/' || *p == ':') base = p + 1;
    const char* dot = std::strrchr(base, '.');
    size_t n = dot ? static_cast<size_t>(dot - base) : std::strlen(base);
    const size_t limit = winamp::kTitleBufferSize - 1;
    if (n > limit) n = limit;
    std::memcpy(title, base, n);
    title[n] = '\0';
  }
  if (length_in_ms) *length_in_ms = kTuneLengthMs;
}

int WA_CDECL InfoBox(const char*, WaHwnd) { return 0; }

// The host picks this plug-in by the EXE extension; it never claims a file by probing.
int WA_CDECL IsOurFile(const char*) { return 0; }

// Starts the entry's program and the decode thread. 0 on success, 1 when the program cannot be
// started or the output cannot be opened (the program is then left running until Stop).
int WA_CDECL Play(const char* fn) {
  const char* file = fn ? fn : "";
  std::strncpy(CurrentFile, file, kMaxName);
  CurrentFile[kMaxName] = '\0';
  Stopped.store(0, std::memory_order_relaxed);

  // The program's own path in quotes (so blanks in folder names are kept) and a space; an
  // empty name runs the command interpreter with nothing to do.
  char command[kCommandFileChars + 16];
  if (*file) {
    size_t n = std::strlen(file);
    if (n > kCommandFileChars) n = kCommandFileChars;
    command[0] = '"';
    std::memcpy(command + 1, file, n);
    std::memcpy(command + 1 + n, "\" ", 3);
  } else {
    std::strcpy(command, "\"cmd\" /C ");
  }

  std::memset(&StartInfo, 0, sizeof StartInfo);
  std::memset(&ProcessInfo, 0, sizeof ProcessInfo);
  StartInfo.cb = 68;
  StartInfo.dwFlags = STARTF_USESHOWWINDOW;
  StartInfo.wShowWindow = SW_SHOWNORMAL;

  // The player's current folder, with a trailing backslash; left to the system when it does
  // not fit, which starts the program in the same folder.
  char dir[MAX_PATH + 2];
  const char* work_dir = nullptr;
  DWORD len = GetCurrentDirectoryA(MAX_PATH, dir);
  if (len > 0 && len < MAX_PATH) {
    if (dir[len - 1] != '\\') {
      dir[len] = '\\';
      dir[len + 1] = '\0';
    }
    work_dir = dir;
  }

  if (!CreateProcessA(nullptr, command, nullptr, nullptr, FALSE, NORMAL_PRIORITY_CLASS, nullptr,
                      work_dir, &StartInfo, &ProcessInfo))
    return 1;

  DecodePosition.store(0, std::memory_order_relaxed);
  SeekRequest.store(-1, std::memory_order_relaxed);
  Out_Module* out = g_module.outMod;
  int latency = out ? out->Open(kSampleRate, kChannels, kBits, -1, -1) : -1;
  if (latency < 0) return 1;
  TuneLength = kTuneLengthMs;
  winamp::ReportStreamInfo(g_module, kFormat);
  g_module.SAVSAInit(latency, kSampleRate);
  g_module.VSASetInfo(kSampleRate, kChannels);
  out->SetVolume(winamp::kKeepVolume);

  KillThread.store(0, std::memory_order_relaxed);
  HANDLE thread = CreateThread(nullptr, 0, DecodeLoopThread, &KillThread, 0, nullptr);
  DecodeThread = thread ? thread : INVALID_HANDLE_VALUE;
  return 0;
}

void WA_CDECL Pause() {
  Paused.store(1, std::memory_order_relaxed);
  if (g_module.outMod) g_module.outMod->Pause(1);
  SuspendThread(ProcessInfo.hThread);
}

void WA_CDECL UnPause() {
  Paused.store(0, std::memory_order_relaxed);
  if (g_module.outMod) g_module.outMod->Pause(0);
  ResumeThread(ProcessInfo.hThread);
}

int WA_CDECL IsPaused() { return Paused.load(std::memory_order_relaxed); }

// Ends the decode thread, closes the output and terminates the started program.
void WA_CDECL Stop() {
  if (DecodeThread != INVALID_HANDLE_VALUE) {
    KillThread.store(1, std::memory_order_relaxed);
    if (WaitForSingleObject(DecodeThread, INFINITE) == WAIT_TIMEOUT) {
      MessageBoxA(static_cast<HWND>(g_module.hMainWindow), "Error asking thread to die!",
                  "Error killing decode thread", MB_OK);
      TerminateThread(DecodeThread, 0);
    }
    CloseHandle(DecodeThread);
    DecodeThread = INVALID_HANDLE_VALUE;
  }
  if (g_module.outMod) g_module.outMod->Close();
  if (g_module.SAVSADeInit) g_module.SAVSADeInit();
  TerminateProcess(ProcessInfo.hProcess, 0);
  // The program's handles are given back here, so a player that plays many entries does not
  // collect them; a second Stop then terminates a null handle, which fails harmlessly.
  if (ProcessInfo.hThread) CloseHandle(ProcessInfo.hThread);
  if (ProcessInfo.hProcess) CloseHandle(ProcessInfo.hProcess);
  ProcessInfo.hThread = nullptr;
  ProcessInfo.hProcess = nullptr;
  Stopped.store(1, std::memory_order_relaxed);
}

int WA_CDECL GetLength() { return TuneLength; }

// Played time: the silence written since the start or the last seek, less what the output
// still holds.
int WA_CDECL GetOutputTime() {
  int32_t pos = DecodePosition.load(std::memory_order_relaxed);
  Out_Module* out = g_module.outMod;
  if (!out) return pos;
  return pos + (out->GetOutputTime() - out->GetWrittenTime());
}

// Called by the host on the decode thread (inside SAAddPCMData) or the user-interface thread.
void WA_CDECL SetOutputTime(int time_in_ms) {
  SeekRequest.store(time_in_ms, std::memory_order_relaxed);
}

// Volume and pan only scale the silence; the program's own sound is its own business.
void WA_CDECL SetVolume(int volume) {
  if (g_module.outMod) g_module.outMod->SetVolume(volume);
}

void WA_CDECL SetPan(int pan) {
  if (g_module.outMod) g_module.outMod->SetPan(pan);
}

char kDescription[] = "EXE Player Plugin";
char kExtensions[] = "EXE\0Executable file (*.exe)\0";  // the literal adds the closing empty text

In_Module g_module = {
    winamp::kInModuleVersion,
    kDescription,
    nullptr,  // hMainWindow (host)
    nullptr,  // hDllInstance (host)
    kExtensions,
    1,  // is_seekable
    1,  // UsesOutputPlug
    Config,
    About,
    Init,
    Quit,
    GetFileInfo,
    InfoBox,
    IsOurFile,
    Play,
    Pause,
    UnPause,
    IsPaused,
    Stop,
    GetLength,
    GetOutputTime,
    SetOutputTime,
    SetVolume,
    SetPan,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,  // SA/VSA callbacks (host)
    nullptr, nullptr, nullptr, nullptr, nullptr,           // VSASetInfo, dsp (host)
    nullptr,  // EQSet: never filled
    nullptr,  // SetInfo (host)
    nullptr,  // outMod (host)
};

}  // namespace

WA_EXPORT In_Module* WA_CDECL winampGetInModule2() { return &g_module; }
