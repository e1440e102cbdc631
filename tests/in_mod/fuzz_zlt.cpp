// Fuzz target of the ZelmTracker loader: a refused file leaves an empty song, an accepted one
// keeps every reference inside the song, and the player then renders and seeks through it.
#include <cstddef>
#include <cstdint>

#include "plugins/in_mod/engine/loader.h"
#include "plugins/in_mod/engine/player.h"
#include "fuzz_settings.h"

namespace {

bool Consistent(const inmod::Song& s) {
  if (s.channels < 1 || s.channels > inmod::Song::kMaxChannels || s.orders.empty()) return false;
  if (s.restart < 0 || s.restart >= static_cast<int>(s.orders.size())) return false;
  for (uint16_t o : s.orders)
    if (o >= s.patterns.size()) return false;
  for (const inmod::Pattern& p : s.patterns) {
    if (p.channels != s.channels || p.cells.size() != static_cast<size_t>(p.rows) * p.channels) return false;
    for (const inmod::Cell& c : p.cells)
      if (c.instr > s.instruments.size() || c.fx >= inmod::kFxCount || c.volval > 64) return false;
  }
  for (const inmod::Instrument& in : s.instruments) {
    for (uint8_t k : in.note_sample)
      if (k > s.samples.size()) return false;
    for (const inmod::Envelope* e : {&in.vol_env, &in.pan_env}) {
      size_t n = e->points.size();
      if (e->enabled && n == 0) return false;
      if (e->sustain && e->sus_end >= n) return false;
      if (e->loop && e->loop_end >= n) return false;
    }
  }
  for (const inmod::Sample& x : s.samples) {
    if (x.loop && (x.loop_start >= x.loop_end || x.loop_end > x.Length())) return false;
    if (x.c5speed < 1 || x.volume > 64 || x.pan > 256) return false;
  }
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  inmod::Song song;
  if (!inmod::LoadZlt(data, size, &song)) {
    if (song.format != inmod::Format::kNone || !song.patterns.empty() || !song.samples.empty())
      __builtin_trap();
    return 0;
  }
  if (!Consistent(song)) __builtin_trap();
  static inmod::Player player;
  if (!player.Load(data, size)) __builtin_trap();  // the plug-in's dispatch finds it as well
  inmod::FuzzSettings(&player, size);
  int16_t block[inmod::kBlockFrames * 2];
  for (int i = 0; i < 8 && !player.SongEnded(); ++i) player.RenderBlock(block);
  player.Seek(player.LengthMs() / 2);
  return 0;
}
