#include "in_ayx/lh5_pack.h"

#include <algorithm>
#include <cstring>
#include <queue>

namespace ayx {

namespace {

constexpr int kDictSize = 8192;
constexpr int kNC = 510, kNP = 14, kNT = 19;
constexpr int kMaxMatch = 256, kMinMatch = 3;
constexpr int kMaxCodeLen = 16;

class BitWriter {
 public:
  void Put(int nbits, uint32_t value) {
    for (int i = nbits - 1; i >= 0; --i) {
      cur_ = static_cast<uint8_t>((cur_ << 1) | ((value >> i) & 1u));
      if (++fill_ == 8) {
        out_.push_back(cur_);
        cur_ = 0;
        fill_ = 0;
      }
    }
  }
  std::vector<uint8_t> Finish() {
    if (fill_) out_.push_back(static_cast<uint8_t>(cur_ << (8 - fill_)));
    fill_ = 0;
    cur_ = 0;
    return std::move(out_);
  }

 private:
  std::vector<uint8_t> out_;
  uint8_t cur_ = 0;
  int fill_ = 0;
};

// Huffman code lengths of at most 16 bits; frequencies are halved until the tree fits.
void CodeLengths(const std::vector<uint32_t>& freq, std::vector<uint8_t>& len) {
  const int n = static_cast<int>(freq.size());
  std::vector<uint32_t> f = freq;
  for (;;) {
    len.assign(n, 0);
    using Node = std::pair<uint64_t, int>;
    std::priority_queue<Node, std::vector<Node>, std::greater<Node>> q;
    std::vector<int> parent;
    for (int i = 0; i < n; ++i)
      if (f[i]) {
        q.push({f[i], static_cast<int>(parent.size())});
        parent.push_back(-1);
      }
    std::vector<int> leaf_sym;
    for (int i = 0; i < n; ++i)
      if (f[i]) leaf_sym.push_back(i);
    const int leaves = static_cast<int>(leaf_sym.size());
    if (leaves < 2) return;  // sent as a single value with a code of length 0
    while (q.size() > 1) {
      Node a = q.top(); q.pop();
      Node b = q.top(); q.pop();
      int id = static_cast<int>(parent.size());
      parent.push_back(-1);
      parent[a.second] = id;
      parent[b.second] = id;
      q.push({a.first + b.first, id});
    }
    bool fits = true;
    for (int i = 0; i < leaves; ++i) {
      int d = 0;
      for (int p = i; parent[p] >= 0; p = parent[p]) ++d;
      if (d > kMaxCodeLen) fits = false;
      len[leaf_sym[i]] = static_cast<uint8_t>(d);
    }
    if (fits) return;
    for (auto& v : f)
      if (v) v = (v + 1) / 2;
  }
}

// Canonical codes in the order the decoder's table builder assigns them.
std::vector<uint16_t> CanonicalCodes(const std::vector<uint8_t>& len) {
  uint32_t count[17] = {0};
  for (uint8_t l : len) count[l]++;
  uint32_t start[18];
  start[1] = 0;
  for (int i = 1; i <= 16; ++i) start[i + 1] = start[i] + (count[i] << (16 - i));
  std::vector<uint16_t> code(len.size(), 0);
  for (size_t s = 0; s < len.size(); ++s) {
    int l = len[s];
    if (!l) continue;
    code[s] = static_cast<uint16_t>(start[l] >> (16 - l));
    start[l] += 1u << (16 - l);
  }
  return code;
}

int PositionSymbol(uint32_t p) {
  int k = 0;
  while (p) {
    ++k;
    p >>= 1;
  }
  return k;
}

// Code lengths of the code-length and position codes: 3 bits up to 6, then a run of ones.
void WritePtLen(BitWriter& w, const std::vector<uint8_t>& len, int nbit, int i_special) {
  int n = static_cast<int>(len.size());
  while (n > 0 && len[n - 1] == 0) --n;
  w.Put(nbit, static_cast<uint32_t>(n));
  int i = 0;
  while (i < n) {
    int k = len[i++];
    if (k <= 6) w.Put(3, static_cast<uint32_t>(k));
    else w.Put(k - 3, (1u << (k - 3)) - 2);
    if (i == i_special) {
      int z = 0;
      while (i + z < 6 && i + z < n && len[i + z] == 0) ++z;
      w.Put(2, static_cast<uint32_t>(z));
      i += z;
    }
  }
}

// The literal-and-length code lengths as code-length symbols (runs of zeros folded).
std::vector<std::pair<int, int>> CLenSymbols(const std::vector<uint8_t>& c_len) {
  int n = kNC;
  while (n > 0 && c_len[n - 1] == 0) --n;
  std::vector<std::pair<int, int>> out;  // symbol, extra value
  int i = 0;
  while (i < n) {
    int k = c_len[i++];
    if (k != 0) {
      out.push_back({k + 2, 0});
      continue;
    }
    int run = 1;
    while (i < n && c_len[i] == 0) {
      ++i;
      ++run;
    }
    while (run > 0) {
      if (run <= 2) {
        out.push_back({0, 0});
        --run;
      } else if (run <= 18) {
        out.push_back({1, run - 3});
        run = 0;
      } else if (run == 19) {
        out.push_back({0, 0});
        out.push_back({1, 15});
        run = 0;
      } else {
        int take = std::min(run, 20 + 511);
        out.push_back({2, take - 20});
        run -= take;
      }
    }
  }
  return out;
}

void WriteBlock(BitWriter& w, const Lh5Token* tok, size_t count) {
  std::vector<uint32_t> c_freq(kNC, 0), p_freq(kNP, 0), t_freq(kNT, 0);
  for (size_t i = 0; i < count; ++i) {
    if (tok[i].length == 0) {
      c_freq[tok[i].value]++;
    } else {
      c_freq[tok[i].length + 256 - kMinMatch]++;
      p_freq[PositionSymbol(tok[i].value - 1u)]++;
    }
  }
  std::vector<uint8_t> c_len, p_len, t_len;
  CodeLengths(c_freq, c_len);
  CodeLengths(p_freq, p_len);
  auto single = [](const std::vector<uint32_t>& f) {
    for (size_t i = 0; i < f.size(); ++i)
      if (f[i]) return static_cast<int>(i);
    return 0;
  };
  const bool c_single = std::count_if(c_len.begin(), c_len.end(), [](uint8_t l) { return l; }) == 0;
  const bool p_single = std::count_if(p_len.begin(), p_len.end(), [](uint8_t l) { return l; }) == 0;

  w.Put(16, static_cast<uint32_t>(count));
  std::vector<std::pair<int, int>> csyms;
  if (c_single) {
    w.Put(5, 0);  // code-length code unused
    w.Put(5, 0);
    w.Put(9, 0);
    w.Put(9, static_cast<uint32_t>(single(c_freq)));
  } else {
    csyms = CLenSymbols(c_len);
    for (auto& s : csyms) t_freq[s.first]++;
    CodeLengths(t_freq, t_len);
    std::vector<uint16_t> t_code = CanonicalCodes(t_len);
    const bool t_single = std::count_if(t_len.begin(), t_len.end(), [](uint8_t l) { return l; }) == 0;
    if (t_single) {
      w.Put(5, 0);
      w.Put(5, static_cast<uint32_t>(single(t_freq)));
    } else {
      WritePtLen(w, t_len, 5, 3);
    }
    int n = kNC;
    while (n > 0 && c_len[n - 1] == 0) --n;
    w.Put(9, static_cast<uint32_t>(n));
    for (auto& s : csyms) {
      w.Put(t_len[s.first], t_code[s.first]);
      if (s.first == 1) w.Put(4, static_cast<uint32_t>(s.second));
      else if (s.first == 2) w.Put(9, static_cast<uint32_t>(s.second));
    }
  }
  if (p_single) {
    w.Put(4, 0);
    w.Put(4, static_cast<uint32_t>(single(p_freq)));
  } else {
    WritePtLen(w, p_len, 4, -1);
  }
  std::vector<uint16_t> c_code = CanonicalCodes(c_len), p_code = CanonicalCodes(p_len);
  for (size_t i = 0; i < count; ++i) {
    const Lh5Token& t = tok[i];
    if (t.length == 0) {
      w.Put(c_len[t.value], c_code[t.value]);
      continue;
    }
    int sym = t.length + 256 - kMinMatch;
    w.Put(c_len[sym], c_code[sym]);
    uint32_t p = t.value - 1u;
    int ps = PositionSymbol(p);
    w.Put(p_len[ps], p_code[ps]);
    if (ps > 1) w.Put(ps - 1, p & ((1u << (ps - 1)) - 1));
  }
}

// Greedy matching with one step of lazy evaluation over hash chains of three-byte prefixes.
std::vector<Lh5Token> FindMatches(const uint8_t* data, size_t size) {
  constexpr int kHashBits = 15;
  constexpr int kMaxChain = 128;
  std::vector<int32_t> head(1u << kHashBits, -1);
  std::vector<int32_t> prev(size, -1);
  auto hash = [&](size_t i) {
    return ((data[i] << 10) ^ (data[i + 1] << 5) ^ data[i + 2]) & ((1u << kHashBits) - 1);
  };
  auto insert = [&](size_t i) {
    if (i + 2 >= size) return;
    uint32_t h = hash(i);
    prev[i] = head[h];
    head[h] = static_cast<int32_t>(i);
  };
  auto longest = [&](size_t i, int* dist) {
    int best = 0;
    if (i + kMinMatch > size) return 0;
    const int maxlen = static_cast<int>(std::min<size_t>(kMaxMatch, size - i));
    int chain = kMaxChain;
    for (int32_t c = head[hash(i)]; c >= 0 && chain-- > 0; c = prev[c]) {
      if (i - static_cast<size_t>(c) > static_cast<size_t>(kDictSize)) break;
      if (data[c + best] != data[i + best]) continue;
      int l = 0;
      while (l < maxlen && data[c + l] == data[i + l]) ++l;
      if (l > best) {
        best = l;
        *dist = static_cast<int>(i - static_cast<size_t>(c));
        if (l == maxlen) break;
      }
    }
    return best >= kMinMatch ? best : 0;
  };

  std::vector<Lh5Token> out;
  size_t i = 0;
  while (i < size) {
    int dist = 0;
    int len = longest(i, &dist);
    if (!len) {
      insert(i);
      out.push_back(Lh5Token::Literal(data[i]));
      ++i;
      continue;
    }
    insert(i);
    int dist2 = 0;
    int len2 = i + 1 < size ? longest(i + 1, &dist2) : 0;
    if (len2 > len) {  // a longer match one byte on: send this byte as a literal
      out.push_back(Lh5Token::Literal(data[i]));
      ++i;
      insert(i);
      len = len2;
      dist = dist2;
    }
    out.push_back(Lh5Token::Match(len, dist));
    for (size_t k = i + 1; k < i + static_cast<size_t>(len); ++k) insert(k);
    i += static_cast<size_t>(len);
  }
  return out;
}

}  // namespace

std::vector<uint8_t> Lh5PackTokens(const std::vector<Lh5Token>& tokens, size_t block_symbols) {
  BitWriter w;
  if (block_symbols == 0 || block_symbols > 65535) block_symbols = 65535;
  for (size_t i = 0; i < tokens.size(); i += block_symbols)
    WriteBlock(w, tokens.data() + i, std::min(block_symbols, tokens.size() - i));
  return w.Finish();
}

std::vector<uint8_t> Lh5Pack(const uint8_t* data, size_t size) {
  return Lh5PackTokens(FindMatches(data, size));
}

uint16_t Crc16Arc(const uint8_t* data, size_t size, uint16_t crc) {
  for (size_t i = 0; i < size; ++i) {
    crc ^= data[i];
    for (int b = 0; b < 8; ++b) crc = (crc & 1) ? static_cast<uint16_t>((crc >> 1) ^ 0xA001) : static_cast<uint16_t>(crc >> 1);
  }
  return crc;
}

std::vector<uint8_t> LhaArchive(const std::string& member_name, const std::vector<uint8_t>& data) {
  std::vector<uint8_t> packed = Lh5Pack(data);
  std::vector<uint8_t> h;
  auto put32 = [&](uint32_t v) {
    for (int i = 0; i < 4; ++i) h.push_back(static_cast<uint8_t>(v >> (8 * i)));
  };
  std::string name = member_name.substr(0, 200);
  h.push_back(0);  // header size, below
  h.push_back(0);  // header checksum, below
  for (char c : std::string("-lh5-")) h.push_back(static_cast<uint8_t>(c));
  put32(static_cast<uint32_t>(packed.size()));
  put32(static_cast<uint32_t>(data.size()));
  put32((46u << 25) | (1u << 21) | (1u << 16));  // DOS time stamp: 2026-01-01 00:00
  h.push_back(0x20);                                // archive attribute
  h.push_back(0);                                   // header level 0
  h.push_back(static_cast<uint8_t>(name.size()));
  for (char c : name) h.push_back(static_cast<uint8_t>(c));
  uint16_t crc = Crc16Arc(data.data(), data.size());
  h.push_back(static_cast<uint8_t>(crc));
  h.push_back(static_cast<uint8_t>(crc >> 8));
  h[0] = static_cast<uint8_t>(h.size() - 2);
  uint8_t sum = 0;
  for (size_t i = 2; i < h.size(); ++i) sum = static_cast<uint8_t>(sum + h[i]);
  h[1] = sum;
  h.insert(h.end(), packed.begin(), packed.end());
  h.push_back(0);  // end of archive
  return h;
}

}  // namespace ayx
