// Portable logic of the wave output module; the device sits behind WaveDevice.
#include "host/out_miniwave.h"

#include <algorithm>
#include <cstring>

namespace pp::host {

const char kMiniWaveDescription[] = "Out Mini WaveOut (tonvalo pack player)";

namespace {

template <typename T>
T Clamp(T v, T lo, T hi) { return v < lo ? lo : (v > hi ? hi : v); }

int16_t Load16(const uint8_t* p) { int16_t v; std::memcpy(&v, p, 2); return v; }
void Store16(uint8_t* p, int16_t v) { std::memcpy(p, &v, 2); }
float LoadF(const uint8_t* p) { float v; std::memcpy(&v, p, 4); return v; }
void StoreF(uint8_t* p, float v) { std::memcpy(p, &v, 4); }

float ClampUnit(float v) {
  if (v > 1.0f) return 1.0f;
  if (v < -1.0f) return -1.0f;
  return v;  // NaN passes as it came
}

}  // namespace

MiniWaveOut::MiniWaveOut(WaveDevice& device) : device_(device) { ResetOutput(); }

MiniWaveOut::~MiniWaveOut() {
  if (deviceOpen_) Close();
  for (char*& b : blocks_) { delete[] b; b = nullptr; }
  for (char* b : abandoned_) delete[] b;
}

void MiniWaveOut::ResetOutput() {
  deviceOpen_ = false;
  devicePaused_ = false;
  format_ = WaveFormat{};
  bufferBytes_ = 0;
  flushFrames_ = 0;
  writtenFrames_ = 0;
  partialBytes_ = 0;
  volume_ = 255;
  pan_ = 0;
  clockStart_ = -1;
  std::memset(staging_, 0, sizeof staging_);
  stagedBytes_ = 0;
  drainSince_ = -1;
  stopWaiting_ = false;
  for (bool& p : prepared_) p = false;
}

void MiniWaveOut::Quit() {
  if (deviceOpen_) Close();
  ResetOutput();
}

int MiniWaveOut::Open(int sampleRate, int channels, int bitsPerSample, int, int) {
  if (deviceOpen_) return -1;
  ResetOutput();
  // A format without whole bytes per frame or without a rate cannot be staged in frames;
  // the device would refuse it anyway.
  // A device buffer larger than the staging area could never fill, and Write would wait for it
  // for ever: more than 16 bytes a frame is refused.
  if (sampleRate <= 0 || channels <= 0 || channels > 0xFFFF || bitsPerSample <= 0 ||
      bitsPerSample % 8 != 0 || channels * (bitsPerSample / 8) * kFramesPerBuffer > kStagingBytes)
    return -1;
  format_.formatTag = bitsPerSample == 32 ? 3 : 1;
  format_.channels = static_cast<uint16_t>(channels);
  format_.samplesPerSec = static_cast<uint32_t>(sampleRate);
  format_.blockAlign = static_cast<uint16_t>(channels * bitsPerSample / 8);
  format_.avgBytesPerSec = format_.blockAlign * format_.samplesPerSec;
  format_.bitsPerSample = static_cast<uint16_t>(bitsPerSample);
  bufferBytes_ = format_.blockAlign * kFramesPerBuffer;
  for (int i = 0; i < kWaveHeaderCount; ++i) {
    delete[] blocks_[i];
    blocks_[i] = new char[bufferBytes_]();
    device_.SetupHeader(i, blocks_[i], static_cast<uint32_t>(bufferBytes_));
  }
  if (!device_.Open(format_)) {
    for (char*& b : blocks_) { delete[] b; b = nullptr; }
    bufferBytes_ = 0;
    return -1;
  }
  deviceOpen_ = true;
  return 0;
}

void MiniWaveOut::Close() {
  if (!deviceOpen_) return;
  std::lock_guard<std::mutex> lock(deviceLock_);
  device_.Reset();
  for (int i = 0; i < kWaveHeaderCount; ++i) {
    uint64_t first = device_.TickMs();
    bool released = true;
    while (device_.Unprepare(i) == WaveResult::StillPlaying) {
      if (device_.TickMs() - first >= static_cast<uint64_t>(kCloseGiveUpMs)) {
        released = false;
        break;
      }
      device_.Sleep(kCloseRetrySleepMs);
    }
    // A block the device still claims after the grace time is not freed under its feet: it
    // is parked until the module itself goes away at program end.
    if (released)
      delete[] blocks_[i];
    else
      abandoned_.push_back(blocks_[i]);
    blocks_[i] = nullptr;
  }
  device_.Close();
  ResetOutput();
}

void MiniWaveOut::Scale(uint8_t* p, int n) const {
  const int volume = volume_.load(std::memory_order_relaxed);
  const int pan = pan_.load(std::memory_order_relaxed);
  if (volume == 255 && pan == 0) return;
  const int channels = format_.channels;
  const int bits = format_.bitsPerSample;
  if ((channels != 1 && channels != 2) || (bits != 8 && bits != 16 && bits != 32)) return;
  const int sampleBytes = bits / 8;
  if (channels == 1) {
    const int v = Clamp(volume, 0, 256);
    const int count = n / sampleBytes;
    if (bits == 8) {
      for (int i = 0; i < count; ++i)
        p[i] = static_cast<uint8_t>(Clamp(((p[i] - 128) * v) / 256 + 128, 0, 255));
    } else if (bits == 16) {
      for (int i = 0; i < count; ++i)
        Store16(p + 2 * i, static_cast<int16_t>(Clamp((Load16(p + 2 * i) * v) / 256, -32768, 32767)));
    } else {
      const float factor = static_cast<float>(v * 0.00390625);
      for (int i = 0; i < count; ++i) StoreF(p + 4 * i, ClampUnit(LoadF(p + 4 * i) * factor));
    }
    return;
  }
  const int64_t gl = Clamp<int64_t>(static_cast<int64_t>(Clamp(128 - pan, 0, 256)) * volume, 0, 65536);
  const int64_t gr = Clamp<int64_t>(static_cast<int64_t>(Clamp(128 + pan, 0, 256)) * volume, 0, 65536);
  const int frames = n / (2 * sampleBytes);
  const int64_t gains[2] = {gl, gr};
  if (bits == 8) {
    for (int i = 0; i < 2 * frames; ++i)
      p[i] = static_cast<uint8_t>(Clamp<int64_t>(((p[i] - 128) * gains[i & 1]) / 65536 + 128, 0, 255));
  } else if (bits == 16) {
    for (int i = 0; i < 2 * frames; ++i)
      Store16(p + 2 * i, static_cast<int16_t>(
                             Clamp<int64_t>((Load16(p + 2 * i) * gains[i & 1]) / 65536, -32768, 32767)));
  } else {
    const float factors[2] = {static_cast<float>(gl) * 0.000015258789f,
                              static_cast<float>(gr) * 0.000015258789f};
    for (int i = 0; i < 2 * frames; ++i)
      StoreF(p + 4 * i, ClampUnit(LoadF(p + 4 * i) * factors[i & 1]));
  }
}

// A header the device marked done is unprepared once (under Wine every unprepare is a call
// into the sound system's own thread); after that it is free until it is submitted again.
bool MiniWaveOut::HeaderFree(int i) {
  if (!device_.HeaderDone(i)) return false;
  if (!prepared_[i]) return true;
  if (device_.Unprepare(i) == WaveResult::StillPlaying) return false;
  prepared_[i] = false;
  return true;
}

int MiniWaveOut::FreeHeader() {
  for (int i = 0; i < kWaveHeaderCount; ++i)
    if (HeaderFree(i)) return i;
  return -1;
}

int MiniWaveOut::FreeHeaderCount() {
  int free = 0;
  for (int i = 0; i < kWaveHeaderCount; ++i) free += HeaderFree(i) ? 1 : 0;
  return free;
}

void MiniWaveOut::Submit(int header, int bytes) {
  if (clockStart_.load(std::memory_order_relaxed) < 0)
    clockStart_.store(static_cast<int64_t>(device_.TickMs()), std::memory_order_relaxed);
  std::memcpy(blocks_[header], staging_, bytes);
  std::memmove(staging_, staging_ + bytes, stagedBytes_ - bytes);
  stagedBytes_ -= bytes;
  device_.SetHeaderLength(header, static_cast<uint32_t>(bytes));
  device_.SetHeaderDone(header, false);
  device_.Prepare(header);
  prepared_[header] = true;
  // A header the device refused would never come back done; give it back at once so Write
  // cannot wait for it forever.
  if (device_.WriteHeader(header) != WaveResult::Ok) device_.SetHeaderDone(header, true);
}

bool MiniWaveOut::HandOverOneBuffer(bool mayDefer) {
  for (;;) {
    {
      std::lock_guard<std::mutex> lock(deviceLock_);
      const int taken = FreeHeader();
      if (taken >= 0) {
        Submit(taken, bufferBytes_);
        return true;
      }
      // A paused device gives no header back. When the caller's bytes are all staged, they
      // wait there for the resume instead of holding the decode thread inside Write, where
      // the plug-in's Stop (which waits for that thread) would hang.
      if (mayDefer && devicePaused_.load(std::memory_order_relaxed)) return false;
      if (stopWaiting_.load(std::memory_order_relaxed)) return false;
    }
    // All four headers are with the device: sleep until it finishes one. The wait is outside
    // the lock, so a pause or resume from the UI thread is never held up by it.
    device_.WaitForDone(kHeaderWaitMs);
  }
}

int MiniWaveOut::Write(const char* buffer, int count) {
  if (count <= 0) return 1;
  // Without an open device there is no header to hand audio to: the bytes are dropped
  // instead of waiting for a header that never comes back.
  if (!deviceOpen_ || bufferBytes_ <= 0) return 0;
  drainSince_ = -1;
  int offset = 0;
  while (offset < count) {
    int n = std::min(count - offset, kStagingBytes - stagedBytes_);
    if (n > 0) {
      std::memcpy(staging_ + stagedBytes_, buffer + offset, n);
      Scale(staging_ + stagedBytes_, n);
      stagedBytes_ += n;
      offset += n;
      int total = partialBytes_ + n;
      writtenFrames_.fetch_add(total / format_.blockAlign, std::memory_order_relaxed);
      partialBytes_ = total % format_.blockAlign;
    }
    if (stagedBytes_ >= bufferBytes_ && !HandOverOneBuffer(offset >= count) &&
        stopWaiting_.load(std::memory_order_relaxed))
      break;  // being stopped: what is not staged is dropped
  }
  return 0;
}

int MiniWaveOut::CanWrite() {
  if (!deviceOpen_ || bufferBytes_ <= 0) return 0;
  std::lock_guard<std::mutex> lock(deviceLock_);
  if (devicePaused_) return 0;
  for (int header; stagedBytes_ >= bufferBytes_ && (header = FreeHeader()) >= 0;)
    Submit(header, bufferBytes_);
  // What Write can take without waiting: with a free header, everything that fits the staging
  // area (one hand-over) and a buffer more for every further free header; with none, what
  // keeps the staging area below one buffer (no hand-over at all).
  const int free = FreeHeaderCount();
  const int room = free > 0 ? kStagingBytes - stagedBytes_ + (free - 1) * bufferBytes_
                            : bufferBytes_ - format_.blockAlign - stagedBytes_;
  const int bytes = std::min(room, bufferBytes_);
  return bytes > 0 ? bytes - bytes % format_.blockAlign : 0;
}

int MiniWaveOut::IsPlaying() {
  if (!deviceOpen_) return 1;
  std::lock_guard<std::mutex> lock(deviceLock_);
  if (devicePaused_) {
    drainSince_ = -1;  // a paused device keeps its audio; the give-up clock starts afresh
    return 1;
  }
  // What is still staged goes out now, the end of a song rarely filling a whole buffer.
  for (int header; stagedBytes_ >= format_.blockAlign && (header = FreeHeader()) >= 0;)
    Submit(header, std::min(bufferBytes_, stagedBytes_ - stagedBytes_ % format_.blockAlign));
  bool queued = stagedBytes_ >= format_.blockAlign;
  for (int i = 0; i < kWaveHeaderCount; ++i) queued = queued || !device_.HeaderDone(i);
  if (!queued) {
    drainSince_ = -1;
    return 0;
  }
  // A device that never gives its buffers back must not hold the song's end for ever: after
  // the time everything queued takes to play, and a second more, the audio counts as played.
  const int64_t now = static_cast<int64_t>(device_.TickMs());
  if (drainSince_ < 0) drainSince_ = now;
  const int64_t queueMs =
      (int64_t(kWaveHeaderCount) * bufferBytes_ + kStagingBytes) * 1000 / format_.avgBytesPerSec;
  return now - drainSince_ > queueMs + kDrainMarginMs ? 0 : 1;
}

int MiniWaveOut::Pause(int pause) {
  std::lock_guard<std::mutex> lock(deviceLock_);
  const int previous = devicePaused_ ? 1 : 0;
  if (pause == 0) {
    if (deviceOpen_ && devicePaused_) device_.Restart();
    devicePaused_ = false;
  } else if (pause == 1) {
    if (deviceOpen_ && !devicePaused_) device_.Pause();
    devicePaused_ = true;
  }
  return previous;
}

void MiniWaveOut::SetVolume(int volume) {
  volume_.store(volume < 0 || volume > 255 ? 255 : volume, std::memory_order_relaxed);
}

void MiniWaveOut::SetPan(int pan) { pan_.store(Clamp(pan, -128, 128), std::memory_order_relaxed); }

void MiniWaveOut::Flush(int ms) {
  if (ms < 0) return;
  std::lock_guard<std::mutex> lock(deviceLock_);
  // A flush keeps a pause: the plug-in carries out a seek on its decode thread, and one that
  // lands just after the user pressed Pause must not start the device behind the back of the
  // plug-in and the panel, which both still say paused. The device is paused again after the
  // reset, whatever the reset does to its pause state.
  if (deviceOpen_) {
    device_.Reset();
    if (devicePaused_) device_.Pause();
  }
  stagedBytes_ = 0;
  partialBytes_ = 0;
  clockStart_ = -1;
  drainSince_ = -1;
  const int32_t frames = static_cast<int32_t>(static_cast<int64_t>(ms) * format_.samplesPerSec / 1000);
  flushFrames_ = frames;
  writtenFrames_ = frames;
}

int64_t MiniWaveOut::PlayedFrames() {
  const int64_t rate = format_.samplesPerSec;
  const int64_t base = flushFrames_.load(std::memory_order_relaxed);
  if (deviceOpen_) {
    WavePosition pos;
    if (device_.Position(WavePositionFormat::Milliseconds, pos) &&
        pos.format == WavePositionFormat::Milliseconds)
      return base + static_cast<int64_t>(pos.ms) * rate / 1000;
    pos = WavePosition{};
    if (device_.Position(WavePositionFormat::Bytes, pos) && pos.format == WavePositionFormat::Bytes &&
        format_.blockAlign != 0)
      return base + pos.bytes / format_.blockAlign;
    pos = WavePosition{};
    if (device_.Position(WavePositionFormat::Smpte, pos) && pos.format == WavePositionFormat::Smpte &&
        pos.fps != 0) {
      int64_t ms = pos.hour * 3600000LL + pos.min * 60000LL + pos.sec * 1000LL + pos.frame * 1000LL / pos.fps;
      return base + ms * rate / 1000;
    }
  }
  // Before the first buffer of a run went out nothing has played since the flush.
  const int64_t start = clockStart_.load(std::memory_order_relaxed);
  if (start < 0) return base;
  return base + (static_cast<int64_t>(device_.TickMs()) - start) * rate / 1000;
}

int MiniWaveOut::GetOutputTime() {
  const int64_t rate = format_.samplesPerSec;
  if (rate == 0) return 0;
  return static_cast<int32_t>(PlayedFrames() * 1000 / rate);
}

int MiniWaveOut::GetWrittenTime() const {
  const int64_t rate = format_.samplesPerSec;
  if (rate == 0) return 0;
  return static_cast<int32_t>(static_cast<int64_t>(writtenFrames_.load(std::memory_order_relaxed)) * 1000 / rate);
}

// ---- The record ----

namespace {

MiniWaveOut* g_out = nullptr;

void WA_CDECL RecConfig(WaHwnd) {}
void WA_CDECL RecAbout(WaHwnd) {}
void WA_CDECL RecInit() { g_out->Init(); }
void WA_CDECL RecQuit() { g_out->Quit(); }
int WA_CDECL RecOpen(int rate, int ch, int bits, int a, int b) { return g_out->Open(rate, ch, bits, a, b); }
void WA_CDECL RecClose() { g_out->Close(); }
int WA_CDECL RecWrite(char* buf, int len) { return g_out->Write(buf, len); }
int WA_CDECL RecCanWrite() { return g_out->CanWrite(); }
int WA_CDECL RecIsPlaying() { return g_out->IsPlaying(); }
int WA_CDECL RecPause(int p) { return g_out->Pause(p); }
void WA_CDECL RecSetVolume(int v) { g_out->SetVolume(v); }
void WA_CDECL RecSetPan(int p) { g_out->SetPan(p); }
void WA_CDECL RecFlush(int ms) { g_out->Flush(ms); }
int WA_CDECL RecGetOutputTime() { return g_out->GetOutputTime(); }
int WA_CDECL RecGetWrittenTime() { return g_out->GetWrittenTime(); }

Out_Module g_record = {
    winamp::kOutModuleVersion, const_cast<char*>(kMiniWaveDescription), 0, nullptr, nullptr,
    RecConfig, RecAbout, RecInit, RecQuit, RecOpen, RecClose, RecWrite, RecCanWrite, RecIsPlaying,
    RecPause, RecSetVolume, RecSetPan, RecFlush, RecGetOutputTime, RecGetWrittenTime};

}  // namespace

Out_Module* BindMiniWaveRecord(MiniWaveOut* out) {
  g_out = out;
  return &g_record;
}

}  // namespace pp::host
