#include "skin/WinampSkin.h"

#include <cmath>
#include <cstdlib>
#include <string>

#include "skin/SkinResources.h"
#include "skin/SkinText.h"

namespace {

// To nearest, halves to even (the FPU's default rounding mode).
int Round(double v) { return static_cast<int>(std::nearbyint(v)); }

// Hit regions are open on all four sides.
struct Region {
  int left, top, right, bottom;
  bool Holds(int x, int y) const { return left < x && x < right && top < y && y < bottom; }
};

constexpr TSkinRect kVolumeCopy{107, 57, 175, 72};
constexpr TSkinRect kBalanceCopy{177, 57, 217, 71};
constexpr TSkinRect kPlayStateRect{24, 28, 33, 37};
constexpr TSkinRect kBitrateRect{109, 40, 127, 51};
constexpr TSkinRect kFrequencyRect{153, 40, 167, 51};
constexpr TSkinRect kLampsRect{212, 41, 268, 53};
constexpr TSkinRect kPositionRect{18, 72, 263, 82};
constexpr TSkinRect kTimeRect{48, 26, 100, 39};
constexpr TSkinRect kStickyTimeRect{134, 4, 159, 12};
constexpr TSkinRect kTitleWindow{110, 27, 265, 33};
constexpr TSkinRect kMeterNormal{24, 45, 101, 58};
constexpr TSkinRect kMeterSticky{79, 3, 117, 11};
constexpr int kTitleStripWidth = 1048, kTitleStripHeight = 10;
constexpr int kScrollIntervalMs = 200;
constexpr int kLongTitleChars = 32;  // from this length on the title scrolls

// Transport buttons: released source, held source (same size), destination.
struct TransportCell {
  TSkinRect released, held, dest;
};
constexpr TransportCell kTransport[6] = {
    {{0, 0, 23, 17}, {0, 18, 23, 35}, {19, 88, 42, 105}},        // Back
    {{23, 0, 46, 17}, {23, 18, 46, 35}, {42, 88, 65, 105}},      // Play
    {{46, 0, 69, 17}, {46, 18, 69, 35}, {65, 88, 88, 105}},      // Pause
    {{69, 0, 92, 17}, {69, 18, 92, 35}, {88, 88, 111, 105}},     // Stop
    {{92, 0, 114, 17}, {92, 18, 114, 35}, {111, 88, 133, 105}},  // Forward
    {{114, 0, 135, 15}, {114, 16, 135, 31}, {136, 89, 158, 105}},  // Eject
};

// Button hit regions, in test order (a later match wins).
constexpr Region kButtonRegions[10] = {
    {18, 87, 42, 105},   {41, 87, 65, 105},   {64, 87, 88, 105},  {87, 87, 111, 105},
    {110, 87, 134, 105}, {136, 89, 158, 105}, {164, 89, 211, 105}, {210, 89, 237, 104},
    {242, 58, 265, 70},  {219, 58, 242, 70}};

constexpr Region kMiniRegions[6] = {{168, 3, 176, 12}, {176, 3, 186, 12}, {186, 3, 196, 12},
                                    {196, 3, 205, 12}, {205, 3, 213, 12}, {215, 4, 224, 12}};

// Title-bar buttons in test order: menu, minimise, close, Sticky toggle.
constexpr Region kTitleBarRegions[4] = {
    {6, 3, 16, 12}, {244, 3, 253, 12}, {264, 3, 273, 12}, {254, 3, 263, 12}};
constexpr TSkinRect kTitleBarDest[4] = {
    {6, 3, 15, 12}, {244, 3, 253, 12}, {264, 3, 273, 12}, {254, 3, 263, 12}};

constexpr Region kVolumeSlider{107, 57, 177, 72};
constexpr Region kBalanceSlider{177, 57, 217, 72};
constexpr Region kPositionBarRegion{18, 74, 278, 84};
constexpr Region kTitleRegion{109, 24, 255, 36};

// Cursor numbers shown under AutoCursor, first matching region wins.
struct CursorRegion {
  Region region;
  int cursor;
};
constexpr CursorRegion kCursorRegions[4] = {{{264, 3, 273, 12}, 22},
                                            {{110, 25, 265, 35}, 6},
                                            {{244, 3, 253, 12}, 12},
                                            {{17, 73, 264, 81}, 26}};
constexpr int kNormalCursor = 5;

const char* const kColorTexts[24] = {
    "12,163,203", "12,163,203", "5,9,46", "26,31,59", "5,9,46", "26,31,59", "5,9,46",
    "26,31,59",   "5,9,46",     "26,31,59", "5,9,46", "26,31,59", "5,9,46", "26,31,59",
    "5,9,46",     "26,31,59",   "5,9,46", "26,31,59", "5,9,46", "5,9,46", "5,9,46",
    "5,9,46",     "5,9,46",     "5,9,46"};

int VolumeMapping(int x) {
  if (x <= 104) return 0;
  if (x >= 172) return 100;
  return Round((x - 104) * 10.0 / 7.0);
}

int BalanceMapping(int x) {
  if (x <= 177) return 0;
  if (x >= 216) return 100;
  return Round((x - 177) * 100.0 / 38.0);
}

int Clamp(int v, int lo, int hi) { return v < lo ? lo : (v > hi ? hi : v); }

}  // namespace

TWinampSkin::TWinampSkin(const TSkinPlatform& platform) : platform_(platform) {
  buffer_.SetSize(width_, height_);
  titleStrip_.SetSize(kTitleStripWidth, kTitleStripHeight);
  // The sheets first: when one is missing construction fails before the timer holds a
  // handler that points at this half-built object.
  LoadSkin();
  if (platform_.timer) {
    platform_.timer->SetHandler([this] { ScrollTick(); });
    platform_.timer->Start(kScrollIntervalMs);
  }
  if (platform_.cursors) platform_.cursors->SetControlCursor(kNormalCursor);
}

TWinampSkin::~TWinampSkin() {
  if (platform_.timer) {
    platform_.timer->Stop();
    platform_.timer->SetHandler(nullptr);
  }
}

void TWinampSkin::LoadSkin() {
  for (int i = 0; i < kSheetCount; ++i) {
    const char* name = skinres::kSheets[i];
    if (!platform_.resources || !platform_.resources->LoadBitmap(name, sheets_[i]))
      throw ESkinResourceNotFound(name);
  }
  for (int i = 0; i < 24; ++i) VisColors[i] = ColorFromText(kColorTexts[i]);
  if (platform_.cursors)
    for (const auto& c : skinres::kCursors) platform_.cursors->Register(c.number, c.name);
  for (auto& s : sheets_) s.PrepareSheet();
}

const TWinAmpSkinBitmap* TWinampSkin::Sheet(const std::string& name) const {
  for (int i = 0; i < kSheetCount; ++i)
    if (name == skinres::kSheets[i]) return &sheets_[i];
  return nullptr;
}

TSkinColor TWinampSkin::ColorFromText(const std::string& text) {
  std::string t = text;
  size_t cut = t.find('\t');
  if (cut == std::string::npos) cut = t.find(' ');
  if (cut == std::string::npos) cut = t.find('/');
  if (cut != std::string::npos) t.resize(cut);
  if (t.size() < 5 || t.size() > 11) return SkinRgb(0, 0, 255);
  int parts[3] = {0, 0, 0};
  size_t start = 0;
  for (int i = 0; i < 3; ++i) {
    size_t comma = t.find(',', start);
    std::string piece = t.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    parts[i] = Clamp(std::atoi(piece.c_str()), 0, 255);
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return SkinRgb(parts[0], parts[1], parts[2]);
}

// ---------------------------------------------------------------------------------------------
// Drawing helpers

void TWinampSkin::Draw(const TSkinRect& dest, SheetId sheet, const TSkinRect& src) {
  buffer_.DrawPart(dest, sheets_[sheet], &clip_, src);
}

void TWinampSkin::Flush(const TSkinRect& r) {
  if (platform_.screen) platform_.screen->CopyToScreen(buffer_, r);
}

void TWinampSkin::FlushRect(const TSkinRect& R) { Flush(R); }

void TWinampSkin::ClipWhole() { clip_ = bounds_; }

int TWinampSkin::DrawSkinText(TWinAmpSkinBitmap& Target, const std::string& Text, int X, int Y,
                              uint8_t Style) {
  // The clip rectangle is in panel coordinates: it only means something for the panel's own
  // buffer. A host bitmap (the play list) gets every cell, whatever the panel last clipped to
  // (in Sticky mode that is the 14-pixel title row).
  return DrawText(Target, Text, X, Y, Style, &Target == &buffer_ ? &clip_ : nullptr);
}

int TWinampSkin::DrawText(TWinAmpSkinBitmap& target, const std::string& text, int x, int y,
                          uint8_t style, const TSkinRect* clip) {
  const TWinAmpSkinBitmap& font = sheets_[shText];
  const int extra = style == 2 ? skintext::kHighlightRows : 0;
  int cx = x;
  for (char c : text) {
    skintext::TextCell cell = skintext::CellOf(c);
    target.DrawPart(TSkinRect{cx, y, cx + 5, y + 6}, font, clip,
                    TSkinRect{cell.x, cell.y + extra, cell.x + 5, cell.y + extra + 6});
    cx += 5;
  }
  return 5 * static_cast<int>(text.size());
}

// ---------------------------------------------------------------------------------------------
// Elements

void TWinampSkin::DrawBackgroundAndTitleBar() {
  Draw(clip_, shMain, clip_);
  int y = sticky_ ? (active_ ? 29 : 42) : (active_ ? 0 : 15);
  int bottom = sticky_ ? (active_ ? 42 : 56) : (active_ ? 14 : 29);
  Draw(TSkinRect{0, 0, 274, 14}, shTitleBar, TSkinRect{27, y, 301, bottom});
}

void TWinampSkin::DrawTransportButtons() {
  static constexpr Button kOrder[6] = {btBack, btPlay, btPause, btStop, btForward, btEject};
  for (int i = 0; i < 6; ++i) {
    const TransportCell& c = kTransport[i];
    Draw(c.dest, shCButtons, pressed_ == kOrder[i] ? c.held : c.released);
  }
}

void TWinampSkin::DrawVolume() {
  const int v = volume_;
  const int f = 27 * (v + 1) / 100;
  Draw(TSkinRect{107, 57, 179, 72}, shVolume, TSkinRect{0, 15 * f, 68, 15 * f + 14});
  const int t = 54 * (v + 1) / 100;
  Draw(TSkinRect{107 + t, 59, 121 + t, 70}, shVolume,
       volumeThumbHeld_ ? TSkinRect{0, 422, 14, 433} : TSkinRect{15, 422, 29, 433});
}

void TWinampSkin::DrawBalance() {
  const int b = balance_;
  Draw(kBalanceCopy, shMain, kBalanceCopy);
  const int g = Round(std::abs(b - 50) * 54.0 / 100.0);
  Draw(TSkinRect{177, 57, 214, 71}, shBalance, TSkinRect{9, 15 * g, 46, 15 * g + 14});
  const int u = 28 * b / 100;
  Draw(TSkinRect{177 + u, 59, 191 + u, 70}, shBalance,
       balanceThumbHeld_ ? TSkinRect{0, 422, 14, 433} : TSkinRect{15, 422, 29, 433});
}

void TWinampSkin::DrawTime() {
  if (sticky_) {
    DrawText(buffer_, progress_, 134, 4, 0, &clip_);
    return;
  }
  static constexpr int kChar[4] = {0, 1, 3, 4};
  static constexpr int kLeft[4] = {48, 61, 78, 91};
  for (int i = 0; i < 4; ++i) {
    int sx = 90;  // blank cell
    if (kChar[i] < static_cast<int>(progress_.size())) {
      char c = progress_[kChar[i]];
      if (c >= '0' && c <= '9') sx = 9 * (c - '0');
    }
    Draw(TSkinRect{kLeft[i], 26, kLeft[i] + 9, 39}, shNumbers, TSkinRect{sx, 0, sx + 9, 13});
  }
}

void TWinampSkin::DrawToggles() {
  auto rowOf = [](bool on, bool held) { return (on ? 30 : 0) + (held ? 15 : 0); };
  int s = rowOf(checked_ & ckShuffle, pressed_ == btShuffle);
  Draw(TSkinRect{164, 89, 212, 104}, shShufRep, TSkinRect{28, s, 75, s + 15});
  s = rowOf(checked_ & ckRepeat, pressed_ == btRepeat);
  Draw(TSkinRect{210, 89, 237, 104}, shShufRep, TSkinRect{0, s, 27, s + 15});
  int x = pressed_ == btPlaylist ? 69 : 23, y = (checked_ & ckPlaylist) ? 73 : 61;
  Draw(TSkinRect{242, 58, 265, 69}, shShufRep, TSkinRect{x, y, x + 23, y + 11});
  x = pressed_ == btEqualizer ? 47 : 0;
  y = (checked_ & ckEqualizer) ? 73 : 61;
  Draw(TSkinRect{219, 58, 242, 69}, shShufRep, TSkinRect{x, y, x + 23, y + 11});
}

void TWinampSkin::DrawTitleArea() {
  const std::string& shown = infoText_.empty() ? title_ : infoText_;
  // The strip always holds the whole title (up to its 1048 pixels), whatever the clip.
  titleStrip_.FillRect(TSkinRect{0, 0, 155, 10}, 0);
  titleWidth_ = DrawText(titleStrip_, title_, 0, 0, 0, nullptr);
  Draw(kTitleWindow, shMain, kTitleWindow);
  if (static_cast<int>(shown.size()) < kLongTitleChars) {
    DrawText(buffer_, shown, 110, 27, 0, &clip_);
    return;
  }
  const int w = titleWidth_;
  if (std::abs(scrollOffset_) >= w) scrollOffset_ = 0;
  const int s = scrollOffset_;
  buffer_.DrawPart(kTitleWindow, titleStrip_, &clip_, TSkinRect{s, 0, s + 155, 6});
  if (s + 155 > w) {
    // The title's end is inside the window: its start follows directly.
    const int c = w - s + 110;
    buffer_.DrawPart(TSkinRect{c, 27, 265, 33}, titleStrip_, &clip_, TSkinRect{0, 0, 265 - c, 6});
  }
  if (s < 0) {
    // Dragged to the right: the title's end precedes its start.
    if (s < -155)
      buffer_.DrawPart(kTitleWindow, titleStrip_, &clip_, TSkinRect{w + s, 0, w + s + 155, 6});
    else
      buffer_.DrawPart(TSkinRect{110, 27, 110 - s, 33}, titleStrip_, &clip_,
                       TSkinRect{w + s, 0, w, 6});
  }
}

void TWinampSkin::DrawPositionBar() {
  Draw(kPositionRect, shPosBar, TSkinRect{0, 0, 247, 10});
  if (positionBar_ > 0) {
    const int p = Round(208.0 * positionBar_ / 256.0);
    Draw(TSkinRect{18 + p, 72, 47 + p, 82}, shPosBar,
         posBarDragging_ ? TSkinRect{278, 0, 307, 10} : TSkinRect{249, 0, 278, 10});
  }
}

void TWinampSkin::DrawPlayState() {
  static constexpr int kCell[4] = {27, 18, 0, 9};  // by TStatus: none, stop, play, pause
  const int a = kCell[status_ & 3];
  Draw(kPlayStateRect, shPlayPaus, TSkinRect{a, 0, a + 9, 9});
  if (status_ == ssPlay)
    Draw(TSkinRect{24, 28, 27, 37}, shPlayPaus,
         ready_ ? TSkinRect{36, 0, 39, 9} : TSkinRect{39, 0, 40, 9});
}

void TWinampSkin::DrawFrequency() {
  Draw(kFrequencyRect, shMain, kFrequencyRect);
  if (frequency_ >= 0) DrawText(buffer_, std::to_string(frequency_ / 1000), 156, 43, 0, &clip_);
}

void TWinampSkin::DrawBitrate() {
  Draw(kBitrateRect, shMain, kBitrateRect);
  if (bitrate_ >= 0) DrawText(buffer_, std::to_string(bitrate_), 111, 43, 0, &clip_);
}

void TWinampSkin::DrawLamps() {
  Draw(TSkinRect{212, 41, 241, 53}, shMonoSter,
       (stereoMode_ & smMono) ? TSkinRect{29, 0, 58, 12} : TSkinRect{29, 12, 58, 24});
  Draw(TSkinRect{239, 41, 268, 53}, shMonoSter,
       (stereoMode_ & smStereo) ? TSkinRect{0, 0, 29, 12} : TSkinRect{0, 12, 29, 24});
}

void TWinampSkin::DrawMeter() {
  if (!sticky_) {
    Draw(kMeterNormal, shMain, kMeterNormal);
    meterRect_ = kMeterNormal;
  } else {
    TSkinRect src = active_ ? TSkinRect{106, 29, 144, 42} : TSkinRect{106, 42, 144, 56};
    Draw(TSkinRect{79, 0, 117, src.Height()}, shTitleBar, src);
    meterRect_ = kMeterSticky;
  }
  if (OnMeterChange) OnMeterChange(this, meterRect_, &buffer_);
}

void TWinampSkin::DrawTitleBarButtons() {
  for (int i = 0; i < 3; ++i) {
    const int y = pressedTitleBar_ == TitleBarButton(tbMenu + i) ? 9 : 0;
    Draw(kTitleBarDest[i], shTitleBar, TSkinRect{9 * i, y, 9 * i + 9, y + 9});
  }
  const int x = pressedTitleBar_ == tbSticky ? 9 : 0, y = sticky_ ? 27 : 18;
  Draw(kTitleBarDest[3], shTitleBar, TSkinRect{x, y, x + 9, y + 9});
}

// ---------------------------------------------------------------------------------------------
// Platform notifications

void TWinampSkin::Resize() {
  bounds_ = TSkinRect{0, 0, width_, height_};
  if (buffer_.Width() != width_ || buffer_.Height() != height_) {
    buffer_.SetHeight(0);
    buffer_.SetSize(width_, height_);
  }
}

void TWinampSkin::Paint(const TSkinRect& clip) {
  if (buffer_.Width() != width_ || buffer_.Height() != height_) Resize();
  clip_ = clip;
  if (platform_.screen) active_ = platform_.screen->ApplicationActive();
  DrawBackgroundAndTitleBar();
  DrawTransportButtons();
  DrawVolume();
  DrawBalance();
  DrawTime();
  DrawToggles();
  DrawTitleArea();
  DrawPositionBar();
  DrawPlayState();
  DrawFrequency();
  DrawBitrate();
  DrawLamps();
  DrawMeter();
  Flush(clip_);
}

void TWinampSkin::UpdateMeter() {
  ClipWhole();
  DrawMeter();
}

// ---------------------------------------------------------------------------------------------
// Properties: each stores, redraws its element and copies that element to the screen.

void TWinampSkin::SetChecked(TSkinChecked v) {
  checked_ = v & (ckRepeat | ckPlaylist | ckShuffle | ckEqualizer);
  ClipWhole();
  DrawToggles();
  Flush(bounds_);
}

void TWinampSkin::SetVolume(int v) {
  volume_ = Clamp(v, 0, 100);
  ClipWhole();
  DrawVolume();
  Flush(kVolumeCopy);
}

void TWinampSkin::SetBalance(int v) {
  balance_ = Clamp(v, 0, 100);
  ClipWhole();
  DrawBalance();
  Flush(kBalanceCopy);
}

void TWinampSkin::SetTitle(const std::string& v) {
  title_ = v;
  scrollOffset_ = 0;
  if (titleWidth_ > 30 && platform_.timer) platform_.timer->Start(kScrollIntervalMs);
  ClipWhole();
  DrawTitleArea();
  Flush(kTitleWindow);
}

void TWinampSkin::SetInfoText(const std::string& text) {
  infoText_ = text;
  ClipWhole();
  DrawTitleArea();
  Flush(kTitleWindow);
}

void TWinampSkin::ScrollTick() {
  scrollOffset_ += 5;
  ClipWhole();
  DrawTitleArea();
  Flush(kTitleWindow);
}

void TWinampSkin::SetSticky(bool v) {
  sticky_ = v;
  SetHeight(v ? 14 : 116);
  if (OnSticky) OnSticky(this, v);
}

void TWinampSkin::SetHeight(int v) {
  height_ = v < 0 ? 0 : v;
  Resize();
  if (platform_.screen) {
    platform_.screen->SizeChanged(width_, height_);
    platform_.screen->Invalidate();
  }
}

void TWinampSkin::SetWidth(int v) {
  width_ = v < 0 ? 0 : v;
  Resize();
  if (platform_.screen) {
    platform_.screen->SizeChanged(width_, height_);
    platform_.screen->Invalidate();
  }
}

void TWinampSkin::SetStatus(TStatus v) {
  status_ = static_cast<TStatus>(v & 3);
  ClipWhole();
  DrawPlayState();
  Flush(kPlayStateRect);
}

void TWinampSkin::SetReady(bool v) {
  ready_ = v;
  ClipWhole();
  DrawPlayState();
  Flush(kPlayStateRect);
}

void TWinampSkin::SetBitrate(int v) {
  bitrate_ = v > 999 ? 999 : v;
  ClipWhole();
  DrawBitrate();
  Flush(kBitrateRect);
}

void TWinampSkin::SetFrequency(int v) {
  frequency_ = v > 99000 ? 99000 : v;
  ClipWhole();
  DrawFrequency();
  Flush(kFrequencyRect);
}

void TWinampSkin::SetStereoMode(TStereoMode v) {
  stereoMode_ = v & (smMono | smStereo);
  ClipWhole();
  DrawLamps();
  Flush(kLampsRect);
}

void TWinampSkin::SetActive(bool v) {
  active_ = v;
  if (platform_.screen) platform_.screen->Invalidate();
}

void TWinampSkin::SetPositionBar(int v) {
  positionBar_ = v > 256 ? 256 : v;
  ClipWhole();
  DrawPositionBar();
  Flush(kPositionRect);
}

void TWinampSkin::SetProgress(const std::string& v) {
  progress_ = v;
  ClipWhole();
  DrawTime();
  Flush(sticky_ ? kStickyTimeRect : kTimeRect);
}

// ---------------------------------------------------------------------------------------------
// Pointer handling (UI thread, inside the platform's mouse notifications)

TWinampSkin::Button TWinampSkin::HitButton(int x, int y) const {
  Button hit = btNone;
  for (int i = 0; i < 10; ++i)
    if (kButtonRegions[i].Holds(x, y)) hit = Button(btBack + i);
  return hit;
}

TWinampSkin::TitleBarButton TWinampSkin::HitTitleBarButton(int x, int y) const {
  TitleBarButton hit = tbNone;
  for (int i = 0; i < 4; ++i)
    if (kTitleBarRegions[i].Holds(x, y)) hit = TitleBarButton(tbMenu + i);
  return hit;
}

void TWinampSkin::MouseDown(int X, int Y) {
  ClipWhole();
  pressX_ = X;
  grab_ = grNone;
  if (sticky_) {
    // The mini transport buttons act at once; nothing is held.
    const TNotifyEvent* events[6] = {&OnBackClick, &OnPlayClick,    &OnPauseClick,
                                     &OnStopClick, &OnForwardClick, &OnEjectClick};
    for (int i = 0; i < 6; ++i)
      if (kMiniRegions[i].Holds(X, Y)) RaiseNotify(*events[i]);
  } else {
    pressed_ = HitButton(X, Y);
    if (pressed_ != btNone) grab_ = grButton;
    DrawTransportButtons();
    DrawToggles();

    if (kVolumeSlider.Holds(X, Y)) {
      volumeThumbHeld_ = true;
      grab_ = grVolume;
      const int c = Round(volume_ * 7.0 / 10.0);
      if (!Region{107 + c, 57, 121 + c, 72}.Holds(X, Y)) SetVolume(VolumeMapping(X));
      volumeAtPress_ = volume_;
    }
    if (kBalanceSlider.Holds(X, Y)) {
      balanceThumbHeld_ = true;
      grab_ = grBalance;
      const int b = Round(balance_ * 4.0 / 10.0);
      if (!Region{177 + b, 57, 191 + b, 72}.Holds(X, Y)) SetBalance(BalanceMapping(X));
      balanceAtPress_ = balance_;
    }
    if (kPositionBarRegion.Holds(X, Y) && posBarMove_ && status_ != ssStop &&
        status_ != ssPause) {
      posBarDragging_ = true;
      grab_ = grPosition;
      positionAtPress_ = X - 18;
      const int q = Round(positionBar_ * 230.0 / 256.0);
      if (!Region{13 + q, 74, 52 + q, 84}.Holds(X, Y)) {
        const int v = Round((X - 18) * 255.0 / 208.0) - 15;
        positionBar_ = v > 256 ? 256 : v;
      }
      DrawPositionBar();
    }
    if (kTitleRegion.Holds(X, Y)) {
      grab_ = grTitle;
      if (platform_.timer) platform_.timer->Stop();
      titleAtPress_ = scrollOffset_;
    }
  }
  pressedTitleBar_ = HitTitleBarButton(X, Y);
  if (pressedTitleBar_ != tbNone) grab_ = grTitleBarButton;
  DrawTitleBarButtons();
  Flush(bounds_);
  mouseDown_ = true;
  dragPending_ = true;
  if (grab_ == grPosition && OnPositionChange) OnPositionChange(this, positionBar_, -1);
}

void TWinampSkin::MouseMove(int X, int Y) {
  ClipWhole();
  if (!mouseDown_) {
    if (!autoCursor_) return;
    int cursor = kNormalCursor;
    for (const auto& c : kCursorRegions) {
      if (c.region.Holds(X, Y)) {
        cursor = c.cursor;
        break;
      }
    }
    if (platform_.cursors) platform_.cursors->SetApplicationCursor(cursor);
    return;
  }
  switch (grab_) {
    case grNone:
      if (dragPending_) {
        dragPending_ = false;
        if (platform_.window) platform_.window->BeginWindowMove();
      }
      break;
    case grButton:
      pressed_ = HitButton(X, Y);
      DrawTransportButtons();
      DrawToggles();
      Flush(bounds_);
      break;
    case grVolume:
      if (X <= 104)
        SetVolume(0);
      else if (X >= 172)
        SetVolume(100);
      else if (X != pressX_)
        SetVolume(Round(volumeAtPress_ + (X - pressX_) * 100.0 / 54.0));
      if (OnVolumeChange) OnVolumeChange(this, volume_);
      SetInfoText("VOLUME: " + std::to_string(volume_) + "%");
      break;
    case grBalance: {
      if (X <= 176)
        SetBalance(0);
      else if (X >= 216)
        SetBalance(100);
      else if (X != pressX_)
        SetBalance(Round(balanceAtPress_ + (X - pressX_) * 100.0 / 28.0));
      // The percentage comes from the pointer, the side from Balance.
      const int p = BalanceMapping(X);
      std::string text;
      if (balance_ <= 45) {
        text = std::to_string(std::abs(2 * p - 100)) + "% LEFT";
      } else if (balance_ >= 55) {
        text = std::to_string(2 * p - 100) + "% RIGHT";
      } else {
        SetBalance(50);
        text = "CENTER";
      }
      SetInfoText("BALANCE: " + text);
      if (OnBalanceChange) OnBalanceChange(this, balance_);
      break;
    }
    case grTitleBarButton:
      pressedTitleBar_ = HitTitleBarButton(X, Y);
      DrawTitleBarButtons();
      Flush(bounds_);
      break;
    case grPosition:
      if (posBarMove_) {
        if (X < 18)
          SetPositionBar(1);
        else
          SetPositionBar(Round((X - pressX_) * 255.0 / 215.0) + positionAtPress_);
        if (OnPositionChange) OnPositionChange(this, positionBar_, 255);
      }
      break;
    case grTitle:
      scrollOffset_ = titleAtPress_ - (X - pressX_);
      DrawTitleArea();
      Flush(kTitleWindow);
      break;
  }
}

void TWinampSkin::MouseUp(int X, int Y) {
  ClipWhole();
  mouseDown_ = false;
  dragPending_ = false;
  switch (grab_) {
    case grNone:
      break;
    case grButton: {
      switch (pressed_) {
        case btBack: RaiseNotify(OnBackClick); break;
        case btPlay: RaiseNotify(OnPlayClick); break;
        case btPause: RaiseNotify(OnPauseClick); break;
        case btStop: RaiseNotify(OnStopClick); break;
        case btForward: RaiseNotify(OnForwardClick); break;
        case btEject: RaiseNotify(OnEjectClick); break;
        case btShuffle: checked_ ^= ckShuffle; break;
        case btRepeat: checked_ ^= ckRepeat; break;
        case btEqualizer:
          checked_ ^= ckEqualizer;
          if (OnEqualizerClick) OnEqualizerClick(this, (checked_ & ckEqualizer) != 0);
          break;
        case btPlaylist:
          checked_ ^= ckPlaylist;
          if (OnPlaylistClick) OnPlaylistClick(this, (checked_ & ckPlaylist) != 0);
          break;
        case btNone: break;
      }
      pressed_ = btNone;
      ClipWhole();
      DrawToggles();
      DrawTransportButtons();
      Flush(bounds_);
      break;
    }
    case grVolume:
      volumeThumbHeld_ = false;
      SetInfoText("");
      DrawVolume();
      Flush(kVolumeCopy);
      break;
    case grBalance:
      balanceThumbHeld_ = false;
      SetInfoText("");
      DrawBalance();
      Flush(kBalanceCopy);
      break;
    case grTitleBarButton:
      switch (pressedTitleBar_) {
        case tbMenu:
          if (popupMenu_) {
            int left = platform_.window ? platform_.window->ParentLeft() : 0;
            int top = platform_.window ? platform_.window->ParentTop() : 0;
            popupMenu_->Popup(X + left, Y + top);
          } else {
            RaiseNotify(OnMenuClick);
          }
          break;
        case tbMinimise:
          if (platform_.window) platform_.window->MinimizeApplication();
          break;
        case tbClose: RaiseNotify(OnCloseClick); break;
        case tbSticky: SetSticky(!sticky_); break;
        case tbNone: break;
      }
      SetActive(true);
      break;
    case grPosition:
      if (OnPositionChange) OnPositionChange(this, positionBar_, -2);
      posBarDragging_ = false;
      ClipWhole();
      DrawPositionBar();
      Flush(kPositionRect);
      break;
    case grTitle:
      if (platform_.timer) platform_.timer->Start(kScrollIntervalMs);
      break;
  }
  grab_ = grNone;
}
