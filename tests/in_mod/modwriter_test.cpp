// The module-writer library against the engine's loaders: one song written in every format
// reads back with its notes, instruments, volumes, effects, order list and sample (data and
// loop) where the format can say them.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "plugins/in_mod/engine/loader.h"
#include "tools/modwriter/Song.h"

namespace inmod {
namespace {

namespace mw = modwriter;

// Channels as the format has them; a looped ramp of 8-bit samples, or 16-bit ones.
mw::Song Probe(int channels, bool sixteen_bit) {
  mw::Song s;
  s.title = "probe";
  s.channels = channels;
  s.orders = {0, 0};
  mw::Instrument in;
  in.name = "ramp";
  for (int i = 0; i < 64; ++i) {
    if (sixteen_bit) in.sample.data16.push_back(static_cast<int16_t>(i * 1000 - 32000));
    else in.sample.data.push_back(static_cast<int8_t>(i * 4 - 128));
  }
  in.sample.loop_start = 16;
  in.sample.loop_length = 48;
  s.instruments.push_back(in);
  mw::Pattern p = s.NewPattern(64);
  p.At(0, 0, channels).note = mw::kMiddleC;
  p.At(0, 0, channels).instrument = 1;
  p.At(0, 0, channels).volume = 40;
  p.At(1, 1, channels).note = mw::kMiddleC + 7;
  p.At(1, 1, channels).instrument = 1;
  p.At(1, 1, channels).fx = mw::Fx::PortaDown;
  p.At(1, 1, channels).param = 3;
  s.patterns.push_back(p);
  return s;
}

struct Case {
  const char* name;
  std::vector<uint8_t> (*write)(const mw::Song&);
  Format format;
  int channels;
  bool sixteen_bit;
  bool volume;   // the format keeps a volume of 40 exactly
  bool slide;    // and the portamento down
  int middle_c;  // the model's note that plays a sample at its base rate (IT counts from C-5)
};

TEST(ModWriter, EveryFormatReadsBackAsWritten) {
  const Case kCases[] = {
      {"xm", mw::WriteXm, Format::kXm, 4, false, true, true, 49},
      {"xm 16-bit", mw::WriteXm, Format::kXm, 4, true, true, true, 49},
      {"it", mw::WriteIt, Format::kIt, 4, false, true, true, 61},
      {"it 16-bit", mw::WriteIt, Format::kIt, 4, true, true, true, 61},
      {"mod", mw::WriteMod, Format::kMod, 4, false, true, true, 49},
      {"wow", mw::WriteMod, Format::kWow, 8, false, true, true, 49},
      {"s3m", mw::WriteS3m, Format::kS3m, 4, false, true, true, 49},
      {"stm", mw::WriteStm, Format::kStm, 4, false, true, true, 49},
      {"mtm", mw::WriteMtm, Format::kMtm, 4, false, true, true, 49},
      {"mtm 16-bit", mw::WriteMtm, Format::kMtm, 4, true, true, true, 49},
      {"669", mw::Write669, Format::k669, 8, false, false, true, 49},
      {"imf", mw::WriteImf, Format::kImf, 4, false, true, true, 49},
      {"imf 16-bit", mw::WriteImf, Format::kImf, 4, true, true, true, 49},
      {"okt", mw::WriteOkt, Format::kOkt, 4, false, true, true, 49},
      {"dmf", mw::WriteDmf, Format::kDmf, 4, false, true, false, 49},
      {"dmf 16-bit", mw::WriteDmf, Format::kDmf, 4, true, true, false, 49},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    const mw::Song song = Probe(c.channels, c.sixteen_bit);
    const std::vector<uint8_t> bytes = c.write(song);
    Song s;
    std::string why;
    ASSERT_TRUE(LoadModule(bytes.data(), bytes.size(), &s, &why)) << why;
    EXPECT_EQ(s.file_format == Format::kNone ? s.format : s.file_format, c.format);
    ASSERT_GE(s.orders.size(), 2u);  // and an end marker where the format keeps one
    EXPECT_EQ(s.orders[0], 0);
    EXPECT_EQ(s.orders[1], 0);
    for (size_t i = 2; i < s.orders.size(); ++i) EXPECT_GE(s.orders[i], 0xFFFE);
    ASSERT_FALSE(s.patterns.empty());
    const Pattern& p = s.patterns[0];
    EXPECT_EQ(p.At(0, 0).note, c.middle_c);
    EXPECT_EQ(p.At(0, 0).instr, 1);
    EXPECT_EQ(p.At(1, 1).note, c.middle_c + 7);
    EXPECT_EQ(p.At(1, 1).instr, 1);
    if (c.volume) {
      const Cell& v = p.At(0, 0);
      EXPECT_TRUE((v.volcmd == kVcVolume && v.volval == 40) || (v.fx == kFxVolume && v.param == 40))
          << int(v.volcmd) << " " << int(v.volval) << " " << int(v.fx) << " " << int(v.param);
    }
    if (c.slide) {
      EXPECT_EQ(p.At(1, 1).fx, kFxPortaDown);
      EXPECT_EQ(p.At(1, 1).param, 3);
    }
    ASSERT_GE(s.samples.size(), 1u);  // MOD and STM keep every sample slot
    const Sample& x = s.samples[0];
    ASSERT_EQ(x.Length(), 64u);
    for (int i = 0; i < 64; ++i) {
      const int want = c.sixteen_bit ? song.instruments[0].sample.data16[i]
                                     : song.instruments[0].sample.data[i] * 256;
      ASSERT_EQ(x.data[i], want) << "frame " << i;
    }
    EXPECT_TRUE(x.loop);
    EXPECT_EQ(x.loop_start, 16u);
    EXPECT_EQ(x.loop_end, 64u);
  }
}

}  // namespace
}  // namespace inmod
