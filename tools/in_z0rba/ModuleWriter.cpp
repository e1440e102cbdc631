#include "tools/in_z0rba/ModuleWriter.h"

#include <cstdio>

namespace z0rba {

TCell& TSong::At(int pattern, int row, int channel) {
  std::vector<TCell>& p = patterns[pattern];
  if (p.empty()) p.assign(static_cast<size_t>(kRows) * kVoices, TCell());
  return p[static_cast<size_t>(row) * kVoices + channel];
}

std::vector<uint8_t> PackPattern(const std::vector<TCell>& cells, int channels) {
  const TCell empty;
  bool any = false;
  for (const TCell& c : cells) any = any || c != empty;
  if (!any) return {0};
  std::vector<uint8_t> out{1};
  for (int ch = 0; ch < channels; ++ch) {
    auto cell = [&](int row) { return ch < kVoices ? cells[static_cast<size_t>(row) * kVoices + ch] : empty; };
    TCell running;
    int row = 0;
    while (row < kRows) {
      TCell c = cell(row);
      if (c == empty && running != empty) {
        out.push_back(0x80);
        running = empty;
        ++row;
        continue;
      }
      int run = 1;
      while (row + run < kRows && cell(row + run) == c) ++run;
      const uint8_t now[6] = {c.note, c.volume, c.cmd1, c.par1, c.cmd2, c.par2};
      const uint8_t was[6] = {running.note, running.volume, running.cmd1,
                              running.par1, running.cmd2,   running.par2};
      uint8_t control = run > 1 ? 0x40 : 0x00;
      for (int b = 0; b < 6; ++b)
        if (now[b] != was[b]) control |= uint8_t(1 << b);
      out.push_back(control);
      for (int b = 0; b < 6; ++b)
        if (control & (1 << b)) out.push_back(now[b]);
      if (run > 1) out.push_back(uint8_t(run));
      running = c;
      row += run;
    }
  }
  return out;
}

namespace {
void PutU16(std::vector<uint8_t>& out, uint32_t v) {
  out.push_back(uint8_t(v));
  out.push_back(uint8_t(v >> 8));
}
void PutText(std::vector<uint8_t>& out, const std::string& s) {
  uint32_t n = static_cast<uint32_t>(s.size());
  for (int b = 0; b < 4; ++b) out.push_back(uint8_t(n >> (8 * b)));
  out.insert(out.end(), s.begin(), s.end());
}
}  // namespace

std::vector<uint8_t> WriteModule(const TSong& song) {
  std::vector<uint8_t> out;
  const uint8_t* sig = song.version == 1 ? kSignatureV1 : kSignatureV2;
  out.insert(out.end(), sig, sig + 8);
  uint8_t block[kParamBlockSize];
  song.params.WriteBytes(block);
  out.insert(out.end(), block, block + (song.version == 1 ? kParamPart1Size : kParamBlockSize));
  out.insert(out.end(), song.editor, song.editor + 4);
  out.push_back(uint8_t(song.channels));
  for (int c = 0; c < song.channels; ++c) {
    const TChannelSetting s = c < kVoices ? song.settings[c] : TChannelSetting();
    out.push_back(1);
    out.push_back(s.unused);
    out.push_back(s.mute);
    out.push_back(s.enabled);
  }
  for (int c = 0; c < song.channels; ++c) {
    std::string name = c < kVoices ? song.names[c] : std::string();
    if (name.empty()) {
      out.push_back(0);
      continue;
    }
    out.push_back(1);
    name.resize(25, '\0');
    out.insert(out.end(), name.begin(), name.end());
  }
  PutU16(out, static_cast<uint32_t>(song.orders.size()));
  out.insert(out.end(), song.orders.begin(), song.orders.end());
  for (int p = 0; p < kPatterns; ++p) {
    auto raw = song.rawPatterns.find(p);
    if (raw != song.rawPatterns.end()) {
      out.insert(out.end(), raw->second.begin(), raw->second.end());
      continue;
    }
    auto cells = song.patterns.find(p);
    if (cells == song.patterns.end()) {
      out.push_back(0);
      continue;
    }
    std::vector<uint8_t> packed = PackPattern(cells->second, song.channels);
    out.insert(out.end(), packed.begin(), packed.end());
  }
  out.push_back(song.restart);
  PutText(out, song.title);
  PutText(out, song.text2);
  PutText(out, song.text3);
  return out;
}

bool WriteModuleFile(const std::string& path, const TSong& song) {
  std::vector<uint8_t> bytes = WriteModule(song);
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  bool ok = std::fwrite(bytes.data(), 1, bytes.size(), f) == bytes.size();
  return std::fclose(f) == 0 && ok;
}

}  // namespace z0rba
