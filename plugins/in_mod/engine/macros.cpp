// MIDI macros (Zxx, and OpenMPT's smooth \xx): the macro text is spelled out into bytes, letters
// standing for the channel's values, and the internal messages F0 F0 cc vv among them set the
// channel's resonant filter. Messages for outside MIDI devices have no receiver here.
#include "plugins/in_mod/engine/player_internal.h"

#include <algorithm>
#include <cmath>

namespace inmod {

namespace {

int HexDigit(char k) {
  if (k >= '0' && k <= '9') return k - '0';
  if (k >= 'A' && k <= 'F') return k - 'A' + 10;
  return -1;
}

// The bytes a macro's text gives, in a fixed buffer: Zxx runs while the song renders, where
// nothing is allocated. A text has 32 characters at most, each giving at most two bytes.
class MacroBytes {
 public:
  void push_back(uint8_t b) {
    if (n_ < sizeof b_) b_[n_++] = b;
  }
  uint8_t back() const { return b_[n_ - 1]; }
  size_t size() const { return n_; }
  uint8_t operator[](size_t i) const { return b_[i]; }

 private:
  uint8_t b_[2 * 32 + 2];
  size_t n_ = 0;
};

}  // namespace

void Sequencer::Macro(int c, uint8_t prm, bool smooth, bool first) {
  Channel& ch = p.channels_[c];
  // Zxx acts once, on the row's first tick; \xx moves its value on every tick of the row.
  if (!first && !smooth) return;
  const std::string& text = prm < 0x80 ? s.macros.param[ch.macro & 15] : s.macros.fixed[prm - 0x80];
  if (text.empty()) return;
  Voice* fg = Fg(ch);
  // The values the letters stand for.
  const int z = prm;  // a fixed macro's z is its own parameter, 0x80..0xFF
  const int note = std::clamp(ch.last_note - 1, 0, 127);
  const int velocity = std::min(127, ch.volume * 2);
  int computed = velocity;
  if (fg && fg->ins && fg->ins->vol_env.enabled && fg->env_on[0])
    computed = computed * EnvValue(fg->ins->vol_env, fg->env_pos[0]) / 64;
  const int pan = std::min(127, ch.pan / 2);
  MacroBytes bytes;
  int nibble = -1;   // a high nibble waiting for its low one
  size_t sysex = 0;  // where the current SysEx message started (for the checksum letter)
  auto put_nibble = [&](int d) {
    if (nibble < 0) { nibble = d; return; }
    bytes.push_back(static_cast<uint8_t>(nibble << 4 | d));
    nibble = -1;
    if (bytes.back() == 0xF0) sysex = bytes.size() - 1;
  };
  auto put_byte = [&](int b) {
    if (nibble >= 0) { bytes.push_back(static_cast<uint8_t>(nibble)); nibble = -1; }
    bytes.push_back(static_cast<uint8_t>(b));
  };
  for (char k : text) {
    int d = HexDigit(k);
    if (d >= 0) { put_nibble(d); continue; }
    switch (k) {
      case 'c': put_nibble(0); break;  // MIDI channel: sample instruments have none of their own
      case 'z': put_byte(z); break;
      case 'n': put_byte(note); break;
      case 'v': put_byte(velocity); break;
      case 'u': put_byte(computed); break;
      case 'x': case 'y': put_byte(pan); break;
      case 'h': put_byte(c & 0x7F); break;
      case 'o': put_byte(ch.last_offset); break;
      case 'm': put_byte(fg && fg->backwards ? 1 : 0); break;
      case 'a': case 'b': case 'p': put_byte(0); break;
      case 's': {  // Roland checksum over the SysEx message's address and data
        int sum = 0;
        for (size_t i = sysex + 5; i < bytes.size(); ++i) sum += bytes[i];
        put_byte((128 - (sum & 127)) & 127);
        break;
      }
      default: break;  // spaces and unknown letters
    }
  }
  if (nibble >= 0) bytes.push_back(static_cast<uint8_t>(nibble));  // a lone last nibble ends the text

  // Ticks left in the row, for the glide of a smooth macro towards its value.
  const int ticks_left = std::max(1, p.speed_ - p.tick_ % std::max(1, p.speed_));
  auto glide = [&](int cur, int target) {
    if (!smooth) return target;
    return cur + static_cast<int>(std::lround(static_cast<double>(target - cur) / ticks_left));
  };
  for (size_t i = 0; i < bytes.size();) {
    if (bytes[i] == 0xF0 && i + 3 < bytes.size() && (bytes[i + 1] == 0xF0 || bytes[i + 1] == 0xF1)) {
      const int cmd = bytes[i + 2], val = bytes[i + 3];
      // A value with its top bit set is no data byte (a letter such as o can give one): the
      // message is dropped and the filter keeps its setting.
      if (bytes[i + 1] == 0xF0 && val < 0x80) {
        if (cmd <= 0x02) ch.filter_set = true;
        switch (cmd) {
          case 0x00: ch.cutoff = glide(ch.cutoff, val); break;
          case 0x01: ch.resonance = glide(ch.resonance, val); break;
          case 0x02: if (val < 0x20) ch.high_pass = val >= 0x10; break;
          default: break;  // plug-in mix and parameters: no plug-ins here
        }
      }
      i += 4;
    } else if (bytes[i] == 0xFA || bytes[i] == 0xFC || bytes[i] == 0xFF) {
      // Start, stop and reset put the channel's filter back to open; the playing note keeps
      // its filter (cut-off 127 without resonance leaves a filter alone), the next one starts
      // unfiltered.
      ch.cutoff = 127;
      ch.resonance = 0;
      ++i;
    } else if (bytes[i] == 0xF0) {  // SysEx for an outside device: skip to its end
      while (i < bytes.size() && bytes[i] != 0xF7) ++i;
      ++i;
    } else {
      ++i;
    }
  }
  if (fg) {
    fg->cutoff = ch.cutoff;
    fg->resonance = ch.resonance;
    fg->high_pass = ch.high_pass;
    fg->filter_set = ch.filter_set;
  }
}

}  // namespace inmod
