#include "ui/Forms.h"

#include <windowsx.h>

#include <algorithm>

namespace ui {

TApplication Application;

namespace {
constexpr char kFormClass[] = "TonvaloPackPlayerForm";

LRESULT CALLBACK FormProc(HWND hwnd, UINT msg, WPARAM w, LPARAM l) {
  if (msg == WM_NCCREATE) {
    auto* cs = reinterpret_cast<CREATESTRUCTA*>(l);
    SetWindowLongPtrA(hwnd, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(cs->lpCreateParams));
    // Messages arrive before CreateWindowExA returns the handle.
    static_cast<TForm*>(cs->lpCreateParams)->AttachHandle(hwnd);
  }
  auto* form = reinterpret_cast<TForm*>(GetWindowLongPtrA(hwnd, GWLP_USERDATA));
  if (!form) return DefWindowProcA(hwnd, msg, w, l);
  return form->WndProc(msg, w, l);
}

RECT ControlRect(const TControl* c) {
  return RECT{c->FormLeft(), c->FormTop(), c->FormLeft() + c->Width, c->FormTop() + c->Height};
}
}  // namespace

// ---------------------------------------------------------------------------------------------

HCURSOR TScreenCursors::Get(int number) const {
  auto it = cursors_.find(number);
  if (number == 0 || it == cursors_.end() || !it->second) return LoadCursor(nullptr, IDC_ARROW);
  return it->second;
}

void TApplication::Initialize(HINSTANCE instance) {
  instance_ = instance;
  WNDCLASSA wc{};
  wc.style = CS_DBLCLKS;
  wc.lpfnWndProc = FormProc;
  wc.hInstance = instance;
  wc.hCursor = nullptr;  // WM_SETCURSOR chooses
  wc.hbrBackground = nullptr;
  wc.lpszClassName = kFormClass;
  RegisterClassA(&wc);
}

void TApplication::Run() {
  MSG msg;
  while (GetMessageA(&msg, nullptr, 0, 0) > 0) {
    TranslateMessage(&msg);
    DispatchMessageA(&msg);
  }
}

void TApplication::Minimize() {
  if (mainWindow_) ShowWindow(mainWindow_, SW_MINIMIZE);
}

int TApplication::ShowMessageBox(HWND owner, const char* text, UINT flags) {
  return MessageBoxA(owner, text, Title.c_str(), flags);
}

// ---------------------------------------------------------------------------------------------

void TControl::SetBounds(int l, int t, int w, int h) {
  Invalidate();
  Left = l;
  Top = t;
  Width = w;
  Height = h;
  Resized();
  Invalidate();
}

void TControl::SetVisible(bool v) {
  if (Visible == v) return;
  Invalidate();
  Visible = v;
  Invalidate();
}

int TControl::FormLeft() const { return Parent ? Parent->FormLeft() + Left : 0; }
int TControl::FormTop() const { return Parent ? Parent->FormTop() + Top : 0; }

bool TControl::Showing() const {
  for (const TControl* c = this; c; c = c->Parent)
    if (!c->Visible) return false;
  return true;
}

TForm* TControl::Form() {
  TControl* c = this;
  while (c->Parent) c = c->Parent;
  return dynamic_cast<TForm*>(c);
}

void TControl::Invalidate() {
  TForm* f = Form();
  if (!f || !f->Handle()) return;
  if (f == this) {
    InvalidateRect(f->Handle(), nullptr, FALSE);
    return;
  }
  RECT r = ControlRect(this);
  InvalidateRect(f->Handle(), &r, FALSE);
}

void TPanel::Paint(HDC dc) {
  RECT r = ControlRect(this);
  HBRUSH b = CreateSolidBrush(Color);
  FillRect(dc, &r, b);
  DeleteObject(b);
}

void BlitBitmap(HDC dc, const TWinAmpSkinBitmap& bmp, const TSkinRect& rect, int x, int y) {
  TSkinRect r{std::max(rect.Left, 0), std::max(rect.Top, 0), std::min(rect.Right, bmp.Width()),
              std::min(rect.Bottom, bmp.Height())};
  if (r.Width() <= 0 || r.Height() <= 0) return;
  // The rows r.Top.. as a top-down DIB of their own, so the source origin is plainly (r.Left, 0).
  BITMAPINFO bi{};
  bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  bi.bmiHeader.biWidth = bmp.Width();
  bi.bmiHeader.biHeight = -r.Height();
  bi.bmiHeader.biPlanes = 1;
  bi.bmiHeader.biBitCount = 32;
  bi.bmiHeader.biCompression = BI_RGB;
  SetDIBitsToDevice(dc, x + r.Left, y + r.Top, r.Width(), r.Height(), r.Left, 0, 0, r.Height(),
                    bmp.ScanLine(r.Top), &bi, DIB_RGB_COLORS);
}

void TImage::Paint(HDC dc) {
  BlitBitmap(dc, Picture, TSkinRect{0, 0, Width, Height}, FormLeft(), FormTop());
}

void TImage::Flush() {
  TForm* f = Form();
  if (!f || !f->Handle() || !Showing()) return;
  HDC dc = GetDC(f->Handle());
  Paint(dc);
  ReleaseDC(f->Handle(), dc);
}

// ---------------------------------------------------------------------------------------------

TTimer::TTimer(TForm& form, int intervalMs, TNotify onTimer)
    : form_(form), id_(form.nextTimerId_++), interval_(intervalMs), onTimer_(std::move(onTimer)) {
  form_.timers_[id_] = this;
}

TTimer::~TTimer() {
  SetEnabled(false);
  form_.timers_.erase(id_);
}

void TTimer::SetEnabled(bool on) {
  if (on == enabled_) return;
  enabled_ = on;
  if (!form_.Handle()) return;
  if (on)
    SetTimer(form_.Handle(), id_, interval_, nullptr);
  else
    KillTimer(form_.Handle(), id_);
}

void TTimer::SetInterval(int ms) {
  interval_ = ms;
  if (enabled_ && form_.Handle()) SetTimer(form_.Handle(), id_, interval_, nullptr);
}

void TPopupMenu::Popup(HWND owner, int x, int y) {
  HMENU menu = CreatePopupMenu();
  for (size_t i = 0; i < Items.size(); ++i) {
    if (Items[i].Caption == "-")
      AppendMenuA(menu, MF_SEPARATOR, 0, nullptr);
    else
      AppendMenuA(menu, MF_STRING, i + 1, Items[i].Caption.c_str());
  }
  SetForegroundWindow(owner);
  const int chosen = TrackPopupMenu(menu, TPM_LEFTALIGN | TPM_TOPALIGN | TPM_RETURNCMD |
                                              TPM_RIGHTBUTTON, x, y, 0, owner, nullptr);
  PostMessageA(owner, WM_NULL, 0, 0);
  DestroyMenu(menu);
  if (chosen > 0 && size_t(chosen) <= Items.size() && Items[chosen - 1].OnClick)
    Items[chosen - 1].OnClick();
}

// ---------------------------------------------------------------------------------------------

TForm::TForm() = default;

TForm::~TForm() {
  if (hwnd_ && !destroyed_) {
    SetWindowLongPtrA(hwnd_, GWLP_USERDATA, 0);
    DestroyWindow(hwnd_);
  }
}

void TForm::CreateWindowHandle(const char* caption) {
  hwnd_ = CreateWindowExA(WS_EX_APPWINDOW, kFormClass, caption,
                          WS_POPUP | WS_SYSMENU | WS_MINIMIZEBOX | WS_CLIPCHILDREN, 0, 0,
                          std::max(Width, 1), std::max(Height, 1), nullptr, nullptr,
                          Application.Instance(), this);
  for (auto& [id, t] : timers_)
    if (t->enabled_) SetTimer(hwnd_, id, t->interval_, nullptr);
}

void TForm::Show() {
  // Centred on the screen.
  RECT wa;
  SystemParametersInfoA(SPI_GETWORKAREA, 0, &wa, 0);
  const int x = wa.left + (wa.right - wa.left - Width) / 2;
  const int y = wa.top + (wa.bottom - wa.top - Height) / 2;
  SetWindowPos(hwnd_, nullptr, x, y, Width, Height, SWP_NOZORDER);
  ShowWindow(hwnd_, SW_SHOW);
  UpdateWindow(hwnd_);
}

void TForm::Close() { PostMessageA(hwnd_, WM_CLOSE, 0, 0); }

void TForm::AutoSizeToChildren() {
  // Children are stacked from the top in their order (each top-aligned below the previous).
  int y = 0, w = 0;
  for (TControl* c : Children) {
    if (!c->Visible) continue;
    if (c->Top != y) {
      c->Top = y;
      c->Invalidate();
    }
    y += c->Height;
    w = std::max(w, c->Left + c->Width);
  }
  if (w == Width && y == Height) return;
  Width = w;
  Height = y;
  if (hwnd_)
    SetWindowPos(hwnd_, nullptr, 0, 0, Width, Height, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  Invalidate();
}

void TForm::SetStayOnTop(bool on) {
  SetWindowPos(hwnd_, on ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
               SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void TForm::Paint(HDC dc) {
  RECT r{0, 0, Width, Height};
  HBRUSH b = CreateSolidBrush(Color);
  FillRect(dc, &r, b);
  DeleteObject(b);
}

void TForm::PaintTree(HDC dc, TControl* c, const RECT& clip) {
  if (!c->Visible) return;
  RECT r = ControlRect(c), both;
  if (c != this && !IntersectRect(&both, &r, &clip)) return;
  c->Paint(dc);
  for (TControl* k : c->Children) PaintTree(dc, k, clip);
}

TControl* TForm::HitTest(TControl* c, int x, int y) {
  for (auto it = c->Children.rbegin(); it != c->Children.rend(); ++it) {
    TControl* k = *it;
    if (!k->Visible) continue;
    const int l = k->FormLeft(), t = k->FormTop();
    if (x >= l && y >= t && x < l + k->Width && y < t + k->Height) return HitTest(k, x, y);
  }
  return c;
}

void TForm::DispatchMouse(UINT msg, LPARAM l) {
  const int x = GET_X_LPARAM(l), y = GET_Y_LPARAM(l);
  TMouseButton button = TMouseButton::Left;
  switch (msg) {
    case WM_RBUTTONDOWN: case WM_RBUTTONUP: case WM_RBUTTONDBLCLK:
      button = TMouseButton::Right;
      break;
    case WM_MBUTTONDOWN: case WM_MBUTTONUP: case WM_MBUTTONDBLCLK:
      button = TMouseButton::Middle;
      break;
    default:
      break;
  }
  switch (msg) {
    case WM_LBUTTONDBLCLK: case WM_RBUTTONDBLCLK: case WM_MBUTTONDBLCLK:
    case WM_LBUTTONDOWN: case WM_RBUTTONDOWN: case WM_MBUTTONDOWN: {
      TControl* c = HitTest(this, x, y);
      pressed_ = c;
      SetCapture(hwnd_);
      const bool dbl = msg == WM_LBUTTONDBLCLK || msg == WM_RBUTTONDBLCLK ||
                       msg == WM_MBUTTONDBLCLK;
      // A double click reaches the control as DblClick followed by the second press.
      if (OnControlPress) OnControlPress(c);
      if (dbl && button == TMouseButton::Left) c->DblClick();
      c->MouseDown(button, x - c->FormLeft(), y - c->FormTop());
      break;
    }
    case WM_MOUSEMOVE: {
      TControl* c = pressed_ ? pressed_ : HitTest(this, x, y);
      c->MouseMove(x - c->FormLeft(), y - c->FormTop());
      break;
    }
    default: {  // button up
      TControl* c = pressed_ ? pressed_ : HitTest(this, x, y);
      pressed_ = nullptr;
      if (GetCapture() == hwnd_) ReleaseCapture();
      c->MouseUp(button, x - c->FormLeft(), y - c->FormTop());
      break;
    }
  }
}

LRESULT TForm::WndProc(UINT msg, WPARAM w, LPARAM l) {
  switch (msg) {
    case WM_ERASEBKGND:
      return 1;
    case WM_PAINT: {
      PAINTSTRUCT ps;
      HDC dc = BeginPaint(hwnd_, &ps);
      PaintTree(dc, this, ps.rcPaint);
      EndPaint(hwnd_, &ps);
      return 0;
    }
    case WM_LBUTTONDOWN: case WM_RBUTTONDOWN: case WM_MBUTTONDOWN:
    case WM_LBUTTONUP: case WM_RBUTTONUP: case WM_MBUTTONUP:
    case WM_LBUTTONDBLCLK: case WM_RBUTTONDBLCLK: case WM_MBUTTONDBLCLK:
    case WM_MOUSEMOVE:
      DispatchMouse(msg, l);
      return 0;
    case WM_CAPTURECHANGED:
      // The system took the mouse (a window move, a menu): the press is over for us.
      if (reinterpret_cast<HWND>(l) != hwnd_) pressed_ = nullptr;
      return 0;
    case WM_SETCURSOR:
      if (LOWORD(l) == HTCLIENT) {
        int number = Application.Cursors.ApplicationCursor;
        if (number == 0) {
          POINT p;
          GetCursorPos(&p);
          ScreenToClient(hwnd_, &p);
          for (TControl* c = pressed_ ? pressed_ : HitTest(this, p.x, p.y); c && number == 0;
               c = c->Parent)
            number = c->Cursor;
        }
        SetCursor(Application.Cursors.Get(number));
        return TRUE;
      }
      break;
    case WM_MOUSEWHEEL:
      if (OnMouseWheel) OnMouseWheel(GET_WHEEL_DELTA_WPARAM(w) < 0);
      return 0;
    case WM_TIMER: {
      auto it = timers_.find(w);
      if (it != timers_.end() && it->second->enabled_ && it->second->onTimer_)
        it->second->onTimer_();
      return 0;
    }
    case WM_ACTIVATEAPP:
      Invalidate();  // the skin's title bar follows the application's activity
      break;
    case WM_CLOSE:
      if (OnCloseQuery && !OnCloseQuery()) return 0;
      if (OnClose) OnClose();
      DestroyWindow(hwnd_);
      return 0;
    case WM_DESTROY:
      for (auto& [id, t] : timers_) KillTimer(hwnd_, id);
      if (OnDestroy) OnDestroy();
      destroyed_ = true;
      if (Application.MainWindow() == hwnd_) PostQuitMessage(0);
      return 0;
    default:
      break;
  }
  if (OnMessage) {
    LRESULT result = 0;
    if (OnMessage(msg, w, l, result)) return result;
  }
  return DefWindowProcA(hwnd_, msg, w, l);
}

}  // namespace ui
