// The skin's 22 cursors, drawn by code: a cyan pointer with a navy rim, with small badges or
// arrows that say what a press there does. Written as 32 x 32 colour .cur files (32-bit colour
// with alpha plus the AND mask that older systems read).
#include <cstring>
#include <string>
#include <vector>

#include "skin/SkinArt.h"

namespace skinart {
namespace {

constexpr int kSize = 32;
constexpr TSkinColor kFillColor = SkinRgb(12, 163, 203);
constexpr TSkinColor kRimColor = SkinRgb(5, 9, 46);
constexpr TSkinColor kBadgeInk = SkinRgb(190, 240, 255);

struct Canvas {
  bool fill[kSize][kSize] = {};
  bool ink[kSize][kSize] = {};  // light marks drawn over the fill
  void Set(int x, int y) { if (x >= 0 && y >= 0 && x < kSize && y < kSize) fill[y][x] = true; }
  void Ink(int x, int y) { if (x >= 0 && y >= 0 && x < kSize && y < kSize) ink[y][x] = true; }
  void Rect(int x0, int y0, int x1, int y1) { for (int y = y0; y < y1; ++y) for (int x = x0; x < x1; ++x) Set(x, y); }
};

void Arrow(Canvas& c) {
  for (int y = 0; y < 13; ++y)
    for (int x = 0; x <= y * 2 / 3; ++x) c.Set(x + 1, y + 1);
  for (int y = 9; y < 19; ++y)
    for (int x = 2 + (y - 9) / 2; x <= 4 + (y - 9) / 2; ++x) c.Set(x + 1, y + 1);
}

// A badge at the pointer's lower right holding a small sign.
enum class Badge { None, Button, Minimise, Close, Slide };
void DrawBadge(Canvas& c, Badge b) {
  if (b == Badge::None) return;
  c.Rect(13, 17, 24, 28);
  const int x0 = 15, y0 = 19;  // 7 x 7 sign area
  switch (b) {
    case Badge::Button: for (int y = 1; y < 6; ++y) for (int x = 1; x < 6; ++x) c.Ink(x0 + x, y0 + y); break;
    case Badge::Minimise: for (int x = 0; x < 7; ++x) { c.Ink(x0 + x, y0 + 5); c.Ink(x0 + x, y0 + 6); } break;
    case Badge::Close: for (int k = 0; k < 7; ++k) { c.Ink(x0 + k, y0 + k); c.Ink(x0 + 6 - k, y0 + k); } break;
    case Badge::Slide:
      for (int x = 0; x < 7; ++x) c.Ink(x0 + x, y0 + 3);
      c.Ink(x0 + 1, y0 + 2); c.Ink(x0 + 1, y0 + 4); c.Ink(x0 + 5, y0 + 2); c.Ink(x0 + 5, y0 + 4);
      break;
    default: break;
  }
}

// Double arrows through the centre (16, 16).
void Horizontal(Canvas& c) {
  c.Rect(7, 15, 26, 18);
  for (int i = 0; i < 5; ++i) { c.Rect(5 + i, 16 - i, 6 + i, 17 + i); c.Rect(27 - i, 16 - i, 28 - i, 17 + i); }
}
void Vertical(Canvas& c) {
  c.Rect(15, 7, 18, 26);
  for (int i = 0; i < 5; ++i) { c.Rect(16 - i, 5 + i, 17 + i, 6 + i); c.Rect(16 - i, 27 - i, 17 + i, 28 - i); }
}
void Diagonal(Canvas& c) {
  for (int k = 8; k <= 24; ++k) c.Rect(k - 1, k - 1, k + 2, k + 2);
  c.Rect(6, 6, 13, 9); c.Rect(6, 6, 9, 13);
  c.Rect(20, 24, 27, 27); c.Rect(24, 20, 27, 27);
}

struct Shape {
  const char* name;
  int kind;  // 0 arrow, 1 horizontal, 2 vertical, 3 cross, 4 diagonal
  Badge badge;
};
const Shape kShapes[] = {
    {"NORMAL", 0, Badge::None},     {"WSNORMAL", 0, Badge::None},  {"EQNORMAL", 0, Badge::None},
    {"PWSNORM", 0, Badge::None},    {"SONGNAME", 0, Badge::Slide}, {"WSWINBUT", 0, Badge::Button},
    {"PWINBUT", 0, Badge::Button},  {"WSMIN", 0, Badge::Minimise}, {"MIN", 0, Badge::Minimise},
    {"WSCLOSE", 0, Badge::Close},   {"PCLOSE", 0, Badge::Close},   {"CLOSE", 0, Badge::Close},
    {"EQCLOSE", 0, Badge::Close},   {"WSPOSBAR", 1, Badge::None},  {"POSBAR", 1, Badge::None},
    {"VOLBAL", 1, Badge::None},     {"EQSLID", 2, Badge::None},    {"PVSCROLL", 2, Badge::None},
    {"EQTITLE", 3, Badge::None},    {"PTBAR", 3, Badge::None},     {"PWSSIZE", 4, Badge::None},
    {"PSIZE", 4, Badge::None},
};

void Put16(std::vector<uint8_t>& v, uint32_t x) { v.push_back(x & 255); v.push_back((x >> 8) & 255); }
void Put32(std::vector<uint8_t>& v, uint32_t x) { Put16(v, x & 0xFFFF); Put16(v, x >> 16); }

}  // namespace

std::vector<uint8_t> CursorFile(const std::string& name) {
  const Shape* shape = nullptr;
  for (const Shape& s : kShapes)
    if (name == s.name) shape = &s;
  if (!shape) return {};
  Canvas c;
  int hx = 1, hy = 1;
  switch (shape->kind) {
    case 0: Arrow(c); break;
    case 1: Horizontal(c); hx = hy = 16; break;
    case 2: Vertical(c); hx = hy = 16; break;
    case 3: Horizontal(c); Vertical(c); hx = hy = 16; break;
    case 4: Diagonal(c); hx = hy = 16; break;
  }
  DrawBadge(c, shape->badge);
  // Rim: every empty pixel next to the shape.
  bool rim[kSize][kSize] = {};
  for (int y = 0; y < kSize; ++y)
    for (int x = 0; x < kSize; ++x) {
      if (c.fill[y][x]) continue;
      for (int dy = -1; dy <= 1 && !rim[y][x]; ++dy)
        for (int dx = -1; dx <= 1; ++dx) {
          int nx = x + dx, ny = y + dy;
          if (nx >= 0 && ny >= 0 && nx < kSize && ny < kSize && c.fill[ny][nx]) { rim[y][x] = true; break; }
        }
    }
  const uint32_t xorBytes = kSize * kSize * 4, andBytes = kSize * 4;
  std::vector<uint8_t> v;
  Put16(v, 0); Put16(v, 2); Put16(v, 1);                   // cursor directory, one image
  v.push_back(kSize); v.push_back(kSize); v.push_back(0); v.push_back(0);
  Put16(v, uint32_t(hx)); Put16(v, uint32_t(hy));
  Put32(v, 40 + xorBytes + andBytes); Put32(v, 22);
  Put32(v, 40); Put32(v, kSize); Put32(v, 2 * kSize);      // BITMAPINFOHEADER, XOR + AND height
  Put16(v, 1); Put16(v, 32); Put32(v, 0); Put32(v, xorBytes + andBytes);
  Put32(v, 0); Put32(v, 0); Put32(v, 0); Put32(v, 0);
  for (int y = kSize - 1; y >= 0; --y)
    for (int x = 0; x < kSize; ++x) {
      TSkinColor col = 0;
      uint8_t alpha = 0;
      if (c.fill[y][x]) { col = c.ink[y][x] ? kBadgeInk : kFillColor; alpha = 255; }
      else if (rim[y][x]) { col = kRimColor; alpha = 255; }
      v.push_back(col & 255); v.push_back((col >> 8) & 255); v.push_back((col >> 16) & 255);
      v.push_back(alpha);
    }
  for (int y = kSize - 1; y >= 0; --y)
    for (int byte = 0; byte < 4; ++byte) {
      uint8_t bits = 0;
      for (int k = 0; k < 8; ++k) {
        int x = byte * 8 + k;
        if (!c.fill[y][x] && !rim[y][x]) bits |= uint8_t(0x80 >> k);
      }
      v.push_back(bits);
    }
  return v;
}

}  // namespace skinart
