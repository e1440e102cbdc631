#include "plugins/in_nes/cpu6502.h"

namespace nes {

namespace {

// Base cycles per opcode; page-crossing and branch penalties are added while executing.
// Jamming opcodes are listed with 2.
constexpr uint8_t kCycles[256] = {
    // 0  1  2  3  4  5  6  7  8  9  A  B  C  D  E  F
    7, 6, 2, 8, 3, 3, 5, 5, 3, 2, 2, 2, 4, 4, 6, 6,  // 0x00
    2, 5, 2, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7,  // 0x10
    6, 6, 2, 8, 3, 3, 5, 5, 4, 2, 2, 2, 4, 4, 6, 6,  // 0x20
    2, 5, 2, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7,  // 0x30
    6, 6, 2, 8, 3, 3, 5, 5, 3, 2, 2, 2, 3, 4, 6, 6,  // 0x40
    2, 5, 2, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7,  // 0x50
    6, 6, 2, 8, 3, 3, 5, 5, 4, 2, 2, 2, 5, 4, 6, 6,  // 0x60
    2, 5, 2, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7,  // 0x70
    2, 6, 2, 6, 3, 3, 3, 3, 2, 2, 2, 2, 4, 4, 4, 4,  // 0x80
    2, 6, 2, 6, 4, 4, 4, 4, 2, 5, 2, 5, 5, 5, 5, 5,  // 0x90
    2, 6, 2, 6, 3, 3, 3, 3, 2, 2, 2, 2, 4, 4, 4, 4,  // 0xA0
    2, 5, 2, 5, 4, 4, 4, 4, 2, 4, 2, 4, 4, 4, 4, 4,  // 0xB0
    2, 6, 2, 8, 3, 3, 5, 5, 2, 2, 2, 2, 4, 4, 6, 6,  // 0xC0
    2, 5, 2, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7,  // 0xD0
    2, 6, 2, 8, 3, 3, 5, 5, 2, 2, 2, 2, 4, 4, 6, 6,  // 0xE0
    2, 5, 2, 8, 4, 4, 6, 6, 2, 4, 2, 7, 4, 4, 7, 7,  // 0xF0
};

}  // namespace

uint8_t Cpu6502::P() const {
  return uint8_t((nz_ & kN) | (v_ ? kV : 0) | kU | kB | (d_ ? kD : 0) | (i_ ? kI : 0) |
                 (zf_ == 0 ? kZ : 0) | (c_ ? kC : 0));
}

void Cpu6502::SetP(uint8_t p) {
  nz_ = p & kN;
  v_ = (p & kV) ? 1 : 0;
  d_ = (p & kD) ? 1 : 0;
  i_ = (p & kI) ? 1 : 0;
  zf_ = (p & kZ) ? 0 : 1;
  c_ = p & kC;
}

NES_INLINE uint16_t Cpu6502::AbsI(uint8_t i, bool extra) {
  uint16_t base = Fetch16();
  uint16_t ea = uint16_t(base + i);
  if (extra && ((base ^ ea) & 0xFF00)) extra_ = 1;
  return ea;
}

NES_INLINE uint16_t Cpu6502::IndX() {
  uint8_t zp = uint8_t(Fetch() + x);
  return uint16_t(Rd(zp) | (Rd(uint8_t(zp + 1)) << 8));
}

NES_INLINE uint16_t Cpu6502::IndY(bool extra) {
  uint8_t zp = Fetch();
  uint16_t base = uint16_t(Rd(zp) | (Rd(uint8_t(zp + 1)) << 8));
  uint16_t ea = uint16_t(base + y);
  if (extra && ((base ^ ea) & 0xFF00)) extra_ = 1;
  return ea;
}

NES_INLINE void Cpu6502::Adc(uint8_t v) {
  unsigned sum = unsigned(a) + v + c_;
  v_ = ((~(a ^ v) & (a ^ sum)) & 0x80) ? 1 : 0;
  c_ = sum > 0xFF;
  a = uint8_t(sum);
  SetNZ(a);
}

NES_INLINE void Cpu6502::Cmp(uint8_t r, uint8_t v) {
  c_ = r >= v;
  SetNZ(uint8_t(r - v));
}

NES_INLINE uint8_t Cpu6502::Asl(uint8_t v) { c_ = v >> 7; v = uint8_t(v << 1); SetNZ(v); return v; }
NES_INLINE uint8_t Cpu6502::Lsr(uint8_t v) { c_ = v & 1; v >>= 1; SetNZ(v); return v; }
NES_INLINE uint8_t Cpu6502::Rol(uint8_t v) {
  uint8_t r = uint8_t((v << 1) | c_);
  c_ = v >> 7;
  SetNZ(r);
  return r;
}
NES_INLINE uint8_t Cpu6502::Ror(uint8_t v) {
  uint8_t r = uint8_t((v >> 1) | (c_ << 7));
  c_ = v & 1;
  SetNZ(r);
  return r;
}

NES_INLINE void Cpu6502::Branch(bool taken) {
  int8_t off = int8_t(Fetch());
  if (!taken) return;
  uint16_t dest = uint16_t(pc + off);
  extra_ = ((dest ^ pc) & 0xFF00) ? 2 : 1;
  pc = dest;
}

NES_INLINE int Cpu6502::Exec() {
  extra_ = 0;
  uint8_t op = Fetch();
  uint16_t ea;
  uint8_t m;

// Read-modify-write helpers for the memory forms.
#define RMW(addr_expr, fn) { ea = addr_expr; m = fn(Rd(ea)); Wr(ea, m); }
// Unofficial combined operations.
#define SLO(addr_expr) { ea = addr_expr; m = Asl(Rd(ea)); Wr(ea, m); a |= m; SetNZ(a); }
#define RLA(addr_expr) { ea = addr_expr; m = Rol(Rd(ea)); Wr(ea, m); a &= m; SetNZ(a); }
#define SRE(addr_expr) { ea = addr_expr; m = Lsr(Rd(ea)); Wr(ea, m); a ^= m; SetNZ(a); }
#define RRA(addr_expr) { ea = addr_expr; m = Ror(Rd(ea)); Wr(ea, m); Adc(m); }
#define DCP(addr_expr) { ea = addr_expr; m = uint8_t(Rd(ea) - 1); Wr(ea, m); Cmp(a, m); }
#define ISC(addr_expr) { ea = addr_expr; m = uint8_t(Rd(ea) + 1); Wr(ea, m); Adc(uint8_t(~m)); }
#define LAX(v_expr) { a = x = (v_expr); SetNZ(a); }
// The unstable stores write the value ANDed with the high byte of the address plus one.
#define SHX_LIKE(val, base_expr, idx) { uint16_t b_ = base_expr; ea = uint16_t(b_ + idx); \
    Wr(ea, uint8_t((val) & ((b_ >> 8) + 1))); }

  switch (op) {
    // Loads and stores.
    case 0xA9: a = Fetch(); SetNZ(a); break;
    case 0xA5: a = Rd(Zp()); SetNZ(a); break;
    case 0xB5: a = Rd(ZpX()); SetNZ(a); break;
    case 0xAD: a = Rd(Abs()); SetNZ(a); break;
    case 0xBD: a = Rd(AbsI(x, true)); SetNZ(a); break;
    case 0xB9: a = Rd(AbsI(y, true)); SetNZ(a); break;
    case 0xA1: a = Rd(IndX()); SetNZ(a); break;
    case 0xB1: a = Rd(IndY(true)); SetNZ(a); break;
    case 0xA2: x = Fetch(); SetNZ(x); break;
    case 0xA6: x = Rd(Zp()); SetNZ(x); break;
    case 0xB6: x = Rd(ZpY()); SetNZ(x); break;
    case 0xAE: x = Rd(Abs()); SetNZ(x); break;
    case 0xBE: x = Rd(AbsI(y, true)); SetNZ(x); break;
    case 0xA0: y = Fetch(); SetNZ(y); break;
    case 0xA4: y = Rd(Zp()); SetNZ(y); break;
    case 0xB4: y = Rd(ZpX()); SetNZ(y); break;
    case 0xAC: y = Rd(Abs()); SetNZ(y); break;
    case 0xBC: y = Rd(AbsI(x, true)); SetNZ(y); break;
    case 0x85: Wr(Zp(), a); break;
    case 0x95: Wr(ZpX(), a); break;
    case 0x8D: Wr(Abs(), a); break;
    case 0x9D: Wr(AbsI(x, false), a); break;
    case 0x99: Wr(AbsI(y, false), a); break;
    case 0x81: Wr(IndX(), a); break;
    case 0x91: Wr(IndY(false), a); break;
    case 0x86: Wr(Zp(), x); break;
    case 0x96: Wr(ZpY(), x); break;
    case 0x8E: Wr(Abs(), x); break;
    case 0x84: Wr(Zp(), y); break;
    case 0x94: Wr(ZpX(), y); break;
    case 0x8C: Wr(Abs(), y); break;

    // Transfers and stack.
    case 0xAA: x = a; SetNZ(x); break;
    case 0xA8: y = a; SetNZ(y); break;
    case 0x8A: a = x; SetNZ(a); break;
    case 0x98: a = y; SetNZ(a); break;
    case 0xBA: x = s; SetNZ(x); break;
    case 0x9A: s = x; break;
    case 0x48: Push(a); break;
    case 0x08: Push(P()); break;
    case 0x68: a = Pull(); SetNZ(a); break;
    case 0x28: SetP(Pull()); break;

    // Logic and arithmetic.
#define ALU(base, expr)                                   \
    case base + 0x09: m = Fetch(); expr; break;           \
    case base + 0x05: m = Rd(Zp()); expr; break;          \
    case base + 0x15: m = Rd(ZpX()); expr; break;         \
    case base + 0x0D: m = Rd(Abs()); expr; break;         \
    case base + 0x1D: m = Rd(AbsI(x, true)); expr; break; \
    case base + 0x19: m = Rd(AbsI(y, true)); expr; break; \
    case base + 0x01: m = Rd(IndX()); expr; break;        \
    case base + 0x11: m = Rd(IndY(true)); expr; break;
    ALU(0x00, { a |= m; SetNZ(a); })
    ALU(0x20, { a &= m; SetNZ(a); })
    ALU(0x40, { a ^= m; SetNZ(a); })
    ALU(0x60, Adc(m))
    ALU(0xC0, Cmp(a, m))
    ALU(0xE0, Adc(uint8_t(~m)))
#undef ALU
    case 0xEB: Adc(uint8_t(~Fetch())); break;  // unofficial SBC #imm
    case 0xE0: Cmp(x, Fetch()); break;
    case 0xE4: Cmp(x, Rd(Zp())); break;
    case 0xEC: Cmp(x, Rd(Abs())); break;
    case 0xC0: Cmp(y, Fetch()); break;
    case 0xC4: Cmp(y, Rd(Zp())); break;
    case 0xCC: Cmp(y, Rd(Abs())); break;
    case 0x24: m = Rd(Zp()); nz_ = m; zf_ = a & m; v_ = (m >> 6) & 1; break;
    case 0x2C: m = Rd(Abs()); nz_ = m; zf_ = a & m; v_ = (m >> 6) & 1; break;

    // Shifts, increments.
#define SHIFT(base, fn)                              \
    case base + 0x0A: a = fn(a); break;              \
    case base + 0x06: RMW(Zp(), fn) break;           \
    case base + 0x16: RMW(ZpX(), fn) break;          \
    case base + 0x0E: RMW(Abs(), fn) break;          \
    case base + 0x1E: RMW(AbsI(x, false), fn) break;
    SHIFT(0x00, Asl)
    SHIFT(0x20, Rol)
    SHIFT(0x40, Lsr)
    SHIFT(0x60, Ror)
#undef SHIFT
    case 0xE6: ea = Zp(); m = uint8_t(Rd(ea) + 1); Wr(ea, m); SetNZ(m); break;
    case 0xF6: ea = ZpX(); m = uint8_t(Rd(ea) + 1); Wr(ea, m); SetNZ(m); break;
    case 0xEE: ea = Abs(); m = uint8_t(Rd(ea) + 1); Wr(ea, m); SetNZ(m); break;
    case 0xFE: ea = AbsI(x, false); m = uint8_t(Rd(ea) + 1); Wr(ea, m); SetNZ(m); break;
    case 0xC6: ea = Zp(); m = uint8_t(Rd(ea) - 1); Wr(ea, m); SetNZ(m); break;
    case 0xD6: ea = ZpX(); m = uint8_t(Rd(ea) - 1); Wr(ea, m); SetNZ(m); break;
    case 0xCE: ea = Abs(); m = uint8_t(Rd(ea) - 1); Wr(ea, m); SetNZ(m); break;
    case 0xDE: ea = AbsI(x, false); m = uint8_t(Rd(ea) - 1); Wr(ea, m); SetNZ(m); break;
    case 0xE8: ++x; SetNZ(x); break;
    case 0xC8: ++y; SetNZ(y); break;
    case 0xCA: --x; SetNZ(x); break;
    case 0x88: --y; SetNZ(y); break;

    // Flags.
    case 0x18: c_ = 0; break;
    case 0x38: c_ = 1; break;
    case 0x58: i_ = 0; break;
    case 0x78: i_ = 1; break;
    case 0xB8: v_ = 0; break;
    case 0xD8: d_ = 0; break;
    case 0xF8: d_ = 1; break;

    // Branches.
    case 0x10: Branch(!(nz_ & 0x80)); break;
    case 0x30: Branch(nz_ & 0x80); break;
    case 0x50: Branch(!v_); break;
    case 0x70: Branch(v_); break;
    case 0x90: Branch(!c_); break;
    case 0xB0: Branch(c_); break;
    case 0xD0: Branch(zf_ != 0); break;
    case 0xF0: Branch(zf_ == 0); break;

    // Jumps, calls, interrupts.
    case 0x4C: pc = Fetch16(); break;
    case 0x6C: {
      uint16_t ptr = Fetch16();
      // The pointer's high byte is read from the same page (the 6502's indirect-jump quirk).
      pc = uint16_t(Rd(ptr) | (Rd(uint16_t((ptr & 0xFF00) | uint8_t(ptr + 1))) << 8));
      break;
    }
    case 0x20: {
      uint16_t dest = Fetch16();
      uint16_t ret = uint16_t(pc - 1);
      Push(uint8_t(ret >> 8));
      Push(uint8_t(ret));
      pc = dest;
      break;
    }
    case 0x60: { uint16_t lo = Pull(); uint16_t hi = Pull(); pc = uint16_t(((hi << 8) | lo) + 1); break; }
    case 0x40: {
      SetP(Pull());
      uint16_t lo = Pull();
      uint16_t hi = Pull();
      pc = uint16_t((hi << 8) | lo);
      break;
    }
    case 0x00: {
      ++pc;
      Push(uint8_t(pc >> 8));
      Push(uint8_t(pc));
      Push(P());
      i_ = 1;
      pc = Rd16(0xFFFE);
      break;
    }
    case 0xEA: break;

    // Unofficial opcodes.
    case 0x1A: case 0x3A: case 0x5A: case 0x7A: case 0xDA: case 0xFA: break;
    case 0x80: case 0x82: case 0x89: case 0xC2: case 0xE2: Fetch(); break;
    case 0x04: case 0x44: case 0x64: Rd(Zp()); break;
    case 0x14: case 0x34: case 0x54: case 0x74: case 0xD4: case 0xF4: Rd(ZpX()); break;
    case 0x0C: Rd(Abs()); break;
    case 0x1C: case 0x3C: case 0x5C: case 0x7C: case 0xDC: case 0xFC: Rd(AbsI(x, true)); break;
#define COMBO(base, MAC)                          \
    case base + 0x03: MAC(IndX()) break;          \
    case base + 0x07: MAC(Zp()) break;            \
    case base + 0x0F: MAC(Abs()) break;           \
    case base + 0x13: MAC(IndY(false)) break;     \
    case base + 0x17: MAC(ZpX()) break;           \
    case base + 0x1B: MAC(AbsI(y, false)) break;  \
    case base + 0x1F: MAC(AbsI(x, false)) break;
    COMBO(0x00, SLO)
    COMBO(0x20, RLA)
    COMBO(0x40, SRE)
    COMBO(0x60, RRA)
    COMBO(0xC0, DCP)
    COMBO(0xE0, ISC)
#undef COMBO
    case 0xA7: LAX(Rd(Zp())) break;
    case 0xB7: LAX(Rd(ZpY())) break;
    case 0xAF: LAX(Rd(Abs())) break;
    case 0xBF: LAX(Rd(AbsI(y, true))) break;
    case 0xA3: LAX(Rd(IndX())) break;
    case 0xB3: LAX(Rd(IndY(true))) break;
    case 0xAB: LAX(uint8_t((a | 0xEE) & Fetch())) break;
    case 0x87: Wr(Zp(), uint8_t(a & x)); break;
    case 0x97: Wr(ZpY(), uint8_t(a & x)); break;
    case 0x8F: Wr(Abs(), uint8_t(a & x)); break;
    case 0x83: Wr(IndX(), uint8_t(a & x)); break;
    case 0x0B: case 0x2B: a &= Fetch(); SetNZ(a); c_ = a >> 7; break;
    case 0x4B: a &= Fetch(); a = Lsr(a); break;
    case 0x6B: {
      a &= Fetch();
      a = uint8_t((a >> 1) | (c_ << 7));
      SetNZ(a);
      c_ = (a >> 6) & 1;
      v_ = ((a >> 6) ^ (a >> 5)) & 1;
      break;
    }
    case 0xCB: {
      unsigned ax = a & x;
      unsigned imm = Fetch();
      c_ = ax >= imm;
      x = uint8_t(ax - imm);
      SetNZ(x);
      break;
    }
    case 0x8B: a = uint8_t((a | 0xEE) & x & Fetch()); SetNZ(a); break;
    case 0xBB: m = uint8_t(Rd(AbsI(y, true)) & s); a = x = s = m; SetNZ(m); break;
    case 0x9C: SHX_LIKE(y, Fetch16(), x) break;
    case 0x9E: SHX_LIKE(x, Fetch16(), y) break;
    case 0x9F: SHX_LIKE(a & x, Fetch16(), y) break;
    case 0x9B: s = a & x; SHX_LIKE(s, Fetch16(), y) break;
    case 0x93: {
      uint8_t zp = Fetch();
      uint16_t base = uint16_t(Rd(zp) | (Rd(uint8_t(zp + 1)) << 8));
      Wr(uint16_t(base + y), uint8_t(a & x & ((base >> 8) + 1)));
      break;
    }

    default:  // KIL/JAM: the processor stops until reset.
      --pc;
      jammed_ = true;
      break;
  }
#undef RMW
#undef SLO
#undef RLA
#undef SRE
#undef RRA
#undef DCP
#undef ISC
#undef LAX
#undef SHX_LIKE
  int n = kCycles[op] + extra_;
  cycles_ += n;
  return n;
}

int Cpu6502::Step() { return Exec(); }

void Cpu6502::Run(int64_t end, uint16_t stop_pc) {
  while (cycles_ < end && pc != stop_pc && !jammed_) Exec();
}

}  // namespace nes
