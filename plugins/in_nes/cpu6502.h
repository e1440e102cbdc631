// The 2A03's 6502 core (no decimal mode): every official opcode and the common unofficial ones,
// with the documented cycle counts including page-crossing and branch penalties. Memory goes
// through a small bus interface; time is counted in CPU cycles since power-on.
#pragma once

#include <cstdint>

#if defined(__GNUC__)
#define NES_INLINE inline __attribute__((always_inline))
#else
#define NES_INLINE inline
#endif

namespace nes {

class CpuBus {
 public:
  virtual ~CpuBus() = default;
  virtual uint8_t Read(uint16_t addr) = 0;
  virtual void Write(uint16_t addr, uint8_t value) = 0;
};

class Cpu6502 {
 public:
  // Status register bits.
  enum : uint8_t { kC = 0x01, kZ = 0x02, kI = 0x04, kD = 0x08, kB = 0x10, kU = 0x20, kV = 0x40, kN = 0x80 };

  explicit Cpu6502(CpuBus* bus) : bus_(bus) {}

  // Executes one instruction and returns its length in cycles (also added to Cycles()).
  // A jamming opcode (KIL) sets Jammed() and leaves PC on it; it costs 2 cycles. A jammed
  // processor executes nothing (0 cycles).
  int Step();
  // Executes instructions until Cycles() reaches `end`, PC equals `stop_pc` (checked before
  // each instruction; -1 never matches) or the processor jams.
  void Run(int64_t end, int stop_pc);

  int64_t Cycles() const { return cycles_; }
  void SetCycles(int64_t c) { cycles_ = c; }

  // Status register as pushed by PHP (B and the unused bit set).
  uint8_t P() const;
  void SetP(uint8_t p);

  void Push(uint8_t v) { Wr(uint16_t(0x100 | s), v); --s; }
  uint8_t Pull() { ++s; return Rd(uint16_t(0x100 | s)); }

  // Plain memory pages (256 bytes each) are read and written directly, bypassing the bus;
  // a null page goes through the bus. The owner keeps the pages valid.
  void MapReadPage(int page, const uint8_t* mem) { read_page_[page] = mem; }
  void MapWritePage(int page, uint8_t* mem) { write_page_[page] = mem; }

  bool Jammed() const { return jammed_; }
  void ClearJam() { jammed_ = false; }

  uint16_t pc = 0;
  uint8_t a = 0, x = 0, y = 0, s = 0xFF;

 private:
  NES_INLINE uint8_t Rd(uint16_t addr) {
    const uint8_t* p = read_page_[addr >> 8];
    return p ? p[addr & 0xFF] : bus_->Read(addr);
  }
  NES_INLINE void Wr(uint16_t addr, uint8_t v) {
    uint8_t* p = write_page_[addr >> 8];
    if (p)
      p[addr & 0xFF] = v;
    else
      bus_->Write(addr, v);
  }
  // One run with the registers held in locals; kDirectRam when pages 0 and 1 are one plain
  // block of RAM, so that zero-page and stack accesses bypass the page table.
  template <bool kDirectRam>
  void RunImpl(int64_t end, int stop_pc);

  CpuBus* bus_;
  const uint8_t* read_page_[256] = {};
  uint8_t* write_page_[256] = {};
  int64_t cycles_ = 0;
  uint8_t nz_ = 0;      // bit 7 is N
  uint8_t zf_ = 1;      // Z is set when this is 0
  uint8_t c_ = 0, v_ = 0, i_ = 1, d_ = 0;
  bool jammed_ = false;
};

}  // namespace nes
