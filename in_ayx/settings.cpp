#include "in_ayx/settings.h"

namespace ayx {

namespace {

struct IntKey {
  const char* key;
  int32_t Settings::*field;
};

// In the order of the settings file; "title" sits between "surrnd" and "repeat".
const IntKey kBefore[] = {{"freq", &Settings::freq},     {"bps", &Settings::bps},
                          {"stereo", &Settings::stereo}, {"chip", &Settings::chip},
                          {"pfreq", &Settings::pfreq},   {"cfreq", &Settings::cfreq},
                          {"thread", &Settings::thread}, {"surrnd", &Settings::surrnd}};
const IntKey kAfter[] = {{"repeat", &Settings::repeat}, {"fader", &Settings::fader},
                         {"amp_a", &Settings::amp_a},   {"amp_b", &Settings::amp_b},
                         {"amp_c", &Settings::amp_c},   {"amp_m", &Settings::amp_m}};

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

int32_t ParseSettingInt(const std::string& text, bool* whole) {
  size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || text[i] == '\t')) ++i;
  bool neg = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) neg = text[i++] == '-';
  bool hex = false;
  if (i < text.size() && text[i] == '$') {
    hex = true;
    ++i;
  }
  uint32_t v = 0;  // wraps like a 32-bit register on absurdly long numbers
  size_t digits = 0;
  for (; i < text.size(); ++i, ++digits) {
    int d = hex ? HexDigit(text[i]) : (text[i] >= '0' && text[i] <= '9' ? text[i] - '0' : -1);
    if (d < 0) break;
    v = v * (hex ? 16u : 10u) + static_cast<uint32_t>(d);
  }
  if (whole) *whole = digits > 0 && i == text.size();
  if (neg) v = 0u - v;
  return static_cast<int32_t>(v);
}

void ReadSettings(SettingsStore& store, Settings& s) {
  const Settings defaults;
  for (const IntKey& k : kBefore)
    s.*k.field = ParseSettingInt(store.Get(k.key, std::to_string(defaults.*k.field)));
  s.title = store.Get("title", defaults.title);
  for (const IntKey& k : kAfter)
    s.*k.field = ParseSettingInt(store.Get(k.key, std::to_string(defaults.*k.field)));
}

void WriteSettings(SettingsStore& store, const Settings& s) {
  for (const IntKey& k : kBefore) store.Set(k.key, std::to_string(s.*k.field));
  store.Set("title", s.title);
  for (const IntKey& k : kAfter) store.Set(k.key, std::to_string(s.*k.field));
}

std::string SettingsPathForHost(const std::string& exe_path) {
  std::string p = exe_path.substr(0, 255);
  if (p.size() < 3) return p + "INI";
  return p.substr(0, p.size() - 3) + "INI";
}

int ThreadPriorityFor(int32_t setting) {
  switch (setting) {
    case 0: return -1;  // below normal
    case 1: return 0;   // normal
    case 2: return 1;   // above normal
    case 3: return 2;   // highest
    case 4: return 15;  // time-critical
    default: return 1;
  }
}

}  // namespace ayx
