#include "skin_fixture.h"

#include "skin/SkinText.h"

::testing::AssertionResult SkinTest::ShowsText(int x, int y, const std::string& text,
                                               int style) const {
  for (size_t i = 0; i < text.size(); ++i) {
    skintext::TextCell c = skintext::CellOf(text[i]);
    auto r = Shows(TSkinRect{x + 5 * int(i), y, x + 5 * int(i) + 5, y + 6}, "TEXT", c.x,
                   c.y + (style == 2 ? 18 : 0));
    if (!r) return r << " at character " << i << " of \"" << text << "\"";
  }
  return ::testing::AssertionSuccess();
}
