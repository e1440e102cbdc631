// Painting of the vote play list, the vote strip and the oscilloscope into skin bitmaps.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app/PlayerPaint.h"
#include "../skin/skin_fixture.h"
#include "player_fakes.h"

namespace {

constexpr int W = TPlayerCore::kListW, H = TPlayerCore::kListH;
constexpr TSkinColor kBack = 0x000010, kFore = 0x00FF00;

struct DrawnText {
  std::string text;
  int x, y;
  uint8_t style;
};

class Paint : public ::testing::Test {
 protected:
  void SetUp() override {
    colors.fill(0x777777);
    colors[0] = kBack;
    colors[18] = kFore;
    list.SetSize(W, H);
    // Arrow cells in four colours, vote cells: normal row 0x1000vv, lit row 0x2000vv.
    scroll.SetSize(14, 14);
    scroll.FillRect({0, 0, 7, 7}, 0xA1);
    scroll.FillRect({7, 0, 14, 7}, 0xA2);
    scroll.FillRect({0, 7, 7, 14}, 0xA3);
    scroll.FillRect({7, 7, 14, 14}, 0xA4);
    buttons.SetSize(230, 36);
    for (int v = 1; v <= 10; ++v) {
      buttons.FillRect({23 * (v - 1), 0, 23 * v, 18}, 0x100000u + v);
      buttons.FillRect({23 * (v - 1), 18, 23 * v, 36}, 0x200000u + v);
    }
    work = buttons;
  }
  void PaintNow() {
    texts.clear();
    PaintVotePlayList(rig.core, colors, {&list, &scroll, &buttons, &work},
                      [this](TWinAmpSkinBitmap&, const std::string& t, int x, int y,
                             uint8_t s) { texts.push_back({t, x, y, s}); });
  }
  fake::Rig rig;
  std::array<TSkinColor, 24> colors;
  TWinAmpSkinBitmap list, scroll, buttons, work;
  std::vector<DrawnText> texts;
};

TEST_F(Paint, RowsSelectionAndScrollColumn) {
  rig.core.TopIndex = 0;
  rig.core.Selected = 2;
  PaintNow();
  ASSERT_EQ(texts.size(), 11u);
  EXPECT_EQ(texts[0].text, "32K - MIRELLE VOSS - GLASS HARBOUR");
  EXPECT_EQ(texts[4].text, "32K_EXE - ILKA SARROW - FIREBIRD");
  for (int i = 0; i < 11; ++i) {
    EXPECT_EQ(texts[i].x, 1);
    EXPECT_EQ(texts[i].y, 8 * i + 2);
    EXPECT_EQ(texts[i].style, i == 2 ? 2 : 0) << i;
  }
  // Selected row's band, pixel for pixel: (1,17)-(245,24), background around it.
  for (int y = 16; y <= 25; ++y)
    for (int x = 0; x < W - 8; ++x)
      ASSERT_EQ(list.Pixel(x, y), x >= 1 && x < W - 9 && y >= 17 && y < 24 ? kFore : kBack)
          << x << "," << y;
  EXPECT_EQ(list.Pixel(W - 8, 50), kFore);   // column edge
  EXPECT_EQ(list.Pixel(W - 4, 50), kBack);
  EXPECT_EQ(list.Pixel(W - 4, 12), kFore);   // filled thumb at 7..22
  EXPECT_EQ(list.Pixel(W - 4, 7), kFore);    // line at y 7
  EXPECT_EQ(list.Pixel(W - 4, H - 8), kFore);
  EXPECT_EQ(list.Pixel(W - 3, 3), 0xA1u);    // arrows, not pressed
  EXPECT_EQ(list.Pixel(W - 3, H - 3), 0xA3u);
}

TEST_F(Paint, ThumbOutlineWhileDraggedAndPressedArrows) {
  rig.core.TopIndex = 12;  // thumb at 67..82
  rig.core.ScrollDrag = TScrollDrag::Thumb;
  PaintNow();
  EXPECT_EQ(list.Pixel(W - 4, 74), kBack);
  EXPECT_EQ(list.Pixel(W - 4, 67), kFore);
  EXPECT_EQ(list.Pixel(W - 8, 74), kFore);
  rig.core.ScrollDrag = TScrollDrag::UpArrow;
  PaintNow();
  EXPECT_EQ(list.Pixel(W - 4, 74), kFore);
  EXPECT_EQ(list.Pixel(W - 3, 3), 0xA2u);
  rig.core.ScrollDrag = TScrollDrag::DownArrow;
  PaintNow();
  EXPECT_EQ(list.Pixel(W - 3, H - 3), 0xA4u);
}

TEST_F(Paint, VoteStripLightsTheSelectedEntrysVoteOnly) {
  rig.core.Selected = 5;
  Entries[6].Vote = 3;
  Entries[1].Vote = 7;
  PaintNow();
  for (int v = 1; v <= 10; ++v)
    EXPECT_EQ(work.Pixel(23 * (v - 1) + 11, 9), (v == 3 ? 0x200000u : 0x100000u) + v) << v;
  rig.core.Selected = 23;  // past the last entry: all normal, last row empty
  rig.core.TopIndex = 13;
  PaintNow();
  EXPECT_EQ(texts.size(), 10u);
  for (const auto& t : texts) EXPECT_EQ(t.style, 0);
  for (int v = 1; v <= 10; ++v) EXPECT_EQ(work.Pixel(23 * (v - 1) + 11, 9), 0x100000u + v);
}

class Scope : public ::testing::Test {
 protected:
  void SetUp() override {
    buffer.assign(576 * 577, 0);
    for (int i = 0; i < 576; ++i) slot(i)[0] = -1;
    bmp.SetSize(80, 20);
    last = 0;
  }
  int32_t* slot(int i) { return buffer.data() + i * 577; }
  TSkinColor At(int x, int y) const { return bmp.Pixel(x, y); }
  std::vector<int32_t> buffer;
  std::atomic<int32_t> last{0};
  TWinAmpSkinBitmap bmp;
  const TSkinRect r{0, 2, 76, 18};  // 76 x 16, half 8
};

TEST_F(Scope, FlatLineWhenNothingPlays) {
  DrawScope(bmp, r, kFore, false, false, {buffer.data(), &last, 0});
  for (int x = 0; x < 76; ++x) EXPECT_EQ(At(x, 10), kFore) << x;
  EXPECT_EQ(At(10, 9), 0u);
}

TEST_F(Scope, DrawsTheSlotDueAndFreesOlderOnes) {
  last = 100;
  slot(3)[0] = 50;   // older than the last drawn: freed
  slot(7)[0] = 120;  // due (100..150)
  slot(9)[0] = 140;
  for (int i = 1; i <= 576; ++i) slot(7)[i] = 128;  // full scale: the bottom edge
  DrawScope(bmp, r, kFore, true, true, {buffer.data(), &last, 150});
  EXPECT_EQ(last.load(), 120);
  EXPECT_EQ(slot(3)[0], -1);
  EXPECT_EQ(slot(7)[0], -1);
  EXPECT_EQ(slot(9)[0], 140);
  EXPECT_EQ(At(40, 17), kFore) << "the lowest row inside the area";
  for (int x = 0; x < 80; ++x) EXPECT_EQ(At(x, 18), 0u) << "nothing below the area, x " << x;
  EXPECT_EQ(At(40, 10), 0u);
  for (int i = 1; i <= 576; ++i) slot(9)[i] = -128;  // clamped at the top edge
  DrawScope(bmp, r, kFore, true, true, {buffer.data(), &last, 150});
  EXPECT_EQ(At(40, 2), kFore);
}

// The real skin and font: the selected row's text sits in the middle of its bar, and the bar
// keeps clear of the next row's text.
class ListLook : public SkinTest {};

TEST_F(ListLook, SelectionBarIsCentredOnItsText) {
  fake::Rig rig;
  rig.core.TopIndex = 12;
  rig.core.Selected = 17;  // row 5: "AY - TOMAS KELL - BEEPER GARDEN", shorter than the row
  TWinAmpSkinBitmap list(W, H), scroll(14, 14), buttons(230, 36), work(230, 36);
  const auto& colors = skin->VisColors;
  PaintVotePlayList(rig.core, colors, {&list, &scroll, &buttons, &work},
                    [this](TWinAmpSkinBitmap& t, const std::string& text, int x, int y,
                           uint8_t style) { skin->DrawSkinText(t, text, x, y, style); });
  const int row = 5, top = 8 * row + 1;
  const std::string text = PlayListRowText(17);
  ASSERT_LT(5 * int(text.size()), W - 20);
  // The glyphs' ink: the highlighted colour of the 'A' cell's top-left pixel.
  const TSkinColor ink = Sheet("TEXT").Pixel(0 + 1, 18);
  ASSERT_NE(ink, colors[18]);
  std::vector<int> inkRows, barRows;
  for (int y = top - 2; y < top + 11; ++y) {
    bool hasInk = false;
    for (int x = 1; x < 1 + 5 * int(text.size()); ++x) hasInk = hasInk || list.Pixel(x, y) == ink;
    if (hasInk && y < top + 8) inkRows.push_back(y);
    if (list.Pixel(W - 12, y) == colors[18]) barRows.push_back(y);
  }
  ASSERT_FALSE(inkRows.empty());
  ASSERT_FALSE(barRows.empty());
  EXPECT_EQ(inkRows.front() - barRows.front(), barRows.back() - inkRows.back())
      << "bar " << barRows.front() << ".." << barRows.back() << ", ink " << inkRows.front()
      << ".." << inkRows.back();
  EXPECT_EQ(inkRows.front() - barRows.front(), 1);
  EXPECT_EQ(barRows.size(), size_t(barRows.back() - barRows.front() + 1)) << "one band";
  // The next row's text (normal style) begins two rows below the bar.
  int nextInk = -1;
  const TSkinColor normalInk = Sheet("TEXT").Pixel(0 + 1, 0);
  const std::string next = PlayListRowText(18);
  for (int y = barRows.back() + 1; y < top + 16 && nextInk < 0; ++y)
    for (int x = 1; x < 1 + 5 * int(next.size()) && x < W - 9; ++x)
      if (list.Pixel(x, y) == normalInk) { nextInk = y; break; }
  EXPECT_EQ(nextInk - barRows.back(), 3) << "two clear rows between the bar and the next text";
}

// Full-scale samples draw on the meter's lowest row and never on the row below it, which the
// meter's restore does not cover: after many ticks every pixel outside the meter area is what
// the panel shows without a scope.
TEST_F(SkinTest, ScopeStaysInsideTheMeterArea) {
  PaintAll();
  const TWinAmpSkinBitmap before = Buf();
  std::vector<int32_t> buffer(576 * 577, 0);
  std::atomic<int32_t> last{0};
  skin->OnMeterChange = [&](TWinampSkin*, const TSkinRect& r, TWinAmpSkinBitmap* b) {
    for (int i = 0; i < 576; ++i) buffer[i * 577] = -1;
    buffer[0] = 0;
    for (int k = 1; k <= 576; ++k) buffer[k] = k % 2 ? 255 : -256;  // beyond full scale
    DrawScope(*b, r, skin->VisColors[18], true, true, {buffer.data(), &last, 0});
  };
  for (int tick = 0; tick < 5; ++tick) skin->UpdateMeter();
  const TSkinRect m = skin->MeterRect();
  for (int y = 0; y < Buf().Height(); ++y)
    for (int x = 0; x < Buf().Width(); ++x) {
      if (x >= m.Left && x < m.Right && y >= m.Top && y < m.Bottom) continue;
      ASSERT_EQ(Buf().Pixel(x, y), before.Pixel(x, y)) << "outside the meter at " << x << "," << y;
    }
  int lowest = 0, highest = 0;
  for (int x = m.Left; x < m.Right; ++x) {
    lowest += Buf().Pixel(x, m.Bottom - 1) == skin->VisColors[18];
    highest += Buf().Pixel(x, m.Top) == skin->VisColors[18];
  }
  EXPECT_GT(lowest, 0) << "the trace reaches the lowest row";
  EXPECT_GT(highest, 0) << "and the top row";
}

}  // namespace
