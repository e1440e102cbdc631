// The .mtm writer: MultiTracker 1.0's layout (header, channel pans, 37-byte sample headers,
// the order list, 64-row tracks of three-byte cells shared by the patterns, each pattern a
// list of 32 track numbers, unsigned sample data).
#include <algorithm>
#include <map>

#include "tools/modwriter/Bytes.h"

namespace modwriter {

namespace {

using Track = std::vector<uint8_t>;  // 64 rows of three bytes

Track MakeTrack(const Song& s, const Pattern& p, int ch) {
  Track t(64 * 3, 0);
  for (int row = 0; row < std::min(64, p.rows); ++row) {
    const Cell& c = p.cells[row * s.channels + ch];
    int command = NumberedEffect(c), param = c.param;
    if (command < 0 && c.volume >= 0) {
      command = 0xC;  // set volume
      param = Clamp(c.volume, 0, 64);
    }
    // Note 1 is two octaves below middle C's.
    const int note = c.note >= 0 ? Clamp(c.note - 24, 1, 63) : 0;
    t[row * 3] = static_cast<uint8_t>(note << 2 | (c.instrument >> 4 & 3));
    t[row * 3 + 1] = static_cast<uint8_t>((c.instrument & 15) << 4 | (std::max(command, 0) & 15));
    t[row * 3 + 2] = static_cast<uint8_t>(command >= 0 ? param : 0);
  }
  return t;
}

}  // namespace

std::vector<uint8_t> WriteMtm(const Song& s) {
  // Tracks: every pattern's channels, an empty one as track 0 and the same track stored once.
  std::vector<Track> tracks;
  std::map<Track, int> number;
  std::vector<int> table;
  for (const Pattern& p : s.patterns) {
    for (int ch = 0; ch < 32; ++ch) {
      Track t = ch < s.channels ? MakeTrack(s, p, ch) : Track(64 * 3, 0);
      if (std::all_of(t.begin(), t.end(), [](uint8_t x) { return x == 0; })) {
        table.push_back(0);
        continue;
      }
      auto [it, added] = number.emplace(t, static_cast<int>(tracks.size()) + 1);
      if (added) tracks.push_back(t);
      table.push_back(it->second);
    }
  }
  const int smps = static_cast<int>(s.instruments.size());
  Bytes b;
  b.Text("MTM", 3);
  b.U8(0x10);
  b.Text(FitTitle(s.title, 20), 20);
  b.U16(static_cast<int>(tracks.size()));
  b.U8(static_cast<int>(s.patterns.size()) - 1);
  b.U8(static_cast<int>(s.orders.size()) - 1);
  b.U16(0);  // no comment
  b.U8(smps);
  b.U8(0);
  b.U8(64);  // rows per track
  b.U8(s.channels);
  for (int c = 0; c < 32; ++c) {
    const int pan =
        c < static_cast<int>(s.channel_pan.size()) ? s.channel_pan[c] : (c % 2 ? 48 : 16);
    b.U8(Clamp(pan * 15 / 64, 0, 15));
  }
  for (const Instrument& in : s.instruments) {
    const Sample& smp = in.sample;
    const uint32_t unit = smp.data16.empty() ? 1 : 2;
    b.Text(in.name, 22);
    b.U32(static_cast<uint32_t>(smp.Frames()) * unit);
    b.U32(smp.loop_length ? smp.loop_start * unit : 0);
    b.U32(smp.loop_length ? (smp.loop_start + smp.loop_length) * unit : 0);
    b.U8(Clamp(smp.finetune / 16, -8, 7));  // signed eighths of a semitone
    b.U8(Clamp(smp.volume, 0, 64));
    b.U8(unit == 2 ? 1 : 0);
  }
  for (int i = 0; i < 128; ++i) b.U8(i < static_cast<int>(s.orders.size()) ? s.orders[i] : 0);
  for (const Track& t : tracks) b.Append(t);
  for (int n : table) b.U16(n);
  for (const Instrument& in : s.instruments) {  // unsigned data
    for (int16_t v : in.sample.data16) b.U16(static_cast<uint16_t>(v) ^ 0x8000);
    if (in.sample.data16.empty())
      for (int8_t v : in.sample.data) b.U8(static_cast<uint8_t>(v) ^ 0x80);
  }
  return b.Take();
}

}  // namespace modwriter
