// The -lh5- depacker against archives made by other LHA programs, the chunk and match edges
// of the 8 KiB dictionary, corrupt streams, and our own packer's round trip.
#include <gtest/gtest.h>

#include <cstdlib>
#include <random>

#include "in_ayx/lh5.h"
#include "in_ayx/lh5_pack.h"
#include "testsupport.h"

namespace {

using ayx::Lh5Token;

// The single member of an LHA archive (header levels 0, 1 and 2).
struct Member {
  bool ok = false;
  std::vector<uint8_t> packed;
  uint32_t original = 0;
  uint16_t crc = 0;
  std::string method;
};

uint32_t U32(const std::vector<uint8_t>& a, size_t i) {
  return a[i] | a[i + 1] << 8 | a[i + 2] << 16 | static_cast<uint32_t>(a[i + 3]) << 24;
}
uint16_t U16(const std::vector<uint8_t>& a, size_t i) {
  return static_cast<uint16_t>(a[i] | a[i + 1] << 8);
}

Member FirstMember(const std::vector<uint8_t>& a) {
  Member m;
  if (a.size() < 27) return m;
  m.method.assign(a.begin() + 2, a.begin() + 7);
  uint32_t size = U32(a, 7);
  m.original = U32(a, 11);
  int level = a[20];
  size_t data = 0;
  if (level == 0 || level == 1) {
    size_t base = 2 + a[0];
    size_t namelen = a[21];
    m.crc = U16(a, 22 + namelen);
    data = base;
    if (level == 1) {
      size_t next = U16(a, base - 2);
      while (next) {
        if (data + next > a.size()) return m;
        size -= static_cast<uint32_t>(next);
        data += next;
        next = U16(a, data - 2);
      }
    }
  } else if (level == 2) {
    m.crc = U16(a, 21);
    data = U16(a, 0);
  } else {
    return m;
  }
  size_t end = std::min<size_t>(a.size(), data + size);
  m.packed.assign(a.begin() + data, a.begin() + end);
  m.ok = true;
  return m;
}

std::vector<uint8_t> Unpack(const std::vector<uint8_t>& packed, uint32_t size, bool* ok) {
  std::vector<uint8_t> out(size);
  *ok = ayx::Lh5Unpack(packed.data(), packed.size(), size, out.data());
  return out;
}

// Replays tokens the way a decoder must, for the expected output.
std::vector<uint8_t> Expand(const std::vector<Lh5Token>& tokens) {
  std::vector<uint8_t> out;
  for (const Lh5Token& t : tokens) {
    if (t.length == 0) {
      out.push_back(static_cast<uint8_t>(t.value));
    } else {
      for (int i = 0; i < t.length; ++i) out.push_back(out[out.size() - t.value]);
    }
  }
  return out;
}

std::vector<uint8_t> Noise(size_t n, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<uint8_t> v(n);
  for (auto& b : v) b = static_cast<uint8_t>(rng());
  return v;
}

// A tiny MSB-first bit writer for hand-made streams.
struct Bits {
  std::vector<uint8_t> out;
  int fill = 0;
  void Put(int n, uint32_t v) {
    for (int i = n - 1; i >= 0; --i) {
      if (fill == 0) out.push_back(0);
      if ((v >> i) & 1) out.back() |= static_cast<uint8_t>(0x80 >> fill);
      fill = (fill + 1) & 7;
    }
  }
};

TEST(Lh5Corpus, EveryArchiveMemberDecodesExactly) {
  PP_REQUIRE_CORPUS(dir);
  bool ok = false;
  std::vector<uint8_t> expected = pp::test::ReadFileBytes(dir + "lh5/lhasa_compressed_lh5.expected.out", &ok);
  ASSERT_TRUE(ok);
  int checked = 0;
  for (const std::string& name : pp::test::ListFiles(dir + "lh5")) {
    if (name.size() < 4 || name.substr(name.size() - 4) != ".lzh" || name.find("truncated") != std::string::npos)
      continue;
    SCOPED_TRACE(name);
    Member m = FirstMember(pp::test::ReadFileBytes(dir + "lh5/" + name));
    ASSERT_TRUE(m.ok);
    ASSERT_EQ(m.method, "-lh5-");
    bool good = false;
    std::vector<uint8_t> out = Unpack(m.packed, m.original, &good);
    ASSERT_TRUE(good);
    EXPECT_EQ(ayx::Crc16Arc(out.data(), out.size()), m.crc);
    if (m.original == expected.size()) {
      EXPECT_EQ(out, expected);
    }
    ++checked;
  }
  EXPECT_EQ(checked, 8);  // seven small archives and the long one
}

TEST(Lh5Corpus, BareStreamDecodesToItsExpectedOutput) {
  PP_REQUIRE_CORPUS(dir);
  std::vector<uint8_t> packed = pp::test::ReadFileBytes(dir + "lh5/lhasa_compressed_lh5.bin");
  std::vector<uint8_t> expected = pp::test::ReadFileBytes(dir + "lh5/lhasa_compressed_lh5.expected.out");
  ASSERT_FALSE(packed.empty());
  bool ok = false;
  EXPECT_EQ(Unpack(packed, static_cast<uint32_t>(expected.size()), &ok), expected);
  EXPECT_TRUE(ok);
}

TEST(Lh5Corpus, TruncatedArchiveFailsCleanly) {
  PP_REQUIRE_CORPUS(dir);
  Member m = FirstMember(pp::test::ReadFileBytes(dir + "lh5/regression_truncated.lzh"));
  ASSERT_TRUE(m.ok);
  ASSERT_LT(m.packed.size(), 7004u);  // the member's bytes stop early
  bool ok = false;
  std::vector<uint8_t> out = Unpack(m.packed, m.original, &ok);
  // Either the stream is found corrupt or the member's checksum exposes the missing bytes;
  // the sanitized build checks that nothing outside the buffers was touched.
  EXPECT_TRUE(!ok || ayx::Crc16Arc(out.data(), out.size()) != m.crc);
}

TEST(Lh5Chunks, SizesAroundOneDictionary) {
  for (size_t n : {size_t(0), size_t(1), size_t(8191), size_t(8192), size_t(8193), size_t(40000)}) {
    SCOPED_TRACE(n);
    std::vector<uint8_t> data = Noise(n, 7);
    for (size_t i = 0; i < n; i += 3) data[i] = 'x';  // some matches too
    std::vector<uint8_t> packed = ayx::Lh5Pack(data);
    bool ok = false;
    EXPECT_EQ(Unpack(packed, static_cast<uint32_t>(n), &ok), data);
    EXPECT_TRUE(ok);
  }
}

TEST(Lh5Chunks, UnpackedSizeZeroReadsAndWritesNothing) {
  uint8_t guard = 0xA5;
  EXPECT_TRUE(ayx::Lh5Unpack(nullptr, 0, 0, &guard));
  EXPECT_EQ(guard, 0xA5);
}

TEST(Lh5Chunks, MatchAcrossChunkEndContinuesFromSameSource) {
  // 8,180 literals, then matches that straddle the 8,192-byte chunk end, one overlapping.
  std::vector<Lh5Token> t;
  std::vector<uint8_t> lits = Noise(8180, 3);
  for (uint8_t b : lits) t.push_back(Lh5Token::Literal(b));
  t.push_back(Lh5Token::Match(40, 8000));  // bytes 8180..8219 from far back
  t.push_back(Lh5Token::Match(256, 1));    // a run across more of the next chunk
  t.push_back(Lh5Token::Match(100, 8192)); // the longest distance
  std::vector<uint8_t> expected = Expand(t);
  bool ok = false;
  EXPECT_EQ(Unpack(ayx::Lh5PackTokens(t), static_cast<uint32_t>(expected.size()), &ok), expected);
  EXPECT_TRUE(ok);
}

TEST(Lh5Chunks, ZeroLengthLiteralCodeRepeatsOneSymbolWithoutBits) {
  Bits b;
  b.Put(16, 5000);  // block of 5,000 symbols
  b.Put(5, 0);      // code-length code: one value
  b.Put(5, 0);
  b.Put(9, 0);      // literal-and-length code: every symbol is 'Q'
  b.Put(9, 'Q');
  b.Put(4, 0);      // position code: one value
  b.Put(4, 0);
  bool ok = false;
  std::vector<uint8_t> out = Unpack(b.out, 5000, &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(out, std::vector<uint8_t>(5000, 'Q'));
}

TEST(Lh5Corrupt, BadCodesAreRejected) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, uint32_t>> bits;
  };
  const std::vector<Case> cases = {
      // Code-length code of three symbols of length 1: over-full.
      {"over-full", {{16, 10}, {5, 3}, {3, 1}, {3, 1}, {3, 1}, {2, 0}}},
      // Two symbols of length 2 only: incomplete.
      {"incomplete", {{16, 10}, {5, 2}, {3, 2}, {3, 2}}},
      // A length of 17 (seven bits 111 then ten ones and a zero).
      {"length 17", {{16, 10}, {5, 2}, {3, 7}, {11, 0x7FE}, {3, 1}}},
      // Count larger than the alphabet (20 > 19).
      {"count", {{16, 10}, {5, 20}}},
      // A single literal value beyond the alphabet (511).
      {"single value", {{16, 10}, {5, 0}, {5, 0}, {9, 0}, {9, 511}}},
      // Position count 15 > 14.
      {"positions", {{16, 10}, {5, 0}, {5, 0}, {9, 0}, {9, 65}, {4, 15}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Bits b;
    for (auto& p : c.bits) b.Put(p.first, p.second);
    std::vector<uint8_t> out(64, 0xEE);
    EXPECT_FALSE(ayx::Lh5Unpack(b.out.data(), b.out.size(), 10, out.data()));
    for (size_t i = 10; i < out.size(); ++i) ASSERT_EQ(out[i], 0xEE);
  }
}

// A stream that ends before the promised size is corrupt, however well the zero bits past its
// end would decode: a cut packed dump, and a size beyond what a whole stream holds.
TEST(Lh5Corrupt, StreamEndingBeforeTheSizeIsRejected) {
  std::vector<uint8_t> data(60000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = static_cast<uint8_t>(i % 14 == 0 ? i / 14 : 0);
  const std::vector<uint8_t> packed = ayx::Lh5Pack(data);
  bool ok = false;
  ASSERT_EQ(Unpack(packed, static_cast<uint32_t>(data.size()), &ok), data);
  ASSERT_TRUE(ok);
  for (size_t keep : {packed.size() - 1, packed.size() * 3 / 4, packed.size() / 2, size_t(4)}) {
    SCOPED_TRACE(keep);
    std::vector<uint8_t> cut(packed.begin(), packed.begin() + static_cast<long>(keep));
    Unpack(cut, static_cast<uint32_t>(data.size()), &ok);
    EXPECT_FALSE(ok);
  }
  // The whole stream, asked for more than it holds.
  Unpack(packed, static_cast<uint32_t>(data.size() + 20000), &ok);
  EXPECT_FALSE(ok);

  // One block of 5,000 zero-bit symbols: the 5,001st needs a block header past the end.
  Bits b;
  for (auto p : {std::pair<int, uint32_t>{16, 5000}, {5, 0}, {5, 0}, {9, 0}, {9, 'Q'}, {4, 0}, {4, 0}})
    b.Put(p.first, p.second);
  Unpack(b.out, 5000, &ok);
  EXPECT_TRUE(ok);
  Unpack(b.out, 5001, &ok);
  EXPECT_FALSE(ok);
}

TEST(Lh5Corrupt, GarbageNeverTouchesMemoryOutsideTheBuffer) {
  for (unsigned seed = 0; seed < 200; ++seed) {
    std::vector<uint8_t> junk = Noise(1 + seed * 7 % 300, seed);
    std::vector<uint8_t> out(20000 + 16, 0xEE);
    ayx::Lh5Unpack(junk.data(), junk.size(), 20000, out.data());
    for (size_t i = 20000; i < out.size(); ++i) ASSERT_EQ(out[i], 0xEE);
  }
}

TEST(Lh5Pack, RoundTripUsesMatchesAndSeveralBlocks) {
  std::vector<uint8_t> data;
  std::mt19937 rng(11);
  for (int i = 0; i < 300000; ++i) data.push_back(static_cast<uint8_t>("abcabcxyz  \n"[rng() % 12]));
  std::vector<uint8_t> packed = ayx::Lh5Pack(data);
  EXPECT_LT(packed.size(), data.size() / 2);  // real matching and Huffman, not literals
  bool ok = false;
  EXPECT_EQ(Unpack(packed, static_cast<uint32_t>(data.size()), &ok), data);
  EXPECT_TRUE(ok);
}

TEST(Lh5Pack, ArchiveIsAcceptedByTheLhaArchiver) {
  if (std::system("command -v lha >/dev/null 2>&1") != 0) GTEST_SKIP() << "lha not installed";
  std::vector<uint8_t> data;
  for (int i = 0; i < 50000; ++i) data.push_back(static_cast<uint8_t>((i * 7 + i / 100) & 0xFF));
  std::string path = pp::test::TempDir() + "roundtrip.lzh";
  ASSERT_TRUE(pp::test::WriteFileBytes(path, ayx::LhaArchive("dump.bin", data)));
  EXPECT_EQ(std::system(("lha t '" + path + "' >/dev/null 2>&1").c_str()), 0);
  std::string out = pp::test::TempDir() + "roundtrip.out";
  ASSERT_EQ(std::system(("lha pq '" + path + "' > '" + out + "'").c_str()), 0);
  EXPECT_EQ(pp::test::ReadFileBytes(out), data);
}

}  // namespace
