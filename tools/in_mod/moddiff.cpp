// inmod_diff: renders modules with our engine and with Debian's openmpt123 at the same
// settings (44.1 kHz, 16-bit stereo, 8-tap sinc, stereo 100 %, no dither, no looping, the
// first song only (a plug-in plays one song a file; orders never reached are not played), no
// fade at the end) and prints, per file, the length difference, the gain-matched SNR, the
// share of 50 ms windows whose loudness (power without the constant offset) agrees within
// 3 dB or is below -60 dBFS in both, and the left/right correlation of
// our render (OpenMPT's test files carry the original tracker in one channel and the player
// under test in the other, so a faithful player renders both alike).
//
//   inmod_diff [--no-ref] [--gates] [--dump DIR] FILE...
//   inmod_diff --hash FILE...
// --no-ref skips openmpt123 (L/R correlation and our own length only); --hash prints, per file,
// a hash of our whole render (with the song length in ms, or "refused"), so two builds of the
// engine can be compared file by file without keeping renders; --gates prints the
// summary against the acceptance gates and exits 1 when one is missed; --dump writes both
// renders as raw 16-bit stereo (DIR/NAME.ours.raw, DIR/NAME.ref.raw) for a closer look.
#include <sys/wait.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "plugins/in_mod/engine/player.h"

namespace {

std::vector<int16_t> RenderOurs(const std::string& path, bool* loaded, double* seconds,
                                std::string* why = nullptr) {
  inmod::Player player;
  std::vector<int16_t> pcm;
  *loaded = player.LoadFile(path.c_str());
  if (why) *why = player.LoadError();
  if (!*loaded) return pcm;
  player.SetLoopCounters(0);
  player.Rewind();
  auto t0 = std::chrono::steady_clock::now();
  int16_t block[inmod::kBlockFrames * 2];
  const size_t cap = size_t(inmod::kRate) * 2 * 60 * 30;
  while (!player.SongEnded() && pcm.size() < cap) {
    int64_t before = player.PositionMs();
    (void)before;
    player.RenderBlock(block);
    pcm.insert(pcm.end(), block, block + inmod::kBlockFrames * 2);
  }
  *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  // The last block is padded with silence after the end; trim to the song's own length.
  size_t frames = size_t(player.PositionMs()) * inmod::kRate / 1000;
  if (player.SongEnded() && frames * 2 < pcm.size()) pcm.resize(frames * 2);
  return pcm;
}

std::string Quote(const std::string& s) {
  std::string q = "'";
  for (char c : s) {
    if (c == '\'') q += "'\\''"; else q += c;
  }
  return q + "'";
}

std::vector<int16_t> RenderReference(const std::string& path, double* seconds) {
  std::string cmd =
      "openmpt123 --batch --quiet --stdout --samplerate 44100 --channels 2 --no-float --filter 8 "
      "--stereo 100 --dither 0 --repeat 0 --subsong 0 --ctl play.at_end=stop --force " +
      Quote(path) + " 2>/dev/null";
  std::vector<int16_t> pcm;
  auto t0 = std::chrono::steady_clock::now();
  FILE* p = popen(cmd.c_str(), "r");
  if (!p) return pcm;
  int16_t buf[8192];
  size_t n;
  while ((n = fread(buf, sizeof(int16_t), 8192, p)) > 0) pcm.insert(pcm.end(), buf, buf + n);
  pclose(p);
  *seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - t0).count();
  return pcm;
}

// FNV-1a over the render's bytes: equal hashes mean sample-identical output.
uint64_t HashPcm(const std::vector<int16_t>& pcm) {
  uint64_t h = 14695981039346656037ull;
  for (int16_t v : pcm) {
    uint16_t u = static_cast<uint16_t>(v);
    h = (h ^ (u & 0xFF)) * 1099511628211ull;
    h = (h ^ (u >> 8)) * 1099511628211ull;
  }
  return h;
}

void WriteRaw(const std::string& path, const std::vector<int16_t>& pcm) {
  if (FILE* f = std::fopen(path.c_str(), "wb")) {
    std::fwrite(pcm.data(), sizeof(int16_t), pcm.size(), f);
    std::fclose(f);
  }
}

double Correlation(const std::vector<int16_t>& pcm) {
  double sl = 0, sr = 0, sll = 0, srr = 0, slr = 0;
  size_t n = pcm.size() / 2;
  for (size_t i = 0; i < n; ++i) {
    double l = pcm[2 * i], r = pcm[2 * i + 1];
    sl += l; sr += r; sll += l * l; srr += r * r; slr += l * r;
  }
  if (n == 0) return 0;
  double cov = slr - sl * sr / n, vl = sll - sl * sl / n, vr = srr - sr * sr / n;
  if (vl <= 0 || vr <= 0) return (vl <= 0 && vr <= 0 && sll == 0 && srr == 0) ? 0 : 0;
  return cov / std::sqrt(vl * vr);
}

double LevelDb(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
  double aa = 0, bb = 0;
  for (int16_t x : a) aa += double(x) * x;
  for (int16_t y : b) bb += double(y) * y;
  if (aa == 0 || bb == 0) return 0;
  return 10 * std::log10(aa / bb);
}

double Snr(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
  size_t n = std::min(a.size(), b.size());
  double ab = 0, aa = 0, bb = 0;
  for (size_t i = 0; i < n; ++i) { ab += double(a[i]) * b[i]; aa += double(a[i]) * a[i]; bb += double(b[i]) * b[i]; }
  if (aa == 0 || bb == 0) return aa == bb ? 99 : -99;
  double g = ab / aa, noise = 0;
  for (size_t i = 0; i < n; ++i) { double e = b[i] - g * a[i]; noise += e * e; }
  if (noise <= 0) return 99;
  return 10 * std::log10(bb / noise);
}

// Loudness of one window: the power of both channels around their means, since a constant
// offset is not heard (loudness weightings such as ITU-R BS.1770's also remove it).
double WindowLoudnessDb(const std::vector<int16_t>& pcm, size_t s, size_t e) {
  double sum[2] = {0, 0}, sq[2] = {0, 0};
  for (size_t i = s; i < e; ++i) {
    double x = i < pcm.size() ? pcm[i] : 0;
    sum[i & 1] += x;
    sq[i & 1] += x * x;
  }
  double frames = (e - s) / 2.0, power = 0;
  for (int c = 0; c < 2; ++c) power += sq[c] - sum[c] * sum[c] / frames;
  return 10 * std::log10(std::max(0.0, power) / (e - s) / (32768.0 * 32768.0) + 1e-12);
}

double LoudnessAgreement(const std::vector<int16_t>& a, const std::vector<int16_t>& b) {
  const size_t win = 2205 * 2;  // 50 ms of stereo samples
  size_t n = std::max(a.size(), b.size());
  size_t windows = 0, agree = 0;
  for (size_t s = 0; s < n; s += win) {
    size_t e = std::min(n, s + win);
    double da = WindowLoudnessDb(a, s, e);
    double db = WindowLoudnessDb(b, s, e);
    ++windows;
    if (std::fabs(da - db) <= 3.0 || (da < -60 && db < -60)) ++agree;
  }
  return windows ? double(agree) / windows : 1.0;
}

}  // namespace

int main(int argc, char** argv) {
  bool ref = true, gates = false, hash = false;
  std::string dump;
  std::vector<std::string> files;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    if (a == "--no-ref") ref = false;
    else if (a == "--dump" && i + 1 < argc) dump = argv[++i];
    else if (a == "--gates") gates = true;
    else if (a == "--hash") hash = true;
    else files.push_back(a);
  }
  if (hash) {
    for (const auto& f : files) {
      bool loaded = false;
      double t = 0;
      std::string why;
      std::vector<int16_t> pcm = RenderOurs(f, &loaded, &t, &why);
      if (!loaded) std::printf("refused - %s (%s)\n", f.c_str(), why.c_str());
      else std::printf("%016llx %zu %s\n", static_cast<unsigned long long>(HashPcm(pcm)), pcm.size() / 2, f.c_str());
      std::fflush(stdout);
    }
    return 0;
  }
  int n = 0, loaded_n = 0, len_ok = 0, loud_ok = 0, lr_ok = 0;
  double snr_sum = 0, ours_s = 0, ref_s = 0, audio_s = 0;
  std::vector<double> snrs;
  std::printf("%-40s %6s %9s %8s %7s %7s %7s %9s\n", "file", "lr", "len_ms", "dlen_ms", "snr_db", "loud%",
              "lvl_db", "ref_ms");
  for (const auto& f : files) {
    bool loaded = false;
    double t_ours = 0, t_ref = 0;
    std::string why;
    std::vector<int16_t> ours = RenderOurs(f, &loaded, &t_ours, &why);
    ++n;
    std::string name = f.substr(f.find_last_of('/') == std::string::npos ? 0 : f.find_last_of('/') + 1);
    if (!loaded) {
      // Whether the reference plays it decides if the refusal misses a gate.
      double ref_ms = 0;
      if (ref) {
        double t_ref = 0;
        ref_ms = RenderReference(f, &t_ref).size() / 2 * 1000.0 / inmod::kRate;
      }
      std::printf("%-40s not loaded (reference: %.0f ms): %s\n", name.c_str(), ref_ms, why.c_str());
      continue;
    }
    ++loaded_n;
    double lr = Correlation(ours);
    if (lr >= 0.99) ++lr_ok;
    double len_ms = ours.size() / 2 * 1000.0 / inmod::kRate;
    if (!ref) {
      std::printf("%-40s %6.3f %9.0f\n", name.c_str(), lr, len_ms);
      continue;
    }
    std::vector<int16_t> theirs = RenderReference(f, &t_ref);
    if (!dump.empty()) {
      WriteRaw(dump + "/" + name + ".ours.raw", ours);
      WriteRaw(dump + "/" + name + ".ref.raw", theirs);
    }
    double dlen = (double(ours.size()) - double(theirs.size())) / 2 * 1000.0 / inmod::kRate;
    double snr = Snr(ours, theirs);
    double loud = LoudnessAgreement(ours, theirs);
    if (std::fabs(dlen) <= 20) ++len_ok;
    if (loud >= 0.90) ++loud_ok;
    snr_sum += snr;
    snrs.push_back(snr);
    ours_s += t_ours; ref_s += t_ref; audio_s += len_ms / 1000;
    std::printf("%-40s %6.3f %9.0f %8.0f %7.1f %7.1f %7.1f %9.0f\n", name.c_str(), lr, len_ms, dlen, snr,
                loud * 100, LevelDb(ours, theirs), theirs.size() / 2 * 1000.0 / inmod::kRate);
  }
  std::printf("\nfiles %d, loaded %d, L/R correlation >= 0.99: %d\n", n, loaded_n, lr_ok);
  if (ref && n) {
    std::sort(snrs.begin(), snrs.end());
    double med = snrs.empty() ? 0 : snrs[snrs.size() / 2];
    std::printf("length within 20 ms: %d/%d (%.1f %%)\n", len_ok, n, 100.0 * len_ok / n);
    std::printf("loudness >= 90 %% of windows: %d/%d (%.1f %%)\n", loud_ok, n, 100.0 * loud_ok / n);
    std::printf("SNR mean %.1f dB, median %.1f dB\n", snrs.empty() ? 0 : snr_sum / snrs.size(), med);
    if (gates) {
      bool pass = len_ok * 100 >= 95 * n && loud_ok * 100 >= 90 * n;
      std::printf("gates: %s\n", pass ? "met" : "missed");
      return pass ? 0 : 1;
    }
  }
  return 0;
}
