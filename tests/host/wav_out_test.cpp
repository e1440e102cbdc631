// The command-line host's WAV writer: a seek asked for before the first block leaves nothing
// of the start in the file; a plug-in that never flushes keeps what it wrote.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "testsupport.h"
#include "wav_out.h"

namespace {

std::vector<uint8_t> Block(uint8_t value, size_t bytes) { return std::vector<uint8_t>(bytes, value); }

// The data chunk of a file the writer closed.
std::vector<uint8_t> Data(const std::string& path) {
  bool ok = false;
  std::vector<uint8_t> f = pp::test::ReadFileBytes(path, &ok);
  EXPECT_TRUE(ok && f.size() >= 44) << path;
  return f.size() >= 44 ? std::vector<uint8_t>(f.begin() + 44, f.end()) : std::vector<uint8_t>();
}

TEST(WavOut, HeldBackUntilTheSeeksFlush) {
  struct Case {
    const char* name;
    int staleBlocks;     // blocks the plug-in writes before its flush
    bool flushes;
    size_t expectBytes;  // of the 2304-byte blocks written after
  };
  // 2304 bytes = 576 frames of 16-bit stereo; 2 s at 44.1 kHz = 153.1 such blocks.
  const Case cases[] = {{"one stale block, then the flush", 1, true, 3 * 2304},
                        {"no flush for 2 s: kept", 160, false, 163 * 2304}};
  for (const Case& c : cases) {
    const std::string path = pp::test::TempDir() + "holdback.wav";
    Out_Module* out = pp::host::WavOutModule(path);
    pp::host::HoldBackUntilFlush();
    ASSERT_EQ(out->Open(44100, 2, 16, -1, -1), 0);
    std::vector<uint8_t> stale = Block(0x11, 2304), fresh = Block(0x22, 2304);
    for (int i = 0; i < c.staleBlocks; ++i) out->Write(reinterpret_cast<char*>(stale.data()), 2304);
    if (c.flushes) out->Flush(100);
    for (int i = 0; i < 3; ++i) out->Write(reinterpret_cast<char*>(fresh.data()), 2304);
    out->Close();
    std::vector<uint8_t> data = Data(path);
    EXPECT_EQ(data.size(), c.expectBytes) << c.name;
    if (c.flushes) {
      EXPECT_EQ(data, Block(0x22, 3 * 2304)) << c.name;
      EXPECT_EQ(out->GetOutputTime(), 100 + 3 * 576 * 1000 / 44100) << c.name;
    } else {
      EXPECT_EQ(data.front(), 0x11) << c.name << ": in order";
      EXPECT_EQ(data.back(), 0x22) << c.name;
    }
  }
  // Without a seek nothing is held back.
  const std::string path = pp::test::TempDir() + "plain.wav";
  Out_Module* out = pp::host::WavOutModule(path);
  ASSERT_EQ(out->Open(44100, 2, 16, -1, -1), 0);
  std::vector<uint8_t> b = Block(0x33, 2304);
  out->Write(reinterpret_cast<char*>(b.data()), 2304);
  out->Flush(500);
  out->Close();
  EXPECT_EQ(Data(path), b) << "a flush keeps what was written before it";
}

}  // namespace
