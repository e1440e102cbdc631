// What the writers share: the song's own arithmetic and the title fitting.
#include "tools/modwriter/Bytes.h"

namespace modwriter {

std::string FitTitle(const std::string& title, size_t width) {
  if (title.size() <= width) return title;
  std::string cut = title.substr(0, width);
  size_t space = cut.find_last_of(' ');
  if (space != std::string::npos && space > 0) cut.resize(space);
  return cut;
}

namespace {

// The named effects in each numbering, in the order of Fx; -1 where the numbering lacks one.
constexpr int kEffectCodes[][5] = {
    // ProTracker, letters, Imago Orpheus, Oktalyzer, Composer 669
    {-1, -1, -1, -1, -1},            // None
    {0x0, 'J' - '@', 0x09, 10, -1},  // Arpeggio
    {0x1, 'F' - '@', 0x12, 2, 0},    // PortaUp
    {0x2, 'E' - '@', 0x13, 1, 1},    // PortaDown
    {0x3, 'G' - '@', 0x03, -1, 2},   // TonePorta
    {0x4, 'H' - '@', 0x05, -1, 4},   // Vibrato
    {0xA, 'D' - '@', 0x0D, -1, -1},  // VolumeSlide
};

}  // namespace

int EffectCode(const Cell& c, Numbering numbering) {
  if (c.command >= 0) return c.command;
  return kEffectCodes[static_cast<int>(c.fx)][static_cast<int>(numbering)];
}

int NumberedEffect(const Cell& c) { return EffectCode(c, Numbering::kProTracker); }

int LetterEffect(const Cell& c) { return std::max(0, EffectCode(c, Numbering::kLetters)); }

double Song::Seconds() const {
  double rows = 0;
  for (int o : orders) rows += patterns[o].rows;
  return rows * speed * 2.5 / tempo;
}

Pattern Song::NewPattern(int rows) const {
  Pattern p;
  p.rows = rows;
  p.cells.assign(static_cast<size_t>(rows) * channels, Cell{});
  return p;
}

}  // namespace modwriter
