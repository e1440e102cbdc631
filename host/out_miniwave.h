// The player's wave output module: the Out_Module record handed to every input plug-in.
//
// Four device buffers of 2048 frames, a 32 KiB staging area in front of them, software volume
// and pan, and the played time taken from the device's position (ms, bytes, SMPTE) or, when
// the device answers none of them, from a millisecond clock. The logic is portable and talks
// to the sound device through WaveDevice; out_miniwave_win32.cpp implements the device with
// waveOut on device 0 and provides the one record of the process (OutMiniWaveModule).
//
// Threads: Open and Close run on the UI thread (inside the plug-in's Play and Stop); Write,
// CanWrite, IsPlaying and Flush on the plug-in's decode thread; GetOutputTime, SetVolume,
// SetPan and Pause on the UI thread while the decode thread writes. The words the two threads
// share are relaxed atomics; the device's pause state and the headers are changed under one
// lock, so a pause from the UI thread can never interleave with a hand-over or a flush on the
// decode thread (a flush once restarted a device the user had just paused). Nothing waits for
// the device while holding it.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "common/winamp.h"

namespace pp::host {

constexpr int kWaveHeaderCount = 4;
constexpr int kFramesPerBuffer = 2048;
constexpr int kStagingBytes = 32768;
constexpr int kCloseGiveUpMs = 100;   // per header, while the device still plays it
constexpr int kCloseRetrySleepMs = 10;
constexpr int kDrainMarginMs = 1000;  // beyond the queue's playing time, see IsPlaying
// Longest single wait for the device to give a header back; the device wakes the waiter as
// soon as it finishes one, this only bounds a device that never signals.
constexpr int kHeaderWaitMs = 20;

// The format record handed to the device (WAVEFORMATEX without the extra bytes).
struct WaveFormat {
  uint16_t formatTag = 0;       // 1 = PCM, 3 = IEEE float (32 bits per sample)
  uint16_t channels = 0;
  uint32_t samplesPerSec = 0;
  uint32_t avgBytesPerSec = 0;  // blockAlign x samplesPerSec
  uint16_t blockAlign = 0;      // channels x bits / 8
  uint16_t bitsPerSample = 0;
};

// Position formats in the order GetOutputTime tries them.
enum class WavePositionFormat { Milliseconds, Bytes, Smpte };

struct WavePosition {
  WavePositionFormat format = WavePositionFormat::Milliseconds;  // what the device answered
  uint32_t ms = 0;
  uint32_t bytes = 0;
  uint8_t hour = 0, min = 0, sec = 0, frame = 0, fps = 0;
};

enum class WaveResult { Ok, StillPlaying, Error };

// The sound device as the output module needs it. Header i (0..3) is the device's header
// record for the module's block i; the device keeps the done mark the hardware sets.
class WaveDevice {
 public:
  virtual ~WaveDevice() = default;
  // Opens device 0 with the format; false when the device refuses it.
  virtual bool Open(const WaveFormat& format) = 0;
  virtual void Close() = 0;
  // Header i now describes `data` (`length` bytes); done mark set, all else cleared.
  virtual void SetupHeader(int i, char* data, uint32_t length) = 0;
  virtual bool HeaderDone(int i) = 0;
  virtual void SetHeaderDone(int i, bool done) = 0;
  virtual void SetHeaderLength(int i, uint32_t length) = 0;
  virtual WaveResult Prepare(int i) = 0;
  virtual WaveResult Unprepare(int i) = 0;
  virtual WaveResult WriteHeader(int i) = 0;
  virtual void Reset() = 0;    // every queued header comes back done; position restarts at 0
  virtual void Pause() = 0;
  virtual void Restart() = 0;
  // Asks for the position in `requested`; false when the call fails. The device may answer
  // in another format (pos.format tells which).
  virtual bool Position(WavePositionFormat requested, WavePosition& pos) = 0;
  virtual uint64_t TickMs() = 0;  // millisecond clock
  virtual void Sleep(int ms) = 0;
  // Blocks until the device finishes a header or `ms` have passed, whichever comes first.
  virtual void WaitForDone(int ms) = 0;
};

// The module's state and its twenty operations; one instance per process in the player.
class MiniWaveOut {
 public:
  explicit MiniWaveOut(WaveDevice& device);
  ~MiniWaveOut();

  void ResetOutput();
  void Init() { ResetOutput(); }
  void Quit();
  // 0 on success, -1 when already open or the device refuses the format. The two
  // millisecond arguments are ignored.
  int Open(int sampleRate, int channels, int bitsPerSample, int bufferLenMs, int preBufferMs);
  // Stops the device, releases the headers (waiting up to 100 ms each while the device still
  // plays one) and resets the state.
  void Close();
  // Takes all `count` bytes (whole frames), handing at most one device buffer over per
  // pass; when all four are with the device it sleeps until the device gives one back (no
  // polling loop). 1 when count <= 0, else 0. While paused, bytes that fit the staging area
  // are taken without waiting for the device.
  int Write(const char* buffer, int count);
  // Bytes a Write takes right now without waiting for the device, at most BufferBytes; 0 while
  // paused. Full staged buffers go to headers the device has given back first, so a plug-in
  // that waits for room keeps the device fed.
  int CanWrite();
  // 1 while audio written to the open device is still staged or playing (the staged rest of a
  // buffer is handed over here), 0 once it has all played, and 1 while closed. The plug-ins
  // poll it after their last block and end the song on 0, so a song is heard to its end.
  int IsPlaying();
  int Pause(int pause);                // previous state; values other than 0/1 change nothing
  // UI thread, right before the player stops the plug-in: a Write that waits for the device
  // (a plug-in that wrote more than CanWrite allowed and was paused meanwhile) gives up and
  // drops what it could not stage, so the plug-in's Stop, which waits for its decode thread,
  // cannot wait for ever. Open and Close end it.
  void StopWaiting() { stopWaiting_.store(true, std::memory_order_relaxed); }
  void SetVolume(int volume);          // outside 0..255 becomes 255
  void SetPan(int pan);                // clamped to -128..128
  void Flush(int ms);                  // ms < 0 does nothing
  int GetOutputTime();                 // played time in ms
  int GetWrittenTime() const;          // WrittenFrames in ms

  // Inspection (tests, benchmarks).
  const WaveFormat& Format() const { return format_; }
  int BufferBytes() const { return bufferBytes_; }
  int StagedBytes() const { return stagedBytes_; }
  int Volume() const { return volume_.load(std::memory_order_relaxed); }
  int Pan() const { return pan_.load(std::memory_order_relaxed); }
  int32_t FlushFrames() const { return flushFrames_.load(std::memory_order_relaxed); }
  int32_t WrittenFrames() const { return writtenFrames_.load(std::memory_order_relaxed); }
  bool DeviceOpen() const { return deviceOpen_.load(std::memory_order_relaxed); }
  bool DevicePaused() const { return devicePaused_.load(std::memory_order_relaxed); }

 private:
  void Scale(uint8_t* bytes, int n) const;
  // Hands the first staged buffer to the device; false when it was deferred (`mayDefer`:
  // the caller's bytes are all staged) because the device is paused.
  bool HandOverOneBuffer(bool mayDefer);
  // Under deviceLock_:
  bool HeaderFree(int i);            // done, and unprepared (once) if it was prepared
  int FreeHeader();                  // a header the device has finished with, or -1
  int FreeHeaderCount();             // how many headers are free
  void Submit(int header, int bytes);  // the first `bytes` staged bytes to the device
  int64_t drainSince_ = -1;  // decode thread: when IsPlaying first found audio still queued
  int64_t PlayedFrames();

  WaveDevice& device_;
  std::mutex deviceLock_;  // device calls, headers and the pause flag's changes
  std::atomic<bool> deviceOpen_{false};
  std::atomic<bool> devicePaused_{false};
  WaveFormat format_{};
  int bufferBytes_ = 0;
  char* blocks_[kWaveHeaderCount] = {};
  bool prepared_[kWaveHeaderCount] = {};  // prepared by Submit, not yet unprepared
  std::vector<char*> abandoned_;  // blocks the device never released on Close
  uint8_t staging_[kStagingBytes];
  int stagedBytes_ = 0;
  std::atomic<int32_t> volume_{255};
  std::atomic<int32_t> pan_{0};
  std::atomic<int32_t> flushFrames_{0};
  std::atomic<int32_t> writtenFrames_{0};
  int partialBytes_ = 0;  // bytes of a frame not yet counted in writtenFrames_
  std::atomic<int64_t> clockStart_{-1};
  std::atomic<bool> stopWaiting_{false};
};

// The record of the process, its functions forwarding to `out`. Portable so that any
// WaveDevice can stand behind it; the player uses OutMiniWaveModule().
Out_Module* BindMiniWaveRecord(MiniWaveOut* out);

// Description text of the record.
extern const char kMiniWaveDescription[];

}  // namespace pp::host

// The player's output module on waveOut device 0 (win32 build, out_miniwave_win32.cpp).
// Created empty at first use; the same record for the whole run.
Out_Module* OutMiniWaveModule();
// StopWaiting on that module.
void OutMiniWaveStopWaiting();
