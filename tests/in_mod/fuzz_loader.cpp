// Fuzz target of one module loader (chosen at build time), followed by a short render so the
// sequencer and mixer see whatever the loader accepted.
#include <cstddef>
#include <cstdint>

#include "plugins/in_mod/engine/loader.h"
#include "plugins/in_mod/engine/player.h"
#include "fuzz_settings.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  inmod::Song song;
#if defined(INMOD_FUZZ_FORMAT_xm)
  bool ok = inmod::LoadXm(data, size, &song);
#elif defined(INMOD_FUZZ_FORMAT_it)
  bool ok = inmod::LoadIt(data, size, &song);
#elif defined(INMOD_FUZZ_FORMAT_mod)
  bool ok = inmod::LoadMod(data, size, &song);
#else
  bool ok = inmod::LoadS3m(data, size, &song);
#endif
  if (!ok) return 0;
  // Playing through the player covers length search, sequencing and mixing of odd songs.
  static inmod::Player player;
  player.Load(data, size);
  inmod::FuzzSettings(&player, size);
  int16_t block[inmod::kBlockFrames * 2];
  for (int i = 0; i < 8 && !player.SongEnded(); ++i) player.RenderBlock(block);
  player.Seek(player.LengthMs() / 2);
  return 0;
}
