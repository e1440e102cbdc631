// What the panel costs on the user-interface thread: a full paint, one scroller tick of a long
// title, and one play-list row of text.
#include <benchmark/benchmark.h>

#include "skin/SkinArt.h"
#include "skin/WinampSkin.h"

namespace {

TWinampSkin& Skin() {
  static skinart::TSkinArtResources art;
  static TSkinPlatform platform = [] { TSkinPlatform p; p.resources = &art; return p; }();
  static TWinampSkin skin(platform);
  return skin;
}

void BM_FullPaint(benchmark::State& state) {
  TWinampSkin& s = Skin();
  for (auto _ : state) s.Paint(TSkinRect{0, 0, 275, 116});
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_FullPaint);

void BM_ScrollTickLongTitle(benchmark::State& state) {
  TWinampSkin& s = Skin();
  s.SetTitle(std::string(200, 'A'));
  for (auto _ : state) s.ScrollTick();
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_ScrollTickLongTitle);

void BM_PlayListRow(benchmark::State& state) {
  TWinampSkin& s = Skin();
  TWinAmpSkinBitmap list(254, 90);
  const std::string row = "CHIP - KESTRO - POLAR NIGHTS OVER TONVALO";
  for (auto _ : state) benchmark::DoNotOptimize(s.DrawSkinText(list, row, 1, 1, 0));
  state.SetItemsProcessed(state.iterations());
}
BENCHMARK(BM_PlayListRow);

}  // namespace

BENCHMARK_MAIN();
