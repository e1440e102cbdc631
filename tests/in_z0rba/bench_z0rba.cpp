// Real-time factor of the Z0RBA track: seconds of 44100 Hz stereo rendered per second of
// processor time, on a 16-voice song with formant filters and delay lines on every voice.
#include <benchmark/benchmark.h>

#include <vector>

#include "plugins/in_z0rba/Track.h"
#include "tests/in_z0rba/bench_song.h"

namespace {

void BM_SixteenVoicesFormantDelay(benchmark::State& state) {
  std::vector<uint8_t> file = z0rba::WriteModule(z0rba::MakeBenchmarkSong());
  z0rba::TTrack track;
  track.Load(file.data(), file.size());
  track.Start();
  alignas(4) static uint8_t block[z0rba::kBlockBufferBytes];
  int64_t blocks = 0;
  for (auto _ : state) {
    track.RenderBlock(block);
    benchmark::DoNotOptimize(block);
    if (track.SongEnded()) track.Start();
    ++blocks;
  }
  double audioSeconds = static_cast<double>(blocks) * z0rba::kBlockFrames / z0rba::kMixRate;
  state.counters["realtime_x"] =
      benchmark::Counter(audioSeconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_SixteenVoicesFormantDelay)->MinTime(2.0)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
