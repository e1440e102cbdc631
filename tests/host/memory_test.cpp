// Peak memory of the plug-in loader's portable steps: the parsed headers and the mapped image,
// whose SizeOfImage is held to kMaxImageSize whatever the file claims.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "alloc_meter.h"
#include "host/pe_image.h"

namespace {

// The mapped image up to the ceiling; the section table (40 file bytes per 24-byte entry).
constexpr pp::test::MemoryBound kBound{1, pp::pe::kMaxImageSize + (64u << 10)};

TEST(PeMemory, SizeOfImageStaysWithinTheCeiling) {
  const std::string here = pp::test::FolderOf(__FILE__);
  size_t peak = pp::test::CheckPeaks(
      pp::test::FilesOf({here + "fuzz/pe", here + "../fuzz-regressions/host_pe_image"}), 512, kBound,
      [](const std::vector<uint8_t>& d) {
        pp::pe::ImageInfo info;
        if (!pp::pe::ParseImage(d.data(), d.size(), info)) return;
        std::vector<uint8_t> mapped(info.sizeOfImage, 0);
        pp::pe::CopyHeadersAndSections(d.data(), info, mapped.data());
      });
  std::printf("pe peak %zu bytes\n", peak);
}

}  // namespace
