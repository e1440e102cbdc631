// Reading and writing AYX files, title formats and the info box's save rules.
#include <gtest/gtest.h>

#include "fixtures.h"
#include "in_ayx/ayx_file.h"
#include "in_ayx/lh5.h"

namespace {

using ayx::AyxHeader;
using ayx::AyxTexts;
using ayx::ReadStatus;

ReadStatus Read(const std::vector<uint8_t>& b, AyxHeader& h, AyxTexts& t, uint32_t& off) {
  ayx::Lh5MemorySource src(b.data(), b.size());
  return ayx::ReadHead(src, h, t, off);
}

TEST(AyxReader, MagicStereoAndTexts) {
  struct Case {
    const char* what;
    std::vector<uint8_t> head;
    ReadStatus status;
    bool ym;
    uint8_t stereo;
  } cases[] = {
      {"ay", {'a', 'y', 0x09}, ReadStatus::kOk, false, 1},
      {"ym", {'y', 'm', 0x0F}, ReadStatus::kOk, true, 7},
      {"capitals AY", {'A', 'Y', 1}, ReadStatus::kNotAyx, false, 0},
      {"capitals YM", {'Y', 'M', 1}, ReadStatus::kNotAyx, false, 0},
      {"mixed", {'a', 'm', 1}, ReadStatus::kNotAyx, false, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<uint8_t> b = c.head;
    b.resize(16, 0);
    b.insert(b.end(), 5, 0);  // five empty texts
    AyxHeader h;
    AyxTexts t;
    uint32_t off = 0;
    ASSERT_EQ(Read(b, h, t, off), c.status);
    if (c.status != ReadStatus::kOk) continue;
    EXPECT_EQ(h.ym, c.ym);
    EXPECT_EQ(h.stereo, c.stereo);
    EXPECT_EQ(off, 21u);  // all five texts empty
  }
}

TEST(AyxReader, LongTitleIsCutButCountedWhole) {
  AyxHeader h;
  h.unpacked = 14 * 3000 + 5;
  AyxTexts t;
  t.title = std::string(300, 'T');
  t.author = "Kell";
  std::vector<uint8_t> b(16);
  ayx::SerializeHeader(h, b.data());
  for (char c : t.title) b.push_back(static_cast<uint8_t>(c));
  b.push_back(0);
  for (char c : std::string("Kell\0From\0Trk\0Note", 18)) b.push_back(static_cast<uint8_t>(c));
  b.push_back(0);
  b.push_back(0xAB);  // the stream's first byte
  AyxHeader r;
  AyxTexts rt;
  uint32_t off = 0;
  ASSERT_EQ(Read(b, r, rt, off), ReadStatus::kOk);
  EXPECT_EQ(rt.title, std::string(255, 'T'));
  EXPECT_EQ(rt.author, "Kell");
  EXPECT_EQ(rt.program, "From");
  EXPECT_EQ(rt.tracker, "Trk");
  EXPECT_EQ(rt.comment, "Note");
  EXPECT_EQ(b[off], 0xAB);
  EXPECT_EQ(r.Frames(), 3000u);  // the 5 spare bytes belong to no frame
}

TEST(AyxReader, FileEndingInsideTheTextsIsRejected) {
  std::vector<uint8_t> b = {'a', 'y'};
  b.resize(16, 0);
  b.push_back('x');
  b.push_back(0);
  b.push_back('y');
  AyxHeader h;
  AyxTexts t;
  uint32_t off = 0;
  EXPECT_EQ(Read(b, h, t, off), ReadStatus::kTruncated);
}

TEST(AyxWriter, RoundTripThroughTheReaderAndDepacker) {
  ayx::test::SongDesc s;
  s.ym = true;
  s.stereo = 3;
  s.loop = 7;
  s.clock = 2000000;
  s.player_freq = 60;
  s.year = 1998;
  s.texts = {"Title", "Author", "Prog", "Tracker", "Line1\r\nLine2"};
  s.frames = 20;
  s.frame = [](uint32_t f) {
    ayx::Frame r{};
    for (int i = 0; i < 14; ++i) r[i] = static_cast<uint8_t>(f * 14 + i);
    return r;
  };
  std::vector<uint8_t> b = ayx::test::SongBytes(s);
  AyxHeader h;
  AyxTexts t;
  uint32_t off = 0;
  ASSERT_EQ(Read(b, h, t, off), ReadStatus::kOk);
  EXPECT_TRUE(h.ym);
  EXPECT_EQ(h.stereo, 3);
  EXPECT_EQ(h.loop, 7);
  EXPECT_EQ(h.clock, 2000000u);
  EXPECT_EQ(h.player_freq, 60);
  EXPECT_EQ(h.year, 1998);
  EXPECT_EQ(h.unpacked, 20u * 14);
  EXPECT_EQ(t.comment, "Line1\r\nLine2");
  std::vector<uint8_t> dump(h.unpacked);
  ASSERT_TRUE(ayx::Lh5Unpack(b.data() + off, b.size() - off, h.unpacked, dump.data()));
  // Register r of frame f at r x N + f.
  EXPECT_EQ(dump[0 * 20 + 3], 3 * 14 + 0);
  EXPECT_EQ(dump[13 * 20 + 19], static_cast<uint8_t>(19 * 14 + 13));
}

TEST(TitleFormat, Rules) {
  AyxTexts full{"Song", "Kell", "Demo", "VT2", "Hi"};
  struct Case {
    const char* format;
    AyxTexts texts;
    uint16_t year;
    const char* path;
    const char* expected;
  } cases[] = {
      {"%1 - %2", {}, 0, "C:\\mus\\song.ayx", "song"},
      {"%1 - %2", full, 0, "C:\\mus\\song.ayx", "Kell - Song"},
      {"%2 (%4)", {}, 1998, "C:\\x\\s.ayx", "Untitled Song (1998)"},
      {"%9 %4", {}, 1998, "C:\\x\\s.ayx", "AYX 1998"},
      {"100%% %7", {}, 0, "C:\\mus\\a.b.ayx", "100% a.b"},
      {"%8", {}, 0, "C:\\mus\\a.ayx", "C:\\mus\\"},
      {"%3 %5 %6", {}, 0, "noext", "noext"},
      {"%3 %5 %6", full, 0, "noext", "Demo Hi VT2"},
      {"%x%", full, 0, "a.ayx", "a"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(ayx::FormatTitle(c.format, c.texts, c.year, c.path), c.expected);
  }
  EXPECT_EQ(ayx::FormatTitle(std::string(300, 'x') + "%9", {}, 0, "a").size(), 255u);
}

TEST(InfoBoxRules, FieldsToHeader) {
  struct Case {
    int mode;
    const char *loop, *clock, *pfreq, *year;
    bool ym;
    uint8_t stereo;
    uint16_t out_loop;
    uint32_t out_clock;
    uint8_t out_pfreq;
    uint16_t out_year;
  } cases[] = {
      {6, "70000", "3500000", "0", "1899", false, 6, 0, 1773400, 50, 0},
      {10, "", "", "", "", true, 3, 0, 1773400, 50, 0},
      {13, "65535", "2000000", "100", "2100", true, 6, 65535, 2000000, 100, 2100},
      {0, "12abc", "1000000", "1", "1900", false, 0, 12, 1000000, 1, 1900},
      {14, "0", "1773400", "50", "0", true, 7, 0, 1773400, 50, 0},  // nothing selected
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    AyxHeader h = ayx::HeaderFromFields(c.mode, c.loop, c.clock, c.pfreq, c.year, 4242);
    EXPECT_EQ(h.ym, c.ym);
    EXPECT_EQ(h.stereo, c.stereo);
    EXPECT_EQ(h.loop, c.out_loop);
    EXPECT_EQ(h.clock, c.out_clock);
    EXPECT_EQ(h.player_freq, c.out_pfreq);
    EXPECT_EQ(h.year, c.out_year);
    EXPECT_EQ(h.unpacked, 4242u);
  }
  EXPECT_STREQ(ayx::ModeName(ayx::ModePosition(true, 3)), "YM / BAC stereo");
  EXPECT_STREQ(ayx::ModeName(ayx::ModePosition(false, 7)), "AY / mono");
  EXPECT_STREQ(ayx::ModeName(ayx::ModePosition(true, 7)), "YM / mono");
}

}  // namespace
