// The skin resources linked into a program: every bitmap reads back through the resource
// loader exactly as drawn, every cursor loads, and a panel builds from them.
#include <gtest/gtest.h>

#include <windows.h>

#include "skin/SkinArt.h"
#include "skin/SkinResources.h"
#include "skin/SkinResources_win32.h"
#include "skin/WinampSkin.h"

namespace {

TEST(SkinResources, BitmapsMatchTheArtwork) {
  std::vector<const char*> names(std::begin(skinres::kSheets), std::end(skinres::kSheets));
  names.insert(names.end(), {skinres::kVoteBackground, skinres::kVoteButtons,
                             skinres::kVoteScrollButtons});
  for (const char* name : names) {
    TWinAmpSkinBitmap loaded, drawn;
    ASSERT_TRUE(LoadSkinBitmapResource(nullptr, name, loaded)) << name;
    ASSERT_TRUE(skinart::DrawBitmap(name, drawn));
    ASSERT_EQ(loaded.Width(), drawn.Width()) << name;
    ASSERT_EQ(loaded.Height(), drawn.Height()) << name;
    for (int y = 0; y < drawn.Height(); ++y)
      for (int x = 0; x < drawn.Width(); ++x)
        ASSERT_EQ(loaded.Pixel(x, y), drawn.Pixel(x, y)) << name << " " << x << "," << y;
  }
  TWinAmpSkinBitmap none;
  EXPECT_FALSE(LoadSkinBitmapResource(nullptr, "EQMAIN", none));
}

TEST(SkinResources, CursorsLoad) {
  for (const auto& c : skinres::kCursors)
    EXPECT_NE(LoadCursorA(GetModuleHandleA(nullptr), c.name), nullptr) << c.name;
}

TEST(SkinResources, PanelBuildsFromTheProgramsResources) {
  TSkinModuleResources res;
  TSkinPlatform p;
  p.resources = &res;
  TWinampSkin skin(p);
  skin.Paint(TSkinRect{0, 0, 275, 116});
  TWinAmpSkinBitmap title;
  ASSERT_TRUE(skinart::DrawBitmap("TITLEBAR", title));
  EXPECT_EQ(skin.Buffer().Pixel(100, 5), title.Pixel(127, 20));  // inactive bar (row 15 on)
}

}  // namespace
