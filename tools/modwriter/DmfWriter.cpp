// The .dmf writer: X-Tracker's version 8 layout (header, then chunks SEQU, PATT, SMPI, SMPD and
// ENDE). Patterns are tracks of events, each event saying how many rows to wait until the
// next; a global track carries the tempo.
#include <algorithm>
#include <cmath>

#include "tools/modwriter/Bytes.h"

namespace modwriter {

namespace {

bool HasEvent(const Cell& c) {
  return c.note != kNoNote || c.instrument || c.volume >= 0 || c.command >= 0;
}

// Rows to wait after `row` until the next event row of the column (at most 255), given which
// rows hold events.
int Wait(const std::vector<bool>& event, int row) {
  int next = row + 1;
  while (next < static_cast<int>(event.size()) && !event[next] && next - row <= 255) ++next;
  return next - row - 1;
}

// One pattern's event stream: the global track first on each row, then the tracks in turn.
std::vector<uint8_t> Events(const Song& s, const Pattern& p) {
  std::vector<uint8_t> d;
  const int rows = p.rows;
  // The global track: the tempo on row 0, the speed on row 1 when it is not 6.
  std::vector<bool> global(rows, false);
  global[0] = true;
  if (rows > 1 && s.speed != 6) global[1] = true;
  std::vector<std::vector<bool>> event(s.channels, std::vector<bool>(rows, false));
  for (int ch = 0; ch < s.channels; ++ch) {
    event[ch][0] = true;
    for (int row = 0; row < rows; ++row)
      event[ch][row] = event[ch][row] || HasEvent(p.cells[row * s.channels + ch]);
  }
  std::vector<int> wait(s.channels + 1, 0);
  for (int row = 0; row < rows; ++row) {
    if (wait[s.channels] > 0) {
      --wait[s.channels];
    } else {
      const int w = Wait(global, row);
      const int command = row == 0 ? 2 : row == 1 && s.speed != 6 ? 1 : 0;
      d.push_back(static_cast<uint8_t>((w ? 0x80 : 0) | command));
      if (w) d.push_back(static_cast<uint8_t>(w));
      if (command) d.push_back(static_cast<uint8_t>(command == 2 ? s.tempo : s.speed));
      wait[s.channels] = w;
    }
    for (int ch = 0; ch < s.channels; ++ch) {
      if (wait[ch] > 0) {
        --wait[ch];
        continue;
      }
      const Cell& c = p.cells[row * s.channels + ch];
      const int w = Wait(event[ch], row);
      const bool note = c.note != kNoNote;
      d.push_back(static_cast<uint8_t>((w ? 0x80 : 0) | (c.instrument ? 0x40 : 0) |
                                       (note ? 0x20 : 0) | (c.volume >= 0 ? 0x10 : 0) |
                                       (c.command >= 0 ? 0x04 : 0)));
      if (w) d.push_back(static_cast<uint8_t>(w));
      if (c.instrument) d.push_back(static_cast<uint8_t>(c.instrument));
      // Note 37 is middle C; 255 stops the note.
      if (note) d.push_back(static_cast<uint8_t>(c.note < 0 ? 255 : Clamp(c.note - 11, 1, 108)));
      if (c.volume >= 0) d.push_back(static_cast<uint8_t>(Clamp(c.volume * 4, 0, 255)));
      if (c.command >= 0) {  // a note effect, as the tracker numbers them
        d.push_back(static_cast<uint8_t>(c.command));
        d.push_back(static_cast<uint8_t>(c.param));
      }
      wait[ch] = w;
    }
  }
  return d;
}

}  // namespace

std::vector<uint8_t> WriteDmf(const Song& s) {
  Bytes b;
  b.Text("DDMF", 4);
  b.U8(8);  // file version
  b.Text("XTRACKER", 8);
  b.Text(FitTitle(s.title, 30), 30);
  b.Text("", 20);  // composer
  b.U8(1);
  b.U8(1);
  b.U8(95);  // date
  const size_t sequ_at = b.OpenChunk("SEQU");
  b.U16(0);  // the song loops over all its orders
  b.U16(static_cast<int>(s.orders.size()) - 1);
  for (int o : s.orders) b.U16(o);
  b.CloseChunk(sequ_at, false);
  const size_t patt_at = b.OpenChunk("PATT");
  b.U16(static_cast<int>(s.patterns.size()));
  b.U8(s.channels);
  for (const Pattern& p : s.patterns) {
    const std::vector<uint8_t> events = Events(s, p);
    b.U8(s.channels);
    b.U8(0x40);  // four rows to a beat
    b.U16(p.rows);
    b.U32(static_cast<uint32_t>(events.size()));
    b.Append(events);
  }
  b.CloseChunk(patt_at, false);
  const size_t smpi_at = b.OpenChunk("SMPI");
  b.U8(static_cast<int>(s.instruments.size()));
  for (const Instrument& in : s.instruments) {
    const Sample& smp = in.sample;
    const uint32_t unit = smp.data16.empty() ? 1 : 2;
    const std::string name = in.name.substr(0, 30);
    b.U8(static_cast<int>(name.size()));
    b.Text(name, name.size());
    b.U32(static_cast<uint32_t>(smp.Frames()) * unit);
    b.U32(smp.loop_length ? smp.loop_start * unit : 0);
    b.U32(smp.loop_length ? (smp.loop_start + smp.loop_length) * unit : 0);
    b.U16(Clamp(static_cast<int>(std::lround(smp.base_rate)), 0, 0xFFFF));
    b.U8(Clamp(smp.volume * 4, 0, 255));
    b.U8((smp.loop_length ? 1 : 0) | (unit == 2 ? 2 : 0));
    b.Zeros(14);  // library name, filler, checksum
  }
  b.CloseChunk(smpi_at, false);
  const size_t smpd_at = b.OpenChunk("SMPD");
  for (const Instrument& in : s.instruments) {
    const Sample& smp = in.sample;
    b.U32(static_cast<uint32_t>(smp.data16.empty() ? smp.data.size() : smp.data16.size() * 2));
    for (int16_t v : smp.data16) b.U16(static_cast<uint16_t>(v));
    if (smp.data16.empty())
      for (int8_t v : smp.data) b.U8(static_cast<uint8_t>(v));
  }
  b.CloseChunk(smpd_at, false);
  const size_t ende_at = b.OpenChunk("ENDE");
  b.CloseChunk(ende_at, false);
  return b.Take();
}

}  // namespace modwriter
