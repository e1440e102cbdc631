// Algorithmic chip tunes for the demo pack: a small sequencer that writes AY register frames
// (melody on A, bass on B, drums and arpeggios on C) from a style description.
#pragma once

#include <cstdint>
#include <vector>

#include "in_ayx/ayx_file.h"

namespace ayx::compose {

struct Tune {
  AyxHeader header;  // chip, layout, loop frame, clock, player frequency, year
  std::vector<Frame> frames;
};

// The three tunes of the pack: 0 "Beeper Garden", 1 "Envelope Waltz", 2 "Three Square Voices".
Tune MakeTune(int which);

}  // namespace ayx::compose
