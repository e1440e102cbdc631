// Fuzz target of one loader of the formats beyond XM/IT/MOD/S3M (chosen at build time by
// INMOD_FUZZ_LOADER), followed by a short render and a seek so the sequencer and mixer see
// whatever the loader accepted.
#include <cstddef>
#include <cstdint>

#include "plugins/in_mod/engine/loader.h"
#include "plugins/in_mod/engine/player.h"
#include "fuzz_settings.h"
#include "song_checks.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  inmod::Song song;
  if (!inmod::INMOD_FUZZ_LOADER(data, size, &song)) {
    // A refused file leaves nothing behind.
    if (song.format != inmod::Format::kNone) __builtin_trap();
    return 0;
  }
  if (!inmod::SongIsConsistent(song)) __builtin_trap();
  static inmod::Player player;
  player.Load(data, size);
  inmod::FuzzSettings(&player, size);
  int16_t block[inmod::kBlockFrames * 2];
  for (int i = 0; i < 8 && !player.SongEnded(); ++i) player.RenderBlock(block);
  player.Seek(player.LengthMs() / 2);
  return 0;
}
