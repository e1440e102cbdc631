// in_ayx.dll: the Winamp 2 input plug-in record, Play/Stop and the playback thread.
// Every callback runs on the host's thread except the thread procedure; the values the two
// share are single 32-bit words (relaxed atomics), and Stop waits for the thread before the
// song's memory goes.
#include <windows.h>
#include <commctrl.h>

#include <atomic>
#include <cstring>

#include "common/decode_loop.h"
#include "common/winamp.h"
#include "in_ayx/plugin_state.h"
#include "in_ayx/resource.h"

namespace ayx {

namespace {

constexpr UINT kHostRepeatCommand = 40022;  // the host's Repeat item in its system menu
static_assert(kBlockSamples == winamp::kBlockFrames, "the ring hands out the host's blocks");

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

// The song as the decode loop sees it. The ring may still hold samples when the last frame
// has been rendered; the song has ended once they too are written, the last block short.
class SongSource final : public winamp::DecodeSource {
 public:
  SongSource(Song& song, winamp::DecodeLoop& loop) : song_(song), loop_(loop) {}

  // Seeks go to whole seconds by replaying the register writes of the frames before them.
  int Seek(int ms) override {
    if (ms < 0) ms = 0;
    const int32_t t = ms - ms % 1000;
    const uint32_t target =
        static_cast<uint32_t>(static_cast<uint64_t>(song_.PlayerFreq()) * t / 1000);
    done_ = !song_.Seek(target);  // past the end: the song is over
    return t;
  }

  int Render(uint8_t* block, int frames) override {
    if (!done_) {
      const bool stop_at_end =
          !(g_state.repeat.load(std::memory_order_relaxed) != 0 && HostRepeatChecked());
      int32_t loop_ms = -1;
      if (song_.Fill(static_cast<uint32_t>(frames), stop_at_end, &loop_ms)) done_ = true;
      if (loop_ms >= 0) loop_.Reposition(loop_ms);
    }
    const uint32_t want = static_cast<uint32_t>(frames);
    return static_cast<int>(song_.Take(block, song_.Buffered() < want ? song_.Buffered() : want));
  }

  bool Ended() override { return done_ && song_.Buffered() == 0; }

 private:
  Song& song_;
  winamp::DecodeLoop& loop_;
  bool done_ = false;
};

DWORD WINAPI PlaybackThread(LPVOID param) {
  Song& song = *g_state.song;
  const winamp::StreamFormat format = {static_cast<int>(song.Rate()), song.Channels(), song.Bits()};
  winamp::DecodeLoop loop(*g_state.module, format,
                          {static_cast<std::atomic<int32_t>*>(param), &g_seek_ms, &g_decode_ms},
                          winamp::SystemDecodePlatform());
  SongSource source(song, loop);
  return static_cast<DWORD>(loop.Run(source));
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
  winamp::ReportStreamInfo(*mod, {rate, ch, bits});
  mod->SAVSAInit(latency, rate);
  mod->VSASetInfo(rate, ch);
  out->SetVolume(winamp::kKeepVolume);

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
