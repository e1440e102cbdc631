#include "in_ayx/ayx_file.h"

#include "in_ayx/lh5_pack.h"

namespace ayx {

bool ParseHeader(const uint8_t* b, AyxHeader& h) {
  if (b[0] == 'a' && b[1] == 'y') h.ym = false;
  else if (b[0] == 'y' && b[1] == 'm') h.ym = true;
  else return false;
  h.stereo = b[2] & 7;
  h.loop = static_cast<uint16_t>(b[3] | b[4] << 8);
  h.clock = static_cast<uint32_t>(b[5]) | static_cast<uint32_t>(b[6]) << 8 |
            static_cast<uint32_t>(b[7]) << 16 | static_cast<uint32_t>(b[8]) << 24;
  h.player_freq = b[9];
  h.year = static_cast<uint16_t>(b[10] | b[11] << 8);
  h.unpacked = static_cast<uint32_t>(b[12]) | static_cast<uint32_t>(b[13]) << 8 |
               static_cast<uint32_t>(b[14]) << 16 | static_cast<uint32_t>(b[15]) << 24;
  return true;
}

void SerializeHeader(const AyxHeader& h, uint8_t* b) {
  b[0] = h.ym ? 'y' : 'a';
  b[1] = h.ym ? 'm' : 'y';
  b[2] = h.stereo & 7;
  b[3] = static_cast<uint8_t>(h.loop);
  b[4] = static_cast<uint8_t>(h.loop >> 8);
  for (int i = 0; i < 4; ++i) b[5 + i] = static_cast<uint8_t>(h.clock >> (8 * i));
  b[9] = h.player_freq;
  b[10] = static_cast<uint8_t>(h.year);
  b[11] = static_cast<uint8_t>(h.year >> 8);
  for (int i = 0; i < 4; ++i) b[12 + i] = static_cast<uint8_t>(h.unpacked >> (8 * i));
}

ReadStatus ReadHead(Lh5Source& src, AyxHeader& h, AyxTexts& t, uint32_t& stream_offset) {
  uint8_t head[kHeaderSize];
  if (src.Read(head, kHeaderSize) != kHeaderSize) {
    // A file shorter than a header can still carry a wrong magic.
    return ReadStatus::kNotAyx;
  }
  if (!ParseHeader(head, h)) return ReadStatus::kNotAyx;
  std::string* texts[5] = {&t.title, &t.author, &t.program, &t.tracker, &t.comment};
  uint32_t offset = kHeaderSize;
  for (std::string* s : texts) {
    s->clear();
    for (;;) {
      uint8_t c;
      if (src.Read(&c, 1) != 1) return ReadStatus::kTruncated;
      ++offset;
      if (c == 0) break;
      if (s->size() < kMaxText) s->push_back(static_cast<char>(c));
    }
  }
  stream_offset = offset;
  return ReadStatus::kOk;
}

std::vector<uint8_t> BuildFile(const AyxHeader& h, const AyxTexts& t,
                               const std::vector<uint8_t>& packed) {
  std::vector<uint8_t> out(kHeaderSize);
  SerializeHeader(h, out.data());
  for (const std::string* s : {&t.title, &t.author, &t.program, &t.tracker, &t.comment}) {
    std::string v = s->substr(0, kMaxText);
    for (char c : v)
      if (c) out.push_back(static_cast<uint8_t>(c));
    out.push_back(0);
  }
  out.insert(out.end(), packed.begin(), packed.end());
  return out;
}

std::vector<uint8_t> DumpFromFrames(const std::vector<Frame>& frames) {
  const size_t n = frames.size();
  std::vector<uint8_t> dump(n * 14);
  for (size_t f = 0; f < n; ++f)
    for (size_t r = 0; r < 14; ++r) dump[r * n + f] = frames[f][r];
  return dump;
}

std::vector<uint8_t> MakeFile(AyxHeader h, const AyxTexts& t, const std::vector<Frame>& frames) {
  std::vector<uint8_t> dump = DumpFromFrames(frames);
  h.unpacked = static_cast<uint32_t>(dump.size());
  return BuildFile(h, t, Lh5Pack(dump));
}

std::string FolderOf(const std::string& path) {
  size_t p = path.rfind('\\');
  return p == std::string::npos ? std::string() : path.substr(0, p + 1);
}

std::string BareName(const std::string& path) {
  size_t p = path.rfind('\\');
  std::string name = p == std::string::npos ? path : path.substr(p + 1);
  size_t dot = name.rfind('.');
  return dot == std::string::npos ? name : name.substr(0, dot);
}

std::string FormatTitle(const std::string& format, const AyxTexts& t, uint16_t year,
                        const std::string& path) {
  std::string out;
  bool fallback = true;
  auto field = [&](const std::string& v, const char* missing) {
    if (v.empty()) {
      out += missing;
    } else {
      out += v;
      fallback = false;
    }
  };
  for (size_t i = 0; i < format.size(); ++i) {
    char c = format[i];
    if (c != '%' || i + 1 >= format.size()) {
      out.push_back(c);
      continue;
    }
    char k = format[++i];
    switch (k) {
      case '1': field(t.author, "Unknown Artist"); break;
      case '2': field(t.title, "Untitled Song"); break;
      case '3': field(t.program, "Unknown Programm"); break;
      case '4': field(year ? std::to_string(year) : std::string(), "Unknown Year"); break;
      case '5': field(t.comment, "No Comments"); break;
      case '6': field(t.tracker, "Unknown Tracker"); break;
      case '7': out += BareName(path); fallback = false; break;
      case '8': out += FolderOf(path); fallback = false; break;
      case '9': out += "AYX"; fallback = false; break;
      default: out.push_back('%'); break;
    }
  }
  if (fallback) out = BareName(path);
  if (out.size() > kMaxText) out.resize(kMaxText);
  return out;
}

}  // namespace ayx

#include "in_ayx/settings.h"

namespace ayx {

const char* ModeName(int p) {
  static const char* const kNames[kModeCount] = {
      "AY / mono",       "AY / ABC stereo", "AY / ACB stereo", "AY / BAC stereo",
      "AY / BCA stereo", "AY / CAB stereo", "AY / CBA stereo", "YM / mono",
      "YM / ABC stereo", "YM / ACB stereo", "YM / BAC stereo", "YM / BCA stereo",
      "YM / CAB stereo", "YM / CBA stereo"};
  return p >= 0 && p < kModeCount ? kNames[p] : "";
}

int ModePosition(bool ym, uint8_t stereo) {
  int layout = stereo & 7;
  if (layout == 7) layout = 0;
  return (ym ? 7 : 0) + layout;
}

AyxHeader HeaderFromFields(int p, const std::string& loop, const std::string& clock,
                           const std::string& player_freq, const std::string& year,
                           uint32_t unpacked) {
  AyxHeader h;
  if (p < 0) p = kModeCount;
  h.ym = p >= 7;
  h.stereo = static_cast<uint8_t>((p < 7 ? p : p - 7) & 7);
  int32_t v = ParseSettingInt(loop.substr(0, 7));
  h.loop = static_cast<uint16_t>(v >= 0 && v <= 65535 ? v : 0);
  v = ParseSettingInt(clock);
  h.clock = v >= 1000000 && v <= 2000000 ? static_cast<uint32_t>(v) : 1773400u;
  v = ParseSettingInt(player_freq);
  h.player_freq = static_cast<uint8_t>(v >= 1 && v <= 100 ? v : 50);
  v = ParseSettingInt(year);
  h.year = static_cast<uint16_t>(v >= 1900 && v <= 2100 ? v : 0);
  h.unpacked = unpacked;
  return h;
}

}  // namespace ayx
