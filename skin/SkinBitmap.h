// TWinAmpSkinBitmap: a 32-bit pixel buffer that knows whether it holds the transparent colour
// magenta, with the two copies the skin draws with. Portable: the Win32 side shows a buffer
// with SetDIBitsToDevice (the pixel layout is that of a top-down 32-bit DIB).
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// Pixels and colours are 0x00RRGGBB (a 32-bit DIB's B, G, R, 0 bytes in memory order).
using TSkinColor = uint32_t;
constexpr TSkinColor kSkinMagenta = 0xFF00FF;

constexpr TSkinColor SkinRgb(int r, int g, int b) {
  return (TSkinColor(r & 255) << 16) | (TSkinColor(g & 255) << 8) | TSkinColor(b & 255);
}
// COLORREF order (0x00BBGGRR) for GDI pens and brushes.
constexpr uint32_t SkinColorToColorRef(TSkinColor c) {
  return ((c & 0xFF) << 16) | (c & 0xFF00) | ((c >> 16) & 0xFF);
}

// (left, top, right, bottom); right and bottom exclusive.
struct TSkinRect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  int Width() const { return Right - Left; }
  int Height() const { return Bottom - Top; }
  bool operator==(const TSkinRect& o) const {
    return Left == o.Left && Top == o.Top && Right == o.Right && Bottom == o.Bottom;
  }
  bool operator!=(const TSkinRect& o) const { return !(*this == o); }
};

class TWinAmpSkinBitmap {
 public:
  TWinAmpSkinBitmap() = default;
  TWinAmpSkinBitmap(int width, int height) { SetSize(width, height); }

  // The sheet holds at least one pixel of pure magenta (set by PrepareSheet).
  bool IsTransparent = false;

  int Width() const { return width_; }
  int Height() const { return height_; }
  // New size; every pixel becomes black. Negative sizes count as 0.
  void SetSize(int width, int height);
  // Changes one dimension and keeps the pixels that stay inside (new ones black).
  void SetWidth(int width);
  void SetHeight(int height);

  const uint32_t* Pixels() const { return pixels_.data(); }
  uint32_t* Pixels() { return pixels_.data(); }
  uint32_t* ScanLine(int y) { return pixels_.data() + size_t(y) * size_t(width_); }
  const uint32_t* ScanLine(int y) const { return pixels_.data() + size_t(y) * size_t(width_); }
  // Out-of-range reads give 0; out-of-range writes are ignored.
  TSkinColor Pixel(int x, int y) const;
  void SetPixel(int x, int y, TSkinColor c);

  // Canvas-like helpers for hosts that draw into a bitmap (the meter, the play list). All clip
  // to the bitmap.
  void FillRect(const TSkinRect& r, TSkinColor c);
  // GDI rectangle outline: the four edges of r, inside r.
  void FrameRect(const TSkinRect& r, TSkinColor c);
  // A 1-pixel line from (x0, y0) to (x1, y1), last point excluded as GDI's LineTo does.
  void DrawLine(int x0, int y0, int x1, int y1, TSkinColor c);

  // Scans for pure magenta from the top row down, each row from the left, and sets
  // IsTransparent at the first one found (cleared otherwise). The pixels are already in the
  // 32-bit format every copy uses, so no conversion is needed here.
  void PrepareSheet();

  // Draws `src`'s rectangle `srcRect` onto this bitmap at `dest`. With a clip rectangle, an
  // element that does not even touch it is skipped (never cut). A transparent source is copied
  // scaled to dest's size, leaving magenta pixels out; an opaque one is copied one to one as a
  // block of dest's size starting at srcRect's top-left corner (pixels outside the source sheet
  // or outside this bitmap are not drawn).
  void DrawPart(const TSkinRect& dest, const TWinAmpSkinBitmap& src, const TSkinRect* clip,
                const TSkinRect& srcRect);

  // Reading BMP data: a whole .bmp file, or a packed DIB (BITMAPINFOHEADER, palette, bits) as
  // LoadResource returns an RT_BITMAP. 1, 4, 8, 24 and 32 bits per pixel, uncompressed,
  // bottom-up or top-down. Returns false (and leaves the bitmap unchanged) on malformed data.
  bool LoadFromBmp(const uint8_t* data, size_t size);
  bool LoadFromPackedDib(const uint8_t* data, size_t size);
  // A 24-bit bottom-up .bmp file of this bitmap (what the artwork tool writes).
  std::vector<uint8_t> SaveToBmp() const;

 private:
  int width_ = 0, height_ = 0;
  std::vector<uint32_t> pixels_;
};
