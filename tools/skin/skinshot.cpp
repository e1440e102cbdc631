// skinshot <out.bmp> [key=value ...]: renders the panel in a given state to a 24-bit .bmp, for
// review and for the documentation. Keys (applied in order):
//   title=TEXT ticks=N volume=N balance=N status=none|stop|play|pause ready=0|1 progress=mm:ss
//   position=N bitrate=N frequency=N stereo=N checked=N sticky=0|1 active=0|1 scope=0|1
//   press=X,Y (a press held at the end: shows held looks) move=X,Y release=X,Y
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "skin/SkinArt.h"
#include "skin/WinampSkin.h"

namespace {

struct Screen : ISkinScreen {
  bool active = true;
  void CopyToScreen(const TWinAmpSkinBitmap&, const TSkinRect&) override {}
  void Invalidate() override {}
  void SizeChanged(int, int) override {}
  bool ApplicationActive() override { return active; }
};

bool Point(const std::string& v, int& x, int& y) {
  return std::sscanf(v.c_str(), "%d,%d", &x, &y) == 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr, "usage: skinshot <out.bmp> [key=value ...]\n");
    return 2;
  }
  skinart::TSkinArtResources art;
  Screen screen;
  TSkinPlatform platform;
  platform.resources = &art;
  platform.screen = &screen;
  TWinampSkin skin(platform);
  bool scope = true;
  skin.OnMeterChange = [&scope](TWinampSkin* s, const TSkinRect& r, TWinAmpSkinBitmap* dst) {
    if (!scope) return;
    // A decaying two-tone wave, drawn like the player's oscilloscope.
    const int h = r.Height(), half = h / 2;
    int px = r.Left, py = r.Top + half;
    for (int x = 0; x < r.Width(); ++x) {
      double t = x / double(r.Width());
      double v = std::sin(t * 6.283 * 3.0) * 0.6 + std::sin(t * 6.283 * 7.0) * 0.3;
      int y = r.Top + half - int(std::lround(v * (half - 1)));
      dst->DrawLine(px, py, r.Left + x, y, s->VisColors[18]);
      px = r.Left + x;
      py = y;
    }
  };
  // The player's start-up state.
  skin.SetChecked(ckRepeat | ckPlaylist);
  skin.SetVolume(100);
  skin.SetBalance(50);
  skin.SetStatus(ssNone);
  skin.SetBitrate(16);
  skin.SetFrequency(44100);
  skin.SetStereoMode(smStereo);
  skin.SetActive(true);
  skin.SetProgress("00:00");
  for (int i = 2; i < argc; ++i) {
    std::string arg = argv[i];
    size_t eq = arg.find('=');
    if (eq == std::string::npos) {
      std::fprintf(stderr, "skinshot: bad argument %s\n", arg.c_str());
      return 2;
    }
    std::string k = arg.substr(0, eq), v = arg.substr(eq + 1);
    int n = std::atoi(v.c_str()), x = 0, y = 0;
    if (k == "title") skin.SetTitle(v);
    else if (k == "ticks") for (int t = 0; t < n; ++t) skin.ScrollTick();
    else if (k == "volume") skin.SetVolume(n);
    else if (k == "balance") skin.SetBalance(n);
    else if (k == "status") skin.SetStatus(v == "play" ? ssPlay : v == "pause" ? ssPause : v == "stop" ? ssStop : ssNone);
    else if (k == "ready") skin.SetReady(n != 0);
    else if (k == "progress") skin.SetProgress(v);
    else if (k == "position") skin.SetPositionBar(n);
    else if (k == "bitrate") skin.SetBitrate(n);
    else if (k == "frequency") skin.SetFrequency(n);
    else if (k == "stereo") skin.SetStereoMode(TStereoMode(n));
    else if (k == "checked") skin.SetChecked(TSkinChecked(n));
    else if (k == "sticky") skin.SetSticky(n != 0);
    else if (k == "active") screen.active = n != 0;
    else if (k == "scope") scope = n != 0;
    else if (k == "posbarmove") skin.SetPosBarMove(n != 0);
    else if (k == "press" && Point(v, x, y)) skin.MouseDown(x, y);
    else if (k == "move" && Point(v, x, y)) skin.MouseMove(x, y);
    else if (k == "release" && Point(v, x, y)) skin.MouseUp(x, y);
    else {
      std::fprintf(stderr, "skinshot: bad argument %s\n", arg.c_str());
      return 2;
    }
    // A held press keeps its looks: repaint only when no press is in progress.
    if (k != "press" && k != "move") skin.Paint(TSkinRect{0, 0, skin.Width(), skin.Height()});
  }
  if (argc == 2) skin.Paint(TSkinRect{0, 0, skin.Width(), skin.Height()});
  std::vector<uint8_t> bmp = skin.Buffer().SaveToBmp();
  FILE* f = std::fopen(argv[1], "wb");
  if (!f || std::fwrite(bmp.data(), 1, bmp.size(), f) != bmp.size() || std::fclose(f) != 0) {
    std::fprintf(stderr, "skinshot: cannot write %s\n", argv[1]);
    return 1;
  }
  return 0;
}
