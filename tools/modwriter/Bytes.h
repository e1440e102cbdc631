// The byte image the writers build: little-endian by default, big-endian where MOD wants it,
// fixed-width text fields and values patched in once their offsets are known.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

namespace modwriter {

class Bytes {
 public:
  void U8(int v) { b_.push_back(static_cast<uint8_t>(v)); }
  void U16(int v) { U8(v & 0xFF); U8((v >> 8) & 0xFF); }
  void U32(uint32_t v) { U16(v & 0xFFFF); U16(v >> 16); }
  void U16BE(int v) { U8((v >> 8) & 0xFF); U8(v & 0xFF); }
  void Text(const std::string& s, size_t width) {
    for (size_t i = 0; i < width; ++i) U8(i < s.size() ? static_cast<uint8_t>(s[i]) : 0);
  }
  void Zeros(size_t n) { b_.insert(b_.end(), n, 0); }
  void Append(const std::vector<uint8_t>& v) { b_.insert(b_.end(), v.begin(), v.end()); }
  void PadTo(size_t size) { if (b_.size() < size) b_.resize(size, 0); }
  void Align(size_t unit) { PadTo((b_.size() + unit - 1) / unit * unit); }
  void Put32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b_[at + i] = static_cast<uint8_t>(v >> (8 * i));
  }
  void Put16(size_t at, int v) {
    b_[at] = static_cast<uint8_t>(v);
    b_[at + 1] = static_cast<uint8_t>(v >> 8);
  }
  size_t Size() const { return b_.size(); }
  std::vector<uint8_t> Take() { return std::move(b_); }

 private:
  std::vector<uint8_t> b_;
};

inline int Clamp(int v, int lo, int hi) { return std::max(lo, std::min(hi, v)); }

// A title cut to a field of `width` characters ends at a word where it can.
std::string FitTitle(const std::string& title, size_t width);

}  // namespace modwriter
