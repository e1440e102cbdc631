// The small platform services TWinampSkin needs. The Win32 layer implements them over a real
// window; tests fake them. Every call comes on the user-interface thread. A null service is
// simply not used (the panel still draws into its buffer).
#pragma once

#include <functional>

#include "skin/SkinBitmap.h"

// Where the off-screen buffer is shown: the control on the screen.
class ISkinScreen {
 public:
  virtual ~ISkinScreen() = default;
  // Copies rectangle r of the buffer, opaquely, to the same place of the control.
  virtual void CopyToScreen(const TWinAmpSkinBitmap& buffer, const TSkinRect& r) = 0;
  // Asks for a full paint later (the platform then calls TWinampSkin::Paint with its clip).
  virtual void Invalidate() = 0;
  // The control's size changed through a property (Width, Height, Sticky); the platform
  // resizes the control to it (the parent window then sizes itself to its children).
  virtual void SizeChanged(int width, int height) = 0;
  // Whether this application is the active one; a full paint takes the title-bar look from it.
  virtual bool ApplicationActive() = 0;
};

// The panel's title-scroll timer (200 ms, message based: ticks arrive on the UI thread).
class ISkinTimer {
 public:
  virtual ~ISkinTimer() = default;
  // Called once at construction with the tick handler.
  virtual void SetHandler(std::function<void()> onTick) = 0;
  virtual void Start(int intervalMs) = 0;  // (re)starts; no-op if already running
  virtual void Stop() = 0;
  virtual bool Running() const = 0;
};

// The application's cursor table (the VCL's Screen.Cursors and Screen.Cursor).
class ISkinCursors {
 public:
  virtual ~ISkinCursors() = default;
  // Registers the program's cursor resource `resourceName` under `number` (LoadSkin).
  virtual void Register(int number, const char* resourceName) = 0;
  // The cursor shown over the control when the application cursor is the default one.
  virtual void SetControlCursor(int number) = 0;
  // The application-wide cursor (AutoCursor).
  virtual void SetApplicationCursor(int number) = 0;
};

// Requests the panel makes of the window it sits in.
class ISkinWindow {
 public:
  virtual ~ISkinWindow() = default;
  // Releases the mouse capture and sends the parent window WM_SYSCOMMAND 0xF012 (move with the
  // pointer, as if its caption were dragged).
  virtual void BeginWindowMove() = 0;
  // Minimises the application.
  virtual void MinimizeApplication() = 0;
  // The parent window's left and top on the screen (the popup menu opens relative to them).
  virtual int ParentLeft() = 0;
  virtual int ParentTop() = 0;
};

// A popup menu that may be attached to the panel (TWinampSkin::SetPopupMenu).
class ISkinPopupMenu {
 public:
  virtual ~ISkinPopupMenu() = default;
  // Opens the menu at the screen point (x, y).
  virtual void Popup(int x, int y) = 0;
};

// Where LoadSkin takes the sheets from: the program's bitmap resources on Windows, the
// artwork generator or .bmp files natively.
class ISkinResources {
 public:
  virtual ~ISkinResources() = default;
  // Loads the bitmap resource `name` ("MAIN", "TITLEBAR", ...) into `out`; false when absent.
  virtual bool LoadBitmap(const char* name, TWinAmpSkinBitmap& out) = 0;
};

// The services handed to a TWinampSkin at construction; any may be null. Resources must be
// given (a skin without sheets cannot be constructed).
struct TSkinPlatform {
  ISkinResources* resources = nullptr;
  ISkinScreen* screen = nullptr;
  ISkinTimer* timer = nullptr;
  ISkinCursors* cursors = nullptr;
  ISkinWindow* window = nullptr;
};
