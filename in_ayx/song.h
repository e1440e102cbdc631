// One loaded song: the file's tags and values, the unpacked register dump, the chip and its
// output stage, and the ring of PCM between them and the playback thread. Portable: the
// plug-in shell opens the file, drives this from its thread and talks to the host.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "in_ayx/ay_chip.h"
#include "in_ayx/ayx_file.h"
#include "in_ayx/settings.h"

namespace ayx {

constexpr uint32_t kBlockSamples = 576;
// Largest register dump a file may claim: 16 MiB is 1,198,372 frames, 3.3 hours at 100 frames
// per second (the highest player frequency the info box writes) and 6.6 hours at the usual 50.
// The -lh5- codes can expand a few bytes to any size, so the packed length bounds nothing;
// without a ceiling a 166-byte file would have Play allocate and decode gigabytes.
constexpr uint32_t kMaxDumpBytes = 16u << 20;
// Longest fade-out in seconds, the preferences dialog's limit.
constexpr int32_t kMaxFaderSeconds = 9;

enum class LoadResult {
  kOk,
  kNotAyx,     // wrong magic or texts cut short
  kCorrupt,    // the packed dump does not decode, or claims more than kMaxDumpBytes
  kUnplayable, // player frequency 0, loop frame past the end, clock or rate out of reach
};

class Song {
 public:
  // Reads the header and texts from `file` (positioned at its start, `file_size` bytes),
  // unpacks the dump, applies the settings' overrides, resets the chip, allocates the ring
  // and sets up the fade. Host's thread, inside Play.
  LoadResult Load(Lh5Source& file, uint32_t file_size, const Settings& s);

  // Renders frames until at least `want` samples are buffered or the song's last frame was
  // rendered with `stop_at_end` (then returns true). When the last frame was rendered
  // without stop-at-end the song goes on at the loop frame and `*loop_ms` receives the loop
  // frame's time. Playback thread.
  bool Fill(uint32_t want, bool stop_at_end, int32_t* loop_ms);
  // Copies up to `samples` buffered samples into `dst`; returns how many were copied.
  uint32_t Take(uint8_t* dst, uint32_t samples);
  // Brings the registers to frame `target` by applying the writes of the frames before it
  // without sound, drops what the ring holds and rebuilds the channel tables. Returns false
  // when the target lies at or past the end (the song then counts as ended).
  bool Seek(uint32_t target);

  uint32_t Frames() const { return frames_; }
  uint32_t ReadPos() const { return read_pos_; }
  uint32_t Buffered() const { return buffered_; }
  uint32_t PlayerFreq() const { return player_freq_; }
  uint32_t Rate() const { return rate_; }
  int Bits() const { return out_.Bits(); }
  int Channels() const { return out_.Channels(); }
  uint32_t BytesPerSample() const { return static_cast<uint32_t>(Channels() * (Bits() / 8)); }
  int32_t FadeStart() const { return fade_start_; }
  uint16_t FadeStepSize() const { return fade_step_; }
  // Length in ms: (1000 div player frequency) x frames.
  int32_t LengthMs() const;

  AyOutput& Output() { return out_; }
  const AyxHeader& Header() const { return header_; }
  const AyxTexts& Texts() const { return texts_; }

 private:
  void RenderFrame();
  void FrameRegs(uint32_t f, uint8_t regs[14]) const;

  AyxHeader header_;
  AyxTexts texts_;
  std::vector<uint8_t> dump_;
  uint32_t frames_ = 0;
  uint32_t read_pos_ = 0;
  uint16_t loop_ = 0;
  uint32_t player_freq_ = 0;
  uint32_t rate_ = 0;
  int32_t fade_start_ = 0;
  uint16_t fade_step_ = 0;
  AyChip chip_;
  AyOutput out_;
  std::unique_ptr<uint8_t[]> ring_alloc_;
  uint8_t* ring_ = nullptr;  // 65,536 bytes on a 65,536-byte boundary
  uint32_t read_ring_ = 0;
  uint32_t buffered_ = 0;    // samples (all channels together) between read and write
};

}  // namespace ayx
