// Figures for the audio path of the host: the output module's staging and software scaling
// per 576-frame block, and the scope feed per block.
#include <benchmark/benchmark.h>

#include <vector>

#include "fake_wave_device.h"
#include "host/ioplug.h"
#include "host/out_miniwave.h"

namespace {

void BM_WriteBlock(benchmark::State& state) {
  const int bits = static_cast<int>(state.range(0));
  const int volume = static_cast<int>(state.range(1));
  pp::test::FakeWaveDevice dev;
  dev.played.reserve(1);
  pp::host::MiniWaveOut out(dev);
  out.Open(44100, 2, bits, 0, 0);
  out.SetVolume(volume);
  out.SetPan(volume == 255 ? 0 : 10);
  std::vector<char> block(576 * 2 * bits / 8, 1);
  for (auto _ : state) {
    out.Write(block.data(), static_cast<int>(block.size()));
    if (dev.played.size() > (1 << 22)) dev.played.clear();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(block.size()));
  // Real-time factor: seconds of 44.1 kHz audio staged per second of work.
  state.counters["x_realtime"] = benchmark::Counter(state.iterations() * 576.0 / 44100.0, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_WriteBlock)->Args({16, 255})->Args({16, 200})->Args({32, 200})->Args({8, 200});

void BM_ScopeFeed(benchmark::State& state) {
  const int bits = static_cast<int>(state.range(0));
  In_Module mod{};
  WriteHostCallbacks(&mod);
  InModule = &mod;
  std::vector<char> block(576 * 2 * bits / 8, 3);
  int stamp = 0;
  for (auto _ : state) {
    mod.VSAAddPCMData(block.data(), 2, bits, stamp++);
    if ((stamp & 511) == 0) ClearScope();
  }
  state.counters["blocks_per_s"] = benchmark::Counter(static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
  InModule = nullptr;
}
BENCHMARK(BM_ScopeFeed)->Arg(16)->Arg(32);

void BM_ClearScope(benchmark::State& state) {
  for (auto _ : state) ClearScope();
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(sizeof ScopeBuffer));
}
BENCHMARK(BM_ClearScope);

}  // namespace

BENCHMARK_MAIN();
