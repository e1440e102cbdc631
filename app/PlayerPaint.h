// Painting of the lower panel (vote play list, its scroll bar, the vote strip) and of the
// oscilloscope, into the skin's 32-bit bitmaps. Portable; runs on the user-interface thread.
#pragma once

#include <array>
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "app/PlayerCore.h"
#include "skin/SkinBitmap.h"

// Draws text in the skin font into a bitmap at (x, y); style 0 normal, 2 highlighted.
using TSkinTextDrawer =
    std::function<void(TWinAmpSkinBitmap& target, const std::string& text, int x, int y,
                       uint8_t style)>;

struct TVotePlayListBitmaps {
  TWinAmpSkinBitmap* PlayList;             // 254 x 90, painted
  const TWinAmpSkinBitmap* ScrollButtons;  // 14 x 14 arrow cells
  const TWinAmpSkinBitmap* Buttons;        // 230 x 36 vote cells, normal row then lit row
  TWinAmpSkinBitmap* ButtonsWork;          // 230 x 36, the strip shown is its upper row
};

// The play-list row text of position p (0..22): compo folder, author and title, upper case.
std::string PlayListRowText(int p);

// Paints the list with `core`'s TopIndex, Selected and ScrollDrag (after DrawVotePlayList has
// scrolled the selection into view) and composes the vote strip.
void PaintVotePlayList(const TPlayerCore& core, const std::array<TSkinColor, 24>& VisColors,
                       const TVotePlayListBitmaps& bmp, const TSkinTextDrawer& drawText);

// Copies the rectangle `src` of `from` one to one onto `to` at (x, y), clipped to both.
void CopyBitmapRect(const TWinAmpSkinBitmap& from, const TSkinRect& src, TWinAmpSkinBitmap& to,
                    int x, int y);

// The scope buffer as the oscilloscope reads it: `slots` of 577 words (stamp, 576 values).
struct TScopeView {
  int32_t* Buffer;
  std::atomic<int32_t>* LastStamp;
  int32_t Time;  // output time read by the last tick
};

// Draws the oscilloscope into DstBmp inside r: the trace of the slot due at Time while
// playing, a flat line otherwise. Frees the slot drawn and the slots older than LastStamp.
void DrawScope(TWinAmpSkinBitmap& DstBmp, const TSkinRect& r, TSkinColor color, bool playing,
               bool haveOutput, const TScopeView& scope);
