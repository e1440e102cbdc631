// Packer for the LHA -lh5- method, the counterpart of lh5.h: LZSS matching over hash chains
// in the 8 KiB window, then per block canonical Huffman codes (limited to 16 bits) for
// literals and lengths, positions and the code lengths themselves. Used by the content
// writers and the tests; the plug-in itself never packs.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace ayx {

// One LZSS step: a literal byte (length 0) or a match of `length` 3..256 bytes starting
// `distance` 1..8192 bytes back.
struct Lh5Token {
  uint16_t length = 0;
  uint16_t value = 0;  // the literal, or the distance of a match
  static Lh5Token Literal(uint8_t b) { return {0, b}; }
  static Lh5Token Match(int len, int dist) {
    return {static_cast<uint16_t>(len), static_cast<uint16_t>(dist)};
  }
};

// The bare -lh5- stream of `data`.
std::vector<uint8_t> Lh5Pack(const uint8_t* data, size_t size);
inline std::vector<uint8_t> Lh5Pack(const std::vector<uint8_t>& data) {
  return Lh5Pack(data.data(), data.size());
}

// The stream of a given token sequence, cut into blocks of at most `block_symbols` symbols.
std::vector<uint8_t> Lh5PackTokens(const std::vector<Lh5Token>& tokens,
                                   size_t block_symbols = 16384);

// CRC-16/ARC (polynomial 0xA001 reflected, initial 0), the checksum of LHA archive members.
uint16_t Crc16Arc(const uint8_t* data, size_t size, uint16_t crc = 0);

// A one-member LHA archive (level-0 header, method -lh5-, CRC-16 of the unpacked bytes,
// end mark) that the lha archiver lists, tests and extracts.
std::vector<uint8_t> LhaArchive(const std::string& member_name, const std::vector<uint8_t>& data);

}  // namespace ayx
