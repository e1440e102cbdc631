// The command-line host: renders the test plug-in's signal to WAV files whose samples equal
// what the plug-in wrote.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "testplugin/test_signal.h"
#include "testsupport.h"

namespace {

// The result keeps its trailing separator, because the cut is made one past the last slash or
// backslash, so callers append a file name directly. With no separator in the path, npos + 1 wraps
// to 0 and the result is empty.
std::string BinDir() {
  char path[MAX_PATH];
  DWORD n = GetModuleFileNameA(nullptr, path, MAX_PATH);
  std::string s(path, n);
  return s.substr(0, s.find_last_of("\\/") + 1);
}

// Returns the exit status of plugrender, or -1 when the process could not be started. The
// arguments are passed on as they are, so callers must quote paths themselves.
int RunPlugRender(const std::string& args) {
  std::string cmd = "\"" + BinDir() + "plugrender.exe\" " + args;
  STARTUPINFOA si{};
  si.cb = sizeof si;
  PROCESS_INFORMATION pi{};
  // CreateProcessA takes a non-const command line, hence a mutable copy with its own terminator.
  std::vector<char> line(cmd.begin(), cmd.end());
  line.push_back(0);
  if (!CreateProcessA(nullptr, line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return -1;
  // If the wait runs out after two minutes, the exit code reads STILL_ACTIVE (259), which matches
  // no status the tests expect.
  WaitForSingleObject(pi.hProcess, 120000);
  DWORD code = 0;
  GetExitCodeProcess(pi.hProcess, &code);
  CloseHandle(pi.hProcess);
  CloseHandle(pi.hThread);
  return static_cast<int>(code);
}

struct Wav {
  int tag = 0, channels = 0, rate = 0, bits = 0;
  std::vector<uint8_t> data;
};

// Accepts only the plain 44-byte header, with the data chunk's tag at offset 36; a file with
// another chunk before it is refused. The format fields are filled before that check, so they may
// be set even when the result is false.
bool ReadWav(const std::string& path, Wav& w) {
  bool ok = false;
  std::vector<uint8_t> f = pp::test::ReadFileBytes(path, &ok);
  if (!ok || f.size() < 44 || std::memcmp(f.data(), "RIFF", 4) != 0 || std::memcmp(f.data() + 8, "WAVE", 4) != 0)
    return false;
  // WAV fields are little-endian: the bytes 44 AC (hex) give 0x44 | 0xAC << 8 = 44100.
  auto u16 = [&](size_t o) { return f[o] | f[o + 1] << 8; };
  auto u32 = [&](size_t o) { return static_cast<uint32_t>(u16(o) | u16(o + 2) << 16); };
  w.tag = u16(20);
  w.channels = u16(22);
  w.rate = static_cast<int>(u32(24));
  w.bits = u16(34);
  uint32_t size = u32(40);
  if (std::memcmp(f.data() + 36, "data", 4) != 0 || 44 + size > f.size()) return false;
  w.data.assign(f.begin() + 44, f.begin() + 44 + size);
  return true;
}

// The signal's bytes for frames [from, to).
std::vector<uint8_t> Expected(const pp::test::SignalDesc& s, int64_t from, int64_t to) {
  // Offsets count from the first requested frame, not from the start of the signal, and channels
  // are interleaved: in 16-bit stereo, channel 1 of the second frame lands at byte 4 + 2 = 6.
  std::vector<uint8_t> out(static_cast<size_t>((to - from) * s.FrameBytes()));
  for (int64_t f = from; f < to; ++f)
    for (int c = 0; c < s.channels; ++c)
      pp::test::SignalSample(s, f, c, &out[(f - from) * s.FrameBytes() + c * s.bits / 8]);
  return out;
}

TEST(PlugRender, WavSamplesEqualWhatThePluginWrote) {
  const char* names[] = {"sig_44100_2_16_700.tst", "sig_22050_1_8_300.tst", "sig_48000_2_32_250.tst"};
  for (const char* name : names) {
    pp::test::SignalDesc sig;
    ASSERT_TRUE(pp::test::ParseSignalName(name, sig));
    std::string wav = pp::test::TempDir() + std::string(name) + ".wav";
    ASSERT_EQ(RunPlugRender("\"" + BinDir() + "host_test_plugin.dll\" " + name + " \"" + wav + "\""), 0) << name;
    Wav w;
    ASSERT_TRUE(ReadWav(wav, w)) << name;
    // In a WAV header tag 3 means IEEE float and 1 means integer PCM, so 32-bit signals must be
    // marked as float.
    EXPECT_EQ(w.tag, sig.bits == 32 ? 3 : 1);
    EXPECT_EQ(w.channels, sig.channels);
    EXPECT_EQ(w.rate, sig.rate);
    EXPECT_EQ(w.bits, sig.bits);
    EXPECT_TRUE(w.data == Expected(sig, 0, sig.Frames())) << name << ": " << w.data.size() << " bytes";
  }
}

TEST(PlugRender, SeekAndTimeLimit) {
  pp::test::SignalDesc sig;
  ASSERT_TRUE(pp::test::ParseSignalName("sig_44100_2_16_1000.tst", sig));
  std::string wav = pp::test::TempDir() + "seek.wav";
  ASSERT_EQ(RunPlugRender("--seek 100 \"" + BinDir() + "host_test_plugin.dll\" sig_44100_2_16_1000.tst \"" + wav + "\""), 0);
  Wav w;
  ASSERT_TRUE(ReadWav(wav, w));
  // The seek comes before the first block: the file starts at 100 ms, with no block from the
  // start ahead of it (the plug-in decodes that block before it flushes, and it is dropped).
  std::vector<uint8_t> want = Expected(sig, 4410, sig.Frames());
  EXPECT_TRUE(w.data == want) << w.data.size() << " bytes, " << want.size() << " expected";
  // Seeking to 0 before the first block gives the whole signal, once.
  std::string zero = pp::test::TempDir() + "seek0.wav";
  // Zero is a real request to the plug-in, whose idle value is -1, so it still flushes here.
  ASSERT_EQ(RunPlugRender("--seek 0 \"" + BinDir() + "host_test_plugin.dll\" sig_44100_2_16_1000.tst \"" + zero + "\""), 0);
  ASSERT_TRUE(ReadWav(zero, w));
  EXPECT_TRUE(w.data == Expected(sig, 0, sig.Frames())) << w.data.size() << " bytes";

  std::string cut = pp::test::TempDir() + "cut.wav";
  ASSERT_EQ(RunPlugRender("--ms 200 \"" + BinDir() + "host_test_plugin.dll\" sig_44100_2_16_60000.tst \"" + cut + "\""), 0);
  ASSERT_TRUE(ReadWav(cut, w));
  // 16-bit stereo has 4 bytes a frame, and 200 ms is 8820 frames. Fifteen blocks of 576 give 8640,
  // too few; sixteen give 9216, inside the range.
  const size_t frames = w.data.size() / 4;
  EXPECT_GE(frames, 8820u);
  EXPECT_LT(frames, 8820u + 576u) << "held at the limit: at most one block past it";
  EXPECT_TRUE(w.data == Expected(sig, 0, static_cast<int64_t>(frames)));

  // A seek asked for once 50 ms were written: the signal jumps from there to 500 ms.
  std::string late = pp::test::TempDir() + "late.wav";
  ASSERT_EQ(RunPlugRender("--seek 500 --seek-at 50 --ms 300 \"" + BinDir() + "host_test_plugin.dll\" sig_44100_2_16_1000.tst \"" +
                          late + "\""),
            0);
  ASSERT_TRUE(ReadWav(late, w));
  // Held after four blocks (52 ms); the block during which the seek is taken is written too.
  const int64_t before = 576 * 5;
  // Also keeps the comparison below in bounds, since std::equal reads as many bytes from the file
  // as the expected head holds: 2880 * 4 = 11520.
  ASSERT_GT(w.data.size(), static_cast<size_t>(before * 4));
  std::vector<uint8_t> head = Expected(sig, 0, before);
  EXPECT_TRUE(std::equal(head.begin(), head.end(), w.data.begin()));
  const int64_t after = static_cast<int64_t>(w.data.size() / 4) - before;
  std::vector<uint8_t> jumped = Expected(sig, 22050, 22050 + after);
  EXPECT_TRUE(std::equal(jumped.begin(), jumped.end(), w.data.begin() + before * 4));
}

// Status 2 covers both a library that cannot be loaded and an option without its value; 3 means
// the plug-in loaded but its Play refused the name.
TEST(PlugRender, FailuresReportedByExitStatus) {
  std::string wav = pp::test::TempDir() + "none.wav";
  EXPECT_EQ(RunPlugRender("no_such_plugin.dll sig_44100_2_16_100.tst \"" + wav + "\""), 2);
  EXPECT_EQ(RunPlugRender("\"" + BinDir() + "host_test_plugin.dll\" not_a_signal.xyz \"" + wav + "\""), 3);
  EXPECT_EQ(RunPlugRender("--ms"), 2);
  EXPECT_EQ(RunPlugRender("--help"), 0);
}

}  // namespace
