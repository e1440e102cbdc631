// The synthesizer's voice chain, through the track (pattern notes) and its own operations.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "plugins/in_z0rba/Synth.h"
#include "plugins/in_z0rba/Track.h"
#include "tests/in_z0rba/bench_song.h"
#include "tools/in_z0rba/ModuleWriter.h"

namespace z0rba {
namespace {

std::vector<float> Render(TSynth& s, int frames) {
  std::vector<float> out(2 * frames);
  s.Render(out.data(), frames);
  return out;
}

float Peak(const std::vector<float>& st, int channel, int from) {
  float p = 0;
  for (size_t i = 2 * from + channel; i < st.size(); i += 2) p = std::max(p, std::fabs(st[i]));
  return p;
}

// After a reset with the default parameter block, pattern note 46 without a volume byte on
// channel 0 is A4: a 440 Hz sine at full envelope level after 100 samples, centred.
TEST(Z0rbaSynth, ReferenceVoiceIs440HzSineAtOneEighth) {
  TSong song;
  song.orders = {0, 0xFF};
  song.At(0, 0, 0).note = 46;
  std::vector<uint8_t> file = WriteModule(song);
  TTrack track;
  ASSERT_TRUE(track.Load(file.data(), file.size()));
  track.Start();

  std::vector<float> head(2 * 100);
  track.RenderFloat(head.data(), 100);
  EXPECT_EQ(track.ChannelVolume(0), 64);
  EXPECT_NEAR(track.Synth().Voice(0).envLevel, 1.0f, 1e-4f);
  std::vector<float> st(2 * 44100);
  track.RenderFloat(st.data(), 44100);
  EXPECT_EQ(track.Synth().Voice(0).envLevel, 1.0f);

  int crossings = 0;
  for (size_t i = 2; i < st.size(); i += 2)
    if (st[i - 2] < 0 && st[i] >= 0) ++crossings;
  EXPECT_NEAR(crossings, 440, 1);
  EXPECT_NEAR(Peak(st, 0, 0), 128.0 / 255 * 0.125, 0.0005);
  EXPECT_NEAR(Peak(st, 1, 0), 127.0 / 255 * 0.125, 0.0005);
  EXPECT_GT(Peak(st, 0, 0), Peak(st, 1, 0));
}

TEST(Z0rbaSynth, PanPutsAVoiceOnOneSide) {
  struct Case { uint8_t pan; int silent; int loud; } cases[] = {{255, 1, 0}, {0, 0, 1}};
  for (const Case& k : cases) {
    TSynth s;
    s.Params().Pan[0] = k.pan;
    s.Reset();
    s.NoteOn(0, 45);
    s.SetVolume(0, 64);
    std::vector<float> st = Render(s, 4410);
    EXPECT_LT(Peak(st, k.silent, 0), 1e-20f) << "pan " << int(k.pan);
    EXPECT_NEAR(Peak(st, k.loud, 200), 0.125f, 0.001f) << "pan " << int(k.pan);
  }
}

TEST(Z0rbaSynth, RoutingFeedsASlotAndBitSevenDecidesWhetherItIsHeard) {
  for (uint8_t routing : {uint8_t(0x10), uint8_t(0x90)}) {
    TSynth s;
    s.Params().Routing[1] = routing;
    s.Params().ModAmount[1] = 0.5f;
    s.Reset();
    s.NoteOn(1, 45);
    s.SetVolume(1, 64);
    std::vector<float> st = Render(s, 2000);
    float fed = s.Voice(1).lastOut * 0.5f;
    EXPECT_NE(fed, 0.0f);
    EXPECT_FLOAT_EQ(s.Slot(0, 1), fed) << "routing " << int(routing);
    if (routing & 0x80) {
      EXPECT_GT(Peak(st, 0, 500), 0.05f);
    } else {
      EXPECT_LT(Peak(st, 0, 0), 1e-20f);
      EXPECT_LT(Peak(st, 1, 0), 1e-20f);
    }
  }
  // The slot multiplies channel 0's signal: a feed of 0 into it silences a playing voice.
  for (float amount : {0.0f, 1.0f}) {
    TSynth s;
    s.Params().Routing[1] = 0x10;
    s.Params().ModAmount[1] = amount;
    s.Reset();
    s.NoteOn(0, 57);
    s.SetVolume(0, 64);
    s.NoteOn(1, 45);
    s.SetVolume(1, 64);
    std::vector<float> st = Render(s, 4410);
    if (amount == 0.0f) EXPECT_LT(Peak(st, 0, 0), 1e-20f);
    else EXPECT_GT(Peak(st, 0, 0), 0.03f);
  }
}

TEST(Z0rbaSynth, ZeroAttackStartsAtFullLevelAndReleaseTakes100Samples) {
  TSynth s;
  s.Params().AttackStep[0] = 0.0f;
  s.Reset();
  s.NoteOn(0, 45);
  s.SetVolume(0, 64);
  EXPECT_EQ(s.Voice(0).envLevel, 1.0f);
  EXPECT_EQ(s.Voice(0).envState, 1);
  Render(s, 1);
  EXPECT_EQ(s.Voice(0).envState, 2);  // straight to decay
  Render(s, 1000);
  EXPECT_EQ(s.Voice(0).envState, 3);  // defaults: sustain at 1.0 held until note-off
  EXPECT_EQ(s.Voice(0).envLevel, 1.0f);

  s.NoteOn(0, 128);
  EXPECT_EQ(s.Voice(0).envState, 4);
  Render(s, 98);
  EXPECT_GT(s.Voice(0).envLevel, 0.015f);
  Render(s, 3);
  EXPECT_LT(s.Voice(0).envLevel, 1e-6f);
  Render(s, 1);
  EXPECT_EQ(s.Voice(0).envState, 0);
}

TEST(Z0rbaSynth, DelayRingSurvivesOffAndOnAndClearsOnlyOnCommand) {
  TSynth s;
  s.Reset();
  s.SetSamplesPerTick(882);
  s.SetDelayLength(0, 1);  // 882 samples
  s.SetDelayFeedback(0, 128);
  s.SetDelay(0, 1);
  s.NoteOn(0, 45);
  s.SetVolume(0, 64);
  Render(s, 3000);
  std::vector<float> kept(s.DelayRing(0), s.DelayRing(0) + kDelayRingSize);
  float energy = 0;
  for (float v : kept) energy += std::fabs(v);
  ASSERT_GT(energy, 1.0f);

  s.SetDelay(0, 0);
  Render(s, 3000);
  s.SetDelay(0, 1);
  EXPECT_TRUE(std::equal(kept.begin(), kept.end(), s.DelayRing(0)));

  // With the delay on again the echo comes back from the kept ring: the mix differs from a
  // voice whose ring was cleared.
  TSynth cleared = s;
  cleared.SetDelay(0, 2);
  for (int i = 0; i < kDelayRingSize; ++i) ASSERT_EQ(cleared.DelayRing(0)[i], 0.0f);
  std::vector<float> a = Render(s, 500), b = Render(cleared, 500);
  EXPECT_NE(a, b);
}

TEST(Z0rbaSynth, FineTuneRestartsASoundingBassVoicesAttackAndGlide) {
  TSynth s;
  s.Params().Waveform[0] = 6;
  s.Reset();
  s.SetBassSlide(0, 1);
  s.NoteOn(0, 33);
  s.SetVolume(0, 64);
  Render(s, 2000);
  const TBassVoice before = s.Voice(0).bass;
  ASSERT_EQ(before.glideCounter, 2000);
  ASSERT_GT(before.level, 0.4f);
  float incBefore = s.Voice(0).increment;

  s.SetFineTune(0, 128 + 64);  // half a semitone up
  const TBassVoice& after = s.Voice(0).bass;
  EXPECT_EQ(after.state, 0);
  EXPECT_EQ(after.glideCounter, 0);
  EXPECT_EQ(after.glideStart, before.targetStep);
  EXPECT_EQ(after.c, after.e1);
  EXPECT_EQ(after.updateCounter, 64);
  EXPECT_NEAR(s.Voice(0).increment / incBefore, std::pow(2.0, 0.5 / 12), 1e-5);

  // Without slide the glide is skipped: the counter jumps to its last sample.
  s.SetBassSlide(0, 0);
  s.SetFineTune(0, 128);
  EXPECT_EQ(s.Voice(0).bass.glideCounter, s.Voice(0).bass.glideLength - 1);
}

TEST(Z0rbaSynth, BassDecaySettingChangesNothingAudible) {
  std::vector<float> outs[2];
  int decays[2] = {0, 255};
  for (int i = 0; i < 2; ++i) {
    TSynth s;
    s.Params().Waveform[0] = 6;
    s.Reset();
    s.SetBassDecay(0, decays[i]);
    s.NoteOn(0, 33);
    s.SetVolume(0, 64);
    outs[i] = Render(s, 5000);
  }
  EXPECT_EQ(outs[0], outs[1]);
  EXPECT_GT(Peak(outs[0], 0, 0), 0.01f);
}

// Every voice feature at once on all 16 voices stays finite and bounded: formants, boost, clip,
// delay with modulation, FM feedback, the bass voice and noise.
TEST(Z0rbaSynth, FullChainStaysFinite) {
  TSynth s;
  for (int c = 0; c < kVoices; ++c) {
    s.Params().Waveform[c] = static_cast<uint8_t>(c % 7);
    s.Params().Routing[c] = c == 15 ? 0x85 | 0x50 : 255;  // 15 modulates channel 5's delay
    s.Params().ModAmount[c] = 0.3f;
  }
  s.Reset();
  for (int c = 0; c < kVoices; ++c) {
    s.SetFormant(c, 1 + c % 5);
    s.SetDelay(c, 1);
    s.SetDelayLength(c, 2);
    s.SetDelayFeedback(c, 200);
    s.SetDelayModDepth(c, 3);
    s.SetFmFeedback(c, 40);
    s.SetBoost(c, c % 3);
    s.SetClip(c, c % 2);
    s.SetQ1(c, 100);
    s.SetF2(c, 4);
    s.NoteOn(c, 24 + 3 * c);
    s.SetVolume(c, 48);
  }
  std::vector<float> st = Render(s, 44100);
  for (float v : st) ASSERT_TRUE(std::isfinite(v));
  EXPECT_GT(Peak(st, 0, 0), 0.01f);
}

// The voices run side by side unless one feeds a higher channel, which makes every frame run
// voice after voice; a feed into slot 6 (which nothing reads) from a voice that plays nothing
// and is not heard changes no sample. So the benchmark song, with boost, clip and FM added,
// must come out the same to the bit in blocks, voice after voice, and in one-frame blocks (a
// feed to a lower channel).
TEST(Z0rbaSynth, VoicesSideBySideRenderExactlyAsVoiceAfterVoice) {
  std::vector<float> outs[3];
  const uint8_t routings[3] = {255, 0x6F, 0x60};  // none; 14 -> slot 6 of 15; 14 -> slot 6 of 0
  for (int k = 0; k < 3; ++k) {
    TSong song = MakeBenchmarkSong();
    for (auto& pattern : song.patterns)
      for (int row = 0; row < kRows; ++row) pattern.second[row * kVoices + 14].note = 0;
    song.params.OutGain[14] = 0.0f;
    song.params.Routing[14] = routings[k];
    TCell& boost = song.At(0, 2, 2);
    boost.cmd1 = 0x0E;  // boost 9
    boost.par1 = 9;
    boost.cmd2 = 0x13;  // clip
    boost.par2 = 0x11;
    song.At(0, 2, 3).cmd1 = 0x0B;  // FM feedback
    song.At(0, 2, 3).par1 = 0x60;
    song.At(0, 2, 14).cmd1 = 0x03;  // the set-up pattern ends after this row
    std::vector<uint8_t> file = WriteModule(song);
    TTrack track;
    ASSERT_TRUE(track.Load(file.data(), file.size()));
    track.Start();
    outs[k].resize(2 * 44100 * 4);
    const int chunks[] = {576, 1, 300, 2000, 63};
    for (int done = 0, i = 0; done < 44100 * 4; ++i) {
      int n = std::min(chunks[i % 5], 44100 * 4 - done);
      track.RenderFloat(outs[k].data() + 2 * done, n);
      done += n;
    }
  }
  EXPECT_GT(Peak(outs[0], 0, 0), 0.05f);
  EXPECT_GT(Peak(outs[0], 1, 0), 0.05f);
  EXPECT_TRUE(std::memcmp(outs[0].data(), outs[1].data(), outs[0].size() * sizeof(float)) == 0);
  EXPECT_TRUE(std::memcmp(outs[0].data(), outs[2].data(), outs[0].size() * sizeof(float)) == 0);
}

// The oscillators' sine against the runtime's sinf, bit for bit: every 127th float within +-pi,
// every float near 0, near the end of the in-line range (3) and near pi, both signs.
TEST(Z0rbaSynth, OscillatorSineIsTheRuntimesSinf) {
  struct TRange {
    float from, to;
    uint32_t stride;
  };
  const TRange ranges[] = {
      {0.0f, 3.1415927f, 127},
      {0.0f, 1.2e-38f, 1},  // denormals and the smallest normals
      {2.9999f, 3.0001f, 1},
      {3.1414f, 3.1415927f, 1},
  };
  long checked = 0;
  for (const TRange& r : ranges) {
    uint32_t from, to;
    std::memcpy(&from, &r.from, 4);
    std::memcpy(&to, &r.to, 4);
    for (uint32_t u = from; u <= to; u += r.stride) {
      for (uint32_t sign : {0u, 0x80000000u}) {
        const uint32_t bits = u | sign;
        float x;
        std::memcpy(&x, &bits, 4);
        const float a = OscillatorSine(x), b = std::sin(x);
        if (std::memcmp(&a, &b, 4) != 0) {
          ADD_FAILURE() << "x = " << x << " (bits " << bits << "): " << a << " != " << b;
          return;
        }
        ++checked;
      }
    }
  }
  EXPECT_GT(checked, 30000000);
}

// Bit for bit equal, except that a NaN equals any NaN: which sign an overflowing voice's
// inf - inf gets depends on the order the compiler gives the operands.
bool SameFloats(const float* a, const float* b, size_t n) {
  for (size_t i = 0; i < n; ++i)
    if (!(std::isnan(a[i]) && std::isnan(b[i])) && std::memcmp(&a[i], &b[i], sizeof(float)) != 0)
      return false;
  return true;
}

// Without feedback the lanes render a block's oscillators ahead of the voice chains; a voice
// whose output overflows sends the block back to the frame-by-frame way. Either way the
// output and every voice's state must equal the voice-after-voice render's (which a feed from
// channel 14 to 15 selects), the noise source included.
TEST(Z0rbaSynth, OscillatorsAheadOfTheChainsRenderAsVoiceAfterVoice) {
  struct TCase {
    const char* name;
    float gainMul1;  // voice 1's gain factor per sample: 4 overflows within a block
    int feedback3;   // voice 3's FM feedback setting
    bool finite;     // whether the output stays finite
  };
  const TCase cases[] = {
      {"no feedback", 1.0f, 0, true},
      {"voice 1 overflows", 4.0f, 0, false},
      {"feedback on voice 3", 1.0f, 0x60, true},
  };
  for (const TCase& tc : cases) {
    SCOPED_TRACE(tc.name);
    TSynth synths[2];
    std::vector<float> outs[2];
    for (int k = 0; k < 2; ++k) {
      TSynth& s = synths[k];
      for (int c = 0; c < kVoices; ++c) s.Params().Waveform[c] = static_cast<uint8_t>(c % 7);
      s.Params().GainMul[1] = tc.gainMul1;
      s.Params().OutGain[14] = 0.0f;  // heard in one render only: must add exact zeros
      if (k == 1) s.Params().Routing[14] = 0x6F;  // 14 -> slot 6 of 15 (a slot nothing reads)
      s.Reset();
      for (int c = 0; c < 14; ++c) {
        s.NoteOn(c, 30 + 3 * c);
        s.SetVolume(c, c == 9 ? 0 : 40);  // a silent sine voice too
        s.SetFormant(c, 1 + c % 5);
      }
      s.SetFmFeedback(3, tc.feedback3);
      s.SetDelayLength(2, 3);
      s.SetDelay(2, 1);
      const int chunks[] = {700, 64, 1, 1000, 63, 300};
      for (int i = 0; i < 6; ++i) {
        std::vector<float> part = Render(s, chunks[i]);
        outs[k].insert(outs[k].end(), part.begin(), part.end());
      }
    }
    EXPECT_EQ(std::all_of(outs[0].begin(), outs[0].end(), [](float x) { return std::isfinite(x); }),
              tc.finite);
    EXPECT_GT(Peak(outs[0], 0, 0), tc.finite ? 0.01f : 0.0f);
    EXPECT_TRUE(SameFloats(outs[0].data(), outs[1].data(), outs[0].size()));
    for (int c = 0; c < kVoices; ++c) {
      const TVoice& a = synths[0].Voice(c);
      const TVoice& b = synths[1].Voice(c);
      const float fa[] = {a.phase, a.increment, a.gain, a.envLevel, a.lastOut, a.buf0, a.buf1,
                          a.buf2, a.buf3, a.bass.phase, a.bass.y1, a.bass.level};
      const float fb[] = {b.phase, b.increment, b.gain, b.envLevel, b.lastOut, b.buf0, b.buf1,
                          b.buf2, b.buf3, b.bass.phase, b.bass.y1, b.bass.level};
      EXPECT_TRUE(SameFloats(fa, fb, sizeof fa / sizeof fa[0])) << "voice " << c;
      EXPECT_EQ(a.envState, b.envState) << "voice " << c;
    }
    EXPECT_EQ(synths[0].NextNoise(), synths[1].NextNoise());
  }
}

}  // namespace
}  // namespace z0rba
