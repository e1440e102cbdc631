// The artwork: exact sizes, no magenta, a glyph in every font cell, visibly different states.
#include <gtest/gtest.h>

#include <set>

#include "skin/SkinArt.h"
#include "skin/SkinResources.h"
#include "skin/SkinText.h"

namespace {

TWinAmpSkinBitmap Draw(const char* name) {
  TWinAmpSkinBitmap b;
  EXPECT_TRUE(skinart::DrawBitmap(name, b)) << name;
  return b;
}

// Pixels of a rectangle, for comparing cells.
std::vector<uint32_t> Cell(const TWinAmpSkinBitmap& b, int x, int y, int w, int h) {
  std::vector<uint32_t> v;
  for (int j = 0; j < h; ++j)
    for (int i = 0; i < w; ++i) v.push_back(b.Pixel(x + i, y + j));
  return v;
}

int Colours(const std::vector<uint32_t>& v) { return int(std::set<uint32_t>(v.begin(), v.end()).size()); }

TEST(SkinArt, EveryPictureHasItsSizeAndNoMagenta) {
  struct Case { const char* name; int w, h; } cases[] = {
      {"MAIN", 275, 116},   {"TITLEBAR", 344, 87}, {"CBUTTONS", 136, 36}, {"VOLUME", 68, 433},
      {"BALANCE", 68, 433}, {"NUMBERS", 99, 13},   {"SHUFREP", 92, 85},   {"POSBAR", 307, 10},
      {"TEXT", 155, 36},    {"PLAYPAUS", 42, 9},   {"MONOSTER", 56, 24},
      {skinres::kVoteBackground, 275, 118}, {skinres::kVoteButtons, 230, 36},
      {skinres::kVoteScrollButtons, 14, 14}};
  for (const Case& c : cases) {
    TWinAmpSkinBitmap b = Draw(c.name);
    EXPECT_EQ(b.Width(), c.w) << c.name;
    EXPECT_EQ(b.Height(), c.h) << c.name;
    b.PrepareSheet();
    EXPECT_FALSE(b.IsTransparent) << c.name;
  }
  TWinAmpSkinBitmap none;
  EXPECT_FALSE(skinart::DrawBitmap("EQMAIN", none));
}

TEST(SkinArt, FontHasAGlyphInEveryNamedCellAndABlankCell) {
  TWinAmpSkinBitmap text = Draw("TEXT");
  const std::string chars = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789\"@:()-'!_+\\/%.*";
  std::set<std::vector<uint32_t>> seen;
  for (char c : chars) {
    skintext::TextCell cell = skintext::CellOf(c);
    for (int style : {0, 18}) {
      auto px = Cell(text, cell.x, cell.y + style, 5, 6);
      EXPECT_EQ(Colours(px), 2) << "no glyph for " << c;  // ink on background
      if (style == 0) {
        EXPECT_TRUE(seen.insert(px).second) << c << " looks like another glyph";
      }
    }
  }
  EXPECT_EQ(Colours(Cell(text, 142, 0, 5, 6)), 1);
  EXPECT_EQ(Colours(Cell(text, 142, 18, 5, 6)), 1);
}

TEST(SkinArt, StatesLookDifferent) {
  TWinAmpSkinBitmap numbers = Draw("NUMBERS"), cbuttons = Draw("CBUTTONS"),
                    volume = Draw("VOLUME"), balance = Draw("BALANCE"),
                    monoster = Draw("MONOSTER"), shufrep = Draw("SHUFREP"),
                    posbar = Draw("POSBAR"), votes = Draw(skinres::kVoteButtons);
  std::set<std::vector<uint32_t>> digits;
  for (int d = 0; d <= 10; ++d) digits.insert(Cell(numbers, 9 * d, 0, 9, 13));
  EXPECT_EQ(digits.size(), 11u);
  for (int i = 0; i < 6; ++i) {
    const int x = i < 5 ? 23 * i : 114, held = i < 5 ? 18 : 16, h = i < 5 ? 17 : 16;
    EXPECT_NE(Cell(cbuttons, x, 0, 22, h), Cell(cbuttons, x, held, 22, h)) << i;
  }
  std::set<std::vector<uint32_t>> vframes, bframes;
  for (int f = 0; f < 28; ++f) {
    vframes.insert(Cell(volume, 0, 15 * f, 68, 14));
    bframes.insert(Cell(balance, 9, 15 * f, 37, 14));
  }
  EXPECT_EQ(vframes.size(), 28u);
  EXPECT_EQ(bframes.size(), 28u);
  EXPECT_NE(Cell(volume, 0, 422, 14, 11), Cell(volume, 15, 422, 14, 11));
  EXPECT_NE(Cell(posbar, 249, 0, 29, 10), Cell(posbar, 278, 0, 29, 10));
  EXPECT_NE(Cell(monoster, 0, 0, 29, 12), Cell(monoster, 0, 12, 29, 12));
  EXPECT_NE(Cell(monoster, 29, 0, 27, 12), Cell(monoster, 29, 12, 27, 12));
  std::set<std::vector<uint32_t>> toggles;
  for (int y : {0, 15, 30, 45}) toggles.insert(Cell(shufrep, 28, y, 48, 15));
  for (int y : {0, 15, 30, 45}) toggles.insert(Cell(shufrep, 0, y, 27, 15));
  for (int x : {0, 23, 47, 69})
    for (int y : {61, 73}) toggles.insert(Cell(shufrep, x, y, 23, 11));
  EXPECT_EQ(toggles.size(), 16u);
  std::set<std::vector<uint32_t>> voteCells;
  for (int v = 0; v < 10; ++v)
    for (int y : {0, 18}) voteCells.insert(Cell(votes, 23 * v, y, 23, 18));
  EXPECT_EQ(voteCells.size(), 20u);
}

TEST(SkinArt, CursorsAreColourCurFiles) {
  for (const auto& c : skinres::kCursors) {
    std::vector<uint8_t> f = skinart::CursorFile(c.name);
    ASSERT_EQ(f.size(), 22u + 40u + 32u * 32u * 4u + 32u * 4u) << c.name;
    EXPECT_EQ(f[2], 2);  // cursor resource type
    EXPECT_EQ(f[4], 1);
    EXPECT_EQ(f[6], 32);
    const int hx = f[10] | (f[11] << 8), hy = f[12] | (f[13] << 8);
    EXPECT_LT(hx, 32);
    EXPECT_LT(hy, 32);
    // The hot spot lies on the drawn shape or its rim (opaque in the AND mask).
    const int row = 31 - hy;
    const uint8_t maskByte = f[22 + 40 + 4096 + row * 4 + hx / 8];
    EXPECT_EQ(maskByte & (0x80 >> (hx % 8)), 0) << c.name;
  }
  EXPECT_TRUE(skinart::CursorFile("NOSUCH").empty());
}

}  // namespace
