#include "plugins/in_mod/engine/loader.h"

#include <algorithm>

namespace inmod {

const char* FormatName(Format f) {
  static const char* const kNames[] = {"",    "MOD", "S3M", "XM",  "IT",  "IMF", "ZLT",
                                       "STM", "669", "MTM", "OKT", "WOW", "DMF"};
  return kNames[static_cast<int>(f)];
}

void ReadPcm8(Reader& r, size_t frames, bool is_signed, bool delta, std::vector<int16_t>* out) {
  frames = std::min(frames, r.Left());
  out->resize(frames);
  const uint8_t* p = r.Ptr();
  uint8_t acc = 0;
  for (size_t i = 0; i < frames; ++i) {
    uint8_t b = p[i];
    if (delta) { acc = static_cast<uint8_t>(acc + b); b = acc; }
    int v = is_signed ? static_cast<int8_t>(b) : static_cast<int>(b) - 128;
    (*out)[i] = static_cast<int16_t>(v * 256);
  }
  r.Skip(frames);
}

void ReadPcm16(Reader& r, size_t frames, bool is_signed, bool delta, std::vector<int16_t>* out) {
  frames = std::min(frames, r.Left() / 2);
  out->resize(frames);
  const uint8_t* p = r.Ptr();
  uint16_t acc = 0;
  for (size_t i = 0; i < frames; ++i) {
    uint16_t w = static_cast<uint16_t>(p[2 * i] | (p[2 * i + 1] << 8));
    if (delta) { acc = static_cast<uint16_t>(acc + w); w = acc; }
    int v = is_signed ? static_cast<int16_t>(w) : static_cast<int>(w) - 32768;
    (*out)[i] = static_cast<int16_t>(v);
  }
  r.Skip(frames * 2);
}

void FixLoops(Sample* s) {
  uint32_t n = s->Length();
  if (s->loop_end > n) s->loop_end = n;
  if (s->loop_start >= s->loop_end) s->loop = false;
  if (!s->loop) s->loop_start = s->loop_end = 0;
  if (s->sus_end > n) s->sus_end = n;
  if (s->sus_start >= s->sus_end) s->sus_loop = false;
  if (!s->sus_loop) s->sus_start = s->sus_end = 0;
}

bool LoadModule(const uint8_t* data, size_t size, Song* song) {
  *song = Song();
  if (!data || size == 0) return false;
  // Signatures first; the formats recognised only by their header's sanity come last.
  bool ok = LoadXm(data, size, song) || LoadIt(data, size, song) || LoadS3m(data, size, song) ||
            LoadZlt(data, size, song) ||
            LoadImf(data, size, song) || LoadStm(data, size, song) || LoadMtm(data, size, song) ||
            LoadOkt(data, size, song) || LoadDmf(data, size, song) || Load669(data, size, song) ||
            LoadWow(data, size, song) || LoadMod(data, size, song);
  if (!ok) *song = Song();
  return ok;
}

}  // namespace inmod
