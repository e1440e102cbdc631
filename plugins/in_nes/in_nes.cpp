// The Winamp 2 input plug-in around the NSF player (in_nes.dll; the pack installs it as
// "in_festalon.dll"). A file name may choose a song of a multi-song file with a suffix,
// "file.nsf,N" (see nsf_song.h); the info box offers the same choice. One song plays at a
// time: Play starts a decode thread that renders
// 576-sample blocks (44,100 Hz, 16-bit mono) whenever the output module has room, feeds the
// host's visualisation and DSP callbacks and writes to the output module; at the end of the
// tune it waits for the output to drain and posts the end-of-file notice. Every In_Module
// function runs on the host's user-interface thread except SetOutputTime, which the host may
// call from inside SAAddPCMData on the decode thread.
#include <windows.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "common/winamp.h"
#include "plugins/in_nes/nsf_song.h"

namespace {

// The format cannot tell how long a song lasts: one that keeps sounding fades out and ends
// here; one that falls silent ends earlier (nsf_song.h).
constexpr int kDefaultLengthMs = nes::NsfSong::kDefaultLengthMs;
constexpr int kRate = nes::NsfSong::kSampleRate;
constexpr int kChannels = 1;
constexpr int kBits = 16;
constexpr int kBlock = 576;  // samples per block handed to the host
constexpr size_t kMaxFileSize = nes::kNsfHeaderSize + nes::kNsfMaxData;

char g_description[] = "Tonvalo NES Sound Player 1.0 (NSF, own 2A03 emulation)";
char g_extensions[] = "NSF\0NES Sound Format (*.nsf)\0";  // the literal adds the final NUL

In_Module g_mod;

// Playback state; the decode thread owns `g_song` while it runs.
nes::NsfSong g_song;
std::string g_title;
std::string g_playing_path;  // the file playing, without a song suffix
int g_playing_song = 0;      // and its song, 1-based (the decode thread owns g_song)
HANDLE g_thread = nullptr;
std::atomic<int> g_kill{0};
std::atomic<int> g_seek_ms{-1};
std::atomic<int> g_paused{0};
// The length the host is told; the decode thread shortens it when the song ends early.
std::atomic<int> g_length_ms{kDefaultLengthMs};

// Where songs that were played to their end ended, by "path,N": the host is told the same
// length for them before they play again (the emulation is deterministic). UI thread only.
std::map<std::string, int> g_known_lengths;
constexpr size_t kMaxKnownLengths = 4096;

std::string SongKey(const std::string& path, int song) { return path + "," + std::to_string(song); }

int KnownLength(const std::string& path, int song) {
  auto it = g_known_lengths.find(SongKey(path, song));
  return it == g_known_lengths.end() ? kDefaultLengthMs : it->second;
}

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

// Runs the song forward without output until `ms` (restarting it first for a step back), a
// second at a time so that Stop is not kept waiting; a song that ends on the way stops there.
void SeekTo(int ms) {
  if (ms < 0) ms = 0;
  if (ms > g_length_ms) ms = g_length_ms;
  if (int64_t(ms) * kRate / 1000 < g_song.Position()) g_song.Seek(0);
  while (!g_kill && !g_song.Ended()) {
    int at = int(g_song.Position() * 1000 / kRate);
    if (at >= ms) break;
    g_song.Seek(ms - at > 1000 ? at + 1000 : ms);
  }
  if (g_song.Ended()) {
    g_length_ms = g_song.LengthMs();
    if (ms > g_length_ms) ms = g_length_ms;
  }
  g_mod.outMod->Flush(ms);
}

DWORD WINAPI DecodeThread(void*) {
  // Room for the DSP to double the block.
  int16_t buf[kBlock * kChannels * 2];
  bool done = false;
  while (!g_kill) {
    int seek = g_seek_ms.exchange(-1);
    if (seek >= 0) {
      SeekTo(seek);
      done = false;
      continue;
    }
    if (done) {
      if (!g_mod.outMod->IsPlaying()) {
        PostMessageA(static_cast<HWND>(g_mod.hMainWindow), winamp::kWmEndOfFile, 0, 0);
        return 0;
      }
      Sleep(10);
      continue;
    }
    if (g_song.Ended()) {
      done = true;
      continue;
    }
    bool dsp = g_mod.dsp_isactive() != 0;
    int need = kBlock * kChannels * (kBits / 8) * (dsp ? 2 : 1);
    if (g_mod.outMod->CanWrite() < need) {
      Sleep(10);
      continue;
    }
    int n = g_song.Render(buf, kBlock);
    if (g_song.Ended()) g_length_ms = g_song.LengthMs();
    if (n == 0) continue;
    int stamp = g_mod.outMod->GetWrittenTime();
    g_mod.SAAddPCMData(buf, kChannels, kBits, stamp);
    g_mod.VSAAddPCMData(buf, kChannels, kBits, stamp);
    if (dsp) n = g_mod.dsp_dosamples(buf, n, kBits, kChannels, kRate);
    g_mod.outMod->Write(reinterpret_cast<char*>(buf), n * kChannels * (kBits / 8));
  }
  return 0;
}

void WA_CDECL Config(WaHwnd parent) {
  MessageBoxA(static_cast<HWND>(parent),
              "This plug-in has no settings.\n\n"
              "Output: 44,100 Hz, 16-bit mono, through the console's filters.\n"
              "A song ends after 5 s of silence; one that keeps sounding fades out\n"
              "over 8 s and ends at 3:00.\n"
              "Song N of a file plays by the name \"file.nsf,N\" or from the file's\n"
              "information box.",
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

// The song a name chooses, read from its file: the header's starting song for a name without
// a suffix. False when the file cannot be played or has no such song.
bool ReadChoice(const char* name, nes::SongChoice* choice, nes::NsfFile* file, std::string* error) {
  if (!name || !*name) return false;
  *choice = nes::ParseSongChoice(name);
  std::vector<uint8_t> bytes;
  if (!ReadWholeFile(choice->path.c_str(), &bytes)) {
    if (error) *error = "cannot read the file";
    return false;
  }
  if (!nes::ParseNsf(bytes.data(), bytes.size(), file, error)) return false;
  if (choice->song > file->song_count) {
    if (error) *error = "the file has no song " + std::to_string(choice->song);
    return false;
  }
  if (choice->song == 0) choice->song = file->start_song;
  return true;
}

std::string SongTitleFor(const nes::NsfFile& f, const std::string& path, int song) {
  return nes::SongTitle(TitleFor(f, path.c_str()), song, f.song_count);
}

void WA_CDECL GetFileInfo(const char* file, char* title, int* length_ms) {
  try {
    if (!file || !*file) {
      CopyTitle(title, g_title);
      if (length_ms) *length_ms = g_length_ms;
      return;
    }
    nes::SongChoice choice;
    nes::NsfFile f;
    if (ReadChoice(file, &choice, &f, nullptr)) {
      CopyTitle(title, SongTitleFor(f, choice.path, choice.song));
      if (length_ms) *length_ms = KnownLength(choice.path, choice.song);
    } else {
      CopyTitle(title, TitleFor(nes::NsfFile(), file));
      if (length_ms) *length_ms = -1;
    }
  } catch (...) {
  }
}

int WA_CDECL Play(const char* fn);

// The information box: the header's facts and a choice of song. "Play song" switches the
// playing song when the box shows the file that plays; for any file the box shows the name
// that plays the chosen song, for a play list.
enum : WORD { kIdcInfo = 100, kIdcSong = 101, kIdcName = 102, kIdcPlay = 103 };

struct InfoBoxState {
  std::string path;
  nes::NsfFile file;
  int song = 1;       // the song shown as chosen
  bool playing = false;  // the box's file is the one playing
  int play_song = 0;  // set when "Play song" was pressed
};

// A dialog template in memory, so that the DLL needs no resources.
class DialogTemplate {
 public:
  DialogTemplate(const wchar_t* caption, short cx, short cy, int items) {
    Align(4);
    DLGTEMPLATE t{};
    t.style = DS_MODALFRAME | DS_CENTER | DS_SETFONT | WS_POPUP | WS_CAPTION | WS_SYSMENU;
    t.cdit = WORD(items);
    t.cx = cx;
    t.cy = cy;
    Append(&t, sizeof t);
    Word(0);  // no menu
    Word(0);  // the standard dialog class
    Text(caption);
    Word(8);
    Text(L"MS Shell Dlg");
  }
  void Item(WORD id, WORD cls, DWORD style, short x, short y, short cx, short cy, const wchar_t* text) {
    Align(4);
    DLGITEMTEMPLATE it{};
    it.style = style | WS_CHILD | WS_VISIBLE;
    it.x = x;
    it.y = y;
    it.cx = cx;
    it.cy = cy;
    it.id = id;
    Append(&it, sizeof it);
    Word(0xFFFF);
    Word(cls);
    Text(text);
    Word(0);  // no creation data
  }
  const DLGTEMPLATE* Get() const { return reinterpret_cast<const DLGTEMPLATE*>(bytes_.data()); }

 private:
  void Append(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    bytes_.insert(bytes_.end(), b, b + n);
  }
  void Word(WORD w) { Append(&w, sizeof w); }
  void Text(const wchar_t* t) {
    do Word(WORD(*t)); while (*t++);
  }
  void Align(size_t n) {
    while (bytes_.size() % n) bytes_.push_back(0);
  }
  // DWORD-aligned storage: the system reads the template in place.
  std::vector<uint8_t> bytes_;
};

constexpr WORD kButton = 0x0080, kEdit = 0x0081, kStatic = 0x0082, kComboBox = 0x0085;

void ShowChosenName(HWND dlg, const InfoBoxState& st) {
  int sel = int(SendDlgItemMessageA(dlg, kIdcSong, CB_GETCURSEL, 0, 0));
  std::string name = SongKey(st.path, sel >= 0 ? sel + 1 : st.song);
  SetDlgItemTextA(dlg, kIdcName, name.c_str());
}

INT_PTR CALLBACK InfoBoxProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp) {
  auto* st = reinterpret_cast<InfoBoxState*>(GetWindowLongPtrA(dlg, DWLP_USER));
  switch (msg) {
    case WM_INITDIALOG: {
      st = reinterpret_cast<InfoBoxState*>(lp);
      SetWindowLongPtrA(dlg, DWLP_USER, LONG_PTR(st));
      const nes::NsfFile& f = st->file;
      char text[512];
      std::snprintf(text, sizeof text,
                    "Title: %s\r\nArtist: %s\r\nCopyright: %s\r\nSongs: %d (first: %d)\r\n"
                    "Region: %s\r\nBank switching: %s\r\nExpansion chips: %s",
                    f.title.c_str(), f.artist.c_str(), f.copyright.c_str(), f.song_count,
                    f.start_song, f.Pal() ? "PAL" : ((f.region & 2) ? "NTSC and PAL" : "NTSC"),
                    f.bank_switched ? "yes" : "no",
                    f.expansion ? "present (not played; 2A03 only)" : "none");
      SetDlgItemTextA(dlg, kIdcInfo, text);
      for (int n = 1; n <= f.song_count; ++n) {
        std::string item = "Song " + std::to_string(n) + "/" + std::to_string(f.song_count);
        SendDlgItemMessageA(dlg, kIdcSong, CB_ADDSTRING, 0, LPARAM(item.c_str()));
      }
      SendDlgItemMessageA(dlg, kIdcSong, CB_SETCURSEL, WPARAM(st->song - 1), 0);
      ShowChosenName(dlg, *st);
      EnableWindow(GetDlgItem(dlg, kIdcPlay), st->playing);
      return TRUE;
    }
    case WM_COMMAND:
      switch (LOWORD(wp)) {
        case kIdcSong:
          if (HIWORD(wp) == CBN_SELCHANGE && st) ShowChosenName(dlg, *st);
          return TRUE;
        case kIdcPlay:
          if (st && st->playing) {
            int sel = int(SendDlgItemMessageA(dlg, kIdcSong, CB_GETCURSEL, 0, 0));
            if (sel >= 0) st->play_song = sel + 1;
          }
          EndDialog(dlg, 1);
          return TRUE;
        case IDOK:
        case IDCANCEL:
          EndDialog(dlg, 0);
          return TRUE;
      }
      break;
  }
  return FALSE;
}

int WA_CDECL InfoBox(const char* file, WaHwnd parent) {
  try {
    InfoBoxState st;
    nes::SongChoice choice;
    std::string error;
    if (!ReadChoice(file, &choice, &st.file, &error)) {
      std::string text = "Not a playable NSF file" + (error.empty() ? std::string() : ": " + error);
      MessageBoxA(static_cast<HWND>(parent), text.c_str(), "NSF file information",
                  MB_OK | MB_ICONINFORMATION);
      return 0;
    }
    st.path = choice.path;
    st.song = choice.song;
    st.playing = g_thread && choice.path == g_playing_path;
    if (st.playing) st.song = g_playing_song;

    DialogTemplate t(L"NSF file information", 220, 130, 6);
    t.Item(kIdcInfo, kStatic, SS_LEFT, 7, 7, 206, 60, L"");
    t.Item(0xFFFF, kStatic, SS_LEFT, 7, 72, 30, 10, L"Song:");
    t.Item(kIdcSong, kComboBox, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP, 40, 70, 90, 120, L"");
    t.Item(kIdcName, kEdit, ES_READONLY | ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP, 7, 88, 206, 12, L"");
    t.Item(kIdcPlay, kButton, BS_PUSHBUTTON | WS_TABSTOP, 105, 109, 52, 14, L"Play song");
    t.Item(IDCANCEL, kButton, BS_DEFPUSHBUTTON | WS_TABSTOP, 161, 109, 52, 14, L"Close");
    DialogBoxIndirectParamA(GetModuleHandleA(nullptr), t.Get(), static_cast<HWND>(parent), InfoBoxProc,
                            LPARAM(&st));
    // The dialog ran on the host's thread, which owns playback: switch the song as the host
    // would start a file.
    if (st.play_song > 0 && g_thread && st.path == g_playing_path)
      Play(SongKey(st.path, st.play_song).c_str());
  } catch (...) {
  }
  return 0;
}

// Reads the header only: the magic and, for a song suffix, that the file has that song.
int WA_CDECL IsOurFile(const char* fn) {
  if (!fn || !*fn) return 0;
  nes::SongChoice choice = nes::ParseSongChoice(fn);
  FILE* f = std::fopen(choice.path.c_str(), "rb");
  if (!f) return 0;
  uint8_t head[7] = {};
  size_t n = std::fread(head, 1, sizeof head, f);
  std::fclose(f);
  return n == sizeof head && std::memcmp(head, "NESM\x1A", 5) == 0 && head[6] > 0 &&
         choice.song <= head[6];
}

int WA_CDECL Play(const char* fn) {
  try {
    Stop();
    if (!fn) return -1;
    nes::SongChoice choice = nes::ParseSongChoice(fn);
    std::vector<uint8_t> bytes;
    if (!ReadWholeFile(choice.path.c_str(), &bytes)) return -1;
    if (!g_song.Load(bytes.data(), bytes.size(), nullptr)) return -1;
    if (!g_song.Start(choice.song)) return -1;
    g_playing_path = choice.path;
    g_playing_song = g_song.Song();
    g_title = SongTitleFor(g_song.File(), choice.path, g_playing_song);
    g_length_ms = KnownLength(choice.path, g_playing_song);
    if (!g_mod.outMod) return -1;
    int latency = g_mod.outMod->Open(kRate, kChannels, kBits, -1, -1);
    if (latency < 0) return 1;
    g_mod.SetInfo(kRate * kChannels * kBits / 1000, kRate / 1000, kChannels, 1);
    g_mod.SAVSAInit(latency, kRate);
    g_mod.VSASetInfo(kRate, kChannels);
    g_mod.outMod->SetVolume(-666);
    g_kill = 0;
    g_seek_ms = -1;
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
  // A song heard to its end is told with that length from now on.
  if (g_song.Ended()) {
    if (g_known_lengths.size() >= kMaxKnownLengths) g_known_lengths.clear();
    g_known_lengths[SongKey(g_playing_path, g_playing_song)] = g_song.LengthMs();
  }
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
