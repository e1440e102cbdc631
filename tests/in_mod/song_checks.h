// Invariants of a loaded song, checked by the fuzz targets and tests of the loaders, and a
// bounded play-through for the corpus tests.
#pragma once

#include <algorithm>
#include <cstdlib>

#include "plugins/in_mod/engine/player.h"
#include "plugins/in_mod/engine/song.h"

namespace inmod {

// What every loader promises the sequencer: notes in the model's range, instrument numbers
// that exist or are 0, patterns as large as they say, orders naming patterns or markers.
inline bool SongIsConsistent(const inmod::Song& s) {
  size_t instruments = s.use_instruments ? s.instruments.size() : s.samples.size();
  if (s.channels < 1 || s.channels > inmod::Song::kMaxChannels) return false;
  for (const inmod::Pattern& p : s.patterns) {
    if (p.rows < 1 || p.rows > inmod::Song::kMaxRows || p.channels != s.channels) return false;
    if (p.cells.size() != static_cast<size_t>(p.rows) * p.channels) return false;
    for (const inmod::Cell& c : p.cells) {
      if (c.note > 120 && c.note < inmod::kNoteFade) return false;
      if (c.instr > instruments) return false;
      if (c.fx >= inmod::kFxCount) return false;
    }
  }
  for (uint16_t o : s.orders)
    if (o < 0xFFFE && o >= s.patterns.size()) return false;
  for (const inmod::Sample& x : s.samples)
    if ((x.loop && (x.loop_start >= x.loop_end || x.loop_end > x.Length())) || x.Length() > inmod::Song::kMaxSampleFrames)
      return false;
  return true;
}

// Plays at most `max_ms` (in steps of one block, about 13 ms) and returns the peak sample.
inline int PlayFor(Player& p, int max_ms) {
  int16_t block[kBlockFrames * 2];
  int peak = 0;
  for (int ms = 0; ms < max_ms && !p.SongEnded(); ms += 13) {
    p.RenderBlock(block);
    for (int16_t s : block) peak = std::max(peak, std::abs(int(s)));
  }
  return peak;
}

}  // namespace inmod
