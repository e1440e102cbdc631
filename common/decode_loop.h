// The decode thread every input plug-in runs: wait for room in the output module, render a
// block, hand it to the host's visualisation, effect and output in that order, carry out seeks,
// and at the end of the data let the output drain and post the end-of-file notice once.
// A plug-in supplies only what differs: how it renders, seeks and knows that its data ended.
//
// Portable: the platform's sleep and message post come in through DecodePlatform, so the loop
// is tested natively with fake records; decode_loop_win32.cpp gives the system's.
#pragma once

#include <stdint.h>

#include <atomic>

#include "common/winamp.h"

namespace winamp {

// Sample frames per block handed to the host.
constexpr int kBlockFrames = 576;
// Widest frame the plug-ins write: 16-bit stereo.
constexpr int kMaxFrameBytes = 4;
// An effect stage may return up to twice the samples it was given (pitch and tempo effects
// stretch the block in place), so the block buffer holds two blocks of the widest frame.
constexpr int kEffectGrowth = 2;
// How long the loop sleeps while the output module has no room (ms). The output queues far more
// than this (the player's four device buffers hold 186 ms), so a longer nap only saves wake-ups.
constexpr int kNoRoomWaitMs = 20;
// How long it sleeps while there is no output module or the output drains (ms).
constexpr int kIdleWaitMs = 10;
constexpr int kDecodeBufferBytes = kEffectGrowth * kBlockFrames * kMaxFrameBytes;  // 4,608

struct StreamFormat {
  int rate;      // Hz
  int channels;  // 1 or 2
  int bits;      // 8 or 16
  int FrameBytes() const { return channels * (bits / 8); }
};

// The host's SetInfo (bit rate in kbit/s, rate in kHz, channels, synchronised) for a stream of
// uncompressed PCM.
void ReportStreamInfo(In_Module& mod, const StreamFormat& format);

// What a plug-in supplies. Every call comes on the decode thread.
class DecodeSource {
 public:
  // Carries out a seek to `ms` (as the host asked, not yet checked); returns the position in
  // ms that playback continues from, which the output module is flushed to.
  virtual int Seek(int ms) = 0;
  // Renders at most `frames` sample frames into `block` (kDecodeBufferBytes bytes, which the
  // source may use as scratch); returns the frames rendered, fewer only at the end of the data.
  virtual int Render(uint8_t* block, int frames) = 0;
  // True once all data has been rendered: checked after every Render.
  virtual bool Ended() = 0;

 protected:
  ~DecodeSource() = default;
};

// The platform: a sleep in ms, and the post of the end-of-file notice to the host's window.
struct DecodePlatform {
  void (*sleep_ms)(int ms);
  void (*post_end_of_file)(WaHwnd window);
};

// The words a plug-in's user-interface side shares with its decode thread.
struct DecodeControl {
  std::atomic<int32_t>* kill;         // the loop ends when non-zero
  std::atomic<int32_t>* seek_ms;      // -1 = none; a pending seek is taken and reset to -1
  std::atomic<int32_t>* position_ms;  // written: the time (ms) at which the next block starts
};

class DecodeLoop {
 public:
  DecodeLoop(In_Module& mod, const StreamFormat& format, const DecodeControl& control,
             const DecodePlatform& platform);

  // Runs until the kill flag is set or the end-of-file notice has been posted; returns 0.
  // `mod.outMod` is read on every pass: without one the loop waits.
  int Run(DecodeSource& source);

  // For a source, from inside Render: the stream jumps back to `ms` (a song that loops), so
  // the block being rendered and the ones after it are stamped from there.
  void Reposition(int ms);

 private:
  void Restart(int ms);
  int32_t Now() const;
  // Renders, shows, passes through the effect stage and writes one block.
  void WriteBlock(DecodeSource& source, Out_Module& out, bool effect);

  In_Module& mod_;
  StreamFormat format_;
  DecodeControl control_;
  DecodePlatform platform_;
  // Time stamps count whole frames from the last seek, so they follow the output module's
  // clock exactly instead of drifting by a rounded block length.
  int32_t base_ms_ = 0;
  int64_t frames_ = 0;
  alignas(8) uint8_t block_[kDecodeBufferBytes];
};

#if defined(_WIN32)
// Sleep and PostMessageA.
const DecodePlatform& SystemDecodePlatform();
#endif

}  // namespace winamp
