// Player settings for the module fuzz targets: besides the plug-in's defaults (play once, the
// engine's own level) an input also plays looping for ever or a set number of times and at a
// gain that drives the mixer into clipping, picked by the input's size so each choice meets
// every kind of file.
#pragma once

#include <cstddef>

#include "plugins/in_mod/engine/player.h"

namespace inmod {

inline void FuzzSettings(Player* player, size_t size) {
  static const int kLoops[] = {0, -1, 2};
  static const float kGains[] = {1.0f, 8.0f, 0.25f, 1.0f};
  player->SetLoopCounters(kLoops[size % 3]);
  player->SetGain(kGains[(size / 3) % 4]);
}

}  // namespace inmod
