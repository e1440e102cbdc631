// ProTracker effect numbers 0..F as the song model's effects, shared by the loaders of the
// formats that store them (MTM, 669's converted commands, OKT, WOW).
#pragma once

#include "plugins/in_mod/engine/song.h"

namespace inmod {

inline void ConvertProTrackerEffect(int fx, int prm, Cell* c) {
  static const uint8_t kMap[16] = {kFxArpeggio, kFxPortaUp,     kFxPortaDown,  kFxTonePorta,
                                   kFxVibrato,  kFxTonePortaVol, kFxVibratoVol, kFxTremolo,
                                   kFxPan,      kFxOffset,      kFxVolSlide,   kFxJump,
                                   kFxVolume,   kFxBreak,       kFxExtended,   kFxSpeed};
  c->fx = kMap[fx & 15];
  c->param = static_cast<uint8_t>(prm);
  if (c->fx == kFxArpeggio && prm == 0) c->fx = kFxNone;
  if (c->fx == kFxBreak) c->param = static_cast<uint8_t>((prm >> 4) * 10 + (prm & 15));
  if (c->fx == kFxSpeed && prm >= 32) c->fx = kFxTempo;
  if (c->fx == kFxSpeed && prm == 0) c->fx = kFxNone;
}

}  // namespace inmod
