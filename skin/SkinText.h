// Character cells of the skin font ("TEXT" sheet, normal style; the highlighted style is the
// same cell 18 rows lower).
#pragma once

namespace skintext {

struct TextCell {
  int x, y;  // top-left corner of the 5 x 6 cell
};
constexpr TextCell kBlankCell{142, 0};
constexpr int kHighlightRows = 18;

// Lower-case a..z take the cells of their capitals; characters without a cell take the blank.
TextCell CellOf(char c);

}  // namespace skintext
