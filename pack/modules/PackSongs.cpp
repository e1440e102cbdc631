#include "pack/modules/PackSongs.h"

#include <algorithm>
#include <map>

#include "app/Data.h"
#include "pack/modules/ZltWriter.h"

namespace pack {

namespace {

struct Entry {
  int entry;
  SongPlan plan;
};

SongPlan Plan(int root, bool minor, int speed, int tempo, std::array<int, 4> verse,
              std::array<int, 4> chorus, Wave lead, Shape shape, Wave arp, Wave bass,
              DrumStyle drums, uint32_t seed, const char* form) {
  SongPlan p;
  p.root = root;
  p.minor = minor;
  p.speed = speed;
  p.tempo = tempo;
  p.verse = verse;
  p.chorus = chorus;
  p.lead = lead;
  p.lead_shape = shape;
  p.arp = arp;
  p.bass = bass;
  p.drums = drums;
  p.seed = seed;
  p.form = form;
  return p;
}

// Keys are pitch classes (0 = C); chords are scale degrees (0 = the tonic).
const std::map<int, SongPlan>& Plans() {
  using D = DrumStyle;
  using W = Wave;
  using S = Shape;
  static const std::map<int, SongPlan> plans = {
      {1, Plan(4, true, 6, 125, {0, 5, 2, 6}, {3, 4, 0, 0}, W::Sine, S::Pad, W::Pulse25,
               W::Triangle, D::HalfTime, 11, "IAABAO")},
      {2, Plan(7, false, 5, 140, {0, 4, 5, 3}, {3, 0, 4, 4}, W::Square, S::Lead, W::Pulse25,
               W::Saw, D::Straight, 23, "IAABABO")},
      {3, Plan(2, true, 6, 135, {0, 3, 6, 2}, {5, 6, 0, 0}, W::Saw, S::Pluck, W::Pulse12,
               W::Square, D::Breakbeat, 37, "IIAABCABO")},
      {4, Plan(9, false, 4, 150, {0, 5, 3, 4}, {3, 4, 5, 4}, W::Pulse12, S::Lead, W::Pulse25,
               W::Triangle, D::Driving, 41, "IAABABCABBO")},
      {7, Plan(5, false, 6, 118, {0, 2, 3, 4}, {5, 3, 0, 4}, W::Organ, S::Pad, W::Pulse12,
               W::Triangle, D::HalfTime, 53, "IAABCABO")},
      {8, Plan(0, true, 6, 112, {0, 6, 5, 4}, {2, 6, 0, 0}, W::Triangle, S::Lead, W::Pulse25,
               W::Saw, D::Breakbeat, 67, "IAABAO")},
      {9, Plan(0, false, 5, 128, {0, 3, 4, 0}, {5, 3, 4, 4}, W::Square, S::Pluck, W::Pulse12,
               W::Triangle, D::Straight, 71, "IAABABO")},
      {10, Plan(11, true, 6, 126, {0, 3, 4, 0}, {5, 2, 6, 4}, W::Sine, S::Lead, W::Pulse25,
                W::Square, D::HalfTime, 83, "IACABAO")},
      {11, Plan(2, false, 5, 145, {0, 2, 5, 4}, {3, 4, 0, 5}, W::Pulse25, S::Lead, W::Pulse12,
                W::Saw, D::Driving, 97, "IAABBAO")},
      {12, Plan(9, true, 6, 120, {0, 5, 6, 0}, {3, 4, 5, 6}, W::Organ, S::Lead, W::Pulse25,
                W::Triangle, D::Breakbeat, 101, "IAABCABO")},
      // A music box wound up: plucked triangle melody over a sine bass, half-time ticks.
      {13, Plan(1, false, 6, 120, {0, 5, 4, 3}, {3, 0, 4, 5}, W::Triangle, S::Pluck, W::Pulse12,
                W::Sine, D::HalfTime, 139, "IAABCAO")},
      {14, Plan(6, true, 7, 110, {0, 5, 3, 4}, {2, 6, 0, 0}, W::Sine, S::Pad, W::Pulse12,
                W::Saw, D::HalfTime, 113, "IACABO")},
      {15, Plan(4, false, 4, 140, {0, 5, 1, 4}, {3, 4, 2, 5}, W::Saw, S::Pluck, W::Pulse25,
                W::Square, D::Driving, 127, "IIAABBCAABBO")},
      {16, Plan(10, false, 6, 132, {0, 3, 0, 4}, {5, 3, 1, 4}, W::Square, S::Pluck, W::Pulse12,
                W::Triangle, D::Straight, 131, "IAABAABO")},
  };
  return plans;
}

const TPackListing* Listing(int entry) {
  for (const TPackListing& l : PackListing)
    if (l.Entry == entry) return &l;
  return nullptr;
}

bool EndsWith(const std::string& s, const std::string& tail) {
  return s.size() >= tail.size() && s.compare(s.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

std::vector<int> ModuleEntries() {
  std::vector<int> entries;
  for (const auto& [entry, plan] : Plans()) entries.push_back(entry);
  return entries;
}

const SongPlan* PackSongPlan(int entry) {
  auto it = Plans().find(entry);
  return it == Plans().end() ? nullptr : &it->second;
}

std::string PackModulePath(int entry) {
  const TPackListing* l = Listing(entry);
  if (!l) return "";
  std::string path = l->FileName;
  std::replace(path.begin(), path.end(), '\\', '/');
  return path;
}

std::vector<uint8_t> PackModuleFile(int entry) {
  const SongPlan* plan = PackSongPlan(entry);
  const TPackListing* l = Listing(entry);
  if (!plan || !l) return {};
  Module m = Compose(*plan, l->Title);
  std::string path = PackModulePath(entry);
  if (EndsWith(path, ".xm")) return WriteXm(m);
  if (EndsWith(path, ".it")) return WriteIt(m);
  if (EndsWith(path, ".zlt")) return WriteZlt(m);
  return {};
}

}  // namespace pack
