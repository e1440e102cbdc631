// The skin font and the title scroller.
#include "skin_fixture.h"

#include "skin/SkinText.h"

namespace {

TEST(SkinText, CellTable) {
  struct Case { char c; int x, y; } cases[] = {
      {'A', 0, 0},    {'Z', 125, 0},  {'a', 0, 0},    {'z', 125, 0},  {'"', 131, 0},
      {'@', 135, 0},  {'0', 0, 6},    {'9', 45, 6},   {':', 60, 6},   {'(', 65, 6},
      {')', 70, 6},   {'-', 75, 6},   {'\'', 80, 6},  {'!', 85, 6},   {'_', 90, 6},
      {'+', 95, 6},   {'\\', 100, 6}, {'/', 105, 6},  {'%', 130, 6},  {'.', 135, 6},
      {'*', 20, 12},  {' ', 142, 0},  {'#', 142, 0},  {'\xE4', 142, 0}, {'\0', 142, 0}};
  for (const Case& c : cases) {
    skintext::TextCell cell = skintext::CellOf(c.c);
    EXPECT_EQ(cell.x, c.x) << int(static_cast<unsigned char>(c.c));
    EXPECT_EQ(cell.y, c.y) << int(static_cast<unsigned char>(c.c));
  }
}

TEST_F(SkinTest, DrawSkinTextUpperCasesAndReturnsTheWidth) {
  TWinAmpSkinBitmap target(275, 20);
  EXPECT_EQ(skin->DrawSkinText(target, "vote@tonvalo.fi \"x\"", 3, 2, 0), 5 * 19);
  TWinAmpSkinBitmap upper(275, 20);
  skin->DrawSkinText(upper, "VOTE@TONVALO.FI \"X\"", 3, 2, 0);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 275; ++x) ASSERT_EQ(target.Pixel(x, y), upper.Pixel(x, y));
  // Cell by cell against the sheet: full stop at (135, 6), at sign (135, 0), quote (131, 0).
  const TWinAmpSkinBitmap& font = Sheet("TEXT");
  auto cellIs = [&](const TWinAmpSkinBitmap& t, int x, int sx, int sy) {
    for (int dy = 0; dy < 6; ++dy)
      for (int dx = 0; dx < 5; ++dx)
        if (t.Pixel(x + dx, 2 + dy) != font.Pixel(sx + dx, sy + dy)) return false;
    return true;
  };
  EXPECT_TRUE(cellIs(target, 3 + 5 * 4, 135, 0));    // @
  EXPECT_TRUE(cellIs(target, 3 + 5 * 12, 135, 6));   // .
  EXPECT_TRUE(cellIs(target, 3 + 5 * 16, 131, 0));   // "
  EXPECT_TRUE(cellIs(target, 3 + 5 * 15, 142, 0));   // space
  // Style 2 takes the same cells 18 rows lower; a text running off the target still counts.
  TWinAmpSkinBitmap small(12, 8);
  EXPECT_EQ(skin->DrawSkinText(small, "AB.", 0, 2, 2), 15);
  EXPECT_TRUE(cellIs(small, 0, 0, 18));
  EXPECT_TRUE(cellIs(small, 5, 5, 18));
}

TEST_F(SkinTest, HostBitmapsGetEveryCellWhateverThePanelsClip) {
  // Shaded, the panel clips to its 14-pixel row; the host's play list lies in its own
  // coordinates and must still get rows far below that.
  skin->SetSticky(true);
  skin->SetVolume(10);  // any setter: clip := the whole (14-pixel) panel
  TWinAmpSkinBitmap list(254, 90);
  skin->DrawSkinText(list, "ROW SIX", 1, 41, 2);
  const TWinAmpSkinBitmap& font = Sheet("TEXT");
  for (int dy = 0; dy < 6; ++dy)
    for (int dx = 0; dx < 5; ++dx) ASSERT_EQ(list.Pixel(1 + dx, 41 + dy), font.Pixel(85 + dx, 18 + dy));
  // Into the panel's own buffer the clip still decides: after a paint of the corner only, a
  // text far from it is skipped.
  skin->SetSticky(false);
  PaintAll();
  skin->Paint(TSkinRect{0, 0, 5, 5});
  TWinAmpSkinBitmap before = Buf();
  skin->OnMeterChange = [&](TWinampSkin* s, const TSkinRect&, TWinAmpSkinBitmap* dst) {
    s->DrawSkinText(*dst, "XYZ", 30, 47, 0);
  };
  skin->Paint(TSkinRect{0, 0, 5, 5});
  EXPECT_EQ(Buf().Pixel(30, 47), before.Pixel(30, 47));  // X has ink there
  EXPECT_NE(Sheet("TEXT").Pixel(115, 0), before.Pixel(30, 47));
}

TEST_F(SkinTest, TitleOf31CharactersStandsStillAnd32Scrolls) {
  const std::string t31(31, 'A');
  std::string t32 = "0123456789ABCDEFGHIJKLMNOPQRSTUV";
  ASSERT_EQ(t32.size(), 32u);
  skin->SetTitle(t31);
  timer.Fire(3);
  EXPECT_TRUE(ShowsText(110, 27, t31));
  EXPECT_EQ(screen.copies.back(), (TSkinRect{110, 27, 265, 33}));

  skin->SetTitle(t32);
  EXPECT_TRUE(ShowsText(110, 27, t32.substr(0, 31)));
  timer.Fire(1);
  EXPECT_EQ(skin->ScrollOffset(), 5);
  EXPECT_TRUE(ShowsText(110, 27, t32.substr(1, 31)));
}

TEST_F(SkinTest, FortyTicksOfALongTitle) {
  std::string title;
  for (int i = 0; i < 200; ++i) title += char('A' + i % 26);
  skin->SetTitle(title);
  timer.Fire(40);
  EXPECT_EQ(skin->ScrollOffset(), 200);
  EXPECT_TRUE(ShowsText(110, 27, title.substr(40, 31)));
}

TEST_F(SkinTest, TitleWrapsWithoutAGap) {
  const std::string title = "THE END OF THE TITLE IS FOLLOWED BY ITS START ";  // 46 chars
  skin->SetTitle(title);
  timer.Fire(30);  // S = 150: 16 characters left before the end
  EXPECT_TRUE(ShowsText(110, 27, title.substr(30) + title.substr(0, 15)));
  timer.Fire(16);  // S reaches the title width and returns to 0
  EXPECT_EQ(skin->ScrollOffset(), 0);
  EXPECT_TRUE(ShowsText(110, 27, title.substr(0, 31)));
}

TEST_F(SkinTest, DraggingTheTitleTwentyPixelsRight) {
  std::string title;
  for (int i = 0; i < 40; ++i) title += char('A' + i % 26);
  skin->SetTitle(title);
  skin->MouseDown(150, 30);
  EXPECT_FALSE(timer.running);
  skin->MouseMove(170, 30);
  EXPECT_EQ(skin->ScrollOffset(), -20);
  EXPECT_TRUE(ShowsText(110, 27, title.substr(36)));           // the last 4 characters
  EXPECT_TRUE(ShowsText(130, 27, title.substr(0, 27)));        // then the start from x 130
  EXPECT_EQ(screen.copies.back(), (TSkinRect{110, 27, 265, 33}));
  skin->MouseMove(330, 30);  // far right: S = -180, a window of the title's end
  EXPECT_EQ(skin->ScrollOffset(), -180);
  EXPECT_TRUE(ShowsText(110, 27, title.substr(4, 31)));
  skin->MouseUp(330, 30);
  EXPECT_TRUE(timer.running);
  timer.Fire(1);
  EXPECT_EQ(skin->ScrollOffset(), -175);
}

TEST_F(SkinTest, TitleBeyondTheStripScrollsByAsBackground) {
  std::string title(220, 'X');  // 1100 pixels, the strip holds 1048
  skin->SetTitle(title);
  timer.Fire(190);  // S = 950: strip 950..1048 then background up to 1100
  EXPECT_TRUE(ShowsText(110, 27, std::string(19, 'X')));
  EXPECT_TRUE(Shows({208, 27, 260, 33}, "MAIN", 208, 27));
  EXPECT_TRUE(ShowsText(260, 27, "X"));  // the start again at 1100 - 950 + 110
}

TEST_F(SkinTest, InfoTextWhileTheVolumeSliderIsHeld) {
  std::string title;
  for (int i = 0; i < 60; ++i) title += char('A' + i % 26);
  skin->SetTitle(title);
  timer.Fire(3);
  skin->MouseDown(160, 65);  // on the slider, away from the thumb at volume 80
  EXPECT_TRUE(ShowsText(110, 27, title.substr(3, 31)));  // no text yet: no move
  skin->MouseMove(161, 65);
  EXPECT_EQ(skin->InfoText(), "VOLUME: " + std::to_string(skin->Volume()) + "%");
  EXPECT_TRUE(ShowsText(110, 27, skin->InfoText()));
  EXPECT_TRUE(Shows({110 + 5 * int(skin->InfoText().size()), 27, 265, 33}, "MAIN",
                    110 + 5 * int(skin->InfoText().size()), 27));
  timer.Fire(2);  // the tick goes on underneath
  EXPECT_TRUE(ShowsText(110, 27, skin->InfoText()));
  skin->MouseUp(161, 65);
  EXPECT_EQ(skin->InfoText(), "");
  EXPECT_EQ(skin->ScrollOffset(), 25);
  EXPECT_TRUE(ShowsText(110, 27, title.substr(5, 31)));
}

}  // namespace
