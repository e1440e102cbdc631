// The output module under the player's real threading: the UI thread hammers pause, resume,
// seek and stop while a decode thread writes as the plug-in shells do. A device that keeps
// playing behind a pause, or a stop that never returns, fails the test.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <future>
#include <mutex>
#include <random>
#include <thread>
#include <vector>

#include "host/out_miniwave.h"

namespace {

using pp::host::MiniWaveOut;
using pp::host::WaveResult;
using Clock = std::chrono::steady_clock;

// A device with a playing thread of its own: it finishes the oldest queued header every
// 200 microseconds unless paused, and wakes writers waiting for one.
class ThreadedDevice : public pp::host::WaveDevice {
 public:
  ThreadedDevice() : player_([this] { Play(); }) {}
  ~ThreadedDevice() override {
    quit_ = true;
    player_.join();
  }
  bool Paused() {
    std::lock_guard<std::mutex> l(m_);
    return paused_;
  }
  bool IsOpen() {
    std::lock_guard<std::mutex> l(m_);
    return open_;
  }
  long Played() { return played_.load(); }

  bool Open(const pp::host::WaveFormat&) override {
    std::lock_guard<std::mutex> l(m_);
    open_ = true;
    paused_ = false;
    return true;
  }
  void Close() override {
    std::lock_guard<std::mutex> l(m_);
    open_ = false;
  }
  void SetupHeader(int i, char*, uint32_t) override {
    std::lock_guard<std::mutex> l(m_);
    done_[i] = true;
  }
  bool HeaderDone(int i) override {
    std::lock_guard<std::mutex> l(m_);
    return done_[i];
  }
  void SetHeaderDone(int i, bool d) override {
    std::lock_guard<std::mutex> l(m_);
    done_[i] = d;
  }
  void SetHeaderLength(int, uint32_t) override {}
  WaveResult Prepare(int) override { return WaveResult::Ok; }
  WaveResult Unprepare(int i) override {
    std::lock_guard<std::mutex> l(m_);
    for (int q : queue_)
      if (q == i) return WaveResult::StillPlaying;
    return WaveResult::Ok;
  }
  WaveResult WriteHeader(int i) override {
    std::lock_guard<std::mutex> l(m_);
    if (!open_) return WaveResult::Error;
    queue_.push_back(i);
    return WaveResult::Ok;
  }
  void Reset() override {  // the queue comes back done; a pause stays a pause
    std::lock_guard<std::mutex> l(m_);
    for (int q : queue_) done_[q] = true;
    queue_.clear();
    cv_.notify_all();
  }
  void Pause() override {
    std::lock_guard<std::mutex> l(m_);
    paused_ = true;
  }
  void Restart() override {
    std::lock_guard<std::mutex> l(m_);
    paused_ = false;
  }
  bool Position(pp::host::WavePositionFormat, pp::host::WavePosition&) override { return false; }
  uint64_t TickMs() override {
    return static_cast<uint64_t>(
        std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now().time_since_epoch()).count());
  }
  void Sleep(int ms) override { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }
  void WaitForDone(int ms) override {
    std::unique_lock<std::mutex> l(m_);
    cv_.wait_for(l, std::chrono::milliseconds(ms));
  }

 private:
  void Play() {
    while (!quit_) {
      {
        std::lock_guard<std::mutex> l(m_);
        if (open_ && !paused_ && !queue_.empty()) {
          done_[queue_.front()] = true;
          queue_.pop_front();
          ++played_;
          cv_.notify_all();
        }
      }
      std::this_thread::sleep_for(std::chrono::microseconds(200));
    }
  }

  std::mutex m_;
  std::condition_variable cv_;
  bool done_[pp::host::kWaveHeaderCount] = {};
  std::deque<int> queue_;
  bool paused_ = false, open_ = false;
  std::atomic<bool> quit_{false};
  std::atomic<long> played_{0};
  std::thread player_;
};

// A plug-in as the shells are written: seek carried out at the top of the loop (Flush),
// CanWrite checked, the host's SAAddPCMData taking the UI's pending seek, then Write. Every
// ninth block it also writes 48 more without asking, more than the staging area holds,
// as careless plug-ins do: paused meanwhile, that Write waits for the device.
class Shell {
 public:
  Shell(MiniWaveOut& out, std::atomic<int32_t>& pendingSeek) : out_(out), pendingSeek_(pendingSeek) {}
  void Play() {
    ASSERT_EQ(out_.Open(44100, 2, 16, -1, -1), 0);
    kill_ = false;
    paused_ = false;
    thread_ = std::thread([this] { Loop(); });
  }
  void Pause() {
    paused_ = true;
    out_.Pause(1);
  }
  void UnPause() {
    paused_ = false;
    out_.Pause(0);
  }
  bool Paused() const { return paused_; }
  // The player's StopPlayback: the output's waits released, then the plug-in's Stop.
  void Stop() {
    out_.StopWaiting();
    kill_ = true;
    thread_.join();
    out_.Close();
  }
  long blocks = 0, seeks = 0;

 private:
  void Loop() {
    std::vector<char> block(2304, 7);
    while (!kill_) {
      const int32_t seek = seek_.exchange(-1);
      if (seek != -1) {
        out_.Flush(seek);
        ++seeks;
      }
      if (out_.CanWrite() < 2304) {
        std::this_thread::sleep_for(std::chrono::microseconds(100));
        continue;
      }
      const int32_t pending = pendingSeek_.exchange(-1);
      if (pending != -1) seek_ = pending;
      out_.Write(block.data(), 2304);
      if (++blocks % 9 == 0) {
        std::vector<char> more(48 * 2304, 9);
        out_.Write(more.data(), 48 * 2304);
      }
    }
  }
  MiniWaveOut& out_;
  std::atomic<int32_t>& pendingSeek_;
  std::atomic<int32_t> seek_{-1};
  std::atomic<bool> kill_{false}, paused_{false};
  std::thread thread_;
};

TEST(OutMiniWaveStress, PauseSeekAndStopFromTheUiWhileTheDecodeThreadWrites) {
  ThreadedDevice device;
  MiniWaveOut out(device);
  std::atomic<int32_t> pendingSeek{-1};
  Shell shell(out, pendingSeek);
  int pauses = 0, stops = 0, mismatches = 0;
  long played = 0;
  auto run = std::async(std::launch::async, [&] {
    std::mt19937 rng(17);
    shell.Play();
    for (int i = 0; i < 4000; ++i) {
      switch (rng() % 8) {
        case 0: case 1: case 2:  // pause or resume
          if (shell.Paused()) shell.UnPause(); else shell.Pause();
          ++pauses;
          break;
        case 3: case 4: case 5:  // the position bar: a seek for the decode thread
          pendingSeek = static_cast<int32_t>(rng() % 60000);
          break;
        case 6:  // stop, often while paused with a careless write waiting, and play again
          shell.Stop();
          ++stops;
          shell.Play();
          break;
        default:
          break;
      }
      std::this_thread::sleep_for(std::chrono::microseconds(rng() % 400));
      // Whatever the decode thread did meanwhile, the device pauses exactly when the plug-in
      // and the panel say so.
      if (device.IsOpen() && device.Paused() != shell.Paused()) ++mismatches;
    }
    shell.UnPause();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    played = device.Played();
    shell.Stop();
  });
  if (run.wait_for(std::chrono::seconds(120)) != std::future_status::ready) {
    std::fprintf(stderr, "the UI thread hangs (a stop or a pause never returned)\n");
    std::fflush(stderr);
    std::_Exit(1);  // the hung threads cannot be joined
  }
  run.get();
  EXPECT_EQ(mismatches, 0) << "the device played while the plug-in was paused, or the reverse";
  EXPECT_GT(pauses, 1000);
  EXPECT_GT(stops, 300);
  EXPECT_GT(shell.blocks, 1000) << "audio flowed";
  EXPECT_GT(shell.seeks, 100);
  EXPECT_GT(played, 0);
}

}  // namespace
