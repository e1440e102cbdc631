// The signal the test plug-in renders, so tests can compute what it wrote. File names name
// the stream: "sig_<rate>_<channels>_<bits>_<ms>.tst" (any folder in front).
#pragma once

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

namespace pp::test {

struct SignalDesc {
  int rate = 0, channels = 0, bits = 0, ms = 0;
  int64_t Frames() const { return static_cast<int64_t>(ms) * rate / 1000; }
  int FrameBytes() const { return channels * bits / 8; }
};

inline bool ParseSignalName(const char* path, SignalDesc& out) {
  if (!path) return false;
  const char* name = path;
  for (const char* p = path; *p; ++p)
    if (*p == '\\' || *p == '/') name = p + 1;
  SignalDesc s;
  char tail[8] = {};
  if (std::sscanf(name, "sig_%d_%d_%d_%d.%3s", &s.rate, &s.channels, &s.bits, &s.ms, tail) != 5) return false;
  if (std::strcmp(tail, "tst") != 0 || s.rate <= 0 || s.channels < 1 || s.channels > 2 || s.ms < 0) return false;
  if (s.bits != 8 && s.bits != 16 && s.bits != 32) return false;
  out = s;
  return true;
}

// Writes the sample of `frame`, `channel` at `out` (bits / 8 bytes).
inline void SignalSample(const SignalDesc& s, int64_t frame, int channel, uint8_t* out) {
  if (s.bits == 8) {
    *out = static_cast<uint8_t>((frame * 7 + channel * 61) & 0xFF);
  } else if (s.bits == 16) {
    int16_t v = static_cast<int16_t>(static_cast<uint16_t>((frame * 97 + channel * 5003) & 0xFFFF));
    std::memcpy(out, &v, 2);
  } else {
    float v = static_cast<float>(frame % 200 - 100) / 128.0f + channel * 0.001f;
    std::memcpy(out, &v, 4);
  }
}

}  // namespace pp::test
