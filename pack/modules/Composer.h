// Turns a short description of a song (key, tempo, chords, sounds, drum style, form) into a
// tracker module: melody, echo, chord arpeggio, bass and drums, four bars to a pattern.
#pragma once

#include <array>
#include <cstdint>
#include <string>

#include "pack/modules/Instruments.h"
#include "pack/modules/Module.h"

namespace pack {

enum class DrumStyle { Straight, Breakbeat, HalfTime, Driving };

struct SongPlan {
  int root = 0;        // key, pitch class 0 (C) .. 11 (B)
  bool minor = false;
  int speed = 6;       // ticks per row
  int tempo = 125;     // tracker BPM
  std::array<int, 4> verse{0, 5, 3, 4};   // scale degree (0..6) of the chord of each bar
  std::array<int, 4> chorus{3, 4, 0, 0};
  Wave lead = Wave::Pulse25;
  Shape lead_shape = Shape::Lead;
  Wave arp = Wave::Pulse12;
  Wave bass = Wave::Triangle;
  DrumStyle drums = DrumStyle::Straight;
  uint32_t seed = 1;   // picks the melodies' rhythms and turns
  // One letter per pattern played: I intro, A verse, B chorus, C breakdown, O outro.
  std::string form = "IAABAO";
};

// The whole module; `title` goes into the file's title field (cut to its width by the writer).
Module Compose(const SongPlan& plan, const std::string& title);

}  // namespace pack
