// Fuzz target of the Z0RBA reader: parse any bytes as a module, then play a few blocks of it,
// so the sequencer and synthesizer also meet whatever the file holds (floats included).
#include <cstddef>
#include <cstdint>
#include <memory>

#include "plugins/in_z0rba/Track.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static std::unique_ptr<z0rba::TTrack> track(new z0rba::TTrack());
  track->Load(data, size);
  track->Start();
  alignas(4) static uint8_t block[z0rba::kBlockBufferBytes];
  for (int i = 0; i < 2; ++i) track->RenderBlock(block);
  return 0;
}
