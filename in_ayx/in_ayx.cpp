// in_ayx.dll: the Winamp 2 input plug-in record, Play/Stop and the playback thread.
// Every callback runs on the host's thread except the thread procedure; the values the two
// share are single 32-bit words (relaxed atomics), and Stop waits for the thread before the
// song's memory goes.
#include <windows.h>
#include <commctrl.h>

#include <atomic>
#include <cstring>

#include "common/winamp.h"
#include "in_ayx/plugin_state.h"
#include "in_ayx/resource.h"

namespace ayx {

namespace {

constexpr UINT kHostRepeatCommand = 40022;  // the host's Repeat item in its system menu
constexpr int kBlockBufferBytes = 2 * kBlockSamples * 2 * 2;  // a DSP stage may double a block

PluginState g_state;
std::atomic<int32_t> g_decode_ms{0};
std::atomic<int32_t> g_seek_ms{-1};
std::atomic<int32_t> g_paused{0};
std::atomic<int32_t> g_kill{0};
HANDLE g_thread = nullptr;

class ProfileStore : public SettingsStore {
 public:
  explicit ProfileStore(std::string path) : path_(std::move(path)) {}
  std::string Get(const char* key, const std::string& fallback) override {
    char buf[256];
    GetPrivateProfileStringA(kSettingsSection, key, fallback.c_str(), buf, sizeof buf, path_.c_str());
    return buf;
  }
  void Set(const char* key, const std::string& value) override {
    WritePrivateProfileStringA(kSettingsSection, key, value.c_str(), path_.c_str());
  }

 private:
  std::string path_;
};

std::string SettingsPath() {
  char exe[MAX_PATH + 1] = {0};
  GetModuleFileNameA(nullptr, exe, 255);
  return SettingsPathForHost(exe);
}

HWND HostWindow() { return static_cast<HWND>(g_state.module->hMainWindow); }

// The host's Repeat: item 40022 of its main window's system menu; a missing item (-1)
// counts as checked.
bool HostRepeatChecked() {
  HMENU menu = GetSystemMenu(HostWindow(), FALSE);
  UINT st = GetMenuState(menu, kHostRepeatCommand, MF_BYCOMMAND);
  return (st & MF_CHECKED) != 0;
}

DWORD WINAPI PlaybackThread(LPVOID param) {
  auto* kill = static_cast<std::atomic<int32_t>*>(param);
  In_Module* mod = g_state.module;
  Song& song = *g_state.song;
  const int ch = song.Channels();
  const int bits = song.Bits();
  const int rate = static_cast<int>(song.Rate());
  const uint32_t bps = song.BytesPerSample();
  alignas(4) static uint8_t block[kBlockBufferBytes];
  bool done = false;
  while (!kill->load(std::memory_order_relaxed)) {
    // Seek to whole seconds by replaying the register writes of the frames before it.
    int32_t req = g_seek_ms.exchange(-1, std::memory_order_relaxed);
    if (req != -1) {
      if (req < 0) req = 0;
      const int32_t t = req - req % 1000;
      done = false;
      g_decode_ms.store(t, std::memory_order_relaxed);
      const uint32_t target = static_cast<uint32_t>(static_cast<uint64_t>(song.PlayerFreq()) * t / 1000);
      if (!song.Seek(target)) done = true;  // past the end: the song is over
      mod->outMod->Flush(t);
    }
    if (done && song.Buffered() == 0) {
      mod->outMod->CanWrite();
      if (!mod->outMod->IsPlaying()) {
        PostMessageA(HostWindow(), winamp::kWmEndOfFile, 0, 0);
        return 0;
      }
      Sleep(10);
      continue;
    }
    const bool stop_at_end = !(g_state.repeat.load(std::memory_order_relaxed) != 0 && HostRepeatChecked());
    if (!done) {
      int32_t loop_ms = -1;
      if (song.Fill(kBlockSamples, stop_at_end, &loop_ms)) done = true;
      if (loop_ms >= 0) g_decode_ms.store(loop_ms, std::memory_order_relaxed);
    }
    // A full block; at the very end the last short one, so no sample of the song is lost.
    const uint32_t samples = song.Buffered() < kBlockSamples ? song.Buffered() : kBlockSamples;
    const int bytes = static_cast<int>(samples * bps);
    const int need = mod->dsp_isactive() ? 2 * bytes : bytes;
    if (samples > 0 && mod->outMod->CanWrite() >= need) {
      song.Take(block, samples);
      const int32_t ms = samples == kBlockSamples ? static_cast<int32_t>(kBlockSamples * 1000 / rate)
                                                  : static_cast<int32_t>(samples * 1000 / rate);
      const int32_t pos = g_decode_ms.fetch_add(ms, std::memory_order_relaxed) + ms;
      int n = mod->dsp_dosamples(reinterpret_cast<short*>(block), static_cast<int>(samples), bits, ch, rate);
      if (n < 0) n = 0;
      if (n > static_cast<int>(2 * kBlockSamples)) n = 2 * kBlockSamples;
      mod->outMod->Write(reinterpret_cast<char*>(block), n * static_cast<int>(bps));
      mod->SAAddPCMData(block, ch, bits, pos);
      mod->VSAAddPCMData(block, ch, bits, pos);
    }
    Sleep(1);
  }
  return 0;
}

void WA_CDECL Config(WaHwnd parent) {
  // The dialog's sliders are common-control trackbars.
  INITCOMMONCONTROLSEX icc{sizeof icc, ICC_BAR_CLASSES};
  InitCommonControlsEx(&icc);
  DialogBoxParamA(g_state.instance, MAKEINTRESOURCEA(IDD_PREFS), static_cast<HWND>(parent),
                  PrefsDialogProc, 0);
}

INT_PTR CALLBACK AboutProc(HWND dlg, UINT msg, WPARAM wp, LPARAM) {
  if (msg == WM_INITDIALOG) return TRUE;
  if (msg == WM_COMMAND && (LOWORD(wp) == IDOK || LOWORD(wp) == IDCANCEL)) {
    EndDialog(dlg, 0);
    return TRUE;
  }
  return FALSE;
}

void WA_CDECL About(WaHwnd parent) {
  DialogBoxParamA(g_state.instance, MAKEINTRESOURCEA(IDD_ABOUT), static_cast<HWND>(parent), AboutProc, 0);
}

void WA_CDECL Init() {
  g_state.song.reset();
  ProfileStore store(SettingsPath());
  ReadSettings(store, g_state.settings);
  g_state.repeat = g_state.settings.repeat;
}

void WA_CDECL Quit() {
  ProfileStore store(SettingsPath());
  WriteSettings(store, g_state.settings);
}

int WA_CDECL GetLength() {
  if (g_state.player_freq == 0) return 0;
  return static_cast<int>((1000 / g_state.player_freq) * g_state.frames);
}

void WA_CDECL GetFileInfo(const char* file, char* title, int* length) {
  if (!file || !*file) {
    if (title) {
      std::string t = FormatTitle(g_state.settings.title, g_state.texts, g_state.year, g_state.path);
      std::memcpy(title, t.c_str(), t.size() + 1);
    }
    if (length) *length = GetLength();
    return;
  }
  HANDLE f = OpenForReading(file);
  if (f == INVALID_HANDLE_VALUE) return;
  FileSource src(f);
  AyxHeader h;
  AyxTexts texts;
  uint32_t offset = 0;
  ReadStatus st = ReadHead(src, h, texts, offset);
  CloseHandle(f);
  std::string t;
  int len = 0;
  if (st != ReadStatus::kOk) {
    t = "Invalid File Format";
  } else {
    t = FormatTitle(g_state.settings.title, texts, h.year, file);
    len = h.player_freq ? static_cast<int>((1000 / h.player_freq) * h.Frames()) : 0;
  }
  if (title) std::memcpy(title, t.c_str(), t.size() + 1);
  if (length) *length = len;
}

int WA_CDECL InfoBox(const char* file, WaHwnd parent) {
  g_state.infobox_file = file ? file : "";
  DialogBoxParamA(g_state.instance, MAKEINTRESOURCEA(IDD_INFOBOX), static_cast<HWND>(parent),
                  InfoBoxDialogProc, 0);
  return 0;
}

int WA_CDECL IsOurFile(const char*) { return 0; }

void WA_CDECL Stop();

int WA_CDECL Play(const char* file) {
  if (g_thread) Stop();  // one song at a time
  g_state.path = file ? std::string(file).substr(0, 255) : std::string();
  g_paused = 0;
  g_decode_ms = 0;
  g_seek_ms = -1;

  HANDLE f = OpenForReading(g_state.path);
  if (f == INVALID_HANDLE_VALUE) {
    MessageBoxA(HostWindow(), "Cannot open music file", "Error !", MB_OK | MB_ICONERROR);
    return -1;
  }
  LARGE_INTEGER size{};
  GetFileSizeEx(f, &size);
  FileSource src(f);
  const uint32_t file_size = size.QuadPart > 0xFFFFFFFFLL ? 0xFFFFFFFFu : static_cast<uint32_t>(size.QuadPart);
  std::unique_ptr<Song> song;
  LoadResult r = LoadResult::kCorrupt;
  try {
    song = std::make_unique<Song>();
    r = song->Load(src, file_size, g_state.settings);
  } catch (...) {  // a dump size no memory can hold; nothing may cross the record
    CloseHandle(f);
    return -1;
  }
  CloseHandle(f);
  if (r == LoadResult::kNotAyx) return -1;
  // The song record takes the file's tags once the header has been read.
  g_state.texts = song->Texts();
  g_state.year = song->Header().year;
  if (r != LoadResult::kOk) return -1;
  g_state.frames = song->Frames();
  g_state.player_freq = song->PlayerFreq();

  Out_Module* out = g_state.module->outMod;
  const int rate = static_cast<int>(song->Rate());
  const int ch = song->Channels();
  const int bits = song->Bits();
  g_state.song = std::move(song);
  const int latency = out->Open(rate, ch, bits, -1, -1);
  if (latency < 0) {
    g_state.song.reset();
    MessageBoxA(HostWindow(), "Cannot open sound stream", "Error !", MB_OK | MB_ICONERROR);
    return -1;
  }
  g_state.last_rate = rate;  // shown by the info box as the format played last
  g_state.last_bits = bits;
  In_Module* mod = g_state.module;
  mod->SetInfo(rate * bits * ch / 1000, rate / 1000, ch, 1);
  mod->SAVSAInit(latency, rate);
  mod->VSASetInfo(rate, ch);
  out->SetVolume(-666);

  g_kill = 0;
  DWORD id = 0;
  g_thread = CreateThread(nullptr, 1024, PlaybackThread, &g_kill, 0, &id);
  if (!g_thread) {
    out->Close();
    mod->SAVSADeInit();
    g_state.song.reset();
    return -1;
  }
  SetThreadPriority(g_thread, ThreadPriorityFor(g_state.settings.thread));
  return 0;
}

void WA_CDECL Pause() {
  g_paused = 1;
  g_state.module->outMod->Pause(1);
}
void WA_CDECL UnPause() {
  g_paused = 0;
  g_state.module->outMod->Pause(0);
}
int WA_CDECL IsPaused() { return g_paused; }

void WA_CDECL Stop() {
  if (g_thread) {
    g_kill = 1;
    WaitForSingleObject(g_thread, INFINITE);
    CloseHandle(g_thread);
    g_thread = nullptr;
  }
  g_state.song.reset();
  if (g_state.module->outMod) g_state.module->outMod->Close();
  if (g_state.module->SAVSADeInit) g_state.module->SAVSADeInit();
}

int WA_CDECL GetOutputTime() {
  Out_Module* out = g_state.module->outMod;
  return g_decode_ms.load(std::memory_order_relaxed) + out->GetOutputTime() - out->GetWrittenTime();
}
void WA_CDECL SetOutputTime(int ms) { g_seek_ms.store(ms, std::memory_order_relaxed); }
void WA_CDECL SetVolume(int v) { g_state.module->outMod->SetVolume(v); }
void WA_CDECL SetPan(int p) { g_state.module->outMod->SetPan(p); }
void WA_CDECL EQSet(int, char*, int) {}

char g_description[] = "Ovrin Kestro AY/YM Emulator v2.30 (x86)";
char g_extensions[] = "AYX\0AY/YM Music Files (*.AYX)\0";

In_Module g_module = {
    winamp::kInModuleVersion, g_description, nullptr, nullptr, g_extensions, 1, 1,
    Config, About, Init, Quit, GetFileInfo, InfoBox, IsOurFile, Play, Pause, UnPause, IsPaused,
    Stop, GetLength, GetOutputTime, SetOutputTime, SetVolume, SetPan,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, EQSet, nullptr, nullptr};

}  // namespace

PluginState& State() { return g_state; }

}  // namespace ayx

WA_EXPORT In_Module* WA_CDECL winampGetInModule2() { return &ayx::g_module; }

extern "C" BOOL WINAPI DllMain(HINSTANCE inst, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) {
    ayx::g_state.instance = inst;
    ayx::g_state.module = &ayx::g_module;
    ayx::AyChip::InitTables();  // envelope rows, noise seed 123: once per load
    DisableThreadLibraryCalls(inst);
  }
  return TRUE;
}
