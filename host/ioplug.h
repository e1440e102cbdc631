// Plug-in binding and the host side of the Winamp 2 input-plug-in interface.
//
// One input plug-in library is loaded at a time. The player's user-interface thread loads,
// binds, attaches and frees it; the plug-in's decode thread calls the host callbacks, which
// report channels and bits, feed the oscilloscope buffer and carry out a seek the user
// interface left in PendingSeek. Values shared by the two threads are single 32-bit words
// (relaxed atomics); the scope buffer is shared without a lock, a torn frame only disturbs one
// drawing.
//
// Portable half (ioplug.cpp): the host state, ClearScope and the twelve host callbacks.
// Win32 half (ioplug_win32.cpp, library pp_host): LoadInputPlugin, FreeInputPlugin,
// BindInputPlugin, AttachOutputModule and the host window settings.
#pragma once

#include <atomic>
#include <cstdint>

#include "common/winamp.h"

// Scope buffer geometry: 576 slots of one stamp word followed by 576 sample values.
constexpr int kScopeSlots = 576;
constexpr int kScopeValues = 576;
constexpr int kScopeSlotWords = 1 + kScopeValues;  // 577 words a slot

// ---- Host state (program start: InModule null, OutModule null, PendingSeek -1,
// ReportedChannels 2, ReportedBits 0, scope buffer cleared) ----

// The bound plug-in's record, null when none. Written on the UI thread, read on both.
extern std::atomic<In_Module*> InModule;
// The output module's record once AttachOutputModule ran, else null. UI thread.
extern Out_Module* OutModule;
// Seek position in ms asked for by the UI thread; -1 means none. The decode thread takes it
// (inside SAAddPCMData) and resets it to -1.
extern std::atomic<int32_t> PendingSeek;
// Bits per sample and channel count of the last SAAddPCMData call (decode thread writes,
// UI thread reads).
extern std::atomic<int32_t> ReportedBits;
extern std::atomic<int32_t> ReportedChannels;
// 576 slots x 577 words: word 0 of a slot is its stamp (ms, -1 = free), words 1..576 the
// sample values (128 units = half the drawing height).
extern int32_t ScopeBuffer[kScopeSlots * kScopeSlotWords];
// Output time in ms last read by the UI timer, and the stamp of the slot drawn last.
extern std::atomic<int32_t> ScopeTime;
extern std::atomic<int32_t> ScopeLastStamp;

// Stamp and values of one slot (0..575).
inline int32_t* ScopeSlot(int slot) { return ScopeBuffer + slot * kScopeSlotWords; }

// Raised from SAVSAInit with the stream's sample rate (Hz), on the thread that calls the
// plug-in's Play (the UI thread). The player sets its panel's Frequency here. May be null.
extern void (*OnHostSampleRate)(int rate);

// The loaded library and its resolved "winampGetInModule2" (null when none). UI thread. The
// start-up enumeration calls GetInModule after LoadInputPlugin to read the record.
extern WaHinstance PluginLibrary;
extern winampGetInModule2Proc GetInModule;

// ---- Operations ----

// Loads a plug-in library through the module loader (a registered image is mapped from
// memory; any other name is loaded from the program's own folder by full path) and resolves
// "winampGetInModule2". True when the export was found. Frees a library loaded before.
bool LoadInputPlugin(const char* fileName);
// Frees the loaded library, if any; the plug-in's Quit is not called.
void FreeInputPlugin();
// LoadInputPlugin, then binds the record: window, instance and outMod, Init, the twelve host
// functions. On failure InModule becomes null and the box "Failed to load input plugin !"
// appears (no owner, caption "tonvalo vote pack player", error icon).
void BindInputPlugin(const char* fileName);
// Makes the wave output module OutModule, writes its window and instance, and sets outMod of
// the bound plug-in to it.
void AttachOutputModule();
// Same with another output module record (the command-line host attaches a WAV writer).
void AttachOutputModuleRecord(Out_Module* out);
// Sets ScopeTime and ScopeLastStamp to 0, zeroes the buffer and frees all 576 slots.
void ClearScope();

// Windows handed to plug-ins and to the output module: the main window (In_Module's
// hMainWindow, where plug-ins post the end-of-file notice), the application window
// (Out_Module's hMainWindow; the main window when null) and the program's instance.
// The player calls it once its main window exists, before binding any plug-in.
void SetHostWindows(WaHwnd mainWindow, WaHwnd applicationWindow, WaHinstance instance);

// The twelve host callbacks, as written into In_Module (C calling convention).
extern "C" {
void WA_CDECL HostSAVSAInit(int maxLatencyMs, int sampleRate);
void WA_CDECL HostSAVSADeInit();
void WA_CDECL HostSAAddPCMData(void* samples, int channels, int bits, int timeStampMs);
int WA_CDECL HostSAGetMode();
void WA_CDECL HostSAAdd(void* data, int timeStampMs, int mode);
void WA_CDECL HostVSAAddPCMData(void* samples, int channels, int bits, int timeStampMs);
int WA_CDECL HostVSAGetMode(int* spectrumChannels, int* waveChannels);
void WA_CDECL HostVSAAdd(void* data, int timeStampMs);
void WA_CDECL HostVSASetInfo(int sampleRate, int channels);
int WA_CDECL HostDspIsActive();
int WA_CDECL HostDspDoSamples(short* samples, int count, int bits, int channels, int rate);
void WA_CDECL HostSetInfo(int bitRate, int sampleRate, int stereo, int synched);
}

// Writes the twelve host functions into a record; EQSet keeps the plug-in's value.
void WriteHostCallbacks(In_Module* mod);
