// ayx_timing: the 32-bit build's figures, run under Wine. Prints the real-time factor of the
// chip plus output stage on a busy tune (44.1 kHz, stereo, 16 bits) and the depacker's
// throughput on an LHA archive's -lh5- member (level-0 header) named on the command line.
#include <windows.h>

#include <cstdio>
#include <vector>

#include "ay_composer.h"
#include "in_ayx/lh5.h"
#include "in_ayx/song.h"

namespace {

double Now() {
  LARGE_INTEGER f, c;
  QueryPerformanceFrequency(&f);
  QueryPerformanceCounter(&c);
  return static_cast<double>(c.QuadPart) / static_cast<double>(f.QuadPart);
}

std::vector<uint8_t> ReadAll(const char* path) {
  std::vector<uint8_t> v;
  std::FILE* f = std::fopen(path, "rb");
  if (!f) return v;
  uint8_t buf[65536];
  size_t n;
  while ((n = std::fread(buf, 1, sizeof buf, f)) > 0) v.insert(v.end(), buf, buf + n);
  std::fclose(f);
  return v;
}

}  // namespace

int main(int argc, char** argv) {
  ayx::AyChip::InitTables();
  ayx::compose::Tune t = ayx::compose::MakeTune(1);  // envelope bass, noise drums, melody
  t.header.stereo = 1;                               // ABC stereo
  std::vector<uint8_t> file = ayx::MakeFile(t.header, {}, t.frames);
  double audio = 0, spent = 0;
  uint8_t block[576 * 4];
  for (int rep = 0; rep < 5; ++rep) {
    ayx::Lh5MemorySource src(file.data(), file.size());
    ayx::Song song;
    if (song.Load(src, static_cast<uint32_t>(file.size()), ayx::Settings()) != ayx::LoadResult::kOk) return 1;
    double t0 = Now();
    size_t samples = 0;
    while (!song.Fill(576, true, nullptr) || song.Buffered() > 0) {
      uint32_t got = song.Take(block, 576);
      if (!got) break;
      samples += got;
    }
    spent += Now() - t0;
    audio += samples / 44100.0;
  }
  std::printf("chip + output stage, 44100 Hz stereo 16-bit: %.1f s of audio in %.3f s: x%.0f real time\n",
              audio, spent, audio / spent);

  if (argc > 1) {
    std::vector<uint8_t> a = ReadAll(argv[1]);
    if (a.size() > 24) {
      size_t data = 2 + a[0];
      uint32_t packed = a[7] | a[8] << 8 | a[9] << 16 | static_cast<uint32_t>(a[10]) << 24;
      uint32_t size = a[11] | a[12] << 8 | a[13] << 16 | static_cast<uint32_t>(a[14]) << 24;
      std::vector<uint8_t> out(size);
      const int reps = 20;
      double t0 = Now();
      bool ok = true;
      for (int i = 0; i < reps; ++i)
        ok &= ayx::Lh5Unpack(a.data() + data, std::min<size_t>(packed, a.size() - data), size, out.data());
      double s = Now() - t0;
      std::printf("lh5 depacker: %u bytes x %d in %.3f s: %.1f MB/s%s\n", size, reps, s,
                  size * double(reps) / s / 1e6, ok ? "" : " (stream rejected)");
    }
  }
  return 0;
}
