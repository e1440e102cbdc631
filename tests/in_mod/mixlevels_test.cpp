// Mix levels by the file's writer: the pan law and level a song plays at follow the tracker
// that wrote it (its name in the header, ModPlug's telltale title padding or "made with"
// pairs) and the mixer, pre-amp and global volume OpenMPT stores in its song properties;
// stereo samples play each channel to its side.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "plugins/in_mod/engine/loader.h"
#include "plugins/in_mod/engine/player.h"
#include "render_checks.h"
#include "testmod.h"

namespace inmod {
namespace {

// Root-mean-square level of each side over 0.1..0.6 s (after the note's start ramp).
std::pair<double, double> SideLevels(const std::vector<uint8_t>& file) {
  Player p;
  EXPECT_TRUE(p.Load(file.data(), file.size())) << p.LoadError();
  std::vector<int16_t> pcm(2 * kRate * 6 / 10);
  p.Render(pcm.data(), kRate * 6 / 10);
  double l = 0, r = 0;
  size_t n = 0;
  for (size_t i = 2 * (kRate / 10); i + 1 < pcm.size(); i += 2, ++n) {
    l += double(pcm[i]) * pcm[i];
    r += double(pcm[i + 1]) * pcm[i + 1];
  }
  return {std::sqrt(l / n), std::sqrt(r / n)};
}

// OpenMPT's song properties: "STPM", then per chunk its code as stored (backwards), a 16-bit
// size and a 32-bit value.
using Properties = std::vector<std::pair<const char*, int>>;
void AppendProperties(std::vector<uint8_t>& b, const Properties& chunks) {
  if (chunks.empty()) return;
  test::PutText(b, "STPM", 4);
  for (const auto& [code, value] : chunks) {
    test::PutText(b, code, 4);
    test::Put16(b, 4);
    test::Put32(b, static_cast<uint32_t>(value));
  }
}

// One sine note on channel 0 panned by 8xx; `tracker` and `title` fill the header's 20-byte
// fields as given (embedded zeros kept).
std::vector<uint8_t> PannedXm(int channels, int pan, const std::string& tracker,
                              const std::string& title, const Properties& props = {}) {
  test::XmDesc x;
  x.channels = channels;
  x.amplitude = 40;  // room for a pre-amp without clipping
  x.notes = {{0, 0, 0, 49, 1, 0, 0x8, pan}};
  std::vector<uint8_t> b = test::MakeXm(x);
  std::memcpy(&b[17], title.data(), 20);
  std::memcpy(&b[38], tracker.data(), 20);
  AppendProperties(b, props);
  return b;
}

struct XmCase {
  const char* what;
  int channels, pan;
  std::string tracker, title;
  Properties props;
  double left, right;  // levels relative to a linear-pan, hard-left note of an unknown writer
};

TEST(InmodMixLevels, XmLevelsFollowTheWriterAndTheStoredMixer) {
  const std::string kFt2 = "FastTracker v2.00   ";
  const std::string kSpaces = "song title          ";
  const std::string kZeros = std::string("song title") + std::string(10, '\0');
  const std::string kOther = "MilkyTracker        ";
  const double kHalf = 0.5, kRoot = std::sqrt(0.5);
  const std::vector<XmCase> cases = {
      {"another tracker: linear pans", 2, 0x80, kOther, kSpaces, {}, kHalf, kHalf},
      {"FastTracker 2: square-root pans", 2, 0x80, kFt2, kSpaces, {}, kRoot, kRoot},
      {"FastTracker 2 at a quarter", 2, 0x40, kFt2, kSpaces, {}, std::sqrt(0.75), 0.5},
      {"OpenMPT from 1.22.07.19: square-root pans", 2, 0x80, "OpenMPT 1.22.07.19  ", kSpaces, {},
       kRoot, kRoot},
      {"OpenMPT before it: linear pans", 2, 0x80, "OpenMPT 1.22.07.18  ", kSpaces, {}, kHalf,
       kHalf},
      // ModPlug Tracker wrote FastTracker's name with a zero-padded title: its level falls
      // with the channel count (128/192 of the others' at 2 channels, 96/192 at 8, 65/192
      // at 32), pans linear.
      {"ModPlug, 2 channels", 2, 0x00, kFt2, kZeros, {}, 128 / 192.0, 0},
      {"ModPlug, 8 channels, centre", 8, 0x80, kFt2, kZeros, {}, 48 / 192.0, 48 / 192.0},
      {"ModPlug, 32 channels", 32, 0x00, "FastTracker v 2.00  ", kSpaces, {}, 65 / 192.0, 0},
      // The stored mixer wins over the writer's name.
      {"stored compatible mixer", 2, 0x80, kFt2, kSpaces, {{".MMP", 4}}, kHalf, kHalf},
      {"stored FastTracker 2 mixer", 2, 0x80, kOther, kSpaces, {{".MMP", 5}}, kRoot, kRoot},
      {"stored RC3 mixer: soft pans", 2, 0x40, kOther, kSpaces, {{".MMP", 3}}, 1.0, 0.5},
      {"stored ModPlug mixer, 8 channels", 8, 0x00, kOther, kSpaces, {{".MMP", 0}}, 96 / 192.0, 0},
      {"pre-amp 96", 2, 0x00, kOther, kSpaces, {{".MMP", 4}, {".APS", 96}}, 2.0, 0},
      {"ModPlug mixer, pre-amp 256, 22 channels", 22, 0x00, kOther, kSpaces,
       {{".MMP", 0}, {".APS", 256}}, 381 / 192.0, 0},
      {"global volume 128 of 256", 2, 0x00, kOther, kSpaces, {{".MMP", 4}, {".VGD", 128}}, 0.5, 0},
  };
  for (const XmCase& c : cases) {
    SCOPED_TRACE(c.what);
    const double unit = SideLevels(PannedXm(c.channels, 0x00, kOther, kSpaces)).first;
    ASSERT_GT(unit, 100);
    auto [l, r] = SideLevels(PannedXm(c.channels, c.pan, c.tracker, c.title, c.props));
    EXPECT_NEAR(l / unit, c.left, 0.01);
    EXPECT_NEAR(r / unit, c.right, 0.01);
  }
}

// An IT file's "made with" pairs name ModPlug Tracker: its level by channel count (one channel
// used: 128/192); a stored pre-amp replaces the header's mixing volume (128 in the writer).
// FastTracker 2 moves a note to a tick's new volume over 5 ms; other trackers' files only
// ramp enough not to click. Row 1 sets the volume to 0 (volume column 0x10).
TEST(InmodMixLevels, Ft2FilesRampVolumeChangesOverFiveMilliseconds) {
  auto render = [](const std::string& tracker, const std::string& title) {
    test::XmDesc x;
    x.notes = {{0, 0, 0, 49, 1, 0, 0, 0}, {0, 1, 0, 0, 0, 0x10, 0, 0}};
    std::vector<uint8_t> b = test::MakeXm(x);
    std::memcpy(&b[17], title.data(), 20);
    std::memcpy(&b[38], tracker.data(), 20);
    return RenderFile(b, 7 * 882);
  };
  const int row1 = 6 * 882;
  const std::string spaces("test song           ", 20), zeros("test song\0\0\0\0\0\0\0\0\0\0\0", 20);
  const std::vector<int16_t> ft2 = render("FastTracker v2.00   ", spaces);
  const std::vector<int16_t> modplug = render("FastTracker v2.00   ", zeros);
  const std::vector<int16_t> milky = render("MilkyTracker 1.00.00", spaces);
  ASSERT_GT(Peak(ft2, row1 - 300, row1), 1000);
  EXPECT_GT(Peak(ft2, row1 + 60, row1 + 120), Peak(ft2, row1 - 300, row1) / 3);
  EXPECT_EQ(Peak(ft2, row1 + 230, row1 + 400), 0);
  for (const auto* other : {&modplug, &milky}) {
    ASSERT_GT(Peak(*other, row1 - 300, row1), 1000);
    EXPECT_EQ(Peak(*other, row1 + 60, row1 + 120), 0);
  }
}

TEST(InmodMixLevels, ItLevelsFollowModPlugAndTheStoredPreAmp) {
  test::ItDesc it;
  it.wave.amplitude = 40;
  it.wave.notes = {{0, 0, 0, 49, 0, 0, 0x18, 0x00}};  // X00: hard left
  it.wave.notes[0].instr = 1;
  const std::vector<uint8_t> plain = test::MakeIt(it);
  const double unit = SideLevels(plain).first;
  ASSERT_GT(unit, 100);
  struct Case {
    const char* what;
    int cwt, cmwt;
    Properties props;
    double level;
  };
  const std::vector<Case> cases = {
      {"Impulse Tracker", 0x214, 0x214, {}, 1.0},
      {"ModPlug 0x217/0x200", 0x217, 0x200, {}, 128 / 192.0},
      {"ModPlug 0x888", 0x888, 0x214, {}, 128 / 192.0},
      {"OpenMPT, pre-amp 96", 0x5131, 0x214, {{".MMP", 4}, {".APS", 96}}, 96 / 128.0},
      {"OpenMPT, global volume 64 of 256", 0x5131, 0x214, {{".MMP", 4}, {".VGD", 64}}, 0.25},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> b = plain;
    b[0x28] = c.cwt & 255; b[0x29] = c.cwt >> 8;
    b[0x2A] = c.cmwt & 255; b[0x2B] = c.cmwt >> 8;
    AppendProperties(b, c.props);
    EXPECT_NEAR(SideLevels(b).first / unit, c.level, 0.01);
  }
}

// Stereo samples (OpenMPT's XM sample type bit 5, S3M flag bit 1, IT flag bit 2): the left
// channel's frames, then the right's, each played to its own side. The fixtures' right channel is a
// square at half the left's amplitude, or silence.
std::vector<uint8_t> StereoXm(int right_amplitude) {
  test::XmDesc x;
  x.sample_period = 64;
  x.sample_cycles = 8;  // 512 stored frames: 256 per channel
  x.notes = {{0, 0, 0, 49, 1, 0, 0x8, 0x80}};
  std::vector<uint8_t> b = test::MakeXm(x);
  const size_t n = 512, at = b.size() - n;
  b[at - 40 + 14] |= 0x20;
  int prev = 0;
  for (size_t i = 0; i < n; ++i) {
    const bool right = i >= n / 2;
    if (i == n / 2) prev = 0;  // each channel's deltas start afresh
    const int amp = right ? right_amplitude : 60;
    const int v = (i % 64) < 32 ? amp : -amp;
    b[at + i] = static_cast<uint8_t>((v - prev) & 255);
    prev = v;
  }
  return b;
}

TEST(InmodMixLevels, StereoSamplesPlayEachChannelToItsSide) {
  auto [l, r] = SideLevels(StereoXm(30));
  ASSERT_GT(l, 100);
  EXPECT_NEAR(r / l, 0.5, 0.02);
  auto [l0, r0] = SideLevels(StereoXm(0));
  EXPECT_NEAR(l0 / l, 1.0, 0.01);
  EXPECT_LT(r0, l * 0.01);

  // S3M: the channel sits left of centre, so both sides hear a mono sample.
  std::vector<uint8_t> mono = test::MakeS3m(test::S3mDesc{});
  std::vector<uint8_t> stereo = mono;
  stereo[0x70 + 0x1F] |= 2;
  stereo.insert(stereo.end(), 64, 128);  // a silent right channel (unsigned samples)
  auto [ml, mr] = SideLevels(mono);
  auto [sl, sr] = SideLevels(stereo);
  ASSERT_GT(mr, 100);
  EXPECT_NEAR(sl / ml, 1.0, 0.01);
  EXPECT_LT(sr, mr * 0.01);

  // IT (sample flag bit 2), centred: the sample's data moved to the file's end as a square
  // on the left and silence on the right.
  test::ItDesc it;
  it.wave.notes = {{0, 0, 0, 49, 1, 0, 0, 0}};
  std::vector<uint8_t> b = test::MakeIt(it);
  auto at32 = [&b](size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 |
           uint32_t(b[at + 3]) << 24;
  };
  const size_t smp = at32(0xC0 + it.wave.orders.size());
  const uint32_t frames = at32(smp + 0x30), ptr = static_cast<uint32_t>(b.size());
  b[smp + 0x12] |= 4;
  for (int k = 0; k < 4; ++k) b[smp + 0x48 + k] = static_cast<uint8_t>(ptr >> (8 * k));
  for (uint32_t i = 0; i < frames; ++i) b.push_back(static_cast<uint8_t>((i % 64) < 32 ? 60 : -60));
  b.insert(b.end(), frames, 0);
  auto [il, ir] = SideLevels(b);
  ASSERT_GT(il, 100);
  EXPECT_LT(ir, il * 0.01);
}

// A property block ends where its codes stop being text; a chunk running past the file's end
// is not read; the tag's letters met elsewhere are no block.
TEST(InmodMixLevels, PropertyBlocksAreReadWithinTheirBounds) {
  std::vector<uint8_t> b = {'x', 'S', 'T', 'P', 'M', '.', 'M', 'M', 'P', 4, 0, 3, 0, 0, 0,
                            '.', 'A', 'P', 'S', 4, 0, 96, 0, 0, 0, 0xFF, 0xFE, 'a', 'b', 2, 0, 1, 2,
                            '.', 'V', 'G', 'D', 4, 0, 9, 0, 0, 0};
  MptSongProperties p = ReadMptSongProperties(b.data(), b.size(), 0);
  EXPECT_EQ(p.mix_levels, 3);
  EXPECT_EQ(p.sample_preamp, 96);
  EXPECT_EQ(p.global_volume, -1);  // after the non-text code
  std::vector<uint8_t> cut = {'S', 'T', 'P', 'M', '.', 'A', 'P', 'S', 200, 0, 96};
  EXPECT_EQ(ReadMptSongProperties(cut.data(), cut.size(), 0).sample_preamp, -1);
  EXPECT_EQ(ReadMptSongProperties(b.data(), b.size(), 2).mix_levels, -1);  // block before `from`
  // The tag's letters inside sample data, not followed by a chunk code, are passed over.
  std::vector<uint8_t> decoy = {'S', 'T', 'P', 'M', 0x01, 0x90, 0x02, 0x80, 0, 0};
  decoy.insert(decoy.end(), b.begin(), b.end());
  EXPECT_EQ(ReadMptSongProperties(decoy.data(), decoy.size(), 0).mix_levels, 3);
}

}  // namespace
}  // namespace inmod
