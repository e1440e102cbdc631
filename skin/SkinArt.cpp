// The player's skin, drawn by code in the event's colours: cyan liquid-crystal displays with
// navy ink set into dark slate chrome. Every picture is drawn at its exact size; cells sit where
// the panel's tables expect them. No pixel is pure magenta (that would make a sheet transparent).
#include "skin/SkinArt.h"

#include <algorithm>
#include <cstring>
#include <map>

#include "skin/SkinResources.h"
#include "skin/SkinText.h"

namespace skinart {
namespace {

using Bmp = TWinAmpSkinBitmap;
using R = TSkinRect;

// Palette (the event's three colours and shades of them).
constexpr TSkinColor kLcd = SkinRgb(12, 163, 203);      // display background, play list
constexpr TSkinColor kInk = SkinRgb(5, 9, 46);          // display ink, selection
constexpr TSkinColor kSlate = SkinRgb(26, 31, 59);
constexpr TSkinColor kGhost = SkinRgb(11, 152, 191);    // unlit display segments
constexpr TSkinColor kLcdShade = SkinRgb(9, 128, 164);  // display inner edge
constexpr TSkinColor kGlow = SkinRgb(110, 215, 242);    // lit accents on chrome
constexpr TSkinColor kBright = SkinRgb(190, 240, 255);  // highlighted text
constexpr TSkinColor kDim = SkinRgb(52, 64, 104);       // unlit accents on chrome
constexpr TSkinColor kEdgeLight = SkinRgb(66, 76, 124);
constexpr TSkinColor kEdgeDark = SkinRgb(6, 8, 26);
constexpr TSkinColor kFace = SkinRgb(38, 45, 82);
constexpr TSkinColor kFaceLow = SkinRgb(28, 33, 64);
constexpr TSkinColor kPressed = SkinRgb(14, 18, 42);

TSkinColor Mix(TSkinColor a, TSkinColor b, int num, int den) {
  auto ch = [&](int s) {
    int x = int((a >> s) & 255), y = int((b >> s) & 255);
    return TSkinColor((x * (den - num) + y * num) / den) << s;
  };
  return ch(16) | ch(8) | ch(0);
}

// The chrome's colour at panel row y: slate fading to navy towards the bottom.
TSkinColor Chrome(int y) { return Mix(SkinRgb(30, 36, 68), SkinRgb(12, 15, 40), std::clamp(y, 0, 117), 117); }

void Fill(Bmp& b, R r, TSkinColor c) { b.FillRect(r, c); }
void HLine(Bmp& b, int x0, int x1, int y, TSkinColor c) { Fill(b, R{x0, y, x1, y + 1}, c); }
void VLine(Bmp& b, int x, int y0, int y1, TSkinColor c) { Fill(b, R{x, y0, x + 1, y1}, c); }

// Chrome background for a sheet region that lands at panel row `panelY`.
void ChromeAt(Bmp& b, R r, int panelY) {
  for (int y = r.Top; y < r.Bottom; ++y) HLine(b, r.Left, r.Right, y, Chrome(panelY + y - r.Top));
}

// Raised (or sunken) bevelled face.
void Bevel(Bmp& b, R r, bool sunken, TSkinColor face, TSkinColor light, TSkinColor dark) {
  Fill(b, r, face);
  TSkinColor tl = sunken ? dark : light, br = sunken ? light : dark;
  HLine(b, r.Left, r.Right, r.Top, tl);
  VLine(b, r.Left, r.Top, r.Bottom, tl);
  HLine(b, r.Left, r.Right, r.Bottom - 1, br);
  VLine(b, r.Right - 1, r.Top, r.Bottom, br);
}

// A display window: dark rim, shaded inner edge, cyan glass.
void Lcd(Bmp& b, R r) {
  Bevel(b, r, true, kLcd, kEdgeLight, kEdgeDark);
  HLine(b, r.Left + 1, r.Right - 1, r.Top + 1, kLcdShade);
  VLine(b, r.Left + 1, r.Top + 1, r.Bottom - 1, kLcdShade);
}

// ---- the 4 x 5 glyphs of the 5 x 6 font ----
struct Glyph {
  char c;
  const char* rows[5];
};
const Glyph kGlyphs[] = {
    {'A', {".##.", "#..#", "####", "#..#", "#..#"}}, {'B', {"###.", "#..#", "###.", "#..#", "###."}},
    {'C', {".###", "#...", "#...", "#...", ".###"}}, {'D', {"###.", "#..#", "#..#", "#..#", "###."}},
    {'E', {"####", "#...", "###.", "#...", "####"}}, {'F', {"####", "#...", "###.", "#...", "#..."}},
    {'G', {".###", "#...", "#.##", "#..#", ".###"}}, {'H', {"#..#", "#..#", "####", "#..#", "#..#"}},
    {'I', {"###.", ".#..", ".#..", ".#..", "###."}}, {'J', {"..##", "...#", "...#", "#..#", ".##."}},
    {'K', {"#..#", "#.#.", "##..", "#.#.", "#..#"}}, {'L', {"#...", "#...", "#...", "#...", "####"}},
    {'M', {"#..#", "####", "####", "#..#", "#..#"}}, {'N', {"#..#", "##.#", "#.##", "#..#", "#..#"}},
    {'O', {".##.", "#..#", "#..#", "#..#", ".##."}}, {'P', {"###.", "#..#", "###.", "#...", "#..."}},
    {'Q', {".##.", "#..#", "#..#", "#.#.", ".#.#"}}, {'R', {"###.", "#..#", "###.", "#.#.", "#..#"}},
    {'S', {".###", "#...", ".##.", "...#", "###."}}, {'T', {"###.", ".#..", ".#..", ".#..", ".#.."}},
    {'U', {"#..#", "#..#", "#..#", "#..#", ".##."}}, {'V', {"#..#", "#..#", "#..#", ".##.", ".##."}},
    {'W', {"#..#", "#..#", "####", "####", "#..#"}}, {'X', {"#..#", "#..#", ".##.", "#..#", "#..#"}},
    {'Y', {"#.#.", "#.#.", ".#..", ".#..", ".#.."}}, {'Z', {"####", "..#.", ".#..", "#...", "####"}},
    {'0', {".##.", "#.##", "##.#", "#..#", ".##."}}, {'1', {".#..", "##..", ".#..", ".#..", "###."}},
    {'2', {"###.", "...#", ".##.", "#...", "####"}}, {'3', {"###.", "...#", ".##.", "...#", "###."}},
    {'4', {"#..#", "#..#", "####", "...#", "...#"}}, {'5', {"####", "#...", "###.", "...#", "###."}},
    {'6', {".##.", "#...", "###.", "#..#", ".##."}}, {'7', {"####", "...#", "..#.", ".#..", ".#.."}},
    {'8', {".##.", "#..#", ".##.", "#..#", ".##."}}, {'9', {".##.", "#..#", ".###", "...#", ".##."}},
    {'"', {"#.#.", "#.#.", "....", "....", "...."}}, {'@', {".##.", "#.##", "#.##", "#...", ".###"}},
    {':', {"....", ".#..", "....", ".#..", "...."}}, {'(', {"..#.", ".#..", ".#..", ".#..", "..#."}},
    {')', {".#..", "..#.", "..#.", "..#.", ".#.."}}, {'-', {"....", "....", "###.", "....", "...."}},
    {'\'', {".#..", ".#..", "....", "....", "...."}}, {'!', {".#..", ".#..", ".#..", "....", ".#.."}},
    {'_', {"....", "....", "....", "....", "####"}}, {'+', {"....", ".#..", "###.", ".#..", "...."}},
    {'\\', {"#...", ".#..", ".#..", "..#.", "...#"}}, {'/', {"...#", "..#.", "..#.", ".#..", "#..."}},
    {'%', {"#..#", "..#.", ".#..", "#...", "#..#"}}, {'.', {"....", "....", "....", "....", ".#.."}},
    {'*', {"....", "#.#.", ".#..", "#.#.", "...."}},
};

const Glyph* GlyphOf(char c) {
  if (c >= 'a' && c <= 'z') c = char(c - 32);
  for (const Glyph& g : kGlyphs)
    if (g.c == c) return &g;
  return nullptr;
}

// Draws a glyph's ink (transparent background), each font pixel as a scale x scale block.
void DrawGlyph(Bmp& b, char c, int x, int y, TSkinColor ink, int scale = 1) {
  const Glyph* g = GlyphOf(c);
  if (!g) return;
  for (int r = 0; r < 5; ++r)
    for (int k = 0; k < 4; ++k)
      if (g->rows[r][k] == '#') Fill(b, R{x + k * scale, y + r * scale, x + (k + 1) * scale, y + (r + 1) * scale}, ink);
}

void DrawLabel(Bmp& b, const char* text, int x, int y, TSkinColor ink, int scale = 1) {
  for (; *text; ++text, x += 5 * scale) DrawGlyph(b, *text, x, y, ink, scale);
}
int LabelWidth(const char* text, int scale = 1) { return (int(std::strlen(text)) * 5 - 1) * scale; }

// ---- shapes ----
void TriRight(Bmp& b, int x, int y, int w, TSkinColor c) {
  for (int i = 0; i < w; ++i) VLine(b, x + i, y + i, y + 2 * w - 1 - i, c);
}
void TriLeft(Bmp& b, int x, int y, int w, TSkinColor c) {
  for (int i = 0; i < w; ++i) VLine(b, x + w - 1 - i, y + i, y + 2 * w - 1 - i, c);
}
void TriUp(Bmp& b, int x, int y, int w, TSkinColor c) {
  for (int i = 0; i < w; ++i) HLine(b, x + w - 1 - i, x + w + i, y + i, c);
}
void TriDown(Bmp& b, int x, int y, int w, TSkinColor c) {
  for (int i = 0; i < w; ++i) HLine(b, x + i, x + 2 * w - 1 - i, y + i, c);
}

// ---- transport glyphs, drawn centred in a button face ----
enum class Sym { Back, Play, Pause, Stop, Forward, Eject };

void DrawSym(Bmp& b, Sym s, int cx, int cy, TSkinColor c, int size) {
  // size: 1 full buttons, 0 mini buttons in the Sticky title bar
  const int t = size ? 4 : 3;  // triangle half height
  switch (s) {
    case Sym::Play: TriRight(b, cx - t / 2 - 1, cy - t + 1, t + (size ? 1 : 0), c); break;
    case Sym::Pause:
      Fill(b, R{cx - (size ? 3 : 2), cy - t + 1, cx - (size ? 1 : 1), cy + t}, c);
      Fill(b, R{cx + 1, cy - t + 1, cx + (size ? 3 : 2), cy + t}, c);
      break;
    case Sym::Stop: Fill(b, R{cx - t + 1, cy - t + 1, cx + t, cy + t}, c); break;
    case Sym::Back:
      Fill(b, R{cx - t - 1, cy - t + 1, cx - t + 1, cy + t}, c);
      TriLeft(b, cx - t + 1, cy - t + 1, t, c);
      TriLeft(b, cx + 1, cy - t + 1, t, c);
      break;
    case Sym::Forward:
      TriRight(b, cx - t, cy - t + 1, t, c);
      TriRight(b, cx, cy - t + 1, t, c);
      Fill(b, R{cx + t, cy - t + 1, cx + t + 2, cy + t}, c);
      break;
    case Sym::Eject:
      TriUp(b, cx - t, cy - t, t, c);
      Fill(b, R{cx - t + 1, cy + 1, cx + t, cy + (size ? 3 : 2)}, c);
      break;
  }
}

void TransportButton(Bmp& b, R r, Sym s, bool held) {
  if (!held) {
    Bevel(b, r, false, kFace, kEdgeLight, kEdgeDark);
    Fill(b, R{r.Left + 1, r.Top + r.Height() / 2, r.Right - 1, r.Bottom - 1}, kFaceLow);
    DrawSym(b, s, r.Left + r.Width() / 2, r.Top + r.Height() / 2, kGlow, 1);
  } else {
    Bevel(b, r, true, kPressed, kEdgeLight, kEdgeDark);
    DrawSym(b, s, r.Left + r.Width() / 2 + 1, r.Top + r.Height() / 2 + 1, kBright, 1);
  }
}

// ---- sheets ----
void DrawMain(Bmp& b) {
  b.SetSize(275, 116);
  ChromeAt(b, R{0, 0, 275, 116}, 0);
  // Outer rim of the window.
  HLine(b, 0, 275, 115, kEdgeDark);
  VLine(b, 0, 0, 116, kEdgeLight);
  VLine(b, 274, 0, 116, kEdgeDark);
  // Main display: state, time and meter.
  Lcd(b, R{10, 22, 105, 62});
  for (int y : {30, 35}) Fill(b, R{73, y, 75, y + 2}, kInk);  // the time's colon
  HLine(b, 13, 102, 42, kGhost);
  // Title window.
  Lcd(b, R{107, 24, 268, 36});
  // Bit rate and sample rate windows with their units.
  Lcd(b, R{107, 39, 129, 52});
  Lcd(b, R{151, 39, 169, 52});
  DrawLabel(b, "KBPS", 131, 43, kDim);
  DrawLabel(b, "KHZ", 171, 43, kDim);
  // Groove of the position bar.
  Bevel(b, R{16, 70, 265, 84}, true, Chrome(77), kEdgeLight, kEdgeDark);
  // Slider beds.
  Bevel(b, R{105, 56, 218, 73}, true, Chrome(64), kEdgeLight, kEdgeDark);
  // Separator above the transport row.
  HLine(b, 10, 265, 86, kEdgeDark);
  HLine(b, 10, 265, 87, kEdgeLight);
  // Badge: the event's initials.
  Bevel(b, R{241, 89, 269, 106}, false, kInk, kEdgeLight, kEdgeDark);
  DrawLabel(b, "TV", 247, 93, kLcd, 2);
  // Small maker's line under the display.
  DrawLabel(b, "TONVALO", 12, 65, kDim);
  Fill(b, R{48, 67, 100, 68}, kDim);
}

// A title bar, 274 x 14, into the sheet at (x0, y0). `rows` limits the rows drawn.
void TitleBar(Bmp& b, int x0, int y0, bool sticky, bool active) {
  const TSkinColor top = active ? SkinRgb(44, 54, 98) : SkinRgb(30, 34, 56);
  const TSkinColor bottom = active ? SkinRgb(16, 20, 50) : SkinRgb(16, 18, 34);
  for (int y = 0; y < 14; ++y) HLine(b, x0, x0 + 274, y0 + y, Mix(top, bottom, y, 13));
  HLine(b, x0, x0 + 274, y0, kEdgeDark);
  HLine(b, x0, x0 + 274, y0 + 13, kEdgeDark);
  HLine(b, x0 + 1, x0 + 273, y0 + 1, active ? kEdgeLight : SkinRgb(40, 44, 66));
  VLine(b, x0, y0, y0 + 14, active ? kEdgeLight : SkinRgb(40, 44, 66));
  const TSkinColor text = active ? kGlow : SkinRgb(70, 84, 120);
  const TSkinColor stripe = active ? SkinRgb(12, 110, 150) : SkinRgb(44, 50, 78);
  auto stripes = [&](int from, int to) {
    if (to <= from) return;
    HLine(b, x0 + from, x0 + to, y0 + 5, stripe);
    HLine(b, x0 + from, x0 + to, y0 + 8, stripe);
  };
  // Buttons as drawn released (the panel draws their held look itself).
  auto button = [&](int px, int glyph) {
    R r{x0 + px, y0 + 3, x0 + px + 9, y0 + 12};
    Bevel(b, r, false, active ? kFace : SkinRgb(34, 38, 60), kEdgeLight, kEdgeDark);
    const TSkinColor g = active ? kGlow : SkinRgb(80, 94, 130);
    const int cx = r.Left + 4, cy = r.Top + 4;
    switch (glyph) {
      case 0: HLine(b, cx - 2, cx + 3, cy - 2, g); HLine(b, cx - 2, cx + 3, cy, g); HLine(b, cx - 2, cx + 3, cy + 2, g); break;
      case 1: HLine(b, cx - 2, cx + 3, cy + 2, g); HLine(b, cx - 2, cx + 3, cy + 1, g); break;
      case 2: for (int i = -2; i <= 2; ++i) { b.SetPixel(cx + i, cy + i, g); b.SetPixel(cx + i, cy - i, g); } break;
      case 3: Fill(b, R{cx - 2, cy - 2, cx + 3, cy + 3}, g); Fill(b, R{cx - 1, cy - 1, cx + 2, cy + 2}, active ? kFace : SkinRgb(34, 38, 60)); break;
    }
  };
  button(6, 0);
  button(244, 1);
  button(254, 3);
  button(264, 2);
  if (!sticky) {
    const char* name = "TONVALO VOTE PACK PLAYER";
    const int w = LabelWidth(name), x = (274 - w) / 2;
    stripes(20, x - 6);
    stripes(x + w + 6, 238);
    DrawLabel(b, name, x0 + x, y0 + 4, text);
  } else {
    DrawLabel(b, "TONVALO", x0 + 20, y0 + 4, text);
    // Meter and time windows; the panel draws into them.
    Lcd(b, R{x0 + 78, y0 + 2, x0 + 118, y0 + 12});
    Fill(b, R{x0 + 79, y0 + 3, x0 + 117, y0 + 11}, kLcd);
    Lcd(b, R{x0 + 132, y0 + 2, x0 + 161, y0 + 12});
    Fill(b, R{x0 + 133, y0 + 3, x0 + 160, y0 + 11}, kLcd);
    // Mini transport buttons.
    const Sym syms[6] = {Sym::Back, Sym::Play, Sym::Pause, Sym::Stop, Sym::Forward, Sym::Eject};
    const int cx[6] = {172, 181, 191, 200, 209, 219};
    const TSkinColor g = active ? kGlow : SkinRgb(80, 94, 130);
    for (int i = 0; i < 6; ++i) DrawSym(b, syms[i], x0 + cx[i], y0 + 7, g, 0);
    stripes(227, 240);
  }
}

void DrawTitleBarSheet(Bmp& b) {
  b.SetSize(344, 87);
  Fill(b, R{0, 0, 344, 87}, kEdgeDark);
  // Title-bar buttons 9 x 9: menu, minimise, close; released row 0, held row 9.
  for (int i = 0; i < 3; ++i)
    for (int held = 0; held < 2; ++held) {
      R r{9 * i, 9 * held, 9 * i + 9, 9 * held + 9};
      Bevel(b, r, held, held ? kPressed : kFace, kEdgeLight, kEdgeDark);
      const TSkinColor g = held ? kBright : kGlow;
      const int cx = r.Left + 4 + held, cy = r.Top + 4 + held;
      if (i == 0) { HLine(b, cx - 2, cx + 3, cy - 2, g); HLine(b, cx - 2, cx + 3, cy, g); HLine(b, cx - 2, cx + 3, cy + 2, g); }
      if (i == 1) { HLine(b, cx - 2, cx + 3, cy + 2, g); HLine(b, cx - 2, cx + 3, cy + 1, g); }
      if (i == 2) for (int k = -2; k <= 2; ++k) { b.SetPixel(cx + k, cy + k, g); b.SetPixel(cx + k, cy - k, g); }
    }
  // Sticky toggle: row 18 in normal mode (shows "shade"), row 27 in Sticky mode ("unshade").
  for (int mode = 0; mode < 2; ++mode)
    for (int held = 0; held < 2; ++held) {
      R r{9 * held, 18 + 9 * mode, 9 * held + 9, 27 + 9 * mode};
      Bevel(b, r, held, held ? kPressed : kFace, kEdgeLight, kEdgeDark);
      const TSkinColor g = held ? kBright : kGlow;
      const int cx = r.Left + 4 + held, cy = r.Top + 4 + held;
      if (mode == 0) {
        Fill(b, R{cx - 2, cy - 2, cx + 3, cy + 3}, g);
        Fill(b, R{cx - 1, cy - 1, cx + 2, cy + 2}, held ? kPressed : kFace);
      } else {
        Fill(b, R{cx - 2, cy - 2, cx + 3, cy}, g);
        HLine(b, cx - 2, cx + 3, cy + 2, g);
      }
    }
  TitleBar(b, 27, 0, false, true);
  TitleBar(b, 27, 15, false, false);
  TitleBar(b, 27, 29, true, true);
  TitleBar(b, 27, 42, true, false);
  // The Sticky active bar is copied 14 rows high from row 29, so its last row is the inactive
  // bar's first: both are the dark rim.
}

void DrawCButtons(Bmp& b) {
  b.SetSize(136, 36);
  ChromeAt(b, R{0, 0, 136, 36}, 88);
  const Sym syms[5] = {Sym::Back, Sym::Play, Sym::Pause, Sym::Stop, Sym::Forward};
  for (int i = 0; i < 5; ++i) {
    const int w = i == 4 ? 22 : 23;
    TransportButton(b, R{23 * i, 0, 23 * i + w, 17}, syms[i], false);
    TransportButton(b, R{23 * i, 18, 23 * i + w, 35}, syms[i], true);
  }
  TransportButton(b, R{114, 0, 136, 16}, Sym::Eject, false);
  TransportButton(b, R{114, 16, 136, 32}, Sym::Eject, true);
}

void Thumb(Bmp& b, int x, int y, bool held) {
  R r{x, y, x + 14, y + 11};
  Bevel(b, r, false, held ? kGlow : SkinRgb(70, 82, 132), held ? kBright : SkinRgb(120, 134, 190), kEdgeDark);
  const TSkinColor grip = held ? kInk : SkinRgb(20, 26, 60);
  for (int k : {5, 7, 9}) VLine(b, x + k - 1, y + 3, y + 8, grip);
}

// 28 slider frames: `width` x 14 from column x0 of the sheet; `balance` draws from the centre.
void SliderFrames(Bmp& b, int x0, int width, bool balance) {
  for (int f = 0; f < 28; ++f) {
    const int y = 15 * f;
    ChromeAt(b, R{x0, y, x0 + width, y + 15}, 57);
    R groove{x0 + 2, y + 5, x0 + width - 2, y + 10};
    Bevel(b, groove, true, kInk, kEdgeLight, kEdgeDark);
    const int inner = groove.Width() - 2;
    const TSkinColor hot = Mix(SkinRgb(10, 80, 120), kGlow, f, 27);
    if (!balance) {
      const int fill = inner * f / 27;
      for (int k = 0; k < fill; ++k)
        VLine(b, groove.Left + 1 + k, y + 6, y + 9, Mix(SkinRgb(8, 70, 110), hot, k, std::max(1, inner)));
      // Ticks under the groove.
      for (int k = 0; k <= 6; ++k) b.SetPixel(groove.Left + 1 + k * (inner - 1) / 6, y + 12, kDim);
    } else {
      const int mid = groove.Left + 1 + inner / 2;
      const int half = (inner / 2) * f / 27;
      Fill(b, R{mid - half, y + 6, mid + half + 1, y + 9}, hot);
      VLine(b, mid, y + 2, y + 5, kDim);
      VLine(b, mid, y + 10, y + 13, kDim);
    }
  }
  Thumb(b, 0, 422, true);
  Thumb(b, 15, 422, false);
}

void DrawVolumeSheet(Bmp& b) {
  b.SetSize(68, 433);
  ChromeAt(b, R{0, 0, 68, 433}, 57);
  SliderFrames(b, 0, 68, false);
}

void DrawBalanceSheet(Bmp& b) {
  b.SetSize(68, 433);
  ChromeAt(b, R{0, 0, 68, 433}, 57);
  SliderFrames(b, 9, 37, true);
}

// Seven-segment digits, 9 x 13, navy ink on the display glass; unlit segments faintly visible.
void DrawNumbers(Bmp& b) {
  b.SetSize(99, 13);
  Fill(b, R{0, 0, 99, 13}, kLcd);
  static const uint8_t kSegs[10] = {0x3F, 0x06, 0x5B, 0x4F, 0x66, 0x6D, 0x7D, 0x07, 0x7F, 0x6F};
  for (int d = 0; d <= 10; ++d) {
    const int x = 9 * d + 1, y = 0;
    const uint8_t on = d < 10 ? kSegs[d] : 0;
    auto seg = [&](int i, R r) { Fill(b, r, (on >> i) & 1 ? kInk : kGhost); };
    seg(0, R{x + 1, y + 0, x + 6, y + 2});    // a
    seg(1, R{x + 6, y + 1, x + 8, y + 6});    // b
    seg(2, R{x + 6, y + 7, x + 8, y + 12});   // c
    seg(3, R{x + 1, y + 11, x + 6, y + 13});  // d
    seg(4, R{x - 1 + 1, y + 7, x + 1 + 1, y + 12});  // e
    seg(5, R{x - 1 + 1, y + 1, x + 1 + 1, y + 6});   // f
    seg(6, R{x + 2, y + 5, x + 6, y + 8});    // g
  }
}

void DrawShufRep(Bmp& b) {
  b.SetSize(92, 85);
  ChromeAt(b, R{0, 0, 92, 85}, 89);
  for (int row = 0; row < 4; ++row) {
    const bool on = row >= 2, held = row & 1;
    const int y = 15 * row;
    for (int which = 0; which < 2; ++which) {
      R r = which ? R{28, y, 76, y + 15} : R{0, y, 27, y + 15};
      Bevel(b, r, held, held ? kPressed : kFace, kEdgeLight, kEdgeDark);
      const int dx = held ? 1 : 0;
      // Indicator lamp on the left.
      Fill(b, R{r.Left + 3 + dx, y + 5 + dx, r.Left + 6 + dx, y + 10 + dx}, on ? kGlow : kEdgeDark);
      const TSkinColor ink = on ? kBright : SkinRgb(96, 110, 150);
      if (which) {
        DrawLabel(b, "SHUFFLE", r.Left + 9 + dx, y + 5 + dx, ink);
      } else {
        // Repeat: a loop with an arrow head.
        const int lx = r.Left + 9 + dx, ly = y + 4 + dx;
        HLine(b, lx + 1, lx + 13, ly, ink);
        HLine(b, lx + 1, lx + 13, ly + 6, ink);
        VLine(b, lx, ly + 1, ly + 6, ink);
        VLine(b, lx + 13, ly + 1, ly + 6, ink);
        TriRight(b, lx + 5, ly - 2, 3, ink);
      }
    }
  }
  // Equalizer (x 0 released, 47 held) and Playlist (x 23 released, 69 held); y 61 off, 73 on.
  for (int on = 0; on < 2; ++on)
    for (int k = 0; k < 4; ++k) {
      const int x = k == 0 ? 0 : k == 1 ? 47 : k == 2 ? 23 : 69;
      const bool held = k == 1 || k == 3;
      const char* label = k < 2 ? "EQ" : "PL";
      R r{x, 61 + 12 * on, x + 23, 72 + 12 * on};
      Bevel(b, r, held, held ? kPressed : kFace, kEdgeLight, kEdgeDark);
      const int dx = held ? 1 : 0;
      Fill(b, R{r.Left + 3 + dx, r.Top + 4 + dx, r.Left + 5 + dx, r.Top + 7 + dx}, on ? kGlow : kEdgeDark);
      DrawLabel(b, label, r.Left + 9 + dx, r.Top + 3 + dx, on ? kBright : SkinRgb(96, 110, 150));
    }
}

void DrawPosBar(Bmp& b) {
  b.SetSize(307, 10);
  ChromeAt(b, R{0, 0, 307, 10}, 72);
  Bevel(b, R{0, 0, 245, 10}, true, kInk, kEdgeLight, kEdgeDark);
  for (int x = 12; x < 240; x += 12) VLine(b, x, 4, 6, SkinRgb(20, 40, 84));
  for (int held = 0; held < 2; ++held) {
    R r{249 + 29 * held, 0, 278 + 29 * held, 10};
    Bevel(b, r, false, held ? kGlow : SkinRgb(70, 82, 132), held ? kBright : SkinRgb(120, 134, 190), kEdgeDark);
    const TSkinColor grip = held ? kInk : SkinRgb(20, 26, 60);
    for (int k : {11, 14, 17}) VLine(b, r.Left + k, 3, 7, grip);
  }
}

void DrawTextSheet(Bmp& b) {
  b.SetSize(155, 36);
  Fill(b, R{0, 0, 155, 18}, kLcd);
  Fill(b, R{0, 18, 155, 36}, kInk);
  const char* chars = "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789\"@:()-'!_+\\/%.*";
  for (const char* p = chars; *p; ++p) {
    skintext::TextCell cell = skintext::CellOf(*p);
    DrawGlyph(b, *p, cell.x, cell.y, kInk);
    DrawGlyph(b, *p, cell.x, cell.y + skintext::kHighlightRows, kBright);
  }
}

void DrawPlayPaus(Bmp& b) {
  b.SetSize(42, 9);
  Fill(b, R{0, 0, 42, 9}, kLcd);
  TriRight(b, 3, 0, 5, kInk);                    // play (x 0)
  Fill(b, R{11, 1, 13, 8}, kInk);                // pause (x 9)
  Fill(b, R{14, 1, 16, 8}, kInk);
  Fill(b, R{20, 1, 27, 8}, kInk);                // stop (x 18)
  Fill(b, R{29, 1, 34, 8}, kGhost);              // none (x 27): an empty frame
  Fill(b, R{30, 2, 33, 7}, kLcd);
  Fill(b, R{36, 0, 38, 9}, kInk);                // ready mark: solid bar
  for (int y = 0; y < 9; y += 2) b.SetPixel(39, y, kInk);  // not ready: dotted bar
}

void DrawMonoSter(Bmp& b) {
  b.SetSize(56, 24);
  ChromeAt(b, R{0, 0, 56, 24}, 41);
  ChromeAt(b, R{0, 12, 56, 24}, 41);
  for (int lit = 0; lit < 2; ++lit) {
    const int y = lit ? 0 : 12;
    const TSkinColor ink = lit ? kGlow : kDim;
    DrawLabel(b, "STEREO", 0, y + 3, ink);
    DrawLabel(b, "MONO", 29 + (29 - LabelWidth("MONO")) / 2, y + 3, ink);
    HLine(b, 1, 28, y + 10, lit ? kGlow : kEdgeDark);
    HLine(b, 31, 54, y + 10, lit ? kGlow : kEdgeDark);
  }
}

// ---- lower panel ----
void DrawVoteSkin(Bmp& b) {
  b.SetSize(275, 118);
  for (int y = 0; y < 118; ++y) HLine(b, 0, 275, y, Mix(SkinRgb(20, 25, 52), SkinRgb(10, 13, 36), y, 117));
  VLine(b, 0, 0, 118, kEdgeLight);
  VLine(b, 274, 0, 118, kEdgeDark);
  HLine(b, 0, 275, 117, kEdgeDark);
  // Frame of the play list (the list image covers (10, 0)-(264, 90)).
  Bevel(b, R{8, 0, 266, 92}, true, kLcd, kEdgeLight, kEdgeDark);
  // Frame of the vote strip (the strip covers (23, 95)-(253, 113)).
  Bevel(b, R{21, 93, 255, 115}, true, kInk, kEdgeLight, kEdgeDark);
  // A small diamond on either side of the strip, the event's mark.
  for (int cx : {11, 264})
    for (int k = 0; k < 5; ++k) {
      HLine(b, cx - k, cx + k + 1, 100 + k, k == 4 ? kGlow : kLcdShade);
      HLine(b, cx - k, cx + k + 1, 108 - k, k == 4 ? kGlow : kLcdShade);
    }
}

void DrawVoteButtons(Bmp& b) {
  b.SetSize(230, 36);
  for (int lit = 0; lit < 2; ++lit)
    for (int v = 1; v <= 10; ++v) {
      R r{23 * (v - 1), 18 * lit, 23 * v, 18 * lit + 18};
      if (lit)
        Bevel(b, r, false, kLcd, kBright, kLcdShade);
      else
        Bevel(b, r, false, kFace, kEdgeLight, kEdgeDark);
      const std::string text = std::to_string(v);
      const int w = (int(text.size()) * 5 - 1) * 2;
      DrawLabel(b, text.c_str(), r.Left + (23 - w) / 2, r.Top + 4, lit ? kInk : kGlow, 2);
    }
}

void DrawVoteScroll(Bmp& b) {
  b.SetSize(14, 14);
  for (int k = 0; k < 4; ++k) {
    const bool pressed = k & 1, down = k >= 2;
    const int x = pressed ? 7 : 0, y = down ? 7 : 0;
    R r{x, y, x + 7, y + 7};
    Bevel(b, r, pressed, pressed ? kInk : kLcd, pressed ? kEdgeDark : kBright, pressed ? kLcd : kLcdShade);
    const TSkinColor ink = pressed ? kLcd : kInk;
    if (down)
      TriDown(b, x + 1, y + 2, 3, ink);
    else
      TriUp(b, x + 1, y + 2, 3, ink);
  }
}

using Painter = void (*)(Bmp&);
const std::map<std::string, Painter>& Painters() {
  static const std::map<std::string, Painter> m = {
      {"MAIN", DrawMain},         {"TITLEBAR", DrawTitleBarSheet}, {"CBUTTONS", DrawCButtons},
      {"VOLUME", DrawVolumeSheet}, {"NUMBERS", DrawNumbers},       {"SHUFREP", DrawShufRep},
      {"BALANCE", DrawBalanceSheet}, {"POSBAR", DrawPosBar},       {"TEXT", DrawTextSheet},
      {"PLAYPAUS", DrawPlayPaus}, {"MONOSTER", DrawMonoSter},
      {skinres::kVoteBackground, DrawVoteSkin}, {skinres::kVoteButtons, DrawVoteButtons},
      {skinres::kVoteScrollButtons, DrawVoteScroll}};
  return m;
}

}  // namespace

bool DrawBitmap(const std::string& name, TWinAmpSkinBitmap& out) {
  auto it = Painters().find(name);
  if (it == Painters().end()) return false;
  TWinAmpSkinBitmap b;
  it->second(b);
  // Nothing may come out magenta: that would make the sheet transparent.
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x)
      if (b.Pixel(x, y) == kSkinMagenta) b.SetPixel(x, y, SkinRgb(254, 0, 255));
  out = std::move(b);
  return true;
}

bool TSkinArtResources::LoadBitmap(const char* name, TWinAmpSkinBitmap& out) {
  return name && DrawBitmap(name, out);
}

}  // namespace skinart
