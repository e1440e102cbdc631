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

int NumberedEffect(const Cell& c) {
  if (c.command >= 0) return c.command;
  switch (c.fx) {
    case Fx::Arpeggio:
      return 0x0;
    case Fx::PortaUp:
      return 0x1;
    case Fx::PortaDown:
      return 0x2;
    case Fx::TonePorta:
      return 0x3;
    case Fx::Vibrato:
      return 0x4;
    case Fx::VolumeSlide:
      return 0xA;
    case Fx::None:
      return -1;
  }
  return -1;
}

int LetterEffect(const Cell& c) {
  if (c.command >= 0) return c.command;
  switch (c.fx) {
    case Fx::Arpeggio:
      return 'J' - '@';
    case Fx::PortaUp:
      return 'F' - '@';
    case Fx::PortaDown:
      return 'E' - '@';
    case Fx::TonePorta:
      return 'G' - '@';
    case Fx::Vibrato:
      return 'H' - '@';
    case Fx::VolumeSlide:
      return 'D' - '@';
    case Fx::None:
      return 0;
  }
  return 0;
}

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
