// The benchmark's song: all 16 voices sounding at once, every one through its formant filter
// and its delay line, over every waveform (sine, triangle, square, saws, noise, the bass voice).
#pragma once

#include "tools/in_z0rba/ModuleWriter.h"

namespace z0rba {
TSong MakeBenchmarkSong();
}
