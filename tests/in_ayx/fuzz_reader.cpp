// AYX files from outside: header and texts, the dump, and a few frames through the chip, as
// Play does with the default settings.
#include <cstdint>
#include <vector>

#include "in_ayx/song.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static bool init = (ayx::AyChip::InitTables(), true);
  (void)init;
  if (size >= 16 && (static_cast<uint32_t>(data[12]) | data[13] << 8 | data[14] << 16 |
                     static_cast<uint32_t>(data[15]) << 24) > (1u << 22))
    return 0;  // keep the dump within a few MiB for the replay
  ayx::Lh5MemorySource src(data, size);
  ayx::Settings settings;
  ayx::Song song;
  if (song.Load(src, static_cast<uint32_t>(size), settings) != ayx::LoadResult::kOk) return 0;
  uint8_t block[576 * 4];
  for (int i = 0; i < 4; ++i) {
    if (song.Fill(576, i % 2 == 0, nullptr) && song.Buffered() == 0) break;
    song.Take(block, 576);
  }
  song.Seek(song.Frames() / 2);
  song.Fill(576, true, nullptr);
  return 0;
}
