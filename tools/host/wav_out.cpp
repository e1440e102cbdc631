// WAV-writing output module.
#include "wav_out.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace pp::host {

namespace {

std::string g_path;
std::FILE* g_file = nullptr;
WavOutStats g_stats;
int64_t g_flushFrames = 0;
int64_t g_writtenFrames = 0;
int g_paused = 0;
int64_t g_holdMs = -1;
// Audio written while a seek asked for before the first block is on its way (see
// HoldBackUntilFlush): dropped at the plug-in's Flush, kept if none comes.
bool g_holdBack = false;
std::vector<char> g_heldBack;
constexpr int64_t kHoldBackLimitMs = 2000;
char g_description[] = "Out Mini WaveOut compatible WAV writer";

void Put16(unsigned char* p, uint32_t v) { p[0] = v & 0xFF; p[1] = (v >> 8) & 0xFF; }
void Put32(unsigned char* p, uint32_t v) { for (int i = 0; i < 4; ++i) p[i] = (v >> (8 * i)) & 0xFF; }

// RIFF header for the current format and `dataBytes` of audio.
void WriteHeader(int64_t dataBytes) {
  unsigned char h[44];
  const uint32_t block = static_cast<uint32_t>(g_stats.channels * g_stats.bits / 8);
  const uint32_t data = dataBytes > 0xFFFFFFD3ll ? 0xFFFFFFD3u : static_cast<uint32_t>(dataBytes);
  std::memcpy(h, "RIFF", 4);
  Put32(h + 4, 36 + data);
  std::memcpy(h + 8, "WAVEfmt ", 8);
  Put32(h + 16, 16);
  Put16(h + 20, g_stats.bits == 32 ? 3 : 1);  // 32 bits are IEEE float, as on the device
  Put16(h + 22, static_cast<uint32_t>(g_stats.channels));
  Put32(h + 24, static_cast<uint32_t>(g_stats.rate));
  Put32(h + 28, static_cast<uint32_t>(g_stats.rate) * block);
  Put16(h + 32, block);
  Put16(h + 34, static_cast<uint32_t>(g_stats.bits));
  std::memcpy(h + 36, "data", 4);
  Put32(h + 40, data);
  std::fseek(g_file, 0, SEEK_SET);
  if (std::fwrite(h, 1, sizeof h, g_file) != sizeof h) g_stats.failed = true;
  std::fseek(g_file, 0, SEEK_END);
}

int64_t Ms(int64_t frames) { return g_stats.rate > 0 ? frames * 1000 / g_stats.rate : 0; }

void Append(const char* buffer, int64_t count) {
  if (std::fwrite(buffer, 1, static_cast<size_t>(count), g_file) != static_cast<size_t>(count)) g_stats.failed = true;
  g_stats.bytes += count;
  const int block = g_stats.channels * g_stats.bits / 8;
  g_writtenFrames = g_stats.bytes / block;
}

// A plug-in that never flushes did not take the seek as one: what it wrote is its output.
void CommitHeldBack() {
  g_holdBack = false;
  if (g_file && !g_heldBack.empty()) Append(g_heldBack.data(), static_cast<int64_t>(g_heldBack.size()));
  g_heldBack.clear();
}

void WA_CDECL Config(WaHwnd) {}
void WA_CDECL About(WaHwnd) {}
void WA_CDECL Init() {}
void WA_CDECL Close() {
  if (!g_file) return;
  CommitHeldBack();
  WriteHeader(g_stats.bytes);
  if (std::fclose(g_file) != 0) g_stats.failed = true;
  g_file = nullptr;
}
void WA_CDECL Quit() { Close(); }
int WA_CDECL Open(int rate, int channels, int bits, int, int) {
  if (g_file || rate <= 0 || channels <= 0 || bits <= 0 || bits % 8 != 0) return -1;
  g_file = std::fopen(g_path.c_str(), "wb");
  if (!g_file) return -1;
  const int opens = g_stats.opens + 1, flushes = g_stats.flushes;
  g_stats = WavOutStats{};
  g_stats.rate = rate;
  g_stats.channels = channels;
  g_stats.bits = bits;
  g_stats.opens = opens;
  g_stats.flushes = flushes;
  g_flushFrames = g_writtenFrames = 0;
  g_paused = 0;
  g_heldBack.clear();
  WriteHeader(0);
  return 0;
}
int WA_CDECL Write(char* buffer, int count) {
  if (count <= 0) return 1;
  if (!g_file) return 0;
  if (g_holdBack) {
    g_heldBack.insert(g_heldBack.end(), buffer, buffer + count);
    const int64_t block = static_cast<int64_t>(g_stats.channels) * g_stats.bits / 8;
    if (static_cast<int64_t>(g_heldBack.size()) / block * 1000 / g_stats.rate >= kHoldBackLimitMs) CommitHeldBack();
    return 0;
  }
  Append(buffer, count);
  return 0;
}
int64_t WrittenMs() {
  const int64_t block = static_cast<int64_t>(g_stats.channels) * g_stats.bits / 8;
  return block > 0 && g_stats.rate > 0 ? g_stats.bytes / block * 1000 / g_stats.rate : 0;
}
int WA_CDECL CanWrite() { return g_paused || (g_holdMs >= 0 && WrittenMs() >= g_holdMs) ? 0 : 65536; }
int WA_CDECL IsPlaying() { return g_file ? 0 : 1; }
int WA_CDECL Pause(int pause) {
  int previous = g_paused;
  if (pause == 0 || pause == 1) g_paused = pause;
  return previous;
}
void WA_CDECL SetVolume(int) {}
void WA_CDECL SetPan(int) {}
// The file keeps what was written; the clock restarts at the new position.
void WA_CDECL Flush(int ms) {
  if (ms < 0) return;
  ++g_stats.flushes;
  // The blocks decoded before the seek took effect would never be heard from a device.
  g_holdBack = false;
  g_heldBack.clear();
  g_flushFrames = static_cast<int64_t>(ms) * g_stats.rate / 1000 - g_writtenFrames;
}
int WA_CDECL GetOutputTime() { return static_cast<int>(Ms(g_flushFrames + g_writtenFrames)); }
int WA_CDECL GetWrittenTime() { return GetOutputTime(); }

Out_Module g_record = {winamp::kOutModuleVersion, g_description, 0, nullptr, nullptr, Config, About, Init, Quit,
                       Open, Close, Write, CanWrite, IsPlaying, Pause, SetVolume, SetPan, Flush,
                       GetOutputTime, GetWrittenTime};

}  // namespace

Out_Module* WavOutModule(const std::string& path) {
  g_path = path;
  return &g_record;
}

const WavOutStats& WavOutStatistics() { return g_stats; }

void SetWavOutHold(int64_t ms) { g_holdMs = ms; }

void HoldBackUntilFlush() {
  g_holdBack = true;
  g_heldBack.clear();
}

int64_t WavOutWrittenMs() { return WrittenMs(); }

}  // namespace pp::host
