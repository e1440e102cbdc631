// Speed of our NSF player beside Debian's libgme (Game_Music_Emu) on the same tunes and songs:
// Google Benchmark figures per tune, then a table of real-time factors (seconds of 44.1 kHz
// audio rendered per second of CPU) and their ratio. Tunes come from the corpus folder
// (PP_CORPUS_DIR, default ../shared/corpus beside the source tree).
#include <benchmark/benchmark.h>
#include <gme/gme.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "plugins/in_nes/nsf_player.h"

namespace {

struct Tune {
  const char* file;
  int track;
};
const Tune kTunes[] = {
    {"pently.nsf", 0}, {"pently.nsf", 5}, {"dnsf2_enginetest3.nsf", 3},
    {"dnsf2_enginetest3.nsf", 4}, {"db_apu.nsf", 0}, {"dac_square.nsf", 0},
};
constexpr int kRate = 44100;
constexpr int kBlock = 576;

std::string CorpusDir() {
  const char* d = std::getenv("PP_CORPUS_DIR");
  return d && *d ? d : PP_DEFAULT_CORPUS;
}

std::vector<uint8_t> ReadTune(const char* name) {
  std::ifstream f(CorpusDir() + "/nsf/" + name, std::ios::binary);
  return std::vector<uint8_t>((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
}

// Renders `seconds` of the tune in 576-frame blocks, as the plug-in does.
void RenderOurs(const std::vector<uint8_t>& bytes, int track, int seconds) {
  nes::NsfPlayer p;
  if (!p.Load(bytes.data(), bytes.size())) return;
  p.StartTrack(track);
  int16_t buf[kBlock];
  for (int64_t left = int64_t(seconds) * kRate; left > 0; left -= kBlock) p.Render(buf, kBlock);
  benchmark::DoNotOptimize(buf[0]);
}

void RenderGme(const std::vector<uint8_t>& bytes, int track, int seconds) {
  Music_Emu* emu = nullptr;
  if (gme_open_data(bytes.data(), long(bytes.size()), &emu, kRate)) return;
  gme_ignore_silence(emu, 1);
  gme_start_track(emu, track);
  int16_t buf[kBlock * 2];
  for (int64_t left = int64_t(seconds) * kRate; left > 0; left -= kBlock) gme_play(emu, kBlock * 2, buf);
  benchmark::DoNotOptimize(buf[0]);
  gme_delete(emu);
}

void BM_Render(benchmark::State& state, const Tune* tune, bool gme) {
  std::vector<uint8_t> bytes = ReadTune(tune->file);
  if (bytes.empty()) {
    state.SkipWithError("tune missing from the corpus");
    return;
  }
  const int seconds = 30;
  for (auto _ : state) (gme ? RenderGme : RenderOurs)(bytes, tune->track, seconds);
  state.counters["audio_s_per_s"] =
      benchmark::Counter(double(seconds) * double(state.iterations()), benchmark::Counter::kIsRate);
}

double BestRtFactor(const std::vector<uint8_t>& bytes, int track, bool gme) {
  const int seconds = 60;
  double best = 0;
  for (int rep = 0; rep < 3; ++rep) {
    auto t0 = std::chrono::steady_clock::now();
    (gme ? RenderGme : RenderOurs)(bytes, track, seconds);
    double dt = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
    best = std::max(best, seconds / dt);
  }
  return best;
}

}  // namespace

int main(int argc, char** argv) {
  for (const Tune& t : kTunes) {
    std::string name = std::string(t.file) + "/" + std::to_string(t.track);
    benchmark::RegisterBenchmark(("ours/" + name).c_str(), BM_Render, &t, false)->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark(("libgme/" + name).c_str(), BM_Render, &t, true)->Unit(benchmark::kMillisecond);
  }
  benchmark::Initialize(&argc, argv);
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();

  std::printf("\nReal-time factors (60 s rendered, best of 3), 44,100 Hz:\n");
  std::printf("%-28s %12s %12s %8s\n", "tune/song", "ours", "libgme", "ratio");
  double log_sum = 0;
  int n = 0;
  for (const Tune& t : kTunes) {
    std::vector<uint8_t> bytes = ReadTune(t.file);
    if (bytes.empty()) continue;
    double ours = BestRtFactor(bytes, t.track, false), gme = BestRtFactor(bytes, t.track, true);
    std::printf("%-28s %11.0fx %11.0fx %8.2f\n", (std::string(t.file) + "/" + std::to_string(t.track)).c_str(),
                ours, gme, ours / gme);
    log_sum += std::log(ours / gme);
    ++n;
  }
  if (n) std::printf("geometric mean ratio (ours / libgme): %.2f\n", std::exp(log_sum / n));
  return 0;
}
