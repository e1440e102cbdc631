// The thin Win32 layer the player's window is built from: the application object, a
// borderless form that sizes itself to its visible children, window-less controls (panels,
// images, the skinned panel) laid out inside it, message-based timers, a popup menu, message
// boxes and the program's cursor table. Everything runs on the user-interface thread.
#pragma once

#include <windows.h>

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "skin/SkinBitmap.h"

namespace ui {

enum class TMouseButton { Left, Right, Middle };
using TMouseEvent = std::function<void(TMouseButton button, int x, int y)>;
using TMoveEvent = std::function<void(int x, int y)>;
using TNotify = std::function<void()>;

// The cursor table of the program (the screen's cursors): numbers to cursor handles, and an
// application-wide cursor that overrides every control's while it is not 0 (the default).
class TScreenCursors {
 public:
  void Set(int number, HCURSOR cursor) { cursors_[number] = cursor; }
  HCURSOR Get(int number) const;  // 0 and unknown numbers give the arrow
  int ApplicationCursor = 0;

 private:
  std::map<int, HCURSOR> cursors_;
};

class TApplication {
 public:
  void Initialize(HINSTANCE instance);
  HINSTANCE Instance() const { return instance_; }
  std::string Title = "";
  // Runs the message loop until the main form closes.
  void Run();
  void Minimize();
  HWND MainWindow() const { return mainWindow_; }
  void SetMainWindow(HWND w) { mainWindow_ = w; }
  TScreenCursors Cursors;
  // Message box with the application title as caption; returns IDYES, IDNO, ...
  int ShowMessageBox(HWND owner, const char* text, UINT flags);

 private:
  HINSTANCE instance_ = nullptr;
  HWND mainWindow_ = nullptr;
};
extern TApplication Application;

class TForm;

// A rectangle inside the form, drawn and hit-tested by the form (no window of its own).
class TControl {
 public:
  virtual ~TControl() = default;
  TControl* Parent = nullptr;
  int Left = 0, Top = 0, Width = 0, Height = 0;
  bool Visible = true;
  int Cursor = 0;  // number in the cursor table; 0 the arrow
  TMouseEvent OnMouseDown, OnMouseUp;
  TMoveEvent OnMouseMove;
  TNotify OnDblClick;

  void SetBounds(int l, int t, int w, int h);
  void SetVisible(bool v);
  // Position in form coordinates.
  int FormLeft() const;
  int FormTop() const;
  bool Showing() const;  // visible, and every parent too
  TForm* Form();
  void Invalidate();
  std::vector<TControl*> Children;

  // Paints this control (not its children) onto the form's DC; origin at its form position.
  virtual void Paint(HDC dc) {}
  virtual void MouseDown(TMouseButton b, int x, int y) { if (OnMouseDown) OnMouseDown(b, x, y); }
  virtual void MouseMove(int x, int y) { if (OnMouseMove) OnMouseMove(x, y); }
  virtual void MouseUp(TMouseButton b, int x, int y) { if (OnMouseUp) OnMouseUp(b, x, y); }
  virtual void DblClick() { if (OnDblClick) OnDblClick(); }
  virtual void Resized() {}
};

// A filled rectangle that holds other controls.
class TPanel : public TControl {
 public:
  COLORREF Color = RGB(0, 0, 0);
  void Paint(HDC dc) override;
};

// Shows a 32-bit bitmap at its top-left corner (the image's picture).
class TImage : public TControl {
 public:
  TWinAmpSkinBitmap Picture;
  void Paint(HDC dc) override;
  // Copies the picture's rectangle r to the screen now.
  void Flush();
};

// Draws a 32-bit top-down bitmap's rectangle `r` at (x + r.Left, y + r.Top) of `dc`.
void BlitBitmap(HDC dc, const TWinAmpSkinBitmap& bmp, const TSkinRect& r, int x, int y);

// A message timer of the form (WM_TIMER on the UI thread).
class TTimer {
 public:
  TTimer(TForm& form, int intervalMs, TNotify onTimer);
  ~TTimer();
  void SetEnabled(bool on);
  bool Enabled() const { return enabled_; }
  void SetInterval(int ms);

 private:
  friend class TForm;
  TForm& form_;
  UINT_PTR id_;
  int interval_;
  bool enabled_ = false;
  TNotify onTimer_;
};

class TPopupMenu {
 public:
  struct Item {
    std::string Caption;  // "-" is a separator
    TNotify OnClick;      // empty: no action
  };
  std::vector<Item> Items;
  // Opens at the screen point; the chosen item's OnClick runs after the menu closed.
  void Popup(HWND owner, int x, int y);
};

// The borderless top-level window. Controls are laid out top-down in Children; the window's
// client size follows the bounding box of the visible children (AutoSize).
class TForm : public TControl {
 public:
  TForm();
  ~TForm() override;
  HWND Handle() const { return hwnd_; }
  void AttachHandle(HWND h) { hwnd_ = h; }
  void CreateWindowHandle(const char* caption);
  void Show();
  void Close();  // asks CloseQuery, then closes (the main form ends the message loop)
  // Resizes the window to its visible children.
  void AutoSizeToChildren();
  void SetStayOnTop(bool on);
  COLORREF Color = RGB(0, 0, 0);

  // Window-level events.
  std::function<bool()> OnCloseQuery;  // true: may close
  TNotify OnClose, OnDestroy;
  std::function<void(bool down)> OnMouseWheel;
  // A press on control `c`, before the control's own handler.
  std::function<void(TControl* c)> OnControlPress;
  // Messages the form does not handle itself (e.g. the plug-ins' WM_USER + 2).
  std::function<bool(UINT msg, WPARAM w, LPARAM l, LRESULT& result)> OnMessage;

  void Paint(HDC dc) override;
  LRESULT WndProc(UINT msg, WPARAM w, LPARAM l);

 private:
  friend class TTimer;
  TControl* HitTest(TControl* c, int x, int y);
  void DispatchMouse(UINT msg, LPARAM l);
  void PaintTree(HDC dc, TControl* c, const RECT& clip);

  HWND hwnd_ = nullptr;
  TControl* pressed_ = nullptr;  // control that took the press; gets moves and the release
  std::map<UINT_PTR, TTimer*> timers_;
  UINT_PTR nextTimerId_ = 1;
  bool destroyed_ = false;
};

}  // namespace ui
