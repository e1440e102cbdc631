// Writes Z0RBA module files from a plain description of a song: parameter block, channel
// settings, order list, patterns as cells, restart position and texts. Patterns are packed with
// the format's run and field codes; a pattern can also be given as raw packed bytes, so tests
// can reach every code the reader knows. Used by the tests and by the demo pack's generator.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "plugins/in_z0rba/Track.h"

namespace z0rba {

struct TSong {
  int version = 2;  // 1 writes "Z0RBA0OK" and only the first 560 parameter bytes
  TParams params;
  uint8_t editor[4] = {4, 16, 0, 0};
  int channels = kVoices;  // channel count stored in the file
  TChannelSetting settings[kVoices];
  std::string names[kVoices];
  std::vector<uint8_t> orders;
  std::map<int, std::vector<TCell>> patterns;          // pattern -> 64 rows x 16 cells
  std::map<int, std::vector<uint8_t>> rawPatterns;     // pattern -> packed bytes, verbatim
  uint8_t restart = 0;
  std::string title, text2, text3;

  TSong() { params.SetDefaults(); }
  // The cell at (pattern, row, channel); creates the pattern (all empty) on first use.
  TCell& At(int pattern, int row, int channel);
};

// A cell from its six fields (volume 255: none); a note with effects but no volume is
// MakeCell(note, 255, cmd, par).
inline TCell MakeCell(uint8_t note, uint8_t volume = 255, uint8_t cmd1 = 0, uint8_t par1 = 0,
                      uint8_t cmd2 = 0, uint8_t par2 = 0) {
  TCell c;
  c.note = note;
  c.volume = volume;
  c.cmd1 = cmd1;
  c.par1 = par1;
  c.cmd2 = cmd2;
  c.par2 = par2;
  return c;
}

// Packs 64 rows x 16 cells (row-major) of which `channels` channels are stored.
std::vector<uint8_t> PackPattern(const std::vector<TCell>& cells, int channels);
std::vector<uint8_t> WriteModule(const TSong& song);
bool WriteModuleFile(const std::string& path, const TSong& song);

}  // namespace z0rba
