// A plain timing program for both builds (the win32 one runs under Wine): renders the
// benchmark song's blocks for about `seconds` (argument, default 3) of wall time and prints
// the real-time factor. Prints a figure; nothing gates on it.
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <vector>

#include "plugins/in_z0rba/Track.h"
#include "tests/in_z0rba/bench_song.h"

int main(int argc, char** argv) {
  double budget = argc > 1 ? std::atof(argv[1]) : 3.0;
  std::vector<uint8_t> file = z0rba::WriteModule(z0rba::MakeBenchmarkSong());
  z0rba::TTrack track;
  track.Load(file.data(), file.size());
  track.Start();
  alignas(4) static uint8_t block[z0rba::kBlockBufferBytes];
  using Clock = std::chrono::steady_clock;
  auto start = Clock::now();
  long blocks = 0;
  double elapsed = 0;
  while (elapsed < budget) {
    for (int i = 0; i < 64; ++i) {
      track.RenderBlock(block);
      if (track.SongEnded()) track.Start();
    }
    blocks += 64;
    elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  }
  double audio = static_cast<double>(blocks) * z0rba::kBlockFrames / z0rba::kMixRate;
  std::printf("z0rba 16 voices, formant + delay on all: %.1f s of audio in %.2f s: %.1fx real time\n",
              audio, elapsed, audio / elapsed);
  return 0;
}
