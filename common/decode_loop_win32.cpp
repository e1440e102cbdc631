#include <windows.h>

#include "common/decode_loop.h"

namespace winamp {

namespace {

void SleepMs(int ms) { Sleep(static_cast<DWORD>(ms)); }

void PostEndOfFile(WaHwnd window) { PostMessageA(static_cast<HWND>(window), kWmEndOfFile, 0, 0); }

}  // namespace

const DecodePlatform& SystemDecodePlatform() {
  static const DecodePlatform platform = {SleepMs, PostEndOfFile};
  return platform;
}

}  // namespace winamp
