// The synthesized instrument kit the pack's modules are made of.
#pragma once

#include <string>

#include "pack/modules/Module.h"

namespace pack {

enum class Wave { Square, Pulse25, Pulse12, Saw, Triangle, Sine, Organ };
// Volume envelope: how a note starts, holds while the key is down and ends after release.
enum class Shape { Pluck, Lead, Pad, Bass };
enum class DrumKind { Kick, Snare, Hat };

// A looped one-cycle wave; kMiddleC plays C4 (261.6 Hz). `volume` 0..64.
Instrument ToneInstrument(const std::string& name, Wave wave, Shape shape, int volume);
// A one-shot drum at 22,050 Hz, meant to be played at kMiddleC.
Instrument DrumInstrument(const std::string& name, DrumKind kind, int volume);

}  // namespace pack
