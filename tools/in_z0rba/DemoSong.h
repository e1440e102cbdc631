// "Sawtooth Sunrise", the demo pack's Z0RBA entry: about 54 seconds in A minor on eight voices
// (acid bass, kick, hi-hat, snare, a formant lead through a delay, an arpeggio pad and its
// detuned copy, a bell), written as a module description for the writer.
#pragma once

#include "tools/in_z0rba/ModuleWriter.h"

namespace z0rba {

TSong MakeDemoSong();

}  // namespace z0rba
