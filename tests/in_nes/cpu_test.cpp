// The 6502 core: blargg's instruction tests (run as NSF tunes) and the cycle counts that the
// tests cannot see, page-crossing and branch penalties included.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "plugins/in_nes/cpu6502.h"
#include "plugins/in_nes/nsf_player.h"
#include "testsupport.h"

namespace {

class FlatBus : public nes::CpuBus {
 public:
  uint8_t Read(uint16_t a) override { return mem[a]; }
  void Write(uint16_t a, uint8_t v) override { mem[a] = v; }
  uint8_t mem[0x10000] = {};
};

struct CycleCase {
  const char* name;
  std::vector<uint8_t> code;  // placed at $02F0
  uint8_t x, y;
  int cycles;
  uint16_t pc_after;
};

TEST(Cpu6502, CycleCountsWithPenalties) {
  const CycleCase cases[] = {
      {"LDA abs,X same page", {0xBD, 0x00, 0x30}, 0x10, 0, 4, 0x02F3},
      {"LDA abs,X page crossed", {0xBD, 0xF8, 0x30}, 0x10, 0, 5, 0x02F3},
      {"STA abs,X never pays extra", {0x9D, 0x00, 0x30}, 0x10, 0, 5, 0x02F3},
      {"LDA (zp),Y page crossed", {0xB1, 0x80}, 0, 0x20, 6, 0x02F2},
      {"STA (zp),Y", {0x91, 0x80}, 0, 0x01, 6, 0x02F2},
      {"INC abs,X", {0xFE, 0x00, 0x30}, 0x01, 0, 7, 0x02F3},
      {"BNE not taken", {0xD0, 0x02}, 0, 0, 2, 0x02F2},
      {"BEQ taken same page", {0xF0, 0x02}, 0, 0, 3, 0x02F4},
      {"BEQ taken across a page", {0xF0, 0x10}, 0, 0, 4, 0x0302},
      {"JSR", {0x20, 0x00, 0x40}, 0, 0, 6, 0x4000},
      {"JMP (ind) wraps in its page", {0x6C, 0xFF, 0x30}, 0, 0, 5, 0x1234},
      {"BRK", {0x00}, 0, 0, 7, 0x5678},
      {"DCP abs,Y (unofficial)", {0xDB, 0x00, 0x30}, 0, 0x01, 7, 0x02F3},
      {"LAX (zp),Y page crossed (unofficial)", {0xB3, 0x80}, 0, 0x20, 6, 0x02F2},
      {"NOP abs,X page crossed (unofficial)", {0xFC, 0xF8, 0x30}, 0x10, 0, 5, 0x02F3},
  };
  for (const CycleCase& c : cases) {
    FlatBus bus;
    for (size_t i = 0; i < c.code.size(); ++i) bus.mem[0x02F0 + i] = c.code[i];
    bus.mem[0x80] = 0xF0;  // ($80) = $30F0
    bus.mem[0x81] = 0x30;
    bus.mem[0x30FF] = 0x34;  // JMP ($30FF) takes its high byte from $3000
    bus.mem[0x3000] = 0x12;
    bus.mem[0x3100] = 0x99;
    bus.mem[0xFFFE] = 0x78;
    bus.mem[0xFFFF] = 0x56;
    nes::Cpu6502 cpu(&bus);
    cpu.pc = 0x02F0;
    cpu.x = c.x;
    cpu.y = c.y;
    cpu.SetP(nes::Cpu6502::kZ);  // Z set: BEQ taken, BNE not
    EXPECT_EQ(cpu.Step(), c.cycles) << c.name;
    EXPECT_EQ(cpu.pc, c.pc_after) << c.name;
    EXPECT_EQ(cpu.Cycles(), c.cycles) << c.name;
  }
}

TEST(Cpu6502, OperandsAndJumpTargetsAcrossAPageEdgeComeFromTheirOwnPage) {
  // Pages 2 and 3 are separate blocks; the bus holds other bytes at the same addresses, so a
  // byte read from the wrong place shows in A or in PC. Page 3 starts with LDA #$33; $0310
  // holds LDA #$31 in page 3, $0210 LDA #$21 in page 2.
  struct Case {
    const char* name;
    uint16_t at;
    std::vector<uint8_t> code;
    int64_t end;  // one run up to this cycle: the first instruction's length + 1 runs two
    uint8_t a;
    uint16_t pc_after;
  };
  const Case cases[] = {
      {"LDA # with the operand in the next page", 0x02FF, {0xA9, 0x42}, 1, 0x42, 0x0301},
      {"JMP with both address bytes in the next page", 0x02FF, {0x4C, 0x34, 0x12}, 1, 0, 0x1234},
      {"JMP with the high byte in the next page", 0x02FE, {0x4C, 0x78, 0x56}, 1, 0, 0x5678},
      {"JMP ending on the last byte of its page", 0x02FD, {0x4C, 0xBC, 0x9A}, 1, 0, 0x9ABC},
      {"JMP within the page", 0x02F0, {0x4C, 0x10, 0x02}, 4, 0x21, 0x0212},
      {"JMP to the next page", 0x02F0, {0x4C, 0x10, 0x03}, 4, 0x31, 0x0312},
      {"branch within the page", 0x02F0, {0xF0, 0x0B}, 4, 0x33, 0x02FF},
      {"branch to the next page", 0x02F0, {0xF0, 0x0E}, 5, 0x33, 0x0302},
      {"JSR to the next page", 0x02F0, {0x20, 0x10, 0x03}, 7, 0x31, 0x0312},
  };
  for (const Case& c : cases) {
    FlatBus bus;
    std::fill(bus.mem, bus.mem + sizeof bus.mem, uint8_t(0xEA));
    uint8_t page2[256] = {}, page3[256] = {};
    page2[0x10] = 0xA9, page2[0x11] = 0x21;
    page2[0xFD] = 0xA9, page2[0xFE] = 0x33;  // the branch within the page lands here
    page3[0x00] = 0xA9, page3[0x01] = 0x33;
    page3[0x10] = 0xA9, page3[0x11] = 0x31;
    for (size_t i = 0; i < c.code.size(); ++i) {
      uint16_t addr = uint16_t(c.at + i);
      (addr < 0x0300 ? page2 : page3)[addr & 0xFF] = c.code[i];
    }
    nes::Cpu6502 cpu(&bus);
    cpu.MapReadPage(0x02, page2);
    cpu.MapReadPage(0x03, page3);
    cpu.pc = c.at;
    cpu.SetP(nes::Cpu6502::kZ);  // Z set: BEQ taken
    cpu.Run(c.end, -1);
    EXPECT_EQ(cpu.pc, c.pc_after) << c.name;
    EXPECT_EQ(cpu.a, c.a) << c.name;
  }
}

TEST(Cpu6502, JamStopsTheProcessor) {
  FlatBus bus;
  bus.mem[0x0200] = 0x02;
  nes::Cpu6502 cpu(&bus);
  cpu.pc = 0x0200;
  cpu.Step();
  EXPECT_TRUE(cpu.Jammed());
  EXPECT_EQ(cpu.pc, 0x0200);
}

TEST(Cpu6502, RunStopsAtTheStopAddressOrTheTimeLimit) {
  // NOPs from $0200; the stop address is found whether its page is mapped memory or goes
  // through the bus.
  struct Case { bool mapped; int64_t end; int stop; uint16_t pc_after; int64_t cycles; };
  const Case cases[] = {
      {false, 1000, 0x0205, 0x0205, 10},
      {true, 1000, 0x0205, 0x0205, 10},
      {true, 7, 0x0205, 0x0204, 8},  // the time limit comes first
      {false, 7, -1, 0x0204, 8},
  };
  for (const Case& c : cases) {
    FlatBus bus;
    std::fill(bus.mem + 0x0200, bus.mem + 0x0300, uint8_t(0xEA));
    nes::Cpu6502 cpu(&bus);
    if (c.mapped) cpu.MapReadPage(0x02, bus.mem + 0x0200);
    cpu.pc = 0x0200;
    cpu.Run(c.end, c.stop);
    EXPECT_EQ(cpu.pc, c.pc_after) << c.mapped << " " << c.end;
    EXPECT_EQ(cpu.Cycles(), c.cycles) << c.mapped << " " << c.end;
  }
}

// blargg's tests write $80 to $6000 while running, then the result (0 = passed), with the
// signature DE B0 61 at $6001 and a text from $6004. Their INIT never returns.
TEST(Cpu6502, BlarggInstructionTests) {
  PP_REQUIRE_CORPUS(corpus);
  const char* files[] = {"instr_01-implied.nsf", "instr_09-branches.nsf", "instr_11-special.nsf"};
  for (const char* name : files) {
    bool ok = false;
    std::vector<uint8_t> bytes = pp::test::ReadFileBytes(corpus + "/nsf/" + name, &ok);
    ASSERT_TRUE(ok) << name;
    nes::NsfPlayer player;
    ASSERT_TRUE(player.Load(bytes.data(), bytes.size())) << name;
    auto signed_ = [&] {
      return player.Peek(0x6001) == 0xDE && player.Peek(0x6002) == 0xB0 && player.Peek(0x6003) == 0x61;
    };
    int seconds = 0;
    for (; seconds < 300; ++seconds) {
      if (signed_() && player.Peek(0x6000) != 0x80) break;
      player.Render(nullptr, nes::NsfPlayer::kSampleRate);
    }
    std::string text;
    for (uint16_t a = 0x6004; a < 0x6100 && player.Peek(a); ++a) text += char(player.Peek(a));
    EXPECT_TRUE(signed_()) << name;
    EXPECT_EQ(player.Peek(0x6000), 0) << name << " after " << seconds << " s: " << text;
    EXPECT_EQ(player.PlayCalls(), 0) << name << ": PLAY must not interrupt a running INIT";
  }
}

}  // namespace
