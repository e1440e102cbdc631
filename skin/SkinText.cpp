// The skin's 5 x 6 bitmap font: which cell of the "TEXT" sheet shows which character.
#include "skin/SkinText.h"

namespace skintext {

TextCell CellOf(char ch) {
  unsigned char c = static_cast<unsigned char>(ch);
  if (c >= 'a' && c <= 'z') c = static_cast<unsigned char>(c - 32);
  if (c >= 'A' && c <= 'Z') return {5 * (c - 'A'), 0};
  if (c >= '0' && c <= '9') return {5 * (c - '0'), 6};
  switch (c) {
    case '"': return {131, 0};
    case '@': return {135, 0};
    case ':': return {60, 6};
    case '(': return {65, 6};
    case ')': return {70, 6};
    case '-': return {75, 6};
    case '\'': return {80, 6};
    case '!': return {85, 6};
    case '_': return {90, 6};
    case '+': return {95, 6};
    case '\\': return {100, 6};
    case '/': return {105, 6};
    case '%': return {130, 6};
    case '.': return {135, 6};
    case '*': return {20, 12};
    default: return kBlankCell;
  }
}

}  // namespace skintext
