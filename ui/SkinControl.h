// Hosts the skinned panel (TWinampSkin) as a control of a form: shows its buffer on the
// window, runs its scroll timer on the window's messages, serves its cursors from the program's
// resources and moves or minimises the window for it. UI thread only.
#pragma once

#include <memory>

#include "skin/WinampSkin.h"
#include "skin/SkinResources_win32.h"
#include "ui/Forms.h"

namespace ui {

class TSkinControl : public TControl,
                     private ISkinScreen,
                     private ISkinTimer,
                     private ISkinCursors,
                     private ISkinWindow {
 public:
  // `form` is the owner and parent; the panel is created at (0, 0).
  explicit TSkinControl(TForm& form);
  ~TSkinControl() override;
  TWinampSkin& Skin() { return *skin_; }

  void Paint(HDC dc) override;
  void MouseDown(TMouseButton b, int x, int y) override { skin_->MouseDown(x, y); }
  void MouseMove(int x, int y) override { skin_->MouseMove(x, y); }
  void MouseUp(TMouseButton b, int x, int y) override { skin_->MouseUp(x, y); }

 private:
  // ISkinScreen
  void CopyToScreen(const TWinAmpSkinBitmap& buffer, const TSkinRect& r) override;
  void Invalidate() override { TControl::Invalidate(); }
  void SizeChanged(int width, int height) override;
  bool ApplicationActive() override;
  // ISkinTimer
  void SetHandler(std::function<void()> onTick) override { onTick_ = std::move(onTick); }
  void Start(int intervalMs) override;
  void Stop() override { timer_.SetEnabled(false); }
  bool Running() const override { return timer_.Enabled(); }
  // ISkinCursors
  void Register(int number, const char* resourceName) override;
  void SetControlCursor(int number) override { Cursor = number; }
  void SetApplicationCursor(int number) override;
  // ISkinWindow
  void BeginWindowMove() override;
  void MinimizeApplication() override { Application.Minimize(); }
  int ParentLeft() override;
  int ParentTop() override;

  TForm& form_;
  TSkinModuleResources resources_;
  std::function<void()> onTick_;
  TTimer timer_;
  std::unique_ptr<TWinampSkin> skin_;
};

}  // namespace ui
