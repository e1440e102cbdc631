// Fakes of the panel's platform services and helpers that compare the buffer with the sheets.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "skin/SkinArt.h"
#include "skin/WinampSkin.h"

struct FakeScreen : ISkinScreen {
  std::vector<TSkinRect> copies;
  int invalidations = 0;
  int width = 275, height = 116;
  bool active = true;
  void CopyToScreen(const TWinAmpSkinBitmap&, const TSkinRect& r) override { copies.push_back(r); }
  void Invalidate() override { ++invalidations; }
  void SizeChanged(int w, int h) override { width = w; height = h; }
  bool ApplicationActive() override { return active; }
};

struct FakeTimer : ISkinTimer {
  std::function<void()> tick;
  bool running = false;
  int interval = 0;
  void SetHandler(std::function<void()> h) override { tick = std::move(h); }
  void Start(int ms) override { running = true; interval = ms; }
  void Stop() override { running = false; }
  bool Running() const override { return running; }
  void Fire(int n = 1) { for (int i = 0; i < n; ++i) if (running && tick) tick(); }
};

struct FakeCursors : ISkinCursors {
  std::vector<std::pair<int, std::string>> registered;
  int control = -1, application = -1;
  void Register(int n, const char* name) override { registered.emplace_back(n, name); }
  void SetControlCursor(int n) override { control = n; }
  void SetApplicationCursor(int n) override { application = n; }
};

struct FakeWindow : ISkinWindow {
  int moves = 0, minimises = 0;
  void BeginWindowMove() override { ++moves; }
  void MinimizeApplication() override { ++minimises; }
  int ParentLeft() override { return 300; }
  int ParentTop() override { return 200; }
};

// The sheets drawn once per test program (drawing them is the slow part of a skin's start).
inline skinart::TSkinArtResources& Art() {
  static skinart::TSkinArtResources art;
  return art;
}

class SkinTest : public ::testing::Test {
 protected:
  FakeScreen screen;
  FakeTimer timer;
  FakeCursors cursors;
  FakeWindow window;
  std::unique_ptr<TWinampSkin> skin;

  void SetUp() override {
    TSkinPlatform p;
    p.resources = &Art();
    p.screen = &screen;
    p.timer = &timer;
    p.cursors = &cursors;
    p.window = &window;
    skin = std::make_unique<TWinampSkin>(p);
  }
  const TWinAmpSkinBitmap& Buf() const { return skin->Buffer(); }
  const TWinAmpSkinBitmap& Sheet(const char* name) const { return *skin->Sheet(name); }
  void PaintAll() { skin->Paint(TSkinRect{0, 0, skin->Width(), skin->Height()}); }

  // The dest rectangle of the buffer equals a one-to-one block of `sheet` from (sx, sy)
  // (pixels beyond the sheet or the buffer are not compared).
  ::testing::AssertionResult Shows(TSkinRect dest, const char* sheet, int sx, int sy) const {
    const TWinAmpSkinBitmap& s = Sheet(sheet);
    for (int y = 0; y < dest.Height(); ++y)
      for (int x = 0; x < dest.Width(); ++x) {
        int bx = dest.Left + x, by = dest.Top + y, qx = sx + x, qy = sy + y;
        if (qx < 0 || qy < 0 || qx >= s.Width() || qy >= s.Height()) continue;
        if (bx < 0 || by < 0 || bx >= Buf().Width() || by >= Buf().Height()) continue;
        if (Buf().Pixel(bx, by) != s.Pixel(qx, qy))
          return ::testing::AssertionFailure()
                 << "buffer (" << bx << "," << by << ") differs from " << sheet << " (" << qx
                 << "," << qy << ")";
      }
    return ::testing::AssertionSuccess();
  }
  // A text drawn in the skin font at (x, y), style 0 or 2.
  ::testing::AssertionResult ShowsText(int x, int y, const std::string& text, int style = 0) const;
};
