// What every input plug-in promises a Winamp 2 host about its decode thread, checked on all
// five built plug-ins through the test host: effect stages that double or halve the block,
// no output module for a while, pause, seek, and one end-of-file notice after the drain.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "plughost.h"
#include "tests/in_ayx/fixtures.h"
#include "tests/in_mod/testmod.h"
#include "testsupport.h"
#include "tools/in_nes/nsf_asm.h"
#include "tools/in_z0rba/ModuleWriter.h"

namespace {

using pp::test::PlugHost;
using DspStage = PlugHost::DspStage;

std::string WriteTemp(const std::string& name, const std::vector<uint8_t>& bytes) {
  std::string path = pp::test::TempDir() + name;
  char full[MAX_PATH];
  if (GetFullPathNameA(path.c_str(), MAX_PATH, full, nullptr)) path = full;
  EXPECT_TRUE(pp::test::WriteFileBytes(path, bytes));
  return path;
}

// Sixteen rows (about 1.9 s) of a looping sine.
std::string ModInput() {
  inmod::test::XmDesc x;
  x.rows = 16;
  x.notes = {{0, 0, 0, 49, 1}};
  return WriteTemp("contract.xm", inmod::test::MakeXm(x));
}

// Eight rows at speed 6 with two voices, then the end entry.
std::string Z0rbaInput() {
  z0rba::TSong s;
  s.orders = {0, 0xFF};
  s.At(0, 0, 0) = z0rba::MakeCell(46);
  s.At(0, 0, 1) = z0rba::MakeCell(58);
  s.At(0, 7, 2) = z0rba::MakeCell(0, 255, z0rba::kCmdPatternBreak, 0);  // on to the end entry
  std::string path = pp::test::TempDir() + "contract.z0rba";
  EXPECT_TRUE(z0rba::WriteModuleFile(path, s));
  return path;
}

// Three seconds of frames whose level steps every frame, so every block differs.
std::string AyxInput() {
  ayx::test::SongDesc s;
  s.frames = 150;
  s.frame = [](uint32_t f) { return ayx::test::Steady(1 + f % 15, 0, 0); };
  return ayx::test::WriteSong("contract.ayx", s);
}

// A steady pulse tone (the tune lasts the plug-in's 3:00).
std::string NsfInput() {
  return WriteTemp("contract.nsf",
                   nesasm::RegisterNsf({{0x4000, 0xBF}, {0x4002, 0x80}, {0x4003, 0x00}}, "contract"));
}

// A copy of the probe program that runs for about half a second.
std::string ExeInput() {
  std::string exe = pp::test::TempDir() + "contract.exe";
  char full[MAX_PATH];
  if (GetFullPathNameA(exe.c_str(), MAX_PATH, full, nullptr)) exe = full;
  EXPECT_TRUE(CopyFileA(pp::test::BinPath("in_exe_probe.exe").c_str(), exe.c_str(), FALSE));
  std::string cfg = exe.substr(0, exe.size() - 4) + ".cfg";
  pp::test::WriteFileBytes(cfg, {'5', '0', '\n'});
  return exe;
}

struct Plugin {
  const char* dll;
  std::function<std::string()> input;
  // Renders the same bytes every time (the executable-tune plug-in writes silence for as
  // long as the program happens to run).
  bool repeatable;
  // Where a seek to 1000 ms lands, as the output module's Flush receives it.
  int flush_lo, flush_hi;
};

void PrintTo(const Plugin& p, std::ostream* os) { *os << p.dll; }

const Plugin kPlugins[] = {
    {"in_mod.dll", ModInput, true, 840, 1000},   // the row at or before the request
    {"in_z0rba.dll", Z0rbaInput, true, 0, 0},    // every seek restarts the song
    {"in_ayx.dll", AyxInput, true, 1000, 1000},  // whole seconds
    {"in_nes.dll", NsfInput, true, 1000, 1000},
    {"in_exe.dll", ExeInput, false, 0, 0},  // restarts the reported time
};

class Contract : public ::testing::TestWithParam<Plugin> {
 protected:
  void SetUp() override {
    ASSERT_TRUE(host_.Load(pp::test::BinPath(GetParam().dll))) << GetParam().dll;
    m_ = host_.Module();
    input_ = GetParam().input();
  }
  void TearDown() override {
    if (m_) m_->Stop();
    host_.Unload();
  }
  int FrameBytes() const { return host_.OpenFormat().channels * host_.OpenFormat().bits / 8; }
  // Plays to the end and checks the ending: one notice, after the output drained and after
  // the last Write. Returns the PCM written.
  std::vector<uint8_t> PlayToEnd(bool started = false) {
    if (!started) { EXPECT_EQ(m_->Play(input_.c_str()), 0); }
    EXPECT_TRUE(host_.WaitEndOfFile(60000));
    host_.Pump(200);
    EXPECT_EQ(host_.EndOfFileCount(), 1);
    EXPECT_GT(host_.IsPlayingPollsAfterLastWrite(), 3);  // the host's drain answers 3 times
    std::vector<uint8_t> pcm = host_.Pcm();
    m_->Stop();
    return pcm;
  }
  // The same input without effect, seek or pause, in a host of its own.
  std::vector<uint8_t> PlainRender() {
    m_->Stop();
    m_ = nullptr;
    host_.Unload();
    PlugHost plain;
    EXPECT_TRUE(plain.Load(pp::test::BinPath(GetParam().dll)));
    EXPECT_EQ(plain.Module()->Play(input_.c_str()), 0);
    EXPECT_TRUE(plain.WaitEndOfFile(60000));
    std::vector<uint8_t> pcm = plain.Pcm();
    plain.Module()->Stop();
    return pcm;
  }
  // Holds the plug-in before its first block: the output reports no room.
  void PlayHeld() {
    host_.SetCanWriteLimit(0);
    ASSERT_EQ(m_->Play(input_.c_str()), 0);
    host_.Pump(100);
    ASSERT_TRUE(host_.Pcm().empty());
  }
  void Release() { host_.SetCanWriteLimit(65536); }

  PlugHost host_;
  In_Module* m_ = nullptr;
  std::string input_;
};

// The stage returns twice the samples it was given: each Write carries the doubled block,
// every frame twice, and nothing of the plug-in's memory beside its buffer.
TEST_P(Contract, DoublingEffectStage) {
  host_.SetDsp(true, DspStage::kDoubling);
  std::vector<uint8_t> pcm = PlayToEnd();
  const int fb = FrameBytes();
  ASSERT_GT(fb, 0);
  ASSERT_FALSE(pcm.empty());
  for (int size : host_.WriteSizes()) {
    EXPECT_EQ(size % (2 * fb), 0) << size;
    EXPECT_LE(size, 2 * 576 * fb);
  }
  std::vector<uint8_t> once;
  for (size_t i = 0; i + 2 * fb <= pcm.size(); i += 2 * fb) {
    ASSERT_EQ(0, std::memcmp(&pcm[i], &pcm[i + fb], fb)) << "frame " << i / fb;
    once.insert(once.end(), pcm.begin() + i, pcm.begin() + i + fb);
  }
  if (GetParam().repeatable) { EXPECT_EQ(once, PlainRender()); }
}

TEST_P(Contract, HalvingEffectStage) {
  host_.SetDsp(true, DspStage::kHalving);
  std::vector<uint8_t> pcm = PlayToEnd();
  const int fb = FrameBytes();
  for (int size : host_.WriteSizes()) EXPECT_LE(size, 288 * fb);
  if (!GetParam().repeatable) return;
  // Every block keeps its even frames.
  std::vector<uint8_t> plain = PlainRender();
  std::vector<uint8_t> expect;
  for (size_t block = 0; block < plain.size(); block += 576 * fb) {
    const size_t frames = std::min<size_t>(576, (plain.size() - block) / fb);
    for (size_t f = 0; f < frames / 2; ++f)
      expect.insert(expect.end(), plain.begin() + block + 2 * f * fb,
                    plain.begin() + block + (2 * f + 1) * fb);
  }
  EXPECT_EQ(pcm, expect);
}

// Without an output module the decode thread waits, sleeping: the process stays nearly idle
// and nothing is written. Once the module is back the song plays whole.
TEST_P(Contract, WaitsIdleWithoutAnOutputModule) {
  PlayHeld();
  Out_Module* out = m_->outMod;
  m_->outMod = nullptr;
  Release();
  FILETIME c, e, k0, u0, k1, u1;
  GetProcessTimes(GetCurrentProcess(), &c, &e, &k0, &u0);
  const DWORD start = GetTickCount();
  Sleep(600);
  GetProcessTimes(GetCurrentProcess(), &c, &e, &k1, &u1);
  const DWORD wall = GetTickCount() - start;
  auto ticks = [](FILETIME t) { return (uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
  const uint64_t cpu_ms = (ticks(k1) - ticks(k0) + ticks(u1) - ticks(u0)) / 10000;
  EXPECT_LT(cpu_ms, wall / 3) << "the decode thread spins: " << cpu_ms << " ms of CPU in " << wall
                              << " ms";
  EXPECT_TRUE(host_.Pcm().empty());
  m_->outMod = out;
  std::vector<uint8_t> pcm = PlayToEnd(true);
  if (GetParam().repeatable) { EXPECT_EQ(pcm, PlainRender()); }
}

// Paused, the output has no room: nothing is written until UnPause, and nothing is lost.
TEST_P(Contract, PauseHoldsTheStream) {
  PlayHeld();
  m_->Pause();
  EXPECT_EQ(m_->IsPaused(), 1);
  Release();
  host_.Pump(300);
  EXPECT_TRUE(host_.Pcm().empty());
  m_->UnPause();
  EXPECT_EQ(m_->IsPaused(), 0);
  std::vector<uint8_t> pcm = PlayToEnd(true);
  if (GetParam().repeatable) { EXPECT_EQ(pcm, PlainRender()); }
}

// A seek is carried out before the next block: one Flush to where the plug-in landed, and the
// stream goes on from there to its end.
TEST_P(Contract, SeekFlushesAndPlaysOnFromThere) {
  PlayHeld();
  m_->SetOutputTime(1000);
  Release();
  std::vector<uint8_t> pcm = PlayToEnd(true);
  EXPECT_EQ(host_.FlushCount(), 1);
  EXPECT_EQ(host_.PcmBytesAtLastFlush(), 0u);
  EXPECT_GE(host_.LastFlushMs(), GetParam().flush_lo);
  EXPECT_LE(host_.LastFlushMs(), GetParam().flush_hi);
  if (!GetParam().repeatable) return;
  const int fb = FrameBytes();
  const int rate = host_.OpenFormat().rate;
  const int64_t expect =
      int64_t(PlainRender().size() / fb) - int64_t(host_.LastFlushMs()) * rate / 1000;
  EXPECT_NEAR(double(pcm.size() / fb), double(expect), 2 * 576);
}

INSTANTIATE_TEST_SUITE_P(AllPlugins, Contract, ::testing::ValuesIn(kPlugins),
                         [](const ::testing::TestParamInfo<Plugin>& info) {
                           std::string n = info.param.dll;
                           return n.substr(0, n.find('.'));
                         });

}  // namespace
