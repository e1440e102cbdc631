// Small helpers shared by the tests of every area.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pp::test {

// The outside corpus folder (../shared/corpus), or "" when absent. Tests that need it call
// GTEST_SKIP() when it is empty.
std::string CorpusDir();
// A scratch folder for this test program (created by the build), with a trailing '/'.
std::string TempDir();
// Path of a file the build put in its bin/ folder (programs, plug-in DLLs, host tools).
std::string BinPath(const std::string& file);
// Whole file, or empty with ok=false.
std::vector<uint8_t> ReadFileBytes(const std::string& path, bool* ok = nullptr);
bool WriteFileBytes(const std::string& path, const std::vector<uint8_t>& bytes);
// Names (not paths) of the regular files in a folder, sorted.
std::vector<std::string> ListFiles(const std::string& folder);

}  // namespace pp::test

#define PP_REQUIRE_CORPUS(dir)                                        \
  std::string dir = ::pp::test::CorpusDir();                          \
  if (dir.empty()) GTEST_SKIP() << "corpus folder absent; skipped"
