// Peak memory of every module loader: the seeds, the fuzz regression inputs and each with any
// header field set to an extreme value must stay within the loader's bound, and an IT file
// whose compressed samples claim millions of frames holds only what its bytes decode to.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "alloc_meter.h"
#include "plugins/in_mod/engine/loader.h"
#include "testmod.h"

namespace {

using pp::test::AllocMeter;
using pp::test::MemoryBound;

struct Loader {
  const char* fmt;
  bool (*load)(const uint8_t*, size_t, inmod::Song*, std::string*);
};

const Loader kLoaders[] = {{"xm", inmod::LoadXm},   {"it", inmod::LoadIt},   {"mod", inmod::LoadMod},
                           {"s3m", inmod::LoadS3m}, {"stm", inmod::LoadStm}, {"mtm", inmod::LoadMtm},
                           {"669", inmod::Load669}, {"imf", inmod::LoadImf}, {"okt", inmod::LoadOkt},
                           {"wow", inmod::LoadWow}, {"dmf", inmod::LoadDmf}, {"zlt", inmod::LoadZlt}};

struct Peak {
  size_t bytes = 0;
  bool refused = false;
};

Peak Measure(const Loader& l, const std::vector<uint8_t>& d) {
  AllocMeter meter;
  {
    inmod::Song song;
    l.load(d.data(), d.size(), &song, nullptr);
  }
  return {meter.Peak(), meter.Refused()};
}

// An IT file whose every sample slot names one compressed 16-bit sample header claiming
// 0xFFFFFFFF frames over a few bytes of data: the header alone once decided 32 MiB per slot.
std::vector<uint8_t> ItClaimingFrames(int slots) {
  inmod::test::ItDesc desc;
  desc.samples = 1;
  std::vector<uint8_t> b = inmod::test::MakeIt(desc);
  const size_t n_ord = b[0x20] | b[0x21] << 8;
  const size_t table = 0xC0 + n_ord;
  const size_t smp = b[table] | b[table + 1] << 8 | b[table + 2] << 16 | size_t(b[table + 3]) << 24;
  std::vector<uint8_t> out(b.begin(), b.begin() + table);
  out[0x24] = static_cast<uint8_t>(slots);
  out[0x25] = 0;
  out[0x26] = out[0x27] = 0;  // no patterns
  const size_t header = table + 4 * slots;
  for (int k = 0; k < slots; ++k)
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<uint8_t>(header >> (8 * i)));
  out.insert(out.end(), b.begin() + smp, b.begin() + smp + 0x50);
  out[header + 0x12] |= 2 | 8;  // 16-bit, compressed
  for (int i = 0; i < 4; ++i) out[header + 0x30 + i] = 0xFF;
  const size_t data = out.size();
  for (int i = 0; i < 4; ++i) out[header + 0x48 + i] = static_cast<uint8_t>(data >> (8 * i));
  // One block of 40 bytes: 17-bit values, then bits that run out.
  out.push_back(40);
  out.push_back(0);
  for (int i = 0; i < 40; ++i) out.push_back(static_cast<uint8_t>(i * 37));
  return out;
}

// Every loader holds at most 4,096 bytes per input byte plus 100 MiB. The constant is the
// pattern ceiling a few bytes can declare when patterns share their data (256 patterns of
// 1,024 rows of 64 six-byte cells, 96 MiB); the multiple covers sample slots that share one
// sample's data (IT and S3M address samples by offset: up to 255 slots, and a compressed IT
// frame costs as little as one bit, 16 bytes held per input byte per slot).
constexpr MemoryBound kBound{4096, 100u << 20};
// Without patterns, the samples alone.
constexpr MemoryBound kSampleBound{4096, 1u << 20};

TEST(LoaderMemory, ExtremeHeaderFieldsStayWithinTheBound) {
  const std::string here = pp::test::FolderOf(__FILE__);
  for (const Loader& l : kLoaders) {
    SCOPED_TRACE(l.fmt);
    const std::string fmt = l.fmt;
    size_t peak = pp::test::CheckPeaks(
        pp::test::FilesOf({here + "seeds/" + fmt, here + "../fuzz-regressions/inmod_" + fmt}), 1536, kBound,
        [&l](const std::vector<uint8_t>& d) {
          inmod::Song song;
          l.load(d.data(), d.size(), &song, nullptr);
        });
    std::printf("%-4s peak %zu bytes\n", l.fmt, peak);
  }
}

TEST(LoaderMemory, ItCompressedSampleHoldsWhatItsBytesDecodeTo) {
  for (int slots : {1, 255}) {
    SCOPED_TRACE(slots);
    std::vector<uint8_t> file = ItClaimingFrames(slots);
    Peak p = Measure(kLoaders[1], file);
    EXPECT_FALSE(p.refused);
    EXPECT_LE(p.bytes, kSampleBound.For(file.size()));
    inmod::Song song;
    ASSERT_TRUE(inmod::LoadIt(file.data(), file.size(), &song));
    ASSERT_EQ(song.samples.size(), static_cast<size_t>(slots));
    // 40 bytes of 17-bit codes hold at most 18 frames; the claimed 16 M frames are not kept.
    for (const inmod::Sample& x : song.samples) {
      EXPECT_GT(x.Length(), 0u);
      EXPECT_LE(x.Length(), 40u * 8 / 17);
    }
  }
}

}  // namespace
