// What the writers share: the byte image they build (little-endian by default, big-endian
// where MOD and OKT want it, fixed-width text fields, values patched in once their offsets are
// known) and the two effect numberings most formats use.
#pragma once

#include <algorithm>
#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "tools/modwriter/Song.h"

namespace modwriter {

class Bytes {
 public:
  void U8(int v) { b_.push_back(static_cast<uint8_t>(v)); }
  void U16(int v) {
    U8(v & 0xFF);
    U8((v >> 8) & 0xFF);
  }
  void U32(uint32_t v) {
    U16(v & 0xFFFF);
    U16(v >> 16);
  }
  void U16BE(int v) {
    U8((v >> 8) & 0xFF);
    U8(v & 0xFF);
  }
  void U32BE(uint32_t v) {
    U16BE(static_cast<int>(v >> 16));
    U16BE(static_cast<int>(v & 0xFFFF));
  }
  void Text(const std::string& s, size_t width) {
    for (size_t i = 0; i < width; ++i) U8(i < s.size() ? static_cast<uint8_t>(s[i]) : 0);
  }
  void Zeros(size_t n) { b_.insert(b_.end(), n, 0); }
  void Append(const std::vector<uint8_t>& v) { b_.insert(b_.end(), v.begin(), v.end()); }
  void PadTo(size_t size) {
    if (b_.size() < size) b_.resize(size, 0);
  }
  void Align(size_t unit) { PadTo((b_.size() + unit - 1) / unit * unit); }
  void Put32(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b_[at + i] = static_cast<uint8_t>(v >> (8 * i));
  }
  void Put32BE(size_t at, uint32_t v) {
    for (int i = 0; i < 4; ++i) b_[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
  }
  void Put16(size_t at, int v) {
    b_[at] = static_cast<uint8_t>(v);
    b_[at + 1] = static_cast<uint8_t>(v >> 8);
  }
  // A chunk: a four-letter id and the 32-bit length of what follows, patched by CloseChunk.
  size_t OpenChunk(const char* id) {
    Text(id, 4);
    U32(0);
    return b_.size() - 4;
  }
  void CloseChunk(size_t at, bool big_endian) {
    const uint32_t length = static_cast<uint32_t>(b_.size() - at - 4);
    if (big_endian) Put32BE(at, length);
    else Put32(at, length);
  }
  size_t Size() const { return b_.size(); }
  std::vector<uint8_t> Take() { return std::move(b_); }

 private:
  std::vector<uint8_t> b_;
};

inline int Clamp(int v, int lo, int hi) { return std::max(lo, std::min(hi, v)); }

// A title cut to a field of `width` characters ends at a word where it can.
std::string FitTitle(const std::string& title, size_t width);

// The numberings of effects the formats use.
enum class Numbering { kProTracker, kLetters, kImf, kOkt, k669 };
// The cell's effect in one numbering: its own command, else its named effect's code; -1 = none.
int EffectCode(const Cell& c, Numbering numbering);
// The cell's effect as ProTracker numbers it (also XM and MTM), -1 = none.
int NumberedEffect(const Cell& c);
// The cell's effect as a letter A = 1 .. Z = 26 (Scream Tracker 2 and 3, IT), 0 = none.
int LetterEffect(const Cell& c);

}  // namespace modwriter
