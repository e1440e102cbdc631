// The Winamp 2 input plug-in around the NSF player (in_nes.dll; the pack installs it as
// "in_festalon.dll"). One tune plays at a time: Play starts a decode thread that renders
// 576-sample blocks (44,100 Hz, 16-bit mono) whenever the output module has room, feeds the
// host's visualisation and DSP callbacks and writes to the output module; at the end of the
// tune it waits for the output to drain and posts the end-of-file notice. Every In_Module
// function runs on the host's user-interface thread except SetOutputTime, which the host may
// call from inside SAAddPCMData on the decode thread.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "common/decode_loop.h"
#include "common/winamp.h"
#include "plugins/in_nes/nsf_player.h"

namespace {

// The format cannot tell how long a tune lasts: each plays for three minutes, then ends.
constexpr int kDefaultLengthMs = 180000;
constexpr int kRate = nes::NsfPlayer::kSampleRate;
constexpr int kChannels = 1;
constexpr int kBits = 16;
constexpr winamp::StreamFormat kFormat = {kRate, kChannels, kBits};
constexpr size_t kMaxFileSize = nes::kNsfHeaderSize + nes::kNsfMaxData;

char g_description[] = "Tonvalo NES Sound Player 1.0 (NSF, own 2A03 emulation)";
char g_extensions[] = "NSF\0NES Sound Format (*.nsf)\0";  // the literal adds the final NUL

In_Module g_mod;

// Playback state; the decode thread owns `g_player` while it runs.
nes::NsfPlayer g_player;
std::string g_title;
HANDLE g_thread = nullptr;
std::atomic<int> g_kill{0};
std::atomic<int> g_seek_ms{-1};
std::atomic<int> g_paused{0};
std::atomic<int32_t> g_decode_ms{0};  // time of the next block, kept by the decode loop
int g_length_ms = kDefaultLengthMs;

// Whole file, refusing files larger than any NSF the player can address.
bool ReadWholeFile(const char* path, std::vector<uint8_t>* out) {
  if (!path || !*path) return false;
  FILE* f = std::fopen(path, "rb");
  if (!f) return false;
  std::vector<uint8_t> data;
  uint8_t chunk[65536];
  size_t n;
  bool ok = true;
  while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0) {
    if (data.size() + n > kMaxFileSize) {
      ok = false;
      break;
    }
    data.insert(data.end(), chunk, chunk + n);
  }
  std::fclose(f);
  if (ok) *out = std::move(data);
  return ok;
}

// The header's title, or the file's name without folder and extension when it has none.
std::string TitleFor(const nes::NsfFile& f, const char* path) {
  if (!f.title.empty()) return f.title;
  std::string name = path ? path : "";
  size_t slash = name.find_last_of("\\/");
  if (slash != std::string::npos) name = name.substr(slash + 1);
  size_t dot = name.rfind('.');
  if (dot != std::string::npos && dot > 0) name = name.substr(0, dot);
  return name;
}

// Copies into the host's title buffer (the interface gives no size; titles are short).
void CopyTitle(char* dest, const std::string& title) {
  if (!dest) return;
  size_t n = title.size() < 1023 ? title.size() : 1023;
  std::memcpy(dest, title.data(), n);
  dest[n] = 0;
}

// Runs the tune forward without output until `ms` (restarting it first for a step back);
// returns the position reached, in ms.
int SeekTo(int ms) {
  if (ms < 0) ms = 0;
  if (ms > g_length_ms) ms = g_length_ms;
  int64_t target = int64_t(ms) * kRate / 1000;
  if (target < g_player.Position()) g_player.StartTrack(g_player.Track());
  while (g_player.Position() < target && !g_kill) {
    int64_t step = target - g_player.Position();
    g_player.Render(nullptr, int(step < kRate ? step : kRate));
  }
  return ms;
}

// The tune as the decode loop sees it: it ends after the reported length.
class TuneSource final : public winamp::DecodeSource {
 public:
  int Seek(int ms) override { return SeekTo(ms); }
  int Render(uint8_t* block, int frames) override {
    const int64_t left = end_ - g_player.Position();
    const int n = left <= 0 ? 0 : (left < frames ? int(left) : frames);
    if (n > 0) g_player.Render(reinterpret_cast<int16_t*>(block), n);
    return n;
  }
  bool Ended() override { return g_player.Position() >= end_; }

 private:
  const int64_t end_ = int64_t(g_length_ms) * kRate / 1000;
};

DWORD WINAPI DecodeThread(void*) {
  TuneSource source;
  winamp::DecodeLoop loop(g_mod, kFormat, {&g_kill, &g_seek_ms, &g_decode_ms},
                          winamp::SystemDecodePlatform());
  return static_cast<DWORD>(loop.Run(source));
}

void WA_CDECL Config(WaHwnd parent) {
  MessageBoxA(static_cast<HWND>(parent),
              "This plug-in has no settings.\n\n"
              "Output: 44,100 Hz, 16-bit mono, through the console's filters.\n"
              "Each tune starts at its header's first song and plays for 3:00.",
              "NES Sound Player configuration", MB_OK | MB_ICONINFORMATION);
}

void WA_CDECL About(WaHwnd parent) {
  MessageBoxA(static_cast<HWND>(parent),
              "Tonvalo NES Sound Player 1.0\n\n"
              "Plays NES Sound Format (NSF) tunes on its own emulation of the\n"
              "console's 6502 and 2A03 sound chip (pulse, triangle, noise, DMC).",
              "About NES Sound Player", MB_OK | MB_ICONINFORMATION);
}

void WA_CDECL Init() {}

void WA_CDECL Stop();

void WA_CDECL Quit() { Stop(); }

void WA_CDECL GetFileInfo(const char* file, char* title, int* length_ms) {
  try {
    if (!file || !*file) {
      CopyTitle(title, g_title);
      if (length_ms) *length_ms = g_length_ms;
      return;
    }
    std::vector<uint8_t> bytes;
    nes::NsfFile f;
    if (ReadWholeFile(file, &bytes) && nes::ParseNsf(bytes.data(), bytes.size(), &f, nullptr)) {
      CopyTitle(title, TitleFor(f, file));
      if (length_ms) *length_ms = kDefaultLengthMs;
    } else {
      CopyTitle(title, TitleFor(nes::NsfFile(), file));
      if (length_ms) *length_ms = -1;
    }
  } catch (...) {
  }
}

int WA_CDECL InfoBox(const char* file, WaHwnd parent) {
  try {
    std::vector<uint8_t> bytes;
    nes::NsfFile f;
    std::string error;
    std::string text;
    if (ReadWholeFile(file, &bytes) && nes::ParseNsf(bytes.data(), bytes.size(), &f, &error)) {
      char line[512];
      std::snprintf(line, sizeof line,
                    "Title: %s\nArtist: %s\nCopyright: %s\nSongs: %d (first: %d)\nRegion: %s\n"
                    "Bank switching: %s\nExpansion chips: %s",
                    f.title.c_str(), f.artist.c_str(), f.copyright.c_str(), f.song_count,
                    f.start_song, f.Pal() ? "PAL" : ((f.region & 2) ? "NTSC and PAL" : "NTSC"),
                    f.bank_switched ? "yes" : "no",
                    f.expansion ? "present (not played; 2A03 only)" : "none");
      text = line;
    } else {
      text = "Not a playable NSF file" + (error.empty() ? std::string() : ": " + error);
    }
    MessageBoxA(static_cast<HWND>(parent), text.c_str(), "NSF file information",
                MB_OK | MB_ICONINFORMATION);
  } catch (...) {
  }
  return 0;
}

int WA_CDECL IsOurFile(const char* fn) {
  if (!fn || !*fn) return 0;
  FILE* f = std::fopen(fn, "rb");
  if (!f) return 0;
  char magic[5] = {};
  size_t n = std::fread(magic, 1, 5, f);
  std::fclose(f);
  return n == 5 && std::memcmp(magic, "NESM\x1A", 5) == 0;
}

int WA_CDECL Play(const char* fn) {
  try {
    Stop();
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(fn, &bytes)) return -1;
    if (!g_player.Load(bytes.data(), bytes.size(), nullptr)) return -1;
    g_title = TitleFor(g_player.File(), fn);
    g_length_ms = kDefaultLengthMs;
    if (!g_mod.outMod) return -1;
    int latency = g_mod.outMod->Open(kRate, kChannels, kBits, -1, -1);
    if (latency < 0) return 1;
    winamp::ReportStreamInfo(g_mod, kFormat);
    g_mod.SAVSAInit(latency, kRate);
    g_mod.VSASetInfo(kRate, kChannels);
    g_mod.outMod->SetVolume(winamp::kKeepVolume);
    g_kill = 0;
    g_seek_ms = -1;
    g_decode_ms = 0;
    g_paused = 0;
    DWORD id;
    g_thread = CreateThread(nullptr, 0, DecodeThread, nullptr, 0, &id);
    if (!g_thread) {
      g_mod.outMod->Close();
      g_mod.SAVSADeInit();
      return 1;
    }
    SetThreadPriority(g_thread, THREAD_PRIORITY_ABOVE_NORMAL);
    return 0;
  } catch (...) {
    return -1;
  }
}

void WA_CDECL Pause() {
  g_paused = 1;
  if (g_mod.outMod) g_mod.outMod->Pause(1);
}

void WA_CDECL UnPause() {
  g_paused = 0;
  if (g_mod.outMod) g_mod.outMod->Pause(0);
}

int WA_CDECL IsPaused() { return g_paused; }

void WA_CDECL Stop() {
  if (!g_thread) return;
  g_kill = 1;
  WaitForSingleObject(g_thread, INFINITE);
  CloseHandle(g_thread);
  g_thread = nullptr;
  g_mod.outMod->Close();
  g_mod.SAVSADeInit();
}

int WA_CDECL GetLength() { return g_length_ms; }

int WA_CDECL GetOutputTime() { return g_mod.outMod ? g_mod.outMod->GetOutputTime() : 0; }

void WA_CDECL SetOutputTime(int ms) {
  if (ms >= 0) g_seek_ms = ms;
}

void WA_CDECL SetVolume(int volume) {
  if (g_mod.outMod) g_mod.outMod->SetVolume(volume);
}

void WA_CDECL SetPan(int pan) {
  if (g_mod.outMod) g_mod.outMod->SetPan(pan);
}

In_Module MakeModule() {
  In_Module m{};
  m.version = winamp::kInModuleVersion;
  m.description = g_description;
  m.FileExtensions = g_extensions;
  m.is_seekable = 1;
  m.UsesOutputPlug = 1;
  m.Config = Config;
  m.About = About;
  m.Init = Init;
  m.Quit = Quit;
  m.GetFileInfo = GetFileInfo;
  m.InfoBox = InfoBox;
  m.IsOurFile = IsOurFile;
  m.Play = Play;
  m.Pause = Pause;
  m.UnPause = UnPause;
  m.IsPaused = IsPaused;
  m.Stop = Stop;
  m.GetLength = GetLength;
  m.GetOutputTime = GetOutputTime;
  m.SetOutputTime = SetOutputTime;
  m.SetVolume = SetVolume;
  m.SetPan = SetPan;
  return m;
}

}  // namespace

WA_EXPORT In_Module* WA_CDECL winampGetInModule2() {
  static bool made = false;
  if (!made) {
    g_mod = MakeModule();
    made = true;
  }
  return &g_mod;
}
