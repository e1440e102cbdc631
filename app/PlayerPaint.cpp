#include "app/PlayerPaint.h"

#include <algorithm>
#include <cctype>

#include "app/Data.h"

namespace {
constexpr int W = TPlayerCore::kListW, H = TPlayerCore::kListH;
constexpr int kCellW = 23, kCellH = 18, kStripW = 230;
constexpr int kScopeSlotCount = 576, kScopeSlotWordCount = 577;

// A GDI Rectangle with a solid pen and brush: outline in `pen`, inside in `brush`.
void Rectangle(TWinAmpSkinBitmap& b, const TSkinRect& r, TSkinColor pen, TSkinColor brush) {
  b.FillRect(r, brush);
  b.FrameRect(r, pen);
}
}  // namespace

std::string PlayListRowText(int p) {
  const TEntry& e = Entries[p + 1];
  std::string text = EntryCompoFolder(p + 1) + " - " + e.Author + " - " + e.Title;
  for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

void CopyBitmapRect(const TWinAmpSkinBitmap& from, const TSkinRect& src, TWinAmpSkinBitmap& to,
                    int x, int y) {
  for (int row = 0; row < src.Height(); ++row)
    for (int col = 0; col < src.Width(); ++col) {
      const int sx = src.Left + col, sy = src.Top + row;
      if (sx < 0 || sy < 0 || sx >= from.Width() || sy >= from.Height()) continue;
      to.SetPixel(x + col, y + row, from.Pixel(sx, sy));
    }
}

void PaintVotePlayList(const TPlayerCore& core, const std::array<TSkinColor, 24>& VisColors,
                       const TVotePlayListBitmaps& bmp, const TSkinTextDrawer& drawText) {
  TWinAmpSkinBitmap& list = *bmp.PlayList;
  const TSkinColor back = VisColors[0], fore = VisColors[18];
  list.FillRect(TSkinRect{0, 0, list.Width(), list.Height()}, back);

  for (int i = 0; i < TPlayerCore::kRows; ++i) {
    const int n = core.TopIndex + i;
    if (n < 0) continue;
    if (n > TPlayerCore::kLastPosition) break;
    // The font's ink takes the top five of its six rows: drawn one row down, the text sits in
    // the middle of a seven-row bar (one row above and below it), and the bar stays two rows
    // clear of the next row's text.
    uint8_t style = 0;
    if (n == core.Selected) {
      list.FillRect(TSkinRect{1, 8 * i + 1, W - 9, 8 * i + 8}, fore);
      style = 2;
    }
    drawText(list, PlayListRowText(n), 1, 8 * i + 2, style);
  }

  // Scroll column: only its left edge falls inside the bitmap.
  Rectangle(list, TSkinRect{W - 8, -1, W + 1, H + 1}, fore, back);
  const int T = core.ThumbTop();
  Rectangle(list, TSkinRect{W - 8, T, W + 1, T + 16}, fore, core.ScrollDrag == TScrollDrag::Thumb ? back : fore);
  list.DrawLine(W - 8, 7, W, 7, fore);
  list.DrawLine(W - 8, H - 8, W, H - 8, fore);
  const TWinAmpSkinBitmap& arrows = *bmp.ScrollButtons;
  list.DrawPart(TSkinRect{W - 7, 0, W, 7}, arrows, nullptr,
                core.ScrollDrag == TScrollDrag::UpArrow ? TSkinRect{7, 0, 14, 7} : TSkinRect{0, 0, 7, 7});
  list.DrawPart(TSkinRect{W - 7, H - 7, W, H}, arrows, nullptr,
                core.ScrollDrag == TScrollDrag::DownArrow ? TSkinRect{7, 7, 14, 14} : TSkinRect{0, 7, 7, 14});

  // Vote strip: the normal row, with the selected entry's vote lit.
  CopyBitmapRect(*bmp.Buttons, TSkinRect{0, 0, kStripW, kCellH}, *bmp.ButtonsWork, 0, 0);
  if (core.Selected >= 0 && core.Selected <= TPlayerCore::kLastPosition) {
    const int v = Entries[core.Selected + 1].Vote;
    if (v > 0)
      CopyBitmapRect(*bmp.Buttons, TSkinRect{kCellW * (v - 1), kCellH, kCellW * v, 2 * kCellH},
                     *bmp.ButtonsWork, kCellW * (v - 1), 0);
  }
}

void DrawScope(TWinAmpSkinBitmap& DstBmp, const TSkinRect& r, TSkinColor color, bool playing,
               bool haveOutput, const TScopeView& scope) {
  const int w = r.Right - r.Left, h = r.Bottom - r.Top, half = h / 2;
  auto slotAt = [&](int i) { return scope.Buffer + i * kScopeSlotWordCount; };
  int picked = 0;
  if (haveOutput) {
    const int32_t last = scope.LastStamp->load(std::memory_order_relaxed);
    picked = kScopeSlotCount - 1;
    for (int i = 0; i < kScopeSlotCount; ++i) {
      const int32_t stamp = slotAt(i)[0];
      if (stamp >= last && stamp <= scope.Time) {
        picked = i;
        break;
      }
    }
    const int32_t stamp = slotAt(picked)[0];
    for (int i = 0; i < kScopeSlotCount; ++i)
      if (slotAt(i)[0] < last) slotAt(i)[0] = -1;
    scope.LastStamp->store(stamp, std::memory_order_relaxed);
  } else {
    scope.LastStamp->store(slotAt(0)[0], std::memory_order_relaxed);
  }
  int32_t* slot = slotAt(picked);
  if (playing) {
    int px = 0, py = 0;
    for (int i = 1; i <= kScopeSlotCount; ++i) {
      // Right and bottom are exclusive: the restored meter area ends before them, so a point
      // on either would stay there and pile up tick after tick (a steep last segment reaches
      // the right edge even though its end point is left out).
      const int x = std::min(r.Left + i * w / kScopeSlotCount, r.Right - 1);
      const int y = std::clamp(r.Top + half + (half * slot[i]) / 128, r.Top, r.Bottom - 1);
      if (i > 1) DstBmp.DrawLine(px, py, x, y, color);
      px = x;
      py = y;
    }
  } else {
    const int y = r.Top + half;
    DstBmp.DrawLine(r.Left, y, r.Left + w / 2, y, color);
    DstBmp.DrawLine(r.Left + w / 2, y, r.Left + w, y, color);
  }
  slot[0] = -1;
}
