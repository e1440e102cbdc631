// Render speed of our engine beside libopenmpt (through openmpt123, same files, same settings:
// 44.1 kHz, 16-bit stereo, 8-tap sinc, no looping), one thread each, plus the time to load a
// file and compute its length. Prints figures per file and their medians and worst cases;
// gates on nothing.
//   bench_inmod [--reps N] [FILE...]
// Without files: the real songs of the corpus's modules-more/ (PP_CORPUS_DIR): the files of
// its format folders that openmpt123 renders for 30 s or more.
//
// Times are CPU times. Our speed: the song's length over the time to load it and render it through once. The
// reference's: the audio it renders over one render's share of the openmpt123 process, taken as
// the time of a process rendering the file n + 1 times less that of one rendering it once, over
// n (so the start-up of the process, paid once each, drops out; both read the audio through a
// pipe).
// With --reps N every time is the fastest of N runs, which keeps the figures steady while other
// programs share the machine.
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "plugins/in_mod/engine/player.h"
#include "testsupport.h"

namespace {

// CPU time of this process, and of its finished children: the machine may be shared, and
// time spent waiting for a core is no part of either player's speed.
double Now() {
  timespec t;
  clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
  return t.tv_sec + t.tv_nsec * 1e-9;
}

double ChildrenNow() {
  rusage u;
  getrusage(RUSAGE_CHILDREN, &u);
  return u.ru_utime.tv_sec + u.ru_stime.tv_sec + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'') q += "'\\''";
    else q += c;
  }
  return q + "'";
}

// The reference's song length in seconds (its own "Duration" line), or -1 when it refuses.
double RefDuration(const std::string& file) {
  std::string cmd = "openmpt123 --info " + Quote(file) + " 2>&1";
  std::FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  char line[512];
  double secs = -1;
  while (std::fgets(line, sizeof line, p)) {
    if (std::strncmp(line, "Duration", 8) != 0) continue;
    const char* v = std::strchr(line, ':');
    if (!v) continue;
    // [[h:]m:]s.fff
    secs = 0;
    for (const char* s = v + 1; *s;) {
      char* end;
      double x = std::strtod(s, &end);
      if (end == s) break;
      secs = secs * 60 + x;
      s = *end == ':' ? end + 1 : end;
      if (*end != ':') break;
    }
  }
  pclose(p);
  return secs;
}

// CPU time of one openmpt123 process rendering `copies` copies of the file; `secs` gets the
// audio it wrote, in seconds.
double RefRender(const std::string& file, int copies, double* secs) {
  std::string cmd = "openmpt123 --batch --quiet --stdout --samplerate 44100 --channels 2 --no-float "
                    "--filter 8 --stereo 100 --dither 0 --repeat 0 --subsong 0 --ctl play.at_end=stop";
  for (int i = 0; i < copies; ++i) cmd += " " + Quote(file);
  cmd += " 2>/dev/null";
  static std::vector<char> buf(1 << 20);
  double t0 = ChildrenNow();
  std::FILE* p = popen(cmd.c_str(), "r");
  if (!p) return -1;
  size_t bytes = 0, n;
  while ((n = std::fread(buf.data(), 1, buf.size(), p)) > 0) bytes += n;
  if (pclose(p) != 0) return -1;
  *secs = bytes / 4.0 / inmod::kRate;
  return ChildrenNow() - t0;
}

struct Row {
  std::string file;
  double ours_x = 0, ref_x = 0, load_ms = 0;
};

double Median(std::vector<double> v) {
  std::sort(v.begin(), v.end());
  size_t n = v.size();
  return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

std::string Base(const std::string& path) {
  size_t s = path.find_last_of('/');
  return s == std::string::npos ? path : path.substr(s + 1);
}

}  // namespace

int main(int argc, char** argv) {
  int reps = 1;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--reps") == 0 && i + 1 < argc) reps = std::max(1, std::atoi(argv[++i]));
    else files.push_back(argv[i]);
  }
  const bool real_songs_only = files.empty();
  if (files.empty()) {
    std::string corpus = pp::test::CorpusDir();
    if (corpus.empty()) {
      std::printf("no files: name them, or set PP_CORPUS_DIR to the corpus folder\n");
      return 1;
    }
    std::string dir = corpus + "modules-more";
    for (const char* fmt : {"669", "dmf", "imf", "it", "mod", "mtm", "okt", "s3m", "stm", "wow", "xm"})
      for (const auto& n : pp::test::ListFiles(dir + "/" + fmt)) {
        if (n.size() > 3 && n.compare(n.size() - 3, 3, ".md") == 0) continue;
        std::string f = dir + "/" + fmt + "/" + n;
        if (RefDuration(f) >= 30) files.push_back(f);  // a first sift; the render decides
      }
  }
  std::vector<Row> rows;
  std::printf("%-36s %10s %10s %7s %10s\n", "file", "ours x rt", "ref x rt", "ratio", "load+len ms");
  for (const auto& f : files) {
    std::vector<uint8_t> bytes = pp::test::ReadFileBytes(f);
    Row r;
    r.file = f;
    inmod::Player p;
    // Load plus length search, repeated to get a steady figure.
    double best_load = 1e9;
    for (int rep = 0; rep < reps; ++rep) {
      const int loads = 20;
      double t0 = Now();
      for (int i = 0; i < loads; ++i) p.Load(bytes.data(), bytes.size());
      best_load = std::min(best_load, (Now() - t0) / loads);
    }
    r.load_ms = best_load * 1000;
    if (!p.HasSong()) {
      std::printf("%-36s refused by ours\n", Base(f).c_str());
      continue;
    }
    double best_render = 1e9, audio_s = 0;
    for (int rep = 0; rep < reps; ++rep) {
      p.SetLoopCounters(0);
      p.Rewind();
      int16_t block[inmod::kBlockFrames * 2];
      long blocks = 0;
      double t0 = Now();
      while (!p.SongEnded()) {
        p.RenderBlock(block);
        ++blocks;
      }
      best_render = std::min(best_render, Now() - t0);
      audio_s = blocks * double(inmod::kBlockFrames) / inmod::kRate;
    }
    r.ours_x = audio_s / (best_render + best_load);
    // Enough extra copies for about three minutes of audio, so the difference stands well
    // above the process's start-up and the noise of the machine.
    const int extra = std::clamp(static_cast<int>(180 / std::max(audio_s, 1.0)) + 1, 1, 8);
    double once = 1e9, more = 1e9, ref_len = 0, ref_len_more = 0;
    for (int rep = 0; rep < reps; ++rep) {
      once = std::min(once, RefRender(f, 1, &ref_len));
      more = std::min(more, RefRender(f, 1 + extra, &ref_len_more));
    }
    if (real_songs_only && ref_len < 30) continue;
    if (ref_len > 0 && once > 0 && more > once) r.ref_x = ref_len * extra / (more - once);
    std::printf("%-36s %10.1f %10.1f %7.2f %10.3f\n", Base(f).c_str(), r.ours_x, r.ref_x,
                r.ref_x > 0 ? r.ours_x / r.ref_x : 0.0, r.load_ms);
    std::fflush(stdout);
    rows.push_back(r);
  }
  if (rows.empty()) {
    std::printf("no files rendered\n");
    return 0;
  }
  std::vector<double> ratios, loads, ours, refs;
  const Row* worst_ratio = nullptr;
  const Row* worst_load = &rows[0];
  for (const Row& r : rows) {
    loads.push_back(r.load_ms);
    ours.push_back(r.ours_x);
    if (r.load_ms > worst_load->load_ms) worst_load = &r;
    if (r.ref_x <= 0) continue;
    refs.push_back(r.ref_x);
    ratios.push_back(r.ours_x / r.ref_x);
    if (!worst_ratio || r.ours_x / r.ref_x < worst_ratio->ours_x / worst_ratio->ref_x) worst_ratio = &r;
  }
  std::printf("files %zu (fastest of %d runs each)\n", rows.size(), reps);
  std::printf("our engine: median %.1f x real time\n", Median(ours));
  if (!ratios.empty()) {
    std::printf("libopenmpt (openmpt123): median %.1f x real time\n", Median(refs));
    std::printf("ratio ours / libopenmpt: median %.2f, worst %.2f (%s)\n", Median(ratios),
                worst_ratio->ours_x / worst_ratio->ref_x, Base(worst_ratio->file).c_str());
  }
  std::printf("load + length: median %.3f ms, worst %.3f ms (%s)\n", Median(loads), worst_load->load_ms,
              Base(worst_load->file).c_str());
  return 0;
}
