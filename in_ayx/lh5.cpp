#include "in_ayx/lh5.h"

#include <cstring>
#include <memory>

namespace ayx {

namespace {

constexpr int kDictBits = 13;
constexpr uint32_t kDictSize = 1u << kDictBits;  // 8,192 bytes
constexpr int kNC = 510;                         // literal-and-length symbols
constexpr int kNP = kDictBits + 1;               // position symbols
constexpr int kNT = 19;                          // code-length symbols
constexpr int kCBits = 9, kPBits = 4, kTBits = 5;
constexpr int kCTableBits = 12, kPTableBits = 8;
constexpr int kTreeSize = 2 * kNC - 1;           // 1,019 nodes
constexpr int kThreshold = 3;                    // shortest match
constexpr uint32_t kInputSize = 8192;

// All working state of one unpack (about 30 KiB, held on the heap).
struct Decoder {
  Lh5Source* src = nullptr;
  // Input: refilled with one read of 8,192 bytes each time the index wraps.
  uint8_t in[kInputSize];
  uint32_t in_pos = kInputSize;
  uint32_t in_valid = 0;
  uint32_t packed_left = 0;
  // Bit reader: bits are kept left-aligned in a 64-bit word; the top 16 are the classic
  // 16-bit bit buffer. Bytes past the packed stream are zeros. The reader runs ahead of the
  // codes, so running past the end shows only in the bits the codes consume: more than the
  // stream's own bits means the stream ended before the promised size.
  uint64_t acc = 0;
  int acc_bits = 0;
  uint64_t stream_bits = 0;    // bits of real stream bytes fed, up to the first missing one
  bool stream_ended = false;
  uint64_t consumed_bits = 0;

  uint16_t block_left = 0;
  uint32_t match_left = 0;  // pending match, kept across output chunks
  uint32_t match_src = 0;

  uint8_t c_len[kNC];
  uint8_t pt_len[kNT];  // kNT >= kNP: shared by the code-length and position codes
  uint16_t c_table[1 << kCTableBits];
  uint16_t pt_table[1 << kPTableBits];
  uint16_t left[kTreeSize];
  uint16_t right[kTreeSize];
  uint8_t dict[kDictSize];

  uint8_t NextByte() {
    if (packed_left == 0) {
      stream_ended = true;
      return 0;
    }
    if (in_pos == kInputSize) {
      in_valid = static_cast<uint32_t>(src->Read(in, kInputSize));
      in_pos = 0;
    }
    --packed_left;
    uint32_t p = in_pos++;
    if (p >= in_valid) {
      stream_ended = true;
      return 0;
    }
    if (!stream_ended) stream_bits += 8;
    return in[p];
  }
  bool PastEnd() const { return consumed_bits > stream_bits; }
  void Refill() {
    while (acc_bits <= 56) {
      acc |= static_cast<uint64_t>(NextByte()) << (56 - acc_bits);
      acc_bits += 8;
    }
  }
  // The next 16 bits, not consumed.
  uint32_t Peek16() const { return static_cast<uint32_t>(acc >> 48); }
  void Skip(int n) {
    consumed_bits += static_cast<uint64_t>(n);
    acc <<= n;
    acc_bits -= n;
    if (acc_bits < 32) Refill();
  }
  uint32_t GetBits(int n) {
    if (n == 0) return 0;
    uint32_t v = static_cast<uint32_t>(acc >> (64 - n));
    Skip(n);
    return v;
  }

  bool MakeTable(int nchar, const uint8_t* bitlen, int tablebits, uint16_t* table);
  bool ReadPtLen(int nn, int nbit, int i_special);
  bool ReadCLen();
  bool StartBlock();
  bool DecodeC(uint32_t* out);
  bool DecodeP(uint32_t* out);
  bool DecodeChunk(uint32_t n);
};

// Canonical code from code lengths: direct entries for codes up to `tablebits` bits, trees
// hanging off the table for longer ones. Rejects lengths that do not form a complete prefix
// code, so every walk below ends on a symbol.
bool Decoder::MakeTable(int nchar, const uint8_t* bitlen, int tablebits, uint16_t* table) {
  uint32_t count[17] = {0};
  for (int i = 0; i < nchar; ++i) {
    if (bitlen[i] > 16) return false;
    count[bitlen[i]]++;
  }
  uint32_t start[18];
  start[1] = 0;
  for (int i = 1; i <= 16; ++i) start[i + 1] = start[i] + (count[i] << (16 - i));
  if (start[17] != 0x10000) return false;

  const int jut = 16 - tablebits;
  uint32_t weight[17];
  for (int i = 1; i <= tablebits; ++i) {
    start[i] >>= jut;
    weight[i] = 1u << (tablebits - i);
  }
  for (int i = tablebits + 1; i <= 16; ++i) weight[i] = 1u << (16 - i);

  const uint32_t tsize = 1u << tablebits;
  std::memset(table, 0, tsize * sizeof(uint16_t));
  uint32_t avail = static_cast<uint32_t>(nchar);
  const uint32_t mask = 1u << (15 - tablebits);
  for (int ch = 0; ch < nchar; ++ch) {
    int len = bitlen[ch];
    if (len == 0) continue;
    uint32_t k = start[len];
    uint32_t next = k + weight[len];
    if (len <= tablebits) {
      if (next > tsize) return false;
      for (uint32_t i = k; i < next; ++i) table[i] = static_cast<uint16_t>(ch);
    } else {
      uint16_t* p = &table[k >> jut];
      for (int i = len - tablebits; i > 0; --i) {
        if (*p == 0) {
          if (avail >= static_cast<uint32_t>(kTreeSize)) return false;
          left[avail] = right[avail] = 0;
          *p = static_cast<uint16_t>(avail++);
        }
        if (*p < nchar) return false;  // a prefix already taken by a shorter code
        p = (k & mask) ? &right[*p] : &left[*p];
        k <<= 1;
      }
      *p = static_cast<uint16_t>(ch);
    }
    start[len] = next;
  }
  return true;
}

bool Decoder::ReadPtLen(int nn, int nbit, int i_special) {
  int n = static_cast<int>(GetBits(nbit));
  if (n == 0) {
    uint32_t c = GetBits(nbit);
    if (c >= static_cast<uint32_t>(nn)) return false;
    std::memset(pt_len, 0, sizeof pt_len);
    for (auto& t : pt_table) t = static_cast<uint16_t>(c);
    return true;
  }
  if (n > nn) return false;
  int i = 0;
  while (i < n) {
    uint32_t c = Peek16() >> 13;
    if (c == 7) {
      uint32_t m = 1u << 12;
      while (m & Peek16()) {
        m >>= 1;
        ++c;
      }
      if (c > 16) return false;
    }
    Skip(c < 7 ? 3 : static_cast<int>(c) - 3);
    pt_len[i++] = static_cast<uint8_t>(c);
    if (i == i_special) {
      int z = static_cast<int>(GetBits(2));
      if (i + z > nn) return false;
      while (z-- > 0) pt_len[i++] = 0;
    }
  }
  while (i < nn) pt_len[i++] = 0;
  return MakeTable(nn, pt_len, kPTableBits, pt_table);
}

bool Decoder::ReadCLen() {
  int n = static_cast<int>(GetBits(kCBits));
  if (n == 0) {
    uint32_t c = GetBits(kCBits);
    if (c >= static_cast<uint32_t>(kNC)) return false;
    std::memset(c_len, 0, sizeof c_len);
    for (auto& t : c_table) t = static_cast<uint16_t>(c);
    return true;
  }
  if (n > kNC) return false;
  int i = 0;
  while (i < n) {
    uint32_t c = pt_table[Peek16() >> 8];
    if (c >= static_cast<uint32_t>(kNT)) {
      uint32_t m = 1u << 7;
      do {
        c = (Peek16() & m) ? right[c] : left[c];
        m >>= 1;
      } while (c >= static_cast<uint32_t>(kNT));
    }
    Skip(pt_len[c]);
    if (c <= 2) {
      int z = c == 0 ? 1 : c == 1 ? static_cast<int>(GetBits(4)) + 3
                                  : static_cast<int>(GetBits(kCBits)) + 20;
      if (i + z > kNC) return false;
      while (z-- > 0) c_len[i++] = 0;
    } else {
      c_len[i++] = static_cast<uint8_t>(c - 2);
    }
  }
  while (i < kNC) c_len[i++] = 0;
  return MakeTable(kNC, c_len, kCTableBits, c_table);
}

bool Decoder::StartBlock() {
  block_left = static_cast<uint16_t>(GetBits(16));
  return ReadPtLen(kNT, kTBits, 3) && ReadCLen() && ReadPtLen(kNP, kPBits, -1);
}

bool Decoder::DecodeC(uint32_t* out) {
  if (block_left == 0 && !StartBlock()) return false;
  --block_left;
  uint32_t j = c_table[Peek16() >> (16 - kCTableBits)];
  if (j >= static_cast<uint32_t>(kNC)) {
    uint32_t m = 1u << (15 - kCTableBits);
    do {
      j = (Peek16() & m) ? right[j] : left[j];
      m >>= 1;
    } while (j >= static_cast<uint32_t>(kNC));
  }
  Skip(c_len[j]);
  *out = j;
  return true;
}

bool Decoder::DecodeP(uint32_t* out) {
  uint32_t j = pt_table[Peek16() >> (16 - kPTableBits)];
  if (j >= static_cast<uint32_t>(kNP)) {
    uint32_t m = 1u << 7;
    do {
      j = (Peek16() & m) ? right[j] : left[j];
      m >>= 1;
    } while (j >= static_cast<uint32_t>(kNP));
  }
  Skip(pt_len[j]);
  if (j != 0) j = (1u << (j - 1)) + GetBits(static_cast<int>(j) - 1);
  *out = j;
  return true;
}

// Decodes `n` bytes into dict[0..n). A match cut by the chunk's end stays pending.
bool Decoder::DecodeChunk(uint32_t n) {
  uint32_t pos = 0;
  while (match_left > 0 && pos < n) {
    dict[pos++] = dict[match_src];
    match_src = (match_src + 1) & (kDictSize - 1);
    --match_left;
  }
  while (pos < n) {
    uint32_t c;
    if (!DecodeC(&c)) return false;
    if (c < 256) {
      dict[pos++] = static_cast<uint8_t>(c);
      continue;
    }
    uint32_t dist;
    if (!DecodeP(&dist)) return false;
    match_left = c - (256 - kThreshold);
    match_src = (pos - dist - 1) & (kDictSize - 1);
    while (match_left > 0 && pos < n) {
      dict[pos++] = dict[match_src];
      match_src = (match_src + 1) & (kDictSize - 1);
      --match_left;
    }
  }
  return true;
}

}  // namespace

size_t Lh5MemorySource::Read(uint8_t* dst, size_t size) {
  size_t n = size_ - pos_ < size ? size_ - pos_ : size;
  if (n) std::memcpy(dst, data_ + pos_, n);
  pos_ += n;
  return n;
}

bool Lh5Unpack(Lh5Source& src, uint32_t packed_length, uint32_t unpacked_size, uint8_t* dst) {
  if (unpacked_size == 0) return true;
  auto d = std::make_unique<Decoder>();
  d->src = &src;
  d->packed_left = packed_length;
  d->Refill();
  uint32_t remaining = unpacked_size;
  while (remaining > 0) {
    uint32_t n = remaining < kDictSize ? remaining : kDictSize;
    if (!d->DecodeChunk(n) || d->PastEnd()) return false;
    std::memcpy(dst, d->dict, n);
    dst += n;
    remaining -= n;
  }
  return true;
}

bool Lh5Unpack(const uint8_t* packed, size_t packed_length, uint32_t unpacked_size, uint8_t* dst) {
  Lh5MemorySource src(packed, packed_length);
  uint32_t len = packed_length > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(packed_length);
  return Lh5Unpack(src, len, unpacked_size, dst);
}

}  // namespace ayx
