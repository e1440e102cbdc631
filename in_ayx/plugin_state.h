// State of the plug-in shared by its record, its playback thread and its dialogs: one
// instance per process (the plug-in plays one file at a time). Win32 side only.
#pragma once

#include <windows.h>

#include <atomic>
#include <memory>
#include <string>

#include "common/winamp.h"
#include "in_ayx/settings.h"
#include "in_ayx/song.h"

namespace ayx {

struct PluginState {
  HINSTANCE instance = nullptr;  // our own module, for the dialog resources
  In_Module* module = nullptr;
  Settings settings;
  // The "repeat" setting as the playback thread reads it, once per pass.
  std::atomic<int32_t> repeat{0};
  std::unique_ptr<Song> song;    // the dump, chip and ring while a song is loaded
  // The song record: what GetFileInfo(null) titles, kept after Stop.
  AyxTexts texts;
  uint16_t year = 0;
  std::string path;
  uint32_t frames = 0;
  uint32_t player_freq = 0;      // in effect for the last song; 0 before any
  // Output format of the song played last, shown by the info box.
  int last_rate = 0;
  int last_bits = 0;
  std::string infobox_file;
};

PluginState& State();

// Dialog procedures (resources 116 and 101); host's thread.
INT_PTR CALLBACK PrefsDialogProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);
INT_PTR CALLBACK InfoBoxDialogProc(HWND dlg, UINT msg, WPARAM wp, LPARAM lp);

// A packed-stream source over an open file handle.
class FileSource : public Lh5Source {
 public:
  explicit FileSource(HANDLE f) : f_(f) {}
  size_t Read(uint8_t* dst, size_t size) override {
    DWORD got = 0;
    if (!ReadFile(f_, dst, static_cast<DWORD>(size), &got, nullptr)) return 0;
    return got;
  }

 private:
  HANDLE f_;
};

// Opens a file for reading, sharing read and write with others.
inline HANDLE OpenForReading(const std::string& path) {
  return CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                     OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
}

}  // namespace ayx
