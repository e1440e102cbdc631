#include "plugins/in_nes/nsf_player.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace nes {

namespace {

// INIT and PLAY are called with this address minus one on the stack; when the CPU's program
// counter reaches it the routine has returned. Nothing is mapped there.
constexpr uint16_t kReturnAddr = 0x4100;

constexpr double kNtscCpuHz = 21477272.0 / 12.0;
constexpr double kPalCpuHz = 26601712.0 / 16.0;
// The consoles' frame periods in CPU cycles (NTSC 60.0988 Hz, PAL 50.0070 Hz). Tunes written
// for the console's frame rate give it in the header as one of two rounded values each (or
// 0); played at the rounded value instead, an NTSC tune would drift 0.16 % from the console.
constexpr double kNtscFrameCycles = 29780.5;
constexpr double kPalFrameCycles = 33247.5;

// PLAY's period in CPU cycles for the header's speed field.
double PlayPeriod(bool pal, uint16_t us, double cpu_hz) {
  if (pal ? (us == 0 || us == 19997 || us == 20000) : (us == 0 || us == 16639 || us == 16666))
    return pal ? kPalFrameCycles : kNtscFrameCycles;
  return us * cpu_hz / 1e6;
}
}  // namespace

NsfPlayer::NsfPlayer() : cpu_(this), apu_(nullptr, this, &box_) {
  MapMemory();
  pending_.reserve(8192);
}

bool NsfPlayer::Load(const uint8_t* bytes, size_t size, std::string* error) {
  NsfFile f;
  if (!ParseNsf(bytes, size, &f, error)) return false;
  file_ = std::move(f);
  if (file_.bank_switched) {
    size_t pad = file_.load_addr & 0x0FFF;
    bank_count_ = int((pad + file_.data.size() + 0xFFF) / 0x1000);
    image_.assign(size_t(bank_count_) * 0x1000, 0);
    std::memcpy(image_.data() + pad, file_.data.data(), file_.data.size());
  } else {
    bank_count_ = 8;
    image_.assign(0x8000, 0);
    std::memcpy(image_.data() + (file_.load_addr - 0x8000), file_.data.data(), file_.data.size());
  }
  StartTrack(file_.start_song - 1);
  return true;
}

void NsfPlayer::SetBank(int slot, uint8_t bank) {
  bank_ptr_[slot] = image_.data() + size_t(bank % bank_count_) * 0x1000;
  for (int i = 0; i < 16; ++i) cpu_.MapReadPage(0x80 + slot * 16 + i, bank_ptr_[slot] + i * 256);
}

void NsfPlayer::MapMemory() {
  for (int page = 0; page < 0x20; ++page) {
    cpu_.MapReadPage(page, ram_ + (page & 7) * 256);
    cpu_.MapWritePage(page, ram_ + (page & 7) * 256);
  }
  for (int page = 0x60; page < 0x80; ++page) {
    cpu_.MapReadPage(page, sram_ + (page - 0x60) * 256);
    cpu_.MapWritePage(page, sram_ + (page - 0x60) * 256);
  }
}

uint8_t NsfPlayer::Peek(uint16_t a) const {
  if (a < 0x2000) return ram_[a & 0x7FF];
  if (a >= 0x8000) return bank_ptr_[(a >> 12) & 7][a & 0xFFF];
  if (a >= 0x6000) return sram_[a - 0x6000];
  return uint8_t(a >> 8);  // open bus
}

uint8_t NsfPlayer::Read(uint16_t a) {
  if (a == 0x4015) return apu_.ReadStatus(cpu_.Cycles());
  return Peek(a);
}

void NsfPlayer::Write(uint16_t a, uint8_t v) {
  if (a < 0x2000) {
    ram_[a & 0x7FF] = v;
  } else if (a >= 0x6000 && a < 0x8000) {
    sram_[a - 0x6000] = v;
  } else if (a >= 0x4000 && a <= 0x4017) {
    if (a != 0x4014 && a != 0x4016) apu_.Write(cpu_.Cycles(), a, v);
  } else if (a >= 0x5FF8 && a <= 0x5FFF) {
    if (file_.bank_switched) SetBank(a - 0x5FF8, v);
  }
}

void NsfPlayer::CallRoutine(uint16_t addr) {
  cpu_.s = 0xFF;
  uint16_t ret = kReturnAddr - 1;
  cpu_.Push(uint8_t(ret >> 8));
  cpu_.Push(uint8_t(ret));
  cpu_.pc = addr;
  idle_ = false;
}

void NsfPlayer::StartTrack(int index) {
  if (image_.empty()) return;
  if (index < 0 || index >= file_.song_count) index = file_.start_song - 1;
  track_ = index;
  std::memset(ram_, 0, sizeof ram_);
  std::memset(sram_, 0, sizeof sram_);
  for (int i = 0; i < 8; ++i) SetBank(i, file_.bank_switched ? file_.banks[i] : uint8_t(i));

  bool pal = file_.Pal();
  cpu_hz_ = pal ? kPalCpuHz : kNtscCpuHz;
  play_period_ = PlayPeriod(pal, pal ? file_.pal_speed_us : file_.ntsc_speed_us, cpu_hz_);
  next_play_ = play_period_;
  play_calls_ = 0;

  cpu_.SetCycles(0);
  cpu_.ClearJam();
  // A frame lasts the PLAY period plus at most one instruction past it.
  box_.Reset(cpu_hz_, play_period_ + 16);
  apu_.Reset(pal, 0);
  for (uint16_t r = 0x4000; r <= 0x4013; ++r) apu_.Write(0, r, 0);
  apu_.Write(0, 0x4015, 0x00);
  apu_.Write(0, 0x4015, 0x0F);
  apu_.Write(0, 0x4017, 0x40);

  box_.Settle();
  pending_.clear();
  pending_pos_ = 0;
  position_ = 0;

  cpu_.a = uint8_t(index);
  cpu_.x = pal ? 1 : 0;
  cpu_.y = 0;
  cpu_.SetP(Cpu6502::kI);
  CallRoutine(file_.init_addr);
}

void NsfPlayer::RunFrame() {
  int64_t end = int64_t(next_play_);
  if (!idle_) cpu_.Run(end, kReturnAddr);
  if (!idle_ && (cpu_.pc == kReturnAddr || cpu_.Jammed())) {
    // A jammed routine is treated as returned so that PLAY keeps being called.
    idle_ = true;
    cpu_.ClearJam();
  }
  if (idle_ && cpu_.Cycles() < end) cpu_.SetCycles(end);
  apu_.RunUntil(cpu_.Cycles());
  box_.Flush(cpu_.Cycles(), &pending_);
  // PLAY is never re-entered: while INIT or the last PLAY still runs, this call is skipped.
  if (idle_) {
    ++play_calls_;
    CallRoutine(file_.play_addr);
  }
  next_play_ += play_period_;
}

void NsfPlayer::Render(int16_t* out, int count) {
  if (image_.empty()) {
    if (out) std::fill(out, out + count, int16_t(0));
    return;
  }
  while (count > 0) {
    if (pending_pos_ >= pending_.size()) {
      pending_.clear();
      pending_pos_ = 0;
      RunFrame();
      continue;
    }
    int n = int(std::min<size_t>(size_t(count), pending_.size() - pending_pos_));
    if (out) {
      std::memcpy(out, pending_.data() + pending_pos_, size_t(n) * sizeof(int16_t));
      out += n;
    }
    pending_pos_ += size_t(n);
    position_ += n;
    count -= n;
  }
}

}  // namespace nes
