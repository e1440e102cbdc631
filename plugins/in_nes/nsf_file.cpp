#include "plugins/in_nes/nsf_file.h"

#include <algorithm>
#include <cstring>

namespace nes {

namespace {

uint16_t Le16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

// A 32-byte text field; it need not be NUL-terminated.
std::string Text32(const uint8_t* p) {
  size_t n = 0;
  while (n < 32 && p[n]) ++n;
  return std::string(reinterpret_cast<const char*>(p), n);
}

bool Fail(std::string* error, const char* why) {
  if (error) *error = why;
  return false;
}

}  // namespace

bool ParseNsf(const uint8_t* b, size_t size, NsfFile* out, std::string* error) {
  if (!b || size < kNsfHeaderSize) return Fail(error, "file too short for an NSF header");
  if (std::memcmp(b, "NESM\x1A", 5) != 0) return Fail(error, "not an NSF file");
  NsfFile f;
  f.version = b[5];
  f.song_count = b[6];
  if (f.song_count == 0) return Fail(error, "no songs");
  f.start_song = b[7];
  if (f.start_song < 1 || f.start_song > f.song_count) f.start_song = 1;
  f.load_addr = Le16(b + 8);
  f.init_addr = Le16(b + 0x0A);
  f.play_addr = Le16(b + 0x0C);
  if (f.load_addr < 0x8000) return Fail(error, "load address below $8000");
  f.title = Text32(b + 0x0E);
  f.artist = Text32(b + 0x2E);
  f.copyright = Text32(b + 0x4E);
  f.ntsc_speed_us = Le16(b + 0x6E);
  std::memcpy(f.banks, b + 0x70, 8);
  for (uint8_t v : f.banks) f.bank_switched |= v != 0;
  f.pal_speed_us = Le16(b + 0x78);
  f.region = b[0x7A];
  f.expansion = b[0x7B];
  size_t data_size = size - kNsfHeaderSize;
  if (data_size == 0) return Fail(error, "no program data");
  if (data_size > kNsfMaxData) return Fail(error, "program data too large");
  // Without bank switching the image is placed at the load address; what would lie past $FFFF
  // is unreachable and dropped.
  if (!f.bank_switched) data_size = std::min<size_t>(data_size, 0x10000 - f.load_addr);
  f.data.assign(b + kNsfHeaderSize, b + kNsfHeaderSize + data_size);
  *out = std::move(f);
  return true;
}

}  // namespace nes
