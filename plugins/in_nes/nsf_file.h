// Reading the NES Sound Format: a 128-byte header followed by the program image.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace nes {

struct NsfFile {
  int version = 0;
  int song_count = 0;
  int start_song = 1;  // 1-based, as in the header (clamped into 1..song_count)
  uint16_t load_addr = 0, init_addr = 0, play_addr = 0;
  std::string title, artist, copyright;
  uint16_t ntsc_speed_us = 0, pal_speed_us = 0;  // 0 means the region's frame rate
  uint8_t banks[8] = {};
  bool bank_switched = false;  // any initial bank byte non-zero
  uint8_t region = 0;          // bit 0 PAL, bit 1 dual
  uint8_t expansion = 0;       // expansion-chip bits (only the 2A03 is played)
  std::vector<uint8_t> data;   // program image after the header

  bool Pal() const { return (region & 3) == 1; }
};

constexpr size_t kNsfHeaderSize = 0x80;
// Larger files cannot be addressed by the eight 4 KiB bank registers.
constexpr size_t kNsfMaxData = 256 * 4096;

// Parses `size` bytes. Returns false with a reason for anything that cannot be played: a short
// or foreign header, no songs, a load address outside $8000-$FFFF, no program data, or more
// program data than the bank registers can reach.
bool ParseNsf(const uint8_t* bytes, size_t size, NsfFile* out, std::string* error);

}  // namespace nes
