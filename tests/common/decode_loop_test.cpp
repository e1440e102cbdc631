// The shared decode loop driven on the test's own thread: fake host records whose callbacks
// script the run (an effect stage, a paused or missing output, seeks, the drain), and a source
// that writes a counting pattern so every written byte can be traced to the frame it came from.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <vector>

#include "common/decode_loop.h"

namespace {

enum class Effect { kNone, kDouble, kHalve, kOverclaim, kNegative };

struct Call {
  enum Kind { kSa, kVsa, kWrite, kFlush, kIsPlaying, kEof, kSleep } kind;
  int value;  // stamp, byte count, flush position or sleep ms
};

struct Fake {
  In_Module mod{};
  Out_Module out{};
  std::atomic<int32_t> kill{0}, seek{-1}, position{0};
  Effect effect = Effect::kNone;
  int can_write = 65536;
  int drain_polls = 3;  // IsPlaying answers 1 this many times after the data ended
  int polls = 0;
  std::vector<Call> calls;
  std::vector<int16_t> written;  // every sample the output received, in order
  std::function<void()> on_sleep, on_write;
  int Count(Call::Kind k) const {
    int n = 0;
    for (const Call& c : calls) n += c.kind == k;
    return n;
  }
  std::vector<int> Values(Call::Kind k) const {
    std::vector<int> v;
    for (const Call& c : calls)
      if (c.kind == k) v.push_back(c.value);
    return v;
  }
};

Fake* g = nullptr;

int OutCanWrite() { return g->can_write; }
int OutWrite(char* buf, int len) {
  const size_t at = g->written.size();
  g->written.resize(at + len / 2);
  std::memcpy(g->written.data() + at, buf, len);
  g->calls.push_back({Call::kWrite, len});
  if (g->on_write) g->on_write();
  return 0;
}
int OutIsPlaying() {
  g->calls.push_back({Call::kIsPlaying, 0});
  return ++g->polls <= g->drain_polls ? 1 : 0;
}
void OutFlush(int ms) { g->calls.push_back({Call::kFlush, ms}); }
void SaAdd(void*, int, int, int stamp) { g->calls.push_back({Call::kSa, stamp}); }
void VsaAdd(void*, int, int, int stamp) { g->calls.push_back({Call::kVsa, stamp}); }
int DspActive() { return g->effect != Effect::kNone; }
// Stages as effect plug-ins write them: in place, up to twice the frames they were given.
int DspDo(short* s, int n, int bits, int nch, int) {
  switch (g->effect) {
    case Effect::kDouble:
      for (int i = n - 1; i >= 0; --i)
        for (int c = 0; c < nch; ++c)
          s[(2 * i + 1) * nch + c] = s[2 * i * nch + c] = s[i * nch + c];
      return 2 * n;
    case Effect::kHalve:
      for (int i = 0; i < n / 2; ++i)
        for (int c = 0; c < nch; ++c) s[i * nch + c] = s[2 * i * nch + c];
      return n / 2;
    case Effect::kOverclaim:
      return 4 * n;  // claims more than any buffer was promised to hold
    case Effect::kNegative:
      return -1;
    case Effect::kNone:
      break;
  }
  return n;
}
void SleepMs(int ms) {
  g->calls.push_back({Call::kSleep, ms});
  if (g->on_sleep) g->on_sleep();
}
void PostEof(WaHwnd) { g->calls.push_back({Call::kEof, 0}); }

constexpr winamp::DecodePlatform kPlatform = {SleepMs, PostEof};

// Renders `total` frames of a counting pattern (frame f holds f, f + 10000 per channel), then
// ends. Seek restarts the count at the requested frame and reports `seek_result` ms (or the
// request when negative).
class CountingSource : public winamp::DecodeSource {
 public:
  CountingSource(int channels, int total) : channels_(channels), total_(total) {}
  int Seek(int ms) override {
    seeks.push_back(ms);
    next_ = ms * 44100LL / 1000;
    return seek_result >= 0 ? seek_result : ms;
  }
  int Render(uint8_t* block, int frames) override {
    ++renders;
    if (reposition_at_render == renders) loop->Reposition(reposition_ms);
    int n = total_ - next_ < frames ? total_ - next_ : frames;
    auto* s = reinterpret_cast<int16_t*>(block);
    for (int i = 0; i < n; ++i, ++next_)
      for (int c = 0; c < channels_; ++c) s[i * channels_ + c] = int16_t(next_ % 10000 + c * 10000);
    return n;
  }
  bool Ended() override { return next_ >= total_; }

  std::vector<int> seeks;
  int renders = 0;
  int seek_result = -1;
  winamp::DecodeLoop* loop = nullptr;
  int reposition_at_render = 0, reposition_ms = 0;

 private:
  int channels_, total_;
  int next_ = 0;
};

class DecodeLoopTest : public ::testing::Test {
 protected:
  void SetUp() override { Reset(); }
  // A fresh host, wired as a host binds a plug-in.
  void Reset() {
    owned_ = std::make_unique<Fake>();
    f_ = owned_.get();
    g = f_;
    f_->out.CanWrite = OutCanWrite;
    f_->out.Write = OutWrite;
    f_->out.IsPlaying = OutIsPlaying;
    f_->out.Flush = OutFlush;
    f_->mod.SAAddPCMData = SaAdd;
    f_->mod.VSAAddPCMData = VsaAdd;
    f_->mod.dsp_isactive = DspActive;
    f_->mod.dsp_dosamples = DspDo;
    f_->mod.outMod = &f_->out;
  }
  void TearDown() override { g = nullptr; }
  // Runs the loop over `source` to its end (or the kill flag) on this thread.
  int Run(CountingSource& source, int channels = 2) {
    winamp::DecodeLoop loop(f_->mod, {44100, channels, 16}, {&f_->kill, &f_->seek, &f_->position},
                            kPlatform);
    source.loop = &loop;
    return loop.Run(source);
  }
  std::unique_ptr<Fake> owned_;
  Fake* f_ = nullptr;
};

// Frame numbers of what the output received (left channel), in order.
std::vector<int> WrittenFrames(const Fake& f, int channels) {
  std::vector<int> v;
  for (size_t i = 0; i < f.written.size(); i += channels) v.push_back(f.written[i]);
  return v;
}

TEST_F(DecodeLoopTest, EffectStagesChangeTheBlockLengthWithinTheBuffer) {
  struct Case {
    Effect effect;
    int channels;
    int bytes_per_block;  // what each full block's Write carries
  } cases[] = {
      {Effect::kNone, 2, 2304},      {Effect::kDouble, 2, 4608}, {Effect::kHalve, 2, 1152},
      {Effect::kOverclaim, 2, 4608}, {Effect::kDouble, 1, 2304}, {Effect::kNegative, 2, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(static_cast<int>(c.effect));
    Reset();
    f_->effect = c.effect;
    CountingSource source(c.channels, 3 * winamp::kBlockFrames);
    EXPECT_EQ(Run(source, c.channels), 0);
    std::vector<int> sizes = f_->Values(Call::kWrite);
    if (c.bytes_per_block == 0) {
      EXPECT_TRUE(sizes.empty());
      continue;
    }
    EXPECT_EQ(sizes, std::vector<int>(3, c.bytes_per_block));
    std::vector<int> frames = WrittenFrames(*f_, c.channels);
    if (c.effect == Effect::kDouble) {
      ASSERT_EQ(frames.size(), 6u * winamp::kBlockFrames);
      for (size_t i = 0; i < frames.size(); ++i) ASSERT_EQ(frames[i], int(i / 2)) << i;
    } else if (c.effect == Effect::kHalve) {
      ASSERT_EQ(frames.size(), 3u * winamp::kBlockFrames / 2);
      for (size_t i = 0; i < frames.size(); ++i) {
        const int block = int(i) / 288, in_block = int(i) % 288;
        ASSERT_EQ(frames[i], block * 576 + 2 * in_block) << i;
      }
    }
  }
}

// The room asked of the output is what the Write may carry: twice the block while an effect
// stage is active, since it may double it.
TEST_F(DecodeLoopTest, WaitsForRoomForWhatTheEffectMayReturn) {
  f_->effect = Effect::kDouble;
  f_->can_write = 2304 * 2 - 1;
  f_->on_sleep = [this] {
    if (f_->Count(Call::kSleep) == 5) f_->can_write = 2304 * 2;
  };
  CountingSource source(2, winamp::kBlockFrames);
  Run(source);
  EXPECT_EQ(f_->Values(Call::kWrite), std::vector<int>{4608});
  EXPECT_EQ(f_->calls.front().kind, Call::kSleep);
  EXPECT_EQ(source.renders, 1);
}

// Without an output module, and while the output is paused (no room), the loop sleeps between
// passes: it neither spins nor renders.
TEST_F(DecodeLoopTest, SleepsWithoutAnOutputModuleOrRoom) {
  for (bool paused : {false, true}) {
    SCOPED_TRACE(paused);
    Reset();
    if (paused) f_->can_write = 0;
    else f_->mod.outMod = nullptr;
    CountingSource source(2, 2 * winamp::kBlockFrames);
    f_->on_sleep = [&] {
      if (f_->Count(Call::kSleep) != 20) return;
      EXPECT_EQ(source.renders, 0);
      f_->mod.outMod = &f_->out;
      f_->can_write = 65536;
    };
    Run(source);
    EXPECT_EQ(f_->calls[19].kind, Call::kSleep);
    EXPECT_EQ(f_->calls[19].value, paused ? winamp::kNoRoomWaitMs : winamp::kIdleWaitMs);
    EXPECT_EQ(f_->Count(Call::kWrite), 2);
    EXPECT_EQ(f_->Count(Call::kEof), 1);
  }
}

// Both visualisation calls see each block before the effect and the output, stamped with the
// time the block starts; stamps count whole frames, so they do not drift from the output's
// clock (576 frames are 13.06 ms).
TEST_F(DecodeLoopTest, StampsEachBlockWithItsStartBeforeWritingIt) {
  CountingSource source(2, 100 * winamp::kBlockFrames);
  Run(source);
  ASSERT_GE(f_->calls.size(), 300u);
  for (int b = 0; b < 100; ++b) {
    const int expect = int(int64_t(b) * 576 * 1000 / 44100);
    EXPECT_EQ(f_->calls[3 * b].kind, Call::kSa);
    EXPECT_EQ(f_->calls[3 * b].value, expect);
    EXPECT_EQ(f_->calls[3 * b + 1].kind, Call::kVsa);
    EXPECT_EQ(f_->calls[3 * b + 1].value, expect);
    EXPECT_EQ(f_->calls[3 * b + 2].kind, Call::kWrite);
  }
  EXPECT_EQ(f_->Values(Call::kSa)[99], 1293);  // 13 ms steps would say 1287
  EXPECT_EQ(f_->position.load(), 100 * 576 * 1000 / 44100);
}

// A seek asked for during a block (as the host does from SAAddPCMData) is carried out before
// the next: the source positions itself, the output is flushed to where it landed, stamps
// restart there and the song plays on to its end.
TEST_F(DecodeLoopTest, SeekFlushesToThePositionTheSourceReached) {
  CountingSource source(2, 44100);
  source.seek_result = 500;  // e.g. a seek that lands on the row before the request
  f_->on_write = [this] {
    if (f_->Count(Call::kWrite) == 2) f_->seek = 520;
  };
  Run(source);
  EXPECT_EQ(source.seeks, std::vector<int>{520});
  EXPECT_EQ(f_->Values(Call::kFlush), std::vector<int>{500});
  EXPECT_EQ(f_->seek.load(), -1);
  std::vector<int> sa = f_->Values(Call::kSa);
  ASSERT_GT(sa.size(), 4u);
  EXPECT_EQ(sa[2], 500);
  EXPECT_EQ(sa[3], 500 + 13);
  EXPECT_EQ(f_->Count(Call::kEof), 1);
}

// The end-of-file notice comes once, after the output reports it has drained, and after the
// last block; a seek during the drain plays on instead.
TEST_F(DecodeLoopTest, PostsEndOfFileOnceAfterTheDrain) {
  CountingSource source(2, 2 * winamp::kBlockFrames + 100);
  EXPECT_EQ(Run(source), 0);
  EXPECT_EQ(f_->Count(Call::kEof), 1);
  EXPECT_EQ(f_->Values(Call::kWrite), (std::vector<int>{2304, 2304, 400}));
  ASSERT_GE(f_->calls.size(), 2u);
  EXPECT_EQ(f_->calls.back().kind, Call::kEof);
  EXPECT_EQ(f_->Count(Call::kIsPlaying), f_->drain_polls + 1);
  EXPECT_EQ(f_->Count(Call::kSleep), f_->drain_polls);  // 10 ms between polls, no spinning

  Reset();
  CountingSource again(2, winamp::kBlockFrames);
  f_->on_sleep = [this] {
    if (f_->Count(Call::kFlush) == 0) f_->seek = 0;
  };
  Run(again);
  EXPECT_EQ(f_->Count(Call::kWrite), 2);  // the block again, after the seek
  EXPECT_EQ(f_->Count(Call::kEof), 1);
}

TEST_F(DecodeLoopTest, KillFlagEndsTheLoopWithoutANotice) {
  CountingSource source(2, 1 << 30);
  f_->on_write = [this] {
    if (f_->Count(Call::kWrite) == 3) f_->kill = 1;
  };
  EXPECT_EQ(Run(source), 0);
  EXPECT_EQ(f_->Count(Call::kWrite), 3);
  EXPECT_EQ(f_->Count(Call::kEof), 0);

  // Set before the start: nothing at all happens.
  Reset();
  f_->kill = 1;
  CountingSource idle(2, 1 << 30);
  Run(idle);
  EXPECT_TRUE(f_->calls.empty());
  EXPECT_EQ(idle.renders, 0);
}

// A song that loops moves the clock back from inside Render: that block is stamped from the
// loop point on.
TEST_F(DecodeLoopTest, RepositionFromRenderRestampsTheBlock) {
  CountingSource source(2, 4 * winamp::kBlockFrames);
  source.reposition_at_render = 3;
  source.reposition_ms = 1000;
  Run(source);
  EXPECT_EQ(f_->Values(Call::kSa), (std::vector<int>{0, 13, 1000, 1013}));
}

// Host records with no callbacks filled (a host that does not visualise or has no effect
// stage) still play.
TEST_F(DecodeLoopTest, PlaysWithoutOptionalHostCallbacks) {
  f_->mod.SAAddPCMData = nullptr;
  f_->mod.VSAAddPCMData = nullptr;
  f_->mod.dsp_isactive = nullptr;
  f_->mod.dsp_dosamples = nullptr;
  CountingSource source(2, winamp::kBlockFrames);
  Run(source);
  EXPECT_EQ(f_->Values(Call::kWrite), std::vector<int>{2304});
  EXPECT_EQ(f_->Count(Call::kEof), 1);
}

TEST(StreamInfo, ReportsPcmBitRateAndKilohertz) {
  static int got[4];
  In_Module mod{};
  mod.SetInfo = [](int a, int b, int c, int d) { got[0] = a, got[1] = b, got[2] = c, got[3] = d; };
  winamp::ReportStreamInfo(mod, {44100, 2, 16});
  EXPECT_EQ(std::vector<int>(got, got + 4), (std::vector<int>{1411, 44, 2, 1}));
  winamp::ReportStreamInfo(mod, {22050, 1, 8});
  EXPECT_EQ(std::vector<int>(got, got + 4), (std::vector<int>{176, 22, 1, 1}));
  mod.SetInfo = nullptr;
  winamp::ReportStreamInfo(mod, {44100, 2, 16});  // a host without SetInfo: nothing to call
}

}  // namespace
