#include "ui/SkinControl.h"

namespace ui {

TSkinControl::TSkinControl(TForm& form)
    : form_(form),
      resources_(Application.Instance()),
      timer_(form, 200, [this] { if (onTick_) onTick_(); }) {
  Parent = &form;
  SetBounds(0, 0, 275, 116);
  TSkinPlatform platform;
  platform.resources = &resources_;
  platform.screen = this;
  platform.timer = this;
  platform.cursors = this;
  platform.window = this;
  skin_ = std::make_unique<TWinampSkin>(platform);
}

TSkinControl::~TSkinControl() { skin_.reset(); }

void TSkinControl::Paint(HDC dc) {
  // The panel repaints its buffer and copies it to the window itself (CopyToScreen).
  RECT clip;
  GetClipBox(dc, &clip);
  TSkinRect r{clip.left - FormLeft(), clip.top - FormTop(), clip.right - FormLeft(),
              clip.bottom - FormTop()};
  if (r.Left < 0) r.Left = 0;
  if (r.Top < 0) r.Top = 0;
  if (r.Right > Width) r.Right = Width;
  if (r.Bottom > Height) r.Bottom = Height;
  if (r.Width() <= 0 || r.Height() <= 0) r = TSkinRect{0, 0, Width, Height};
  skin_->Paint(r);
  BlitBitmap(dc, skin_->Buffer(), r, FormLeft(), FormTop());
}

void TSkinControl::CopyToScreen(const TWinAmpSkinBitmap& buffer, const TSkinRect& r) {
  if (!form_.Handle() || !Showing()) return;
  HDC dc = GetDC(form_.Handle());
  TSkinRect c = r;
  if (c.Right > Width) c.Right = Width;
  if (c.Bottom > Height) c.Bottom = Height;
  BlitBitmap(dc, buffer, c, FormLeft(), FormTop());
  ReleaseDC(form_.Handle(), dc);
}

void TSkinControl::SizeChanged(int width, int height) {
  SetBounds(Left, Top, width, height);
  form_.AutoSizeToChildren();
}

bool TSkinControl::ApplicationActive() {
  HWND fg = GetForegroundWindow();
  return fg && fg == form_.Handle();
}

void TSkinControl::Start(int intervalMs) {
  if (timer_.Enabled()) return;
  timer_.SetInterval(intervalMs);
  timer_.SetEnabled(true);
}

void TSkinControl::Register(int number, const char* resourceName) {
  Application.Cursors.Set(number, LoadCursorA(Application.Instance(), resourceName));
}

void TSkinControl::SetApplicationCursor(int number) {
  Application.Cursors.ApplicationCursor = number;
  // Shown at once; the next WM_SETCURSOR keeps it (or the control's, when back to 0).
  if (number != 0) SetCursor(Application.Cursors.Get(number));
}

void TSkinControl::BeginWindowMove() {
  ReleaseCapture();
  SendMessageA(form_.Handle(), WM_SYSCOMMAND, 0xF012, 0);
}

int TSkinControl::ParentLeft() {
  RECT r;
  GetWindowRect(form_.Handle(), &r);
  return r.left;
}

int TSkinControl::ParentTop() {
  RECT r;
  GetWindowRect(form_.Handle(), &r);
  return r.top;
}

}  // namespace ui
