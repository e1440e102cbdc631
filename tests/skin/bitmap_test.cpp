// TWinAmpSkinBitmap: the two copies, the touching rule, magenta detection, BMP reading.
#include <gtest/gtest.h>

#include "skin/SkinBitmap.h"
#include "skin/WinampSkin.h"

namespace {

// A sheet whose every pixel tells its position.
TWinAmpSkinBitmap Numbered(int w, int h) {
  TWinAmpSkinBitmap b(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) b.SetPixel(x, y, SkinRgb(x + 1, y + 1, 7));
  return b;
}

TEST(DrawPart, OpaqueCopyIsOneToOneOfTheDestinationSize) {
  TWinAmpSkinBitmap src = Numbered(20, 10), dst(30, 30);
  // The source rectangle's own size does not matter: 4 x 3 pixels from (2, 1).
  dst.DrawPart(TSkinRect{5, 6, 9, 9}, src, nullptr, TSkinRect{2, 1, 100, 100});
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 30; ++x) {
      bool inside = x >= 5 && x < 9 && y >= 6 && y < 9;
      EXPECT_EQ(dst.Pixel(x, y), inside ? src.Pixel(x - 3, y - 5) : 0u) << x << "," << y;
    }
}

TEST(DrawPart, PixelsOutsideTheSourceSheetAreNotDrawn) {
  TWinAmpSkinBitmap src = Numbered(20, 10), dst(30, 30);
  dst.FillRect(TSkinRect{0, 0, 30, 30}, 0x123456);
  dst.DrawPart(TSkinRect{0, 0, 10, 10}, src, nullptr, TSkinRect{15, 5, 20, 10});
  EXPECT_EQ(dst.Pixel(4, 4), src.Pixel(19, 9));
  EXPECT_EQ(dst.Pixel(5, 4), 0x123456u);  // x 20 of the source does not exist
  EXPECT_EQ(dst.Pixel(4, 5), 0x123456u);
  // Negative source corners: the part left of x 0 stays untouched.
  dst.DrawPart(TSkinRect{0, 20, 10, 21}, src, nullptr, TSkinRect{-3, 0, 7, 1});
  EXPECT_EQ(dst.Pixel(2, 20), 0x123456u);
  EXPECT_EQ(dst.Pixel(3, 20), src.Pixel(0, 0));
}

TEST(DrawPart, ClipSkipsOnlyElementsThatDoNotTouchIt) {
  struct Case {
    TSkinRect dest;
    bool drawn;
  } cases[] = {
      {{15, 5, 25, 15}, true},    // overlaps
      {{0, 0, 10, 10}, false},    // left of it
      {{0, 0, 20, 20}, true},     // right edge equals clip.left: touching
      {{50, 0, 60, 10}, true},    // left edge equals clip.right
      {{0, 0, 19, 10}, false},    // one pixel short of touching
      {{51, 0, 60, 10}, false},
      {{25, 41, 30, 45}, false},  // below
      {{25, 40, 30, 45}, true},   // top equals clip.bottom
  };
  const TSkinRect clip{20, 10, 50, 40};
  TWinAmpSkinBitmap src(64, 64);
  src.FillRect(TSkinRect{0, 0, 64, 64}, 0xABCDEF);
  for (const Case& c : cases) {
    TWinAmpSkinBitmap dst(64, 64);
    dst.DrawPart(c.dest, src, &clip, TSkinRect{0, 0, 64, 64});
    // Never cut at the clip: a drawn element is whole.
    EXPECT_EQ(dst.Pixel(c.dest.Left, c.dest.Top) == 0xABCDEF, c.drawn) << c.dest.Left << "," << c.dest.Top;
    if (c.drawn) {
      EXPECT_EQ(dst.Pixel(c.dest.Right - 1, c.dest.Bottom - 1), 0xABCDEFu);
    }
  }
}

TEST(DrawPart, TransparentSheetIsScaledAndKeysOutMagenta) {
  TWinAmpSkinBitmap src(2, 2), dst(4, 4);
  src.SetPixel(0, 0, 0x111111);
  src.SetPixel(1, 0, kSkinMagenta);
  src.SetPixel(0, 1, 0x333333);
  src.SetPixel(1, 1, 0x444444);
  src.PrepareSheet();
  ASSERT_TRUE(src.IsTransparent);
  dst.FillRect(TSkinRect{0, 0, 4, 4}, 0x999999);
  dst.DrawPart(TSkinRect{0, 0, 4, 4}, src, nullptr, TSkinRect{0, 0, 2, 2});
  const uint32_t want[4][4] = {{0x111111, 0x111111, 0x999999, 0x999999},
                               {0x111111, 0x111111, 0x999999, 0x999999},
                               {0x333333, 0x333333, 0x444444, 0x444444},
                               {0x333333, 0x333333, 0x444444, 0x444444}};
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(dst.Pixel(x, y), want[y][x]) << x << "," << y;
}

TEST(PrepareSheet, FindsOnlyExactMagenta) {
  TWinAmpSkinBitmap b(3, 3);
  b.SetPixel(2, 2, SkinRgb(255, 0, 254));
  b.PrepareSheet();
  EXPECT_FALSE(b.IsTransparent);
  b.SetPixel(1, 2, kSkinMagenta);
  b.PrepareSheet();
  EXPECT_TRUE(b.IsTransparent);
  b.SetPixel(1, 2, 0);
  b.PrepareSheet();
  EXPECT_FALSE(b.IsTransparent);
}

TEST(Bmp, SavedFileReadsBackExactly) {
  TWinAmpSkinBitmap b = Numbered(7, 5);  // odd width: padded rows
  std::vector<uint8_t> file = b.SaveToBmp();
  TWinAmpSkinBitmap r;
  ASSERT_TRUE(r.LoadFromBmp(file.data(), file.size()));
  ASSERT_EQ(r.Width(), 7);
  ASSERT_EQ(r.Height(), 5);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x) EXPECT_EQ(r.Pixel(x, y), b.Pixel(x, y));
  // The same bits as a packed DIB (what LoadResource gives for an RT_BITMAP).
  TWinAmpSkinBitmap d;
  ASSERT_TRUE(d.LoadFromPackedDib(file.data() + 14, file.size() - 14));
  EXPECT_EQ(d.Pixel(6, 4), b.Pixel(6, 4));
}

std::vector<uint8_t> Dib(int w, int h, int bpp, std::vector<uint8_t> palette, std::vector<uint8_t> bits) {
  std::vector<uint8_t> v(40, 0);
  auto put = [&](int at, uint32_t x) { for (int i = 0; i < 4; ++i) v[at + i] = (x >> (8 * i)) & 255; };
  put(0, 40);
  put(4, uint32_t(w));
  put(8, uint32_t(h));
  v[12] = 1;
  v[14] = uint8_t(bpp);
  put(32, uint32_t(palette.size() / 4));
  v.insert(v.end(), palette.begin(), palette.end());
  v.insert(v.end(), bits.begin(), bits.end());
  return v;
}

TEST(Bmp, ReadsPalettedAndTopDown32BitDibs) {
  // 8-bit, 2 x 2, bottom-up: the first stored row is the bottom one.
  auto d8 = Dib(2, 2, 8, {0, 0, 255, 0, 255, 0, 0, 0}, {1, 0, 0, 0, 0, 1, 0, 0});
  TWinAmpSkinBitmap a;
  ASSERT_TRUE(a.LoadFromPackedDib(d8.data(), d8.size()));
  EXPECT_EQ(a.Pixel(0, 1), SkinRgb(0, 0, 255));
  EXPECT_EQ(a.Pixel(1, 1), SkinRgb(255, 0, 0));
  EXPECT_EQ(a.Pixel(0, 0), SkinRgb(255, 0, 0));
  // 32-bit, top-down (negative height).
  auto d32 = Dib(1, -2, 32, {}, {1, 2, 3, 0, 4, 5, 6, 0});
  TWinAmpSkinBitmap b;
  ASSERT_TRUE(b.LoadFromPackedDib(d32.data(), d32.size()));
  EXPECT_EQ(b.Pixel(0, 0), SkinRgb(3, 2, 1));
  EXPECT_EQ(b.Pixel(0, 1), SkinRgb(6, 5, 4));
}

TEST(Bmp, RejectsMalformedData) {
  auto good = Dib(2, 2, 24, {}, std::vector<uint8_t>(16, 9));
  TWinAmpSkinBitmap b(3, 3);
  auto truncated = good;
  truncated.resize(good.size() - 1);
  auto rle = good;
  rle[16] = 1;  // BI_RLE8
  auto huge = good;
  huge[5] = 0x7F;  // width far beyond any picture
  for (const auto& d : {truncated, rle, huge}) {
    EXPECT_FALSE(b.LoadFromPackedDib(d.data(), d.size()));
    EXPECT_EQ(b.Width(), 3);  // unchanged
  }
  // A palette count far beyond 256 in a file (found by the fuzz replay: it used to allocate it).
  TWinAmpSkinBitmap pal(1, 1);
  std::vector<uint8_t> file = pal.SaveToBmp();
  file[28] = 8;  // 8 bits per pixel
  file[46] = 0xF0; file[47] = 0xFF; file[48] = 0xFF; file[49] = 0xFF;
  EXPECT_FALSE(b.LoadFromBmp(file.data(), file.size()));
  const uint8_t notBmp[] = {'B', 'X', 0, 0};
  EXPECT_FALSE(b.LoadFromBmp(notBmp, sizeof notBmp));
}

TEST(ColorFromText, FollowsTheParsingRule) {
  struct Case {
    const char* text;
    TSkinColor want;
  } cases[] = {
      {"12,163,203", SkinRgb(12, 163, 203)},
      {"5,9,46", SkinRgb(5, 9, 46)},
      {"26,31,59\tcomment", SkinRgb(26, 31, 59)},
      {"1,2,3 x", SkinRgb(1, 2, 3)},
      {"1,2,3/note", SkinRgb(1, 2, 3)},
      {"1,2,3,4", SkinRgb(1, 2, 3)},        // blue cut before a further comma
      {"1,2", SkinRgb(0, 0, 255)},          // shorter than 5
      {"100,200,250,9", SkinRgb(0, 0, 255)},  // longer than 11
  };
  for (const Case& c : cases) EXPECT_EQ(TWinampSkin::ColorFromText(c.text), c.want) << c.text;
}

}  // namespace
