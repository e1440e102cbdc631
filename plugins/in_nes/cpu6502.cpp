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
  // The memory page of the current opcode, null when the opcode came through the bus, when
  // operands ran across a page edge or when a write went to the bus (it may switch banks).
  // Operand bytes, and the next opcode after a jump within the page, are read from it
  // without the page table.
  const uint8_t* code = nullptr;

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
      code = nullptr;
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
  // Operand bytes: from `code` while they stay in its page.
  auto fetch = [&]() NES_LAMBDA_INLINE -> uint8_t {
    if (__builtin_expect(uint8_t(pc) != 0 && code != nullptr, 1)) return code[uint8_t(pc++)];
    code = nullptr;
    return rd(pc++);
  };
  auto fetch16 = [&]() NES_LAMBDA_INLINE -> uint16_t {
    uint16_t lo, hi;
    if (__builtin_expect(uint8_t(pc - 1) < 0xFE && code != nullptr, 1)) {
      lo = code[uint8_t(pc)];
      hi = code[uint8_t(pc + 1)];
    } else {
      code = nullptr;
      lo = rd(pc);
      hi = rd(uint16_t(pc + 1));
    }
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

  // Threaded dispatch: every handler ends with its own fetch and indirect jump, so the
  // branch predictor sees which instruction came before (GNU labels as values).
  // clang-format off
  static const void* const kHandler[256] = {
      &&op_0x00, &&op_0x00_01, &&op_jam, &&op_0x00_03,
      &&op_0x04, &&op_0x00_05, &&op_0x00_06, &&op_0x00_07,
      &&op_0x08, &&op_0x00_09, &&op_0x00_0A, &&op_0x0B,
      &&op_0x0C, &&op_0x00_0D, &&op_0x00_0E, &&op_0x00_0F,
      &&op_0x10, &&op_0x00_11, &&op_jam, &&op_0x00_13,
      &&op_0x14, &&op_0x00_15, &&op_0x00_16, &&op_0x00_17,
      &&op_0x18, &&op_0x00_19, &&op_0x1A, &&op_0x00_1B,
      &&op_0x1C, &&op_0x00_1D, &&op_0x00_1E, &&op_0x00_1F,
      &&op_0x20, &&op_0x20_01, &&op_jam, &&op_0x20_03,
      &&op_0x24, &&op_0x20_05, &&op_0x20_06, &&op_0x20_07,
      &&op_0x28, &&op_0x20_09, &&op_0x20_0A, &&op_0x2B,
      &&op_0x2C, &&op_0x20_0D, &&op_0x20_0E, &&op_0x20_0F,
      &&op_0x30, &&op_0x20_11, &&op_jam, &&op_0x20_13,
      &&op_0x34, &&op_0x20_15, &&op_0x20_16, &&op_0x20_17,
      &&op_0x38, &&op_0x20_19, &&op_0x3A, &&op_0x20_1B,
      &&op_0x3C, &&op_0x20_1D, &&op_0x20_1E, &&op_0x20_1F,
      &&op_0x40, &&op_0x40_01, &&op_jam, &&op_0x40_03,
      &&op_0x44, &&op_0x40_05, &&op_0x40_06, &&op_0x40_07,
      &&op_0x48, &&op_0x40_09, &&op_0x40_0A, &&op_0x4B,
      &&op_0x4C, &&op_0x40_0D, &&op_0x40_0E, &&op_0x40_0F,
      &&op_0x50, &&op_0x40_11, &&op_jam, &&op_0x40_13,
      &&op_0x54, &&op_0x40_15, &&op_0x40_16, &&op_0x40_17,
      &&op_0x58, &&op_0x40_19, &&op_0x5A, &&op_0x40_1B,
      &&op_0x5C, &&op_0x40_1D, &&op_0x40_1E, &&op_0x40_1F,
      &&op_0x60, &&op_0x60_01, &&op_jam, &&op_0x60_03,
      &&op_0x64, &&op_0x60_05, &&op_0x60_06, &&op_0x60_07,
      &&op_0x68, &&op_0x60_09, &&op_0x60_0A, &&op_0x6B,
      &&op_0x6C, &&op_0x60_0D, &&op_0x60_0E, &&op_0x60_0F,
      &&op_0x70, &&op_0x60_11, &&op_jam, &&op_0x60_13,
      &&op_0x74, &&op_0x60_15, &&op_0x60_16, &&op_0x60_17,
      &&op_0x78, &&op_0x60_19, &&op_0x7A, &&op_0x60_1B,
      &&op_0x7C, &&op_0x60_1D, &&op_0x60_1E, &&op_0x60_1F,
      &&op_0x80, &&op_0x81, &&op_0x82, &&op_0x83,
      &&op_0x84, &&op_0x85, &&op_0x86, &&op_0x87,
      &&op_0x88, &&op_0x89, &&op_0x8A, &&op_0x8B,
      &&op_0x8C, &&op_0x8D, &&op_0x8E, &&op_0x8F,
      &&op_0x90, &&op_0x91, &&op_jam, &&op_0x93,
      &&op_0x94, &&op_0x95, &&op_0x96, &&op_0x97,
      &&op_0x98, &&op_0x99, &&op_0x9A, &&op_0x9B,
      &&op_0x9C, &&op_0x9D, &&op_0x9E, &&op_0x9F,
      &&op_0xA0, &&op_0xA1, &&op_0xA2, &&op_0xA3,
      &&op_0xA4, &&op_0xA5, &&op_0xA6, &&op_0xA7,
      &&op_0xA8, &&op_0xA9, &&op_0xAA, &&op_0xAB,
      &&op_0xAC, &&op_0xAD, &&op_0xAE, &&op_0xAF,
      &&op_0xB0, &&op_0xB1, &&op_jam, &&op_0xB3,
      &&op_0xB4, &&op_0xB5, &&op_0xB6, &&op_0xB7,
      &&op_0xB8, &&op_0xB9, &&op_0xBA, &&op_0xBB,
      &&op_0xBC, &&op_0xBD, &&op_0xBE, &&op_0xBF,
      &&op_0xC0, &&op_0xC0_01, &&op_0xC2, &&op_0xC0_03,
      &&op_0xC4, &&op_0xC0_05, &&op_0xC6, &&op_0xC0_07,
      &&op_0xC8, &&op_0xC0_09, &&op_0xCA, &&op_0xCB,
      &&op_0xCC, &&op_0xC0_0D, &&op_0xCE, &&op_0xC0_0F,
      &&op_0xD0, &&op_0xC0_11, &&op_jam, &&op_0xC0_13,
      &&op_0xD4, &&op_0xC0_15, &&op_0xD6, &&op_0xC0_17,
      &&op_0xD8, &&op_0xC0_19, &&op_0xDA, &&op_0xC0_1B,
      &&op_0xDC, &&op_0xC0_1D, &&op_0xDE, &&op_0xC0_1F,
      &&op_0xE0, &&op_0xE0_01, &&op_0xE2, &&op_0xE0_03,
      &&op_0xE4, &&op_0xE0_05, &&op_0xE6, &&op_0xE0_07,
      &&op_0xE8, &&op_0xE0_09, &&op_0xEA, &&op_0xEB,
      &&op_0xEC, &&op_0xE0_0D, &&op_0xEE, &&op_0xE0_0F,
      &&op_0xF0, &&op_0xE0_11, &&op_jam, &&op_0xE0_13,
      &&op_0xF4, &&op_0xE0_15, &&op_0xF6, &&op_0xE0_17,
      &&op_0xF8, &&op_0xE0_19, &&op_0xFA, &&op_0xE0_1B,
      &&op_0xFC, &&op_0xE0_1D, &&op_0xFE, &&op_0xE0_1F,
  };
  // clang-format on
  uint8_t op;
  uint16_t ea;
  uint8_t m;
// Fetches the next opcode and jumps to its handler. The stop address lies where no memory is
// mapped (Run makes sure), so only a fetch through the bus can be on it.
#define DISPATCH                                                 \
  {                                                              \
    extra = 0;                                                   \
    code = rd_page[pc >> 8];                                     \
    if (__builtin_expect(code != nullptr, 1)) {                  \
      op = code[pc & 0xFF];                                      \
      ++pc;                                                      \
    } else {                                                     \
      if (pc == stop_pc) goto stopped;                           \
      cycles_ = cycles;                                          \
      op = bus_->Read(pc++);                                     \
    }                                                            \
    goto *kHandler[op];                                          \
  }
// Ends an instruction: its cycles, the time limit, the next instruction.
#define NEXT                                                     \
  {                                                              \
    cycles += kCycles[op] + extra;                               \
    if (__builtin_expect(cycles >= end, 0)) goto stopped;        \
    DISPATCH                                                     \
  }
// The same after a jump, branch or return from the opcode at `from`: a next opcode in the
// same page is read from `code` without the page table (short loops, nested calls).
#define NEXT_NEAR(from)                                          \
  {                                                              \
    cycles += kCycles[op] + extra;                               \
    if (__builtin_expect(cycles >= end, 0)) goto stopped;        \
    if (__builtin_expect(code != nullptr && ((pc ^ (from)) & 0xFF00) == 0, 1)) { \
      extra = 0;                                                 \
      op = code[uint8_t(pc)];                                    \
      ++pc;                                                      \
      goto *kHandler[op];                                        \
    }                                                            \
    DISPATCH                                                     \
  }
  if (cycles >= end) goto stopped;
  DISPATCH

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


      // Loads and stores.
      op_0xA9: a = fetch(); set_nz(a); NEXT;
      op_0xA5: a = rd_zp(fetch()); set_nz(a); NEXT;
      op_0xB5: a = rd_zp(zp_x()); set_nz(a); NEXT;
      op_0xAD: a = rd(fetch16()); set_nz(a); NEXT;
      op_0xBD: a = rd(abs_i(x, true)); set_nz(a); NEXT;
      op_0xB9: a = rd(abs_i(y, true)); set_nz(a); NEXT;
      op_0xA1: a = rd(ind_x()); set_nz(a); NEXT;
      op_0xB1: a = rd(ind_y(true)); set_nz(a); NEXT;
      op_0xA2: x = fetch(); set_nz(x); NEXT;
      op_0xA6: x = rd_zp(fetch()); set_nz(x); NEXT;
      op_0xB6: x = rd_zp(zp_y()); set_nz(x); NEXT;
      op_0xAE: x = rd(fetch16()); set_nz(x); NEXT;
      op_0xBE: x = rd(abs_i(y, true)); set_nz(x); NEXT;
      op_0xA0: y = fetch(); set_nz(y); NEXT;
      op_0xA4: y = rd_zp(fetch()); set_nz(y); NEXT;
      op_0xB4: y = rd_zp(zp_x()); set_nz(y); NEXT;
      op_0xAC: y = rd(fetch16()); set_nz(y); NEXT;
      op_0xBC: y = rd(abs_i(x, true)); set_nz(y); NEXT;
      op_0x85: wr_zp(fetch(), a); NEXT;
      op_0x95: wr_zp(zp_x(), a); NEXT;
      op_0x8D: wr(fetch16(), a); NEXT;
      op_0x9D: wr(abs_i(x, false), a); NEXT;
      op_0x99: wr(abs_i(y, false), a); NEXT;
      op_0x81: wr(ind_x(), a); NEXT;
      op_0x91: wr(ind_y(false), a); NEXT;
      op_0x86: wr_zp(fetch(), x); NEXT;
      op_0x96: wr_zp(zp_y(), x); NEXT;
      op_0x8E: wr(fetch16(), x); NEXT;
      op_0x84: wr_zp(fetch(), y); NEXT;
      op_0x94: wr_zp(zp_x(), y); NEXT;
      op_0x8C: wr(fetch16(), y); NEXT;

      // Transfers and stack.
      op_0xAA: x = a; set_nz(x); NEXT;
      op_0xA8: y = a; set_nz(y); NEXT;
      op_0x8A: a = x; set_nz(a); NEXT;
      op_0x98: a = y; set_nz(a); NEXT;
      op_0xBA: x = s; set_nz(x); NEXT;
      op_0x9A: s = x; NEXT;
      op_0x48: push(a); NEXT;
      op_0x08: push(get_p()); NEXT;
      op_0x68: a = pull(); set_nz(a); NEXT;
      op_0x28: set_p(pull()); NEXT;

      // Logic and arithmetic.
#define ALU(base, expr)                                     \
      op_##base##_09: m = fetch(); expr; NEXT;           \
      op_##base##_05: m = rd_zp(fetch()); expr; NEXT;    \
      op_##base##_15: m = rd_zp(zp_x()); expr; NEXT;     \
      op_##base##_0D: m = rd(fetch16()); expr; NEXT;     \
      op_##base##_1D: m = rd(abs_i(x, true)); expr; NEXT; \
      op_##base##_19: m = rd(abs_i(y, true)); expr; NEXT; \
      op_##base##_01: m = rd(ind_x()); expr; NEXT;       \
      op_##base##_11: m = rd(ind_y(true)); expr; NEXT;
      ALU(0x00, { a |= m; set_nz(a); })
      ALU(0x20, { a &= m; set_nz(a); })
      ALU(0x40, { a ^= m; set_nz(a); })
      ALU(0x60, adc(m))
      ALU(0xC0, cmp(a, m))
      ALU(0xE0, adc(uint8_t(~m)))
#undef ALU
      op_0xEB: adc(uint8_t(~fetch())); NEXT;  // unofficial SBC #imm
      op_0xE0: cmp(x, fetch()); NEXT;
      op_0xE4: cmp(x, rd_zp(fetch())); NEXT;
      op_0xEC: cmp(x, rd(fetch16())); NEXT;
      op_0xC0: cmp(y, fetch()); NEXT;
      op_0xC4: cmp(y, rd_zp(fetch())); NEXT;
      op_0xCC: cmp(y, rd(fetch16())); NEXT;
      op_0x24: m = rd_zp(fetch()); nz = m; zf = a & m; v = (m >> 6) & 1; NEXT;
      op_0x2C: m = rd(fetch16()); nz = m; zf = a & m; v = (m >> 6) & 1; NEXT;

      // Shifts, increments.
#define SHIFT(base, fn)                                \
      op_##base##_0A: a = fn(a); NEXT;              \
      op_##base##_06: RMW_ZP(fetch(), fn) NEXT;     \
      op_##base##_16: RMW_ZP(zp_x(), fn) NEXT;      \
      op_##base##_0E: RMW(fetch16(), fn) NEXT;      \
      op_##base##_1E: RMW(abs_i(x, false), fn) NEXT;
      SHIFT(0x00, asl)
      SHIFT(0x20, rol)
      SHIFT(0x40, lsr)
      SHIFT(0x60, ror)
#undef SHIFT
#define INC_M(v_) [&](uint8_t q_) NES_LAMBDA_INLINE { q_ = uint8_t(q_ + 1); set_nz(q_); return q_; }(v_)
#define DEC_M(v_) [&](uint8_t q_) NES_LAMBDA_INLINE { q_ = uint8_t(q_ - 1); set_nz(q_); return q_; }(v_)
      op_0xE6: RMW_ZP(fetch(), INC_M) NEXT;
      op_0xF6: RMW_ZP(zp_x(), INC_M) NEXT;
      op_0xEE: RMW(fetch16(), INC_M) NEXT;
      op_0xFE: RMW(abs_i(x, false), INC_M) NEXT;
      op_0xC6: RMW_ZP(fetch(), DEC_M) NEXT;
      op_0xD6: RMW_ZP(zp_x(), DEC_M) NEXT;
      op_0xCE: RMW(fetch16(), DEC_M) NEXT;
      op_0xDE: RMW(abs_i(x, false), DEC_M) NEXT;
#undef INC_M
#undef DEC_M
      op_0xE8: ++x; set_nz(x); NEXT;
      op_0xC8: ++y; set_nz(y); NEXT;
      op_0xCA: --x; set_nz(x); NEXT;
      op_0x88: --y; set_nz(y); NEXT;

      // Flags.
      op_0x18: c = 0; NEXT;
      op_0x38: c = 1; NEXT;
      op_0x58: i = 0; NEXT;
      op_0x78: i = 1; NEXT;
      op_0xB8: v = 0; NEXT;
      op_0xD8: d = 0; NEXT;
      op_0xF8: d = 1; NEXT;

      // Branches.
      op_0x10: { const uint16_t from = uint16_t(pc - 1); branch(!(nz & 0x80)); NEXT_NEAR(from); }
      op_0x30: { const uint16_t from = uint16_t(pc - 1); branch(nz & 0x80); NEXT_NEAR(from); }
      op_0x50: { const uint16_t from = uint16_t(pc - 1); branch(!v); NEXT_NEAR(from); }
      op_0x70: { const uint16_t from = uint16_t(pc - 1); branch(v); NEXT_NEAR(from); }
      op_0x90: { const uint16_t from = uint16_t(pc - 1); branch(!c); NEXT_NEAR(from); }
      op_0xB0: { const uint16_t from = uint16_t(pc - 1); branch(c); NEXT_NEAR(from); }
      op_0xD0: { const uint16_t from = uint16_t(pc - 1); branch(zf != 0); NEXT_NEAR(from); }
      op_0xF0: { const uint16_t from = uint16_t(pc - 1); branch(zf == 0); NEXT_NEAR(from); }

      // Jumps, calls, interrupts.
      op_0x4C: { const uint16_t from = uint16_t(pc - 1); pc = fetch16(); NEXT_NEAR(from); }
      op_0x6C: {
        const uint16_t from = uint16_t(pc - 1);
        uint16_t ptr = fetch16();
        // The pointer's high byte is read from the same page (the 6502's indirect-jump quirk).
        uint16_t lo = rd(ptr);
        pc = uint16_t(lo | (rd(uint16_t((ptr & 0xFF00) | uint8_t(ptr + 1))) << 8));
        NEXT_NEAR(from);
      }
      op_0x20: {
        const uint16_t from = uint16_t(pc - 1);
        uint16_t dest = fetch16();
        uint16_t ret = uint16_t(pc - 1);
        push(uint8_t(ret >> 8));
        push(uint8_t(ret));
        pc = dest;
        NEXT_NEAR(from);
      }
      op_0x60: {
        const uint16_t from = uint16_t(pc - 1);
        uint16_t lo = pull();
        uint16_t hi = pull();
        pc = uint16_t(((hi << 8) | lo) + 1);
        NEXT_NEAR(from);
      }
      op_0x40: {
        const uint16_t from = uint16_t(pc - 1);
        set_p(pull());
        uint16_t lo = pull();
        uint16_t hi = pull();
        pc = uint16_t((hi << 8) | lo);
        NEXT_NEAR(from);
      }
      op_0x00: {
        const uint16_t from = uint16_t(pc - 1);
        ++pc;
        push(uint8_t(pc >> 8));
        push(uint8_t(pc));
        push(get_p());
        i = 1;
        uint16_t lo = rd(0xFFFE);
        pc = uint16_t(lo | (rd(0xFFFF) << 8));
        NEXT_NEAR(from);
      }
      op_0xEA: NEXT;

      // Unofficial opcodes. The dummy reads outside the zero page stay: they may reach $4015.
      op_0x1A: op_0x3A: op_0x5A: op_0x7A: op_0xDA: op_0xFA: NEXT;
      op_0x80: op_0x82: op_0x89: op_0xC2: op_0xE2: fetch(); NEXT;
      op_0x04: op_0x44: op_0x64: rd_zp(fetch()); NEXT;
      op_0x14: op_0x34: op_0x54: op_0x74: op_0xD4: op_0xF4: rd_zp(zp_x()); NEXT;
      op_0x0C: rd(fetch16()); NEXT;
      op_0x1C: op_0x3C: op_0x5C: op_0x7C: op_0xDC: op_0xFC: rd(abs_i(x, true)); NEXT;
#define COMBO(base, M, P)                                          \
      op_##base##_03: COMBO_AT(ind_x(), rd, wr, M, P) NEXT;       \
      op_##base##_07: COMBO_AT(fetch(), rd_zp, wr_zp, M, P) NEXT; \
      op_##base##_0F: COMBO_AT(fetch16(), rd, wr, M, P) NEXT;     \
      op_##base##_13: COMBO_AT(ind_y(false), rd, wr, M, P) NEXT;  \
      op_##base##_17: COMBO_AT(zp_x(), rd_zp, wr_zp, M, P) NEXT;  \
      op_##base##_1B: COMBO_AT(abs_i(y, false), rd, wr, M, P) NEXT; \
      op_##base##_1F: COMBO_AT(abs_i(x, false), rd, wr, M, P) NEXT;
      COMBO(0x00, SLO_M, SLO_P)
      COMBO(0x20, RLA_M, RLA_P)
      COMBO(0x40, SRE_M, SRE_P)
      COMBO(0x60, RRA_M, RRA_P)
      COMBO(0xC0, DCP_M, DCP_P)
      COMBO(0xE0, ISC_M, ISC_P)
#undef COMBO
      op_0xA7: LAX(rd_zp(fetch())) NEXT;
      op_0xB7: LAX(rd_zp(zp_y())) NEXT;
      op_0xAF: LAX(rd(fetch16())) NEXT;
      op_0xBF: LAX(rd(abs_i(y, true))) NEXT;
      op_0xA3: LAX(rd(ind_x())) NEXT;
      op_0xB3: LAX(rd(ind_y(true))) NEXT;
      op_0xAB: LAX(uint8_t((a | 0xEE) & fetch())) NEXT;
      op_0x87: wr_zp(fetch(), uint8_t(a & x)); NEXT;
      op_0x97: wr_zp(zp_y(), uint8_t(a & x)); NEXT;
      op_0x8F: wr(fetch16(), uint8_t(a & x)); NEXT;
      op_0x83: wr(ind_x(), uint8_t(a & x)); NEXT;
      op_0x0B: op_0x2B: a &= fetch(); set_nz(a); c = a >> 7; NEXT;
      op_0x4B: a &= fetch(); a = lsr(a); NEXT;
      op_0x6B: {
        a &= fetch();
        a = uint8_t((a >> 1) | (c << 7));
        set_nz(a);
        c = (a >> 6) & 1;
        v = ((a >> 6) ^ (a >> 5)) & 1;
        NEXT;
      }
      op_0xCB: {
        unsigned ax = a & x;
        unsigned imm = fetch();
        c = ax >= imm;
        x = uint8_t(ax - imm);
        set_nz(x);
        NEXT;
      }
      op_0x8B: a = uint8_t((a | 0xEE) & x & fetch()); set_nz(a); NEXT;
      op_0xBB: m = uint8_t(rd(abs_i(y, true)) & s); a = x = s = m; set_nz(m); NEXT;
      op_0x9C: SHX_LIKE(y, fetch16(), x) NEXT;
      op_0x9E: SHX_LIKE(x, fetch16(), y) NEXT;
      op_0x9F: SHX_LIKE(a & x, fetch16(), y) NEXT;
      op_0x9B: s = a & x; SHX_LIKE(s, fetch16(), y) NEXT;
      op_0x93: {
        uint8_t zp = fetch();
        uint16_t base = uint16_t(rd_zp(zp) | (rd_zp(uint8_t(zp + 1)) << 8));
        wr(uint16_t(base + y), uint8_t(a & x & ((base >> 8) + 1)));
        NEXT;
      }

      op_jam:  // KIL/JAM: the processor stops until reset.
        --pc;
        jammed_ = true;
        cycles += kCycles[op];
        goto stopped;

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
#undef NEXT
#undef NEXT_NEAR
#undef DISPATCH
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
  const bool direct_ram = write_page_[0] && read_page_[0] == write_page_[0] &&
                          read_page_[1] == write_page_[0] + 256 && write_page_[1] == write_page_[0] + 256;
  // A run compares PC with the stop address only on fetches through the bus; a stop address
  // in mapped memory is watched by running one instruction at a time.
  if (stop_pc >= 0 && read_page_[stop_pc >> 8]) {
    while (cycles_ < end && pc != stop_pc && !jammed_) {
      if (direct_ram)
        RunImpl<true>(cycles_ + 1, -1);
      else
        RunImpl<false>(cycles_ + 1, -1);
    }
    return;
  }
  if (direct_ram)
    RunImpl<true>(end, stop_pc);
  else
    RunImpl<false>(end, stop_pc);
}

}  // namespace nes
