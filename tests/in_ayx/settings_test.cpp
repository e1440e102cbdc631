// The settings file's integer rule, key order and defaults, and the INI path rule.
#include <gtest/gtest.h>

#include <map>

#include "in_ayx/settings.h"

namespace {

struct FakeStore : ayx::SettingsStore {
  std::map<std::string, std::string> values;
  std::vector<std::string> order;
  std::string Get(const char* key, const std::string& fallback) override {
    order.push_back(key);
    auto it = values.find(key);
    return it == values.end() ? fallback : it->second.substr(0, 255);
  }
  void Set(const char* key, const std::string& value) override {
    order.push_back(key);
    values[key] = value;
  }
};

const std::vector<std::string> kOrder = {"freq", "bps", "stereo", "chip", "pfreq", "cfreq", "thread", "surrnd",
                                         "title", "repeat", "fader", "amp_a", "amp_b", "amp_c", "amp_m"};

TEST(SettingInt, ParsingRule) {
  struct Case { const char* text; int32_t value; bool whole; } cases[] = {
      {"44100", 44100, true}, {"  -1", -1, true}, {"+7", 7, true}, {"$FF", 255, true},
      {"$1g", 1, false},      {"12abc", 12, false}, {"", 0, false}, {"abc", 0, false},
      {"def", 0, false},      {"  ", 0, false},    {"-$10", -16, true}, {"96000", 96000, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    bool whole = !c.whole;
    EXPECT_EQ(ayx::ParseSettingInt(c.text, &whole), c.value);
    EXPECT_EQ(whole, c.whole);
  }
}

TEST(Settings, DefaultsAndOrder) {
  FakeStore store;
  ayx::Settings s;
  s.freq = 1;
  ayx::ReadSettings(store, s);
  EXPECT_EQ(store.order, kOrder);
  ayx::Settings d;
  EXPECT_EQ(s.freq, 44100);
  EXPECT_EQ(s.stereo, 254);
  EXPECT_EQ(s.pfreq, -1);
  EXPECT_EQ(s.thread, 2);
  EXPECT_EQ(s.title, "%1 - %2");
  EXPECT_EQ(s.amp_m, 70);
  store.order.clear();
  ayx::WriteSettings(store, d);
  EXPECT_EQ(store.order, kOrder);
  EXPECT_EQ(store.values["cfreq"], "-1");
  EXPECT_EQ(store.values["title"], "%1 - %2");
}

TEST(Settings, MalformedValuesKeepTheirLeadingDigits) {
  FakeStore store;
  store.values = {{"freq", "22050Hz"}, {"amp_a", "12"}, {"fader", "x"}, {"title", "%9"}};
  ayx::Settings s;
  ayx::ReadSettings(store, s);
  EXPECT_EQ(s.freq, 22050);
  EXPECT_EQ(s.amp_a, 12);
  EXPECT_EQ(s.fader, 0);
  EXPECT_EQ(s.title, "%9");
}

TEST(Settings, PathBesideTheHostAndPriorities) {
  EXPECT_EQ(ayx::SettingsPathForHost("D:\\X\\HOST.EXE"), "D:\\X\\HOST.INI");
  EXPECT_EQ(ayx::SettingsPathForHost("C:\\Pack\\packplayer.exe"), "C:\\Pack\\packplayer.INI");
  const int expected[] = {1, -1, 0, 1, 2, 15, 1};
  for (int i = -1; i <= 5; ++i) EXPECT_EQ(ayx::ThreadPriorityFor(i), expected[i + 1]) << i;
}

}  // namespace
