// Depacker for the LHA -lh5- method: LZSS over an 8 KiB dictionary with static Huffman codes
// sent per block. AYX files store the bare stream (no archive header, no CRC); the whole
// register dump is unpacked at once before playback starts. Portable, no allocation besides
// the working state the caller holds.
#pragma once

#include <cstddef>
#include <cstdint>

namespace ayx {

// Where the packed bytes come from. Read fills up to `size` bytes and returns how many it
// gave; fewer than asked (a short file, a read error) reads as zero bytes from then on.
class Lh5Source {
 public:
  virtual ~Lh5Source() = default;
  virtual size_t Read(uint8_t* dst, size_t size) = 0;
};

// A source over bytes in memory.
class Lh5MemorySource : public Lh5Source {
 public:
  Lh5MemorySource(const uint8_t* data, size_t size) : data_(data), size_(size) {}
  size_t Read(uint8_t* dst, size_t size) override;

 private:
  const uint8_t* data_;
  size_t size_;
  size_t pos_ = 0;
};

// Unpacks `unpacked_size` bytes into `dst` from a stream of `packed_length` bytes. Returns false
// for a corrupt stream (an incomplete or over-full code, a code length above 16, a count larger
// than its alphabet, or a stream that ends before `unpacked_size` bytes are decoded: its codes
// need bits past the last packed byte, or past the last byte the source could give); then
// `dst` holds whatever was decoded before the fault. Never reads or writes outside `dst`'s
// `unpacked_size` bytes or its own tables. Runs on the caller's thread; reentrant.
bool Lh5Unpack(Lh5Source& src, uint32_t packed_length, uint32_t unpacked_size, uint8_t* dst);

// The same over a buffer in memory.
bool Lh5Unpack(const uint8_t* packed, size_t packed_length, uint32_t unpacked_size, uint8_t* dst);

}  // namespace ayx
