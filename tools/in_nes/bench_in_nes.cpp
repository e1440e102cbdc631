// Speed of our NSF player beside Debian's libgme (Game_Music_Emu) on the same songs: a table
// of real-time factors (seconds of 44.1 kHz audio rendered per second of CPU, best of three)
// and their ratio, with the geometric mean of the ratios.
//
//   bench_in_nes [--seconds S] [FILE[,N]]...      the table (song N of FILE; without N the
//                                                 header's starting song; without files every
//                                                 .nsf of the corpus folder)
//   bench_in_nes --render ours|libgme [--seconds S] FILE[,N]
//                                                 renders once and prints nothing: for counting
//                                                 instructions (tools/in_nes/callgrind_in_nes.sh)
#include <gme/gme.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "plugins/in_nes/nsf_player.h"
#include "plugins/in_nes/nsf_song.h"

namespace {

constexpr int kRate = 44100;
constexpr int kBlock = 576;

std::string CorpusNsfDir() {
  const char* d = std::getenv("PP_CORPUS_DIR");
  return std::string(d && *d ? d : PP_DEFAULT_CORPUS) + "/nsf/";
}

std::vector<std::string> CorpusFiles() {
  std::vector<std::string> files;
  std::string dir = CorpusNsfDir();
  if (DIR* d = opendir(dir.c_str())) {
    while (dirent* e = readdir(d)) {
      std::string n = e->d_name;
      if (n.size() > 4 && n.compare(n.size() - 4, 4, ".nsf") == 0) files.push_back(dir + n);
    }
    closedir(d);
  }
  std::sort(files.begin(), files.end());
  return files;
}

struct Song {
  std::string label;
  std::vector<uint8_t> bytes;
  int index = 0;  // 0-based, as both players count
};

bool ReadSong(const std::string& name, Song* song) {
  nes::SongChoice c = nes::ParseSongChoice(name);
  std::ifstream f(c.path, std::ios::binary);
  if (!f) return false;
  song->bytes.assign(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
  nes::NsfFile file;
  if (!nes::ParseNsf(song->bytes.data(), song->bytes.size(), &file, nullptr)) return false;
  if (c.song > file.song_count) return false;
  song->index = (c.song ? c.song : file.start_song) - 1;
  size_t slash = c.path.find_last_of('/');
  song->label = (slash == std::string::npos ? c.path : c.path.substr(slash + 1)) + "," +
                std::to_string(song->index + 1);
  return true;
}

// Renders `seconds` of the song in 576-frame blocks, as the plug-in does.
__attribute__((noinline)) void RenderOurs(const Song& s, int seconds) {
  nes::NsfPlayer p;
  if (!p.Load(s.bytes.data(), s.bytes.size())) return;
  p.StartTrack(s.index);
  int16_t buf[kBlock];
  for (int64_t left = int64_t(seconds) * kRate; left > 0; left -= kBlock) p.Render(buf, kBlock);
  asm volatile("" : : "r"(buf[0]) : "memory");
}

__attribute__((noinline)) void RenderGme(const Song& s, int seconds) {
  Music_Emu* emu = nullptr;
  if (gme_open_data(s.bytes.data(), long(s.bytes.size()), &emu, kRate)) return;
  gme_ignore_silence(emu, 1);
  gme_start_track(emu, s.index);
  int16_t buf[kBlock * 2];
  for (int64_t left = int64_t(seconds) * kRate; left > 0; left -= kBlock) gme_play(emu, kBlock * 2, buf);
  asm volatile("" : : "r"(buf[0]) : "memory");
  gme_delete(emu);
}

// The thread's CPU time: on a shared machine, time spent waiting for a core is not ours.
double CpuSeconds() {
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

double BestRtFactor(const Song& s, int seconds, bool gme) {
  double best = 0;
  for (int rep = 0; rep < 3; ++rep) {
    double t0 = CpuSeconds();
    (gme ? RenderGme : RenderOurs)(s, seconds);
    best = std::max(best, seconds / (CpuSeconds() - t0));
  }
  return best;
}

int Usage() {
  std::fprintf(stderr,
               "usage: bench_in_nes [--seconds S] [FILE[,N]]...\n"
               "       bench_in_nes --render ours|libgme [--seconds S] FILE[,N]\n");
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  int seconds = 60;
  std::string render;
  std::vector<std::string> names;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--seconds" && i + 1 < argc) {
      seconds = std::max(1, std::atoi(argv[++i]));
    } else if (a == "--render" && i + 1 < argc) {
      render = argv[++i];
    } else if (a.rfind("--", 0) == 0) {
      return Usage();
    } else {
      names.push_back(a);
    }
  }

  if (!render.empty()) {
    Song s;
    if (names.size() != 1 || (render != "ours" && render != "libgme")) return Usage();
    if (!ReadSong(names[0], &s)) {
      std::fprintf(stderr, "bench_in_nes: cannot play %s\n", names[0].c_str());
      return 1;
    }
    (render == "ours" ? RenderOurs : RenderGme)(s, seconds);
    return 0;
  }

  if (names.empty()) names = CorpusFiles();
  std::printf("Real-time factors (%d s rendered, best of 3), 44,100 Hz:\n", seconds);
  std::printf("%-32s %12s %12s %8s\n", "file,song", "ours", "libgme", "ratio");
  double log_sum = 0;
  int n = 0;
  for (const std::string& name : names) {
    Song s;
    if (!ReadSong(name, &s)) {
      std::printf("%-32s cannot be played\n", name.c_str());
      continue;
    }
    double ours = BestRtFactor(s, seconds, false), gme = BestRtFactor(s, seconds, true);
    std::printf("%-32s %11.0fx %11.0fx %8.2f\n", s.label.c_str(), ours, gme, ours / gme);
    log_sum += std::log(ours / gme);
    ++n;
  }
  if (n) std::printf("geometric mean ratio (ours / libgme) over %d songs: %.2f\n", n, std::exp(log_sum / n));
  return n ? 0 : 1;
}
