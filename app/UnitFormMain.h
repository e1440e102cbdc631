// TFormMain: the player's one window. The skinned upper panel, the lower vote panel (play
// list, scroll bar, vote strip), the two 50 ms timers, the popup menu, the start-up and the
// closing order. The logic lives in TPlayerCore; this class wires it to Win32, the skin and
// the plug-in host. Win32 build only; UI thread only.
#pragma once

#include <windows.h>

#include <memory>

#include "app/PlayerCore.h"
#include "skin/WinampSkin.h"
#include "ui/Forms.h"
#include "ui/SkinControl.h"

class TFormMain : public ui::TForm,
                  private IPlaybackHost,
                  private IPlayerSkin,
                  private IPlayerWindow {
 public:
  TFormMain();   // creates the window and runs FormCreate
  ~TFormMain() override;

  TWinampSkin& Skin() { return skinControl_->Skin(); }
  TPlayerCore& Core() { return core_; }

  // ---- Components ----
  ui::TPanel Panel1SkinMain;
  ui::TPanel PanelSkinPlayList;
  ui::TImage ImageVoteSkin;
  ui::TImage ImageVotePlayList;
  ui::TImage ImageVoteSkinButtons;
  ui::TImage ImageVoteSkinScrollButtons;
  std::unique_ptr<ui::TTimer> UpdateTimer;
  std::unique_ptr<ui::TTimer> PlayListScrollTimer;
  ui::TPopupMenu PopupMenuAMP;

  TWinAmpSkinBitmap ButtonsBitmap, ButtonsWorkBitmap, PlayListBitmap, ScrollButtonsBitmap;

 private:
  void FormCreate();
  void FormMouseDown(ui::TMouseButton b);
  void SkinPlaylistClick(bool Checked);
  void SkinEjectClick();
  void SkinSticky(bool Sticky);
  void SkinEqualizerClick(bool Checked);
  void SkinMenuClick();
  void ApplyVotePanelVisibility(bool Visible);
  bool FormCloseQuery();
  void FormClose();
  void FormDestroy();
  void SkinMeterChange(const TSkinRect& r, TWinAmpSkinBitmap* DstBmp);
  bool FormKeyDown(WPARAM key);

  // IPlaybackHost over ioplug
  In_Module* InModule() override;
  void SetInModule(In_Module* m) override;
  Out_Module* OutModule() override;
  bool LoadInputPlugin(const std::string& name) override;
  In_Module* CallGetInModule() override;
  void FreeInputPlugin() override;
  void BindInputPlugin(const std::string& name) override;
  void AttachOutputModule() override;
  void ClearScope() override;
  void SetPendingSeek(int32_t ms) override;
  int32_t ReportedBits() override;
  int32_t ReportedChannels() override;
  void SetScopeTime(int32_t ms) override;
  bool CallPlugin(void (*call)(void*), void* context) override;
  void StopOutputWaits() override;

  // IPlayerSkin over TWinampSkin
  uint8_t Checked() override { return Skin().Checked(); }
  int Volume() override { return Skin().Volume(); }
  void SetVolume(int v) override { Skin().SetVolume(v); }
  int Balance() override { return Skin().Balance(); }
  void SetTitle(const std::string& t) override { Skin().SetTitle(t); }
  TPlayState Status() override { return TPlayState(Skin().Status()); }
  void SetStatus(TPlayState s) override { Skin().SetStatus(TStatus(int(s))); }
  int Bitrate() override { return Skin().Bitrate(); }
  void SetBitrate(int v) override { Skin().SetBitrate(v); }
  uint8_t StereoMode() override { return Skin().StereoMode(); }
  void SetStereoMode(uint8_t v) override { Skin().SetStereoMode(v); }
  int PositionBar() override { return Skin().PositionBar(); }
  void SetPositionBar(int v) override { Skin().SetPositionBar(v); }
  std::string Progress() override { return Skin().Progress(); }
  void SetProgress(const std::string& v) override { Skin().SetProgress(v); }
  bool PosBarMove() override { return Skin().PosBarMove(); }
  void SetPosBarMove(bool v) override { Skin().SetPosBarMove(v); }
  bool PosBarDragging() override { return Skin().PosBarDragging(); }
  void RefreshMeter() override;

  // IPlayerWindow
  std::string ProgramFolder() override;
  void ShowPluginLoadError(const std::string& failed) override;
  bool FileExists(const std::string& path) override;
  void SendEndOfFile() override;
  void PaintVotePlayList() override;
  void SetPlayListScrollTimer(bool enabled) override;

  TPlayerCore core_;
  std::string lastLoaded_;  // name given to the last LoadInputPlugin
  std::unique_ptr<ui::TSkinControl> skinControl_;
};

extern TFormMain* FormMain;
