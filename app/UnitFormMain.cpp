#include "app/UnitFormMain.h"

#include <shellapi.h>

#include "app/Data.h"
#include "app/PlayerPaint.h"
#include "app/Votes.h"
#include "host/DLLLoader.h"
#include "host/ioplug.h"
#include "host/out_miniwave.h"
#include "host/plugin_guard.h"
#include "skin/SkinResources.h"
#include "skin/SkinResources_win32.h"

TFormMain* FormMain = nullptr;

namespace {
constexpr int kWindowWidth = 275;
constexpr int kSkinHeight = 116;
constexpr int kVotePanelHeight = 118;
constexpr int kNormalCursor = 5, kButtonCursor = 7;
constexpr char kInfoLine[] = "Tonvalo vote pack player - vote 1 to 10 for every entry";

class TMessageBoxQuestions : public TCloseQuestions {
 public:
  explicit TMessageBoxQuestions(HWND owner) : owner_(owner) {}
  TCloseAnswer AskYesNo(const char* text) override {
    return ui::Application.ShowMessageBox(owner_, text, MB_YESNO | MB_ICONQUESTION) == IDYES
               ? TCloseAnswer::Yes
               : TCloseAnswer::No;
  }
  TCloseAnswer AskYesNoCancel(const char* text) override {
    switch (ui::Application.ShowMessageBox(owner_, text, MB_YESNOCANCEL | MB_ICONQUESTION)) {
      case IDYES: return TCloseAnswer::Yes;
      case IDNO: return TCloseAnswer::No;
      default: return TCloseAnswer::Cancel;
    }
  }
  void OpenVotePage(const std::string& address) override {
    // The browser's result is of no concern: the window closes either way.
    ShellExecuteA(owner_, "open", address.c_str(), "", "", SW_SHOWMAXIMIZED);
  }

 private:
  HWND owner_;
};

void SetImage(ui::TImage& image, ui::TControl& parent, int l, int t, int w, int h) {
  image.Parent = &parent;
  parent.Children.push_back(&image);
  image.SetBounds(l, t, w, h);
}

void LoadPicture(const char* name, TWinAmpSkinBitmap& out) {
  LoadSkinBitmapResource(ui::Application.Instance(), name, out);
}
}  // namespace

TFormMain::TFormMain() : core_(*this, *this, *this) {
  FormMain = this;
  Width = kWindowWidth;
  Height = kSkinHeight + kVotePanelHeight;
  Color = RGB(0, 0, 0);

  // Components as laid out at design time.
  Panel1SkinMain.Parent = this;
  Panel1SkinMain.SetBounds(0, 0, kWindowWidth, kSkinHeight);
  PanelSkinPlayList.Parent = this;
  PanelSkinPlayList.SetBounds(0, kSkinHeight, kWindowWidth, kVotePanelHeight);
  SetImage(ImageVoteSkin, PanelSkinPlayList, 0, 0, kWindowWidth, kVotePanelHeight);
  SetImage(ImageVotePlayList, PanelSkinPlayList, 10, 0, TPlayerCore::kListW,
           TPlayerCore::kListH);
  SetImage(ImageVoteSkinButtons, PanelSkinPlayList, 23, 95, 230, 18);
  ImageVoteSkinScrollButtons.Visible = false;
  LoadPicture(skinres::kVoteBackground, ImageVoteSkin.Picture);
  LoadPicture(skinres::kVoteButtons, ImageVoteSkinButtons.Picture);
  LoadPicture(skinres::kVoteScrollButtons, ImageVoteSkinScrollButtons.Picture);

  UpdateTimer = std::make_unique<ui::TTimer>(*this, 50, [this] { core_.UpdatePlayback(); });
  UpdateTimer->SetEnabled(true);
  PlayListScrollTimer =
      std::make_unique<ui::TTimer>(*this, 50, [this] { core_.PlayListScrollTimerTimer(); });
  PopupMenuAMP.Items = {{kInfoLine, nullptr}, {"-", nullptr}, {"&Exit", [this] { Close(); }}};

  // Window-level handlers.
  auto move = [this](ui::TMouseButton b, int, int) { FormMouseDown(b); };
  OnMouseDown = move;
  PanelSkinPlayList.OnMouseDown = move;
  Panel1SkinMain.OnMouseDown = move;
  ImageVoteSkin.OnMouseDown = move;
  OnMouseWheel = [this](bool down) { down ? core_.WheelDown() : core_.WheelUp(); };
  ImageVotePlayList.OnMouseDown = [this](ui::TMouseButton, int x, int y) {
    core_.PlayListMouseDown(x, y);
  };
  ImageVotePlayList.OnMouseMove = [this](int x, int y) { core_.PlayListMouseMove(x, y); };
  ImageVotePlayList.OnMouseUp = [this](ui::TMouseButton, int x, int y) {
    core_.PlayListMouseUp(x, y);
  };
  ImageVotePlayList.OnDblClick = [this] { core_.PlayListDblClick(); };
  ImageVoteSkinButtons.OnMouseDown = [this](ui::TMouseButton, int x, int y) {
    core_.VoteButtonsMouseDown(x, y);
  };
  // The play list has the keyboard after a press on it, until a press on the skinned panel.
  OnControlPress = [this](ui::TControl* c) {
    if (c == &ImageVotePlayList) core_.ListHasFocus = true;
    else if (skinControl_ && c == skinControl_.get()) core_.ListHasFocus = false;
  };
  OnMessage = [this](UINT msg, WPARAM w, LPARAM l, LRESULT& result) {
    if (msg == WM_KEYDOWN && FormKeyDown(w)) {
      result = 0;
      return true;
    }
    if (msg != winamp::kWmEndOfFile) return false;
    result = DefWindowProcA(Handle(), msg, w, l);
    core_.EndOfEntry();
    return true;
  };
  OnCloseQuery = [this] { return FormCloseQuery(); };
  OnClose = [this] { FormClose(); };
  OnDestroy = [this] { FormDestroy(); };

  CreateWindowHandle(ui::Application.Title.c_str());
  ui::Application.SetMainWindow(Handle());
  SetHostWindows(Handle(), Handle(), ui::Application.Instance());
  FormCreate();
}

TFormMain::~TFormMain() {
  if (FormMain == this) FormMain = nullptr;
}

void TFormMain::FormCreate() {
  // 1. (TPlayerCore starts with Selected 0, TopIndex 0, ScrollIntoView, PlayingIndex -1.)
  // 2.
  FillCatalogue();
  // 3. Work bitmaps from the lower panel's pictures.
  ButtonsBitmap = ImageVoteSkinButtons.Picture;
  ButtonsWorkBitmap = ImageVoteSkinButtons.Picture;
  ScrollButtonsBitmap = ImageVoteSkinScrollButtons.Picture;
  ButtonsBitmap.PrepareSheet();
  ButtonsWorkBitmap.PrepareSheet();
  ScrollButtonsBitmap.PrepareSheet();
  PlayListBitmap.PrepareSheet();
  // 4. Cursors (the numbers the skin registers).
  ImageVoteSkin.Cursor = kNormalCursor;
  ImageVotePlayList.Cursor = kButtonCursor;
  ImageVoteSkinButtons.Cursor = kButtonCursor;
  // 5.
  PlayListBitmap.SetSize(ImageVotePlayList.Width, ImageVotePlayList.Height);
  PlayListBitmap.PrepareSheet();
  ImageVotePlayList.Picture = PlayListBitmap;
  // 6. Windows follow the pointer while they are moved.
  SystemParametersInfoA(SPI_SETDRAGFULLWINDOWS, 1, nullptr, 0);
  // 7.
  ::InModule = nullptr;
  ::OutModule = nullptr;
  core_.InPositionChange = false;
  Panel1SkinMain.Visible = false;
  // 8. The skinned panel, top-aligned above the vote panel.
  skinControl_ = std::make_unique<ui::TSkinControl>(*this);
  skinControl_->Cursor = kNormalCursor;
  Children = {&Panel1SkinMain, skinControl_.get(), &PanelSkinPlayList};
  TWinampSkin& s = Skin();
  s.OnPlayClick = [this](TWinampSkin*) { core_.PlaySelectedEntry(); };
  s.OnStopClick = [this](TWinampSkin*) { core_.StopPlayback(); };
  s.OnPauseClick = [this](TWinampSkin*) { core_.SkinPauseClick(); };
  s.OnForwardClick = [this](TWinampSkin*) { core_.SelectNextEntry(); };
  s.OnBackClick = [this](TWinampSkin*) { core_.SelectPreviousEntry(); };
  s.OnPositionChange = [this](TWinampSkin*, int p, int r) { core_.SkinPositionChange(p, r); };
  s.OnMeterChange = [this](TWinampSkin*, const TSkinRect& r, TWinAmpSkinBitmap* b) {
    SkinMeterChange(r, b);
  };
  s.OnVolumeChange = [this](TWinampSkin*, int v) { core_.SkinVolumeChange(v); };
  s.OnBalanceChange = [this](TWinampSkin*, int b) { core_.SkinBalanceChange(b); };
  s.OnPlaylistClick = [this](TWinampSkin*, bool c) { SkinPlaylistClick(c); };
  s.OnEjectClick = [this](TWinampSkin*) { SkinEjectClick(); };
  s.OnSticky = [this](TWinampSkin*, bool st) { SkinSticky(st); };
  s.OnEqualizerClick = [this](TWinampSkin*, bool c) { SkinEqualizerClick(c); };
  s.OnMenuClick = [this](TWinampSkin*) { SkinMenuClick(); };
  s.OnCloseClick = [this](TWinampSkin*) { Close(); };
  s.SetChecked(ckRepeat | ckPlaylist);
  s.SetVolume(100);
  s.SetBalance(50);
  s.SetTitle("WELCOME TO THE TONVALO VOTE PACK PLAYER - ");
  s.SetSticky(false);
  s.SetStatus(ssNone);
  s.SetReady(true);
  s.SetBitrate(999);
  s.SetFrequency(44100);
  s.SetStereoMode(smStereo);
  s.SetActive(true);
  s.SetPositionBar(0);
  s.SetProgress("00:00");
  s.SetAutoCursor(true);
  s.SetPosBarMove(false);
  OnHostSampleRate = [](int rate) {
    if (FormMain && FormMain->skinControl_) FormMain->Skin().SetFrequency(rate);
  };
  // 9., 10.
  SkinPlaylistClick(true);
  AutoSizeToChildren();
  // 11. A plug-in that fails to load is named in a box; the others are registered all the
  // same, and the votes are restored and shown.
  core_.RegisterPlugins();
  // 12., 13.
  LoadVotes(ProgramFolder());
  core_.DrawVotePlayList();
}

// ---------------------------------------------------------------------------------------------
// Window-level behaviour

void TFormMain::FormMouseDown(ui::TMouseButton b) {
  if (b != ui::TMouseButton::Left) return;
  ReleaseCapture();
  SendMessageA(Handle(), WM_SYSCOMMAND, 0xF012, 0);
}

void TFormMain::ApplyVotePanelVisibility(bool Visible) {
  PanelSkinPlayList.SetVisible(Visible);
  AutoSizeToChildren();
}

void TFormMain::SkinPlaylistClick(bool Checked) {
  ApplyVotePanelVisibility(Checked && !Skin().Sticky());
}

void TFormMain::SkinEjectClick() {
  Skin().SetChecked(Skin().Checked() ^ ckPlaylist);
  static_cast<ui::TControl*>(skinControl_.get())->Invalidate();
  SkinPlaylistClick((Skin().Checked() & ckPlaylist) != 0);
}

void TFormMain::SkinSticky(bool Sticky) {
  ApplyVotePanelVisibility((Skin().Checked() & ckPlaylist) != 0 && !Sticky);
}

void TFormMain::SkinEqualizerClick(bool Checked) { SetStayOnTop(Checked); }

void TFormMain::SkinMenuClick() {
  RECT r;
  GetWindowRect(Handle(), &r);
  PopupMenuAMP.Popup(Handle(), r.left + 4, r.top + 4);
}

bool TFormMain::FormKeyDown(WPARAM key) {
  // Shortcuts with Ctrl are not the player's.
  if (GetKeyState(VK_CONTROL) & 0x8000) return false;
  static const struct { WPARAM vk; TPlayerKey key; } kKeys[] = {
      {'Z', TPlayerKey::Previous}, {'X', TPlayerKey::Play},   {'C', TPlayerKey::Pause},
      {'V', TPlayerKey::Stop},     {'B', TPlayerKey::Next},   {VK_LEFT, TPlayerKey::Left},
      {VK_RIGHT, TPlayerKey::Right}, {VK_UP, TPlayerKey::Up}, {VK_DOWN, TPlayerKey::Down},
      {VK_RETURN, TPlayerKey::Enter}};
  for (const auto& k : kKeys)
    if (k.vk == key) return core_.KeyDown(k.key);
  return false;
}

// ---------------------------------------------------------------------------------------------
// Closing

bool TFormMain::FormCloseQuery() {
  TMessageBoxQuestions questions(Handle());
  return DecideCloseQuery(questions);
}

void TFormMain::FormClose() { core_.ClosePlayback(); }

void TFormMain::FormDestroy() {
  OnHostSampleRate = nullptr;
  if (skinControl_) {
    Skin().OnMeterChange = nullptr;
    Children = {&Panel1SkinMain, &PanelSkinPlayList};
    skinControl_.reset();
  }
  UpdateTimer->SetEnabled(false);
  PlayListScrollTimer->SetEnabled(false);
  ButtonsBitmap.SetSize(0, 0);
  ButtonsWorkBitmap.SetSize(0, 0);
  PlayListBitmap.SetSize(0, 0);
  ScrollButtonsBitmap.SetSize(0, 0);
  core_.FileExts.clear();
  core_.Plugins.clear();
  SaveVotes(ProgramFolder());
}

// ---------------------------------------------------------------------------------------------
// Drawing

void TFormMain::PaintVotePlayList() {
  if (!skinControl_) return;
  TVotePlayListBitmaps bmp{&PlayListBitmap, &ScrollButtonsBitmap, &ButtonsBitmap,
                           &ButtonsWorkBitmap};
  ::PaintVotePlayList(core_, Skin().VisColors, bmp,
                      [this](TWinAmpSkinBitmap& t, const std::string& text, int x, int y,
                             uint8_t style) { Skin().DrawSkinText(t, text, x, y, style); });
  ImageVotePlayList.Picture = PlayListBitmap;
  ImageVotePlayList.Flush();
  ImageVoteSkinButtons.Picture.SetSize(230, 18);
  CopyBitmapRect(ButtonsWorkBitmap, TSkinRect{0, 0, 230, 18}, ImageVoteSkinButtons.Picture, 0,
                 0);
  ImageVoteSkinButtons.Flush();
}

void TFormMain::SkinMeterChange(const TSkinRect& r, TWinAmpSkinBitmap* DstBmp) {
  if (!DstBmp) return;
  TScopeView scope{ScopeBuffer, &ScopeLastStamp, ScopeTime.load(std::memory_order_relaxed)};
  DrawScope(*DstBmp, r, Skin().VisColors[18], core_.Playing, ::OutModule != nullptr, scope);
}

void TFormMain::RefreshMeter() {
  if (!skinControl_) return;
  Skin().UpdateMeter();
  Skin().FlushRect(Skin().MeterRect());
}

// ---------------------------------------------------------------------------------------------
// The plug-in host (ioplug) as the logic sees it

In_Module* TFormMain::InModule() { return ::InModule.load(); }
void TFormMain::SetInModule(In_Module* m) { ::InModule = m; }
Out_Module* TFormMain::OutModule() { return ::OutModule; }
bool TFormMain::LoadInputPlugin(const std::string& name) {
  lastLoaded_ = name;
  return ::LoadInputPlugin(name.c_str());
}

In_Module* TFormMain::CallGetInModule() {
  // The library LoadInputPlugin just loaded: a mapped image by its registered name, a file
  // beside the program by its base name.
  HMODULE lib = MemGetModuleHandleA(lastLoaded_.c_str());
  auto proc = reinterpret_cast<winampGetInModule2Proc>(reinterpret_cast<void*>(
      lib ? MemGetProcAddress(lib, winamp::kGetInModuleExport) : nullptr));
  if (!proc) return nullptr;
  In_Module* mod = nullptr;
  try {
    // A fault inside the export reads as no record.
    if (!GuardedPluginCall([&] { mod = proc(); })) mod = nullptr;
  } catch (...) {
    return nullptr;
  }
  return mod;
}

void TFormMain::FreeInputPlugin() { ::FreeInputPlugin(); }
void TFormMain::BindInputPlugin(const std::string& name) { ::BindInputPlugin(name.c_str()); }
void TFormMain::AttachOutputModule() { ::AttachOutputModule(); }
void TFormMain::ClearScope() { ::ClearScope(); }
void TFormMain::SetPendingSeek(int32_t ms) { ::PendingSeek = ms; }
int32_t TFormMain::ReportedBits() { return ::ReportedBits.load(std::memory_order_relaxed); }
int32_t TFormMain::ReportedChannels() {
  return ::ReportedChannels.load(std::memory_order_relaxed);
}
void TFormMain::SetScopeTime(int32_t ms) { ::ScopeTime = ms; }
bool TFormMain::CallPlugin(void (*call)(void*), void* context) {
  return ::RunPluginCall(call, context);
}
void TFormMain::StopOutputWaits() { OutMiniWaveStopWaiting(); }

// ---------------------------------------------------------------------------------------------
// Window services

std::string TFormMain::ProgramFolder() {
  char path[MAX_PATH * 2];
  const DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
  std::string p(path, n < sizeof path ? n : 0);
  const size_t slash = p.find_last_of("\\/");
  return slash == std::string::npos ? std::string() : p.substr(0, slash + 1);
}

void TFormMain::ShowPluginLoadError(const std::string& failed) {
  const std::string text = std::string(kPluginLoadFailed) + "\n\n" + failed;
  ui::Application.ShowMessageBox(nullptr, text.c_str(), MB_ICONERROR);
}

bool TFormMain::FileExists(const std::string& path) {
  const DWORD a = GetFileAttributesA(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && !(a & FILE_ATTRIBUTE_DIRECTORY);
}

void TFormMain::SendEndOfFile() { SendMessageA(Handle(), winamp::kWmEndOfFile, 0, 0); }

void TFormMain::SetPlayListScrollTimer(bool enabled) { PlayListScrollTimer->SetEnabled(enabled); }
