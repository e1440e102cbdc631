// What the writers share: the song's own arithmetic and the title fitting.
#include "tools/modwriter/Bytes.h"
#include "tools/modwriter/Song.h"

namespace modwriter {

std::string FitTitle(const std::string& title, size_t width) {
  if (title.size() <= width) return title;
  std::string cut = title.substr(0, width);
  size_t space = cut.find_last_of(' ');
  if (space != std::string::npos && space > 0) cut.resize(space);
  return cut;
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
