// The plug-in's fifteen settings, kept in the section "Kestro plugin" of a profile file named
// after the host executable, and the rules by which the preferences dialog stores them.
#pragma once

#include <cstdint>
#include <string>

namespace ayx {

struct Settings {
  int32_t freq = 44100;   // output rate, Hz
  int32_t bps = 16;       // sample width
  int32_t stereo = 254;   // layout code replacing the file's; 254 keeps the file's
  int32_t chip = 254;     // 0 AY, 255 YM, 254 the file's chip
  int32_t pfreq = -1;     // player frequency replacing the file's; -1 keeps it
  int32_t cfreq = -1;     // chip clock replacing the file's; -1 keeps it
  int32_t thread = 2;     // playback thread priority 0..4
  int32_t surrnd = 0;     // 1: surround
  std::string title = "%1 - %2";
  int32_t repeat = 0;     // non-zero: loop while the host's Repeat is checked
  int32_t fader = 0;      // fade-out seconds at the end of a song
  int32_t amp_a = 100, amp_b = 100, amp_c = 100, amp_m = 70;  // percent
};

// Where the values are kept: a profile section. Get returns at most 255 characters.
class SettingsStore {
 public:
  virtual ~SettingsStore() = default;
  virtual std::string Get(const char* key, const std::string& fallback) = 0;
  virtual void Set(const char* key, const std::string& value) = 0;
};

constexpr const char* kSettingsSection = "Kestro plugin";

// Reads every key in the order of the file, the default standing in for a missing key.
void ReadSettings(SettingsStore& store, Settings& s);
// Writes all fifteen keys, integers as decimal text.
void WriteSettings(SettingsStore& store, const Settings& s);

// Integer text of the settings file: leading blanks, an optional sign, decimal digits or "$"
// and hexadecimal digits; stops at the first character that does not fit and keeps what was
// read. `whole` (when given) tells whether the text was one number and nothing else.
int32_t ParseSettingInt(const std::string& text, bool* whole = nullptr);

// The settings file beside the host executable: its path with the last three characters
// replaced by "INI".
std::string SettingsPathForHost(const std::string& exe_path);

// Thread priority for the "thread" setting: -1, 0, 1, 2, 15 for 0..4, else 1.
int ThreadPriorityFor(int32_t setting);

}  // namespace ayx
