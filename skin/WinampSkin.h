// TWinampSkin: the skinned upper panel of the player, 275 x 116 pixels (14 in Sticky mode),
// drawn from the skin sheets into an off-screen 32-bit buffer and copied to the screen through
// ISkinScreen. Portable; lives on the user-interface thread (no locking anywhere).
//
// The host drives it through the properties (getter + setter; every setter redraws its element
// and copies that element's rectangle to the screen at once, even when the value is unchanged)
// and learns the user's actions through the events (empty ones are not raised). The platform
// feeds it Paint, Resize and the three mouse notifications.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <stdexcept>
#include <string>

#include "skin/SkinBitmap.h"
#include "skin/SkinPlatform.h"

// Set of toggle buttons that are on.
using TSkinChecked = uint8_t;
constexpr TSkinChecked ckRepeat = 1;
constexpr TSkinChecked ckPlaylist = 2;
constexpr TSkinChecked ckShuffle = 4;
constexpr TSkinChecked ckEqualizer = 8;

// Set of lit mono/stereo lamps.
using TStereoMode = uint8_t;
constexpr TStereoMode smMono = 1;
constexpr TStereoMode smStereo = 2;

enum TStatus : int { ssNone = 0, ssStop = 1, ssPlay = 2, ssPause = 3 };

class TWinampSkin;

using TNotifyEvent = std::function<void(TWinampSkin* Sender)>;
using TVolumeChangeEvent = std::function<void(TWinampSkin* Sender, int Volume)>;
using TBalanceChangeEvent = std::function<void(TWinampSkin* Sender, int Balance)>;
using TCheckedEvent = std::function<void(TWinampSkin* Sender, bool Checked)>;
using TStickyEvent = std::function<void(TWinampSkin* Sender, bool Sticky)>;
// Range: -1 at the press on the position bar, 255 on every move, -2 at the release.
using TPositionEvent = std::function<void(TWinampSkin* Sender, int Position, int Range)>;
// The handler may draw anything into DstBmp (the panel's buffer) inside r.
using TMeterEvent =
    std::function<void(TWinampSkin* Sender, const TSkinRect& r, TWinAmpSkinBitmap* DstBmp)>;

// Construction fails with this when a sheet resource is missing.
class ESkinResourceNotFound : public std::runtime_error {
 public:
  explicit ESkinResourceNotFound(const std::string& name)
      : std::runtime_error("Resource " + name + " not found") {}
};

class TWinampSkin {
 public:
  // Loads the skin through platform.resources (throws ESkinResourceNotFound when a sheet is
  // missing), registers the cursors, sets the control cursor 5 and starts the scroll timer.
  explicit TWinampSkin(const TSkinPlatform& platform);
  ~TWinampSkin();
  TWinampSkin(const TWinampSkin&) = delete;
  TWinampSkin& operator=(const TWinampSkin&) = delete;

  // ---- Published properties ----
  TSkinChecked Checked() const { return checked_; }
  void SetChecked(TSkinChecked v);
  int Volume() const { return volume_; }          // 0..100
  void SetVolume(int v);
  int Balance() const { return balance_; }        // 0..100, 50 centre
  void SetBalance(int v);
  const std::string& Title() const { return title_; }
  void SetTitle(const std::string& v);
  bool Sticky() const { return sticky_; }
  void SetSticky(bool v);
  TStatus Status() const { return status_; }
  void SetStatus(TStatus v);
  bool Ready() const { return ready_; }
  void SetReady(bool v);
  int Bitrate() const { return bitrate_; }        // -1 hidden, at most 999
  void SetBitrate(int v);
  int Frequency() const { return frequency_; }    // Hz, -1 hidden, at most 99000
  void SetFrequency(int v);
  TStereoMode StereoMode() const { return stereoMode_; }
  void SetStereoMode(TStereoMode v);
  bool Active() const { return active_; }
  void SetActive(bool v);
  int PositionBar() const { return positionBar_; }  // <= 0 no thumb, 1..256
  void SetPositionBar(int v);
  const std::string& Progress() const { return progress_; }  // "mm:ss"
  void SetProgress(const std::string& v);
  bool AutoCursor() const { return autoCursor_; }
  void SetAutoCursor(bool v) { autoCursor_ = v; }
  int Height() const { return height_; }
  void SetHeight(int v);
  int Width() const { return width_; }
  void SetWidth(int v);
  bool PosBarMove() const { return posBarMove_; }
  void SetPosBarMove(bool v) { posBarMove_ = v; }
  // The popup menu opened by the title-bar menu button; null (the default) raises OnMenuClick.
  ISkinPopupMenu* PopupMenu() const { return popupMenu_; }
  void SetPopupMenu(ISkinPopupMenu* m) { popupMenu_ = m; }

  // ---- Events ----
  TVolumeChangeEvent OnVolumeChange;
  TBalanceChangeEvent OnBalanceChange;
  TNotifyEvent OnPlayClick, OnStopClick, OnPauseClick, OnForwardClick, OnBackClick, OnEjectClick;
  TCheckedEvent OnPlaylistClick, OnEqualizerClick;
  TNotifyEvent OnCloseClick;
  TStickyEvent OnSticky;
  TPositionEvent OnPositionChange;
  TMeterEvent OnMeterChange;
  TNotifyEvent OnMenuClick;

  // ---- Public members ----
  // 24 skin colours: 0 the play list's background, 18 the meter and selection colour.
  std::array<TSkinColor, 24> VisColors{};
  // The meter area as last set by a full paint or UpdateMeter.
  const TSkinRect& MeterRect() const { return meterRect_; }
  // True while the user holds the position-bar thumb.
  bool PosBarDragging() const { return posBarDragging_; }
  // Draws Text in the skin's 5 x 6 font into Target at (X, Y); Style 0 normal, 2 highlighted.
  // Into the panel's buffer, cells that do not touch the current clip rectangle are skipped;
  // into any other bitmap every cell is drawn (clipped to that bitmap). Returns 5 x length.
  int DrawSkinText(TWinAmpSkinBitmap& Target, const std::string& Text, int X, int Y,
                   uint8_t Style);
  // Restores the meter area, sets MeterRect and raises OnMeterChange (the host's 50 ms tick,
  // which then calls FlushRect(MeterRect)).
  void UpdateMeter();
  // Copies rectangle R of the buffer to the screen.
  void FlushRect(const TSkinRect& R);

  // ---- Platform notifications ----
  // Full paint: `clip` is the canvas's clip rectangle (the area to repaint).
  void Paint(const TSkinRect& clip);
  // The control was resized: bounds and buffer follow Width and Height.
  void Resize();
  // Every mouse button acts alike; (X, Y) in panel coordinates.
  void MouseDown(int X, int Y);
  void MouseMove(int X, int Y);
  void MouseUp(int X, int Y);
  // The scroll timer's handler (also reachable for hosts whose timer calls it directly).
  void ScrollTick();

  // ---- Read-only views for the platform layer, tools and tests ----
  const TWinAmpSkinBitmap& Buffer() const { return buffer_; }
  int ScrollOffset() const { return scrollOffset_; }
  const std::string& InfoText() const { return infoText_; }
  // A loaded sheet by its resource name ("MAIN", "TEXT", ...); null for an unknown name.
  const TWinAmpSkinBitmap* Sheet(const std::string& name) const;

  // Builds a colour from its text "r,g,b" (cut before a tab, a space or a '/'); a text shorter
  // than 5 or longer than 11 characters gives pure blue.
  static TSkinColor ColorFromText(const std::string& text);

 private:
  enum Grab { grNone, grButton, grVolume, grBalance, grTitleBarButton, grPosition, grTitle };
  enum Button {
    btNone, btBack, btPlay, btPause, btStop, btForward, btEject,
    btShuffle, btRepeat, btPlaylist, btEqualizer
  };
  enum TitleBarButton { tbNone, tbMenu, tbMinimise, tbClose, tbSticky };
  enum SheetId {
    shMain, shTitleBar, shCButtons, shVolume, shNumbers, shShufRep, shBalance, shPosBar, shText,
    shPlayPaus, shMonoSter, kSheetCount
  };

  void LoadSkin();
  void Draw(const TSkinRect& dest, SheetId sheet, const TSkinRect& src);
  void Flush(const TSkinRect& r);
  void ClipWhole();
  TSkinRect Whole() const { return TSkinRect{0, 0, width_, height_}; }

  void DrawBackgroundAndTitleBar();
  void DrawTransportButtons();
  void DrawVolume();
  void DrawBalance();
  void DrawTime();
  void DrawToggles();
  void DrawTitleArea();
  void DrawPositionBar();
  void DrawPlayState();
  void DrawFrequency();
  void DrawBitrate();
  void DrawLamps();
  void DrawMeter();
  void DrawTitleBarButtons();

  int DrawText(TWinAmpSkinBitmap& target, const std::string& text, int x, int y, uint8_t style,
               const TSkinRect* clip);
  void SetInfoText(const std::string& text);
  Button HitButton(int x, int y) const;
  TitleBarButton HitTitleBarButton(int x, int y) const;
  void RaiseNotify(const TNotifyEvent& e) { if (e) e(this); }

  TSkinPlatform platform_;
  std::array<TWinAmpSkinBitmap, kSheetCount> sheets_;
  TWinAmpSkinBitmap titleStrip_;
  TWinAmpSkinBitmap buffer_;
  TSkinRect bounds_{0, 0, 275, 116};
  TSkinRect clip_{0, 0, 275, 116};
  TSkinRect meterRect_{};
  ISkinPopupMenu* popupMenu_ = nullptr;

  TSkinChecked checked_ = 0;
  int volume_ = 80;
  int balance_ = 50;
  std::string title_;
  bool sticky_ = false;
  TStatus status_ = ssNone;
  bool ready_ = true;
  int bitrate_ = -1;
  int frequency_ = -1;
  TStereoMode stereoMode_ = 0;
  bool active_ = false;
  int positionBar_ = 0;
  std::string progress_;
  bool autoCursor_ = false;
  int width_ = 275;
  int height_ = 116;
  bool posBarMove_ = false;

  // Title scroller (pixels).
  std::string infoText_;
  int titleWidth_ = 0;
  int scrollOffset_ = 0;

  // Pointer state.
  Grab grab_ = grNone;
  Button pressed_ = btNone;
  TitleBarButton pressedTitleBar_ = tbNone;
  bool mouseDown_ = false;
  bool dragPending_ = false;
  int pressX_ = 0;
  int volumeAtPress_ = 0, balanceAtPress_ = 0, positionAtPress_ = 0, titleAtPress_ = 0;
  bool volumeThumbHeld_ = false, balanceThumbHeld_ = false;
  bool posBarDragging_ = false;
};
