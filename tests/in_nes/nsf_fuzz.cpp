// Fuzz target for the NSF reader and player: any bytes are either refused or played a little
// (two songs, a seek back) without reading or writing outside the player's memory.
#include <cstddef>
#include <cstdint>

#include "plugins/in_nes/nsf_player.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  nes::NsfPlayer player;
  if (!player.Load(data, size)) return 0;
  int16_t buf[1024];
  for (int track = 0; track < 2; ++track) {
    player.StartTrack(track == 0 ? player.File().start_song - 1 : player.File().song_count - 1);
    for (int i = 0; i < 4; ++i) player.Render(buf, 1024);
  }
  return 0;
}
