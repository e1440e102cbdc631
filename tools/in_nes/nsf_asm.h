// A very small 6502 assembler and NSF writer for our own tunes and test fixtures: instructions
// are emitted by mnemonic and addressing mode, labels may be used before they are placed, and
// the result is wrapped in a 128-byte NSF header.
#pragma once

#include <cstdint>
#include <cstring>
#include <map>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace nesasm {

enum Mode { kImp, kImm, kZp, kZpX, kAbs, kAbsX, kAbsY, kIndY, kAcc };

class Assembler {
 public:
  explicit Assembler(uint16_t origin) : origin_(origin) {}

  uint16_t Here() const { return uint16_t(origin_ + bytes_.size()); }
  void Label(const std::string& name) { labels_[name] = Here(); }
  void Byte(uint8_t b) { bytes_.push_back(b); }
  void Bytes(const std::vector<uint8_t>& v) { bytes_.insert(bytes_.end(), v.begin(), v.end()); }
  void Word(uint16_t w) { Byte(uint8_t(w)); Byte(uint8_t(w >> 8)); }

  // One instruction with a numeric operand (none for implied and accumulator forms).
  void Op(const char* mnemonic, Mode mode = kImp, unsigned operand = 0) {
    Byte(Opcode(mnemonic, mode));
    switch (mode) {
      case kImm: case kZp: case kZpX: case kIndY: Byte(uint8_t(operand)); break;
      case kAbs: case kAbsX: case kAbsY: Word(uint16_t(operand)); break;
      default: break;
    }
  }
  // An absolute-mode instruction (JMP, JSR, LDA abs,X ...) whose address is a label.
  void OpLabel(const char* mnemonic, Mode mode, const std::string& label) {
    Byte(Opcode(mnemonic, mode));
    fixups_.push_back({bytes_.size(), label, false});
    Word(0);
  }
  // A relative branch to a label.
  void Branch(const char* mnemonic, const std::string& label) {
    Byte(Opcode(mnemonic, kImp));
    fixups_.push_back({bytes_.size(), label, true});
    Byte(0);
  }
  // Low or high byte of a label's address as an immediate operand.
  void ImmLo(const char* mnemonic, const std::string& label) { Byte(Opcode(mnemonic, kImm)); lo_.push_back({bytes_.size(), label, false}); Byte(0); }
  void ImmHi(const char* mnemonic, const std::string& label) { Byte(Opcode(mnemonic, kImm)); hi_.push_back({bytes_.size(), label, false}); Byte(0); }

  uint16_t Address(const std::string& label) const {
    auto it = labels_.find(label);
    if (it == labels_.end()) throw std::runtime_error("undefined label " + label);
    return it->second;
  }

  // Resolves every label use and returns the code.
  std::vector<uint8_t> Finish() {
    for (const Fixup& f : fixups_) {
      uint16_t target = Address(f.label);
      if (f.relative) {
        int off = int(target) - int(origin_ + f.at + 1);
        if (off < -128 || off > 127) throw std::runtime_error("branch out of range to " + f.label);
        bytes_[f.at] = uint8_t(int8_t(off));
      } else {
        bytes_[f.at] = uint8_t(target);
        bytes_[f.at + 1] = uint8_t(target >> 8);
      }
    }
    for (const Fixup& f : lo_) bytes_[f.at] = uint8_t(Address(f.label));
    for (const Fixup& f : hi_) bytes_[f.at] = uint8_t(Address(f.label) >> 8);
    return bytes_;
  }

 private:
  struct Fixup { size_t at; std::string label; bool relative; };

  static uint8_t Opcode(const char* m, Mode mode) {
    struct Entry { const char* m; Mode mode; uint8_t op; };
    static const Entry kTable[] = {
        {"LDA", kImm, 0xA9}, {"LDA", kZp, 0xA5}, {"LDA", kZpX, 0xB5}, {"LDA", kAbs, 0xAD},
        {"LDA", kAbsX, 0xBD}, {"LDA", kAbsY, 0xB9}, {"LDA", kIndY, 0xB1},
        {"LDX", kImm, 0xA2}, {"LDX", kZp, 0xA6}, {"LDX", kAbs, 0xAE}, {"LDX", kAbsY, 0xBE},
        {"LDY", kImm, 0xA0}, {"LDY", kZp, 0xA4}, {"LDY", kAbs, 0xAC}, {"LDY", kAbsX, 0xBC},
        {"STA", kZp, 0x85}, {"STA", kZpX, 0x95}, {"STA", kAbs, 0x8D}, {"STA", kAbsX, 0x9D},
        {"STA", kAbsY, 0x99}, {"STA", kIndY, 0x91},
        {"STX", kZp, 0x86}, {"STX", kAbs, 0x8E}, {"STY", kZp, 0x84}, {"STY", kAbs, 0x8C},
        {"ADC", kImm, 0x69}, {"ADC", kZp, 0x65}, {"SBC", kImm, 0xE9}, {"AND", kImm, 0x29},
        {"ORA", kImm, 0x09}, {"ORA", kZp, 0x05}, {"EOR", kImm, 0x49},
        {"CMP", kImm, 0xC9}, {"CMP", kZp, 0xC5}, {"CPX", kImm, 0xE0}, {"CPY", kImm, 0xC0},
        {"INC", kZp, 0xE6}, {"INC", kAbs, 0xEE}, {"DEC", kZp, 0xC6}, {"DEC", kAbs, 0xCE},
        {"INX", kImp, 0xE8}, {"INY", kImp, 0xC8}, {"DEX", kImp, 0xCA}, {"DEY", kImp, 0x88},
        {"ASL", kAcc, 0x0A}, {"LSR", kAcc, 0x4A}, {"ROL", kAcc, 0x2A}, {"ROR", kAcc, 0x6A},
        {"TAX", kImp, 0xAA}, {"TAY", kImp, 0xA8}, {"TXA", kImp, 0x8A}, {"TYA", kImp, 0x98},
        {"PHA", kImp, 0x48}, {"PLA", kImp, 0x68}, {"CLC", kImp, 0x18}, {"SEC", kImp, 0x38},
        {"RTS", kImp, 0x60}, {"NOP", kImp, 0xEA},
        {"JMP", kAbs, 0x4C}, {"JSR", kAbs, 0x20},
        {"BNE", kImp, 0xD0}, {"BEQ", kImp, 0xF0}, {"BPL", kImp, 0x10}, {"BMI", kImp, 0x30},
        {"BCC", kImp, 0x90}, {"BCS", kImp, 0xB0},
    };
    for (const Entry& e : kTable)
      if (std::strcmp(e.m, m) == 0 && e.mode == mode) return e.op;
    throw std::runtime_error(std::string("no such instruction form: ") + m);
  }

  uint16_t origin_;
  std::vector<uint8_t> bytes_;
  std::map<std::string, uint16_t> labels_;
  std::vector<Fixup> fixups_, lo_, hi_;
};

struct NsfHeader {
  uint8_t songs = 1, start_song = 1;
  uint16_t load = 0x8000, init = 0x8000, play = 0x8000;
  std::string title, artist, copyright;
  uint16_t ntsc_speed_us = 16639, pal_speed_us = 19997;
  uint8_t banks[8] = {};
  uint8_t region = 0;
};

// Emits register writes, LDA #value / STA reg for each (address, value) pair in order.
inline void EmitWrites(Assembler& a, const std::vector<std::pair<uint16_t, uint8_t>>& writes) {
  for (auto [reg, value] : writes) {
    a.Op("LDA", kImm, value);
    a.Op("STA", kAbs, reg);
  }
}

// Emits the start of a steady pulse-1 tone: constant volume 15, duty 50 %, period low byte
// `period`, length counter loaded.
inline void EmitPulseTone(Assembler& a, uint8_t period = 0xFD) {
  EmitWrites(a, {{0x4000, 0xBF}, {0x4002, period}, {0x4003, 0x00}});
}

// A complete NSF file: header plus program image.
inline std::vector<uint8_t> BuildNsf(const NsfHeader& h, const std::vector<uint8_t>& image) {
  std::vector<uint8_t> f(0x80, 0);
  std::memcpy(f.data(), "NESM\x1A", 5);
  f[5] = 1;
  f[6] = h.songs;
  f[7] = h.start_song;
  auto le = [&](size_t at, uint16_t v) { f[at] = uint8_t(v); f[at + 1] = uint8_t(v >> 8); };
  le(8, h.load);
  le(0x0A, h.init);
  le(0x0C, h.play);
  auto text = [&](size_t at, const std::string& s) {
    for (size_t i = 0; i < s.size() && i < 31; ++i) f[at + i] = uint8_t(s[i]);
  };
  text(0x0E, h.title);
  text(0x2E, h.artist);
  text(0x4E, h.copyright);
  le(0x6E, h.ntsc_speed_us);
  std::memcpy(f.data() + 0x70, h.banks, 8);
  le(0x78, h.pal_speed_us);
  f[0x7A] = h.region;
  f.insert(f.end(), image.begin(), image.end());
  return f;
}

// A tune whose INIT only writes the given registers ((address, value) pairs, in order) and
// whose PLAY does nothing: a steady sound for tests.
inline std::vector<uint8_t> RegisterNsf(const std::vector<std::pair<uint16_t, uint8_t>>& writes,
                                        const std::string& title = "") {
  Assembler a(0x8000);
  a.Label("init");
  EmitWrites(a, writes);
  a.Label("play");
  a.Op("RTS");
  std::vector<uint8_t> code = a.Finish();
  NsfHeader h;
  h.init = a.Address("init");
  h.play = a.Address("play");
  h.title = title;
  return BuildNsf(h, code);
}

}  // namespace nesasm
