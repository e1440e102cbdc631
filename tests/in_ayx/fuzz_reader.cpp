// AYX files from outside: header and texts, the dump, and a few frames through the chip, as
// Play does, once with the default settings and once with settings taken from the file's last
// bytes (a hand-edited settings file may hold any integers). No size is skipped: whatever the
// header claims, Load must refuse or stay within its ceiling.
#include <cstdint>
#include <cstring>

#include "in_ayx/song.h"

namespace {

void Play(const uint8_t* data, size_t size, const ayx::Settings& settings) {
  ayx::Lh5MemorySource src(data, size);
  ayx::Song song;
  if (song.Load(src, static_cast<uint32_t>(size), settings) != ayx::LoadResult::kOk) return;
  uint8_t block[576 * 4];
  for (int i = 0; i < 4; ++i) {
    if (song.Fill(576, i % 2 == 0, nullptr) && song.Buffered() == 0) break;
    song.Take(block, 576);
  }
  song.Seek(song.Frames() / 2);
  song.Fill(576, true, nullptr);
}

int32_t Pick(const uint8_t* tail, int i, const int32_t* choices, int n) {
  return choices[tail[i] % n];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool init = (ayx::AyChip::InitTables(), true);
  (void)init;
  Play(data, size, ayx::Settings());
  if (size < 16) return 0;
  const uint8_t* t = data + size - 16;
  auto raw = [t](int i) {
    int32_t v;
    std::memcpy(&v, t + i, 4);
    return v;
  };
  static const int32_t kRates[] = {44100, 22050, 48000, 8000, 11025, 200000, 999, 96000};
  static const int32_t kStereo[] = {254, 0, 1, 2, 3, 4, 5, 6, 7, 128, 0x81};
  static const int32_t kChip[] = {254, 0, 255, 1};
  static const int32_t kBps[] = {16, 8, 0, 24};
  ayx::Settings s;
  s.freq = Pick(t, 0, kRates, 8);
  s.stereo = Pick(t, 1, kStereo, 11);
  s.chip = Pick(t, 2, kChip, 4);
  s.bps = Pick(t, 3, kBps, 4);
  s.surrnd = t[4] & 1;
  s.pfreq = t[5] & 0x80 ? -1 : t[5];
  s.cfreq = t[6] & 0x80 ? -1 : raw(8);
  s.fader = raw(12);
  s.amp_a = static_cast<int8_t>(t[7]) * 3;
  s.amp_b = t[4] >> 1;
  s.amp_c = static_cast<int8_t>(t[6]) * 2;
  s.amp_m = raw(9);
  Play(data, size, s);
  return 0;
}
