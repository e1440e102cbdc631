// in_mod.dll: the Winamp 2 input plug-in around the module-replay engine. One instance per
// process. The host's user-interface thread calls every In_Module function except
// SetOutputTime, which arrives on our decode thread from inside SAAddPCMData.
//
// The DLL is mapped from memory by the player's own loader: no thread-local storage and no
// GetModuleFileName on our own handle.
#include <windows.h>

#include <atomic>
#include <cstring>
#include <new>

#include "common/decode_loop.h"
#include "common/winamp.h"
#include "plugins/in_mod/engine/player.h"

namespace {

constexpr int kSampleRate = 44100;
constexpr winamp::StreamFormat kFormat = {kSampleRate, 2, 16};
static_assert(inmod::kBlockFrames == winamp::kBlockFrames, "the engine renders the host's blocks");

// Mixer settings the engine is created with (44.1 kHz stereo 16-bit, polyphase FIR).
struct MixerSettings {
  int rate = kSampleRate;
  int channels = 2;
  int bits = 16;
  int resampling = 3;   // polyphase FIR
  int extra = 128;      // the engine's pan separation, 128 = full stereo
  float gain = 1.0f;
};

extern In_Module g_record;
In_Module& g_mod = g_record;

std::atomic<int32_t> g_loop_switch{0};
inmod::Player* g_player = nullptr;
MixerSettings* g_settings = nullptr;
char g_file[MAX_PATH] = {};
std::atomic<int32_t> g_decode_pos{0};   // ms, time stamp of the next block
std::atomic<int32_t> g_seek{-1};        // ms, -1 = none
std::atomic<int32_t> g_kill{0};
HANDLE g_thread = INVALID_HANDLE_VALUE;
std::atomic<int32_t> g_paused{0};
std::atomic<int32_t> g_length{0};

// Parses `file` into `player` (clear, read, load, rewind). A failed load leaves it empty and
// returns false (the player's LoadError says why).
bool LoadInto(inmod::Player* player, const char* file) {
  player->Clear();
  bool ok = file && *file && player->LoadFile(file);
  player->Rewind();
  return ok;
}

void ApplySettings(inmod::Player* p, const MixerSettings& s) { p->SetGain(s.gain); }

void SetLoopCounters(int n) {
  if (g_player) g_player->SetLoopCounters(n);
}

// The engine as the decode loop sees it. The loop switch is read before every block, so a
// "loopoff" received while the song loops lets it end at its next pass through the end.
class ModSource final : public winamp::DecodeSource {
 public:
  int Seek(int ms) override {
    g_player->Rewind();
    return g_player->Seek(ms);
  }
  int Render(uint8_t* block, int frames) override {
    if (g_loop_switch.load(std::memory_order_relaxed)) SetLoopCounters(-1);
    else if (g_player->LoopCounter() < 0) SetLoopCounters(0);
    g_player->RenderBlock(reinterpret_cast<int16_t*>(block));
    return inmod::kBlockFrames;
  }
  bool Ended() override {
    return g_player->SongEnded() && !g_loop_switch.load(std::memory_order_relaxed);
  }
};

DWORD WINAPI DecodeThread(LPVOID) {
  ModSource source;
  winamp::DecodeLoop loop(g_mod, kFormat, {&g_kill, &g_seek, &g_decode_pos},
                          winamp::SystemDecodePlatform());
  return static_cast<DWORD>(loop.Run(source));
}

void WA_CDECL Config(WaHwnd parent) {
  MessageBoxA(static_cast<HWND>(parent),
              "No configuration yet (Default: 44 KHz, 16-Bit, Stereo, Polyphase Fir Resampling)",
              "Configuration", MB_OK);
}

void WA_CDECL About(WaHwnd parent) {
  MessageBoxA(static_cast<HWND>(parent),
              "MOD Player Plugin based on ZelmTracker Technologies\r"
              "(c) ZelmTracker Technologies. All rights reserved.",
              "About IN_MOD.DLL", MB_OK);
}

void WA_CDECL Init() {
  g_loop_switch.store(0);
  delete g_player;
  delete g_settings;
  g_player = new (std::nothrow) inmod::Player();
  g_settings = new (std::nothrow) MixerSettings();
  if (g_player && g_settings) ApplySettings(g_player, *g_settings);
  g_decode_pos.store(0);
}

void WA_CDECL Quit() {
  delete g_settings;
  g_settings = nullptr;
  delete g_player;
  g_player = nullptr;
}

void WA_CDECL GetFileInfo(const char* file, char* title, int* length_ms) {
  try {
    const char* name = (file && *file) ? file : g_file;
    inmod::Player tmp;
    LoadInto(&tmp, name);
    if (title) std::strcpy(title, tmp.Title().c_str());
    if (length_ms) *length_ms = tmp.LengthMs() < 1000 ? 1000 : tmp.LengthMs();
  } catch (...) {
    if (title) *title = '\0';
    if (length_ms) *length_ms = 1000;
  }
}

int WA_CDECL InfoBox(const char*, WaHwnd) { return 0; }

int WA_CDECL IsOurFile(const char* name) {
  if (!name) return 0;
  if (std::strcmp(name, winamp::kLoopOn) == 0) g_loop_switch.store(1);
  else if (std::strcmp(name, winamp::kLoopOff) == 0) g_loop_switch.store(0);
  return 0;
}

void WA_CDECL Stop();

int WA_CDECL Play(const char* file) {
  if (!g_player) return 1;
  if (g_thread != INVALID_HANDLE_VALUE) Stop();  // a second Play without Stop
  bool loaded = false;
  try {
    lstrcpynA(g_file, file ? file : "", MAX_PATH);
    loaded = LoadInto(g_player, g_file);
  } catch (...) {
    g_player->Clear();
  }
  // A file that is no module we can play fails here, as the other plug-ins fail an unreadable
  // file: the host then plays nothing instead of a second of silence with an empty title.
  if (!loaded) return -1;
  SetLoopCounters(g_loop_switch.load() ? -1 : 0);
  g_decode_pos.store(0);
  g_seek.store(-1);
  Out_Module* out = g_mod.outMod;
  int latency = out ? out->Open(kSampleRate, 2, 16, -1, -1) : -1;
  if (latency < 0) {
    g_player->Clear();
    return 1;
  }
  int len = g_player->LengthMs();
  g_length.store(len < 1000 ? 1000 : len);
  winamp::ReportStreamInfo(g_mod, kFormat);
  if (g_mod.SAVSAInit) g_mod.SAVSAInit(latency, kSampleRate);
  if (g_mod.VSASetInfo) g_mod.VSASetInfo(kSampleRate, 2);
  out->SetVolume(winamp::kKeepVolume);
  // With the switch on the counters are refreshed to -1 before every block; 0 here lets a
  // "loopoff" end the song at its next pass through the end.
  SetLoopCounters(0);
  g_kill.store(0);
  g_paused.store(0);
  DWORD id = 0;
  HANDLE h = CreateThread(nullptr, 0, DecodeThread, nullptr, 0, &id);
  g_thread = h ? h : INVALID_HANDLE_VALUE;
  return 0;
}

void WA_CDECL Pause() {
  g_paused.store(1);
  if (g_mod.outMod) g_mod.outMod->Pause(1);
}

void WA_CDECL UnPause() {
  g_paused.store(0);
  if (g_mod.outMod) g_mod.outMod->Pause(0);
}

int WA_CDECL IsPaused() { return g_paused.load(); }

void WA_CDECL Stop() {
  if (g_thread != INVALID_HANDLE_VALUE) {
    g_kill.store(1);
    if (WaitForSingleObject(g_thread, INFINITE) == WAIT_TIMEOUT) {
      MessageBoxA(static_cast<HWND>(g_mod.hMainWindow), "Error asking thread to die!",
                  "Error killing decode thread", MB_OK);
      TerminateThread(g_thread, 0);
    }
    CloseHandle(g_thread);
    g_thread = INVALID_HANDLE_VALUE;
  }
  if (g_player) g_player->Clear();
  if (g_mod.outMod) g_mod.outMod->Close();
  if (g_mod.SAVSADeInit) g_mod.SAVSADeInit();
}

int WA_CDECL GetLength() { return g_length.load(); }

int WA_CDECL GetOutputTime() {
  Out_Module* out = g_mod.outMod;
  if (!out) return g_decode_pos.load();
  return out->GetOutputTime() - out->GetWrittenTime() + g_decode_pos.load();
}

void WA_CDECL SetOutputTime(int ms) { g_seek.store(ms); }

void WA_CDECL SetVolume(int v) {
  if (g_mod.outMod) g_mod.outMod->SetVolume(v);
}

void WA_CDECL SetPan(int p) {
  if (g_mod.outMod) g_mod.outMod->SetPan(p);
}

char g_description[] = "MOD Player Plugin based on ZelmTracker Technologies";
char g_extensions[] =
    "MOD\0Amiga ProTracker module (*.mod)\0"
    "S3M\0ScreamTracker 3 module (*.s3m)\0"
    "XM\0FastTracker 2 module (*.xm)\0"
    "IT\0ImpulseTracker module (*.it)\0"
    "IMF\0IMAGO Orpheus module (*.imf)\0"
    "ZLT\0ZelmTracker module (*.zlt)\0"
    "STM\0ScreamTracker 1.xx module (*.stm)\0"
    "669\0" "669 Composer module (*.669)\0"
    "MTM\0MultiTracker module (*.mtm)\0"
    "OKT\0Oktalyzer module (*.okt)\0"
    "WOW\0Mod's Gave/Grave Composer module (*.wow)\0"
    "DMF\0X-Tracker (*.dmf)\0";  // the literal's own NUL ends the list

// Filled at compile time: the image is mapped by a loader whose start-up path we do not rely on
// for running constructors before winampGetInModule2 is called.
In_Module g_record = {
    winamp::kInModuleVersion, g_description, nullptr, nullptr, g_extensions, 1, 1,
    Config, About, Init, Quit, GetFileInfo, InfoBox, IsOurFile, Play, Pause, UnPause, IsPaused,
    Stop, GetLength, GetOutputTime, SetOutputTime, SetVolume, SetPan,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr};

}  // namespace

WA_EXPORT In_Module* WA_CDECL winampGetInModule2() { return &g_record; }
