// One NSF tune on an emulated console: 2 KiB RAM, 8 KiB RAM at $6000, the program at $8000
// (in eight 4 KiB banks when the tune bank-switches), the 6502 and the 2A03 sound, rendered
// as 16-bit mono at 44,100 Hz through the console's high- and low-pass filters.
// Not thread-safe: one thread (the plug-in's decode thread, or a test) drives a player.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "plugins/in_nes/apu2a03.h"
#include "plugins/in_nes/box_resampler.h"
#include "plugins/in_nes/cpu6502.h"
#include "plugins/in_nes/nsf_file.h"

namespace nes {

class NsfPlayer : private CpuBus, private DmcMemory {
 public:
  // The CPU keeps pointers into this object's memory: not copyable.
  NsfPlayer(const NsfPlayer&) = delete;
  NsfPlayer& operator=(const NsfPlayer&) = delete;
  static constexpr int kSampleRate = BoxResampler::kSampleRate;

  NsfPlayer();

  // Takes a copy of the file. False (with a reason) when it cannot be played.
  bool Load(const uint8_t* bytes, size_t size, std::string* error = nullptr);
  const NsfFile& File() const { return file_; }

  // Starts song `index` (0-based; out-of-range values start the header's first song): clears
  // memory, resets the sound chip and calls INIT with A = song, X = 0 (NTSC) or 1 (PAL), Y = 0.
  void StartTrack(int index);
  int Track() const { return track_; }

  // Renders `count` samples (mono, 44,100 Hz) into `out`; nullptr discards them (seeking).
  void Render(int16_t* out, int count);
  // Samples rendered since StartTrack.
  int64_t Position() const { return position_; }

  // The CPU's view of memory without side effects (tests read result bytes with it).
  uint8_t Peek(uint16_t addr) const;
  // Emulated CPU cycles since StartTrack, and how many PLAY calls began.
  int64_t Cycles() const { return cpu_.Cycles(); }
  int64_t PlayCalls() const { return play_calls_; }
  const Apu2A03& Apu() const { return apu_; }

 private:
  // CpuBus
  uint8_t Read(uint16_t addr) override;
  void Write(uint16_t addr, uint8_t value) override;
  // DmcMemory
  uint8_t DmcRead(uint16_t addr) override { return Peek(addr); }

  void SetBank(int slot, uint8_t bank);
  // RAM pages go straight to the CPU's page table; the rest of memory goes through Read/Write.
  void MapMemory();
  void CallRoutine(uint16_t addr);
  // Emulates up to the next PLAY time and starts PLAY there if the CPU is free.
  void RunFrame();

  NsfFile file_;
  std::vector<uint8_t> image_;  // program image padded to whole 4 KiB banks
  int bank_count_ = 0;
  const uint8_t* bank_ptr_[8] = {};
  uint8_t ram_[0x800] = {};
  uint8_t sram_[0x2000] = {};
  Cpu6502 cpu_;
  BoxResampler box_;  // the APU's output: box-filtered and filtered samples
  Apu2A03 apu_;
  int track_ = 0;
  bool idle_ = true;
  double cpu_hz_ = 0, play_period_ = 0, next_play_ = 0;
  int64_t play_calls_ = 0;

  std::vector<int16_t> pending_;  // filtered output not yet handed out
  size_t pending_pos_ = 0;
  int64_t position_ = 0;
};

}  // namespace nes
