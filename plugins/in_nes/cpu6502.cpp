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

#if defined(__GNUC__)
#define NES_LAMBDA_INLINE __attribute__((always_inline))
#else
#define NES_LAMBDA_INLINE
#endif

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

template <bool kDirectRam>
void Cpu6502::RunImpl(int64_t end, int stop_pc) {
  // The registers live in locals for the whole run so that they stay in machine registers;
  // they go back to the members when the run ends. The bus only ever needs the cycle count
  // (it timestamps sound-register accesses), stored just before each call.
  uint16_t pc = this->pc;
  uint8_t a = this->a, x = this->x, y = this->y, s = this->s;
  uint8_t nz = nz_, zf = zf_, c = c_, v = v_, i = i_, d = d_;
  int64_t cycles = cycles_;
  const uint8_t* const* const rd_page = read_page_;
  uint8_t* const* const wr_page = write_page_;
  // With RAM mapped at pages 0 and 1, zero-page and stack accesses skip the page table.
  uint8_t* const ram = kDirectRam ? write_page_[0] : nullptr;

  auto rd = [&](uint16_t addr) NES_LAMBDA_INLINE -> uint8_t {
    const uint8_t* p = rd_page[addr >> 8];
    if (__builtin_expect(p != nullptr, 1)) return p[addr & 0xFF];
    cycles_ = cycles;
    return bus_->Read(addr);
  };
  auto wr = [&](uint16_t addr, uint8_t val) NES_LAMBDA_INLINE {
    uint8_t* p = wr_page[addr >> 8];
    if (__builtin_expect(p != nullptr, 1)) {
      p[addr & 0xFF] = val;
    } else {
      cycles_ = cycles;
      bus_->Write(addr, val);
    }
  };
  auto rd_zp = [&](uint8_t addr) NES_LAMBDA_INLINE -> uint8_t { return kDirectRam ? ram[addr] : rd(addr); };
  auto wr_zp = [&](uint8_t addr, uint8_t val) NES_LAMBDA_INLINE {
    if (kDirectRam) ram[addr] = val; else wr(addr, val);
  };
  auto push = [&](uint8_t val) NES_LAMBDA_INLINE {
    if (kDirectRam) ram[0x100 | s] = val; else wr(uint16_t(0x100 | s), val);
    --s;
  };
  auto pull = [&]() NES_LAMBDA_INLINE -> uint8_t {
    ++s;
    return kDirectRam ? ram[0x100 | s] : rd(uint16_t(0x100 | s));
  };
  auto fetch = [&]() NES_LAMBDA_INLINE -> uint8_t { return rd(pc++); };
  auto fetch16 = [&]() NES_LAMBDA_INLINE -> uint16_t {
    uint16_t lo = rd(pc);
    uint16_t hi = rd(uint16_t(pc + 1));
    pc = uint16_t(pc + 2);
    return uint16_t(lo | (hi << 8));
  };
  auto set_nz = [&](uint8_t val) NES_LAMBDA_INLINE { nz = val; zf = val; };
  auto get_p = [&]() NES_LAMBDA_INLINE -> uint8_t {
    return uint8_t((nz & kN) | (v ? kV : 0) | kU | kB | (d ? kD : 0) | (i ? kI : 0) | (zf == 0 ? kZ : 0) |
                   (c ? kC : 0));
  };
  auto set_p = [&](uint8_t p) NES_LAMBDA_INLINE {
    nz = p & kN;
    v = (p & kV) ? 1 : 0;
    d = (p & kD) ? 1 : 0;
    i = (p & kI) ? 1 : 0;
    zf = (p & kZ) ? 0 : 1;
    c = p & kC;
  };

  // Effective addresses. `extra` is the page-crossing cycle, paid by read instructions only.
  int extra;
  auto zp_x = [&]() NES_LAMBDA_INLINE -> uint8_t { return uint8_t(fetch() + x); };
  auto zp_y = [&]() NES_LAMBDA_INLINE -> uint8_t { return uint8_t(fetch() + y); };
  auto abs_i = [&](uint8_t idx, bool pay) NES_LAMBDA_INLINE -> uint16_t {
    uint16_t base = fetch16();
    uint16_t ea = uint16_t(base + idx);
    if (pay) extra = ((base ^ ea) >> 8) ? 1 : 0;
    return ea;
  };
  auto ind_x = [&]() NES_LAMBDA_INLINE -> uint16_t {
    uint8_t zp = uint8_t(fetch() + x);
    return uint16_t(rd_zp(zp) | (rd_zp(uint8_t(zp + 1)) << 8));
  };
  auto ind_y = [&](bool pay) NES_LAMBDA_INLINE -> uint16_t {
    uint8_t zp = fetch();
    uint16_t base = uint16_t(rd_zp(zp) | (rd_zp(uint8_t(zp + 1)) << 8));
    uint16_t ea = uint16_t(base + y);
    if (pay) extra = ((base ^ ea) >> 8) ? 1 : 0;
    return ea;
  };

  auto adc = [&](uint8_t m) NES_LAMBDA_INLINE {
    unsigned sum = unsigned(a) + m + c;
    v = ((~(a ^ m) & (a ^ sum)) & 0x80) ? 1 : 0;
    c = sum > 0xFF;
    a = uint8_t(sum);
    set_nz(a);
  };
  auto cmp = [&](uint8_t r, uint8_t m) NES_LAMBDA_INLINE { c = r >= m; set_nz(uint8_t(r - m)); };
  auto asl = [&](uint8_t m) NES_LAMBDA_INLINE -> uint8_t { c = m >> 7; m = uint8_t(m << 1); set_nz(m); return m; };
  auto lsr = [&](uint8_t m) NES_LAMBDA_INLINE -> uint8_t { c = m & 1; m >>= 1; set_nz(m); return m; };
  auto rol = [&](uint8_t m) NES_LAMBDA_INLINE -> uint8_t {
    uint8_t r = uint8_t((m << 1) | c);
    c = m >> 7;
    set_nz(r);
    return r;
  };
  auto ror = [&](uint8_t m) NES_LAMBDA_INLINE -> uint8_t {
    uint8_t r = uint8_t((m >> 1) | (c << 7));
    c = m & 1;
    set_nz(r);
    return r;
  };
  auto branch = [&](bool taken) NES_LAMBDA_INLINE {
    int8_t off = int8_t(fetch());
    if (!taken) return;
    uint16_t dest = uint16_t(pc + off);
    extra = ((dest ^ pc) & 0xFF00) ? 2 : 1;
    pc = dest;
  };

  while (cycles < end && pc != stop_pc) {
    extra = 0;
    const uint8_t op = fetch();
    uint16_t ea;
    uint8_t m;

// Read-modify-write forms: zero-page ones never touch the bus.
#define RMW(addr_expr, fn) { ea = addr_expr; m = fn(rd(ea)); wr(ea, m); }
#define RMW_ZP(addr_expr, fn) { uint8_t z_ = addr_expr; m = fn(rd_zp(z_)); wr_zp(z_, m); }
// Unofficial combined operations: `op_` is the modify step, `post` what follows it.
#define COMBO_AT(ea_expr, RD, WR, modify, post) { ea = ea_expr; m = modify(RD(ea)); WR(ea, m); post; }
#define SLO_M(v_) asl(v_)
#define RLA_M(v_) rol(v_)
#define SRE_M(v_) lsr(v_)
#define RRA_M(v_) ror(v_)
#define DCP_M(v_) uint8_t((v_) - 1)
#define ISC_M(v_) uint8_t((v_) + 1)
#define SLO_P { a |= m; set_nz(a); }
#define RLA_P { a &= m; set_nz(a); }
#define SRE_P { a ^= m; set_nz(a); }
#define RRA_P adc(m)
#define DCP_P cmp(a, m)
#define ISC_P adc(uint8_t(~m))
#define LAX(v_expr) { a = x = (v_expr); set_nz(a); }
// The unstable stores write the value ANDed with the high byte of the address plus one.
#define SHX_LIKE(val, base_expr, idx) { uint16_t b_ = base_expr; ea = uint16_t(b_ + idx); \
    wr(ea, uint8_t((val) & ((b_ >> 8) + 1))); }

    switch (op) {
      // Loads and stores.
      case 0xA9: a = fetch(); set_nz(a); break;
      case 0xA5: a = rd_zp(fetch()); set_nz(a); break;
      case 0xB5: a = rd_zp(zp_x()); set_nz(a); break;
      case 0xAD: a = rd(fetch16()); set_nz(a); break;
      case 0xBD: a = rd(abs_i(x, true)); set_nz(a); break;
      case 0xB9: a = rd(abs_i(y, true)); set_nz(a); break;
      case 0xA1: a = rd(ind_x()); set_nz(a); break;
      case 0xB1: a = rd(ind_y(true)); set_nz(a); break;
      case 0xA2: x = fetch(); set_nz(x); break;
      case 0xA6: x = rd_zp(fetch()); set_nz(x); break;
      case 0xB6: x = rd_zp(zp_y()); set_nz(x); break;
      case 0xAE: x = rd(fetch16()); set_nz(x); break;
      case 0xBE: x = rd(abs_i(y, true)); set_nz(x); break;
      case 0xA0: y = fetch(); set_nz(y); break;
      case 0xA4: y = rd_zp(fetch()); set_nz(y); break;
      case 0xB4: y = rd_zp(zp_x()); set_nz(y); break;
      case 0xAC: y = rd(fetch16()); set_nz(y); break;
      case 0xBC: y = rd(abs_i(x, true)); set_nz(y); break;
      case 0x85: wr_zp(fetch(), a); break;
      case 0x95: wr_zp(zp_x(), a); break;
      case 0x8D: wr(fetch16(), a); break;
      case 0x9D: wr(abs_i(x, false), a); break;
      case 0x99: wr(abs_i(y, false), a); break;
      case 0x81: wr(ind_x(), a); break;
      case 0x91: wr(ind_y(false), a); break;
      case 0x86: wr_zp(fetch(), x); break;
      case 0x96: wr_zp(zp_y(), x); break;
      case 0x8E: wr(fetch16(), x); break;
      case 0x84: wr_zp(fetch(), y); break;
      case 0x94: wr_zp(zp_x(), y); break;
      case 0x8C: wr(fetch16(), y); break;

      // Transfers and stack.
      case 0xAA: x = a; set_nz(x); break;
      case 0xA8: y = a; set_nz(y); break;
      case 0x8A: a = x; set_nz(a); break;
      case 0x98: a = y; set_nz(a); break;
      case 0xBA: x = s; set_nz(x); break;
      case 0x9A: s = x; break;
      case 0x48: push(a); break;
      case 0x08: push(get_p()); break;
      case 0x68: a = pull(); set_nz(a); break;
      case 0x28: set_p(pull()); break;

      // Logic and arithmetic.
#define ALU(base, expr)                                     \
      case base + 0x09: m = fetch(); expr; break;           \
      case base + 0x05: m = rd_zp(fetch()); expr; break;    \
      case base + 0x15: m = rd_zp(zp_x()); expr; break;     \
      case base + 0x0D: m = rd(fetch16()); expr; break;     \
      case base + 0x1D: m = rd(abs_i(x, true)); expr; break; \
      case base + 0x19: m = rd(abs_i(y, true)); expr; break; \
      case base + 0x01: m = rd(ind_x()); expr; break;       \
      case base + 0x11: m = rd(ind_y(true)); expr; break;
      ALU(0x00, { a |= m; set_nz(a); })
      ALU(0x20, { a &= m; set_nz(a); })
      ALU(0x40, { a ^= m; set_nz(a); })
      ALU(0x60, adc(m))
      ALU(0xC0, cmp(a, m))
      ALU(0xE0, adc(uint8_t(~m)))
#undef ALU
      case 0xEB: adc(uint8_t(~fetch())); break;  // unofficial SBC #imm
      case 0xE0: cmp(x, fetch()); break;
      case 0xE4: cmp(x, rd_zp(fetch())); break;
      case 0xEC: cmp(x, rd(fetch16())); break;
      case 0xC0: cmp(y, fetch()); break;
      case 0xC4: cmp(y, rd_zp(fetch())); break;
      case 0xCC: cmp(y, rd(fetch16())); break;
      case 0x24: m = rd_zp(fetch()); nz = m; zf = a & m; v = (m >> 6) & 1; break;
      case 0x2C: m = rd(fetch16()); nz = m; zf = a & m; v = (m >> 6) & 1; break;

      // Shifts, increments.
#define SHIFT(base, fn)                                \
      case base + 0x0A: a = fn(a); break;              \
      case base + 0x06: RMW_ZP(fetch(), fn) break;     \
      case base + 0x16: RMW_ZP(zp_x(), fn) break;      \
      case base + 0x0E: RMW(fetch16(), fn) break;      \
      case base + 0x1E: RMW(abs_i(x, false), fn) break;
      SHIFT(0x00, asl)
      SHIFT(0x20, rol)
      SHIFT(0x40, lsr)
      SHIFT(0x60, ror)
#undef SHIFT
#define INC_M(v_) [&](uint8_t q_) NES_LAMBDA_INLINE { q_ = uint8_t(q_ + 1); set_nz(q_); return q_; }(v_)
#define DEC_M(v_) [&](uint8_t q_) NES_LAMBDA_INLINE { q_ = uint8_t(q_ - 1); set_nz(q_); return q_; }(v_)
      case 0xE6: RMW_ZP(fetch(), INC_M) break;
      case 0xF6: RMW_ZP(zp_x(), INC_M) break;
      case 0xEE: RMW(fetch16(), INC_M) break;
      case 0xFE: RMW(abs_i(x, false), INC_M) break;
      case 0xC6: RMW_ZP(fetch(), DEC_M) break;
      case 0xD6: RMW_ZP(zp_x(), DEC_M) break;
      case 0xCE: RMW(fetch16(), DEC_M) break;
      case 0xDE: RMW(abs_i(x, false), DEC_M) break;
#undef INC_M
#undef DEC_M
      case 0xE8: ++x; set_nz(x); break;
      case 0xC8: ++y; set_nz(y); break;
      case 0xCA: --x; set_nz(x); break;
      case 0x88: --y; set_nz(y); break;

      // Flags.
      case 0x18: c = 0; break;
      case 0x38: c = 1; break;
      case 0x58: i = 0; break;
      case 0x78: i = 1; break;
      case 0xB8: v = 0; break;
      case 0xD8: d = 0; break;
      case 0xF8: d = 1; break;

      // Branches.
      case 0x10: branch(!(nz & 0x80)); break;
      case 0x30: branch(nz & 0x80); break;
      case 0x50: branch(!v); break;
      case 0x70: branch(v); break;
      case 0x90: branch(!c); break;
      case 0xB0: branch(c); break;
      case 0xD0: branch(zf != 0); break;
      case 0xF0: branch(zf == 0); break;

      // Jumps, calls, interrupts.
      case 0x4C: pc = fetch16(); break;
      case 0x6C: {
        uint16_t ptr = fetch16();
        // The pointer's high byte is read from the same page (the 6502's indirect-jump quirk).
        uint16_t lo = rd(ptr);
        pc = uint16_t(lo | (rd(uint16_t((ptr & 0xFF00) | uint8_t(ptr + 1))) << 8));
        break;
      }
      case 0x20: {
        uint16_t dest = fetch16();
        uint16_t ret = uint16_t(pc - 1);
        push(uint8_t(ret >> 8));
        push(uint8_t(ret));
        pc = dest;
        break;
      }
      case 0x60: { uint16_t lo = pull(); uint16_t hi = pull(); pc = uint16_t(((hi << 8) | lo) + 1); break; }
      case 0x40: {
        set_p(pull());
        uint16_t lo = pull();
        uint16_t hi = pull();
        pc = uint16_t((hi << 8) | lo);
        break;
      }
      case 0x00: {
        ++pc;
        push(uint8_t(pc >> 8));
        push(uint8_t(pc));
        push(get_p());
        i = 1;
        uint16_t lo = rd(0xFFFE);
        pc = uint16_t(lo | (rd(0xFFFF) << 8));
        break;
      }
      case 0xEA: break;

      // Unofficial opcodes. The dummy reads outside the zero page stay: they may reach $4015.
      case 0x1A: case 0x3A: case 0x5A: case 0x7A: case 0xDA: case 0xFA: break;
      case 0x80: case 0x82: case 0x89: case 0xC2: case 0xE2: fetch(); break;
      case 0x04: case 0x44: case 0x64: rd_zp(fetch()); break;
      case 0x14: case 0x34: case 0x54: case 0x74: case 0xD4: case 0xF4: rd_zp(zp_x()); break;
      case 0x0C: rd(fetch16()); break;
      case 0x1C: case 0x3C: case 0x5C: case 0x7C: case 0xDC: case 0xFC: rd(abs_i(x, true)); break;
#define COMBO(base, M, P)                                          \
      case base + 0x03: COMBO_AT(ind_x(), rd, wr, M, P) break;       \
      case base + 0x07: COMBO_AT(fetch(), rd_zp, wr_zp, M, P) break; \
      case base + 0x0F: COMBO_AT(fetch16(), rd, wr, M, P) break;     \
      case base + 0x13: COMBO_AT(ind_y(false), rd, wr, M, P) break;  \
      case base + 0x17: COMBO_AT(zp_x(), rd_zp, wr_zp, M, P) break;  \
      case base + 0x1B: COMBO_AT(abs_i(y, false), rd, wr, M, P) break; \
      case base + 0x1F: COMBO_AT(abs_i(x, false), rd, wr, M, P) break;
      COMBO(0x00, SLO_M, SLO_P)
      COMBO(0x20, RLA_M, RLA_P)
      COMBO(0x40, SRE_M, SRE_P)
      COMBO(0x60, RRA_M, RRA_P)
      COMBO(0xC0, DCP_M, DCP_P)
      COMBO(0xE0, ISC_M, ISC_P)
#undef COMBO
      case 0xA7: LAX(rd_zp(fetch())) break;
      case 0xB7: LAX(rd_zp(zp_y())) break;
      case 0xAF: LAX(rd(fetch16())) break;
      case 0xBF: LAX(rd(abs_i(y, true))) break;
      case 0xA3: LAX(rd(ind_x())) break;
      case 0xB3: LAX(rd(ind_y(true))) break;
      case 0xAB: LAX(uint8_t((a | 0xEE) & fetch())) break;
      case 0x87: wr_zp(fetch(), uint8_t(a & x)); break;
      case 0x97: wr_zp(zp_y(), uint8_t(a & x)); break;
      case 0x8F: wr(fetch16(), uint8_t(a & x)); break;
      case 0x83: wr(ind_x(), uint8_t(a & x)); break;
      case 0x0B: case 0x2B: a &= fetch(); set_nz(a); c = a >> 7; break;
      case 0x4B: a &= fetch(); a = lsr(a); break;
      case 0x6B: {
        a &= fetch();
        a = uint8_t((a >> 1) | (c << 7));
        set_nz(a);
        c = (a >> 6) & 1;
        v = ((a >> 6) ^ (a >> 5)) & 1;
        break;
      }
      case 0xCB: {
        unsigned ax = a & x;
        unsigned imm = fetch();
        c = ax >= imm;
        x = uint8_t(ax - imm);
        set_nz(x);
        break;
      }
      case 0x8B: a = uint8_t((a | 0xEE) & x & fetch()); set_nz(a); break;
      case 0xBB: m = uint8_t(rd(abs_i(y, true)) & s); a = x = s = m; set_nz(m); break;
      case 0x9C: SHX_LIKE(y, fetch16(), x) break;
      case 0x9E: SHX_LIKE(x, fetch16(), y) break;
      case 0x9F: SHX_LIKE(a & x, fetch16(), y) break;
      case 0x9B: s = a & x; SHX_LIKE(s, fetch16(), y) break;
      case 0x93: {
        uint8_t zp = fetch();
        uint16_t base = uint16_t(rd_zp(zp) | (rd_zp(uint8_t(zp + 1)) << 8));
        wr(uint16_t(base + y), uint8_t(a & x & ((base >> 8) + 1)));
        break;
      }

      default:  // KIL/JAM: the processor stops until reset.
        --pc;
        jammed_ = true;
        cycles += kCycles[op];
        goto stopped;
    }
#undef RMW
#undef RMW_ZP
#undef COMBO_AT
#undef SLO_M
#undef RLA_M
#undef SRE_M
#undef RRA_M
#undef DCP_M
#undef ISC_M
#undef SLO_P
#undef RLA_P
#undef SRE_P
#undef RRA_P
#undef DCP_P
#undef ISC_P
#undef LAX
#undef SHX_LIKE
    cycles += kCycles[op] + extra;
  }
stopped:

  this->pc = pc;
  this->a = a;
  this->x = x;
  this->y = y;
  this->s = s;
  nz_ = nz;
  zf_ = zf;
  c_ = c;
  v_ = v;
  i_ = i;
  d_ = d;
  cycles_ = cycles;
}

int Cpu6502::Step() {
  int64_t start = cycles_;
  Run(start + 1, -1);
  return int(cycles_ - start);
}

void Cpu6502::Run(int64_t end, int stop_pc) {
  if (jammed_) return;
  // RAM is mapped at pages 0 and 1 as one block, read and write alike, in the console.
  if (write_page_[0] && read_page_[0] == write_page_[0] && read_page_[1] == write_page_[0] + 256 &&
      write_page_[1] == write_page_[0] + 256)
    RunImpl<true>(end, stop_pc);
  else
    RunImpl<false>(end, stop_pc);
}

}  // namespace nes
