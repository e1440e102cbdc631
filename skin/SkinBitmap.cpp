#include "skin/SkinBitmap.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

uint32_t Le16(const uint8_t* p) { return uint32_t(p[0]) | (uint32_t(p[1]) << 8); }
uint32_t Le32(const uint8_t* p) { return Le16(p) | (Le16(p + 2) << 16); }
void Put16(std::vector<uint8_t>& v, uint32_t x) { v.push_back(x & 255); v.push_back((x >> 8) & 255); }
void Put32(std::vector<uint8_t>& v, uint32_t x) { Put16(v, x & 0xFFFF); Put16(v, x >> 16); }

constexpr int kMaxSide = 16384;  // no skin picture comes near; guards the allocation

}  // namespace

void TWinAmpSkinBitmap::SetSize(int width, int height) {
  width_ = std::max(0, width);
  height_ = std::max(0, height);
  pixels_.assign(size_t(width_) * size_t(height_), 0);
}

void TWinAmpSkinBitmap::SetWidth(int width) {
  TWinAmpSkinBitmap old = *this;
  SetSize(width, old.height_);
  DrawPart(TSkinRect{0, 0, old.width_, old.height_}, old, nullptr, TSkinRect{0, 0, old.width_, old.height_});
  IsTransparent = old.IsTransparent;
}

void TWinAmpSkinBitmap::SetHeight(int height) {
  TWinAmpSkinBitmap old = *this;
  SetSize(old.width_, height);
  DrawPart(TSkinRect{0, 0, old.width_, old.height_}, old, nullptr, TSkinRect{0, 0, old.width_, old.height_});
  IsTransparent = old.IsTransparent;
}

TSkinColor TWinAmpSkinBitmap::Pixel(int x, int y) const {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return 0;
  return pixels_[size_t(y) * size_t(width_) + size_t(x)];
}

void TWinAmpSkinBitmap::SetPixel(int x, int y, TSkinColor c) {
  if (x < 0 || y < 0 || x >= width_ || y >= height_) return;
  pixels_[size_t(y) * size_t(width_) + size_t(x)] = c & 0xFFFFFF;
}

void TWinAmpSkinBitmap::FillRect(const TSkinRect& r, TSkinColor c) {
  int l = std::max(0, r.Left), t = std::max(0, r.Top);
  int rr = std::min(width_, r.Right), b = std::min(height_, r.Bottom);
  for (int y = t; y < b; ++y) std::fill(ScanLine(y) + l, ScanLine(y) + std::max(l, rr), c & 0xFFFFFF);
}

void TWinAmpSkinBitmap::FrameRect(const TSkinRect& r, TSkinColor c) {
  if (r.Width() <= 0 || r.Height() <= 0) return;
  FillRect(TSkinRect{r.Left, r.Top, r.Right, r.Top + 1}, c);
  FillRect(TSkinRect{r.Left, r.Bottom - 1, r.Right, r.Bottom}, c);
  FillRect(TSkinRect{r.Left, r.Top, r.Left + 1, r.Bottom}, c);
  FillRect(TSkinRect{r.Right - 1, r.Top, r.Right, r.Bottom}, c);
}

void TWinAmpSkinBitmap::DrawLine(int x0, int y0, int x1, int y1, TSkinColor c) {
  // Bresenham; the end point is left out like GDI's LineTo.
  int dx = std::abs(x1 - x0), sx = x0 < x1 ? 1 : -1;
  int dy = -std::abs(y1 - y0), sy = y0 < y1 ? 1 : -1;
  int err = dx + dy;
  while (!(x0 == x1 && y0 == y1)) {
    SetPixel(x0, y0, c);
    int e2 = 2 * err;
    if (e2 >= dy) { err += dy; x0 += sx; }
    if (e2 <= dx) { err += dx; y0 += sy; }
  }
}

void TWinAmpSkinBitmap::PrepareSheet() {
  IsTransparent = false;
  for (uint32_t p : pixels_) {
    if ((p & 0xFFFFFF) == kSkinMagenta) {
      IsTransparent = true;
      break;
    }
  }
}

void TWinAmpSkinBitmap::DrawPart(const TSkinRect& dest, const TWinAmpSkinBitmap& src,
                                 const TSkinRect* clip, const TSkinRect& srcRect) {
  if (clip && (dest.Right < clip->Left || dest.Bottom < clip->Top || clip->Right < dest.Left ||
               clip->Bottom < dest.Top))
    return;
  const int dw = dest.Width(), dh = dest.Height();
  if (dw <= 0 || dh <= 0) return;
  if (src.IsTransparent) {
    // Scaled copy, nearest source pixel, magenta left out.
    const int sw = srcRect.Width(), sh = srcRect.Height();
    if (sw <= 0 || sh <= 0) return;
    for (int y = 0; y < dh; ++y) {
      int ty = dest.Top + y;
      if (ty < 0 || ty >= height_) continue;
      int sy = srcRect.Top + int(int64_t(y) * sh / dh);
      if (sy < 0 || sy >= src.height_) continue;
      for (int x = 0; x < dw; ++x) {
        int tx = dest.Left + x;
        if (tx < 0 || tx >= width_) continue;
        int sx = srcRect.Left + int(int64_t(x) * sw / dw);
        if (sx < 0 || sx >= src.width_) continue;
        uint32_t p = src.pixels_[size_t(sy) * size_t(src.width_) + size_t(sx)];
        if ((p & 0xFFFFFF) != kSkinMagenta) pixels_[size_t(ty) * size_t(width_) + size_t(tx)] = p;
      }
    }
    return;
  }
  // One-to-one block of dest's size from srcRect's top-left corner.
  int x0 = 0, x1 = dw, y0 = 0, y1 = dh;
  x0 = std::max({x0, -dest.Left, -srcRect.Left});
  y0 = std::max({y0, -dest.Top, -srcRect.Top});
  x1 = std::min({x1, width_ - dest.Left, src.width_ - srcRect.Left});
  y1 = std::min({y1, height_ - dest.Top, src.height_ - srcRect.Top});
  if (x1 <= x0 || y1 <= y0) return;
  const bool same = &src == this;
  // A copy within one bitmap may overlap; copy through a row buffer then.
  std::vector<uint32_t> row;
  for (int y = y0; y < y1; ++y) {
    const uint32_t* s = src.pixels_.data() + size_t(srcRect.Top + y) * size_t(src.width_) +
                        size_t(srcRect.Left + x0);
    uint32_t* d = pixels_.data() + size_t(dest.Top + y) * size_t(width_) + size_t(dest.Left + x0);
    if (same) {
      row.assign(s, s + (x1 - x0));
      std::copy(row.begin(), row.end(), d);
    } else {
      std::memcpy(d, s, size_t(x1 - x0) * sizeof(uint32_t));
    }
  }
}

bool TWinAmpSkinBitmap::LoadFromBmp(const uint8_t* data, size_t size) {
  if (!data || size < 14 || data[0] != 'B' || data[1] != 'M') return false;
  uint32_t bitsOffset = Le32(data + 10);
  if (bitsOffset < 14 || bitsOffset > size) return false;
  // The packed DIB that follows the file header, with the bits where the file says they are.
  const uint8_t* dib = data + 14;
  size_t dibSize = size - 14;
  if (dibSize < 4) return false;
  uint32_t hdr = Le32(dib);
  if (hdr < 40 || hdr > dibSize) return false;
  int bpp = int(Le16(dib + 14));
  uint32_t used = Le32(dib + 32);
  if (bpp <= 8 && used > 256) return false;
  size_t palette = bpp <= 8 ? size_t(used ? used : (1u << bpp)) * 4 : 0;
  uint32_t compression = Le32(dib + 16);
  if (compression == 3 && hdr == 40) palette = 12;  // BI_BITFIELDS masks
  size_t expected = 14 + hdr + palette;
  if (bitsOffset == expected) return LoadFromPackedDib(dib, dibSize);
  // Bits placed elsewhere: rebuild a packed DIB with them right after the palette.
  if (bitsOffset < 14 + hdr) return false;
  size_t headLen = std::min(dibSize, hdr + palette);
  std::vector<uint8_t> packed(dib, dib + headLen);
  packed.resize(hdr + palette, 0);
  packed.insert(packed.end(), data + bitsOffset, data + size);
  return LoadFromPackedDib(packed.data(), packed.size());
}

bool TWinAmpSkinBitmap::LoadFromPackedDib(const uint8_t* data, size_t size) {
  if (!data || size < 40) return false;
  uint32_t hdr = Le32(data);
  if (hdr < 40 || hdr > size) return false;
  int32_t w = int32_t(Le32(data + 4));
  int32_t h = int32_t(Le32(data + 8));
  int bpp = int(Le16(data + 14));
  uint32_t compression = Le32(data + 16);
  uint32_t used = Le32(data + 32);
  bool topDown = h < 0;
  if (h == INT32_MIN) return false;
  if (topDown) h = -h;
  if (w <= 0 || h <= 0 || w > kMaxSide || h > kMaxSide) return false;
  if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 24 && bpp != 32) return false;
  if (compression != 0 && !(compression == 3 && (bpp == 32))) return false;
  size_t off = hdr;
  uint32_t masks[3] = {0xFF0000, 0xFF00, 0xFF};
  if (compression == 3) {
    if (hdr == 40) {
      if (size < off + 12) return false;
      for (int i = 0; i < 3; ++i) masks[i] = Le32(data + off + 4 * i);
      off += 12;
    } else if (hdr >= 52) {
      for (int i = 0; i < 3; ++i) masks[i] = Le32(data + 40 + 4 * i);
    }
  }
  std::vector<uint32_t> pal;
  if (bpp <= 8) {
    size_t n = used ? used : (1u << bpp);
    if (n > 256 || size < off + n * 4) return false;
    for (size_t i = 0; i < n; ++i) {
      const uint8_t* q = data + off + 4 * i;
      pal.push_back(SkinRgb(q[2], q[1], q[0]));
    }
    off += n * 4;
  }
  size_t stride = ((size_t(w) * size_t(bpp) + 31) / 32) * 4;
  if (size < off || (size - off) / stride < size_t(h)) return false;
  auto channel = [](uint32_t v, uint32_t mask) -> uint32_t {
    if (!mask) return 0;
    int shift = 0;
    while (!((mask >> shift) & 1)) ++shift;
    uint32_t m = mask >> shift, x = (v & mask) >> shift;
    return m >= 255 ? (x * 255 + m / 2) / m : (x * 255) / m;
  };
  std::vector<uint32_t> px(size_t(w) * size_t(h));
  for (int row = 0; row < h; ++row) {
    const uint8_t* s = data + off + size_t(row) * stride;
    int y = topDown ? row : h - 1 - row;
    uint32_t* d = px.data() + size_t(y) * size_t(w);
    for (int x = 0; x < w; ++x) {
      uint32_t c = 0;
      switch (bpp) {
        case 1: case 4: case 8: {
          size_t bit = size_t(x) * size_t(bpp);
          unsigned v = (s[bit / 8] >> (8 - bpp - bit % 8)) & ((1u << bpp) - 1);
          c = v < pal.size() ? pal[v] : 0;
          break;
        }
        case 24: c = SkinRgb(s[3 * x + 2], s[3 * x + 1], s[3 * x]); break;
        case 32: {
          uint32_t v = Le32(s + 4 * x);
          c = compression == 3 ? SkinRgb(channel(v, masks[0]), channel(v, masks[1]), channel(v, masks[2]))
                               : (v & 0xFFFFFF);
          break;
        }
      }
      d[x] = c;
    }
  }
  width_ = w;
  height_ = h;
  pixels_ = std::move(px);
  IsTransparent = false;
  return true;
}

std::vector<uint8_t> TWinAmpSkinBitmap::SaveToBmp() const {
  size_t stride = ((size_t(width_) * 3 + 3) / 4) * 4;
  std::vector<uint8_t> v;
  v.reserve(54 + stride * size_t(height_));
  v.push_back('B'); v.push_back('M');
  Put32(v, uint32_t(54 + stride * size_t(height_)));
  Put32(v, 0);
  Put32(v, 54);
  Put32(v, 40);
  Put32(v, uint32_t(width_));
  Put32(v, uint32_t(height_));
  Put16(v, 1);
  Put16(v, 24);
  Put32(v, 0);
  Put32(v, uint32_t(stride * size_t(height_)));
  Put32(v, 2835); Put32(v, 2835);  // 72 dpi
  Put32(v, 0); Put32(v, 0);
  for (int y = height_ - 1; y >= 0; --y) {
    const uint32_t* s = ScanLine(y);
    size_t start = v.size();
    for (int x = 0; x < width_; ++x) {
      v.push_back(s[x] & 255);
      v.push_back((s[x] >> 8) & 255);
      v.push_back((s[x] >> 16) & 255);
    }
    v.resize(start + stride, 0);
  }
  return v;
}
