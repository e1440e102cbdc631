// ZelmTracker modules: our writer's files read back by the engine's loader, malformed files
// refused, the pack's .zlt entry played through, and the fuzz seeds kept as the writer makes them.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "app/Data.h"
#include "pack/modules/Composer.h"
#include "pack/modules/Module.h"
#include "pack/modules/PackSongs.h"
#include "pack/modules/ZltWriter.h"
#include "plugins/in_mod/engine/loader.h"
#include "plugins/in_mod/engine/player.h"
#include "testsupport.h"

namespace {

namespace zlt = pack::zlt;

zlt::Cell C(uint8_t note, uint8_t ins, uint8_t vol = zlt::kNoVolume, uint8_t fx = 0, uint8_t prm = 0) {
  zlt::Cell c;
  c.note = note;
  c.instrument = ins;
  c.volume = vol;
  c.effect = fx;
  c.param = prm;
  return c;
}

// A small song that uses every field of the format.
zlt::File RichFile() {
  zlt::File f;
  f.title = "Gear Train";
  f.channels = 3;
  f.speed = 5;
  f.tempo = 140;
  f.global_volume = 100;
  f.mix_volume = 60;
  f.separation = 96;
  f.linear = false;
  f.stereo = true;
  f.channel_pan = {0, 32, 64};
  f.channel_volume = {64, 40, 10};
  f.orders = {1, 0, 1};
  f.restart = 1;
  zlt::Pattern a;
  a.rows = 32;
  a.cells.assign(32 * 3, zlt::Cell());
  a.cells[0] = C(61, 1, 40, zlt::kFxVibrato, 0x44);
  a.cells[1] = C(49, 2, zlt::kNoVolume, zlt::kFxVolSlide, 0x0F);
  a.cells[2] = C(zlt::kNoteCut, 0, 0);
  a.cells[3 * 5 + 0] = C(zlt::kNoteOff, 0);
  a.cells[3 * 6 + 1] = C(zlt::kNoteFade, 0, zlt::kNoVolume, zlt::kFxExtended, 0x81);
  a.cells[3 * 31 + 2] = C(0, 0, 64, zlt::kFxBreak, 3);
  zlt::Pattern b;
  b.rows = 48;
  b.cells.assign(48 * 3, zlt::Cell());
  b.cells[3 * 47 + 0] = C(120, 2, zlt::kNoVolume, zlt::kFxChannelVolume, 20);
  b.cells[3 * 10 + 2] = C(1, 1, 7, zlt::kFxTempo, 150);
  f.patterns = {a, b};

  zlt::Instrument i1;
  i1.name = "music box";
  i1.fadeout = 512;
  for (int n = 0; n < 120; ++n) i1.keymap[n] = n < 60 ? 1 : 2;
  i1.volume.enabled = true;
  i1.volume.sustain = true;
  i1.volume.sus_start = i1.volume.sus_end = 1;
  i1.volume.loop = true;
  i1.volume.loop_start = 0;
  i1.volume.loop_end = 2;
  i1.volume.points = {{0, 64}, {10, 40}, {30, 0}};
  i1.pan.enabled = true;
  i1.pan.points = {{0, 0}, {20, 64}};
  zlt::Instrument i2;
  i2.name = "tick";
  i2.keymap[60] = 2;
  f.instruments = {i1, i2};

  zlt::Sample s1;
  s1.name = "bell";
  s1.volume = 50;
  s1.pan = 16;
  s1.c5speed = 22050;
  s1.loop = true;
  s1.loop_start = 4;
  s1.loop_end = 16;
  for (int k = 0; k < 16; ++k) s1.data.push_back(static_cast<int16_t>((k * 37 % 256 - 128) * 256));
  zlt::Sample s2;
  s2.name = "click";
  s2.bits16 = true;
  s2.loop = true;
  s2.ping_pong = true;
  s2.loop_start = 2;
  s2.loop_end = 9;
  s2.c5speed = 44100;
  for (int k = 0; k < 10; ++k) s2.data.push_back(static_cast<int16_t>(k * 6001 - 30000));
  f.samples = {s1, s2};
  return f;
}

// The smallest useful file: one channel, one pattern, one note, one short sample.
zlt::File TinyFile() {
  zlt::File f;
  f.title = "tiny";
  f.channels = 1;
  f.orders = {0};
  zlt::Pattern p;
  p.rows = 4;
  p.cells.assign(4, zlt::Cell());
  p.cells[0] = C(61, 1, 64, zlt::kFxArpeggio, 0x37);
  p.cells[2] = C(zlt::kNoteOff, 0);
  f.patterns = {p};
  zlt::Instrument in;
  in.name = "square";
  for (uint8_t& k : in.keymap) k = 1;
  f.instruments = {in};
  zlt::Sample s;
  s.loop = true;
  s.loop_end = 8;
  for (int k = 0; k < 8; ++k) s.data.push_back(k < 4 ? 0x4000 : -0x4000);
  f.samples = {s};
  return f;
}

inmod::Song Load(const std::vector<uint8_t>& bytes, bool* ok) {
  inmod::Song song;
  *ok = inmod::LoadZlt(bytes.data(), bytes.size(), &song);
  return song;
}

TEST(Zlt, RoundTripKeepsEveryField) {
  const zlt::File f = RichFile();
  bool ok = false;
  inmod::Song s = Load(zlt::Write(f), &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(s.format, inmod::Format::kIt);  // replayed with the Impulse Tracker rules
  EXPECT_EQ(s.file_format, inmod::Format::kZlt);
  EXPECT_EQ(s.title, "Gear Train");
  EXPECT_EQ(s.channels, 3);
  EXPECT_EQ(s.initial_speed, 5);
  EXPECT_EQ(s.initial_tempo, 140);
  EXPECT_EQ(s.global_volume, 100);
  EXPECT_EQ(s.mix_volume, 60);
  EXPECT_EQ(s.pan_separation, 96);
  EXPECT_FALSE(s.linear_slides);
  EXPECT_TRUE(s.stereo);
  EXPECT_TRUE(s.use_instruments);
  EXPECT_EQ(s.chan_pan[0], 0);
  EXPECT_EQ(s.chan_pan[1], 128);
  EXPECT_EQ(s.chan_pan[2], 256);
  EXPECT_EQ(s.chan_vol[1], 40);
  EXPECT_EQ(s.chan_vol[2], 10);
  EXPECT_EQ(s.orders, (std::vector<uint16_t>{1, 0, 1}));
  EXPECT_EQ(s.restart, 1);

  ASSERT_EQ(s.patterns.size(), 2u);
  for (size_t p = 0; p < 2; ++p) {
    const zlt::Pattern& want = f.patterns[p];
    const inmod::Pattern& got = s.patterns[p];
    ASSERT_EQ(got.rows, want.rows);
    ASSERT_EQ(got.channels, 3);
    for (int r = 0; r < want.rows; ++r)
      for (int c = 0; c < 3; ++c) {
        SCOPED_TRACE(testing::Message() << "pattern " << p << " row " << r << " channel " << c);
        const zlt::Cell& w = want.cells[r * 3 + c];
        const inmod::Cell& g = got.At(r, c);
        EXPECT_EQ(g.note, w.note);
        EXPECT_EQ(g.instr, w.instrument);
        EXPECT_EQ(g.volcmd, w.volume == zlt::kNoVolume ? inmod::kVcNone : inmod::kVcVolume);
        if (w.volume != zlt::kNoVolume) {
          EXPECT_EQ(g.volval, w.volume);
        }
        EXPECT_EQ(g.param, w.param);
      }
  }
  EXPECT_EQ(s.patterns[0].At(0, 0).fx, inmod::kFxVibrato);
  EXPECT_EQ(s.patterns[0].At(0, 1).fx, inmod::kFxVolSlide);
  EXPECT_EQ(s.patterns[0].At(6, 1).fx, inmod::kFxS3mExtended);
  EXPECT_EQ(s.patterns[0].At(31, 2).fx, inmod::kFxBreak);
  EXPECT_EQ(s.patterns[1].At(47, 0).fx, inmod::kFxChanVol);
  EXPECT_EQ(s.patterns[1].At(10, 2).fx, inmod::kFxTempo);
  EXPECT_EQ(s.patterns[1].At(0, 0).fx, inmod::kFxNone);

  ASSERT_EQ(s.instruments.size(), 2u);
  const inmod::Instrument& i1 = s.instruments[0];
  EXPECT_EQ(i1.name, "music box");
  EXPECT_EQ(i1.fadeout, 512 * 32);
  EXPECT_EQ(i1.note_sample[59], 1);
  EXPECT_EQ(i1.note_sample[60], 2);
  EXPECT_EQ(i1.note_map[60], 60);
  ASSERT_EQ(i1.vol_env.points.size(), 3u);
  EXPECT_EQ(i1.vol_env.points[1].tick, 10);
  EXPECT_EQ(i1.vol_env.points[1].value, 40);
  EXPECT_TRUE(i1.vol_env.enabled);
  EXPECT_TRUE(i1.vol_env.sustain);
  EXPECT_EQ(i1.vol_env.sus_start, 1);
  EXPECT_EQ(i1.vol_env.sus_end, 1);
  EXPECT_TRUE(i1.vol_env.loop);
  EXPECT_EQ(i1.vol_env.loop_start, 0);
  EXPECT_EQ(i1.vol_env.loop_end, 2);
  ASSERT_EQ(i1.pan_env.points.size(), 2u);
  EXPECT_TRUE(i1.pan_env.enabled);
  EXPECT_FALSE(i1.pan_env.sustain);
  EXPECT_EQ(i1.pan_env.points[0].value, -32);  // the model's pan envelope is centred on 0
  EXPECT_EQ(i1.pan_env.points[1].value, 32);
  EXPECT_EQ(s.instruments[1].note_sample[60], 2);
  EXPECT_EQ(s.instruments[1].note_sample[59], 0);
  EXPECT_FALSE(s.instruments[1].vol_env.enabled);

  ASSERT_EQ(s.samples.size(), 2u);
  const inmod::Sample& s1 = s.samples[0];
  EXPECT_EQ(s1.name, "bell");
  EXPECT_EQ(s1.volume, 50);
  EXPECT_EQ(s1.pan, 64);
  EXPECT_EQ(s1.c5speed, 22050);
  EXPECT_TRUE(s1.loop);
  EXPECT_FALSE(s1.ping_pong);
  EXPECT_EQ(s1.loop_start, 4u);
  EXPECT_EQ(s1.loop_end, 16u);
  EXPECT_EQ(s1.data, f.samples[0].data);
  const inmod::Sample& s2 = s.samples[1];
  EXPECT_EQ(s2.pan, -1);
  EXPECT_EQ(s2.c5speed, 44100);
  EXPECT_TRUE(s2.loop);
  EXPECT_TRUE(s2.ping_pong);
  EXPECT_EQ(s2.loop_start, 2u);
  EXPECT_EQ(s2.loop_end, 9u);
  EXPECT_EQ(s2.data, f.samples[1].data);  // 16-bit samples keep every bit

  // The dispatch of the plug-in finds the format by its header.
  std::vector<uint8_t> bytes = zlt::Write(f);
  inmod::Song any;
  ASSERT_TRUE(inmod::LoadModule(bytes.data(), bytes.size(), &any));
  EXPECT_EQ(any.file_format, inmod::Format::kZlt);
}

TEST(Zlt, ChunksOfALaterVersionAreSkipped) {
  std::vector<uint8_t> bytes = zlt::Write(TinyFile());
  const uint8_t extra[] = {'N', 'O', 'T', 'E', 3, 0, 0, 0, 'a', 'b', 'c'};
  bytes.insert(bytes.end(), std::begin(extra), std::end(extra));
  bool ok = false;
  inmod::Song s = Load(bytes, &ok);
  EXPECT_TRUE(ok);
  EXPECT_EQ(s.title, "tiny");
}

// Byte offset of the payload of the `nth` chunk named `id`.
size_t ChunkAt(const std::vector<uint8_t>& b, const char* id, int nth = 0) {
  for (size_t at = 4; at + 8 <= b.size();) {
    uint32_t size = b[at + 4] | b[at + 5] << 8 | b[at + 6] << 16 | uint32_t(b[at + 7]) << 24;
    if (std::memcmp(&b[at], id, 4) == 0 && nth-- == 0) return at + 8;
    at += 8 + size;
  }
  ADD_FAILURE() << "no chunk " << id;
  return 0;
}

// Offset of an instrument chunk's volume envelope (name "square": 1 + 6 bytes, fade-out, keymap).
constexpr size_t kTinyEnv = 1 + 6 + 2 + 120;
// Offset of a sample chunk's fields after its (empty) name.
constexpr size_t kTinySmp = 1;

TEST(Zlt, MalformedFilesAreRefusedAndLeaveNoSong) {
  using Edit = std::function<void(std::vector<uint8_t>&)>;
  using FileEdit = std::function<void(zlt::File&)>;
  struct Case { const char* what; FileEdit file; Edit bytes; };
  auto at = [](const char* id, size_t off, uint8_t v, int nth = 0) -> Edit {
    return [=](std::vector<uint8_t>& b) { b[ChunkAt(b, id, nth) + off] = v; };
  };
  const Case cases[] = {
      {"wrong magic", nullptr, [](auto& b) { b[0] = 'X'; }},
      {"unknown version", nullptr, [](auto& b) { b[3] = 2; }},
      {"header only", nullptr, [](auto& b) { b.resize(4); }},
      {"chunk header cut", nullptr, [](auto& b) { b.resize(b.size() + 5, 0); }},
      {"chunk larger than the file", nullptr, [](auto& b) { b[ChunkAt(b, "SAMP") - 2] = 0x7F; }},
      {"chunk longer than its fields", nullptr,
       [](auto& b) {  // one spare byte at the end of the order chunk
         size_t p = ChunkAt(b, "ORDR");
         b[p - 4]++;
         b.insert(b.begin() + static_cast<std::ptrdiff_t>(p + 5), 0);
       }},
      {"song settings not first", nullptr, [](auto& b) { std::memcpy(&b[ChunkAt(b, "SONG") - 8], "SONX", 4); }},
      {"second song chunk", nullptr,
       [](auto& b) {
         size_t p = ChunkAt(b, "SONG") - 8;
         size_t n = 8 + (b[p + 4] | b[p + 5] << 8);
         std::vector<uint8_t> copy(b.begin() + p, b.begin() + p + n);
         b.insert(b.end(), copy.begin(), copy.end());
       }},
      {"no order chunk", nullptr, [](auto& b) { std::memcpy(&b[ChunkAt(b, "ORDR") - 8], "ORDX", 4); }},
      {"no channels", nullptr, at("SONG", 0, 0)},
      {"65 channels", nullptr, at("SONG", 0, 65)},
      {"speed 0", nullptr, at("SONG", 1, 0)},
      {"tempo 31", nullptr, at("SONG", 2, 31)},
      {"global volume 129", nullptr, at("SONG", 3, 129)},
      {"separation 129", nullptr, at("SONG", 5, 129)},
      {"unknown song flag", nullptr, at("SONG", 6, 4)},
      {"channel pan 65", nullptr, at("SONG", 8 + 4, 65)},
      {"channel volume 65", nullptr, at("SONG", 8 + 4 + 1, 65)},
      {"no orders", nullptr, at("ORDR", 0, 0)},
      {"restart past the orders", nullptr, at("ORDR", 2, 1)},
      {"order of a missing pattern", [](zlt::File& f) { f.orders = {0, 1}; }, nullptr},
      {"pattern of 0 rows", nullptr, at("PATT", 0, 0)},
      {"pattern of 257 rows", nullptr, [](auto& b) { size_t p = ChunkAt(b, "PATT"); b[p] = 1; b[p + 1] = 1; }},
      {"cell of a missing channel", nullptr, at("PATT", 2, 2)},
      {"empty cell mask", nullptr, at("PATT", 3, 0)},
      {"unknown mask bit", nullptr, at("PATT", 3, 0x1F)},
      {"note 121", [](zlt::File& f) { f.patterns[0].cells[0].note = 121; }, nullptr},
      {"instrument 0 given", nullptr, at("PATT", 5, 0)},
      {"missing instrument", [](zlt::File& f) { f.patterns[0].cells[0].instrument = 2; }, nullptr},
      {"volume 65", nullptr, at("PATT", 6, 65)},
      {"effect code past the table", [](zlt::File& f) { f.patterns[0].cells[0].effect = zlt::kFxCount; }, nullptr},
      {"row without its end", nullptr,
       [](auto& b) {  // the last row's end marker dropped, so the pattern runs out
         size_t p = ChunkAt(b, "PATT");
         size_t size = b[p - 8 + 4];
         b.erase(b.begin() + static_cast<std::ptrdiff_t>(p + size - 1));
         b[p - 4]--;
       }},
      {"keymap of a missing sample", [](zlt::File& f) { f.instruments[0].keymap[5] = 2; }, nullptr},
      {"fade-out 1025", nullptr, [](auto& b) { size_t p = ChunkAt(b, "INST") + 7; b[p] = 0x01; b[p + 1] = 0x04; }},
      {"envelope of 26 points", nullptr, at("INST", kTinyEnv + 1, 26)},
      {"envelope ticks not rising",
       [](zlt::File& f) { f.instruments[0].volume.points = {{0, 64}, {5, 30}, {5, 0}}; }, nullptr},
      {"envelope value 65", [](zlt::File& f) { f.instruments[0].volume.points = {{0, 65}}; }, at("INST", kTinyEnv + 6 + 2, 65)},
      {"sustain past the points",
       [](zlt::File& f) {
         zlt::Envelope& e = f.instruments[0].volume;
         e.enabled = e.sustain = true;
         e.points = {{0, 64}, {4, 0}};
         e.sus_start = 1;
         e.sus_end = 2;
       }, nullptr},
      {"loop backwards",
       [](zlt::File& f) {
         zlt::Envelope& e = f.instruments[0].pan;
         e.enabled = e.loop = true;
         e.points = {{0, 0}, {4, 64}};
         e.loop_start = 1;
         e.loop_end = 0;
       }, nullptr},
      {"enabled envelope without points", nullptr, at("INST", kTinyEnv, 1)},
      {"unknown sample flag", nullptr, at("SAMP", kTinySmp, 8 | 2)},
      {"sample volume 65", nullptr, at("SAMP", kTinySmp + 1, 65)},
      {"sample pan 65", nullptr, at("SAMP", kTinySmp + 2, 65)},
      {"C-5 speed 0", [](zlt::File& f) { f.samples[0].c5speed = 0; }, nullptr},
      {"loop end past the sample", [](zlt::File& f) { f.samples[0].loop_end = 9; }, nullptr},
      {"empty loop", [](zlt::File& f) { f.samples[0].loop_start = 8; }, nullptr},
      {"ping-pong without a loop", [](zlt::File& f) { f.samples[0].loop = false; f.samples[0].loop_end = 0; }, at("SAMP", kTinySmp, 4)},
      {"sample data cut", nullptr, [](auto& b) { b.pop_back(); b[ChunkAt(b, "SAMP") - 4]--; }},
      {"more frames than data", nullptr, at("SAMP", kTinySmp + 7, 9)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    zlt::File f = TinyFile();
    if (c.file) c.file(f);
    std::vector<uint8_t> bytes = zlt::Write(f);
    if (c.bytes) c.bytes(bytes);
    bool ok = true;
    inmod::Song s = Load(bytes, &ok);
    EXPECT_FALSE(ok);
    EXPECT_EQ(s.format, inmod::Format::kNone);
    EXPECT_TRUE(s.patterns.empty() && s.samples.empty() && s.instruments.empty() && s.title.empty());
  }
  // The same file untouched loads: the cases above fail for their one fault.
  bool ok = false;
  Load(zlt::Write(TinyFile()), &ok);
  EXPECT_TRUE(ok);
}

TEST(Zlt, EveryCutOfAFileIsRefused) {
  const std::vector<uint8_t> whole = zlt::Write(RichFile());
  for (size_t n = 0; n < whole.size(); ++n) {
    std::vector<uint8_t> cut(whole.begin(), whole.begin() + static_cast<std::ptrdiff_t>(n));
    inmod::Song s;
    ASSERT_FALSE(inmod::LoadZlt(cut.data(), cut.size(), &s)) << n;
  }
}

// The whole song once, at most 90 s.
std::vector<int16_t> RenderOnce(inmod::Player& player) {
  player.Rewind();
  player.SetLoopCounters(0);
  std::vector<int16_t> pcm;
  int16_t block[inmod::kBlockFrames * 2];
  while (!player.SongEnded() && pcm.size() < size_t(inmod::kRate) * 2 * 90) {
    player.RenderBlock(block);
    pcm.insert(pcm.end(), std::begin(block), std::end(block));
  }
  return pcm;
}

// The pack's ZelmTracker entry: loads through the plug-in's dispatch, lasts as composed and
// sounds in every second.
TEST(Zlt, PackEntryPlaysForItsLengthWithoutSilence) {
  const int entry = 13;
  const TPackListing& l = PackListing[entry - 1];
  ASSERT_EQ(pack::PackModulePath(entry), "100k/clockwork/lullaby.zlt");
  std::vector<uint8_t> bytes = pack::PackModuleFile(entry);
  ASSERT_GT(bytes.size(), 4u);
  EXPECT_LE(bytes.size(), 100u * 1024);
  EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 3), "ZLT");

  inmod::Player player;
  ASSERT_TRUE(player.Load(bytes.data(), bytes.size()));
  EXPECT_EQ(player.GetSong().file_format, inmod::Format::kZlt);
  EXPECT_EQ(player.Title(), l.Title);
  double want = pack::Compose(*pack::PackSongPlan(entry), "").Seconds();
  EXPECT_GE(want, 40.0);
  EXPECT_LE(want, 70.0);
  EXPECT_NEAR(player.LengthMs() / 1000.0, want, 0.5);

  std::vector<int16_t> pcm = RenderOnce(player);
  EXPECT_NEAR(pcm.size() / 2.0 / inmod::kRate, want, 0.5);
  int quiet = 0, peak = 0;
  const size_t second = size_t(inmod::kRate) * 2;
  for (size_t s = 0; (s + 3) * second <= pcm.size(); ++s) {
    double sum = 0;
    for (size_t i = s * second; i < (s + 1) * second; ++i) sum += double(pcm[i]) * pcm[i];
    if (std::sqrt(sum / second) < 500) ++quiet;
  }
  for (int16_t v : pcm) peak = std::max(peak, std::abs(int(v)));
  EXPECT_EQ(quiet, 0);
  EXPECT_LT(peak, 32767);

  // The same composition written as an Impulse Tracker file sounds the same to the sample:
  // the writer maps notes, pans, envelopes and tuning as the IT writer does.
  inmod::Player it;
  std::vector<uint8_t> it_bytes = pack::WriteIt(pack::Compose(*pack::PackSongPlan(entry), l.Title));
  ASSERT_TRUE(it.Load(it_bytes.data(), it_bytes.size()));
  EXPECT_TRUE(RenderOnce(it) == pcm);
}

// The fuzz target's seeds are files of this writer; PP_WRITE_ZLT_SEEDS=1 rewrites them.
TEST(Zlt, FuzzSeedsAreTheWritersFiles) {
  const std::string dir = ZLT_SEED_DIR;
  const std::pair<const char*, zlt::File> seeds[] = {{"tiny.zlt", TinyFile()}, {"rich.zlt", RichFile()}};
  const bool rewrite = std::getenv("PP_WRITE_ZLT_SEEDS") != nullptr;
  for (const auto& [name, file] : seeds) {
    SCOPED_TRACE(name);
    std::vector<uint8_t> bytes = zlt::Write(file);
    if (rewrite) {
      ASSERT_TRUE(pp::test::WriteFileBytes(dir + "/" + name, bytes));
    }
    bool ok = false;
    EXPECT_EQ(pp::test::ReadFileBytes(dir + "/" + name, &ok), bytes);
    EXPECT_TRUE(ok);
  }
}

}  // namespace
