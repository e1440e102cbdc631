// The pack's songs are written with the module-writer library; its song description is the
// pack's Module.
#pragma once

#include "tools/modwriter/Song.h"

namespace pack {

using Module = modwriter::Song;
using modwriter::Cell;
using modwriter::Envelope;
using modwriter::Fx;
using modwriter::Instrument;
using modwriter::kHighestNote;
using modwriter::kMiddleC;
using modwriter::kNoNote;
using modwriter::kNoteOff;
using modwriter::Pattern;
using modwriter::Sample;
using modwriter::WriteIt;
using modwriter::WriteXm;

}  // namespace pack
