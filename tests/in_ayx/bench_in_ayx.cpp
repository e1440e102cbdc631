// Speed of the plug-in's two hot paths, printed as figures (nothing gates on them):
// the chip plus output stage on a busy tune (44.1 kHz, stereo, 16 bits) as a real-time
// factor, and the depacker's throughput on the large corpus archive beside the lha program.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>

#include "ay_composer.h"
#include "in_ayx/lh5.h"
#include "in_ayx/lh5_pack.h"
#include "in_ayx/song.h"
#include "testsupport.h"

namespace {

// "Envelope Waltz": buzzing envelope bass, noise drums, melody; played as ABC stereo.
std::vector<uint8_t> BusyTune() {
  ayx::compose::Tune t = ayx::compose::MakeTune(1);
  t.header.stereo = 1;
  return ayx::MakeFile(t.header, {}, t.frames);
}

void BM_ChipAndOutput(benchmark::State& state) {
  ayx::AyChip::InitTables();
  std::vector<uint8_t> file = BusyTune();
  ayx::Settings s;  // 44,100 Hz, 16 bits, the file's ABC stereo
  double audio_seconds = 0;
  uint8_t block[576 * 4];
  for (auto _ : state) {
    ayx::Lh5MemorySource src(file.data(), file.size());
    ayx::Song song;
    state.PauseTiming();
    song.Load(src, static_cast<uint32_t>(file.size()), s);
    state.ResumeTiming();
    size_t samples = 0;
    while (!song.Fill(576, true, nullptr) || song.Buffered() > 0) {
      uint32_t got = song.Take(block, 576);
      if (!got) break;
      samples += got;
    }
    benchmark::DoNotOptimize(block[0]);
    audio_seconds += samples / 44100.0;
  }
  state.counters["realtime_x"] = benchmark::Counter(audio_seconds, benchmark::Counter::kIsRate);
}
BENCHMARK(BM_ChipAndOutput)->Unit(benchmark::kMillisecond);

struct Member {
  std::vector<uint8_t> packed;
  uint32_t size = 0;
  std::string path;
};

Member LongArchive() {
  Member m;
  std::string dir = pp::test::CorpusDir();
  if (dir.empty()) dir = "../shared/corpus/";
  m.path = dir + "lh5/lha213_lh5_long.lzh";
  std::vector<uint8_t> a = pp::test::ReadFileBytes(m.path);
  if (a.size() < 24) return m;
  size_t data = 2 + a[0];  // level-0 header
  uint32_t packed = a[7] | a[8] << 8 | a[9] << 16 | static_cast<uint32_t>(a[10]) << 24;
  m.size = a[11] | a[12] << 8 | a[13] << 16 | static_cast<uint32_t>(a[14]) << 24;
  m.packed.assign(a.begin() + data, a.begin() + std::min(a.size(), data + packed));
  return m;
}

void BM_Lh5Unpack(benchmark::State& state) {
  Member m = LongArchive();
  if (m.packed.empty()) {
    state.SkipWithError("corpus archive lha213_lh5_long.lzh not found");
    return;
  }
  std::vector<uint8_t> out(m.size);
  for (auto _ : state) {
    ayx::Lh5Unpack(m.packed.data(), m.packed.size(), m.size, out.data());
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * m.size);
}
BENCHMARK(BM_Lh5Unpack)->Unit(benchmark::kMillisecond);

// The peer: Debian's lha (the lhasa program) extracting the same member to stdout, process start included.
void BM_LhaPeer(benchmark::State& state) {
  Member m = LongArchive();
  if (m.packed.empty() || std::system("command -v lha >/dev/null 2>&1") != 0) {
    state.SkipWithError("lha or the corpus archive missing");
    return;
  }
  std::string cmd = "lha pq '" + m.path + "' > /dev/null";
  for (auto _ : state)
    if (std::system(cmd.c_str()) != 0) state.SkipWithError("lha failed");
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * m.size);
}
BENCHMARK(BM_LhaPeer)->Unit(benchmark::kMillisecond)->UseRealTime();

// Our depacker in the same shape: reading the archive file, unpacking, writing to /dev/null.
void BM_Lh5UnpackFileToNull(benchmark::State& state) {
  Member m = LongArchive();
  if (m.packed.empty()) {
    state.SkipWithError("corpus archive missing");
    return;
  }
  std::vector<uint8_t> out(m.size);
  for (auto _ : state) {
    std::vector<uint8_t> a = pp::test::ReadFileBytes(m.path);
    size_t data = 2 + a[0];
    ayx::Lh5Unpack(a.data() + data, a.size() - data, m.size, out.data());
    std::FILE* f = std::fopen("/dev/null", "wb");
    std::fwrite(out.data(), 1, out.size(), f);
    std::fclose(f);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * m.size);
}
BENCHMARK(BM_Lh5UnpackFileToNull)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
