// Render speed of our engine side by side with libopenmpt (through openmpt123, same files,
// same settings: 44.1 kHz, 16-bit stereo, 8-tap sinc, no looping), one thread each, plus the
// time to load a file and compute its length. Prints figures; gates on nothing.
//   bench_inmod [FILE...]   (default: the corpus files of the four formats)
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "plugins/in_mod/engine/player.h"
#include "testsupport.h"

namespace {

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

std::vector<uint8_t> Slurp(const std::string& path) { return pp::test::ReadFileBytes(path); }

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) files.push_back(argv[i]);
  if (files.empty()) {
    std::string dir = pp::test::CorpusDir();
    for (const char* fmt : {"xm", "it", "mod", "s3m"})
      for (const auto& n : pp::test::ListFiles(dir + "/modules/" + fmt))
        files.push_back(dir + "/modules/" + fmt + "/" + n);
  }
  double audio_s = 0, ours_s = 0, ref_s = 0, load_s = 0;
  int loads = 0;
  std::vector<std::pair<double, std::string>> load_ms;  // per file, for the median and worst
  for (const auto& f : files) {
    std::vector<uint8_t> bytes = Slurp(f);
    inmod::Player p;
    // Load plus length search, repeated to get a stable figure.
    double t0 = Now();
    const int reps = 20;
    for (int i = 0; i < reps; ++i) p.Load(bytes.data(), bytes.size());
    load_s += (Now() - t0);
    loads += reps;
    load_ms.push_back({(Now() - t0) * 1000 / reps, f});
    if (!p.HasSong()) continue;
    p.SetLoopCounters(0);
    p.Rewind();
    int16_t block[inmod::kBlockFrames * 2];
    int blocks = 0;
    t0 = Now();
    while (!p.SongEnded()) { p.RenderBlock(block); ++blocks; }
    ours_s += Now() - t0;
    double secs = blocks * double(inmod::kBlockFrames) / inmod::kRate;
    audio_s += secs;
  }
  // One openmpt123 process for all files, so its start-up cost is paid once.
  std::string cmd = "openmpt123 --batch --quiet --stdout --samplerate 44100 --channels 2 --no-float "
                    "--filter 8 --stereo 100 --dither 0 --repeat 0 --subsong 0 --ctl play.at_end=stop";
  for (const auto& f : files) cmd += " '" + f + "'";
  cmd += " >/dev/null 2>&1";
  double t0 = Now();
  if (std::system(cmd.c_str()) != 0) std::fprintf(stderr, "openmpt123 failed\n");
  ref_s = Now() - t0;
  if (audio_s <= 0) { std::printf("no files rendered\n"); return 0; }
  double rtf_ours = audio_s / ours_s, rtf_ref = audio_s / ref_s;
  std::printf("files %zu, audio %.1f s\n", files.size(), audio_s);
  std::printf("our engine:          %8.1f x real time\n", rtf_ours);
  std::printf("libopenmpt (openmpt123): %8.1f x real time\n", rtf_ref);
  std::printf("ratio ours / libopenmpt: %.2f\n", rtf_ours / rtf_ref);
  std::printf("load + length: %.3f ms per file\n", load_s * 1000 / loads);
  std::sort(load_ms.begin(), load_ms.end());
  if (!load_ms.empty())
    std::printf("load + length: median %.3f ms, worst %.3f ms (%s)\n", load_ms[load_ms.size() / 2].first,
                load_ms.back().first, load_ms.back().second.c_str());
  return 0;
}
