// A wave device for native tests: records what the output module hands over and plays a
// header back when the test says so.
#pragma once

#include <cstring>
#include <vector>

#include "host/out_miniwave.h"

namespace pp::test {

class FakeWaveDevice : public pp::host::WaveDevice {
 public:
  bool refuseOpen = false;
  bool autoComplete = true;  // a written header comes back done at once
  bool opened = false;
  pp::host::WaveFormat format{};
  std::vector<uint8_t> played;  // bytes of every header written, in order
  int writes = 0, resets = 0, pauses = 0, restarts = 0, closes = 0;
  int stillPlayingAnswers = 0;   // Unprepare answers StillPlaying this many times
  uint64_t now = 1000;
  int sleptMs = 0;
  // WaitForDone: counts the waits, lets the time pass and, when set, plays the oldest header
  // still with the device (as a device would while the writer sleeps).
  int waits = 0;
  bool completeOnWait = false;
  int doneChecks = 0;  // HeaderDone calls, to see polling
  std::vector<int> queue;  // headers written and not yet done, oldest first
  // Position answers: which formats the device supports, and their values.
  bool answersMs = false, answersBytes = false, answersSmpte = false;
  pp::host::WavePosition position{};

  struct Header { char* data = nullptr; uint32_t length = 0; bool done = false; };
  Header headers[pp::host::kWaveHeaderCount];

  bool Open(const pp::host::WaveFormat& f) override {
    format = f;
    if (refuseOpen) return false;
    opened = true;
    return true;
  }
  void Close() override { opened = false; ++closes; }
  void SetupHeader(int i, char* data, uint32_t length) override { headers[i] = {data, length, true}; }
  bool HeaderDone(int i) override {
    ++doneChecks;
    return headers[i].done;
  }
  void SetHeaderDone(int i, bool d) override { headers[i].done = d; }
  void SetHeaderLength(int i, uint32_t l) override { headers[i].length = l; }
  pp::host::WaveResult Prepare(int) override { return pp::host::WaveResult::Ok; }
  int unprepares = 0;
  pp::host::WaveResult Unprepare(int) override {
    ++unprepares;
    if (stillPlayingAnswers > 0) {
      --stillPlayingAnswers;
      return pp::host::WaveResult::StillPlaying;
    }
    return pp::host::WaveResult::Ok;
  }
  pp::host::WaveResult WriteHeader(int i) override {
    ++writes;
    played.insert(played.end(), headers[i].data, headers[i].data + headers[i].length);
    if (autoComplete) headers[i].done = true;
    else queue.push_back(i);
    return pp::host::WaveResult::Ok;
  }
  void Reset() override {
    ++resets;
    for (Header& h : headers) h.done = true;
  }
  void Pause() override { ++pauses; }
  void Restart() override { ++restarts; }
  bool Position(pp::host::WavePositionFormat requested, pp::host::WavePosition& pos) override {
    using F = pp::host::WavePositionFormat;
    if ((requested == F::Milliseconds && answersMs) || (requested == F::Bytes && answersBytes) ||
        (requested == F::Smpte && answersSmpte)) {
      pos = position;
      pos.format = requested;
      return true;
    }
    // Like Wine: a request the device cannot answer is answered in bytes when it can.
    if (answersBytes) {
      pos = position;
      pos.format = F::Bytes;
      return true;
    }
    return false;
  }
  uint64_t TickMs() override { return now; }
  void Sleep(int ms) override {
    sleptMs += ms;
    now += ms;
  }
  void WaitForDone(int ms) override {
    ++waits;
    now += ms;
    if (!completeOnWait) return;
    while (!queue.empty() && headers[queue.front()].done) queue.erase(queue.begin());
    if (!queue.empty()) {
      headers[queue.front()].done = true;
      queue.erase(queue.begin());
    }
  }
};

}  // namespace pp::test
