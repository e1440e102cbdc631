// Host callbacks: the pending seek on the decode thread, the scope feed for every channel and
// bit combination, and the fixed answers of the other callbacks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>
#include <vector>

#include "host/ioplug.h"

namespace {

std::vector<int> g_seeks;
std::thread::id g_seekThread;
void WA_CDECL RecordSeek(int ms) {
  g_seeks.push_back(ms);
  g_seekThread = std::this_thread::get_id();
}

class HostCallbacks : public ::testing::Test {
 protected:
  void SetUp() override {
    mod_ = In_Module{};
    mod_.SetOutputTime = RecordSeek;
    WriteHostCallbacks(&mod_);
    InModule = &mod_;
    PendingSeek = -1;
    ClearScope();
    g_seeks.clear();
  }
  void TearDown() override { InModule = nullptr; }
  In_Module mod_{};
};

TEST_F(HostCallbacks, SeekToZeroIsCarriedOutOnTheDecodeThread) {
  PendingSeek = 0;  // the position bar at its very start
  ScopeSlot(3)[0] = 1234;
  std::thread decode([&] { mod_.SAAddPCMData(nullptr, 1, 8, 40); });
  decode.join();
  ASSERT_EQ(g_seeks, std::vector<int>{0});
  EXPECT_NE(g_seekThread, std::this_thread::get_id());
  EXPECT_EQ(PendingSeek.load(), -1);
  EXPECT_EQ(ScopeSlot(3)[0], -1) << "the scope is cleared before a seek";
  EXPECT_EQ(ReportedChannels.load(), 1);
  EXPECT_EQ(ReportedBits.load(), 8);
}

TEST_F(HostCallbacks, FailingSeekIsSwallowedAndRetired) {
  mod_.SetOutputTime = [](int) { throw 1; };
  PendingSeek = 5000;
  mod_.SAAddPCMData(nullptr, 2, 16, 0);
  EXPECT_EQ(PendingSeek.load(), -1);
}

TEST_F(HostCallbacks, NoPendingSeekLeavesScopeAndPluginAlone) {
  ScopeSlot(0)[0] = 77;
  ScopeSlot(0)[5] = 9;
  ScopeTime = 500;
  mod_.SAAddPCMData(nullptr, 2, 16, 0);
  EXPECT_TRUE(g_seeks.empty());
  EXPECT_EQ(ScopeSlot(0)[0], 77);
  EXPECT_EQ(ScopeSlot(0)[5], 9);
  EXPECT_EQ(ScopeTime.load(), 500);
  EXPECT_EQ(ReportedChannels.load(), 2);
  EXPECT_EQ(ReportedBits.load(), 16);
}

TEST_F(HostCallbacks, ClearScopeFreesEverySlot) {
  ScopeSlot(10)[7] = 5;
  ScopeTime = 9;
  ScopeLastStamp = 8;
  ClearScope();
  for (int s = 0; s < kScopeSlots; ++s) ASSERT_EQ(ScopeSlot(s)[0], -1) << s;
  EXPECT_EQ(ScopeSlot(10)[7], 0);
  EXPECT_EQ(ScopeTime.load(), 0);
  EXPECT_EQ(ScopeLastStamp.load(), 0);
}

TEST_F(HostCallbacks, SlotsClaimedInOrderAndSlot575ReusedWhenAllStamped) {
  std::vector<uint8_t> block(576, 130);  // mono 8-bit: value 2
  mod_.VSAAddPCMData(block.data(), 1, 8, 100);
  mod_.VSAAddPCMData(block.data(), 1, 8, 126);
  EXPECT_EQ(ScopeSlot(0)[0], 100);
  EXPECT_EQ(ScopeSlot(1)[0], 126);
  EXPECT_EQ(ScopeSlot(1)[1], 2);
  for (int s = 0; s < kScopeSlots; ++s) ScopeSlot(s)[0] = 1000 + s;
  std::vector<uint8_t> other(576, 100);  // value -28
  mod_.VSAAddPCMData(other.data(), 1, 8, 5);
  EXPECT_EQ(ScopeSlot(575)[0], 1575) << "slot 575 keeps its stamp";
  EXPECT_EQ(ScopeSlot(575)[1], -28);
  EXPECT_EQ(ScopeSlot(575)[576], -28);
  EXPECT_EQ(ScopeSlot(0)[1], 2) << "no other slot touched";
}

template <typename T>
std::vector<uint8_t> Bytes(const std::vector<T>& frames, size_t total) {
  std::vector<T> all(total, T{});
  std::copy(frames.begin(), frames.end(), all.begin());
  std::vector<uint8_t> b(all.size() * sizeof(T));
  std::memcpy(b.data(), all.data(), b.size());
  return b;
}

TEST_F(HostCallbacks, ScopeValuesPerChannelsAndBits) {
  struct Case { int ch, bits; std::vector<uint8_t> data; std::vector<int> want; };
  const Case cases[] = {
      {1, 8, Bytes<uint8_t>({0, 128, 255}, 576), {-128, 0, 127}},
      {1, 16, Bytes<int16_t>({-32768, -129, -127, 255, 32767}, 576), {-256, -1, 0, 1, 255}},
      {1, 32, Bytes<float>({0.5f, 2.5f / 128, 3.5f / 128, -2.5f / 128, 1.5f, -7.0f, NAN}, 576),
       {64, 2, 4, -2, 127, -128, 0}},
      {2, 8, Bytes<uint8_t>({0, 255, 0, 1, 255, 255}, 1152), {0, -127, 127}},
      {2, 16, Bytes<int16_t>({-129, -129, 32767, -32768, 255, 0}, 1152), {-1, -0, 0}},
      // left rounded and clamped, right rounded only: (127 + 192) / 2 = 159 -> 127;
      // (-128 + 64) / 2 = -32; 2.5 and 1.5 round to 2: (2 + 2) / 2 = 2; -0.5 rounds to 0 and
      // -3.5 to -4: -2.
      {2, 32, Bytes<float>({1.5f, 1.5f, -3.0f, 0.5f, 2.5f / 128, 1.5f / 128, -0.5f / 128, -3.5f / 128}, 1152),
       {127, -32, 2, -2}},
  };
  for (const Case& c : cases) {
    ClearScope();
    mod_.VSAAddPCMData(const_cast<uint8_t*>(c.data.data()), c.ch, c.bits, 7);
    for (size_t i = 0; i < c.want.size(); ++i)
      EXPECT_EQ(ScopeSlot(0)[1 + i], c.want[i]) << c.ch << "ch " << c.bits << "bit #" << i;
  }
}

TEST_F(HostCallbacks, StereoFloatBlockReadFromItsFirst4608Bytes) {
  // Exactly 576 frames of stereo float and nothing after it: the last value comes from the
  // last frame, and no byte past 4,608 is read (the sanitized build checks that).
  std::vector<float>* block = new std::vector<float>(1152, 0.0f);
  (*block)[1150] = 0.25f;  // left of frame 575: 32
  (*block)[1151] = 0.5f;   // right: 64 -> (32 + 64) / 2 = 48
  (*block)[0] = -1.0f;
  (*block)[1] = -1.0f;
  mod_.VSAAddPCMData(block->data(), 2, 32, 3);
  EXPECT_EQ(ScopeSlot(0)[576], 48);
  EXPECT_EQ(ScopeSlot(0)[1], -128);
  delete block;
}

TEST_F(HostCallbacks, UnsupportedShapeClaimsSlotButKeepsValues) {
  ScopeSlot(0)[1] = 42;
  std::vector<uint8_t> block(576 * 6, 0x55);
  mod_.VSAAddPCMData(block.data(), 2, 24, 9);
  EXPECT_EQ(ScopeSlot(0)[0], 9);
  EXPECT_EQ(ScopeSlot(0)[1], 42);
}

TEST_F(HostCallbacks, VsaWithoutBoundPluginChangesNothing) {
  InModule = nullptr;
  std::vector<uint8_t> block(576, 200);
  HostVSAAddPCMData(block.data(), 1, 8, 10);
  for (int s = 0; s < kScopeSlots; ++s) ASSERT_EQ(ScopeSlot(s)[0], -1);
  EXPECT_EQ(ScopeSlot(0)[1], 0);
}

TEST_F(HostCallbacks, FixedAnswers) {
  int spectrum = 11, wave = 12;
  EXPECT_EQ(mod_.SAGetMode(), 2);
  EXPECT_EQ(mod_.VSAGetMode(&spectrum, &wave), 0);
  EXPECT_EQ(spectrum, 11);
  EXPECT_EQ(wave, 12);
  EXPECT_EQ(mod_.dsp_isactive(), 0);
  short samples[4] = {1, 2, 3, 4};
  EXPECT_EQ(mod_.dsp_dosamples(samples, 2, 16, 2, 44100), 2);
  EXPECT_EQ(samples[3], 4);
  static int rate = 0;
  OnHostSampleRate = [](int r) { rate = r; };
  mod_.SAVSAInit(500, 32000);
  EXPECT_EQ(rate, 32000);
  OnHostSampleRate = nullptr;
  EXPECT_EQ(mod_.EQSet, nullptr) << "EQSet is not written";
}

}  // namespace
