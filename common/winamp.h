// The Winamp 2 plug-in records shared by the player and every input plug-in.
// Both records cross module boundaries: C linkage, the C calling convention, every member
// 4 bytes in the 32-bit build. Portable code may include this header: it uses no Win32 types.
#pragma once

#include <stdint.h>

#if defined(_WIN32)
#define WA_CDECL __cdecl
#define WA_EXPORT extern "C" __declspec(dllexport)
#else
#define WA_CDECL
#define WA_EXPORT extern "C" __attribute__((visibility("default")))
#endif

extern "C" {

// Window and instance handles travel as opaque pointers; they are HWND and HINSTANCE on Windows.
typedef void* WaHwnd;
typedef void* WaHinstance;

struct Out_Module;

struct In_Module {
  int version;                 // 0x100
  char* description;
  WaHwnd hMainWindow;          // host
  WaHinstance hDllInstance;    // host
  char* FileExtensions;        // "EXT\0Description\0...\0"
  int is_seekable;
  int UsesOutputPlug;
  void(WA_CDECL* Config)(WaHwnd hwndParent);
  void(WA_CDECL* About)(WaHwnd hwndParent);
  void(WA_CDECL* Init)();
  void(WA_CDECL* Quit)();
  void(WA_CDECL* GetFileInfo)(const char* file, char* title, int* length_in_ms);
  int(WA_CDECL* InfoBox)(const char* file, WaHwnd hwndParent);
  int(WA_CDECL* IsOurFile)(const char* fn);
  int(WA_CDECL* Play)(const char* fn);
  void(WA_CDECL* Pause)();
  void(WA_CDECL* UnPause)();
  int(WA_CDECL* IsPaused)();
  void(WA_CDECL* Stop)();
  int(WA_CDECL* GetLength)();
  int(WA_CDECL* GetOutputTime)();
  void(WA_CDECL* SetOutputTime)(int time_in_ms);
  void(WA_CDECL* SetVolume)(int volume);
  void(WA_CDECL* SetPan)(int pan);
  // Host callbacks, written by the host after binding.
  void(WA_CDECL* SAVSAInit)(int maxlatency_in_ms, int srate);
  void(WA_CDECL* SAVSADeInit)();
  void(WA_CDECL* SAAddPCMData)(void* PCMData, int nch, int bps, int timestamp);
  int(WA_CDECL* SAGetMode)();
  void(WA_CDECL* SAAdd)(void* data, int timestamp, int csa);
  void(WA_CDECL* VSAAddPCMData)(void* PCMData, int nch, int bps, int timestamp);
  int(WA_CDECL* VSAGetMode)(int* specNch, int* waveNch);
  void(WA_CDECL* VSAAdd)(void* data, int timestamp);
  void(WA_CDECL* VSASetInfo)(int srate, int nch);
  int(WA_CDECL* dsp_isactive)();
  int(WA_CDECL* dsp_dosamples)(short int* samples, int numsamples, int bps, int nch, int srate);
  void(WA_CDECL* EQSet)(int on, char data[10], int preamp);  // never written or called by the host
  void(WA_CDECL* SetInfo)(int bitrate, int srate, int stereo, int synched);
  Out_Module* outMod;          // host
};

struct Out_Module {
  int version;                 // 1
  char* description;           // begins "Out Mini WaveOut"
  int id;                      // 0
  WaHwnd hMainWindow;
  WaHinstance hDllInstance;
  void(WA_CDECL* Config)(WaHwnd hwndParent);
  void(WA_CDECL* About)(WaHwnd hwndParent);
  void(WA_CDECL* Init)();
  void(WA_CDECL* Quit)();
  int(WA_CDECL* Open)(int samplerate, int numchannels, int bitspersamp, int bufferlenms,
                      int prebufferms);
  void(WA_CDECL* Close)();
  int(WA_CDECL* Write)(char* buf, int len);
  int(WA_CDECL* CanWrite)();
  int(WA_CDECL* IsPlaying)();
  int(WA_CDECL* Pause)(int pause);
  void(WA_CDECL* SetVolume)(int volume);
  void(WA_CDECL* SetPan)(int pan);
  void(WA_CDECL* Flush)(int t);
  int(WA_CDECL* GetOutputTime)();
  int(WA_CDECL* GetWrittenTime)();
};

// The export every input plug-in provides.
typedef In_Module*(WA_CDECL* winampGetInModule2Proc)();

}  // extern "C"

namespace winamp {

constexpr int kInModuleVersion = 0x100;
constexpr int kOutModuleVersion = 1;
// End-of-file notice posted by a plug-in to hMainWindow, both parameters 0 (WM_USER + 2).
constexpr unsigned kWmEndOfFile = 0x0400 + 2;
// File names that switch looping of the module-replay plug-in's current tune.
constexpr const char* kLoopOn = "loopon";
constexpr const char* kLoopOff = "loopoff";
// Size of the title buffer the host hands to GetFileInfo.
constexpr int kTitleBufferSize = 65537;
// Name of the export.
constexpr const char* kGetInModuleExport = "winampGetInModule2";

}  // namespace winamp

#if defined(__i386__) || defined(_M_IX86)
#include <stddef.h>
static_assert(sizeof(In_Module) == 152, "In_Module is 152 bytes");
static_assert(sizeof(Out_Module) == 80, "Out_Module is 80 bytes");
static_assert(offsetof(In_Module, version) == 0x00, "");
static_assert(offsetof(In_Module, description) == 0x04, "");
static_assert(offsetof(In_Module, hMainWindow) == 0x08, "");
static_assert(offsetof(In_Module, hDllInstance) == 0x0C, "");
static_assert(offsetof(In_Module, FileExtensions) == 0x10, "");
static_assert(offsetof(In_Module, is_seekable) == 0x14, "");
static_assert(offsetof(In_Module, UsesOutputPlug) == 0x18, "");
static_assert(offsetof(In_Module, Config) == 0x1C, "");
static_assert(offsetof(In_Module, About) == 0x20, "");
static_assert(offsetof(In_Module, Init) == 0x24, "");
static_assert(offsetof(In_Module, Quit) == 0x28, "");
static_assert(offsetof(In_Module, GetFileInfo) == 0x2C, "");
static_assert(offsetof(In_Module, InfoBox) == 0x30, "");
static_assert(offsetof(In_Module, IsOurFile) == 0x34, "");
static_assert(offsetof(In_Module, Play) == 0x38, "");
static_assert(offsetof(In_Module, Pause) == 0x3C, "");
static_assert(offsetof(In_Module, UnPause) == 0x40, "");
static_assert(offsetof(In_Module, IsPaused) == 0x44, "");
static_assert(offsetof(In_Module, Stop) == 0x48, "");
static_assert(offsetof(In_Module, GetLength) == 0x4C, "");
static_assert(offsetof(In_Module, GetOutputTime) == 0x50, "");
static_assert(offsetof(In_Module, SetOutputTime) == 0x54, "");
static_assert(offsetof(In_Module, SetVolume) == 0x58, "");
static_assert(offsetof(In_Module, SetPan) == 0x5C, "");
static_assert(offsetof(In_Module, SAVSAInit) == 0x60, "");
static_assert(offsetof(In_Module, SAVSADeInit) == 0x64, "");
static_assert(offsetof(In_Module, SAAddPCMData) == 0x68, "");
static_assert(offsetof(In_Module, SAGetMode) == 0x6C, "");
static_assert(offsetof(In_Module, SAAdd) == 0x70, "");
static_assert(offsetof(In_Module, VSAAddPCMData) == 0x74, "");
static_assert(offsetof(In_Module, VSAGetMode) == 0x78, "");
static_assert(offsetof(In_Module, VSAAdd) == 0x7C, "");
static_assert(offsetof(In_Module, VSASetInfo) == 0x80, "");
static_assert(offsetof(In_Module, dsp_isactive) == 0x84, "");
static_assert(offsetof(In_Module, dsp_dosamples) == 0x88, "");
static_assert(offsetof(In_Module, EQSet) == 0x8C, "");
static_assert(offsetof(In_Module, SetInfo) == 0x90, "");
static_assert(offsetof(In_Module, outMod) == 0x94, "");
static_assert(offsetof(Out_Module, version) == 0x00, "");
static_assert(offsetof(Out_Module, description) == 0x04, "");
static_assert(offsetof(Out_Module, id) == 0x08, "");
static_assert(offsetof(Out_Module, hMainWindow) == 0x0C, "");
static_assert(offsetof(Out_Module, hDllInstance) == 0x10, "");
static_assert(offsetof(Out_Module, Config) == 0x14, "");
static_assert(offsetof(Out_Module, About) == 0x18, "");
static_assert(offsetof(Out_Module, Init) == 0x1C, "");
static_assert(offsetof(Out_Module, Quit) == 0x20, "");
static_assert(offsetof(Out_Module, Open) == 0x24, "");
static_assert(offsetof(Out_Module, Close) == 0x28, "");
static_assert(offsetof(Out_Module, Write) == 0x2C, "");
static_assert(offsetof(Out_Module, CanWrite) == 0x30, "");
static_assert(offsetof(Out_Module, IsPlaying) == 0x34, "");
static_assert(offsetof(Out_Module, Pause) == 0x38, "");
static_assert(offsetof(Out_Module, SetVolume) == 0x3C, "");
static_assert(offsetof(Out_Module, SetPan) == 0x40, "");
static_assert(offsetof(Out_Module, Flush) == 0x44, "");
static_assert(offsetof(Out_Module, GetOutputTime) == 0x48, "");
static_assert(offsetof(Out_Module, GetWrittenTime) == 0x4C, "");
#elif defined(__x86_64__) || defined(_M_X64)
#include <stddef.h>
// The 64-bit build: the natural layout of the same declarations (pointers 8 bytes and aligned).
static_assert(sizeof(In_Module) == 296, "In_Module is 296 bytes");
static_assert(sizeof(Out_Module) == 160, "Out_Module is 160 bytes");
static_assert(offsetof(In_Module, version) == 0x00, "");
static_assert(offsetof(In_Module, description) == 0x08, "");
static_assert(offsetof(In_Module, hMainWindow) == 0x10, "");
static_assert(offsetof(In_Module, hDllInstance) == 0x18, "");
static_assert(offsetof(In_Module, FileExtensions) == 0x20, "");
static_assert(offsetof(In_Module, is_seekable) == 0x28, "");
static_assert(offsetof(In_Module, UsesOutputPlug) == 0x2C, "");
static_assert(offsetof(In_Module, Config) == 0x30, "");
static_assert(offsetof(In_Module, About) == 0x38, "");
static_assert(offsetof(In_Module, Init) == 0x40, "");
static_assert(offsetof(In_Module, Quit) == 0x48, "");
static_assert(offsetof(In_Module, GetFileInfo) == 0x50, "");
static_assert(offsetof(In_Module, InfoBox) == 0x58, "");
static_assert(offsetof(In_Module, IsOurFile) == 0x60, "");
static_assert(offsetof(In_Module, Play) == 0x68, "");
static_assert(offsetof(In_Module, Pause) == 0x70, "");
static_assert(offsetof(In_Module, UnPause) == 0x78, "");
static_assert(offsetof(In_Module, IsPaused) == 0x80, "");
static_assert(offsetof(In_Module, Stop) == 0x88, "");
static_assert(offsetof(In_Module, GetLength) == 0x90, "");
static_assert(offsetof(In_Module, GetOutputTime) == 0x98, "");
static_assert(offsetof(In_Module, SetOutputTime) == 0xA0, "");
static_assert(offsetof(In_Module, SetVolume) == 0xA8, "");
static_assert(offsetof(In_Module, SetPan) == 0xB0, "");
static_assert(offsetof(In_Module, SAVSAInit) == 0xB8, "");
static_assert(offsetof(In_Module, SAVSADeInit) == 0xC0, "");
static_assert(offsetof(In_Module, SAAddPCMData) == 0xC8, "");
static_assert(offsetof(In_Module, SAGetMode) == 0xD0, "");
static_assert(offsetof(In_Module, SAAdd) == 0xD8, "");
static_assert(offsetof(In_Module, VSAAddPCMData) == 0xE0, "");
static_assert(offsetof(In_Module, VSAGetMode) == 0xE8, "");
static_assert(offsetof(In_Module, VSAAdd) == 0xF0, "");
static_assert(offsetof(In_Module, VSASetInfo) == 0xF8, "");
static_assert(offsetof(In_Module, dsp_isactive) == 0x100, "");
static_assert(offsetof(In_Module, dsp_dosamples) == 0x108, "");
static_assert(offsetof(In_Module, EQSet) == 0x110, "");
static_assert(offsetof(In_Module, SetInfo) == 0x118, "");
static_assert(offsetof(In_Module, outMod) == 0x120, "");
static_assert(offsetof(Out_Module, version) == 0x00, "");
static_assert(offsetof(Out_Module, description) == 0x08, "");
static_assert(offsetof(Out_Module, id) == 0x10, "");
static_assert(offsetof(Out_Module, hMainWindow) == 0x18, "");
static_assert(offsetof(Out_Module, hDllInstance) == 0x20, "");
static_assert(offsetof(Out_Module, Config) == 0x28, "");
static_assert(offsetof(Out_Module, About) == 0x30, "");
static_assert(offsetof(Out_Module, Init) == 0x38, "");
static_assert(offsetof(Out_Module, Quit) == 0x40, "");
static_assert(offsetof(Out_Module, Open) == 0x48, "");
static_assert(offsetof(Out_Module, Close) == 0x50, "");
static_assert(offsetof(Out_Module, Write) == 0x58, "");
static_assert(offsetof(Out_Module, CanWrite) == 0x60, "");
static_assert(offsetof(Out_Module, IsPlaying) == 0x68, "");
static_assert(offsetof(Out_Module, Pause) == 0x70, "");
static_assert(offsetof(Out_Module, SetVolume) == 0x78, "");
static_assert(offsetof(Out_Module, SetPan) == 0x80, "");
static_assert(offsetof(Out_Module, Flush) == 0x88, "");
static_assert(offsetof(Out_Module, GetOutputTime) == 0x90, "");
static_assert(offsetof(Out_Module, GetWrittenTime) == 0x98, "");
#endif
