// Mod's Grave modules (WOW): a ProTracker file with the "M.K." signature but eight channels
// per pattern row. Nothing in the header says so; the file's size does: it holds exactly the
// patterns of eight channels and the sample bodies. Read by the MOD loader on a copy whose
// signature names the channel count.
#include <algorithm>
#include <vector>

#include "plugins/in_mod/engine/loader.h"

namespace inmod {

bool LoadWow(const uint8_t* data, size_t size, Song* song, std::string* why) {
  *song = Song();  // whatever the outcome, nothing of an earlier song stays
  constexpr size_t kHeader = 1084, kPattern8 = 64 * 8 * 4;
  if (size < kHeader || std::memcmp(data + 1080, "M.K.", 4) != 0) return false;
  size_t samples = 0;
  for (int i = 0; i < 31; ++i) {
    const uint8_t* h = data + 20 + 30 * i;
    samples += ((h[22] << 8) | h[23]) * 2u;
  }
  int n_pat = 0;
  for (int i = 0; i < 128; ++i) n_pat = std::max(n_pat, data[952 + i] + 1);
  size_t expected = kHeader + kPattern8 * n_pat + samples;
  // A little slack for padding at the end, far less than the four-channel reading's patterns.
  if (size < expected || size - expected >= 16) return false;
  std::vector<uint8_t> copy(data, data + size);
  std::memcpy(copy.data() + 1080, "8CHN", 4);
  if (!LoadMod(copy.data(), copy.size(), song) || song->channels != 8) {
    *song = Song();
    return false;
  }
  song->file_format = Format::kWow;
  // Twice the voices of a four-channel module at the same sample levels: the eight-channel
  // reading already mixes at half the level, which keeps a full song out of clipping.
  return true;
}

}  // namespace inmod
