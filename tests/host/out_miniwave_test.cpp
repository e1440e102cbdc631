// The wave output module against a fake device: sizes, scaling, flush and the position chain.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "fake_wave_device.h"
#include "host/out_miniwave.h"

namespace {

using pp::host::MiniWaveOut;
using pp::test::FakeWaveDevice;

std::vector<uint8_t> Pattern(size_t n, uint32_t seed = 1) {
  std::vector<uint8_t> v(n);
  for (auto& b : v) {
    seed = seed * 1103515245u + 12345u;
    b = static_cast<uint8_t>(seed >> 16);
  }
  return v;
}

std::vector<int16_t> As16(const std::vector<uint8_t>& b, size_t count) {
  std::vector<int16_t> s(count);
  std::memcpy(s.data(), b.data(), count * 2);
  return s;
}

// Writes `frames` of a 16-bit block repeated until one device buffer is full, returns the
// first samples the device received.
std::vector<int16_t> Played16(MiniWaveOut& out, FakeWaveDevice& dev, const std::vector<int16_t>& head) {
  std::vector<uint8_t> bytes(out.BufferBytes());
  std::memcpy(bytes.data(), head.data(), head.size() * 2);
  out.Write(reinterpret_cast<char*>(bytes.data()), static_cast<int>(bytes.size()));
  return As16(dev.played, head.size());
}

TEST(OutMiniWave, OpenSizesFormatAndCanWrite) {
  struct Case { int rate, ch, bits, tag, block, bufferBytes; };
  const Case cases[] = {{44100, 2, 16, 1, 4, 8192}, {44100, 2, 32, 3, 8, 16384}, {22050, 1, 8, 1, 1, 2048},
                        {48000, 1, 32, 3, 4, 8192}};
  for (const Case& c : cases) {
    FakeWaveDevice dev;
    MiniWaveOut out(dev);
    EXPECT_EQ(out.IsPlaying(), 1) << "before Open";
    ASSERT_EQ(out.Open(c.rate, c.ch, c.bits, 2000, 500), 0);
    EXPECT_EQ(dev.format.formatTag, c.tag);
    EXPECT_EQ(dev.format.channels, c.ch);
    EXPECT_EQ(dev.format.samplesPerSec, static_cast<uint32_t>(c.rate));
    EXPECT_EQ(dev.format.blockAlign, c.block);
    EXPECT_EQ(dev.format.avgBytesPerSec, static_cast<uint32_t>(c.block * c.rate));
    EXPECT_EQ(out.BufferBytes(), c.bufferBytes);
    for (auto& h : dev.headers) {
      EXPECT_TRUE(h.done);
      EXPECT_EQ(h.length, static_cast<uint32_t>(c.bufferBytes));
    }
    EXPECT_EQ(out.IsPlaying(), 0) << "open, nothing queued";
    EXPECT_EQ(out.CanWrite(), c.bufferBytes);
    EXPECT_EQ(out.Pause(1), 0);
    EXPECT_EQ(out.CanWrite(), 0);
    out.Close();
    EXPECT_EQ(out.IsPlaying(), 1);
  }
}

// After the last block the plug-in polls IsPlaying and ends the song on 0: that answer waits
// until the device has played everything, the staged rest of a buffer included, and neither a
// pause nor a device that never returns its buffers leaves the plug-in waiting wrongly.
TEST(OutMiniWave, IsPlayingAnswersZeroOnceEverythingHasPlayed) {
  FakeWaveDevice dev;
  dev.autoComplete = false;
  MiniWaveOut out(dev);
  ASSERT_EQ(out.Open(44100, 2, 16, 0, 0), 0);
  std::vector<uint8_t> data = Pattern(2 * 8192 + 1000, 5);
  out.Write(reinterpret_cast<char*>(data.data()), static_cast<int>(data.size()));
  EXPECT_EQ(dev.writes, 1) << "one buffer handed over per Write";
  EXPECT_EQ(out.IsPlaying(), 1);
  EXPECT_EQ(dev.writes, 3) << "the staged buffer and the rest go to the device";
  EXPECT_EQ(dev.played, data);
  EXPECT_EQ(dev.headers[2].length, 1000u);
  for (int i = 0; i < 3; ++i) {
    EXPECT_EQ(out.IsPlaying(), 1) << i << " buffers played";
    dev.headers[i].done = true;
  }
  EXPECT_EQ(out.IsPlaying(), 0);
  EXPECT_EQ(dev.writes, 3);

  // Paused with audio queued: playing, however long the pause lasts.
  out.Write(reinterpret_cast<char*>(data.data()), 4000);
  out.Pause(1);
  dev.now += 60000;
  EXPECT_EQ(out.IsPlaying(), 1);
  out.Pause(0);
  EXPECT_EQ(out.IsPlaying(), 1);
  // A device that keeps the buffer: the queue's playing time (four buffers and the staging
  // area, 371 ms here) and a second more, then 0.
  dev.now += 1300;
  EXPECT_EQ(out.IsPlaying(), 1);
  dev.now += 100;
  EXPECT_EQ(out.IsPlaying(), 0);
  out.Close();
  EXPECT_EQ(out.IsPlaying(), 1) << "closed";
}

TEST(OutMiniWave, OpenFailures) {
  FakeWaveDevice dev;
  MiniWaveOut out(dev);
  dev.refuseOpen = true;
  EXPECT_EQ(out.Open(44100, 2, 16, 0, 0), -1);
  EXPECT_EQ(out.IsPlaying(), 1);
  dev.refuseOpen = false;
  ASSERT_EQ(out.Open(44100, 2, 16, 0, 0), 0);
  out.SetVolume(10);
  EXPECT_EQ(out.Open(22050, 1, 8, 0, 0), -1) << "already open";
  MiniWaveOut wide(dev);
  EXPECT_EQ(wide.Open(44100, 6, 24, 0, 0), -1) << "a buffer larger than the staging area";
  EXPECT_EQ(out.Format().samplesPerSec, 44100u);
  EXPECT_EQ(out.Volume(), 10) << "a failed Open changes nothing";
  out.Close();
  ASSERT_EQ(out.Open(22050, 1, 8, 0, 0), 0);
  EXPECT_EQ(out.Volume(), 255) << "every Open starts at full volume";
}

TEST(OutMiniWave, WriteCountsAndUnchangedBytes) {
  FakeWaveDevice dev;
  MiniWaveOut out(dev);
  ASSERT_EQ(out.Open(44100, 2, 16, 0, 0), 0);
  char dummy[4] = {};
  EXPECT_EQ(out.Write(dummy, 0), 1);
  EXPECT_EQ(out.Write(dummy, -4), 1);
  EXPECT_EQ(out.StagedBytes(), 0);
  std::vector<uint8_t> data = Pattern(3 * 8192);
  EXPECT_EQ(out.Write(reinterpret_cast<char*>(data.data()), static_cast<int>(data.size())), 0);
  // One pass stages all 24,576 bytes and hands one buffer over; the rest stays staged.
  EXPECT_EQ(out.StagedBytes(), 2 * 8192);
  EXPECT_EQ(dev.played, std::vector<uint8_t>(data.begin(), data.begin() + 8192))
      << "volume 255, pan 0 pass bytes unchanged";
  EXPECT_EQ(out.WrittenFrames(), 3 * 2048) << "frames taken, staged or not";
  EXPECT_EQ(out.GetWrittenTime(), 3 * 2048 * 1000 / 44100);
}

TEST(OutMiniWave, WriteHandsOverOneBufferPerPass) {
  FakeWaveDevice dev;
  MiniWaveOut out(dev);
  ASSERT_EQ(out.Open(44100, 2, 16, 0, 0), 0);
  std::vector<uint8_t> data = Pattern(40000);
  out.Write(reinterpret_cast<char*>(data.data()), 40000);
  // Pass 1 stages 32768 and hands one buffer over; pass 2 stages the last 7232 and hands one.
  EXPECT_EQ(dev.writes, 2);
  EXPECT_EQ(out.StagedBytes(), 40000 - 2 * 8192);
  EXPECT_EQ(dev.played, std::vector<uint8_t>(data.begin(), data.begin() + 16384));
}

TEST(OutMiniWave, VolumeAndPanClamps) {
  FakeWaveDevice dev;
  MiniWaveOut out(dev);
  const int volumes[][2] = {{-666, 255}, {256, 255}, {-1, 255}, {0, 0}, {128, 128}, {255, 255}};
  for (auto& v : volumes) {
    out.SetVolume(v[0]);
    EXPECT_EQ(out.Volume(), v[1]) << v[0];
  }
  const int pans[][2] = {{200, 128}, {-300, -128}, {5, 5}, {-128, -128}};
  for (auto& p : pans) {
    out.SetPan(p[0]);
    EXPECT_EQ(out.Pan(), p[1]) << p[0];
  }
}

TEST(OutMiniWave, StereoPanOneScalesEachSide) {
  FakeWaveDevice dev;
  MiniWaveOut out(dev);
  ASSERT_EQ(out.Open(44100, 2, 16, 0, 0), 0);
  out.SetVolume(255);
  out.SetPan(1);
  const std::vector<int16_t> in = {1000, 1000, -32768, 32767, 7, -7};
  std::vector<int16_t> got = Played16(out, dev, in);
  const int64_t gl = 127 * 255, gr = 129 * 255;
  for (size_t i = 0; i < in.size(); ++i) {
    int64_t want = in[i] * (i % 2 ? gr : gl) / 65536;
    EXPECT_EQ(got[i], want) << i;
  }
  EXPECT_EQ(got[0], 494);
  EXPECT_EQ(got[1], 501);
  EXPECT_EQ(got[5], -3) << "division truncates toward zero";
}

TEST(OutMiniWave, ScalingFormulas) {
  // 8-bit and 16-bit, mono and stereo, integer formulas.
  struct Case { int ch, bits, volume, pan; std::vector<int> in, want; };
  const Case cases[] = {
      {1, 8, 128, 0, {200, 0, 128, 255}, {164, 64, 128, 191}},
      {1, 8, 0, 0, {200, 0}, {128, 128}},
      {1, 16, 128, 0, {1000, -1001, 32767}, {500, -500, 16383}},
      {2, 8, 254, 0, {255, 0}, {191, 65}},            // centred pan: 128 x 254 / 65536 each
      {2, 8, 255, -128, {255, 255}, {254, 128}},     // all left
      {2, 16, 254, 0, {32767, -32768}, {16255, -16256}},
  };
  for (const Case& c : cases) {
    FakeWaveDevice dev;
    MiniWaveOut out(dev);
    ASSERT_EQ(out.Open(8000, c.ch, c.bits, 0, 0), 0);
    out.SetVolume(c.volume);
    out.SetPan(c.pan);
    const int bytes = c.bits / 8;
    std::vector<uint8_t> buf(out.BufferBytes());
    for (size_t i = 0; i < c.in.size(); ++i) {
      if (bytes == 1) buf[i] = static_cast<uint8_t>(c.in[i]);
      else { int16_t s = static_cast<int16_t>(c.in[i]); std::memcpy(&buf[2 * i], &s, 2); }
    }
    out.Write(reinterpret_cast<char*>(buf.data()), static_cast<int>(buf.size()));
    for (size_t i = 0; i < c.want.size(); ++i) {
      int got;
      if (bytes == 1) got = dev.played[i];
      else { int16_t s; std::memcpy(&s, &dev.played[2 * i], 2); got = s; }
      EXPECT_EQ(got, c.want[i]) << "ch " << c.ch << " bits " << c.bits << " vol " << c.volume << " #" << i;
    }
  }
}

TEST(OutMiniWave, FloatScalingUsesSinglePrecisionFactorsAndClamps) {
  for (int ch : {1, 2}) {
    FakeWaveDevice dev;
    MiniWaveOut out(dev);
    ASSERT_EQ(out.Open(44100, ch, 32, 0, 0), 0);
    out.SetVolume(254);
    std::vector<float> in(out.BufferBytes() / 4, 0.0f);
    in[0] = 0.5f;
    in[1] = 3.0f;
    in[2] = -3.0f;
    in[3] = -0.25f;
    out.Write(reinterpret_cast<char*>(in.data()), out.BufferBytes());
    std::vector<float> got(4);
    std::memcpy(got.data(), dev.played.data(), 16);
    const float factor = ch == 1 ? static_cast<float>(254 * 0.00390625)
                                 : static_cast<float>(128 * 254) * 0.000015258789f;
    EXPECT_FLOAT_EQ(got[0], 0.5f * factor);
    EXPECT_EQ(got[1], ch == 1 ? 1.0f : std::min(1.0f, 3.0f * factor));
    EXPECT_EQ(got[2], ch == 1 ? -1.0f : std::max(-1.0f, -3.0f * factor));
    EXPECT_FLOAT_EQ(got[3], -0.25f * factor);
  }
}

TEST(OutMiniWave, FlushRestartsCountersAndDropsStagedAudio) {
  FakeWaveDevice dev;
  MiniWaveOut out(dev);
  ASSERT_EQ(out.Open(44100, 2, 16, 0, 0), 0);
  std::vector<uint8_t> old = Pattern(4096, 7);
  out.Write(reinterpret_cast<char*>(old.data()), 4096);
  EXPECT_EQ(out.StagedBytes(), 4096);
  out.Pause(1);
  out.Flush(1000);
  EXPECT_EQ(out.FlushFrames(), 44100);
  EXPECT_EQ(out.WrittenFrames(), 44100);
  EXPECT_EQ(out.StagedBytes(), 0);
  // A seek carried out just after the user paused must not start the device again.
  EXPECT_TRUE(out.DevicePaused()) << "a flush keeps a pause";
  EXPECT_EQ(dev.pauses, 2) << "the device is paused again after its reset";
  EXPECT_EQ(dev.restarts, 0);
  EXPECT_EQ(dev.resets, 1);
  EXPECT_EQ(out.CanWrite(), 0);
  out.Pause(0);
  EXPECT_EQ(dev.restarts, 1);
  EXPECT_EQ(out.GetOutputTime(), 1000) << "clock unset: nothing played since the flush";
  std::vector<uint8_t> fresh = Pattern(8192, 9);
  out.Write(reinterpret_cast<char*>(fresh.data()), 8192);
  EXPECT_EQ(dev.played, fresh) << "audio staged before the flush never reaches the device";
  dev.now += 500;
  EXPECT_EQ(out.GetOutputTime(), 1500);
  EXPECT_EQ(out.GetWrittenTime(), 1000 + 2048 * 1000 / 44100);

  // Flush(-1) and Pause(2) change nothing.
  out.Write(reinterpret_cast<char*>(old.data()), 4096);
  out.Flush(-1);
  EXPECT_EQ(out.StagedBytes(), 4096);
  EXPECT_EQ(out.FlushFrames(), 44100);
  EXPECT_EQ(dev.resets, 1);
  EXPECT_EQ(out.Pause(2), 0);
  EXPECT_FALSE(out.DevicePaused());
  out.Pause(1);
  EXPECT_EQ(out.Pause(2), 1);
  EXPECT_TRUE(out.DevicePaused());
  EXPECT_EQ(dev.pauses, 3);
  EXPECT_EQ(out.Pause(0), 1);
  EXPECT_EQ(dev.restarts, 2);
}

TEST(OutMiniWave, OutputTimeTakesFirstPositionSourceTheDeviceAnswers) {
  struct Case { bool ms, bytes, smpte; pp::host::WavePosition pos; int want; };
  pp::host::WavePosition p{};
  p.ms = 250;
  p.bytes = 17640;  // 4410 frames
  p.hour = 0; p.min = 1; p.sec = 2; p.frame = 15; p.fps = 30;  // 62,500 ms
  pp::host::WavePosition noFps = p;
  noFps.fps = 0;
  const Case cases[] = {
      {true, true, true, p, 2000 + 250},
      {false, true, true, p, 2000 + 100},   // a millisecond request answered in bytes
      {false, false, true, p, 2000 + 62500},
      {false, false, true, noFps, 2000 + 300},  // SMPTE without a frame rate: the clock
      {false, false, false, p, 2000 + 300},
  };
  for (const Case& c : cases) {
    FakeWaveDevice dev;
    MiniWaveOut out(dev);
    EXPECT_EQ(out.GetOutputTime(), 0) << "no format opened";
    ASSERT_EQ(out.Open(44100, 2, 16, 0, 0), 0);
    out.Flush(2000);
    std::vector<uint8_t> data(8192);
    out.Write(reinterpret_cast<char*>(data.data()), 8192);  // starts the clock
    dev.now += 300;
    dev.answersMs = c.ms;
    dev.answersBytes = c.bytes;
    dev.answersSmpte = c.smpte;
    dev.position = c.pos;
    EXPECT_EQ(out.GetOutputTime(), c.want) << c.ms << c.bytes << c.smpte;
  }
}

TEST(OutMiniWave, CloseWaitsAtMostAbout100MsPerHeader) {
  FakeWaveDevice dev;
  MiniWaveOut out(dev);
  ASSERT_EQ(out.Open(44100, 2, 16, 0, 0), 0);
  dev.stillPlayingAnswers = 3;
  out.Close();
  EXPECT_EQ(dev.sleptMs, 30);
  EXPECT_EQ(dev.closes, 1);
  EXPECT_EQ(out.IsPlaying(), 1);

  ASSERT_EQ(out.Open(44100, 2, 16, 0, 0), 0);
  dev.sleptMs = 0;
  dev.stillPlayingAnswers = 1000;  // never released
  out.Close();
  EXPECT_EQ(dev.sleptMs, 4 * 100) << "gives up after 100 ms for each of the four headers";
  EXPECT_EQ(out.IsPlaying(), 1);
}

TEST(OutMiniWave, WriteWhilePausedStagesInsteadOfWaitingForTheDevice) {
  FakeWaveDevice dev;
  dev.autoComplete = false;  // headers come back only when the test says so
  MiniWaveOut out(dev);
  ASSERT_EQ(out.Open(44100, 2, 16, 0, 0), 0);
  std::vector<uint8_t> data = Pattern(5 * 8192, 3);
  for (int i = 0; i < 4; ++i) out.Write(reinterpret_cast<char*>(data.data() + i * 8192), 8192);
  EXPECT_EQ(dev.writes, 4) << "all four headers with the device";
  out.Pause(1);
  // Returns (a hang here is the fault): the bytes wait in the staging area.
  EXPECT_EQ(out.Write(reinterpret_cast<char*>(data.data() + 4 * 8192), 8192), 0);
  EXPECT_EQ(out.StagedBytes(), 8192);
  EXPECT_EQ(dev.writes, 4);
  out.Pause(0);
  dev.headers[0].done = true;  // the device plays on and gives the first header back
  std::vector<uint8_t> more = Pattern(2304, 4);
  out.Write(reinterpret_cast<char*>(more.data()), 2304);
  EXPECT_EQ(dev.writes, 5);
  EXPECT_EQ(dev.played, data) << "the deferred buffer goes out next, in order";
  EXPECT_EQ(out.StagedBytes(), 2304);
}

// With all four headers queued (the normal state of playback) Write sleeps until the device
// gives one back instead of asking it again and again.
TEST(OutMiniWave, WriteSleepsWhileEveryHeaderIsQueued) {
  FakeWaveDevice dev;
  dev.autoComplete = false;
  dev.completeOnWait = true;
  MiniWaveOut out(dev);
  ASSERT_EQ(out.Open(44100, 2, 16, 0, 0), 0);
  std::vector<uint8_t> data = Pattern(6 * 8192, 11);
  for (int i = 0; i < 4; ++i) out.Write(reinterpret_cast<char*>(data.data() + i * 8192), 8192);
  ASSERT_EQ(dev.writes, 4);
  EXPECT_EQ(dev.waits, 0) << "free headers take buffers without waiting";
  const int checks = dev.doneChecks;
  out.Write(reinterpret_cast<char*>(data.data() + 4 * 8192), 8192);
  EXPECT_EQ(dev.waits, 1) << "one sleep, ended by the header the device finished";
  EXPECT_LE(dev.doneChecks - checks, 2 * 4) << "the headers are looked at before and after it";
  EXPECT_EQ(dev.writes, 5);
  EXPECT_EQ(dev.played, std::vector<uint8_t>(data.begin(), data.begin() + 5 * 8192));
}

// CanWrite answers what a Write takes without waiting: a plug-in that writes no more than it
// says never blocks, and one that waits for room keeps the device fed through CanWrite alone.
TEST(OutMiniWave, CanWriteIsWhatWriteTakesWithoutWaiting) {
  FakeWaveDevice dev;
  dev.autoComplete = false;
  dev.completeOnWait = true;
  MiniWaveOut out(dev);
  ASSERT_EQ(out.Open(44100, 2, 16, 0, 0), 0);
  EXPECT_EQ(out.CanWrite(), 8192) << "at most one buffer";
  std::vector<uint8_t> sent;
  uint32_t seed = 3;
  int refusals = 0;
  for (int step = 0; step < 400; ++step) {
    if (step % 5 == 0 && !dev.queue.empty()) {  // the device plays the oldest header
      dev.headers[dev.queue.front()].done = true;
      dev.queue.erase(dev.queue.begin());
    }
    const int room = out.CanWrite();
    ASSERT_EQ(room % 4, 0) << "whole frames";
    if (room < 2304) {
      ++refusals;
      continue;
    }
    std::vector<uint8_t> block = Pattern(2304, ++seed);
    out.Write(reinterpret_cast<char*>(block.data()), 2304);
    sent.insert(sent.end(), block.begin(), block.end());
    ASSERT_EQ(dev.waits, 0) << "a Write within CanWrite waited, step " << step;
  }
  EXPECT_GT(refusals, 100) << "the device, not the writer, sets the pace";
  EXPECT_LE(dev.unprepares, dev.writes) << "each returned header is unprepared once, not at every check";
  EXPECT_GT(dev.writes, 60);
  ASSERT_LE(dev.played.size(), sent.size());
  EXPECT_TRUE(std::equal(dev.played.begin(), dev.played.end(), sent.begin())) << "in order";

  // Every header queued, a buffer staged (written while paused): nothing can be taken until a
  // header returns, and then CanWrite itself hands the staged buffer over.
  while (out.CanWrite() > 0) out.Write(reinterpret_cast<char*>(sent.data()), out.CanWrite());
  EXPECT_EQ(out.StagedBytes(), 8192 - 4) << "no free header: room up to a buffer less a frame";
  out.Pause(1);
  out.Write(reinterpret_cast<char*>(sent.data()), 2304);
  out.Pause(0);
  EXPECT_EQ(out.CanWrite(), 0);
  const int writes = dev.writes;
  dev.headers[dev.queue.front()].done = true;
  dev.queue.erase(dev.queue.begin());
  EXPECT_GT(out.CanWrite(), 0);
  EXPECT_EQ(dev.writes, writes + 1);
  out.Pause(1);
  EXPECT_EQ(out.CanWrite(), 0) << "paused";
}

TEST(OutMiniWave, WriteWithoutDeviceDropsInsteadOfWaiting) {
  FakeWaveDevice dev;
  MiniWaveOut out(dev);
  std::vector<uint8_t> data(20000);
  EXPECT_EQ(out.Write(reinterpret_cast<char*>(data.data()), 20000), 0);
  EXPECT_TRUE(dev.played.empty());
}

}  // namespace

namespace {

TEST(OutMiniWave, RecordForwardsToTheModule) {
  FakeWaveDevice dev;
  MiniWaveOut out(dev);
  Out_Module* rec = pp::host::BindMiniWaveRecord(&out);
  EXPECT_EQ(rec->version, 1);
  EXPECT_EQ(std::string(rec->description).rfind("Out Mini WaveOut", 0), 0u);
  EXPECT_EQ(rec->id, 0);
  EXPECT_EQ(rec->IsPlaying(), 1);
  ASSERT_EQ(rec->Open(44100, 2, 16, -1, -1), 0);
  EXPECT_EQ(rec->CanWrite(), 8192);
  rec->SetVolume(-666);
  rec->SetPan(200);
  EXPECT_EQ(out.Volume(), 255);
  EXPECT_EQ(out.Pan(), 128);
  rec->Flush(1000);
  EXPECT_EQ(rec->GetWrittenTime(), 1000);
  EXPECT_EQ(rec->GetOutputTime(), 1000);
  rec->Quit();  // closes the open device, then resets
  EXPECT_EQ(dev.closes, 1);
  EXPECT_EQ(rec->IsPlaying(), 1);
  EXPECT_EQ(out.Pan(), 0);
  EXPECT_EQ(rec->GetOutputTime(), 0);
}

}  // namespace
