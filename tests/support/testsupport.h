// Small helpers shared by the tests of every area.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace pp::test {

// The outside corpus folder (../shared/corpus), or "" when absent. Tests that need it use
// PP_REQUIRE_CORPUS below.
std::string CorpusDir();
// Whether the environment variable PP_REQUIRE_CORPUS is set (and not "0"): CI sets it, so a
// run that lost the corpus fails instead of passing with its corpus tests skipped.
bool CorpusRequired();
// The PP_CORPUS_DIR setting as given, for messages.
std::string CorpusDirSetting();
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

// Skips the test when the corpus folder is absent, or fails it when the corpus is required.
#define PP_REQUIRE_CORPUS(dir)                                                    \
  std::string dir = ::pp::test::CorpusDir();                                      \
  if (dir.empty() && ::pp::test::CorpusRequired())                                \
    FAIL() << "corpus folder absent and PP_REQUIRE_CORPUS set: "                  \
           << ::pp::test::CorpusDirSetting();                                     \
  if (dir.empty()) GTEST_SKIP() << "corpus folder absent; skipped"
