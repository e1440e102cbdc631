// Small AYX songs for the tests, made with our own writer and packer.
#pragma once

#include <functional>
#include <string>
#include <vector>

#if defined(_WIN32)
#include <windows.h>
#endif

#include "in_ayx/ayx_file.h"
#include "testsupport.h"

namespace ayx::test {

// A frame with tone and noise off (R7 = 0x3F), fixed levels a, b, c and no shape write.
inline Frame Steady(int a, int b, int c) {
  Frame f{};
  f[7] = 0x3F;
  f[8] = static_cast<uint8_t>(a);
  f[9] = static_cast<uint8_t>(b);
  f[10] = static_cast<uint8_t>(c);
  f[13] = 255;
  return f;
}

struct SongDesc {
  bool ym = false;
  uint8_t stereo = 0;
  uint16_t loop = 0;
  uint32_t clock = 1773400;
  uint8_t player_freq = 50;
  uint16_t year = 0;
  AyxTexts texts;
  uint32_t frames = 100;
  std::function<Frame(uint32_t)> frame = [](uint32_t) { return Steady(15, 0, 0); };
};

inline std::vector<uint8_t> SongBytes(const SongDesc& s) {
  AyxHeader h;
  h.ym = s.ym;
  h.stereo = s.stereo;
  h.loop = s.loop;
  h.clock = s.clock;
  h.player_freq = s.player_freq;
  h.year = s.year;
  std::vector<Frame> frames;
  for (uint32_t f = 0; f < s.frames; ++f) frames.push_back(s.frame(f));
  return MakeFile(h, s.texts, frames);
}

// A path in the test's scratch folder, in the platform's own form (drive and backslashes
// under Windows, as a host passes them to the plug-in).
inline std::string TempPath(const std::string& name) {
  std::string path = pp::test::TempDir() + name;
#if defined(_WIN32)
  char full[1024];
  if (GetFullPathNameA(path.c_str(), sizeof full, full, nullptr)) path = full;
#endif
  return path;
}

#if defined(_WIN32)
// The settings file the plug-in reads: the host program's path with "INI" for its extension.
inline std::string IniPath() {
  char exe[MAX_PATH] = {0};
  GetModuleFileNameA(nullptr, exe, MAX_PATH);
  std::string p = exe;
  return p.substr(0, p.size() - 3) + "INI";
}
#endif

inline std::string WriteSong(const std::string& name, const SongDesc& s) {
  std::string path = TempPath(name);
  pp::test::WriteFileBytes(path, SongBytes(s));
  return path;
}

}  // namespace ayx::test
